// Fuzz target: settings files of any content, read and written through the
// profile and the settings store, and every value cut as a favourite string.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/profile.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vortelle;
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
        int oscillates = 0;
        settings::Parameters applied = p;
        saver::ApplyFavourite(applied, oscillates, favourite);
        (void)settings::FavouriteName(favourite);
    }
    // The raw input as one favourite string, too.
    std::string raw(reinterpret_cast<const char*>(data), size);
    int oscillates = 0;
    saver::ApplyFavourite(p, oscillates, raw);
    store.SaveSettings(p);
    std::remove(path.c_str());
    return 0;
}
