// SIGTERM, SIGINT and SIGHUP (a closed terminal) as a descriptor that becomes
// readable, so a host's event loop ends its run like any other close instead
// of in a signal handler. The handler only writes a byte, so the signals may
// arrive on any of the process's threads (a toolkit's or the sound
// server's). Under nohup, SIGHUP stays ignored.
#pragma once

#include <signal.h>

namespace vortelle::platform {

class TerminationSignals {
public:
    // Installs the handlers; one object at a time in a process.
    TerminationSignals();
    // Puts the handlers found before back.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable once a signal came; -1 when it could not be made (said on stderr).
    int fd() const { return fds_[0]; }
    // Empties the descriptor; true when a signal had come.
    bool drain();

private:
    int fds_[2] = {-1, -1};
    struct sigaction oldTerm_ {};
    struct sigaction oldInt_ {};
    struct sigaction oldHup_ {};
};

}  // namespace vortelle::platform
