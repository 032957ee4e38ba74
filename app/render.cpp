#include "app/render.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include "engine/trace.h"
#include "platform/system/replace_file.h"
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

}  // namespace

int RunRender(const CommandLine& cl, const saver::SaverServices& services,
              std::function<std::unique_ptr<platform::WaveDevice>()> waveDevice) {
    // A render stopped by a signal leaves no temporary behind; kill -9 may,
    // but never an existing file cut short.
    platform::RemoveTemporariesOnTerminationSignals();

    // Open the outputs first: a long render should not end in "cannot write".
    std::string error;
    platform::ReplacingFile output;
    if (!output.open(cl.renderFile, error, platform::ReplacingFile::Special::WriteThrough)) return cannotWrite("", cl.renderFile, error);

    platform::ReplacingFile traceOutput;
    // The buffer outlives the stream that writes from it.
    std::unique_ptr<char[]> traceBuffer;
    std::unique_ptr<std::FILE, FileCloser> traceFile;
    std::unique_ptr<engine::Trace> trace;
    if (!cl.traceFile.empty()) {
        if (!traceOutput.open(cl.traceFile, error, platform::ReplacingFile::Special::WriteThrough)) return cannotWrite("trace ", cl.traceFile, error);
        // The stream writes through a duplicate, so the file itself stays
        // open for its final sync and rename.
        const int streamFd = ::fcntl(traceOutput.fd(), F_DUPFD_CLOEXEC, 0);
        if (streamFd >= 0) traceFile.reset(::fdopen(streamFd, "w"));
        if (!traceFile) {
            const int saved = errno;
            if (streamFd >= 0) ::close(streamFd);
            return cannotWrite("trace ", cl.traceFile, std::strerror(saved));
        }
        // A trace holds a line per primitive; unbuffered it would dominate the run.
        constexpr std::size_t kTraceBuffer = 1 << 20;
        traceBuffer = std::make_unique<char[]>(kTraceBuffer);
        std::setvbuf(traceFile.get(), traceBuffer.get(), _IOFBF, kTraceBuffer);
        trace = std::make_unique<engine::Trace>(traceFile.get());
    }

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
    options.trace = trace.get();
    options.services = services;
    options.waveDevice = std::move(waveDevice);
    const bool showProgress = ::isatty(STDERR_FILENO) != 0;
    if (showProgress) {
        options.progress = [](std::uint64_t done, std::uint64_t total) {
            std::fprintf(stderr, "\rrendering: %llu/%llu ticks", static_cast<unsigned long long>(done),
                         static_cast<unsigned long long>(total));
            std::fflush(stderr);
        };
    }

    const saver::HeadlessRunResult result = saver::RunHeadless(options);
    if (showProgress) std::fputc('\n', stderr);

    if (traceFile) {
        int failure = 0;
        errno = 0;
        if (std::fflush(traceFile.get()) != 0)
            failure = errno != 0 ? errno : EIO;
        else if (std::ferror(traceFile.get()) != 0)
            failure = EIO;  // a write during the run failed
        if (std::fclose(traceFile.release()) != 0 && failure == 0) failure = errno;
        if (failure != 0) return cannotWrite("trace ", cl.traceFile, std::strerror(failure));
        if (!traceOutput.complete(error)) return cannotWrite("trace ", cl.traceFile, error);
    }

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
    if (!cl.traceFile.empty() && !traceOutput.install(error)) return cannotWrite("trace ", cl.traceFile, error);
    if (!output.install(error)) return cannotWrite("", cl.renderFile, error);
    return 0;
}

}  // namespace vortelle::app
