// The settings dialog end to end: the real procedures on real widgets, driven
// with clicks, keys and typing, checked against what lands in the settings
// file. The procedure alone, against fake controls: tests/config/main_dialog_test.cpp.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "config/main_dialog.h"
#include "dialog_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace vortelle::dialogs_test {
namespace {

using frontend::QtDialog;

class MainDialogTest : public FreshSettingsTest {
protected:
    // Each call sets up a fresh ConfigureDialog on the shared store and opens template 2003 with
    // it; the dialog returned refers to that procedure, so an earlier dialog must be destroyed
    // before Open runs again. The hooks record every URL the host asks to open and every message
    // box as "caption: text", so no browser or modal box appears.
    std::unique_ptr<QtDialog> Open(bool palette = true) {
        options_.paletteDisplay = palette;
        // Returning true reports the URL as opened, so the help tests see only the recorded URL
        // and no fallback box.
        options_.openUrl = [this](const QUrl& url) {
            urls_.push_back(url);
            return true;
        };
        options_.messageBox = [this](const std::string& text, const std::string& caption) {
            boxes_.push_back(caption + ": " + text);
        };
        // emplace destroys any procedure a previous Open left here before building the new one.
        procedure_.emplace(store_);
        return OpenDialog(2003, *procedure_, options_);
    }

    // A settings file that already holds these favourites (and no built-in ones).
    void WriteFavourites(const std::vector<std::string>& names) {
        // trunc drops whatever the fixture wrote before, so the file holds only this section and
        // the listed favourites. The header uses store_.section() so the store reads these keys
        // back.
        std::ofstream out(profile_.path(), std::ios::trunc);
        out << "[" << store_.section() << "]\nVersion=29\n";
        // Slots are numbered from 1 in the order given, so names[0] lands in Favorite1; every
        // favourite gets the same fixed trailing fields after its name.
        for (std::size_t i = 0; i < names.size(); ++i)
            out << "Favorite" << i + 1 << "=" << names[i] << ",7,0,100,120,80,8,1,0,11,0,1,0,0,1000,1,1,1\n";
    }

    // selectAll first makes the typed text replace the old contents. An empty string has no
    // characters to send, so Delete is pressed to clear the selection instead.
    static void Type(QtDialog& dialog, int id, const QString& text) {
        auto* edit = Widget<QLineEdit>(dialog, id);
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Delete);
        // One key event per character, the accented ones too.
        for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), {});
    }
    // A real mouse click at the control's centre, so a disabled control ignores it just as it
    // would for a user.
    static void Click(QtDialog& dialog, int id) { QTest::mouseClick(dialog.control(id), Qt::LeftButton); }
    static void Keys(QWidget* widget, Qt::Key key, int times) {
        for (int i = 0; i < times; ++i) QTest::keyClick(widget, key);
    }
    // Clicks the bar where ScrollBarPoint puts the given sub-control: a page area moves the value
    // by a page step, an arrow by a single step.
    static void ClickPage(QtDialog& dialog, int barId, QStyle::SubControl side) {
        auto* bar = Widget<QScrollBar>(dialog, barId);
        QTest::mouseClick(bar, Qt::LeftButton, {}, ScrollBarPoint(bar, side));
    }
    // Reads the list through the dialog's GetCount and GetItemText rather than the widget, the
    // same view the procedure gets.
    static std::vector<std::string> Items(QtDialog& dialog, int id) {
        std::vector<std::string> items;
        for (int i = 0; i < dialog.GetCount(id); ++i) items.push_back(dialog.GetItemText(id, i));
        return items;
    }

    // Filled in by Open; tests may set fields such as helpDocument before calling it.
    frontend::DialogHostOptions options_;
    // Kept in an optional so Open can rebuild it for a second dialog on the same store.
    std::optional<config::ConfigureDialog> procedure_;
    std::vector<QUrl> urls_;
    std::vector<std::string> boxes_;
};

TEST_F(MainDialogTest, SpinShowsItsSignAndPagesClampAtTheEnds) {
    // Stored with 1000 added, so -4 is stored as 996.
    SetKey("Spin", "996");  // stored with 1000 added: Spin -4
    auto dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* bar = Widget<QScrollBar>(*dialog, 2008);
    EXPECT_EQ(dialog->GetText(2009), "-4");
    EXPECT_EQ(Widget<QLabel>(*dialog, 2009)->text(), "-4");
    // The value is -4 and lies 26 above the minimum, so the range runs from -30 to 30.
    EXPECT_EQ(bar->value() - bar->minimum(), 26);
    EXPECT_EQ(bar->maximum(), 30);

    // Alt+I reaches the bar; Left steps down one at a time to -28.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), bar);
    // 24 single steps down from -4 give -28.
    Keys(bar, Qt::Key_Left, 24);
    EXPECT_EQ(dialog->GetText(2009), "-28");
    // From -28 a page step down would pass -30, so the value stops at the minimum; a line step at
    // the minimum then leaves it there.
    ClickPage(*dialog, 2008, QStyle::SC_ScrollBarSubPage);
    EXPECT_EQ(dialog->GetText(2009), "-30");
    EXPECT_EQ(bar->value(), -30);
    ClickPage(*dialog, 2008, QStyle::SC_ScrollBarSubLine);
    EXPECT_EQ(bar->value(), -30);

    // 30 steps up from -30 give 0. A page down from 0 gives -6, so the page step is 6; two pages
    // up from -6 give 6.
    Keys(bar, Qt::Key_Right, 30);
    EXPECT_EQ(dialog->GetText(2009), "0");
    ClickPage(*dialog, 2008, QStyle::SC_ScrollBarSubPage);
    EXPECT_EQ(dialog->GetText(2009), "-6");
    ClickPage(*dialog, 2008, QStyle::SC_ScrollBarAddPage);
    ClickPage(*dialog, 2008, QStyle::SC_ScrollBarAddPage);
    EXPECT_EQ(dialog->GetText(2009), "6");

    Click(*dialog, config::IDOK);
    EXPECT_EQ(dialog->endResult(), 1);
    // 6 plus the 1000 offset is written as 1006.
    EXPECT_EQ(Key("Spin"), "1006");
}

// "Scroll here" from a bar's context menu moves the value: the label follows
// and OK writes it.
TEST_F(MainDialogTest, ScrollHereMovesTheValueTheLabelAndWhatOkWrites) {
    auto dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* bar = Widget<QScrollBar>(*dialog, 2012);  // Trail Length, 120 of 2 to 255
    const QPoint end = ScrollBarPoint(bar, QStyle::SC_ScrollBarAddLine);
    // A tenth of the x coordinate in from the add-line arrow, near the high end of the bar, which
    // is why the value lands above 200.
    const QPoint at(end.x() - end.x() / 10, end.y());
    ChooseFromContextMenu(bar, at, QStringLiteral("Scroll here"));
    EXPECT_GT(bar->value(), 200);
    EXPECT_EQ(dialog->GetText(2013), std::to_string(bar->value()));
    // Taken before OK so the written key is compared with the value the label showed.
    const std::string written = std::to_string(bar->value());
    Click(*dialog, config::IDOK);
    EXPECT_EQ(Key("TrailLength"), written);
}

TEST_F(MainDialogTest, RandomBoxesHideTheBarAndClearingThemRestoresTheStoredValue) {
    auto dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Speed opens at its default 80; move it to 200 with the keys.
    auto* bar = Widget<QScrollBar>(*dialog, 2014);
    EXPECT_EQ(dialog->GetText(2015), "80");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), bar);
    // Four page steps of 29 take 80 to 196, and four single steps then reach 200.
    Keys(bar, Qt::Key_PageDown, 4);  // 29 each
    Keys(bar, Qt::Key_Right, 4);
    EXPECT_EQ(dialog->GetText(2015), "200");

    Click(*dialog, 2027);
    EXPECT_EQ(dialog->GetText(2015), "Random");
    EXPECT_FALSE(bar->isEnabled());
    // Unticking restores the stored 80, not the 200 just reached, and enables the bar again.
    Click(*dialog, 2027);
    EXPECT_EQ(dialog->GetText(2015), "80");
    EXPECT_EQ(bar->value(), 80);
    EXPECT_TRUE(bar->isEnabled());

    // Symmetry marked random is written with its stored value.
    Keys(Widget<QScrollBar>(*dialog, 2006), Qt::Key_Right, 5);
    Click(*dialog, 2004);
    EXPECT_EQ(dialog->GetText(2007), "Random");
    Click(*dialog, config::IDOK);
    // Symmetry is written as the stored 7, not the value five steps to the right; Speed keeps 80
    // because clearing its random box discarded the 200.
    EXPECT_EQ(Key("PotLuck0"), "1");
    EXPECT_EQ(Key("Symmetry"), "7");
    EXPECT_EQ(Key("PotLuck4"), "0");
    EXPECT_EQ(Key("Speed"), "80");
}

TEST_F(MainDialogTest, TypedSplittingAndWidthAreBroughtIntoRangeByOk) {
    // Text typed into Splitting, PenWidth and Refresh and the value OK must write for each.
    struct Case {
        const char* splitting;
        const char* width;
        const char* refresh;
        const char* splittingWritten;
        const char* widthWritten;
        const char* refreshWritten;
    };
    // Per the table: bad or out-of-range Splitting is written as 0, PenWidth is held to 1..16 (0
    // gives 1, 99 gives 16, "x" gives 1), Refresh takes 0 for negative or empty text and the
    // leading digits of "15s".
    const Case cases[] = {
        {"-5", "0", "-3", "0", "1", "0"},
        {"40000", "99", "90", "0", "16", "90"},
        {"abc", "x", "", "0", "1", "0"},
        {"250", "3", "15s", "250", "3", "15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.splitting) + " / " + c.width + " / " + c.refresh);
        // Each case on a settings file of its own.
        QTemporaryDir dir;
        platform::IniFileProfile profile(dir.filePath("control.ini").toStdString());
        settings::SettingsStore store(profile);
        config::ConfigureDialog procedure(store);
        auto dialog = OpenDialog(2003, procedure);
        ASSERT_NE(dialog, nullptr);
        Type(*dialog, 1006, c.splitting);
        Type(*dialog, 1030, c.width);
        Type(*dialog, 2046, c.refresh);
        // The edit still holds the raw text; only OK brings it into range.
        EXPECT_EQ(dialog->GetText(1006), c.splitting);
        QTest::keyClick(Widget<QLineEdit>(*dialog, 2046), Qt::Key_Return);  // Enter is OK
        EXPECT_EQ(dialog->endResult(), 1);
        // "?" as the fallback makes a key OK never wrote show up as a mismatch.
        EXPECT_EQ(profile.GetString(store.section(), "Splitting", "?", 64), c.splittingWritten);
        EXPECT_EQ(profile.GetString(store.section(), "PenWidth", "?", 64), c.widthWritten);
        EXPECT_EQ(profile.GetString(store.section(), "Refresh", "?", 64), c.refreshWritten);
    }
}

TEST_F(MainDialogTest, WithoutAPaletteTheColourControlsStayDisabled) {
    SetKey("ColorBands", "123");
    SetKey("ColorBandWidth", "45");
    SetKey("ColorRotation", "2");
    auto dialog = Open(false);
    ASSERT_NE(dialog, nullptr);
    // Checked again after Choose Randomly is toggled: without a palette the rotation list shows
    // Static at index 0, both colour labels read N/A, and every listed control stays disabled.
    auto checkDisabled = [&] {
        EXPECT_EQ(dialog->GetCurSel(2023), 0);
        EXPECT_EQ(Widget<QListWidget>(*dialog, 2023)->currentItem()->text(), "Static");
        EXPECT_EQ(dialog->GetText(2022), "N/A");
        EXPECT_EQ(dialog->GetText(2021), "N/A");
        for (int id : {2023, 2033, 2032, 2031, 2018, 2020, 1008}) EXPECT_FALSE(dialog->control(id)->isEnabled()) << id;
    };
    checkDisabled();
    // Symmetry is not tied to the palette, so it starts enabled.
    EXPECT_TRUE(dialog->control(2006)->isEnabled());

    // Choose Randomly on and off again brings back the rest, not these.
    Click(*dialog, 2044);
    EXPECT_FALSE(dialog->control(2006)->isEnabled());
    Click(*dialog, 2044);
    EXPECT_TRUE(dialog->control(2006)->isEnabled());
    checkDisabled();

    // A click on a disabled box does nothing.
    Click(*dialog, 2032);
    EXPECT_FALSE(dialog->IsChecked(2032));

    Click(*dialog, config::IDOK);
    // Rotation is written as the Static shown, but bands and band width keep their stored 123 and
    // 45 rather than anything from the N/A labels.
    EXPECT_EQ(Key("ColorRotation"), "0");
    EXPECT_EQ(Key("ColorBands"), "123");
    EXPECT_EQ(Key("ColorBandWidth"), "45");
}

// A single-selection list keeps its entry whatever the user does to it: the
// rotation OK writes is always one of the four.
TEST_F(MainDialogTest, RotationListKeepsItsSelectionAgainstTheUser) {
    SetKey("ColorRotation", "2");
    auto dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* list = Widget<QListWidget>(*dialog, 2023);
    ASSERT_EQ(dialog->GetCurSel(2023), 2);
    // Centre of a row in viewport coordinates, where the mouse clicks go.
    auto rowCentre = [&](int row) { return list->visualItemRect(list->item(row)).center(); };
    const QRect last = list->visualItemRect(list->item(list->count() - 1));
    // Halfway between the last row's bottom and the viewport's bottom; the two asserts make sure
    // this point is inside the viewport and on no item, so clicks there hit empty space.
    const QPoint below(last.center().x(), (last.bottom() + list->viewport()->height()) / 2);
    ASSERT_TRUE(list->viewport()->rect().contains(below));
    ASSERT_EQ(list->itemAt(below), nullptr);

    // One user action and the row expected to be selected after it.
    struct Step {
        const char* what;
        std::function<void()> act;
        int selected;
    };
    const Step steps[] = {
        {"Ctrl+click on the selected entry",
         [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(2)); }, 2},
        {"Ctrl+Space",
         [&] {
             list->setFocus();
             QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
         },
         2},
        {"click below the last entry", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below); }, 2},
        {"press below and drag off", [&] {
             QTest::mousePress(list->viewport(), Qt::LeftButton, {}, below);
             QTest::mouseMove(list->viewport(), below + QPoint(0, 40));
             QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, below + QPoint(0, 40));
         }, 2},
        {"click on another entry", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(1)); }, 1},
        {"Ctrl+click on it again",
         [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(1)); }, 1},
        {"Ctrl+Down moves on", [&] { QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier); }, 2},
        {"Ctrl+Space there", [&] { QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier); }, 2},
    };
    // Both the selected row and the count of selected items are checked after each step, so a step
    // that leaves nothing selected fails too.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(dialog->GetCurSel(2023), step.selected);
        EXPECT_EQ(list->selectedItems().size(), 1);
    }
    Click(*dialog, config::IDOK);
    // The last step left row 2 selected, so 2 is written.
    EXPECT_EQ(Key("ColorRotation"), "2");
}

// Names that differ only in case, beyond ASCII too, are one favourite: the
// list sorts them together and Add replaces rather than doubles.
TEST_F(MainDialogTest, NamesDifferingInCaseAreOneFavourite) {
    // Given as UTF-8 bytes.
    WriteFavourites({"\xC3\xA9t\xC3\xA9", "Zulu"});  // "été"
    auto dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Type(*dialog, 2039, QStringLiteral("\u00C9T\u00C9"));  // "ÉTÉ"
    Click(*dialog, 2037);
    // ÉTÉ replaced été rather than being added beside it, and it is listed after Zulu.
    EXPECT_EQ(Items(*dialog, 2035), (std::vector<std::string>{"Zulu", "\xC3\x89T\xC3\x89"}));
    // rfind at position 0 returning 0 means the value starts with the name: the new spelling took
    // over slot 1, and no third slot was used.
    EXPECT_EQ(Key("Favorite1").value_or("").rfind("\xC3\x89T\xC3\x89,", 0), 0u);
    EXPECT_EQ(Key("Favorite3"), std::nullopt);
    // Closed with result 0 so nothing beyond what Add wrote reaches the file.
    dialog->EndDialog(0);
}

// The name edit takes 48 characters, accented ones as many as plain ones, and
// the favourite keeps them all: listed whole, found again by Remove.
TEST_F(MainDialogTest, FavouriteNamesTakeFortyEightCharacters) {
    WriteFavourites({"Alpha", "Bravo"});
    auto dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* edit = Widget<QLineEdit>(*dialog, 2039);
    // Sixty accented characters typed one by one; the edit keeps the first 48.
    Type(*dialog, 2039, QString(60, QChar(0x00E9)));
    EXPECT_EQ(edit->text(), QString(48, QChar(0x00E9)));
    Click(*dialog, 2037);
    std::string name;
    // 48 characters of two UTF-8 bytes each, 96 bytes in all.
    for (int i = 0; i < 48; ++i) name += "\xC3\xA9";
    EXPECT_EQ(Items(*dialog, 2035), (std::vector<std::string>{"Alpha", "Bravo", name}));
    EXPECT_EQ(Key("Favorite3").value_or("").rfind(name + ",", 0), 0u);
    // Destroys the dialog so the second Open can replace its procedure.
    dialog.reset();

    // Opened again, the list reads it back whole, and Remove finds its slot.
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Items(*dialog, 2035), (std::vector<std::string>{"Alpha", "Bravo", name}));
    auto* list = Widget<QListWidget>(*dialog, 2035);
    // Selects the third row, the long name.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    Click(*dialog, 2038);
    EXPECT_EQ(Items(*dialog, 2035), (std::vector<std::string>{"Alpha", "Bravo"}));
    // Remove leaves the slot's key present but empty rather than deleting it.
    EXPECT_EQ(Key("Favorite3"), "");
    dialog->EndDialog(0);
}

TEST_F(MainDialogTest, ChooseRandomlyKeepsTheSelectedFavourites) {
    // Given unsorted, so slot order differs from list order.
    const std::vector<std::string> names = {"Juliet", "Alpha",   "Echo", "Hotel", "Bravo",
                                            "India",  "Charlie", "Golf", "Delta", "Foxtrot"};
    WriteFavourites(names);
    auto dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* list = Widget<QListWidget>(*dialog, 2035);
    EXPECT_EQ(Items(*dialog, 2035), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot",
                                                               "Golf", "Hotel", "India", "Juliet"}));
    EXPECT_TRUE(dialog->control(2044)->isEnabled());
    auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
    };
    // A plain click selects Bravo alone; the two Ctrl+clicks add Echo and Juliet.
    clickRow(1, {});                   // Bravo
    clickRow(4, Qt::ControlModifier);  // Echo
    clickRow(9, Qt::ControlModifier);  // Juliet
    EXPECT_EQ(dialog->GetSelCount(2035), 3);

    Click(*dialog, 2044);
    // Choose Randomly narrows the list to the selected favourites, disables it and clears its
    // selection; Symmetry is disabled too.
    EXPECT_EQ(Items(*dialog, 2035), (std::vector<std::string>{"Bravo", "Echo", "Juliet"}));
    EXPECT_FALSE(list->isEnabled());
    EXPECT_EQ(dialog->GetSelCount(2035), 0);
    EXPECT_FALSE(dialog->control(2006)->isEnabled());

    Click(*dialog, config::IDOK);
    EXPECT_EQ(Key("AllRandom"), "1");
    // Slots 1 (Juliet), 3 (Echo) and 5 (Bravo) are marked.
    std::string marks(255, 'N');
    marks[0] = marks[2] = marks[4] = 'Y';
    EXPECT_EQ(Key("FavList"), marks);
}

TEST_F(MainDialogTest, CancelKeepsWhatAddWroteAndNothingElse) {
    WriteFavourites({"Bravo", "Delta"});
    auto dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // Add stays disabled until a name is typed.
    EXPECT_FALSE(dialog->control(2037)->isEnabled());
    Type(*dialog, 2039, "Charlie");
    EXPECT_TRUE(dialog->control(2037)->isEnabled());
    // Three single steps up from the default 7 give 10.
    Keys(Widget<QScrollBar>(*dialog, 2006), Qt::Key_Right, 3);  // Symmetry 10
    Click(*dialog, 1009);                                          // Polite on
    Click(*dialog, 2037);
    // The new name is sorted between the two already there, and it stays in the edit after Add.
    EXPECT_EQ(Items(*dialog, 2035), (std::vector<std::string>{"Bravo", "Charlie", "Delta"}));
    EXPECT_EQ(dialog->GetText(2039), "Charlie");

    // Escape cancels the dialog from whichever widget has focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->hasEnded());
    EXPECT_EQ(dialog->endResult(), 0);
    const std::string added = Key("Favorite3").value_or("");
    // Add wrote slot 3 at once, with the Symmetry of 10 current at that moment, while Cancel kept
    // the Symmetry and Polite keys themselves from being written.
    EXPECT_EQ(added.rfind("Charlie,10,", 0), 0u) << added;
    EXPECT_EQ(Key("Symmetry"), std::nullopt);
    EXPECT_EQ(Key("Polite"), std::nullopt);
}

TEST_F(MainDialogTest, SubDialogsOpenCentredAndTheirOkWrites) {
    SetKey("LastSpeed", "1234.9");
    options_.helpDocument = VORTELLE_HELP_DOCUMENT;
    auto dialog = Open();
    ASSERT_NE(dialog, nullptr);
    // The wait lets the move settle so the sub-dialogs centre on the new position.
    dialog->move(80, 50);
    QTest::qWait(10);
    // Each sub-dialog must be a modal child of the main dialog with its centre within a pixel of
    // the main dialog's centre.
    auto centred = [&](const QtDialog& sub) {
        EXPECT_EQ(sub.parentWidget(), dialog.get());
        EXPECT_TRUE(sub.isModal());
        EXPECT_NEAR(sub.frameGeometry().center().x(), dialog->frameGeometry().center().x(), 1);
        EXPECT_NEAR(sub.frameGeometry().center().y(), dialog->frameGeometry().center().y(), 1);
    };

    // The callback drives the palette sub-dialog while it is open; ran() shows it was reached.
    ModalWatcher palette(102, [&](QtDialog& sub) {
        centred(sub);
        EXPECT_EQ(sub.GetText(1014), "0");
        EXPECT_EQ(sub.GetText(1017), "255");
        Type(sub, 1014, "300");
        Type(sub, 1017, "100");
        Type(sub, 1015, "-20");
        Type(sub, 1018, "0");
        QTest::mouseClick(sub.control(9876), Qt::LeftButton);  // help at the palette section
        QTest::mouseClick(sub.control(config::IDOK), Qt::LeftButton);
    });
    Click(*dialog, 1021);
    EXPECT_TRUE(palette.ran());
    // Out-of-range entries come back inside 0..255 with the minimum below the maximum: red 300 and
    // 100 are written as 254 and 255, green -20 and 0 as 0 and 1.
    EXPECT_EQ(Key("RedMin"), "254");
    EXPECT_EQ(Key("RedMax"), "255");
    EXPECT_EQ(Key("GreenMin"), "0");
    EXPECT_EQ(Key("GreenMax"), "1");

    ModalWatcher speed(103, [&](QtDialog& sub) {
        centred(sub);
        // The stored 1234.9 is shown as 1234, the fraction dropped.
        EXPECT_EQ(sub.GetText(1023), "Previous throughput = 1234 lines/sec");
        // Tab order puts Divisor last although it is drawn first.
        sub.control(1015)->setFocus();
        QTest::keyClick(sub.control(1015), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), sub.control(1016));
        Type(sub, 1014, "0");
        Type(sub, 1015, "5000");
        Type(sub, 1016, "75");
        // Return in the last edit acts as OK for the sub-dialog.
        QTest::keyClick(sub.control(1016), Qt::Key_Return);
    });
    Click(*dialog, 1022);
    EXPECT_TRUE(speed.ran());
    // The typed 0, 5000 and 75 are written as 1, 1000 and 50.
    EXPECT_EQ(Key("SpeedGroupSize"), "1");
    EXPECT_EQ(Key("SpeedInterval"), "1000");
    EXPECT_EQ(Key("Divisor"), "50");

    // Cancel of the main dialog keeps what the sub-dialogs wrote.
    Click(*dialog, config::IDCANCEL);
    EXPECT_EQ(Key("RedMin"), "254");
    EXPECT_EQ(Key("Divisor"), "50");
    // The only URL is the one from the palette's help button, pointing at its section.
    ASSERT_EQ(urls_.size(), 1u);
    EXPECT_EQ(urls_[0].fragment(), "palette");
}

TEST_F(MainDialogTest, HelpButtonOpensTheIndexOrExplainsItself) {
    options_.helpDocument = VORTELLE_HELP_DOCUMENT;
    auto dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Click(*dialog, 9876);
    ASSERT_EQ(urls_.size(), 1u);
    // The main help button opens the document as a local file, at no section.
    EXPECT_TRUE(urls_[0].isLocalFile());
    EXPECT_FALSE(urls_[0].hasFragment());
    EXPECT_TRUE(boxes_.empty());
    dialog->EndDialog(0);
    dialog.reset();  // before its procedure is replaced

    // A file that does not exist in the test's directory.
    options_.helpDocument = dir_.filePath("gone.html").toStdString();
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Click(*dialog, 9876);
    // No second URL is opened for the missing file; one fallback box is shown instead and the
    // dialog stays open.
    EXPECT_EQ(urls_.size(), 1u);
    EXPECT_EQ(boxes_, std::vector<std::string>{std::string(config::kHelpFallbackCaption) + ": " +
                                               config::kHelpFallbackText});
    EXPECT_FALSE(dialog->hasEnded());
    dialog->EndDialog(0);
}

// A full list of 255 favourites opens sorted, and OK keeps every one. (How
// long opening and OK take is measured by vortelle-dialog-bench.)
TEST_F(MainDialogTest, FullFavouritesListOpensSortedAndOkKeepsIt) {
    std::vector<std::string> names;
    // "Design 999" down to "Design 745": all four-digit numbers, so text order matches numeric
    // order and is the reverse of slot order.
    for (int i = 1; i <= 255; ++i) names.push_back("Design " + std::to_string(1000 - i));
    WriteFavourites(names);
    auto dialog = Open();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->GetCount(2035), 255);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Items(*dialog, 2035), sorted);
    EXPECT_TRUE(dialog->control(2044)->isEnabled());

    Click(*dialog, config::IDOK);
    ASSERT_TRUE(dialog->hasEnded());
    // Sorting the list does not reorder the slots: each one still starts with the name written
    // there.
    for (int slot = 1; slot <= 255; ++slot)
        EXPECT_EQ(Key("Favorite" + std::to_string(slot)).value_or("").rfind(names[std::size_t(slot) - 1] + ",", 0), 0u)
            << slot;
    EXPECT_EQ(Key("AllRandom"), "0");
}

}  // namespace
}  // namespace vortelle::dialogs_test
