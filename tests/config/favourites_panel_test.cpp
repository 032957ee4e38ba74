/*
 * Drives the favourites part of the main dialog through a Session, which pairs the dialog
 * procedure with a FakeDialog and a settings file. The tests cover how typed names are cleaned and
 * compared, how Add (2037), Remove (2038) and double-clicks on the list (2035) read and write the
 * numbered slots, and how Choose Randomly (2044) narrows the list and fills the AllRandom and
 * FavList keys. Each test seeds slots or keys first and calls Open before any Type, Click or
 * Scroll. It then checks the controls, the slots, or the keys read back after Ok.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/favourites_panel.h"
#include "session.h"

namespace vortelle::config::testing {
namespace {

// Pads to three digits, so 7 gives "Fav007". The padding makes the names sort in slot order, and
// the tests rely on that when they compare list contents.
std::string Numbered(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Fav%03d", i);
    return name;
}

// Favourites "Fav001".. with a small design each.
std::vector<std::string> NumberedFavourites(int count) {
    std::vector<std::string> out;
    // Slot i gets "Fav" plus i, followed by the same ten design fields. Ten fields is the short
    // form that the load tests accept.
    for (int i = 1; i <= count; ++i) out.push_back(Numbered(i) + ",5,0,10,250,50,11,1,210,6,0");
    return out;
}

// Sorts a copy so that expected lists can be given in any order and still compare equal to the
// dialog's sorted list.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Each case pairs typed text with the stored name. Commas become semicolons, tabs become spaces,
// the ends are trimmed, and a trailing control byte is dropped. The length limit is 48 characters,
// not bytes. So 49 one-byte letters keep 48, and "x" followed by fifty four-byte characters keeps
// "x" plus 47 of them.
TEST(FavouriteNames, AreCleanedSoTheyReadBackWhole) {
    const std::string longName(60, 'a');
    auto repeat = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    };
    // A two-byte character. The cases use it to show that the 48-character cut never splits a
    // character.
    const std::string e = "\xC3\xA9";            // "é", two bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // a musical clef, four bytes
    const struct {
        std::string typed, stored;
    } cases[] = {
        {"Red, White", "Red; White"},   {"Tab\there", "Tab here"},   {"  padded  ", "padded"},
        {",,,", ";;;"},                 {"\t\n", ""},                {"   ", ""},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"}, {"Line\x7F", "Line"},        {"Star", "Star"},
        // Cut at 48 characters, however many bytes they take.
        {longName, std::string(48, 'a')},
        {std::string(47, 'a') + e, std::string(47, 'a') + e},
        {std::string(48, 'a') + e, std::string(48, 'a')},
        {repeat(e, 60), repeat(e, 48)},
        {"x" + repeat(clef, 50), "x" + repeat(clef, 47)},
        {repeat(e, 47) + " " + e, repeat(e, 47)},  // no blank left at the end
    };
    // The typed text is streamed into the failure message, so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(CleanFavouriteName(c.typed), c.stored) << c.typed;
}

// Names match under Unicode case folding, as the dialog's list sorts them.
TEST(FavouriteNames, MatchWithoutRegardToCaseInAnyScript) {
    // Each pair is checked both ways round, so the match must be symmetric. Bytes that are not
    // valid UTF-8 still fold their ASCII letters ("Caf" matches "caf") but compare exactly
    // otherwise.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Star", "STAR", true},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},  // été, ÉTÉ
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", true},  // Москва, МОСКВА
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82", true},  // ΣΟΦΟΣ, σοφος with final sigma
        {"Star", "Starfish", false},
        {"\xC3\xA9t\xC3\xA9", "ete", false},                  // accents count
        {"Stra\xC3\x9F" "e", "STRASSE", false},                 // one letter is not two
        {"Caf\xE9", "CAF\xC9", false},                          // bytes that are no UTF-8 match only themselves
        {"Caf\xE9", "caf\xE9", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameFavouriteName(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(SameFavouriteName(c.b, c.a), c.same) << c.b << " / " << c.a;
    }

    // Add replaces, Remove frees and Choose Randomly marks across case.
    const std::string ete = "\xC3\xA9t\xC3\xA9,5,0,10,250,50,11,1,210,6,0";
    const std::string upper = "\xC3\x89T\xC3\x89";
    Session s;
    s.settings.SetFavourites({ete, "Zulu,5,0,10,250,50,11,1,210,6,0", "Yankee,5,0,10,250,50,11,1,210,6,0"});
    s.Open();
    // Adding the upper-case spelling replaces slot 1 rather than taking slot 4. The list stays at
    // three entries.
    s.Type(2039, upper);
    s.Click(2037);
    EXPECT_EQ(ListedName(s.settings.Slot(1)), upper);
    EXPECT_EQ(s.settings.Slot(4), "");
    EXPECT_EQ(s.dialog.GetCount(2035), 3);
    // The slot changes case behind the dialog's back; its entry still marks it.
    s.settings.SetSlot(1, ete);
    s.dialog.SelectOnly(2035, {upper, "Zulu"});
    s.Click(2044);
    s.Ok();
    EXPECT_EQ(s.Key("FavList").substr(0, 3), "YYN");
}

// A favourite whose name is 48 accented characters is listed whole, and Remove
// finds it, though it takes twice as many bytes.
TEST(FavouriteNames, LongAccentedNamesReadBackWhole) {
    std::string name;
    for (int i = 0; i < 47; ++i) name += "\xC3\xA9";
    // "a" plus 47 two-byte characters is 48 characters in 95 bytes. Cutting at 48 bytes would land
    // inside a character.
    name = "a" + name;  // odd, so a cut by bytes would split a character
    Session s;
    s.settings.SetFavourites({name + ",5,0,10,250,50,11,1,210,6,0", "Zulu,5,0,10,250,50,11,1,210,6,0"});
    s.Open();
    EXPECT_EQ(Sorted(s.dialog.Items(2035)), Sorted({name, "Zulu"}));
    s.dialog.SelectOnly(2035, {name});
    s.Click(2038);
    EXPECT_EQ(s.settings.Slot(1), "");
    EXPECT_EQ(s.dialog.Items(2035), std::vector<std::string>{"Zulu"});
}

// The listed name is the cleaned one, and loading and removing must find the slot by that cleaned
// name.
TEST(FavouritesAdd, NamesWithSeparatorsAreStoredCleanedAndWorkAsAnyOther) {
    const struct {
        const char* typed;
        const char* listed;
    } cases[] = {{"Red, White", "Red; White"}, {"A\tB", "A B"}, {"  Glow  ", "Glow"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Session s;
        s.settings.SetFavourites(NumberedFavourites(2));
        s.Open();
        // Symmetry is set to 42 before Add, so the stored design starts with 42. That lets the
        // later load be seen to restore it.
        s.dialog.Scroll(s.procedure, 2006, SB_THUMBPOSITION, 42);
        s.Type(2039, c.typed);
        s.Click(2037);
        EXPECT_EQ(s.dialog.Items(2035), Sorted({"Fav001", "Fav002", c.listed}));
        EXPECT_EQ(ListedName(s.settings.Slot(3)), c.listed);
        // Slot 3 holds the cleaned name followed by the full 17-field design taken from the
        // dialog's current controls.
        EXPECT_EQ(s.settings.Slot(3).substr(std::string(c.listed).size()), ",42,0,100,120,80,8,1,0,11,0,1,0,0,1000,1,1,1");

        // It loads back by its listed name, and Remove finds its slot.
        s.dialog.Scroll(s.procedure, 2006, SB_THUMBPOSITION, 3);
        s.dialog.DoubleClick(s.procedure, 2035, c.listed);
        EXPECT_EQ(s.dialog.GetText(2007), "42");
        s.dialog.SelectOnly(2035, {c.listed});
        s.Click(2038);
        EXPECT_EQ(s.settings.Slot(3), "");
        EXPECT_EQ(s.dialog.Items(2035), Sorted({"Fav001", "Fav002"}));
    }
}

// "Starfish" shares a prefix with "Star" and must never be taken for it. A case-only difference
// replaces the slot, and the list then shows the new spelling.
TEST(FavouritesAdd, ReplacesOnlyTheSameNameIgnoringCase) {
    const std::string star = "Star,5,0,10,250,50,11,1,210,6,0";
    const std::string starfish = "Starfish,3,0,10,250,50,11,1,210,6,0";
    const struct {
        const char* what;
        std::vector<std::string> favourites;
        const char* typed;
        std::vector<std::string> listed;
        std::vector<std::string> slots;  // slots 1.. afterwards, by name
    } cases[] = {
        {"Star over Star and Starfish", {star, starfish}, "Star", {"Star", "Starfish"}, {"Star", "Starfish"}},
        {"Star beside Starfish", {starfish}, "Star", {"Star", "Starfish"}, {"Starfish", "Star"}},
        {"star in other case", {star, starfish}, "star", {"star", "Starfish"}, {"star", "Starfish"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.settings.SetFavourites(c.favourites);
        s.Open();
        s.Type(2039, c.typed);
        s.Click(2037);
        EXPECT_EQ(s.dialog.Items(2035), c.listed);
        for (std::size_t i = 0; i < c.slots.size(); ++i)
            EXPECT_EQ(ListedName(s.settings.Slot(int(i) + 1)), c.slots[i]) << "slot " << i + 1;
        EXPECT_EQ(s.settings.Slot(int(c.slots.size()) + 1), "");
        // The starfish is never touched.
        const auto fish = std::find(c.slots.begin(), c.slots.end(), "Starfish") - c.slots.begin();
        EXPECT_EQ(s.settings.Slot(int(fish) + 1), starfish);
        EXPECT_EQ(s.dialog.GetText(2039), c.typed);  // the edit keeps its text
    }
}

// Slot 2 is free and C sits in slot 4. Re-adding C moves it to slot 2 and empties slot 4 instead
// of rewriting slot 4 in place.
TEST(FavouritesAdd, AnExistingNameMovesToTheFirstFreeSlot) {
    Session s;
    s.settings.SetFavourites({"A,1,0,10,250,50,11,1,210,6,0", "", "B,1,0,10,250,50,11,1,210,6,0",
                              "C,1,0,10,250,50,11,1,210,6,0"});
    s.Open();
    s.Type(2039, "C");
    s.Click(2037);
    EXPECT_EQ(ListedName(s.settings.Slot(2)), "C");
    EXPECT_EQ(s.settings.Slot(4), "");
    EXPECT_EQ(s.dialog.Items(2035), (std::vector<std::string>{"A", "B", "C"}));
}

// Add follows whether the name edit has any text. Choose Randomly is disabled with one favourite
// and becomes enabled once Add makes two.
TEST(FavouritesAdd, NameEditEnablesAddAndAddEnablesChooseRandomly) {
    Session s;
    s.settings.SetFavourites(NumberedFavourites(1));
    s.Open();
    EXPECT_FALSE(s.dialog.IsEnabled(2037));
    EXPECT_FALSE(s.dialog.IsEnabled(2044));
    s.Type(2039, "x");
    EXPECT_TRUE(s.dialog.IsEnabled(2037));
    s.Type(2039, "");
    EXPECT_FALSE(s.dialog.IsEnabled(2037));
    s.Type(2039, "Second");
    s.Click(2037);
    EXPECT_TRUE(s.dialog.IsEnabled(2044));
    // Blanks alone name nothing: nothing is stored.
    s.Type(2039, "   ");
    s.Click(2037);
    EXPECT_EQ(s.dialog.GetCount(2035), 2);
    EXPECT_EQ(s.settings.Slot(3), "");
}

TEST(FavouritesAdd, RecordsRandomBoxesAndNoPaletteLabels) {
    // The same clicks are run with and without a palette display, and the stored Add strings
    // differ only in the colour fields.
    for (const bool palette : {true, false}) {
        SCOPED_TRACE(palette ? "palette" : "no palette");
        Session s(palette);
        s.settings.SetFavourites(NumberedFavourites(2));
        s.Open();
        s.Click(2005);  // Spin random
        if (palette) s.Click(2033);
        s.Click(1002);
        s.Click(2056);
        // Add stores the low 16 bits as signed: 40000 − 65536 = −25536. PenWidth 20 also passes
        // through unclamped.
        s.Type(1006, "40000");  // not limited here: 16 bits of it
        s.Type(1030, "20");
        s.Type(2039, "Mixed");
        s.Click(2037);
        EXPECT_EQ(s.settings.Slot(3), palette ? "Mixed,7,X,100,120,80,8,X,0,11,0,2,0,1,-25536,1,20,1"
                                              : "Mixed,7,X,100,120,80,8,0,N/A,N/A,0,2,0,1,-25536,1,20,1");
    }
}

// Ten numbered favourites fill slots 1 to 10, so each entry's slot number matches its name.
TEST(FavouritesRemove, FreesTheSlotsOfSelectedEntries) {
    Session s;
    s.settings.SetFavourites(NumberedFavourites(10));
    s.Open();
    s.dialog.SelectOnly(2035, {"Fav002", "Fav005", "Fav010"});
    s.Click(2038);
    for (int slot = 1; slot <= 10; ++slot) {
        const bool removed = slot == 2 || slot == 5 || slot == 10;
        EXPECT_EQ(s.settings.Slot(slot).empty(), removed) << slot;
    }
    EXPECT_EQ(s.dialog.GetCount(2035), 7);
    EXPECT_TRUE(s.dialog.IsEnabled(2044));

    // An entry whose slot was emptied behind the dialog's back stays listed.
    s.settings.SetSlot(1, "");
    s.dialog.SelectOnly(2035, {"Fav001", "Fav003", "Fav004", "Fav006", "Fav007", "Fav008"});
    s.Click(2038);
    EXPECT_EQ(s.dialog.Items(2035), (std::vector<std::string>{"Fav001", "Fav009"}));
    EXPECT_TRUE(s.dialog.IsEnabled(2044));
    s.dialog.SelectOnly(2035, {"Fav009"});
    s.Click(2038);
    // With Fav001 as the only listed entry, Choose Randomly is disabled again. While two entries
    // remained it stayed enabled.
    EXPECT_FALSE(s.dialog.IsEnabled(2044));
}

// Zero or one selected entries at the tick do not narrow the list. All ten stay listed but
// unselected, scrolled to the top, and disabled, along with the design controls.
TEST(FavouritesChooseRandomly, FewerThanTwoSelectedKeepsTheListAndMarksEverything) {
    for (const int selected : {0, 1}) {
        SCOPED_TRACE(selected);
        Session s;
        s.settings.SetFavourites(NumberedFavourites(10));
        s.Open();
        s.dialog.SelectOnly(2035, selected ? std::vector<std::string>{"Fav004"} : std::vector<std::string>{});
        s.Click(2044);
        EXPECT_EQ(s.dialog.GetCount(2035), 10);
        EXPECT_TRUE(s.dialog.SelectedItems(2035).empty());
        EXPECT_EQ(s.dialog.TopIndex(2035), 0);
        EXPECT_FALSE(s.dialog.IsEnabled(2035));
        for (int id : {2004, 2006, 2033, 2023, 1001, 2055, 1006, 1030, 2036, 2038, 1008, 1040, 2039, 2037})
            EXPECT_FALSE(s.dialog.IsEnabled(id)) << id;
        for (int id : {2044, 1010, 1009, 1021, 1022, 2046}) EXPECT_TRUE(s.dialog.IsEnabled(id)) << id;
        s.Ok();
        EXPECT_EQ(s.Key("AllRandom"), "1");
        // Every mark is Y, written as 128 characters even though only ten slots are used.
        EXPECT_EQ(s.Key("FavList"), std::string(128, 'Y'));
    }
}

// Three selected entries become the only listed ones. Clearing the box brings all ten back with
// those three selected again.
TEST(FavouritesChooseRandomly, SelectedEntriesBecomeTheMarksAndComeBackSelected) {
    Session s;
    s.settings.SetFavourites(NumberedFavourites(10));
    s.Open();
    // The Symmetry box is ticked before random play, so clearing Choose Randomly must re-enable
    // the controls but leave the Symmetry bar (2006) disabled.
    s.Click(2004);  // Symmetry random before, so its bar stays disabled after
    s.dialog.SelectOnly(2035, {"Fav002", "Fav007", "Fav009"});
    s.Click(2044);
    EXPECT_EQ(s.dialog.Items(2035), (std::vector<std::string>{"Fav002", "Fav007", "Fav009"}));
    EXPECT_TRUE(s.dialog.SelectedItems(2035).empty());

    s.Click(2044);
    EXPECT_TRUE(s.dialog.IsEnabled(2035));
    EXPECT_EQ(s.dialog.GetCount(2035), 10);
    EXPECT_EQ(s.dialog.SelectedItems(2035), (std::vector<std::string>{"Fav002", "Fav007", "Fav009"}));
    for (int id : {2004, 2008, 2023, 2033, 1004, 1006, 2036, 2038, 1008, 2039}) EXPECT_TRUE(s.dialog.IsEnabled(id)) << id;
    EXPECT_FALSE(s.dialog.IsEnabled(2006));  // its box is ticked
    EXPECT_FALSE(s.dialog.IsEnabled(2037));  // no name typed

    // A second tick uses the three reselected entries as marks.
    s.Click(2044);
    s.Ok();
    std::string marks(255, 'N');
    // The FavList string has 255 positions, and slot n's mark is at index n − 1. Slots 2, 7 and 9
    // give Y at indexes 1, 6 and 8.
    for (int slot : {2, 7, 9}) marks[std::size_t(slot - 1)] = 'Y';
    EXPECT_EQ(s.Key("FavList"), marks);
    EXPECT_EQ(s.Key("AllRandom"), "1");
}

TEST(FavouritesChooseRandomly, StoredOnOpensWithTheMarkedOnlyAndClearingShowsAll) {
    Session s;
    s.settings.SetFavourites(NumberedFavourites(6));
    s.settings.Set("AllRandom", "1");
    // Marks slots 2, 5 and 6 of six. Opening with AllRandom 1 lists only those three.
    s.settings.Set("FavList", "NYNNYY");
    s.Open();
    EXPECT_TRUE(s.dialog.IsChecked(2044));
    EXPECT_EQ(s.dialog.Items(2035), (std::vector<std::string>{"Fav002", "Fav005", "Fav006"}));
    EXPECT_FALSE(s.dialog.IsEnabled(2035));
    EXPECT_FALSE(s.dialog.IsEnabled(2006));
    EXPECT_FALSE(s.dialog.IsEnabled(1001));
    s.Click(2044);
    EXPECT_EQ(s.dialog.GetCount(2035), 6);
    EXPECT_EQ(s.dialog.SelectedItems(2035), (std::vector<std::string>{"Fav002", "Fav005", "Fav006"}));
    EXPECT_TRUE(s.dialog.IsEnabled(2006));
    s.Ok();
    EXPECT_EQ(s.Key("AllRandom"), "0");
    // OK with random play off writes AllRandom 0 but leaves the stored marks as they were.
    EXPECT_EQ(s.Key("FavList"), "NYNNYY");  // not rewritten while random play is off
}

// Random play stored on with nothing to choose between: the dialog must not
// open with a design it cannot enable again.
TEST(FavouritesChooseRandomly, StoredOnWithFewerThanTwoFavouritesOpensUsable) {
    // With no favourite or only one, a stored AllRandom 1 must open with the box unticked and
    // disabled and every design control usable.
    const struct {
        const char* what;
        bool oneFavourite;
    } cases[] = {{"no favourite (file cannot be written, so none seeded)", false}, {"one favourite", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        if (c.oneFavourite) {
            s.settings.SetFavourites({"Alone,5,0,10,250,50,11,1,210,6,0"});
            s.settings.Set("AllRandom", "1");
        } else {
            // A read-only file with no favourites. Opening cannot write the built-in favourites
            // into it, so the list opens empty.
            s.settings.Replace("[ScreenSaver.Vortel]\nAllRandom=1\nVersion=29\n");
            s.settings.MakeReadOnly();
        }
        s.Open();
        EXPECT_FALSE(s.dialog.IsChecked(2044));
        EXPECT_FALSE(s.dialog.IsEnabled(2044));
        EXPECT_TRUE(s.dialog.IsEnabled(2035));
        for (int id : {2004, 2006, 2023, 1001, 2055, 1006, 1030, 2036, 2038, 1008, 1040, 2039})
            EXPECT_TRUE(s.dialog.IsEnabled(id)) << id;
        EXPECT_EQ(s.dialog.GetCount(2035), c.oneFavourite ? 1 : 0);
        s.Type(2039, "Name");
        EXPECT_TRUE(s.dialog.IsEnabled(2037));
        s.Ok();
        // AllRandom is only checked in the writable case, since the read-only file keeps its
        // stored 1.
        if (c.oneFavourite) {
            EXPECT_EQ(s.Key("AllRandom"), "0");
        }
    }
}

// 255 favourites fill every slot, so Add has nowhere to go and the file text must stay byte for
// byte the same.
TEST(FavouritesChooseRandomly, TwoHundredFiftyFiveFavouritesGiveTwoHundredFiftyFiveMarks) {
    Session s;
    s.settings.SetFavourites(NumberedFavourites(255));
    s.Open();
    EXPECT_EQ(s.dialog.GetCount(2035), 255);
    // No free slot: Add stores and lists nothing.
    const std::string before = s.settings.Text();
    s.Type(2039, "Extra");
    s.Click(2037);
    EXPECT_EQ(s.dialog.GetCount(2035), 255);
    EXPECT_EQ(s.settings.Text(), before);

    std::vector<std::string> all;
    for (int i = 1; i <= 255; ++i) all.push_back(Numbered(i));
    // Selecting all 255 before the tick gives 255 Y marks, one per slot.
    s.dialog.SelectOnly(2035, all);
    s.Click(2044);
    EXPECT_EQ(s.dialog.GetCount(2035), 255);
    s.Ok();
    EXPECT_EQ(s.Key("FavList"), std::string(255, 'Y'));
}

// One load case: the favourite's stored text, the label and edit texts after the double-click, the
// Depth radio then ticked, and keys checked after OK.
struct LoadCase {
    const char* what;
    const char* favourite;
    std::vector<std::pair<int, std::string>> texts;  // control id, text afterwards
    int radio;                                       // 0: none ticked
    std::vector<std::pair<const char*, const char*>> written;  // keys after OK
};

// The first case lists every field in order. The stored Spin −4 and Rotations −10 come back as 996
// and 990, each plus 1000. Splitting −500 shows as 500. Depth 6 ticks no radio and writes 4, while
// depth 0 ticks 1001 and writes 1.
TEST(FavouritesLoad, DoubleClickPutsTheDesignIntoTheControls) {
    const LoadCase cases[] = {
        {"all 17 fields",
         "Full,12,-4,200,100,150,-10,2,300,100,90,3,1,1,-500,4,7,2",
         {{2007, "12"}, {2009, "-4"}, {2011, "200"}, {2013, "100"}, {2015, "150"}, {2017, "-10"}, {2022, "300"},
          {2021, "100"}, {2047, "90"}, {1006, "500"}, {1030, "7"}},
         1003,
         {{"Symmetry", "12"}, {"Spin", "996"}, {"Rotations", "990"}, {"ColorRotation", "2"}, {"ColorBands", "300"},
          {"Cheese", "90"}, {"Depth", "3"}, {"Floating", "1"}, {"Migrating", "1"}, {"Splitting", "500"},
          {"Snazziness", "4"}, {"PenWidth", "7"}, {"CheeseType", "2"}, {"PotLuck0", "0"}}},
        {"random markers",
         "Randoms,X,1993,X,X,X,X,X,X,X,X",
         {{2007, "Random"}, {2009, "Random"}, {2015, "Random"}, {2022, "Random"}, {2047, "Random"}},
         1001,
         {{"Symmetry", "7"}, {"Spin", "1000"}, {"Speed", "80"}, {"PotLuck0", "1"}, {"PotLuck1", "1"},
          {"PotLuck8", "1"}, {"PotLuck9", "1"}, {"ColorRotation", "1"}}},
        {"ten fields keep the tail defaults",
         "Short,5,0,10,250,50,11,1,210,6,0",
         {{1006, "1000"}, {1030, "1"}},
         1001,
         {{"Depth", "1"}, {"Floating", "0"}, {"Splitting", "1000"}, {"Snazziness", "1"}, {"CheeseType", "1"}}},
        {"depth six", "Deep,1,1,10,10,10,1,1,1,11,0,6", {}, 0, {{"Depth", "4"}}},
        {"depth zero", "Zero,1,1,10,10,10,1,1,1,11,0,0,0,0,5,1", {{1006, "5"}}, 1001, {{"Depth", "1"}}},
        {"splitting too large, width too wide",
         "Wide,1,1,10,10,10,1,1,1,11,0,2,0,0,40000,1,99",
         {{1006, "0"}, {1030, "16"}},
         1002,
         {{"Splitting", "0"}, {"PenWidth", "16"}}},
        {"width zero", "Thin,1,1,10,10,10,1,1,1,11,0,2,0,0,7,1,0", {{1030, "1"}}, 1002, {{"PenWidth", "1"}}},
        // The saver's design start reads these as Splitting 0 and PenWidth 7.
        {"negative splitting, width beyond 16 bits",
         "Apart,1,1,10,10,10,1,1,1,11,0,2,0,0,-700,1,65543",
         {{1006, "700"}, {1030, "16"}},
         1002,
         {{"Splitting", "700"}, {"PenWidth", "16"}}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.settings.SetFavourites({c.favourite, "Other,1,1,1,1,1,1,1,1,1,1"});
        s.Open();
        // Put other values in first, so the load has something to change.
        s.Click(1004);
        s.Click(2055);
        s.Type(1006, "9");
        s.Type(1030, "9");
        const std::string name = ListedName(c.favourite);
        s.dialog.DoubleClick(s.procedure, 2035, name);
        // The double-clicked entry is left unselected, so a Remove straight after loading does not
        // delete it.
        EXPECT_TRUE(s.dialog.SelectedItems(2035).empty());  // a later Remove leaves it alone
        for (const auto& [id, text] : c.texts) EXPECT_EQ(s.dialog.GetText(id), text) << id;
        EXPECT_EQ(s.dialog.CheckedRadio(), c.radio);
        s.Ok();
        for (const auto& [key, value] : c.written) EXPECT_EQ(s.Key(key), value) << key;
    }
}

// The list cuts a name at its first comma; the saver (--design, the
// upgrade) also at a control character.
TEST(FavouriteNames, TheListAndTheSaverCutANameDifferently) {
    // ListedName stops only at the comma and keeps the tab. settings::FavouriteName also stops at
    // the tab. A plain name reads the same either way.
    EXPECT_EQ(ListedName("Tab\tName,5"), "Tab\tName");
    EXPECT_EQ(settings::FavouriteName("Tab\tName,5"), "Tab");
    EXPECT_EQ(ListedName("Plain,5"), settings::FavouriteName("Plain,5"));
}

// After loading Speed 150, the bar is dragged to 200. Ticking and clearing Speed's random box then
// returns to 150, the loaded value, and not to the dragged position.
TEST(FavouritesLoad, LoadedValuesAreWhatAClearedRandomBoxReturnsTo) {
    Session s;
    s.settings.SetFavourites({"Full,12,-4,200,100,150,-10,2,300,100,90", "Other,1,1,1,1,1,1,1,1,1,1"});
    s.Open();
    s.dialog.DoubleClick(s.procedure, 2035, "Full");
    s.dialog.Scroll(s.procedure, 2014, SB_THUMBTRACK, 200);
    s.Click(2027);
    s.Click(2027);
    EXPECT_EQ(s.dialog.GetText(2015), "150");
    EXPECT_EQ(s.dialog.GetScrollPos(2014), 150);
}

// Without a palette, the two colour labels read N/A. The Cheese field after them still loads 45,
// and OK keeps the file's ColorBands 77 rather than the favourite's 300.
TEST(FavouritesLoad, WithoutPaletteTheColourFieldsAreSkipped) {
    Session s(/*palette=*/false);
    s.settings.SetFavourites({"Colours,1,1,10,10,10,1,2,300,100,45", "Other,1,1,1,1,1,1,1,1,1,1"});
    s.settings.Set("ColorBands", "77");
    s.Open();
    s.dialog.DoubleClick(s.procedure, 2035, "Colours");
    EXPECT_EQ(s.dialog.GetText(2022), "N/A");
    EXPECT_EQ(s.dialog.GetText(2021), "N/A");
    EXPECT_EQ(s.dialog.GetText(2047), "45");  // the field after them still lands
    EXPECT_FALSE(s.dialog.IsEnabled(2023));
    s.Ok();
    EXPECT_EQ(s.Key("ColorBands"), "77");
    EXPECT_EQ(s.Key("Cheese"), "45");
}

// Button 2036 and the name "Last Design" both load slot 0 (Symmetry 44), not slot 1's favourite of
// that name (33).
TEST(FavouritesLoad, LastPatternAndTheNameLastDesignLoadSlotZero) {
    Session s;
    s.settings.SetFavourites({"Last Design,33,0,10,10,10,1,1,1,11,0", "Other,1,1,1,1,1,1,1,1,1,1"});
    s.settings.SetSlot(0, "Last Design,44,0,10,10,10,1,1,1,11,0,1,0,0,1000,1,1,1");
    s.Open();
    s.Click(2036);
    EXPECT_EQ(s.dialog.GetText(2007), "44");
    s.dialog.Scroll(s.procedure, 2006, SB_THUMBPOSITION, 3);
    s.dialog.DoubleClick(s.procedure, 2035, "Last Design");
    EXPECT_EQ(s.dialog.GetText(2007), "44");
    // A name no slot holds changes nothing.
    s.settings.SetSlot(2, "");
    s.dialog.Scroll(s.procedure, 2006, SB_THUMBPOSITION, 3);
    s.dialog.DoubleClick(s.procedure, 2035, "Other");
    EXPECT_EQ(s.dialog.GetText(2007), "3");
}

TEST(FavouritesFile, ReadOnlyFileLosesNothingAndListsOnlyWhatIsStored) {
    Session s;
    {
        // A fresh session writes the 38 built-in favourites. Its file is copied so the second
        // session opens a seeded file that it cannot write.
        Session first;  // a first run seeds the file
        first.Open();
        std::filesystem::copy_file(first.settings.path(), s.settings.path());
    }
    s.settings.MakeReadOnly();
    const std::string before = s.settings.Text();
    s.Open();
    ASSERT_EQ(s.dialog.GetCount(2035), 38);
    s.Type(2039, "New");
    s.Click(2037);
    // Replacing an existing name must not lose the old slot when the new one cannot be written.
    s.Type(2039, "Bees");  // replacing an existing one must not lose it either
    s.Click(2037);
    s.dialog.SelectOnly(2035, {"Star", "Swarm"});
    s.Click(2038);
    EXPECT_EQ(s.dialog.GetCount(2035), 38);
    // The failed Remove keeps the list at 38 entries with the two entries still selected.
    EXPECT_EQ(s.dialog.SelectedItems(2035), (std::vector<std::string>{"Star", "Swarm"}));
    s.Ok();
    EXPECT_EQ(s.settings.Text(), before);
}

// An empty file opens with the 38 built-ins sorted, so the first entry is "Abstract Shapes". The
// Version key is already 29 before OK.
TEST(FavouritesFile, EmptyFileOpensWithTheBuiltInFavourites) {
    Session s;
    s.settings.Replace("");
    s.Open();
    EXPECT_EQ(s.dialog.GetCount(2035), 38);
    EXPECT_EQ(s.dialog.GetItemText(2035, 0), "Abstract Shapes");
    EXPECT_TRUE(s.dialog.IsEnabled(2044));
    EXPECT_EQ(s.Key("Version"), "29");
}

}  // namespace
}  // namespace vortelle::config::testing
