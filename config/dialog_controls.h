// The dialog as its procedure sees it: controls addressed by id, and the few
// services a dialog asks of its host. The Qt frontend implements it on real
// widgets; tests may implement it in memory. No Qt types appear here.
#pragma once

#include <string>

namespace vortelle::config {

// Commands (WM_COMMAND ids) every dialog knows.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int kHelpButton = 9876;

// Notification codes that arrive with a command.
constexpr int BN_CLICKED = 0;
constexpr int LBN_SELCHANGE = 1;
constexpr int LBN_DBLCLK = 2;
constexpr int CBN_SELCHANGE = 1;
constexpr int EN_CHANGE = 0x0300;

// Scroll actions (WM_HSCROLL).
constexpr int SB_LINEUP = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_BOTTOM = 7;
constexpr int SB_ENDSCROLL = 8;

class DialogProcedure;

class DialogControls {
public:
    virtual ~DialogControls() = default;

    // Any control: text (the label of a static, button or check box; the
    // contents of an edit; what a combo box shows while nothing is
    // selected), enabled state.
    virtual std::string GetText(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    virtual void Enable(int id, bool enable) = 0;
    virtual bool IsEnabled(int id) const = 0;
    virtual bool Exists(int id) const = 0;

    // Check boxes and radio buttons.
    virtual bool IsChecked(int id) const = 0;
    virtual void SetCheck(int id, bool checked) = 0;

    // List boxes and combo boxes. Indices count from 0; -1 is "none". A list
    // with the sort style inserts each string at its sorted place (ignoring
    // case) and returns that index.
    virtual int AddString(int id, const std::string& text) = 0;
    virtual void DeleteString(int id, int index) = 0;
    virtual void ResetContent(int id) = 0;
    virtual int GetCount(int id) const = 0;
    virtual std::string GetItemText(int id, int index) const = 0;
    // Single selection (list without extended selection, combo box).
    virtual int GetCurSel(int id) const = 0;
    virtual void SetCurSel(int id, int index) = 0;  // -1 or out of range: no selection
    // Extended selection lists.
    virtual bool GetSel(int id, int index) const = 0;
    virtual void SetSel(int id, int index, bool selected) = 0;
    virtual int GetSelCount(int id) const = 0;
    virtual int GetCaretIndex(int id) const = 0;  // the entry with the focus rectangle, -1 if none
    virtual void SetTopIndex(int id, int index) = 0;

    // Horizontal scroll bars.
    virtual void SetScrollRange(int id, int minimum, int maximum) = 0;
    virtual int GetScrollMin(int id) const = 0;
    virtual int GetScrollMax(int id) const = 0;
    virtual void SetScrollPos(int id, int position) = 0;  // clamped into the range
    virtual int GetScrollPos(int id) const = 0;

    // The dialog itself.
    virtual void EndDialog(int result) = 0;
    virtual void CenterOverOwner() = 0;
    // Runs another template modally, owned by this dialog; returns its result.
    virtual int RunDialog(int templateId, DialogProcedure& procedure) = 0;
    // Opens the help document at its index (empty keyword) or at a keyword;
    // false when it cannot be opened.
    virtual bool OpenHelp(const std::string& keyword) = 0;
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
    // Whether the display the dialogs and the saver use has a palette.
    virtual bool IsPaletteDisplay() const = 0;
    // A timer of the dialog: the procedure's OnTimer gets `id` every `ms`
    // milliseconds until it is killed or the dialog ends.
    virtual void SetTimer(int id, unsigned ms) = 0;
    virtual void KillTimer(int id) = 0;
};

// A dialog procedure receives what happens to its dialog. Each handler
// returns what the procedure returns for the message.
class DialogProcedure {
public:
    virtual ~DialogProcedure() = default;
    virtual bool OnInitDialog(DialogControls& dialog) = 0;
    // WM_COMMAND: a control id and its notification code.
    virtual bool OnCommand(DialogControls& dialog, int id, int notification) = 0;
    // WM_HSCROLL from the scroll bar `barId`; `position` is the thumb
    // position for SB_THUMBPOSITION and SB_THUMBTRACK.
    virtual bool OnHScroll(DialogControls&, int /*barId*/, int /*action*/, int /*position*/) { return false; }
    // WM_TIMER: a timer set with SetTimer.
    virtual bool OnTimer(DialogControls&, int /*id*/) { return false; }
    // WM_NCDESTROY: the dialog's window is gone.
    virtual void OnDestroy() {}
};

}  // namespace vortelle::config
