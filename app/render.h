// The --render run: the saver on a virtual clock, its last frame to a PNG file.
#pragma once

#include <functional>
#include <memory>

#include "app/command_line.h"
#include "platform/audio/wave_input.h"
#include "saver/saver_window.h"

namespace vortelle::app {

// Returns the process exit code: 0, or 1 when a file cannot be written. The
// run reads and writes its settings through `services`, as a saving run does.
// `waveDevice` makes the recording device (the --audio-file), if any.
int RunRender(const CommandLine& commandLine, const saver::SaverServices& services,
              std::function<std::unique_ptr<platform::WaveDevice>()> waveDevice = {});

}  // namespace vortelle::app
