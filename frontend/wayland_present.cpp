#include "frontend/wayland_present.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <wayland-client.h>

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

namespace vortelle::frontend {

using platform::DamageRect;
using platform::Display;

namespace {

// Calls `exposed` after each expose of the window it watches.
class ExposeWatch final : public QObject {
public:
    explicit ExposeWatch(std::function<void()> exposed) : exposed_(std::move(exposed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) exposed_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> exposed_;
};

// Beyond this many rectangles a commit's damage is merged to a span a row of
// tiles: the compositor's region work grows with the count, and the few
// pixels more it composites cost less.
constexpr std::size_t kMaxDamageRects = 256;
// A third buffer only when the compositor holds both others.
constexpr std::size_t kMaxBuffers = 3;

}  // namespace

struct WaylandPresenterListeners {
    static const wl_registry_listener registry;
    static const wl_buffer_listener buffer;
    static const wl_callback_listener frame;
};

WaylandPresenter::WaylandPresenter(Display& display, wl_display* connection)
    : display_(display), connection_(connection), guard_(std::make_unique<QObject>()) {}

std::unique_ptr<WaylandPresenter> WaylandPresenter::Create(QWindow& window, Display& display, std::string& why,
                                                           Mode mode) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        why = "not on Wayland";
        return nullptr;
    }
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* connection =
        native ? static_cast<wl_display*>(native->nativeResourceForIntegration(QByteArrayLiteral("wl_display"))) : nullptr;
    auto* parent =
        native ? static_cast<wl_surface*>(native->nativeResourceForWindow(QByteArrayLiteral("surface"), &window)) : nullptr;
    const QPlatformWindow* platformWindow = window.handle();
    if (!connection || !parent || !platformWindow) {
        why = "the toolkit names no Wayland connection or window surface";
        return nullptr;
    }
    // The display is in device pixels. The compositor's own scale is the
    // buffer scale; a scaling of the toolkit's own on top of it has no
    // integer buffer scale.
    const qreal scale = platformWindow->devicePixelRatio();
    const int buffer = int(std::lround(scale));
    if (buffer < 1 || qreal(buffer) != scale || window.devicePixelRatio() != scale || display.width() % buffer != 0 ||
        display.height() % buffer != 0) {
        why = "the window's pixel ratio " + QString::number(window.devicePixelRatio()).toStdString() +
              " is not the compositor's whole scale " + QString::number(scale).toStdString();
        return nullptr;
    }
    const QMargins margins = platformWindow->frameMargins();  // decorations drawn by the toolkit
    const bool subsurface = mode == Mode::Subsurface || (mode == Mode::Auto && !margins.isNull());
    std::unique_ptr<WaylandPresenter> presenter(new WaylandPresenter(display, connection));
    if (!presenter->setUp(parent, subsurface, buffer, margins.left(), margins.top(), why)) return nullptr;
    // An expose may show the toolkit's buffer without a paint, or come with
    // decorations that were not there (or went): the buffers' place changed.
    auto* self = presenter.get();
    QWindow* watched = &window;
    presenter->exposeWatch_ = std::make_unique<ExposeWatch>([self, watched, margins] {
        const QPlatformWindow* handle = watched->handle();
        if (handle && handle->frameMargins() != margins) {
            self->placeChanged_ = true;
            self->fail("the window's decorations changed");
        }
        self->toolkitPainted();
    });
    window.installEventFilter(presenter->exposeWatch_.get());
    return presenter;
}

bool WaylandPresenter::setUp(wl_surface* parent, bool subsurface, int scale, int x, int y, std::string& why) {
    queue_ = wl_display_create_queue(connection_);
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(connection_));
    if (!queue_ || !wrapper_) {
        why = "no event queue";
        return false;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    wl_registry_add_listener(registry_, &WaylandPresenterListeners::registry, this);
    if (wl_display_roundtrip_queue(connection_, queue_) < 0) {
        why = "the compositor did not answer";
        return false;
    }
    if (!compositor_ || (subsurface && !subcompositor_) || !shm_) {
        why = !compositor_ ? "the compositor offers no wl_compositor of version 4"
              : !shm_      ? "the compositor offers no shared memory"
                           : "the compositor offers no subsurfaces";
        return false;
    }
    tilesAcross_ = (display_.width() + Display::kTileWidth - 1) / Display::kTileWidth;
    tilesDown_ = (display_.height() + Display::kTileHeight - 1) / Display::kTileHeight;
    for (int i = 0; i < 2; ++i)
        if (!addBuffer()) {
            why = std::string("no shared memory for a frame: ") + std::strerror(errno);
            return false;
        }

    if (subsurface) {
        surface_ = wl_compositor_create_surface(compositor_);
        // Input passes through to the toolkit's surface below.
        wl_region* none = wl_compositor_create_region(compositor_);
        wl_surface_set_input_region(surface_, none);
        wl_region_destroy(none);
        wl_region* opaque = wl_compositor_create_region(compositor_);
        wl_region_add(opaque, 0, 0, display_.width() / scale, display_.height() / scale);
        wl_surface_set_opaque_region(surface_, opaque);
        wl_region_destroy(opaque);
        if (scale != 1) wl_surface_set_buffer_scale(surface_, scale);
        subsurface_ = wl_subcompositor_get_subsurface(subcompositor_, surface_, parent);
        // Both take effect with the parent's next commit (the toolkit's paint).
        wl_subsurface_set_position(subsurface_, x, y);
        wl_subsurface_set_desync(subsurface_);
    } else {
        // The toolkit's surface keeps its own state (scale, regions); our
        // requests on it go through a wrapper, so its frame callbacks come
        // to our queue.
        surface_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(parent));
        if (!surface_) {
            why = "no wrapper for the window's surface";
            return false;
        }
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(surface_), queue_);
    }
    wl_display_flush(connection_);

    // The subsurface shows nothing yet: the first present writes every pixel.
    display_.InvalidateAll();
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
        why = "no pipe for the reader";
        return false;
    }
    reader_ = std::thread([this] { readEvents(); });
    return true;
}

WaylandPresenter::~WaylandPresenter() {
    if (reader_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        handedOverTaken_.notify_one();
        const char stop = 1;
        while (write(stopPipe_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        reader_.join();
    }
    for (int fd : stopPipe_)
        if (fd >= 0) close(fd);
    guard_.reset();
    exposeWatch_.reset();
    if (frame_) wl_callback_destroy(frame_);
    if (subsurface_) {
        wl_subsurface_destroy(subsurface_);
        wl_surface_destroy(surface_);
    } else if (surface_) {
        wl_proxy_wrapper_destroy(surface_);  // the surface is the toolkit's
    }
    for (const std::unique_ptr<Buffer>& b : buffers_) {
        if (b->buffer) wl_buffer_destroy(b->buffer);
        if (b->memory) munmap(b->memory, b->size);
    }
    if (shm_) wl_shm_destroy(shm_);
    if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    if (wrapper_) wl_proxy_wrapper_destroy(wrapper_);
    if (connection_) wl_display_flush(connection_);
    if (queue_) wl_event_queue_destroy(queue_);
}

void WaylandPresenter::onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                                std::uint32_t version) {
    auto* self = static_cast<WaylandPresenter*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4 && !self->compositor_)
        self->compositor_ = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 && !self->subcompositor_)
        self->subcompositor_ =
            static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !self->shm_)
        self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

bool WaylandPresenter::addBuffer() {
    auto b = std::make_unique<Buffer>();
    b->owner = this;
    const int stride = display_.width() * 4;
    b->size = std::size_t(stride) * std::size_t(display_.height());
    const int fd = memfd_create("vortelle-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    // Reserved now, so a full memory is an error here and not a SIGBUS later.
    const int reserved = posix_fallocate(fd, 0, off_t(b->size));
    if (reserved != 0) {
        close(fd);
        errno = reserved;
        return false;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    b->memory = mmap(nullptr, b->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (b->memory == MAP_FAILED) {
        b->memory = nullptr;
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, std::int32_t(b->size));
    // Opaque ARGB, the toolkit's own format: a compositor that uploads
    // buffers into textures may convert XRGB pixel by pixel on the way
    // (mutter on a software renderer spent ten times as long).
    b->buffer = wl_shm_pool_create_buffer(pool, 0, display_.width(), display_.height(), stride,
                                          WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);  // the buffer keeps the memory
    close(fd);
    wl_buffer_add_listener(b->buffer, &WaylandPresenterListeners::buffer, b.get());
    // New memory holds nothing of the frame.
    b->missed.assign(std::size_t(tilesAcross_) * std::size_t(tilesDown_), 1);
    buffers_.push_back(std::move(b));
    return true;
}

WaylandPresenter::Buffer* WaylandPresenter::freeBuffer() {
    // The free buffer written last has the least to catch up on.
    Buffer* best = nullptr;
    for (const std::unique_ptr<Buffer>& b : buffers_)
        if (!b->busy && (!best || b->written > best->written)) best = b.get();
    if (!best && buffers_.size() < kMaxBuffers && addBuffer()) best = buffers_.back().get();
    return best;
}

void WaylandPresenter::markMissed(Buffer& written, const std::vector<DamageRect>& rects, bool whole) {
    std::fill(written.missed.begin(), written.missed.end(), std::uint8_t(0));
    for (const std::unique_ptr<Buffer>& b : buffers_) {
        if (b.get() == &written) continue;
        if (whole) {
            std::fill(b->missed.begin(), b->missed.end(), std::uint8_t(1));
            continue;
        }
        for (const DamageRect& r : rects)
            for (int ty = r.top / Display::kTileHeight; ty <= (r.bottom - 1) / Display::kTileHeight; ++ty) {
                std::uint8_t* row = b->missed.data() + std::size_t(ty) * std::size_t(tilesAcross_);
                std::fill(row + r.left / Display::kTileWidth, row + (r.right - 1) / Display::kTileWidth + 1,
                          std::uint8_t(1));
            }
    }
}

// Many rectangles become one span per row of tiles, and rows with the same
// span one rectangle.
static void mergeDamage(std::vector<DamageRect>& rects) {
    if (rects.size() <= kMaxDamageRects) return;
    std::vector<DamageRect> merged;
    for (const DamageRect& r : rects) {
        if (!merged.empty() && merged.back().top == r.top) {
            merged.back().left = std::min(merged.back().left, r.left);
            merged.back().right = std::max(merged.back().right, r.right);
        } else {
            merged.push_back(r);
        }
    }
    rects.clear();
    for (const DamageRect& r : merged) {
        if (!rects.empty() && rects.back().bottom == r.top && rects.back().left == r.left &&
            rects.back().right == r.right)
            rects.back().bottom = r.bottom;
        else
            rects.push_back(r);
    }
}

bool WaylandPresenter::present() {
    if (!failed_.empty()) return false;
    // Events the toolkit's reader took off the socket for us wait on our queue.
    if (wl_display_dispatch_queue_pending(connection_, queue_) < 0) {
        fail("the Wayland connection failed");
        return false;
    }
    // The compositor has not asked for the next frame yet; but the
    // toolkit's buffer is not left showing a frame longer than it must.
    if (frame_ && !reshow_) return false;
    Buffer* target = freeBuffer();
    if (!target) return false;  // every buffer is still the compositor's

    // What changed since the last present: the surface's damage, and what
    // the other buffers miss from now on.
    const bool wholeChange = display_.CollectChanges(changed_);
    if (changed_.empty() && !reshow_) return true;
    // The target also catches up where the others were written since it was.
    for (int ty = 0; ty < tilesDown_; ++ty) {
        const std::uint8_t* row = target->missed.data() + std::size_t(ty) * std::size_t(tilesAcross_);
        for (int tx = 0; tx < tilesAcross_;) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < tilesAcross_ && row[end]) ++end;
            display_.InvalidateRect(DamageRect{tx * Display::kTileWidth, ty * Display::kTileHeight,
                                               end * Display::kTileWidth, (ty + 1) * Display::kTileHeight});
            tx = end;
        }
    }
    if (display_.PresentCollected(static_cast<std::uint32_t*>(target->memory), display_.width(), written_, 0xFF000000u))
        ++wholeFrames_;
    for (const DamageRect& r : written_)
        bytes_ += std::uint64_t(r.right - r.left) * std::uint64_t(r.bottom - r.top) * 4u;
    markMissed(*target, changed_, wholeChange);
    target->written = ++presents_;

    wl_surface_attach(surface_, target->buffer, 0, 0);
    target->busy = true;
    if (reshow_) changed_.assign(1, DamageRect{0, 0, display_.width(), display_.height()});
    reshow_ = false;
    mergeDamage(changed_);
    for (const DamageRect& r : changed_)
        wl_surface_damage_buffer(surface_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (frame_) wl_callback_destroy(frame_);
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &WaylandPresenterListeners::frame, this);
    wl_surface_commit(surface_);
    // The toolkit flushes only when its own loop is about to sleep.
    if (wl_display_flush(connection_) < 0 && errno != EAGAIN) fail("the Wayland connection failed");
    return true;
}

void WaylandPresenter::toolkitPainted() {
    if (!failed_.empty()) {
        // The host takes the toolkit's path at its next present; soon.
        QTimer::singleShot(0, guard_.get(), [this] {
            if (ready_) ready_();
        });
        return;
    }
    if (subsurface_ || reshow_) return;
    reshow_ = true;
    // After the toolkit's flush, which follows the paint or the expose.
    QTimer::singleShot(0, guard_.get(), [this] {
        if (reshow_ && ready_) ready_();
    });
}

// The toolkit's own reader takes events off the socket for every queue but
// wakes its thread only for its own; this thread reads too (libwayland lets
// every prepared reader take part in a read) and hands our queue's events to
// the event loop's thread, which alone dispatches them.
void WaylandPresenter::readEvents() {
    const int fd = wl_display_get_fd(connection_);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            handedOverTaken_.wait(lock, [this] { return !handedOver_ || stopping_; });
            if (stopping_) return;
        }
        if (wl_display_prepare_read_queue(connection_, queue_) != 0) {
            handOver();  // events wait on our queue
            continue;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            wl_display_cancel_read(connection_);
            return;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            if (wl_display_read_events(connection_) < 0) {
                handOver();  // the dispatch finds the error
                return;
            }
            continue;
        }
        wl_display_cancel_read(connection_);
        if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP))) {
            handOver();
            return;
        }
    }
}

void WaylandPresenter::handOver() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handedOver_ = true;
    }
    QMetaObject::invokeMethod(guard_.get(), [this] { dispatch(); }, Qt::QueuedConnection);
}

void WaylandPresenter::dispatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handedOver_ = false;
    }
    handedOverTaken_.notify_one();
    if (!failed_.empty()) return;
    const bool waiting = frame_ != nullptr || std::all_of(buffers_.begin(), buffers_.end(),
                                                          [](const std::unique_ptr<Buffer>& b) { return b->busy; });
    if (wl_display_dispatch_queue_pending(connection_, queue_) < 0) return fail("the Wayland connection failed");
    const bool bufferFree = std::any_of(buffers_.begin(), buffers_.end(),
                                        [](const std::unique_ptr<Buffer>& b) { return !b->busy; }) ||
                            buffers_.size() < kMaxBuffers;
    if (waiting && !frame_ && bufferFree && ready_) ready_();
}

void WaylandPresenter::fail(const char* what) {
    if (failed_.empty()) failed_ = what;
}

void WaylandPresenter::onRelease(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }

void WaylandPresenter::onFrame(void* data, wl_callback* callback, std::uint32_t) {
    auto* self = static_cast<WaylandPresenter*>(data);
    wl_callback_destroy(callback);
    if (self->frame_ == callback) self->frame_ = nullptr;
}

const wl_registry_listener WaylandPresenterListeners::registry = {
    .global = &WaylandPresenter::onGlobal,
    .global_remove = &WaylandPresenter::onGlobalRemove,
};
const wl_buffer_listener WaylandPresenterListeners::buffer = {.release = &WaylandPresenter::onRelease};
const wl_callback_listener WaylandPresenterListeners::frame = {.done = &WaylandPresenter::onFrame};

}  // namespace vortelle::frontend
