/*
 * Turns the program's arguments into a CommandLine, and writes both the --help text and the man
 * page, from one table (kOptions) of OptionSpec entries. Each entry either starts a run (a Mode)
 * or changes the runs in its appliesTo set. ParseCommandLine reads the arguments once:
 * OptionParser tracks the run chosen, the options seen and the first error, and each entry's apply
 * fills in the CommandLine. Checks that need the whole line come after that pass: whether an
 * option fits the final run, exclusions, and the render file's kind. UsageText and ManPage walk
 * the same table in order and put a break at the first entry that starts no run, so the runs must
 * stay ahead of the other options in it.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/scrnsave/password.h"
#include "platform/system/ascii.h"

namespace vortelle::app {

using platform::AsciiLower;

// The --set-password help states the limit as the literal 1024, so this stops the build when the
// password module's limit changes but that text does not.
static_assert(platform::kMaxPasswordLength == 1024, "--set-password's help names the prompt's limit: change both");

namespace {

// Matching ignores case, so "/S", "-s" and "S" all pick the full-screen saver. ParseCommandLine
// asks this only about words that are neither "--" options nor known single-dash spellings.
bool isSaverToken(const std::string& arg) {
    const std::string a = AsciiLower(arg);
    return a == "/s" || a == "-s" || a == "s";
}

bool isPasswordToken(const std::string& arg) {
    const std::string a = AsciiLower(arg);
    return a == "/a" || a == "-a" || a == "a";
}

// The empty string is refused, so neither parseWhole nor parseSeconds accepts an empty value.
bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A plain decimal number: no sign, no spaces, no base prefix.
std::optional<std::uint64_t> parseWhole(const std::string& text) {
    // After this check the text is nothing but digits, which leaves from_chars only one way to
    // fail: a value past the uint64 range.
    if (!allDigits(text)) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number above 18446744073709551615 sets ec to result_out_of_range and gives nullopt instead
    // of wrapping.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Seconds as a decimal number ("10", "2.5"), returned in whole milliseconds.
std::optional<std::uint64_t> parseSeconds(const std::string& text) {
    // from_chars would also take "inf", "nan", exponents and a sign.
    const auto dots = std::count(text.begin(), text.end(), '.');
    // The dots are removed only to test that everything else is a digit; from_chars below still
    // reads the original text. An empty text fails the digit test first, so front() and back() are
    // never reached on it.
    std::string digits = text;
    std::erase(digits, '.');
    // "10" and "2.5" pass this test; ".5", "5.", "1.2.3", "-1" and "1e3" are refused.
    if (dots > 1 || !allDigits(digits) || text.front() == '.' || text.back() == '.') return std::nullopt;
    double seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)) return std::nullopt;
    // The value is rounded to the nearest millisecond: "2.5" gives 2500 and "0.0004" gives 0.
    const double ms = std::round(seconds * 1000.0);
    // Anything over the limit comes back as exactly one past it. The cast below then never sees a
    // huge double, and the --seconds check still reports the value as out of range.
    if (ms > double(kMaxRenderMs)) return std::uint64_t(kMaxRenderMs) + 1;  // caller reports the range
    return std::uint64_t(ms);
}

}  // namespace

// The parse in progress: the first error, the run chosen so far, the options seen.
struct OptionParser {
    // Only the first failure is kept (see fail). The loop in ParseCommandLine stops as soon as
    // this is non-empty.
    std::string error;
    std::optional<Mode> mode;
    // The word that set mode, as typed ("-root" stays "-root"). It is quoted in error messages and
    // tells --root apart from a window-id option when two hack words meet.
    std::string modeArg;
    // True after the settings dialog or the password dialog is chosen. Later stray words, which
    // would otherwise ask for Configure and clash, are then swallowed.
    bool extraWordsAllowed = false;
    // Pointers into kOptions in the order given. The duplicate check and the checks after the pass
    // both read it.
    std::vector<const OptionSpec*> seen;
    // Milliseconds from --seconds. ParseCommandLine copies it to CommandLine::milliseconds only
    // for a render.
    std::optional<std::uint64_t> seconds;

    // Always returns false, so callers can write "return p.fail(...)". A later failure never
    // replaces the first message.
    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    // Returns false and records an error when the new run clashes with the one already chosen.
    // Returns true when the run was taken, merged or ignored.
    bool setMode(Mode m, const std::string& arg) {
        if (mode) {
            // The settings dialog takes arguments of its own ("/c:5678"), and so does "/a 1234".
            if (extraWordsAllowed && m == Mode::Configure) return true;
            // XScreenSaver's preview adds "--window-id ID" to the hack's
            // "--root": the window named wins.
            const bool root = modeArg == "--root" || modeArg == "-root";
            // "--root --window-id 5" ends with modeArg "--window-id", and "--window-id 5 --root"
            // keeps it. Only takeWindowId sets windowId, so --root never clears it. Two window
            // ids, as in "/p 1 --window-id 2", are not merged and fail below.
            if (*mode == Mode::Hack && m == Mode::Hack && (root || arg == "--root" || arg == "-root")) {
                if (root) modeArg = arg;
                return true;
            }
            if (m == Mode::Configure) return fail("unexpected argument '" + arg + "' after '" + modeArg + "'");
            return fail("'" + arg + "' and '" + modeArg + "' cannot be combined");
        }
        mode = m;
        modeArg = arg;
        // Only these two runs take trailing words of their own.
        extraWordsAllowed = (m == Mode::Configure || m == Mode::ChangePassword);
        return true;
    }

    // Compares the canonical name, so "-root" after "--root" counts as the same option given
    // twice.
    bool wasSeen(std::string_view name) const {
        return std::any_of(seen.begin(), seen.end(), [&](const OptionSpec* o) { return o->name == name; });
    }

    // A malformed size is recorded through fail, but the empty result is still returned. Callers
    // therefore test the optional and return has_value().
    std::optional<Size> size(const std::string& what, const std::string& text) {
        auto parsed = ParseSize(text);
        if (!parsed)
            fail("invalid " + what + " '" + text + "': expected WIDTHxHEIGHT, each from 1 to " +
                 std::to_string(kMaxSide) + " (e.g. 1280x720)");
        return parsed;
    }
};

namespace {

// Every run in the table except Help, RegisterXScreenSaver, InstallAutostart and RemoveAutostart.
// Only --ini uses it, so those four runs refuse --ini.
constexpr ModeSet kEveryRun = ModeBit(Mode::Configure) | ModeBit(Mode::Saver) | ModeBit(Mode::Window) |
                              ModeBit(Mode::Render) | ModeBit(Mode::ListFavorites) |
                              ModeBit(Mode::ChangePassword) | ModeBit(Mode::SetPassword) | ModeBit(Mode::Hack) |
                              ModeBit(Mode::Idle);

// Shared by --window-id and /p. The parsed id goes straight into cl.windowId, which is left as
// nullopt when parsing fails.
bool takeWindowId(OptionParser& p, CommandLine& cl, const std::string& text) {
    cl.windowId = ParseWindowId(text);
    if (!cl.windowId)
        return p.fail("invalid window id '" + text + "': expected a decimal number or 0x followed by hex digits");
    return true;
}

// Used by options whose presence is all that matters, such as run starters that take no value.
bool takeNothing(OptionParser&, CommandLine&, const std::string&) { return true; }

// Each entry names only the fields it sets; GCC 12 warns about the others even
// though they have defaults (its bug 96868).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const std::array kOptions{
    // The runs.
    OptionSpec{.name = "/c",
               .otherNames = "-c, c",
               .bareWord = true,
               .starts = Mode::Configure,
               .help = "Open the settings dialog; so does no argument at all, or any other word. It needs a "
                       "display server."},
    OptionSpec{.name = "/s",
               .otherNames = "-s, s",
               .bareWord = true,
               .starts = Mode::Saver,
               .help = "Run the screen saver full screen; a key, a mouse button or a mouse move of more than "
                       "3 pixels ends it, after the password when password protection is on."},
    OptionSpec{.name = "--window",
               .value = ValueKind::Optional,
               .valueName = "WxH",
               .starts = Mode::Window,
               .help = "Run the saver in an ordinary window (default 1280x720) until the window is closed; "
                       "input does not end it.",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   // An optional value is taken from the next argument only when that argument
                   // starts with a digit. A bare "--window" therefore arrives here empty and keeps
                   // the default size.
                   if (text.empty()) return true;  // no size given
                   // ParseSize accepts "800x600" or "800X600", with each side from 1 to kMaxSide.
                   auto size = p.size("window size", text);
                   if (size) cl.windowSize = *size;
                   return size.has_value();
               }},
    OptionSpec{.name = "--root",
               .otherNames = "-root",
               .starts = Mode::Hack,
               .help = "Run as an XScreenSaver hack: draw into the window named by $XSCREENSAVER_WINDOW, else "
                       "into the root window. The daemon owns input and the end of the run: input does not end "
                       "it, and SIGTERM ends it cleanly. The run restarts at the new size when the window is "
                       "resized.",
               .apply = takeNothing},
    OptionSpec{.name = "--window-id",
               .otherNames = "-window-id",
               .value = ValueKind::Required,
               .valueName = "ID",
               .starts = Mode::Hack,
               .help = "As --root, in the X window ID (decimal, or hex after 0x). Given with --root (as "
                       "XScreenSaver's preview does), the window ID wins.",
               .apply = takeWindowId},
    OptionSpec{.name = "/p",
               .otherNames = "-p, p",
               .bareWord = true,
               .value = ValueKind::Required,
               .valueName = "ID",
               .starts = Mode::Hack,
               .help = "Preview in the X window ID, as --window-id does. A window 600 pixels wide or less "
                       "never records the design it shows as \"Last Design\".",
               .apply = takeWindowId},
    OptionSpec{.name = "--register-xscreensaver",
               .starts = Mode::RegisterXScreenSaver,
               .help = "Add vortelle to the programs: list in ~/.xscreensaver, so XScreenSaver's settings "
                       "list it; the file keeps its owner, group and mode. Nothing changes when it is listed "
                       "already (a disabled entry is named as such); a missing or unreadable file, one that is "
                       "not a regular file, and one whose group could not be kept are left alone, and the line "
                       "to add by hand is printed.",
               .apply = takeNothing},
    OptionSpec{.name = "--idle",
               .value = ValueKind::Optional,
               .valueName = "SECONDS",
               .starts = Mode::Idle,
               .help = "Watch the session and start \"vortelle /s\" whenever it has been idle for SECONDS (1 to "
                       "604800; default: ScreenSaveTimeOut in the [windows] section of the settings file, else "
                       "600), and watch again when the saver ends; with ScreenSaveActive=0 there, start nothing. "
                       "Idleness comes from the Wayland compositor (ext-idle-notify-v1, else org_kde_kwin_idle), "
                       "else GNOME's idle monitor on the session bus, else the X server (MIT-SCREEN-SAVER); "
                       "applications that inhibit the screen saver are honoured on Wayland and GNOME. It refuses "
                       "to run beside the XScreenSaver daemon or a second watcher. SIGTERM or SIGINT end it and "
                       "the saver it started; exit status 1 when nothing tells the idle time or the session "
                       "goes away.",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   // Empty means no number followed --idle. idleSeconds is left unset, so the
                   // delay from the settings file applies later.
                   if (text.empty()) return true;  // the settings file's delay
                   auto seconds = parseWhole(text);
                   // 604800 seconds is seven days. 0 needs its own check because parseWhole
                   // accepts it.
                   if (!seconds || *seconds < 1 || *seconds > 604800)
                       return p.fail("invalid --idle '" + text + "': expected a whole number of seconds from 1 "
                                     "to 604800");
                   // The cast loses nothing, since the value is at most 604800.
                   cl.idleSeconds = std::uint32_t(*seconds);
                   return true;
               }},
    OptionSpec{.name = "--install-autostart",
               .starts = Mode::InstallAutostart,
               .help = "Have the desktop start \"vortelle --idle\" at every login: writes "
                       "$XDG_CONFIG_HOME/autostart/vortelle-idle.desktop (~/.config/autostart). Nothing changes "
                       "when it is there already.",
               .apply = takeNothing},
    OptionSpec{.name = "--remove-autostart",
               .starts = Mode::RemoveAutostart,
               .help = "Remove that entry again; nothing happens when there is none. A watcher that runs "
                       "keeps running until the session ends.",
               .apply = takeNothing},
    OptionSpec{.name = "--render",
               .value = ValueKind::FileName,
               .valueName = "FILE",
               .starts = Mode::Render,
               .help = "Run the saver on a virtual clock without a display and write its last frame to FILE "
                       "as PNG, or, when FILE ends in .mp4, .mkv, .webm or .mov, every frame as a video (H.264 "
                       "in MP4, MKV and MOV, VP9 in WebM; with the --audio-file as its sound). Frame k shows "
                       "the display at k/F seconds, F being --fps or the drawing tick's rate (50 by default). "
                       "FILE must end in .png or one of those (a device or pipe takes PNG). An existing FILE "
                       "is replaced only when the new file is complete; an interrupted render leaves it as it "
                       "was.",
               .apply = [](OptionParser&, CommandLine& cl, const std::string& file) {
                   // FileName values arrive here non-empty and not starting with "--". The
                   // extension is checked only after the pass, by RenderKindOf.
                   cl.renderFile = file;
                   return true;
               }},
    OptionSpec{.name = "--list-favorites",
               .starts = Mode::ListFavorites,
               .help = "Print the favourites' slot numbers and names, one per line.",
               .apply = takeNothing},
    OptionSpec{.name = "/a",
               .otherNames = "-a, a",
               .bareWord = true,
               .starts = Mode::ChangePassword,
               .help = "Open the Change Password dialog: the old password when one is set, the new one twice, "
                       "and whether the saver asks for it. An empty new password removes the password and "
                       "turns protection off. It needs a display server."},
    OptionSpec{.name = "--set-password",
               .starts = Mode::SetPassword,
               .help = "The same from a terminal, without echo (the new password asked twice), or from "
                       "standard input when it is not a terminal: one line, after one line for the old "
                       "password when one is set. A new password must be what the prompt can take: UTF-8 text "
                       "of at most 1024 characters without control characters; anything else is refused and "
                       "nothing changes.",
               .apply = takeNothing},
    OptionSpec{.name = "--help",
               .otherNames = "-h",
               .starts = Mode::Help,
               .help = "Print a summary of the options and exit.",
               .apply = takeNothing},

    // What the runs do.
    OptionSpec{.name = "--size",
               .value = ValueKind::Required,
               .valueName = "WxH",
               .appliesTo = ModeBit(Mode::Render),
               .help = "Size of the rendered frame (default 1280x720), each side from 1 to 16384.",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   // renderSize is changed only on success; a bad size leaves it as it was and
                   // puts the error in p.
                   auto size = p.size("size", text);
                   if (size) cl.renderSize = *size;
                   return size.has_value();
               }},
    OptionSpec{.name = "--ticks",
               .value = ValueKind::Required,
               .valueName = "N",
               .appliesTo = ModeBit(Mode::Render),
               .excludes = "--seconds",
               .help = "Render N drawing ticks.",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   auto ticks = parseWhole(text);
                   // The tick limit reuses kMaxRenderMs, the same bound --seconds uses in
                   // milliseconds.
                   if (!ticks || *ticks > kMaxRenderMs)
                       return p.fail("invalid --ticks '" + text + "': expected a whole number from 0 to " +
                                     std::to_string(kMaxRenderMs));
                   cl.ticks = *ticks;
                   // lengthGiven records that the run's length came from the command line,
                   // whichever of --ticks or --seconds gave it.
                   cl.lengthGiven = true;
                   return true;
               }},
    OptionSpec{.name = "--seconds",
               .value = ValueKind::Required,
               .valueName = "T",
               .appliesTo = ModeBit(Mode::Render),
               .excludes = "--ticks",
               .help = "Render T seconds of saver time (default 10, or the length of the --audio-file); "
                       "decimals are allowed.",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   // This is set before validation, so it is true even when the value is then
                   // refused; the error ends the parse anyway.
                   cl.lengthGiven = true;
                   // An empty value and a malformed one both end up as nullopt and take the error
                   // branch.
                   p.seconds = text.empty() ? std::nullopt : parseSeconds(text);
                   // For too large a value, parseSeconds returns kMaxRenderMs + 1, which lands
                   // here. The message gives the limit in whole seconds.
                   if (!p.seconds || *p.seconds > kMaxRenderMs)
                       return p.fail("invalid --seconds '" + text + "': expected a number of seconds from 0 to " +
                                     std::to_string(kMaxRenderMs / 1000));
                   return true;
               }},
    OptionSpec{.name = "--trace",
               .value = ValueKind::FileName,
               .valueName = "FILE",
               .appliesTo = kDisplayRuns & ~ModeBit(Mode::Hack),
               .help = "Write a record of every design, step, erased line, pen, line drawn and sound reading to "
                       "FILE, one record per line.",
               .apply = [](OptionParser&, CommandLine& cl, const std::string& file) {
                   cl.traceFile = file;
                   return true;
               }},
    OptionSpec{.name = "--seed",
               .value = ValueKind::Required,
               .valueName = "S",
               .appliesTo = kDisplayRuns,
               .help = "Start the pattern generator from S (0 to 4294967295); without it the seed comes from "
                       "the clock. The same seed, size, display and settings give the same picture.",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   auto seed = parseWhole(text);
                   // Values up to 4294967295 fit the uint32 seed; larger ones are refused instead
                   // of being truncated.
                   if (!seed || *seed > 0xFFFFFFFFu)
                       return p.fail("invalid --seed '" + text + "': expected a whole number from 0 to 4294967295");
                   cl.seed = std::uint32_t(*seed);
                   return true;
               }},
    OptionSpec{.name = "--display",
               .value = ValueKind::Required,
               .valueName = "KIND",
               .appliesTo = kDisplayRuns | ModeBit(Mode::Configure),
               .help = "palette (the default: a 256-colour display with animated colours) or truecolor (RGB "
                       "pens). The settings dialog offers its palette-only colour controls only with palette.",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   // Matching ignores case, so "TrueColor" and "PALETTE" are accepted.
                   const std::string kind = AsciiLower(text);
                   if (kind == "palette")
                       cl.display = DisplayChoice::Palette;
                   else if (kind == "truecolor")
                       cl.display = DisplayChoice::TrueColor;
                   else
                       return p.fail("invalid --display '" + text + "': expected palette or truecolor");
                   return true;
               }},
    OptionSpec{.name = "--present",
               .value = ValueKind::Required,
               .valueName = "PATH",
               .appliesTo = ModeBit(Mode::Saver) | ModeBit(Mode::Window),
               .help = "How frames reach the screen: auto (the default: OpenGL when the display offers a "
                       "hardware renderer, the colours looked up on the GPU; raster on a software renderer such "
                       "as llvmpipe, or when no OpenGL context can be made or it is lost), gl (OpenGL whatever "
                       "the renderer, falling back to raster only when it fails) or raster (the frame converted "
                       "on the CPU into the window's image).",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   // Matching ignores case here too, as for --display.
                   const std::string path = AsciiLower(text);
                   if (path == "auto")
                       cl.present = PresentPath::Auto;
                   else if (path == "gl")
                       cl.present = PresentPath::Gl;
                   else if (path == "raster")
                       cl.present = PresentPath::Raster;
                   else
                       return p.fail("invalid --present '" + text + "': expected auto, gl or raster");
                   return true;
               }},
    OptionSpec{.name = "--verbose",
               .appliesTo = ModeBit(Mode::Saver) | ModeBit(Mode::Window) | ModeBit(Mode::Hack),
               .help = "Say on standard error which present path was taken and why (the OpenGL renderer; for "
                       "--root, --window-id and /p, shared-memory or plain images), and at the end how many bytes "
                       "a second were handed to the display.",
               .apply = [](OptionParser&, CommandLine& cl, const std::string&) {
                   // A flag with no value. Any "=..." attached to it was already refused as "takes
                   // no value".
                   cl.verbose = true;
                   return true;
               }},
    OptionSpec{.name = "--design",
               .value = ValueKind::Required,
               .valueName = "NAME",
               .appliesTo = kDisplayRuns,
               .help = "Show the favourite NAME at every design start.",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& name) {
                   // An empty name can only come from "--design=" or an empty next argument.
                   // Whether a favourite of that name exists is not checked here.
                   if (name.empty()) return p.fail("--design needs the name of a favourite");
                   cl.design = name;
                   return true;
               }},
    OptionSpec{.name = "--audio-file",
               .value = ValueKind::FileName,
               .valueName = "FILE",
               .appliesTo = kDisplayRuns & ~ModeBit(Mode::Hack),  // a hack gets no sound
               .help = "Listen to FILE as if a microphone heard it, instead of the sound server, with the sound "
                       "mode on for this run whatever the Audio setting says. FILE is any audio file FFmpeg's "
                       "libraries read (WAV, FLAC, MP3, Ogg Vorbis, Opus, M4A), converted to the capture format "
                       "of the settings and read as it plays; a render stays reproducible, lasts as long as the "
                       "song unless --seconds or --ticks says otherwise, and a video carries the song as its "
                       "sound. A file that cannot be played (not sound, a pipe, 0 seconds) ends the program with "
                       "status 2.",
               .apply = [](OptionParser&, CommandLine& cl, const std::string& file) {
                   // The path is only stored, as for --trace; it is not opened while parsing.
                   cl.audioFile = file;
                   return true;
               }},
    OptionSpec{.name = "--fps",
               .value = ValueKind::Required,
               .valueName = "N",
               .appliesTo = ModeBit(Mode::Render),
               .help = "Videos: N frames a second (1 to 1000), frame k showing the display at k/N seconds of "
                       "saver time; by default one frame per drawing tick (1000/SpeedInterval).",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   auto fps = parseWhole(text);
                   // parseWhole accepts 0, so the lower bound needs its own check.
                   if (!fps || *fps < 1 || *fps > 1000)
                       return p.fail("invalid --fps '" + text + "': expected a whole number from 1 to 1000");
                   cl.fps = std::uint32_t(*fps);
                   return true;
               }},
    OptionSpec{.name = "--quality",
               .value = ValueKind::Required,
               .valueName = "Q",
               .appliesTo = ModeBit(Mode::Render),
               .help = "Videos: the encoder's constant rate factor, 0 to 63, lower is better and larger "
                       "(default 23 for H.264, 31 for VP9). An encoder without one refuses it.",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   auto quality = parseWhole(text);
                   // Only an upper bound is needed, because parseWhole never yields a negative
                   // number.
                   if (!quality || *quality > 63)
                       return p.fail("invalid --quality '" + text + "': expected a whole number from 0 to 63");
                   cl.quality = int(*quality);
                   return true;
               }},
    OptionSpec{.name = "--codec",
               .value = ValueKind::Required,
               .valueName = "NAME",
               .appliesTo = ModeBit(Mode::Render),
               .help = "Videos: the video encoder, by its FFmpeg name (libx264, libvpx-vp9, ffv1, ...; "
                       "'ffmpeg -encoders' lists them). ffv1 in .mkv keeps every frame's pixels exactly.",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   // Only emptiness is checked here; whether the encoder exists is not decided
                   // during parsing.
                   if (text.empty()) return p.fail("--codec needs an encoder's name");
                   cl.codec = text;
                   return true;
               }},
    OptionSpec{.name = "--audio-codec",
               .value = ValueKind::Required,
               .valueName = "NAME",
               .appliesTo = ModeBit(Mode::Render),
               .help = "Videos: the sound's encoder (default aac in MP4 and MOV, libopus in MKV and WebM; "
                       "flac keeps the song's samples exactly).",
               .apply = [](OptionParser& p, CommandLine& cl, const std::string& text) {
                   if (text.empty()) return p.fail("--audio-codec needs an encoder's name");
                   cl.audioCodec = text;
                   return true;
               }},
    OptionSpec{.name = "--quiet",
               .appliesTo = ModeBit(Mode::Render),
               .help = "No progress line. Without it a render shows one on standard error when that is a "
                       "terminal.",
               .apply = [](OptionParser&, CommandLine& cl, const std::string&) {
                   // A flag, like --verbose.
                   cl.quiet = true;
                   return true;
               }},
    OptionSpec{.name = "--ini",
               .value = ValueKind::FileName,
               .valueName = "FILE",
               .appliesTo = kEveryRun,
               .help = "The settings file to use; by default $VORTELLE_INI, else "
                       "$XDG_CONFIG_HOME/vortelle/control.ini (~/.config/vortelle/control.ini).",
               .apply = [](OptionParser&, CommandLine& cl, const std::string& file) {
                   // Accepted by every run in kEveryRun; the path is only stored here.
                   cl.iniFile = file;
                   return true;
               }},
};
#pragma GCC diagnostic pop

// Looks up a dashed option by its main name, or by otherNames taken as a whole string. Bare-word
// entries such as /c are skipped, because ParseCommandLine handles them through previewWord or its
// run-token branch. Returns nullptr when nothing matches.
const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& o : kOptions)
        if (!o.bareWord && (o.name == name || (!o.otherNames.empty() && o.otherNames == name))) return &o;
    return nullptr;
}

// Whether `word` is one of the option's spellings ("-p, p" lists two).
bool spelledAs(const OptionSpec& o, std::string_view word) {
    // Walks the comma list one entry at a time and drops leading spaces: "-p, p" yields "-p" and
    // then "p".
    if (o.name == word) return true;
    for (std::string_view rest = o.otherNames; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        std::string_view one = rest.substr(0, comma);
        while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
        if (one == word) return true;
        // After the last entry, comma is npos, so rest becomes empty and the loop ends.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

// A bare word that takes a value ("/p ID"), in any of its spellings and any case.
const OptionSpec* previewWord(const std::string& arg) {
    // The argument is lowercased first, so "/P" and "-P" match; every spelling in the table is
    // lower case.
    const std::string a = AsciiLower(arg);
    for (const OptionSpec& o : kOptions)
        if (o.bareWord && o.value != ValueKind::None && spelledAs(o, a)) return &o;
    return nullptr;
}

// Returns the first table entry that starts mode. Mode::Hack therefore gives --root rather than
// --window-id or /p. A mode that no entry starts falls back to the first entry.
const OptionSpec& optionStarting(Mode mode) {
    for (const OptionSpec& o : kOptions)
        if (o.starts == mode) return o;
    return kOptions.front();
}

// "a", "a and b", "a, b and c".
std::string listOf(const std::vector<std::string>& items) {
    // A separator goes before every item but the first: " and " before the last one, ", " before
    // the others. An empty list gives an empty string.
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// Modes come back in table order without repeats. Hack, which three entries start, appears once.
std::vector<Mode> modesIn(ModeSet set) {
    std::vector<Mode> modes;
    for (const OptionSpec& o : kOptions)
        if (o.starts && (set & ModeBit(*o.starts)) != 0 &&
            std::find(modes.begin(), modes.end(), *o.starts) == modes.end())
            modes.push_back(*o.starts);
    return modes;
}

// Example: ModeBit(Mode::Saver) | ModeBit(Mode::Window) gives "/s and --window", with each name
// taken from ModeName.
std::string runsNamed(ModeSet set) {
    std::vector<std::string> names;
    for (Mode m : modesIn(set)) names.emplace_back(ModeName(m));
    return listOf(names);
}

// Options that change `mode`, in table order; an option and the one it
// excludes come as a pair (the second of the pair is then skipped).
std::vector<std::pair<const OptionSpec*, const OptionSpec*>> optionsOf(Mode mode) {
    std::vector<std::pair<const OptionSpec*, const OptionSpec*>> list;
    std::vector<std::string_view> paired;
    for (const OptionSpec& o : kOptions) {
        // Run starters are skipped, because each one heads its own synopsis line.
        if (o.starts || (o.appliesTo & ModeBit(mode)) == 0) continue;
        if (std::find(paired.begin(), paired.end(), o.name) != paired.end()) continue;
        const OptionSpec* other = o.excludes.empty() ? nullptr : findOption(o.excludes);
        // For Render, --ticks comes paired with --seconds. When the loop later reaches --seconds,
        // its name is already in paired and it is skipped, which gives the single word "[--ticks N
        // | --seconds T]".
        if (other) paired.push_back(other->name);
        list.emplace_back(&o, other);
    }
    return list;
}

}  // namespace

// A view of the static table, valid for the whole life of the program.
std::span<const OptionSpec> Options() { return kOptions; }

// A run's name is the main spelling of the first entry that starts it, e.g. "/s" for Mode::Saver.
std::string_view ModeName(Mode mode) { return optionStarting(mode).name; }

std::optional<std::uint32_t> ParseWindowId(const std::string& text) {
    std::uint64_t value = 0;
    // Lowercasing first lets "0X1F" take the hex branch as well.
    const std::string t = AsciiLower(text);
    if (t.rfind("0x", 0) == 0) {
        const std::string digits = t.substr(2);
        // At most eight hex digits, so the value fits in 32 bits and from_chars cannot fail on it.
        if (digits.empty() || digits.size() > 8 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
            return std::nullopt;
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    } else {
        const auto whole = parseWhole(t);
        if (!whole) return std::nullopt;
        value = *whole;
    }
    // Zero is refused in both forms, and so is a decimal id above 4294967295.
    if (value == 0 || value > 0xFFFFFFFFu) return std::nullopt;
    return std::uint32_t(value);
}

RenderKind RenderKindOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // Each of these cases means the last path component has no usable extension. The cases are no
    // dot, a dot only in a directory name ("a.d/frame"), a trailing dot ("frame.") and a leading
    // dot (".mp4", "out/.png"). All of them render a PNG.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return RenderKind::Png;  // no extension: a device, a pipe or a plain name
    // The extension keeps its dot and is lowercased, so "clip.MP4" is compared as ".mp4" against
    // kVideoExtensions. Any other extension, such as ".jpg", gives Unknown, which ParseCommandLine
    // refuses.
    const std::string ext = AsciiLower(path.substr(dot));
    if (ext == ".png") return RenderKind::Png;
    for (std::string_view video : kVideoExtensions)
        if (ext == video) return RenderKind::Video;
    return RenderKind::Unknown;
}

std::optional<Size> ParseSize(const std::string& text) {
    const std::string t = AsciiLower(text);
    // Only the first x splits the text: "1x2x3" leaves "2x3" as the height, which parseWhole
    // refuses.
    const auto x = t.find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto w = parseWhole(t.substr(0, x));
    const auto h = parseWhole(t.substr(x + 1));
    // Both sides are checked against kMaxSide before being narrowed to int.
    if (!w || !h || *w < 1 || *h < 1 || *w > std::uint64_t(kMaxSide) || *h > std::uint64_t(kMaxSide))
        return std::nullopt;
    return Size{int(*w), int(*h)};
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    // Help wins over everything else, mistakes included.
    const OptionSpec& help = optionStarting(Mode::Help);
    // The match is exact and case-sensitive. "--help" or "-h" anywhere, even after a bad option,
    // prints the help, but "--help=x" does not.
    for (const std::string& arg : args)
        if (arg == help.name || arg == help.otherNames) {
            CommandLine result;
            result.mode = Mode::Help;
            return {result, {}};
        }

    CommandLine result;
    OptionParser p;
    // The loop also ends once an apply has recorded an error, because the return values of apply
    // are not checked.
    for (std::size_t next = 0; next < args.size() && p.error.empty();) {
        const std::string arg = args[next++];
        // Checked before the dash handling, because "/p" is a bare word that still takes the next
        // argument as its value.
        if (const OptionSpec* preview = previewWord(arg)) {
            // A bare word with a value: "/p ID".
            if (!p.setMode(*preview->starts, arg)) break;
            // A "/p" given as the last argument has no id to take.
            if (next >= args.size()) {
                p.fail(arg + " needs a value");
                break;
            }
            p.seen.push_back(preview);
            // The id is always the next word, even one that starts with a dash; takeWindowId then
            // refuses anything that is not a number.
            preview->apply(p, result, args[next++]);
            continue;
        }
        // XScreenSaver's hacks take their options with one dash ("-root").
        if (arg.rfind("--", 0) != 0 && !findOption(arg.substr(0, arg.find('=')))) {
            p.setMode(isSaverToken(arg) ? Mode::Saver : isPasswordToken(arg) ? Mode::ChangePassword : Mode::Configure,
                      arg);
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // "--seed=5" splits into the name "--seed" and the value "5". Only the first '=' splits,
        // so "--ini=a=b" names the file "a=b".
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const OptionSpec* option = findOption(name);
        if (!option) {
            p.fail("unknown option '" + name + "'");
            break;
        }
        // Compared by canonical name, so "--root -root" counts as a repeat.
        if (p.wasSeen(option->name)) {
            p.fail(name + " given more than once");
            break;
        }

        std::string value;
        switch (option->value) {
        case ValueKind::None:
            // Errors in this switch are only recorded; the error check after the switch stops the
            // loop.
            if (inlineValue) p.fail(name + " takes no value");
            break;
        // Example: "--idle 300" takes 300, while "--idle --ini f" leaves "--ini" to be read as the
        // next option and the delay to the settings file. "--window=" is an error rather than the
        // default size.
        case ValueKind::Optional:
            // Taken from the next argument only when it looks like one.
            if (inlineValue && inlineValue->empty())
                p.fail(name + " needs a value after '='");
            else if (inlineValue)
                value = *inlineValue;
            else if (next < args.size() && !args[next].empty() &&
                     std::isdigit(static_cast<unsigned char>(args[next][0])))
                value = args[next++];
            break;
        case ValueKind::Required:
        case ValueKind::FileName:
            // Unlike an optional value, a required one takes the next argument whatever it looks
            // like. "--seed --quiet" makes "--quiet" the seed, which then fails in apply.
            if (inlineValue) {
                value = *inlineValue;
            } else if (next < args.size()) {
                // A file value that starts with "--" is cleared and reported as missing. The word
                // it used up is not read again, because the loop stops on that error.
                value = args[next++];
                // "--render --seed 1" forgot the file; it did not name one "--seed".
                if (option->value == ValueKind::FileName && value.rfind("--", 0) == 0) value.clear();
            } else {
                p.fail(name + " needs a value");
                break;
            }
            // Also catches "--render=" and an empty next argument.
            if (option->value == ValueKind::FileName && value.empty()) p.fail(name + " needs a file name");
            break;
        }
        if (!p.error.empty()) break;
        // The mode is set before apply runs, so a run word that clashes with the one already
        // chosen never applies its value.
        if (option->starts && !p.setMode(*option->starts, name)) break;
        // The option is recorded before apply, so seen also lists an option whose value was
        // refused; the recorded error makes that irrelevant.
        p.seen.push_back(option);
        option->apply(p, result, value);
    }
    if (!p.error.empty()) return {std::nullopt, p.error};

    // No run word at all means the settings dialog.
    result.mode = p.mode.value_or(Mode::Configure);
    // These checks need the final mode, so they wait until every argument has been read. "--size
    // 640x480 /s" fails here because --size only applies to --render.
    for (const OptionSpec* option : p.seen) {
        if (option->starts) continue;
        if ((option->appliesTo & ModeBit(result.mode)) == 0)
            return {std::nullopt, std::string(option->name) + " only applies to " + runsNamed(option->appliesTo)};
        // Each option of a pair names the other in excludes, so whichever comes first in seen
        // reports the clash.
        if (!option->excludes.empty() && p.wasSeen(option->excludes))
            return {std::nullopt,
                    std::string(option->name) + " and " + std::string(option->excludes) + " cannot be combined"};
    }

    if (result.mode == Mode::Render) {
        const RenderKind kind = RenderKindOf(result.renderFile);
        // The extension is checked only now, after every option has been read, so the message can
        // quote the file name.
        if (kind == RenderKind::Unknown)
            return {std::nullopt, "--render '" + result.renderFile +
                                      "': unknown extension; expected .png, .mp4, .mkv, .webm or .mov"};
        // PNG here includes a path without an extension, which RenderKindOf treats as a device, a
        // pipe or a plain name.
        if (kind != RenderKind::Video) {
            for (std::string_view videoOnly : {"--fps", "--quality", "--codec", "--audio-codec"})
                if (p.wasSeen(videoOnly))
                    return {std::nullopt, std::string(videoOnly) + " only applies to a video (--render with "
                                                                   ".mp4, .mkv, .webm or .mov)"};
        }
        // --seconds wins. Otherwise, when result.ticks tests false, the render lasts 10000 ms,
        // i.e. ten seconds.
        if (p.seconds)
            result.milliseconds = *p.seconds;
        else if (!result.ticks)
            result.milliseconds = 10000;
    }
    return {result, {}};
}

// ---------------------------------------------------------------------------
// The help and the manual, both from the table.

namespace {

// Width of the help text in columns. Only a single word longer than this goes past it.
constexpr std::size_t kHelpWidth = 79;

// Breaks `text` at spaces into lines of at most `width` characters (a longer
// word gets a line of its own).
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        // find returns npos after the last word; min clamps that to the end so substr takes the
        // rest of the text.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        // Consecutive spaces give empty words, which are skipped, so a run of spaces acts as one.
        if (!word.empty()) {
            // With width 10, "aa bb cc dd" gives "aa bb cc" (8 characters) and then "dd", because
            // adding " dd" would make 11. A word longer than width still lands on an empty line of
            // its own.
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                lines.push_back(line);
                line.clear();
            }
            if (!line.empty()) line += ' ';
            line += word;
        }
        // After the last word, at is one past the size, which ends the loop.
        at = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The head of a help entry: every spelling plus the value, e.g. "--window-id, -window-id ID" or
// "--window [WxH]".
std::string spelling(const OptionSpec& o) {
    std::string text(o.name);
    if (!o.otherNames.empty()) text += ", " + std::string(o.otherNames);
    if (o.value == ValueKind::Optional) text += " [" + std::string(o.valueName) + "]";
    if (!o.valueName.empty() && o.value != ValueKind::Optional) text += " " + std::string(o.valueName);
    return text;
}

// The synopsis form, with the main name only: "--window [WxH]" or "/p ID".
std::string withValue(const OptionSpec& o) {
    std::string text(o.name);
    if (o.value == ValueKind::Optional) return text + " [" + std::string(o.valueName) + "]";
    if (!o.valueName.empty()) text += " " + std::string(o.valueName);
    return text;
}

// The words of one synopsis line: the run, then "[--option VALUE]" for each
// option that applies to it.
std::vector<std::string> synopsis(const OptionSpec& run) {
    std::vector<std::string> words;
    // The settings dialog is what no argument at all starts.
    words.push_back(run.starts == Mode::Configure ? "[" + withValue(run) + "]" : withValue(run));
    // For Render this adds words such as "[--size WxH]" and "[--ticks N | --seconds T]".
    for (const auto& [option, excluded] : optionsOf(*run.starts)) {
        std::string word = "[" + withValue(*option);
        if (excluded) word += " | " + withValue(*excluded);
        words.push_back(word + "]");
    }
    return words;
}

// man(7) text: hyphens as minus signs, backslashes escaped, no control
// character at the start of a line.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        // In roff, "\e" prints a backslash and "\-" prints a minus sign instead of a hyphen.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // roff reads a line that starts with '.' or '\'' as a request. "\&" is a zero-width character
    // that stops it doing so.
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

// Switches to bold and back to roman around the escaped text; italic does the same with \fI.
std::string bold(std::string_view text) { return "\\fB" + roff(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + roff(text) + "\\fR"; }

// An option and its value in the synopsis, never broken across lines.
std::string manWithValue(const OptionSpec& o) {
    std::string text = bold(o.name);
    if (o.value == ValueKind::Optional) return text + "\\ [" + italic(o.valueName) + "]";
    if (!o.valueName.empty()) text += "\\ " + italic(o.valueName);
    return text;
}

// Fixed roff text. Only the synopsis and the option list are built from kOptions; this head, the
// description and the tail are written by hand and must be kept in step with the table.
constexpr std::string_view kManHead =
    ".TH VORTELLE 1 \"\" \"Vortelle\" \"User Commands\"\n"
    ".SH NAME\n"
    "vortelle \\- kaleidoscope screen saver\n";

constexpr std::string_view kManDescription =
    ".SH DESCRIPTION\n"
    ".B vortelle\n"
    "draws a moving kaleidoscope pattern: full screen as a screen saver, in an ordinary window, or\n"
    "without a display, writing the last frame of a run to a PNG file or every frame to a video,\n"
    "with a song as the sound the pattern follows.\n"
    "With no argument it opens its settings dialog; OK there writes the settings file that the saver\n"
    "reads when it starts.\n"
    ".PP\n"
    "A saving run reads the settings file at its start and at each new design, and writes the design\n"
    "it shows\n"
    ".RB ( Favorite0 )\n"
    "and the lines per second it drew\n"
    ".RB ( LastSpeed ).\n"
    "Writes are atomic, so a running saver and an editor can share the file.\n"
    "The first run creates it with the built-in favourites.\n"
    ".PP\n"
    "With password protection on and a password set, input that would end a full-screen run opens a\n"
    "small prompt titled \"Vortelle 3.1\" over the paused pattern: the right password ends the run,\n"
    "Cancel or Escape goes back to the pattern, and each wrong password makes the next try wait\n"
    "longer.\n"
    "A prompt left alone closes after 15 seconds.\n"
    "The prompt only keeps a passer-by from ending the saver; it is not a screen lock, and another\n"
    "console, the window manager or a signal gets around it.\n"
    "To lock the screen, use the desktop's screen locker.\n";

// Appended after the generated OPTIONS section. Its escapes are written out directly, because this
// text does not pass through roff().
constexpr std::string_view kManTail =
    ".SH ENVIRONMENT\n"
    ".TP\n"
    ".B VORTELLE_INI\n"
    "The settings file, when\n"
    ".B \\-\\-ini\n"
    "does not name one.\n"
    ".TP\n"
    ".B XDG_CONFIG_HOME\n"
    "The directory of the default settings file (default\n"
    ".IR ~/.config ).\n"
    ".TP\n"
    ".BR DISPLAY \", \" WAYLAND_DISPLAY\n"
    "The display server of the saver and the settings dialog.\n"
    "When it cannot be reached the program says so and exits with status 1.\n"
    ".TP\n"
    ".B XSCREENSAVER_WINDOW\n"
    "The window\n"
    ".B \\-\\-root\n"
    "draws into (decimal, or hex after 0x); XScreenSaver sets it for its hacks.\n"
    ".SH FILES\n"
    ".TP\n"
    ".I ~/.config/vortelle/control.ini\n"
    "The settings and the favourite designs, in section\n"
    ".BR [ScreenSaver.Vortel] ;\n"
    "the password as an Argon2id hash only, key\n"
    ".B Password\n"
    "of section\n"
    ".BR [ScreenSaver] ;\n"
    "and, for\n"
    ".BR \\-\\-idle ,\n"
    ".B ScreenSaveTimeOut\n"
    "(seconds of idle, default 600) and\n"
    ".B ScreenSaveActive\n"
    "(0 starts nothing) in section\n"
    ".BR [windows] .\n"
    ".TP\n"
    ".I ~/.config/autostart/vortelle\\-idle.desktop\n"
    "The desktop's autostart entry that\n"
    ".B \\-\\-install\\-autostart\n"
    "writes: it runs\n"
    ".B vortelle \\-\\-idle\n"
    "at login.\n"
    ".TP\n"
    ".I ~/.xscreensaver\n"
    "XScreenSaver's settings;\n"
    ".B \\-\\-register\\-xscreensaver\n"
    "adds vortelle to its\n"
    ".B programs:\n"
    "list.\n"
    ".TP\n"
    ".I /usr/share/xscreensaver/config/vortelle.xml\n"
    "How XScreenSaver's settings describe the hack and its options.\n"
    ".SH SIGNALS\n"
    ".BR SIGTERM \", \" SIGINT \" and \" SIGHUP\n"
    "end a saving run as input does: the window closes and\n"
    ".B LastSpeed\n"
    "is written.\n"
    ".B SIGQUIT\n"
    "ends it at once with a core dump, for debugging.\n"
    "A render or trace that is interrupted leaves an existing file of the same name as it was.\n"
    "A video render stops at the first of these signals with a message and status 1; a second ends\n"
    "it at once.\n"
    ".BR SIGTERM \" and \" SIGINT\n"
    "end\n"
    ".B \\-\\-idle\n"
    "with status 0, after ending the saver it started.\n"
    ".SH EXIT STATUS\n"
    ".TP\n"
    ".B 0\n"
    "The run ended normally.\n"
    ".TP\n"
    ".B 1\n"
    "A file could not be written or encoded, a video render was stopped by a signal, the display\n"
    "server could not be reached, or\n"
    ".B \\-\\-set\\-password\n"
    "was given a wrong old password or two different new ones; for\n"
    ".BR \\-\\-idle :\n"
    "nothing tells the session's idle time, the XScreenSaver daemon or another watcher runs, or the\n"
    "session went away.\n"
    ".TP\n"
    ".B 2\n"
    "The command line was wrong: an unknown option or a bad value, an option that does not apply to\n"
    "the run, two outputs naming the same file, a favourite that does not exist, an audio file that\n"
    "cannot be played, or a video that cannot be made as asked (an unknown encoder, an odd size).\n";

}  // namespace

// Builds the --help text in three parts: one synopsis per run, the option list in table order, and
// two fixed paragraphs wrapped to kHelpWidth.
std::string UsageText() {
    std::string text;
    bool first = true;
    for (const OptionSpec& run : kOptions) {
        if (!run.starts) continue;
        // Both leads are 16 characters long, so continued synopsis lines line up under the first
        // word after "vortelle".
        const std::string lead = first ? "usage: vortelle " : "       vortelle ";
        first = false;
        std::string line = lead;
        for (const std::string& word : synopsis(run)) {
            // A word moves to a new line only when the line already holds a word after the lead,
            // so a word longer than the remaining width still goes on the lead's line.
            if (line.size() > lead.size() && line.size() + 1 + word.size() > kHelpWidth) {
                text += line + "\n";
                // A continuation line is indented by the width of the lead, in spaces.
                line = std::string(lead.size(), ' ');
            } else if (line.size() > lead.size()) {
                line += ' ';
            }
            line += word;
        }
        text += line + "\n";
    }

    // Help text starts at column 20 and is wrapped to 79 - 20 = 59 characters.
    constexpr std::size_t kColumn = 20;
    bool runs = true;
    text += "\n";
    for (const OptionSpec& o : kOptions) {
        // The blank line goes before the first entry that starts no run, which works only while
        // the table lists every run first.
        if (runs && !o.starts) {
            text += "\n";  // the runs, then the options that change them
            runs = false;
        }
        std::string head = "  " + spelling(o);
        const std::vector<std::string> lines = wrap(o.help, kHelpWidth - kColumn);
        // A head too long to leave two spaces before column 20 gets a line of its own. "
        // --window-id, -window-id ID" does; "  /c, -c, c" (11 characters) shares its line with the
        // help.
        if (head.size() + 2 > kColumn) {
            text += head + "\n";
            head.clear();
        }
        for (const std::string& line : lines) {
            // resize pads the head to column 20 with spaces. After the first line the head is
            // empty, so the help continues in the same column.
            head.resize(kColumn, ' ');
            text += head + line + "\n";
            head.clear();
        }
    }
    text += "\n";
    for (const std::string& line : wrap("With no argument, or with /c, vortelle opens its settings dialog; OK "
                                        "there writes the settings file that the saver reads when it starts. "
                                        "The password prompt only keeps a passer-by from ending the saver; it is "
                                        "not a screen lock (another console or the compositor gets around it): "
                                        "to lock the screen, use your desktop's locker. "
                                        "See vortelle(1) for the environment, signals and exit status.",
                                        kHelpWidth))
        text += line + "\n";
    // The sound paragraph is wrapped at the full width rather than from column 20, because it
    // belongs to no option.
    text += "\n";
    for (const std::string& line :
         wrap("Sound: with Audio=1 in the settings file the saver listens to the sound server (PulseAudio, or "
              "PipeWire's PulseAudio service), and the loudness and eight pitch bands drive the pattern; a loud "
              "sound after a pause starts a new design, and after AudioBlankTime seconds of silence it dreams "
              "its own. RecordingDevice=65535 is the server's default source; 0, 1, ... are its sources in the "
              "order of 'pactl list short sources', monitors included: a monitor source (\"Monitor of ...\") "
              "follows the music the desktop plays, or make one the default with 'pactl set-default-source "
              "SINK.monitor'. The saver never waits for the server: without one, or with one that does not "
              "answer within 3 seconds, it draws without sound and tries again every 10 seconds.",
              kHelpWidth))
        text += line + "\n";
    return text;
}

std::string ManPage() {
    std::string page(kManHead);
    // One line per run, continued under its first option; no hyphenated options.
    page += ".SH SYNOPSIS\n.nh\n.ad l\n.in +9n\n";
    // ".nh" turns hyphenation off and ".ad l" sets left adjustment. Together with ".in +9n" and
    // ".ti -9n", each run's line starts at the margin and its continuation hangs nine ens in,
    // about the width of "vortelle ".
    for (const OptionSpec& run : kOptions) {
        if (!run.starts) continue;
        // ".ti" applies only to the next output line, so it is repeated for every run.
        page += ".ti -9n\n";
        std::string line = bold("vortelle") + " ";
        line += run.starts == Mode::Configure ? "[" + manWithValue(run) + "]" : manWithValue(run);
        for (const auto& [option, excluded] : optionsOf(*run.starts)) {
            line += " [" + manWithValue(*option);
            if (excluded) line += " | " + manWithValue(*excluded);
            line += "]";
        }
        // ".br" ends the line, so the next run starts on a new line instead of being filled onto
        // this one.
        page += line + "\n.br\n";
    }
    // Restores the previous indent before the description.
    page += ".in\n";
    page += kManDescription;

    page += ".SH OPTIONS\n";
    bool runs = true;
    for (const OptionSpec& o : kOptions) {
        if (runs && !o.starts) {
            page += ".PP\nThe options below change the runs named with each.\n";
            runs = false;
        }
        page += ".TP\n";
        std::string term = bold(o.name);
        if (!o.otherNames.empty()) {
            // otherNames is split at ", ", so "-p, p" adds a bold "-p" and a bold "p" after "/p".
            std::string_view names = o.otherNames;
            while (!names.empty()) {
                const std::size_t comma = std::min(names.find(", "), names.size());
                term += ", " + bold(names.substr(0, comma));
                // After the last name, comma equals the remaining size; the min keeps
                // remove_prefix in bounds so that names becomes empty and the loop ends.
                names.remove_prefix(std::min(comma + 2, names.size()));
            }
        }
        if (o.value == ValueKind::Optional)
            term += " [" + italic(o.valueName) + "]";
        else if (!o.valueName.empty())
            term += " " + italic(o.valueName);
        page += term + "\n" + roff(o.help) + "\n";
        // Run entries get no "Applies to" line. For --verbose this line reads "Applies to /s,
        // \-\-window and \-\-root.".
        if (!o.starts) page += "Applies to " + roff(runsNamed(o.appliesTo)) + ".\n";
    }
    page += kManTail;
    return page;
}

}  // namespace vortelle::app
