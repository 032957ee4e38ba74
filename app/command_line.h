// The program's command line: which run to start and with what. Kept free of
// Qt and of the core so it can be tested on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vortelle::app {

enum class Mode {
    Configure,  // no argument, "/c" or anything unknown: the settings dialog
    Saver,      // "/s": full screen until input
    Window,     // --window: in an ordinary window until closed
    Render,     // --render: headless, to a PNG file
    ListFavorites,  // --list-favorites: slot numbers and names
    Help,
};

enum class DisplayChoice { Palette, TrueColor };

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

    Size windowSize{1280, 720};

    std::string renderFile;
    Size renderSize{1280, 720};
    // Exactly one of these is set for a render.
    std::optional<std::uint64_t> ticks;
    std::optional<std::uint64_t> milliseconds;
    std::string traceFile;  // /s, --window and --render
    // A WAV file played as the recording device (/s, --window, --render).
    std::string audioFile;

    // The settings file (--ini); empty: $VORTELLE_INI or the user's configuration directory.
    std::string iniFile;
    // A favourite every design start takes (--design).
    std::optional<std::string> design;
};

struct ParseResult {
    std::optional<CommandLine> commandLine;  // empty on error
    std::string error;                       // one line, without the program name
};

// args excludes the program name.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// "WxH" with both sides in 1..kMaxSide.
std::optional<Size> ParseSize(const std::string& text);

std::string UsageText();

}  // namespace vortelle::app
