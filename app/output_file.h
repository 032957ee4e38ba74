// Output files of a run (the PNG, the trace): an existing file is replaced
// only by a complete new one, and never by a run that fails or is killed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vortelle::app {

// A file written to a temporary beside its target and renamed over it once
// complete. A symbolic link is written through to the file it names. A target
// that is not a regular file (a device, a pipe) is written directly, and is
// never created, renamed over or removed. Opening also removes the
// temporaries that killed writers of the same target left behind.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary unless the file was put in place.
    ~ReplacingFile();

    // Opens for writing; false with `error` set ("No space left on device").
    bool open(const std::string& target, std::string& error);
    int fd() const { return fd_; }

    // Writes all of `size` bytes.
    bool write(const void* data, std::size_t size, std::string& error);
    // Makes the contents durable and closes the file.
    bool complete(std::string& error);
    // Puts the completed file in place of the target.
    bool install(std::string& error);

private:
    void discard();

    std::string final_;      // the file replaced: the target with its links followed
    std::string temporary_;  // empty when the target is written directly
    int fd_ = -1;
    int slot_ = -1;  // in the list a terminating signal cleans up
};

// Removes this process's temporaries and ends it by `signal`, as if the
// signal had not been caught. Installed for SIGINT, SIGTERM and SIGHUP while
// a render writes its files.
void RemoveTemporariesOnTerminationSignals();

// For a long render that stops cleanly: the first SIGINT, SIGTERM or SIGHUP
// only sets what StopRequested returns, so the render can stop, remove its
// temporaries and say so; a second one ends the process as
// RemoveTemporariesOnTerminationSignals does.
void StopOnTerminationSignals();
// The signal that asked the render to stop, or 0.
int StopRequested();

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
