#include "platform/gdi/display.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/gdi/raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vortelle::platform {
namespace {

constexpr std::uint32_t packRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}
constexpr std::uint8_t red(std::uint32_t rgb) { return std::uint8_t(rgb >> 16); }
constexpr std::uint8_t green(std::uint32_t rgb) { return std::uint8_t(rgb >> 8); }
constexpr std::uint8_t blue(std::uint32_t rgb) { return std::uint8_t(rgb); }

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

// A batch whose pixels number at least this many is drawn on several threads;
// below it, waking a thread costs more than it saves.
constexpr std::uint64_t kParallelWork = 1u << 18;
// The queue is drawn when it holds this many primitives, whoever asks.
constexpr std::size_t kQueueLimit = 1u << 14;


}  // namespace

// Threads kept for drawing bands: band 0 is drawn by the caller, band i by
// worker i. Persistent, so a heavy batch costs a wake-up, not a thread start.
// The workers' bands can be left running while the caller goes on.
class BandPool {
public:
    explicit BandPool(int bands) {
        for (int band = 1; band < bands; ++band) workers_.emplace_back([this, band] { serve(band); });
    }
    ~BandPool() {
        finish();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    int bands() const { return int(workers_.size()) + 1; }

    // Starts job(band) on every worker's band and returns at once; band 0 is
    // the caller's. The previous job must be finished.
    void start(std::function<void(int)> job) {
        {
            std::lock_guard lock(mutex_);
            job_ = std::move(job);
            pending_ = int(workers_.size());
            ++generation_;
        }
        wake_.notify_all();
    }

    // Waits until the workers' bands are done. Returns how long the caller
    // waited, in nanoseconds, or minus how long the workers had been idle
    // when it came.
    std::int64_t finish() {
        const auto arrived = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(lastDone_ - arrived).count();
    }

    // Runs job(band) for every band and returns when all are done.
    void run(const std::function<void(int)>& job) {
        start(job);
        job(0);
        finish();
    }

private:
    void serve(int band) {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
            }
            job_(band);  // not replaced before every worker is done
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) {
                lastDone_ = std::chrono::steady_clock::now();
                done_.notify_one();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
    std::function<void(int)> job_;
    std::uint64_t generation_ = 0;
    int pending_ = 0;
    std::chrono::steady_clock::time_point lastDone_;
    bool stopping_ = false;
};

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
    const std::size_t count = std::size_t(width_) * std::size_t(height_);
    if (kind_ == DisplayKind::Palette) {
        indices_.assign(count, 0);
        colourTable_.assign(std::size_t(paletteSize_), 0);
        systemEntryReserved_.assign(std::size_t(paletteSize_), false);
        systemEntryStatic_.assign(std::size_t(paletteSize_), false);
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
        rgb_.assign(count, 0);
    }
    tilesAcross_ = (width_ + kTileWidth - 1) / kTileWidth;
    tilesDown_ = (height_ + kTileHeight - 1) / kTileHeight;
    const std::size_t tiles = std::size_t(tilesAcross_) * std::size_t(tilesDown_);
    tileDrawn_.assign(tiles, 0);
    if (kind_ == DisplayKind::Palette) {
        tileEntries_.assign(tiles, EntrySet{1, 0, 0, 0});  // all black
        presentedTable_ = colourTable_;
    }
    setRasterThreads(int(std::min(std::max(std::thread::hardware_concurrency(), 1u), 4u)));
}

Display::~Display() { finishDrawing(); }

void Display::setRasterThreads(int threads) {
    finishDrawing();
    rasterThreads_ = std::clamp(threads, 1, 16);
    if (pool_ && pool_->bands() != rasterThreads_) pool_.reset();
    callerTileRows_ = tilesDown_ / rasterThreads_;
}

std::span<std::uint8_t> Display::indexPixels() {
    untrackedWrite();
    return indices_;
}
std::span<const std::uint8_t> Display::indexPixels() const {
    FlushDrawing();
    return indices_;
}
std::span<std::uint32_t> Display::rgbPixels() {
    untrackedWrite();
    return rgb_;
}
std::span<const std::uint32_t> Display::rgbPixels() const {
    FlushDrawing();
    return rgb_;
}

void Display::untrackedWrite() {
    FlushDrawing();
    wholeFrameDamaged_ = true;
    handOverWhole_ = true;
    // Any index may be anywhere now; a whole-frame present finds out which.
    std::fill(tileEntries_.begin(), tileEntries_.end(), EntrySet{~0ull, ~0ull, ~0ull, ~0ull});
}

// ------------------------------------------------------------------ drawing

void Display::QueueLine(int x1, int y1, int x2, int y2, int penWidth, std::uint32_t value) {
    if (width_ == 0 || height_ == 0) return;
    queue_.push_back(Primitive{x1, y1, x2, y2, std::max(penWidth, 1), value});
    // Pixels written, roughly: the visible part of the line times the width.
    const std::uint64_t length = std::uint64_t(std::min<std::int64_t>(
        std::max(std::abs(std::int64_t(x2) - x1), std::abs(std::int64_t(y2) - y1)), width_ + height_));
    const std::uint64_t w = std::uint64_t(std::clamp(penWidth, 1, 256));
    queuedWork_ += (length + 1) * w + w * w;
    if (queue_.size() >= kQueueLimit) submitDrawing();
}

void Display::QueueFill(int left, int top, int right, int bottom, std::uint32_t value) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    if (left >= right || top >= bottom) return;
    queue_.push_back(Primitive{left, top, right, bottom, -1, value});
    queuedWork_ += std::uint64_t(right - left) * std::uint64_t(bottom - top);
    if (queue_.size() >= kQueueLimit) submitDrawing();
}

void Display::rasterise(const std::vector<Primitive>& batch, int firstRow, int lastRow, bool mark) const {
    const RowBand band{firstRow, lastRow};
    // The framebuffer is logically unchanged by a flush (it only catches up
    // with what was drawn), so a const reader may flush.
    auto* self = const_cast<Display*>(this);
    for (const Primitive& p : batch) {
        // Damage is marked here, band by band: bands hold whole rows of
        // tiles, so no two threads touch one tile's marks.
        if (!mark) {
        } else if (p.penWidth < 0) {
            self->markFill(p.x1, p.y1, p.x2, p.y2, p.value, firstRow, lastRow);
        } else {
            self->markLine(p.x1, p.y1, p.x2, p.y2, p.penWidth, p.value, firstRow, lastRow);
        }
        if (kind_ == DisplayKind::Palette) {
            if (p.penWidth < 0)
                FillRectangle(std::span(self->indices_), width_, height_, p.x1, p.y1, p.x2, p.y2,
                              std::uint8_t(p.value), band);
            else
                DrawLine(std::span(self->indices_), width_, height_, p.x1, p.y1, p.x2, p.y2, p.penWidth,
                         std::uint8_t(p.value), band);
        } else {
            if (p.penWidth < 0)
                FillRectangle(std::span(self->rgb_), width_, height_, p.x1, p.y1, p.x2, p.y2, p.value, band);
            else
                DrawLine(std::span(self->rgb_), width_, height_, p.x1, p.y1, p.x2, p.y2, p.penWidth, p.value,
                         band);
        }
    }
}

void Display::submitDrawing() const {
    if (queue_.empty()) return;
    auto* self = const_cast<Display*>(this);
    // A batch that writes more pixels than the frame holds changes most of
    // it: marking every primitive would cost more than presenting it whole
    // (which finds the entries on each tile again).
    const bool mark = !(wholeFrameDamaged_ && handOverWhole_) &&
                      queuedWork_ < std::uint64_t(width_) * std::uint64_t(height_);
    if (!mark) self->wholeFrameDamaged_ = self->handOverWhole_ = true;
    // Batches are drawn in order: the workers must be done with the last one.
    finishDrawing();
    if (rasterThreads_ > 1 && queuedWork_ >= kParallelWork) {
        if (!pool_) pool_ = std::make_unique<BandPool>(rasterThreads_);
        // The caller draws the top band and goes back to queueing the next
        // batch while the workers draw the rest, so its band is kept smaller
        // by what the queueing costs it (see finishDrawing).
        const int bands = pool_->bands();
        std::vector<int>& top = drawingTops_;
        top.assign(std::size_t(bands) + 1, height_);
        top[0] = 0;
        const int rest = tilesDown_ - callerTileRows_;
        for (int band = 1; band < bands; ++band)
            top[std::size_t(band)] = std::min((callerTileRows_ + rest * (band - 1) / (bands - 1)) * kTileHeight, height_);
        std::swap(queue_, drawing_);
        drawingMark_ = mark;
        pool_->start([this](int band) {
            rasterise(drawing_, drawingTops_[std::size_t(band)], drawingTops_[std::size_t(band) + 1], drawingMark_);
        });
        rasterise(drawing_, top[0], top[1], mark);
    } else {
        rasterise(queue_, 0, height_, mark);
    }
    queue_.clear();
    queuedWork_ = 0;
}

void Display::finishDrawing() const {
    if (drawing_.empty()) return;  // nothing handed over
    const std::int64_t waited = pool_->finish();
    drawing_.clear();
    // Balance the bands: a caller that had to wait takes a row of tiles
    // more next time, one whose workers sat idle a row less. Where the rows
    // are split never changes the pixels, only who draws them.
    if (waited > 0)
        callerTileRows_ = std::min(callerTileRows_ + 1, tilesDown_ - 1);
    else
        callerTileRows_ = std::max(callerTileRows_ - 1, 1);
}

void Display::FlushDrawing() const {
    submitDrawing();
    finishDrawing();
}

void Display::markTiles(int tx0, int tx1, int ty, std::uint32_t value) {
    std::size_t i = std::size_t(ty) * std::size_t(tilesAcross_) + std::size_t(tx0);
    for (int tx = tx0; tx <= tx1; ++tx, ++i) {
        tileDrawn_[i] |= kDrawnBits;
        if (!tileEntries_.empty()) tileEntries_[i][(value >> 6) & 3] |= 1ull << (value & 63);
    }
}

void Display::markFill(int left, int top, int right, int bottom, std::uint32_t value, int rowTop, int rowBottom) {
    top = std::max(top, rowTop);
    bottom = std::min(bottom, rowBottom);
    if (left >= right || top >= bottom) return;
    for (int ty = top / kTileHeight; ty <= (bottom - 1) / kTileHeight; ++ty) {
        const bool wholeRows = top <= ty * kTileHeight && bottom >= std::min((ty + 1) * kTileHeight, height_);
        for (int tx = left / kTileWidth; tx <= (right - 1) / kTileWidth; ++tx) {
            const std::size_t i = std::size_t(ty) * std::size_t(tilesAcross_) + std::size_t(tx);
            tileDrawn_[i] |= kDrawnBits;
            if (tileEntries_.empty()) continue;
            const bool whole = wholeRows && left <= tx * kTileWidth &&
                               right >= std::min((tx + 1) * kTileWidth, width_);
            // A fill that covers the tile leaves only its own value there.
            if (whole) tileEntries_[i] = EntrySet{};
            tileEntries_[i][(value >> 6) & 3] |= 1ull << (value & 63);
        }
    }
}

void Display::markLine(int x1, int y1, int x2, int y2, int penWidth, std::uint32_t value, int rowTop,
                       int rowBottom) {
    // Every pixel a line sets lies within r of the segment.
    const std::int64_t r = PenReach(penWidth);
    const std::int64_t yLow = std::max<std::int64_t>(std::min(y1, y2) - r, rowTop);
    const std::int64_t yHigh = std::min<std::int64_t>(std::int64_t(std::max(y1, y2)) + r, rowBottom - 1);
    const std::int64_t xLow = std::max<std::int64_t>(std::min(x1, x2) - r, 0);
    const std::int64_t xHigh = std::min<std::int64_t>(std::int64_t(std::max(x1, x2)) + r, width_ - 1);
    if (yLow > yHigh || xLow > xHigh) return;
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    for (int ty = int(yLow / kTileHeight); ty <= int(yHigh / kTileHeight); ++ty) {
        std::int64_t from = xLow, to = xHigh;
        if (dy != 0) {
            // The segment's x over the tile's rows widened by r, then widened by r.
            const double ya = double(std::max<std::int64_t>(yLow, std::int64_t(ty) * kTileHeight) - r);
            const double yb = double(std::min<std::int64_t>(yHigh, std::int64_t(ty + 1) * kTileHeight - 1) + r);
            const double ta = std::clamp((ya - y1) / dy, 0.0, 1.0), tb = std::clamp((yb - y1) / dy, 0.0, 1.0);
            const double xa = x1 + ta * dx, xb = x1 + tb * dx;
            from = std::max(from, std::int64_t(std::floor(std::min(xa, xb))) - r - 1);
            to = std::min(to, std::int64_t(std::ceil(std::max(xa, xb))) + r + 1);
            if (from > to) continue;
        }
        markTiles(int(from / kTileWidth), int(to / kTileWidth), ty, value);
    }
}

void Display::presentRun(std::uint32_t* out, std::ptrdiff_t pitch, int ty, int txFirst, int txEnd,
                         std::uint32_t opaque, const std::array<std::uint32_t, 256>& table) {
    const int y0 = ty * kTileHeight, y1 = std::min(y0 + kTileHeight, height_);
    const int xFirst = txFirst * kTileWidth, xEnd = std::min(txEnd * kTileWidth, width_);
    const std::size_t rowTiles = std::size_t(ty) * std::size_t(tilesAcross_);
    if (kind_ == DisplayKind::TrueColor) {
        for (int y = y0; y < y1; ++y)
            copyOpaque(rgb_.data() + std::size_t(y) * std::size_t(width_) + xFirst,
                       out + std::ptrdiff_t(y) * pitch + xFirst, std::size_t(xEnd - xFirst), opaque);
        return;
    }
    // Row by row across the run, every pixel converted: one plain look-up
    // each is cheaper than finding which pixels need one. On tiles drawn on,
    // the entries now on each tile are found again, so a later change of any
    // other entry leaves it alone.
    std::array<std::array<std::uint8_t, 256>, 64>& flags = entryFlags_;
    std::array<bool, 64> drawn{};
    bool anyDrawn = false;
    for (int tx = txFirst; tx < txEnd; ++tx) {
        drawn[std::size_t(tx - txFirst)] = (tileDrawn_[rowTiles + std::size_t(tx)] & 1) != 0;
        anyDrawn = anyDrawn || drawn[std::size_t(tx - txFirst)];
    }
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* src = indices_.data() + std::size_t(y) * std::size_t(width_);
        std::uint32_t* dst = out + std::ptrdiff_t(y) * pitch;
        convertIndices(src + xFirst, dst + xFirst, std::size_t(xEnd - xFirst), table, opaque);
        if (!anyDrawn) continue;
        for (int tx = txFirst; tx < txEnd; ++tx) {
            if (!drawn[std::size_t(tx - txFirst)]) continue;
            const int x0 = tx * kTileWidth, x1 = std::min(x0 + kTileWidth, width_);
            std::uint8_t* on = flags[std::size_t(tx - txFirst)].data();
            int x = x0;
            for (; x + 8 <= x1; x += 8) {
                std::uint64_t v;
                std::memcpy(&v, src + x, sizeof v);
                if (v == 0) {
                    on[0] = 1;
                    continue;
                }
                for (int k = 0; k < 64; k += 8) on[(v >> k) & 255] = 1;
            }
            for (; x < x1; ++x) on[src[x]] = 1;
        }
    }
    if (!anyDrawn) return;
    for (int tx = txFirst; tx < txEnd; ++tx) {
        if (!drawn[std::size_t(tx - txFirst)]) continue;
        std::array<std::uint8_t, 256>& on = flags[std::size_t(tx - txFirst)];
        EntrySet present{};
        for (std::size_t i = 0; i < 256; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, on.data() + i, sizeof v);
            if (v == 0) continue;
            // Bytes of 0 or 1: bit k of the byte gathers byte k's flag.
            const std::uint64_t bits = ((v * 0x0102040810204080ull) >> 56) & 0xFF;
            present[i >> 6] |= bits << (i & 63);
            std::memset(on.data() + i, 0, 8);
        }
        tileEntries_[rowTiles + std::size_t(tx)] = present;
    }
}

bool Display::listDamage(std::vector<DamageRect>& rects) {
    FlushDrawing();
    rects.clear();
    if (width_ == 0 || height_ == 0) return false;
    // Entries whose colour changed since the last present.
    EntrySet changed{};
    bool anyChanged = false;
    for (int i = 0; i < int(colourTable_.size()); ++i) {
        if (colourTable_[std::size_t(i)] == presentedTable_[std::size_t(i)]) continue;
        changed[std::size_t(i) >> 6] |= 1ull << (i & 63);
        anyChanged = true;
    }
    const bool whole = wholeFrameDamaged_;
    if (entriesStale_ && !whole && anyChanged) findTileEntries();
    int damagedTiles = 0;
    for (int ty = 0; ty < tilesDown_; ++ty) {
        int runStart = -1;
        for (int tx = 0; tx <= tilesAcross_; ++tx) {
            bool damaged = false;
            if (tx < tilesAcross_) {
                const std::size_t i = std::size_t(ty) * std::size_t(tilesAcross_) + std::size_t(tx);
                damaged = whole || (tileDrawn_[i] & (3 | kRewriteBit)) != 0;
                if (!damaged && anyChanged) {
                    const EntrySet& on = tileEntries_[i];
                    damaged = ((on[0] & changed[0]) | (on[1] & changed[1]) | (on[2] & changed[2]) |
                               (on[3] & changed[3])) != 0;
                }
                if (damaged) {
                    // A whole present also finds the indices again everywhere.
                    tileDrawn_[i] |= whole ? 3 : 2;
                    ++damagedTiles;
                }
            }
            if (damaged && runStart < 0) runStart = tx;
            if (!damaged && runStart >= 0) {
                rects.push_back(DamageRect{runStart * kTileWidth, ty * kTileHeight,
                                           std::min(tx * kTileWidth, width_),
                                           std::min((ty + 1) * kTileHeight, height_)});
                runStart = -1;
            }
        }
    }
    if (damagedTiles == tilesAcross_ * tilesDown_) {
        rects.assign(1, DamageRect{0, 0, width_, height_});
        return true;
    }
    return false;
}

void Display::InvalidateRect(const DamageRect& rect) {
    const int left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    const int right = std::min(rect.right, width_), bottom = std::min(rect.bottom, height_);
    if (left >= right || top >= bottom) return;
    for (int ty = top / kTileHeight; ty <= (bottom - 1) / kTileHeight; ++ty)
        for (int tx = left / kTileWidth; tx <= (right - 1) / kTileWidth; ++tx)
            tileDrawn_[std::size_t(ty) * std::size_t(tilesAcross_) + std::size_t(tx)] |= kRewriteBit;
    collected_.valid = false;
}

bool Display::CollectChanges(std::vector<DamageRect>& rects) {
    const bool whole = listDamage(rects);
    // Kept, so a present that follows with no change in between need not
    // walk every tile again.
    collected_ = Collected{true, whole, changes_, rects};
    return whole;
}

bool Display::PresentCollected(std::uint32_t* out, std::ptrdiff_t pitch, std::vector<DamageRect>& rects,
                               std::uint32_t opaque) {
    // What was collected, and anything since.
    bool whole;
    if (collected_.valid && collected_.changes == changes_ && !wholeFrameDamaged_ && queue_.empty()) {
        whole = collected_.whole;
        rects = collected_.rects;
    } else {
        whole = listDamage(rects);
    }
    collected_.valid = false;
    // A full 256-entry table: any byte indexes it, beyond a small palette as black.
    std::array<std::uint32_t, 256> table;
    table.fill(opaque);
    for (std::size_t i = 0; i < colourTable_.size(); ++i) table[i] = colourTable_[i] | opaque;
    if (whole) {
        presentWhole(out, pitch, opaque, table);
        finishStores();
        presentedTable_ = colourTable_;
        wholeFrameDamaged_ = false;
        return true;
    }
    for (int ty = 0; ty < tilesDown_; ++ty) {
        std::uint8_t* row = tileDrawn_.data() + std::size_t(ty) * std::size_t(tilesAcross_);
        for (int tx = 0; tx < tilesAcross_;) {
            if (!(row[tx] & 2)) {
                ++tx;
                continue;
            }
            // A run of collected tiles, at most 64 (the per-run bookkeeping).
            int end = tx + 1;
            while (end < tilesAcross_ && end - tx < 64 && (row[end] & 2)) ++end;
            presentRun(out, pitch, ty, tx, end, opaque, table);
            for (int k = tx; k < end; ++k) row[k] &= kHandOverBit;
            tx = end;
        }
    }
    finishStores();
    presentedTable_ = colourTable_;
    wholeFrameDamaged_ = false;
    return whole;
}

bool Display::HandOverDrawing(std::vector<DamageRect>& rects) {
    FlushDrawing();
    rects.clear();
    collected_.valid = false;
    if (width_ == 0 || height_ == 0) return false;
    const bool whole = handOverWhole_;
    handOverWhole_ = false;
    if (whole) {
        for (std::uint8_t& t : tileDrawn_) t &= std::uint8_t(~kHandOverBit);
        rects.assign(1, DamageRect{0, 0, width_, height_});
        return true;
    }
    for (int ty = 0; ty < tilesDown_; ++ty) {
        std::uint8_t* row = tileDrawn_.data() + std::size_t(ty) * std::size_t(tilesAcross_);
        const int top = ty * kTileHeight, bottom = std::min(top + kTileHeight, height_);
        for (int tx = 0; tx < tilesAcross_;) {
            if (!(row[tx] & kHandOverBit)) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < tilesAcross_ && (row[end] & kHandOverBit)) row[end++] &= std::uint8_t(~kHandOverBit);
            rects.push_back(DamageRect{tx * kTileWidth, top, std::min(end * kTileWidth, width_), bottom});
            tx = end;
        }
    }
    return false;
}

Display::FrameView Display::frame() const {
    FlushDrawing();
    FrameView view;
    view.pitch = width_;
    if (kind_ == DisplayKind::TrueColor) {
        view.rgb = rgb_.data();
    } else {
        view.indices = indices_.data();
        view.colourTable = colourTable_;
    }
    return view;
}

bool Display::PresentChanges(std::uint32_t* out, std::ptrdiff_t pitch, std::vector<DamageRect>& rects) {
    return PresentCollected(out, pitch, rects);
}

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
    FlushDrawing();
    if (kind_ == DisplayKind::TrueColor) {
        const std::size_t n = std::min(out.size(), rgb_.size());
        std::copy_n(rgb_.begin(), n, out.begin());
        return;
    }
    // A full 256-entry local table: any byte indexes it safely, and the
    // compiler knows the table does not alias the output.
    std::array<std::uint32_t, 256> table{};
    std::copy(colourTable_.begin(), colourTable_.end(), table.begin());
    convertIndices(indices_.data(), out.data(), std::min(out.size(), indices_.size()), table, 0);
    finishStores();
}

void Display::convertIndices(const std::uint8_t* src, std::uint32_t* dst, std::size_t n,
                             const std::array<std::uint32_t, 256>& table, std::uint32_t opaque) {
    std::size_t i = 0;
    // Indices are read eight at a time; most of a saver's frame is background,
    // and eight background pixels need no look-ups.
    const std::uint32_t background = table[0] | opaque;
#if defined(__SSE2__)
    // Streaming stores: a present writes memory the display server reads
    // next, not this thread, and between ticks it has left the caches; plain
    // stores would read every line in before overwriting it.
    if ((reinterpret_cast<std::uintptr_t>(dst) & 15) == 0) {
        const __m128i ground = _mm_set1_epi32(int(background));
        for (; i + 8 <= n; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, src + i, sizeof v);
            auto* d = reinterpret_cast<__m128i*>(dst + i);
            if (v == 0) {
                _mm_stream_si128(d, ground);
                _mm_stream_si128(d + 1, ground);
                continue;
            }
            const auto at = [&](int k) { return int(table[(v >> (8 * k)) & 255] | opaque); };
            _mm_stream_si128(d, _mm_set_epi32(at(3), at(2), at(1), at(0)));
            _mm_stream_si128(d + 1, _mm_set_epi32(at(7), at(6), at(5), at(4)));
        }
        for (; i < n; ++i) dst[i] = table[src[i]] | opaque;
        return;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, src + i, sizeof v);
        std::uint32_t* __restrict d = dst + i;
        if (v == 0) {
            for (std::size_t k = 0; k < 8; ++k) d[k] = background;
            continue;
        }
        d[0] = table[v & 255] | opaque;
        d[1] = table[(v >> 8) & 255] | opaque;
        d[2] = table[(v >> 16) & 255] | opaque;
        d[3] = table[(v >> 24) & 255] | opaque;
        d[4] = table[(v >> 32) & 255] | opaque;
        d[5] = table[(v >> 40) & 255] | opaque;
        d[6] = table[(v >> 48) & 255] | opaque;
        d[7] = table[v >> 56] | opaque;
    }
    for (; i < n; ++i) dst[i] = table[src[i]] | opaque;
}

void Display::copyOpaque(const std::uint32_t* src, std::uint32_t* dst, std::size_t n, std::uint32_t opaque) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Streaming stores, as for indices.
    if ((reinterpret_cast<std::uintptr_t>(dst) & 15) == 0) {
        const __m128i alpha = _mm_set1_epi32(int(opaque));
        for (; i + 4 <= n; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), alpha));
    }
#endif
    for (; i < n; ++i) dst[i] = src[i] | opaque;
}

void Display::finishStores() {
#if defined(__SSE2__)
    // Streamed pixels are in memory before anyone is told they are there.
    _mm_sfence();
#endif
}

void Display::presentWhole(std::uint32_t* out, std::ptrdiff_t pitch, std::uint32_t opaque,
                           const std::array<std::uint32_t, 256>& table) {
    // Every pixel is written, so nothing needs comparing: rows are converted
    // straight through (on the drawing threads when there are several), and
    // the entries on each tile are found again only if a later present asks.
    const auto rows = [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            std::uint32_t* dst = out + std::ptrdiff_t(y) * pitch;
            const std::size_t at = std::size_t(y) * std::size_t(width_);
            if (kind_ == DisplayKind::TrueColor) {
                copyOpaque(rgb_.data() + at, dst, std::size_t(width_), opaque);
            } else {
                convertIndices(indices_.data() + at, dst, std::size_t(width_), table, opaque);
            }
        }
    };
    if (rasterThreads_ > 1) {
        if (!pool_) pool_ = std::make_unique<BandPool>(rasterThreads_);
        const int bands = pool_->bands();
        const std::function<void(int)> job = [&](int band) {
            rows(height_ * band / bands, height_ * (band + 1) / bands);
            finishStores();
        };
        pool_->run(job);
    } else {
        rows(0, height_);
    }
    for (std::uint8_t& t : tileDrawn_) t &= kHandOverBit;
    entriesStale_ = kind_ == DisplayKind::Palette;
}

void Display::findTileEntries() {
    // What each tile shows. Off the tiles drawn on since the last present the
    // frame is as presented; the drawn ones are presented next anyway, and
    // their entries found again then.
    for (int ty = 0; ty < tilesDown_; ++ty) {
        const int y0 = ty * kTileHeight, y1 = std::min(y0 + kTileHeight, height_);
        for (int tx = 0; tx < tilesAcross_; ++tx) {
            const int x0 = tx * kTileWidth, x1 = std::min(x0 + kTileWidth, width_);
            std::array<std::uint8_t, 256> seen{};
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* row = indices_.data() + std::size_t(y) * std::size_t(width_);
                for (int x = x0; x < x1; ++x) seen[row[x]] = 1;
            }
            EntrySet on{};
            for (std::size_t i = 0; i < 256; ++i)
                if (seen[i]) on[i >> 6] |= 1ull << (i & 63);
            tileEntries_[std::size_t(ty) * std::size_t(tilesAcross_) + std::size_t(tx)] = on;
        }
    }
    entriesStale_ = false;
}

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

    palette.systemIndex_.assign(size, 0);
    palette.ownsSystemEntry_.assign(size, 0);
    // Reserved entries first, so the nearest-colour matches of the others can
    // land on them.
    int next = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const PaletteEntry& e = palette.entries_[i];
        if (!(e.flags & PC_RESERVED)) continue;
        while (next < paletteSize_ && (systemEntryStatic_[std::size_t(next)] ||
                                       systemEntryReserved_[std::size_t(next)]))
            ++next;
        if (next >= paletteSize_) break;
        systemEntryReserved_[std::size_t(next)] = true;
        colourTable_[std::size_t(next)] = entryRgb(e);
        palette.systemIndex_[i] = std::uint8_t(next);
        palette.ownsSystemEntry_[i] = 1;
    }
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
    ++palette.version_;
    markChanged();
    return int(size);
}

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
    if (start < 0 || start >= size) return 0;
    const int count = std::min<int>(int(entries.size()), size - start);
    bool tableChanged = false;
    for (int k = 0; k < count; ++k)
        tableChanged = storeEntry(palette, std::size_t(start + k), entries[std::size_t(k)]) || tableChanged;
    ++palette.version_;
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
    ++palette.version_;
    if (tableChanged) markChanged();
}

// ------------------------------------------------------------ DeviceContext

DeviceContext::DeviceContext(Display& display) : display_(display) { refreshPen(); }

Pen DeviceContext::SelectPen(const Pen& pen) {
    Pen previous = pen_;
    pen_ = pen;
    refreshPen();
    return previous;
}

PaletteHandle DeviceContext::SelectPalette(PaletteHandle palette) {
    PaletteHandle previous = std::move(palette_);
    palette_ = std::move(palette);
    refreshPen();
    return previous;
}

int DeviceContext::RealizePalette() {
    if (!palette_) return 0;
    const int mapped = display_.RealizePalette(*palette_);
    refreshPen();
    return mapped;
}

void DeviceContext::refreshPen() {
    penPixel_ = resolve(pen_.colour);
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
    display_.QueueLine(x_, y_, x, y, pen_.width,
                       display_.kind() == DisplayKind::Palette ? std::uint32_t(std::uint8_t(penPixel_)) : penPixel_);
    x_ = x;
    y_ = y;
    display_.markChanged();
}

void DeviceContext::FillBlack(int left, int top, int right, int bottom) {
    display_.QueueFill(left, top, right, bottom, 0);
    display_.markChanged();
}

std::uint32_t DeviceContext::resolve(ColorRef colour) const {
    const std::uint32_t kind = colour >> 24;
    const std::uint8_t r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    const LogicalPalette* palette = palette_.get();
    const bool hasEntries = palette && palette->size() > 0;

    if (display_.kind() == DisplayKind::TrueColor) {
        if (kind == 0x01) {
            if (!hasEntries) return 0;
            int i = int(colour & 0xFFFFu);
            if (i >= palette->size()) i = 0;
            return entryRgb(palette->entry(i));
        }
        return packRgb(r, g, b);
    }

    // The system index a logical entry draws with: its realised mapping, or
    // the nearest static colour while the palette is not realised here.
    auto systemIndexOf = [&](int i) -> std::uint32_t {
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
    return display_.nearestStaticIndex(r, g, b);
}

}  // namespace vortelle::platform
