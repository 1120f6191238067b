// Identification by header signature on hand-built headers (Phase One, MRW, Nucore, CONTAX,
// FUJIFILM, Rollei, X3F), the completion step (four-colour mosaic), and the reader's handling of
// unknown files, parameters-only reads and the EXIF-thumbnail shortcut.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/raw/rawcontext.h"
#include "imaging/formats/raw/rawreader.h"
#include "imaging/metadata/vlioparams.h"
#include "tests/imaging/formats/formatstestsupport.h"
#include "tests/imaging/formats/raw/rawtestsupport.h"

namespace {

using namespace velbrin;

// Builds small camera files in memory and checks what identification, photosite loading and the
// reader make of them. A signature test fills a zeroed File at fixed offsets, passes its bytes to
// Identify or straight to the loading call, and compares the fields left in the context. Bytes
// that are not written stay zero, and the TIFF blocks rely on this to end their directory chains.
// The writers overwrite B in place and do not grow it, so the constructor's size must cover the
// last byte written. The later tests start from pattern files of a given size instead, and the
// reader tests check parameters, bitmap and abort flag.
struct File {
    std::vector<uint8_t> B;
    explicit File(size_t N) : B(N, 0) {}
    void Put(size_t At, const void* P, size_t N) { std::memcpy(&B[At], P, N); }
    // The terminating zero is copied too, so the string needs strlen + 1 bytes. Signatures that
    // contain a zero must go through Put with an explicit length: strlen would stop at once on
    // "\0MRM".
    void Text(size_t At, const char* S) { Put(At, S, std::strlen(S) + 1); }
    void BE16(size_t At, uint32_t V) {
        B[At] = uint8_t(V >> 8);
        B[At + 1] = uint8_t(V);
    }
    // High half first: 3104 (0x0C20) becomes 00 00 0C 20.
    void BE32(size_t At, uint32_t V) {
        BE16(At, V >> 16);
        BE16(At + 2, V & 0xFFFF);
    }
    void LE16(size_t At, uint32_t V) {
        B[At] = uint8_t(V);
        B[At + 1] = uint8_t(V >> 8);
    }
    void LE32(size_t At, uint32_t V) {
        LE16(At, V & 0xFFFF);
        LE16(At + 2, V >> 16);
    }
};

// The stream lives only for this call while the context belongs to the caller, so the context's
// stream pointer is cleared before returning. A test that goes on to load samples must keep a
// stream of its own, as the Nucore test does.
bool Identify(const std::vector<uint8_t>& Bytes, TVLRawContext& Ctx) {
    plat::TMemoryStream S;
    qmtest::LoadStream(S, Bytes);
    const bool Ok = VLRAWIdentifyStream(S, Ctx);
    Ctx.Stream = nullptr;
    return Ok;
}

TEST(RawSignatures, PhaseOneHeaderGivesTheLightPhase) {
    File F(400);
    F.Put(0, "MMMMRawT", 8);
    // The skip value ends at 12, so 12 + 0 + 136 = 148 is the width; its four bytes end at 152,
    // and 12 more lead to the height at 164.
    F.BE32(8, 0);       // skip 0 + 136 bytes after it
    F.BE32(148, 3104);  // stored width
    F.BE32(164, 2060);  // stored height, 12 bytes further
    TVLRawContext Ctx;
    ASSERT_TRUE(Identify(F.B, Ctx));
    EXPECT_STREQ(Ctx.Make, "Phase One");
    EXPECT_STREQ(Ctx.Model, "LightPhase");
    // The visible frame is smaller than the stored one: 2060 - 12 rows and 3104 - 24 columns.
    EXPECT_EQ(Ctx.Height, 2048);
    EXPECT_EQ(Ctx.Width, 3080);
    EXPECT_EQ(Ctx.VisibleTop, 5);
    EXPECT_EQ(Ctx.VisibleLeft, 22);
    EXPECT_EQ(Ctx.CfaPattern, 0x94949494u);  // the top margin is odd
    EXPECT_EQ(Ctx.Loader, TVLRawLoaderId::lightphase_load_raw);
    EXPECT_EQ(Ctx.ClipLevel, 65535);
}

TEST(RawSignatures, MinoltaMrwHeaderAndItsTiffBlock) {
    File F(600);
    F.Put(0, "\0MRM", 4);
    F.BE32(4, 392);  // raw data at 392 + 8
    F.Put(8, "\0PRD", 4);
    F.BE32(12, 24);    // the PRD block's length
    F.BE16(24, 1000);  // stored height
    F.BE16(26, 1500);  // stored width
    F.Put(40, "\0TTW", 4);
    F.BE32(44, 100);  // the TIFF block's length: the white balance 100 + 12 bytes after it
    // The block starts at 48, so the balance is at 48 + 100 + 12 = 160. The two pairs are read in
    // opposite senses: red is first over second, blue is second over first.
    F.BE16(160, 256);
    F.BE16(162, 128);  // red 256 / 128
    F.BE16(164, 100);
    F.BE16(166, 150);  // blue 150 / 100
    // The TIFF block at 48, offsets from 48.
    F.Put(48, "MM\0*", 4);
    // Directory at 48 + 8 = 56 with two entries; the strings at 40 and 48 therefore land at 88 and
    // 96. The zero bytes at 82 mean that no directory follows.
    F.BE32(52, 8);
    F.BE16(56, 2);
    F.BE16(58, 271);
    F.BE16(60, 2);
    F.BE32(62, 8);
    F.BE32(66, 40);
    F.BE16(70, 272);
    F.BE16(72, 2);
    F.BE32(74, 9);
    F.BE32(78, 48);
    F.Text(88, "MINOLTA");
    F.Text(96, "DiMAGE 7");
    TVLRawContext Ctx;
    ASSERT_TRUE(Identify(F.B, Ctx));
    EXPECT_STREQ(Ctx.Make, "MINOLTA");
    EXPECT_STREQ(Ctx.Model, "DiMAGE 7");
    EXPECT_EQ(Ctx.RawDataPos, 400);
    EXPECT_EQ(Ctx.Height, 1000);
    EXPECT_EQ(Ctx.Width, 1500);
    EXPECT_FLOAT_EQ(Ctx.FileRedFactor, 2.0f);
    EXPECT_FLOAT_EQ(Ctx.FileBlueFactor, 1.5f);
    EXPECT_EQ(Ctx.Loader, TVLRawLoaderId::unpacked_be_low12);
    EXPECT_EQ(Ctx.ClipLevel, 15860);
    EXPECT_FLOAT_EQ(Ctx.ChannelMul[0], 1.42f);
}

TEST(RawSignatures, NucoreFilesAreDecodedLittleEndian) {
    // A 64-byte header, then 8 x 4 samples of two bytes each.
    File F(64 + 8 * 4 * 2);
    F.Put(0, "BR", 2);
    F.LE32(10, 64);
    F.LE32(18, 8);
    F.LE32(22, 4);
    for (int i = 0; i < 32; i++) F.LE16(64 + 2 * size_t(i), uint32_t(i * 100));
    plat::TMemoryStream S;
    qmtest::LoadStream(S, F.B);
    TVLRawContext Ctx;
    ASSERT_TRUE(VLRAWLoadPhotosites(S, Ctx));
    EXPECT_STREQ(Ctx.Make, "Nucore");
    EXPECT_STREQ(Ctx.Model, "RAW");
    EXPECT_EQ(Ctx.CfaPattern, 0x61616161u);
    // Each sample sits in the channel that FC names for its row and column, scaled by 4: sample 31
    // is 3100 in the file and 12400 in the image.
    for (int i = 0; i < 32; i++) EXPECT_EQ(Ctx.Image[size_t(i)][size_t(Ctx.FC(i / 8, i % 8))], i * 100 * 4) << i;

    // "BM" files are Nucore files only with 2834 twice at 38; a BMQ 2597 wide becomes 2598.
    File Q(8192);
    Q.Put(0, "BM", 2);
    Q.LE32(10, 4096);
    Q.LE32(18, 2597);
    Q.LE32(22, 1);
    Q.LE32(38, 2834);
    Q.LE32(42, 2834);
    TVLRawContext Bmq;
    ASSERT_TRUE(Identify(Q.B, Bmq));
    EXPECT_STREQ(Bmq.Model, "BMQ");
    EXPECT_EQ(Bmq.StoredWidth, 2598);
    EXPECT_EQ(Bmq.RawDataPos, 4096);
    // Only the second of the two values changes, so the refusal shows that one match is not
    // enough.
    Q.LE32(42, 72);
    TVLRawContext Bitmap;
    EXPECT_FALSE(Identify(Q.B, Bitmap));  // a plain bitmap file
}

TEST(RawSignatures, FujifilmHeaderLeadsToItsTiffBlock) {
    File F(300);
    F.Put(0, "FUJIFILM", 8);
    // The outer header is big-endian while the TIFF block inside it is little-endian, hence the
    // two kinds of writer in one file.
    F.BE32(84, 104);   // the TIFF block at 104 + 12
    F.BE32(100, 200);  // raw data
    F.Put(116, "II*\0", 4);
    F.LE32(120, 8);
    F.LE16(124, 2);
    F.LE16(126, 271);
    F.LE16(128, 2);
    F.LE32(130, 9);
    // Offsets count from 116: 116 + 40 = 156 for the make and 116 + 52 = 168 for the model.
    F.LE32(134, 40);
    F.LE16(138, 272);
    F.LE16(140, 2);
    F.LE32(142, 14);
    F.LE32(146, 52);
    F.Text(156, "FUJIFILM");
    F.Text(168, "FinePix S5000");
    TVLRawContext Ctx;
    ASSERT_TRUE(Identify(F.B, Ctx));
    EXPECT_STREQ(Ctx.Model, "FinePix S5000");
    EXPECT_EQ(Ctx.RawDataPos, 200);
    // The directory holds just make and model, so the frame size cannot come from the file's tags;
    // it follows from the recognised camera.
    EXPECT_EQ(Ctx.Height, 2499);
    EXPECT_EQ(Ctx.Width, 2500);
    EXPECT_EQ(Ctx.CfaPattern, 0x49494949u);
    EXPECT_EQ(Ctx.Loader, TVLRawLoaderId::finepix_s5000_load_raw);
}

// A Kodak TIFF: make and model in IFD 0, the raw image in a sub-directory of the given compression.
std::vector<uint8_t> KodakTiff(uint32_t Compression) {
    File F(400);
    F.Put(0, "II*\0", 4);
    F.LE32(4, 8);
    F.LE16(8, 3);
    // Writes one 12-byte little-endian directory entry. Value is an offset when the data exceed
    // four bytes, as for both strings. A short fits through LE32 as well, because its two bytes
    // come first in this byte order.
    auto Entry = [&](size_t At, uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
        F.LE16(At, Tag);
        F.LE16(At + 2, Type);
        F.LE32(At + 4, Count);
        F.LE32(At + 8, Value);
    };
    Entry(10, 271, 2, 6, 100);
    Entry(22, 272, 2, 8, 110);
    // Tag 330 points to the sub-directory at 200, which carries width, height, compression and
    // data offset; IFD 0 itself has no image size.
    Entry(34, 330, 4, 1, 200);
    F.Text(100, "KODAK");
    F.Text(110, "DCS315C");
    F.LE16(200, 4);
    Entry(202, 256, 4, 1, 16);
    Entry(214, 257, 4, 1, 8);
    Entry(226, 259, 3, 1, Compression);
    Entry(238, 273, 4, 1, 300);
    return F.B;
}

TEST(RawSignatures, KodakRowsChooseTheLoaderByCompression) {
    TVLRawContext Ctx;
    ASSERT_TRUE(Identify(KodakTiff(1), Ctx));
    EXPECT_STREQ(Ctx.Model, "DCS315C");
    EXPECT_EQ(Ctx.Width, 16);
    EXPECT_EQ(Ctx.Height, 8);
    EXPECT_EQ(Ctx.RawDataPos, 300);
    EXPECT_EQ(Ctx.BlackLevel, 32);
    EXPECT_EQ(Ctx.CfaPattern, 0x61616161u);
    EXPECT_EQ(Ctx.Loader, TVLRawLoaderId::kodak_easy_load_raw);
    TVLRawContext Unknown;
    // Only the compression differs from the accepted file, so the refusal comes from that value.
    EXPECT_FALSE(Identify(KodakTiff(5), Unknown));
}

TEST(RawSignatures, CamerasWithoutKnownValuesAreNotSupported) {
    File Contax(64);
    Contax.Put(25, "ARECOYK", 7);
    TVLRawContext A;
    // A refused camera still gets its make and a reason in NotSupported, which tells it apart from
    // a file that is not recognised.
    EXPECT_FALSE(Identify(Contax.B, A));
    EXPECT_STREQ(A.Make, "CONTAX");
    EXPECT_NE(A.NotSupported.find("N DIGITAL"), std::string::npos) << A.NotSupported;

    File Rollei(size_t{128} * 8);
    const char* Records[] = {"DSC-Image", "HDR=512", "X  =1316", "Y  =1030", "TX =80", "TY =60", "EOHD"};
    // The header is made of text records 128 bytes apart.
    for (size_t i = 0; i < 7; i++) Rollei.Text(128 * i, Records[i]);
    TVLRawContext B;
    EXPECT_FALSE(Identify(Rollei.B, B));
    EXPECT_STREQ(B.Make, "Rollei");
    EXPECT_STREQ(B.Model, "d530flex");
    // The raw data follow the header and an 80 x 60 thumbnail of two bytes a pixel: 512 + 9600 =
    // 10112. That is past the end of this 1024-byte file, so the position is worked out from the
    // records alone.
    EXPECT_EQ(B.RawDataPos, 512 + 80 * 60 * 2);
    EXPECT_EQ(B.StoredWidth, 1316);
    EXPECT_FALSE(B.NotSupported.empty());
}

TEST(RawSignatures, X3fPropertiesGiveTheSigmaCamera) {
    // The length 29 is explicit because the text contains zeros; without it the string would end
    // after "CAMMANUF".
    const std::string Props = std::string("CAMMANUF\0SIGMA\0CAMMODEL\0SD10\0", 29);
    // With 29 characters of two bytes, Text is 324 and Dir is 324 + 58 = 382, directly behind the
    // text.
    const size_t Section = 300, Text = Section + size_t{3} * 8, Dir = Text + 2 * Props.size();
    File F(Dir + 12);
    F.Put(0, "FOVb", 4);
    F.LE32(248, 2304);
    F.LE32(252, 1531);
    F.LE32(Section + 8, 0);
    for (size_t i = 0; i < Props.size(); i++) F.B[Text + 2 * i] = uint8_t(Props[i]);
    F.Put(Dir, "CAMF", 4);
    F.LE32(Dir + 4, uint32_t(Section));
    // The last four bytes of the file hold the position of the directory.
    F.LE32(Dir + 8, uint32_t(Dir));
    TVLRawContext Ctx;
    ASSERT_TRUE(Identify(F.B, Ctx));
    EXPECT_STREQ(Ctx.Make, "SIGMA");
    EXPECT_STREQ(Ctx.Model, "SD10");
    EXPECT_EQ(Ctx.Height, 1514);
    // Of 1531 stored rows, 7 are cut above and 10 below; of 2304 columns, 17 on the left and 16 on
    // the right.
    EXPECT_EQ(Ctx.VisibleTop, 7);
    EXPECT_EQ(Ctx.Width, 2271);
    EXPECT_EQ(Ctx.VisibleLeft, 17);
    EXPECT_EQ(Ctx.ThreeLayer, 1);
    // No mosaic pattern: the sensor has three layers, so a photosite is not limited to one colour.
    EXPECT_EQ(Ctx.CfaPattern, 0u);
    EXPECT_FLOAT_EQ(Ctx.ChannelMul[0], 1.179f * 2.07f);
    EXPECT_EQ(Ctx.Loader, TVLRawLoaderId::x3f_load_raw);
}

TEST(RawCompletion, FourColorRGBMakesTheSecondGreenChannelThree) {
    const std::vector<uint8_t> File = qmtest::RawPatternFile(787456);  // PC-CAM 600, GB/RG
    plat::TMemoryStream S;
    qmtest::LoadStream(S, File);
    TVLRawContext Ctx;
    // Must be set before identification, which builds the pattern and the multipliers from it.
    Ctx.FourColorRGB = 1;
    ASSERT_TRUE(VLRAWIdentifyStream(S, Ctx));
    EXPECT_EQ(Ctx.ChannelCount, 4);
    // Read from the low end in pairs of bits, 0x4B gives 3, 2 for an even row and 0, 1 for an odd
    // one. The plain GB/RG pattern would be 0x49, with channel 1 in both green places.
    EXPECT_EQ(Ctx.CfaPattern, 0x4B4B4B4Bu);
    EXPECT_EQ(Ctx.FC(0, 0), 3);  // the green of the blue row
    EXPECT_EQ(Ctx.FC(1, 1), 1);
    EXPECT_EQ(Ctx.ChannelMul[3], Ctx.ChannelMul[1]);
}

TEST(RawReader, AnUnknownFileKeepsWhatWasReadBefore) {
    TIOParamsVals P(nullptr);
    // Marker values: a reader that cleared or filled the parameters before recognising the file
    // would change them.
    P.RAW_Camera = "before";
    P.Width = 77;
    P.EXIF_Make = "kept";
    TVLBitmap B;
    std::atomic<bool> Abort{false};
    TProgressRec Pr;
    Pr.AbortFlag = &Abort;
    plat::TMemoryStream S;
    qmtest::LoadStream(S, std::vector<uint8_t>(1000, 9));
    VLReadCameraRAWStream(S, B, P, Pr, false);
    EXPECT_TRUE(Abort);
    EXPECT_EQ(P.RAW_Camera, "before");
    EXPECT_EQ(P.Width, 77);
    EXPECT_EQ(P.EXIF_Make, "kept");
}

TEST(RawReader, ParametersOnlyLeaveTheBitmapAlone) {
    const std::vector<uint8_t> File = qmtest::RawPatternFile(1976352);  // QV-2000UX
    plat::TMemoryStream S;
    qmtest::LoadStream(S, File);
    TIOParamsVals P(nullptr);
    TVLBitmap B(5, 5, vl24RGB);
    std::atomic<bool> Abort{false};
    TProgressRec Pr;
    Pr.AbortFlag = &Abort;
    VLReadCameraRAWStream(S, B, P, Pr, true);
    EXPECT_FALSE(Abort);
    // The picture is two columns and two rows smaller than the camera's frame.
    EXPECT_EQ(P.Width, 1632 - 2);
    EXPECT_EQ(P.Height, 1208 - 2);
    EXPECT_EQ(P.RAW_Camera, "Casio QV-2000UX ");
    EXPECT_EQ(B.GetWidth(), 5);

    // The 48-bit output keeps 16 bits a sample.
    P.IsNativePixelFormat = true;
    // The same stream is passed again without rewinding, and this time the 5 x 5 bitmap is
    // replaced by the decoded picture.
    VLReadCameraRAWStream(S, B, P, Pr, false);
    EXPECT_FALSE(Abort);
    EXPECT_EQ(B.PixelFormat(), vl48RGB);
    EXPECT_EQ(P.BitsPerSample, 16);
    EXPECT_EQ(B.GetWidth(), 1630);
}

}  // namespace
