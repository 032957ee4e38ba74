/*
 * Puts a display's frame into an X window over xcb. Create reads the window's geometry and visual
 * and derives a PixelFormat, and the constructor makes a graphics context and asks about MIT-SHM.
 * attach sizes a shared segment and the frame copy for the display and forces the next present to
 * be whole. present asks the display for its changed tiles, written straight into the shared image
 * when the format is plain XRGB and otherwise into frame_, then sends the damage rectangles as
 * shared or plain images. handleEvent counts the completions that gate canPresent and, on a
 * shared-memory error, falls back to plain images for the rest of the run.
 */
#include "frontend/x_window_present.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace vortelle::frontend {

using platform::DamageRect;
using platform::Display;

namespace {

// One 8-bit channel placed under a mask of any width.
std::uint32_t placeChannel(std::uint32_t value8, std::uint32_t mask) {
    // A mask of 0 means the visual has no such channel, and countr_zero would return 32 there.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    // The top bits are kept. For the 5-bit red mask 0xF800, 0xFF >> 3 gives 0x1F, and shifted by
    // 11 that is 0xF800. A 10-bit mask shifts left by 2 and leaves the low bits zero.
    const std::uint32_t scaled = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
    return (scaled << shift) & mask;
}

// `rows` rows of `width` 0x00RRGGBB pixels, `sourcePitch` pixels apart, into
// rows of the window's pixel format `stride` bytes apart.
void convertRows(const PixelFormat& format, const std::uint32_t* source, std::size_t sourcePitch, int width,
                 int rows, std::uint8_t* target, std::size_t stride) {
    for (int r = 0; r < rows; ++r, source += sourcePitch, target += stride) {
        // With plain XRGB the source row already is the target layout, so each row is one copy.
        if (format.isPlainXrgb()) {
            std::memcpy(target, source, std::size_t(width) * 4);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = source[x];
            std::uint32_t pixel = placeChannel((rgb >> 16) & 0xFF, format.red) |
                                  placeChannel((rgb >> 8) & 0xFF, format.green) |
                                  placeChannel(rgb & 0xFF, format.blue) | format.alpha;
            // At 16 bits per pixel only the low half is kept, where 16-bit masks lie.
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
    // If several pixmap formats share the depth, the last one wins. If none does, bitsPerPixel
    // stays 0 and the check below rejects it.
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i)
        if (formats[i].depth == depth) {
            format.bitsPerPixel = formats[i].bits_per_pixel;
            format.scanlinePad = formats[i].scanline_pad;
        }
    if (format.bitsPerPixel != 16 && format.bitsPerPixel != 32) return std::nullopt;
    bool found = false;
    // found stops the two outer loops, and break stops the visual loop.
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem && !found; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem && !found;
             xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == visual) {
                    const auto cls = visuals.data->_class;
                    // Only true and direct colour give channel masks that placeChannel can use.
                    if (cls != XCB_VISUAL_CLASS_TRUE_COLOR && cls != XCB_VISUAL_CLASS_DIRECT_COLOR) return std::nullopt;
                    format.red = visuals.data->red_mask;
                    format.green = visuals.data->green_mask;
                    format.blue = visuals.data->blue_mask;
                    found = true;
                    break;
                }
    if (!found) return std::nullopt;
    // At depth 32 with colour masks 0xFFFFFF, alpha is 0xFF000000, which convertRows ORs into
    // every pixel.
    if (depth == 32) format.alpha = ~(format.red | format.green | format.blue);
    const bool hostLittle = std::endian::native == std::endian::little;
    // Bytes are swapped only when the server's image byte order differs from the host's. An
    // LSB-first server on a little-endian host gives false.
    format.swapBytes = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLittle;
    return format;
}

}  // namespace

std::unique_ptr<XWindowPresenter> XWindowPresenter::Create(xcb_connection_t* connection, xcb_window_t window,
                                                           bool verbose, std::string& why) {
    xcb_generic_error_t* error = nullptr;
    // Both replies are malloc'd by xcb and freed through std::free. The attributes are asked for
    // only when the geometry came back.
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), &error), &std::free);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        geometry ? xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                                   nullptr)
                 : nullptr,
        &std::free);
    // Any error from the geometry request has already been turned into a null reply. It is freed
    // here, whatever the outcome.
    std::free(error);
    char text[160];
    if (!geometry || !attributes) {
        std::snprintf(text, sizeof text, "there is no window 0x%lx on this X server", static_cast<unsigned long>(window));
        why = text;
        return nullptr;
    }
    const std::optional<PixelFormat> format = pixelFormatFor(connection, attributes->visual, geometry->depth);
    if (!format) {
        std::snprintf(text, sizeof text,
                      "window 0x%lx has a visual of depth %d that is not true colour at 16 or 32 bits per pixel; "
                      "cannot draw into it",
                      static_cast<unsigned long>(window), int(geometry->depth));
        why = text;
        return nullptr;
    }
    std::unique_ptr<XWindowPresenter> presenter(new XWindowPresenter(connection, window, *format, verbose));
    // The size is taken once, at creation, and is not updated when the window is resized.
    presenter->width_ = geometry->width;
    presenter->height_ = geometry->height;
    return presenter;
}

XWindowPresenter::XWindowPresenter(xcb_connection_t* connection, xcb_window_t window, const PixelFormat& format,
                                   bool verbose)
    : connection_(connection), window_(window), format_(format), verbose_(verbose) {
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, window_, 0, nullptr);
    xcb_flush(connection_);
    shm_ = QueryShm(connection_);
    // Without a usable extension, shmRefused_ keeps makeSegment from trying, and every present
    // goes as plain images.
    if (!shm_.usable) {
        shmRefused_ = true;
        if (verbose_) std::fprintf(stderr, "vortelle: plain-image present: %s\n", shm_.why.c_str());
    }
}

XWindowPresenter::~XWindowPresenter() {
    segment_.reset();  // detached while the connection is still there
    // On a broken connection no further requests are sent.
    if (!xcb_connection_has_error(connection_)) {
        xcb_free_gc(connection_, gc_);
        xcb_flush(connection_);
    }
}

void XWindowPresenter::attach(Display& display) {
    display_ = &display;
    makeSegment();
    // While the display converts into the segment, frame_ is not needed. Otherwise it holds a
    // 0x00RRGGBB copy of the whole frame.
    if (convertsIntoSegment())
        frame_ = {};
    else
        frame_.assign(std::size_t(display.width()) * std::size_t(display.height()), 0);
    display.InvalidateAll();  // new memory: nothing of the frame is in it yet
    // All ones can never equal a change count, so due() is true and the next present converts.
    presentedChanges_ = ~std::uint64_t(0);
}

bool XWindowPresenter::due() const { return display_ && display_->changeCount() != presentedChanges_; }

void XWindowPresenter::makeSegment() {
    segment_.reset();
    // Completions for the old segment no longer count, because handleEvent matches them by segment
    // id.
    completionsDue_ = 0;
    if (shmRefused_) return;
    const Display& display = *display_;
    std::string why;
    // The size is the padded stride times the height. For example, 1920 pixels at 32 bits gives a
    // stride of 7680 bytes, times 1080 rows is 8294400 bytes.
    segment_ = ShmSegment::Create(connection_, window_, format_.depth, format_.bitsPerPixel,
                                  format_.stride(display.width()) * std::size_t(display.height()), why);
    if (!segment_) {
        // An X server elsewhere, or a system without shared memory: plain
        // images work there, so this is news only to whoever asked.
        shmRefused_ = true;
        if (verbose_) std::fprintf(stderr, "vortelle: plain-image present: %s\n", why.c_str());
        return;
    }
    if (verbose_ && !shmSaid_)
        std::fprintf(stderr, "vortelle: shared-memory present (MIT-SHM %d.%d, %d bits a pixel%s)\n", shm_.major,
                     shm_.minor, format_.bitsPerPixel, format_.isPlainXrgb() ? "" : ", converted");
    // shmSaid_ keeps the verbose line to one per run, since a resize calls attach and so
    // makeSegment again.
    shmSaid_ = true;
}

// Shared memory failed after it worked: one line, and plain images from the
// whole frame on.
void XWindowPresenter::dropSegment(const char* what, int errorCode) {
    // This runs once: later errors find no segment and do nothing.
    if (!segment_) return;
    std::fprintf(stderr, "vortelle: %s (X error %d); sending plain images from now on\n", what, errorCode);
    segment_.reset();
    completionsDue_ = 0;
    shmRefused_ = true;
    Display& display = *display_;
    // The display may have converted straight into the segment, so frame_ is rebuilt at full size.
    // The invalidation makes the next present refill it whole.
    frame_.assign(std::size_t(display.width()) * std::size_t(display.height()), 0);
    display.InvalidateAll();
    presentedChanges_ = ~std::uint64_t(0);
}

void XWindowPresenter::present(bool exposed) {
    Display& display = *display_;
    const bool changed = display.changeCount() != presentedChanges_;
    // An exposure with no change resends what frame_ or the segment already holds.
    if (!changed && !exposed) return;
    // frame_ holds what the window was last sent; only the tiles that changed
    // since are written into it and sent again.
    bool whole = exposed;
    if (changed) {
        std::uint32_t* target =
            convertsIntoSegment() ? reinterpret_cast<std::uint32_t*>(segment_->data()) : frame_.data();
        // damage_ receives the changed rectangles. A true result means every pixel was converted,
        // which counts as a whole frame.
        const bool converted = display.PresentChanges(target, display.width(), damage_);
        wholeFrames_ += converted ? 1 : 0;
        whole = converted || whole;
        presentedChanges_ = display.changeCount();
    }
    if (whole) {
        // A whole present replaces the tile list with one rectangle covering the frame.
        damage_.assign(1, DamageRect{0, 0, display.width(), display.height()});
    } else if (!changed) {
        damage_.clear();
    }
    // Only with a segment is this a shared put, and the caller must have checked canPresent so the
    // server is no longer reading the image.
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
void XWindowPresenter::putShared(std::span<const DamageRect> rects) {
    // Nothing is sent and no completion is expected, so canPresent stays true.
    if (rects.empty()) return;
    const int frameWidth = display_->width();
    const int frameHeight = display_->height();
    const std::size_t stride = format_.stride(frameWidth);
    const std::size_t pixelBytes = format_.bytesPerPixel();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const DamageRect& r = rects[i];
        const int width = r.right - r.left, rows = r.bottom - r.top;
        // For a converted format, the rectangle goes from frame_ into the segment at the same
        // offset, using the segment's own stride.
        if (!convertsIntoSegment())
            convertRows(format_, frame_.data() + std::size_t(r.top) * std::size_t(frameWidth) + std::size_t(r.left),
                        std::size_t(frameWidth), width, rows,
                        segment_->data() + std::size_t(r.top) * stride + std::size_t(r.left) * pixelBytes, stride);
        const bool last = i + 1 == rects.size();
        // The source is described as the whole frame, with the rectangle cut out at the same
        // coordinates it is drawn to. Only the last request asks for a completion event.
        xcb_shm_put_image(connection_, window_, gc_, std::uint16_t(frameWidth), std::uint16_t(frameHeight),
                          std::uint16_t(r.left), std::uint16_t(r.top), std::uint16_t(width), std::uint16_t(rows),
                          std::int16_t(r.left), std::int16_t(r.top), format_.depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          last ? 1 : 0, segment_->id(), 0);
        bytesHanded_ += std::size_t(width) * std::size_t(rows) * pixelBytes;
    }
    // One completion is expected per present, and handleEvent counts it down.
    ++completionsDue_;
}

// Puts frame_[left, right) × [top, bottom) into the window, in the window's
// pixel format, in requests below the server's maximum request length.
void XWindowPresenter::putRect(int left, int top, int right, int bottom) {
    const int frameWidth = display_->width();
    const int width = right - left;
    if (width <= 0 || bottom <= top) return;
    // The stride uses the rectangle's width, with the scanline padding of the server's pixmap
    // format.
    const std::size_t stride = format_.stride(width);
    // The maximum is in 4-byte units, and 64 bytes are kept for the request header. At 262143
    // units and a 7680-byte stride, that allows 136 rows per request.
    const std::size_t maxBytes = std::size_t(xcb_get_maximum_request_length(connection_)) * 4 - 64;
    // At least one row is sent, even if a single row is larger than the limit.
    const int rowsPerRequest = int(std::max<std::size_t>(1, maxBytes / stride));
    // Only full-width plain XRGB rectangles are contiguous in frame_ and can be sent without
    // staging.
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

bool XWindowPresenter::handleEvent(const xcb_generic_event_t* event) {
    // The top bit only marks events sent by another client and is masked off.
    const std::uint8_t type = event->response_type & 0x7F;
    if (shm_.usable && type == shm_.completionEvent) {
        const auto* completion = reinterpret_cast<const xcb_shm_completion_event_t*>(event);
        // A completion for a replaced segment, or one not expected, is taken but not counted.
        if (segment_ && completion->shmseg == segment_->id() && completionsDue_ > 0) --completionsDue_;
        return true;
    }
    // Type 0 is an error. Errors from other extensions or core requests are left to the caller.
    if (type == 0 && shm_.usable) {
        const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
        if (error->major_code == shm_.majorOpcode) {
            dropSegment("the X server refused a shared-memory image", error->error_code);
            return true;
        }
    }
    return false;
}

}  // namespace vortelle::frontend
