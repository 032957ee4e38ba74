/*
 * Runs the main configuration dialog over one shared Parameters object that OnInitDialog fills
 * from the store, the controls edit, the sub-dialogs and the favourites panel also change, and OK
 * writes back. OnInitDialog has to run first: it loads the settings, records whether the display
 * has a palette, and sets every control from the parameters. Most slider rows are driven by the
 * kSliderRows table, so setup, random boxes and reading back all loop over the same rows. OK
 * converts the controls into the parameters through ReadDialogSettings and only then saves.
 * Commands the dialog does not handle itself go on to the favourites panel.
 */
#include "config/main_dialog.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "config/audio_dialog.h"
#include "config/palette_dialog.h"
#include "config/parameter_panel.h"
#include "config/speed_dialog.h"
#include "platform/system/numeric.h"
#include "settings/setting_keys.h"

namespace vortelle::config {

namespace {

// A row's position here is the value stored in ColorRotation: the list is selected by that index
// and read back as one, so "No Rotation" is 3.
constexpr const char* kRotationItems[] = {"Static", "Flowing", "Wild", "No Rotation"};
// The index here is the Snazziness value, selected and read back by position.
constexpr const char* kSnazzinessItems[] = {"Eerie",         "Modern",       "Snappy",         "Red Stripes",
                                            "Green Stripes", "Blue Stripes", "Out Of Control", "Random"};
// The index here is the CheeseType value, selected and read back by position.
constexpr const char* kCheeseTypeItems[] = {"Wedges", "Hearts", "Mixed Fruits", "Figure 8's", "Tear Drops", "Strings"};

constexpr int kThroughputReadLength = 18;
constexpr const char* kMessageCaption = "Vortelle";

}  // namespace

// Blanks and tabs before the number are skipped, and one sign is taken off by hand before
// from_chars parses the rest. Text after the number is ignored. For example, " -12.9 lines" gives
// a value of 12.9, which is negated and truncated to -12.
std::int32_t ParseThroughput(const std::string& text) {
    // Parsed by hand rather than with strtod: the host may have set a locale
    // whose decimal point is not '.'.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                              std::chars_format::fixed | std::chars_format::scientific);
    (void)end;
    // No digits, a value out of double's range, infinity and NaN all read as 0, as if nothing had
    // been saved.
    if (error != std::errc() || !std::isfinite(value)) return 0;
    return platform::Truncate32(negative ? -value : value);
}

// Every control below takes its state from the parameters, so the settings must be loaded before
// the first control is set.
bool ConfigureDialog::OnInitDialog(DialogControls& dialog) {
    settings::Parameters& p = params_;
    // The settings, and the last saving run's throughput for the speed dialog.
    store_.LoadSettings(p);
    // A file that cannot be read gets no writes from this dialog; say so
    // before the user's changes would go nowhere.
    if (std::string problem = store_.profile().Problem(); !problem.empty()) {
        // The problem text is shown as a sentence with a full stop added. The cast keeps toupper
        // from getting a negative char, which would be undefined.
        problem[0] = char(std::toupper(static_cast<unsigned char>(problem[0])));
        dialog.MessageBox(problem + ".", kMessageCaption);
    }
    // A missing LastSpeed key reads as "0", so the speed dialog gets a throughput of 0.
    previousThroughput_ = ParseThroughput(store_.readString("LastSpeed", "0", kThroughputReadLength + 1));

    // Options, credits, favourites and the depth radios.
    dialog.SetCheck(ids::kAudio, p.Audio != 0);
    dialog.SetText(ids::kCreditFirst, kCreditFirstLine);
    dialog.SetText(ids::kCreditSecond, kCreditSecondLine);
    // The panel holds a reference to these same parameters, and its fill comes before the
    // AllRandom check at the end that locks the design controls.
    favourites_.Fill(dialog);
    // The depth radios are addressed by offset from kDepth1, so a depth of 2 checks kDepth1 + 1. A
    // depth of 0, 4 or anything else checks kDepth4, and on OK that radio reads back as 4.
    const int depthRadio = p.Depth >= 1 && p.Depth <= 3 ? ids::kDepth1 + p.Depth - 1 : ids::kDepth4;
    dialog.SetCheck(depthRadio, true);
    // Floating and Migrating are ticked only for exactly 1, but Polite is ticked for any nonzero
    // value; OK writes all three back as 0 or 1.
    dialog.SetCheck(ids::kFloating, p.Floating == 1);
    dialog.SetCheck(ids::kMigrating, p.Migrating == 1);
    dialog.SetCheck(ids::kPolite, p.Polite != 0);
    // The audio tick is handled again in OnCommand, which keeps this button in step with it.
    dialog.Enable(ids::kConfigureAudio, p.Audio != 0);

    // Without a palette the colour controls mean nothing; Add waits for a name.
    palette_ = dialog.IsPaletteDisplay();
    favourites_.setPaletteDisplay(palette_);
    // Add stays off until the name edit has text, the same condition EnableParameterPanel applies.
    dialog.Enable(ids::kAdd, false);

    // The lists and combo boxes, and the refresh interval.
    for (const char* item : kRotationItems) dialog.AddString(ids::kRotationList, item);
    // Without a palette the rotation is forced to 0 and the list is disabled. OK then reads that 0
    // back from the list.
    if (!palette_) {
        p.ColorRotation = 0;
        dialog.Enable(ids::kRotationList, false);
    }
    dialog.SetCurSel(ids::kRotationList, p.ColorRotation);
    for (const char* item : kCheeseTypeItems) dialog.AddString(ids::kCheeseType, item);
    dialog.SetCurSel(ids::kCheeseType, p.CheeseType);
    for (const char* item : kSnazzinessItems) dialog.AddString(ids::kSnazziness, item);
    dialog.SetCurSel(ids::kSnazziness, p.Snazziness);
    // Refresh is shown as it is stored; OK clamps whatever is typed here.
    dialog.SetText(ids::kRefresh, FormatDecimal(p.Refresh));
    if (!palette_) dialog.Enable(ids::kSnazziness, false);

    // The slider rows, then their random boxes.
    for (const SliderRow& row : kSliderRows)
        SetUpSliderRow(dialog, row.bar, row.label, row.minimum, row.maximum, p.*row.value);
    // The random boxes are applied only after every row is set up, so a random row's label is
    // overwritten with "Random" and its bar disabled.
    for (const SliderRow& row : kSliderRows)
        if (p.PotLuck[std::size_t(row.potLuck)] != 0)
            SetRowRandom(dialog, row.bar, row.label, row.box, p.*row.value, true);

    // The colour rows without a palette; the rotation's random box with one.
    if (!palette_) {
        // These controls are disabled, and OK skips the palette-only rows, so their "N/A" labels
        // are never parsed as numbers.
        for (int id : {ids::kRotationRandom, RowNamed("ColorBands").box, RowNamed("ColorBandWidth").box,
                       RowNamed("ColorBands").bar, RowNamed("ColorBandWidth").bar})
            dialog.Enable(id, false);
        dialog.SetText(RowNamed("ColorBands").label, "N/A");
        dialog.SetText(RowNamed("ColorBandWidth").label, "N/A");
    } else if (p.PotLuck[kRotationPotLuck] != 0) {
        // The rotation row has no label, so setting it random only ticks its box and disables the
        // list.
        SetRowRandom(dialog, ids::kRotationList, 0, ids::kRotationRandom, p.ColorRotation, true);
    }

    // The edits, and the design locked while random choice is on.
    dialog.SetText(ids::kSplitting, FormatDecimal(p.Splitting));
    dialog.SetText(ids::kPenWidth, FormatDecimal(p.PenWidth));
    // While random choice is on, the favourites list and every design control are locked, and
    // EnableParameterPanel also switches Add off.
    if (p.AllRandom != 0) {
        dialog.Enable(ids::kFavouritesList, false);
        EnableParameterPanel(dialog, false, palette_);
    }
    return true;
}

// Only OK calls this, so the parameters keep their loaded values until then.
void ConfigureDialog::ReadDialogSettings(DialogControls& dialog) {
    settings::Parameters& p = params_;
    p.ColorRotation = std::int16_t(dialog.GetCurSel(ids::kRotationList));

    // ReadDecimal16 keeps only the low 16 bits before the clamp, so "70000" becomes 4464 and is
    // then clamped into the key's dialog range.
    p.Splitting = settings::SplittingOrOff(ReadDecimal32(dialog.GetText(ids::kSplitting)));
    p.PenWidth = settings::Clamped(ReadDecimal32(dialog.GetText(ids::kPenWidth)),
                                   *settings::KeyNamed("PenWidth").dialogRange);

    p.Snazziness = std::int16_t(dialog.GetCurSel(ids::kSnazziness));
    p.CheeseType = std::int16_t(dialog.GetCurSel(ids::kCheeseType));
    p.Refresh = settings::Clamped(ReadDecimal16(dialog.GetText(ids::kRefresh)),
                                  *settings::KeyNamed("Refresh").dialogRange);

    // Every row's box is read, disabled or not, so a palette-only row keeps whatever random state
    // it was loaded with.
    for (const SliderRow& row : kSliderRows) p.PotLuck[std::size_t(row.potLuck)] = dialog.IsChecked(row.box) ? 1 : 0;
    p.PotLuck[kRotationPotLuck] = dialog.IsChecked(ids::kRotationRandom) ? 1 : 0;

    // If none of the four radios is checked, the depth falls through to 4.
    p.Depth = dialog.IsChecked(ids::kDepth1)   ? 1
              : dialog.IsChecked(ids::kDepth2) ? 2
              : dialog.IsChecked(ids::kDepth3) ? 3
                                               : 4;
    p.Floating = dialog.IsChecked(ids::kFloating) ? 1 : 0;
    p.Migrating = dialog.IsChecked(ids::kMigrating) ? 1 : 0;

    // A random row keeps its stored value; so do the colour rows without a
    // palette, whose labels read "N/A".
    for (const SliderRow& row : kSliderRows) {
        // A random row keeps its stored value. Any other row is read from its label, which the bar
        // and the scroll handler keep showing the current position.
        if (dialog.IsChecked(row.box) || (row.paletteOnly && !palette_)) continue;
        p.*row.value = ReadDecimal16(dialog.GetText(row.label));
    }

    p.AllRandom = dialog.IsChecked(ids::kChooseRandomly) ? 1 : 0;
    p.Polite = dialog.IsChecked(ids::kPolite) ? 1 : 0;
    p.Audio = dialog.IsChecked(ids::kAudio) ? 1 : 0;
}

bool ConfigureDialog::OnCommand(DialogControls& dialog, int id, int notification) {
    switch (id) {
        case IDOK:
            // The controls are read before the save, so SaveSettings writes what the dialog shows.
            // Cancel skips both steps.
            ReadDialogSettings(dialog);
            store_.SaveSettings(params_);
            dialog.EndDialog(1);
            return true;
        case IDCANCEL: dialog.EndDialog(0); return true;
        case kHelpButton:
            if (!dialog.OpenHelp("")) dialog.MessageBox(kHelpFallbackText, kHelpFallbackCaption);
            return false;
        case ids::kAudio: dialog.Enable(ids::kConfigureAudio, dialog.IsChecked(ids::kAudio)); return false;
        case ids::kConfigureAudio: {
            // Each sub-dialog gets this dialog's store and parameters, so anything it changes in
            // them is also written again by a later OK.
            AudioDialog audio(store_, params_, waveInput_);
            dialog.RunDialog(ids::kAudioDialog, audio);
            return false;
        }
        case ids::kPaletteButton: {
            PaletteDialog palette(store_, params_);
            dialog.RunDialog(ids::kPaletteDialog, palette);
            return false;
        }
        case ids::kSpeedButton: {
            SpeedDialog speed(store_, params_, previousThroughput_);
            dialog.RunDialog(ids::kSpeedDialog, speed);
            return false;
        }
        case ids::kRotationRandom:
            // With no label, the rotation row's value is never shown, so unticking only re-enables
            // the list with its current selection.
            if (palette_)
                SetRowRandom(dialog, ids::kRotationList, 0, ids::kRotationRandom, params_.ColorRotation,
                             dialog.IsChecked(ids::kRotationRandom));
            return false;
        default: break;
    }
    // Unticking a row's box puts the bar and label back to the value in the parameters, not to the
    // last drag. A row loaded at 30, dragged to 50, ticked and unticked shows 30 again.
    if (const SliderRow* row = RowOfBox(id)) {
        // The palette-only boxes are disabled without a palette; a stray
        // click must not bring their bars back.
        if (!row->paletteOnly || palette_)
            SetRowRandom(dialog, row->bar, row->label, row->box, params_.*row->value, dialog.IsChecked(row->box));
        return false;
    }
    // The panel's result is ignored, and false is returned for every command except OK and Cancel.
    favourites_.OnCommand(dialog, id, notification);
    return false;
}

bool ConfigureDialog::OnHScroll(DialogControls& dialog, int barId, int action, int position) {
    // Scroll bars that are not in the slider table are ignored.
    if (const SliderRow* row = RowOfBar(barId)) ApplyScrollAction(dialog, action, position, row->bar, row->label);
    return false;
}

void ConfigureDialog::OnDestroy() {
    // The library is released only when this dialog was given a loader and that loader reports it
    // loaded.
    if (ctl3d_ && ctl3d_->loaded()) ctl3d_->UnloadCtl3d();
}

}  // namespace vortelle::config
