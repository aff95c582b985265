#include "platform/qt/x11_close_filter.h"

// Where Qt has no X11 (Windows, or a Qt built without xcb) there is no
// window manager request to see first: Qt's own close event is the only one.
namespace platform::qt {

X11CloseFilter::X11CloseFilter(OnClose onClose, uint32_t protocolsAtom, uint32_t deleteWindowAtom)
    : m_onClose(std::move(onClose)), m_protocols(protocolsAtom), m_deleteWindow(deleteWindowAtom) {}

std::unique_ptr<X11CloseFilter> X11CloseFilter::install(OnClose) { return nullptr; }

bool X11CloseFilter::nativeEventFilter(const QByteArray&, void*, qintptr*) { return false; }

}  // namespace platform::qt
