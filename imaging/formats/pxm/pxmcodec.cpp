/*
 * Turns any-map data into bitmaps and back. Reading uses one token scanner for the header and for
 * plain numbers: ReadHeader fills a TPXMHeader, CheckRaster weighs it against the bytes left, the
 * bitmap is allocated, and TPXMRows decodes it row by row. The order matters, because a raw raster
 * starts right after the single byte that ends the last header token, and the size must be
 * accepted before memory is taken. Refusals travel as strings, empty meaning success, and end in
 * Progress.Abort. Writing is a separate path that picks a coding, converts a copy where needed and
 * sends the rows in runs.
 */
#include "imaging/formats/pxm/pxmcodec.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlchannelswap.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlsource.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/core/vlview.h"
#include "imaging/metadata/vlconvertcolor.h"

namespace velbrin {

namespace {

// The next byte, -1 at the end.
int NextByte(TVLSource& In) {
    uint8_t c;
    return In.U8(c) ? c : -1;
}

bool IsAlnum(int c) { return c >= 0 && std::isalnum(c); }

// One header token: a run of letters and digits (the byte that ends it is taken too), or "#"
// and the comment up to the end of the line, trimmed. Empty at the end of the stream.
std::string NextToken(TVLSource& In) {
    // Everything but letters, digits and # counts as a separator, so blanks, tabs and line ends of
    // either style need no handling of their own.
    int c = NextByte(In);
    while (c >= 0 && !IsAlnum(c) && c != '#') c = NextByte(In);
    std::string t;
    if (c < 0) return t;
    if (c == '#') {
        // The line end is taken with the comment. Of a CR LF pair the LF stays behind, and the
        // next call skips it as a separator.
        for (c = NextByte(In); c >= 0 && c != '\n' && c != '\r'; c = NextByte(In)) t += char(c);
        size_t a = 0, b = t.size();
        while (a < b && uint8_t(t[a]) <= ' ') ++a;
        while (b > a && uint8_t(t[b - 1]) <= ' ') --b;
        return "#" + t.substr(a, b - a);
    }
    // The loop takes exactly one byte beyond the token. Raw rasters depend on this: after the last
    // header number that byte is the separator, and the next one is picture data.
    for (; IsAlnum(c); c = NextByte(In)) t += char(c);
    return t;
}

// StrToIntDef(Token, -1), limited to what fits a 32-bit integer.
int64_t ToInt(const std::string& t) {
    // Ten digits reach at most 9999999999, so the sum below cannot overflow int64_t; 2147483647
    // passes and 2147483648 gives -1.
    if (t.empty() || t.size() > 10) return -1;
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v > INT32_MAX ? -1 : v;
}

struct TPXMHeader {
    int32_t Kind = 0;  // 1..6
    // -1 is both the starting value and ToInt's answer for an unreadable number, so either fails a
    // test for a positive value.
    int64_t Width = -1, Height = -1, Max = -1;
};

}  // namespace

// Decides on the first two numbers after the magic. The maximum and the raster are not looked at,
// so true does not promise that PXMReadStream will succeed.
bool TryPXM(plat::TStream& Stream) {
    const int64_t Pos = Stream.Position();
    TVLSource In(Stream, /*LittleEndian=*/false);
    std::vector<int64_t> Numbers;
    int32_t Kind = 0;
    bool Result = false;
    // Comments count towards the 501 tokens too, which bounds the number of tokens tried on a
    // stream that holds little but comment lines.
    for (int32_t i = 0; i < 501; ++i) {
        const std::string t = NextToken(In);
        if (t.empty()) break;
        if (t[0] == '#') continue;
        if (Kind == 0) {
            // The magic must be a token of its own: "P6" passes, "P63" does not.
            if (t.size() != 2 || t[0] != 'P' || t[1] < '1' || t[1] > '6') break;
            Kind = t[1] - '0';
            continue;
        }
        Numbers.push_back(ToInt(t));
        if (Numbers.size() == 2) {
            Result = Numbers[0] > 0 && Numbers[1] > 0;
            break;
        }
    }
    // Each break leads here, so a refusal rewinds the stream as well.
    Stream.SetPosition(Pos);
    return Result;
}

namespace {

// The signature, width, height and (for grey maps and pixmaps) the maximum sample value, with the
// comments met among them; the refusal, or empty when the header is whole.
std::string ReadHeader(TVLSource& In, TPXMHeader& H, TIOParamsVals& Params) {
    // Bitmaps have no maximum and are complete after three tokens; the other kinds raise this to
    // four once the signature is known. The loop stops at the last token needed, since what
    // follows may be raster and must not be searched for comments.
    int32_t Needed = 3;
    int32_t Have = 0;
    while (Have < Needed) {
        const std::string t = NextToken(In);
        if (t.empty()) break;
        if (t[0] == '#') {
            Params.PXM_Comments.Add(t.substr(1));
            continue;
        }
        if (Have == 0) {
            H.Kind = t.size() == 2 && t[0] == 'P' && t[1] >= '1' && t[1] <= '6' ? t[1] - '0' : 0;
            if (H.Kind == 0) return "no PBM, PGM or PPM signature";
            if (H.Kind != 1 && H.Kind != 4) Needed = 4;
        } else if (Have == 1) {
            H.Width = ToInt(t);
        } else if (Have == 2) {
            H.Height = ToInt(t);
        } else {
            H.Max = ToInt(t);
        }
        ++Have;
    }
    In.Sync();  // the stream stands just past the header
    // Tested before the ranges: a number that was not reached still holds -1 and would otherwise
    // be reported as a bad size.
    if (Have < Needed) return "header cut short";
    if (H.Width <= 0 || H.Height <= 0)
        return "declared size " + std::to_string(H.Width) + " x " + std::to_string(H.Height) + " is not a picture size";
    const bool Bits = H.Kind == 1 || H.Kind == 4;
    if (!Bits && (H.Max <= 0 || H.Max > 65535))
        return std::string("maximum sample value ") + std::to_string(H.Max) + " is out of range";
    return {};
}

// The bytes the raster needs at the least, against what the stream holds; the refusal, or empty.
std::string CheckRaster(const TPXMHeader& H, bool Wide, int64_t Avail) {
    const int64_t W = H.Width, Hgt = H.Height, Samples = H.Kind == 3 || H.Kind == 6 ? 3 : 1;
    // The size limits come first, so the products below are formed only for sizes that passed
    // them.
    if (!VLImageSizeAllowed(W, Hgt)) return VLImageSizeRefusal(W, Hgt);
    int64_t Least;
    // Plain bits may stand without separators, one byte each. Plain numbers take at least a digit
    // and a separator, with none after the last: 2 x 2 pixels of P3 need 2 * 4 * 3 - 1 = 23 bytes.
    // P4 rows are padded to whole bytes, so a width of 10 takes 2 bytes per row.
    if (H.Kind == 1)
        Least = W * Hgt;
    else if (H.Kind <= 3)
        Least = 2 * W * Hgt * Samples - 1;
    else if (H.Kind == 4)
        Least = Hgt * ((W + 7) / 8);
    else
        Least = W * Hgt * Samples * (Wide ? 2 : 1);
    // This is a lower bound. Extra bytes are accepted, and plain data that pass can still run out
    // in the row readers, as numbers may be longer than one digit.
    if (Least > Avail)
        return std::string("raster of ") + std::to_string(Least) + " bytes exceeds the " + std::to_string(Avail) +
               " bytes of the file";
    return {};
}

// The rows of the three codings: plain bits (P1), plain numbers (P2, P3) and raw bytes (P4 to P6).
// Each answers false when the data end before the last row.
class TPXMRows {
public:
    // Keeps references to the source, bitmap, header and progress record, which must outlive the
    // object. The bitmap must already be allocated in the format that the kind and Native call
    // for.
    TPXMRows(TVLSource& In, TVLBitmap& Bitmap, const TPXMHeader& H, bool Wide, bool Native, TProgressRec& Progress)
        : FIn(In),
          FBitmap(Bitmap),
          FH(H),
          FW(H.Width),
          FHgt(H.Height),
          FSamples(H.Kind == 3 || H.Kind == 6 ? 3 : 1),
          FMax(H.Max),
          FWide(Wide),
          FNative(Native),
          FProgress(Progress) {}

    bool Read() {
        if (FH.Kind == 1) return ReadPlainBits();
        if (FH.Kind <= 3) return ReadPlainNumbers();
        return ReadRaw();
    }

private:
    // The plain readers call this for a row cut short as well; ReadRaw leaves without it when a
    // read fails.
    void RowDone() {
        ++FProgress.StepsDone;
        if (FProgress.ProgressEvent)
            FProgress.ProgressEvent(FProgress.Sender, int32_t(FProgress.StepsDone * FProgress.PercentPerStep));
    }
    // A sample to 8 bits: Trunc(s / Max x 255); a 16-bit maximum of 65535 keeps the high byte.
    uint8_t To8(int64_t s) const {
        // Expects s in 0..FMax, which both callers ensure by limiting it first; a larger value
        // could wrap in the cast. With a maximum of 15, a 7 gives 7 * 255 / 15 = 119.
        if (FMax == 255) return uint8_t(s);
        if (FMax == 65535) return uint8_t(s >> 8);
        return uint8_t(s * 255 / FMax);
    }
    // A sample above the maximum counts as the maximum, in both depths.
    uint16_t To16(int64_t s) const {
        s = std::min(s, FMax);
        // With a maximum of 1023, 512 becomes 512 * 65535 / 1023 = 32799. The product can exceed a
        // signed 32-bit integer, hence int64_t.
        return uint16_t(FMax == 65535 ? s : s * 65535 / FMax);
    }
    // Pixel x of a vl24RGB row from its samples (red, green, blue, or one grey).
    void PutPixel(uint8_t* Row, int64_t x, const uint8_t* v) const {
        // The row is stored blue, green, red, so the file's order is reversed here.
        if (FSamples == 3) {
            Row[3 * x] = v[2];
            Row[3 * x + 1] = v[1];
            Row[3 * x + 2] = v[0];
        } else {
            std::memset(Row + 3 * x, v[0], 3);
        }
    }

    bool ReadPlainBits() {
        for (int64_t y = 0; y < FHgt; ++y) {
            uint8_t* Row = FBitmap.GetScanLine(int32_t(y));
            // The loop below only sets bits, so the row has to start at zero. Pixels of this row
            // that the data do not reach then stay black.
            std::memset(Row, 0, size_t(FBitmap.GetRowLen()));
            bool Short = false;
            for (int64_t x = 0; x < FW;) {
                const int c = NextByte(FIn);
                if (c < 0) {
                    Short = true;
                    break;
                }
                // Pixel 10 sets 0x80 >> 2 = 0x20 in byte 1. Characters other than 0 and 1 leave x
                // where it is, so the digits may be packed or spaced freely.
                if (c == '0') Row[x >> 3] |= uint8_t(0x80 >> (x & 7));  // 0 is white
                if (c == '0' || c == '1') ++x;
            }
            RowDone();
            if (Short) return false;
        }
        return true;
    }

    bool ReadPlainNumbers() {
        for (int64_t y = 0; y < FHgt; ++y) {
            uint8_t* Row = FBitmap.GetScanLine(int32_t(y));
            bool Short = false;
            for (int64_t x = 0; x < FW && !Short; ++x) {
                uint8_t v[3];
                for (int64_t k = 0; k < FSamples; ++k) {
                    const std::string t = NextToken(FIn);
                    if (t.empty()) {
                        Short = true;
                        break;
                    }
                    // ToInt answers -1 for a token that is no number, and the clamp turns that
                    // into 0, so To8 gets a value in its range.
                    const int64_t s = std::clamp<int64_t>(ToInt(t), 0, FMax);  // a comment counts 0
                    v[k] = To8(s);
                }
                // A pixel with a missing sample is not stored, because v is then only partly
                // filled.
                if (Short) break;
                PutPixel(Row, x, v);
            }
            RowDone();
            if (Short) return false;
        }
        return true;
    }

    bool ReadRaw() {
        // The length of a row in the file, which can differ from that of the bitmap row: 10 grey
        // pixels of 8 bits take 10 bytes here and 30 in vl24RGB.
        const int64_t RowBytes = FH.Kind == 4 ? (FW + 7) / 8 : FW * FSamples * (FWide ? 2 : 1);
        std::vector<uint8_t> Buf(static_cast<size_t>(RowBytes));
        // 8-bit pixmaps at full range are read straight into the rows.
        const bool Direct = FH.Kind == 6 && !FWide && FMax == 255;
        for (int64_t y = 0; y < FHgt; ++y) {
            uint8_t* Row = FBitmap.GetScanLine(int32_t(y));
            if (!FIn.Read(Direct ? Row : Buf.data(), uint64_t(RowBytes))) {
                // A failed direct read may leave part of a row in the bitmap, so this row and the
                // ones below it are cleared. The rows above keep their pixels.
                for (int64_t r = y; r < FHgt; ++r)
                    std::memset(FBitmap.GetScanLine(int32_t(r)), 0, size_t(FBitmap.GetRowLen()));
                return false;
            }
            if (Direct) {
                // The read put red first; swapping the outer bytes in place gives the blue-first
                // order of vl24RGB.
                for (int64_t x = 0; x < FW; ++x) std::swap(Row[3 * x], Row[3 * x + 2]);
            } else if (FH.Kind == 4) {
                for (int64_t i = 0; i < RowBytes; ++i) Row[i] = uint8_t(~Buf[size_t(i)]);  // 1 is black
            } else if (FNative) {
                auto* Out = reinterpret_cast<uint16_t*>(Row);
                // Samples keep the file's red, green, blue order, unlike in the 24-bit rows.
                // PXMWriteStream relies on the same order when it writes vl48RGB.
                for (int64_t i = 0; i < FW * FSamples; ++i) Out[i] = To16(VLGetBE16(Buf.data() + 2 * i));
            } else {
                for (int64_t x = 0; x < FW; ++x) {
                    uint8_t v[3];
                    for (int64_t k = 0; k < FSamples; ++k) {
                        const size_t i = size_t(x * FSamples + k);
                        const int64_t s = FWide ? VLGetBE16(Buf.data() + 2 * i) : Buf[i];
                        // Raw samples can exceed the declared maximum, so they are limited before
                        // To8 scales them.
                        v[k] = To8(std::min(s, FMax));
                    }
                    PutPixel(Row, x, v);
                }
            }
            RowDone();
        }
        return true;
    }

    TVLSource& FIn;
    TVLBitmap& FBitmap;
    const TPXMHeader& FH;
    const int64_t FW, FHgt, FSamples, FMax;
    const bool FWide, FNative;
    TProgressRec& FProgress;
};

}  // namespace

void PXMReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool Preview) {
    TVLSource In(Stream, /*LittleEndian=*/false);
    // ReadHeader adds to this list, so comments of an earlier picture have to go first.
    Params.PXM_Comments.Clear();
    TPXMHeader H;
    if (const std::string Why = ReadHeader(In, H, Params); !Why.empty()) return Progress.Abort(Why);
    const bool Plain = H.Kind <= 3, Bits = H.Kind == 1 || H.Kind == 4;
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;
    Params.Width = int32_t(std::min<int64_t>(H.Width, INT32_MAX));
    Params.Height = int32_t(std::min<int64_t>(H.Height, INT32_MAX));
    Params.SetDpiX(gDefaultDPIX);
    Params.SetDpiY(gDefaultDPIY);
    const bool Colour = H.Kind == 3 || H.Kind == 6;
    // Only raw samples count as wide. A plain file with a maximum above 255 is reported and
    // decoded with 8 bits per sample.
    const bool Wide = !Bits && !Plain && H.Max > 255;
    Params.BitsPerSample = Bits ? 1 : Wide ? 16 : 8;
    Params.SamplesPerPixel = Colour ? 3 : 1;
    // A preview ends before the raster is measured, so a file with a whole header but missing
    // pixels passes here and is refused on a full read.
    if (Preview) return;

    if (const std::string Why = CheckRaster(H, Wide, int64_t(In.Remaining())); !Why.empty()) return Progress.Abort(Why);
    // The native formats apply to wide samples alone; for 8-bit data the request changes nothing.
    const bool Native = Params.IsNativePixelFormat && Wide;
    TVLPixelFormat Format = Bits ? vl1g : vl24RGB;
    if (Native) Format = Colour ? vl48RGB : vl16g;
    Bitmap.Allocate(int32_t(H.Width), int32_t(H.Height), Format);
    Progress.PercentPerStep = 100.0 / double(H.Height);
    Progress.StepsDone = 0;
    // When the data run out, the bitmap stays allocated with what was decoded, and the stream is
    // still synchronised before the abort is set.
    const bool Whole = TPXMRows(In, Bitmap, H, Wide, Native, Progress).Read();
    In.Sync();
    if (!Whole) Progress.Abort("pixel data end before the last row");
}

void PXMWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    const TVLPixelFormat Fmt = Bitmap.PixelFormat();
    enum { P4, P5, P6Wide, P6Raw48, P6 } Kind;
    // The order of the tests decides where several fit. A vl1g bitmap becomes P4 whatever Params
    // ask for. A vl48RGB bitmap keeps 16 bits even when 8 bits and 3 samples are asked for, but 8
    // bits and 1 sample make it P5.
    if ((Params.BitsPerSample == 1 && Params.SamplesPerPixel == 1) || Fmt == vl1g)
        Kind = P4;
    else if (Params.BitsPerSample == 8 && Params.SamplesPerPixel == 1)
        Kind = P5;
    else if (Params.BitsPerSample == 16 && Params.SamplesPerPixel == 3 && Fmt == vl24RGB)
        Kind = P6Wide;
    else if (Fmt == vl48RGB)
        Kind = P6Raw48;
    else if ((Params.BitsPerSample == 8 && Params.SamplesPerPixel == 3) || Fmt == vl24RGB)
        Kind = P6;
    else
        return Progress.Abort("this pixel format cannot be saved as PBM, PGM or PPM");
    // The code below needs this: RowBytes is a divisor and H the upper limit of a clamp, so both
    // must be at least 1.
    if (W <= 0 || H <= 0) return Progress.Abort("no picture to save");

    // The rows to write in the format they are read from; the caller's bitmap stays as it is.
    TVLBitmap* Src = &Bitmap;
    std::unique_ptr<TVLBitmap> Copy;
    const TVLPixelFormat Want = Kind == P4 ? vl1g : Kind == P6Raw48 ? vl48RGB : vl24RGB;
    // Copy owns the converted pixels until the function returns; Src points either to it or to the
    // caller's bitmap.
    if (Fmt != Want) {
        Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(&Bitmap);
        Copy->SetPixelFormat(Want);
        Src = Copy.get();
    }

    std::string Head = Kind == P4 ? "P4 " : Kind == P5 ? "P5 " : "P6 ";
    // Each comment is closed by its own line end, so the size that follows is not swallowed by it.
    // Without comments the header is a single line such as P6 640 480 255, whose line end is the
    // one separator before the raster.
    for (int32_t i = 0; i < Params.PXM_Comments.Count(); ++i) Head += "\n# " + Params.PXM_Comments[i] + "\n";
    Head += std::to_string(W) + " " + std::to_string(H);
    Head += Kind == P4 ? "\n" : (Kind == P6Wide || Kind == P6Raw48) ? " 65535\n" : " 255\n";
    std::atomic<bool>* Failed = Progress.AbortFlag;
    SafeStreamWrite(Stream, Failed, Head.data(), int64_t(Head.size()));

    const int64_t RowBytes = Kind == P4 ? (W + 7) / 8 : Kind == P5 ? W : Kind == P6 ? 3 * int64_t(W) : 6 * int64_t(W);
    // Rows go out in runs of about 64 KiB: one write per row cost a system call per row.
    const int32_t RowsPerWrite = int32_t(std::clamp<int64_t>(65536 / RowBytes, 1, H));
    // Holds one full run: rows of 1920 bytes give 65536 / 1920 = 34 rows, and a row longer than 64
    // KiB is a run of its own.
    std::vector<uint8_t> Run(static_cast<size_t>(RowBytes * RowsPerWrite));
    int32_t RowsInRun = 0;
    Progress.PercentPerStep = 100.0 / H;
    Progress.StepsDone = 0;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* Line = Src->GetScanLine(y);
        uint8_t* const Out = Run.data() + RowBytes * RowsInRun;
        switch (Kind) {
            case P4:
                for (int64_t i = 0; i < RowBytes; ++i) Out[i] = uint8_t(~Line[i]);
                // Clears the padding bits, which the inversion may have set. A width of 10 uses 2
                // bits of the last byte: 0xFF00 >> 2 is 0x3FC0, and its low byte 0xC0 keeps just
                // those.
                if (W % 8) Out[RowBytes - 1] &= uint8_t(0xFF00 >> (W % 8));
                break;
            case P5: VLDefaultConvertColorFunction(Line, vlcmsBGR, Out, vlcmsGray8, W, &Params); break;
            case P6Wide:
                for (int32_t x = 0; x < W; ++x)
                    for (int32_t k = 0; k < 3; ++k) {
                        // The index 2 - k takes red, green, blue from the blue-first row. Times
                        // 257 spreads a byte over the full range: 255 gives 65535 and 128 gives
                        // 32896.
                        VLPutBE16(Out + ptrdiff_t{6} * x + ptrdiff_t{2} * k, uint16_t(Line[3 * x + 2 - k] * 257u));
                    }
                break;
            case P6Raw48: {
                const auto* In = reinterpret_cast<const uint16_t*>(Line);
                for (int64_t i = 0; i < 3 * int64_t(W); ++i) VLPutBE16(Out + 2 * i, In[i]);
                break;
            }
            case P6: _CopyBGR_RGB(Out, Line, W); break;
        }
        // The last row sends a run that is not full; without that test the rows still in Run would
        // be lost.
        if (++RowsInRun == RowsPerWrite || y == H - 1) {
            SafeStreamWrite(Stream, Failed, Run.data(), RowBytes * RowsInRun);
            RowsInRun = 0;
        }
        ++Progress.StepsDone;
        if (Progress.ProgressEvent)
            Progress.ProgressEvent(Progress.Sender, int32_t(Progress.StepsDone * Progress.PercentPerStep));
    }
}

}  // namespace velbrin
