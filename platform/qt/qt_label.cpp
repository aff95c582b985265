#include "platform/qt/qt_label.h"

#include <QApplication>

#include "platform/qt/layout_font.h"
#include "platform/qt/qt_accessible.h"
#include "platform/qt/qt_colour.h"
#include "platform/qt/qt_geometry.h"
#include "platform/qt/qt_text.h"

namespace platform::qt {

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
        // The text starts right inside the border, as laid out. Qt would
        // indent a framed label's text by half an "x" from the top, which
        // pushes the last pixels of a 16-pixel indicator's caption under the
        // border.
        m_widget->setIndent(0);
    }
    // Without a font of its own the label takes the window's.
    if (!style.font.family.empty()) m_widget->setFont(namedFont(style.font));
    setPaletteColour(m_widget, QPalette::WindowText,
                     toQColor(style.foreColor, QApplication::palette(m_widget)));
    showCaption(setup.caption);
    showBackColor(backColor());
}

QtLabel::~QtLabel() { delete m_widget; }

void QtLabel::showCaption(const std::string& caption) {
    QString text = labelText(caption);
    // A label with a buddy reads "&" as the mark of an access key, which the
    // panel's labels do not offer; "&&" shows the one "&" meant.
    if (m_widget->buddy()) text.replace(u'&', QStringLiteral("&&"));
    m_widget->setText(text);
}

void QtLabel::showBackColor(ColourWord colour) {
    setPaletteColour(m_widget, QPalette::Window,
                     toQColor(colour, QApplication::palette(m_widget)));
    m_widget->setAutoFillBackground(!isNormalBackground(colour));
}

void QtLabel::showAccessibleDescription(const std::string& description) {
    tellAccessibleDescription(m_widget, toQString(description));
}

void QtLabel::showLabelFor(CheckBox& box) {
    // Qt links a label to its buddy for assistive technology, both ways.
    m_widget->setBuddy(widgetOf(box));
    showCaption(caption());
}

}  // namespace platform::qt
