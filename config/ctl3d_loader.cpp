#include "config/ctl3d_loader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/profile/profile.h"
#include "settings/settings_store.h"
#include "platform/system/ascii.h"

namespace vortelle::config {

namespace {


// The candidate `file` in `directory`. Loading finds a library whatever the
// case of its file name, so the candidate is the directory's entry of that
// name in any case (the exact name first); when there is none, or the
// directory cannot be read, the exact name is tested as it is.
std::string inDirectory(const std::string& directory, const char* file) {
    // An unknown directory holds nothing; it must not turn into "/ctl3d.dll".
    if (directory.empty()) return "";
    const std::string exact = directory + "/" + file;
    std::error_code error;
    if (std::filesystem::exists(exact, error)) return exact;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (platform::EqualIgnoringAsciiCase(name, file)) return directory + "/" + name;
    }
    return exact;
}

}  // namespace

Ctl3dDirectories DefaultCtl3dDirectories() {
    Ctl3dDirectories directories;
    if (const std::string program = platform::ProgramDirectory(); !program.empty())
        directories.system = program + "/../lib/vortelle";
    directories.windows =
        std::filesystem::path(platform::DefaultProfilePath(settings::kSettingsFileName)).parent_path().string();
    return directories;
}

bool Ctl3dLoader::LoadCtl3d(void* instance) {
    if (state_ != State::NotLoaded) return true;
    instance_ = instance;

    // The newer version wins wherever it lies.
    const struct {
        std::string path;
        const char* library;
    } candidates[] = {
        {inDirectory(directories_.system, "ctl3dv2.dll"), kCtl3dV2Library},
        {inDirectory(directories_.windows, "ctl3dv2.dll"), kCtl3dV2Library},
        {inDirectory(directories_.system, "ctl3d.dll"), kCtl3dLibrary},
        {inDirectory(directories_.windows, "ctl3d.dll"), kCtl3dLibrary},
    };
    const char* library = nullptr;
    for (const auto& candidate : candidates) {
        if (!candidate.path.empty() && modules_.FileExists(candidate.path)) {
            library = candidate.library;
            break;
        }
    }
    if (!library) return true;

    module_ = modules_.Load(library);
    if (!module_) return true;

    auto registerFn = reinterpret_cast<Ctl3dFunction>(modules_.FindSymbol(module_, kCtl3dRegister));
    if (!registerFn) {
        modules_.Free(module_);
        module_ = nullptr;
        return true;
    }
    auto autoSubclass = reinterpret_cast<Ctl3dFunction>(modules_.FindSymbol(module_, kCtl3dAutoSubclass));
    registerFn(instance_);
    if (autoSubclass) autoSubclass(instance_);
    state_ = State::Loaded;
    libraryName_ = library;
    return true;
}

void Ctl3dLoader::UnloadCtl3d() {
    if (state_ != State::Loaded) return;
    if (modules_.UsageCount(module_) >= 1) {
        if (auto unregister = reinterpret_cast<Ctl3dFunction>(modules_.FindSymbol(module_, kCtl3dUnRegister)))
            unregister(instance_);
        modules_.Free(module_);
    }
    module_ = nullptr;
    libraryName_.clear();
    state_ = State::Released;
}

}  // namespace vortelle::config
