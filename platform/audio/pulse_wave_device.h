// The desktop's sound input through its sound server (PulseAudio, or PipeWire
// through its PulseAudio service). The devices are the server's sources, with
// the descriptions a user recognises, monitors of the outputs included; the
// system's default input is the server's default source.
//
// The server's thread only copies recorded bytes into a queue and wakes the
// saver's thread; buffers are filled from that queue on the saver's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/wave_input.h"

namespace vortelle::platform {

class PulseWaveDevice final : public WaveDevice {
public:
    using Log = std::function<void(const std::string&)>;

    // Connects to the server and lists its sources. Without a server it has
    // no device, says so once through log, and tries again when its devices
    // are asked for after 5 seconds or more.
    explicit PulseWaveDevice(Log log);
    ~PulseWaveDevice() override;
    PulseWaveDevice(const PulseWaveDevice&) = delete;
    PulseWaveDevice& operator=(const PulseWaveDevice&) = delete;

    std::vector<std::string> DeviceNames() override;
    std::optional<unsigned> DefaultDevice() override;
    bool Accepts(unsigned device, const PcmWaveFormat& format) override;
    bool Open(unsigned device, const PcmWaveFormat& format) override;
    void Start(std::uint32_t now) override;
    void Reset() override;
    void Close() override;
    bool Fill(std::span<std::uint8_t> dst, std::uint32_t now) override;

    // When the last sample of the buffer Fill filled most recently reached
    // this program, and when it was recorded at the source as far as the
    // server's latency figure tells (for measuring the delay to its reading).
    std::chrono::steady_clock::time_point lastFillArrived() const { return lastFillArrived_; }
    std::chrono::steady_clock::time_point lastFillRecorded() const { return lastFillRecorded_; }

    struct Impl;

private:
    void setStarted(bool started);
    void connect();
    void reconnectIfDue();

    std::unique_ptr<Impl> impl_;
    Log log_;
    std::chrono::steady_clock::time_point lastFillArrived_{};
    std::chrono::steady_clock::time_point lastFillRecorded_{};
    bool failureLogged_ = false;
    bool unreachableLogged_ = false;
    std::chrono::steady_clock::time_point lastAttempt_{};
};

}  // namespace vortelle::platform
