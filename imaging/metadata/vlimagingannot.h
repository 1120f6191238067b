// Imaging annotations of a TIFF page (tag 32932): marks such as lines, freehand strokes,
// rectangles, typed text, notes and embedded images, drawn over a scanned document by
// document-imaging software. Each mark keeps its 164-byte attribute record byte for byte, plus the
// points, text or image its kind carries. The annotation block is little-endian: int32 0, int32
// format flag (1: 32-bit layout; 0: 16-bit layout, whose named blocks have 4 more bytes after
// their data size), then records: int32 type, int32 size, and for type 5 the attribute record
// (it starts a new mark), for types 2 (default) and 6 (current mark) a named block: 8-byte name,
// int32 data size and the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace velbrin {

class TIOParamsVals;
class TVLBitmap;
class TVelbrinVect;

// Size of a mark's attribute record and the offsets of its fields.
constexpr size_t VLAnnotAttribSize = 164;
constexpr size_t VLAnnotOffType = 0;     // mark type (below)
constexpr size_t VLAnnotOffBounds = 4;   // left, top, right, bottom (image pixels)
constexpr size_t VLAnnotOffColor1 = 20;  // blue, green, red, 0
constexpr size_t VLAnnotOffColor2 = 24;
constexpr size_t VLAnnotOffHighlighting = 28;  // non-zero: highlighting
constexpr size_t VLAnnotOffTransparent = 32;
constexpr size_t VLAnnotOffLineWidth = 36;  // pixels
constexpr size_t VLAnnotOffFont = 48;       // 60-byte logical font record, height first
constexpr size_t VLAnnotOffFontWeight = 64;
constexpr size_t VLAnnotOffFontItalic = 68;    // then underline, strike-out, character set
constexpr size_t VLAnnotOffFontFaceName = 76;  // 32 bytes
constexpr size_t VLAnnotOffTime = 112;
constexpr size_t VLAnnotOffVisible = 116;
constexpr size_t VLAnnotOffPermissions = 120;

// Mark types; higher values are other kinds, kept but neither converted nor drawn.
constexpr int32_t VLAnnotEmbeddedImage = 1;
constexpr int32_t VLAnnotImageReference = 2;
constexpr int32_t VLAnnotStraightLine = 3;
constexpr int32_t VLAnnotFreehandLine = 4;
constexpr int32_t VLAnnotHollowRect = 5;
constexpr int32_t VLAnnotFilledRect = 6;
constexpr int32_t VLAnnotTypedText = 7;
constexpr int32_t VLAnnotTextFromFile = 8;
constexpr int32_t VLAnnotTextStamp = 9;
constexpr int32_t VLAnnotAttachedNote = 10;

// One mark.
class TVLImagingObject : public plat::TObject {
public:
    TVLImagingObject();
    ~TVLImagingObject() override;

    // The attribute record, little-endian, as read or written.
    std::array<uint8_t, VLAnnotAttribSize> Attributes{};
    // Line marks (types 3 and 4): points relative to the left-top corner of the bounds.
    std::vector<plat::TPoint> Points;
    // Text and note marks (types 7 to 10): the 8-bit text, without its terminating zero.
    std::string Text;
    // Embedded-image marks (type 1); nullptr when the mark came without a picture.
    std::unique_ptr<TVLBitmap> Image;

    // Deep copy of attributes, points, text and image.
    void Assign(const TVLImagingObject& Source);

    // The int32 at Offset of the attribute record (Offset + 4 <= 164).
    int32_t AttribInt(size_t Offset) const;
    void SetAttribInt(size_t Offset, int32_t Value);

    int32_t MarkType() const { return AttribInt(VLAnnotOffType); }
    // Left, top, right, bottom as stored.
    plat::TRect Bounds() const;
    TRGB Color1() const { return AttribColor(VLAnnotOffColor1); }
    TRGB Color2() const { return AttribColor(VLAnnotOffColor2); }
    bool Highlighting() const { return AttribInt(VLAnnotOffHighlighting) != 0; }
    int32_t LineWidth() const { return AttribInt(VLAnnotOffLineWidth); }
    int32_t FontHeight() const { return AttribInt(VLAnnotOffFont); }

private:
    TRGB AttribColor(size_t Offset) const;
};

// The marks of one page, in drawing order (the first lies lowest).
class TVLImagingAnnot : public plat::TObject {
public:
    TVLImagingAnnot();
    ~TVLImagingAnnot() override;

    // The parameter record this set belongs to; not owned, nullptr for a free-standing set.
    TIOParamsVals* Parent() const { return FParent; }
    void SetParent(TIOParamsVals* Value) { FParent = Value; }

    // Frees every mark, first to last.
    void Clear();
    // Clear, then a deep copy of every mark of Source (the parent stays). Assigning the set to
    // itself changes nothing.
    void Assign(const TVLImagingAnnot& Source);
    // Mark Index; plat::EListError outside 0..GetObjectsCount() - 1.
    TVLImagingObject& GetObject(int32_t Index);
    const TVLImagingObject& GetObject(int32_t Index) const;
    int32_t GetObjectsCount() const { return static_cast<int32_t>(FObjects.size()); }

    // Appends the marks of an annotation block of Length bytes (nothing is removed first). A mark
    // is complete when the next mark starts or the block ends. Malformed data (a record, block,
    // point list or text running past its bytes, a text without its terminating zero, a packed
    // picture whose header disagrees with its bytes, an unknown format flag) ends the parse: the
    // marks completed before it are kept, the mark being read is dropped. Text marks rescale
    // their font height from the block's creation scale to the screen (gSystemDPIY).
    void LoadFromStandardBuffer(const void* Buffer, int32_t Length);
    // Builds the annotation block of all marks in the 32-bit layout; a null Buffer and Length 0
    // for an empty set. Raises plat::EOutOfMemory when the block would not fit 2 GiB.
    void SaveToStandardBuffer(std::unique_ptr<uint8_t[]>& Buffer, int32_t& Length) const;

    // The parameter-record stream carries no annotations: both write and read nothing.
    void SaveToStream(plat::TStream& Stream) const;
    void LoadFromStream(plat::TStream& Stream);

    // Draws the marks into Bitmap in list order, in image pixels: embedded images stretched to
    // their bounds, straight and freehand lines with round ends and joins, hollow rectangles as a
    // frame of line-width rings inside the bounds, filled rectangles, and the background of
    // attached notes. Highlighted lines are drawn half transparent; highlighted rectangles keep
    // only what the colour keeps of the picture (bitwise and). Texts of text and note marks are
    // drawn line by line in the mark's font, clipped to its bounds, by the platform's text painter
    // (not drawn while none is installed, as in a program without its application). With Antialias
    // edges are smoothed by 2 x 2 supersampling. A bitmap of another format than vl24RGB is drawn
    // through a 24-bit copy and converted back.
    void DrawToBitmap(TVLBitmap& Bitmap, bool Antialias) const;

    // Adds a vector object to View for every mark that has a counterpart (lines, freehand
    // lines, rectangles, texts and notes, embedded images); other marks are skipped. Defined by
    // the vector library (imaging/vector), which its callers link.
    void CopyToTVelbrinVect(TVelbrinVect& View) const;
    // Clear, then a mark for every listed object of View that has a counterpart (lines, boxes,
    // bitmaps, texts, memos, polylines). System colours are resolved to plain ones.
    void CopyFromTVelbrinVect(const TVelbrinVect& View);

private:
    TIOParamsVals* FParent = nullptr;
    std::vector<std::unique_ptr<TVLImagingObject>> FObjects;
};

}  // namespace velbrin
