#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace vortelle::app {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool isSaverToken(const std::string& arg) {
    const std::string a = lower(arg);
    return a == "/s" || a == "-s" || a == "s";
}

bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A plain decimal number: no sign, no spaces, no base prefix.
std::optional<std::uint64_t> parseWhole(const std::string& text) {
    if (!allDigits(text)) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Seconds as a decimal number ("10", "2.5"), returned in whole milliseconds.
std::optional<std::uint64_t> parseSeconds(const std::string& text) {
    // from_chars would also take "inf", "nan", exponents and a sign.
    const auto dots = std::count(text.begin(), text.end(), '.');
    std::string digits = text;
    std::erase(digits, '.');
    if (dots > 1 || !allDigits(digits) || text.front() == '.' || text.back() == '.') return std::nullopt;
    double seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)) return std::nullopt;
    const double ms = std::round(seconds * 1000.0);
    if (ms > double(kMaxRenderMs)) return std::uint64_t(kMaxRenderMs) + 1;  // caller reports the range
    return std::uint64_t(ms);
}

struct Parser {
    const std::vector<std::string>& args;
    std::size_t next = 0;
    std::string error;

    std::optional<Mode> mode;
    std::string modeArg;
    bool extraPositionalAllowed = false;
    std::vector<std::string> seen;

    bool fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    }

    bool setMode(Mode m, const std::string& arg) {
        if (mode) {
            // The settings dialog takes arguments of its own ("/p 1234", "/c:5678").
            if (*mode == Mode::Configure && extraPositionalAllowed && m == Mode::Configure) return true;
            if (m == Mode::Configure) return fail("unexpected argument '" + arg + "' after '" + modeArg + "'");
            return fail("'" + arg + "' and '" + modeArg + "' cannot be combined");
        }
        mode = m;
        modeArg = arg;
        extraPositionalAllowed = (m == Mode::Configure);
        return true;
    }

    bool once(const std::string& name) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) return fail(name + " given more than once");
        seen.push_back(name);
        return true;
    }

    std::optional<std::string> value(const std::string& name, const std::optional<std::string>& inlineValue) {
        if (inlineValue) return inlineValue;
        if (next >= args.size()) {
            fail(name + " needs a value");
            return std::nullopt;
        }
        return args[next++];
    }

    // The value of an option that may be given once.
    std::optional<std::string> onceValue(const std::string& name, const std::optional<std::string>& inlineValue) {
        if (!once(name)) return std::nullopt;
        return value(name, inlineValue);
    }

    // A file name: "--render --seed 1" forgot the file; it did not name one "--seed".
    std::optional<std::string> fileName(const std::string& name, const std::optional<std::string>& inlineValue) {
        auto file = value(name, inlineValue);
        if (file && (file->empty() || (!inlineValue && file->rfind("--", 0) == 0))) {
            fail(name + " needs a file name");
            return std::nullopt;
        }
        return file;
    }
};

}  // namespace

std::optional<Size> ParseSize(const std::string& text) {
    const std::string t = lower(text);
    const auto x = t.find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto w = parseWhole(t.substr(0, x));
    const auto h = parseWhole(t.substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > std::uint64_t(kMaxSide) || *h > std::uint64_t(kMaxSide))
        return std::nullopt;
    return Size{int(*w), int(*h)};
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            CommandLine help;
            help.mode = Mode::Help;
            return {help, {}};
        }

    CommandLine result;
    Parser p{args, 0, {}, {}, {}, false, {}};
    std::optional<std::uint64_t> seconds;

    auto sizeValue = [&](const std::string& name, const std::string& text) -> std::optional<Size> {
        auto size = ParseSize(text);
        if (!size)
            p.fail("invalid " + name + " '" + text + "': expected WIDTHxHEIGHT, each from 1 to " +
                   std::to_string(kMaxSide) + " (e.g. 1280x720)");
        return size;
    };

    while (p.next < args.size() && p.error.empty()) {
        const std::string arg = args[p.next++];
        if (arg.rfind("--", 0) != 0) {
            p.setMode(isSaverToken(arg) ? Mode::Saver : Mode::Configure, arg);
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        if (name == "--window") {
            if (!p.setMode(Mode::Window, name)) break;
            // The size is optional: take the next argument only when it looks like one.
            std::optional<std::string> text = inlineValue;
            if (!text && p.next < args.size() && !args[p.next].empty() &&
                std::isdigit(static_cast<unsigned char>(args[p.next][0])))
                text = args[p.next++];
            if (text) {
                if (auto size = sizeValue("window size", *text))
                    result.windowSize = *size;
            }
        } else if (name == "--render") {
            if (!p.setMode(Mode::Render, name)) break;
            auto file = p.fileName(name, inlineValue);
            if (!file) break;
            result.renderFile = *file;
        } else if (name == "--size") {
            auto text = p.onceValue(name, inlineValue);
            if (!text) break;
            if (auto size = sizeValue("size", *text)) result.renderSize = *size;
        } else if (name == "--ticks") {
            auto text = p.onceValue(name, inlineValue);
            if (!text) break;
            auto ticks = parseWhole(*text);
            if (!ticks || *ticks > kMaxRenderMs) {
                p.fail("invalid --ticks '" + *text + "': expected a whole number from 0 to " +
                       std::to_string(kMaxRenderMs));
                break;
            }
            result.ticks = *ticks;
        } else if (name == "--seconds") {
            auto text = p.onceValue(name, inlineValue);
            if (!text) break;
            seconds = text->empty() ? std::nullopt : parseSeconds(*text);
            if (!seconds || *seconds > kMaxRenderMs) {
                p.fail("invalid --seconds '" + *text + "': expected a number of seconds from 0 to " +
                       std::to_string(kMaxRenderMs / 1000));
                break;
            }
        } else if (name == "--seed") {
            auto text = p.onceValue(name, inlineValue);
            if (!text) break;
            auto seed = parseWhole(*text);
            if (!seed || *seed > 0xFFFFFFFFu) {
                p.fail("invalid --seed '" + *text + "': expected a whole number from 0 to 4294967295");
                break;
            }
            result.seed = std::uint32_t(*seed);
        } else if (name == "--display") {
            auto text = p.onceValue(name, inlineValue);
            if (!text) break;
            const std::string kind = lower(*text);
            if (kind == "palette") {
                result.display = DisplayChoice::Palette;
            } else if (kind == "truecolor") {
                result.display = DisplayChoice::TrueColor;
            } else {
                p.fail("invalid --display '" + *text + "': expected palette or truecolor");
                break;
            }
        } else if (name == "--list-favorites") {
            if (!p.setMode(Mode::ListFavorites, name)) break;
        } else if (name == "--ini") {
            if (!p.once(name)) break;
            auto file = p.fileName(name, inlineValue);
            if (!file) break;
            result.iniFile = *file;
        } else if (name == "--design") {
            auto design = p.onceValue(name, inlineValue);
            if (!design) break;
            if (design->empty()) {
                p.fail("--design needs the name of a favourite");
                break;
            }
            result.design = *design;
        } else if (name == "--audio-file") {
            if (!p.once(name)) break;
            auto file = p.fileName(name, inlineValue);
            if (!file) break;
            result.audioFile = *file;
        } else if (name == "--trace") {
            if (!p.once(name)) break;
            auto file = p.fileName(name, inlineValue);
            if (!file) break;
            result.traceFile = *file;
        } else {
            p.fail("unknown option '" + name + "'");
        }
    }
    if (!p.error.empty()) return {std::nullopt, p.error};

    result.mode = p.mode.value_or(Mode::Configure);
    const bool savingRun = result.mode == Mode::Saver || result.mode == Mode::Window || result.mode == Mode::Render;
    for (const char* option : {"--design", "--audio-file", "--trace"})
        if (!savingRun && std::find(p.seen.begin(), p.seen.end(), option) != p.seen.end())
            return {std::nullopt, std::string(option) + " only applies to /s, --window and --render"};
    if (result.mode != Mode::Render) {
        for (const char* option : {"--size", "--ticks", "--seconds"})
            if (std::find(p.seen.begin(), p.seen.end(), option) != p.seen.end())
                return {std::nullopt, std::string(option) + " only applies to --render"};
        return {result, {}};
    }

    if (result.ticks && seconds) return {std::nullopt, "--ticks and --seconds cannot be combined"};
    if (seconds)
        result.milliseconds = *seconds;
    else if (!result.ticks)
        result.milliseconds = 10000;
    return {result, {}};
}

std::string UsageText() {
    return "usage: vortelle [/c] [--display palette|truecolor]\n"
           "       vortelle /s [--seed S] [--display palette|truecolor] [--audio-file FILE.wav]\n"
           "                [--trace FILE]\n"
           "       vortelle --window [WxH] [--seed S] [--display palette|truecolor]\n"
           "                [--audio-file FILE.wav] [--trace FILE]\n"
           "       vortelle --render FILE.png [--size WxH] [--ticks N | --seconds T]\n"
           "                [--seed S] [--display palette|truecolor] [--audio-file FILE.wav]\n"
           "                [--trace FILE]\n"
           "       vortelle --list-favorites\n"
           "       vortelle --help\n"
           "\n"
           "  /c, no argument   open the settings dialog (needs a display server)\n"
           "  /s, -s, s         run the screen saver full screen; any key, button or mouse move ends it\n"
           "  --window [WxH]    run the saver in an ordinary window (default 1280x720) until it is closed\n"
           "  --render FILE     run the saver without a display and write its last frame as PNG\n"
           "  --size WxH        size of the rendered frame (default 1280x720)\n"
           "  --ticks N         render N drawing ticks\n"
           "  --seconds T       render T seconds of saver time (default 10)\n"
           "  --seed S          start the pattern generator from S (0 to 4294967295);\n"
           "                    without it the seed comes from the clock\n"
           "  --display KIND    palette (8-bit, animated colours; default) or truecolor; the settings\n"
           "                    dialog offers the palette-only colour controls only with palette\n"
           "  --trace FILE      write a record of every line drawn and every sound reading\n"
           "  --audio-file FILE a WAV file (8- or 16-bit PCM, mono or stereo) played as if the\n"
           "                    microphone heard it, in place of the sound server; used when the\n"
           "                    Audio setting is on; with --render the run stays reproducible\n"
           "  --design NAME     show the favourite NAME at every design start (/s, --window, --render)\n"
           "  --list-favorites  print the favourites' slot numbers and names\n"
           "  --ini FILE        the settings file to use (any mode); default $VORTELLE_INI, else\n"
           "                    $XDG_CONFIG_HOME/vortelle/control.ini (~/.config/vortelle/control.ini)\n"
           "  --help            show this text\n"
           "\n"
           "With no argument, or with /c, vortelle opens its settings dialog; OK there writes the\n"
           "settings file that the saver reads when it starts.\n"
           "\n"
           "Sound: with the Audio setting on (Audio=1 in the settings file), the saver listens to\n"
           "the sound server's input (PulseAudio, or PipeWire's PulseAudio service) and lets the\n"
           "loudness and eight pitch bands drive the pattern; a loud sound after a pause starts a\n"
           "new design, and after AudioBlankTime seconds of silence it dreams its own. The input\n"
           "is RecordingDevice: 65535 is the server's default source, 0, 1, ... its sources in the\n"
           "order 'pactl list short sources' gives them, monitors included, so a monitor source\n"
           "(\"Monitor of ...\") follows the music the desktop plays. Or make the monitor the\n"
           "default: pactl set-default-source SINK.monitor. Without a server the saver draws on\n"
           "without sound and tries again every 10 seconds.\n";
}

}  // namespace vortelle::app
