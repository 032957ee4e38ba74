// The program's command line: which run to start and with what. Kept free of
// Qt and of the core so it can be tested on its own.
//
// One table (Options()) states every option once: its spelling, its value,
// the run it starts or the runs it applies to, and its help text. Parsing,
// --help and the man page are all read from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vortelle::app {

enum class Mode {
    Configure,  // no argument, "/c" or anything unknown: the settings dialog
    Saver,      // "/s": full screen until input
    Window,     // --window: in an ordinary window until closed
    Render,     // --render: headless, to a PNG file
    ListFavorites,  // --list-favorites: slot numbers and names
    ChangePassword,  // "/a": the Change Password dialog
    SetPassword,     // --set-password: the same from a terminal or standard input
    Help,
    // --root, --window-id ID, "/p ID": in a window someone else owns (a
    // screen-saver daemon's, or a settings dialog's preview), until SIGTERM.
    Hack,
    RegisterXScreenSaver,  // --register-xscreensaver: add the saver to ~/.xscreensaver
    Idle,                  // --idle [SECONDS]: start "/s" whenever the session has been idle
    InstallAutostart,      // --install-autostart: the desktop starts --idle at login
    RemoveAutostart,       // --remove-autostart
};

// A set of runs, one bit per Mode.
using ModeSet = unsigned;
constexpr ModeSet ModeBit(Mode mode) { return 1u << static_cast<unsigned>(mode); }
inline constexpr ModeSet kDisplayRuns =
    ModeBit(Mode::Saver) | ModeBit(Mode::Window) | ModeBit(Mode::Render) | ModeBit(Mode::Hack);

enum class DisplayChoice { Palette, TrueColor };

// How /s and --window put frames on the screen (--present).
enum class PresentPath { Auto, Gl, Raster };

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Bounds of a size given on the command line, per side.
constexpr int kMaxSide = 16384;
// The headless clock counts 32-bit milliseconds.
constexpr std::uint64_t kMaxRenderMs = 4294967295u;

struct CommandLine {
    Mode mode = Mode::Configure;
    std::optional<std::uint32_t> seed;
    DisplayChoice display = DisplayChoice::Palette;
    PresentPath present = PresentPath::Auto;
    bool verbose = false;  // --verbose: the present path chosen, and bytes handed to the display

    Size windowSize{1280, 720};

    std::string renderFile;
    Size renderSize{1280, 720};
    // Exactly one of these is set for a render.
    std::optional<std::uint64_t> ticks;
    std::optional<std::uint64_t> milliseconds;
    std::string traceFile;  // /s, --window and --render
    // An audio file played as the recording device (/s, --window, --render);
    // it turns the sound mode on, and a video carries it as its sound.
    std::string audioFile;
    // Whether --ticks or --seconds gave the render's length; without either
    // a song's length is the render's.
    bool lengthGiven = false;

    // Videos: --render with a video's extension.
    std::optional<std::uint32_t> fps;  // else the drawing tick's rate
    std::optional<int> quality;        // the encoder's constant rate factor
    std::string codec;                 // empty: the container's usual
    std::string audioCodec;
    bool quiet = false;  // no progress line

    // The settings file (--ini); empty: $VORTELLE_INI or the user's configuration directory.
    std::string iniFile;
    // A favourite every design start takes (--design).
    std::optional<std::string> design;

    // --idle's delay; without it the settings file's ScreenSaveTimeOut.
    std::optional<std::uint32_t> idleSeconds;

    // The window a Hack run draws into; empty with --root ($XSCREENSAVER_WINDOW,
    // else the root window).
    std::optional<std::uint32_t> windowId;
};

enum class ValueKind {
    None,
    Required,  // the next argument, or after "="
    Optional,  // after "=", or the next argument when it starts with a digit
    FileName,  // as Required, but never empty and never an option ("--render --seed 1")
};

struct OptionParser;  // the parse in progress, private to the parser

struct OptionSpec {
    std::string_view name;       // "--seed"; for a run chosen by a bare word, its usual spelling ("/s")
    std::string_view otherNames; // further spellings, for the help only ("-s, s")
    bool bareWord = false;       // "/s", "/c": words the parser recognises by themselves
    ValueKind value = ValueKind::None;
    std::string_view valueName;  // "FILE", "WxH"
    std::optional<Mode> starts;  // the run this option chooses, if it chooses one
    ModeSet appliesTo = 0;       // the other options: the runs they change
    std::string_view excludes;   // an option it cannot be combined with
    std::string_view help;       // one paragraph, unwrapped
    // Stores the value; reports a bad one through the parser. Empty for the bare words.
    bool (*apply)(OptionParser&, CommandLine&, const std::string& value) = nullptr;
};

// Every option, in the order the help lists them.
std::span<const OptionSpec> Options();

// How a run is named in messages and the manual: "/s", "--render".
std::string_view ModeName(Mode mode);

struct ParseResult {
    std::optional<CommandLine> commandLine;  // empty on error
    std::string error;                       // one line, without the program name
};

// args excludes the program name.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// The video containers --render writes, by extension (".mp4"), and whether
// `path` names one. Any other extension but .png is refused.
inline constexpr std::string_view kVideoExtensions[] = {".mp4", ".mkv", ".webm", ".mov"};
enum class RenderKind { Png, Video, Unknown };
RenderKind RenderKindOf(const std::string& path);

// "WxH" with both sides in 1..kMaxSide.
std::optional<Size> ParseSize(const std::string& text);

// An X window id in decimal or as 0x-prefixed hex, 1 to 0xFFFFFFFF.
std::optional<std::uint32_t> ParseWindowId(const std::string& text);

// The --help text.
std::string UsageText();

// The manual page, in man(7) markup; docs/vortelle.1 is this text.
std::string ManPage();

}  // namespace vortelle::app
