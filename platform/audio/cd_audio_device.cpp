#include "platform/audio/cd_audio_device.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/system/ascii.h"

namespace vortelle::platform {

namespace {

constexpr int kSectorsPerWrite = 5;  // 1/15 s: a stop is heard at once

// libcdio reports every failure on stderr; the saver stays quiet.
void quietLog(cdio_log_level_t, const char*) {}

CdIo_t* openSource(const std::string& source) {
    const std::string extension = AsciiLower(std::filesystem::path(source).extension().string());
    if (extension == ".cue") return cdio_open_cue(source.c_str());
    if (extension == ".bin") return cdio_open_bincue(source.c_str());
    if (extension == ".toc") return cdio_open_cdrdao(source.c_str());
    if (extension == ".nrg") return cdio_open_nrg(source.c_str());
    return cdio_open(source.c_str(), DRIVER_DEVICE);
}

bool regularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A block device that answers the CD drives' capability request. Opened
// without waiting, so a drive without a disc or a slow one holds no one up.
bool cdDrive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool drive = ::ioctl(fd, CDROM_GET_CAPABILITY, 0) >= 0;
    ::close(fd);
    return drive;
}

// The files a CUE sheet or a cdrdao TOC names (FILE, AUDIOFILE, DATAFILE),
// beside the sheet when relative.
std::vector<std::string> namedFiles(const std::string& sheet) {
    std::vector<std::string> files;
    std::ifstream in(sheet);
    std::string line;
    for (int lines = 0; lines < 10000 && std::getline(in, line); ++lines) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        keyword = AsciiLower(keyword);
        if (keyword != "file" && keyword != "audiofile" && keyword != "datafile") continue;
        words >> std::ws;
        std::string name;
        if (words.peek() == '"') {
            words.get();
            std::getline(words, name, '"');
        } else {
            words >> name;
        }
        if (name.empty()) continue;
        std::filesystem::path path(name);
        if (path.is_relative()) path = std::filesystem::path(sheet).parent_path() / path;
        files.push_back(path.string());
    }
    return files;
}

// Whether the source can be read as a disc without waiting on something
// else: an image in regular files (its sheet and every file the sheet names
// that exists), or a CD drive. A FIFO, a socket, a terminal or a disk that is
// not a CD drive is none: opening one could wait for ever.
bool readableDisc(const std::string& source) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) return false;
    if (S_ISBLK(info.st_mode)) return cdDrive(source);
    if (!S_ISREG(info.st_mode)) return false;
    std::string sheet;
    const std::string extension = AsciiLower(std::filesystem::path(source).extension().string());
    if (extension == ".cue" || extension == ".toc") sheet = source;
    // A BIN is read through the CUE sheet of the same name.
    if (extension == ".bin") sheet = std::filesystem::path(source).replace_extension(".cue").string();
    if (sheet.empty()) return true;
    std::error_code error;
    if (!std::filesystem::exists(sheet, error)) return true;
    if (!regularFile(sheet)) return false;
    for (const std::string& file : namedFiles(sheet)) {
        struct stat named {};
        if (::stat(file.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return false;
    }
    return true;
}

// Reads a track's sectors in order: through paranoia's error correction when
// the drive supports it, else as they come.
class SectorReader {
public:
    SectorReader(CdIo_t* cdio, lsn_t first) : cdio_(cdio), next_(first) {
        drive_ = cdio_cddap_identify_cdio(cdio_, CDDA_MESSAGE_FORGETIT, nullptr);
        if (drive_ != nullptr && cdio_cddap_open(drive_) == 0) {
            paranoia_ = cdio_paranoia_init(drive_);
            if (paranoia_ != nullptr) {
                cdio_paranoia_modeset(paranoia_, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
                cdio_paranoia_seek(paranoia_, first, SEEK_SET);
            }
        }
    }
    ~SectorReader() {
        if (paranoia_ != nullptr) cdio_paranoia_free(paranoia_);
        if (drive_ != nullptr) cdio_cddap_close_no_free_cdio(drive_);
    }
    SectorReader(const SectorReader&) = delete;
    SectorReader& operator=(const SectorReader&) = delete;

    // `count` sectors into `out` as 16-bit little-endian stereo; false on a read error.
    bool Read(std::uint8_t* out, int count) {
        if (paranoia_ != nullptr) {
            for (int i = 0; i < count; ++i) {
                const std::int16_t* samples = cdio_paranoia_read(paranoia_, nullptr);
                if (samples == nullptr) return false;
                for (int s = 0; s < CDIO_CD_FRAMESIZE_RAW / 2; ++s) {
                    const auto v = std::uint16_t(samples[s]);
                    *out++ = std::uint8_t(v & 0xFF);
                    *out++ = std::uint8_t(v >> 8);
                }
            }
        } else if (cdio_read_audio_sectors(cdio_, out, next_, std::uint32_t(count)) != DRIVER_OP_SUCCESS) {
            return false;
        }
        next_ += count;
        return true;
    }

private:
    CdIo_t* cdio_;
    lsn_t next_;
    cdrom_drive_t* drive_ = nullptr;
    cdrom_paranoia_t* paranoia_ = nullptr;
};

}  // namespace

struct CdDiscAudioDevice::Disc {
    CdIo_t* cdio = nullptr;
    ~Disc() {
        if (cdio != nullptr) cdio_destroy(cdio);
    }
};

CdDiscAudioDevice::CdDiscAudioDevice(std::string source) : source_(std::move(source)) {
    cdio_log_set_handler(quietLog);
}

CdDiscAudioDevice::~CdDiscAudioDevice() {
    Stop();
}

CdAudioDevice::OpenResult CdDiscAudioDevice::Open() {
    Close();
    std::string source = source_;
    if (source.empty()) {
        const char* named = std::getenv(kCdDeviceVariable);
        if (named != nullptr) source = named;
    }
    if (source.empty()) {
        char* found = cdio_get_default_device(nullptr);
        if (found != nullptr) source = found;
        cdio_free(found);
    }
    if (source.empty() || !readableDisc(source)) return OpenResult::NoDrive;

    auto disc = std::make_unique<Disc>();
    disc->cdio = openSource(source);
    // A drive without a disc does not open either.
    if (disc->cdio == nullptr) return OpenResult::NoDisc;
    const track_t first = cdio_get_first_track_num(disc->cdio);
    const track_t count = cdio_get_num_tracks(disc->cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return OpenResult::NoDisc;
    tracks_ = int(first) + int(count) - 1;
    resolved_ = source;
    disc_ = std::move(disc);
    return OpenResult::Ok;
}

void CdDiscAudioDevice::Close() {
    disc_.reset();
}

void CdDiscAudioDevice::join() {
    stop_ = true;
    if (player_.joinable()) player_.join();
    stop_ = false;
}

void CdDiscAudioDevice::Stop() {
    join();
    playing_ = false;
}

bool CdDiscAudioDevice::Play(int track, std::uint32_t sectorOffset) {
    if (!disc_ || track < 1 || track > tracks_) return false;
    CdIo_t* cdio = disc_->cdio;
    const auto t = track_t(track);
    if (t < cdio_get_first_track_num(cdio) || cdio_get_track_format(cdio, t) != TRACK_FORMAT_AUDIO) return false;
    const lsn_t start = cdio_get_track_lsn(cdio, t);
    const lsn_t last = cdio_get_track_last_lsn(cdio, t);
    if (start == CDIO_INVALID_LSN || last == CDIO_INVALID_LSN || sectorOffset > std::uint32_t(last - start))
        return false;

    Stop();
    playing_ = true;
    // The player opens the disc again: the command's handle is closed after every key.
    player_ = std::thread([this, source = resolved_, from = start + lsn_t(sectorOffset), last] {
        Disc disc;
        // Checked again: the source may have been replaced since it was opened.
        if (readableDisc(source)) disc.cdio = openSource(source);
        pa_simple* stream = nullptr;
        if (disc.cdio != nullptr) {
            const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 44100, 2};
            pa_buffer_attr attr;
            attr.maxlength = std::uint32_t(-1);
            attr.tlength = std::uint32_t(pa_usec_to_bytes(200000, &sampleFormat));  // a short queue: stop means stop
            attr.prebuf = std::uint32_t(-1);
            attr.minreq = std::uint32_t(-1);
            attr.fragsize = std::uint32_t(-1);
            stream = pa_simple_new(nullptr, "Vortelle", PA_STREAM_PLAYBACK, nullptr, "CD audio", &sampleFormat, nullptr,
                                   &attr, nullptr);
        }
        if (stream != nullptr) {
            SectorReader reader(disc.cdio, from);
            std::vector<std::uint8_t> buffer(std::size_t(kSectorsPerWrite) * CDIO_CD_FRAMESIZE_RAW);
            bool finished = true;
            for (lsn_t lsn = from; lsn <= last; lsn += kSectorsPerWrite) {
                if (stop_) {
                    finished = false;
                    break;
                }
                const int count = int(std::min<lsn_t>(kSectorsPerWrite, last - lsn + 1));
                if (!reader.Read(buffer.data(), count)) break;
                if (pa_simple_write(stream, buffer.data(), std::size_t(count) * CDIO_CD_FRAMESIZE_RAW, nullptr) < 0)
                    break;
            }
            if (finished) pa_simple_drain(stream, nullptr);
            else pa_simple_flush(stream, nullptr);
            pa_simple_free(stream);
        }
        playing_ = false;
    });
    return true;
}

}  // namespace vortelle::platform
