// Dialog templates as data: each control's id, kind, text, position and size
// in dialog units, and styles, in template order (which is the tab order).
// The templates themselves live in resources/; the Qt frontend builds widgets
// from them, and the dialog procedures only ever see control ids.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vortelle::resources {

enum class ControlKind {
    Static,         // text label; see the Align* styles
    BlackFrame,     // SS_BLACKFRAME: a plain frame, no text
    GroupBox,
    PushButton,
    DefPushButton,  // the default button (Enter)
    CheckBox,       // BS_AUTOCHECKBOX
    RadioButton,    // BS_AUTORADIOBUTTON; consecutive radios form one group
    Edit,
    ListBox,
    ComboBox,       // CBS_DROPDOWNLIST
    ScrollBar,      // SBS_HORZ
};

// Style bits, as far as the dialogs use them.
enum ControlStyle : std::uint32_t {
    kHidden = 1u << 0,       // created without WS_VISIBLE
    kTabStop = 1u << 1,      // WS_TABSTOP
    kGroup = 1u << 2,        // WS_GROUP
    kBorder = 1u << 3,       // WS_BORDER
    kVScroll = 1u << 4,      // WS_VSCROLL
    kAutoHScroll = 1u << 5,  // ES_AUTOHSCROLL
    kAlignRight = 1u << 6,   // SS_RIGHT
    kAlignCentre = 1u << 7,  // SS_CENTER
    kListNotify = 1u << 8,   // LBS_NOTIFY
    kListSort = 1u << 9,     // LBS_SORT
    kListExtendedSelection = 1u << 10,  // LBS_EXTENDEDSEL
    kPassword = 1u << 11,    // ES_PASSWORD: the typing is not shown
};

// Controls with no id of their own (labels, frames) use -1.
constexpr int kNoId = -1;

struct ControlTemplate {
    int id;
    ControlKind kind;
    std::string_view text;  // "&" marks the mnemonic; "&&" is a literal "&"
    int x, y, width, height;  // dialog units
    std::uint32_t style;
    int textLimit = 0;  // an edit's most characters; 0 for other kinds
};

struct DialogTemplate {
    int id;
    std::string_view caption;
    int x, y, width, height;  // dialog units
    std::string_view fontName;
    int fontPoints;
    std::span<const ControlTemplate> controls;
};

// The Change Password dialog.
constexpr int kChangePasswordTemplate = 2007;

// The template with this id (2003, 102, 103, 2007, ...), or null.
const DialogTemplate* FindDialogTemplate(int id);

}  // namespace vortelle::resources
