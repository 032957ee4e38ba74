#include "saver/saver_window.h"

#include <algorithm>
#include <cstdio>

#include "platform/scrnsave/prompt_view.h"
#include "resources/string_table.h"

namespace vortelle::saver {

using namespace platform;

namespace {

// Text buffers of the saver's texts, in the order they are loaded, with the
// capacity (characters, terminator included) of each.
struct TextSlot {
    int id;
    std::size_t capacity;
};
constexpr TextSlot kLibraryTexts[] = {{1000, 22}, {1001, 13}, {1002, 22},  {1003, 16}, {1004, 255},
                                      {1005, 30}, {1006, 255}, {1009, 13}, {1008, 255}};

bool isMainKeyboardDigit(WPARAM key) { return key >= 0x30 && key <= 0x39; }

}  // namespace

SaverWindow::SaverWindow(WindowSystem& system, Display& display, WindowProc defaultProcedure,
                         SaverServices services, SaverOptions options)
    : system_(system),
      display_(display),
      defaultProcedure_(std::move(defaultProcedure)),
      services_(std::move(services)),
      options_(options),
      run_(system.clock()),
      pens_(run_),
      engine_(run_.random, system.clock(), pens_) {
    run_.trace = options_.trace;
    engine_.inputs().trace = options_.trace;
    engine_.inputs().inputWaiting = [this] { return inputWaiting(); };
}

WindowProc SaverWindow::procedure() {
    return [this](HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return ScreenSaverProc(hwnd, message, wParam, lParam);
    };
}

const std::string& SaverWindow::text(int id) const {
    static const std::string empty;
    auto it = texts_.find(id);
    return it == texts_.end() ? empty : it->second;
}

void SaverWindow::LoadLibraryTexts() {
    for (const TextSlot& slot : kLibraryTexts) {
        for (const auto& resource : resources::kStringTable) {
            if (resource.id != slot.id) continue;
            std::string_view text = resource.text.substr(0, slot.capacity - 1);
            texts_[slot.id] = std::string(text);
        }
    }
}

bool SaverWindow::inputWaiting() const {
    Msg waiting;
    if (!system_.PeekMessage(&waiting, hwnd_, 0, 0, PM_NOREMOVE)) return false;
    return waiting.message != WM_TIMER && waiting.message != WM_DESTROY;
}

LRESULT SaverWindow::ScreenSaverProc(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        onCreate(hwnd);
        break;
    case WM_DESTROY:
        onDestroy(hwnd);
        break;
    case WM_ENABLE:
        onEnable(hwnd, wParam != 0);
        break;
    case WM_ERASEBKGND: {
        DeviceContext dc(display_);
        Rect client = system_.GetClientRect(hwnd);
        dc.FillBlack(client.left, client.top, client.right, client.bottom);
        ChooseStepRanges(run_.course, run_.params.Snazziness, run_.random, run_.audioModeLive);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (message == WM_KEYDOWN) keypadDigitDown_ = wParam >= 0x60 && wParam <= 0x69;
        // While sound is captured the main keyboard's digits belong to the CD keys.
        if (run_.audioModeLive && isMainKeyboardDigit(wParam)) return 0;
        break;
    case WM_CHAR:
        if (run_.audioModeLive && wParam >= '0' && wParam <= '9') {
            // A keypad digit's key-down has already ended the run; its character
            // must not start a track on the way out.
            if (!keypadDigitDown_) cdKeys_.PlayCdTrackKey(int(wParam - '0'));
            return 0;
        }
        break;
    case WM_SOUNDREADING:
        if (lParam != 0) onSoundReading(*reinterpret_cast<sound::SoundReading*>(lParam));
        break;
    case WM_PROMPTKEY:
        // Someone is typing: the guard closes only a prompt left alone.
        if (guardTimer_ != 0) guardTimer_ = system_.SetTimer(hwnd, kGuardTimer, kGuardTimeoutMs);
        break;
    case WM_TIMER:
        if (wParam == kGuardTimer)
            onGuardTimer(hwnd);
        else
            onDrawingTick(hwnd);
        break;
    default:
        break;
    }
    return defaultProcedure_ ? defaultProcedure_(hwnd, message, wParam, lParam) : 0;
}

void SaverWindow::chooseDesign() {
    DesignStartHooks hooks;
    hooks.readSetting = services_.readSetting;
    hooks.forcedFavourite = services_.forcedFavourite;
    if (services_.writeSetting)
        hooks.writeLastDesign = [this](const std::string& design) { services_.writeSetting("Favorite0", design); };
    ChooseDesign(run_, engine_, display_, hooks);
}

// A new design on a black window: at the refresh interval, or on loud sound
// after a pause.
void SaverWindow::clearAndChooseDesign() {
    DeviceContext dc(display_);
    const Rect client = system_.GetClientRect(hwnd_);
    dc.FillBlack(client.left, client.top, client.right, client.bottom);
    chooseDesign();
}

void SaverWindow::onCreate(HWND hwnd) {
    hwnd_ = hwnd;
    // The library's texts and the settings come first: everything below reads them.
    LoadLibraryTexts();
    if (services_.loadSettings) services_.loadSettings(run_.params);
    engine_.state().spinOscillates = run_.params.Spin < 0;
    refreshInterval_ = run_.params.refreshIntervalMs;

    // The trail erases with the PenWidth loaded now, whatever later designs use.
    engine_.inputs().erasePen = CreatePen(run_.params.PenWidth, RGB(0, 0, 0));

    // A given seed makes the run reproducible; otherwise the calendar varies it.
    if (options_.seed)
        run_.random.Seed(*options_.seed);
    else
        run_.random.Seed(std::uint32_t(system_.clock().calendarSeconds()) & 0xFFFFu);

    // The colour course and the palette.
    ChooseStepRanges(run_.course, run_.params.Snazziness, run_.random, run_.audioModeLive);
    StartColourCourse(run_.course, run_.limits(), run_.random);
    {
        DeviceContext dc(display_);
        CreateSaverPalette(run_.palette, dc, run_.course, run_.limits());
    }

    chooseDesign();

    // Recolouring, design refresh and throughput all count from now.
    const std::uint32_t t = system_.clock().GetTickCount();
    lastRecolourTick_ = lastDesignTick_ = t;
    engine_.runStartTick = system_.clock().GetTickCount();
    engine_.linesDrawn = 0;

    // Drawing starts on the first tick; the sound mode starts with it when asked for.
    drawingTimer_ = system_.SetTimer(hwnd, kDrawingTimer, std::uint32_t(std::uint16_t(run_.params.SpeedInterval)));
    if (run_.params.Audio != 0) StartAudioMode(hwnd);
    engine_.inputs().drawingEnabled = true;
}

void SaverWindow::StartAudioMode(HWND hwnd) {
    if (services_.waveInput == nullptr) return;
    if (!recorder_) recorder_ = std::make_unique<sound::Recorder>(system_, *services_.waveInput);
    const settings::Parameters& p = run_.params;
    listsTried_ = services_.waveInput->DeviceListsFound();
    run_.audioModeLive = recorder_->ChooseCaptureFormat({p.AudioSampleRate, p.AudioBitsPerSample, p.RecordingDevice}) != 0;
    if (!run_.audioModeLive) return;
    warnOfReplacements();
    if (recorder_->StartCapture(hwnd) != 0) {
        refreshInterval_ = settings::kOneWeekMs;
        engine_.state().splitInterval = 0;
        modulation_.waitingForSound = true;
    } else {
        recorder_->ReleaseRecorderClass();
        run_.audioModeLive = false;
    }
}

void SaverWindow::warnOfReplacements() {
    if (!services_.warn) return;
    WaveInput& input = *services_.waveInput;
    const settings::Parameters& p = run_.params;
    char line[320];
    if (recorder_->deviceReplaced() && !deviceWarned_) {
        deviceWarned_ = true;
        std::string name;
        input.waveInGetDevCaps(WAVE_MAPPER, &name);
        std::snprintf(line, sizeof line,
                      "RecordingDevice=%d names no recording device (there %s %u); recording from the default input "
                      "\"%s\" instead",
                      int(p.RecordingDevice), input.waveInGetNumDevs() == 1 ? "is" : "are", input.waveInGetNumDevs(),
                      name.c_str());
        services_.warn(line);
    }
    if (recorder_->formatReplaced() && !formatWarned_) {
        formatWarned_ = true;
        const sound::CaptureFormat& used = recorder_->format();
        std::snprintf(line, sizeof line,
                      "AudioSampleRate=%u with AudioBitsPerSample=%d is not a format the recording device takes; "
                      "recording at %u Hz %u-bit instead",
                      unsigned(p.AudioSampleRate), int(p.AudioBitsPerSample), unsigned(used.samplesPerSec),
                      unsigned(used.bitsPerSample));
        services_.warn(line);
    }
}

void SaverWindow::EndLostAudioMode(std::uint32_t now) {
    recorder_->StopCapture();
    recorder_->ReleaseRecorderClass();
    recorder_->DrainMessages();
    run_.audioModeLive = false;
    // As a run that never had sound: designs change on time, relocations
    // come back, and the colours recolour (and capture is tried) every 10 s.
    refreshInterval_ = run_.params.refreshIntervalMs;
    engine_.state().splitInterval = engine_.inputs().params.splitting;
    lastRecolourTick_ = now;
}

void SaverWindow::onSoundReading(sound::SoundReading& reading) {
    // Traced as delivered, before the modulation may overwrite it.
    if (run_.trace) run_.trace->reading(reading.level, std::span<const std::int16_t, 8>(reading.bands), reading.firstSum);
    const settings::Parameters& p = run_.params;

    // 1. Hear it: loud sound after a pause starts a design.
    const sound::Hearing heard = sound::HearReading(
        reading, modulation_, {.random = run_.random, .now = system_.clock().GetTickCount(), .silenceTimeMs = p.silenceTimeMs});
    if (heard.startDesign) {
        clearAndChooseDesign();
        run_.palette.currentIndex = run_.palette.entryCount;  // the next pen starts at entry 0
    }

    // 2. The rest reads the run as that design start left it.
    const engine::PatternState& s = engine_.state();
    const sound::SoundChange change = sound::ModulatePattern(
        reading, modulation_,
        {.loudnessGain = s.loudnessGain,
         .lineLength = s.lineLength,
         .baseLineLength = s.baseLineLength,
         .bandStep = s.bandStep,
         .angleStep = s.angleStep,
         .areaWidth = s.areaWidth,
         .baseSpeed = run_.baseSpeed,
         .redStep = run_.course.red.step,
         .greenStep = run_.course.green.step,
         .blueStep = run_.course.blue.step,
         .paletteEntries = run_.palette.entryCount,
         .musicBands = p.MusicBands,
         .musicSpin = p.MusicSpin,
         .musicRedBands = p.MusicRedBands,
         .musicGreenBands = p.MusicGreenBands,
         .musicBlueBands = p.MusicBlueBands,
         .splittingSensitivity = p.splittingSensitivity});
    applySoundChange(change);
}

void SaverWindow::applySoundChange(const sound::SoundChange& change) {
    engine::PatternState& s = engine_.state();
    s.loudnessGain = change.loudnessGain;
    s.lineLength = change.lineLength;
    s.bandsOn = change.bandsOn;
    s.bandStep = change.bandStep;
    if (change.bandPosition) s.bandPosition = *change.bandPosition;
    if (change.motion) {
        s.accelX = change.motion->accelX;
        s.accelY = change.motion->accelY;
        s.motionSpeed = change.motion->speed;
    }
    const auto applyChannel = [](ColourChannel& channel, const sound::ChannelChange& c) {
        channel.step = c.step;
        channel.extra = c.extra;
    };
    applyChannel(run_.course.red, change.red);
    applyChannel(run_.course.green, change.green);
    applyChannel(run_.course.blue, change.blue);
    // The throw reads the speed set above.
    if (change.throwRadius) engine_.RandomizeMotion(engine::Relocation::OnCircle(*change.throwRadius));
    s.angleStep = change.angleStep;
    if (change.recolour && run_.palette.paletteDisplay && run_.palette.hasMemory() &&
        run_.palette.mode != kFixedCubeMode) {
        const ColourLimits limits = run_.limits();
        RecolourPalette(run_.palette, display_, run_.course, engine_.state(), run_.paletteInputs(limits));
    }
}

void SaverWindow::onDrawingTick(HWND hwnd) {
    // A tick that arrives while one is being drawn is ignored.
    if (busy_) return;
    busy_ = true;

    const std::uint32_t now = system_.clock().GetTickCount();
    DeviceContext dc(display_);

    if (run_.audioModeLive && services_.waveInput->DeviceLost()) EndLostAudioMode(now);
    // A device list that arrived since the last try (a sound server that
    // answered after the run started) is tried at once.
    if (run_.params.Audio != 0 && !run_.audioModeLive && services_.waveInput != nullptr &&
        services_.waveInput->DeviceListsFound() != listsTried_)
        StartAudioMode(hwnd);

    // Fresh colour steps every 10 seconds while sound does not drive them.
    if (now - lastRecolourTick_ > kRecolourIntervalMs && !run_.audioModeLive) {
        DrawColourSteps(run_.course, run_.random);
        lastRecolourTick_ = now;
        if (run_.params.Audio != 0) StartAudioMode(hwnd);
    }

    // A new design when the refresh interval has passed.
    if (now - lastDesignTick_ > refreshInterval_) {
        clearAndChooseDesign();
        lastDesignTick_ = now;
    }

    const bool withPalette = run_.palette.paletteDisplay && run_.palette.hasMemory();
    PaletteHandle previous;
    if (withPalette) {
        previous = dc.SelectPalette(run_.palette.palette);
        if (!paletteRealised_) {
            dc.RealizePalette();
            paletteRealised_ = true;
        }
    }

    // The group: stop early on an abandoned step, or politely on mouse input.
    for (int i = 0; i < run_.params.SpeedGroupSize; ++i) {
        if (engine_.PatternStep(dc) == 0) break;
        if (run_.params.Polite != 0 && system_.PeekMessage(nullptr, hwnd, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE))
            break;
    }

    if (withPalette) dc.SelectPalette(previous);
    busy_ = false;
}

void SaverWindow::onEnable(HWND hwnd, bool enabled) {
    if (!enabled) {
        // A password prompt opened: stop drawing, and close the prompt if it is left alone.
        if (drawingTimer_ != 0) {
            system_.KillTimer(hwnd, kDrawingTimer);
            drawingTimer_ = 0;
        }
        guardTimer_ = system_.SetTimer(hwnd, kGuardTimer, kGuardTimeoutMs);
    } else {
        if (guardTimer_ != 0) {
            system_.KillTimer(hwnd, kGuardTimer);
            guardTimer_ = 0;
        }
        drawingTimer_ = system_.SetTimer(hwnd, kDrawingTimer, kResumeIntervalMs);
    }
}

void SaverWindow::onGuardTimer(HWND hwnd) {
    system_.KillTimer(hwnd, kGuardTimer);
    guardTimer_ = 0;
    const HWND prompt = system_.FindWindow(std::string(resources::kDisplayName));
    if (prompt != 0) system_.SendMessage(prompt, WM_CLOSE, 0, 0);
}

void SaverWindow::onDestroy(HWND hwnd) {
    // Lines per second of the design last shown, in 64 bits: a long
    // design draws more than 4.29 million lines.
    const std::uint32_t elapsed = system_.clock().GetTickCount() - engine_.runStartTick;
    const std::uint64_t product = std::uint64_t(engine_.linesDrawn) * 1000u;
    throughput_ = elapsed == 0 ? 0 : std::uint32_t(product / elapsed);
    if (services_.writeSetting) {
        char text[24];
        // Stored as signed 32-bit text; a figure beyond that range cannot be real.
        const std::uint32_t stored = std::min<std::uint32_t>(throughput_, 0x7FFFFFFFu);
        std::snprintf(text, sizeof text, "%ld", long(stored));
        services_.writeSetting("LastSpeed", text);
    }

    // Nothing draws after this; the palette, capture and trail are given back.
    engine_.inputs().drawingEnabled = false;
    if (drawingTimer_ != 0) {
        system_.KillTimer(hwnd, kDrawingTimer);
        drawingTimer_ = 0;
    }
    run_.palette.palette.reset();
    if (run_.audioModeLive) {
        recorder_->StopCapture();
        recorder_->ReleaseRecorderClass();
        // The device hands its buffers back now, so the run ends with none at it.
        recorder_->DrainMessages();
        run_.audioModeLive = false;
    }
    run_.palette.entries.clear();
    engine_.trail().release();
}

}  // namespace vortelle::saver
