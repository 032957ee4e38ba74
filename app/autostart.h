// The desktop's autostart entry for the idle watcher: an XDG autostart file
// that runs "vortelle --idle" at login. Writing it is atomic and idempotent.
#pragma once

#include <string>

namespace vortelle::app {

// $XDG_CONFIG_HOME/autostart/vortelle-idle.desktop, $XDG_CONFIG_HOME being
// ~/.config when unset or not absolute.
std::string AutostartPath(const std::string& home, const char* configHome);

// The entry's text, running `program` --idle (quoted as desktop entries
// quote a command's words).
std::string AutostartEntry(const std::string& program);

struct AutostartOutcome {
    int exitCode = 0;     // 0 done (or nothing to do); 1 not possible
    std::string message;  // one line for the user
};

// Writes the entry when missing or different; makes the autostart directory.
AutostartOutcome InstallAutostart(const std::string& path, const std::string& program);
// Removes the entry; no entry is nothing to do.
AutostartOutcome RemoveAutostart(const std::string& path);

}  // namespace vortelle::app
