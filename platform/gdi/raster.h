// Line and rectangle rasterisation on a raw framebuffer (row-major, pitch =
// width). Everything here clips to the framebuffer and never writes outside
// it, whatever the coordinates; the cost follows the visible pixels, not the
// length of the line.
//
// Width 1 (and 0): one pixel per step of the major axis (x when |dx| >= |dy|),
// starting at the start point; the end point is not set. The minor coordinate
// at step i is start + d*i/n rounded to nearest, an exact half going to the
// smaller coordinate, so a reversed line sets the same interior pixels.
//
// Wider pens: round ends, both end points included, the same pixels in either
// direction. The set is PenDot(P1) ∪ PenDot(P2) ∪ a band: the parallelogram
// P1±s, P2±s, where s is the perpendicular half-width vector (w/2 across the
// line) with each component rounded away from zero to a multiple of 1/2, filled
// by pixel centre with the top-left rule (centres exactly on a left or top edge
// are in, on a right or bottom edge out). Rounding s outwards to half pixels
// keeps horizontal and vertical bands exactly as thick as the dot, and the
// top-left rule is what makes even widths reach one pixel further up and left.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vortelle::platform {

// Widths above this are drawn with this width.
constexpr int kMaxPenWidth = 256;

// How far from its segment a line of this pen can set pixels, rounded up:
// half a pixel for width 1, the end dot's radius (w/2 + 1/2) for wider pens.
constexpr int PenReach(int penWidth) {
    return penWidth <= 1 ? 1 : (penWidth < kMaxPenWidth ? penWidth : kMaxPenWidth) / 2 + 2;
}

// Rows [top, bottom) of the framebuffer. Drawing with a band sets exactly the
// pixels of those rows that drawing without one sets (the rules above do not
// depend on where the rows are), so threads that each draw every primitive in
// order into bands of their own build the same frame as one thread.
struct RowBand {
    int top = 0;
    int bottom = 0x7FFFFFFF;
};

// Draws a line from (x1, y1) towards (x2, y2). penWidth <= 1 draws the width-1
// line (end point left out); wider pens draw the round-ended band.
void DrawLine(std::span<std::uint8_t> pixels, int width, int height, int x1, int y1, int x2,
              int y2, int penWidth, std::uint8_t value, RowBand band = {});
void DrawLine(std::span<std::uint32_t> pixels, int width, int height, int x1, int y1, int x2,
              int y2, int penWidth, std::uint32_t value, RowBand band = {});

// Fills [left, right) × [top, bottom), clipped; an empty or inverted rectangle
// sets nothing.
void FillRectangle(std::span<std::uint8_t> pixels, int width, int height, int left, int top,
                   int right, int bottom, std::uint8_t value, RowBand band = {});
void FillRectangle(std::span<std::uint32_t> pixels, int width, int height, int left, int top,
                   int right, int bottom, std::uint32_t value, RowBand band = {});

// One row of a pen's dot: offsets dx in [dxMin, dxMax] on row dy from the end point.
struct DotRow {
    int dy = 0;
    int dxMin = 0;
    int dxMax = 0;
    friend bool operator==(const DotRow&, const DotRow&) = default;
};

// The dot a pen of this width leaves at each end of a line, rows top to bottom.
// A digitised disc: centred on the pixel for odd widths, on its upper-left
// corner for even widths; a pixel is in when its centre lies within diameter
// w - 1/4 of the disc centre. (A full diameter w would also take in the corner
// pixels of widths 3 and 6, which the pens do not have.) Width <= 1 is the
// single pixel.
std::vector<DotRow> PenDot(int penWidth);

}  // namespace vortelle::platform
