// The optional 3-D look of the dialogs: a library of that name, when one is
// installed, is loaded before the main dialog opens, told to restyle every
// dialog the program opens, and let go when the main dialog is gone. When no
// such library is found (the usual case here) the dialogs keep the system
// look and nothing else changes.
#pragma once

#include <string>

#include "platform/system/modules.h"

namespace vortelle::config {

// Where the library is looked for. The loader tries, in this order:
// system/ctl3dv2.dll, windows/ctl3dv2.dll, system/ctl3d.dll, windows/ctl3d.dll.
struct Ctl3dDirectories {
    std::string system;
    std::string windows;
};

// On this platform the "system" directory is the program's own library
// directory, <program directory>/../lib/vortelle, and the "windows" directory
// is the directory that holds the settings file.
Ctl3dDirectories DefaultCtl3dDirectories();

// What the library is called when it is loaded, and the three functions the
// program asks of it (each takes the program instance; its result is ignored).
constexpr const char* kCtl3dV2Library = "CTL3DV2.DLL";
constexpr const char* kCtl3dLibrary = "CTL3D.DLL";
constexpr const char* kCtl3dRegister = "Ctl3dRegister";
constexpr const char* kCtl3dAutoSubclass = "Ctl3dAutoSubclass";
constexpr const char* kCtl3dUnRegister = "Ctl3dUnRegister";
using Ctl3dFunction = int (*)(void* instance);

class Ctl3dLoader {
public:
    enum class State { NotLoaded, Loaded, Released };

    Ctl3dLoader(platform::Modules& modules, Ctl3dDirectories directories)
        : modules_(modules), directories_(std::move(directories)) {}

    // Finds, loads and registers the library. Always true: the main dialog
    // opens whether or not the library is there.
    bool LoadCtl3d(void* instance);

    // Unregisters and releases the library, once; later calls do nothing.
    // The release happens while this program still holds the library (a
    // usage count of 1 or more; we are normally its only user and let it go
    // all the same). A count of 0 means the module is already gone: nothing
    // in it is called, and the loader only records the release.
    void UnloadCtl3d();

    State state() const { return state_; }
    bool loaded() const { return state_ == State::Loaded; }
    // The name the library was loaded under; empty while none is loaded.
    const std::string& libraryName() const { return libraryName_; }

private:
    platform::Modules& modules_;
    Ctl3dDirectories directories_;
    State state_ = State::NotLoaded;
    platform::ModuleHandle module_ = nullptr;
    void* instance_ = nullptr;
    std::string libraryName_;
};

}  // namespace vortelle::config
