#include "platform/qt/qt_text.h"

namespace platform::qt {

QString labelText(const std::string& caption) {
    const QString text = toQString(caption);
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;  // "&x" shows x, "&&" shows &
        shown += text[i];
    }
    return shown;
}

}  // namespace platform::qt
