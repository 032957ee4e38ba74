// The --render run: the saver on a virtual clock, its last frame to a PNG file.
#pragma once

#include "app/command_line.h"
#include "saver/saver_window.h"

namespace vortelle::app {

// Returns the process exit code: 0, or 1 when a file cannot be written. The
// run reads and writes its settings through `services`, as a saving run does.
int RunRender(const CommandLine& commandLine, const saver::SaverServices& services);

}  // namespace vortelle::app
