/*
 * Picks window managers' close requests out of the xcb events that reach the application. install
 * looks up two atoms on Qt's own connection and registers the filter; from then on
 * nativeEventFilter offers each matching message to the callback, whose answer decides whether Qt
 * still handles it.
 */
#include "platform/qt/x11_close_filter.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace platform::qt {

X11CloseFilter::X11CloseFilter(OnClose onClose, uint32_t protocolsAtom, uint32_t deleteWindowAtom)
    : m_onClose(std::move(onClose)), m_protocols(protocolsAtom), m_deleteWindow(deleteWindowAtom) {}

namespace {

xcb_intern_atom_cookie_t askAtom(xcb_connection_t* connection, const char* name) {
    return xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
}

// Waits for the answer. A failed request gives XCB_ATOM_NONE, which makes install return null; a
// reply belongs to the caller and has to be freed.
xcb_atom_t atomOf(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

}  // namespace

std::unique_ptr<X11CloseFilter> X11CloseFilter::install(OnClose onClose) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return nullptr;
    // Both questions go out before the first answer is awaited: one round trip.
    const xcb_intern_atom_cookie_t askProtocols = askAtom(connection, "WM_PROTOCOLS");
    const xcb_intern_atom_cookie_t askDeleteWindow = askAtom(connection, "WM_DELETE_WINDOW");
    const xcb_atom_t protocols = atomOf(connection, askProtocols);
    const xcb_atom_t deleteWindow = atomOf(connection, askDeleteWindow);
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE) return nullptr;
    std::unique_ptr<X11CloseFilter> filter(
        new X11CloseFilter(std::move(onClose), protocols, deleteWindow));
    // Qt does not own the filter: it works only as long as the caller keeps the returned pointer.
    QCoreApplication::instance()->installNativeEventFilter(filter.get());
    return filter;
}

bool X11CloseFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, so it is masked off: 0xA1 becomes 0x21,
    // which is 33, a client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    // The first data word names the protocol; other WM_PROTOCOLS messages, such as pings, go on to
    // Qt.
    if (client->format != 32 || client->type != m_protocols ||
        client->data.data32[0] != m_deleteWindow)
        return false;
    return m_onClose && m_onClose(static_cast<WId>(client->window));
}

}  // namespace platform::qt
