/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes on a non-blocking Unix socket pair. The handler
 * writes one byte to the end kept in g_signalWrite, and the owner watches fds_[0] and empties it
 * with drain. The constructor saves the earlier handlers, and the destructor puts them back before
 * closing both ends.
 */
#include "platform/system/termination_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vortelle::platform {

namespace {

int g_signalWrite = -1;

extern "C" void onTerminationSignal(int) {
    // write can change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    if (g_signalWrite >= 0) {
        const ssize_t written = ::write(g_signalWrite, &byte, 1);
        (void)written;  // a full socket already holds a close request
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) {
        fds_[0] = fds_[1] = -1;
        std::perror("vortelle: socketpair");
        return;
    }
    g_signalWrite = fds_[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &oldTerm_);
    ::sigaction(SIGINT, &action, &oldInt_);
    ::sigaction(SIGHUP, nullptr, &oldHup_);
    if (oldHup_.sa_handler != SIG_IGN) ::sigaction(SIGHUP, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (fds_[0] < 0) return;
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGHUP, &oldHup_, nullptr);
    g_signalWrite = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

bool TerminationSignals::drain() {
    if (fds_[0] < 0) return false;
    bool any = false;
    // The non-blocking read returns -1 once the socket is empty, so drain never waits, and any
    // number of signals yields one true.
    char buffer[64];
    while (::read(fds_[0], buffer, sizeof buffer) > 0) any = true;
    return any;
}

}  // namespace vortelle::platform
