#include "app/xscreensaver_registration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace vortelle::app {

namespace {

constexpr const char* kProgramName = "vortelle";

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

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Where the value of a "programs:" resource starts on this line, if it is one.
std::optional<std::size_t> programsValueStart(const std::string& content) {
    std::size_t i = 0;
    while (i < content.size() && isBlank(content[i])) ++i;
    if (i < content.size() && content[i] == '*') ++i;
    const std::string key = "programs";
    if (content.compare(i, key.size(), key) != 0) return std::nullopt;
    i += key.size();
    while (i < content.size() && isBlank(content[i])) ++i;
    if (i >= content.size() || content[i] != ':') return std::nullopt;
    return i + 1;
}

bool continues(const std::string& content) { return !content.empty() && content.back() == '\\'; }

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
        // A continued line of another resource never starts a resource.
        while (continues(content) && i + 1 < lines.size()) {
            ++i;
            const std::string more = fileText.substr(lines[i].begin, lines[i].end - lines[i].begin);
            if (!continues(more)) break;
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

    std::size_t from = 0;
    while (from <= value.size()) {
        const std::size_t sep = value.find("\\n", from);
        const std::string entry = value.substr(from, sep == std::string::npos ? std::string::npos : sep - from);
        if (runsThisProgram(entry)) return {RegistrationResult::AlreadyListed, fileText};
        if (sep == std::string::npos) break;
        from = sep + 2;
    }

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
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return {1, path + " does not exist, so XScreenSaver uses its built-in list; it was not created, since a "
                          "programs: list with only this saver would hide all the others. Open XScreenSaver's "
                          "settings (xscreensaver-settings) once so that it writes the file, then run "
                          "'vortelle --register-xscreensaver' again. " +
                          howToAddByHand(command)};
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    if (in) buffer << in.rdbuf();
    if (!in || in.bad() || fs::is_directory(path, ec)) {
        return {1, path + " cannot be read (" + std::strerror(errno == 0 ? EIO : errno) + "); it was left alone. " +
                       howToAddByHand(command)};
    }
    const std::string text = buffer.str();

    const Registration registration = RegisterInXScreenSaverText(text, command);
    switch (registration.result) {
    case RegistrationResult::AlreadyListed:
        return {0, path + " already lists vortelle; nothing changed.\n"};
    case RegistrationResult::NoProgramsList:
        return {1, path + " has no programs: list (XScreenSaver then uses its built-in one); it was left alone. "
                          "Choose any saver in XScreenSaver's settings once so that it writes the list, then run "
                          "'vortelle --register-xscreensaver' again, or add by hand:\nprograms:\t\\\n" +
                       XScreenSaverEntryLine(command) + "\n"};
    case RegistrationResult::Added:
        break;
    }

    // Replace the file the name points at, so a linked ~/.xscreensaver stays a link.
    const fs::path target = fs::canonical(path, ec);
    if (ec || ::access(target.c_str(), W_OK) != 0) {
        return {1, path + " is not writable; it was left alone. " + howToAddByHand(command)};
    }
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) {
        return {1, path + " cannot be examined; it was left alone. " + howToAddByHand(command)};
    }
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".vortelle-XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return {1, "cannot write beside " + target.string() + " (" + std::strerror(errno) + "); " + path +
                       " was left alone. " + howToAddByHand(command)};
    }
    bool ok = ::fchmod(fd, status.st_mode & 07777) == 0;
    const std::string& out = registration.text;
    for (std::size_t written = 0; ok && written < out.size();) {
        const ssize_t n = ::write(fd, out.data() + written, out.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else written += std::size_t(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return {1, "writing " + target.string() + " failed (" + std::strerror(error) + "); it was left as it was. " +
                       howToAddByHand(command)};
    }
    return {0, "Added vortelle to the programs: list in " + path +
                   "; XScreenSaver's settings (xscreensaver-settings) now list it as Vortelle.\n"};
}

}  // namespace vortelle::app
