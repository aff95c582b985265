#pragma once

#include <QPointer>

#include "platform/controls.h"
#include "platform/qt/form_widget.h"
#include "platform/qt/qt_widget_holder.h"

namespace platform::qt {

// The window: a fixed-size top-level widget whose close asks the unload
// handler. The client area is the container of the window's own controls.
class QtWindow : public platform::Window, public QtWidgetHolder {
public:
    QtWindow(const WindowSpec& setup, double dpi);
    ~QtWindow() override;

    QWidget* widget() const override { return m_widget; }

    void setFocusOrder(const std::vector<Control*>& order, Control* initial) override;
    void show() override;
    void close() override;

protected:
    void showCaption(const std::string& caption) override;

private:
    // Deleting the window deletes the widgets of every control in it, so the
    // controls keep guarded pointers to theirs.
    QPointer<FormWidget> m_widget;
    QPointer<QWidget> m_initialFocus;
    bool m_placed = false;
};

}  // namespace platform::qt
