// The saver window's procedure: the spine of a saving run. It loads the
// settings, starts the colour course, the palette and the first design, draws
// a group of pattern steps on every tick of its drawing timer, changes colours
// and designs on time, pauses while a password prompt is open, and stores the
// run's throughput when the window is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/pattern_engine.h"
#include "platform/gdi/display.h"
#include "platform/system/messages.h"
#include "saver/run_context.h"
#include "saver/design_choice.h"
#include "sound/cd_track_keys.h"
#include "sound/modulation.h"
#include "sound/recorder.h"

namespace vortelle::saver {

constexpr unsigned kDrawingTimer = 200;
constexpr unsigned kGuardTimer = 787;
constexpr std::uint32_t kGuardTimeoutMs = 15000;
constexpr std::uint32_t kResumeIntervalMs = 20;
constexpr std::uint32_t kRecolourIntervalMs = 10000;
using sound::WM_SOUNDREADING;  // 1147

// What a saving run needs from the rest of the program.
struct SaverServices {
    // Fills the parameters from the settings; without it the defaults stand.
    std::function<void(settings::Parameters&)> loadSettings{};
    // Writes one key of the settings section.
    std::function<void(const std::string& key, const std::string& value)> writeSetting{};
    // Reads one key of the settings section (favourites at design starts).
    std::function<std::string(const std::string& key, const std::string& fallback, int capacity)> readSetting{};
    // A favourite string every design start takes (--design).
    std::optional<std::string> forcedFavourite{};
    // The wave input the Audio setting records from; without it capture
    // never starts.
    platform::WaveInput* waveInput = nullptr;
    // The CD the digit keys play while sound is captured; without it they do nothing.
    platform::MciStrings* mci = nullptr;
    // Runs the CD keys' commands away from the saver's thread; without it
    // they run at once.
    platform::MciWorker* mciWorker = nullptr;
    // Tells the user of a setting the run could not follow, one line each.
    std::function<void(const std::string&)> warn{};
};

struct SaverOptions {
    // The generator's whole starting state; without it, the low 16 bits of
    // the calendar time in seconds.
    std::optional<std::uint32_t> seed;
    engine::Trace* trace = nullptr;
};

class SaverWindow {
public:
    SaverWindow(platform::WindowSystem& system, platform::Display& display, platform::WindowProc defaultProcedure,
                SaverServices services = {}, SaverOptions options = {});
    SaverWindow(const SaverWindow&) = delete;
    SaverWindow& operator=(const SaverWindow&) = delete;

    // SCREENSAVERPROC.
    platform::LRESULT ScreenSaverProc(platform::HWND hwnd, std::uint32_t message, platform::WPARAM wParam,
                                      platform::LPARAM lParam);

    // A window procedure that forwards to ScreenSaverProc.
    platform::WindowProc procedure();

    RunContext& run() { return run_; }
    engine::PatternEngine& engine() { return engine_; }
    std::uint32_t refreshIntervalMs() const { return refreshInterval_; }
    std::uint32_t throughput() const { return throughput_; }
    std::uint32_t lastRecolourTick() const { return lastRecolourTick_; }
    std::uint32_t lastDesignTick() const { return lastDesignTick_; }
    bool paused() const { return drawingTimer_ == 0 && guardTimer_ != 0; }
    const sound::ModulationState& modulation() const { return modulation_; }
    const sound::Recorder* recorder() const { return recorder_.get(); }
    // The text loaded for a string id, as LoadLibraryTexts left it.
    const std::string& text(int id) const;

private:
    void LoadLibraryTexts();
    void onCreate(platform::HWND hwnd);
    void onDestroy(platform::HWND hwnd);
    void onEnable(platform::HWND hwnd, bool enabled);
    void onGuardTimer(platform::HWND hwnd);
    void onDrawingTick(platform::HWND hwnd);
    void StartAudioMode(platform::HWND hwnd);
    void EndLostAudioMode(std::uint32_t now);
    void warnOfReplacements();
    void onSoundReading(sound::SoundReading& reading);
    void applySoundChange(const sound::SoundChange& change);
    void chooseDesign();
    void clearAndChooseDesign();
    bool inputWaiting() const;

    platform::WindowSystem& system_;
    platform::Display& display_;
    platform::WindowProc defaultProcedure_;
    SaverServices services_;
    SaverOptions options_;
    RunContext run_;
    RunPens pens_;
    engine::PatternEngine engine_;
    std::map<int, std::string> texts_;
    std::unique_ptr<sound::Recorder> recorder_;
    sound::ModulationState modulation_;
    sound::CdTrackKeys cdKeys_{system_.clock(), services_.mci, services_.mciWorker};
    std::uint32_t listsTried_ = 0;
    bool deviceWarned_ = false;
    bool formatWarned_ = false;
    bool keypadDigitDown_ = false;

    platform::HWND hwnd_ = 0;
    unsigned drawingTimer_ = 0;
    unsigned guardTimer_ = 0;
    bool busy_ = false;
    bool paletteRealised_ = false;
    std::uint32_t lastRecolourTick_ = 0;
    std::uint32_t lastDesignTick_ = 0;
    std::uint32_t refreshInterval_ = settings::kOneWeekMs;
    std::uint32_t throughput_ = 0;
};

}  // namespace vortelle::saver
