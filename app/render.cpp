#include "app/render.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <numeric>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include "engine/trace.h"
#include "platform/system/replace_file.h"
#include "frontend/video/video_writer.h"
#include "saver/headless_run.h"

namespace vortelle::app {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

int cannotWrite(const std::string& what, const std::string& path, const std::string& error) {
    std::fprintf(stderr, "vortelle: cannot write %s'%s': %s\n", what.c_str(), path.c_str(), error.c_str());
    return 1;
}

// The --trace file of a render, written beside its target and put in place
// with the render's own file.
class TraceOutput {
public:
    // 0, or the exit status after saying why it cannot be written.
    int open(const std::string& path) {
        path_ = path;
        if (path.empty()) return 0;
        std::string error;
        if (!output_.open(path, error, platform::ReplacingFile::Special::WriteThrough)) return cannotWrite("trace ", path, error);
        // The stream writes through a duplicate, so the file itself stays
        // open for its final sync and rename.
        const int streamFd = ::fcntl(output_.fd(), F_DUPFD_CLOEXEC, 0);
        if (streamFd >= 0) file_.reset(::fdopen(streamFd, "w"));
        if (!file_) {
            const int saved = errno;
            if (streamFd >= 0) ::close(streamFd);
            return cannotWrite("trace ", path, std::strerror(saved));
        }
        // A trace holds a line per primitive; unbuffered it would dominate the run.
        constexpr std::size_t kTraceBuffer = 1 << 20;
        buffer_ = std::make_unique<char[]>(kTraceBuffer);
        std::setvbuf(file_.get(), buffer_.get(), _IOFBF, kTraceBuffer);
        trace_ = std::make_unique<engine::Trace>(file_.get());
        return 0;
    }
    engine::Trace* trace() const { return trace_.get(); }

    // Flushes and syncs; 0, or the exit status after saying why not.
    int complete() {
        if (!file_) return 0;
        int failure = 0;
        errno = 0;
        if (std::fflush(file_.get()) != 0)
            failure = errno != 0 ? errno : EIO;
        else if (std::ferror(file_.get()) != 0)
            failure = EIO;  // a write during the run failed
        if (std::fclose(file_.release()) != 0 && failure == 0) failure = errno;
        if (failure != 0) return cannotWrite("trace ", path_, std::strerror(failure));
        std::string error;
        if (!output_.complete(error)) return cannotWrite("trace ", path_, error);
        return 0;
    }
    int install() {
        std::string error;
        if (!path_.empty() && !output_.install(error)) return cannotWrite("trace ", path_, error);
        return 0;
    }

private:
    std::string path_;
    platform::ReplacingFile output_;
    // The buffer outlives the stream that writes from it.
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::unique_ptr<engine::Trace> trace_;
};

saver::HeadlessRunOptions runOptions(const CommandLine& cl, const saver::SaverServices& services,
                                     std::function<std::unique_ptr<platform::WaveDevice>()> waveDevice,
                                     engine::Trace* trace) {
    saver::HeadlessRunOptions options;
    options.width = cl.renderSize.width;
    options.height = cl.renderSize.height;
    options.display = cl.display == DisplayChoice::TrueColor ? platform::DisplayKind::TrueColor
                                                             : platform::DisplayKind::Palette;
    options.seed = cl.seed;
    options.ticks = cl.ticks;
    options.milliseconds = cl.milliseconds;
    // Without a seed the saver takes one from the calendar, as a real run does.
    options.calendarSeconds = std::int64_t(std::time(nullptr));
    options.trace = trace;
    options.services = services;
    options.waveDevice = std::move(waveDevice);
    return options;
}

// "1:05" or "1:02:05".
std::string clockText(double seconds) {
    const long whole = long(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// One line on standard error, rewritten a few times a second: only on a
// terminal, where it can be rewritten, and not with --quiet.
class ProgressLine {
public:
    ProgressLine(bool wanted, const char* unit) : shown_(wanted && ::isatty(STDERR_FILENO) != 0), unit_(unit) {}
    ~ProgressLine() {
        if (shown_ && drawn_) std::fputc('\n', stderr);
    }
    // `done` of `total` frames or ticks; `virtualSeconds` of saver time
    // rendered, negative when not known.
    void update(std::uint64_t done, std::uint64_t total, double virtualSeconds, bool last = false) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (!last && drawn_ && now - lastDrawn_ < std::chrono::milliseconds(250)) return;
        lastDrawn_ = now;
        drawn_ = true;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double share = total ? double(done) / double(total) : 1.0;
        const double left = done ? elapsed / double(done) * double(total - done) : 0.0;
        std::fprintf(stderr, "\rrendering: %3.0f%%  %llu/%llu %s  %s elapsed  %s left", share * 100.0,
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), unit_,
                     clockText(elapsed).c_str(), clockText(left).c_str());
        if (virtualSeconds >= 0 && elapsed > 0) std::fprintf(stderr, "  %.2fx real time", virtualSeconds / elapsed);
        std::fputs("  ", stderr);
        std::fflush(stderr);
    }

private:
    bool shown_;
    const char* unit_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn_;
};

int runVideo(const CommandLine& cl, const saver::SaverServices& services,
             std::function<std::unique_ptr<platform::WaveDevice>()> waveDevice) {
    // A stop asked by a signal ends the render between frames; nothing is
    // left at the target.
    platform::StopOnTerminationSignals();
    std::string error;
    platform::ReplacingFile output;
    if (!output.open(cl.renderFile, error, platform::ReplacingFile::Special::WriteThrough)) return cannotWrite("", cl.renderFile, error);
    TraceOutput trace;
    if (const int status = trace.open(cl.traceFile)) return status;

    saver::HeadlessRun run(runOptions(cl, services, std::move(waveDevice), trace.trace()));
    // Frames per second as a fraction: --fps, else one frame per drawing tick.
    std::uint64_t rateNumerator = cl.fps.value_or(1000);
    std::uint64_t rateDenominator = cl.fps ? 1 : run.intervalMs();
    const std::uint64_t common = std::gcd(rateNumerator, rateDenominator);
    rateNumerator /= common;
    rateDenominator /= common;
    const std::uint64_t durationMs = cl.milliseconds ? *cl.milliseconds : cl.ticks.value_or(0) * run.intervalMs();
    // Frame k shows the display at k/F seconds, for every k/F before the end.
    const std::uint64_t frames = (durationMs * rateNumerator + 1000 * rateDenominator - 1) / (1000 * rateDenominator);

    video::VideoOptions videoOptions;
    videoOptions.fileName = cl.renderFile;
    videoOptions.width = cl.renderSize.width;
    videoOptions.height = cl.renderSize.height;
    videoOptions.rateNumerator = int(rateNumerator);
    videoOptions.rateDenominator = int(rateDenominator);
    videoOptions.codec = cl.codec;
    videoOptions.quality = cl.quality;
    videoOptions.audioFile = cl.audioFile;
    videoOptions.audioCodec = cl.audioCodec;
    videoOptions.durationMs = durationMs;
    video::VideoWriter::Failure failure{};
    std::unique_ptr<video::VideoWriter> writer = video::VideoWriter::Open(videoOptions, output.fd(), error, failure);
    if (!writer) {
        if (failure == video::VideoWriter::Failure::Options) {
            std::fprintf(stderr, "vortelle: cannot render '%s': %s\n", cl.renderFile.c_str(), error.c_str());
            return 2;
        }
        return cannotWrite("", cl.renderFile, error);
    }

    ProgressLine progress(!cl.quiet, "frames");
    auto stopped = [&cl] {
        const int signal = platform::StopRequested();
        std::fprintf(stderr, "\nvortelle: stopped by %s; nothing written to '%s'\n",
                     signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP", cl.renderFile.c_str());
        return 1;
    };
    for (std::uint64_t k = 0; k < frames; ++k) {
        if (platform::StopRequested()) return stopped();
        const std::uint64_t atMs = k * 1000 * rateDenominator / rateNumerator;
        run.AdvanceTo(atMs);
        std::vector<std::uint32_t> frame = writer->TakeBuffer();
        run.Present(frame);
        if (!writer->Submit(std::move(frame))) break;  // Finish says why
        progress.update(k + 1, frames, double(atMs) / 1000.0);
    }
    // The rest of the run, as a PNG render of the same length would have it (the trace).
    run.AdvanceTo(durationMs);
    run.Finish();
    const bool written = writer->Finish(error);
    if (platform::StopRequested()) return stopped();
    if (!written) return cannotWrite("", cl.renderFile, error);
    progress.update(frames, frames, double(durationMs) / 1000.0, true);
    if (!output.complete(error)) return cannotWrite("", cl.renderFile, error);
    if (const int status = trace.complete()) return status;
    // Both files are complete: only now do they replace what was there.
    if (const int status = trace.install()) return status;
    if (!output.install(error)) return cannotWrite("", cl.renderFile, error);
    return 0;
}

}  // namespace

int RunRender(const CommandLine& cl, const saver::SaverServices& services,
              std::function<std::unique_ptr<platform::WaveDevice>()> waveDevice) {
    if (RenderKindOf(cl.renderFile) == RenderKind::Video) return runVideo(cl, services, std::move(waveDevice));

    // A render stopped by a signal leaves no temporary behind; kill -9 may,
    // but never an existing file cut short.
    platform::RemoveTemporariesOnTerminationSignals();

    // Open the outputs first: a long render should not end in "cannot write".
    std::string error;
    platform::ReplacingFile output;
    if (!output.open(cl.renderFile, error, platform::ReplacingFile::Special::WriteThrough)) return cannotWrite("", cl.renderFile, error);
    TraceOutput trace;
    if (const int status = trace.open(cl.traceFile)) return status;

    saver::HeadlessRunOptions options = runOptions(cl, services, std::move(waveDevice), trace.trace());
    ProgressLine progress(!cl.quiet, "ticks");
    options.progress = [&progress](std::uint64_t done, std::uint64_t total) {
        progress.update(done, total, -1.0, done == total);
    };
    const saver::HeadlessRunResult result = saver::RunHeadless(options);
    if (const int status = trace.complete()) return status;

    QImage image(result.width, result.height, QImage::Format_RGB32);
    for (int y = 0; y < result.height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const std::uint32_t* source = result.frame.data() + std::size_t(y) * std::size_t(result.width);
        // Opaque, so every reader sees the colours whatever it makes of the spare byte.
        for (int x = 0; x < result.width; ++x) line[x] = 0xFF000000u | source[x];
    }
    // Encoded in memory, so a failing write reports the system's reason.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return cannotWrite("", cl.renderFile, writer.errorString().toLocal8Bit().toStdString());
    if (!output.write(png.constData(), std::size_t(png.size()), error) || !output.complete(error))
        return cannotWrite("", cl.renderFile, error);

    // Both files are complete: only now do they replace what was there.
    if (const int status = trace.install()) return status;
    if (!output.install(error)) return cannotWrite("", cl.renderFile, error);
    return 0;
}

}  // namespace vortelle::app
