/*
 * Turns one recorded buffer into a SoundReading. BuildWindowTable must run first, because the
 * table's size caps the frames analysed: with no table, every buffer reads as silence. The results
 * depend on earlier buffers, since each call moves the channel centres that the next one
 * subtracts.
 */
#include "sound/analysis.h"

#include <algorithm>

#include "engine/math.h"

namespace vortelle::sound {

namespace {

constexpr std::array<std::int32_t, 9> kBandWeight{1600, 120, 20, 15, 13, 10, 9, 8, 7};
constexpr double kTwoPi = 6.28318530717959;

// 32-bit arithmetic that wraps as the saver's integers do.
std::int32_t wrapMul(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) * std::uint32_t(b)); }
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); }
std::int32_t wrapNeg(std::int32_t a) { return std::int32_t(0u - std::uint32_t(a)); }

}  // namespace

void CaptureAnalysis::BuildWindowTable(int n) {
    window_.assign(std::size_t(std::max(n, 0)), 0);
    for (int i = 0; i < n / 2; ++i) {
        // The ends come out near 13 (65536 × 0.0002) and the middle near 65536. Only the first
        // half is computed and then mirrored.
        const double w = 65536.0 * (0.5001 - 0.4999 * engine::Cos(kTwoPi * i / (n - 1)));
        window_[std::size_t(i)] = window_[std::size_t(n - 1 - i)] = std::int32_t(w);
    }
}

void CaptureAnalysis::SetFormat(std::uint16_t channels, std::uint32_t samplesPerSec, std::uint16_t bitsPerSample) {
    channels_ = channels;
    samplesPerSec_ = samplesPerSec;
    bits_ = bitsPerSample;
}

SoundReading CaptureAnalysis::AnalyseCaptureBuffer(const std::uint8_t* data, std::uint32_t bytesRecorded) {
    const bool sixteen = bits_ == 16;
    const std::uint32_t channels = std::max<std::uint16_t>(channels_, 1);
    std::uint32_t frames = sixteen ? (bytesRecorded / 2) / channels : bytesRecorded / channels;
    // The table covers the buffers it was built for; a longer buffer is cut.
    frames = std::min<std::uint32_t>(frames, std::uint32_t(window_.size()));

    // At 44100 samples a second one shorter period is also correlated and later skipped (s = 1),
    // so each band keeps the period in seconds it has at 22050.
    const int K = samplesPerSec_ == 44100 ? 9 : 8;
    std::array<std::int32_t, 9> S{};
    std::int16_t minimum = 32700, maximum = -32700;
    // Removes the window's 65536 scale from 16-bit samples but only 256 from 8-bit ones, so a
    // difference of 100 under a full window reads 100 or 25600.
    const int shift = sixteen ? 16 : 8;

    // Only the first two channels are read, though frames are still stepped by the full channel
    // count.
    for (std::uint32_t channel = 0; channel < std::min<std::uint32_t>(channels, 2); ++channel) {
        const std::int16_t c = centre_[channel];
        std::int32_t sum = 0;
        for (std::uint32_t i = 0; i < frames; ++i) {
            std::int16_t x;
            if (sixteen) {
                const std::size_t at = (std::size_t(i) * channels + channel) * 2;
                x = std::int16_t(std::uint16_t(data[at] | (data[at + 1] << 8)));
            } else {
                x = std::int16_t(int(data[std::size_t(i) * channels + channel]) - 127);
            }
            sum = wrapAdd(sum, x);
            const std::int16_t d = std::int16_t(x - c);
            const std::int16_t v = std::int16_t(wrapMul(d, window_[i]) >> shift);
            // Bit k of the frame index picks the sign, giving a square wave of period 2^(k+1)
            // frames: for k = 1, frames 0 and 1 subtract and frames 2 and 3 add.
            for (int k = 0; k < K; ++k) S[std::size_t(k)] = wrapAdd(S[std::size_t(k)], (i >> k) & 1u ? v : -v);
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
        // Nothing recorded: no mean to take, so the estimate stays.
        if (frames > 0) centre_[channel] = std::int16_t(sum / std::int32_t(frames));
    }

    SoundReading reading;
    reading.firstSum = S[0];
    std::array<std::int32_t, 9> m{};
    std::int32_t total = 0;
    for (int k = 0; k < K; ++k) {
        std::int32_t product = wrapMul(S[std::size_t(k)], kBandWeight[std::size_t(k)]);
        if (product < 0) product = wrapNeg(product);
        // Divided by 2^(channels + 6), which is 256 for stereo.
        m[std::size_t(k)] = product >> (channels + 6);
        total = wrapAdd(total, m[std::size_t(k)]);
    }
    const int s = K == 9 ? 1 : 0;
    // Each band is its share of the total, times 121.
    for (int j = 0; j < 8; ++j)
        reading.bands[std::size_t(j)] =
            std::int16_t(total == 0 ? 0 : std::int64_t(wrapMul(m[std::size_t(j + s)], 121)) / total);
    reading.level = frames == 0 ? 0.0 : double(int(maximum) - int(minimum));
    return reading;
}

}  // namespace vortelle::sound
