/*
 * Checks the command-line parser through tables: which run an argument list selects, which lists
 * are refused and what the error text contains. A cross-check walks the parser's own option table
 * to confirm each option is accepted in exactly the runs it names. Further tests pin down parsed
 * values, such as defaults, bounds, either spelling and rounding. The last two tests hold the
 * usage text and the generated man page to the same option table.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vortelle::app {
namespace {

using Args = std::vector<std::string>;

// Records a failure if parsing fails or leaves an error, then returns a default CommandLine so the
// caller's field checks still run.
CommandLine parseOk(const Args& args) {
    ParseResult r = ParseCommandLine(args);
    EXPECT_TRUE(r.commandLine.has_value()) << "error: " << r.error;
    EXPECT_TRUE(r.error.empty());
    return r.commandLine.value_or(CommandLine{});
}

// ---------------------------------------------------------------------------
// Which run an argument list starts.

struct ModeCase {
    Args args;
    Mode mode;
};

class ModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTest, PicksTheRun) {
    const ModeCase& c = GetParam();
    EXPECT_EQ(parseOk(c.args).mode, c.mode);
}

// Switches work with '/', '-' or no prefix and in either case, but must match exactly: "/ss" is
// not a saver switch and gives Configure, as an empty list does. Help wins over everything, even
// over an unknown option placed before it, so ["--bogus", "-h"] yields Help. Options such as --ini
// or --seed may come before or after the run's switch without changing the run.
INSTANTIATE_TEST_SUITE_P(
    Table, ModeTest,
    ::testing::Values(ModeCase{{}, Mode::Configure}, ModeCase{{"/s"}, Mode::Saver}, ModeCase{{"/S"}, Mode::Saver},
                      ModeCase{{"-s"}, Mode::Saver}, ModeCase{{"-S"}, Mode::Saver}, ModeCase{{"s"}, Mode::Saver},
                      ModeCase{{"S"}, Mode::Saver}, ModeCase{{"/c"}, Mode::Configure},
                      ModeCase{{"-c"}, Mode::Configure}, ModeCase{{"c"}, Mode::Configure},
                      ModeCase{{"/c:1234"}, Mode::Configure}, ModeCase{{"/p", "1234"}, Mode::Hack},
                      ModeCase{{"/a"}, Mode::ChangePassword}, ModeCase{{"/ss"}, Mode::Configure},
                      ModeCase{{"-A"}, Mode::ChangePassword}, ModeCase{{"a", "1234"}, Mode::ChangePassword},
                      ModeCase{{"--set-password"}, Mode::SetPassword},
                      ModeCase{{"--ini", "x.ini", "--set-password"}, Mode::SetPassword},
                      ModeCase{{"--display", "truecolor"}, Mode::Configure}, ModeCase{{"--window"}, Mode::Window},
                      ModeCase{{"--render", "out.png"}, Mode::Render}, ModeCase{{"--help"}, Mode::Help},
                      ModeCase{{"/s", "--help"}, Mode::Help}, ModeCase{{"--bogus", "-h"}, Mode::Help},
                      ModeCase{{"/s", "--seed", "1", "--display", "truecolor"}, Mode::Saver},
                      ModeCase{{"--list-favorites"}, Mode::ListFavorites},
                      ModeCase{{"--ini", "x.ini", "--list-favorites"}, Mode::ListFavorites},
                      ModeCase{{"/s", "--design", "Star"}, Mode::Saver}, ModeCase{{"--idle"}, Mode::Idle},
                      ModeCase{{"--idle", "30", "--ini", "x.ini"}, Mode::Idle},
                      ModeCase{{"--install-autostart"}, Mode::InstallAutostart},
                      ModeCase{{"--remove-autostart"}, Mode::RemoveAutostart}));

// ---------------------------------------------------------------------------
// Arguments that are refused, and what the message names.

struct ErrorCase {
    Args args;
    std::string mentions;  // a piece of the message that tells the user what is wrong
};

class ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Each case must yield no CommandLine, and the given piece must appear somewhere in the error
// text.
TEST_P(ErrorTest, RefusesWithAClearMessage) {
    const ErrorCase& c = GetParam();
    ParseResult r = ParseCommandLine(c.args);
    EXPECT_FALSE(r.commandLine.has_value());
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << "message: " << r.error;
}

// Window and render sizes must be positive on both sides and at most 16384, so 16385 is refused
// with the bound named. Seconds refuse signs, infinity, exponents and very large values. The seed
// must fit 4294967295, --idle must be a whole number from 1 to 604800, --fps must be from 1 to
// 1000, and a render target must have an extension the parser knows. Options that take no value
// refuse "=value", a repeated option is refused, and an option meant for another run is reported
// with the runs it applies to.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTest,
    ::testing::Values(
        ErrorCase{{"--design", "Star"}, "--design only applies"},
        ErrorCase{{"--list-favorites", "--design", "Star"}, "--design only applies"},
        ErrorCase{{"/s", "--design", ""}, "--design needs"}, ErrorCase{{"/s", "--ini"}, "--ini needs a value"},
        ErrorCase{{"/s", "--ini", "--seed"}, "--ini needs a file name"},
        ErrorCase{{"--list-favorites", "/s"}, "cannot be combined"},
        ErrorCase{{"--bogus"}, "unknown option '--bogus'"}, ErrorCase{{"/s", "--fast"}, "'--fast'"},
        ErrorCase{{"--window", "0x720"}, "0x720"}, ErrorCase{{"--window", "1280x0"}, "1280x0"},
        ErrorCase{{"--window", "16385x100"}, "16384"}, ErrorCase{{"--window=12x"}, "12x"},
        ErrorCase{{"--window=abc"}, "abc"}, ErrorCase{{"--window", "-5x5"}, "'-5x5'"},
        ErrorCase{{"--render", "a.png", "--size", "640"}, "'640'"},
        ErrorCase{{"--render", "a.png", "--size", "640x-1"}, "640x-1"},
        ErrorCase{{"--render", "a.png", "--size", "20000x20000"}, "20000x20000"},
        ErrorCase{{"--render", "a.png", "--size", "1e3x100"}, "1e3x100"},
        ErrorCase{{"--render", "a.png", "--ticks", "ten"}, "--ticks 'ten'"},
        ErrorCase{{"--render", "a.png", "--ticks", "-3"}, "--ticks '-3'"},
        ErrorCase{{"--render", "a.png", "--ticks", "+3"}, "--ticks '+3'"},
        ErrorCase{{"--render", "a.png", "--seconds", "abc"}, "--seconds 'abc'"},
        ErrorCase{{"--render", "a.png", "--seconds", "-1"}, "--seconds '-1'"},
        ErrorCase{{"--render", "a.png", "--seconds", "inf"}, "--seconds 'inf'"},
        ErrorCase{{"--render", "a.png", "--seconds", "1e3"}, "--seconds '1e3'"},
        ErrorCase{{"--render", "a.png", "--seconds", "5000000"}, "--seconds '5000000'"},
        ErrorCase{{"--render", "a.png", "--ticks", "10", "--seconds", "2"}, "cannot be combined"},
        ErrorCase{{"--render", "a.png", "--seed", "4294967296"}, "4294967295"},
        ErrorCase{{"--render", "a.png", "--seed", "-1"}, "--seed '-1'"},
        ErrorCase{{"/s", "--seed", "0x10"}, "--seed '0x10'"}, ErrorCase{{"/s", "--seed", ""}, "--seed ''"},
        ErrorCase{{"/s", "--seed"}, "--seed needs a value"}, ErrorCase{{"--render"}, "--render needs a value"},
        ErrorCase{{"--render", "--seed", "1"}, "--render needs a file name"},
        ErrorCase{{"--render", "a.png", "--trace", "--seed", "1"}, "--trace needs a file name"},
        ErrorCase{{"/s", "--display", "grey"}, "--display 'grey'"},
        ErrorCase{{"/s", "--present", "vulkan"}, "--present 'vulkan': expected auto, gl or raster"},
        ErrorCase{{"--render", "a.png", "--present", "gl"}, "--present only applies to /s and --window"},
        ErrorCase{{"/s", "--verbose=yes"}, "--verbose takes no value"},
        ErrorCase{{"/s", "--seed", "1", "--seed", "2"}, "more than once"},
        ErrorCase{{"/s", "--window"}, "cannot be combined"},
        ErrorCase{{"--render", "a.png", "/s"}, "cannot be combined"},
        ErrorCase{{"--window", "--render", "a.png"}, "cannot be combined"},
        ErrorCase{{"/s", "extra"}, "unexpected argument 'extra'"},
        ErrorCase{{"/s", "--set-password"}, "cannot be combined"}, ErrorCase{{"/a", "/s"}, "cannot be combined"},
        ErrorCase{{"--set-password", "extra"}, "unexpected argument 'extra'"},
        ErrorCase{{"/a", "--seed", "1"}, "--seed only applies to"},
        ErrorCase{{"/s", "--size", "640x480"}, "--size only applies to --render"},
        ErrorCase{{"--window", "--ticks", "5"}, "--ticks only applies to --render"},
        ErrorCase{{"/c", "--trace", "t.txt"}, "--trace only applies to /s, --window and --render"},
        ErrorCase{{"/s", "--audio-file", "--trace", "t"}, "--audio-file needs a file name"},
        ErrorCase{{"/s", "--audio-file", "a.wav", "--audio-file=b.wav"}, "more than once"},
        // Options that would do nothing in the run chosen.
        ErrorCase{{"--list-favorites", "--seed", "5"}, "--seed only applies to /s, --window, --root and --render"},
        ErrorCase{{"--list-favorites", "--display", "truecolor"}, "--display only applies to /c, /s, --window"},
        ErrorCase{{"--seed", "5"}, "--seed only applies to /s"},
        ErrorCase{{"/c", "--design", "Star"}, "--design only applies to /s"},
        ErrorCase{{"--list-favorites=yes"}, "--list-favorites takes no value"},
        ErrorCase{{"--window="}, "--window needs a value"},
        ErrorCase{{"--render", "a.png", "--render", "b.png"}, "--render given more than once"},
        ErrorCase{{"--list-favorites", "--list-favorites"}, "given more than once"},
        ErrorCase{{"--idle=0"}, "--idle '0'"}, ErrorCase{{"--idle", "604801"}, "604800"},
        ErrorCase{{"--idle=2.5"}, "--idle '2.5'"}, ErrorCase{{"--idle", "/s"}, "cannot be combined"},
        ErrorCase{{"--idle", "--seed", "1"}, "--seed only applies to"},
        ErrorCase{{"--install-autostart", "--remove-autostart"}, "cannot be combined"},
        // Videos: their options need a video, and a target must say what it is.
        ErrorCase{{"--render", "a.png", "--fps", "25"}, "--fps only applies to a video"},
        ErrorCase{{"--render", "/dev/null", "--codec", "ffv1"}, "--codec only applies to a video"},
        ErrorCase{{"--render", "a.avi"}, "unknown extension"},
        ErrorCase{{"--render", "settings.ini"}, "unknown extension"},
        ErrorCase{{"--render", "a.mp4", "--fps", "0"}, "--fps '0'"},
        ErrorCase{{"--render", "a.mp4", "--fps", "1001"}, "--fps '1001'"},
        ErrorCase{{"--render", "a.mkv", "--quality", "64"}, "--quality '64'"},
        ErrorCase{{"--render", "a.webm", "--codec", ""}, "--codec needs"},
        ErrorCase{{"/s", "--quiet"}, "--quiet only applies to --render"}));

// Every option is accepted in exactly the runs the table names for it, and
// refused elsewhere with a message naming the option.
TEST(CommandLineOptions, EachOptionAppliesToTheRunsTheTableNames) {
    // One base argument list per run. Render uses an .mp4 target so that the video-only options
    // can apply, and "--root" starts the Hack run.
    const std::vector<std::pair<Mode, Args>> runs = {{Mode::Configure, {"/c"}},
                                                     {Mode::Saver, {"/s"}},
                                                     {Mode::Window, {"--window"}},
                                                     {Mode::Render, {"--render", "a.mp4"}},
                                                     {Mode::ListFavorites, {"--list-favorites"}},
                                                     {Mode::ChangePassword, {"/a"}},
                                                     {Mode::SetPassword, {"--set-password"}},
                                                     {Mode::Hack, {"--root"}}};
    // An empty value marks a flag; the loop below then appends the option name alone.
    const std::vector<std::pair<std::string, std::string>> samples = {
        {"--size", "640x480"}, {"--ticks", "5"},          {"--seconds", "1"}, {"--trace", "t.txt"},
        {"--seed", "5"},       {"--display", "truecolor"}, {"--design", "Star"}, {"--ini", "x.ini"},
        {"--audio-file", "in.wav"}, {"--fps", "25"},          {"--quality", "20"}, {"--codec", "ffv1"},
        {"--audio-codec", "flac"},  {"--quiet", ""},        {"--present", "raster"}, {"--verbose", ""}};
    for (const OptionSpec& option : Options()) {
        // Options that start a run are skipped, since adding them would change the run instead of
        // testing whether an option applies to it.
        if (option.starts) continue;
        const auto sample = std::find_if(samples.begin(), samples.end(),
                                         [&](const auto& s) { return s.first == option.name; });
        // A new option without an entry here stops the test instead of going unchecked.
        ASSERT_NE(sample, samples.end()) << "no sample value for " << option.name;
        for (const auto& [mode, runArgs] : runs) {
            Args args = runArgs;
            args.push_back(sample->first);
            if (!sample->second.empty()) args.push_back(sample->second);
            const ParseResult r = ParseCommandLine(args);
            // Success is expected exactly when the option's appliesTo mask has this run's bit set.
            const bool applies = (option.appliesTo & ModeBit(mode)) != 0;
            EXPECT_EQ(r.commandLine.has_value(), applies) << option.name << " with " << runArgs[0] << ": " << r.error;
            if (!applies) {
                // rfind at position 0 is a prefix test: the error must begin with "<option> only
                // applies to ".
                EXPECT_EQ(r.error.rfind(sample->first + " only applies to ", 0), 0u) << r.error;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Values that reach the run.

TEST(CommandLineValues, SavingRunsTakeASoundFileAndATrace) {
    // Each list mixes the spaced and "=" spellings, in different orders, for the three runs that
    // take a sound file and a trace.
    for (const Args& args : {Args{"/s", "--audio-file", "in.wav", "--trace=t.txt"},
                             Args{"--window", "--trace", "t.txt", "--audio-file=in.wav"},
                             Args{"--render", "a.png", "--audio-file", "in.wav", "--trace", "t.txt"}}) {
        const CommandLine cl = parseOk(args);
        EXPECT_EQ(cl.audioFile, "in.wav") << args[0];
        EXPECT_EQ(cl.traceFile, "t.txt") << args[0];
    }
}

// With neither --ticks nor --seconds given, the length defaults to 10000 ms; a display choice is
// also defaulted here.
TEST(CommandLineValues, RenderDefaultsToTenSecondsAtHdSizeOnThePalette) {
    CommandLine cl = parseOk({"--render", "frame.png"});
    EXPECT_EQ(cl.renderFile, "frame.png");
    EXPECT_EQ(cl.renderSize, (Size{1280, 720}));
    EXPECT_EQ(cl.milliseconds, std::optional<std::uint64_t>(10000));
    EXPECT_FALSE(cl.ticks.has_value());
    EXPECT_FALSE(cl.seed.has_value());  // the seed then comes from the calendar
    EXPECT_EQ(cl.display, DisplayChoice::Palette);
    EXPECT_TRUE(cl.traceFile.empty());
}

TEST(CommandLineValues, RenderTakesEveryOptionInAnyOrderAndEitherSpelling) {
    // The seed comes before --render, the size uses an upper-case X and the display value is mixed
    // case; all three must still be accepted, and the seed may be as large as the full unsigned
    // 32-bit maximum.
    CommandLine cl = parseOk({"--seed=4294967295", "--size", "640X360", "--render", "x.png", "--ticks", "300",
                              "--display=TrueColor", "--trace", "t.txt"});
    EXPECT_EQ(cl.mode, Mode::Render);
    EXPECT_EQ(cl.renderFile, "x.png");
    EXPECT_EQ(cl.renderSize, (Size{640, 360}));
    EXPECT_EQ(cl.ticks, std::optional<std::uint64_t>(300));
    EXPECT_FALSE(cl.milliseconds.has_value());
    EXPECT_EQ(cl.seed, std::optional<std::uint32_t>(4294967295u));
    EXPECT_EQ(cl.display, DisplayChoice::TrueColor);
    EXPECT_EQ(cl.traceFile, "t.txt");
}

TEST(CommandLineValues, SecondsBecomeRoundedMilliseconds) {
    EXPECT_EQ(parseOk({"--render", "a.png", "--seconds", "2.5"}).milliseconds, std::optional<std::uint64_t>(2500));
    // For example, 0.0014 s is 1.4 ms, which becomes 1, so the result is rounded rather than
    // truncated up; 0 stays 0.
    EXPECT_EQ(parseOk({"--render", "a.png", "--seconds", "0.0014"}).milliseconds, std::optional<std::uint64_t>(1));
    EXPECT_EQ(parseOk({"--render", "a.png", "--seconds", "0"}).milliseconds, std::optional<std::uint64_t>(0));
    EXPECT_EQ(parseOk({"--render", "a.png", "--seconds", "4294967"}).milliseconds,
              std::optional<std::uint64_t>(4294967000u));
}

TEST(CommandLineValues, WindowSizeIsOptionalAndOnlyTakenWhenItLooksLikeOne) {
    EXPECT_EQ(parseOk({"--window"}).windowSize, (Size{1280, 720}));
    EXPECT_EQ(parseOk({"--window", "800x600"}).windowSize, (Size{800, 600}));
    EXPECT_EQ(parseOk({"--window=16384x1"}).windowSize, (Size{16384, 1}));
    // An argument that does not parse as a size, here "--seed", is left for the next option
    // instead of being taken as the window size.
    CommandLine cl = parseOk({"--window", "--seed", "7"});
    EXPECT_EQ(cl.windowSize, (Size{1280, 720}));
    EXPECT_EQ(cl.seed, std::optional<std::uint32_t>(7));
}

TEST(CommandLineValues, SettingsFileAndDesignReachEveryRun) {
    const CommandLine window = parseOk({"--window", "--ini", "/tmp/a.ini", "--design", "Neon Dahlia"});
    EXPECT_EQ(window.iniFile, "/tmp/a.ini");
    EXPECT_EQ(window.design, "Neon Dahlia");
    EXPECT_EQ(parseOk({"--render=x.png", "--design=Star"}).design, "Star");
    EXPECT_TRUE(parseOk({"/s"}).iniFile.empty());
}

TEST(CommandLineValues, IdleDelayIsOptionalAndInWholeSeconds) {
    // Without a number the delay stays unset, so the value from the settings file is used.
    EXPECT_FALSE(parseOk({"--idle"}).idleSeconds.has_value());  // the settings file's
    EXPECT_EQ(parseOk({"--idle", "3"}).idleSeconds, 3u);
    EXPECT_EQ(parseOk({"--idle=604800"}).idleSeconds, 604800u);
    EXPECT_EQ(parseOk({"--idle", "--ini", "x.ini"}).iniFile, "x.ini");
}

TEST(CommandLineValues, SaverKeepsSeedAndDisplay) {
    // The display option may come before the saver switch, and a seed of 0 is a given value rather
    // than an absent one.
    CommandLine cl = parseOk({"--display", "truecolor", "/S", "--seed", "0"});
    EXPECT_EQ(cl.mode, Mode::Saver);
    EXPECT_EQ(cl.seed, std::optional<std::uint32_t>(0));
    EXPECT_EQ(cl.display, DisplayChoice::TrueColor);
}

TEST(CommandLineValues, PresentPathAndVerbose) {
    // With no --present the path is Auto, and verbose stays off; "GL" shows the value is matched
    // in any case.
    EXPECT_EQ(parseOk({"/s"}).present, PresentPath::Auto);
    EXPECT_FALSE(parseOk({"/s"}).verbose);
    EXPECT_EQ(parseOk({"/s", "--present", "GL"}).present, PresentPath::Gl);
    EXPECT_EQ(parseOk({"--window", "--present=raster", "--verbose"}).present, PresentPath::Raster);
    EXPECT_TRUE(parseOk({"--window", "--verbose"}).verbose);
    EXPECT_TRUE(parseOk({"--root", "--verbose"}).verbose);
    EXPECT_EQ(parseOk({"/s", "--present", "auto"}).present, PresentPath::Auto);
}

TEST(CommandLineValues, ParseSizeBounds) {
    // Both sides must be from 1 to 16384, written as exactly two digit groups joined by x with
    // nothing around them; a number too long to hold is refused rather than wrapped.
    EXPECT_EQ(ParseSize("1x1"), (Size{1, 1}));
    EXPECT_EQ(ParseSize("16384x16384"), (Size{16384, 16384}));
    EXPECT_FALSE(ParseSize("16384x16385"));
    EXPECT_FALSE(ParseSize("0x1"));
    EXPECT_FALSE(ParseSize("x1"));
    EXPECT_FALSE(ParseSize("1x"));
    EXPECT_FALSE(ParseSize("1x1x1"));
    EXPECT_FALSE(ParseSize(" 1x1"));
    EXPECT_FALSE(ParseSize("99999999999999999999x1"));
}

TEST(CommandLineHelp, UsageNamesEveryOptionAndEachRunsOwn) {
    const std::string usage = UsageText();
    for (const char* option : {"/s", "--window", "--render", "--size", "--ticks", "--seconds", "--seed",
                               "--display", "--trace", "--help", "--design", "--ini", "--list-favorites",
                               "--audio-file"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // The synopsis offers a run only the options it takes.
    const std::string listLine = usage.substr(usage.find("vortelle --list-favorites"));
    // The list-favorites synopsis line must offer exactly that run's one option, --ini.
    EXPECT_EQ(listLine.substr(0, listLine.find('\n')), "vortelle --list-favorites [--ini FILE]");
    EXPECT_NE(usage.find("[--ticks N | --seconds T]"), std::string::npos) << usage;
    // Each newline-terminated line of the usage text must be at most 79 characters long.
    for (std::size_t start = 0, end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
}

TEST(CommandLineHelp, ManPageIsTheCommittedFileAndCoversEveryOption) {
    // VORTELLE_MAN_PAGE is the build-supplied path of the committed page, which must match the
    // generated one byte for byte.
    std::ifstream in(VORTELLE_MAN_PAGE, std::ios::binary);
    ASSERT_TRUE(in) << VORTELLE_MAN_PAGE;
    const std::string committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string page = ManPage();
    EXPECT_EQ(committed, page) << "docs/vortelle.1 is out of date: cmake --build build --target man-page";
    for (const OptionSpec& option : Options()) {
        std::string escaped;
        // Hyphens are written as \- in the page, as roff needs, so the search looks for each
        // name's .TP entry in bold in that form.
        for (char c : option.name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(".TP\n\\fB" + escaped + "\\fR"), std::string::npos) << option.name;
    }
}

}  // namespace
}  // namespace vortelle::app
