// The configuration dialogs as data: the main dialog (2003), the custom colour
// palette (102), the speed limit (103), the audio configuration (2005) and
// Change Password (2007). Template order is the tab order, so the entries
// below must stay in this order even where the layout puts a control
// elsewhere on screen (the speed dialog's Divisor row, for one).
#include "resources/dialog_template.h"

namespace vortelle::resources {

namespace {

using K = ControlKind;

// Every Edit in these tables uses kEdit, which gives a border, a place in the tab order and
// horizontal scrolling of text wider than the box. The password edits add kPassword.
constexpr std::uint32_t kEdit = kBorder | kTabStop | kAutoHScroll;
// What an edit holds, in characters: no more than its procedure reads, so
// that what the user sees is what is taken.
constexpr int kNumberLimit = 28;
// Used only by the Favorites name edit (2039). Every other edit with a limit takes kNumberLimit.
constexpr int kNameLimit = 48;
// Every ComboBox in these tables uses kCombo, and the Cheese Type combo (1040) adds kHidden.
constexpr std::uint32_t kCombo = kVScroll | kTabStop;
// kButton and kBox carry the same single bit and differ only in name. The OK buttons of the main
// and Change Password dialogs use kGroup | kTabStop instead, so a new group starts at OK.
constexpr std::uint32_t kButton = kTabStop;
constexpr std::uint32_t kBox = kTabStop;

// A slider row of the main dialog: name label, value label, bar, random box.
#define VORTELLE_SLIDER_ROW(nameId, name, nx, ny, nw, valueId, vx, vy, vw, barId, bx, by, bw, boxId) \
    ControlTemplate{nameId, K::Static, name, nx, ny, nw, 8, 0},                                     \
        ControlTemplate{valueId, K::Static, "Text", vx, vy, vw, 8, kAlignRight},                    \
        ControlTemplate{barId, K::ScrollBar, "", bx, by, bw, 10, 0},                                \
        ControlTemplate{boxId, K::CheckBox, "", bx + bw + 2, by, 10, 10, kBox}

// Each VORTELLE_SLIDER_ROW yields four entries. The first row, for instance, places label 3001 at
// (8,16), right-aligned value text 2007 at (46,16), bar 2006 at (8,26) 130 wide, and check box
// 2004 at x = 8 + 130 + 2 = 140, just right of the bar. The Depth label carries kGroup, and radios
// 1001 to 1004 follow it directly, so they form one group.
constexpr ControlTemplate kMainControls[] = {
    {kNoId, K::GroupBox, "Configuration", 2, 4, 149, 196, kGroup},
    VORTELLE_SLIDER_ROW(3001, "&Symmetry", 8, 16, 32, 2007, 46, 16, 92, 2006, 8, 26, 130, 2004),
    VORTELLE_SLIDER_ROW(3002, "Sp&in", 8, 38, 32, 2009, 46, 38, 92, 2008, 8, 48, 130, 2005),
    VORTELLE_SLIDER_ROW(3003, "&Line Size", 8, 60, 32, 2011, 46, 60, 92, 2010, 8, 70, 130, 2024),
    VORTELLE_SLIDER_ROW(3004, "&Trail Length", 8, 82, 40, 2013, 49, 82, 89, 2012, 8, 92, 130, 2026),
    VORTELLE_SLIDER_ROW(3005, "Sp&eed", 8, 104, 32, 2015, 46, 104, 92, 2014, 8, 114, 130, 2027),
    VORTELLE_SLIDER_ROW(3006, "&Rotations", 8, 126, 32, 2017, 46, 126, 92, 2016, 8, 136, 130, 2030),
    VORTELLE_SLIDER_ROW(3010, "&Cheese Size", 8, 148, 42, 2047, 49, 148, 90, 2034, 8, 158, 130, 2045),
    // Cheese Type is never shown; its combo box still carries the value.
    {kNoId, K::Static, "C&heese Type", 62, 145, 43, 8, kHidden},
    {1040, K::ComboBox, "", 57, 143, 67, 69, kCombo | kHidden},
    {kNoId, K::Static, "Width", 8, 186, 20, 8, 0},
    {1030, K::Edit, "", 31, 184, 23, 12, kEdit, kNumberLimit},
    {kNoId, K::Static, "Splittin&g", 93, 186, 28, 8, 0},
    {1006, K::Edit, "", 123, 184, 23, 12, kEdit, kNumberLimit},
    {3007, K::GroupBox, "Coloring", 155, 4, 102, 141, kGroup},
    {2025, K::Static, "R&otation", 158, 16, 29, 8, 0},
    {2023, K::ListBox, "", 158, 26, 85, 43, kBorder | kVScroll | kTabStop | kListNotify},
    {2033, K::CheckBox, "", 245, 52, 10, 10, kBox},
    {kNoId, K::Static, "Sna&zziness", 158, 71, 38, 8, 0},
    {1008, K::ComboBox, "", 158, 81, 64, 65, kCombo},
    {1021, K::PushButton, "Palette", 225, 81, 29, 13, kButton},
    VORTELLE_SLIDER_ROW(3008, "&Bands", 158, 96, 22, 2022, 186, 97, 57, 2018, 158, 107, 85, 2032),
    VORTELLE_SLIDER_ROW(3009, "Band &Width", 158, 120, 39, 2021, 200, 120, 43, 2020, 158, 130, 85, 2031),
    {2055, K::CheckBox, "&Free Floating", 159, 154, 54, 10, kBox},
    {2056, K::CheckBox, "&Migrating Depths", 159, 169, 66, 10, kBox},
    {kNoId, K::Static, "&Depth", 8, 172, 21, 8, kGroup},
    {1001, K::RadioButton, "1", 30, 172, 18, 10, 0},
    {1002, K::RadioButton, "2", 50, 172, 18, 10, 0},
    {1003, K::RadioButton, "3", 70, 172, 18, 10, 0},
    {1004, K::RadioButton, "4", 90, 172, 18, 10, 0},
    {1010, K::CheckBox, "A&udio", 159, 184, 30, 10, kBox},
    {1012, K::PushButton, "Configure Audio", 192, 182, 60, 12, kButton},
    {1009, K::CheckBox, "&Polite", 159, 199, 30, 10, kBox},
    {1022, K::PushButton, "Speed Limit", 192, 198, 60, 12, kButton},
    {kNoId, K::GroupBox, "Favorites", 260, 4, 88, 209, kGroup},
    {2044, K::CheckBox, "Choose Rando&mly", 263, 16, 71, 10, kBox},
    {2035, K::ListBox, "", 263, 27, 81, 136,
     kBorder | kVScroll | kTabStop | kListNotify | kListSort | kListExtendedSelection},
    {2039, K::Edit, "", 264, 167, 57, 12, kEdit, kNameLimit},
    {2037, K::PushButton, "Add", 324, 167, 20, 12, kButton},
    {2038, K::PushButton, "Remove", 264, 182, 80, 12, kButton},
    {2036, K::PushButton, "Last Pattern", 264, 196, 80, 12, kButton},
    {kNoId, K::Static, "&New Design every", 6, 207, 60, 8, 0},
    {2046, K::Edit, "", 68, 205, 22, 12, kEdit, kNumberLimit},
    {kNoId, K::Static, "seconds", 92, 207, 30, 8, 0},
    {1, K::DefPushButton, "OK", 3, 224, 37, 16, kGroup | kTabStop},
    {2, K::PushButton, "Cancel", 43, 224, 41, 16, kButton},
    {9876, K::PushButton, "?", 134, 224, 15, 16, kButton},
    {2042, K::BlackFrame, "", 154, 217, 193, 24, 0},
    // The credit lines are written when the dialog opens.
    {2041, K::Static, "", 156, 220, 147, 8, 0},
    {2043, K::Static, "", 157, 229, 185, 8, 0},
};

#undef VORTELLE_SLIDER_ROW

// OK and Cancel lead the tab order here, although they sit at the bottom (y 97). The Lowest column
// edits are 1014 to 1016 and the Highest column edits 1017 to 1019, one row each for RED, GREEN
// and BLUE at y 19, 35 and 51. Each label sits 3 units lower than its row's edits.
constexpr ControlTemplate kPaletteControls[] = {
    {1, K::DefPushButton, "OK", 3, 97, 52, 14, kButton},
    {2, K::PushButton, "Cancel", 57, 97, 37, 14, kButton},
    {kNoId, K::GroupBox, "Lowest", 37, 3, 35, 65, 0},
    {kNoId, K::Static, "RED", 4, 22, 30, 7, kAlignRight},
    {kNoId, K::Static, "GREEN", 4, 38, 30, 7, kAlignRight},
    {kNoId, K::Static, "BLUE", 4, 54, 30, 7, kAlignRight},
    {kNoId, K::GroupBox, "Highest", 75, 3, 36, 65, 0},
    {1014, K::Edit, "", 40, 19, 29, 12, kEdit, kNumberLimit},
    {1015, K::Edit, "", 40, 35, 29, 12, kEdit, kNumberLimit},
    {1016, K::Edit, "", 40, 51, 29, 12, kEdit, kNumberLimit},
    {1017, K::Edit, "", 78, 19, 29, 12, kEdit, kNumberLimit},
    {1018, K::Edit, "", 78, 35, 29, 12, kEdit, kNumberLimit},
    {1019, K::Edit, "", 78, 51, 29, 12, kEdit, kNumberLimit},
    {9876, K::PushButton, "?", 97, 97, 15, 14, kButton},
    // The carriage return and the 20 blanks put the second line under the first's "0".
    {kNoId, K::Static, "Values range from 0 (darkest)\r                    to 255 (brightest).", 2, 74, 111, 17, 0},
};

// Here edits 1014, 1015 and 1016 are the lines, interval and divisor values, not the palette's
// colour values that share those ids. Each label and unit text carries kGroup.
constexpr ControlTemplate kSpeedControls[] = {
    {1, K::DefPushButton, "OK", 2, 111, 78, 14, kButton},
    {2, K::PushButton, "Cancel", 84, 111, 50, 14, kButton},
    {kNoId, K::Static,
     "Some PCs run the vortelle extra fast.  Use the adjustments here to slow things down a bit so the display "
     "can still be enjoyed!",
     3, 4, 164, 27, kGroup},
    {9876, K::PushButton, "?", 151, 111, 15, 14, kButton},
    {kNoId, K::Static, "Sets of Lines per Interval (1-50):", 5, 53, 107, 8, kGroup | kAlignRight},
    {1014, K::Edit, "", 114, 51, 22, 12, kEdit, kNumberLimit},
    {kNoId, K::Static, "Sets", 140, 53, 16, 8, kGroup},
    {kNoId, K::Static, "Update Interval (10-100):", 9, 70, 103, 8, kGroup | kAlignRight},
    {1015, K::Edit, "", 114, 68, 22, 12, kEdit, kNumberLimit},
    {kNoId, K::Static, "ms", 140, 70, 10, 8, kGroup},
    {kNoId, K::BlackFrame, "", 3, 88, 162, 18, kGroup},
    // Replaced by the previous throughput when the dialog opens.
    {1023, K::Static, "%d sets of lines will be drawn per second", 8, 93, 152, 8, kGroup | kAlignCentre},
    // Shown at the top but last in the tab order.
    {1016, K::Edit, "", 114, 34, 22, 12, kEdit, kNumberLimit},
    {kNoId, K::Static, "Divisor (1-50):", 9, 36, 103, 8, kGroup | kAlignRight},
};

// Every plain audio label takes kLabel, and none of them is a tab stop.
constexpr std::uint32_t kLabel = kGroup;
// Right-aligned labels end just left of the edit they name. "Bands (stripes)" starts at x 8 and is
// 52 wide, so it ends at 60, and edit 1014 begins at 62.
constexpr std::uint32_t kRightLabel = kGroup | kAlignRight;

// The tab order here is OK, Cancel, the device combo 1013, the five sensitivity edits and the ?
// button. Then come the method combos 1020 and 1021 and the Splitting edit 1019, although these
// sit at y 23 and y 86 among earlier rows. The Dream Time edit 1024 comes last.
constexpr ControlTemplate kAudioControls[] = {
    {1, K::DefPushButton, "OK", 3, 146, 72, 14, kButton},
    {2, K::PushButton, "Cancel", 77, 146, 37, 14, kButton},
    {1013, K::ComboBox, "", 65, 7, 127, 41, kCombo},
    {kNoId, K::Static, "Recording Device", 4, 8, 60, 8, kLabel},
    {kNoId, K::Static, "Bands (stripes)", 8, 58, 52, 8, kRightLabel},
    {kNoId, K::Static, "Spinning", 8, 73, 52, 8, kRightLabel},
    {kNoId, K::GroupBox, "Sensitivity Settings", 4, 41, 188, 72, 0},
    {kNoId, K::Static, "Red Variations", 97, 58, 58, 8, kRightLabel},
    {kNoId, K::Static, "Green Variations", 97, 73, 58, 8, kRightLabel},
    {kNoId, K::Static, "Blue Variations", 97, 88, 58, 8, kRightLabel},
    {kNoId, K::Static, "(Sensitivity default = 100)", 7, 100, 84, 8, kLabel},
    {1014, K::Edit, "", 62, 56, 28, 12, kEdit},
    {1015, K::Edit, "", 62, 71, 28, 12, kEdit},
    {1016, K::Edit, "", 158, 56, 28, 12, kEdit},
    {1017, K::Edit, "", 158, 71, 28, 12, kEdit},
    {1018, K::Edit, "", 158, 86, 28, 12, kEdit},
    {9876, K::PushButton, "?", 177, 146, 15, 14, kButton},
    {kNoId, K::Static, "Default Recording Method", 4, 25, 87, 8, kLabel},
    {1020, K::ComboBox, "", 92, 23, 57, 70, kCombo},
    {1021, K::ComboBox, "", 152, 23, 40, 34, kCombo},
    {kNoId, K::Static, "Splitting", 12, 88, 48, 8, kRightLabel},
    {1019, K::Edit, "", 62, 86, 28, 12, kEdit},
    {kNoId, K::GroupBox, "Dream Time", 4, 115, 188, 27, 0},
    {kNoId, K::Static, "Start dreaming after", 9, 127, 66, 8, kLabel},
    {1024, K::Edit, "", 77, 126, 20, 12, kEdit},
    {kNoId, K::Static, "seconds of silence", 100, 127, 62, 8, kLabel},
};

// Change Password (text 1005). The old password row is disabled while no
// password is set.
constexpr ControlTemplate kChangePasswordControls[] = {
    {2101, K::Static, "&Old Password:", 6, 9, 80, 8, 0},
    {2102, K::Edit, "", 88, 7, 90, 12, kEdit | kPassword},
    {2103, K::Static, "&New Password:", 6, 27, 80, 8, 0},
    {2104, K::Edit, "", 88, 25, 90, 12, kEdit | kPassword},
    {2105, K::Static, "&Retype New Password:", 6, 45, 80, 8, 0},
    {2106, K::Edit, "", 88, 43, 90, 12, kEdit | kPassword},
    {2107, K::CheckBox, "&Password protected", 6, 62, 100, 10, kBox},
    {1, K::DefPushButton, "OK", 186, 6, 50, 14, kGroup | kTabStop},
    {2, K::PushButton, "Cancel", 186, 24, 50, 14, kButton},
};

// Each entry's control span is sized from its array, so adding a row to a table needs no count
// elsewhere. Only the main dialog (2003) has a position other than 0, 0, and only it names the
// "Helv" font.
constexpr DialogTemplate kTemplates[] = {
    {2003, "Vortelle 3.1", 62, 44, 351, 245, "Helv", 8, kMainControls},
    {102, "Custom Color Palette", 0, 0, 115, 115, "MS Sans Serif", 8, kPaletteControls},
    {103, "System Speed Adjustments", 0, 0, 169, 128, "MS Sans Serif", 8, kSpeedControls},
    {2005, "Audio Configuration", 0, 0, 195, 163, "MS Sans Serif", 8, kAudioControls},
    {kChangePasswordTemplate, "Change Password", 0, 0, 242, 80, "MS Sans Serif", 8, kChangePasswordControls},
};

}  // namespace

// A linear search of the five templates that returns the first one with a matching id, or null for
// any other id. The pointer is to static storage and stays valid for the whole run.
const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& t : kTemplates)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace vortelle::resources
