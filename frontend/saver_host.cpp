#include "frontend/saver_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

// The core before Qt: Qt's X11 interface declares a global Display type.
#include "frontend/key_codes.h"
#include "frontend/password_prompt.h"
#include "frontend/wayland_present.h"
#include "frontend/x_window_present.h"
#include "platform/system/clock.h"
#include "platform/system/messages.h"
#include "platform/scrnsave/screensaver_library.h"
#include "platform/system/termination_signals.h"
#include "resources/string_table.h"
#include "saver/saver_run.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>


namespace vortelle::frontend {

using namespace platform;

namespace {

// Mouse-key state bits of a mouse message's wParam.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// The saver peeks for input hundreds of times per tick; letting Qt look for
// new input costs far more than the peek, so it looks at most this often.
constexpr qint64 kPumpIntervalNs = 2'000'000;

WPARAM mouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM keys = 0;
    if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
    return keys;
}

// Key message lParam: repeat count 1, the scan code, and for a release the
// previous-state and transition bits.
LPARAM keyData(const QKeyEvent* event, bool release) {
    std::uint32_t data = 1 | ((event->nativeScanCode() & 0xFFu) << 16);
    if (release) data |= 0xC0000000u;
    else if (event->isAutoRepeat()) data |= 0x40000000u;
    return LPARAM(std::int32_t(data));
}

// Wayland gives no client a grab or a say in where its window goes: the
// compositor puts a full-screen window on the output it is asked for, and
// input reaches whichever window it is over or focused.
bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

class SaverWidget final : public QWidget {
public:
    // A full-screen saver covers `screen`; the window marked grabsInput takes
    // the keyboard and the mouse. `finished` is called once, when the run has
    // ended, with its exit code.
    SaverWidget(const HostOptions& options, QScreen* screen, bool grabsInput, std::function<void(int)> finished);
    ~SaverWidget() override;

    // Posts WM_CLOSE to the saver window, as closing a window does.
    void requestClose();
    int exitCode() const { return run_->system().exitCode(); }
    // Makes this the window that holds the keyboard and mouse grabs.
    void takeInput();
    // Where there are no grabs, input on this window goes to the run `holder`
    // names (the one holding the input) instead of its own.
    void routeInputTo(std::function<SaverWidget*()> holder) { inputHolder_ = std::move(holder); }

protected:
    // Nothing of Qt's paints a window the X present draws into.
    QPaintEngine* paintEngine() const override { return xPresent_ ? nullptr : QWidget::paintEngine(); }
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void post(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    void postTo(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);
    SaverWidget* inputTarget();
    bool takenByPrompt(const QKeyEvent& event);
    void postInput(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    void postMouse(std::uint32_t message, WPARAM keys, QPointF position);
    void grabInput();
    // The screen-saver library of this window; with a password, its prompt.
    void setUpLibrary(bool endOnInput);
    void driveSoon();
    void start();
    void drive();
    void schedule();
    void maybePresent();
    void presentNow();
    // The OpenGL path failed or its context was lost: present through raster.
    void dropGl();
    // On Wayland, the raster path through buffers of our own when they can
    // be had; the toolkit's backing store otherwise.
    void setUpWayland();
    void presentWayland();
    void dropWayland(const char* why);
    // On X11 the raster present puts the changed tiles into the window
    // itself, through a connection of its own, not through Qt's backing store.
    void setUpXPresent();
    void readXEvents();
    void endXPresent();
    void noteExposed();
    void finish();
    QPoint devicePoint(QPointF logical) const;
    std::optional<Point> cursorPosition() const;

    HostOptions options_;
    bool grabsInput_ = false;
    bool wayland_ = OnWayland();
    std::function<void(int)> onFinished_;
    std::function<SaverWidget*()> inputHolder_;
    qreal ratio_ = 1.0;
    SteadyClock clock_;
    std::unique_ptr<saver::SaverRun> run_;
    std::unique_ptr<QtPasswordPrompt> prompt_;

    QRegion regionOf(const std::vector<DamageRect>& rects) const;
    QImage* backingImage();

    // Where the changes are presented: straight into the window's backing
    // store when it is a plain 32-bit image (no copy on the way to the window
    // system), otherwise into image_, which paintEvent then draws.
    QImage image_;
    const uchar* lastTarget_ = nullptr;
    QSize lastTargetSize_;
    std::vector<DamageRect> damage_;
    QTimer driveTimer_;
    QTimer presentTimer_;
    QTimer exposeFallback_;
    QElapsedTimer lastPresent_;
    QElapsedTimer lastPump_;
    qint64 frameMs_ = 16;
    std::uint64_t presentedChanges_ = ~std::uint64_t(0);
    // The X present and its connection; null: Qt's backing store (Wayland,
    // OpenGL, or no X present could be made).
    xcb_connection_t* xConnection_ = nullptr;
    std::unique_ptr<XWindowPresenter> xPresent_;
    QSocketNotifier* xNotifier_ = nullptr;
    bool xExposed_ = false;  // the window wants the whole frame once the server is done
    // The OpenGL present path, a child covering this widget; null: raster.
    GlPresenter* gl_ = nullptr;
    bool glRemade_ = false;
    // The Wayland raster present; null: the toolkit's (or OpenGL).
    std::unique_ptr<WaylandPresenter> wl_;
    bool wlTried_ = false;
    bool wlRemade_ = false;
    // Bytes handed to the display (OpenGL or the window's image) since the start.
    std::uint64_t bytesHanded_ = 0;
    std::uint64_t wholeFrames_ = 0;  // raster presents that wrote every pixel
    QElapsedTimer running_;

    bool exposed_ = false;
    bool started_ = false;
    bool dispatching_ = false;
    bool posted_ = false;
    bool finished_ = false;
};

SaverWidget::SaverWidget(const HostOptions& options, QScreen* screen, bool grabsInput,
                         std::function<void(int)> finished)
    : options_(options), grabsInput_(grabsInput), onFinished_(std::move(finished)) {
    if (screen == nullptr || !options_.fullScreen) screen = QGuiApplication::primaryScreen();
    ratio_ = screen ? screen->devicePixelRatio() : 1.0;
    QRect geometry = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    if (!options_.fullScreen) geometry = QRect(0, 0, options_.windowWidth, options_.windowHeight);
    // The framebuffer is in physical pixels, so a one-pixel line is one pixel on the glass.
    const int width = int(std::ceil(geometry.width() * ratio_));
    const int height = int(std::ceil(geometry.height() * ratio_));
    const qreal refresh = screen ? screen->refreshRate() : 60.0;
    frameMs_ = qint64(std::floor(1000.0 / std::clamp<qreal>(refresh > 1 ? refresh : 60.0, 24.0, 240.0)));

    run_ = std::make_unique<saver::SaverRun>(clock_, saver::SaverRunOptions{.width = width,
                                                                         .height = height,
                                                                         .display = options_.display,
                                                                         .endOnInput = false,
                                                                         .services = options_.services,
                                                                         .saver = {options_.seed, options_.trace},
                                                                         .waveDevice = options_.waveDevice});
    // With a password, only the window holding the grabs ends on input (after
    // its prompt); input on the others must not end the run around it.
    setUpLibrary(options_.fullScreen && (grabsInput_ || !options_.requiredPasswordHash));
    // A device recording on its own thread wakes the loop; the buffers are
    // taken on this thread.
    run_->waveInput().SetWake([this] {
        QMetaObject::invokeMethod(this, [this] { if (started_) driveSoon(); }, Qt::QueuedConnection);
    });
    run_->display().InvalidateAll();

    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);  // moves without a button pressed end the run too
    setFocusPolicy(Qt::StrongFocus);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    if (options_.fullScreen && wayland_) {
        // The full-screen state is what a compositor honours (xdg-shell), on
        // the output the window is on; the toolkit picks that output from
        // the window's geometry, so the geometry names the screen too.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setCursor(Qt::BlankCursor);
        if (screen) {
            setGeometry(screen->geometry());
            setScreen(screen);
        }
    } else if (options_.fullScreen) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::X11BypassWindowManagerHint);
        setCursor(Qt::BlankCursor);
        // Without a window manager showFullScreen() leaves the window where it
        // was; cover the screen explicitly.
        setGeometry(screen ? screen->geometry() : geometry);
        if (screen) setScreen(screen);
    } else {
        setWindowTitle(QStringLiteral("Vortelle"));
        setFixedSize(options_.windowWidth, options_.windowHeight);
    }

    if (options_.present == PresentChoice::Gl) {
        gl_ = new GlPresenter(run_->display(), this);
        gl_->setGeometry(rect());
        gl_->setFailureHandler([this] { dropGl(); });
    }

    driveTimer_.setSingleShot(true);
    driveTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&driveTimer_, &QTimer::timeout, this, [this] { drive(); });
    presentTimer_.setSingleShot(true);
    presentTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&presentTimer_, &QTimer::timeout, this, [this] {
        if (!dispatching_) maybePresent();  // otherwise the end of the dispatch presents
    });
    // A compositor may never expose a window it thinks is hidden; the run
    // starts anyway rather than waiting forever.
    exposeFallback_.setSingleShot(true);
    QObject::connect(&exposeFallback_, &QTimer::timeout, this, [this] { start(); });

    // Input that Qt holds reaches the queue whenever the saver looks for it.
    run_->system().setInputPump([this] {
        if (lastPump_.isValid() && lastPump_.nsecsElapsed() < kPumpIntervalNs) return;
        lastPump_.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        post(WM_ACTIVATEAPP, state == Qt::ApplicationActive ? 1 : WA_INACTIVE, 0);
    });

    run_->Create();
    if (!gl_ && !wayland_ && QGuiApplication::platformName() == QLatin1String("xcb") && ratio_ == 1.0) setUpXPresent();
    if (options_.fullScreen && wayland_)
        showFullScreen();
    else
        show();
    // Our Wayland buffers go before the toolkit destroys the window's surface.
    if (QWindow* window = windowHandle()) window->installEventFilter(this);
    exposeFallback_.start(1500);
}

SaverWidget::~SaverWidget() {
    wl_.reset();
    endXPresent();  // before the window goes
    run_->system().setInputPump({});
    run_->waveInput().SetWake({});
}

QPoint SaverWidget::devicePoint(QPointF logical) const {
    return QPoint(int(std::floor(logical.x() * ratio_)), int(std::floor(logical.y() * ratio_)));
}

std::optional<Point> SaverWidget::cursorPosition() const {
    const QPoint p = devicePoint(mapFromGlobal(QCursor::pos()));
    return Point{p.x(), p.y()};
}

void SaverWidget::post(std::uint32_t message, WPARAM wParam, LPARAM lParam) { postTo(run_->window(), message, wParam, lParam); }

void SaverWidget::postTo(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (finished_ || !run_->system().IsWindow(hwnd)) return;
    run_->system().PostMessage(hwnd, message, wParam, lParam);
    posted_ = true;
    // Before the first frame input only queues; the run takes it when it starts.
    if (started_) driveSoon();
}

SaverWidget* SaverWidget::inputTarget() {
    SaverWidget* holder = !grabsInput_ && inputHolder_ ? inputHolder_() : nullptr;
    return holder ? holder : this;
}

bool SaverWidget::takenByPrompt(const QKeyEvent& event) {
    if (!wayland_) return false;  // on X11 the prompt holds the keyboard itself
    SaverWidget* target = inputTarget();
    return target->prompt_ && target->prompt_->TakeKey(event);
}

void SaverWidget::postInput(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    inputTarget()->post(message, wParam, lParam);
}

void SaverWidget::postMouse(std::uint32_t message, WPARAM keys, QPointF position) {
    SaverWidget* target = inputTarget();
    // The prompt is not modal on Wayland: the pointer over the run is not input to it meanwhile.
    if (wayland_ && target->prompt_ && target->prompt_->IsOpen()) return;
    // The holder measures motion from where it saw the pointer: the point in its own coordinates.
    const QPoint p = target == this ? devicePoint(position)
                                    : target->devicePoint(target->mapFromGlobal(mapToGlobal(position)));
    target->post(message, keys, MAKELPARAM(p.x(), p.y()));
}

void SaverWidget::driveSoon() {
    if (!dispatching_ && !finished_) driveTimer_.start(0);
}

void SaverWidget::requestClose() {
    if (finished_ || !run_->system().IsWindow(run_->window())) return;
    run_->system().PostMessage(run_->window(), WM_CLOSE, 0, 0);
    posted_ = true;
    // Even before the first frame: the queue is dispatched before any timer
    // is looked at, so the window closes without drawing.
    driveSoon();
}

void SaverWidget::start() {
    exposeFallback_.stop();
    if (started_ || finished_) return;
    started_ = true;
    run_->Erase();
    if (options_.fullScreen && grabsInput_) grabInput();
    drive();
}

void SaverWidget::setUpLibrary(bool endOnInput) {
    prompt_.reset();
    ScreenSaverLibrary& library = run_->ResetLibrary(endOnInput);
    library.setCursorQuery([this] { return cursorPosition(); });
    if (endOnInput && options_.requiredPasswordHash) {
        QtPasswordPrompt::Hooks hooks;
        hooks.post = [this](HWND h, std::uint32_t m, WPARAM w, LPARAM l) { postTo(h, m, w, l); };
        hooks.opened = [this] {
            if (wayland_) return;
            releaseMouse();
            releaseKeyboard();
        };
        hooks.closed = [this] {
            if (!finished_ && grabsInput_) grabInput();
        };
        prompt_ = std::make_unique<QtPasswordPrompt>(std::move(hooks), this,
                                                     wayland_ ? PromptPlacement::OverParent : PromptPlacement::AboveBypass);
        library.setPasswordProtection(PasswordProtection{prompt_.get(), options_.requiredPasswordHash});
    }
}

void SaverWidget::takeInput() {
    if (grabsInput_ || finished_) return;
    grabsInput_ = true;
    if (options_.requiredPasswordHash) setUpLibrary(true);
    if (started_) grabInput();
}

void SaverWidget::grabInput() {
    if (wayland_) return;  // nothing to grab; the compositor hands out input
    // An override-redirect window gets no focus from a window manager.
    activateWindow();
    grabKeyboard();
    grabMouse();
}

void SaverWidget::drive() {
    if (dispatching_ || finished_) return;
    dispatching_ = true;
    posted_ = false;
    // Returned buffers go ahead of the timers that fall due now.
    run_->Pump();
    dispatching_ = false;
    if (run_->Ended()) {
        finish();
        return;
    }
    maybePresent();
    schedule();
}

void SaverWidget::schedule() {
    if (posted_) {
        driveTimer_.start(0);
        return;
    }
    if (!started_) return;
    const std::optional<std::uint32_t> wait = run_->MsUntilNextWork();
    if (wait)
        driveTimer_.start(int(std::min<std::uint32_t>(*wait, 1'000'000)));
    else
        driveTimer_.stop();  // nothing to wait for but input
}

void SaverWidget::maybePresent() {
    if (wl_) {
        presentWayland();  // paced by the compositor's frame callbacks
        return;
    }
    if (run_->display().changeCount() == presentedChanges_ || presentTimer_.isActive()) return;
    const qint64 since = lastPresent_.isValid() ? lastPresent_.elapsed() : frameMs_;
    if (since >= frameMs_)
        presentNow();
    else
        presentTimer_.start(int(frameMs_ - since));
}

QRegion SaverWidget::regionOf(const std::vector<DamageRect>& rects) const {
    QRegion region;
    if (ratio_ == 1.0) {
        std::vector<QRect> qrects;
        qrects.reserve(rects.size());
        for (const DamageRect& r : rects) qrects.emplace_back(r.left, r.top, r.right - r.left, r.bottom - r.top);
        region.setRects(qrects.data(), int(qrects.size()));  // already in rows, left to right, apart
    } else {
        for (const DamageRect& r : rects)
            region += QRectF(r.left / ratio_, r.top / ratio_, (r.right - r.left) / ratio_, (r.bottom - r.top) / ratio_)
                          .toAlignedRect();
    }
    return region;
}

void SaverWidget::presentNow() {
    if (xPresent_) {
        // The server still reads the last present: its completion presents.
        if (!xPresent_->canPresent()) return;
        presentedChanges_ = run_->display().changeCount();
        lastPresent_.start();
        xPresent_->present(xExposed_);
        xExposed_ = false;
        return;
    }
    if (gl_) {
        presentedChanges_ = run_->display().changeCount();
        lastPresent_.start();
        if (const std::optional<std::size_t> bytes = gl_->present()) bytesHanded_ += *bytes;
        return;
    }
    const bool whole = run_->display().CollectChanges(damage_);
    presentedChanges_ = run_->display().changeCount();
    lastPresent_.start();
    // Only the changed region is painted and flushed to the window system.
    if (whole)
        update();
    else if (!damage_.empty())
        update(regionOf(damage_));
}

QImage* SaverWidget::backingImage() {
    if (std::getenv("VX_PRIVATE")) return nullptr;
    // Tiles written past the paint region would cover a child drawn there.
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow() && widget->isVisible()) return nullptr;
    }
    QBackingStore* store = backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    // 0xAARRGGBB words, presented opaque.
    const QImage::Format format = image->format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied) ||
        image->width() < run_->display().width() ||
        image->height() < run_->display().height())
        return nullptr;
    return image;
}

void SaverWidget::setUpWayland() {
    wlTried_ = true;
    std::string why;
    if (QWindow* window = windowHandle()) wl_ = WaylandPresenter::Create(*window, run_->display(), why);
    if (options_.verbose) {
        if (wl_)
            std::fprintf(stderr, "vortelle: Wayland raster present: buffers of its own on %s\n",
                         wl_->onWindowSurface() ? "the window's surface" : "a subsurface");
        else
            std::fprintf(stderr, "vortelle: Wayland raster present through the toolkit's buffers: %s\n", why.c_str());
    }
    if (wl_) wl_->setReadyHandler([this] {
        if (!dispatching_ && !finished_) maybePresent();  // otherwise the end of the dispatch presents
    });
}

void SaverWidget::presentWayland() {
    const std::uint64_t changes = run_->display().changeCount();
    if (changes == presentedChanges_ && !wl_->covered() && wl_->failed().empty()) return;
    if (wl_->present()) {
        presentedChanges_ = changes;
        lastPresent_.start();
    } else if (!wl_->failed().empty()) {
        dropWayland(wl_->failed().c_str());
    }
}

void SaverWidget::dropWayland(const char* why) {
    if (!wl_) return;
    // Decorations that came or went change where the buffers go: once, the
    // next paint makes the presenter again for the window as it now is.
    const bool again = wl_->placeChanged() && !wlRemade_ && !finished_;
    if (options_.verbose)
        std::fprintf(stderr, "vortelle: %s: %s\n",
                     again ? "making the Wayland present again" : "raster present through the toolkit from now on", why);
    if (again) {
        wlRemade_ = true;
        wlTried_ = false;
    }
    bytesHanded_ += wl_->bytesWritten();
    wholeFrames_ += wl_->wholeFrames();
    wl_.reset();
    if (finished_) return;
    // The toolkit's buffers hold none of the frame.
    run_->display().InvalidateAll();
    lastTarget_ = nullptr;
    presentedChanges_ = ~std::uint64_t(0);
    update();
}

void SaverWidget::dropGl() {
    if (!gl_) return;
    // A lost context is made again once, the frame uploaded whole; any
    // other failure, or a second loss, leaves OpenGL for good.
    const bool again = gl_->lost() && !glRemade_;
    if (options_.verbose)
        std::fprintf(stderr, "vortelle: %s: %s\n", again ? "making the OpenGL context again" : "raster present from now on",
                     gl_->failed().c_str());
    delete gl_;
    gl_ = nullptr;
    if (again) {
        glRemade_ = true;
        gl_ = new GlPresenter(run_->display(), this);
        gl_->setGeometry(rect());
        gl_->setFailureHandler([this] { dropGl(); });
        gl_->show();
        presentedChanges_ = ~std::uint64_t(0);
        return;
    }
    // The frame is still here; the window has none of it yet.
    run_->display().InvalidateAll();
    presentedChanges_ = ~std::uint64_t(0);
    update();
}

void SaverWidget::resizeEvent(QResizeEvent* event) {
    if (gl_) gl_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void SaverWidget::finish() {
    if (finished_) return;
    finished_ = true;
    if (wl_) {
        bytesHanded_ += wl_->bytesWritten();
        wholeFrames_ += wl_->wholeFrames();
        wl_.reset();  // before hide() destroys the window's surface
    }
    if (xPresent_) {
        bytesHanded_ = xPresent_->bytesHanded();
        wholeFrames_ = xPresent_->wholeFrames();
    }
    if (options_.verbose && running_.isValid()) {
        const double seconds = double(running_.elapsed()) / 1000.0;
        std::fprintf(stderr, "vortelle: handed %llu bytes to the display in %.1f s (%.2f MB/s), %llu whole frames\n",
                     static_cast<unsigned long long>(bytesHanded_), seconds,
                     seconds > 0 ? double(bytesHanded_) / seconds / 1e6 : 0.0,
                     static_cast<unsigned long long>(wholeFrames_));
    }
    driveTimer_.stop();
    presentTimer_.stop();
    exposeFallback_.stop();
    if (options_.fullScreen && grabsInput_ && !wayland_) {
        releaseMouse();
        releaseKeyboard();
    }
    hide();
    if (onFinished_) onFinished_(run_->system().exitCode());
}

void SaverWidget::paintEvent(QPaintEvent* event) {
    if (xPresent_) {
        xExposed_ = true;  // presented whole now, or when the server is done with the last present
        presentNow();
        noteExposed();
        return;
    }
    if (gl_) {
        // The OpenGL child covers the window and draws the frame.
        noteExposed();
        return;
    }
    if (wayland_ && !wlTried_ && !finished_) setUpWayland();
    if (wl_) {
        // The window needs a paint of its own to be mapped (and to map a
        // subsurface of ours with it); the frame is ours.
        QPainter(this).fillRect(event->rect(), Qt::black);
        wl_->toolkitPainted();
        noteExposed();
        return;
    }
    // The top-level window's backing store: the widget is at its origin.
    QImage* target = backingImage();
    if (!target) {
        if (image_.isNull()) {
            image_ = QImage(run_->display().width(), run_->display().height(), QImage::Format_RGB32);
            image_.setDevicePixelRatio(ratio_);
        }
        target = &image_;
    }
    if (target->constBits() != lastTarget_) {
        // Another buffer: a window system that keeps several (Wayland's)
        // brings it up to date outside the region asked for, not inside;
        // new memory holds nothing of the frame.
        if (lastTarget_ && target->size() == lastTargetSize_) {
            for (const QRect& r : event->region()) {
                const QRect native = QRectF(QPointF(r.topLeft()) * ratio_, QSizeF(r.size()) * ratio_).toAlignedRect();
                run_->display().InvalidateRect(
                    DamageRect{native.left(), native.top(), native.right() + 1, native.bottom() + 1});
            }
        } else {
            run_->display().InvalidateAll();
        }
        lastTarget_ = target->constBits();
        lastTargetSize_ = target->size();
    }
    if (run_->display().PresentCollected(reinterpret_cast<std::uint32_t*>(target->bits()), target->bytesPerLine() / 4,
                                         damage_, 0xFF000000u))
        ++wholeFrames_;
    // Changes since the region was asked for are in the memory now; they
    // reach the screen with the next flush.
    const QRegion beyond = regionOf(damage_).subtracted(event->region());
    if (!beyond.isEmpty()) update(beyond);

    QPainter painter(this);
    if (target == &image_) painter.drawImage(QPoint(0, 0), image_);
    const QRectF shown(QPointF(0, 0), QSizeF(run_->display().width(), run_->display().height()) / ratio_);
    if (!shown.contains(QRectF(rect()))) {
        painter.setClipRegion(QRegion(rect()).subtracted(QRegion(shown.toAlignedRect())));
        painter.fillRect(rect(), Qt::black);
    }
    for (const DamageRect& r : damage_)
        bytesHanded_ += std::uint64_t(r.right - r.left) * std::uint64_t(r.bottom - r.top) * 4u;
    noteExposed();
}

void SaverWidget::setUpXPresent() {
    // Decided before the window is shown: with the X present Qt never paints it.
    setAttribute(Qt::WA_PaintOnScreen);
    const auto window = xcb_window_t(winId());
    xConnection_ = xcb_connect(nullptr, nullptr);
    std::string why = "no connection of its own to the X server";
    if (!xcb_connection_has_error(xConnection_))
        xPresent_ = XWindowPresenter::Create(xConnection_, window, options_.verbose, why);
    if (!xPresent_) {
        if (options_.verbose) std::fprintf(stderr, "vortelle: presenting through Qt: %s\n", why.c_str());
        endXPresent();
        setAttribute(Qt::WA_PaintOnScreen, false);
        return;
    }
    xPresent_->attach(run_->display());
    xNotifier_ = new QSocketNotifier(xcb_get_file_descriptor(xConnection_), QSocketNotifier::Read, this);
    QObject::connect(xNotifier_, &QSocketNotifier::activated, this, [this] { readXEvents(); });
}

void SaverWidget::readXEvents() {
    if (!xPresent_) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(xConnection_)) {
        // Only the present's own events come on this connection; an error
        // about the window means it is going away, and the run with it.
        xPresent_->handleEvent(event);
        std::free(event);
    }
    if (xcb_connection_has_error(xConnection_)) {
        endXPresent();
        return;
    }
    if (xPresent_->canPresent() && (xExposed_ || xPresent_->due())) {
        if (xExposed_)
            presentNow();
        else
            maybePresent();
    }
}

void SaverWidget::endXPresent() {
    delete xNotifier_;
    xNotifier_ = nullptr;
    xPresent_.reset();
    if (xConnection_) xcb_disconnect(xConnection_);
    xConnection_ = nullptr;
}

void SaverWidget::noteExposed() {
    if (!exposed_) {
        exposed_ = true;
        running_.start();
        // The first frame is on screen: erase and start drawing from the event loop.
        QTimer::singleShot(0, this, [this] { start(); });
    }
}

// Keys pressed with Alt held, Alt itself and F10 are system keys.
bool isSystemKey(const QKeyEvent* event) {
    return (event->modifiers() & Qt::AltModifier) || event->key() == Qt::Key_Alt || event->key() == Qt::Key_F10;
}

void SaverWidget::keyPressEvent(QKeyEvent* event) {
    if (takenByPrompt(*event)) return;
    postInput(isSystemKey(event) ? WM_SYSKEYDOWN : WM_KEYDOWN, VirtualKeyFor(event->key(), event->modifiers()),
              keyData(event, false));
    for (QChar c : event->text()) postInput(WM_CHAR, c.unicode(), keyData(event, false));
    event->accept();
}

void SaverWidget::keyReleaseEvent(QKeyEvent* event) {
    if (takenByPrompt(*event)) return;
    // X11 reports a held key as release-press pairs; only the final release is real.
    if (!event->isAutoRepeat())
        postInput(isSystemKey(event) ? WM_SYSKEYUP : WM_KEYUP, VirtualKeyFor(event->key(), event->modifiers()),
                  keyData(event, true));
    event->accept();
}

void SaverWidget::mousePressEvent(QMouseEvent* event) {
    const WPARAM keys = mouseKeys(event->buttons(), event->modifiers());
    switch (event->button()) {
    case Qt::LeftButton: postMouse(WM_LBUTTONDOWN, keys, event->position()); break;
    case Qt::RightButton: postMouse(WM_RBUTTONDOWN, keys, event->position()); break;
    // The saver knows three buttons; a press of any other should end it just the same.
    default: postMouse(WM_MBUTTONDOWN, keys, event->position()); break;
    }
    event->accept();
}

void SaverWidget::mouseReleaseEvent(QMouseEvent* event) {
    const WPARAM keys = mouseKeys(event->buttons(), event->modifiers());
    switch (event->button()) {
    case Qt::LeftButton: postMouse(WM_LBUTTONUP, keys, event->position()); break;
    case Qt::RightButton: postMouse(WM_RBUTTONUP, keys, event->position()); break;
    default: postMouse(WM_MBUTTONUP, keys, event->position()); break;
    }
    event->accept();
}

void SaverWidget::mouseMoveEvent(QMouseEvent* event) {
    postMouse(WM_MOUSEMOVE, mouseKeys(event->buttons(), event->modifiers()), event->position());
    event->accept();
}

void SaverWidget::closeEvent(QCloseEvent* event) {
    // The saver decides: WM_CLOSE destroys its window, and the run ends from there.
    if (!finished_) {
        event->ignore();
        requestClose();
    } else {
        event->accept();
    }
}

bool SaverWidget::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate: post(WM_ACTIVATE, 1, 0); break;
    case QEvent::WindowDeactivate: post(WM_ACTIVATE, WA_INACTIVE, 0); break;
    case QEvent::Hide: dropWayland("the window was hidden"); break;
    default: break;
    }
    return QWidget::event(event);
}

bool SaverWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        dropWayland("the window's surface is going");
    return QWidget::eventFilter(watched, event);
}

// The full-screen saver covers every screen: one window and one run per
// screen, each seeded differently so the screens do not mirror each other.
// When any run ends (input, a signal) the others are closed too; a screen
// that goes away takes only its own window with it, and a screen that comes
// while saving gets a window of its own.
class EveryScreen {
public:
    explicit EveryScreen(const HostOptions& options) : options_(options) {}

    void add(QScreen* screen) {
        HostOptions options = options_;
        const std::uint32_t index = nextIndex_++;
        // The first run keeps the usual seeding; the others differ from it.
        if (index > 0)
            options.seed = options_.seed ? *options_.seed + index
                                         : (std::uint32_t(std::time(nullptr)) & 0xFFFFu) | (index << 16);
        Entry entry;
        entry.screen = screen;
        entry.id = index;
        entry.grabs = !ending_ && std::none_of(entries_.begin(), entries_.end(),
                                               [](const Entry& e) { return e.grabs && !e.done; });
        entry.widget = std::make_unique<SaverWidget>(options, screen, entry.grabs,
                                                     [this, index](int code) { finished(index, code); });
        if (OnWayland()) entry.widget->routeInputTo([this] { return inputHolder(); });
        entries_.push_back(std::move(entry));
    }

    void remove(QScreen* screen) {
        for (Entry& e : entries_)
            if (e.screen == screen && !e.done) {
                e.removed = true;
                e.widget->requestClose();
            }
    }

    void closeAll() {
        ending_ = true;
        for (Entry& e : entries_)
            if (!e.done) e.widget->requestClose();
    }

private:
    SaverWidget* inputHolder() {
        for (Entry& e : entries_)
            if (e.grabs && !e.done) return e.widget.get();
        return nullptr;
    }

    struct Entry {
        QScreen* screen = nullptr;
        std::uint32_t id = 0;
        std::unique_ptr<SaverWidget> widget;
        bool grabs = false;
        bool removed = false;
        bool done = false;
    };

    void finished(std::uint32_t id, int code) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end()) return;
        it->done = true;
        if (!it->removed) {
            if (!code_) code_ = code;
            closeAll();
        } else if (it->grabs && !ending_) {
            // The grabbing window's screen went away: another window takes input.
            for (Entry& e : entries_)
                if (!e.done) {
                    e.grabs = true;
                    e.widget->takeInput();
                    break;
                }
        }
        if (std::all_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.done; }))
            QCoreApplication::exit(code_.value_or(code));
    }

    HostOptions options_;
    std::vector<Entry> entries_;
    std::uint32_t nextIndex_ = 0;
    bool ending_ = false;
    std::optional<int> code_;
};

}  // namespace

int RunSaverHost(const HostOptions& given) {
    // The present path is chosen once, for every screen's window.
    HostOptions options = given;
    std::optional<std::string> renderer;
    if (given.present != PresentChoice::Raster) renderer = ProbeGlRenderer();
    const PresentDecision decision = DecidePresent(given.present, renderer);
    options.present = decision.gl ? PresentChoice::Gl : PresentChoice::Raster;
    if (given.verbose) std::fprintf(stderr, "vortelle: %s\n", decision.reason.c_str());
    // A signal closes the windows from the event loop like any other close.
    platform::TerminationSignals termination;
    EveryScreen run(options);
    QMetaObject::Connection added, removed;
    if (options.fullScreen && !QGuiApplication::screens().isEmpty()) {
        for (QScreen* screen : QGuiApplication::screens()) run.add(screen);
        added = QObject::connect(qApp, &QGuiApplication::screenAdded, qApp,
                                 [&run](QScreen* screen) { run.add(screen); });
        removed = QObject::connect(qApp, &QGuiApplication::screenRemoved, qApp,
                                   [&run](QScreen* screen) { run.remove(screen); });
    } else {
        run.add(QGuiApplication::primaryScreen());
    }
    std::unique_ptr<QSocketNotifier> notifier;
    if (termination.fd() >= 0) {
        notifier = std::make_unique<QSocketNotifier>(termination.fd(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, qApp, [&] {
            termination.drain();
            run.closeAll();
        });
    }
    const int code = QApplication::exec();
    notifier.reset();
    QObject::disconnect(added);
    QObject::disconnect(removed);
    return code;
}

}  // namespace vortelle::frontend
