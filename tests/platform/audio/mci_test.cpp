/*
 * Runs CdAudioMci, which reads MCI command strings and drives a CdAudioDevice, through scripted
 * command sequences. For each step it checks the returned error, the reply text as cut to the
 * caller's buffer length, and that no byte lands past that length. After each script it compares
 * the calls that reached the drive with the expected ones, which shows that rejected commands
 * never touch it. Each script gets a fresh interpreter and a fresh FakeDrive, whose Open result
 * the script sets.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/mci.h"

namespace vortelle::platform {
namespace {

// Logs every call in order and opens with whatever result the script sets; TrackCount is fixed at
// 3, which is what makes track 4 out of range in the positions script.
class FakeDrive final : public CdAudioDevice {
public:
    OpenResult Open() override {
        log.push_back("open");
        return result;
    }
    int TrackCount() const override { return 3; }
    // The logged offset is the one CdAudioMci worked out, in CD frames of 75 per second: "3:1:2:3"
    // arrives as track 3 with (1 × 60 + 2) × 75 + 3 = 4653.
    bool Play(int track, std::uint32_t offset) override {
        log.push_back("play " + std::to_string(track) + "+" + std::to_string(offset));
        playing = true;
        return true;
    }
    void Stop() override {
        log.push_back("stop");
        playing = false;
    }
    bool Playing() const override { return playing; }
    void Close() override { log.push_back("close"); }

    OpenResult result = OpenResult::Ok;
    bool playing = false;
    std::vector<std::string> log;
};

// One command with its expected error and reply; length is the reply buffer size handed over, 50
// unless a step sets it.
struct Step {
    const char* command;
    MCIERROR error;
    const char* reply;
    unsigned length = 50;
};

// Each script runs on a fresh device; every step's error and reply are checked.
TEST(CdAudioMci, CommandStrings) {
    struct Script {
        const char* name;
        CdAudioDevice::OpenResult open;
        std::vector<Step> steps;
        std::vector<std::string> device;  // what reached the drive
    };
    using R = CdAudioDevice::OpenResult;
    // In the second script a reply is cut to length − 1 characters plus its terminator: "cdaudio"
    // in 5 bytes reads "cdau", in 1 byte it reads empty, and "3" just fits in 2.
    const Script scripts[] = {
        {"the keys' sequence",
         R::Ok,
         {{"open cdaudio shareable", 0, "1"},
          {"capability cdaudio device type", 0, "cdaudio"},
          {"set cdaudio time format tmsf", 0, ""},
          {"play cdaudio from 2:0", 0, ""},
          {"status cdaudio mode", 0, "playing"},
          {"close cdaudio", 0, ""},
          {"status cdaudio mode", MCIERR_INVALID_DEVICE_NAME, ""}},
         {"open", "play 2+0", "close"}},
        {"replies cut to the length",
         R::Ok,
         {{"OPEN  CDAudio   Shareable", 0, "1"},
          {"capability cdaudio device type", 0, "cdau", 5},
          {"capability cdaudio device type", 0, "", 1},
          {"status cdaudio number of tracks", 0, "3", 2},
          {"close cdaudio", 0, ""}},
         {"open", "close"}},
        {"positions and their limits",
         R::Ok,
         {{"open cdaudio", 0, "1"},
          {"play cdaudio from 1:0", MCIERR_UNSUPPORTED_FUNCTION, ""},  // still minutes/seconds/frames
          {"set cdaudio time format tmsf", 0, ""},
          {"play cdaudio from 3:1:2:3", 0, ""},
          {"play cdaudio from 4:0", MCIERR_OUTOFRANGE, ""},
          {"play cdaudio from 0:0", MCIERR_OUTOFRANGE, ""},
          {"play cdaudio from 1:0:60", MCIERR_OUTOFRANGE, ""},
          {"play cdaudio from x", MCIERR_OUTOFRANGE, ""},
          {"play cdaudio from 1:0:0:0:0", MCIERR_OUTOFRANGE, ""},
          {"play cdaudio from 1", 0, ""},
          {"stop cdaudio", 0, ""},
          {"set cdaudio time format frames", MCIERR_BAD_TIME_FORMAT, ""},
          {"close cdaudio", 0, ""}},
         {"open", "play 3+4653", "play 1+0", "stop", "close"}},
        {"mistakes",
         R::Ok,
         {{"", MCIERR_UNRECOGNIZED_COMMAND, ""},
          {"eject cdaudio", MCIERR_UNRECOGNIZED_COMMAND, ""},
          {"open", MCIERR_MISSING_PARAMETER, ""},
          {"open waveaudio", MCIERR_INVALID_DEVICE_NAME, ""},
          {"play cdaudio from 1:0", MCIERR_INVALID_DEVICE_NAME, ""},  // not open
          {"open cdaudio exclusive", MCIERR_UNRECOGNIZED_KEYWORD, ""},
          {"open cdaudio shareable", 0, "1"},
          {"open cdaudio shareable", MCIERR_DEVICE_OPEN, ""},
          {"capability cdaudio", MCIERR_MISSING_PARAMETER, ""},
          {"capability cdaudio has video", MCIERR_UNRECOGNIZED_KEYWORD, ""},
          {"stop cdaudio notify", MCIERR_NO_WINDOW, ""},
          {"stop cdaudio wait", 0, ""},
          {"close cdaudio", 0, ""}},
         {"open", "stop", "close"}},
        {"no drive", R::NoDrive, {{"open cdaudio shareable", MCIERR_INVALID_DEVICE_NAME, ""}}, {"open"}},
        {"no disc",
         R::NoDisc,
         {{"open cdaudio shareable", MCIERR_DEVICE_NOT_READY, ""}, {"close cdaudio", MCIERR_INVALID_DEVICE_NAME, ""}},
         {"open", "close"}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        auto owned = std::make_unique<FakeDrive>();
        // The reference is taken before the drive is moved into the interpreter, so its log can
        // still be read after the steps; it stays valid while mci lives.
        FakeDrive& drive = *owned;
        drive.result = script.open;
        CdAudioMci mci(std::move(owned));
        for (const Step& step : script.steps) {
            SCOPED_TRACE(step.command);
            char reply[64];
            // Every byte starts as 'x', so a write at or past step.length shows up in the check
            // below; 64 bytes leave room past the default 50.
            std::fill(std::begin(reply), std::end(reply), 'x');
            EXPECT_EQ(mci.mciSendString(step.command, reply, step.length, 0), step.error);
            // A zero length gets no terminator, so the buffer is read as a string only when a
            // length was given.
            if (step.length > 0) {
                EXPECT_EQ(std::string(reply), step.reply);
            }
            EXPECT_EQ(reply[step.length], 'x') << "wrote past the buffer";
        }
        EXPECT_EQ(drive.log, script.device);
    }
}

// With no device even an open fails as an unknown device, and so does a close of what never
// opened.
TEST(CdAudioMci, WithoutADeviceNothingOpens) {
    CdAudioMci mci(nullptr);
    EXPECT_EQ(mci.mciSendString("open cdaudio shareable", nullptr, 0, 0), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(mci.mciSendString("close cdaudio", nullptr, 0, 0), MCIERR_INVALID_DEVICE_NAME);
}

}  // namespace
}  // namespace vortelle::platform
