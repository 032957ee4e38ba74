// Private-profile (INI) files: the settings service the saver and its
// dialogs read and write keys through.
//
// Reads: section and key names match without regard to case; blanks around
// values are stripped and one pair of enclosing quotes is removed; a present
// but empty value is the empty string; a missing key or section gives the
// default; the first of duplicate keys wins.
//
// Writes replace one key's value and keep every other byte of the file
// (comments, blank lines, lines that are not keys, order, other sections); a
// new key goes after the last key of its section, a new section to the end
// of the file, and duplicates of a written key are dropped. Every write is
// atomic (a temporary file beside the file, then a rename) under an advisory
// lock held only for the read-modify-write, so processes sharing the file
// keep each other's keys and a crash never leaves half a file; temporaries
// left by writers that died are removed at the next write. Update() makes
// several reads and writes one such step.
//
// Only a regular file is read or written. A symbolic link is followed, and
// writes go to its target. A file that exists but is not a regular file
// (a directory, a FIFO, a device), that cannot be read, that is larger than
// kMaxProfileBytes or that holds a NUL byte is unusable: reads give the
// defaults, it is never written, and the problem is reported once. Writes to
// a read-only file or directory fail quietly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vortelle::platform {

// No settings file comes near this; anything larger is not one.
constexpr std::size_t kMaxProfileBytes = std::size_t(64) << 20;

class Profile {
public:
    virtual ~Profile() = default;

    // At most capacity - 1 characters of the value, or of the default when the
    // key is missing. A capacity below 1 gives the empty string.
    virtual std::string GetString(const std::string& section, const std::string& key, const std::string& fallback,
                                  int capacity) = 0;
    // Writes the value; false when it could not be written.
    virtual bool WriteString(const std::string& section, const std::string& key, const std::string& value) = 0;

    // Runs `change` on the file as one step: what it reads through the
    // profile it is handed is the file as it is now, with no other writer in
    // between, and what it writes is saved together when it returns. False
    // when the file cannot be used or written (then nothing is saved). This
    // default, for profiles without a file of their own, runs `change` on the
    // profile itself.
    virtual bool Update(const std::function<void(Profile& file)>& change) {
        change(*this);
        return true;
    }

    // Why the file cannot be used, naming it; empty while it can.
    virtual std::string Problem() const { return {}; }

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
    // Told once in the profile's life, the first time the file proves
    // unusable, with a sentence that names it. The default prints
    // "vortelle: <sentence>" on stderr.
    using ProblemHandler = std::function<void(const std::string& message)>;

    explicit IniFileProfile(std::string path, ProblemHandler onProblem = {});
    ~IniFileProfile() override;

    std::string GetString(const std::string& section, const std::string& key, const std::string& fallback,
                          int capacity) override;
    bool WriteString(const std::string& section, const std::string& key, const std::string& value) override;
    bool Update(const std::function<void(Profile& file)>& change) override;
    std::string Problem() const override { return problem_; }

    const std::string& path() const { return path_; }

private:
    struct Cache;
    void report(const std::string& reason);

    std::string path_;
    ProblemHandler onProblem_;
    std::string problem_;
    bool reported_ = false;
    std::unique_ptr<Cache> cache_;
};

// Where the settings file lives: $VORTELLE_INI, else
// $XDG_CONFIG_HOME/vortelle/<fileName> (~/.config/vortelle/<fileName>).
std::string DefaultProfilePath(const std::string& fileName);

}  // namespace vortelle::platform
