// Memory shared with the X server (MIT-SHM), for putting images into a window
// without copying them through the socket. The server attaches the segment
// read only: it can take pixels from it, never write into it.
//
// The segment is marked for removal as soon as the server has attached it, so
// it goes away with the last process that has it mapped, whatever way this
// one ends (a crash or SIGKILL included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace vortelle::frontend {

// What the server offers; `why` says why not when it offers nothing usable.
struct ShmSupport {
    bool usable = false;
    int major = 0, minor = 0;
    // The extension's completion event and its requests, to tell its events
    // and errors from the core protocol's.
    std::uint8_t completionEvent = 0;
    std::uint8_t majorOpcode = 0;
    std::string why;
};
ShmSupport QueryShm(xcb_connection_t* connection);

class ShmSegment {
public:
    // A segment of `bytes` bytes attached here and at the server. Before it
    // is handed out, a pixel written here is put into a 1×1 pixmap of `depth`
    // and read back over the socket: a server on another machine, or in
    // another IPC namespace, refuses the attach or sees other memory. Empty,
    // with `why` set, when anything fails; nothing is left behind then.
    static std::unique_ptr<ShmSegment> Create(xcb_connection_t* connection, xcb_drawable_t drawable,
                                              std::uint8_t depth, int bitsPerPixel, std::size_t bytes,
                                              std::string& why);
    // Asks the server to detach (after whatever it was sent before) and
    // unmaps the segment here.
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    xcb_shm_seg_t id() const { return id_; }

private:
    ShmSegment(xcb_connection_t* connection, xcb_shm_seg_t id, std::uint8_t* data, std::size_t size)
        : connection_(connection), id_(id), data_(data), size_(size) {}

    xcb_connection_t* connection_;
    xcb_shm_seg_t id_;
    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace vortelle::frontend
