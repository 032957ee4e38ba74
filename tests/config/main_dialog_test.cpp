// The main dialog's procedure against fake controls (FakeDialog): what it puts in
// its controls and writes to the settings file, command by command, without
// Qt. The same dialog on real widgets: tests/frontend/dialogs/main_dialog_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/parameter_panel.h"
#include "session.h"

namespace vortelle::config::testing {
namespace {

// One slider row: the key and its raw stored text, the bar, label and random box ids, the bar's
// range, the value shown for the stored text, the page step, and the digit of its PotLuck key.
struct RowCase {
    const char* key;
    const char* stored;  // as the file holds it
    int bar, label, box;
    int minimum, maximum;
    int shown;
    int page;
    int potLuck;
};

// Every slider row: its controls, range, page step and random flag.
const RowCase kRows[] = {
    {"Symmetry", "12", 2006, 2007, 2004, 0, 100, 12, 10, 0},
    {"Spin", "996", 2008, 2009, 2005, -30, 30, -4, 6, 1},
    {"LineSize", "200", 2010, 2011, 2024, 2, 320, 200, 31, 2},
    {"TrailLength", "100", 2012, 2013, 2026, 2, 255, 100, 25, 3},
    {"Speed", "150", 2014, 2015, 2027, 5, 300, 150, 29, 4},
    {"Rotations", "1010", 2016, 2017, 2030, -90, 90, 10, 18, 5},
    {"Cheese", "90", 2034, 2047, 2045, 0, 179, 90, 17, 9},
    {"ColorBands", "300", 2018, 2022, 2032, 0, 600, 300, 60, 6},
    {"ColorBandWidth", "100", 2020, 2021, 2031, 2, 300, 100, 29, 7},
};

// The bar is dragged to minimum + 1 before SB_TOP and SB_BOTTOM, and the position must not move.
// Only paging, line steps and the thumb change it.
TEST(MainDialogRows, OpenWithRangeValueAndFollowEveryScrollAction) {
    Session s;
    for (const RowCase& row : kRows) s.settings.Set(row.key, row.stored);
    s.Open();
    FakeDialog& d = s.dialog;
    for (const RowCase& row : kRows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(d.GetScrollMin(row.bar), row.minimum);
        EXPECT_EQ(d.GetScrollMax(row.bar), row.maximum);
        EXPECT_EQ(d.GetScrollPos(row.bar), row.shown);
        EXPECT_EQ(d.GetText(row.label), std::to_string(row.shown));
        EXPECT_TRUE(d.IsEnabled(row.bar));
        EXPECT_FALSE(d.IsChecked(row.box));

        // Traced for Symmetry (shown 12, page 10): 22, 12, 2, 3, 2, then 1 held through
        // SB_ENDSCROLL, SB_TOP and SB_BOTTOM, and finally 99.
        const struct {
            int action, thumb, expected;
        } steps[] = {
            {SB_PAGEDOWN, 0, row.shown + row.page},
            {SB_PAGEUP, 0, row.shown},
            {SB_PAGEUP, 0, row.shown - row.page},
            {SB_LINEDOWN, 0, row.shown - row.page + 1},
            {SB_LINEUP, 0, row.shown - row.page},
            {SB_THUMBTRACK, row.minimum + 1, row.minimum + 1},
            {SB_ENDSCROLL, 0, row.minimum + 1},
            {SB_TOP, 0, row.minimum + 1},
            {SB_BOTTOM, 0, row.minimum + 1},
            {SB_THUMBPOSITION, row.maximum - 1, row.maximum - 1},
        };
        for (const auto& step : steps) {
            d.Scroll(s.procedure, row.bar, step.action, step.thumb);
            EXPECT_EQ(d.GetScrollPos(row.bar), step.expected) << "action " << step.action;
            EXPECT_EQ(d.GetText(row.label), std::to_string(step.expected)) << "action " << step.action;
        }
    }
    // The labels are what OK reads.
    s.Ok();
    for (const RowCase& row : kRows) {
        // OK writes each label's max − 1. Spin and Rotations are stored 1000 higher, so Spin's 29
        // is written as 1029.
        const int stored = row.maximum - 1 + (std::string(row.key) == "Spin" || std::string(row.key) == "Rotations" ? 1000 : 0);
        EXPECT_EQ(s.Key(row.key), std::to_string(stored)) << row.key;
    }
}

// Spin's range is −30..30 with a page step of 6. Steps beyond either end stop at it. The thumb is
// read as a signed 16-bit value, so 65534 is −2, and a thumb of 50 is clamped to 30.
TEST(MainDialogRows, SpinStepsClampAtBothEnds) {
    struct Case {
        int start, action, thumb, expected;
        const char* label;
    };
    const Case cases[] = {
        {-28, SB_PAGEUP, 0, -30, "-30"},  {0, SB_PAGEUP, 0, -6, "-6"},     {28, SB_PAGEDOWN, 0, 30, "30"},
        {-30, SB_LINEUP, 0, -30, "-30"},  {30, SB_LINEDOWN, 0, 30, "30"},  {0, SB_THUMBTRACK, 65534, -2, "-2"},
        {0, SB_THUMBPOSITION, 50, 30, "30"},
    };
    Session s;
    s.settings.Set("Spin", "996");
    s.Open();
    // A Spin of -4 sits 26 steps right of the left end, its label with a minus sign.
    EXPECT_EQ(s.dialog.GetScrollPos(2008) - s.dialog.GetScrollMin(2008), 26);
    EXPECT_EQ(s.dialog.GetText(2009), "-4");
    for (const Case& c : cases) {
        // The start is sent the way a thumb position arrives, as 16 bits. For example, −28 is sent
        // as 65508 and must read back as −28.
        s.dialog.Scroll(s.procedure, 2008, SB_THUMBPOSITION, std::uint16_t(std::int16_t(c.start)));
        ASSERT_EQ(s.dialog.GetScrollPos(2008), c.start);
        s.dialog.Scroll(s.procedure, 2008, c.action, c.thumb);
        EXPECT_EQ(s.dialog.GetScrollPos(2008), c.expected) << "from " << c.start << " action " << c.action;
        EXPECT_EQ(s.dialog.GetText(2009), c.label);
    }
}

// Out-of-range stored values put the bar at the nearest end but show the value itself. Spin 960 is
// −40 with the bar at −30, and ColorBands 65000 is −536 as a signed 16-bit value with the bar at
// 0. OK writes all four back unchanged.
TEST(MainDialogRows, ValuesOutsideTheRangeShowUnchangedAndAreWrittenBack) {
    Session s;
    s.settings.Set("Symmetry", "150");
    s.settings.Set("Speed", "2");
    s.settings.Set("Spin", "960");         // -40
    s.settings.Set("ColorBands", "65000");  // -536
    s.Open();
    const struct {
        int bar, label, position;
        const char* text;
    } shown[] = {{2006, 2007, 100, "150"}, {2014, 2015, 5, "2"}, {2008, 2009, -30, "-40"}, {2018, 2022, 0, "-536"}};
    for (const auto& row : shown) {
        EXPECT_EQ(s.dialog.GetScrollPos(row.bar), row.position);
        EXPECT_EQ(s.dialog.GetText(row.label), row.text);
    }
    s.Ok();
    EXPECT_EQ(s.Key("Symmetry"), "150");
    EXPECT_EQ(s.Key("Speed"), "2");
    EXPECT_EQ(s.Key("Spin"), "960");
    EXPECT_EQ(s.Key("ColorBands"), "65000");
}

// The bar is moved before ticking, yet clearing the box restores the stored value. The dragged
// position is lost.
TEST(MainDialogRows, RandomBoxShowsRandomAndClearingItRestoresTheStoredValue) {
    for (const RowCase& row : kRows) {
        SCOPED_TRACE(row.key);
        Session s;
        s.settings.Set(row.key, row.stored);
        s.Open();
        FakeDialog& d = s.dialog;
        d.Scroll(s.procedure, row.bar, SB_THUMBTRACK, row.minimum + 1);
        s.Click(row.box);
        EXPECT_TRUE(d.IsChecked(row.box));
        EXPECT_EQ(d.GetText(row.label), "Random");
        EXPECT_FALSE(d.IsEnabled(row.bar));
        s.Click(row.box);
        EXPECT_EQ(d.GetText(row.label), std::to_string(row.shown));
        EXPECT_EQ(d.GetScrollPos(row.bar), row.shown);
        EXPECT_TRUE(d.IsEnabled(row.bar));

        // Ticked at OK: the flag is written, the value stays what was stored.
        d.Scroll(s.procedure, row.bar, SB_THUMBTRACK, row.minimum + 1);
        s.Click(row.box);
        s.Ok();
        EXPECT_EQ(s.Key("PotLuck" + std::to_string(row.potLuck)), "1");
        EXPECT_EQ(s.Key(row.key), row.stored);
    }
}

// With all ten PotLuck flags set, every row opens as Random, and the colour rotation list is
// disabled while still holding selection 2.
TEST(MainDialogRows, StoredRandomFlagsOpenAsRandomAndStayThroughOk) {
    Session s;
    for (int i = 0; i < 10; ++i) s.settings.Set("PotLuck" + std::to_string(i), "1");
    for (const RowCase& row : kRows) s.settings.Set(row.key, row.stored);
    s.settings.Set("ColorRotation", "2");
    s.Open();
    for (const RowCase& row : kRows) {
        EXPECT_EQ(s.dialog.GetText(row.label), "Random") << row.key;
        EXPECT_FALSE(s.dialog.IsEnabled(row.bar)) << row.key;
        EXPECT_TRUE(s.dialog.IsChecked(row.box)) << row.key;
    }
    EXPECT_TRUE(s.dialog.IsChecked(2033));
    EXPECT_FALSE(s.dialog.IsEnabled(2023));
    EXPECT_EQ(s.dialog.GetCurSel(2023), 2);

    // Clearing the rotation box gives the list back.
    s.Click(2033);
    EXPECT_TRUE(s.dialog.IsEnabled(2023));
    s.Click(2033);
    EXPECT_FALSE(s.dialog.IsEnabled(2023));

    s.Ok();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.Key("PotLuck" + std::to_string(i)), "1") << i;
    for (const RowCase& row : kRows) EXPECT_EQ(s.Key(row.key), row.stored) << row.key;
    EXPECT_EQ(s.Key("ColorRotation"), "2");
}

// Splitting takes 0..32000, and anything outside or unparsed gives 0. Leading blanks are skipped
// and trailing junk is ignored, so " 12x" gives 12. PenWidth is clamped to 1..16. Refresh keeps 16
// bits, so 70000 − 65536 = 4464, and negatives give 0.
TEST(MainDialogOk, EditsPassThroughTheirLimits) {
    struct Case {
        int edit;
        const char* typed;
        const char* key;
        const char* written;
    };
    const Case cases[] = {
        {1006, "-5", "Splitting", "0"},     {1006, "40000", "Splitting", "0"},  {1006, "32000", "Splitting", "32000"},
        {1006, "abc", "Splitting", "0"},    {1006, " 12x", "Splitting", "12"},  {1030, "0", "PenWidth", "1"},
        {1030, "99", "PenWidth", "16"},     {1030, "-3", "PenWidth", "1"},      {1030, "wide", "PenWidth", "1"},
        {1030, "16", "PenWidth", "16"},     {2046, "-3", "Refresh", "0"},       {2046, "zz", "Refresh", "0"},
        {2046, "90", "Refresh", "90"},      {2046, "70000", "Refresh", "4464"},  // 16 bits of 70000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " typed " + c.typed);
        Session s;
        s.Open();
        s.Type(c.edit, c.typed);
        s.Ok();
        EXPECT_EQ(s.Key(c.key), c.written);
    }
}

TEST(MainDialogOk, ListsCombosAndOptionsReachTheirKeys) {
    Session s;
    s.Open();
    FakeDialog& d = s.dialog;
    d.SetCurSel(2023, 3);
    d.SetCurSel(1008, 6);
    d.SetCurSel(1040, 4);
    s.Click(1003);
    s.Click(2055);
    s.Click(2056);
    // Polite starts ticked, so one click turns it off and it writes 0.
    s.Click(1009);  // Polite was on
    s.Click(1010);
    s.Ok();
    const std::pair<const char*, const char*> expected[] = {
        {"ColorRotation", "3"}, {"Snazziness", "6"}, {"CheeseType", "4"}, {"Depth", "3"},
        {"Floating", "1"},      {"Migrating", "1"},  {"Polite", "0"},     {"Audio", "1"},
        {"AllRandom", "0"},     {"Version", "29"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(s.Key(key), value) << key;
    // No random play, so the marks are left as they were.
    EXPECT_EQ(s.Key("FavList"), "<missing>");
}

// Depths 1 to 4 tick their own radio. Stored 0 or 7 ticks the Depth 4 radio, and OK writes 4.
// Floating ticks only for 1, while Polite and Audio tick for any nonzero value.
TEST(MainDialogOpen, DepthAndOptionsFollowTheStoredValues) {
    struct Case {
        const char* depth;
        int radio;
        const char* written;
    };
    const Case cases[] = {{"0", 1004, "4"}, {"1", 1001, "1"}, {"2", 1002, "2"},
                          {"3", 1003, "3"}, {"4", 1004, "4"}, {"7", 1004, "4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Depth ") + c.depth);
        Session s;
        s.settings.Set("Depth", c.depth);
        s.Open();
        EXPECT_EQ(s.dialog.CheckedRadio(), c.radio);
        s.Ok();
        EXPECT_EQ(s.Key("Depth"), c.written);
    }

    struct Option {
        const char* key;
        const char* stored;
        int box;
        bool ticked;
    };
    const Option options[] = {{"Floating", "1", 2055, true},  {"Floating", "2", 2055, false},
                              {"Migrating", "1", 2056, true}, {"Migrating", "0", 2056, false},
                              {"Polite", "0", 1009, false},   {"Polite", "5", 1009, true},
                              {"Audio", "3", 1010, true},     {"Audio", "0", 1010, false}};
    for (const Option& o : options) {
        SCOPED_TRACE(std::string(o.key) + "=" + o.stored);
        Session s;
        s.settings.Set(o.key, o.stored);
        s.Open();
        EXPECT_EQ(s.dialog.IsChecked(o.box), o.ticked);
    }
}

// A fresh file shows the built-in defaults. The two help texts 2041 and 2043 are filled and
// differ, and no throughput has been read.
TEST(MainDialogOpen, FreshFileShowsTheDefaults) {
    Session s;
    s.Open();
    FakeDialog& d = s.dialog;
    EXPECT_EQ(d.GetText(2007), "7");
    EXPECT_EQ(d.GetText(2017), "8");
    EXPECT_EQ(d.GetText(2046), "60");
    EXPECT_EQ(d.GetText(1006), "1000");
    EXPECT_EQ(d.GetText(1030), "1");
    EXPECT_EQ(d.Items(2023), (std::vector<std::string>{"Static", "Flowing", "Wild", "No Rotation"}));
    EXPECT_EQ(d.GetCurSel(2023), 1);
    EXPECT_EQ(d.GetCount(1008), 8);
    EXPECT_EQ(d.GetItemText(1008, d.GetCurSel(1008)), "Modern");
    EXPECT_EQ(d.GetCount(1040), 6);
    EXPECT_EQ(d.GetItemText(1040, d.GetCurSel(1040)), "Hearts");
    EXPECT_EQ(d.CheckedRadio(), 1001);
    EXPECT_FALSE(d.IsEnabled(2037));
    EXPECT_FALSE(d.IsEnabled(1012));
    EXPECT_TRUE(d.IsChecked(1009));
    EXPECT_FALSE(d.GetText(2041).empty());
    EXPECT_FALSE(d.GetText(2043).empty());
    EXPECT_NE(d.GetText(2041), d.GetText(2043));
    EXPECT_EQ(d.GetCount(2035), 38);  // the built-in favourites
    EXPECT_TRUE(d.IsEnabled(2044));
    EXPECT_FALSE(d.IsChecked(2044));
    EXPECT_EQ(s.procedure.previousThroughput(), 0);
}

TEST(MainDialogOpen, UnreadableFileIsSaidOnOpeningAndOkLeavesItAsItIs) {
    Session s;
    // The explicit length keeps the NUL byte and "rest" in the string, which a plain literal would
    // cut off at the NUL.
    s.settings.Replace(std::string("[ScreenSaver.Vortel]\nSymmetry=12\n\0rest\n", 39));
    const std::string before = s.settings.Text();
    s.Open();
    // Exactly one message at opening names the file. OK then neither shows another message nor
    // changes the file.
    ASSERT_EQ(s.dialog.messages.size(), 1u);
    const std::string& text = s.dialog.messages[0].first;
    EXPECT_NE(text.find(s.settings.path()), std::string::npos) << text;
    EXPECT_NE(text.find("cannot be read"), std::string::npos) << text;
    EXPECT_NE(text.find("will not be changed"), std::string::npos) << text;
    EXPECT_EQ(s.dialog.GetText(2007), "7");  // the defaults
    s.Ok();
    EXPECT_EQ(s.dialog.messages.size(), 1u);
    EXPECT_EQ(s.settings.Text(), before);
}

// Each stored index is past its list's end: 8 of 8 items, 65535 of 6, and 9 of 4. So nothing is
// selected, and OK writes "none" as 65535, the 16-bit form of −1.
TEST(MainDialogOpen, SelectionsOutsideTheItemsLeaveNone) {
    Session s;
    s.settings.Set("Snazziness", "8");
    s.settings.Set("CheeseType", "65535");
    s.settings.Set("ColorRotation", "9");
    s.Open();
    EXPECT_EQ(s.dialog.GetCurSel(1008), -1);
    EXPECT_EQ(s.dialog.GetCurSel(1040), -1);
    EXPECT_EQ(s.dialog.GetCurSel(2023), -1);
    s.Ok();  // read back as "none"
    EXPECT_EQ(s.Key("Snazziness"), "65535");
    EXPECT_EQ(s.Key("ColorRotation"), "65535");
}

// In both runs the colour controls stay disabled and read N/A or Static, before, during and after
// Choose Randomly. OK writes ColorRotation 0 but keeps the stored bands, widths and PotLuck6.
TEST(MainDialogNoPalette, ColourControlsStayDisabledAndKeepTheirValues) {
    for (const bool randomStored : {false, true}) {
        SCOPED_TRACE(randomStored ? "Choose Randomly stored on" : "Choose Randomly stored off");
        Session s(/*palette=*/false);
        s.settings.Set("ColorRotation", "2");
        s.settings.Set("ColorBands", "100");
        s.settings.Set("ColorBandWidth", "50");
        s.settings.Set("PotLuck6", "1");
        s.settings.Set("PotLuck8", "1");
        if (randomStored) s.settings.Set("AllRandom", "1");
        s.Open();
        FakeDialog& d = s.dialog;
        const int paletteOnly[] = {2023, 2033, 2018, 2032, 2020, 2031, 1008};
        auto expectColourControls = [&](const char* when) {
            SCOPED_TRACE(when);
            for (int id : paletteOnly) EXPECT_FALSE(d.IsEnabled(id)) << id;
            EXPECT_EQ(d.GetText(2022), "N/A");
            EXPECT_EQ(d.GetText(2021), "N/A");
            EXPECT_EQ(d.GetItemText(2023, d.GetCurSel(2023)), "Static");
        };
        expectColourControls("at open");
        EXPECT_EQ(d.IsChecked(2044), randomStored);
        // When the box was stored off, it is ticked here so that the checks run with random play
        // on.
        if (!randomStored) s.Click(2044);
        expectColourControls("with Choose Randomly on");
        s.Click(2044);
        ASSERT_FALSE(d.IsChecked(2044));
        expectColourControls("after Choose Randomly off again");
        EXPECT_EQ(d.IsEnabled(2006), true);  // the rest of the design is back
        EXPECT_EQ(d.IsEnabled(1030), true);
        s.Ok();
        EXPECT_EQ(s.Key("ColorRotation"), "0");
        EXPECT_EQ(s.Key("ColorBands"), "100");
        EXPECT_EQ(s.Key("ColorBandWidth"), "50");
        EXPECT_EQ(s.Key("PotLuck6"), "1");
        EXPECT_EQ(s.Key("AllRandom"), "0");
    }
}

// Help is opened with an empty keyword, and the message is shown only when opening fails. Neither
// path ends the dialog or reports the click handled.
TEST(MainDialogCommands, HelpFallsBackToAMessage) {
    for (const bool opens : {true, false}) {
        Session s;
        s.Open();
        s.dialog.helpOpens = opens;
        EXPECT_FALSE(s.Click(kHelpButton));
        EXPECT_EQ(s.dialog.helpKeywords, std::vector<std::string>{""});
        if (opens) {
            EXPECT_TRUE(s.dialog.messages.empty());
        } else {
            ASSERT_EQ(s.dialog.messages.size(), 1u);
            EXPECT_EQ(s.dialog.messages[0].first,
                      "Experiment with all the various controls.  Nearly every combination looks cool!  If you "
                      "like it, feel free to send money.  Have Fun!");
            EXPECT_EQ(s.dialog.messages[0].second, "Vortelle");
        }
        EXPECT_FALSE(s.dialog.endResult.has_value());
    }
}

// Configure Audio (1012) follows the Audio box. Clicking it runs template 2005 without closing the
// main dialog.
TEST(MainDialogCommands, AudioBoxEnablesConfigureAudioWhichOpensTheAudioDialog) {
    Session s;
    s.Open();
    FakeDialog& d = s.dialog;
    EXPECT_FALSE(d.IsEnabled(1012));
    EXPECT_FALSE(s.Click(1010));
    EXPECT_TRUE(d.IsEnabled(1012));
    EXPECT_FALSE(s.Click(1012));
    EXPECT_EQ(d.dialogsRun, std::vector<int>{2005});
    EXPECT_FALSE(d.endResult.has_value());
    s.Click(1010);
    EXPECT_FALSE(d.IsEnabled(1012));
}

TEST(MainDialogCommands, CancelWritesNothing) {
    Session s;
    s.settings.Set("LastSpeed", "500");
    s.Open();
    const std::string before = s.settings.Text();
    // Every kind of change is made (a scroll, a box, an edit, a radio, a selection, random play),
    // and Cancel must still leave the recorder empty.
    s.dialog.Scroll(s.procedure, 2006, SB_PAGEDOWN);
    s.Click(2004);
    s.Type(1030, "9");
    s.Click(1004);
    s.Click(1010);
    s.dialog.SelectOnly(2035, {"Bees", "Swarm"});
    s.Click(2044);
    s.Cancel();
    EXPECT_TRUE(s.settings.recorder().written.empty());
    EXPECT_EQ(s.settings.Text(), before);
}

TEST(MainDialogCommands, CancelKeepsWhatAddRemoveAndSubDialogsWrote) {
    struct Case {
        const char* name;
        std::function<void(Session&)> act;
        std::function<void(Session&)> check;
    };
    // Add, Remove and the sub-dialogs' OK write straight away, so their results survive Cancel.
    // The 38 built-ins fill slots 1 to 38, so Add takes 39, and Bees sits in slot 17.
    const Case cases[] = {
        {"Add",
         [](Session& s) {
             s.Type(2039, "Mine");
             s.Click(2037);
         },
         [](Session& s) { EXPECT_EQ(s.settings.Slot(39), "Mine,7,0,100,120,80,8,1,0,11,0,1,0,0,1000,1,1,1"); }},
        {"Remove",
         [](Session& s) {
             s.dialog.SelectOnly(2035, {"Bees"});
             s.Click(2038);
         },
         [](Session& s) { EXPECT_EQ(s.settings.Slot(17), ""); }},
        {"Palette OK",
         [](Session& s) {
             // Each sub-dialog sets its value and presses OK, returning the result its procedure
             // passed to EndDialog.
             s.dialog.onRunDialog = [](int, DialogProcedure& p, FakeDialog& sub) {
                 sub.SetText(1014, "40");
                 sub.Click(p, IDOK);
                 return *sub.endResult;
             };
             s.Click(1021);
         },
         [](Session& s) { EXPECT_EQ(s.Key("RedMin"), "40"); }},
        {"Speed OK",
         [](Session& s) {
             s.dialog.onRunDialog = [](int, DialogProcedure& p, FakeDialog& sub) {
                 sub.SetText(1015, "33");
                 sub.Click(p, IDOK);
                 return *sub.endResult;
             };
             s.Click(1022);
         },
         [](Session& s) { EXPECT_EQ(s.Key("SpeedInterval"), "33"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.Open();
        c.act(s);
        s.Cancel();
        c.check(s);
        // Cancel itself wrote none of the main dialog's keys.
        EXPECT_EQ(s.Key("Symmetry"), "<missing>");
    }
}

// Each sub-dialog is centred once. The second palette dialog opens with 254/255, not the 300/100
// typed in the first. The speed dialog shows the stored 1234.9 truncated to 1234.
TEST(MainDialogCommands, SubDialogsOpenOverTheMainDialogAndSeeWhatTheyWrote) {
    Session s;
    s.settings.Set("LastSpeed", "1234.9");
    s.Open();
    std::vector<std::string> shown;
    s.dialog.onRunDialog = [&](int templateId, DialogProcedure& p, FakeDialog& sub) {
        EXPECT_EQ(sub.centred, 1);
        if (templateId == 102) {
            shown.push_back(sub.GetText(1014) + "/" + sub.GetText(1017));
            sub.SetText(1014, "300");
            sub.SetText(1017, "100");
        } else {
            shown.push_back(sub.GetText(1023));
        }
        sub.Click(p, IDOK);
        return *sub.endResult;
    };
    EXPECT_FALSE(s.Click(1021));
    EXPECT_FALSE(s.Click(1021));
    EXPECT_FALSE(s.Click(1022));
    EXPECT_EQ(s.dialog.dialogsRun, (std::vector<int>{102, 102, 103}));
    EXPECT_EQ(shown, (std::vector<std::string>{"0/255", "254/255", "Previous throughput = 1234 lines/sec"}));
    EXPECT_FALSE(s.dialog.endResult.has_value());
}

// LastSpeed is parsed as a real number and truncated toward zero: −7.5 gives −7, and text with no
// leading number gives 0. 5000000000 wraps to 32 bits as 5000000000 − 4294967296 = 705032704.
TEST(MainDialogOpen, PreviousThroughputIsReadAsARealAndTruncated) {
    struct Case {
        const char* stored;  // nullptr: no key
        std::int32_t expected;
    };
    const Case cases[] = {{nullptr, 0}, {"1234.9", 1234}, {"-7.5", -7},  {"abc", 0},
                          {"  42", 42}, {"1e3", 1000},    {"88lines", 88}, {"+5", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        Session s;
        if (c.stored) s.settings.Set("LastSpeed", c.stored);
        s.Open();
        EXPECT_EQ(s.procedure.previousThroughput(), c.expected);
    }
    EXPECT_EQ(ParseThroughput("inf"), 0);
    EXPECT_EQ(ParseThroughput("5000000000"), std::int32_t(5000000000 - 4294967296));
}

// Commands and scrolls report unhandled. A scroll naming the rotation list, which is not a slider,
// must leave the Symmetry label alone.
TEST(MainDialogCommands, OnlyOkAndCancelReportHandled) {
    Session s;
    s.Open();
    for (int id : {2004, 2033, 1010, 2055, 1003, 2036}) EXPECT_FALSE(s.Click(id)) << id;
    EXPECT_FALSE(s.procedure.OnHScroll(s.dialog, 2006, SB_LINEDOWN, 0));
    // A scroll message from a control that is no slider changes no label.
    const std::string before = s.dialog.GetText(2007);
    s.procedure.OnHScroll(s.dialog, 2023, SB_PAGEDOWN, 0);
    EXPECT_EQ(s.dialog.GetText(2007), before);
}

}  // namespace
}  // namespace vortelle::config::testing
