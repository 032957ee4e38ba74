// A text record of what a saving run draws, one record per line, for golden
// runs, debugging and comparisons:
//   design F1 .. F17        the 17 effective values of a design start
//   step K                  each pattern step that draws (K from 1)
//   erase x1 y1 x2 y2 [x3 y3]   each trail entry redrawn in black
//   pen XXXXXXXX            the step's pen colour reference
//   line x1 y1 x2 y2 [x3 y3]    each primitive, once whatever the Divisor
//   reading L B0 .. B7 S    each sound reading as delivered: level (shortest
//                           decimal that reads back the same), bands, first sum
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace vortelle::engine {

class Trace {
public:
    // Writes to an open stream the caller owns.
    explicit Trace(std::FILE* out) : out_(out) {}

    void design(const std::array<int, 17>& fields);
    void step(std::uint64_t k);
    void erase(std::span<const std::int16_t> coordinates);
    void pen(std::uint32_t colour);
    void line(std::span<const std::int16_t> coordinates);
    void reading(double level, std::span<const std::int16_t, 8> bands, std::int32_t firstSum);

private:
    void coordinates(const char* tag, std::span<const std::int16_t> values);
    std::FILE* out_;
};

}  // namespace vortelle::engine
