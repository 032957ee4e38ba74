// The builder on real widgets: sizes from the dialog font, hidden controls,
// group frames behind their controls, tab order, mnemonics and the keys that
// end a dialog.
#include <map>

#include "dialog_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace vortelle::dialogs_test {
namespace {

using resources::ControlKind;
using frontend::QtDialog;

// An empty fixture over FreshSettingsTest; each test opens dialogs by template id with a
// RecordingProcedure whose log records what the dialog sends, such as "command 2004 0".
class BuilderTest : public FreshSettingsTest {};

TEST_F(BuilderTest, DialogUnitsFollowTheDialogFont) {
    RecordingProcedure procedure;
    for (int id : {2003, 102, 103, 2005}) {
        SCOPED_TRACE(id);
        auto dialog = OpenDialog(id, procedure);
        ASSERT_NE(dialog, nullptr);
        const resources::DialogTemplate& t = dialog->dialogTemplate();

        // None of the template fonts exists here: the system's UI font at 8 points.
        EXPECT_EQ(dialog->font().pointSize(), 8);
        EXPECT_EQ(QFontInfo(dialog->font()).family(),
                  QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());

        const QFontMetricsF metrics(dialog->font());
        // The average character width is the advance of the 52 Latin letters divided by 52. A
        // horizontal unit is a quarter of it and a vertical unit an eighth of the font height, so
        // 200 units across at an average of 6 px make 300 px.
        const double average = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
        EXPECT_NEAR(dialog->built().units.averageCharWidth, average, 1e-9);
        EXPECT_NEAR(dialog->width(), t.width * average / 4.0, 1.0);
        // The height is allowed one pixel for every eight template units, plus one.
        EXPECT_NEAR(dialog->height(), t.height * metrics.height() / 8.0, double(t.height) / 8.0 + 1.0);

        for (const frontend::BuiltControl& built : dialog->built().controls) {
            const resources::ControlTemplate& c = *built.source;
            SCOPED_TRACE(std::to_string(c.id) + " " + std::string(c.text));
            const QRect r = built.widget->geometry();
            const double left = c.x * average / 4.0;
            const double right = (c.x + c.width) * average / 4.0;
            EXPECT_NEAR(r.y(), c.y * dialog->built().units.fontHeight / 8.0, 1.0);
            // Combo boxes are checked for position and width only.
            if (c.kind != ControlKind::ComboBox) {
                EXPECT_NEAR(r.height(), c.height * dialog->built().units.fontHeight / 8.0, 1.0);
            }
            // Labels and boxes whose text this font sets wider than the template
            // allowed reach out on their open side, and no further than the text.
            const bool mayGrow = c.kind == ControlKind::Static || c.kind == ControlKind::CheckBox ||
                                 c.kind == ControlKind::RadioButton;
            // A control that fits its template width, or may not grow, must match both template
            // edges to within a pixel.
            if (!mayGrow || r.width() <= right - left + 1.0) {
                EXPECT_NEAR(r.x(), left, 1.0);
                EXPECT_NEAR(r.x() + r.width(), right, 1.0);
                continue;
            }
            // A control that grew keeps its template edge on its aligned side: the right edge if
            // it is right-aligned, the left edge otherwise.
            if (c.style & resources::kAlignRight) {
                EXPECT_NEAR(r.x() + r.width(), right, 1.0);
            } else {
                EXPECT_NEAR(r.x(), left, 1.0);
            }
            // It may grow no wider than its text: for a label, the advance of its text with
            // mnemonic marks removed; for a check box or radio, its size hint, which includes the
            // indicator. Three pixels over that are allowed.
            const int text = c.kind == ControlKind::Static
                                 ? QFontMetrics(built.widget->font()).horizontalAdvance(
                                       frontend::StripMnemonics(QString::fromUtf8(c.text.data(), qsizetype(c.text.size()))))
                                 : built.widget->sizeHint().width();
            EXPECT_LE(r.width(), text + 3);
        }
        dialog->EndDialog(0);
    }
}

// Nothing is cut short: every label and box has room for its whole text, in
// the template's texts and in texts the procedures write.
TEST_F(BuilderTest, LabelsAndBoxesShowTheirWholeText) {
    RecordingProcedure procedure;
    for (int id : {2003, 102, 103, 2005}) {
        SCOPED_TRACE(id);
        auto dialog = OpenDialog(id, procedure);
        ASSERT_NE(dialog, nullptr);
        for (const frontend::BuiltControl& built : dialog->built().controls) {
            const resources::ControlTemplate& c = *built.source;
            // Hidden controls are skipped, as they show no text.
            if (c.style & resources::kHidden) continue;
            SCOPED_TRACE(std::to_string(c.id) + " " + std::string(c.text));
            if (auto* label = dynamic_cast<QLabel*>(built.widget)) {
                // A wrapping label must fit its text in its height at its current width; any other
                // label must fit each line of its text, without mnemonic marks, in its width.
                if (label->wordWrap()) {
                    EXPECT_LE(label->heightForWidth(label->width()), label->height());
                } else {
                    const QString shown = frontend::StripMnemonics(label->text());
                    for (const QString& line : shown.split(u'\n'))
                        EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width());
                }
            } else if (auto* box = dynamic_cast<QCheckBox*>(built.widget)) {
                EXPECT_LE(box->sizeHint().width(), box->width());
            } else if (auto* radio = dynamic_cast<QRadioButton*>(built.widget)) {
                EXPECT_LE(radio->sizeHint().width(), radio->width());
            }
        }
        dialog->EndDialog(0);
    }

    // A text written later gets room too, and gives it back when it shrinks.
    auto dialog = OpenDialog(2003, procedure);
    ASSERT_NE(dialog, nullptr);
    auto* label = Widget<QLabel>(*dialog, 2022);  // right-aligned, 57 units
    const QRect original = label->geometry();
    // A wider text makes the right-aligned label grow leftwards while keeping its right edge;
    // going back to a short text restores the exact original geometry.
    dialog->SetText(2022, "A value far wider than its label was made for");
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(label->geometry().right(), original.right());
    dialog->SetText(2022, "N/A");
    EXPECT_EQ(label->geometry(), original);
    dialog->EndDialog(0);
}

TEST_F(BuilderTest, ALargerTemplateFontGivesLargerControls) {
    const resources::DialogTemplate* main = resources::FindDialogTemplate(2003);
    ASSERT_NE(main, nullptr);
    resources::DialogTemplate large = *main;
    // Doubling the points from 8 to 16 must scale both font measures, and the pixel widths, by
    // more than 1.6, which leaves room below the full factor of 2.
    large.fontPoints = 16;
    const frontend::DialogUnits small = frontend::MeasureDialogUnits(frontend::DialogFont(*main));
    const frontend::DialogUnits big = frontend::MeasureDialogUnits(frontend::DialogFont(large));
    EXPECT_GT(big.averageCharWidth, small.averageCharWidth * 1.6);
    EXPECT_GT(big.fontHeight, small.fontHeight * 1.6);
    // toPixelsX turns 351 horizontal units into pixels using the measured average width.
    EXPECT_GT(big.toPixelsX(351), small.toPixelsX(351) * 1.6);

    // A family the system has is taken by its name.
    const QString present = QFontDatabase::families().value(0);
    ASSERT_FALSE(present.isEmpty());
    const std::string name = present.toStdString();
    resources::DialogTemplate named = *main;
    named.fontName = name;
    EXPECT_EQ(frontend::DialogFont(named).family(), present);
    EXPECT_EQ(frontend::DialogFont(named).pointSize(), 8);
}

TEST_F(BuilderTest, WidgetsMatchTheirKindsAndOnlyCheeseTypeIsHidden) {
    RecordingProcedure procedure;
    auto dialog = OpenDialog(2003, procedure);
    ASSERT_NE(dialog, nullptr);
    int hidden = 0;
    for (const frontend::BuiltControl& built : dialog->built().controls) {
        const resources::ControlTemplate& c = *built.source;
        SCOPED_TRACE(std::to_string(c.id) + " " + std::string(c.text));
        QWidget* w = built.widget;
        EXPECT_EQ(w->parentWidget(), dialog.get());  // no container: every control belongs to the dialog
        // Each template kind must give its matching Qt widget class.
        switch (c.kind) {
        case ControlKind::Static: EXPECT_NE(dynamic_cast<QLabel*>(w), nullptr); break;
        case ControlKind::GroupBox: EXPECT_NE(dynamic_cast<QGroupBox*>(w), nullptr); break;
        case ControlKind::BlackFrame: EXPECT_NE(dynamic_cast<QFrame*>(w), nullptr); break;
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
            ASSERT_NE(dynamic_cast<QPushButton*>(w), nullptr);
            // Only a DefPushButton becomes the dialog's default button, the one Return presses.
            EXPECT_EQ(static_cast<QPushButton*>(w)->isDefault(), c.kind == ControlKind::DefPushButton);
            break;
        case ControlKind::CheckBox: EXPECT_NE(dynamic_cast<QCheckBox*>(w), nullptr); break;
        case ControlKind::RadioButton: EXPECT_NE(dynamic_cast<QRadioButton*>(w), nullptr); break;
        case ControlKind::Edit: EXPECT_NE(dynamic_cast<QLineEdit*>(w), nullptr); break;
        case ControlKind::ListBox: EXPECT_NE(dynamic_cast<QListWidget*>(w), nullptr); break;
        case ControlKind::ComboBox:
            ASSERT_NE(dynamic_cast<QComboBox*>(w), nullptr);
            // Combo boxes are drop-down lists that take no typed text.
            EXPECT_FALSE(static_cast<QComboBox*>(w)->isEditable());
            break;
        case ControlKind::ScrollBar:
            ASSERT_NE(dynamic_cast<QScrollBar*>(w), nullptr);
            EXPECT_EQ(static_cast<QScrollBar*>(w)->orientation(), Qt::Horizontal);
            break;
        }
        // A control is visible exactly when its template lacks kHidden; the main dialog has two
        // hidden controls, and 1040 is one of them.
        const bool shouldHide = (c.style & resources::kHidden) != 0;
        EXPECT_EQ(w->isVisible(), !shouldHide);
        hidden += shouldHide;
    }
    EXPECT_EQ(hidden, 2);
    EXPECT_FALSE(dialog->control(1040)->isVisible());
    // List 2035 lets several items be selected with Shift and Ctrl; list 2023 allows only one.
    EXPECT_EQ(Widget<QListWidget>(*dialog, 2035)->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(Widget<QListWidget>(*dialog, 2023)->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(Widget<QLabel>(*dialog, 2007)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    dialog->EndDialog(0);
}

// An edit takes as many characters as its template allows, however they are
// entered, accented ones as many as plain ones.
TEST_F(BuilderTest, EditsTakeAsManyCharactersAsTheTemplateSays) {
    RecordingProcedure procedure;
    for (int id : {2003, 102, 103}) {
        auto dialog = OpenDialog(id, procedure);
        ASSERT_NE(dialog, nullptr);
        for (const frontend::BuiltControl& built : dialog->built().controls) {
            if (built.source->kind != ControlKind::Edit) continue;
            SCOPED_TRACE(std::to_string(id) + " " + std::to_string(built.source->id));
            auto* edit = dynamic_cast<QLineEdit*>(built.widget);
            ASSERT_NE(edit, nullptr);
            // maxLength is the template's text limit, counted in characters.
            const int limit = built.source->textLimit;
            EXPECT_EQ(edit->maxLength(), limit);
            edit->setFocus();
            // Typing five more characters than the limit keeps only as many as the limit allows.
            QTest::keyClicks(edit, QString(limit + 5, u'7'));
            EXPECT_EQ(edit->text(), QString(limit, u'7'));
            edit->selectAll();
            // Inserting over the selection, as a paste does, is cut at the same limit; é is a
            // single character here, so accented text gets the same count as plain text.
            edit->insert(QString(limit + 9, QChar(0x00E9)));  // as a paste does
            EXPECT_EQ(edit->text(), QString(limit, QChar(0x00E9)));
        }
        dialog->EndDialog(0);
    }
}

TEST_F(BuilderTest, GroupFramesLieBehindTheControlsTheySurround) {
    RecordingProcedure procedure;
    auto dialog = OpenDialog(2003, procedure);
    ASSERT_NE(dialog, nullptr);
    // Qt keeps a widget's children in stacking order with the bottom first, so a lower index means
    // the widget is drawn further back.
    const QObjectList& stack = dialog->children();  // bottom of the stacking order first
    int checked = 0;
    for (const frontend::BuiltControl& group : dialog->built().controls) {
        if (group.source->kind != ControlKind::GroupBox) continue;
        // A group box holds no child widgets; its controls are siblings on the dialog, placed over
        // it.
        EXPECT_TRUE(group.widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
        for (const frontend::BuiltControl& inner : dialog->built().controls) {
            // Every non-group control lying wholly inside a group's rectangle must come after that
            // group in the stack.
            if (inner.widget == group.widget || inner.source->kind == ControlKind::GroupBox ||
                !group.widget->geometry().contains(inner.widget->geometry()))
                continue;
            EXPECT_LT(stack.indexOf(group.widget), stack.indexOf(inner.widget))
                << group.source->text << " over " << inner.source->id;
            ++checked;
        }
    }
    // More than 50 such pairs must be found, so the loop cannot pass by checking nothing.
    EXPECT_GT(checked, 50);

    // A click on a random box inside the "Configuration" frame reaches the box.
    auto* box = Widget<QCheckBox>(*dialog, 2004);
    // The click reaches the box rather than the frame, and the procedure logs it as command 2004
    // with 0.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(procedure.log.back(), "command 2004 0");
    dialog->EndDialog(0);
}

// Tab from the first control walks the tab stops in template order, skipping
// hidden ones and those without a tab stop (bars, radios); Shift+Tab walks back.
TEST_F(BuilderTest, TabWalksTheTabStopsInTemplateOrder) {
    // For each template, the focus order starting from the control that has focus when the dialog
    // opens.
    const std::map<int, std::vector<int>> expected = {
        {2003, {2004, 2005, 2024, 2026, 2027, 2030, 2045, 1030, 1006, 2023, 2033, 1008, 1021, 2032, 2031, 2055,
                2056, 1010, 1012, 1009, 1022, 2044, 2035, 2039, 2037, 2038, 2036, 2046, 1, 2, 9876}},
        {102, {1, 2, 1014, 1015, 1016, 1017, 1018, 1019, 9876}},
        {103, {1, 2, 9876, 1014, 1015, 1016}},
        {2005, {1, 2, 1013, 1014, 1015, 1016, 1017, 1018, 9876, 1020, 1021, 1019, 1024}},
    };
    for (const auto& [templateId, order] : expected) {
        SCOPED_TRACE(templateId);
        RecordingProcedure procedure;
        auto dialog = OpenDialog(templateId, procedure);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), dialog->control(order.front()));
        // Maps a focused widget back to its template id, or to -100 for a widget that no built
        // control owns.
        auto idOf = [&](QWidget* w) {
            for (const frontend::BuiltControl& c : dialog->built().controls)
                if (c.widget == w) return c.source->id;
            return -100;
        };
        std::vector<int> forward{idOf(QApplication::focusWidget())};
        // One Tab per listed control, so the last press must wrap back to the first, which the
        // expected list appends at its end.
        for (std::size_t i = 0; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward.push_back(idOf(QApplication::focusWidget()));
        }
        std::vector<int> wrapped = order;
        wrapped.push_back(order.front());
        EXPECT_EQ(forward, wrapped);

        // From that first control, Shift+Tab must go back to the last one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(idOf(QApplication::focusWidget()), order.back());
        dialog->EndDialog(0);
    }
}

// A static's mnemonic focuses the next control that takes focus; a button's
// or check box's clicks it.
TEST_F(BuilderTest, MnemonicsReachTheirControls) {
    struct Case {
        Qt::Key key;
        int focused;
        int clicked;  // -1: nothing clicked
    };
    // Alt with a label's letter moves focus and sends no command; Alt+F, Alt+U and Alt+P each
    // click their control and log exactly one command for it.
    const Case cases[] = {
        {Qt::Key_S, 2006, -1}, {Qt::Key_I, 2008, -1}, {Qt::Key_L, 2010, -1}, {Qt::Key_T, 2012, -1},
        {Qt::Key_E, 2014, -1}, {Qt::Key_R, 2016, -1}, {Qt::Key_C, 2034, -1}, {Qt::Key_G, 1006, -1},
        {Qt::Key_O, 2023, -1}, {Qt::Key_Z, 1008, -1}, {Qt::Key_B, 2018, -1}, {Qt::Key_W, 2020, -1},
        {Qt::Key_D, 1001, -1}, {Qt::Key_N, 2046, -1}, {Qt::Key_F, 2055, 2055}, {Qt::Key_U, 1010, 1010},
        {Qt::Key_P, 1009, 1009},
    };
    RecordingProcedure procedure;
    auto dialog = OpenDialog(2003, procedure);
    ASSERT_NE(dialog, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        const std::size_t before = procedure.log.size();
        // Each Alt chord goes to whichever widget has focus, so the cases run in order from
        // wherever the previous case left focus.
        QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), dialog->control(c.focused));
        // A button's mnemonic shows the press briefly before the click arrives.
        if (c.clicked >= 0) {
            // Waits up to 2 s for the delayed click to reach the log.
            EXPECT_TRUE(QTest::qWaitFor([&] { return procedure.log.size() > before; }, 2000));
        }
        // Since returns the log entries from the mark onwards that start with "command"; a label's
        // mnemonic must add none, a button's exactly one.
        const std::vector<std::string> commands = procedure.Since(before, "command");
        if (c.clicked < 0) EXPECT_TRUE(commands.empty());
        else EXPECT_EQ(commands, std::vector<std::string>{"command " + std::to_string(c.clicked) + " 0"});
    }
    // Alt+D only moved to the first Depth radio; the arrows move on and tick.
    EXPECT_FALSE(dialog->IsChecked(1001));
    // Right and Up move focus among the Depth radios, checking the radio reached and unchecking
    // the previous one, and each move logs a command for the radio checked.
    dialog->control(1001)->setFocus();
    std::size_t mark = procedure.log.size();
    QTest::keyClick(dialog->control(1001), Qt::Key_Right);
    QTest::keyClick(dialog->control(1002), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), dialog->control(1003));
    EXPECT_TRUE(dialog->IsChecked(1003));
    EXPECT_FALSE(dialog->IsChecked(1002));
    QTest::keyClick(dialog->control(1003), Qt::Key_Up);
    EXPECT_TRUE(dialog->IsChecked(1002));
    EXPECT_EQ(procedure.Since(mark, "command"),
              (std::vector<std::string>{"command 1002 0", "command 1003 0", "command 1002 0"}));

    // The hidden Cheese Type label has no effect.
    QWidget* before = QApplication::focusWidget();
    QTest::keyClick(before, Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);

    // The procedure reads a label's text as given; a label without a control
    // to focus shows "&&" as "&" and drops a lone mark.
    EXPECT_EQ(dialog->GetText(3001), "&Symmetry");
    // Label 3001 keeps its mark in GetText, and its buddy 2006 is the control Alt+S focused.
    EXPECT_EQ(Widget<QLabel>(*dialog, 3001)->buddy(), dialog->control(2006));
    // GetText returns the text as it was set, marks included, while the label shows && as & and
    // drops the lone & before V.
    dialog->SetText(2041, "Lines && Colours by &Vortelle");
    EXPECT_EQ(dialog->GetText(2041), "Lines && Colours by &Vortelle");
    EXPECT_EQ(Widget<QLabel>(*dialog, 2041)->text(), "Lines & Colours by Vortelle");
    dialog->EndDialog(0);
}

}  // namespace
}  // namespace vortelle::dialogs_test
