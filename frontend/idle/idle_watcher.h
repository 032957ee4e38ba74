// `vortelle --idle`: a small long-running frontend of its own that starts the
// full-screen saver, as a child process, when the session has been idle for
// the delay, and watches again once the saver ended. It never touches a
// saving run: it only starts and ends the program that runs one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vortelle::idle {

struct IdleWatcherOptions {
    std::uint32_t delaySeconds = 600;
    // False: watch and start nothing (the saver is turned off in the settings).
    bool active = true;
    // The saver's command line: program and arguments ("/s", "--ini", FILE).
    std::vector<std::string> saverCommand;
    // Held locked while the watcher runs, so a session has one watcher.
    std::string lockFile;
};

// Runs until SIGTERM or SIGINT (0, after ending a saver it started) or until
// the session goes away (1); 1 also when no idle source is found, with a
// message naming what was looked for.
int RunIdleWatcher(const IdleWatcherOptions& options);

}  // namespace vortelle::idle
