/*
 * Checks whether the X server offers MIT-SHM, and creates shared memory segments attached both in
 * this process and at the server. QueryShm reads xcb's record of the extension and asks for its
 * version. It also records the completion event code and major opcode, so callers can tell this
 * extension's events and errors from others. ShmSegment::Create makes a private System V segment,
 * maps it, has the server attach it read only and marks it for removal. It then proves the server
 * reads the same memory by sending one pixel through a scratch pixmap and back. The destructor
 * queues the server's detach before unmapping here.
 */
#include "frontend/shm_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vortelle::frontend {

namespace {

// Owns an xcb reply, which the library allocates with malloc, so std::free releases it on every
// return path.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Builds a pixel from bitsPerPixel/8 bytes in the given byte order: for 24 bits, most significant
// byte first, the bytes 01 02 03 give 0x010203.
std::uint32_t loadPixel(const std::uint8_t* bytes, int bitsPerPixel, bool lsbFirst) {
    const int n = bitsPerPixel / 8;
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value |= std::uint32_t(bytes[lsbFirst ? i : n - 1 - i]) << (8 * i);
    return value;
}

// Reverse of loadPixel: writes the low bitsPerPixel/8 bytes of value in the given order, so a
// store followed by a load with the same arguments gives the value back.
void storePixel(std::uint8_t* bytes, std::uint32_t value, int bitsPerPixel, bool lsbFirst) {
    const int n = bitsPerPixel / 8;
    for (int i = 0; i < n; ++i) bytes[lsbFirst ? i : n - 1 - i] = std::uint8_t(value >> (8 * i));
}

// Puts one pixel from the segment into a scratch pixmap and reads it back
// through the socket: equal only when the server maps the same memory.
bool serverSeesSegment(xcb_connection_t* connection, xcb_drawable_t drawable, xcb_shm_seg_t segment,
                       std::uint8_t* data, std::uint8_t depth, int bitsPerPixel) {
    // The server reads the segment as raw image bytes, so the test pixel must be laid out in the
    // server's image byte order, not this process's.
    const bool lsbFirst = xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // Keeps only the bits a pixel of this depth holds: depth 24 gives 0xFFFFFF. Depth 32 is split
    // off because shifting a 32-bit 1 by 32 is undefined.
    const std::uint32_t depthMask = depth >= 32 ? ~0u : (1u << depth) - 1;
    const std::uint32_t pattern = 0xA55AC33Cu & depthMask;
    // Written at offset 0, the offset the put below reads from.
    storePixel(data, pattern, bitsPerPixel, lsbFirst);

    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    // Checked requests: their errors are answered here and never reach the
    // host's event queue, where they would read as the window's.
    const xcb_void_cookie_t created = xcb_create_pixmap_checked(connection, depth, pixmap, drawable, 1, 1);
    const xcb_void_cookie_t gcMade = xcb_create_gc_checked(connection, gc, pixmap, 0, nullptr);
    // Copies the 1×1 image at offset 0 of the segment into the pixmap, with send_event 0 so no
    // completion event is queued.
    const xcb_void_cookie_t put = xcb_shm_put_image_checked(connection, pixmap, gc, 1, 1, 0, 0, 1, 1, 0, 0, depth,
                                                            XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
    xcb_generic_error_t* error = nullptr;
    // Getting the image back is a round trip, so its reply comes only after the server has handled
    // the three requests sent before it; the plane mask limits the bits returned to the depth.
    Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, 1, 1, depthMask),
                            &error),
        &std::free);
    // Beyond the empty reply it leaves, a get-image error is not needed; freeing a null pointer
    // does nothing.
    std::free(error);
    bool failed = false;
    // All three checked cookies are collected even after the first error, so that none of their
    // answers stays behind in xcb.
    for (const xcb_void_cookie_t cookie : {created, gcMade, put})
        if (xcb_generic_error_t* e = xcb_request_check(connection, cookie)) {
            failed = true;
            std::free(e);
        }
    xcb_free_gc(connection, gc);
    xcb_free_pixmap(connection, pixmap);
    // A reply shorter than one pixel counts as a failure, just as a refused request or a missing
    // reply does.
    if (failed || !image || xcb_get_image_data_length(image.get()) < bitsPerPixel / 8) return false;
    // Only the depth's bits are compared, so the test passes only when the server read exactly
    // what was stored.
    return (loadPixel(xcb_get_image_data(image.get()), bitsPerPixel, lsbFirst) & depthMask) == pattern;
}

}  // namespace

ShmSupport QueryShm(xcb_connection_t* connection) {
    ShmSupport support;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || !extension->present) {
        support.why = "the X server offers no MIT-SHM";
        return support;
    }
    // A listed extension that gives no version reply is still treated as unusable.
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr), &std::free);
    if (!version) {
        support.why = "the X server did not answer MIT-SHM's version query";
        return support;
    }
    support.usable = true;
    support.major = version->major_version;
    support.minor = version->minor_version;
    // An extension's event codes start at its first_event, so the completion event is that base
    // plus the extension's offset.
    support.completionEvent = std::uint8_t(extension->first_event + XCB_SHM_COMPLETION);
    support.majorOpcode = extension->major_opcode;
    return support;
}

std::unique_ptr<ShmSegment> ShmSegment::Create(xcb_connection_t* connection, xcb_drawable_t drawable,
                                               std::uint8_t depth, int bitsPerPixel, std::size_t bytes,
                                               std::string& why) {
    // Only this user may attach it: the server checks its client's
    // credentials, and a client it cannot identify (one on another machine)
    // is refused.
    const int shmid = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmid < 0) {
        why = std::string("no shared memory segment of ") + std::to_string(bytes) + " bytes: " + std::strerror(errno);
        return nullptr;
    }
    void* mapped = ::shmat(shmid, nullptr, 0);
    // shmat signals failure with (void*)-1, not with a null pointer.
    if (mapped == reinterpret_cast<void*>(-1)) {
        why = std::string("cannot map the shared memory segment: ") + std::strerror(errno);
        ::shmctl(shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    auto* data = static_cast<std::uint8_t*>(mapped);
    const xcb_shm_seg_t id = xcb_generate_id(connection);
    // xcb_request_check waits for the server's answer, so the attach has been handled before the
    // segment is marked for removal below.
    xcb_generic_error_t* error = xcb_request_check(connection, xcb_shm_attach_checked(connection, id, std::uint32_t(shmid), 1));
    // Attached at both ends, or refused: either way no one else needs its
    // name any more, and it goes with the last mapping.
    ::shmctl(shmid, IPC_RMID, nullptr);
    if (error != nullptr) {
        why = "the X server cannot attach shared memory (error " + std::to_string(int(error->error_code)) +
              "; a remote display?)";
        std::free(error);
        ::shmdt(data);
        return nullptr;
    }
    // Owned from here on, so if the check below fails, the destructor detaches at the server and
    // unmaps here.
    std::unique_ptr<ShmSegment> segment(new ShmSegment(connection, id, data, bytes));
    if (!serverSeesSegment(connection, drawable, id, data, depth, bitsPerPixel)) {
        why = "the X server does not see this process's shared memory";
        return nullptr;
    }
    return segment;
}

// The detach is queued behind every request sent earlier, and the flush sends it now, before the
// local unmap.
ShmSegment::~ShmSegment() {
    xcb_shm_detach(connection_, id_);
    xcb_flush(connection_);
    ::shmdt(data_);
}

}  // namespace vortelle::frontend
