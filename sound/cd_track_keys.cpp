#include "sound/cd_track_keys.h"

#include <cstdio>

namespace vortelle::sound {

namespace {

// The commands of one key: the drive is opened shareable, asked to play or
// stop, and closed again while the music plays on.
void SendTrackCommands(platform::MciStrings& mci, int track) {
    char reply[50];
    if (mci.mciSendString("open cdaudio shareable", reply, 49, 0) != 0) return;
    if (mci.mciSendString("capability cdaudio device type", reply, 49, 0) == 0) {
        if (track == 0) {
            mci.mciSendString("stop cdaudio", reply, 49, 0);
        } else {
            mci.mciSendString("set cdaudio time format tmsf", reply, 49, 0);
            char play[32];
            std::snprintf(play, sizeof play, "play cdaudio from %d:0", track);
            mci.mciSendString(play, reply, 49, 0);
        }
    }
    mci.mciSendString("close cdaudio", reply, 19, 0);
}

}  // namespace

void CdTrackKeys::PlayCdTrackKey(int digit) {
    int track = digit;
    // The composition takes the previous digit as typed, not the track it made.
    if (clock_.GetTickCount() - lastKeyTime_ < kTrackDigitWindowMs) track = lastDigit_ * 10 + digit;

    if (worker_ != nullptr)
        worker_->Post([track](platform::MciStrings& mci) { SendTrackCommands(mci, track); });
    else if (mci_ != nullptr)
        SendTrackCommands(*mci_, track);

    lastKeyTime_ = clock_.GetTickCount();
    lastDigit_ = std::int16_t(digit);
}

}  // namespace vortelle::sound
