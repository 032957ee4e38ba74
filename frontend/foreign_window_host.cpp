/*
 * Runs a saver in an X window that another program owns, talking to the server through xcb.
 * `ForeignWindowHost::exec` connects, makes an `XWindowPresenter` for the window and a `SaverRun`
 * sized to it, then loops: it drains X events, checks the termination signals, restarts the run
 * once a resize has settled, pumps the run, presents on an expose or after the frame interval, and
 * sleeps in `poll` until the next work is due. `handleEvents` and the loop share the flags
 * `exposed_`, `pendingSize_`, `windowGone_` and `connectionLost_`. At the end the last frame is
 * presented, the run is closed, and its exit code is returned, or 1 if the connection was lost.
 */
#include "frontend/foreign_window_host.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frontend/x_window_present.h"
#include "platform/system/clock.h"
#include "platform/system/messages.h"
#include "platform/scrnsave/screensaver_library.h"
#include "platform/system/termination_signals.h"
#include "resources/string_table.h"
#include "saver/saver_run.h"

#include <xcb/xcb.h>

namespace vortelle::frontend {

using namespace platform;

namespace {

using Steady = std::chrono::steady_clock;

// Presents at most this often.
constexpr std::chrono::milliseconds kFrameInterval{16};
// A daemon resizing a window sends a burst of configure events; the run
// restarts once they stop.
constexpr std::chrono::milliseconds kResizeSettle{120};
// The last frame, presented when the run ends, waits at most this long for
// the server to finish with the shared image before writing into it.
constexpr std::chrono::milliseconds kLastPresentWait{2000};

class ForeignWindowHost {
public:
    explicit ForeignWindowHost(const ForeignWindowOptions& options) : options_(options) {}
    ~ForeignWindowHost() {
        presenter_.reset();  // its shared image detached while the connection is still there
        run_.reset();
        if (connection_) xcb_disconnect(connection_);
    }
    ForeignWindowHost(const ForeignWindowHost&) = delete;
    ForeignWindowHost& operator=(const ForeignWindowHost&) = delete;

    int exec();

private:
    bool connect();
    void handleEvents();
    void startRun(int width, int height);
    void present(bool exposed);
    void presentLast();
    std::chrono::milliseconds untilNextWork() const;

    ForeignWindowOptions options_;
    SteadyClock clock_;
    platform::TerminationSignals signals_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    std::unique_ptr<XWindowPresenter> presenter_;
    std::unique_ptr<saver::SaverRun> run_;
    Steady::time_point started_ = Steady::now();
    Steady::time_point lastPresent_{};
    bool exposed_ = false;

    // The size from the latest configure event that differs from the run's size. It is applied at
    // `resizeAt_`, unless a later configure brings the window back to the run's size first.
    std::optional<std::pair<int, int>> pendingSize_;
    Steady::time_point resizeAt_{};
    // Set by `handleEvents`; either flag ends the loop in `exec` and stops `presentLast` from
    // waiting.
    bool windowGone_ = false;
    bool connectionLost_ = false;
};

bool ForeignWindowHost::connect() {
    int screenNumber = 0;
    // A null name means $DISPLAY. `screenNumber` receives its default screen. Failure is detected
    // with `xcb_connection_has_error`, and the destructor disconnects in that case too.
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "vortelle: cannot connect to the X server '%s'\n", name ? name : "");
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    auto screens = xcb_setup_roots_iterator(setup);
    // Steps the iterator to the default screen, stopping early if the server lists fewer screens.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    window_ = options_.window ? *options_.window : screens.data->root;

    std::string why;
    presenter_ = XWindowPresenter::Create(connection_, window_, options_.verbose, why);
    if (!presenter_) {
        std::fprintf(stderr, "vortelle: %s\n", why.c_str());
        return false;
    }

    // Only its size and visibility: the owner keeps every input event.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
    xcb_change_window_attributes(connection_, window_, XCB_CW_EVENT_MASK, &mask);
    // A daemon starts one hack per screen in the same second; without a seed
    // of their own they would draw the same lines. The calendar's low half is
    // the usual seed, the window tells them apart.
    if (!options_.seed)
        options_.seed = (std::uint32_t(clock_.calendarSeconds()) & 0xFFFFu) | ((window_ & 0xFFFFu) << 16);
    // Sends the event-mask change before the first run is made at the size the presenter found.
    xcb_flush(connection_);
    startRun(presenter_->width(), presenter_->height());
    return true;
}

// Closes the old run before replacing it, so each size change ends the previous run normally.
// Sizes are clamped to at least 1, so a 0×0 window still gets a run. `endOnInput` is false because
// only the owner ends the run. The presenter is attached to each new run's display, because the
// old display goes away with the old run.
void ForeignWindowHost::startRun(int width, int height) {
    if (run_) run_->Close();
    run_.reset();
    run_ = std::make_unique<saver::SaverRun>(clock_, saver::SaverRunOptions{.width = std::max(width, 1),
                                                                         .height = std::max(height, 1),
                                                                         .display = options_.display,
                                                                         .endOnInput = false,
                                                                         .services = options_.services,
                                                                         .saver = {options_.seed, nullptr},
                                                                         .waveDevice = {}});
    run_->Create();
    run_->Erase();
    presenter_->attach(run_->display());
}

void ForeignWindowHost::handleEvents() {
    // Reads only the events already queued, without blocking. The presenter sees each event first,
    // and any event it handles is consumed there.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if (presenter_->handleEvent(event)) {
            std::free(event);
            continue;
        }
        // Masking with 0x7F drops the bit that marks a sent event, so a forwarded configure counts
        // as a real one.
        switch (event->response_type & 0x7F) {
        case 0: {  // an error; a window destroyed under us fails every drawing request
            const auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
            if (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE) windowGone_ = true;
            break;
        }
        // Each differing configure pushes the restart to 120 ms after itself, so a burst restarts
        // the run once. Example: a run at 800×600 gets 640×480 at t and 800×600 at t+50 ms; the
        // second event clears the pending size, so nothing restarts.
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (configure->window == window_ && run_ &&
                (configure->width != run_->display().width() || configure->height != run_->display().height())) {
                pendingSize_ = {configure->width, configure->height};
                resizeAt_ = Steady::now() + kResizeSettle;
            } else if (configure->window == window_) {
                pendingSize_.reset();  // back to the size the run has
            }
            break;
        }
        case XCB_EXPOSE:
            exposed_ = true;
            break;
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window_) windowGone_ = true;
            break;
        default:
            break;
        }
        std::free(event);
    }
    // Checked after the drain, because `xcb_poll_for_event` returns null both on an empty queue
    // and on a broken connection.
    if (xcb_connection_has_error(connection_)) connectionLost_ = true;
}

void ForeignWindowHost::present(bool exposed) {
    // Recorded so that `exec` and `untilNextWork` can space frames `kFrameInterval` apart.
    lastPresent_ = Steady::now();
    presenter_->present(exposed);
}

// The frame as the run ended, so the window keeps the picture it stopped at.
void ForeignWindowHost::presentLast() {
    // Waits in 2 s or less for the presenter to become ready, since the server's completion events
    // arrive only through `handleEvents`. Each poll is bounded by the time left until the
    // deadline.
    const auto deadline = Steady::now() + kLastPresentWait;
    while (!presenter_->canPresent() && !windowGone_ && !connectionLost_ && Steady::now() < deadline) {
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&fd, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count()));
        handleEvents();
    }
    if (!presenter_->canPresent() || windowGone_ || connectionLost_) return;
    present(false);
}

// Returns the shortest of 1 s, the run's next work, the next frame slot when there are changes
// that can be presented, and the resize deadline, each clamped at zero. Example: last present 10
// ms ago with changes due gives 6 ms.
std::chrono::milliseconds ForeignWindowHost::untilNextWork() const {
    using std::chrono::milliseconds;
    const auto now = Steady::now();
    milliseconds wait{1000};
    if (auto work = run_->MsUntilNextWork()) wait = std::min(wait, milliseconds(*work));
    if (presenter_->due() && presenter_->canPresent())
        wait = std::min(wait, std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(
                                                            lastPresent_ + kFrameInterval - now)));
    if (pendingSize_)
        wait = std::min(wait,
                        std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(resizeAt_ - now)));
    return wait;
}

int ForeignWindowHost::exec() {
    if (!connect()) return 1;
    bool terminate = false;
    while (true) {
        handleEvents();
        // Only a valid signal descriptor is drained.
        if (signals_.fd() >= 0 && signals_.drain()) terminate = true;
        if (terminate || windowGone_ || connectionLost_) break;
        if (pendingSize_ && Steady::now() >= resizeAt_) {
            startRun(pendingSize_->first, pendingSize_->second);
            pendingSize_.reset();
            // The run restarted on a fresh display, so the next present sends the whole frame as
            // after an expose.
            exposed_ = true;
        }
        run_->Pump();
        if (run_->Ended()) break;  // the saver closed itself
        // While the server still reads the shared image, the changes wait:
        // its completion event wakes the poll below.
        if (presenter_->canPresent() && (exposed_ || (Steady::now() >= lastPresent_ + kFrameInterval))) {
            present(exposed_);
            exposed_ = false;
        }
        handleEvents();  // replies read while presenting may have queued events
        // Any of these makes the poll return at once, so the loop acts on them without sleeping.
        const bool urgent = (exposed_ && presenter_->canPresent()) || windowGone_ || connectionLost_;
        // The signal descriptor is polled only when it exists; the count drops to 1 otherwise.
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
        ::poll(fds, signals_.fd() >= 0 ? 2 : 1, urgent ? 0 : int(untilNextWork().count()));
    }
    presentLast();
    // Read before `Close`, while the run still holds the picture the window shows.
    const std::uint64_t ticks = run_->drawingTicks();  // what the window shows
    run_->Close();
    if (options_.verbose) {
        const double seconds = std::chrono::duration<double>(Steady::now() - started_).count();
        std::fprintf(stderr, "vortelle: handed %llu bytes to the display in %.1f s (%.2f MB/s)\n",
                     static_cast<unsigned long long>(presenter_->bytesHanded()), seconds,
                     seconds > 0 ? double(presenter_->bytesHanded()) / seconds / 1e6 : 0.0);
        std::fprintf(stderr, "vortelle: ended after %llu drawing ticks\n", static_cast<unsigned long long>(ticks));
    }
    // Read after `Close`; a lost connection returns 1 in place of this code.
    const int code = run_->system().exitCode();
    if (connectionLost_) {
        std::fputs("vortelle: lost the connection to the X server\n", stderr);
        return 1;
    }
    return code;
}

}  // namespace

// The host lives on the stack; when `exec` returns, its destructor drops the presenter, then the
// run, then the connection.
int RunForeignWindowHost(const ForeignWindowOptions& options) {
    ForeignWindowHost host(options);
    return host.exec();
}

}  // namespace vortelle::frontend
