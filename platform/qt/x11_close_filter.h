#pragma once

#include <QAbstractNativeEventFilter>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::qt {

// Sees a window manager's request to close a window (WM_DELETE_WINDOW on
// X11) before Qt does. Qt drops that request for a window that a modal box
// blocks, as if the user had never asked; `onClose` gets it first, with the
// window's id, and returns true when it takes the request over.
class X11CloseFilter : public QAbstractNativeEventFilter {
public:
    using OnClose = std::function<bool(WId window)>;

    // Installs the filter on the application; null when the program does not
    // run on X11. Removes itself when destroyed.
    static std::unique_ptr<X11CloseFilter> install(OnClose onClose);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11CloseFilter(OnClose onClose, uint32_t protocolsAtom, uint32_t deleteWindowAtom);

    OnClose m_onClose;
    uint32_t m_protocols;
    uint32_t m_deleteWindow;
};

}  // namespace platform::qt
