/*
 * Tests the password helpers: hashing gives Argon2id strings that only the exact password
 * verifies, and edited or foreign strings are neither hashes nor verifiable. Further tests cover
 * retry delays, reading password lines from pipes and terminals, and the Secret buffer. The hash
 * tests share one stored hash, built the first time StoredHash is called. The line tests hand
 * ReadPasswordLine one stdio stream for input and another for the prompt. They check what comes
 * back, and also what was written to the prompt or shown on a pseudo-terminal.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>

#include <sodium.h>

#include "platform/password.h"

namespace vortelle::platform {
namespace {

// One real hash for the whole suite: making one costs a tenth of a second.
const std::string& StoredHash() {
    // A function-local static is built on first use and then reused by each later test; if hashing
    // fails it is an empty string, which the prefix check in the first test reports.
    static const std::string hash = HashPassword("correct horse").value_or("");
    return hash;
}

TEST(PasswordHash, IsArgon2idAndHoldsNothingOfThePassword) {
    // Checked before any hash is used, so a library that is not ready fails here instead of as an
    // empty hash.
    ASSERT_TRUE(PasswordHashingReady());
    const std::string& hash = StoredHash();
    // rfind starting at position 0 can only match at the beginning, so this is a prefix test; the
    // hash is printed on failure.
    ASSERT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("correct"), std::string::npos);
    EXPECT_TRUE(IsPasswordHash(hash));
    // A fresh salt every time: the same password never gives the same string.
    EXPECT_NE(HashPassword("correct horse").value_or(""), hash);
    // An empty password gives no hash at all rather than a hash of the empty string.
    EXPECT_FALSE(HashPassword("").has_value());
}

TEST(PasswordHash, OnlyTheRightPasswordVerifies) {
    const std::string& hash = StoredHash();
    EXPECT_TRUE(VerifyPassword(hash, "correct horse"));
    // Each wrong password differs from the right one by a single character, a letter's case, a
    // trailing space or a line end, so a check that trimmed or folded its input would let one of
    // them through.
    for (const char* wrong : {"", "correct hors", "correct horse ", "Correct horse", "correct horse\n"})
        EXPECT_FALSE(VerifyPassword(hash, wrong)) << '"' << wrong << '"';
}

TEST(PasswordHash, HandEditedOrForeignValuesAreNotHashesAndNeverVerify) {
    const std::string& hash = StoredHash();
    std::string digestChanged = hash;
    char& digit = digestChanged[digestChanged.size() - 5];  // not the last: its low bits are padding
    // Switching between two letters guarantees the character really changes, whatever it was
    // before.
    digit = digit == 'A' ? 'B' : 'A';
    std::string saltChanged = hash;
    saltChanged[saltChanged.find('$', 30) - 2] ^= 1;
    std::string costRaised = hash;
    // Both strings with raised parameters are listed below as non-hashes, so IsPasswordHash must
    // refuse these parameters rather than honour them.
    costRaised.replace(costRaised.find("m=65536"), 7, "m=4194304");  // 4 GiB per check
    std::string passesRaised = hash;
    passesRaised.replace(passesRaised.find("t=2"), 3, "t=4000");

    // Well formed but altered: no password matches it.
    for (const std::string& edited : {digestChanged, saltChanged, hash + "x"}) {
        EXPECT_FALSE(VerifyPassword(edited, "correct horse")) << edited;
        EXPECT_FALSE(VerifyPassword(edited, "")) << edited;
    }
    // Each entry breaks a different rule: empty, clear text, truncated, wrong variant, wrong
    // scheme, raised memory, raised passes, a NUL inserted at position 12, and 200 separators with
    // nothing between them.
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
    // The hash is made with libsodium directly, so the stored string is a hash of exactly these
    // bytes and not of whatever HashPassword would hash.
    const std::string decomposed = "pa\xcc\x88sswort";
    char hash[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(hash, decomposed.data(), decomposed.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    EXPECT_TRUE(VerifyPassword(hash, decomposed));
    EXPECT_FALSE(VerifyPassword(hash, "p\xc3\xa4sswort"));
}

TEST(PasswordHash, RetryDelayDoublesUpToHalfAMinute) {
    // From one failure on, the delay starts at 1000 ms and doubles with each further failure, so
    // five failures give 1000·2^4 = 16000 ms; six would give 32000 ms and are capped at 30000, as
    // is any larger count such as 40.
    const std::pair<int, std::uint32_t> cases[] = {{0, 0}, {1, 1000}, {2, 2000}, {3, 4000},
                                                   {5, 16000}, {6, 30000}, {40, 30000}};
    for (auto [failures, delay] : cases) EXPECT_EQ(RetryDelayMs(failures), delay) << failures;
}

TEST(PasswordLine, PipedInputGivesOneLineEachWithoutItsEnd) {
    // Four kinds of line: one ending in CR LF, one ending in a bare LF, an empty line, and a last
    // line with no end; every ending, CR included, is stripped.
    char text[] = "first\r\nsecond\n\nlast without end";
    // sizeof text - 1 leaves out the array's terminating NUL, so the stream ends right after the
    // last character.
    std::FILE* in = fmemopen(text, sizeof text - 1, "r");
    ASSERT_NE(in, nullptr);
    char* promptText = nullptr;
    std::size_t promptSize = 0;
    // The prompt goes to a memory stream so the test can check afterwards that nothing was written
    // to it.
    std::FILE* prompt = open_memstream(&promptText, &promptSize);
    for (const char* expected : {"first", "second", "", "last without end"}) {
        auto line = ReadPasswordLine(in, prompt, "Password: ");
        ASSERT_TRUE(line.has_value()) << expected;
        EXPECT_EQ(line->view(), expected);
    }
    // At end of file the result is empty, which is distinct from the empty line read earlier.
    EXPECT_FALSE(ReadPasswordLine(in, prompt, "Password: ").has_value());
    // An open_memstream size is only brought up to date on fflush or fclose, so the stream is
    // closed before promptSize is checked.
    std::fclose(prompt);
    EXPECT_EQ(promptSize, 0u) << "no prompt when the input is not a terminal";
    std::free(promptText);
    std::fclose(in);
}

// A line without end in sight fills no memory: what is kept is one byte
// more than a password may have, enough to refuse it, and the next line
// still comes whole.
TEST(PasswordLine, AnOverlongLineIsCutAndTheNextComesWhole) {
    std::string text(100000, 'a');
    text += "\nnext\n";
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(in, nullptr);
    // fmemopen input is not a terminal, so no prompt is expected, and stderr stays silent.
    auto first = ReadPasswordLine(in, stderr, "");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), kMaxPasswordBytes + 1);
    // The extra byte makes the line too long, so PasswordTextProblem reports it instead of the
    // text being accepted cut to an allowed length.
    EXPECT_TRUE(PasswordTextProblem(first->view()).has_value());
    auto second = ReadPasswordLine(in, stderr, "");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->view(), "next");
    std::fclose(in);
}

// Everything the terminal shows within `ms` of quiet.
std::string drain(int master, int ms) {
    std::string shown;
    pollfd p{master, POLLIN, 0};
    char buffer[256];
    // poll waits up to ms for output; the loop ends at the first quiet period of that length, at a
    // read error, or at end of file.
    while (::poll(&p, 1, ms) > 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, std::size_t(n));
    }
    return shown;
}

TEST(PasswordLine, OnATerminalTheTypingIsNotEchoedAndEchoComesBack) {
    int master = -1, slave = -1;
    // The slave end is the terminal the code reads from, and the test plays keyboard and screen
    // through the master end.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::FILE* in = ::fdopen(slave, "r");
    // The prompt stream gets a dup of the slave descriptor so that each FILE closes a descriptor
    // of its own.
    std::FILE* prompt = ::fdopen(::dup(slave), "w");
    ASSERT_TRUE(in && prompt);

    // Reading blocks until a line arrives, so it runs on another thread while this one waits for
    // the prompt and then types.
    auto reading = std::async(std::launch::async, [&] { return ReadPasswordLine(in, prompt, "Password: "); });
    std::string shown;
    // Up to 100 drains of 50 ms each, about five seconds, so the line is typed only once the
    // reader has written its prompt.
    for (int i = 0; i < 100 && shown.find("Password: ") == std::string::npos; ++i) shown += drain(master, 50);
    ASSERT_NE(shown.find("Password: "), std::string::npos) << shown;
    const char typed[] = "hush hush\n";
    ASSERT_EQ(::write(master, typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
    // A reader that is still blocked after five seconds fails the test here.
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto line = reading.get();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->view(), "hush hush");
    shown += drain(master, 100);
    // Any echo of the typed text would appear in the master's output after the prompt.
    EXPECT_EQ(shown.find("hush"), std::string::npos) << "echoed: " << shown;

    // The terminal's local flags are read after the call returns, and ECHO must be set again.
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo stays off after the password";

    std::fclose(prompt);
    std::fclose(in);
    ::close(master);
}

TEST(PasswordLine, SecretGrowsWithoutLosingText) {
    // 300 single-character appends, so any growth of the buffer along the way must keep what was
    // already pushed.
    Secret secret;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        secret.push_back(char('a' + i % 26));
        expected.push_back(char('a' + i % 26));
    }
    EXPECT_EQ(secret.view(), expected);
    Secret moved = std::move(secret);
    EXPECT_EQ(moved.view(), expected);
    // The moved-from Secret is required to be empty, not merely left in some valid state.
    EXPECT_TRUE(secret.empty());
    moved.clear();
    EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace vortelle::platform
