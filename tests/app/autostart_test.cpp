/*
 * Tests the autostart entry against a fresh temporary directory, covering where the file is
 * placed, how the Exec line quotes and escapes the program, and installing and removing it. The
 * install test reuses one file across repeated installs to check that an unchanged entry is left
 * as is and a changed one is replaced without leftovers. Failures come back as an exit code and a
 * message, not as a crash.
 */
#include "app/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vortelle::app {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes so the comparison with AutostartEntry is exact.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six Xs in place, giving each test its own directory that TearDown
        // removes.
        char pattern[] = "/tmp/vortelle-autostart.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // With no configuration home given, the entry lands under dir_/.config/autostart, which
        // does not exist yet, so install must create the directories.
        path_ = AutostartPath(dir_.string(), nullptr);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string path_;
};

// The configuration home is used only when it is absolute; null, empty and relative values all
// fall back to .config under the home directory.
TEST(AutostartPlace, ConfigHomeWhenAbsoluteElseDotConfig) {
    EXPECT_EQ(AutostartPath("/home/u", "/cfg"), "/cfg/autostart/vortelle-idle.desktop");
    EXPECT_EQ(AutostartPath("/home/u", nullptr), "/home/u/.config/autostart/vortelle-idle.desktop");
    EXPECT_EQ(AutostartPath("/home/u", ""), "/home/u/.config/autostart/vortelle-idle.desktop");
    EXPECT_EQ(AutostartPath("/home/u", "relative"), "/home/u/.config/autostart/vortelle-idle.desktop");
}

// A path without spaces stays unquoted; a path with a space is wrapped in double quotes.
TEST(AutostartEntryText, QuotesAndEscapesTheProgramAsDesktopEntriesDo) {
    EXPECT_NE(AutostartEntry("vortelle").find("\nExec=vortelle --idle\n"), std::string::npos);
    EXPECT_NE(AutostartEntry("/opt/my saver/vortelle").find("\nExec=\"/opt/my saver/vortelle\" --idle\n"),
              std::string::npos);
    // '$' is escaped in the quotes, the backslash doubled again as in any value; '%' doubled.
    EXPECT_NE(AutostartEntry("/opt/$x/100%/vortelle").find("\nExec=\"/opt/\\\\$x/100%%/vortelle\" --idle\n"),
              std::string::npos);
}

TEST_F(AutostartTest, InstallMakesTheDirectoryAndIsIdempotent) {
    const AutostartOutcome first = InstallAutostart(path_, "/usr/bin/vortelle");
    ASSERT_EQ(first.exitCode, 0) << first.message;
    EXPECT_EQ(Read(path_), AutostartEntry("/usr/bin/vortelle"));
    // The inode is recorded so that the second install can be shown not to have written a new
    // file.
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);

    // The same entry again: the file is left as it is (same inode, nothing rewritten).
    const AutostartOutcome again = InstallAutostart(path_, "/usr/bin/vortelle");
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.message.find("already"), std::string::npos);
    struct stat after {};
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A moved program: the entry is replaced whole, never left half written.
    ASSERT_EQ(InstallAutostart(path_, "/opt/vortelle").exitCode, 0);
    EXPECT_EQ(Read(path_), AutostartEntry("/opt/vortelle"));
    // After an entry is replaced, the directory must hold only the entry itself.
    for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path()))
        EXPECT_EQ(entry.path().filename(), "vortelle-idle.desktop") << "a temporary was left behind";
}

TEST_F(AutostartTest, RemoveTakesTheEntryAwayAndThenHasNothingToDo) {
    ASSERT_EQ(InstallAutostart(path_, "vortelle").exitCode, 0);
    EXPECT_EQ(RemoveAutostart(path_).exitCode, 0);
    EXPECT_FALSE(fs::exists(path_));
    const AutostartOutcome again = RemoveAutostart(path_);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.message.find("nothing to remove"), std::string::npos);
}

TEST_F(AutostartTest, AnUnwritablePlaceIsReportedNotCrashed) {
    const fs::path blocked = dir_ / "file";
    // A regular file used as the configuration home means no directory can be created beneath it.
    std::ofstream(blocked) << "x";
    // The configuration directory is a file: nothing can be made under it.
    const AutostartOutcome outcome = InstallAutostart(AutostartPath(dir_.string(), blocked.c_str()), "vortelle");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.message.find("cannot"), std::string::npos);
}

}  // namespace
}  // namespace vortelle::app
