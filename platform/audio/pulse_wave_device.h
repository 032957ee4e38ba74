// The desktop's sound input through its sound server (PulseAudio, or PipeWire
// through its PulseAudio service). The devices are the server's sources, with
// the descriptions a user recognises, monitors of the outputs included; the
// system's default input is the server's default source.
//
// Nothing here waits for the server. Connecting, listing the sources and
// opening a recording happen on the server's thread (libpulse's threaded main
// loop); the caller only ever sees what has arrived so far, so a server that
// accepts the connection and then never answers holds no one up. Each step is
// given kAnswerMs to answer before the server counts as unreachable. The
// server's thread copies recorded bytes into a queue and wakes the caller;
// buffers are filled from that queue on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/wave_input.h"

namespace vortelle::platform {

class PulseWaveDevice final : public WaveDevice {
public:
    // Called from the server's thread as well as the caller's.
    using Log = std::function<void(const std::string&)>;

    // How long the server has to answer a connection, the source list or the
    // start of a recording.
    static constexpr int kAnswerMs = 3000;
    // The least time between two connection attempts.
    static constexpr int kRetryMs = 5000;

    // Starts connecting and returns at once; until the server has answered it
    // lists no device. Without a server it says so once through log, and
    // tries again when its devices are asked for kRetryMs or more later.
    explicit PulseWaveDevice(Log log);
    ~PulseWaveDevice() override;
    PulseWaveDevice(const PulseWaveDevice&) = delete;
    PulseWaveDevice& operator=(const PulseWaveDevice&) = delete;

    std::vector<std::string> DeviceNames() override;
    std::optional<unsigned> DefaultDevice() override;
    bool Accepts(unsigned device, const PcmWaveFormat& format) override;
    // Asks the server to record and returns at once; the recording may still
    // fail to start, which Lost() then reports.
    bool Open(unsigned device, const PcmWaveFormat& format) override;
    void Start(std::uint32_t now) override;
    void Reset() override;
    void Close() override;
    bool Fill(std::span<std::uint8_t> dst, std::uint32_t now) override;
    bool ListPending() override;
    std::uint32_t ListsFound() const override;
    bool Lost() const override;

    // When the last sample of the buffer Fill filled most recently reached
    // this program, and when it was recorded at the source as far as the
    // server's latency figure tells (for measuring the delay to its reading).
    std::chrono::steady_clock::time_point lastFillArrived() const { return lastFillArrived_; }
    std::chrono::steady_clock::time_point lastFillRecorded() const { return lastFillRecorded_; }

    struct Impl;

private:
    void setStarted(bool started);
    void reconnectIfDue();

    std::unique_ptr<Impl> impl_;
    std::chrono::steady_clock::time_point lastFillArrived_{};
    std::chrono::steady_clock::time_point lastFillRecorded_{};
};

}  // namespace vortelle::platform
