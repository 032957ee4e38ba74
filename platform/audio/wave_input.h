// Wave input: the recording services the recorder is written against. Buffers
// are prepared, added and returned as the multimedia system does it, and every
// notification (MM_WIM_OPEN, MM_WIM_DATA, MM_WIM_CLOSE) is posted to the
// recorder window's queue, so all handling happens on the saver's thread.
//
// Where the recorded bytes come from is a WaveDevice: an audio file played as
// if it were recorded (paced by the run's clock, platform/audio/audio_file.h),
// the desktop's sound server (platform/audio/pulse_wave_device.h), or none at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/system/messages.h"

namespace vortelle::platform {

using MMRESULT = unsigned;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// The system's choice of input device.
constexpr unsigned WAVE_MAPPER = 65535;

constexpr std::uint32_t WAVE_FORMAT_QUERY = 0x0001;
constexpr std::uint32_t CALLBACK_WINDOW = 0x00010000;
constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

constexpr std::uint32_t WHDR_DONE = 0x01;
constexpr std::uint32_t WHDR_PREPARED = 0x02;
constexpr std::uint32_t WHDR_INQUEUE = 0x10;

constexpr std::uint32_t MM_WIM_OPEN = 0x3BE;
constexpr std::uint32_t MM_WIM_CLOSE = 0x3BF;
constexpr std::uint32_t MM_WIM_DATA = 0x3C0;

struct PcmWaveFormat {
    std::uint16_t wFormatTag = WAVE_FORMAT_PCM;
    std::uint16_t nChannels = 2;
    std::uint32_t nSamplesPerSec = 22050;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 16;
};

// The rates a live recording device is asked for: below the lowest the
// buffers would take seconds to fill, above the highest no input records.
constexpr std::uint32_t kLowestRecordingRate = 8000;
constexpr std::uint32_t kHighestRecordingRate = 192000;

// A PCM format with its derived fields filled in.
PcmWaveFormat MakePcmFormat(std::uint16_t channels, std::uint32_t samplesPerSec, std::uint16_t bits);

struct WaveHdr {
    std::uint8_t* lpData = nullptr;
    std::uint32_t dwBufferLength = 0;
    std::uint32_t dwBytesRecorded = 0;
    std::uintptr_t dwUser = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwLoops = 0;
};

using HWAVEIN = std::uintptr_t;  // 0: no device

// Where recorded bytes come from. The device index is already resolved (the
// system's default in place of WAVE_MAPPER). fill() and the pacing queries run
// on the saver's thread; a device that records on a thread of its own calls
// the wake function from there when new data has arrived.
class WaveDevice {
public:
    virtual ~WaveDevice() = default;

    // Product names, in device order.
    virtual std::vector<std::string> DeviceNames() = 0;
    // The device WAVE_MAPPER stands for; nothing when there is none.
    virtual std::optional<unsigned> DefaultDevice() = 0;
    virtual bool Accepts(unsigned device, const PcmWaveFormat& format) = 0;
    virtual bool Open(unsigned device, const PcmWaveFormat& format) = 0;
    // Recording starts at tick `now`.
    virtual void Start(std::uint32_t now) = 0;
    // Recording stops; the next Start begins a new stream.
    virtual void Reset() = 0;
    virtual void Close() = 0;
    // Copies the next dst.size() bytes of the stream into dst when they have
    // been recorded by tick `now`; false (and dst untouched) when not yet.
    virtual bool Fill(std::span<std::uint8_t> dst, std::uint32_t now) = 0;
    // Milliseconds from `now` until Fill of `bytes` bytes will succeed, for a
    // device paced by the clock; nothing for one that wakes the caller itself.
    virtual std::optional<std::uint32_t> MsUntilFilled(std::size_t bytes, std::uint32_t now) const {
        (void)bytes;
        (void)now;
        return std::nullopt;
    }
    // A device whose list comes from elsewhere (a sound server) finds it in
    // the background: true until the list is known or the search gave up.
    // Meanwhile it lists no device.
    virtual bool ListPending() { return false; }
    // How many times the device list was found; a caller that found no
    // device may try again as soon as this moves.
    virtual std::uint32_t ListsFound() const { return 0; }
    // The open device stopped recording for good (its server went away):
    // nothing more will arrive until it is closed and opened again.
    virtual bool Lost() const { return false; }
    void SetWake(std::function<void()> wake) {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        wake_ = std::move(wake);
    }

protected:
    // May be called from any thread.
    void Wake() {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        if (wake_) wake_();
    }

private:
    std::mutex wakeMutex_;
    std::function<void()> wake_;
};

// The wave-input functions over one WaveDevice; one open handle at a time.
class WaveInput {
public:
    WaveInput(WindowSystem& system, std::unique_ptr<WaveDevice> device);
    // The device is made when first needed: a run without sound never
    // connects to a sound server.
    WaveInput(WindowSystem& system, std::function<std::unique_ptr<WaveDevice>()> makeDevice);
    ~WaveInput();
    WaveInput(const WaveInput&) = delete;
    WaveInput& operator=(const WaveInput&) = delete;

    unsigned waveInGetNumDevs();
    MMRESULT waveInGetDevCaps(unsigned deviceId, std::string* productName);
    // With WAVE_FORMAT_QUERY only asks whether the device takes the format
    // (handle may be null); otherwise opens it and posts MM_WIM_OPEN to the
    // callback window (CALLBACK_WINDOW).
    MMRESULT waveInOpen(HWAVEIN* handle, unsigned deviceId, const PcmWaveFormat* format, HWND callback,
                        std::uintptr_t instance, std::uint32_t flags);
    // Fails with WAVERR_STILLPLAYING while buffers are queued.
    MMRESULT waveInClose(HWAVEIN handle);
    MMRESULT waveInPrepareHeader(HWAVEIN handle, WaveHdr* header);
    MMRESULT waveInUnprepareHeader(HWAVEIN handle, WaveHdr* header);
    MMRESULT waveInAddBuffer(HWAVEIN handle, WaveHdr* header);
    MMRESULT waveInStart(HWAVEIN handle);
    // Stops recording and returns every queued buffer (MM_WIM_DATA) as it stands.
    MMRESULT waveInReset(HWAVEIN handle);

    // On the saver's thread: returns each queued buffer, in order, that the
    // device has filled by now, posting MM_WIM_DATA for it.
    void Deliver();
    // Milliseconds until the next buffer returns, for a clock-paced device
    // that is recording; nothing otherwise.
    std::optional<std::uint32_t> MsUntilNextBuffer() const;
    // Called from any thread when a device that records on its own thread has
    // new data; the host then calls Deliver on the saver's thread.
    void SetWake(std::function<void()> wake);

    // The device list is still being found (see WaveDevice::ListPending).
    bool DeviceListPending();
    // Moves whenever a device list has been found; 0 before the device exists.
    std::uint32_t DeviceListsFound() const { return device_ ? device_->ListsFound() : 0; }
    // The open device stopped recording for good: the caller closes it.
    bool DeviceLost() const { return open_ && device_ && device_->Lost(); }

    bool isOpen() const { return open_; }
    std::size_t queuedBuffers() const { return queue_.size(); }

private:
    bool valid(HWAVEIN handle) const { return open_ && handle == handle_; }
    WaveDevice& device();
    std::optional<unsigned> resolve(unsigned deviceId);
    void post(std::uint32_t message, LPARAM lParam);

    WindowSystem& system_;
    std::unique_ptr<WaveDevice> device_;
    std::function<std::unique_ptr<WaveDevice>()> makeDevice_;
    std::function<void()> wake_;
    bool open_ = false;
    bool started_ = false;
    HWAVEIN handle_ = 0;
    HWAVEIN nextHandle_ = 1;
    HWND callback_ = 0;
    std::deque<WaveHdr*> queue_;
};

// A device that has nothing: capture can never start.
class NoWaveDevice final : public WaveDevice {
public:
    std::vector<std::string> DeviceNames() override { return {}; }
    std::optional<unsigned> DefaultDevice() override { return std::nullopt; }
    bool Accepts(unsigned, const PcmWaveFormat&) override { return false; }
    bool Open(unsigned, const PcmWaveFormat&) override { return false; }
    void Start(std::uint32_t) override {}
    void Reset() override {}
    void Close() override {}
    bool Fill(std::span<std::uint8_t>, std::uint32_t) override { return false; }
};

}  // namespace vortelle::platform
