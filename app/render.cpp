#include "app/render.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <QFile>
#include <QImage>
#include <QImageWriter>

#include "engine/trace.h"
#include "saver/headless_run.h"

namespace vortelle::app {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int RunRender(const CommandLine& cl, const saver::SaverServices& services,
              std::function<std::unique_ptr<platform::WaveDevice>()> waveDevice) {
    // Open the output first: a long render should not end in "cannot write".
    QFile output(QString::fromStdString(cl.renderFile));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "vortelle: cannot write '%s': %s\n", cl.renderFile.c_str(),
                     output.errorString().toLocal8Bit().constData());
        return 1;
    }

    std::unique_ptr<std::FILE, FileCloser> traceFile;
    std::unique_ptr<char[]> traceBuffer;
    std::unique_ptr<engine::Trace> trace;
    if (!cl.traceFile.empty()) {
        traceFile.reset(std::fopen(cl.traceFile.c_str(), "w"));
        if (!traceFile) {
            std::fprintf(stderr, "vortelle: cannot write trace '%s': %s\n", cl.traceFile.c_str(),
                         std::strerror(errno));
            return 1;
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
        const bool failed = std::fflush(traceFile.get()) != 0 || std::ferror(traceFile.get()) != 0;
        const int closed = std::fclose(traceFile.release());
        if (failed || closed != 0) {
            std::fprintf(stderr, "vortelle: error writing trace '%s': %s\n", cl.traceFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    QImage image(result.width, result.height, QImage::Format_RGB32);
    for (int y = 0; y < result.height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const std::uint32_t* source = result.frame.data() + std::size_t(y) * std::size_t(result.width);
        // Opaque, so every reader sees the colours whatever it makes of the spare byte.
        for (int x = 0; x < result.width; ++x) line[x] = 0xFF000000u | source[x];
    }
    QImageWriter writer(&output, "png");
    if (!writer.write(image) || !output.flush()) {
        std::fprintf(stderr, "vortelle: cannot write '%s': %s\n", cl.renderFile.c_str(),
                     writer.errorString().toLocal8Bit().constData());
        output.close();
        output.remove();
        return 1;
    }
    output.close();
    if (output.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "vortelle: cannot write '%s': %s\n", cl.renderFile.c_str(),
                     output.errorString().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

}  // namespace vortelle::app
