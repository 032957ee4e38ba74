/*
 * Encodes frames of 0x00RRGGBB pixels, and optionally a song cut to the video's length, into a
 * container file written through a given file descriptor. Open picks the muxer from the file
 * name's extension, opens the encoders and converters, builds a custom AVIO context over the
 * descriptor, writes the header and starts an encoder thread. The caller then repeats TakeBuffer,
 * fill and Submit. The thread takes queued frames, encodes each with as much song as it covers,
 * and returns the buffers to a spare pool. Finish lets the thread drain the queue, flush both
 * encoders and write the trailer, and reports the first failure.
 */
#include "frontend/video/video_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/audio/audio_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vortelle::video {

namespace {

std::string avError(int code) { return platform::AvErrorText(code); }

// Lower-case extension without its dot: "Clip.MP4" gives "mp4"; a name with no extension gives an
// empty string, which matches no container.
std::string extensionOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The muxer and the usual encoders of each container.
struct Container {
    const char* extension;
    const char* muxer;
    const char* video;
    const char* audio;
};
// Looked up by extension alone. The encoder names are only defaults, used when the options name no
// codec.
constexpr Container kContainers[] = {
    {"mp4", "mp4", "libx264", "aac"},
    {"mov", "mov", "libx264", "aac"},
    {"mkv", "matroska", "libx264", "libopus"},
    {"webm", "webm", "libvpx-vp9", "libopus"},
};

const Container* containerFor(const std::string& path) {
    const std::string ext = extensionOf(path);
    for (const Container& c : kContainers)
        if (ext == c.extension) return &c;
    return nullptr;
}

// Frames wait here for the encoder: enough to ride out a slow frame, few
// enough that memory stays small at any size.
constexpr std::size_t kQueueDepth = 4;

// Our frames are 0x00RRGGBB words: in memory B, G, R, then a spare byte.
constexpr AVPixelFormat kSourceFormat = AV_PIX_FMT_BGR0;

// An encoder that lists no formats gets YUV 4:2:0. Otherwise the preference is BGR0 when listed,
// then YUV 4:2:0, and last the listed format libavcodec judges closest to BGR0.
AVPixelFormat choosePixelFormat(const AVCodec* codec) {
    if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
    bool yuv420 = false;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        // An encoder that takes the frames as they are gets them untouched (lossless ones keep RGB).
        if (*f == kSourceFormat) return *f;
        if (*f == AV_PIX_FMT_YUV420P) yuv420 = true;
    }
    if (yuv420) return AV_PIX_FMT_YUV420P;
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, kSourceFormat, 0, nullptr);
}

// The outer loop goes through the preferences in order, so FLTP wins even when the encoder lists
// FLT before it; with none of them listed, the encoder's first format is used.
AVSampleFormat chooseSampleFormat(const AVCodec* codec) {
    if (!codec->sample_fmts) return AV_SAMPLE_FMT_FLTP;
    for (AVSampleFormat preferred : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P})
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == preferred) return *f;
    return codec->sample_fmts[0];
}

// The song's own rate where the encoder takes it, else the nearest it takes
// (Opus: 48 kHz only).
int chooseSampleRate(const AVCodec* codec, int songRate) {
    // An encoder that lists no rates is given the song's own rate.
    if (!codec->supported_samplerates) return songRate;
    int best = 0;
    for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
        if (*r == songRate) return songRate;
        // Ties go to the higher rate: for a 44100 Hz song and listed rates 44000 and 44200, both
        // 100 off, 44200 is kept.
        if (best == 0 || std::abs(*r - songRate) < std::abs(best - songRate) ||
            (std::abs(*r - songRate) == std::abs(best - songRate) && *r > best))
            best = *r;
    }
    return best;
}

}  // namespace

bool IsVideoFileName(const std::string& path) { return containerFor(path) != nullptr; }

// Everything a writer owns. The libav state is set up by Open before the thread starts, and after
// that only the thread encodes with it. The thread and the caller share the fields from mutex on,
// under that mutex.
struct VideoWriter::Impl {
    VideoOptions options;
    int fd = -1;
    AVFormatContext* muxer = nullptr;
    AVIOContext* io = nullptr;
    std::string ioError;  // the system's reason when a write failed

    const AVCodec* videoCodec = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* picture = nullptr;  // the converted frame
    // Also the pts of the next frame, because the video time base is one tick per frame.
    std::int64_t framesSent = 0;

    const AVCodec* audioCodec = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    std::unique_ptr<platform::AudioFileReader> song;
    SwrContext* sampleConverter = nullptr;
    AVFrame* sound = nullptr;
    // Also the pts of the next sound frame, in samples.
    std::int64_t samplesSent = 0;
    std::int64_t samplesWanted = 0;  // the song cut to the video's length
    bool songEnded = false;
    // Read buffer reused for each chunk of interleaved float samples.
    std::vector<std::uint8_t> songChunk;

    AVPacket* packet = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    // Filled frames waiting for the thread; Submit keeps this to at most kQueueDepth.
    std::deque<std::vector<std::uint32_t>> queue;
    // Buffers the thread is done with, which TakeBuffer hands out again.
    std::vector<std::vector<std::uint32_t>> spare;
    // Buffers allocated so far; TakeBuffer stops allocating at kQueueDepth + 2.
    std::size_t buffersMade = 0;
    // Set by Finish or the destructor: the thread ends once the queue is empty.
    bool finishing = false;
    // Set by any encoding or writing failure, and by the destructor. It stops the thread and
    // releases TakeBuffer and Submit from their waits.
    bool failed = false;
    std::string error;
    std::thread encoder;

    // Setting failed along with finishing makes the thread return at its next wake, with no
    // trailer. It must be joined before the libav objects it uses are freed.
    ~Impl() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finishing = true;
            failed = true;
        }
        changed.notify_all();
        if (encoder.joinable()) encoder.join();
        sws_freeContext(scaler);
        swr_free(&sampleConverter);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // Under AVFMT_FLAG_CUSTOM_IO the muxer does not close pb. The AVIO context is freed below,
        // along with its buffer, which is taken from the context because libav may have replaced
        // it. The descriptor is not closed here.
        if (muxer) avformat_free_context(muxer);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // AVIO write callback. It loops until every byte is written, since write may take fewer, and
    // retries after a signal. The first system error is kept for reason(); the negative return
    // marks the write as failed to libav.
    static int writeBytes(void* opaque, std::uint8_t* data, int size) {
        auto* self = static_cast<Impl*>(opaque);
        while (size > 0) {
            const ssize_t written = ::write(self->fd, data, std::size_t(size));
            if (written < 0) {
                if (errno == EINTR) continue;
                const int saved = errno;
                if (self->ioError.empty()) self->ioError = std::strerror(saved);
                return AVERROR(saved);
            }
            data += written;
            size -= int(written);
        }
        return 0;
    }

    // AVSEEK_SIZE asks for the file's size rather than a move. AVSEEK_FORCE is a libav flag lseek
    // does not know, so it is masked off whence.
    static std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(self->fd, &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : std::int64_t(at);
    }

    // The reason for a failed library call: the system's when a write failed.
    std::string reason(const std::string& what, int code) const {
        // A failed write shows up in libav only as a generic code, so the strerror text kept by
        // writeBytes takes its place: "No space left on device" instead of "writing failed: …".
        return ioError.empty() ? what + ": " + avError(code) : ioError;
    }

    // Takes every packet the encoder has ready. EAGAIN (it needs more input) and EOF (it has been
    // flushed) are both normal ends. Timestamps move from the encoder's time base to the stream's,
    // which the muxer may have changed while writing the header.
    bool writePackets(AVCodecContext* codec, AVStream* stream, std::string& why) {
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) {
                why = "the encoder failed: " + avError(got);
                return false;
            }
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(muxer, packet);
            if (written < 0) {
                why = reason("writing failed", written);
                return false;
            }
        }
    }

    // av_frame_make_writable gives the frame its own buffer when the encoder still holds a
    // reference to the old one, so conversion never overwrites a picture being encoded.
    bool encodeFrame(const std::vector<std::uint32_t>& pixels, std::string& why) {
        const int sourceStride = options.width * 4;
        const std::uint8_t* source[] = {reinterpret_cast<const std::uint8_t*>(pixels.data())};
        if (const int writable = av_frame_make_writable(picture); writable < 0) {
            why = "out of memory for a frame";
            return false;
        }
        // Without a scaler the encoder takes BGR0 as it is. Rows are still copied one by one
        // because the frame's linesize may be wider than width × 4.
        if (scaler) {
            sws_scale(scaler, source, &sourceStride, 0, options.height, picture->data, picture->linesize);
        } else {
            for (int y = 0; y < options.height; ++y)
                std::memcpy(picture->data[0] + std::ptrdiff_t(y) * picture->linesize[0],
                            source[0] + std::ptrdiff_t(y) * sourceStride, std::size_t(sourceStride));
        }
        picture->pts = framesSent++;
        if (const int sent = avcodec_send_frame(video, picture); sent < 0) {
            why = "the video encoder failed: " + avError(sent);
            return false;
        }
        return writePackets(video, videoStream, why);
    }

    // Encodes the song up to sample `until` (whole encoder frames, and the
    // rest at the end).
    bool encodeSound(std::int64_t until, bool last, std::string& why) {
        // With no song, audio is null and there is nothing to encode.
        if (!audio) return true;
        until = std::min(until, samplesWanted);
        // Encoders with a variable frame size report 0. The fallback of 1024 matches the size the
        // sound frame was allocated with in Open.
        const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        const std::size_t frameBytes = song->frameBytes();
        while (!songEnded && samplesSent < until) {
            // Before the last call, only whole frames ending at or before until are sent. For
            // example, with frame size 1024, until 3000 and samplesSent 2048, a frame would reach
            // 3072, so the loop stops and 952 samples wait for later frames.
            std::int64_t count = std::min<std::int64_t>(frameSize, samplesWanted - samplesSent);
            if (count < frameSize && !last) break;  // a short frame only at the end
            if (samplesSent + count > until && !last) break;
            songChunk.resize(std::size_t(count) * frameBytes);
            // A short read means the file ended before samplesWanted; a read of nothing sends no
            // frame.
            const std::size_t got = song->Read(songChunk);
            if (got < std::size_t(count)) songEnded = true;
            if (got == 0) break;
            if (av_frame_make_writable(sound) < 0) {
                why = "out of memory for sound";
                return false;
            }
            // The frame carries exactly the samples read, fewer than a full frame only at the end.
            sound->nb_samples = int(got);
            const std::uint8_t* in[] = {songChunk.data()};
            // The rates in and out are equal, so this only changes interleaved float into the
            // encoder's sample format and layout.
            if (const int made = swr_convert(sampleConverter, sound->data, int(got), in, int(got)); made < 0) {
                why = "the sound cannot be converted: " + avError(made);
                return false;
            }
            // pts counts samples, which matches the audio time base of 1/rate.
            sound->pts = samplesSent;
            samplesSent += std::int64_t(got);
            if (const int sent = avcodec_send_frame(audio, sound); sent < 0) {
                why = "the audio encoder failed: " + avError(sent);
                return false;
            }
            if (!writePackets(audio, audioStream, why)) return false;
        }
        // A read failure also ends the song early, so the reader's error is looked at only once
        // songEnded is set.
        if (!song->error().empty() && songEnded) {
            why = "the song " + song->error();
            return false;
        }
        return true;
    }

    // The order matters. First the rest of the song is encoded. Then each encoder is flushed with
    // a null frame and drained. Only then is the trailer written, once the muxer has every packet.
    // avio_flush pushes out the last buffered bytes, and io->error catches a write that failed
    // during that flush.
    bool finishStreams(std::string& why) {
        if (!encodeSound(samplesWanted, true, why)) return false;
        avcodec_send_frame(video, nullptr);
        if (!writePackets(video, videoStream, why)) return false;
        if (audio) {
            avcodec_send_frame(audio, nullptr);
            if (!writePackets(audio, audioStream, why)) return false;
        }
        if (const int done = av_write_trailer(muxer); done < 0) {
            why = reason("writing the end of the file failed", done);
            return false;
        }
        avio_flush(io);
        if (io->error < 0) {
            why = reason("writing failed", io->error);
            return false;
        }
        return true;
    }

    // The encoder thread's loop. It sleeps until a frame is queued or finishing is set, and failed
    // makes it leave at once. Each frame is taken under the lock but encoded without it, so the
    // caller can fill and queue more frames meanwhile.
    void run() {
        std::string why;
        bool ok = true;
        for (;;) {
            std::vector<std::uint32_t> frame;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return !queue.empty() || finishing; });
                if (failed) return;
                if (queue.empty()) break;  // finishing, and every frame encoded
                frame = std::move(queue.front());
                queue.pop_front();
            }
            // Wakes Submit, which may be waiting for room in the queue.
            changed.notify_all();
            ok = encodeFrame(frame, why);
            // until is framesSent × rate × den / num. At 30000/1001 fps and 48000 Hz, 30 frames
            // give 30 × 48000 × 1001 / 30000 = 48048 samples. Without a song the rate is 0 and
            // until is 0.
            if (ok) {
                // The song as far as the frames now reach.
                const std::int64_t until = av_rescale(framesSent, std::int64_t(audio ? audio->sample_rate : 0) *
                                                                      options.rateDenominator,
                                                      options.rateNumerator);
                ok = encodeSound(until, false, why);
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The buffer goes back to the pool even on failure; the error text is stored
                // together with failed, under the same lock.
                spare.push_back(std::move(frame));
                if (!ok) {
                    failed = true;
                    error = why;
                }
            }
            changed.notify_all();
            if (!ok) return;
        }
        // Reached only when finishing with an empty queue. The outcome is posted under the lock,
        // and Finish reads it after the join.
        ok = finishStreams(why);
        std::lock_guard<std::mutex> lock(mutex);
        if (!ok) {
            failed = true;
            error = why;
        }
    }
};

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoWriter::~VideoWriter() = default;

// failure tells the caller which stage refused: Options while nothing has been written, Output
// from the output setup on.
std::unique_ptr<VideoWriter> VideoWriter::Open(const VideoOptions& options, int fd, std::string& error,
                                               Failure& failure) {
    failure = Failure::Options;
    auto fail = [&error](std::string why) -> std::unique_ptr<VideoWriter> {
        error = std::move(why);
        return nullptr;
    };
    // libav's own logging is silenced; every error comes back as text in error.
    av_log_set_level(AV_LOG_QUIET);
    const Container* container = containerFor(options.fileName);
    if (!container) return fail("'" + options.fileName + "' names no video container (.mp4, .mkv, .webm, .mov)");
    if (options.rateNumerator <= 0 || options.rateDenominator <= 0) return fail("the frame rate must be positive");

    auto impl = std::make_unique<Impl>();
    Impl& d = *impl;
    d.options = options;
    d.fd = fd;

    const AVOutputFormat* format = av_guess_format(container->muxer, nullptr, nullptr);
    if (!format || avformat_alloc_output_context2(&d.muxer, format, nullptr, nullptr) < 0 || !d.muxer)
        return fail(std::string("this build of FFmpeg's libraries cannot write ") + container->extension + " files");

    // The video encoder.
    const std::string videoName = options.codec.empty() ? container->video : options.codec;
    // A name that is not an encoder is tried as a codec name, which gives that codec's default
    // encoder: "h264" finds whichever H.264 encoder the build has.
    d.videoCodec = avcodec_find_encoder_by_name(videoName.c_str());
    if (!d.videoCodec) {
        if (const AVCodecDescriptor* known = avcodec_descriptor_get_by_name(videoName.c_str()))
            d.videoCodec = avcodec_find_encoder(known->id);
    }
    if (!d.videoCodec || d.videoCodec->type != AVMEDIA_TYPE_VIDEO)
        return fail("no video encoder named '" + videoName + "' (see 'ffmpeg -encoders')");
    // avformat_query_codec returns 0 only when the muxer cannot hold the codec; a negative
    // "unknown" is let through.
    if (avformat_query_codec(format, d.videoCodec->id, FF_COMPLIANCE_NORMAL) == 0)
        return fail(std::string("a .") + container->extension + " file cannot hold " + d.videoCodec->name +
                    " video; try .mkv");
    const AVPixelFormat pixels = choosePixelFormat(d.videoCodec);
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(pixels);
    if (!layout) return fail(std::string(d.videoCodec->name) + " takes no pixel format this program can give it");
    // Chroma subsampling sets the size step: YUV 4:2:0 has log2 1 in each direction, so width and
    // height must both be even, while BGR0 has 0 and takes any size.
    const int xStep = 1 << layout->log2_chroma_w, yStep = 1 << layout->log2_chroma_h;
    if (options.width % xStep != 0 || options.height % yStep != 0)
        return fail("a " + std::string(layout->name) + " video needs a size divisible by " + std::to_string(xStep) +
                    "x" + std::to_string(yStep) + ", not " + std::to_string(options.width) + "x" +
                    std::to_string(options.height) + " (e.g. --size " + std::to_string(options.width + options.width % xStep) +
                    "x" + std::to_string(options.height + options.height % yStep) + ")");

    d.video = avcodec_alloc_context3(d.videoCodec);
    d.video->width = options.width;
    d.video->height = options.height;
    d.video->pix_fmt = pixels;
    // One tick per frame, the inverse of the frame rate, which is why a frame's pts is simply its
    // number.
    d.video->time_base = AVRational{options.rateDenominator, options.rateNumerator};
    d.video->framerate = AVRational{options.rateNumerator, options.rateDenominator};
    d.video->thread_count = kEncoderThreads;
    // RGB output is tagged full-range RGB, and YUV is tagged limited range with the BT.601 matrix;
    // both carry BT.709 primaries and the sRGB transfer.
    const bool rgb = (layout->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    d.video->colorspace = rgb ? AVCOL_SPC_RGB : AVCOL_SPC_SMPTE170M;
    d.video->color_range = rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    d.video->color_primaries = AVCOL_PRI_BT709;
    d.video->color_trc = AVCOL_TRC_IEC61966_2_1;
    // Containers that keep codec headers in the stream parameters need this flag set before the
    // encoder opens.
    if (format->flags & AVFMT_GLOBALHEADER) d.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* settings = nullptr;
    // Only encoders with a crf option accept --quality; any other encoder with a quality set is
    // refused.
    const bool hasCrf = av_opt_find(d.video->priv_data, "crf", nullptr, 0, 0) != nullptr;
    if (options.quality && !hasCrf)
        return fail(std::string("the ") + d.videoCodec->name + " encoder takes no --quality");
    // libx264 and libx264rgb get kH264Preset and a crf, which is the given quality or a default.
    if (std::strcmp(d.videoCodec->name, "libx264") == 0 || std::strcmp(d.videoCodec->name, "libx264rgb") == 0) {
        av_dict_set(&settings, "preset", kH264Preset, 0);
        av_dict_set_int(&settings, "crf", options.quality.value_or(23), 0);
    } else if (std::strcmp(d.videoCodec->name, "libvpx-vp9") == 0) {
        // Constant quality, and fast enough to render at a useful pace.
        d.video->bit_rate = 0;
        av_dict_set_int(&settings, "crf", options.quality.value_or(31), 0);
        av_dict_set(&settings, "deadline", "good", 0);
        av_dict_set(&settings, "cpu-used", "5", 0);
        av_dict_set(&settings, "row-mt", "1", 0);
    } else if (hasCrf && options.quality) {
        av_dict_set_int(&settings, "crf", *options.quality, 0);
    }
    // avcodec_open2 removes the options it used from settings; any left over are dropped with the
    // dictionary.
    const int opened = avcodec_open2(d.video, d.videoCodec, &settings);
    av_dict_free(&settings);
    if (opened < 0)
        return fail(std::string("the ") + d.videoCodec->name + " encoder does not take these settings: " +
                    avError(opened));
    d.videoStream = avformat_new_stream(d.muxer, nullptr);
    if (!d.videoStream || avcodec_parameters_from_context(d.videoStream->codecpar, d.video) < 0)
        return fail("cannot add the video stream");
    // Only a request: the muxer may pick another time base in avformat_write_header, which is why
    // writePackets rescales.
    d.videoStream->time_base = d.video->time_base;
    d.videoStream->avg_frame_rate = d.video->framerate;
    // The sizes are the same in and out, so the scaler only converts the pixel format. It is made
    // only when the encoder does not take BGR0.
    if (pixels != kSourceFormat) {
        d.scaler = sws_getContext(options.width, options.height, kSourceFormat, options.width, options.height, pixels,
                                  SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
        if (!d.scaler) return fail(std::string("cannot convert frames to ") + layout->name);
    }
    d.picture = av_frame_alloc();
    d.picture->format = pixels;
    d.picture->width = options.width;
    d.picture->height = options.height;
    if (av_frame_get_buffer(d.picture, 0) < 0) return fail("out of memory for a frame");

    // The song.
    if (!options.audioFile.empty()) {
        const std::string audioName = options.audioCodec.empty() ? container->audio : options.audioCodec;
        d.audioCodec = avcodec_find_encoder_by_name(audioName.c_str());
        if (!d.audioCodec) {
            if (const AVCodecDescriptor* known = avcodec_descriptor_get_by_name(audioName.c_str()))
                d.audioCodec = avcodec_find_encoder(known->id);
        }
        if (!d.audioCodec || d.audioCodec->type != AVMEDIA_TYPE_AUDIO)
            return fail("no audio encoder named '" + audioName + "' (see 'ffmpeg -encoders')");
        if (avformat_query_codec(format, d.audioCodec->id, FF_COMPLIANCE_NORMAL) == 0)
            return fail(std::string("a .") + container->extension + " file cannot hold " + d.audioCodec->name +
                        " sound");
        std::string why;
        // Opened first as float samples to learn the song's rate, and reopened with the encoder's
        // rate only when the two differ.
        d.song = platform::AudioFileReader::Open(options.audioFile, {0, 0, platform::SampleKind::F32}, &why);
        if (!d.song) return fail("audio file '" + options.audioFile + "' " + why);
        const int songRate = int(d.song->format().sampleRate);
        const int rate = chooseSampleRate(d.audioCodec, songRate);
        if (rate != songRate) {
            d.song = platform::AudioFileReader::Open(
                options.audioFile, {std::uint32_t(rate), 0, platform::SampleKind::F32}, &why);
            if (!d.song) return fail("audio file '" + options.audioFile + "' " + why);
        }
        const int channels = d.song->format().channels;
        d.audio = avcodec_alloc_context3(d.audioCodec);
        d.audio->sample_rate = rate;
        // The encoder gets the default channel layout for the song's channel count.
        av_channel_layout_default(&d.audio->ch_layout, channels);
        d.audio->sample_fmt = chooseSampleFormat(d.audioCodec);
        d.audio->time_base = AVRational{1, rate};
        d.audio->thread_count = 1;
        if (format->flags & AVFMT_GLOBALHEADER) d.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int ready = avcodec_open2(d.audio, d.audioCodec, nullptr); ready < 0)
            return fail(std::string("the ") + d.audioCodec->name + " encoder does not take " +
                        std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz: " + avError(ready));
        d.audioStream = avformat_new_stream(d.muxer, nullptr);
        if (!d.audioStream || avcodec_parameters_from_context(d.audioStream->codecpar, d.audio) < 0)
            return fail("cannot add the audio stream");
        d.audioStream->time_base = d.audio->time_base;
        AVChannelLayout interleaved{};
        av_channel_layout_default(&interleaved, channels);
        // Converts the reader's interleaved float to the encoder's format and layout at the same
        // rate, for example FLT to planar FLTP for aac.
        const int made = swr_alloc_set_opts2(&d.sampleConverter, &d.audio->ch_layout, d.audio->sample_fmt, rate,
                                             &interleaved, AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
        av_channel_layout_uninit(&interleaved);
        if (made < 0 || swr_init(d.sampleConverter) < 0) return fail("cannot convert the song for its encoder");
        d.sound = av_frame_alloc();
        d.sound->format = d.audio->sample_fmt;
        d.sound->sample_rate = rate;
        av_channel_layout_copy(&d.sound->ch_layout, &d.audio->ch_layout);
        // Sized for one encoder frame, the most encodeSound ever puts in it.
        d.sound->nb_samples = d.audio->frame_size > 0 ? d.audio->frame_size : 1024;
        if (av_frame_get_buffer(d.sound, 0) < 0) return fail("out of memory for sound");
        // The song is cut to the video's length, rounded up: 10000 ms at 48000 Hz gives 480000
        // samples, and 1 ms at 44100 Hz gives 44.1, rounded up to 45.
        d.samplesWanted = av_rescale_rnd(std::int64_t(options.durationMs), rate, 1000, AV_ROUND_UP);
    }

    // The output: everything above could be refused without writing a byte.
    failure = Failure::Output;
    d.packet = av_packet_alloc();
    constexpr int kIoBuffer = 1 << 16;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
    // A pipe refuses lseek. The AVIO context then gets no seek callback, and the muxer must write
    // without going back.
    const bool seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
    // write_flag 1 makes this an output context. &d reaches both callbacks as opaque; Impl lives
    // on the heap, so moving its unique_ptr leaves that address valid.
    d.io = avio_alloc_context(buffer, kIoBuffer, 1, &d, nullptr, &Impl::writeBytes,
                              seekable ? &Impl::seekBytes : nullptr);
    if (!d.io || !d.packet) return fail("out of memory");
    d.muxer->pb = d.io;
    // CUSTOM_IO keeps libav from closing pb; BITEXACT keeps library version strings out of the
    // file.
    d.muxer->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    if (const int header = avformat_write_header(d.muxer, nullptr); header < 0)
        return fail(d.reason("cannot start the file", header));
    // The thread starts only once the header is written. Its raw pointer stays valid because the
    // destructor joins the thread before freeing anything.
    d.encoder = std::thread([raw = impl.get()] { raw->run(); });
    return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(impl)));
}

// Allocates new buffers until kQueueDepth + 2 exist, enough for a full queue, one frame being
// encoded and one being filled; after that it waits for the thread to return one. A reused buffer
// still holds an old frame, so the caller must overwrite all of it. After a failure it hands out a
// fresh buffer instead of waiting.
std::vector<std::uint32_t> VideoWriter::TakeBuffer() {
    Impl& d = *impl_;
    std::unique_lock<std::mutex> lock(d.mutex);
    const std::size_t pixels = std::size_t(d.options.width) * std::size_t(d.options.height);
    if (d.spare.empty() && d.buffersMade < kQueueDepth + 2) {
        ++d.buffersMade;
        return std::vector<std::uint32_t>(pixels);
    }
    d.changed.wait(lock, [&d] { return !d.spare.empty() || d.failed; });
    if (d.spare.empty()) return std::vector<std::uint32_t>(pixels);
    std::vector<std::uint32_t> buffer = std::move(d.spare.back());
    d.spare.pop_back();
    return buffer;
}

// Waits while the queue holds kQueueDepth frames, which keeps memory bounded and paces the caller
// to the encoder. Once the writer has failed it returns false and drops the frame.
bool VideoWriter::Submit(std::vector<std::uint32_t> frame) {
    Impl& d = *impl_;
    {
        std::unique_lock<std::mutex> lock(d.mutex);
        d.changed.wait(lock, [&d] { return d.queue.size() < kQueueDepth || d.failed; });
        if (d.failed) return false;
        d.queue.push_back(std::move(frame));
    }
    d.changed.notify_all();
    return true;
}

// After the join the thread no longer runs, so failed and error are read without the lock. A
// second call finds the thread already joined and returns the same result.
bool VideoWriter::Finish(std::string& error) {
    Impl& d = *impl_;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.finishing = true;
    }
    d.changed.notify_all();
    if (d.encoder.joinable()) d.encoder.join();
    if (d.failed) error = d.error;
    return !d.failed;
}

// The audio part appears only when a song is encoded.
std::string VideoWriter::Description() const {
    const Impl& d = *impl_;
    std::string text = std::string(d.videoCodec->name) + " " + std::to_string(d.options.width) + "x" +
                       std::to_string(d.options.height) + " " + av_get_pix_fmt_name(d.video->pix_fmt);
    if (d.audio) text += ", " + std::string(d.audioCodec->name) + " " + std::to_string(d.audio->sample_rate) + " Hz";
    return text;
}

}  // namespace vortelle::video
