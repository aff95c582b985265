/*
 * Shows the base class's caption and enabled state on a push button and turns its clicks into
 * raiseClick().
 */
#include "platform/qt/qt_command_button.h"

#include "platform/qt/qt_geometry.h"
#include "platform/qt/qt_text.h"

namespace platform::qt {

QtCommandButton::QtCommandButton(QWidget* parent, const ControlSpec& setup, double dpi)
    : CommandButton(setup), m_widget(new QPushButton(parent)) {
    m_widget->setObjectName(controlObjectName(setup));
    m_widget->setGeometry(toQRect(setup.rect, dpi));
    m_widget->setAutoDefault(false);
    m_widget->setDefault(false);
    // The base constructor cannot reach these overrides, so the starting state is shown here.
    showCaption(setup.caption);
    showEnabled(enabled());
    QObject::connect(m_widget, &QPushButton::clicked, m_widget, [this] { raiseClick(); });
}

// The QPointer is null if the parent widget deleted the button first; delete then does nothing.
QtCommandButton::~QtCommandButton() { delete m_widget; }

void QtCommandButton::showCaption(const std::string& caption) {
    m_widget->setText(toQString(caption));
}

void QtCommandButton::showEnabled(bool enabled) { m_widget->setEnabled(enabled); }

}  // namespace platform::qt
