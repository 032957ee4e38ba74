// A Wayland client that holds an idle inhibitor on a visible window, as a
// video player does, until it is ended (or its window closed). Prints "inhibiting" once the compositor
// has shown the window with the inhibitor on it.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// Globals bound by Global during the first round trip; main refuses to go on unless all four are
// present.
wl_compositor* g_compositor = nullptr;
wl_shm* g_shm = nullptr;
xdg_wm_base* g_shell = nullptr;
zwp_idle_inhibit_manager_v1* g_inhibitManager = nullptr;
// The listeners get no user data, so the surface, the current buffer and the inhibitor live here
// for them to reach.
wl_surface* g_surface = nullptr;
wl_buffer* g_buffer = nullptr;
zwp_idle_inhibitor_v1* g_inhibitor = nullptr;
// Last size from a toplevel configure; 0 means the compositor leaves the size to the client, and
// 320 by 240 is used then.
int g_width = 0;
int g_height = 0;
// Set by the toplevel close event; ends the dispatch loop.
bool g_stop = false;

// Binds the four needed interfaces by name, at version 4 for the compositor and 1 for the others;
// any other global is ignored.
void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        g_compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        g_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        g_shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0)
        g_inhibitManager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}

// A grey buffer of the size the compositor asked for.
wl_buffer* MakeBuffer(int width, int height) {
    // Four bytes per XRGB8888 pixel: 320 by 240 gives a stride of 1280 and 307200 bytes.
    const int stride = width * 4;
    const int size = stride * height;
    // An anonymous in-memory file whose descriptor is handed to the compositor through the
    // shared-memory pool.
    const int fd = memfd_create("inhibitor-buffer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* pixels = mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return nullptr;
    // Every byte set to 0x80 gives mid grey; the X byte is not shown.
    std::memset(pixels, 0x80, std::size_t(size));
    // The mapping is only needed for filling; the pixels stay in the file the pool refers to.
    munmap(pixels, std::size_t(size));
    wl_shm_pool* pool = wl_shm_create_pool(g_shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the memory after the pool is destroyed and the descriptor closed, so
    // neither needs to outlive this call.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

}  // namespace

int main() {
    // A null name connects to the display named by WAYLAND_DISPLAY.
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "idle_inhibitor_client: no Wayland compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    // Globals that go away are ignored; the client holds what it bound until it ends.
    static const wl_registry_listener kRegistry = {Global, [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    // Waits until the compositor has announced every global, so the check below sees everything
    // Global bound.
    wl_display_roundtrip(display);
    if (!g_compositor || !g_shm || !g_shell || !g_inhibitManager) {
        std::fprintf(stderr, "idle_inhibitor_client: the compositor lacks xdg-shell or idle-inhibit\n");
        return 1;
    }
    // Answers the compositor's pings so the window is not taken for unresponsive.
    static const xdg_wm_base_listener kShell = {
        [](void*, xdg_wm_base* shell, std::uint32_t serial) { xdg_wm_base_pong(shell, serial); }};
    xdg_wm_base_add_listener(g_shell, &kShell, nullptr);

    g_surface = wl_compositor_create_surface(g_compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(g_shell, g_surface);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    xdg_toplevel_set_title(toplevel, "idle inhibitor");
    // Configure stores the size for the next surface configure to use; close stops the loop.
    static const xdg_toplevel_listener kToplevel = {
        [](void*, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
            g_width = width;
            g_height = height;
        },
        [](void*, xdg_toplevel*) { g_stop = true; },
        nullptr,  // configure_bounds and wm_capabilities: not sent at version 1
        nullptr,
    };
    xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
    // Each configure is acknowledged, then a new buffer of the configured size replaces the old
    // one and is committed.
    static const xdg_surface_listener kSurface = {[](void*, xdg_surface* s, std::uint32_t serial) {
        xdg_surface_ack_configure(s, serial);
        if (g_buffer) wl_buffer_destroy(g_buffer);
        g_buffer = MakeBuffer(g_width > 0 ? g_width : 320, g_height > 0 ? g_height : 240);
        wl_surface_attach(g_surface, g_buffer, 0, 0);
        // Damages the whole surface, so the new buffer is shown in full.
        wl_surface_damage(g_surface, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(g_surface);
    }};
    xdg_surface_add_listener(surface, &kSurface, nullptr);
    // The inhibitor is attached before the first commit, so it is on the surface from its first
    // showing.
    g_inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(g_inhibitManager, g_surface);
    // This first commit carries no buffer; it asks the compositor for the initial configure.
    wl_surface_commit(g_surface);
    // Two round trips: the first configure, then the buffer shown.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    std::printf("inhibiting\n");
    // Flushed at once, because stdout is buffered when it is a pipe and a reader waiting for the
    // line would otherwise not see it.
    std::fflush(stdout);
    // Until SIGTERM ends the process: the compositor drops the inhibitor with
    // the connection, as when a player quits.
    while (!g_stop && wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
