// The screen-saver password: kept only as an Argon2id hash string (libsodium),
// checked against what the user types, with the memory that held the typed
// password wiped after use. Where it is stored: settings/password_settings.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>


namespace vortelle::platform {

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
// The highest costs checked: libsodium's moderate memory limit, its sensitive
// number of passes.
constexpr std::uint64_t kMaxHashMemoryKiB = 262144;  // 256 MiB
constexpr std::uint64_t kMaxHashPasses = 4;
inline bool IsPasswordHash(std::string_view stored) { return ClassifyStoredHash(stored) == StoredHash::Usable; }

// True only for a non-empty password whose normalised form matches a usable
// hash (or whose text as typed does: a hash made before passwords were
// normalised).
bool VerifyPassword(std::string_view hash, std::string_view password);

// The wait before the next try after `failures` wrong passwords in a row:
// 1 s, doubling with each further one, at most 30 s.
std::uint32_t RetryDelayMs(int failures);

}  // namespace vortelle::platform
