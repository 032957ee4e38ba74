#include "platform/profile.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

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

enum class LoadResult { Loaded, Missing, Unusable };

std::unique_ptr<CSimpleIniA> newIni() {
    auto ini = std::make_unique<CSimpleIniA>(/*isUtf8=*/false, /*multiKey=*/true, /*multiLine=*/false);
    ini->SetSpaces(false);
    ini->SetQuotes(false);  // quotes are removed on reading, and kept in the file as written
    return ini;
}

// Loads the file into `ini`. A file that exists but cannot be read, or holds
// bytes the parser would drop (NUL), is Unusable: it gives the defaults and
// is never written over.
LoadResult load(const std::string& path, CSimpleIniA& ini) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? LoadResult::Missing : LoadResult::Unusable;
    std::ifstream in(path, std::ios::binary);
    if (!in) return LoadResult::Unusable;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return LoadResult::Unusable;
    const std::string data = content.str();
    if (data.find('\0') != std::string::npos) return LoadResult::Unusable;
    return ini.LoadData(data) < 0 ? LoadResult::Unusable : LoadResult::Loaded;
}

// Holds an advisory lock on a file beside the settings file for the
// read-modify-write of one key.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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

bool writeAtomically(const std::string& path, const std::string& data, mode_t mode) {
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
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

// The stored spelling of a section (section == nullptr) or of a key of a
// section, matched without regard to case; the name itself when absent.
std::string existingSpelling(const CSimpleIniA& ini, const std::string& name, const char* section) {
    CSimpleIniA::TNamesDepend names;
    if (section)
        ini.GetAllKeys(section, names);
    else
        ini.GetAllSections(names);
    for (const auto& entry : names)
        if (strcasecmp(entry.pItem, name.c_str()) == 0) return entry.pItem;
    return name;
}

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
    LoadResult result = LoadResult::Missing;
};

IniFileProfile::IniFileProfile(std::string path) : path_(std::move(path)), cache_(std::make_unique<Cache>()) {}

IniFileProfile::~IniFileProfile() = default;

std::string IniFileProfile::GetString(const std::string& section, const std::string& key,
                                      const std::string& fallback, int capacity) {
    // Another process may have written since the last read.
    const std::optional<FileStamp> stamp = stampOf(path_);
    if (!cache_->loaded || stamp != cache_->stamp) {
        cache_->ini = newIni();
        cache_->result = load(path_, *cache_->ini);
        if (cache_->result == LoadResult::Unusable) cache_->ini = newIni();
        cache_->stamp = stamp;
        cache_->loaded = true;
    }
    const char* value = cache_->ini->GetValue(trimmed(section).c_str(), trimmed(key).c_str(), nullptr);
    if (!value) return cut(fallback, capacity);
    return cut(unquoted(trimmed(value)), capacity);
}

bool IniFileProfile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // A line break would let a value add keys or sections of its own.
    for (const std::string* text : {&section, &key, &value})
        if (text->find_first_of("\r\n") != std::string::npos) return false;
    if (trimmed(key).empty() || trimmed(section).empty()) return false;
    const std::filesystem::path file(path_);
    std::error_code error;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);

    WriteLock lock(path_);
    if (!lock.held()) return false;

    // Read-modify-write on what is on disk now, not on the cache.
    auto ini = newIni();
    // Lines that are not keys (a stray word in a hand-edited file) are kept
    // as keys while the file is rewritten, so a write never drops them; they
    // come back with "=" added. Reads do not see them as keys.
    ini->SetAllowKeyOnly(true);
    const LoadResult result = load(path_, *ini);
    ini->SetAllowKeyOnly(false);
    if (result == LoadResult::Unusable) return false;
    mode_t mode = 0644;
    if (result == LoadResult::Loaded) {
        // A read-only file stays as it is, even in a writable directory and
        // even for a user whom permissions do not bind.
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0) return false;
        if (::access(path_.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0) return false;
        mode = st.st_mode & 07777;
    }

    // Existing names keep their spelling: the parser matches any case, but
    // would store the spelling of the write.
    const std::string sectionName = existingSpelling(*ini, trimmed(section), nullptr);
    const std::string keyName = existingSpelling(*ini, trimmed(key), sectionName.c_str());
    const char* current = ini->GetValue(sectionName.c_str(), keyName.c_str(), nullptr);
    bool multiple = false;
    ini->GetValue(sectionName.c_str(), keyName.c_str(), nullptr, &multiple);
    if (current && value == current && !multiple) return true;  // nothing changes: the file is left untouched

    if (ini->SetValue(sectionName.c_str(), keyName.c_str(), value.c_str(), nullptr, /*forceReplace=*/true) < 0)
        return false;
    std::string data;
    if (ini->Save(data) < 0) return false;
    if (!writeAtomically(path_, data, mode)) return false;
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
