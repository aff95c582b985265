#pragma once

#include <QLabel>
#include <functional>

namespace platform::qt {

// A label that reports a click: the left button pressed on it and released
// while still over it.
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    ClickableLabel(QWidget* parent, std::function<void()> onClick);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onClick;
};

}  // namespace platform::qt
