// Runs the saver in an X window that another program owns: the window a
// screen-saver daemon hands its hacks, a settings dialog's preview, or the
// root window. The owner decides when the run ends (SIGTERM, or destroying
// the window): input never ends it, no password is asked for, and nothing is
// grabbed — the host never even selects input on the window. When the owner
// resizes the window, the run restarts at the new size; a preview narrower
// than 601 pixels therefore never records "Last Design".
//
// Drawing goes straight through xcb, not through Qt: a foreign window in Qt
// reports no resizes, and a hack needs nothing else of a toolkit. Only the
// tiles that changed are sent, from an image in memory shared with the
// server (MIT-SHM) when it can attach it, else as plain images through the
// socket (a remote display, a server without the extension).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gdi/display.h"
#include "saver/saver_window.h"

namespace vortelle::frontend {

struct ForeignWindowOptions {
    // The X window to draw into; empty: the root window of the default screen.
    std::optional<std::uint32_t> window;
    platform::DisplayKind display = platform::DisplayKind::Palette;
    // Without it: the calendar's seconds in the low half, the window's id in
    // the high half, so hacks on several screens do not mirror each other.
    std::optional<std::uint32_t> seed;
    saver::SaverServices services;
    // Say on stderr how frames are sent, and at the end the bytes handed to
    // the server and the drawing ticks.
    bool verbose = false;
};

// Connects to $DISPLAY and runs until SIGTERM, SIGINT or SIGHUP, until the
// window is destroyed or the connection is lost. Each ending closes the saver
// window normally (LastSpeed written); SIGTERM and the saver's own end present
// the last frame first. Returns 0 then, 1 when the display or
// the window cannot be used (with a message on stderr).
int RunForeignWindowHost(const ForeignWindowOptions& options);

}  // namespace vortelle::frontend
