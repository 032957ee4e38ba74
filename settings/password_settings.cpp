/*
 * Wraps one profile's password keys. storedHash reads and classifies the stored value;
 * requiredHash and verify build on it; change writes the hash and the protection flag. warned_
 * limits the warning to once per object, until change stores a new password.
 */
#include "settings/password_settings.h"

#include <sodium.h>

#include <cstdio>
#include <string>
#include <utility>

namespace vortelle::settings {

using namespace platform;

PasswordSettings::PasswordSettings(Profile& profile, std::string settingsSection, Warn warn)
    : profile_(profile), section_(std::move(settingsSection)), warn_(std::move(warn)) {
    // With no `warn` given, the warning line goes to standard error, prefixed "vortelle: ".
    if (!warn_) warn_ = [](const std::string& line) { std::fprintf(stderr, "vortelle: %s\n", line.c_str()); };
}

bool PasswordSettings::protectionOn() { return profile_.GetInt(section_, kProtectedKey, 0) != 0; }

std::string PasswordSettings::storedHash() {
    // Room for more than a hash, so that a longer value is seen as not one.
    std::string stored = profile_.GetString(kPasswordSection, kPasswordKey, "", crypto_pwhash_STRBYTES + 64);
    if (stored.empty()) return {};
    // Any value that is not Usable is reported at most once, wiped, and returned as empty, so
    // callers treat it as no password.
    const StoredHash kind = ClassifyStoredHash(stored);
    if (kind == StoredHash::Usable) return stored;
    if (!warned_) {
        warned_ = true;
        const std::string where = "the stored password (key \"" + std::string(kPasswordKey) + "\" of section \"" +
                                  kPasswordSection + "\")";
        warn_(kind == StoredHash::CostTooHigh
                  ? where + " is a password hash refused for its cost (above " +
                        std::to_string(kMaxHashMemoryKiB / 1024) + " MiB of memory or " +
                        std::to_string(kMaxHashPasses) +
                        " passes, a check would stall the saver); no password is asked for until a new one is set"
                  : where + " is not a password hash; no password is asked for until a new one is set");
    }
    WipeString(stored);  // it may be a password someone wrote in clear
    return {};
}

std::optional<std::string> PasswordSettings::requiredHash() {
    // With protection off the hash is not read at all, so no warning is raised.
    if (!protectionOn()) return std::nullopt;
    std::string hash = storedHash();
    if (hash.empty()) return std::nullopt;
    return hash;
}

bool PasswordSettings::verify(std::string_view password) {
    const std::string hash = storedHash();
    // Ignores the protection flag: only the stored hash decides.
    return !hash.empty() && VerifyPassword(hash, password);
}

bool PasswordSettings::change(std::string_view newPassword, bool protect) {
    // Both writes are attempted even when the first fails; the result is true only when both
    // succeed.
    if (newPassword.empty()) {
        // Protection first: a file left half-changed never asks for a password that is gone.
        const bool off = profile_.WriteString(section_, kProtectedKey, "0");
        const bool removed = profile_.WriteString(kPasswordSection, kPasswordKey, "");
        return off && removed;
    }
    // A hashing failure writes nothing.
    const std::optional<std::string> hash = HashPassword(newPassword);
    if (!hash) return false;
    // The hash is written before the flag. If the flag write then fails, the new hash stays
    // stored, the flag keeps its old value, and false is returned.
    if (!profile_.WriteString(kPasswordSection, kPasswordKey, *hash)) return false;
    // Reset so that a bad value stored later is reported again.
    warned_ = false;
    return profile_.WriteString(section_, kProtectedKey, protect ? "1" : "0");
}

}  // namespace vortelle::settings
