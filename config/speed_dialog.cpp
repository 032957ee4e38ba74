/*
 * Runs the speed-limit dialog. Each entry in kEdits pairs an edit control with a settings key.
 * Opening fills every edit from the shared Parameters through the key table and shows the
 * throughput that the constructor was given. OK reads each edit, clamps it to its key's dialog
 * range, stores it in the Parameters, and saves through the store, marked as written by this
 * dialog.
 */
#include "config/speed_dialog.h"

#include <algorithm>
#include <cstdio>

#include "config/parameter_panel.h"
#include "settings/setting_keys.h"

namespace vortelle::config {

namespace {

struct SpeedEdit {
    int edit;
    const char* key;
};
constexpr SpeedEdit kEdits[] = {
    {ids::kSpeedGroupSize, "SpeedGroupSize"}, {ids::kSpeedInterval, "SpeedInterval"}, {ids::kDivisor, "Divisor"}};

}  // namespace

bool SpeedDialog::OnInitDialog(DialogControls& dialog) {
    dialog.CenterOverOwner();
    for (const SpeedEdit& e : kEdits)
        dialog.SetText(e.edit, FormatDecimal(settings::ValueOf(params_, settings::KeyNamed(e.key))));
    char line[64];
    // The value is cast to long to match %ld; the 64-byte buffer is enough for the text and any
    // 32-bit value.
    std::snprintf(line, sizeof line, "Previous throughput = %ld lines/sec", long(previousThroughput_));
    dialog.SetText(ids::kThroughput, line);
    return true;
}

bool SpeedDialog::OnCommand(DialogControls& dialog, int id, int /*notification*/) {
    settings::Parameters& p = params_;
    switch (id) {
        case IDOK:
            for (const SpeedEdit& e : kEdits) {
                const settings::SettingKey& key = settings::KeyNamed(e.key);
                // ReadDecimal16 reads at most 28 characters. A typed value outside the key's
                // dialog range is stored at the nearer limit of that range.
                settings::SetValue(p, key, settings::Clamped(ReadDecimal16(dialog.GetText(e.edit)), *key.dialogRange));
            }
            store_.SaveKeys(p, settings::Writer::SpeedDialog);
            dialog.EndDialog(1);
            break;
        case IDCANCEL: dialog.EndDialog(1); break;
        case kHelpButton: dialog.OpenHelp("Speed Limit"); break;
        default: break;
    }
    return false;
}

}  // namespace vortelle::config
