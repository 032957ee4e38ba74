// The options a screen-saver daemon and a settings dialog's preview pass.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vortelle::app {
namespace {

using Args = std::vector<std::string>;

// One table row: the arguments, and the mode and window id the parse must yield; std::nullopt
// means the parse must report no window id at all.
struct HackCase {
    Args args;
    Mode mode;
    std::optional<std::uint32_t> windowId;
};

class HackCommandLine : public ::testing::TestWithParam<HackCase> {};

// Every row must parse, and the parser's error text is printed if it does not; the mode and the
// window id are then checked separately.
TEST_P(HackCommandLine, PicksTheRunAndTheWindow) {
    const HackCase& c = GetParam();
    const ParseResult r = ParseCommandLine(c.args);
    ASSERT_TRUE(r.commandLine) << r.error;
    EXPECT_EQ(r.commandLine->mode, c.mode);
    EXPECT_EQ(r.commandLine->windowId, c.windowId);
}

// Single and double dash spell the same option. A window id is read as hex after 0x (0xff gives
// 255) or as decimal, and /p takes the window as its value. --root together with a window id still
// yields the id, in either order: -window-id 77 then -root gives 77.
INSTANTIATE_TEST_SUITE_P(
    Table, HackCommandLine,
    ::testing::Values(HackCase{{"-root"}, Mode::Hack, std::nullopt}, HackCase{{"--root"}, Mode::Hack, std::nullopt},
                      HackCase{{"--root", "--design", "Star", "--seed", "4"}, Mode::Hack, std::nullopt},
                      HackCase{{"-window-id", "0x1A00005"}, Mode::Hack, 0x1A00005u},
                      HackCase{{"--window-id", "4194309"}, Mode::Hack, 4194309u},
                      HackCase{{"/p", "1234"}, Mode::Hack, 1234u},
                      // XScreenSaver's preview adds the window to the hack's command.
                      HackCase{{"--root", "--window-id", "0x40000b"}, Mode::Hack, 0x40000Bu},
                      HackCase{{"-window-id", "77", "-root"}, Mode::Hack, 77u}, HackCase{{"-P", "0xff"}, Mode::Hack, 255u},
                      HackCase{{"--register-xscreensaver"}, Mode::RegisterXScreenSaver, std::nullopt}));

// A refused row: the arguments, and a fragment the error text must contain.
struct RefusedCase {
    Args args;
    std::string mentions;
};

class HackCommandLineRefused : public ::testing::TestWithParam<RefusedCase> {};

// A refused parse gives no command line, and its error must contain the row's fragment, which
// names the option or quotes the bad value.
TEST_P(HackCommandLineRefused, SaysWhatIsWrong) {
    const RefusedCase& c = GetParam();
    const ParseResult r = ParseCommandLine(c.args);
    EXPECT_FALSE(r.commandLine);
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
}

// A window id must lie between 1 and 4294967295. 0 is refused, 0x has no digits, and 0x1g has a
// bad digit. 0x100000000 and 4294967296 both equal 2^32, one past the 32-bit range, and -5 is
// negative. Two modes, a repeated option, or an option that only applies to another mode are
// refused as well.
INSTANTIATE_TEST_SUITE_P(Table, HackCommandLineRefused,
                         ::testing::Values(RefusedCase{{"--window-id"}, "--window-id needs a value"},
                                           RefusedCase{{"/p"}, "/p needs a value"},
                                           RefusedCase{{"--window-id", "0"}, "invalid window id '0'"},
                                           RefusedCase{{"--window-id", "0x"}, "'0x'"},
                                           RefusedCase{{"--window-id", "0x1g"}, "'0x1g'"},
                                           RefusedCase{{"--window-id", "0x100000000"}, "'0x100000000'"},
                                           RefusedCase{{"--window-id", "4294967296"}, "'4294967296'"},
                                           RefusedCase{{"--window-id", "-5"}, "'-5'"},
                                           RefusedCase{{"--root", "/s"}, "cannot be combined"},
                                           RefusedCase{{"--window-id", "5", "/p", "6"}, "cannot be combined"},
                                           RefusedCase{{"--root", "--root"}, "more than once"},
                                           RefusedCase{{"--root", "--size", "10x10"}, "--size only applies"},
                                           // A hack gets no sound and writes no trace.
                                           RefusedCase{{"--root", "--audio-file", "a.wav"}, "--audio-file only applies"},
                                           RefusedCase{{"--root", "--trace", "t.txt"}, "--trace only applies"}));

}  // namespace
}  // namespace vortelle::app
