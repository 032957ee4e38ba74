/*
 * Opens a wave-input device in the first stereo format it accepts and keeps two buffers cycling
 * through it. Each filled buffer is analysed, and the reading is sent to the saver window.
 * ChooseCaptureFormat must succeed before StartCapture. StartCapture creates a hidden window, and
 * the device reports to that window, so every later step runs inside RECORDERWNDPROC. Shutdown
 * takes two phases: StopCapture resets the device, onBufferReturned closes it once both headers
 * are unprepared, and the close notification then destroys the window and finishes any deferred
 * ReleaseRecorderClass.
 */
#include "sound/recorder.h"

#include <cstdio>

namespace vortelle::sound {

using namespace platform;

namespace {

// Tried after the settings' own format, in this order.
constexpr CaptureFormat kFallbackFormats[] = {
    {2, 22050, 16}, {2, 44100, 8}, {2, 22050, 8}, {2, 22050, 16},
    {2, 22050, 16}, {2, 44100, 8}, {2, 22050, 8},
};

PcmWaveFormat waveFormat(const CaptureFormat& f) {
    return MakePcmFormat(f.channels, f.samplesPerSec, f.bitsPerSample);
}

// The cast through uint16 turns the held -1 into 65535, the value the settings header names as the
// system's default; non-negative numbers pass through unchanged.
unsigned deviceId(std::int16_t recordingDevice) { return std::uint16_t(recordingDevice); }

}  // namespace

Recorder::Recorder(WindowSystem& system, WaveInput& input) : system_(system), input_(input) {}

// Reset hands every queued buffer back before the headers are unprepared and the device closed;
// the window is destroyed only if it still exists, since onDeviceClosed may already have done so.
Recorder::~Recorder() {
    if (device_ != 0) {
        input_.waveInReset(device_);
        for (int b = 0; b < 2; ++b)
            if (prepared_[std::size_t(b)]) input_.waveInUnprepareHeader(device_, &headers_[std::size_t(b)]);
        input_.waveInClose(device_);
        device_ = 0;
    }
    if (recorderWindow_ != 0 && system_.IsWindow(recorderWindow_)) system_.DestroyWindow(recorderWindow_);
}

int Recorder::ChooseCaptureFormat(const CaptureSettings& settings) {
    settings_ = settings;
    // A device the system does not have gives way to the system's default
    // input, when there is one: a stale number must not silence the saver.
    deviceReplaced_ = false;
    // The device is probed with a capabilities query; the replacement happens only when the
    // default input answers, otherwise the asked number is kept and the format queries below fail
    // on it.
    const unsigned asked = deviceId(settings.recordingDevice);
    if (asked != WAVE_MAPPER && input_.waveInGetDevCaps(asked, nullptr) != MMSYSERR_NOERROR &&
        input_.waveInGetDevCaps(WAVE_MAPPER, nullptr) == MMSYSERR_NOERROR) {
        settings_.recordingDevice = -1;
        deviceReplaced_ = true;
    }
    bool accepted = false;
    int chosen = 0;
    // Index 0 is the settings' own format and 1 to 7 map to kFallbackFormats[0..6]; for example,
    // with 44100 Hz 16-bit refused, the second try is 22050 Hz 16-bit, and so on until one is
    // accepted or all eight fail.
    for (int i = 0; i < 8 && !accepted; ++i) {
        format_ = i == 0 ? CaptureFormat{2, settings.sampleRate, std::uint16_t(settings.bitsPerSample)}
                         : kFallbackFormats[i - 1];
        const PcmWaveFormat wave = waveFormat(format_);
        // WAVE_FORMAT_QUERY only asks whether the device would take the format; nothing is opened,
        // so no handle is needed.
        accepted = input_.waveInOpen(nullptr, deviceId(settings_.recordingDevice), &wave, 0, 0,
                                     WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
        chosen = i;
    }
    // chosen holds the last index tried, so after eight refusals it is 7 while accepted is false,
    // and the flag stays false.
    formatReplaced_ = accepted && chosen != 0;
    // Once a 16-bit format was chosen the buffers stay 512 frames.
    if (format_.bitsPerSample == 16) framesPerBuffer_ = 512;
    if (!accepted) return 0;

    char name[20];
    // The prefix plus eight hex digits of the tick count is 12 characters, which fits the 20-byte
    // buffer with its terminator.
    std::snprintf(name, sizeof name, "RWin%08X", unsigned(system_.clock().GetTickCount()));
    className_ = name;
    unregisterPending_ = false;
    classRegistered_ = true;
    return 1;
}

// classRegistered_ is set only by a successful ChooseCaptureFormat, so capture cannot start before
// a format is chosen. The analysis table is built for framesPerBuffer_, which must match the
// buffer size allocateBuffers uses.
int Recorder::StartCapture(HWND saverWindow) {
    if (!classRegistered_) return 0;
    analysis_.BuildWindowTable(framesPerBuffer_);
    analysis_.SetFormat(format_.channels, format_.samplesPerSec, format_.bitsPerSample);
    saverWindow_ = saverWindow;
    closing_ = false;

    // The lambda forwards every message to this object, so the Recorder must outlive the window;
    // the WM_CREATE case of that procedure allocates the two buffers.
    recorderWindow_ = system_.CreateWindow("Recording", 70, 20, [this](HWND h, std::uint32_t m, WPARAM w, LPARAM l) {
        return RECORDERWNDPROC(h, m, w, l);
    });
    if (recorderWindow_ == 0) return 0;

    const PcmWaveFormat wave = waveFormat(format_);
    // CALLBACK_WINDOW routes open, data and close notifications to the recorder window, which is
    // why draining that window's messages advances capture.
    if (input_.waveInOpen(&device_, deviceId(settings_.recordingDevice), &wave, recorderWindow_, 0,
                          CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
        device_ = 0;
        system_.DestroyWindow(recorderWindow_);
        recorderWindow_ = 0;
        return 0;
    }
    stopping_ = false;
    if (input_.waveInStart(device_) != MMSYSERR_NOERROR) {
        input_.waveInReset(device_);
        input_.waveInClose(device_);
        return 0;
    }
    // Each pass skips buffers already queued and stops at the first failed prepare or add, so the
    // second pass retries whatever the first left behind.
    QueueCaptureBuffers();
    QueueCaptureBuffers();
    return 1;
}

// Once stopping_ is set, no buffer is handed back to the device; this lets a reset drain both
// buffers without them being re-added.
void Recorder::QueueCaptureBuffers() {
    if (stopping_) return;
    for (std::size_t b = 0; b < 2; ++b) {
        if (queued_[b]) continue;
        // dwUser carries the slot index so that onBufferReturned can map the returned header back
        // to prepared_ and queued_.
        headers_[b].dwUser = b;
        if (input_.waveInPrepareHeader(device_, &headers_[b]) != MMSYSERR_NOERROR) return;
        prepared_[b] = true;
        // If adding fails the header stays prepared but not queued, and the next call prepares it
        // again.
        if (input_.waveInAddBuffer(device_, &headers_[b]) != MMSYSERR_NOERROR) return;
        input_.waveInStart(device_);
        queued_[b] = true;
    }
}

// With a buffer still prepared, closing must wait: reset returns the buffers as data
// notifications, and onBufferReturned closes the device after the last one. With none prepared,
// the device is closed at once.
void Recorder::StopCapture() {
    stopping_ = true;
    if (device_ == 0) return;
    if (prepared_[0] || prepared_[1]) {
        closing_ = true;
        input_.waveInReset(device_);
    } else {
        input_.waveInClose(device_);
    }
}

// While the recorder window is alive, unregistering is deferred to onDeviceClosed; otherwise the
// flag is cleared here.
void Recorder::ReleaseRecorderClass() {
    if (!classRegistered_) return;
    stopping_ = true;
    if (recorderWindow_ != 0 && system_.IsWindow(recorderWindow_)) {
        unregisterPending_ = true;
    } else {
        classRegistered_ = false;
    }
}

// Every message, handled or not, returns 0.
LRESULT Recorder::RECORDERWNDPROC(HWND, std::uint32_t message, WPARAM, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        allocateBuffers();
        return 0;
    case WM_DESTROY:
        freeBuffers();
        return 0;
    case MM_WIM_OPEN:
        return 0;
    case MM_WIM_CLOSE:
        onDeviceClosed();
        return 0;
    case MM_WIM_DATA:
        onBufferReturned(reinterpret_cast<WaveHdr*>(lParam));
        return 0;
    default:
        return 0;
    }
}

void Recorder::allocateBuffers() {
    // For example, 512 frames of 16-bit stereo give 512 × 2 × 2 = 2048 bytes; the default 256
    // frames at 8-bit stereo give 512 bytes.
    const std::size_t size = std::size_t(framesPerBuffer_) * format_.bitsPerSample / 8 * format_.channels;
    for (std::size_t b = 0; b < 2; ++b) {
        if (!buffers_[b].empty()) continue;
        // A simulated failure releases any buffer already made, so both slots end up empty rather
        // than only one.
        if (allocationFails_) {
            freeBuffers();
            return;
        }
        buffers_[b].assign(size, 0);
    }
    for (std::size_t b = 0; b < 2; ++b) {
        // Each header is rebuilt from zero, so flags from an earlier run do not carry over; only
        // the data pointer, length and slot index are set.
        headers_[b] = WaveHdr{};
        headers_[b].lpData = buffers_[b].data();
        headers_[b].dwBufferLength = std::uint32_t(size);
        headers_[b].dwUser = b;
    }
}

void Recorder::freeBuffers() {
    for (std::size_t b = 0; b < 2; ++b) {
        buffers_[b].clear();
        buffers_[b].shrink_to_fit();
        headers_[b].lpData = nullptr;
    }
}

void Recorder::onBufferReturned(WaveHdr* header) {
    if (device_ == 0 || header == nullptr) return;
    // The low bit of dwUser is the slot index written when the header was set up or queued.
    const std::size_t b = header->dwUser & 1u;
    input_.waveInUnprepareHeader(device_, header);
    prepared_[b] = false;
    // During a close, a returned buffer is neither analysed nor requeued; the device is closed
    // only after both slots are unprepared, whichever order they come back in.
    if (closing_) {
        if (!prepared_[0] && !prepared_[1]) {
            closing_ = false;
            input_.waveInClose(device_);
        }
        return;
    }
    reading_ = analysis_.AnalyseCaptureBuffer(header->lpData, header->dwBytesRecorded);
    queued_[b] = false;
    // SendMessage returns only after the saver window has handled the reading, so reading_ is not
    // overwritten while it is read.
    system_.SendMessage(saverWindow_, WM_SOUNDREADING, 0, LPARAM(&reading_));
    QueueCaptureBuffers();
    QueueCaptureBuffers();
}

void Recorder::onDeviceClosed() {
    if (recorderWindow_ != 0) {
        // The member is cleared before DestroyWindow, so the WM_DESTROY this triggers,
        // DrainMessages and the destructor all see the window as gone.
        const HWND window = recorderWindow_;
        recorderWindow_ = 0;
        system_.DestroyWindow(window);
    }
    // This completes a ReleaseRecorderClass call that arrived while the window still existed.
    if (unregisterPending_) {
        unregisterPending_ = false;
        classRegistered_ = false;
    }
    device_ = 0;
    // Clearing queued_ lets a later StartCapture queue both slots again.
    queued_ = {false, false};
}

void Recorder::DrainMessages() {
    Msg m;
    // Each returned buffer may post one more notification (the close); a
    // bound keeps a misbehaving device from holding the exit.
    for (int i = 0; i < 16 && recorderWindow_ != 0; ++i) {
        // The loop also stops as soon as the queue is empty, or once onDeviceClosed has cleared
        // recorderWindow_.
        if (!system_.PeekMessage(&m, recorderWindow_, 0, 0, PM_REMOVE)) break;
        system_.DispatchMessage(m);
    }
}

}  // namespace vortelle::sound
