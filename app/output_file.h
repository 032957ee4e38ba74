// Output files of a run (the PNG, the trace), which platform::ReplacingFile
// writes: no two of them, nor the settings file, may be one file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vortelle::app {

struct NamedPath {
    std::string role;  // "--render", "the settings file"
    std::string path;
};

// The first two paths that name the same file: by device and inode where it
// exists, by their normalised form (links followed) where it does not.
// Character devices (/dev/null) may be shared. Empty paths are skipped.
// Returns the message to show, or nothing.
std::optional<std::string> SameFileConflict(const std::vector<NamedPath>& paths);

}  // namespace vortelle::app
