/*
 * Holds a picture in memory and moves it between files, streams, the clipboard and a canvas.
 * TPicture owns one graphic or none; for incoming data it picks a class by file extension or
 * clipboard format from a shared, mutex-guarded registry, loads a new graphic and swaps it in only
 * once loading has worked. The bitmap graphic converts through one byte form, the packed DIB
 * (header, colour table, rows): files put a 14-byte header before it, the clipboard takes it as it
 * is, and drawing hands its pixels to the canvas. Changes are passed on from bitmap to graphic to
 * picture by OnChange handlers.
 */
#include "platform/gdi/picture.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/rtl/sysutils.h"

namespace plat {

namespace {

// 268,435,456 pixels. The 64-bit type makes the product of two 32-bit sizes compare correctly
// instead of overflowing.
constexpr int64_t kMaxPixels = int64_t(1) << 28;
constexpr uint32_t kFileHeaderSize = 14;

// Lock guards both lists. File keys are stored in the form ExtensionKey gives, so they can be
// compared with plain ==.
struct TRegistry {
    std::mutex Lock;
    std::vector<TPictureFileFormat> Files;
    std::vector<std::pair<uint32_t, TGraphicClass>> Clipboard;
};

TRegistry& Registry() {
    static TRegistry r;
    // The language runs this initialiser once, even when several threads arrive together, so the
    // built-in entries go in without taking Lock.
    static const bool filled = [] {
        r.Files.push_back({"BMP", "Bitmaps", &MakeGraphic<TBitmapGraphic>});
        r.Clipboard.emplace_back(CF_DIB, &MakeGraphic<TBitmapGraphic>);
        return true;
    }();
    (void)filled;
    return r;
}

// Brings "bmp", ".bmp" and ".BMP" to the same key, "BMP". One leading dot is dropped, no more.
std::string ExtensionKey(const std::string& Extension) {
    std::string e = Extension;
    if (!e.empty() && e[0] == '.') e.erase(0, 1);
    return UpperCase(e);
}

std::string ExtensionOf(const std::string& FileName) {
    const size_t slash = FileName.find_last_of('/');
    const size_t dot = FileName.find_last_of('.');
    // A dot before the last slash belongs to a directory: "a.b/file" has no extension, while
    // "a.b/file.bmp" gives "BMP".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return ExtensionKey(FileName.substr(dot));
}

// The DIB fields are little-endian; writing and reading them byte by byte keeps them so on any
// host and needs no alignment. The caller must have sized the buffer already.
void Put16(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    B[At] = uint8_t(V);
    B[At + 1] = uint8_t(V >> 8);
}
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + size_t(i)] = uint8_t(V >> (8 * i));
}
uint32_t Get16(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8; }
uint32_t Get32(const uint8_t* P) { return Get16(P) | Get16(P + 2) << 16; }

int32_t DibBits(TPixelFormat Format) {
    switch (Format) {
        case pf1bit: return 1;
        case pf4bit: return 4;
        case pf8bit: return 8;
        case pf32bit: return 32;
        // The 15 and 16-bit formats land here too: BitmapToPackedDIB widens them to 24 bits.
        default: return 24;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------- TGraphic

void TGraphic::Assign(TGraphic& Source) {
    if (&Source == this) return;
    // Reached from a derived Assign that doesn't know the source's class, so a mismatch ends in an
    // exception rather than a silent no-op.
    throw EConvertError("Cannot assign this picture to a graphic of another class");
}

void TGraphic::LoadFromFile(const std::string& FileName) {
    std::unique_ptr<TFileStream> f;
    try {
        // Only the opening is inside the try: errors met while reading the contents reach the
        // caller with their own class.
        f = std::make_unique<TFileStream>(FileName, fmOpenRead);
    } catch (const EStreamError&) {
        throw EFOpenError("Cannot open file \"" + FileName + "\"");
    }
    LoadFromStream(*f);
}

void TGraphic::SaveToFile(const std::string& FileName) {
    TFileStream f(FileName, fmCreate);
    SaveToStream(f);
}

void TGraphic::WriteData(TStream& Stream) {
    // The byte count goes before the data, so the picture is first saved to memory to learn its
    // length. A length of 300 is stored as the bytes 44, 1, 0, 0.
    TMemoryStream m;
    SaveToStream(m);
    if (m.Size() > INT32_MAX) throw EWriteError("Picture too large for its stored form");
    const int32_t n = static_cast<int32_t>(m.Size());
    const uint8_t count[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    Stream.WriteBuffer(count, 4);
    if (n > 0) Stream.WriteBuffer(m.Memory(), n);
}

// Reads what WriteData wrote. A missing or incomplete count, or one of zero or less, leaves the
// graphic as it was.
void TGraphic::ReadData(TStream& Stream) {
    uint8_t count[4] = {};
    if (Stream.Read(count, 4) != 4) return;
    const int32_t n = static_cast<int32_t>(Get32(count));
    if (n <= 0) return;
    const int64_t start = Stream.Position();
    const int64_t left = Stream.Size() - start;
    if (left < n) {
        // Fewer bytes remain than were promised: the rest is skipped and the graphic keeps its
        // present contents.
        Stream.Seek(0, soEnd);
        return;
    }
    // A stream of its own holds the loader to these n bytes. TBitmapGraphic::LoadFromStream
    // measures what is left of its stream and could otherwise run on into data stored after the
    // picture.
    TMemoryStream m;
    m.CopyFrom(Stream, n);
    m.SetPosition(0);
    LoadFromStream(m);
}

// ---------------------------------------------------------------------------------- packed DIBs

std::vector<uint8_t> BitmapToPackedDIB(const TBitmap& Bitmap) {
    const int32_t bits = DibBits(Bitmap.PixelFormat());
    const int32_t w = Bitmap.Width(), h = Bitmap.Height();
    const int32_t colours = bits <= 8 ? (1 << bits) : 0;
    const int64_t rowLen = DibRowLen(w, bits);
    // The vector starts zeroed, so header fields not set below, compression among them, and the
    // fourth byte of each colour are 0. An 8-bit bitmap gets 256 colours, 1024 bytes of table;
    // above 8 bits there is no table.
    std::vector<uint8_t> b(SizeOfBitmapInfoHeader + size_t(colours) * 4 + size_t(rowLen * h));
    Put32(b, 0, SizeOfBitmapInfoHeader);
    Put32(b, 4, uint32_t(w));
    Put32(b, 8, uint32_t(h));
    Put16(b, 12, 1);
    Put16(b, 14, uint32_t(bits));
    Put32(b, 20, uint32_t(rowLen * h));
    // Draw and SaveToStream read this count back to find where the pixels start, so it must match
    // the table's real length.
    Put32(b, 32, uint32_t(colours));
    uint8_t* table = b.data() + SizeOfBitmapInfoHeader;
    for (int32_t i = 0; i < colours; ++i) {
        TPaletteEntry e;
        // The table has its full length even if the palette is shorter; entries past the palette's
        // end take a default TPaletteEntry.
        if (i < Bitmap.PaletteSize()) e = Bitmap.GetPaletteEntry(i);
        uint8_t* q = table + size_t(i) * 4;
        q[0] = e.peBlue;
        q[1] = e.peGreen;
        q[2] = e.peRed;
    }
    uint8_t* pixels = table + size_t(colours) * 4;
    const TPixelFormat f = Bitmap.PixelFormat();
    for (int32_t y = 0; y < h; ++y) {
        // A positive height means the bottom row comes first: with h = 3, row 0 is written as the
        // third row.
        uint8_t* d = pixels + size_t(rowLen) * size_t(h - 1 - y);
        const uint8_t* s = Bitmap.ScanLine(y);
        if (f != pf15bit && f != pf16bit) {
            std::memcpy(d, s, std::min<size_t>(size_t(rowLen), size_t(Bitmap.BytesPerLine())));
            continue;
        }
        // 16-bit words (x555 or 565) widen to blue, green, red bytes.
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = Get16(s + size_t(x) * 2);
            const uint32_t r = f == pf15bit ? (v >> 10) & 31 : (v >> 11) & 31;
            const uint32_t g = f == pf15bit ? ((v >> 5) & 31) << 1 : (v >> 5) & 63;
            const uint32_t bl = v & 31;
            uint8_t* px = d + size_t(x) * 3;
            // Repeating a value's top bits in the low ones stretches it to the full byte: blue 31
            // becomes 248 | 7 = 255, where a shift alone would stop at 248.
            px[0] = uint8_t(bl << 3 | bl >> 2);
            px[1] = uint8_t(g << 2 | g >> 4);
            px[2] = uint8_t(r << 3 | r >> 2);
        }
    }
    return b;
}

// Checks the header against Size before any table or pixel byte is touched, and builds a local
// bitmap first, so data that is refused leaves Bitmap unchanged.
void PackedDIBToBitmap(const uint8_t* Data, size_t Size, TBitmap& Bitmap) {
    if (!Data || Size < SizeOfBitmapInfoHeader) throw EInvalidGraphic("Picture data too short for its header");
    const uint32_t headerSize = Get32(Data);
    // Headers longer than the basic one are accepted; their extra fields are ignored and the
    // colour table is looked for after them.
    if (headerSize < SizeOfBitmapInfoHeader || headerSize > Size)
        throw EInvalidGraphic("Picture header size not valid");
    const int32_t w = static_cast<int32_t>(Get32(Data + 4));
    const int32_t rawH = static_cast<int32_t>(Get32(Data + 8));
    const uint32_t bits = Get16(Data + 14);
    const uint32_t compression = Get32(Data + 16);
    const uint32_t used = Get32(Data + 32);
    if (compression != BI_RGB) throw EInvalidGraphic("Compressed pictures are not read");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw EInvalidGraphic("Picture bit count not supported");
    // INT32_MIN has no positive counterpart in 32 bits, so it must be refused before the negation
    // below.
    if (w <= 0 || rawH == 0 || rawH == INT32_MIN) throw EInvalidGraphic("Picture size not valid");
    const int32_t h = rawH < 0 ? -rawH : rawH;
    if (int64_t(w) * h > kMaxPixels) throw EInvalidGraphic("Picture too large");
    size_t colours = 0;
    if (bits <= 8) {
        const uint32_t maxColours = 1u << bits;
        if (used > maxColours) throw EInvalidGraphic("Picture colour table not valid");
        // Zero stands for a full table: 256 colours at 8 bits. A count of 16 means 64 bytes of
        // table, with the pixels straight after.
        colours = used == 0 ? maxColours : used;
    }
    const size_t tableAt = headerSize;
    const uint64_t rowLen = uint64_t(DibRowLen(w, int32_t(bits)));
    // Summed in 64 bits so that it can't wrap. An 8-bit picture of 3 by 2 with a 40-byte header
    // and full table needs 40 + 1024 + 2 * 4 = 1072 bytes, each row being padded to 4.
    const uint64_t need = tableAt + colours * 4 + rowLen * uint64_t(h);
    if (need > Size) throw EInvalidGraphic("Picture data shorter than its header says");
    TBitmap b;
    b.SetPixelFormat(bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit : bits == 24 ? pf24bit : pf32bit);
    b.SetSize(w, h);
    for (size_t i = 0; i < colours; ++i) {
        const uint8_t* q = Data + tableAt + 4 * i;
        b.SetPaletteEntry(int32_t(i), TPaletteEntry{q[2], q[1], q[0], 0});
    }
    const uint8_t* pixels = Data + tableAt + colours * 4;
    for (int32_t y = 0; y < h; ++y) {
        // A negative height marks rows stored from the top down; otherwise the last stored row is
        // the top one.
        const int32_t row = rawH > 0 ? h - 1 - y : y;
        std::memcpy(b.ScanLine(y), pixels + rowLen * uint64_t(row), size_t(rowLen));
    }
    Bitmap.Assign(b);
}

// ---------------------------------------------------------------------------------- TBitmapGraphic

TBitmapGraphic::TBitmapGraphic() {
    // Edits made straight on the bitmap, such as through TPicture::Bitmap, are reported as changes
    // of this graphic.
    FBitmap.OnChange = [this](TObject*) { Changed(); };
}

void TBitmapGraphic::Assign(TGraphic& Source) {
    if (&Source == this) return;
    auto* other = dynamic_cast<TBitmapGraphic*>(&Source);
    if (!other) {
        TGraphic::Assign(Source);
        return;
    }
    FBitmap.Assign(other->FBitmap);
    Changed();
}

void TBitmapGraphic::Draw(TCanvas& Canvas, const TRect& Rect) {
    if (FBitmap.Empty()) return;
    const std::vector<uint8_t> dib = BitmapToPackedDIB(FBitmap);
    TBitmapInfo info;
    info.bmiHeader.biWidth = FBitmap.Width();
    info.bmiHeader.biHeight = FBitmap.Height();
    // Taken from the DIB, not from FBitmap, because a 15 or 16-bit bitmap has become 24-bit there.
    info.bmiHeader.biBitCount = uint16_t(Get16(dib.data() + 14));
    const uint32_t colours = Get32(dib.data() + 32);
    info.bmiHeader.biClrUsed = colours;
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t* q = dib.data() + SizeOfBitmapInfoHeader + size_t(i) * 4;
        info.bmiColors.push_back(TRGBQuad{q[0], q[1], q[2], 0});
    }
    Canvas.StretchDIBits(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top, 0, 0, FBitmap.Width(),
                         FBitmap.Height(), dib.data() + SizeOfBitmapInfoHeader + size_t(colours) * 4, info,
                         DIB_RGB_COLORS, SRCCOPY);
}

void TBitmapGraphic::SetWidth(int32_t Value) {
    FBitmap.SetWidth(Value);
    Changed();
}

void TBitmapGraphic::SetHeight(int32_t Value) {
    FBitmap.SetHeight(Value);
    Changed();
}

void TBitmapGraphic::LoadFromStream(TStream& Stream) {
    uint8_t head[kFileHeaderSize];
    // The length is tested first, so the signature bytes are looked at only when they have been
    // read.
    if (Stream.Read(head, kFileHeaderSize) != kFileHeaderSize || head[0] != 'B' || head[1] != 'M')
        throw EInvalidGraphic("Not a BMP file");
    const uint32_t declared = Get32(head + 2);
    const int64_t left = Stream.Size() - Stream.Position();
    // The packed DIB is what follows the file header; a file size field that promises more than
    // the stream holds is taken as far as it goes.
    const int64_t n = std::min<int64_t>(left, declared > kFileHeaderSize ? declared - kFileHeaderSize : left);
    if (n <= 0 || n > (int64_t(1) << 31)) throw EInvalidGraphic("BMP file size not valid");
    std::vector<uint8_t> dib(static_cast<size_t>(n));
    Stream.ReadBuffer(dib.data(), n);
    PackedDIBToBitmap(dib.data(), dib.size(), FBitmap);
    Changed();
}

void TBitmapGraphic::SaveToStream(TStream& Stream) {
    const std::vector<uint8_t> dib = BitmapToPackedDIB(FBitmap);
    std::vector<uint8_t> head(kFileHeaderSize);
    head[0] = 'B';
    head[1] = 'M';
    Put32(head, 2, uint32_t(kFileHeaderSize + dib.size()));
    // Offset of the pixels from the start of the file: 14 + 40 + 1024 = 1078 at 8 bits, 54 at 24
    // bits.
    Put32(head, 10, kFileHeaderSize + SizeOfBitmapInfoHeader + 4 * Get32(dib.data() + 32));
    Stream.WriteBuffer(head.data(), kFileHeaderSize);
    Stream.WriteBuffer(dib.data(), int64_t(dib.size()));
}

void TBitmapGraphic::LoadFromClipboardFormat(uint32_t Format, const std::vector<uint8_t>& Data) {
    // Other formats are ignored without an error, and no change is reported.
    if (Format != CF_DIB) return;
    PackedDIBToBitmap(Data.data(), Data.size(), FBitmap);
    Changed();
}

void TBitmapGraphic::SaveToClipboardFormat(uint32_t& Format, std::vector<uint8_t>& Data) {
    Format = CF_DIB;
    Data = BitmapToPackedDIB(FBitmap);
}

// ---------------------------------------------------------------------------------------- TPicture

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::GraphicChanged(TObject*) {
    // Listeners get the picture as the sender, whichever graphic changed.
    if (OnChange) OnChange(this);
}

// Takes ownership and destroys the graphic held before, so references into that one end here. Null
// empties the picture; listeners are told in either case.
void TPicture::SetGraphic(std::unique_ptr<TGraphic> Graphic) {
    FGraphic = std::move(Graphic);
    if (FGraphic) FGraphic->OnChange = [this](TObject* Sender) { GraphicChanged(Sender); };
    GraphicChanged(this);
}

// Not a plain getter: when the picture is empty or holds another class of graphic, that content is
// replaced by a new empty bitmap and a change is reported. The reference lasts until the next
// SetGraphic.
TBitmap& TPicture::Bitmap() {
    if (auto* b = dynamic_cast<TBitmapGraphic*>(FGraphic.get())) return b->Bitmap();
    auto fresh = std::make_unique<TBitmapGraphic>();
    TBitmap& bitmap = fresh->Bitmap();
    SetGraphic(std::move(fresh));
    return bitmap;
}

void TPicture::LoadFromFile(const std::string& FileName) {
    const std::string ext = ExtensionOf(FileName);
    const TGraphicClass cls = FileFormatClass(ext);
    if (!cls) throw EInvalidGraphic("Unknown picture file extension (." + LowerCase(ext) + ")");
    std::unique_ptr<TGraphic> g = cls();
    g->LoadFromFile(FileName);
    // Reached only if loading didn't throw, so a failed load keeps the old graphic. The class was
    // chosen by extension, not by content.
    SetGraphic(std::move(g));
}

void TPicture::SaveToFile(const std::string& FileName) {
    // Without a graphic no file is made. The graphic writes its own format; the name's extension
    // isn't consulted.
    if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::LoadFromClipboardFormat(uint32_t Format, const std::vector<uint8_t>& Data) {
    TGraphicClass cls = nullptr;
    {
        // The lock covers only the lookup. The graphic is made and loaded outside it, so its code
        // may use the registry without deadlocking on this non-recursive mutex.
        TRegistry& r = Registry();
        std::lock_guard<std::mutex> guard(r.Lock);
        for (const auto& [format, c] : r.Clipboard)
            if (format == Format) cls = c;
    }
    if (!cls) throw EInvalidGraphic("Unsupported clipboard format");
    std::unique_ptr<TGraphic> g = cls();
    g->LoadFromClipboardFormat(Format, Data);
    SetGraphic(std::move(g));
}

void TPicture::SaveToClipboardFormat(uint32_t& Format, std::vector<uint8_t>& Data) {
    // An empty picture hands back format 0 and no data.
    Format = 0;
    Data.clear();
    if (FGraphic) FGraphic->SaveToClipboardFormat(Format, Data);
}

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description, TGraphicClass Class) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    const std::string key = ExtensionKey(Extension);
    // A key has one entry at most: registering it again replaces the old class, built-in BMP
    // included, and moves it to the end of the list.
    std::erase_if(r.Files, [&](const TPictureFileFormat& F) { return F.Extension == key; });
    r.Files.push_back({key, Description, Class});
}

void TPicture::RegisterClipboardFormat(uint32_t Format, TGraphicClass Class) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    std::erase_if(r.Clipboard, [&](const auto& E) { return E.first == Format; });
    r.Clipboard.emplace_back(Format, Class);
}

// Drops the class from both lists. Pictures that already hold such a graphic keep it.
void TPicture::UnregisterGraphicClass(TGraphicClass Class) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    std::erase_if(r.Files, [&](const TPictureFileFormat& F) { return F.Class == Class; });
    std::erase_if(r.Clipboard, [&](const auto& E) { return E.second == Class; });
}

TGraphicClass TPicture::FileFormatClass(const std::string& Extension) {
    const std::string key = ExtensionKey(Extension);
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    for (const TPictureFileFormat& f : r.Files)
        if (f.Extension == key) return f.Class;
    return nullptr;
}

std::vector<TPictureFileFormat> TPicture::FileFormats() {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    // Returns a copy made under the lock, so FileFilter can walk it while other threads register
    // formats.
    return r.Files;
}

std::string TPicture::FileFilter() {
    std::string filter;
    for (const TPictureFileFormat& f : FileFormats()) {
        // Each format gives a description and a pattern, parted by bars: "Bitmaps (*.bmp)|*.bmp"
        // for the built-in one.
        const std::string pattern = "*." + LowerCase(f.Extension);
        if (!filter.empty()) filter += '|';
        filter += f.Description;
        filter += " (";
        filter += pattern;
        filter += ")|";
        filter += pattern;
    }
    return filter;
}

}  // namespace plat
