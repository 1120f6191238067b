// The TIFF writer: one page of a little-endian TIFF structure written to a stream, as a new
// structure or inserted into an existing one, with the descriptive tags, the EXIF sub-IFD and
// its maker note, the GPS IFD, and the IPTC, XMP and imaging-annotation blocks. Without a bitmap
// only the descriptive and EXIF tags are written (the EXIF block of JPEG files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vltifftags.h"
#include "platform/rtl/streams.h"

namespace velbrin {

class TVLBitmap;
class TVLQuantizer;

// What the layout correction decided, handed to the strip writer.
struct TTIFFWriterState {
    TTIFFLZWCompFunc LZWCompFunc = nullptr;
    int32_t Compression = 1;      // the TIFF compression code
    bool TwoDimensional = false;  // Group 3 two-dimensional coding
    int32_t FillOrder = 1;
    int32_t BitsPerSample = 8;
    int32_t JPEGQuality = 80;
    TIOJPEGColorspace JPEGColorSpace = ioJPEG_YCbCr;
    TIOParamsVals* Params = nullptr;    // not owned
    TVLQuantizer* Quantizer = nullptr;  // not owned; palette and grey rows of vl24RGB bitmaps
    int32_t Predictor = 1;
    int32_t Photometric = 2;    // the photometric code written
    bool AlphaWritten = false;  // RGB rows carry a fourth sample, the alpha channel
};

// Rational approximation of a floating value: the denominator starts at 1,000,000 and is divided
// by 10 while the scaled value does not fit; it never becomes 0. The numerator is rounded half
// to even and kept within the type's range (an unsigned rational of a negative value is 0).
// A value that this decimal fraction does not give back exactly takes the fraction of 32-bit
// terms closest to it: the smallest that gives it back exactly (1/60 stays 1/60) when one does.
void TIFFMakeRational(double Value, bool Signed, uint32_t& Numerator, uint32_t& Denominator);

// Collects directory entries and writes the values longer than 4 bytes to the stream at once, at
// even positions. Every offset recorded is the absolute stream position. Writes go through
// SafeStreamWrite: a short write sets the progress record's abort flag.
class TTIFFTagWriter {
public:
    TTIFFTagWriter(plat::TStream& Stream, TProgressRec& Progress) : FStream(Stream), FProgress(Progress) {}

    std::vector<TTIFFTAG> Tags;

    void Long(uint16_t Tag, uint32_t Value);
    void Longs(uint16_t Tag, const std::vector<uint32_t>& Values);
    void Short(uint16_t Tag, uint16_t Value);
    void Shorts(uint16_t Tag, const std::vector<uint16_t>& Values);
    void Rational(uint16_t Tag, double Value);
    void Rationals(uint16_t Tag, const std::vector<double>& Values);
    void SRational(uint16_t Tag, double Value);
    // ASCII with a terminating zero; 1 to 4 characters go to MiniString; empty writes nothing.
    void String(uint16_t Tag, const std::string& Text);
    // Up to 4 characters inline without terminator; empty gives an entry of count 0.
    void MiniString(uint16_t Tag, const std::string& Text);
    // BYTE: the UTF-16 text and a zero unit; empty writes nothing.
    void WideString(uint16_t Tag, const std::u16string& Text);
    // Count values of the given type from Data (Count x type size bytes).
    void Raw(uint16_t Tag, uint16_t Type, uint32_t Count, const void* Data);

    // Writes a zero byte when the stream position is odd; answers the (even) position.
    int64_t Align();
    void Write(const void* Buffer, int64_t Count);
    // Writes the u16 count, the entries sorted by tag code and the next-IFD link at an even
    // position; answers that position.
    int64_t WriteIFD(uint32_t NextLink);
    bool Failed() const { return FProgress.Aborted() || FFailed; }
    plat::TStream& Stream() { return FStream; }
    TProgressRec& Progress() { return FProgress; }

private:
    plat::TStream& FStream;
    TProgressRec& FProgress;
    bool FFailed = false;
};

// Writes one page. Append inserts the page at link TIFF_ImageIndex of the little-endian
// structure at the stream's position (its last link when the index is beyond the chain);
// otherwise a new single-page structure is written there. Bitmap nullptr writes the tags alone;
// an empty bitmap (no pixels) writes nothing and answers 0 with the abort flag set.
// Params are corrected in place to the layout written. Answers the page count after the call;
// 0 when appending to a structure that is not little-endian or when a write failed.
int32_t TIFFWriteStream(plat::TStream& Stream, bool Append, TVLBitmap* Bitmap, TIOParamsVals& Params,
                        TProgressRec& Progress);

}  // namespace velbrin
