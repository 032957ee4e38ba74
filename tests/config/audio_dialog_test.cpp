// The audio dialog's procedure against fake controls, without Qt. The same
// dialog on real widgets: tests/frontend/dialogs/audio_dialog_test.cpp.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/audio_dialog.h"
#include "fake_dialog.h"
#include "platform/system/clock.h"
#include "platform/system/messages.h"
#include "platform/audio/wave_input.h"
#include "session.h"
#include "settings_fixture.h"
#include "tests/lib/named_wave_device.h"

namespace vortelle::config::testing {
namespace {

// Index 0 is passed as the default, so the default item names the first device.
const std::vector<std::string> kTwoDevices = {"Built-in Audio Analog Stereo",
                                              "Monitor of Built-in Audio Analog Stereo"};

// One run of the audio dialog on its own settings file and device list.
struct AudioSession {
    // Members are built in declaration order: clock before the system that takes it, system before
    // the input, and settings and params before the procedure that holds them. The fields must
    // keep this order. An empty device list gets no default index.
    explicit AudioSession(std::vector<std::string> devices = kTwoDevices)
        : system(clock), input(system, std::make_unique<vortelle::testing::NamedWaveDevice>(
                                 devices, devices.empty() ? std::nullopt : std::optional<unsigned>(0))),
          dialog(AudioDialogControls()), procedure(settings.store(), params, &input) {}

    // Clearing the recorder after opening means later checks see only what typing and OK write.
    void Open() {
        EXPECT_TRUE(procedure.OnInitDialog(dialog));
        settings.recorder().written.clear();
    }
    // OK returns false from Click and ends the dialog with result 1.
    void Ok() {
        EXPECT_FALSE(dialog.Click(procedure, IDOK));
        EXPECT_EQ(dialog.endResult, 1);
    }

    platform::VirtualClock clock;
    platform::WindowSystem system;
    platform::WaveInput input;
    TempSettings settings;
    settings::Parameters params;
    FakeDialog dialog;
    AudioDialog procedure;
};

// Stored device 1 selects item 1. The items are the three devices plus a default item naming
// device 0. Rate 11025 is item 4 and 8-bit is item 1. Unset keys show 100. Blank time 45 s is held
// as 45000 ms, and opening writes nothing.
TEST(AudioDialog, OpensCentredWithTheDevicesFormatsAndStoredValues) {
    AudioSession s({"Built-in Audio Analog Stereo", "Monitor of Null Output", "USB Microphone"});
    s.settings.Set("RecordingDevice", "1");
    s.settings.Set("MusicBands", "250");
    s.settings.Set("MusicBlueBands", "7");
    s.settings.Set("MusicSplitting", "40");
    s.settings.Set("AudioBlankTime", "45");
    s.settings.Set("AudioSampleRate", "11025");
    s.settings.Set("AudioBitsPerSample", "8");
    s.params.MusicSpin = 80.9;  // no key: the value in memory, truncated
    s.Open();
    FakeDialog& d = s.dialog;
    EXPECT_EQ(d.centred, 1);
    EXPECT_EQ(d.Items(1013),
              (std::vector<std::string>{"Built-in Audio Analog Stereo", "Monitor of Null Output", "USB Microphone",
                                        "Default input (Built-in Audio Analog Stereo)"}));
    EXPECT_EQ(d.GetCurSel(1013), 1);
    EXPECT_EQ(d.Items(1020),
              (std::vector<std::string>{"44100 Hz", "32000 Hz", "22050 Hz", "16000 Hz", "11025 Hz", "8000 Hz"}));
    EXPECT_EQ(d.GetCurSel(1020), 4);
    EXPECT_EQ(d.Items(1021), (std::vector<std::string>{"16-bit", "8-bit"}));
    EXPECT_EQ(d.GetCurSel(1021), 1);
    const std::pair<int, const char*> shown[] = {{1014, "250"}, {1015, "80"}, {1016, "100"}, {1017, "100"},
                                                 {1018, "7"},   {1019, "40"}, {1024, "45"}};
    for (const auto& [id, text] : shown) EXPECT_EQ(d.GetText(id), text) << id;
    EXPECT_EQ(s.params.silenceTimeMs, 45000u);
    EXPECT_EQ(s.params.MusicBands, 250.0);
    EXPECT_TRUE(s.settings.recorder().written.empty());
}

// A stored device number is kept only if it names a device or is 65535, the default item just
// after the devices; anything else selects item 0. With no devices the list is empty, the
// selection is -1, and OK writes 65535.
TEST(AudioDialog, DeviceSelectionAndWhatOkWritesForIt) {
    struct Case {
        int devices;
        const char* stored;  // nullptr: no key
        int selected;
        const char* written;
    };
    // For example, {2, "7", 0, "0"}: 7 is neither 0, 1 nor 65535, so item 0 is selected and 0 is
    // written.
    const Case cases[] = {
        {2, "1", 1, "1"},         {2, "2", 0, "0"},     {2, "7", 0, "0"},  {2, "65534", 0, "0"},
        {2, "65535", 2, "65535"},  // the default input, the item after the devices
        {2, nullptr, 0, "0"},     {0, "0", -1, "65535"}, {0, "3", -1, "65535"},  // nothing to choose: -1
        {0, "65535", -1, "65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.devices) + " devices, stored " + (c.stored ? c.stored : "none"));
        AudioSession s(std::vector<std::string>(kTwoDevices.begin(), kTwoDevices.begin() + c.devices));
        if (c.stored) s.settings.Set("RecordingDevice", c.stored);
        s.Open();
        // The list holds one extra item for the default input, or nothing when there are no
        // devices.
        EXPECT_EQ(s.dialog.Items(1013).size(), std::size_t(c.devices == 0 ? 0 : c.devices + 1));
        EXPECT_EQ(s.dialog.GetCurSel(1013), c.selected);
        s.Ok();
        EXPECT_EQ(s.settings.Get("RecordingDevice"), c.written);
    }
    // Choosing the default input stores -1; choosing a device again its number.
    AudioSession s;
    s.Open();
    // Item 2 is the default input; it is written as 65535, the unsigned 16-bit form of the -1 held
    // in params.
    s.dialog.SetCurSel(1013, 2);
    s.Ok();
    EXPECT_EQ(s.settings.Get("RecordingDevice"), "65535");
    EXPECT_EQ(s.params.RecordingDevice, -1);
}

// A sound server that answers late: the dialog opens at once, usable, and
// the list fills in when the server answers, or says it found none.
TEST(AudioDialog, OpensAtOnceAndListsTheDevicesWhenTheyArrive) {
    // Each pass builds its own input around a device that answers late, and its own procedure on
    // the session's settings and dialog.
    for (const bool any : {true, false}) {
        SCOPED_TRACE(any ? "devices arrive" : "none arrive");
        AudioSession s(any ? kTwoDevices : std::vector<std::string>{});
        // The raw pointer is kept after ownership passes to the WaveInput, so the test can still
        // flip pending.
        auto* device = new vortelle::testing::NamedWaveDevice(any ? kTwoDevices : std::vector<std::string>{},
                                                              any ? std::optional<unsigned>(0) : std::nullopt);
        device->pending = true;
        platform::WaveInput late(s.system, std::unique_ptr<platform::WaveDevice>(device));
        AudioDialog procedure(s.settings.store(), s.params, &late);
        // The stored device is set before OnInitDialog and applied once the list arrives.
        s.settings.Set("RecordingDevice", "1");
        EXPECT_TRUE(procedure.OnInitDialog(s.dialog));
        FakeDialog& d = s.dialog;
        EXPECT_TRUE(d.Items(1013).empty());
        EXPECT_EQ(d.GetText(1013), kLookingForDevices);
        // Exactly one timer runs: the device-list poll at kDeviceListPollMs.
        EXPECT_EQ(d.timers, (std::map<int, unsigned>{{kDeviceListTimer, kDeviceListPollMs}}));
        EXPECT_EQ(d.Items(1020).size(), 6u);  // the rest of the dialog is there already
        // A firing while the device still pends returns true and leaves the list empty.
        EXPECT_TRUE(d.TimerFires(procedure, kDeviceListTimer));
        EXPECT_TRUE(d.Items(1013).empty());  // still waiting

        device->pending = false;
        // Once the device answers, the timer is killed. The list is then filled with stored device
        // 1 selected and the waiting text cleared, or kNoDevicesFound is shown.
        EXPECT_TRUE(d.TimerFires(procedure, kDeviceListTimer));
        EXPECT_TRUE(d.timers.empty());
        if (any) {
            EXPECT_EQ(d.Items(1013), (std::vector<std::string>{kTwoDevices[0], kTwoDevices[1],
                                                               "Default input (" + kTwoDevices[0] + ")"}));
            EXPECT_EQ(d.GetCurSel(1013), 1);
            EXPECT_EQ(d.GetText(1013), "");
        } else {
            EXPECT_TRUE(d.Items(1013).empty());
            EXPECT_EQ(d.GetText(1013), kNoDevicesFound);
        }
    }
    // OK before the list arrives keeps the stored device.
    AudioSession s;
    // OK while the list pends keeps the stored 7, although with the list present 7 would fall back
    // to item 0.
    auto* device = new vortelle::testing::NamedWaveDevice(kTwoDevices, 0);
    device->pending = true;
    platform::WaveInput late(s.system, std::unique_ptr<platform::WaveDevice>(device));
    AudioDialog procedure(s.settings.store(), s.params, &late);
    s.settings.Set("RecordingDevice", "7");
    procedure.OnInitDialog(s.dialog);
    EXPECT_FALSE(s.dialog.Click(procedure, IDOK));
    EXPECT_EQ(s.settings.Get("RecordingDevice"), "7");
}

// A wave input whose default is not one of its devices has no default item.
TEST(AudioDialog, NoDefaultItemWithoutADefaultInput) {
    platform::VirtualClock clock;
    platform::WindowSystem system(clock);
    // No default index is given, so there is no default item: a stored 65535 selects item 0, and 0
    // is written.
    platform::WaveInput input(system, std::make_unique<vortelle::testing::NamedWaveDevice>(std::vector<std::string>{"Only"}));
    TempSettings settings;
    settings.Set("RecordingDevice", "65535");
    settings::Parameters p;
    AudioDialog procedure(settings.store(), p, &input);
    FakeDialog d(AudioDialogControls());
    procedure.OnInitDialog(d);
    EXPECT_EQ(d.Items(1013), std::vector<std::string>{"Only"});
    EXPECT_EQ(d.GetCurSel(1013), 0);
    d.Click(procedure, IDOK);
    EXPECT_EQ(settings.Get("RecordingDevice"), "0");
}

// A rate or size not in its table shows no selection (-1) and is not written, so the file keeps
// it. The write count is 8 (the device and the seven edits) plus one per matched format: 48000/24
// gives 8, abc/8 gives 9, 44100/16 gives 10. Absent keys select and write 22050 and 16-bit.
TEST(AudioDialog, FormatsOutsideTheTablesAreLeftAsStored) {
    struct Case {
        const char* rate;
        const char* size;
        int rateItem, sizeItem;
        const char* writtenRate;
        const char* writtenSize;
    };
    const Case cases[] = {
        {"44100", "16", 0, 0, "44100", "16"},
        {"8000", "8", 5, 1, "8000", "8"},
        {nullptr, nullptr, 2, 0, "22050", "16"},
        {"48000", "24", -1, -1, "48000", "24"},
        {"abc", "8", -1, 1, "abc", "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rate ? c.rate : "none") + "/" + (c.size ? c.size : "none"));
        AudioSession s;
        if (c.rate) s.settings.Set("AudioSampleRate", c.rate);
        if (c.size) s.settings.Set("AudioBitsPerSample", c.size);
        s.Open();
        EXPECT_EQ(s.dialog.GetCurSel(1020), c.rateItem);
        EXPECT_EQ(s.dialog.GetCurSel(1021), c.sizeItem);
        s.Ok();
        EXPECT_EQ(s.settings.Get("AudioSampleRate"), c.writtenRate);
        EXPECT_EQ(s.settings.Get("AudioBitsPerSample"), c.writtenSize);
        const std::vector<std::string>& written = s.settings.recorder().written;
        EXPECT_EQ(written.size(), 8u + (c.rateItem >= 0) + (c.sizeItem >= 0));
    }
}

// Keys are written in this order: device, MusicBands, MusicSpin, MusicBlueBands before Red and
// Green, then splitting, blank time, rate and size. Item 1 is 32000 Hz and 8-bit, and the 17 s
// blank time is held as 17000 ms.
TEST(AudioDialog, OkWritesExactlyItsKeysInOrder) {
    AudioSession s;
    s.Open();
    s.dialog.SetCurSel(1013, 1);
    s.dialog.SetCurSel(1020, 1);
    s.dialog.SetCurSel(1021, 1);
    const std::pair<int, const char*> typed[] = {{1014, "11"}, {1015, "12"}, {1016, "13"}, {1017, "14"},
                                                 {1018, "15"}, {1019, "16"}, {1024, "17"}};
    for (const auto& [id, text] : typed) s.dialog.Type(s.procedure, id, text);
    s.Ok();
    EXPECT_EQ(s.settings.recorder().written,
              (std::vector<std::string>{"RecordingDevice=1", "MusicBands=11", "MusicSpin=12", "MusicBlueBands=15",
                                        "MusicRedBands=13", "MusicGreenBands=14", "MusicSplitting=16",
                                        "AudioBlankTime=17", "AudioSampleRate=32000", "AudioBitsPerSample=8"}));
    EXPECT_EQ(s.params.RecordingDevice, 1);
    EXPECT_EQ(s.params.silenceTimeMs, 17000u);
    EXPECT_EQ(s.params.MusicSplitting, 16);
}

// Each typed text, the key it goes to, what is written and, for the
// sensitivities, what the dialog holds afterwards.
TEST(AudioDialog, TypedValuesAreConvertedAndLimited) {
    // Typed text is read as a decimal number: leading blanks are skipped, trailing text is
    // ignored, and exponents are accepted. Unreadable, infinite, NaN or overflowing text gives 0.
    // The value is truncated and kept to 16 unsigned bits: -39 becomes 65536-39=65497, and 70000
    // becomes 70000-65536=4464. Splitting reads those bits as signed and clamps them to 1..32760,
    // so 40000 (-25536), 65537 (1) and 0 all give 1, and 32767 gives 32760.
    struct Case {
        int edit;
        const char* typed;
        const char* key;
        const char* written;
    };
    const Case cases[] = {
        {1014, "150.7", "MusicBands", "150"},
        {1014, " \t99.999junk", "MusicBands", "99"},
        {1015, "-3.9e1", "MusicSpin", "65497"},  // -39 as 16 unsigned bits
        {1016, "abc", "MusicRedBands", "0"},
        {1016, "", "MusicRedBands", "0"},
        {1017, "1e400", "MusicGreenBands", "0"},
        {1017, "inf", "MusicGreenBands", "0"},
        {1017, "nan", "MusicGreenBands", "0"},
        {1018, "70000", "MusicBlueBands", "4464"},
        {1018, ".5e3", "MusicBlueBands", "500"},
        {1018, "+2E2", "MusicBlueBands", "200"},
        {1019, "0", "MusicSplitting", "1"},
        {1019, "-5", "MusicSplitting", "1"},
        {1019, "250x", "MusicSplitting", "250"},
        {1019, "32760", "MusicSplitting", "32760"},
        {1019, "32767", "MusicSplitting", "32760"},
        {1019, "40000", "MusicSplitting", "1"},  // reads as the 16-bit value -25536
        {1019, "65537", "MusicSplitting", "1"},
        {1024, "30", "AudioBlankTime", "30"},
        {1024, "  45 seconds", "AudioBlankTime", "45"},
        {1024, "0", "AudioBlankTime", "0"},
        {1024, "70000", "AudioBlankTime", "4464"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.edit) + " '" + c.typed + "'");
        AudioSession s;
        s.Open();
        s.dialog.Type(s.procedure, c.edit, c.typed);
        s.Ok();
        EXPECT_EQ(s.settings.Get(c.key), c.written);
        // The held milliseconds, turned back to seconds and reduced to 16 bits, must match what
        // was written.
        if (c.edit == 1024) {
            EXPECT_EQ(s.params.silenceTimeMs / 1000u % 65536u, std::stoul(c.written));
        }
        // The splitting held in params is the same clamped value that was written.
        if (c.edit == 1019) {
            EXPECT_EQ(s.params.MusicSplitting, std::stoi(c.written));
        }
    }
    // The sensitivity is held as typed; only the file gets the integer.
    AudioSession s;
    // Separate run: 150.7 is held in params as typed while the file gets 150, and the untouched
    // blank time keeps its 10000 ms default.
    s.Open();
    s.dialog.Type(s.procedure, 1014, "150.7");
    s.Ok();
    EXPECT_DOUBLE_EQ(s.params.MusicBands, 150.7);
    EXPECT_EQ(s.params.silenceTimeMs, 10000u);
}

// Help shows the "Audio" topic without ending the dialog. Cancel ends it with 1, like OK, but
// writes nothing, so the file and params keep their values despite the typed 5s and the new
// selections.
TEST(AudioDialog, CancelAndHelpWriteNothing) {
    AudioSession s;
    s.settings.Set("AudioSampleRate", "44100");
    s.Open();
    const std::string before = s.settings.Text();
    for (int id : {1014, 1015, 1016, 1017, 1018, 1019, 1024}) s.dialog.Type(s.procedure, id, "5");
    s.dialog.SetCurSel(1013, 1);
    s.dialog.SetCurSel(1020, 5);
    s.dialog.SetCurSel(1021, 1);
    EXPECT_FALSE(s.dialog.Click(s.procedure, kHelpButton));
    EXPECT_EQ(s.dialog.helpKeywords, std::vector<std::string>{"Audio"});
    EXPECT_FALSE(s.dialog.endResult.has_value());
    EXPECT_FALSE(s.dialog.Click(s.procedure, IDCANCEL));
    EXPECT_EQ(s.dialog.endResult, 1);
    EXPECT_TRUE(s.settings.recorder().written.empty());
    EXPECT_EQ(s.settings.Text(), before);
    EXPECT_EQ(s.params.silenceTimeMs, 10000u);
    EXPECT_EQ(s.params.MusicSplitting, 100);
}

// A null wave input is accepted: the dialog opens with an empty device list and no selection.
TEST(AudioDialog, WithoutAWaveInputTheListIsEmpty) {
    TempSettings settings;
    settings::Parameters p;
    AudioDialog procedure(settings.store(), p, nullptr);
    FakeDialog d(AudioDialogControls());
    EXPECT_TRUE(procedure.OnInitDialog(d));
    EXPECT_TRUE(d.Items(1013).empty());
    EXPECT_EQ(d.GetCurSel(1013), -1);
}

// From the main dialog: the Audio box enables the button, the dialog's OK
// writes at once, and the main dialog's OK writes the same Dream Time again.
TEST(AudioDialog, OpensFromTheMainDialogAndItsKeysSurviveEitherEnd) {
    // Session drives the main dialog, and onRunDialog runs the sub-dialog on a FakeDialog. It
    // checks template 2005, centred, with a blank time of 10. It then types 30 and 0 and presses
    // OK.
    for (const bool mainOk : {true, false}) {
        SCOPED_TRACE(mainOk ? "main OK" : "main Cancel");
        Session s;
        s.settings.Set("Audio", "1");
        s.Open();
        ASSERT_TRUE(s.dialog.IsEnabled(1012));
        s.dialog.onRunDialog = [](int templateId, DialogProcedure& procedure, FakeDialog& sub) {
            EXPECT_EQ(templateId, 2005);
            EXPECT_EQ(sub.centred, 1);
            EXPECT_EQ(sub.GetText(1024), "10");
            sub.Type(procedure, 1024, "30");
            sub.Type(procedure, 1019, "0");
            sub.Click(procedure, IDOK);
            return sub.endResult.value_or(-1);
        };
        // The sub-dialog's OK writes at once, and splitting 0 is clamped to 1. Both values survive
        // the main dialog's OK and its Cancel.
        EXPECT_FALSE(s.Click(1012));
        EXPECT_EQ(s.dialog.dialogsRun, std::vector<int>{2005});
        EXPECT_EQ(s.Key("AudioBlankTime"), "30");
        EXPECT_EQ(s.Key("MusicSplitting"), "1");
        if (mainOk) s.Ok();
        else s.Cancel();
        EXPECT_EQ(s.Key("AudioBlankTime"), "30");
        EXPECT_EQ(s.Key("MusicSplitting"), "1");
    }
}

}  // namespace
}  // namespace vortelle::config::testing
