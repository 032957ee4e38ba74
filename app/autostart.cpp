/*
 * Builds and manages the desktop autostart entry that runs the program with --idle at login.
 * AutostartPath picks the file's location, AutostartEntry builds its text with ExecWord quoting
 * the program path, and InstallAutostart compares that text with the file on disk before writing
 * it through platform::ReplaceFile. RemoveAutostart deletes the file. Each function returns an
 * exit code and a one-line message and prints nothing itself.
 */
#include "app/autostart.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/system/replace_file.h"

namespace vortelle::app {

namespace {

// One word of an Exec line: quoted when it holds a reserved character, with
// the characters a quoted word escapes; then '\' and '%' escaped once more,
// as every string value of a desktop entry is.
std::string ExecWord(const std::string& word) {
    // '%' is not in this set, so a word whose only special character is '%' stays unquoted but
    // still gets its '%' doubled in the second pass.
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted = word;
    if (word.find_first_of(kReserved) != std::string::npos) {
        quoted = "\"";
        for (char c : word) {
            // Inside double quotes only these four characters are escaped. For example a$b becomes
            // "a\$b", and the second pass turns that into "a\\$b".
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

}  // namespace

std::string AutostartPath(const std::string& home, const char* configHome) {
    std::filesystem::path base;
    // A null or relative configHome is ignored. With configHome "cfg" and home /h, the result is
    // /h/.config/autostart/vortelle-idle.desktop.
    if (configHome != nullptr && configHome[0] == '/')
        base = configHome;
    else
        base = std::filesystem::path(home) / ".config";
    return (base / "autostart" / "vortelle-idle.desktop").string();
}

std::string AutostartEntry(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vortelle idle watcher\n"
           "Comment=Starts the Vortelle screen saver when the session has been idle\n"
           "Exec=" + ExecWord(program) + " --idle\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

AutostartOutcome InstallAutostart(const std::string& path, const std::string& program) {
    const std::string entry = AutostartEntry(program);
    // A desktop entry is a few hundred bytes; anything much larger is not ours to compare.
    const platform::WholeFile existing = platform::ReadRegularFile(path, 64 * 1024);
    // Any other read result, a missing file included, falls through to the write, so the file is
    // written whenever it is absent or differs.
    if (existing.result == platform::WholeFile::Result::Read && existing.data == entry)
        return {0, "The autostart entry " + path + " is in place already.\n"};
    std::error_code ec;
    // create_directories does not treat an existing directory as an error; only a failure to
    // create one sets ec.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) return {1, "cannot make " + std::filesystem::path(path).parent_path().string() + ": " + ec.message() + "\n"};
    std::string error;
    if (!platform::ReplaceFile(path, entry, error)) return {1, "cannot write " + path + ": " + error + "\n"};
    return {0, "Wrote " + path + ": the desktop starts 'vortelle --idle' at the next login.\n"};
}

AutostartOutcome RemoveAutostart(const std::string& path) {
    std::error_code ec;
    // remove returns false without an error when the file is missing, which the last return
    // reports as success. A failure such as a permission error sets ec and gives exit code 1.
    if (std::filesystem::remove(path, ec)) return {0, "Removed " + path + ".\n"};
    if (ec) return {1, "cannot remove " + path + ": " + ec.message() + "\n"};
    return {0, "No autostart entry at " + path + "; nothing to remove.\n"};
}

}  // namespace vortelle::app
