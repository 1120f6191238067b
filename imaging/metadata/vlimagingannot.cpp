#include "imaging/metadata/vlimagingannot.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vldib.h"
#include "imaging/core/vlscreendpi.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/metafile.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

constexpr int32_t kRecordDefaultBlock = 2;
constexpr int32_t kRecordAttributes = 5;
constexpr int32_t kRecordMarkBlock = 6;
constexpr size_t kNameSize = 8;
constexpr size_t kRotationSize = 56;

int32_t GetI32(const uint8_t* P) { return static_cast<int32_t>(VLGetLE32(P)); }
void PutI32(uint8_t* P, int32_t Value) { VLPutLE32(P, static_cast<uint32_t>(Value)); }

int32_t ClampToInt32(double Value) {
    if (!(Value >= double(INT32_MIN))) return INT32_MIN;  // also NaN
    if (Value > double(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(Value);
}

// ---------------------------------------------------------------------------------------------
// Reading

// A span of the block; Data nullptr when the named block was not seen for the current mark.
struct TSpan {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    bool Present() const { return Data != nullptr; }
};

// The named blocks of the mark being read; a block of the same name replaces the earlier one.
// The rotation record, file name, group and index are not kept in marks and are not stored.
struct TMarkBlocks {
    TSpan AnoDat, DIB, AnText;
};

// True when the DIB's header names a layout the DIB import fills with pixels and a non-empty size,
// so that a mark gets a picture only from data that can give one.
bool DIBIsReadable(const TSpan& DIB) {
    plat::TBitmapInfoHeader h;
    if (!VLReadBitmapInfoHeader(DIB.Data, DIB.Size, h)) return false;
    if (h.biWidth < 1 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
    if (h.biCompression > plat::BI_BITFIELDS) return false;
    switch (h.biBitCount) {
        case 1:
        case 4:
        case 8: return true;
        case 16: return h.biCompression == plat::BI_RGB || h.biCompression == plat::BI_BITFIELDS;
        case 24: return h.biCompression == plat::BI_RGB;
        case 32: return h.biCompression == plat::BI_RGB || h.biCompression == plat::BI_BITFIELDS;
        default: return false;
    }
}

class TBlockParser {
public:
    TBlockParser(const uint8_t* Data, size_t Size, std::vector<std::unique_ptr<TVLImagingObject>>& Out)
        : FIn(Data, Size, /*LittleEndian=*/true), FOut(Out) {}

    void Run() {
        int32_t flag;
        if (FIn.Size() < 8 || !FIn.Skip(4) || !FIn.I32(flag)) return;
        if (flag != 0 && flag != 1) return;  // a layout this reader does not know
        FExtraAfterSize = flag == 0 ? 4 : 0;
        while (FIn.Remaining() > 0) {
            if (!Record()) return;  // malformed: the mark being read is dropped
        }
        FinishMark();
    }

private:
    bool Record() {
        int32_t type, stated;
        if (!FIn.I32(type) || !FIn.I32(stated)) return false;
        switch (type) {
            case kRecordAttributes: {
                const uint8_t* attributes;
                if (!FIn.Bytes(VLAnnotAttribSize, attributes)) return false;
                if (!FinishMark()) return false;
                std::memcpy(FPending.data(), attributes, VLAnnotAttribSize);
                return true;
            }
            case kRecordDefaultBlock:
            case kRecordMarkBlock: return NamedBlock(type == kRecordMarkBlock);
            default:
                // Another kind of record: passed over by its stated size.
                return stated >= 0 && FIn.Skip(uint64_t(stated));
        }
    }

    bool NamedBlock(bool OfMark) {
        if (FIn.Remaining() < kNameSize + 4 + FExtraAfterSize) return false;
        const uint8_t* name = nullptr;
        int32_t dataSize = 0;
        FIn.Bytes(kNameSize, name);
        FIn.I32(dataSize);
        FIn.Skip(FExtraAfterSize);
        const size_t nameLen = static_cast<size_t>(std::find(name, name + kNameSize, uint8_t(0)) - name);
        const std::string_view n(reinterpret_cast<const char*>(name), nameLen);
        const uint8_t* data;
        if (dataSize < 0 || !FIn.Bytes(uint64_t(dataSize), data)) return false;
        const TSpan span{data, size_t(dataSize)};
        // Default blocks belong to no mark and are not kept.
        if (!OfMark) return true;
        if (n == "OiAnoDat")
            FBlocks.AnoDat = span;
        else if (n == "OiDIB")
            FBlocks.DIB = span;
        else if (n == "OiAnText")
            FBlocks.AnText = span;
        return true;
    }

    // Turns the pending attribute record into a mark when its type is at least 1. False when its
    // blocks are malformed (the mark is then not made).
    bool FinishMark() {
        auto obj = std::make_unique<TVLImagingObject>();
        obj->Attributes = FPending;
        const int32_t type = obj->MarkType();
        FPending.fill(0);
        const TMarkBlocks blocks = std::exchange(FBlocks, TMarkBlocks{});
        if (type < 1) return true;

        if (type == VLAnnotEmbeddedImage && blocks.DIB.Present() && blocks.DIB.Size < plat::SizeOfBitmapInfoHeader)
            return false;  // not even a whole header
        if (type == VLAnnotEmbeddedImage && blocks.DIB.Present() && DIBIsReadable(blocks.DIB)) {
            auto image = std::make_unique<TVLBitmap>();
            try {
                _CopyDIB2BitmapEx(blocks.DIB.Data, blocks.DIB.Size, *image);
            } catch (const plat::Exception&) {
                return false;  // the header disagrees with the bytes that come with it
            } catch (const std::bad_alloc&) {
                return false;  // a picture too large to hold
            }
            obj->Image = std::move(image);
        }
        if ((type == VLAnnotStraightLine || type == VLAnnotFreehandLine) && blocks.AnoDat.Present()) {
            if (!ReadPoints(blocks.AnoDat, obj->Points)) return false;
        }
        if (type >= VLAnnotTypedText && type <= VLAnnotAttachedNote && blocks.AnText.Present()) {
            int32_t scale = 0;
            if (!ReadText(blocks.AnText, obj->Text, scale)) return false;
            // Font height from the creation scale to the screen's resolution; a zero scale or
            // resolution gives no conversion and leaves the height as it is.
            if (scale != 0 && gSystemDPIY > 0) {
                const double h = 72000.0 / scale * obj->FontHeight() / gSystemDPIY;
                obj->SetAttribInt(VLAnnotOffFont, ClampToInt32(std::nearbyint(h)));
            }
        }
        FOut.push_back(std::move(obj));
        return true;
    }

    // int32 maximum count, int32 count n, n x (int32 x, int32 y).
    static bool ReadPoints(const TSpan& S, std::vector<plat::TPoint>& Points) {
        TVLByteReader r(S.Data, S.Size, /*LittleEndian=*/true);
        int32_t n;
        if (!r.Skip(4) || !r.I32(n)) return false;
        if (n < 0 || uint64_t(n) > r.Remaining() / 8) return false;
        Points.resize(size_t(n));
        for (plat::TPoint& p : Points) {
            r.I32(p.X);
            r.I32(p.Y);
        }
        return true;
    }

    // int32 orientation, int32 reserved, int32 creation scale, int32 length, zero-terminated text.
    static bool ReadText(const TSpan& S, std::string& Text, int32_t& Scale) {
        TVLByteReader r(S.Data, S.Size, /*LittleEndian=*/true);
        int32_t scale, length;
        if (!r.Skip(8) || !r.I32(scale) || !r.I32(length)) return false;
        Scale = scale;
        const uint8_t* first;
        r.Peek(r.Remaining(), first);
        const uint8_t* last = first + r.Remaining();
        const uint8_t* zero = std::find(first, last, uint8_t(0));
        if (zero == last) return false;
        Text.assign(reinterpret_cast<const char*>(first), size_t(zero - first));
        return true;
    }

    TVLByteReader FIn;
    std::vector<std::unique_ptr<TVLImagingObject>>& FOut;
    size_t FExtraAfterSize = 0;
    std::array<uint8_t, VLAnnotAttribSize> FPending{};
    TMarkBlocks FBlocks;
};

// ---------------------------------------------------------------------------------------------
// Writing

class TBlockWriter {
public:
    void I32(int32_t Value) { FOut.U32(static_cast<uint32_t>(Value)); }
    void Bytes(const void* Data, size_t Size) { FOut.Bytes(Data, Size); }
    void Zeros(size_t Count) { FOut.Zeros(Count); }

    // Record header and block name of a named block; answers the place of its data size, which
    // EndBlock patches with the number of bytes written after it.
    size_t BeginBlock(int32_t RecordType, std::string_view Name) {
        I32(RecordType);
        I32(int32_t(kNameSize + 4));
        char name[kNameSize] = {};
        std::memcpy(name, Name.data(), std::min(Name.size(), kNameSize));
        Bytes(name, kNameSize);
        const size_t at = size_t(FOut.Size());
        I32(0);
        return at;
    }
    void EndBlock(size_t At) {
        const uint64_t size = FOut.Size() - (At + 4);
        if (size > uint64_t(INT32_MAX)) throw plat::EOutOfMemory("Annotation block too large");
        FOut.PutU32At(At, uint32_t(size));
    }
    // A named block holding a text and its terminating zero.
    void TextBlock(int32_t RecordType, std::string_view Name, std::string_view Text) {
        const size_t at = BeginBlock(RecordType, Name);
        Bytes(Text.data(), Text.size());
        Zeros(1);
        EndBlock(at);
    }

    const std::vector<uint8_t>& Result() const { return FOut.Data(); }

private:
    TVLByteWriter FOut{/*LittleEndian=*/true};
};

// ---------------------------------------------------------------------------------------------
// Drawing

// The samples one mark covers inside a box of the destination: S x S samples per pixel (S is 1
// or 2), each taken at its centre and kept as one bit of the pixel's byte. Marks are built as a
// union of shapes and blended once, so that overlapping parts of a translucent stroke are not
// darkened twice.
class TCoverage {
public:
    TCoverage(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t S)
        : FX0(X0),
          FY0(Y0),
          FW(X1 - X0 + 1),
          FH(Y1 - Y0 + 1),
          FS(S),
          FAll(uint8_t((1u << (S * S)) - 1)),
          FBits(size_t(FW) * size_t(FH), uint8_t(0)) {}

    int32_t X0() const { return FX0; }
    int32_t Y0() const { return FY0; }
    int32_t Width() const { return FW; }
    int32_t Height() const { return FH; }
    int32_t SamplesPerPixel() const { return FS * FS; }

    // Covered samples of pixel (X0 + X, Y0 + Y).
    int32_t Count(int32_t X, int32_t Y) const { return std::popcount(FBits[size_t(Y) * size_t(FW) + size_t(X)]); }

    // Every sample of the pixels Left..Right, Top..Bottom (inclusive), cut to the box.
    void FillPixels(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) {
        const int64_t x1 = std::max<int64_t>(Left, FX0), x2 = std::min<int64_t>(Right, FX0 + FW - 1);
        const int64_t y1 = std::max<int64_t>(Top, FY0), y2 = std::min<int64_t>(Bottom, FY0 + FH - 1);
        for (int64_t y = y1; y <= y2; ++y)
            for (int64_t x = x1; x <= x2; ++x) Pixel(x, y) = FAll;
    }

    // Pixels of a one-pixel line from pixel A to pixel B, both ends included: one pixel per step
    // along the longer axis, the other coordinate rounded (halves up).
    void ThinLine(int64_t AX, int64_t AY, int64_t BX, int64_t BY) {
        const int64_t dx = BX - AX, dy = BY - AY;
        if (dx == 0 && dy == 0) {
            FillPixels(AX, AY, AX, AY);
            return;
        }
        const bool xMajor = std::llabs(dx) >= std::llabs(dy);
        // Walk the major axis over the part of the segment inside the box only.
        const int64_t a0 = xMajor ? AX : AY, a1 = xMajor ? BX : BY;
        const int64_t lo = xMajor ? FX0 : FY0, hi = xMajor ? FX0 + FW - 1 : FY0 + FH - 1;
        const int64_t from = std::max(std::min(a0, a1), lo), to = std::min(std::max(a0, a1), hi);
        const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
        const int64_t m0 = xMajor ? AY : AX;
        for (int64_t a = from; a <= to; ++a) {
            // floor((2 (a - a0) minor + major) / (2 major)): the minor offset rounded
            __int128 n2 = 2 * (__int128(a - a0) * minor) + major, d2 = 2 * __int128(major);
            if (d2 < 0) {
                n2 = -n2;
                d2 = -d2;
            }
            __int128 q = n2 / d2;
            if (n2 % d2 != 0 && n2 < 0) --q;
            const int64_t m = m0 + int64_t(q);
            const int64_t x = xMajor ? a : m, y = xMajor ? m : a;
            if (x >= FX0 && x < FX0 + FW && y >= FY0 && y < FY0 + FH) Pixel(x, y) = FAll;
        }
    }

    // Samples whose centres lie within Radius of the segment between the centres of pixels A
    // and B: a stroke with round ends. Each sample row is visited only over the stretch the
    // stroke can reach there, so the work follows the stroke's area, not its bounding box.
    void Capsule(int64_t AX, int64_t AY, int64_t BX, int64_t BY, double Radius) {
        const double ax = AX + 0.5, ay = AY + 0.5, bx = BX + 0.5, by = BY + 0.5;
        const double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
        const int64_t reach = int64_t(std::ceil(Radius)) + 1;
        const int64_t y1 = std::max<int64_t>(std::min(AY, BY) - reach, FY0);
        const int64_t y2 = std::min<int64_t>(std::max(AY, BY) + reach, FY0 + FH - 1);
        // A tiny shift of every sample decides centres that lie exactly on the edge.
        constexpr double kTie = 1e-7;
        const double r2 = Radius * Radius;
        auto inside = [&](double px, double py) {
            double t = len2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double ex = px - (ax + t * vx), ey = py - (ay + t * vy);
            return ex * ex + ey * ey <= r2;
        };
        for (int64_t y = y1; y <= y2; ++y) {
            for (int32_t j = 0; j < FS; ++j) {
                const double py = double(y) + (j + 0.5) / FS - kTie;
                double lo, hi;
                if (!RowSpan(ax, ay, vx, vy, len2, Radius, py, lo, hi)) continue;
                const int64_t x1 = std::max<int64_t>(int64_t(std::floor(lo)) - 1, FX0);
                const int64_t x2 = std::min<int64_t>(int64_t(std::ceil(hi)) + 1, FX0 + FW - 1);
                for (int64_t x = x1; x <= x2; ++x)
                    for (int32_t i = 0; i < FS; ++i)
                        if (inside(double(x) + (i + 0.5) / FS - kTie, py)) Pixel(x, y) |= uint8_t(1u << (j * FS + i));
            }
        }
    }

private:
    uint8_t& Pixel(int64_t X, int64_t Y) { return FBits[size_t(Y - FY0) * size_t(FW) + size_t(X - FX0)]; }

    // The x extent of the stroke on the row at height Py: the union of the two end discs and of
    // the band along the segment (a stroke is convex, so the union is one stretch). False when
    // the row misses it.
    static bool RowSpan(double Ax, double Ay, double Vx, double Vy, double Len2, double R, double Py, double& Lo,
                        double& Hi) {
        Lo = std::numeric_limits<double>::infinity();
        Hi = -Lo;
        auto disc = [&](double cx, double cy) {
            const double d = Py - cy;
            if (d * d > R * R) return;
            const double h = std::sqrt(R * R - d * d);
            Lo = std::min(Lo, cx - h);
            Hi = std::max(Hi, cx + h);
        };
        disc(Ax, Ay);
        disc(Ax + Vx, Ay + Vy);
        if (Len2 > 0 && Vy != 0) {
            // Points (x, Py) with 0 <= t <= 1 and distance from the line <= R, both linear in x.
            const double len = std::sqrt(Len2);
            double bLo = -std::numeric_limits<double>::infinity(), bHi = -bLo;
            auto clip = [&](double k, double c, double low, double high) {  // low <= k x + c <= high
                if (k == 0) {
                    if (c < low || c > high) bLo = 1, bHi = 0;
                    return;
                }
                double u = (low - c) / k, w = (high - c) / k;
                if (u > w) std::swap(u, w);
                bLo = std::max(bLo, u);
                bHi = std::min(bHi, w);
            };
            // t = ((x - Ax) Vx + (Py - Ay) Vy) / Len2
            clip(Vx / Len2, ((Py - Ay) * Vy - Ax * Vx) / Len2, 0.0, 1.0);
            // signed distance = ((x - Ax) Vy - (Py - Ay) Vx) / len
            clip(Vy / len, (-Ax * Vy - (Py - Ay) * Vx) / len, -R, R);
            if (bLo <= bHi) {
                Lo = std::min(Lo, bLo);
                Hi = std::max(Hi, bHi);
            }
        }
        return Lo <= Hi;
    }

    int32_t FX0, FY0, FW, FH, FS;
    uint8_t FAll;
    std::vector<uint8_t> FBits;
};

// Clip box of a mark on a Width x Height destination: the extent Left..Right, Top..Bottom grown
// by Grow pixels. False when nothing of it lies on the destination.
bool ClipBox(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom, int64_t Grow, int32_t Width, int32_t Height,
             int32_t& X0, int32_t& Y0, int32_t& X1, int32_t& Y1) {
    const int64_t x0 = std::max<int64_t>(Left - Grow, 0), y0 = std::max<int64_t>(Top - Grow, 0);
    const int64_t x1 = std::min<int64_t>(Right + Grow, Width - 1), y1 = std::min<int64_t>(Bottom + Grow, Height - 1);
    if (x0 > x1 || y0 > y1) return false;
    X0 = int32_t(x0);
    Y0 = int32_t(y0);
    X1 = int32_t(x1);
    Y1 = int32_t(y1);
    return true;
}

// Moves every covered pixel toward Color by Alpha (0..255) times its covered share; an opaque
// pixel fully covered takes Color exactly.
void Blend(TVLBitmap& Dest, const TCoverage& C, const TRGB& Color, int32_t Alpha) {
    const int32_t den = 255 * C.SamplesPerPixel();
    const int32_t v[3] = {Color.b, Color.g, Color.r};
    for (int32_t y = 0; y < C.Height(); ++y) {
        uint8_t* row = Dest.GetScanLine(C.Y0() + y);
        for (int32_t x = 0; x < C.Width(); ++x) {
            const int32_t c = C.Count(x, y);
            if (c == 0) continue;
            uint8_t* p = row + 3 * (int64_t(C.X0()) + x);
            const int32_t a = Alpha * c;
            for (int k = 0; k < 3; ++k) {
                const int32_t num = a * (v[k] - p[k]);
                const int32_t step = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
                p[k] = static_cast<uint8_t>(std::clamp(p[k] + step, 0, 255));
            }
        }
    }
    Dest.FreeAllMaps();
}

// Highlighting of a rectangle: every pixel keeps only the bits of Color (bitwise and).
void AndRect(TVLBitmap& Dest, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, const TRGB& Color) {
    for (int32_t y = Y0; y <= Y1; ++y) {
        uint8_t* row = Dest.GetScanLine(y);
        for (int32_t x = X0; x <= X1; ++x) {
            uint8_t* p = row + 3 * int64_t(x);
            p[0] &= Color.b;
            p[1] &= Color.g;
            p[2] &= Color.r;
        }
    }
    Dest.FreeAllMaps();
}

struct TBox {
    int64_t Left, Top, Right, Bottom;  // ordered, inclusive
};

TBox OrderedBounds(const TVLImagingObject& Obj) {
    const plat::TRect r = Obj.Bounds();
    return {std::min<int64_t>(r.Left, r.Right), std::min<int64_t>(r.Top, r.Bottom), std::max<int64_t>(r.Left, r.Right),
            std::max<int64_t>(r.Top, r.Bottom)};
}

void DrawLines(TVLBitmap& Dest, const TVLImagingObject& Obj, bool Polyline, int32_t S) {
    const size_t n = Polyline ? Obj.Points.size() : std::min<size_t>(Obj.Points.size(), 2);
    if (n < 2) return;
    const plat::TRect b = Obj.Bounds();
    std::vector<std::pair<int64_t, int64_t>> pts(n);
    for (size_t i = 0; i < n; ++i) pts[i] = {int64_t(Obj.Points[i].X) + b.Left, int64_t(Obj.Points[i].Y) + b.Top};
    // A freehand line whose points all coincide draws nothing.
    if (Polyline && std::all_of(pts.begin(), pts.end(), [&](const auto& p) { return p == pts[0]; })) return;

    int64_t l = pts[0].first, t = pts[0].second, r = l, bt = t;
    for (const auto& p : pts) {
        l = std::min(l, p.first);
        r = std::max(r, p.first);
        t = std::min(t, p.second);
        bt = std::max(bt, p.second);
    }
    const int32_t width = std::max(Obj.LineWidth(), 1);
    int32_t x0, y0, x1, y1;
    if (!ClipBox(l, t, r, bt, width / 2 + 1, Dest.GetWidth(), Dest.GetHeight(), x0, y0, x1, y1)) return;
    TCoverage cov(x0, y0, x1, y1, S);
    for (size_t i = 0; i + 1 < n; ++i) {
        if (width == 1 && S == 1)
            cov.ThinLine(pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second);
        else
            cov.Capsule(pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second, width / 2.0);
    }
    Blend(Dest, cov, Obj.Color1(), Obj.Highlighting() ? 127 : 255);
}

// A rectangle mark, or (Highlight false) the background of a note, which never highlights.
void DrawRect(TVLBitmap& Dest, const TVLImagingObject& Obj, bool Filled, const TRGB& Color, bool Highlight) {
    const TBox box = OrderedBounds(Obj);
    int32_t x0, y0, x1, y1;
    if (!ClipBox(box.Left, box.Top, box.Right, box.Bottom, 0, Dest.GetWidth(), Dest.GetHeight(), x0, y0, x1, y1))
        return;
    if (Highlight) {
        AndRect(Dest, x0, y0, x1, y1, Color);
        return;
    }
    TCoverage cov(x0, y0, x1, y1, 1);
    if (Filled) {
        cov.FillPixels(box.Left, box.Top, box.Right, box.Bottom);
    } else {
        const int64_t w = std::max(Obj.LineWidth(), 1);
        cov.FillPixels(box.Left, box.Top, box.Right, box.Top + w - 1);
        cov.FillPixels(box.Left, box.Bottom - w + 1, box.Right, box.Bottom);
        cov.FillPixels(box.Left, box.Top, box.Left + w - 1, box.Bottom);
        cov.FillPixels(box.Right - w + 1, box.Top, box.Right, box.Bottom);
    }
    Blend(Dest, cov, Color, 255);
}

void DrawImage(TVLBitmap& Dest, const TVLImagingObject& Obj) {
    if (!Obj.Image || Obj.Image->IsEmpty()) return;
    const TBox box = OrderedBounds(Obj);
    const int64_t w = box.Right - box.Left + 1, h = box.Bottom - box.Top + 1;
    if (w > INT32_MAX || h > INT32_MAX) return;
    TVLBitmap& image = *Obj.Image;
    image.RenderToTVLBitmapEx(Dest, int32_t(box.Left), int32_t(box.Top), int32_t(w), int32_t(h), 0, 0, image.GetWidth(),
                              image.GetHeight(), 255, rfNone, vllNormal);
}

void DrawMark(TVLBitmap& Dest, const TVLImagingObject& Obj, int32_t S) {
    switch (Obj.MarkType()) {
        case VLAnnotEmbeddedImage: DrawImage(Dest, Obj); break;
        case VLAnnotStraightLine: DrawLines(Dest, Obj, false, S); break;
        case VLAnnotFreehandLine: DrawLines(Dest, Obj, true, S); break;
        case VLAnnotHollowRect: DrawRect(Dest, Obj, false, Obj.Color1(), Obj.Highlighting()); break;
        case VLAnnotFilledRect: DrawRect(Dest, Obj, true, Obj.Color1(), Obj.Highlighting()); break;
        case VLAnnotAttachedNote:
            // The note's background; its text is drawn with the others' (DrawTexts).
            DrawRect(Dest, Obj, true, Obj.Color1(), false);
            break;
        default: break;  // typed text and stamps: text only (DrawTexts)
    }
}

bool IsTextMark(const TVLImagingObject& Obj) {
    return Obj.MarkType() >= VLAnnotTypedText && Obj.MarkType() <= VLAnnotAttachedNote && !Obj.Text.empty();
}

// The texts of the text and note marks, line by line from the top-left corner of their bounds and
// clipped to them, in the mark's font (its height in points at the screen's resolution), through
// the platform's text painter; nothing is drawn while none is installed (no fonts without it).
void DrawTexts(TVLBitmap& Dest, const std::vector<std::unique_ptr<TVLImagingObject>>& Objects) {
    const plat::TMetafileTextPainter& paint = plat::GetMetafileTextPainter();
    if (!paint || std::none_of(Objects.begin(), Objects.end(), [](const auto& o) { return IsTextMark(*o); })) return;
    plat::TBitmap canvas;
    Dest.CopyToTBitmap(&canvas);
    const double dpi = gSystemDPIY > 0 ? gSystemDPIY : 96;
    for (const auto& obj : Objects) {
        if (!IsTextMark(*obj)) continue;
        const plat::TRect b = obj->Bounds();
        plat::TMetafileText t;
        t.Height = std::clamp(std::abs(double(obj->FontHeight())) / 72.0 * dpi, 1.0, 4096.0);
        t.Weight = obj->AttribInt(VLAnnotOffFontWeight);
        t.Italic = obj->Attributes[VLAnnotOffFontItalic] != 0;
        t.Underline = obj->Attributes[VLAnnotOffFontItalic + 1] != 0;
        t.StrikeOut = obj->Attributes[VLAnnotOffFontItalic + 2] != 0;
        const auto* face = reinterpret_cast<const char*>(obj->Attributes.data() + VLAnnotOffFontFaceName);
        t.FaceName.assign(face, strnlen(face, 32));
        const TRGB c = obj->MarkType() == VLAnnotAttachedNote ? obj->Color2() : obj->Color1();
        t.Color = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16;
        t.Clip = {std::min(b.Left, b.Right), std::min(b.Top, b.Bottom), std::max(b.Left, b.Right) + 1,
                  std::max(b.Top, b.Bottom) + 1};
        t.X = t.Clip.Left;
        t.Y = t.Clip.Top;
        std::string_view rest(obj->Text.c_str());
        while (!rest.empty() && t.Y < t.Clip.Bottom) {
            const size_t end = rest.find_first_of("\r\n");
            t.Text = std::string(rest.substr(0, end));
            if (!t.Text.empty()) paint(canvas, t);
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + (rest.compare(end, 2, "\r\n") == 0 ? 2 : 1));
            t.Y += t.Height * 1.15;
        }
    }
    Dest.CopyFromTBitmap(&canvas);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TVLImagingObject::TVLImagingObject() = default;
TVLImagingObject::~TVLImagingObject() = default;

void TVLImagingObject::Assign(const TVLImagingObject& Source) {
    if (&Source == this) return;
    Attributes = Source.Attributes;
    Points = Source.Points;
    Text = Source.Text;
    if (Source.Image) {
        auto image = std::make_unique<TVLBitmap>();
        image->Assign(Source.Image.get());
        Image = std::move(image);
    } else {
        Image.reset();
    }
}

int32_t TVLImagingObject::AttribInt(size_t Offset) const {
    return Offset + 4 <= VLAnnotAttribSize ? GetI32(Attributes.data() + Offset) : 0;
}

void TVLImagingObject::SetAttribInt(size_t Offset, int32_t Value) {
    if (Offset + 4 <= VLAnnotAttribSize) PutI32(Attributes.data() + Offset, Value);
}

plat::TRect TVLImagingObject::Bounds() const {
    return {AttribInt(VLAnnotOffBounds), AttribInt(VLAnnotOffBounds + 4), AttribInt(VLAnnotOffBounds + 8),
            AttribInt(VLAnnotOffBounds + 12)};
}

TRGB TVLImagingObject::AttribColor(size_t Offset) const {
    return TRGB{Attributes[Offset], Attributes[Offset + 1], Attributes[Offset + 2]};
}

TVLImagingAnnot::TVLImagingAnnot() = default;

TVLImagingAnnot::~TVLImagingAnnot() { Clear(); }

void TVLImagingAnnot::Clear() {
    for (auto& obj : FObjects) obj.reset();
    FObjects.clear();
}

void TVLImagingAnnot::Assign(const TVLImagingAnnot& Source) {
    if (&Source == this) return;
    // Copies are made first so that a failed copy leaves this set as it was.
    std::vector<std::unique_ptr<TVLImagingObject>> copies;
    copies.reserve(Source.FObjects.size());
    for (const auto& obj : Source.FObjects) {
        auto copy = std::make_unique<TVLImagingObject>();
        copy->Assign(*obj);
        copies.push_back(std::move(copy));
    }
    Clear();
    FObjects = std::move(copies);
}

TVLImagingObject& TVLImagingAnnot::GetObject(int32_t Index) {
    if (Index < 0 || Index >= GetObjectsCount())
        throw plat::EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return *FObjects[size_t(Index)];
}

const TVLImagingObject& TVLImagingAnnot::GetObject(int32_t Index) const {
    return const_cast<TVLImagingAnnot*>(this)->GetObject(Index);
}

void TVLImagingAnnot::LoadFromStandardBuffer(const void* Buffer, int32_t Length) {
    if (!Buffer || Length <= 0) return;
    TBlockParser(static_cast<const uint8_t*>(Buffer), size_t(Length), FObjects).Run();
}

void TVLImagingAnnot::SaveToStandardBuffer(std::unique_ptr<uint8_t[]>& Buffer, int32_t& Length) const {
    Buffer.reset();
    Length = 0;
    if (FObjects.empty()) return;
    TBlockWriter w;
    w.I32(0);
    w.I32(1);  // 32-bit layout
    w.TextBlock(kRecordDefaultBlock, "OiGroup", "0");
    w.TextBlock(kRecordDefaultBlock, "OiIndex", "1");
    for (size_t i = 0; i < FObjects.size(); ++i) {
        const TVLImagingObject& obj = *FObjects[i];
        w.I32(kRecordAttributes);
        w.I32(int32_t(VLAnnotAttribSize));
        w.Bytes(obj.Attributes.data(), VLAnnotAttribSize);
        const int32_t type = obj.MarkType();
        if (type == VLAnnotEmbeddedImage) {
            size_t at = w.BeginBlock(kRecordMarkBlock, "OiAnoDat");
            const int32_t rotation[6] = {1, 1000, gSystemDPIX, gSystemDPIY, gSystemDPIX, gSystemDPIY};
            for (int32_t v : rotation) w.I32(v);
            w.Zeros(kRotationSize - sizeof rotation);
            w.EndBlock(at);
            if (obj.Image && !obj.Image->IsEmpty()) {
                const TVLPackedDIB dib = _CopyBitmaptoDIBEx(*obj.Image, 0, 0, 0, 0);
                at = w.BeginBlock(kRecordMarkBlock, "OiDIB");
                w.Bytes(dib.Data(), dib.Size());
                w.EndBlock(at);
            }
        } else if (type == VLAnnotStraightLine || type == VLAnnotFreehandLine) {
            if (obj.Points.size() > size_t(INT32_MAX) / 8) throw plat::EOutOfMemory("Annotation block too large");
            const size_t at = w.BeginBlock(kRecordMarkBlock, "OiAnoDat");
            w.I32(int32_t(obj.Points.size()));
            w.I32(int32_t(obj.Points.size()));
            for (const plat::TPoint& p : obj.Points) {
                w.I32(p.X);
                w.I32(p.Y);
            }
            w.EndBlock(at);
        } else if (type >= VLAnnotTypedText && type <= VLAnnotAttachedNote) {
            // The text up to a zero byte, so that the stated length matches the terminated text.
            const std::string_view text(obj.Text.c_str());
            if (text.size() > size_t(INT32_MAX)) throw plat::EOutOfMemory("Annotation block too large");
            const size_t at = w.BeginBlock(kRecordMarkBlock, "OiAnText");
            w.I32(0);
            w.I32(1000);
            w.I32(gSystemDPIY > 0 ? 72000 / gSystemDPIY : 0);
            w.I32(int32_t(text.size()));
            w.Bytes(text.data(), text.size());
            w.Zeros(1);
            w.EndBlock(at);
        }
        w.TextBlock(kRecordMarkBlock, "OiGroup", "0");
        w.TextBlock(kRecordMarkBlock, "OiIndex", std::to_string(i));
    }
    const std::vector<uint8_t>& bytes = w.Result();
    if (bytes.size() > size_t(INT32_MAX)) throw plat::EOutOfMemory("Annotation block too large");
    Buffer = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(Buffer.get(), bytes.data(), bytes.size());
    Length = int32_t(bytes.size());
}

void TVLImagingAnnot::SaveToStream(plat::TStream&) const {}

void TVLImagingAnnot::LoadFromStream(plat::TStream&) {}

void TVLImagingAnnot::DrawToBitmap(TVLBitmap& Bitmap, bool Antialias) const {
    if (FObjects.empty() || Bitmap.IsEmpty()) return;
    const int32_t s = Antialias ? 2 : 1;
    const TVLPixelFormat format = Bitmap.GetPixelFormat();
    if (format == vl24RGB) {
        for (const auto& obj : FObjects) DrawMark(Bitmap, *obj, s);
        DrawTexts(Bitmap, FObjects);
        return;
    }
    TVLBitmap work;
    work.Assign(&Bitmap);
    work.ConvertToPixelFormat(vl24RGB);
    for (const auto& obj : FObjects) DrawMark(work, *obj, s);
    DrawTexts(work, FObjects);
    work.ConvertToPixelFormat(format);
    Bitmap.AssignImage(work);
}

}  // namespace velbrin
