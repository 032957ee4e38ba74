// vortelle: the screen saver's program. "/s" runs it full screen, --window in
// a window, --render without a display; see --help.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <string>
#include <vector>

// The core before Qt: Qt's X11 interface declares a global Display type.
#include "app/autostart.h"
#include "app/command_line.h"
#include "app/display_check.h"
#include "app/output_file.h"
#include "app/render.h"
#include "engine/trace.h"
#include "app/xscreensaver_registration.h"
#include "config/ctl3d_loader.h"
#include "config/main_dialog.h"
#include "config/password_dialog.h"
#include "frontend/foreign_window_host.h"
#include "frontend/idle/idle_watcher.h"
#include "frontend/qt_dialog_controls.h"
#include "frontend/saver_host.h"
#include "platform/audio/audio_file.h"
#include "platform/audio/cd_audio_device.h"
#include "platform/audio/mci.h"
#include "platform/system/modules.h"
#include "platform/scrnsave/password.h"
#include "platform/profile/profile.h"
#include "platform/audio/pulse_wave_device.h"
#include "platform/audio/wave_input.h"
#include "settings/favourites.h"
#include "settings/idle_settings.h"
#include "saver/saver_settings.h"
#include "settings/settings_store.h"

#include <QApplication>

namespace {

// The display the toolkit runs on, while it runs: the toolkit ends the
// process with exit() when the server goes away, and the user should hear why.
std::string g_displayInUse;

void reportLostDisplay() {
    if (!g_displayInUse.empty())
        std::fprintf(stderr, "vortelle: lost the connection to %s; the run ended\n", g_displayInUse.c_str());
}

QtMessageHandler g_previousMessageHandler = nullptr;

// While the toolkit starts: a fatal message (no platform could start) ends
// the run with status 1 instead of an abort and a core dump.
void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "vortelle: the display toolkit could not start on %s\n", g_displayInUse.c_str());
        std::_Exit(1);
    }
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Once the toolkit runs: each kind of message once per run (the same text,
// numbers aside), so a problem met at every frame cannot flood stderr.
void onceMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::string kind;
    for (const QChar c : message) {
        if (c.isDigit()) {
            if (kind.empty() || kind.back() != '#') kind += '#';
        } else {
            kind += QString(c).toStdString();
        }
    }
    if (type != QtFatalMsg) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!said.insert(kind).second) return;
    }
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// The toolkit's application object on a display CheckDisplay found.
class Toolkit {
public:
    Toolkit(char* programName, const vortelle::app::DisplayCheck& display) : argv_{programName, nullptr} {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        g_displayInUse = !display.name.empty() ? display.name
                                               : "platform '" + std::string(platform ? platform : "") + "'";
        static const bool registered = std::atexit(reportLostDisplay) == 0;
        (void)registered;
        g_previousMessageHandler = qInstallMessageHandler(startupMessage);
        // Qt sees only the program name: every argument here is ours.
        application_.emplace(argc_, argv_);
        qInstallMessageHandler(onceMessage);
    }
    ~Toolkit() { g_displayInUse.clear(); }

private:
    int argc_ = 1;
    char* argv_[2];
    std::optional<QApplication> application_;
};

// Exit status 0 when a display can be used; else says why (with `hint`) and returns 1.
int requireDisplay(const vortelle::app::DisplayCheck& check, const char* hint) {
    using vortelle::app::DisplayState;
    if (check.state == DisplayState::NotSet) {
        std::fprintf(stderr, "vortelle: no display server (neither DISPLAY nor WAYLAND_DISPLAY is set)%s\n", hint);
        return 1;
    }
    if (check.state == DisplayState::Unreachable) {
        std::fprintf(stderr, "vortelle: %s%s\n", check.message.c_str(), hint);
        return 1;
    }
    if (check.state == DisplayState::Unsuitable) {
        std::fprintf(stderr, "vortelle: %s\n", check.message.c_str());
        return 1;
    }
    return 0;
}

// Runs `body` with the toolkit started on a display that answers; without
// one, says so (with `hint`) and returns 1. The connection that checked the
// display is let go only once the toolkit holds its own, so a server that
// resets when its last client leaves stays up.
int WithToolkit(char* programName, const char* hint, const std::function<int()>& body) {
    vortelle::app::DisplayCheck display = vortelle::app::CheckDisplay();
    if (const int status = requireDisplay(display, hint)) return status;
    Toolkit toolkit(programName, display);
    display.connection.reset();
    const int code = body();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // Qt 6.4's Wayland client can hang for good tearing its connection
        // down (its event thread waits for a read the main thread prepared
        // and never finishes), and a saver that does not exit blocks the idle
        // watcher. Everything of the run is written by now; nothing is left
        // for the toolkit's teardown to do that the system does not.
        g_displayInUse.clear();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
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

// The settings dialog (template 2003) and its sub-dialogs, modally; the
// dialog writes the settings file itself on OK.
int runConfiguration(char* programName, const vortelle::app::CommandLine& cl, const std::string& iniPath,
                     vortelle::settings::SettingsStore& store) {
    using namespace vortelle;
    return WithToolkit(programName, " for the settings dialog; see 'vortelle --help' for the runs that need none", [&] {

        // The optional 3-D look: looked for beside the program and beside the
        // settings file in use.
        config::Ctl3dDirectories directories = config::DefaultCtl3dDirectories();
        directories.windows = std::filesystem::path(iniPath).parent_path().string();
        platform::DlopenModules modules({directories.system, directories.windows});
        config::Ctl3dLoader ctl3d(modules, directories);
        static int programInstance = 0;  // what the library's functions are handed as the program
        if (!ctl3d.LoadCtl3d(&programInstance)) return 0;

        frontend::DialogHostOptions options;
        options.paletteDisplay = cl.display != app::DisplayChoice::TrueColor;
        options.helpDocument = frontend::FindHelpDocument(QCoreApplication::applicationDirPath());
        // The audio dialog's device list; the sound server is asked only when it opens.
        platform::SteadyClock clock;
        platform::WindowSystem system(clock);
        platform::WaveInput waveInput(system, [] {
            return std::make_unique<platform::PulseWaveDevice>([](const std::string&) {});
    });
    config::ConfigureDialog procedure(store, &ctl3d, &waveInput);
    // The dialog's result (OK or Cancel) makes no difference to the program.
    frontend::RunDialogTemplate(2003, procedure, options);
    return 0;
    });
}

// The XScreenSaver daemon looks for hacks in its own directory and on PATH;
// a build tree's program is named by its full path instead.
constexpr const char* kXScreenSaverHackDirectory = "/usr/libexec/xscreensaver";

int registerWithXScreenSaver() {
    std::string home;
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] != '\0') home = value;
    else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) home = entry->pw_dir;
    std::error_code ec;
    std::string program = "vortelle";
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto installed = std::filesystem::path(kXScreenSaverHackDirectory) / "vortelle";
    if (!std::filesystem::exists(installed, ec) && !self.empty()) program = self.string();
    const vortelle::app::RegistrationOutcome outcome =
        vortelle::app::RegisterInXScreenSaverFile((std::filesystem::path(home) / ".xscreensaver").string(), program + " --root");
    std::fprintf(outcome.exitCode == 0 ? stdout : stderr, "%s%s", outcome.exitCode == 0 ? "" : "vortelle: ",
                 outcome.message.c_str());
    return outcome.exitCode;
}

std::string homeDirectory() {
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] != '\0') return value;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) return entry->pw_dir;
    return "/";
}

std::string thisProgram() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("vortelle") : self.string();
}

// The entry names the installed program by name, a build tree's by its path.
int changeAutostart(bool install) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string path = vortelle::app::AutostartPath(homeDirectory(), configHome);
    const std::string self = thisProgram();
    const std::string program = self == "/usr/bin/vortelle" ? "vortelle" : self;
    const vortelle::app::AutostartOutcome outcome =
        install ? vortelle::app::InstallAutostart(path, program) : vortelle::app::RemoveAutostart(path);
    std::fprintf(outcome.exitCode == 0 ? stdout : stderr, "%s%s", outcome.exitCode == 0 ? "" : "vortelle: ",
                 outcome.message.c_str());
    return outcome.exitCode;
}

// One watcher per session: the lock is named after the display it watches.
std::string idleLockFile() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x = std::getenv("DISPLAY");
    std::string display = wayland && wayland[0] ? wayland : x && x[0] ? x : "none";
    for (char& c : display)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/vortelle-idle-" + display + ".lock";
    return "/tmp/vortelle-idle-" + std::to_string(::getuid()) + "-" + display + ".lock";
}

int runIdleWatcher(const vortelle::app::CommandLine& cl, vortelle::platform::Profile& profile,
                   const std::string& iniPath) {
    using namespace vortelle;
    const settings::IdleSettings stored = settings::ReadIdleSettings(profile);
    if (!stored.problem.empty() && !cl.idleSeconds)
        std::fprintf(stderr, "vortelle: %s: %s\n", iniPath.c_str(), stored.problem.c_str());
    idle::IdleWatcherOptions options;
    options.delaySeconds = cl.idleSeconds.value_or(stored.timeoutSeconds);
    options.active = stored.active;
    options.saverCommand = {thisProgram(), "/s"};
    if (!cl.iniFile.empty()) options.saverCommand.insert(options.saverCommand.end(), {"--ini", cl.iniFile});
    options.lockFile = idleLockFile();
    return idle::RunIdleWatcher(options);
}

// The window a hack run draws into: the one given, else the daemon's, else
// the root window (0). False when the daemon's variable names no window.
bool hackWindow(const vortelle::app::CommandLine& cl, std::uint32_t& window) {
    window = 0;
    if (cl.windowId) {
        window = *cl.windowId;
        return true;
    }
    const char* daemonWindow = std::getenv("XSCREENSAVER_WINDOW");
    if (daemonWindow == nullptr || daemonWindow[0] == '\0') return true;
    if (auto id = vortelle::app::ParseWindowId(daemonWindow)) {
        window = *id;
        return true;
    }
    std::fprintf(stderr, "vortelle: XSCREENSAVER_WINDOW='%s' is not a window id\n", daemonWindow);
    return false;
}

// A line on stderr for a problem the run goes on without: said once per
// run, however many screens (each with its own run) meet it.
void sayOnce(const std::string& line) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> lock(mutex);
    if (said.insert(line).second) std::fprintf(stderr, "vortelle: %s\n", line.c_str());
}

// The recording device of a saving run: the --audio-file, else the sound
// server (connected only when the Audio setting asks for sound). Nothing when
// the file cannot be played; *error says why. *song gets the file's facts.
std::optional<std::function<std::unique_ptr<vortelle::platform::WaveDevice>()>> waveDeviceFor(
    const vortelle::app::CommandLine& cl, std::optional<vortelle::platform::AudioFileFacts>* song,
    std::string* error) {
    using namespace vortelle::platform;
    if (cl.audioFile.empty())
        return [] { return std::make_unique<PulseWaveDevice>(sayOnce); };
    *song = ProbeAudioFile(cl.audioFile, error);
    if (!*song) return std::nullopt;
    const std::string path = cl.audioFile;
    return [path] { return std::make_unique<AudioFileDevice>(path, sayOnce); };
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Change Password (template 2007), modally; OK there writes the settings file.
int runChangePassword(char* programName, vortelle::settings::PasswordSettings& passwords) {
    using namespace vortelle;
    return WithToolkit(programName, " for the Change Password dialog; 'vortelle --set-password' needs none", [&] {
        config::ChangePasswordDialog procedure(passwords);
        frontend::RunDialogTemplate(resources::kChangePasswordTemplate, procedure, frontend::DialogHostOptions{});
        return 0;
    });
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
    app::CommandLine cl = *parsed.commandLine;

    if (cl.mode == app::Mode::Help) {
        std::fputs(app::UsageText().c_str(), stdout);
        return 0;
    }

    if (cl.mode == app::Mode::RegisterXScreenSaver) return registerWithXScreenSaver();
    if (cl.mode == app::Mode::InstallAutostart || cl.mode == app::Mode::RemoveAutostart)
        return changeAutostart(cl.mode == app::Mode::InstallAutostart);

    // The settings file every other mode reads (and a saving run writes).
    const std::string iniPath =
        cl.iniFile.empty() ? platform::DefaultProfilePath(settings::kSettingsFileName) : cl.iniFile;
    // One file for two purposes would be corrupted by both.
    if (cl.mode == app::Mode::Render) {
        if (auto conflict = app::SameFileConflict(
                {{"the settings file", iniPath}, {"--render", cl.renderFile}, {"--trace", cl.traceFile}})) {
            std::fprintf(stderr, "vortelle: %s\n", conflict->c_str());
            return 2;
        }
    }
    platform::IniFileProfile profile(iniPath);
    if (cl.mode == app::Mode::Idle) return runIdleWatcher(cl, profile, iniPath);
    settings::SettingsStore store(profile);
    std::optional<std::string> forcedFavourite;
    if (cl.mode == app::Mode::ListFavorites || cl.design) {
        // A first load seeds the built-in favourites, as any run would.
        settings::Parameters loaded;
        store.LoadSettings(loaded);
    }
    if (cl.design) {
        forcedFavourite = saver::FindFavourite(store, *cl.design);
        if (!forcedFavourite && cl.mode == app::Mode::Hack) {
            // A daemon's window left black helps no one: show the usual designs.
            std::fprintf(stderr, "vortelle: no favourite named '%s' in %s; showing the usual designs\n",
                         cl.design->c_str(), iniPath.c_str());
        } else if (!forcedFavourite) {
            std::fprintf(stderr,
                         "vortelle: no favourite named '%s' in %s\nTry 'vortelle --list-favorites'.\n",
                         cl.design->c_str(), iniPath.c_str());
            return 2;
        }
    }
    saver::SaverServices services = saver::SaverServicesFor(store, forcedFavourite);
    std::function<std::unique_ptr<platform::WaveDevice>()> waveDevice;
    if (cl.mode == app::Mode::Saver || cl.mode == app::Mode::Window || cl.mode == app::Mode::Render) {
        std::string error;
        std::optional<platform::AudioFileFacts> song;
        auto device = waveDeviceFor(cl, &song, &error);
        if (!device) {
            std::fprintf(stderr, "vortelle: cannot play audio file '%s': %s\n", cl.audioFile.c_str(), error.c_str());
            return 2;
        }
        if (song) {
            // A file given is a file to listen to, whatever the Audio setting says.
            services.loadSettings = [load = services.loadSettings](settings::Parameters& p) {
                if (load) load(p);
                p.Audio = 1;
            };
            if (cl.mode == app::Mode::Render && !cl.lengthGiven) {
                if (!song->durationMs) {
                    std::fprintf(stderr, "vortelle: the length of '%s' is not known; give --seconds\n",
                                 cl.audioFile.c_str());
                    return 2;
                }
                cl.ticks.reset();
                cl.milliseconds = std::min<std::uint64_t>(*song->durationMs, app::kMaxRenderMs);
            }
        }
        // A render without a file has no sound: it must not depend on the machine's sound server.
        if (cl.mode != app::Mode::Render || !cl.audioFile.empty()) waveDevice = std::move(*device);
    }
    settings::PasswordSettings passwords(profile, store.section());

    switch (cl.mode) {
    case app::Mode::Help:
        return 0;
    case app::Mode::ListFavorites:
        return listFavourites(store);
    case app::Mode::Configure:
        return runConfiguration(argv[0], cl, iniPath, store);
    case app::Mode::ChangePassword:
        return runChangePassword(argv[0], passwords);
    case app::Mode::SetPassword:
        return config::SetPasswordFromInput(passwords, stdin, stdout, stderr);
    case app::Mode::Render:
        return app::RunRender(cl, services, waveDevice);
    case app::Mode::RegisterXScreenSaver:
    case app::Mode::Idle:
    case app::Mode::InstallAutostart:
    case app::Mode::RemoveAutostart:
        return 0;
    case app::Mode::Hack: {
        if (const char* x = std::getenv("DISPLAY"); x == nullptr || x[0] == '\0') {
            std::fputs("vortelle: no X display (DISPLAY is not set) to draw a hack or preview into\n", stderr);
            return 1;
        }
        std::uint32_t window = 0;
        if (!hackWindow(cl, window)) return 1;
        frontend::ForeignWindowOptions options;
        if (window != 0) options.window = window;
        options.display = cl.display == app::DisplayChoice::TrueColor ? platform::DisplayKind::TrueColor
                                                                      : platform::DisplayKind::Palette;
        options.seed = cl.seed;
        options.services = services;
        options.verbose = cl.verbose;
        return frontend::RunForeignWindowHost(options);
    }
    case app::Mode::Saver:
    case app::Mode::Window:
        break;
    }

    return WithToolkit(argv[0], "; use 'vortelle --render FILE.png' to render without one", [&] {

        frontend::HostOptions options;
        options.fullScreen = cl.mode == app::Mode::Saver;
        options.windowWidth = cl.windowSize.width;
        options.windowHeight = cl.windowSize.height;
        options.display =
            cl.display == app::DisplayChoice::TrueColor ? platform::DisplayKind::TrueColor
                                                        : platform::DisplayKind::Palette;
        options.seed = cl.seed;
        options.services = services;
        options.present = cl.present == app::PresentPath::Gl       ? frontend::PresentChoice::Gl
                          : cl.present == app::PresentPath::Raster ? frontend::PresentChoice::Raster
                                                                   : frontend::PresentChoice::Auto;
        options.verbose = cl.verbose;
        if (options.fullScreen) {
            // Said now rather than at the first key: a stored value that is not a hash asks for nothing.
            passwords.requiredHash();
            options.requiredPasswordHash = [&passwords] { return passwords.requiredHash(); };
        }
        options.waveDevice = waveDevice;
        // The digit keys of the audio mode play the CD (or VORTELLE_CD_DEVICE's
        // image), on a thread of their own: a drive that never answers holds
        // up neither the drawing nor the end of the run.
        platform::MciWorker cdAudio(
            std::make_unique<platform::CdAudioMci>(std::make_unique<platform::CdDiscAudioDevice>()), sayOnce);
        options.services.mciWorker = &cdAudio;
        options.services.warn = sayOnce;

        std::unique_ptr<std::FILE, FileCloser> traceFile;
        std::unique_ptr<engine::Trace> trace;
        if (!cl.traceFile.empty()) {
            traceFile.reset(std::fopen(cl.traceFile.c_str(), "w"));
            if (!traceFile) {
                std::fprintf(stderr, "vortelle: cannot write trace '%s': %s\n", cl.traceFile.c_str(),
                             std::strerror(errno));
                return 1;
            }
            trace = std::make_unique<engine::Trace>(traceFile.get());
            options.trace = trace.get();
        }
        const int code = frontend::RunSaverHost(options);
        if (traceFile && (std::fflush(traceFile.get()) != 0 || std::ferror(traceFile.get()) != 0)) {
            std::fprintf(stderr, "vortelle: error writing trace '%s': %s\n", cl.traceFile.c_str(),
                         std::strerror(errno));
            return code == 0 ? 1 : code;
        }
        return code;
    });
}
