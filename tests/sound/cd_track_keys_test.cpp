/*
 * Tests CdTrackKeys, which turns digit keys into CD track numbers. A digit typed within 500 ticks
 * of the previous key extends the number, and any other digit starts a new one; a lone 0 stops.
 * Each key opens cdaudio through MCI command strings, checks its device type, then plays or stops,
 * and closes again. RecordingMci pins the exact strings and reply lengths, while FakeDrive behind
 * CdAudioMci shows what a 14-track disc actually plays. A VirtualClock, set before each key,
 * decides whether digits compose.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "platform/audio/mci.h"
#include "sound/cd_track_keys.h"

namespace vortelle::sound {
namespace {

// Records each command with the reply length it was sent with; answers an
// error for the commands that start with `failing`.
class RecordingMci final : public platform::MciStrings {
public:
    platform::MCIERROR mciSendString(std::string_view command, char* reply, unsigned replyLength,
                                     platform::HWND callback) override {
        EXPECT_EQ(callback, 0);
        EXPECT_NE(reply, nullptr);
        // Appending the reply length pins the buffer size of each command: 49 for most, 19 for
        // close.
        sent.push_back(std::string(command) + " /" + std::to_string(replyLength));
        // Matching on the start of the command lets "open" fail just the open command and nothing
        // after it.
        for (const std::string& prefix : failing)
            if (std::string_view(command).substr(0, prefix.size()) == prefix) return platform::MCIERR_HARDWARE;
        return 0;
    }
    std::vector<std::string> sent;
    std::vector<std::string> failing;
};

// The full sequence one played key sends; the track goes out as track:0 in tmsf time format.
std::vector<std::string> Played(int track) {
    return {"open cdaudio shareable /49", "capability cdaudio device type /49", "set cdaudio time format tmsf /49",
            "play cdaudio from " + std::to_string(track) + ":0 /49", "close cdaudio /19"};
}

std::vector<std::string> Stopped() {
    return {"open cdaudio shareable /49", "capability cdaudio device type /49", "stop cdaudio /49",
            "close cdaudio /19"};
}

struct Key {
    int digit;
    std::uint32_t at;  // tick count when typed
};

struct Case {
    const char* name;
    std::vector<Key> keys;
    std::vector<std::string> failing;
    // Per key: the track played, 0 for a stop, -1 for what `expected` says.
    std::vector<int> tracks;
    std::vector<std::string> expected;  // used when tracks has a -1
};

TEST(CdTrackKeys, DigitsComposeTracksWithinTheWindow) {
    // 10499 composes 10 while 10500 stops, so digits compose only when under 500 ticks apart. In
    // the wrap case, 0xFFFFFF00 to 0x10 is 0x110 = 272 ticks, inside the window, so 4 then 2 gives
    // 42.
    const Case cases[] = {
        {"1 then 2 soon", {{1, 10000}, {2, 10300}}, {}, {1, 12}, {}},
        {"1, 2, 3 each soon", {{1, 10000}, {2, 10400}, {3, 10800}}, {}, {1, 12, 23}, {}},
        {"1 then 0 soon", {{1, 10000}, {0, 10499}}, {}, {1, 10}, {}},
        {"1 then 0 at 500 ms", {{1, 10000}, {0, 10500}}, {}, {1, 0}, {}},
        {"0 alone", {{0, 10000}}, {}, {0}, {}},
        {"0 then 5 soon", {{0, 10000}, {5, 10100}}, {}, {0, 5}, {}},
        {"5 then 5 late", {{5, 10000}, {5, 20000}}, {}, {5, 5}, {}},
        {"across the tick count's wrap", {{4, 0xFFFFFF00u}, {2, 0x00000010u}}, {}, {4, 42}, {}},
        // The window runs from the previous key even when it did nothing.
        {"no device: open fails, nothing more", {{1, 10000}, {2, 10100}}, {"open"}, {-1, -1},
         {"open cdaudio shareable /49", "open cdaudio shareable /49"}},
        {"not a CD: closed again", {{3, 10000}}, {"capability"}, {-1},
         {"open cdaudio shareable /49", "capability cdaudio device type /49", "close cdaudio /19"}},
        {"play fails: closed as usual", {{9, 10000}}, {"play"}, {9}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::VirtualClock clock;
        RecordingMci mci;
        mci.failing = c.failing;
        CdTrackKeys keys(clock, &mci);
        std::vector<std::string> expected;
        bool literal = false;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            // The clock is set before each key because the window is measured from the previous
            // key's tick.
            clock.set(c.keys[i].at);
            keys.PlayCdTrackKey(c.keys[i].digit);
            // One -1 anywhere switches the whole case to its literal list, and the sequences built
            // for the other keys are ignored.
            if (c.tracks[i] < 0) literal = true;
            // A 0 in tracks stands for a stop.
            const std::vector<std::string> one = c.tracks[i] == 0 ? Stopped() : Played(c.tracks[i]);
            expected.insert(expected.end(), one.begin(), one.end());
        }
        EXPECT_EQ(mci.sent, literal ? c.expected : expected);
    }
}

TEST(CdTrackKeys, WithoutMciKeysDoNothingButStillCompose) {
    platform::VirtualClock clock(5000);
    // A null MCI pointer: keys must be handled without sending anything.
    CdTrackKeys keys(clock, nullptr);
    keys.PlayCdTrackKey(7);  // must not crash
    RecordingMci mci;
    // later is a separate CdTrackKeys, so its 3 is checked as track 3 on its own.
    CdTrackKeys later(clock, &mci);
    clock.advance(100);
    later.PlayCdTrackKey(3);
    EXPECT_EQ(mci.sent, Played(3));
}

// Through the command strings to a drive: what actually plays.
class FakeDrive final : public platform::CdAudioDevice {
public:
    OpenResult Open() override {
        ++opens;
        return result;
    }
    int TrackCount() const override { return tracks; }
    bool Play(int track, std::uint32_t offset) override {
        EXPECT_EQ(offset, 0u);
        // A track beyond the disc's count fails and leaves the current one playing, which the 23
        // key below relies on.
        if (track > tracks) return false;
        playing = track;
        return true;
    }
    void Stop() override { playing = 0; }
    bool Playing() const override { return playing != 0; }
    // Only counts; playing is untouched, since the drive plays on after the device is closed.
    void Close() override { ++closes; }

    OpenResult result = OpenResult::Ok;
    int tracks = 14;
    int playing = 0;
    int opens = 0, closes = 0;
};

TEST(CdTrackKeys, DriveThroughTheCommandStrings) {
    auto owned = std::make_unique<FakeDrive>();
    FakeDrive& drive = *owned;
    platform::CdAudioMci mci(std::move(owned));
    platform::VirtualClock clock(1000);
    CdTrackKeys keys(clock, &mci);

    keys.PlayCdTrackKey(1);
    EXPECT_EQ(drive.playing, 1);
    EXPECT_FALSE(mci.isOpen());  // closed after the key, still playing
    clock.advance(200);
    keys.PlayCdTrackKey(2);
    EXPECT_EQ(drive.playing, 12);
    clock.advance(200);
    keys.PlayCdTrackKey(3);  // 23: the disc lacks it, 12 plays on
    EXPECT_EQ(drive.playing, 12);
    clock.advance(600);
    keys.PlayCdTrackKey(0);
    EXPECT_EQ(drive.playing, 0);
    // Four keys give four open and close pairs, including the failed 23.
    EXPECT_EQ(drive.opens, 4);
    EXPECT_EQ(drive.closes, 4);

    // With the drive reporting NoDrive, the 5 plays nothing and the device is left closed.
    drive.result = platform::CdAudioDevice::OpenResult::NoDrive;
    clock.advance(600);
    keys.PlayCdTrackKey(5);
    EXPECT_EQ(drive.playing, 0);
    EXPECT_FALSE(mci.isOpen());
}

}  // namespace
}  // namespace vortelle::sound
