#include "platform/profile/profile.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/system/ascii.h"
#include "platform/system/replace_file.h"

namespace vortelle::platform {

namespace {

std::string trimmed(const std::string& text) { return std::string(TrimBlanks(text)); }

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

// A regular file read whole; a NUL byte makes it unusable, since the parser
// would stop there and a rewrite would lose what follows it.
WholeFile unusable(std::string problem) {
    WholeFile file;
    file.result = WholeFile::Result::Unusable;
    file.problem = std::move(problem);
    return file;
}

WholeFile readProfile(const std::string& path) {
    WholeFile file = ReadRegularFile(path, kMaxProfileBytes);
    if (file.result == WholeFile::Result::Read && file.data.find('\0') != std::string::npos)
        return unusable("it holds a NUL byte");
    return file;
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
    while (i < text.size() && IsAsciiBlank(text[i])) ++i;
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
        const FollowedPath target = FollowLinks(path_);
        WholeFile file = readProfile(target.path);
        if (!target.problem.empty()) file = unusable(target.problem);
        if (file.result == WholeFile::Result::Read && cache_->ini->LoadData(file.data) < 0) {
            cache_->ini = newIni();
            file = unusable("it cannot be parsed");
        }
        if (file.result == WholeFile::Result::Unusable)
            report(file.problem);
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
    const FollowedPath target = FollowLinks(path_);
    if (!target.problem.empty()) {
        report(target.problem);
        return false;
    }
    // Checked before the lock file is made beside it: nothing is created
    // next to a device or inside a directory named as the settings file.
    struct stat st {};
    if (::stat(target.path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > kMaxProfileBytes) {
            // Refused from its status alone, before anything is read.
            report(ReadRegularFile(target.path, kMaxProfileBytes).problem);
            return false;
        }
    } else {
        std::error_code error;
        if (const std::string parent = parentOf(target.path); !parent.empty())
            std::filesystem::create_directories(parent, error);
    }

    WriteLock lock(target.path);
    if (!lock.held()) return false;

    // Read-modify-write on what is on disk now, not on the cache.
    WholeFile file = readProfile(target.path);
    if (file.result == WholeFile::Result::Unusable) {
        report(file.problem);
        return false;
    }
    problem_.clear();
    if (file.result == WholeFile::Result::Read) {
        // A read-only file stays as it is, even in a writable directory and
        // even for a user whom permissions do not bind.
        if (::access(target.path.c_str(), W_OK) != 0 || (file.mode & 0222) == 0) return false;
    }

    ProfileText text(std::move(file.data));
    LockedFile locked(text);
    change(locked);
    const std::optional<std::string> changed = text.Result();
    if (!changed) return true;  // nothing changes: the file is left untouched
    std::string error;
    if (!ReplaceFile(target.path, *changed, error)) return false;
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
