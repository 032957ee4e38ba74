#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sodium.h>

#include "platform/scrnsave/password.h"

namespace vortelle::platform {
namespace {

// One real hash for the whole suite: making one costs a tenth of a second.
const std::string& StoredHash() {
    static const std::string hash = HashPassword("correct horse").value_or("");
    return hash;
}

TEST(PasswordHash, IsArgon2idAndHoldsNothingOfThePassword) {
    ASSERT_TRUE(PasswordHashingReady());
    const std::string& hash = StoredHash();
    ASSERT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("correct"), std::string::npos);
    EXPECT_TRUE(IsPasswordHash(hash));
    // A fresh salt every time: the same password never gives the same string.
    EXPECT_NE(HashPassword("correct horse").value_or(""), hash);
    EXPECT_FALSE(HashPassword("").has_value());
}

TEST(PasswordHash, OnlyTheRightPasswordVerifies) {
    const std::string& hash = StoredHash();
    EXPECT_TRUE(VerifyPassword(hash, "correct horse"));
    for (const char* wrong : {"", "correct hors", "correct horse ", "Correct horse", "correct horse\n"})
        EXPECT_FALSE(VerifyPassword(hash, wrong)) << '"' << wrong << '"';
}

TEST(PasswordHash, HandEditedOrForeignValuesAreNotHashesAndNeverVerify) {
    const std::string& hash = StoredHash();
    std::string digestChanged = hash;
    char& digit = digestChanged[digestChanged.size() - 5];  // not the last: its low bits are padding
    digit = digit == 'A' ? 'B' : 'A';
    std::string saltChanged = hash;
    saltChanged[saltChanged.find('$', 30) - 2] ^= 1;
    std::string costRaised = hash;
    costRaised.replace(costRaised.find("m=65536"), 7, "m=4194304");  // 4 GiB per check
    std::string passesRaised = hash;
    passesRaised.replace(passesRaised.find("t=2"), 3, "t=4000");

    // Well formed but altered: no password matches it.
    for (const std::string& edited : {digestChanged, saltChanged, hash + "x"}) {
        EXPECT_FALSE(VerifyPassword(edited, "correct horse")) << edited;
        EXPECT_FALSE(VerifyPassword(edited, "")) << edited;
    }
    const std::string notHashes[] = {
        "",
        "correct horse",                                  // a password in clear
        hash.substr(0, hash.size() - 10),                 // cut short
        "$argon2i" + hash.substr(std::string("$argon2id").size()),  // another variant
        "$2y$10$abcdefghijklmnopqrstuuJ2XbhIcA9bXbhZnY5X0Hc7a1nLkqPqK",  // another scheme
        costRaised,
        passesRaised,
        std::string(hash).insert(12, 1, '\0'),
        std::string(200, '$'),
    };
    for (const std::string& value : notHashes) {
        EXPECT_FALSE(IsPasswordHash(value)) << value;
        EXPECT_FALSE(VerifyPassword(value, "correct horse")) << value;
        EXPECT_FALSE(VerifyPassword(value, "")) << value;
    }
}

// A hash made before passwords were normalised (of the text as typed, here
// decomposed) still lets that text in; the composed form, never its hash's input,
// does not.
TEST(PasswordHash, AHashOfTextAsTypedBeforeNormalisingStillVerifies) {
    const std::string decomposed = "pa\xcc\x88sswort";
    char hash[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(hash, decomposed.data(), decomposed.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    EXPECT_TRUE(VerifyPassword(hash, decomposed));
    EXPECT_FALSE(VerifyPassword(hash, "p\xc3\xa4sswort"));
}

TEST(PasswordHash, RetryDelayDoublesUpToHalfAMinute) {
    const std::pair<int, std::uint32_t> cases[] = {{0, 0}, {1, 1000}, {2, 2000}, {3, 4000},
                                                   {5, 16000}, {6, 30000}, {40, 30000}};
    for (auto [failures, delay] : cases) EXPECT_EQ(RetryDelayMs(failures), delay) << failures;
}

TEST(Secret, GrowsWithoutLosingText) {
    Secret secret;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        secret.push_back(char('a' + i % 26));
        expected.push_back(char('a' + i % 26));
    }
    EXPECT_EQ(secret.view(), expected);
    Secret moved = std::move(secret);
    EXPECT_EQ(moved.view(), expected);
    EXPECT_TRUE(secret.empty());
    moved.clear();
    EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace vortelle::platform
