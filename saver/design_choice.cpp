#include "saver/design_choice.h"

#include <algorithm>
#include <cstdio>

#include "platform/numeric.h"
#include "settings/favourites.h"

namespace vortelle::saver {

using namespace settings;

namespace {

constexpr int kLastDesignMinWidth = 600;  // narrower windows (previews) do not record
constexpr int kAudioSymmetryCap = 12;
// A marked favourite is found within a few hundred draws; after this many the
// marks are taken to select none.
constexpr int kMaxFavouriteDraws = 4096;
constexpr std::int32_t kMaxSplitting = 32000;

}  // namespace

EffectiveDesign DrawEffectiveDesign(const Parameters& p, engine::Random& random, bool audioModeLive) {
    const auto& flag = p.PotLuck;
    EffectiveDesign d{p.Symmetry,  p.Spin,          p.LineSize,   p.TrailLength,    p.Speed,
                      p.Rotations, p.ColorRotation, p.ColorBands, p.ColorBandWidth, p.Cheese};
    if (flag[0]) {
        const int a = random.R(100);
        const int b = random.R(100);
        d.Symmetry = platform::Truncate32(double(b) * double(a) * 0.0045) + 2;
        if (random.R(15) == 1) d.Symmetry = 1;
    }
    if (audioModeLive && d.Symmetry > kAudioSymmetryCap) d.Symmetry = kAudioSymmetryCap;
    if (flag[1]) d.Spin = random.R(3) == 0 ? 0 : random.R(20) - 10;
    if (flag[2]) {
        const int a = random.R(100);
        const int b = random.R(100);
        d.LineSize = platform::Truncate32(double(b) * double(a) * 0.025) + 2;
    }
    if (flag[3]) d.TrailLength = random.R(250) + 2;
    if (flag[4]) d.Speed = random.R(200) + 15;
    if (flag[5]) d.Rotations = random.R(40) - 20;
    if (flag[6]) d.ColorBands = random.R(3) == 0 ? 0 : random.R(100) + 15;
    if (flag[7]) d.ColorBandWidth = random.R(100);
    if (flag[8]) d.ColorRotation = random.R(3);
    if (flag[9]) d.Cheese = random.R(2) != 0 ? random.R(17) * 10 : 0;
    return d;
}

std::array<int, 17> DesignRecord(const EffectiveDesign& d, const Parameters& p) {
    return {d.Symmetry,   d.Spin,       d.LineSize,   d.TrailLength, d.Speed,        d.Rotations,
            d.ColorRotation, d.ColorBands, d.ColorBandWidth, d.Cheese, p.Depth,   p.Floating,
            p.Migrating,  p.Splitting,  p.Snazziness, p.PenWidth,    p.CheeseType};
}

std::string LastDesignString(const std::array<int, 17>& record) {
    std::string text = "Last Design";
    char number[16];
    for (int value : record) {
        std::snprintf(number, sizeof number, ",%d", value);
        text += number;
    }
    return text;
}

void ApplyFavourite(Parameters& p, int& spinOscillates, std::string rest) {
    // The name.
    NextDesignField(rest);

    // Fields 1 to 10 are always read; a field holding the random marker sets its flag.
    struct MainField {
        std::int16_t* value;
        std::size_t flag;
    };
    const MainField fields[] = {{&p.Symmetry, 0}, {&p.Spin, 1},          {&p.LineSize, 2},   {&p.TrailLength, 3},
                                {&p.Speed, 4},    {&p.Rotations, 5},     {&p.ColorRotation, 8},
                                {&p.ColorBands, 6}, {&p.ColorBandWidth, 7}, {&p.Cheese, 9}};
    for (const MainField& field : fields) {
        *field.value = FieldNumber16(NextDesignField(rest));
        p.PotLuck[field.flag] = *field.value == kRandomMarker ? 1 : 0;
    }

    p.Migrating = 0;
    p.Floating = 0;
    p.Depth = 1;
    p.Snazziness = 1;
    p.CheeseType = 1;
    spinOscillates = p.Spin < 0 ? 1 : 0;

    // The optional fields, while text remains.
    if (!rest.empty()) p.Depth = FieldNumber16(NextDesignField(rest));
    if (!rest.empty()) p.Floating = FieldNumber16(NextDesignField(rest));
    if (!rest.empty()) p.Migrating = FieldNumber16(NextDesignField(rest));
    if (!rest.empty()) {
        const std::int32_t splitting = FieldNumber32(NextDesignField(rest));
        p.Splitting = splitting < 0 || splitting > kMaxSplitting ? 0 : std::int16_t(splitting);
    }
    if (!rest.empty()) p.Snazziness = FieldNumber16(NextDesignField(rest));
    if (p.Depth == 0) p.Depth = 1;
    p.PenWidth = 1;
    if (!rest.empty()) p.PenWidth = FieldNumber16(NextDesignField(rest));
    p.PenWidth = std::clamp<std::int16_t>(p.PenWidth, 1, 16);
    if (!rest.empty()) p.CheeseType = FieldNumber16(NextDesignField(rest));
}

std::optional<std::string> DrawMarkedFavourite(Parameters& p, engine::Random& random, const DesignStartHooks& hooks) {
    if (!hooks.readSetting) return std::nullopt;
    p.markString = hooks.readSetting("FavList", std::string(256, 'Y'), kMarkStringCapacity);
    for (int draw = 0; draw < kMaxFavouriteDraws; ++draw) {
        const int s = random.R(256);
        if (std::size_t(s) >= p.markString.size() || p.markString[std::size_t(s)] != 'Y') continue;
        std::string favourite = hooks.readSetting(FavouriteKey(s + 1), "", kSaverFavouriteCapacity);
        if (!favourite.empty()) return favourite;
    }
    return std::nullopt;
}

void ChooseDesign(saver::RunContext& run, engine::PatternEngine& engine, platform::Display& display,
                  const DesignStartHooks& hooks) {
    Parameters& p = run.params;

    // A favourite: the one asked for, or a random marked one. Without one
    // the loaded parameters stand.
    std::optional<std::string> favourite;
    if (hooks.forcedFavourite)
        favourite = hooks.forcedFavourite->substr(0, kSaverFavouriteCapacity - 1);
    else if (p.AllRandom == 1)
        favourite = DrawMarkedFavourite(p, run.random, hooks);
    if (favourite) ApplyFavourite(p, engine.state().spinOscillates, *favourite);
    engine.inputs().params = EngineParametersFrom(p);

    // The engine's first stage sees Symmetry before any draw.
    engine.BeginDesign(display.width(), display.height(), p.Symmetry);

    // The fields marked random.
    const EffectiveDesign d = DrawEffectiveDesign(p, run.random, run.audioModeLive);

    // The setters, in their order.
    engine.SetSymmetry(std::int16_t(d.Symmetry));
    engine.SetSpin(std::int16_t(d.Spin));
    engine.SetLineSize(std::int16_t(d.LineSize));
    engine.SetTrailLength(std::int16_t(d.TrailLength));
    engine.SetSpeed(std::int16_t(d.Speed));
    run.baseSpeed = d.Speed;
    engine.SetRotations(std::int16_t(d.Rotations));
    engine.SetColorBands(std::int16_t(d.ColorBands));
    engine.SetColorBandWidth(std::int16_t(d.ColorBandWidth));
    {
        platform::DeviceContext dc(display);
        saver::SetPaletteMode(run.palette, dc, d.ColorRotation);
    }
    engine.SetCheese(std::int16_t(d.Cheese));
    saver::ChooseStepRanges(run.course, p.Snazziness, run.random, run.audioModeLive);

    // Reflections and trail, the record of the design, the counters.
    engine.FinishDesign([&] {
        const std::array<int, 17> record = DesignRecord(d, p);
        if (run.trace) run.trace->design(record);
        if (engine.state().areaWidth > kLastDesignMinWidth && hooks.writeLastDesign)
            hooks.writeLastDesign(LastDesignString(record));
    });
}

}  // namespace vortelle::saver
