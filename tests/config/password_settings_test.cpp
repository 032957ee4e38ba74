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

std::optional<std::string> StoredPassword(const TempSettings& s) {
    platform::IniFileProfile reader(s.path());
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
    Outcome outcome{status, std::string(outText, outSize), std::string(errText, errSize)};
    std::free(outText);
    std::free(errText);
    return outcome;
}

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
    EXPECT_EQ(text.find("Tr0ub4dor"), std::string::npos) << text;
    EXPECT_NE(text.find("$argon2id$"), std::string::npos) << text;
    EXPECT_NE(text.find("[ScreenSaver]"), std::string::npos) << text;
    EXPECT_EQ(s.Get("PWProtected"), "1");
    for (const std::string& write : s.recorder().written) EXPECT_EQ(write.find("Tr0ub4dor"), std::string::npos);

    EXPECT_TRUE(passwords.verify("Tr0ub4dor&3"));
    EXPECT_FALSE(passwords.verify("tr0ub4dor&3"));
    EXPECT_FALSE(passwords.verify(""));
    ASSERT_TRUE(passwords.requiredHash());
    EXPECT_EQ(*passwords.requiredHash(), StoredPassword(s));

    // Protection off keeps the password but asks for nothing.
    s.Set("PWProtected", "0");
    EXPECT_TRUE(passwords.passwordSet());
    EXPECT_FALSE(passwords.requiredHash());
}

TEST(PasswordSettings, EmptyNewPasswordRemovesItAndProtection) {
    TempSettings s;
    settings::PasswordSettings passwords(s.recorder(), s.store().section());
    ASSERT_TRUE(passwords.change("first", true));
    ASSERT_TRUE(passwords.change("", true));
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
        platform::IniFileProfile(s.path()).WriteString(settings::kPasswordSection, settings::kPasswordKey, stored);
        warnings.clear();
        settings::PasswordSettings fresh(s.recorder(), s.store().section(),
                                         [&](const std::string& line) { warnings.push_back(line); });
        EXPECT_FALSE(fresh.requiredHash());
        EXPECT_FALSE(fresh.verify("secret"));
        EXPECT_FALSE(fresh.verify(stored));
        EXPECT_FALSE(fresh.passwordSet());
        EXPECT_EQ(warnings.size(), 1u);
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings[0].find(stored), std::string::npos) << "the warning repeats the stored value";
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
    EXPECT_EQ(wrongOld.status, 1);
    EXPECT_EQ(wrongOld.err,
              "vortelle: The value for Old Password is not correct. Check your screen-saver password, and then try "
              "again.\n");
    EXPECT_TRUE(passwords.verify("first one"));

    Outcome missingNew = SetPassword(s, "first one\n");
    EXPECT_EQ(missingNew.status, 1);
    EXPECT_TRUE(passwords.verify("first one"));

    Outcome changed = SetPassword(s, "first one\r\nsecond\r\n");
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_TRUE(passwords.verify("second"));
    EXPECT_EQ(s.Text().find("second"), std::string::npos);

    Outcome removed = SetPassword(s, "second\n\n");
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_FALSE(passwords.passwordSet());
    EXPECT_EQ(s.Get("PWProtected"), "0");
}

}  // namespace
}  // namespace vortelle::config
