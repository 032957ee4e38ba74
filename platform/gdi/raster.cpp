#include "platform/gdi/raster.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>

namespace vortelle::platform {
namespace {

// Coordinates are ints, so differences need 33 bits and the clipping products
// more than 64; 128-bit arithmetic keeps them exact.
__extension__ typedef __int128 Wide;

// Both fit in 64 bits: the usual case, where 64-bit division is far cheaper.
bool narrow(Wide a, Wide b) { return a == Wide(std::int64_t(a)) && b == Wide(std::int64_t(b)); }

Wide floorDiv(Wide a, Wide b) {  // b > 0
    if (narrow(a, b)) {
        const std::int64_t x = std::int64_t(a), y = std::int64_t(b);
        std::int64_t q = x / y;
        if ((x % y) != 0 && x < 0) --q;
        return q;
    }
    Wide q = a / b;
    if ((a % b) != 0 && a < 0) --q;
    return q;
}
Wide ceilDiv(Wide a, Wide b) {  // b > 0
    if (narrow(a, b)) {
        const std::int64_t x = std::int64_t(a), y = std::int64_t(b);
        std::int64_t q = x / y;
        if ((x % y) != 0 && x > 0) ++q;
        return q;
    }
    Wide q = a / b;
    if ((a % b) != 0 && a > 0) ++q;
    return q;
}

// The number of whole rows a buffer really holds, so a short span is never
// overrun whatever height the caller claims.
template <class Pixel>
int usableHeight(std::span<Pixel> pixels, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    std::size_t rows = pixels.size() / std::size_t(width);
    return int(std::min<std::size_t>(rows, std::size_t(height)));
}

// ---------------------------------------------------------------- width 1

// Coordinates are 64-bit so a band's rows can be addressed by moving the
// origin (y - top) without overflow; everything below is translation-invariant.
template <class Pixel>
void thinLine(std::span<Pixel> pixels, int width, int height, std::int64_t x1, std::int64_t y1,
              std::int64_t x2, std::int64_t y2, Pixel value) {
    const std::int64_t dx = x2 - x1;
    const std::int64_t dy = y2 - y1;
    const std::int64_t adx = dx < 0 ? -dx : dx;
    const std::int64_t ady = dy < 0 ? -dy : dy;
    if (adx == 0 && ady == 0) return;

    const bool xMajor = adx >= ady;
    const std::int64_t n = xMajor ? adx : ady;         // pixels set (before clipping)
    const std::int64_t d = xMajor ? ady : adx;         // minor-axis distance
    const int majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    // Minor offset at step i is floor((2*d*i + c) / (2n)): c = n-1 rounds an
    // exact half down (towards smaller coordinates when going +), c = n rounds
    // it up, which is again towards smaller coordinates when going -.
    const std::int64_t c = minorSign > 0 ? n - 1 : n;
    const std::int64_t twoN = 2 * n;
    const std::int64_t twoD = 2 * d;

    const std::int64_t a1 = xMajor ? x1 : y1;  // major start
    const std::int64_t b1 = xMajor ? y1 : x1;  // minor start
    const std::int64_t majorSize = xMajor ? width : height;
    const std::int64_t minorSize = xMajor ? height : width;

    std::int64_t first = 0;
    std::int64_t last = n - 1;
    const bool inside = x1 >= 0 && x1 < width && y1 >= 0 && y1 < height && x2 >= 0 &&
                        x2 < width && y2 >= 0 && y2 < height;
    if (!inside) {
        // Steps whose major coordinate is on the bitmap.
        if (majorSign > 0) {
            first = std::max(first, -a1);
            last = std::min(last, majorSize - 1 - a1);
        } else {
            first = std::max(first, a1 - (majorSize - 1));
            last = std::min(last, a1);
        }
        // Minor offsets m on the bitmap, then the steps where m(i) is in range
        // (m is non-decreasing in i, so that is one interval).
        std::int64_t mLow, mHigh;
        if (minorSign > 0) {
            mLow = -b1;
            mHigh = minorSize - 1 - b1;
        } else {
            mLow = b1 - (minorSize - 1);
            mHigh = b1;
        }
        if (mHigh < 0) return;
        if (mLow > 0) {
            if (d == 0) return;
            Wide step = ceilDiv(Wide(twoN) * mLow - c, twoD);
            if (step > Wide(first)) first = step > Wide(n) ? n : std::int64_t(step);
        }
        if (d != 0) {
            Wide step = floorDiv(Wide(twoN) * (Wide(mHigh) + 1) - c - 1, twoD);
            if (step < Wide(last)) last = std::int64_t(step);
        }
        if (first > last) return;
    }

    // Start state at step `first`.
    const Wide start = Wide(twoD) * first + c;  // >= 0
    std::int64_t minorOffset, remainder;
    if (narrow(start, twoN)) {
        minorOffset = std::int64_t(start) / twoN;
        remainder = std::int64_t(start) % twoN;
    } else {
        minorOffset = std::int64_t(start / twoN);
        remainder = std::int64_t(start % twoN);
    }
    const std::int64_t a = a1 + majorSign * first;
    const std::int64_t b = b1 + minorSign * minorOffset;
    const std::int64_t px = xMajor ? a : b;
    const std::int64_t py = xMajor ? b : a;

    Pixel* p = pixels.data() + (py * width + px);
    const std::ptrdiff_t majorStep = xMajor ? majorSign : std::ptrdiff_t(majorSign) * width;
    const std::ptrdiff_t minorStep = xMajor ? std::ptrdiff_t(minorSign) * width : minorSign;
    const std::int64_t wrap = twoN;
    std::int64_t count = last - first + 1;
    *p = value;
    while (--count > 0) {
        p += majorStep;
        remainder += twoD;
        if (remainder >= wrap) {
            remainder -= wrap;
            p += minorStep;
        }
        *p = value;
    }
}

// ---------------------------------------------------------------- pen dots

std::vector<DotRow> makeDot(int w) {
    std::vector<DotRow> rows;
    if (w <= 1) {
        rows.push_back({0, 0, 0});
        return rows;
    }
    // Doubled coordinates relative to the disc centre: 2u for odd widths,
    // 2u + 1 for even ones (the centre is the pixel's upper-left corner).
    const int odd = w % 2;
    const std::int64_t limit = std::int64_t(4 * w - 1) * (4 * w - 1);
    for (int v = -w; v <= w; ++v) {
        const std::int64_t Y = odd ? 2 * v : 2 * v + 1;
        int lo = 1, hi = 0;
        for (int u = -w; u <= w; ++u) {
            const std::int64_t X = odd ? 2 * u : 2 * u + 1;
            if (16 * (X * X + Y * Y) <= limit) {
                if (lo > hi) lo = u;
                hi = u;
            }
        }
        if (lo <= hi) rows.push_back({v, lo, hi});
    }
    return rows;
}

const std::vector<DotRow>& cachedDot(int w) {
    static const std::array<std::vector<DotRow>, 17> table = [] {
        std::array<std::vector<DotRow>, 17> t;
        for (int i = 0; i <= 16; ++i) t[std::size_t(i)] = makeDot(i);
        return t;
    }();
    if (w <= 16) return table[std::size_t(std::max(w, 0))];
    thread_local int lastWidth = -1;
    thread_local std::vector<DotRow> last;
    if (w != lastWidth) {
        last = makeDot(w);
        lastWidth = w;
    }
    return last;
}

template <class Pixel>
void fillSpan(Pixel* row, std::int64_t x0, std::int64_t x1, int width, Pixel value) {
    if (x1 < 0 || x0 >= width) return;
    x0 = std::max<std::int64_t>(x0, 0);
    x1 = std::min<std::int64_t>(x1, width - 1);
    if (x0 > x1) return;
    std::fill(row + x0, row + x1 + 1, value);
}

template <class Pixel>
void drawDot(std::span<Pixel> pixels, int width, int height, std::int64_t x, std::int64_t y,
             const std::vector<DotRow>& dot, Pixel value) {
    for (const DotRow& r : dot) {
        const std::int64_t row = y + r.dy;
        if (row < 0 || row >= height) continue;
        fillSpan(pixels.data() + row * width, x + r.dxMin, x + r.dxMax, width, value);
    }
}

// ---------------------------------------------------------------- wide band

// Smallest k >= 0 with k >= part * w / length, length = sqrt(dx² + dy²): the
// doubled perpendicular offset component, rounded away from zero.
std::int64_t offsetComponent(Wide part, Wide lengthSquared, int w) {
    const Wide target = part * part * w * w;
    std::int64_t k = 0;
    while (Wide(k) * k * lengthSquared < target) ++k;
    return k;
}

template <class Pixel>
void bandFill(std::span<Pixel> pixels, int width, int height, std::int64_t x1, std::int64_t y1,
              std::int64_t x2, std::int64_t y2, int w, Pixel value) {
    const std::int64_t dx = x2 - x1;
    const std::int64_t dy = y2 - y1;
    const Wide lengthSquared = Wide(dx) * dx + Wide(dy) * dy;
    // Perpendicular (-dy, dx) scaled to w/2, in doubled coordinates.
    std::int64_t sx = offsetComponent(dy, lengthSquared, w);
    std::int64_t sy = offsetComponent(dx, lengthSquared, w);
    if (dy > 0) sx = -sx;
    if (dx < 0) sy = -sy;

    // Parallelogram corners in doubled coordinates (pixel centre = 2x, 2y).
    const std::int64_t P1x = 2 * x1, P1y = 2 * y1;
    const std::int64_t P2x = 2 * x2, P2y = 2 * y2;
    std::array<std::int64_t, 4> vx = {P1x + sx, P2x + sx, P2x - sx, P1x - sx};
    std::array<std::int64_t, 4> vy = {P1y + sy, P2y + sy, P2y - sy, P1y - sy};

    // Orient the edges so the inside is where the edge function is positive.
    Wide area2 = 0;
    for (int i = 0; i < 4; ++i) {
        int j = (i + 1) % 4;
        area2 += Wide(vx[std::size_t(i)]) * vy[std::size_t(j)] -
                 Wide(vx[std::size_t(j)]) * vy[std::size_t(i)];
    }
    if (area2 == 0) return;
    if (area2 < 0) {
        std::swap(vx[1], vx[3]);
        std::swap(vy[1], vy[3]);
    }
    // Edge i from vertex i to i+1: E(X, Y) = ex*(Y - ay) - ey*(X - ax) > 0 inside.
    // Its inward normal is (-ey, ex): a left edge (inward normal pointing +x)
    // or a top edge (horizontal, inward normal +y) keeps centres lying on it.
    struct Edge {
        std::int64_t ax, ay, ex, ey;
        int threshold;  // 0: E >= 0 is in; 1: E >= 1 (E > 0) is in
    };
    std::array<Edge, 4> edges;
    for (int i = 0; i < 4; ++i) {
        const std::size_t a = std::size_t(i), b = std::size_t((i + 1) % 4);
        Edge e{vx[a], vy[a], vx[b] - vx[a], vy[b] - vy[a], 1};
        const std::int64_t nx = -e.ey, ny = e.ex;
        if (nx > 0 || (nx == 0 && ny > 0)) e.threshold = 0;
        edges[a] = e;
    }

    const std::int64_t minY = std::min({vy[0], vy[1], vy[2], vy[3]});
    const std::int64_t maxY = std::max({vy[0], vy[1], vy[2], vy[3]});
    const std::int64_t rowFirst = std::max<std::int64_t>(std::int64_t(ceilDiv(minY, 2)), 0);
    const std::int64_t rowLast = std::min<std::int64_t>(std::int64_t(floorDiv(maxY, 2)), height - 1);
    for (std::int64_t y = rowFirst; y <= rowLast; ++y) {
        const std::int64_t Y = 2 * y;
        Wide lo = 0, hi = width - 1;
        bool empty = false;
        for (const Edge& e : edges) {
            // E(2x, Y) = alpha - 2*ey*x with alpha = ex*(Y - ay) + ey*ax.
            const Wide alpha = Wide(e.ex) * (Y - e.ay) + Wide(e.ey) * e.ax;
            if (e.ey == 0) {
                if (alpha < e.threshold) empty = true;
            } else if (e.ey > 0) {
                hi = std::min(hi, floorDiv(alpha - e.threshold, Wide(2) * e.ey));
            } else {
                lo = std::max(lo, ceilDiv(e.threshold - alpha, Wide(-2) * e.ey));
            }
        }
        if (empty || lo > hi) continue;
        Pixel* row = pixels.data() + y * width;
        std::fill(row + std::int64_t(lo), row + std::int64_t(hi) + 1, value);
    }
}

// The rows of `band` that the buffer really holds, as [top, bottom).
template <class Pixel>
bool bandRows(std::span<Pixel> pixels, int width, int height, RowBand band, int& top, int& bottom) {
    height = usableHeight(pixels, width, height);
    top = std::max(band.top, 0);
    bottom = std::min(band.bottom, height);
    return top < bottom;
}

template <class Pixel>
void drawLine(std::span<Pixel> pixels, int width, int height, int x1, int y1, int x2, int y2,
              int penWidth, Pixel value, RowBand band) {
    int top, bottom;
    if (!bandRows(pixels, width, height, band, top, bottom)) return;
    // A line wholly above, below or beside the band is left at once: a band
    // sees every line of a batch, and clipping one costs divisions.
    const std::int64_t reach = PenReach(penWidth);
    if (std::int64_t(std::max(y1, y2)) + reach < top || std::int64_t(std::min(y1, y2)) - reach >= bottom ||
        std::int64_t(std::max(x1, x2)) + reach < 0 || std::int64_t(std::min(x1, x2)) - reach >= width)
        return;
    // The band as a framebuffer of its own, the coordinates moved with it.
    const std::span<Pixel> rows = pixels.subspan(std::size_t(top) * std::size_t(width),
                                                 std::size_t(bottom - top) * std::size_t(width));
    const int rowCount = bottom - top;
    const std::int64_t by1 = std::int64_t(y1) - top, by2 = std::int64_t(y2) - top;
    if (penWidth <= 1) {
        thinLine(rows, width, rowCount, x1, by1, x2, by2, value);
        return;
    }
    const int w = std::min(penWidth, kMaxPenWidth);
    const std::vector<DotRow>& dot = cachedDot(w);
    if (x1 != x2 || y1 != y2) bandFill(rows, width, rowCount, x1, by1, x2, by2, w, value);
    drawDot(rows, width, rowCount, x1, by1, dot, value);
    drawDot(rows, width, rowCount, x2, by2, dot, value);
}

template <class Pixel>
void fillRectangle(std::span<Pixel> pixels, int width, int height, int left, int top, int right,
                   int bottom, Pixel value, RowBand band) {
    int bandTop, bandBottom;
    if (!bandRows(pixels, width, height, band, bandTop, bandBottom)) return;
    left = std::max(left, 0);
    top = std::max(top, bandTop);
    right = std::min(right, width);
    bottom = std::min(bottom, bandBottom);
    if (left >= right || top >= bottom) return;
    for (int y = top; y < bottom; ++y) {
        Pixel* row = pixels.data() + std::ptrdiff_t(y) * width;
        std::fill(row + left, row + right, value);
    }
}

}  // namespace

void DrawLine(std::span<std::uint8_t> pixels, int width, int height, int x1, int y1, int x2,
              int y2, int penWidth, std::uint8_t value, RowBand band) {
    drawLine(pixels, width, height, x1, y1, x2, y2, penWidth, value, band);
}

void DrawLine(std::span<std::uint32_t> pixels, int width, int height, int x1, int y1, int x2,
              int y2, int penWidth, std::uint32_t value, RowBand band) {
    drawLine(pixels, width, height, x1, y1, x2, y2, penWidth, value, band);
}

void FillRectangle(std::span<std::uint8_t> pixels, int width, int height, int left, int top,
                   int right, int bottom, std::uint8_t value, RowBand band) {
    fillRectangle(pixels, width, height, left, top, right, bottom, value, band);
}

void FillRectangle(std::span<std::uint32_t> pixels, int width, int height, int left, int top,
                   int right, int bottom, std::uint32_t value, RowBand band) {
    fillRectangle(pixels, width, height, left, top, right, bottom, value, band);
}

std::vector<DotRow> PenDot(int penWidth) { return makeDot(std::min(penWidth, kMaxPenWidth)); }

}  // namespace vortelle::platform
