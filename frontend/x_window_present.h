// Puts a display's frame into an X window through a connection of its own
// (the window may be someone else's, or the toolkit's): only the tiles that
// changed since the last present, from memory shared with the server where
// the server allows it (MIT-SHM), otherwise as plain images through the
// socket. The caller reads the connection's events and hands each to
// `handleEvent` first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frontend/shm_segment.h"
#include "platform/gdi/display.h"

#include <xcb/xcb.h>

namespace vortelle::frontend {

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

class XWindowPresenter {
public:
    // For `window` on `connection`: empty, with `why` set, when the window
    // does not exist or its visual is not true colour at 16 or 32 bits a
    // pixel. `verbose` says on stderr which way the frames go.
    static std::unique_ptr<XWindowPresenter> Create(xcb_connection_t* connection, xcb_window_t window,
                                                    bool verbose, std::string& why);
    ~XWindowPresenter();
    XWindowPresenter(const XWindowPresenter&) = delete;
    XWindowPresenter& operator=(const XWindowPresenter&) = delete;

    int width() const { return width_; }    // the window's size when made
    int height() const { return height_; }

    // Presents `display` from now on (a new run, a new size): a new shared
    // image, and the next present is whole.
    void attach(platform::Display& display);
    // The shared image may be written: none, or the server is done with it.
    bool canPresent() const { return !segment_ || completionsDue_ == 0; }
    // Something to present: changes since the last present, or an exposure.
    bool due() const;
    // Sends what changed since the last present, the whole frame when
    // `exposed`, and flushes. Only when canPresent().
    void present(bool exposed);
    // The presenter's own events (the shared image's completion, its errors):
    // true when taken.
    bool handleEvent(const xcb_generic_event_t* event);

    std::uint64_t bytesHanded() const { return bytesHanded_; }
    std::uint64_t wholeFrames() const { return wholeFrames_; }

private:
    XWindowPresenter(xcb_connection_t* connection, xcb_window_t window, const PixelFormat& format, bool verbose);
    void makeSegment();
    void dropSegment(const char* what, int errorCode);
    // The display's conversion writes straight into the shared image.
    bool convertsIntoSegment() const { return segment_ && format_.isPlainXrgb(); }
    void putRect(int left, int top, int right, int bottom);
    void putShared(std::span<const platform::DamageRect> rects);

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_gcontext_t gc_ = 0;
    PixelFormat format_;
    bool verbose_;
    int width_ = 0, height_ = 0;
    platform::Display* display_ = nullptr;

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
    std::uint64_t wholeFrames_ = 0;
    std::vector<platform::DamageRect> damage_;
    std::uint64_t presentedChanges_ = ~std::uint64_t(0);
};

}  // namespace vortelle::frontend
