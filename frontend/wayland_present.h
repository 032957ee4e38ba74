// The raster present on Wayland without the toolkit's buffers: shared-memory
// buffers of our own, shown on the saver window's own surface or on a
// subsurface of it.
//
// Qt's shared-memory backing store copies the whole frame into a fresh buffer
// at every paint while the compositor still holds the last one; here the
// display converts only what changed into a buffer the compositor has
// released, and brings that buffer up to date where the others were written
// since. It presents at most once per frame callback. Every object lives on
// an event queue of its own, so the toolkit's dispatching never sees them.
//
// Two ways to show the buffers:
//  - On the window's own surface, when the toolkit draws no decorations on
//    it (full screen). The window stays one surface, which a compositor can
//    put on the output as it is (direct scan-out) instead of compositing it
//    at every frame. The toolkit still paints the surface now and then (the
//    first paint maps the window, an expose): the host says so with
//    toolkitPainted() and the next present puts the frame back whole.
//  - On a subsurface at the window's content origin, in desynchronised mode,
//    taking no input (keys and the pointer still reach the toolkit's
//    surface): beside decorations the toolkit draws, and for tests.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/display.h"

class QObject;
class QWindow;

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;

namespace vortelle::frontend {

class WaylandPresenter {
public:
    enum class Mode { Auto, WindowSurface, Subsurface };

    // Over `window`'s surface (shown, its first paint not yet flushed, so
    // that paint's commit maps the subsurface); null, with the reason in
    // `why`, when anything needed is missing: not Wayland, no native
    // surface, no subcompositor or shared memory, a scale other than the
    // display's, the memory for the buffers.
    // Auto: the window's surface when it has no decorations, else a subsurface.
    static std::unique_ptr<WaylandPresenter> Create(QWindow& window, platform::Display& display, std::string& why,
                                                    Mode mode = Mode::Auto);
    // Destroys every object of ours: before the toolkit destroys the
    // window's surface.
    ~WaylandPresenter();
    WaylandPresenter(const WaylandPresenter&) = delete;
    WaylandPresenter& operator=(const WaylandPresenter&) = delete;

    // Presents the display's changes when the compositor asked for a frame
    // and a buffer is free; returns false (and presents nothing) otherwise,
    // and the ready handler says when to try again.
    bool present();
    // The compositor asked for the next frame or released a buffer, or the
    // toolkit's buffer covered the frame: present() again. Called from the
    // event loop, never from inside present().
    void setReadyHandler(std::function<void()> handler) { ready_ = std::move(handler); }
    // Whether the last commit's frame callback has come (nothing is in flight).
    bool frameDone() const { return frame_ == nullptr; }
    // The toolkit painted the window's surface (its own buffer replaces ours
    // there): the frame is shown whole again soon after, through the ready
    // handler. Call it from the paint; an expose, which may show the
    // toolkit's buffer without a paint, is seen here.
    void toolkitPainted();
    // present() has something to show even if the display did not change.
    bool covered() const { return reshow_; }
    bool onWindowSurface() const { return subsurface_ == nullptr; }
    // Takes what the compositor sent to our objects, without blocking.
    void dispatch();

    // Set when the connection failed or the buffers' place changed; nothing
    // is presented after that.
    const std::string& failed() const { return failed_; }
    // The window's decorations came or went: a presenter made again fits.
    bool placeChanged() const { return placeChanged_; }
    // Bytes written into the buffers, and presents that wrote every pixel.
    std::uint64_t bytesWritten() const { return bytes_; }
    std::uint64_t wholeFrames() const { return wholeFrames_; }
    int bufferCount() const { return int(buffers_.size()); }

private:
    friend struct WaylandPresenterListeners;
    WaylandPresenter(platform::Display& display, wl_display* connection);
    bool setUp(wl_surface* parent, bool subsurface, int scale, int x, int y, std::string& why);
    struct Buffer;
    Buffer* freeBuffer();
    bool addBuffer();
    void markMissed(Buffer& written, const std::vector<platform::DamageRect>& rects, bool whole);
    void fail(const char* what);
    void readEvents();
    void handOver();

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static void onRelease(void* data, wl_buffer* buffer);
    static void onFrame(void* data, wl_callback* callback, std::uint32_t time);

    platform::Display& display_;
    wl_display* connection_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_display* wrapper_ = nullptr;  // the connection's proxy on our queue
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    // Ours with a subsurface; otherwise the window's, through a wrapper on our queue.
    wl_surface* surface_ = nullptr;
    wl_subsurface* subsurface_ = nullptr;
    bool reshow_ = false;  // the toolkit's buffer covers ours on the window's surface
    wl_callback* frame_ = nullptr;
    // The reader thread and its hand-over of our queue's events.
    std::thread reader_;
    int stopPipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable handedOverTaken_;
    bool handedOver_ = false;
    bool stopping_ = false;
    std::unique_ptr<QObject> exposeWatch_;
    std::unique_ptr<QObject> guard_;  // ends the calls queued for this presenter with it

    struct Buffer {
        WaylandPresenter* owner = nullptr;
        void* memory = nullptr;
        std::size_t size = 0;
        wl_buffer* buffer = nullptr;
        bool busy = false;          // attached and not yet released
        std::uint64_t written = 0;  // the present that last wrote it
        // Per tile: changed since this buffer was last written.
        std::vector<std::uint8_t> missed;
    };
    std::vector<std::unique_ptr<Buffer>> buffers_;
    int tilesAcross_ = 0;
    int tilesDown_ = 0;
    std::uint64_t presents_ = 0;
    std::vector<platform::DamageRect> changed_;
    std::vector<platform::DamageRect> written_;
    std::function<void()> ready_;
    std::string failed_;
    bool placeChanged_ = false;
    std::uint64_t bytes_ = 0;
    std::uint64_t wholeFrames_ = 0;
};

}  // namespace vortelle::frontend
