#include "engine/trail_ring.h"

#include <algorithm>

namespace vortelle::engine {

void TrailRing::SizeTrail(const Sizing& sizing) {
    vertices_ = sizing.vertices;
    primitivesPerStep_ = std::max<std::int32_t>(sizing.primitivesPerStep, 0);
    // Counted in 64 bits: a hand-edited design can ask for more words per step
    // than any 16- or 32-bit count holds.
    std::int64_t wordsPerStep = std::int64_t(vertices_) * primitivesPerStep_ * 2;
    std::int64_t steps = std::max(sizing.trailLength, 1);  // a trail shorter than one step cannot be kept
    trailIndex_ = 0;

    if (wordsPerStep <= 0 || wordsPerStep > kMaxUsedWords) {
        // Not even one step fits: the design runs without erasing, like a run
        // without a buffer, and nothing is read or written.
        wordsPerStep_ = std::int32_t(std::min<std::int64_t>(wordsPerStep, kMaxUsedWords + 1));
        trailSize_ = 0;
    } else {
        wordsPerStep_ = std::int32_t(wordsPerStep);
        std::int64_t size = wordsPerStep * steps;
        if (size > kMaxUsedWords) size = wordsPerStep * (kMaxUsedWords / wordsPerStep);
        trailSize_ = std::int32_t(size);
    }

    if (buffer_.empty() && !allocationDisabled_) buffer_.assign(std::size_t(kWords), 0);
    if (!buffer_.empty()) std::fill_n(buffer_.begin(), trailSize_, std::int16_t(0));
}

void TrailRing::RecordTrailEntry(std::span<const std::int16_t> coordinates) {
    if (buffer_.empty() || trailSize_ == 0) return;
    const auto count = std::int32_t(coordinates.size());
    // Entries never straddle the end: trailSize is a multiple of the entry size.
    if (trailIndex_ + count > trailSize_) trailIndex_ = 0;
    std::copy(coordinates.begin(), coordinates.end(), buffer_.begin() + trailIndex_);
    trailIndex_ = (trailIndex_ + count) % trailSize_;
}

std::span<const std::int16_t> TrailRing::oldestStep() const {
    if (buffer_.empty() || trailSize_ == 0) return {};
    std::int32_t length = std::min(wordsPerStep_, trailSize_ - trailIndex_);
    return std::span<const std::int16_t>(buffer_).subspan(std::size_t(trailIndex_), std::size_t(length));
}

}  // namespace vortelle::engine
