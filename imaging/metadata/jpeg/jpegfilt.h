// The JPEG filter: the records through which the JPEG library is driven (an error manager that
// turns library errors into the caller's abort flag or an EVLJpegException, a source manager and
// a destination manager over plat::TStream), the reader ReadJPegStream, the detector
// JpegTryStream and thin wrappers through which other decoders read embedded JPEG data.
//
// The library is C code: no C++ exception may cross its frames. Its error exit therefore jumps
// back (longjmp) to the innermost VLJpegGuard, which answers false; C++ code decides after that
// what to do (set the abort flag, raise EVLJpegException).
#pragma once

#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "imaging/core/vldefs.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

class TVLBitmap;
class TIOParamsVals;

// Raised with the library's message text (see VLJpegErrorText).
class EVLJpegException : public plat::Exception {
public:
    using plat::Exception::Exception;
};

// The library version and the record sizes every create call names.
constexpr int VLJPEG_LIB_VERSION = 62;

// The most pixels a Huffman-coded JPEG stream can describe per byte of its data (one bit for each
// 8 x 8 block): a decoded picture that declares more than this for its bytes is refused.
constexpr int64_t VLJpegMaxPixelsPerByte = 512;

// The text of a library error code 0..72 (the places of its parameters shown as "?");
// "Corrupted" for any other code.
std::string VLJpegErrorText(int32_t Code);

// --- error manager ------------------------------------------------------------------------------

// One per decompression or compression. Pub comes first: the library sees only that part.
struct TVLJpegErrorMgr {
    jpeg_error_mgr Pub;
    std::atomic<bool>* AbortFlag;        // set by the error exit; nullptr: nothing to set
    std::jmp_buf Jump;                   // where the error exit returns to (see VLJpegGuard)
    bool JumpArmed;                      // false outside VLJpegGuard
    char FirstWarning[JMSG_LENGTH_MAX];  // the library's text of the first warning, or empty
    // Warnings given after the data under a decompression ended (the stream source supplied its
    // end-of-image marker): the data were wanted past the end of the file.
    long WarningsPastEnd;
};

// Fills Err from the initial record (routines below, no warnings, message code 0) with the given
// abort-flag pointer and answers the library part, to be stored in a record's err field.
//  - error exit: sets the abort flag; code 67 (too few scanlines) returns to the library, every
//    other code jumps back to the armed guard;
//  - emit message: a warning (level -1) adds one to Pub.num_warnings (and to WarningsPastEnd
//    when the data ended before it), the first one's text kept in FirstWarning; traces are ignored;
//  - output message and format message do nothing; reset zeroes the warnings and the code.
jpeg_error_mgr* VLJpegInitErrorMgr(TVLJpegErrorMgr& Err, std::atomic<bool>* AbortFlag);

// The message text of the error manager's current code with its parameters: numbers in decimal,
// bytes such as markers in hexadecimal ("Unsupported marker type 0xF7").
std::string VLJpegErrorMessage(const TVLJpegErrorMgr& Err);

// Runs Step, a call into the library, so that the library's error exit comes back here: answers
// true when Step completed, false when the library raised an error. Step and the frames between
// it and the library must hold no object that needs a destructor.
template <class F>
bool VLJpegGuard(TVLJpegErrorMgr& Err, F&& Step) {
    Err.JumpArmed = true;
    if (setjmp(Err.Jump) != 0) {
        Err.JumpArmed = false;
        return false;
    }
    Step();
    Err.JumpArmed = false;
    return true;
}

// --- stream source and destination managers -----------------------------------------------------

// Makes Stream the data source of Info (allocated from the library's permanent pool with a
// 65,536-byte buffer, freed when Info is destroyed; installing again reuses both). At the end of
// the data the source supplies an end-of-image marker; when the very first read finds nothing, or
// the stream raises, it sets the abort flag. Calls into the library: run it inside VLJpegGuard.
void VLJpegStreamSource(j_decompress_ptr Info, plat::TStream& Stream, std::atomic<bool>* AbortFlag);
// The text of the exception the stream of Info's source raised, empty when it raised none (or the
// source is not one of VLJpegStreamSource).
std::string VLJpegSourceFailure(j_decompress_ptr Info);

// Makes Stream the destination of Info (65,536-byte buffer from the image pool, made when the
// compression starts). A short write, or a stream that raises, sets the abort flag. Calls into the
// library: run it inside VLJpegGuard.
void VLJpegStreamDest(j_compress_ptr Info, plat::TStream& Stream, std::atomic<bool>* AbortFlag);
// Why a write of Info's destination failed (the stream's exception text, or a short write); empty
// when none failed (or the destination is not one of VLJpegStreamDest).
std::string VLJpegDestFailure(j_compress_ptr Info);

// --- reader and detector ------------------------------------------------------------------------

// Decodes the JPEG stream at Stream's position into Bitmap and fills Params with its parameters
// and metadata. No result: every failure of the data sets the progress record's abort flag; so
// does a declared size the size guard refuses (VLImageSizeAllowed with VLJpegMaxPixelsPerByte for
// Huffman coding), checked before anything is allocated. A preview allocates nothing and is not
// refused for its size.
//  Preview: parameters and metadata only, no pixels.
//  KeepYCbCr: the three stored channels without colour conversion.
//  ReadMetadata: IPTC, EXIF and XMP from the kept segments after decoding.
//  InvertCMYK: CMYK samples s become 255 - s before their conversion to blue-green-red.
//  FreeICCTransform: after a read through an ICC transform, free it and drop the APP2 segments.
//  ReadICC: collect the ICC profile of the APP2 segments into the input profile first.
//  LineCount: rows to read; -1 the whole image.
// TablesStream (may be nullptr) holds an abbreviated datastream of tables only.
void ReadJPegStream(plat::TStream& Stream, plat::TStream* TablesStream, TVLBitmap& Bitmap, TIOParamsVals& Params,
                    TProgressRec& Progress, bool Preview, bool KeepYCbCr, bool ReadMetadata, bool InvertCMYK,
                    bool FreeICCTransform, bool ReadICC, int32_t LineCount);

// Loads a JPEG's EXIF block (the APP1 payload) into Params. Where the JFIF header left no
// resolution (1 x 1), the EXIF resolution becomes the picture's; otherwise the JFIF one stays.
// False when the block is not EXIF or is refused.
bool VLLoadJpegEXIF(const uint8_t* Block, int32_t Length, TIOParamsVals& Params);

// The absolute position where the JPEG stream at the current position starts (VLJpegStreamStart:
// right there when the data start with FF D8, else the first bytes FF D8 FF at one of the next 99
// positions); -1 when none. The position is restored.
int64_t JpegTryStream(plat::TStream& Stream);

// Moves Stream to the start JpegTryStream finds; false, with the refusal's reason in Progress,
// when there is none.
bool VLJpegSeekStart(plat::TStream& Stream, TProgressRec& Progress);

// --- raw-decoder wrappers -----------------------------------------------------------------------
// One-line pass-throughs on an untyped decompression handle. Library errors raise
// EVLJpegException; nothing is caught. Order of use: create record, create error manager, create
// decompress, set read stream, optionally set fill routine, read header, start, queries, rows,
// finish, destroy, free record, free error manager.

// A caller's fill routine: supplies input through VLJPEG_SetNextInput and answers true. It must
// not raise (an exception is taken as the end of the data and sets the abort flag).
using TVLJpegFillInputBuffer = bool (*)(void* DecompStruct);

void* VLJPEG_CreateDecompStruct();
void VLJPEG_FreeDecompStruct(void* DecompStruct);
// An error manager with no abort flag, made the record's error manager.
void* VLJPEG_CreateErrMgr(void* DecompStruct);
void VLJPEG_FreeErrMgr(void* ErrMgr);
void VLJPEG_CreateDecompress(void* DecompStruct);
void VLJPEG_DestroyDecompress(void* DecompStruct);
void VLJPEG_SetReadStream(void* DecompStruct, plat::TStream& Stream);
void VLJPEG_SetFillInputBuffer(void* DecompStruct, TVLJpegFillInputBuffer FillInputBuffer);
void VLJPEG_SetNextInput(void* DecompStruct, const uint8_t* NextInput, size_t BytesInBuffer);
int32_t VLJPEG_ReadHeader(void* DecompStruct, bool RequireImage);
bool VLJPEG_StartDecompress(void* DecompStruct);
int32_t VLJPEG_GetOutputWidth(void* DecompStruct);
int32_t VLJPEG_GetOutputHeight(void* DecompStruct);
int32_t VLJPEG_GetOutputComponents(void* DecompStruct);
int32_t VLJPEG_GetOutputScanline(void* DecompStruct);
// Rows of SamplesPerRow samples from the library's pool (JPOOL_IMAGE or JPOOL_PERMANENT).
uint8_t** VLJPEG_AllocSArray(void* DecompStruct, int32_t PoolId, uint32_t SamplesPerRow, uint32_t NumRows);
uint32_t VLJPEG_ReadScanlines(void* DecompStruct, uint8_t** Scanlines, uint32_t MaxLines);
bool VLJPEG_FinishDecompress(void* DecompStruct);

}  // namespace velbrin
