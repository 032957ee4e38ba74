// The custom colour palette dialog (template 102): the lowest and highest
// red, green and blue the colour course moves between. OK writes the six keys
// at once, so they stay written whatever the main dialog does afterwards.
#pragma once

#include "config/dialog_controls.h"
#include "settings/parameters.h"
#include "settings/settings_store.h"

namespace vortelle::config {

namespace ids {
constexpr int kRedMin = 1014, kGreenMin = 1015, kBlueMin = 1016;
constexpr int kRedMax = 1017, kGreenMax = 1018, kBlueMax = 1019;
}  // namespace ids

class PaletteDialog final : public DialogProcedure {
public:
    // `params` holds the colour limits the dialog shows; OK updates them too,
    // so opening the dialog again shows what was written.
    PaletteDialog(settings::SettingsStore& store, settings::Parameters& params) : store_(store), params_(params) {}

    bool OnInitDialog(DialogControls& dialog) override;
    bool OnCommand(DialogControls& dialog, int id, int notification) override;

private:
    settings::SettingsStore& store_;
    settings::Parameters& params_;
};

}  // namespace vortelle::config
