/*
 * Simulates a dialog in memory for tests: each control id maps to a record of its kind, text,
 * enabled and checked flags, list entries with selection flags, selection, caret and top marks,
 * and scroll range and position. Per-template tables give the controls each dialog has. Most
 * accessors go through at(), which records a test failure when the id is absent or the control's
 * kind does not suit the operation. Setters mirror the dialog calls made by the code under test.
 * Click, Type, Scroll, DoubleClick and SelectOnly act as the user: they change state, then forward
 * the notification to the DialogProcedure.
 */
#include "fake_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace vortelle::config::testing {

namespace {

// Characters are cast to unsigned char before tolower, since passing a negative char is undefined.
std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Used only in failure messages; the final return covers values outside the listed enumerators.
const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Static: return "static";
        case Kind::Button: return "button";
        case Kind::Check: return "check box";
        case Kind::Radio: return "radio";
        case Kind::Edit: return "edit";
        case Kind::List: return "list";
        case Kind::SortedList: return "sorted list";
        case Kind::Combo: return "combo";
        case Kind::ScrollBar: return "scroll bar";
    }
    return "?";
}

// Kinds accepted per operation: any control holding entries, the multi-selection list only,
// tickable controls, and scroll bars.
constexpr auto kLists = {Kind::List, Kind::SortedList, Kind::Combo};
constexpr auto kExtendedLists = {Kind::SortedList};
constexpr auto kChecks = {Kind::Check, Kind::Radio};
constexpr auto kBars = {Kind::ScrollBar};

}  // namespace

// Each row holds a value label, its scroll bar and its check box. Order in the returned list does
// not matter, since the constructor keys controls by id.
std::vector<ControlDef> MainDialogControls() {
    std::vector<ControlDef> c;
    // Slider rows: value label, bar, random box.
    const int rows[][3] = {{2007, 2006, 2004}, {2009, 2008, 2005}, {2011, 2010, 2024}, {2013, 2012, 2026},
                           {2015, 2014, 2027}, {2017, 2016, 2030}, {2047, 2034, 2045}, {2022, 2018, 2032},
                           {2021, 2020, 2031}};
    for (const auto& row : rows) {
        c.push_back({row[0], Kind::Static});
        c.push_back({row[1], Kind::ScrollBar});
        c.push_back({row[2], Kind::Check});
    }
    for (int id : {3001, 3002, 3003, 3004, 3005, 3006, 3010, 3008, 3009, 3007, 2025, 2042, 2041, 2043})
        c.push_back({id, Kind::Static});
    for (int id : {1030, 1006, 2039, 2046}) c.push_back({id, Kind::Edit});
    for (int id : {1040, 1008}) c.push_back({id, Kind::Combo});
    c.push_back({2023, Kind::List});
    c.push_back({2035, Kind::SortedList});
    for (int id : {2033, 2055, 2056, 1010, 1009, 2044}) c.push_back({id, Kind::Check});
    for (int id : {1001, 1002, 1003, 1004}) c.push_back({id, Kind::Radio});
    for (int id : {1021, 1012, 1022, 2037, 2038, 2036, 1, 2, 9876}) c.push_back({id, Kind::Button});
    return c;
}

std::vector<ControlDef> PaletteDialogControls() {
    std::vector<ControlDef> c = {{1, Kind::Button}, {2, Kind::Button}, {9876, Kind::Button}};
    for (int id = 1014; id <= 1019; ++id) c.push_back({id, Kind::Edit});
    return c;
}

std::vector<ControlDef> SpeedDialogControls() {
    return {{1, Kind::Button},    {2, Kind::Button},    {9876, Kind::Button},   {1014, Kind::Edit},
            {1015, Kind::Edit},   {1016, Kind::Edit},   {1023, Kind::Static}};
}

std::vector<ControlDef> AudioDialogControls() {
    std::vector<ControlDef> c = {{1, Kind::Button}, {2, Kind::Button}, {9876, Kind::Button}};
    for (int id : {1013, 1020, 1021}) c.push_back({id, Kind::Combo});
    for (int id : {1014, 1015, 1016, 1017, 1018, 1019, 1024}) c.push_back({id, Kind::Edit});
    return c;
}

// An unknown template records a failure and yields no controls, so every later access to that
// dialog fails too.
std::vector<ControlDef> ControlsOfTemplate(int templateId) {
    switch (templateId) {
        case 2003: return MainDialogControls();
        case 102: return PaletteDialogControls();
        case 103: return SpeedDialogControls();
        case 2005: return AudioDialogControls();
        default: ADD_FAILURE() << "no template " << templateId; return {};
    }
}

FakeDialog::FakeDialog(const std::vector<ControlDef>& controls, bool paletteDisplay)
    : paletteDisplay_(paletteDisplay) {
    // Only the kind comes from the table; every other field starts from Control's defaults. A
    // repeated id keeps the last kind.
    for (const ControlDef& control : controls) controls_[control.id].kind = control.kind;
}

// Shares the checks of the const version; the const_cast is sound because this object is non-const
// here.
FakeDialog::Control& FakeDialog::at(int id, std::initializer_list<Kind> kinds) {
    return const_cast<Control&>(std::as_const(*this).at(id, kinds));
}

// An empty kinds list accepts any control. A missing id returns the reset missing_ record, so the
// caller keeps working and its writes are thrown away. A wrong kind is reported but the real
// control is still returned.
const FakeDialog::Control& FakeDialog::at(int id, std::initializer_list<Kind> kinds) const {
    auto it = controls_.find(id);
    if (it == controls_.end()) {
        ADD_FAILURE() << "the dialog has no control " << id;
        missing_ = Control{};
        return missing_;
    }
    if (kinds.size() != 0 && std::find(kinds.begin(), kinds.end(), it->second.kind) == kinds.end())
        ADD_FAILURE() << "control " << id << " is a " << kindName(it->second.kind) << ", not used so";
    return it->second;
}

std::string FakeDialog::GetText(int id) const { return at(id).text; }
void FakeDialog::SetText(int id, const std::string& text) { at(id).text = text; }
void FakeDialog::Enable(int id, bool enable) { at(id).enabled = enable; }
bool FakeDialog::IsEnabled(int id) const { return at(id).enabled; }
// SetCheck on a radio does not untick the others; only Click keeps radios exclusive.
bool FakeDialog::IsChecked(int id) const { return at(id, kChecks).checked; }
void FakeDialog::SetCheck(int id, bool checked) { at(id, kChecks).checked = checked; }

// Plain lists and combos append. The sorted list inserts at the upper bound of the lower-cased
// text, so ties keep insertion order. For example, entries "apple", "Cherry" plus "banana" give
// index 1. Selection and caret marks at or after that index move down by one; -1 stays -1.
int FakeDialog::AddString(int id, const std::string& text) {
    Control& c = at(id, kLists);
    std::size_t index = c.items.size();
    if (c.kind == Kind::SortedList) {
        const std::string key = lowered(text);
        index = std::size_t(std::upper_bound(c.items.begin(), c.items.end(), key,
                                             [](const std::string& k, const Item& item) {
                                                 return k < lowered(item.text);
                                             }) -
                            c.items.begin());
    }
    c.items.insert(c.items.begin() + std::ptrdiff_t(index), Item{text, false});
    if (c.curSel >= int(index)) ++c.curSel;
    if (c.caret >= int(index)) ++c.caret;
    return int(index);
}

// An out-of-range index is reported and changes nothing. A mark on the deleted entry becomes -1,
// and marks after it shift up; for example, caret 3 becomes 2 after deleting entry 1.
void FakeDialog::DeleteString(int id, int index) {
    Control& c = at(id, kLists);
    if (index < 0 || index >= int(c.items.size())) {
        ADD_FAILURE() << "no entry " << index << " in " << id;
        return;
    }
    c.items.erase(c.items.begin() + index);
    for (int* mark : {&c.curSel, &c.caret}) {
        if (*mark == index)
            *mark = -1;
        else if (*mark > index)
            --*mark;
    }
}

// Clears all entries and resets both marks to -1 and the top index to 0.
void FakeDialog::ResetContent(int id) {
    Control& c = at(id, kLists);
    c.items.clear();
    c.curSel = c.caret = -1;
    c.top = 0;
}

int FakeDialog::GetCount(int id) const { return int(at(id, kLists).items.size()); }

std::string FakeDialog::GetItemText(int id, int index) const {
    const Control& c = at(id, kLists);
    if (index < 0 || index >= int(c.items.size())) {
        ADD_FAILURE() << "no entry " << index << " in " << id;
        return "";
    }
    return c.items[std::size_t(index)].text;
}

// Not valid on the sorted list, whose selection lives in per-entry flags and the caret.
int FakeDialog::GetCurSel(int id) const { return at(id, {Kind::List, Kind::Combo}).curSel; }

void FakeDialog::SetCurSel(int id, int index) {
    Control& c = at(id, {Kind::List, Kind::Combo});
    // Any out-of-range index, -1 included, clears the selection.
    c.curSel = index >= 0 && index < int(c.items.size()) ? index : -1;
}

bool FakeDialog::GetSel(int id, int index) const {
    const Control& c = at(id, kExtendedLists);
    // Out-of-range indexes read as not selected instead of failing.
    return index >= 0 && index < int(c.items.size()) && c.items[std::size_t(index)].selected;
}

void FakeDialog::SetSel(int id, int index, bool selected) {
    Control& c = at(id, kExtendedLists);
    // Out-of-range indexes are ignored silently.
    if (index >= 0 && index < int(c.items.size())) c.items[std::size_t(index)].selected = selected;
}

int FakeDialog::GetSelCount(int id) const {
    const Control& c = at(id, kExtendedLists);
    return int(std::count_if(c.items.begin(), c.items.end(), [](const Item& item) { return item.selected; }));
}

int FakeDialog::GetCaretIndex(int id) const { return at(id, kExtendedLists).caret; }
void FakeDialog::SetTopIndex(int id, int index) { at(id, kLists).top = index; }

void FakeDialog::SetScrollRange(int id, int minimum, int maximum) {
    Control& c = at(id, kBars);
    c.minimum = minimum;
    c.maximum = maximum;
    c.position = std::clamp(c.position, minimum, maximum);
}
int FakeDialog::GetScrollMin(int id) const { return at(id, kBars).minimum; }
int FakeDialog::GetScrollMax(int id) const { return at(id, kBars).maximum; }
void FakeDialog::SetScrollPos(int id, int position) {
    Control& c = at(id, kBars);
    // Positions outside the range are clamped, as a real bar would do.
    c.position = std::clamp(position, c.minimum, c.maximum);
}
int FakeDialog::GetScrollPos(int id) const { return at(id, kBars).position; }

// Records the template, builds a nested dialog from its table, and runs the procedure's life cycle
// on it. A test hook decides what happens between init and destroy; without one the dialog is
// cancelled. The result is then the sub-dialog's endResult, or -1 if it was never set. OnDestroy
// always runs last.
int FakeDialog::RunDialog(int templateId, DialogProcedure& procedure) {
    dialogsRun.push_back(templateId);
    FakeDialog sub(ControlsOfTemplate(templateId), paletteDisplay_);
    procedure.OnInitDialog(sub);
    int result;
    if (onRunDialog) {
        result = onRunDialog(templateId, procedure, sub);
    } else {
        sub.Click(procedure, IDCANCEL);
        result = sub.endResult.value_or(-1);
    }
    procedure.OnDestroy();
    return result;
}

// A disabled control fails the test and returns false without notifying the procedure. A check box
// toggles. A radio ticks itself and unticks every other radio in the dialog, treating them all as
// one group. The procedure's OnCommand result is returned.
bool FakeDialog::Click(DialogProcedure& procedure, int id) {
    Control& c = at(id);
    EXPECT_TRUE(c.enabled) << "control " << id << " is disabled and cannot be clicked";
    if (!c.enabled) return false;
    if (c.kind == Kind::Check) c.checked = !c.checked;
    if (c.kind == Kind::Radio) {
        for (auto& [other, control] : controls_)
            if (control.kind == Kind::Radio) control.checked = other == id;
    }
    return procedure.OnCommand(*this, id, BN_CLICKED);
}

// Replaces the whole text, then sends EN_CHANGE; a disabled edit is reported but still changed.
void FakeDialog::Type(DialogProcedure& procedure, int id, const std::string& text) {
    Control& c = at(id, {Kind::Edit});
    EXPECT_TRUE(c.enabled) << "edit " << id << " is disabled";
    c.text = text;
    procedure.OnCommand(*this, id, EN_CHANGE);
}

// Leaves the bar's position alone; moving it is up to the procedure's OnHScroll.
void FakeDialog::Scroll(DialogProcedure& procedure, int barId, int action, int position) {
    EXPECT_TRUE(at(barId, kBars).enabled) << "bar " << barId << " is disabled";
    procedure.OnHScroll(*this, barId, action, position);
}

// Selects exactly the entries whose text is listed, every duplicate included, and deselects the
// rest; the caret is untouched. Listed texts with no entry are reported.
void FakeDialog::SelectOnly(int listId, const std::vector<std::string>& texts) {
    Control& c = at(listId, kExtendedLists);
    EXPECT_TRUE(c.enabled) << "list " << listId << " is disabled";
    for (Item& item : c.items) item.selected = std::find(texts.begin(), texts.end(), item.text) != texts.end();
    for (const std::string& text : texts)
        EXPECT_TRUE(std::any_of(c.items.begin(), c.items.end(), [&](const Item& i) { return i.text == text; }))
            << "no entry " << text;
}

void FakeDialog::DoubleClick(DialogProcedure& procedure, int listId, const std::string& text) {
    Control& c = at(listId, kExtendedLists);
    EXPECT_TRUE(c.enabled) << "list " << listId << " is disabled";
    auto it = std::find_if(c.items.begin(), c.items.end(), [&](const Item& i) { return i.text == text; });
    // On failure this ASSERT returns from the function, so the procedure is not notified.
    ASSERT_NE(it, c.items.end()) << "no entry " << text;
    // A double click selects the entry and puts the caret on it.
    it->selected = true;
    c.caret = int(it - c.items.begin());
    procedure.OnCommand(*this, listId, LBN_DBLCLK);
}

std::vector<std::string> FakeDialog::Items(int id) const {
    std::vector<std::string> out;
    for (const Item& item : at(id, kLists).items) out.push_back(item.text);
    return out;
}

// Only the sorted list's entries ever carry selection flags, so other lists return an empty
// result.
std::vector<std::string> FakeDialog::SelectedItems(int id) const {
    std::vector<std::string> out;
    for (const Item& item : at(id, kLists).items)
        if (item.selected) out.push_back(item.text);
    return out;
}

int FakeDialog::TopIndex(int id) const { return at(id, kLists).top; }

// Returns the id of the ticked radio, or 0 when none is ticked. If two are ticked, a failure is
// recorded and the last one in map order is returned.
int FakeDialog::CheckedRadio() const {
    int ticked = 0;
    for (const auto& [id, control] : controls_) {
        if (control.kind != Kind::Radio || !control.checked) continue;
        EXPECT_EQ(ticked, 0) << "two radios ticked";
        ticked = id;
    }
    return ticked;
}

}  // namespace vortelle::config::testing
