// What the recorder delivers for every filled buffer.
#pragma once

#include <array>
#include <cstdint>

#include "platform/system/messages.h"

namespace vortelle::sound {

// The saver window's sound-reading message; lParam is the reading's address.
constexpr std::uint32_t WM_SOUNDREADING = platform::WM_USER + 123;  // 1147

struct SoundReading {
    double level = 0;                   // peak to peak of the windowed, centred samples
    std::array<std::int16_t, 8> bands{};  // shares 0..121, band 0 the highest pitch
    std::int32_t firstSum = 0;          // the unweighted first correlation sum
};

}  // namespace vortelle::sound
