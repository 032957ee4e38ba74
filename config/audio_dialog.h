// The audio configuration dialog (template 2005): the wave-input device to
// record from, the preferred recording format, the sensitivities with which
// the sound drives the pattern, the Splitting sensitivity and the Dream Time
// delay. OK writes its keys at once; Cancel writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "config/dialog_controls.h"
#include "platform/audio/wave_input.h"
#include "settings/parameters.h"
#include "settings/settings_store.h"

namespace vortelle::config {

namespace ids {
constexpr int kRecordingDevice = 1013;
constexpr int kMusicBands = 1014, kMusicSpin = 1015;
constexpr int kMusicRedBands = 1016, kMusicGreenBands = 1017, kMusicBlueBands = 1018;
constexpr int kMusicSplitting = 1019;
constexpr int kSampleRate = 1020, kSampleSize = 1021;
constexpr int kDreamTime = 1024;
}  // namespace ids

// The rate and size items, in item order.
inline constexpr std::int32_t kSampleRates[] = {44100, 32000, 22050, 16000, 11025, 8000};
inline constexpr std::int16_t kSampleSizes[] = {16, 8};

// The last item of the device list, when the system has a default input.
constexpr const char* kDefaultInputItem = "Default input";
// What the device list shows, with no item, while the devices are being
// found (a sound server asked in the background) and when there are none.
constexpr const char* kLookingForDevices = "Looking for recording devices...";
constexpr const char* kNoDevicesFound = "No recording device found";
// The timer that looks whether the device list has arrived, and how often.
constexpr int kDeviceListTimer = 1;
constexpr unsigned kDeviceListPollMs = 100;

class AudioDialog final : public DialogProcedure {
public:
    // `params` holds the values the dialog shows and OK updates, so the main
    // dialog's own OK writes the same Dream Time again. The device list comes
    // from `input`, with the system's default input last; without one the
    // list stays empty. The dialog opens at once: a list still being found
    // fills in when it arrives.
    AudioDialog(settings::SettingsStore& store, settings::Parameters& params, platform::WaveInput* input)
        : store_(store), params_(params), input_(input) {}

    bool OnInitDialog(DialogControls& dialog) override;
    bool OnCommand(DialogControls& dialog, int id, int notification) override;
    bool OnTimer(DialogControls& dialog, int id) override;

private:
    void listDevices(DialogControls& dialog);
    void writeKeys(DialogControls& dialog);

    settings::SettingsStore& store_;
    settings::Parameters& params_;
    platform::WaveInput* input_;
    unsigned devices_ = 0;
    bool hasDefault_ = false;
    // The list shows the devices (not the wait for them).
    bool listed_ = false;
};

// An edit's text as a decimal real, the way the run-time conversion reads it:
// blanks and tabs skipped, a sign, digits, a fraction and an exponent up to
// the first other character; no number gives 0. Independent of the locale.
double ReadDecimalReal(const std::string& text);

}  // namespace vortelle::config
