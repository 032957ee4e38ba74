// The saver's one pseudo-random generator. Its sequence is part of the
// saver's behaviour: the same seed gives the same pattern.
#pragma once

#include <cstdint>

namespace vortelle::engine {

class Random {
public:
    explicit Random(std::uint32_t state = 0) : state_(state) {}

    void Seed(std::uint32_t state) { state_ = state; }
    std::uint32_t state() const { return state_; }

    // 0..32767.
    int NextRandom() {
        state_ = state_ * 214013u + 2531011u;
        return int((state_ >> 16) & 0x7FFF);
    }

    // NextRandom() % n, 0..n-1. A number is drawn even for n <= 0 (which gives
    // 0), so that a degenerate size never shifts the rest of the sequence.
    int R(int n) {
        int r = NextRandom();
        return n > 0 ? r % n : 0;
    }

    // A fresh random bit: set when the next number is odd.
    bool Bit() { return (NextRandom() & 1) != 0; }

private:
    std::uint32_t state_;
};

}  // namespace vortelle::engine
