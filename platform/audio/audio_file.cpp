// Decoding through libavformat and libavcodec, converting through
// libswresample. Channels are mapped here rather than by the resampler: its
// mono-to-stereo mix lowers the level by 3 dB, and a file's samples should
// reach the recorder as they are.
#include "platform/audio/audio_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace vortelle::platform {

// The buffer starts zeroed, so the returned text ends at the first NUL whatever av_strerror
// writes, and it never exceeds AV_ERROR_MAX_STRING_SIZE.
std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

namespace {

std::string avError(int code) { return AvErrorText(code); }

// Only packed (interleaved) formats are returned, which is why convert can hand swr_convert a
// single output plane. The return after the switch covers values outside the enum.
AVSampleFormat avFormat(SampleKind kind) {
    switch (kind) {
    case SampleKind::U8: return AV_SAMPLE_FMT_U8;
    case SampleKind::S16: return AV_SAMPLE_FMT_S16;
    case SampleKind::F32: return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_S16;
}

// The libraries' own messages would repeat ours in their words, once per
// damaged packet; the reader reports what matters itself.
void quietLibraries() {
    // The log level is process-wide, so it is set once however many readers open, even from
    // several threads at the same time.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Why `path` cannot be opened as a file to read; empty when it can.
std::string notAFile(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file passes. An empty or missing path
    // fails here with the system's own text, such as the one for ENOENT.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (S_ISFIFO(st.st_mode)) return "is a pipe; only regular files are read (a pipe could block the run)";
    if (!S_ISREG(st.st_mode)) return "is not a regular file; only regular files are read";
    return {};
}

}  // namespace

// Anything other than U8 or S16, which is F32, takes 4 bytes.
std::size_t SampleBytes(SampleKind kind) {
    return kind == SampleKind::U8 ? 1 : kind == SampleKind::S16 ? 2 : 4;
}

// Owns every FFmpeg object of one reader. Open fills it, refill pulls packets through the decoder
// and resampler into `pending`, and Read copies `pending` out while mapping channels.
struct AudioFileReader::Impl {
    AVFormatContext* container = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    Format format;
    std::uint16_t converted = 0;  // channels out of the resampler: the file's, at most two
    std::vector<std::uint8_t> pending;  // converted frames not yet read
    std::size_t pendingAt = 0;          // bytes of `pending` already read
    bool flushing = false;              // the demuxer has ended; the decoder is draining
    bool ended = false;
    std::string error;

    // Each free call takes the pointer's address and accepts null, so an Impl abandoned partway
    // through Open is released no matter which members were set.
    ~Impl() {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&container);
    }

    // For example, stereo S16 gives 2 × 2 = 4 bytes per frame.
    std::size_t convertedFrameBytes() const { return std::size_t(converted) * SampleBytes(format.kind); }

    // Built from the first decoded frame, since only then are the frame's sample format, rate and
    // layout known. An unspecified or empty layout becomes the default layout for the larger of
    // the frame's and decoder's channel counts. The output layout is the default for `converted`
    // (mono or stereo), so a 5.1 file is mixed down to stereo here. The rate changes to
    // format.sampleRate.
    bool makeResampler() {
        AVChannelLayout in{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
            av_channel_layout_default(&in, std::max(frame->ch_layout.nb_channels, decoder->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&in, &frame->ch_layout);
        AVChannelLayout out{};
        av_channel_layout_default(&out, converted);
        const int made = swr_alloc_set_opts2(&resampler, &out, avFormat(format.kind), int(format.sampleRate), &in,
                                             AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (made < 0 || swr_init(resampler) < 0) {
            error = "its sound cannot be converted to " + std::to_string(format.sampleRate) + " Hz";
            return false;
        }
        return true;
    }

    // Converts `input` (null: what the resampler still holds) into `pending`.
    bool convert(const AVFrame* input) {
        const int in = input ? input->nb_samples : 0;
        // swr_get_out_samples gives an upper bound that counts samples the resampler still holds.
        // For example, 1024 frames from 44,100 Hz to 48,000 Hz allow about 1115 frames, plus that
        // backlog.
        const int room = swr_get_out_samples(resampler, in);
        if (room <= 0) return true;
        pending.resize(std::size_t(room) * convertedFrameBytes());
        // Safe to rewind only because refill is called once `pending` is fully read, and this
        // overwrites it.
        pendingAt = 0;
        std::uint8_t* out[] = {pending.data()};
        const int made = swr_convert(resampler, out, room, input ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr, in);
        if (made < 0) {
            error = "its sound cannot be converted: " + avError(made);
            pending.clear();
            return false;
        }
        // The resampler's filter delay can make fewer frames than `room`, even none, so the buffer
        // shrinks to what was made.
        pending.resize(std::size_t(made) * convertedFrameBytes());
        return true;
    }

    // Decodes until `pending` holds frames; false at the end or on an error.
    bool refill() {
        // A loop over decoder states: a frame is converted, EAGAIN feeds the next packet, the
        // demuxer's end sends a null packet to drain, and the decoder's end flushes the resampler.
        // Once `ended` is set, later calls return false at once.
        while (!ended) {
            const int received = avcodec_receive_frame(decoder, frame);
            if (received == 0) {
                // The comma expression marks the end and returns false in one statement.
                if (!resampler && !makeResampler()) return ended = true, false;
                const bool ok = convert(frame);
                av_frame_unref(frame);
                if (!ok) return ended = true, false;
                // A frame can convert to nothing while the resampler fills its delay, so decoding
                // continues.
                if (!pending.empty()) return true;
                continue;
            }
            if (received == AVERROR_EOF) {
                // The resampler's last frames.
                if (resampler && convert(nullptr) && !pending.empty()) {
                    ended = true;
                    return true;
                }
                ended = true;
                return false;
            }
            if (received != AVERROR(EAGAIN)) {
                error = "its sound cannot be decoded: " + avError(received);
                ended = true;
                return false;
            }
            // EAGAIN after the null packet means no more frames will come; ending here keeps the
            // loop from spinning.
            if (flushing) {
                ended = true;  // the decoder asked for more after the last packet
                return false;
            }
            const int read = av_read_frame(container, packet);
            if (read == AVERROR_EOF) {
                flushing = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            // A read error is recorded, but the decoder still drains what it holds, so Read
            // returns the remaining frames before falling short with error() set.
            if (read < 0) {
                error = "cannot be read: " + avError(read);
                flushing = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                // A damaged packet is skipped, as a player would; the decoder resynchronises.
                const int sent = avcodec_send_packet(decoder, packet);
                if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
                    error = "its sound cannot be decoded: " + avError(sent);
                    av_packet_unref(packet);
                    ended = true;
                    return false;
                }
            }
            // Every packet read is unreferenced, including those of other streams, so `packet` can
            // be reused on the next pass.
            av_packet_unref(packet);
        }
        // Reached only when `ended` was already true on entry.
        return false;
    }
};

AudioFileReader::AudioFileReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioFileReader::~AudioFileReader() = default;

// Open builds the reader in order: it checks the path, opens the container with only the file
// protocol allowed, reads stream info, picks the best audio stream and discards the rest, opens a
// single-threaded decoder, then settles the output format. Each failure goes through `fail`, which
// writes *error only when it is non-null. The half-built Impl is then released by its destructor,
// whatever step failed.
std::unique_ptr<AudioFileReader> AudioFileReader::Open(const std::string& path, Format format, std::string* error) {
    auto fail = [error](const std::string& reason) -> std::unique_ptr<AudioFileReader> {
        if (error) *error = reason;
        return nullptr;
    };
    quietLibraries();
    if (std::string why = notAFile(path); !why.empty()) return fail(why);

    auto impl = std::make_unique<Impl>();
    // Only the file itself: a playlist inside it must not open anything else.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The "file:" prefix makes a path containing ':' be read as a file name, not as a URL with a
    // protocol.
    const int opened = avformat_open_input(&impl->container, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // The file exists and is regular: what the system refuses is said as
        // it says it, anything else is a format nobody recognised.
        if (opened == AVERROR(EACCES) || opened == AVERROR(ENOENT) || opened == AVERROR(EIO) ||
            opened == AVERROR(ENOMEM))
            return fail("cannot be opened: " + avError(opened));
        return fail("is not a sound file this program can read");
    }
    if (const int found = avformat_find_stream_info(impl->container, nullptr); found < 0)
        return fail("is not a sound file this program can read (" + avError(found) + ")");
    const AVCodec* codec = nullptr;
    // Returns the stream index or a negative error code, and sets `codec` to the decoder it chose.
    impl->stream = av_find_best_stream(impl->container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (impl->stream == AVERROR_DECODER_NOT_FOUND) return fail("holds sound in a format this program cannot decode");
    if (impl->stream < 0 || codec == nullptr) return fail("holds no sound");
    // Discarded streams are skipped by the demuxer, so refill mostly sees packets of the chosen
    // stream.
    for (unsigned i = 0; i < impl->container->nb_streams; ++i)
        if (int(i) != impl->stream) impl->container->streams[i]->discard = AVDISCARD_ALL;

    impl->decoder = avcodec_alloc_context3(codec);
    const AVCodecParameters* parameters = impl->container->streams[impl->stream]->codecpar;
    if (!impl->decoder || avcodec_parameters_to_context(impl->decoder, parameters) < 0)
        return fail("holds sound that cannot be decoded");
    impl->decoder->thread_count = 1;
    if (const int ready = avcodec_open2(impl->decoder, codec, nullptr); ready < 0)
        return fail("holds sound that cannot be decoded: " + avError(ready));
    const int channels = impl->decoder->ch_layout.nb_channels;
    const int rate = impl->decoder->sample_rate;
    if (channels < 1) return fail("holds sound without channels");
    if (rate < 1) return fail("holds sound without a sample rate");

    // The resampler outputs at most two channels: a 6-channel file gives 2 and a mono file gives
    // 1. Read then maps these to format.channels; for example, a mono file asked for 2 channels is
    // copied to both.
    impl->converted = std::uint16_t(std::min(channels, 2));
    if (format.channels == 0) format.channels = impl->converted;
    if (format.channels > 2) return fail("cannot be played on " + std::to_string(format.channels) + " channels");
    // With the file's own rate kept, the resampler only changes the sample format and channel
    // layout.
    if (format.sampleRate == 0) format.sampleRate = std::uint32_t(rate);
    impl->format = format;
    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (!impl->packet || !impl->frame) return fail("cannot be read: out of memory");
    return std::unique_ptr<AudioFileReader>(new AudioFileReader(std::move(impl)));
}

const AudioFileReader::Format& AudioFileReader::format() const { return impl_->format; }

std::size_t AudioFileReader::frameBytes() const {
    return std::size_t(impl_->format.channels) * SampleBytes(impl_->format.kind);
}

const std::string& AudioFileReader::error() const { return impl_->error; }

// Only whole frames are written, and trailing bytes of `dst` shorter than a frame are left
// untouched. A `dst` smaller than one frame returns 0 without decoding.
std::size_t AudioFileReader::Read(std::span<std::uint8_t> dst) {
    Impl& d = *impl_;
    const std::size_t sample = SampleBytes(d.format.kind);
    const std::size_t outFrame = frameBytes();
    const std::size_t inFrame = d.convertedFrameBytes();
    const std::size_t wanted = dst.size() / outFrame;
    std::size_t done = 0;
    while (done < wanted) {
        // refill runs only once `pending` is used up, which is the condition convert relies on
        // when it rewinds `pendingAt`.
        if (d.pendingAt >= d.pending.size() && !d.refill()) break;
        const std::size_t available = (d.pending.size() - d.pendingAt) / inFrame;
        const std::size_t take = std::min(available, wanted - done);
        const std::uint8_t* from = d.pending.data() + d.pendingAt;
        std::uint8_t* to = dst.data() + done * outFrame;
        // With equal channel counts, inFrame equals outFrame and whole frames copy at once.
        if (d.converted == d.format.channels) {
            std::memcpy(to, from, take * outFrame);
        } else {
            // Mono onto every channel, or the left channel alone.
            for (std::size_t i = 0; i < take; ++i)
                for (std::size_t c = 0; c < d.format.channels; ++c)
                    std::memcpy(to + i * outFrame + c * sample,
                                from + i * inFrame + std::min<std::size_t>(c, d.converted - 1u) * sample, sample);
        }
        // For example, stereo S16 read as mono gives inFrame 4 and outFrame 2: each output frame
        // takes the first 2 bytes of a 4-byte input frame, the left sample.
        d.pendingAt += take * inFrame;
        done += take;
    }
    return done;
}

// Opens with a default Format (the file's rate, up to two channels, S16) and reads one frame to
// prove some sound decodes. The facts come from the decoder, so `channels` is the file's own
// count, not the converted one.
std::optional<AudioFileFacts> ProbeAudioFile(const std::string& path, std::string* error) {
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::Open(path, {}, error);
    if (!reader) return std::nullopt;
    // A file is sound only when some of it decodes.
    std::vector<std::uint8_t> first(reader->frameBytes());
    if (reader->Read(first) == 0) {
        if (error) *error = reader->error().empty() ? "holds no sound (0 seconds)" : reader->error();
        return std::nullopt;
    }
    const AudioFileReader::Impl& d = *reader->impl_;
    AudioFileFacts facts;
    facts.sampleRate = std::uint32_t(d.decoder->sample_rate);
    facts.channels = std::uint16_t(d.decoder->ch_layout.nb_channels);
    facts.codec = avcodec_get_name(d.decoder->codec_id);
    const AVStream* stream = d.container->streams[d.stream];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        // The stream's duration is in its own time base, rounded up to milliseconds. For example,
        // 441,000 at 1/44100 gives 10,000 ms.
        facts.durationMs = std::uint64_t(av_rescale_q_rnd(stream->duration, stream->time_base, AVRational{1, 1000},
                                                          AV_ROUND_UP));
    } else if (d.container->duration != AV_NOPTS_VALUE && d.container->duration > 0) {
        // The container's duration is in AV_TIME_BASE units, microseconds, rounded up. For
        // example, 10,000,001 gives 10,001 ms.
        facts.durationMs = std::uint64_t(av_rescale_rnd(d.container->duration, 1000, AV_TIME_BASE, AV_ROUND_UP));
    }
    return facts;
}

// --- The device.

AudioFileDevice::AudioFileDevice(std::string path, std::function<void(const std::string&)> report)
    : path_(std::move(path)), report_(std::move(report)) {}

AudioFileDevice::~AudioFileDevice() = default;

std::vector<std::string> AudioFileDevice::DeviceNames() {
    return {"Audio file: " + std::filesystem::path(path_).filename().string()};
}

bool AudioFileDevice::Accepts(unsigned device, const PcmWaveFormat& format) {
    return device == 0 && format.wFormatTag == WAVE_FORMAT_PCM &&
           (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) &&
           (format.nChannels == 1 || format.nChannels == 2) && format.nSamplesPerSec >= 1000 &&
           format.nSamplesPerSec <= 384000;
}

// 8 bits read as U8 and 16 bits as S16. A new reader is marked fresh so Start can use it without
// reopening. On failure `ended_` makes Fill deliver silence, and the failure is reported.
bool AudioFileDevice::openReader() {
    AudioFileReader::Format wanted;
    wanted.sampleRate = format_.nSamplesPerSec;
    wanted.channels = format_.nChannels;
    wanted.kind = format_.wBitsPerSample == 8 ? SampleKind::U8 : SampleKind::S16;
    std::string error;
    reader_ = AudioFileReader::Open(path_, wanted, &error);
    fresh_ = reader_ != nullptr;
    ended_ = reader_ == nullptr;
    if (!reader_ && report_) report_("audio file '" + path_ + "' " + error + "; recording silence");
    return reader_ != nullptr;
}

bool AudioFileDevice::Open(unsigned device, const PcmWaveFormat& format) {
    if (!Accepts(device, format)) return false;
    format_ = format;
    started_ = false;
    // Returns false when the file cannot be read, after report_ has already been told.
    return openReader();
}

void AudioFileDevice::Close() {
    started_ = false;
    reader_.reset();
}

void AudioFileDevice::Start(std::uint32_t now) {
    // Each start plays the file from its beginning.
    if (!fresh_) openReader();
    started_ = true;
    t0_ = now;
    position_ = 0;
}

// Rounds up: ceil(F × 1000 / rate). At 44,100 Hz, 4410 frames give 100 ms and 4411 give 101 ms.
// The sum wraps with the 32-bit tick counter.
std::uint32_t AudioFileDevice::dueTick(std::uint64_t framesEnd) const {
    const std::uint64_t rate = format_.nSamplesPerSec;
    const std::uint64_t ms = (framesEnd * 1000 + rate - 1) / rate;
    return t0_ + std::uint32_t(ms);
}

std::optional<std::uint32_t> AudioFileDevice::MsUntilFilled(std::size_t bytes, std::uint32_t now) const {
    if (!started_) return std::nullopt;
    const std::size_t frameBytes = std::size_t(format_.nChannels) * format_.wBitsPerSample / 8;
    const std::uint64_t frames = frameBytes == 0 ? 0 : bytes / frameBytes;
    // The signed difference keeps the wait correct across the tick counter's wrap, and an overdue
    // buffer waits 0 ms.
    const std::int32_t wait = std::int32_t(dueTick(position_ + frames) - now);
    return wait < 0 ? 0u : std::uint32_t(wait);
}

bool AudioFileDevice::Fill(std::span<std::uint8_t> dst, std::uint32_t now) {
    if (!started_) return false;
    const std::size_t frameBytes = std::size_t(format_.nChannels) * format_.wBitsPerSample / 8;
    // Accepts keeps frameBytes at 1 to 4 bytes, so this division is never by zero.
    const std::uint64_t frames = dst.size() / frameBytes;
    // A buffer is refused until real time reaches the tick for its last frame, so the file plays
    // at its own pace. For example, at 8,000 Hz mono 16-bit, 1600 bytes are 800 frames, due at t0
    // + 100 ms.
    if (std::int32_t(now - dueTick(position_ + frames)) < 0) return false;

    std::size_t got = 0;
    if (!ended_ && reader_) {
        fresh_ = false;
        got = reader_->Read(dst.first(std::size_t(frames) * frameBytes));
        // A short read means the end or an error. `ended_` stops further reads, and only an error
        // is reported; the plain end is silent.
        if (got < frames) {
            ended_ = true;
            if (!reader_->error().empty() && report_)
                report_("audio file '" + path_ + "' " + reader_->error() + "; recording silence from here");
        }
    }
    // Unsigned 8-bit silence is the midpoint 128; signed 16-bit silence is 0.
    const std::uint8_t silence = format_.wBitsPerSample == 8 ? 128 : 0;
    // Bytes past the last whole frame are filled with silence too.
    std::fill(dst.begin() + std::ptrdiff_t(got * frameBytes), dst.end(), silence);
    // The position advances by the full buffer even when it is silence, so later due ticks keep to
    // the clock.
    position_ += frames;
    return true;
}

}  // namespace vortelle::platform
