/*
 * Keeps a selection mask of 1 or 8 bits per pixel, draws shapes into it, combines it with alpha
 * bitmaps, and copies or paints pixels through it. Rows are stored bottom-up and addressed from
 * the top through GetScanLine. Beside the bits the mask keeps an inclusive box X1, Y1, X2, Y2,
 * which must enclose the selection because the copy routines look nowhere else, and a Full flag.
 * SetPixel and polygon drawing widen the box as they go, while SyncRect and SyncFull work out the
 * box and the flag from the bits. DrawOutline and DrawOuter paint from a zoomed copy that
 * FillZoomCache refreshes first.
 */
#include "imaging/core/vlmask.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "imaging/core/pixelformat.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Grey level that DrawOuter writes to the three bytes of a pixel outside the selection.
constexpr uint8_t kOuterGrey = 97;

// Bits lo..hi (inclusive, most significant bit first) of a 1-bit row set or cleared.
void SetBitRun(uint8_t* Row, int64_t lo, int64_t hi, bool Set) {
    // Needs 0 <= lo <= hi. For lo = 3 and hi = 12 the run touches bytes 0 and 1: m1 is 0x1F
    // (pixels 3 to 7) and m2 is 0xF8 (pixels 8 to 12).
    const int64_t b1 = lo >> 3, b2 = hi >> 3;
    const uint8_t m1 = static_cast<uint8_t>(0xFF >> (lo & 7));
    const uint8_t m2 = static_cast<uint8_t>(0xFF << (7 - (hi & 7)));
    auto apply = [&](int64_t i, uint8_t m) { Row[i] = Set ? (Row[i] | m) : (Row[i] & ~m); };
    // A run inside one byte needs both masks at once, or it would spill over its ends: lo = 2 and
    // hi = 4 give 0x3F & 0xF8 = 0x38.
    if (b1 == b2) {
        apply(b1, m1 & m2);
        return;
    }
    apply(b1, m1);
    if (b2 > b1 + 1) std::memset(Row + b1 + 1, Set ? 0xFF : 0, static_cast<size_t>(b2 - b1 - 1));
    apply(b2, m2);
}

// Pixel 0 is the top bit of byte 0, so pixel 10 is read from byte 1 with a shift of 5.
inline bool GetBit(const uint8_t* Row, int64_t x) { return (Row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void PutBit(uint8_t* Row, int64_t x, bool Set) {
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    Row[x >> 3] = Set ? (Row[x >> 3] | m) : (Row[x >> 3] & ~m);
}

// d + floor((s - d) * m / 256), with a fully selected pixel (m = 255) taking s itself.
inline uint8_t Blend(uint8_t d, uint8_t s, uint8_t m) {
    // Without this case full selection would fall one short: d = 100, s = 200 and m = 255 would
    // give 199. A half mask of 128 gives 150, and 0 leaves d as it is.
    if (m == 255) return s;
    return static_cast<uint8_t>(d + ((int32_t(s) - int32_t(d)) * m >> 8));
}

// Blocks beyond this are refused outright (no machine holds them) rather than left to the allocator.
constexpr int64_t kMaxBlock = int64_t(1) << 40;

// Reports an impossible size and an allocator failure with the same exception type. The size is
// checked as a 64-bit number before it is narrowed to size_t.
std::vector<uint8_t> ZeroedBlock(int64_t Size) {
    if (Size < 0 || Size > kMaxBlock) throw plat::EOutOfMemory("Out of memory");
    try {
        return std::vector<uint8_t>(static_cast<size_t>(Size), 0);
    } catch (const std::bad_alloc&) {
        throw plat::EOutOfMemory("Out of memory");
    } catch (const std::length_error&) {
        throw plat::EOutOfMemory("Out of memory");
    }
}

// For the copy routines: the box rows and columns that have a pixel in both bitmaps.
struct CopyFrame {
    int64_t SrcOffX, SrcOffY, DstOffX, DstOffY;  // bitmap pixel = box pixel - offset
    int64_t SrcW, SrcH, DstW, DstH;
    int64_t Lo = 0, Hi = -1;  // columns of the box to visit
};

}  // namespace

TVLMask::TVLMask() {
    FBitmapInfo.bmiHeader.biSize = plat::SizeOfBitmapInfoHeader;
    FBitmapInfo.bmiHeader.biPlanes = 1;
    FBitmapInfo.bmiHeader.biBitCount = 1;
    FBitmapInfo.bmiHeader.biCompression = plat::BI_RGB;
    // Index 0 is black and index 1 white. InvertCanvas combines them with the canvas by exclusive
    // or, so clear bits leave a pixel alone and set bits invert it.
    FBitmapInfo.bmiColors = {plat::TRGBQuad{0, 0, 0, 0}, plat::TRGBQuad{255, 255, 255, 0}};
}

TVLMask::~TVLMask() { FreeBits(); }

// --- allocation -------------------------------------------------------------------------------

void TVLMask::AllocateBits(int32_t Width, int32_t Height, int32_t BitsPerPixel) {
    if (Width < 0 || Height < 0 || (BitsPerPixel != 1 && BitsPerPixel != 8))
        throw EVLBitmapError("Invalid mask size or depth");
    const int64_t rowLen = VLBitmapRowLen(Width, BitsPerPixel, 32);
    // With the row length held to INT32_MAX, the product with Height stays below 2^62 and cannot
    // overflow.
    if (rowLen > INT32_MAX) throw plat::EOutOfMemory("Out of memory");
    // The new block is made before FreeBits runs, so a failed allocation throws with the old mask
    // intact. FreeBits then leaves the box empty and Full false, which suits the zeroed bits.
    std::vector<uint8_t> bits = ZeroedBlock(rowLen * Height);
    FreeBits();
    FBits = std::move(bits);
    FWidth = Width;
    FHeight = Height;
    FBitsPerPixel = BitsPerPixel;
    FRowLen = static_cast<int32_t>(rowLen);
}

void TVLMask::FreeBits() {
    // Assigning a fresh vector gives the memory back, which clear() need not do. A depth of 0
    // afterwards marks a mask without bits, and Resize checks for it.
    FBits = std::vector<uint8_t>();
    FWidth = FHeight = FBitsPerPixel = FRowLen = 0;
    ZoomBits = std::vector<uint8_t>();
    // These are pointers into ZoomBits, so they must go together with it. The zero cache size
    // makes the next FillZoomCache build everything anew.
    ZoomRows.clear();
    FZoomCols.clear();
    FZoomSrcRows.clear();
    ZoomWidth = ZoomHeight = ZoomBitsPerPixel = 0;
    SetBoxEmpty();
    Full = false;
}

// Copies bits, box and Full, but not the zoom cache: FillZoomCache refills that from the current
// bits at every drawing, so an old cache does no harm. A null source or the mask itself changes
// nothing.
void TVLMask::Assign(const TVLMask* Source) {
    if (!Source || Source == this) return;
    FBits = Source->FBits;
    FWidth = Source->FWidth;
    FHeight = Source->FHeight;
    FBitsPerPixel = Source->FBitsPerPixel;
    FRowLen = Source->FRowLen;
    X1 = Source->X1;
    Y1 = Source->Y1;
    X2 = Source->X2;
    Y2 = Source->Y2;
    Full = Source->Full;
}

void TVLMask::Resize(int32_t NewWidth, int32_t NewHeight) {
    if (FBitsPerPixel == 0) return;
    if (NewWidth < 0 || NewHeight < 0) throw EVLBitmapError("Invalid mask size or depth");
    const int64_t newRowLen = VLBitmapRowLen(NewWidth, FBitsPerPixel, 32);
    if (newRowLen > INT32_MAX) throw plat::EOutOfMemory("Out of memory");
    std::vector<uint8_t> bits = ZeroedBlock(newRowLen * NewHeight);
    const int64_t rows = std::min(FHeight, NewHeight);
    // Rows may grow or shrink, so the shorter of the two lengths is copied; the rest of a longer
    // row stays zero from ZeroedBlock. Both offsets in the loop count from the end of their own
    // block because rows are bottom-up: growing from 4 to 6 rows moves row 0 from slot 3 to slot
    // 5, and the picture stays anchored at the top.
    const int64_t n = std::min<int64_t>(FRowLen, newRowLen);
    for (int64_t y = 0; y < rows; ++y)
        std::memcpy(bits.data() + (NewHeight - 1 - y) * newRowLen, FBits.data() + (FHeight - 1 - y) * FRowLen,
                    static_cast<size_t>(n));
    FBits = std::move(bits);
    FWidth = NewWidth;
    FHeight = NewHeight;
    FRowLen = static_cast<int32_t>(newRowLen);
    if (!IsEmpty()) {
        X1 = std::min(X1, NewWidth - 1);
        X2 = std::min(X2, NewWidth - 1);
        Y1 = std::min(Y1, NewHeight - 1);
        Y2 = std::min(Y2, NewHeight - 1);
    }
}

// --- pixels -----------------------------------------------------------------------------------

uint8_t* TVLMask::GetScanLine(int32_t Row) {
    // Throws rather than clips, so callers must bring the row into range first. In a mask of 10
    // rows, row 0 lies at 9 * FRowLen and row 9 at offset 0.
    if (FBits.empty() || Row < 0 || Row >= FHeight) throw EVLBitmapError("Scan line index out of range");
    return FBits.data() + int64_t(FRowLen) * (FHeight - 1 - Row);
}

// Answers 0 or 1 for a 1-bit mask and 0 to 255 for an 8-bit one. Anything outside the mask reads
// as unselected instead of throwing, unlike GetScanLine.
int32_t TVLMask::GetPixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight || FBits.empty()) return 0;
    const uint8_t* row = FBits.data() + int64_t(FRowLen) * (FHeight - 1 - y);
    return FBitsPerPixel == 1 ? GetBit(row, x) : row[x];
}

void TVLMask::SetPixel(int32_t x, int32_t y, int32_t Value) {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight || FBits.empty()) return;
    uint8_t* row = GetScanLine(y);
    if (FBitsPerPixel == 1) {
        PutBit(row, x, Value != 0);
        // Full is only ever turned off here. Setting the last missing pixel does not turn it on;
        // that takes a SyncFull.
        if (Value == 0) Full = false;
    } else {
        row[x] = static_cast<uint8_t>(Value);
        if (static_cast<uint8_t>(Value) != 255) Full = false;
    }
    // The box only grows. Clearing a pixel on its edge leaves it larger than the selection until
    // SyncRect is called.
    if (Value != 0) {
        X1 = std::min(X1, x);
        Y1 = std::min(Y1, y);
        X2 = std::max(X2, x);
        Y2 = std::max(Y2, y);
    }
}

void TVLMask::Fill(int32_t Value) {
    if (FBits.empty()) return;
    const auto b = static_cast<uint8_t>(Value);
    // Value is written as a byte, so in a 1-bit mask it is a pattern for eight pixels. That is why
    // Full is worked out from the bits there, and from the value in an 8-bit mask. The box is left
    // alone, so Empty has to reset it itself.
    std::memset(FBits.data(), b, FBits.size());
    if (FBitsPerPixel == 8)
        Full = b == 255;
    else
        SyncFull();
}

void TVLMask::Empty() {
    Fill(0);
    SetBoxEmpty();
}

void TVLMask::SetBoxEmpty() {
    // These values give way to the first minimum and maximum in SetPixel: a first pixel at column
    // 5, row 7 turns the box into 5, 7, 5, 7.
    X1 = Y1 = INT32_MAX;
    X2 = Y2 = 0;
}

// Cuts the box to the mask so that callers can index rows directly. The four results may be used
// only when the answer is true: a box over columns 12 to 20 in a mask 10 wide becomes 12 to 9,
// which is reversed and answers false.
bool TVLMask::ClampedBox(int32_t& bx1, int32_t& by1, int32_t& bx2, int32_t& by2) const {
    if (IsEmpty() || FBits.empty()) return false;
    bx1 = std::max(X1, 0);
    by1 = std::max(Y1, 0);
    bx2 = std::min(X2, FWidth - 1);
    by2 = std::min(Y2, FHeight - 1);
    return bx1 <= bx2 && by1 <= by2;
}

namespace {

// First and last non-zero pixel of a mask row of Width pixels; false when there is none.
bool RowExtent(const uint8_t* Row, int32_t Width, int32_t Bpp, int32_t& First, int32_t& Last) {
    if (Width <= 0) return false;
    if (Bpp == 8) {
        int32_t i = 0;
        while (i < Width && Row[i] == 0) ++i;
        if (i == Width) return false;
        // Needs no lower bound, because pixel i is known to be non-zero and stops the scan.
        int32_t j = Width - 1;
        while (Row[j] == 0) --j;
        First = i;
        Last = j;
        return true;
    }
    const int32_t lastByte = (Width - 1) >> 3;
    // Hides the bits past Width in the last byte, which Fill sets along with the pixels. For a
    // width of 10 the mask is 0xC0, which keeps pixels 8 and 9.
    const auto tailMask = static_cast<uint8_t>(0xFF << (7 - ((Width - 1) & 7)));
    auto byteAt = [&](int32_t i) -> uint8_t { return i == lastByte ? (Row[i] & tailMask) : Row[i]; };
    int32_t i = 0;
    while (i <= lastByte && byteAt(i) == 0) ++i;
    if (i > lastByte) return false;
    int32_t j = lastByte;
    while (byteAt(j) == 0) --j;
    // Counting zeros from each end finds the pixels inside the byte. If byte 1 is 0x28 and is the
    // only one set, First is 8 + 2 = 10 and Last is 8 + 7 - 3 = 12.
    First = i * 8 + std::countl_zero(byteAt(i));
    Last = j * 8 + 7 - std::countr_zero(byteAt(j));
    return true;
}

}  // namespace

// Shrinks or grows the box to fit the non-zero pixels exactly, by scanning the whole mask. It does
// not touch Full.
void TVLMask::SyncRect() {
    int32_t nx1 = INT32_MAX, ny1 = INT32_MAX, nx2 = -1, ny2 = -1;
    for (int32_t y = 0; y < FHeight && !FBits.empty(); ++y) {
        int32_t f, l;
        if (!RowExtent(GetScanLine(y), FWidth, FBitsPerPixel, f, l)) continue;
        nx1 = std::min(nx1, f);
        nx2 = std::max(nx2, l);
        ny1 = std::min(ny1, y);
        // Rows are visited from the top down, so the latest row with a pixel is the lowest so far.
        ny2 = y;
    }
    // nx2 is still -1 only if no row had a pixel.
    if (nx2 < 0) {
        SetBoxEmpty();
        return;
    }
    X1 = nx1;
    Y1 = ny1;
    X2 = nx2;
    Y2 = ny2;
}

void TVLMask::SyncFull() {
    // A depth other than 1 or 8, such as the 0 left by FreeBits, has no pixel to test and is
    // reported as full.
    if (FBitsPerPixel != 1 && FBitsPerPixel != 8) {
        Full = true;
        return;
    }
    for (int32_t y = 0; y < FHeight; ++y) {
        const uint8_t* row = GetScanLine(y);
        if (FBitsPerPixel == 8) {
            for (int32_t x = 0; x < FWidth; ++x)
                if (row[x] != 255) {
                    Full = false;
                    return;
                }
            continue;
        }
        // The bits after the last pixel must not decide the result, so a partial last byte is
        // tested through a mask. A width of 20 gives 2 whole bytes and 4 pixels more, tested with
        // 0xF0.
        const int32_t whole = FWidth / 8, rest = FWidth % 8;
        for (int32_t i = 0; i < whole; ++i)
            if (row[i] != 0xFF) {
                Full = false;
                return;
            }
        if (rest) {
            const auto m = static_cast<uint8_t>(0xFF << (8 - rest));
            if ((row[whole] & m) != m) {
                Full = false;
                return;
            }
        }
    }
    Full = true;
}

// --- drawing into the mask ----------------------------------------------------------------------

int32_t TVLMask::DrawHorizontalLine(int32_t Value, int32_t x1, int32_t y, int32_t x2) {
    if (FBits.empty() || y < 0 || y >= FHeight) return 0;
    const int32_t lo = std::max(x1, 0), hi = std::min(x2, FWidth - 1);
    if (lo > hi) return 0;
    uint8_t* row = GetScanLine(y);
    if (FBitsPerPixel == 8) {
        const auto b = static_cast<uint8_t>(Value);
        std::memset(row + lo, b, size_t(hi) - lo + 1);
        if (b != 255) Full = false;
    } else {
        SetBitRun(row, lo, hi, Value == 1);
        if (Value != 1) Full = false;
    }
    return hi - lo + 1;
}

void TVLMask::DrawPolygon(int32_t Value, const plat::TPoint* Points, int32_t Count) {
    if (Points && Count > 0) {
        int32_t start = 0;
        // Runs one step past the last point so that a final polygon without a break after it is
        // drawn too. For three points, a break and three more, the calls get points 0 to 2 and 4
        // to 6. Breaks in a row give empty runs, which are skipped.
        for (int32_t i = 0; i <= Count; ++i) {
            if (i < Count && Points[i].X != VLPolygonBreak) continue;
            if (i > start) DrawSinglePolygon(Value, Points + start, i - start);
            start = i + 1;
        }
    }
    // The lines drawn can only turn Full off, so one scan at the end finds out whether the
    // polygons have completed the mask.
    SyncFull();
}

namespace {

// A polygon edge followed from row to row with whole numbers. It runs from its upper to its lower
// end, so dy is above zero, and the exact crossing is x + err / (2 * dy).
struct PolyEdge {
    int64_t x;     // column where the edge crosses the current row
    int64_t yEnd;  // the row of its lower end, where it leaves the active list
    int64_t dx, dy, err;

    // One row down: x follows the exact line rounded to the nearest column.
    void Step() {
        if (dx == 0) return;
        // The whole columns go into x and the remainder into err, which is corrected once it
        // passes half a column. With dx = 3 and dy = 4, three steps from x = 0 give x = 1, 1, 2
        // and err = -2, 4, 2, which stand for 0.75, 1.5 and 2.25.
        const int64_t q = dx / dy;  // truncates toward zero
        x += q;
        err += 2 * dx - 2 * q * dy;
        if (err > dy || err < -dy) {
            if (dx > 0) {
                x += 1;
                err -= 2 * dy;
            } else {
                x -= 1;
                err += 2 * dy;
            }
        }
    }

    // The state after K rows at once, exactly as K calls of Step would leave it (K < dy): the
    // error stays in (-dy, dy] for dx > 0 and in [-dy, dy) for dx < 0.
    void Advance(int64_t K) {
        if (dx == 0 || K <= 0) return;
        // Starts from err = 0, so it may be used only on an edge that has not been stepped. 128
        // bits are needed because K and dx can both approach 2^32, which puts 2 * K * dx beyond 64
        // bits.
        const __int128 n = static_cast<__int128>(2) * K * dx;
        const __int128 d = static_cast<__int128>(2) * dy;
        auto floorDiv = [](__int128 a, __int128 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
        // The two forms differ so that a crossing exactly between two columns rounds as Step
        // rounds it. With dx = 3, dy = 4 and K = 2, n is 12 and d is 8, so x moves by 1 and err is
        // 4, just as after two steps.
        const __int128 off = dx > 0 ? -floorDiv(dy - n, d) : floorDiv(n + dy, d);
        x += static_cast<int64_t>(off);
        err = static_cast<int64_t>(n - d * off);
    }
};

}  // namespace

// Fills one closed outline by scan lines. Edges wait in a bucket for the row where they start,
// join an active list sorted by x, and leave at their lower end; the spans between pairs of
// crossings are filled. Full may be out of date afterwards, and DrawPolygon sets it right.
void TVLMask::DrawSinglePolygon(int32_t Value, const plat::TPoint* Points, int32_t N) {
    if (N <= 0 || FBits.empty()) return;
    // The box is widened from the points before it is known whether a pixel gets drawn, so the old
    // one must be kept for the end.
    const int32_t savedX1 = X1, savedY1 = Y1, savedX2 = X2, savedY2 = Y2;
    int64_t ymin = INT64_MAX, ymax = INT64_MIN;
    for (int32_t i = 0; i < N; ++i) {
        const int32_t x = Points[i].X, y = Points[i].Y;
        if (Value != 0) {
            X1 = std::min(X1, x);
            Y1 = std::min(Y1, y);
            if (X2 < x) X2 = x - 1;  // the right column and bottom row of the outline stay out
            if (Y2 < y) Y2 = y - 1;
        }
        ymin = std::min<int64_t>(ymin, y);
        ymax = std::max<int64_t>(ymax, y);
    }
    if (Value != 0) {
        X1 = std::max(X1, 0);
        Y1 = std::max(Y1, 0);
        X2 = std::min(X2, FWidth - 1);
        Y2 = std::min(Y2, FHeight - 1);
    }

    // Only the rows inside the mask are walked; edges that start above the first of them join it
    // already advanced. The row ymax fills nothing: every edge ends there.
    const int64_t yFirst = std::max<int64_t>(ymin, 0);
    const int64_t yLast = std::min<int64_t>(ymax - 1, FHeight - 1);
    int64_t written = 0;
    if (yFirst <= yLast) {
        // There is one bucket for each visited row, so the memory depends on the mask's height and
        // not on how far the points lie outside it.
        std::vector<std::vector<PolyEdge>> buckets(static_cast<size_t>(yLast - yFirst + 1));
        for (int32_t i = 0; i < N; ++i) {
            const plat::TPoint& a = Points[i];
            // The index wraps round, so the last point is joined to the first and the outline need
            // not repeat it.
            const plat::TPoint& b = Points[(i + 1) % N];
            // A level edge crosses no row, and its dy of 0 would be a division by zero in Step.
            if (a.Y == b.Y) continue;
            const plat::TPoint& up = a.Y < b.Y ? a : b;
            const plat::TPoint& low = a.Y < b.Y ? b : a;
            PolyEdge e{up.X, low.Y, int64_t(low.X) - up.X, int64_t(low.Y) - up.Y, 0};
            int64_t joinRow = up.Y;
            if (joinRow < yFirst) {
                // Passing this test also ensures that the advance is shorter than dy, as Advance
                // requires.
                if (e.yEnd <= yFirst) continue;  // gone before the first row
                e.Advance(yFirst - joinRow);
                joinRow = yFirst;
            }
            if (joinRow > yLast) continue;
            buckets[static_cast<size_t>(joinRow - yFirst)].push_back(e);
        }

        std::vector<PolyEdge> active;
        for (int64_t y = yFirst; y <= yLast; ++y) {
            // The order matters. Edges ending on this row go first, so an edge covers its upper
            // row but not its lower one and a corner between two edges is not counted twice. The
            // rest are stepped and sorted, and new edges are added last because their x already
            // belongs to this row and must not be stepped.
            std::erase_if(active, [y](const PolyEdge& e) { return e.yEnd == y; });
            for (PolyEdge& e : active) e.Step();
            // Keep the list in x order: edges of crossing polygons change places.
            std::stable_sort(active.begin(), active.end(),
                             [](const PolyEdge& p, const PolyEdge& q) { return p.x < q.x; });
            // A bucket lists its edges last-added first. An edge meeting one with the same x goes
            // before the first whose slope is not smaller, so edges leaving to the left come first.
            const auto& bucket = buckets[static_cast<size_t>(y - yFirst)];
            for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
                const PolyEdge& ne = *it;
                auto pos = active.begin();
                // Slopes dx / dy are compared by cross-multiplying, which is exact and keeps the
                // order because both dy are positive. The products can exceed 64 bits, hence the
                // wider type.
                while (pos != active.end() &&
                       (pos->x < ne.x || (pos->x == ne.x && __int128(ne.dy) * pos->dx < __int128(ne.dx) * pos->dy)))
                    ++pos;
                active.insert(pos, ne);
            }
            // Even-odd rule: the inside lies between crossings 0 and 1, 2 and 3, and so on, so
            // overlapping parts of an outline can cancel out. Crossings at 2 and 6 fill columns 2
            // to 5, and the next polygon can start at 6 without overlap.
            for (size_t k = 0; k + 1 < active.size(); k += 2) {
                // Clipping is done in 64 bits, since a crossing may lie far outside the mask and
                // must be in range before it is narrowed.
                const int64_t lo = std::max<int64_t>(active[k].x, 0);
                const int64_t hi = std::min<int64_t>(active[k + 1].x - 1, FWidth - 1);
                if (hi < lo) continue;
                written += DrawHorizontalLine(Value, static_cast<int32_t>(lo), static_cast<int32_t>(y),
                                              static_cast<int32_t>(hi));
            }
        }
    }
    if (written == 0) {
        // Nothing drawn: the box keeps what it said before this polygon.
        X1 = savedX1;
        Y1 = savedY1;
        X2 = savedX2;
        Y2 = savedY2;
    }
}

// --- whole-mask operations --------------------------------------------------------------------

void TVLMask::Negative(int32_t Value) {
    // An empty box returns at once, so a mask with nothing selected is not turned into a fully
    // selected one.
    if (IsEmpty() || FBits.empty()) return;
    Full = false;
    const auto v = static_cast<uint8_t>(Value);
    int32_t nx1 = INT32_MAX, ny1 = INT32_MAX, nx2 = -1, ny2 = -1;
    for (int32_t y = 0; y < FHeight; ++y) {
        uint8_t* row = GetScanLine(y);
        if (FBitsPerPixel == 8) {
            // Any non-zero strength becomes 0 and only zeros take the new value, so soft edges are
            // lost: with Value 255, a row of 0, 40, 255 becomes 255, 0, 0.
            for (int32_t x = 0; x < FWidth; ++x) row[x] = row[x] ? 0 : v;
        } else if (FWidth > 0) {
            const int32_t lastByte = (FWidth - 1) >> 3;
            for (int32_t i = 0; i <= lastByte; ++i) row[i] = Value != 0 ? static_cast<uint8_t>(~row[i]) : 0;
            // The inversion also sets the unused bits after the last pixel; they are cleared again
            // here.
            row[lastByte] &= static_cast<uint8_t>(0xFF << (7 - ((FWidth - 1) & 7)));
        }
        // The new box is gathered in the same pass, because the inverse usually reaches well
        // beyond the old box.
        int32_t f, l;
        if (!RowExtent(row, FWidth, FBitsPerPixel, f, l)) continue;
        nx1 = std::min(nx1, f);
        nx2 = std::max(nx2, l);
        ny1 = std::min(ny1, y);
        ny2 = y;
    }
    if (nx2 < 0) {
        SetBoxEmpty();
        return;
    }
    X1 = nx1;
    Y1 = ny1;
    X2 = nx2;
    Y2 = ny2;
}

// Keeps what lies in the rectangle, whose edges are inclusive, and clears the rest of the box.
// With a box over columns 2 to 9 and a rectangle over 4 to 6, columns 2 to 3 and 7 to 9 are
// cleared. A reversed rectangle clears the whole box.
void TVLMask::Intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int32_t bx1, by1, bx2, by2;
    if (ClampedBox(bx1, by1, bx2, by2)) {
        auto clear = [&](uint8_t* row, int64_t lo, int64_t hi) {
            lo = std::max<int64_t>(lo, bx1);
            hi = std::min<int64_t>(hi, bx2);
            if (lo > hi) return;
            if (FBitsPerPixel == 8)
                std::memset(row + lo, 0, static_cast<size_t>(hi - lo + 1));
            else
                SetBitRun(row, lo, hi, false);
        };
        for (int32_t y = by1; y <= by2; ++y) {
            uint8_t* row = GetScanLine(y);
            if (y < y1 || y > y2) {
                clear(row, bx1, bx2);
            } else {
                // The 64-bit sums keep x1 - 1 and x2 + 1 from wrapping when the rectangle reaches
                // to the limits of int32_t.
                clear(row, bx1, int64_t(x1) - 1);
                clear(row, int64_t(x2) + 1, bx2);
            }
        }
    }
    SyncRect();
    SyncFull();
}

void TVLMask::CombineWithAlpha(TVLBitmap* Alpha, int32_t x, int32_t y, bool Sync) {
    if (!Alpha) return;
    const TVLPixelFormat f = Alpha->GetPixelFormat();
    // Only the two 8-bit formats are accepted, as the loop below reads one byte per pixel. Other
    // formats leave the mask unchanged.
    if (f != vl8g && f != vl8p) return;
    if (!FBits.empty()) {
        // The overlap in mask coordinates, with mx2 and my2 just past the end. x and y say where
        // Alpha's first pixel lies in the mask; mask pixels outside the overlap keep their value.
        const int64_t mx1 = std::max<int64_t>(x, 0), mx2 = std::min<int64_t>(int64_t(x) + Alpha->GetWidth(), FWidth);
        const int64_t my1 = std::max<int64_t>(y, 0), my2 = std::min<int64_t>(int64_t(y) + Alpha->GetHeight(), FHeight);
        if (mx1 < mx2 && my1 < my2) {
            TVLAccessScope ra(Alpha, {vldRead});
            for (int64_t my = my1; my < my2; ++my) {
                const uint8_t* a = Alpha->GetScanLine(static_cast<int32_t>(my - y));
                uint8_t* row = GetScanLine(static_cast<int32_t>(my));
                for (int64_t mx = mx1; mx < mx2; ++mx) {
                    const uint8_t av = a[mx - x];
                    // Alpha can only take selection away. A 1-bit mask loses a pixel just where
                    // alpha is 0, while an 8-bit mask takes the smaller value: 200 under an alpha
                    // of 90 becomes 90.
                    if (FBitsPerPixel == 1) {
                        if (av == 0) PutBit(row, mx, false);
                    } else {
                        row[mx] = std::min(row[mx], av);
                    }
                }
            }
            Alpha->FreeAllMaps();
        }
    }
    // Without Sync the box keeps its old size. It still encloses the selection, as nothing was
    // added, but may be larger than needed.
    if (Sync) SyncRect();
    SyncFull();
}

// Moves the selected pixels by dx and dy. With Clip, pixels pushed over an edge are lost; without
// it the shift is shortened until the box fits, and the caller gets the shortened shift back in dx
// and dy.
void TVLMask::TranslateBitmap(int32_t& dx, int32_t& dy, bool Clip) {
    if (FBits.empty()) return;
    if (IsEmpty()) {
        // The box may not have been kept in step with the bits, so the pixels are looked at before
        // giving up.
        SyncRect();
        if (IsEmpty()) return;
    }
    int32_t cx1, cy1, cx2, cy2;
    if (!ClampedBox(cx1, cy1, cx2, cy2)) {
        // A box with nothing of it inside the mask holds no pixel to move.
        SetBoxEmpty();
        return;
    }
    int64_t bx1 = cx1, by1 = cy1, bx2 = cx2, by2 = cy2, ddx = dx, ddy = dy;
    if (Clip) {
        // Trims the source box to the pixels that stay inside. For columns 10 to 30 and a shift of
        // -15, bx1 becomes 15: columns 10 to 14 are dropped and the rest land on 0 to 15.
        if (bx1 + ddx < 0) bx1 = -ddx;
        if (by1 + ddy < 0) by1 = -ddy;
        if (bx2 + ddx >= FWidth) bx2 = FWidth - 1 - ddx;
        if (by2 + ddy >= FHeight) by2 = FHeight - 1 - ddy;
    } else {
        // The same columns 10 to 30 with a shift of -15 are moved by -10 here, so column 10 comes
        // to rest on 0 and nothing is lost.
        if (bx1 + ddx < 0) ddx = -bx1;
        if (bx2 + ddx >= FWidth) ddx = FWidth - 1 - bx2;
        if (by1 + ddy < 0) ddy = -by1;
        if (by2 + ddy >= FHeight) ddy = FHeight - 1 - by2;
        dx = static_cast<int32_t>(ddx);
        dy = static_cast<int32_t>(ddy);
    }
    if (ddx == 0 && ddy == 0) return;
    if (bx2 < bx1 || by2 < by1) {
        Empty();  // everything selected leaves the mask
        return;
    }

    // Old and new positions can overlap, so the pixels are read from a copy. The mask itself is
    // cleared first, which is why a 1-bit row needs only its set pixels written.
    const std::vector<uint8_t> old = FBits;
    std::fill(FBits.begin(), FBits.end(), 0);
    for (int64_t y = by1; y <= by2; ++y) {
        const int64_t ty = y + ddy;
        if (ty < 0 || ty >= FHeight) continue;
        const uint8_t* src = old.data() + int64_t(FRowLen) * (FHeight - 1 - y);
        uint8_t* dst = GetScanLine(static_cast<int32_t>(ty));
        for (int64_t x = bx1; x <= bx2; ++x) {
            const int64_t tx = x + ddx;
            if (tx < 0 || tx >= FWidth) continue;
            if (FBitsPerPixel == 1) {
                if (GetBit(src, x)) PutBit(dst, tx, true);
            } else {
                dst[tx] = src[x];
            }
        }
    }
    auto clampTo = [](int64_t v, int32_t size) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::max(size - 1, 0)));
    };
    X1 = clampTo(bx1 + ddx, FWidth);
    X2 = clampTo(bx2 + ddx, FWidth);
    Y1 = clampTo(by1 + ddy, FHeight);
    Y2 = clampTo(by2 + ddy, FHeight);
}

// --- copies through the mask ----------------------------------------------------------------------

namespace {

// Visits every box row that has a row in both bitmaps, with the box columns that have a pixel in
// both: Row(y, sourceRow, destRow, lo, hi, srcOffX, dstOffX).
template <typename RowFn>
void ForBoxRows(int32_t bx1, int32_t by1, int32_t bx2, int32_t by2, int32_t X1, int32_t Y1, int64_t SrcW, int64_t SrcH,
                int64_t DstW, int64_t DstH, bool SourceInBox, bool DestInBox, RowFn Row) {
    // A bitmap that covers just the box has its first pixel at X1, Y1, so that corner is
    // subtracted to address it. The unclamped corner is used on purpose: with X1 = -3 the visit
    // starts at mask column 0, which is pixel 3 of such a bitmap.
    const int64_t sox = SourceInBox ? X1 : 0, soy = SourceInBox ? Y1 : 0;
    const int64_t dox = DestInBox ? X1 : 0, doy = DestInBox ? Y1 : 0;
    const int64_t lo = std::max<int64_t>({bx1, sox, dox});
    // The columns are limited once for all rows, so Row may index both bitmaps from lo to hi
    // without further checks. A box-sized source 5 wide at X1 = 10 allows columns up to 14.
    const int64_t hi = std::min<int64_t>({bx2, sox + SrcW - 1, dox + DstW - 1});
    if (lo > hi) return;
    for (int64_t y = by1; y <= by2; ++y) {
        const int64_t sy = y - soy, dy = y - doy;
        if (sy < 0 || sy >= SrcH || dy < 0 || dy >= DstH) continue;
        Row(static_cast<int32_t>(y), static_cast<int32_t>(sy), static_cast<int32_t>(dy), lo, hi, sox, dox);
    }
}

}  // namespace

// Copies the selected pixels of Source to Dest; with SourceInBox or DestInBox that bitmap's first
// pixel lies at the box corner. If the formats do not fit, no colour is copied, but the alpha step
// at the end still runs when CopyAlpha is set.
void TVLMask::CopyVLBitmap(TVLBitmap* Dest, TVLBitmap* Source, bool CopyAlpha, bool SourceInBox, bool DestInBox) {
    int32_t bx1, by1, bx2, by2;
    if (!Dest || !Source || IsEmpty() || !ClampedBox(bx1, by1, bx2, by2)) return;
    const TVLPixelFormat f = Source->GetPixelFormat();
    const bool bits = f == vl1g;
    const int32_t n = VLPixelFormatBytes(f);
    // Blending works byte by byte, so an 8-bit mask is limited to these formats. A 1-bit mask
    // copies whole pixels of any matching format, and 1-bit pixels are copied wherever the mask is
    // not 0, whatever its strength.
    const bool blend8 = FBitsPerPixel == 8 && (f == vl24RGB || f == vl8g || f == vl8p);
    const bool copies = f == Dest->GetPixelFormat() && f != vlnull && (FBitsPerPixel == 1 || blend8 || bits);
    if (copies) {
        bool wrote = false;
        {
            TVLAccessScope ra(Source != Dest ? Source : nullptr, {vldRead});
            std::vector<uint8_t> srow(static_cast<size_t>(std::max(Source->GetRowLen(), 0)));
            ForBoxRows(bx1, by1, bx2, by2, X1, Y1, Source->GetWidth(), Source->GetHeight(), Dest->GetWidth(),
                       Dest->GetHeight(), SourceInBox, DestInBox,
                       [&](int32_t y, int32_t sy, int32_t dy, int64_t lo, int64_t hi, int64_t sox, int64_t dox) {
                           // The source row is buffered first. If Source and Dest are the same
                           // bitmap with different offsets, the loop would otherwise read pixels
                           // it had just overwritten in that row.
                           std::memcpy(srow.data(), Source->GetScanLine(sy), srow.size());
                           uint8_t* d = Dest->GetScanLine(dy);
                           const uint8_t* m = GetScanLine(y);
                           for (int64_t x = lo; x <= hi; ++x) {
                               const uint8_t mv = FBitsPerPixel == 1 ? GetBit(m, x) : m[x];
                               if (!mv) continue;
                               const int64_t sx = x - sox, dx = x - dox;
                               if (bits) {
                                   PutBit(d, dx, GetBit(srow.data(), sx));
                               } else if (FBitsPerPixel == 1) {
                                   std::memcpy(d + dx * n, srow.data() + sx * n, static_cast<size_t>(n));
                               } else {
                                   for (int32_t k = 0; k < n; ++k)
                                       d[dx * n + k] = Blend(d[dx * n + k], srow[sx * n + k], mv);
                               }
                               wrote = true;
                           }
                       });
        }
        Dest->FreeAllMaps();
        Source->FreeAllMaps();
        // Cleared only if a pixel was written; a mask without a selected pixel in reach leaves the
        // flag as it was.
        if (wrote) Dest->Full = false;
    }
    if (CopyAlpha) CopyVLBitmapAlpha(Dest, Source, SourceInBox, DestInBox);
}

// Writes the alpha of Dest to match a masked copy. Unlike the colour copy, it also writes the
// unselected pixels of the box, giving them alpha 0.
void TVLMask::CopyVLBitmapAlpha(TVLBitmap* Dest, TVLBitmap* Source, bool SourceInBox, bool DestInBox) {
    int32_t bx1, by1, bx2, by2;
    if (!Dest || !Source || IsEmpty() || !ClampedBox(bx1, by1, bx2, by2)) return;
    // The source's alpha is looked up before Dest's is made, in case they are the same bitmap.
    TVLBitmap* sa = Source->GetHasAlphaChannel() ? Source->GetAlphaChannel() : nullptr;
    TVLBitmap* da = Dest->GetAlphaChannel();
    if (!da) return;
    {
        TVLAccessScope ra(sa != da ? sa : nullptr, {vldRead});
        // A source without an alpha channel counts as fully opaque: the row stays at 255 and is
        // never overwritten.
        std::vector<uint8_t> srow(static_cast<size_t>(std::max(Source->GetWidth(), 0)), 255);
        // Takes the smaller of the two sizes, so the copy of a row fits the buffer and does not
        // read past the alpha bitmap.
        const int64_t sw = sa ? std::min(sa->GetWidth(), Source->GetWidth()) : Source->GetWidth();
        const int64_t sh = sa ? std::min(sa->GetHeight(), Source->GetHeight()) : Source->GetHeight();
        ForBoxRows(bx1, by1, bx2, by2, X1, Y1, sw, sh, da->GetWidth(), da->GetHeight(), SourceInBox, DestInBox,
                   [&](int32_t y, int32_t sy, int32_t dy, int64_t lo, int64_t hi, int64_t sox, int64_t dox) {
                       if (sa) std::memcpy(srow.data(), sa->GetScanLine(sy), static_cast<size_t>(sw));
                       uint8_t* d = da->GetScanLine(dy);
                       const uint8_t* m = GetScanLine(y);
                       for (int64_t x = lo; x <= hi; ++x) {
                           const uint8_t s = srow[x - sox];
                           // A 1-bit mask passes the source alpha on or gives 0. An 8-bit mask
                           // acts as an upper limit: alpha 200 under a mask of 128 gives 128, and
                           // alpha 50 stays 50.
                           if (FBitsPerPixel == 1)
                               d[x - dox] = GetBit(m, x) ? s : 0;
                           else
                               d[x - dox] = m[x] ? std::min(s, m[x]) : 0;
                       }
                   });
    }
    da->FreeAllMaps();
    if (sa) sa->FreeAllMaps();
    da->Full = false;
}

// Does for platform bitmaps what CopyVLBitmap does, without alpha. Both bitmaps must have the same
// depth, either 24 or 1 bit; otherwise nothing is copied.
void TVLMask::CopyBitmap(plat::TBitmap* Dest, const plat::TBitmap* Source, bool SourceInBox, bool DestInBox) {
    int32_t bx1, by1, bx2, by2;
    if (!Dest || !Source || IsEmpty() || !ClampedBox(bx1, by1, bx2, by2)) return;
    const int32_t bpp = Source->BitsPerPixel();
    if (bpp != Dest->BitsPerPixel() || (bpp != 24 && bpp != 1)) return;
    std::vector<uint8_t> srow(static_cast<size_t>(std::max(Source->BytesPerLine(), 0)));
    ForBoxRows(bx1, by1, bx2, by2, X1, Y1, Source->Width(), Source->Height(), Dest->Width(), Dest->Height(),
               SourceInBox, DestInBox,
               [&](int32_t y, int32_t sy, int32_t dy, int64_t lo, int64_t hi, int64_t sox, int64_t dox) {
                   // Buffered for the same reason as in CopyVLBitmap: source and destination may
                   // share the row.
                   std::memcpy(srow.data(), Source->ScanLine(sy), srow.size());
                   uint8_t* d = Dest->ScanLine(dy);
                   const uint8_t* m = GetScanLine(y);
                   for (int64_t x = lo; x <= hi; ++x) {
                       const uint8_t mv = FBitsPerPixel == 1 ? GetBit(m, x) : m[x];
                       if (!mv) continue;
                       const int64_t sx = x - sox, dx = x - dox;
                       if (bpp == 1) {
                           PutBit(d, dx, GetBit(srow.data(), sx));
                       } else if (FBitsPerPixel == 1) {
                           std::memcpy(d + dx * 3, srow.data() + sx * 3, 3);
                       } else {
                           for (int32_t k = 0; k < 3; ++k) d[dx * 3 + k] = Blend(d[dx * 3 + k], srow[sx * 3 + k], mv);
                       }
                   }
               });
}

// --- drawing the mask -------------------------------------------------------------------------

void TVLMask::InvertCanvas(plat::TCanvas* Canvas, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                           int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight) {
    // The bits are handed over as they are with a header that says 1 bit per pixel, so an 8-bit
    // mask cannot be shown this way. Since the pixels are inverted, drawing the same area twice
    // restores the canvas.
    if (!Canvas || FBitsPerPixel != 1 || IsEmpty() || FBits.empty()) return;
    FBitmapInfo.bmiHeader.biWidth = FWidth;
    FBitmapInfo.bmiHeader.biHeight = FHeight;
    FBitmapInfo.bmiHeader.biSizeImage = static_cast<uint32_t>(FBits.size());
    // The DIB's rows are bottom-up: its source rows count from the bottom.
    const int64_t dibY = int64_t(FHeight) - YSrc - SrcHeight;
    // For a mask 100 high, YSrc = 10 and SrcHeight = 20 give 70 here. The sum is made in 64 bits
    // and given up if it does not fit the parameter.
    if (dibY < INT32_MIN || dibY > INT32_MAX) return;
    Canvas->StretchDIBits(XDest, YDest, DestWidth, DestHeight, XSrc, static_cast<int32_t>(dibY), SrcWidth, SrcHeight,
                          FBits.data(), FBitmapInfo, plat::DIB_RGB_COLORS, plat::SRCINVERT);
}

// Builds a ZW by ZH picture of the source rectangle for DrawOutline and DrawOuter, taking the
// nearest mask pixel. The memory is reused while size and depth stay the same, but the contents
// are made anew at each call, so changes to the mask show up. False means there is nothing to
// draw.
bool TVLMask::FillZoomCache(int32_t ZW, int32_t ZH, int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight) {
    if (ZW <= 0 || ZH <= 0 || SrcWidth <= 0 || SrcHeight <= 0 || IsEmpty() || FBits.empty()) return false;
    if (ZW != ZoomWidth || ZH != ZoomHeight || FBitsPerPixel != ZoomBitsPerPixel) {
        // The size is zeroed before anything is allocated and set again only at the end. If an
        // allocation throws in between, the next call sees a mismatch and does not use a
        // half-built cache.
        ZoomWidth = ZoomHeight = ZoomBitsPerPixel = 0;
        ZoomBits = std::vector<uint8_t>();
        ZoomRows.clear();
        const int64_t rowLen = VLBitmapRowLen(ZW, FBitsPerPixel, 32);
        std::vector<uint8_t> bits = ZeroedBlock(rowLen * ZH);
        try {
            ZoomRows.resize(static_cast<size_t>(ZH));
            // Two entries more than the cache is wide, for the neighbours just outside it. Entry x
            // + 1 therefore belongs to cache column x.
            FZoomCols.resize(static_cast<size_t>(ZW) + 2);
            FZoomSrcRows.resize(static_cast<size_t>(ZH) + 2);
        } catch (const std::bad_alloc&) {
            ZoomRows.clear();
            throw plat::EOutOfMemory("Out of memory");
        }
        ZoomBits = std::move(bits);
        // The cache is bottom-up like the mask, so the pointer for row 0 leads to the last row of
        // the block.
        for (int64_t y = 0; y < ZH; ++y) ZoomRows[static_cast<size_t>(y)] = ZoomBits.data() + (ZH - 1 - y) * rowLen;
        ZoomWidth = ZW;
        ZoomHeight = ZH;
        ZoomBitsPerPixel = FBitsPerPixel;
    } else {
        std::fill(ZoomBits.begin(), ZoomBits.end(), 0);
    }

    // Source column and row of every cache column and row (16.14 fixed point, nearest), with the
    // column and row just beyond the source rectangle on each side at both ends of the tables.
    const auto stepX = static_cast<int64_t>(std::trunc(double(SrcWidth) / ZW * 16384.0));
    const auto stepY = static_cast<int64_t>(std::trunc(double(SrcHeight) / ZH * 16384.0));
    // With SrcX = 10, SrcWidth = 5 and ZW = 10 the step is 8192, so cache column 3 reads mask
    // column 10 + (24576 >> 14) = 11 and column 9 reads 14. The step is rounded down, so the last
    // column cannot run past the rectangle. The outer entries are 9 and 15.
    FZoomCols[0] = int64_t(SrcX) - 1;
    for (int64_t x = 0; x < ZW; ++x) FZoomCols[static_cast<size_t>(x + 1)] = SrcX + ((x * stepX) >> 14);
    FZoomCols[static_cast<size_t>(ZW) + 1] = int64_t(SrcX) + SrcWidth;
    FZoomSrcRows[0] = int64_t(SrcY) - 1;
    for (int64_t y = 0; y < ZH; ++y) FZoomSrcRows[static_cast<size_t>(y + 1)] = SrcY + ((y * stepY) >> 14);
    FZoomSrcRows[static_cast<size_t>(ZH) + 1] = int64_t(SrcY) + SrcHeight;

    // The cache columns and rows whose source lies in the box (the tables only grow).
    FZoomCx1 = FZoomCy1 = 0;
    FZoomCx2 = FZoomCy2 = -1;
    int32_t bx1, by1, bx2, by2;
    // Still true, with an all-zero cache and empty ranges: DrawOutline then paints nothing, while
    // DrawOuter treats the whole area as unselected.
    if (!ClampedBox(bx1, by1, bx2, by2)) return true;
    // Finds the first entry not below lo and the last one not above hi, skipping the outer entry
    // at index 0. If none fits, last ends up before first and the loops over the range do not run.
    auto range = [](const std::vector<int64_t>& t, int64_t n, int64_t lo, int64_t hi, int64_t& first, int64_t& last) {
        first = 0;
        while (first < n && t[static_cast<size_t>(first + 1)] < lo) ++first;
        last = first - 1;
        while (last + 1 < n && t[static_cast<size_t>(last + 2)] <= hi) ++last;
    };
    range(FZoomCols, ZW, bx1, bx2, FZoomCx1, FZoomCx2);
    range(FZoomSrcRows, ZH, by1, by2, FZoomCy1, FZoomCy2);
    for (int64_t y = FZoomCy1; y <= FZoomCy2; ++y) {
        // These rows and columns all come from the clamped box, so GetScanLine does not throw and
        // sx stays inside the row.
        const auto sy = static_cast<int32_t>(FZoomSrcRows[static_cast<size_t>(y + 1)]);
        const uint8_t* m = GetScanLine(sy);
        uint8_t* row = ZoomRows[static_cast<size_t>(y)];
        for (int64_t x = FZoomCx1; x <= FZoomCx2; ++x) {
            const int64_t sx = FZoomCols[static_cast<size_t>(x + 1)];
            if (FBitsPerPixel == 1) {
                if (GetBit(m, sx)) PutBit(row, x, true);
            } else {
                row[x] = m[sx];
            }
        }
    }
    return true;
}

// Accepts coordinates from -1 to the cache size inclusive, one step beyond each side, which is as
// far as the outer table entries reach. FillZoomCache must have run first.
bool TVLMask::ZoomPixel(int64_t x, int64_t y) const {
    if (x >= 0 && y >= 0 && x < ZoomWidth && y < ZoomHeight) {
        const uint8_t* row = ZoomRows[static_cast<size_t>(y)];
        return ZoomBitsPerPixel == 1 ? GetBit(row, x) : row[x] != 0;
    }
    // Past the cache: what the mask holds just beyond the visible source rectangle.
    const int64_t sx = FZoomCols[static_cast<size_t>(x + 1)], sy = FZoomSrcRows[static_cast<size_t>(y + 1)];
    // Beyond the mask nothing is selected, so a selection touching the mask's edge gets an outline
    // there. One that is merely cut off by the visible rectangle gets none, because the real mask
    // pixel beyond it is read.
    if (sx < 0 || sy < 0 || sx >= FWidth || sy >= FHeight) return false;
    return GetPixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy)) != 0;
}

void TVLMask::DrawOutline(plat::TCanvas* Canvas, int32_t DstX, int32_t DstY, int32_t ZW, int32_t ZH, int32_t SrcX,
                          int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, int32_t Phase, plat::TColor Color1,
                          plat::TColor Color2) {
    if (!Canvas || !FillZoomCache(ZW, ZH, SrcX, SrcY, SrcWidth, SrcHeight)) return;
    for (int64_t y = FZoomCy1; y <= FZoomCy2; ++y) {
        for (int64_t x = FZoomCx1; x <= FZoomCx2; ++x) {
            if (!ZoomPixel(x, y)) continue;
            // A selected pixel belongs to the outline if at least one of its eight neighbours is
            // unselected, so the line lies on the inside of the selection.
            const bool border = !ZoomPixel(x - 1, y - 1) || !ZoomPixel(x, y - 1) || !ZoomPixel(x + 1, y - 1) ||
                                !ZoomPixel(x - 1, y) || !ZoomPixel(x + 1, y) || !ZoomPixel(x - 1, y + 1) ||
                                !ZoomPixel(x, y + 1) || !ZoomPixel(x + 1, y + 1);
            if (!border) continue;
            const int64_t px = int64_t(DstX) + x, py = int64_t(DstY) + y;
            if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) continue;
            // Makes diagonal dashes of four pixels in each colour: a sum of 10 leaves 2 and takes
            // Color2, a sum of 13 leaves 5 and takes Color1. Raising Phase from call to call makes
            // the dashes travel.
            const plat::TColor c = (px + py + Phase) % 8 < 4 ? Color2 : Color1;
            Canvas->SetPixels(static_cast<int32_t>(px), static_cast<int32_t>(py), c);
        }
    }
}

// Paints a checkerboard of grey over the part of the bitmap that is not selected. It needs 24-bit
// pixels, as three bytes are written for each one.
void TVLMask::DrawOuter(plat::TBitmap* Bitmap, int32_t DstX, int32_t DstY, int32_t ZW, int32_t ZH, int32_t SrcX,
                        int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight) {
    if (!Bitmap || Bitmap->BitsPerPixel() != 24 || !FillZoomCache(ZW, ZH, SrcX, SrcY, SrcWidth, SrcHeight)) return;
    // Limits the cache columns to those that land on the bitmap: DstX = -5 starts at column 5, and
    // DstX = 30 on a bitmap 100 wide stops before column 70. Rows are limited in the same way, so
    // ScanLine gets valid rows.
    const int64_t x1 = std::max<int64_t>(0, -int64_t(DstX)),
                  x2 = std::min<int64_t>(ZW, int64_t(Bitmap->Width()) - DstX);
    const int64_t y1 = std::max<int64_t>(0, -int64_t(DstY)),
                  y2 = std::min<int64_t>(ZH, int64_t(Bitmap->Height()) - DstY);
    for (int64_t y = y1; y < y2; ++y) {
        uint8_t* row = Bitmap->ScanLine(static_cast<int32_t>(DstY + y));
        for (int64_t x = x1; x < x2; ++x) {
            // Odd squares are skipped, so half of the picture still shows through. The pattern
            // counts from the zoomed picture's own corner and moves with it when DstX or DstY
            // changes.
            if (((x + y) & 1) != 0 || ZoomPixel(x, y)) continue;
            uint8_t* p = row + (DstX + x) * 3;
            p[0] = p[1] = p[2] = kOuterGrey;
        }
    }
}

}  // namespace velbrin
