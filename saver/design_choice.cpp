#include "saver/design_choice.h"

#include <algorithm>
#include <cstdio>

#include "platform/system/numeric.h"
#include "settings/favourites.h"
#include "settings/setting_keys.h"

namespace vortelle::saver {

using namespace settings;

namespace {

constexpr int kLastDesignMinWidth = 600;  // narrower windows (previews) do not record
constexpr int kAudioSymmetryCap = 12;
// A marked favourite is found within a few hundred draws; after this many the
// marks are taken to select none.
constexpr int kMaxFavouriteDraws = 4096;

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

void ApplyFavourite(Parameters& p, bool& spinOscillates, std::string favourite) {
    const FavouriteFields f = ParseFavourite(std::move(favourite));

    // The ten design fields; one holding the random marker sets its flag
    // (and is held as the marker until the draw replaces it).
    for (std::size_t i = 0; i < kDesignFields.size(); ++i) {
        p.*SignedMember(KeyNamed(kDesignFields[i].key)) = f.design[i];
        p.PotLuck[kDesignFields[i].potLuck] = f.design[i] == kRandomMarker ? 1 : 0;
    }

    // A short favourite means one depth, no floating or migrating, and the
    // plain look; Splitting it leaves as it was.
    spinOscillates = p.Spin < 0;
    p.Depth = f.depth.value_or(1);
    p.Floating = f.floating.value_or(0);
    p.Migrating = f.migrating.value_or(0);
    if (f.splitting) p.Splitting = SplittingAtDesignStart(*f.splitting);
    p.Snazziness = f.snazziness.value_or(1);
    if (p.Depth == 0) p.Depth = 1;
    p.PenWidth = PenWidthAtDesignStart(f.penWidth.value_or(1));
    p.CheeseType = f.cheeseType.value_or(1);
}

std::optional<std::string> DrawMarkedFavourite(Parameters& p, engine::Random& random, const DesignStartHooks& hooks) {
    if (!hooks.readSetting) return std::nullopt;
    p.markString = hooks.readSetting(kFavListKey, AllMarked(), kMarkStringCapacity);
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
    else if (p.choosesRandomly())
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
