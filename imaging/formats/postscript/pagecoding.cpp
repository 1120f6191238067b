/*
 * Codes the bitmap of one page into a byte vector, as packed rows, fax data or JPEG. The fax and
 * JPEG paths encode into a memory stream whose bytes are copied out at the end, while packed rows
 * are copied directly. The two row loops set PercentPerStep before their first report, since the
 * reports are computed from it.
 */
#include "imaging/formats/postscript/pagecoding.h"

#include <cstring>
#include <exception>
#include <string>

#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/tiff/tifccitt.h"

namespace velbrin {

namespace {

std::vector<uint8_t> StreamBytes(plat::TMemoryStream& Stream) {
    const auto* p = static_cast<const uint8_t*>(Stream.Memory());
    return std::vector<uint8_t>(p, p + Stream.Size());
}

}  // namespace

// Widened to 64 bits before adding 7, so the largest widths cannot overflow.
int64_t VLPackedRowLen(int32_t Width) { return (int64_t(Width) + 7) / 8; }

void VLReportRow(TProgressRec& Progress, int32_t Row) {
    // Rows count from 0, so with 200 rows the last report is 199 x 0.5, cut to 99.
    if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, int32_t(Row * Progress.PercentPerStep));
}

std::vector<uint8_t> VLPackedRows(TVLBitmap& Bitmap, TProgressRec& Progress) {
    const int32_t h = Bitmap.GetHeight();
    const int64_t RowLen = VLPackedRowLen(Bitmap.GetWidth());
    std::vector<uint8_t> Rows(static_cast<size_t>(RowLen * h));
    Progress.PercentPerStep = h > 0 ? 100.0 / h : 0;
    for (int32_t y = 0; y < h; ++y) {
        // Copies only the bytes that hold pixels, so any padding at the end of a scan line stays
        // out.
        std::memcpy(Rows.data() + y * RowLen, Bitmap.GetScanLine(y), static_cast<size_t>(RowLen));
        VLReportRow(Progress, y);
    }
    return Rows;
}

std::vector<uint8_t> VLFaxCodedRows(TVLBitmap& Bitmap, bool G4, TProgressRec& Progress) {
    const int32_t w = Bitmap.GetWidth();
    const int32_t h = Bitmap.GetHeight();
    plat::TMemoryStream Coded;
    // The reference line and pending bits carry over from row to row, because two-dimensional
    // coding describes a row by the one before it and codes do not end on byte boundaries.
    std::vector<uint8_t> RefLine;
    int32_t PendingBits = 0;
    uint8_t PendingByte = 0;
    auto Put = [&](const uint8_t* Row) {
        if (G4)
            CCITTHuffmanPutLineG4(Row, w, Coded, 1, Progress.AbortFlag, RefLine, PendingBits, PendingByte);
        else
            CCITTHuffmanPutLineG32D(Row, w, Coded, 1, Progress.AbortFlag, RefLine, PendingBits, PendingByte);
    };
    Progress.PercentPerStep = h > 0 ? 100.0 / h : 0;
    for (int32_t y = 0; y < h; ++y) {
        Put(Bitmap.GetScanLine(y));
        VLReportRow(Progress, y);
    }
    Put(nullptr);
    return StreamBytes(Coded);
}

std::vector<uint8_t> VLJpegCoded(TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool& Grey) {
    const TIOJPEGColorspace Asked = Params.JPEG_ColorSpace;
    Grey = Asked == ioJPEG_GRAYLEV;
    if (Asked == ioJPEG_CMYK || Asked == ioJPEG_YCbCrK) Params.JPEG_ColorSpace = ioJPEG_YCbCr;
    plat::TMemoryStream Coded;
    bool Failed = false;
    try {
        WriteJPegStream(Coded, Bitmap, Params, Progress);
    } catch (const std::exception& e) {
        Failed = true;
        Progress.Abort(std::string("JPEG coding of the page failed: ") + e.what());
    }
    // Restored after success and failure alike, so the caller's record keeps the colour space it
    // asked for.
    Params.JPEG_ColorSpace = Asked;
    if (Failed) {
        Progress.Abort("JPEG coding of the page failed");
        return {};
    }
    return StreamBytes(Coded);
}

}  // namespace velbrin
