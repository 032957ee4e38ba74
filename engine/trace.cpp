#include "engine/trace.h"

namespace vortelle::engine {

void Trace::design(const std::array<int, 17>& fields) {
    std::fputs("design", out_);
    for (int f : fields) std::fprintf(out_, " %d", f);
    std::fputc('\n', out_);
}

void Trace::step(std::uint64_t k) { std::fprintf(out_, "step %llu\n", static_cast<unsigned long long>(k)); }

void Trace::pen(std::uint32_t colour) { std::fprintf(out_, "pen %08X\n", colour); }

void Trace::erase(std::span<const std::int16_t> values) { coordinates("erase", values); }

void Trace::line(std::span<const std::int16_t> values) { coordinates("line", values); }

void Trace::coordinates(const char* tag, std::span<const std::int16_t> values) {
    std::fputs(tag, out_);
    for (std::int16_t v : values) std::fprintf(out_, " %d", int(v));
    std::fputc('\n', out_);
}

}  // namespace vortelle::engine
