// The records, numbers and entry point of the scanner-acquisition protocol our source manager
// speaks (protocol 1.9). Records are packed to 2 bytes, as the protocol lays them out.
#pragma once

#include <cstdint>
#include <cstring>

namespace plat::twain {

using TW_INT8 = int8_t;
using TW_INT16 = int16_t;
using TW_INT32 = int32_t;
using TW_UINT8 = uint8_t;
using TW_UINT16 = uint16_t;
using TW_UINT32 = uint32_t;
using TW_BOOL = uint16_t;
using TW_HANDLE = void*;  // a block of the handle table (memoryhandles.h)
using TW_MEMREF = void*;
using TW_STR32 = char[34];
using TW_STR255 = char[256];

#pragma pack(push, 2)

// The value is Whole + Frac / 65536, and Frac is added even when Whole is negative. So -0.25 is
// stored as Whole = -1, Frac = 49152, not as Whole = 0 with a negative fraction.
struct TW_FIX32 {
    TW_INT16 Whole;
    TW_UINT16 Frac;
};

struct TW_VERSION {
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;
    TW_UINT16 Country;
    TW_STR32 Info;
};

// The fields take 4 + 42 + 2 + 2 + 4 + 3 * 34 = 156 bytes. SupportedGroups sits at offset 50,
// which is possible only under the 2-byte packing; natural alignment would push it to 52 and shift
// the strings after it.
struct TW_IDENTITY {
    TW_UINT32 Id;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor;
    TW_UINT16 ProtocolMinor;
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer;
    TW_STR32 ProductFamily;
    TW_STR32 ProductName;
};
// Fails the build if the packing or a field width changes, since both sides of DSM_Entry must
// agree on every offset.
static_assert(sizeof(TW_IDENTITY) == 156);

// ConType (a TWON_ value) tells which record the hContainer block holds, so check it before
// casting the locked block to TW_ONEVALUE, TW_ENUMERATION, TW_ARRAY or TW_RANGE.
struct TW_CAPABILITY {
    TW_UINT16 Cap;
    TW_UINT16 ConType;
    TW_HANDLE hContainer;
};

// Item is a 32-bit slot whatever ItemType says. A fixed-point value goes in through Fix32Bits, not
// through a numeric conversion.
struct TW_ONEVALUE {
    TW_UINT16 ItemType;
    TW_UINT32 Item;
};

// A one value whose item is a string: the characters follow the item type.
struct TW_ONEVALUE_STR255 {
    TW_UINT16 ItemType;
    TW_STR255 Item;
};

// A variable-length record: ItemList is only the start of NumItems packed items, each as wide as
// ItemType requires. CurrentIndex and DefaultIndex are zero-based positions in that list, not item
// values.
struct TW_ENUMERATION {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT32 CurrentIndex;
    TW_UINT32 DefaultIndex;
    TW_UINT8 ItemList[1];
};
// Offset of ItemList: 2 + 3 * 4 = 14. sizeof gives 16 because it counts the one-byte placeholder
// and pads to an even size, so use this constant for block sizes: five 2-byte items need 14 + 5 *
// 2 = 24 bytes.
constexpr uint32_t TW_ENUMERATION_HEADER = 14;

struct TW_ARRAY {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT8 ItemList[1];
};
// Offset of ItemList, 2 + 4 = 6, whereas sizeof(TW_ARRAY) is 8. Three 2-byte items need 6 + 3 * 2
// = 12 bytes.
constexpr uint32_t TW_ARRAY_HEADER = 6;

// All five values are 32-bit slots read according to ItemType. With TWTY_FIX32 they hold raw
// Fix32Bits patterns, so decode them before comparing or stepping.
struct TW_RANGE {
    TW_UINT16 ItemType;
    TW_UINT32 MinValue;
    TW_UINT32 MaxValue;
    TW_UINT32 StepSize;
    TW_UINT32 DefaultValue;
    TW_UINT32 CurrentValue;
};

struct TW_USERINTERFACE {
    TW_BOOL ShowUI;
    TW_BOOL ModalUI;
    TW_HANDLE hParent;
};

// Count is unsigned, so the protocol's -1 for an unknown number of images reads as 65535 and must
// not be taken as a real count.
struct TW_PENDINGXFERS {
    TW_UINT16 Count;
    TW_UINT32 Reserved;
};

struct TW_EVENT {
    TW_MEMREF pEvent;  // the application's message (a plat::TMessage)
    TW_UINT16 TWMessage;
};

// Carries the TWCC_ reason behind a failure; the TWRC_ code returned by the entry point says only
// that the call failed.
struct TW_STATUS {
    TW_UINT16 ConditionCode;
    TW_UINT16 Reserved;
};

struct TW_IMAGEINFO {
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_INT32 ImageWidth;
    TW_INT32 ImageLength;
    TW_INT16 SamplesPerPixel;
    TW_INT16 BitsPerSample[8];
    TW_INT16 BitsPerPixel;
    TW_BOOL Planar;
    TW_INT16 PixelType;
    TW_UINT16 Compression;
};

// Holds edges, not sizes: the width is Right - Left and the height is Bottom - Top.
struct TW_FRAME {
    TW_FIX32 Left;
    TW_FIX32 Top;
    TW_FIX32 Right;
    TW_FIX32 Bottom;
};

struct TW_IMAGELAYOUT {
    TW_FRAME Frame;
    TW_UINT32 DocumentNumber;
    TW_UINT32 PageNumber;
    TW_UINT32 FrameNumber;
};

struct TW_SETUPMEMXFER {
    TW_UINT32 MinBufSize;
    TW_UINT32 MaxBufSize;
    TW_UINT32 Preferred;
};

// Flags decide how TheMem is read: TWMF_POINTER marks a direct address, TWMF_HANDLE a handle that
// must be locked first. The TWMF_ owner bits tell who frees it.
struct TW_MEMORY {
    TW_UINT32 Flags;
    TW_UINT32 Length;
    TW_MEMREF TheMem;
};

// Describes one piece of an image. Step between lines by BytesPerRow rather than by a width
// computed from Columns, since rows may be padded.
struct TW_IMAGEMEMXFER {
    TW_UINT16 Compression;
    TW_UINT32 BytesPerRow;
    TW_UINT32 Columns;
    TW_UINT32 Rows;
    TW_UINT32 XOffset;
    TW_UINT32 YOffset;
    TW_UINT32 BytesWritten;
    TW_MEMORY Memory;
};

struct TW_SETUPFILEXFER {
    TW_STR255 FileName;
    TW_UINT16 Format;
    TW_INT16 VRefNum;
};

#pragma pack(pop)

// Data groups.
constexpr TW_UINT32 DG_CONTROL = 0x0001, DG_IMAGE = 0x0002;

// Data argument types.
constexpr TW_UINT16 DAT_CAPABILITY = 0x0001, DAT_EVENT = 0x0002, DAT_IDENTITY = 0x0003, DAT_PARENT = 0x0004,
                    DAT_PENDINGXFERS = 0x0005, DAT_SETUPMEMXFER = 0x0006, DAT_SETUPFILEXFER = 0x0007,
                    DAT_STATUS = 0x0008, DAT_USERINTERFACE = 0x0009, DAT_IMAGEINFO = 0x0101, DAT_IMAGELAYOUT = 0x0102,
                    DAT_IMAGEMEMXFER = 0x0103, DAT_IMAGENATIVEXFER = 0x0104, DAT_IMAGEFILEXFER = 0x0105;

// Messages.
constexpr TW_UINT16 MSG_NULL = 0x0000, MSG_GET = 0x0001, MSG_GETCURRENT = 0x0002, MSG_GETDEFAULT = 0x0003,
                    MSG_GETFIRST = 0x0004, MSG_GETNEXT = 0x0005, MSG_SET = 0x0006, MSG_RESET = 0x0007,
                    MSG_XFERREADY = 0x0101, MSG_CLOSEDSREQ = 0x0102, MSG_CLOSEDSOK = 0x0103, MSG_OPENDSM = 0x0301,
                    MSG_CLOSEDSM = 0x0302, MSG_OPENDS = 0x0401, MSG_CLOSEDS = 0x0402, MSG_USERSELECT = 0x0403,
                    MSG_DISABLEDS = 0x0501, MSG_ENABLEDS = 0x0502, MSG_PROCESSEVENT = 0x0601, MSG_ENDXFER = 0x0701;

// Return codes.
constexpr TW_UINT16 TWRC_SUCCESS = 0, TWRC_FAILURE = 1, TWRC_CHECKSTATUS = 2, TWRC_CANCEL = 3, TWRC_DSEVENT = 4,
                    TWRC_NOTDSEVENT = 5, TWRC_XFERDONE = 6, TWRC_ENDOFLIST = 7;

// Condition codes.
constexpr TW_UINT16 TWCC_SUCCESS = 0, TWCC_BUMMER = 1, TWCC_LOWMEMORY = 2, TWCC_NODS = 3, TWCC_MAXCONNECTIONS = 4,
                    TWCC_OPERATIONERROR = 5, TWCC_BADCAP = 6, TWCC_BADPROTOCOL = 9, TWCC_BADVALUE = 10,
                    TWCC_SEQERROR = 11, TWCC_BADDEST = 12, TWCC_CAPUNSUPPORTED = 13, TWCC_CAPBADOPERATION = 14,
                    TWCC_CAPSEQERROR = 15, TWCC_DENIED = 16, TWCC_FILEEXISTS = 17, TWCC_FILENOTFOUND = 18,
                    TWCC_NOTEMPTY = 19, TWCC_PAPERJAM = 20, TWCC_PAPERDOUBLEFEED = 21;

// Container types.
constexpr TW_UINT16 TWON_ARRAY = 3, TWON_ENUMERATION = 4, TWON_ONEVALUE = 5, TWON_RANGE = 6, TWON_DONTCARE16 = 0xFFFF;
constexpr TW_UINT32 TWON_DONTCARE32 = 0xFFFFFFFF;

// Item types.
constexpr TW_UINT16 TWTY_INT8 = 0, TWTY_INT16 = 1, TWTY_INT32 = 2, TWTY_UINT8 = 3, TWTY_UINT16 = 4, TWTY_UINT32 = 5,
                    TWTY_BOOL = 6, TWTY_FIX32 = 7, TWTY_FRAME = 8, TWTY_STR32 = 9, TWTY_STR255 = 0x000C;

// Capabilities.
constexpr TW_UINT16 CAP_XFERCOUNT = 0x0001, ICAP_COMPRESSION = 0x0100, ICAP_PIXELTYPE = 0x0101, ICAP_UNITS = 0x0102,
                    ICAP_XFERMECH = 0x0103, CAP_CAPTION = 0x1001, CAP_FEEDERENABLED = 0x1002, CAP_FEEDERLOADED = 0x1003,
                    CAP_AUTOFEED = 0x1007, CAP_INDICATORS = 0x100B, CAP_PAPERDETECTABLE = 0x100D, CAP_DUPLEX = 0x1012,
                    CAP_DUPLEXENABLED = 0x1013, ICAP_AUTOBRIGHT = 0x1100, ICAP_BRIGHTNESS = 0x1101,
                    ICAP_CONTRAST = 0x1103, ICAP_FILTER = 0x1105, ICAP_GAMMA = 0x1108, ICAP_IMAGEFILEFORMAT = 0x110C,
                    ICAP_ORIENTATION = 0x1110, ICAP_PHYSICALWIDTH = 0x1111, ICAP_PHYSICALHEIGHT = 0x1112,
                    ICAP_XRESOLUTION = 0x1118, ICAP_YRESOLUTION = 0x1119, ICAP_PLANARCHUNKY = 0x111E,
                    ICAP_PIXELFLAVOR = 0x111F, ICAP_ROTATION = 0x1120, ICAP_SUPPORTEDSIZES = 0x1122,
                    ICAP_THRESHOLD = 0x1123, ICAP_XSCALING = 0x1124, ICAP_YSCALING = 0x1125, ICAP_BITDEPTH = 0x112B,
                    ICAP_UNDEFINEDIMAGESIZE = 0x113D, ICAP_AUTOMATICBORDERDETECTION = 0x1150,
                    ICAP_AUTOMATICDESKEW = 0x1151, ICAP_AUTOMATICROTATE = 0x1152;

// Capability values.
constexpr TW_UINT16 TWPT_BW = 0, TWPT_GRAY = 1, TWPT_RGB = 2;
constexpr TW_UINT16 TWUN_INCHES = 0;
// With chocolate a zero pixel is the darkest shade, with vanilla the lightest, so mixing them up
// yields a negative image.
constexpr TW_UINT16 TWPF_CHOCOLATE = 0, TWPF_VANILLA = 1;
constexpr TW_UINT16 TWSX_NATIVE = 0, TWSX_FILE = 1, TWSX_MEMORY = 2;
constexpr TW_UINT16 TWPC_CHUNKY = 0, TWPC_PLANAR = 1;
constexpr TW_UINT16 TWCP_NONE = 0;
constexpr TW_UINT16 TWFF_TIFF = 0, TWFF_PICT = 1, TWFF_BMP = 2, TWFF_XBM = 3, TWFF_JFIF = 4, TWFF_FPX = 5,
                    TWFF_TIFFMULTI = 6, TWFF_PNG = 7;
// Separate bits, meant to be combined: an owner with a kind, as in TWMF_APPOWNS | TWMF_POINTER =
// 0x0009.
constexpr TW_UINT32 TWMF_APPOWNS = 0x0001, TWMF_DSMOWNS = 0x0002, TWMF_DSOWNS = 0x0004, TWMF_POINTER = 0x0008,
                    TWMF_HANDLE = 0x0010;
constexpr TW_UINT16 TWLG_USA = 13, TWCY_USA = 1;
constexpr TW_BOOL TW_TRUE = 1, TW_FALSE = 0;

// The source manager's single entry. Origin is the application's identity, Dest the open
// source's (nullptr for the manager itself).
extern "C" TW_UINT16 DSM_Entry(TW_IDENTITY* Origin, TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                               TW_MEMREF Data);
using TDSMEntryProc = TW_UINT16 (*)(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

// FIX32 <-> double, rounding half away from zero.
inline TW_FIX32 ToFix32(double X) {
    // The cast truncates toward zero, so the half is added with the sign of X. The scaled value
    // must fit in int32_t, which limits X to roughly -32768 up to just under 32768; beyond that
    // the cast is undefined.
    const int32_t V = static_cast<int32_t>(X >= 0 ? X * 65536.0 + 0.5 : X * 65536.0 - 0.5);
    // The shift rounds down and the mask keeps the matching non-negative remainder. For 1.5, V =
    // 98304 gives Whole = 1, Frac = 32768; for -0.25, V = -16384 gives Whole = -1, Frac = 49152.
    return TW_FIX32{static_cast<TW_INT16>(V >> 16), static_cast<TW_UINT16>(V & 0xFFFF)};
}
// Needs no sign case: Whole = -1, Frac = 49152 gives -1 + 0.75 = -0.25.
inline double FromFix32(TW_FIX32 F) { return F.Whole + F.Frac / 65536.0; }
// A FIX32 kept in a 32-bit item slot of a container, byte for byte.
inline TW_UINT32 Fix32Bits(TW_FIX32 F) {
    // Copying the bytes avoids type-punning through a pointer. The result is not the scaled
    // number: on a little-endian machine 1.5 becomes 0x80000001, with Whole in the low half, so
    // such slots can't be compared or added as integers.
    TW_UINT32 B;
    std::memcpy(&B, &F, 4);
    return B;
}
// Exact inverse of Fix32Bits; pass the result to FromFix32 to get the number.
inline TW_FIX32 Fix32FromBits(TW_UINT32 B) {
    TW_FIX32 F;
    std::memcpy(&F, &B, 4);
    return F;
}

}  // namespace plat::twain
