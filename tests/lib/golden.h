// Golden runs: a whole trace pinned by one hash, and kept on disk as its
// first records plus one hash per step, so that a changed run says where it
// first departs (the record, or the step beyond the records kept whole).
// VORTELLE_WRITE_GOLDEN=1 rewrites the kept files; do that only for an
// intended change.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/lib/test_support.h"

namespace vortelle::testing {

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// One hash for the records before the first step, then one per step (its
// "step" record up to the next one).
inline std::vector<std::uint64_t> StepHashes(const std::vector<std::string>& records) {
    std::vector<std::uint64_t> hashes(1, 14695981039346656037ull);
    for (const std::string& r : records) {
        if (r.rfind("step ", 0) == 0) hashes.push_back(14695981039346656037ull);
        hashes.back() = Fnv1a(r.data(), r.size(), Fnv1a("\n", 1, hashes.back()));
    }
    return hashes;
}

// The kept files of one golden trace: `<stem>.head` and `<stem>.steps`.
class GoldenTrace {
public:
    static constexpr std::size_t kHeadRecords = 2000;
    explicit GoldenTrace(std::string stem) : head_(stem + ".head"), steps_(stem + ".steps") {}

    // Where `records` first leave the kept trace, or "no departure ...".
    std::string FirstDeparture(const std::vector<std::string>& records) const {
        std::ifstream head(head_);
        std::string expected;
        for (std::size_t i = 0; i < records.size() && std::getline(head, expected); ++i)
            if (records[i] != expected)
                return "record " + std::to_string(i + 1) + " differs:\n  expected: " + expected +
                       "\n  actual:   " + records[i];
        std::ifstream stepsFile(steps_);
        const std::vector<std::uint64_t> actual = StepHashes(records);
        std::uint64_t hash = 0;
        for (std::size_t step = 0; stepsFile >> std::hex >> hash; ++step) {
            if (step >= actual.size()) return "the run ends before step " + std::to_string(step);
            if (actual[step] == hash) continue;
            std::string where = "step " + std::to_string(step) + " differs (beyond the records kept whole); it reads:";
            std::size_t seen = 0, shown = 0;
            for (const std::string& r : records) {
                if (r.rfind("step ", 0) == 0) ++seen;
                if (seen == step && shown++ < 8) where += "\n  " + r;
            }
            return where;
        }
        return "no departure found in the kept records (is " + head_ + " readable?)";
    }

    void Write(const std::vector<std::string>& records) const {
        std::ofstream head(head_);
        for (std::size_t i = 0; i < std::min(records.size(), kHeadRecords); ++i) head << records[i] << '\n';
        std::ofstream steps(steps_);
        for (std::uint64_t hash : StepHashes(records)) steps << std::hex << hash << '\n';
    }

    // Rewrites the kept files when asked to, then the report of a trace
    // whose hash is not `expected`: empty when it is.
    std::string Check(const std::string& text, std::uint64_t expected) const {
        const std::vector<std::string> records = SplitLines(text);
        if (std::getenv("VORTELLE_WRITE_GOLDEN")) Write(records);
        const std::uint64_t hash = Fnv1a(text.data(), text.size());
        if (hash == expected) return {};
        return "trace of " + std::to_string(text.size()) + " bytes hashes to " + std::to_string(hash) + "; " +
               FirstDeparture(records);
    }

private:
    std::string head_, steps_;
};

}  // namespace vortelle::testing
