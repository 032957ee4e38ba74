// The "Favorites" group of the main dialog: the list of favourite designs,
// loading one into the dialog, storing the dialog's design under a name,
// removing favourites, and picking the favourites that random play draws
// from. Add and Remove write the settings file at once; the Choose Randomly
// tick and the marks reach the file only through the main dialog's OK.
#pragma once

#include <cstdint>
#include <string>

#include "config/dialog_controls.h"
#include "settings/parameters.h"
#include "settings/settings_store.h"

namespace vortelle::config {

// How much of a favourite each use reads, in characters.
constexpr int kNameReadLength = 48;    // the list and Choose Randomly
constexpr int kEditReadLength = 59;    // Add and Remove
constexpr int kDesignReadLength = 248;  // loading a design
constexpr int kSlotTestLength = 8;     // is the slot free?

// The longest name Add stores, in characters: as much as the list reads back.
constexpr std::size_t kMaxFavouriteNameLength = 48;

// The name Add stores for what the user typed. A comma would end the name
// early and a control character would split it into fields, so commas become
// ';' and control characters blanks; blanks at either end are dropped (the
// settings file would drop leading ones anyway) and the name is cut to
// kMaxFavouriteNameLength characters, never inside one. Empty
// when nothing is left, and then Add stores nothing.
std::string CleanFavouriteName(const std::string& typed);

// Whether two names (UTF-8) are the same favourite: equal after Unicode case
// folding of each character, the comparison the dialog's sorted list makes.
bool SameFavouriteName(const std::string& a, const std::string& b);

// The name of a favourite as the list shows it: its text before the first comma.
std::string ListedName(const std::string& favourite);

class FavouritesPanel {
public:
    FavouritesPanel(settings::SettingsStore& store, settings::Parameters& params) : store_(store), params_(params) {}

    void setPaletteDisplay(bool palette) { palette_ = palette; }

    // Fills the list and sets Choose Randomly at opening. With random choice
    // stored on but fewer than two favourites there is nothing to choose
    // from and the box cannot be used; random choice is then treated as off
    // so the list and the design controls stay usable.
    void Fill(DialogControls& dialog);

    // The panel's commands (list 2035, buttons 2036 to 2038, name edit 2039,
    // Choose Randomly 2044); false for any other control.
    bool OnCommand(DialogControls& dialog, int id, int notification);

    // Puts the favourite of that name (slot 0 searched first) into the
    // controls and the parameters; nothing when there is none.
    void LoadDesignIntoDialog(DialogControls& dialog, const std::string& name);
    // The favourite string of the dialog's current controls under `name`.
    std::string BuildFavoriteString(DialogControls& dialog, const std::string& name) const;

    void Add(DialogControls& dialog);
    void Remove(DialogControls& dialog);
    void ChooseRandomlyChanged(DialogControls& dialog);

private:
    std::string readSlot(int slot, int length);
    bool slotFree(int slot);
    void loadRow(DialogControls& dialog, const char* rowName, std::int16_t field);

    settings::SettingsStore& store_;
    settings::Parameters& params_;
    bool palette_ = true;
};

}  // namespace vortelle::config
