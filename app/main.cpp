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
#include "platform/profile.h"
#include "settings/favourites.h"
#include "settings/saver_settings.h"
#include "settings/settings_store.h"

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

// Prints the favourites in slot order: "slot<TAB>name".
int listFavourites(vortelle::settings::SettingsStore& store) {
    using namespace vortelle::settings;
    for (int slot = 1; slot <= kFavouriteSlots; ++slot) {
        const std::string favourite = store.readString(FavouriteKey(slot), "", kUpgradeFavouriteCapacity);
        if (!favourite.empty()) std::printf("%d\t%s\n", slot, FavouriteName(favourite).c_str());
    }
    return 0;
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

    if (cl.mode == app::Mode::Help) {
        std::fputs(app::UsageText().c_str(), stdout);
        return 0;
    }

    // The settings file every other mode reads (and a saving run writes).
    const std::string iniPath =
        cl.iniFile.empty() ? platform::DefaultProfilePath(settings::kSettingsFileName) : cl.iniFile;
    platform::IniFileProfile profile(iniPath);
    settings::SettingsStore store(profile);
    std::optional<std::string> forcedFavourite;
    if (cl.mode == app::Mode::ListFavorites || cl.design) {
        // A first load seeds the built-in favourites, as any run would.
        settings::Parameters loaded;
        store.LoadSettings(loaded);
    }
    if (cl.design) {
        forcedFavourite = settings::FindFavourite(store, *cl.design);
        if (!forcedFavourite) {
            std::fprintf(stderr,
                         "vortelle: no favourite named '%s' in %s\nTry 'vortelle --list-favorites'.\n",
                         cl.design->c_str(), iniPath.c_str());
            return 2;
        }
    }
    const saver::SaverServices services = settings::SaverServicesFor(store, forcedFavourite);

    switch (cl.mode) {
    case app::Mode::Help:
        return 0;
    case app::Mode::ListFavorites:
        return listFavourites(store);
    case app::Mode::Configure:
        std::fputs("vortelle: the configuration dialog is not available yet; run 'vortelle /s' to start "
                   "the saver or 'vortelle --help'\n",
                   stderr);
        return 2;
    case app::Mode::Render:
        return app::RunRender(cl, services);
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
    options.services = services;
    return frontend::RunSaverHost(options);
}
