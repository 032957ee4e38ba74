/*
 * Loads shared libraries through dlopen for the Modules interface, and keeps in loads_ its own
 * count of unfreed loads for each handle. Load resolves a bare name against the search
 * directories, opens it and counts it. FindSymbol and Free act only on counted handles, and the
 * destructor closes each remaining load once. ProgramDirectory reads the /proc/self/exe link.
 */
#include "platform/system/modules.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/system/ascii.h"

namespace vortelle::platform {

namespace fs = std::filesystem;

namespace {


}  // namespace

DlopenModules::DlopenModules(std::vector<std::string> searchDirectories)
    : searchDirectories_(std::move(searchDirectories)) {}

DlopenModules::~DlopenModules() {
    // Whatever was not given back is given back now, once per load.
    for (auto& [module, count] : loads_)
        for (; count > 0; --count) dlclose(module);
}

bool DlopenModules::FileExists(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string DlopenModules::resolve(const std::string& name) const {
    // A name with a slash is a path and goes to dlopen unchanged.
    if (name.find('/') != std::string::npos) return name;
    for (const std::string& directory : searchDirectories_) {
        std::error_code error;
        for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
            // The first match in a directory's listing order wins, and an unreadable directory is
            // skipped.
            if (EqualIgnoringAsciiCase(it->path().filename().string(), name) && it->is_regular_file(error))
                return it->path().string();
        }
    }
    return name;
}

ModuleHandle DlopenModules::Load(const std::string& name) {
    if (name.empty()) return nullptr;
    ModuleHandle module = dlopen(resolve(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlopen returns one handle for a library that is already loaded, so repeated loads of it add
    // up under one key. Because Free erases the entry at zero, any later Free does nothing.
    if (module) ++loads_[module];
    return module;
}

void* DlopenModules::FindSymbol(ModuleHandle module, const std::string& symbol) {
    if (!module || !loads_.contains(module)) return nullptr;
    return dlsym(module, symbol.c_str());
}

int DlopenModules::UsageCount(ModuleHandle module) {
    auto it = loads_.find(module);
    return it == loads_.end() ? 0 : it->second;
}

void DlopenModules::Free(ModuleHandle module) {
    auto it = loads_.find(module);
    if (it == loads_.end()) return;  // not ours, or already given back: dlclose would be a double release
    dlclose(module);
    if (--it->second == 0) loads_.erase(it);
}

std::string ProgramDirectory() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return "";
    return program.parent_path().string();
}

}  // namespace vortelle::platform
