// The object file (VLV record): "VLV", a version character from "1" to "M", the total length,
// the scale, the bitmap pool (PNG images, BMP in versions "1" and "2", with zlib alpha planes in
// versions "7" to "<"), then one zlib stream of the object count and the object records, whose
// fields depend on the version. Also its copies: the TIFF tag, the clipboard data and undo.
// Records are parsed from bytes with bounds on every count and length, into a scratch set that
// replaces the objects only when the whole record was read.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/core/vlzlib.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/tiff/tiffhandler.h"
#include "imaging/vector/velbrinvect.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// 64 << 20 is 67,108,864 bytes. LoadScratch hands this to InflateBounded as the cap, so a small
// compressed stream cannot grow without limit in memory.
constexpr size_t kMaxObjectStream = size_t(64) << 20;  // inflated object records
// Checked against the count a record states and again in TVLVRecordIO::Read for each record,
// because group members add objects the stated count does not include.
constexpr int32_t kMaxObjects = 1000000;
constexpr int32_t kMaxPoolEntries = 100000;
constexpr int kMaxNesting = 32;

// Thrown by Need from any depth of the parsing and caught in LoadFromBytesVLV and
// PasteFromClipboardData, which put Why into FReason. Code that calls the readers from elsewhere
// has to catch it as well.
struct TBadRecord {
    std::string Why;
};
void Need(bool Ok, const char* Why) {
    if (!Ok) throw TBadRecord{Why};
}

// Inflates one zlib stream; false when it is damaged, cut short or inflates beyond Cap bytes.
// Used answers the compressed bytes the stream took.
bool InflateBounded(const uint8_t* Data, size_t Size, size_t Cap, std::vector<uint8_t>& Out, size_t& Used) {
    // Value-initialised because inflateInit reads zalloc, zfree and opaque; null there selects
    // zlib's own allocator.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<uint8_t*>(Data);
    // avail_in is a uInt, narrower than size_t on 64-bit platforms, so the size is limited before
    // the cast rather than being cut to its low bits.
    z.avail_in = static_cast<uInt>(std::min<size_t>(Size, 0x7FFFFFFF));
    Out.clear();
    uint8_t buf[65536];
    int rc = Z_OK;
    // Each round yields at most 65,536 bytes. Z_OK means that more may follow; Z_STREAM_END and
    // the errors both end the loop, and the return line tells them apart.
    while (rc == Z_OK) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof buf - z.avail_out;
        // Tested before the bytes are appended, so Out does not exceed Cap. Output of exactly Cap
        // bytes passes: with Cap 100, a round bringing the total to 100 is kept and one bringing
        // it to 101 ends the loop as a failure.
        if (Out.size() + got > Cap)
            rc = Z_MEM_ERROR;
        else
            Out.insert(Out.end(), buf, buf + got);
        // The input ran out before the stream's end mark and this round gave nothing. Turning Z_OK
        // into an error ends the loop, and the stream counts as cut short.
        if (rc == Z_OK && got == 0 && z.avail_in == 0) rc = Z_BUF_ERROR;
    }
    Used = Size - z.avail_in;
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// The length of the PNG file at the reader's position (signature to the end of IEND).
bool PNGLength(const TVLByteReader& R, uint64_t& Length) {
    // Walks a copy, so R stays at the signature and the caller can still take the whole image from
    // there. The switch to big-endian, the byte order of PNG, also touches the copy alone.
    TVLByteReader r = R;
    const uint8_t* sig;
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    if (!r.Bytes(8, sig) || std::memcmp(sig, kSig, 8) != 0) return false;
    r.SetLittleEndian(false);
    for (;;) {
        uint32_t len;
        const uint8_t* type;
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, the length
        // counting the data alone. An IHDR of 13 data bytes thus takes 25 bytes and an empty IEND
        // 12. The sum is made in 64 bits, so a length near 0xFFFFFFFF does not wrap to a small
        // skip.
        if (!r.U32(len) || !r.Bytes(4, type) || !r.Skip(uint64_t(len) + 4)) return false;
        if (std::memcmp(type, "IEND", 4) == 0) break;
    }
    Length = r.Position() - R.Position();
    return true;
}

// Decodes one image whose extent the caller has already found; Data has to stay valid during the
// call. Bitmap is filled in place through the attached TVelbrinIO.
void ReadImage(TVLBitmap& Bitmap, const uint8_t* Data, uint64_t Size, bool Png) {
    TVLMemStream s(Data, static_cast<int64_t>(Size));
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&Bitmap);
    if (Png)
        io.LoadFromStreamPNG(s);
    else
        io.LoadFromStreamBMP(s);
    // The loaders' outcome is judged by the abort flag and by whether the bitmap has content;
    // either sign of failure becomes a TBadRecord and gives up the whole record.
    Need(!io.AbortRequested && !Bitmap.IsEmpty(), "a bitmap of the object file is damaged");
}

// A pool image at the reader's position (PNG, or BMP with its file header).
void ReadPoolImage(TVLByteReader& R, TVLBitmap& Bitmap, bool Png) {
    uint64_t len = 0;
    if (Png) {
        Need(PNGLength(R, len), "a bitmap of the object file is no complete PNG image");
    } else {
        TVLByteReader r = R;
        uint16_t magic = 0;
        uint32_t size = 0;
        // Read in little-endian order, the bytes "B", "M" (0x42, 0x4D) give 0x4D42. The next four
        // bytes are the file size, which has to cover at least the 14-byte file header and fit
        // into what is left. The copy r is advanced here, so R still stands at the "B" when the
        // image is taken.
        Need(r.U16(magic) && magic == 0x4D42 && r.U32(size) && size >= 14 && size <= R.Remaining(),
             "a bitmap of the object file is no complete BMP image");
        len = size;
    }
    const uint8_t* p = nullptr;
    Need(R.Bytes(len, p), "a bitmap of the object file is cut short");
    ReadImage(Bitmap, p, len, Png);
}

// Writes no length in front of the image: the reader finds its end by walking the chunks in
// PNGLength. Whatever follows in the record can therefore start directly behind IEND.
void WritePNG(TVLByteWriter& W, TVLBitmap& Bitmap) {
    plat::TMemoryStream s;
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&Bitmap);
    io.SaveToStreamPNG(s);
    W.Bytes(s.Memory(), static_cast<size_t>(s.Size()));
}

// A 32-bit byte count, then the bytes without a terminator. TVLVRecordIO::Str reads the count as
// signed and refuses a negative one.
void WriteString(TVLByteWriter& W, const std::string& S) {
    W.U32(static_cast<uint32_t>(S.size()));
    W.Bytes(S.data(), S.size());
}
// The bit pattern is copied with memcpy and written as an integer, so the writer's byte order
// applies to it and no precision is lost. F64 does the reverse.
void WriteDouble(TVLByteWriter& W, double V) {
    uint64_t u = 0;
    std::memcpy(&u, &V, 8);
    W.U64(u);
}
// One byte tells whether a font follows, then its raw bytes. TVLVRecordIO::Font answers an empty
// optional for 0, which lets Read put a default font in its place for rulers and angles.
void WriteFont(TVLByteWriter& W, const std::optional<TVLLogFontA>& F) {
    W.U8(F ? 1 : 0);
    if (F) W.Bytes(F->data(), F->size());
}

}  // namespace

// Reads and writes object records.
class TVLVRecordIO {
public:
    // Handle is stored in front of the fields. Read steps over it and takes the handle that
    // AddVObject gives, so handles are not kept across saving and loading.
    static void Write(TVLByteWriter& W, const TVLVObject& O, int32_t Handle);
    // Adds the object (or, for a group record, its members) to V; answers the handle or -4.
    static int32_t Read(TVLByteReader& R, char Ver, TVelbrinVect& V, bool KeepBitmapIndex, int Depth);

private:
    static int32_t I32(TVLByteReader& R) {
        int32_t v = 0;
        Need(R.I32(v), "an object record is cut short");
        return v;
    }
    static uint8_t U8(TVLByteReader& R) {
        uint8_t v = 0;
        Need(R.U8(v), "an object record is cut short");
        return v;
    }
    static double F64(TVLByteReader& R) {
        uint64_t u = 0;
        Need(R.U64(u), "an object record is cut short");
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    static std::string Str(TVLByteReader& R) {
        const int32_t n = I32(R);
        const uint8_t* p = nullptr;
        Need(n >= 0 && R.Bytes(static_cast<uint64_t>(n), p), "a text of an object record runs past its data");
        return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    }
    static std::optional<TVLLogFontA> Font(TVLByteReader& R) {
        if (U8(R) == 0) return std::nullopt;
        const uint8_t* p = nullptr;
        Need(R.Bytes(VLLogFontSize, p), "an object record is cut short");
        TVLLogFontA f;
        std::memcpy(f.data(), p, VLLogFontSize);
        return f;
    }
    // Reads the number of items that follow and refuses it unless the remaining bytes can hold
    // them. Callers resize vectors by the answer, so this has to come before any allocation: a
    // count of 1,000 points of 16 bytes needs 16,000 bytes still to be there. The product is made
    // in 64 bits and does not wrap for the item sizes in use.
    static int32_t Count(TVLByteReader& R, uint64_t ItemSize) {
        const int32_t n = I32(R);
        Need(n >= 0 && static_cast<uint64_t>(n) * ItemSize <= R.Remaining(),
             "a count of an object record runs past its data");
        return n;
    }
};

// Writes the newest layout. The fields carry no names or tags, so their order and widths are the
// format, and Read has to take them in exactly this order. A new field needs the same place in
// both methods and, in Read, a version test with a default for older records. VLKindRow decides
// which optional groups of fields a kind has, and both methods ask it the same questions.
void TVLVRecordIO::Write(TVLByteWriter& W, const TVLVObject& O, int32_t Handle) {
    W.U32(static_cast<uint32_t>(Handle));
    for (int32_t v : {O.X1, O.Y1, O.X2, O.Y2}) W.U32(static_cast<uint32_t>(v));
    W.U8(O.Kind);
    W.U8(O.AspectRatio);
    W.U8(O.SoftShadow.Enabled);
    WriteDouble(W, O.SoftShadow.Radius);
    W.U32(static_cast<uint32_t>(O.SoftShadow.OffsetX));
    W.U32(static_cast<uint32_t>(O.SoftShadow.OffsetY));
    WriteString(W, O.Name);
    W.U32(static_cast<uint32_t>(O.ID));
    W.U32(static_cast<uint32_t>(O.PenColor));
    W.U8(O.PenStyle);
    W.U32(static_cast<uint32_t>(O.PenWidth));
    W.U32(static_cast<uint32_t>(O.BrushColor));
    W.U8(O.BrushStyle);
    W.U8(O.Style);
    W.U32(static_cast<uint32_t>(O.Transparency));
    W.U8(O.BoxHighLight);
    W.U32(static_cast<uint32_t>(O.UserData.size()));
    W.Bytes(O.UserData.data(), O.UserData.size());
    const TVLVObjectKindRow& row = VLKindRow(O.Kind);
    if (row.Stores(vlksMembers)) W.U32(0);  // a plain object: a group without members
    if (row.Stores(vlksLabel)) {
        W.U32(static_cast<uint32_t>(O.LabelBrushColor));
        W.U8(O.LabelBrushStyle);
        W.U8(O.LabelPos);
    }
    if (row.Stores(vlksLineEnds)) {
        W.U8(O.BeginShape);
        W.U8(O.EndShape);
        W.U32(static_cast<uint32_t>(O.ShapeWidth));
        W.U32(static_cast<uint32_t>(O.ShapeHeight));
    }
    if (row.Stores(vlksArc)) {
        WriteDouble(W, O.ArcStartingAngle);
        WriteDouble(W, O.ArcEndingAngle);
    }
    if (row.Stores(vlksPicture)) {
        W.U32(static_cast<uint32_t>(O.BitmapIdx));
        W.U8(O.BitmapBorder);
        // The empty text that Read takes with Str from version "F" on; without these four zero
        // bytes the fields behind would be read from the wrong place.
        W.U32(0);
    }
    if (row.Stores(vlksText)) {
        W.U8(O.TextAlign);
        W.U8(O.TextAutoSize);
        WriteString(W, O.Text.value_or(std::string()));
        WriteFont(W, O.LogFont);
        W.U32(static_cast<uint32_t>(O.CurvePoints.size()));
        // The rotation is written only behind at least one point. Read tests its count in the same
        // way and otherwise keeps its default of -10.
        if (!O.CurvePoints.empty()) {
            for (const TDPoint& p : O.CurvePoints) {
                WriteDouble(W, p.X);
                WriteDouble(W, p.Y);
            }
            W.U32(static_cast<uint32_t>(O.CurveCharRot));
        }
    }
    if (row.Stores(vlksMemo)) {
        const std::string text = O.Text.value_or(std::string());
        WriteString(W, text);
        WriteFont(W, O.LogFont);
        W.U8(O.MemoCharIndexes ? 1 : 0);
        // The number of indexes is not stored: the reader expects one for each byte of the text. A
        // shorter vector is filled up with 0 and surplus entries are dropped. A text of 5 bytes
        // with 3 indexes gives those 3, then 0, 0.
        if (O.MemoCharIndexes)
            for (size_t i = 0; i < text.size(); ++i)
                W.U32(static_cast<uint32_t>(i < O.MemoCharIndexes->size() ? (*O.MemoCharIndexes)[i] : 0));
        W.U32(static_cast<uint32_t>(O.MemoCharInfos.size()));
        for (const TVLCharInfoBytes& c : O.MemoCharInfos) W.Bytes(c.data(), c.size());
        W.U8(O.FontLocked);
        W.U8(O.TextAutoSize);
        W.U32(static_cast<uint32_t>(O.MemoLineSpace));
        W.U32(static_cast<uint32_t>(O.MemoBorderColor));
        W.U8(O.MemoBorderStyle);
        W.U8(O.TextAlign);
        W.U32(static_cast<uint32_t>(O.MemoFixedHeight));
        W.U8(O.MemoHasBitmap);
        // Index and border follow only when the flag before them is 1, and Read branches on that
        // same byte.
        if (O.MemoHasBitmap) {
            W.U32(static_cast<uint32_t>(O.BitmapIdx));
            W.U8(O.BitmapBorder);
        }
        for (double m : {O.MemoMarginLeft, O.MemoMarginTop, O.MemoMarginRight, O.MemoMarginBottom}) WriteDouble(W, m);
        W.U8(O.MemoCharsBrushStyle);
    }
    // Belongs to every kind and sits between the memo's and the ruler's fields, so it cannot be
    // moved up to the other common fields without changing the format.
    W.U8(O.TextEditable);
    if (row.Stores(vlksRuler)) {
        W.U8(O.RulerUnit);
        W.U8(O.RulerType);
        WriteFont(W, O.LogFont);
    }
    if (row.Stores(vlksPolyline)) {
        W.U32(static_cast<uint32_t>(O.PolyPoints.size()));
        for (const plat::TPoint& p : O.PolyPoints) {
            W.U32(static_cast<uint32_t>(p.X));
            W.U32(static_cast<uint32_t>(p.Y));
        }
        for (int32_t v : {O.PolyBaseX1, O.PolyBaseY1, O.PolyBaseX2, O.PolyBaseY2}) W.U32(static_cast<uint32_t>(v));
        W.U8(O.PolylineClosed);
    }
    if (row.Stores(vlksAngle)) {
        // No count is written, as the number of angle points is fixed by the object type; Read
        // fills the same array in the same order.
        for (const plat::TPoint& p : O.AnglePoints) {
            W.U32(static_cast<uint32_t>(p.X));
            W.U32(static_cast<uint32_t>(p.Y));
        }
        WriteFont(W, O.LogFont);
    }
}

// Versions are compared as characters, and in ASCII ":", ";", "<", "=", ">", "?" and "@" lie
// between "9" and "A". A test such as Ver >= '=' therefore holds for "@" and "I" but not for "9".
// A field younger than the record gets a default and takes no bytes. Damage is reported by
// throwing TBadRecord, possibly after earlier objects were added, so V has to be a scratch set.
int32_t TVLVRecordIO::Read(TVLByteReader& R, char Ver, TVelbrinVect& V, bool KeepBitmapIndex, int Depth) {
    // Records of the list have depth 0 and each group adds 1, so members down to depth 32 are read
    // and depth 33 is refused. This bounds the recursion, which the data would otherwise control.
    Need(Depth <= kMaxNesting, "object groups are nested too deeply");
    Need(V.ObjectCount() < kMaxObjects, "the object file holds too many objects");
    // Fields that the kind does not store keep the template's values. The bitmap index and the
    // memo's bitmap flag are reset, since they would otherwise speak of a picture this record does
    // not have.
    TVLVObject o = V.FTemplate;
    o.BitmapIdx = -1;
    o.MemoHasBitmap = false;
    if (Ver >= '<') I32(R);
    o.X1 = I32(R);
    o.Y1 = I32(R);
    o.X2 = I32(R);
    o.Y2 = I32(R);
    const uint8_t kind = U8(R);
    // Has to come before the cast and before VLKindRow, which is asked for this kind further down.
    Need(kind < vlkEnd, "an object record has an unknown kind");
    o.Kind = static_cast<TVLVObjectKind>(kind);
    o.AspectRatio = Ver >= 'M' ? U8(R) != 0 : false;
    if (Ver >= '=') {
        o.SoftShadow.Enabled = U8(R) != 0;
        o.SoftShadow.Radius = F64(R);
        o.SoftShadow.OffsetX = I32(R);
        o.SoftShadow.OffsetY = I32(R);
    } else {
        o.SoftShadow = {false, 3.0, 2, 2};
    }
    o.Name = Str(R);
    o.ID = I32(R);
    o.PenColor = I32(R);
    o.PenStyle = static_cast<TVLPenStyle>(U8(R));
    o.PenWidth = I32(R);
    o.BrushColor = I32(R);
    o.BrushStyle = static_cast<TVLBrushStyle>(U8(R));
    o.Style = U8(R);
    o.Transparency = Ver >= '=' ? I32(R) : 255;
    o.BoxHighLight = Ver >= '@' ? U8(R) != 0 : false;
    std::vector<uint8_t> user;
    // Held apart until the object has a handle, because SetObjUserData at the end needs one. Count
    // has already made sure that n bytes are there.
    if (Ver >= 'I') {
        const int32_t n = Count(R, 1);
        const uint8_t* p = nullptr;
        R.Bytes(static_cast<uint64_t>(n), p);
        user.assign(p, p + n);
    }
    const TVLVObjectKindRow& row = VLKindRow(o.Kind);
    // The item size of 1 is a loose bound: a member takes at least one byte, so a count above the
    // remaining bytes is certainly wrong. The members themselves are read after all the fields of
    // the group's own record.
    const int32_t nested = row.Stores(vlksMembers) ? Count(R, 1) : 0;
    if (row.Stores(vlksLabel)) {
        o.LabelBrushColor = I32(R);
        o.LabelBrushStyle = static_cast<TVLBrushStyle>(U8(R));
        o.LabelPos = static_cast<TVLLabelPos>(U8(R));
    }
    if (row.Stores(vlksLineEnds)) {
        o.BeginShape = static_cast<TVLShape>(U8(R));
        o.EndShape = static_cast<TVLShape>(U8(R));
        o.ShapeWidth = I32(R);
        o.ShapeHeight = I32(R);
    }
    if (row.Stores(vlksArc)) {
        o.ArcStartingAngle = F64(R);
        o.ArcEndingAngle = F64(R);
    }
    // Clears what came from the template, so that a kind without a text or font does not inherit
    // one. The kinds that store them fill them in below.
    o.Text.reset();
    o.LogFont.reset();
    if (row.Stores(vlksPicture)) {
        o.BitmapIdx = I32(R);
        o.BitmapBorder = Ver >= 'B' ? U8(R) != 0 : false;
        if (Ver >= 'F') Str(R);  // a text bitmaps never carry
    }
    if (row.Stores(vlksText)) {
        o.TextAlign = Ver >= '4' ? static_cast<TVLAlignment>(U8(R)) : vljLeft;
        o.TextAutoSize = Ver >= '9' ? U8(R) != 0 : false;
        o.Text = Str(R);
        o.LogFont = Font(R);
        o.CurvePoints.clear();
        o.CurveCharRot = -10;
        if (Ver >= '?') {
            // A point is two 8-byte doubles, hence 16 bytes for each item.
            const int32_t c = Count(R, 16);
            if (c > 0) {
                o.CurvePoints.resize(static_cast<size_t>(c));
                for (TDPoint& p : o.CurvePoints) {
                    p.X = F64(R);
                    p.Y = F64(R);
                }
                o.CurveCharRot = I32(R);
            }
        }
    }
    if (row.Stores(vlksMemo)) {
        o.Text = Str(R);
        o.LogFont = Font(R);
        const size_t t = o.Text->size();
        // Records before version "C" have no flag byte, and their indexes are always there.
        const bool indexes = Ver >= 'C' ? U8(R) != 0 : true;
        if (indexes) {
            // Tested before the vector is made. A text of 10 bytes needs 40 bytes of indexes and
            // gives a vector of 11, whose last slot, behind the text, stays 0.
            Need(t * 4 <= R.Remaining(), "the character formats of a memo run past their data");
            std::vector<int32_t> idx(t + 1, 0);
            for (size_t i = 0; i < t; ++i) idx[i] = I32(R);
            o.MemoCharIndexes = std::move(idx);
        }
        const int32_t formats = Count(R, VLCharInfoSize);
        o.MemoCharInfos.resize(static_cast<size_t>(formats));
        for (TVLCharInfoBytes& c : o.MemoCharInfos) {
            const uint8_t* p = nullptr;
            Need(R.Bytes(VLCharInfoSize, p), "an object record is cut short");
            std::memcpy(c.data(), p, VLCharInfoSize);
        }
        o.FontLocked = U8(R) != 0;
        o.TextAutoSize = U8(R) != 0;
        o.MemoLineSpace = I32(R);
        o.MemoBorderColor = I32(R);
        o.MemoBorderStyle = static_cast<TVLPenStyle>(U8(R));
        o.TextAlign = static_cast<TVLAlignment>(U8(R));
        o.MemoFixedHeight = I32(R);
        o.MemoHasBitmap = Ver >= 'I' ? U8(R) != 0 : false;
        if (o.MemoHasBitmap) {
            o.BitmapIdx = I32(R);
            o.BitmapBorder = Ver >= 'B' ? U8(R) != 0 : false;
        }
        if (Ver >= 'H') {
            o.MemoMarginLeft = F64(R);
            o.MemoMarginTop = F64(R);
            o.MemoMarginRight = F64(R);
            o.MemoMarginBottom = F64(R);
        } else {
            o.MemoMarginLeft = o.MemoMarginTop = o.MemoMarginRight = o.MemoMarginBottom = 0;
        }
        o.MemoCharsBrushStyle = Ver >= 'L' ? static_cast<TVLBrushStyle>(U8(R)) : bsSolid;
    }
    o.TextEditable = Ver >= 'J' ? U8(R) != 0 : true;
    // Starts from the template's font when there is one, so its other attributes carry over, but
    // height and face name are set in either case. Rulers ask for height 12 and angles for 10.
    auto defaultFont = [&](int32_t Height) {
        TVLLogFontA f = V.FTemplate.LogFont.value_or(VLMakeLogFont(Height, "Arial"));
        VLSetLogFontInt(f, VLLogFontOffHeight, Height);
        VLSetLogFontFaceName(f, "Arial");
        return f;
    };
    if (row.Stores(vlksRuler)) {
        if (Ver >= '5') {
            o.RulerUnit = static_cast<TVLUnits>(U8(R));
            o.RulerType = static_cast<TVLVRulerType>(U8(R));
        } else {
            o.RulerUnit = V.MUnit();
            o.RulerType = vlrtQUOTECENTER;
        }
        o.LogFont = Ver >= 'A' ? Font(R) : std::nullopt;
        // Covers two cases: a record older than version "A", which has no font field, and a newer
        // one whose flag byte says that no font follows.
        if (!o.LogFont) o.LogFont = defaultFont(12);
    }
    if (row.Stores(vlksPolyline)) {
        o.PolyPoints.clear();
        o.PolyBaseX1 = o.PolyBaseY1 = o.PolyBaseX2 = o.PolyBaseY2 = 0;
        if (Ver >= '8') {
            // A point is two 32-bit integers, hence 8 bytes. Records before version "8" have
            // neither points nor base rectangle and give an empty polyline with a base of zeros.
            o.PolyPoints.resize(static_cast<size_t>(Count(R, 8)));
            for (plat::TPoint& p : o.PolyPoints) {
                p.X = I32(R);
                p.Y = I32(R);
            }
            o.PolyBaseX1 = I32(R);
            o.PolyBaseY1 = I32(R);
            o.PolyBaseX2 = I32(R);
            o.PolyBaseY2 = I32(R);
        }
        o.PolylineClosed = Ver >= ';' ? U8(R) != 0 : false;
    }
    if (row.Stores(vlksAngle)) {
        if (Ver >= ':')
            for (plat::TPoint& p : o.AnglePoints) {
                p.X = I32(R);
                p.Y = I32(R);
            }
        o.LogFont = Ver >= 'K' ? Font(R) : std::nullopt;
        if (!o.LogFont) o.LogFont = defaultFont(10);
    }
    // A group record stands for its members; one without members is a plain object of its own.
    if (nested > 0) {
        // The members are complete records lying one behind the other, each read and added by this
        // same method. The fields read for the group itself are dropped, and the caller gets
        // VLHandleGroup, which is not the handle of an object.
        for (int32_t i = 0; i < nested; ++i) Read(R, Ver, V, true, Depth + 1);
        return VLHandleGroup;
    }
    // A stored index refers to the pool of the set that wrote the record. PasteFromClipboardData
    // passes false, as its pictures travel behind the records and are attached by handle later.
    if (!KeepBitmapIndex) o.BitmapIdx = -1;
    const int32_t h = V.AddVObject(o);
    V.SetObjUserData(h, std::move(user));
    return h;
}

// ---- the record

void TVelbrinVect::SaveToStreamVLV(plat::TStream& Stream) {
    const std::vector<uint8_t> bytes = SaveToBytesVLV();
    Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Lays out mark, version, length, scale, pool and packed objects in little-endian order. The
// objects store indexes into the pool, so anything that renumbers its entries has to happen before
// the first of them is written, as PackBMP does here.
std::vector<uint8_t> TVelbrinVect::SaveToBytesVLV() {
    PackBMP();
    TVLByteWriter w(true);
    w.Bytes("VLV", 3);
    w.U8(static_cast<uint8_t>(VLVVER));
    // A placeholder for the total length, at offset 4 behind the three mark bytes and the version.
    // PutU32At fills it in once the packed objects are appended and the size is known.
    w.U32(0);
    WriteDouble(w, FScale);
    w.U32(static_cast<uint32_t>(FPool.size()));
    for (size_t i = 0; i < FPool.size(); ++i) {
        int32_t count = FPool[i].RefCount;
        // The template is not saved, so its own reference is taken off. An entry used by nothing
        // but the template is written as 0 without an image, yet it keeps its slot and the indexes
        // of later entries stay right.
        if (static_cast<int32_t>(i) == FTemplate.BitmapIdx) --count;
        w.U32(static_cast<uint32_t>(count));
        if (count > 0) WritePNG(w, *FPool[i].Bitmap);
    }
    TVLByteWriter objects(true);
    objects.U32(static_cast<uint32_t>(FObjectList.size()));
    for (int32_t h : FObjectList) TVLVRecordIO::Write(objects, FStore[h].Obj, h);
    const std::vector<uint8_t> packed = ZCompress(objects.Data().data(), objects.Data().size(), zcDefault);
    w.Bytes(packed.data(), packed.size());
    w.PutU32At(4, static_cast<uint32_t>(w.Size()));
    return w.Take();
}

// Fills Scratch from a whole record and throws TBadRecord at the first damage, leaving Scratch
// half filled; it answers no false. The caller throws the scratch set away in that case.
bool TVelbrinVect::LoadScratch(TVelbrinVect& Scratch, const uint8_t* Data, size_t Size) {
    TVLByteReader r(Data, Size, true);
    const uint8_t* magic = nullptr;
    Need(r.Bytes(3, magic) && std::memcmp(magic, "VLV", 3) == 0, "not an object file (no \"VLV\" mark)");
    uint8_t ver = 0;
    Need(r.U8(ver), "the object file is cut short");
    Need(ver >= '1' && ver <= VLVVER, "the object file has an unknown version");
    uint32_t total = 0;
    Need(r.U32(total), "the object file is cut short");
    double scale;
    // Version "1" stores the scale as a 32-bit integer, later ones as an 8-byte double, so a wrong
    // branch would shift everything behind it by 4 bytes.
    if (ver == '1') {
        int32_t s = 0;
        Need(r.I32(s), "the object file is cut short");
        scale = s;
    } else {
        uint64_t u = 0;
        Need(r.U64(u), "the object file is cut short");
        std::memcpy(&scale, &u, 8);
    }
    Scratch.FScale = scale;
    Scratch.RecalcUnits();
    int32_t poolCount = 0;
    // Each entry has at least its 4-byte count, so a pool of 10 entries needs 40 bytes to be left.
    // The test comes before the resize.
    Need(r.I32(poolCount) && poolCount >= 0 && poolCount <= kMaxPoolEntries &&
             static_cast<uint64_t>(poolCount) * 4 <= r.Remaining(),
         "the bitmap count of the object file is out of range");
    Scratch.FPool.resize(static_cast<size_t>(poolCount));
    for (TVLVBitmap& e : Scratch.FPool) {
        int32_t count = 0;
        Need(r.I32(count), "the object file is cut short");
        // The slot stays in the pool without an image, because the bitmap indexes of the objects
        // count the empty entries too. The stored number serves only to tell whether an image
        // follows.
        if (count <= 0) continue;
        e.Bitmap = std::make_unique<TVLBitmap>();
        ReadPoolImage(r, *e.Bitmap, ver >= '3');
        if (ver >= '7' && ver <= '<') {
            int32_t len = 0;
            const uint8_t* p = nullptr;
            Need(r.I32(len) && len >= 0 && r.Bytes(static_cast<uint64_t>(len), p), "an alpha plane runs past its data");
            TVLBitmap& b = *e.Bitmap;
            TVLBitmap* alpha = b.GetAlphaChannel();
            const size_t rowLen = static_cast<size_t>(alpha->GetRowLen());
            const size_t rows = static_cast<size_t>(b.GetHeight());
            std::vector<uint8_t> plane;
            size_t used = 0;
            // The cap is the exact size of the plane, and a shorter result is refused too. The row
            // copies below rely on plane holding rowLen * rows bytes.
            Need(InflateBounded(p, static_cast<size_t>(len), rowLen * rows, plane, used) &&
                     plane.size() == rowLen * rows,
                 "an alpha plane of the object file is damaged");
            for (size_t y = 0; y < rows; ++y)
                std::memcpy(alpha->GetScanLine(static_cast<int32_t>(rows - 1 - y)), plane.data() + y * rowLen, rowLen);
        }
    }
    std::vector<uint8_t> objects;
    size_t used = 0;
    Need(InflateBounded(Data + r.Position(), r.Remaining(), kMaxObjectStream, objects, used),
         "the object records of the object file are damaged");
    TVLByteReader o(objects.data(), objects.size(), true);
    int32_t count = 0;
    Need(o.I32(count) && count >= 0 && count <= kMaxObjects, "the object count of the object file is out of range");
    // count is the number of records, not of objects, since a group brings in several. Indexes are
    // kept because the pool they refer to was loaded just above.
    for (int32_t i = 0; i < count; ++i) TVLVRecordIO::Read(o, static_cast<char>(ver), Scratch, true, 0);
    // Pool entries no object took are dropped with their images.
    for (TVLVBitmap& e : Scratch.FPool)
        if (e.RefCount == 0) e.Bitmap.reset();
    return true;
}

// Moves the objects, their order and the pool together, since handles and bitmap indexes tie them
// to each other. Source is left without its contents. OnObjectsRemoving is called first, while the
// old objects are still in place.
void TVelbrinVect::TakeObjectsFrom(TVelbrinVect& Source) {
    if (OnObjectsRemoving) OnObjectsRemoving();
    std::unique_ptr<TVLBitmap> icon;
    // The template's picture lives in the pool that is about to be replaced, so it is copied out
    // first and put into the new pool at the end.
    if (TVLBitmap* b = GetBitmap(FTemplate.BitmapIdx)) {
        icon = std::make_unique<TVLBitmap>();
        icon->Assign(b);
    }
    FStore = std::move(Source.FStore);
    FObjectList = std::move(Source.FObjectList);
    FPool = std::move(Source.FPool);
    FSelectionList.clear();
    // The old index means nothing in the new pool and could hit another object's picture there. It
    // is cleared before SetObjBitmapNU gives the template a new entry.
    FTemplate.BitmapIdx = -1;
    FScale = Source.FScale;
    RecalcUnits();
    const bool share = ShareBitmaps;
    ShareBitmaps = false;  // the template keeps an entry of its own
    if (icon) SetObjBitmapNU(VLHandleTemplate, icon.get());
    ShareBitmaps = share;
    VectorialChanged();
    Repaint();
}

// All or nothing: on damage the present objects stay and FReason tells why. The scratch set takes
// over the template, unit and resolution, because Read fills missing fields from the template and
// old ruler records from the unit.
bool TVelbrinVect::LoadFromBytesVLV(const uint8_t* Data, size_t Size) {
    TVelbrinVect scratch;
    scratch.FPool.clear();
    scratch.FTemplate = FTemplate;
    scratch.FTemplate.BitmapIdx = -1;
    scratch.FMUnit = FMUnit;
    scratch.FDPIX = FDPIX;
    scratch.FDPIY = FDPIY;
    scratch.ShareBitmaps = true;
    try {
        LoadScratch(scratch, Data, Size);
    } catch (const TBadRecord& e) {
        FReason = e.Why;
        return false;
    }
    FReason.clear();
    TakeObjectsFrom(scratch);
    return true;
}

// Takes the rest of the stream from its current position into memory. An empty or oversized rest
// is refused before anything is read.
bool TVelbrinVect::LoadFromStreamVLV(plat::TStream& Stream) {
    const int64_t start = Stream.Position();
    const int64_t size = Stream.Size() - start;
    if (size <= 0 || size > VLMaxImageFileBytes) {
        FReason = size <= 0 ? "the object file is empty" : "the object file is too large";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    Stream.ReadBuffer(bytes.data(), size);
    const bool ok = LoadFromBytesVLV(bytes.data(), bytes.size());
    // Leave the stream behind the record as its length field says, when it is plausible.
    const uint32_t total = bytes.size() >= 8 ? VLGetLE32(bytes.data() + 4) : 0;
    // Lets a caller read on behind an embedded record. With the start at 100, 500 bytes left and a
    // length field of 300, the stream ends up at 400; after a failure, or with a length of 0 or
    // above 500, it goes to 600.
    Stream.SetPosition(ok && total > 0 && total <= static_cast<uint64_t>(size) ? start + total : start + size);
    return ok;
}

// The record is complete in memory before the file is touched, so trouble while building it leaves
// the old file as it was.
void TVelbrinVect::SaveToFileVLV(const std::string& FileName) {
    const std::vector<uint8_t> bytes = SaveToBytesVLV();
    plat::SafeReplaceFile(FileName,
                          [&](plat::TStream& S) { S.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); });
}

// An exception from opening the file passes on to the caller; damage in the contents gives false
// with FReason set.
bool TVelbrinVect::LoadFromFileVLV(const std::string& FileName) {
    plat::TFileStream f(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    return LoadFromStreamVLV(f);
}

bool TVelbrinVect::SaveObjectsToTIFF(const std::string& FileName, int32_t Page) {
    TVLTIFFHandler tiff;
    if (!tiff.ReadFile(FileName) || Page < 0 || Page >= tiff.GetPagesCount()) return false;
    const std::vector<uint8_t> bytes = SaveToBytesVLV();
    // Type 1 is BYTE in TIFF, so the count equals the length of the record. The file is written
    // only after the tag was accepted.
    if (!tiff.SetValueRAW(Page, vlgObjectsTIFFTag, 1, static_cast<uint32_t>(bytes.size()), bytes.data())) return false;
    tiff.WriteFile(FileName);
    return true;
}

bool TVelbrinVect::LoadObjectsFromTIFF(const std::string& FileName, int32_t Page) {
    TVLTIFFHandler tiff;
    if (!tiff.ReadFile(FileName) || Page < 0 || Page >= tiff.GetPagesCount()) {
        FReason = "no such TIFF page";
        return false;
    }
    // FindTag answers the tag's position within the page, and the two calls below take that
    // position, not the tag number.
    const int32_t tag = tiff.FindTag(Page, vlgObjectsTIFFTag);
    if (tag < 0) {
        FReason = "the TIFF page carries no objects";
        return false;
    }
    const uint32_t len = tiff.GetTagLengthInBytes(Page, tag);
    const uint8_t* p = tiff.GetValueRAW(Page, tag, 0);
    if (!p || len == 0) {
        FReason = "the objects' tag of the TIFF page is empty";
        return false;
    }
    return LoadFromBytesVLV(p, len);
}

// ---- clipboard data

std::vector<uint8_t> TVelbrinVect::CopySelectedToClipboardData() {
    TVLByteWriter w(true);
    w.U32(static_cast<uint32_t>(FSelectionList.size()));
    for (int32_t h : FSelectionList) {
        const TVLVObject& o = FStore[h].Obj;
        TVLVRecordIO::Write(w, o, h);
        if (VLObjHasPicture(o)) {
            // An object without a bitmap carries a 1 x 1 picture, so that the data stays readable.
            TVLBitmap none(1, 1, vl24RGB);
            WritePNG(w, GetBitmap(o.BitmapIdx) ? *GetBitmap(o.BitmapIdx) : none);
        }
    }
    return w.Take();
}

bool TVelbrinVect::PasteFromClipboardData(const uint8_t* Data, size_t Size, int32_t Dx, int32_t Dy) {
    // Parsed into a scratch set first: damaged data changes nothing.
    TVelbrinVect scratch;
    scratch.FPool.clear();
    scratch.FTemplate = FTemplate;
    scratch.FTemplate.BitmapIdx = -1;
    std::vector<std::unique_ptr<TVLBitmap>> bitmaps;
    try {
        TVLByteReader r(Data, Size, true);
        int32_t count = 0;
        Need(r.I32(count) && count >= 0 && count <= kMaxObjects,
             "the object count of the clipboard data is out of range");
        for (int32_t i = 0; i < count; ++i) {
            const int32_t h = TVLVRecordIO::Read(r, VLVVER, scratch, false, 0);
            const TVLVObject* o = scratch.GetObj(h);
            auto b = std::unique_ptr<TVLBitmap>();
            if (o && VLObjHasPicture(*o)) {
                b = std::make_unique<TVLBitmap>();
                // Has to be taken whenever the copying side wrote a picture, which is why both ask
                // VLObjHasPicture. Skipping one would make the next record start inside the image.
                ReadPoolImage(r, *b, true);
            }
            // Kept by the object's handle: a group record adds its members without a picture of
            // their own, so the records and the objects are not one to one.
            if (h >= 0) {
                // Grown to reach the handle, leaving null entries for handles without a picture:
                // handles 0 and 3 give four slots, with 1 and 2 empty.
                if (bitmaps.size() <= size_t(h)) bitmaps.resize(size_t(h) + 1);
                bitmaps[size_t(h)] = std::move(b);
            }
        }
    } catch (const TBadRecord& e) {
        FReason = e.Why;
        return false;
    }
    FReason.clear();
    // The state is saved once, before the selection is removed, and ObjAutoUndo is off during the
    // removal so that it adds no undo records of its own. Parsing is finished by now, so damaged
    // data leaves no undo record either.
    if (ObjAutoUndo) ObjSaveUndo();
    const bool autoUndo = ObjAutoUndo;
    ObjAutoUndo = false;
    // Walks a copy of the selection, so that changes RemoveObject makes to FSelectionList do not
    // disturb the loop.
    for (int32_t h : std::vector<int32_t>(FSelectionList)) RemoveObject(h);
    ObjAutoUndo = autoUndo;
    for (const int32_t source : scratch.FObjectList) {
        TVLVObject o = scratch.FStore[source].Obj;
        const std::vector<uint8_t> user = o.UserData;
        o.X1 += Dx;
        o.X2 += Dx;
        o.Y1 += Dy;
        o.Y2 += Dy;
        // Angle objects keep points of their own beside the rectangle, so these move by the same
        // offset. Points marked as unset in X are skipped, because adding Dx would turn the mark
        // into an ordinary coordinate.
        if (VLKindRow(o.Kind).Points == TVLKindPoints::Angle)
            for (plat::TPoint& p : o.AnglePoints)
                if (p.X != VLAnglePointUnset) {
                    p.X += Dx;
                    p.Y += Dy;
                }
        const int32_t h = AddVObject(o);
        SetObjUserData(h, user);
        // The pictures are filed under the scratch set's handle (source), while the new object has
        // handle h in this set. Mixing the two would give objects each other's pictures.
        if (size_t(source) < bitmaps.size() && bitmaps[size_t(source)])
            SetObjBitmapNU(h, bitmaps[size_t(source)].get());
        AddSelObjectNS(h);
    }
    VectorialChanged();
    Repaint();
    return true;
}

// ---- undo

void TVelbrinVect::ObjSaveUndo() {
    std::vector<uint8_t> record = SaveToBytesVLV();
    // Makes room for one more before it is added: with a limit of 3 and 3 records, the oldest goes
    // and the new one makes 3 again. A limit of 0 or less counts as 1, so the newest state is kept
    // in any case.
    while (!FUndoList.empty() && static_cast<int32_t>(FUndoList.size()) >= std::max(1, ObjUndoLimit))
        FUndoList.erase(FUndoList.begin());
    FUndoList.push_back(std::move(record));
}

void TVelbrinVect::ObjUndoAt(int32_t N) {
    if (N < 0 || N >= GetObjUndoCount()) return;
    // N counts back from the newest record: with 3 records, N = 0 takes index 2 and N = 2 takes
    // index 0. The bytes are copied because loading calls OnObjectsRemoving, whose handler might
    // change the list. The record itself stays in the list.
    const std::vector<uint8_t> record = FUndoList[FUndoList.size() - 1 - static_cast<size_t>(N)];
    LoadFromBytesVLV(record.data(), record.size());
}

// Takes away the newest record alone; older ones remain and move up, so that ObjUndoAt(0) then
// means the one before.
void TVelbrinVect::ObjClearUndo() {
    if (!FUndoList.empty()) FUndoList.pop_back();
}

}  // namespace velbrin
