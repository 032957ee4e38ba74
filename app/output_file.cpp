#include "app/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vortelle::app {

namespace {

namespace fs = std::filesystem;

// The temporaries a terminating signal removes: plain arrays, so the handler
// reads them without locks or allocation.
constexpr int kSlots = 4;
char g_temporaries[kSlots][PATH_MAX];
volatile sig_atomic_t g_slotUsed[kSlots];

int registerTemporary(const std::string& path) {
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

volatile sig_atomic_t g_stopSignal = 0;

extern "C" void askToStop(int signal) {
    if (g_stopSignal != 0) removeTemporariesAndDie(signal);
    g_stopSignal = signal;
}

void installForTermination(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the caller ignores (nohup) stays ignored.
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

std::string errorText(int error) { return std::strerror(error); }

// The path with every symbolic link followed, as far as the links lead (a
// link to a file not yet made gives that file's path).
std::string followLinks(const std::string& path) {
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        const fs::path link = fs::read_symlink(current, ec);
        if (ec) break;
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    return current.string();
}

// Removes what renders killed while writing `target` left beside it:
// "NAME.tmp.PID.XXXXXX" files of ours whose process no longer exists.
void removeStaleTemporaries(const std::string& target) {
    const fs::path path(target);
    const std::string prefix = path.filename().string() + ".tmp.";
    std::error_code ec;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() + 7 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());  // "PID.XXXXXX"
        const std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string::npos || rest.size() - dot - 1 != 6 ||
            rest.find_first_not_of("0123456789") != dot)
            continue;
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        struct stat st {};
        if (pid <= 0 || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) ::unlink(entry.path().c_str());
    }
}

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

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

bool ReplacingFile::open(const std::string& target, std::string& error) {
    discard();
    final_ = followLinks(target);
    mode_t mode = 0;
    uid_t owner = uid_t(-1);
    gid_t group = gid_t(-1);
    struct stat st {};
    if (::stat(final_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            error = errorText(EISDIR);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe: there is nothing to truncate, and renaming
            // over it would replace the node itself.
            fd_ = ::open(final_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0) error = errorText(errno);
            return fd_ >= 0;
        }
        // A file the user could not overwrite is not replaced either.
        if (::access(final_.c_str(), W_OK) != 0) {
            error = errorText(errno);
            return false;
        }
        mode = st.st_mode & 07777;
        owner = st.st_uid;
        group = st.st_gid;
    } else if (errno != ENOENT) {
        error = errorText(errno);
        return false;
    } else {
        mode = newFileMode();
    }

    // The writer's process id in the name tells a later run whether it is gone.
    const std::string prefix = final_ + ".tmp." + std::to_string(::getpid()) + ".";
    std::string pattern = prefix + "XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0 && errno == ENAMETOOLONG) {
        // The name leaves no room for a suffix: a hidden name in the same directory.
        pattern = (fs::path(final_).parent_path() / ".vortelle.tmp.XXXXXX").string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    }
    if (fd_ < 0) {
        error = errorText(errno);
        return false;
    }
    temporary_ = pattern;
    slot_ = registerTemporary(temporary_);
    removeStaleTemporaries(final_);
    // The replacement keeps the owner where it may (as root), and the mode.
    if (owner != uid_t(-1) && (owner != ::geteuid() || group != ::getegid())) {
        const int ignored = ::fchown(fd_, owner, group);
        (void)ignored;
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
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
        error = errorText(errno);
        return false;
    }
    unregisterTemporary(slot_);
    temporary_.clear();
    // The new name outlives a crash only once the directory is on disk too.
    const std::string directory = fs::path(final_).parent_path().string();
    const int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void RemoveTemporariesOnTerminationSignals() { installForTermination(removeTemporariesAndDie); }

void StopOnTerminationSignals() { installForTermination(askToStop); }

int StopRequested() { return g_stopSignal; }

std::optional<std::string> SameFileConflict(const std::vector<NamedPath>& paths) {
    struct Identity {
        bool exists = false;
        bool characterDevice = false;
        dev_t device = 0;
        ino_t inode = 0;
        fs::path normal;
    };
    auto identify = [](const std::string& path) {
        Identity id;
        const std::string resolved = followLinks(path);
        struct stat st {};
        if (::stat(resolved.c_str(), &st) == 0) {
            id.exists = true;
            id.characterDevice = S_ISCHR(st.st_mode);
            id.device = st.st_dev;
            id.inode = st.st_ino;
        }
        std::error_code ec;
        id.normal = fs::weakly_canonical(fs::absolute(resolved, ec), ec).lexically_normal();
        if (ec) id.normal = fs::path(resolved).lexically_normal();
        return id;
    };
    std::vector<Identity> ids;
    for (const NamedPath& p : paths) ids.push_back(p.path.empty() ? Identity{} : identify(p.path));
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (std::size_t j = i + 1; j < paths.size(); ++j) {
            if (paths[i].path.empty() || paths[j].path.empty()) continue;
            const Identity& a = ids[i];
            const Identity& b = ids[j];
            const bool same = a.exists && b.exists
                                  ? a.device == b.device && a.inode == b.inode && !a.characterDevice
                                  : !a.exists && !b.exists && a.normal == b.normal;
            if (same)
                return paths[i].role + " and " + paths[j].role + " name the same file '" + paths[j].path + "'";
        }
    return std::nullopt;
}

}  // namespace vortelle::app
