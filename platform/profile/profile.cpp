#include "platform/profile/profile.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/profile/profile_text.h"

namespace vortelle::platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string unquoted(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string cut(std::string text, int capacity) {
    if (capacity < 1) return {};
    if (text.size() > std::size_t(capacity - 1)) text.resize(std::size_t(capacity - 1));
    return text;
}

// What a read hands back: the value as stored, blanks and one pair of quotes
// removed, cut to the capacity.
std::string presented(const std::optional<std::string>& value, const std::string& fallback, int capacity) {
    if (!value) return cut(fallback, capacity);
    return cut(unquoted(trimmed(*value)), capacity);
}

// A line break would let a value add keys or sections of its own.
bool writable(const std::string& section, const std::string& key, const std::string& value) {
    for (const std::string* text : {&section, &key, &value})
        if (text->find_first_of("\r\n") != std::string::npos) return false;
    return !trimmed(key).empty() && !trimmed(section).empty();
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ---- The file on disk ------------------------------------------------------

// The file a path names once symbolic links are followed, so that writes
// replace the target and not the link. A dangling link names the file a
// write will create.
struct Target {
    std::string path;
    std::string problem;  // why it cannot be used; empty when it can
};

Target resolve(const std::string& path) {
    constexpr int kMaxLinks = 40;
    std::string current = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {current, {}};
        std::vector<char> buffer(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (length < 0 || std::size_t(length) >= buffer.size()) return {current, "its symbolic link cannot be read"};
        const std::string link(buffer.data(), std::size_t(length));
        const std::string directory = parentOf(current);
        current = link.front() == '/' || directory.empty() ? link
                  : directory == "/"                       ? "/" + link
                                                           : directory + "/" + link;
    }
    return {current, "it is a loop of symbolic links"};
}

// Why an existing file is not one the profile may touch; nothing for a
// regular file or a missing one.
std::string tooLarge() { return "it is larger than " + std::to_string(kMaxProfileBytes >> 20) + " MiB"; }

std::optional<std::string> notRegular(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (std::uint64_t(st.st_size) > kMaxProfileBytes) return tooLarge();
    return std::nullopt;
}

enum class LoadResult { Loaded, Missing, Unusable };

struct FileContent {
    LoadResult result = LoadResult::Missing;
    std::string data;
    std::string reason;  // why it is unusable
    mode_t mode = 0644;
};

FileContent unusable(std::string reason) { return {LoadResult::Unusable, {}, std::move(reason), 0}; }

// Reads a regular file whole. Nothing else is opened for reading (a device
// or FIFO could block or never end), the open does not block should the file
// be swapped for a FIFO meanwhile, and no more than kMaxProfileBytes are read.
FileContent readRegular(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? FileContent{} : unusable(std::strerror(errno));
    if (auto reason = notRegular(st)) return unusable(*reason);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileContent{} : unusable(std::strerror(errno));
    FileContent content;
    if (::fstat(fd, &st) != 0 || notRegular(st)) {
        ::close(fd);
        return unusable(notRegular(st).value_or("it cannot be examined"));
    }
    content.mode = st.st_mode & 07777;
    std::string& data = content.data;
    data.resize(std::size_t(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            if (data.size() > kMaxProfileBytes) break;
            data.resize(std::min(data.size() * 2, kMaxProfileBytes + 1));
        }
        const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return unusable(std::strerror(error));
        }
        if (n == 0) break;
        used += std::size_t(n);
    }
    ::close(fd);
    data.resize(used);
    if (used > kMaxProfileBytes) return unusable(tooLarge());  // it grew since the stat
    // The parser would stop at a NUL, and a rewrite would lose what follows it.
    if (data.find('\0') != std::string::npos) return unusable("it holds a NUL byte");
    content.result = LoadResult::Loaded;
    return content;
}

// Identifies one version of the file on disk.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size,
                     std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::unique_ptr<CSimpleIniA> newIni() {
    auto ini = std::make_unique<CSimpleIniA>(/*isUtf8=*/false, /*multiKey=*/true, /*multiLine=*/false);
    ini->SetSpaces(false);
    ini->SetQuotes(false);  // quotes are removed on reading, and kept in the file as written
    return ini;
}

// Holds an advisory lock on a file beside the settings file for one
// read-modify-write.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

std::string temporaryName(const std::string& path, long pid) { return path + ".tmp." + std::to_string(pid); }

// A write killed midway leaves its temporary behind. Under the lock no other
// writer is between its open and its rename, so a temporary whose process
// is gone is debris.
void removeStaleTemporaries(const std::string& path) {
    const std::string directory = parentOf(path);
    const std::string prefix = path.substr(directory.empty() ? 0 : path.rfind('/') + 1) + ".tmp.";
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix)) continue;
        const std::string_view digits = name.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long pid = std::stol(std::string(digits));
        if (pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string stale = directory.empty() ? std::string(name) : directory + "/" + std::string(name);
        struct stat st {};
        if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(stale.c_str());
    }
    ::closedir(listing);
}

bool writeAtomically(const std::string& path, const std::string& data, mode_t mode) {
    const std::string temporary = temporaryName(path, long(::getpid()));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        written += std::size_t(n);
    }
    const bool ok = written == data.size() && ::fsync(fd) == 0;
    ::fchmod(fd, mode);
    if (::close(fd) != 0 || !ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The file as one Update() sees it: reads from the text read under the lock,
// writes gathered for one save.
class LockedFile final : public Profile {
public:
    explicit LockedFile(ProfileText& text) : text_(text) {}
    std::string GetString(const std::string& section, const std::string& key, const std::string& fallback,
                          int capacity) override {
        return presented(text_.Value(trimmed(section), trimmed(key)), fallback, capacity);
    }
    bool WriteString(const std::string& section, const std::string& key, const std::string& value) override {
        if (!writable(section, key, value)) return false;
        text_.Set(trimmed(section), trimmed(key), value);
        return true;
    }
    bool Update(const std::function<void(Profile& file)>& change) override {
        change(*this);
        return true;
    }

private:
    ProfileText& text_;
};

}  // namespace

std::int32_t ParseInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + std::uint32_t(text[i] - '0');
    return std::int32_t(negative ? 0u - value : value);
}

std::int32_t Profile::GetInt(const std::string& section, const std::string& key, std::int32_t fallback) {
    // A sentinel no trimmed INI value can hold tells a missing key from an empty one.
    static const std::string kMissing = "\x01missing";
    const std::string text = GetString(section, key, kMissing, 4096);
    if (text == kMissing || trimmed(text).empty()) return fallback;
    return ParseInteger(text);
}

struct IniFileProfile::Cache {
    std::unique_ptr<CSimpleIniA> ini = newIni();
    std::optional<FileStamp> stamp;
    bool loaded = false;
};

IniFileProfile::IniFileProfile(std::string path, ProblemHandler onProblem)
    : path_(std::move(path)), onProblem_(std::move(onProblem)), cache_(std::make_unique<Cache>()) {}

IniFileProfile::~IniFileProfile() = default;

void IniFileProfile::report(const std::string& reason) {
    problem_ = "the settings file " + path_ + " cannot be read (" + reason +
               "); the defaults are used and the file will not be changed";
    if (reported_) return;  // said once
    reported_ = true;
    if (onProblem_)
        onProblem_(problem_);
    else
        std::fprintf(stderr, "vortelle: %s\n", problem_.c_str());
}

std::string IniFileProfile::GetString(const std::string& section, const std::string& key,
                                      const std::string& fallback, int capacity) {
    // Another process may have written since the last read.
    const std::optional<FileStamp> stamp = stampOf(path_);
    if (!cache_->loaded || stamp != cache_->stamp) {
        cache_->ini = newIni();
        const Target target = resolve(path_);
        FileContent file = target.problem.empty() ? readRegular(target.path) : unusable(target.problem);
        if (file.result == LoadResult::Loaded && cache_->ini->LoadData(file.data) < 0) {
            cache_->ini = newIni();
            file = unusable("it cannot be parsed");
        }
        if (file.result == LoadResult::Unusable)
            report(file.reason);
        else
            problem_.clear();
        cache_->stamp = stamp;
        cache_->loaded = true;
    }
    const char* value = cache_->ini->GetValue(trimmed(section).c_str(), trimmed(key).c_str(), nullptr);
    return presented(value ? std::optional<std::string>(value) : std::nullopt, fallback, capacity);
}

bool IniFileProfile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    if (!writable(section, key, value)) return false;
    bool written = false;
    const bool saved = Update([&](Profile& file) { written = file.WriteString(section, key, value); });
    return saved && written;
}

bool IniFileProfile::Update(const std::function<void(Profile& file)>& change) {
    const Target target = resolve(path_);
    if (!target.problem.empty()) {
        report(target.problem);
        return false;
    }
    // Checked before the lock file is made beside it: nothing is created
    // next to a device or inside a directory named as the settings file.
    struct stat st {};
    if (::stat(target.path.c_str(), &st) == 0) {
        if (auto reason = notRegular(st)) {
            report(*reason);
            return false;
        }
    } else {
        std::error_code error;
        if (const std::string parent = parentOf(target.path); !parent.empty())
            std::filesystem::create_directories(parent, error);
    }

    WriteLock lock(target.path);
    if (!lock.held()) return false;
    removeStaleTemporaries(target.path);

    // Read-modify-write on what is on disk now, not on the cache.
    FileContent file = readRegular(target.path);
    if (file.result == LoadResult::Unusable) {
        report(file.reason);
        return false;
    }
    problem_.clear();
    if (file.result == LoadResult::Loaded) {
        // A read-only file stays as it is, even in a writable directory and
        // even for a user whom permissions do not bind.
        if (::access(target.path.c_str(), W_OK) != 0 || (file.mode & 0222) == 0) return false;
    }

    ProfileText text(std::move(file.data));
    LockedFile locked(text);
    change(locked);
    const std::optional<std::string> changed = text.Result();
    if (!changed) return true;  // nothing changes: the file is left untouched
    if (!writeAtomically(target.path, *changed, file.mode)) return false;
    cache_->loaded = false;
    return true;
}

std::string DefaultProfilePath(const std::string& fileName) {
    if (const char* explicitPath = std::getenv("VORTELLE_INI"); explicitPath && *explicitPath) return explicitPath;
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        base = ".";
    }
    return base + "/vortelle/" + fileName;
}

}  // namespace vortelle::platform
