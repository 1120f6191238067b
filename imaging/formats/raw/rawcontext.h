// The decoding context of one camera RAW decode: everything the identification, the loaders and
// the colour stage share, made fresh for every call (no global state). Reads go through the
// context: every read notes when the file gave fewer bytes than asked (ShortRead), every seek is
// checked against the file size, and every photosite store is checked against the image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/core/vlzeroedallocator.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

// Raised by a decode for exhausted memory (": Out of memory in name()") and broken internal
// tables (": decoder table overflow"); the reader lets it leave like the original design does.
class EVLRawError : public plat::Exception {
public:
    using plat::Exception::Exception;
};

// The loaders the identification may choose. Each has one slot in the loader table
// (rawloaders.h); a slot without a routine is a camera family the library recognises but
// cannot decode yet.
enum class TVLRawLoaderId : uint8_t {
    None,
    // packed and plain layouts
    ps600_load_raw,
    psa5_load_raw,
    nikon_packed_load_raw,
    coolpix950_load_raw,
    coolpix2100_load_raw,
    finepix_s2_load_raw,
    finepix_s5000_load_raw,
    finepix_s7000_load_raw,
    finepix_f700_load_raw,
    rollei_packed_load_raw,
    lightphase_load_raw,
    imacon_load_raw,
    bitpacked12_load_raw,
    unpacked_be16,
    unpacked_be_high12,
    unpacked_be_low12,
    unpacked_be_low10,
    unpacked_le_high12,
    olympus_fields_load_raw,
    eight_bit_load_raw,
    qv5700_load_raw,
    nucore_load_raw,
    dc120_load_raw,
    kodak_easy_load_raw,
    // entropy-coded formats
    canon_compressed_load_raw,
    ljpeg_load_raw,
    nikon_compressed_load_raw,
    radc_load_raw,
    kodak_packed_load_raw,
    kodak_ycc_load_raw,
    kodak_embedded_jpeg_load_raw,
    sony_srf_load_raw,
    x3f_load_raw,
    Count
};

constexpr uint16_t VLRawOrderII = 0x4949;
constexpr uint16_t VLRawOrderMM = 0x4D4D;

// Cells of four samples; a vector made at its size starts all zero without being written.
using TVLRawImage = std::vector<std::array<uint16_t, 4>, TVLZeroedAllocator<std::array<uint16_t, 4>>>;

struct TVLRawContext {
    TVLRawContext();

    // Image: CellRows x CellColumns cells of four samples, row by row.
    TVLRawImage Image;
    plat::TStream* Stream = nullptr;
    int64_t FileSize = 0;
    uint16_t ByteOrder = VLRawOrderII;
    char Make[64] = {}, Model[64] = {}, ModelExtra[64] = {};  // always zero-terminated
    int32_t RawDataPos = 0;
    int32_t ToneCurvePos = 0, ToneCurveCount = 0;
    int32_t TiffCompression = 0, TiffPhotometric = 0;
    int32_t StoredHeight = 0, StoredWidth = 0;
    int32_t VisibleTop = 0, VisibleLeft = 0;
    int32_t Height = 0, Width = 0;
    int32_t ChannelCount = 3;
    int32_t BlackLevel = 0;
    int32_t ClipLevel = 16384;
    int32_t CellRows = 0, CellColumns = 0;
    int32_t HalfSize = 0;
    int32_t CyanMagentaYellow = 0, ThreeLayer = 0, UseMatrix = 0, Border = 0;
    int32_t RepeatX = 1, RepeatY = 1;
    int32_t StuffedFF = 0;
    uint32_t CfaPattern = 0;
    uint16_t WhiteBlock[8][8] = {};
    TVLRawLoaderId Loader = TVLRawLoaderId::None;
    float Gamma = 0.6f, Bright = 1.0f, RedScale = 1.0f, BlueScale = 1.0f;
    int32_t FourColorRGB = 0, SingleChannel = 0, QuickInterpolate = 0, UseAutoWB = 0, UseCameraWB = 0,
            SecondaryPhotosites = 0;
    float FileRedFactor = 0, FileBlueFactor = 0;
    float ChannelMul[4] = {1, 1, 1, 1};
    float ColorMatrix[3][4] = {};
    std::vector<uint32_t> BrightnessHistogram;  // 8,192 counts, made by the colour stage
    uint32_t BitHold = 0;
    int32_t BitsHeld = 0;
    int32_t PadBits = 0;  // zero bits the bit reader made up past the end
    int32_t LeavesPlaced = 0;
    // The CRW code-table index that CIFF record 0x1835 names (-1: none); the CRW loader builds
    // its trees from it.
    int32_t CrwTableIndex = -1;
    // Code trees: nodes of (bit-0 branch, bit-1 branch, leaf value); a first word of 0 marks a
    // leaf. NextNode is the next free node.
    struct TTreeNode {
        int32_t Branch[2];
        int32_t Leaf;
    };
    static constexpr int32_t TreeNodeCount = 2048;
    std::array<TTreeNode, TreeNodeCount> TreeNodes = {};
    int32_t NextNode = 0;
    int32_t AcTreeRoot = 0;      // the CRW tree of all coefficients but the first
    int32_t RadcRoots[18] = {};  // the RADC trees, built on first use
    bool RadcTreesBuilt = false;
    std::vector<uint8_t> JpegBuffer;  // the embedded-JPEG loader's input buffer
    uint32_t SonyMask[128] = {};      // the descrambling pad and its running index
    int32_t SonyMaskPos = 0;
    uint8_t DiagonalLayout = 0;
    TProgressRec Progress;

    // Identification facts the camera table needs besides the fields above.
    bool IsCIFF = false;    // bytes 6-13 are "HEAPCCDR"
    uint8_t Head[32] = {};  // the first 32 bytes of the file
    // Why the identification refused a camera it knows by name (empty otherwise).
    std::string NotSupported;

    // --- reads ------------------------------------------------------------------------------
    // Set by every read that gets fewer bytes than asked and by every seek outside the file.
    bool ShortRead = false;

    int64_t Tell();
    // Moves to Pos; false (and ShortRead) when Pos lies outside 0..FileSize.
    bool SeekTo(int64_t Pos);
    bool Skip(int64_t Count) { return SeekTo(Tell() + Count); }
    // Reads up to Count bytes; missing bytes are zeroes. Answers the bytes read.
    int64_t ReadBytes(void* Buffer, int64_t Count);
    int32_t GetByte();  // -1 at the end
    uint16_t Get2();    // by ByteOrder
    uint32_t Get4();
    uint16_t Sget2(const uint8_t* P) const;
    uint32_t Sget4(const uint8_t* P) const;
    // A directory entry's value: 16 bits and two skipped bytes for SHORT with a count below 3,
    // else 32 bits.
    uint32_t GetEntryValue(uint16_t Type, uint32_t Count);
    // Reads 64 bytes into a camera text and terminates it.
    void ReadText64(char* Text);

    // --- bit reader -------------------------------------------------------------------------
    // N bits, most significant first: 0 gives 0, -1 resets (and fills). At most 25 at once.
    uint32_t GetBits(int32_t N);

    // --- photosites -------------------------------------------------------------------------
    // Colour of photosite (Row, Col) by CfaPattern.
    int32_t FC(int32_t Row, int32_t Col) const {
        return int32_t((CfaPattern >> ((((Row << 1) & 14) + (Col & 1)) << 1)) & 3);
    }
    // Stores V into channel FC(Row, Col) of cell (Row >> HalfSize, Col >> HalfSize) when the
    // photosite lies in the visible area (and the cell in Image). In line: the loaders call it
    // once per photosite.
    void StorePhotosite(int32_t Row, int32_t Col, uint16_t V) {
        if (Row < 0 || Row >= Height || Col < 0 || Col >= Width) return;
        const int64_t R = Row >> HalfSize, C = Col >> HalfSize;
        if (R >= CellRows || C >= CellColumns) return;
        const size_t Index = size_t(R * CellColumns + C);
        if (Index < Image.size()) Image[Index][size_t(FC(Row, Col))] = V;
    }
    // Stores V into channel C of cell Index (0-based, row by row), when it exists.
    void StoreCell(int64_t Index, int32_t C, uint16_t V);

    // --- progress ---------------------------------------------------------------------------
    void StartRows(int32_t Rows);  // PercentPerStep = 100 / Rows / 2
    void ReportRow(int32_t Row);
    void Report(int32_t Percent);
};

// True when the camera text A equals B, or begins with B (Prefix).
bool VLRawTextIs(const char* A, const char* B);
bool VLRawTextStarts(const char* A, const char* B);
bool VLRawTextIsCI(const char* A, const char* B);
// Copies S into a 64-byte camera text, cut to 63 characters.
void VLRawSetText(char* Text, const char* S);

}  // namespace velbrin
