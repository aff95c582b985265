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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> m_onClose;
};

}  // namespace platform::qt
