/*
 * Runs the audio configuration dialog over DialogControls. OnInitDialog rereads the audio keys
 * from the store into the shared Parameters and shows them. It then either lists the recording
 * devices at once or, while the input is still searching, starts a poll timer so that OnTimer
 * lists them later. listDevices sets listed_, devices_ and hasDefault_, which writeKeys needs to
 * map the selected item back to a device number. OK runs writeKeys, which reads every control back
 * into the Parameters and writes each key.
 */
#include "config/audio_dialog.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "config/parameter_panel.h"
#include "platform/system/numeric.h"
#include "settings/setting_keys.h"

namespace vortelle::config {

namespace {

// ReadDecimalReal looks at no more than this many characters of an edit's text; anything after
// them is ignored.
constexpr std::size_t kEditTextLimit = 28;

// One sensitivity edit: its control id, its key in the store, and the double member of Parameters
// it shows and sets, reached through the member pointer in OnInitDialog and writeKeys.
struct Sensitivity {
    int edit;
    const char* key;
    double settings::Parameters::*value;
};

// In the order OK writes them.
constexpr Sensitivity kSensitivities[] = {
    {ids::kMusicBands, "MusicBands", &settings::Parameters::MusicBands},
    {ids::kMusicSpin, "MusicSpin", &settings::Parameters::MusicSpin},
    {ids::kMusicBlueBands, "MusicBlueBands", &settings::Parameters::MusicBlueBands},
    {ids::kMusicRedBands, "MusicRedBands", &settings::Parameters::MusicRedBands},
    {ids::kMusicGreenBands, "MusicGreenBands", &settings::Parameters::MusicGreenBands},
};

}  // namespace

// Example: "  -1.5e2 dB" skips two blanks, notes the minus, lets from_chars read 1.5e2 up to the
// space and returns -150; "+.5" gives 0.5, while "-x" or "" gives 0.
double ReadDecimalReal(const std::string& whole) {
    const std::string text = whole.substr(0, kEditTextLimit);
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    // The sign is consumed here because from_chars takes no leading plus; the minus is applied
    // again at the end.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // from_chars would also take "inf" and "nan", which no edit should turn into a setting.
    if (i >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) return 0;
    double value = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                        std::chars_format::general);
    // Beyond a double's range the written 16 bits would be meaningless; 0 is what no number gives.
    if (result.ec != std::errc()) return 0;
    return negative ? -value : value;
}

bool AudioDialog::OnInitDialog(DialogControls& dialog) {
    dialog.CenterOverOwner();
    // Each key below is read as an unsigned 16-bit number with the current value as its default; a
    // stored RecordingDevice of 65535 becomes -1 again through the int16 cast.
    settings::Parameters& p = params_;

    // The values are read again: another run may have written them since.
    p.RecordingDevice = std::int16_t(store_.readNumber("RecordingDevice", std::uint16_t(p.RecordingDevice)));
    for (const Sensitivity& s : kSensitivities)
        p.*s.value = store_.readNumber(s.key, std::uint16_t(platform::Truncate32(p.*s.value)));
    // Stored in whole seconds, kept in milliseconds: a stored 5 gives silenceTimeMs 5000, and
    // AudioBlankTime is set back to 5 from it.
    p.silenceTimeMs = std::uint32_t(store_.readNumber("AudioBlankTime", std::uint16_t(p.silenceTimeMs / 1000))) * 1000u;
    p.AudioBlankTime = std::uint16_t(p.silenceTimeMs / 1000);
    p.MusicSplitting = store_.readNumber("MusicSplitting", 100);

    // Until listDevices runs, writeKeys leaves RecordingDevice as it is.
    listed_ = false;
    if (input_ != nullptr && input_->DeviceListPending()) {
        // The dialog is usable meanwhile; OK keeps the stored device.
        dialog.SetText(ids::kRecordingDevice, kLookingForDevices);
        dialog.SetTimer(kDeviceListTimer, kDeviceListPollMs);
    } else {
        listDevices(dialog);
    }

    // A stored rate or size that matches no item leaves selected at -1, so nothing is selected;
    // the default 22050 selects item 2, and 16 bits selects item 0.
    const std::uint16_t rate = store_.readNumber("AudioSampleRate", 22050);
    const std::uint16_t size = store_.readNumber("AudioBitsPerSample", 16);
    int index = 0, selected = -1;
    for (std::int32_t r : kSampleRates) {
        char item[24];
        std::snprintf(item, sizeof item, "%ld Hz", long(r));
        dialog.AddString(ids::kSampleRate, item);
        if (r == rate) selected = index;
        ++index;
    }
    dialog.SetCurSel(ids::kSampleRate, selected);
    index = 0, selected = -1;
    for (std::int16_t s : kSampleSizes) {
        dialog.AddString(ids::kSampleSize, std::to_string(s) + "-bit");
        if (s == size) selected = index;
        ++index;
    }
    dialog.SetCurSel(ids::kSampleSize, selected);

    // The edits show what writeKeys later reads back: the sensitivities through Truncate32,
    // Splitting as 16 bits and Dream Time in seconds.
    for (const Sensitivity& s : kSensitivities) dialog.SetText(s.edit, FormatDecimal(platform::Truncate32(p.*s.value)));
    dialog.SetText(ids::kMusicSplitting, FormatDecimal(std::int16_t(p.MusicSplitting)));
    dialog.SetText(ids::kDreamTime, FormatDecimal(long(p.silenceTimeMs / 1000u)));
    return true;
}

bool AudioDialog::OnTimer(DialogControls& dialog, int id) {
    // Other timers, a dialog without an input, and a list that is still pending are left alone, so
    // polling goes on every kDeviceListPollMs.
    if (id != kDeviceListTimer || input_ == nullptr || input_->DeviceListPending()) return false;
    dialog.KillTimer(kDeviceListTimer);
    listDevices(dialog);
    return false;
}

void AudioDialog::listDevices(DialogControls& dialog) {
    settings::Parameters& p = params_;
    listed_ = true;
    dialog.ResetContent(ids::kRecordingDevice);
    devices_ = input_ != nullptr ? input_->waveInGetNumDevs() : 0;
    // With an input but no devices the combo box shows the message with no item; with no input it
    // shows nothing.
    dialog.SetText(ids::kRecordingDevice, input_ != nullptr && devices_ == 0 ? kNoDevicesFound : "");
    for (unsigned device = 0; device < devices_; ++device) {
        std::string name;
        // A device whose capabilities cannot be read still gets an empty item, so item n stays
        // device n.
        if (input_->waveInGetDevCaps(device, &name) != platform::MMSYSERR_NOERROR) name.clear();
        dialog.AddString(ids::kRecordingDevice, name);
    }
    // After the devices, so their items keep their numbers: the system's
    // default input, which follows the desktop's choice and is stored as -1.
    std::string defaultName;
    hasDefault_ = devices_ > 0 &&
                  input_->waveInGetDevCaps(platform::WAVE_MAPPER, &defaultName) == platform::MMSYSERR_NOERROR;
    if (hasDefault_) dialog.AddString(ids::kRecordingDevice, std::string(kDefaultInputItem) + " (" + defaultName + ")");
    // Example with three devices and a default: items 0 to 2 are the devices, item 3 is the
    // default, and a stored -1 selects item 3.
    if (p.RecordingDevice == -1 && hasDefault_) {
        dialog.SetCurSel(ids::kRecordingDevice, int(devices_));
    } else {
        // Compared unsigned: a device the list no longer has means the first.
        if (std::uint16_t(p.RecordingDevice) >= devices_) p.RecordingDevice = 0;
        // With no devices this selects 0 in an empty list, which leaves no selection.
        dialog.SetCurSel(ids::kRecordingDevice, p.RecordingDevice);
    }
}

void AudioDialog::writeKeys(DialogControls& dialog) {
    settings::Parameters& p = params_;
    const int device = dialog.GetCurSel(ids::kRecordingDevice);
    // A list that has not arrived yet leaves the stored device as it was.
    if (listed_) p.RecordingDevice = hasDefault_ && device == int(devices_) ? std::int16_t(-1) : std::int16_t(device);
    // Read here as doubles, but written below cut to 16 bits.
    for (const Sensitivity& s : kSensitivities) p.*s.value = ReadDecimalReal(dialog.GetText(s.edit));
    std::int16_t splitting = ReadDecimal16(dialog.GetText(ids::kMusicSplitting));
    p.silenceTimeMs = std::uint32_t(ReadDecimal32(dialog.GetText(ids::kDreamTime))) * 1000u;

    store_.WriteSettingNumber("RecordingDevice", p.RecordingDevice);
    // Written as 16 bits, so the saver reads back what "%u" of those bits says.
    for (const Sensitivity& s : kSensitivities)
        store_.WriteSettingNumber(s.key, platform::Truncate16(p.*s.value));
    // Clamped to the MusicSplitting key's dialog range before it reaches the Parameters or the
    // store; splittingSensitivity is derived from the clamped value.
    splitting = settings::Clamped(splitting, *settings::KeyNamed("MusicSplitting").dialogRange);
    p.MusicSplitting = std::uint16_t(splitting);
    p.splittingSensitivity = settings::SplittingSensitivity(p.MusicSplitting);
    store_.WriteSettingNumber("MusicSplitting", splitting);
    p.AudioBlankTime = std::uint16_t(p.silenceTimeMs / 1000u);
    store_.WriteSettingNumber("AudioBlankTime", std::int16_t(p.AudioBlankTime));
    const int rate = dialog.GetCurSel(ids::kSampleRate);
    // A rate or size with no valid selection writes nothing, so both the stored key and the
    // Parameters value stay as they were.
    if (rate >= 0 && rate < int(std::size(kSampleRates))) {
        p.AudioSampleRate = std::uint16_t(kSampleRates[rate]);
        store_.WriteSettingNumber("AudioSampleRate", std::int16_t(p.AudioSampleRate));
    }
    const int size = dialog.GetCurSel(ids::kSampleSize);
    if (size >= 0 && size < int(std::size(kSampleSizes))) {
        p.AudioBitsPerSample = kSampleSizes[size];
        store_.WriteSettingNumber("AudioBitsPerSample", p.AudioBitsPerSample);
    }
}

// Every command returns false. Cancel ends the dialog with the same 1 as OK, but it skips
// writeKeys, so nothing is written.
bool AudioDialog::OnCommand(DialogControls& dialog, int id, int /*notification*/) {
    switch (id) {
        case IDOK:
            writeKeys(dialog);
            dialog.EndDialog(1);
            break;
        case IDCANCEL: dialog.EndDialog(1); break;
        case kHelpButton: dialog.OpenHelp("Audio"); break;
        default: break;
    }
    return false;
}

}  // namespace vortelle::config
