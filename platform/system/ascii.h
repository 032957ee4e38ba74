// ASCII text: case and blanks of names, keys, commands and file extensions.
// Only the 26 letters change case, whatever the process's locale, so a name
// compares the same under every language setting; other bytes (UTF-8
// included) pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace vortelle::platform {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = AsciiLower(c);
    return lowered;
}

constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Blanks are spaces and tabs: what surrounds names and values in the files
// the program reads.
constexpr bool IsAsciiBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view TrimBlanksEnd(std::string_view text) {
    while (!text.empty() && IsAsciiBlank(text.back())) text.remove_suffix(1);
    return text;
}

constexpr std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsAsciiBlank(text.front())) text.remove_prefix(1);
    return TrimBlanksEnd(text);
}

}  // namespace vortelle::platform
