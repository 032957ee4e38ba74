#include "app/xscreensaver_registration.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/system/ascii.h"
#include "platform/system/replace_file.h"

namespace vortelle::app {

namespace {

constexpr const char* kProgramName = "vortelle";
// The daemon's own file is a few kilobytes; anything this large is not one.
constexpr std::size_t kMaxFileBytes = std::size_t(16) << 20;

struct Line {
    std::size_t begin = 0;    // offset of the first character
    std::size_t end = 0;      // offset of the line ending (or the end of the text)
    std::size_t next = 0;     // offset of the next line
};

std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        Line line;
        line.begin = pos;
        line.end = nl == std::string::npos ? text.size() : nl;
        line.next = nl == std::string::npos ? text.size() : nl + 1;
        // A CR before the LF belongs to the ending, not to the value.
        if (line.end > line.begin && text[line.end - 1] == '\r') --line.end;
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

std::string trim(std::string_view text) { return std::string(platform::TrimBlanks(text)); }

// Where the value of a "programs:" resource starts on this line, if it is one.
std::optional<std::size_t> programsValueStart(const std::string& content) {
    std::size_t i = 0;
    while (i < content.size() && platform::IsAsciiBlank(content[i])) ++i;
    if (i < content.size() && content[i] == '*') ++i;
    const std::string key = "programs";
    if (content.compare(i, key.size(), key) != 0) return std::nullopt;
    i += key.size();
    while (i < content.size() && platform::IsAsciiBlank(content[i])) ++i;
    if (i >= content.size() || content[i] != ':') return std::nullopt;
    return i + 1;
}

// A comment ("!") or a directive ("#"): its line end ends it, backslash or not.
bool endsAtLineEnd(const std::string& content) {
    const std::string_view rest = platform::TrimBlanks(content);
    return !rest.empty() && (rest.front() == '!' || rest.front() == '#');
}

// A line of a value: "\\" is one backslash, so an odd run of them at the end continues it.
bool continues(const std::string& content) {
    std::size_t run = 0;
    while (run < content.size() && content[content.size() - 1 - run] == '\\') ++run;
    return run % 2 == 1;
}

// A line that is no resource (no ":") continues after any final backslash.
bool continuesOther(const std::string& content) { return !content.empty() && content.back() == '\\'; }

// The program an entry runs: the first word after the disabled mark "-", a
// visual name such as "GL:" and a quoted label.
std::string entryProgram(std::string entry) {
    entry = trim(entry);
    if (!entry.empty() && entry[0] == '-') entry = trim(entry.substr(1));
    const std::size_t firstEnd = entry.find_first_of(" \t");
    const std::string first = entry.substr(0, firstEnd);
    if (!first.empty() && first.back() == ':' && first.find('/') == std::string::npos)
        entry = firstEnd == std::string::npos ? std::string() : trim(entry.substr(firstEnd));
    if (!entry.empty() && entry[0] == '"') {
        const std::size_t close = entry.find('"', 1);
        entry = close == std::string::npos ? std::string() : trim(entry.substr(close + 1));
    }
    return entry.substr(0, entry.find_first_of(" \t"));
}

bool runsThisProgram(const std::string& entry) {
    const std::string program = entryProgram(entry);
    if (program.empty()) return false;
    return std::filesystem::path(program).filename() == kProgramName;
}

bool disabled(const std::string& entry) {
    const std::string_view text = platform::TrimBlanks(entry);
    return !text.empty() && text.front() == '-';
}

std::string howToAddByHand(const std::string& command) {
    return "Add this line to the programs: list of that file by hand (and end the line before it with a "
           "backslash):\n" +
           XScreenSaverEntryLine(command) + "\n";
}

}  // namespace

std::string XScreenSaverEntryLine(const std::string& command) { return "\t\t\t\t" + command + "\t\t\t\t    \\n"; }

Registration RegisterInXScreenSaverText(const std::string& fileText, const std::string& command) {
    const std::vector<Line> lines = splitLines(fileText);
    std::size_t first = lines.size();
    std::size_t valueStart = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string content = fileText.substr(lines[i].begin, lines[i].end - lines[i].begin);
        if (auto start = programsValueStart(content)) {
            first = i;
            valueStart = *start;
            break;
        }
        if (endsAtLineEnd(content)) continue;
        // A continued line of another resource never starts a resource.
        const auto continuedBy = content.find(':') != std::string::npos ? continues : continuesOther;
        for (std::string line = content; continuedBy(line) && i + 1 < lines.size();) {
            ++i;
            line = fileText.substr(lines[i].begin, lines[i].end - lines[i].begin);
        }
    }
    if (first == lines.size()) return {RegistrationResult::NoProgramsList, fileText};

    // The value: from the programs line through every continued line.
    std::size_t last = first;
    std::string value;
    for (std::size_t i = first; i < lines.size(); ++i) {
        std::string content = fileText.substr(lines[i].begin, lines[i].end - lines[i].begin);
        if (i == first) content = content.substr(valueStart);
        last = i;
        if (!continues(content)) {
            value += content;
            break;
        }
        content.pop_back();
        value += content;
    }

    bool listedDisabled = false;
    std::size_t from = 0;
    while (from <= value.size()) {
        const std::size_t sep = value.find("\\n", from);
        const std::string entry = value.substr(from, sep == std::string::npos ? std::string::npos : sep - from);
        if (runsThisProgram(entry)) {
            if (!disabled(entry)) return {RegistrationResult::AlreadyListed, fileText};
            listedDisabled = true;
        }
        if (sep == std::string::npos) break;
        from = sep + 2;
    }
    if (listedDisabled) return {RegistrationResult::ListedDisabled, fileText};

    // Continue the value's last line and add the entry after it.
    const Line& tail = lines[last];
    std::string tailContent = fileText.substr(tail.begin, tail.end - tail.begin);
    std::string ending = fileText.substr(tail.end, tail.next - tail.end);
    std::string insert;
    if (!continues(tailContent)) {
        // An entry not closed by "\n" would run into ours.
        const std::string tailValue = trim(last == first ? tailContent.substr(valueStart) : tailContent);
        const bool closed = tailValue.size() >= 2 && tailValue.compare(tailValue.size() - 2, 2, "\\n") == 0;
        if (!tailValue.empty() && !closed) insert += "\\n";
        insert += "\\";
    }
    const std::string newline = ending.empty() ? "\n" : ending;
    insert += newline + XScreenSaverEntryLine(command);
    std::string result = fileText.substr(0, tail.end) + insert + (ending.empty() ? "" : ending) +
                         fileText.substr(tail.next);
    return {RegistrationResult::Added, std::move(result)};
}

RegistrationOutcome RegisterInXScreenSaverFile(const std::string& path, const std::string& command) {
    // The file the name leads to is replaced, so a linked ~/.xscreensaver stays a link.
    const platform::FollowedPath target = platform::FollowLinks(path);
    const platform::WholeFile file = target.problem.empty() ? platform::ReadRegularFile(target.path, kMaxFileBytes)
                                                            : platform::WholeFile{};
    if (!target.problem.empty() || file.result == platform::WholeFile::Result::Unusable) {
        return {1, path + " cannot be read (" + (target.problem.empty() ? file.problem : target.problem) +
                       "); it was left alone. " + howToAddByHand(command)};
    }
    if (file.result == platform::WholeFile::Result::Missing) {
        return {1, path + " does not exist, so XScreenSaver uses its built-in list; it was not created, since a "
                          "programs: list with only this saver would hide all the others. Open XScreenSaver's "
                          "settings (xscreensaver-settings) once so that it writes the file, then run "
                          "'vortelle --register-xscreensaver' again. " +
                          howToAddByHand(command)};
    }

    const Registration registration = RegisterInXScreenSaverText(file.data, command);
    switch (registration.result) {
    case RegistrationResult::AlreadyListed:
        return {0, path + " already lists vortelle; nothing changed.\n"};
    case RegistrationResult::ListedDisabled:
        return {0, path + " lists vortelle, but disabled (its entry in programs: starts with \"-\"); nothing "
                          "changed. Enable it in XScreenSaver's settings (xscreensaver-settings), or delete that "
                          "\"-\" in the file.\n"};
    case RegistrationResult::NoProgramsList:
        return {1, path + " has no programs: list (XScreenSaver then uses its built-in one); it was left alone. "
                          "Choose any saver in XScreenSaver's settings once so that it writes the list, then run "
                          "'vortelle --register-xscreensaver' again, or add by hand:\nprograms:\t\\\n" +
                       XScreenSaverEntryLine(command) + "\n"};
    case RegistrationResult::Added:
        break;
    }

    if (::access(target.path.c_str(), W_OK) != 0) {
        return {1, path + " is not writable; it was left alone. " + howToAddByHand(command)};
    }
    std::string error;
    if (!platform::ReplaceFile(target.path, registration.text, error)) {
        return {1, "writing " + target.path + " failed (" + error + "); it was left as it was. " +
                       howToAddByHand(command)};
    }
    return {0, "Added vortelle to the programs: list in " + path +
                   "; XScreenSaver's settings (xscreensaver-settings) now list it as Vortelle.\n"};
}

}  // namespace vortelle::app
