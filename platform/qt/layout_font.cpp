#include "platform/qt/layout_font.h"

#include <QStringList>

#include "platform/qt/qt_text.h"

namespace platform::qt {

namespace {

const QString LayoutFamily = QStringLiteral("MS Sans Serif");
constexpr double LayoutPointSize = 8.25;

}  // namespace

void useLayoutFontSubstitutes() {
    // Liberation Sans (Debian's fonts-liberation2) and Arimo share Arial's
    // advance widths, at which every caption fits its control. Qt tries the
    // family itself first, then these in order, then its own fallbacks.
    static const bool done = [] {
        QFont::insertSubstitutions(LayoutFamily,
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
        return true;
    }();
    (void)done;
}

QFont windowFont() {
    QFont font(LayoutFamily);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(LayoutPointSize);
    return font;
}

QFont namedFont(const FontSpec& setup) {
    QFont font(toQString(setup.family));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(setup.pointSize);
    font.setWeight(static_cast<QFont::Weight>(setup.weight));
    font.setItalic(setup.italic);
    font.setUnderline(setup.underline);
    font.setStrikeOut(setup.strikeOut);
    return font;
}

}  // namespace platform::qt
