// AVI files: a RIFF "AVI " form with a header list ("hdrl": the main header "avih" and one stream
// list "strl" per stream with its header "strh" and format "strf"), the data list "movi" with one
// chunk per frame ("00db" uncompressed, "00dc" compressed, "00pc" palette changes) and the index
// "idx1". A file past about 1 GiB (OpenDML) goes on in further RIFF "AVIX" forms, each with a data
// list of its own; its stream list holds a super index "indx" that points to one standard index
// "ix00" per data list, and the header list's "odml" list holds the total frame count ("dmlh").
//
// The reader takes the first video stream and finds its frames through the OpenDML index, else
// through "idx1" (a file of one RIFF form), else by walking every data list, where the key frames
// are told from the frames' own bytes (TVLAVIKeyFrames); every size, count and offset it meets is
// checked against the file before it is used. The writer writes one video
// stream: a file of one RIFF form while the frames fit in 1 GiB, and the OpenDML layout beyond.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/formats/avi/avikeyframes.h"
#include "platform/gdi/dib.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// A four-character code as stored: the first character in the lowest byte.
constexpr uint32_t VLAVIFourCC(const char (&Code)[5]) {
    return uint32_t(uint8_t(Code[0])) | uint32_t(uint8_t(Code[1])) << 8 | uint32_t(uint8_t(Code[2])) << 16 |
           uint32_t(uint8_t(Code[3])) << 24;
}
// The characters of a code; a zero byte ends them.
std::string VLAVIFourCCText(uint32_t Code);

// The stream information of a video stream: the fields of its stream header that the library
// reads and writes.
struct TVLAVIStreamInfo {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t dwFlags = 0;
    uint32_t dwScale = 0;
    uint32_t dwRate = 0;  // frames per second = dwRate / dwScale
    uint32_t dwStart = 0;
    uint32_t dwLength = 0;  // frames
    uint32_t dwSuggestedBufferSize = 0;
    int32_t dwQuality = -1;
    int32_t rcFrame[4] = {};  // left, top, right, bottom
};

// Index flags of a chunk.
constexpr uint32_t VLAVIIF_KEYFRAME = 0x10;
constexpr uint32_t VLAVIIF_NO_TIME = 0x100;

// The limits the reader keeps to: the format record of a stream, and the chunks it lists.
constexpr uint32_t VLAVIMaxFormatSize = 65536;
constexpr uint64_t VLAVIMaxChunks = uint64_t(1) << 24;
// The size of a RIFF form the writer keeps below (programs that know only AVI 1.0 read the first
// form of such a file), and the forms its super index holds.
constexpr uint64_t VLAVIRiffPartLimit = uint64_t(1) << 30;
constexpr uint32_t VLAVISuperIndexEntries = 256;

// The most bytes one frame's chunk may hold for a stream of Header's frame size: twice the frame
// at 32 bits a pixel, and 1 MiB (a JPEG or run-length frame of noise outgrows its pixels, but
// not by that much). A chunk that declares more is refused, not read.
uint64_t VLAVIMaxFrameBytes(const plat::TBitmapInfoHeader& Header);

// One frame's data as read: the chunk's bytes and the colour table in force for it (empty above
// 8 bits per pixel).
struct TVLAVIFrameData {
    std::vector<uint8_t> Bytes;
    std::vector<plat::TRGBQuad> Palette;
};

class TVLAVIReader {
public:
    // Reads the headers and the index of the AVI file in Stream. Raises plat::EReadError with
    // the reason when the data is no AVI file, holds no video stream, or a header does not fit
    // in the file.
    explicit TVLAVIReader(std::unique_ptr<plat::TStream> Stream);
    ~TVLAVIReader();

    const TVLAVIStreamInfo& StreamInfo() const { return FInfo; }
    // The video stream's format: its bitmap header (biSize 40, whatever the file stores) and
    // the colour table the format record holds.
    const plat::TBitmapInfo& Format() const { return FFormat; }
    // The format record's bytes after the 40 bytes of its bitmap header: the codec's data (and
    // the colour table Format holds).
    const std::vector<uint8_t>& FormatExtra() const { return FFormatExtra; }
    // Frames the file holds: its index's, or without one the frame chunks of its data list (the
    // last one may be cut short). This, not dwLength, is the video's length: a cut file holds
    // fewer, and a file written to a pipe states a length it never had.
    uint32_t FramesFound() const { return uint32_t(FFrames.size()); }
    // Whether the frames came from an index, which marks the key frames; without one only the
    // frames' own data tells them.
    bool HasIndex() const { return FHasIndex; }
    // Whether they came from the OpenDML index, and how many RIFF forms the file holds.
    bool UsesOpenDMLIndex() const { return FOpenDMLIndex; }
    uint32_t RiffParts() const { return uint32_t(FMoviLists.size()); }

    // Reads frame Index (0-based). False, with Reason set, for a frame the file holds no data for,
    // whose data lies outside the file or is larger than VLAVIMaxFrameBytes, or of a declared
    // frame size the size guard refuses.
    // With TakeCut, a chunk whose data the file's end cuts gives the bytes the file holds of it.
    bool ReadFrame(uint32_t Index, TVLAVIFrameData& Frame, std::string& Reason, bool TakeCut = false);
    // Whether the file's end cuts the data of frame Index.
    bool IsCutFrame(uint32_t Index) const {
        return Index < FFrames.size() && FFrames[Index].Offset + FFrames[Index].Size > FFileSize;
    }
    // Whether frame Index is a key frame: as the index marks it, or without an index as the first
    // bytes of its chunk tell for a codec whose key frames TVLAVIKeyFrames knows (false for any
    // other); and whether its chunk is empty (the frame repeats the one before it).
    bool IsKeyFrame(uint32_t Index) const { return Index < FFrames.size() && FFrames[Index].Key; }
    bool IsEmptyFrame(uint32_t Index) const { return Index < FFrames.size() && FFrames[Index].Size == 0; }

private:
    struct TChunk {
        uint64_t Offset;  // of the chunk's data
        uint32_t Size;
        uint32_t Palette;  // for a frame: palette changes before it; for a change: its number
        bool Key = false;  // as the index marks it, or the frame's bytes tell
    };
    void ReadHeaders();
    void FindExtensionParts(uint64_t Start);
    void ReadHeaderList(uint64_t Start, uint64_t End);
    bool ReadIndex(uint64_t Start, uint32_t Size);
    bool ReadOpenDMLIndex();
    bool ReadStandardIndex(uint64_t At, uint64_t& End);  // End: past its entries
    void WalkMovi(uint64_t Start, uint64_t End, int Depth, const TVLAVIKeyFrames& Keys);
    bool IsFrameChunk(uint32_t Id) const;
    // Count bytes at Offset through the window; nullptr when they are not all in the file.
    const uint8_t* Peek(uint64_t Offset, uint32_t Count);
    void AddChunk(uint32_t Id, uint64_t Offset, uint32_t Size, bool Key = false);
    void ReadAt(uint64_t Offset, void* Buffer, uint32_t Count);
    void ApplyPaletteChange(const TChunk& Change, std::vector<plat::TRGBQuad>& Palette);

    std::unique_ptr<plat::TStream> FStream;
    uint64_t FFileSize = 0;
    TVLAVIStreamInfo FInfo;
    plat::TBitmapInfo FFormat;
    std::vector<uint8_t> FFormatExtra;  // the format record's bytes after the 40 of its bitmap header
    int32_t FStreamNumber = -1;
    uint64_t FMoviStart = 0;  // position of the first "movi" code, where "idx1" offsets count from
    uint64_t FMoviEnd = 0;
    // Every data list: the position of its "movi" code and its end.
    std::vector<std::pair<uint64_t, uint64_t>> FMoviLists;
    std::vector<uint8_t> FSuperIndex;  // the video stream's "indx" record
    bool FHasIndex = false;
    bool FOpenDMLIndex = false;
    // A deque: a walk that finds millions of chunks grows it without moving what it holds.
    std::deque<TChunk> FFrames;
    std::vector<TChunk> FPaletteChanges;
    std::vector<uint8_t> FWindow;  // bytes of the file from FWindowStart, while "movi" is walked
    uint64_t FWindowStart = 0;
    // The colour table after the changes before the last frame read, to read frames in order
    // without replaying every change.
    std::vector<plat::TRGBQuad> FLastPalette;
    uint32_t FLastPaletteChanges = 0;
};

class TVLAVIWriter {
public:
    // Creates the file (replacing one of that name) and writes the headers of one video stream
    // described by Info, whose fccHandler is the codec; the frames follow. Raises
    // plat::EFCreateError when the file cannot be created.
    // PartLimit is the largest RIFF form (smaller only in tests).
    TVLAVIWriter(const std::string& FileName, const TVLAVIStreamInfo& Info, uint64_t PartLimit = VLAVIRiffPartLimit);
    // Finishes the file when Close was not called (errors are swallowed).
    ~TVLAVIWriter();

    // The stream's format, given before the first frame; a later call with a colour table
    // writes a palette change before the next frame.
    void SetFormat(const plat::TBitmapInfo& Format);
    // Appends one frame chunk ("00db" for uncompressed data, else "00dc"); a frame that would take
    // the RIFF form past 1 GiB starts the next one. Raises plat::EWriteError when the file cannot
    // take it, or when the frame alone is larger than a form or the super index is full.
    void WriteFrame(const void* Data, uint32_t Size, uint32_t Flags);
    // Writes the index and the final sizes and closes the file.
    void Close();
    uint32_t FramesWritten() const { return FFramesWritten; }
    const TVLAVIStreamInfo& StreamInfo() const { return FInfo; }
    // The format given first (biWidth 0 until then).
    const plat::TBitmapInfo& Format() const { return FFormat; }

private:
    void WriteHeaders();
    void WriteChunk(uint32_t Id, const void* Data, uint32_t Size, uint32_t Flags);
    // Ends the current RIFF form (its standard index when the file has several, "idx1" for the
    // first, the sizes); with Next, starts an "AVIX" form.
    void EndPart(bool Next);
    void WriteOpenDMLHeaders();
    uint32_t FrameChunkId() const;

    std::string FFileName;
    uint64_t FPartLimit;
    std::unique_ptr<plat::TFileStream> FFile;
    TVLAVIStreamInfo FInfo;
    plat::TBitmapInfo FFormat;
    bool FFormatSet = false;
    bool FPaletteChangePending = false;
    uint32_t FFramesWritten = 0;
    uint32_t FLargestChunk = 0;
    int64_t FStrfPos = 0;        // where the format record goes
    int64_t FSuperIndexPos = 0;  // the room kept for the super index, and for the "odml" list
    int64_t FOdmlPos = 0;
    int64_t FPartPos = 0;  // position of the current RIFF form
    int64_t FMoviPos = 0;  // position of the current "movi" code
    uint32_t FParts = 0;   // RIFF forms begun
    uint32_t FFirstPartFrames = 0;
    struct TIndexEntry {
        uint32_t Id, Flags, Offset, Size;
    };
    std::vector<TIndexEntry> FIndex;  // "idx1": the first form's chunks
    struct TFrameEntry {
        uint64_t Offset;  // of the chunk's data
        uint32_t Size;
        bool Key;
    };
    std::vector<TFrameEntry> FPartFrames;  // the current form's frames
    struct TSuperEntry {
        uint64_t Offset;  // of the standard index chunk
        uint32_t Size, Frames;
    };
    std::vector<TSuperEntry> FSuperIndex;
};

}  // namespace velbrin
