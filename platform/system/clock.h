// Tick clock and calendar time: a 32-bit millisecond tick count that wraps
// (intervals are unsigned differences) and calendar seconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace vortelle::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // GetTickCount: milliseconds since an arbitrary start, wrapping at 2^32.
    virtual std::uint32_t GetTickCount() const = 0;
    // Calendar time in seconds since 1970.
    virtual std::int64_t calendarSeconds() const = 0;
};

// Real time: a steady clock for ticks, the system clock for the calendar.
class SteadyClock final : public Clock {
public:
    SteadyClock() : start_(std::chrono::steady_clock::now()) {}
    std::uint32_t GetTickCount() const override {
        auto elapsed = std::chrono::steady_clock::now() - start_;
        return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
    std::int64_t calendarSeconds() const override {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// Time that moves only when the caller says so (headless render, tests).
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::uint32_t ticks = 0, std::int64_t calendar = 0)
        : ticks_(ticks), calendar_(calendar) {}
    std::uint32_t GetTickCount() const override { return ticks_; }
    std::int64_t calendarSeconds() const override { return calendar_; }
    void set(std::uint32_t ticks) { ticks_ = ticks; }
    void advance(std::uint32_t ms) { ticks_ += ms; }
    void setCalendar(std::int64_t seconds) { calendar_ = seconds; }

private:
    std::uint32_t ticks_;
    std::int64_t calendar_;
};

}  // namespace vortelle::platform
