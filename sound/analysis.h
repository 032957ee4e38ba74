// The integer-only analysis of one recorded buffer: a Hann-like window, the
// previous buffer's mean taken off each channel, and correlations with square
// waves of periods 2, 4, ... 2^K frames.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sound/sound_reading.h"

namespace vortelle::sound {

class CaptureAnalysis {
public:
    // The window table for buffers of n frames, fixed-point (65536 = 1.0).
    void BuildWindowTable(int n);
    void SetFormat(std::uint16_t channels, std::uint32_t samplesPerSec, std::uint16_t bitsPerSample);

    // The reading of bytesRecorded bytes of samples.
    // Moves each channel's centre estimate to this buffer's mean; a buffer
    // without a whole frame leaves them and reads as silence.
    SoundReading AnalyseCaptureBuffer(const std::uint8_t* data, std::uint32_t bytesRecorded);

    const std::vector<std::int32_t>& windowTable() const { return window_; }
    const std::array<std::int16_t, 2>& centre() const { return centre_; }

private:
    std::vector<std::int32_t> window_;
    std::array<std::int16_t, 2> centre_{0, 0};
    std::uint16_t channels_ = 2;
    std::uint32_t samplesPerSec_ = 22050;
    std::uint16_t bits_ = 16;
};

}  // namespace vortelle::sound
