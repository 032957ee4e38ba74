// Fuzz target: settings files of any content, read and written through the
// profile and the settings store, and every value cut as a favourite string.
// The text editor that writes keys must find every key where the reader
// finds it: a write must read back, and leave every other key as it was.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <strings.h>
#include <vector>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/profile/profile.h"
#include "platform/profile/profile_text.h"
#include "saver/design_choice.h"
#include "settings/favourites.h"
#include "settings/settings_store.h"

namespace {

std::string scratchFile() {
    // Memory-backed when possible: every load of a fresh file writes the favourites.
    static const std::string dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    static const std::string path = dir + "/vortelle-fuzz-" + std::to_string(::getpid()) + ".ini";
    return path;
}

// Every key of the input's settings section as the reader sees it.
std::vector<std::pair<std::string, std::string>> readerKeys(const std::string& text) {
    CSimpleIniA ini(false, true, false);
    ini.SetSpaces(false);
    ini.SetQuotes(false);
    std::vector<std::pair<std::string, std::string>> keys;
    if (ini.LoadData(text) < 0) return keys;
    CSimpleIniA::TNamesDepend names;
    ini.GetAllKeys("ScreenSaver.Vortel", names);
    for (const auto& name : names) keys.emplace_back(name.pItem, ini.GetValue("ScreenSaver.Vortel", name.pItem, ""));
    return keys;
}

void checkEditorAgreesWithReader(const std::string& text) {
    if (text.find('\0') != std::string::npos) return;  // never read nor written
    vortelle::platform::ProfileText editor(text);
    const auto before = readerKeys(text);
    for (const auto& [key, value] : before)
        if (editor.Value("ScreenSaver.Vortel", key) != value) std::abort();
    editor.Set("ScreenSaver.Vortel", "Symmetry", "42");
    editor.Set("screensaver.vortel", "NewKey", "new");
    const std::optional<std::string> result = editor.Result();
    if (!result) std::abort();
    const auto after = readerKeys(*result);
    for (const auto& [key, value] : after) {
        if (strcasecmp(key.c_str(), "Symmetry") == 0) {
            if (value != "42") std::abort();
        } else if (strcasecmp(key.c_str(), "NewKey") == 0) {
            if (value != "new") std::abort();
        } else {
            bool same = false;
            for (const auto& [oldKey, oldValue] : before)
                if (strcasecmp(oldKey.c_str(), key.c_str()) == 0) same = oldValue == value;
            if (!same) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vortelle;
    checkEditorAgreesWithReader(std::string(reinterpret_cast<const char*>(data), size));
    const std::string path = scratchFile();
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    platform::IniFileProfile profile(path);
    settings::SettingsStore store(profile);
    settings::Parameters p;
    store.LoadSettings(p);

    // Every favourite slot, as the saver and the upgrade read them.
    for (int slot = 0; slot <= 40; ++slot) {
        std::string favourite = store.readString(settings::FavouriteKey(slot), "", 255);
        bool oscillates = false;
        settings::Parameters applied = p;
        saver::ApplyFavourite(applied, oscillates, favourite);
        (void)settings::FavouriteName(favourite);
    }
    // The raw input as one favourite string, too.
    std::string raw(reinterpret_cast<const char*>(data), size);
    bool oscillates = false;
    saver::ApplyFavourite(p, oscillates, raw);
    store.SaveSettings(p);
    std::remove(path.c_str());
    return 0;
}
