#include "sound/cd_track_keys.h"

#include <cstdio>

namespace vortelle::sound {

void CdTrackKeys::PlayCdTrackKey(int digit) {
    int track = digit;
    // The composition takes the previous digit as typed, not the track it made.
    if (clock_.GetTickCount() - lastKeyTime_ < kTrackDigitWindowMs) track = lastDigit_ * 10 + digit;

    if (mci_ != nullptr) {
        char reply[50];
        if (mci_->mciSendString("open cdaudio shareable", reply, 49, 0) == 0) {
            if (mci_->mciSendString("capability cdaudio device type", reply, 49, 0) == 0) {
                if (track == 0) {
                    mci_->mciSendString("stop cdaudio", reply, 49, 0);
                } else {
                    mci_->mciSendString("set cdaudio time format tmsf", reply, 49, 0);
                    char play[32];
                    std::snprintf(play, sizeof play, "play cdaudio from %d:0", track);
                    mci_->mciSendString(play, reply, 49, 0);
                }
            }
            mci_->mciSendString("close cdaudio", reply, 19, 0);
        }
    }

    lastKeyTime_ = clock_.GetTickCount();
    lastDigit_ = std::int16_t(digit);
}

}  // namespace vortelle::sound
