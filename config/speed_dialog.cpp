#include "config/speed_dialog.h"

#include <algorithm>
#include <cstdio>

#include "config/parameter_panel.h"

namespace vortelle::config {

namespace {

// The labels promise narrower ranges; these are what the frame driver copes with.
std::int16_t limited(std::int16_t value, std::int16_t low, std::int16_t high) {
    if (value > high) value = high;
    if (value < low) value = low;
    return value;
}

}  // namespace

bool SpeedDialog::OnInitDialog(DialogControls& dialog) {
    dialog.CenterOverOwner();
    dialog.SetText(ids::kSpeedGroupSize, FormatDecimal(params_.SpeedGroupSize));
    dialog.SetText(ids::kSpeedInterval, FormatDecimal(params_.SpeedInterval));
    dialog.SetText(ids::kDivisor, FormatDecimal(params_.Divisor));
    char line[64];
    std::snprintf(line, sizeof line, "Previous throughput = %ld lines/sec", long(previousThroughput_));
    dialog.SetText(ids::kThroughput, line);
    return true;
}

bool SpeedDialog::OnCommand(DialogControls& dialog, int id, int /*notification*/) {
    settings::Parameters& p = params_;
    switch (id) {
        case IDOK:
            p.SpeedGroupSize = limited(ReadDecimal16(dialog.GetText(ids::kSpeedGroupSize)), 1, 1000);
            p.SpeedInterval = limited(ReadDecimal16(dialog.GetText(ids::kSpeedInterval)), 5, 1000);
            p.Divisor = limited(ReadDecimal16(dialog.GetText(ids::kDivisor)), 1, 50);
            store_.WriteSettingNumber("SpeedInterval", p.SpeedInterval);
            store_.WriteSettingNumber("SpeedGroupSize", p.SpeedGroupSize);
            store_.WriteSettingNumber("Divisor", p.Divisor);
            dialog.EndDialog(1);
            break;
        case IDCANCEL: dialog.EndDialog(1); break;
        case kHelpButton: dialog.OpenHelp("Speed Limit"); break;
        default: break;
    }
    return false;
}

}  // namespace vortelle::config
