// vortelle-lines: prints the pixels the display's own line drawing sets, for
// checking the rasteriser against known-good pixel lists.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/display.h"

namespace {

using vortelle::platform::CreatePen;
using vortelle::platform::DeviceContext;
using vortelle::platform::Display;
using vortelle::platform::DisplayKind;
using vortelle::platform::RGB;

constexpr int kMaxSize = 16384;

const char* const kUsage =
    "usage: vortelle-lines W H\n"
    "\n"
    "Reads drawing commands from standard input, one per line:\n"
    "  x1 y1 x2 y2 w              MoveTo(x1,y1), LineTo(x2,y2) with a pen of width w\n"
    "  tri x1 y1 x2 y2 x3 y3 w    MoveTo(x1,y1), LineTo p2, p3 and back to p1\n"
    "Each command is drawn on a freshly cleared black W x H true-colour frame with a\n"
    "white pen. Output per command: '# <command as read>', then the set pixels as\n"
    "'x y', sorted by y then x. Blank lines are skipped.\n"
    "\n"
    "W and H must be integers in 1..16384 (otherwise exit status 2). A malformed\n"
    "command is reported on standard error with its line number and skipped; the\n"
    "remaining commands are still processed and the exit status is then 1.\n";

// Accepts one optional leading '+', because from_chars does not. The whole text must be consumed,
// so "12x" fails. Values outside int range also fail, since from_chars then reports an error.
bool parseInt(std::string_view text, int& value) {
    if (text.empty()) return false;
    if (text.front() == '+') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Stream extraction splits on any whitespace, so runs of spaces or tabs collapse. A blank or
// all-space line gives an empty vector.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// Parses a command into its points and pen width; false if malformed.
bool parseCommand(const std::vector<std::string>& words, std::vector<int>& coords, int& penWidth,
                  std::string& error) {
    // Plain lines have five numbers and no keyword. For example, "tri 0 0 4 0 2 3 1" sets first=1
    // and numbers=7, and its eight words pass the count check.
    std::size_t first = 0;
    std::size_t numbers = 5;
    if (!words.empty() && words[0] == "tri") {
        first = 1;
        numbers = 7;
    }
    // An empty vector cannot underflow here, since first stays 0 and the size 0 fails the check.
    if (words.size() - first != numbers) {
        error = first ? "'tri' needs 7 numbers: x1 y1 x2 y2 x3 y3 w"
                      : "expected 5 numbers: x1 y1 x2 y2 w";
        return false;
    }
    std::vector<int> values(numbers);
    for (std::size_t i = 0; i < numbers; ++i) {
        if (!parseInt(words[first + i], values[i])) {
            error = "not an integer: '" + words[first + i] + "'";
            return false;
        }
    }
    // The last number is always the pen width. Zero is allowed and only negatives are rejected.
    penWidth = values.back();
    if (penWidth < 0) {
        error = "negative pen width";
        return false;
    }
    values.pop_back();
    // Leaves 4 coordinates for a line or 6 for a triangle. main relies on that size to decide
    // whether to draw the extra edges.
    coords = values;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Help is shown only when it is the sole argument; otherwise "-h" falls through to integer
    // parsing and fails.
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    int width = 0, height = 0;
    if (argc != 3 || !parseInt(argv[1], width) || !parseInt(argv[2], height)) {
        std::fputs("vortelle-lines: expected two integer arguments W H (see --help)\n", stderr);
        return 2;
    }
    if (width < 1 || height < 1 || width > kMaxSize || height > kMaxSize) {
        std::fprintf(stderr, "vortelle-lines: W and H must be in 1..%d, got %d x %d\n", kMaxSize,
                     width, height);
        return 2;
    }

    Display display(width, height, DisplayKind::TrueColor);
    DeviceContext dc(display);
    std::string line;
    std::string out;
    int lineNumber = 0;
    int status = 0;
    while (std::getline(std::cin, line)) {
        ++lineNumber;
        // Drops a trailing CR so CRLF input parses and the echoed command carries no stray CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> words = splitWords(line);
        if (words.empty()) continue;

        std::vector<int> p;
        int penWidth = 0;
        std::string error;
        if (!parseCommand(words, p, penWidth, error)) {
            std::fprintf(stderr, "vortelle-lines: line %d: %s\n", lineNumber, error.c_str());
            status = 1;
            continue;
        }

        // Clearing the whole frame before each command makes the output list only this command's
        // pixels.
        dc.FillBlack(0, 0, width, height);
        // A fresh white pen of the parsed width is selected for every command.
        dc.SelectPen(CreatePen(penWidth, RGB(255, 255, 255)));
        dc.MoveTo(p[0], p[1]);
        dc.LineTo(p[2], p[3]);
        if (p.size() == 6) {
            dc.LineTo(p[4], p[5]);
            // Closes the triangle by returning to the first point.
            dc.LineTo(p[0], p[1]);
        }

        out.clear();
        out += "# ";
        out += line;
        out += '\n';
        // Scanning rows top to bottom and columns left to right yields the promised y-then-x
        // order. Any nonzero pixel value counts as set.
        const auto pixels = display.rgbPixels();
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* row = pixels.data() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x) {
                if (row[x] == 0) continue;
                out += std::to_string(x);
                out += ' ';
                out += std::to_string(y);
                out += '\n';
            }
        }
        // Each command's output is built in one string and written in a single call.
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    // The status is 1 if any command was malformed, even though later commands were still drawn.
    return status;
}
