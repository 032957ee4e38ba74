// Change Password on real widgets, and the saver's password prompt dialog.
#include "dialog_test_support.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "config/password_dialog.h"
#include "frontend/password_prompt.h"
#include "platform/scrnsave/password.h"
#include "resources/string_table.h"

namespace vortelle::dialogs_test {
namespace {

using config::ChangePasswordDialog;
namespace ids = config::ids;

// Runs the Change Password procedure on real widgets over the fixture's profile and section, with
// message boxes recorded as "caption|text" instead of shown.
class ChangePasswordTest : public FreshSettingsTest {
protected:
    // The third argument is a callback taking a string; here it does nothing.
    ChangePasswordTest() : passwords_(profile_, store_.section(), [](const std::string&) {}) {
        options_.messageBox = [this](const std::string& text, const std::string& caption) {
            messages_.push_back(caption + "|" + text);
        };
    }

    // Checks the window title on every open, so each test covers it.
    std::unique_ptr<frontend::QtDialog> Open() {
        auto dialog = OpenDialog(resources::kChangePasswordTemplate, procedure_, options_);
        if (dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Change Password");
        }
        return dialog;
    }
    // selectAll first so the typed text replaces what the field held.
    void Type(frontend::QtDialog& dialog, int id, const QString& text) {
        QLineEdit* edit = Widget<QLineEdit>(dialog, id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    void ClickOk(frontend::QtDialog& dialog) { QTest::mouseClick(Widget<QPushButton>(dialog, config::IDOK), Qt::LeftButton); }
    // The expected box: dialog caption, a bar, then the string table text for the given id.
    std::string Message(int textId) {
        return "Change Password|" + std::string(resources::StringText(textId));
    }

    // Declared before procedure_, which is built from it; members are initialised in declaration
    // order.
    settings::PasswordSettings passwords_;
    ChangePasswordDialog procedure_{passwords_};
    frontend::DialogHostOptions options_;
    std::vector<std::string> messages_;
};

TEST_F(ChangePasswordTest, FirstPasswordNeedsNoOldOneAndAMatchingRetype) {
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    // With no password set there is no old one to type, so the field and its label are disabled.
    EXPECT_FALSE(Widget<QLineEdit>(*dialog, ids::kOldPassword)->isEnabled());
    EXPECT_FALSE(dialog->control(ids::kOldPasswordLabel)->isEnabled());
    EXPECT_TRUE(Widget<QCheckBox>(*dialog, ids::kPasswordProtected)->isChecked());
    for (int id : {ids::kOldPassword, ids::kNewPassword, ids::kRetypePassword})
        EXPECT_EQ(Widget<QLineEdit>(*dialog, id)->echoMode(), QLineEdit::NoEcho);

    // Two different entries: OK must refuse them, show one box and leave the dialog open with no
    // password stored.
    Type(*dialog, ids::kNewPassword, "pass one");
    Type(*dialog, ids::kRetypePassword, "pass two");
    ClickOk(*dialog);
    EXPECT_EQ(messages_, (std::vector<std::string>{Message(1004)}));
    EXPECT_EQ(messages_[0], "Change Password|The values for New Password and Retype New Password do not match."
                            "\n\nTry again.");
    EXPECT_FALSE(dialog->hasEnded());
    EXPECT_FALSE(passwords_.passwordSet());

    Type(*dialog, ids::kNewPassword, "pass one");
    Type(*dialog, ids::kRetypePassword, "pass one");
    ClickOk(*dialog);
    EXPECT_TRUE(dialog->hasEnded());
    EXPECT_EQ(dialog->endResult(), 1);
    // A matching pair is stored, protection is on by default, and no further box appears.
    EXPECT_TRUE(passwords_.verify("pass one"));
    EXPECT_EQ(Key("PWProtected"), "1");
    EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(ChangePasswordTest, WrongOldPasswordIsRefusedAndEmptyNewOneRemovesIt) {
    // Sets the old password, with protection on, before the dialog opens.
    ASSERT_TRUE(passwords_.change("old secret", true));
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(Widget<QLineEdit>(*dialog, ids::kOldPassword)->isEnabled());
    EXPECT_TRUE(Widget<QCheckBox>(*dialog, ids::kPasswordProtected)->isChecked());

    // One letter too many, so the old password does not match.
    Type(*dialog, ids::kOldPassword, "old secrets");
    ClickOk(*dialog);
    EXPECT_EQ(messages_, (std::vector<std::string>{Message(1006)}));
    EXPECT_EQ(messages_[0], "Change Password|The value for Old Password is not correct.\n\nCheck your "
                            "screen-saver password, and then try again.");
    EXPECT_FALSE(dialog->hasEnded());
    EXPECT_TRUE(passwords_.verify("old secret"));
    // What was typed does not stay in the field.
    EXPECT_TRUE(Widget<QLineEdit>(*dialog, ids::kOldPassword)->text().isEmpty());

    // The right old password and nothing new: no password, no protection.
    Type(*dialog, ids::kOldPassword, "old secret");
    // Correct old password with empty new fields removes the password and turns protection off
    // without a box.
    ClickOk(*dialog);
    EXPECT_TRUE(dialog->hasEnded());
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_FALSE(passwords_.passwordSet());
    EXPECT_EQ(Key("PWProtected"), "0");
}

TEST_F(ChangePasswordTest, NewPasswordWithProtectionUnticked) {
    ASSERT_TRUE(passwords_.change("old secret", true));
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    Type(*dialog, ids::kOldPassword, "old secret");
    Type(*dialog, ids::kNewPassword, "new secret");
    Type(*dialog, ids::kRetypePassword, "new secret");
    // Unticks protection, which was ticked when the dialog opened.
    QTest::mouseClick(Widget<QCheckBox>(*dialog, ids::kPasswordProtected), Qt::LeftButton);
    ClickOk(*dialog);
    ASSERT_TRUE(dialog->hasEnded());
    EXPECT_TRUE(passwords_.verify("new secret"));
    EXPECT_FALSE(passwords_.verify("old secret"));
    EXPECT_EQ(Key("PWProtected"), "0");
    // The new password replaces the old one even though protection is now off.
    EXPECT_FALSE(passwords_.requiredHash());
}

TEST_F(ChangePasswordTest, CancelChangesNothing) {
    ASSERT_TRUE(passwords_.change("old secret", true));
    // The stored value is compared before and after, since Cancel must leave it as it was.
    const std::string before = profile_.GetString("ScreenSaver", "Password", "", 256);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    Type(*dialog, ids::kOldPassword, "old secret");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->hasEnded());
    EXPECT_EQ(dialog->endResult(), 0);
    EXPECT_EQ(profile_.GetString("ScreenSaver", "Password", "", 256), before);
    // The typed old password is cleared from the field even on Cancel.
    EXPECT_TRUE(Widget<QLineEdit>(*dialog, ids::kOldPassword)->text().isEmpty());
}

// The prompt dialog posts OK and Cancel, and each key, and hands over what was typed.
struct Posted {
    // Window the message was posted to, the message, and its command.
    platform::HWND window;
    std::uint32_t message;
    platform::WPARAM command;
};

TEST(PasswordPromptDialog, PostsAnswersAndHoldsOkBackWhileWaiting) {
    std::vector<Posted> posted;
    int keys = 0;
    int opened = 0, closed = 0;
    // The three callbacks post a message, report the prompt opened and report it closed; there is
    // no parent and the placement is ordinary.
    frontend::QtPasswordPrompt prompt(
        {[&](platform::HWND h, std::uint32_t m, platform::WPARAM w, platform::LPARAM) {
             // Key notices are only counted, so posted holds just the answers.
             if (m == platform::WM_COMMAND && w == platform::kPromptKey)
                 ++keys;
             else
                 posted.push_back({h, m, w});
         },
         [&] { ++opened; }, [&] { ++closed; }},
        nullptr, frontend::PromptPlacement::Ordinary);
    // Posts go to window 42; the second argument is 0 here.
    prompt.Open(42, 0);
    QDialog* dialog = prompt.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    EXPECT_EQ(dialog->windowTitle(), "Vortelle 3.1");
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(opened, 1);
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::NoEcho);
    // The limit --set-password holds new passwords to, so every one set can be typed here.
    EXPECT_EQ(field->maxLength(), platform::kMaxPasswordLength);
    EXPECT_EQ(QApplication::focusWidget(), field);

    // "p" and "ssword" are key events; the inserted ä is not.
    QTest::keyClicks(field, "p");
    field->insert(QString::fromUtf8("\xC3\xA4"));  // QTest types ASCII only
    QTest::keyClicks(field, "ssword");
    QTest::keyClick(field, Qt::Key_Return);
    // Each key pressed in the prompt, Return too, restarts the guard: "p", "ssword" and Return.
    EXPECT_EQ(keys, 8);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].window, 42);
    EXPECT_EQ(posted[0].message, platform::WM_COMMAND);
    EXPECT_EQ(posted[0].command, platform::kPromptOk);
    // Taking the password hands over the typed text and empties the field.
    platform::Secret typed = prompt.TakePassword();
    EXPECT_EQ(typed.view(), "p\xC3\xA4ssword");
    EXPECT_TRUE(field->text().isEmpty());

    // 3000 milliseconds, announced as 3 seconds.
    prompt.ShowWrongPassword(3000);
    QPushButton* ok = nullptr;
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->isDefault()) ok = button;
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->isEnabled());
    bool saysSo = false;
    for (auto* label : dialog->findChildren<QLabel*>())
        saysSo |= label->text().contains("not correct") && label->text().contains("3 seconds");
    EXPECT_TRUE(saysSo);
    QTest::keyClick(field, Qt::Key_Return);  // held back: nothing posted
    EXPECT_EQ(posted.size(), 1u);

    // Escape posts Cancel but leaves the dialog shown until Close is called.
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].command, platform::kPromptCancel);
    EXPECT_TRUE(dialog->isVisible()) << "the library closes the prompt, not the dialog itself";

    prompt.Close();
    EXPECT_EQ(prompt.dialog(), nullptr);
    EXPECT_EQ(closed, 1);

    // Opened again while the wait still runs: OK comes back by itself.
    prompt.Open(43, 150);
    ASSERT_NE(prompt.dialog(), nullptr);
    QPushButton* again = nullptr;
    for (auto* button : prompt.dialog()->findChildren<QPushButton*>())
        if (button->isDefault()) again = button;
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return again->isEnabled(); }, 2000));
    prompt.Close();
}

// Over a full-screen parent (Wayland): a dialog of the parent that is not
// modal, so the keys the compositor leaves with the saver reach the toolkit;
// the saver hands them on and they type into the field and answer as typed.
TEST(PasswordPromptDialog, OverTheParentTakesTheKeysTheSaverHandsOn) {
    std::vector<Posted> posted;
    // Stands in for the full-screen saver window that the prompt sits over.
    QWidget saver;
    saver.resize(320, 200);
    saver.show();
    frontend::QtPasswordPrompt prompt(
        {[&](platform::HWND h, std::uint32_t m, platform::WPARAM w, platform::LPARAM) { posted.push_back({h, m, w}); },
         [] {}, [] {}},
        &saver, frontend::PromptPlacement::OverParent);
    QKeyEvent early(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    // With no prompt open, TakeKey returns false and the key stays with the saver.
    EXPECT_FALSE(prompt.TakeKey(early)) << "no prompt open: the key is the saver's";
    prompt.Open(7, 0);
    QDialog* dialog = prompt.dialog();
    ASSERT_NE(dialog, nullptr);
    // Over the parent the dialog is a window of its own, parented to the saver, and not modal.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->parentWidget(), &saver);
    EXPECT_TRUE(dialog->isWindow());
    for (QChar c : QStringLiteral("sesame")) {
        // The key code is derived from the letter's offset from Key_A, which holds for the
        // lowercase letters of "sesame".
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.unicode() - 'a'), Qt::NoModifier, QString(c));
        EXPECT_TRUE(prompt.TakeKey(press));
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(prompt.TakeKey(enter));
    // Each key handed on tells the library the prompt is in use, as a typed one does; then OK.
    ASSERT_EQ(posted.size(), 8u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(posted[i].command, platform::kPromptKey) << i;
    EXPECT_EQ(posted[7].window, 7);
    EXPECT_EQ(posted[7].command, platform::kPromptOk);
    EXPECT_EQ(prompt.TakePassword().view(), "sesame");
    prompt.Close();
}

}  // namespace
}  // namespace vortelle::dialogs_test
