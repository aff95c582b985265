#pragma once

#include <QCheckBox>
#include <functional>

namespace platform::qt {

// A check box that can show the grayed state but never moves into it by
// itself: a user's click or Space asks `onToggle`, which decides the new
// state and shows it. The `clicked` signal follows as usual.
class TriStateCheckBox : public QCheckBox {
    Q_OBJECT

public:
    TriStateCheckBox(QWidget* parent, std::function<void()> onToggle);

protected:
    void nextCheckState() override;

private:
    std::function<void()> m_onToggle;
};

}  // namespace platform::qt
