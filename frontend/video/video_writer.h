// A run's frames written as a video, with a song as its sound, through
// FFmpeg's libraries: libswscale converts each frame to the encoder's pixel
// format, libavcodec encodes, libavformat writes the container. Conversion,
// encoding and writing happen on a thread of the writer's own, so the run
// draws the next frames meanwhile. The core never sees any of it: it hands
// over frames of 0x00RRGGBB pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vortelle::video {

// Whether `path` names a video by its extension (.mp4, .mkv, .webm, .mov).
bool IsVideoFileName(const std::string& path);

// The x264 preset of H.264 videos. On two cores "veryfast" spends about 19 ms
// of processor time on a 720p frame of the default designs, "superfast" about
// 13 ms: only the latter renders 1080p at 50 frames a second faster than real
// time there. Its files are a third larger at the same quality.
inline constexpr const char* kH264Preset = "superfast";
// Encoder threads: fixed, never the machine's core count, so the same run
// gives the same bytes on every machine.
inline constexpr int kEncoderThreads = 4;

struct VideoOptions {
    std::string fileName;  // only its extension matters: the container
    int width = 0;
    int height = 0;
    // Frames per second as a fraction: 50/1, or 1000/SpeedInterval.
    int rateNumerator = 50;
    int rateDenominator = 1;
    std::string codec;          // an encoder's name; empty: the container's usual
    std::optional<int> quality; // the constant rate factor, where the encoder has one
    std::string audioFile;      // the song; empty: no sound track
    std::string audioCodec;     // empty: the container's usual
    std::uint64_t durationMs = 0;  // the song is cut to this
};

class VideoWriter {
public:
    enum class Failure {
        Options,  // the options cannot make a video (unknown codec, odd size): a usage error
        Output,   // writing or encoding failed
    };

    // Checks the options, opens the encoders and writes the container's
    // header to `fd` (which stays the caller's). Nothing on failure, with
    // `error` and `failure` set.
    static std::unique_ptr<VideoWriter> Open(const VideoOptions& options, int fd, std::string& error,
                                             Failure& failure);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // A buffer of width × height pixels to draw the next frame into; waits
    // while the encoder is a few frames behind.
    std::vector<std::uint32_t> TakeBuffer();
    // Queues the next frame. False once encoding or writing has failed.
    bool Submit(std::vector<std::uint32_t> frame);
    // Encodes what is queued, the rest of the song, and the container's
    // trailer. False with `error` set when anything failed.
    bool Finish(std::string& error);

    // "H.264 (libx264) 1280x720 yuv420p, AAC": what is being written.
    std::string Description() const;

private:
    struct Impl;
    explicit VideoWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vortelle::video
