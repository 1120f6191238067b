#include "imaging/formats/media/pictureorder.h"

#include "imaging/formats/media/codecbits.h"

#include <algorithm>
#include <cstdint>

namespace velbrin {

namespace {

// The count of a picture of a stream that shows its pictures in the order they are decoded.
constexpr int64_t kDecodingOrder = INT64_MIN;
// Places given are remembered this far back (a group longer than this is not checked whole).
constexpr int64_t kClaimsKept = 4096;
// A chunk further than this after the one given before starts afresh (a seek, not a few skipped).
constexpr int64_t kMostSkipped = 8;

// Skips an H.264 scaling list of Size entries.
void SkipScalingList(TVLCodecBits& Bits, int Size) {
    int64_t last = 8, next = 8;
    for (int j = 0; j < Size && Bits.Ok(); ++j) {
        if (next != 0) {
            const int64_t delta = Bits.SE();
            if (delta < -128 || delta > 127) {
                Bits.U(64 * 1024);  // fails the reader
                return;
            }
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

bool HighProfile(uint32_t Profile) {
    for (const uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
        if (Profile == p) return true;
    return false;
}

}  // namespace

TVLPictureOrder::TVLPictureOrder(TCodec Codec, const std::vector<uint8_t>& Headers, uint32_t FrameTime,
                                 uint32_t TimeScale)
    : FCodec(Codec), FFrameTime(FrameTime), FTimeScale(TimeScale) {
    this->Headers(Headers);
}

void TVLPictureOrder::Headers(const std::vector<uint8_t>& Bytes) {
    if (Bytes.empty()) return;
    const uint8_t* data = Bytes.data();
    const size_t size = Bytes.size();
    VLForEachStartCode(data, size, [&](size_t At, uint8_t Code) {
        if (FCodec == TCodec::H264 && !(Code & 0x80) && (Code & 0x1F) == 7) H264ReadSequence(data + At, size - At);
        if (FCodec == TCodec::H264 && !(Code & 0x80) && (Code & 0x1F) == 8) H264ReadPicture(data + At, size - At);
        if (FCodec == TCodec::MPEG4Part2 && VLIsMPEG4LayerCode(Code)) MPEG4ReadLayer(data + At + 1, size - At - 1);
        return true;
    });
}

void TVLPictureOrder::Restart() {
    FClaimed.clear();
    FIdrChunk = -1;
    FIdrLost = false;
    FPrevFrameNum = -1;
    FLost = 0;
    FPrevMsb = FPrevLsb = 0;
    FGroupChunk = -1;
    FTimeKnown = false;
    FLast = -1;
}

void TVLPictureOrder::KeyLost(int64_t Index) {
    // The reference pictures lost since the last one read: the lost key frame and those before.
    const int64_t prevFrameNum = FPrevFrameNum;
    const int64_t lost = FLast >= 0 ? FLost + std::max<int64_t>(Index - FLast, 0) : -1;
    Restart();
    FLostFrameNum = lost > 0 ? prevFrameNum : -1;
    FLostSpan = lost;
    FLast = Index;
    if (FCodec == TCodec::MPEG12) FGroupChunk = Index;
    if (FCodec == TCodec::H264) {
        FIdrChunk = Index;
        FIdrCount = 0;
        FIdrLost = true;
        FPrevFrameNum = 0;
    }
}

int64_t TVLPictureOrder::Claim(int64_t Place) {
    if (Place < 0 || !FClaimed.insert(Place).second) return kUnknown;
    while (!FClaimed.empty() && *FClaimed.begin() < Place - kClaimsKept) FClaimed.erase(FClaimed.begin());
    return Place;
}

int64_t TVLPictureOrder::Place(int64_t Index, const uint8_t* Data, size_t Size) {
    if (Index < 0 || Index <= FLast || Index > FLast + kMostSkipped || FLast < 0)
        Restart();
    else
        FLost += Index - FLast - 1;  // chunks skipped
    FLast = Index;
    int64_t place = kUnknown;
    bool read = false;  // a picture's header was read
    if (Data && Size > 0) switch (FCodec) {
            case TCodec::H264: place = H264Place(Index, Data, Size, read); break;
            case TCodec::MPEG12: place = MPEG12Place(Index, Data, Size, read); break;
            case TCodec::MPEG4Part2: place = MPEG4Place(Index, Data, Size, read); break;
            case TCodec::Unknown: break;
        }
    FLost = read ? 0 : FLost + 1;
    FRead = read;
    return place;
}

// --- H.264 ---------------------------------------------------------------------------------------

bool TVLPictureOrder::H264ReadSequence(const uint8_t* Data, size_t Size) {
    TVLCodecBits bits(Data + 1, Size - 1, true);  // after the unit's header byte
    const uint32_t profile = bits.U(8);
    bits.U(16);  // constraint flags, level
    const uint32_t id = bits.UE();
    TH264Sequence s;
    if (HighProfile(profile)) {
        const uint32_t chroma = bits.UE();
        if (chroma > 3) return false;
        if (chroma == 3) s.ColourPlanes = bits.Flag();
        bits.UE();  // bit depths
        bits.UE();
        bits.Flag();      // lossless transform bypass
        if (bits.Flag())  // scaling matrices
            for (int k = 0; k < (chroma == 3 ? 12 : 8) && bits.Ok(); ++k)
                if (bits.Flag()) SkipScalingList(bits, k < 6 ? 16 : 64);
    }
    const uint32_t frameNum = bits.UE();
    s.FrameNumBits = frameNum + 4;
    s.CountType = bits.UE();
    if (s.CountType == 0) s.CountLsbBits = bits.UE() + 4;
    if (!bits.Ok() || id > 31 || frameNum > 12 || s.CountType > 2 || s.CountLsbBits > 16) return false;
    if (s.CountType == 1) {
        FSequences.erase(id);  // followed by no place here
        return false;
    }
    bits.UE();    // max_num_ref_frames
    bits.Flag();  // gaps_in_frame_num_value_allowed_flag
    bits.UE();    // width, height in macroblocks
    bits.UE();
    s.FramesOnly = bits.Flag();
    if (!bits.Ok()) return false;
    FSequences[id] = s;
    return true;
}

bool TVLPictureOrder::H264ReadPicture(const uint8_t* Data, size_t Size) {
    TVLCodecBits bits(Data + 1, Size - 1, true);
    const uint32_t id = bits.UE();
    TH264Picture p;
    p.Sequence = bits.UE();
    bits.Flag();  // entropy_coding_mode_flag
    p.Bottom = bits.Flag();
    if (!bits.Ok() || id > 255 || p.Sequence > 31) return false;
    FPictures[id] = p;
    return true;
}

// The picture order count of the slice whose header (after its unit's header byte) is the Size
// bytes at Data (kDecodingOrder for a stream shown in decoding order), and the count's state
// carried on; false when it cannot be told.
bool TVLPictureOrder::H264SliceCount(const uint8_t* Data, size_t Size, bool Idr, bool Reference, int64_t& Count) {
    TVLCodecBits bits(Data, Size, true);
    bits.UE();  // first_mb_in_slice
    const uint32_t sliceType = bits.UE();
    const auto picture = FPictures.find(bits.UE());
    if (!bits.Ok() || sliceType > 9 || picture == FPictures.end()) return false;
    const auto sequence = FSequences.find(picture->second.Sequence);
    if (sequence == FSequences.end()) return false;
    const TH264Sequence& s = sequence->second;
    if (s.ColourPlanes) bits.U(2);
    // After a lost IDR picture (frame_num 0) the first picture's frame_num is 1, which those lost
    // could not have brought it to were they other reference pictures. A frame_num
    // further on from the last reference picture's than the chunks lost since could be is a
    // reference picture the count was not carried through (an IDR picture whose chunk could not
    // be read): the count is not known until the next IDR picture.
    const int64_t frameNum = bits.U(s.FrameNumBits);
    const int64_t frames = int64_t(1) << s.FrameNumBits;
    if (FIdrLost && !Idr) {
        bool other = FLostFrameNum < 0 || frameNum != 1;
        for (int64_t j = 1; j <= FLostSpan + 1 && !other; ++j) other = (FLostFrameNum + j) % frames == 1;
        if (other) FIdrChunk = -1;
    }
    FIdrLost = false;
    const int64_t step = (frameNum - FPrevFrameNum + frames) % frames;
    if (!Idr && FPrevFrameNum >= 0 && step > 1 + FLost) FIdrChunk = -1;
    if (Idr || Reference) FPrevFrameNum = Idr ? 0 : frameNum;
    if (!s.FramesOnly && bits.Flag()) return false;  // a field: two pictures make its frame
    if (Idr) bits.UE();                              // idr_pic_id
    if (!bits.Ok()) return false;
    if (s.CountType == 2) {
        Count = kDecodingOrder;
        return true;
    }
    const int64_t lsb = bits.U(s.CountLsbBits);
    const int64_t bottom = picture->second.Bottom ? bits.SE() : 0;
    if (!bits.Ok()) return false;
    if (Idr) FPrevMsb = FPrevLsb = 0;
    const int64_t most = int64_t(1) << s.CountLsbBits;
    int64_t msb = FPrevMsb;
    if (lsb < FPrevLsb && FPrevLsb - lsb >= most / 2)
        msb += most;
    else if (lsb > FPrevLsb && lsb - FPrevLsb > most / 2)
        msb -= most;
    Count = msb + lsb + std::min<int64_t>(bottom, 0);
    if (Reference) {
        FPrevMsb = msb;
        FPrevLsb = lsb;
    }
    return true;
}

int64_t TVLPictureOrder::H264Place(int64_t Index, const uint8_t* Data, size_t Size, bool& Read) {
    bool sliced = false, ok = true;
    int64_t place = kUnknown;
    VLForEachStartCode(Data, Size, [&](size_t At, uint8_t Header) {
        if (Header & 0x80) return ok = false;  // forbidden_zero_bit: no unit
        const uint8_t type = Header & 0x1F;
        if (type == 7) H264ReadSequence(Data + At, Size - At);
        if (type == 8) H264ReadPicture(Data + At, Size - At);
        if (type != 1 && type != 5) return true;
        // The first slice of a picture starts at its first macroblock; a chunk of two pictures tells none.
        if (At + 1 >= Size || !(Data[At + 1] & 0x80)) return true;  // first_mb_in_slice is not 0
        if (sliced) return ok = false;
        sliced = true;
        const bool idr = type == 5;
        int64_t count = 0;
        if (!H264SliceCount(Data + At + 1, Size - At - 1, idr, (Header & 0x60) != 0, count)) return ok = false;
        Read = true;
        if (count == kDecodingOrder) {
            place = Index;
            return true;
        }
        if (idr) {
            FClaimed.clear();
            FIdrChunk = Index;
            FIdrCount = count;
        }
        const int64_t from = count - FIdrCount;
        // Frames count in steps of two (a field between them); a count off that step tells no frame.
        if (FIdrChunk < 0 || from < 0 || from % 2 != 0) return ok = false;
        place = FIdrChunk + from / 2;
        return true;
    });
    return ok && sliced ? Claim(place) : kUnknown;
}

// --- MPEG-1 and MPEG-2 video ---------------------------------------------------------------------

int64_t TVLPictureOrder::MPEG12Place(int64_t Index, const uint8_t* Data, size_t Size, bool& Read) {
    int64_t reference = -1;
    bool ok = true;
    VLForEachStartCode(Data, Size, [&](size_t At, uint8_t Code) {
        if (Code == 0xB8) {  // a group's header: its first picture is this chunk's
            FClaimed.clear();
            FGroupChunk = Index;
        }
        if (Code != 0x00) return true;
        if (At + 2 >= Size) return ok = false;
        const int64_t t = int64_t(Data[At + 1]) << 2 | Data[At + 2] >> 6;  // temporal_reference
        // The two fields of a frame share theirs; two frames in one chunk tell none.
        if (reference >= 0 && reference != t) return ok = false;
        reference = t;
        return true;
    });
    Read = ok && reference >= 0;
    if (!ok || reference < 0 || FGroupChunk < 0) return kUnknown;
    return Claim(FGroupChunk + reference);
}

// --- MPEG-4 Part 2 -------------------------------------------------------------------------------

bool TVLPictureOrder::MPEG4ReadLayer(const uint8_t* Data, size_t Size) {
    TVLCodecBits bits(Data, Size, false);
    bits.Flag();  // random_accessible_vol
    bits.U(8);    // video_object_type_indication
    uint32_t version = 1;
    if (bits.Flag()) {
        version = bits.U(4);
        bits.U(3);
    }
    if (bits.U(4) == 15) bits.U(16);  // an aspect ratio of its own
    if (bits.Flag()) {                // vol_control_parameters
        bits.U(3);                    // chroma_format, low_delay
        if (bits.Flag()) bits.U(79);  // vbv_parameters with their markers
    }
    const uint32_t shape = bits.U(2);
    if (shape == 3 && version != 1) bits.U(4);
    const bool marker = bits.Flag();
    const uint32_t resolution = bits.U(16);
    const bool marker2 = bits.Flag();
    if (!bits.Ok() || !marker || !marker2 || resolution == 0) return false;
    uint32_t width = 1;
    while ((uint32_t(1) << width) < resolution) ++width;
    const uint32_t fixed = bits.Flag() ? bits.U(width) : 0;
    if (!bits.Ok()) return false;
    FResolution = resolution;
    FIncrementBits = width;
    FFixedIncrement = fixed;
    return true;
}

// The time of the VOP whose header (after its start code) is the Size bytes at Data, in units of
// the layer's resolution, and whether it is coded; the time base carried on.
bool TVLPictureOrder::MPEG4VopTime(const uint8_t* Data, size_t Size, int64_t& Time, bool& Coded) {
    TVLCodecBits bits(Data, Size, false);
    const uint32_t type = bits.U(2);
    int64_t seconds = 0;
    while (bits.Ok() && bits.Flag())
        if (++seconds > 60) return false;
    const bool marker = bits.Flag();
    const int64_t increment = bits.U(FIncrementBits);
    const bool marker2 = bits.Flag();
    Coded = bits.Flag();
    if (!bits.Ok() || !marker || !marker2 || increment >= FResolution) return false;
    if (type != 2) {  // I, P and S VOPs carry the time base on; B-VOPs count from the one before
        FLastTimeBase = FTimeBase;
        FTimeBase += seconds;
        Time = FTimeBase * FResolution + increment;
    } else
        Time = (FLastTimeBase + seconds) * FResolution + increment;
    return true;
}

int64_t TVLPictureOrder::MPEG4Place(int64_t Index, const uint8_t* Data, size_t Size, bool& Read) {
    int vops = 0;
    bool ok = true, coded = false;
    int64_t time = 0;
    if (Index == 0) {  // the stream's start: its time base is nought until a group of VOPs states one
        FTimeBase = FLastTimeBase = 0;
        FTimeKnown = true;
    }
    VLForEachStartCode(Data, Size, [&](size_t At, uint8_t Code) {
        if (VLIsMPEG4LayerCode(Code)) MPEG4ReadLayer(Data + At + 1, Size - At - 1);
        if (Code == 0xB3) {  // a group of VOPs: its time code, in whole seconds
            TVLCodecBits bits(Data + At + 1, Size - At - 1, false);
            const int64_t hours = bits.U(5), minutes = bits.U(6);
            const bool marker = bits.Flag();
            const int64_t seconds = bits.U(6);
            if (!bits.Ok() || !marker || minutes > 59 || seconds > 59) return ok = false;
            FTimeBase = FLastTimeBase = seconds + 60 * (minutes + 60 * hours);
            FTimeKnown = true;
        }
        if (Code != 0xB6) return true;
        // A chunk of several VOPs (B-frames packed with the frame after them) tells none.
        if (++vops > 1 || FResolution == 0) return ok = false;
        return ok = MPEG4VopTime(Data + At + 1, Size - At - 1, time, coded);
    });
    Read = ok && vops == 1;
    // A VOP not coded (the frame repeats the one before) gives no picture of its own.
    if (!ok || vops != 1 || !coded || !FTimeKnown) return kUnknown;
    const uint64_t ticks = FFixedIncrement ? FFixedIncrement
                           : FTimeScale > 0 && uint64_t(FResolution) * FFrameTime % FTimeScale == 0
                               ? uint64_t(FResolution) * FFrameTime / FTimeScale
                               : 0;
    if (Index == 0) FFirstTime = time;
    if (ticks == 0 || FFirstTime < 0 || time < FFirstTime || (time - FFirstTime) % int64_t(ticks) != 0) return kUnknown;
    return Claim((time - FFirstTime) / int64_t(ticks));
}

}  // namespace velbrin
