#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/audio_file.h"
#include "platform/audio/wave_input.h"
#include "sound/recorder.h"
#include "tests/lib/wav_writer.h"

namespace vortelle::sound {
namespace {

using namespace platform;

// A device that takes its file's format only, as a sound card may take one
// format only; the file device itself would convert to any.
class OneFormatDevice final : public WaveDevice {
public:
    OneFormatDevice(std::string path, std::uint32_t rate, std::uint16_t bits)
        : file_(std::move(path), nullptr), rate_(rate), bits_(bits) {}
    std::vector<std::string> DeviceNames() override { return file_.DeviceNames(); }
    std::optional<unsigned> DefaultDevice() override { return file_.DefaultDevice(); }
    // Both rate and sample size must match the ones given; the device number and the rest of the
    // format are left to the file device. Open calls this first, so a refused format never reaches
    // the file.
    bool Accepts(unsigned device, const PcmWaveFormat& format) override {
        return format.nSamplesPerSec == rate_ && format.wBitsPerSample == bits_ && file_.Accepts(device, format);
    }
    bool Open(unsigned device, const PcmWaveFormat& format) override {
        return Accepts(device, format) && file_.Open(device, format);
    }
    void Start(std::uint32_t now) override { file_.Start(now); }
    void Reset() override { file_.Reset(); }
    void Close() override { file_.Close(); }
    bool Fill(std::span<std::uint8_t> dst, std::uint32_t now) override { return file_.Fill(dst, now); }
    std::optional<std::uint32_t> MsUntilFilled(std::size_t bytes, std::uint32_t now) const override {
        return file_.MsUntilFilled(bytes, now);
    }

private:
    AudioFileDevice file_;
    std::uint32_t rate_;
    std::uint16_t bits_;
};

// Writes the samples as a mono WAV named by rate and bits in the per-process temporary directory,
// so tests with the same pair rewrite one file, and restricts the device to that rate and size.
std::unique_ptr<WaveDevice> fileDevice(int rate, int bits, const std::vector<int>& samples) {
    const auto path = testing::TempDir("recorder") / ("in" + std::to_string(rate) + "_" + std::to_string(bits) + ".wav");
    EXPECT_TRUE(testing::WriteWav(path, rate, 1, bits, samples));
    return std::make_unique<OneFormatDevice>(path.string(), std::uint32_t(rate), std::uint16_t(bits));
}

// A saver window stand-in that keeps every reading it is sent.
struct Fixture {
    VirtualClock clock;
    WindowSystem system{clock};
    // Declared before recorder, which is built from it, so it must stay first; its device comes
    // from the constructor.
    WaveInput input;
    Recorder recorder{system, input};
    std::vector<SoundReading> readings;
    std::vector<std::uint32_t> readingTicks;
    HWND saver = 0;

    explicit Fixture(std::unique_ptr<WaveDevice> device) : input(system, std::move(device)) {
        // Keeps a copy of the reading that lParam points to, with the virtual tick at which it was
        // handled.
        saver = system.CreateWindow("saver", 640, 480, [this](HWND, std::uint32_t m, WPARAM, LPARAM l) -> LRESULT {
            if (m == WM_SOUNDREADING) {
                readings.push_back(*reinterpret_cast<const SoundReading*>(l));
                readingTicks.push_back(clock.GetTickCount());
            }
            return 0;
        });
    }
    // Each step lets due buffers return before dispatching, so a reading's tick is the first whole
    // millisecond at or after its buffer's due time.
    void runTo(std::uint32_t tick) {
        while (clock.GetTickCount() < tick) {
            clock.advance(1);
            input.Deliver();
            system.DispatchPending();
        }
    }
};

TEST(Recorder, DefaultFormatGivesBuffersOf512FramesAndAReadingPerBuffer) {
    std::vector<int> loud;
    // Eight frames at +9000, then eight at −9000: a square wave with a period of 16 frames.
    for (int i = 0; i < 22050; ++i) loud.push_back((i / 8) % 2 ? 9000 : -9000);
    Fixture f(fileDevice(22050, 16, loud));
    ASSERT_EQ(f.recorder.ChooseCaptureFormat({22050, 16, 0}), 1);
    EXPECT_EQ(f.recorder.framesPerBuffer(), 512);
    EXPECT_EQ(f.recorder.className().rfind("RWin", 0), 0u);
    EXPECT_EQ(f.recorder.className().size(), 12u);
    ASSERT_EQ(f.recorder.StartCapture(f.saver), 1);
    EXPECT_TRUE(f.recorder.queued(0));
    EXPECT_TRUE(f.recorder.queued(1));
    EXPECT_TRUE(f.system.IsWindow(f.recorder.recorderWindow()));

    f.runTo(240);
    // Buffers return every 23.2 ms: ten by 240 ms, each read on its return.
    ASSERT_EQ(f.readings.size(), 10u);
    // 512 frames last 23.22 ms: the first is due at 23.2 and handled on tick 24, the tenth at
    // 232.2 on tick 233; the eleventh, at 255.4, misses 240.
    EXPECT_EQ(f.readingTicks[0], 24u);
    EXPECT_EQ(f.readingTicks[9], 233u);
    for (const SoundReading& r : f.readings) EXPECT_GT(r.level, 600.0);
    EXPECT_GT(f.readings[5].bands[3], 100);  // period 16 frames: band 3
}

TEST(Recorder, ADeviceOfOnly44100HzEightBitGetsCandidate2) {
    Fixture f(fileDevice(44100, 8, std::vector<int>(4410, 128)));
    // -1 asks for the default device, whose only format, 44100 Hz 8-bit, comes with buffers of 256
    // frames.
    ASSERT_EQ(f.recorder.ChooseCaptureFormat({22050, 16, -1}), 1);  // the default device
    EXPECT_EQ(f.recorder.format().samplesPerSec, 44100u);
    EXPECT_EQ(f.recorder.format().bitsPerSample, 8);
    EXPECT_EQ(f.recorder.framesPerBuffer(), 256);
    ASSERT_EQ(f.recorder.StartCapture(f.saver), 1);
    // 256 frames at 44100 Hz last 5.8 ms: returns on ticks 6, 12, 18 and 24, the fifth not before
    // 30.
    f.runTo(29);
    ASSERT_EQ(f.readings.size(), 4u);  // 5.8 ms each
    // Every sample is 128, the mid-scale of unsigned 8-bit, so the level is 0.
    EXPECT_EQ(f.readings[3].level, 0.0);
}

TEST(Recorder, NoDeviceNoFormatAndNoCapture) {
    Fixture f(std::make_unique<NoWaveDevice>());
    EXPECT_EQ(f.recorder.ChooseCaptureFormat({22050, 16, 0}), 0);
    EXPECT_FALSE(f.recorder.classRegistered());
    EXPECT_EQ(f.recorder.StartCapture(f.saver), 0);
    // A rate no candidate has: the device refuses every candidate.
    Fixture g(fileDevice(11025, 16, {0, 0}));
    EXPECT_EQ(g.recorder.ChooseCaptureFormat({32000, 16, 0}), 0);
    // The same device is taken once the request names its own rate.
    EXPECT_EQ(g.recorder.ChooseCaptureFormat({11025, 16, 0}), 1);
}

TEST(Recorder, StopWithBothBuffersAtTheDeviceDrainsThenClosesAndUnregisters) {
    Fixture f(fileDevice(22050, 16, std::vector<int>(22050, 3000)));
    ASSERT_EQ(f.recorder.ChooseCaptureFormat({22050, 16, 0}), 1);
    ASSERT_EQ(f.recorder.StartCapture(f.saver), 1);
    // At tick 10 neither buffer has reached its due time, so both are still at the device when
    // capture stops.
    f.runTo(10);
    const HWND window = f.recorder.recorderWindow();
    f.recorder.StopCapture();
    f.recorder.ReleaseRecorderClass();
    EXPECT_TRUE(f.recorder.unregisterPending());
    EXPECT_TRUE(f.recorder.classRegistered());
    // Until the pending messages are handled the class stays registered with its unregistering
    // pending; draining them finishes the close.
    f.recorder.DrainMessages();
    EXPECT_TRUE(f.readings.empty());  // the returns carry no readings
    EXPECT_FALSE(f.recorder.deviceOpen());
    EXPECT_FALSE(f.input.isOpen());
    EXPECT_FALSE(f.system.IsWindow(window));
    EXPECT_FALSE(f.recorder.classRegistered());
    EXPECT_EQ(f.input.queuedBuffers(), 0u);
    f.runTo(100);
    EXPECT_TRUE(f.readings.empty());
}

TEST(Recorder, BuffersThatCannotBeHadLeaveCaptureRunningWithoutReadings) {
    Fixture f(fileDevice(22050, 16, std::vector<int>(22050, 3000)));
    // Buffer allocation fails, yet StartCapture still reports success; with no buffer queued, no
    // reading ever arrives.
    f.recorder.SetBufferAllocationFails(true);
    ASSERT_EQ(f.recorder.ChooseCaptureFormat({22050, 16, 0}), 1);
    EXPECT_EQ(f.recorder.StartCapture(f.saver), 1);
    EXPECT_FALSE(f.recorder.queued(0));
    f.runTo(200);
    EXPECT_TRUE(f.readings.empty());
    f.recorder.StopCapture();  // nothing prepared: the device closes at once
    f.recorder.DrainMessages();
    EXPECT_FALSE(f.recorder.deviceOpen());
}

}  // namespace
}  // namespace vortelle::sound
