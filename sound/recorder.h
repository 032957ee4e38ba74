// The recorder: a hidden window of its own class that receives the wave-input
// notifications, analyses each returned buffer, sends the reading to the
// saver window (synchronously, so it is never changed while being read) and
// hands the buffer back. Two buffers alternate, so the device always has one
// to fill while the other is analysed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/messages.h"
#include "platform/audio/wave_input.h"
#include "sound/analysis.h"
#include "sound/sound_reading.h"

namespace vortelle::sound {

// The settings capture reads: the first candidate format and the device.
struct CaptureSettings {
    std::uint16_t sampleRate = 22050;
    std::int16_t bitsPerSample = 16;
    std::int16_t recordingDevice = 0;  // 65535 (-1 as held): the system's default
};

struct CaptureFormat {
    std::uint16_t channels = 2;
    std::uint32_t samplesPerSec = 22050;
    std::uint16_t bitsPerSample = 16;
};

class Recorder {
public:
    Recorder(platform::WindowSystem& system, platform::WaveInput& input);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // 1 when the device takes one of the candidate formats (the settings'
    // own first) and the recorder class is registered. A recording device
    // the system does not have is replaced by its default input.
    int ChooseCaptureFormat(const CaptureSettings& settings);
    // What the last ChooseCaptureFormat used instead of the settings: the
    // default input for a device the system lacks, a later candidate for a
    // format the device refused.
    bool deviceReplaced() const { return deviceReplaced_; }
    bool formatReplaced() const { return formatReplaced_; }
    // 1 when input runs and both buffers are queued.
    int StartCapture(platform::HWND saverWindow);
    void QueueCaptureBuffers();
    // Stops queueing; the device is reset and closed once its buffers are back.
    void StopCapture();
    void ReleaseRecorderClass();
    platform::LRESULT RECORDERWNDPROC(platform::HWND hwnd, std::uint32_t message, platform::WPARAM wParam,
                                      platform::LPARAM lParam);

    // Dispatches what is queued for the recorder window until nothing is:
    // after StopCapture at the end of a run, this returns the buffers and
    // closes the device without the host's loop.
    void DrainMessages();

    int framesPerBuffer() const { return framesPerBuffer_; }
    const CaptureFormat& format() const { return format_; }
    const std::string& className() const { return className_; }
    bool classRegistered() const { return classRegistered_; }
    bool unregisterPending() const { return unregisterPending_; }
    platform::HWND recorderWindow() const { return recorderWindow_; }
    bool deviceOpen() const { return device_ != 0; }
    bool prepared(int b) const { return prepared_[std::size_t(b)]; }
    bool queued(int b) const { return queued_[std::size_t(b)]; }
    CaptureAnalysis& analysis() { return analysis_; }
    // Buffers that could not be had: capture runs without readings.
    void SetBufferAllocationFails(bool fails) { allocationFails_ = fails; }

private:
    void onBufferReturned(platform::WaveHdr* header);
    void onDeviceClosed();
    void allocateBuffers();
    void freeBuffers();

    platform::WindowSystem& system_;
    platform::WaveInput& input_;
    CaptureSettings settings_;
    CaptureFormat format_;
    int framesPerBuffer_ = 256;
    std::string className_;
    bool classRegistered_ = false;
    bool unregisterPending_ = false;
    platform::HWND recorderWindow_ = 0;
    platform::HWND saverWindow_ = 0;
    platform::HWAVEIN device_ = 0;
    bool stopping_ = false;
    bool closing_ = false;
    bool allocationFails_ = false;
    bool deviceReplaced_ = false;
    bool formatReplaced_ = false;
    std::array<std::vector<std::uint8_t>, 2> buffers_;
    std::array<platform::WaveHdr, 2> headers_{};
    std::array<bool, 2> prepared_{false, false};
    std::array<bool, 2> queued_{false, false};
    CaptureAnalysis analysis_;
    SoundReading reading_;
};

}  // namespace vortelle::sound
