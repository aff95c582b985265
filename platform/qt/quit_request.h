#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/controls.h"

class QDialog;

namespace platform::process {
class QuitOnSignal;
}  // namespace platform::process

namespace platform::qt {

class X11CloseFilter;

// The one way the program is asked to end from outside its handlers:
// SIGTERM, SIGINT or SIGHUP, or a close of the window that comes while a
// handler waits for a modal box (Qt drops one from the window manager, and
// one that got through would unload the window under the handler).
//
// A request answers the box as soon as the box's loop runs (a request is
// carried out from the event loop). Once the handler below it has returned,
// the window is closed, which runs its unload exactly once, and the event
// loop ends. A request that comes while a handler blocks the thread waits
// until the handler returns or shows its box; requests that follow the first
// add nothing. At rest a close of the window takes Qt's own way.
//
// One instance per program. Make it before the window and let it outlive the
// window, so that signals are caught until the port has been closed.
class QuitRequest : public QObject {
    Q_OBJECT

public:
    QuitRequest();
    ~QuitRequest() override;

    // The window a request closes. A request that came before is carried out
    // once the event loop runs.
    void setWindow(platform::Window& window);
    void request();

    // Held by the toolkit while a handler waits in a modal box's own event
    // loop: a request answers the box, and the window closes only once that
    // loop has ended and the handler has gone on to its end.
    class ModalBox {
    public:
        explicit ModalBox(QDialog& box);
        ~ModalBox();
        ModalBox(const ModalBox&) = delete;
        ModalBox& operator=(const ModalBox&) = delete;

    private:
        friend class QuitRequest;
        QDialog& m_box;
        ModalBox* m_outer;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void proceed();
    void proceedLater();
    bool takeOverBlockedClose(WId window);

    platform::Window* m_window = nullptr;
    QPointer<QWidget> m_widget;
    bool m_requested = false;
    bool m_closed = false;
    std::unique_ptr<process::QuitOnSignal> m_signals;
    std::unique_ptr<X11CloseFilter> m_x11;
};

}  // namespace platform::qt
