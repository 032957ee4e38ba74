// Conversions of reals to the saver's integers: truncation toward zero, then
// the wrap of the integer's width. Out-of-range and non-finite reals get a
// defined result instead of undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>

namespace vortelle::platform {

inline std::int32_t Truncate32(double value) {
    if (!(value > -2147483648.0 && value < 2147483648.0)) {
        if (!std::isfinite(value)) return 0;
        // Wrap a huge value the way its low 32 bits would.
        double wrapped = std::fmod(std::trunc(value), 4294967296.0);
        return std::int32_t(std::uint32_t(std::int64_t(wrapped)));
    }
    return std::int32_t(value);
}

inline std::int16_t Truncate16(double value) { return std::int16_t(std::uint16_t(Truncate32(value))); }

}  // namespace vortelle::platform
