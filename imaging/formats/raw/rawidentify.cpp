/*
 * Works out which camera wrote the open file and fills the decoding context with what a decoder
 * needs: stored and visible sizes, loader, colour filter pattern, multipliers, black and clip
 * levels. VLRawIdentify clears the context, picks a header reader from the first 32 bytes or falls
 * back on the file length, and then tidies the make and model texts. It sets general defaults,
 * which CameraTable, with KodakRows for Kodak, overwrites where a model differs. The closing steps
 * fill in missing stored sizes and adapt the matrix and pattern. The order matters, because later
 * stages test values that earlier ones left in the context.
 */
#include "imaging/formats/raw/rawidentify.h"

#include <cstring>
#include <string>

#include "imaging/core/vlbytes.h"
#include "imaging/formats/raw/rawdevelop.h"
#include "imaging/formats/raw/rawheaders.h"

namespace velbrin {

// Exact file lengths of headerless or unmarked files, consulted only when no signature matches.
// The lengths are all different, so at most one row applies. Several can be rebuilt from the sizes
// in CameraTable: 2260 x 1700 two-byte values give the 7684000 of the QV-4000, and 2080 x 1547
// single bytes give the 3217760 of the QV-3*00EX.
const TVLRawSizeRow VLRawFileSizeTable[16] = {
    {62464, "Kodak", "DC20"},        {124928, "Kodak", "DC20"},          {2465792, "NIKON", "E950"},
    {2940928, "NIKON", "E2100"},     {4771840, "NIKON", "E990"},         {5865472, "NIKON", "E4500"},
    {5869568, "NIKON", "E4300"},     {787456, "Creative", "PC-CAM 600"}, {1976352, "Casio", "QV-2000UX"},
    {3217760, "Casio", "QV-3*00EX"}, {6218368, "Casio", "QV-5700"},      {7684000, "Casio", "QV-4000"},
    {9313536, "Casio", "EX-P600"},   {4841984, "Pentax", "Optio S"},     {6114240, "Pentax", "Optio S4"},
    {12582980, "Sinar", ""},
};

namespace {

using L = TVLRawLoaderId;

void Mul(TVLRawContext& Ctx, float M0, float M1, float M2, float M3) {
    // A negative value leaves that multiplier as it was.
    const float M[4] = {M0, M1, M2, M3};
    // Zero is stored like any other factor; only a negative one is skipped. The D1X call (1.91,
    // -1, 1.22, -1) therefore changes channels 0 and 2 and leaves 1 and 3 at the default of 1.
    for (int i = 0; i < 4; i++)
        if (M[i] >= 0) Ctx.ChannelMul[i] = M[i];
}

// Returns false so that a table row can end with it directly. The message separates a known camera
// without values from a file that was not identified at all, since NotSupported is cleared when
// identification starts and is filled nowhere else here.
bool Unsupported(TVLRawContext& Ctx) {
    Ctx.NotSupported = std::string("camera RAW: ") + Ctx.Make + " " + Ctx.Model +
                       " is recognised but not supported (its camera values are not known)";
    Ctx.Loader = L::None;
    return false;
}

bool ModelIs(const TVLRawContext& Ctx, const char* M) { return VLRawTextIs(Ctx.Model, M); }

bool ModelIsAny(const TVLRawContext& Ctx, std::initializer_list<const char*> Ms) {
    for (const char* M : Ms)
        if (VLRawTextIs(Ctx.Model, M)) return true;
    return false;
}

// The Kodak and Minolta models whose white balance sits at a fixed place, read big-endian.
void FixedWhiteBalance(TVLRawContext& Ctx, int64_t Pos) {
    // The byte order must be set before the four values are read. Loader and clip level are
    // replaced too, so a caller that wants others has to set them after this call.
    Ctx.ByteOrder = VLRawOrderMM;
    Ctx.Loader = L::unpacked_be_low10;
    Ctx.ClipLevel = 15856;
    if (Ctx.SeekTo(Pos)) {
        // The four reads are separate declarators and so run from left to right; as arguments of
        // one call their order would not be fixed. Red is the first value over the third, blue the
        // second over the fourth. A zero divisor leaves the factor as it was.
        const uint16_t A = Ctx.Get2(), B = Ctx.Get2(), C = Ctx.Get2(), D = Ctx.Get2();
        if (C != 0) Ctx.FileRedFactor = float(A) / float(C);
        if (D != 0) Ctx.FileBlueFactor = float(B) / float(D);
    }
    // A file too short for this position only loses its white balance; the flag is cleared so that
    // the failure does not carry over into later reads.
    Ctx.ShortRead = false;
    Ctx.ChannelMul[0] = 1.42f;
    Ctx.ChannelMul[2] = 1.25f;
}

// The Kodak section: the model rows, the loader by compression, then the DC models. False when
// the compression is unknown.
bool KodakRows(TVLRawContext& Ctx) {
    // Kodak files start from this pattern instead of the general default. The model rows below
    // change it only for single-channel cameras, the luma-chroma compression and the early DC
    // models.
    Ctx.CfaPattern = 0x61616161;
    const char* M = Ctx.Model;
    if (ModelIs(Ctx, "NC2000F")) {
        Ctx.Width -= 4;
        Ctx.VisibleLeft = 1;
        Ctx.ChannelCount = 3;
        Mul(Ctx, 1.509f, -1, 2.686f, -1);
        Ctx.ToneCurveCount = 176;
    } else if (ModelIsAny(Ctx, {"EOSDCS3B", "EOSDCS1", "DCS420", "DCS460"})) {
        Ctx.Width -= 4;
        Ctx.VisibleLeft = 2;
    } else if (ModelIs(Ctx, "DCS460A")) {
        Ctx.Width -= 4;
        Ctx.VisibleLeft = 2;
        // One channel and a pattern of 0 mark a sensor without a colour filter. The zero also
        // keeps the four-colour step at the end of VLRawIdentify away from it.
        Ctx.ChannelCount = 1;
        Ctx.CfaPattern = 0;
    } else if (ModelIsAny(Ctx, {"DCS315C", "DCS330C"})) {
        Ctx.BlackLevel = 32;
    } else if (ModelIsAny(Ctx, {"DCS520C", "DCS620C"})) {
        Ctx.BlackLevel = 720;
    } else if (ModelIs(Ctx, "DCS560C")) {
        Ctx.BlackLevel = 750;
    } else if (ModelIs(Ctx, "DCS62$")) {
        Ctx.ChannelCount = 3;
        Mul(Ctx, 1.486f, -1, 1.28f, -1);
        Ctx.BlackLevel = 740;
        Ctx.CyanMagentaYellow = 1;
    } else if (ModelIs(Ctx, "DCS660C")) {
        Ctx.BlackLevel = 855;
    } else if (ModelIs(Ctx, "DCS660M")) {
        Ctx.ChannelCount = 1;
        Ctx.CfaPattern = 0;
        Ctx.BlackLevel = 855;
    } else if (ModelIs(Ctx, "DCS72$")) {
        Ctx.CyanMagentaYellow = 1;
    } else if (ModelIs(Ctx, "DCS760M")) {
        Ctx.ChannelCount = 1;
        Ctx.CfaPattern = 0;
    }
    // "DCS760C", "ProBack", "PB645C/H/M" and the "DCS Pro" models set nothing beyond the start.

    switch (Ctx.TiffCompression) {
        case 0:
        case 1: Ctx.Loader = L::kodak_easy_load_raw; break;
        case 7: Ctx.Loader = L::ljpeg_load_raw; break;
        // No loader is chosen here, so it stays None. Unless one of the DC branches below sets
        // one, VLRawIdentify turns the file away at its loader check.
        case 32867: break;
        case 65000:
            // 32803 is the TIFF photometric value for a colour filter array, so the data holds one
            // value per pixel. Other values go to the ycc loader, which gets even sizes: a height
            // of 1001 becomes 1002, and 1002 stays. There is no filter pattern left to describe.
            if (Ctx.TiffPhotometric == 32803) {
                Ctx.Loader = L::kodak_packed_load_raw;
            } else {
                Ctx.Loader = L::kodak_ycc_load_raw;
                Ctx.Height = (Ctx.Height + 1) & ~1;
                Ctx.Width = (Ctx.Width + 1) & ~1;
                Ctx.CfaPattern = 0;
            }
            break;
        default: return false;
    }

    // The two DC20 lengths of the size table fall on either side of this limit: 62464 gives rows
    // of 256 and 124928 gives rows of 512. The DC branches come after the compression switch so
    // that their loader wins. Files found by length have compression 0 and so pass the switch.
    const bool Small = Ctx.FileSize < 100000;
    if (ModelIs(Ctx, "DC20")) {
        Ctx.Height = 242;
        Ctx.Width = Small ? 249 : 501;
        Ctx.StoredWidth = Small ? 256 : 512;
        // The data starts one stored row and one byte into the file: at 257 for the small size and
        // 513 for the large one. With 242 rows of 512 the large data ends at 124417, inside the
        // 124928 bytes of the file.
        Ctx.RawDataPos = Ctx.StoredWidth + 1;
        Ctx.ChannelCount = 4;
        Ctx.CfaPattern = 0x8D8D8D8D;
        Ctx.Loader = L::kodak_easy_load_raw;
        Mul(Ctx, -1, 1.179f, 1.209f, 1.036f);
        VLRawSetMatrix(Ctx, TVLRawMatrix::DC20);
    } else if (std::strstr(M, "DC25")) {
        // M points into Ctx.Model, so the text is shortened only once the search has matched. A
        // test of M placed after this line would see the new name.
        VLRawSetText(Ctx.Model, "DC25");
        Ctx.Height = 242;
        Ctx.Width = Small ? 249 : 501;
        Ctx.StoredWidth = Small ? 256 : 512;
        Ctx.RawDataPos = Small ? 15681 : 15937;
        Ctx.ChannelCount = 4;
        Ctx.CfaPattern = 0xB4B4B4B4;
        Ctx.Loader = L::kodak_easy_load_raw;
    } else if (ModelIs(Ctx, "Digital Camera 40")) {
        VLRawSetText(Ctx.Model, "DC40");
        Ctx.Height = 512;
        Ctx.Width = 768;
        Ctx.RawDataPos = 1152;
        Ctx.Loader = L::radc_load_raw;
    } else if (std::strstr(M, "DC50")) {
        VLRawSetText(Ctx.Model, "DC50");
        Ctx.Height = 512;
        Ctx.Width = 768;
        Ctx.RawDataPos = 19712;
        Ctx.Loader = L::radc_load_raw;
    } else if (std::strstr(M, "DC120")) {
        VLRawSetText(Ctx.Model, "DC120");
        Ctx.Height = 976;
        Ctx.Width = 848;
        Ctx.Loader = Ctx.TiffCompression == 7 ? L::kodak_embedded_jpeg_load_raw : L::dc120_load_raw;
    }
    return true;
}

// The camera table. False when the identification fails here (unknown Kodak compression, or a
// model whose values are not known).
bool CameraTable(TVLRawContext& Ctx) {
    // The rows below that go by stored width need this flag, because another maker's sensor could
    // have the same width. The chain takes the first match, so the PowerShot models named above
    // are settled before their width is looked at.
    const bool Canon = VLRawTextIs(Ctx.Make, "Canon");
    if (ModelIs(Ctx, "PowerShot 600")) {
        Ctx.Height = 613;
        Ctx.Width = 854;
        Ctx.ChannelCount = 4;
        Ctx.CfaPattern = 0xE1E4E1E4;
        Ctx.Loader = L::ps600_load_raw;
        Mul(Ctx, 1.137f, 1.257f, -1, -1);
    } else if (ModelIsAny(Ctx, {"PowerShot A5", "PowerShot A5 Zoom"})) {
        Ctx.Height = 776;
        Ctx.Width = 960;
        Ctx.StoredWidth = 992;
        Ctx.ChannelCount = 4;
        Ctx.CfaPattern = 0x1E4E1E4E;
        Ctx.Loader = L::psa5_load_raw;
        Mul(Ctx, 1.5842f, 1.2966f, 1.0419f, -1);
        // NOLINTNEXTLINE(bugprone-branch-clone): one entry per camera, like the unsupported ones below
    } else if (ModelIsAny(Ctx, {"PowerShot A50", "PowerShot Pro70", "PowerShot Pro90 IS"})) {
        return Unsupported(Ctx);
    } else if (Canon && Ctx.StoredWidth == 2144) {
        Ctx.Height = 1550;
        Ctx.Width = 2088;
        Ctx.VisibleTop = 8;
        Ctx.VisibleLeft = 4;
        if (ModelIs(Ctx, "PowerShot G1")) {
            Ctx.ChannelCount = 4;
            Ctx.CfaPattern = 0xB4B4B4B4;
            Mul(Ctx, 1.446f, 1.405f, 1.016f, -1);
        } else {
            Ctx.ChannelCount = 3;
            Mul(Ctx, 1.785f, -1, 1.266f, -1);
        }
    } else if (Canon && (Ctx.StoredWidth == 2224 || Ctx.StoredWidth == 2376 || Ctx.StoredWidth == 2672)) {
        return Unsupported(Ctx);
    } else if (Canon && Ctx.StoredWidth == 3152) {
        Ctx.Height = 2056;
        Ctx.Width = 3088;
        Ctx.VisibleTop = 12;
        // The 64 columns on the left and the 3088 visible ones make up the whole stored width of
        // 3152.
        Ctx.VisibleLeft = 64;
        if (ModelIs(Ctx, "EOS Kiss Digital"))
            Mul(Ctx, 1.882f, -1, 1.094f, -1);
        else
            Mul(Ctx, 2.242f, -1, 1.245f, -1);
        Ctx.ClipLevel = 16000;
    } else if (Canon && (Ctx.StoredWidth == 3160 || Ctx.StoredWidth == 3344)) {
        return Unsupported(Ctx);
    } else if (ModelIsAny(Ctx, {"EOS-1D", "EOS-1DS"})) {
        return Unsupported(Ctx);
    } else if (ModelIsAny(Ctx, {"EOS-1D Mark II", "EOS 20D"})) {
        Ctx.StoredHeight = 2360;
        Ctx.StoredWidth = 3596;
        Ctx.VisibleTop = 12;
        Ctx.VisibleLeft = 74;
        // The visible size is whatever remains after the top and left margins: 2360 - 12 = 2348
        // rows and 3596 - 74 = 3522 columns. The stored sizes and margins must be set first.
        Ctx.Height = Ctx.StoredHeight - Ctx.VisibleTop;
        Ctx.Width = Ctx.StoredWidth - Ctx.VisibleLeft;
        Ctx.ChannelCount = 3;
        Ctx.CfaPattern = 0x94949494;
        Mul(Ctx, 1.95f, -1, 1.36f, -1);
    } else if (ModelIs(Ctx, "EOS-1Ds Mark II")) {
        Ctx.StoredHeight = 3349;
        Ctx.StoredWidth = 5108;
        Ctx.VisibleTop = 13;
        Ctx.VisibleLeft = 98;
        Ctx.Height = Ctx.StoredHeight - Ctx.VisibleTop;
        Ctx.Width = Ctx.StoredWidth - Ctx.VisibleLeft;
        Ctx.ChannelCount = 3;
        Ctx.CfaPattern = 0x94949494;
        Mul(Ctx, 1.609f, -1, 1.848f, -1);
        Ctx.ClipLevel = 14848;
    } else if (ModelIs(Ctx, "EOS D2000C")) {
        Ctx.ChannelMul[2] = 1.25f;
        Ctx.BlackLevel = 800;
    } else if (ModelIsAny(Ctx, {"D1", "D1H"})) {
        return Unsupported(Ctx);
    } else if (ModelIs(Ctx, "D1X")) {
        Ctx.Width = 4024;
        Ctx.ChannelCount = 3;
        Ctx.CfaPattern = 0x16161616;
        Mul(Ctx, 1.91f, -1, 1.22f, -1);
        Ctx.RepeatY = 2;
    } else if (ModelIs(Ctx, "D100")) {
        // Only the packed loader with this compression has the wider rows. The stored width must
        // be taken from Width before Width grows: a width of 3000 gives 3006 stored and 3003
        // visible.
        if (Ctx.TiffCompression == 34713 && Ctx.Loader == L::nikon_packed_load_raw) {
            Ctx.StoredWidth = Ctx.Width + 6;
            Ctx.Width += 3;
        }
        Ctx.ChannelCount = 3;
        Ctx.CfaPattern = 0x61616161;
        Mul(Ctx, 2.374f, -1, 1.677f, -1);
        Ctx.ClipLevel = 15632;
    } else if (ModelIsAny(Ctx, {"D2H", "D70"})) {
        return Unsupported(Ctx);
    } else if (ModelIs(Ctx, "E950")) {
        Ctx.Height = 1203;
        Ctx.Width = 1616;
        Ctx.ChannelCount = 4;
        Ctx.CfaPattern = 0x4B4B4B4B;
        Ctx.Loader = L::coolpix950_load_raw;
        Mul(Ctx, 1.18193f, -1, 1.16452f, 1.1725f);
        VLRawSetMatrix(Ctx, TVLRawMatrix::E950);
    } else if (ModelIs(Ctx, "E990")) {
        Ctx.Height = 1540;
        Ctx.Width = 2064;
        Ctx.ChannelCount = 4;
        // The file length cannot separate these two models, so the content decides. The other one
        // is renamed to E995 and gets no matrix of its own, which leaves it to
        // VLRawComplementaryMatrix at the end of VLRawIdentify.
        if (VLRawNikonE990(Ctx)) {
            Ctx.CfaPattern = 0xB4B4B4B4;
            Mul(Ctx, 1.196f, 1.246f, 1.018f, -1);
            VLRawSetMatrix(Ctx, TVLRawMatrix::E950);
        } else {
            Ctx.CfaPattern = 0xE1E1E1E1;
            VLRawSetText(Ctx.Model, "E995");
            Mul(Ctx, 1.253f, 1.178f, -1, 1.035f);
        }
    } else if (ModelIs(Ctx, "E2100")) {
        if (VLRawNikonE2100(Ctx)) {
            Ctx.Height = 1206;
            Ctx.Width = 1616;
            Ctx.Loader = L::coolpix2100_load_raw;
            Mul(Ctx, 1.945f, -1, 1.04f, -1);
        } else {
            Ctx.Height = 1204;
            Ctx.Width = 1616;
            Ctx.ChannelCount = 4;
            Ctx.CfaPattern = 0x4B4B4B4B;
            // This branch keeps the loader picked for NIKON in VLRawIdentify and gets its matrix
            // from the four-channel fallback there. The E2100 branch stays at three channels with
            // the default pattern.
            VLRawSetText(Ctx.Model, "E2500");
            Mul(Ctx, 1.3f, 1.3f, -1, 1.148f);
        }
    } else if (ModelIs(Ctx, "E4300")) {
        Ctx.Height = 1710;
        Ctx.Width = 2288;
        Ctx.ChannelCount = 3;
        Ctx.CfaPattern = 0x16161616;
        // Files of both cameras arrive here as E4300. Changing the make inside this branch does
        // not lead into the MINOLTA row further down, since the chain has already been decided, so
        // all values for the DiMAGE Z2 have to be set here.
        if (VLRawMinoltaZ2(Ctx)) {
            Ctx.Loader = L::coolpix2100_load_raw;
            VLRawSetText(Ctx.Make, "Minolta");
            VLRawSetText(Ctx.Model, "DiMAGE Z2");
        }
    } else if (ModelIs(Ctx, "E4500")) {
        // Measured on a file of the size table: 2288 x 1708 visible of 2288 x 1709 stored,
        // green-magenta / yellow-cyan.
        Ctx.Height = 1708;
        Ctx.Width = 2288;
        Ctx.StoredHeight = 1709;
        Ctx.StoredWidth = 2288;
        Ctx.ChannelCount = 4;
        Ctx.CfaPattern = 0xB4B4B4B4;
    } else if (ModelIsAny(Ctx, {"E5000", "E5700", "E5400", "E8700", "E8800"})) {
        return Unsupported(Ctx);
    } else if (ModelIs(Ctx, "FinePixS2Pro")) {
        Ctx.Height = 3584;
        Ctx.Width = 3583;
        Ctx.ChannelCount = 3;
        Ctx.CfaPattern = 0x61616161;
        Ctx.Loader = L::finepix_s2_load_raw;
        Mul(Ctx, 1.424f, -1, 1.718f, -1);
        Ctx.BlackLevel = 512;
    } else if (ModelIs(Ctx, "FinePix S5000")) {
        Ctx.Height = 2499;
        Ctx.Width = 2500;
        Ctx.ChannelCount = 3;
        Ctx.CfaPattern = 0x49494949;
        Ctx.Loader = L::finepix_s5000_load_raw;
        Mul(Ctx, 1.639f, -1, 1.438f, -1);
        Ctx.ClipLevel = 63488;
    } else if (ModelIsAny(Ctx, {"FinePix S7000", "FinePix E550", "FinePix F700", "FinePix S20Pro"})) {
        return Unsupported(Ctx);
    } else if (ModelIs(Ctx, "Digital Camera KD-400Z")) {
        Ctx.Height = 1712;
        Ctx.Width = 2312;
        Ctx.StoredWidth = 2336;
        Ctx.RawDataPos = 4034;
        FixedWhiteBalance(Ctx, 2032);
    } else if (ModelIs(Ctx, "Digital Camera KD-510Z")) {
        Ctx.Height = 1956;
        Ctx.Width = 2607;
        Ctx.StoredWidth = 2624;
        Ctx.RawDataPos = 4032;
        Ctx.CfaPattern = 0x61616161;
        FixedWhiteBalance(Ctx, 2032);
    } else if (VLRawTextIsCI(Ctx.Make, "MINOLTA")) {
        // Starting values for the whole make. The DiMAGE A and G rows below replace the loader and
        // clip level, the latter through FixedWhiteBalance, while other models keep these.
        Ctx.Loader = L::unpacked_be_low12;
        Mul(Ctx, 1.42f, -1, 1.25f, -1);
        Ctx.ClipLevel = 15860;
        if (VLRawTextStarts(Ctx.Model, "DiMAGE A")) {
            Ctx.Loader = L::bitpacked12_load_raw;
            // Both prefixes tested here are eight characters long, so index 8 is the first
            // character after them, or the closing zero when nothing follows.
            Ctx.ClipLevel = Ctx.Model[8] == '1' ? 15916 : 16380;
        } else if (VLRawTextStarts(Ctx.Model, "DiMAGE G")) {
            const char G = Ctx.Model[8];
            if (G == '4') {
                Ctx.RawDataPos = 5056;
                Ctx.Height = 1716;
                Ctx.Width = 2304;
                Ctx.CfaPattern = 0x61616161;
                FixedWhiteBalance(Ctx, 2078);
            } else if (G == '5') {
                Ctx.RawDataPos = 4016;
                Ctx.Height = 1956;
                Ctx.Width = 2607;
                Ctx.StoredWidth = 2624;
                Ctx.CfaPattern = 0x61616161;
                FixedWhiteBalance(Ctx, 1936);
            } else if (G == '6') {
                Ctx.RawDataPos = 4032;
                Ctx.Height = 2136;
                Ctx.Width = 2848;
                Ctx.CfaPattern = 0x61616161;
                FixedWhiteBalance(Ctx, 2030);
            }
        }
    } else if (ModelIs(Ctx, "*ist D")) {
        return Unsupported(Ctx);
    } else if (ModelIs(Ctx, "Optio S")) {
        // Measured: 2068 x 1544 visible; rows of 3136 bytes (2090 twelve-bit values and padding).
        Ctx.Height = 1544;
        Ctx.Width = 2068;
        Ctx.StoredHeight = 1544;
        // For this loader the stored width counts bytes, not pixels. 3136 x 1544 is exactly the
        // 4841984 bytes of the size table, and the Optio S4 (3520 x 1737) and EX-P600 (4288 x
        // 2172) rows match their lengths in the same way.
        Ctx.StoredWidth = 3136;
        Ctx.Loader = L::bitpacked12_load_raw;
    } else if (ModelIs(Ctx, "Optio S4")) {
        // Measured: 2324 x 1737 visible; rows of 3520 bytes.
        Ctx.Height = 1737;
        Ctx.Width = 2324;
        Ctx.StoredHeight = 1737;
        Ctx.StoredWidth = 3520;
        Ctx.Loader = L::bitpacked12_load_raw;
    } else if (VLRawTextIs(Ctx.Make, "Phase One")) {
        // The back is recognised by its stored height alone. An unlisted height keeps the full
        // stored size with no margins and the multipliers at 1.
        switch (Ctx.StoredHeight) {
            case 2060:
                VLRawSetText(Ctx.Model, "LightPhase");
                Ctx.Height = 2048;
                Ctx.Width = 3080;
                Ctx.VisibleTop = 5;
                Ctx.VisibleLeft = 22;
                Mul(Ctx, 1.331f, -1, 1.154f, -1);
                break;
            case 2682:
                VLRawSetText(Ctx.Model, "H10");
                Ctx.Height = 2672;
                Ctx.Width = 4012;
                Ctx.VisibleTop = 5;
                Ctx.VisibleLeft = 26;
                break;
            case 4128:
                VLRawSetText(Ctx.Model, "H20");
                Ctx.Height = 4098;
                Ctx.Width = 4098;
                Ctx.VisibleTop = 20;
                Ctx.VisibleLeft = 26;
                Mul(Ctx, 1.963f, -1, 1.43f, -1);
                break;
            case 5488:
                VLRawSetText(Ctx.Model, "H25");
                Ctx.Height = 5458;
                Ctx.Width = 4098;
                Ctx.VisibleTop = 20;
                Ctx.VisibleLeft = 26;
                Mul(Ctx, 2.8f, -1, 1.2f, -1);
                break;
            default: break;
        }
        // The pattern is counted from the first visible row, so an odd top margin swaps its two
        // rows: a margin of 5 takes 0x94949494 and a margin of 20 takes 0x49494949. The left
        // margins above are all even and do not shift it.
        Ctx.CfaPattern = (Ctx.VisibleTop & 1) ? 0x94949494 : 0x49494949;
        Ctx.Loader = L::lightphase_load_raw;
        Ctx.ClipLevel = 65535;
    } else if (ModelIs(Ctx, "Ixpress")) {
        return Unsupported(Ctx);
    } else if (VLRawTextIs(Ctx.Make, "Sinar") && std::memcmp(Ctx.Head, "8BPS", 4) == 0) {
        // A size of 2^31 or more turns negative in the cast and is then refused by the size check
        // in VLRawIdentify. The data starts at 68: the 12582980 bytes of the size table are 68
        // plus 6291456 two-byte values.
        Ctx.Height = int32_t(Ctx.Sget4(Ctx.Head + 14));
        Ctx.Width = int32_t(Ctx.Sget4(Ctx.Head + 18));
        Ctx.RawDataPos = 68;
        Ctx.ChannelCount = 3;
        Ctx.CfaPattern = 0x61616161;
        Ctx.Loader = L::unpacked_be16;
        Ctx.ClipLevel = 65535;
    } else if (VLRawTextIs(Ctx.Make, "Leaf")) {
        // An upright frame has its pattern turned along with it; a wide one keeps the default.
        if (Ctx.Width < Ctx.Height) Ctx.CfaPattern = 0x16161616;
        Ctx.Loader = L::unpacked_be16;
        Mul(Ctx, 1.1629f, -1, 1.3556f, -1);
        Ctx.ClipLevel = 65535;
    } else if (ModelIsAny(Ctx, {"DIGILUX 2", "DMC-LC1", "E-1", "E-10"}) || VLRawTextStarts(Ctx.Model, "E-20") ||
               ModelIsAny(Ctx, {"C5050Z", "C5060WZ", "C8080WZ", "N DIGITAL"})) {
        return Unsupported(Ctx);
    } else if (ModelIs(Ctx, "DSC-F828")) {
        Ctx.Height = 2460;
        Ctx.Width = 3288;
        Ctx.StoredWidth = 3360;
        Ctx.VisibleLeft = 5;
        Ctx.ChannelCount = 4;
        Ctx.CfaPattern = 0xB4B4B4B4;
        Ctx.Loader = L::sony_srf_load_raw;
        Mul(Ctx, 1.512f, 1.02f, 1.405f, -1);
        VLRawSetMatrix(Ctx, TVLRawMatrix::SonyF828);
    } else if (!VLRawTextIsCI(Ctx.Make, "KODAK")) {
        if (VLRawTextIs(Ctx.Make, "Rollei")) {
            return Unsupported(Ctx);
        } else if (VLRawTextIs(Ctx.Make, "SIGMA")) {
            // Height and width are matched separately because the two heights can occur with
            // either width. An unlisted size is shown in full.
            if (Ctx.StoredHeight == 763) {
                Ctx.Height = 756;
                Ctx.VisibleTop = 2;
            } else if (Ctx.StoredHeight == 1531) {
                Ctx.Height = 1514;
                Ctx.VisibleTop = 7;
            }
            if (Ctx.StoredWidth == 1152) {
                Ctx.Width = 1136;
                Ctx.VisibleLeft = 8;
            } else if (Ctx.StoredWidth == 2304) {
                Ctx.Width = 2271;
                Ctx.VisibleLeft = 17;
            }
            Ctx.ChannelCount = 3;
            Ctx.CfaPattern = 0;
            Ctx.Loader = L::x3f_load_raw;
            Mul(Ctx, 1.179f, -1, 0.713f, -1);
            if (ModelIs(Ctx, "SD10")) {
                // These factors multiply the ones just set, so they must follow the Mul call: red
                // becomes 1.179 x 2.07, about 2.44, and blue 0.713 x 2.3, about 1.64.
                Ctx.ChannelMul[0] *= 2.07f;
                Ctx.ChannelMul[2] *= 2.3f;
            }
            Ctx.ThreeLayer = 1;
            // Rows are doubled when the image is more than twice as wide as it is high. 2271 x 756
            // is doubled, as 1512 is below 2271, while 2271 x 1514 and 1136 x 756 are not. The
            // 64-bit product keeps a large height from overflowing.
            if (2 * int64_t(Ctx.Height) < Ctx.Width) Ctx.RepeatY = 2;
            VLRawSetMatrix(Ctx, TVLRawMatrix::Foveon);
            Ctx.ClipLevel = 5600;
        } else if (ModelIs(Ctx, "PC-CAM 600")) {
            // Measured on a file of the size table: 1024 x 768 visible of 1024 x 769 stored, the
            // first row not shown; green-blue / red-green.
            Ctx.Height = 768;
            Ctx.Width = 1024;
            Ctx.StoredWidth = 1024;
            Ctx.StoredHeight = 769;
            Ctx.RawDataPos = 1024;
            Ctx.CfaPattern = 0x49494949;
            Ctx.Loader = L::eight_bit_load_raw;
        } else if (ModelIs(Ctx, "QV-2000UX")) {
            // Measured: 1632 x 1208 visible of 1632 x 1211 stored, from the third row.
            Ctx.Height = 1208;
            Ctx.Width = 1632;
            Ctx.StoredWidth = 1632;
            Ctx.StoredHeight = 1211;
            Ctx.RawDataPos = 2 * 1632;
            Ctx.Loader = L::eight_bit_load_raw;
        } else if (ModelIs(Ctx, "QV-3*00EX")) {
            // Measured: 2070 x 1546 visible of 2080 x 1547 stored.
            Ctx.Height = 1546;
            Ctx.Width = 2070;
            Ctx.StoredWidth = 2080;
            Ctx.StoredHeight = 1547;
            Ctx.Loader = L::eight_bit_load_raw;
        } else if (ModelIs(Ctx, "QV-4000")) {
            // Measured: 2260 x 1700, ten significant bits in the high end of each value.
            Ctx.Height = 1700;
            Ctx.Width = 2260;
            Ctx.StoredWidth = 2260;
            Ctx.StoredHeight = 1700;
            Ctx.Loader = L::unpacked_be_high12;
        } else if (ModelIs(Ctx, "QV-5700")) {
            Ctx.Height = 1924;
            Ctx.Width = 2576;
            Ctx.Loader = L::qv5700_load_raw;
        } else if (ModelIs(Ctx, "EX-P600")) {
            // Measured: 2844 x 2142 visible of 2172 stored rows of 4288 bytes.
            Ctx.Height = 2142;
            Ctx.StoredHeight = 2172;
            Ctx.Width = 2844;
            Ctx.StoredWidth = 4288;
            Ctx.Loader = L::bitpacked12_load_raw;
        } else if (VLRawTextIs(Ctx.Make, "Nucore")) {
            Ctx.CfaPattern = 0x61616161;
            Ctx.Loader = L::nucore_load_raw;
        }
    } else {
        return KodakRows(Ctx);
    }
    // A make or model without a row also ends here with true. Its loader is then still the one set
    // before the table, which is None except for Canon and NIKON, and VLRawIdentify rejects None.
    return true;
}

void TrimRight(char* S) {
    // Only blanks are removed. A text made up of blanks alone becomes empty, which for the make
    // means that the file is refused.
    size_t N = std::strlen(S);
    while (N > 0 && S[N - 1] == ' ') S[--N] = 0;
}

}  // namespace

bool VLRawIdentify(TVLRawContext& Ctx) {
    Ctx.StoredHeight = Ctx.StoredWidth = 0;
    std::memset(Ctx.Make, 0, sizeof Ctx.Make);
    std::memset(Ctx.Model, 0, sizeof Ctx.Model);
    std::memset(Ctx.ModelExtra, 0, sizeof Ctx.ModelExtra);
    std::memset(Ctx.WhiteBlock, 0, sizeof Ctx.WhiteBlock);
    Ctx.FileRedFactor = Ctx.FileBlueFactor = 0;
    Ctx.RawDataPos = Ctx.ToneCurvePos = Ctx.TiffCompression = Ctx.StuffedFF = 0;
    Ctx.NotSupported.clear();
    Ctx.ShortRead = false;

    if (!Ctx.SeekTo(0)) return false;
    // The zero fill lets a file shorter than 32 bytes be compared against the signatures below
    // without reading stale bytes. Four bytes are the least accepted.
    std::memset(Ctx.Head, 0, sizeof Ctx.Head);
    const int64_t HeadRead = Ctx.ReadBytes(Ctx.Head, 32);
    Ctx.ShortRead = false;
    if (HeadRead < 4) return false;
    const uint8_t* Head = Ctx.Head;
    Ctx.ByteOrder = VLGetBE16(Head);
    const int64_t HLen = Ctx.Sget4(Head + 2);
    const int64_t FSize = Ctx.FileSize;
    Ctx.IsCIFF = std::memcmp(Head + 6, "HEAPCCDR", 8) == 0;

    // Reads the BMP-style fields at 10 (data offset), 14 (skipped), 18 (width) and 22 (height).
    // The offset is added to RawDataPos, so the caller sets the starting value and the model
    // first.
    auto NucoreStep = [&]() {
        VLRawSetText(Ctx.Make, "Nucore");
        Ctx.ByteOrder = VLRawOrderII;
        if (Ctx.SeekTo(10)) {
            Ctx.RawDataPos += int32_t(Ctx.Get4());
            Ctx.Get4();
            Ctx.StoredWidth = int32_t(Ctx.Get4());
            Ctx.StoredHeight = int32_t(Ctx.Get4());
        }
        // Only the BMQ model begins with B. Its caller starts RawDataPos at 4096, so for this
        // width the subtraction brings it back to the plain offset stored in the file.
        if (Ctx.Model[0] == 'B' && Ctx.StoredWidth == 2597) {
            Ctx.StoredWidth = 2598;
            Ctx.RawDataPos -= 4096;
        }
        Ctx.ShortRead = false;
    };

    // This search must come before the byte-order test, because a file that begins with this mark
    // also begins with MM and would be scanned as TIFF. The mark may sit anywhere in the first 32
    // bytes, and the positions below count from it.
    const void* Phase = memmem(Head, 32, "MMMMRawT", 8);
    if (Phase != nullptr) {
        const int64_t P = static_cast<const uint8_t*>(Phase) - Head;
        VLRawSetText(Ctx.Make, "Phase One");
        Ctx.RawDataPos = int32_t(P);
        if (Ctx.SeekTo(P + 8)) {
            const int64_t X = Ctx.Get4();
            if (Ctx.Skip(X + 136)) {
                Ctx.StoredWidth = int32_t(Ctx.Get4());
                Ctx.Skip(12);
                Ctx.StoredHeight = int32_t(Ctx.Get4());
            }
        }
    } else if (Ctx.ByteOrder == VLRawOrderII || Ctx.ByteOrder == VLRawOrderMM) {
        if (Ctx.IsCIFF) {
            Ctx.RawDataPos = int32_t(HLen);
            // The heap runs from the end of the header to the end of the file. A header length of
            // zero or one past the end leaves the make empty, and the file is refused.
            if (HLen > 0 && HLen < FSize) VLRawParseCiff(Ctx, HLen, FSize - HLen);
        } else {
            VLRawParseTiff(Ctx, 0);
            // A NIKON file whose scan found no width has nothing to decode; emptying the make
            // sends it to the refusal below.
            if (VLRawTextStarts(Ctx.Make, "NIKON") && Ctx.StoredWidth == 0) Ctx.Make[0] = 0;
        }
    } else if (std::memcmp(Head, "\0MRM", 4) == 0) {
        VLRawParseTiff(Ctx, 48);
        // These header values are read after the TIFF scan so that they replace any position and
        // sizes it found.
        Ctx.RawDataPos = int32_t(Ctx.Sget4(Head + 4) + 8);
        Ctx.StoredHeight = Ctx.Sget2(Head + 24);
        Ctx.StoredWidth = Ctx.Sget2(Head + 26);
        // Two length fields are stepped over to reach the white balance. Here the middle two
        // values are the divisors, unlike in FixedWhiteBalance: red is the first over the second,
        // blue the fourth over the third. A zero divisor leaves the factor at 0.
        if (Ctx.SeekTo(12)) {
            const int64_t X = Ctx.Get4();
            if (Ctx.Skip(X + 4)) {
                const int64_t Y = Ctx.Get4();
                if (Ctx.Skip(Y + 12)) {
                    const uint16_t A = Ctx.Get2(), B = Ctx.Get2(), C = Ctx.Get2(), D = Ctx.Get2();
                    if (B != 0) Ctx.FileRedFactor = float(A) / float(B);
                    if (C != 0) Ctx.FileBlueFactor = float(D) / float(C);
                }
            }
        }
    } else if (std::memcmp(Head, "\xFF\xD8\xFF\xE1", 4) == 0 && std::memcmp(Head + 6, "Exif", 4) == 0) {
        // The seek lands just behind the EXIF segment. In an ordinary JPEG the next marker starts
        // there with 0xFF, so such a file is left without a make and refused. The TIFF data begins
        // at 12, after the six bytes of the Exif mark.
        if (Ctx.SeekTo(4 + Ctx.Sget2(Head + 4)) && Ctx.GetByte() != 0xFF) VLRawParseTiff(Ctx, 12);
    } else if (std::memcmp(Head, "BM", 2) == 0) {
        Ctx.RawDataPos = 4096;
        Ctx.ByteOrder = VLRawOrderII;
        // Offsets 38 and 42 hold the horizontal and vertical resolution of a BMP. Other bitmaps
        // fail this test, keep an empty make and are refused.
        if (Ctx.SeekTo(38) && Ctx.Get4() == 2834 && Ctx.Get4() == 2834 && !Ctx.ShortRead) {
            VLRawSetText(Ctx.Model, "BMQ");
            NucoreStep();
        }
    } else if (std::memcmp(Head, "BR", 2) == 0) {
        VLRawSetText(Ctx.Model, "RAW");
        NucoreStep();
    } else if (std::memcmp(Head + 25, "ARECOYK", 7) == 0) {
        VLRawSetText(Ctx.Make, "CONTAX");
        VLRawSetText(Ctx.Model, "N DIGITAL");
    } else if (std::memcmp(Head, "FUJIFILM", 8) == 0) {
        if (Ctx.SeekTo(84)) {
            const int64_t Base = int64_t(Ctx.Get4()) + 12;
            VLRawParseTiff(Ctx, Base);
        }
        // Set after the scan so that the position at 100 is read big-endian whatever order the
        // scan left behind.
        Ctx.ByteOrder = VLRawOrderMM;
        if (Ctx.SeekTo(100)) Ctx.RawDataPos = int32_t(Ctx.Get4());
    } else if (std::memcmp(Head, "DSC-Image", 9) == 0) {
        VLRawParseRollei(Ctx);
    } else if (std::memcmp(Head, "FOVb", 4) == 0) {
        VLRawParseFoveon(Ctx);
    } else {
        for (const TVLRawSizeRow& Row : VLRawFileSizeTable)
            if (Row.Size == FSize) {
                VLRawSetText(Ctx.Make, Row.Make);
                VLRawSetText(Ctx.Model, Row.Model);
            }
    }
    // A header scan cut short is not a failure in itself; whether a make was found decides.
    Ctx.ShortRead = false;

    // Each word replaces the whole make, so the order counts: "Konica Minolta Camera, Inc."
    // becomes "Minolta", and "Konica" is then no longer found. The search respects case, which is
    // why both spellings of Minolta are listed.
    for (const char* Word : {"Canon", "NIKON", "Kodak", "PENTAX", "MINOLTA", "Minolta", "Konica"})
        if (std::strstr(Ctx.Make, Word)) VLRawSetText(Ctx.Make, Word);
    if (VLRawTextStarts(Ctx.Make, "KODAK")) {
        Ctx.Make[16] = 0;
        Ctx.Model[16] = 0;
    }
    TrimRight(Ctx.Make);
    TrimRight(Ctx.Model);
    const size_t MakeLen = std::strlen(Ctx.Make);
    // Removes the make and the character after it from the model: "Canon EOS 20D" loses six
    // characters and becomes "EOS 20D". A model equal to the make is cut by its own length and
    // becomes empty. This relies on the make having been shortened and trimmed above, as in "NIKON
    // D100" with a make of "NIKON CORPORATION".
    if (MakeLen > 0 && std::strncmp(Ctx.Model, Ctx.Make, MakeLen) == 0) {
        const size_t Cut = std::min(MakeLen + 1, std::strlen(Ctx.Model));
        std::memmove(Ctx.Model, Ctx.Model + Cut, 64 - Cut);
        std::memset(Ctx.Model + 64 - Cut, 0, Cut);
    }
    if (Ctx.Make[0] == 0) return false;

    // Defaults for a three-channel camera that shows its full stored area. They must precede
    // CameraTable, whose rows set only what differs.
    Ctx.Loader = L::None;
    Ctx.Height = Ctx.StoredHeight;
    Ctx.Width = Ctx.StoredWidth;
    Ctx.VisibleTop = Ctx.VisibleLeft = 0;
    Ctx.ChannelCount = 3;
    Ctx.CfaPattern = 0x94949494;
    Ctx.BlackLevel = 0;
    Ctx.CyanMagentaYellow = Ctx.ThreeLayer = Ctx.UseMatrix = 0;
    for (float& M : Ctx.ChannelMul) M = 1;
    std::memset(Ctx.ColorMatrix, 0, sizeof Ctx.ColorMatrix);
    Ctx.RepeatX = Ctx.RepeatY = 1;
    Ctx.ClipLevel = 16384;

    if (VLRawTextIs(Ctx.Make, "Canon")) {
        if (!Ctx.IsCIFF) {
            Ctx.CfaPattern = 0x61616161;
            Ctx.Loader = L::ljpeg_load_raw;
        } else if (Ctx.StoredWidth != 0) {
            Ctx.Loader = L::canon_compressed_load_raw;
        }
    } else if (VLRawTextIs(Ctx.Make, "NIKON")) {
        Ctx.Loader = VLRawNikonIsCompressed(Ctx) ? L::nikon_compressed_load_raw : L::nikon_packed_load_raw;
    }

    if (!CameraTable(Ctx)) return false;
    Ctx.ShortRead = false;

    if (Ctx.Loader == L::None || Ctx.Height <= 0 || Ctx.Width <= 0) return false;
    // Missing stored sizes are filled in only after CameraTable, because its rows test the values
    // that came from the file. A row that sets just the visible size thus gets a stored area of
    // the same size.
    if (Ctx.StoredHeight == 0) Ctx.StoredHeight = Ctx.Height;
    if (Ctx.StoredWidth == 0) Ctx.StoredWidth = Ctx.Width;
    // This must run before the four-colour step, which also raises the channel count to 4 and
    // would otherwise be taken for a camera with a four-colour filter.
    if (Ctx.ChannelCount == 4 && !Ctx.UseMatrix) VLRawComplementaryMatrix(Ctx);
    if (Ctx.UseMatrix)
        for (int32_t c = 0; c < Ctx.ChannelCount; c++) {
            // Scaling comes before the green column is split, so the copy made for channel 3
            // already carries it.
            Ctx.ColorMatrix[0][c] *= Ctx.RedScale;
            Ctx.ColorMatrix[2][c] *= Ctx.BlueScale;
        }
    if (Ctx.FourColorRGB && Ctx.CfaPattern && Ctx.ChannelCount == 3) {
        // Each four-bit group holds two channel numbers of two bits. Green beside blue, 9 or 6,
        // has its 1 changed to 3, giving 11 or 14, while green beside red stays 1. So 0x94949494
        // becomes 0xB4B4B4B4. A pattern of 0 is excluded by the condition above.
        uint32_t P = Ctx.CfaPattern, Q = 0;
        for (int32_t i = 0; i < 32; i += 4) {
            uint32_t G = (P >> i) & 15;
            if (G == 9)
                G = 11;
            else if (G == 6)
                G = 14;
            Q |= G << i;
        }
        Ctx.CfaPattern = Q;
        Ctx.ChannelCount = 4;
        Ctx.ChannelMul[3] = Ctx.ChannelMul[1];
        if (Ctx.UseMatrix)
            for (auto& Row : Ctx.ColorMatrix) {
                // Two channels now add up to green, so each takes half: a coefficient of 0.8
                // becomes 0.4 and 0.4, and the result is unchanged.
                Row[1] /= 2;
                Row[3] = Row[1];
            }
    }
    // Leaves the file at the start of the raw data for the loader; a position that cannot be
    // reached makes the identification fail.
    if (!Ctx.SeekTo(Ctx.RawDataPos)) return false;
    Ctx.ShortRead = false;
    return true;
}

}  // namespace velbrin
