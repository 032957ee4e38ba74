/*
 * Runs ReadIdleSettings over a table of key sets and checks the delay in seconds, whether starting
 * is active, and whether a problem message came back. KeysProfile serves only the idle section and
 * cuts each value as a fixed buffer of the given capacity would.
 */
#include "settings/idle_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vortelle::settings {
namespace {

// The [windows] keys as a file would hold them; a missing value is a missing key.
class KeysProfile final : public platform::Profile {
public:
    explicit KeysProfile(std::map<std::string, std::string> keys) : keys_(std::move(keys)) {}
    // Any other section, or a key not in the map, yields the fallback, so the reader's own
    // defaults are what an absent key tests.
    std::string GetString(const std::string& section, const std::string& key, const std::string& fallback,
                          int capacity) override {
        auto it = keys_.find(key);
        const std::string value = section == kIdleSection && it != keys_.end() ? it->second : fallback;
        // A capacity below 1 gives an empty string; otherwise at most capacity minus one
        // characters survive, e.g. capacity 8 keeps 7.
        return capacity < 1 ? std::string() : value.substr(0, std::size_t(capacity - 1));
    }
    // Writes are refused, so reading must not depend on storing anything.
    bool WriteString(const std::string&, const std::string&, const std::string&) override { return false; }

private:
    std::map<std::string, std::string> keys_;
};

struct Case {
    std::map<std::string, std::string> keys;
    std::uint32_t seconds;
    bool active;
    bool problem;
};

class IdleSettingsTest : public ::testing::TestWithParam<Case> {};

TEST_P(IdleSettingsTest, ReadsTheDelayAndWhetherToStart) {
    const Case& c = GetParam();
    KeysProfile profile(c.keys);
    const IdleSettings read = ReadIdleSettings(profile);
    EXPECT_EQ(read.timeoutSeconds, c.seconds);
    EXPECT_EQ(read.active, c.active);
    // Only the presence of a message is compared; streaming it shows its text when a row fails.
    EXPECT_EQ(!read.problem.empty(), c.problem) << read.problem;
}

// An empty map gives 600 seconds and active. Surrounding spaces are tolerated (" 60 " reads 60).
// 604800, seven days, is the largest delay accepted, and 604801 falls back to 600 with a message.
// Only "0" turns starting off, so "2" still counts as active. A blank value is treated as absent
// and gives no message.
INSTANTIATE_TEST_SUITE_P(
    Table, IdleSettingsTest,
    ::testing::Values(Case{{}, 600, true, false},
                      Case{{{"ScreenSaveTimeOut", "300"}, {"ScreenSaveActive", "1"}}, 300, true, false},
                      Case{{{"ScreenSaveTimeOut", " 60 "}}, 60, true, false},
                      Case{{{"ScreenSaveTimeOut", "604800"}}, 604800, true, false},
                      Case{{{"ScreenSaveActive", "0"}}, 600, false, false},
                      Case{{{"ScreenSaveActive", "2"}}, 600, true, false},
                      Case{{{"ScreenSaveTimeOut", ""}}, 600, true, false},
                      // Values that cannot be a delay: the default, and the user is told.
                      Case{{{"ScreenSaveTimeOut", "0"}}, 600, true, true},
                      Case{{{"ScreenSaveTimeOut", "-5"}}, 600, true, true},
                      Case{{{"ScreenSaveTimeOut", "10 minutes"}}, 600, true, true},
                      Case{{{"ScreenSaveTimeOut", "604801"}}, 600, true, true},
                      Case{{{"ScreenSaveTimeOut", "99999999999999999999"}}, 600, true, true}));

}  // namespace
}  // namespace vortelle::settings
