/*
 * Takes 24-bit pictures apart into grey ones, and shifts or rearranges the channels of a picture
 * in place. The extracting functions differ only in the small function they hand to one of two
 * shared row loops, which allocate the outputs, copy each source row and write the grey pixels.
 * The in-place functions work on raw pixel bytes and save the old values before overwriting them.
 * Arguments are checked before anything is allocated or changed, so a refused call leaves its
 * bitmaps as they were.
 */
#include "imaging/proc/vlchannels.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"

namespace velbrin {

namespace {

// Refusing empty bitmaps here also keeps the division by Height in Progress and the clamps to h -
// 1 and w - 1 in VLShift valid.
bool Is24(TVLBitmap& Bitmap) { return Bitmap.GetPixelFormat() == vl24RGB && !Bitmap.IsEmpty(); }

// The product is formed in 64 bits so that a large y cannot overflow. Callers pass the row just
// finished, counted from 0, so a picture of 4 rows reports 0, 25, 50 and 75, and 100 is not
// reached.
inline void Progress(const TVLProgressEvent& OnProgress, plat::TObject* Sender, int32_t y, int32_t Height) {
    if (OnProgress) OnProgress(Sender, static_cast<int>(int64_t(y) * 100 / Height));
}

// Writes Grey(pixel) into every channel of Dest, a vl24RGB bitmap of Source's size, row by row.
// Source rows are copied first: Source and Dest may both be file-held.
template <typename F>
void GreyPicture(TVLBitmap& Source, TVLBitmap& Dest, const TVLProgressEvent& OnProgress, plat::TObject* Sender,
                 F&& Grey) {
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    // Allocation comes before the first read of Source, so Dest has to be a different bitmap; both
    // callers pass a newly made one.
    Dest.Allocate(w, h, vl24RGB);
    std::vector<TRGB> row(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        const TRGB* s = reinterpret_cast<const TRGB*>(Source.GetScanLine(y));
        std::copy(s, s + w, row.begin());
        TRGB* d = reinterpret_cast<TRGB*>(Dest.GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t g = Grey(row[size_t(x)]);
            d[x] = TRGB{g, g, g};
        }
        Progress(OnProgress, Sender, y, h);
    }
    Source.FreeAllMaps();
    Dest.FreeAllMaps();
}

// The three grey pictures at once, from Split(pixel, a, b, c).
template <typename F>
void ThreeGreyPictures(TVLBitmap& Source, TVLBitmap& A, TVLBitmap& B, TVLBitmap& C, const TVLProgressEvent& OnProgress,
                       plat::TObject* Sender, F&& Split) {
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    // The outputs are allocated before Source is read, which is why the callers turn away an
    // output that is Source itself.
    A.Allocate(w, h, vl24RGB);
    B.Allocate(w, h, vl24RGB);
    C.Allocate(w, h, vl24RGB);
    std::vector<TRGB> row(static_cast<size_t>(w));
    const size_t n = static_cast<size_t>(w);
    // One row of each component is held here, so Split runs once per pixel, and each output row is
    // fetched and filled before the next bitmap's row is asked for.
    std::vector<uint8_t> a(n), b(n), c(n);
    for (int32_t y = 0; y < h; ++y) {
        const TRGB* s = reinterpret_cast<const TRGB*>(Source.GetScanLine(y));
        std::copy(s, s + w, row.begin());
        for (size_t x = 0; x < size_t(w); ++x) Split(row[x], a[x], b[x], c[x]);
        auto put = [&](TVLBitmap& Dest, const std::vector<uint8_t>& Values) {
            TRGB* d = reinterpret_cast<TRGB*>(Dest.GetScanLine(y));
            for (size_t x = 0; x < size_t(w); ++x) d[x] = TRGB{Values[x], Values[x], Values[x]};
        };
        put(A, a);
        put(B, b);
        put(C, c);
        Progress(OnProgress, Sender, y, h);
    }
    for (TVLBitmap* bitmap : {&Source, &A, &B, &C}) bitmap->FreeAllMaps();
}

// The HSV component scaled to a byte: Trunc(v / M x 255).
inline uint8_t Scaled(int32_t V, int32_t M) { return static_cast<uint8_t>(std::clamp(V * 255 / M, 0, 255)); }

// Gives the byte position of a channel within a pixel, or -1 for any other character. The cast is
// needed because toupper is undefined for negative char values other than EOF.
int32_t ChannelOfLetter(char C) {
    switch (std::toupper(static_cast<unsigned char>(C))) {
        case 'B': return 0;
        case 'G': return 1;
        case 'R': return 2;
        default: return -1;
    }
}

}  // namespace

std::unique_ptr<TVLBitmap> _GetRGBChannel(TVLBitmap& Source, int32_t Channel, const TVLProgressEvent& OnProgress,
                                          plat::TObject* Sender) {
    if (!Is24(Source) || Channel < 0) return nullptr;
    const size_t c = size_t(std::min(Channel, 2));
    auto result = std::make_unique<TVLBitmap>();
    // The pixel is read as raw bytes, so the result depends on the memory order of TRGB's fields
    // rather than on their names.
    GreyPicture(Source, *result, OnProgress, Sender,
                [c](const TRGB& p) { return reinterpret_cast<const uint8_t*>(&p)[c]; });
    return result;
}

std::unique_ptr<TVLBitmap> _GetHSVChannel(TVLBitmap& Source, int32_t Component, const TVLProgressEvent& OnProgress,
                                          plat::TObject* Sender) {
    if (!Is24(Source)) return nullptr;
    if (Component != 1 && Component != 2) Component = 0;
    auto result = std::make_unique<TVLBitmap>();
    GreyPicture(Source, *result, OnProgress, Sender, [Component](const TRGB& p) {
        int32_t h, s, v;
        RGB2HSV(p, h, s, v);
        // Hue is scaled from 0..359 and the other two from 0..99, in integers: hue 180 gives 180 *
        // 255 / 359 = 127, and a value of 50 gives 50 * 255 / 99 = 128.
        return Component == 0 ? Scaled(h, 359) : Scaled(Component == 1 ? s : v, 99);
    });
    return result;
}

void _GetRGBChannelAll(TVLBitmap& Source, TVLBitmap& Red, TVLBitmap& Green, TVLBitmap& Blue,
                       const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!Is24(Source) || &Source == &Red || &Source == &Green || &Source == &Blue) return;
    ThreeGreyPictures(Source, Red, Green, Blue, OnProgress, Sender,
                      [](const TRGB& p, uint8_t& r, uint8_t& g, uint8_t& b) {
                          r = p.r;
                          g = p.g;
                          b = p.b;
                      });
}

void _GetHSVChannelAll(TVLBitmap& Source, TVLBitmap& Hue, TVLBitmap& Saturation, TVLBitmap& Value,
                       const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!Is24(Source) || &Source == &Hue || &Source == &Saturation || &Source == &Value) return;
    ThreeGreyPictures(Source, Hue, Saturation, Value, OnProgress, Sender,
                      [](const TRGB& p, uint8_t& h, uint8_t& s, uint8_t& v) {
                          int32_t hh, ss, vv;
                          RGB2HSV(p, hh, ss, vv);
                          h = Scaled(hh, 359);
                          s = Scaled(ss, 99);
                          v = Scaled(vv, 99);
                      });
}

// Works in two passes, copying the whole channel out and then writing it back displaced. With dx
// and dy of either sign, a single pass could overwrite bytes that later pixels still need.
void VLShift(TVLBitmap& Bitmap, int32_t dx, int32_t dy, int32_t Channel, int32_t Fill,
             const TVLProgressEvent& OnProgress, plat::TObject* Sender) {
    if (!Is24(Bitmap) || Channel < 0 || Channel > 2) return;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    // The channel as it was, one byte per pixel, read before any row is changed.
    std::vector<uint8_t> plane(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = Bitmap.GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) plane[size_t(y) * size_t(w) + size_t(x)] = row[3 * size_t(x) + size_t(Channel)];
    }
    // Keeps the low 8 bits, so 300 becomes 44. For a negative Fill this value goes unused, as the
    // edge branch below is taken instead.
    const uint8_t fill = static_cast<uint8_t>(Fill);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        // The source position is computed in 64 bits, because an extreme dy would overflow 32; the
        // same holds for sx.
        const int64_t sy = int64_t(y) - dy;
        for (int32_t x = 0; x < w; ++x) {
            const int64_t sx = int64_t(x) - dx;
            uint8_t v;
            // In a row 4 wide with dx 1 and dy 0, x = 3 takes column 2, while x = 0 looks at
            // column -1 and gets either Fill or, for a negative Fill, column 0.
            if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                v = plane[size_t(sy) * size_t(w) + size_t(sx)];
            else if (Fill < 0)
                v = plane[size_t(std::clamp<int64_t>(sy, 0, h - 1)) * size_t(w) +
                          size_t(std::clamp<int64_t>(sx, 0, w - 1))];
            else
                v = fill;
            row[3 * size_t(x) + size_t(Channel)] = v;
        }
        Progress(OnProgress, Sender, y, h);
    }
    Bitmap.FreeAllMaps();
}

bool _DisposeChannels(TVLBitmap& Bitmap, const std::string& Order, const TVLProgressEvent& OnProgress,
                      plat::TObject* Sender) {
    if (!Is24(Bitmap) || Order.size() < 3) return false;
    // The index is the byte to be written and the entry is the old byte it comes from, so "RGB"
    // gives {2, 1, 0}. Letters may repeat: "RRR" copies red into all three channels.
    const int32_t from[3] = {ChannelOfLetter(Order[0]), ChannelOfLetter(Order[1]), ChannelOfLetter(Order[2])};
    if (from[0] < 0 || from[1] < 0 || from[2] < 0) return false;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = Bitmap.GetScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = row + 3 * size_t(x);
            // All three bytes are saved first, since p[0] is overwritten before the other two are
            // worked out. With "RGB", bytes 10, 20, 30 become 30, 20, 10.
            const uint8_t old[3] = {p[0], p[1], p[2]};
            p[0] = old[from[0]];
            p[1] = old[from[1]];
            p[2] = old[from[2]];
        }
        Progress(OnProgress, Sender, y, h);
    }
    Bitmap.FreeAllMaps();
    return true;
}

}  // namespace velbrin
