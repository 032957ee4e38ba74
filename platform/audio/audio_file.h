// Audio files read as they play: any file FFmpeg's libraries can decode (WAV,
// FLAC, MP3, Ogg Vorbis, Opus, M4A/AAC, ...), decoded a packet at a time and
// converted to the format its reader asks for. Memory stays a packet or two
// of sound whatever the file's size. Only regular files are read: a pipe or a
// device is refused at once rather than waited on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/audio/wave_input.h"

namespace vortelle::platform {

// Interleaved samples: unsigned 8-bit, signed 16-bit, or 32-bit float.
enum class SampleKind { U8, S16, F32 };

std::size_t SampleBytes(SampleKind kind);

struct AudioFileFacts {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    // From the container; nothing when it does not say.
    std::optional<std::uint64_t> durationMs;
    std::string codec;  // "mp3", "flac", "pcm_s16le"
};

// Whether `path` holds sound this reader can play: a regular file with an
// audio stream whose first packet decodes. On failure *error says why, in
// words that follow the file's name ("is a directory", "holds no audio").
std::optional<AudioFileFacts> ProbeAudioFile(const std::string& path, std::string* error);

class AudioFileReader {
public:
    // `channels` 0 keeps the file's own (more than two are mixed down to two).
    struct Format {
        std::uint32_t sampleRate = 0;  // 0: the file's own
        std::uint16_t channels = 0;
        SampleKind kind = SampleKind::S16;
    };

    static std::unique_ptr<AudioFileReader> Open(const std::string& path, Format format, std::string* error);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // The format Read delivers, with the file's own values filled in.
    const Format& format() const;
    std::size_t frameBytes() const;
    // Fills up to dst.size() / frameBytes() frames; fewer only at the end of
    // the sound or after a read error (then error() is set). Returns the frames.
    std::size_t Read(std::span<std::uint8_t> dst);
    const std::string& error() const;

private:
    friend std::optional<AudioFileFacts> ProbeAudioFile(const std::string& path, std::string* error);
    struct Impl;
    explicit AudioFileReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// An audio file played as if it were recorded. Device 0 (and the default) is
// named "Audio file: " and the file's base name. It takes any PCM format of 8
// or 16 bits, one or two channels and 1,000 to 384,000 frames a second, and
// converts the file to it: a mono file feeds both channels, a stereo file
// recorded as mono gives its left. From Start at t0 the stream runs from the
// file's first frame: the frames up to frame count F are recorded at
// t0 + ceil(F × 1000 / rate) ms. After the file's end it delivers silence; a
// read error is reported once through `report` and is silence too.
class AudioFileDevice final : public WaveDevice {
public:
    AudioFileDevice(std::string path, std::function<void(const std::string&)> report);
    ~AudioFileDevice() override;

    std::vector<std::string> DeviceNames() override;
    std::optional<unsigned> DefaultDevice() override { return 0u; }
    bool Accepts(unsigned device, const PcmWaveFormat& format) override;
    bool Open(unsigned device, const PcmWaveFormat& format) override;
    void Start(std::uint32_t now) override;
    void Reset() override { started_ = false; }
    void Close() override;
    bool Fill(std::span<std::uint8_t> dst, std::uint32_t now) override;
    std::optional<std::uint32_t> MsUntilFilled(std::size_t bytes, std::uint32_t now) const override;

private:
    std::uint32_t dueTick(std::uint64_t framesEnd) const;
    bool openReader();

    std::string path_;
    std::function<void(const std::string&)> report_;
    PcmWaveFormat format_;
    std::unique_ptr<AudioFileReader> reader_;
    bool fresh_ = false;  // the reader has not been read from
    bool ended_ = false;
    std::vector<std::uint8_t> chunk_;
    bool started_ = false;
    std::uint32_t t0_ = 0;
    std::uint64_t position_ = 0;  // frames delivered since Start
};

// FFmpeg's words for one of its error codes.
std::string AvErrorText(int code);

}  // namespace vortelle::platform
