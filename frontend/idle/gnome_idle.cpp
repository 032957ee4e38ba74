/*
 * Follows GNOME's idle monitor over the user's D-Bus session bus. Open connects and subscribes to
 * the monitor's WatchFired signal, to ownership changes of the monitor's name and to the session
 * manager's InhibitorRemoved signal. It then registers one idle watch for the delay. The signal
 * handlers only record state and queue events in pending_. Process drives the bus, arms the
 * user-active watch a handler asked for, and hands the queued events to the watcher in arrival
 * order, while Inhibited asks the session manager with a blocking call.
 */
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "frontend/idle/idle_source.h"

namespace vortelle::idle {

namespace {

constexpr const char* kMonitorService = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kMonitorInterface = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kSessionService = "org.gnome.SessionManager";
constexpr const char* kSessionPath = "/org/gnome/SessionManager";
constexpr const char* kSessionInterface = "org.gnome.SessionManager";
// The session manager's inhibit flag for "the session may not be marked idle".
constexpr std::uint32_t kInhibitIdle = 8;

class GnomeIdle final : public IdleSource {
public:
    // Dropping the match slots before closing the bus stops the handlers, which carry this
    // object's address, from running afterwards.
    ~GnomeIdle() override {
        sd_bus_slot_unref(watchSlot_);
        sd_bus_slot_unref(ownerSlot_);
        sd_bus_slot_unref(inhibitorSlot_);
        sd_bus_flush_close_unref(bus_);
    }

    Opened Open(std::uint32_t delayMs) {
        Opened result;
        // sd-bus reports failures as negative errno values, hence strerror(-r) in the messages
        // below.
        int r = sd_bus_open_user(&bus_);
        if (r < 0) {
            result.why = std::string("no session bus (") + std::strerror(-r) + ")";
            return result;
        }
        // Signals first, so a watch that fires at once is not missed.
        r = sd_bus_match_signal(bus_, &watchSlot_, nullptr, kMonitorPath, kMonitorInterface, "WatchFired",
                                &GnomeIdle::OnWatchFired, this);
        if (r >= 0)
            r = sd_bus_add_match(bus_, &ownerSlot_,
                                 "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                 "member='NameOwnerChanged',arg0='org.gnome.Mutter.IdleMonitor'",
                                 &GnomeIdle::OnOwnerChanged, this);
        if (r >= 0)
            r = sd_bus_match_signal(bus_, &inhibitorSlot_, nullptr, kSessionPath, kSessionInterface,
                                    "InhibitorRemoved", &GnomeIdle::OnInhibitorRemoved, this);
        if (r < 0) {
            result.why = std::string("the session bus refused a signal match (") + std::strerror(-r) + ")";
            return result;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // AddIdleWatch takes the delay in milliseconds as a 64-bit value and answers the new
        // watch's id, which OnWatchFired compares against. An error reply makes r negative and
        // fills error, whose message is preferred in the text below.
        r = sd_bus_call_method(bus_, kMonitorService, kMonitorPath, kMonitorInterface, "AddIdleWatch", &error,
                               &reply, "t", std::uint64_t(delayMs));
        if (r >= 0) r = sd_bus_message_read(reply, "u", &idleWatch_);
        sd_bus_message_unref(reply);
        if (r < 0) {
            result.why = std::string("no GNOME idle monitor on the session bus (") +
                         (error.message ? error.message : std::strerror(-r)) + ")";
            sd_bus_error_free(&error);
            return result;
        }
        sd_bus_error_free(&error);
        // Success hands this object to the result; OpenGnomeIdle then releases its own pointer so
        // the object is not owned twice, and on every failure path that pointer deletes the
        // half-opened object instead.
        result.source.reset(this);
        return result;
    }

    std::string Name() const override { return "org.gnome.Mutter.IdleMonitor (D-Bus)"; }
    int Fd() const override { return sd_bus_get_fd(bus_); }
    // True while sd-bus still holds outgoing data, so the watcher also waits for the socket to
    // take it.
    bool WantsWrite() const override { return (sd_bus_get_events(bus_) & POLLOUT) != 0; }

    // sd-bus gives its next deadline, such as a pending call's timeout, as an absolute
    // CLOCK_MONOTONIC time in microseconds, with UINT64_MAX meaning none. It becomes milliseconds
    // from now, rounded up so the wait never ends early: a deadline 2500 µs away gives (2500 +
    // 999) / 1000 = 3 ms. The cap of 2^30 ms keeps it in an int.
    int TimeoutMs() const override {
        std::uint64_t when = 0;
        if (sd_bus_get_timeout(bus_, &when) < 0 || when == UINT64_MAX) return -1;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t nowUs = std::uint64_t(now.tv_sec) * 1'000'000u + std::uint64_t(now.tv_nsec) / 1000u;
        return when <= nowUs ? 0 : int(std::min<std::uint64_t>((when - nowUs + 999) / 1000, 1u << 30));
    }

    bool Flush(std::string* error) override {
        const int r = sd_bus_flush(bus_);
        if (r < 0) return Lost(-r, error);
        return true;
    }

    // The readable flag is not needed: sd_bus_process runs until it reports nothing more to do
    // (0), which both reads arrived messages and handles expired timeouts, dispatching the
    // handlers below. gone_ is tested after each step, so the monitor leaving ends the source even
    // with messages still queued.
    bool Process(bool, std::vector<IdleEvent>& events, std::string* error) override {
        for (;;) {
            const int r = sd_bus_process(bus_, nullptr);
            if (r < 0) return Lost(-r, error);
            if (gone_) {
                *error = "the GNOME idle monitor left the session bus";
                return false;
            }
            if (r == 0) break;
        }
        // The active watch is armed only after dispatch ends, once an idle watch fired; a failed
        // call counts as losing the bus.
        if (addActiveWatch_ && !ArmActiveWatch(error)) return false;
        events.insert(events.end(), pending_.begin(), pending_.end());
        pending_.clear();
        return true;
    }

    bool Inhibited() override {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int inhibited = 0;
        int r = sd_bus_call_method(bus_, kSessionService, kSessionPath, kSessionInterface, "IsInhibited", &error,
                                   &reply, "u", kInhibitIdle);
        if (r >= 0) r = sd_bus_message_read(reply, "b", &inhibited);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        // Without a session manager nobody can ask for inhibition.
        return r >= 0 && inhibited != 0;
    }

private:
    // The monitor removes a user-active watch once it fired: one is added
    // each time the session goes idle.
    bool ArmActiveWatch(std::string* error) {
        // Cleared first so a failed call is not repeated on the next Process; the failure ends the
        // source anyway.
        addActiveWatch_ = false;
        sd_bus_error callError = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus_, kMonitorService, kMonitorPath, kMonitorInterface, "AddUserActiveWatch",
                                   &callError, &reply, "");
        if (r >= 0) r = sd_bus_message_read(reply, "u", &activeWatch_);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&callError);
        if (r < 0) return Lost(-r, error);
        return true;
    }

    static int OnWatchFired(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* self = static_cast<GnomeIdle*>(data);
        std::uint32_t id = 0;
        // A message without a uint32 is dropped; returning 0 lets any other handler see it too.
        if (sd_bus_message_read(message, "u", &id) < 0) return 0;
        if (id == self->idleWatch_) {  // once per idle period, whatever was missed before
            self->idle_ = true;
            self->pending_.push_back(IdleEvent::Idle);
            self->addActiveWatch_ = true;  // calls are not made from inside a signal handler
        } else if (id == self->activeWatch_ && self->idle_) {
            self->idle_ = false;
            self->pending_.push_back(IdleEvent::Active);
        }
        return 0;
    }

    static int OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        // NameOwnerChanged carries the name, old owner and new owner; the match rule already
        // limits the name to the monitor's, and an empty new owner means that name lost its owner.
        if (sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 && after != nullptr && after[0] == '\0')
            static_cast<GnomeIdle*>(data)->gone_ = true;
        return 0;
    }

    // An inhibitor went away while idle: the saver may start now.
    static int OnInhibitorRemoved(sd_bus_message*, void* data, sd_bus_error*) {
        auto* self = static_cast<GnomeIdle*>(data);
        // The repeated Idle makes the watcher run OnIdle again, which asks Inhibited afresh; the
        // removal of any inhibitor triggers this, whatever it inhibited.
        if (self->idle_) self->pending_.push_back(IdleEvent::Idle);
        return 0;
    }

    bool Lost(int code, std::string* error) {
        *error = std::string("lost the session bus (") + std::strerror(code) + ")";
        return false;
    }

    sd_bus* bus_ = nullptr;
    sd_bus_slot* watchSlot_ = nullptr;
    sd_bus_slot* ownerSlot_ = nullptr;
    sd_bus_slot* inhibitorSlot_ = nullptr;
    std::uint32_t idleWatch_ = 0;
    std::uint32_t activeWatch_ = 0;
    bool idle_ = false;
    bool gone_ = false;
    bool addActiveWatch_ = false;
    std::vector<IdleEvent> pending_;
};

}  // namespace

Opened OpenGnomeIdle(std::uint32_t delayMs) {
    // Made on the heap before Open because Open registers this object as handler data and stores
    // it in the result, so it must not move.
    auto source = std::make_unique<GnomeIdle>();
    Opened opened = source->Open(delayMs);
    if (opened.source) source.release();  // Open handed itself over
    return opened;
}

}  // namespace vortelle::idle
