/*
 * Tests Display, an emulated screen that holds either byte indices into a colour table (palette
 * mode) or packed RGB pixels (true colour), and DeviceContext, which resolves ColorRef values
 * through a selected logical palette and draws lines and black fills. Palette tests realise
 * logical palettes into the system table, where reserved entries claim free non-static slots and
 * the rest map to the nearest colour; animation rewrites those slots, so pixels already drawn
 * change colour. Damage tests check the incremental paths, PresentChanges, CollectChanges,
 * InvalidateRect and HandOverDrawing, against a full Present through Screen, a target with a
 * padded pitch. A last test checks that threaded rasterising draws the same frame as one thread.
 */
#include "platform/gdi/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace vortelle::platform {
namespace {

// Packs a colour as 0xRRGGBB, the form that the colour table, true-colour pixels and Present all
// use.
constexpr std::uint32_t rgb(int r, int g, int b) {
    return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

// Flags default to 0, an entry that is not PC_RESERVED.
PaletteEntry entry(int r, int g, int b, std::uint8_t flags = 0) {
    return PaletteEntry{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), flags};
}

std::vector<std::uint32_t> present(const Display& d) {
    // Prefilled with a value whose top byte rgb never sets, so a pixel that Present skipped fails
    // any colour comparison.
    std::vector<std::uint32_t> out(std::size_t(d.width()) * std::size_t(d.height()), 0x12345678u);
    d.Present(out);
    return out;
}

std::uint32_t presentedAt(const Display& d, int x, int y) {
    // Presents the whole frame to read one pixel.
    return present(d)[std::size_t(y) * std::size_t(d.width()) + std::size_t(x)];
}

// ------------------------------------------------------------ capabilities

TEST(Display, CapabilitiesAndStaticEntries) {
    struct Case {
        DisplayKind kind;
        int paletteSize;
        int rasterCaps, sizePalette, staticCount;
    };
    // A 256-entry system palette keeps 20 static entries and the 64- and 16-entry ones keep 2,
    // black first and white last; true colour has no palette at all.
    const std::vector<Case> cases = {
        {DisplayKind::Palette, 256, RC_PALETTE, 256, 20},
        {DisplayKind::Palette, 64, RC_PALETTE, 64, 2},
        {DisplayKind::Palette, 16, RC_PALETTE, 16, 2},
        {DisplayKind::TrueColor, 256, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Display d(20, 10, c.kind, c.paletteSize);
        DeviceContext dc(d);
        EXPECT_EQ(d.GetDeviceCaps(RASTERCAPS) & RC_PALETTE, c.rasterCaps);
        EXPECT_EQ(dc.GetDeviceCaps(SIZEPALETTE), c.sizePalette);
        if (c.kind == DisplayKind::TrueColor) {
            EXPECT_TRUE(d.colourTable().empty());
            EXPECT_EQ(d.rgbPixels().size(), 200u);
            continue;
        }
        const auto table = d.colourTable();
        ASSERT_EQ(int(table.size()), c.paletteSize);
        EXPECT_EQ(table.front(), rgb(0, 0, 0));
        EXPECT_EQ(table.back(), rgb(255, 255, 255));
        EXPECT_EQ(d.indexPixels().size(), 200u);
        // A reserved palette as big as the system palette claims exactly the
        // non-static entries.
        std::vector<PaletteEntry> many(256, entry(1, 2, 3, PC_RESERVED));
        // 256 reserved entries ask for more than is free, so the number of changed table entries
        // equals the free slots: 236, 62 and 14.
        auto pal = CreatePalette(many);
        d.RealizePalette(*pal);
        int changed = 0;
        for (std::uint32_t v : d.colourTable()) changed += v == rgb(1, 2, 3);
        EXPECT_EQ(changed, c.paletteSize - c.staticCount);
    }
}

TEST(Display, PlainColoursMapToTheNearestStaticEntry) {
    Display d(4, 4, DisplayKind::Palette, 256);
    DeviceContext dc(d);
    struct Case {
        ColorRef colour;
        std::uint32_t index;
    };
    // The indices are the static entries of a 256-entry display; resolve of a plain RGB and
    // nearestStaticIndex must agree on each.
    const std::vector<Case> cases = {
        {RGB(0, 0, 0), 0},       {RGB(255, 255, 255), 255}, {RGB(250, 10, 0), 249},
        {RGB(0, 0, 140), 4},     {RGB(130, 130, 130), 248}, {RGB(190, 190, 190), 7},
        {RGB(10, 250, 250), 254},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dc.resolve(c.colour), c.index) << std::hex << c.colour;
        EXPECT_EQ(d.nearestStaticIndex(GetRValue(c.colour), GetGValue(c.colour),
                                       GetBValue(c.colour)),
                  c.index);
    }
    // Small palettes only have black and white to offer.
    Display small(4, 4, DisplayKind::Palette, 16);
    // With only black and white on offer, (200,10,10) lands on black at 0 and (200,200,10) on
    // white at 15.
    EXPECT_EQ(small.nearestStaticIndex(200, 10, 10), 0);
    EXPECT_EQ(small.nearestStaticIndex(200, 200, 10), 15);
}

// ------------------------------------------------------------ realisation

TEST(Palette, ReservedEntriesTakeFreeSlotsInOrderAndTheRestMapToNearest) {
    Display d(8, 8, DisplayKind::Palette, 256);
    const std::vector<PaletteEntry> entries = {
        entry(10, 20, 30, PC_RESERVED), entry(250, 0, 0), entry(40, 50, 60, PC_RESERVED),
        entry(11, 21, 31)};
    auto pal = CreatePalette(entries);
    DeviceContext dc(d);
    dc.SelectPalette(pal);
    dc.RealizePalette();
    // The two reserved entries take slots 10 and 11 in palette order, while the unreserved
    // (250,0,0) maps to static 249, as a plain colour would.
    EXPECT_EQ(dc.resolve(PALETTEINDEX(0)), 10u);
    EXPECT_EQ(dc.resolve(PALETTEINDEX(1)), 249u);
    EXPECT_EQ(dc.resolve(PALETTEINDEX(2)), 11u);
    // Non-reserved entries may land on a colour another entry just reserved.
    EXPECT_EQ(dc.resolve(PALETTEINDEX(3)), 10u);
    EXPECT_EQ(d.colourTable()[10], rgb(10, 20, 30));
    EXPECT_EQ(d.colourTable()[11], rgb(40, 50, 60));

    // A second palette gets the next free entries.
    auto second = CreatePalette(std::vector<PaletteEntry>{entry(1, 1, 1, PC_RESERVED)});
    // Realised on the display without a context; a context that selects it afterwards sees the
    // slot it was given.
    d.RealizePalette(*second);
    DeviceContext dc2(d);
    dc2.SelectPalette(second);
    EXPECT_EQ(dc2.resolve(PALETTEINDEX(0)), 12u);
}

TEST(Palette, WhenTheSystemPaletteIsFullReservedEntriesFallBackToNearest) {
    Display d(8, 8, DisplayKind::Palette, 16);
    std::vector<PaletteEntry> entries;
    for (int i = 0; i < 16; ++i) entries.push_back(entry(16 * i, 0, 0, PC_RESERVED));
    auto pal = CreatePalette(entries);
    DeviceContext dc(d);
    dc.SelectPalette(pal);
    dc.RealizePalette();
    // Slot 0 is static black, so reserved entry i takes slot i + 1, up to slot 14.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(dc.resolve(PALETTEINDEX(std::uint16_t(i))), 1u + unsigned(i));
    // Entries 14 and 15, (224,0,0) and (240,0,0), find no slot: both are
    // nearest to entry 13's (208,0,0), which sits at system entry 14.
    EXPECT_EQ(dc.resolve(PALETTEINDEX(14)), 14u);
    EXPECT_EQ(dc.resolve(PALETTEINDEX(15)), 14u);
    // Animating an entry without a slot of its own leaves the table alone.
    const std::vector<std::uint32_t> before(d.colourTable().begin(), d.colourTable().end());
    const PaletteEntry green = entry(0, 255, 0, PC_RESERVED);
    // Entry 15 owns no slot, so there is nothing to rewrite.
    d.AnimatePalette(*pal, 15, std::span<const PaletteEntry>(&green, 1));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), d.colourTable().begin()));
}

TEST(Palette, AnimationRecoloursPixelsAlreadyDrawn) {
    Display d(16, 16, DisplayKind::Palette, 64);
    std::vector<PaletteEntry> entries = {entry(200, 0, 0, PC_RESERVED),
                                         entry(0, 0, 200, PC_RESERVED), entry(255, 255, 255)};
    auto pal = CreatePalette(entries);
    DeviceContext dc(d);
    dc.SelectPalette(pal);
    dc.RealizePalette();
    // Three lines, one per entry: two reserved and one not, at widths 1, 3 and 1.
    dc.SelectPen(CreatePen(1, PALETTEINDEX(0)));
    dc.MoveTo(1, 1);
    dc.LineTo(10, 1);
    dc.SelectPen(CreatePen(3, PALETTEINDEX(1)));
    dc.MoveTo(5, 8);
    dc.LineTo(5, 12);
    dc.SelectPen(CreatePen(1, PALETTEINDEX(2)));
    dc.MoveTo(1, 14);
    dc.LineTo(10, 14);
    EXPECT_EQ(presentedAt(d, 4, 1), rgb(200, 0, 0));
    EXPECT_EQ(presentedAt(d, 5, 10), rgb(0, 0, 200));
    EXPECT_EQ(presentedAt(d, 4, 14), rgb(255, 255, 255));

    // changeCount rises on animation, so a presenter knows to redraw even though no pixel index
    // changed.
    const std::uint64_t changes = d.changeCount();
    const std::vector<PaletteEntry> next = {entry(0, 90, 0, PC_RESERVED),
                                            entry(7, 8, 9, PC_RESERVED),
                                            entry(1, 2, 3)};  // not reserved: ignored
    // Palette pixels hold table slots, so rewriting the slots of entries 0 and 1 recolours lines
    // already drawn; entry 2 owns no slot, and neither it nor its pixels change.
    d.AnimatePalette(*pal, 0, next);
    EXPECT_GT(d.changeCount(), changes);
    EXPECT_EQ(presentedAt(d, 4, 1), rgb(0, 90, 0));
    EXPECT_EQ(presentedAt(d, 5, 10), rgb(7, 8, 9));
    EXPECT_EQ(presentedAt(d, 4, 14), rgb(255, 255, 255));
    EXPECT_EQ(pal->entry(0), next[0]);
    EXPECT_EQ(pal->entry(2), entries[2]);
    // Background untouched.
    EXPECT_EQ(presentedAt(d, 15, 15), rgb(0, 0, 0));

    // Animating only part of the palette, from an offset.
    const PaletteEntry last = entry(33, 44, 55, PC_RESERVED);
    // Starting at 1 with a single entry touches entry 1 alone.
    d.AnimatePalette(*pal, 1, std::span<const PaletteEntry>(&last, 1));
    EXPECT_EQ(presentedAt(d, 4, 1), rgb(0, 90, 0));
    EXPECT_EQ(presentedAt(d, 5, 10), rgb(33, 44, 55));
}

TEST(Palette, RealisingAgainKeepsTheMappingAndSetEntriesRewritesOwnedColours) {
    Display d(8, 8, DisplayKind::Palette, 256);
    auto pal = CreatePalette(std::vector<PaletteEntry>{entry(5, 5, 5, PC_RESERVED),
                                                       entry(6, 6, 6, PC_RESERVED)});
    DeviceContext dc(d);
    dc.SelectPalette(pal);
    dc.RealizePalette();
    const std::uint32_t first = dc.resolve(PALETTEINDEX(0));
    const std::uint32_t second = dc.resolve(PALETTEINDEX(1));

    const std::vector<PaletteEntry> updated = {entry(100, 110, 120, PC_RESERVED)};
    // SetPaletteEntries returns the number of entries written and, for an entry that owns a slot,
    // rewrites the table colour too.
    EXPECT_EQ(d.SetPaletteEntries(*pal, 1, updated), 1);
    EXPECT_EQ(d.colourTable()[second], rgb(100, 110, 120));
    EXPECT_EQ(pal->entry(1), updated[0]);

    // Realising again keeps both slots and the rewritten colour.
    dc.RealizePalette();
    EXPECT_EQ(dc.resolve(PALETTEINDEX(0)), first);
    EXPECT_EQ(dc.resolve(PALETTEINDEX(1)), second);
    EXPECT_EQ(d.colourTable()[second], rgb(100, 110, 120));
    // Setting past the end is clipped to the palette.
    EXPECT_EQ(d.SetPaletteEntries(*pal, 1, std::vector<PaletteEntry>(5, entry(1, 1, 1))), 1);
    // Five entries from index 1 of the two-entry palette wrote one; starting at index 7 writes
    // none.
    EXPECT_EQ(d.SetPaletteEntries(*pal, 7, updated), 0);
}

// ------------------------------------------------------------ resolve

TEST(Resolve, PaletteRgbPicksTheNearestLogicalEntry) {
    Display d(8, 8, DisplayKind::Palette, 256);
    auto pal = CreatePalette(std::vector<PaletteEntry>{
        entry(10, 10, 10, PC_RESERVED), entry(100, 0, 0, PC_RESERVED),
        entry(0, 100, 0, PC_RESERVED), entry(0, 100, 0, PC_RESERVED)});
    DeviceContext dc(d);
    // Without a palette: the nearest static colour.
    EXPECT_EQ(dc.resolve(PALETTERGB(120, 0, 0)), 1u);
    dc.SelectPalette(pal);
    dc.RealizePalette();
    struct Case {
        ColorRef colour;
        std::uint32_t index;
    };
    // (90,5,5) is nearest entry 1 (100,0,0) at slot 11, and black is nearest entry 0 (10,10,10) at
    // slot 10 rather than static black, because PALETTERGB searches the logical palette.
    const std::vector<Case> cases = {
        {PALETTERGB(90, 5, 5), 11},  {PALETTERGB(0, 0, 0), 10},
        {PALETTERGB(5, 90, 0), 12},  // entries 2 and 3 tie: the first wins
        {RGB(90, 5, 5), 1},          // plain RGB ignores the logical palette
        {PALETTEINDEX(3), 13},       {PALETTEINDEX(400), 10},  // out of range: entry 0
    };
    for (const Case& c : cases) EXPECT_EQ(dc.resolve(c.colour), c.index) << std::hex << c.colour;
}

TEST(Resolve, TrueColourGivesTheColourItself) {
    Display d(8, 8, DisplayKind::TrueColor);
    DeviceContext dc(d);
    // In true colour every form resolves to the colour itself, and PALETTEINDEX with no palette
    // gives 0.
    EXPECT_EQ(dc.resolve(RGB(1, 2, 3)), rgb(1, 2, 3));
    EXPECT_EQ(dc.resolve(PALETTERGB(200, 100, 50)), rgb(200, 100, 50));
    EXPECT_EQ(dc.resolve(PALETTEINDEX(0)), 0u);
    auto pal = CreatePalette(std::vector<PaletteEntry>{entry(9, 8, 7), entry(70, 80, 90)});
    // SelectPalette returns the palette it replaces, here none; an index past the two entries
    // resolves as entry 0.
    EXPECT_EQ(dc.SelectPalette(pal), nullptr);
    EXPECT_EQ(dc.resolve(PALETTEINDEX(1)), rgb(70, 80, 90));
    EXPECT_EQ(dc.resolve(PALETTEINDEX(9)), rgb(9, 8, 7));
    EXPECT_EQ(dc.SelectPalette(nullptr), pal);
}

// True-colour pixels store the colour at draw time, so animation changes only what is drawn after
// it.
TEST(Resolve, PenColourFollowsPaletteChangesForNewLinesOnly) {
    Display d(8, 8, DisplayKind::TrueColor);
    auto pal = CreatePalette(std::vector<PaletteEntry>{entry(10, 20, 30, PC_RESERVED)});
    DeviceContext dc(d);
    dc.SelectPalette(pal);
    dc.SelectPen(CreatePen(1, PALETTEINDEX(0)));
    dc.MoveTo(0, 0);
    dc.LineTo(4, 0);
    const PaletteEntry next = entry(40, 50, 60, PC_RESERVED);
    d.AnimatePalette(*pal, 0, std::span<const PaletteEntry>(&next, 1));
    dc.MoveTo(0, 2);
    dc.LineTo(4, 2);
    EXPECT_EQ(presentedAt(d, 1, 0), rgb(10, 20, 30));  // true colour pixels keep theirs
    EXPECT_EQ(presentedAt(d, 1, 2), rgb(40, 50, 60));
}

// ------------------------------------------------------------ drawing

TEST(DeviceContext, ClosedTriangleSetsEachVertexOnce) {
    struct Tri {
        int x[3], y[3];
    };
    const std::vector<Tri> tris = {
        {{2, 20, 9}, {3, 5, 25}},
        {{25, 3, 14}, {2, 9, 28}},
        {{5, 5, 26}, {4, 27, 15}},
        {{0, 29, 29}, {0, 0, 29}},
    };
    // LineTo sets its start and leaves its end, so each vertex belongs to the one side that starts
    // there.
    for (const Tri& t : tris) {
        // Each side on its own frame: a vertex must come from exactly one side,
        // the one that starts there.
        std::vector<std::vector<std::uint32_t>> sides;
        for (int s = 0; s < 3; ++s) {
            Display d(30, 30, DisplayKind::TrueColor);
            DeviceContext dc(d);
            dc.SelectPen(CreatePen(1, RGB(255, 255, 255)));
            dc.MoveTo(t.x[s], t.y[s]);
            dc.LineTo(t.x[(s + 1) % 3], t.y[(s + 1) % 3]);
            sides.push_back(present(d));
        }
        for (int v = 0; v < 3; ++v) {
            const std::size_t at = std::size_t(t.y[v]) * 30 + std::size_t(t.x[v]);
            for (int s = 0; s < 3; ++s)
                EXPECT_EQ(sides[std::size_t(s)][at] != 0, s == v) << "vertex " << v << " side " << s;
        }
        // And the whole triangle through one context leaves all three set.
        Display d(30, 30, DisplayKind::TrueColor);
        DeviceContext dc(d);
        // A width-0 pen still draws, and the closing LineTo leaves vertex 0 to the first side,
        // which started there.
        dc.SelectPen(CreatePen(0, RGB(255, 255, 255)));
        dc.MoveTo(t.x[0], t.y[0]);
        dc.LineTo(t.x[1], t.y[1]);
        dc.LineTo(t.x[2], t.y[2]);
        dc.LineTo(t.x[0], t.y[0]);
        const auto frame = present(d);
        for (int v = 0; v < 3; ++v)
            EXPECT_EQ(frame[std::size_t(t.y[v]) * 30 + std::size_t(t.x[v])], rgb(255, 255, 255));
    }
}

TEST(DeviceContext, BlackPenOnAPaletteDisplayDrawsIndexZeroAndLineToMovesThePosition) {
    Display d(10, 10, DisplayKind::Palette, 256);
    // Every pixel starts as 255, so the black pen's index 0 stands out.
    std::fill(d.indexPixels().begin(), d.indexPixels().end(), std::uint8_t(255));
    DeviceContext dc(d);
    dc.SelectPen(CreatePen(1, RGB(0, 0, 0)));
    const std::uint64_t before = d.changeCount();
    dc.MoveTo(2, 2);
    dc.LineTo(2, 2);  // nothing drawn, but the position is (2,2)
    dc.LineTo(6, 2);
    dc.LineTo(6, 6);
    // Three LineTo calls, the first of which draws nothing, raise the count by at least three.
    EXPECT_GE(d.changeCount(), before + 3);
    const auto px = d.indexPixels();
    for (int x = 2; x < 6; ++x) EXPECT_EQ(px[2 * 10 + std::size_t(x)], 0);
    for (int y = 2; y < 6; ++y) EXPECT_EQ(px[std::size_t(y) * 10 + 6], 0);
    EXPECT_EQ(px[6 * 10 + 6], 255);  // end point left out
    // Four pixels on row 2 (x 2 to 5) and four in column 6 (y 2 to 5) make eight.
    EXPECT_EQ(std::count(px.begin(), px.end(), std::uint8_t(0)), 8);
}

TEST(DeviceContext, FillBlackClipsWithExclusiveRightAndBottom) {
    struct Case {
        int left, top, right, bottom;
        int x0, y0, x1, y1;
    };
    // Right and bottom are exclusive; the second case clips (−3,−3)–(2,20) to (0,0)–(2,6), and the
    // last two are empty, one with zero width and one with left past right.
    const std::vector<Case> cases = {
        {1, 2, 4, 5, 1, 2, 4, 5},
        {-3, -3, 2, 20, 0, 0, 2, 6},
        {5, 4, 5, 6, 0, 0, 0, 0},
        {9, 1, 4, 3, 0, 0, 0, 0},
    };
    for (DisplayKind kind : {DisplayKind::Palette, DisplayKind::TrueColor}) {
        for (const Case& c : cases) {
            // Both pixel arrays are filled white so that whichever one the kind uses starts white;
            // index 15 is white on a 16-entry palette.
            Display d(8, 6, kind, 16);
            std::fill(d.indexPixels().begin(), d.indexPixels().end(), std::uint8_t(15));
            std::fill(d.rgbPixels().begin(), d.rgbPixels().end(), rgb(255, 255, 255));
            DeviceContext dc(d);
            const std::uint64_t before = d.changeCount();
            dc.FillBlack(c.left, c.top, c.right, c.bottom);
            // Even an empty fill raises the change count.
            EXPECT_GT(d.changeCount(), before);
            const auto frame = present(d);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x) {
                    const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                    EXPECT_EQ(frame[std::size_t(y) * 8 + std::size_t(x)], inside ? 0u : rgb(255, 255, 255))
                        << x << "," << y;
                }
        }
    }
}

TEST(Display, PresentMapsEveryIndexThroughTheColourTable) {
    Display d(32, 9, DisplayKind::Palette, 256);
    std::vector<PaletteEntry> entries;
    for (int i = 0; i < 236; ++i) entries.push_back(entry(i, 255 - i, (i * 7) & 255, PC_RESERVED));
    auto pal = CreatePalette(entries);
    d.RealizePalette(*pal);
    auto px = d.indexPixels();
    // 37 is odd and there are more than 256 pixels, so (i × 37 + 11) & 255 takes every index value
    // across the frame.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 37 + 11) & 255);
    const auto out = present(d);
    const auto table = d.colourTable();
    for (std::size_t i = 0; i < px.size(); ++i) ASSERT_EQ(out[i], table[px[i]]) << i;

    // A full-size frame (the streaming path), into an output that does not
    // start on a 16-byte boundary and whose length is not a multiple of 8.
    Display big(641, 479, DisplayKind::Palette, 256);
    big.RealizePalette(*pal);
    auto bigPx = big.indexPixels();
    for (std::size_t i = 0; i < bigPx.size(); ++i) bigPx[i] = std::uint8_t((i * 101 + i / 641) & 255);
    // One extra element in front, left at 1, shows that Present writes nothing before the span it
    // is given.
    std::vector<std::uint32_t> bigOut(bigPx.size() + 1, 1u);
    big.Present(std::span<std::uint32_t>(bigOut).subspan(1));
    for (std::size_t i = 0; i < bigPx.size(); ++i)
        ASSERT_EQ(bigOut[i + 1], big.colourTable()[bigPx[i]]) << i;
    EXPECT_EQ(bigOut[0], 1u);

    // An index beyond a small system palette presents as black, not garbage.
    Display small(4, 1, DisplayKind::Palette, 16);
    small.indexPixels()[2] = 200;
    small.indexPixels()[3] = 15;
    // The first two pixels present as black too, and index 15 as white.
    EXPECT_EQ(present(small), (std::vector<std::uint32_t>{0, 0, 0, rgb(255, 255, 255)}));

    Display tc(3, 2, DisplayKind::TrueColor);
    // True colour presents its pixels unchanged.
    for (std::size_t i = 0; i < 6; ++i) tc.rgbPixels()[i] = std::uint32_t(i * 0x010203);
    const auto copy = present(tc);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), tc.rgbPixels().begin()));
}

// ------------------------------------------------------------ damage

// A window's contents kept by the changes presented into it; each present is
// checked against a full present, and every pixel it changed must lie in the
// rectangles it reported (only those reach the screen).
struct Screen {
    // The target is three pixels wider than the frame and starts at 0xABCDEF everywhere, so writes
    // into the padding and pixels left unwritten both show.
    explicit Screen(Display& display)
        : d(display), pixels(std::size_t(display.width() + 3) * std::size_t(display.height()), 0xABCDEFu) {}
    std::ptrdiff_t pitch() const { return d.width() + 3; }  // a pitch wider than the frame
    // Presents the changes; returns the number of pixels in the rectangles.
    std::size_t update() {
        const std::vector<std::uint32_t> before = pixels;
        // PresentChanges writes into pixels at the given pitch, lists the rectangles it wrote in
        // rects and returns true for a whole present.
        const bool whole = d.PresentChanges(pixels.data(), pitch(), rects);
        std::vector<std::uint8_t> covered(pixels.size(), 0);
        std::size_t area = 0;
        for (std::size_t k = 0; k < rects.size(); ++k) {
            const DamageRect& r = rects[k];
            EXPECT_TRUE(r.left < r.right && r.top < r.bottom && r.left >= 0 && r.top >= 0 &&
                        r.right <= d.width() && r.bottom <= d.height());
            // Rectangles come in bands: within a band they share top and bottom and run left to
            // right with a gap (p.right < r.left), and each later band starts at or below the
            // previous band's bottom.
            if (k > 0) {  // rows of runs, left to right, not touching
                const DamageRect& p = rects[k - 1];
                EXPECT_TRUE(p.top < r.top || (p.top == r.top && p.bottom == r.bottom && p.right < r.left));
                EXPECT_TRUE(p.top == r.top || p.bottom <= r.top);
            }
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) covered[std::size_t(y * pitch() + x)] = 1;
            area += std::size_t(r.right - r.left) * std::size_t(r.bottom - r.top);
        }
        if (whole) {
            EXPECT_EQ(rects, (std::vector<DamageRect>{{0, 0, d.width(), d.height()}}));
        }
        const auto full = present(d);
        for (int y = 0; y < d.height(); ++y)
            for (int x = 0; x < d.width(); ++x) {
                const std::size_t i = std::size_t(y * pitch() + x);
                // Stops at the first bad pixel, so a broken present gives one failure instead of
                // thousands.
                if (pixels[i] != full[std::size_t(y) * std::size_t(d.width()) + std::size_t(x)]) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " differs from a full present";
                    return area;
                }
                if (pixels[i] != before[i] && !covered[i]) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " changed outside the rectangles";
                    return area;
                }
            }
        for (int y = 0; y < d.height(); ++y)  // the padding is never written
            for (int x = d.width(); x < pitch(); ++x) EXPECT_EQ(pixels[std::size_t(y * pitch() + x)], 0xABCDEFu);
        return area;
    }
    Display& d;
    std::vector<std::uint32_t> pixels;
    std::vector<DamageRect> rects;
};

TEST(Damage, ChangesPresentedAlwaysMatchAFullPresent) {
    // Random drawing, fills, palette animation, entry changes, realising,
    // writes through the pixel spans and regions asked for ahead of the
    // present, on both kinds and on frames that end inside a tile.
    for (const DisplayKind kind : {DisplayKind::Palette, DisplayKind::TrueColor}) {
        for (const auto& [w, h] : {std::pair{200, 75}, std::pair{64, 16}, std::pair{1, 1}}) {
            Display d(w, h, kind);
            std::vector<PaletteEntry> entries;
            for (int i = 0; i < 40; ++i) entries.push_back(entry(i * 6, 255 - i * 6, i, PC_RESERVED));
            auto pal = CreatePalette(entries);
            DeviceContext dc(d);
            dc.SelectPalette(pal);
            dc.RealizePalette();
            Screen screen(d);
            // Seeded from the size and kind, so each run repeats the same sequence.
            std::mt19937 rng(unsigned(w * 31 + int(kind)));
            // Coordinates reach beyond every frame on all sides, so lines and fills are clipped.
            std::uniform_int_distribution<int> coord(-40, 240), pick(0, 99), index(0, 39), width(0, 9);
            for (int round = 0; round < 300; ++round) {
                // Zero to five operations between presents.
                for (int k = pick(rng) % 6; k > 0; --k) {
                    const int what = pick(rng);
                    if (what < 60) {
                        // One line in six uses a plain black pen, the rest a palette entry.
                        dc.SelectPen(CreatePen(width(rng), what < 50 ? PALETTEINDEX(std::uint16_t(index(rng)))
                                                                     : RGB(0, 0, 0)));
                        dc.MoveTo(coord(rng), coord(rng));
                        dc.LineTo(coord(rng), coord(rng));
                    } else if (what < 75) {
                        std::vector<PaletteEntry> next(std::size_t(1 + index(rng) % 5));
                        for (auto& e : next) e = entry(pick(rng), pick(rng) * 2, 7, PC_RESERVED);
                        d.AnimatePalette(*pal, index(rng), next);
                    } else if (what < 85) {
                        const int a = coord(rng), b = coord(rng);
                        dc.FillBlack(a, b, a + pick(rng), b + pick(rng) / 3);
                    } else if (what < 90) {
                        const PaletteEntry e = entry(pick(rng), 3, 3, PC_RESERVED);
                        d.SetPaletteEntries(*pal, index(rng), std::span(&e, 1));
                    } else if (what < 93) {
                        dc.RealizePalette();
                    } else if (what < 95) {
                        if (kind == DisplayKind::Palette)
                            d.indexPixels()[std::size_t(pick(rng)) % d.indexPixels().size()] = 13;
                        else
                            d.rgbPixels()[std::size_t(pick(rng)) % d.rgbPixels().size()] = 0x123456;
                    } else if (what < 97) {
                        d.InvalidateAll();
                    } else {
                        // The window system asks for the region, and more changes follow.
                        std::vector<DamageRect> asked;
                        // Collecting the region here must not lose these changes from the next
                        // PresentChanges, which the update below checks against a full present.
                        d.CollectChanges(asked);
                    }
                }
                if (pick(rng) < 30) {  // asked for just before the present
                    std::vector<DamageRect> asked;
                    d.CollectChanges(asked);
                }
                screen.update();
                // Ends the test at the first failure rather than piling up 300 rounds of them.
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

// A palette display with eight like entries realised, and a screen it presents to.
struct EightEntries {
    // Members are built in declaration order: the display, the entries, the palette made from
    // them, then the context and the screen on the display; the constructor selects and realises
    // the palette once all of them exist.
    explicit EightEntries(int width, int height) : d(width, height, DisplayKind::Palette), dc(d), screen(d) {
        dc.SelectPalette(pal);
        dc.RealizePalette();
    }
    Display d;
    // Eight identical reserved entries each get their own slot, so a change to one entry shows
    // only where that entry was drawn.
    std::vector<PaletteEntry> entries = std::vector<PaletteEntry>(8, entry(10, 20, 30, PC_RESERVED));
    decltype(CreatePalette(entries)) pal = CreatePalette(entries);
    DeviceContext dc;
    Screen screen;
};

TEST(Damage, OnlyWhatChangedIsPresented) {
    EightEntries scene(640, 480);
    auto& [d, entries, pal, dc, screen] = scene;
    // Each update returns the area of its rectangles, so these counts are pixels presented.
    EXPECT_EQ(screen.update(), 640u * 480u);  // the first present is whole
    EXPECT_EQ(screen.update(), 0u);           // nothing changed

    // A short line: its tile alone (tiles are at least 16 × 8).
    dc.SelectPen(CreatePen(1, PALETTEINDEX(3)));
    dc.MoveTo(66, 17);
    dc.LineTo(76, 19);
    // (66,17)–(76,19) falls inside a single tile.
    EXPECT_EQ(screen.update(), std::size_t(Display::kTileWidth * Display::kTileHeight));
    // A long diagonal: the tiles along it, not its bounding box.
    dc.SelectPen(CreatePen(2, PALETTEINDEX(4)));
    dc.MoveTo(0, 0);
    dc.LineTo(639, 479);
    const std::size_t diagonal = screen.update();
    EXPECT_GT(diagonal, 0u);
    // A diagonal across the whole frame presents less than a quarter of it.
    EXPECT_LT(diagonal, 640u * 480u / 4);

    // Animating an entry that is nowhere on screen presents nothing; one that
    // is, presents where it is.
    std::vector<PaletteEntry> next = entries;
    next[6] = entry(99, 99, 99, PC_RESERVED);
    d.AnimatePalette(*pal, 0, next);
    // Entry 6 was never drawn, so nothing is presented; entry 3 appears only in the short line's
    // tile.
    EXPECT_EQ(screen.update(), 0u);
    next[3] = entry(1, 2, 3, PC_RESERVED);
    d.AnimatePalette(*pal, 0, next);
    EXPECT_EQ(screen.update(), std::size_t(Display::kTileWidth * Display::kTileHeight));
    // Once the line is erased and that is presented, the entry is gone from the tile.
    dc.SelectPen(CreatePen(1, RGB(0, 0, 0)));
    dc.MoveTo(66, 17);
    dc.LineTo(76, 19);
    screen.update();
    next[3] = entry(3, 2, 1, PC_RESERVED);
    d.AnimatePalette(*pal, 0, next);
    // Presenting the erased tile refreshes what the tile records, so the next change to entry 3
    // finds it nowhere.
    EXPECT_EQ(screen.update(), 0u);

    // Clearing the frame is a whole present.
    dc.FillBlack(0, 0, 640, 480);
    screen.update();
    EXPECT_EQ(screen.rects, (std::vector<DamageRect>{{0, 0, 640, 480}}));
    // After it, entries drawn before are gone everywhere.
    next[4] = entry(200, 0, 0, PC_RESERVED);
    d.AnimatePalette(*pal, 0, next);
    // The fill wiped the diagonal's entry 4, so its change presents nothing.
    EXPECT_EQ(screen.update(), 0u);
}

// A target that lost part of the frame (another of the window system's
// buffers) gets the tiles under the rectangle written again, drawn on or
// not, and nothing else; the entries on them are kept, so a later colour
// change still finds them.
TEST(Damage, AnInvalidatedRectangleIsWrittenAgain) {
    EightEntries scene(256, 64);
    auto& [d, entries, pal, dc, screen] = scene;
    dc.SelectPen(CreatePen(3, PALETTEINDEX(2)));
    dc.MoveTo(0, 0);
    dc.LineTo(255, 63);
    screen.update();
    EXPECT_EQ(screen.update(), 0u);
    // The target loses a block across tiles with and without the line.
    for (int y = 10; y < 30; ++y)
        for (int x = 40; x < 100; ++x) screen.pixels[std::size_t(y * screen.pitch() + x)] = 0x777777u;
    // Only the screen's copy was spoilt; InvalidateRect is what tells the display about it.
    d.InvalidateRect(DamageRect{40, 10, 100, 30});
    // (40,10)–(100,30) touches three tile columns and three tile rows, and all nine tiles are
    // written again whether the line crosses them or not.
    EXPECT_EQ(screen.update(), std::size_t(3 * Display::kTileWidth) * std::size_t(3 * Display::kTileHeight));
    EXPECT_EQ(screen.update(), 0u);
    // Only where the line is does its entry's change show.
    std::vector<PaletteEntry> next = entries;
    next[2] = entry(200, 0, 0, PC_RESERVED);
    d.AnimatePalette(*pal, 0, next);
    const std::size_t recoloured = screen.update();
    EXPECT_GT(recoloured, 0u);
    // The recoloured area stays under half the frame: only the tiles the line crosses, not every
    // tile written again.
    EXPECT_LT(recoloured, std::size_t(256 * 64 / 2));
}

// A presenter that keeps its own copy of the frame (a texture) copies only
// the rectangles handed over; its copy must always equal the frame, and
// colour changes alone hand over nothing.
TEST(HandOver, ACopyUpdatedInTheListedRectanglesAlwaysEqualsTheFrame) {
    for (const DisplayKind kind : {DisplayKind::Palette, DisplayKind::TrueColor}) {
        for (const auto& [w, h] : {std::pair{200, 75}, std::pair{33, 9}}) {
            Display d(w, h, kind);
            std::vector<PaletteEntry> entries;
            for (int i = 0; i < 40; ++i) entries.push_back(entry(i * 6, 255 - i * 6, i, PC_RESERVED));
            auto pal = CreatePalette(entries);
            DeviceContext dc(d);
            dc.SelectPalette(pal);
            dc.RealizePalette();
            const std::size_t n = std::size_t(w) * std::size_t(h);
            // Holds indices in palette mode and packed colours in true colour, as frameAt reads
            // them.
            std::vector<std::uint32_t> copy(n, 0xDEADu);
            auto frameAt = [&](std::size_t i) {
                const Display::FrameView f = d.frame();
                // frame().indices is null in true colour, so the rgb array is read instead.
                return f.indices ? std::uint32_t(f.indices[i]) : f.rgb[i];
            };
            std::vector<DamageRect> rects;
            ASSERT_TRUE(d.HandOverDrawing(rects));  // the first hand-over is whole
            EXPECT_EQ(rects, (std::vector<DamageRect>{{0, 0, w, h}}));
            for (std::size_t i = 0; i < n; ++i) copy[i] = frameAt(i);
            std::mt19937 rng(unsigned(w + int(kind)));
            std::uniform_int_distribution<int> coord(-40, 240), pick(0, 99), index(0, 39), width(0, 9);
            // Any operation that writes pixels sets this to false; animation and presents of
            // changes leave it true.
            bool onlyColours = true;
            for (int round = 0; round < 300; ++round) {
                onlyColours = true;
                for (int k = pick(rng) % 6; k > 0; --k) {
                    const int what = pick(rng);
                    if (what < 60) {
                        dc.SelectPen(CreatePen(width(rng), PALETTEINDEX(std::uint16_t(index(rng)))));
                        dc.MoveTo(coord(rng), coord(rng));
                        dc.LineTo(coord(rng), coord(rng));
                        onlyColours = false;
                    } else if (what < 80) {
                        std::vector<PaletteEntry> next(std::size_t(1 + index(rng) % 5));
                        for (auto& e : next) e = entry(pick(rng), pick(rng) * 2, 7, PC_RESERVED);
                        d.AnimatePalette(*pal, index(rng), next);
                    } else if (what < 90) {
                        const int a = coord(rng), b = coord(rng);
                        dc.FillBlack(a, b, a + pick(rng), b + pick(rng) / 3);
                        onlyColours = false;
                    } else if (what < 95) {
                        if (kind == DisplayKind::Palette)
                            d.indexPixels()[std::size_t(pick(rng)) % n] = 13;
                        else
                            d.rgbPixels()[std::size_t(pick(rng)) % n] = 0x123456;
                        onlyColours = false;
                    } else {
                        // A present of changes in between: its own record, not the hand-over's.
                        std::vector<std::uint32_t> target(n);
                        std::vector<DamageRect> presented;
                        // A present of changes in between must not take rectangles away from the
                        // next hand-over.
                        d.PresentChanges(target.data(), w, presented);
                    }
                }
                const bool whole = d.HandOverDrawing(rects);
                if (onlyColours) {
                    // Colour changes alone hand over nothing: in palette mode the copy holds
                    // indices, and colours are read through frame().colourTable.
                    EXPECT_TRUE(rects.empty()) << "round " << round;
                }
                if (whole) {
                    EXPECT_EQ(rects, (std::vector<DamageRect>{{0, 0, w, h}}));
                }
                for (const DamageRect& r : rects) {
                    ASSERT_TRUE(r.left < r.right && r.top < r.bottom && r.left >= 0 && r.top >= 0 &&
                                r.right <= w && r.bottom <= h);
                    for (int y = r.top; y < r.bottom; ++y)
                        for (int x = r.left; x < r.right; ++x)
                            copy[std::size_t(y * w + x)] = frameAt(std::size_t(y * w + x));
                }
                // After copying only the listed rectangles, the whole copy must equal the frame.
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(copy[i], frameAt(i)) << "pixel " << i % std::size_t(w) << "," << i / std::size_t(w)
                                                   << " round " << round;
            }
            if (kind == DisplayKind::Palette) {
                const Display::FrameView f = d.frame();
                // The frame's colour table has 256 entries, the same as the display's.
                ASSERT_EQ(f.colourTable.size(), 256u);
                EXPECT_TRUE(std::equal(f.colourTable.begin(), f.colourTable.end(), d.colourTable().begin()));
            }
            // Back to presents of changes: after InvalidateAll they match a full present again.
            d.InvalidateAll();
            // A fresh screen after InvalidateAll: its presents of changes match a full present
            // again, so the run of hand-overs left that path working.
            Screen screen(d);
            screen.update();
            dc.SelectPen(CreatePen(3, PALETTEINDEX(5)));
            dc.MoveTo(0, 0);
            dc.LineTo(w, h);
            screen.update();
        }
    }
}

TEST(Threads, AHeavyBatchDrawsTheSameFrameOnAnyNumberOfThreads) {
    // Enough overlapping wide lines and fills in one batch to go to the
    // threads, in changing colours so the order shows.
    auto draw = [](int threads, DisplayKind kind) {
        // 333 × 251 pixels, 3000 lines up to 40 wide and a fill every 500 lines make a batch heavy
        // enough to go to the threads.
        Display d(333, 251, kind);
        d.setRasterThreads(threads);
        EXPECT_EQ(d.rasterThreads(), threads);
        DeviceContext dc(d);
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> coord(-100, 400), width(1, 40);
        for (int k = 0; k < 3000; ++k) {
            // The colour changes with k, so overlapping lines drawn out of order would leave
            // different pixels.
            dc.SelectPen(CreatePen(width(rng), RGB(std::uint8_t(k), std::uint8_t(k >> 3), 200)));
            dc.MoveTo(coord(rng), coord(rng));
            dc.LineTo(coord(rng), coord(rng));
            if (k % 500 == 0) dc.FillBlack(coord(rng), coord(rng), coord(rng), coord(rng));
        }
        return present(d);
    };
    for (const DisplayKind kind : {DisplayKind::Palette, DisplayKind::TrueColor}) {
        // On both kinds, frames from two and three threads must equal the single-thread frame
        // exactly.
        const auto one = draw(1, kind);
        EXPECT_EQ(draw(2, kind), one);
        EXPECT_EQ(draw(3, kind), one);
    }
}

}  // namespace
}  // namespace vortelle::platform
