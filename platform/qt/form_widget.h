#pragma once

#include <QWidget>
#include <functional>

namespace platform::qt {

// The top-level widget of a window. Closing it asks `onClose` first; the
// window stays only when that says no.
class FormWidget : public QWidget {
    Q_OBJECT

public:
    explicit FormWidget(std::function<bool()> onClose);

    // Runs `work` once, from the event loop, after the window's first paint:
    // for what is needed later but not on the screen yet.
    void afterFirstPaint(std::function<void()> work);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<bool()> m_onClose;
    std::function<void()> m_afterFirstPaint;
};

}  // namespace platform::qt
