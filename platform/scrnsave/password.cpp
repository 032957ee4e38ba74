#include "platform/scrnsave/password.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace vortelle::platform {

namespace {

constexpr std::string_view kArgon2idPrefix = "$argon2id$";
// Stored costs above these would make one check stall the saver for seconds
// or ask for more memory than a desktop can spare.
constexpr std::uint64_t kMaxMemoryKiB = crypto_pwhash_MEMLIMIT_MODERATE / 1024;
constexpr std::uint64_t kMaxPasses = crypto_pwhash_OPSLIMIT_SENSITIVE;
constexpr std::uint32_t kFirstRetryDelayMs = 1000;
constexpr std::uint32_t kLongestRetryDelayMs = 30000;

// The number after `name=` in the parameter list "m=65536,t=2,p=1".
std::optional<std::uint64_t> costParameter(std::string_view parameters, std::string_view name) {
    std::size_t at = 0;
    while (at <= parameters.size()) {
        std::size_t end = parameters.find(',', at);
        if (end == std::string_view::npos) end = parameters.size();
        const std::string_view item = parameters.substr(at, end - at);
        if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=') {
            const std::string_view digits = item.substr(name.size() + 1);
            std::uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
            return value;
        }
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace

Secret::Secret(Secret&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)), capacity_(std::exchange(other.capacity_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void Secret::append(std::string_view text) {
    if (text.empty()) return;
    if (size_ + text.size() > capacity_) {
        // Growing copies the text; the old buffer is wiped before it goes.
        const std::size_t capacity = std::max<std::size_t>({64, capacity_ * 2, size_ + text.size()});
        auto grown = std::make_unique<char[]>(capacity);
        if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
        if (data_) WipeMemory(data_.get(), capacity_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    std::memcpy(data_.get() + size_, text.data(), text.size());
    size_ += text.size();
}

void Secret::clear() {
    if (data_) WipeMemory(data_.get(), capacity_);
    size_ = 0;
}

void WipeMemory(void* data, std::size_t size) {
    if (data != nullptr && size != 0) sodium_memzero(data, size);
}

bool PasswordHashingReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::string> HashPassword(std::string_view password) {
    if (password.empty() || !PasswordHashingReady()) return std::nullopt;
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    std::string result(hash);
    if (result.rfind(kArgon2idPrefix, 0) != 0) return std::nullopt;  // an older library's default
    return result;
}

bool IsPasswordHash(std::string_view stored) {
    if (!PasswordHashingReady()) return false;
    if (stored.size() >= crypto_pwhash_STRBYTES || stored.substr(0, kArgon2idPrefix.size()) != kArgon2idPrefix)
        return false;
    const std::string text(stored);
    if (text.find('\0') != std::string::npos) return false;
    // -1: not a hash string of the library's algorithm.
    if (crypto_pwhash_str_needs_rehash(text.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) < 0)
        return false;
    // "$argon2id$v=19$m=...,t=...,p=...$salt$hash"
    const std::size_t costs = text.find('$', kArgon2idPrefix.size()) + 1;
    const std::size_t costsEnd = text.find('$', costs);
    if (costs == 0 || costsEnd == std::string::npos) return false;
    const std::string_view parameters = std::string_view(text).substr(costs, costsEnd - costs);
    const auto memory = costParameter(parameters, "m");
    const auto passes = costParameter(parameters, "t");
    return memory && passes && *memory <= kMaxMemoryKiB && *passes <= kMaxPasses;
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
    if (password.empty() || !IsPasswordHash(hash)) return false;
    const std::string text(hash);
    return crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
}

std::uint32_t RetryDelayMs(int failures) {
    if (failures <= 0) return 0;
    std::uint32_t delay = kFirstRetryDelayMs;
    for (int i = 1; i < failures && delay < kLongestRetryDelayMs; ++i) delay *= 2;
    return std::min(delay, kLongestRetryDelayMs);
}

}  // namespace vortelle::platform
