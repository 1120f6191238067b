/*
 * Fills, resets and copies the parameter record of an image. Plain fields go through shared table
 * routines, which take a flag (pfReset, pfInfo, pfCopy, pfOption) choosing the rows; the owned
 * holders, the arrays and the fields tied to each other are handled by hand around those calls.
 * The setters write several related fields at once, so order matters: a bulk copy or reset comes
 * first, then the setters, then the values that a setter would overwrite. The annotation set and
 * the two colour profiles exist only on demand, and null stands for "none".
 */
#include "imaging/metadata/vlioparams.h"

#include <cmath>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vlfiletypenames.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "imaging/metadata/vlparamfields.h"
#include "imaging/metadata/vltagshandler.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// JPEG marker code shared by EXIF and XMP segments, so the type alone does not identify an EXIF
// segment.
constexpr uint8_t kAPP1 = 0xE1;

// Empties the handler's block and lets it re-read its (now absent) entries.
void ClearMakerNote(TVLTagsHandler& Handler) {
    Handler.Data().Clear();
    Handler.SetOriginalBytes(false);
    Handler.Update();
}

// The destination's block becomes a copy of the whole source block, then its entries are re-read.
void CopyMakerNote(const TVLTagsHandler& Source, TVLTagsHandler& Dest) {
    // With one handler on both sides, the Clear below would destroy the block before it is copied.
    if (&Source == &Dest) return;
    plat::TMemoryStream& Src = const_cast<TVLTagsHandler&>(Source).Data();
    plat::TMemoryStream& Dst = Dest.Data();
    Dst.Clear();
    const int64_t Size = Src.Size();
    // An empty source leaves the destination's block empty. The bytes are taken from memory, so
    // the source's stream position plays no part.
    if (Size > 0) Dst.WriteBuffer(Src.Memory(), Size);
    // The write leaves the position at the end of the block; it is put back to the start before
    // Update runs.
    Dst.SetPosition(0);
    Dest.SetOriginalBytes(Source.OriginalBytes());
    Dest.Update();
}

// Bounds-checked access shared by the EXIF array accessors, with N taken from the array type. For
// the two-element EXIF_WhitePoint, indices 0 and 1 pass, while -1 and 2 raise an error that names
// the field and the index.
template <typename T, size_t N>
T& Element(std::array<T, N>& Array, int32_t Index, const char* Name) {
    if (Index < 0 || static_cast<size_t>(Index) >= N)
        throw plat::EListError(std::string(Name) + " index out of bounds (" + std::to_string(Index) + ")");
    return Array[static_cast<size_t>(Index)];
}

// The cast selects the overload above, so the check exists once and this does not call itself; the
// result is const again for the caller.
template <typename T, size_t N>
const T& Element(const std::array<T, N>& Array, int32_t Index, const char* Name) {
    return Element(const_cast<std::array<T, N>&>(Array), Index, Name);
}

// Declared early because Assign uses it ahead of its definition near the end.
void CopyPlainEXIFFields(const TIOParamsVals& S, TIOParamsVals& D);

}  // namespace

// The three holders must exist before SetDefaultParams runs, as it dereferences them without a
// null test.
TIOParamsVals::TIOParamsVals(TVLParamsOwner* Owner)
    : OwnerIO(Owner),
      JPEG_MarkerList(std::make_unique<TVLMarkerList>()),
      IPTC_Info(std::make_unique<TVLIPTCInfoList>()),
      EXIF_MakerNote(std::make_unique<TVLTagsHandler>()) {
    SetDefaultParams();
}

// Defined here, where the holder classes are complete types; the header only forward-declares
// them, and unique_ptr needs the full type to delete.
TIOParamsVals::~TIOParamsVals() = default;

void TIOParamsVals::SetDefaultParams() {
    VLResetParamFields(*this, pfReset);
    ColorMap.clear();

    // The size and resolution follow the owner; without one they keep their values.
    if (OwnerIO) {
        // An owner without a bitmap leaves the size alone but still gets the default resolution
        // below.
        if (plat::TBitmap* Bmp = OwnerIO->GetBitmap()) {
            Width = Bmp->Width();
            Height = Bmp->Height();
        }
        SetDpiX(gDefaultDPIX);
        SetDpiY(gDefaultDPIY);
    }

    JPEG_MarkerList->Clear();
    ICO_Sizes.fill(TSize{});
    // Slot 0 of the two arrays describes one 64 x 64 icon of 8 bits; the other 15 slots stay zero.
    ICO_Sizes[0] = TSize{64, 64};
    ICO_BitCount.fill(0);
    ICO_BitCount[0] = 8;
    IPTC_Info->Clear();

    // The EXIF resolutions end at 0 although the owner's resolution set them.
    ResetEXIF();

    ImagingAnnot.reset();
    InputICC.reset();
    OutputICC.reset();
}

void TIOParamsVals::ResetEXIF() {
    EXIF_HasEXIF = false;
    EXIF_Thumbnail.reset();
    VLResetExifFields(*this);
    EXIF_Orientation = 0;  // directly: TIFF_Orientation keeps its value
    ClearMakerNote(*EXIF_MakerNote);

    // A stale EXIF segment must not be written back; other APP1 segments (XMP) stay.
    for (int32_t i = 0; i < JPEG_MarkerList->GetCount(); ++i) {
        // The content is examined only for APP1 segments. The loop ends right after the deletion,
        // so the shift of the later indices does not matter, and only the first match is removed.
        if (JPEG_MarkerList->GetMarkerType(i) == kAPP1 &&
            CheckEXIFFromStandardBuffer(JPEG_MarkerList->GetMarkerData(i), JPEG_MarkerList->GetMarkerLength(i))) {
            JPEG_MarkerList->DeleteMarker(i);
            break;
        }
    }
}

void TIOParamsVals::ResetInfo() {
    VLResetParamFields(*this, pfInfo);
    IPTC_Info->Clear();
    ImagingAnnot.reset();
    // Empties the whole list, XMP segments included, so the EXIF search inside ResetEXIF finds
    // nothing here.
    JPEG_MarkerList->Clear();
    ResetEXIF();
    InputICC.reset();  // the output profile stays
}

void TIOParamsVals::Assign(const TIOParamsVals& Source) {
    if (&Source == this) return;
    const TIOParamsVals& S = Source;

    // Comes first: the setters and copies below refine what this bulk copy wrote.
    VLCopyParamFields(S, *this, pfCopy);
    SetDpiX(S.DpiX);  // the attached view follows; before the EXIF fields
    SetDpiY(S.DpiY);
    SetImageIndex(S.CUR_ImageIndex);                    // every page index ends at the source's cursor index
    SetJPEG_GetExifThumbnail(S.JPEG_GetExifThumbnail);  // GetThumbnail follows it
    JPEG_MarkerList->Assign(S.JPEG_MarkerList.get());
    IPTC_Info->Assign(S.IPTC_Info.get());

    EXIF_HasEXIF = S.EXIF_HasEXIF;
    // A source without a thumbnail leaves the destination's in place.
    if (!S.EXIF_Thumbnail.Null()) EXIF_Thumbnail.Assign(S.EXIF_Thumbnail);
    EXIF_ImageDescription = S.EXIF_ImageDescription;
    // If the source has DpiX 72 and EXIF_XResolution 72.5, SetDpiX left 72 in this field, and this
    // line brings back 72.5.
    EXIF_XResolution = S.EXIF_XResolution;  // as the source holds them, after SetDpiX/SetDpiY
    EXIF_YResolution = S.EXIF_YResolution;
    CopyPlainEXIFFields(S, *this);
    // If direct writes left the source with TIFF_Orientation 1 and EXIF_Orientation 6, both fields
    // end at 1 here.
    SetTIFF_Orientation(S.TIFF_Orientation);  // EXIF_Orientation takes the source's TIFF value

    ColorMap = S.ColorMap;
    ICO_Sizes = S.ICO_Sizes;
    ICO_BitCount = S.ICO_BitCount;
    // Going through the getter gives a newly made set this record as its parent. A source without
    // a set removes the destination's, so no old marks remain; the profiles below follow the same
    // pattern.
    if (S.ImagingAnnot)
        GetImagingAnnot().Assign(*S.ImagingAnnot);
    else
        ImagingAnnot.reset();
    if (S.InputICC)
        GetInputICC().Assign(*S.InputICC);
    else
        InputICC.reset();
    if (S.OutputICC)
        GetOutputICC().Assign(*S.OutputICC);
    else
        OutputICC.reset();
}

void TIOParamsVals::AssignCompressionInfo(const TIOParamsVals& Source) {
    VLCopyParamFields(Source, *this, pfOption);
    // Through the setter, so that EXIF_Orientation changes along with the option.
    SetTIFF_Orientation(Source.TIFF_Orientation);
}

void TIOParamsVals::SetDpi(int32_t Value) {
    SetDpiX(Value);
    SetDpiY(Value);
}

void TIOParamsVals::SetDpiX(int32_t Value) {
    DpiX = Value;
    // Overwrites any fraction held here, so a caller with a fractional resolution must store it
    // after this call.
    EXIF_XResolution = Value;
    if (OwnerIO)
        if (TVLView* View = OwnerIO->GetAttachedView()) View->SetDPIX(Value);
}

void TIOParamsVals::SetDpiY(int32_t Value) {
    DpiY = Value;
    EXIF_YResolution = Value;
    if (OwnerIO)
        if (TVLView* View = OwnerIO->GetAttachedView()) View->SetDPIY(Value);
}

// A resolution outside the 32-bit range (or not a number) has no integer value: 0 then.
static int32_t TruncResolution(double Value) {
    // The limits are exclusive and apply before truncation: -2147483648.5 passes and becomes
    // -2147483648, and 2147483647.9 becomes 2147483647. NaN fails both comparisons, so the negated
    // test catches it too. Converting a value beyond the range would be undefined behaviour.
    if (!(Value > -2147483649.0 && Value < 2147483648.0)) return 0;
    return static_cast<int32_t>(std::trunc(Value));
}

// SetDpiX must run first because it also writes EXIF_XResolution. For 300.5, DpiX becomes 300 and
// the EXIF field ends at 300.5; for 1e10, DpiX becomes 0 and the EXIF field keeps 1e10.
void TIOParamsVals::SetEXIF_XResolution(double Value) {
    SetDpiX(TruncResolution(Value));
    EXIF_XResolution = Value;
}

void TIOParamsVals::SetEXIF_YResolution(double Value) {
    SetDpiY(TruncResolution(Value));
    EXIF_YResolution = Value;
}

void TIOParamsVals::SetImageIndex(int32_t Value) {
    ImageIndex = Value;
    TIFF_ImageIndex = Value;
    DCX_ImageIndex = Value;
    GIF_ImageIndex = Value;
    ICO_ImageIndex = Value;
    CUR_ImageIndex = Value;
}

void TIOParamsVals::SetImageCount(int32_t Value) {
    ImageCount = Value;
    TIFF_ImageCount = Value;
    AVI_FrameCount = Value;
    GIF_ImageCount = Value;
    MEDIAFILE_FrameCount = Value;
}

// Reaches the raw flag too, whereas SetJPEG_GetExifThumbnail leaves that one as it is.
void TIOParamsVals::SetGetThumbnail(bool Value) {
    GetThumbnail = Value;
    JPEG_GetExifThumbnail = Value;
    RAW_GetExifThumbnail = Value;
}

void TIOParamsVals::SetJPEG_GetExifThumbnail(bool Value) {
    GetThumbnail = Value;
    JPEG_GetExifThumbnail = Value;
}

void TIOParamsVals::SetTIFF_Orientation(int32_t Value) {
    TIFF_Orientation = Value;
    EXIF_Orientation = Value;
}

// Has the same effect as SetTIFF_Orientation, so whichever setter is called last decides both
// fields.
void TIOParamsVals::SetEXIF_Orientation(int32_t Value) {
    TIFF_Orientation = Value;
    EXIF_Orientation = Value;
}

// Like the accessors below, relies on Element, so a bad index raises before anything is read or
// written.
int32_t TIOParamsVals::GetEXIF_ISOSpeedRatings(int32_t Index) const {
    return Element(EXIF_ISOSpeedRatings, Index, "EXIF_ISOSpeedRatings");
}
void TIOParamsVals::SetEXIF_ISOSpeedRatings(int32_t Index, int32_t Value) {
    Element(EXIF_ISOSpeedRatings, Index, "EXIF_ISOSpeedRatings") = Value;
}
double TIOParamsVals::GetEXIF_WhitePoint(int32_t Index) const {
    return Element(EXIF_WhitePoint, Index, "EXIF_WhitePoint");
}
void TIOParamsVals::SetEXIF_WhitePoint(int32_t Index, double Value) {
    Element(EXIF_WhitePoint, Index, "EXIF_WhitePoint") = Value;
}
double TIOParamsVals::GetEXIF_PrimaryChromaticities(int32_t Index) const {
    return Element(EXIF_PrimaryChromaticities, Index, "EXIF_PrimaryChromaticities");
}
void TIOParamsVals::SetEXIF_PrimaryChromaticities(int32_t Index, double Value) {
    Element(EXIF_PrimaryChromaticities, Index, "EXIF_PrimaryChromaticities") = Value;
}
double TIOParamsVals::GetEXIF_YCbCrCoefficients(int32_t Index) const {
    return Element(EXIF_YCbCrCoefficients, Index, "EXIF_YCbCrCoefficients");
}
void TIOParamsVals::SetEXIF_YCbCrCoefficients(int32_t Index, double Value) {
    Element(EXIF_YCbCrCoefficients, Index, "EXIF_YCbCrCoefficients") = Value;
}
double TIOParamsVals::GetEXIF_ReferenceBlackWhite(int32_t Index) const {
    return Element(EXIF_ReferenceBlackWhite, Index, "EXIF_ReferenceBlackWhite");
}
void TIOParamsVals::SetEXIF_ReferenceBlackWhite(int32_t Index, double Value) {
    Element(EXIF_ReferenceBlackWhite, Index, "EXIF_ReferenceBlackWhite") = Value;
}

std::string TIOParamsVals::GetFileTypeStr() const {
    std::string Result;
    std::string FullName, FirstExtension;
    if (VLFileTypeName(FileType, FullName, FirstExtension)) {
        // The name and the opening parenthesis together are cut to 82 characters.
        Result = (FullName + " (").substr(0, 82) + plat::UpperCase(FirstExtension) + ")";
    }
    // Runs even when the name lookup failed; the result is then just the detail word with its
    // leading space, or empty.
    switch (FileType) {
        case 1: {
            // Indexed by TIOTIFFCompression, so the order must match the enum: ioTIFF_LZW is 5 and
            // picks " LZW".
            static const char* const Words[] = {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D",
                                                " Group 4 Fax",  " LZW",     " Jpeg v.5",    " Jpeg",
                                                " PackBits RLE", " ZIP"};
            // ioTIFF_UNKNOWN is 10, one past the last word, and adds nothing.
            if (TIFF_Compression < ioTIFF_UNKNOWN) Result += Words[TIFF_Compression];
            break;
        }
        case 2:
            if (GIF_Interlaced) Result += " Interlaced";
            break;
        case 3: {
            static const char* const Words[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
            // The bound is the last enumerator, so a new colour space needs both a word and a new
            // bound. RGB maps to the empty word.
            if (JPEG_ColorSpace <= ioJPEG_YCbCrK) Result += Words[JPEG_ColorSpace];
            break;
        }
        case 4:
            if (PCX_Compression == ioPCX_UNCOMPRESSED) Result += " Uncompressed";
            break;
        case 5: {
            static const char* const Words[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
            if (BMP_Version <= ioBMP_BMOS2V2) Result += Words[BMP_Version];
            break;
        }
        case 8:
            if (PNG_Interlaced) Result += " Interlaced";
            break;
        case 11: Result += TGA_Compressed ? " Compressed" : " Uncompressed"; break;
        case 13:
        case 14: {
            static const char* const Words[] = {" Gray level", " RGB", " YCbCr"};
            if (J2000_ColorSpace <= ioJ2000_YCbCr) Result += Words[J2000_ColorSpace];
            break;
        }
        case 20: Result += " (" + RAW_Camera + ")"; break;
        default: break;
    }
    return Result;
}

// The reference holds until the set is dropped by SetDefaultParams, ResetInfo or an Assign from a
// record without one.
TVLImagingAnnot& TIOParamsVals::GetImagingAnnot() {
    if (!ImagingAnnot) {
        ImagingAnnot = std::make_unique<TVLImagingAnnot>();
        ImagingAnnot->SetParent(this);
    }
    return *ImagingAnnot;
}

TVLICC& TIOParamsVals::GetInputICC() {
    if (!InputICC) InputICC = std::make_unique<TVLICC>();
    return *InputICC;
}

TVLICC& TIOParamsVals::GetOutputICC() {
    if (!OutputICC) {
        OutputICC = std::make_unique<TVLICC>();
        // Happens only on creation; a profile already present is returned untouched, and after a
        // reset the next call starts from sRGB again.
        OutputICC->Assign_sRGBProfile();
    }
    return *OutputICC;
}

void TIOParamsVals::UpdateEXIFThumbnail() {
    if (!OwnerIO) return;
    TVLBitmap* Image = OwnerIO->GetVLBitmap();
    if (!Image) return;
    // Built in a separate bitmap, so the current thumbnail stays in place until the new one is
    // finished.
    auto Thumbnail = std::make_unique<TVLBitmap>();
    TVelbrinProc Proc(nullptr);
    Proc.SetAttachedVLBitmap(Image);
    // The -1 leaves the height to the aspect ratio: a 1600 x 1200 image gives 160 x 120.
    Proc.ResampleTo(*Thumbnail, 160, -1, rfTriangle);
    EXIF_Thumbnail = std::move(Thumbnail);  // a new thumbnail, not the one read
}

// The EXIF and GPS fields but the description, the orientation and the resolutions, which
// Assign and CopyEXIFParams treat differently. Array elements go through the accessors.
namespace {
void CopyPlainEXIFFields(const TIOParamsVals& S, TIOParamsVals& D) {
    VLCopyExifFields(S, D);
    // Copies the content between the two handlers, so each record keeps its own.
    CopyMakerNote(*S.EXIF_MakerNote, *D.EXIF_MakerNote);
}
}  // namespace

void CopyEXIFParams(const TIOParamsVals& Source, TIOParamsVals& Destination) {
    Destination.EXIF_ImageDescription = Source.TIFF_ImageDescription;  // the TIFF reader stores tag 270 there
    // Takes the source's EXIF value for both orientation fields, while Assign takes the TIFF
    // value.
    Destination.SetEXIF_Orientation(Source.EXIF_Orientation);
    // Also changes the destination's DpiX and its owner's attached view, not just the EXIF field.
    Destination.SetEXIF_XResolution(Source.EXIF_XResolution);
    Destination.SetEXIF_YResolution(Source.EXIF_YResolution);
    CopyPlainEXIFFields(Source, Destination);
}

}  // namespace velbrin
