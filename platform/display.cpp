/*
 * A display holds either one palette index per pixel plus a system colour table, or one packed RGB
 * value per pixel, and Present turns either into RGB for output. Logical palettes are realised
 * onto the system table: entries flagged PC_RESERVED claim free non-static slots whose colours
 * they then own, and every other entry maps to the nearest colour already visible.
 * SetPaletteEntries and AnimatePalette change owned slots in place and bump the palette's version.
 * A DeviceContext resolves its pen colour to a pixel value once, resolves it again when the
 * selected palette or its version changes, and draws lines and black fills straight into the
 * display's pixels.
 */
#include "platform/display.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "platform/raster.h"

namespace vortelle::platform {
namespace {

// Packs a colour as 0x00RRGGBB; red, green and blue below take the bytes back out.
constexpr std::uint32_t packRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}
constexpr std::uint8_t red(std::uint32_t rgb) { return std::uint8_t(rgb >> 16); }
constexpr std::uint8_t green(std::uint32_t rgb) { return std::uint8_t(rgb >> 8); }
constexpr std::uint8_t blue(std::uint32_t rgb) { return std::uint8_t(rgb); }

// Squared distance in RGB space; it is at most 3 × 255² = 195075, so it fits.
std::uint32_t distance2(std::uint32_t rgb, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const int dr = int(red(rgb)) - r;
    const int dg = int(green(rgb)) - g;
    const int db = int(blue(rgb)) - b;
    return std::uint32_t(dr * dr + dg * dg + db * db);
}

// The twenty static colours of a 256-entry system palette: ten at the start,
// ten at the end.
constexpr std::array<std::uint32_t, 10> kLowStatic = {
    packRgb(0, 0, 0),       packRgb(128, 0, 0),     packRgb(0, 128, 0),
    packRgb(128, 128, 0),   packRgb(0, 0, 128),     packRgb(128, 0, 128),
    packRgb(0, 128, 128),   packRgb(192, 192, 192), packRgb(192, 220, 192),
    packRgb(166, 202, 240),
};
constexpr std::array<std::uint32_t, 10> kHighStatic = {
    packRgb(255, 251, 240), packRgb(160, 160, 164), packRgb(128, 128, 128),
    packRgb(255, 0, 0),     packRgb(0, 255, 0),     packRgb(255, 255, 0),
    packRgb(0, 0, 255),     packRgb(255, 0, 255),   packRgb(0, 255, 255),
    packRgb(255, 255, 255),
};

std::uint32_t entryRgb(const PaletteEntry& e) { return packRgb(e.red, e.green, e.blue); }


}  // namespace

LogicalPalette::LogicalPalette(std::span<const PaletteEntry> entries)
    : entries_(entries.begin(), entries.end()) {}

PaletteHandle CreatePalette(std::span<const PaletteEntry> entries) {
    return std::make_shared<LogicalPalette>(entries);
}

// ------------------------------------------------------------------ Display

Display::Display(int width, int height, DisplayKind kind, int paletteSize)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      kind_(kind),
      paletteSize_(kind == DisplayKind::Palette ? std::clamp(paletteSize, 2, 256) : 0) {
    // Negative sizes were clamped to 0, which gives an empty buffer. A palette display has between
    // 2 and 256 entries, a true-colour one 0.
    const std::size_t count = std::size_t(width_) * std::size_t(height_);
    if (kind_ == DisplayKind::Palette) {
        indices_.assign(count, 0);
        colourTable_.assign(std::size_t(paletteSize_), 0);
        systemEntryReserved_.assign(std::size_t(paletteSize_), false);
        systemEntryStatic_.assign(std::size_t(paletteSize_), false);
        // With 256 entries, slots 0–9 and 246–255 hold the fixed colours and are marked static;
        // every slot between them starts black and free.
        if (paletteSize_ == 256) {
            for (std::size_t i = 0; i < kLowStatic.size(); ++i) {
                colourTable_[i] = kLowStatic[i];
                systemEntryStatic_[i] = true;
                colourTable_[256 - kHighStatic.size() + i] = kHighStatic[i];
                systemEntryStatic_[256 - kHighStatic.size() + i] = true;
            }
        } else {
            // Small test palettes keep just black and white fixed.
            colourTable_.front() = packRgb(0, 0, 0);
            colourTable_.back() = packRgb(255, 255, 255);
            systemEntryStatic_.front() = true;
            systemEntryStatic_.back() = true;
        }
    } else {
        // A true-colour display holds packed RGB per pixel and has no colour table.
        rgb_.assign(count, 0);
    }
}

// Only the raster capability and the palette size are answered. Every other index gives 0, and so
// do both of these on a true-colour display.
int Display::GetDeviceCaps(int index) const {
    const bool palette = kind_ == DisplayKind::Palette;
    switch (index) {
        case RASTERCAPS:
            return palette ? RC_PALETTE : 0;
        case SIZEPALETTE:
            return palette ? paletteSize_ : 0;
        default:
            return 0;
    }
}

void Display::Present(std::span<std::uint32_t> out) const {
    if (kind_ == DisplayKind::TrueColor) {
        // An output shorter than the display gets only the first pixels; a longer one keeps its
        // extra pixels untouched.
        const std::size_t n = std::min(out.size(), rgb_.size());
        std::copy_n(rgb_.begin(), n, out.begin());
        return;
    }
    // A full 256-entry local table: any byte indexes it safely, and the
    // compiler knows the table does not alias the output.
    std::array<std::uint32_t, 256> table{};
    // Slots past paletteSize_ stay 0, so on a 16-entry display an index of 200 shows as black.
    std::copy(colourTable_.begin(), colourTable_.end(), table.begin());
    const std::size_t n = std::min(out.size(), indices_.size());
    const std::uint8_t* __restrict src = indices_.data();
    std::uint32_t* __restrict dst = out.data();
    std::size_t i = 0;
    // Indices are read eight at a time; most of a saver's frame is background,
    // and eight background pixels need no look-ups. Plain stores, and this
    // plain form: measured faster here than streaming stores or wider runs.
    const std::uint32_t background = table[0];
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        // memcpy reads the eight bytes with no alignment requirement; v is 0 only when all eight
        // indices are 0.
        std::memcpy(&v, src + i, sizeof v);
        std::uint32_t* __restrict d = dst + i;
        if (v == 0) {
            for (std::size_t k = 0; k < 8; ++k) d[k] = background;
            continue;
        }
        // Each byte of v is one pixel's index.
        d[0] = table[v & 255];
        d[1] = table[(v >> 8) & 255];
        d[2] = table[(v >> 16) & 255];
        d[3] = table[(v >> 24) & 255];
        d[4] = table[(v >> 32) & 255];
        d[5] = table[(v >> 40) & 255];
        d[6] = table[(v >> 48) & 255];
        d[7] = table[v >> 56];
    }
    // Handles the pixels left when n is not a multiple of 8: n = 13 gives one block of eight above
    // and five here.
    for (; i < n; ++i) dst[i] = table[src[i]];
}

// Only static slots are candidates, and a tie keeps the lower index. (200, 200, 200) on a
// 256-entry display picks slot 7, grey 192 at distance 192, over slot 8 at distance 528.
std::uint8_t Display::nearestStaticIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    if (kind_ != DisplayKind::Palette) return 0;
    std::uint8_t best = 0;
    std::uint32_t bestDistance = ~0u;
    for (int i = 0; i < paletteSize_; ++i) {
        if (!systemEntryStatic_[std::size_t(i)]) continue;
        const std::uint32_t d = distance2(colourTable_[std::size_t(i)], r, g, b);
        if (d < bestDistance) {
            bestDistance = d;
            best = std::uint8_t(i);
        }
    }
    return best;
}

int Display::RealizePalette(LogicalPalette& palette) {
    if (kind_ != DisplayKind::Palette) return 0;
    const std::size_t size = palette.entries_.size();
    // realisedOn_ == this keeps a mapping made for another display from being reused. Realising
    // again returns 0 and only rewrites the colours of the slots this palette owns.
    if (palette.realised_ && palette.realisedOn_ == this &&
        palette.systemIndex_.size() == size) {
        // Already mapped: keep the mapping, bring the owned colours up to date.
        for (std::size_t i = 0; i < size; ++i) {
            if (palette.ownsSystemEntry_[i])
                colourTable_[palette.systemIndex_[i]] = entryRgb(palette.entries_[i]);
        }
        markChanged();
        return 0;
    }

    // A first or fresh realisation rebuilds the whole mapping.
    palette.systemIndex_.assign(size, 0);
    palette.ownsSystemEntry_.assign(size, 0);
    // Reserved entries first, so the nearest-colour matches of the others can
    // land on them.
    int next = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const PaletteEntry& e = palette.entries_[i];
        if (!(e.flags & PC_RESERVED)) continue;
        // next only moves forward, so each reserved entry takes the next slot that is neither
        // static nor already reserved. On a fresh 256-entry display the first reserved entry gets
        // slot 10.
        while (next < paletteSize_ && (systemEntryStatic_[std::size_t(next)] ||
                                       systemEntryReserved_[std::size_t(next)]))
            ++next;
        // Once no free slot is left, this reserved entry and every later one own nothing and are
        // matched by nearest colour below.
        if (next >= paletteSize_) break;
        systemEntryReserved_[std::size_t(next)] = true;
        colourTable_[std::size_t(next)] = entryRgb(e);
        palette.systemIndex_[i] = std::uint8_t(next);
        palette.ownsSystemEntry_[i] = 1;
    }
    // Entries without a slot of their own match among the static and reserved slots, including
    // ones claimed just above; a tie keeps the lowest slot.
    for (std::size_t i = 0; i < size; ++i) {
        if (palette.ownsSystemEntry_[i]) continue;
        const PaletteEntry& e = palette.entries_[i];
        std::uint8_t best = 0;
        std::uint32_t bestDistance = ~0u;
        for (int s = 0; s < paletteSize_; ++s) {
            // Free entries are not part of the palette anyone sees yet.
            if (!systemEntryStatic_[std::size_t(s)] && !systemEntryReserved_[std::size_t(s)])
                continue;
            const std::uint32_t d = distance2(colourTable_[std::size_t(s)], e.red, e.green, e.blue);
            if (d < bestDistance) {
                bestDistance = d;
                best = std::uint8_t(s);
            }
        }
        palette.systemIndex_[i] = best;
    }
    palette.realised_ = true;
    palette.realisedOn_ = this;
    // The version bump makes each DeviceContext using this palette resolve its pen again on the
    // next LineTo.
    ++palette.version_;
    markChanged();
    // Returns the number of logical entries mapped, whether or not each got a slot of its own.
    return int(size);
}

// The logical entry always changes. The system table changes only when the palette is realised on
// this display and entry i owns a slot, and the return value says whether that happened.
bool Display::storeEntry(LogicalPalette& palette, std::size_t i, const PaletteEntry& entry) {
    palette.entries_[i] = entry;
    if (kind_ != DisplayKind::Palette || !palette.realised_ || palette.realisedOn_ != this ||
        !palette.ownsSystemEntry_[i])
        return false;
    colourTable_[palette.systemIndex_[i]] = entryRgb(entry);
    return true;
}

int Display::SetPaletteEntries(LogicalPalette& palette, int start,
                               std::span<const PaletteEntry> entries) {
    const int size = palette.size();
    // A start outside the palette changes nothing and returns 0 without bumping the version.
    if (start < 0 || start >= size) return 0;
    // Entries past the end are dropped: size 16, start 10 and ten entries give a count of 6.
    const int count = std::min<int>(int(entries.size()), size - start);
    bool tableChanged = false;
    for (int k = 0; k < count; ++k)
        tableChanged = storeEntry(palette, std::size_t(start + k), entries[std::size_t(k)]) || tableChanged;
    // The version moves even when only unrealised or non-owning entries changed, so pens are
    // resolved against the new colours.
    ++palette.version_;
    // Only a change to the visible table marks the display changed.
    if (tableChanged) markChanged();
    return count;
}

void Display::AnimatePalette(LogicalPalette& palette, int start,
                             std::span<const PaletteEntry> entries) {
    const int size = palette.size();
    if (start < 0 || start >= size) return;
    const int count = std::min<int>(int(entries.size()), size - start);
    bool tableChanged = false;
    for (int k = 0; k < count; ++k) {
        const std::size_t i = std::size_t(start + k);
        // Only entries created for animation take part.
        if (!(palette.entries_[i].flags & PC_RESERVED)) continue;
        tableChanged = storeEntry(palette, i, entries[std::size_t(k)]) || tableChanged;
    }
    // As in SetPaletteEntries, the version is bumped even when every entry was skipped.
    ++palette.version_;
    if (tableChanged) markChanged();
}

// ------------------------------------------------------------ DeviceContext

DeviceContext::DeviceContext(Display& display) : display_(display) { refreshPen(); }

// Returns the pen that was selected, so the caller can put it back.
Pen DeviceContext::SelectPen(const Pen& pen) {
    Pen previous = pen_;
    pen_ = pen;
    refreshPen();
    return previous;
}

PaletteHandle DeviceContext::SelectPalette(PaletteHandle palette) {
    // The previous palette is handed back with its ownership, and the pen is resolved against the
    // new palette.
    PaletteHandle previous = std::move(palette_);
    palette_ = std::move(palette);
    refreshPen();
    return previous;
}

// The pen is resolved again after realising because its system index may now be a reserved slot.
int DeviceContext::RealizePalette() {
    if (!palette_) return 0;
    const int mapped = display_.RealizePalette(*palette_);
    refreshPen();
    return mapped;
}

void DeviceContext::refreshPen() {
    penPixel_ = resolve(pen_.colour);
    // Records the version so LineTo can tell when the palette's entries have changed.
    paletteVersion_ = palette_ ? palette_->version_ : 0;
}

void DeviceContext::MoveTo(int x, int y) {
    x_ = x;
    y_ = y;
}

void DeviceContext::LineTo(int x, int y) {
    // Entries of the selected palette may have changed since the pen was
    // resolved (SetPaletteEntries, AnimatePalette).
    if (palette_ && palette_->version_ != paletteVersion_) refreshPen();
    const int w = display_.width(), h = display_.height();
    if (display_.kind() == DisplayKind::Palette) {
        // In palette mode the resolved pen value is a system index below 256.
        DrawLine(display_.indexPixels(), w, h, x_, y_, x, y, pen_.width, std::uint8_t(penPixel_));
    } else {
        DrawLine(display_.rgbPixels(), w, h, x_, y_, x, y, pen_.width, penPixel_);
    }
    // The end point becomes the current position, so a run of LineTo calls draws a connected path.
    x_ = x;
    y_ = y;
    display_.markChanged();
}

void DeviceContext::FillBlack(int left, int top, int right, int bottom) {
    const int w = display_.width(), h = display_.height();
    if (display_.kind() == DisplayKind::Palette) {
        // Index 0 is black in both palette layouts and is static, so no realisation repaints it.
        FillRectangle(display_.indexPixels(), w, h, left, top, right, bottom, std::uint8_t(0));
    } else {
        FillRectangle(display_.rgbPixels(), w, h, left, top, right, bottom, std::uint32_t(0));
    }
    display_.markChanged();
}

std::uint32_t DeviceContext::resolve(ColorRef colour) const {
    // The top byte selects how the colour is read: 1 takes a logical entry by the low 16 bits, 2
    // takes the logical entry nearest the RGB, and any other value takes the RGB itself.
    const std::uint32_t kind = colour >> 24;
    const std::uint8_t r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    const LogicalPalette* palette = palette_.get();
    const bool hasEntries = palette && palette->size() > 0;

    if (display_.kind() == DisplayKind::TrueColor) {
        if (kind == 0x01) {
            // Without a palette with entries, an index colour draws black here and slot 0 in
            // palette mode. An index past the end uses entry 0.
            if (!hasEntries) return 0;
            int i = int(colour & 0xFFFFu);
            if (i >= palette->size()) i = 0;
            return entryRgb(palette->entry(i));
        }
        // On a true-colour display, kind 2 and plain RGB both draw the RGB unchanged.
        return packRgb(r, g, b);
    }

    // The system index a logical entry draws with: its realised mapping, or
    // the nearest static colour while the palette is not realised here.
    auto systemIndexOf = [&](int i) -> std::uint32_t {
        // While the palette is realised on this display, an entry draws with its mapped slot;
        // otherwise it draws with the nearest static slot.
        if (palette->realised_ && palette->realisedOn_ == &display_ &&
            std::size_t(i) < palette->systemIndex_.size())
            return palette->systemIndex_[std::size_t(i)];
        const PaletteEntry& e = palette->entry(i);
        return display_.nearestStaticIndex(e.red, e.green, e.blue);
    };

    if (kind == 0x01) {
        if (!hasEntries) return 0;
        int i = int(colour & 0xFFFFu);
        if (i >= palette->size()) i = 0;
        return systemIndexOf(i);
    }
    if (kind == 0x02 && hasEntries) {
        // Searches the logical entries, not the system table; a tie keeps the lowest entry.
        int best = 0;
        std::uint32_t bestDistance = ~0u;
        for (int i = 0; i < palette->size(); ++i) {
            const std::uint32_t d = distance2(entryRgb(palette->entry(i)), r, g, b);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return systemIndexOf(best);
    }
    // Plain RGB, and kind 2 without palette entries, only ever match static slots, never reserved
    // ones.
    return display_.nearestStaticIndex(r, g, b);
}

}  // namespace vortelle::platform
