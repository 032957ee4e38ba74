// The constants of the sound analysis and modulation, each pinned by a few
// readings whose results were worked out by hand from the formulas (the
// arithmetic beside each case), so that a wrong constant names itself
// instead of only moving a golden hash.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/system/messages.h"
#include "platform/audio/wave_input.h"
#include "sound/analysis.h"
#include "sound/modulation.h"
#include "sound/recorder.h"
#include "tests/lib/named_wave_device.h"
#include "tests/sound/samples.h"

namespace vortelle::sound {
namespace {

using Bands = std::array<std::int16_t, 8>;

// A reading's modulation from chosen smoothed bands (b) and reading bands (B),
// with the hearing step left out so that b is exactly as given.
SoundChange modulate(const std::array<double, 8>& b, const Bands& B, RunView view = {}, double level = 700,
                     ModulationState* kept = nullptr) {
    ModulationState state;
    state.smoothed = b;
    SoundReading reading{level, B, 0};
    const SoundChange change = ModulatePattern(reading, state, view);
    if (kept) *kept = state;
    return change;
}

RunView withLine(double lineLength, double baseLineLength) {
    RunView v;
    v.lineLength = lineLength;
    v.baseLineLength = baseLineLength;
    return v;
}

// The smoothed bands after one loud reading of B over b.
std::array<double, 8> smoothed(const std::array<double, 8>& b, const Bands& B) {
    ModulationState state;
    state.smoothed = b;
    engine::Random random{1};
    SoundReading reading{700, B, 0};
    HearReading(reading, state, {.random = random, .now = 1000});
    return state.smoothed;
}

TEST(SoundConstants, ModulationTable) {
    struct Case {
        const char* constant;
        std::function<double()> actual;
        double expected;
    };
    const std::array<double, 8> zero{}, hundred{100, 100, 100, 100, 100, 100, 100, 100};
    const Bands loud{100, 100, 100, 100, 100, 100, 100, 100};
    std::vector<Case> cases;

    // Rise rates 0.2 0.5 0.2 0.2 0.5 0.2 0.08 0.015: from 0 toward 100.
    const double rise[] = {20, 50, 20, 20, 50, 20, 8, 1.5};
    // Fall rates 0.3 0.2 0.1 0.1 0.2 0.1 0.04 0.005: from 100 toward 0.
    const double fall[] = {70, 80, 90, 90, 80, 90, 96, 99.5};
    for (std::size_t k = 0; k < 8; ++k) {
        cases.push_back({"rise rate", [=] { return smoothed(zero, loud)[k]; }, rise[k]});
        cases.push_back({"fall rate", [=] { return smoothed(hundred, Bands{})[k]; }, fall[k]});
    }

    // Dream Time starts every band at 12 and turns the reading into 10000.
    const auto dreamStart = [](bool level) {
        ModulationState state;
        state.quietCount = 10;
        state.silenceStart = 0;
        engine::Random random{1};
        SoundReading reading{10, {}, 0};
        HearReading(reading, state, {.random = random, .now = 20000, .silenceTimeMs = 10000});
        return level ? reading.level : state.smoothed[3];
    };
    cases.push_back({"Dream Time start", [=] { return dreamStart(false); }, 12.0});
    cases.push_back({"Dream Time level", [=] { return dreamStart(true); }, 10000.0});

    // The walk from 12 each (sum 96) with the generator seeded 0, whose first
    // draws are 38, 7719, 21238, 2437, 8855, 11797, 8365, 32285:
    // b[k] = 12 + (draw % 1000 - 96 - 400) / 150.
    const double walk[] = {12 + (38 - 496) / 150.0,  12 + (719 - 496) / 150.0, 12 + (238 - 496) / 150.0,
                           12 + (437 - 496) / 150.0, 12 + (855 - 496) / 150.0, 12 + (797 - 496) / 150.0,
                           12 + (365 - 496) / 150.0, 12 + (285 - 496) / 150.0};
    for (std::size_t k = 0; k < 8; ++k) {
        cases.push_back({"Dream Time walk", [=] {
                             ModulationState state;
                             state.dreamTime = true;
                             state.quietCount = 201;
                             state.smoothed.fill(12.0);
                             engine::Random random{0};
                             SoundReading reading{10, {}, 0};
                             HearReading(reading, state, {.random = random, .now = 5000, .silenceTimeMs = 1000});
                             return state.smoothed[k];
                         },
                         walk[k]});
    }

    // Sound gain: up by 0.8 of the way, down by 0.1.
    const auto gain = [](double level) {
        RunView v;
        v.loudnessGain = 0.5;
        return modulate({}, {}, v, level).loudnessGain;
    };
    cases.push_back({"gain rise 0.8 (v = 600/600)", [=] { return gain(600); }, 0.5 + 0.5 * 0.8});
    cases.push_back({"gain fall 0.1 (v = 0)", [=] { return gain(0); }, 0.5 - 0.5 * 0.1});

    // Line length target, seen through the velocity: a line exactly at the
    // target keeps its velocity (0); any other target would move it by one.
    const auto velocity = [](std::array<double, 8> b, double line, double base) {
        ModulationState state;
        modulate(b, {}, withLine(line, base), 700, &state);
        return double(state.lineVelocity);
    };
    // b6 = 30: 900 / 15 × 0.01 × 100 = 60.
    cases.push_back({"line b6² / 15", [=] { return velocity({0, 0, 0, 0, 0, 0, 30, 0}, 60, 100); }, 0});
    // b7 = 10: 0.24 × 100 × 0.01 × 100 = 24.
    cases.push_back({"line 0.24 b7²", [=] { return velocity({0, 0, 0, 0, 0, 0, 0, 10}, 24, 100); }, 0});
    // b6 = 30, b4 = 10: (60 - 0.1 × 100) × 0.01 × 100 = 50.
    cases.push_back({"line -0.1 b4²", [=] { return velocity({0, 0, 0, 0, 10, 0, 30, 0}, 50, 100); }, 0});
    // b6 = 30 with a base of 250: 60 × 0.01 × 250 = 150.
    cases.push_back({"line × 0.01 base", [=] { return velocity({0, 0, 0, 0, 0, 0, 30, 0}, 150, 250); }, 0});

    // Band step: -(1/2200 × 20² × 100 / 236), the sign kept from -0.02.
    cases.push_back({"band step 1/2200", [] {
                         RunView v;
                         v.bandStep = -0.02;
                         return modulate({20, 0, 0, 0, 0, 0, 0, 0}, {}, v).bandStep;
                     },
                     -(400.0 * 100 / 2200 / 236)});
    cases.push_back({"band step cap 0.6", [] { return modulate({121, 0, 0, 0, 0, 0, 0, 0}, {}).bandStep; }, 0.6});

    // Speed: y = ((20 + 20) × 1.5 + 100 / 30) × 0.02 = (60 + 3) × 0.02 = 1.26; h = 126 with Speed 100.
    const auto motion = [](double reference) {
        RunView v;
        v.baseSpeed = 100;
        ModulationState state;
        state.speedReference = reference;
        SoundReading reading{700, {0, 20, 20, 10, 0, 0, 0, 0}, 0};
        return ModulatePattern(reading, state, v).motion;
    };
    cases.push_back({"speed 1.5, /30, 0.02", [=] { return double(motion(0)->speed); }, 126});
    cases.push_back({"acceleration -0.0003", [=] { return motion(0)->accelX; }, -0.0003 * 126});
    cases.push_back({"acceleration 0.0003", [=] { return motion(0)->accelY; }, 0.0003 * 126});
    cases.push_back({"speed threshold 0.05 (1.26 - 1.22)", [=] { return double(motion(1.22).has_value()); }, 0});
    cases.push_back({"speed floor 10", [] {
                         RunView v;
                         v.baseSpeed = 5;
                         ModulationState state;
                         SoundReading reading{700, {0, 20, 20, 10, 0, 0, 0, 0}, 0};
                         return double(ModulatePattern(reading, state, v).motion->speed);
                     },
                     10});

    // Colour steps: green 1/1250 × 10² × 100 = 8; red 1/1800 × 10 × 20 × 100 = 11.1;
    // blue 1/8000 × 20 × 40 × 100 = 10. Signs kept from the course (negative green).
    const auto steps = [](std::array<double, 8> b) {
        RunView v;
        v.greenStep = -1;
        return modulate(b, {}, v);
    };
    cases.push_back({"green 1/1250", [=] { return double(steps({0, 0, 10, 0, 0, 0, 0, 0}).green.step); }, -8});
    cases.push_back({"red 1/1800", [=] { return double(steps({0, 0, 0, 10, 20, 0, 0, 0}).red.step); }, 11});
    cases.push_back({"blue 1/8000", [=] { return double(steps({0, 0, 0, 0, 0, 20, 40, 0}).blue.step); }, 10});
    // Extras: trunc(b) / 16, / 14, / 23, each with a value on either side of a neighbouring divisor.
    const auto extras = [](std::array<double, 8> b) { return modulate(b, {}); };
    cases.push_back({"red extra /16 (48)", [=] { return double(extras({0, 0, 0, 0, 48, 0, 0, 0}).red.extra); }, 3});
    cases.push_back({"red extra /16 (31)", [=] { return double(extras({0, 0, 0, 0, 31, 0, 0, 0}).red.extra); }, 1});
    cases.push_back({"green extra /14 (28)", [=] { return double(extras({0, 28, 0, 0, 0, 0, 0, 0}).green.extra); }, 2});
    cases.push_back({"green extra /14 (27)", [=] { return double(extras({0, 27, 0, 0, 0, 0, 0, 0}).green.extra); }, 1});
    cases.push_back({"blue extra /23 (46)", [=] { return double(extras({0, 0, 0, 0, 0, 0, 0, 46}).blue.extra); }, 2});
    cases.push_back({"blue extra /23 (45)", [=] { return double(extras({0, 0, 0, 0, 0, 0, 0, 45}).blue.extra); }, 1});
    cases.push_back({"extra below 2", [=] { return double(extras({0, 1.9, 0, 0, 0, 0, 0, 0}).green.extra); }, -1});

    // Spin: 0.1 + (40 / 16600 × 100 - 0.1) × 0.08.
    cases.push_back({"spin 1/16600, 0.08", [] {
                         RunView v;
                         v.angleStep = 0.1;
                         return modulate({}, {0, 0, 40, 0, 0, 0, 0, 0}, v).angleStep;
                     },
                     0.1 + (40.0 / 16600 * 100 - 0.1) * 0.08});
    // Level average: 1 + (2000 - 1) × 0.25.
    cases.push_back({"level average 0.25", [] {
                         ModulationState state;
                         modulate({}, {}, {}, 2000, &state);
                         return state.levelAverage;
                     },
                     1 + 1999 * 0.25});

    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.actual(), c.expected) << c.constant;
}

using testing::Stereo16;

// Nine square waves at once, the amplitude of each period chosen against its
// band weight so that every band gets a share.
std::vector<int> chord(int frames, int periods) {
    const int amplitude[] = {6, 80, 500, 650, 800, 1000, 1150, 1300, 1450};
    std::vector<int> out;
    for (int i = 0; i < frames; ++i) {
        int v = 0;
        for (int k = 0; k < periods; ++k) v += ((i >> k) & 1) ? amplitude[k] : -amplitude[k];
        out.push_back(v);
    }
    return out;
}

TEST(SoundConstants, AnalysisTable) {
    struct Case {
        const char* what;
        std::uint32_t rate;
        std::uint16_t bits;
        std::vector<std::uint8_t> bytes;
        Bands bands;
        double level;
        std::int32_t firstSum;
    } cases[] = {
        // The weights 1600 120 20 15 13 10 9 8 (7) and the scale 121: the
        // chord's |S[k] × weight| >> 8 is 6450 7155 9155 8501 8238 6556 2870
        // 1110 (total 50035), band j = m[j] × 121 / total.
        {"band weights, 22050 Hz", 22050, 16, Stereo16(chord(256, 8)), {15, 17, 22, 20, 19, 15, 6, 2}, 5771, -1032},
        // At 44.1 kHz the bands start at S[1]; m = 6587 7144 9156 8501 8238
        // 6556 2871 1110 10119 (total 60282).
        {"band weights, 44100 Hz", 44100, 16, Stereo16(chord(256, 9)), {14, 18, 17, 16, 13, 5, 2, 20}, 5771, -1054},
        // Left and right opposite: only S[0] is left (−1 from the window's
        // rounding), so band 0 takes the whole scale of 121.
        {"scale 121", 22050, 16, {}, {121, 0, 0, 0, 0, 0, 0, 0}, 3667, -1},
        // 8-bit samples count from 127: a constant 127 is silence, while 128
        // would read as a step.
        {"8-bit offset 127", 22050, 8, std::vector<std::uint8_t>(128, 127), {}, 0, 0},
    };
    // The opposite channels of the third case, from eight frames of a plain signal.
    for (int v : {1000, -2000, 3000, 500, -700, 1200, 0, 2500}) {
        for (int s : {v, -v}) {
            cases[2].bytes.push_back(std::uint8_t(std::uint16_t(s) & 0xFF));
            cases[2].bytes.push_back(std::uint8_t(std::uint16_t(s) >> 8));
        }
    }
    for (const Case& c : cases) {
        CaptureAnalysis a;
        const int frames = int(c.bytes.size()) / (c.bits == 16 ? 4 : 2);
        a.BuildWindowTable(frames);
        a.SetFormat(2, c.rate, c.bits);
        const SoundReading r = a.AnalyseCaptureBuffer(c.bytes.data(), std::uint32_t(c.bytes.size()));
        EXPECT_EQ(r.bands, c.bands) << c.what;
        EXPECT_EQ(r.level, c.level) << c.what;
        EXPECT_EQ(r.firstSum, c.firstSum) << c.what;
    }
}

TEST(SoundConstants, CaptureFormatCandidatesInOrder) {
    struct Case {
        std::set<std::tuple<unsigned, unsigned>> accepted;
        std::vector<std::string> asked;
        int chosen;
    } cases[] = {
        // Nothing fits: the settings' format, then the seven fallbacks.
        {{},
         {"32000/16/2", "22050/16/2", "44100/8/2", "22050/8/2", "22050/16/2", "22050/16/2", "44100/8/2", "22050/8/2"},
         0},
        {{{22050, 8}}, {"32000/16/2", "22050/16/2", "44100/8/2", "22050/8/2"}, 1},
        {{{44100, 8}, {22050, 16}}, {"32000/16/2", "22050/16/2"}, 1},
        {{{32000, 16}}, {"32000/16/2"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        platform::VirtualClock clock;
        platform::WindowSystem system{clock};
        // A device that accepts only the formats of the case and notes every query.
        platform::WaveInput input(system, [&] {
            return std::make_unique<testing::NamedWaveDevice>(
                std::vector<std::string>{"formats"}, 0u, [&](const platform::PcmWaveFormat& f) {
                    asked.push_back(std::to_string(f.nSamplesPerSec) + "/" + std::to_string(f.wBitsPerSample) + "/" +
                                    std::to_string(f.nChannels));
                    return c.accepted.count({f.nSamplesPerSec, f.wBitsPerSample}) != 0;
                });
        });
        Recorder recorder(system, input);
        EXPECT_EQ(recorder.ChooseCaptureFormat({32000, 16, 0}), c.chosen);
        EXPECT_EQ(asked, c.asked);
    }
}

}  // namespace
}  // namespace vortelle::sound
