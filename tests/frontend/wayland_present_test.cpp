// The Wayland raster present against the display's own frame: what the
// compositor shows (a grim screenshot) must equal a full present of the
// display, pixel for pixel, tick after tick of a restless run, on both
// display kinds, on the window's own surface and on a subsurface. The
// buffers take turns, so a buffer that fails to catch up on what was
// presented into the others, or damage the compositor is not told of, shows
// as stale tiles. Run under a headless sway (wayland_present_test.sh).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/wayland_present.h"
#include "platform/gdi/display.h"
#include "tests/lib/test_support.h"
#include "tests/lib/ticked_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace vortelle::frontend {
namespace {

using platform::DisplayKind;
using Mode = WaylandPresenter::Mode;

// A window that tells the presenter when the toolkit painted, as the host does.
class Window final : public QWidget {
public:
    WaylandPresenter* presenter = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter(this).fillRect(event->rect(), Qt::darkGray);
        if (presenter) presenter->toolkitPainted();
    }
};

// The output as the compositor shows it: 0x00RRGGBB pixels, row by row.
std::vector<std::uint32_t> Screenshot(const std::string& file, int width, int height) {
    if (std::system(("grim -t ppm " + file).c_str()) != 0) return {};
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P6" || w != width || h != height || max != 255) return {};
    const std::vector<unsigned char> rgb{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (rgb.size() < std::size_t(w) * std::size_t(h) * 3) return {};
    std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return out;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST(WaylandPresent, WhatTheCompositorShowsEqualsTheDisplayTickAfterTick) {
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    const int width = size.width(), height = size.height();
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(dir, nullptr);
    const std::string shot = std::string(dir) + "/present.ppm";
    for (const Mode mode : {Mode::WindowSurface, Mode::Subsurface}) {
        for (const DisplayKind kind : {DisplayKind::Palette, DisplayKind::TrueColor}) {
            const std::string name = std::string(mode == Mode::Subsurface ? "subsurface" : "window surface") + ", " +
                                     (kind == DisplayKind::Palette ? "palette" : "true colour");
            testing::MemoryTrace trace;
            testing::TickedRun run(kind, width, height, testing::RestlessDesigns, std::nullopt, trace.get());
            Window window;
            window.showFullScreen();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << name;
            ASSERT_TRUE(WaitFor([&] { return window.size() == size; }, 5000)) << name;
            QTest::qWait(100);  // the toolkit's first paint is in
            std::string why;
            std::unique_ptr<WaylandPresenter> presenter =
                WaylandPresenter::Create(*window.windowHandle(), run.display, why, mode);
            ASSERT_TRUE(presenter) << name << ": " << why;
            ASSERT_EQ(presenter->onWindowSurface(), mode == Mode::WindowSurface);
            window.presenter = presenter.get();
            window.repaint();  // the parent's commit that maps a subsurface

            int presents = 0, compared = 0;
            for (int tick = 0; tick < 240; ++tick) {
                ASSERT_TRUE(run.tick());
                // Every third tick waits for the next: changes of two ticks in one present.
                if (tick % 3 == 1) continue;
                ASSERT_TRUE(WaitFor([&] { return presenter->frameDone() || presenter->covered(); }, 3000))
                    << name << " tick " << tick << ": no frame callback";
                ASSERT_TRUE(presenter->present()) << name << " tick " << tick << " " << presenter->failed();
                ++presents;
                // Early ticks all (the buffers' first turns), then a spread.
                if (tick >= 24 && tick % 7 != 0) continue;
                ASSERT_TRUE(WaitFor([&] { return presenter->frameDone(); }, 3000)) << name << " tick " << tick;
                const std::vector<std::uint32_t> shown = Screenshot(shot, width, height);
                ASSERT_FALSE(shown.empty()) << "grim failed or its picture is not " << width << "x" << height;
                const std::vector<std::uint32_t> frame = run.full();
                std::size_t differ = 0, first = 0;
                for (std::size_t i = 0; i < frame.size(); ++i)
                    if ((frame[i] & 0xFFFFFFu) != shown[i] && differ++ == 0) first = i;
                ASSERT_EQ(differ, 0u) << name << " tick " << tick << ": " << differ << " pixels differ, the first at "
                                      << first % std::size_t(width) << "," << first / std::size_t(width);
                ++compared;
            }
            std::size_t designs = 0;
            for (const std::string& line : trace.lines()) designs += line.rfind("design", 0) == 0;
            EXPECT_GE(designs, 2u) << name;
            // The buffers took turns, and presents wrote what changed, not whole frames.
            EXPECT_GE(presenter->bufferCount(), 2) << name;
            EXPECT_LT(presenter->wholeFrames() * 4, std::uint64_t(presents)) << name;
            std::printf("%s: %d presents, %d compared, %d buffers, %llu whole, %.1f MB written\n", name.c_str(),
                        presents, compared, presenter->bufferCount(),
                        static_cast<unsigned long long>(presenter->wholeFrames()),
                        double(presenter->bytesWritten()) / 1e6);
            window.presenter = nullptr;
            presenter.reset();
        }
    }
}

}  // namespace
}  // namespace vortelle::frontend

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
