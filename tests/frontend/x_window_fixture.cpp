// A plain X window for the hack tests, standing in for a daemon's or a
// settings dialog's window: created at WxH, mapped, its id printed in hex.
// Then each line on stdin "W H" resizes it, and "grab" tries to grab the
// keyboard and the pointer (and lets go); end of input destroys it.
//
// usage: x_window_fixture W H
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s W H\n", argv[0]);
        return 2;
    }
    const auto width = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const auto height = static_cast<std::uint16_t>(std::atoi(argv[2]));
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fputs("x_window_fixture: cannot connect to the X server\n", stderr);
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // Grey, so a hack that draws nothing shows as no black-and-colour picture.
    const std::uint32_t values[] = {0x404040u, 1u};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    std::printf("0x%x\n", window);
    std::fflush(stdout);

    std::string word;
    while (std::cin >> word) {
        if (word == "grab") {
            // Whether the keyboard and the pointer are free for this client to
            // grab, as a daemon must be able to: "grab ok", else what refused.
            auto* keyboard = xcb_grab_keyboard_reply(
                connection,
                xcb_grab_keyboard(connection, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                nullptr);
            auto* pointer = xcb_grab_pointer_reply(
                connection,
                xcb_grab_pointer(connection, 0, window, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                 XCB_NONE, XCB_CURRENT_TIME),
                nullptr);
            const bool keyboardOk = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
            const bool pointerOk = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS;
            std::free(keyboard);
            std::free(pointer);
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
            xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
            xcb_flush(connection);
            std::printf("grab %s\n", keyboardOk && pointerOk ? "ok" : keyboardOk ? "pointer-taken" : "keyboard-taken");
        } else {
            const int w = std::atoi(word.c_str());
            int h = 0;
            std::cin >> h;
            const std::uint32_t size[] = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
            xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            xcb_flush(connection);
            std::printf("resized\n");
        }
        std::fflush(stdout);
    }
    xcb_destroy_window(connection, window);
    xcb_disconnect(connection);
    return 0;
}
