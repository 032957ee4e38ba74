/*
 * Runs the idle watcher in one thread. It takes the session lock, routes termination signals and
 * child exits through a signalfd, and picks the first idle source the session offers. It then
 * sleeps in poll on the signal descriptor and the source's descriptor, with the source's timeout.
 * Each wakeup flushes and processes the source. An Idle event spawns the saver command unless a
 * saver already runs, the settings turned it off or the source reports an inhibitor. Child exits
 * are reaped as SIGCHLD arrives, and every exit from the loop ends a running saver first.
 */
#include "frontend/idle/idle_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "frontend/idle/idle_source.h"

extern char** environ;

namespace vortelle::idle {

namespace {

// An empty value counts as unset, so an empty WAYLAND_DISPLAY does not select Wayland.
bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// The first source the session offers, in order of preference; else what was
// looked for, or why the watcher must not run here.
Opened FindSource(std::uint32_t delayMs) {
    std::string tried;
    // Collects each reason a source was skipped, joined with "; ", so the final message lists them
    // in the order tried.
    auto note = [&tried](const std::string& why) { tried += (tried.empty() ? "" : "; ") + why; };
    if (Set("WAYLAND_DISPLAY")) {
        Opened wayland = OpenWaylandIdle(delayMs);
        if (wayland.source) return wayland;
        note(wayland.why);
    } else {
        note("no Wayland compositor (WAYLAND_DISPLAY is not set)");
    }
    // GNOME's monitor is tried whether or not WAYLAND_DISPLAY is set, after Wayland and before the
    // X server.
    Opened gnome = OpenGnomeIdle(delayMs);
    if (gnome.source) return gnome;
    note(gnome.why);
    if (Set("WAYLAND_DISPLAY")) {
        // An X server beside a compositor sees only its own clients' input.
        note("the X server's idle time is not used under Wayland");
    } else if (Set("DISPLAY")) {
        Opened x11 = OpenX11Idle(delayMs);
        // A refusal, such as a running XScreenSaver daemon, ends the search with its own message
        // instead of the combined list.
        if (x11.source || x11.refuse) return x11;
        note(x11.why);
    } else {
        note("no X server (DISPLAY is not set)");
    }
    Opened none;
    none.why = "nothing tells this session's idle time: " + tried;
    return none;
}

class Watcher {
public:
    explicit Watcher(const IdleWatcherOptions& options) : options_(options) {}

    ~Watcher() {
        if (signals_ >= 0) {
            ::close(signals_);
            ::sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
        }
        if (lock_ >= 0) ::close(lock_);
    }

    int Run() {
        // The lock comes first, so a second watcher in the session exits before it touches signals
        // or sources.
        if (!Lock()) return 1;
        sigemptyset(&mask_);
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&mask_, s);
        ::sigprocmask(SIG_BLOCK, &mask_, &oldMask_);
        signals_ = ::signalfd(-1, &mask_, SFD_CLOEXEC | SFD_NONBLOCK);
        if (signals_ < 0) {
            std::fprintf(stderr, "vortelle: signalfd: %s\n", std::strerror(errno));
            return 1;
        }
        // The delay goes to the source in milliseconds: 600 s gives 600000 ms.
        Opened opened = FindSource(options_.delaySeconds * 1000u);
        if (!opened.source) {
            std::fprintf(stderr, "vortelle: %s\n", opened.why.c_str());
            return 1;
        }
        source_ = std::move(opened.source);
        // With active off, the source still runs and OnIdle ignores every Idle event.
        if (options_.active)
            std::printf("vortelle: starting the saver after %u s of idle (%s)\n", unsigned(options_.delaySeconds),
                        source_->Name().c_str());
        else
            std::printf("vortelle: the screen saver is off (ScreenSaveActive=0); watching and starting nothing\n");
        std::fflush(stdout);
        return Loop();
    }

private:
    bool Lock() {
        if (options_.lockFile.empty()) return true;
        // The descriptor stays open while the watcher runs, so the flock lock is held until the
        // destructor or process exit closes it.
        lock_ = ::open(options_.lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ < 0) {
            std::fprintf(stderr, "vortelle: cannot open %s: %s\n", options_.lockFile.c_str(), std::strerror(errno));
            return false;
        }
        // LOCK_NB makes a held lock fail at once instead of waiting for the other watcher to end.
        if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            std::fprintf(stderr, "vortelle: an idle watcher already runs in this session (it holds %s)\n",
                         options_.lockFile.c_str());
            return false;
        }
        return true;
    }

    int Loop() {
        std::vector<IdleEvent> events;
        std::string error;
        for (;;) {
            // Queued requests are written before sleeping, so a reply the source waits for can
            // arrive during poll.
            if (!source_->Flush(&error)) return Lost(error);
            pollfd fds[2] = {{signals_, POLLIN, 0},
                             {source_->Fd(), short(POLLIN | (source_->WantsWrite() ? POLLOUT : 0)), 0}};
            const int ready = ::poll(fds, 2, source_->TimeoutMs());
            if (ready < 0 && errno != EINTR) {
                std::fprintf(stderr, "vortelle: poll: %s\n", std::strerror(errno));
                return Stop(1);
            }
            // Signals are handled before the source; a termination signal ends the saver and
            // returns 0 without processing the source.
            if (ready > 0 && (fds[0].revents & POLLIN) && !TakeSignals()) return Stop(0);
            // POLLHUP and POLLERR count as readable so Process reads the descriptor and notices
            // the loss. Process runs on every wakeup, timeouts included, because the sources
            // handle their deadlines there.
            const bool readable = ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            events.clear();
            if (!source_->Process(readable, events, &error)) return Lost(error);
            // Active events are collected but neither start nor end anything here.
            for (IdleEvent event : events)
                if (event == IdleEvent::Idle) OnIdle();
        }
    }

    void OnIdle() {
        if (saver_ > 0 || !options_.active) return;  // one saver at a time
        if (source_->Inhibited()) {
            std::printf("vortelle: idle, but an application inhibits the screen saver\n");
            std::fflush(stdout);
            return;
        }
        std::vector<char*> argv;
        for (const std::string& word : options_.saverCommand) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // The saver gets the signals as the watcher's own parent gave them.
        posix_spawnattr_setsigmask(&attributes, &oldMask_);
        // The blocked signals return to their default actions in the child, so the SIGTERM from
        // Stop ends a saver that sets no handler.
        posix_spawnattr_setsigdefault(&attributes, &mask_);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t child = 0;
        // posix_spawn uses argv[0] as the program's path with no PATH search; the child gets this
        // process's environment.
        const int failed = ::posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        // A failed start is reported and the watcher keeps running; a later Idle event tries
        // again.
        if (failed != 0) {
            std::fprintf(stderr, "vortelle: cannot start %s: %s\n", argv[0], std::strerror(failed));
            return;
        }
        saver_ = child;
        source_->SaverRunning(true);
        std::printf("vortelle: idle for %u s: started the saver (process %d)\n", unsigned(options_.delaySeconds),
                    int(child));
        std::fflush(stdout);
    }

    // False when a termination signal arrived.
    bool TakeSignals() {
        bool go_on = true;
        signalfd_siginfo info{};
        // The descriptor is non-blocking, so the loop drains every queued signal and stops when
        // read fails. Several SIGCHLD may merge into one, which does no harm because Reap asks
        // about the saver's pid directly.
        while (::read(signals_, &info, sizeof info) == ssize_t(sizeof info)) {
            if (info.ssi_signo == SIGCHLD)
                Reap(false);
            else
                go_on = false;
        }
        return go_on;
    }

    void Reap(bool wait) {
        if (saver_ <= 0) return;
        int status = 0;
        // With WNOHANG, 0 comes back while the saver still runs, and the function returns with
        // nothing changed.
        const pid_t done = ::waitpid(saver_, &status, wait ? 0 : WNOHANG);
        if (done != saver_) return;
        saver_ = -1;
        source_->SaverRunning(false);
        // A zero exit status, or an end by SIGTERM such as the one Stop sends, is reported as a
        // plain end.
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            std::printf("vortelle: the saver ended with status %d\n", WEXITSTATUS(status));
        else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM)
            std::printf("vortelle: the saver ended by signal %d\n", WTERMSIG(status));
        else
            std::printf("vortelle: the saver ended\n");
        std::fflush(stdout);
    }

    int Lost(const std::string& error) {
        std::fprintf(stderr, "vortelle: %s; the idle watcher ends\n", error.c_str());
        return Stop(1);
    }

    // Ends the saver it started (it closes its windows on SIGTERM), then the watcher.
    int Stop(int code) {
        if (saver_ > 0) {
            ::kill(saver_, SIGTERM);
            // The saver gets a few seconds to close; then it is killed.
            const timespec limit{5, 0};
            siginfo_t info{};
            sigset_t child;
            sigemptyset(&child);
            sigaddset(&child, SIGCHLD);
            for (;;) {
                int status = 0;
                if (::waitpid(saver_, &status, WNOHANG) == saver_) break;
                // SIGCHLD is still blocked, so sigtimedwait can take it. EAGAIN means five seconds
                // passed with no child signal, and the saver is killed and reaped. Any other
                // wakeup loops back to check the saver with waitpid.
                if (::sigtimedwait(&child, &info, &limit) < 0 && errno == EAGAIN) {
                    ::kill(saver_, SIGKILL);
                    ::waitpid(saver_, &status, 0);
                    break;
                }
            }
            saver_ = -1;
        }
        return code;
    }

    IdleWatcherOptions options_;
    std::unique_ptr<IdleSource> source_;
    int lock_ = -1;
    int signals_ = -1;
    sigset_t mask_{};
    sigset_t oldMask_{};
    // -1 while no saver runs; OnIdle, Reap and Stop all test saver_ > 0.
    pid_t saver_ = -1;
};

}  // namespace

int RunIdleWatcher(const IdleWatcherOptions& options) {
    Watcher watcher(options);
    return watcher.Run();
}

}  // namespace vortelle::idle
