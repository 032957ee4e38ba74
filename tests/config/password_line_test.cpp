// Reading a password line from a terminal or a pipe for --set-password.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "config/password_dialog.h"

namespace vortelle::config {
namespace {

TEST(PasswordLine, PipedInputGivesOneLineEachWithoutItsEnd) {
    // The size leaves out the array's closing NUL, so the stream ends right after "last without
    // end" with no newline; CRLF, LF and the empty line each end a line, and the reader strips
    // them.
    char text[] = "first\r\nsecond\n\nlast without end";
    std::FILE* in = fmemopen(text, sizeof text - 1, "r");
    ASSERT_NE(in, nullptr);
    char* promptText = nullptr;
    std::size_t promptSize = 0;
    std::FILE* prompt = open_memstream(&promptText, &promptSize);
    for (const char* expected : {"first", "second", "", "last without end"}) {
        auto line = ReadPasswordLine(in, prompt, "Password: ");
        ASSERT_TRUE(line.has_value()) << expected;
        EXPECT_EQ(line->view(), expected);
    }
    // Once the input is used up, the reader gives no value instead of an empty line, so an empty
    // line and the end of input stay distinct.
    EXPECT_FALSE(ReadPasswordLine(in, prompt, "Password: ").has_value());
    std::fclose(prompt);
    // The memory stream's size is only final after fclose flushes it; zero means nothing was
    // written to the prompt stream for piped input.
    EXPECT_EQ(promptSize, 0u) << "no prompt when the input is not a terminal";
    std::free(promptText);
    std::fclose(in);
}

// Everything the terminal shows within `ms` of quiet.
std::string drain(int master, int ms) {
    std::string shown;
    // Keeps reading until the master side stays silent for a whole poll of ms milliseconds, or a
    // read fails or reaches the end.
    pollfd p{master, POLLIN, 0};
    char buffer[256];
    while (::poll(&p, 1, ms) > 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, std::size_t(n));
    }
    return shown;
}

// A line without end in sight fills no memory: what is kept is one byte
// more than a password may have, enough to refuse it, and the next line
// still comes whole.
TEST(PasswordLine, AnOverlongLineIsCutAndTheNextComesWhole) {
    // 100000 bytes are far past the password limit, so only kMaxPasswordBytes + 1 of them come
    // back, and the rest of that line is skipped.
    std::string text(100000, 'a');
    text += "\nnext\n";
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(in, nullptr);
    auto first = ReadPasswordLine(in, stderr, "");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), platform::kMaxPasswordBytes + 1);
    EXPECT_TRUE(platform::PasswordTextProblem(first->view()).has_value());
    auto second = ReadPasswordLine(in, stderr, "");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->view(), "next");
    std::fclose(in);
}

TEST(PasswordLine, OnATerminalTheTypingIsNotEchoedAndEchoComesBack) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::FILE* in = ::fdopen(slave, "r");
    // The dup'd descriptor gives each FILE its own fd, so closing both streams does not close the
    // same fd twice.
    std::FILE* prompt = ::fdopen(::dup(slave), "w");
    ASSERT_TRUE(in && prompt);

    // The read blocks until a line arrives, so it runs on another thread while this one acts as
    // the user at the master side.
    auto reading = std::async(std::launch::async, [&] { return ReadPasswordLine(in, prompt, "Password: "); });
    std::string shown;
    // Polls for the prompt up to 100 times at 50 ms each, about five seconds, so the typing is
    // only sent after the reader has started.
    for (int i = 0; i < 100 && shown.find("Password: ") == std::string::npos; ++i) shown += drain(master, 50);
    ASSERT_NE(shown.find("Password: "), std::string::npos) << shown;
    const char typed[] = "hush hush\n";
    ASSERT_EQ(::write(master, typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto line = reading.get();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->view(), "hush hush");
    shown += drain(master, 100);
    // With echo off, the terminal sends back nothing of the typed text, only the prompt and what
    // follows it.
    EXPECT_EQ(shown.find("hush"), std::string::npos) << "echoed: " << shown;

    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    // ECHO must be set again once the reader returns.
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo stays off after the password";

    std::fclose(prompt);
    std::fclose(in);
    ::close(master);
}

}  // namespace
}  // namespace vortelle::config
