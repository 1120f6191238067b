// The I/O component's JPEG and TIFF reading entry points: pixels against djpeg and libtiff, the
// preview scale, stream headers, the square-pixel adjustment and the quality estimate.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vladjustdpi.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/pnmimage.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

using namespace velbrin;
namespace fs = std::filesystem;

namespace {

using qmtest::ShellQuoted;

// djpeg's decoding of a file (optionally scaled 1/Scale) as a bitmap; nullptr when it fails.
std::unique_ptr<TVLBitmap> Djpeg(const std::string& File, int Scale = 1) {
    std::vector<uint8_t> Out;
    const std::string Cmd =
        "djpeg -pnm " + (Scale > 1 ? "-scale 1/" + std::to_string(Scale) + " " : std::string()) + ShellQuoted(File);
    if (qmtest::RunWithInput(Cmd, {}, Out) != 0) return nullptr;
    return pnmtest::ReadPnm(Out);
}

// A W x H colour JPEG made by cjpeg from a gradient picture.
std::string MakeJpeg(qmtest::TempDir& Dir, const std::string& Name, int W, int H, int Quality = 90) {
    std::string Ppm = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Ppm += char(x * 255 / W);
            Ppm += char(y * 255 / H);
            Ppm += char((x + y) & 0xFF);
        }
    qmtest::WriteFileBytes(Dir.File(Name + ".ppm"), std::vector<uint8_t>(Ppm.begin(), Ppm.end()));
    std::string Jpeg = Dir.File(Name);
    qmtest::RunCommand("cjpeg -quality " + std::to_string(Quality) + " " + ShellQuoted(Dir.File(Name + ".ppm")) +
                       " > " + ShellQuoted(Jpeg));
    return Jpeg;
}

std::vector<std::string> FixtureJpegs() {
    std::vector<std::string> Files;
    for (const char* Folder : {"jpeg/camera", "jpeg/orientation", "jpeg/xmp"}) {
        const std::string Dir = qmtest::FixturePath(Folder);
        if (Dir.empty()) continue;
        for (const auto& E : fs::directory_iterator(Dir)) Files.push_back(E.path().string());
    }
    return Files;
}

std::vector<uint8_t> Header(const char* Tag, int32_t Length) {
    std::vector<uint8_t> H(12, 0);
    for (int i = 0; i < 4 && Tag[i]; ++i) H[size_t(i)] = uint8_t(Tag[i]);
    for (int i = 0; i < 4; ++i) H[8 + size_t(i)] = uint8_t(uint32_t(Length) >> (8 * i));
    return H;
}

void Append(std::vector<uint8_t>& To, const std::vector<uint8_t>& B) { To.insert(To.end(), B.begin(), B.end()); }

plat::TMemoryStream* Fill(plat::TMemoryStream& S, const std::vector<uint8_t>& B) {
    S.WriteBuffer(B.data(), int64_t(B.size()));
    S.SetPosition(0);
    return &S;
}

}  // namespace

QM_THREADED_SUITE(VelbrinIOJpeg);

// LoadFromFile of every sample JPEG decodes exactly what djpeg decodes.
TEST(VelbrinIOJpeg, PixelsAsDjpeg) {
    REQUIRE_TOOL("djpeg");
    const std::vector<std::string> Files = FixtureJpegs();
    if (Files.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    for (const std::string& File : Files) {
        std::unique_ptr<TVLBitmap> Want = Djpeg(File);
        ASSERT_NE(Want, nullptr) << File;
        TVelbrinIO IO(nullptr);
        int Finished = 0;
        IO.OnFinishWork = [&](plat::TObject*) { ++Finished; };
        IO.LoadFromFile(File);
        EXPECT_FALSE(IO.AbortRequested) << File;
        EXPECT_EQ(IO.Params().FileType, VLFileTypeJPEG) << File;
        EXPECT_EQ(IO.Params().FileName, File) << File;
        EXPECT_EQ(Finished, 1) << File;
        EXPECT_EQ(pnmtest::MaxDifference(*IO.GetVLBitmap(), *Want), 0) << File;
    }
}

// The preview road: automatic scale for a wanted size picks the largest of 1/8, 1/4, 1/2 that
// still covers it.
TEST(VelbrinIOJpeg, PreviewScaleForWantedSize) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    qmtest::TempDir Dir;
    const std::string File = MakeJpeg(Dir, "big.jpg", 400, 300);
    struct Case {
        int32_t W, H, Scale;
    } Cases[] = {{100, 75, 4},  {50, 37, 8},  {50, 38, 4}, {101, 75, 2},
                 {200, 150, 2}, {201, 10, 1}, {0, 0, 1},   {500, 500, 1}};
    for (const Case& c : Cases) {
        TVelbrinIO IO(nullptr);
        IO.Params().JPEG_Scale = ioJPEG_AUTOCALC;
        IO.Params().Width = c.W;
        IO.Params().Height = c.H;
        IO.LoadFromFile(File);
        ASSERT_FALSE(IO.AbortRequested) << c.W << "x" << c.H;
        EXPECT_EQ(IO.Params().JPEG_Scale_Used, c.Scale) << c.W << "x" << c.H;
        std::unique_ptr<TVLBitmap> Want = Djpeg(File, c.Scale);
        ASSERT_NE(Want, nullptr);
        EXPECT_EQ(pnmtest::MaxDifference(*IO.GetVLBitmap(), *Want), 0) << c.W << "x" << c.H;
    }
}

// Two JPEGs behind stream headers, the first with bytes after its image inside its announced
// length: each load leaves the stream behind its image; a plain JPEG reads from the position.
TEST(VelbrinIOJpeg, StreamHeadersLeaveTheStreamBehindTheImage) {
    REQUIRE_TOOL("cjpeg");
    qmtest::TempDir Dir;
    std::vector<uint8_t> A = qmtest::ReadFileBytes(MakeJpeg(Dir, "a.jpg", 40, 30));
    const std::vector<uint8_t> B = qmtest::ReadFileBytes(MakeJpeg(Dir, "b.jpg", 24, 16));
    A.insert(A.end(), 9, 0x5A);
    std::vector<uint8_t> Bytes;
    Append(Bytes, Header("JFIF", int32_t(A.size())));
    Append(Bytes, A);
    Append(Bytes, Header("JFIF", int32_t(B.size())));
    Append(Bytes, B);
    Append(Bytes, {1, 2, 3});
    plat::TMemoryStream S;
    Fill(S, Bytes);
    TVelbrinIO IO(nullptr);
    IO.LoadFromStreamJpeg(S);
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 40);
    EXPECT_EQ(S.Position(), int64_t(12 + A.size()));
    IO.LoadFromStream(S);  // found by its header
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 24);
    EXPECT_EQ(IO.Params().FileType, VLFileTypeJPEG);
    EXPECT_EQ(IO.Params().FileName, "");
    EXPECT_EQ(S.Position(), int64_t(24 + A.size() + B.size()));

    // A header announcing more than there is leaves the stream at its end.
    std::vector<uint8_t> Long = Header("JFIF", int32_t(B.size() + 1000));
    Append(Long, B);
    plat::TMemoryStream L;
    Fill(L, Long);
    IO.LoadFromStreamJpeg(L);
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 24);
    EXPECT_EQ(L.Position(), L.Size());

    // No header: the image is read from the stream's position.
    std::vector<uint8_t> Plain(5, 0);
    Append(Plain, A);
    plat::TMemoryStream P;
    Fill(P, Plain);
    P.SetPosition(5);
    IO.LoadFromStreamJpeg(P);
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 40);
}

// A missing file raises after DoFinishWork, with the abort flag set.
TEST(VelbrinIOJpeg, MissingFileRaises) {
    qmtest::TempDir Dir;
    for (bool Tiff : {false, true}) {
        TVelbrinIO IO(nullptr);
        int Finished = 0;
        IO.OnFinishWork = [&](plat::TObject*) { ++Finished; };
        if (Tiff)
            EXPECT_ANY_THROW(IO.LoadFromFileTIFF(Dir.File("none.tif")));
        else
            EXPECT_ANY_THROW(IO.LoadFromFileJpeg(Dir.File("none.jpg")));
        EXPECT_TRUE(IO.AbortRequested) << Tiff;
        EXPECT_EQ(Finished, Tiff ? 0 : 1) << Tiff;
    }
}

// The quality estimate of cjpeg's files is the quality they were made with; non-JPEG data 0.
TEST(VelbrinIOJpeg, QualityEstimate) {
    REQUIRE_TOOL("cjpeg");
    qmtest::TempDir Dir;
    for (int Quality : {30, 50, 75, 90, 100}) {
        const std::string File = MakeJpeg(Dir, "q" + std::to_string(Quality) + ".jpg", 32, 32, Quality);
        EXPECT_NEAR(VLCalcJpegFileQuality(File), Quality, 1) << Quality;
    }
    const std::vector<uint8_t> Junk(100, 0x33);
    plat::TMemoryStream S;
    Fill(S, Junk);
    EXPECT_EQ(VLCalcJpegStreamQuality(S), 0);
    EXPECT_ANY_THROW(VLCalcJpegFileQuality(Dir.File("none.jpg")));
}

// An asynchronous load from a buffer reads its own copy: the caller's memory may go at once.
TEST(VelbrinIOJpeg, AsynchronousBufferLoadReadsACopy) {
    REQUIRE_FIXTURE(File, "jpeg/camera/Canon_40D.jpg");
    TVLBitmap Target;
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVLBitmap(&Target);
    IO.SetAsyncEnabled(true);
    auto Bytes = std::make_unique<std::vector<uint8_t>>(qmtest::ReadFileBytes(File));
    IO.LoadFromBuffer(Bytes->data(), int64_t(Bytes->size()), 0);
    std::fill(Bytes->begin(), Bytes->end(), 0);
    Bytes.reset();
    IO.WaitThreads(false);
    EXPECT_FALSE(IO.AbortRequested);
    EXPECT_EQ(Target.GetWidth(), 100);
    EXPECT_EQ(Target.GetHeight(), 68);
}

// --- TIFF ------------------------------------------------------------------------------------------

namespace {

// libtiff's samples of a chunky 8-bit TIFF: tiffcp writes it uncompressed in one strip, whose
// offset tiffdump reports. Empty when a tool fails.
std::vector<uint8_t> LibtiffSamples(const std::string& File, const std::string& Work, int W, int H, int Spp) {
    if (qmtest::RunCommand("tiffcp -c none -r " + std::to_string(H) + " " + ShellQuoted(File) + " " +
                           ShellQuoted(Work)) != 0)
        return {};
    const auto Dump = qmtest::TiffDump(Work);
    const qmtest::TDumpedTag* Offsets = Dump.empty() ? nullptr : qmtest::FindDumpedTag(Dump[0], 273);
    if (!Offsets || Offsets->Values.empty()) return {};
    const size_t Offset = std::stoul(Offsets->Values[0]);
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Work);
    const size_t Count = size_t(W) * H * Spp;
    if (Bytes.size() < Offset + Count) return {};
    return std::vector<uint8_t>(Bytes.begin() + long(Offset), Bytes.begin() + long(Offset + Count));
}

}  // namespace

QM_THREADED_SUITE(VelbrinIOTiff);

// LoadFromFile of every sample TIFF: colour and alpha samples as libtiff reads them.
TEST(VelbrinIOTiff, PixelsAsLibtiff) {
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiffdump");
    const std::string Folder = qmtest::FixturePath("tiff");
    if (Folder.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    qmtest::TempDir Dir;
    for (const auto& E : fs::directory_iterator(Folder)) {
        const std::string File = E.path().string();
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(File);
        ASSERT_FALSE(IO.AbortRequested) << File;
        EXPECT_EQ(IO.Params().FileType, VLFileTypeTIFF) << File;
        EXPECT_EQ(IO.Params().FileName, File) << File;
        TVLBitmap& B = *IO.GetVLBitmap();
        const int W = B.GetWidth(), H = B.GetHeight(), Spp = IO.Params().SamplesPerPixel;
        ASSERT_EQ(B.GetPixelFormat(), vl24RGB) << File;
        const std::vector<uint8_t> Want = LibtiffSamples(File, Dir.File("u.tif"), W, H, Spp);
        ASSERT_FALSE(Want.empty()) << File;
        ASSERT_EQ(B.GetHasAlphaChannel(), Spp == 4) << File;
        int Wrong = 0;
        for (int y = 0; y < H; ++y) {
            const uint8_t* Row = B.GetScanLine(y);
            for (int x = 0; x < W; ++x) {
                const uint8_t* S = &Want[(size_t(y) * W + x) * Spp];
                Wrong += Row[ptrdiff_t(x) * 3] != S[2] || Row[ptrdiff_t(x) * 3 + 1] != S[1] ||
                         Row[ptrdiff_t(x) * 3 + 2] != S[0];
            }
            if (Spp == 4) {
                const uint8_t* Alpha = B.GetAlphaChannel()->GetScanLine(y);
                for (int x = 0; x < W; ++x) Wrong += Alpha[x] != Want[(size_t(y) * W + x) * 4 + 3];
            }
        }
        EXPECT_EQ(Wrong, 0) << File;
    }
}

// Stream headers before a TIFF: a "TIFF" header is required while StreamHeaders is on; the
// stream is left behind the announced image.
TEST(VelbrinIOTiff, StreamHeaders) {
    REQUIRE_FIXTURE(File, "tiff/Picoawards.tiff");
    const std::vector<uint8_t> Tiff = qmtest::ReadFileBytes(File);
    struct Case {
        const char* Tag;  // nullptr: no header
        bool Headers;     // StreamHeaders
        int32_t Pages;    // 0: refused
    } Cases[] = {{"TIFF", true, 1}, {nullptr, true, 0}, {"JFIF", true, 0}, {nullptr, false, 1}};
    for (const Case& c : Cases) {
        std::vector<uint8_t> Bytes;
        if (c.Tag) Append(Bytes, Header(c.Tag, int32_t(Tiff.size())));
        Append(Bytes, Tiff);
        Append(Bytes, {7, 7, 7, 7});
        plat::TMemoryStream S;
        Fill(S, Bytes);
        TVelbrinIO IO(nullptr);
        IO.SetStreamHeaders(c.Headers);
        int Finished = 0;
        IO.OnFinishWork = [&](plat::TObject*) { ++Finished; };
        EXPECT_EQ(IO.LoadFromStreamTIFF(S), c.Pages) << (c.Tag ? c.Tag : "none") << c.Headers;
        EXPECT_EQ(IO.AbortRequested, c.Pages == 0) << (c.Tag ? c.Tag : "none") << c.Headers;
        EXPECT_EQ(Finished, 1);
        if (c.Pages && c.Tag) {
            EXPECT_EQ(S.Position(), int64_t(12 + Tiff.size()));
        }
        if (c.Pages) {
            EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 436);
            EXPECT_EQ(IO.Params().FileType, VLFileTypeTIFF);
        }
    }
}

// --- square pixels ---------------------------------------------------------------------------------

TEST(VelbrinIOAdjustDPI, SizeRule) {
    struct Case {
        int32_t W, H, DpiX, DpiY;
        int32_t NewW, NewH, NewDpi;  // NewDpi 0: nothing is done
    } Cases[] = {
        {100, 50, 200, 100, 100, 100, 200}, {50, 100, 200, 100, 25, 100, 100}, {40, 40, 72, 144, 80, 40, 144},
        {10, 10, 300, 300, 10, 10, 0},      {10, 10, 0, 300, 10, 10, 0},       {3, 1, 100, 20, 3, 5, 100},
        {1, 9, 1, 1000, 1, 9, 0},  // a ratio no real device has: bad data
    };
    for (bool Filtered : {false, true})
        for (const Case& c : Cases) {
            TVelbrinIO IO(nullptr);
            IO.SetFilteredAdjustDPI(Filtered);
            TVLBitmap& B = *IO.GetVLBitmap();
            B.Allocate(c.W, c.H, vl8g);
            B.GetAlphaChannel();  // an alpha channel follows the picture
            IO.Params().Width = c.W;
            IO.Params().Height = c.H;
            IO.Params().DpiX = c.DpiX;
            IO.Params().DpiY = c.DpiY;
            IO.AdjustDPI();
            const std::string What = std::to_string(c.W) + "x" + std::to_string(c.H) + "@" + std::to_string(c.DpiX) +
                                     "x" + std::to_string(c.DpiY) + (Filtered ? " filtered" : "");
            EXPECT_EQ(B.GetWidth(), c.NewW) << What;
            EXPECT_EQ(B.GetHeight(), c.NewH) << What;
            EXPECT_EQ(IO.Params().Width, c.NewW) << What;
            EXPECT_EQ(IO.Params().Height, c.NewH) << What;
            EXPECT_EQ(IO.Params().DpiX, c.NewDpi ? c.NewDpi : c.DpiX) << What;
            EXPECT_EQ(IO.Params().DpiY, c.NewDpi ? c.NewDpi : c.DpiY) << What;
            EXPECT_EQ(B.GetPixelFormat(), Filtered && c.NewDpi ? vl24RGB : vl8g) << What;
            ASSERT_TRUE(B.GetHasAlphaChannel()) << What;
            EXPECT_EQ(B.GetAlphaChannel()->GetWidth(), c.NewW) << What;
            EXPECT_EQ(B.GetAlphaChannel()->GetHeight(), c.NewH) << What;
        }
}

// Nearest neighbour: doubling the height repeats every row.
TEST(VelbrinIOAdjustDPI, StretchRepeatsRows) {
    TVLBitmap B(3, 2, vl8g);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) B.GetScanLine(y)[x] = uint8_t(10 * y + x);
    TVelbrinIO IO(nullptr);
    TIOParamsVals& P = IO.Params();
    P.Width = 3;
    P.Height = 2;
    P.SetDpiX(200);
    P.SetDpiY(100);
    std::unique_ptr<TVLBitmap> R = VLAdjustDPI(B, P, false);
    ASSERT_NE(R, nullptr);
    ASSERT_EQ(R->GetHeight(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(R->GetScanLine(y)[x], 10 * (y / 2) + x) << x << "," << y;
    EXPECT_EQ(P.DpiY, 200);
    EXPECT_EQ(P.EXIF_YResolution, 200);            // through the setter
    EXPECT_EQ(B.GetHeight(), 2);                   // the given bitmap is left alone
    EXPECT_EQ(VLAdjustDPI(B, P, false), nullptr);  // square now: nothing to do
}

// A load with AutoAdjustDPI makes the pixels of a JPEG with a 200 x 100 density square.
TEST(VelbrinIOAdjustDPI, AfterLoad) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Dir;
    const std::string File = MakeJpeg(Dir, "d.jpg", 40, 30);
    ASSERT_EQ(qmtest::ExiftoolWrite(File,
                                    "-JFIF:ResolutionUnit=inches -JFIF:XResolution=200 "
                                    "-JFIF:YResolution=100"),
              0);
    for (bool Auto : {false, true}) {
        TVelbrinIO IO(nullptr);
        IO.SetAutoAdjustDPI(Auto);
        IO.LoadFromFile(File);
        ASSERT_FALSE(IO.AbortRequested);
        EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 40) << Auto;
        EXPECT_EQ(IO.GetVLBitmap()->GetHeight(), Auto ? 60 : 30) << Auto;
        EXPECT_EQ(IO.Params().DpiY, Auto ? 200 : 100) << Auto;
    }
}

// Handed to an I/O thread, the TIFF loads answer -1; the page arrives when the thread is done.
TEST(VelbrinIOTiff, AsynchronousLoadAnswersMinusOne) {
    REQUIRE_FIXTURE(File, "tiff/Picoawards.tiff");
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(File);
    for (bool FromStream : {false, true}) {
        TVLBitmap Target;
        TVelbrinIO IO(nullptr);
        IO.SetAttachedVLBitmap(&Target);
        IO.SetAsyncEnabled(true);
        plat::TMemoryStream S;
        Fill(S, Bytes);
        EXPECT_EQ(FromStream ? IO.LoadFromStreamTIFF(S) : IO.LoadFromFileTIFF(File), -1);
        IO.WaitThreads(false);
        EXPECT_FALSE(IO.AbortRequested) << FromStream;
        EXPECT_EQ(Target.GetWidth(), 436) << FromStream;
        EXPECT_EQ(IO.Params().FileName, FromStream ? "" : File);
    }
}
