// The CD drive of the cdaudio commands on this system: libcdio reads the disc
// (or a CUE/BIN or other image libcdio knows) and the chosen track is played
// digitally through the sound server, since most drives today have no analog
// output wired to anything. The playing runs on a thread of its own and goes
// on after the drive is closed, until the track ends, a new play or a stop
// replaces it, or the device is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/mci.h"

namespace vortelle::platform {

// The variable that names the drive or image instead of the system's default drive.
constexpr const char* kCdDeviceVariable = "VORTELLE_CD_DEVICE";

class CdDiscAudioDevice final : public CdAudioDevice {
public:
    // `source`: a drive or an image; empty for VORTELLE_CD_DEVICE, else the
    // system's default drive.
    explicit CdDiscAudioDevice(std::string source = {});
    ~CdDiscAudioDevice() override;
    CdDiscAudioDevice(const CdDiscAudioDevice&) = delete;
    CdDiscAudioDevice& operator=(const CdDiscAudioDevice&) = delete;

    OpenResult Open() override;
    int TrackCount() const override { return tracks_; }
    bool Play(int track, std::uint32_t sectorOffset) override;
    void Stop() override;
    bool Playing() const override { return playing_; }
    void Close() override;

    struct Disc;

private:
    void join();

    std::string source_;    // as given
    std::string resolved_;  // what the last Open found
    std::unique_ptr<Disc> disc_;
    int tracks_ = 0;
    std::thread player_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> playing_{false};
};

}  // namespace vortelle::platform
