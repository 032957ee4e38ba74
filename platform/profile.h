// Private-profile (INI) files: the settings service the saver and its
// dialogs read and write keys through.
//
// Reads: section and key names match without regard to case; blanks around
// values are stripped and one pair of enclosing quotes is removed; a present
// but empty value is the empty string; a missing key or section gives the
// default; the first of duplicate keys wins.
//
// Writes replace one key and keep the rest of the file (comments, order,
// other sections); a new key goes to the end of its section, a new section to
// the end of the file. Every write is atomic (a temporary file beside the
// file, then a rename) under an advisory lock held only for the
// read-modify-write, so processes sharing the file keep each other's keys and
// a crash never leaves half a file. A file that exists but cannot be read or
// parsed is never overwritten; writes to a read-only file or directory fail
// quietly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vortelle::platform {

class Profile {
public:
    virtual ~Profile() = default;

    // At most capacity - 1 characters of the value, or of the default when the
    // key is missing. A capacity below 1 gives the empty string.
    virtual std::string GetString(const std::string& section, const std::string& key, const std::string& fallback,
                                  int capacity) = 0;
    // Writes the value; false when it could not be written.
    virtual bool WriteString(const std::string& section, const std::string& key, const std::string& value) = 0;

    // The value as an integer: blanks and tabs skipped, an optional sign,
    // digits up to the first other character ("12abc" is 12, "abc" 0), the
    // low 32 bits kept. A missing key or an empty value gives the default.
    std::int32_t GetInt(const std::string& section, const std::string& key, std::int32_t fallback);
};

// Reads decimal text as the run-time integer conversion does (see GetInt).
std::int32_t ParseInteger(const std::string& text);

// A profile on one INI file.
class IniFileProfile final : public Profile {
public:
    explicit IniFileProfile(std::string path);
    ~IniFileProfile() override;

    std::string GetString(const std::string& section, const std::string& key, const std::string& fallback,
                          int capacity) override;
    bool WriteString(const std::string& section, const std::string& key, const std::string& value) override;

    const std::string& path() const { return path_; }

private:
    struct Cache;
    std::string path_;
    std::unique_ptr<Cache> cache_;
};

// Where the settings file lives: $VORTELLE_INI, else
// $XDG_CONFIG_HOME/vortelle/<fileName> (~/.config/vortelle/<fileName>).
std::string DefaultProfilePath(const std::string& fileName);

}  // namespace vortelle::platform
