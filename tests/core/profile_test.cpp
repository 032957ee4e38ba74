/*
 * Tests IniFileProfile and ParseInteger on real files in a fresh temporary directory per test.
 * Reading covers case-insensitive and trimmed names, quote stripping, duplicate keys, capacity
 * truncation and fallbacks. Writing covers in-place key replacement that keeps comments and stray
 * lines, creation of missing directories, and refusal when the existing file is unreadable,
 * read-only or holds bytes the parser drops. Two tests check that reads see writes made through
 * another profile or another process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/profile.h"

namespace vortelle::platform {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test.
struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/vortelle-profile-XXXXXX";
        path = mkdtemp(pattern);
    }
    // Permissions are restored so files a test set to 0000 or 0444 can still be deleted; errors
    // are ignored.
    ~TempDir() {
        std::error_code error;
        fs::permissions(path, fs::perms::owner_all, error);
        fs::remove_all(path, error);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

// Binary mode keeps bytes such as NUL exactly, which the byte-for-byte comparisons need.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Leading blanks are skipped and a sign must be followed directly by digits, so "- 5" gives 0.
// Parsing stops at the first non-digit. The result wraps at 32 bits: 4294967295, which is 2^32 -
// 1, reads as -1.
TEST(ParseInteger, ReadsAsTheRunTimeConversionDoes) {
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    for (const Case& c : {Case{"12", 12}, Case{"12abc", 12}, Case{"-5", -5}, Case{"+7", 7}, Case{"  \t42", 42},
                          Case{"abc", 0}, Case{"", 0}, Case{"- 5", 0}, Case{"65531", 65531}, Case{"4294967295", -1}})
        EXPECT_EQ(ParseInteger(c.text), c.expected) << '"' << c.text << '"';
}

TEST(IniFileProfile, ReadSemantics) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    writeFile(path,
              "; a comment\n"
              "[Other]\nKey=other\n"
              "[ScreenSaver.Vortel]\n"
              "  Symmetry  =  12  \n"
              "Quoted=\"  spaced  \"\n"
              "Single='x'\n"
              "Unbalanced=\"open\n"
              "Empty=\n"
              "Twice=first\n"
              "twice=second\n"
              "Neon=Neon Dahlia,7,0, 1\n");
    IniFileProfile profile(path);
    // The section is named in lower case while the file has mixed case, so section lookup ignores
    // case just as key lookup does for "SYMMETRY".
    const std::string s = "screensaver.vortel";
    EXPECT_EQ(profile.GetString(s, "SYMMETRY", "d", 100), "12");
    // Spaces around the key name are ignored. Matching outer quotes of either kind are stripped
    // and the inner spaces kept, while an unbalanced quote stays part of the value.
    EXPECT_EQ(profile.GetString(s, " Quoted ", "d", 100), "  spaced  ");
    EXPECT_EQ(profile.GetString(s, "Single", "d", 100), "x");
    EXPECT_EQ(profile.GetString(s, "Unbalanced", "d", 100), "\"open");
    EXPECT_EQ(profile.GetString(s, "Empty", "d", 100), "");
    EXPECT_EQ(profile.GetString(s, "Missing", "default", 100), "default");
    // Capacity counts a terminator: 4 keeps three characters of the fallback, and 5 keeps "Neon"
    // of the stored value.
    EXPECT_EQ(profile.GetString(s, "Missing", "default", 4), "def");
    // Keys that differ only in case are duplicates, and the first one in the section wins.
    EXPECT_EQ(profile.GetString(s, "Twice", "d", 100), "first");
    EXPECT_EQ(profile.GetString(s, "Neon", "d", 100), "Neon Dahlia,7,0, 1");
    EXPECT_EQ(profile.GetString(s, "Neon", "d", 5), "Neon");
    EXPECT_EQ(profile.GetString("Nowhere", "Key", "d", 100), "d");
    EXPECT_EQ(profile.GetInt(s, "Symmetry", 7), 12);
    // An empty value gives GetInt's fallback, not 0.
    EXPECT_EQ(profile.GetInt(s, "Empty", 7), 7);
    EXPECT_EQ(profile.GetInt(s, "Missing", 7), 7);
}

TEST(IniFileProfile, WritesReplaceOneKeyAndKeepTheRest) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    writeFile(path,
              "; keep me\n"
              "[ScreenSaver.Vortel]\n"
              "RedMin=40\n"
              "; and me\n"
              "Speed=80\n"
              "[Later]\n"
              "Other=1\n");
    IniFileProfile profile(path);
    // Lower-case "redmin" matches the existing RedMin line.
    ASSERT_TRUE(profile.WriteString("ScreenSaver.Vortel", "redmin", "50"));
    // An empty value still creates the key.
    ASSERT_TRUE(profile.WriteString("ScreenSaver.Vortel", "NewKey", ""));
    ASSERT_TRUE(profile.WriteString("Brand New", "Key", "v"));
    const std::string text = readFile(path);
    EXPECT_NE(text.find("; keep me"), std::string::npos);
    EXPECT_NE(text.find("; and me"), std::string::npos);
    EXPECT_NE(text.find("RedMin=50"), std::string::npos) << text;  // the original spelling stays
    EXPECT_LT(text.find("Speed=80"), text.find("NewKey="));          // appended to its section
    EXPECT_LT(text.find("NewKey="), text.find("[Later]"));
    EXPECT_LT(text.find("Other=1"), text.find("[Brand New]"));      // new section at the end
    EXPECT_EQ(profile.GetString("ScreenSaver.Vortel", "NewKey", "d", 10), "");

    // A write that changes nothing leaves the file as it was.
    struct stat before {};
    ::stat(path.c_str(), &before);
    // Writing the value already stored keeps the same inode, which shows the file was not
    // replaced.
    ASSERT_TRUE(profile.WriteString("ScreenSaver.Vortel", "Speed", "80"));
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // Values that would add lines of their own are refused.
    EXPECT_FALSE(profile.WriteString("ScreenSaver.Vortel", "Speed", "1\n[Evil]\nx=1"));
    // The refused write leaves no trace of the injected section.
    EXPECT_EQ(readFile(path).find("[Evil]"), std::string::npos);
}

TEST(IniFileProfile, AWriteKeepsLinesThatAreNotKeys) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    writeFile(path, "stray words before any section\n[S]\njunk line here\nK=1\n[S2]\nX=2\n");
    IniFileProfile profile(path);
    // A line without '=' is not a key, so its lookup gives the fallback; a write to another key
    // must still keep that line.
    EXPECT_EQ(profile.GetString("S", "junk line here", "default", 10), "default");  // not a key
    ASSERT_TRUE(profile.WriteString("S", "K", "2"));
    const std::string text = readFile(path);
    EXPECT_NE(text.find("stray words before any section"), std::string::npos) << text;
    EXPECT_NE(text.find("junk line here"), std::string::npos) << text;
    EXPECT_NE(text.find("X=2"), std::string::npos) << text;
    EXPECT_EQ(profile.GetString("S", "K", "d", 10), "2");
}

TEST(IniFileProfile, CreatesTheFileAndDirectoryOnFirstWrite) {
    TempDir dir;
    const std::string path = dir.file("deep/er/control.ini");
    // A missing file reads as the fallback, and the first write creates both deep/er and the file.
    IniFileProfile profile(path);
    EXPECT_EQ(profile.GetString("S", "K", "none", 10), "none");
    ASSERT_TRUE(profile.WriteString("S", "K", "v"));
    EXPECT_EQ(profile.GetString("S", "K", "none", 10), "v");
    // The write goes through a temporary file named with the process id, and that file must not be
    // left behind.
    EXPECT_FALSE(fs::exists(path + ".tmp." + std::to_string(::getpid())));
}

TEST(IniFileProfile, UnreadableFilesAreNeverOverwritten) {
    // Root ignores file permissions, so the 0000 file would stay readable and the checks would
    // prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
    TempDir dir;
    const std::string path = dir.file("control.ini");
    writeFile(path, "[S]\nK=1\n");
    ::chmod(path.c_str(), 0000);
    IniFileProfile unreadable(path);
    EXPECT_EQ(unreadable.GetString("S", "K", "d", 10), "d");
    // The write is refused rather than replacing contents the profile could not read.
    EXPECT_FALSE(unreadable.WriteString("S", "Other", "2"));
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(readFile(path), "[S]\nK=1\n");
}

TEST(IniFileProfile, ReadOnlyFileInAWritableDirectoryStaysAsItIs) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    writeFile(path, "[S]\nK=1\n");
    ::chmod(path.c_str(), 0444);
    IniFileProfile profile(path);
    // The write is refused even though the directory itself would allow a new file to be created.
    EXPECT_FALSE(profile.WriteString("S", "K", "2"));
    EXPECT_EQ(readFile(path), "[S]\nK=1\n");
}

TEST(IniFileProfile, FileWithBytesTheParserWouldDropIsKept) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    // The explicit length keeps the NUL and the 15 bytes after it: 8 + 1 + 15 = 24. Building from
    // the literal alone would stop at the NUL.
    const std::string content = std::string("[S]\nK=1\n\0garbage[T]\nX=2\n", 24);
    writeFile(path, content);
    IniFileProfile profile(path);
    // Even K, which comes before the NUL, reads as the fallback. Such a file is not used, and
    // writing is refused so it stays byte for byte as it was.
    EXPECT_EQ(profile.GetString("S", "K", "d", 10), "d");
    EXPECT_FALSE(profile.WriteString("S", "K", "3"));
    EXPECT_EQ(readFile(path), content);
}

TEST(IniFileProfile, ReadsSeeAnotherWritersChanges) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    // Two profiles share one path, so the reader must not reuse what it read before.
    IniFileProfile reader(path), writer(path);
    EXPECT_EQ(reader.GetString("S", "K", "d", 10), "d");
    writer.WriteString("S", "K", "1");
    EXPECT_EQ(reader.GetString("S", "K", "d", 10), "1");
    writer.WriteString("S", "K", "22");
    EXPECT_EQ(reader.GetString("S", "K", "d", 10), "22");
}

// Two processes writing different keys at the same time lose none of them.
TEST(IniFileProfile, ConcurrentWritersKeepEachOthersKeys) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    // Each child writes 500 keys of its own, named P<child>_<i>. Any key lost while the two
    // interleave lowers the final count.
    constexpr int kKeys = 500;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        // The child ends through _exit, which skips the atexit handlers and destructors inherited
        // from the test process.
        if (children[child] == 0) {
            IniFileProfile profile(path);
            bool ok = true;
            for (int i = 0; i < kKeys; ++i)
                ok = profile.WriteString("S", "P" + std::to_string(child) + "_" + std::to_string(i), std::to_string(i)) && ok;
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    IniFileProfile profile(path);
    int found = 0;
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < kKeys; ++i)
            found += profile.GetString("S", "P" + std::to_string(child) + "_" + std::to_string(i), "", 10) ==
                     std::to_string(i);
    // 2 × 500 = 1000 keys must all be present with their values.
    EXPECT_EQ(found, 2 * kKeys);
}

}  // namespace
}  // namespace vortelle::platform
