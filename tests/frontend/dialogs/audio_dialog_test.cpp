// The audio dialog on real widgets: opened from the main dialog, typed into,
// closed with OK, Cancel and the keyboard, and its device list from a sound
// server of the test's own.
#include <memory>
#include <string>
#include <vector>

#include "config/audio_dialog.h"
#include "config/main_dialog.h"
#include "dialog_test_support.h"
#include "platform/system/clock.h"
#include "platform/system/messages.h"
#include "platform/audio/pulse_wave_device.h"
#include "platform/audio/wave_input.h"
#include "tests/lib/named_wave_device.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

namespace vortelle::dialogs_test {
namespace {

using frontend::QtDialog;

// Fixture for the audio dialog tests: a virtual clock and window system for the wave input, dialog
// options that record opened links instead of opening them, and helpers that type into edits and
// read item lists through the dialog's own calls.
class AudioDialogTest : public FreshSettingsTest {
protected:
    AudioDialogTest() {
        // Records each link and reports success, so the Help button's link can be checked in urls_
        // afterwards.
        options_.openUrl = [this](const QUrl& url) {
            urls_.push_back(url);
            return true;
        };
        options_.helpDocument = VORTELLE_HELP_DOCUMENT;
    }
    // Replaces the wave input with one whose device lists only these names; it must run before a
    // dialog is built from input_.get().
    void UseDevices(std::vector<std::string> names) {
        input_ = std::make_unique<platform::WaveInput>(system_, std::make_unique<vortelle::testing::NamedWaveDevice>(std::move(names)));
    }
    static void Type(QtDialog& dialog, int id, const QString& text) {
        auto* edit = Widget<QLineEdit>(dialog, id);
        edit->setFocus();
        edit->selectAll();
        // Typed text replaces the selection, but an empty string types nothing, so Delete clears
        // the selection instead.
        if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Delete);
        else QTest::keyClicks(edit, text);
    }
    static std::vector<std::string> Items(QtDialog& dialog, int id) {
        std::vector<std::string> items;
        for (int i = 0; i < dialog.GetCount(id); ++i) items.push_back(dialog.GetItemText(id, i));
        return items;
    }

    // Declared before system_, which is built from it; members are set up in declaration order and
    // destroyed in reverse, so input_ goes before system_.
    platform::VirtualClock clock_;
    platform::WindowSystem system_{clock_};
    std::unique_ptr<platform::WaveInput> input_;
    frontend::DialogHostOptions options_;
    std::vector<QUrl> urls_;
};

TEST_F(AudioDialogTest, ConfigureAudioOpensItCentredAndItsOkWritesAtOnce) {
    UseDevices({"Built-in Audio Analog Stereo", "Monitor of Built-in Audio Analog Stereo"});
    // Set before the dialog opens; since 48000 matches no item of the rate list, the list shows no
    // selection (-1) and the value is written back unchanged.
    SetKey("AudioSampleRate", "48000");  // in no item: left as it is
    config::ConfigureDialog main(store_, nullptr, input_.get());
    auto dialog = OpenDialog(2003, main, options_);
    ASSERT_NE(dialog, nullptr);
    dialog->move(60, 40);
    QTest::qWait(10);
    // 1012 starts disabled, clicking 1010 enables it, and clicking 1012 then opens the audio
    // dialog.
    EXPECT_FALSE(dialog->control(1012)->isEnabled());
    QTest::mouseClick(dialog->control(1010), Qt::LeftButton);
    ASSERT_TRUE(dialog->control(1012)->isEnabled());

    // ModalWatcher runs this body while the modal dialog 2005 is open, so every check and
    // keystroke here happens inside the click on 1012 below.
    ModalWatcher audio(2005, [&](QtDialog& sub) {
        EXPECT_EQ(sub.parentWidget(), dialog.get());
        EXPECT_TRUE(sub.isModal());
        EXPECT_EQ(sub.windowTitle(), "Audio Configuration");
        // The audio dialog must be centred on the main dialog to within one pixel on each axis.
        EXPECT_NEAR(sub.frameGeometry().center().x(), dialog->frameGeometry().center().x(), 1);
        EXPECT_NEAR(sub.frameGeometry().center().y(), dialog->frameGeometry().center().y(), 1);
        EXPECT_EQ(Items(sub, 1013), (std::vector<std::string>{"Built-in Audio Analog Stereo",
                                                               "Monitor of Built-in Audio Analog Stereo"}));
        EXPECT_EQ(sub.GetCurSel(1013), 0);
        EXPECT_EQ(sub.GetCurSel(1020), -1);
        EXPECT_EQ(sub.GetCurSel(1021), 0);
        EXPECT_EQ(sub.GetText(1024), "10");
        QTest::mouseClick(sub.control(config::kHelpButton), Qt::LeftButton);
        // The monitor, chosen with the keyboard as a user would.
        auto* devices = Widget<QComboBox>(sub, 1013);
        devices->setFocus();
        QTest::keyClick(devices, Qt::Key_Down);
        EXPECT_EQ(sub.GetCurSel(1013), 1);
        auto* sizes = Widget<QComboBox>(sub, 1021);
        sizes->setFocus();
        QTest::keyClick(sizes, Qt::Key_Down);
        // The key checks below expect 150.7 to be written as 150 and 40000 as 1.
        Type(sub, 1014, "150.7");
        Type(sub, 1019, "40000");
        Type(sub, 1024, "30");
        // Return in an edit presses the default button, OK.
        QTest::keyClick(sub.control(1024), Qt::Key_Return);
    });
    QTest::mouseClick(dialog->control(1012), Qt::LeftButton);
    ASSERT_TRUE(audio.ran());
    // The audio dialog's OK writes the keys at once: device index 1 from the Down key, and 8 bits
    // per sample from the second size item.
    EXPECT_EQ(Key("RecordingDevice"), "1");
    EXPECT_EQ(Key("MusicBands"), "150");
    EXPECT_EQ(Key("MusicSplitting"), "1");
    EXPECT_EQ(Key("AudioBlankTime"), "30");
    EXPECT_EQ(Key("AudioBitsPerSample"), "8");
    EXPECT_EQ(Key("AudioSampleRate"), "48000");
    ASSERT_EQ(urls_.size(), 1u);
    EXPECT_EQ(urls_[0].fragment(), "audio");

    // The main dialog's Cancel keeps them.
    QTest::mouseClick(dialog->control(config::IDCANCEL), Qt::LeftButton);
    EXPECT_EQ(Key("AudioBlankTime"), "30");
    EXPECT_EQ(Key("Audio"), std::nullopt);
}

TEST_F(AudioDialogTest, TypedValuesAreLimitedWhenWritten) {
    struct Case {
        int edit;
        const char* typed;
        const char* key;
        const char* written;
    };
    // The expected values are what 16-bit wrapping gives: −39 read as unsigned is 65536 − 39 =
    // 65497, and 70000 − 65536 = 4464. MusicSplitting is also held between 1 and 32760, and text
    // that is not a number gives 0.
    const Case cases[] = {
        {1015, "-3.9e1", "MusicSpin", "65497"}, {1016, "abc", "MusicRedBands", "0"},
        {1019, "0", "MusicSplitting", "1"},     {1019, "32767", "MusicSplitting", "32760"},
        {1024, "70000", "AudioBlankTime", "4464"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " '" + c.typed + "'");
        settings::Parameters params;
        // Each case gets fresh Parameters and an empty device list, and opens the audio dialog
        // directly, without the main dialog.
        UseDevices({});
        config::AudioDialog procedure(store_, params, input_.get());
        auto dialog = OpenDialog(2005, procedure, options_);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetCount(1013), 0);
        Type(*dialog, c.edit, c.typed);
        QTest::mouseClick(dialog->control(config::IDOK), Qt::LeftButton);
        EXPECT_EQ(Key(c.key), c.written);
        EXPECT_EQ(Key("RecordingDevice"), "65535");  // no device to choose
    }
}

TEST_F(AudioDialogTest, CancelAndEscapeWriteNothing) {
    UseDevices({"One", "Two"});
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        settings::Parameters params;
        config::AudioDialog procedure(store_, params, input_.get());
        auto dialog = OpenDialog(2005, procedure, options_);
        ASSERT_NE(dialog, nullptr);
        // Every edit and both lists are changed first, so a write of any of them would show up in
        // the key checks.
        for (int id : {1014, 1015, 1016, 1017, 1018, 1019, 1024}) Type(*dialog, id, "7");
        Widget<QComboBox>(*dialog, 1013)->setCurrentIndex(1);
        Widget<QComboBox>(*dialog, 1020)->setCurrentIndex(0);
        if (escape) QTest::keyClick(dialog->control(1024), Qt::Key_Escape);
        else QTest::mouseClick(dialog->control(config::IDCANCEL), Qt::LeftButton);
        // Both ways close the dialog, and every checked key is still absent from the store.
        EXPECT_FALSE(dialog->isVisible());
        for (const char* key : {"RecordingDevice", "MusicBands", "MusicSplitting", "AudioBlankTime", "AudioSampleRate"})
            EXPECT_EQ(Key(key), std::nullopt) << key;
    }
}

// A PulseAudio server of the test's own with one null sink: the sink's monitor
// is among the devices, and so is anything else the server records from.
TEST_F(AudioDialogTest, DevicesOfARealSoundServer) {
    // Runs only where a pulseaudio executable is found; otherwise the test is skipped.
    const QString server = QStandardPaths::findExecutable("pulseaudio");
    if (server.isEmpty()) GTEST_SKIP() << "pulseaudio is not installed";
    // The temporary directory holds the socket, the start script and the server's home, runtime
    // and state paths.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString socket = work.filePath("native");
    QFile script(work.filePath("server.pa"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script serves the native protocol on that socket with anonymous access and adds one null
    // sink whose description names the monitor expected below.
    script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                "load-module module-null-sink sink_name=dialogtest "
                                "sink_properties=device.description=Vortelle-Test-Sink\n")
                     .arg(socket)
                     .toUtf8());
    script.close();
    QProcess pulse;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", work.path());
    environment.insert("PULSE_RUNTIME_PATH", work.path());
    environment.insert("PULSE_STATE_PATH", work.path());
    pulse.setProcessEnvironment(environment);
    pulse.setProcessChannelMode(QProcess::MergedChannels);
    // The options keep the server in the foreground with no idle exit, skip the default script and
    // use only this one, turn off shared memory and the pid file, and log to stderr, which the
    // merged channels make readable from the process.
    pulse.start(server, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--disable-shm=yes",
                         "--use-pid-file=no", "-F", script.fileName(), "--log-target=stderr"});
    ASSERT_TRUE(pulse.waitForStarted(5000));
    // Waits up to 100 × 50 ms = 5 s for the socket to appear, and on failure prints what the
    // server logged.
    for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i) QTest::qWait(50);
    ASSERT_TRUE(QFileInfo::exists(socket)) << pulse.readAll().toStdString();

    // PULSE_SERVER points at the socket only while the input is built and the dialog opened;
    // afterwards it is restored, or removed if it was not set before.
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    input_ = std::make_unique<platform::WaveInput>(
        system_, std::make_unique<platform::PulseWaveDevice>([](const std::string&) {}));
    settings::Parameters params;
    config::AudioDialog procedure(store_, params, input_.get());
    auto dialog = OpenDialog(2005, procedure, options_);
    if (previous.isNull()) qunsetenv("PULSE_SERVER");
    else qputenv("PULSE_SERVER", previous);
    ASSERT_NE(dialog, nullptr);
    // The list is read after the variable is restored, so it holds what the dialog listed when it
    // opened.
    const std::vector<std::string> items = Items(*dialog, 1013);
    EXPECT_NE(std::find(items.begin(), items.end(), "Monitor of Vortelle-Test-Sink"), items.end())
        << ::testing::PrintToString(items);
    // The sink's monitor is the server's only source, so the default input too.
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), "Default input (Monitor of Vortelle-Test-Sink)");
    EXPECT_EQ(dialog->GetCurSel(1013), 0);
    // Teardown closes and frees the dialog, then the input, and only then stops the server.
    dialog->EndDialog(1);
    dialog.reset();
    input_.reset();
    pulse.terminate();
    pulse.waitForFinished(5000);
}

}  // namespace
}  // namespace vortelle::dialogs_test
