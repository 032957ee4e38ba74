// Benchmarks of the drawing path: the rasteriser against Cairo and QPainter on
// the same recorded lines, presenting an indexed frame against a plain copy,
// and whole virtual seconds of saving runs.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <QImage>
#include <QLine>
#include <QPainter>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/audio_file.h"
#include "platform/gdi/display.h"
#include "platform/system/messages.h"
#include "platform/gdi/raster.h"
#include "platform/scrnsave/screensaver_library.h"
#include "platform/audio/wave_input.h"
#include "saver/saver_run.h"
#include "saver/saver_window.h"
#include "sound/analysis.h"
#include "saver/design_choice.h"
#include "settings/favourites.h"
#include "saver/saver_settings.h"
#include "settings/settings_store.h"

namespace {

using namespace vortelle;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Segment {
    int x1, y1, x2, y2;
};

// The heaviest design the dialogs allow, on a full-HD screen.
void heavyDesign(settings::Parameters& p) {
    p.Symmetry = 100;
    p.Depth = 4;
    p.Reflections = 9;
    p.LineSize = 100;
    p.PenWidth = 1;
}

// A saving run driven by hand on a virtual clock.
struct BenchRun {
    explicit BenchRun(std::function<void(settings::Parameters&)> load, engine::Trace* trace = nullptr,
                      std::unique_ptr<platform::WaveDevice> sound = nullptr)
        : run(clock, {.width = kWidth,
                      .height = kHeight,
                      .services = saver::SaverServices{.loadSettings = std::move(load)},
                      .saver = saver::SaverOptions{12345u, trace},
                      .waveDevice = [device = std::make_shared<std::unique_ptr<platform::WaveDevice>>(
                                         std::move(sound))] { return std::move(*device); }}),
          frame(std::size_t(kWidth) * kHeight) {
        run.Create();
        run.Erase();
    }

    // Advances the virtual clock by `ms`, drawing every tick and presenting
    // the changes after each one that changed the display, as the host does.
    // Returns the ticks drawn.
    int advance(std::uint32_t ms) {
        const std::uint32_t end = clock.GetTickCount() + ms;
        const std::uint64_t ticksBefore = run.drawingTicks();
        for (;;) {
            const auto wait = run.MsUntilNextWork();
            if (!wait || clock.GetTickCount() + *wait > end) break;
            clock.advance(*wait);
            const std::uint64_t before = display.changeCount();
            run.Pump();
            if (display.changeCount() != before) {
                display.PresentChanges(frame.data(), kWidth, damage);
                for (const platform::DamageRect& r : damage)
                    presentedPixels += std::uint64_t(r.right - r.left) * std::uint64_t(r.bottom - r.top);
                ++presents;
            }
        }
        clock.set(end);
        return int(run.drawingTicks() - ticksBefore);
    }

    platform::VirtualClock clock;
    saver::SaverRun run;
    platform::Display& display = run.display();
    saver::SaverWindow& saver = run.saver();
    std::vector<std::uint32_t> frame;
    std::vector<platform::DamageRect> damage;
    std::uint64_t presentedPixels = 0;
    std::uint64_t presents = 0;
};

// The lines one drawing tick of the heavy design draws.
const std::vector<Segment>& heavyLines() {
    static const std::vector<Segment> lines = [] {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&buffer, &size);
        engine::Trace trace(out);
        {
            BenchRun run(heavyDesign, &trace);
            run.advance(20);
        }
        std::fclose(out);
        std::vector<Segment> result;
        std::istringstream in(std::string(buffer, size));
        std::free(buffer);
        for (std::string record; std::getline(in, record);) {
            Segment s;
            if (std::sscanf(record.c_str(), "line %d %d %d %d", &s.x1, &s.y1, &s.x2, &s.y2) == 4) result.push_back(s);
        }
        return result;
    }();
    return lines;
}

void BM_RasteriseHeavy_Vortelle(benchmark::State& state) {
    const auto& lines = heavyLines();
    std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight);
    for (auto _ : state) {
        for (const Segment& s : lines)
            platform::DrawLine(std::span(pixels), kWidth, kHeight, s.x1, s.y1, s.x2, s.y2, 1, 0x00FF8040u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(lines.size()));
}
BENCHMARK(BM_RasteriseHeavy_Vortelle)->Unit(benchmark::kMillisecond);

void BM_RasteriseHeavy_Cairo(benchmark::State& state) {
    const auto& lines = heavyLines();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 1.0, 0.5, 0.25);
    for (auto _ : state) {
        // Strokes in batches: Cairo's fastest use, one path of many lines.
        std::size_t inPath = 0;
        for (const Segment& s : lines) {
            cairo_move_to(cr, s.x1 + 0.5, s.y1 + 0.5);
            cairo_line_to(cr, s.x2 + 0.5, s.y2 + 0.5);
            if (++inPath == 1024) {
                cairo_stroke(cr);
                inPath = 0;
            }
        }
        cairo_stroke(cr);
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(lines.size()));
}
BENCHMARK(BM_RasteriseHeavy_Cairo)->Unit(benchmark::kMillisecond);

void BM_RasteriseHeavy_QPainter(benchmark::State& state) {
    const auto& lines = heavyLines();
    std::vector<QLine> qlines;
    qlines.reserve(lines.size());
    for (const Segment& s : lines) qlines.emplace_back(s.x1, s.y1, s.x2, s.y2);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(255, 128, 64), 1));
        painter.drawLines(qlines.data(), int(qlines.size()));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(lines.size()));
}
BENCHMARK(BM_RasteriseHeavy_QPainter)->Unit(benchmark::kMillisecond);

void BM_PresentIndexed1080p(benchmark::State& state) {
    platform::Display display(kWidth, kHeight, platform::DisplayKind::Palette);
    auto pixels = display.indexPixels();
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7);
    std::vector<std::uint32_t> out(pixels.size());
    for (auto _ : state) {
        display.Present(out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size() * 4));
}
BENCHMARK(BM_PresentIndexed1080p);

void BM_Memcpy1080p(benchmark::State& state) {
    std::vector<std::uint32_t> from(std::size_t(kWidth) * kHeight, 0x00123456u), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(to.size() * 4));
}
BENCHMARK(BM_Memcpy1080p);

// One virtual second of a saving run per iteration: the real time per
// iteration is the share of a core the saver needs.
void saverSecond(benchmark::State& state, std::function<void(settings::Parameters&)> load, int threads = 0) {
    BenchRun run(std::move(load));
    if (threads > 0) run.display.setRasterThreads(threads);
    run.advance(1000);  // past the start
    std::int64_t ticks = 0;
    run.presentedPixels = run.presents = 0;
    for (auto _ : state) ticks += run.advance(1000);
    state.SetItemsProcessed(ticks);  // frames
    // The share of the frame an average present writes and hands on.
    state.counters["presented_share"] =
        run.presents ? double(run.presentedPixels) / double(run.presents) / (double(kWidth) * kHeight) : 0.0;
    state.counters["virtual_s_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SaverSecondDefaults1080p(benchmark::State& state) {
    saverSecond(state, [](settings::Parameters&) {});
}
BENCHMARK(BM_SaverSecondDefaults1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A minute of music-like sound, 22050 Hz 16-bit mono: a bass line and a
// melody of square waves in bars, with a rest every fourth bar. Written to a
// WAV file that the file device plays as it would any song.
std::unique_ptr<platform::WaveDevice> musicLikeSound() {
    std::string samples;
    const int periods[] = {32, 24, 40, 20, 28, 36, 16, 48};
    engine::Random random(11);
    for (int bar = 0; bar < 120; ++bar) {
        const int bass = 150 + 40 * (bar % 3), melody = periods[bar % 8];
        for (int i = 0; i < 11025; ++i) {
            int v = 0;
            if (bar % 4 != 3) v = ((i % bass) < bass / 2 ? 5000 : -5000) + ((i % melody) < melody / 2 ? 3000 : -3000);
            v += random.R(600) - 300;
            samples.push_back(char(std::uint16_t(v) & 0xFF));
            samples.push_back(char(std::uint16_t(v) >> 8));
        }
    }
    std::string header = "RIFF";
    auto u32 = [&header](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header.push_back(char((v >> (8 * i)) & 0xFF));
    };
    u32(std::uint32_t(36 + samples.size()));
    header += "WAVEfmt ";
    u32(16);
    u32(1u | (1u << 16));  // PCM, mono
    u32(22050);
    u32(44100);
    u32(2u | (16u << 16));  // block of 2 bytes, 16 bits
    header += "data";
    u32(std::uint32_t(samples.size()));
    const std::string path = (std::filesystem::temp_directory_path() / "vortelle-bench-music.wav").string();
    std::ofstream(path, std::ios::binary) << header << samples;
    return std::make_unique<platform::AudioFileDevice>(path, nullptr);
}

// The same second as BM_SaverSecondDefaults1080p, listening to music.
void BM_SaverSecondWithSound1080p(benchmark::State& state) {
    BenchRun run([](settings::Parameters& p) { p.Audio = 1; }, nullptr, musicLikeSound());
    run.advance(1000);
    std::int64_t ticks = 0;
    for (auto _ : state) ticks += run.advance(1000);
    state.SetItemsProcessed(ticks);
    state.counters["virtual_s_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaverSecondWithSound1080p)->Unit(benchmark::kMillisecond)->UseRealTime();


void heaviest(settings::Parameters& p) {
    heavyDesign(p);
    p.LineSize = 320;
    p.SpeedGroupSize = 12;
    p.SpeedInterval = 20;
}

// On every core the display uses (both, here); the CPU column counts all threads.
void BM_SaverSecondHeaviest1080p(benchmark::State& state) { saverSecond(state, heaviest); }
BENCHMARK(BM_SaverSecondHeaviest1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0);

// The same on one thread, for comparison.
void BM_SaverSecondHeaviest1080pOneThread(benchmark::State& state) { saverSecond(state, heaviest, 1); }
BENCHMARK(BM_SaverSecondHeaviest1080pOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// A settings file with all 255 favourite slots in use, random choice on.
std::string settingsWith255Favourites() {
    const std::string path = "/tmp/vortelle-bench-" + std::to_string(::getpid()) + ".ini";
    std::remove(path.c_str());
    platform::IniFileProfile profile(path);
    settings::SettingsStore store(profile);
    settings::Parameters p;
    store.LoadSettings(p);
    const auto seeded = settings::SeededFavourites();
    for (int slot = 39; slot <= 255; ++slot)
        store.writeString(settings::FavouriteKey(slot), std::string(seeded[std::size_t(slot) % seeded.size()].text));
    store.writeString("AllRandom", "1");
    return path;
}

void BM_LoadSettings255Favourites(benchmark::State& state) {
    const std::string path = settingsWith255Favourites();
    for (auto _ : state) {
        platform::IniFileProfile profile(path);  // a fresh process's first read, parse included
        settings::SettingsStore store(profile);
        settings::Parameters p;
        store.LoadSettings(p);
        benchmark::DoNotOptimize(p);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadSettings255Favourites)->Unit(benchmark::kMicrosecond);

// The first run on a large settings file that has no favourites and an old
// Version: the seeding and the upgrade of the favourites, as one save.
// Argument: the file's size in MiB, most of it another program's section.
void BM_FirstRunLargeFile(benchmark::State& state) {
    const std::string path = "/tmp/vortelle-bench-large-" + std::to_string(::getpid()) + ".ini";
    std::string pristine = "[ScreenSaver.Vortel]\nVersion=1\nSymmetry=9\n\n[Other Program]\n";
    const std::size_t size = std::size_t(state.range(0)) << 20;
    for (int i = 0; pristine.size() < size; ++i)
        pristine += "Entry" + std::to_string(i) + "=some value of the other program's, " + std::to_string(i * 7) + "\n";
    for (auto _ : state) {
        state.PauseTiming();
        if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(pristine.data(), 1, pristine.size(), out);
            std::fclose(out);
        }
        state.ResumeTiming();
        platform::IniFileProfile profile(path);
        settings::SettingsStore store(profile);
        settings::Parameters p;
        store.LoadSettings(p);
        benchmark::DoNotOptimize(p);
    }
    std::remove(path.c_str());
    std::remove((path + ".lock").c_str());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(pristine.size()));
}
BENCHMARK(BM_FirstRunLargeFile)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

// One design start with random choice among 255 favourites, on a full-HD
// window: the favourite read, the setters, the trail and "Last Design".
void BM_ChooseDesignAllRandom(benchmark::State& state) {
    const std::string path = settingsWith255Favourites();
    platform::IniFileProfile profile(path);
    settings::SettingsStore store(profile);
    platform::VirtualClock clock;
    saver::RunContext run(clock);
    store.LoadSettings(run.params);
    saver::RunPens pens(run);
    engine::PatternEngine engine(run.random, clock, pens);
    platform::Display display(kWidth, kHeight, platform::DisplayKind::Palette);
    {
        platform::DeviceContext dc(display);
        saver::CreateSaverPalette(run.palette, dc, run.course, run.limits());
    }
    const saver::SaverServices services = saver::SaverServicesFor(store);
    saver::DesignStartHooks hooks{services.readSetting,
                                     [&](const std::string& design) { store.writeString("Favorite0", design); }, {}};
    for (auto _ : state) saver::ChooseDesign(run, engine, display, hooks);
    std::remove(path.c_str());
}
BENCHMARK(BM_ChooseDesignAllRandom)->Unit(benchmark::kMicrosecond);

// One 512-frame 16-bit stereo buffer (23 ms of sound at 22050 Hz): a chord of
// square waves with some noise.
void BM_AnalyseCaptureBuffer(benchmark::State& state) {
    sound::CaptureAnalysis analysis;
    analysis.BuildWindowTable(512);
    analysis.SetFormat(2, 22050, 16);
    std::vector<std::uint8_t> buffer;
    engine::Random random(7);
    for (int i = 0; i < 512; ++i)
        for (int c = 0; c < 2; ++c) {
            const int v = ((i >> 2) & 1 ? 6000 : -6000) + ((i >> 5) & 1 ? 3000 : -3000) + random.R(2000) - 1000;
            buffer.push_back(std::uint8_t(std::uint16_t(v) & 0xFF));
            buffer.push_back(std::uint8_t(std::uint16_t(v) >> 8));
        }
    for (auto _ : state) {
        sound::SoundReading reading = analysis.AnalyseCaptureBuffer(buffer.data(), std::uint32_t(buffer.size()));
        benchmark::DoNotOptimize(reading);
    }
}
BENCHMARK(BM_AnalyseCaptureBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
