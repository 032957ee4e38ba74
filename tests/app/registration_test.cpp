// --register-xscreensaver: the programs: list of ~/.xscreensaver gains one
// entry, every other byte stays, and files it must not touch are left alone.
#include "app/xscreensaver_registration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

namespace vortelle::app {
namespace {

namespace fs = std::filesystem;

// kCommand is the command registered in every test. kEntry is the line each addition inserts for
// it, and failure messages must quote kEntry so a user can add it by hand.
const std::string kCommand = "vortelle --root";
// The entry ends in the two characters backslash and n, which close an entry in the list. No
// continuation backslash follows, so the list ends with this entry.
const std::string kEntry = "\t\t\t\tvortelle --root\t\t\t\t    \\n";

// Binary mode keeps CRLF and every other byte as stored, so comparisons are exact.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Binary mode writes the text byte for byte, with no line-end conversion.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Inputs and expected outputs are read from the directory that the VORTELLE_DESKTOP_TEST_DATA
// macro names.
fs::path dataFile(const std::string& name) { return fs::path(VORTELLE_DESKTOP_TEST_DATA) / name; }

// ---------------------------------------------------------------------------
// The text: where the entry goes, and what counts as listed.

struct TextCase {
    // Label printed with each failing check.
    const char* what;
    std::string before;
    RegistrationResult result;
    // Compared only when the result is Added; any other result must return the input unchanged.
    std::string after;  // when Added
};

class RegistrationText : public ::testing::TestWithParam<TextCase> {};

// Whatever the result, the returned text is checked: it must be the expected text when Added, and
// byte-identical to the input otherwise.
TEST_P(RegistrationText, AddsOnlyWhatIsMissing) {
    const TextCase& c = GetParam();
    const Registration r = RegisterInXScreenSaverText(c.before, kCommand);
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_EQ(r.text, c.result == RegistrationResult::Added ? c.after : c.before) << c.what;
    if (r.result == RegistrationResult::Added) {
        // Once added, it is listed: a second run changes nothing.
        EXPECT_EQ(RegisterInXScreenSaverText(r.text, kCommand).result, RegistrationResult::AlreadyListed) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegistrationText,
    ::testing::Values(
        TextCase{"last entry closed: continued and followed",
                 "a: 1\nprograms: \\\n\tmaze --root \\n\\\n\tqix --root \\n\nb: 2\n", RegistrationResult::Added,
                 "a: 1\nprograms: \\\n\tmaze --root \\n\\\n\tqix --root \\n\\\n" + kEntry + "\nb: 2\n"},
        TextCase{"one entry on the programs line itself, not closed by \\n",
                 "programs: qix --root\nmode: one\n", RegistrationResult::Added,
                 "programs: qix --root\\n\\\n" + kEntry + "\nmode: one\n"},
        TextCase{"an empty list", "programs:\nmode: one\n", RegistrationResult::Added,
                 "programs:\\\n" + kEntry + "\nmode: one\n"},
        TextCase{"no newline at the end of the file", "programs: \\\n\tqix --root \\n", RegistrationResult::Added,
                 "programs: \\\n\tqix --root \\n\\\n" + kEntry},
        TextCase{"CRLF line endings kept", "programs: \\\r\n\tqix --root \\n\r\nmode: one\r\n",
                 RegistrationResult::Added, "programs: \\\r\n\tqix --root \\n\\\r\n" + kEntry + "\r\nmode: one\r\n"},
        TextCase{"a resource named like the list inside another value is not the list",
                 "textLiteral: \\\nprograms: x\nprograms: \\\n\tqix --root \\n\n", RegistrationResult::Added,
                 "textLiteral: \\\nprograms: x\nprograms: \\\n\tqix --root \\n\\\n" + kEntry + "\n"},
        // Comments and directives end at their line end, as the X resource parser reads them.
        TextCase{"a comment ending in a backslash before the list",
                 "! old list follows \\\nprograms: \\\n\tqix --root \\n\n", RegistrationResult::Added,
                 "! old list follows \\\nprograms: \\\n\tqix --root \\n\\\n" + kEntry + "\n"},
        TextCase{"a directive ending in a backslash before the list",
                 "#  note \\\n  programs: \\\n\tqix --root \\n\n", RegistrationResult::Added,
                 "#  note \\\n  programs: \\\n\tqix --root \\n\\\n" + kEntry + "\n"},
        TextCase{"a value ending in an escaped backslash does not continue",
                 "textFile: C:\\\\\nprograms: \\\n\tqix --root \\n\n", RegistrationResult::Added,
                 "textFile: C:\\\\\nprograms: \\\n\tqix --root \\n\\\n" + kEntry + "\n"},
        TextCase{"a value ending in an escaped backslash and a continuing one does",
                 "textFile: C:\\\\\\\nprograms: x\n", RegistrationResult::NoProgramsList, ""},
        TextCase{"listed by name", "programs: \\\n\tvortelle -root \\n\n", RegistrationResult::AlreadyListed, ""},
        TextCase{"listed by path, disabled, with a visual and a label",
                 "programs: \\\n- GL: \"Vortelle\" /usr/libexec/xscreensaver/vortelle --root --design Star \\n\\\n"
                 "\tqix --root \\n\n",
                 RegistrationResult::ListedDisabled, ""},
        TextCase{"listed twice, once enabled", "programs: \\\n-\tvortelle --root \\n\\\n\tvortelle -root \\n\n",
                 RegistrationResult::AlreadyListed, ""},
        TextCase{"a near name is another program", "programs: \\\n\tvortellex --root \\n\n",
                 RegistrationResult::Added, "programs: \\\n\tvortellex --root \\n\\\n" + kEntry + "\n"},
        TextCase{"no list at all", "mode: one\nselected: 3\n", RegistrationResult::NoProgramsList, ""}));

// A whole file in the daemon's own layout must gain exactly the stored expected insertion and keep
// every other byte.
TEST(RegistrationText, DaemonWrittenFileGainsOneLineAndKeepsTheRest) {
    const Registration r = RegisterInXScreenSaverText(readFile(dataFile("xscreensaver-daemon.txt")), kCommand);
    ASSERT_EQ(r.result, RegistrationResult::Added);
    EXPECT_EQ(r.text, readFile(dataFile("xscreensaver-daemon.expected")));
}

// ---------------------------------------------------------------------------
// The file: replaced atomically when the entry is added, untouched otherwise.

class RegistrationFile : public ::testing::Test {
protected:
    // The directory name carries the process id and the test name, so concurrent runs and separate
    // tests never share it. remove_all first clears whatever an interrupted run left behind.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vortelle-registration-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / ".xscreensaver";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    fs::path path_;
};

// The settings path is a symlink to a 0640 file (owner read and write, group read). Registering
// must edit the target through the link, leave the path a symlink, and keep the mode. A second run
// reports "already" and leaves the bytes as the first run wrote them.
TEST_F(RegistrationFile, AddsOnceKeepingModeAndLink) {
    const fs::path real = dir_ / "dotfiles-xscreensaver";
    fs::copy_file(dataFile("xscreensaver-daemon.txt"), real);
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, path_);

    const RegistrationOutcome first = RegisterInXScreenSaverFile(path_.string(), kCommand);
    EXPECT_EQ(first.exitCode, 0) << first.message;
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(readFile(real), readFile(dataFile("xscreensaver-daemon.expected")));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const RegistrationOutcome second = RegisterInXScreenSaverFile(path_.string(), kCommand);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_NE(second.message.find("already"), std::string::npos) << second.message;
    EXPECT_EQ(readFile(real), readFile(dataFile("xscreensaver-daemon.expected")));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// Each case must exit 1 with a message naming the reason and quoting kEntry. The path must not
// appear or vanish, and a regular file must keep its bytes.
TEST_F(RegistrationFile, RefusesWhatItMustNotChangeAndSaysWhatToAdd) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        const char* mentions;
    };
    const Case cases[] = {
        {"absent", [](const fs::path&) {}, "does not exist"},
        {"unreadable (a directory)", [](const fs::path& p) { fs::create_directory(p); }, "cannot be read"},
        {"no programs list", [](const fs::path& p) { writeFile(p, "mode: one\nselected: 4\n"); }, "no programs:"},
    };
    for (const Case& c : cases) {
        // The cases share path_, so each one starts from nothing.
        fs::remove_all(path_);
        c.prepare(path_);
        const bool existed = fs::exists(path_);
        // Only a regular file has text to compare afterwards; the absent and directory cases skip
        // this.
        const std::string before = fs::is_regular_file(path_) ? readFile(path_) : "";
        const RegistrationOutcome outcome = RegisterInXScreenSaverFile(path_.string(), kCommand);
        EXPECT_EQ(outcome.exitCode, 1) << c.what;
        EXPECT_NE(outcome.message.find(c.mentions), std::string::npos) << c.what << ": " << outcome.message;
        EXPECT_NE(outcome.message.find(kEntry), std::string::npos) << c.what << ": no line to add by hand";
        EXPECT_EQ(fs::exists(path_), existed) << c.what;
        if (fs::is_regular_file(path_)) {
            EXPECT_EQ(readFile(path_), before) << c.what;
        }
    }
}

// Opening a FIFO for reading blocks until a writer appears, so the registration runs on another
// thread and must finish within 5 s.
TEST_F(RegistrationFile, AFifoIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    auto registering = std::async(std::launch::async, [&] { return RegisterInXScreenSaverFile(path_.string(), kCommand); });
    // If it is not done, the write end is opened without blocking. With the registration waiting
    // as a reader, this open succeeds and releases it. Without that, the std::async future's
    // destructor would wait for the task and the test would never end.
    if (registering.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // It waits for a writer: give it one, so the test ends.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        FAIL() << "still waiting on the FIFO after 5 s";
    }
    const RegistrationOutcome outcome = registering.get();
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.message.find("FIFO"), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find(kEntry), std::string::npos) << "no line to add by hand: " << outcome.message;
    // lstat checks the path itself, which must still be a FIFO afterwards.
    struct stat st {};
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A leading "-" before the entry marks it disabled. The run exits 0, says the entry is disabled
// and how to enable it, does not claim the list already has it, and leaves the file unchanged.
TEST_F(RegistrationFile, ADisabledEntryIsLeftAndSaidToBeDisabled) {
    const std::string text = "programs: \\\n-\t\t\t\tvortelle --root\t\t\t\t    \\n\\\n\tqix --root \\n\n";
    writeFile(path_, text);
    const RegistrationOutcome outcome = RegisterInXScreenSaverFile(path_.string(), kCommand);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.message.find("disabled"), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("Enable it"), std::string::npos) << outcome.message;
    EXPECT_EQ(outcome.message.find("already lists"), std::string::npos) << outcome.message;
    EXPECT_EQ(readFile(path_), text);
}

TEST_F(RegistrationFile, LeavesAReadOnlyFileAlone) {
    // Root passes file permission checks, so a read-only mode would not stop the write.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    fs::copy_file(dataFile("xscreensaver-daemon.txt"), path_);
    // 0400: readable but not writable by its owner.
    fs::permissions(path_, fs::perms::owner_read);
    const RegistrationOutcome outcome = RegisterInXScreenSaverFile(path_.string(), kCommand);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.message.find("not writable"), std::string::npos) << outcome.message;
    EXPECT_EQ(readFile(path_), readFile(dataFile("xscreensaver-daemon.txt")));
}

}  // namespace
}  // namespace vortelle::app
