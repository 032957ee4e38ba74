#include "platform/audio/pulse_wave_device.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>

namespace vortelle::platform {

namespace {

// Recorded bytes kept for the saver when it falls behind: about a second at
// the largest format; older bytes are dropped.
constexpr std::size_t kMaxQueuedBytes = 44100 * 4;

struct Source {
    std::string name;
    std::string description;
};

}  // namespace

struct PulseWaveDevice::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<Source> sources;
    std::string defaultSource;
    std::string connectError;

    // Shared with the server's thread.
    std::mutex mutex;
    std::deque<std::uint8_t> bytes;
    // Arrival times of the queued bytes: (total bytes queued so far, time).
    struct Arrival {
        std::uint64_t end;  // total bytes queued with this chunk
        std::chrono::steady_clock::time_point arrived, recorded;
    };
    std::deque<Arrival> arrivals;
    std::uint64_t queuedTotal = 0;  // bytes ever queued
    std::uint64_t takenTotal = 0;   // bytes ever taken or dropped
    bool started = false;
    std::atomic<bool> failed{false};
    PulseWaveDevice* owner = nullptr;

    static void contextState(pa_context* c, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const pa_context_state_t state = pa_context_get_state(c);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) impl->failed = true;
        pa_threaded_mainloop_signal(impl->loop, 0);
        if (impl->failed) impl->owner->Wake();
    }

    static void streamState(pa_stream* s, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) impl->failed = true;
        pa_threaded_mainloop_signal(impl->loop, 0);
    }

    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (eol == 0 && info != nullptr)
            impl->sources.push_back(Source{info->name ? info->name : "",
                                           info->description ? info->description : (info->name ? info->name : "")});
        if (eol != 0) pa_threaded_mainloop_signal(impl->loop, 0);
    }

    static void serverInfo(pa_context*, const pa_server_info* info, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (info != nullptr && info->default_source_name != nullptr) impl->defaultSource = info->default_source_name;
        pa_threaded_mainloop_signal(impl->loop, 0);
    }

    // Runs on the server's thread: copy, then wake the saver's thread.
    static void streamRead(pa_stream* s, std::size_t, void* self) {
        auto* impl = static_cast<Impl*>(self);
        bool woke = false;
        for (;;) {
            const void* data = nullptr;
            std::size_t length = 0;
            if (pa_stream_peek(s, &data, &length) < 0 || length == 0) break;
            {
                std::lock_guard<std::mutex> lock(impl->mutex);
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
                    if (pa_stream_get_latency(s, &behind, &negative) == 0 && !negative)
                        recorded -= std::chrono::microseconds(behind);
                    impl->arrivals.push_back({impl->queuedTotal, arrived, recorded});
                    // Keep whole frames when dropping the oldest bytes.
                    const std::size_t frame = pa_frame_size(sampleFormat);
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
        if (woke) impl->owner->Wake();
    }

    // Waits, with the loop locked, until the operation has finished.
    void wait(pa_operation* op) {
        if (op == nullptr) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !failed) pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
    }

    void dropStream() {
        if (stream == nullptr) return;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
};

PulseWaveDevice::PulseWaveDevice(Log log) : impl_(std::make_unique<Impl>()), log_(std::move(log)) {
    Impl& m = *impl_;
    m.owner = this;
    m.loop = pa_threaded_mainloop_new();
    if (m.loop == nullptr || pa_threaded_mainloop_start(m.loop) < 0) {
        if (m.loop != nullptr) pa_threaded_mainloop_free(m.loop);
        m.loop = nullptr;
        m.failed = true;
        if (log_) log_("no sound input: the sound server's client library could not start");
        return;
    }
    connect();
}

void PulseWaveDevice::connect() {
    Impl& m = *impl_;
    lastAttempt_ = std::chrono::steady_clock::now();
    pa_threaded_mainloop_lock(m.loop);
    m.dropStream();
    if (m.context != nullptr) {
        pa_context_set_state_callback(m.context, nullptr, nullptr);
        pa_context_disconnect(m.context);
        pa_context_unref(m.context);
    }
    m.sources.clear();
    m.defaultSource.clear();
    m.failed = false;
    m.context = pa_context_new(pa_threaded_mainloop_get_api(m.loop), "Vortelle");
    if (m.context == nullptr) {
        m.failed = true;
        m.connectError = "no client context";
    } else {
        pa_context_set_state_callback(m.context, &Impl::contextState, &m);
        // Never start a server of our own: no server means no sound input.
        if (pa_context_connect(m.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            m.failed = true;
        } else {
            for (;;) {
                const pa_context_state_t state = pa_context_get_state(m.context);
                if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) break;
                pa_threaded_mainloop_wait(m.loop);
            }
            if (pa_context_get_state(m.context) != PA_CONTEXT_READY) m.failed = true;
        }
        if (m.failed) {
            m.connectError = pa_strerror(pa_context_errno(m.context));
        } else {
            m.wait(pa_context_get_server_info(m.context, &Impl::serverInfo, &m));
            m.wait(pa_context_get_source_info_list(m.context, &Impl::sourceInfo, &m));
        }
    }
    pa_threaded_mainloop_unlock(m.loop);
    // Said once, not at every retry; and said again when the server is back.
    if (m.failed) {
        if (!unreachableLogged_ && log_)
            log_("no sound input: cannot reach a sound server (" + m.connectError +
                 "); the saver draws without sound and keeps trying");
        unreachableLogged_ = true;
    } else {
        if (unreachableLogged_ && log_) log_("sound input: reached the sound server");
        unreachableLogged_ = false;
        if (m.sources.empty() && log_) log_("no sound input: the sound server has no sources");
    }
}

void PulseWaveDevice::reconnectIfDue() {
    // A server that was not there may have started since; while a stream
    // is open (even a failed one) the recorder still owns it.
    Impl& m = *impl_;
    if (m.loop == nullptr || !m.failed || m.stream != nullptr) return;
    if (std::chrono::steady_clock::now() - lastAttempt_ < std::chrono::seconds(5)) return;
    connect();
}

PulseWaveDevice::~PulseWaveDevice() {
    Impl& m = *impl_;
    if (m.loop != nullptr) {
        pa_threaded_mainloop_lock(m.loop);
        m.dropStream();
        if (m.context != nullptr) {
            pa_context_set_state_callback(m.context, nullptr, nullptr);
            pa_context_disconnect(m.context);
        }
        pa_threaded_mainloop_unlock(m.loop);
        pa_threaded_mainloop_stop(m.loop);
    }
    if (m.context != nullptr) pa_context_unref(m.context);
    if (m.loop != nullptr) pa_threaded_mainloop_free(m.loop);
}

std::vector<std::string> PulseWaveDevice::DeviceNames() {
    reconnectIfDue();
    std::vector<std::string> names;
    for (const Source& s : impl_->sources) names.push_back(s.description);
    return names;
}

std::optional<unsigned> PulseWaveDevice::DefaultDevice() {
    const auto& sources = impl_->sources;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i].name == impl_->defaultSource) return unsigned(i);
    if (!sources.empty()) return 0u;
    return std::nullopt;
}

namespace {

pa_sample_spec sampleFormatFor(const PcmWaveFormat& format) {
    pa_sample_spec sampleFormat{};
    sampleFormat.format = format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sampleFormat.rate = format.nSamplesPerSec;
    sampleFormat.channels = std::uint8_t(format.nChannels);
    return sampleFormat;
}

}  // namespace

bool PulseWaveDevice::Accepts(unsigned device, const PcmWaveFormat& format) {
    // The server converts rates and sample sizes for its clients.
    if (impl_->failed || device >= impl_->sources.size()) return false;
    const pa_sample_spec sampleFormat = sampleFormatFor(format);
    return pa_sample_spec_valid(&sampleFormat) != 0;
}

bool PulseWaveDevice::Open(unsigned device, const PcmWaveFormat& format) {
    Impl& m = *impl_;
    if (!Accepts(device, format)) return false;
    const pa_sample_spec sampleFormat = sampleFormatFor(format);
    pa_threaded_mainloop_lock(m.loop);
    m.dropStream();
    m.stream = pa_stream_new(m.context, "Vortelle capture", &sampleFormat, nullptr);
    bool ok = m.stream != nullptr;
    if (ok) {
        pa_stream_set_state_callback(m.stream, &Impl::streamState, &m);
        pa_stream_set_read_callback(m.stream, &Impl::streamRead, &m);
        // Fragments of about 10 ms keep the delay to a reading short.
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(pa_usec_to_bytes(10000, &sampleFormat));
        attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
        ok = pa_stream_connect_record(m.stream, m.sources[device].name.c_str(), &attr,
                                      pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                        PA_STREAM_AUTO_TIMING_UPDATE)) == 0;
        while (ok) {
            const pa_stream_state_t state = pa_stream_get_state(m.stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) ok = false;
            else pa_threaded_mainloop_wait(m.loop);
        }
        if (!ok) m.dropStream();
    }
    pa_threaded_mainloop_unlock(m.loop);
    if (!ok && log_) log_("no sound input: the sound server would not record from \"" + m.sources[device].description + "\"");
    return ok;
}

// Starting and resetting both drop what arrived before: recording begins
// afresh either way.
void PulseWaveDevice::setStarted(bool started) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->started = started;
    impl_->takenTotal += impl_->bytes.size();
    impl_->bytes.clear();
    impl_->arrivals.clear();
}

void PulseWaveDevice::Start(std::uint32_t) { setStarted(true); }

void PulseWaveDevice::Reset() { setStarted(false); }

void PulseWaveDevice::Close() {
    Reset();
    if (impl_->loop == nullptr) return;
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->dropStream();
    pa_threaded_mainloop_unlock(impl_->loop);
}

bool PulseWaveDevice::Fill(std::span<std::uint8_t> dst, std::uint32_t) {
    Impl& m = *impl_;
    if (m.failed && !failureLogged_) {
        failureLogged_ = true;
        if (log_) log_("sound input stopped: the sound server went away; the saver draws on without sound");
    }
    std::lock_guard<std::mutex> lock(m.mutex);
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
