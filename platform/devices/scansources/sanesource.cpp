// A source over one SANE device: capabilities map to the device's options, transfers read its
// pictures: grey and colour frames (lineart is a 1-bit grey frame), and colour pictures that the
// device sends as three planes, put together into one colour frame. On the GUI thread the device
// is started and read aside (SaneRunAside) while the program runs its events.
#include "platform/devices/scansources/sanesource.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/sane/saneaside.h"
#include "platform/devices/sane/sanedevice.h"
#include "platform/devices/sane/sanesession.h"
#include "platform/devices/scansources/acquirehost.h"
#include "platform/devices/scansources/memoryhandles.h"
#include "platform/devices/scansources/scandialog.h"

namespace plat::twain {

// MSG_ENABLEDS tests this before calling it: when it holds nothing, a request to show the
// interface is passed over and the scan starts with the options as they are.
TScanDialog ScanDialog;

namespace {

constexpr double MmPerInch = 25.4;
// Used for the buffer size that DAT_SETUPMEMXFER recommends; it does not limit what a transfer may
// read.
constexpr size_t ReadChunk = size_t(64) * 1024;

// Statuses without a case of their own, an empty feeder (SANE_STATUS_NO_DOCS) among them, end as
// the general TWCC_BUMMER.
TW_UINT16 ConditionOf(SANE_Status S) {
    switch (S) {
        case SANE_STATUS_NO_MEM: return TWCC_LOWMEMORY;
        case SANE_STATUS_JAMMED: return TWCC_PAPERJAM;
        case SANE_STATUS_ACCESS_DENIED: return TWCC_DENIED;
        case SANE_STATUS_INVAL: return TWCC_BADVALUE;
        case SANE_STATUS_UNSUPPORTED: return TWCC_CAPUNSUPPORTED;
        default: return TWCC_BUMMER;
    }
}

TW_UINT16 PixelTypeOf(TSaneColourMode M) {
    switch (M) {
        case TSaneColourMode::BlackWhite: return TWPT_BW;
        case TSaneColourMode::Gray: return TWPT_GRAY;
        case TSaneColourMode::Colour: return TWPT_RGB;
    }
    return TWPT_GRAY;
}

// Drives one device through the protocol's states, kept in FState: 4 open, 5 enabled, 6 page
// ready, 7 page transferred or in transfer. Entry filters each triplet and hands it to
// ControlEntry or ImageEntry. MSG_ENABLEDS starts the first page, the memory, native and file
// transfers read it through ReadRowsHere, and MSG_ENDXFER starts the next one or ends the batch.
// FStatus carries the device's answer from the reading code to the code that reports it, and
// FCondition keeps the reason of a failure until DAT_STATUS fetches it.
class TSaneSource : public TTwainSource {
public:
    TSaneSource(std::unique_ptr<TSaneDevice> Device, TW_UINT32 Id, std::string Name)
        : FDevice(std::move(Device)), FId(Id), FName(std::move(Name)) {}

    TW_UINT16 Entry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) override;

private:
    // The triplets of either data group, once Entry has let them through.
    TW_UINT16 ControlEntry(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data);
    TW_UINT16 ImageEntry(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data);

    // --- options ---
    bool Has(const char* Name) const { return FDevice->Has(Name); }
    // The option behind a resolution capability: the vertical one where the device has it apart.
    const char* ResolutionOption(TW_UINT16 Cap) const {
        return Cap == ICAP_YRESOLUTION && Has(SANE_NAME_SCAN_Y_RESOLUTION) ? SANE_NAME_SCAN_Y_RESOLUTION
                                                                           : SANE_NAME_SCAN_RESOLUTION;
    }
    bool GetNumber(const char* Name, double& Value) const { return FDevice->GetNumber(Name, Value); }
    bool SetNumber(const char* Name, double Value) { return FDevice->SetNumber(Name, Value); }
    std::string GetString(const char* Name) const { return FDevice->GetString(Name); }
    bool SetString(const char* Name, const std::string& Value) { return FDevice->SetString(Name, Value); }
    std::vector<std::string> StringList(const char* Name) const { return FDevice->StringList(Name); }
    std::vector<double> NumberList(const char* Name) const { return FDevice->NumberList(Name); }
    bool NumberRange(const char* Name, double& Min, double& Max, double& Step) const {
        return FDevice->NumberRange(Name, Min, Max, Step);
    }

    // --- pixel types ---
    std::vector<TW_UINT32> PixelTypes() const {
        std::vector<TW_UINT32> T;
        // Follows the order in which the device lists its modes, and may be empty; GetCap then
        // reports the capability as unsupported.
        for (TSaneColourMode M : FDevice->ColourModes()) T.push_back(PixelTypeOf(M));
        return T;
    }
    TW_UINT16 PixelType() const { return PixelTypeOf(FDevice->ColourMode()); }
    bool SetPixelType(TW_UINT32 T) {
        switch (T) {
            case TWPT_BW: return FDevice->SetColourMode(TSaneColourMode::BlackWhite);
            case TWPT_GRAY: return FDevice->SetColourMode(TSaneColourMode::Gray);
            case TWPT_RGB: return FDevice->SetColourMode(TSaneColourMode::Colour);
            default: return false;
        }
    }
    std::vector<TW_UINT32> BitDepths(TW_UINT16 Type) const {
        std::vector<TW_UINT32> B;
        if (Type == TWPT_BW) return {1};
        // Depths are counted per pixel here while the device counts per sample: 8 and 16 become 24
        // and 48 for colour and stay 8 and 16 for grey. Depths below 8 are left out for both.
        for (int D : FDevice->Depths())
            if (D >= 8) B.push_back(Type == TWPT_RGB ? D * 3 : D);
        return B;
    }

    // --- capabilities ---
    TW_UINT16 Fail(TW_UINT16 CC) {
        // The reason is only noted here; the application gets TWRC_FAILURE and asks for the reason
        // with DAT_STATUS, so a later failure replaces one that was not fetched.
        FCondition = CC;
        return TWRC_FAILURE;
    }
    TW_UINT16 GetCap(TW_CAPABILITY& Cap);
    TW_UINT16 SetCap(TW_CAPABILITY& Cap);
    TW_UINT16 Enum16(TW_CAPABILITY& Cap, const std::vector<TW_UINT32>& Items, TW_UINT32 Current,
                     TW_UINT16 Type = TWTY_UINT16) {
        // The container names the current value by its index. A current value that is not in the
        // list, such as a resolution between two listed ones, is reported as the first item.
        auto It = std::find(Items.begin(), Items.end(), Current);
        Cap.ConType = TWON_ENUMERATION;
        Cap.hContainer = MakeEnumeration(Type, Items, It == Items.end() ? 0 : TW_UINT32(It - Items.begin()), 0);
        return Cap.hContainer ? TWRC_SUCCESS : Fail(TWCC_LOWMEMORY);
    }
    TW_UINT16 One(TW_CAPABILITY& Cap, TW_UINT16 Type, TW_UINT32 Item) {
        Cap.ConType = TWON_ONEVALUE;
        Cap.hContainer = MakeOneValue(Type, Item);
        return Cap.hContainer ? TWRC_SUCCESS : Fail(TWCC_LOWMEMORY);
    }

    // --- transfers ---
    // Runs a call that waits for the device aside (SaneRunAside) when the source is used on the
    // GUI thread, which then runs the program's events and what the engine does after them; the
    // triplets that reach the source meanwhile are refused, but for a reset of the pending
    // transfers (a stop).
    void Aside(const std::function<void()>& Call) {
        // Off the GUI thread, or without a GUI, Idle stays empty and no events are run for the
        // program.
        const TAcquireHost& H = AcquireHost();
        TSaneIdle Idle;
        if (OnAcquireHostThread() && H.ProcessEvents)
            Idle = [&H] {
                // A timeout of 0 runs the events that are waiting without pausing for new ones, so
                // this returns promptly to whoever calls Idle.
                H.ProcessEvents(0);
                // A copy: what it does may set another.
                if (const std::function<void()> After = AfterHostEvents()) After();
            };
        // From here until the call is over, Entry refuses nearly every triplet. The flag is taken
        // back on an exception as well; left set, it would lock the application out of the source
        // for good.
        FAside = true;
        try {
            SaneRunAside(Call, Idle);
        } catch (...) {
            FAside = false;
            throw;
        }
        FAside = false;
    }
    bool FeederOn() const { return FDevice->FeederOn(); }
    bool StartPage();
    void EndBatch() {
        // Ends the whole batch and not just the page: with FPending at 0 the application is told
        // that nothing more comes. FState is left to the callers, which go to 4, 5 or 7 from here.
        FDevice->Picture().Cancel();
        FPageOpen = false;
        FPending = 0;
    }
    // Reads up to MaxRows whole rows into Dest and answers how many; 0 at the end of the frame or
    // on failure (FStatus). With Protocol the rows are turned into what the application receives.
    size_t ReadRows(uint8_t* Dest, size_t MaxRows, bool Protocol) {
        // Rows is written by the call run aside and read after Aside returns; it stays 0 when the
        // call does not get to set it.
        size_t Rows = 0;
        Aside([&] { Rows = ReadRowsHere(Dest, MaxRows, Protocol); });
        return Rows;
    }
    // The same on the calling thread.
    size_t ReadRowsHere(uint8_t* Dest, size_t MaxRows, bool Protocol);
    TW_IMAGEINFO Info() const;
    // Reads the page and builds it aside.
    std::vector<uint8_t> NativeDIB();
    std::vector<uint8_t> NativeDIBHere();
    TW_UINT16 MemXfer(TW_IMAGEMEMXFER& X);
    TW_UINT16 EndXfer(TW_PENDINGXFERS& P);
    TW_UINT16 XferFailure() {
        // State 7 lets the application close the failed transfer with MSG_ENDXFER, which is
        // refused in state 5. A stop is answered with TWRC_CANCEL and leaves no condition behind;
        // any other status goes through ConditionOf.
        const SANE_Status S = FStatus;
        EndBatch();
        FState = 7;
        if (S == SANE_STATUS_CANCELLED) return TWRC_CANCEL;
        return Fail(ConditionOf(S));
    }
    bool ShowDialog();

    std::unique_ptr<TSaneDevice> FDevice;
    TW_UINT32 FId;
    std::string FName;
    int FState = 4;
    bool FAside = false;  // a call of the device runs aside
    // The application asked for the read that runs aside to stop (set on the calling thread,
    // read by the one aside); a page started afterwards clears it.
    std::atomic<bool> FStopRead{false};
    TW_UINT16 FCondition = TWCC_SUCCESS;
    TW_UINT16 FXferMech = TWSX_NATIVE;
    TW_UINT16 FFlavor = TWPF_CHOCOLATE;
    bool FIndicators = true;
    // Pages wanted in one batch; a negative number means as many as the feeder gives.
    int32_t FXferCount = -1;
    std::string FFileName;
    // What the application is told is still to come, the current page included; 0xFFFF stands for
    // an unknown number.
    TW_UINT16 FPending = 0;
    int32_t FPagesDone = 0;
    // Taken once when the source is enabled and used for the whole batch, because the option
    // cannot be read between its pages.
    bool FFeeder = false;
    // The frame being read.
    bool FPageOpen = false;
    SANE_Parameters FParams{};
    // Horizontal and vertical, in dots per inch, noted by StartPage before the scan; 0 when the
    // device does not tell.
    double FResolution[2] = {0, 0};
    SANE_Status FStatus = SANE_STATUS_GOOD;
    // Whole rows handed on from the current page. It gives the offset of the next memory strip,
    // and the height of a page whose length was not known beforehand.
    int32_t FRowsDone = 0;
    bool FFrameEnded = false;
    // Room for one row of the current page. Its size is the row length MemXfer works with, and
    // NativeDIBHere reads through it.
    std::vector<uint8_t> FRow;
    // The information of an image of unknown length, answered once after its transfer ended.
    bool FKeepInfo = false;
    TW_IMAGEINFO FLastInfo{};
};

bool TSaneSource::StartPage() {
    // Options cannot be read while the device scans.
    if (!GetNumber(SANE_NAME_SCAN_RESOLUTION, FResolution[0])) FResolution[0] = 0;
    // A device with one resolution for both directions has no separate vertical option, so the
    // horizontal value is used for both.
    if (!GetNumber(SANE_NAME_SCAN_Y_RESOLUTION, FResolution[1])) FResolution[1] = FResolution[0];
    TSanePicture& Picture = FDevice->Picture();
    Aside([&] { FStatus = Picture.Start(); });
    if (FStatus == SANE_STATUS_GOOD) FParams = Picture.Parameters();
    // The reading code relies on what is checked here: one frame that is the last, grey or colour,
    // with rows of at least one byte. ReadRowsHere and MemXfer divide by the row length, so a zero
    // would crash them. Colour with 1-bit samples is refused because the bitmap code has no layout
    // for it.
    if (FStatus == SANE_STATUS_GOOD &&
        ((FParams.format != SANE_FRAME_GRAY && FParams.format != SANE_FRAME_RGB) || !FParams.last_frame ||
         FParams.pixels_per_line <= 0 || FParams.bytes_per_line <= 0 ||
         (FParams.format == SANE_FRAME_RGB && FParams.depth == 1)))
        FStatus = SANE_STATUS_UNSUPPORTED;
    if (FStatus != SANE_STATUS_GOOD) {
        // The condition is noted here because the callers do not fail: they report success, with a
        // request to close or with no page pending, and DAT_STATUS can still tell why.
        FCondition = ConditionOf(FStatus);
        Picture.Cancel();
        FPageOpen = false;
        return false;
    }
    FPageOpen = true;
    // A stop asked for during an earlier page must not end this one.
    FStopRead = false;
    FRowsDone = 0;
    FFrameEnded = false;
    FRow.assign(FParams.bytes_per_line, 0);
    return true;
}

size_t TSaneSource::ReadRowsHere(uint8_t* Dest, size_t MaxRows, bool Protocol) {
    // After the end of a frame further calls answer 0 without touching the device, which ends the
    // loop in NativeDIBHere.
    if (FFrameEnded || !FPageOpen) return 0;
    const size_t RowLen = size_t(FParams.bytes_per_line);
    // With a known height no more than the missing rows are asked for: with 3300 lines and 3290
    // done, a buffer for 25 rows gets 10. The inner minimum keeps the difference from going below
    // zero, which as size_t would be huge.
    if (FParams.lines >= 0) MaxRows = std::min(MaxRows, size_t(FParams.lines - std::min(FRowsDone, FParams.lines)));
    const size_t Want = MaxRows * RowLen;
    size_t Have = 0;
    // Straight into the caller's buffer: the device's bytes are copied once.
    while (Have < Want) {
        // Looked at before each read of the device, so a stop takes effect once the read in
        // progress returns. Marking the frame as ended keeps later calls from reading on.
        if (FStopRead) {
            FStatus = SANE_STATUS_CANCELLED;
            FFrameEnded = true;
            break;
        }
        SANE_Int Len = 0;
        const SANE_Status S =
            FDevice->Picture().Read(Dest + Have, SANE_Int(std::min<size_t>(Want - Have, 1u << 30)), &Len);
        // The end of the picture is no error and leaves FStatus as it is; any other answer is kept
        // there for the transfer to report.
        if (S != SANE_STATUS_GOOD) {
            if (S != SANE_STATUS_EOF) FStatus = S;
            FFrameEnded = true;  // a partial last row is dropped
            break;
        }
        // A read may give fewer bytes than asked for, or none, and the loop then goes on. The
        // clamp keeps a length outside the requested range from moving Have past the buffer's end.
        Have += size_t(std::clamp<SANE_Int>(Len, 0, SANE_Int(Want - Have)));
    }
    // Rows are counted whole: with 100 bytes a row, 250 bytes received make 2 rows, and the 50
    // left over are not reported.
    const size_t Rows = Have / RowLen;
    FRowsDone += int32_t(Rows);
    if (!FFrameEnded && FParams.lines >= 0 && FRowsDone >= FParams.lines) {
        // The frame is complete once the device says so: read on to its end.
        uint8_t Rest[4096];
        // Surplus bytes go into a scratch buffer and are dropped. The loop ends with the first
        // answer that is not SANE_STATUS_GOOD; an error here still fails the transfer, although
        // all its rows have arrived.
        for (SANE_Status S = SANE_STATUS_GOOD; S == SANE_STATUS_GOOD;) {
            SANE_Int Len = 0;
            S = FDevice->Picture().Read(Rest, sizeof(Rest), &Len);
            if (S != SANE_STATUS_GOOD && S != SANE_STATUS_EOF) FStatus = S;
        }
        FFrameEnded = true;
    }
    // The device's 1 is black; the protocol's chocolate flavour has black 0.
    if (Protocol && FParams.depth == 1 && FFlavor == TWPF_CHOCOLATE)
        for (size_t i = 0; i < Rows * RowLen; ++i) Dest[i] = uint8_t(~Dest[i]);
    return Rows;
}

TW_IMAGEINFO TSaneSource::Info() const {
    TW_IMAGEINFO I{};
    I.XResolution = ToFix32(FResolution[0]);
    // The resolutions come from StartPage and the rest from the parameters of the open page, so
    // nothing is asked of the device while it scans.
    I.YResolution = ToFix32(FResolution[1]);
    I.ImageWidth = FParams.pixels_per_line;
    // Stays -1 while the height is unknown; MemXfer later puts the counted rows into its kept
    // copy.
    I.ImageLength = FParams.lines;
    const bool Rgb = FParams.format == SANE_FRAME_RGB;
    I.SamplesPerPixel = Rgb ? 3 : 1;
    for (int i = 0; i < I.SamplesPerPixel; ++i) I.BitsPerSample[i] = TW_INT16(FParams.depth);
    // Colour with 8-bit samples gives 24 bits a pixel, with 16-bit samples 48. These are the
    // widths a memory transfer delivers; the bitmap of a native or file transfer is reduced to 24.
    I.BitsPerPixel = TW_INT16(FParams.depth * I.SamplesPerPixel);
    I.Planar = TW_FALSE;
    I.PixelType = Rgb ? TWPT_RGB : (FParams.depth == 1 ? TWPT_BW : TWPT_GRAY);
    I.Compression = TWCP_NONE;
    return I;
}

// The whole frame as a packed device-independent bitmap: 1 bit with a black and white colour
// table, 8-bit grey with a grey table, or 24-bit colour; 16-bit samples keep their upper byte.
std::vector<uint8_t> TSaneSource::NativeDIB() {
    std::vector<uint8_t> D;
    Aside([&] { D = NativeDIBHere(); });
    return D;
}

std::vector<uint8_t> TSaneSource::NativeDIBHere() {
    // The rows are collected first because the height may be unknown until the frame ends, and the
    // bitmap needs it both for its header and for storing the rows upside down. They are read
    // without Protocol, so 1-bit rows arrive with the device's polarity and are inverted further
    // down.
    std::vector<std::vector<uint8_t>> Rows;
    while (ReadRowsHere(FRow.data(), 1, false) == 1) Rows.push_back(FRow);
    // An empty answer means failure or a stop, with the reason in FStatus; the callers turn it
    // into XferFailure. A page without rows still gives a header and is not taken for a failure.
    if (FStatus != SANE_STATUS_GOOD && FStatus != SANE_STATUS_EOF) return {};
    const int32_t W = FParams.pixels_per_line, H = int32_t(Rows.size());
    const bool Rgb = FParams.format == SANE_FRAME_RGB;
    const int Bits = FParams.depth == 1 ? 1 : (Rgb ? 24 : 8);
    const int Colors = Bits == 1 ? 2 : (Bits == 8 ? 256 : 0);
    // Bitmap rows are padded to whole 4-byte units. A width of 2550 takes 319 bytes at 1 bit and
    // is stored in 320; at 24 bits 7650 bytes become 7652.
    const size_t RowLen = ((size_t(W) * Bits + 31) / 32) * 4;
    // A 40-byte header and then 4 bytes for each colour: the pixels start at 48 for 1 bit, at 1064
    // for grey and at 40 for colour.
    const size_t Header = 40 + 4 * Colors;
    std::vector<uint8_t> D(Header + RowLen * H, 0);
    // Writes the value lowest byte first whatever the machine's own order, as the bitmap format
    // wants it. The fields not written stay zero from the vector's construction.
    auto Put32 = [&](size_t At, uint32_t V) {
        for (int i = 0; i < 4; ++i) D[At + i] = uint8_t(V >> (8 * i));
    };
    Put32(0, 40);
    Put32(4, uint32_t(W));
    Put32(8, uint32_t(H));
    D[12] = 1;
    D[14] = uint8_t(Bits);
    Put32(20, uint32_t(RowLen * H));
    const double R = FResolution[0];
    // The header counts in pixels per metre and an inch is 0.0254 m: 300 dots per inch become
    // 11811.
    Put32(24, uint32_t(std::lround(R / 0.0254)));
    Put32(28, uint32_t(std::lround(R / 0.0254)));
    // The file transfer reads this count back to find where the pixels begin, so it must match the
    // table written below.
    Put32(32, uint32_t(Colors));
    for (int c = 0; c < Colors; ++c) {
        // Two colours give black (0) and white (255); in the grey table each index is its own
        // brightness. The fourth byte of an entry stays zero.
        const uint8_t V = Colors == 2 ? uint8_t(c * 255) : uint8_t(c);
        D[40 + 4 * c] = D[41 + 4 * c] = D[42 + 4 * c] = V;
    }
    const bool Wide = FParams.depth == 16;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* S = Rows[y].data();
        // The bitmap keeps its bottom row first, so row 0 of the page goes to the last place: with
        // H = 100 it lands at row 99.
        uint8_t* T = D.data() + Header + RowLen * size_t(H - 1 - y);
        if (Bits == 1) {
            // The device's row may be shorter or longer than the padded one; the smaller length
            // keeps both the read and the write within their rows.
            const size_t N = std::min(Rows[y].size(), RowLen);
            // The device's 1 is black while entry 1 of the table is white, so the bits are turned
            // over. This does not depend on FFlavor, which counts for memory transfers only.
            for (size_t i = 0; i < N; ++i) T[i] = uint8_t(~S[i]);
        } else if (Bits == 8) {
            for (size_t x = 0; x < size_t(W); ++x) {
                uint16_t V = S[x];
                // Wide samples come in the machine's byte order, so they are copied as a 16-bit
                // number and shifted: 0xABCD gives 0xAB on either kind of machine. Copying also
                // avoids reading through a misaligned pointer.
                if (Wide) std::memcpy(&V, S + 2 * x, 2);
                T[x] = Wide ? uint8_t(V >> 8) : uint8_t(V);
            }
        } else {
            for (size_t x = 0; x < size_t(W); ++x)
                for (size_t c = 0; c < 3; ++c) {
                    uint16_t V = S[3 * x + c];
                    if (Wide) std::memcpy(&V, S + 2 * (3 * x + c), 2);
                    // The device sends red, green, blue and the bitmap stores blue, green, red:
                    // for pixel 0, red (c = 0) goes to byte 2 and blue (c = 2) to byte 0.
                    T[3 * x + 2 - c] = Wide ? uint8_t(V >> 8) : uint8_t(V);
                }
        }
    }
    return D;
}

TW_UINT16 TSaneSource::MemXfer(TW_IMAGEMEMXFER& X) {
    uint8_t* Buffer = nullptr;
    const bool Handle = (X.Memory.Flags & TWMF_HANDLE) != 0;
    if (Handle) {
        Buffer = static_cast<uint8_t*>(TWGlobalLock(X.Memory.TheMem));
        // The length the application states is checked against the block's real size, so that a
        // short block is refused instead of being written past its end. For a plain pointer there
        // is nothing to check it against.
        if (Buffer && TWGlobalSize(X.Memory.TheMem) < X.Memory.Length) Buffer = nullptr;
    } else if (X.Memory.Flags & TWMF_POINTER) {
        Buffer = static_cast<uint8_t*>(X.Memory.TheMem);
    }
    const size_t RowLen = FRow.size();
    // The buffer must hold at least one whole row, since rows are not split between strips.
    if (!Buffer || X.Memory.Length < RowLen) return Fail(TWCC_BADVALUE);
    const uint32_t MaxRows = uint32_t(X.Memory.Length / RowLen);
    // Taken before the read, which moves FRowsDone on: it is the strip's first row. After strips
    // of 25 and 25 rows the third reports offset 50.
    const uint32_t First = uint32_t(FRowsDone);
    const uint32_t Rows = uint32_t(ReadRows(Buffer, MaxRows, true));
    if (Handle) TWGlobalUnlock(X.Memory.TheMem);
    if (FStatus != SANE_STATUS_GOOD && FStatus != SANE_STATUS_EOF) return XferFailure();
    X.Compression = TWCP_NONE;
    X.BytesPerRow = uint32_t(RowLen);
    X.Columns = uint32_t(FParams.pixels_per_line);
    X.Rows = Rows;
    X.XOffset = 0;
    X.YOffset = First;
    X.BytesWritten = uint32_t(Rows * RowLen);
    FState = 7;
    if (FStatus != SANE_STATUS_GOOD && FStatus != SANE_STATUS_EOF) return XferFailure();
    // TWRC_SUCCESS asks the application for another strip. The strip that ends the frame answers
    // TWRC_XFERDONE and may carry no rows at all when the height was unknown.
    if (!FFrameEnded) return TWRC_SUCCESS;
    if (FParams.lines < 0) {
        FLastInfo = Info();
        // The height is known only now. The kept copy lets one later DAT_IMAGEINFO answer it in
        // place of the -1 reported before the transfer.
        FLastInfo.ImageLength = FRowsDone;
        FKeepInfo = true;
    }
    return TWRC_XFERDONE;
}

TW_UINT16 TSaneSource::EndXfer(TW_PENDINGXFERS& P) {
    // A page read to its end needs no cancel, so the feeder can go on to its next sheet. A page
    // left early, or not read at all, must be cancelled before another can start.
    const bool Completed = FFrameEnded && FStatus == SANE_STATUS_GOOD;
    // Counted before the comparison, so the current page is included. With a limit of 2, the first
    // page gives 1 < 2 and another is started with 1 pending; the second gives 2 < 2 and the batch
    // ends.
    ++FPagesDone;
    // A reset asked for during the transfer leaves no page pending: the feeder starts no other.
    const bool More = !FStopRead && FFeeder && (FXferCount < 0 || FPagesDone < FXferCount);
    if (!Completed) FDevice->Picture().Cancel();
    FPageOpen = false;
    // The next page is started already here, because only the device can tell whether the feeder
    // holds another sheet. When the start fails, an empty feeder included, the batch ends with a
    // count of 0 and the call still succeeds.
    if (More && StartPage()) {
        FPending = FXferCount < 0 ? 0xFFFF : TW_UINT16(FXferCount - FPagesDone);
        FState = 6;
    } else {
        EndBatch();
        FState = 5;
    }
    P.Count = FPending;
    return TWRC_SUCCESS;
}

bool TSaneSource::ShowDialog() {
    TScanDialogSettings S;
    S.DeviceName = FName;
    double Min, Step;
    NumberRange(SANE_NAME_SCAN_RESOLUTION, S.ResolutionMin, S.ResolutionMax, Step);
    S.ResolutionList = NumberList(SANE_NAME_SCAN_RESOLUTION);
    GetNumber(SANE_NAME_SCAN_RESOLUTION, S.Resolution);
    S.Modes = StringList(SANE_NAME_SCAN_MODE);
    S.Mode = GetString(SANE_NAME_SCAN_MODE);
    S.Sources = StringList(SANE_NAME_SCAN_SOURCE);
    S.Source = GetString(SANE_NAME_SCAN_SOURCE);
    NumberRange(SANE_NAME_SCAN_BR_X, Min, S.AreaMax[0], Step);
    NumberRange(SANE_NAME_SCAN_BR_Y, Min, S.AreaMax[1], Step);
    GetNumber(SANE_NAME_SCAN_TL_X, S.Area[0]);
    GetNumber(SANE_NAME_SCAN_TL_Y, S.Area[1]);
    GetNumber(SANE_NAME_SCAN_BR_X, S.Area[2]);
    GetNumber(SANE_NAME_SCAN_BR_Y, S.Area[3]);
    // Nothing is written to the device before this point, so a dismissed dialog leaves its options
    // unchanged.
    if (!ScanDialog(S)) return false;
    SetNumber(SANE_NAME_SCAN_RESOLUTION, S.Resolution);
    // An empty string means that the device has no such option or gave no value, and nothing is
    // set then.
    if (!S.Mode.empty()) SetString(SANE_NAME_SCAN_MODE, S.Mode);
    if (!S.Source.empty()) SetString(SANE_NAME_SCAN_SOURCE, S.Source);
    SetNumber(SANE_NAME_SCAN_TL_X, S.Area[0]);
    SetNumber(SANE_NAME_SCAN_TL_Y, S.Area[1]);
    SetNumber(SANE_NAME_SCAN_BR_X, S.Area[2]);
    SetNumber(SANE_NAME_SCAN_BR_Y, S.Area[3]);
    return true;
}

TW_UINT16 TSaneSource::GetCap(TW_CAPABILITY& Cap) {
    Cap.hContainer = nullptr;
    double V = 0, Min = 0, Max = 0, Step = 0;
    switch (Cap.Cap) {
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION: {
            const char* Name = ResolutionOption(Cap.Cap);
            if (!GetNumber(Name, V)) return Fail(TWCC_CAPUNSUPPORTED);
            const TW_UINT32 Cur = Fix32Bits(ToFix32(V));
            // A device that offers a range is reported as a range; otherwise its list is used, and
            // a device with neither reports just its current value.
            if (NumberRange(Name, Min, Max, Step)) {
                Cap.ConType = TWON_RANGE;
                Cap.hContainer = MakeRange(TWTY_FIX32, Fix32Bits(ToFix32(Min)), Fix32Bits(ToFix32(Max)),
                                           Fix32Bits(ToFix32(Step)), Cur, Cur);
                return Cap.hContainer ? TWRC_SUCCESS : Fail(TWCC_LOWMEMORY);
            }
            std::vector<TW_UINT32> Items;
            for (double R : NumberList(Name)) Items.push_back(Fix32Bits(ToFix32(R)));
            if (Items.empty()) return One(Cap, TWTY_FIX32, Cur);
            return Enum16(Cap, Items, Cur, TWTY_FIX32);
        }
        case ICAP_PIXELTYPE: {
            const auto T = PixelTypes();
            if (T.empty()) return Fail(TWCC_CAPUNSUPPORTED);
            return Enum16(Cap, T, PixelType());
        }
        case ICAP_BITDEPTH: {
            const TW_UINT16 T = PixelType();
            // The device's depth counts one sample and is multiplied by 3 for colour, to match the
            // items BitDepths makes. Black and white is 1 whatever depth the device reports.
            const TW_UINT32 Cur = T == TWPT_BW ? 1 : (T == TWPT_RGB ? 3 * FDevice->Depth() : FDevice->Depth());
            return Enum16(Cap, BitDepths(T), Cur);
        }
        case ICAP_UNITS: return Enum16(Cap, {TWUN_INCHES}, TWUN_INCHES);
        case ICAP_PIXELFLAVOR: return Enum16(Cap, {TWPF_CHOCOLATE, TWPF_VANILLA}, FFlavor);
        case ICAP_XFERMECH: return Enum16(Cap, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}, FXferMech);
        case ICAP_PLANARCHUNKY: return Enum16(Cap, {TWPC_CHUNKY}, TWPC_CHUNKY);
        case ICAP_COMPRESSION: return Enum16(Cap, {TWCP_NONE}, TWCP_NONE);
        case ICAP_IMAGEFILEFORMAT: return Enum16(Cap, {TWFF_BMP}, TWFF_BMP);
        case ICAP_UNDEFINEDIMAGESIZE:
            if (!GetNumber("hand-scanner", V)) return Fail(TWCC_CAPUNSUPPORTED);
            return One(Cap, TWTY_BOOL, V != 0);
        case ICAP_PHYSICALWIDTH:
        case ICAP_PHYSICALHEIGHT:
            if (!NumberRange(Cap.Cap == ICAP_PHYSICALWIDTH ? SANE_NAME_SCAN_BR_X : SANE_NAME_SCAN_BR_Y, Min, Max, Step))
                return Fail(TWCC_CAPUNSUPPORTED);
            // Device lengths are in millimetres and the protocol's in inches: a largest right edge
            // of 215.9 mm is answered as 8.5.
            return One(Cap, TWTY_FIX32, Fix32Bits(ToFix32(Max / MmPerInch)));
        case CAP_FEEDERENABLED:
        case CAP_FEEDERLOADED:
            if (!FDevice->HasFeeder()) return Fail(TWCC_CAPUNSUPPORTED);
            return One(Cap, TWTY_BOOL, FeederOn());
        // Unlimited is kept as -1; converted it is 0xFFFFFFFF, whose low 16 bits read as -1 again
        // in the declared 16-bit type.
        case CAP_XFERCOUNT: return One(Cap, TWTY_INT16, TW_UINT32(FXferCount));
        case CAP_INDICATORS: return One(Cap, TWTY_BOOL, FIndicators);
        case CAP_PAPERDETECTABLE: return One(Cap, TWTY_BOOL, TW_FALSE);
        case CAP_DUPLEX: return One(Cap, TWTY_UINT16, 0);
        case CAP_DUPLEXENABLED: return One(Cap, TWTY_BOOL, TW_FALSE);
        default: return Fail(TWCC_CAPUNSUPPORTED);
    }
}

TW_UINT16 TSaneSource::SetCap(TW_CAPABILITY& Cap) {
    // Capabilities change only while the source is not enabled; later the parameters of a started
    // page would no longer match them.
    if (FState != 4) return Fail(TWCC_SEQERROR);
    TW_UINT32 V;
    if (!ContainerCurrentValue(Cap, V)) return Fail(TWCC_BADVALUE);
    bool Ok = false;
    switch (Cap.Cap) {
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION: {
            const char* Name = ResolutionOption(Cap.Cap);
            if (!Has(Name)) return Fail(TWCC_CAPUNSUPPORTED);
            Ok = SetNumber(Name, FromFix32(Fix32FromBits(V)));
            break;
        }
        case ICAP_PIXELTYPE: Ok = SetPixelType(V); break;
        case ICAP_BITDEPTH: {
            const TW_UINT16 T = PixelType();
            const auto B = BitDepths(T);
            // Checked against the depths of the current pixel type, so the pixel type has to be
            // set first: 24 is refused while the device is set to grey.
            if (std::find(B.begin(), B.end(), V) == B.end()) return Fail(TWCC_BADVALUE);
            // The device wants bits per sample: 24 for colour is set as 8. Black and white has one
            // depth, and nothing is sent to the device for it.
            Ok = T == TWPT_BW || SetNumber(SANE_NAME_BIT_DEPTH, T == TWPT_RGB ? V / 3 : V);
            break;
        }
        case ICAP_UNITS: Ok = V == TWUN_INCHES; break;
        case ICAP_PIXELFLAVOR:
            Ok = V == TWPF_CHOCOLATE || V == TWPF_VANILLA;
            if (Ok) FFlavor = TW_UINT16(V);
            break;
        case ICAP_XFERMECH:
            Ok = V <= TWSX_MEMORY;
            if (Ok) FXferMech = TW_UINT16(V);
            break;
        case ICAP_PLANARCHUNKY: Ok = V == TWPC_CHUNKY; break;
        case ICAP_COMPRESSION: Ok = V == TWCP_NONE; break;
        case ICAP_IMAGEFILEFORMAT: Ok = V == TWFF_BMP; break;
        case ICAP_UNDEFINEDIMAGESIZE:
            if (!Has("hand-scanner")) return Fail(TWCC_CAPUNSUPPORTED);
            Ok = SetNumber("hand-scanner", V != 0);
            break;
        case CAP_FEEDERENABLED:
            if (!FDevice->HasFeeder()) return Fail(TWCC_CAPUNSUPPORTED);
            Ok = FDevice->SetFeeder(V != 0);
            break;
        case CAP_XFERCOUNT:
            // The value is read as a signed 16-bit number, so 0xFFFF is -1. Zero is taken as
            // unlimited too, since a batch of no pages makes no sense.
            FXferCount = int16_t(V) == 0 ? -1 : int16_t(V);
            Ok = true;
            break;
        case CAP_INDICATORS:
            FIndicators = V != 0;
            Ok = true;
            break;
        case CAP_DUPLEXENABLED: Ok = V == 0; break;
        default: return Fail(TWCC_CAPUNSUPPORTED);
    }
    return Ok ? TWRC_SUCCESS : Fail(TWCC_BADVALUE);
}

TW_UINT16 TSaneSource::Entry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
    // Checked once for all triplets, because the handlers use Data without looking again. The two
    // let through do without it: the reset falls back to a dummy structure, and the file transfer
    // takes its name from FFileName.
    if (!Data && !(DG == DG_CONTROL && DAT == DAT_PENDINGXFERS && MSG == MSG_RESET) &&
        !(DG == DG_IMAGE && DAT == DAT_IMAGEFILEXFER))
        return Fail(TWCC_BADVALUE);
    // While the device works aside the program runs its events; nothing there may use the device.
    // A reset of the pending transfers asked for there stops the read at its next row: the
    // transfer that runs ends as cancelled, and the reset itself is asked for again after it.
    if (FAside && DG == DG_CONTROL && DAT == DAT_PENDINGXFERS && MSG == MSG_RESET) {
        FStopRead = true;
        return Fail(TWCC_SEQERROR);
    }
    // DAT_STATUS and DAT_EVENT pass because they do not touch the device: the program's message
    // loop keeps working, and the reason of a refusal can be fetched.
    if (FAside && !(DG == DG_CONTROL && (DAT == DAT_STATUS || DAT == DAT_EVENT))) return Fail(TWCC_SEQERROR);
    if (DG == DG_CONTROL) return ControlEntry(DAT, MSG, Data);
    if (DG != DG_IMAGE) return Fail(TWCC_BADPROTOCOL);
    return ImageEntry(DAT, MSG, Data);
}

TW_UINT16 TSaneSource::ControlEntry(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
    switch (DAT) {
        case DAT_STATUS:
            static_cast<TW_STATUS*>(Data)->ConditionCode = FCondition;
            // Reading the condition clears it, so a second request answers TWCC_SUCCESS.
            FCondition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        case DAT_CAPABILITY: {
            auto& Cap = *static_cast<TW_CAPABILITY*>(Data);
            if (MSG == MSG_GET || MSG == MSG_GETCURRENT) return GetCap(Cap);
            if (MSG == MSG_SET) return SetCap(Cap);
            return Fail(TWCC_CAPBADOPERATION);
        }
        case DAT_EVENT:
            if (MSG != MSG_PROCESSEVENT) return Fail(TWCC_BADPROTOCOL);
            return ProcessSourceEvent(FId, *static_cast<TW_EVENT*>(Data));
        case DAT_USERINTERFACE: {
            auto& UI = *static_cast<TW_USERINTERFACE*>(Data);
            if (MSG == MSG_ENABLEDS) {
                if (FState != 4) return Fail(TWCC_SEQERROR);
                // Enabled before anything can fail: on a dismissed dialog or a failed start the
                // source stays in state 5, where the application can answer the close request with
                // MSG_DISABLEDS.
                FState = 5;
                FPagesDone = 0;
                FFeeder = FeederOn();  // options cannot be read once the device scans
                if (UI.ShowUI && ScanDialog && !ShowDialog()) {
                    PostSourceMessage(FId, MSG_CLOSEDSREQ);
                    return TWRC_SUCCESS;
                }
                if (StartPage()) {
                    // Without a feeder there is a single page, whatever count was set. With one,
                    // the count is what was asked for, not what the feeder holds.
                    FPending = FFeeder ? (FXferCount < 0 ? 0xFFFF : TW_UINT16(FXferCount)) : 1;
                    FState = 6;
                    // Sent once the page is open and the state is 6, so the application can ask
                    // for the image and its information as soon as it gets the message.
                    PostSourceMessage(FId, MSG_XFERREADY);
                } else {
                    PostSourceMessage(FId, MSG_CLOSEDSREQ);
                }
                return TWRC_SUCCESS;
            }
            if (MSG == MSG_DISABLEDS) {
                // A page that is ready or in transfer must first be ended or reset, both of which
                // lead back to state 5.
                if (FState != 5) return Fail(TWCC_SEQERROR);
                EndBatch();
                FState = 4;
                return TWRC_SUCCESS;
            }
            return Fail(TWCC_BADPROTOCOL);
        }
        case DAT_PENDINGXFERS: {
            TW_PENDINGXFERS Dummy{};
            // A reset may come without a structure; its count then goes into the dummy and is
            // dropped.
            auto& P = Data ? *static_cast<TW_PENDINGXFERS*>(Data) : Dummy;
            if (MSG == MSG_GET) {
                P.Count = FPending;
                return TWRC_SUCCESS;
            }
            if (MSG == MSG_ENDXFER) {
                if (FState != 6 && FState != 7) return Fail(TWCC_SEQERROR);
                return EndXfer(P);
            }
            if (MSG == MSG_RESET) {
                if (FState != 6) return Fail(TWCC_SEQERROR);
                EndBatch();
                FState = 5;
                P.Count = 0;
                return TWRC_SUCCESS;
            }
            return Fail(TWCC_BADPROTOCOL);
        }
        case DAT_SETUPMEMXFER: {
            if (FState < 4) return Fail(TWCC_SEQERROR);
            // Without an open page the row length is unknown; 1 keeps the division below defined.
            const uint32_t Row = FPageOpen ? uint32_t(FParams.bytes_per_line) : 1;
            auto& S = *static_cast<TW_SETUPMEMXFER*>(Data);
            S.MinBufSize = Row;
            S.MaxBufSize = std::max<uint32_t>(Row, 1u << 24);
            // As many whole rows as fit into ReadChunk: rows of 2550 bytes give 25 rows, 63750
            // bytes. A row longer than ReadChunk makes the product 0, and the maximum then gives
            // that one row.
            S.Preferred = std::max<uint32_t>(Row, uint32_t(ReadChunk / Row) * Row);
            return TWRC_SUCCESS;
        }
        case DAT_SETUPFILEXFER: {
            auto& F = *static_cast<TW_SETUPFILEXFER*>(Data);
            if (MSG == MSG_GET || MSG == MSG_GETDEFAULT) {
                std::memset(F.FileName, 0, sizeof(F.FileName));
                std::snprintf(F.FileName, sizeof(F.FileName), "%s", FFileName.c_str());
                F.Format = TWFF_BMP;
                F.VRefNum = 0;
                return TWRC_SUCCESS;
            }
            if (MSG == MSG_SET) {
                if (FState != 4 && FState != 5 && FState != 6) return Fail(TWCC_SEQERROR);
                if (F.Format != TWFF_BMP) return Fail(TWCC_BADVALUE);
                // The field has a fixed size and may be filled without a terminating zero, so the
                // length is bounded by the field.
                FFileName.assign(F.FileName, strnlen(F.FileName, sizeof(F.FileName)));
                return TWRC_SUCCESS;
            }
            return Fail(TWCC_BADPROTOCOL);
        }
        default: return Fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 TSaneSource::ImageEntry(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
    switch (DAT) {
        case DAT_IMAGEINFO:
            // Comes before the state check: the kept information stays available once after the
            // page is closed.
            if (FKeepInfo) {
                FKeepInfo = false;
                *static_cast<TW_IMAGEINFO*>(Data) = FLastInfo;
                return TWRC_SUCCESS;
            }
            if (FState != 6 && FState != 7) return Fail(TWCC_SEQERROR);
            if (!FPageOpen) return Fail(TWCC_SEQERROR);
            *static_cast<TW_IMAGEINFO*>(Data) = Info();
            return TWRC_SUCCESS;
        case DAT_IMAGELAYOUT: {
            auto& L = *static_cast<TW_IMAGELAYOUT*>(Data);
            const char* Names[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
            TW_FIX32* Edges[4] = {&L.Frame.Left, &L.Frame.Top, &L.Frame.Right, &L.Frame.Bottom};
            if (MSG == MSG_GET) {
                for (int i = 0; i < 4; ++i) {
                    double V;
                    if (!GetNumber(Names[i], V)) return Fail(TWCC_CAPUNSUPPORTED);
                    *Edges[i] = ToFix32(V / MmPerInch);
                }
                L.DocumentNumber = L.PageNumber = L.FrameNumber = 1;
                return TWRC_SUCCESS;
            }
            if (MSG == MSG_SET) {
                if (FState != 4) return Fail(TWCC_SEQERROR);
                bool Ok = true;
                // The call stands before the && so that all four edges are tried even when one
                // fails. A failure can therefore leave the other edges changed.
                for (int i = 0; i < 4; ++i) Ok = SetNumber(Names[i], FromFix32(*Edges[i]) * MmPerInch) && Ok;
                return Ok ? TWRC_SUCCESS : Fail(TWCC_BADVALUE);
            }
            return Fail(TWCC_BADPROTOCOL);
        }
        case DAT_IMAGEMEMXFER:
            if ((FState != 6 && FState != 7) || !FPageOpen) return Fail(TWCC_SEQERROR);
            return MemXfer(*static_cast<TW_IMAGEMEMXFER*>(Data));
        case DAT_IMAGENATIVEXFER: {
            // Only a page still in state 6 is accepted: after a memory strip the state is 7, and a
            // bitmap built then would lack the rows already handed out.
            if (FState != 6 || !FPageOpen) return Fail(TWCC_SEQERROR);
            std::vector<uint8_t> D = NativeDIB();
            if (D.empty()) return XferFailure();
            // Not zeroed, as the copy fills the whole block. The block then belongs to the
            // application, which frees it through its handle.
            TW_HANDLE H = TWGlobalAlloc(D.size(), false);
            if (!H) return Fail(TWCC_LOWMEMORY);
            std::memcpy(TWGlobalLock(H), D.data(), D.size());
            TWGlobalUnlock(H);
            *static_cast<TW_HANDLE*>(Data) = H;
            FState = 7;
            return TWRC_XFERDONE;
        }
        case DAT_IMAGEFILEXFER: {
            if (FState != 6 || !FPageOpen) return Fail(TWCC_SEQERROR);
            if (FFileName.empty()) return Fail(TWCC_BADVALUE);
            std::vector<uint8_t> D = NativeDIB();
            if (D.empty()) return XferFailure();
            std::FILE* F = std::fopen(FFileName.c_str(), "wb");
            if (!F) return Fail(TWCC_DENIED);
            uint8_t Head[14] = {'B', 'M'};
            // The native bitmap lacks only the 14-byte file header. It holds the total size at
            // byte 2 and the position of the pixels at byte 10, both lowest byte first.
            const uint32_t Size = uint32_t(14 + D.size());
            // Two bytes are needed because a grey table has 256 entries, which is 0 in the first
            // byte and 1 in the second. The pixels then begin at 14 + 40 + 1024 = 1078.
            uint32_t Colors = uint32_t(D[32]) | uint32_t(D[33]) << 8;
            const uint32_t Offset = 14 + 40 + 4 * Colors;
            for (int i = 0; i < 4; ++i) {
                Head[2 + i] = uint8_t(Size >> (8 * i));
                Head[10 + i] = uint8_t(Offset >> (8 * i));
            }
            const bool Ok = std::fwrite(Head, 1, 14, F) == 14 && std::fwrite(D.data(), 1, D.size(), F) == D.size();
            // The file is closed first in the condition, so that happens even after a failed
            // write. Buffered data may fail to reach the disk only at the close, which therefore
            // counts as an error too, and the incomplete file is removed.
            if (std::fclose(F) != 0 || !Ok) {
                std::remove(FFileName.c_str());
                return Fail(TWCC_DENIED);
            }
            FState = 7;
            return TWRC_XFERDONE;
        }
        default: return Fail(TWCC_BADPROTOCOL);
    }
}

// Lists the devices and opens sources over them. FInit tells whether it holds a reference to the
// SANE session: List takes it, Open needs it, and Release gives it back.
class TSaneProvider : public TTwainSourceProvider {
public:
    // Named with its class because a virtual call in a destructor would not reach a derived class
    // anyway.
    ~TSaneProvider() override { TSaneProvider::Release(); }
    std::vector<TTwainSourceEntry> List() override {
        std::vector<TTwainSourceEntry> L;
        // The session is kept from the first list on, so that the sources listed stay known.
        if (!FInit) {
            // When the library cannot start the list is empty and FInit stays false, so the next
            // listing tries again.
            if (!SaneSessionAcquire()) return L;
            FInit = true;
        }
        for (const TSaneDeviceEntry& D : TSaneDevice::List())
            L.push_back(TTwainSourceEntry{D.Vendor, D.Model, D.Name, D.Name});
        return L;
    }
    std::unique_ptr<TTwainSource> Open(const std::string& Key, TW_UINT32 Id) override {
        if (!FInit) return nullptr;
        std::unique_ptr<TSaneDevice> Device = TSaneDevice::Open(Key);
        if (!Device) return nullptr;
        return std::make_unique<TSaneSource>(std::move(Device), Id, Key);
    }
    void Release() override {
        // The flag makes a repeated release harmless: after an explicit Release the destructor
        // does not give the reference back twice.
        if (FInit) SaneSessionRelease();
        FInit = false;
    }

private:
    bool FInit = false;
};

}  // namespace

std::shared_ptr<TTwainSourceProvider> MakeSaneSourceProvider() { return std::make_shared<TSaneProvider>(); }

}  // namespace plat::twain
