/*
 * Tests the raster routines DrawLine, PenDot and FillRectangle by drawing into small frames and
 * comparing the pixels that were set with expected sets. Canvas holds each frame with guard cells
 * on both sides, so the tests can check that nothing is written outside it. referenceThin computes
 * width-1 lines directly from the rounding rule, and it is the oracle for the random and
 * huge-coordinate tests. The wide-pen tests build the expected shapes from PenDot's rows. The
 * clipping and band tests compare a clipped or banded drawing with an unclipped or whole one.
 */
#include "platform/gdi/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace vortelle::platform {
namespace {

using Point = std::pair<int, int>;  // (x, y)
using PointSet = std::set<Point>;

// Any nonzero value works here, because points() counts every nonzero cell as set.
constexpr std::uint32_t kInk = 0xFFFFFF;

// A true-colour framebuffer with guard cells before and after it, so any write
// outside the frame is caught.
struct Canvas {
    // The guard only detects stray writes that land within this many cells of either end of the
    // frame.
    static constexpr std::size_t kGuard = 4096;
    static constexpr std::uint32_t kGuardValue = 0xDEADBEEF;
    int width;
    int height;
    std::vector<std::uint32_t> storage;

    // The sizes are multiplied as size_t so that the product cannot overflow int. Every cell
    // starts as the guard value, and then only the frame part is cleared to zero.
    Canvas(int w, int h)
        : width(w), height(h), storage(std::size_t(w) * std::size_t(h) + 2 * kGuard, kGuardValue) {
        std::fill(frame().begin(), frame().end(), 0u);
    }
    // The span is rebuilt on each call. It stays valid because storage is never resized after
    // construction.
    std::span<std::uint32_t> frame() {
        return std::span<std::uint32_t>(storage).subspan(kGuard, std::size_t(width) * std::size_t(height));
    }
    // Each pass checks one cell from the front guard and the matching cell from the back guard, so
    // the loop covers both guards.
    bool guardsIntact() const {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (storage[i] != kGuardValue || storage[storage.size() - 1 - i] != kGuardValue)
                return false;
        return true;
    }
    // The routine is told the full width and height, and the span passed in is exactly that size.
    void line(int x1, int y1, int x2, int y2, int pen) {
        DrawLine(frame(), width, height, x1, y1, x2, y2, pen, kInk);
    }
    // Set pixels, shifted by (-dx, -dy).
    PointSet points(int dx = 0, int dy = 0) {
        PointSet s;
        auto f = frame();
        // Cells are read row-major at y*width+x, which is the same layout the eight-bit test
        // decodes by hand.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (f[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0) s.insert({x - dx, y - dy});
        return s;
    }
};

// Uses a fresh zeroed square frame for each call, so the result holds only this line's pixels.
PointSet drawn(int x1, int y1, int x2, int y2, int pen, int size = 64) {
    Canvas c(size, size);
    c.line(x1, y1, x2, y2, pen);
    return c.points();
}

// Width-1 reference, straight from the rule: step i of n sets major start + i
// and minor start + d*i/n rounded to nearest, an exact half going to the
// smaller coordinate. Only steps whose major coordinate lies in [0, majorSize)
// are generated, so it also serves lines far longer than the frame.
PointSet referenceThin(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                       int width, int height) {
    PointSet s;
    const std::int64_t dx = x2 - x1, dy = y2 - y1;
    // n is the Chebyshev length, which is the number of steps. Step n would be the end point, and
    // the loop below never reaches it.
    const std::int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    if (n == 0) return s;
    // On an exact diagonal the x axis is taken as major, because the test uses >=.
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const std::int64_t a1 = xMajor ? x1 : y1, da = xMajor ? dx : dy;
    const std::int64_t b1 = xMajor ? y1 : x1, db = xMajor ? dy : dx;
    const int majorSize = xMajor ? width : height;
    // The loop runs over the frame's major coordinates instead of over the steps. Its cost is
    // therefore bounded by the frame size even when n is about 2^32.
    for (std::int64_t a = 0; a < majorSize; ++a) {
        // Maps a frame coordinate back to the step that reaches it. A negative step, or one at n
        // or beyond, is off the segment.
        const std::int64_t i = da > 0 ? a - a1 : a1 - a;
        if (i < 0 || i >= n) continue;
        // Exact: minor = b1 + q where q = db*i/n.
        __extension__ __int128 num = __int128(db) * i;
        __extension__ __int128 lo = num / n;
        // C++ division truncates toward zero. For example, -2/4 gives 0, and this line lowers it
        // to the floor of -1.
        if (num % n != 0 && num < 0) --lo;  // floor
        __extension__ const __int128 rem2 = 2 * (num - lo * n);  // twice the fraction, times n
        // For (2,2)->(6,4), step 1 gives num=2, lo=0 and rem2=4, which equals n=4. The tie stays
        // at y=2. Step 3 gives num=6, lo=1 and rem2=4, so y=1+2=3. This matches the expected (3,2)
        // and (5,3).
        __extension__ const __int128 q = rem2 > n ? lo + 1 : lo;  // exact half stays at floor: smaller
        const std::int64_t b = b1 + std::int64_t(q);
        const std::int64_t x = xMajor ? a : b, y = xMajor ? b : a;
        // The minor coordinate may still be off-frame even though the major one is inside.
        if (x >= 0 && x < width && y >= 0 && y < height) s.insert({int(x), int(y)});
    }
    return s;
}

// ------------------------------------------------------------------ width 1

struct ThinCase {
    int x1, y1, x2, y2;
    std::vector<Point> expected;
};

// Pens 0 and 1 must both give the width-1 line. Each case lists its start point but never its end
// point, and a zero-length segment sets nothing.
TEST(ThinLine, SetsTheRoundedPixelsAndLeavesOutTheEndPoint) {
    const std::vector<ThinCase> cases = {
        {2, 2, 6, 6, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {6, 6, 2, 2, {{6, 6}, {5, 5}, {4, 4}, {3, 3}}},
        {2, 2, 6, 4, {{2, 2}, {3, 2}, {4, 3}, {5, 3}}},
        {6, 4, 2, 2, {{6, 4}, {5, 3}, {4, 3}, {3, 2}}},
        {2, 2, 4, 6, {{2, 2}, {2, 3}, {3, 4}, {3, 5}}},
        {4, 6, 2, 2, {{4, 6}, {3, 5}, {3, 4}, {2, 3}}},
        {2, 2, 6, 3, {{2, 2}, {3, 2}, {4, 2}, {5, 3}}},
        {6, 3, 2, 2, {{6, 3}, {5, 3}, {4, 2}, {3, 2}}},
        {5, 5, 9, 5, {{5, 5}, {6, 5}, {7, 5}, {8, 5}}},
        {5, 5, 5, 1, {{5, 5}, {5, 4}, {5, 3}, {5, 2}}},
        {5, 5, 5, 5, {}},
    };
    for (const ThinCase& c : cases) {
        const PointSet expected(c.expected.begin(), c.expected.end());
        for (int pen : {0, 1}) {
            // The same expectation is checked for both pen values, so any difference between 0 and
            // 1 shows up.
            EXPECT_EQ(drawn(c.x1, c.y1, c.x2, c.y2, pen), expected)
                << "(" << c.x1 << "," << c.y1 << ")->(" << c.x2 << "," << c.y2 << ") pen " << pen;
        }
    }
}

// The fixed seed makes the 3000 random segments the same on every run. ASSERT stops the test at
// the first mismatch, so the output is not flooded.
TEST(ThinLine, MatchesTheRoundingRuleInEveryOctant) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 47);
    for (int k = 0; k < 3000; ++k) {
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        ASSERT_EQ(drawn(x1, y1, x2, y2, 1, 48), referenceThin(x1, y1, x2, y2, 48, 48))
            << "(" << x1 << "," << y1 << ")->(" << x2 << "," << y2 << ")";
    }
}

// Because the end point is excluded, the forward line contains (x1,y1) but not (x2,y2), and the
// backward line is the opposite. Once each start point is removed, the two remaining sets must be
// equal.
TEST(ThinLine, ReversedLineSetsTheSameInteriorPixels) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coord(0, 39);
    for (int k = 0; k < 2000; ++k) {
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        if (x1 == x2 && y1 == y2) continue;
        PointSet forward = drawn(x1, y1, x2, y2, 1, 40);
        PointSet backward = drawn(x2, y2, x1, y1, 1, 40);
        EXPECT_EQ(forward.count({x1, y1}), 1u);
        EXPECT_EQ(backward.count({x2, y2}), 1u);
        forward.erase({x1, y1});
        backward.erase({x2, y2});
        ASSERT_EQ(forward, backward) << "(" << x1 << "," << y1 << ")<->(" << x2 << "," << y2 << ")";
    }
}

// The referenceThin result is clipped to the 64×64 frame, so the comparison checks both the
// clipping and the exact rounding of steps that begin far off-frame.
TEST(ThinLine, HugeCoordinatesAreClippedExactlyAndCheaply) {
    // An implementation that walks the whole length would take billions of
    // steps on the last cases; the clipped walk only visits the frame.
    struct Case {
        int x1, y1, x2, y2;
    };
    const std::vector<Case> cases = {
        {-30000, -30000, 30000, 29000},
        {30000, 29000, -30000, -30000},
        {-30000, -29990, 30000, 30010},
        {-32768, 17, 32767, 20},
        {40, -32768, 3, 32767},
        {-1000000000, -999999999, 1000000000, 1000000001},
        {INT_MAX, INT_MIN + 50, INT_MIN, INT_MAX - 7},
        {INT_MIN, 20, INT_MAX, 25},
        {-7, INT_MIN, 45, INT_MAX},
    };
    constexpr int kSize = 64;
    for (const Case& c : cases) {
        Canvas canvas(kSize, kSize);
        canvas.line(c.x1, c.y1, c.x2, c.y2, 1);
        // Checked before the pixel comparison, so a stray write is reported even when the on-frame
        // pixels are correct.
        EXPECT_TRUE(canvas.guardsIntact());
        EXPECT_EQ(canvas.points(), referenceThin(c.x1, c.y1, c.x2, c.y2, kSize, kSize))
            << "(" << c.x1 << "," << c.y1 << ")->(" << c.x2 << "," << c.y2 << ")";
    }
    // These cross the frame, so the comparisons above are not of empty sets.
    EXPECT_FALSE(referenceThin(-30000, -29990, 30000, 30010, kSize, kSize).empty());
    EXPECT_FALSE(referenceThin(INT_MIN, 20, INT_MAX, 25, kSize, kSize).empty());
    EXPECT_FALSE(referenceThin(-7, INT_MIN, 45, INT_MAX, kSize, kSize).empty());
}

// Instantiates DrawLine with one-byte cells and a value other than 1. Every set cell must hold
// exactly that value.
TEST(ThinLine, WorksOnEightBitFramebuffers) {
    std::vector<std::uint8_t> f(16 * 16, 0);
    DrawLine(std::span<std::uint8_t>(f), 16, 16, 2, 2, 6, 4, 1, std::uint8_t(9));
    PointSet s;
    for (int i = 0; i < 256; ++i)
        if (f[std::size_t(i)] != 0) {
            EXPECT_EQ(f[std::size_t(i)], 9);
            // Decodes the row-major index in a 16-wide frame: x is i%16 and y is i/16.
            s.insert({i % 16, i / 16});
        }
    EXPECT_EQ(s, (PointSet{{2, 2}, {3, 2}, {4, 3}, {5, 3}}));
}

// ------------------------------------------------------------------ wide pens

PointSet dotPoints(int pen, int cx = 0, int cy = 0) {
    // Each row supplies a vertical offset and an inclusive horizontal range. These are expanded
    // here into absolute pixels around (cx,cy).
    PointSet s;
    for (const DotRow& r : PenDot(pen))
        for (int x = r.dxMin; x <= r.dxMax; ++x) s.insert({cx + x, cy + r.dy});
    return s;
}

// Row vectors are compared exactly, so both the row order and each row's bounds are fixed for
// these widths.
TEST(PenDot, ReproducesTheKnownShapesForWidthsTwoToEight) {
    const std::vector<std::pair<int, std::vector<DotRow>>> table = {
        {2, {{-1, -1, 0}, {0, -1, 0}}},
        {3, {{-1, 0, 0}, {0, -1, 1}, {1, 0, 0}}},
        {4, {{-2, -1, 0}, {-1, -2, 1}, {0, -2, 1}, {1, -1, 0}}},
        {5, {{-2, -1, 1}, {-1, -2, 2}, {0, -2, 2}, {1, -2, 2}, {2, -1, 1}}},
        {6, {{-3, -1, 0}, {-2, -2, 1}, {-1, -3, 2}, {0, -3, 2}, {1, -2, 1}, {2, -1, 0}}},
        {7, {{-3, -1, 1}, {-2, -2, 2}, {-1, -3, 3}, {0, -3, 3}, {1, -3, 3}, {2, -2, 2},
             {3, -1, 1}}},
        {8, {{-4, -2, 1}, {-3, -3, 2}, {-2, -4, 3}, {-1, -4, 3}, {0, -4, 3}, {1, -4, 3},
             {2, -3, 2}, {3, -2, 1}}},
    };
    for (const auto& [pen, rows] : table) EXPECT_EQ(PenDot(pen), rows) << "width " << pen;
}

TEST(PenDot, IsADiscOfTheRightSizeAndSymmetryForEveryWidth) {
    for (int w = 2; w <= 16; ++w) {
        const PointSet dot = dotPoints(w);
        // Odd widths are symmetric about the pixel, even ones about its corner.
        const int flip = w % 2 ? 0 : -1;
        for (const auto& [x, y] : dot) {
            // Tests the mirror in x, the mirror in y, and the transposition, which together give
            // the dot its eight-fold symmetry.
            EXPECT_TRUE(dot.count({flip - x, y}) && dot.count({x, flip - y}) && dot.count({y, x}))
                << "width " << w << " pixel " << x << "," << y;
        }
        // Exactly w rows and w columns across the middle.
        const auto rows = PenDot(w);
        EXPECT_EQ(int(rows.size()), w);
        int widest = 0;
        for (const DotRow& r : rows) widest = std::max(widest, r.dxMax - r.dxMin + 1);
        EXPECT_EQ(widest, w);
        // Area close to the disc's.
        const double area = 3.14159265 * w * w / 4;
        EXPECT_NEAR(double(dot.size()), area, 0.12 * area + 2) << "width " << w;
    }
}

struct CountCase {
    int pen, x1, y1, x2, y2;
    std::size_t count;
};

// For width 3, the 8 columns from x=4 to x=11 times 3 rows give 24 band pixels. Each end dot adds
// one pixel outside the band, at x=3 and x=12, for a total of 26.
TEST(WideLine, KnownPixelCounts) {
    const std::vector<CountCase> cases = {
        {3, 4, 8, 11, 8, 26},
        {4, 4, 8, 11, 8, 40},
        {3, 4, 4, 11, 11, 47},
        {4, 4, 4, 11, 11, 54},
    };
    for (const CountCase& c : cases) {
        EXPECT_EQ(drawn(c.x1, c.y1, c.x2, c.y2, c.pen, 32).size(), c.count)
            << "width " << c.pen << " (" << c.x1 << "," << c.y1 << ")->(" << c.x2 << "," << c.y2
            << ")";
        EXPECT_EQ(drawn(c.x2, c.y2, c.x1, c.y1, c.pen, 32).size(), c.count) << "reversed";
    }
}

// Models an axis-aligned line as the dot at each end plus every column (or row) between them,
// filled over the dot's full vertical (or horizontal) extent. For even widths that extent reaches
// one more pixel on the negative side.
TEST(WideLine, HorizontalAndVerticalAreDotsPlusABandAsThickAsTheDot) {
    for (int w = 2; w <= 16; ++w) {
        const PointSet dot = dotPoints(w);
        int top = 0, bottom = 0, left = 0, right = 0;
        for (const auto& [x, y] : dot) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
        for (int length : {1, 2, 7, 13}) {
            const int a = 30, b = 30 + length;
            PointSet horizontal = dotPoints(w, a, 40);
            for (const Point& p : dotPoints(w, b, 40)) horizontal.insert(p);
            // The band includes both ends, a and b.
            for (int x = a; x <= b; ++x)
                for (int y = top; y <= bottom; ++y) horizontal.insert({x, 40 + y});
            EXPECT_EQ(drawn(a, 40, b, 40, w, 80), horizontal) << "width " << w << " len " << length;
            EXPECT_EQ(drawn(b, 40, a, 40, w, 80), horizontal) << "reversed";

            PointSet vertical = dotPoints(w, 40, a);
            for (const Point& p : dotPoints(w, 40, b)) vertical.insert(p);
            for (int y = a; y <= b; ++y)
                for (int x = left; x <= right; ++x) vertical.insert({40 + x, y});
            EXPECT_EQ(drawn(40, a, 40, b, w, 80), vertical) << "width " << w << " len " << length;
            EXPECT_EQ(drawn(40, b, 40, a, w, 80), vertical) << "reversed";
        }
    }
}

// Coordinates between 20 and 59 keep the dots of width 16 inside the 80×80 frame, so no clipping
// affects these sets.
TEST(WideLine, SlantedLinesAreDirectionFreeCarryBothDotsAndHaveNoGaps) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> coord(20, 59);
    std::uniform_int_distribution<int> width(2, 16);
    for (int k = 0; k < 600; ++k) {
        const int w = width(rng);
        const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        const PointSet forward = drawn(x1, y1, x2, y2, w, 80);
        // Unlike width 1, a wide line must be identical in both directions, including its end
        // points.
        ASSERT_EQ(forward, drawn(x2, y2, x1, y1, w, 80))
            << "width " << w << " (" << x1 << "," << y1 << ")<->(" << x2 << "," << y2 << ")";
        for (const Point& p : dotPoints(w, x1, y1)) ASSERT_TRUE(forward.count(p));
        for (const Point& p : dotPoints(w, x2, y2)) ASSERT_TRUE(forward.count(p));
        // The width-1 line lies inside the band.
        for (const Point& p : drawn(x1, y1, x2, y2, 1, 80)) ASSERT_TRUE(forward.count(p));
    }
}

// A zero-length wide line still stamps its dot, whereas the width-1 case draws nothing.
TEST(WideLine, ZeroLengthLeavesTheDot) {
    for (int w = 2; w <= 16; ++w) EXPECT_EQ(drawn(30, 30, 30, 30, w), dotPoints(w, 30, 30));
}

// ------------------------------------------------------------------ clipping

TEST(Clipping, NeverChangesTheOnScreenPixels) {
    // The same line in a 16×16 frame and in a big frame that holds all of it:
    // the small frame must show exactly the big one's pixels in its window.
    constexpr int kSmall = 16, kMargin = 90, kBig = kSmall + 2 * kMargin;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> far(-70, kSmall + 69);
    // Endpoints range from -70 to 85. With the margin of 90 added, they fall between 20 and 175 in
    // the 196-wide frame, so even width-16 dots fit entirely in the big frame.
    for (int w = 1; w <= 16; ++w) {
        for (int k = 0; k < 150; ++k) {
            const int x1 = far(rng), y1 = far(rng), x2 = far(rng), y2 = far(rng);
            Canvas small(kSmall, kSmall);
            small.line(x1, y1, x2, y2, w);
            ASSERT_TRUE(small.guardsIntact());
            Canvas big(kBig, kBig);
            // The big frame is drawn without clipping. Any pixel difference in the small frame
            // must therefore come from clipping.
            big.line(x1 + kMargin, y1 + kMargin, x2 + kMargin, y2 + kMargin, w);
            PointSet window;
            // Shifts the big frame's pixels back by the margin and keeps only those that fall in
            // the small window.
            for (const auto& [x, y] : big.points(kMargin, kMargin))
                if (x >= 0 && x < kSmall && y >= 0 && y < kSmall) window.insert({x, y});
            ASSERT_EQ(small.points(), window)
                << "width " << w << " (" << x1 << "," << y1 << ")->(" << x2 << "," << y2 << ")";
        }
    }
}

TEST(Clipping, ExtremeCoordinatesStayInsideTheBuffer) {
    const std::vector<std::vector<int>> lines = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, INT_MIN, INT_MIN, INT_MAX},
        {INT_MIN, 5, INT_MAX, 5},             {5, INT_MIN, 5, INT_MAX},
        {-5, -5, 40, 3},                      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {-30000, -30000, 30000, 29000},
    };
    // Width 0 is included, and so is a segment with both ends at INT_MAX, so none of these cases
    // may write past the 8×8 frame.
    for (int w = 0; w <= 16; ++w) {
        for (const auto& l : lines) {
            Canvas c(8, 8);
            c.line(l[0], l[1], l[2], l[3], w);
            EXPECT_TRUE(c.guardsIntact()) << "width " << w;
        }
    }
    // A span shorter than width × height is never overrun.
    std::vector<std::uint32_t> storage(8 * 8 + 16, 7u);
    // Passes only the first 32 cells while still declaring 8×8. The cells after the span keep
    // their fill of 7 only if writes are limited to the span's size.
    DrawLine(std::span<std::uint32_t>(storage).first(8 * 4), 8, 8, 0, 0, 7, 7, 5, kInk);
    for (std::size_t i = 8 * 4; i < storage.size(); ++i) ASSERT_EQ(storage[i], 7u);
}

// The right and bottom edges are exclusive. A rectangle with zero width sets nothing, and so does
// one with left greater than right, because the edges are not swapped.
TEST(Clipping, FillRectangleClipsAndTreatsRightAndBottomAsExclusive) {
    struct Case {
        int left, top, right, bottom;
        int x0, y0, x1, y1;  // expected filled [x0, x1) × [y0, y1)
    };
    const std::vector<Case> cases = {
        {2, 3, 5, 7, 2, 3, 5, 7},     {-10, -10, 3, 2, 0, 0, 3, 2},
        {6, 6, 100, 100, 6, 6, 8, 8}, {5, 5, 5, 9, 0, 0, 0, 0},
        {7, 2, 3, 6, 0, 0, 0, 0},     {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 8, 8},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        FillRectangle(canvas.frame(), 8, 8, c.left, c.top, c.right, c.bottom, kInk);
        EXPECT_TRUE(canvas.guardsIntact());
        PointSet expected;
        for (int y = c.y0; y < c.y1; ++y)
            for (int x = c.x0; x < c.x1; ++x) expected.insert({x, y});
        EXPECT_EQ(canvas.points(), expected)
            << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    }
}

// ------------------------------------------------------------------ bands

TEST(Bands, DrawingBandByBandGivesTheSameFrameAsDrawingAtOnce) {
    // Lines of every width, far outside the frame too, and overlapping fills,
    // in different values so the order of drawing shows: the frame drawn in
    // bands (uneven, one row, empty, past the bottom) must equal the frame
    // drawn whole, byte for byte, and no band may write outside its rows.
    constexpr int kW = 37, kH = 41;
    // The fixed seed makes the primitives repeat on every run. Values from 1 to 250 are never
    // zero, so every write is visible.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coord(-60, 100), pen(0, 20), value(1, 250);
    struct Primitive {
        bool fill;
        int a, b, c, d, w;
        std::uint8_t v;
    };
    std::vector<Primitive> prims;
    for (int k = 0; k < 400; ++k)
        prims.push_back({k % 23 == 0, coord(rng), coord(rng), coord(rng), coord(rng), pen(rng),
                         std::uint8_t(value(rng))});
    // Lines spanning the full int range go through the banded path as well.
    prims.push_back({false, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 5, 7});
    prims.push_back({false, INT_MAX, 3, INT_MIN, 30, 1, 9});
    prims.push_back({false, 18, INT_MIN, 20, INT_MAX, 12, 11});
    // Every band redraws all the primitives in their original order. Overlapping writes in a
    // band's rows must therefore end with the same last value as in the whole frame.
    auto draw = [&](std::span<std::uint8_t> px, RowBand band) {
        for (const Primitive& p : prims) {
            if (p.fill)
                FillRectangle(px, kW, kH, p.a, p.b, p.c, p.d, p.v, band);
            else
                DrawLine(px, kW, kH, p.a, p.b, p.c, p.d, p.w, p.v, band);
        }
    };
    std::vector<std::uint8_t> whole(std::size_t(kW) * kH, 0);
    // The reference frame is drawn once with a value-initialized RowBand.
    draw(whole, {});
    // The cuts include a one-row band, an empty band (17 to 17), uneven sizes, and a band running
    // from -5 to 60, past both edges of the frame.
    const std::vector<std::vector<int>> splits = {{0, 20, 41}, {0, 1, 2, 17, 17, 40, 41},
                                                  {0, 13, 26, 39, 41}, {-5, 3, 60}};
    for (const auto& cuts : splits) {
        std::vector<std::uint8_t> banded(whole.size(), 0);
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            const RowBand band{cuts[i], cuts[i + 1]};
            // Each band draws into its own zeroed buffer. Any write outside the band's rows is
            // then left as a nonzero cell for the check below.
            std::vector<std::uint8_t> alone(whole.size(), 0);
            draw(alone, band);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const std::uint8_t v = alone[std::size_t(y) * std::size_t(kW) + std::size_t(x)];
                    // Only rows that lie in both the band and the frame are copied. All other rows
                    // must still be zero.
                    if (y >= band.top && y < band.bottom)
                        banded[std::size_t(y) * std::size_t(kW) + std::size_t(x)] = v;
                    else
                        ASSERT_EQ(v, 0) << "band " << band.top << ".." << band.bottom << " wrote row " << y;
                }
        }
        // Every split together must reproduce the whole frame exactly.
        EXPECT_EQ(banded, whole) << "cuts starting " << cuts[1];
    }
}

}  // namespace
}  // namespace vortelle::platform
