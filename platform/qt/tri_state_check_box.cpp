/*
 * Bypasses QCheckBox's own cycling through its states, so a click changes the state only through
 * `onToggle`.
 */
#include "platform/qt/tri_state_check_box.h"

namespace platform::qt {

TriStateCheckBox::TriStateCheckBox(QWidget* parent, std::function<void()> onToggle)
    : QCheckBox(parent), m_onToggle(std::move(onToggle)) {}

void TriStateCheckBox::nextCheckState() {
    if (m_onToggle) m_onToggle();
}

}  // namespace platform::qt
