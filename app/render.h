// The --render run: the saver on a virtual clock, its last frame to a PNG file.
#pragma once

#include "app/command_line.h"

namespace vortelle::app {

// Returns the process exit code: 0, or 1 when a file cannot be written.
int RunRender(const CommandLine& commandLine);

}  // namespace vortelle::app
