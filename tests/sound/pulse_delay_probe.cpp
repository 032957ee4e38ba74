// Captures from the sound server's default source as the saver does and
// measures, for every reading, the time from the arrival of its buffer's last
// sample in this program to the reading's handling in the receiving window,
// and from its recording at the source (arrival less the server's latency
// figure) to the same moment.
//
// usage: pulse_delay_probe [SECONDS]; prints the figures, exits 1 when no
// reading arrived or the 95th percentile from arrival exceeds two buffer
// lengths (the part this program controls).
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/pulse_wave_device.h"
#include "sound/recorder.h"

int main(int argc, char** argv) {
    using namespace vortelle;
    using namespace vortelle::platform;
    using Steady = std::chrono::steady_clock;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

    SteadyClock clock;
    WindowSystem system(clock);
    auto device = std::make_unique<PulseWaveDevice>([](const std::string& l) { std::fprintf(stderr, "%s\n", l.c_str()); });
    PulseWaveDevice* pulse = device.get();
    WaveInput input(system, std::move(device));
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;
    input.SetWake([&] {
        std::lock_guard<std::mutex> lock(mutex);
        wake = true;
        woken.notify_one();
    });

    std::vector<double> delays, fromRecording;
    const HWND receiver = system.CreateWindow("probe", 1, 1, [&](HWND, std::uint32_t m, WPARAM, LPARAM) -> LRESULT {
        if (m == sound::WM_SOUNDREADING) {
            const auto now = Steady::now();
            delays.push_back(std::chrono::duration<double, std::milli>(now - pulse->lastFillArrived()).count());
            fromRecording.push_back(std::chrono::duration<double, std::milli>(now - pulse->lastFillRecorded()).count());
        }
        return 0;
    });
    // The device finds the server's sources in the background.
    while (input.DeviceListPending()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sound::Recorder recorder(system, input);
    if (!recorder.ChooseCaptureFormat({22050, 16, -1}) || !recorder.StartCapture(receiver)) {
        std::fprintf(stderr, "pulse_delay_probe: capture did not start\n");
        return 1;
    }
    const auto end = Steady::now() + std::chrono::duration<double>(seconds);
    while (Steady::now() < end) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            woken.wait_for(lock, std::chrono::milliseconds(50), [&] { return wake; });
            wake = false;
        }
        input.Deliver();
        system.DispatchPending();
    }
    recorder.StopCapture();
    recorder.ReleaseRecorderClass();
    recorder.DrainMessages();

    const double bufferMs = 512.0 * 1000.0 / 22050.0;
    if (delays.empty()) {
        std::fprintf(stderr, "pulse_delay_probe: no reading arrived\n");
        return 1;
    }
    auto figures = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::array<double, 3>{v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
    };
    const auto arrival = figures(delays);
    const auto recording = figures(fromRecording);
    std::printf("readings %zu in %.1f s; buffer %.1f ms\n", delays.size(), seconds, bufferMs);
    std::printf("arrival to reading: median %.2f ms, p95 %.2f ms, max %.2f ms\n", arrival[0], arrival[1], arrival[2]);
    std::printf("recording to reading (with the server's latency): median %.2f ms, p95 %.2f ms, max %.2f ms\n",
                recording[0], recording[1], recording[2]);
    return arrival[1] <= 2 * bufferMs ? 0 : 1;
}
