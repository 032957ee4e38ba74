// The main dialog's parameter controls: control ids, the slider rows (bar,
// value label, random box, range, the parameter and random flag each edits),
// and the operations on them that the main dialog and the favourites panel
// share.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/dialog_controls.h"
#include "settings/parameters.h"
#include "settings/setting_keys.h"

namespace vortelle::config {

namespace ids {
// Main dialog (template 2003).
constexpr int kDialog = 2003;
constexpr int kDepth1 = 1001, kDepth2 = 1002, kDepth3 = 1003, kDepth4 = 1004;
constexpr int kSplitting = 1006;
constexpr int kSnazziness = 1008;
constexpr int kPolite = 1009;
constexpr int kAudio = 1010;
constexpr int kConfigureAudio = 1012;
constexpr int kPaletteButton = 1021;
constexpr int kSpeedButton = 1022;
constexpr int kPenWidth = 1030;
constexpr int kCheeseType = 1040;
constexpr int kRotationList = 2023;
constexpr int kRotationRandom = 2033;
constexpr int kFavouritesList = 2035;
constexpr int kLastPattern = 2036;
constexpr int kAdd = 2037;
constexpr int kRemove = 2038;
constexpr int kName = 2039;
constexpr int kCreditFirst = 2041;
constexpr int kCreditSecond = 2043;
constexpr int kChooseRandomly = 2044;
constexpr int kRefresh = 2046;
constexpr int kFloating = 2055;
constexpr int kMigrating = 2056;
// Sub-dialog templates.
constexpr int kPaletteDialog = 102;
constexpr int kSpeedDialog = 103;
constexpr int kAudioDialog = 2005;
}  // namespace ids

struct SliderRow {
    const char* name;
    int bar, label, box;
    int minimum, maximum;
    std::int16_t settings::Parameters::*value;
    int potLuck;       // index into Parameters::PotLuck
    bool paletteOnly;  // Bands and Band Width mean nothing without a palette
};

// A row's range and parameter are its key's, from the settings key table.
constexpr SliderRow Row(const char* key, int bar, int label, int box, int potLuck, bool paletteOnly) {
    const settings::SettingKey& k = settings::KeyNamed(key);
    return {key, bar, label, box, k.dialogRange->minimum, k.dialogRange->maximum, settings::SignedMember(k), potLuck,
            paletteOnly};
}

// In the order the dialog sets them up at opening.
inline constexpr std::array<SliderRow, 9> kSliderRows = {{
    Row("Symmetry", 2006, 2007, 2004, 0, false),
    Row("Spin", 2008, 2009, 2005, 1, false),
    Row("LineSize", 2010, 2011, 2024, 2, false),
    Row("TrailLength", 2012, 2013, 2026, 3, false),
    Row("Speed", 2014, 2015, 2027, 4, false),
    Row("Cheese", 2034, 2047, 2045, 9, false),
    Row("Rotations", 2016, 2017, 2030, 5, false),
    Row("ColorBands", 2018, 2022, 2032, 6, true),
    Row("ColorBandWidth", 2020, 2021, 2031, 7, true),
}};
constexpr int kRotationPotLuck = 8;

const SliderRow* RowOfBar(int barId);
const SliderRow* RowOfBox(int boxId);
const SliderRow& RowNamed(const char* name);

// Decimal text as the controls hold it: at most 28 characters are read.
std::int32_t ReadDecimal32(const std::string& text);
std::int16_t ReadDecimal16(const std::string& text);
std::string FormatDecimal(long value);  // "%d"

// Range and position without redraw, "%d" into the label; nothing when the
// bar does not exist.
void SetUpSliderRow(DialogControls& dialog, int barId, int labelId, int minimum, int maximum, int value);
// Position (with redraw) and "%d" into the label.
void ShowSliderValue(DialogControls& dialog, int barId, int labelId, int value);
// Ticks or clears the random box; a random row's bar (or list) is disabled and
// its label reads "Random", otherwise the bar is enabled and shows `value`.
// labelId 0: the rotation list, whose enabled state alone changes.
void SetRowRandom(DialogControls& dialog, int barId, int labelId, int boxId, int value, bool random);
// One scroll action on a bar: line and page steps, thumb, clamped; the label
// follows.
void ApplyScrollAction(DialogControls& dialog, int action, int thumbPosition, int barId, int labelId);
// Enables or disables every control of the design. Palette-only controls stay
// disabled without a palette display.
void EnableParameterPanel(DialogControls& dialog, bool enable, bool paletteDisplay);

}  // namespace vortelle::config
