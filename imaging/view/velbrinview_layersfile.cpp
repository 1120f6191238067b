// The layers file: every layer of a view with its settings and image in one stream.
//
// Header: "VELBRINLAYERS", version (int32, 6), image format (int32: -1 zlib-compressed raw bitmap
// records, otherwise a file type of the I/O component), layer count (int32). Then one record per
// layer (fields below, gated by the version that introduced them), each ending in the absolute
// stream position of the layer's image (int32 low, int32 high), then the images in layer order.
// Integers little-endian, Booleans and enumerations one byte.
//
// A file written here stores every layer's image apart; several records of another file may name
// one stored image, which is then read once and copied into each of those layers (a layer owns
// its pixels). Every record's image counts against what the file may hold: the layers are
// composed into one picture.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlzlib.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/view/velbrinview.h"
#include "imaging/view/vlrecordstream.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

constexpr char kMagic[] = "VELBRINLAYERS";
constexpr int64_t kMagicLen = 13;
constexpr int32_t kVersion = 6;
constexpr int64_t kHeaderSize = 25;
constexpr int32_t kRawFormat = -1;
// Deflate expands at most about 1032 to 1: a larger inflated record is not a sound one.
constexpr int64_t kMaxInflateRatio = 1032;
// The layers compose a picture of any size up to this many pixels (12 MB at 24 bits); a larger
// one needs data behind it: at most this many pixels for each pixel of the layers' images (their
// sides doubled, or layers set apart), or no more pixels than the file's bytes inflate to.
constexpr int64_t kFreeComposedPixels = int64_t(1) << 22;
constexpr int64_t kComposedPerImagePixel = 4;

void PutBytes(plat::TStream& S, const void* P, int64_t N) { S.WriteBuffer(P, N); }

class TLayersReader : public TVLRecordReader {
public:
    explicit TLayersReader(plat::TStream& S) : TVLRecordReader(S, "Layers file damaged", "the end of the file") {}
    // An enumeration byte, refused when above its last value.
    uint8_t Enum(uint8_t Last, const std::string& What) {
        const uint8_t v = Byte(What);
        if (v > Last) throw plat::EReadError("Layers file damaged: " + What + " " + std::to_string(v) + " is unknown");
        return v;
    }
};

// The smallest record a file of Version holds (no name, no user data).
int64_t MinRecordSize(int32_t Version) {
    int64_t n = 1 + 1 + 4 + 4 + 4 + 1 + 1 + 1 + 8 + 1 + 1 + 4 + 4 + 8;
    if (Version >= 3) n += 1 + 1 + 1 + 4 + 4 + 1;
    if (Version >= 4) n += 1;
    if (Version >= 6) n += 1;
    return n;
}

void WriteRecord(plat::TStream& S, const TVLLayer& L) {
    VLPutByte(S, L.Visible);
    VLPutByte(S, L.ShowBox);
    VLPutInt32(S, L.Transparency);
    VLPutInt32(S, L.PosX);
    VLPutInt32(S, L.PosY);
    VLPutByte(S, L.Cropped);
    VLPutByte(S, L.Locked);
    VLPutByte(S, L.Magnification.Enabled);
    VLPutDouble(S, L.Magnification.Rate);
    VLPutByte(S, L.Magnification.Style);
    VLPutByte(S, L.Magnification.Source);
    VLPutByte(S, L.Operation);
    VLPutInt32(S, L.Width);
    VLPutInt32(S, L.Height);
    VLPutByte(S, L.ResampleFilter);
    VLPutByte(S, L.UseResampleFilter);
    VLPutInt32(S, static_cast<int32_t>(L.Name.size()));
    PutBytes(S, L.Name.data(), static_cast<int64_t>(L.Name.size()));
    VLPutInt32(S, static_cast<int32_t>(L.UserData.size()));
    PutBytes(S, L.UserData.data(), static_cast<int64_t>(L.UserData.size()));
    VLPutByte(S, L.IsMask);
    VLPutByte(S, L.Selectable);
    VLPutByte(S, L.DrawOuter);
}

void ReadRecord(TLayersReader& In, int32_t Version, TVLLayer& L) {
    L.Visible = In.Byte("a layer record") != 0;
    L.ShowBox = In.Byte("a layer record") != 0;
    L.Transparency = In.Int32("a layer record");
    L.PosX = In.Int32("a layer record");
    L.PosY = In.Int32("a layer record");
    L.Cropped = In.Byte("a layer record") != 0;
    L.Locked = In.Byte("a layer record") != 0;
    L.Magnification.Enabled = In.Byte("a layer record") != 0;
    L.Magnification.Rate = In.Double("a layer record");
    L.Magnification.Style = static_cast<TVLMagnifyStyle>(In.Enum(vlmEllipse, "magnification style"));
    if (Version >= 3)
        L.Magnification.Source = static_cast<TVLMagnifySource>(In.Enum(vlmCanvas, "magnification source"));
    L.Operation = static_cast<TVLRenderOperation>(In.Enum(vllLuminosity, "blend operation"));
    L.Width = In.Int32("a layer record");
    L.Height = In.Int32("a layer record");
    if (L.Width < 0 || L.Height < 0) throw plat::EReadError("Layers file damaged: negative layer display size");
    if (Version >= 3) {
        L.ResampleFilter = static_cast<TResampleFilter>(In.Enum(rfProjectWB, "resample filter"));
        L.UseResampleFilter = In.Byte("a layer record") != 0;
        const int32_t n = In.Int32("a layer name length");
        In.Need(n, "a layer name");
        L.Name.assign(static_cast<size_t>(n), '\0');
        In.Bytes(L.Name.data(), n, "a layer name");
        const int32_t m = In.Int32("a user data length");
        In.Need(m, "a layer's user data");
        L.UserData.assign(static_cast<size_t>(m), 0);
        In.Bytes(L.UserData.data(), m, "a layer's user data");
        L.IsMask = In.Byte("a layer record") != 0;
    }
    if (Version >= 4) L.Selectable = In.Byte("a layer record") != 0;
    if (Version >= 6) L.DrawOuter = In.Byte("a layer record") != 0;
    L.ClientRect = plat::TRect{};
}

void WriteRawImage(plat::TStream& S, TVLBitmap& B) {
    plat::TMemoryStream packed;
    {
        TZCompressionStream z(packed, zcDefault);
        B.SaveRAWToBufferOrStream(nullptr, 0, &z);
    }
    if (packed.Size() > INT32_MAX) throw plat::EWriteError("Layer image too large for a layers file");
    VLPutInt32(S, static_cast<int32_t>(packed.Size()));
    PutBytes(S, packed.Memory(), packed.Size());
}

// Reads the raw record at the stream's position into B; answers the size it inflated to.
int64_t ReadRawImage(TLayersReader& In, TVLBitmap& B) {
    const int32_t len = In.Int32("a layer image length");
    In.Need(len, "a layer image");
    plat::TMemoryStream packed;
    packed.SetSize(len);
    In.Bytes(packed.Memory(), len, "a layer image");
    packed.SetPosition(0);
    // Inflated in full first, bounded by what deflate can expand to, so that the record is read
    // from memory of a known size.
    std::vector<uint8_t> raw;
    const int64_t limit = int64_t(len) * kMaxInflateRatio + 65536;
    try {
        TZDecompressionStream z(packed);
        std::vector<uint8_t> chunk(65536);
        for (;;) {
            const int64_t got = z.Read(chunk.data(), int64_t(chunk.size()));
            if (got <= 0) break;
            if (int64_t(raw.size()) + got > limit)
                throw plat::EReadError("Layers file damaged: a layer image inflates too far");
            raw.insert(raw.end(), chunk.begin(), chunk.begin() + got);
        }
    } catch (const plat::EReadError&) {
        throw;
    } catch (const std::exception& e) {
        throw plat::EReadError(std::string("Layers file damaged: a layer image does not inflate: ") + e.what());
    }
    bool record = false;
    try {
        record = !raw.empty() && B.LoadRAWFromBufferOrStream(raw.data(), static_cast<int64_t>(raw.size()), nullptr);
    } catch (const plat::Exception& e) {
        throw plat::EReadError("Layers file damaged: a layer image: " + e.Message());
    }
    if (!record) throw plat::EReadError("Layers file damaged: a layer image is not a raw bitmap record");
    return static_cast<int64_t>(raw.size());
}

// The memory a decoded image takes, its alpha channel with it.
int64_t DecodedBytes(TVLBitmap& B) {
    int64_t n = int64_t(B.GetRowLen()) * B.GetHeight();
    if (B.GetHasAlphaChannel()) {
        TVLBitmap& a = *B.GetAlphaChannel();
        n += int64_t(a.GetRowLen()) * a.GetHeight();
    }
    return n;
}

// What the images of one file's records may take together: no more pixels than one picture, and
// no more bytes than the file's bytes could describe at deflate's largest expansion, an image
// counted once for every record that names it. Raw records' images are deflated, so all of them
// count against the bytes: a file whose records each have an image of their own never exceeds
// them. An image of another file type may be packed more densely (its reader checked it against
// its own data), so there the bytes are checked only when a record copies an image that an
// earlier record holds.
class TLayersBudget {
public:
    TLayersBudget(int64_t FileBytes, bool Raw) : FFileBytes(FileBytes), FRaw(Raw) {}

    // Counts the image of record Index (Pixels pixels, Bytes bytes; Shared when an earlier record
    // already holds it); raises when the records so far exceed the budget.
    void Count(int32_t Index, int64_t Pixels, int64_t Bytes, bool Shared) {
        FPixels += Pixels;
        FBytes += Bytes;
        if (FPixels > VLMaxImagePixels)
            throw plat::EReadError("Layers file damaged: the images of the first " + std::to_string(Index + 1) +
                                   " layers hold " + std::to_string(FPixels) + " pixels, more than the " +
                                   std::to_string(VLMaxImagePixels) + " of a picture");
        if ((FRaw || Shared) && FBytes > FFileBytes * kMaxInflateRatio + 65536)
            throw plat::EReadError("Layers file damaged: the images of the first " + std::to_string(Index + 1) +
                                   " layers take " + std::to_string(FBytes) + " bytes, more than the file's " +
                                   std::to_string(FFileBytes) + " bytes can describe");
    }

private:
    int64_t FFileBytes;
    bool FRaw;
    int64_t FPixels = 0, FBytes = 0;
};

// A stored image already read for a record: the layer bitmap it went into and what it counted.
struct TReadImage {
    TVLBitmap* Bitmap;
    int64_t Bytes;
};

}  // namespace

void TVelbrinView::LayersSaveToStream(plat::TStream& Stream, int32_t Format) {
    if (TVLLayer* cur = GetCurrentLayer()) cur->Bitmap = FBitmap;
    if (Format == VLFileTypeTIFF) Format = VLFileTypePNG;
    const int32_t count = GetLayersCount();
    PutBytes(Stream, kMagic, kMagicLen);
    VLPutInt32(Stream, kVersion);
    VLPutInt32(Stream, Format);
    VLPutInt32(Stream, count);
    std::vector<int64_t> slots;
    for (int32_t i = 0; i < count; ++i) {
        WriteRecord(Stream, *GetLayer(i));
        slots.push_back(Stream.Position());
        VLPutInt32(Stream, 0);
        VLPutInt32(Stream, 0);
    }
    for (int32_t i = 0; i < count; ++i) {
        const int64_t p = Stream.Position();
        Stream.SetPosition(slots[static_cast<size_t>(i)]);
        VLPutInt32(Stream, static_cast<int32_t>(static_cast<uint32_t>(p & 0xFFFFFFFF)));
        VLPutInt32(Stream, static_cast<int32_t>(p >> 32));
        Stream.SetPosition(p);
        TVLBitmap& b = *GetLayer(i)->Bitmap;
        if (Format == kRawFormat) {
            WriteRawImage(Stream, b);
        } else {
            // Each layer's own image, whether or not it may be made current.
            TVelbrinIO io(nullptr);
            io.SetAttachedVLBitmap(&b);
            const TVLPixelFormat f = b.PixelFormat();
            io.Params().BitsPerSample = f == vl1g ? 1 : 8;
            io.Params().SamplesPerPixel = f == vl1g || f == vl8g ? 1 : 3;
            io.SaveToStream(Stream, Format);
            if (io.AbortRequested)
                throw plat::EWriteError("Layer " + std::to_string(i) + " could not be written in file type " +
                                        std::to_string(Format));
        }
        Stream.Seek(0, plat::soEnd);
    }
}

bool TVelbrinView::LayersLoadFromStream(plat::TStream& Stream) {
    FLayersLoadRefusal.clear();
    try {
        return LayersReadFromStream(Stream);
    } catch (const std::exception& e) {
        FLayersLoadRefusal = e.what();
        if (FLayersLoadRefusal.empty()) FLayersLoadRefusal = "Layers file damaged";
        throw;
    }
}

// Answers false with FLayersLoadRefusal set for a stream that holds no layers file.
bool TVelbrinView::LayersReadFromStream(plat::TStream& Stream) {
    TLayersReader in(Stream);
    if (in.Remaining() < kHeaderSize) {
        FLayersLoadRefusal = "Not a layers file: " + std::to_string(std::max<int64_t>(in.Remaining(), 0)) +
                             " bytes are fewer than the " + std::to_string(kHeaderSize) + " of the header";
        return false;
    }
    char magic[kMagicLen];
    in.Bytes(magic, kMagicLen, "the header");
    const int32_t version = in.Int32("the header");
    if (std::memcmp(magic, kMagic, kMagicLen) != 0) {
        FLayersLoadRefusal = std::string("Not a layers file: it does not start with \"") + kMagic + "\"";
        return false;
    }
    if (version <= 0) {
        FLayersLoadRefusal = "Not a layers file: version " + std::to_string(version) + " is not above 0";
        return false;
    }
    const int32_t format = in.Int32("the header");
    const int32_t count = in.Int32("the header");
    if (count < 1) throw plat::EReadError("Layers file damaged: layer count " + std::to_string(count) + " is below 1");
    if (int64_t(count) * MinRecordSize(version) > in.Remaining())
        throw plat::EReadError("Layers file damaged: " + std::to_string(count) +
                               " layer records do not fit in the file");

    // Everything is read into layers of their own first; the view changes only once all is read.
    if (TVLLayer* cur = GetCurrentLayer()) cur->Bitmap = FBitmap;
    TVLLayerList layers;
    TLayersBudget budget(in.End(), format == kRawFormat);
    // The images read so far by position (and, for a file type, by whether a mask layer read it
    // in its native pixel format).
    std::map<std::pair<int64_t, bool>, TReadImage> read;
    for (int32_t i = 0; i < count; ++i) {
        auto layer = std::make_unique<TVLLayer>(this, false, nullptr);
        // Fields an older version lacks keep layer 0's settings, and the defaults on the others.
        if (i == 0 && version < kVersion) {
            const TVLLayer& first = *GetLayer(0);
            layer->Magnification.Source = first.Magnification.Source;
            layer->ResampleFilter = first.ResampleFilter;
            layer->UseResampleFilter = first.UseResampleFilter;
            layer->Name = first.Name;
            layer->UserData = first.UserData;
            layer->IsMask = first.IsMask;
            layer->Selectable = first.Selectable;
            layer->DrawOuter = first.DrawOuter;
        }
        ReadRecord(in, version, *layer);
        if (layer->Transparency < 0 || layer->Transparency > 255)
            throw plat::EReadError("Layers file damaged: layer " + std::to_string(i) + "'s transparency " +
                                   std::to_string(layer->Transparency) + " is outside 0 to 255");
        const int32_t low = in.Int32("an image position"), high = in.Int32("an image position");
        const int64_t imagePos = int64_t(static_cast<uint32_t>(low)) + (int64_t(high) << 32);
        if (high < 0 || imagePos < kHeaderSize || imagePos >= in.End())
            throw plat::EReadError("Layers file damaged: layer " + std::to_string(i) +
                                   "'s image lies outside the file");
        const auto key = std::make_pair(imagePos, format != kRawFormat && layer->IsMask);
        TVLBitmap& b = *layer->Bitmap;
        if (const auto same = read.find(key); same != read.end()) {
            TVLBitmap& stored = *same->second.Bitmap;
            budget.Count(i, int64_t(stored.GetWidth()) * stored.GetHeight(), same->second.Bytes, true);
            b.Assign(&stored);
        } else {
            const int64_t next = Stream.Position();
            Stream.SetPosition(imagePos);
            int64_t bytes = 0;
            if (format == kRawFormat) {
                bytes = ReadRawImage(in, b);
            } else {
                TVelbrinIO io(nullptr);
                io.SetAttachedVLBitmap(&b);
                io.SetNativePixelFormat(layer->IsMask);
                io.LoadFromStreamFormat(Stream, format);
                if (io.AbortRequested || b.IsEmpty()) {
                    const std::string why = io.AbortReason();
                    throw plat::EReadError("Layers file damaged: layer " + std::to_string(i) +
                                           "'s image could not be read in file type " + std::to_string(format) +
                                           (why.empty() ? std::string() : ": " + why));
                }
                bytes = DecodedBytes(b);
            }
            Stream.SetPosition(next);
            budget.Count(i, int64_t(b.GetWidth()) * b.GetHeight(), bytes, false);
            read.emplace(key, TReadImage{&b, bytes});
        }
        if (const std::string why = VLImageSizeRefusal(layer->GetWidth(), layer->GetHeight(), -1, 0, "display size");
            !why.empty())
            throw plat::EReadError("Layers file damaged: layer " + std::to_string(i) + "'s " + why);
        layers.push_back(std::move(layer));
    }
    // The picture LayersDrawTo composes of them passes the same guard, and needs data behind it:
    // display sizes and positions alone do not make a large picture of small images.
    const TVLLayersExtent extent = VLLayersComposedExtent(layers);
    if (extent.Width >= 1 && extent.Height >= 1 && !VLImageSizeAllowed(extent.Width, extent.Height))
        throw plat::EReadError("Layers file damaged: " +
                               VLImageSizeRefusal(extent.Width, extent.Height, -1, 0, "composed size"));
    int64_t imagePixels = 0;
    for (const auto& l : layers) imagePixels += int64_t(l->Bitmap->GetWidth()) * l->Bitmap->GetHeight();
    const int64_t composed = std::max<int64_t>(extent.Width, 0) * std::max<int64_t>(extent.Height, 0);
    const int64_t described = in.End() * kMaxInflateRatio + 65536;
    if (composed > std::max({kFreeComposedPixels, kComposedPerImagePixel * imagePixels, described}))
        throw plat::EReadError("Layers file damaged: the composed picture of " + std::to_string(extent.Width) + " x " +
                               std::to_string(extent.Height) + " pixels has no data behind it: the layers' " +
                               "images hold " + std::to_string(imagePixels) + " pixels and the file's " +
                               std::to_string(in.End()) + " bytes describe at most " + std::to_string(described));

    // The whole file was read: the view takes the layers.
    while (GetLayersCount() > 1) LayersRemove(GetLayersCount() - 1);
    AssignLayers(layers);
    for (int32_t i = 0; i < GetLayersCount(); ++i) GetLayer(i)->ClientRect = plat::TRect{};
    // The last layer becomes current, or the nearest selectable one below it.
    const int32_t last = GetLayersCount() - 1;
    if (FCurrentLayer == last && last > 0) SetLayersCurrent(0);
    SetLayersCurrent(last);
    Update();
    return true;
}

void TVelbrinView::LayersSaveToFile(const std::string& FileName, int32_t Format) {
    plat::SafeReplaceFile(FileName, [&](plat::TStream& S) { LayersSaveToStream(S, Format); });
}

bool TVelbrinView::LayersLoadFromFile(const std::string& FileName) {
    plat::TFileStream file(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    return LayersLoadFromStream(file);
}

}  // namespace velbrin
