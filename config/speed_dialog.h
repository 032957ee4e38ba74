// The speed limit dialog (template 103): sets of lines per timer tick, the
// timer interval and the divisor, with the throughput of the last saving run.
// OK writes the three keys at once.
#pragma once

#include <cstdint>

#include "config/dialog_controls.h"
#include "settings/parameters.h"
#include "settings/settings_store.h"

namespace vortelle::config {

namespace ids {
constexpr int kSpeedGroupSize = 1014, kSpeedInterval = 1015, kDivisor = 1016;
constexpr int kThroughput = 1023;
}  // namespace ids

class SpeedDialog final : public DialogProcedure {
public:
    // `previousThroughput`: lines per second of the last saving run, as the
    // main dialog read it when it opened.
    SpeedDialog(settings::SettingsStore& store, settings::Parameters& params, std::int32_t previousThroughput)
        : store_(store), params_(params), previousThroughput_(previousThroughput) {}

    bool OnInitDialog(DialogControls& dialog) override;
    bool OnCommand(DialogControls& dialog, int id, int notification) override;

private:
    settings::SettingsStore& store_;
    settings::Parameters& params_;
    std::int32_t previousThroughput_;
};

}  // namespace vortelle::config
