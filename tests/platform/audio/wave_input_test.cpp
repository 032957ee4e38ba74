/*
 * Tests WaveInput, a waveIn-style recording interface over a WaveDevice, mostly with
 * AudioFileDevice, which records from a WAV file. Fixture pairs a virtual clock with a window
 * system and creates a window whose procedure logs each MM_WIM_* message with a copy of the
 * returned buffer's bytes and, by default, queues that buffer again. runTo advances the clock one
 * millisecond at a time, delivering and dispatching after each step, so a test opens a device,
 * prepares and adds headers, starts, advances time and then inspects the log. Other tests cover
 * format queries, reset and close rules, format conversion, memory use on a huge file,
 * ProbeAudioFile's refusals and a PulseWaveDevice with no server.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/audio/audio_file.h"
#include "platform/audio/pulse_wave_device.h"
#include "platform/audio/wave_input.h"
#include "tests/lib/wav_writer.h"

namespace vortelle::platform {
namespace {

using testing::TempDir;
using testing::WriteWav;

// One window message as the fixture saw it; bytes are copied at dispatch because a requeued buffer
// is overwritten by later recording.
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
    HWAVEIN device = 0;
    // When false, returned buffers are not handed back, so each buffer comes back once and its
    // memory keeps the first recording.
    bool requeue = true;

    // input is built in the initializer list before the window exists; the window procedure
    // reaches input, device and requeue through this at each message, so it sees the handle that
    // waveInOpen writes later.
    explicit Fixture(std::unique_ptr<WaveDevice> d) : input(std::make_unique<WaveInput>(system, std::move(d))) {
        hwnd = system.CreateWindow("recorder", 70, 20, [this](HWND, std::uint32_t m, WPARAM, LPARAM l) -> LRESULT {
            if (m == MM_WIM_OPEN || m == MM_WIM_DATA || m == MM_WIM_CLOSE) {
                auto* h = reinterpret_cast<WaveHdr*>(l);
                log.push_back({m, h, clock.GetTickCount(), {}});
                // Only dwBytesRecorded bytes are copied, and only when the message carries a
                // header.
                if (h) log.back().bytes.assign(h->lpData, h->lpData + h->dwBytesRecorded);
                // The same header goes back, so two queued buffers alternate, which the due-tick
                // test relies on.
                if (m == MM_WIM_DATA && requeue) input->waveInAddBuffer(device, reinterpret_cast<WaveHdr*>(l));
            }
            return 0;
        });
    }
    // Moves the clock in 1 ms steps, delivering as a host would.
    void runTo(std::uint32_t tick) {
        while (clock.GetTickCount() < tick) {
            // Advance first, then Deliver fills the buffers due by the new tick, then
            // DispatchPending runs the window procedure, which may requeue; one-millisecond steps
            // make each logged tick the exact due tick.
            clock.advance(1);
            input->Deliver();
            system.DispatchPending();
        }
    }
    std::vector<const Notified*> data() const {
        std::vector<const Notified*> out;
        for (const Notified& n : log)
            if (n.message == MM_WIM_DATA) out.push_back(&n);
        return out;
    }
};

// The file is written under a temporary directory with the given name, which is also the name the
// device reports.
std::unique_ptr<WaveDevice> fileDevice(int rate, int channels, int bits, const std::vector<int>& samples,
                                       const std::string& name = "tone.wav") {
    const auto path = TempDir("wave") / name;
    EXPECT_TRUE(WriteWav(path, rate, channels, bits, samples));
    return std::make_unique<AudioFileDevice>(path.string(), nullptr);
}

// Opens `device` at `format`, queues one buffer of `bytes` and returns what it
// holds once the clock has passed its due tick.
std::vector<std::uint8_t> firstBuffer(std::unique_ptr<WaveDevice> device, const PcmWaveFormat& format,
                                      std::size_t bytes) {
    Fixture f(std::move(device));
    EXPECT_EQ(f.input->waveInOpen(&f.device, 0, &format, f.hwnd, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> memory(bytes);
    WaveHdr header;
    header.lpData = memory.data();
    header.dwBufferLength = std::uint32_t(bytes);
    f.input->waveInPrepareHeader(f.device, &header);
    f.input->waveInAddBuffer(f.device, &header);
    f.input->waveInStart(f.device);
    // Set after start so the single buffer comes back once; 2000 ms is past its due tick for the
    // sizes used here, and the returned vector is the memory it recorded into.
    f.requeue = false;
    f.runTo(2000);
    EXPECT_EQ(f.data().size(), 1u);
    return memory;
}

TEST(AudioFileDevice, IsDeviceZeroAndTakesAnyPcmFormatItCanConvertTo) {
    Fixture f(fileDevice(44100, 1, 8, {128, 130}));
    // A file source counts as one device: id 0 and WAVE_MAPPER both describe it, and id 1 does not
    // exist.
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
        {0, 22050, 8, MMSYSERR_NOERROR},     {0, 96000, 16, MMSYSERR_NOERROR},
        {0, 999, 16, WAVERR_BADFORMAT},      {0, 384001, 16, WAVERR_BADFORMAT},
        {0, 44100, 24, WAVERR_BADFORMAT},    {1, 44100, 8, MMSYSERR_BADDEVICEID},
    };
    // Queries only: rates and a sample size other than the 8-bit 44100 Hz file's are accepted, so
    // the device converts, while 999 Hz, 384001 Hz and 24 bits are refused and id 1 is a bad
    // device.
    for (const Case& c : cases) {
        const PcmWaveFormat format = MakePcmFormat(2, c.rate, c.bits);
        EXPECT_EQ(f.input->waveInOpen(nullptr, c.device, &format, 0, 0, WAVE_FORMAT_QUERY), c.expected)
            << c.device << " " << c.rate << " " << c.bits;
    }
    EXPECT_FALSE(f.input->isOpen());  // a query opens nothing
}

TEST(AudioFileDevice, BuffersReturnOnTheirDueTickWithConsecutiveFrames) {
    // 1500 mono 16-bit frames numbered by value; buffers of 512 stereo frames.
    std::vector<int> samples;
    // Sample i holds i − 700, so each value names its frame, and the mono file read as stereo puts
    // that value in both channels.
    for (int i = 0; i < 1500; ++i) samples.push_back(i - 700);
    Fixture f(fileDevice(22050, 1, 16, samples));
    const PcmWaveFormat format = MakePcmFormat(2, 22050, 16);
    // Opening at tick 1000 makes every due tick an offset from there.
    f.clock.set(1000);
    ASSERT_EQ(f.input->waveInOpen(&f.device, 0, &format, f.hwnd, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    std::vector<std::int16_t> memory[2] = {std::vector<std::int16_t>(1024), std::vector<std::int16_t>(1024)};
    WaveHdr headers[2];
    for (int b = 0; b < 2; ++b) {
        headers[b].lpData = reinterpret_cast<std::uint8_t*>(memory[b].data());
        headers[b].dwBufferLength = 2048;
        headers[b].dwUser = std::uintptr_t(b);
        ASSERT_EQ(f.input->waveInPrepareHeader(f.device, &headers[b]), MMSYSERR_NOERROR);
        ASSERT_EQ(f.input->waveInAddBuffer(f.device, &headers[b]), MMSYSERR_NOERROR);
        // Start is called after each add; the second call, on a device already running, must
        // succeed too.
        ASSERT_EQ(f.input->waveInStart(f.device), MMSYSERR_NOERROR);
    }
    f.system.DispatchPending();
    // Before the clock moves, only the open notification has been sent.
    ASSERT_EQ(f.log.size(), 1u);
    EXPECT_EQ(f.log[0].message, MM_WIM_OPEN);

    // Buffer j returns at t0 + ceil((j + 1) × 512 × 1000 / 22050): 24, 47, 70, 93 ms.
    f.runTo(1100);
    const auto returned = f.data();
    // A fifth buffer would be due at ceil(5 × 512 × 1000 / 22050) = ceil(116.1) = 117 ms, after
    // 1100, so exactly four return.
    ASSERT_EQ(returned.size(), 4u);
    const std::uint32_t due[] = {1024, 1047, 1070, 1093};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(returned[std::size_t(j)]->tick, due[j]) << j;
        EXPECT_EQ(returned[std::size_t(j)]->header, &headers[j % 2]) << j;
        ASSERT_EQ(returned[std::size_t(j)]->bytes.size(), 2048u) << j;
    }
    // Frame k (both channels) holds the file's frame k; silence after frame 1499.
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 512; ++i) {
            const int frame = j * 512 + i;
            // The file's 1500 frames fill buffers 0 and 1 and 476 frames of buffer 2; the other
            // 548 of the 2048 frames returned are silence.
            const int expected = frame < 1500 ? frame - 700 : 0;
            const auto* got = reinterpret_cast<const std::int16_t*>(returned[std::size_t(j)]->bytes.data());
            ASSERT_EQ(got[2 * i], expected) << frame;
            ASSERT_EQ(got[2 * i + 1], expected) << frame;
        }
    }
    // The next one is announced for 117 ms after the start.
    EXPECT_EQ(f.input->MsUntilNextBuffer(), 1117u - 1100u);
}

TEST(AudioFileDevice, EightBitFilesKeepTheirSamplesAndEndInMidScaleSilence) {
    // Six bytes of stereo 8-bit are three frames, and the 8-byte buffer holds four, so the last
    // frame is padded with 128, the unsigned 8-bit midpoint, rather than 0.
    Fixture f(fileDevice(44100, 2, 8, {0, 255, 10, 20, 30, 40}));
    const PcmWaveFormat format = MakePcmFormat(2, 44100, 8);
    ASSERT_EQ(f.input->waveInOpen(&f.device, WAVE_MAPPER, &format, f.hwnd, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> memory(8);
    WaveHdr header;
    header.lpData = memory.data();
    header.dwBufferLength = 8;
    f.input->waveInPrepareHeader(f.device, &header);
    f.input->waveInAddBuffer(f.device, &header);
    f.input->waveInStart(f.device);
    f.requeue = false;
    // Four frames at 44100 Hz are due at ceil(4 × 1000 / 44100) = 1 ms.
    f.runTo(1);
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
    // A header must be prepared before it can be queued.
    EXPECT_EQ(f.input->waveInAddBuffer(f.device, &unprepared), WAVERR_UNPREPARED);
    for (int b = 0; b < 2; ++b) {
        headers[b].lpData = memory[b].data();
        headers[b].dwBufferLength = 2048;
        f.input->waveInPrepareHeader(f.device, &headers[b]);
        f.input->waveInAddBuffer(f.device, &headers[b]);
    }
    f.input->waveInStart(f.device);
    // While a header is queued it cannot be unprepared, and the device cannot be closed.
    EXPECT_EQ(f.input->waveInUnprepareHeader(f.device, &headers[0]), WAVERR_STILLPLAYING);
    EXPECT_EQ(f.input->waveInClose(f.device), WAVERR_STILLPLAYING);

    f.requeue = false;
    // Reset hands back every queued buffer in queue order; the clock never moved, so headers[0]
    // returns with nothing recorded.
    EXPECT_EQ(f.input->waveInReset(f.device), MMSYSERR_NOERROR);
    f.system.DispatchPending();
    auto returned = f.data();
    ASSERT_EQ(returned.size(), 2u);
    EXPECT_EQ(returned[0]->header, &headers[0]);
    EXPECT_EQ(returned[1]->header, &headers[1]);
    EXPECT_EQ(headers[0].dwBytesRecorded, 0u);
    EXPECT_TRUE(headers[1].dwFlags & WHDR_DONE);
    // A reset device records nothing until it is started again.
    f.runTo(200);
    EXPECT_EQ(f.data().size(), 2u);

    // With nothing queued both succeed; close posts MM_WIM_CLOSE and leaves the handle invalid.
    EXPECT_EQ(f.input->waveInUnprepareHeader(f.device, &headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(f.input->waveInClose(f.device), MMSYSERR_NOERROR);
    f.system.DispatchPending();
    EXPECT_EQ(f.log.back().message, MM_WIM_CLOSE);
    EXPECT_EQ(f.input->waveInStart(f.device), MMSYSERR_INVALHANDLE);
}

TEST(WaveInput, WithoutADeviceNothingOpens) {
    // NoWaveDevice offers no device, so the query and the open both fail, whatever error they
    // give.
    Fixture f(std::make_unique<NoWaveDevice>());
    EXPECT_EQ(f.input->waveInGetNumDevs(), 0u);
    const PcmWaveFormat format = MakePcmFormat(2, 22050, 16);
    EXPECT_NE(f.input->waveInOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_NE(f.input->waveInOpen(&f.device, 0, &format, f.hwnd, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    EXPECT_FALSE(f.input->isOpen());
}

TEST(AudioFileDevice, ConvertsTheFileToTheFormatTheRecorderAsks) {
    // A steady level at 44100 Hz 16-bit, recorded at 22050 Hz 8-bit: the
    // buffer's due tick follows the recorded rate, the level survives.
    const PcmWaveFormat eightBit = MakePcmFormat(2, 22050, 8);
    // 2 × 2205 bytes are 2205 stereo 8-bit frames, 100 ms at 22050 Hz. A 16-bit level of 20 × 256
    // = 5120 becomes 5120 / 256 + 128 = 148 in unsigned 8-bit; bytes within 400 of either end are
    // left unchecked.
    const auto converted = firstBuffer(fileDevice(44100, 1, 16, std::vector<int>(44100, 20 * 256), "level.wav"),
                                       eightBit, 2 * 2205);
    for (std::size_t i = 400; i < converted.size() - 400; ++i) ASSERT_NEAR(converted[i], 148, 1) << i;

    // A stereo file recorded as mono gives its left channel, exactly.
    std::vector<int> stereo;
    // Left holds i and right −i, so any mixing of the channels would show; 1000 mono 16-bit frames
    // fill exactly 2000 bytes.
    for (int i = 0; i < 1000; ++i) stereo.insert(stereo.end(), {i, -i});
    const auto left = firstBuffer(fileDevice(22050, 2, 16, stereo, "stereo.wav"), MakePcmFormat(1, 22050, 16), 2000);
    const auto* samples = reinterpret_cast<const std::int16_t*>(left.data());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(samples[i], i) << i;
}

// Big files are read as they play: a second of a 2 GB file costs what a
// second of sound does. The file is sparse, so the test writes little.
TEST(AudioFileDevice, ReadsAHugeFileAsItPlays) {
    const auto path = TempDir("huge") / "huge.wav";
    // A WAV with no samples is only its 44-byte header, with the RIFF size at byte 4 and the data
    // chunk size at byte 40; both are patched below to claim kData bytes of sound.
    ASSERT_TRUE(WriteWav(path, 44100, 2, 16, {}));
    {
        // The data chunk claims 2 GB; the file is that long, all zeros.
        constexpr std::uint32_t kData = 0x7FFF0000u;
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4);
        const std::uint32_t riff = kData + 36;
        file.write(reinterpret_cast<const char*>(&riff), 4);
        file.seekp(40);
        file.write(reinterpret_cast<const char*>(&kData), 4);
    }
    // Extending with truncate leaves a sparse file, so the 2 GB of zeros take almost no disk.
    ASSERT_EQ(::truncate(path.c_str(), 44 + 0x7FFF0000L), 0);
    // ru_maxrss is the peak resident size, in kilobytes on Linux, so the bound below allows 64 MB
    // of growth.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    Fixture f(std::make_unique<AudioFileDevice>(path.string(), nullptr));
    const PcmWaveFormat format = MakePcmFormat(2, 44100, 16);
    ASSERT_EQ(f.input->waveInOpen(&f.device, 0, &format, f.hwnd, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    std::vector<std::uint8_t> memory(4096);
    WaveHdr header;
    header.lpData = memory.data();
    header.dwBufferLength = 4096;
    f.input->waveInPrepareHeader(f.device, &header);
    f.input->waveInAddBuffer(f.device, &header);
    f.input->waveInStart(f.device);
    f.runTo(1000);
    // One 4096-byte buffer is 1024 stereo 16-bit frames, about 23.2 ms at 44100 Hz; requeued for a
    // second, it returns about 43 times.
    EXPECT_GT(f.data().size(), 40u);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
    // Hands the buffer back before header and memory, both locals, go out of scope.
    f.input->waveInReset(f.device);
}

TEST(ProbeAudioFile, RefusesWhatIsNotSoundAtOnceAndSaysWhy) {
    const auto dir = TempDir("probe");
    ASSERT_TRUE(WriteWav(dir / "ok.wav", 32000, 2, 16, {100, -100, 5, 6}));
    std::string error;
    const auto ok = ProbeAudioFile((dir / "ok.wav").string(), &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(ok->sampleRate, 32000u);
    EXPECT_EQ(ok->channels, 2);
    EXPECT_EQ(ok->durationMs, 1u);  // two frames, rounded up

    ASSERT_TRUE(WriteWav(dir / "empty.wav", 22050, 1, 16, {}));
    std::ofstream(dir / "junk.wav") << "RIFF....WAVEjunk";
    std::ofstream(dir / "text.mp3") << "not a sound at all\n";
    std::filesystem::create_directory(dir / "folder.wav");
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"empty.wav", "no sound"},         {"junk.wav", "not a sound file"},
        {"text.mp3", "not a sound file"},  {"folder.wav", "directory"},
        {"fifo.wav", "pipe"},              {"missing.wav", "No such file"},
    };
    // Each refusal must name its cause and arrive within 2 s; opening a FIFO for reading waits for
    // a writer, and the time bound would catch that.
    for (const Case& c : cases) {
        error.clear();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(ProbeAudioFile((dir / c.name).string(), &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.name;
    }
}

TEST(PulseWaveDevice, WithoutAServerHasNoDeviceAndSaysSo) {
    // The server address names a socket path that does not exist in a fresh directory, so the
    // connection fails.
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
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("sound server"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace vortelle::platform
