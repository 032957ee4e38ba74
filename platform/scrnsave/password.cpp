/*
 * Checks, normalises, hashes and verifies saver passwords with libsodium's Argon2id hash strings
 * and ICU's NFC normalisation, holding password bytes in Secret or wiped buffers.
 * PasswordTextProblem screens typed text. NormalisedPassword turns accepted text into NFC UTF-8,
 * and HashPassword and VerifyPassword both work on that form. ClassifyStoredHash reads the cost
 * parameters from a stored string, so a hash too costly to check can be told apart from one that
 * is not a hash. RetryDelayMs gives the wait after failed attempts.
 */
#include "platform/scrnsave/password.h"

#include <sodium.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vortelle::platform {

namespace {

constexpr std::string_view kArgon2idPrefix = "$argon2id$";
// Stored costs above these would make one check stall the saver for seconds
// or ask for more memory than a desktop can spare.
static_assert(kMaxHashMemoryKiB == crypto_pwhash_MEMLIMIT_MODERATE / 1024);
static_assert(kMaxHashPasses == crypto_pwhash_OPSLIMIT_SENSITIVE);
constexpr std::uint32_t kFirstRetryDelayMs = 1000;
constexpr std::uint32_t kLongestRetryDelayMs = 30000;

// The number after `name=` in the parameter list "m=65536,t=2,p=1".
std::optional<std::uint64_t> costParameter(std::string_view parameters, std::string_view name) {
    // An item matches only when the name is followed directly by '=', so "mt=5" is not t. A
    // missing name gives nullopt.
    std::size_t at = 0;
    while (at <= parameters.size()) {
        std::size_t end = parameters.find(',', at);
        if (end == std::string_view::npos) end = parameters.size();
        const std::string_view item = parameters.substr(at, end - at);
        // The size test keeps item[name.size()] in bounds.
        if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=') {
            const std::string_view digits = item.substr(name.size() + 1);
            std::uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // Trailing non-digits ("t=2x"), no digits ("t=") or a value beyond 64 bits reject the
            // parameter instead of reading a prefix.
            if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
            return value;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// A buffer that held a password, wiped when it goes.
template <typename T>
class WipedBuffer {
public:
    // make_unique<T[]> value-initialises, so the buffer starts zeroed; capacity() narrows to int32
    // for ICU's length arguments.
    explicit WipedBuffer(std::size_t size) : data_(std::make_unique<T[]>(size)), size_(size) {}
    ~WipedBuffer() { WipeMemory(data_.get(), size_ * sizeof(T)); }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    T* data() { return data_.get(); }
    std::int32_t capacity() const { return std::int32_t(size_); }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_;
};

}  // namespace

// Gives a sentence fragment for the first problem found, or nullopt. Length is counted in UTF-16
// units, so a character outside the BMP (four UTF-8 bytes) counts as two.
std::optional<std::string> PasswordTextProblem(std::string_view text) {
    // Past this many bytes no UTF-8 text fits the field, whatever it holds.
    if (text.size() > kMaxPasswordBytes)
        return "is longer than the " + std::to_string(kMaxPasswordLength) + " characters the prompt takes";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    int units = 0;
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        // U8_NEXT advances at past one character and yields a negative c for a malformed sequence.
        U8_NEXT(bytes, at, length, c);
        if (c < 0) return std::string("is not UTF-8 text (the prompt only ever gives UTF-8)");
        if (c == 0) return std::string("holds a NUL byte, which no keyboard types");
        // Rejects C0 controls, including tab and line breaks, and DEL through the C1 range; a tab
        // is reported as "U+0009".
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            return std::string("holds a control character (") + code + "), which the prompt does not take";
        }
        units += U16_LENGTH(c);
    }
    if (units > kMaxPasswordLength)
        return "is longer than the " + std::to_string(kMaxPasswordLength) + " characters the prompt takes";
    return std::nullopt;
}

// Gives nullopt for rejected text or an ICU failure, and an empty Secret for empty text without
// calling ICU. Text already in NFC comes back as its original bytes.
std::optional<Secret> NormalisedPassword(std::string_view text) {
    if (PasswordTextProblem(text)) return std::nullopt;
    if (text.empty()) return Secret();
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return std::nullopt;
    // Every buffer the text passes through is ours, so each is wiped. NFC
    // makes text at most three times longer, so ICU never grows one itself.
    WipedBuffer<UChar> utf16(std::size_t(kMaxPasswordLength) + 1);
    std::int32_t utf16Length = 0;
    u_strFromUTF8(utf16.data(), utf16.capacity(), &utf16Length, text.data(), std::int32_t(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    if (unorm2_isNormalized(nfc, utf16.data(), utf16Length, &status) && U_SUCCESS(status)) return Secret(text);
    // A failed normalisation test falls through to normalising, with the status reset first.
    status = U_ZERO_ERROR;
    WipedBuffer<UChar> normal(3 * std::size_t(utf16Length) + 1);
    const std::int32_t normalLength =
        unorm2_normalize(nfc, utf16.data(), utf16Length, normal.data(), normal.capacity(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    // A UTF-16 unit becomes at most three UTF-8 bytes and a surrogate pair four, so four bytes per
    // unit bounds the output.
    WipedBuffer<char> utf8(4 * std::size_t(normalLength) + 1);
    std::int32_t utf8Length = 0;
    u_strToUTF8(utf8.data(), utf8.capacity(), &utf8Length, normal.data(), normalLength, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return Secret(std::string_view(utf8.data(), std::size_t(utf8Length)));
}

// The source is left empty with capacity 0, so its own clear() has nothing to wipe.
Secret::Secret(Secret&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)), capacity_(std::exchange(other.capacity_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        // The buffer being replaced is wiped before this object takes the other's.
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
    // Wipes the whole capacity, not just size, and keeps the buffer for reuse.
    if (data_) WipeMemory(data_.get(), capacity_);
    size_ = 0;
}

void WipeMemory(void* data, std::size_t size) {
    if (data != nullptr && size != 0) sodium_memzero(data, size);
}

bool PasswordHashingReady() {
    // The function-local static runs sodium_init once; a failure is remembered, and every later
    // call returns false.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::string> HashPassword(std::string_view password) {
    // Empty passwords are never hashed. The NFC form is hashed at interactive costs into a fixed
    // buffer of crypto_pwhash_STRBYTES.
    if (password.empty() || !PasswordHashingReady()) return std::nullopt;
    const std::optional<Secret> normal = NormalisedPassword(password);
    if (!normal) return std::nullopt;
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, normal->view().data(), normal->size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    std::string result(hash);
    if (result.rfind(kArgon2idPrefix, 0) != 0) return std::nullopt;  // an older library's default
    return result;
}

StoredHash ClassifyStoredHash(std::string_view stored) {
    if (!PasswordHashingReady()) return StoredHash::NotAHash;
    // The checks run in order: size below STRBYTES and the argon2id prefix, no embedded NUL (c_str
    // would cut the string there), the library's own parse, then the cost limits.
    if (stored.size() >= crypto_pwhash_STRBYTES || stored.substr(0, kArgon2idPrefix.size()) != kArgon2idPrefix)
        return StoredHash::NotAHash;
    const std::string text(stored);
    if (text.find('\0') != std::string::npos) return StoredHash::NotAHash;
    // -1: not a hash string of the library's algorithm.
    if (crypto_pwhash_str_needs_rehash(text.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) < 0)
        return StoredHash::NotAHash;
    // "$argon2id$v=19$m=...,t=...,p=...$salt$hash"
    const std::size_t costs = text.find('$', kArgon2idPrefix.size()) + 1;
    // costs is one past the '$' after the version field. If there is none, npos + 1 wraps to 0,
    // which the next test catches.
    const std::size_t costsEnd = text.find('$', costs);
    if (costs == 0 || costsEnd == std::string::npos) return StoredHash::NotAHash;
    const std::string_view parameters = std::string_view(text).substr(costs, costsEnd - costs);
    const auto memory = costParameter(parameters, "m");
    const auto passes = costParameter(parameters, "t");
    if (!memory || !passes) return StoredHash::NotAHash;
    // Exceeding either limit gives CostTooHigh rather than NotAHash, so a well-formed but too
    // costly hash stays distinguishable from junk.
    return *memory <= kMaxHashMemoryKiB && *passes <= kMaxHashPasses ? StoredHash::Usable : StoredHash::CostTooHigh;
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
    // The NFC form is tried first. The raw bytes get a second check only when they differ from it
    // or normalising failed, so the same bytes are never verified twice.
    if (password.empty() || !IsPasswordHash(hash)) return false;
    const std::string text(hash);
    const std::optional<Secret> normal = NormalisedPassword(password);
    if (normal && crypto_pwhash_str_verify(text.c_str(), normal->view().data(), normal->size()) == 0) return true;
    // Typed text that normalising changed (or could not take) may match a
    // hash made of it as it was, before passwords were normalised.
    return (!normal || normal->view() != password) &&
           crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
}

std::uint32_t RetryDelayMs(int failures) {
    // Doubles from 1000 ms per failure after the first and caps at 30000: 1 gives 1000, 3 gives
    // 4000, and 6 gives 32000, cut to 30000. The loop stops at the cap, so a huge count cannot
    // overflow.
    if (failures <= 0) return 0;
    std::uint32_t delay = kFirstRetryDelayMs;
    for (int i = 1; i < failures && delay < kLongestRetryDelayMs; ++i) delay *= 2;
    return std::min(delay, kLongestRetryDelayMs);
}

}  // namespace vortelle::platform
