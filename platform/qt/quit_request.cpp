#include "platform/qt/quit_request.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>

#include "platform/qt/qt_widget_holder.h"
#include "platform/process/quit_on_signal.h"
#include "platform/qt/x11_close_filter.h"

namespace platform::qt {

namespace {
QuitRequest* instance = nullptr;
QuitRequest::ModalBox* innermostBox = nullptr;
}  // namespace

QuitRequest::QuitRequest()
    : m_signals(std::make_unique<process::QuitOnSignal>([this] { request(); })),
      m_x11(X11CloseFilter::install([this](WId window) { return takeOverBlockedClose(window); })) {
    instance = this;
}

QuitRequest::~QuitRequest() {
    if (instance == this) instance = nullptr;
    if (m_widget) m_widget->removeEventFilter(this);
}

void QuitRequest::setWindow(platform::Window& window) {
    if (m_widget) m_widget->removeEventFilter(this);
    m_window = &window;
    m_widget = widgetOf(window);
    m_widget->installEventFilter(this);
    if (m_requested) proceedLater();
}

void QuitRequest::request() {
    m_requested = true;
    // From the event loop, never inside the call that brought the request: a
    // close can come while a box is still being shown (a Wayland
    // compositor's, in the round trip that showing it makes), and a box
    // answered before its loop runs leaves that loop waiting for good.
    proceedLater();
}

void QuitRequest::proceed() {
    if (!m_requested || m_closed) return;
    if (innermostBox) {
        // The handler below the box goes on to its end once the box is
        // answered; the end of the box's loop brings the request back here.
        innermostBox->m_box.reject();
        return;
    }
    if (!m_widget) return;
    m_closed = true;
    // A window the user has closed already has had its unload.
    if (m_widget->isVisible()) m_window->close();
    QCoreApplication::quit();
}

void QuitRequest::proceedLater() {
    // A posted call runs in the next event loop that picks up events: inside
    // a box's loop, or, once the handler has returned, in the main loop.
    QMetaObject::invokeMethod(this, [this] { proceed(); }, Qt::QueuedConnection);
}

bool QuitRequest::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_widget && event->type() == QEvent::Close && innermostBox) {
        // The handler waiting for the box must not lose its window under it.
        event->ignore();
        request();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool QuitRequest::takeOverBlockedClose(WId window) {
    // Only what Qt would drop: a close of our window while a modal box
    // blocks it. Anything else goes on to Qt.
    if (!m_widget || m_widget->internalWinId() != window || !QGuiApplication::modalWindow())
        return false;
    request();
    return true;
}

QuitRequest::ModalBox::ModalBox(QDialog& box) : m_box(box), m_outer(innermostBox) {
    innermostBox = this;
    // A request that is waiting already answers the box as soon as its loop runs.
    if (instance && instance->m_requested) instance->proceedLater();
}

QuitRequest::ModalBox::~ModalBox() {
    innermostBox = m_outer;
    if (instance && instance->m_requested) instance->proceedLater();
}

}  // namespace platform::qt
