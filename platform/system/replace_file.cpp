/*
 * Writes a replacement beside its target and renames it into place. ReplacingFile::open follows
 * links, checks the existing target and creates a mkostemp temporary that carries the target's
 * owner, group and mode; write and complete fill and fsync it, and install renames it over the
 * target and syncs the directory. Temporaries are noted in a four-slot table that the termination
 * handlers unlink from, and open also sweeps away temporaries of dead writers. ReadRegularFile
 * reads a file whole under a size cap, checking its type before and after opening. The two signal
 * setups differ in whether the first signal ends the process or is only recorded for
 * StopRequested.
 */
#include "platform/system/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace vortelle::platform {

namespace {

namespace fs = std::filesystem;

// The temporaries a terminating signal removes: plain arrays, so the handler
// reads them without locks or allocation.
constexpr int kSlots = 4;
char g_temporaries[kSlots][PATH_MAX];
// A slot's flag is set only after its path has been copied in (see registerTemporary), so the
// handler always reads a whole name.
volatile sig_atomic_t g_slotUsed[kSlots];

int registerTemporary(const std::string& path) {
    // A path too long to fit with its terminating null, or a fifth temporary at the same time,
    // gets -1. That temporary still works, but no signal handler removes it.
    if (path.size() >= PATH_MAX) return -1;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (g_slotUsed[slot]) continue;
        std::memcpy(g_temporaries[slot], path.c_str(), path.size() + 1);
        g_slotUsed[slot] = 1;
        return slot;
    }
    return -1;
}

void unregisterTemporary(int& slot) {
    if (slot >= 0) g_slotUsed[slot] = 0;
    slot = -1;
}

extern "C" void removeTemporariesAndDie(int signal) {
    for (int slot = 0; slot < kSlots; ++slot)
        if (g_slotUsed[slot]) ::unlink(g_temporaries[slot]);
    // The raised signal, blocked until the handler returns, then ends the
    // process with its usual status.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::string errorText(int error) { return std::strerror(error); }

std::string tooLarge(std::size_t maxBytes) {
    // Whole MiB, rounded down, from 1 MiB up: 3145728 gives "it is larger than 3 MiB", 1572864
    // gives "1 MiB", and 1000 gives "1000 bytes".
    return maxBytes >= (std::size_t(1) << 20) ? "it is larger than " + std::to_string(maxBytes >> 20) + " MiB"
                                              : "it is larger than " + std::to_string(maxBytes) + " bytes";
}

std::string parentOf(const std::string& path) {
    const std::string parent = fs::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// "PID" or "PID.XXXXXX" (earlier versions wrote the first): the writer's
// process id, or nothing when the rest of a name is not one of ours.
std::optional<long> writerOf(std::string_view rest) {
    // "4321.aB3xYz" and "4321" both give 4321. "4321.abc" fails on the suffix length and "43x1" on
    // the digit check. At most nine digits are accepted, so the value fits a long.
    const std::size_t dot = rest.find('.');
    const std::string_view digits = rest.substr(0, dot);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    if (dot != std::string_view::npos && rest.size() - dot - 1 != 6) return std::nullopt;
    return std::strtol(std::string(digits).c_str(), nullptr, 10);
}

// Removes what writers of `target` that were killed left beside it: regular
// files of this user named after a process that no longer exists.
void removeStaleTemporaries(const std::string& target) {
    // For the target /d/cfg.ini the prefix is "cfg.ini.tmp.", and only entries of /d that start
    // with it are considered. An unreadable directory leaves the loop empty.
    const std::string prefix = fs::path(target).filename().string() + ".tmp.";
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(parentOf(target), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::optional<long> pid = writerOf(std::string_view(name).substr(prefix.size()));
        if (!pid || *pid <= 0 || *pid == long(::getpid())) continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // kill with signal 0 only probes. ESRCH means no such process; EPERM, a live process of
        // another user, leaves the file in place.
        if (::kill(pid_t(*pid), 0) != 0 && errno == ESRCH) ::unlink(entry.path().c_str());
    }
}

std::optional<std::string> notRegular(const struct stat& st, std::size_t maxBytes) {
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a regular file";
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a regular file";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (std::uint64_t(st.st_size) > maxBytes) return tooLarge(maxBytes);
    return std::nullopt;
}

WholeFile unusable(std::string problem) {
    WholeFile file;
    file.result = WholeFile::Result::Unusable;
    file.problem = std::move(problem);
    return file;
}

// umask can only be read by setting it, so it is set to 0 and put back at once. With umask 022 the
// result is 0644.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

FollowedPath FollowLinks(const std::string& path) {
    constexpr int kMaxLinks = 40;
    fs::path current = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        // A path that cannot be lstat'ed, such as a link's target not yet made, ends the walk
        // there with no problem, so a dangling link gives the file it would create.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {current.string(), {}};
        std::error_code ec;
        const fs::path link = fs::read_symlink(current, ec);
        if (ec || link.empty()) return {current.string(), "its symbolic link cannot be read"};
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    return {current.string(), "it is a loop of symbolic links"};
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        unregisterTemporary(slot_);
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool ReplacingFile::open(const std::string& target, std::string& error, Special special) {
    discard();
    const FollowedPath followed = FollowLinks(target);
    final_ = followed.path;
    if (!followed.problem.empty()) {
        error = followed.problem;
        return false;
    }
    mode_t mode = newFileMode();
    struct stat st {};
    const bool exists = ::stat(final_.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            error = errorText(EISDIR);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // With WriteThrough, temporary_ stays empty, so complete skips fsync and install
            // returns true without renaming.
            if (special == Special::Refuse) {
                error = "not a regular file";
                return false;
            }
            // There is nothing to truncate, and renaming over it would
            // replace the node itself. Opening does not wait for a reader.
            fd_ = ::open(final_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0) error = errorText(errno);
            return fd_ >= 0;
        }
        // A file the user could not overwrite is not replaced either.
        if (::access(final_.c_str(), W_OK) != 0) {
            error = errorText(errno);
            return false;
        }
        // Keeps all twelve permission bits, set-id and sticky included, for the fchmod below.
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        error = errorText(errno);
        return false;
    }

    // The writer's process id in the name tells a later writer whether it is gone.
    std::string pattern = final_ + ".tmp." + std::to_string(::getpid()) + ".XXXXXX";
    // mkostemp fills in the six X's and creates the file exclusively, with owner-only access until
    // fchmod. For /d/cfg.ini written by process 4321, this starts as /d/cfg.ini.tmp.4321.XXXXXX.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0 && errno == ENAMETOOLONG) {
        // The name leaves no room for a suffix: a hidden name in the same directory.
        pattern = (fs::path(parentOf(final_)) / ".vortelle.tmp.XXXXXX").string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    }
    if (fd_ < 0) {
        error = errorText(errno);
        return false;
    }
    temporary_ = pattern;
    slot_ = registerTemporary(temporary_);
    // The sweep runs after the temporary exists and skips this process's id, so it leaves the new
    // temporary alone.
    removeStaleTemporaries(final_);

    // Owner and group first: changing them clears the set-id bits the mode may give back.
    struct stat made {};
    // fchown is called only when the temporary's owner or group differs from the old file's. A
    // failure discards the temporary and leaves the target as it was.
    if (exists && ::fstat(fd_, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
        ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
        error = "the replacement cannot keep the file's owner and group (" + errorText(errno) + ")";
        discard();
        return false;
    }
    if (::fchmod(fd_, mode) != 0) {
        error = errorText(errno);
        discard();
        return false;
    }
    return true;
}

bool ReplacingFile::write(const void* data, std::size_t size, std::string& error) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // A short write advances bytes and writes the rest. EINTR retries without progress, and a
        // size of zero writes nothing.
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errorText(errno);
            return false;
        }
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

bool ReplacingFile::complete(std::string& error) {
    if (!temporary_.empty() && ::fsync(fd_) != 0) {
        error = errorText(errno);
        return false;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool ReplacingFile::install(std::string& error) {
    if (temporary_.empty()) return true;  // written directly
    // The temporary lives in the target's directory, so rename stays on one filesystem and swaps
    // the name in one step. On failure temporary_ is kept, and the destructor unlinks it.
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
        error = errorText(errno);
        return false;
    }
    unregisterTemporary(slot_);
    temporary_.clear();
    // The new name outlives a crash only once the directory is on disk too.
    const int dir = ::open(parentOf(final_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

WholeFile ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? WholeFile{} : unusable(errorText(errno));
    if (auto problem = notRegular(st, maxBytes)) return unusable(*problem);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? WholeFile{} : unusable(errorText(errno));
    // The descriptor is checked again with fstat, which catches a file swapped between the stat
    // and the open. An fstat failure gives "it cannot be examined".
    if (::fstat(fd, &st) != 0 || notRegular(st, maxBytes)) {
        ::close(fd);
        return unusable(notRegular(st, maxBytes).value_or("it cannot be examined"));
    }
    WholeFile file;
    file.mode = st.st_mode & 07777;
    std::string& data = file.data;
    // The buffer holds one byte beyond the stat size. A file of the expected size ends with a read
    // of 0 and no regrowth, while a file that grew fills that byte and triggers growth.
    data.resize(std::size_t(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            // The buffer doubles up to maxBytes + 1; once that many bytes are in, the file is
            // known to be too large. For a 10-byte stat and maxBytes 16, a file grown to 30 bytes
            // fills 11 bytes, then 17, and stops.
            if (data.size() > maxBytes) break;
            data.resize(std::min(data.size() * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return unusable(errorText(error));
        }
        if (n == 0) break;
        used += std::size_t(n);
    }
    ::close(fd);
    data.resize(used);
    if (used > maxBytes) return unusable(tooLarge(maxBytes));  // it grew since the stat
    file.result = WholeFile::Result::Read;
    return file;
}

bool ReplaceFile(const std::string& target, std::string_view contents, std::string& error) {
    ReplacingFile file;
    return file.open(target, error) && file.write(contents.data(), contents.size(), error) &&
           file.complete(error) && file.install(error);
}

namespace {

volatile sig_atomic_t g_stopSignal = 0;

extern "C" void askToStop(int signal) {
    if (g_stopSignal != 0) removeTemporariesAndDie(signal);
    g_stopSignal = signal;
}

void installForTermination(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, a blocking call interrupted by the signal fails with EINTR instead of
    // resuming.
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the caller ignores (nohup) stays ignored.
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

void RemoveTemporariesOnTerminationSignals() { installForTermination(removeTemporariesAndDie); }

void StopOnTerminationSignals() { installForTermination(askToStop); }

int StopRequested() { return g_stopSignal; }

}  // namespace vortelle::platform
