// The SANE scanners as devices: a root item that holds the device's identity and its feeder
// settings, and one image item whose properties are the device's resolution, mode and depth.
// A transfer scans one page (or every page of the feeder) into memory bitmaps sent in bands of
// rows: the information header with its colour table first, then the rows from the top. The device
// is read aside (SaneRunAside): while it works, the callback gets a status message every few
// milliseconds, in which the program runs its events, and a false answer stops the transfer.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/picturedevices/providers.h"
#include "platform/devices/sane/saneaside.h"
#include "platform/devices/sane/sanedevice.h"

namespace plat::wia {

namespace {

// Rows sent in one data message: a page of 200 rows goes out as 64, 64, 64 and 8.
constexpr int32_t BandRows = 64;
// Stands in for "every page" when Pages is 0, and is the upper end of the range reported for
// WIA_DPS_PAGES.
constexpr int32_t MaxPages = 10000;
// A page larger than this is refused: a device that never ends its frame is not followed.
constexpr size_t MaxPageBytes = size_t(1) << 30;

int32_t DataTypeOf(TSaneColourMode M) {
    switch (M) {
        case TSaneColourMode::BlackWhite: return DataThreshold;
        case TSaneColourMode::Gray: return DataGrayscale;
        case TSaneColourMode::Colour: return DataColor;
    }
    return DataGrayscale;
}

// Writes the low Bytes bytes of V, lowest first, whatever the machine's order: 0x1234 in 2 bytes
// becomes 34 12. D must already reach At + Bytes, since nothing is grown here.
void PutLE(std::vector<uint8_t>& D, size_t At, uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) D[At + i] = uint8_t(V >> (8 * i));
}

// The open device; shared by its items.
class TSaneScanner {
public:
    TSaneScanner(std::unique_ptr<TSaneDevice> Device, TDeviceInfo Info)
        : FDevice(std::move(Device)), FInfo(std::move(Info)) {}

    const TDeviceInfo& Info() const { return FInfo; }
    TSaneDevice& Device() { return *FDevice; }
    // The source in use, as a DocumentFeeder or DocumentFlatbed value. CreateDevice sets it from
    // the device, and WriteProperty changes it only after the device has accepted the switch.
    int32_t DocumentHandling = DocumentFlatbed;
    int32_t Pages = 1;
    // TYMED_MULTIPAGE_CALLBACK has an effect only together with the feeder; from the flatbed one
    // page is sent either way.
    int32_t Tymed = TYMED_CALLBACK;

    // Rounds to the nearest whole number, so 299.7 reads as 300. Value is untouched when the
    // option cannot be read.
    bool GetInt(const char* Name, int32_t& Value) const {
        double V = 0;
        if (!FDevice->GetNumber(Name, V)) return false;
        Value = int32_t(std::lround(V));
        return true;
    }
    bool SetInt(const char* Name, int32_t Value) { return FDevice->SetNumber(Name, double(Value)); }
    // A fixed-point SANE word counts in 1/65536, so 19660800 means 300; other words are taken as
    // they are.
    static int32_t ToInt(const SANE_Option_Descriptor* D, SANE_Word W) {
        return D->type == SANE_TYPE_FIXED ? int32_t(std::lround(SANE_UNFIX(W))) : int32_t(W);
    }
    // Attributes of a numeric option: its range or list.
    bool NumberAttributes(const char* Name, TPropAttributes& A) const {
        const SANE_Option_Descriptor* D = FDevice->Option(Name);
        int32_t Cur = 0;
        if (!D || !GetInt(Name, Cur)) return false;
        // An option the device currently does not let be set is reported as read-only.
        A.Access = WIA_PROP_READ | (SANE_OPTION_IS_SETTABLE(D->cap) ? WIA_PROP_WRITE : 0);
        if (D->constraint_type == SANE_CONSTRAINT_RANGE) {
            A.Access |= WIA_PROP_RANGE;
            // The second place holds the current value. A step of 0 means the device names none
            // and is given as 1, and a fractional step that rounds to 0 is raised to 1 as well.
            const SANE_Range* R = D->constraint.range;
            A.Values = std::vector<int32_t>{ToInt(D, R->min), Cur, ToInt(D, R->max),
                                            R->quant ? std::max(1, ToInt(D, R->quant)) : 1};
        } else if (D->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            A.Access |= WIA_PROP_LIST;
            // A SANE word list starts with its own length, so the values begin at index 1. The
            // list {3, 75, 150, 300} with 150 in use becomes {3, 150, 75, 150, 300}.
            std::vector<int32_t> V{D->constraint.word_list[0], Cur};
            for (SANE_Int i = 1; i <= D->constraint.word_list[0]; ++i)
                V.push_back(ToInt(D, D->constraint.word_list[i]));
            A.Values = V;
        } else {
            A.Access |= WIA_PROP_NONE;
        }
        return true;
    }

    int32_t DataType() const { return DataTypeOf(FDevice->ColourMode()); }
    std::vector<int32_t> DataTypes() const {
        std::vector<int32_t> T;
        for (TSaneColourMode M : FDevice->ColourModes()) T.push_back(DataTypeOf(M));
        return T;
    }
    bool SetDataType(int32_t T) {
        switch (T) {
            case DataThreshold: return FDevice->SetColourMode(TSaneColourMode::BlackWhite);
            case DataGrayscale: return FDevice->SetColourMode(TSaneColourMode::Gray);
            case DataColor: return FDevice->SetColourMode(TSaneColourMode::Colour);
            default: return false;
        }
    }
    // Bits per pixel of the bitmaps sent.
    int32_t Depth() const {
        // Follows from the colour mode alone: 16-bit samples are cut to 8 bits when sent, so the
        // device's own sample depth does not show here.
        const int32_t T = DataType();
        return T == DataThreshold ? 1 : (T == DataColor ? 24 : 8);
    }

    TTransferResult Transfer(const TBandedCallback& Callback);
    // A transfer is reading the device aside: its properties are left alone meanwhile.
    bool Busy() const { return FBusy; }

private:
    // Runs Call aside, sending status messages meanwhile; false when one of them was answered
    // false (Call has ended all the same). Such an answer also sets Stopped, when given, which a
    // long Call reads to end early.
    bool Aside(const TBandedCallback& Callback, int32_t Percent, const std::function<void()>& Call,
               std::atomic<bool>* Stopped = nullptr) {
        bool Go = true;
        // The status callback may run the program's events, and these may reach the same items
        // again. While this is set, their property calls and a second transfer are refused.
        FBusy = true;
        try {
            SaneRunAside(Call, [&] {
                // The callback comes first in the expression, so it goes on being called after a
                // false answer, while Go stays false once it has become so.
                Go = Callback(IT_MSG_STATUS, Percent, 0, 0, nullptr) && Go;
                if (!Go && Stopped) *Stopped = true;
            });
        } catch (...) {
            // Without this reset, an exception from the call or the callback would leave the
            // device refusing every later request.
            FBusy = false;
            throw;
        }
        FBusy = false;
        return Go;
    }
    // Reads one row of the frame; false at its end or on failure (Status).
    bool ReadRow(uint8_t* Row, size_t Len, SANE_Status& Status) {
        // SANE may deliver fewer bytes than asked for, so reading goes on until the row is full: a
        // row of 1000 bytes may come as 400 and then 600. A row cut off by the end of the frame is
        // dropped.
        size_t Have = 0;
        while (Have < Len) {
            SANE_Int Got = 0;
            const SANE_Status S = FDevice->Picture().Read(Row + Have, SANE_Int(Len - Have), &Got);
            if (S != SANE_STATUS_GOOD) {
                Status = S;
                return false;
            }
            // The clamp keeps Have within Len whatever count the device reports, so the next read
            // cannot start beyond the row.
            Have += size_t(std::clamp<SANE_Int>(Got, 0, SANE_Int(Len - Have)));
        }
        return true;
    }
    // One started frame sent as a page; the next frame is started to learn whether another page
    // follows. Answers the result and whether a next page was started.
    TTransferResult SendPage(const TBandedCallback& Callback, int32_t PageNo, bool MayContinue, bool& NextStarted);

    std::unique_ptr<TSaneDevice> FDevice;  // its picture is the page being sent
    TDeviceInfo FInfo;
    int32_t FDpi[2] = {0, 0};  // read before the scan starts: options cannot be read during it
    bool FBusy = false;
};

// Expects a frame that has already been started. It settles the page's height, sends the header,
// the colour table and the bands, reads the frame to its end and only then tries the next one. On
// Done the picture is not cancelled: either the next frame is running, or Transfer does the
// cancelling.
TTransferResult TSaneScanner::SendPage(const TBandedCallback& Callback, int32_t PageNo, bool MayContinue,
                                       bool& NextStarted) {
    NextStarted = false;
    TSanePicture& Picture = FDevice->Picture();
    const SANE_Parameters P = Picture.Parameters();
    // Only pictures that come whole in one frame are taken. Colour sent as separate red, green and
    // blue frames is refused, and so are 1-bit colour and sample depths other than 1, 8 and 16.
    if (!P.last_frame || P.pixels_per_line <= 0 || P.bytes_per_line <= 0 ||
        (P.format != SANE_FRAME_GRAY && P.format != SANE_FRAME_RGB) || (P.format == SANE_FRAME_RGB && P.depth == 1) ||
        (P.depth != 1 && P.depth != 8 && P.depth != 16)) {
        Picture.Cancel();
        return TTransferResult::Failed;
    }
    const bool Rgb = P.format == SANE_FRAME_RGB;
    const int32_t Bits = P.depth == 1 ? 1 : (Rgb ? 24 : 8);
    const int32_t W = P.pixels_per_line;
    // Bitmap rows are padded to 4 bytes: 1001 pixels of 24 bits are 3003 bytes of data and give a
    // row of 3004.
    const size_t DibRow = ((size_t(W) * Bits + 31) / 32) * 4;
    const size_t SaneRow = size_t(P.bytes_per_line);
    // The device may pad its rows, so a longer row is accepted. A shorter one than the pixels need
    // would make Convert read past the end of Row.
    if (SaneRow < (size_t(W) * size_t(P.depth) * (Rgb ? 3 : 1) + 7) / 8) {
        Picture.Cancel();
        return TTransferResult::Failed;
    }

    std::vector<uint8_t> Row(SaneRow);
    // Turns a device row into a bitmap row: blue-green-red, upper bytes of 16-bit samples.
    auto Convert = [&](const uint8_t* S, uint8_t* D) {
        // Clears the padding too, which the copying below does not reach.
        std::memset(D, 0, DibRow);
        if (P.depth == 1) {
            std::memcpy(D, S, (size_t(W) + 7) / 8);  // 1 is black, as in the colour table
            return;
        }
        const int Step = P.depth == 16 ? 2 : 1;
        // The offset of the upper byte within a little-endian sample: 0x12F0 is stored as F0 12,
        // and 0x12 is kept.
        const int Hi = P.depth == 16 ? 1 : 0;  // 16-bit samples are in the machine's order
        for (int32_t x = 0; x < W; ++x) {
            if (Rgb) {
                // Red, green and blue change places: for pixel 5 at 8 bits, red goes from byte 15
                // to byte 17, and blue from 17 to 15.
                for (int c = 0; c < 3; ++c) D[size_t(x) * 3 + 2 - c] = S[(size_t(x) * 3 + c) * Step + Hi];
            } else {
                D[x] = S[size_t(x) * Step + Hi];
            }
        }
    };

    // Rows of an unknown count are collected first: the header says the height.
    std::vector<std::vector<uint8_t>> Held;
    // Shared with the reading calls below: it stays good until ReadRow fails, and then tells the
    // end of the frame from a cancel or an error.
    SANE_Status Status = SANE_STATUS_GOOD;
    int32_t H = P.lines;
    auto Stop = [&] {
        Picture.Cancel();
        return TTransferResult::Stopped;
    };
    // SANE gives -1 lines when the height is not known beforehand, as with a hand-fed scanner.
    if (H < 0) {
        bool TooLarge = false;
        // The whole page is read in one call: a stop asked for meanwhile ends it at the next row.
        std::atomic<bool> Stopped{false};
        const bool Go = Aside(
            Callback, 0,
            [&] {
                while (!Stopped && ReadRow(Row.data(), SaneRow, Status)) {
                    // Tested before the row is stored, so the collected rows stay within the
                    // limit: with rows of 4096 bytes, 262144 fit and the next one ends the page as
                    // failed.
                    if ((Held.size() + 1) * DibRow > MaxPageBytes) {
                        TooLarge = true;
                        return;
                    }
                    Held.emplace_back(DibRow);
                    Convert(Row.data(), Held.back().data());
                }
            },
            &Stopped);
        if (TooLarge) {
            Picture.Cancel();
            return TTransferResult::Failed;
        }
        // Comes before the status test: after a stop the loop may have ended with the status still
        // good, which would otherwise count as a failure.
        if (!Go) return Stop();
        if (Status != SANE_STATUS_EOF) {
            Picture.Cancel();
            return Status == SANE_STATUS_CANCELLED ? TTransferResult::Stopped : TTransferResult::Failed;
        }
        H = int32_t(Held.size());
        if (H == 0) return TTransferResult::Failed;
    }
    // Decides where the rows begin: the header with its table takes 48 bytes for black and white,
    // 1064 for grey and 40 for colour.
    const int32_t Colors = Bits == 1 ? 2 : (Bits == 8 ? 256 : 0);
    std::vector<uint8_t> Head(40 + 4 * size_t(Colors), 0);
    // Fills a 40-byte BITMAPINFOHEADER. The fields not written stay 0, which for the compression
    // at offset 16 means plain, uncompressed rows.
    PutLE(Head, 0, 40, 4);
    PutLE(Head, 4, uint32_t(W), 4);
    // A negative height is what marks this row order: 3500 rows are stored as -3500, the bytes 54
    // F2 FF FF.
    PutLE(Head, 8, uint32_t(-H), 4);  // rows from the top
    PutLE(Head, 12, 1, 2);
    PutLE(Head, 14, uint32_t(Bits), 2);
    PutLE(Head, 20, uint32_t(DibRow * size_t(H)), 4);
    // Dots per inch become dots per metre: 300 / 0.0254 rounds to 11811. An unknown resolution
    // stays 0.
    PutLE(Head, 24, uint32_t(std::lround(FDpi[0] / 0.0254)), 4);
    PutLE(Head, 28, uint32_t(std::lround(FDpi[1] / 0.0254)), 4);
    PutLE(Head, 32, uint32_t(Colors), 4);
    for (int32_t i = 0; i < Colors; ++i) {
        // 1 bit: 0 white, 1 black; 8 bits: a grey ramp.
        const uint8_t V = Colors == 2 ? uint8_t(i == 0 ? 255 : 0) : uint8_t(i);
        // Blue, green and red get the same value; the fourth byte of the entry is reserved and
        // stays 0.
        Head[40 + 4 * size_t(i)] = Head[41 + 4 * size_t(i)] = Head[42 + 4 * size_t(i)] = V;
    }
    const size_t Total = Head.size() + DibRow * size_t(H);
    // For a height known beforehand this is the size check, made before the first message goes
    // out. It also keeps the offsets of the data messages within 32 bits.
    if (DibRow * size_t(H) > MaxPageBytes) {
        Picture.Cancel();
        return TTransferResult::Failed;
    }

    TDataCallbackHeader Header;
    Header.guidFormatID = WiaImgFmt_MEMORYBMP;
    Header.lBufferSize = Total <= size_t(INT32_MAX) ? int32_t(Total) : 0;
    Header.lPageCount = PageNo + 1;
    // Laid out field by field so that it does not depend on the structure's padding or the
    // machine's byte order: size at 0, format GUID at 4 to 19, buffer size at 20, page count at
    // 24.
    uint8_t HeaderBytes[28] = {};
    {
        std::vector<uint8_t> B(28, 0);
        PutLE(B, 0, 28, 4);
        PutLE(B, 4, Header.guidFormatID.D1, 4);
        PutLE(B, 8, Header.guidFormatID.D2, 2);
        PutLE(B, 10, Header.guidFormatID.D3, 2);
        std::memcpy(B.data() + 12, Header.guidFormatID.D4.data(), 8);
        PutLE(B, 20, uint32_t(Header.lBufferSize), 4);
        PutLE(B, 24, uint32_t(Header.lPageCount), 4);
        std::memcpy(HeaderBytes, B.data(), 28);
    }
    if (!Callback(IT_MSG_DATA_HEADER, 0, 0, 28, HeaderBytes)) return Stop();
    // Offsets count from the start of the bitmap, without the 28-byte message header: the
    // information header is at 0, and the first row of a grey page at 1064.
    int32_t Offset = 0;
    if (!Callback(IT_MSG_DATA, 0, Offset, int32_t(Head.size()), Head.data())) return Stop();
    Offset += int32_t(Head.size());

    // One buffer serves all the bands, so the callback must copy what it wants to keep before it
    // returns.
    std::vector<uint8_t> Band(DibRow * BandRows);
    int32_t Done = 0;
    while (Done < H) {
        // Counts the rows Fill has put into the band. It is fewer than BandRows at the foot of the
        // page or when reading fails.
        int32_t N = 0;
        auto Fill = [&] {
            for (; N < BandRows && Done + N < H; ++N) {
                uint8_t* D = Band.data() + DibRow * size_t(N);
                if (!Held.empty()) {
                    std::memcpy(D, Held[size_t(Done) + size_t(N)].data(), DibRow);
                } else if (ReadRow(Row.data(), SaneRow, Status)) {
                    Convert(Row.data(), D);
                } else {
                    break;
                }
            }
        };
        // Collected rows are already in memory and need no device. Otherwise each band is read
        // aside, with the share of rows already sent as its percentage. Fill is not told of a
        // stop, so the band is finished first and then discarded.
        if (!Held.empty()) {
            Fill();
        } else if (!Aside(Callback, int32_t(int64_t(Done) * 100 / H), Fill)) {
            return Stop();
        }
        // Rows read before a failure are still sent as a short band; the loop ends when a band
        // comes back empty.
        if (N == 0) break;
        Done += N;
        // The product is taken in 64 bits so that a very tall page cannot overflow it. After 128
        // of 3500 rows the answer is 3.
        if (!Callback(IT_MSG_DATA, int32_t(int64_t(Done) * 100 / H), Offset, int32_t(DibRow * size_t(N)), Band.data()))
            return Stop();
        Offset += int32_t(DibRow * size_t(N));
    }
    if (Done < H) {
        // The device ended the frame early or failed.
        Picture.Cancel();
        return Status == SANE_STATUS_CANCELLED ? TTransferResult::Stopped : TTransferResult::Failed;
    }
    if (Held.empty()) {
        // Read on to the frame's end, which a sound device sends at once.
        int64_t Extra = 0;
        // Rows beyond the promised height are read and thrown away, but only up to a bound: for
        // 3500 rows, the 3501st extra one makes the page fail, so a device that keeps sending
        // cannot hold the transfer here.
        const bool Go = Aside(Callback, 100, [&] {
            while (Extra <= H && ReadRow(Row.data(), SaneRow, Status)) ++Extra;
        });
        if (Extra > H) {
            Picture.Cancel();
            return TTransferResult::Failed;
        }
        if (!Go) return Stop();
    }
    if (MayContinue) {
        // A picture that does not start is cancelled by Start.
        SANE_Status S = SANE_STATUS_GOOD;
        const bool Go = Aside(Callback, 100, [&] { S = Picture.Start(); });
        // Must be known before the closing message, which tells the receiver whether another page
        // follows.
        NextStarted = S == SANE_STATUS_GOOD;
        // If the next frame did start, the stop has to cancel it.
        if (!Go) return NextStarted ? Stop() : TTransferResult::Stopped;
        // An empty feeder is the normal end of a batch; any other refusal to start fails the
        // transfer, though this page's rows have all been sent.
        if (!NextStarted && S != SANE_STATUS_NO_DOCS) return TTransferResult::Failed;
    }
    if (!Callback(NextStarted ? IT_MSG_NEW_PAGE : IT_MSG_TERMINATION, 100, 0, 0, nullptr)) return Stop();
    return TTransferResult::Done;
}

// Starts the first frame itself; the later ones are started by SendPage, which reports through
// Next whether there is one to send.
TTransferResult TSaneScanner::Transfer(const TBandedCallback& Callback) {
    const bool Batch = Tymed == TYMED_MULTIPAGE_CALLBACK && DocumentHandling == DocumentFeeder;
    // Pages counts only in a batch: 0 gives 10000, 3 gives 3, and without the feeder and the
    // multipage mode the limit is 1.
    const int32_t Limit = Batch ? (Pages <= 0 ? MaxPages : std::min(Pages, MaxPages)) : 1;
    if (!GetInt(SANE_NAME_SCAN_RESOLUTION, FDpi[0])) FDpi[0] = 0;
    // Many devices have a single resolution option, which then holds for both directions.
    if (!GetInt(SANE_NAME_SCAN_Y_RESOLUTION, FDpi[1])) FDpi[1] = FDpi[0];
    TSanePicture& Picture = FDevice->Picture();
    SANE_Status Started = SANE_STATUS_GOOD;
    const bool Go = Aside(Callback, 0, [&] { Started = Picture.Start(); });
    // Nothing is cancelled here, because Start cancels a picture that does not start. A start that
    // fails after the callback asked to stop counts as stopped, not failed.
    if (Started != SANE_STATUS_GOOD) return Go ? TTransferResult::Failed : TTransferResult::Stopped;
    if (!Go) {
        Picture.Cancel();
        return TTransferResult::Stopped;
    }
    for (int32_t Page = 0; Page < Limit; ++Page) {
        bool Next = false;
        const TTransferResult R = SendPage(Callback, Page, Page + 1 < Limit, Next);
        if (R != TTransferResult::Done) return R;
        if (!Next) break;
    }
    // Ends the scan after the last page, which also frees the device's options for use again.
    Picture.Cancel();
    return TTransferResult::Done;
}

// Serves as both the root and the image item, told apart by FRoot. The items share the scanner, so
// the device stays open as long as any of them is held.
class TSaneItem : public TWiaItem {
public:
    TSaneItem(std::shared_ptr<TSaneScanner> Device, bool Root) : FDevice(std::move(Device)), FRoot(Root) {}

    uint32_t ItemType() override {
        return FRoot ? (WiaItemTypeFolder | WiaItemTypeRoot | WiaItemTypeDevice)
                     : (WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeTransfer);
    }
    std::vector<std::shared_ptr<TWiaItem>> Children() override {
        if (!FRoot) return {};
        // Made once and kept, so repeated calls answer the same item. The child holds the scanner
        // but not its parent, so the two do not keep each other alive.
        if (!FImage) FImage = std::make_shared<TSaneItem>(FDevice, false);
        return {FImage};
    }
    bool ReadProperty(uint32_t Id, TPropValue& V) override {
        TSaneScanner& D = *FDevice;
        // The device's options cannot be read during a scan, so a request made from a status
        // callback is refused instead of reaching the device.
        if (D.Busy()) return false;
        if (Id == WIA_IPA_ITEM_NAME) {
            V = std::string(FRoot ? "Root" : "Scan");
            return true;
        }
        if (FRoot) {
            // Identity numbers are tried first, and the scanner's own settings only when the
            // number is not among them.
            if (D.Info().ReadProperty(Id, V)) return true;
            if (Id == WIA_DPS_DOCUMENT_HANDLING_SELECT && D.Device().HasFeeder()) {
                V = D.DocumentHandling;
                return true;
            }
            if (Id == WIA_DPS_PAGES) {
                V = D.Pages;
                return true;
            }
            return false;
        }
        int32_t N = 0;
        switch (Id) {
            case WIA_IPS_XRES:
                if (!D.GetInt(SANE_NAME_SCAN_RESOLUTION, N)) return false;
                V = N;
                return true;
            case WIA_IPS_YRES:
                if (!D.GetInt(SANE_NAME_SCAN_Y_RESOLUTION, N) && !D.GetInt(SANE_NAME_SCAN_RESOLUTION, N)) return false;
                V = N;
                return true;
            case WIA_IPA_DATATYPE: V = D.DataType(); return true;
            case WIA_IPA_DEPTH: V = D.Depth(); return true;
            case WIA_IPA_FORMAT: V = WiaImgFmt_MEMORYBMP; return true;
            case WIA_IPA_TYMED: V = D.Tymed; return true;
            default: return false;
        }
    }
    bool WriteProperty(uint32_t Id, const TPropValue& V) override {
        TSaneScanner& D = *FDevice;
        if (D.Busy()) return false;
        int32_t N = 0;
        // Numbers are taken signed or unsigned. A GUID is accepted only as the image's format, and
        // only the one format there is, so writing it changes nothing.
        if (const auto* I = std::get_if<int32_t>(&V))
            N = *I;
        else if (const auto* U = std::get_if<uint32_t>(&V))
            N = int32_t(*U);
        else if (const auto* G = std::get_if<plat::TGUID>(&V))
            return !FRoot && Id == WIA_IPA_FORMAT && *G == WiaImgFmt_MEMORYBMP;
        else
            return false;
        if (FRoot) {
            if (Id == WIA_DPS_DOCUMENT_HANDLING_SELECT) {
                if (!D.Device().HasFeeder() || (N != DocumentFeeder && N != DocumentFlatbed)) return false;
                // The device is switched first and the value kept only on success, so the two do
                // not drift apart.
                if (!D.Device().SetFeeder(N == DocumentFeeder)) return false;
                D.DocumentHandling = N;
                return true;
            }
            if (Id == WIA_DPS_PAGES && N >= 0) {
                D.Pages = N;
                return true;
            }
            return false;
        }
        switch (Id) {
            case WIA_IPS_XRES: return D.SetInt(SANE_NAME_SCAN_RESOLUTION, N);
            case WIA_IPS_YRES:
                // Without a vertical option of its own, the device has one resolution, and writing
                // the vertical one changes the horizontal one too.
                return D.Device().Has(SANE_NAME_SCAN_Y_RESOLUTION) ? D.SetInt(SANE_NAME_SCAN_Y_RESOLUTION, N)
                                                                   : D.SetInt(SANE_NAME_SCAN_RESOLUTION, N);
            case WIA_IPA_DATATYPE: return D.SetDataType(N);
            // The depth follows from the data type and cannot be set: writing the current value
            // succeeds, any other fails.
            case WIA_IPA_DEPTH: return N == D.Depth();
            case WIA_IPA_TYMED:
                if (N != TYMED_CALLBACK && N != TYMED_MULTIPAGE_CALLBACK) return false;
                D.Tymed = N;
                return true;
            default: return false;
        }
    }
    bool PropertyAttributes(uint32_t Id, TPropAttributes& A) override {
        TSaneScanner& D = *FDevice;
        if (D.Busy()) return false;
        if (Id == WIA_IPA_ITEM_NAME) {
            A.Access = WIA_PROP_READ | WIA_PROP_NONE;
            A.Values = {};
            return true;
        }
        if (FRoot) {
            TPropValue Ignored;
            if (D.Info().ReadProperty(Id, Ignored)) {
                A.Access = WIA_PROP_READ | WIA_PROP_NONE;
                A.Values = {};
                return true;
            }
            if (Id == WIA_DPS_DOCUMENT_HANDLING_SELECT && D.Device().HasFeeder()) {
                A.Access = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_FLAG;
                // The current source, then the allowed flags joined: 1 | 2 is 3.
                A.Values = std::vector<int32_t>{D.DocumentHandling, DocumentFeeder | DocumentFlatbed};
                return true;
            }
            if (Id == WIA_DPS_PAGES) {
                A.Access = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_RANGE;
                A.Values = std::vector<int32_t>{0, D.Pages, MaxPages, 1};
                return true;
            }
            return false;
        }
        switch (Id) {
            case WIA_IPS_XRES: return D.NumberAttributes(SANE_NAME_SCAN_RESOLUTION, A);
            case WIA_IPS_YRES:
                return D.NumberAttributes(D.Device().Has(SANE_NAME_SCAN_Y_RESOLUTION) ? SANE_NAME_SCAN_Y_RESOLUTION
                                                                                      : SANE_NAME_SCAN_RESOLUTION,
                                          A);
            case WIA_IPA_DATATYPE: {
                const auto T = D.DataTypes();
                // The count, the current type, then the types on offer: a device with all three
                // modes, listed in the order of DataTypeOf and set to grey, gives {3, 2, 0, 2, 3}.
                std::vector<int32_t> V{int32_t(T.size()), D.DataType()};
                V.insert(V.end(), T.begin(), T.end());
                A.Access = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_LIST;
                A.Values = V;
                return true;
            }
            case WIA_IPA_FORMAT:
                A.Access = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_LIST;
                A.Values = std::vector<plat::TGUID>{WiaImgFmt_MEMORYBMP};
                return true;
            case WIA_IPA_TYMED:
                A.Access = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_LIST;
                A.Values = std::vector<int32_t>{2, D.Tymed, TYMED_CALLBACK, TYMED_MULTIPAGE_CALLBACK};
                return true;
            case WIA_IPA_DEPTH:
                A.Access = WIA_PROP_READ | WIA_PROP_NONE;
                A.Values = {};
                return true;
            default: return false;
        }
    }
    TTransferResult GetBandedData(const TBandedCallback& Callback) override {
        // The busy test refuses a second transfer started from a status callback of the first.
        if (FRoot || FDevice->Busy()) return TTransferResult::Failed;
        return FDevice->Transfer(Callback);
    }
    bool DeviceCommand(const plat::TGUID& Command, std::shared_ptr<TWiaItem>& Result) override {
        // A scanner has nothing to synchronise, and "taking a picture" is the scan itself.
        Result = nullptr;
        return FRoot && (Command == WIA_CMD_SYNCHRONIZE || Command == WIA_CMD_TAKE_PICTURE);
    }

private:
    std::shared_ptr<TSaneScanner> FDevice;
    bool FRoot;
    std::shared_ptr<TSaneItem> FImage;
};

// Marks an Id as this provider's; what follows is the device's SANE name, so "test:0" is listed as
// "sane:test:0".
constexpr const char* IdPrefix = "sane:";

class TSaneProvider : public TWiaProvider {
public:
    std::vector<TDeviceInfo> Devices() override {
        std::vector<TDeviceInfo> L;
        for (const TSaneDeviceEntry& D : TSaneDevice::List()) {
            TDeviceInfo I;
            I.Id = std::string(IdPrefix) + D.Name;
            I.Name = D.Vendor;
            if (!D.Vendor.empty()) I.Name += ' ';
            I.Name += D.Model;
            I.VendorDescription = D.Vendor;
            // The kind belongs in the upper 16 bits, so a scanner's type is 65536.
            I.DevType = DeviceKindScanner << 16;
            I.PortName = D.Name;
            I.ServerName = "local";
            // The SANE interface version this program was compiled with, not the version of the
            // device's own driver.
            I.DriverVersion = std::to_string(SANE_CURRENT_MAJOR) + "." + std::to_string(SANE_CURRENT_MINOR);
            L.push_back(std::move(I));
        }
        return L;
    }
    std::shared_ptr<TWiaItem> CreateDevice(const std::string& Id) override {
        // Ids of other providers are turned away before the search for devices below, which can be
        // slow.
        if (Id.rfind(IdPrefix, 0) != 0) return nullptr;
        TDeviceInfo Info;
        bool Found = false;
        // The devices are listed afresh to fill in the identity, so one that has gone since it was
        // chosen is not opened.
        for (auto& D : Devices())
            if (D.Id == Id) {
                Info = D;
                Found = true;
            }
        if (!Found) return nullptr;
        std::unique_ptr<TSaneDevice> Device = TSaneDevice::Open(Id.substr(std::strlen(IdPrefix)));
        if (!Device) return nullptr;
        auto Scanner = std::make_shared<TSaneScanner>(std::move(Device), std::move(Info));
        // Takes over the source the device is set to, so the first read of the property agrees
        // with it.
        Scanner->DocumentHandling = Scanner->Device().FeederOn() ? DocumentFeeder : DocumentFlatbed;
        return std::make_shared<TSaneItem>(Scanner, true);
    }
};

}  // namespace

std::shared_ptr<TWiaProvider> MakeSaneProvider() { return std::make_shared<TSaneProvider>(); }

}  // namespace plat::wia
