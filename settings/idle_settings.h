// When the desktop's screen saver starts: the [windows] section of the
// settings file, where the system keeps it.
//   ScreenSaveTimeOut  seconds of idle before the saver starts (default 600)
//   ScreenSaveActive   1: start it; 0: the idle watcher starts nothing
#pragma once

#include <cstdint>
#include <string>

#include "platform/profile/profile.h"

namespace vortelle::settings {

inline constexpr const char* kIdleSection = "windows";
inline constexpr std::uint32_t kDefaultIdleSeconds = 600;
// A week: beyond that nobody is waiting for a screen saver.
inline constexpr std::uint32_t kMaxIdleSeconds = 7 * 24 * 3600;

struct IdleSettings {
    std::uint32_t timeoutSeconds = kDefaultIdleSeconds;
    bool active = true;
    // What was wrong with a stored value (the default was taken); empty when nothing.
    std::string problem;
};

IdleSettings ReadIdleSettings(platform::Profile& profile);

}  // namespace vortelle::settings
