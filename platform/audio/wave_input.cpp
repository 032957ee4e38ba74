#include "platform/audio/wave_input.h"

#include <algorithm>

namespace vortelle::platform {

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

bool plausible(const PcmWaveFormat& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec > 0 &&
           f.nBlockAlign == f.wBitsPerSample * f.nChannels / 8;
}

}  // namespace

WaveInput::WaveInput(WindowSystem& system, std::unique_ptr<WaveDevice> device)
    : system_(system), device_(device ? std::move(device) : std::make_unique<NoWaveDevice>()) {}

WaveInput::WaveInput(WindowSystem& system, std::function<std::unique_ptr<WaveDevice>()> makeDevice)
    : system_(system), makeDevice_(std::move(makeDevice)) {}

WaveDevice& WaveInput::device() {
    if (!device_) {
        if (makeDevice_) device_ = makeDevice_();
        if (!device_) device_ = std::make_unique<NoWaveDevice>();
        if (wake_) device_->SetWake(wake_);
    }
    return *device_;
}

WaveInput::~WaveInput() {
    if (open_ && device_) {
        device().Reset();
        device().Close();
    }
}

unsigned WaveInput::waveInGetNumDevs() { return unsigned(device().DeviceNames().size()); }

MMRESULT WaveInput::waveInGetDevCaps(unsigned deviceId, std::string* productName) {
    const std::optional<unsigned> index = resolve(deviceId);
    if (!index) return MMSYSERR_BADDEVICEID;
    if (productName) *productName = device().DeviceNames()[*index];
    return MMSYSERR_NOERROR;
}

std::optional<unsigned> WaveInput::resolve(unsigned deviceId) {
    const std::size_t count = device().DeviceNames().size();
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
    if (!index) return device().DeviceNames().empty() ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;
    if (!plausible(*format) || !device().Accepts(*index, *format)) return WAVERR_BADFORMAT;
    if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    if (handle == nullptr) return MMSYSERR_INVALPARAM;
    if (open_) return MMSYSERR_ALLOCATED;
    if (!device().Open(*index, *format)) return MMSYSERR_ERROR;
    open_ = true;
    started_ = false;
    handle_ = nextHandle_++;
    callback_ = (flags & CALLBACK_WINDOW) ? callback : 0;
    *handle = handle_;
    post(MM_WIM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInput::waveInClose(HWAVEIN handle) {
    if (!valid(handle)) return MMSYSERR_INVALHANDLE;
    if (!queue_.empty()) return WAVERR_STILLPLAYING;
    device().Reset();
    device().Close();
    open_ = false;
    started_ = false;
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
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    queue_.push_back(header);
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInput::waveInStart(HWAVEIN handle) {
    if (!valid(handle)) return MMSYSERR_INVALHANDLE;
    if (!started_) {
        started_ = true;
        device().Start(system_.clock().GetTickCount());
    }
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInput::waveInReset(HWAVEIN handle) {
    if (!valid(handle)) return MMSYSERR_INVALHANDLE;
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
    return device_->MsUntilFilled(queue_.front()->dwBufferLength, system_.clock().GetTickCount());
}

void WaveInput::SetWake(std::function<void()> wake) {
    wake_ = std::move(wake);
    if (device_) device().SetWake(wake_);
}

void WaveInput::post(std::uint32_t message, LPARAM lParam) {
    if (callback_ != 0) system_.PostMessage(callback_, message, WPARAM(handle_), lParam);
}

// --- The WAV file device.

WavFileDevice::WavFileDevice(std::string baseName, WavData data)
    : baseName_(std::move(baseName)), data_(std::move(data)) {}

bool WavFileDevice::Accepts(unsigned device, const PcmWaveFormat& format) {
    return device == 0 && format.nSamplesPerSec == data_.samplesPerSec &&
           format.wBitsPerSample == data_.bitsPerSample;
}

bool WavFileDevice::Open(unsigned device, const PcmWaveFormat& format) {
    if (!Accepts(device, format)) return false;
    outChannels_ = format.nChannels;
    started_ = false;
    return true;
}

void WavFileDevice::Start(std::uint32_t now) {
    started_ = true;
    t0_ = now;
    position_ = 0;
}

std::uint32_t WavFileDevice::dueTick(std::uint64_t framesEnd) const {
    const std::uint64_t rate = data_.samplesPerSec;
    const std::uint64_t ms = (framesEnd * 1000 + rate - 1) / rate;
    return t0_ + std::uint32_t(ms);
}

std::optional<std::uint32_t> WavFileDevice::MsUntilFilled(std::size_t bytes, std::uint32_t now) const {
    if (!started_) return std::nullopt;
    const std::size_t frameBytes = std::size_t(outChannels_) * data_.bitsPerSample / 8;
    const std::uint64_t frames = frameBytes == 0 ? 0 : bytes / frameBytes;
    const std::int32_t wait = std::int32_t(dueTick(position_ + frames) - now);
    return wait < 0 ? 0u : std::uint32_t(wait);
}

bool WavFileDevice::Fill(std::span<std::uint8_t> dst, std::uint32_t now) {
    if (!started_) return false;
    const std::size_t sampleBytes = data_.bitsPerSample / 8;
    const std::size_t frameBytes = std::size_t(outChannels_) * sampleBytes;
    const std::uint64_t frames = dst.size() / frameBytes;
    if (std::int32_t(now - dueTick(position_ + frames)) < 0) return false;

    const std::uint8_t silence = data_.bitsPerSample == 8 ? 128 : 0;
    std::fill(dst.begin(), dst.end(), silence);
    for (std::uint64_t i = 0; i < frames; ++i) {
        const std::uint64_t frame = position_ + i;
        if (frame >= data_.frames) break;
        for (std::uint16_t c = 0; c < outChannels_; ++c) {
            // A mono file feeds every channel; a stereo file recorded as mono gives its left.
            const std::uint16_t source = std::min<std::uint16_t>(c, std::uint16_t(data_.channels - 1));
            const std::size_t from = std::size_t((frame * data_.channels + source) * sampleBytes);
            std::copy_n(data_.bytes.begin() + std::ptrdiff_t(from), sampleBytes,
                        dst.begin() + std::ptrdiff_t(i * frameBytes + c * sampleBytes));
        }
    }
    position_ += frames;
    return true;
}

}  // namespace vortelle::platform
