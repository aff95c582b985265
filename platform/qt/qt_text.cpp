/*
 * Makes a label's text by converting what shownCaption returns.
 */
#include "platform/qt/qt_text.h"

#include "platform/controls.h"

namespace platform::qt {

QString labelText(const std::string& caption) { return toQString(shownCaption(caption)); }

}  // namespace platform::qt
