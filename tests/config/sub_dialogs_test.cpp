/*
 * Tests the palette and speed sub-dialogs by driving their procedures through a FakeDialog against
 * a TempSettings file. Each test builds a settings::Parameters and hands it, together with the
 * store, to the dialog procedure. It then calls OnInitDialog, edits control texts and clicks
 * buttons. OK is checked through the recorder's ordered list of written keys, through the
 * Parameters object and, for speed, through a fresh read of the file. Help and Cancel are checked
 * to write nothing, and in both dialogs the first edit field has id 1014.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/palette_dialog.h"
#include "config/speed_dialog.h"
#include "fake_dialog.h"
#include "settings_fixture.h"

namespace vortelle::config::testing {
namespace {

// Opening centres the dialog once and fills six edit fields from the Parameters passed in: ids
// 1014 to 1016 get the minimums and 1017 to 1019 the maximums.
TEST(PaletteDialog, OpensCentredWithTheLimits) {
    TempSettings settings;
    settings::Parameters p;
    p.RedMin = 10, p.GreenMin = 20, p.BlueMin = 30, p.RedMax = 110, p.GreenMax = 120, p.BlueMax = 130;
    PaletteDialog procedure(settings.store(), p);
    FakeDialog d(PaletteDialogControls());
    EXPECT_TRUE(procedure.OnInitDialog(d));
    EXPECT_EQ(d.centred, 1);
    const std::pair<int, const char*> shown[] = {{1014, "10"},  {1015, "20"},  {1016, "30"},
                                                 {1017, "110"}, {1018, "120"}, {1019, "130"}};
    for (const auto& [id, text] : shown) EXPECT_EQ(d.GetText(id), text) << id;
}

TEST(PaletteDialog, OkBringsEachColourIntoRangeAndWritesInOrder) {
    struct Case {
        const char* lowest;
        const char* highest;
        const char* min;
        const char* max;
    };
    // Each case is typed into one colour's pair of fields, together with the pair OK should store.
    // The expected pairs clamp each value to 0..255 and force the maximum above the minimum.
    // "300"/"100" clamps the minimum to 255, which leaves no room above it, so the pair becomes
    // 254/255. "50"/"50" becomes 50/51. Unparsable "abc" and empty text both read as 0, giving
    // 0/1.
    const Case cases[] = {
        {"300", "100", "254", "255"}, {"-20", "0", "0", "1"},     {"100", "999", "100", "255"},
        {"abc", "", "0", "1"},        {"70000", "5", "254", "255"},  // 16 bits of 70000 are 4464
        {"12", "200", "12", "200"},   {"50", "50", "50", "51"},
    };
    const char* colours[] = {"Red", "Green", "Blue"};
    // Every case runs once per colour on a fresh file and Parameters, so the recorder sees only
    // the writes of that one OK.
    for (const Case& c : cases) {
        for (int colour = 0; colour < 3; ++colour) {
            SCOPED_TRACE(std::string(colours[colour]) + " " + c.lowest + "/" + c.highest);
            TempSettings settings;
            settings::Parameters p;
            PaletteDialog procedure(settings.store(), p);
            FakeDialog d(PaletteDialogControls());
            procedure.OnInitDialog(d);
            d.SetText(1014 + colour, c.lowest);
            d.SetText(1017 + colour, c.highest);
            // The click itself returns false, yet OK ends the dialog with result 1.
            EXPECT_FALSE(d.Click(procedure, IDOK));
            EXPECT_EQ(d.endResult, 1);
            // All six keys are written, every Min before every Max and each group in the order
            // Red, Green, Blue. The colours not edited are written as 0 and 255.
            std::vector<std::string> expected;
            for (const char* bound : {"Min", "Max"})
                for (int other = 0; other < 3; ++other) {
                    const bool min = std::string(bound) == "Min";
                    const char* value = other == colour ? (min ? c.min : c.max) : (min ? "0" : "255");
                    expected.push_back(std::string(colours[other]) + bound + "=" + value);
                }
            EXPECT_EQ(settings.recorder().written, expected);
            // The edited colour's minimum must also reach the Parameters object, not only the
            // file.
            EXPECT_EQ(std::to_string(colour == 0 ? p.RedMin : colour == 1 ? p.GreenMin : p.BlueMin), c.min);
        }
    }
}

TEST(PaletteDialog, CancelAndHelpWriteNothing) {
    TempSettings settings;
    settings::Parameters p;
    PaletteDialog procedure(settings.store(), p);
    FakeDialog d(PaletteDialogControls());
    procedure.OnInitDialog(d);
    d.SetText(1014, "99");
    // Help passes the dialog's own keyword and leaves the dialog open.
    EXPECT_FALSE(d.Click(procedure, kHelpButton));
    EXPECT_EQ(d.helpKeywords, std::vector<std::string>{"Palette"});
    EXPECT_FALSE(d.endResult.has_value());
    // Cancel also ends with result 1, so only the empty write list and the unchanged RedMin tell
    // it apart from OK. The "99" typed earlier is dropped.
    EXPECT_FALSE(d.Click(procedure, IDCANCEL));
    EXPECT_EQ(d.endResult, 1);
    EXPECT_TRUE(settings.recorder().written.empty());
    EXPECT_EQ(p.RedMin, 0);
}

// The throughput passed to the constructor, zero and negative included, is shown as typed in
// control 1023.
TEST(SpeedDialog, OpensCentredWithValuesAndThePreviousThroughput) {
    for (const std::int32_t throughput : {0, 48213, -12}) {
        TempSettings settings;
        settings::Parameters p;
        p.SpeedGroupSize = 30, p.SpeedInterval = 40, p.Divisor = 2;
        SpeedDialog procedure(settings.store(), p, throughput);
        FakeDialog d(SpeedDialogControls());
        EXPECT_TRUE(procedure.OnInitDialog(d));
        EXPECT_EQ(d.centred, 1);
        EXPECT_EQ(d.GetText(1014), "30");
        EXPECT_EQ(d.GetText(1015), "40");
        EXPECT_EQ(d.GetText(1016), "2");
        EXPECT_EQ(d.GetText(1023), "Previous throughput = " + std::to_string(throughput) + " lines/sec");
    }
}

TEST(SpeedDialog, OkLimitsAndWritesIntervalFirst) {
    struct Case {
        const char* typed[3];  // sets, interval, divisor
        const char* written[3];  // SpeedInterval, SpeedGroupSize, Divisor
    };
    // The cases show the bounds: sets 1..1000 (stored as SpeedGroupSize), interval 5..1000 and
    // divisor 1..50. Negative and unparsable text falls to the lower bound, so typed -4, 4 and -1
    // become sets 1, interval 5 and divisor 1.
    const Case cases[] = {
        {{"0", "0", "0"}, {"5", "1", "1"}},
        {{"5000", "5000", "5000"}, {"1000", "1000", "50"}},
        {{"75", "20", "3"}, {"20", "75", "3"}},
        {{"-4", "4", "-1"}, {"5", "1", "1"}},
        {{"abc", "", "x9"}, {"5", "1", "1"}},
        {{"70000", "7", "51"}, {"7", "1000", "50"}},  // 16 bits of 70000 are 4464
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed[0]) + "/" + c.typed[1] + "/" + c.typed[2]);
        TempSettings settings;
        settings::Parameters p;
        SpeedDialog procedure(settings.store(), p, 0);
        FakeDialog d(SpeedDialogControls());
        procedure.OnInitDialog(d);
        for (int i = 0; i < 3; ++i) d.SetText(1014 + i, c.typed[i]);
        EXPECT_FALSE(d.Click(procedure, IDOK));
        EXPECT_EQ(d.endResult, 1);
        EXPECT_EQ(settings.recorder().written,
                  (std::vector<std::string>{std::string("SpeedInterval=") + c.written[0],
                                            std::string("SpeedGroupSize=") + c.written[1],
                                            std::string("Divisor=") + c.written[2]}));
        // Get reads the file through a separate IniFileProfile, so this shows the value reached
        // the file and not just the recorder.
        EXPECT_EQ(settings.Get("SpeedGroupSize"), c.written[1]);
    }
}

TEST(SpeedDialog, CancelAndHelpWriteNothing) {
    TempSettings settings;
    settings::Parameters p;
    SpeedDialog procedure(settings.store(), p, 0);
    FakeDialog d(SpeedDialogControls());
    procedure.OnInitDialog(d);
    d.SetText(1014, "99");
    EXPECT_FALSE(d.Click(procedure, kHelpButton));
    EXPECT_EQ(d.helpKeywords, std::vector<std::string>{"Speed Limit"});
    EXPECT_FALSE(d.endResult.has_value());
    EXPECT_FALSE(d.Click(procedure, IDCANCEL));
    EXPECT_EQ(d.endResult, 1);
    EXPECT_TRUE(settings.recorder().written.empty());
    // p is never assigned, so this checks that Cancel left its default-constructed group size in
    // place.
    EXPECT_EQ(p.SpeedGroupSize, 12);
}

}  // namespace
}  // namespace vortelle::config::testing
