// Devices that never answer: a sound server that accepts the connection and
// says nothing, CD sources that are FIFOs or name one, a drive whose
// commands never return. None of them may hold up the caller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/cd_audio_device.h"
#include "platform/audio/mci.h"
#include "platform/audio/pulse_wave_device.h"
#include "tests/lib/wav_writer.h"

namespace vortelle::platform {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// A Unix socket that takes connections (the kernel accepts them into its
// backlog) and never answers.
class SilentSocket {
public:
    explicit SilentSocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 16), 0);
    }
    ~SilentSocket() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The lines a device said, from whichever thread said them.
struct Said {
    std::mutex mutex;
    std::vector<std::string> lines;
    PulseWaveDevice::Log log() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        };
    }
    std::vector<std::string> copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

TEST(HungSoundServer, ASilentServerHoldsNoOneUpAndCountsAsUnreachable) {
    const auto dir = testing::TempDir("silentpulse");
    const std::string socket = (dir / "native").string();
    SilentSocket silent(socket);
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    ::setenv("PULSE_COOKIE", (dir / "cookie").string().c_str(), 1);

    Said said;
    auto start = Steady::now();
    auto device = std::make_unique<PulseWaveDevice>(said.log());
    // Every question is answered at once with what has arrived: nothing yet.
    EXPECT_TRUE(device->DeviceNames().empty());
    EXPECT_FALSE(device->DefaultDevice());
    EXPECT_FALSE(device->Accepts(0, MakePcmFormat(2, 22050, 16)));
    EXPECT_FALSE(device->Open(0, MakePcmFormat(2, 22050, 16)));
    EXPECT_TRUE(device->ListPending());
    EXPECT_LT(msSince(start), 500);

    const std::uint32_t found = device->ListsFound();
    while (device->ListPending() && msSince(start) < 10000) std::this_thread::sleep_for(20ms);
    const double gaveUp = msSince(start);
    EXPECT_FALSE(device->ListPending());
    EXPECT_GE(gaveUp, PulseWaveDevice::kAnswerMs - 100);
    EXPECT_LT(gaveUp, PulseWaveDevice::kAnswerMs + 2000);
    EXPECT_NE(device->ListsFound(), found);  // a waiting caller learns the search ended
    EXPECT_TRUE(device->DeviceNames().empty());
    const std::vector<std::string> lines = said.copy();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cannot reach a sound server (no answer within 3 s)"), std::string::npos) << lines[0];

    start = Steady::now();
    device.reset();
    EXPECT_LT(msSince(start), 500);
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("PULSE_COOKIE");
}

// Runs `open` on a thread and waits a while for it; a FIFO left waiting for a
// writer is given one, so a failing test still ends.
CdAudioDevice::OpenResult openWithin(CdDiscAudioDevice& device, const std::vector<std::string>& fifos,
                                     bool* returned) {
    auto result = std::async(std::launch::async, [&] { return device.Open(); });
    *returned = result.wait_for(3s) == std::future_status::ready;
    if (!*returned)
        for (const std::string& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    return result.get();
}

TEST(HungCd, SpecialFilesAreNeverOpenedAsADisc) {
    const auto dir = testing::TempDir("hungcd");
    const std::string fifo = (dir / "disc.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A sheet naming the FIFO, by its own name and as a BIN beside it.
    std::ofstream((dir / "disc.cue").string()) << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const std::string fifoCue = (dir / "pipe.cue").string();
    ASSERT_EQ(::mkfifo(fifoCue.c_str(), 0600), 0);
    std::ofstream((dir / "toc.toc").string()) << "CD_DA\nTRACK AUDIO\nAUDIOFILE \"disc.bin\" 0\n";

    const struct {
        const char* name;
        std::string source;
    } cases[] = {
        {"a FIFO", fifo},
        {"a CUE sheet naming a FIFO", (dir / "disc.cue").string()},
        {"a CUE sheet that is a FIFO", fifoCue},
        {"a TOC naming a FIFO", (dir / "toc.toc").string()},
        {"a character device", "/dev/null"},
        {"a directory", dir.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CdDiscAudioDevice device(c.source);
        bool returned = false;
        EXPECT_EQ(openWithin(device, {fifo, fifoCue}, &returned), CdAudioDevice::OpenResult::NoDrive);
        EXPECT_TRUE(returned) << "Open waited on " << c.source;
    }
}

// Commands that wait until the test lets them go, as a drive that never answers.
class StuckMci final : public MciStrings {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::vector<std::string> sent;
    };
    explicit StuckMci(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    MCIERROR mciSendString(std::string_view command, char*, unsigned, HWND) override {
        std::unique_lock<std::mutex> lock(gate_->mutex);
        gate_->sent.emplace_back(command);
        gate_->opened.wait(lock, [this] { return gate_->open; });
        return 0;
    }

private:
    std::shared_ptr<Gate> gate_;
};

TEST(HungCd, CommandsThatNeverReturnHoldUpNeitherTheKeysNorTheEnd) {
    auto gate = std::make_shared<StuckMci::Gate>();
    std::vector<std::string> warnings;
    auto worker = std::make_unique<MciWorker>(std::make_unique<StuckMci>(gate),
                                              [&](const std::string& line) { warnings.push_back(line); });
    auto start = Steady::now();
    EXPECT_TRUE(worker->Post([](MciStrings& m) { m.mciSendString("open cdaudio shareable", nullptr, 0, 0); }));
    // Queued behind the stuck one while the drive may still answer.
    EXPECT_TRUE(worker->Post([](MciStrings& m) { m.mciSendString("close cdaudio", nullptr, 0, 0); }));
    EXPECT_LT(msSince(start), 100);
    EXPECT_FALSE(worker->WaitIdle(100ms));

    // Past its patience the drive counts as absent: keys are dropped, said once.
    std::this_thread::sleep_for(std::chrono::milliseconds(MciWorker::kPatienceMs + 200));
    start = Steady::now();
    EXPECT_FALSE(worker->Post([](MciStrings&) {}));
    EXPECT_FALSE(worker->Post([](MciStrings&) {}));
    EXPECT_LT(msSince(start), 100);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("CD drive has not answered"), std::string::npos) << warnings[0];

    // The end waits a little for the drive and then goes on without it.
    start = Steady::now();
    worker.reset();
    const double ended = msSince(start);
    EXPECT_GE(ended, MciWorker::kFarewellMs - 50);
    EXPECT_LT(ended, MciWorker::kFarewellMs + 500);
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        EXPECT_EQ(gate->sent, std::vector<std::string>{"open cdaudio shareable"});
        gate->open = true;  // the thread left behind ends on its own
    }
    gate->opened.notify_all();
}

TEST(HungCd, ADriveThatAnswersRunsEverySequenceInOrder) {
    auto gate = std::make_shared<StuckMci::Gate>();
    gate->open = true;
    MciWorker worker(std::make_unique<StuckMci>(gate));
    for (const char* command : {"open cdaudio shareable", "play cdaudio from 2:0", "close cdaudio"})
        EXPECT_TRUE(worker.Post([command](MciStrings& m) { m.mciSendString(command, nullptr, 0, 0); }));
    ASSERT_TRUE(worker.WaitIdle(2s));
    std::lock_guard<std::mutex> lock(gate->mutex);
    EXPECT_EQ(gate->sent,
              (std::vector<std::string>{"open cdaudio shareable", "play cdaudio from 2:0", "close cdaudio"}));
}

}  // namespace
}  // namespace vortelle::platform
