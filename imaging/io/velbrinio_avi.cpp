// AVI files read and written frame by frame.
#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/formats/avi/aviframe.h"
#include "imaging/formats/avi/aviframesource.h"
#include "imaging/formats/media/framesource.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlavicodecs.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "platform/devices/mediaframeencoder.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/files.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Reads video files and writes AVI files one frame at a time, with the component's working bitmap
// as the picture on both sides. A file opened for reading lives in FAVIFrames; one being written
// lives in FAVIWriter, joined by FAVIEncoder when the codec is not one of the program's own.
// OpenAVIFile has to succeed before LoadFromAVI, and CreateAVIFile before SaveToAVI. CloseAVIFile
// ends both sides, so opening or creating a file also closes whatever was open before. Failures
// mostly end as a kept reason; CreateAVIFile also throws for some of them.
constexpr const char* kCannotCreate = "unable to create AVI file";

// The rows of Bitmap (vl8p or vl24RGB) bottom row first, each padded to 4 bytes.
std::vector<uint8_t> DibRows(TVLBitmap& Bitmap, int32_t BitCount) {
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    // For a 24-bit picture 5 pixels wide, used is 15 and rowLen 16; the padding byte stays zero
    // because the vector starts zero-filled.
    const size_t rowLen = size_t(plat::DibRowLen(w, BitCount)), used = size_t(w) * size_t(BitCount / 8);
    std::vector<uint8_t> rows(rowLen * size_t(h));
    // Row y lands at h - 1 - y, so with h = 3 the top row is copied to offset rowLen * 2.
    for (int32_t y = 0; y < h; ++y) std::memcpy(rows.data() + rowLen * size_t(h - 1 - y), Bitmap.GetScanLine(y), used);
    return rows;
}

}  // namespace

// --- reading AVI files -----------------------------------------------------------------------------

int32_t TVelbrinIO::OpenAVIFile(const std::string& FileName) {
    AbortRequested = false;
    ForgetAbortReason();
    CloseAVIFile();
    // Cleared before the attempt, so that a failed open leaves no count or type from the previous
    // file.
    FParams->AVI_FrameCount = 0;
    FParams->FileName = FileName;
    FParams->FileType = VLFileTypeUnknown;
    gAVIFILEinit = true;
    std::string why;
    // The container is the one the file's first bytes name, whatever its name says.
    FAVIFrames = VLOpenFrameSource(FileName, why);
    // A source without frames counts as a failed open, so callers can take a result above 0 as
    // "frame 0 exists".
    if (FAVIFrames && FAVIFrames->FrameCount() <= 0) {
        FAVIFrames.reset();
        why = "the video file holds no frame";
    }
    if (!FAVIFrames) {
        Refuse(why);
        return 0;
    }
    FAVIFrames->DescribeFile(*FParams);
    // The count is narrowed from 64 bits: 3000000000 frames would be reported as 2147483647
    // instead of wrapping to a negative number.
    FParams->AVI_FrameCount =
        int32_t(std::clamp<int64_t>(FAVIFrames->FrameCount(), 0, std::numeric_limits<int32_t>::max()));
    return FParams->AVI_FrameCount;
}

// Tells about the reading side only; a file being written by SaveToAVI does not count as open
// here.
bool TVelbrinIO::IsOpenAVI() const { return FAVIFrames != nullptr; }

void TVelbrinIO::LoadFromAVI(int32_t Index) {
    // The first pass only queues this same method with its index; the work below is done when the
    // thread calls it again.
    if (RunsOnThread()) {
        TVLIOThread::Create(this, IOThreads(), TVLIOMethodType_LoadSaveIndex([this](int32_t I) { LoadFromAVI(I); }),
                            Index);
        return;
    }
    TProgressRec Progress;
    if (!BeginProgress(Progress)) return DoFinishWork();
    std::string why = "no AVI file is open";
    // With no source open the test stops early and keeps the text set above; otherwise
    // ReadSourceFrame clears it and puts in its own reason.
    if (!FAVIFrames || !ReadSourceFrame(*FAVIFrames, Index, why)) return EndFailed(why);
    Update();
    DoFinishWork();
}

// Index counts from 0, so a source of 10 frames accepts 0 to 9. The parameters are described only
// after the frame was read, from the bitmap it was read into; a failed read returns before that
// step.
bool TVelbrinIO::ReadSourceFrame(TVLFrameSource& Source, int32_t Index, std::string& Why) {
    Why.clear();
    if (Index < 0 || Index >= Source.FrameCount()) {
        Why = "frame index " + std::to_string(Index) + " out of range";
        return false;
    }
    TVLBitmap& target = *GetVLBitmap();
    if (!Source.ReadFrame(Index, target, Why)) return false;
    Source.DescribeFrame(target, *FParams);
    // This record serves only to carry the frame's warning to KeepLoadWarning; no progress is
    // reported through it.
    TProgressRec note;
    note.Warn(Source.FrameWarning());
    KeepLoadWarning(note);
    return true;
}

void TVelbrinIO::CloseAVIFile() {
    FAVIFrames.reset();
    // Encoder and writer are moved into locals first, so the members are already empty if
    // finishing fails, and a second call finds nothing to close.
    std::unique_ptr<plat::TMediaFrameEncoder> encoder = std::move(FAVIEncoder);
    FAVIFrameworkCodec = false;
    if (std::unique_ptr<TVLAVIWriter> writer = std::move(FAVIWriter)) {
        try {
            // The frames the compressor still holds go in before the index.
            std::vector<plat::TMediaFrameEncoder::TFrame> frames;
            std::string why;
            const bool finished = !encoder || encoder->Finish(frames, why);
            // Frames handed back by a failed Finish are written too, and the file is closed before
            // the failure is reported, so what was encoded is kept.
            for (const auto& f : frames)
                writer->WriteFrame(f.Bytes.data(), uint32_t(f.Bytes.size()), f.Key ? VLAVIIF_KEYFRAME : 0);
            writer->Close();
            if (!finished) Refuse("the codec failed: " + why);
        } catch (...) {
            // An exception from writing or closing becomes a reason and goes no further, which
            // lets OpenAVIFile and CreateAVIFile carry on with the new file.
            Refuse(VLExceptionReason());
        }
    }
}

void TVelbrinIO::LoadAVIFileFrame(const std::string& FileName) {
    if (RunsOnThread()) {
        // The whole branch runs on the thread, so that the frame is read before the file closes.
        TVLIOThread::Create(this, IOThreads(),
                            TVLIOMethodType_LoadSaveFile([this](const std::string& Name) { LoadAVIFileFrame(Name); }),
                            FileName);
        return;
    }
    // LoadFromAVI calls DoFinishWork itself after a good load; a file that did not open never gets
    // there, so the else branch makes that call.
    if (OpenAVIFile(FileName) > 0)
        LoadFromAVI(FParams->ImageIndex);
    else
        DoFinishWork();
    CloseAVIFile();
    FParams->FileName = FileName;
    // OpenAVIFile may accept other containers; only what VLIsAVIFile confirms is labelled AVI.
    FParams->FileType = VLIsAVIFile(FileName) ? VLFileTypeAVI : VLFileTypeUnknown;
}

// --- writing AVI files -----------------------------------------------------------------------------

void TVelbrinIO::CreateAVIFile(const std::string& FileName, int32_t Rate, const std::string& Codec) {
    CloseAVIFile();
    AbortRequested = false;
    ForgetAbortReason();
    gAVIFILEinit = true;
    // The user chooses before anything is created: a cancelled choice leaves no file.
    const std::string chosen = Codec.empty() ? VLAVISelectCodec() : Codec;
    // A cancelled choice leaves a reason but does not throw, unlike an unavailable codec or a bad
    // rate.
    if (chosen.empty()) return Refuse("no codec was chosen");
    const TVLAVICodec* codec = VLFindAVICodec(chosen);
    if (!codec) {
        Refuse("the codec \"" + chosen.substr(0, 4) + "\" is not available");
        throw plat::EInvalidGraphic(kCannotCreate);
    }
    if (Rate <= 0) {
        Refuse("the frame rate must be above 0");
        throw plat::EInvalidGraphic(kCannotCreate);
    }
    const bool palette = FParams->BitsPerSample == 8 && FParams->SamplesPerPixel == 1;
    TVLAVIStreamInfo info;
    // The first character goes into the lowest byte: "MJPG" becomes 0x47504A4D. The cast through
    // uint8_t keeps a character above 127 from spreading its sign into the higher bytes.
    for (size_t k = 0; k < 4; ++k) info.fccHandler |= uint32_t(uint8_t(codec->FourCC[k])) << (8 * k);
    info.dwScale = 1;
    // With dwScale at 1 the rate is whole frames per second, so Rate 25 plays 25 frames each
    // second.
    info.dwRate = uint32_t(Rate);
    info.dwQuality = -1;
    // Computed in 64 bits, with negative sizes taken as 0, and capped to fit the 32-bit field. A
    // 640 x 480 picture gives 1920 * 480 = 921600 bytes at 24 bits and 307200 with a palette.
    const int64_t rowLen = plat::DibRowLen(std::max(FParams->Width, 0), palette ? 8 : 24);
    info.dwSuggestedBufferSize = uint32_t(std::min<int64_t>(rowLen * std::max(FParams->Height, 0), UINT32_MAX));
    info.rcFrame[2] = FParams->Width;
    info.rcFrame[3] = FParams->Height;
    try {
        FAVIWriter = std::make_unique<TVLAVIWriter>(FileName, info);
    } catch (...) {
        Refuse(VLExceptionReason());
        throw plat::EInvalidGraphic(kCannotCreate);
    }
    // Index 0 makes the next SaveToAVI set the stream's format before its first frame.
    FAVIFrameIndex = 0;
    FAVIFrameworkCodec = !codec->Own;
}

void TVelbrinIO::SaveToAVI() {
    ForgetAbortReason();
    AbortRequested = false;
    if (!FAVIWriter) return Refuse("no AVI file is open for writing");
    if (!MakeConsistentBitmap({})) return;
    TVLBitmap& working = *GetVLBitmap();
    if (working.IsEmpty()) return Refuse("the picture is empty");
    // This converts the working bitmap itself, so the caller sees the change; the later
    // conversions touch only the copy.
    if (working.PixelFormat() != vl1g && working.PixelFormat() != vl24RGB) working.ConvertToPixelFormat(vl24RGB);
    TVLBitmap copy;
    copy.Assign(&working);
    if (copy.Location() != vlMemory) copy.SetLocation(vlMemory);
    const int32_t w = copy.GetWidth(), h = copy.GetHeight();
    const plat::TBitmapInfo& first = FAVIWriter->Format();
    // A width of 0 means no frame has set the format yet. After that, each picture must have the
    // same width and height.
    if (first.bmiHeader.biWidth != 0 && (first.bmiHeader.biWidth != w || first.bmiHeader.biHeight != h))
        return Refuse("the picture's size differs from the video's");
    const uint32_t handler = FAVIWriter->StreamInfo().fccHandler;
    const bool mjpg = handler == VLAVIFourCC("MJPG");
    // Palette frames are possible only with the program's own codecs other than MJPG, and only
    // while the parameters say 8 bits and one sample.
    const bool palette = !mjpg && !FAVIFrameworkCodec && FParams->BitsPerSample == 8 && FParams->SamplesPerPixel == 1;
    plat::TBitmapInfo format;
    plat::TBitmapInfoHeader& hd = format.bmiHeader;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biBitCount = palette ? 8 : 24;
    hd.biSizeImage = uint32_t(plat::DibRowLen(w, hd.biBitCount) * h);
    std::vector<uint8_t> data;
    try {
        if (palette) {
            copy.ConvertToPixelFormat(vl8p);
            hd.biClrUsed = 256;
            format.bmiColors.resize(256);
            const int32_t n = std::min(copy.GetPaletteLen(), 256);
            // A bitmap with 16 colours fills entries 0 to 15; the table still has 256, matching
            // biClrUsed.
            for (int32_t k = 0; k < n; ++k) {
                const TRGB c = copy.GetPalette(k);
                format.bmiColors[size_t(k)] = {c.b, c.g, c.r, 0};
            }
            data = DibRows(copy, 8);
            FAVIWriter->SetFormat(format);  // every frame carries its own colours
        } else {
            if (copy.PixelFormat() != vl24RGB) copy.ConvertToPixelFormat(vl24RGB);
            if (FAVIFrameworkCodec) {
                hd.biCompression = handler;
                hd.biSizeImage = uint32_t(int64_t(w) * h * 3);
                const TVLAVIStreamInfo& info = FAVIWriter->StreamInfo();
                std::string why;
                // The encoder is opened with the first picture, because the size is known only
                // then, and is kept for the following ones.
                if (!FAVIEncoder)
                    FAVIEncoder =
                        plat::TMediaFrameEncoder::Open(VLAVIFourCCText(handler), w, h, info.dwRate, info.dwScale, why);
                if (!FAVIEncoder) return Refuse("the codec \"" + VLAVIFourCCText(handler) + "\" failed: " + why);
                std::vector<plat::TMediaFrameEncoder::TFrame> frames;
                std::vector<uint8_t> rows(size_t(w) * 3 * size_t(h));  // top row first
                for (int32_t y = 0; y < h; ++y)
                    std::memcpy(rows.data() + size_t(w) * 3 * size_t(y), copy.GetScanLine(y), size_t(w) * 3);
                // One picture may yield no frame or several, since the compressor can hold some
                // back; CloseAVIFile writes the rest.
                if (!FAVIEncoder->Encode(rows.data(), size_t(w) * 3, frames, why))
                    return Refuse("the codec \"" + VLAVIFourCCText(handler) + "\" failed: " + why);
                if (FAVIFrameIndex == 0) FAVIWriter->SetFormat(format);
                for (const auto& f : frames)
                    FAVIWriter->WriteFrame(f.Bytes.data(), uint32_t(f.Bytes.size()), f.Key ? VLAVIIF_KEYFRAME : 0);
                ++FAVIFrameIndex;
                return;
            }
            if (mjpg) {
                hd.biCompression = VLAVIFourCC("MJPG");
                hd.biSizeImage = uint32_t(int64_t(w) * h * 3);
                plat::TMemoryStream jpeg;
                TIOParamsVals params(nullptr);  // the picture's own segments stay out of the frames
                params.JPEG_Quality = FParams->JPEG_Quality;
                // The JPEG writer gets a flag of its own, so a failed frame is seen here without
                // setting the component's AbortRequested.
                std::atomic<bool> abort{false};
                TProgressRec progress;
                progress.AbortFlag = &abort;
                WriteJPegStream(jpeg, copy, params, progress);
                if (abort) return Refuse("JPEG frame: " + progress.AbortReason);
                data.assign(static_cast<const uint8_t*>(jpeg.Memory()),
                            static_cast<const uint8_t*>(jpeg.Memory()) + jpeg.Size());
            } else {
                data = DibRows(copy, 24);
            }
            if (FAVIFrameIndex == 0) FAVIWriter->SetFormat(format);
        }
        // Raw and JPEG frames each stand alone, so all of them are marked as key frames.
        FAVIWriter->WriteFrame(data.data(), uint32_t(data.size()), VLAVIIF_KEYFRAME);
    } catch (...) {
        return Refuse(VLExceptionReason());
    }
    ++FAVIFrameIndex;
}

// --- hooks -----------------------------------------------------------------------------------------

bool TVelbrinIO::RegisterVideoFiles() {
    // Both hooks are plain assignments, so calling this again just sets them anew. The counting
    // one works on a temporary component without a view, leaving the caller's component untouched.
    vlgLoadFromAVIFile = [](TVelbrinIO& IO, const std::string& FileName) { IO.LoadAVIFileFrame(FileName); };
    vlgMediaFramesCount = [](const std::string& FileName) {
        TVelbrinIO io(nullptr);
        const int32_t count = io.OpenMediaFile(FileName);
        io.CloseMediaFile();
        return count;
    };
    return true;
}

// --- the format -------------------------------------------------------------------------------------

TVLFormatDescriptor VLAVIFormat() {
    // Found by content, never registered: its extension serves only the multi-image component.
    TVLFormatDescriptor d;
    d.FileType = VLFileTypeAVI;
    d.Registered = false;
    d.Extensions = "AVI";
    d.Probes = {{190, 0, &ProbeAVIStream}};
    d.MultiFrame = true;
    d.CountFrames = [](const std::string& FileName) {
        TVelbrinIO io(nullptr);
        const int32_t count = io.OpenAVIFile(FileName);
        io.CloseAVIFile();
        // The format list never receives a negative count; a file that cannot be opened counts as
        // 0.
        return std::max(count, 0);
    };
    d.Frames.Video = true;
    d.Frames.Preview = TVLFramePreview::Always;
    return d;
}

}  // namespace velbrin
