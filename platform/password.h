// The screen-saver password: kept only as an Argon2id hash string (libsodium),
// checked against what the user types, with the memory that held the typed
// password wiped after use. The settings it lives in: "PWProtected" in the
// saver's own section says whether the saver asks for it; the hash is the
// key "Password" of section "ScreenSaver" in the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/profile.h"

namespace vortelle::platform {

// Texts 1000, 1002 and 1003 of the string table.
constexpr const char* kProtectedKey = "PWProtected";
constexpr const char* kPasswordSection = "ScreenSaver";
constexpr const char* kPasswordKey = "Password";

// A password in memory: wiped when it is dropped or grows, never copied.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text) { append(text); }
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { clear(); }

    void append(std::string_view text);
    void push_back(char c) { append(std::string_view(&c, 1)); }
    // Wipes and empties.
    void clear();
    std::string_view view() const { return {data_.get(), size_}; }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    friend bool operator==(const Secret& a, const Secret& b) { return a.view() == b.view(); }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Overwrites a buffer that held a password.
void WipeMemory(void* data, std::size_t size);
inline void WipeString(std::string& text) {
    WipeMemory(text.data(), text.size());
    text.clear();
}

// The longest password the prompt's field takes, in UTF-16 code units: how
// both the field and ICU count, so a character beyond U+FFFF counts twice.
// At most 3 bytes of UTF-8 a unit, a password line stays well inside a
// terminal's own line limit (4095 bytes).
constexpr int kMaxPasswordLength = 1024;
constexpr std::size_t kMaxPasswordBytes = 3 * std::size_t(kMaxPasswordLength);

// Why `text` cannot be a password the prompt can take (typed or pasted), as
// the end of a sentence ("is not UTF-8 text"); nothing when it can. The
// prompt takes UTF-8 text of at most kMaxPasswordLength units with no
// control characters (NUL, tab, line ends, C1).
std::optional<std::string> PasswordTextProblem(std::string_view text);

// The form a password is hashed and checked in: Unicode NFC, so "ä" typed as
// one character or as "a" and a combining diaeresis is the same password.
// Nothing when the text has a problem (see PasswordTextProblem).
std::optional<Secret> NormalisedPassword(std::string_view text);

// False when the hashing library cannot start (then no password can be set
// or checked, and none is asked for).
bool PasswordHashingReady();

// The Argon2id hash string of a non-empty password's normalised form, with
// libsodium's interactive limits; nothing when the text has a problem or
// hashing fails (out of memory).
std::optional<std::string> HashPassword(std::string_view password);

// What a stored value is: an Argon2id hash string this program can check, or
// why not. A well-formed hash whose memory or time cost is far above what
// HashPassword makes is refused: one check would stall the saver.
enum class StoredHash { Usable, NotAHash, CostTooHigh };
StoredHash ClassifyStoredHash(std::string_view stored);
inline bool IsPasswordHash(std::string_view stored) { return ClassifyStoredHash(stored) == StoredHash::Usable; }

// True only for a non-empty password whose normalised form matches a usable
// hash (or whose text as typed does: a hash made before passwords were
// normalised).
bool VerifyPassword(std::string_view hash, std::string_view password);

// The wait before the next try after `failures` wrong passwords in a row:
// 1 s, doubling with each further one, at most 30 s.
std::uint32_t RetryDelayMs(int failures);

// The password settings of one settings file.
class PasswordSettings {
public:
    using Warn = std::function<void(const std::string& line)>;
    // `settingsSection` holds "PWProtected"; `warn` gets the one line said
    // about a stored value that is not a hash (default: standard error).
    PasswordSettings(Profile& profile, std::string settingsSection, Warn warn = {});

    bool protectionOn();
    // The stored hash; empty when none is set or the stored value is not a
    // hash (said once, through `warn`).
    std::string storedHash();
    bool passwordSet() { return !storedHash().empty(); }
    // The hash the saver must ask for: protection on and a password set.
    std::optional<std::string> requiredHash();
    // Against the stored hash; false when none is set.
    bool verify(std::string_view password);

    // A non-empty password is hashed and stored, with protection as given; an
    // empty one removes the password and turns protection off. False when the
    // hash could not be made or the file not written.
    bool change(std::string_view newPassword, bool protect);

private:
    Profile& profile_;
    std::string section_;
    Warn warn_;
    bool warned_ = false;
};

// One line from `in` without its line end, for a password: on a terminal
// the prompt goes to `prompt` and the typing is not echoed; otherwise the
// line is read as it comes and no prompt is written. Nothing at end of input.
// Of a line longer than kMaxPasswordBytes, one byte more is kept (enough to
// tell it is too long) and the rest of the line is read and dropped.
std::optional<Secret> ReadPasswordLine(std::FILE* in, std::FILE* prompt, const char* promptText);

}  // namespace vortelle::platform
