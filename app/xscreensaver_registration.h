// Adds the saver to the hack list of the user's ~/.xscreensaver, the file the
// XScreenSaver daemon and its settings dialog share. Kept free of Qt and of
// the core so it can be tested on fixture files.
//
// The list is the multi-line `programs:` resource: one entry per line, each
// ending in the two characters "\n", every line but the value's last ending
// in a backslash that continues it. The entry goes at the end of the list so
// that `selected:`, an index into it, still names the same hack. The file is
// read as the X resource parser reads it: a line whose first non-blank
// character is "!" (a comment) or "#" (a directive) ends at its line end even
// after a backslash; in a value "\\" is one backslash, so only an odd run of
// backslashes at a line's end continues the value.
#pragma once

#include <string>

namespace vortelle::app {

enum class RegistrationResult {
    Added,           // the entry was appended
    AlreadyListed,   // an enabled entry already runs the program
    ListedDisabled,  // entries run the program, all disabled ("-" before them); left so
    NoProgramsList,  // the file has no programs: resource
};

struct Registration {
    RegistrationResult result = RegistrationResult::NoProgramsList;
    std::string text;  // the new file when Added; otherwise the text given
};

// `command` is what the daemon runs, e.g. "vortelle --root". An entry whose
// command's first word names a program called "vortelle" (any directory)
// counts as listed.
Registration RegisterInXScreenSaverText(const std::string& fileText, const std::string& command);

// The line to add by hand, as the daemon writes its entries.
std::string XScreenSaverEntryLine(const std::string& command);

struct RegistrationOutcome {
    int exitCode = 0;    // 0 added or already listed; 1 nothing changed because of a problem
    std::string message; // for the user: what happened, or what to add by hand
};

// Reads `path`, adds the entry when it is missing and replaces the file
// atomically (platform::ReplacingFile), keeping every other byte and the
// file's owner, group and mode. An absent, unreadable or unwritable file, and
// one that is not a regular file (a FIFO is refused without opening it), is
// left alone.
RegistrationOutcome RegisterInXScreenSaverFile(const std::string& path, const std::string& command);

}  // namespace vortelle::app
