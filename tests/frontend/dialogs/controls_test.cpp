// The control layer on real widgets: lists, combo boxes, edits, buttons and
// scroll bars as the procedure sees them, the notifications the user's
// actions send, modal runs, sub-dialogs, help and message boxes.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "config/favourites_panel.h"
#include "dialog_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QWheelEvent>

namespace vortelle::dialogs_test {
namespace {

using config::BN_CLICKED;
using frontend::QtDialog;

// Each test derives from FreshSettingsTest, so it gets its own empty settings file in a new
// temporary directory and no settings carry over between tests.
class ControlsTest : public FreshSettingsTest {};

// Scroll bar 2006 at 50 of 0..100, under a procedure that moves the bar as
// asked (follow) or leaves it where it is.
void BarAtFifty(RecordingProcedure& procedure, bool follow) {
    // With follow false, OnHScroll only logs and returns, so the bar must stay at 50; with true,
    // it applies the action to the position it reads back.
    procedure.followScroll = follow;
    // The range and position are set from OnInitDialog, so the bar already stands at 50 before the
    // test first touches it.
    procedure.onInit = [](config::DialogControls& d) {
        d.SetScrollRange(2006, 0, 100);
        d.SetScrollPos(2006, 50);
    };
}

TEST_F(ControlsTest, SortedListPlacesEntriesIgnoringCaseAndSaysWhere) {
    RecordingProcedure procedure;
    auto dialog = OpenDialog(2003, procedure);
    ASSERT_NE(dialog, nullptr);
    struct Step {
        const char* text;
        int index;
    };
    // Each expected index is where the entry lands among those already added, with case ignored
    // and a new equal entry going after its twins. Traced: Starfish goes to 0; apple goes before
    // it at 0; Star goes between them at 1; ZEBRA is last at 3; banana goes after apple at 1; STAR
    // ties with Star and goes after it at 3; aardvark goes to 0; "mystery 7" goes after banana at
    // 3.
    const Step steps[] = {{"Starfish", 0}, {"apple", 0},   {"Star", 1},    {"ZEBRA", 3},
                          {"banana", 1},   {"STAR", 3},    {"aardvark", 0}, {"mystery 7", 3}};
    for (const Step& step : steps) EXPECT_EQ(dialog->AddString(2035, step.text), step.index) << step.text;
    std::vector<std::string> items;
    for (int i = 0; i < dialog->GetCount(2035); ++i) items.push_back(dialog->GetItemText(2035, i));
    // Star, STAR and Starfish keep the order they came in, because equal entries keep their
    // insertion order.
    EXPECT_EQ(items, (std::vector<std::string>{"aardvark", "apple", "banana", "mystery 7", "Star", "STAR", "Starfish",
                                               "ZEBRA"}));

    // The rotation list has no sort style: entries stay in the order given.
    for (const char* text : {"Static", "Flowing", "Wild", "No Rotation"}) dialog->AddString(2023, text);
    // Four entries went in before, so "Again" takes index 4, the end of the list, and is not
    // sorted in.
    EXPECT_EQ(dialog->AddString(2023, "Again"), 4);
    EXPECT_EQ(dialog->GetItemText(2023, 1), "Flowing");

    // Deleting index 0 removes aardvark, so every entry moves up one and apple becomes index 0.
    dialog->DeleteString(2035, 0);
    EXPECT_EQ(dialog->GetItemText(2035, 0), "apple");
    dialog->ResetContent(2035);
    EXPECT_EQ(dialog->GetCount(2035), 0);
    // Reading an index past the end gives an empty string rather than failing.
    EXPECT_EQ(dialog->GetItemText(2035, 0), "");
    // The log is searched from its start, so AddString, DeleteString and ResetContent must not
    // have sent one command.
    EXPECT_TRUE(procedure.Since(0, "command").empty());  // nothing here came from the user
    dialog->EndDialog(0);
}

// The favourites panel matches names as the sorted list compares them, so a
// name it takes for another is one the list sorts beside it as equal.
TEST_F(ControlsTest, TheListAndThePanelAgreeWhichNamesAreTheSame) {
    // The list mixes case variants, accented Latin, Greek, Cyrillic and other non-ASCII escapes,
    // so the two comparisons must agree well beyond plain ASCII letters.
    const char* names[] = {"Star", "STAR", "star", "Starfish", "\u00E9t\u00E9", "\u00C9T\u00C9", "ete",
                           "Stra\u00DFe", "STRASSE", "\u03A3\u039F\u03A6\u039F\u03A3", "\u03C3\u03BF\u03C6\u03BF\u03C2",
                           "\u041C\u043E\u0441\u043A\u0432\u0430", "\u041C\u041E\u0421\u041A\u0412\u0410",
                           "\u01C5", "\u01C6", "\u212B", "\u00E5", "\U0001D11E x", "\U0001D11E X"};
    // Every ordered pair is checked, a name against itself included, so the match must be
    // symmetric and reflexive wherever the list comparison is.
    for (const char* a : names) {
        for (const char* b : names) {
            const bool listSame = QString::compare(QString::fromUtf8(a), QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
            EXPECT_EQ(config::SameFavouriteName(a, b), listSame) << a << " / " << b;
        }
    }
}

TEST_F(ControlsTest, ListSelectionFromTheUserNotifiesFromTheProgramDoesNot) {
    RecordingProcedure procedure;
    auto dialog = OpenDialog(2003, procedure);
    ASSERT_NE(dialog, nullptr);
    auto* list = Widget<QListWidget>(*dialog, 2035);
    for (int i = 0; i < 10; ++i) dialog->AddString(2035, "Design " + std::to_string(i));

    auto clickItem = [&](int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
    };
    // Taking the log size as a mark means only lines logged after it count, which leaves out the
    // "init" from opening.
    std::size_t mark = procedure.log.size();
    clickItem(2);
    // Ctrl adds the clicked row to the selection without clearing row 2, so after three clicks,
    // three rows are selected.
    clickItem(5, Qt::ControlModifier);
    clickItem(7, Qt::ControlModifier);
    EXPECT_EQ(dialog->GetSelCount(2035), 3);
    EXPECT_TRUE(dialog->GetSel(2035, 2) && dialog->GetSel(2035, 5) && dialog->GetSel(2035, 7));
    EXPECT_FALSE(dialog->GetSel(2035, 3));
    // The caret follows the last row clicked, row 7, not the first or lowest one selected.
    EXPECT_EQ(dialog->GetCaretIndex(2035), 7);
    // Each user click sends one notification 1, which gives three identical lines for three
    // clicks.
    EXPECT_EQ(procedure.Since(mark, "command"), std::vector<std::string>(3, "command 2035 1"));

    mark = procedure.log.size();
    // The count goes from 3 to 4 when row 3 is added, then back to 3 when row 2 is dropped, and
    // none of this is logged.
    dialog->SetSel(2035, 3, true);
    dialog->SetSel(2035, 2, false);
    EXPECT_EQ(dialog->GetSelCount(2035), 3);
    // An index of -1 applies to every row, so clearing with it empties the whole selection.
    dialog->SetSel(2035, -1, false);
    EXPECT_EQ(dialog->GetSelCount(2035), 0);
    dialog->SetTopIndex(2035, 9);
    EXPECT_TRUE(procedure.Since(mark, "command").empty());

    mark = procedure.log.size();
    // The helper sends press, release, double click and release, the same sequence a window system
    // delivers.
    DoubleClick(list->viewport(), list->visualItemRect(list->item(9)).center());
    // A double click gives a selection notification (1) from the press and then a double-click
    // notification (2).
    EXPECT_EQ(procedure.Since(mark, "command"), (std::vector<std::string>{"command 2035 1", "command 2035 2"}));
    EXPECT_EQ(dialog->GetCaretIndex(2035), 9);

    // The single-selection rotation list.
    for (const char* text : {"Static", "Flowing", "Wild", "No Rotation"}) dialog->AddString(2023, text);
    dialog->SetCurSel(2023, 2);
    EXPECT_EQ(dialog->GetCurSel(2023), 2);
    // Index 4 is one past the last of the four entries, so the selection is cleared and reads back
    // as -1 instead of staying at 2.
    dialog->SetCurSel(2023, 4);
    EXPECT_EQ(dialog->GetCurSel(2023), -1);
    mark = procedure.log.size();
    auto* rotation = Widget<QListWidget>(*dialog, 2023);
    // A single click in the single-selection list selects row 1 and sends exactly one notification
    // 1.
    QTest::mouseClick(rotation->viewport(), Qt::LeftButton, {}, rotation->visualItemRect(rotation->item(1)).center());
    EXPECT_EQ(dialog->GetCurSel(2023), 1);
    EXPECT_EQ(procedure.Since(mark, "command"), std::vector<std::string>{"command 2023 1"});
    dialog->EndDialog(0);
}

TEST_F(ControlsTest, ComboBoxesEditsAndButtons) {
    RecordingProcedure procedure;
    auto dialog = OpenDialog(2003, procedure);
    ASSERT_NE(dialog, nullptr);

    // Combo box: the program's choice is silent, the user's is CBN_SELCHANGE.
    for (const char* text : {"Eerie", "Modern", "Snappy"}) dialog->AddString(1008, text);
    // Sorting would put "Red Stripes" at 2, before Snappy; index 3 shows the combo box appends in
    // the order given.
    EXPECT_EQ(dialog->AddString(1008, "Red Stripes"), 3);
    dialog->SetCurSel(1008, 1);
    EXPECT_EQ(dialog->GetCurSel(1008), 1);
    EXPECT_EQ(dialog->GetText(1008), "Modern");
    // An out-of-range index clears the current choice to -1.
    dialog->SetCurSel(1008, 8);
    EXPECT_EQ(dialog->GetCurSel(1008), -1);
    // The choice is reset to 1 so that the Down key below has a known starting point and must give
    // 2.
    dialog->SetCurSel(1008, 1);
    std::size_t mark = procedure.log.size();
    auto* combo = Widget<QComboBox>(*dialog, 1008);
    combo->setFocus();
    // The key needs the combo box to have focus, and one press moves the choice one entry down.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(dialog->GetCurSel(1008), 2);
    EXPECT_EQ(procedure.Since(mark, "command"), std::vector<std::string>{"command 1008 1"});

    // Edits report every change, the program's too.
    auto* edit = Widget<QLineEdit>(*dialog, 1006);
    // Three changes are expected: SetText sends one, and the two typed keys each send one more.
    // The "-" replaces the selected "1000" and the "5" is added after it.
    mark = procedure.log.size();
    dialog->SetText(1006, "1000");
    edit->selectAll();
    QTest::keyClicks(edit, "-5");
    EXPECT_EQ(dialog->GetText(1006), "-5");
    EXPECT_EQ(procedure.Since(mark, "command"), std::vector<std::string>(3, "command 1006 768"));

    // Check boxes toggle themselves and report the click; the program's ticks are silent.
    auto* box = Widget<QCheckBox>(*dialog, 1009);
    mark = procedure.log.size();
    // The click toggles the box itself, so IsChecked is true without the procedure doing anything.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(dialog->IsChecked(1009));
    // The program's SetCheck unticks the box and is not logged, which is why only the mouse click
    // and the Space key count towards the two lines.
    dialog->SetCheck(1009, false);
    EXPECT_FALSE(box->isChecked());
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(dialog->IsChecked(1009));
    EXPECT_EQ(procedure.Since(mark, "command"), std::vector<std::string>(2, "command 1009 0"));

    // Radios: a click ticks one and clears the others of its run; the program
    // may clear them all; clicking the ticked one leaves it ticked.
    dialog->SetCheck(1002, true);
    mark = procedure.log.size();
    // 1002 starts ticked; clicking 1004 moves the tick to it, and 1001 to 1003 must all read as
    // cleared.
    QTest::mouseClick(Widget<QRadioButton>(*dialog, 1004), Qt::LeftButton);
    EXPECT_EQ(procedure.Since(mark, "command"), std::vector<std::string>{"command 1004 0"});
    for (int id : {1001, 1002, 1003}) EXPECT_FALSE(dialog->IsChecked(id)) << id;
    EXPECT_TRUE(dialog->IsChecked(1004));
    // Clicking a radio that is already ticked must not untick it.
    QTest::mouseClick(Widget<QRadioButton>(*dialog, 1004), Qt::LeftButton);
    EXPECT_TRUE(dialog->IsChecked(1004));
    // Only the program can leave the run with no radio ticked, as the loop below checks.
    dialog->SetCheck(1004, false);
    for (int id : {1001, 1002, 1003, 1004}) EXPECT_FALSE(dialog->IsChecked(id)) << id;

    // Push buttons, enabled state, unknown ids.
    mark = procedure.log.size();
    // Only this first click is logged; once the button is disabled, the second click sends
    // nothing.
    QTest::mouseClick(Widget<QPushButton>(*dialog, 2038), Qt::LeftButton);
    dialog->Enable(2038, false);
    EXPECT_FALSE(dialog->IsEnabled(2038));
    QTest::mouseClick(Widget<QPushButton>(*dialog, 2038), Qt::LeftButton);
    EXPECT_EQ(procedure.Since(mark, "command"), std::vector<std::string>{"command 2038 0"});
    // An unknown id and the no-id value both report not existing, and the procedure is not
    // consulted.
    EXPECT_FALSE(dialog->Exists(4242));
    EXPECT_FALSE(dialog->Exists(resources::kNoId));
    EXPECT_TRUE(dialog->Exists(2043));
    dialog->EndDialog(0);
}

// Each way of working a scroll bar arrives as its action; the bar moves only
// when the procedure sets its position.
TEST_F(ControlsTest, ScrollActionsReachTheProcedureWhichAloneMovesTheBar) {
    struct Case {
        const char* name;
        std::function<void(QScrollBar*)> act;
        int action;
        // Traced against the recording procedure: a line moves 1 from 50, a page moves 10, and
        // Home and End fall to its default case, which writes 50 back unchanged.
        int followed;  // the position after a procedure that applies the action
    };
    // The click lands at the centre of the part, as the style lays it out for the bar's current
    // value.
    auto click = [](QStyle::SubControl part) {
        return [part](QScrollBar* bar) { QTest::mouseClick(bar, Qt::LeftButton, {}, ScrollBarPoint(bar, part)); };
    };
    auto key = [](Qt::Key k) {
        return [k](QScrollBar* bar) {
            // The key must go to the bar itself, so it is focused first.
            bar->setFocus();
            QTest::keyClick(bar, k);
        };
    };
    const Case cases[] = {
        {"left arrow", click(QStyle::SC_ScrollBarSubLine), config::SB_LINEUP, 49},
        {"right arrow", click(QStyle::SC_ScrollBarAddLine), config::SB_LINEDOWN, 51},
        {"left of the thumb", click(QStyle::SC_ScrollBarSubPage), config::SB_PAGEUP, 40},
        {"right of the thumb", click(QStyle::SC_ScrollBarAddPage), config::SB_PAGEDOWN, 60},
        {"Left key", key(Qt::Key_Left), config::SB_LINEUP, 49},
        {"Right key", key(Qt::Key_Right), config::SB_LINEDOWN, 51},
        {"Page Up", key(Qt::Key_PageUp), config::SB_PAGEUP, 40},
        {"Page Down", key(Qt::Key_PageDown), config::SB_PAGEDOWN, 60},
        {"Home", key(Qt::Key_Home), config::SB_TOP, 50},
        {"End", key(Qt::Key_End), config::SB_BOTTOM, 50},
    };
    // Every case opens a new dialog with a new procedure, so each one starts from 50 and is not
    // affected by the case before it.
    for (bool follow : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (follow ? " (followed)" : " (ignored)"));
            RecordingProcedure procedure;
            BarAtFifty(procedure, follow);
            auto dialog = OpenDialog(2003, procedure);
            ASSERT_NE(dialog, nullptr);
            auto* bar = Widget<QScrollBar>(*dialog, 2006);
            const std::size_t mark = procedure.log.size();
            c.act(bar);
            // A click or key sends exactly one action with position 0; only thumb actions carry a
            // position.
            EXPECT_EQ(procedure.Since(mark, "scroll"),
                      std::vector<std::string>{"scroll 2006 " + std::to_string(c.action) + " 0"});
            const int expected = follow ? c.followed : 50;
            // The widget's value, its slider position and GetScrollPos must all agree. When
            // ignored, each one stays at 50, which shows the widget never moves itself.
            EXPECT_EQ(bar->value(), expected);
            EXPECT_EQ(bar->sliderPosition(), expected);
            EXPECT_EQ(dialog->GetScrollPos(2006), expected);
            dialog->EndDialog(0);
        }
    }
}

TEST_F(ControlsTest, DraggingTheThumbTracksAndEndsWithItsPosition) {
    for (bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "followed" : "ignored");
        RecordingProcedure procedure;
        procedure.followScroll = follow;
        procedure.onInit = [](config::DialogControls& d) {
            // A range that crosses zero, with a negative start, checks that positions are passed
            // on unchanged and not offset or clamped to zero.
            d.SetScrollRange(2008, -30, 30);
            d.SetScrollPos(2008, -4);
        };
        auto dialog = OpenDialog(2003, procedure);
        ASSERT_NE(dialog, nullptr);
        auto* bar = Widget<QScrollBar>(*dialog, 2008);
        const QPoint thumb = ScrollBarPoint(bar, QStyle::SC_ScrollBarSlider);
        const std::size_t mark = procedure.log.size();
        QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
        // Two moves are expected to give two tracking lines (action 5) whose positions rise as the
        // thumb goes right.
        QTest::mouseMove(bar, thumb + QPoint(20, 0));
        QTest::mouseMove(bar, thumb + QPoint(40, 0));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb + QPoint(40, 0));

        const std::vector<std::string> scrolls = procedure.Since(mark, "scroll");
        ASSERT_EQ(scrolls.size(), 3u);
        int tracked[2] = {0, 0};
        // sscanf returns 1 only when the prefix matches and a number follows, so the bar id and
        // the action are checked here too.
        ASSERT_EQ(std::sscanf(scrolls[0].c_str(), "scroll 2008 5 %d", &tracked[0]), 1) << scrolls[0];
        ASSERT_EQ(std::sscanf(scrolls[1].c_str(), "scroll 2008 5 %d", &tracked[1]), 1) << scrolls[1];
        EXPECT_GT(tracked[0], -4);
        EXPECT_GT(tracked[1], tracked[0]);
        // The release sends a closing line (action 4) that repeats the last tracked position, not
        // a new position worked out at the release point.
        EXPECT_EQ(scrolls[2], "scroll 2008 4 " + std::to_string(tracked[1]));
        // When ignored, the thumb returns to -4 after the release, so the drag itself does not
        // move the value.
        EXPECT_EQ(bar->value(), follow ? tracked[1] : -4);
        dialog->EndDialog(0);
    }
}

// The bar's context menu is one more way of working it: each item arrives as
// its action, "Scroll here" as a drag of the thumb to the spot clicked.
TEST_F(ControlsTest, ScrollBarContextMenuGoesThroughTheProcedure) {
    struct Case {
        const char* item;
        std::vector<int> actions;  // -1: the thumb position, whatever it is
        int followed;              // -1: beyond the middle, where the menu was opened
    };
    const Case cases[] = {
        {"Scroll here", {config::SB_THUMBTRACK, config::SB_THUMBPOSITION}, -1},
        {"Left edge", {config::SB_TOP}, 50},
        {"Right edge", {config::SB_BOTTOM}, 50},
        {"Page left", {config::SB_PAGEUP}, 40},
        {"Page right", {config::SB_PAGEDOWN}, 60},
        {"Scroll left", {config::SB_LINEUP}, 49},
        {"Scroll right", {config::SB_LINEDOWN}, 51},
    };
    for (bool follow : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.item) + (follow ? " (followed)" : " (ignored)"));
            RecordingProcedure procedure;
            BarAtFifty(procedure, follow);
            auto dialog = OpenDialog(2003, procedure);
            ASSERT_NE(dialog, nullptr);
            auto* bar = Widget<QScrollBar>(*dialog, 2006);
            // Three quarters of the way along the page area right of the thumb.
            const QPoint thumb = ScrollBarPoint(bar, QStyle::SC_ScrollBarSlider);
            // The point is three quarters of the way from the thumb centre to the bar's right end.
            // Traced: with the thumb at x 100 and a width of 200, it is 100 + 100 * 3 / 4 = 175.
            const QPoint at(thumb.x() + (bar->width() - thumb.x()) * 3 / 4, thumb.y());
            const std::size_t mark = procedure.log.size();
            // The offered texts are checked separately, so a missing item fails as not offered
            // rather than as wrong scroll lines.
            const std::vector<std::string> offered = ChooseFromContextMenu(bar, at, c.item);
            ASSERT_NE(std::find(offered.begin(), offered.end(), c.item), offered.end());

            const std::vector<std::string> scrolls = procedure.Since(mark, "scroll");
            EXPECT_EQ(scrolls.size(), c.actions.size());
            int thumbAt = 0;
            // Taking the smaller count keeps the loop in range when the procedure got too few or
            // too many lines; the size check above has already reported that.
            for (std::size_t i = 0; i < std::min(scrolls.size(), c.actions.size()); ++i) {
                int action = -1;
                int position = -1;
                ASSERT_EQ(std::sscanf(scrolls[i].c_str(), "scroll 2006 %d %d", &action, &position), 2);
                EXPECT_EQ(action, c.actions[i]);
                if (action == config::SB_THUMBTRACK || action == config::SB_THUMBPOSITION) {
                    // Positions between 60 and 100 confirm the spot maps beyond the page area next
                    // to the thumb, towards the right end.
                    EXPECT_GT(position, 60);
                    EXPECT_LE(position, 100);
                    if (i > 0) {
                        EXPECT_EQ(position, thumbAt) << "the drag ends where it tracked";
                    }
                    thumbAt = position;
                } else {
                    EXPECT_EQ(position, 0);
                }
            }
            // Ignored always gives 50. Followed gives the case's fixed value, or for "Scroll here"
            // the thumb position that was logged.
            const int expected = !follow ? 50 : c.followed >= 0 ? c.followed : thumbAt;
            EXPECT_EQ(bar->value(), expected);
            EXPECT_EQ(bar->sliderPosition(), expected);
            dialog->EndDialog(0);
        }
    }
}

// A middle click puts the thumb where it was clicked (the style's way): that
// is a drag too, and ends at the spot clicked whether or not the procedure
// moved the thumb meanwhile.
TEST_F(ControlsTest, MiddleClickJumpsTheThumbAsADrag) {
    // Only styles that report this hint move the thumb on a middle click, so the test is skipped
    // for the others.
    if (!QApplication::style()->styleHint(QStyle::SH_ScrollBar_MiddleClickAbsolutePosition))
        GTEST_SKIP() << "this style does not jump on a middle click";
    for (bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "followed" : "ignored");
        RecordingProcedure procedure;
        BarAtFifty(procedure, follow);
        auto dialog = OpenDialog(2003, procedure);
        ASSERT_NE(dialog, nullptr);
        auto* bar = Widget<QScrollBar>(*dialog, 2006);
        const QPoint thumb = ScrollBarPoint(bar, QStyle::SC_ScrollBarSlider);
        // Halfway between the thumb centre and the right arrow is still on the track and to the
        // right of the thumb.
        const QPoint at((thumb.x() + ScrollBarPoint(bar, QStyle::SC_ScrollBarAddLine).x()) / 2, thumb.y());
        const std::size_t mark = procedure.log.size();
        QTest::mouseClick(bar, Qt::MiddleButton, {}, at);
        const std::vector<std::string> scrolls = procedure.Since(mark, "scroll");
        ASSERT_EQ(scrolls.size(), 2u);
        int tracked = 0;
        ASSERT_EQ(std::sscanf(scrolls[0].c_str(), "scroll 2006 5 %d", &tracked), 1) << scrolls[0];
        // A spot to the right of the middle of 0..100 should map above 55, and the second line
        // must end at that same position.
        EXPECT_GT(tracked, 55);
        EXPECT_EQ(scrolls[1], "scroll 2006 4 " + std::to_string(tracked));
        EXPECT_EQ(bar->value(), follow ? tracked : 50);
        dialog->EndDialog(0);
    }
}

// The wheel goes to the control with the focus, as in a dialog: rolling it
// over a combo box the user is not in changes nothing.
TEST_F(ControlsTest, TheWheelTurnsOnlyTheComboBoxWithTheFocus) {
    RecordingProcedure procedure;
    procedure.onInit = [](config::DialogControls& d) {
        for (const char* text : {"Eerie", "Modern", "Snappy", "Red Stripes"}) d.AddString(1008, text);
        d.SetCurSel(1008, 1);
    };
    auto dialog = OpenDialog(2003, procedure);
    ASSERT_NE(dialog, nullptr);
    auto* combo = Widget<QComboBox>(*dialog, 1008);
    auto roll = [&] {
        // The wheel event is sent straight to the combo box, so the only thing that differs
        // between the two rolls is which control has focus.
        const QPointF at = QRectF(combo->rect()).center();
        // An angle delta of -120 is one notch rolled down, which should move the choice one entry
        // down.
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
    };
    // Focus goes to edit 1006, so the combo box gets the wheel without having the focus.
    dialog->control(1006)->setFocus();
    std::size_t mark = procedure.log.size();
    roll();
    EXPECT_EQ(dialog->GetCurSel(1008), 1);
    EXPECT_TRUE(procedure.Since(mark, "command").empty());

    combo->setFocus();
    mark = procedure.log.size();
    roll();
    // With focus, one notch moves the choice from 1 to 2 and sends one notification.
    EXPECT_EQ(dialog->GetCurSel(1008), 2);
    EXPECT_EQ(procedure.Since(mark, "command"), std::vector<std::string>{"command 1008 1"});
    dialog->EndDialog(0);
}

TEST_F(ControlsTest, KeysAndTheCloseButtonGoThroughTheProcedure) {
    {
        RecordingProcedure procedure;
        auto dialog = OpenDialog(102, procedure);
        ASSERT_NE(dialog, nullptr);
        auto* edit = Widget<QLineEdit>(*dialog, 1015);
        edit->setFocus();
        const std::size_t mark = procedure.log.size();
        // Return in the edit is delivered as a command for id 1. The recording procedure ends the
        // dialog on it with 1, so it must be hidden afterwards.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(procedure.Since(mark, "command"), std::vector<std::string>{"command 1 0"});
        EXPECT_TRUE(dialog->hasEnded());
        EXPECT_EQ(dialog->endResult(), 1);
        EXPECT_FALSE(dialog->isVisible());
    }
    {
        RecordingProcedure procedure;
        auto dialog = OpenDialog(103, procedure);
        ASSERT_NE(dialog, nullptr);
        // Escape is sent to whatever widget has focus, and it must still arrive as command 2 and
        // end the dialog with 0.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(procedure.Since(0, "command"), std::vector<std::string>{"command 2 0"});
        EXPECT_EQ(dialog->endResult(), 0);
        EXPECT_FALSE(dialog->isVisible());
    }
    {
        // A procedure that does not end the dialog on Cancel keeps it open.
        RecordingProcedure procedure;
        procedure.endOnOkCancel = false;
        auto dialog = OpenDialog(103, procedure);
        ASSERT_NE(dialog, nullptr);
        // close() is routed to the procedure as command 2. Since this procedure does not end the
        // dialog, close() returns false and the window stays open.
        EXPECT_FALSE(dialog->close());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(procedure.Since(0, "command"), (std::vector<std::string>{"command 2 0", "command 2 0"}));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->hasEnded());
        // The dialog ends only through EndDialog, and the value passed here, 7, becomes its
        // result.
        dialog->EndDialog(7);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->endResult(), 7);
    }
}

TEST_F(ControlsTest, ModalRunsReturnTheResultAndReportTheEnd) {
    RecordingProcedure procedure;
    // The watcher acts from a timer inside the modal loop that RunDialogTemplate starts, because
    // that call does not return until the dialog ends.
    ModalWatcher watcher(102, [](QtDialog& d) {
        EXPECT_TRUE(d.isModal());
        QTest::mouseClick(d.control(1), Qt::LeftButton);
    });
    EXPECT_EQ(frontend::RunDialogTemplate(102, procedure, {}), 1);
    EXPECT_TRUE(watcher.ran());
    // A modal run logs exactly init, the OK command and destroy, in that order.
    EXPECT_EQ(procedure.log, (std::vector<std::string>{"init", "command 1 0", "destroy"}));

    // Ended while opening: never shown, the result stands.
    RecordingProcedure early;
    // EndDialog called during init makes the run return 3, and the dialog is never shown or sent a
    // command.
    early.onInit = [](config::DialogControls& d) { d.EndDialog(3); };
    EXPECT_EQ(frontend::RunDialogTemplate(103, early, {}), 3);
    EXPECT_EQ(early.log, (std::vector<std::string>{"init", "destroy"}));

    RecordingProcedure none;
    // Template 2004 gives -1, and not one procedure method is called.
    EXPECT_EQ(frontend::RunDialogTemplate(2004, none, {}), -1);
    EXPECT_TRUE(none.log.empty());
}

TEST_F(ControlsTest, SubDialogsAreOwnedModalAndCentredOverTheirOwner) {
    RecordingProcedure sub;
    sub.onInit = [](config::DialogControls& d) { d.CenterOverOwner(); };
    int subResult = -100;
    RecordingProcedure main;
    // The sub-dialog runs from inside the main dialog's command handler, so RunDialog blocks there
    // until the watcher presses Escape.
    main.onCommand = [&](config::DialogControls& d, int id, int) {
        if (id == 1021) subResult = d.RunDialog(102, sub);
        if (id == 1022) subResult = d.RunDialog(103, sub);
    };
    auto dialog = OpenDialog(2003, main);
    ASSERT_NE(dialog, nullptr);
    // The owner is moved away from its default spot, and the short wait lets the move take effect
    // before the sub-dialog is centred over it.
    dialog->move(137, 61);
    QTest::qWait(20);
    for (int button : {1021, 1022}) {
        SCOPED_TRACE(button);
        const int templateId = button == 1021 ? 102 : 103;
        QPoint centre;
        ModalWatcher watcher(templateId, [&](QtDialog& d) {
            EXPECT_EQ(d.parentWidget(), dialog.get());
            EXPECT_TRUE(d.isModal());
            centre = d.frameGeometry().center();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        QTest::mouseClick(dialog->control(button), Qt::LeftButton);
        EXPECT_TRUE(watcher.ran());
        EXPECT_EQ(subResult, 0);
        // A tolerance of one pixel allows for rounding when the two frame centres are halved to
        // whole pixels.
        EXPECT_NEAR(centre.x(), dialog->frameGeometry().center().x(), 1);
        EXPECT_NEAR(centre.y(), dialog->frameGeometry().center().y(), 1);
    }
    // The same procedure object serves both sub-dialogs, so it must have been destroyed twice.
    EXPECT_EQ(sub.Since(0, "destroy").size(), 2u);
    dialog->EndDialog(0);
}

TEST_F(ControlsTest, HelpOpensTheDocumentAtTheKeywordsSection) {
    const std::string document = VORTELLE_HELP_DOCUMENT;
    std::vector<QUrl> opened;
    frontend::DialogHostOptions options;
    options.helpDocument = document;
    // The URL is recorded and reported as opened, so nothing is launched during the test.
    options.openUrl = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    std::vector<std::string> boxes;
    options.messageBox = [&](const std::string& text, const std::string& caption) {
        boxes.push_back(caption + ": " + text);
    };
    options.paletteDisplay = false;
    RecordingProcedure procedure;
    auto dialog = OpenDialog(2003, procedure, options);
    ASSERT_NE(dialog, nullptr);
    // An empty keyword opens the bare file URL; other keywords become a fragment. For example,
    // "Speed Limit" is lowercased and its space turned into a hyphen, giving "speed-limit".
    EXPECT_TRUE(dialog->OpenHelp(""));
    EXPECT_TRUE(dialog->OpenHelp("Palette"));
    EXPECT_TRUE(dialog->OpenHelp("Speed Limit"));
    EXPECT_TRUE(dialog->OpenHelp("Audio"));
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(document)));
    EXPECT_FALSE(opened[0].hasFragment());
    EXPECT_EQ(opened[1].fragment(), "palette");
    EXPECT_EQ(opened[2].fragment(), "speed-limit");
    EXPECT_EQ(opened[3].fragment(), "audio");
    EXPECT_TRUE(opened[3].isLocalFile());

    // Each section is in the document, and so is the index.
    std::ifstream in(document);
    std::stringstream text;
    text << in.rdbuf();
    // The fragments must resolve, so each matching id must be present in the file; the href checks
    // the index links to one section.
    for (const char* anchor : {"id=\"index\"", "id=\"palette\"", "id=\"speed-limit\"", "id=\"audio\"",
                               "id=\"favorites\"", "href=\"#speed-limit\""})
        EXPECT_NE(text.str().find(anchor), std::string::npos) << anchor;

    // The message box goes through options.messageBox, which this test records as caption, colon,
    // text.
    dialog->MessageBox("Have Fun!", "Vortelle");
    EXPECT_EQ(boxes, std::vector<std::string>{"Vortelle: Have Fun!"});
    EXPECT_FALSE(dialog->IsPaletteDisplay());
    dialog->EndDialog(0);

    // A document that is not there cannot be opened, and nothing is launched.
    options.helpDocument = dir_.filePath("missing.html").toStdString();
    RecordingProcedure second;
    auto without = OpenDialog(103, second, options);
    ASSERT_NE(without, nullptr);
    EXPECT_FALSE(without->OpenHelp("Speed Limit"));
    // The count is still 4, so OpenHelp failed before it called openUrl.
    EXPECT_EQ(opened.size(), 4u);
    without->EndDialog(0);

    // The program finds the document beside itself in the build tree.
    const QString programDirectory = QFileInfo(QString::fromStdString(document)).absolutePath() + "/../../../app";
    EXPECT_EQ(frontend::FindHelpDocument(programDirectory), QFileInfo(QString::fromStdString(document)).canonicalFilePath().toStdString());
    // A directory with no document beside it gives an empty string rather than a guessed path.
    EXPECT_EQ(frontend::FindHelpDocument(dir_.path()), "");
}

}  // namespace
}  // namespace vortelle::dialogs_test
