// The I/O component's TIFF saving entry points: pictures saved in every pixel format the writer
// keeps, read back by the component and by libtiff/ImageMagick; EXIF fields through exiftool;
// pages inserted at the front and at the end; stream headers; failed saves that leave the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/streams.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

constexpr int32_t W = 37, H = 23;  // odd width: rows with padding

using qmtest::ShellQuoted;

// One pixel format: how the picture is drawn, what Params must say to keep the format, how
// ImageMagick is asked for the raw samples and which samples it must give.
struct FormatCase {
    const char* Name;
    TVLPixelFormat Format;
    int32_t Bits, Samples;
    TIOTIFFPhotometInterpret Photometric;
    const char* RawOut;  // ImageMagick output
    std::vector<TIOTIFFCompression> Compressions;
};

const std::vector<TIOTIFFCompression> Lossless = {ioTIFF_UNCOMPRESSED, ioTIFF_LZW, ioTIFF_PACKBITS, ioTIFF_ZIP};

const FormatCase Formats[] = {
    {"vl1g",
     vl1g,
     1,
     1,
     ioTIFF_BLACKISZERO,
     "-depth 8 gray:-",
     {ioTIFF_UNCOMPRESSED, ioTIFF_PACKBITS, ioTIFF_ZIP, ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX}},
    {"vl8g", vl8g, 8, 1, ioTIFF_BLACKISZERO, "-depth 8 gray:-", Lossless},
    {"vl16g", vl16g, 16, 1, ioTIFF_BLACKISZERO, "-depth 16 -endian LSB gray:-", Lossless},
    {"vl24RGB", vl24RGB, 8, 3, ioTIFF_RGB, "-depth 8 rgb:-", Lossless},
    {"vl48RGB", vl48RGB, 16, 3, ioTIFF_RGB, "-depth 16 -endian LSB rgb:-", Lossless},
    {"vlCMYK", vlCMYK, 8, 4, ioTIFF_CMYK, "-depth 8 cmyk:-", Lossless},
};

// Sample values of pixel (x, y), channel c, seeded so that pages differ.
uint16_t Sample(int x, int y, int c, int Seed) {
    return uint16_t((x * 7919 + y * 104729 + c * 31337 + Seed * 977) * 2654435761u >> 16);
}

// Draws the picture and answers the raw samples ImageMagick must give for it.
std::vector<uint8_t> Draw(TVLBitmap& B, TVLPixelFormat F, int Seed) {
    B.Allocate(W, H, F);
    std::vector<uint8_t> Raw;
    auto Put16 = [&Raw](uint16_t v) {
        Raw.push_back(uint8_t(v));
        Raw.push_back(uint8_t(v >> 8));
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) switch (F) {
                case vl1g: {
                    const bool On = (Sample(x, y, 0, Seed) & 1) != 0;
                    B.SetPixels_vl1g(x, y, On);
                    Raw.push_back(On ? 255 : 0);
                    break;
                }
                case vl8g:
                    B.SetPixels_vl8(x, y, uint8_t(Sample(x, y, 0, Seed)));
                    Raw.push_back(uint8_t(Sample(x, y, 0, Seed)));
                    break;
                case vl16g:
                    B.SetPixels_vl16g(x, y, Sample(x, y, 0, Seed));
                    Put16(Sample(x, y, 0, Seed));
                    break;
                case vl24RGB: {
                    const TRGB p{uint8_t(Sample(x, y, 2, Seed)), uint8_t(Sample(x, y, 1, Seed)),
                                 uint8_t(Sample(x, y, 0, Seed))};
                    B.SetPixels_vl24RGB(x, y, p);
                    Raw.insert(Raw.end(), {p.r, p.g, p.b});
                    break;
                }
                case vl48RGB: {
                    const TRGB48 p{Sample(x, y, 0, Seed), Sample(x, y, 1, Seed), Sample(x, y, 2, Seed)};
                    B.SetPixels_vl48RGB(x, y, p);
                    Put16(p.r), Put16(p.g), Put16(p.b);
                    break;
                }
                case vlCMYK: {
                    const TCMYK p{uint8_t(Sample(x, y, 0, Seed)), uint8_t(Sample(x, y, 1, Seed)),
                                  uint8_t(Sample(x, y, 2, Seed)), uint8_t(Sample(x, y, 3, Seed))};
                    B.SetPixels_vlCMYK(x, y, p);
                    // The library keeps the complements of the ink amounts the file holds.
                    Raw.insert(Raw.end(),
                               {uint8_t(255 - p.c), uint8_t(255 - p.m), uint8_t(255 - p.y), uint8_t(255 - p.k)});
                    break;
                }
                default: ADD_FAILURE() << "no drawing for this format";
            }
    return Raw;
}

// True when both bitmaps have the same size, format and pixels.
::testing::AssertionResult SamePixels(TVLBitmap& A, TVLBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight() || A.GetPixelFormat() != B.GetPixelFormat())
        return ::testing::AssertionFailure() << "size or format differs: " << B.GetWidth() << "x" << B.GetHeight()
                                             << " format " << int(B.GetPixelFormat());
    for (int y = 0; y < A.GetHeight(); ++y)
        for (int x = 0; x < A.GetWidth(); ++x) {
            bool Same = true;
            switch (A.GetPixelFormat()) {
                case vl1g: Same = A.GetPixels_vl1g(x, y) == B.GetPixels_vl1g(x, y); break;
                case vl8g: Same = A.GetPixels_vl8(x, y) == B.GetPixels_vl8(x, y); break;
                case vl16g: Same = A.GetPixels_vl16g(x, y) == B.GetPixels_vl16g(x, y); break;
                case vl24RGB: Same = A.GetPixels_vl24RGB(x, y) == B.GetPixels_vl24RGB(x, y); break;
                case vl48RGB: Same = A.GetPixels_vl48RGB(x, y) == B.GetPixels_vl48RGB(x, y); break;
                case vlCMYK: Same = A.GetPixels_vlCMYK(x, y) == B.GetPixels_vlCMYK(x, y); break;
                default: return ::testing::AssertionFailure() << "unexpected format";
            }
            if (!Same) return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
        }
    return ::testing::AssertionSuccess();
}

// A component set up to write Bitmap-format pages in the given compression.
void SetLayout(TVelbrinIO& IO, const FormatCase& F, TIOTIFFCompression Compression) {
    IO.Params().BitsPerSample = F.Bits;
    IO.Params().SamplesPerPixel = F.Samples;
    IO.Params().TIFF_PhotometInterpret = F.Photometric;
    IO.Params().TIFF_Compression = Compression;
}

// Loads page Index of a TIFF file in its own pixel format; answers the page count.
int32_t LoadPage(const std::string& File, int32_t Index, TVLBitmap& Into) {
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVLBitmap(&Into);
    IO.Params().IsNativePixelFormat = true;
    IO.Params().TIFF_ImageIndex = Index;
    const int32_t Pages = IO.LoadFromFileTIFF(File);
    EXPECT_FALSE(IO.AbortRequested) << File << " page " << Index;
    return Pages;
}

std::vector<uint8_t> MagickRaw(const std::string& File, const char* Out) {
    std::vector<uint8_t> Raw;
    EXPECT_EQ(qmtest::RunWithInput("convert " + ShellQuoted(File) + " " + Out + " 2>/dev/null", {}, Raw), 0) << File;
    return Raw;
}

}  // namespace

// Every pixel format in each compression that keeps it: the component and libtiff read back the
// pixels drawn; tiffinfo -D accepts the file and names the compression written.
TEST(VelbrinIOTiffSave, PixelFormatsAndCompressionsRoundTrip) {
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_TOOL("convert");
    const std::pair<TIOTIFFCompression, const char*> SchemeNames[] = {
        {ioTIFF_UNCOMPRESSED, "None"},     {ioTIFF_LZW, "LZW"},
        {ioTIFF_PACKBITS, "PackBits"},     {ioTIFF_ZIP, "Deflate"},
        {ioTIFF_CCITT1D, "CCITT RLE"},     {ioTIFF_G3FAX1D, "CCITT Group 3"},
        {ioTIFF_G3FAX2D, "CCITT Group 3"}, {ioTIFF_G4FAX, "CCITT Group 4"}};
    qmtest::TempDir Dir;
    for (const FormatCase& F : Formats)
        for (TIOTIFFCompression C : F.Compressions) {
            SCOPED_TRACE(std::string(F.Name) + " compression " + std::to_string(int(C)));
            TVLBitmap Source;
            const std::vector<uint8_t> Expected = Draw(Source, F.Format, 1);
            TVelbrinIO IO(nullptr);
            IO.SetAttachedVLBitmap(&Source);
            SetLayout(IO, F, C);
            const std::string File = Dir.File(std::string(F.Name) + "_" + std::to_string(int(C)) + ".tif");
            IO.SaveToFileTIFF(File);
            ASSERT_FALSE(IO.AbortRequested);
            EXPECT_EQ(IO.Params().FileName, File);

            std::string Info;
            EXPECT_EQ(qmtest::TiffInfo(File, "-D", Info), 0) << Info;
            EXPECT_EQ(Info.find("rror"), std::string::npos) << Info;
            for (const auto& [Code, Name] : SchemeNames) {
                if (Code == C) {
                    EXPECT_NE(Info.find(std::string("Compression Scheme: ") + Name), std::string::npos) << Info;
                }
            }

            TVLBitmap Back;
            EXPECT_EQ(LoadPage(File, 0, Back), 1);
            EXPECT_TRUE(SamePixels(Source, Back));
            EXPECT_EQ(MagickRaw(File, F.RawOut), Expected);
        }
}

// The generic entry points reach the TIFF writer by the extension and by the file type.
TEST(VelbrinIOTiffSave, GenericSaveReachesTheTIFFWriter) {
    qmtest::TempDir Dir;
    TVLBitmap Source;
    Draw(Source, vl24RGB, 2);
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVLBitmap(&Source);
    for (const char* Name : {"a.tif", "b.TIFF", "c.fax", "d.g3f", "e.g3n"}) {
        IO.SaveToFile(Dir.File(Name));
        EXPECT_FALSE(IO.AbortRequested) << Name;
        TVLBitmap Back;
        EXPECT_EQ(LoadPage(Dir.File(Name), 0, Back), 1) << Name;
        EXPECT_TRUE(SamePixels(Source, Back)) << Name;
    }
    plat::TMemoryStream S;
    IO.SaveToStream(S, VLFileTypeTIFF);
    EXPECT_FALSE(IO.AbortRequested);
    S.SetPosition(0);
    TVLBitmap Back;
    TVelbrinIO Reader(nullptr);
    Reader.SetAttachedVLBitmap(&Back);
    EXPECT_EQ(Reader.LoadFromStreamTIFF(S), 1);
    EXPECT_TRUE(SamePixels(Source, Back));
}

// The EXIF fields of the record are written into the file: exiftool and the component read them.
TEST(VelbrinIOTiffSave, ExifFieldsSurvive) {
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Dir;
    TVLBitmap Source;
    Draw(Source, vl24RGB, 3);
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVLBitmap(&Source);
    TIOParamsVals& P = IO.Params();
    P.EXIF_HasEXIF = true;
    P.EXIF_Make = "Quillmark Optics";
    P.EXIF_Model = "QM-7";
    P.EXIF_Artist = "Ann Example";
    P.EXIF_DateTimeOriginal = "2024:05:06 07:08:09";
    P.EXIF_ExposureTime = 0.004;
    P.EXIF_FNumber = 5.6;
    P.SetEXIF_ISOSpeedRatings(0, 400);
    const std::string File = Dir.File("exif.tif");
    IO.SaveToFileTIFF(File);
    ASSERT_FALSE(IO.AbortRequested);

    EXPECT_EQ(qmtest::ExiftoolValues(
                  File, "-n -Make -Model -Artist -DateTimeOriginal -ExposureTime -FNumber -ISO -ImageWidth"),
              "Quillmark Optics\nQM-7\nAnn Example\n2024:05:06 07:08:09\n0.004\n5.6\n400\n37");

    TVLBitmap Back;
    TVelbrinIO Reader(nullptr);
    Reader.SetAttachedVLBitmap(&Back);
    EXPECT_EQ(Reader.LoadFromFileTIFF(File), 1);
    const TIOParamsVals& R = Reader.Params();
    EXPECT_EQ(R.EXIF_Make, P.EXIF_Make);
    EXPECT_EQ(R.EXIF_Model, P.EXIF_Model);
    EXPECT_EQ(R.EXIF_Artist, P.EXIF_Artist);
    EXPECT_EQ(R.EXIF_DateTimeOriginal, P.EXIF_DateTimeOriginal);
    EXPECT_DOUBLE_EQ(R.EXIF_ExposureTime, 0.004);
    EXPECT_DOUBLE_EQ(R.EXIF_FNumber, 5.6);
    EXPECT_EQ(R.GetEXIF_ISOSpeedRatings(0), 400);
}

// Pages inserted at index 0 go first, beyond the last page go last; tiffinfo counts them and
// each page holds the picture inserted there. The file and the stream forms agree.
TEST(VelbrinIOTiffSave, InsertAtFrontAndEnd) {
    REQUIRE_TOOL("tiffinfo");
    qmtest::TempDir Dir;
    // Picture seeds in insertion order, the index each is inserted at and the resulting order.
    struct Step {
        int Seed;
        int32_t Index;
        std::vector<int> Order;
    };
    const Step Steps[] = {
        {11, 0, {11, 10}}, {12, 99, {11, 10, 12}}, {13, 0, {13, 11, 10, 12}}, {14, 3, {13, 11, 10, 14, 12}}};
    const std::string File = Dir.File("pages.tif");
    TVLBitmap First;
    Draw(First, vl8g, 10);
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVLBitmap(&First);
    SetLayout(IO, Formats[1], ioTIFF_LZW);
    IO.SaveToFileTIFF(File);
    ASSERT_FALSE(IO.AbortRequested);
    plat::TMemoryStream Stream;
    IO.SaveToStreamTIFF(Stream);
    for (const Step& S : Steps) {
        SCOPED_TRACE("seed " + std::to_string(S.Seed));
        TVLBitmap Page;
        Draw(Page, vl8g, S.Seed);
        TVelbrinIO Writer(nullptr);
        Writer.SetAttachedVLBitmap(&Page);
        SetLayout(Writer, Formats[1], ioTIFF_LZW);
        Writer.Params().TIFF_ImageIndex = S.Index;
        EXPECT_EQ(Writer.InsertToFileTIFF(File), int32_t(S.Order.size()));
        EXPECT_FALSE(Writer.AbortRequested);
        Stream.SetPosition(Stream.Size());  // the stream form starts from the beginning itself
        EXPECT_EQ(Writer.InsertToStreamTIFF(Stream), int32_t(S.Order.size()));
        EXPECT_EQ(qmtest::TiffInfoPages(File), int(S.Order.size()));
        EXPECT_EQ(qmtest::ReadFileBytes(File),
                  std::vector<uint8_t>(static_cast<uint8_t*>(Stream.Memory()),
                                       static_cast<uint8_t*>(Stream.Memory()) + Stream.Size()));
        for (size_t i = 0; i < S.Order.size(); ++i) {
            TVLBitmap Want, Got;
            Draw(Want, vl8g, S.Order[i]);
            EXPECT_EQ(LoadPage(File, int32_t(i), Got), int32_t(S.Order.size()));
            EXPECT_TRUE(SamePixels(Want, Got)) << "page " << i;
        }
    }
}

// Inserting into what is no little-endian TIFF answers 0 and changes nothing; a missing file raises.
TEST(VelbrinIOTiffSave, InsertRefusesOtherData) {
    qmtest::TempDir Dir;
    TVLBitmap Page;
    Draw(Page, vl24RGB, 4);
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVLBitmap(&Page);
    const std::vector<std::vector<uint8_t>> Contents = {
        {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0},  // big-endian
        {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0},  // a directory that links to itself
        {'I', 'I', 42, 0, 200, 0, 0, 0},                  // a first directory past the end
        {'h', 'e', 'l', 'l', 'o'},
        {}};
    for (size_t i = 0; i < Contents.size(); ++i) {
        const std::string File = Dir.File("other" + std::to_string(i));
        qmtest::WriteFileBytes(File, Contents[i]);
        IO.Params().TIFF_ImageIndex = 99;
        EXPECT_EQ(IO.InsertToFileTIFF(File), 0) << i;
        EXPECT_TRUE(IO.AbortRequested) << i;
        EXPECT_EQ(qmtest::ReadFileBytes(File), Contents[i]) << i;
    }
    EXPECT_ANY_THROW(IO.InsertToFileTIFF(Dir.File("missing.tif")));
}

// With StreamHeaders on each TIFF follows a "TIFF" header that gives its length; two pictures
// written one after the other behind other data load back in turn.
TEST(VelbrinIOTiffSave, StreamHeaderRoundTrip) {
    TVLBitmap A, B;
    Draw(A, vl24RGB, 5);
    Draw(B, vl16g, 6);
    plat::TMemoryStream S;
    const uint8_t Prefix[3] = {1, 2, 3};
    S.WriteBuffer(Prefix, 3);
    TVelbrinIO IO(nullptr);
    IO.SetStreamHeaders(true);
    IO.SetAttachedVLBitmap(&A);
    IO.SaveToStreamTIFF(S);
    ASSERT_FALSE(IO.AbortRequested);
    const int64_t SecondAt = S.Position();
    IO.SetAttachedVLBitmap(&B);
    SetLayout(IO, Formats[2], ioTIFF_ZIP);
    IO.SaveToStreamTIFF(S);
    ASSERT_FALSE(IO.AbortRequested);

    const uint8_t* M = static_cast<const uint8_t*>(S.Memory());
    for (int64_t At : {int64_t(3), SecondAt}) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(M + At), 5), std::string("TIFF\0", 5));
        EXPECT_EQ(M[At + 12], 'I');  // the TIFF itself follows the header
        EXPECT_EQ(M[At + 13], 'I');
    }
    const int64_t FirstLength = M[11] | M[12] << 8 | M[13] << 16 | int64_t(M[14]) << 24;
    EXPECT_EQ(FirstLength, SecondAt - 3 - 12);
    const int64_t SecondLength =
        M[SecondAt + 8] | M[SecondAt + 9] << 8 | M[SecondAt + 10] << 16 | int64_t(M[SecondAt + 11]) << 24;
    EXPECT_EQ(SecondLength, S.Size() - SecondAt - 12);

    S.SetPosition(3);
    for (TVLBitmap* Want : {&A, &B}) {
        TVLBitmap Got;
        TVelbrinIO Reader(nullptr);
        Reader.SetStreamHeaders(true);
        Reader.Params().IsNativePixelFormat = true;
        Reader.SetAttachedVLBitmap(&Got);
        EXPECT_EQ(Reader.LoadFromStreamTIFF(S), 1);
        EXPECT_TRUE(SamePixels(*Want, Got));
    }
    EXPECT_EQ(S.Position(), S.Size());
}

// A save that fails or is stopped leaves the existing file byte for byte as it was.
TEST(VelbrinIOTiffSave, FailedSaveLeavesTheOriginal) {
    qmtest::TempDir Dir;
    const std::string Folder = Dir.File("ro");
    ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
    const std::string File = Folder + "/pic.tif";
    TVLBitmap Old, New;
    Draw(Old, vl24RGB, 7);
    Draw(New, vl8g, 8);
    {
        TVelbrinIO IO(nullptr);
        IO.SetAttachedVLBitmap(&Old);
        IO.SaveToFileTIFF(File);
        ASSERT_FALSE(IO.AbortRequested);
    }
    chmod(File.c_str(), 0666);  // writable by the ordinary user below
    const std::vector<uint8_t> Before = qmtest::ReadFileBytes(File);

    // Stopped by the user during the write: no exception, abort flag set, file untouched.
    for (bool Insert : {false, true}) {
        TVelbrinIO IO(nullptr);
        IO.SetAttachedVLBitmap(&New);
        SetLayout(IO, Formats[1], ioTIFF_UNCOMPRESSED);
        IO.OnProgress = [&IO](plat::TObject*, int32_t) { IO.AbortRequested = true; };
        if (Insert)
            EXPECT_EQ(IO.InsertToFileTIFF(File), 0);
        else
            IO.SaveToFileTIFF(File);
        EXPECT_TRUE(IO.AbortRequested) << Insert;
        EXPECT_EQ(qmtest::ReadFileBytes(File), Before) << Insert;
    }

    // A folder where no new file can be made: the save raises and the file stays. Run as an
    // ordinary user, since the super-user may write anyway.
    ASSERT_EQ(chmod(Folder.c_str(), 0555), 0);
    chmod(Dir.Path().c_str(), 0755);
    auto Attempt = [&](bool Insert) {
        TVelbrinIO IO(nullptr);
        IO.SetAttachedVLBitmap(&New);
        try {
            if (Insert)
                IO.InsertToFileTIFF(File);
            else
                IO.SaveToFileTIFF(File);
        } catch (const plat::Exception&) {
            return IO.AbortRequested ? 0 : 2;
        }
        return 1;
    };
    for (bool Insert : {false, true}) {
        int Result;
        if (geteuid() == 0) {
            const pid_t Child = fork();
            ASSERT_GE(Child, 0);
            if (Child == 0) _exit(setuid(65534) != 0 ? 3 : Attempt(Insert));
            int Status = 0;
            waitpid(Child, &Status, 0);
            Result = WIFEXITED(Status) ? WEXITSTATUS(Status) : 4;
        } else {
            Result = Attempt(Insert);
        }
        EXPECT_EQ(Result, 0) << "insert " << Insert;
        EXPECT_EQ(qmtest::ReadFileBytes(File), Before) << Insert;
    }
    chmod(Folder.c_str(), 0755);
}

// A TIFF file whose IPTC data hold an empty keyword (another program's) and the record version 4
// keeps them, at their places, when it is written anew as a TIFF or a PSD file: exiv2 lists the
// same datasets.
TEST(IptcWrittenAnew, AnEmptyDatasetAndTheRecordVersionOfTheFileReadAreKeptInTiffAndPsd) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("exiv2");
    qmtest::TempDir Dir;
    TVLBitmap Picture;
    Draw(Picture, vl24RGB, 5);
    TVelbrinIO Writer(nullptr);
    Writer.SetAttachedVLBitmap(&Picture);
    const std::string Source = Dir.File("empty-keyword.tif");
    Writer.SaveToFileTIFF(Source);
    ASSERT_FALSE(Writer.AbortRequested) << Writer.AbortReason();
    const std::vector<uint8_t> Block = {0x1C, 2,   0,   0,    2, 0,  4, 0x1C, 2,    25,  0,   3,
                                        'o',  'n', 'e', 0x1C, 2, 25, 0, 0,    0x1C, 2,   120, 0,
                                        2,    'h', 'i', 0x1C, 2, 25, 0, 3,    't',  'w', 'o'};
    const std::string BlockFile = Dir.File("block.iim");
    qmtest::WriteFileBytes(BlockFile, Block);
    ASSERT_EQ(qmtest::ExiftoolWrite(Source, qmtest::Quoted("-IPTC<=" + BlockFile)), 0);
    // the datasets as exiv2 lists them
    const auto Datasets = [](const std::string& File) { return qmtest::Exiv2Lines(File, "-pi"); };
    const std::vector<std::string> Held = Datasets(Source);
    ASSERT_EQ(Held.size(), 5u);
    ASSERT_NE(Held[0].find("RecordVersion"), std::string::npos);
    for (const char* Name : {"anew.tif", "anew.psd"}) {
        SCOPED_TRACE(Name);
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(Source);
        ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
        const std::string Written = Dir.File(Name);
        IO.SaveToFile(Written);
        ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
        EXPECT_EQ(Datasets(Written), Held);
    }
}
