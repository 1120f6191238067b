#include "imaging/formats/avi/aviframesource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldibbitmap.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/avi/aviframe.h"
#include "imaging/formats/avi/avikeyframes.h"
#include "imaging/formats/avi/avipackedbframes.h"
#include "imaging/formats/media/pictureorder.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/devices/mediachunkdecoder.h"
#include "platform/rtl/files.h"

namespace velbrin {

namespace {

int32_t ClampToInt(int64_t V) { return int32_t(std::clamp<int64_t>(V, 0, std::numeric_limits<int32_t>::max())); }

// The most chunks of a time grid one frame is taken to span (see ChunksPerFrame).
constexpr uint32_t kMostChunksPerFrame = 16;

// The chunks each frame of the stream of Reader spans when its writer stated a finer time grid
// than its frames sit on and filled the times between them with empty chunks: N (2 or more) when
// every chunk that holds data is the first of a run of N from the first chunk on, and most runs
// hold one (a run of N empty chunks is a frame the writer dropped); else 1, every chunk a frame.
uint32_t ChunksPerFrame(const TVLAVIReader& Reader) {
    const uint32_t count = Reader.FramesFound();
    if (count < 8 || Reader.IsEmptyFrame(0)) return 1;
    uint32_t n = 1;
    while (n < count && Reader.IsEmptyFrame(n)) ++n;
    if (n < 2 || n > kMostChunksPerFrame || n >= count) return 1;
    uint32_t runs = 0, pictures = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const bool empty = Reader.IsEmptyFrame(k);
        if (k % n != 0 && !empty) return 1;
        if (k % n == 0) {
            ++runs;
            pictures += !empty;
        }
    }
    return pictures >= 4 && pictures * 4 >= runs * 3 ? n : 1;
}

// The place among the frames as shown of each chunk the decoder is given, told from the codec's
// own picture order in its bytes (the file keeps only the order they are decoded in). A key frame
// passed over (empty, unreadable, or before a seek) may have started what the places count from.
// Frame K is chunk K * ChunksPerFrame of the file.
plat::TMediaChunkDecoder::TChunkPlacer PictureOrderOf(const TVLAVIReader* Reader, uint32_t ChunksPerFrame) {
    using TCodec = TVLPictureOrder::TCodec;
    using TBitstream = TVLAVIKeyFrames::TBitstream;
    const plat::TBitmapInfoHeader& format = Reader->Format().bmiHeader;
    const TBitstream bitstream = TVLAVIKeyFrames(format.biCompression, Reader->FormatExtra()).Bitstream();
    const TCodec codec = bitstream == TBitstream::H264         ? TCodec::H264
                         : bitstream == TBitstream::MPEG12     ? TCodec::MPEG12
                         : bitstream == TBitstream::MPEG4Part2 ? TCodec::MPEG4Part2
                                                               : TCodec::Unknown;
    if (codec == TCodec::Unknown) return nullptr;
    const TVLAVIStreamInfo& info = Reader->StreamInfo();
    auto order =
        std::make_shared<TVLPictureOrder>(codec, Reader->FormatExtra(), info.dwScale * ChunksPerFrame, info.dwRate);
    auto last = std::make_shared<int64_t>(-1);
    const auto key = [Reader, ChunksPerFrame](int64_t Frame) {
        return Reader->IsKeyFrame(uint32_t(Frame * ChunksPerFrame));
    };
    return [key, order, last](int64_t Index, const std::vector<uint8_t>& Bytes) {
        int64_t lost = -1;
        for (int64_t k = *last + 1; *last >= 0 && k < Index; ++k)
            if (key(k)) lost = k;
        // The key frame passed over last, when the chunks after it are given on from it.
        if (lost >= 0 && Index - lost == 1)
            order->KeyLost(lost);
        else if (lost >= 0)
            order->Restart();
        *last = Index;
        const int64_t place = order->Place(Index, Bytes.data(), Bytes.size());
        // A key frame whose headers cannot be read (damaged) may have started a group.
        if (place < 0 && !order->LastRead() && key(Index)) order->KeyLost(Index);
        return place;
    };
}

}  // namespace

std::unique_ptr<TVLAVIFrameSource> TVLAVIFrameSource::Open(const std::string& FileName, std::string& Reason) {
    std::unique_ptr<TVLAVIFrameSource> source(new TVLAVIFrameSource());
    try {
        source->FReader =
            std::make_unique<TVLAVIReader>(std::make_unique<plat::TFileStream>(FileName, plat::fmOpenRead));
    } catch (...) {
        Reason = VLExceptionReason();
        return nullptr;
    }
    TVLAVIReader* reader = source->FReader.get();
    if (reader->FramesFound() == 0) {
        // A file whose writer stopped after its headers: they may state frames its data list never got.
        Reason = "AVI file: the data list holds no frame (the header states " +
                 std::to_string(reader->StreamInfo().dwLength) + ")";
        return nullptr;
    }
    if (VLAVIFrameCoding(reader->Format().bmiHeader) != TVLAVIFrameCoding::Other) return source;
    // Frames of a codec the library does not have are decoded by the media framework, from the
    // chunks read here: each picture keeps the number of its place in the file.
    const uint32_t per = source->FChunksPerFrame = ChunksPerFrame(*reader);
    std::vector<plat::TMediaChunkDecoder::TChunk> chunks(size_t(source->FrameCount()));
    for (uint32_t k = 0; k < chunks.size(); ++k)
        chunks[k] = {reader->IsKeyFrame(k * per), reader->IsEmptyFrame(k * per), reader->IsCutFrame(k * per)};
    // MPEG-4 Part 2 frames whose B-frames are packed are given to the decoder one picture a chunk.
    const bool vops = TVLAVIKeyFrames(reader->Format().bmiHeader.biCompression, reader->FormatExtra()).Bitstream() ==
                      TVLAVIKeyFrames::TBitstream::MPEG4Part2;
    const auto read = [reader, per, vops](int64_t Index, std::vector<uint8_t>& Bytes, std::string& Why) {
        TVLAVIFrameData frame;
        if (!reader->ReadFrame(uint32_t(Index * per), frame, Why, /*TakeCut=*/true)) return false;
        Bytes = std::move(frame.Bytes);
        if (vops) {
            TVLAVIFrameData before;
            std::string unread;
            if (Index == 0 || !VLIsVOPPlaceholder(Bytes.data(), Bytes.size()) ||
                !reader->ReadFrame(uint32_t((Index - 1) * per), before, unread, /*TakeCut=*/true))
                before.Bytes.clear();
            VLUnpackBFrame(Bytes, before.Bytes);
        }
        return true;
    };
    // The frame the decoder is opened on: the first whose chunk holds data.
    int64_t first = 0;
    while (first + 1 < int64_t(chunks.size()) && chunks[size_t(first)].Empty) ++first;
    // A file whose end cuts its last frame may have held frames after it, shown before it.
    const bool truncated = chunks.back().Cut;
    // The stream's format as its headers state it.
    plat::TMediaChunkDecoder::TStreamFormat format;
    format.AVI.Handler = reader->StreamInfo().fccHandler;
    format.AVI.Scale = reader->StreamInfo().dwScale;
    format.AVI.Rate = reader->StreamInfo().dwRate;
    format.AVI.Header = reader->Format().bmiHeader;
    format.AVI.Extra = reader->FormatExtra();
    auto decoder = std::make_unique<plat::TMediaChunkDecoder>();
    decoder->PlaceBy(PictureOrderOf(reader, per));
    std::string why;
    if (!decoder->Open(FileName, format, std::move(chunks), read, why, truncated)) {
        const plat::TBitmapInfoHeader& stated = reader->Format().bmiHeader;
        const std::string codec = "\"" + VLAVIFourCCText(stated.biCompression) + "\"";
        if (!decoder->DecoderMade()) {
            Reason = "the codec " + codec + " is not available: " + why;
        } else {
            // The codec is there: the stream failed it (damage, a size or layout it refuses). What
            // the file states of it goes with the decoder's reason.
            const std::string frame = "frame " + std::to_string(first);
            Reason =
                (why.compare(0, frame.size() + 1, frame + " ") == 0 ? why : frame + " could not be decoded: " + why) +
                " (codec " + codec + ", " + std::to_string(stated.biWidth) + " x " +
                std::to_string(std::abs(stated.biHeight)) + " as the file states)";
        }
        return nullptr;
    }
    source->FDecoder = std::move(decoder);
    return source;
}

// The decoder goes before the reader its chunks are read from.
TVLAVIFrameSource::~TVLAVIFrameSource() { FDecoder.reset(); }

int32_t TVLAVIFrameSource::Width() const { return FReader->Format().bmiHeader.biWidth; }
int32_t TVLAVIFrameSource::Height() const { return std::abs(FReader->Format().bmiHeader.biHeight); }

double TVLAVIFrameSource::FrameDuration() const {
    const TVLAVIStreamInfo& info = FReader->StreamInfo();
    return info.dwRate > 0 ? 1000.0 * double(info.dwScale) * FChunksPerFrame / double(info.dwRate) : 0.0;
}

bool TVLAVIFrameSource::ReadFrame(int64_t Index, TVLBitmap& Picture, std::string& Reason) {
    if (Index < 0 || Index >= FrameCount()) {
        Reason = "frame index " + std::to_string(Index) + " out of range";
        return false;
    }
    if (FReader->StreamInfo().dwRate == 0) {
        Reason = "the video states no frame rate";
        return false;
    }
    const uint32_t index = uint32_t(Index * FChunksPerFrame);  // its chunk
    FWarning.clear();
    TVLDibbitmap dib;
    TVLBitmap decoded;
    int32_t bitCount = 0;
    if (FDecoder) {
        if (!VLReadMediaFrame(*FDecoder, Index, Index, decoded, Reason, FWarning)) return false;
        bitCount = 24;
    } else if (FReader->IsEmptyFrame(index) &&
               VLAVIFrameCoding(FReader->Format().bmiHeader) == TVLAVIFrameCoding::Jpeg) {
        // A compressed frame whose chunk holds nothing was dropped by the writer (an empty chunk of
        // uncompressed frames repeats the frame before it).
        Reason = "frame " + std::to_string(Index) + " is a dropped frame: its chunk holds no data";
    } else {
        TVLAVIFrameData frame;
        if (FReader->ReadFrame(index, frame, Reason))
            bitCount = VLDecodeAVIFrame(FReader->Format(), frame, dib, decoded, Reason);
    }
    if (bitCount == 0) {
        const std::string frame = "frame " + std::to_string(Index);
        if (Reason.find(frame) == std::string::npos) Reason = frame + " could not be decoded: " + Reason;
        return false;
    }
    if (decoded.IsEmpty())
        Picture.CopyFromTDibBitmap(&dib);
    else
        Picture.Assign(&decoded);
    FBitCount = bitCount;
    return true;
}

void TVLAVIFrameSource::DescribeFile(TIOParamsVals& Params) const {
    Params.AVI_FrameCount = ClampToInt(FrameCount());
    Params.AVI_FrameDelayTime = 0;
}

void TVLAVIFrameSource::DescribeFrame(TVLBitmap& Picture, TIOParamsVals& Params) const {
    const TVLAVIStreamInfo& info = FReader->StreamInfo();
    Params.AVI_FrameCount = ClampToInt(FrameCount());
    if (info.dwRate > 0) Params.AVI_FrameDelayTime = VLFrameDelayMs(FrameDuration());
    VLAVISampleLayout(FBitCount, Params.BitsPerSample, Params.SamplesPerPixel);
    Params.DpiX = gDefaultDPIX;
    Params.DpiY = gDefaultDPIY;
    Params.Width = Picture.GetWidth();
    Params.Height = Picture.GetHeight();
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;
}

std::string TVLAVIFrameSource::FrameWarning() const { return FWarning; }

bool VLIsAVIHead(const uint8_t* Head, size_t Size) {
    return Size >= 12 && std::memcmp(Head, "RIFF", 4) == 0 && std::memcmp(Head + 8, "AVI ", 4) == 0;
}

bool VLIsAVIFile(const std::string& FileName) {
    // Only a regular file is looked into: opening a named pipe or a device waits for its other
    // end, and what is read from it is not there for the load that follows.
    if (!plat::FileExists(FileName)) return false;
    uint8_t head[VLFrameSourceHeadSize] = {};
    try {
        plat::TFileStream stream(FileName, plat::fmOpenRead);
        return VLIsAVIHead(head, size_t(std::max<int64_t>(stream.Read(head, int64_t(sizeof head)), 0)));
    } catch (...) {
        return false;
    }
}

std::unique_ptr<TVLFrameSource> VLOpenAVIFrames(const std::string& FileName, std::string& Reason) {
    return TVLAVIFrameSource::Open(FileName, Reason);
}

}  // namespace velbrin
