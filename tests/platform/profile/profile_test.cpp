/*
 * Tests IniFileProfile, a settings store kept in an INI text file, from parsing and lookup through
 * to how writes rewrite the file. Each test works in its own TempDir, writes the starting text
 * with writeFile, and checks the result with readFile, GetString and stat inode numbers. A write
 * edits one value in place and saves by writing a temporary named with the process id, then
 * renaming it over the file, which gives the file a new inode. Writers coordinate through a lock
 * file beside the settings file, and links are followed to their target. Anything that is not a
 * readable regular file is refused, and problems go once to an optional callback and to Problem().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/profile/profile.h"

namespace vortelle::platform {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test.
struct TempDir {
    // mkdtemp fills in the XXXXXX of the local array and returns a pointer into it, so the name is
    // copied into path before the array goes out of scope.
    TempDir() {
        char pattern[] = "/tmp/vortelle-profile-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code error;
        // Owner access to the directory is restored before removal, and the error_code overloads
        // are used so cleanup in a destructor does not throw.
        fs::permissions(path, fs::perms::owner_all, error);
        fs::remove_all(path, error);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& text) {
    // The unnamed stream is flushed and closed at the end of the statement, before the caller
    // reads or opens the file.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ParseInteger, ReadsAsTheRunTimeConversionDoes) {
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    // Leading blanks and one sign are accepted and digits stop at the first other character; text
    // without digits gives 0, and 4294967295 wraps to -1 in 32 bits rather than saturating.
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
    // Sections and keys match without regard to case, and names are trimmed of blanks, as SYMMETRY
    // and " Quoted " show.
    const std::string s = "screensaver.vortel";
    EXPECT_EQ(profile.GetString(s, "SYMMETRY", "d", 100), "12");
    // A matching pair of double or single quotes is removed and the blanks inside it are kept; an
    // unmatched opening quote stays part of the value.
    EXPECT_EQ(profile.GetString(s, " Quoted ", "d", 100), "  spaced  ");
    EXPECT_EQ(profile.GetString(s, "Single", "d", 100), "x");
    EXPECT_EQ(profile.GetString(s, "Unbalanced", "d", 100), "\"open");
    EXPECT_EQ(profile.GetString(s, "Empty", "d", 100), "");
    EXPECT_EQ(profile.GetString(s, "Missing", "default", 100), "default");
    // The size counts a terminating byte as a C buffer does: 4 leaves three characters of
    // "default", and 5 cuts the Neon value to "Neon".
    EXPECT_EQ(profile.GetString(s, "Missing", "default", 4), "def");
    // Of two spellings of one key in a section, the first in the file wins.
    EXPECT_EQ(profile.GetString(s, "Twice", "d", 100), "first");
    EXPECT_EQ(profile.GetString(s, "Neon", "d", 100), "Neon Dahlia,7,0, 1");
    EXPECT_EQ(profile.GetString(s, "Neon", "d", 5), "Neon");
    EXPECT_EQ(profile.GetString("Nowhere", "Key", "d", 100), "d");
    EXPECT_EQ(profile.GetInt(s, "Symmetry", 7), 12);
    // An empty value is not taken as a number, so GetInt returns its default, where
    // ParseInteger("") gives 0.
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
    // The key is found without regard to case, but the line keeps the file's own spelling, RedMin.
    ASSERT_TRUE(profile.WriteString("ScreenSaver.Vortel", "redmin", "50"));
    // A new key goes after the last key of its section, and a new section goes at the end of the
    // file.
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
    // A save renames a new file into place and gives it a new inode, so an unchanged inode shows
    // that writing the value already present saved nothing.
    ASSERT_TRUE(profile.WriteString("ScreenSaver.Vortel", "Speed", "80"));
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // Values that would add lines of their own are refused.
    EXPECT_FALSE(profile.WriteString("ScreenSaver.Vortel", "Speed", "1\n[Evil]\nx=1"));
    EXPECT_EQ(readFile(path).find("[Evil]"), std::string::npos);
}

TEST(IniFileProfile, AWriteKeepsLinesThatAreNotKeys) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    writeFile(path, "stray words before any section\n[S]\njunk line here\nK=1\n[S2]\nX=2\n");
    IniFileProfile profile(path);
    // A line without '=' is not a key and cannot be looked up by its text, yet the rewrite keeps
    // it, as it keeps stray text before the first section.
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
    IniFileProfile profile(path);
    EXPECT_EQ(profile.GetString("S", "K", "none", 10), "none");
    ASSERT_TRUE(profile.WriteString("S", "K", "v"));
    EXPECT_EQ(profile.GetString("S", "K", "none", 10), "v");
    // Missing parent directories are made by the write, and no temporary named with this process
    // id remains after it succeeds.
    EXPECT_FALSE(fs::exists(path + ".tmp." + std::to_string(::getpid())));
}

TEST(IniFileProfile, UnreadableFilesAreNeverOverwritten) {
    // Root is not bound by mode bits and could read the file anyway.
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
    TempDir dir;
    const std::string path = dir.file("control.ini");
    writeFile(path, "[S]\nK=1\n");
    ::chmod(path.c_str(), 0000);
    IniFileProfile unreadable(path);
    EXPECT_EQ(unreadable.GetString("S", "K", "d", 10), "d");
    // The file could not be read, so writing a replacement would lose whatever it holds; the write
    // fails and the bytes stay as they were.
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
    // The directory would allow a rename over the file, yet the write fails and the read-only file
    // keeps its bytes.
    EXPECT_FALSE(profile.WriteString("S", "K", "2"));
    EXPECT_EQ(readFile(path), "[S]\nK=1\n");
}

TEST(IniFileProfile, FileWithBytesTheParserWouldDropIsKept) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    // The 24 bytes include a NUL after "K=1\n"; the explicit length keeps the string from ending
    // at it.
    const std::string content = std::string("[S]\nK=1\n\0garbage[T]\nX=2\n", 24);
    writeFile(path, content);
    IniFileProfile profile(path);
    // Content with a NUL is refused as a whole, so even K, which comes before the NUL, reads as
    // the default.
    EXPECT_EQ(profile.GetString("S", "K", "d", 10), "d");
    EXPECT_FALSE(profile.WriteString("S", "K", "3"));
    EXPECT_EQ(readFile(path), content);
}

TEST(IniFileProfile, ReadsSeeAnotherWritersChanges) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    // Two objects on one path: the reader must notice each change on disk rather than keep what it
    // read first.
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
    constexpr int kKeys = 500;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        // Each child writes its own 500 keys, so if the two read-modify-write cycles overlapped
        // without coordination, one child's keys would drop the other's.
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            IniFileProfile profile(path);
            // The call comes before && ok, so every write still runs after one has failed, and any
            // failure sticks.
            bool ok = true;
            for (int i = 0; i < kKeys; ++i)
                ok = profile.WriteString("S", "P" + std::to_string(child) + "_" + std::to_string(i), std::to_string(i)) && ok;
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Each child reports through its exit status whether all of its writes succeeded.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    IniFileProfile profile(path);
    int found = 0;
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < kKeys; ++i)
            found += profile.GetString("S", "P" + std::to_string(child) + "_" + std::to_string(i), "", 10) ==
                     std::to_string(i);
    // Every key of both children must be present, with its own value.
    EXPECT_EQ(found, 2 * kKeys);
}


// A write replaces the bytes of one value and nothing else; what a fresh
// reader then sees agrees with the write.
TEST(IniFileProfile, AWriteChangesOnlyTheValueItWrites) {
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    };
    // Each case gives the file before, one write, and the exact bytes after. A duplicate of the
    // key is removed, and CR LF files get CR LF on the new line. A header without ']' starts no
    // section, so keys under it belong to none. A new key goes after the last key of the section's
    // last block, before blank lines, and a new section is set off by a blank line except in an
    // empty file.
    const Case cases[] = {
        {"bare lines keep their place and take no value", "[S]\nstray\nA=1\nCheese\n", "S", "Cheese", "5",
         "[S]\nstray\nA=1\nCheese=5\nCheese\n"},
        {"blanks around name and value stay", "[S]\n  A  =  1  \n", "S", "a", "2", "[S]\n  A  =  2  \n"},
        {"duplicates go", "[S]\nA=1\nB=0\na=3\n", "S", "A", "2", "[S]\nA=2\nB=0\n"},
        {"a comment at the end stays", "[S]\nA=1\n; end\n", "S", "A", "2", "[S]\nA=2\n; end\n"},
        {"no final line break", "[S]\nA=1", "S", "B", "2", "[S]\nA=1\nB=2\n"},
        {"CR LF lines", "[S]\r\nA=1\r\n\r\n[T]\r\n", "S", "B", "2", "[S]\r\nA=1\r\nB=2\r\n\r\n[T]\r\n"},
        {"keys after a broken header are no section's", "[S]\nA=1\n[T\nA=9\n", "S", "A", "2",
         "[S]\nA=2\n[T\nA=9\n"},
        {"new key after the last key of a section met twice", "[S]\nA=1\n[T]\nX=1\n[s]\nB=1\n\n", "S", "C", "3",
         "[S]\nA=1\n[T]\nX=1\n[s]\nB=1\nC=3\n\n"},
        {"new section", "[S]\nA=1\n", "T", "K", "v", "[S]\nA=1\n\n[T]\nK=v\n"},
        {"empty file", "", "S", "A", "1", "[S]\nA=1\n"},
        {"UTF-8 signature", "\xEF\xBB\xBF[S]\nA=1\n", "S", "A", "2", "\xEF\xBB\xBF[S]\nA=2\n"},
        {"empty value", "[S]\nA=\nB=1\n", "S", "A", "x", "[S]\nA=x\nB=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("control.ini");
        writeFile(path, c.before);
        IniFileProfile profile(path);
        ASSERT_TRUE(profile.WriteString(c.section, c.key, c.value));
        EXPECT_EQ(readFile(path), c.after);
        // A second object parses the written bytes from scratch, so the value must survive a fresh
        // read and not only the writer's own state.
        IniFileProfile fresh(path);
        EXPECT_EQ(fresh.GetString(c.section, c.key, "missing", 100), c.value);
    }
}

TEST(IniFileProfile, UpdateReadsTheFileAsItIsAndSavesOnce) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    writeFile(path, "[S]\nA=1\n");
    IniFileProfile profile(path);
    EXPECT_EQ(profile.GetString("S", "A", "d", 10), "1");  // cached
    writeFile(path, "[S]\nA=2\n");                         // another writer
    struct stat before {};
    ::stat(path.c_str(), &before);
    // Inside Update the callback sees the file as it is now on disk, reads its own writes at once,
    // and the file is saved once after the callback returns.
    ASSERT_TRUE(profile.Update([](Profile& file) {
        EXPECT_EQ(file.GetString("S", "A", "d", 10), "2");
        file.WriteString("S", "B", "1");
        EXPECT_EQ(file.GetString("S", "B", "d", 10), "1");  // its own writes are seen at once
        file.WriteString("S", "B", "2");
        file.WriteString("S", "C", " 3 ");
    }));
    // B keeps only its last value, and C's surrounding blanks are stored as written.
    EXPECT_EQ(readFile(path), "[S]\nA=2\nB=2\nC= 3 \n");
    // Blanks around a value are trimmed on reading, so " 3 " reads back as "3".
    EXPECT_EQ(profile.GetString("S", "C", "d", 10), "3");
    // Only changes are saved.
    struct stat mid {};
    ::stat(path.c_str(), &mid);
    ASSERT_TRUE(profile.Update([](Profile& file) { file.WriteString("S", "A", "2"); }));
    struct stat after {};
    ::stat(path.c_str(), &after);
    // The first update saved and gave the file a new inode; the second wrote a value already
    // present and saved nothing.
    EXPECT_NE(before.st_ino, mid.st_ino);
    EXPECT_EQ(mid.st_ino, after.st_ino);
}

// What is not a regular file is never opened for reading, never written and
// never replaced, and is reported once.
TEST(IniFileProfile, OnlyRegularFilesAreReadOrWritten) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        bool needsRoot;
    };
    // Each case puts something other than a regular file at the path; a device node can only be
    // made by root, and that case is skipped for anyone else.
    const Case cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, false},
        {"symbolic link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, false},
        {"directory", [](const std::string& p) { fs::create_directory(p); }, false},
        {"symbolic link to a directory", [](const std::string& p) { fs::create_directory_symlink("/", p); }, false},
        {"device node",
         [](const std::string& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0); }, true},
        {"symbolic link loop", [](const std::string& p) { fs::create_symlink(p, p); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        TempDir dir;
        const std::string path = dir.file("control.ini");
        c.make(path);
        struct stat before {};
        ::lstat(path.c_str(), &before);
        std::vector<std::string> reports;
        IniFileProfile profile(path, [&](const std::string& message) { reports.push_back(message); });
        EXPECT_EQ(profile.GetString("S", "K", "d", 10), "d");
        EXPECT_FALSE(profile.WriteString("S", "K", "1"));
        EXPECT_FALSE(profile.Update([](Profile& file) { file.WriteString("S", "K", "2"); }));
        EXPECT_EQ(profile.GetString("S", "Other", "d", 10), "d");
        // Four calls, one report: the problem is reported on first use and not again.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(path), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("cannot be read"), std::string::npos) << reports[0];
        EXPECT_EQ(profile.Problem(), reports[0]);
        struct stat after {};
        ::lstat(path.c_str(), &after);
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_mode, after.st_mode);
        // Refusal happens before a lock file is made beside the path.
        EXPECT_FALSE(fs::exists(dir.file("control.ini.lock")));  // nothing made beside it
    }
}

TEST(IniFileProfile, WritesGoThroughSymbolicLinksToTheirTarget) {
    TempDir dir;
    fs::create_directory(dir.path / "real");
    const std::string target = dir.file("real/control.ini");
    writeFile(target, "[S]\nA=1\n");
    // The relative target is resolved from the link's own directory, and the path reaches the file
    // through two links.
    fs::create_symlink("real/control.ini", dir.path / "hop");  // relative, two links deep
    fs::create_symlink(dir.path / "hop", dir.path / "control.ini");
    const std::string path = dir.file("control.ini");
    IniFileProfile profile(path);
    EXPECT_EQ(profile.GetString("S", "A", "d", 10), "1");
    ASSERT_TRUE(profile.WriteString("S", "A", "2"));
    // The path stays a link; the new content lands in the final target.
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(readFile(target), "[S]\nA=2\n");
    EXPECT_EQ(profile.GetString("S", "A", "d", 10), "2");

    // A dangling link: the first write creates its target.
    const std::string dangling = dir.file("dangling.ini");
    // The link points at a file that does not exist yet.
    fs::create_symlink("real/new.ini", dangling);
    IniFileProfile fresh(dangling);
    ASSERT_TRUE(fresh.WriteString("S", "A", "3"));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(readFile(dir.file("real/new.ini")), "[S]\nA=3\n");
}

TEST(IniFileProfile, UnusableContentIsReportedOnceAndKept) {
    struct Case {
        const char* name;
        std::string content;
    };
    // Four bytes of header plus kMaxProfileBytes semicolons put the second file four bytes over
    // the limit.
    const Case cases[] = {
        {"NUL byte", std::string("[S]\nK=1\n\0[T]\n", 14)},
        {"larger than any settings file", "[S]\n" + std::string(kMaxProfileBytes, ';')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("control.ini");
        writeFile(path, c.content);
        int reports = 0;
        IniFileProfile profile(path, [&](const std::string&) { ++reports; });
        EXPECT_EQ(profile.GetString("S", "K", "d", 10), "d");
        EXPECT_FALSE(profile.WriteString("S", "K", "3"));
        EXPECT_EQ(reports, 1);
        // The refused write leaves the file at its original size.
        EXPECT_EQ(fs::file_size(path), c.content.size());
        // Mended by hand: read again, and nothing more is said.
        writeFile(path, "[S]\nK=4\n");
        // Once the file has changed it is read again, and the problem clears without another
        // report.
        EXPECT_EQ(profile.GetString("S", "K", "d", 10), "4");
        EXPECT_EQ(profile.Problem(), "");
        EXPECT_EQ(reports, 1);
    }
}

// A writer killed between its temporary and the rename leaves the temporary;
// the next write removes those whose writer is gone, and only those.
TEST(IniFileProfile, TemporariesOfKilledWritersAreRemovedAtTheNextWrite) {
    TempDir dir;
    const std::string path = dir.file("control.ini");
    writeFile(path, "[S]\nA=1\n");
    // A one-megabyte value makes each save slow, so a kill often lands between writing the
    // temporary and the rename.
    const std::string big(1 << 20, 'x');
    // Forty rounds with delays from 2 to 11 ms spread the moment of the kill across the save.
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            IniFileProfile profile(path);
            // The child writes forever, so only SIGKILL stops it, leaving whatever it had half
            // done.
            for (int i = 0;; ++i) profile.WriteString("S", "Big", big + std::to_string(i));
        }
        ::usleep(useconds_t(2000 + 1000 * (round % 10)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // One made for certain, by a process that is gone, and one of a live process.
    const pid_t gone = ::fork();
    // The child exits at once and is reaped, so its process id belongs to no live process unless
    // the id has been reused.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    writeFile(path + ".tmp." + std::to_string(gone), "partial");
    // The parent of this test process is alive, so a temporary bearing its id must be left alone.
    const std::string live = path + ".tmp." + std::to_string(::getppid());
    writeFile(live, "someone else's");

    IniFileProfile profile(path);
    ASSERT_TRUE(profile.WriteString("S", "A", "2"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Only the settings file, its lock file and the live process's temporary remain; the
    // temporaries of all killed children are gone.
    EXPECT_EQ(left, (std::vector<std::string>{"control.ini", "control.ini.lock", fs::path(live).filename().string()}));
    EXPECT_EQ(profile.GetString("S", "A", "d", 10), "2");
}

}  // namespace
}  // namespace vortelle::platform
