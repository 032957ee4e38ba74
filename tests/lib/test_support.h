// Helpers shared by the core tests: an in-memory trace and its parsing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/trace.h"

namespace vortelle::testing {

// FNV-1a over bytes, continuing from `hash`: pins golden traces and frames.
inline std::uint64_t Fnv1a(const void* data, std::size_t size, std::uint64_t hash = 14695981039346656037ull) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// A Trace that writes into memory.
class MemoryTrace {
public:
    MemoryTrace() : file_(open_memstream(&buffer_, &size_)), trace_(file_) {}
    ~MemoryTrace() {
        std::fclose(file_);
        std::free(buffer_);
    }
    MemoryTrace(const MemoryTrace&) = delete;
    MemoryTrace& operator=(const MemoryTrace&) = delete;

    engine::Trace* get() { return &trace_; }
    std::string text() {
        std::fflush(file_);
        return std::string(buffer_, size_);
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
    engine::Trace trace_;
};

// The records of one traced step.
struct TracedStep {
    std::vector<std::string> erases;  // coordinates only
    std::vector<std::string> lines;   // coordinates only
};

// Splits a trace into its steps; records before the first step are dropped.
inline std::vector<TracedStep> SplitSteps(const std::vector<std::string>& records) {
    std::vector<TracedStep> steps;
    for (const std::string& r : records) {
        if (r.rfind("step ", 0) == 0)
            steps.emplace_back();
        else if (steps.empty())
            continue;
        else if (r.rfind("erase ", 0) == 0)
            steps.back().erases.push_back(r.substr(6));
        else if (r.rfind("line ", 0) == 0)
            steps.back().lines.push_back(r.substr(5));
    }
    return steps;
}

}  // namespace vortelle::testing
