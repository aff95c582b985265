#pragma once

#include <QPushButton>
#include <functional>

namespace platform::qt {

// A check box drawn as a push button that stays down while checked. Like
// TriStateCheckBox, a user's click or Space asks `onToggle` for the new state.
class ToggleButton : public QPushButton {
    Q_OBJECT

public:
    ToggleButton(QWidget* parent, std::function<void()> onToggle);

protected:
    void nextCheckState() override;

private:
    std::function<void()> m_onToggle;
};

}  // namespace platform::qt
