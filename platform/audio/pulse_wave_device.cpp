/*
 * Records from a sound server source through libpulse's threaded main loop and hands the bytes to
 * the saver's thread. Connecting runs in callbacks: once the context is ready, the server info and
 * source list are asked for, and the phase becomes Ready when both replies are in. Failures log
 * once, wake the owner and leave reconnectIfDue to try again after kRetryMs. Open starts a record
 * stream on one listed source, streamRead queues its data with arrival times, and Fill takes
 * fixed-size buffers from that queue. Server state is guarded by the loop's lock, the byte queue
 * by Impl::mutex.
 */
#include "platform/audio/pulse_wave_device.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace vortelle::platform {

namespace {

// Recorded bytes kept for the saver when it falls behind: about a second at
// the largest format; older bytes are dropped.
constexpr std::size_t kMaxQueuedBytes = 44100 * 4;

// name is what a stream is opened by; description, falling back to the name, is what DeviceNames
// shows.
struct Source {
    std::string name;
    std::string description;
};

// Holds the main loop's lock for a scope.
class LoopLock {
public:
    // A null loop makes this a no-op, so the public methods still work when the client library
    // failed to start.
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
        if (loop_ != nullptr) pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() {
        if (loop_ != nullptr) pa_threaded_mainloop_unlock(loop_);
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace

// Everything below the mutex comment is the server thread's, read and written
// with the main loop's lock held; the callbacks run on that thread with the
// lock held and never wait.
struct PulseWaveDevice::Impl {
    enum class Phase { Connecting, Ready, Failed };

    PulseWaveDevice* owner = nullptr;
    Log log;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* connectTimer = nullptr;
    pa_time_event* streamTimer = nullptr;
    Phase phase = Phase::Failed;
    // The replies, server info and source list, still owed to the current connection attempt.
    int repliesDue = 0;
    std::vector<Source> sources;
    std::string defaultSource;
    bool unreachableSaid = false;
    bool lostSaid = false;
    std::chrono::steady_clock::time_point lastAttempt{};

    // Raised each time an attempt ends, ready or failed, so a caller can tell a new list from an
    // old one.
    std::atomic<std::uint32_t> listsFound{0};
    std::atomic<bool> lost{false};

    // Shared with the server's thread through this mutex.
    std::mutex mutex;
    std::deque<std::uint8_t> bytes;
    // Arrival times of the queued bytes: (total bytes queued so far, time).
    struct Arrival {
        std::uint64_t end;  // total bytes queued with this chunk
        std::chrono::steady_clock::time_point arrived, recorded;
    };
    std::deque<Arrival> arrivals;
    // queuedTotal - takenTotal always equals bytes.size(): every byte queued, taken, trimmed or
    // cleared is counted on one side.
    std::uint64_t queuedTotal = 0;  // bytes ever queued
    std::uint64_t takenTotal = 0;   // bytes ever taken or dropped
    bool started = false;

    void say(const std::string& line) const {
        if (log) log(line);
    }

    void freeTimer(pa_time_event*& timer) {
        if (timer == nullptr) return;
        // The pointer is nulled so a timer freed by its own callback is not freed again by
        // dropStream or dropContext.
        pa_threaded_mainloop_get_api(loop)->time_free(timer);
        timer = nullptr;
    }

    pa_time_event* startTimer(pa_time_event_cb_t callback) {
        // A one-shot deadline kAnswerMs from now on the library's monotonic clock.
        return pa_context_rttime_new(context, pa_rtclock_now() + pa_usec_t(kAnswerMs) * PA_USEC_PER_MSEC, callback,
                                     this);
    }

    // The server could not be had: no devices, said once until it is back.
    void unreachable(const std::string& why) {
        freeTimer(connectTimer);
        phase = Phase::Failed;
        sources.clear();
        defaultSource.clear();
        if (context != nullptr) {
            // The state callback is removed before disconnecting so the resulting state change
            // does not reenter contextState; the context is unreferenced only by dropContext.
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
        }
        // Counts as a finished attempt with an empty list, so a caller waiting on ListsFound stops
        // waiting.
        ++listsFound;
        if (!unreachableSaid)
            say("no sound input: cannot reach a sound server (" + why +
                "); drawing without sound and trying again every 10 s");
        unreachableSaid = true;
        owner->Wake();
    }

    // The open recording will deliver nothing more.
    void loseStream(const std::string& why) {
        freeTimer(streamTimer);
        // Only the first loss of a stream logs and wakes, so a timeout followed by a state change
        // reports once.
        if (lost.exchange(true)) return;
        if (!lostSaid) say("sound input stopped: " + why + "; drawing on without sound and trying again every 10 s");
        // lostSaid is cleared only when a connection becomes Ready, so a server that keeps failing
        // is reported once.
        lostSaid = true;
        owner->Wake();
    }

    void replyArrived() {
        // Acts only on the last owed reply and only while Connecting, so a reply after a timeout
        // or failure is ignored.
        if (phase != Phase::Connecting || --repliesDue > 0) return;
        freeTimer(connectTimer);
        phase = Phase::Ready;
        ++listsFound;
        if (unreachableSaid) say("sound input: reached the sound server");
        unreachableSaid = false;
        lostSaid = false;
        if (sources.empty()) say("no sound input: the sound server has no sources");
        owner->Wake();
    }

    static void contextState(pa_context* c, void* self) {
        auto* m = static_cast<Impl*>(self);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_READY && m->phase == Phase::Connecting) {
            m->repliesDue = 2;
            pa_operation* info = pa_context_get_server_info(c, &Impl::serverInfo, m);
            pa_operation* list = pa_context_get_source_info_list(c, &Impl::sourceInfo, m);
            // If either query cannot be sent the attempt fails; the other's reply then finds the
            // phase Failed.
            if (info == nullptr || list == nullptr) m->unreachable(pa_strerror(pa_context_errno(c)));
            if (info != nullptr) pa_operation_unref(info);
            if (list != nullptr) pa_operation_unref(list);
        } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            if (m->phase == Phase::Connecting) {
                m->unreachable(pa_strerror(pa_context_errno(c)));
            } else {
                // A server lost after Ready turns the phase Failed so reconnectIfDue can retry
                // once any stream is closed.
                m->phase = Phase::Failed;
                if (m->stream != nullptr) m->loseStream("the sound server went away");
            }
        }
    }

    static void connectTimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* m = static_cast<Impl*>(self);
        m->freeTimer(m->connectTimer);
        if (m->phase == Phase::Connecting)
            m->unreachable("no answer within " + std::to_string(kAnswerMs / 1000) + " s");
    }

    static void streamTimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* m = static_cast<Impl*>(self);
        m->freeTimer(m->streamTimer);
        if (m->stream != nullptr && pa_stream_get_state(m->stream) != PA_STREAM_READY)
            m->loseStream("the sound server did not start recording within " + std::to_string(kAnswerMs / 1000) +
                          " s");
    }

    static void streamState(pa_stream* s, void* self) {
        auto* m = static_cast<Impl*>(self);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_READY) m->freeTimer(m->streamTimer);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) m->loseStream("the sound server went away");
    }

    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* m = static_cast<Impl*>(self);
        // Called per source, then once with eol nonzero, negative when the query failed; either
        // end completes the reply.
        if (eol == 0 && info != nullptr)
            m->sources.push_back(Source{info->name ? info->name : "",
                                        info->description ? info->description : (info->name ? info->name : "")});
        if (eol != 0) m->replyArrived();
    }

    static void serverInfo(pa_context*, const pa_server_info* info, void* self) {
        auto* m = static_cast<Impl*>(self);
        // With no default name DefaultDevice picks the first source.
        if (info != nullptr && info->default_source_name != nullptr) m->defaultSource = info->default_source_name;
        m->replyArrived();
    }

    // Runs on the server's thread: copy, then wake the saver's thread.
    static void streamRead(pa_stream* s, std::size_t, void* self) {
        auto* impl = static_cast<Impl*>(self);
        bool woke = false;
        for (;;) {
            const void* data = nullptr;
            std::size_t length = 0;
            // Length 0 means nothing more is buffered, and then no drop may follow; a null pointer
            // with a nonzero length is a hole.
            if (pa_stream_peek(s, &data, &length) < 0 || length == 0) break;
            {
                std::lock_guard<std::mutex> lock(impl->mutex);
                // Before Start or after Reset data is still dropped from the server's buffer but
                // not kept.
                if (impl->started) {
                    const auto* p = static_cast<const std::uint8_t*>(data);
                    // A hole in the stream is silence; the sample format decides its byte.
                    const pa_sample_spec* sampleFormat = pa_stream_get_sample_spec(s);
                    const std::uint8_t silence = sampleFormat->format == PA_SAMPLE_U8 ? 128 : 0;
                    if (p != nullptr)
                        impl->bytes.insert(impl->bytes.end(), p, p + length);
                    else
                        impl->bytes.insert(impl->bytes.end(), length, silence);
                    impl->queuedTotal += length;
                    // When the chunk's last sample was recorded: now, less what the
                    // server says the stream is behind.
                    pa_usec_t behind = 0;
                    int negative = 0;
                    const auto arrived = std::chrono::steady_clock::now();
                    auto recorded = arrived;
                    // Unknown or negative latency leaves recorded equal to arrived.
                    if (pa_stream_get_latency(s, &behind, &negative) == 0 && !negative)
                        recorded -= std::chrono::microseconds(behind);
                    impl->arrivals.push_back({impl->queuedTotal, arrived, recorded});
                    // Keep whole frames when dropping the oldest bytes.
                    const std::size_t frame = pa_frame_size(sampleFormat);
                    // Trims a whole frame at a time, 4 bytes for 16-bit stereo, so the queue keeps
                    // starting on a frame boundary; Fill passes over the stale arrivals.
                    while (impl->bytes.size() > kMaxQueuedBytes) {
                        const std::size_t drop = std::min(impl->bytes.size(), frame);
                        impl->bytes.erase(impl->bytes.begin(), impl->bytes.begin() + std::ptrdiff_t(drop));
                        impl->takenTotal += drop;
                    }
                    woke = true;
                }
            }
            pa_stream_drop(s);
        }
        // The owner is woken after the mutex is released, once per callback.
        if (woke) impl->owner->Wake();
    }

    void dropStream() {
        freeTimer(streamTimer);
        if (stream == nullptr) return;
        // Callbacks are cleared first so none runs with this Impl after the stream is gone.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    void dropContext() {
        freeTimer(connectTimer);
        if (context == nullptr) return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // With the loop locked: starts a connection and returns; the callbacks
    // above carry it on.
    void connect() {
        // Stamped before anything can fail, so kRetryMs counts from every attempt.
        lastAttempt = std::chrono::steady_clock::now();
        dropStream();
        dropContext();
        sources.clear();
        defaultSource.clear();
        lost = false;
        phase = Phase::Connecting;
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Vortelle");
        if (context == nullptr) {
            unreachable("no client context");
            return;
        }
        pa_context_set_state_callback(context, &Impl::contextState, this);
        connectTimer = startTimer(&Impl::connectTimedOut);
        // Never start a server of our own: no server means no sound input.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            unreachable(pa_strerror(pa_context_errno(context)));
    }
};

PulseWaveDevice::PulseWaveDevice(Log log) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.owner = this;
    m.log = std::move(log);
    m.loop = pa_threaded_mainloop_new();
    // On failure the loop stays null and listsFound is raised, so a caller does not wait for a
    // list that never comes.
    if (m.loop == nullptr || pa_threaded_mainloop_start(m.loop) < 0) {
        if (m.loop != nullptr) pa_threaded_mainloop_free(m.loop);
        m.loop = nullptr;
        ++m.listsFound;
        m.say("no sound input: the sound server's client library could not start");
        return;
    }
    LoopLock lock(m.loop);
    m.connect();
}

PulseWaveDevice::~PulseWaveDevice() {
    Impl& m = *impl_;
    if (m.loop == nullptr) return;
    {
        LoopLock lock(m.loop);
        m.dropStream();
        m.dropContext();
    }
    // libpulse forbids stopping the loop with its lock held, hence after the scope above.
    pa_threaded_mainloop_stop(m.loop);
    pa_threaded_mainloop_free(m.loop);
}

void PulseWaveDevice::reconnectIfDue() {
    // A server that was not there may have started since; while a stream
    // is open (even a lost one) the recorder still owns it.
    Impl& m = *impl_;
    if (m.loop == nullptr) return;
    LoopLock lock(m.loop);
    // Only a Failed attempt with no stream is retried, and no sooner than kRetryMs after the last.
    if (m.phase != Impl::Phase::Failed || m.stream != nullptr) return;
    if (std::chrono::steady_clock::now() - m.lastAttempt < std::chrono::milliseconds(kRetryMs)) return;
    m.connect();
}

bool PulseWaveDevice::ListPending() {
    reconnectIfDue();
    LoopLock lock(impl_->loop);
    return impl_->phase == Impl::Phase::Connecting;
}

std::uint32_t PulseWaveDevice::ListsFound() const { return impl_->listsFound; }

bool PulseWaveDevice::Lost() const { return impl_->lost; }

std::vector<std::string> PulseWaveDevice::DeviceNames() {
    reconnectIfDue();
    LoopLock lock(impl_->loop);
    std::vector<std::string> names;
    // Indexes here are the device numbers Accepts, Open and DefaultDevice use; nothing is listed
    // until Ready.
    if (impl_->phase == Impl::Phase::Ready)
        for (const Source& s : impl_->sources) names.push_back(s.description);
    return names;
}

std::optional<unsigned> PulseWaveDevice::DefaultDevice() {
    LoopLock lock(impl_->loop);
    const auto& sources = impl_->sources;
    if (impl_->phase != Impl::Phase::Ready || sources.empty()) return std::nullopt;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i].name == impl_->defaultSource) return unsigned(i);
    // A default the list does not hold picks the first source.
    return 0u;
}

namespace {

pa_sample_spec sampleFormatFor(const PcmWaveFormat& format) {
    pa_sample_spec sampleFormat{};
    // Eight bits record unsigned; any other size records signed 16-bit little endian.
    sampleFormat.format = format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sampleFormat.rate = format.nSamplesPerSec;
    sampleFormat.channels = std::uint8_t(format.nChannels);
    return sampleFormat;
}

}  // namespace

bool PulseWaveDevice::Accepts(unsigned device, const PcmWaveFormat& format) {
    LoopLock lock(impl_->loop);
    // The server converts rates and sample sizes for its clients, but a rate
    // outside the usual range would give no readings worth having.
    if (impl_->phase != Impl::Phase::Ready || device >= impl_->sources.size()) return false;
    if (format.nSamplesPerSec < kLowestRecordingRate || format.nSamplesPerSec > kHighestRecordingRate) return false;
    const pa_sample_spec sampleFormat = sampleFormatFor(format);
    return pa_sample_spec_valid(&sampleFormat) != 0;
}

bool PulseWaveDevice::Open(unsigned device, const PcmWaveFormat& format) {
    if (!Accepts(device, format)) return false;
    Impl& m = *impl_;
    const pa_sample_spec sampleFormat = sampleFormatFor(format);
    LoopLock lock(m.loop);
    // Any earlier stream is closed first, so at most one is open.
    m.dropStream();
    m.lost = false;
    m.stream = pa_stream_new(m.context, "Vortelle capture", &sampleFormat, nullptr);
    if (m.stream == nullptr) return false;
    pa_stream_set_state_callback(m.stream, &Impl::streamState, &m);
    pa_stream_set_read_callback(m.stream, &Impl::streamRead, &m);
    // Fragments of about 10 ms keep the delay to a reading short.
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    // At 44100 Hz 16-bit stereo the 10 ms fragment is 441 frames of 4 bytes, 1764 bytes; the -1
    // fields leave the server's choice.
    attr.fragsize = std::uint32_t(pa_usec_to_bytes(10000, &sampleFormat));
    attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
    if (pa_stream_connect_record(m.stream, m.sources[device].name.c_str(), &attr,
                                 pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                   PA_STREAM_AUTO_TIMING_UPDATE)) != 0) {
        m.dropStream();
        m.say("no sound input: the sound server would not record from \"" + m.sources[device].description + "\"");
        return false;
    }
    // Started only after the connect call succeeded; a stream not READY within kAnswerMs is then
    // marked lost.
    m.streamTimer = m.startTimer(&Impl::streamTimedOut);
    return true;
}

// Starting and resetting both drop what arrived before: recording begins
// afresh either way.
void PulseWaveDevice::setStarted(bool started) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->started = started;
    // Cleared bytes count as taken so the totals stay aligned with the queue.
    impl_->takenTotal += impl_->bytes.size();
    impl_->bytes.clear();
    impl_->arrivals.clear();
}

void PulseWaveDevice::Start(std::uint32_t) { setStarted(true); }

void PulseWaveDevice::Reset() { setStarted(false); }

void PulseWaveDevice::Close() {
    Reset();
    if (impl_->loop == nullptr) return;
    LoopLock lock(impl_->loop);
    impl_->dropStream();
    // With the stream gone Lost() reports false and reconnectIfDue may reconnect.
    impl_->lost = false;
}

bool PulseWaveDevice::Fill(std::span<std::uint8_t> dst, std::uint32_t) {
    Impl& m = *impl_;
    std::lock_guard<std::mutex> lock(m.mutex);
    // All or nothing: with fewer bytes queued than dst holds, nothing is taken.
    if (m.bytes.size() < dst.size()) return false;
    std::copy_n(m.bytes.begin(), dst.size(), dst.begin());
    m.bytes.erase(m.bytes.begin(), m.bytes.begin() + std::ptrdiff_t(dst.size()));
    m.takenTotal += dst.size();
    // The first chunk not wholly taken before holds the buffer's last byte.
    while (!m.arrivals.empty() && m.arrivals.front().end < m.takenTotal) m.arrivals.pop_front();
    if (!m.arrivals.empty()) {
        lastFillArrived_ = m.arrivals.front().arrived;
        lastFillRecorded_ = m.arrivals.front().recorded;
    }
    return true;
}

}  // namespace vortelle::platform
