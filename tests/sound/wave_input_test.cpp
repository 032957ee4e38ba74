/*
 * Tests the wave-input layer and its devices: a WAV file device, a device with nothing to offer,
 * and a PulseAudio device whose server cannot be reached. A fixture owns a virtual clock, a window
 * system and the input, and its window logs each open, data and close notification, copying a
 * returned buffer's bytes and, by default, queuing it straight back as the recorder does. Tests
 * step the clock 1 ms at a time, delivering due buffers before dispatching, and check due ticks,
 * buffer contents, the rules for preparing, adding, resetting and closing, and the formats
 * ReadWavFile refuses.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/audio/pulse_wave_device.h"
#include "platform/audio/wave_input.h"
#include "tests/sound/wav_writer.h"

namespace vortelle::platform {
namespace {

using testing::TempDir;
using testing::WriteWav;

// One logged notification; header is null for messages that carry none.
struct Notified {
    std::uint32_t message;
    WaveHdr* header;
    std::uint32_t tick;
    std::vector<std::uint8_t> bytes;  // what the buffer held when it returned
};

// A window that records the wave-input notifications it gets and, like the
// recorder, hands every returned buffer straight back.
struct Fixture {
    VirtualClock clock;
    WindowSystem system{clock};
    std::unique_ptr<WaveInput> input;
    std::vector<Notified> log;
    HWND hwnd = 0;
    // Filled by waveInOpen; the window re-queues with it, so it must be set before any buffer
    // returns.
    HWAVEIN device = 0;
    // Cleared where returned buffers must stay out of the device, as after a reset or a one-shot
    // fill.
    bool requeue = true;

    explicit Fixture(std::unique_ptr<WaveDevice> d) : input(std::make_unique<WaveInput>(system, std::move(d))) {
        hwnd = system.CreateWindow("recorder", 70, 20, [this](HWND, std::uint32_t m, WPARAM, LPARAM l) -> LRESULT {
            if (m == MM_WIM_OPEN || m == MM_WIM_DATA || m == MM_WIM_CLOSE) {
                auto* h = reinterpret_cast<WaveHdr*>(l);
                log.push_back({m, h, clock.GetTickCount(), {}});
                // Copied at once because a re-queued header's memory is overwritten by later
                // fills; only the dwBytesRecorded bytes are kept.
                if (h) log.back().bytes.assign(h->lpData, h->lpData + h->dwBytesRecorded);
                if (m == MM_WIM_DATA && requeue) input->waveInAddBuffer(device, reinterpret_cast<WaveHdr*>(l));
            }
            return 0;
        });
    }
    // Moves the clock in 1 ms steps, delivering as a host would.
    void runTo(std::uint32_t tick) {
        while (clock.GetTickCount() < tick) {
            clock.advance(1);
            input->Deliver();
            system.DispatchPending();
        }
    }
    // The pointers point into log and hold only until log next grows.
    std::vector<const Notified*> data() const {
        std::vector<const Notified*> out;
        for (const Notified& n : log)
            if (n.message == MM_WIM_DATA) out.push_back(&n);
        return out;
    }
};

// Writes the samples, reads them back with ReadWavFile and hands the data to a device named by the
// file name alone; tests using the default name overwrite the same file.
std::unique_ptr<WaveDevice> fileDevice(int rate, int channels, int bits, const std::vector<int>& samples,
                                       const std::string& name = "tone.wav") {
    const auto path = TempDir("wave") / name;
    EXPECT_TRUE(WriteWav(path, rate, channels, bits, samples));
    std::string error;
    auto data = ReadWavFile(path.string(), &error);
    EXPECT_TRUE(data) << error;
    return std::make_unique<WavFileDevice>(path.filename().string(), std::move(*data));
}

TEST(WavFileDevice, IsDeviceZeroAndTakesOnlyTheFilesRateAndSampleSize) {
    Fixture f(fileDevice(44100, 1, 8, {128, 130}));
    EXPECT_EQ(f.input->waveInGetNumDevs(), 1u);
    std::string name;
    EXPECT_EQ(f.input->waveInGetDevCaps(0, &name), MMSYSERR_NOERROR);
    EXPECT_EQ(name, "Audio file: tone.wav");
    EXPECT_EQ(f.input->waveInGetDevCaps(WAVE_MAPPER, &name), MMSYSERR_NOERROR);
    EXPECT_EQ(f.input->waveInGetDevCaps(1, &name), MMSYSERR_BADDEVICEID);

    struct Case {
        unsigned device;
        std::uint32_t rate;
        std::uint16_t bits;
        MMRESULT expected;
    } cases[] = {
        {0, 44100, 8, MMSYSERR_NOERROR},     {WAVE_MAPPER, 44100, 8, MMSYSERR_NOERROR},
        {0, 22050, 8, WAVERR_BADFORMAT},     {0, 44100, 16, WAVERR_BADFORMAT},
        {1, 44100, 8, MMSYSERR_BADDEVICEID},
    };
    for (const Case& c : cases) {
        // Every query asks for two channels, and the mono file is still accepted at its own rate
        // and size, so here only rate, sample size and device number decide.
        const PcmWaveFormat format = MakePcmFormat(2, c.rate, c.bits);
        EXPECT_EQ(f.input->waveInOpen(nullptr, c.device, &format, 0, 0, WAVE_FORMAT_QUERY), c.expected)
            << c.device << " " << c.rate << " " << c.bits;
    }
    EXPECT_FALSE(f.input->isOpen());  // a query opens nothing
}

TEST(WavFileDevice, BuffersReturnOnTheirDueTickWithConsecutiveFrames) {
    // 1500 mono 16-bit frames numbered by value; buffers of 512 stereo frames.
    std::vector<int> samples;
    // Each frame holds its index less 700, so a misplaced frame shows by its value.
    for (int i = 0; i < 1500; ++i) samples.push_back(i - 700);
    Fixture f(fileDevice(22050, 1, 16, samples));
    const PcmWaveFormat format = MakePcmFormat(2, 22050, 16);
    f.clock.set(1000);
    ASSERT_EQ(f.input->waveInOpen(&f.device, 0, &format, f.hwnd, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    // 1024 samples of 16 bits make 2048 bytes, 512 stereo frames per buffer.
    std::vector<std::int16_t> memory[2] = {std::vector<std::int16_t>(1024), std::vector<std::int16_t>(1024)};
    WaveHdr headers[2];
    for (int b = 0; b < 2; ++b) {
        headers[b].lpData = reinterpret_cast<std::uint8_t*>(memory[b].data());
        headers[b].dwBufferLength = 2048;
        headers[b].dwUser = std::uintptr_t(b);
        ASSERT_EQ(f.input->waveInPrepareHeader(f.device, &headers[b]), MMSYSERR_NOERROR);
        ASSERT_EQ(f.input->waveInAddBuffer(f.device, &headers[b]), MMSYSERR_NOERROR);
        // Called once per buffer: starting an already started device also succeeds, and the clock
        // stays at 1000 throughout.
        ASSERT_EQ(f.input->waveInStart(f.device), MMSYSERR_NOERROR);
    }
    f.system.DispatchPending();
    // Before any time passes, only the open notification has arrived.
    ASSERT_EQ(f.log.size(), 1u);
    EXPECT_EQ(f.log[0].message, MM_WIM_OPEN);

    // Buffer j returns at t0 + ceil((j + 1) × 512 × 1000 / 22050): 24, 47, 70, 93 ms.
    f.runTo(1100);
    const auto returned = f.data();
    ASSERT_EQ(returned.size(), 4u);
    const std::uint32_t due[] = {1024, 1047, 1070, 1093};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(returned[std::size_t(j)]->tick, due[j]) << j;
        // Because the window re-queues each return, the two headers alternate.
        EXPECT_EQ(returned[std::size_t(j)]->header, &headers[j % 2]) << j;
        ASSERT_EQ(returned[std::size_t(j)]->bytes.size(), 2048u) << j;
    }
    // Frame k (both channels) holds the file's frame k; silence after frame 1499.
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 512; ++i) {
            const int frame = j * 512 + i;
            // Buffer 2 holds frames 1024 to 1535, of which 1500 onward are zero; buffer 3 is all
            // zero.
            const int expected = frame < 1500 ? frame - 700 : 0;
            const auto* got = reinterpret_cast<const std::int16_t*>(returned[std::size_t(j)]->bytes.data());
            ASSERT_EQ(got[2 * i], expected) << frame;
            ASSERT_EQ(got[2 * i + 1], expected) << frame;
        }
    }
    // The next one is announced for 117 ms after the start.
    EXPECT_EQ(f.input->MsUntilNextBuffer(), 1117u - 1100u);
}

TEST(WavFileDevice, EightBitFilesKeepTheirSamplesAndEndInMidScaleSilence) {
    Fixture f(fileDevice(44100, 2, 8, {0, 255, 10, 20, 30, 40}));
    const PcmWaveFormat format = MakePcmFormat(2, 44100, 8);
    ASSERT_EQ(f.input->waveInOpen(&f.device, WAVE_MAPPER, &format, f.hwnd, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> memory(8);
    WaveHdr header;
    header.lpData = memory.data();
    // Eight bytes hold four stereo 8-bit frames, one more than the file has.
    header.dwBufferLength = 8;
    f.input->waveInPrepareHeader(f.device, &header);
    f.input->waveInAddBuffer(f.device, &header);
    f.input->waveInStart(f.device);
    // Cleared so the single buffer stays out of the device once it returns.
    f.requeue = false;
    // Four frames at 44100 Hz last under 0.1 ms, so the buffer returns on the first tick.
    f.runTo(1);
    // The fourth frame is filled with 128, the mid-scale silence of unsigned samples, not zero.
    EXPECT_EQ(memory, (std::vector<std::uint8_t>{0, 255, 10, 20, 30, 40, 128, 128}));
}

TEST(WaveInput, ResetReturnsEveryQueuedBufferAndCloseWaitsForThem) {
    Fixture f(fileDevice(22050, 2, 16, {1, 2, 3, 4}));
    const PcmWaveFormat format = MakePcmFormat(2, 22050, 16);
    ASSERT_EQ(f.input->waveInOpen(&f.device, 0, &format, f.hwnd, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    HWAVEIN second = 0;
    // Only one handle may be open at a time.
    EXPECT_EQ(f.input->waveInOpen(&second, 0, &format, f.hwnd, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
    std::vector<std::uint8_t> memory[2] = {std::vector<std::uint8_t>(2048), std::vector<std::uint8_t>(2048)};
    WaveHdr headers[2];
    WaveHdr unprepared;
    unprepared.lpData = memory[0].data();
    unprepared.dwBufferLength = 2048;
    // A buffer must be prepared before it can be queued.
    EXPECT_EQ(f.input->waveInAddBuffer(f.device, &unprepared), WAVERR_UNPREPARED);
    for (int b = 0; b < 2; ++b) {
        headers[b].lpData = memory[b].data();
        headers[b].dwBufferLength = 2048;
        f.input->waveInPrepareHeader(f.device, &headers[b]);
        f.input->waveInAddBuffer(f.device, &headers[b]);
    }
    f.input->waveInStart(f.device);
    // While a buffer is queued, its header cannot be unprepared and the device cannot be closed.
    EXPECT_EQ(f.input->waveInUnprepareHeader(f.device, &headers[0]), WAVERR_STILLPLAYING);
    EXPECT_EQ(f.input->waveInClose(f.device), WAVERR_STILLPLAYING);

    // Cleared so the buffers the reset returns are not queued again, leaving none at the device
    // for the close below.
    f.requeue = false;
    EXPECT_EQ(f.input->waveInReset(f.device), MMSYSERR_NOERROR);
    f.system.DispatchPending();
    auto returned = f.data();
    // Both headers come back in the order they were queued, marked done; the first recorded
    // nothing, since no time had passed.
    ASSERT_EQ(returned.size(), 2u);
    EXPECT_EQ(returned[0]->header, &headers[0]);
    EXPECT_EQ(returned[1]->header, &headers[1]);
    EXPECT_EQ(headers[0].dwBytesRecorded, 0u);
    EXPECT_TRUE(headers[1].dwFlags & WHDR_DONE);
    // A reset device records nothing until it is started again.
    f.runTo(200);
    EXPECT_EQ(f.data().size(), 2u);

    // Once returned, the header can be unprepared and the device closed; the close is announced
    // last, and the handle is invalid afterwards.
    EXPECT_EQ(f.input->waveInUnprepareHeader(f.device, &headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(f.input->waveInClose(f.device), MMSYSERR_NOERROR);
    f.system.DispatchPending();
    EXPECT_EQ(f.log.back().message, MM_WIM_CLOSE);
    EXPECT_EQ(f.input->waveInStart(f.device), MMSYSERR_INVALHANDLE);
}

TEST(WaveInput, WithoutADeviceNothingOpens) {
    // NoWaveDevice lists no device, so both the query and a real open fail and nothing opens.
    Fixture f(std::make_unique<NoWaveDevice>());
    EXPECT_EQ(f.input->waveInGetNumDevs(), 0u);
    const PcmWaveFormat format = MakePcmFormat(2, 22050, 16);
    EXPECT_NE(f.input->waveInOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_NE(f.input->waveInOpen(&f.device, 0, &format, f.hwnd, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    EXPECT_FALSE(f.input->isOpen());
}

TEST(ReadWavFile, RefusesWhatTheFileDeviceCannotPlay) {
    const auto dir = TempDir("wavread");
    std::string error;
    ASSERT_TRUE(WriteWav(dir / "ok16.wav", 32000, 2, 16, {100, -100, 5, 6}));
    auto ok = ReadWavFile((dir / "ok16.wav").string(), &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(ok->samplesPerSec, 32000u);
    EXPECT_EQ(ok->bitsPerSample, 16);
    // Four 16-bit samples over two channels make two frames.
    EXPECT_EQ(ok->frames, 2u);
    // Little-endian as in the file: −100 is 0xFF9C, stored as 9C FF.
    EXPECT_EQ(ok->bytes, (std::vector<std::uint8_t>{100, 0, 0x9C, 0xFF, 5, 0, 6, 0}));

    ASSERT_TRUE(WriteWav(dir / "deep.wav", 22050, 2, 24, {1, 2}));
    ASSERT_TRUE(WriteWav(dir / "float.wav", 22050, 1, 32, {1, 2}));
    ASSERT_TRUE(WriteWav(dir / "three.wav", 22050, 3, 16, {1, 2, 3}));
    ASSERT_TRUE(WriteWav(dir / "ok.aiff", 22050, 2, 16, {1, 2}, SF_FORMAT_AIFF));
    {
        std::FILE* junk = std::fopen((dir / "junk.wav").c_str(), "wb");
        std::fputs("RIFF....WAVEjunk", junk);
        std::fclose(junk);
    }
    // 24-bit, float, three-channel, AIFF, malformed and missing files are each refused, and each
    // leaves a message in error.
    for (const char* name : {"deep.wav", "float.wav", "three.wav", "ok.aiff", "junk.wav", "missing.wav"}) {
        error.clear();
        EXPECT_FALSE(ReadWavFile((dir / name).string(), &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(PulseWaveDevice, WithoutAServerHasNoDeviceAndSaysSo) {
    const auto dir = TempDir("nopulse");
    ::setenv("PULSE_SERVER", ("unix:" + (dir / "no-such-socket").string()).c_str(), 1);
    std::vector<std::string> lines;
    {
        VirtualClock clock;
        WindowSystem system(clock);
        WaveInput input(system, std::make_unique<PulseWaveDevice>([&](const std::string& l) { lines.push_back(l); }));
        EXPECT_EQ(input.waveInGetNumDevs(), 0u);
        const PcmWaveFormat format = MakePcmFormat(2, 22050, 16);
        EXPECT_NE(input.waveInOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    }
    ::unsetenv("PULSE_SERVER");
    // Exactly one line is logged, and it names the sound server.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("sound server"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace vortelle::platform
