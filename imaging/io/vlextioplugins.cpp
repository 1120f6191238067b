/*
 * Bridges the format registry to picture formats held in shared libraries. Loading resolves a
 * library's exports, asks it about each format by index and adds a registry entry whose routines
 * find the plug-in again by file type. An operation takes the format's lock, if it has one, opens
 * a bracket with the callbacks set and exchanges size, pixel format and rows through GetInfo and
 * SetInfo, while the plug-in reaches the stream and the parameters through the callbacks. The
 * order of locals matters: stream, user data and lock are made before the bracket, so they are
 * still there when Finalize runs.
 */
#include "imaging/io/vlextioplugins.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "imaging/core/bufferedstreams.h"
#include "imaging/core/pixelformat.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlchannelswap.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/formats/raw/crwciff.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/debugoutput.h"
#include "platform/rtl/files.h"

namespace velbrin {

namespace {

// A library that claims more formats than this is not believed.
constexpr int32_t VLXMaxFormats = 1024;
constexpr int32_t VLXReadBufferSize = 8192;

// What every callback of one bracket reaches, handed to the plug-in as its UserData.
struct TExtIOUserData {
    TVLProgressEvent ProgressEvent;  // empty for a try
    plat::TObject* Sender = nullptr;
    // Not owned. A read points it at its buffered wrapper, a try and a write at the caller's own
    // stream.
    plat::TStream* Stream = nullptr;
    TIOParamsVals* Params = nullptr;  // nullptr for a try
};

// The cast is unchecked: UserData must be the address TBracket gave to SetCallBacks, and that
// object must live until Finalize.
TExtIOUserData& Data(void* UserData) { return *static_cast<TExtIOUserData*>(UserData); }

// The callbacks. None lets an exception pass into the plug-in: a failing stream reads, writes or
// moves nothing.
void ExtIOProgress(int32_t Percent, void* UserData) {
    // An exception raised by the progress event ends here, so raising in the event does not stop
    // the plug-in.
    try {
        TExtIOUserData& d = Data(UserData);
        if (d.ProgressEvent) d.ProgressEvent(d.Sender, Percent);
    } catch (...) {}
}

// A null buffer, a count of zero or less and a failing stream all answer 0, so the plug-in cannot
// tell them apart.
int32_t ExtIORead(void* Buffer, int32_t Count, void* UserData) {
    if (Buffer == nullptr || Count <= 0) return 0;
    try {
        return int32_t(Data(UserData).Stream->Read(Buffer, Count));
    } catch (...) {
        return 0;
    }
}

int32_t ExtIOWrite(const void* Buffer, int32_t Count, void* UserData) {
    if (Buffer == nullptr || Count <= 0) return 0;
    try {
        return int32_t(Data(UserData).Stream->Write(Buffer, Count));
    } catch (...) {
        return 0;
    }
}

// Position counts from the beginning of the whole stream, not from where the picture starts. A
// negative one is ignored and the stream stays where it is.
void ExtIOSetPosition(int64_t Position, void* UserData) {
    if (Position < 0) return;
    try {
        Data(UserData).Stream->Seek(Position, plat::soBeginning);
    } catch (...) {}
}

int64_t ExtIOGetPosition(void* UserData) {
    try {
        return Data(UserData).Stream->Position();
    } catch (...) {
        return 0;
    }
}

int64_t ExtIOGetSize(void* UserData) {
    try {
        return Data(UserData).Stream->Size();
    } catch (...) {
        return 0;
    }
}

// Answers the full length of the text, not the part copied, so a plug-in can ask for the length
// first with a null Value or a ValueSize of 0. With the text "12345" and ValueSize 4, Value
// receives "123" and a zero byte and the answer is 5.
int32_t ExtIOGetParameter(const char* Name, char* Value, int32_t ValueSize, void* UserData) {
    // Done before any early return, so that a try (which has no parameters) or a failing look-up
    // leaves an empty text and not the buffer's old bytes.
    if (Value != nullptr && ValueSize > 0) Value[0] = 0;
    TExtIOUserData& d = Data(UserData);
    if (Name == nullptr || d.Params == nullptr) return 0;
    try {
        const std::string text = d.Params->GetProperty(Name);
        if (Value != nullptr && ValueSize > 0) {
            // One byte of ValueSize is kept for the closing zero.
            const size_t n = std::min(text.size(), size_t(ValueSize - 1));
            std::memcpy(Value, text.data(), n);
            Value[n] = 0;
        }
        return int32_t(std::min(text.size(), size_t(INT32_MAX)));
    } catch (...) {
        return 0;
    }
}

void ExtIOSetParameter(const char* Name, const char* Value, void* UserData) {
    TExtIOUserData& d = Data(UserData);
    if (Name == nullptr || Value == nullptr || d.Params == nullptr) return;
    try {
        d.Params->SetProperty(Name, Value);
    } catch (...) {}
}

// One Initialize ... Finalize bracket with the callbacks set.
class TBracket {
public:
    // Initialize comes first because SetCallBacks needs its handle. Plugin and UserData are kept
    // by address and must outlive the bracket.
    TBracket(const TVLIOPlugin& Plugin, TExtIOUserData& UserData) : FExports(Plugin.Exports) {
        FHandle = FExports.Initialize(Plugin.FormatIndex);
        FExports.SetCallBacks(FHandle, &ExtIOProgress, &ExtIORead, &ExtIOWrite, &ExtIOSetPosition, &ExtIOGetPosition,
                              &ExtIOGetSize, &ExtIOGetParameter, &ExtIOSetParameter, &UserData);
    }
    ~TBracket() { FExports.Finalize(FHandle); }
    // A copy would call Finalize twice on the same handle.
    TBracket(const TBracket&) = delete;
    TBracket& operator=(const TBracket&) = delete;
    VLX_HANDLE Handle() const { return FHandle; }

private:
    const TVLXExports& FExports;
    VLX_HANDLE FHandle;
};

// The format's lock, when it has one, for the life of the object.
std::unique_lock<std::mutex> LockOf(TVLIOPlugin& Plugin) {
    // The empty unique_lock owns no mutex and releases nothing, so callers need not ask whether
    // the format has a lock.
    return Plugin.Lock ? std::unique_lock<std::mutex>(*Plugin.Lock) : std::unique_lock<std::mutex>();
}

// A missing answer reads as 0, the same as an answer of 0. The copy by memcpy asks no alignment of
// the plug-in's pointer.
int32_t IntInfo(const TVLXExports& E, VLX_HANDLE H, int32_t Key) {
    const void* p = E.GetInfo(H, Key);
    if (p == nullptr) return 0;
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A 64-bit answer; -1 when the plug-in gives none.
int64_t Int64Info(const TVLXExports& E, VLX_HANDLE H, int32_t Key) {
    const void* p = E.GetInfo(H, Key);
    // Not 0, so that DataSizeRefusal can tell a missing length from an empty block.
    if (p == nullptr) return -1;
    int64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string TextInfo(const TVLXExports& E, VLX_HANDLE H, int32_t Key) {
    const auto* p = static_cast<const char*>(E.GetInfo(H, Key));
    // Reads at most VLFileFormatTextMax characters, so a text without a closing zero is cut there.
    return p ? std::string(p, strnlen(p, VLFileFormatTextMax)) : std::string();
}

// Bits and samples of a plug-in pixel format; false for a number the read does not know.
bool BitsOfFormat(int32_t Format, int32_t& Bits, int32_t& Samples) {
    // Bits are counted per sample, not per pixel: vl24RGB gives 8 and 3. On false both results
    // stay untouched. The read relies on this check before it casts the number to TVLPixelFormat,
    // which PackedRowLen uses as a table index.
    switch (Format) {
        case vl1g:
            Bits = 1;
            Samples = 1;
            return true;
        case vl8p:
        case vl8g:
            Bits = 8;
            Samples = 1;
            return true;
        case vl16g:
            Bits = 16;
            Samples = 1;
            return true;
        case vl24RGB:
            Bits = 8;
            Samples = 3;
            return true;
        case vl32f:
            Bits = 32;
            Samples = 1;
            return true;
        case vlCMYK:
            Bits = 8;
            Samples = 4;
            return true;
        case vl48RGB:
            Bits = 16;
            Samples = 3;
            return true;
        default: return false;
    }
}

// Bytes of one row of Width pixels of Format padded to whole bytes.
int64_t PackedRowLen(int32_t Width, TVLPixelFormat Format) {
    // Ten 1-bit pixels give (10 + 7) / 8 = 2 bytes, three 24-bit pixels (72 + 7) / 8 = 9. Width is
    // widened first so that the product does not overflow 32 bits.
    return (int64_t(Width) * VLPixelFormatBitCount[Format] + 7) / 8;
}

// Why the plug-in's block of DataSize bytes (-1: not given) cannot hold Height rows of Width
// pixels of Format; empty when it can.
std::string DataSizeRefusal(int64_t DataSize, int32_t Width, int32_t Height, TVLPixelFormat Format) {
    // For 10 x 4 pixels of 1 bit this is 2 * 4 = 8 bytes: a block of 7 is refused, a longer one
    // accepted.
    const int64_t need = PackedRowLen(Width, Format) * Height;
    if (DataSize < 0) return "the plug-in does not give the length of its pixel data";
    if (DataSize < need)
        return "the plug-in's pixel data holds " + std::to_string(DataSize) + " bytes, fewer than the " +
               std::to_string(need) + " that " + std::to_string(Width) + " x " + std::to_string(Height) +
               " pixels need";
    return {};
}

// Copies the plug-in's rows into Bitmap (already allocated in Format), turning 24-bit pixels to
// the library's order and 48-bit samples to the machine's byte order. Data holds every row
// (DataSizeRefusal said so).
void CopyRowsIn(const uint8_t* Data, TVLBitmap& Bitmap, TVLPixelFormat Format) {
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const int64_t rowLen = PackedRowLen(w, Format);
    for (int32_t y = 0; y < h; ++y) {
        // The source rows lie rowLen bytes apart, while the bitmap gives the address of each of
        // its own rows, so the rows are copied one by one.
        uint8_t* row = Bitmap.GetScanLine(y);
        std::memcpy(row, Data + rowLen * y, size_t(rowLen));
        if (Format == vl24RGB) {
            _BGR2RGB(row, w);
        } else if (Format == vl48RGB) {
            // Each step swaps the two bytes of one 16-bit sample: 12 34 becomes 34 12.
            for (int64_t i = 0; i + 1 < rowLen; i += 2) std::swap(row[i], row[i + 1]);
        }
    }
}

// A resolution truncated to an integer; 0 for one outside the 32-bit range or not a number.
int32_t TruncatedDpi(double Value) {
    // The limits are exclusive because the value is truncated afterwards: 2147483647.9 still fits
    // as 2147483647. A value that is not a number fails both comparisons and gives 0.
    return Value > -2147483649.0 && Value < 2147483648.0 ? int32_t(std::trunc(Value)) : 0;
}

// The EXIF data before the image, when the plug-in asks for it: resolutions from it.
void ReadEXIF(plat::TStream& Stream, int64_t Start, TIOParamsVals& Params) {
    // The offset found is relative to Start. When the search finds nothing, the CIFF reader gets
    // its turn from Start, since the search may have moved the stream.
    Stream.Seek(Start, plat::soBeginning);
    const int64_t offset = VLSearchEXIFInfo(Stream);
    if (offset < 0) {
        Stream.Seek(Start, plat::soBeginning);
        VLCRWGetCIFFAsExif(Stream, Params);
    } else {
        Stream.Seek(Start + offset, plat::soBeginning);
        if (VLLoadEXIFFromTIFF(Stream, Params)) {
            // The EXIF reader already gives the resolutions per inch (centimetres converted).
            Params.DpiX = TruncatedDpi(Params.EXIF_XResolution);
            Params.DpiY = TruncatedDpi(Params.EXIF_YResolution);
        }
    }
    // ExecuteRead follows on the same stream and must find it at the picture's start.
    Stream.Seek(Start, plat::soBeginning);
}

}  // namespace

// The length of this list numbers the next format. Taking out a single entry would let a new
// format receive a number still in use: of 4096, 4097 and 4098, with the first removed, the next
// would be 4098 again.
std::vector<std::unique_ptr<TVLIOPlugin>>& vlgIOPlugins() {
    // Never destroyed: the I/O module's shut-down at exit empties it, and may run after the
    // destructors of statics made later than its own registration.
    static auto* list = new std::vector<std::unique_ptr<TVLIOPlugin>>;
    return *list;
}

bool VLIsExtIOPluginLoaded(const std::string& FileName) {
    const std::string name = plat::ExtractFileName(FileName);
    for (const auto& p : vlgIOPlugins())
        if (plat::ExtractFileName(p->FileName) == name) return true;
    return false;
}

// The entries are held by pointer, so the answer stays valid when the list grows, until
// UnloadExtIOPlugins empties it.
TVLIOPlugin* FindExtIOPlugin(int32_t FileType) {
    for (const auto& p : vlgIOPlugins())
        if (p->FileType == FileType) return p.get();
    return nullptr;
}

// Every refusal comes before the first format is listed, so a refused library leaves nothing in
// the list or the registry.
int32_t VLAddExtIOPlugin(const std::string& FileName, std::string* Why) {
    auto refuse = [&](const std::string& Reason) {
        if (Why) *Why = Reason;
        plat::OutputDebugString("plug-in \"" + FileName + "\" refused: " + Reason);
        return VLFileTypeUnknown;
    };
    if (Why) Why->clear();
    if (VLIsExtIOPluginLoaded(FileName)) return refuse("a plug-in of this name is already loaded");
    // Each format takes a share of this pointer. After a refusal the local one is the last, and
    // the library goes with it.
    auto library = std::make_shared<plat::TDynLib>();
    if (!library->Load(FileName)) return refuse("the library cannot be loaded: " + library->Error());

    TVLXExports e;
    // Each name is paired with the address of its member in e, so one loop both fills and checks
    // the exports.
    const std::pair<const char*, void**> exports[] = {{"VLX_ExecuteRead", reinterpret_cast<void**>(&e.ExecuteRead)},
                                                      {"VLX_ExecuteWrite", reinterpret_cast<void**>(&e.ExecuteWrite)},
                                                      {"VLX_ExecuteTry", reinterpret_cast<void**>(&e.ExecuteTry)},
                                                      {"VLX_AddParameter", reinterpret_cast<void**>(&e.AddParameter)},
                                                      {"VLX_SetCallBacks", reinterpret_cast<void**>(&e.SetCallBacks)},
                                                      {"VLX_Initialize", reinterpret_cast<void**>(&e.Initialize)},
                                                      {"VLX_Finalize", reinterpret_cast<void**>(&e.Finalize)},
                                                      {"VLX_GetInfo", reinterpret_cast<void**>(&e.GetInfo)},
                                                      {"VLX_SetInfo", reinterpret_cast<void**>(&e.SetInfo)}};
    for (const auto& [name, slot] : exports) {
        *slot = library->Symbol(name);
        if (*slot == nullptr) return refuse(std::string("the library does not export ") + name);
    }

    int32_t last = VLFileTypeUnknown;
    // The count is only known by asking an open handle, so index 0 is opened first and the loop
    // ends at count - 1: with 3 formats it runs for 0, 1 and 2. The count is asked anew for each
    // index; a bad one after the first ends the loop but keeps the formats already added.
    for (int32_t index = 0;; ++index) {
        // Opened by hand and without callbacks, so both ways out of this pass call Finalize
        // themselves.
        VLX_HANDLE h = e.Initialize(index);
        const int32_t count = IntInfo(e, h, VLX_INFO_FORMATCOUNT);
        if (count < 1 || count > VLXMaxFormats) {
            e.Finalize(h);
            if (index == 0) return refuse("the library declares " + std::to_string(count) + " formats");
            break;
        }
        auto plugin = std::make_unique<TVLIOPlugin>();
        plugin->Library = library;
        plugin->Exports = e;
        // Taken before the format joins the list: with two formats listed, the next becomes 4096 +
        // 2 = 4098.
        plugin->FileType = VLFileTypePluginBase + int32_t(vlgIOPlugins().size());
        plugin->FormatIndex = index;
        plugin->FileName = FileName;

        TVLFileFormatInfo info;
        info.FileType = plugin->FileType;
        info.FullName = TextInfo(e, h, VLX_INFO_NAME);
        info.Extensions = TextInfo(e, h, VLX_INFO_EXTENSIONS);
        info.InternalFormat = false;
        plugin->Flags = IntInfo(e, h, VLX_INFO_FLAGS);
        // A routine left unset marks the format as unable: VLFormatReadableNow and
        // VLFormatWritableNow go by these pointers. Detection by content comes with reading, so a
        // format that only writes gets no try routine.
        if (plugin->Flags & VLX_FLAG_READ) {
            info.ReadFunction = &ExtIOPluginRead;
            info.TryFunction = &ExtIOPluginTry;
        }
        if (plugin->Flags & VLX_FLAG_WRITE) info.WriteFunction = &ExtIOPluginWrite;
        // One lock per format, not per library: two formats of one library may still run at the
        // same time.
        if (!(plugin->Flags & VLX_FLAG_THREADSAFE)) plugin->Lock = std::make_unique<std::mutex>();
        last = plugin->FileType;
        // Listed before it is registered, so the bridges can find the plug-in as soon as the
        // registry leads to them.
        vlgIOPlugins().push_back(std::move(plugin));
        VLFileFormatAdd(info);
        e.Finalize(h);
        if (index >= count - 1) break;
    }
    return last;
}

// Lets the plug-in decode, then fetches size, format and data, and copies the rows while the
// bracket is still open. IOParams is filled before the pixel checks, so it keeps the declared size
// even when the pixels are then refused.
void ExtIOPluginRead(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     bool Preview) {
    TVLIOPlugin* plugin = FindExtIOPlugin(IOParams.FileType);
    if (plugin == nullptr) return;
    const int64_t start = Stream.Position();

    // The EXIF thumbnail, when it is all that is wanted, comes from a parameters-only read.
    if (IOParams.GetThumbnail) {
        // Emptied first, so that a thumbnail left from an earlier read is not taken for this
        // picture's.
        if (IOParams.EXIF_Thumbnail) IOParams.EXIF_Thumbnail->FreeImage(true);
        // Without this the nested call would enter this branch again and never end. The branch
        // also has to run before the lock is taken, because the nested call takes the same mutex,
        // which is not recursive.
        IOParams.SetGetThumbnail(false);
        ExtIOPluginRead(Stream, Bitmap, IOParams, Progress, true);
        IOParams.SetGetThumbnail(true);
        if (IOParams.EXIF_Thumbnail && !IOParams.EXIF_Thumbnail->IsEmpty()) {
            Bitmap.AssignImage(*IOParams.EXIF_Thumbnail);
            return;
        }
        // No thumbnail was found, so the picture itself is read from the start.
        Stream.Seek(start, plat::soBeginning);
    }

    std::unique_lock<std::mutex> lock = LockOf(*plugin);
    TVLBufferedReadStream buffered(Stream, VLXReadBufferSize);
    TExtIOUserData userData{Progress.ProgressEvent, Progress.Sender, &buffered, &IOParams};
    if (Progress.AbortFlag) *Progress.AbortFlag = false;
    TBracket bracket(*plugin, userData);
    const TVLXExports& e = plugin->Exports;

    // Runs before ExecuteRead, so the plug-in can already see the EXIF values through
    // ExtIOGetParameter.
    if (IntInfo(e, bracket.Handle(), VLX_INFO_SEARCHEXIF) != 0) ReadEXIF(buffered, start, IOParams);
    e.ExecuteRead(bracket.Handle(), Preview ? -1 : 0);

    const int32_t width = IntInfo(e, bracket.Handle(), VLX_INFO_WIDTH);
    const int32_t height = IntInfo(e, bracket.Handle(), VLX_INFO_HEIGHT);
    // Only negative sizes are an error; a zero size counts as no image and ends the read quietly
    // below.
    if (width < 0 || height < 0)
        return Progress.Abort("the plug-in answered a picture of " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels: a negative " + (width < 0 ? "width" : "height"));
    const int32_t format = IntInfo(e, bracket.Handle(), VLX_INFO_PIXELFORMAT);
    const auto* data = static_cast<const uint8_t*>(e.GetInfo(bracket.Handle(), VLX_INFO_DATA));
    const int64_t dataSize = Int64Info(e, bracket.Handle(), VLX_INFO_DATASIZE);
    IOParams.Width = width;
    IOParams.Height = height;
    int32_t bits = 0, samples = 0;
    // An unknown format is not refused yet: a preview, or an answer without an image, passes with
    // bits and samples left as they were.
    const bool known = BitsOfFormat(format, bits, samples);
    if (known) {
        IOParams.BitsPerSample = bits;
        IOParams.SamplesPerPixel = samples;
    }
    IOParams.ColorMap.clear();
    IOParams.ColorMapCount = 0;

    if (data == nullptr || width == 0 || height == 0 || Preview) return;
    if (!known) return Progress.Abort("the plug-in answered an unknown pixel format");
    // The guard stands before the row lengths are worked out and any bitmap is allocated.
    if (!VLImageSizeAllowed(width, height)) return Progress.Abort(VLImageSizeRefusal(width, height));
    const auto pf = static_cast<TVLPixelFormat>(format);
    if (const std::string refusal = DataSizeRefusal(dataSize, width, height, pf); !refusal.empty())
        return Progress.Abort(refusal);
    if (IOParams.IsNativePixelFormat || pf == vl1g || pf == vl24RGB) {
        Bitmap.Allocate(width, height, pf);
        CopyRowsIn(data, Bitmap, pf);
    } else {
        // For example, a vl16g picture with IsNativePixelFormat off is copied here first and then
        // converted into the 24-bit Bitmap.
        TVLBitmap rows;
        rows.Allocate(width, height, pf);
        CopyRowsIn(data, rows, pf);
        Bitmap.Allocate(width, height, vl24RGB);
        Bitmap.CopyAndConvertFormat(rows);
    }
}

bool ExtIOPluginTry(plat::TStream& Stream, int32_t FileType) {
    TVLIOPlugin* plugin = FindExtIOPlugin(FileType);
    if (plugin == nullptr) return false;
    // Without a parameter record the parameter callbacks answer 0 or do nothing. The stream is
    // passed unbuffered, so its position moves exactly as the plug-in moves it.
    TExtIOUserData userData{nullptr, nullptr, &Stream, nullptr};
    std::unique_lock<std::mutex> lock = LockOf(*plugin);
    TBracket bracket(*plugin, userData);
    return plugin->Exports.ExecuteTry(bracket.Handle()) != 0;
}

void ExtIOPluginWrite(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    TVLIOPlugin* plugin = FindExtIOPlugin(IOParams.FileType);
    if (plugin == nullptr) return;
    if (Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0) return Progress.Abort("the picture is empty");
    TExtIOUserData userData{Progress.ProgressEvent, Progress.Sender, &Stream, &IOParams};
    if (Progress.AbortFlag) *Progress.AbortFlag = false;

    int32_t width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
    int32_t format = Bitmap.GetPixelFormat();
    const auto pf = static_cast<TVLPixelFormat>(format);
    const int64_t rowLen = PackedRowLen(width, pf);
    // Holds the rows without the bitmap's padding. Being a copy, it can be turned to the plug-in's
    // colour order while Bitmap stays unchanged.
    std::vector<uint8_t> block(size_t(rowLen * height));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = block.data() + rowLen * y;
        std::memcpy(row, Bitmap.GetScanLine(y), size_t(rowLen));
        if (pf == vl24RGB) _BGR2RGB(row, width);
    }

    // Taken only after the block is built, so other threads wait for the plug-in's work and not
    // for the copying.
    std::unique_lock<std::mutex> lock = LockOf(*plugin);
    TBracket bracket(*plugin, userData);
    const TVLXExports& e = plugin->Exports;
    // All four values must be set before ExecuteWrite, which is given nothing but the handle.
    e.SetInfo(bracket.Handle(), VLX_INFO_WIDTH, &width);
    e.SetInfo(bracket.Handle(), VLX_INFO_HEIGHT, &height);
    e.SetInfo(bracket.Handle(), VLX_INFO_PIXELFORMAT, &format);
    e.SetInfo(bracket.Handle(), VLX_INFO_DATA, block.data());
    e.ExecuteWrite(bracket.Handle());
}

void UnloadExtIOPlugins() {
    auto& list = vlgIOPlugins();
    // The registry entries go first, while the list still holds their file types.
    for (const auto& p : list) VLFileFormatRemove(p->FileType);
    list.clear();  // each library is closed with the last of its formats
}

}  // namespace velbrin
