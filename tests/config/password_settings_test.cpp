// The password in a real settings file: only its hash is ever written, a
// stored value that is not a hash asks for nothing, and --set-password's
// piped form.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/password_dialog.h"
#include "platform/scrnsave/password.h"
#include "resources/string_table.h"
#include "settings_fixture.h"

namespace vortelle::config {
namespace {

using testing::TempSettings;

// Reads the settings file straight from disk rather than through the settings objects, so the
// tests see exactly what was written.
std::optional<std::string> StoredPassword(const TempSettings& s) {
    platform::IniFileProfile reader(s.path());
    // A default unlike any value these tests store tells a missing key apart from one stored as an
    // empty string.
    const std::string missing = "\x01missing";
    std::string value = reader.GetString(settings::kPasswordSection, settings::kPasswordKey, missing, 4096);
    if (value == missing) return std::nullopt;
    return value;
}

// Runs --set-password with `input` piped in; returns the status, and what it said.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};
// The warning callback drops every warning, so only what SetPasswordFromInput writes to out and
// err reaches the Outcome.
Outcome SetPassword(TempSettings& s, std::string input) {
    settings::PasswordSettings passwords(s.recorder(), s.store().section(), [](const std::string&) {});
    std::FILE* in = fmemopen(input.data(), input.size(), "r");
    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    const int status = SetPasswordFromInput(passwords, in, out, err);
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    // The text and size of the memory streams are only settled after fclose, so they are copied
    // here and the buffers are freed afterwards.
    Outcome outcome{status, std::string(outText, outSize), std::string(errText, errSize)};
    std::free(outText);
    std::free(errText);
    return outcome;
}

// The names in code must match string table entries 1000, 1002 and 1003, so changing either side
// alone makes this test fail.
TEST(PasswordSettings, KeyAndSectionNamesAreTheStringTableTexts) {
    EXPECT_EQ(settings::kProtectedKey, resources::StringText(1000));
    EXPECT_EQ(settings::kPasswordSection, resources::StringText(1002));
    EXPECT_EQ(settings::kPasswordKey, resources::StringText(1003));
}

TEST(PasswordSettings, TheFileHoldsTheHashAndNeverThePassword) {
    TempSettings s;
    settings::PasswordSettings passwords(s.recorder(), s.store().section());
    EXPECT_FALSE(passwords.passwordSet());
    EXPECT_FALSE(passwords.requiredHash());
    ASSERT_TRUE(passwords.change("Tr0ub4dor&3", true));

    const std::string text = s.Text();
    // The clear text must appear nowhere in the file; the file must hold an argon2id hash in the
    // [ScreenSaver] section, with PWProtected set to 1.
    EXPECT_EQ(text.find("Tr0ub4dor"), std::string::npos) << text;
    EXPECT_NE(text.find("$argon2id$"), std::string::npos) << text;
    EXPECT_NE(text.find("[ScreenSaver]"), std::string::npos) << text;
    EXPECT_EQ(s.Get("PWProtected"), "1");
    // Every write the recorder saw is checked too, not just the final file, so no write along the
    // way may carry the clear password.
    for (const std::string& write : s.recorder().written) EXPECT_EQ(write.find("Tr0ub4dor"), std::string::npos);

    EXPECT_TRUE(passwords.verify("Tr0ub4dor&3"));
    // Checks are exact: a changed case or an empty guess fails.
    EXPECT_FALSE(passwords.verify("tr0ub4dor&3"));
    EXPECT_FALSE(passwords.verify(""));
    ASSERT_TRUE(passwords.requiredHash());
    // The hash that is asked for is the one on disk, byte for byte.
    EXPECT_EQ(*passwords.requiredHash(), StoredPassword(s));

    // Protection off keeps the password but asks for nothing.
    s.Set("PWProtected", "0");
    // passwordSet still reports the stored hash, while requiredHash is empty because PWProtected
    // is now 0.
    EXPECT_TRUE(passwords.passwordSet());
    EXPECT_FALSE(passwords.requiredHash());
}

TEST(PasswordSettings, EmptyNewPasswordRemovesItAndProtection) {
    TempSettings s;
    settings::PasswordSettings passwords(s.recorder(), s.store().section());
    ASSERT_TRUE(passwords.change("first", true));
    ASSERT_TRUE(passwords.change("", true));
    // Removal stores an empty value instead of deleting the key, and it turns PWProtected to 0.
    EXPECT_EQ(StoredPassword(s), "");
    EXPECT_EQ(s.Get("PWProtected"), "0");
    EXPECT_FALSE(passwords.passwordSet());
    EXPECT_FALSE(passwords.verify("first"));
}

TEST(PasswordSettings, AStoredValueThatIsNotAHashIsNoPasswordWithOneWarning) {
    TempSettings s;
    std::vector<std::string> warnings;
    settings::PasswordSettings passwords(s.recorder(), s.store().section(),
                                         [&](const std::string& line) { warnings.push_back(line); });
    ASSERT_TRUE(passwords.change("secret", true));
    std::string hash = *StoredPassword(s);
    // Hand-edited: a password in clear, a scheme of old, a hash cut short.
    for (const std::string& stored : {std::string("secret"), std::string("$1$abc$def"), hash.substr(0, 40)}) {
        SCOPED_TRACE(stored);
        // Writes to the file directly, behind the first object's back, so that a fresh
        // PasswordSettings reads the hand-edited value.
        platform::IniFileProfile(s.path()).WriteString(settings::kPasswordSection, settings::kPasswordKey, stored);
        warnings.clear();
        settings::PasswordSettings fresh(s.recorder(), s.store().section(),
                                         [&](const std::string& line) { warnings.push_back(line); });
        EXPECT_FALSE(fresh.requiredHash());
        EXPECT_FALSE(fresh.verify("secret"));
        EXPECT_FALSE(fresh.verify(stored));
        EXPECT_FALSE(fresh.passwordSet());
        // Each bad value gives exactly one warning at load, and neither the clear text nor the
        // stored value itself counts as a password.
        EXPECT_EQ(warnings.size(), 1u);
        ASSERT_FALSE(warnings.empty());
        // The warning must not quote the stored value, because it may be a password in clear.
        EXPECT_EQ(warnings[0].find(stored), std::string::npos) << "the warning repeats the stored value";
    }
}

TEST(PasswordSettings, AHashRefusedForItsCostSaysSo) {
    TempSettings s;
    settings::PasswordSettings passwords(s.recorder(), s.store().section());
    ASSERT_TRUE(passwords.change("secret", true));
    std::string costly = *StoredPassword(s);
    // Argon2's m is counted in KiB, so 4194304 is 4 GiB; 7 is the length of the "m=65536" being
    // replaced.
    costly.replace(costly.find("m=65536"), 7, "m=4194304");  // 4 GiB a check
    platform::IniFileProfile(s.path()).WriteString(settings::kPasswordSection, settings::kPasswordKey, costly);
    std::vector<std::string> warnings;
    settings::PasswordSettings fresh(s.recorder(), s.store().section(),
                                     [&](const std::string& line) { warnings.push_back(line); });
    EXPECT_FALSE(fresh.requiredHash());
    ASSERT_EQ(warnings.size(), 1u);
    // A hash too costly to check is refused with its own message, kept apart from the message for
    // values that are no hash at all.
    EXPECT_NE(warnings[0].find("refused for its cost"), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[0].find("not a password hash"), std::string::npos) << warnings[0];
}

// --set-password takes only what the prompt can give back: anything else
// would leave no way to end the saver. Nothing is stored then.
TEST(SetPasswordCommand, RefusesWhatThePromptCannotTake) {
    const std::string longest(std::size_t(platform::kMaxPasswordLength), 'a');
    // U+1F600 is two UTF-16 units, as the prompt's field counts it.
    std::string wideLongest;
    // Each emoji is four UTF-8 bytes but two UTF-16 units, so half the limit in emoji is exactly
    // the limit: with a limit of 1024, 512 emoji give 1024 units.
    for (int i = 0; i < platform::kMaxPasswordLength / 2; ++i) wideLongest += "\xF0\x9F\x98\x80";
    struct Case {
        const char* what;
        std::string line;
        const char* says;  // nullptr: accepted
    };
    // Each case gives a line and a piece of the expected error; cases with a message must fail
    // with status 1 and leave no password stored.
    const Case cases[] = {
        {"Latin-1", "p\xe4sswort", "not UTF-8"},
        {"a NUL byte", std::string("pass\0word", 9), "NUL"},
        {"a tab", "pass\tword", "control character (U+0009)"},
        {"an escape", "pass\x1b[Aword", "control character (U+001B)"},
        {"a C1 control", "pass\xc2\x85word", "control character (U+0085)"},
        {"32,768 characters", std::string(32768, 'a'), "longer than the 1024 characters"},
        {"one past the limit", longest + "a", "longer than the 1024 characters"},
        {"one wide character past the limit", wideLongest + "\xF0\x9F\x98\x80", "longer than the 1024"},
        {"the limit", longest, nullptr},
        {"the limit in wide characters", wideLongest, nullptr},
        {"UTF-8 with a combining mark", "pa\xcc\x88sswort \xe2\x82\xac", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh settings file per case keeps an accepted case from setting a password that later
        // cases would then have to give as the old one.
        TempSettings s;
        const Outcome outcome = SetPassword(s, c.line + "\n");
        if (c.says == nullptr) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            settings::PasswordSettings passwords(s.recorder(), s.store().section());
            EXPECT_TRUE(passwords.verify(c.line));
            continue;
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("nothing was changed"), std::string::npos) << outcome.err;
        // After a refusal the key may be missing or empty, and both count as nothing stored.
        EXPECT_EQ(StoredPassword(s).value_or(""), "");
        // Uses NE rather than EQ "0" because PWProtected may never have been written.
        EXPECT_NE(s.Get("PWProtected"), "1");
    }
}

// "ä" set as one character matches "ä" typed as "a" and a combining mark, and
// the other way round: both are hashed and checked in NFC.
TEST(SetPasswordCommand, ComposedAndDecomposedTextAreOnePassword) {
    // The composed form writes ä as the two bytes of U+00E4; the decomposed form is a plus the
    // combining diaeresis U+0308.
    const std::string composed = "p\xc3\xa4sswort";
    const std::string decomposed = "pa\xcc\x88sswort";
    // Both directions run, each on its own file, so either form can be the one that was set.
    for (const auto& [set, typed] : {std::pair{composed, decomposed}, std::pair{decomposed, composed}}) {
        TempSettings s;
        ASSERT_EQ(SetPassword(s, set + "\n").status, 0);
        settings::PasswordSettings passwords(s.recorder(), s.store().section());
        EXPECT_TRUE(passwords.verify(typed));
        EXPECT_TRUE(passwords.verify(set));
        EXPECT_FALSE(passwords.verify("passwort"));
    }
}

TEST(SetPasswordCommand, PipedLinesSetChangeAndRemoveThePassword) {
    TempSettings s;
    Outcome set = SetPassword(s, "first one\n");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(s.Get("PWProtected"), "1");
    settings::PasswordSettings passwords(s.recorder(), s.store().section());
    EXPECT_TRUE(passwords.verify("first one"));

    // With a password set the old one comes first.
    Outcome wrongOld = SetPassword(s, "first 1\nsecond\n");
    // The first line is checked as the old password before the second is used; "first 1" is wrong,
    // so the status is 1, this exact message is written and the old password stays.
    EXPECT_EQ(wrongOld.status, 1);
    EXPECT_EQ(wrongOld.err,
              "vortelle: The value for Old Password is not correct. Check your screen-saver password, and then try "
              "again.\n");
    EXPECT_TRUE(passwords.verify("first one"));

    // Only the old password arrives before the end of input, so there is no new one and nothing
    // changes.
    Outcome missingNew = SetPassword(s, "first one\n");
    EXPECT_EQ(missingNew.status, 1);
    EXPECT_TRUE(passwords.verify("first one"));

    // CRLF endings are stripped from both lines, so the new password is "second" with no carriage
    // return.
    Outcome changed = SetPassword(s, "first one\r\nsecond\r\n");
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_TRUE(passwords.verify("second"));
    // The new password is also kept only as a hash.
    EXPECT_EQ(s.Text().find("second"), std::string::npos);

    // A correct old password followed by an empty line removes the password and turns protection
    // off.
    Outcome removed = SetPassword(s, "second\n\n");
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_FALSE(passwords.passwordSet());
    EXPECT_EQ(s.Get("PWProtected"), "0");
}

}  // namespace
}  // namespace vortelle::config
