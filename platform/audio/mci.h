// MCI command strings for the audio CD: the few commands of the "cdaudio"
// device that a program sends to choose and stop tracks (open, capability,
// set time format, play, stop, status, close). Errors are numbers, replies
// text cut to the caller's buffer length.
//
// The drive itself is a CdAudioDevice; the one that reads a disc or a disc
// image and plays it through the sound server is in platform/audio/cd_audio_device.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/system/messages.h"

namespace vortelle::platform {

using MCIERROR = std::uint32_t;
constexpr MCIERROR MCIERR_BASE = 256;
constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1;
constexpr MCIERROR MCIERR_UNRECOGNIZED_KEYWORD = MCIERR_BASE + 3;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;
constexpr MCIERROR MCIERR_HARDWARE = MCIERR_BASE + 6;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;
constexpr MCIERROR MCIERR_DEVICE_OPEN = MCIERR_BASE + 9;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = MCIERR_BASE + 17;
constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18;
constexpr MCIERROR MCIERR_DEVICE_NOT_READY = MCIERR_BASE + 20;
constexpr MCIERROR MCIERR_OUTOFRANGE = MCIERR_BASE + 26;
constexpr MCIERROR MCIERR_BAD_TIME_FORMAT = MCIERR_BASE + 37;
constexpr MCIERROR MCIERR_NO_WINDOW = MCIERR_BASE + 90;

// Commands sent as text, as mciSendString takes them.
class MciStrings {
public:
    virtual ~MciStrings() = default;
    // Sends one command. The reply goes into `reply` (at most replyLength - 1
    // characters and a terminating zero; nothing when reply is null or the
    // length 0). Returns 0 or an MCIERR_ number.
    virtual MCIERROR mciSendString(std::string_view command, char* reply, unsigned replyLength, HWND callback) = 0;
};

// A CD drive as the cdaudio commands use it.
class CdAudioDevice {
public:
    enum class OpenResult { Ok, NoDrive, NoDisc };

    virtual ~CdAudioDevice() = default;
    // Finds the drive and the disc in it.
    virtual OpenResult Open() = 0;
    // The tracks of the disc, as the last Open found them.
    virtual int TrackCount() const = 0;
    // Starts the track (1 to TrackCount) at `sectorOffset` sectors (1/75 s)
    // into it, replacing whatever plays; false when the disc has no such
    // (audio) track or it cannot be played.
    virtual bool Play(int track, std::uint32_t sectorOffset) = 0;
    virtual void Stop() = 0;
    virtual bool Playing() const = 0;
    // Lets the drive go; what plays goes on playing.
    virtual void Close() = 0;
};

// The "cdaudio" device of the command strings over one CdAudioDevice. Other
// device names answer MCIERR_INVALID_DEVICE_NAME.
class CdAudioMci final : public MciStrings {
public:
    explicit CdAudioMci(std::unique_ptr<CdAudioDevice> device);

    MCIERROR mciSendString(std::string_view command, char* reply, unsigned replyLength, HWND callback) override;

    bool isOpen() const { return open_; }

private:
    enum class TimeFormat { Milliseconds, Msf, Tmsf };

    MCIERROR play(const std::string& from);

    std::unique_ptr<CdAudioDevice> device_;
    bool open_ = false;
    TimeFormat format_ = TimeFormat::Msf;
};

// Runs command sequences on a thread of its own, in the order they were
// posted, so a drive that is slow to answer (or a device that never does)
// never holds up the caller: the saver goes on drawing and reading input.
class MciWorker {
public:
    using Sequence = std::function<void(MciStrings&)>;
    // A sequence that has waited this long for the drive makes it count as
    // absent: later sequences are dropped until it answers.
    static constexpr int kPatienceMs = 2000;
    // How long destruction waits for the drive to be let go; a thread still
    // held by it after that is left to end on its own.
    static constexpr int kFarewellMs = 500;

    // `warn` says once that the drive stopped answering.
    explicit MciWorker(std::unique_ptr<MciStrings> mci, std::function<void(const std::string&)> warn = {});
    ~MciWorker();
    MciWorker(const MciWorker&) = delete;
    MciWorker& operator=(const MciWorker&) = delete;

    // Queues the sequence and returns at once; false, and the sequence
    // dropped, while the drive counts as absent.
    bool Post(Sequence sequence);
    // Waits until every posted sequence has run; false when `timeout` passed first.
    bool WaitIdle(std::chrono::milliseconds timeout);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Copies `text` into the reply buffer, cut to fit.
void CopyReply(std::string_view text, char* reply, unsigned replyLength);

}  // namespace vortelle::platform
