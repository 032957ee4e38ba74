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

// False when the hashing library cannot start (then no password can be set
// or checked, and none is asked for).
bool PasswordHashingReady();

// The Argon2id hash string of a non-empty password, with libsodium's
// interactive limits; nothing when hashing fails (out of memory).
std::optional<std::string> HashPassword(std::string_view password);

// Whether a stored value is an Argon2id hash string this program can check:
// well formed, and with a cost that cannot stall the saver (a hand-edited
// memory or time cost far above what HashPassword makes is refused).
bool IsPasswordHash(std::string_view stored);

// True only for a non-empty password that matches a valid hash.
bool VerifyPassword(std::string_view hash, std::string_view password);

// The wait before the next try after `failures` wrong passwords in a row:
// 1 s, doubling with each further one, at most 30 s.
std::uint32_t RetryDelayMs(int failures);

}  // namespace vortelle::platform
