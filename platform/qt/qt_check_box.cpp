#include "platform/qt/qt_check_box.h"

#include <QApplication>
#include <QScopedValueRollback>

#include "platform/qt/qt_accessible.h"
#include "platform/qt/qt_colour.h"
#include "platform/qt/qt_geometry.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/toggle_button.h"
#include "platform/qt/tri_state_check_box.h"

namespace platform::qt {

namespace {

QAbstractButton* makeWidget(QWidget* parent, CheckBox::Style style,
                            std::function<void()> onToggle) {
    if (style == CheckBox::Style::Graphical) return new ToggleButton(parent, std::move(onToggle));
    return new TriStateCheckBox(parent, std::move(onToggle));
}

}  // namespace

QtCheckBox::QtCheckBox(QWidget* parent, const ControlSpec& setup, Style style, double dpi)
    : CheckBox(setup, style), m_widget(makeWidget(parent, style, [this] { userToggled(); })) {
    m_widget->setObjectName(controlObjectName(setup));
    m_widget->setGeometry(toQRect(setup.rect, dpi));
    showCaption(setup.caption);
    showValue(value());
    showBackColor(backColor());
    // Only a user's click (mouse or Space) emits `clicked`; a value written by
    // code raises its Click in the base class, and no other signal is used.
    QObject::connect(m_widget, &QAbstractButton::clicked, m_widget, [this] { raiseClick(); });
    // Assistive technology's toggle action flips the widget straight, with no
    // click: that is a user's click all the same, so the value held here
    // follows and Click is raised, as for the mouse.
    QObject::connect(m_widget, &QAbstractButton::toggled, m_widget, [this] {
        if (m_showingValue) return;
        userToggled();
        raiseClick();
    });
}

QtCheckBox::~QtCheckBox() { delete m_widget; }

void QtCheckBox::showCaption(const std::string& caption) { m_widget->setText(toQString(caption)); }

void QtCheckBox::showValue(int16_t value) {
    const QScopedValueRollback showing(m_showingValue, true);
    if (auto* box = qobject_cast<QCheckBox*>(m_widget.data())) {
        box->setCheckState(value == Grayed    ? Qt::PartiallyChecked
                           : value == Checked ? Qt::Checked
                                              : Qt::Unchecked);
    } else {
        m_widget->setChecked(value != Unchecked);  // grayed shows pressed too
    }
}

void QtCheckBox::showBackColor(ColourWord colour) {
    // Buttons of either style paint their background from the Button role.
    // A check box fills its whole rectangle with it, behind box and caption; a
    // push button shades its face with it and paints nothing around that.
    setPaletteColour(m_widget, QPalette::Button,
                     toQColor(colour, QApplication::palette(m_widget)));
    m_widget->setAutoFillBackground(style() == Style::Standard && !isNormalBackground(colour));
}

void QtCheckBox::showAccessibleName(const std::string& name) {
    m_widget->setAccessibleName(toQString(name));
}

void QtCheckBox::showAccessibleDescription(const std::string& description) {
    tellAccessibleDescription(m_widget, toQString(description));
}

}  // namespace platform::qt
