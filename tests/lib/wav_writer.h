// Writes small WAV files for the sound tests: PCM, 8 or 16 bits, any channels.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vortelle::testing {

// samples interleaved; 16-bit values, or 0..255 for 8-bit files.
inline bool WriteWav(const std::filesystem::path& path, int rate, int channels, int bits,
                     const std::vector<int>& samples) {
    // Any other width writes no file and returns false.
    if (bits != 8 && bits != 16) return false;
    std::string out;
    // RIFF stores its numbers little-endian, so the writers emit the low byte first.
    auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&out](std::uint32_t v) {
        out.push_back(char(v & 0xFF));
        out.push_back(char((v >> 8) & 0xFF));
    };
    // Samples are interleaved, so 100 stereo 16-bit values make 50 frames and 200 data bytes.
    const std::uint32_t bytes = std::uint32_t(samples.size()) * std::uint32_t(bits / 8);
    // Bytes per frame: 2 channels at 16 bits give 4.
    const std::uint32_t block = std::uint32_t(channels * bits / 8);
    out += "RIFF";
    // The RIFF size counts everything after this field: the 36 header bytes that follow plus the
    // data.
    u32(36 + bytes);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(std::uint32_t(channels));
    u32(std::uint32_t(rate));
    // The byte rate is rate times block: 44100 × 4 gives 176400.
    u32(std::uint32_t(rate) * block);
    u16(block);
    u16(std::uint32_t(bits));
    out += "data";
    u32(bytes);
    // 8-bit values are stored as given; 16-bit values are cut to int16 first, so -1 is written as
    // FF FF.
    for (int v : samples) {
        if (bits == 8)
            out.push_back(char(std::uint8_t(v)));
        else
            u16(std::uint32_t(std::uint16_t(std::int16_t(v))));
    }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), std::streamsize(out.size()));
    return bool(file);
}

// A fresh directory under the system's temporary directory.
inline std::filesystem::path TempDir(const std::string& name) {
    // The process id keeps concurrent test runs apart, and create_directories does not fail when
    // the directory already exists.
    auto dir = std::filesystem::temp_directory_path() / ("vortelle-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace vortelle::testing
