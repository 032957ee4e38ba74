#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "sound/analysis.h"
#include "tests/sound/samples.h"

namespace vortelle::sound {
namespace {

using testing::Stereo16;
using testing::Stereo8;

// +amplitude while bit k of the frame number is set, else -amplitude: a
// square wave whose period is 2^(k+1) frames, in step with the correlations.
std::vector<int> square(int frames, int k, int amplitude, int offset = 0) {
    std::vector<int> out;
    for (int i = 0; i < frames; ++i) out.push_back(offset + (((i >> k) & 1) ? amplitude : -amplitude));
    return out;
}

int loudestBand(const SoundReading& r) {
    return int(std::max_element(r.bands.begin(), r.bands.end()) - r.bands.begin());
}

TEST(CaptureAnalysis, WindowRunsFrom13AtTheEndsToAlmostOneInTheMiddle) {
    CaptureAnalysis a;
    a.BuildWindowTable(512);
    const auto& w = a.windowTable();
    ASSERT_EQ(w.size(), 512u);
    EXPECT_EQ(w.front(), 13);
    EXPECT_EQ(w.back(), 13);
    EXPECT_GT(w[255], 65500);
    EXPECT_LE(w[255], 65536);
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(w[i], w[511 - i]) << i;
    EXPECT_TRUE(std::is_sorted(w.begin(), w.begin() + 256));
}

TEST(CaptureAnalysis, SquareWaveLandsInTheBandOfItsPeriod) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t bits;
        int frames;
        int firstK;  // the correlation band 0 stands for
    } cases[] = {{22050, 16, 512, 0}, {44100, 16, 512, 1}, {44100, 8, 256, 1}, {22050, 8, 256, 0}};
    for (const Case& c : cases) {
        for (int band = 0; band < 8; ++band) {
            const int k = band + c.firstK;
            // A period as long as the buffer is no pitch any more: one step
            // between its halves, which the highest band hears most.
            if ((2 << k) >= c.frames) continue;
            CaptureAnalysis a;
            a.BuildWindowTable(c.frames);
            a.SetFormat(2, c.rate, c.bits);
            const auto bytes = c.bits == 16 ? Stereo16(square(c.frames, k, 8000)) : Stereo8(square(c.frames, k, 100, 128));
            const SoundReading r = a.AnalyseCaptureBuffer(bytes.data(), std::uint32_t(bytes.size()));
            EXPECT_EQ(loudestBand(r), band) << c.rate << " Hz " << c.bits << " bits, period " << (2 << k);
            EXPECT_GT(r.bands[std::size_t(band)], 60) << c.rate << " " << band;
            const int sum = std::accumulate(r.bands.begin(), r.bands.end(), 0);
            EXPECT_LE(sum, 121);
        }
    }
}

TEST(CaptureAnalysis, DcStepShowsInOneBuffersLevelOnly) {
    CaptureAnalysis a;
    a.BuildWindowTable(512);
    a.SetFormat(2, 22050, 16);
    const auto quiet = Stereo16(std::vector<int>(512, 0));
    const auto shifted = Stereo16(std::vector<int>(512, 5000));
    EXPECT_EQ(a.AnalyseCaptureBuffer(quiet.data(), 2048).level, 0.0);
    const SoundReading step = a.AnalyseCaptureBuffer(shifted.data(), 2048);
    // The window takes the step from 1 at the ends to 4999 in the middle.
    EXPECT_EQ(step.level, 4999.0 - 0.0);
    EXPECT_EQ(a.centre()[0], 5000);
    EXPECT_EQ(a.centre()[1], 5000);
    const SoundReading after = a.AnalyseCaptureBuffer(shifted.data(), 2048);
    EXPECT_EQ(after.level, 0.0);
    EXPECT_EQ(after.firstSum, 0);
    for (std::int16_t b : after.bands) EXPECT_EQ(b, 0);
}

TEST(CaptureAnalysis, LevelIsTheWholePeakToPeakOfTheLoudestSound) {
    // Full-scale ±32767 gives a peak to peak beyond 16 bits: still positive.
    CaptureAnalysis a;
    a.BuildWindowTable(512);
    a.SetFormat(2, 22050, 16);
    const auto loud = Stereo16(square(512, 0, 32767));
    const SoundReading r = a.AnalyseCaptureBuffer(loud.data(), 2048);
    EXPECT_GT(r.level, 65000.0);
    EXPECT_LE(r.level, 65535.0);
}

TEST(CaptureAnalysis, BufferWithoutFramesReadsAsSilenceAndKeepsTheCentre) {
    CaptureAnalysis a;
    a.BuildWindowTable(512);
    a.SetFormat(2, 22050, 16);
    const auto shifted = Stereo16(std::vector<int>(512, 700));
    a.AnalyseCaptureBuffer(shifted.data(), 2048);
    const SoundReading empty = a.AnalyseCaptureBuffer(shifted.data(), 3);  // not one whole frame
    EXPECT_EQ(empty.level, 0.0);
    EXPECT_EQ(empty.firstSum, 0);
    EXPECT_EQ(a.centre()[0], 700);
    EXPECT_EQ(a.AnalyseCaptureBuffer(shifted.data(), 2048).level, 0.0);
}

}  // namespace
}  // namespace vortelle::sound
