// The password settings of one settings file: "PWProtected" in the saver's
// own section says whether the saver asks for the password; its hash is the
// key "Password" of section "ScreenSaver" in the same file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/profile/profile.h"
#include "platform/scrnsave/password.h"

namespace vortelle::settings {

// Texts 1000, 1002 and 1003 of the string table.
constexpr const char* kProtectedKey = "PWProtected";
constexpr const char* kPasswordSection = "ScreenSaver";
constexpr const char* kPasswordKey = "Password";

// The password settings of one settings file.
class PasswordSettings {
public:
    using Warn = std::function<void(const std::string& line)>;
    // `settingsSection` holds "PWProtected"; `warn` gets the one line said
    // about a stored value that is not a hash (default: standard error).
    PasswordSettings(platform::Profile& profile, std::string settingsSection, Warn warn = {});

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
    platform::Profile& profile_;
    std::string section_;
    Warn warn_;
    bool warned_ = false;
};

}  // namespace vortelle::settings
