/*
 * Backs the favourites part of the main dialog: the list box, the name edit, Add, Remove, Last
 * Pattern and Choose Randomly. Each favourite is one comma-separated string in a numbered slot of
 * the settings store. Fill lists the stored names when the dialog opens. Add and Remove write
 * slots, and they change the list only after rereading the slot shows that the write took effect.
 * A double click or Last Pattern parses a stored string into the design controls, and
 * BuildFavoriteString turns those controls back into such a string. Choose Randomly keeps its
 * subset as 'Y'/'N' marks in markString, one per slot.
 */
#include "config/favourites_panel.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "config/parameter_panel.h"
#include "platform/system/ascii.h"
#include "settings/favourites.h"
#include "settings/setting_keys.h"

namespace vortelle::config {

namespace {

// A name as it is compared: each character case-folded on its own (simple
// folding, as the dialog's list sorts), so "ÉTÉ" and "été" give the same
// key while "Straße" and "STRASSE" do not. A byte that is not part of a
// well-formed UTF-8 character stands for itself.
std::u32string foldedName(const std::string& name) {
    std::u32string folded;
    folded.reserve(name.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = std::int32_t(name.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // Each byte that U8_NEXT consumed keeps its own value, so names with different ill-formed
        // bytes still differ.
        if (c < 0) {
            // Outside the code points, so no character folds onto it.
            for (std::int32_t i = start; i < at; ++i) folded += char32_t(0x110000u + bytes[i]);
            continue;
        }
        folded += char32_t(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    }
    return folded;
}

// The first `characters` characters of `text`; an ill-formed byte counts as one.
std::string firstCharacters(const std::string& text, std::size_t characters) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    std::int32_t at = 0;
    // U8_FWD_1 steps over one character or one ill-formed byte and stops at the end of the text.
    // Example: "été!" cut to 2 characters ends after byte 3 and gives "ét".
    for (std::size_t count = 0; count < characters && at < length; ++count) U8_FWD_1(bytes, at, length);
    return text.substr(0, std::size_t(at));
}

}  // namespace

// Commas become semicolons because a stored favourite separates its fields with commas and
// ListedName cuts the name at the first one; "a,b\tc" becomes "a;b c".
std::string CleanFavouriteName(const std::string& typed) {
    std::string name;
    name.reserve(typed.size());
    for (char c : typed) {
        const auto code = static_cast<unsigned char>(c);
        if (c == ',')
            name += ';';
        else if (code < 32 || code == 127)
            name += ' ';
        else
            name += c;
    }
    // Tabs and the other control characters are spaces by now.
    name = std::string(platform::TrimBlanks(name));
    // A name longer than kMaxFavouriteNameLength characters is cut by characters, not bytes. The
    // cut may end in a blank, so the end is trimmed again. An all-blank name comes out empty,
    // which Add ignores.
    if (const std::string cut = firstCharacters(name, kMaxFavouriteNameLength); cut.size() < name.size())
        name = std::string(platform::TrimBlanksEnd(cut));
    return name;
}

bool SameFavouriteName(const std::string& a, const std::string& b) { return foldedName(a) == foldedName(b); }

// A string without a comma is returned whole, since find then gives npos.
std::string ListedName(const std::string& favourite) { return favourite.substr(0, favourite.find(',')); }

// Example: a length of 10 asks the store for up to 41 bytes and keeps at most 10 characters; an
// empty slot gives an empty string.
std::string FavouritesPanel::readSlot(int slot, int length) {
    // The store counts bytes; a UTF-8 character takes up to four.
    return firstCharacters(store_.readString(settings::FavouriteKey(slot), "", 4 * length + 1), std::size_t(length));
}

// A slot is free only when nothing is read from it; Add and Remove also reread a slot with this to
// learn whether a write reached the file.
bool FavouritesPanel::slotFree(int slot) { return readSlot(slot, kSlotTestLength).empty(); }

void FavouritesPanel::Fill(DialogControls& dialog) {
    std::vector<std::pair<int, std::string>> favourites;
    // Only slots 1 to kFavouriteSlots are listed; slot 0 is searched only by LoadDesignIntoDialog.
    for (int slot = 1; slot <= settings::kFavouriteSlots; ++slot)
        if (std::string value = readSlot(slot, kNameReadLength); !value.empty())
            favourites.emplace_back(slot, std::move(value));

    // Random choice with fewer than two favourites would leave a disabled
    // design and a box that cannot be cleared: open with it off instead.
    if (favourites.size() < 2) params_.AllRandom = 0;

    const std::string& marks = params_.markString;
    for (const auto& [slot, value] : favourites) {
        // Slot n's mark is character n-1 of markString, and a slot past the string's end counts as
        // unmarked; with random play on, only marked favourites are listed.
        const bool marked = std::size_t(slot) <= marks.size() && marks[std::size_t(slot) - 1] == 'Y';
        if (params_.AllRandom == 0 || marked) dialog.AddString(ids::kFavouritesList, ListedName(value));
    }
    if (favourites.size() < 2) {
        dialog.SetCheck(ids::kChooseRandomly, false);
        dialog.Enable(ids::kChooseRandomly, false);
    } else {
        dialog.SetCheck(ids::kChooseRandomly, params_.AllRandom != 0);
    }
}

bool FavouritesPanel::OnCommand(DialogControls& dialog, int id, int notification) {
    switch (id) {
        case ids::kFavouritesList:
            // Only a double click loads a design. The entry is the one with the caret, checked
            // against the count because the caret may be -1.
            if (notification == LBN_DBLCLK) {
                const int entry = dialog.GetCaretIndex(ids::kFavouritesList);
                if (entry >= 0 && entry < dialog.GetCount(ids::kFavouritesList)) {
                    LoadDesignIntoDialog(dialog, dialog.GetItemText(ids::kFavouritesList, entry));
                    // So that a later Remove does not take it along.
                    dialog.SetSel(ids::kFavouritesList, entry, false);
                }
            }
            return true;
        // Loads the favourite named "Last Design", found by the same search as any other name.
        case ids::kLastPattern: LoadDesignIntoDialog(dialog, "Last Design"); return true;
        case ids::kAdd: Add(dialog); return true;
        case ids::kRemove: Remove(dialog); return true;
        // Add stays enabled only while there is a name and random play is off.
        case ids::kName:
            dialog.Enable(ids::kAdd,
                          !dialog.GetText(ids::kName).empty() && !dialog.IsChecked(ids::kChooseRandomly));
            return true;
        case ids::kChooseRandomly: ChooseRandomlyChanged(dialog); return true;
        default: return false;
    }
}

// A field equal to kRandomMarker only marks the row random and keeps its stored value; any other
// field becomes the value and its label. SetRowRandom then shows the row's state in both cases.
void FavouritesPanel::loadRow(DialogControls& dialog, const char* rowName, std::int16_t field) {
    const SliderRow& row = RowNamed(rowName);
    std::int16_t& potLuck = params_.PotLuck[std::size_t(row.potLuck)];
    std::int16_t& stored = params_.*row.value;
    if (field == settings::kRandomMarker) {
        potLuck = 1;
    } else {
        potLuck = 0;
        stored = field;
        ShowSliderValue(dialog, row.bar, row.label, stored);
    }
    SetRowRandom(dialog, row.bar, row.label, row.box, stored, potLuck != 0);
}

void FavouritesPanel::LoadDesignIntoDialog(DialogControls& dialog, const std::string& name) {
    std::string favourite;
    // Slots are searched from 0 upward and the first case-folded name match wins; with no match
    // the dialog is left unchanged.
    for (int slot = 0; slot <= settings::kFavouriteSlots && favourite.empty(); ++slot) {
        std::string value = readSlot(slot, kDesignReadLength);
        if (!value.empty() && SameFavouriteName(ListedName(value), name)) favourite = std::move(value);
    }
    if (favourite.empty()) return;

    settings::Parameters& p = params_;
    const settings::FavouriteFields f = settings::ParseFavourite(favourite);
    // f.design[i] holds the field for kDesignFields[i], so the index ties each parsed value to its
    // key.
    for (std::size_t i = 0; i < settings::kDesignFields.size(); ++i) {
        const std::string key(settings::kDesignFields[i].key);
        if (key == "ColorRotation") {
            // A list, not a slider row: a random rotation keeps the stored one.
            const std::int16_t rotation = f.design[i];
            std::int16_t& rotationRandom = p.PotLuck[kRotationPotLuck];
            rotationRandom = rotation == settings::kRandomMarker ? 1 : 0;
            if (!rotationRandom) p.ColorRotation = rotation;
            // The rotation list always shows the current rotation, but its random box is set only
            // on a palette display.
            if (palette_)
                SetRowRandom(dialog, ids::kRotationList, 0, ids::kRotationRandom, p.ColorRotation,
                             rotationRandom != 0);
            dialog.SetCurSel(ids::kRotationList, p.ColorRotation);
        } else if (palette_ || !RowNamed(key.c_str()).paletteOnly) {
            loadRow(dialog, key.c_str(), f.design[i]);  // without a palette the colour rows stay as they are
        }
    }

    // Fields a short favourite leaves off take their plain values here,
    // Splitting included.
    p.Depth = f.depth.value_or(1);
    p.Floating = f.floating.value_or(0);
    p.Migrating = f.migrating.value_or(0);
    p.Splitting = f.splitting ? settings::SplittingInDialog(*f.splitting) : settings::Parameters{}.Splitting;
    p.Snazziness = f.snazziness.value_or(1);
    if (p.Depth == 0) p.Depth = 1;
    p.PenWidth = f.penWidth ? settings::PenWidthInDialog(*f.penWidth) : std::int16_t(1);
    p.CheeseType = f.cheeseType.value_or(1);

    // Every radio and box is cleared first, so nothing stays ticked from an earlier design.
    for (int radio : {ids::kDepth1, ids::kDepth2, ids::kDepth3, ids::kDepth4}) dialog.SetCheck(radio, false);
    dialog.SetCheck(ids::kFloating, false);
    dialog.SetCheck(ids::kMigrating, false);
    // A Depth outside 1 to 4 ticks no radio; OK then reads it as 4.
    if (p.Depth >= 1 && p.Depth <= 4) dialog.SetCheck(ids::kDepth1 + p.Depth - 1, true);
    dialog.SetCheck(ids::kFloating, p.Floating != 0);
    dialog.SetCheck(ids::kMigrating, p.Migrating != 0);
    dialog.SetCurSel(ids::kSnazziness, p.Snazziness);
    dialog.SetCurSel(ids::kCheeseType, p.CheeseType);
    dialog.SetText(ids::kSplitting, FormatDecimal(p.Splitting));
    dialog.SetText(ids::kPenWidth, FormatDecimal(p.PenWidth));
}

// Builds the name, then one field per kDesignFields entry: kRandomField when its random box is
// ticked, otherwise up to 9 characters of its label or the rotation list's index. Depth, floating,
// migrating, Splitting, snazziness, pen width and cheese type follow, all separated by commas.
std::string FavouritesPanel::BuildFavoriteString(DialogControls& dialog, const std::string& name) const {
    std::string text = name;
    for (const settings::DesignField& field : settings::kDesignFields) {
        text += ',';
        if (field.key == "ColorRotation") {
            text += dialog.IsChecked(ids::kRotationRandom) ? std::string(settings::kRandomField)
                                                           : FormatDecimal(dialog.GetCurSel(ids::kRotationList));
            continue;
        }
        const SliderRow& row = RowNamed(std::string(field.key).c_str());
        text += dialog.IsChecked(row.box) ? std::string(settings::kRandomField)
                                          : dialog.GetText(row.label).substr(0, 9);
    }

    int depth = 4;
    if (dialog.IsChecked(ids::kDepth1))
        depth = 1;
    else if (dialog.IsChecked(ids::kDepth2))
        depth = 2;
    else if (dialog.IsChecked(ids::kDepth3))
        depth = 3;
    for (long value : {long(depth), long(dialog.IsChecked(ids::kFloating)), long(dialog.IsChecked(ids::kMigrating)),
                       long(ReadDecimal16(dialog.GetText(ids::kSplitting))), long(dialog.GetCurSel(ids::kSnazziness)),
                       long(ReadDecimal16(dialog.GetText(ids::kPenWidth))), long(dialog.GetCurSel(ids::kCheeseType))})
        text += "," + FormatDecimal(value);
    return text;
}

void FavouritesPanel::Add(DialogControls& dialog) {
    const std::string name = CleanFavouriteName(dialog.GetText(ids::kName));
    if (name.empty()) return;

    // A favourite of the same name is replaced, not doubled.
    for (int entry = 0; entry < dialog.GetCount(ids::kFavouritesList); ++entry) {
        if (!SameFavouriteName(dialog.GetItemText(ids::kFavouritesList, entry), name)) continue;
        for (int slot = 1; slot <= settings::kFavouriteSlots; ++slot) {
            const std::string value = readSlot(slot, kEditReadLength);
            if (value.empty() || !SameFavouriteName(ListedName(value), name)) continue;
            store_.writeString(settings::FavouriteKey(slot), "");
            // A file that cannot be written keeps the old favourite; so does the list.
            if (!slotFree(slot)) return;
            break;
        }
        // The entry is deleted even when no slot held the name.
        dialog.DeleteString(ids::kFavouritesList, entry);
        break;
    }

    const std::string favourite = BuildFavoriteString(dialog, name);
    // The new string goes into the first free slot; when every slot is taken, nothing is written
    // or listed.
    for (int slot = 1; slot <= settings::kFavouriteSlots; ++slot) {
        if (!slotFree(slot)) continue;
        store_.writeString(settings::FavouriteKey(slot), favourite);
        // Listed only when it reached the file.
        if (!slotFree(slot)) dialog.AddString(ids::kFavouritesList, name);
        break;
    }
    if (dialog.GetCount(ids::kFavouritesList) > 1) dialog.Enable(ids::kChooseRandomly, true);
}

void FavouritesPanel::Remove(DialogControls& dialog) {
    // The walk starts at the end, so deleting an entry does not shift the entries still to visit.
    for (int entry = dialog.GetCount(ids::kFavouritesList) - 1; entry >= 0; --entry) {
        if (!dialog.GetSel(ids::kFavouritesList, entry)) continue;
        const std::string name = dialog.GetItemText(ids::kFavouritesList, entry);
        for (int slot = 1; slot <= settings::kFavouriteSlots; ++slot) {
            const std::string value = readSlot(slot, kEditReadLength);
            if (value.empty() || !SameFavouriteName(ListedName(value), name)) continue;
            store_.writeString(settings::FavouriteKey(slot), "");
            // The entry goes only when the slot rereads empty, so a failed write keeps both the
            // slot and the entry.
            if (slotFree(slot)) dialog.DeleteString(ids::kFavouritesList, entry);
            break;
        }
    }
    if (dialog.GetCount(ids::kFavouritesList) < 2) dialog.Enable(ids::kChooseRandomly, false);
}

void FavouritesPanel::ChooseRandomlyChanged(DialogControls& dialog) {
    const int list = ids::kFavouritesList;
    if (dialog.IsChecked(ids::kChooseRandomly)) {
        // Two or more selected entries become the subset. Every slot whose folded name is among
        // them is marked 'Y', so a name stored twice is marked in both slots. Selecting the names
        // in slots 2 and 5 gives "NYNNY" followed by 'N's.
        if (dialog.GetSelCount(list) >= 2) {
            std::set<std::u32string> chosen;
            for (int entry = 0; entry < dialog.GetCount(list); ++entry)
                if (dialog.GetSel(list, entry)) chosen.insert(foldedName(dialog.GetItemText(list, entry)));
            std::string marks(std::size_t(settings::kFavouriteSlots), 'N');
            for (int slot = 1; slot <= settings::kFavouriteSlots; ++slot) {
                const std::string value = readSlot(slot, kNameReadLength);
                if (!value.empty() && chosen.contains(foldedName(ListedName(value)))) marks[std::size_t(slot) - 1] = 'Y';
            }
            // The list keeps only what random play will draw from.
            for (int entry = dialog.GetCount(list) - 1; entry >= 0; --entry)
                if (!dialog.GetSel(list, entry)) dialog.DeleteString(list, entry);
            params_.markString = marks;
        } else {
            params_.markString.clear();  // no subset: every favourite takes part
        }
        // With random play on, the list loses its selection, is scrolled to the top and is
        // disabled together with the parameter panel.
        for (int entry = 0; entry < dialog.GetCount(list); ++entry) dialog.SetSel(list, entry, false);
        dialog.SetTopIndex(list, 0);
        dialog.Enable(list, false);
        EnableParameterPanel(dialog, false, palette_);
    } else {
        // Turning random play off lists every favourite again and reselects the marked ones. It
        // uses the index AddString returns, because a sorted list may place an entry anywhere.
        dialog.Enable(list, true);
        dialog.ResetContent(list);
        const std::string& marks = params_.markString;
        for (int slot = 1; slot <= settings::kFavouriteSlots; ++slot) {
            const std::string value = readSlot(slot, kNameReadLength);
            if (value.empty()) continue;
            const int entry = dialog.AddString(list, ListedName(value));
            if (std::size_t(slot) <= marks.size() && marks[std::size_t(slot) - 1] == 'Y')
                dialog.SetSel(list, entry, true);
        }
        EnableParameterPanel(dialog, true, palette_);
    }
}

}  // namespace vortelle::config
