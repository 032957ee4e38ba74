// Replacing a file by a complete new one: the new contents go to a temporary
// beside the file, are made durable, and are renamed over it, so a reader
// sees the old file or the new one and never half of either, whatever kills
// the writer. The replacement keeps the owner, group and mode of the file it
// replaces (a new file gets 0666 less the umask); when it cannot (a user who
// is not root and not in the file's group), nothing is replaced. A symbolic
// link is written through to the file it names.
//
// A temporary is named "NAME.tmp.PID.XXXXXX" after its writer's process id,
// so a later writer of the same file removes the ones whose writer is gone
// (and only those the same user owns: another user's debris is theirs).
#pragma once

#include <string>
#include <string_view>

namespace vortelle::platform {

// A path with every symbolic link followed, so that a write replaces the
// file and not the link. A link to a file not yet made gives that file.
struct FollowedPath {
    std::string path;     // where the links lead (as far as they could be followed)
    std::string problem;  // empty, or why not: "it is a loop of symbolic links"
};
FollowedPath FollowLinks(const std::string& path);

class ReplacingFile {
public:
    // What opening does with a target that exists but is not a regular file.
    enum class Special {
        Refuse,        // fails with "not a regular file"
        WriteThrough,  // writes to it directly (a device, a pipe), never renames over it or removes it
    };

    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary unless the file was put in place.
    ~ReplacingFile();

    // Opens for writing; false with `error` set ("No space left on device").
    // Also removes the temporaries that killed writers of the target left.
    bool open(const std::string& target, std::string& error, Special special = Special::Refuse);
    int fd() const { return fd_; }
    // The file that is replaced: the target with its links followed.
    const std::string& path() const { return final_; }

    // Writes all of `size` bytes.
    bool write(const void* data, std::size_t size, std::string& error);
    // Makes the contents durable and closes the file.
    bool complete(std::string& error);
    // Puts the completed file in place of the target.
    bool install(std::string& error);

private:
    void discard();

    std::string final_;
    std::string temporary_;  // empty when the target is written directly
    int fd_ = -1;
    int slot_ = -1;  // in the list a terminating signal cleans up
};

// A regular file read whole, for a program that then replaces it. Nothing
// else is opened for reading (a FIFO or device could block or never end),
// the open does not block should the file be swapped for a FIFO meanwhile,
// and no more than `maxBytes` are read.
struct WholeFile {
    enum class Result { Read, Missing, Unusable };
    Result result = Result::Missing;
    std::string data;
    unsigned mode = 0;    // its permission bits, when read
    std::string problem;  // when unusable: "it is a directory", "it is a FIFO, not a regular file", ...
};
WholeFile ReadRegularFile(const std::string& path, std::size_t maxBytes);

// Opens, writes, completes and installs in one call.
bool ReplaceFile(const std::string& target, std::string_view contents, std::string& error);

// Removes this process's temporaries and ends it by the signal, as if it had
// not been caught. For SIGINT, SIGTERM and SIGHUP (unless ignored) while a
// program whose only work is writing files writes them.
void RemoveTemporariesOnTerminationSignals();

// For a long writer that stops cleanly: the first SIGINT, SIGTERM or SIGHUP
// only sets what StopRequested returns, so the writer can stop, remove its
// temporaries and say so; a second one ends the process as
// RemoveTemporariesOnTerminationSignals does.
void StopOnTerminationSignals();
// The signal that asked the writer to stop, or 0.
int StopRequested();

}  // namespace vortelle::platform
