/*
 * Picks the display servers to try, from the entries of QT_QPA_PLATFORM or else from DISPLAY,
 * WAYLAND_DISPLAY and XDG_SESSION_TYPE, and tries them in that order. The first that accepts a
 * connection decides the result. An X server is also checked for its default screen's colour
 * model. The open connection is returned type-erased, so the caller can keep it alive until the
 * toolkit has connected.
 */
#include "app/display_check.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include <wayland-client.h>
#include <xcb/xcb.h>

namespace vortelle::app {

namespace {

// Unset and empty are treated alike: both give "".
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

enum class Server { X11, Wayland };

// A connection to the server, or none.
std::shared_ptr<void> connect(Server server) {
    if (server == Server::X11) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even on failure, so the failed one is still
        // freed below.
        if (xcb_connection_has_error(connection) == 0)
            return std::shared_ptr<void>(connection, [](void* c) { xcb_disconnect(static_cast<xcb_connection_t*>(c)); });
        xcb_disconnect(connection);
        return nullptr;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    // The deleter matches the server kind, so the holder of the shared_ptr<void> never needs to
    // know which kind it holds.
    return std::shared_ptr<void>(display, [](void* d) { wl_display_disconnect(static_cast<wl_display*>(d)); });
}

std::string describe(Server server) {
    if (server == Server::X11) return "display '" + env("DISPLAY") + "'";
    const std::string name = env("WAYLAND_DISPLAY");
    // With only XDG_SESSION_TYPE=wayland set, the name is empty and the usual default socket is
    // reported.
    return "Wayland display '" + (name.empty() ? std::string("wayland-0") : name) + "'";
}

// Why the X server's default screen cannot show the saver, or nothing. The
// toolkit draws windows in the root window's visual, and only true colour
// at 16 bits or more: on an indexed (palette) screen it draws nothing and
// warns at every frame.
std::optional<std::string> unsuitableX11(void* handle) {
    auto* connection = static_cast<xcb_connection_t*>(handle);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    int number = 0;
    // The screen number follows the last dot, so ":0.1" gives 1, and ":0" keeps 0.
    if (const std::string name = env("DISPLAY"); name.find('.') != std::string::npos)
        number = std::atoi(name.substr(name.rfind('.') + 1).c_str());
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < number && screens.rem; ++i) xcb_screen_next(&screens);
    // A screen number past the server's screens gives no verdict rather than a refusal.
    if (screens.rem == 0) return std::nullopt;
    const xcb_screen_t* screen = screens.data;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            // Only the root visual matters, since the toolkit draws in it; every other visual is
            // skipped.
            if (visuals.data->visual_id != screen->root_visual) continue;
            const auto cls = visuals.data->_class;
            if ((cls == XCB_VISUAL_CLASS_TRUE_COLOR || cls == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
                screen->root_depth >= 15)
                return std::nullopt;
            return describe(Server::X11) + " shows " +
                   (cls == XCB_VISUAL_CLASS_TRUE_COLOR || cls == XCB_VISUAL_CLASS_DIRECT_COLOR ? "true colour"
                                                                                             : "indexed colour") +
                   " at depth " + std::to_string(screen->root_depth) +
                   "; vortelle draws only in true colour at depth 16 or more: run the X server at depth 24";
        }
    // A root visual found in no depth's list also gives no verdict.
    return std::nullopt;
}

}  // namespace

DisplayCheck CheckDisplay() {
    std::vector<Server> servers;
    const std::string platform = env("QT_QPA_PLATFORM");
    if (!platform.empty()) {
        // "xcb", "wayland;xcb", "offscreen", each possibly with ":options".
        std::string_view rest = platform;
        while (!rest.empty()) {
            // Without a ';', find gives npos and the clamp takes the rest as the last entry.
            const std::size_t end = std::min(rest.find(';'), rest.size());
            const std::string_view entry = rest.substr(0, end);
            const std::string_view base = entry.substr(0, std::min(entry.find(':'), entry.size()));
            if (base == "xcb")
                servers.push_back(Server::X11);
            else if (base.rfind("wayland", 0) == 0)
                servers.push_back(Server::Wayland);
            else if (!base.empty())
                return {};  // a platform without a server, or one only the toolkit can judge
            // Clamped so that the last entry leaves rest empty and ends the loop.
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    } else {
        if (!env("DISPLAY").empty()) servers.push_back(Server::X11);
        if (!env("WAYLAND_DISPLAY").empty() || env("XDG_SESSION_TYPE") == "wayland")
            servers.push_back(Server::Wayland);
        // Nothing to try at all, which differs from a server that was named but does not answer.
        if (servers.empty()) return {DisplayState::NotSet, {}, {}, {}};
    }

    std::string tried;
    for (Server server : servers) {
        // When both variables are set, X11 is tried first. An unsuitable X server returns at once,
        // without trying Wayland.
        if (auto connection = connect(server)) {
            if (server == Server::X11)
                if (auto why = unsuitableX11(connection.get())) return {DisplayState::Unsuitable, *why, describe(server), {}};
            return {DisplayState::Reachable, {}, describe(server), connection};
        }
        // Collects every failure, such as "display ':1' or Wayland display 'wayland-0'".
        tried += (tried.empty() ? "" : " or ") + describe(server);
    }
    return {DisplayState::Unreachable, "cannot connect to " + tried, tried, {}};
}

}  // namespace vortelle::app
