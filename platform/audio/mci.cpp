/*
 * Parses command strings for the "cdaudio" device and carries them out on one CdAudioDevice.
 * MciWorker runs command sequences on a detached thread. mciSendString splits the command into
 * words, checks the verb, the device name and the wait and notify flags, then acts by verb. Every
 * verb but open needs a successful open first, and play also needs tmsf set after that open.
 * MciWorker and its thread share one State through a shared_ptr, guarded by its mutex and
 * signalled through one condition variable.
 */
#include "platform/audio/mci.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/ascii.h"

namespace vortelle::platform {

namespace {

// Splits on any run of whitespace, so leading, trailing or doubled spaces give no empty words;
// each word goes through AsciiLower before the comparisons with the lowercase keywords below.
std::vector<std::string> words(std::string_view command) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && std::isspace(static_cast<unsigned char>(command[i]))) ++i;
        std::size_t start = i;
        while (i < command.size() && !std::isspace(static_cast<unsigned char>(command[i]))) ++i;
        if (i > start) {
            out.push_back(AsciiLower(command.substr(start, i - start)));
        }
    }
    return out;
}

// A decimal field of a position; false when it is not a number.
bool field(std::string_view text, std::uint32_t* value) {
    // An empty field counts as 0, so "3::10" reads as track 3, 0 minutes, 10 seconds.
    if (text.empty()) {
        *value = 0;
        return true;
    }
    // from_chars takes no sign or leading space and fails on values above 2^32 - 1; the end check
    // rejects trailing text such as "12a".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// With replyLength 4, "cdaudio" becomes "cda" and a terminating zero.
void CopyReply(std::string_view text, char* reply, unsigned replyLength) {
    if (reply == nullptr || replyLength == 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), replyLength - 1);
    std::memcpy(reply, text.data(), n);
    reply[n] = '\0';
}

CdAudioMci::CdAudioMci(std::unique_ptr<CdAudioDevice> device) : device_(std::move(device)) {}

MCIERROR CdAudioMci::mciSendString(std::string_view command, char* reply, unsigned replyLength, HWND callback) {
    // Clearing first means every error return leaves an empty reply.
    CopyReply("", reply, replyLength);
    const std::vector<std::string> w = words(command);
    if (w.empty()) return MCIERR_UNRECOGNIZED_COMMAND;
    const std::string& verb = w[0];
    static const char* const kVerbs[] = {"open", "capability", "set", "play", "stop", "status", "close"};
    // An unknown verb is reported before the device name is looked at.
    if (std::find(std::begin(kVerbs), std::end(kVerbs), verb) == std::end(kVerbs))
        return MCIERR_UNRECOGNIZED_COMMAND;
    if (w.size() < 2) return MCIERR_MISSING_PARAMETER;
    if (w[1] != "cdaudio") return MCIERR_INVALID_DEVICE_NAME;
    // "notify" would want a callback window; "wait" needs nothing extra.
    std::vector<std::string> rest;
    // wait and notify may stand anywhere after the device name and are removed from the words the
    // verbs see; notify only requires a nonzero callback.
    for (std::size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "wait") continue;
        if (w[i] == "notify") {
            if (callback == 0) return MCIERR_NO_WINDOW;
            continue;
        }
        rest.push_back(w[i]);
    }

    if (verb == "open") {
        for (const std::string& word : rest)
            if (word != "shareable") return MCIERR_UNRECOGNIZED_KEYWORD;
        if (open_) return MCIERR_DEVICE_OPEN;
        if (!device_) return MCIERR_INVALID_DEVICE_NAME;
        switch (device_->Open()) {
            case CdAudioDevice::OpenResult::NoDrive: return MCIERR_INVALID_DEVICE_NAME;
            // A drive without a disc is let go again, and the commands stay closed.
            case CdAudioDevice::OpenResult::NoDisc:
                device_->Close();
                return MCIERR_DEVICE_NOT_READY;
            case CdAudioDevice::OpenResult::Ok: break;
        }
        open_ = true;
        // Each open restores msf, so play fails until tmsf is set again after every open.
        format_ = TimeFormat::Msf;
        CopyReply("1", reply, replyLength);  // the device id
        return 0;
    }
    // Any other verb on a closed device answers as if the name were unknown.
    if (!open_) return MCIERR_INVALID_DEVICE_NAME;

    if (verb == "capability") {
        if (rest == std::vector<std::string>{"device", "type"}) {
            CopyReply("cdaudio", reply, replyLength);
            return 0;
        }
        if (rest == std::vector<std::string>{"can", "play"}) {
            CopyReply("true", reply, replyLength);
            return 0;
        }
        return rest.empty() ? MCIERR_MISSING_PARAMETER : MCIERR_UNRECOGNIZED_KEYWORD;
    }
    if (verb == "set") {
        if (rest.size() < 2 || rest[0] != "time" || rest[1] != "format")
            return rest.empty() ? MCIERR_MISSING_PARAMETER : MCIERR_UNRECOGNIZED_KEYWORD;
        // "set cdaudio time format" with no format word is a bad time format, not a missing
        // parameter.
        if (rest.size() != 3) return MCIERR_BAD_TIME_FORMAT;
        if (rest[2] == "tmsf") format_ = TimeFormat::Tmsf;
        else if (rest[2] == "msf") format_ = TimeFormat::Msf;
        else if (rest[2] == "milliseconds" || rest[2] == "ms") format_ = TimeFormat::Milliseconds;
        else return MCIERR_BAD_TIME_FORMAT;
        return 0;
    }
    if (verb == "play") {
        if (rest.empty()) return play("1");
        if (rest.size() == 2 && rest[0] == "from") return play(rest[1]);
        return MCIERR_UNRECOGNIZED_KEYWORD;
    }
    if (verb == "stop") {
        if (!rest.empty()) return MCIERR_UNRECOGNIZED_KEYWORD;
        device_->Stop();
        return 0;
    }
    if (verb == "status") {
        if (rest == std::vector<std::string>{"number", "of", "tracks"}) {
            CopyReply(std::to_string(device_->TrackCount()), reply, replyLength);
            return 0;
        }
        if (rest == std::vector<std::string>{"mode"}) {
            CopyReply(device_->Playing() ? "playing" : "stopped", reply, replyLength);
            return 0;
        }
        return rest.empty() ? MCIERR_MISSING_PARAMETER : MCIERR_UNRECOGNIZED_KEYWORD;
    }
    // close
    if (!rest.empty()) return MCIERR_UNRECOGNIZED_KEYWORD;
    // By the CdAudioDevice contract a playing track keeps playing after this; only open works
    // afterwards.
    device_->Close();
    open_ = false;
    return 0;
}

MCIERROR CdAudioMci::play(const std::string& from) {
    // Positions by track are what the keys use; the other formats count from
    // the start of the disc, which this device does not map.
    if (format_ != TimeFormat::Tmsf) return MCIERR_UNSUPPORTED_FUNCTION;
    // Splits at colons into at most four fields, track:minutes:seconds:frames; missing trailing
    // fields stay 0, and a fifth or non-numeric field is out of range.
    std::uint32_t parts[4] = {0, 0, 0, 0};
    std::size_t start = 0;
    for (int i = 0;; ++i) {
        const std::size_t colon = from.find(':', start);
        const std::string_view part = std::string_view(from).substr(start, colon == std::string::npos ? std::string::npos
                                                                                                    : colon - start);
        if (i >= 4 || !field(part, &parts[i])) return MCIERR_OUTOFRANGE;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    const std::uint32_t track = parts[0];
    // A second holds 75 sectors, hence frames up to 74; minutes have no limit here and the device
    // decides whether the offset lies inside the track.
    if (track < 1 || track > std::uint32_t(device_->TrackCount()) || parts[2] > 59 || parts[3] > 74)
        return MCIERR_OUTOFRANGE;
    // For "3:1:02:10" the offset is (1 * 60 + 2) * 75 + 10 = 4660 sectors into track 3.
    const std::uint32_t offset = (parts[1] * 60 + parts[2]) * 75 + parts[3];
    return device_->Play(int(track), offset) ? 0 : MCIERR_OUTOFRANGE;
}

// The worker's thread owns the commands' device and this state with the
// worker: whichever lets go last frees it, so a thread left behind never
// touches freed memory.
struct MciWorker::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Sequence> queue;
    std::unique_ptr<MciStrings> mci;
    std::function<void(const std::string&)> warn;
    std::chrono::steady_clock::time_point busySince{};
    bool busy = false;
    bool quit = false;
    bool done = false;
    // Never cleared, so the drive's absence is reported at most once per worker.
    bool absentSaid = false;

    // Runs each sequence with the mutex released, so Post can still see busy and busySince while
    // the drive is slow.
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return quit || !queue.empty(); });
            if (quit) break;
            Sequence sequence = std::move(queue.front());
            queue.pop_front();
            busy = true;
            busySince = std::chrono::steady_clock::now();
            lock.unlock();
            if (mci) sequence(*mci);
            lock.lock();
            busy = false;
            // Wakes WaitIdle, whose condition needs both an empty queue and busy false.
            changed.notify_all();
        }
        // The drive is let go here too, where waiting for it holds no one up.
        std::unique_ptr<MciStrings> device = std::move(mci);
        // The device is destroyed without the mutex held; done then lets a waiting destructor
        // return.
        lock.unlock();
        device.reset();
        lock.lock();
        done = true;
        changed.notify_all();
    }
};

MciWorker::MciWorker(std::unique_ptr<MciStrings> mci, std::function<void(const std::string&)> warn)
    : state_(std::make_shared<State>()) {
    state_->mci = std::move(mci);
    state_->warn = std::move(warn);
    // The thread holds its own copy of the shared_ptr, so State and the device outlive the worker
    // if the destructor stops waiting first.
    std::thread([state = state_] { state->run(); }).detach();
}

// Queued sequences are dropped; one already running cannot be cut short, and if it outlasts
// kFarewellMs the thread finishes later on its own.
MciWorker::~MciWorker() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->quit = true;
    state_->queue.clear();
    state_->changed.notify_all();
    state_->changed.wait_for(lock, std::chrono::milliseconds(kFarewellMs), [this] { return state_->done; });
}

bool MciWorker::Post(Sequence sequence) {
    std::string said;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        State& s = *state_;
        if (s.quit) return false;
        // A sequence running longer than kPatienceMs makes later ones refused, not queued, until
        // it returns and clears busy.
        if (s.busy && std::chrono::steady_clock::now() - s.busySince > std::chrono::milliseconds(kPatienceMs)) {
            if (!s.absentSaid) said = "the CD drive has not answered for " + std::to_string(kPatienceMs / 1000) +
                                      " s; the digit keys play nothing until it does";
            s.absentSaid = true;
        } else {
            s.queue.push_back(std::move(sequence));
            s.changed.notify_all();
            return true;
        }
    }
    // warn runs after the lock is released, so it may call Post or WaitIdle without deadlocking.
    if (!said.empty() && state_->warn) state_->warn(said);
    return false;
}

bool MciWorker::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [this] { return state_->queue.empty() && !state_->busy; });
}

}  // namespace vortelle::platform
