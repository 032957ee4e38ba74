/*
 * Reads the idle keys of [windows] through the profile. Missing values keep the defaults, and a
 * rejected timeout is described in `problem` instead of failing the read.
 */
#include "settings/idle_settings.h"

#include <charconv>

namespace vortelle::settings {

namespace {

// Strips spaces and tabs at both ends. An all-blank value comes back empty and is treated as
// missing.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

IdleSettings ReadIdleSettings(platform::Profile& profile) {
    IdleSettings result;
    const std::string timeout = Trimmed(profile.GetString(kIdleSection, "ScreenSaveTimeOut", "", 64));
    if (!timeout.empty()) {
        std::uint64_t seconds = 0;
        const auto [end, ec] = std::from_chars(timeout.data(), timeout.data() + timeout.size(), seconds);
        // from_chars must use up the whole text: "600s", "-5" and "0" are refused, and so is a
        // number too large for 64 bits. "  90 " is accepted as 90.
        if (ec != std::errc() || end != timeout.data() + timeout.size() || seconds < 1 || seconds > kMaxIdleSeconds)
            result.problem = "ScreenSaveTimeOut=" + timeout + " in [" + kIdleSection +
                             "] is not a number of seconds from 1 to " + std::to_string(kMaxIdleSeconds) +
                             "; using " + std::to_string(kDefaultIdleSeconds);
        else
            result.timeoutSeconds = std::uint32_t(seconds);
    }
    // As the system reads it: any number but 0 turns it on.
    result.active = profile.GetInt(kIdleSection, "ScreenSaveActive", 1) != 0;
    return result;
}

}  // namespace vortelle::settings
