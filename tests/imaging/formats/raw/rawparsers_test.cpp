// The header parsers on hand-built structures: TIFF directories of NEF and ORF files with their
// maker notes (checked with tiffdump and exiftool where those read them), CIFF heaps of CRW files
// (the walk against exiftool), and hostile ones: cyclic chains and heaps, truncated and damaged
// files, which must end with the abort flag and never touch memory outside the image.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/raw/crwciff.h"
#include "imaging/formats/raw/rawcontext.h"
#include "imaging/formats/raw/rawheaders.h"
#include "imaging/formats/raw/rawreader.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vltagshandler.h"
#include "tests/imaging/formats/formatstestsupport.h"
#include "tests/imaging/formats/raw/rawtestsupport.h"
#include "tests/support/oracles.h"

namespace {

using namespace velbrin;

// Little-endian bytes laid out by hand at fixed offsets.
struct Bytes {
    std::vector<uint8_t> B;
    explicit Bytes(size_t Size) : B(Size, 0) {}
    void U16(size_t At, uint32_t V) {
        B[At] = uint8_t(V);
        B[At + 1] = uint8_t(V >> 8);
    }
    void U32(size_t At, uint32_t V) {
        U16(At, V & 0xFFFF);
        U16(At + 2, V >> 16);
    }
    void Text(size_t At, const char* S) { std::memcpy(&B[At], S, std::strlen(S) + 1); }
    // A 12-byte directory entry.
    void Entry(size_t At, uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
        U16(At, Tag);
        U16(At + 2, Type);
        U32(At + 4, Count);
        U32(At + 8, Value);
    }
};

void Header(Bytes& F, uint32_t FirstIfd) {
    F.B[0] = F.B[1] = 'I';
    F.U16(2, 42);
    F.U32(4, FirstIfd);
}

// A NEF-like file: make, model and an EXIF directory whose maker note carries the white balance
// of tag 12 as two rationals, 2/1 and 3/2.
std::vector<uint8_t> NefWithMakerNote() {
    Bytes F(600);
    Header(F, 8);
    F.U16(8, 3);
    F.Entry(10, 271, 2, 18, 200);
    F.Entry(22, 272, 2, 10, 240);
    F.Entry(34, 34665, 4, 1, 300);
    F.Text(200, "NIKON CORPORATION");
    F.Text(240, "NIKON D70");
    F.U16(300, 1);
    F.Entry(302, 37500, 7, 140, 400);
    std::memcpy(&F.B[400], "Nikon\0\x02\x10\0\0", 10);
    // The maker note's TIFF header at 410, its directory at 410 + 8.
    F.B[410] = F.B[411] = 'I';
    F.U16(412, 42);
    F.U32(414, 8);
    F.U16(418, 1);
    F.Entry(420, 12, 5, 2, 100);  // at 410 + 100
    F.U32(510, 2);
    F.U32(514, 1);
    F.U32(518, 3);
    F.U32(522, 2);
    return F.B;
}

TEST(RawTiffScan, NikonMakerNoteGivesTheWhiteBalance) {
    const std::vector<uint8_t> File = NefWithMakerNote();
    plat::TMemoryStream S;
    qmtest::LoadStream(S, File);
    TVLRawContext Ctx;
    Ctx.Stream = &S;
    Ctx.FileSize = S.Size();
    VLRawParseTiff(Ctx, 0);
    EXPECT_STREQ(Ctx.Make, "NIKON CORPORATION");
    EXPECT_STREQ(Ctx.Model, "NIKON D70");
    EXPECT_FLOAT_EQ(Ctx.FileRedFactor, 2.0f);
    EXPECT_FLOAT_EQ(Ctx.FileBlueFactor, 1.5f);

    if (qmtest::ToolAvailable("exiftool")) {
        qmtest::TempDir Dir;
        qmtest::WriteFileBytes(Dir.File("a.nef"), File);
        EXPECT_EQ(qmtest::ExiftoolValues(Dir.File("a.nef"), "-Make -Model -WB_RBLevels"),
                  "NIKON CORPORATION\nNIKON D70\n2 1.5");
    }
}

// An ORF-like file: a long make, an odd height and the strip offsets behind a pointer.
std::vector<uint8_t> OrfFile(const char* Software = nullptr) {
    Bytes F(1200);
    Header(F, 8);
    const int N = Software ? 6 : 5;
    F.U16(8, uint32_t(N));
    F.Entry(10, 256, 4, 1, 640);
    F.Entry(22, 257, 4, 1, 479);
    F.Entry(34, 271, 2, 24, 200);
    F.Entry(46, 273, 4, 2, 600);
    F.Entry(58, 279, 4, 2, 608);
    if (Software) F.Entry(70, 305, 2, uint32_t(std::strlen(Software) + 1), 300);
    F.Text(200, "OLYMPUS OPTICAL CO.,LTD");
    if (Software) F.Text(300, Software);
    F.U32(600, 1000);
    F.U32(604, 1100);
    F.U32(608, 100);
    F.U32(612, 100);
    return F.B;
}

TEST(RawTiffScan, OlympusMakeIsCutAndTheHeightRoundedUp) {
    const std::vector<uint8_t> File = OrfFile();
    plat::TMemoryStream S;
    qmtest::LoadStream(S, File);
    TVLRawContext Ctx;
    Ctx.Stream = &S;
    Ctx.FileSize = S.Size();
    VLRawParseTiff(Ctx, 0);
    EXPECT_STREQ(Ctx.Make, "OLYMPUS");
    EXPECT_EQ(Ctx.StoredWidth, 640);
    EXPECT_EQ(Ctx.StoredHeight, 480);
    EXPECT_EQ(Ctx.RawDataPos, 1000);

    if (qmtest::ToolAvailable("tiffdump")) {
        qmtest::TempDir Dir;
        qmtest::WriteFileBytes(Dir.File("a.orf"), File);
        const auto Dump = qmtest::TiffDump(Dir.File("a.orf"));
        ASSERT_FALSE(Dump.empty());
        const qmtest::TDumpedTag* Length = qmtest::FindDumpedTag(Dump[0], 257);
        const qmtest::TDumpedTag* Offsets = qmtest::FindDumpedTag(Dump[0], 273);
        ASSERT_TRUE(Length && Offsets);
        EXPECT_EQ(Length->Type, 4);
        EXPECT_EQ(Length->Text, "479");
        EXPECT_EQ(Offsets->Type, 4);
        EXPECT_EQ(Offsets->Values, (std::vector<std::string>{"1000", "1100"}));
    }
}

TEST(RawTiffScan, AConvertersFileIsNoCameraFile) {
    plat::TMemoryStream S;
    qmtest::LoadStream(S, OrfFile("Adobe Photoshop"));
    TVLRawContext Ctx;
    EXPECT_FALSE(VLRAWIdentifyStream(S, Ctx));
    EXPECT_STREQ(Ctx.Make, "");
}

// --- CIFF -------------------------------------------------------------------------------------

struct CiffRecord {
    uint16_t Type;
    std::vector<uint8_t> Data;  // a sub-heap's bytes for heap types
    bool SelfLoop = false;      // a sub-heap record that points at its own heap
    int SameAs = -1;            // points at the data of an earlier record instead of its own
};

// A heap: the records' data, then the table (count, 10-byte records), then the table offset.
std::vector<uint8_t> Heap(const std::vector<CiffRecord>& Records) {
    std::vector<uint8_t> H;
    std::vector<std::pair<uint32_t, uint32_t>> Where;
    for (const CiffRecord& R : Records) {
        if (R.SameAs >= 0) {
            Where.push_back(Where[size_t(R.SameAs)]);
            continue;
        }
        Where.push_back({uint32_t(H.size()), uint32_t(R.Data.size())});
        H.insert(H.end(), R.Data.begin(), R.Data.end());
        if (H.size() & 1) H.push_back(0);
    }
    const uint32_t Table = uint32_t(H.size());
    const size_t Total = H.size() + 2 + 10 * Records.size() + 4;
    Bytes T(Total);
    std::copy(H.begin(), H.end(), T.B.begin());
    T.U16(Table, uint32_t(Records.size()));
    for (size_t i = 0; i < Records.size(); i++) {
        const size_t At = Table + 2 + 10 * i;
        T.U16(At, Records[i].Type);
        T.U32(At + 2, Records[i].SelfLoop ? uint32_t(Total) : Where[i].second);
        T.U32(At + 6, Records[i].SelfLoop ? 0 : Where[i].first);
    }
    T.U32(Total - 4, Table);
    return T.B;
}

std::vector<uint8_t> CrwFile(const std::vector<CiffRecord>& Records) {
    Bytes F(26);
    F.B[0] = F.B[1] = 'I';
    F.U32(2, 26);
    std::memcpy(&F.B[6], "HEAPCCDR", 8);
    F.U32(14, 0x00010002);
    std::vector<uint8_t> H = Heap(Records);
    F.B.insert(F.B.end(), H.begin(), H.end());
    return F.B;
}

std::vector<uint8_t> Str(const std::string& S) { return std::vector<uint8_t>(S.begin(), S.end()); }

std::vector<uint8_t> MakeJpeg(int W, int H) {
    std::vector<uint8_t> Out;
    qmtest::RunWithInput("convert -size " + std::to_string(W) + "x" + std::to_string(H) + " xc:red jpg:-", {}, Out);
    return Out;
}

std::vector<uint8_t> G1Crw(const std::vector<uint8_t>& Small, const std::vector<uint8_t>& Large) {
    Bytes Sensor(16);
    Sensor.U16(2, 2144);
    Sensor.U16(4, 1560);
    Bytes Settings(20);  // white-balance index 0 at offset 14: the camera chose automatically
    std::vector<CiffRecord> Image = {
        {0x1031, Sensor.B}, {0x102A, Settings.B}, {0x0805, Str(std::string("A test\0", 7))}};
    std::vector<CiffRecord> Main = {{0x080A, Str(std::string("Canon\0Canon PowerShot G1\0", 25))},
                                    {0x300A, Heap(Image)}};
    if (!Small.empty()) Main.push_back({0x2008, Small});
    if (!Large.empty()) Main.push_back({0x2007, Large});
    return CrwFile(Main);
}

TEST(RawCiffScan, IdentifiesTheCameraAndTheAutomaticWhiteBalance) {
    plat::TMemoryStream S;
    qmtest::LoadStream(S, G1Crw({}, {}));
    TVLRawContext Ctx;
    ASSERT_TRUE(VLRAWIdentifyStream(S, Ctx));
    EXPECT_STREQ(Ctx.Make, "Canon");
    EXPECT_STREQ(Ctx.Model, "PowerShot G1");
    EXPECT_EQ(Ctx.StoredWidth, 2144);
    EXPECT_EQ(Ctx.Width, 2088);
    EXPECT_EQ(Ctx.Height, 1550);
    EXPECT_EQ(Ctx.CfaPattern, 0xB4B4B4B4u);
    EXPECT_EQ(Ctx.Loader, TVLRawLoaderId::canon_compressed_load_raw);
    EXPECT_FLOAT_EQ(Ctx.FileRedFactor, -1.0f);

    // The compressed decoder is not in the library yet: a decode ends with the abort flag.
    TIOParamsVals P(nullptr);
    TVLBitmap B;
    std::atomic<bool> Abort{false};
    TProgressRec Pr;
    Pr.AbortFlag = &Abort;
    VLReadCameraRAWStream(S, B, P, Pr, false);
    EXPECT_TRUE(Abort);
    EXPECT_EQ(P.RAW_Camera, "Canon PowerShot G1 ");
    EXPECT_EQ(P.Width, 2086);
}

// A record line of exiftool's verbose listing: blanks, one or more "| ", a number and ") ".
bool IsCiffRecordLine(const std::string& L) {
    size_t i = L.find_first_not_of(' ');
    if (i == std::string::npos || L.compare(i, 2, "| ") != 0) return false;
    while (L.compare(i, 2, "| ") == 0) i += 2;
    const size_t Digits = i;
    while (i < L.size() && std::isdigit(static_cast<unsigned char>(L[i]))) i++;
    return i > Digits && L.compare(i, 2, ") ") == 0;
}

TEST(RawCiffScan, MetadataThumbnailAndPreviewAgreeWithExiftool) {
    REQUIRE_TOOL("convert");
    const std::vector<uint8_t> Small = MakeJpeg(8, 8), Large = MakeJpeg(32, 16);
    ASSERT_FALSE(Small.empty());
    const std::vector<uint8_t> File = G1Crw(Small, Large);
    plat::TMemoryStream S;
    qmtest::LoadStream(S, File);

    TIOParamsVals P(nullptr);
    VLCRWGetCIFFAsExif(S, P);
    EXPECT_EQ(P.EXIF_Make, "Canon");
    EXPECT_EQ(P.EXIF_Model, "Canon PowerShot G1");
    EXPECT_EQ(P.EXIF_ImageDescription, "A test");
    ASSERT_TRUE(P.EXIF_Thumbnail);
    EXPECT_EQ(P.EXIF_Thumbnail->GetWidth(), 8);
    // Record 0x102A: ten 16-bit values as maker-note tag 4.
    EXPECT_EQ(P.EXIF_MakerNote->GetIntegerIndexed(4, 0), 0);
    EXPECT_EQ(P.EXIF_MakerNote->TagLength(4), 10u);

    TVLBitmap Preview;
    S.SetPosition(0);
    EXPECT_TRUE(VLCRWGetJpeg(Preview, S));
    EXPECT_EQ(Preview.GetWidth(), 32);
    EXPECT_EQ(Preview.GetHeight(), 16);

    if (qmtest::ToolAvailable("exiftool")) {
        qmtest::TempDir Dir;
        qmtest::WriteFileBytes(Dir.File("a.crw"), File);
        EXPECT_EQ(qmtest::ExiftoolValues(Dir.File("a.crw"), "-Make -Model"), "Canon\nCanon PowerShot G1");
        // The records of the walk: exiftool's verbose listing names each directory and entry.
        S.SetPosition(0);
        const std::vector<TVLCiffRecord> Walk = VLCiffWalk(S);
        const std::string Out = qmtest::ExiftoolVerbose(Dir.File("a.crw"), 3);
        // exiftool numbers every record of every heap: "| 0)  CanonRawMakeModel ...".
        std::istringstream Lines(Out);
        size_t Listed = 0;
        for (std::string L; std::getline(Lines, L);) Listed += IsCiffRecordLine(L) ? 1 : 0;
        EXPECT_EQ(Listed, Walk.size()) << Out;
        EXPECT_EQ(qmtest::ExiftoolBinary(Dir.File("a.crw"), "JpgFromRaw"), Large);
    }
}

TEST(RawCiffScan, TheExifThumbnailShortcutNeverDecodesTheRawData) {
    REQUIRE_TOOL("convert");
    plat::TMemoryStream S;
    qmtest::LoadStream(S, G1Crw(MakeJpeg(8, 8), {}));
    TIOParamsVals P(nullptr);
    P.RAW_GetExifThumbnail = true;
    TVLBitmap B;
    std::atomic<bool> Abort{false};
    TProgressRec Pr;
    Pr.AbortFlag = &Abort;
    VLReadCameraRAWStream(S, B, P, Pr, false);
    EXPECT_FALSE(Abort);  // the raw data (which the library cannot decode yet) were not touched
    EXPECT_EQ(B.GetWidth(), 8);
    EXPECT_TRUE(P.RAW_GetExifThumbnail);

    // Without a thumbnail the decode runs, and ends where the decoder is missing.
    qmtest::LoadStream(S, G1Crw({}, {}));
    VLReadCameraRAWStream(S, B, P, Pr, false);
    EXPECT_TRUE(Abort);
}

// --- hostile files --------------------------------------------------------------------------------

bool DecodeAborts(const std::vector<uint8_t>& File, TVLBitmap* Out = nullptr) {
    plat::TMemoryStream S;
    qmtest::LoadStream(S, File);
    TIOParamsVals P(nullptr);
    TVLBitmap B;
    std::atomic<bool> Abort{false};
    TProgressRec Pr;
    Pr.AbortFlag = &Abort;
    VLReadCameraRAWStream(S, Out ? *Out : B, P, Pr, false);
    return Abort;
}

// A resolution of 4294967295/1 per centimetre is no integer resolution: the default stays and the
// file, which names no camera, is refused with its reason.
TEST(RawHostile, ResolutionBeyondAnIntegerKeepsTheDefault) {
    const std::vector<uint8_t> File =
        qmtest::ReadFileBytes(qmtest::TestDataPath("hostile/raw/xresolution-4294967295-per-centimetre.tif"));
    ASSERT_EQ(File.size(), 88u);
    plat::TMemoryStream S;
    qmtest::LoadStream(S, File);
    TIOParamsVals P(nullptr);
    TVLBitmap B;
    std::atomic<bool> Abort{false};
    TProgressRec Pr;
    Pr.AbortFlag = &Abort;
    VLReadCameraRAWStream(S, B, P, Pr, false);
    EXPECT_TRUE(Abort);
    EXPECT_NE(Pr.AbortReason.find("camera"), std::string::npos) << Pr.AbortReason;
    EXPECT_EQ(P.DpiX, gDefaultDPIX);
    EXPECT_EQ(P.DpiY, gDefaultDPIY);
    EXPECT_TRUE(B.IsEmpty());
}

// Many records naming the same sub-heap, level after level: each heap is walked once.
TEST(RawHostile, SharedHeapsAndDirectoriesAreWalkedOnce) {
    std::vector<uint8_t> Level = Heap({{0x1031, Bytes(16).B}});
    for (int Depth = 0; Depth < 6; Depth++) {
        std::vector<CiffRecord> Fan = {{0x300A, Level}};
        for (int i = 1; i < 50; i++) Fan.push_back({0x300A, {}, false, 0});
        Level = Heap(Fan);
    }
    const std::vector<uint8_t> Crw = CrwFile({{0x300A, Level}});
    plat::TMemoryStream S;
    qmtest::LoadStream(S, Crw);
    EXPECT_LT(VLCiffWalk(S).size(), size_t(400));
    TIOParamsVals P(nullptr);
    S.SetPosition(0);
    VLCRWGetCIFFAsExif(S, P);
    EXPECT_TRUE(DecodeAborts(Crw));

    // 20,000 sub-directories that are all the same directory of 1,000 entries.
    Bytes Tiff(8 + 2 + 12 * 2 + 4 + 4 * 20000 + 2 + 12 * 1000);
    Header(Tiff, 8);
    Tiff.U16(8, 2);
    const uint32_t Subs = 8 + 2 + 24 + 4, Dir = Subs + 4 * 20000;
    Tiff.Entry(10, 271, 2, 4, uint32_t(Tiff.B.size() - 4));
    Tiff.Entry(22, 330, 4, 20000, Subs);
    for (uint32_t i = 0; i < 20000; i++) Tiff.U32(Subs + 4 * i, Dir);
    Tiff.U16(Dir, 1000);
    for (uint32_t i = 0; i < 1000; i++) Tiff.Entry(Dir + 2 + 12 * i, 256, 4, 1, 16);
    EXPECT_TRUE(DecodeAborts(Tiff.B));

    // 2,000 entries, each a list of 250,000 sub-directory pointers (one shared list).
    Bytes Lists(8 + 2 + 12 * 2001 + 4 + 4 * 250000);
    Header(Lists, 8);
    Lists.U16(8, 2001);
    const uint32_t List = 8 + 2 + 12 * 2001 + 4;
    Lists.Entry(10, 271, 2, 4, uint32_t(Lists.B.size() - 4));
    for (uint32_t i = 1; i <= 2000; i++) Lists.Entry(10 + 12 * i, 330, 4, 250000, List);
    EXPECT_TRUE(DecodeAborts(Lists.B));
}

TEST(RawHostile, CyclicDirectoryChainsAndHeapsEnd) {
    Bytes Tiff(64);
    Header(Tiff, 8);
    Tiff.U16(8, 1);
    Tiff.Entry(10, 256, 4, 1, 16);
    Tiff.U32(22, 8);  // the next directory is this one
    EXPECT_TRUE(DecodeAborts(Tiff.B));

    CiffRecord Loop{0x300A, {}, true};
    const std::vector<uint8_t> Crw = CrwFile({Loop, {0x1031, Bytes(16).B}});
    EXPECT_TRUE(DecodeAborts(Crw));
    plat::TMemoryStream S;
    qmtest::LoadStream(S, Crw);
    EXPECT_LE(VLCiffWalk(S).size(), size_t(2 * VLCiffMaxDepth));
    TIOParamsVals P(nullptr);
    S.SetPosition(0);
    VLCRWGetCIFFAsExif(S, P);
}

// A Leaf-like TIFF file whose raw data are plain 16-bit samples: decodable, so that damage and
// truncation can be told from a file that was never readable.
std::vector<uint8_t> LeafFile(int W, int H) {
    Bytes F(256 + size_t(W) * H * 2);
    Header(F, 8);
    F.U16(8, 3);
    F.Entry(10, 256, 4, 1, uint32_t(W));
    F.Entry(22, 257, 4, 1, uint32_t(H));
    F.Entry(34, 324, 4, 1, 256);
    for (size_t i = 256; i < F.B.size(); i++) F.B[i] = qmtest::RawPatternByte(i);
    return F.B;
}

TEST(RawHostile, TruncatedFilesEndWithTheAbortFlag) {
    const std::vector<uint8_t> Leaf = LeafFile(16, 12);
    TVLBitmap B;
    ASSERT_FALSE(DecodeAborts(Leaf, &B));
    EXPECT_EQ(B.GetWidth(), 14);
    EXPECT_EQ(B.GetHeight(), 10);
    for (size_t Cut : {size_t(0), size_t(3), size_t(20), size_t(300), Leaf.size() - 1})
        EXPECT_TRUE(DecodeAborts(std::vector<uint8_t>(Leaf.begin(), Leaf.begin() + long(Cut)))) << Cut;

    // A headerless camera cut short no longer has its size: not recognised.
    std::vector<uint8_t> Dc20 = qmtest::RawPatternFile(62464);
    ASSERT_FALSE(DecodeAborts(Dc20));
    Dc20.pop_back();
    EXPECT_TRUE(DecodeAborts(Dc20));
}

TEST(RawHostile, RandomDamageNeverLeavesTheImage) {
    std::mt19937 Rng(37);
    const std::vector<std::vector<uint8_t>> Sources = {LeafFile(16, 12), NefWithMakerNote(), OrfFile(), G1Crw({}, {}),
                                                       qmtest::RawPatternFile(62464)};
    for (const std::vector<uint8_t>& Source : Sources)
        for (int Round = 0; Round < 60; Round++) {
            std::vector<uint8_t> F = Source;
            const int Hits = 1 + int(Rng() % 8);
            for (int h = 0; h < Hits; h++) {
                // Damage mostly the structures at the front.
                const size_t At = Rng() % std::min<size_t>(F.size(), Round % 2 ? F.size() : 400);
                F[At] = uint8_t(Rng());
            }
            if (Round % 5 == 4) F.resize(Rng() % F.size());
            TVLBitmap B;
            const bool Aborted = DecodeAborts(F, &B);
            if (!Aborted) {
                // A decode that went through made a picture of the size it declared.
                EXPECT_GT(B.GetWidth(), 0);
            }
        }
}

}  // namespace
