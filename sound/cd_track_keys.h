// The CD keys of the audio mode: each digit typed on the main keyboard plays
// a track of the audio CD, two digits in quick succession a two-digit track,
// and 0 alone stops the CD. The drive is opened shareable for each key and
// closed again while the music plays on.
#pragma once

#include <cstdint>

#include "platform/system/clock.h"
#include "platform/audio/mci.h"

namespace vortelle::sound {

// A second digit this soon after the first composes a two-digit track.
constexpr std::uint32_t kTrackDigitWindowMs = 500;

class CdTrackKeys {
public:
    // The commands go to `worker` when there is one (the key returns at
    // once, whatever the drive does), else straight to `mci`. Without
    // either a key does nothing (but is still the CD's).
    CdTrackKeys(const platform::Clock& clock, platform::MciStrings* mci, platform::MciWorker* worker = nullptr)
        : clock_(clock), mci_(mci), worker_(worker) {}

    // PlayCdTrackKey: `digit` is 0 to 9.
    void PlayCdTrackKey(int digit);

private:
    const platform::Clock& clock_;
    platform::MciStrings* mci_;
    platform::MciWorker* worker_;
    std::uint32_t lastKeyTime_ = 0;
    std::int16_t lastDigit_ = 0;
};

}  // namespace vortelle::sound
