// The main configuration dialog (template 2003): every design parameter as a
// slider row, list, combo box, radio group or edit, the random boxes, the
// options, the favourites panel, and the buttons that open the palette and
// speed dialogs and the audio dialog. OK writes the settings; Cancel writes nothing (what Add,
// Remove and the sub-dialogs wrote stays written).
#pragma once

#include <cstdint>
#include <string>

#include "config/ctl3d_loader.h"
#include "config/dialog_controls.h"
#include "config/favourites_panel.h"
#include "platform/audio/wave_input.h"
#include "settings/parameters.h"
#include "settings/settings_store.h"

namespace vortelle::config {

constexpr const char* kCreditFirstLine = "Vortelle 3.1 \xE2\x80\x94 a kaleidoscope of moving lines";
constexpr const char* kCreditSecondLine = "Free software: draw, watch, enjoy.";
constexpr const char* kHelpFallbackText =
    "Experiment with all the various controls.  Nearly every combination looks cool!  If you like it, feel free "
    "to send money.  Have Fun!";
constexpr const char* kHelpFallbackCaption = "Vortelle";

class ConfigureDialog final : public DialogProcedure {
public:
    // The settings are loaded when the dialog opens and written by OK. With
    // `ctl3d`, the dialog lets the 3-D control library go when it is destroyed.
    // The audio dialog lists the devices of `waveInput`.
    explicit ConfigureDialog(settings::SettingsStore& store, Ctl3dLoader* ctl3d = nullptr,
                             platform::WaveInput* waveInput = nullptr)
        : store_(store), ctl3d_(ctl3d), waveInput_(waveInput), favourites_(store, params_) {}

    bool OnInitDialog(DialogControls& dialog) override;
    bool OnCommand(DialogControls& dialog, int id, int notification) override;
    bool OnHScroll(DialogControls& dialog, int barId, int action, int position) override;
    void OnDestroy() override;

    // Reads every control into the parameters (the OK conversions and limits).
    void ReadDialogSettings(DialogControls& dialog);

    const settings::Parameters& parameters() const { return params_; }
    bool paletteDisplay() const { return palette_; }
    // Lines per second of the last saving run, read at opening.
    std::int32_t previousThroughput() const { return previousThroughput_; }

private:
    settings::SettingsStore& store_;
    Ctl3dLoader* ctl3d_;
    platform::WaveInput* waveInput_;
    settings::Parameters params_;
    FavouritesPanel favourites_;
    bool palette_ = true;
    std::int32_t previousThroughput_ = 0;
};

// "LastSpeed" text as a decimal real, truncated toward zero to 32 bits; text
// that is not a number reads as 0.
std::int32_t ParseThroughput(const std::string& text);

}  // namespace vortelle::config
