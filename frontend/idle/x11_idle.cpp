/*
 * Reads the X server's idle time through the MIT-SCREEN-SAVER extension on the display $DISPLAY
 * names. No events are subscribed. The source keeps a deadline, dueMs_, at which the delay could
 * first have passed, and gives it to the watcher as the poll timeout. On reaching it, the source
 * asks the server for the milliseconds since the last input. That answer yields either an Idle
 * event and a deadline one delay later, or a deadline when the remaining delay runs out. Opening
 * is refused while the XScreenSaver daemon runs on the display.
 */
#include <time.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "frontend/idle/idle_source.h"

namespace vortelle::idle {

namespace {

// The X server counts the time since the last input itself; the source asks
// for it when the delay could have passed, so it wakes at most once per delay
// while the user works, and not at all while a saver runs.
class X11Idle final : public IdleSource {
public:
    ~X11Idle() override {
        if (connection_) xcb_disconnect(connection_);
    }

    Opened Open(std::uint32_t delayMs) {
        Opened result;
        delayMs_ = delayMs;
        // xcb_connect returns a connection object even when it fails, so the error is read with
        // xcb_connection_has_error; screenNumber_ receives the screen the display name selects.
        connection_ = xcb_connect(nullptr, &screenNumber_);
        if (xcb_connection_has_error(connection_)) {
            result.why = "no X server answers (DISPLAY)";
            return result;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        // Steps through the root list to that screen; a number past the end leaves rem at 0.
        for (int i = 0; i < screenNumber_ && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) {
            result.why = "the X server has no screen " + std::to_string(screenNumber_);
            return result;
        }
        root_ = screens.data->root;
        // The daemon is looked for before the extension, so its refusal wins even on a server that
        // lacks the extension.
        if (DaemonRuns()) {
            result.why = "the XScreenSaver daemon runs on this display and starts screen savers itself; "
                         "'vortelle --register-xscreensaver' lists vortelle there";
            result.refuse = true;
            return result;
        }
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_screensaver_id);
        if (!extension || !extension->present) {
            result.why = "the X server lacks the MIT-SCREEN-SAVER extension";
            return result;
        }
        // One query up front proves the extension answers before the source is handed out.
        if (!IdleMs()) {
            result.why = "the X server does not tell its idle time";
            return result;
        }
        Rearm();
        result.source.reset(this);
        return result;
    }

    std::string Name() const override { return "MIT-SCREEN-SAVER (X11)"; }
    int Fd() const override { return xcb_get_file_descriptor(connection_); }

    int TimeoutMs() const override {
        // While a saver runs there is no deadline, so the watcher wakes only for signals or X
        // traffic.
        if (saverRunning_) return -1;
        const std::uint64_t now = NowMs();
        return dueMs_ <= now ? 0 : int(std::min<std::uint64_t>(dueMs_ - now, 1u << 30));
    }

    bool Flush(std::string* error) override {
        if (xcb_flush(connection_) <= 0) return Lost(error);
        return true;
    }

    bool Process(bool, std::vector<IdleEvent>& events, std::string* error) override {
        // Nothing is asked for events; whatever arrives (errors) is read and dropped.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
        if (xcb_connection_has_error(connection_)) return Lost(error);
        // Before the deadline the server is not asked, so a wakeup from X traffic costs no round
        // trip.
        if (saverRunning_ || NowMs() < dueMs_) return true;
        const std::optional<std::uint32_t> idle = IdleMs();
        if (!idle) return Lost(error);
        if (*idle >= delayMs_) {
            // Idle is reported once per idle period; idle_ keeps later looks from repeating it.
            if (!idle_) events.push_back(IdleEvent::Idle);
            idle_ = true;
            // Idle with no saver (inhibited, or not active): look again after one more delay.
            dueMs_ = NowMs() + delayMs_;
        } else {
            if (idle_) events.push_back(IdleEvent::Active);
            idle_ = false;
            // The rest of the delay counted from the last input: with a delay of 600000 ms and
            // 450000 ms idle, the next look comes 150000 ms later, the first moment the delay
            // could be reached.
            dueMs_ = NowMs() + (delayMs_ - *idle);
        }
        return true;
    }

    void SaverRunning(bool running) override {
        saverRunning_ = running;
        // When a saver ends, the count starts again from the server's current idle time.
        if (!running) Rearm();
    }

private:
    void Rearm() {
        idle_ = false;
        const std::uint32_t idle = IdleMs().value_or(0);
        // When the server already reports at least the delay, the next look is a full delay away
        // rather than immediate; a failed query counts as 0 ms idle.
        dueMs_ = NowMs() + (idle >= delayMs_ ? delayMs_ : delayMs_ - idle);
    }

    static std::uint64_t NowMs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // A monotonic clock in milliseconds, so deadlines do not move when the wall clock is set.
        return std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1'000'000u;
    }

    std::optional<std::uint32_t> IdleMs() {
        xcb_screensaver_query_info_reply_t* reply =
            xcb_screensaver_query_info_reply(connection_, xcb_screensaver_query_info(connection_, root_), nullptr);
        if (!reply) return std::nullopt;
        const std::uint32_t idle = reply->ms_since_user_input;
        std::free(reply);
        return idle;
    }

    // The daemon announces itself with a property on a window of its own,
    // a child of the root window (where xscreensaver-command looks too).
    bool DaemonRuns() {
        static const char kAtom[] = "_SCREENSAVER_VERSION";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 1, std::uint16_t(std::strlen(kAtom)), kAtom), nullptr);
        if (!atom) return false;
        const xcb_atom_t name = atom->atom;
        std::free(atom);
        if (name == XCB_ATOM_NONE) return false;  // never interned: nobody set it
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) return false;
        // The child list is copied because the reply buffer is freed next.
        std::vector<xcb_window_t> windows(xcb_query_tree_children(tree),
                                          xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
        std::free(tree);
        windows.push_back(root_);
        // All the questions first, then the answers: one round trip.
        std::vector<xcb_get_property_cookie_t> cookies;
        for (xcb_window_t window : windows)
            cookies.push_back(xcb_get_property(connection_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
        bool found = false;
        for (xcb_get_property_cookie_t cookie : cookies) {
            xcb_get_property_reply_t* property = xcb_get_property_reply(connection_, cookie, nullptr);
            if (property && property->type != XCB_ATOM_NONE) found = true;
            std::free(property);
        }
        return found;
    }

    bool Lost(std::string* error) {
        *error = "lost the connection to the X server";
        return false;
    }

    xcb_connection_t* connection_ = nullptr;
    int screenNumber_ = 0;
    xcb_window_t root_ = 0;
    std::uint32_t delayMs_ = 0;
    std::uint64_t dueMs_ = 0;
    bool idle_ = false;
    bool saverRunning_ = false;
};

}  // namespace

Opened OpenX11Idle(std::uint32_t delayMs) {
    // Made on the heap because Open hands this very object to the result; on failure the
    // unique_ptr deletes it.
    auto source = std::make_unique<X11Idle>();
    Opened opened = source->Open(delayMs);
    if (opened.source) source.release();  // Open handed itself over
    return opened;
}

}  // namespace vortelle::idle
