// "/s" on a desktop of two screens (Qt's offscreen platform configured with
// two 640x480 screens side by side): one full-screen saver window per screen,
// each its own run, a key on either ends both, and screens that go away or
// come back while saving do not end the run.
#include "frontend/saver_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace vortelle::frontend {
namespace {

std::vector<QWidget*> saverWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) windows.push_back(w);
    return windows;
}

QWidget* windowOn(QScreen* screen) {
    for (QWidget* w : saverWindows())
        if (w->geometry() == screen->geometry()) return w;
    return nullptr;
}

// What the window shows: the host paints straight into the window's backing
// store, which grab() (a separate pixmap) would not see.
QImage pictureOf(QWidget* w) {
    QBackingStore* store = w->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (device && device->devType() == QInternal::Image) return static_cast<QImage*>(device)->copy();
    return w->grab().toImage();
}

int litPixels(const QImage& image) {
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) lit += (image.pixel(x, y) & 0xFFFFFFu) != 0;
    return lit;
}

// Runs the saver on every screen; `steps` run one after another from its
// event loop, each after its delay. The host returns only once every run has
// ended; one that does not end within 5 s of the last step fails the test.
int runWith(std::vector<std::pair<int, std::function<void()>>> steps) {
    HostOptions options;
    options.fullScreen = true;
    options.seed = 7;
    // Timers of this run only: they go with it, whenever it ends.
    std::vector<std::unique_ptr<QTimer>> timers;
    auto after = [&](int ms, std::function<void()> action) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, action);
        timer->start(ms);
        timers.push_back(std::move(timer));
    };
    int at = 0;
    for (auto& [delay, step] : steps) {
        at += delay;
        after(at, step);
    }
    bool timedOut = false;
    after(at + 5000, [&] {
        timedOut = true;
        for (QWidget* w : saverWindows()) QTest::keyClick(w, Qt::Key_Escape);
    });
    const int code = RunSaverHost(options);
    EXPECT_FALSE(timedOut) << "the run did not end";
    EXPECT_TRUE(saverWindows().empty()) << "a saver window is still shown";
    return code;
}

TEST(EveryScreen, OneWindowPerScreenEachItsOwnRunAndAKeyEndsAll) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the offscreen platform did not read two screens";
    std::vector<QRect> geometries;
    std::vector<QImage> pictures;
    const int code = runWith({{1500,
                               [&] {
                                   for (QWidget* w : saverWindows()) {
                                       geometries.push_back(w->geometry());
                                       pictures.push_back(pictureOf(w));
                                   }
                                   QTest::keyClick(windowOn(screens[1]), Qt::Key_A);
                               }}});
    EXPECT_EQ(code, 0);
    ASSERT_EQ(geometries.size(), 2u);
    EXPECT_TRUE((geometries[0] == screens[0]->geometry() && geometries[1] == screens[1]->geometry()) ||
                (geometries[1] == screens[0]->geometry() && geometries[0] == screens[1]->geometry()))
        << "windows do not cover the screens";
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_GT(litPixels(pictures[0]), 500);
    EXPECT_GT(litPixels(pictures[1]), 500);
    EXPECT_NE(pictures[0], pictures[1]) << "the screens mirror each other: one seed for both";
}

TEST(EveryScreen, ScreensLeavingAndComingBackWhileSaving) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    std::size_t afterRemoval = 0, afterReturn = 0;
    const int code = runWith({{1000, [&] { emit qApp->screenRemoved(screens[1]); }},
                              {500, [&] { afterRemoval = saverWindows().size(); }},
                              {0, [&] { emit qApp->screenAdded(screens[1]); }},
                              {1000,
                               [&] {
                                   afterReturn = saverWindows().size();
                                   EXPECT_NE(windowOn(screens[1]), nullptr);
                                   // Mouse movement on the returned screen ends everything.
                                   if (QWidget* w = windowOn(screens[1])) {
                                       QTest::mouseMove(w, QPoint(10, 10));
                                       QTest::mouseMove(w, QPoint(200, 200));
                                   }
                               }}});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(afterRemoval, 1u) << "the removed screen's window stayed";
    EXPECT_EQ(afterReturn, 2u) << "the screen that came back got no window";
}

}  // namespace
}  // namespace vortelle::frontend

int main(int argc, char** argv) {
    // Two screens: the platform reads them when the application starts.
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" VORTELLE_DESKTOP_TEST_DATA "/two_screens.json", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
