/*
 * Writes a bitmap and its layers as a Photoshop document into a seekable stream. VLWritePSD takes
 * the colour mode and depth from the bitmap's pixel format, brings copies of the layers to that
 * format and to their displayed size, and passes them to a writer class that emits header,
 * palette, resources, layers and merged image in that order. Lengths and packed row counts are
 * unknown beforehand, so zeros go out first and are patched later. Layer and merged samples pass
 * through one row routine, which turns the memory layout into planar big-endian rows for PackBits.
 * A failed check aborts through the progress record before anything is written.
 */
#include "imaging/formats/psd/psdwrite.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/core/vlresample.h"
#include "imaging/formats/psd/psdformat.h"
#include "imaging/formats/psd/psdpackbits.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vliptcinfolist.h"

namespace velbrin {

namespace {

// Big-endian output onto the caller's stream, which is held by reference and must outlive this
// object. Positions are the stream's own, not counted from the start of the document, and patching
// needs a stream that can seek back.
class TPSDOutput {
public:
    explicit TPSDOutput(plat::TStream& S) : FStream(S) {}
    void Bytes(const void* Data, size_t Count) {
        // An empty vector may hand over a null pointer with a count of zero, so the stream is then
        // left alone.
        if (Count) FStream.WriteBuffer(Data, int64_t(Count));
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v) {
        uint8_t b[2];
        VLPutBE16(b, v);
        Bytes(b, 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        VLPutBE32(b, v);
        Bytes(b, 4);
    }
    int64_t Pos() { return FStream.Position(); }
    // Writes a 32-bit value at At and comes back to the end.
    void Patch32(int64_t At, uint32_t v) {
        const int64_t Here = Pos();
        FStream.SetPosition(At);
        U32(v);
        FStream.SetPosition(Here);
    }
    // Overwrites a table reserved earlier and returns to where writing stood. Data must be exactly
    // as long as the placeholder; a longer one would run over what follows it.
    void PatchBytes(int64_t At, const std::vector<uint8_t>& Data) {
        const int64_t Here = Pos();
        FStream.SetPosition(At);
        Bytes(Data.data(), Data.size());
        FStream.SetPosition(Here);
    }

private:
    plat::TStream& FStream;
};

// The colour mode and depth of a pixel format; Mode -1 for formats PSD cannot hold.
struct TPSDModeDepth {
    int32_t Mode = -1, Depth = 0;
};
// Depth is counted per channel, not per pixel, so vl24RGB gives 8. vl8p and vl8g share a depth and
// differ only in the mode.
TPSDModeDepth ModeOf(TVLPixelFormat Format) {
    switch (Format) {
        case vl1g: return {psdBitmap, 1};
        case vl8p: return {psdIndexed, 8};
        case vl8g: return {psdGrayscale, 8};
        case vl16g: return {psdGrayscale, 16};
        case vl24RGB: return {psdRGB, 8};
        case vl48RGB: return {psdRGB, 16};
        case vlCMYK: return {psdCMYK, 8};
        case vlCIELab: return {psdLab, 8};
        default: return {};
    }
}

// Brings B to Merged's palette: every pixel becomes the index of the nearest palette colour.
void ToPalette(TVLBitmap& B, TVLBitmap& Merged) {
    // With equal palettes the indexes already fit and the bitmap stays as it is. A missing palette
    // on either side takes the long way below.
    if (B.PixelFormat() == vl8p && B.GetPaletteLen() == Merged.GetPaletteLen() && B.Palette() && Merged.Palette() &&
        std::memcmp(B.Palette(), Merged.Palette(), sizeof(TRGB) * size_t(B.GetPaletteLen())) == 0)
        return;
    TVLBitmap Rgb;
    Rgb.Assign(&B);
    if (Rgb.PixelFormat() != vl24RGB) Rgb.ConvertToPixelFormat(vl24RGB);
    TVLBitmap Out(B.GetWidth(), B.GetHeight(), vl8p);
    const int32_t Entries = Merged.GetPaletteLen();
    for (int32_t i = 0; i < Out.GetPaletteLen(); ++i) Out.SetPalette(i, Merged.GetPalette(i));
    // Remembers the result per colour, so each distinct colour searches the palette once. Pixels
    // lie in memory as blue, green, red: the bytes 10, 20, 30 give the key 0x1E140A.
    std::map<uint32_t, uint8_t> Nearest;
    for (int32_t y = 0; y < Out.GetHeight(); ++y) {
        const uint8_t* Src = Rgb.GetScanLine(y);
        uint8_t* Dst = Out.GetScanLine(y);
        for (int32_t x = 0; x < Out.GetWidth(); ++x, Src += 3) {
            const uint32_t Key = (uint32_t(Src[2]) << 16) | (uint32_t(Src[1]) << 8) | Src[0];
            auto Found = Nearest.find(Key);
            if (Found == Nearest.end()) {
                // The largest possible distance is 3 x 255 x 255 = 195075, so the first entry
                // always beats the start value. On a tie the lower index stays, and an empty
                // palette leaves index 0.
                int32_t Best = 0, BestDistance = 1 << 30;
                for (int32_t i = 0; i < Entries; ++i) {
                    const TRGB p = Merged.GetPalette(i);
                    const int32_t d = (p.r - Src[2]) * (p.r - Src[2]) + (p.g - Src[1]) * (p.g - Src[1]) +
                                      (p.b - Src[0]) * (p.b - Src[0]);
                    if (d < BestDistance) {
                        BestDistance = d;
                        Best = i;
                    }
                }
                Found = Nearest.emplace(Key, uint8_t(Best)).first;
            }
            Dst[x] = Found->second;
        }
    }
    // The remapped bitmap is a new one, so the transparency has to be carried over before it
    // replaces B.
    if (B.GetHasAlphaChannel()) Out.GetAlphaChannel()->Assign(B.GetAlphaChannel());
    B.Assign(&Out);
}

TVLPixelFormat FormatOfMode(int32_t Mode, int32_t Depth) { return PSDPixelFormat(Mode, Depth); }

// Writes one document: Run settles the two Merged flags and then calls the section methods, which
// append one after the other. The layers passed in must already be in the merged image's format,
// because Mode and Depth decide how their rows are read. Row and Packed are scratch buffers reused
// for each row.
class TPSDWriter {
public:
    TPSDWriter(plat::TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress, TVLBitmap& Merged, int32_t Mode,
               int32_t Depth)
        : Out(Stream), Params(Params), Progress(Progress), Merged(Merged), Mode(Mode), Depth(Depth) {}

    void Run(const std::vector<TVLLayer*>& Layers);

private:
    void Header();
    void Resources();
    void Resource(uint16_t Id, const void* Data, size_t Size, bool TerminatingZero = false);
    void LayerSection(const std::vector<TVLLayer*>& Layers);
    void MergedImage();
    // Prepares row y of channel Id of B (-1 alpha, -2 B is a mask) into Row; answers its length.
    size_t PrepareRow(TVLBitmap& B, int32_t Id, int32_t y, std::vector<uint8_t>& Row, bool TransparentIs255);
    // One layer channel: compression, row counts, packed rows; answers the channel's length.
    uint32_t LayerChannel(TVLBitmap& B, int32_t Id);
    void Report(int32_t Percent) {
        if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, Percent);
    }

    TPSDOutput Out;
    TIOParamsVals& Params;
    TProgressRec& Progress;
    TVLBitmap& Merged;
    int32_t Mode, Depth;
    bool MergedTransparent = false;  // an indexed image with transparent pixels: index 255 there
    bool MergedAlpha = false;        // the merged image's alpha is written as its first extra channel
    std::vector<uint8_t> Row, Packed;
};

void TPSDWriter::Run(const std::vector<TVLLayer*>& Layers) {
    // For the merged image, indexed mode expresses transparency through an index and bitmap mode
    // writes none, so only the other modes get an extra channel. This has to be settled before
    // Header, which counts that channel.
    MergedAlpha = Mode != psdIndexed && Mode != psdBitmap && Merged.GetHasAlphaChannel();
    if (Mode == psdIndexed && Merged.GetHasAlphaChannel()) {
        TVLBitmap* A = Merged.GetAlphaChannel();
        // One pixel with alpha 0 is enough to end the scan. Partial alpha, 1 to 254, does not
        // count, and such pixels later keep their index.
        for (int32_t y = 0; y < A->GetHeight() && !MergedTransparent; ++y) {
            const uint8_t* r = A->GetScanLine(y);
            for (int32_t x = 0; x < A->GetWidth(); ++x)
                if (r[x] == 0) {
                    MergedTransparent = true;
                    break;
                }
        }
    }
    Header();
    Out.U32(Mode == psdIndexed ? 768 : 0);
    if (Mode == psdIndexed) {
        // The table is planar: 256 reds, then 256 greens, then 256 blues. Palette entry 5 thus
        // lands in bytes 5, 261 and 517, and entries beyond the palette's length stay black.
        uint8_t Table[768] = {};
        for (int32_t i = 0; i < 256 && i < Merged.GetPaletteLen(); ++i) {
            const TRGB p = Merged.GetPalette(i);
            Table[i] = p.r;
            Table[256 + i] = p.g;
            Table[512 + i] = p.b;
        }
        Out.Bytes(Table, 768);
    }
    Resources();
    LayerSection(Layers);
    MergedImage();
}

void TPSDWriter::Header() {
    Out.Bytes("8BPS", 4);
    Out.U16(1);
    const uint8_t Reserved[6] = {};
    Out.Bytes(Reserved, 6);
    // Must equal the number of channels MergedImage writes, which forms the same sum: vl24RGB with
    // alpha gives 3 + 1 = 4.
    Out.U16(uint16_t(Merged.GetChannelCount() + (MergedAlpha ? 1 : 0)));
    Out.U32(uint32_t(Merged.GetHeight()));
    Out.U32(uint32_t(Merged.GetWidth()));
    Out.U16(uint16_t(Depth));
    Out.U16(uint16_t(Mode));
}

// The byte that brings a block to an even position is written in front of that block, not behind
// the previous one's data, so the size field of a resource holds its unpadded length.
void TPSDWriter::Resource(uint16_t Id, const void* Data, size_t Size, bool TerminatingZero) {
    if (Out.Pos() & 1) Out.U8(0);
    Out.Bytes("8BIM", 4);
    Out.U16(Id);
    Out.U16(0);  // empty name
    Out.U32(uint32_t(Size + (TerminatingZero ? 1 : 0)));
    Out.Bytes(Data, Size);
    if (TerminatingZero) Out.U8(0);
}

void TPSDWriter::Resources() {
    const int64_t LengthAt = Out.Pos();
    Out.U32(0);
    {
        uint8_t r[16];
        // Resolutions are 16.16 fixed point with a zero fraction: 300 becomes 300 << 16, stored as
        // the bytes 01 2C 00 00.
        VLPutBE32(r, uint32_t(Params.DpiX) << 16);
        r[4] = 0, r[5] = 1, r[6] = 0, r[7] = 1;
        VLPutBE32(r + 8, uint32_t(Params.DpiY) << 16);
        r[12] = 0, r[13] = 1, r[14] = 0, r[15] = 1;
        Resource(1005, r, 16);
    }
    // Names the transparent index as a big-endian 16-bit value. It has to agree with PrepareRow,
    // which puts 255 into those pixels.
    if (MergedTransparent) {
        const uint8_t Index[2] = {0, 255};
        Resource(1047, Index, 2);
    }
    if (Params.IPTC_Info) {
        std::unique_ptr<uint8_t[]> Buffer;
        int32_t Length = 0;
        Params.IPTC_Info->SaveToStandardBuffer(Buffer, Length, false);
        if (Buffer && Length > 0) Resource(1028, Buffer.get(), size_t(Length));
    }
    if (!Params.GetInputICC().Raw().empty())
        Resource(1039, Params.GetInputICC().Raw().data(), Params.GetInputICC().Raw().size());
    if (Params.EXIF_Thumbnail && !Params.EXIF_Thumbnail->IsEmpty()) {
        TVLBitmap Thumb;
        Thumb.Assign(Params.EXIF_Thumbnail.get());
        if (Thumb.PixelFormat() != vl24RGB) Thumb.ConvertToPixelFormat(vl24RGB);
        plat::TMemoryStream Jpeg;
        // The thumbnail gets its own parameters and abort flag, so a failure while encoding it
        // only drops the thumbnail and does not abort the document.
        TIOParamsVals Scratch(nullptr);
        std::atomic<bool> Abort{false};
        TProgressRec ThumbProgress;
        ThumbProgress.AbortFlag = &Abort;
        WriteJPegStream(Jpeg, Thumb, Scratch, ThumbProgress);
        if (!Abort) {
            const uint32_t w = uint32_t(Thumb.GetWidth()), h = uint32_t(Thumb.GetHeight());
            // A 28-byte header precedes the JPEG data. For a thumbnail of 160 x 120 it gives 480
            // bytes per uncompressed row and 57600 in total, then the compressed size.
            TVLByteWriter Head(/*LittleEndian=*/false);
            Head.U32(1);
            Head.U32(w);
            Head.U32(h);
            Head.U32(w * 3);
            Head.U32(w * h * 3);
            Head.U32(uint32_t(Jpeg.Size()));
            Head.U16(24);
            Head.U16(1);
            std::vector<uint8_t> Data = Head.Take();
            const size_t At = Data.size();
            Data.resize(At + size_t(Jpeg.Size()));
            // Reading starts at the current position, so the stream just written must be rewound
            // first.
            Jpeg.SetPosition(0);
            Jpeg.ReadBuffer(Data.data() + At, Jpeg.Size());
            Resource(1036, Data.data(), Data.size());
        }
    }
    if (!Params.XMP_Info.empty()) Resource(1060, Params.XMP_Info.data(), Params.XMP_Info.size(), true);
    // The section length does not count its own four bytes, hence the - 4.
    Out.Patch32(LengthAt, uint32_t(Out.Pos() - LengthAt - 4));
}

// R is filled but never resized, so the caller must provide up to two bytes per pixel. Id -1 and
// TransparentIs255 both read B's alpha channel without a check, so it must exist. The returned
// length is what gets packed, since R may be larger.
size_t TPSDWriter::PrepareRow(TVLBitmap& B, int32_t Id, int32_t y, std::vector<uint8_t>& R, bool TransparentIs255) {
    const int32_t W = B.GetWidth();
    const bool Wide = Depth == 16;
    if (Id == -1 || Id == -2) {
        TVLBitmap& Source = Id == -1 ? *B.GetAlphaChannel() : B;
        const uint8_t* s = Source.GetScanLine(y);
        if (!Wide) {
            std::memcpy(R.data(), s, size_t(W));
            return size_t(W);
        }
        // Alpha and masks hold 8 bits, but the channels of a document share one depth. Doubling
        // the byte spreads 0 to 255 evenly over 0 to 65535: 0x80 becomes 0x8080.
        for (int32_t x = 0; x < W; ++x) R[size_t{2} * x] = R[size_t{2} * x + 1] = s[x];  // v x 257
        return size_t{2} * W;
    }
    const TVLPixelFormat Format = B.PixelFormat();
    const uint8_t* s = B.GetScanLine(y);
    if (Format == vl1g) {
        const size_t n = size_t((W + 7) / 8);
        // A set bit means the opposite in the file, so each byte is inverted, including the unused
        // bits at the end. A row of 10 pixels takes (10 + 7) / 8 = 2 bytes.
        for (size_t i = 0; i < n; ++i) R[i] = uint8_t(~s[i]);
        return n;
    }
    if (Wide) {
        const int32_t Stride = Format == vl48RGB ? 3 : 1;
        for (int32_t x = 0; x < W; ++x) {
            uint16_t v;
            // Samples are native 16-bit values and go out high byte first. The index counts
            // samples, not bytes: in vl48RGB, channel 1 of pixel 2 is sample 7, at byte 14.
            std::memcpy(&v, s + size_t(x * Stride + Id) * 2, 2);
            R[size_t{2} * x] = uint8_t(v >> 8);
            R[size_t{2} * x + 1] = uint8_t(v);
        }
        return size_t{2} * W;
    }
    const int32_t Stride = Format == vl24RGB || Format == vlCIELab ? 3 : (Format == vlCMYK ? 4 : 1);
    // vl24RGB stores blue first, so channel 0, red, is read from byte 2 and channel 2, blue, from
    // byte 0. The other formats already have the file's order.
    const int32_t Offset = Format == vl24RGB ? 2 - Id : Id;
    // Flipping the top bit turns signed a and b values into values offset by 128: -1, or 0xFF,
    // becomes 0x7F = 127. Lightness, channel 0, is unchanged.
    const uint8_t Flip = Format == vlCIELab && Id > 0 ? 0x80 : 0;
    for (int32_t x = 0; x < W; ++x) R[size_t(x)] = s[x * Stride + Offset] ^ Flip;
    // Runs after the copy so that 255 replaces whatever index a transparent pixel had. Only the
    // merged image asks for this; layers carry a separate alpha channel.
    if (TransparentIs255) {
        const uint8_t* a = B.GetAlphaChannel()->GetScanLine(y);
        for (int32_t x = 0; x < W; ++x)
            if (a[x] == 0) R[size_t(x)] = 255;
    }
    return size_t(W);
}

// The row counts stand before the data but are known only after packing, so a zeroed table is
// written and filled in at the end. The answered length covers the compression word, the table and
// the data: 100 rows give 2 + 200 plus the packed bytes, and a bitmap without rows gives 2.
uint32_t TPSDWriter::LayerChannel(TVLBitmap& B, int32_t Id) {
    const int64_t Start = Out.Pos();
    const int32_t H = B.GetHeight();
    Out.U16(1);
    const int64_t TableAt = Out.Pos();
    std::vector<uint8_t> Table(size_t(H) * 2, 0);
    Out.Bytes(Table.data(), Table.size());
    Row.resize(size_t(B.GetWidth()) * 8 + 8);
    for (int32_t y = 0; y < H; ++y) {
        const size_t n = PrepareRow(B, Id, y, Row, false);
        Packed.clear();
        PSDPackBits(Row.data(), n, Packed);
        Out.Bytes(Packed.data(), Packed.size());
        Table[size_t{2} * y] = uint8_t(Packed.size() >> 8);
        Table[size_t{2} * y + 1] = uint8_t(Packed.size());
    }
    Out.PatchBytes(TableAt, Table);
    return uint32_t(Out.Pos() - Start);
}

// Goes over the layers twice: first all records with zeros for the channel lengths, then all
// channel data in the same order, patching each length. LengthAt[i] keeps the positions of layer
// i's length fields in the order its channels were declared.
void TPSDWriter::LayerSection(const std::vector<TVLLayer*>& Layers) {
    const int64_t SectionAt = Out.Pos();
    Out.U32(0);
    const int64_t InfoAt = Out.Pos();
    Out.U32(0);
    int32_t Count = 0;
    // Masks are written as channels of their layers and so are not counted. Three layers with a
    // merged alpha give -3, stored as 0xFFFD.
    for (TVLLayer* L : Layers) Count += L->IsMask ? 0 : 1;
    // A negative count says that the first extra channel is the merged image's transparency.
    Out.U16(uint16_t(MergedAlpha ? -Count : Count));

    const int32_t Colors = Mode == psdBitmap || Mode == psdGrayscale || Mode == psdIndexed ? 1 : PSDColorChannels(Mode);
    std::vector<std::vector<int64_t>> LengthAt(Layers.size());
    // A mask belongs to the entry directly before it. One that comes first in the list, or follows
    // another mask, is attached to nothing and is skipped in both passes.
    auto MaskOf = [&](size_t i) -> TVLLayer* {
        return i + 1 < Layers.size() && Layers[i + 1]->IsMask ? Layers[i + 1] : nullptr;
    };
    for (size_t i = 0; i < Layers.size(); ++i) {
        TVLLayer& L = *Layers[i];
        if (L.IsMask) continue;
        TVLBitmap& B = *L.Bitmap;
        TVLLayer* Mask = MaskOf(i);
        // The order is top, left, bottom, right, with bottom and right just outside the layer.
        // Negative positions go out in two's complement: -10 becomes 0xFFFFFFF6.
        Out.U32(uint32_t(L.PosY));
        Out.U32(uint32_t(L.PosX));
        Out.U32(uint32_t(L.PosY + B.GetHeight()));
        Out.U32(uint32_t(L.PosX + B.GetWidth()));
        const bool Alpha = B.GetHasAlphaChannel();
        Out.U16(uint16_t(Colors + (Alpha ? 1 : 0) + (Mask ? 1 : 0)));
        // Declares one channel and notes where its length belongs. The order of these calls,
        // alpha, colours, mask, must match the second pass, which walks the same list with k.
        auto Channel = [&](int16_t Id) {
            Out.U16(uint16_t(Id));
            LengthAt[i].push_back(Out.Pos());
            Out.U32(0);
        };
        if (Alpha) Channel(-1);
        for (int32_t c = 0; c < Colors; ++c) Channel(int16_t(c));
        if (Mask) Channel(-2);
        Out.Bytes("8BIMnorm", 8);
        // The value goes out directly as the layer's opacity, so 255 is fully opaque.
        Out.U8(uint8_t(std::clamp(L.Transparency, 0, 255)));
        Out.U8(0);
        // The flag value 2 marks a hidden layer.
        Out.U8(L.Visible ? 0 : 2);
        Out.U8(0);
        const int64_t ExtraAt = Out.Pos();
        Out.U32(0);
        if (Mask) {
            // Size of the mask record that follows: four 32-bit bounds, two single bytes and one
            // 16-bit word, 16 + 2 + 2 = 20.
            Out.U32(20);
            Out.U32(uint32_t(Mask->PosY));
            Out.U32(uint32_t(Mask->PosX));
            Out.U32(uint32_t(Mask->PosY + Mask->Bitmap->GetHeight()));
            Out.U32(uint32_t(Mask->PosX + Mask->Bitmap->GetWidth()));
            Out.U8(0);
            Out.U8(0);
            Out.U16(0);
        } else {
            Out.U32(0);
        }
        Out.U32(0);  // blending ranges
        // The length byte limits the name to 255 bytes. Length byte and name together are then
        // padded to a multiple of four: a name of 8 bytes takes 9 and gets 3 more.
        const std::string Name = L.Name.substr(0, 255);
        Out.U8(uint8_t(Name.size()));
        Out.Bytes(Name.data(), Name.size());
        while ((Out.Pos() - ExtraAt - 4) % 4 != 0) Out.U8(1);
        Out.Patch32(ExtraAt, uint32_t(Out.Pos() - ExtraAt - 4));
    }

    for (size_t i = 0; i < Layers.size(); ++i) {
        TVLLayer& L = *Layers[i];
        if (!L.IsMask) {
            TVLBitmap& B = *L.Bitmap;
            size_t k = 0;
            // The arguments are evaluated before Patch32 seeks, so LayerChannel first appends the
            // data at the end and only then is its length written back into the record.
            if (B.GetHasAlphaChannel()) Out.Patch32(LengthAt[i][k++], LayerChannel(B, -1));
            for (int32_t c = 0; c < Colors; ++c) Out.Patch32(LengthAt[i][k++], LayerChannel(B, c));
            if (TVLLayer* Mask = MaskOf(i)) Out.Patch32(LengthAt[i][k++], LayerChannel(*Mask->Bitmap, -2));
        }
        // Dividing is fine here because the loop body only runs with at least one layer. The
        // percentage starts again from 0 in MergedImage.
        Report(static_cast<int32_t>(int64_t(i) * 100 / int64_t(Layers.size())));
        if (Progress.Aborted()) return;
    }
    // The layer information ends on an even length.
    if ((Out.Pos() - InfoAt - 4) & 1) Out.U8(0);
    // This length includes the padding byte. The section length patched below also spans this
    // field itself and the global mask field.
    Out.Patch32(InfoAt, uint32_t(Out.Pos() - InfoAt - 4));
    Out.U32(0);  // global layer mask information
    Out.Patch32(SectionAt, uint32_t(Out.Pos() - SectionAt - 4));
}

// Unlike a layer, the merged image has one compression word and one row count table for all its
// channels, and its alpha comes after the colours instead of before them.
void TPSDWriter::MergedImage() {
    const int32_t Colors = Merged.GetChannelCount(), H = Merged.GetHeight();
    const int32_t Channels = Colors + (MergedAlpha ? 1 : 0);
    Out.U16(1);
    const int64_t TableAt = Out.Pos();
    std::vector<uint8_t> Table(size_t(Channels) * size_t(H) * 2, 0);
    Out.Bytes(Table.data(), Table.size());
    Row.resize(size_t(Merged.GetWidth()) * 8 + 8);
    for (int32_t c = 0; c < Channels; ++c) {
        for (int32_t y = 0; y < H; ++y) {
            const size_t n = PrepareRow(Merged, c < Colors ? c : -1, y, Row, MergedTransparent);
            Packed.clear();
            PSDPackBits(Row.data(), n, Packed);
            Out.Bytes(Packed.data(), Packed.size());
            // The counts run channel by channel: with 100 rows, row 5 of channel 2 has its count
            // at byte (2 x 100 + 5) x 2 = 410. They fit into 16 bits because VLWritePSD refuses
            // wider images.
            const size_t Slot = (size_t(c) * size_t(H) + size_t(y)) * 2;
            Table[Slot] = uint8_t(Packed.size() >> 8);
            Table[Slot + 1] = uint8_t(Packed.size());
        }
        Report(static_cast<int32_t>(int64_t(c) * 100 / Channels));
        if (Progress.Aborted()) return;
    }
    Out.PatchBytes(TableAt, Table);
}

}  // namespace

// Bitmap decides the format and palette of the whole document and is written as the merged image
// as it stands; it is not composed from the layers. Layers may be empty, and each mask must
// directly follow its layer.
void VLWritePSD(plat::TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress, TVLBitmap& Bitmap,
                const std::vector<TVLLayer*>& Layers) {
    const TPSDModeDepth MD = ModeOf(Bitmap.PixelFormat());
    // A packed row count is 16 bits: rows must pack into 65535 bytes however they run.
    const size_t RowBytes = size_t(Bitmap.GetWidth()) * size_t(MD.Depth == 16 ? 2 : 1);
    if (MD.Mode < 0 || Bitmap.IsEmpty() || PSDPackBitsBound(RowBytes) > 65535) {
        Progress.Abort(MD.Mode < 0        ? std::string("this pixel format cannot be saved as Photoshop")
                       : Bitmap.IsEmpty() ? std::string("no picture to save")
                                          : std::string("rows too wide for Photoshop's packed rows"));
        return;
    }
    const TVLPixelFormat Format = FormatOfMode(MD.Mode, MD.Depth);

    // Copies of the caller's layers in the document's format and at their displayed size.
    TVLLayerList Copies;
    std::vector<TVLLayer*> Work;
    for (TVLLayer* L : Layers) {
        auto Copy = std::make_unique<TVLLayer>(nullptr, false, nullptr);
        Copy->Assign(*L);
        TVLBitmap& B = *Copy->Bitmap;
        if (!B.IsEmpty()) {
            if (Copy->IsMask) {
                // PrepareRow reads a mask as one byte per pixel, whatever the document's format or
                // depth.
                if (B.PixelFormat() != vl8g) B.ConvertToPixelFormat(vl8g);
            } else if (Format == vl8p) {
                // The file holds a single colour table, so the indexes of each layer must refer to
                // the merged image's palette.
                ToPalette(B, Bitmap);
            } else if (B.PixelFormat() != Format) {
                B.ConvertToPixelFormat(Format);
            }
            // A layer may be shown larger or smaller than its bitmap. The record's bounds are
            // computed from the bitmap, so the pixels themselves must be brought to the displayed
            // size.
            if (B.GetWidth() != L->GetWidth() || B.GetHeight() != L->GetHeight())
                _VLResampleVLBitmap2(B, L->UseResampleFilter ? L->ResampleFilter : rfNone, L->GetWidth(),
                                     L->GetHeight());
        }
        if (!Copy->IsMask && PSDPackBitsBound(size_t(B.GetWidth()) * (MD.Depth == 16 ? 2 : 1)) > 65535) {
            Progress.Abort("a layer's rows are too wide for Photoshop's packed rows");
            return;
        }
        // Work holds bare pointers to the objects owned by Copies, so Copies must live until Run
        // has returned.
        Work.push_back(Copy.get());
        Copies.push_back(std::move(Copy));
    }
    // No layers: the image itself is the one layer.
    std::unique_ptr<TVLLayer> Own;
    if (Work.empty()) {
        // This layer is built on the merged bitmap itself, and Own keeps it alive while Run uses
        // the pointer.
        Own = TVLLayer::Sharing(&Bitmap);
        Work.push_back(Own.get());
    }
    TPSDWriter Writer(Stream, Params, Progress, Bitmap, MD.Mode, MD.Depth);
    Writer.Run(Work);
}

}  // namespace velbrin
