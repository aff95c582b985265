#pragma once

#include <QString>
#include <string>

namespace platform::qt {

// The seam's text is UTF-8.
inline QString toQString(const std::string& text) { return QString::fromStdString(text); }

// What a label shows for a caption: "&&" is one "&", and a single "&" marks an
// access key, which labels do not offer, so it is dropped. Buttons, check
// boxes and group boxes follow the same convention in Qt itself and take the
// caption as it is.
QString labelText(const std::string& caption);

}  // namespace platform::qt
