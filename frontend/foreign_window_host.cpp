#include "frontend/foreign_window_host.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frontend/shm_segment.h"
#include "platform/system/clock.h"
#include "platform/system/messages.h"
#include "platform/scrnsave/screensaver_library.h"
#include "platform/system/termination_signals.h"
#include "resources/string_table.h"
#include "saver/saver_run.h"

#include <xcb/xcb.h>

namespace vortelle::frontend {

using namespace platform;

namespace {

using Steady = std::chrono::steady_clock;

// Presents at most this often.
constexpr std::chrono::milliseconds kFrameInterval{16};
// A daemon resizing a window sends a burst of configure events; the run
// restarts once they stop.
constexpr std::chrono::milliseconds kResizeSettle{120};
// The last frame, presented when the run ends, waits at most this long for
// the server to finish with the shared image before writing into it.
constexpr std::chrono::milliseconds kLastPresentWait{500};

// How the window's visual wants its pixels.
struct PixelFormat {
    std::uint8_t depth = 0;
    int bitsPerPixel = 0;
    int scanlinePad = 32;
    std::uint32_t red = 0, green = 0, blue = 0;
    // Bits of a 32-bit-deep visual that no colour uses: alpha, set opaque so
    // a compositor does not show the window as transparent.
    std::uint32_t alpha = 0;
    bool swapBytes = false;

    bool isPlainXrgb() const {
        return bitsPerPixel == 32 && red == 0xFF0000u && green == 0xFF00u && blue == 0xFFu && alpha == 0 &&
               !swapBytes;
    }
    std::size_t stride(int width) const {
        const std::size_t bits = std::size_t(width) * std::size_t(bitsPerPixel);
        const std::size_t pad = std::size_t(scanlinePad);
        return (bits + pad - 1) / pad * pad / 8;
    }
    std::size_t bytesPerPixel() const { return std::size_t(bitsPerPixel) / 8; }
};

// One 8-bit channel placed under a mask of any width.
std::uint32_t placeChannel(std::uint32_t value8, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t scaled = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
    return (scaled << shift) & mask;
}

// `rows` rows of `width` 0x00RRGGBB pixels, `sourcePitch` pixels apart, into
// rows of the window's pixel format `stride` bytes apart.
void convertRows(const PixelFormat& format, const std::uint32_t* source, std::size_t sourcePitch, int width,
                 int rows, std::uint8_t* target, std::size_t stride) {
    for (int r = 0; r < rows; ++r, source += sourcePitch, target += stride) {
        if (format.isPlainXrgb()) {
            std::memcpy(target, source, std::size_t(width) * 4);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = source[x];
            std::uint32_t pixel = placeChannel((rgb >> 16) & 0xFF, format.red) |
                                  placeChannel((rgb >> 8) & 0xFF, format.green) |
                                  placeChannel(rgb & 0xFF, format.blue) | format.alpha;
            if (format.bitsPerPixel == 32) {
                if (format.swapBytes) pixel = __builtin_bswap32(pixel);
                std::memcpy(target + std::size_t(x) * 4, &pixel, 4);
            } else {
                std::uint16_t p16 = std::uint16_t(pixel);
                if (format.swapBytes) p16 = __builtin_bswap16(p16);
                std::memcpy(target + std::size_t(x) * 2, &p16, 2);
            }
        }
    }
}

std::optional<PixelFormat> pixelFormatFor(xcb_connection_t* connection, xcb_visualid_t visual, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    PixelFormat format;
    format.depth = depth;
    const xcb_format_t* formats = xcb_setup_pixmap_formats(setup);
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i)
        if (formats[i].depth == depth) {
            format.bitsPerPixel = formats[i].bits_per_pixel;
            format.scanlinePad = formats[i].scanline_pad;
        }
    if (format.bitsPerPixel != 16 && format.bitsPerPixel != 32) return std::nullopt;
    bool found = false;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem && !found; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem && !found;
             xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == visual) {
                    const auto cls = visuals.data->_class;
                    if (cls != XCB_VISUAL_CLASS_TRUE_COLOR && cls != XCB_VISUAL_CLASS_DIRECT_COLOR) return std::nullopt;
                    format.red = visuals.data->red_mask;
                    format.green = visuals.data->green_mask;
                    format.blue = visuals.data->blue_mask;
                    found = true;
                    break;
                }
    if (!found) return std::nullopt;
    if (depth == 32) format.alpha = ~(format.red | format.green | format.blue);
    const bool hostLittle = std::endian::native == std::endian::little;
    format.swapBytes = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLittle;
    return format;
}

class ForeignWindowHost {
public:
    explicit ForeignWindowHost(const ForeignWindowOptions& options) : options_(options) {}
    ~ForeignWindowHost() {
        run_.reset();
        segment_.reset();  // detached while the connection is still there
        if (connection_) xcb_disconnect(connection_);
    }
    ForeignWindowHost(const ForeignWindowHost&) = delete;
    ForeignWindowHost& operator=(const ForeignWindowHost&) = delete;

    int exec();

private:
    bool connect();
    void handleEvents();
    void startRun(int width, int height);
    void present(bool exposed);
    void presentLast();
    void putRect(int left, int top, int right, int bottom);
    void putShared(std::span<const DamageRect> rects);
    // The shared image may be written: none, or the server is done with it.
    bool canPresent() const { return !segment_ || completionsDue_ == 0; }
    // The display's conversion writes straight into the shared image.
    bool convertsIntoSegment() const { return segment_ && format_.isPlainXrgb(); }
    void makeSegment();
    void dropSegment(const char* what, int errorCode);
    std::chrono::milliseconds untilNextWork() const;

    ForeignWindowOptions options_;
    SteadyClock clock_;
    platform::TerminationSignals signals_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    PixelFormat format_;
    std::unique_ptr<saver::SaverRun> run_;

    // What the window was last sent, as 0x00RRGGBB pixels; empty while the
    // display converts straight into the shared image.
    std::vector<std::uint32_t> frame_;
    std::vector<std::uint8_t> staging_;
    // Shared-memory images: the whole frame in the window's pixel format,
    // written only once the server has said (a completion event) that it is
    // done with the last present. One segment rather than two: a second would
    // have to be brought up to date with the other's changes before each
    // present, a copy that waiting saves; at a frame every 16 ms the server has
    // long finished by then.
    ShmSupport shm_;
    bool shmRefused_ = false;  // failed once: plain images for the rest of the run
    bool shmSaid_ = false;     // --verbose named the path (a resize makes a new segment)
    std::unique_ptr<ShmSegment> segment_;
    int completionsDue_ = 0;
    std::uint64_t bytesHanded_ = 0;
    Steady::time_point started_ = Steady::now();
    std::vector<DamageRect> damage_;
    std::uint64_t presentedChanges_ = ~std::uint64_t(0);
    Steady::time_point lastPresent_{};
    bool exposed_ = false;

    std::optional<std::pair<int, int>> pendingSize_;
    Steady::time_point resizeAt_{};
    bool windowGone_ = false;
    bool connectionLost_ = false;
};

bool ForeignWindowHost::connect() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "vortelle: cannot connect to the X server '%s'\n", name ? name : "");
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    window_ = options_.window ? *options_.window : screens.data->root;

    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), &error), &std::free);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        geometry ? xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window_),
                                                   nullptr)
                 : nullptr,
        &std::free);
    std::free(error);
    if (!geometry || !attributes) {
        std::fprintf(stderr, "vortelle: there is no window 0x%lx on this X server\n", static_cast<unsigned long>(window_));
        return false;
    }
    auto format = pixelFormatFor(connection_, attributes->visual, geometry->depth);
    if (!format) {
        std::fprintf(stderr,
                     "vortelle: window 0x%lx has a visual of depth %d that is not true colour at 16 or 32 bits per "
                     "pixel; cannot draw into it\n",
                     static_cast<unsigned long>(window_), int(geometry->depth));
        return false;
    }
    format_ = *format;

    // Only its size and visibility: the owner keeps every input event.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
    xcb_change_window_attributes(connection_, window_, XCB_CW_EVENT_MASK, &mask);
    // A daemon starts one hack per screen in the same second; without a seed
    // of their own they would draw the same lines. The calendar's low half is
    // the usual seed, the window tells them apart.
    if (!options_.seed)
        options_.seed = (std::uint32_t(clock_.calendarSeconds()) & 0xFFFFu) | ((window_ & 0xFFFFu) << 16);
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, window_, 0, nullptr);
    xcb_flush(connection_);
    shm_ = QueryShm(connection_);
    if (!shm_.usable) {
        shmRefused_ = true;
        if (options_.verbose) std::fprintf(stderr, "vortelle: plain-image present: %s\n", shm_.why.c_str());
    }
    startRun(geometry->width, geometry->height);
    return true;
}

void ForeignWindowHost::makeSegment() {
    segment_.reset();
    completionsDue_ = 0;
    if (shmRefused_) return;
    const Display& display = run_->display();
    std::string why;
    segment_ = ShmSegment::Create(connection_, window_, format_.depth, format_.bitsPerPixel,
                                  format_.stride(display.width()) * std::size_t(display.height()), why);
    if (!segment_) {
        // An X server elsewhere, or a system without shared memory: plain
        // images work there, so this is news only to whoever asked.
        shmRefused_ = true;
        if (options_.verbose) std::fprintf(stderr, "vortelle: plain-image present: %s\n", why.c_str());
        return;
    }
    if (options_.verbose && !shmSaid_)
        std::fprintf(stderr, "vortelle: shared-memory present (MIT-SHM %d.%d, %d bits a pixel%s)\n", shm_.major,
                     shm_.minor, format_.bitsPerPixel, format_.isPlainXrgb() ? "" : ", converted");
    shmSaid_ = true;
}

// Shared memory failed after it worked: one line, and plain images from the
// whole frame on.
void ForeignWindowHost::dropSegment(const char* what, int errorCode) {
    if (!segment_) return;
    std::fprintf(stderr, "vortelle: %s (X error %d); sending plain images from now on\n", what, errorCode);
    segment_.reset();
    completionsDue_ = 0;
    shmRefused_ = true;
    Display& display = run_->display();
    frame_.assign(std::size_t(display.width()) * std::size_t(display.height()), 0);
    display.InvalidateAll();
    presentedChanges_ = ~std::uint64_t(0);
}

void ForeignWindowHost::startRun(int width, int height) {
    if (run_) run_->Close();
    run_.reset();
    run_ = std::make_unique<saver::SaverRun>(clock_, saver::SaverRunOptions{.width = std::max(width, 1),
                                                                         .height = std::max(height, 1),
                                                                         .display = options_.display,
                                                                         .endOnInput = false,
                                                                         .services = options_.services,
                                                                         .saver = {options_.seed, nullptr},
                                                                         .waveDevice = {}});
    run_->Create();
    run_->Erase();
    makeSegment();
    if (convertsIntoSegment())
        frame_ = {};
    else
        frame_.assign(std::size_t(run_->display().width()) * std::size_t(run_->display().height()), 0);
    presentedChanges_ = ~std::uint64_t(0);
}

void ForeignWindowHost::handleEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const std::uint8_t type = event->response_type & 0x7F;
        if (shm_.usable && type == shm_.completionEvent) {
            const auto* completion = reinterpret_cast<xcb_shm_completion_event_t*>(event);
            if (segment_ && completion->shmseg == segment_->id() && completionsDue_ > 0) --completionsDue_;
            std::free(event);
            continue;
        }
        switch (type) {
        case 0: {  // an error; a window destroyed under us fails every drawing request
            const auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
            if (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE)
                windowGone_ = true;
            else if (shm_.usable && error->major_code == shm_.majorOpcode)
                dropSegment("the X server refused a shared-memory image", error->error_code);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (configure->window == window_ && run_ &&
                (configure->width != run_->display().width() || configure->height != run_->display().height())) {
                pendingSize_ = {configure->width, configure->height};
                resizeAt_ = Steady::now() + kResizeSettle;
            } else if (configure->window == window_) {
                pendingSize_.reset();  // back to the size the run has
            }
            break;
        }
        case XCB_EXPOSE:
            exposed_ = true;
            break;
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window_) windowGone_ = true;
            break;
        default:
            break;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(connection_)) connectionLost_ = true;
}

void ForeignWindowHost::present(bool exposed) {
    Display& display = run_->display();
    const bool changed = display.changeCount() != presentedChanges_;
    if (!changed && !exposed) return;
    // frame_ holds what the window was last sent; only the tiles that changed
    // since are written into it and sent again.
    bool whole = exposed;
    if (changed) {
        std::uint32_t* target =
            convertsIntoSegment() ? reinterpret_cast<std::uint32_t*>(segment_->data()) : frame_.data();
        whole = display.PresentChanges(target, display.width(), damage_) || whole;
        presentedChanges_ = display.changeCount();
    }
    lastPresent_ = Steady::now();
    if (whole) {
        damage_.assign(1, DamageRect{0, 0, display.width(), display.height()});
    } else if (!changed) {
        damage_.clear();
    }
    if (segment_) {
        putShared(damage_);
    } else {
        for (const DamageRect& r : damage_) putRect(r.left, r.top, r.right, r.bottom);
    }
    xcb_flush(connection_);
}

// The rectangles from the shared image, converted into it first when the
// window's format is not the display's; the last request asks for the
// completion event that frees the image for the next present.
void ForeignWindowHost::putShared(std::span<const DamageRect> rects) {
    if (rects.empty()) return;
    const int frameWidth = run_->display().width();
    const int frameHeight = run_->display().height();
    const std::size_t stride = format_.stride(frameWidth);
    const std::size_t pixelBytes = format_.bytesPerPixel();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const DamageRect& r = rects[i];
        const int width = r.right - r.left, rows = r.bottom - r.top;
        if (!convertsIntoSegment())
            convertRows(format_, frame_.data() + std::size_t(r.top) * std::size_t(frameWidth) + std::size_t(r.left),
                        std::size_t(frameWidth), width, rows,
                        segment_->data() + std::size_t(r.top) * stride + std::size_t(r.left) * pixelBytes, stride);
        const bool last = i + 1 == rects.size();
        xcb_shm_put_image(connection_, window_, gc_, std::uint16_t(frameWidth), std::uint16_t(frameHeight),
                          std::uint16_t(r.left), std::uint16_t(r.top), std::uint16_t(width), std::uint16_t(rows),
                          std::int16_t(r.left), std::int16_t(r.top), format_.depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          last ? 1 : 0, segment_->id(), 0);
        bytesHanded_ += std::size_t(width) * std::size_t(rows) * pixelBytes;
    }
    ++completionsDue_;
}

// The frame as the run ended, so the window keeps the picture it stopped at.
void ForeignWindowHost::presentLast() {
    const auto deadline = Steady::now() + kLastPresentWait;
    while (!canPresent() && !windowGone_ && !connectionLost_ && Steady::now() < deadline) {
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&fd, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count()));
        handleEvents();
    }
    if (!canPresent() || windowGone_ || connectionLost_) return;
    present(false);
}

// Puts frame_[left, right) × [top, bottom) into the window, in the window's
// pixel format, in requests below the server's maximum request length.
void ForeignWindowHost::putRect(int left, int top, int right, int bottom) {
    const int frameWidth = run_->display().width();
    const int width = right - left;
    if (width <= 0 || bottom <= top) return;
    const std::size_t stride = format_.stride(width);
    const std::size_t maxBytes = std::size_t(xcb_get_maximum_request_length(connection_)) * 4 - 64;
    const int rowsPerRequest = int(std::max<std::size_t>(1, maxBytes / stride));
    const bool direct = format_.isPlainXrgb() && width == frameWidth;
    for (int y = top; y < bottom; y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, bottom - y);
        const std::uint32_t* first = frame_.data() + std::size_t(y) * std::size_t(frameWidth) + std::size_t(left);
        const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(first);
        if (!direct) {
            staging_.resize(stride * std::size_t(rows));
            convertRows(format_, first, std::size_t(frameWidth), width, rows, staging_.data(), stride);
            data = staging_.data();
        }
        const auto bytes = std::uint32_t(stride * std::size_t(rows));
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, std::uint16_t(width),
                      std::uint16_t(rows), std::int16_t(left), std::int16_t(y), 0, format_.depth, bytes, data);
        bytesHanded_ += bytes;
    }
}

std::chrono::milliseconds ForeignWindowHost::untilNextWork() const {
    using std::chrono::milliseconds;
    const auto now = Steady::now();
    milliseconds wait{1000};
    if (auto work = run_->MsUntilNextWork()) wait = std::min(wait, milliseconds(*work));
    if (run_->display().changeCount() != presentedChanges_ && canPresent())
        wait = std::min(wait, std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(
                                                            lastPresent_ + kFrameInterval - now)));
    if (pendingSize_)
        wait = std::min(wait,
                        std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(resizeAt_ - now)));
    return wait;
}

int ForeignWindowHost::exec() {
    if (!connect()) return 1;
    bool terminate = false;
    while (true) {
        handleEvents();
        if (signals_.fd() >= 0 && signals_.drain()) terminate = true;
        if (terminate || windowGone_ || connectionLost_) break;
        if (pendingSize_ && Steady::now() >= resizeAt_) {
            startRun(pendingSize_->first, pendingSize_->second);
            pendingSize_.reset();
            exposed_ = true;
        }
        run_->Pump();
        if (run_->Ended()) break;  // the saver closed itself
        // While the server still reads the shared image, the changes wait:
        // its completion event wakes the poll below.
        if (canPresent() && (exposed_ || (Steady::now() >= lastPresent_ + kFrameInterval))) {
            present(exposed_);
            exposed_ = false;
        }
        handleEvents();  // replies read while presenting may have queued events
        const bool urgent = (exposed_ && canPresent()) || windowGone_ || connectionLost_;
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
        ::poll(fds, signals_.fd() >= 0 ? 2 : 1, urgent ? 0 : int(untilNextWork().count()));
    }
    presentLast();
    const std::uint64_t ticks = run_->drawingTicks();  // what the window shows
    run_->Close();
    if (options_.verbose) {
        const double seconds = std::chrono::duration<double>(Steady::now() - started_).count();
        std::fprintf(stderr, "vortelle: handed %llu bytes to the display in %.1f s (%.2f MB/s)\n",
                     static_cast<unsigned long long>(bytesHanded_), seconds,
                     seconds > 0 ? double(bytesHanded_) / seconds / 1e6 : 0.0);
        std::fprintf(stderr, "vortelle: ended after %llu drawing ticks\n", static_cast<unsigned long long>(ticks));
    }
    const int code = run_->system().exitCode();
    if (connectionLost_) {
        std::fputs("vortelle: lost the connection to the X server\n", stderr);
        return 1;
    }
    return code;
}

}  // namespace

int RunForeignWindowHost(const ForeignWindowOptions& options) {
    ForeignWindowHost host(options);
    return host.exec();
}

}  // namespace vortelle::frontend
