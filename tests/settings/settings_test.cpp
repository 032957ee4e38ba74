/*
 * Drives the settings store end to end on real INI files in fresh temporary directories. It covers
 * loading with its clamps and defaults, first-run seeding and version upgrade of favourites, and
 * saving then reloading. It also checks how favourite text is cut into design fields and applied,
 * and short headless saver runs that read and write the same file. SettingsFixture binds one file
 * path to an IniFileProfile and a SettingsStore, built in member order. Forked processes show that
 * simultaneous first loads seed and upgrade only once.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "platform/profile/profile.h"
#include "saver/headless_run.h"
#include "saver/design_choice.h"
#include "settings/favourites.h"
#include "saver/saver_settings.h"
#include "settings/setting_keys.h"
#include "settings/settings_store.h"

namespace vortelle::settings {
namespace {

using namespace saver;

namespace fs = std::filesystem;

// Fixture files are read from the settings folder under the test data directory supplied at build
// time.
const fs::path kData = VORTELLE_TEST_DATA "/settings";

// A settings file in a fresh directory, optionally copied from a fixture.
struct SettingsFixture {
    // dir must exist before path is formed, and path before profile and store; the member
    // declaration order below gives exactly that. With no fixture name no file exists until
    // something writes one.
    explicit SettingsFixture(const std::string& fixture = "") : dir(makeDir()), path((dir / "control.ini").string()) {
        if (!fixture.empty()) fs::copy_file(kData / fixture, path);
    }
    static fs::path makeDir() {
        char pattern[] = "/tmp/vortelle-settings-XXXXXX";
        // mkdtemp replaces the trailing Xs in place and creates the directory; the result becomes
        // a path before the local buffer goes away.
        return mkdtemp(pattern);
    }
    // Removes the directory and everything written into it.
    ~SettingsFixture() { fs::remove_all(dir); }

    // A fresh Parameters each time keeps one load from inheriting another's values. Loading can
    // also write to the file, by seeding favourites or setting Version.
    Parameters load() {
        Parameters p;
        store.LoadSettings(p);
        return p;
    }
    // Capacity 256 returns at most 255 characters; an absent slot reads as empty.
    std::string slot(int n) { return store.readString(FavouriteKey(n), "", 256); }
    // The raw bytes, so tests can compare the whole file before and after a load or save.
    std::string text() {
        std::ifstream in(path);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    fs::path dir;
    std::string path;
    platform::IniFileProfile profile{path};
    SettingsStore store{profile};
};

// One fixture file per fault or example, run through one table.
TEST(LoadSettings, FixtureFiles) {
    struct Case {
        const char* file;
        std::function<void(const Parameters&)> check;
    };
    // Spin is stored with an offset of 1000, so a stored 970 loads as -30. A Refresh of zero or
    // below gives the longest interval, 604800000 ms. Crossed colour limits come out one apart.
    // Reflections settle at 0 for a stored one and 9 for fifteen. AudioBlankTime is seconds, so
    // 120 becomes 120000 ms.
    const Case cases[] = {
        {"spin_stored_970.ini",
         [](const Parameters& p) {
             EXPECT_EQ(p.Spin, -30);
             EXPECT_EQ(p.Rotations, 8);
         }},
        {"refresh_zero.ini", [](const Parameters& p) { EXPECT_EQ(p.refreshIntervalMs, 604800000u); }},
        {"refresh_negative.ini",
         [](const Parameters& p) {
             EXPECT_EQ(p.Refresh, 0);
             EXPECT_EQ(p.refreshIntervalMs, 604800000u);
         }},
        {"colour_limits_crossed.ini",
         [](const Parameters& p) {
             EXPECT_EQ(p.RedMin, 254);
             EXPECT_EQ(p.RedMax, 255);
             EXPECT_EQ(p.GreenMin, 100);
             EXPECT_EQ(p.GreenMax, 101);
             EXPECT_EQ(p.BlueMin, 0);
             EXPECT_EQ(p.BlueMax, 255);
         }},
        {"reflections_one.ini", [](const Parameters& p) { EXPECT_EQ(p.Reflections, 0); }},
        {"reflections_fifteen.ini", [](const Parameters& p) { EXPECT_EQ(p.Reflections, 9); }},
        {"audio_blank_time.ini", [](const Parameters& p) { EXPECT_EQ(p.silenceTimeMs, 120000u); }},
        {"music_splitting_300.ini", [](const Parameters& p) { EXPECT_DOUBLE_EQ(p.splittingSensitivity, 0.5); }},
        {"music_splitting_zero.ini", [](const Parameters& p) { EXPECT_DOUBLE_EQ(p.splittingSensitivity, 150.0); }},
        {"symmetry_stored_negative.ini", [](const Parameters& p) { EXPECT_EQ(p.Symmetry, -5); }},
        {"numbers_not_plain.ini",
         [](const Parameters& p) {
             EXPECT_EQ(p.Symmetry, -5);
             EXPECT_EQ(p.Speed, 12);
             EXPECT_EQ(p.LineSize, 100);  // blank: the default
             EXPECT_EQ(p.TrailLength, 33);
             EXPECT_EQ(p.Depth, 0);       // no digits
         }},
        {"palette_dialog_spelling.ini", [](const Parameters& p) { EXPECT_EQ(p.RedMin, 40); }},
        {"names_in_other_case.ini", [](const Parameters& p) { EXPECT_EQ(p.Symmetry, 9); }},
        {"empty_file.ini", [](const Parameters& p) { EXPECT_EQ(p.Symmetry, 7); }},
        {"garbage.ini", [](const Parameters& p) { EXPECT_EQ(p.Symmetry, 7); }},
        {"drawing_out_of_range.ini",
         [](const Parameters& p) {
             EXPECT_EQ(p.Depth, 1993);  // used as read; the drawing keeps itself in bounds
             EXPECT_EQ(p.Reflections, 9);
             EXPECT_EQ(p.Snazziness, 12);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SettingsFixture f(c.file);
        const Parameters p = f.load();
        c.check(p);
        // Whatever Version a fixture holds, each load leaves 29.
        EXPECT_EQ(p.Version, 29);
    }
}

// With no file, the load seeds slots 1 to 38 and leaves slot 39 empty. It marks all 256 favourites
// with 'Y' and records Version 29.
TEST(LoadSettings, NoFileAtAllSeedsThirtyEightFavourites) {
    SettingsFixture f;
    const Parameters p = f.load();
    EXPECT_EQ(p.Symmetry, 7);
    EXPECT_EQ(p.Spin, 0);
    EXPECT_EQ(p.Rotations, 8);
    EXPECT_EQ(p.refreshIntervalMs, 60000u);
    EXPECT_EQ(p.markString, std::string(256, 'Y'));
    EXPECT_DOUBLE_EQ(p.splittingSensitivity, 1.5);
    EXPECT_EQ(f.slot(1), "Hypnotic Eye,31,0,50,180,100,4,1,210,10,0");
    EXPECT_EQ(f.slot(23), "Fuzzy Logic,4,0,44,234,76,19,1,78,15,0,3,0,0,800,5");
    EXPECT_EQ(f.slot(24), "Audio! Settings,7,0,76,140,140,2,1,1,7,0,2,0,1,0,1");
    // Seeded texts are kept byte for byte, including the space before a field.
    EXPECT_EQ(f.slot(37), "Neon Dahlia,7,0,213,141,123,1, 1,130,11,67,4,0,1,0,1,1,1");
    EXPECT_EQ(f.slot(38), "Oragami,5,0,192,167,103,-2,1,188,17, 0,3,0,1,0,1,7,5");
    EXPECT_EQ(f.slot(39), "");
    EXPECT_EQ(f.store.readNumber("Version", 0), 29);

    // A second load changes nothing.
    const std::string before = f.text();
    f.load();
    EXPECT_EQ(f.text(), before);
}

// A Version above the current one gets no favourites added, yet its Version is still written back
// as 29.
TEST(LoadSettings, VersionThirtyAddsNothingAndIsRewritten) {
    SettingsFixture f("version_thirty.ini");
    f.load();
    EXPECT_EQ(f.slot(1), "Only,7,0,100,120,80,8,1,0,11,0");
    EXPECT_EQ(f.slot(24), "");
    EXPECT_EQ(f.store.readNumber("Version", 0), 29);
}

// An empty first slot is what starts seeding, so the second load seeds again and overwrites slot
// 5's own text with the built-in one.
TEST(LoadSettings, EmptiedFirstSlotSeedsAgain) {
    SettingsFixture f;
    f.load();
    f.store.writeString(FavouriteKey(1), "");
    f.store.writeString(FavouriteKey(5), "Mine,1,2,3");
    f.load();
    EXPECT_EQ(f.slot(1), "Hypnotic Eye,31,0,50,180,100,4,1,210,10,0");
    EXPECT_EQ(f.slot(5), "Star,5,0,10,250,50,11,1,210,6,0");
}

// A hand-edited file's lines that are not keys come back as they were and
// take no other key's value.
TEST(LoadSettings, LinesThatAreNotKeysSurviveTheFirstRun) {
    SettingsFixture f("bare_lines.ini");
    const std::string before = f.text();
    const Parameters p = f.load();
    EXPECT_EQ(p.Speed, 100);
    EXPECT_EQ(p.Cheese, 0);
    EXPECT_EQ(p.Symmetry, 12);
    // The file's first lines, written before any section header, must not leak into the settings
    // section. A Cheese line there would otherwise be read, and the check is that Cheese keeps its
    // default 0.
    EXPECT_EQ(p.Depth, 1);  // under a header without "]": in no section
    EXPECT_EQ(f.slot(1), "Hypnotic Eye,31,0,50,180,100,4,1,210,10,0");
    const std::string after = f.text();
    // Loading must not write a Cheese key or the stray key as if they belonged to the section.
    EXPECT_EQ(after.find("Cheese="), std::string::npos) << after;
    EXPECT_EQ(after.find("strayfirst="), std::string::npos) << after;
    // Every line of the file is still there, in its order.
    std::istringstream was(before), is(after);
    std::string line, kept;
    // Each old line is searched for in the new text after the previous match, so added lines may
    // sit between them. A missing line exhausts the new text and fails the comparison.
    for (std::string wanted; std::getline(was, wanted);) {
        while (std::getline(is, line) && line != wanted) {
        }
        EXPECT_EQ(line, wanted) << after;
    }
}

// A settings file that cannot be read gives the defaults, is said once, and
// stays exactly as it is through a first run, a saving run and a save.
TEST(LoadSettings, UnreadableFileIsReportedOnceAndNeverWritten) {
    // Two ways to be unreadable: a file holding a NUL byte, and a directory at the settings path.
    for (const bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "a directory" : "a NUL byte");
        SettingsFixture f(directory ? "" : "nul_byte.ini");
        if (directory) fs::create_directory(f.path);
        const std::string before = f.text();
        std::vector<std::string> reports;
        // A separate profile with a report callback, so the test can count the messages across
        // every step below.
        platform::IniFileProfile profile(f.path, [&](const std::string& message) { reports.push_back(message); });
        SettingsStore store(profile);
        Parameters p;
        store.LoadSettings(p);
        EXPECT_EQ(p.Symmetry, 7);
        p.Symmetry = 20;
        store.SaveSettings(p);
        saver::HeadlessRunOptions options;
        options.width = 640;
        options.height = 200;
        options.ticks = 5;
        options.services = SaverServicesFor(store);
        saver::RunHeadless(options);
        // Load, save and a headless run together produce exactly one report. It names the path,
        // and the profile's Problem returns the same text.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(f.path), std::string::npos) << reports[0];
        EXPECT_EQ(store.profile().Problem(), reports[0]);
        EXPECT_EQ(f.text(), before);
        EXPECT_EQ(fs::is_directory(f.path), directory);
    }
}

// Ten processes loading the settings at once seed and upgrade the favourites
// once between them: each built-in favourite ends up in exactly one slot.
TEST(LoadSettings, ConcurrentFirstRunsSeedAndUpgradeOnce) {
    // Both a missing file and a version-1 file are raced, ten times each, by ten processes.
    constexpr int kProcesses = 10;
    constexpr int kTrials = 10;
    for (const bool fresh : {false, true}) {
        for (int trial = 0; trial < kTrials; ++trial) {
            SCOPED_TRACE((fresh ? "no file, trial " : "Version 1 with one favourite, trial ") + std::to_string(trial));
            SettingsFixture f;
            if (!fresh) {
                std::ofstream(f.path) << "[ScreenSaver.Vortel]\nVersion=1\nFavorite1=Mine,7,0,100,120,80,8,1,0,11,0\n";
            }
            // A pipe acts as the start gate. Each child blocks in read until every write end is
            // closed, so the parent closes its own only after forking all of them.
            int gate[2];
            ASSERT_EQ(::pipe(gate), 0);
            std::vector<pid_t> children;
            for (int i = 0; i < kProcesses; ++i) {
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ::close(gate[1]);
                    char byte;
                    while (::read(gate[0], &byte, 1) > 0) {
                    }  // all start when the gate closes
                    platform::IniFileProfile profile(f.path);
                    SettingsStore store(profile);
                    Parameters p;
                    // _exit skips the parent's atexit handlers and stdio flush in the child. The
                    // exit status is 0 only when the load reached the current version.
                    store.LoadSettings(p);
                    ::_exit(p.Version == kCurrentVersion ? 0 : 1);
                }
                children.push_back(child);
            }
            ::close(gate[0]);
            ::close(gate[1]);
            for (pid_t child : children) {
                int status = 0;
                ::waitpid(child, &status, 0);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
            // Counts favourites by name across all slots. Seeding or upgrading twice would show a
            // count of 2, and a lost write would miss a name.
            std::map<std::string, int> count;
            for (int slot = 1; slot <= kFavouriteSlots; ++slot)
                if (const std::string text = f.slot(slot); !text.empty()) ++count[FavouriteName(text)];
            std::map<std::string, int> expected;
            if (fresh)
                for (const BuiltInFavourite& b : SeededFavourites()) expected[std::string(b.name)] = 1;
            else
                expected["Mine"] = 1;
            for (const BuiltInFavourite& b : UpgradeFavourites()) expected[std::string(b.name)] = 1;
            EXPECT_EQ(count, expected);
            EXPECT_EQ(f.store.readNumber("Version", 0), kCurrentVersion);
        }
    }
}

// Each case writes slot 1 first so the load skips seeding and runs only the upgrade.
TEST(Upgrade, AddsWhereMissingByNameAnywhereInTheText) {
    struct Case {
        const char* name;
        std::function<void(SettingsStore&)> prepare;
        std::function<void(SettingsFixture&)> check;
    };
    const Case cases[] = {
        {"Big Sparks in slot 5 keeps Sparks out",
         [](SettingsStore& s) { s.writeString(FavouriteKey(5), "Big Sparks,3,0,8,155,15,70,1,240,44,60"); },
         [](SettingsFixture& f) {
             // "Big Sparks" already contains the name, so the upgrade must not add Sparks in any
             // of slots 24 to 99.
             for (int slot = 24; slot <= 99; ++slot) EXPECT_NE(FavouriteName(f.slot(slot)), "Sparks") << slot;
         }},
        {"Sparks only in slot 70 is added again from 24",
         [](SettingsStore& s) { s.writeString(FavouriteKey(70), "Sparks,1,1,1,1,1,1,1,1,1,1"); },
         [](SettingsFixture& f) {
             // Sparks sitting only in slot 70 is still added, filling from slot 24, so it lands in
             // slot 32.
             EXPECT_EQ(FavouriteName(f.slot(32)), "Sparks");  // the ninth of the upgrade
             EXPECT_EQ(FavouriteName(f.slot(70)), "Sparks");
         }},
        {"slots 24 to 99 all taken",
         [](SettingsStore& s) {
             for (int slot = 24; slot <= 99; ++slot) s.writeString(FavouriteKey(slot), "Taken " + std::to_string(slot));
         },
         [](SettingsFixture& f) {
             // With every slot from 24 to 99 taken, nothing is overwritten and slot 100 stays
             // empty, but Version is still raised to 29.
             EXPECT_EQ(f.slot(24), "Taken 24");
             EXPECT_EQ(f.slot(100), "");
             EXPECT_EQ(f.store.readNumber("Version", 0), 29);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        f.store.writeString(FavouriteKey(1), "Mine,1,2,3");  // no seeding
        c.prepare(f.store);
        f.load();
        c.check(f);
    }
}

// Symmetry -5 is written as its 16-bit unsigned form 65531, and Spin -4 with the 1000 offset as
// 996. AudioBlankTime returns to seconds, so 120000 ms becomes 120.
TEST(SaveSettings, WritesWhatLoadsBack) {
    SettingsFixture f("audio_blank_time.ini");
    Parameters p = f.load();
    p.Symmetry = -5;
    p.Spin = -4;
    p.Rotations = -90;
    p.AllRandom = 1;
    p.markString = "";
    f.store.SaveSettings(p);
    EXPECT_EQ(f.store.readString("Symmetry", "", 10), "65531");
    EXPECT_EQ(f.store.readString("Spin", "", 10), "996");
    EXPECT_EQ(f.store.readString("AudioBlankTime", "", 10), "120");
    // With AllRandom on and no marks loaded, FavList is written as 128 'Y's.
    EXPECT_EQ(f.store.readString("FavList", "", 300), std::string(128, 'Y'));
    const Parameters back = f.load();
    EXPECT_EQ(back.Symmetry, -5);
    EXPECT_EQ(back.Spin, -4);
    EXPECT_EQ(back.Rotations, -90);

    SettingsFixture off;
    Parameters q = off.load();
    q.AllRandom = 0;
    off.store.SaveSettings(q);
    // With AllRandom off no FavList key is written, so the fallback comes back.
    EXPECT_EQ(off.store.readString("FavList", "missing", 300), "missing");
}

// The do-while takes at least one field, even from a string that becomes empty after its first
// cut.
TEST(DesignFields, CuttingAndTheRandomMarker) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"Name,X,x, X,1993,-4", {"Name", "1993", "x", " X", "1993", "-4"}},
        {"Caf\xc3\xa9 Noir,3", {"Caf\xc3\xa9 Noir", "3"}},      // bytes above 127 belong to the name
        {"Tab\tName,5", {"Tab", "Name", "5"}},                  // a control character ends the name
        {"Alone", {"Alone"}},
        {"Trailing,", {"Trailing"}},  // nothing remains after the comma
    };
    for (const Case& c : cases) {
        std::string rest = c.text;
        std::vector<std::string> fields;
        do fields.push_back(NextDesignField(rest));
        while (!rest.empty());
        EXPECT_EQ(fields, c.fields) << c.text;
    }
    // A leading space is allowed and non-digits give 0. The 16-bit reading wraps, 70000 - 65536 =
    // 4464, while the 32-bit reading keeps 40000.
    EXPECT_EQ(FieldNumber16(" 1"), 1);
    EXPECT_EQ(FieldNumber16("x"), 0);
    EXPECT_EQ(FieldNumber16("70000"), 4464);
    EXPECT_EQ(FieldNumber32("40000"), 40000);
}

struct Applied {
    Parameters p;
    bool spinOscillates = false;
};

// Applies the text to a copy of p and returns it with the oscillation flag ApplyFavourite sets.
Applied apply(const std::string& favourite, Parameters p = {}) {
    Applied a{p, 0};
    ApplyFavourite(a.p, a.spinOscillates, favourite);
    return a;
}

TEST(ApplyFavourite, FieldsFlagsAndTails) {
    // After the name come ten design fields, then optional depth, floating, migrating, splitting,
    // snazziness, pen width and cheese type.
    const Applied prism = apply("Prism,3,0,122,113,173,0,1,0,45");
    EXPECT_EQ(prism.p.ColorBandWidth, 45);
    EXPECT_EQ(prism.p.Cheese, 0);

    const Applied dahlia = apply("Neon Dahlia,7,0,213,141,123,1, 1,130,11,67,4,0,1,0,1,1,1");
    EXPECT_EQ(dahlia.p.ColorRotation, 1);
    EXPECT_EQ(dahlia.p.ColorBands, 130);
    EXPECT_EQ(dahlia.p.Depth, 4);

    Parameters before;
    before.Splitting = 555;
    before.Depth = 3;
    before.PenWidth = 9;
    // When all ten design fields are "X", every PotLuck flag is set. With no tail, depth,
    // snazziness, pen width and cheese type reset to 1 and floating and migrating to 0, but
    // Splitting is not touched.
    const Applied potLuck = apply("Pot Luck,X,X,X,X,X,X,X,X,X,X", before);
    EXPECT_EQ(potLuck.p.PotLuck, (std::array<std::int16_t, 10>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(potLuck.p.Depth, 1);
    EXPECT_EQ(potLuck.p.Floating, 0);
    EXPECT_EQ(potLuck.p.Migrating, 0);
    EXPECT_EQ(potLuck.p.Snazziness, 1);
    EXPECT_EQ(potLuck.p.PenWidth, 1);
    EXPECT_EQ(potLuck.p.CheeseType, 1);
    EXPECT_EQ(potLuck.p.Splitting, 555);  // left as it was
    EXPECT_FALSE(potLuck.spinOscillates);  // an "X" Spin never oscillates

    // Symmetry, Spin and the ColorRotation field are taken as written, and flags are set for the
    // fields marked "X".
    const Applied mystery = apply("Mystery 7,7,0,X,160,X,X,1,X,X,X,3,0,1,1000,1");
    EXPECT_EQ(mystery.p.PotLuck, (std::array<std::int16_t, 10>{0, 0, 1, 0, 1, 1, 1, 1, 0, 1}));
    EXPECT_EQ(mystery.p.Symmetry, 7);
    EXPECT_EQ(mystery.p.Spin, 0);
    EXPECT_EQ(mystery.p.ColorRotation, 1);

    struct Tail {
        const char* text;
        int splitting, depth, penWidth;
    };
    // Depth 0 becomes 1. A negative Splitting or one above 32000 becomes 0, while 32000 itself is
    // kept. A pen width of 0 becomes 1 and 40 is capped at 16.
    for (const Tail& t : {Tail{"T,1,1,1,1,1,1,1,1,1,1,0,0,0,-5", 0, 1, 1}, Tail{"T,1,1,1,1,1,1,1,1,1,1,2,0,0,40000", 0, 2, 1},
                          Tail{"T,1,1,1,1,1,1,1,1,1,1,2,0,0,32000,1,0", 32000, 2, 1},
                          Tail{"T,1,1,1,1,1,1,1,1,1,1,4,0,0,5,1,40", 5, 4, 16}}) {
        const Applied a = apply(t.text);
        EXPECT_EQ(a.p.Splitting, t.splitting) << t.text;
        EXPECT_EQ(a.p.Depth, t.depth) << t.text;
        EXPECT_EQ(a.p.PenWidth, t.penWidth) << t.text;
    }
    const Applied juggler = apply("Juggler,3,-4,90,180,50,4,1,140,80,0");
    // A nonzero written Spin, here -4, sets the oscillation flag.
    EXPECT_TRUE(juggler.spinOscillates);
    const Applied symmetryX = apply("S,X,0,1,1,1,1,1,1,1,1");
    // An "X" Symmetry stores the marker value 1993 and raises its PotLuck flag.
    EXPECT_EQ(symmetryX.p.Symmetry, 1993);
    EXPECT_EQ(symmetryX.p.PotLuck[0], 1);
}

// One reading of a favourite for the saver and the dialog; the two apply it
// differently only where named.
TEST(ParseFavourite, FieldsAndTheNamedDifferences) {
    const FavouriteFields f = ParseFavourite("Full,12,-4,X,100,150,-10,2,300,100,90,3,1,1,-500,4,65543,2");
    EXPECT_EQ(f.name, "Full");
    // An "X" field becomes kRandomMarker, and the tail keeps its raw 32-bit values: splitting -500
    // and pen width 65543.
    EXPECT_EQ(f.design, (std::array<std::int16_t, 10>{12, -4, kRandomMarker, 100, 150, -10, 2, 300, 100, 90}));
    EXPECT_EQ(f.depth, 3);
    EXPECT_EQ(f.floating, 1);
    EXPECT_EQ(f.migrating, 1);
    EXPECT_EQ(f.splitting, -500);
    EXPECT_EQ(f.snazziness, 4);
    EXPECT_EQ(f.penWidth, 65543);
    EXPECT_EQ(f.cheeseType, 2);

    const FavouriteFields shortOne = ParseFavourite("Short,1,2,3,4,5,6,7,8,9,10,4");
    EXPECT_EQ(shortOne.depth, 4);
    // A tail that stops after depth leaves the other tail fields at zero.
    EXPECT_FALSE(shortOne.floating || shortOne.splitting || shortOne.penWidth || shortOne.cheeseType);
    EXPECT_EQ(ParseFavourite("Tab\tName,5").name, "Tab");

    struct Case {
        std::int32_t field;
        std::int16_t designStart, dialog;
    };
    // At design start a negative or over-range Splitting becomes 0. The dialog shows the
    // magnitude, so -500 reads 500, but -32001 and 40000 still give 0.
    for (const Case& c : {Case{-500, 0, 500}, Case{500, 500, 500}, Case{32000, 32000, 32000}, Case{-32001, 0, 0},
                          Case{40000, 0, 0}}) {
        EXPECT_EQ(SplittingAtDesignStart(c.field), c.designStart) << c.field;
        EXPECT_EQ(SplittingInDialog(c.field), c.dialog) << c.field;
    }
    // At design start the pen width takes the low 16 bits (65543 gives 7), while the dialog caps
    // at 16. Zero and negatives give 1 in both.
    for (const Case& c : {Case{65543, 7, 16}, Case{7, 7, 7}, Case{0, 1, 1}, Case{-3, 1, 1}, Case{99, 16, 16}}) {
        EXPECT_EQ(PenWidthAtDesignStart(c.field), c.designStart) << c.field;
        EXPECT_EQ(PenWidthInDialog(c.field), c.dialog) << c.field;
    }
    const Applied started = apply("Full,12,-4,X,100,150,-10,2,300,100,90,3,1,1,-500,4,65543,2");
    EXPECT_EQ(started.p.Splitting, 0);
    EXPECT_EQ(started.p.PenWidth, 7);
}

// Every key a dialog writes is stored as the table says (its name, the
// 16-bit value with its offset) and loads back as it was.
TEST(SettingKeys, WhatEachWriterSavesLoadsBack) {
    SettingsFixture f;
    f.load();
    Parameters p;
    std::int32_t n = 2;
    // Each written key gets a distinct value: 2, 3, 4 and so on past the larger of its dialog
    // minimum and -28, clamped into its range. Keys without a dialog range use 0 to 300.
    for (const SettingKey& key : kSettingKeys) {
        if (key.writer == Writer::LoadOnly) continue;
        const Range range = key.dialogRange.value_or(Range{0, 300});
        SetValue(p, key, Clamped(std::max(range.minimum, std::int32_t(-28)) + n++, range));
    }
    // Pairs and limits loading applies.
    p.RedMax = 250;
    p.GreenMax = 251;
    p.BlueMax = 252;
    p.Reflections = 5;
    p.silenceTimeMs = p.AudioBlankTime * 1000u;  // what the key is written from
    f.store.SaveSettings(p);
    f.store.SaveKeys(p, Writer::PaletteDialog);
    f.store.SaveKeys(p, Writer::SpeedDialog);
    f.store.SaveKeys(p, Writer::AudioDialog);
    const std::string text = f.text();
    const Parameters back = f.load();
    for (const SettingKey& key : kSettingKeys) {
        // Version is skipped because loading rewrites it.
        if (key.writer == Writer::LoadOnly || key.name == "Version") continue;
        SCOPED_TRACE(std::string(key.name));
        // The key must appear as a whole line with its stored value seen as unsigned 16 bits; -5,
        // for example, appears as 65531.
        EXPECT_NE(text.find("\n" + std::string(key.name) + "=" +
                            std::to_string(std::uint16_t(StoredValue(p, key))) + "\n"),
                  std::string::npos);
        EXPECT_EQ(ValueOf(back, key), ValueOf(p, key));
    }
    EXPECT_EQ(back.Version, kCurrentVersion);
}

// Rainbow has no tail, so the 800 from Fuzzy Logic remains.
TEST(ApplyFavourite, SplittingCarriesOverAShortFavourite) {
    Parameters p;
    bool oscillates = false;
    ApplyFavourite(p, oscillates, "Fuzzy Logic,4,0,44,234,76,19,1,78,15,0,3,0,0,800,5");
    EXPECT_EQ(p.Splitting, 800);
    ApplyFavourite(p, oscillates, "Rainbow,12,0,90,180,100,4,1,20,12,60");
    EXPECT_EQ(p.Splitting, 800);
}

TEST(DrawMarkedFavourite, DrawsOnlyMarkedSlotsAndEndsWhenNoneHoldsOne) {
    std::map<std::string, std::string> keys{{"FavList", "NNY"}, {"Favorite3", "Chosen,1"}, {"Favorite1", "Not,1"}};
    DesignStartHooks hooks;
    hooks.readSetting = [&](const std::string& key, const std::string& fallback, int capacity) {
        auto it = keys.find(key);
        // Cut to capacity minus one like a fixed buffer; absent keys give the fallback.
        return (it == keys.end() ? fallback : it->second).substr(0, std::size_t(capacity - 1));
    };
    Parameters p;
    engine::Random random(11);
    // Only slot 3 is marked 'Y', so every one of 20 draws with seed 11 returns its text.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(DrawMarkedFavourite(p, random, hooks), "Chosen,1");

    keys["FavList"] = "YNN";
    keys.erase("Favorite1");  // marked, but empty
    // The only marked slot has no text, and an empty FavList marks none; either way there is
    // nothing to draw.
    EXPECT_EQ(DrawMarkedFavourite(p, random, hooks), std::nullopt);
    keys["FavList"] = "";
    EXPECT_EQ(DrawMarkedFavourite(p, random, hooks), std::nullopt);
}

// A short headless saving run on the fixture's settings file.
saver::HeadlessRunResult renderOn(SettingsFixture& f, int width, std::uint64_t ticks,
                                  std::optional<std::string> forcedFavourite = std::nullopt) {
    // Height 200 and seed 3 are fixed; the forced favourite, if any, goes to the services.
    saver::HeadlessRunOptions options;
    options.width = width;
    options.height = 200;
    options.seed = 3;
    options.ticks = ticks;
    options.services = SaverServicesFor(f.store, std::move(forcedFavourite));
    return saver::RunHeadless(options);
}

// A saving run on a settings file: seeding, favourites, Last Design, LastSpeed.
TEST(SaverOnSettings, RunsFromTheFileAndWritesBack) {
    SettingsFixture f;
    // A run with no file seeds the favourites and writes the loaded design into slot 0 with its
    // full tail, plus a LastSpeed.
    renderOn(f, 640, 20);
    EXPECT_EQ(f.slot(38), "Oragami,5,0,192,167,103,-2,1,188,17, 0,3,0,1,0,1,7,5");
    EXPECT_EQ(f.slot(0), "Last Design,7,0,100,120,80,8,1,0,11,0,1,0,0,1000,1,1,1");
    EXPECT_NE(f.store.readString("LastSpeed", "", 20), "");
}

TEST(SaverOnSettings, HostileFavouritesAndValuesKeepTheRunGoing) {
    const char* favourites[] = {
        "Short,7,0,100",                                     // TrailLength 0
        "Deep,7,0,100,120,80,8,1,0,11,0,1993",               // Depth 1993
        "Nine,7,0,100,120,80,8,1,0,11,30,9",                 // Depth 9 wedges
        "Negative,-6,0,100,120,80,8,1,0,11,0,2",             // Symmetry below 0
        "Wild,7,0,100,120,80,8,7,0,11,0,2,1,1,3,12,16,1",    // ColorRotation 7, Snazziness 12
        "Huge,400,0,32000,32000,32000,8,1,0,11,170,4,1,1",   // sizes far out of range
    };
    for (const char* favourite : favourites) {
        SCOPED_TRACE(favourite);
        SettingsFixture f;
        f.load();
        // A value above what a dialog offers, written straight into the file after seeding.
        f.store.writeString("Reflections", "12");  // a hand-edited file adds its own
        const saver::HeadlessRunResult result = renderOn(f, 320, 20, std::string(favourite));
        // Every tick must still be a drawing tick, and lines must have been drawn.
        EXPECT_EQ(result.drawingTicks, 20u);
        EXPECT_GT(result.throughput, 0u);  // lines were drawn all along
    }
    // Settings no dialog offers: no step at all is drawn, and nothing breaks.
    SettingsFixture f("drawing_out_of_range.ini");
    // The out-of-range fixture draws no step, yet all 20 ticks must pass.
    EXPECT_EQ(renderOn(f, 320, 20).drawingTicks, 20u);
}

TEST(SaverOnSettings, ChooseRandomlyWithNothingMarkedFallsBackToTheLoadedDesign) {
    SettingsFixture f;
    f.load();
    // Random choice with no slot marked has nothing to draw, so the run uses the loaded design and
    // records it in slot 0.
    f.store.writeString("AllRandom", "1");
    f.store.writeString("FavList", "NNNN");
    renderOn(f, 640, 3);
    EXPECT_EQ(f.slot(0), "Last Design,7,0,100,120,80,8,1,0,11,0,1,0,0,1000,1,1,1");
}

TEST(FindFavourite, ByWholeName) {
    SettingsFixture f;
    f.load();
    EXPECT_EQ(FindFavourite(f.store, "Star"), "Star,5,0,10,250,50,11,1,210,6,0");
    // Only a whole name matches, so "Sta" finds nothing, and slot 0 is never searched.
    EXPECT_EQ(FindFavourite(f.store, "Sta"), std::nullopt);
    EXPECT_EQ(FindFavourite(f.store, "Last Design"), std::nullopt);  // slot 0 is not a favourite
}

}  // namespace
}  // namespace vortelle::settings
