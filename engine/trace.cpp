/*
 * Writes each trace record as one text line on the caller's stream: a tag, then the values as
 * space-separated decimals, then a newline. The erase and line records share one coordinate
 * writer. The reading record prints its level in the shortest decimal form that reads back as the
 * same double.
 */
#include "engine/trace.h"

#include <charconv>

namespace vortelle::engine {

void Trace::design(const std::array<int, 17>& fields) {
    std::fputs("design", out_);
    for (int f : fields) std::fprintf(out_, " %d", f);
    std::fputc('\n', out_);
}

// The cast makes the argument match %llu whatever type std::uint64_t is on the platform.
void Trace::step(std::uint64_t k) { std::fprintf(out_, "step %llu\n", static_cast<unsigned long long>(k)); }

void Trace::pen(std::uint32_t colour) { std::fprintf(out_, "pen %08X\n", colour); }

void Trace::erase(std::span<const std::int16_t> values) { coordinates("erase", values); }

void Trace::line(std::span<const std::int16_t> values) { coordinates("line", values); }

void Trace::reading(double level, std::span<const std::int16_t, 8> bands, std::int32_t firstSum) {
    char text[32];
    // to_chars writes no terminating null, so the text is printed with an explicit length through
    // %.*s.
    const auto end = std::to_chars(text, text + sizeof text, level).ptr;
    std::fprintf(out_, "reading %.*s", int(end - text), text);
    for (std::int16_t b : bands) std::fprintf(out_, " %d", int(b));
    std::fprintf(out_, " %ld\n", long(firstSum));
}

void Trace::coordinates(const char* tag, std::span<const std::int16_t> values) {
    std::fputs(tag, out_);
    for (std::int16_t v : values) std::fprintf(out_, " %d", int(v));
    std::fputc('\n', out_);
}

}  // namespace vortelle::engine
