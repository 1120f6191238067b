// AVI files read and written frame by frame, and frames of other media files through the media
// framework.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldibbitmap.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/avi/aviframe.h"
#include "imaging/formats/mp4/mp4file.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlavicodecs.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "platform/devices/mediachunkdecoder.h"
#include "platform/devices/mediaframeencoder.h"
#include "platform/devices/mediaframereader.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/files.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

constexpr const char* kCannotCreate = "unable to create AVI file";

// Frames of an MP4 file that the decoder is not given (see OpenMP4Samples).
constexpr int64_t kMP4BeforeKey = -1;
constexpr int64_t kMP4PastTheEnd = -2;
constexpr int64_t kMP4Empty = -3;

int32_t ClampToInt32(int64_t V) { return int32_t(std::clamp<int64_t>(V, 0, std::numeric_limits<int32_t>::max())); }

// Bitmap becomes the Width x Height frame of blue-green-red rows at Pixels (top row first).
bool PutBGRFrame(const std::vector<uint8_t>& Pixels, int32_t Width, int32_t Height, TVLBitmap& Bitmap) {
    if (!VLImageSizeAllowed(Width, Height) || Pixels.size() < size_t(Width) * 3 * size_t(Height)) return false;
    Bitmap.Allocate(Width, Height, vl24RGB);
    const size_t row = size_t(Width) * 3;
    for (int32_t y = 0; y < Height; ++y) std::memcpy(Bitmap.GetScanLine(y), Pixels.data() + row * size_t(y), row);
    return true;
}

// The rows of Bitmap (vl8p or vl24RGB) bottom row first, each padded to 4 bytes.
std::vector<uint8_t> DibRows(TVLBitmap& Bitmap, int32_t BitCount) {
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const size_t rowLen = size_t(plat::DibRowLen(w, BitCount)), used = size_t(w) * size_t(BitCount / 8);
    std::vector<uint8_t> rows(rowLen * size_t(h));
    for (int32_t y = 0; y < h; ++y) std::memcpy(rows.data() + rowLen * size_t(h - 1 - y), Bitmap.GetScanLine(y), used);
    return rows;
}

// Whether the decoder makes the pictures of a stream of Codec (an MP4 sample description's type)
// from its samples given one by one, with the format the framework's demultiplexer states: H.264,
// HEVC, MPEG-4 Visual (and what MP4 files keep under its type: MPEG-2 and motion JPEG), MPEG-2 in
// QuickTime files, motion JPEG, PNG, QuickTime animation, VP9 and AV1.
bool SampleBySample(uint32_t Codec) {
    constexpr uint32_t kTypes[] = {VLMP4Type("avc1"), VLMP4Type("avc3"), VLMP4Type("hvc1"), VLMP4Type("hev1"),
                                   VLMP4Type("mp4v"), VLMP4Type("m2v1"), VLMP4Type("jpeg"), VLMP4Type("mjpa"),
                                   VLMP4Type("png "), VLMP4Type("rle "), VLMP4Type("vp09"), VLMP4Type("av01")};
    return std::find(std::begin(kTypes), std::end(kTypes), Codec) != std::end(kTypes);
}

// Whether FileName is a RIFF file of the AVI form.
bool IsAVIFile(const std::string& FileName) {
    try {
        plat::TFileStream stream(FileName, plat::fmOpenRead);
        uint8_t head[12] = {};
        return stream.Read(head, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
               std::memcmp(head + 8, "AVI ", 4) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace

// --- reading AVI files -----------------------------------------------------------------------------

int32_t TVelbrinIO::OpenAVIFile(const std::string& FileName) {
    AbortRequested = false;
    ForgetAbortReason();
    CloseAVIFile();
    FParams->AVI_FrameCount = 0;
    FParams->FileName = FileName;
    FParams->FileType = VLFileTypeUnknown;
    gAVIFILEinit = true;
    try {
        FAVIReader = std::make_unique<TVLAVIReader>(std::make_unique<plat::TFileStream>(FileName, plat::fmOpenRead));
    } catch (...) {
        FAVIReader.reset();
        Refuse(VLExceptionReason());
        return 0;
    }
    // Frames of a codec the library does not have are decoded by the media framework, from the
    // chunks read here: each picture keeps the number of its place in the file.
    if (VLAVIFrameCoding(FAVIReader->Format().bmiHeader) == TVLAVIFrameCoding::Other) {
        std::vector<plat::TMediaChunkDecoder::TChunk> chunks(FAVIReader->FramesFound());
        for (uint32_t k = 0; k < chunks.size(); ++k)
            chunks[k] = {FAVIReader->IsKeyFrame(k), FAVIReader->IsEmptyFrame(k), FAVIReader->IsCutFrame(k)};
        TVLAVIReader* reader = FAVIReader.get();
        const auto read = [reader](int64_t Index, std::vector<uint8_t>& Bytes, std::string& Reason) {
            TVLAVIFrameData frame;
            if (!reader->ReadFrame(uint32_t(Index), frame, Reason, /*TakeCut=*/true)) return false;
            Bytes = std::move(frame.Bytes);
            return true;
        };
        auto frames = std::make_unique<plat::TMediaChunkDecoder>();
        std::string why;
        if (!frames->Open(FileName, std::move(chunks), read, why)) {
            Refuse("the codec \"" + VLAVIFourCCText(FAVIReader->Format().bmiHeader.biCompression) +
                   "\" is not available: " + why);
            FAVIReader.reset();
            return 0;
        }
        FAVIFrames = std::move(frames);
    }
    // The frames the file holds: a cut file holds fewer than its header states, and a file
    // written to a pipe states a length it never reached.
    const int32_t count = ClampToInt32(FAVIReader->FramesFound());
    FParams->AVI_FrameCount = count;
    FParams->AVI_FrameDelayTime = 0;
    return count;
}

bool TVelbrinIO::IsOpenAVI() const { return FAVIReader != nullptr; }

void TVelbrinIO::LoadFromAVI(int32_t Index) {
    if (RunsOnThread()) {
        TVLIOThread::Create(this, IOThreads(), TVLIOMethodType_LoadSaveIndex([this](int32_t I) { LoadFromAVI(I); }),
                            Index);
        return;
    }
    TProgressRec Progress;
    if (!BeginProgress(Progress)) return DoFinishWork();
    std::string why;
    if (!ReadAVIFrame(Index, why)) return EndFailed(why);
    Update();
    DoFinishWork();
}

bool TVelbrinIO::ReadAVIFrame(int32_t Index, std::string& Why) {
    if (!FAVIReader) {
        Why = "no AVI file is open";
        return false;
    }
    const TVLAVIStreamInfo& info = FAVIReader->StreamInfo();
    const uint32_t count = FAVIReader->FramesFound();
    if (uint32_t(Index) >= count) {
        Why = "frame index " + std::to_string(Index) + " out of range";
        return false;
    }
    if (info.dwRate == 0) {
        Why = "the video states no frame rate";
        return false;
    }
    TVLDibbitmap dib;
    TVLBitmap decoded;
    int32_t bitCount = 0;
    if (FAVIFrames) {
        std::vector<uint8_t> pixels;
        int32_t w = 0, h = 0;
        if (FAVIFrames->ReadFrame(Index, Why) && FAVIFrames->GetFrame(pixels, w, h) &&
            PutBGRFrame(pixels, w, h, decoded))
            bitCount = 24;
        else if (Why.empty())
            Why = "frame " + std::to_string(Index) + " could not be decoded";
    } else if (FAVIReader->IsEmptyFrame(uint32_t(Index)) &&
               VLAVIFrameCoding(FAVIReader->Format().bmiHeader) == TVLAVIFrameCoding::Jpeg) {
        // A compressed frame whose chunk holds nothing was dropped by the writer (an empty chunk of
        // uncompressed frames repeats the frame before it).
        Why = "frame " + std::to_string(Index) + " is a dropped frame: its chunk holds no data";
    } else {
        TVLAVIFrameData frame;
        if (FAVIReader->ReadFrame(uint32_t(Index), frame, Why))
            bitCount = VLDecodeAVIFrame(FAVIReader->Format(), frame, dib, decoded, Why);
    }
    if (bitCount == 0) {
        const std::string frame = "frame " + std::to_string(Index);
        if (Why.find(frame) == std::string::npos) Why = frame + " could not be decoded: " + Why;
        return false;
    }
    FParams->AVI_FrameCount = ClampToInt32(count);
    FParams->AVI_FrameDelayTime = ClampToInt32(int64_t(uint64_t(1000) * info.dwScale / info.dwRate));
    TVLBitmap& target = *GetVLBitmap();
    if (decoded.IsEmpty())
        target.CopyFromTDibBitmap(&dib);
    else
        target.Assign(&decoded);
    VLAVISampleLayout(bitCount, FParams->BitsPerSample, FParams->SamplesPerPixel);
    FParams->DpiX = gDefaultDPIX;
    FParams->DpiY = gDefaultDPIY;
    FParams->Width = target.GetWidth();
    FParams->Height = target.GetHeight();
    FParams->ColorMap.clear();
    FParams->ColorMapCount = 0;
    return true;
}

void TVelbrinIO::CloseAVIFile() {
    FMediaAVI = false;
    FAVIFrames.reset();
    FAVIReader.reset();
    std::unique_ptr<plat::TMediaFrameEncoder> encoder = std::move(FAVIEncoder);
    FAVIFrameworkCodec = false;
    if (std::unique_ptr<TVLAVIWriter> writer = std::move(FAVIWriter)) {
        try {
            // The frames the compressor still holds go in before the index.
            std::vector<plat::TMediaFrameEncoder::TFrame> frames;
            std::string why;
            const bool finished = !encoder || encoder->Finish(frames, why);
            for (const auto& f : frames)
                writer->WriteFrame(f.Bytes.data(), uint32_t(f.Bytes.size()), f.Key ? VLAVIIF_KEYFRAME : 0);
            writer->Close();
            if (!finished) Refuse("the codec failed: " + why);
        } catch (...) {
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
    if (OpenAVIFile(FileName) > 0)
        LoadFromAVI(FParams->ImageIndex);
    else
        DoFinishWork();
    CloseAVIFile();
    FParams->FileName = FileName;
    FParams->FileType = VLFileTypeAVI;
}

// --- writing AVI files -----------------------------------------------------------------------------

void TVelbrinIO::CreateAVIFile(const std::string& FileName, int32_t Rate, const std::string& Codec) {
    CloseAVIFile();
    AbortRequested = false;
    ForgetAbortReason();
    gAVIFILEinit = true;
    // The user chooses before anything is created: a cancelled choice leaves no file.
    const std::string chosen = Codec.empty() ? VLAVISelectCodec() : Codec;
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
    for (size_t k = 0; k < 4; ++k) info.fccHandler |= uint32_t(uint8_t(codec->FourCC[k])) << (8 * k);
    info.dwScale = 1;
    info.dwRate = uint32_t(Rate);
    info.dwQuality = -1;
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
    if (working.PixelFormat() != vl1g && working.PixelFormat() != vl24RGB) working.ConvertToPixelFormat(vl24RGB);
    TVLBitmap copy;
    copy.Assign(&working);
    if (copy.Location() != vlMemory) copy.SetLocation(vlMemory);
    const int32_t w = copy.GetWidth(), h = copy.GetHeight();
    const plat::TBitmapInfo& first = FAVIWriter->Format();
    if (first.bmiHeader.biWidth != 0 && (first.bmiHeader.biWidth != w || first.bmiHeader.biHeight != h))
        return Refuse("the picture's size differs from the video's");
    const uint32_t handler = FAVIWriter->StreamInfo().fccHandler;
    const bool mjpg = handler == VLAVIFourCC("MJPG");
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
                if (!FAVIEncoder)
                    FAVIEncoder =
                        plat::TMediaFrameEncoder::Open(VLAVIFourCCText(handler), w, h, info.dwRate, info.dwScale, why);
                if (!FAVIEncoder) return Refuse("the codec \"" + VLAVIFourCCText(handler) + "\" failed: " + why);
                std::vector<plat::TMediaFrameEncoder::TFrame> frames;
                std::vector<uint8_t> rows(size_t(w) * 3 * size_t(h));  // top row first
                for (int32_t y = 0; y < h; ++y)
                    std::memcpy(rows.data() + size_t(w) * 3 * size_t(y), copy.GetScanLine(y), size_t(w) * 3);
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
        FAVIWriter->WriteFrame(data.data(), uint32_t(data.size()), VLAVIIF_KEYFRAME);
    } catch (...) {
        return Refuse(VLExceptionReason());
    }
    ++FAVIFrameIndex;
}

// --- media files -----------------------------------------------------------------------------------

namespace {

// The video's duration by its table: from its first shown frame to the end of its last, in 100-ns units.
int64_t TableDuration(const TVLMP4Video& V) {
    const uint32_t last = V.ShownCount - 1;
    return V.ShownAt(last) - V.ShownAt(0) +
           int64_t((long double)(V.Samples[V.ShownSample(last)].Duration) * 10000000.0L / V.TimeScale);
}

// For each frame the table shows, the media framework's frame shown at its time (Reader's times on
// the stream's timeline), or -1 for one it does not deliver; empty when no time matches. A time matches within half the
// distance to the shown frames beside it, each of Reader's frames once. Some of the framework's
// demultiplexers state times from the file's first frame rather than the edit's place: the times
// are matched as they are and with the first frames aligned, and the better match is taken.
std::vector<int64_t> DeliveredFrames(const TVLMP4Video& V, const plat::TMediaFrameReader& Reader) {
    std::vector<int64_t> ours(V.ShownCount);
    for (uint32_t k = 0; k < V.ShownCount; ++k) ours[k] = V.ShownAt(k);
    std::vector<int64_t> theirs(size_t(std::max<int64_t>(Reader.FrameCount(), 0)));
    for (size_t k = 0; k < theirs.size(); ++k) theirs[k] = Reader.FrameStreamTime(int64_t(k));
    const auto match = [&](int64_t Shift, size_t& Matched) {
        std::vector<int64_t> found(ours.size(), -1);
        Matched = 0;
        int64_t taken = -1;  // Reader's frame matched last
        for (size_t k = 0; k < ours.size(); ++k) {
            const int64_t t = ours[k] + Shift;
            const uint32_t sample = V.ShownSample(uint32_t(k));
            int64_t reach =
                std::max<int64_t>(int64_t((long double)(V.Samples[sample].Duration) * 5000000.0L / V.TimeScale), 10000);
            if (k > 0) reach = std::min(reach, (ours[k] - ours[k - 1]) / 2);
            if (k + 1 < ours.size()) reach = std::min(reach, (ours[k + 1] - ours[k]) / 2);
            // The nearest of the frames at or after it and before it.
            const int64_t after = int64_t(std::lower_bound(theirs.begin(), theirs.end(), t) - theirs.begin());
            int64_t index = -1;
            for (const int64_t i : {after - 1, after})
                if (i > taken && i >= 0 && i < int64_t(theirs.size()) && std::abs(theirs[size_t(i)] - t) <= reach &&
                    (index < 0 || std::abs(theirs[size_t(i)] - t) < std::abs(theirs[size_t(index)] - t)))
                    index = i;
            if (index < 0) continue;
            found[k] = taken = index;
            ++Matched;
        }
        return found;
    };
    size_t asStated = 0, aligned = 0;
    std::vector<int64_t> found = match(0, asStated);
    if (asStated < ours.size() && !ours.empty() && !theirs.empty()) {
        std::vector<int64_t> other = match(theirs[0] - ours[0], aligned);
        if (aligned > asStated) found = std::move(other);
    }
    // Times that match nowhere are times the framework states otherwise, not frames it lost.
    if (std::max(asStated, aligned) == 0) found.clear();
    return found;
}

}  // namespace

bool TVelbrinIO::OpenMP4Samples(const std::string& FileName, std::string& Damage, std::unique_ptr<TVLMP4Video>& Table) {
    std::unique_ptr<plat::TStream> stream;
    try {
        stream = std::make_unique<plat::TFileStream>(FileName, plat::fmOpenRead);
    } catch (...) {
        return false;
    }
    auto video = std::make_unique<TVLMP4Video>();
    std::string why;
    if (!VLReadMP4Video(*stream, *video, why)) {
        if (video->Damaged) Damage = why;
        return false;
    }
    // The table of a file whose frames only the framework finds.
    const auto others = [&] {
        Table = std::move(video);
        return false;
    };
    if (!video->EditFollowed || !SampleBySample(video->Codec)) return others();
    // The samples before the first key frame, and those shown before it, refer to pictures the file
    // does not hold (a stream copy cut starts at a key frame, and the frames that follow it but
    // are shown before it refer to the frames before), and the samples after the last one the
    // file's end leaves data of (a file cut short) hold nothing: the decoder is not given them,
    // and ends where the file ends.
    const std::vector<TVLMP4Sample>& samples = video->Samples;
    size_t firstKey = 0;
    while (firstKey < samples.size() && !samples[firstKey].Key) ++firstKey;
    if (firstKey == samples.size()) return others();
    size_t end = samples.size();
    while (end > firstKey && samples[end - 1].Offset >= video->FileSize) --end;
    if (end == firstKey) {
        Damage = "the data of the video's first key frame lies past the end of the file";
        return false;
    }
    // A sample without data (which no writer leaves in a video track) is not given either.
    const auto decodable = [&](uint32_t S) {
        return S >= firstKey && S < end && samples[S].Size > 0 && samples[S].Present >= samples[firstKey].Present;
    };
    std::vector<uint32_t> given;  // the samples the decoder is given, in decoding order
    std::vector<plat::TMediaChunkDecoder::TChunk> chunks;
    for (uint32_t k = 0; k < samples.size(); ++k) {
        if (!decodable(k)) continue;
        const TVLMP4Sample& s = samples[k];
        given.push_back(k);
        chunks.push_back({s.Key, false, s.Offset >= video->FileSize || s.Size > video->FileSize - s.Offset});
    }
    // The decoder numbers the pictures of the samples it is given in the order they are shown;
    // the edit's spans show them in their own order (a sample may be shown twice).
    std::vector<int64_t> picture(samples.size(), -1);
    int64_t before = 0;
    for (const uint32_t sample : video->Order)
        if (decodable(sample)) picture[sample] = before++;
    std::vector<int64_t> decoded(video->ShownCount);
    for (size_t k = 0; k < decoded.size(); ++k) {
        const uint32_t sample = video->ShownSample(uint32_t(k));
        decoded[k] = picture[sample] >= 0        ? picture[sample]
                     : sample >= end             ? kMP4PastTheEnd
                     : samples[sample].Size == 0 ? kMP4Empty
                                                 : kMP4BeforeKey;
    }
    plat::TStream* from = stream.get();
    const TVLMP4Video* table = video.get();
    const auto read = [from, table, given](int64_t Index, std::vector<uint8_t>& Bytes, std::string& Reason) {
        return Index >= 0 && size_t(Index) < given.size() &&
               VLReadMP4Sample(*from, *table, given[size_t(Index)], Bytes, Reason, /*TakeCut=*/true);
    };
    auto frames = std::make_unique<plat::TMediaChunkDecoder>();
    if (!frames->Open(FileName, std::move(chunks), read, why, plat::TMediaChunkDecoder::TContainer::MP4)) {
        frames.reset();  // before the stream and table its reader uses
        return others();
    }
    FMP4Decoded = std::move(decoded);
    FMP4Video = std::move(video);
    FMP4Stream = std::move(stream);
    FMP4Frames = std::move(frames);
    return true;
}

int32_t TVelbrinIO::OpenMediaFile(const std::string& FileName) {
    CloseMediaFile();
    ForgetAbortReason();
    AbortRequested = true;
    // An AVI file's frames are numbered by its chunks, as LoadFromAVI reads them: the framework's
    // own numbering counts the pictures its decoder gives, and shifts every frame after one it
    // gives none for.
    if (IsAVIFile(FileName)) {
        const int32_t count = OpenAVIFile(FileName);
        if (count <= 0) {
            CloseAVIFile();
            AbortRequested = true;
            return 0;
        }
        FMediaAVI = true;
        FMediaFrameDuration = double(FParams->AVI_FrameDelayTime);
        const TVLAVIStreamInfo& info = FAVIReader->StreamInfo();
        if (info.dwRate > 0) FMediaFrameDuration = 1000.0 * double(info.dwScale) / double(info.dwRate);
        AbortRequested = false;
        FParams->MEDIAFILE_FrameCount = count;
        FParams->FileType = VLFileTypeUnknown;
        FParams->FileName = FileName;
        FParams->Width = FAVIReader->Format().bmiHeader.biWidth;
        FParams->Height = std::abs(FAVIReader->Format().bmiHeader.biHeight);
        return count;
    }
    int64_t frames = 0, duration = 0;  // duration in 100-ns units
    int32_t width = 0, height = 0;
    std::string damage;
    std::unique_ptr<TVLMP4Video> table;
    if (OpenMP4Samples(FileName, damage, table)) {
        const TVLMP4Video& v = *FMP4Video;
        frames = int64_t(v.ShownCount);
        duration = TableDuration(v);
        std::vector<uint8_t> pixels;
        if (!FMP4Frames->GetFrame(pixels, width, height)) {
            width = v.Width;
            height = v.Height;
        }
    } else if (!damage.empty()) {
        Refuse(damage);
        return 0;
    } else {
        FMediaFile = std::make_unique<plat::TMediaFrameReader>();
        std::string why;
        if (!FMediaFile->Open(FileName, why)) {
            FMediaFile.reset();
            Refuse(why);
            return 0;
        }
        // The frames the video stream holds, each at its own time: its duration times its rate
        // miscounts a file whose sound outlasts the picture, whose frames vary in length, or that
        // states no duration at all.
        frames = FMediaFile->FrameCount();
        duration = FMediaFile->DurationTime();
        width = FMediaFile->Width();
        height = FMediaFile->Height();
        // An MP4 or QuickTime file states its frames in its sample table and edit, and the
        // framework's demultiplexer may stop before the last of them (some stream copy cuts): the
        // count is the file's, and a frame the framework does not deliver is refused with that reason.
        if (table && table->EditFollowed) FMediaDelivered = DeliveredFrames(*table, *FMediaFile);
        if (!FMediaDelivered.empty()) {
            frames = int64_t(table->ShownCount);
            duration = TableDuration(*table);
        }
    }
    FMediaFrameDuration = double(duration) / 10000000.0 / double(frames) * 1000.0;
    AbortRequested = false;
    FParams->MEDIAFILE_FrameCount = ClampToInt32(frames);
    FParams->FileType = VLFileTypeUnknown;
    FParams->FileName = FileName;
    FParams->Width = width;
    FParams->Height = height;
    return ClampToInt32(frames);
}

void TVelbrinIO::LoadFromMediaFile(int32_t Index) {
    if (FMediaAVI) {
        ForgetAbortReason();
        AbortRequested = false;
        if (!MakeConsistentBitmap({})) return Refuse("no working picture");
        FParams->SetImageIndex(Index);
        std::string why;
        if (!ReadAVIFrame(Index, why)) return Refuse(why);
        FParams->MEDIAFILE_FrameDelayTime = ClampToInt32(int64_t(std::nearbyint(FMediaFrameDuration)));
        Update();
        return;
    }
    if (!FMediaFile && !FMP4Frames) return;
    ForgetAbortReason();
    AbortRequested = false;
    const int64_t count = FMP4Frames                 ? int64_t(FMP4Video->ShownCount)
                          : !FMediaDelivered.empty() ? int64_t(FMediaDelivered.size())
                                                     : FMediaFile->FrameCount();
    if (Index < 0 || Index >= count) return Refuse("frame index " + std::to_string(Index) + " out of range");
    if (!MakeConsistentBitmap({})) return Refuse("no working picture");
    FParams->SetImageIndex(Index);
    std::string why;
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    if (FMP4Frames) {
        const int64_t picture = FMP4Decoded[size_t(Index)];
        if (picture == kMP4PastTheEnd)
            return Refuse("frame " + std::to_string(Index) +
                          " could not be decoded: its data lies past the end of the file");
        if (picture == kMP4Empty) return Refuse("frame " + std::to_string(Index) + " holds no data");
        if (picture < 0)
            return Refuse("frame " + std::to_string(Index) +
                          " is shown before the file's first key frame and refers to pictures the file does not hold");
        if (!FMP4Frames->ReadFrame(picture, why)) {
            // The decoder numbers the frames from the first sample it is given.
            const std::string decoded = "frame " + std::to_string(picture);
            const size_t at = why.find(decoded);
            if (at != std::string::npos) why.replace(at, decoded.size(), "frame " + std::to_string(Index));
            return Refuse(why);
        }
        if (!FMP4Frames->GetFrame(pixels, w, h) || !PutBGRFrame(pixels, w, h, *GetVLBitmap()))
            return Refuse("frame " + std::to_string(Index) + " could not be decoded");
    } else {
        int64_t frame = Index;
        if (!FMediaDelivered.empty()) {
            frame = FMediaDelivered[size_t(Index)];
            if (frame < 0)
                return Refuse("frame " + std::to_string(Index) +
                              " is listed in the file's sample table but was not delivered by the media framework");
        }
        if (!FMediaFile->ReadFrame(frame, why)) {
            // The framework numbers the frames it delivers.
            const std::string delivered = "frame " + std::to_string(frame);
            const size_t at = why.find(delivered);
            if (frame != Index && at != std::string::npos)
                why.replace(at, delivered.size(), "frame " + std::to_string(Index));
            return Refuse(why);
        }
        if (!FMediaFile->GetFrame(pixels, w, h) || !PutBGRFrame(pixels, w, h, *GetVLBitmap()))
            return Refuse("frame " + std::to_string(Index) + " could not be decoded");
    }
    FParams->MEDIAFILE_FrameDelayTime = ClampToInt32(int64_t(std::nearbyint(FMediaFrameDuration)));
    Update();
}

bool TVelbrinIO::IsOpenMediaFile() const { return FMediaAVI || FMediaFile != nullptr || FMP4Frames != nullptr; }

void TVelbrinIO::CloseMediaFile() {
    if (FMediaAVI) CloseAVIFile();
    FMediaAVI = false;
    FMediaFile.reset();
    FMP4Frames.reset();  // before the stream and table its reader uses
    FMP4Stream.reset();
    FMP4Video.reset();
    FMP4Decoded.clear();
    FMediaDelivered.clear();
    FMediaFrameDuration = 0;
}

// --- hooks -----------------------------------------------------------------------------------------

bool TVelbrinIO::RegisterVideoFiles() {
    vlgLoadFromAVIFile = [](TVelbrinIO& IO, const std::string& FileName) { IO.LoadAVIFileFrame(FileName); };
    vlgMediaFramesCount = [](const std::string& FileName) {
        TVelbrinIO io(nullptr);
        int32_t count = 0;
        if (plat::LowerCase(plat::ExtractFileExt(FileName)) == ".avi") {
            count = io.OpenAVIFile(FileName);
            io.CloseAVIFile();
        }
        if (count == 0) {
            count = io.OpenMediaFile(FileName);
            io.CloseMediaFile();
        }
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
        return std::max(count, 0);
    };
    d.Frames.Video = true;
    d.Frames.Preview = TVLFramePreview::Always;
    return d;
}

}  // namespace velbrin
