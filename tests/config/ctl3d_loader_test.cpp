/*
 * Tests the loader that finds, loads, registers and releases the 3-D control library. Most tests
 * run it against FakeModules, which answers every module call from public tables, hands out
 * exported functions that log their calls, and lets each test compare the exact call log. The last
 * tests run it on the dlopen-based module layer, with a library copied into temporary directories.
 * Together they check the order in which candidate paths are searched, which name is loaded, the
 * fallback when symbols are missing, that unloading releases only once, and that destroying the
 * main dialog through Session triggers the release.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/ctl3d_loader.h"
#include "platform/system/modules.h"
#include "session.h"

namespace vortelle::config::testing {
namespace {

namespace fs = std::filesystem;

// Modules on a table: which files exist, which names load and what each
// exports. Every call, and every call into a loaded function, is logged.
class FakeModules final : public platform::Modules {
public:
    // The exported functions are static, so they log through this pointer into the most recently
    // constructed instance; destroying any instance clears it.
    FakeModules() { current = this; }
    ~FakeModules() override { current = nullptr; }

    // Matches the exact path string against files, so case and separators must agree with what the
    // loader builds.
    bool FileExists(const std::string& path) override {
        log.push_back("exists " + path);
        return files.contains(path);
    }
    // The handle is the address of this name's entry in handles; map entries do not move, so
    // loading the same name again yields the same handle and raises its usage by one. A name
    // missing from exports fails but is still logged.
    platform::ModuleHandle Load(const std::string& name) override {
        log.push_back("load " + name);
        if (!exports.contains(name)) return nullptr;
        platform::ModuleHandle handle = &handles[name];
        ++usage[handle];
        loadedName[handle] = name;
        return handle;
    }
    // Looks the symbol up among the exports of the name this handle was loaded as. Any listed
    // symbol other than register or auto-subclass resolves to UnRegister.
    void* FindSymbol(platform::ModuleHandle module, const std::string& symbol) override {
        log.push_back("find " + symbol);
        const auto& names = exports[loadedName[module]];
        if (!names.contains(symbol)) return nullptr;
        if (symbol == kCtl3dRegister) return reinterpret_cast<void*>(&Register);
        if (symbol == kCtl3dAutoSubclass) return reinterpret_cast<void*>(&AutoSubclass);
        return reinterpret_cast<void*>(&UnRegister);
    }
    // A non-negative usageOverride replaces the counted value, so a test can pretend that others
    // hold the library (3) or that it is already gone (0).
    int UsageCount(platform::ModuleHandle module) override {
        log.push_back("usage");
        return usageOverride >= 0 ? usageOverride : usage[module];
    }
    // Decrements with no lower bound; the log records the library's name so tests can count
    // releases.
    void Free(platform::ModuleHandle module) override {
        log.push_back("free " + loadedName[module]);
        --usage[module];
    }

    // Paths FileExists reports as present.
    std::set<std::string> files;
    std::map<std::string, std::set<std::string>> exports;  // loadable name → symbols
    // Every module call and exported-function call, in order, as "verb argument" strings.
    std::vector<std::string> log;
    // -1 means report the real count from usage.
    int usageOverride = -1;
    // Loads minus frees per handle.
    std::map<platform::ModuleHandle, int> usage;

private:
    static int Register(void* instance) { return call("Ctl3dRegister", instance); }
    static int AutoSubclass(void* instance) { return call("Ctl3dAutoSubclass", instance); }
    static int UnRegister(void* instance) { return call("Ctl3dUnRegister", instance); }
    // Marks whether the loader passed the address of kInstance, and returns 1 so every call
    // reports success.
    static int call(const std::string& name, void* instance) {
        current->log.push_back("call " + name + (instance == &kInstance ? " (instance)" : " (wrong instance)"));
        return 1;
    }

    static inline FakeModules* current = nullptr;
    // Only the addresses of these entries are used, as handles; the ints are never read.
    std::map<std::string, int> handles;
    std::map<platform::ModuleHandle, std::string> loadedName;

public:
    // Only its address matters: tests pass &kInstance as the program instance, and call() compares
    // against it.
    static inline int kInstance = 0;
};

const std::set<std::string> kAllSymbols = {kCtl3dRegister, kCtl3dAutoSubclass, kCtl3dUnRegister};
// System directory first, windows directory second; candidates are formed as directory + "/" +
// file name.
const Ctl3dDirectories kDirs{"/sys", "/win"};

// rfind(prefix, 0) == 0 is a starts-with test; for example, prefix "exists " drops "exists
// /win/ctl3d.dll" but keeps "load CTL3D.DLL".
std::vector<std::string> Without(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& entry : log)
        if (entry.rfind(prefix, 0) != 0) out.push_back(entry);
    return out;
}

// Expected order: ctl3dv2.dll in system then windows, then ctl3d.dll in system then windows,
// stopping at the first file present. The match is loaded under its upper-case name, then Register
// and AutoSubclass are found and called with the instance. For example, "both versions" probes
// only /sys/ctl3dv2.dll.
TEST(Ctl3dLoader, SearchesFourCandidatesAndLoadsByVersion) {
    struct Case {
        const char* what;
        std::set<std::string> files;
        std::vector<std::string> tested;
        const char* loaded;  // nullptr: nothing
    };
    const Case cases[] = {
        {"none anywhere",
         {},
         {"/sys/ctl3dv2.dll", "/win/ctl3dv2.dll", "/sys/ctl3d.dll", "/win/ctl3d.dll"},
         nullptr},
        {"only the old one in the windows directory",
         {"/win/ctl3d.dll"},
         {"/sys/ctl3dv2.dll", "/win/ctl3dv2.dll", "/sys/ctl3d.dll", "/win/ctl3d.dll"},
         "CTL3D.DLL"},
        {"both versions", {"/sys/ctl3dv2.dll", "/win/ctl3d.dll"}, {"/sys/ctl3dv2.dll"}, "CTL3DV2.DLL"},
        {"new one in windows, old in system",
         {"/win/ctl3dv2.dll", "/sys/ctl3d.dll"},
         {"/sys/ctl3dv2.dll", "/win/ctl3dv2.dll"},
         "CTL3DV2.DLL"},
        {"old one in system", {"/sys/ctl3d.dll"}, {"/sys/ctl3dv2.dll", "/win/ctl3dv2.dll", "/sys/ctl3d.dll"}, "CTL3D.DLL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeModules modules;
        modules.files = c.files;
        // Both names are loadable with all symbols, so only which files exist decides the outcome.
        modules.exports = {{"CTL3D.DLL", kAllSymbols}, {"CTL3DV2.DLL", kAllSymbols}};
        Ctl3dLoader loader(modules, kDirs);
        // LoadCtl3d reports true even when no candidate exists.
        EXPECT_TRUE(loader.LoadCtl3d(&FakeModules::kInstance));
        std::vector<std::string> expected;
        for (const std::string& path : c.tested) expected.push_back("exists " + path);
        if (c.loaded) {
            expected.push_back(std::string("load ") + c.loaded);
            expected.insert(expected.end(), {"find Ctl3dRegister", "find Ctl3dAutoSubclass",
                                             "call Ctl3dRegister (instance)", "call Ctl3dAutoSubclass (instance)"});
        }
        EXPECT_EQ(modules.log, expected);
        EXPECT_EQ(loader.loaded(), c.loaded != nullptr);
        // The library name stays empty when nothing was loaded.
        EXPECT_EQ(loader.libraryName(), c.loaded ? c.loaded : "");
    }
}

// A library that fails to load leaves the state NotLoaded. One without Register is freed again
// before AutoSubclass is looked up. One without AutoSubclass still counts as Loaded once Register
// has run.
TEST(Ctl3dLoader, LibrariesThatFallShortLeaveThePlainLook) {
    struct Case {
        const char* what;
        bool loads;
        std::set<std::string> symbols;
        std::vector<std::string> afterLoad;
        Ctl3dLoader::State state;
    };
    const Case cases[] = {
        {"does not load", false, {}, {}, Ctl3dLoader::State::NotLoaded},
        {"no register function",
         true,
         {kCtl3dAutoSubclass, kCtl3dUnRegister},
         {"find Ctl3dRegister", "free CTL3D.DLL"},
         Ctl3dLoader::State::NotLoaded},
        {"no automatic subclassing",
         true,
         {kCtl3dRegister, kCtl3dUnRegister},
         {"find Ctl3dRegister", "find Ctl3dAutoSubclass", "call Ctl3dRegister (instance)"},
         Ctl3dLoader::State::Loaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeModules modules;
        modules.files = {"/win/ctl3d.dll"};
        // When c.loads is false the file exists but Load returns null, because the name has no
        // exports entry.
        if (c.loads) modules.exports["CTL3D.DLL"] = c.symbols;
        Ctl3dLoader loader(modules, kDirs);
        EXPECT_TRUE(loader.LoadCtl3d(&FakeModules::kInstance));
        std::vector<std::string> expected = {"load CTL3D.DLL"};
        expected.insert(expected.end(), c.afterLoad.begin(), c.afterLoad.end());
        // Probe entries are dropped so that only the steps after the file was found are compared.
        EXPECT_EQ(Without(modules.log, "exists "), expected);
        EXPECT_EQ(loader.state(), c.state);
        // Nothing loaded is never released again.
        modules.log.clear();
        loader.UnloadCtl3d();
        // For the Loaded case the unload log is not checked here; that is the next test's subject.
        if (c.state == Ctl3dLoader::State::NotLoaded) {
            EXPECT_TRUE(modules.log.empty());
        }
    }
}

// Unloading first asks for the usage count. If the count is positive, it looks up UnRegister,
// calls it when present and frees once; at zero it does nothing more. In each case the state
// becomes Released, which is final: a later unload or load touches nothing.
TEST(Ctl3dLoader, UnloadUnregistersAndReleasesOnceWhileTheLibraryIsHeld) {
    struct Case {
        const char* what;
        int usage;  // -1: as counted
        std::set<std::string> symbols;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"only user", -1, kAllSymbols, {"usage", "find Ctl3dUnRegister", "call Ctl3dUnRegister (instance)", "free CTL3D.DLL"}},
        {"shared with others", 3, kAllSymbols,
         {"usage", "find Ctl3dUnRegister", "call Ctl3dUnRegister (instance)", "free CTL3D.DLL"}},
        {"no unregister function", -1, {kCtl3dRegister}, {"usage", "find Ctl3dUnRegister", "free CTL3D.DLL"}},
        {"already gone", 0, kAllSymbols, {"usage"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeModules modules;
        modules.files = {"/win/ctl3d.dll"};
        modules.exports["CTL3D.DLL"] = c.symbols;
        Ctl3dLoader loader(modules, kDirs);
        loader.LoadCtl3d(&FakeModules::kInstance);
        ASSERT_TRUE(loader.loaded());
        modules.log.clear();
        // Set only after loading, so the load itself counted normally.
        modules.usageOverride = c.usage;
        loader.UnloadCtl3d();
        EXPECT_EQ(modules.log, c.log);
        EXPECT_EQ(loader.state(), Ctl3dLoader::State::Released);
        modules.log.clear();
        loader.UnloadCtl3d();
        loader.LoadCtl3d(&FakeModules::kInstance);  // a released library stays released
        EXPECT_TRUE(modules.log.empty());
    }
}

// An empty system directory is skipped, so the files at "/ctl3dv2.dll" and "/ctl3d.dll" are never
// probed and nothing loads.
TEST(Ctl3dLoader, UnknownDirectoriesAreNotSearched) {
    FakeModules modules;
    modules.files = {"/ctl3dv2.dll", "/ctl3d.dll"};
    modules.exports["CTL3DV2.DLL"] = kAllSymbols;
    Ctl3dLoader loader(modules, Ctl3dDirectories{"", "/win"});
    loader.LoadCtl3d(&FakeModules::kInstance);
    EXPECT_EQ(modules.log, (std::vector<std::string>{"exists /win/ctl3dv2.dll", "exists /win/ctl3d.dll"}));
    EXPECT_FALSE(loader.loaded());
}

TEST(Ctl3dLoader, TheMainDialogReleasesTheLibraryWhenDestroyed) {
    FakeModules modules;
    modules.files = {"/sys/ctl3dv2.dll"};
    modules.exports["CTL3DV2.DLL"] = kAllSymbols;
    Ctl3dLoader loader(modules, kDirs);
    loader.LoadCtl3d(&FakeModules::kInstance);
    // The dialog run by Session must release the library when its procedure is destroyed, and only
    // once even if OnDestroy runs twice.
    Session s(true, &loader);
    s.Open();
    s.Ok();
    modules.log.clear();
    s.procedure.OnDestroy();
    EXPECT_EQ(std::count(modules.log.begin(), modules.log.end(), "free CTL3DV2.DLL"), 1);
    EXPECT_EQ(loader.state(), Ctl3dLoader::State::Released);
    s.procedure.OnDestroy();
    EXPECT_EQ(std::count(modules.log.begin(), modules.log.end(), "free CTL3DV2.DLL"), 1);

    // Without a library the dialog opens, works and is destroyed all the same.
    FakeModules none;
    Ctl3dLoader absent(none, kDirs);
    // A null instance is accepted when there is nothing to load.
    EXPECT_TRUE(absent.LoadCtl3d(nullptr));
    Session plain(true, &absent);
    plain.Open();
    plain.Ok();
    plain.procedure.OnDestroy();
    EXPECT_EQ(absent.state(), Ctl3dLoader::State::NotLoaded);
}

// The loader on the real dlopen, with a stand-in library installed under the
// name the candidates look for.
TEST(DlopenModules, LoadsAStandInLibraryByItsNameInAnyCase) {
    // Used only for its temporary directory.
    TempSettings scratch;  // only for its directory
    const fs::path system = scratch.dir() / "system";
    const fs::path windows = scratch.dir() / "windows";
    fs::create_directories(system);
    fs::create_directories(windows);
    // Installed only under the lower-case old-version name in the windows directory, so that is
    // the candidate found.
    fs::copy_file(FAKE_CTL3D_PATH, windows / "ctl3d.dll");

    // Held open separately, so the counts can be read after the loader lets go.
    void* keep = dlopen((windows / "ctl3d.dll").c_str(), RTLD_NOW);
    ASSERT_NE(keep, nullptr) << dlerror();
    // The library's own counters, read through its exported functions.
    auto calls = reinterpret_cast<int (*)(const char*)>(dlsym(keep, "FakeCtl3dCalls"));
    auto instance = reinterpret_cast<void* (*)()>(dlsym(keep, "FakeCtl3dLastInstance"));
    ASSERT_NE(calls, nullptr);

    // The module layer searches these directories when a bare name is loaded.
    platform::DlopenModules modules({system.string(), windows.string()});
    Ctl3dLoader loader(modules, Ctl3dDirectories{system.string(), windows.string()});
    int programInstance = 0;
    EXPECT_TRUE(loader.LoadCtl3d(&programInstance));
    ASSERT_TRUE(loader.loaded());
    // Reported in upper case although the file on disk is lower case.
    EXPECT_EQ(loader.libraryName(), "CTL3D.DLL");
    EXPECT_EQ(calls("Ctl3dRegister"), 1);
    EXPECT_EQ(calls("Ctl3dAutoSubclass"), 1);
    // The program instance reaches the library unchanged.
    EXPECT_EQ(instance(), &programInstance);
    loader.UnloadCtl3d();
    EXPECT_EQ(calls("Ctl3dUnRegister"), 1);
    loader.UnloadCtl3d();
    // The second unload does not unregister again.
    EXPECT_EQ(calls("Ctl3dUnRegister"), 1);
    dlclose(keep);
}

// Loading matches names without regard to case, so finding must too: a
// library installed under an upper-case name is found where it lies.
TEST(DlopenModules, CandidatesAreFoundInAnyCase) {
    struct Case {
        const char* what;
        std::vector<std::string> installed;  // "system/NAME" or "windows/NAME"
        const char* loaded;                  // nullptr: nothing
    };
    const Case cases[] = {
        {"new version in capitals", {"system/CTL3DV2.DLL", "windows/ctl3d.dll"}, "CTL3DV2.DLL"},
        {"new version in mixed case in windows", {"windows/Ctl3dV2.Dll", "system/ctl3d.dll"}, "CTL3DV2.DLL"},
        {"old version in capitals", {"windows/CTL3D.DLL"}, "CTL3D.DLL"},
        {"a directory of that name is no library", {"system/CTL3DV2.DLL/"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempSettings scratch;
        const fs::path system = scratch.dir() / "system";
        const fs::path windows = scratch.dir() / "windows";
        fs::create_directories(system);
        fs::create_directories(windows);
        for (const std::string& file : c.installed) {
            const fs::path path = scratch.dir() / file;
            // A trailing slash creates a directory of that name instead of copying the library.
            if (file.back() == '/') fs::create_directories(path);
            else fs::copy_file(FAKE_CTL3D_PATH, path);
        }
        platform::DlopenModules modules({system.string(), windows.string()});
        Ctl3dLoader loader(modules, Ctl3dDirectories{system.string(), windows.string()});
        int programInstance = 0;
        EXPECT_TRUE(loader.LoadCtl3d(&programInstance));
        EXPECT_EQ(loader.loaded(), c.loaded != nullptr);
        EXPECT_EQ(loader.libraryName(), c.loaded ? c.loaded : "");
        loader.UnloadCtl3d();
    }
}

// Checks that FileExists is false for a directory and for an absent file, and that unknown or
// empty names fail to load. Loading by bare name and by full path share one handle and one count.
// Frees below zero release nothing, and a fully released handle finds no symbols.
TEST(DlopenModules, CountsItsOwnLoadsAndIgnoresStrangers) {
    TempSettings scratch;
    const fs::path library = scratch.dir() / "CTL3DV2.DLL";
    fs::copy_file(FAKE_CTL3D_PATH, library);
    platform::DlopenModules modules({scratch.dir().string()});

    EXPECT_TRUE(modules.FileExists(library.string()));
    EXPECT_FALSE(modules.FileExists(scratch.dir().string()));  // a directory is no library
    EXPECT_FALSE(modules.FileExists((scratch.dir() / "ctl3d.dll").string()));
    EXPECT_EQ(modules.Load("no-such-library.dll"), nullptr);
    EXPECT_EQ(modules.Load(""), nullptr);

    // The file is named CTL3DV2.DLL, so this lower-case bare name resolves through the search
    // directory regardless of case.
    platform::ModuleHandle first = modules.Load("ctl3dv2.dll");
    ASSERT_NE(first, nullptr);
    // The same file by path returns the same handle and raises the count to 2.
    EXPECT_EQ(modules.Load(library.string()), first);
    EXPECT_EQ(modules.UsageCount(first), 2);
    EXPECT_NE(modules.FindSymbol(first, "Ctl3dRegister"), nullptr);
    EXPECT_EQ(modules.FindSymbol(first, "Ctl3dNothing"), nullptr);
    modules.Free(first);
    EXPECT_EQ(modules.UsageCount(first), 1);
    modules.Free(first);
    EXPECT_EQ(modules.UsageCount(first), 0);
    modules.Free(first);  // not held any more: no second release
    EXPECT_EQ(modules.UsageCount(first), 0);
    EXPECT_EQ(modules.FindSymbol(first, "Ctl3dRegister"), nullptr);
}

// The system directory is relative to the program's directory, and the windows directory is the
// one holding the default control.ini profile.
TEST(Ctl3dDirectories, DefaultToTheProgramsLibrariesAndTheSettingsDirectory) {
    const Ctl3dDirectories dirs = DefaultCtl3dDirectories();
    EXPECT_EQ(dirs.system, platform::ProgramDirectory() + "/../lib/vortelle");
    EXPECT_EQ(dirs.windows, fs::path(platform::DefaultProfilePath("control.ini")).parent_path().string());
    EXPECT_FALSE(platform::ProgramDirectory().empty());
}

}  // namespace
}  // namespace vortelle::config::testing
