// An in-memory dialog for the dialog procedures: controls keyed by id, with
// the behaviour of the standard controls the procedures rely on (sorted
// lists, selection that moves with its entry, clamped scroll positions), and
// the user's actions (clicks, typing, scrolling) sent as the dialog manager
// would send them. Touching an id the template lacks, or using a control as
// the wrong kind, fails the test.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/dialog_controls.h"

namespace vortelle::config::testing {

enum class Kind { Static, Button, Check, Radio, Edit, List, SortedList, Combo, ScrollBar };

struct ControlDef {
    int id;
    Kind kind;
};

// The controls with ids of templates 2003, 102, 103 and 2005.
std::vector<ControlDef> MainDialogControls();
std::vector<ControlDef> PaletteDialogControls();
std::vector<ControlDef> SpeedDialogControls();
std::vector<ControlDef> AudioDialogControls();
std::vector<ControlDef> ControlsOfTemplate(int templateId);

class FakeDialog final : public DialogControls {
public:
    explicit FakeDialog(const std::vector<ControlDef>& controls, bool paletteDisplay = true);

    // DialogControls.
    std::string GetText(int id) const override;
    void SetText(int id, const std::string& text) override;
    void Enable(int id, bool enable) override;
    bool IsEnabled(int id) const override;
    bool Exists(int id) const override { return controls_.contains(id); }
    bool IsChecked(int id) const override;
    void SetCheck(int id, bool checked) override;
    int AddString(int id, const std::string& text) override;
    void DeleteString(int id, int index) override;
    void ResetContent(int id) override;
    int GetCount(int id) const override;
    std::string GetItemText(int id, int index) const override;
    int GetCurSel(int id) const override;
    void SetCurSel(int id, int index) override;
    bool GetSel(int id, int index) const override;
    void SetSel(int id, int index, bool selected) override;
    int GetSelCount(int id) const override;
    int GetCaretIndex(int id) const override;
    void SetTopIndex(int id, int index) override;
    void SetScrollRange(int id, int minimum, int maximum) override;
    int GetScrollMin(int id) const override;
    int GetScrollMax(int id) const override;
    void SetScrollPos(int id, int position) override;
    int GetScrollPos(int id) const override;
    void EndDialog(int result) override { endResult = result; }
    void CenterOverOwner() override { ++centred; }
    int RunDialog(int templateId, DialogProcedure& procedure) override;
    bool OpenHelp(const std::string& keyword) override {
        helpKeywords.push_back(keyword);
        return helpOpens;
    }
    void MessageBox(const std::string& text, const std::string& caption) override {
        messages.emplace_back(text, caption);
    }
    bool IsPaletteDisplay() const override { return paletteDisplay_; }
    void SetTimer(int id, unsigned ms) override { timers[id] = ms; }
    void KillTimer(int id) override { timers.erase(id); }
    // A timer's period passing: OnTimer when it is set (false when not).
    bool TimerFires(DialogProcedure& procedure, int id) {
        if (!timers.contains(id)) return false;
        procedure.OnTimer(*this, id);
        return true;
    }

    // What the user does. Each fails the test when the control is disabled,
    // since a user could not have done it.
    bool Click(DialogProcedure& procedure, int id);  // toggles a check box, ticks a radio
    void Type(DialogProcedure& procedure, int id, const std::string& text);
    void Scroll(DialogProcedure& procedure, int barId, int action, int position = 0);
    // Selects exactly these entries of an extended-selection list, by text.
    void SelectOnly(int listId, const std::vector<std::string>& texts);
    void DoubleClick(DialogProcedure& procedure, int listId, const std::string& text);

    // Inspection.
    std::vector<std::string> Items(int id) const;
    std::vector<std::string> SelectedItems(int id) const;
    int TopIndex(int id) const;
    int CheckedRadio() const;  // id of the ticked Depth radio, 0 when none

    std::optional<int> endResult;
    int centred = 0;
    bool helpOpens = true;
    std::vector<std::string> helpKeywords;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<int> dialogsRun;
    std::map<int, unsigned> timers;  // id → period in ms
    // Plays a sub-dialog; without one, a sub-dialog opens and is cancelled.
    std::function<int(int templateId, DialogProcedure& procedure, FakeDialog& sub)> onRunDialog;

private:
    struct Item {
        std::string text;
        bool selected = false;
    };
    struct Control {
        Kind kind = Kind::Static;
        std::string text;
        bool enabled = true;
        bool checked = false;
        std::vector<Item> items;
        int curSel = -1;
        int caret = -1;
        int top = 0;
        int minimum = 0, maximum = 100, position = 0;
    };

    Control& at(int id, std::initializer_list<Kind> kinds = {});
    const Control& at(int id, std::initializer_list<Kind> kinds = {}) const;

    std::map<int, Control> controls_;
    mutable Control missing_;
    bool paletteDisplay_;
};

}  // namespace vortelle::config::testing
