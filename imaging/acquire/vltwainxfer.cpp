// Image transfers: the image information, then native, memory or file transfer of one image or of
// every page of a batch.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <utility>

#include "imaging/acquire/vltwain.h"
#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlchannelswap.h"
#include "imaging/core/vldib.h"
#include "imaging/core/vlfilebuffer.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/devices/scansources/acquirehost.h"
#include "platform/devices/scansources/memoryhandles.h"

namespace velbrin {

using namespace plat::twain;

namespace {

// Largest strip buffer the engine allocates, whatever the source prefers.
constexpr uint32_t MaxStripBuffer = 64u << 20;
// Strips in a row that deliver nothing into the image before the transfer counts as failed.
constexpr int32_t MaxIdleStrips = 1000;

// One image's state during its transfer.
struct TImage {
    const char* Who;  // "VLTW_XferReady" or "VLTW_XferReadyMulti"
    TW_IMAGEINFO Info{};
    uint8_t Mode = 0;  // the transfer mode for this image
    bool Undefined = false;
    TVLBitmap* Target = nullptr;
    std::unique_ptr<TVLBitmap> Page;  // a batch page's own bitmap
    bool Failed = false;              // the source reported a failure
    bool Stopped = false;             // the page was stopped amid its transfer: it is dropped
};

void Log(const TImage& I, const std::string& What) { VLTWLog(std::string("  ") + I.Who + " : " + What); }

// The source cancelled the page's transfer. Asked to by the caller's stop (VLTW_StopTransfer), the
// page is dropped and a batch ends; a cancel of the source's own is left as it is.
void CancelledByCaller(TVLTWainContext& C, TImage& I) {
    if (!C.Progress || !C.Progress->Aborted()) return;
    I.Stopped = true;
    VLTW_NoteStop(C);
}

int32_t DpiOf(TW_FIX32 F) { return int32_t(std::nearbyint(FromFix32(F))); }

void SampleLayout(int32_t BitsPerPixel, int32_t& BitsPerSample, int32_t& SamplesPerPixel) {
    if (BitsPerPixel >= 1 && BitsPerPixel <= 8) {
        BitsPerSample = BitsPerPixel;
        SamplesPerPixel = 1;
    } else if (BitsPerPixel == 16) {
        BitsPerSample = 16;
        SamplesPerPixel = 1;
    } else if (BitsPerPixel == 24) {
        BitsPerSample = 8;
        SamplesPerPixel = 3;
    } else if (BitsPerPixel == 48) {
        BitsPerSample = 16;
        SamplesPerPixel = 3;
    }
}

void FillImageParams(TIOParamsVals& P, const TW_IMAGEINFO& Info) {
    SampleLayout(Info.BitsPerPixel, P.BitsPerSample, P.SamplesPerPixel);
    P.SetDpiX(DpiOf(Info.XResolution));
    P.SetDpiY(DpiOf(Info.YResolution));
    P.Width = Info.ImageWidth;
    P.Height = Info.ImageLength;
    P.ColorMap.clear();
    P.ColorMapCount = 0;
}

TVLPixelFormat FormatOf(const TVLTWainContext& C, int32_t BitsPerPixel) {
    if (BitsPerPixel == 1) return vl1g;
    if (!C.NativePixelFormat) return vl24RGB;
    switch (BitsPerPixel) {
        case 8: return vl8g;
        case 16: return vl16g;
        case 48: return vl48RGB;
        default: return vl24RGB;
    }
}

void AbortFlag(TVLTWainContext& C, const char* Why) {
    if (C.Progress) C.Progress->Abort(Why);
}

// Reads the image information and prepares the target; false when the image is abandoned.
bool ImageInfo(TVLTWainContext& C, TImage& I) {
    VLTWLog(std::string(I.Who) + ".ImageInfo");
    try {
        if (!VLTW_DS(C, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &I.Info)) {
            VLTW_AbortAllPendingXfers(C);
            VLTWLog(std::string(I.Who) + ".ImageInfo : not available!");
            return false;
        }
        const TW_IMAGEINFO& F = I.Info;
        if (I.Mode == 1 && (F.PixelType > TWPT_RGB || F.Planar || F.Compression != TWCP_NONE)) I.Mode = 0;
        const TVLPixelFormat Format = FormatOf(C, F.BitsPerPixel);
        I.Undefined = F.ImageWidth < 0 || F.ImageLength < 0;
        if (F.ImageWidth == 0 || F.ImageLength == 0) {
            VLTW_AbortAllPendingXfers(C);
            return false;
        }
        if (!I.Undefined && !VLImageSizeAllowed(F.ImageWidth, F.ImageLength)) {
            VLTW_AbortAllPendingXfers(C);
            AbortFlag(C, "the scanner announced an image too large to hold");
            return false;
        }
        if (!C.Multi) {
            FillImageParams(*C.ImageParams, F);
            I.Target = C.Bitmap;
            if (!I.Undefined && (I.Target->GetWidth() != F.ImageWidth || I.Target->GetHeight() != F.ImageLength ||
                                 I.Target->GetPixelFormat() != Format))
                I.Target->Allocate(F.ImageWidth, F.ImageLength, Format);
        } else if (!I.Undefined) {
            I.Page = std::make_unique<TVLBitmap>(F.ImageWidth, F.ImageLength, Format);
            I.Target = I.Page.get();
        }
    } catch (...) {
        VLTW_AbortAllPendingXfers(C);
        VLTWLog(std::string(I.Who) + ".ImageInfo : exception!");
        return false;
    }
    VLTWLog(std::string("  ") + I.Who + ".ImageInfo : end");
    return true;
}

// Copies one strip into the image. Columns are cut at the image's width and at what a source row
// holds, rows at the bytes delivered and at the image's last row. True when a row was written.
bool CopyBuffer(TVLTWainContext& C, const TImage& I, const TW_IMAGEMEMXFER& X, const uint8_t* Bytes, size_t Available) {
    VLTWLog("CopyBuffer compression=" + std::to_string(X.Compression) +
            " BytesPerRow=" + std::to_string(X.BytesPerRow) + " Columns=" + std::to_string(X.Columns) +
            " Rows=" + std::to_string(X.Rows) + " XOffset=" + std::to_string(X.XOffset) +
            " YOffset=" + std::to_string(X.YOffset) + " BytesWritten=" + std::to_string(X.BytesWritten));
    TVLBitmap* B = I.Target;
    const int32_t Bpp = I.Info.BitsPerPixel;
    if (!B || !Bytes || X.BytesPerRow == 0 || (Bpp != 1 && Bpp != 8 && Bpp != 16 && Bpp != 24 && Bpp != 48))
        return false;
    const int64_t Width = B->GetWidth(), Height = B->GetHeight();
    if (int64_t(X.XOffset) >= Width || int64_t(X.YOffset) >= Height) return false;
    const uint64_t Delivered = std::min<uint64_t>(X.BytesWritten, Available);
    const uint64_t Rows = std::min<uint64_t>({X.Rows, Delivered / X.BytesPerRow, uint64_t(Height - X.YOffset)});
    const int32_t Cols = int32_t(
        std::min<uint64_t>({X.Columns, uint64_t(Width - X.XOffset), uint64_t(X.BytesPerRow) * 8 / uint64_t(Bpp)}));
    if (Rows == 0 || Cols <= 0) return false;
    const size_t X0 = X.XOffset, N = size_t(Cols);
    for (uint64_t r = 0; r < Rows; ++r) {
        const uint8_t* S = Bytes + r * X.BytesPerRow;
        uint8_t* D = B->GetScanLine(int32_t(X.YOffset + r));
        switch (Bpp) {
            case 1: _CopyBits(D, S, int32_t(X0), 0, Cols, int32_t(X.BytesPerRow)); break;
            case 8:
                if (C.NativePixelFormat) {
                    std::memcpy(D + X0, S, N);
                } else {
                    for (size_t x = 0; x < N; ++x) D[3 * (X0 + x)] = D[3 * (X0 + x) + 1] = D[3 * (X0 + x) + 2] = S[x];
                }
                break;
            case 16:
                if (C.NativePixelFormat) {
                    std::memcpy(D + 2 * X0, S, N * 2);
                } else {
                    for (size_t x = 0; x < N; ++x) {
                        uint16_t V;
                        std::memcpy(&V, S + 2 * x, 2);
                        D[3 * (X0 + x)] = D[3 * (X0 + x) + 1] = D[3 * (X0 + x) + 2] = uint8_t(V >> 8);
                    }
                }
                break;
            case 24: _CopyBGR_RGB(D + 3 * X0, S, Cols); break;
            case 48:
                if (C.NativePixelFormat) {
                    std::memcpy(D + 6 * X0, S, N * 6);
                } else {
                    for (size_t x = 0; x < N; ++x) {
                        uint16_t V[3];
                        std::memcpy(V, S + 6 * x, 6);
                        D[3 * (X0 + x)] = uint8_t(V[2] >> 8);
                        D[3 * (X0 + x) + 1] = uint8_t(V[1] >> 8);
                        D[3 * (X0 + x) + 2] = uint8_t(V[0] >> 8);
                    }
                }
                break;
        }
    }
    VLTWLog("CopyBuffer : Ok");
    return true;
}

std::string ReadCaption(TVLTWainContext& C) {
    TW_CAPABILITY Cap{CAP_CAPTION, TWON_DONTCARE16, nullptr};
    std::string Caption;
    if (VLTW_DS(C, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &Cap) && Cap.ConType == TWON_ONEVALUE) {
        const auto* P = static_cast<const char*>(TWGlobalLock(Cap.hContainer));
        const size_t Size = TWGlobalSize(Cap.hContainer);
        if (P && Size > 2) Caption.assign(P + 2, strnlen(P + 2, Size - 2));
    }
    TWGlobalFree(Cap.hContainer);
    return Caption;
}

void NativeTransfer(TVLTWainContext& C, TImage& I) {
    Log(I, "Native transfer mode");
    TW_HANDLE Dib = nullptr;
    VLTW_DS(C, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &Dib);
    switch (C.ReturnCode) {
        case TWRC_XFERDONE: {
            Log(I, "TWRC_XFERDONE");
            C.State = 7;
            const void* P = TWGlobalLock(Dib);
            TVLBitmap Image;
            bool Loaded = false;
            try {
                if (P) {
                    _CopyDIB2BitmapEx(P, TWGlobalSize(Dib), Image);
                    Loaded = true;
                }
            } catch (...) {}
            TWGlobalFree(Dib);
            if (!Loaded) {
                // A bitmap that cannot be read is a failed transfer, not a done one.
                I.Failed = true;
                AbortFlag(C, "the scanner delivered a bitmap that cannot be read");
                break;
            }
            if (!I.Target) break;
            Image.SwitchTo(*I.Target);
            C.Done = true;
            break;
        }
        case TWRC_CANCEL:
            Log(I, "TWRC_CANCEL");
            C.Stop = true;
            C.State = 7;
            CancelledByCaller(C, I);
            break;
        case TWRC_FAILURE:
            Log(I, "TWRC_FAILURE");
            I.Failed = true;
            C.State = 6;
            break;
        default: C.State = 6; break;
    }
}

struct THeldStrip {
    TW_IMAGEMEMXFER Header;
    std::vector<uint8_t> Bytes;
};

// The progress after a strip of a memory transfer. A page of unknown height is measured against a
// document's usual length (an A4 page at the page's vertical resolution), then against a quarter
// more than it has grown to: the figure rises with every strip and reaches 100 only at the page's
// end.
void ReportStrip(const TVLTWainContext& C, const TImage& I, const TW_IMAGEMEMXFER& X) {
    if (!C.Progress || !C.Progress->ProgressEvent) return;
    const double Rows = double(X.YOffset) + X.Rows;
    int Percent;
    if (I.Undefined) {
        const double DocumentRows = std::max(1.0, FromFix32(I.Info.YResolution) * 11.7);
        const double Expected = std::max(DocumentRows, Rows * 1.25);
        Percent = std::min(99, int(std::trunc(Rows * 100.0 / Expected)));
    } else {
        Percent = int(std::trunc(Rows * C.Progress->PercentPerStep));
    }
    C.Progress->ProgressEvent(C.Progress->Sender, Percent);
}

// The memory transfer of a page of unknown height ended: the transfer is ended, the page's size
// read again, and the strips held are copied into the page it now has (without one it failed).
void PlaceHeldStrips(TVLTWainContext& C, TImage& I, const std::list<THeldStrip>& Held) {
    if (C.Progress && C.Progress->ProgressEvent) C.Progress->ProgressEvent(C.Progress->Sender, 100);
    if (VLTW_DS(C, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &C.PendingXfers))
        C.State = C.PendingXfers.Count != 0 ? 6 : 5;
    const uint8_t Mode = I.Mode;
    if (ImageInfo(C, I) && !I.Undefined) {
        for (const THeldStrip& S : Held) CopyBuffer(C, I, S.Header, S.Bytes.data(), S.Bytes.size());
    } else {
        C.Done = false;
        I.Failed = true;
    }
    I.Mode = Mode;
}

void MemoryTransfer(TVLTWainContext& C, TImage& I, std::string& Caption) {
    Log(I, "buffered transfer mode");
    const bool Single = !C.Multi;
    const bool Progress = C.Progress != nullptr;
    if (Progress && !I.Undefined) C.Progress->PercentPerStep = 100.0 / I.Info.ImageLength;
    TW_SETUPMEMXFER Setup{};
    const bool SetupOk = VLTW_DS(C, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &Setup);
    uint32_t Size = Setup.Preferred ? Setup.Preferred : Setup.MinBufSize;
    if (!SetupOk || Size == 0 || Size > MaxStripBuffer || Setup.MinBufSize > MaxStripBuffer) {
        Log(I, "DAT_SETUPMEMXFER FAILED!");
        if (I.Undefined) {
            I.Failed = true;
            AbortFlag(C, "the scanner offers no buffer for an image of unknown size");
            VLTW_AbortAllPendingXfers(C);
            return;
        }
        NativeTransfer(C, I);
        return;
    }
    Log(I, "DAT_SETUPMEMXFER Ok");
    TW_HANDLE Block = TWGlobalAlloc(Size, true);
    uint8_t* Buffer = static_cast<uint8_t*>(TWGlobalLock(Block));
    if (!Buffer) {
        I.Failed = true;
        AbortFlag(C, "no memory for the scanner's buffer");
        C.State = 6;
        return;
    }
    std::list<THeldStrip> Held;
    uint64_t HeldBytes = 0;
    int64_t FirstY = -1;
    int32_t Idle = 0;
    const auto Report = [&](const TW_IMAGEMEMXFER& X) { ReportStrip(C, I, X); };
    auto EndByFailure = [&](bool Cancel) {
        if (Cancel) {
            Log(I, "TWRC_CANCEL");
            C.Stop = true;
            C.State = 7;
            CancelledByCaller(C, I);
        } else {
            Log(I, "TWRC_FAILURE");
            I.Failed = true;
            C.State = 6;
            if (C.Multi) AbortFlag(C, "the scanner failed while transferring a page");
        }
        if (C.NoDialog) C.DisableAfterTransfer = true;
    };
    for (;;) {
        TW_IMAGEMEMXFER X;
        X.Compression = TWON_DONTCARE16;
        X.BytesPerRow = X.Columns = X.Rows = X.XOffset = X.YOffset = X.BytesWritten = TWON_DONTCARE32;
        X.Memory.Flags = TWMF_APPOWNS | (C.Params->UseMemoryHandle() ? TWMF_HANDLE : TWMF_POINTER);
        X.Memory.Length = Size;
        X.Memory.TheMem = C.Params->UseMemoryHandle() ? Block : Buffer;
        const bool Ok = VLTW_DS(C, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &X);
        Log(I, Ok ? "DAT_IMAGEMEMXFER Ok" : "DAT_IMAGEMEMXFER FAILED! (image terminated?)");
        const uint16_t Rc = C.ReturnCode;
        if (Rc == TWRC_CANCEL || Rc == TWRC_FAILURE) {
            EndByFailure(Rc == TWRC_CANCEL);
            break;
        }
        bool Wrote = false;
        if (Rc == TWRC_SUCCESS || Rc == TWRC_XFERDONE) {
            Log(I, Rc == TWRC_SUCCESS ? "TWRC_SUCCESS begin" : "TWRC_XFERDONE begin");
            if (C.Multi) {
                if (FirstY < 0) FirstY = X.YOffset;
                X.YOffset = X.YOffset >= FirstY ? uint32_t(X.YOffset - FirstY) : 0;
            }
            if (I.Undefined) {
                const size_t N = std::min<size_t>(X.BytesWritten, Size);
                HeldBytes += N;
                if (HeldBytes > uint64_t(VLMaxImagePixels) * 6) {
                    EndByFailure(false);
                    AbortFlag(C, "the scanner sent more data than an image can hold");
                    break;
                }
                Held.push_back(THeldStrip{X, std::vector<uint8_t>(Buffer, Buffer + N)});
                Wrote = N > 0;
            } else {
                Wrote = CopyBuffer(C, I, X, Buffer, Size);
            }
            Log(I, "TWRC_SUCCESS or TWRC_XFERDONE end");
            Report(X);
        }
        if (Rc == TWRC_XFERDONE) {
            Log(I, "TWRC_XFERDONE");
            Caption = ReadCaption(C);
            if (Single) C.ImageParams->FileName = Caption;
            C.State = 7;
            C.Done = true;
            if (I.Undefined) PlaceHeldStrips(C, I, Held);
            break;
        }
        if (Rc != TWRC_SUCCESS) Report(X);
        Idle = Wrote ? 0 : Idle + 1;
        if (Idle > MaxIdleStrips) {
            EndByFailure(false);
            AbortFlag(C, "the scanner keeps sending strips with no image data");
            break;
        }
        if (C.Ending) {
            // The host ended the acquisition: the page is dropped.
            Log(I, "ended by the host");
            C.State = 7;
            break;
        }
        // Stopped by the caller: the page is dropped at once (and a batch ends).
        if (C.Progress && C.Progress->Aborted()) {
            C.State = 7;
            I.Stopped = true;
            VLTW_NoteStop(C);
            if (C.NoDialog) C.DisableAfterTransfer = true;
            break;
        }
    }
    TWGlobalUnlock(Block);
    TWGlobalFree(Block);
}

std::string TempFileName() {
    std::string Name = VLGetTempFileName2() + ".bmp";
    if (Name.size() > 254) Name = DefTEMPPATH + "velbrintwain03.bmp";
    if (Name.size() > 254) Name = "velbrintwain03.bmp";
    return Name;
}

void FileTransfer(TVLTWainContext& C, TImage& I) {
    Log(I, "File transfer mode");
    TW_SETUPFILEXFER Setup{};
    VLTW_DS(C, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &Setup);
    const std::string Name = TempFileName();
    std::memset(Setup.FileName, 0, sizeof(Setup.FileName));
    std::memcpy(Setup.FileName, Name.data(), std::min(Name.size(), sizeof(Setup.FileName) - 1));
    if (Setup.Format != TWFF_TIFF && Setup.Format != TWFF_BMP && Setup.Format != TWFF_JFIF && Setup.Format != TWFF_PNG)
        Setup.Format = TWFF_BMP;
    Setup.VRefNum = 0;
    VLTW_DS(C, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &Setup);
    VLTW_DS(C, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    switch (C.ReturnCode) {
        case TWRC_XFERDONE: {
            Log(I, "TWRC_XFERDONE");
            C.State = 7;
            bool Loaded = false;
            if (I.Target) {
                try {
                    TVelbrinIO IO(nullptr);
                    IO.SetAttachedVLBitmap(I.Target);
                    IO.LoadFromFileFormat(Name, FindFileFormat(Name, false));
                    Loaded = !IO.AbortRequested;
                } catch (...) {}
            }
            // A file that cannot be loaded is a failed transfer, not a done one.
            if (Loaded) {
                C.Done = true;
            } else {
                I.Failed = true;
                AbortFlag(C, "the scanner's file cannot be read");
            }
            break;
        }
        case TWRC_CANCEL:
            Log(I, "TWRC_CANCEL");
            C.Stop = true;
            C.State = 7;
            CancelledByCaller(C, I);
            break;
        case TWRC_FAILURE:
            Log(I, "TWRC_FAILURE");
            I.Failed = true;
            C.State = 6;
            if (C.NoDialog) C.DisableAfterTransfer = true;
            break;
        default: C.State = 6; break;
    }
    std::remove(Name.c_str());
}

// While it lives, in a modal batch with a progress record on the GUI thread: after the program's
// events a source runs while it waits for its device, a stop asked for there is handed to the
// source (VLTW_StopTransfer). The watch of an acquisition running outside it comes back after it.
class TStopWatch {
public:
    explicit TStopWatch(TVLTWainContext& C) {
        if (!C.Modal || !C.Progress || !OnAcquireHostThread()) return;
        FWatching = true;
        FOuter = std::exchange(AfterHostEvents(), [&C] {
            if (C.Progress && C.Progress->Aborted()) VLTW_StopTransfer(C);
        });
    }
    ~TStopWatch() {
        if (FWatching) AfterHostEvents() = std::move(FOuter);
    }
    TStopWatch(const TStopWatch&) = delete;
    TStopWatch& operator=(const TStopWatch&) = delete;

private:
    bool FWatching = false;
    std::function<void()> FOuter;
};

void Transfer(TVLTWainContext& C, TImage& I, std::string& Caption) {
    // A native bitmap or a file carries its own size: a page of a size unknown before its end
    // gets its bitmap with the transfer, and the size it came in.
    if (I.Undefined && I.Mode != 1 && !I.Target) {
        I.Page = std::make_unique<TVLBitmap>();
        I.Target = I.Page.get();
    }
    const bool WasDone = C.Done;
    C.Done = false;
    switch (I.Mode) {
        case 1: MemoryTransfer(C, I, Caption); break;
        case 2: FileTransfer(C, I); break;
        default: NativeTransfer(C, I); break;
    }
    if (I.Undefined && I.Mode != 1 && C.Done && I.Target) {
        I.Info.ImageWidth = I.Target->GetWidth();
        I.Info.ImageLength = I.Target->GetHeight();
        if (!C.Multi && C.ImageParams) {
            C.ImageParams->Width = I.Info.ImageWidth;
            C.ImageParams->Height = I.Info.ImageLength;
        }
    }
    C.Done = C.Done || WasDone;
    if (I.Failed) C.PageFailed = true;
}

}  // namespace

void VLTW_XferReady(TVLTWainContext& C) {
    TImage I;
    I.Who = "VLTW_XferReady";
    I.Mode = C.TransferMode;
    if (!ImageInfo(C, I)) {
        VLTWLog("VLTW_XferReady : ABORTED, image info not available!");
        C.DisableAfterTransfer = true;
        return;
    }
    std::string Caption;
    Transfer(C, I, Caption);
    C.Stop = true;
    VLTW_AbortAllPendingXfers(C);
    VLTWLog("  VLTW_XferReady : end");
}

void VLTW_XferReadyMulti(TVLTWainContext& C) {
    std::string Caption;
    // A modal batch on the GUI thread: a stop the program asks for in the events a source runs
    // while it waits for its device reaches the source at once, which ends the page's read there.
    const TStopWatch Watch(C);
    for (;;) {
        VLTWLog("  VLTW_XferReadyMulti : getting another image");
        // A host that stopped the batch or closed the acquisition while the last page came ends it.
        if ((C.Progress && C.Progress->Aborted()) || C.Ending || (C.ProxyWindow && C.ProxyWindow->CloseRequested())) {
            VLTW_NoteStop(C);
            VLTW_AbortAllPendingXfers(C);
            break;
        }
        TImage I;
        I.Who = "VLTW_XferReadyMulti";
        I.Mode = C.TransferMode;
        if (!ImageInfo(C, I)) {
            VLTWLog("VLTW_XferReadyMulti : ABORTED, image info not available!");
            C.DisableAfterTransfer = true;
            break;
        }
        Caption.clear();
        Transfer(C, I, Caption);
        // A page the host ended the acquisition in, or stopped, is dropped: nothing arrives
        // after the close or the stop.
        bool Delivered = false;
        if (I.Target && !C.Ending && !I.Stopped) {
            if (I.Target->GetPixelFormat() == vl1g && C.Invert1Bit) _Negative1BitEx(*I.Target);
            // A copy: the host may end the acquisition from the page's handler, and let go of
            // its callback with it.
            const TVLMultiCallBack Deliver = C.MultiCallBack;
            if (Deliver) Deliver(I.Target, C.ImageParams);
            Delivered = C.Done && !I.Failed;
        }
        I.Page.reset();
        if (C.ImageParams && !C.Ending && !I.Stopped) {
            FillImageParams(*C.ImageParams, I.Info);
            C.ImageParams->FileName = Caption;
        }
        if (C.State == 7 && VLTW_DS(C, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &C.PendingXfers))
            C.State = C.PendingXfers.Count != 0 ? 6 : 5;
        if (!C.Modal && C.Params && Delivered) {
            // A modeless page arrived (its handler may have closed the acquisition since): what
            // failed on the way (a caption the source does not offer) did not stop it, and no
            // call ends the acquisition to say so.
            VLTW_ClearErrors(C);
        }
        // A failed page ends the batch, so that a source that keeps failing cannot keep it going.
        if (C.State != 6 || I.Failed || I.Stopped || C.Ending) {
            C.Stop = true;
            VLTW_AbortAllPendingXfers(C);
            VLTWLog("  VLTW_XferReadyMulti : end");
            break;
        }
    }
}

}  // namespace velbrin
