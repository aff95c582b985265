#include "platform/qt/qt_label.h"

#include <QApplication>

#include "platform/qt/qt_colour.h"
#include "platform/qt/qt_geometry.h"
#include "platform/qt/qt_text.h"

namespace platform::qt {

namespace {

QFont labelFont(const FontSpec& setup, const QFont& standard) {
    if (setup.family.empty()) return standard;
    // The family may not exist here; Qt substitutes a similar one but keeps
    // the request, size and style.
    QFont font(toQString(setup.family));
    font.setPointSizeF(setup.pointSize);
    font.setWeight(static_cast<QFont::Weight>(setup.weight));
    font.setItalic(setup.italic);
    font.setUnderline(setup.underline);
    font.setStrikeOut(setup.strikeOut);
    return font;
}

}  // namespace

QtLabel::QtLabel(QWidget* parent, const ControlSpec& setup, const LabelStyle& style, double dpi)
    : Label(setup, style), m_widget(new ClickableLabel(parent, [this] { raiseClick(); })) {
    m_widget->setObjectName(controlObjectName(setup));
    m_widget->setGeometry(toQRect(setup.rect, dpi));
    m_widget->setFocusPolicy(Qt::NoFocus);
    // Captions are plain text: a pin description must never turn into markup.
    m_widget->setTextFormat(Qt::PlainText);
    const Qt::Alignment horizontal =
        style.align == LabelStyle::Align::Center ? Qt::AlignHCenter : Qt::AlignLeft;
    m_widget->setAlignment(horizontal | Qt::AlignTop);
    if (style.border == LabelStyle::Border::Single) {
        m_widget->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_widget->setLineWidth(1);
    }
    m_widget->setFont(labelFont(style.font, m_widget->font()));
    QPalette palette = m_widget->palette();
    palette.setColor(QPalette::WindowText,
                     toQColor(style.foreColor, QApplication::palette(m_widget)));
    m_widget->setPalette(palette);
    showCaption(setup.caption);
    showBackColor(backColor());
}

QtLabel::~QtLabel() { delete m_widget; }

void QtLabel::showCaption(const std::string& caption) { m_widget->setText(labelText(caption)); }

void QtLabel::showBackColor(ColourWord colour) {
    QPalette palette = m_widget->palette();
    palette.setColor(QPalette::Window, toQColor(colour, QApplication::palette(m_widget)));
    m_widget->setPalette(palette);
    m_widget->setAutoFillBackground(!isNormalBackground(colour));
}

}  // namespace platform::qt
