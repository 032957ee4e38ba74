// Writes small WAV files for the sound tests.
#pragma once

#include <sndfile.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vortelle::testing {

// samples interleaved; 16-bit values, or 0..255 for 8-bit files.
inline bool WriteWav(const std::filesystem::path& path, int rate, int channels, int bits,
                     const std::vector<int>& samples, int major = SF_FORMAT_WAV) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = major | (bits == 8 ? SF_FORMAT_PCM_U8 : bits == 24 ? SF_FORMAT_PCM_24 : bits == 32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    std::vector<short> shorts;
    for (int v : samples) shorts.push_back(short(bits == 8 ? (v - 128) * 256 : v));
    sf_writef_short(file, shorts.data(), sf_count_t(shorts.size() / std::size_t(channels)));
    sf_close(file);
    return true;
}

// A fresh directory under the system's temporary directory.
inline std::filesystem::path TempDir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("vortelle-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace vortelle::testing
