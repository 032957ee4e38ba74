#include "app/display_check.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include <wayland-client.h>
#include <xcb/xcb.h>

namespace vortelle::app {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

enum class Server { X11, Wayland };

// A connection to the server, or none.
std::shared_ptr<void> connect(Server server) {
    if (server == Server::X11) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) == 0)
            return std::shared_ptr<void>(connection, [](void* c) { xcb_disconnect(static_cast<xcb_connection_t*>(c)); });
        xcb_disconnect(connection);
        return nullptr;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return nullptr;
    return std::shared_ptr<void>(display, [](void* d) { wl_display_disconnect(static_cast<wl_display*>(d)); });
}

std::string describe(Server server) {
    if (server == Server::X11) return "display '" + env("DISPLAY") + "'";
    const std::string name = env("WAYLAND_DISPLAY");
    return "Wayland display '" + (name.empty() ? std::string("wayland-0") : name) + "'";
}

}  // namespace

DisplayCheck CheckDisplay() {
    std::vector<Server> servers;
    const std::string platform = env("QT_QPA_PLATFORM");
    if (!platform.empty()) {
        // "xcb", "wayland;xcb", "offscreen", each possibly with ":options".
        std::string_view rest = platform;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find(';'), rest.size());
            const std::string_view entry = rest.substr(0, end);
            const std::string_view base = entry.substr(0, std::min(entry.find(':'), entry.size()));
            if (base == "xcb")
                servers.push_back(Server::X11);
            else if (base.rfind("wayland", 0) == 0)
                servers.push_back(Server::Wayland);
            else if (!base.empty())
                return {};  // a platform without a server, or one only the toolkit can judge
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    } else {
        if (!env("DISPLAY").empty()) servers.push_back(Server::X11);
        if (!env("WAYLAND_DISPLAY").empty() || env("XDG_SESSION_TYPE") == "wayland")
            servers.push_back(Server::Wayland);
        if (servers.empty()) return {DisplayState::NotSet, {}, {}, {}};
    }

    std::string tried;
    for (Server server : servers) {
        if (auto connection = connect(server)) return {DisplayState::Reachable, {}, describe(server), connection};
        tried += (tried.empty() ? "" : " or ") + describe(server);
    }
    return {DisplayState::Unreachable, "cannot connect to " + tried, tried, {}};
}

}  // namespace vortelle::app
