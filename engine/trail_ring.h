// The trail: a ring of 16-bit words recording every primitive drawn, so that
// each step can erase the step drawn TrailLength steps before it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vortelle::engine {

class TrailRing {
public:
    static constexpr std::int32_t kWords = 65536;
    static constexpr std::int32_t kMaxUsedWords = 65535;

    // What one complete step draws, and the trail length in steps.
    struct Sizing {
        int vertices;            // 2 segments, 3 triangles
        std::int32_t primitivesPerStep;
        int trailLength;         // steps
    };

    // Sizes the ring for a design and clears the words in use. Allocates the
    // buffer the first time (unless allocation is switched off).
    void SizeTrail(const Sizing& sizing);

    bool hasBuffer() const { return !buffer_.empty(); }
    // For tests of the run without a trail: no buffer is ever allocated.
    void disableAllocation() { allocationDisabled_ = true; }
    void release() { buffer_.clear(); buffer_.shrink_to_fit(); }

    // Appends an entry (4 or 6 coordinates) at trailIndex, wrapping at trailSize.
    void RecordTrailEntry(std::span<const std::int16_t> coordinates);

    // The entries of the oldest step, starting at trailIndex: primitivesPerStep
    // entries of 2 × vertices words each. Empty when nothing is recorded.
    std::span<const std::int16_t> oldestStep() const;

    std::int32_t trailSize() const { return trailSize_; }
    std::int32_t trailIndex() const { return trailIndex_; }
    void setTrailIndex(std::int32_t index) { trailIndex_ = index; }
    std::int32_t primitivesPerStep() const { return primitivesPerStep_; }
    std::int32_t wordsPerStep() const { return wordsPerStep_; }
    int vertices() const { return vertices_; }
    std::span<const std::int16_t> words() const { return buffer_; }

private:
    std::vector<std::int16_t> buffer_;
    bool allocationDisabled_ = false;
    std::int32_t trailSize_ = 0;
    std::int32_t trailIndex_ = 0;
    std::int32_t primitivesPerStep_ = 0;
    std::int32_t wordsPerStep_ = 0;
    int vertices_ = 2;
};

}  // namespace vortelle::engine
