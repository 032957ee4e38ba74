// The four dialog templates as data: frames, template (tab) order, and the
// controls whose kind, text, place or style matter to the procedures.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "resources/dialog_template.h"

namespace vortelle::config {
namespace {

using namespace resources;

// Expected frame of one dialog: its id, caption, position and size, font name, and the ids of all
// its controls in the order the template stores them. The -1 entries stand where a control's id is
// -1, since the order check compares control ids one for one.
struct FrameCase {
    int id;
    const char* caption;
    int x, y, width, height;
    const char* font;
    std::vector<int> order;  // every control id in template order, -1 for the anonymous ones
};

// Four dialogs with their frames and full control order; each one ends its buttons with 9876, and
// 2003 carries 1 and 2 just before it, while the other three start with 1 and 2.
const FrameCase kFrames[] = {
    {2003, "Vortelle 3.1", 62, 44, 351, 245, "Helv",
     {-1,   3001, 2007, 2006, 2004, 3002, 2009, 2008, 2005, 3003, 2011, 2010, 2024, 3004, 2013, 2012, 2026,
      3005, 2015, 2014, 2027, 3006, 2017, 2016, 2030, 3010, 2047, 2034, 2045, -1,   1040, -1,   1030, -1,
      1006, 3007, 2025, 2023, 2033, -1,   1008, 1021, 3008, 2022, 2018, 2032, 3009, 2021, 2020, 2031, 2055,
      2056, -1,   1001, 1002, 1003, 1004, 1010, 1012, 1009, 1022, -1,   2044, 2035, 2039, 2037, 2038, 2036,
      -1,   2046, -1,   1,    2,    9876, 2042, 2041, 2043}},
    {102, "Custom Color Palette", 0, 0, 115, 115, "MS Sans Serif",
     {1, 2, -1, -1, -1, -1, -1, 1014, 1015, 1016, 1017, 1018, 1019, 9876, -1}},
    {103, "System Speed Adjustments", 0, 0, 169, 128, "MS Sans Serif",
     {1, 2, -1, 9876, -1, 1014, -1, -1, 1015, -1, -1, 1023, 1016, -1}},
    {2005, "Audio Configuration", 0, 0, 195, 163, "MS Sans Serif",
     {1, 2, 1013, -1, -1, -1, -1, -1, -1, -1, -1, 1014, 1015, 1016, 1017, 1018, 9876, -1, 1020, 1021, -1, 1019, -1,
      -1, 1024, -1}},
};

// Looks up each listed dialog by id, checks its frame and its font of 8 points, then the whole
// control order, then unique ids and that each control fits the frame; id 0 must find no template.
TEST(DialogTemplates, FramesAndTemplateOrder) {
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(c.id);
        const DialogTemplate* t = FindDialogTemplate(c.id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->id, c.id);
        EXPECT_EQ(t->caption, c.caption);
        EXPECT_EQ(t->x, c.x);
        EXPECT_EQ(t->y, c.y);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(t->fontName, c.font);
        EXPECT_EQ(t->fontPoints, 8);
        std::vector<int> order;
        // The order is built from the stored sequence, so a control moved, added or dropped fails
        // here even when each control's own fields are right.
        for (const ControlTemplate& control : t->controls) order.push_back(control.id);
        EXPECT_EQ(order, c.order);

        // Ids are unique, and every control lies inside the dialog.
        std::set<int> seen;
        for (const ControlTemplate& control : t->controls) {
            // Anonymous controls all share kNoId, so only named ids take part in the uniqueness
            // check.
            if (control.id != kNoId) {
                // std::set::insert reports false in .second when the id was already seen, which
                // names the duplicate.
                EXPECT_TRUE(seen.insert(control.id).second) << "duplicate " << control.id;
            }
            EXPECT_GE(control.x, 0) << control.id;
            EXPECT_GE(control.y, 0) << control.id;
            // Right edge inside the frame: the main dialog's Favorites group box at x 260 with
            // width 88 ends at 348, within the width of 351.
            EXPECT_LE(control.x + control.width, t->width) << control.id << " " << control.text;
            // A drop-down list may reach below the dialog; its closed box may not.
            const int height = control.kind == ControlKind::ComboBox ? 13 : control.height;
            EXPECT_LE(control.y + height, t->height) << control.id << " " << control.text;
        }
    }
    EXPECT_EQ(FindDialogTemplate(0), nullptr);
}

// One control picked by dialog and position rather than by id, because anonymous controls cannot
// be told apart by id.
struct ControlCase {
    int dialog;
    int index;  // position in template order
    int id;
    ControlKind kind;
    const char* text;
    int x, y, width, height;
    std::uint32_t style;
};

// The style every edit case below expects: border, tab stop and automatic horizontal scrolling.
constexpr std::uint32_t kEditStyle = kBorder | kTabStop | kAutoHScroll;

// A selection of controls, not all of them: the index gaps skip controls whose fields follow a
// plain pattern already shown in a neighbouring row.
const ControlCase kControls[] = {
    // Main dialog: a whole slider row, then what differs from the plain kinds.
    {2003, 0, kNoId, ControlKind::GroupBox, "Configuration", 2, 4, 149, 196, kGroup},
    {2003, 1, 3001, ControlKind::Static, "&Symmetry", 8, 16, 32, 8, 0},
    {2003, 2, 2007, ControlKind::Static, "Text", 46, 16, 92, 8, kAlignRight},
    {2003, 3, 2006, ControlKind::ScrollBar, "", 8, 26, 130, 10, 0},
    {2003, 4, 2004, ControlKind::CheckBox, "", 140, 26, 10, 10, kTabStop},
    {2003, 13, 3004, ControlKind::Static, "&Trail Length", 8, 82, 40, 8, 0},
    {2003, 14, 2013, ControlKind::Static, "Text", 49, 82, 89, 8, kAlignRight},
    {2003, 25, 3010, ControlKind::Static, "&Cheese Size", 8, 148, 42, 8, 0},
    {2003, 26, 2047, ControlKind::Static, "Text", 49, 148, 90, 8, kAlignRight},
    {2003, 29, kNoId, ControlKind::Static, "C&heese Type", 62, 145, 43, 8, kHidden},
    {2003, 30, 1040, ControlKind::ComboBox, "", 57, 143, 67, 69, kVScroll | kTabStop | kHidden},
    {2003, 32, 1030, ControlKind::Edit, "", 31, 184, 23, 12, kEditStyle},
    {2003, 33, kNoId, ControlKind::Static, "Splittin&g", 93, 186, 28, 8, 0},
    {2003, 35, 3007, ControlKind::GroupBox, "Coloring", 155, 4, 102, 141, kGroup},
    {2003, 37, 2023, ControlKind::ListBox, "", 158, 26, 85, 43, kBorder | kVScroll | kTabStop | kListNotify},
    {2003, 38, 2033, ControlKind::CheckBox, "", 245, 52, 10, 10, kTabStop},
    {2003, 40, 1008, ControlKind::ComboBox, "", 158, 81, 64, 65, kVScroll | kTabStop},
    {2003, 41, 1021, ControlKind::PushButton, "Palette", 225, 81, 29, 13, kTabStop},
    {2003, 42, 3008, ControlKind::Static, "&Bands", 158, 96, 22, 8, 0},
    {2003, 43, 2022, ControlKind::Static, "Text", 186, 97, 57, 8, kAlignRight},
    {2003, 44, 2018, ControlKind::ScrollBar, "", 158, 107, 85, 10, 0},
    {2003, 45, 2032, ControlKind::CheckBox, "", 245, 107, 10, 10, kTabStop},
    {2003, 46, 3009, ControlKind::Static, "Band &Width", 158, 120, 39, 8, 0},
    {2003, 52, kNoId, ControlKind::Static, "&Depth", 8, 172, 21, 8, kGroup},
    {2003, 53, 1001, ControlKind::RadioButton, "1", 30, 172, 18, 10, 0},
    {2003, 56, 1004, ControlKind::RadioButton, "4", 90, 172, 18, 10, 0},
    {2003, 58, 1012, ControlKind::PushButton, "Configure Audio", 192, 182, 60, 12, kTabStop},
    {2003, 61, kNoId, ControlKind::GroupBox, "Favorites", 260, 4, 88, 209, kGroup},
    {2003, 62, 2044, ControlKind::CheckBox, "Choose Rando&mly", 263, 16, 71, 10, kTabStop},
    {2003, 63, 2035, ControlKind::ListBox, "", 263, 27, 81, 136,
     kBorder | kVScroll | kTabStop | kListNotify | kListSort | kListExtendedSelection},
    {2003, 65, 2037, ControlKind::PushButton, "Add", 324, 167, 20, 12, kTabStop},
    {2003, 68, kNoId, ControlKind::Static, "&New Design every", 6, 207, 60, 8, 0},
    {2003, 69, 2046, ControlKind::Edit, "", 68, 205, 22, 12, kEditStyle},
    {2003, 71, 1, ControlKind::DefPushButton, "OK", 3, 224, 37, 16, kGroup | kTabStop},
    {2003, 73, 9876, ControlKind::PushButton, "?", 134, 224, 15, 16, kTabStop},
    {2003, 74, 2042, ControlKind::BlackFrame, "", 154, 217, 193, 24, 0},
    {2003, 76, 2043, ControlKind::Static, "", 157, 229, 185, 8, 0},
    // Palette dialog.
    {102, 0, 1, ControlKind::DefPushButton, "OK", 3, 97, 52, 14, kTabStop},
    {102, 2, kNoId, ControlKind::GroupBox, "Lowest", 37, 3, 35, 65, 0},
    {102, 4, kNoId, ControlKind::Static, "GREEN", 4, 38, 30, 7, kAlignRight},
    {102, 9, 1016, ControlKind::Edit, "", 40, 51, 29, 12, kEditStyle},
    {102, 12, 1019, ControlKind::Edit, "", 78, 51, 29, 12, kEditStyle},
    {102, 14, kNoId, ControlKind::Static,
     "Values range from 0 (darkest)\r                    to 255 (brightest).", 2, 74, 111, 17, 0},
    // Speed dialog.
    {103, 0, 1, ControlKind::DefPushButton, "OK", 2, 111, 78, 14, kTabStop},
    {103, 2, kNoId, ControlKind::Static,
     "Some PCs run the vortelle extra fast.  Use the adjustments here to slow things down a bit so the display can "
     "still be enjoyed!",
     3, 4, 164, 27, kGroup},
    {103, 4, kNoId, ControlKind::Static, "Sets of Lines per Interval (1-50):", 5, 53, 107, 8, kGroup | kAlignRight},
    {103, 7, kNoId, ControlKind::Static, "Update Interval (10-100):", 9, 70, 103, 8, kGroup | kAlignRight},
    {103, 10, kNoId, ControlKind::BlackFrame, "", 3, 88, 162, 18, kGroup},
    {103, 11, 1023, ControlKind::Static, "%d sets of lines will be drawn per second", 8, 93, 152, 8,
     kGroup | kAlignCentre},
    {103, 12, 1016, ControlKind::Edit, "", 114, 34, 22, 12, kEditStyle},
    {103, 13, kNoId, ControlKind::Static, "Divisor (1-50):", 9, 36, 103, 8, kGroup | kAlignRight},
    // Audio dialog.
    {2005, 0, 1, ControlKind::DefPushButton, "OK", 3, 146, 72, 14, kTabStop},
    {2005, 2, 1013, ControlKind::ComboBox, "", 65, 7, 127, 41, kVScroll | kTabStop},
    {2005, 3, kNoId, ControlKind::Static, "Recording Device", 4, 8, 60, 8, kGroup},
    {2005, 4, kNoId, ControlKind::Static, "Bands (stripes)", 8, 58, 52, 8, kGroup | kAlignRight},
    {2005, 6, kNoId, ControlKind::GroupBox, "Sensitivity Settings", 4, 41, 188, 72, 0},
    {2005, 9, kNoId, ControlKind::Static, "Blue Variations", 97, 88, 58, 8, kGroup | kAlignRight},
    {2005, 10, kNoId, ControlKind::Static, "(Sensitivity default = 100)", 7, 100, 84, 8, kGroup},
    {2005, 15, 1018, ControlKind::Edit, "", 158, 86, 28, 12, kEditStyle},
    {2005, 16, 9876, ControlKind::PushButton, "?", 177, 146, 15, 14, kTabStop},
    {2005, 17, kNoId, ControlKind::Static, "Default Recording Method", 4, 25, 87, 8, kGroup},
    {2005, 18, 1020, ControlKind::ComboBox, "", 92, 23, 57, 70, kVScroll | kTabStop},
    {2005, 19, 1021, ControlKind::ComboBox, "", 152, 23, 40, 34, kVScroll | kTabStop},
    {2005, 21, 1019, ControlKind::Edit, "", 62, 86, 28, 12, kEditStyle},
    {2005, 22, kNoId, ControlKind::GroupBox, "Dream Time", 4, 115, 188, 27, 0},
    {2005, 24, 1024, ControlKind::Edit, "", 77, 126, 20, 12, kEditStyle},
    {2005, 25, kNoId, ControlKind::Static, "seconds of silence", 100, 127, 62, 8, kGroup},
};

// For each case, fetches the control at the given position and compares every field, so a control
// with the right id in the wrong slot still fails.
TEST(DialogTemplates, ControlsCarryTheirKindTextPlaceAndStyle) {
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(std::to_string(c.dialog) + " #" + std::to_string(c.index));
        const DialogTemplate* t = FindDialogTemplate(c.dialog);
        ASSERT_NE(t, nullptr);
        // The index is cast to std::size_t, so a negative index would wrap to a huge value and
        // fail this assertion instead of indexing out of range.
        ASSERT_LT(std::size_t(c.index), t->controls.size());
        const ControlTemplate& control = t->controls[std::size_t(c.index)];
        EXPECT_EQ(control.id, c.id);
        EXPECT_EQ(control.kind, c.kind);
        // Text is compared exactly, including the & mnemonic markers and the carriage return and
        // padding spaces inside the palette dialog's note.
        EXPECT_EQ(control.text, c.text);
        EXPECT_EQ(control.x, c.x);
        EXPECT_EQ(control.y, c.y);
        EXPECT_EQ(control.width, c.width);
        EXPECT_EQ(control.height, c.height);
        EXPECT_EQ(control.style, c.style);
    }
}

// Every edit holds no more than its procedure reads: the favourite's name 48
// characters, a number 28.
TEST(DialogTemplates, EditsAreLimitedToWhatIsRead) {
    // Only these three dialogs are walked; every control that is not an edit must carry a text
    // limit of 0.
    for (int id : {2003, 102, 103}) {
        const DialogTemplate* t = FindDialogTemplate(id);
        ASSERT_NE(t, nullptr);
        for (const ControlTemplate& control : t->controls) {
            SCOPED_TRACE(std::to_string(id) + " " + std::to_string(control.id));
            if (control.kind != ControlKind::Edit) {
                EXPECT_EQ(control.textLimit, 0);
                continue;
            }
            // Control 2039 in the main dialog is held to 48 characters; every other edit in the
            // three dialogs is held to 28.
            EXPECT_EQ(control.textLimit, id == 2003 && control.id == 2039 ? 48 : 28);
        }
    }
}

// The nine slider rows: name label, value label, bar and random box, each
// row in template order and the random box just right of its bar.
TEST(DialogTemplates, SliderRowsHangTogether) {
    // Ids of one row's name label, value label, scroll bar and random check box, with the name
    // label's expected text.
    struct Row {
        int name, value, bar, box;
        const char* text;
    };
    // The rows are listed by meaning, not by template position (Cheese Size comes before Bands
    // here); each row is found on its own by searching for its name label.
    const Row rows[] = {
        {3001, 2007, 2006, 2004, "&Symmetry"},  {3002, 2009, 2008, 2005, "Sp&in"},
        {3003, 2011, 2010, 2024, "&Line Size"}, {3004, 2013, 2012, 2026, "&Trail Length"},
        {3005, 2015, 2014, 2027, "Sp&eed"},     {3006, 2017, 2016, 2030, "&Rotations"},
        {3010, 2047, 2034, 2045, "&Cheese Size"}, {3008, 2022, 2018, 2032, "&Bands"},
        {3009, 2021, 2020, 2031, "Band &Width"},
    };
    const DialogTemplate* t = FindDialogTemplate(2003);
    ASSERT_NE(t, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A linear search for the name label; when the id is absent, `at` ends equal to the number
        // of controls.
        std::size_t at = 0;
        while (at < t->controls.size() && t->controls[at].id != row.name) ++at;
        // Needs the name label and the three controls after it to exist; an absent name leaves
        // `at` at the control count, so this fails before any indexing.
        ASSERT_LE(at + 3, t->controls.size() - 1);
        const ControlTemplate& name = t->controls[at];
        const ControlTemplate& value = t->controls[at + 1];
        const ControlTemplate& bar = t->controls[at + 2];
        const ControlTemplate& box = t->controls[at + 3];
        EXPECT_EQ(name.text, row.text);
        EXPECT_EQ(value.id, row.value);
        EXPECT_EQ(value.text, "Text");
        EXPECT_EQ(value.style, kAlignRight);
        EXPECT_EQ(bar.id, row.bar);
        EXPECT_EQ(bar.kind, ControlKind::ScrollBar);
        // Scroll bars carry no tab stop, which the frame's other checks would not notice.
        EXPECT_EQ(bar.style & kTabStop, 0u);
        EXPECT_EQ(box.id, row.box);
        EXPECT_EQ(box.kind, ControlKind::CheckBox);
        // The box sits 2 units right of its bar: the Symmetry bar at x 8 with width 130 ends at
        // 138, so its box 2004 sits at 140.
        EXPECT_EQ(box.x, bar.x + bar.width + 2);
        EXPECT_EQ(box.y, bar.y);
        EXPECT_EQ(box.width, 10);
        EXPECT_EQ(box.height, 10);
        // The value label sits on the name's line, right of the name.
        EXPECT_GT(value.x, name.x + name.width / 2);
        // The rows may differ by one unit vertically: Bands has its name at y 96 and its value at
        // y 97.
        EXPECT_NEAR(value.y, name.y, 1);
    }
}

}  // namespace
}  // namespace vortelle::config
