/*
 * Replaces Qt's own flip of the checked state with a call to `onToggle`; without one, clicks
 * change nothing.
 */
#include "platform/qt/toggle_button.h"

namespace platform::qt {

ToggleButton::ToggleButton(QWidget* parent, std::function<void()> onToggle)
    : QPushButton(parent), m_onToggle(std::move(onToggle)) {
    setCheckable(true);
    setAutoDefault(false);
    setDefault(false);
}

void ToggleButton::nextCheckState() {
    if (m_onToggle) m_onToggle();
}

}  // namespace platform::qt
