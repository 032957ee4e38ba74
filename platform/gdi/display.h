// Software display and device context: the drawing services the saver relies on.
//
// A Display owns a framebuffer and answers the device-capability queries. Two
// kinds exist:
//  - Palette: an 8-bit framebuffer of system-palette indices, presented through
//    a colour table (the system palette). Entry 0 is black. Logical palettes
//    are realised into the table; AnimatePalette rewrites the table entries of a
//    realised palette's PC_RESERVED entries, so every pixel already drawn with
//    them changes colour at the next present.
//  - TrueColor: a 32-bit 0x00RRGGBB framebuffer and no palette.
//
// A DeviceContext draws on a Display it does not own: a selected pen, a current
// position, MoveTo/LineTo, FillRect with the stock black brush, and the
// selected logical palette (which resolves PALETTEINDEX and PALETTERGB).
//
// Drawing is queued and rasterised in batches: when anything reads the pixels,
// when a present asks for them, or when the queue grows long. A heavy batch is
// drawn by several threads, each drawing every queued primitive in order,
// clipped to a band of rows of its own, so the frame is byte-identical to one
// thread's. The display also tracks damage: which tiles of the frame may differ
// from what the last PresentChanges wrote, from the drawing and, per tile, from
// the palette entries that may be on it (so a rewritten entry damages only
// where it can be seen).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vortelle::platform {

// Colour references, as 32-bit values: RGB 0x00BBGGRR, PALETTEINDEX
// 0x0100iiii, PALETTERGB 0x02BBGGRR.
using ColorRef = std::uint32_t;

constexpr ColorRef RGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return ColorRef(red) | (ColorRef(green) << 8) | (ColorRef(blue) << 16);
}
constexpr ColorRef PALETTERGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return 0x02000000u | RGB(red, green, blue);
}
constexpr ColorRef PALETTEINDEX(std::uint16_t index) { return 0x01000000u | index; }

constexpr std::uint8_t GetRValue(ColorRef c) { return std::uint8_t(c); }
constexpr std::uint8_t GetGValue(ColorRef c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t GetBValue(ColorRef c) { return std::uint8_t(c >> 16); }

// Device capability indices and bits.
constexpr int RASTERCAPS = 38;
constexpr int SIZEPALETTE = 104;
constexpr int RC_PALETTE = 0x0100;

constexpr std::uint8_t PC_RESERVED = 0x01;

struct PaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t flags = 0;
    friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// A logical palette (CreatePalette). Entries are set with SetPaletteEntries or
// AnimatePalette through the display that realised it.
class Display;

class LogicalPalette {
public:
    explicit LogicalPalette(std::span<const PaletteEntry> entries);
    int size() const { return int(entries_.size()); }
    const PaletteEntry& entry(int i) const { return entries_[std::size_t(i)]; }

private:
    friend class Display;
    friend class DeviceContext;
    std::vector<PaletteEntry> entries_;
    // System-palette index of each logical entry, filled when realised.
    std::vector<std::uint8_t> systemIndex_;
    bool realised_ = false;
    // Per logical entry: 1 when it holds a system entry of its own (a realised
    // PC_RESERVED entry), so animating it rewrites that system entry.
    std::vector<std::uint8_t> ownsSystemEntry_;
    // The display it was realised on (a mapping means nothing elsewhere).
    const Display* realisedOn_ = nullptr;
    // Bumped whenever entries change, so device contexts re-resolve cached pens.
    std::uint64_t version_ = 0;
};

using PaletteHandle = std::shared_ptr<LogicalPalette>;

PaletteHandle CreatePalette(std::span<const PaletteEntry> entries);

enum class DisplayKind { Palette, TrueColor };

// Pixels [left, right) × [top, bottom).
struct DamageRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const DamageRect&, const DamageRect&) = default;
};

class BandPool;

class Display {
public:
    // paletteSize is the size of the system palette of a Palette display
    // (256 normally; tests use 64 or 16). It is ignored for TrueColor.
    Display(int width, int height, DisplayKind kind, int paletteSize = 256);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    DisplayKind kind() const { return kind_; }

    // GetDeviceCaps: RASTERCAPS (RC_PALETTE on a palette display) and
    // SIZEPALETTE (the system palette's size, 0 on a true-colour display).
    int GetDeviceCaps(int index) const;

    // Palette display: one system-palette index per pixel, row-major, pitch = width.
    // Writing through the mutable spans is not tracked: the next
    // PresentChanges writes the whole frame.
    std::span<std::uint8_t> indexPixels();
    std::span<const std::uint8_t> indexPixels() const;
    // True-colour display: one 0x00RRGGBB value per pixel.
    std::span<std::uint32_t> rgbPixels();
    std::span<const std::uint32_t> rgbPixels() const;

    // The system palette as 0x00RRGGBB values (palette display only).
    std::span<const std::uint32_t> colourTable() const { return colourTable_; }

    // The frame as 0x00RRGGBB pixels, width × height, row pitch = width: the
    // index framebuffer through the colour table, or the true-colour pixels.
    void Present(std::span<std::uint32_t> out) const;

    // Presents into a frame that holds what the last present of changes wrote
    // there (pitch in pixels, at least width): writes only the tiles that may
    // have changed since, and lists them in `rects` as rows of tiles, each row
    // a run of rectangles left to right, none touching. Returns true (and one
    // rectangle) when the whole frame was written: the first time, after
    // InvalidateAll, or when every tile changed. Pixels outside the tiles are
    // left as they are, converted or not.
    bool PresentChanges(std::uint32_t* out, std::ptrdiff_t pitch, std::vector<DamageRect>& rects);
    // The same in two steps, for a window system that wants the region before
    // it hands out the memory to present into: CollectChanges lists the tiles
    // the next PresentCollected will write (at least); PresentCollected writes
    // them, and any that changed in between, and lists what it wrote.
    bool CollectChanges(std::vector<DamageRect>& rects);
    // `opaque` is OR-ed into every pixel written (0xFF000000 for an ARGB target).
    bool PresentCollected(std::uint32_t* out, std::ptrdiff_t pitch, std::vector<DamageRect>& rects,
                          std::uint32_t opaque = 0);
    // The next present of changes writes the whole frame (a new target, lost contents).
    void InvalidateAll() { wholeFrameDamaged_ = handOverWhole_ = true; }
    // The next present of changes writes the tiles under the rectangle again
    // (a target that kept the frame elsewhere, but not there).
    void InvalidateRect(const DamageRect& rect);

    // For a presenter that keeps its own copy of the frame itself (a texture)
    // and looks the colours up on its own: lists, as rows of tiles, the
    // rectangles drawn on since the last hand-over, and returns true (and one
    // rectangle) when the whole frame must be taken: the first time, after
    // InvalidateAll or an untracked write. A colour change alone lists
    // nothing: the presenter takes the colour table whole. It then reads the
    // rectangles from frame() (drawing is finished when this returns).
    // Presents of changes and hand-overs keep records of their own, so
    // either may follow the other.
    bool HandOverDrawing(std::vector<DamageRect>& rects);
    // The framebuffer and the colour table as they stand, for reading
    // rectangles out of: index pixels (palette) or 0x00RRGGBB pixels
    // (true colour), `pitch` pixels a row.
    struct FrameView {
        const std::uint8_t* indices = nullptr;   // palette display
        const std::uint32_t* rgb = nullptr;      // true-colour display
        std::ptrdiff_t pitch = 0;
        std::span<const std::uint32_t> colourTable;  // palette display: 0x00RRGGBB
    };
    FrameView frame() const;

    // Damage is kept per tile of this many pixels.
    static constexpr int kTileWidth = 32;
    static constexpr int kTileHeight = 8;

    // Threads that rasterise a heavy batch (1: only the caller's). Default:
    // the processor's cores, at most 4.
    void setRasterThreads(int threads);
    int rasterThreads() const { return rasterThreads_; }

    // Queues drawing on the framebuffer (device contexts draw through these).
    // A width-1 line leaves out its end point, as DrawLine does.
    void QueueLine(int x1, int y1, int x2, int y2, int penWidth, std::uint32_t value);
    void QueueFill(int left, int top, int right, int bottom, std::uint32_t value);
    // Rasterises everything queued.
    void FlushDrawing() const;

    // Counts changes that need a new present: drawing and palette changes.
    std::uint64_t changeCount() const { return changes_; }
    void markChanged() { ++changes_; }

    // Logical palette services (palette display only; they do nothing otherwise).
    // RealizePalette maps the logical entries to system entries: PC_RESERVED
    // entries take free system entries of their own (first come, first served);
    // the others, and any that do not fit, map to the nearest colour.
    int RealizePalette(LogicalPalette& palette);
    int SetPaletteEntries(LogicalPalette& palette, int start, std::span<const PaletteEntry> entries);
    void AnimatePalette(LogicalPalette& palette, int start, std::span<const PaletteEntry> entries);

    // Nearest system-palette index to a colour among the static entries
    // (plain RGB on a palette display).
    std::uint8_t nearestStaticIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;

private:
    friend class DeviceContext;
    // Stores logical entry i; true when that changed the colour table.
    bool storeEntry(LogicalPalette& palette, std::size_t i, const PaletteEntry& entry);

    struct Primitive {
        std::int32_t x1, y1, x2, y2;  // a line, or a fill's left, top, right, bottom
        std::int32_t penWidth;         // < 0: a fill
        std::uint32_t value;
    };
    using EntrySet = std::array<std::uint64_t, 4>;  // a bit per palette index
    // Draws (and with `mark`, marks the damage of) the batch in rows [firstRow, lastRow).
    void rasterise(const std::vector<Primitive>& batch, int firstRow, int lastRow, bool mark) const;
    // Damage: tiles [tx0, tx1] of row ty drawn with `value`.
    void markTiles(int tx0, int tx1, int ty, std::uint32_t value);
    // Damage of a primitive in rows [rowTop, rowBottom).
    void markLine(int x1, int y1, int x2, int y2, int penWidth, std::uint32_t value, int rowTop, int rowBottom);
    void markFill(int left, int top, int right, int bottom, std::uint32_t value, int rowTop, int rowBottom);
    // Presents tiles [txFirst, txEnd) of tile row ty (at most 64).
    void presentRun(std::uint32_t* out, std::ptrdiff_t pitch, int ty, int txFirst, int txEnd, std::uint32_t opaque,
                    const std::array<std::uint32_t, 256>& table);
    bool listDamage(std::vector<DamageRect>& rects);
    // Hands the queue over to be drawn: a heavy batch partly to the pool's
    // workers, who go on with it while the caller returns; a light one here.
    void submitDrawing() const;
    // Waits until the workers have drawn their part of the last heavy batch.
    void finishDrawing() const;
    // Writes the whole frame.
    void presentWhole(std::uint32_t* out, std::ptrdiff_t pitch, std::uint32_t opaque,
                      const std::array<std::uint32_t, 256>& table);
    // Finds the entries on every tile again, after a whole present left them out.
    void findTileEntries();
    static void convertIndices(const std::uint8_t* src, std::uint32_t* dst, std::size_t n,
                               const std::array<std::uint32_t, 256>& table, std::uint32_t opaque);
    static void copyOpaque(const std::uint32_t* src, std::uint32_t* dst, std::size_t n, std::uint32_t opaque);
    static void finishStores();
    void untrackedWrite();

    int width_;
    int height_;
    DisplayKind kind_;
    int paletteSize_;
    std::vector<std::uint8_t> indices_;
    std::vector<std::uint32_t> rgb_;
    std::vector<std::uint32_t> colourTable_;
    std::vector<bool> systemEntryReserved_;  // taken by a realised PC_RESERVED entry
    std::vector<bool> systemEntryStatic_;
    std::uint64_t changes_ = 0;

    // The drawing queue, and a rough count of the pixels it will write.
    mutable std::vector<Primitive> queue_;
    mutable std::uint64_t queuedWork_ = 0;
    int rasterThreads_ = 1;
    mutable std::unique_ptr<BandPool> pool_;
    // The heavy batch the workers are drawing (empty when none), and
    // the bands' first rows; the caller's band is its first callerTileRows_
    // rows of tiles (bands hold whole rows of tiles, so no two threads touch
    // one tile's marks).
    mutable std::vector<Primitive> drawing_;
    mutable std::vector<int> drawingTops_;
    mutable bool drawingMark_ = false;
    mutable int callerTileRows_ = 1;

    int tilesAcross_ = 0;
    int tilesDown_ = 0;
    // Per tile: bit 0 drawn on since it was last presented, bit 1 collected
    // for the next present, bit 2 drawn on since the last hand-over, bit 3
    // to be written again though unchanged (InvalidateRect).
    static constexpr std::uint8_t kHandOverBit = 4;
    static constexpr std::uint8_t kRewriteBit = 8;
    static constexpr std::uint8_t kDrawnBits = 1 | kHandOverBit;
    std::vector<std::uint8_t> tileDrawn_;
    std::vector<EntrySet> tileEntries_;     // palette indices that may be on the tile
    std::vector<std::uint32_t> presentedTable_;  // the colour table the last present of changes used
    // Which entries a run's drawn tiles show, gathered while presenting.
    std::array<std::array<std::uint8_t, 256>, 64> entryFlags_{};
    bool wholeFrameDamaged_ = true;
    bool handOverWhole_ = true;  // the same for the next hand-over
    // tileEntries_ is out of date: the last present wrote the whole frame.
    bool entriesStale_ = false;
    // What the last CollectChanges found, at which change count.
    struct Collected {
        bool valid = false;
        bool whole = false;
        std::uint64_t changes = 0;
        std::vector<DamageRect> rects;
    };
    Collected collected_;
};

// A solid pen. Width 0 draws as width 1.
struct Pen {
    int width = 1;
    ColorRef colour = RGB(0, 0, 0);
};

inline Pen CreatePen(int width, ColorRef colour) { return Pen{width, colour}; }

class DeviceContext {
public:
    explicit DeviceContext(Display& display);

    Display& display() { return display_; }

    // Returns the pen that was selected before.
    Pen SelectPen(const Pen& pen);
    const Pen& pen() const { return pen_; }

    // Returns the palette that was selected before (null for the default one).
    PaletteHandle SelectPalette(PaletteHandle palette);
    // Realises the selected palette into the display's system palette.
    int RealizePalette();

    void MoveTo(int x, int y);
    // Draws from the current position to (x, y) with the selected pen and
    // leaves the current position at (x, y). Width 1: the end point is left
    // out; wider pens: round ends, both ends included.
    void LineTo(int x, int y);

    // FillRect with the stock black brush.
    void FillBlack(int left, int top, int right, int bottom);

    int GetDeviceCaps(int index) const { return display_.GetDeviceCaps(index); }

    // The framebuffer value a colour reference draws with right now: a system
    // index on a palette display, 0x00RRGGBB on a true-colour one.
    std::uint32_t resolve(ColorRef colour) const;

private:
    Display& display_;
    Pen pen_;
    std::uint32_t penPixel_ = 0;
    PaletteHandle palette_;
    std::uint64_t paletteVersion_ = 0;
    int x_ = 0;
    int y_ = 0;

    void refreshPen();
};

}  // namespace vortelle::platform
