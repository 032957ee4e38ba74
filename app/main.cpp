// vortelle: the screen saver's program. "/s" runs it full screen, --window in
// a window, --render without a display; see --help.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The core before Qt: Qt's X11 interface declares a global Display type.
#include "app/command_line.h"
#include "app/render.h"
#include "frontend/saver_host.h"

#include <QApplication>

namespace {

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Qt aborts when it cannot reach a display server; say something useful instead.
bool displayServerReachable() {
    if (envSet("DISPLAY") || envSet("WAYLAND_DISPLAY")) return true;
    // A platform that needs no server (offscreen, vnc, ...) chosen by the user.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || platform[0] == '\0') return false;
    const std::string name(platform);
    return name.rfind("xcb", 0) != 0 && name.rfind("wayland", 0) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vortelle;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const app::ParseResult parsed = app::ParseCommandLine(args);
    if (!parsed.commandLine) {
        std::fprintf(stderr, "vortelle: %s\nTry 'vortelle --help'.\n", parsed.error.c_str());
        return 2;
    }
    const app::CommandLine& cl = *parsed.commandLine;

    switch (cl.mode) {
    case app::Mode::Help:
        std::fputs(app::UsageText().c_str(), stdout);
        return 0;
    case app::Mode::Configure:
        std::fputs("vortelle: the configuration dialog is not available yet; run 'vortelle /s' to start "
                   "the saver or 'vortelle --help'\n",
                   stderr);
        return 2;
    case app::Mode::Render:
        return app::RunRender(cl);
    case app::Mode::Saver:
    case app::Mode::Window:
        break;
    }

    if (!displayServerReachable()) {
        std::fputs("vortelle: no display server (neither DISPLAY nor WAYLAND_DISPLAY is set); use "
                   "'vortelle --render FILE.png' to render without one\n",
                   stderr);
        return 1;
    }

    // Qt sees only the program name: every argument here is ours.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);

    frontend::HostOptions options;
    options.fullScreen = cl.mode == app::Mode::Saver;
    options.windowWidth = cl.windowSize.width;
    options.windowHeight = cl.windowSize.height;
    options.display =
        cl.display == app::DisplayChoice::TrueColor ? platform::DisplayKind::TrueColor : platform::DisplayKind::Palette;
    options.seed = cl.seed;
    return frontend::RunSaverHost(options);
}
