#include "platform/controls.h"

namespace platform {

void Control::setCaption(const std::string& caption) {
    m_spec.caption = caption;
    showCaption(caption);
}

void CheckBox::setValue(int16_t value) {
    if (value < Unchecked || value > Grayed) throw std::invalid_argument("check box value");
    if (value == m_value) return;
    m_value = value;
    showValue(value);
    raiseClick();
}

void CheckBox::setBackColor(ColourWord colour) {
    m_backColor = colour;
    showBackColor(colour);
}

void CheckBox::userToggled() {
    m_value = m_value == Checked ? Unchecked : Checked;
    showValue(m_value);
}

void CheckBox::raiseClick() {
    if (m_onClick) m_onClick();
}

void Label::setBackColor(ColourWord colour) {
    m_backColor = colour;
    showBackColor(colour);
}

void Label::raiseClick() {
    if (m_onClick) m_onClick();
}

void CommandButton::setEnabled(bool enabled) {
    m_enabled = enabled;
    showEnabled(enabled);
}

void CommandButton::raiseClick() {
    if (m_enabled && m_onClick) m_onClick();
}

void Timer::setEnabled(bool enabled) {
    m_enabled = enabled;
    applyEnabled(enabled);
}

void Timer::raiseTimer() {
    if (m_enabled && m_onTimer) m_onTimer();
}

void Window::setCaption(const std::string& caption) {
    m_spec.caption = caption;
    showCaption(caption);
}

bool Window::raiseUnload() {
    int16_t cancel = 0;
    if (m_onUnload) m_onUnload(cancel);
    return cancel == 0;
}

}  // namespace platform
