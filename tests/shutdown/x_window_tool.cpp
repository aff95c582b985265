// A user's hand and a window manager's close button on an X server, for the
// tests that run the built program under Xvfb:
//
//   x_window_tool click <window> <x> <y>   left click at x, y inside the window
//                                          (through XTEST, as a real mouse)
//   x_window_tool close <window>           asks the window to close, as a window
//                                          manager does (WM_DELETE_WINDOW)
//   x_window_tool key <window> <key>       gives the window the keyboard focus and
//                                          types one key (XTEST): a letter or digit,
//                                          Escape, Return or Tab
//
// <window> is an X window id as xwininfo prints it (0x...).
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "x_window_tool: %s\n", what.c_str());
    return 1;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Waits until the server has handled everything sent so far.
void sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

int click(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, int x, int y) {
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, window, root, static_cast<int16_t>(x),
                                  static_cast<int16_t>(y)),
        nullptr);
    if (!at) return fail("no such window");
    const int16_t rootX = at->dst_x;
    const int16_t rootY = at->dst_y;
    std::free(at);
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, rootX, rootY, 0);
    sync(connection);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync(connection);
    return 0;
}

int close(xcb_connection_t* connection, xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = internAtom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_void_cookie_t sent = xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                    reinterpret_cast<const char*>(&event));
    if (xcb_generic_error_t* error = xcb_request_check(connection, sent)) {
        std::free(error);
        return fail("no such window");
    }
    return 0;
}

// The keysym of a key's name: a letter or digit stands for itself.
xcb_keysym_t keysymOf(const std::string& name) {
    if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9')))
        return static_cast<xcb_keysym_t>(name[0]);
    if (name == "Escape") return 0xff1b;
    if (name == "Return") return 0xff0d;
    if (name == "Tab") return 0xff09;
    return 0;
}

// The keycode that types `keysym` without a modifier, from the server's map.
xcb_keycode_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_keycode_t first = setup->min_keycode;
    const auto count = static_cast<uint8_t>(setup->max_keycode - first + 1);
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
    if (!map) return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t found = 0;
    for (int k = 0; k < count && !found; ++k)
        if (keysyms[k * map->keysyms_per_keycode] == keysym) found = static_cast<xcb_keycode_t>(first + k);
    std::free(map);
    return found;
}

int key(xcb_connection_t* connection, xcb_window_t window, const std::string& name) {
    const xcb_keysym_t keysym = keysymOf(name);
    if (!keysym) return fail("no key named " + name);
    const xcb_keycode_t code = keycodeOf(connection, keysym);
    if (!code) return fail("the keyboard map has no key " + name);
    xcb_void_cookie_t focused = xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    if (xcb_generic_error_t* error = xcb_request_check(connection, focused)) {
        std::free(error);
        return fail("no such window, or not viewable");
    }
    xcb_test_fake_input(connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync(connection);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (!((command == "click" && argc == 5) || (command == "close" && argc == 3) || (command == "key" && argc == 4)))
        return fail("usage: x_window_tool click <window> <x> <y> | close <window> | key <window> <key>");
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) return fail("cannot reach the X server");
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    int status = 0;
    if (command == "click")
        status = click(connection, root, window, std::atoi(argv[3]), std::atoi(argv[4]));
    else if (command == "key")
        status = key(connection, window, argv[3]);
    else
        status = close(connection, window);
    xcb_disconnect(connection);
    return status;
}
