// Capture buffers as a stereo wave device delivers them, from one list of
// sample values that both channels share.
#pragma once

#include <cstdint>
#include <vector>

namespace vortelle::testing {

// Interleaved 16-bit little-endian frames.
inline std::vector<std::uint8_t> Stereo16(const std::vector<int>& frames) {
    std::vector<std::uint8_t> bytes;
    for (int v : frames)
        for (int c = 0; c < 2; ++c) {
            bytes.push_back(std::uint8_t(std::uint16_t(v) & 0xFF));
            bytes.push_back(std::uint8_t(std::uint16_t(v) >> 8));
        }
    return bytes;
}

// Interleaved unsigned 8-bit frames.
inline std::vector<std::uint8_t> Stereo8(const std::vector<int>& frames) {
    std::vector<std::uint8_t> bytes;
    for (int v : frames) bytes.insert(bytes.end(), 2, std::uint8_t(v));
    return bytes;
}

}  // namespace vortelle::testing
