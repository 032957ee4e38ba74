// Reading a WAV file for the file device, through libsndfile.
#include <sndfile.h>

#include <memory>

#include "platform/audio/wave_input.h"

namespace vortelle::platform {

// Returns the whole file as interleaved little-endian PCM bytes with its format. On failure it
// returns nothing and puts the reason in *error when error is given.
std::optional<WavData> ReadWavFile(const std::string& path, std::string* error) {
    auto fail = [error](const std::string& reason) -> std::optional<WavData> {
        if (error) *error = reason;
        return std::nullopt;
    };
    SF_INFO info{};
    // The deleter closes the file on every return, early failures included.
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
    // With a null handle, sf_strerror reports why the open failed.
    if (!file) return fail(std::string("cannot read it as a sound file (") + sf_strerror(nullptr) + ")");

    const int container = info.format & SF_FORMAT_TYPEMASK;
    const int encoding = info.format & SF_FORMAT_SUBMASK;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) return fail("not a WAV file");
    if (encoding != SF_FORMAT_PCM_16 && encoding != SF_FORMAT_PCM_U8)
        return fail("not 8-bit or 16-bit PCM");
    if (info.channels != 1 && info.channels != 2)
        return fail("has " + std::to_string(info.channels) + " channels; 1 or 2 are needed");
    if (info.samplerate <= 0) return fail("has no sample rate");

    WavData data;
    data.samplesPerSec = std::uint32_t(info.samplerate);
    data.bitsPerSample = encoding == SF_FORMAT_PCM_16 ? 16 : 8;
    data.channels = std::uint16_t(info.channels);

    // libsndfile hands every sample as 16 bits; an 8-bit sample v arrives as (v - 128) << 8.
    std::vector<short> chunk(4096 * std::size_t(info.channels));
    // Each read asks for up to 4096 frames, and chunk holds that many for every channel.
    for (;;) {
        const sf_count_t got = sf_readf_short(file.get(), chunk.data(), 4096);
        if (got <= 0) break;
        for (std::size_t i = 0; i < std::size_t(got) * std::size_t(info.channels); ++i) {
            // 16-bit samples are written low byte first.
            const std::uint16_t v = std::uint16_t(chunk[i]);
            if (data.bitsPerSample == 16) {
                data.bytes.push_back(std::uint8_t(v & 0xFF));
                data.bytes.push_back(std::uint8_t(v >> 8));
            } else {
                // Undoes the 8-bit conversion. A stored 200 arrives as 72 << 8, and 72 + 128 gives
                // 200 again. A stored 0 arrives as 0x8000, and 128 + 128 wraps to 0.
                data.bytes.push_back(std::uint8_t((v >> 8) + 128));
            }
        }
        data.frames += std::uint64_t(got);
    }
    // The read loop also ends on an error, so sf_error tells a finished file from a failed one.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) return fail(std::string("cannot be read: ") + sf_strerror(file.get()));
    return data;
}

}  // namespace vortelle::platform
