// Where the idle watcher learns that the session has been idle: the
// compositor's idle protocol on Wayland, GNOME's idle monitor on the session
// bus, or the X server's own idle time. Each source is a file descriptor the
// watcher sleeps on (and, for the X server, a deadline); nothing here polls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vortelle::idle {

enum class IdleEvent {
    Idle,    // idle for the delay (again, after an inhibitor went away)
    Active,  // input after being idle
};

class IdleSource {
public:
    virtual ~IdleSource() = default;

    // What the watcher uses, for its messages: "org_kde_kwin_idle (Wayland)".
    virtual std::string Name() const = 0;
    // Readable when the source has something to read.
    virtual int Fd() const = 0;
    // Whether the watcher should also wait for the descriptor to be writable
    // (a bus connection with queued requests).
    virtual bool WantsWrite() const { return false; }
    // Milliseconds until Process must run even without input; -1: never.
    virtual int TimeoutMs() const { return -1; }
    // Sends what is queued; called before each sleep.
    virtual bool Flush(std::string* error) = 0;
    // Handles what fell due, and reads what arrived when `readable` (the
    // descriptor said so); the events in order. False when the session is
    // gone: *error says what went away.
    virtual bool Process(bool readable, std::vector<IdleEvent>& events, std::string* error) = 0;
    // True while something in the session asks that no saver starts (a
    // playing video). Sources whose idle notification already honours
    // inhibitors answer false.
    virtual bool Inhibited() { return false; }
    // A saver runs (true) or ended (false): the source need not wake
    // meanwhile, and afterwards counts the delay from the last input again.
    virtual void SaverRunning(bool) {}
};

struct Opened {
    std::unique_ptr<IdleSource> source;
    // Without a source: what was looked for and not found.
    std::string why;
    // True when the watcher must not run here at all (not merely "not found").
    bool refuse = false;
};

// $WAYLAND_DISPLAY's compositor: ext-idle-notify-v1, else org_kde_kwin_idle.
Opened OpenWaylandIdle(std::uint32_t delayMs);
// org.gnome.Mutter.IdleMonitor on the session bus; inhibitors through
// org.gnome.SessionManager.
Opened OpenGnomeIdle(std::uint32_t delayMs);
// $DISPLAY's X server: the MIT-SCREEN-SAVER extension's idle time. Refused
// while the XScreenSaver daemon runs there.
Opened OpenX11Idle(std::uint32_t delayMs);

}  // namespace vortelle::idle
