// Saving runs with sound: the headless render with a WAV file, the saver
// window's audio mode, and a golden run that pins a run with sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/audio_file.h"
#include "platform/scrnsave/screensaver_library.h"
#include "platform/audio/wave_input.h"
#include "saver/headless_run.h"
#include "saver/palette.h"
#include "saver/saver_run.h"
#include "saver/saver_window.h"
#include "tests/lib/golden.h"
#include "tests/lib/wav_writer.h"

namespace vortelle::saver {
namespace {

using namespace platform;

constexpr int kRate = 22050;

// Seconds of a square wave whose period is `period` frames (0: silence).
void append(std::vector<int>& samples, double seconds, int period, int amplitude, int rate = kRate) {
    const int frames = int(seconds * rate);
    for (int i = 0; i < frames; ++i)
        samples.push_back(period == 0 ? 0 : ((i % period) < period / 2 ? amplitude : -amplitude));
}

// Silence, a burst, a pause, a low tone, then a middle one without a pause.
std::vector<int> soundScript() {
    std::vector<int> s;
    append(s, 1.0, 0, 0);
    append(s, 0.5, 16, 12000);
    append(s, 1.0, 0, 0);
    append(s, 2.0, 128, 10000);  // band 6: long lines
    append(s, 3.5, 32, 10000);   // band 4: short lines (the length moves by 3 a reading at most)
    return s;
}

std::function<std::unique_ptr<WaveDevice>()> fileDevice(const std::vector<int>& samples, int rate = kRate) {
    // A file of its own each: the device reads it only as the run plays.
    static int made = 0;
    const auto path = testing::TempDir("soundrun") / ("script" + std::to_string(++made) + ".wav");
    EXPECT_TRUE(testing::WriteWav(path, rate, 1, 16, samples));
    return [path] { return std::make_unique<AudioFileDevice>(path.string(), nullptr); };
}

void audioSettings(settings::Parameters& p) {
    p.Audio = 1;
    p.Symmetry = 4;
    p.Depth = 1;
    p.Reflections = 0;
    p.Floating = 0;
    p.Migrating = 0;
    p.Cheese = 0;
    p.LineSize = 100;
}

struct Record {
    std::string tag;
    std::vector<double> values;
};

std::vector<Record> parse(const std::vector<std::string>& lines) {
    std::vector<Record> out;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        Record r;
        in >> r.tag;
        for (double v; in >> v;) r.values.push_back(v);
        out.push_back(std::move(r));
    }
    return out;
}

// The longest side of a traced primitive.
double extent(const Record& line) {
    double best = 0;
    const std::size_t points = line.values.size() / 2;
    for (std::size_t a = 0; a < points; ++a)
        for (std::size_t b = a + 1; b < points; ++b)
            best = std::max(best, std::hypot(line.values[2 * a] - line.values[2 * b],
                                             line.values[2 * a + 1] - line.values[2 * b + 1]));
    return best;
}

// The mean primitive size between two readings (by their number).
double meanExtent(const std::vector<Record>& records, int fromReading, int toReading) {
    int reading = -1;
    double sum = 0;
    int count = 0;
    for (const Record& r : records) {
        if (r.tag == "reading") ++reading;
        if (r.tag == "line" && reading >= fromReading && reading < toReading) {
            sum += extent(r);
            ++count;
        }
    }
    return count == 0 ? 0 : sum / count;
}

int readingAt(double seconds) { return int(seconds * kRate / 512); }

TEST(SoundRun, ReadingsDriveDesignsAndTheLineLength) {
    testing::MemoryTrace trace;
    HeadlessRunOptions options;
    options.width = 640;
    options.height = 480;
    options.seed = 9;
    options.milliseconds = 8000;
    options.trace = trace.get();
    options.services.loadSettings = audioSettings;
    options.waveDevice = fileDevice(soundScript());
    RunHeadless(options);
    const std::vector<Record> records = parse(trace.lines());

    // One reading per 512 frames, each with its nine values.
    std::vector<const Record*> readings;
    for (const Record& r : records)
        if (r.tag == "reading") readings.push_back(&r);
    EXPECT_EQ(int(readings.size()), int(8000.0 * kRate / 512 / 1000));
    for (const Record* r : readings) ASSERT_EQ(r->values.size(), 10u);
    EXPECT_EQ(readings[10]->values[0], 0.0);   // silence
    EXPECT_GT(readings[50]->values[0], 800.0);  // the burst
    EXPECT_GT(readings[50]->values[1 + 3], 100.0);  // period 16: band 3

    // Designs: the first at creation, then one on the burst and one on the
    // low tone after the pause, each right after the reading that started it.
    std::vector<std::size_t> designs;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].tag == "design") designs.push_back(i);
    ASSERT_EQ(designs.size(), 3u);
    int reading = -1;
    std::vector<int> designReadings;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].tag == "reading") ++reading;
        if (records[i].tag == "design" && i > designs[0]) {
            ASSERT_EQ(records[i - 1].tag, "reading");
            EXPECT_GT(records[i - 1].values[0], 800.0);
            designReadings.push_back(reading);
        }
    }
    ASSERT_EQ(designReadings.size(), 2u);
    EXPECT_NEAR(designReadings[0], readingAt(1.0), 1);
    EXPECT_NEAR(designReadings[1], readingAt(2.5), 1);

    // Long lines at the end of the low tone, short ones at the end of the middle one.
    const double low = meanExtent(records, readingAt(4.0), readingAt(4.5));
    const double middle = meanExtent(records, readingAt(7.5), readingAt(8.0));
    EXPECT_GT(low, 100.0);
    EXPECT_LT(middle, low / 4) << low;
}

// A saver window on a virtual clock with a wave input of its own.
struct AudioSaver {
    AudioSaver(std::function<std::unique_ptr<WaveDevice>()> device, std::function<void(settings::Parameters&)> load,
               MciStrings* mci = nullptr)
        : run(clock, {.width = 320,
                      .height = 240,
                      .endOnInput = true,
                      .services = SaverServices{.loadSettings = std::move(load), .mci = mci},
                      .saver = SaverOptions{3u, nullptr},
                      .waveDevice = std::move(device)}) {
        run.Create();
        hwnd = run.window();
    }
    void runTo(std::uint32_t tick) {
        while (clock.GetTickCount() < tick && system.IsWindow(hwnd)) {
            clock.advance(1);
            run.Pump();
        }
    }

    VirtualClock clock;
    SaverRun run;
    WindowSystem& system = run.system();
    WaveInput& input = run.waveInput();
    SaverWindow& saver = run.saver();
    HWND hwnd = 0;
};

TEST(SoundRun, ABufferDueWithATickIsHandledFirst) {
    // Buffers return at 24, 47, 70, 93, 117 and 140 ms; ticks every 20 ms.
    // The sixth reading and the seventh tick fall on the same millisecond.
    testing::MemoryTrace trace;
    HeadlessRunOptions options;
    options.width = 320;
    options.height = 240;
    options.seed = 1;
    options.milliseconds = 150;
    options.trace = trace.get();
    options.services.loadSettings = [](settings::Parameters& p) {
        p.Audio = 1;
        p.SpeedGroupSize = 1;
        p.SpeedInterval = 20;
    };
    std::vector<int> quiet;
    append(quiet, 1.0, 0, 0);
    options.waveDevice = fileDevice(quiet);
    RunHeadless(options);
    int readings = 0;
    std::vector<int> readingsBeforeStep;
    for (const std::string& line : trace.lines()) {
        if (line.rfind("reading ", 0) == 0) ++readings;
        if (line.rfind("step ", 0) == 0) readingsBeforeStep.push_back(readings);
    }
    ASSERT_EQ(readingsBeforeStep.size(), 7u);
    EXPECT_EQ(readingsBeforeStep, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(SoundRun, ListeningChangesTheSaversOwnTimetable) {
    testing::MemoryTrace trace;
    HeadlessRunOptions options;
    options.width = 640;
    options.height = 480;
    options.seed = 2;
    options.milliseconds = 25000;
    options.trace = trace.get();
    options.services.loadSettings = [](settings::Parameters& p) {
        audioSettings(p);
        p.Symmetry = 31;
        p.Splitting = 20;
        p.refreshIntervalMs = 5000;
    };
    std::vector<int> sound;
    append(sound, 1.0, 0, 0);
    append(sound, 0.3, 16, 9000);
    append(sound, 24.0, 0, 0);
    options.waveDevice = fileDevice(sound);
    RunHeadless(options);
    // The refresh interval is a week: only the first design (drawn before
    // capture starts) and the burst's, whose Symmetry is capped at 12.
    std::vector<std::string> designs;
    for (const std::string& line : trace.lines())
        if (line.rfind("design ", 0) == 0) designs.push_back(line);
    ASSERT_EQ(designs.size(), 2u);
    EXPECT_EQ(designs[0].rfind("design 31 ", 0), 0u) << designs[0];
    EXPECT_EQ(designs[1].rfind("design 12 ", 0), 0u) << designs[1];
}

TEST(SoundRun, EndingTheSaverReturnsEveryBufferAndClosesTheDevice) {
    AudioSaver s(fileDevice(soundScript()), audioSettings);
    ASSERT_TRUE(s.saver.run().audioModeLive);
    EXPECT_EQ(s.saver.refreshIntervalMs(), settings::kOneWeekMs);
    EXPECT_EQ(s.saver.engine().state().splitInterval, 0);  // no periodic relocation
    s.runTo(1500);
    EXPECT_EQ(s.input.queuedBuffers(), 2u);
    // A digit of the main keyboard belongs to the CD keys; another key ends the run.
    s.system.PostMessage(s.hwnd, WM_KEYDOWN, '5', 0);
    s.runTo(1510);
    EXPECT_TRUE(s.system.IsWindow(s.hwnd));
    s.system.PostMessage(s.hwnd, WM_KEYDOWN, 0x41, 0);
    s.runTo(1600);
    EXPECT_FALSE(s.system.IsWindow(s.hwnd));
    EXPECT_EQ(s.input.queuedBuffers(), 0u);
    EXPECT_FALSE(s.input.isOpen());
    ASSERT_NE(s.saver.recorder(), nullptr);
    EXPECT_EQ(s.saver.recorder()->recorderWindow(), 0);
    EXPECT_FALSE(s.saver.recorder()->classRegistered());
}

TEST(SoundRun, ADesignStartedBySoundSetsTheSpeedFromItsOwnSpeed) {
    // Speed drawn at random at every design start; the loud reading that
    // starts a design must scale its speed bands by the new design's Speed.
    const auto randomSpeed = [](settings::Parameters& p) {
        audioSettings(p);
        p.PotLuck[4] = 1;
    };
    AudioSaver s(fileDevice(soundScript()), randomSpeed);
    ASSERT_TRUE(s.saver.run().audioModeLive);
    const double before = s.saver.run().baseSpeed;
    // y = ((20 + 20) × 1.5 + 10² / 30) × 0.02 = 1.26, with 100 / 30 = 3 in integers.
    sound::SoundReading loud{900.0, {0, 20, 20, 10, 0, 0, 0, 0}, 0};
    s.saver.ScreenSaverProc(s.hwnd, WM_SOUNDREADING, 0, LPARAM(&loud));
    const double after = s.saver.run().baseSpeed;
    ASSERT_NE(after, before) << "seed 3 draws the same Speed twice; pick another";
    const int expected = std::max(10, int(1.26 * after));
    EXPECT_EQ(s.saver.engine().state().motionSpeed, expected) << "Speed " << before << " then " << after;
    EXPECT_DOUBLE_EQ(s.saver.engine().state().accelY, 0.0003 * expected);
    EXPECT_EQ(s.saver.run().palette.currentIndex, s.saver.run().palette.entryCount);
}

// Only the commands that play or stop, as the keys sent them.
class TrackLog final : public MciStrings {
public:
    MCIERROR mciSendString(std::string_view command, char*, unsigned, HWND) override {
        const std::string text(command);
        if (text.rfind("play", 0) == 0 || text.rfind("stop", 0) == 0) sent.push_back(text);
        return 0;
    }
    std::vector<std::string> sent;
};

// A main-keyboard digit as the host delivers it: key down, character, key up.
void typeDigit(AudioSaver& s, char digit, WPARAM virtualKey) {
    s.system.PostMessage(s.hwnd, WM_KEYDOWN, virtualKey, 0);
    s.system.PostMessage(s.hwnd, WM_CHAR, WPARAM(digit), 0);
    s.system.PostMessage(s.hwnd, WM_KEYUP, virtualKey, 0);
}

TEST(SoundRun, MainKeyboardDigitsPlayTheCdAndKeypadDigitsEndTheRun) {
    TrackLog mci;
    AudioSaver s(fileDevice(soundScript()), audioSettings, &mci);
    ASSERT_TRUE(s.saver.run().audioModeLive);
    s.runTo(1000);
    typeDigit(s, '1', '1');
    s.runTo(1200);
    typeDigit(s, '2', '2');
    s.runTo(2000);
    typeDigit(s, '0', '0');
    s.runTo(2100);
    EXPECT_TRUE(s.system.IsWindow(s.hwnd));
    EXPECT_EQ(mci.sent, (std::vector<std::string>{"play cdaudio from 1:0", "play cdaudio from 12:0", "stop cdaudio"}));
    typeDigit(s, '5', 0x65);  // VK_NUMPAD5
    s.runTo(2200);
    EXPECT_FALSE(s.system.IsWindow(s.hwnd));
    EXPECT_EQ(mci.sent.size(), 3u);
}

TEST(SoundRun, WithoutCaptureDigitsEndTheRunAndPlayNothing) {
    TrackLog mci;
    AudioSaver s([] { return std::make_unique<NoWaveDevice>(); }, audioSettings, &mci);
    ASSERT_FALSE(s.saver.run().audioModeLive);
    typeDigit(s, '3', '3');
    s.runTo(100);
    EXPECT_FALSE(s.system.IsWindow(s.hwnd));
    EXPECT_TRUE(mci.sent.empty());
}

// A device that turns up later, as a sound server started after the saver.
class LateDevice final : public WaveDevice {
public:
    LateDevice(std::unique_ptr<WaveDevice> inner, const bool& present) : inner_(std::move(inner)), present_(present) {}
    std::vector<std::string> DeviceNames() override {
        return present_ ? inner_->DeviceNames() : std::vector<std::string>{};
    }
    std::optional<unsigned> DefaultDevice() override { return present_ ? inner_->DefaultDevice() : std::nullopt; }
    bool Accepts(unsigned d, const PcmWaveFormat& f) override { return present_ && inner_->Accepts(d, f); }
    bool Open(unsigned d, const PcmWaveFormat& f) override { return present_ && inner_->Open(d, f); }
    void Start(std::uint32_t now) override { inner_->Start(now); }
    void Reset() override { inner_->Reset(); }
    void Close() override { inner_->Close(); }
    bool Fill(std::span<std::uint8_t> dst, std::uint32_t now) override { return inner_->Fill(dst, now); }
    std::optional<std::uint32_t> MsUntilFilled(std::size_t bytes, std::uint32_t now) const override {
        return inner_->MsUntilFilled(bytes, now);
    }

private:
    std::unique_ptr<WaveDevice> inner_;
    const bool& present_;
};

TEST(SoundRun, CaptureThatCannotStartIsTriedAgainEveryTenSeconds) {
    bool present = false;
    auto file = fileDevice(soundScript());
    AudioSaver s([&] { return std::make_unique<LateDevice>(file(), present); }, audioSettings);
    EXPECT_FALSE(s.saver.run().audioModeLive);
    EXPECT_EQ(s.saver.refreshIntervalMs(), 60000u);
    s.runTo(3000);
    present = true;
    s.runTo(10000);
    EXPECT_FALSE(s.saver.run().audioModeLive);  // not before the 10-second recolouring
    s.runTo(10100);
    EXPECT_TRUE(s.saver.run().audioModeLive);
    EXPECT_EQ(s.saver.refreshIntervalMs(), settings::kOneWeekMs);
    s.runTo(10200);
    EXPECT_EQ(s.input.queuedBuffers(), 2u);
    // Sound drives the colours now: no 10-second recolouring any more.
    const std::uint32_t recoloured = s.saver.lastRecolourTick();
    s.runTo(25000);
    EXPECT_EQ(s.saver.lastRecolourTick(), recoloured);
}

// A sound server's device as the saver sees it: its list may be missing, may
// arrive later (each arrival counted), and an open recording may be lost.
struct ServerState {
    bool present = true;
    bool lost = false;
    std::uint32_t lists = 1;
};

class ServerDevice final : public WaveDevice {
public:
    ServerDevice(std::unique_ptr<WaveDevice> inner, const ServerState& state) : inner_(std::move(inner)), state_(state) {}
    std::vector<std::string> DeviceNames() override {
        return state_.present ? inner_->DeviceNames() : std::vector<std::string>{};
    }
    std::optional<unsigned> DefaultDevice() override { return state_.present ? inner_->DefaultDevice() : std::nullopt; }
    bool Accepts(unsigned d, const PcmWaveFormat& f) override { return state_.present && inner_->Accepts(d, f); }
    bool Open(unsigned d, const PcmWaveFormat& f) override { return state_.present && inner_->Open(d, f); }
    void Start(std::uint32_t now) override { inner_->Start(now); }
    void Reset() override { inner_->Reset(); }
    void Close() override { inner_->Close(); }
    bool Fill(std::span<std::uint8_t> dst, std::uint32_t now) override { return !state_.lost && inner_->Fill(dst, now); }
    std::optional<std::uint32_t> MsUntilFilled(std::size_t bytes, std::uint32_t now) const override {
        return state_.lost ? std::nullopt : inner_->MsUntilFilled(bytes, now);
    }
    std::uint32_t ListsFound() const override { return state_.lists; }
    bool Lost() const override { return state_.lost; }

private:
    std::unique_ptr<WaveDevice> inner_;
    const ServerState& state_;
};

TEST(SoundRun, AfterTheServerGoesTheRunIsOneWithoutSoundUntilItReturns) {
    ServerState server;
    auto file = fileDevice(soundScript());
    AudioSaver s([&] { return std::make_unique<ServerDevice>(file(), server); }, [](settings::Parameters& p) {
        audioSettings(p);
        p.refreshIntervalMs = 4000;
    });
    ASSERT_TRUE(s.saver.run().audioModeLive);
    s.runTo(2000);
    const int splitting = s.saver.engine().inputs().params.splitting;
    server = {.present = false, .lost = true, .lists = 1};
    s.runTo(2100);
    EXPECT_FALSE(s.saver.run().audioModeLive);
    EXPECT_FALSE(s.input.isOpen());
    EXPECT_EQ(s.input.queuedBuffers(), 0u);
    EXPECT_EQ(s.saver.refreshIntervalMs(), 4000u);
    EXPECT_EQ(s.saver.engine().state().splitInterval, splitting);
    // Designs change on time, and colours every 10 s (capture tried with them).
    const std::uint32_t lostAt = s.saver.lastRecolourTick();
    EXPECT_GE(lostAt, 2000u);
    s.runTo(lostAt + 4100);
    EXPECT_GT(s.saver.lastDesignTick(), lostAt);
    s.runTo(lostAt + 10100);
    EXPECT_GT(s.saver.lastRecolourTick(), lostAt + 10000);
    EXPECT_FALSE(s.saver.run().audioModeLive);
    // The server is back: its new list is tried at once.
    server = {.present = true, .lost = false, .lists = 2};
    const std::uint32_t back = s.clock.GetTickCount();
    s.runTo(back + 100);
    EXPECT_TRUE(s.saver.run().audioModeLive);
    EXPECT_EQ(s.saver.refreshIntervalMs(), settings::kOneWeekMs);
    EXPECT_EQ(s.input.queuedBuffers(), 2u);
}

TEST(SoundRun, ASoundServerListArrivingLateIsTriedWithoutWaitingForTheRetry) {
    ServerState server{.present = false, .lost = false, .lists = 0};
    auto file = fileDevice(soundScript());
    AudioSaver s([&] { return std::make_unique<ServerDevice>(file(), server); }, audioSettings);
    EXPECT_FALSE(s.saver.run().audioModeLive);
    s.runTo(1500);
    server = {.present = true, .lost = false, .lists = 1};
    s.runTo(1600);
    EXPECT_TRUE(s.saver.run().audioModeLive);
}

TEST(SoundRun, SettingsTheRecordingCannotFollowAreSaidOnceWithWhatWasUsed) {
    const struct {
        const char* name;
        std::int16_t device;
        std::uint16_t rate;
        std::vector<std::string> said;
    } cases[] = {
        {"a device past the one there is", 1, 22050,
         {"RecordingDevice=1 names no recording device (there is 1); recording from the default input "
          "\"Audio file: script.wav\" instead"}},
        {"the largest device number", 32767, 22050,
         {"RecordingDevice=32767 names no recording device (there is 1); recording from the default input "
          "\"Audio file: script.wav\" instead"}},
        {"a negative device", -5, 22050,
         {"RecordingDevice=-5 names no recording device (there is 1); recording from the default input "
          "\"Audio file: script.wav\" instead"}},
        {"a rate no device records", 0, 1,
         {"AudioSampleRate=1 with AudioBitsPerSample=16 is not a format the recording device takes; recording at "
          "22050 Hz 16-bit instead"}},
        {"the default input and the usual format", -1, 22050, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerState server;
        auto file = fileDevice(soundScript());
        std::vector<std::string> said;
        VirtualClock clock;
        SaverRun run(clock, {.width = 320,
                             .height = 240,
                             .endOnInput = true,
                             .services = SaverServices{.loadSettings =
                                                           [&](settings::Parameters& p) {
                                                               audioSettings(p);
                                                               p.RecordingDevice = c.device;
                                                               p.AudioSampleRate = c.rate;
                                                           },
                                                       // The script's file is numbered per test; the name is not the point.
                                                       .warn =
                                                           [&](const std::string& line) {
                                                               said.push_back(std::regex_replace(
                                                                   line, std::regex("script[0-9]+\\.wav"), "script.wav"));
                                                           }},
                             .saver = SaverOptions{3u, nullptr},
                             .waveDevice = [&] { return std::make_unique<ServerDevice>(file(), server); }});
        run.Create();
        EXPECT_TRUE(run.saver().run().audioModeLive);
        // Lost and found again: the capture starts anew, and says nothing new.
        auto runTo = [&](std::uint32_t tick) {
            while (clock.GetTickCount() < tick && run.system().IsWindow(run.window())) {
                clock.advance(1);
                run.Pump();
            }
        };
        runTo(1000);
        server.lost = true;
        runTo(1100);
        EXPECT_FALSE(run.saver().run().audioModeLive);
        server = {.present = true, .lost = false, .lists = 2};
        runTo(1200);
        EXPECT_TRUE(run.saver().run().audioModeLive);
        EXPECT_EQ(said, c.said);
    }
}

TEST(SoundRun, PaletteIndexLeftAtTheEndByASoundDesignNeverWritesPastThePalette) {
    // A hand-edited palette mode outside 0..2 with the index the modulation leaves.
    SaverPalette palette;
    Display display(64, 64, DisplayKind::Palette);
    DeviceContext dc(display);
    ColourCourse course;
    course.red.step = 5, course.green.step = 7, course.blue.step = 9;
    CreateSaverPalette(palette, dc, course, ColourLimits{});
    ASSERT_TRUE(palette.hasMemory());
    engine::PatternState state;
    const ColourLimits limits;
    for (int mode : {7, -5, 3}) {
        const std::vector<PaletteEntry> entries = palette.entries;
        const ColourCourse courseBefore = course;
        const int next = NextPaletteColour(palette, display, palette.entryCount, mode, course, state,
                                           PaletteInputs{limits, true, 120, true});
        EXPECT_GE(next, 0);
        EXPECT_LT(next, palette.entryCount);
        // Entry n is spare room: no visible entry changes, yet the course moves on.
        EXPECT_TRUE(palette.entries == entries) << "mode " << mode;
        EXPECT_NE(course.red.value * 65536 + course.green.value * 256 + course.blue.value,
                  courseBefore.red.value * 65536 + courseBefore.green.value * 256 + courseBefore.blue.value);
    }
}

// A golden run with sound: trace and frame pinned. A change means the saver
// hears or draws differently than it did; update only for an intended change.
TEST(SoundRun, GoldenRunWithSoundIsUnchanged) {
    testing::MemoryTrace trace;
    HeadlessRunOptions options;
    options.width = 640;
    options.height = 480;
    options.seed = 4;
    options.milliseconds = 4000;
    options.trace = trace.get();
    options.services.loadSettings = [](settings::Parameters& p) {
        p.Audio = 1;
        p.Depth = 2;
        p.Reflections = 2;
        p.ColorBands = 40;
        p.AudioBlankTime = 1;
        p.silenceTimeMs = 1000;  // Dream Time within the run
    };
    std::vector<int> samples;
    append(samples, 0.3, 8, 9000);
    append(samples, 2.0, 0, 0);
    append(samples, 0.5, 64, 15000);
    append(samples, 0.5, 4, 3000);
    options.waveDevice = fileDevice(samples);
    const HeadlessRunResult result = RunHeadless(options);
    const std::string text = trace.text();
    EXPECT_EQ(testing::Fnv1a(text.data(), text.size()), 3514059102702364769ull) << "trace of " << text.size() << " bytes";
    EXPECT_EQ(testing::Fnv1a(result.frame.data(), result.frame.size() * 4), 1558920813757304126ull);
}

// A golden run with sound whose designs are all drawn at random, from a
// 44.1 kHz file: consecutive designs started by sound differ in Speed, so
// the speed the sound sets must come from the design it just started.
TEST(SoundRun, GoldenRunWithSoundAndRandomDesignsIsUnchanged) {
    constexpr int kFast = 44100;
    testing::MemoryTrace trace;
    HeadlessRunOptions options;
    options.width = 640;
    options.height = 480;
    options.seed = 4;
    options.milliseconds = 6000;
    options.trace = trace.get();
    options.services.loadSettings = [](settings::Parameters& p) {
        p.Audio = 1;
        p.AudioSampleRate = kFast;
        p.AudioBitsPerSample = 16;
        p.PotLuck.fill(1);
    };
    std::vector<int> samples;
    // Bursts in bands 1 to 3 (periods of 8, 16 and 32 frames at 44.1 kHz)
    // after pauses: each starts a design and sets a speed at once.
    for (int period : {8, 32, 16, 8}) {
        append(samples, 0.4, 0, 0, kFast);
        append(samples, 0.6, period, 11000, kFast);
    }
    options.waveDevice = fileDevice(samples, kFast);
    const HeadlessRunResult result = RunHeadless(options);
    const std::string text = trace.text();

    std::vector<int> speeds;
    for (const std::string& line : trace.lines()) {
        if (line.rfind("design ", 0) != 0) continue;
        std::istringstream fields(line.substr(7));
        std::vector<int> record;
        for (int v; fields >> v;) record.push_back(v);
        speeds.push_back(record.at(4));
    }
    ASSERT_GE(speeds.size(), 4u);
    for (std::size_t i = 1; i < speeds.size(); ++i) EXPECT_NE(speeds[i], speeds[i - 1]) << "design " << i;

    const testing::GoldenTrace golden(VORTELLE_TEST_DATA "/golden/sound-random");
    EXPECT_EQ(golden.Check(text, 5903160479832891664ull), "");
    EXPECT_EQ(testing::Fnv1a(result.frame.data(), result.frame.size() * 4), 17516998016114434853ull);
}

}  // namespace
}  // namespace vortelle::saver
