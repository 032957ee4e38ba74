/*
 * Shared helpers for the design controls. They find slider rows by bar, box or name in
 * kSliderRows, read and write decimal edit text, and set up or move a row's bar and label. They
 * also switch a row between random and fixed, and enable or disable the whole design panel. Labels
 * always show the number the bar holds, which is why the main dialog reads values back from the
 * labels.
 */
#include "config/parameter_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/profile/profile.h"

namespace vortelle::config {

namespace {
// Text past this many characters is dropped before parsing.
constexpr std::size_t kEditTextLimit = 28;
}  // namespace

const SliderRow* RowOfBar(int barId) {
    for (const SliderRow& row : kSliderRows)
        if (row.bar == barId) return &row;
    return nullptr;
}

const SliderRow* RowOfBox(int boxId) {
    for (const SliderRow& row : kSliderRows)
        if (row.box == boxId) return &row;
    return nullptr;
}

const SliderRow& RowNamed(const char* name) {
    for (const SliderRow& row : kSliderRows)
        if (std::strcmp(row.name, name) == 0) return row;
    return kSliderRows.front();  // unreachable for the names this module uses
}

std::int32_t ReadDecimal32(const std::string& text) {
    return platform::ParseInteger(text.substr(0, kEditTextLimit));
}

std::int16_t ReadDecimal16(const std::string& text) {
    // The value keeps only its low 16 bits, so 40000 becomes -25536 and 65536 becomes 0.
    return std::int16_t(std::uint16_t(std::uint32_t(ReadDecimal32(text))));
}

std::string FormatDecimal(long value) {
    // 24 bytes hold any 64-bit long, including the sign and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

void SetUpSliderRow(DialogControls& dialog, int barId, int labelId, int minimum, int maximum, int value) {
    // A row whose bar is not in this dialog is skipped, and its label is left as the template has
    // it.
    if (!dialog.Exists(barId)) return;
    dialog.SetScrollRange(barId, minimum, maximum);
    dialog.SetScrollPos(barId, value);  // a value out of range puts the thumb at the nearer end
    dialog.SetText(labelId, FormatDecimal(value));
}

void ShowSliderValue(DialogControls& dialog, int barId, int labelId, int value) {
    dialog.SetScrollPos(barId, value);
    dialog.SetText(labelId, FormatDecimal(value));
}

// A label id of 0 means the row has none, like the rotation list. Then only the box and the
// enabled state change.
void SetRowRandom(DialogControls& dialog, int barId, int labelId, int boxId, int value, bool random) {
    dialog.SetCheck(boxId, random);
    if (random) {
        dialog.Enable(barId, false);
        if (labelId != 0) dialog.SetText(labelId, "Random");
    } else {
        dialog.Enable(barId, true);
        if (labelId != 0) {
            dialog.SetText(labelId, FormatDecimal(value));
            ShowSliderValue(dialog, barId, labelId, value);
        }
    }
}

// A page step is a tenth of the range, rounded toward zero. For a range of 0 to 100, page up moves
// the thumb by -10, while a range of 0 to 5 gives a step of 0.
void ApplyScrollAction(DialogControls& dialog, int action, int thumbPosition, int barId, int labelId) {
    const int minimum = dialog.GetScrollMin(barId);
    const int maximum = dialog.GetScrollMax(barId);
    int position = dialog.GetScrollPos(barId);
    switch (action) {
        case SB_LINEUP: position -= 1; break;
        case SB_LINEDOWN: position += 1; break;
        case SB_PAGEUP: position += (minimum - maximum) / 10; break;
        case SB_PAGEDOWN: position += (maximum - minimum) / 10; break;
        case SB_THUMBPOSITION:
        // The thumb position is taken as a signed 16-bit value, so 65535 becomes -1 and is then
        // clamped to the minimum.
        case SB_THUMBTRACK: position = std::int16_t(thumbPosition); break;
        default: break;
    }
    // Every action ends inside the bar's range, and the label is rewritten to the clamped
    // position.
    position = std::clamp(position, minimum, maximum);
    dialog.SetScrollPos(barId, position);
    dialog.SetText(labelId, FormatDecimal(position));
}

void EnableParameterPanel(DialogControls& dialog, bool enable, bool paletteDisplay) {
    for (const SliderRow& row : kSliderRows) {
        // Palette-only rows, the rotation controls and Snazziness stay disabled without a palette,
        // even when the panel is enabled.
        const bool usable = enable && (paletteDisplay || !row.paletteOnly);
        dialog.Enable(row.box, usable);
        // A bar whose random box is ticked stays disabled even when the panel is enabled.
        dialog.Enable(row.bar, usable && !dialog.IsChecked(row.box));
    }
    dialog.Enable(ids::kRotationRandom, enable && paletteDisplay);
    dialog.Enable(ids::kRotationList, enable && paletteDisplay && !dialog.IsChecked(ids::kRotationRandom));
    for (int id : {ids::kDepth1, ids::kDepth2, ids::kDepth3, ids::kDepth4, ids::kFloating, ids::kMigrating,
                   ids::kSplitting, ids::kPenWidth, ids::kLastPattern, ids::kRemove, ids::kCheeseType, ids::kName})
        dialog.Enable(id, enable);
    dialog.Enable(ids::kSnazziness, enable && paletteDisplay);
    // Add comes back only when the name edit is not empty.
    dialog.Enable(ids::kAdd, enable && !dialog.GetText(ids::kName).empty());
}

}  // namespace vortelle::config
