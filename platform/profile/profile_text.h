// The text of a settings file as a write changes it. Keys and sections are
// found by the same rules the INI parser reads them with (a line that is not
// a comment, a section or "name=value" belongs to no key), and a write
// changes only the bytes of the value it replaces, so every other line of
// the file, including those no key owns, comes back exactly as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vortelle::platform {

class ProfileText {
public:
    explicit ProfileText(std::string text);

    // The value of the first `key` of `section` (names without regard to
    // ASCII case), as stored: leading and trailing blanks removed. A value
    // Set() before is seen at once.
    std::optional<std::string> Value(const std::string& section, const std::string& key) const;
    // Names are taken trimmed; the value must hold no line break.
    void Set(const std::string& section, const std::string& key, const std::string& value);

    // The text with every Set() applied: an existing key keeps its line and
    // spelling with the new value, and its duplicates in the section are
    // dropped; a new key goes after the last key of its section; a new
    // section goes to the end. Nothing when no byte would change.
    std::optional<std::string> Result() const;

private:
    struct KeyLine {
        std::size_t section;  // index into sectionEnd_
        std::size_t keyBegin, keyEnd, lineBegin, valueBegin, valueEnd, lineEnd;
    };
    struct Write {
        std::string section, key, value;
    };
    // The lines of `key` in `section`, in file order; empty when none.
    const std::vector<std::size_t>& linesOf(const std::string& section, const std::string& key) const;

    std::string text_;
    std::vector<KeyLine> lines_;
    std::unordered_map<std::string, std::size_t> sections_;  // folded name -> index
    std::vector<std::size_t> sectionEnd_;                     // where a new key of the section goes
    // Keys are indexed by name only in the sections asked about: a large file
    // is mostly other programs' sections.
    mutable std::unordered_map<std::size_t, std::unordered_map<std::string, std::vector<std::size_t>>> keyIndex_;
    std::vector<Write> writes_;
    std::unordered_map<std::string, std::size_t> writeIndex_;  // by folded "section\nkey"
};

}  // namespace vortelle::platform
