// Runs the vortelle program itself: headless renders and its exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <QImage>

namespace {

namespace fs = std::filesystem;

// exitCode stays -1 unless the program exited normally.
struct Outcome {
    int exitCode = -1;
    std::string errors;  // what the program wrote on stderr
    std::string output;  // and on stdout
};

// Wraps text in single quotes for the shell. Each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A file that cannot be opened reads as an empty string, which the checks then fail on.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProgramTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the directory, so each
    // test gets a fresh one.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vortelle-render-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // Errors are ignored so cleanup never throws during teardown.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Runs vortelle with no display server and stderr captured.
    Outcome run(const std::vector<std::string>& args) {
        // Each test has a settings file of its own, never the user's.
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VORTELLE_INI=" +
                              quote(path("control.ini")) + " " + quote(VORTELLE_BINARY);
        // Every argument is quoted, so a path with spaces reaches the program as one argument.
        for (const std::string& a : args) command += " " + quote(a);
        const fs::path errors = dir_ / "stderr.txt";
        const fs::path output = dir_ / "stdout.txt";
        // stdin comes from /dev/null so the program never waits on the terminal. stdout and stderr
        // go to files in dir_ that each run overwrites.
        command += " </dev/null >" + quote(output.string()) + " 2>" + quote(errors.string());
        // std::system returns a wait status; a run ended by a signal is reported as -1.
        const int status = std::system(command.c_str());
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.errors = readFile(errors);
        outcome.output = readFile(output);
        return outcome;
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// Summary of a rendered frame used to tell a real pattern from a blank or flooded one.
struct FrameStats {
    std::size_t colours = 0;
    double litShare = 0;  // share of pixels that are not black
};

// Pixels are masked to 24 bits so alpha is ignored, and opaque black counts as unlit. litShare is
// lit pixels over all pixels; a 1280x720 frame has 921600.
FrameStats stats(const QImage& image) {
    std::set<QRgb> colours;
    std::size_t lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y) & 0xFFFFFFu;
            colours.insert(c);
            if (c != 0) ++lit;
        }
    return {colours.size(), double(lit) / double(image.width() * image.height())};
}

// Two renders with seed 42 must match byte for byte, in both the PNG and the trace, and seed 43
// must differ in both.
TEST_F(ProgramTest, SameSeedGivesTheSameBytesAndADifferentSeedADifferentFrame) {
    auto render = [&](const std::string& png, const std::string& trace, const std::string& seed) {
        Outcome o = run({"--render", path(png), "--ticks", "400", "--seed", seed, "--trace", path(trace)});
        EXPECT_EQ(o.exitCode, 0) << o.errors;
    };
    render("a.png", "a.txt", "42");
    render("b.png", "b.txt", "42");
    render("c.png", "c.txt", "43");

    const std::string a = readFile(path("a.png"));
    const std::string traceA = readFile(path("a.txt"));
    ASSERT_GT(a.size(), 1000u);
    // Bytes 1 to 3 of a PNG signature spell "PNG".
    EXPECT_EQ(a.substr(1, 3), "PNG");
    EXPECT_EQ(a, readFile(path("b.png")));
    EXPECT_NE(a, readFile(path("c.png")));

    // The trace records the design and the lines drawn, identically run to run.
    EXPECT_EQ(traceA.rfind("design ", 0), 0u) << traceA.substr(0, 80);
    // The rfind at position 0 above checks that the trace starts with a "design " line; "line "
    // and "pen " records must follow on later lines.
    EXPECT_NE(traceA.find("\nline "), std::string::npos);
    EXPECT_NE(traceA.find("\npen "), std::string::npos);
    EXPECT_EQ(traceA, readFile(path("b.txt")));
    EXPECT_NE(traceA, readFile(path("c.txt")));
}

// Without --size the frame is 1280x720. More than 20 colours and a lit share between 1% and 95%
// mean the frame is neither blank nor filled.
TEST_F(ProgramTest, FrameHasTheDefaultSizeAndShowsThePattern) {
    Outcome o = run({"--render", path("frame.png"), "--seed", "7", "--ticks", "300"});
    ASSERT_EQ(o.exitCode, 0) << o.errors;
    QImage image(QString::fromStdString(path("frame.png")));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 1280);
    EXPECT_EQ(image.height(), 720);
    const FrameStats s = stats(image);
    EXPECT_GT(s.colours, 20u);
    EXPECT_GT(s.litShare, 0.01);
    EXPECT_LT(s.litShare, 0.95);
}

// --size must apply to both the default render and the truecolor display, and neither result may
// be blank.
TEST_F(ProgramTest, SizeAndDisplayOptionsReachTheRender) {
    ASSERT_EQ(run({"--render", path("p.png"), "--size", "320x200", "--seed", "9", "--ticks", "200"}).exitCode, 0);
    ASSERT_EQ(run({"--render", path("t.png"), "--size", "320x200", "--seed", "9", "--ticks", "200", "--display",
                   "truecolor"})
                  .exitCode,
              0);
    QImage palette(QString::fromStdString(path("p.png")));
    QImage trueColour(QString::fromStdString(path("t.png")));
    ASSERT_FALSE(palette.isNull());
    ASSERT_FALSE(trueColour.isNull());
    EXPECT_EQ(palette.size(), QSize(320, 200));
    EXPECT_EQ(trueColour.size(), QSize(320, 200));
    EXPECT_GT(stats(palette).litShare, 0.01);
    EXPECT_GT(stats(trueColour).litShare, 0.01);
}

// The default length, --seconds 10 and --ticks 500 give identical bytes, so a second is 50 ticks
// here. --seconds 9 (450 ticks) must differ.
TEST_F(ProgramTest, TenSecondsIsTheDefaultLengthAndFiveHundredTicks) {
    ASSERT_EQ(run({"--render", path("default.png"), "--seed", "5"}).exitCode, 0);
    ASSERT_EQ(run({"--render", path("seconds.png"), "--seed", "5", "--seconds", "10"}).exitCode, 0);
    ASSERT_EQ(run({"--render", path("ticks.png"), "--seed", "5", "--ticks", "500"}).exitCode, 0);
    ASSERT_EQ(run({"--render", path("short.png"), "--seed", "5", "--seconds", "9"}).exitCode, 0);
    const std::string byDefault = readFile(path("default.png"));
    EXPECT_EQ(byDefault, readFile(path("seconds.png")));
    EXPECT_EQ(byDefault, readFile(path("ticks.png")));
    EXPECT_NE(byDefault, readFile(path("short.png")));
}

// An unwritable image or trace exits 1 and names the path. A bad option value exits 2 before
// anything is rendered, so x.png must not exist.
TEST_F(ProgramTest, FailuresExitWithAMessage) {
    Outcome unwritable = run({"--render", path("missing/dir/frame.png"), "--ticks", "10"});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.errors.find("missing/dir/frame.png"), std::string::npos) << unwritable.errors;

    Outcome badTrace = run({"--render", path("ok.png"), "--ticks", "10", "--trace", path("missing/t.txt")});
    EXPECT_EQ(badTrace.exitCode, 1);
    EXPECT_NE(badTrace.errors.find("missing/t.txt"), std::string::npos) << badTrace.errors;

    Outcome badOption = run({"--render", path("x.png"), "--size", "0x10"});
    EXPECT_EQ(badOption.exitCode, 2);
    EXPECT_NE(badOption.errors.find("0x10"), std::string::npos) << badOption.errors;
    EXPECT_FALSE(fs::exists(path("x.png")));

    // No display server: a clear refusal, not a Qt abort. The saver runs point
    // at --render; the settings dialog (no argument or /c) says what it needs.
    for (const char* mode : {"/s", "--window"}) {
        // The saver modes exit 1 and point at --render.
        Outcome noDisplay = run({mode, "--seed", "1"});
        EXPECT_EQ(noDisplay.exitCode, 1) << mode;
        EXPECT_NE(noDisplay.errors.find("--render"), std::string::npos) << noDisplay.errors;
    }
    // No argument and /c both exit 1, naming the missing display server and the settings dialog.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"/c"}}) {
        Outcome noDisplay = run(args);
        EXPECT_EQ(noDisplay.exitCode, 1) << args.size();
        EXPECT_NE(noDisplay.errors.find("no display server"), std::string::npos) << noDisplay.errors;
        EXPECT_NE(noDisplay.errors.find("settings dialog"), std::string::npos) << noDisplay.errors;
    }

    // --help needs no display and exits 0.
    EXPECT_EQ(run({"--help"}).exitCode, 0);
}

}  // namespace

namespace {

// Returns the value after "key=", or an empty string if the key is absent. The leading "\n" stops
// a match where the key ends a longer name, and start skips that newline and the "=". With no
// later newline, find gives npos and substr runs to the end.
std::string settingsLine(const std::string& text, const std::string& key) {
    const auto at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

// A fresh settings file lists 38 favourites, one per line, as number, tab, name, numbered from 1.
TEST_F(ProgramTest, ListFavoritesOnAFreshSettingsFile) {
    const Outcome o = run({"--list-favorites"});
    ASSERT_EQ(o.exitCode, 0) << o.errors;
    EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 38);
    EXPECT_EQ(o.output.rfind("1\tHypnotic Eye\n", 0), 0u);
    EXPECT_NE(o.output.find("\n38\tOragami\n"), std::string::npos);
}

// A render with --design writes a "Last Design" entry into Favorite0 and stores LastSpeed. An
// unknown design exits 2 and quotes its name.
TEST_F(ProgramTest, RenderReadsAndWritesItsSettingsFile) {
    ASSERT_EQ(run({"--render", path("a.png"), "--size", "640x480", "--seed", "2", "--ticks", "50", "--design",
                   "Juggler"})
                  .exitCode,
              0);
    const std::string settings = readFile(path("control.ini"));
    EXPECT_EQ(settingsLine(settings, "Favorite0").rfind("Last Design,3,-4,90,180,50,4,1,140,80,0,", 0), 0u)
        << settings;
    EXPECT_FALSE(settingsLine(settings, "LastSpeed").empty());

    const Outcome missing = run({"--render", path("b.png"), "--ticks", "5", "--design", "No Such Design"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.errors.find("no favourite named 'No Such Design'"), std::string::npos) << missing.errors;

    // --ini wins over the environment.
    ASSERT_EQ(run({"--render", path("c.png"), "--ticks", "5", "--ini", path("other.ini")}).exitCode, 0);
    // The file named by --ini is the one created and filled, not the one VORTELLE_INI names.
    EXPECT_NE(readFile(path("other.ini")).find("Favorite38="), std::string::npos);
}

}  // namespace
