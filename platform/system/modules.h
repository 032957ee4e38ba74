// Loading shared libraries at run time: the few calls the dialogs' optional
// 3-D look needs (does a file exist, load a library, find a function, how
// many holds there are on it, let one go). An interface, so the loader can be
// tested without any library on disk.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vortelle::platform {

using ModuleHandle = void*;  // null: no module

class Modules {
public:
    virtual ~Modules() = default;

    // Whether a regular file exists at `path`; nothing is opened or loaded.
    virtual bool FileExists(const std::string& path) = 0;
    // Loads a library by name or path; null when it cannot be loaded.
    virtual ModuleHandle Load(const std::string& name) = 0;
    // The address of an exported symbol, or null.
    virtual void* FindSymbol(ModuleHandle module, const std::string& symbol) = 0;
    // How many loads of this module have not been freed yet.
    virtual int UsageCount(ModuleHandle module) = 0;
    // Gives back one load.
    virtual void Free(ModuleHandle module) = 0;
};

// dlopen underneath. A bare library name (no '/') is looked for first in the
// search directories, matching the file name without regard to case (so
// "CTL3D.DLL" finds "ctl3d.dll"), and otherwise handed to dlopen as it is.
// dlopen keeps no count we can ask for, so the count is of the loads made
// through this object.
class DlopenModules final : public Modules {
public:
    explicit DlopenModules(std::vector<std::string> searchDirectories = {});
    ~DlopenModules() override;
    DlopenModules(const DlopenModules&) = delete;
    DlopenModules& operator=(const DlopenModules&) = delete;

    bool FileExists(const std::string& path) override;
    ModuleHandle Load(const std::string& name) override;
    void* FindSymbol(ModuleHandle module, const std::string& symbol) override;
    int UsageCount(ModuleHandle module) override;
    void Free(ModuleHandle module) override;

private:
    std::string resolve(const std::string& name) const;

    std::vector<std::string> searchDirectories_;
    std::map<ModuleHandle, int> loads_;
};

// The directory of the running program, without a trailing '/'; empty when
// it cannot be told.
std::string ProgramDirectory();

}  // namespace vortelle::platform
