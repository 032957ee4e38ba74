/*
 * HearReading and ModulatePattern share one ModulationState across readings. The first decides
 * silence, Dream Time and design starts, and may rewrite the reading. The second turns the
 * smoothed bands and the reading's own bands into new run values.
 */
#include "sound/modulation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/system/numeric.h"

namespace vortelle::sound {

namespace {

using platform::Truncate16;

constexpr double kQuietLevel = 600.0;
constexpr double kDesignLevel = 800.0;
constexpr std::array<double, 8> kRise{0.2, 0.5, 0.2, 0.2, 0.5, 0.2, 0.08, 0.015};
constexpr std::array<double, 8> kFall{0.3, 0.2, 0.1, 0.1, 0.2, 0.1, 0.04, 0.005};

double square(double x) { return x * x; }

std::int16_t signOf(std::int16_t step) { return step < 0 ? -1 : 1; }

}  // namespace

Hearing HearReading(SoundReading& reading, ModulationState& m, const HearingInputs& t) {
    auto& b = m.smoothed;
    auto& B = reading.bands;
    Hearing heard;

    // 1. Dream Time: a bounded random walk that pulls the bands' sum toward about 100.
    if (reading.level >= kQuietLevel) {
        m.dreamTime = false;
    } else if (m.dreamTime) {
        double sum = 0;
        for (double v : b) sum += v;
        for (double& v : b) {
            // Taking rand % 1000 as about 500, the mean step is (100 − sum) / 150, so a sum of 160
            // drifts each band down by about 0.4 per reading.
            v += (double(t.random.NextRandom() % 1000) - std::trunc(sum) - 400.0) * (1.0 / 150);
            v = std::clamp(v, 0.0, 30.0);
        }
    }

    // 2. Smoothing toward the reading's own bands.
    if (!m.dreamTime)
        for (std::size_t k = 0; k < 8; ++k) b[k] += (B[k] - b[k]) * (b[k] < B[k] ? kRise[k] : kFall[k]);

    // 3. Quiet or loud.
    if (reading.level < kQuietLevel) {
        if (m.quietCount < INT16_MAX) ++m.quietCount;
        // Speed, relocation and spin read these bands, so a quiet reading gives them nothing.
        B.fill(0);
        // The fourth quiet reading in a row starts the silence clock and arms the next loud sound
        // to start a design.
        if (m.quietCount == 4) {
            m.silenceStart = t.now;
            m.waitingForSound = true;
        }
        if (m.quietCount > 10) {
            if (t.now - m.silenceStart > t.silenceTimeMs) {
                if (!m.dreamTime) {
                    m.dreamTime = true;
                    b.fill(12.0);
                }
                // The invented level reads as loud to ModulatePattern. A count of 201 stays past
                // 10, so later quiet readings recheck Dream Time.
                reading.level = 10000.0;
                m.quietCount = 201;
            } else {
                m.dreamTime = false;
            }
        }
    } else {
        m.quietCount = 0;
        // Between 600 and 800 the count resets, but the wait goes on.
        if (m.waitingForSound && reading.level > kDesignLevel) {
            heard.startDesign = true;
            m.waitingForSound = false;
            m.recolourPending = true;
            for (std::size_t k = 0; k < 8; ++k) b[k] = B[k];
        }
    }
    return heard;
}

SoundChange ModulatePattern(const SoundReading& reading, ModulationState& m, const RunView& t) {
    const auto& b = m.smoothed;
    const auto& B = reading.bands;
    const double L = reading.level;
    SoundChange c;

    // 4. The sound gain rises fast and falls slowly, never above 1.
    const double u = t.loudnessGain == -1.0 ? 1.0 : t.loudnessGain;
    const double v = L * (1.0 / 600);
    // With u = 0.5 and L = 900, v = 1.5, giving 0.5 + 0.8 = 1.3, which is held at 1.
    c.loudnessGain = v >= u ? u + (v - u) * 0.8 : u + (v - u) * 0.1;
    if (c.loudnessGain > 1.0) c.loudnessGain = 1.0;

    // 5. The line length follows the low bands at a bounded velocity.
    int target = Truncate16((square(b[6]) / 15 + 0.24 * square(b[7]) - 0.1 * square(b[4])) * 0.01 * t.baseLineLength);
    target = std::clamp(target, 3, 400);
    // The length moves by the last reading's velocity, which then steps by one toward the target,
    // within ±3.
    c.lineLength = t.lineLength + m.lineVelocity;
    if (c.lineLength < 2.0) c.lineLength = 2.0;
    if (target > c.lineLength) m.lineVelocity = std::int16_t(std::min(m.lineVelocity + 1, 3));
    if (target < c.lineLength) m.lineVelocity = std::int16_t(std::max(m.lineVelocity - 1, -3));

    // 6. Colour bands from the highest band.
    c.bandsOn = 1.0;
    const double s = t.bandStep < 0 ? -1.0 : 1.0;
    // Keeps the current direction and is at most 0.6. With b[0] = 10, 100 bands and 236 entries,
    // it gives about 0.019.
    c.bandStep = s * std::min((1.0 / 2200) * square(b[0]) * t.musicBands / t.paletteEntries, 0.6);
    if (b[0] < 1.0) c.bandPosition = 1.0;

    // 7. Speed from the reading's bands 1 to 3.
    const std::int16_t b3Squared = std::int16_t(B[3] * B[3]);
    const double y = ((B[1] + B[2]) * 1.5 + b3Squared / 30) * 0.02;
    // Speed is reset only when y leaves the last applied value by more than 0.05. For example,
    // B[1] = B[2] = 10 and B[3] = 0 give y = 0.6.
    if (std::fabs(y - m.speedReference) > 0.05) {
        int h = Truncate16(y * t.baseSpeed);
        if (h < 10) h = 10;
        c.motion = MotionChange{h, -0.0003 * h, 0.0003 * h};
        m.speedReference = y;
    }

    // 8. Colour steps and extras; the course keeps its directions.
    c.green.step = std::int16_t(Truncate16((1.0 / 1250) * square(b[2]) * t.musicGreenBands) * signOf(t.greenStep));
    c.red.step = std::int16_t(Truncate16((1.0 / 1800) * b[3] * b[4] * t.musicRedBands) * signOf(t.redStep));
    c.blue.step = std::int16_t(Truncate16((1.0 / 8000) * b[5] * b[6] * t.musicBlueBands) * signOf(t.blueStep));
    c.red.extra = std::int16_t(b[4] < 2.0 ? -1 : Truncate16(b[4]) / 16);
    c.green.extra = std::int16_t(b[1] < 2.0 ? -1 : Truncate16(b[1]) / 14);
    c.blue.extra = std::int16_t(b[7] < 2.0 ? -1 : Truncate16(b[7]) / 23);

    // 9. A loudness jump throws the line out by the band that changed most.
    const std::int32_t change = std::int32_t(std::uint32_t(reading.firstSum) - std::uint32_t(m.lastFirstSum));
    const double sensitivity = t.splittingSensitivity > 0 ? t.splittingSensitivity : 1.0;
    if (std::llabs(std::int64_t(change)) > 500 &&
        (L > m.levelAverage * sensitivity || L < m.levelAverage / sensitivity)) {
        // The largest rise or fall wins, with ties going to the lower band. previousBands moves
        // only on a jump.
        int best = 0, chosen = -1;
        for (int k = 0; k < 8; ++k) {
            const int d = B[std::size_t(k)] - m.previousBands[std::size_t(k)];
            if (d > best) {
                best = d;
                chosen = k;
            }
            if (d < -best) {
                best = -d;
                chosen = k;
            }
            m.previousBands[std::size_t(k)] = B[std::size_t(k)];
        }
        // Lower bands throw further: width 640 and band 3 give 4 × 640 / 16 + 10 = 170.
        if (chosen >= 0) c.throwRadius = std::int32_t(std::uint32_t(7 - chosen) * std::uint32_t(t.areaWidth)) / 16 + 10;
    }

    // What the next reading is compared with, and the spin's drift.
    m.lastFirstSum = reading.firstSum;
    // Updated after the test, so a jump is judged only against earlier readings.
    m.levelAverage += (L - m.levelAverage) * 0.25;
    // Spin moves 8% of the way toward (B[2] − B[0]) × musicSpin / 16600.
    c.angleStep = t.angleStep + ((B[2] - B[0]) * (1.0 / 16600) * t.musicSpin - t.angleStep) * 0.08;

    // A recolouring asked for by a design start happens once, at the end.
    c.recolour = m.recolourPending;
    m.recolourPending = false;
    return c;
}

}  // namespace vortelle::sound
