/*
 * Runs the wave-input calls over one WaveDevice, made on first use, and keeps the state of at most
 * one open handle: whether it is open and started, its handle number, the window that gets
 * notifications, and a FIFO of queued headers. A caller opens, prepares and adds headers, then
 * starts. Deliver, called on the saver's thread, hands headers back in order as the device fills
 * them, and waveInReset returns the rest unfilled. Close is refused while headers remain queued,
 * so Reset must come first. Every notification goes through post, which sends nothing when no
 * callback window was given.
 */
#include "platform/audio/wave_input.h"

#include <algorithm>

namespace vortelle::platform {

// The derived fields divide by 8 as integers: 2 channels at 22050 Hz and 16 bits give
// nAvgBytesPerSec 88200 and nBlockAlign 4. bits is widened to 32 bits before the multiply.
PcmWaveFormat MakePcmFormat(std::uint16_t channels, std::uint32_t samplesPerSec, std::uint16_t bits) {
    PcmWaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = samplesPerSec;
    f.nAvgBytesPerSec = std::uint32_t(bits) * samplesPerSec * channels / 8;
    f.nBlockAlign = std::uint16_t(bits * channels / 8);
    f.wBitsPerSample = bits;
    return f;
}

namespace {

// Accepts only 1 or 2 channels of 8- or 16-bit PCM at a nonzero rate, with a block align that
// matches bits and channels (16-bit stereo needs 4); nAvgBytesPerSec is not checked.
bool plausible(const PcmWaveFormat& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec > 0 &&
           f.nBlockAlign == f.wBitsPerSample * f.nChannels / 8;
}

}  // namespace

// A null device is replaced by NoWaveDevice, so this constructor never leaves device_ empty.
WaveInput::WaveInput(WindowSystem& system, std::unique_ptr<WaveDevice> device)
    : system_(system), device_(device ? std::move(device) : std::make_unique<NoWaveDevice>()) {}

WaveInput::WaveInput(WindowSystem& system, std::function<std::unique_ptr<WaveDevice>()> makeDevice)
    : system_(system), makeDevice_(std::move(makeDevice)) {}

// Creates the device on first use. A missing factory, or one that returns null, leaves a
// NoWaveDevice, and a wake function set before creation is handed on here.
WaveDevice& WaveInput::device() {
    if (!device_) {
        if (makeDevice_) device_ = makeDevice_();
        if (!device_) device_ = std::make_unique<NoWaveDevice>();
        if (wake_) device_->SetWake(wake_);
    }
    return *device_;
}

WaveInput::~WaveInput() {
    // Only an open handle needs closing; device_ is always set once open_ is, so device() creates
    // nothing here.
    if (open_ && device_) {
        device().Reset();
        device().Close();
    }
}

bool WaveInput::DeviceListPending() { return device().ListPending(); }

unsigned WaveInput::waveInGetNumDevs() { return unsigned(device().DeviceNames().size()); }

MMRESULT WaveInput::waveInGetDevCaps(unsigned deviceId, std::string* productName) {
    const std::optional<unsigned> index = resolve(deviceId);
    if (!index) return MMSYSERR_BADDEVICEID;
    if (productName) *productName = device().DeviceNames()[*index];
    return MMSYSERR_NOERROR;
}

std::optional<unsigned> WaveInput::resolve(unsigned deviceId) {
    const std::size_t count = device().DeviceNames().size();
    // A default index outside the current name list, for instance while that list is still empty,
    // counts as no device.
    if (deviceId == WAVE_MAPPER) {
        std::optional<unsigned> d = device().DefaultDevice();
        if (d && *d < count) return d;
        return std::nullopt;
    }
    if (deviceId < count) return deviceId;
    return std::nullopt;
}

MMRESULT WaveInput::waveInOpen(HWAVEIN* handle, unsigned deviceId, const PcmWaveFormat* format, HWND callback,
                               std::uintptr_t, std::uint32_t flags) {
    if (format == nullptr) return MMSYSERR_INVALPARAM;
    const std::optional<unsigned> index = resolve(deviceId);
    // With no devices listed at all the answer is MMSYSERR_NODRIVER; with devices but an unknown
    // id it is MMSYSERR_BADDEVICEID.
    if (!index) return device().DeviceNames().empty() ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
    if (!plausible(*format) || !device().Accepts(*index, *format)) return WAVERR_BADFORMAT;
    // A format query is answered before the handle and already-open checks, so it works with a
    // null handle and while another handle is open.
    if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (handle == nullptr) return MMSYSERR_INVALPARAM;
    if (open_) return MMSYSERR_ALLOCATED;
    if (!device().Open(*index, *format)) return MMSYSERR_ERROR;
    open_ = true;
    started_ = false;
    // Handles keep counting up across opens, so a handle from an earlier open no longer passes
    // valid().
    handle_ = nextHandle_++;
    // Without CALLBACK_WINDOW, callback_ stays 0 and post sends nothing.
    callback_ = (flags & CALLBACK_WINDOW) ? callback : 0;
    *handle = handle_;
    post(MM_WIM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInput::waveInClose(HWAVEIN handle) {
    if (!valid(handle)) return MMSYSERR_INVALHANDLE;
    // Queued headers still point at the caller's buffers; waveInReset has to return them before
    // the handle can close.
    if (!queue_.empty()) return WAVERR_STILLPLAYING;
    device().Reset();
    device().Close();
    open_ = false;
    started_ = false;
    // Posted before callback_ and handle_ are cleared, so MM_WIM_CLOSE still reaches the window
    // and carries the closed handle.
    post(MM_WIM_CLOSE, 0);
    callback_ = 0;
    handle_ = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInput::waveInPrepareHeader(HWAVEIN handle, WaveHdr* header) {
    if (!valid(handle)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInput::waveInUnprepareHeader(HWAVEIN handle, WaveHdr* header) {
    if (!valid(handle)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    // A header still queued cannot be unprepared; it leaves the queue only through Deliver or
    // waveInReset.
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInput::waveInAddBuffer(HWAVEIN handle, WaveHdr* header) {
    if (!valid(handle)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    // Whole frames only: a device delivers nothing smaller.
    const std::uint32_t length = header->dwBufferLength;
    if (length == 0) return MMSYSERR_INVALPARAM;
    // Marks the header queued and not done. dwBytesRecorded starts at 0, and Deliver sets it only
    // for a buffer it filled whole.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    queue_.push_back(header);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInput::waveInStart(HWAVEIN handle) {
    if (!valid(handle)) return MMSYSERR_INVALHANDLE;
    // Only the first waveInStart after an open or reset starts the device, passing the current
    // tick as the stream's start.
    if (!started_) {
        started_ = true;
        device().Start(system_.clock().GetTickCount());
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInput::waveInReset(HWAVEIN handle) {
    if (!valid(handle)) return MMSYSERR_INVALHANDLE;
    // The device stops before the headers come back. They return in queue order with
    // dwBytesRecorded still 0, since Fill never fills part of a buffer.
    started_ = false;
    device().Reset();
    while (!queue_.empty()) {
        WaveHdr* header = queue_.front();
        queue_.pop_front();
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        post(MM_WIM_DATA, LPARAM(header));
    }
    return MMSYSERR_NOERROR;
}

void WaveInput::Deliver() {
    if (!open_ || !started_) return;
    const std::uint32_t now = system_.clock().GetTickCount();
    // Every buffer in one pass is checked against the same tick. The loop stops at the first
    // buffer the device cannot fill yet, so a later buffer never overtakes an earlier one.
    while (!queue_.empty()) {
        WaveHdr* header = queue_.front();
        if (!device().Fill(std::span<std::uint8_t>(header->lpData, header->dwBufferLength), now)) break;
        queue_.pop_front();
        header->dwBytesRecorded = header->dwBufferLength;
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        post(MM_WIM_DATA, LPARAM(header));
    }
}

std::optional<std::uint32_t> WaveInput::MsUntilNextBuffer() const {
    if (!open_ || !started_ || queue_.empty()) return std::nullopt;
    // device_ is used directly because this method is const; it exists whenever open_ is set.
    return device_->MsUntilFilled(queue_.front()->dwBufferLength, system_.clock().GetTickCount());
}

void WaveInput::SetWake(std::function<void()> wake) {
    // When the device does not exist yet, the wake function is kept and device() passes it on once
    // the device is made.
    wake_ = std::move(wake);
    if (device_) device().SetWake(wake_);
}

void WaveInput::post(std::uint32_t message, LPARAM lParam) {
    // The handle goes in wParam; for MM_WIM_DATA the header pointer goes in lParam.
    if (callback_ != 0) system_.PostMessage(callback_, message, WPARAM(handle_), lParam);
}

}  // namespace vortelle::platform
