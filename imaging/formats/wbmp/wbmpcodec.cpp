/*
 * Reads and writes type 0 WBMP pictures, whose header is four variable-length integers followed by
 * packed 1-bit rows. Reading checks the header, fills Params, and only then allocates the bitmap
 * and reads rows straight into its scan lines. Writing mirrors this, using a vl1g copy when the
 * source has another format. Both stop through Progress.Abort when they refuse their input.
 */
#include "imaging/formats/wbmp/wbmpcodec.h"

#include <cstring>
#include <vector>

#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/core/vlview.h"

namespace velbrin {

namespace {

// A multi-byte integer: 7 bits a byte, the high bit set on every byte but the last. Five bytes
// hold any 32-bit value; a longer one is refused, so a run of continuation bytes cannot go on.
// The reason of a refusal, or nullptr.
const char* ReadMultiByte(plat::TStream& Stream, uint64_t& Value) {
    Value = 0;
    for (int32_t i = 0; i < 5; ++i) {
        uint8_t b;
        if (Stream.Read(&b, 1) != 1) return "header cut short";
        // Most significant group first: 0x81 0x00 gives 1 * 128 + 0 = 128. Five groups make up to
        // 35 bits, hence the 64-bit value.
        Value = Value * 128 + (b & 0x7F);
        if ((b & 0x80) == 0) return nullptr;
    }
    return "header integer does not end within 5 bytes";
}

void PutMultiByte(std::vector<uint8_t>& Out, uint32_t Value) {
    uint8_t Groups[5];
    int32_t n = 0;
    // Runs at least once, so 0 still yields one byte. Groups are collected lowest first and
    // written in reverse: 300 becomes 0x82 0x2C.
    do {
        Groups[n++] = uint8_t(Value & 0x7F);
        Value >>= 7;
    } while (Value != 0);
    while (n > 1) Out.push_back(uint8_t(Groups[--n] | 0x80));
    Out.push_back(Groups[0]);
}

}  // namespace

void WBMPReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, bool Preview,
                    TProgressRec& Progress) {
    uint64_t Field[4] = {};  // type, fixed header, width, height
    for (uint64_t& F : Field)
        if (const char* Refusal = ReadMultiByte(Stream, F)) return Progress.Abort(Refusal);
    if (Field[0] != 0 || Field[1] != 0) return Progress.Abort("not a type 0 WBMP");
    const uint64_t W = Field[2], H = Field[3];
    // Must come before the casts to int32_t below, since a field can hold up to 35 bits.
    if (!VLImageSizeAllowed(int64_t(W), int64_t(H))) return Progress.Abort(VLImageSizeRefusal(int64_t(W), int64_t(H)));
    Params.BitsPerSample = 1;
    Params.SamplesPerPixel = 1;
    Params.Width = int32_t(W);
    Params.Height = int32_t(H);
    Params.SetDpiX(gDefaultDPIX);
    Params.SetDpiY(gDefaultDPIY);
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;
    // Params is complete here; Bitmap is untouched and the stream stands at the first row.
    if (Preview) return;
    const int64_t RowBytes = (int64_t(W) + 7) / 8;
    // Checked before Allocate, so a short file claiming a large size costs no memory.
    if (RowBytes * int64_t(H) > Stream.Size() - Stream.Position()) return Progress.Abort("pixel data beyond the file");
    Bitmap.Allocate(int32_t(W), int32_t(H), vl1g);
    Progress.PercentPerStep = 100.0 / double(H);
    for (int32_t y = 0; y < int32_t(H); ++y) {
        // Rows read before a failure stay in Bitmap, so callers must look at the abort flag.
        if (Stream.Read(Bitmap.GetScanLine(y), RowBytes) != RowBytes)
            return Progress.Abort(std::string("pixel data end in row ") + std::to_string(y));
        // Reports the share before this row: four rows give 0, 25, 50 and 75, never 100.
        if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, int32_t(y * Progress.PercentPerStep));
    }
}

void WBMPWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& /*Params*/, TProgressRec& Progress) {
    TVLBitmap* Src = &Bitmap;
    std::unique_ptr<TVLBitmap> Copy;
    // The conversion works on a copy that lives until the function returns, leaving the caller's
    // pixels as they are.
    if (Bitmap.PixelFormat() != vl1g) {
        Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(&Bitmap);
        Copy->SetPixelFormat(vl1g);
        Src = Copy.get();
    }
    const int32_t W = Src->GetWidth(), H = Src->GetHeight();
    // Tested before anything is written and before H is used as a divisor.
    if (W <= 0 || H <= 0) return Progress.Abort("picture without pixels");
    // The type and the fixed header, both 0 as WBMPReadStream requires.
    std::vector<uint8_t> Head = {0, 0};
    PutMultiByte(Head, uint32_t(W));
    PutMultiByte(Head, uint32_t(H));
    SafeStreamWrite(Stream, Progress.AbortFlag, Head.data(), int64_t(Head.size()));
    const int64_t RowBytes = (int64_t(W) + 7) / 8;
    Progress.PercentPerStep = 100.0 / H;
    for (int32_t y = 0; y < H; ++y) {
        SafeStreamWrite(Stream, Progress.AbortFlag, Src->GetScanLine(y), RowBytes);
        if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, int32_t(y * Progress.PercentPerStep));
    }
}

}  // namespace velbrin
