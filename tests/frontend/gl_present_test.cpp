// The OpenGL present path against the CPU's conversion: after every tick of
// a long run, the frame read back from OpenGL must equal a full present of
// the display, pixel for pixel, on both display kinds, through palette
// animation, the recolouring of design starts and clears. Run on a software
// renderer (forced, as --present gl does) in a virtual X server of its own
// (gl_present_test.sh).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/gl_present.h"
#include "platform/gdi/display.h"
#include "platform/system/clock.h"
#include "saver/saver_run.h"
#include "tests/lib/ticked_run.h"
#include "settings/favourites.h"
#include "tests/lib/test_support.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>
#include <QWidget>

namespace vortelle::frontend {
namespace {

using platform::DisplayKind;

TEST(PresentDecision, SoftwareRenderersAreLeftToRasterUnlessForced) {
    struct Case {
        PresentChoice choice;
        std::optional<std::string> renderer;
        bool gl;
    };
    const std::string llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    for (const Case& c : std::vector<Case>{
             {PresentChoice::Auto, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", true},
             {PresentChoice::Auto, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
             {PresentChoice::Auto, llvmpipe, false},
             {PresentChoice::Auto, "softpipe", false},
             {PresentChoice::Auto, "Software Rasterizer", false},
             {PresentChoice::Auto, "SWRAST", false},
             {PresentChoice::Auto, std::nullopt, false},
             {PresentChoice::Gl, llvmpipe, true},
             {PresentChoice::Gl, std::nullopt, false},
             {PresentChoice::Raster, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
         }) {
        const PresentDecision d = DecidePresent(c.choice, c.renderer);
        EXPECT_EQ(d.gl, c.gl) << c.renderer.value_or("(no context)") << " " << int(c.choice);
        EXPECT_FALSE(d.reason.empty());
    }
}

using testing::RestlessDesigns;
using testing::TickedRun;

// Paints the presenter's texture into the widget's framebuffer and reads it
// back as it is, alpha included (rows from the bottom, bytes R, G, B, A);
// returns the first pixel that differs from a full present of the display.
std::optional<std::string> readBackDiffers(GlPresenter& gl, platform::Display& display) {
    const int width = display.width(), height = display.height();
    if (gl.grabFramebuffer().size() != QSize(width, height)) return "the framebuffer has another size";
    if (!gl.failed().empty()) return gl.failed();
    std::vector<std::uint8_t> read(std::size_t(width) * std::size_t(height) * 4);
    gl.makeCurrent();
    QOpenGLFunctions* f = gl.context()->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, gl.defaultFramebufferObject());
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    gl.doneCurrent();
    std::vector<std::uint32_t> cpu(std::size_t(width) * std::size_t(height));
    display.Present(cpu);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = read.data() + std::size_t(height - 1 - y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = cpu[std::size_t(y) * std::size_t(width) + std::size_t(x)] | 0xFF000000u;
            const std::uint32_t got = std::uint32_t(row[4 * x + 3]) << 24 | std::uint32_t(row[4 * x]) << 16 |
                                      std::uint32_t(row[4 * x + 1]) << 8 | row[4 * x + 2];
            if (got != c) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel %d,%d is %08x, not %08x", x, y, got, c);
                return std::string(text);
            }
        }
    }
    return std::nullopt;
}

// A presenter covering `window`, shown and exposed.
GlPresenter* showPresenter(QWidget& window, platform::Display& display) {
    window.setFixedSize(display.width(), display.height());
    auto* gl = new GlPresenter(display, &window);
    gl->setGeometry(window.rect());
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return gl;
}

TEST(GlPresent, EveryTickReadBackEqualsTheCpuConversion) {
    const int width = 400, height = 260;
    for (const DisplayKind kind : {DisplayKind::Palette, DisplayKind::TrueColor}) {
        const char* name = kind == DisplayKind::Palette ? "palette" : "true colour";
        testing::MemoryTrace trace;
        TickedRun run(kind, width, height, RestlessDesigns, std::nullopt, trace.get());
        platform::Display& display = run.display;
        QWidget window;
        GlPresenter* gl = showPresenter(window, display);
        const std::optional<std::string> renderer = ProbeGlRenderer();
        ASSERT_TRUE(renderer.has_value());
        std::printf("%s: %s on %s\n", name, renderer->c_str(), qPrintable(QGuiApplication::platformName()));
        std::size_t bytes = 0, animatedTicks = 0;
        std::vector<std::uint32_t> lastTable;
        for (int tick = 0; tick < 1300; ++tick) {  // 26 s of saver time
            ASSERT_TRUE(run.tick());
            const std::optional<std::size_t> handed = gl->present();
            ASSERT_TRUE(handed) << gl->failed();
            bytes += *handed;
            const std::optional<std::string> differs = readBackDiffers(*gl, display);
            ASSERT_FALSE(differs) << name << " tick " << tick << ": " << *differs;
            const auto table = display.colourTable();
            if (!lastTable.empty() && !std::equal(table.begin(), table.end(), lastTable.begin())) ++animatedTicks;
            lastTable.assign(table.begin(), table.end());
        }
        std::size_t designs = 0;
        for (const std::string& line : trace.lines()) designs += line.rfind("design", 0) == 0;
        // What the run went through: design starts, and on the palette display colour changes.
        EXPECT_GE(designs, 10u) << name;
        if (kind == DisplayKind::Palette) {
            EXPECT_GT(animatedTicks, 500u) << name;
        }
        RecordProperty(kind == DisplayKind::Palette ? "palette_bytes" : "truecolour_bytes", std::to_string(bytes));
    }
}

// A context that goes away (the toolkit making a new one for another window,
// or a GPU reset after which the host makes a new presenter) leaves the frame
// and palette on the CPU: the presenter in its new context, or the new one,
// uploads everything again and shows the frame as it stands.
TEST(GlPresent, AContextMadeAgainShowsTheWholeFrame) {
    const int width = 320, height = 200;
    TickedRun run(DisplayKind::Palette, width, height, RestlessDesigns);
    platform::Display& display = run.display;
    QWidget first;
    GlPresenter* gl = showPresenter(first, display);
    const auto runFor = [&](GlPresenter& presenter, int ticks, const char* what) {
        for (int tick = 0; tick < ticks; ++tick) {
            ASSERT_TRUE(run.tick());
            ASSERT_TRUE(presenter.present()) << what << ": " << presenter.failed();
            const std::optional<std::string> differs = readBackDiffers(presenter, display);
            ASSERT_FALSE(differs) << what << " tick " << tick << ": " << *differs;
        }
    };
    runFor(*gl, 100, "before");

    // The toolkit makes a new context when the widget moves to another window.
    QWidget second;
    second.setFixedSize(width, height);
    gl->setParent(&second);
    gl->setGeometry(second.rect());
    gl->show();
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    runFor(*gl, 100, "in another window's context");

    // A lost context: the host drops the presenter and makes another, which
    // has none of what was handed to the first, nor what was drawn since.
    gl->present();
    for (int tick = 0; tick < 20; ++tick) ASSERT_TRUE(run.tick());
    delete gl;
    auto* again = new GlPresenter(display, &second);
    again->setGeometry(second.rect());
    again->show();
    runFor(*again, 100, "made again");
}

}  // namespace
}  // namespace vortelle::frontend

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
