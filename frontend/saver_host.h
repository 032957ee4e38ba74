// Runs one saving run in a real window: full screen until input (the saver
// proper), or in an ordinary window until it is closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/trace.h"
#include "platform/gdi/display.h"
#include "platform/audio/wave_input.h"
#include "saver/saver_window.h"

namespace vortelle::frontend {

struct HostOptions {
    // Full screen, frameless and on top, ended by input; otherwise a decorated
    // window of windowWidth × windowHeight that only closing ends.
    bool fullScreen = true;
    int windowWidth = 1280;
    int windowHeight = 720;
    platform::DisplayKind display = platform::DisplayKind::Palette;
    std::optional<std::uint32_t> seed;
    // Settings, favourites and the throughput figure go through these.
    saver::SaverServices services;
    // The wave-input device, made when the Audio setting first asks for it.
    std::function<std::unique_ptr<platform::WaveDevice>()> waveDevice;
    engine::Trace* trace = nullptr;
    // Full screen only: the hash the password prompt asks for before input
    // ends the run; nothing when protection is off or no password is set.
    std::function<std::optional<std::string>()> requiredPasswordHash;
};

// Needs a QApplication; returns the run's exit code. SIGTERM and SIGINT close
// the saver window normally while the run lasts. Full screen, it covers every
// screen with a window and a run of its own (each seeded differently); input
// on any ends them all, and screens may come and go meanwhile.
int RunSaverHost(const HostOptions& options);

}  // namespace vortelle::frontend
