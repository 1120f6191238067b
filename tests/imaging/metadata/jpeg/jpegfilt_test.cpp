// The JPEG reader and its library bridge, checked against djpeg, exiftool and files built by cjpeg
// and ImageMagick.
#include "imaging/metadata/jpeg/jpegfilt.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jerror.h>

#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/metadata/jpeg/jpegmarkers.h"
#include "imaging/metadata/vlconvertcolor.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/jpegstructure.h"
#include "tests/support/oracles.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

// Declared by hand so that the library memory test can take this routine's address and compare it
// with the one dlsym finds. C linkage is what makes both names refer to the same symbol.
extern "C" void* jpeg_get_large(j_common_ptr Info, size_t Size);

namespace {

// --- helpers -----------------------------------------------------------------------------------

struct Pnm {
    int Width = 0, Height = 0, Channels = 0;
    std::vector<uint8_t> Pixels;  // rows top first, samples in file order
};

// Reads the binary P5/P6 output of djpeg.
bool ParsePnm(const std::vector<uint8_t>& Data, Pnm& Out) {
    size_t Pos = 0;
    // Skips leading whitespace, then collects bytes up to the next whitespace, which it leaves
    // unread. An empty token means the data ended, so the caller gives up. For "P6\n67 45\n255\n"
    // the four calls yield P6, 67, 45 and 255.
    auto Token = [&](std::string& T) {
        T.clear();
        while (Pos < Data.size() && std::isspace(Data[Pos])) ++Pos;
        while (Pos < Data.size() && !std::isspace(Data[Pos])) T += static_cast<char>(Data[Pos++]);
        return !T.empty();
    };
    std::string Magic, W, H, Max;
    if (!Token(Magic) || !Token(W) || !Token(H) || !Token(Max)) return false;
    ++Pos;  // the single whitespace byte after the maximum
    // An unknown magic gives 0 channels. That also makes Need 0, so the length check alone would
    // let it through; the explicit test for 0 channels below is what refuses it.
    Out.Channels = Magic == "P5" ? 1 : Magic == "P6" ? 3 : 0;
    Out.Width = std::stoi(W);
    Out.Height = std::stoi(H);
    const size_t Need = static_cast<size_t>(Out.Width) * Out.Height * Out.Channels;
    // Only a maximum of 255 is accepted, because the rest of the code counts one byte per sample.
    // Bytes after the picture are ignored. On this return Out already holds the header's sizes but
    // no pixels.
    if (Out.Channels == 0 || Max != "255" || Data.size() - Pos < Need) return false;
    Out.Pixels.assign(Data.begin() + static_cast<std::ptrdiff_t>(Pos),
                      Data.begin() + static_cast<std::ptrdiff_t>(Pos + Need));
    return true;
}

// djpeg's decoding of a file: exit status and picture.
int Djpeg(const std::string& File, const std::string& Options, Pnm& Out) {
    qmtest::TempDir Dir;
    const std::string OutFile = Dir.File("out.pnm");
    const int Rc =
        qmtest::RunCommand("djpeg -pnm " + Options + " -outfile '" + OutFile + "' '" + File + "' 2>/dev/null");
    // djpeg ends with 2 when it decoded with warnings and still wrote the picture, so that output
    // is parsed too. With any other status Out stays as the caller passed it, and callers have to
    // look at the returned status first.
    if (Rc == 0 || Rc == 2) {
        EXPECT_TRUE(ParsePnm(qmtest::ReadFileBytes(OutFile), Out)) << File;
    }
    return Rc;
}

// What one read leaves behind. The bitmap and the parameters are held by pointer, so a result can
// be returned by value and reassigned, and a test can set fields of Params before handing the
// result to ReadStream.
struct ReadResult {
    std::unique_ptr<TVLBitmap> Bitmap = std::make_unique<TVLBitmap>();
    std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
    bool Aborted = false;
    std::string Reason;
    std::string Warning;  // why a read that succeeded may not give the whole picture
};

// Inputs of one read. The defaults ask for a full-size, non-native read of all rows with metadata;
// tests name just the fields they change.
struct ReadOptions {
    bool Preview = false;
    bool Native = false;
    bool KeepYCbCr = false;
    bool ReadMetadata = true;
    int32_t LineCount = -1;
    TIOJPEGScale Scale = ioJPEG_FULLSIZE;
    // The size wanted for ioJPEG_AUTOCALC. ReadStream puts it into Params->Width and
    // Params->Height, the same fields in which the reader later reports the picture's size.
    int32_t WantWidth = 0, WantHeight = 0;
};

// Runs the reader with a fresh abort flag and progress record and copies the outcome into R, since
// both locals end with the call. It overwrites the scale, native format, width and height in
// R.Params from O; other fields, such as JPEG_DCTMethod or JPEG_EnableAdjustOrientation, keep what
// the test set before the call.
void ReadStream(plat::TStream& Stream, const ReadOptions& O, ReadResult& R) {
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    R.Params->JPEG_Scale = O.Scale;
    R.Params->IsNativePixelFormat = O.Native;
    R.Params->Width = O.WantWidth;
    R.Params->Height = O.WantHeight;
    ReadJPegStream(Stream, /*TablesStream=*/nullptr, *R.Bitmap, *R.Params, Progress, O.Preview, O.KeepYCbCr,
                   O.ReadMetadata, /*InvertCMYK=*/false,
                   /*FreeICCTransform=*/false, /*ReadICC=*/true, O.LineCount);
    R.Aborted = Abort.load();
    R.Reason = Progress.AbortReason;
    R.Warning = Progress.Warning;
}

ReadResult ReadFile(const std::string& File, const ReadOptions& O = {}) {
    ReadResult R;
    plat::TFileStream Stream(File, plat::fmOpenRead);
    ReadStream(Stream, O, R);
    return R;
}

// Reads from memory. An empty vector skips the write and leaves an empty stream, which is how the
// empty-input case is made. The position goes back to 0 because writing leaves it at the end of
// the data.
ReadResult ReadBytes(const std::vector<uint8_t>& Bytes, const ReadOptions& O = {}) {
    ReadResult R;
    plat::TMemoryStream Stream;
    if (!Bytes.empty()) Stream.Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    Stream.SetPosition(0);
    ReadStream(Stream, O, R);
    return R;
}

// The first Rows rows of a bitmap, top row first.
std::vector<uint8_t> BitmapRows(TVLBitmap& Bmp, int Rows, int BytesPerPixel) {
    std::vector<uint8_t> Out;
    for (int y = 0; y < Rows; ++y) {
        const uint8_t* p = Bmp.GetScanLine(y);
        // Copies just Width x BytesPerPixel bytes of each row, so any padding at the end of a scan
        // line stays out of the comparison. BytesPerPixel has to match the bitmap's format: 1 for
        // vl8g, 3 for vl24RGB, 4 for vlCMYK.
        Out.insert(Out.end(), p, p + static_cast<size_t>(Bmp.GetWidth()) * BytesPerPixel);
    }
    return Out;
}

// Exchanges the first and third byte of each triple, so 10, 20, 30 becomes 30, 20, 10. djpeg's
// rows are red first while the reader's vl24RGB rows are blue first. Applying it twice gives the
// input back.
std::vector<uint8_t> SwapToBGR(const std::vector<uint8_t>& RGB) {
    std::vector<uint8_t> Out(RGB);
    for (size_t i = 0; i + 2 < Out.size(); i += 3) std::swap(Out[i], Out[i + 2]);
    return Out;
}

// djpeg writes a CMYK picture (inverted inks, as stored with an APP14 colour-transform segment)
// as RGB with r = c * k / 255 rounded, and so on.
std::vector<uint8_t> CMYKToDjpegRGB(const std::vector<uint8_t>& CMYK) {
    std::vector<uint8_t> Out;
    // Four ink bytes become three colour bytes. With c = 200 and k = 128 the result is 200 x 128 /
    // 255 = 100.39, rounded to 100; with k = 255 the ink value passes through unchanged.
    for (size_t i = 0; i + 3 < CMYK.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            Out.push_back(static_cast<uint8_t>(std::lround(CMYK[i + c] * static_cast<double>(CMYK[i + 3]) / 255.0)));
    return Out;
}

// A plain CMYK file (APP14 segment saying no colour transform), written through the stream destination
// manager, since the command-line encoders make only YCCK.
void WriteCMYKJpeg(const std::string& File, int Width, int Height) {
    jpeg_compress_struct Info{};
    TVLJpegErrorMgr Err{};
    std::atomic<bool> Abort{false};
    // The error manager has to be in place before jpeg_CreateCompress, because the library reports
    // failures through it from the first call on, the creation included.
    Info.err = VLJpegInitErrorMgr(Err, &Abort);
    plat::TMemoryStream Out;
    std::vector<uint8_t> Row(static_cast<size_t>(Width) * 4);
    // The library calls run inside the guard, which turns a library error into a false result. Row
    // and Out are declared outside it, so they outlive the guarded calls whichever way those end.
    const bool Ok = VLJpegGuard(Err, [&] {
        jpeg_CreateCompress(&Info, VLJPEG_LIB_VERSION, sizeof(Info));
        VLJpegStreamDest(&Info, Out, &Abort);
        Info.image_width = Width;
        Info.image_height = Height;
        Info.input_components = 4;
        Info.in_color_space = JCS_CMYK;
        // The input component count and colour space have to be set before this call, since the
        // library derives its default settings from them.
        jpeg_set_defaults(&Info);
        // Stores the four channels without a transform to YCCK. For this colour space the library
        // also writes the APP14 segment, with its transform value at 0, and the reader then
        // reports ioJPEG_CMYK.
        jpeg_set_colorspace(&Info, JCS_CMYK);
        jpeg_set_quality(&Info, 90, TRUE);
        jpeg_start_compress(&Info, TRUE);
        for (int y = 0; y < Height; ++y) {
            // A fixed pattern in which each channel has its own slope, so exchanged channels or
            // shifted rows change the bytes. At x = 1, y = 1 channel 0 is 3 + 35 = 38 and channel
            // 3 is 6 + 14 = 20; larger sums wrap at 256.
            for (int x = 0; x < Width; ++x)
                for (int c = 0; c < 4; ++c)
                    Row[static_cast<size_t>(x) * 4 + c] = static_cast<uint8_t>((x * (c + 3) + y * (5 - c) * 7) & 0xFF);
            JSAMPROW Rows[1] = {Row.data()};
            jpeg_write_scanlines(&Info, Rows, 1);
        }
        jpeg_finish_compress(&Info);
    });
    // Destroying has a guard of its own so that the library's memory is released even when the
    // compression above stopped halfway.
    VLJpegGuard(Err, [&] { jpeg_destroy_compress(&Info); });
    // A fatal assertion returns from the enclosing function only, which is why this helper returns
    // void. A failure here marks the running test as failed, but its caller carries on.
    ASSERT_TRUE(Ok && !Abort.load());
    Out.SaveToFile(File);
}

// Files the tests share, made once.
struct Corpus {
    qmtest::TempDir Dir;
    bool Ready = false;
    std::string Path(const std::string& Name) const { return Dir.File(Name); }
};

// Builds the shared files on the first call and hands out the same object afterwards. Because the
// object is static, its directory stays in use for the whole test run and the paths remain valid
// between tests.
const Corpus& TheCorpus() {
    static Corpus C;
    static bool Tried = false;
    if (Tried) return C;
    // Set before any work, so a missing tool or a failed command is not tried again by each test;
    // Ready then stays false and those tests skip.
    Tried = true;
    if (!qmtest::ToolAvailable("cjpeg") || !qmtest::ToolAvailable("convert") || !qmtest::ToolAvailable("djpeg"))
        return C;
    const std::string Src = C.Path("src.ppm");
    // The fixed seed gives the same kind of picture on each run. Neither 67 nor 45 is a multiple
    // of 8, so the last block column and row are partly filled and the scaled sizes have to be
    // rounded: 67 / 2 gives 34, and 45 / 8 gives 6.
    bool Ok = qmtest::RunCommand("convert -size 67x45 -seed 7 plasma:fractal '" + Src + "'") == 0;
    struct Cjpeg {
        const char* Name;
        const char* Options;
    };
    const Cjpeg Files[] = {
        {"baseline420.jpg", "-quality 85"},
        {"progressive.jpg", "-progressive -quality 80"},
        {"grey.jpg", "-grayscale"},
        {"s444.jpg", "-sample 1x1"},
        {"s422.jpg", "-sample 2x1"},
        {"restart.jpg", "-restart 1B -sample 2x2"},
        {"rgb.jpg", "-rgb"},
        {"greyprogressive.jpg", "-grayscale -progressive"},
    };
    // Ok is tested first, so after one failed command the remaining ones are not run and Ready
    // ends up false.
    for (const Cjpeg& f : Files)
        Ok = Ok && qmtest::RunCommand(std::string("cjpeg ") + f.Options + " -outfile '" + C.Path(f.Name) + "' '" + Src +
                                      "'") == 0;
    Ok = Ok &&
         qmtest::RunCommand("convert '" + Src + "' -colorspace CMYK -quality 90 '" + C.Path("ycck.jpg") + "'") == 0;
    WriteCMYKJpeg(C.Path("cmyk.jpg"), 53, 31);
    C.Ready = Ok;
    return C;
}

// Declares the local name corpus and skips the test when the files could not be made. GTEST_SKIP
// returns from the function it stands in, so the macro belongs directly in a test body, before
// anything that uses corpus.
#define REQUIRE_CORPUS()                \
    const Corpus& corpus = TheCorpus(); \
    if (!corpus.Ready) GTEST_SKIP() << "cjpeg, djpeg or ImageMagick is missing"

// --- pixels against djpeg ------------------------------------------------------------------------

struct PixelCase {
    const char* File;
    // The colour space the file itself holds, as the reader should report it in JPEG_ColorSpace.
    // It also decides which of the comparisons in the test below applies.
    TIOJPEGColorspace Stored;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the file name for a case,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const PixelCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.File); }

// The parameters are the file, the scale denominator and whether the native pixel format is asked
// for. Ten files, four scales and two formats make 80 tests.
class JpegPixels : public ::testing::TestWithParam<std::tuple<PixelCase, int, bool>> {};

TEST_P(JpegPixels, EqualDjpegAtEveryScale) {
    REQUIRE_CORPUS();
    const auto& [Case, Denom, Native] = GetParam();
    const std::string File = corpus.Path(Case.File);
    Pnm Want;
    // The integer DCT is named explicitly because the comparison below is exact: another DCT
    // method rounds differently and would change single sample values.
    ASSERT_EQ(Djpeg(File, "-dct int -scale 1/" + std::to_string(Denom), Want), 0);

    ReadOptions O;
    O.Native = Native;
    O.Scale = Denom == 1 ? ioJPEG_FULLSIZE : Denom == 2 ? ioJPEG_HALF : Denom == 4 ? ioJPEG_QUARTER : ioJPEG_EIGHTH;
    ReadResult R = ReadFile(File, O);
    ASSERT_FALSE(R.Aborted);
    EXPECT_EQ(R.Params->JPEG_ColorSpace, Case.Stored);
    EXPECT_EQ(R.Params->JPEG_Scale_Used, Denom);
    ASSERT_EQ(R.Bitmap->GetWidth(), Want.Width);
    ASSERT_EQ(R.Bitmap->GetHeight(), Want.Height);
    EXPECT_EQ(R.Params->Width, Want.Width);
    EXPECT_EQ(R.Params->Height, Want.Height);

    const bool Grey = Case.Stored == ioJPEG_GRAYLEV;
    const bool CMYK = Case.Stored == ioJPEG_CMYK || Case.Stored == ioJPEG_YCbCrK;
    // Three exact comparisons follow. Native grey has one byte per pixel and equals djpeg's P5
    // output as it is; native CMYK has four and is first reduced to djpeg's RGB; a grey or colour
    // picture read as vl24RGB is compared with djpeg's pixels brought into that layout.
    if (Native && Grey) {
        ASSERT_EQ(R.Bitmap->GetPixelFormat(), vl8g);
        EXPECT_EQ(BitmapRows(*R.Bitmap, Want.Height, 1), Want.Pixels);
    } else if (Native && CMYK) {
        ASSERT_EQ(R.Bitmap->GetPixelFormat(), vlCMYK);
        EXPECT_EQ(CMYKToDjpegRGB(BitmapRows(*R.Bitmap, Want.Height, 4)), Want.Pixels);
    } else if (!CMYK) {
        ASSERT_EQ(R.Bitmap->GetPixelFormat(), vl24RGB);
        std::vector<uint8_t> Expect = Want.Pixels;
        if (Grey) {
            // djpeg writes one sample per grey pixel, while the reader's 24-bit row repeats it
            // three times: 90 becomes 90, 90, 90. No byte swap is needed, as the three are equal.
            Expect.clear();
            for (uint8_t v : Want.Pixels) Expect.insert(Expect.end(), {v, v, v});
        } else {
            Expect = SwapToBGR(Expect);
        }
        EXPECT_EQ(BitmapRows(*R.Bitmap, Want.Height, 3), Expect);
    } else {
        // CMYK into blue-green-red goes through the colour conversion: only the format is fixed.
        EXPECT_EQ(R.Bitmap->GetPixelFormat(), vl24RGB);
    }
}

const PixelCase kPixelCases[] = {
    {"baseline420.jpg", ioJPEG_YCbCr}, {"progressive.jpg", ioJPEG_YCbCr},
    {"grey.jpg", ioJPEG_GRAYLEV},      {"greyprogressive.jpg", ioJPEG_GRAYLEV},
    {"s444.jpg", ioJPEG_YCbCr},        {"s422.jpg", ioJPEG_YCbCr},
    {"restart.jpg", ioJPEG_YCbCr},     {"rgb.jpg", ioJPEG_RGB},
    {"cmyk.jpg", ioJPEG_CMYK},         {"ycck.jpg", ioJPEG_YCbCrK},
};

INSTANTIATE_TEST_SUITE_P(Corpus, JpegPixels,
                         ::testing::Combine(::testing::ValuesIn(kPixelCases), ::testing::Values(1, 2, 4, 8),
                                            ::testing::Bool()));

namespace {

// The library's own reading of File's coefficients with its memory limited to Limit bytes: the
// library's message code when it fails, 0 when it reads them.
int ReadCoefficientsWithLimit(const std::string& File, long Limit) {
    // Uses the plain library interface and not the reader, so that the library's own message code
    // can be returned. A file that cannot be opened gives -1, which differs from both 0 and the
    // code the test expects.
    FILE* F = std::fopen(File.c_str(), "rb");
    if (!F) return -1;
    // Pub has to stay the first member. The library knows only a pointer to jpeg_error_mgr, and
    // the handler casts that pointer back to TErr to reach Jump.
    struct TErr {
        jpeg_error_mgr Pub;
        std::jmp_buf Jump;
    } Err{};
    jpeg_decompress_struct Info{};
    Info.err = jpeg_std_error(&Err.Pub);
    // The library's default error_exit ends the process. This one jumps back to the setjmp below,
    // as the library does not allow error_exit to return to it.
    Err.Pub.error_exit = [](j_common_ptr C) { std::longjmp(reinterpret_cast<TErr*>(C->err)->Jump, 1); };
    int Code = 0;
    // setjmp gives 0 when it is first called, so the else branch does the reading. After an error
    // the handler jumps here with 1, and the message code that the library stored is picked up.
    if (setjmp(Err.Jump)) {
        Code = Err.Pub.msg_code;
    } else {
        jpeg_create_decompress(&Info);
        // The limit sits in the memory manager, which jpeg_create_decompress makes, so it cannot
        // be set earlier. It has to be in place before the coefficients are read, because that is
        // when the large arrays are requested.
        Info.mem->max_memory_to_use = Limit;
        jpeg_stdio_src(&Info, F);
        jpeg_read_header(&Info, TRUE);
        // Decodes all scans into coefficient arrays held for the whole picture and produces no
        // pixels, so memory use depends on the picture's full size.
        jpeg_read_coefficients(&Info);
    }
    // Reached after success and after an error alike. Info starts zeroed, and the library's
    // destroy routine passes over a structure whose memory manager was never made.
    jpeg_destroy_decompress(&Info);
    std::fclose(F);
    return Code;
}

}  // namespace

// The library's memory system is ours (large blocks mapped in large pages from 2 MiB on): the
// library reaches our routines, a progressive picture whose coefficients fill several mapped
// blocks decodes as djpeg decodes it, and a memory limit below what it needs fails with the
// library's message (there is no backing store) where no limit reads it.
TEST(JpegLibraryMemory, LargeBlocksComeFromOursAndDecodeAsDjpeg) {
    for (const char* Name : {"jpeg_get_small", "jpeg_free_small", "jpeg_get_large", "jpeg_free_large",
                             "jpeg_mem_available", "jpeg_open_backing_store", "jpeg_mem_init", "jpeg_mem_term"}) {
        // dlsym gives the address that the running program uses for the name, and dladdr names the
        // loaded object it lies in. A name that is not found gives a null address, for which the
        // dladdr assertion fails.
        void* Resolved = ::dlsym(RTLD_DEFAULT, Name);
        Dl_info Where{};
        ASSERT_NE(::dladdr(Resolved, &Where), 0) << Name;
        EXPECT_EQ(std::string(Where.dli_fname).find("libjpeg"), std::string::npos) << Name << " " << Where.dli_fname;
    }
    // Being outside libjpeg is not enough on its own: the address found at run time must also be
    // the routine this program was linked with.
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "jpeg_get_large"), reinterpret_cast<void*>(&jpeg_get_large));

    REQUIRE_CORPUS();
    // 1,600 x 1,200 at 4:4:4: 3.75 MB of coefficients for each of the three components.
    const std::string Src = corpus.Path("big.ppm"), File = corpus.Path("bigprogressive.jpg");
    ASSERT_EQ(qmtest::RunCommand("convert -size 1600x1200 -seed 3 plasma:fractal '" + Src + "'"), 0);
    ASSERT_EQ(qmtest::RunCommand("cjpeg -progressive -sample 1x1 -outfile '" + File + "' '" + Src + "'"), 0);
    Pnm Want;
    ASSERT_EQ(Djpeg(File, "-dct int", Want), 0);
    ReadResult R = ReadFile(File);
    ASSERT_FALSE(R.Aborted);
    ASSERT_EQ(R.Bitmap->GetWidth(), 1600);
    ASSERT_EQ(R.Bitmap->GetHeight(), 1200);
    EXPECT_EQ(BitmapRows(*R.Bitmap, Want.Height, 3), SwapToBGR(Want.Pixels));

    // The three components need 1600 x 1200 x 3 coefficients of two bytes, about 11.5 million
    // bytes. A limit of 0 reads them, 20 MiB leaves room for them, and 1 MiB does not, which ends
    // with the library's code for a missing backing store.
    EXPECT_EQ(ReadCoefficientsWithLimit(File, 0), 0);
    EXPECT_EQ(ReadCoefficientsWithLimit(File, 20L << 20), 0);
    EXPECT_EQ(ReadCoefficientsWithLimit(File, 1L << 20), JERR_NO_BACKING_STORE);
}

TEST(JpegReader, DctMethodsFollowDjpeg) {
    REQUIRE_CORPUS();
    const std::pair<TIOJPEGDctMethod, const char*> Methods[] = {{ioJPEG_IFAST, "fast"}, {ioJPEG_FLOAT, "float"}};
    for (const auto& [Method, Name] : Methods) {
        Pnm Want;
        ASSERT_EQ(Djpeg(corpus.Path("s444.jpg"), std::string("-dct ") + Name, Want), 0);
        ReadResult R;
        // Set on Params directly, since ReadOptions has no field for it and ReadStream leaves it
        // alone. The file is sampled 1x1, so no chroma upsampling takes part in the comparison.
        R.Params->JPEG_DCTMethod = Method;
        plat::TFileStream Stream(corpus.Path("s444.jpg"), plat::fmOpenRead);
        ReadStream(Stream, {}, R);
        ASSERT_FALSE(R.Aborted);
        EXPECT_EQ(BitmapRows(*R.Bitmap, Want.Height, 3), SwapToBGR(Want.Pixels)) << Name;
    }
}

TEST(JpegReader, LineCountReadsThatManyRows) {
    REQUIRE_CORPUS();
    Pnm Want;
    ASSERT_EQ(Djpeg(corpus.Path("baseline420.jpg"), "-dct int", Want), 0);
    struct Case {
        int32_t LineCount;
        bool Aborted;
    };
    // The picture has 45 rows. Asking for 10 or for all 45 succeeds; asking for 46 sets the abort
    // flag, yet the 45 rows that exist are still delivered, which is why Rows is clamped before
    // the comparison.
    for (const Case& c : {Case{10, false}, Case{Want.Height, false}, Case{Want.Height + 1, true}}) {
        ReadOptions O;
        O.LineCount = c.LineCount;
        ReadResult R = ReadFile(corpus.Path("baseline420.jpg"), O);
        EXPECT_EQ(R.Aborted, c.Aborted) << c.LineCount;
        const int Rows = std::min(c.LineCount, Want.Height);
        const std::vector<uint8_t> Expect(Want.Pixels.begin(), Want.Pixels.begin() + ptrdiff_t(Rows) * Want.Width * 3);
        EXPECT_EQ(BitmapRows(*R.Bitmap, Rows, 3), SwapToBGR(Expect)) << c.LineCount;
    }
}

TEST(JpegReader, KeepYCbCrDeliversStoredChannels) {
    REQUIRE_CORPUS();
    // djpeg has no switch for YCbCr output; the stored RGB file shows the channels as stored.
    Pnm Want;
    ASSERT_EQ(Djpeg(corpus.Path("rgb.jpg"), "-dct int", Want), 0);
    ReadOptions O;
    O.KeepYCbCr = true;
    ReadResult R = ReadFile(corpus.Path("rgb.jpg"), O);
    ASSERT_FALSE(R.Aborted);
    // No swap to blue-green-red here: with KeepYCbCr the three channels arrive in the order the
    // file stores them, the same order djpeg writes for this file.
    EXPECT_EQ(BitmapRows(*R.Bitmap, Want.Height, 3), Want.Pixels);
}

// --- parameters ---------------------------------------------------------------------------------

TEST(JpegReader, ParamsOfGeneratedFiles) {
    REQUIRE_CORPUS();
    struct Case {
        const char* File;
        int32_t Samples;
        bool Progressive;
        int32_t W, H;
    };
    const Case Cases[] = {
        {"baseline420.jpg", 3, false, 67, 45},    {"progressive.jpg", 3, true, 67, 45},
        {"greyprogressive.jpg", 1, true, 67, 45}, {"cmyk.jpg", 4, false, 53, 31},
        {"ycck.jpg", 4, false, 67, 45},
    };
    for (const Case& c : Cases)
        for (bool Preview : {false, true}) {
            ReadOptions O;
            O.Preview = Preview;
            // Half size tells the two kinds of size apart. A 67 x 45 file is read as 34 x 23 and a
            // 53 x 31 file as 27 x 16, while a preview still gives the stored numbers.
            // JPEG_Scale_Used is 2 for both.
            O.Scale = ioJPEG_HALF;
            ReadResult R = ReadFile(corpus.Path(c.File), O);
            SCOPED_TRACE(std::string(c.File) + (Preview ? " preview" : ""));
            EXPECT_FALSE(R.Aborted);
            EXPECT_EQ(R.Params->BitsPerSample, 8);
            EXPECT_EQ(R.Params->SamplesPerPixel, c.Samples);
            EXPECT_EQ(R.Params->JPEG_Progressive, c.Progressive);
            EXPECT_EQ(R.Params->JPEG_OriginalWidth, c.W);
            EXPECT_EQ(R.Params->JPEG_OriginalHeight, c.H);
            EXPECT_EQ(R.Params->JPEG_Scale_Used, 2);
            // A preview reports the stored size, a read the scaled one (rounded up).
            EXPECT_EQ(R.Params->Width, Preview ? c.W : (c.W + 1) / 2);
            EXPECT_EQ(R.Params->Height, Preview ? c.H : (c.H + 1) / 2);
            EXPECT_EQ(R.Bitmap->IsEmpty(), Preview);
            EXPECT_EQ(R.Params->JPEG_WarningTot, 0);
        }
}

TEST(JpegReader, AutomaticScaleChoosesTheLargestFittingDenominator) {
    REQUIRE_CORPUS();
    // A preview reads only the header: a small file whose frame header claims 4000 x 3000.
    std::vector<uint8_t> Jpeg = qmtest::ReadFileBytes(corpus.Path("baseline420.jpg"));
    // Searches from just behind the start-of-image marker for FF C0, the baseline frame header.
    // From there two marker bytes, two length bytes and one precision byte come first, so the
    // height is at offsets 5 and 6 and the width at 7 and 8, high byte first.
    size_t Sof = 2;
    while (Sof + 9 < Jpeg.size() && !(Jpeg[Sof] == 0xFF && Jpeg[Sof + 1] == 0xC0)) ++Sof;
    ASSERT_LT(Sof + 9, Jpeg.size());
    Jpeg[Sof + 5] = 3000 >> 8;
    Jpeg[Sof + 6] = 3000 & 0xFF;
    Jpeg[Sof + 7] = 4000 >> 8;
    Jpeg[Sof + 8] = 4000 & 0xFF;
    struct Case {
        int32_t W, H, Denom;
    };
    // The chosen denominator is the largest of 1, 2, 4 and 8 that leaves the picture at least as
    // large as asked. For 500 x 375 an eighth of 4000 x 3000 fits exactly; for 501 x 375 it is one
    // pixel too narrow, so 4 is used. A zero in either size, or a request wider than the picture,
    // gives 1.
    for (const Case& c : {Case{800, 600, 4}, Case{0, 600, 1}, Case{800, 0, 1}, Case{5000, 100, 1}, Case{500, 375, 8},
                          Case{501, 375, 4}, Case{2000, 1500, 2}}) {
        ReadOptions O;
        O.Preview = true;
        O.Scale = ioJPEG_AUTOCALC;
        O.WantWidth = c.W;
        O.WantHeight = c.H;
        ReadResult R = ReadBytes(Jpeg, O);
        EXPECT_FALSE(R.Aborted);
        EXPECT_EQ(R.Params->JPEG_Scale_Used, c.Denom) << c.W << "x" << c.H;
        EXPECT_EQ(R.Params->Width, 4000);
        EXPECT_EQ(R.Params->Height, 3000);
    }
}

TEST(JpegReader, ResolutionFromTheJfifDensity) {
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    struct Case {
        const char* Options;
        int32_t DpiX, DpiY;
    };
    const Case Cases[] = {
        {"-density 72 -units PixelsPerInch", 72, 72},
        {"-density 118x59 -units PixelsPerCentimeter", 299, 149},  // trunc(118 x 2.54), trunc(59 x 2.54)
        {"-density 3x2 -units Undefined", 3, 2},
    };
    // Centimetre densities are multiplied by 2.54 and truncated, while a density without a unit is
    // passed on as it stands, so 3x2 is reported as 3 and 2.
    for (const Case& c : Cases) {
        const std::string File = Dir.File("d.jpg");
        ASSERT_EQ(qmtest::RunCommand("convert -size 8x8 xc:red " + std::string(c.Options) + " '" + File + "'"), 0);
        ReadResult R = ReadFile(File);
        EXPECT_EQ(R.Params->DpiX, c.DpiX) << c.Options;
        EXPECT_EQ(R.Params->DpiY, c.DpiY) << c.Options;
        // With no EXIF resolution written to these files, the EXIF field repeats the DPI after
        // truncation: 299 for 118 per centimetre, not 299.72.
        EXPECT_EQ(R.Params->EXIF_XResolution, c.DpiX) << c.Options;
    }
}

// --- markers ------------------------------------------------------------------------------------

using jpegtest::MarkerSegment;

std::vector<uint8_t> TextBytes(const std::string& Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }

// A cjpeg file (SOI, JFIF APP0, ...) with Extra inserted after the JFIF segment.
std::vector<uint8_t> WithSegments(const std::vector<uint8_t>& Jpeg, const std::vector<uint8_t>& Extra) {
    // The segment length at bytes 4 and 5 counts itself but not the marker. The next segment
    // therefore starts at 2 (start marker) + 2 (APP0 marker) + length; for the usual JFIF length
    // of 16 that is offset 20.
    const size_t AfterJfif = 4 + ((Jpeg[4] << 8) | Jpeg[5]);
    std::vector<uint8_t> Out(Jpeg.begin(), Jpeg.begin() + static_cast<std::ptrdiff_t>(AfterJfif));
    Out.insert(Out.end(), Extra.begin(), Extra.end());
    Out.insert(Out.end(), Jpeg.begin() + static_cast<std::ptrdiff_t>(AfterJfif), Jpeg.end());
    return Out;
}

TEST(JpegReader, KeepsEverySegmentButTheFirstApp0ByteExact) {
    REQUIRE_CORPUS();
    const std::vector<uint8_t> Jpeg = qmtest::ReadFileBytes(corpus.Path("s444.jpg"));
    ASSERT_EQ(Jpeg[3], 0xE0);  // cjpeg writes the JFIF header first
    // The largest payload a segment can have: the 16-bit length field goes up to 65535 and
    // includes its own two bytes.
    std::vector<uint8_t> Big(65533);
    for (size_t i = 0; i < Big.size(); ++i) Big[i] = static_cast<uint8_t>(i * 7 + 3);
    // The segments are inserted in this order and expected back in it. Among them are a second
    // APP0, a payload holding FF D9, which inside a segment is data and not the end of the image,
    // one of maximum size and one that is empty.
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Kept = {
        {0xE0, TextBytes(std::string("JFXX\0\x10", 6) + "thumb")},
        {0xE5, {0x00, 0xFF, 0xD9, 0x01}},
        {0xFE, TextBytes("a comment")},
        {0xEF, Big},
        {0xE2, {}},
    };
    std::vector<uint8_t> Extra;
    for (const auto& [m, p] : Kept) {
        const std::vector<uint8_t> s = MarkerSegment(m, p);
        Extra.insert(Extra.end(), s.begin(), s.end());
    }
    ReadResult R = ReadBytes(WithSegments(Jpeg, Extra));
    ASSERT_FALSE(R.Aborted);
    const TVLMarkerList& L = *R.Params->JPEG_MarkerList;
    // The file's JFIF header is not in the list, so the count equals the inserted segments alone,
    // and index i in the list matches index i in Kept.
    ASSERT_EQ(L.GetCount(), static_cast<int32_t>(Kept.size()));
    for (int32_t i = 0; i < L.GetCount(); ++i) {
        EXPECT_EQ(L.GetMarkerType(i), Kept[i].first);
        ASSERT_EQ(L.GetMarkerLength(i), Kept[i].second.size());
        // An empty segment has no bytes to compare, and memcmp must not be given a null pointer
        // even for a length of 0.
        if (!Kept[i].second.empty()) {
            EXPECT_EQ(0, std::memcmp(L.GetMarkerData(i), Kept[i].second.data(), Kept[i].second.size())) << i;
        }
    }
}

TEST(JpegReader, LoadsTheFirstApp13AsIptc) {
    REQUIRE_CORPUS();
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Dir;
    const std::string File = Dir.File("iptc.jpg");
    qmtest::CopyWritable(corpus.Path("s444.jpg"), File);
    ASSERT_EQ(qmtest::ExiftoolWrite(File, "-IPTC:ObjectName=Harbour -IPTC:City=Oslo"), 0);
    ReadResult R = ReadFile(File);
    ASSERT_FALSE(R.Aborted);
    const TVLIPTCInfoList& I = *R.Params->IPTC_Info;
    // IPTC entries are found by record and dataset number: 2:5 is the object name and 2:90 the
    // city. The index is checked before it is used because a negative one means there is no such
    // entry.
    ASSERT_GE(I.IndexOf(2, 5), 0);
    EXPECT_EQ(I.GetStrings(I.IndexOf(2, 5)), "Harbour");
    ASSERT_GE(I.IndexOf(2, 90), 0);
    EXPECT_EQ(I.GetStrings(I.IndexOf(2, 90)), "Oslo");
}

// --- metadata -----------------------------------------------------------------------------------

// exiftool's reading of one tag (-n: numbers as stored); "" when absent.
std::string Exiftool(const std::string& File, const std::string& Tag) { return qmtest::ExiftoolTag(File, Tag); }

TEST(JpegReader, ResolutionFromJfifAndExif) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    struct Case {
        const char* Name;
        const char* Tags;
        int32_t DpiX, DpiY;
        double ExifX;
    };
    // A JFIF density of 1 x 1 without a unit counts as no density, and the EXIF resolution takes
    // its place; any other JFIF density here wins. ExifX is the value expected in
    // EXIF_XResolution, which keeps the fraction or the large value that the integer DPI cannot
    // hold.
    const Case Cases[] = {
        {"jfif 1x1 without unit takes exif",
         "-JFIF:XResolution=1 -JFIF:YResolution=1 -JFIF:ResolutionUnit=None "
         "-EXIF:XResolution=300 -EXIF:YResolution=200 -EXIF:ResolutionUnit=inches",
         300, 200, 300},
        // 118 per centimetre is 299.72 per inch: the DPI truncated, the EXIF field keeps the fraction.
        {"exif in centimetres",
         "-JFIF:XResolution=1 -JFIF:YResolution=1 -JFIF:ResolutionUnit=None "
         "-EXIF:XResolution=118 -EXIF:YResolution=118 -EXIF:ResolutionUnit=cm",
         299, 299, 299.72},
        // The largest rational: the DPI is the largest int, the EXIF field keeps the value.
        {"exif beyond an int",
         "-JFIF:XResolution=1 -JFIF:YResolution=1 -JFIF:ResolutionUnit=None "
         "-EXIF:XResolution=4294967295 -EXIF:YResolution=72 -EXIF:ResolutionUnit=inches",
         2147483647, 72, 4294967295.0},
        {"exif beyond an int in centimetres",
         "-JFIF:XResolution=1 -JFIF:YResolution=1 -JFIF:ResolutionUnit=None "
         "-EXIF:XResolution=4294967295 -EXIF:YResolution=1 -EXIF:ResolutionUnit=cm",
         2147483647, 2, 4294967295.0 * 2.54},
        {"jfif 72 dpi wins over exif",
         "-JFIF:XResolution=72 -JFIF:YResolution=72 -JFIF:ResolutionUnit=inches "
         "-EXIF:XResolution=300 -EXIF:YResolution=300 -EXIF:ResolutionUnit=inches",
         72, 72, 72},
        {"no exif", "-JFIF:XResolution=96 -JFIF:YResolution=96 -JFIF:ResolutionUnit=inches", 96, 96, 96},
    };
    for (const Case& c : Cases) {
        const std::string File = Dir.File("r.jpg");
        // Each case rewrites the file from nothing, so tags written for one case do not carry over
        // into the next.
        ASSERT_EQ(qmtest::RunCommand("convert -size 16x16 xc:blue '" + File + "'"), 0) << c.Name;
        ASSERT_EQ(qmtest::ExiftoolWrite(File, c.Tags), 0) << c.Name;
        ReadResult R = ReadFile(File);
        EXPECT_EQ(R.Params->DpiX, c.DpiX) << c.Name;
        EXPECT_EQ(R.Params->DpiY, c.DpiY) << c.Name;
        // Centimetre values come from a floating-point product, so this allows a difference in the
        // last few bits, where the DPI values above have to match exactly.
        EXPECT_DOUBLE_EQ(R.Params->EXIF_XResolution, c.ExifX) << c.Name;
    }
}

TEST(JpegReader, OnlyTheFirstApp1IsReadAsExif) {
    REQUIRE_CORPUS();
    REQUIRE_TOOL("exiftool");
    // An XMP APP1 before the EXIF APP1: no EXIF field is loaded, the XMP packet is.
    qmtest::TempDir Dir;
    const std::string ExifFile = Dir.File("e.jpg");
    qmtest::CopyWritable(corpus.Path("s444.jpg"), ExifFile);
    ASSERT_EQ(qmtest::ExiftoolWrite(ExifFile, "-EXIF:Make=Maker -EXIF:XResolution=300"), 0);
    const std::vector<uint8_t> WithExif = qmtest::ReadFileBytes(ExifFile);
    // cjpeg's JFIF segment, then exiftool's EXIF APP1.
    const size_t AfterJfif = 4 + ((WithExif[4] << 8) | WithExif[5]);
    ASSERT_EQ(WithExif[AfterJfif + 1], 0xE1);
    const std::string Packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>first</x:xmpmeta>";
    // The XMP identifier ends with a zero byte, which has to be appended explicitly because it
    // would end a string literal. The packet follows directly, and the reader returns it without
    // the identifier.
    std::vector<uint8_t> Xmp = TextBytes(std::string("http://ns.adobe.com/xap/1.0/") + '\0' + Packet);
    std::vector<uint8_t> Data(WithExif.begin(), WithExif.begin() + static_cast<std::ptrdiff_t>(AfterJfif));
    const std::vector<uint8_t> XmpSegment = MarkerSegment(0xE1, Xmp);
    // The result is the start marker, the JFIF segment, the XMP APP1, the EXIF APP1 and the rest.
    // Only the order of the two APP1 segments matters to the test; the EXIF bytes themselves are
    // unchanged.
    Data.insert(Data.end(), XmpSegment.begin(), XmpSegment.end());
    Data.insert(Data.end(), WithExif.begin() + static_cast<std::ptrdiff_t>(AfterJfif), WithExif.end());

    // The control read: the same file without the XMP segment does give its EXIF fields, so their
    // absence below comes from the segment put in front.
    ReadResult Plain = ReadBytes(WithExif);
    EXPECT_TRUE(Plain.Params->EXIF_HasEXIF);
    EXPECT_EQ(Plain.Params->EXIF_Make, "Maker");
    ReadResult R = ReadBytes(Data);
    ASSERT_FALSE(R.Aborted);
    EXPECT_FALSE(R.Params->EXIF_HasEXIF);
    EXPECT_EQ(R.Params->EXIF_Make, "");
    EXPECT_EQ(R.Params->DpiX, 1);  // cjpeg's JFIF density: 1 x 1 without unit
    EXPECT_EQ(R.Params->XMP_Info, Packet);
}

// Several tags in one exiftool run: "Group:Tag" to the value (-n: numbers as stored).
std::map<std::string, std::string> ExiftoolTags(const std::string& File, const std::string& Tags) {
    const qmtest::TExiftoolDump Dump = qmtest::ExiftoolDump(File, "-n " + Tags);
    return std::map<std::string, std::string>(Dump.begin(), Dump.end());
}

TEST(JpegReader, CameraFilesAgreeWithExiftool) {
    REQUIRE_TOOL("exiftool");
    for (const char* Name : {"Canon_40D.jpg", "Canon_PowerShot_S40.jpg", "Nikon_COOLPIX_P6000_gps.jpg", "Nikon_D70.jpg",
                             "Fujifilm_FinePix_E500.jpg", "PaintTool_sample.jpg", "Pentax_K10D.jpg"}) {
        const std::string File = qmtest::FixturePath(std::string("jpeg/camera/") + Name);
        if (File.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
        ReadOptions O;
        O.Preview = true;
        ReadResult R = ReadFile(File, O);
        ASSERT_FALSE(R.Aborted) << Name;
        // The map is not const because operator[] is used on it: a tag that exiftool does not
        // report reads as an empty string.
        auto T = ExiftoolTags(File,
                              "-File:ImageWidth -File:ImageHeight -File:EncodingProcess -File:ColorComponents "
                              "-IFD0:Make -JFIF:XResolution -JFIF:ResolutionUnit -IFD0:XResolution");
        EXPECT_EQ(std::to_string(R.Params->Width), T["File:ImageWidth"]) << Name;
        EXPECT_EQ(std::to_string(R.Params->Height), T["File:ImageHeight"]) << Name;
        // exiftool gives the frame type as a number with -n, and 2 is the progressive one.
        EXPECT_EQ(R.Params->JPEG_Progressive, T["File:EncodingProcess"] == "2") << Name;
        EXPECT_EQ(std::to_string(R.Params->SamplesPerPixel), T["File:ColorComponents"]) << Name;
        std::string Make = R.Params->EXIF_Make;  // exiftool shows strings without trailing blanks
        while (!Make.empty() && Make.back() == ' ') Make.pop_back();
        EXPECT_EQ(Make, T["IFD0:Make"]) << Name;
        // The JFIF density wins unless it is the 1 x 1 of "no density"; then EXIF's resolution.
        const std::string JfifX = T["JFIF:XResolution"], JfifUnit = T["JFIF:ResolutionUnit"];
        const std::string Want = !JfifX.empty() && !(JfifX == "1" && JfifUnit == "0") ? JfifX : T["IFD0:XResolution"];
        EXPECT_EQ(std::to_string(R.Params->DpiX), Want) << Name;
        // The ICC profile, when there is one, is the one exiftool extracts.
        const std::vector<uint8_t> Icc = qmtest::ExiftoolBinary(File, "ICC_Profile");
        // exiftool returns no bytes when the file has no profile. The reader may then leave
        // InputICC null or give an object without data; both count as no profile.
        if (Icc.empty()) {
            EXPECT_TRUE(!R.Params->InputICC || R.Params->InputICC->Raw().empty()) << Name;
        } else {
            ASSERT_NE(R.Params->InputICC, nullptr) << Name;
            EXPECT_EQ(R.Params->InputICC->Raw(), Icc) << Name;
        }
    }
}

TEST(JpegReader, XmpPacketAsExiftoolExtractsIt) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(File, "jpeg/xmp/BlueSquare.jpg");
    const std::vector<uint8_t> Want = qmtest::ExiftoolBinary(File, "XMP");
    ASSERT_FALSE(Want.empty());
    ReadResult R = ReadFile(File);
    EXPECT_EQ(R.Params->XMP_Info, std::string(Want.begin(), Want.end()));
}

TEST(JpegReader, ExifThumbnailInsteadOfThePicture) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("djpeg");
    REQUIRE_FIXTURE(File, "jpeg/camera/Canon_40D.jpg");
    // With an orientation of 1 rows and columns are not exchanged, so width and height can be
    // compared directly below.
    ASSERT_EQ(Exiftool(File, "IFD0:Orientation"), "1");
    qmtest::TempDir Dir;
    qmtest::WriteFileBytes(Dir.File("t.jpg"), qmtest::ExiftoolBinary(File, "ThumbnailImage"));
    Pnm Thumb;
    ASSERT_EQ(Djpeg(Dir.File("t.jpg"), "", Thumb), 0);
    ReadResult R;
    R.Params->SetJPEG_GetExifThumbnail(true);
    plat::TFileStream Stream(File, plat::fmOpenRead);
    ReadStream(Stream, {}, R);
    EXPECT_FALSE(R.Aborted);
    EXPECT_EQ(R.Bitmap->GetWidth(), Thumb.Width);
    EXPECT_EQ(R.Bitmap->GetHeight(), Thumb.Height);
    // The bitmap holds the thumbnail, but Width and Height in the parameters still describe the
    // main picture. Code that takes the bitmap's size from the parameters would be wrong in this
    // mode.
    EXPECT_EQ(std::to_string(R.Params->Width), Exiftool(File, "File:ImageWidth"));
    EXPECT_EQ(std::to_string(R.Params->Height), Exiftool(File, "File:ImageHeight"));
    EXPECT_TRUE(R.Params->JPEG_GetExifThumbnail);
}

TEST(JpegReader, OrientationTurnsThePictureUpright) {
    for (int Orientation = 1; Orientation <= 8; ++Orientation) {
        const std::string File =
            qmtest::FixturePath("jpeg/orientation/landscape_" + std::to_string(Orientation) + ".jpg");
        if (File.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
        // Read without the adjustment, to learn the size as stored. Orientations 1 to 4 only
        // mirror or turn by 180 degrees and keep it, while 5 to 8 exchange width and height.
        ReadResult Stored = ReadFile(File);
        ReadResult R;
        R.Params->JPEG_EnableAdjustOrientation = true;
        plat::TFileStream Stream(File, plat::fmOpenRead);
        ReadStream(Stream, {}, R);
        ASSERT_FALSE(R.Aborted);
        EXPECT_EQ(R.Params->EXIF_Orientation, Orientation);
        const bool Turned = Orientation >= 5;
        EXPECT_EQ(R.Bitmap->GetWidth(), Turned ? Stored.Bitmap->GetHeight() : Stored.Bitmap->GetWidth()) << Orientation;
        EXPECT_GT(R.Bitmap->GetWidth(), R.Bitmap->GetHeight()) << Orientation;  // every one is a landscape
    }
}

TEST(JpegReader, CmykRowsGoThroughTheColourHook) {
    REQUIRE_CORPUS();
    for (const char* Name : {"cmyk.jpg", "ycck.jpg"})
        for (bool Invert : {false, true}) {
            // The native read supplies the ink values as the reader delivers them. The expected
            // row is then built from them by hand: inverted if asked, and converted to
            // blue-green-red with the default conversion function. The ordinary read has to give
            // exactly these bytes.
            ReadOptions Native;
            Native.Native = true;
            ReadResult Cmyk = ReadFile(corpus.Path(Name), Native);
            ReadResult R;
            std::atomic<bool> Abort{false};
            TProgressRec Progress;
            Progress.AbortFlag = &Abort;
            plat::TFileStream Stream(corpus.Path(Name), plat::fmOpenRead);
            // Called directly and not through ReadStream, which fixes InvertCMYK to false and
            // keeps the metadata and profile reading on or selectable by ReadOptions alone.
            ReadJPegStream(Stream, /*TablesStream=*/nullptr, *R.Bitmap, *R.Params, Progress, /*Preview=*/false,
                           /*KeepYCbCr=*/false, /*ReadMetadata=*/false, Invert, /*FreeICCTransform=*/false,
                           /*ReadICC=*/false, /*LineCount=*/-1);
            ASSERT_FALSE(Abort.load());
            ASSERT_EQ(R.Bitmap->GetPixelFormat(), vl24RGB);
            const int W = Cmyk.Bitmap->GetWidth();
            for (int y = 0; y < Cmyk.Bitmap->GetHeight(); ++y) {
                std::vector<uint8_t> Row(Cmyk.Bitmap->GetScanLine(y), Cmyk.Bitmap->GetScanLine(y) + ptrdiff_t(W) * 4);
                // The inversion comes before the colour conversion and covers all four inks, black
                // included: 30 becomes 225. Done after the conversion it would give other colours.
                if (Invert)
                    for (uint8_t& v : Row) v = static_cast<uint8_t>(255 - v);
                std::vector<uint8_t> Want(static_cast<size_t>(W) * 3);
                VLDefaultConvertColorFunction(Row.data(), vlcmsCMYK, Want.data(), vlcmsBGR, W, nullptr);
                ASSERT_EQ(0, std::memcmp(R.Bitmap->GetScanLine(y), Want.data(), Want.size())) << Name << " row " << y;
            }
        }
}

TEST(JpegReader, ReadThroughTheInputProfile) {
    REQUIRE_TOOL("djpeg");
    REQUIRE_FIXTURE(File, "jpeg/camera/Canon_40D.jpg");  // holds an sRGB profile
    Pnm Plain;
    ASSERT_EQ(Djpeg(File, "-dct int -scale 1/8", Plain), 0);
    // The switch for colour management is global to the program. The destructor turns it off again
    // even when a fatal assertion leaves the test early, so later tests do not read through a
    // profile.
    struct CMSOn {
        CMSOn() { vlgEnableCMS = true; }
        ~CMSOn() { vlgEnableCMS = false; }
    } On;
    for (bool FreeTransform : {false, true}) {
        ReadResult R;
        R.Params->JPEG_Scale = ioJPEG_EIGHTH;
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        plat::TFileStream Stream(File, plat::fmOpenRead);
        ReadJPegStream(Stream, /*TablesStream=*/nullptr, *R.Bitmap, *R.Params, Progress, /*Preview=*/false,
                       /*KeepYCbCr=*/false, /*ReadMetadata=*/true, /*InvertCMYK=*/false, FreeTransform,
                       /*ReadICC=*/true, /*LineCount=*/-1);
        ASSERT_FALSE(Abort.load());
        ASSERT_NE(R.Params->InputICC, nullptr);
        // The flag decides who still needs the profile. When the transform is freed it counts as
        // applied, and the APP2 segment leaves the marker list; when it is kept, it stays active
        // and the segment stays listed.
        EXPECT_EQ(R.Params->InputICC->IsTransforming(), !FreeTransform);
        EXPECT_EQ(R.Params->InputICC->TransformApplied, FreeTransform);
        EXPECT_EQ(R.Params->JPEG_MarkerList->IndexOf(0xE2) >= 0, !FreeTransform);
        // sRGB to sRGB: the colours stay where djpeg puts them, give or take rounding.
        ASSERT_EQ(R.Bitmap->GetHeight(), Plain.Height);
        const std::vector<uint8_t> Got = BitmapRows(*R.Bitmap, Plain.Height, 3), Want = SwapToBGR(Plain.Pixels);
        int MaxDiff = 0;
        for (size_t i = 0; i < Got.size(); ++i) MaxDiff = std::max(MaxDiff, std::abs(Got[i] - Want[i]));
        EXPECT_LE(MaxDiff, 3);
    }
}

TEST(JpegReader, TablesFromASeparateStream) {
    REQUIRE_TOOL("djpeg");
    // Tables-only stream and an abbreviated image, both made with the library; djpeg reads the two
    // spliced into one interchange stream.
    const int W = 40, H = 24;
    jpeg_compress_struct Info{};
    TVLJpegErrorMgr Err{};
    std::atomic<bool> Abort{false};
    Info.err = VLJpegInitErrorMgr(Err, &Abort);
    plat::TMemoryStream Tables, Image;
    std::vector<uint8_t> Row(size_t(W) * 3);
    const bool Ok = VLJpegGuard(Err, [&] {
        jpeg_CreateCompress(&Info, VLJPEG_LIB_VERSION, sizeof(Info));
        Info.image_width = W;
        Info.image_height = H;
        Info.input_components = 3;
        Info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&Info);
        jpeg_set_quality(&Info, 70, TRUE);
        // The tables go out first, to a stream of their own. Writing them marks them as sent, and
        // pointing the same compressor at the second stream keeps that mark, so both streams
        // belong to one set of tables.
        VLJpegStreamDest(&Info, Tables, &Abort);
        jpeg_write_tables(&Info);
        VLJpegStreamDest(&Info, Image, &Abort);
        // FALSE keeps the marks on tables already sent, so the image stream leaves them out. With
        // TRUE the tables would be written again, and the image would decode without the tables
        // stream.
        jpeg_start_compress(&Info, FALSE);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W * 3; ++x) Row[x] = static_cast<uint8_t>(x * 5 + y * 9);
            JSAMPROW Rows[1] = {Row.data()};
            jpeg_write_scanlines(&Info, Rows, 1);
        }
        jpeg_finish_compress(&Info);
    });
    VLJpegGuard(Err, [&] { jpeg_destroy_compress(&Info); });
    ASSERT_TRUE(Ok && !Abort.load());
    const auto* T = static_cast<const uint8_t*>(Tables.Memory());
    const auto* I = static_cast<const uint8_t*>(Image.Memory());
    std::vector<uint8_t> Whole(T, T + Tables.Size() - 2);  // without the tables' EOI
    Whole.insert(Whole.end(), I + 2, I + Image.Size());    // without the image's SOI
    qmtest::TempDir Dir;
    qmtest::WriteFileBytes(Dir.File("w.jpg"), Whole);
    Pnm Want;
    ASSERT_EQ(Djpeg(Dir.File("w.jpg"), "-dct int", Want), 0);

    ReadResult R;
    std::atomic<bool> ReadAbort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &ReadAbort;
    // Writing left both streams at their ends, and the reader starts at the current position, so
    // both are rewound first.
    Tables.SetPosition(0);
    Image.SetPosition(0);
    ReadJPegStream(Image, &Tables, *R.Bitmap, *R.Params, Progress, /*Preview=*/false, /*KeepYCbCr=*/false,
                   /*ReadMetadata=*/false, /*InvertCMYK=*/false, /*FreeICCTransform=*/false, /*ReadICC=*/false,
                   /*LineCount=*/-1);
    ASSERT_FALSE(ReadAbort.load());
    EXPECT_EQ(BitmapRows(*R.Bitmap, H, 3), SwapToBGR(Want.Pixels));
    // Without the tables the abbreviated image cannot be decoded.
    ReadResult Alone;
    Image.SetPosition(0);
    // Progress still points at ReadAbort. The flag is cleared before the second read so that a
    // true value afterwards can only come from that read.
    ReadAbort = false;
    ReadJPegStream(Image, /*TablesStream=*/nullptr, *Alone.Bitmap, *Alone.Params, Progress, /*Preview=*/false,
                   /*KeepYCbCr=*/false, /*ReadMetadata=*/false, /*InvertCMYK=*/false, /*FreeICCTransform=*/false,
                   /*ReadICC=*/false, /*LineCount=*/-1);
    EXPECT_TRUE(ReadAbort.load());
}

TEST(JpegReader, ReportsProgressPerRow) {
    REQUIRE_CORPUS();
    std::vector<int> Reports;
    ReadResult R;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    Progress.ProgressEvent = [&](plat::TObject*, int Percent) { Reports.push_back(Percent); };
    plat::TFileStream Stream(corpus.Path("s422.jpg"), plat::fmOpenRead);
    ReadJPegStream(Stream, /*TablesStream=*/nullptr, *R.Bitmap, *R.Params, Progress, /*Preview=*/false,
                   /*KeepYCbCr=*/false, /*ReadMetadata=*/false, /*InvertCMYK=*/false, /*FreeICCTransform=*/false,
                   /*ReadICC=*/false, /*LineCount=*/-1);
    ASSERT_EQ(Reports.size(), 45u);  // one per row
    // The percentage is the number of finished rows times 100 / 45, cut to an integer: the first
    // row reports 2 (from 2.22), the second 4 (from 4.44).
    for (size_t i = 0; i < Reports.size(); ++i) EXPECT_EQ(Reports[i], static_cast<int>((i + 1) * (100.0 / 45))) << i;
    // An abort from the progress event ends the read after that row.
    Reports.clear();
    Progress.ProgressEvent = [&](plat::TObject*, int Percent) {
        Reports.push_back(Percent);
        // The flag is set inside the third report. Exactly three reports afterwards show that the
        // reader looks at the flag before it goes on to another row.
        if (Reports.size() == 3) Abort = true;
    };
    // The first read has consumed the stream, so it has to be rewound; the bitmap and parameters
    // are used again as they are.
    Stream.SetPosition(0);
    ReadJPegStream(Stream, /*TablesStream=*/nullptr, *R.Bitmap, *R.Params, Progress, /*Preview=*/false,
                   /*KeepYCbCr=*/false, /*ReadMetadata=*/false, /*InvertCMYK=*/false, /*FreeICCTransform=*/false,
                   /*ReadICC=*/false, /*LineCount=*/-1);
    EXPECT_EQ(Reports.size(), 3u);
    EXPECT_TRUE(Abort.load());
}

TEST(JpegReader, TwoComponentPictureLoadsWithoutRows) {
    // Neither grey, colour nor CMYK: the bitmap is made, no row is read, and no failure reported.
    const int W = 16, H = 8;
    jpeg_compress_struct Info{};
    TVLJpegErrorMgr Err{};
    std::atomic<bool> Abort{false};
    Info.err = VLJpegInitErrorMgr(Err, &Abort);
    plat::TMemoryStream Image;
    std::vector<uint8_t> Row(size_t(W) * 2, 100);
    const bool Ok = VLJpegGuard(Err, [&] {
        jpeg_CreateCompress(&Info, VLJPEG_LIB_VERSION, sizeof(Info));
        Info.image_width = W;
        Info.image_height = H;
        Info.input_components = 2;
        Info.in_color_space = JCS_UNKNOWN;
        jpeg_set_defaults(&Info);
        // For an unknown colour space the library stores the input components as they are, without
        // conversion, which gives a file with two components.
        jpeg_set_colorspace(&Info, JCS_UNKNOWN);
        VLJpegStreamDest(&Info, Image, &Abort);
        jpeg_start_compress(&Info, TRUE);
        for (int y = 0; y < H; ++y) {
            JSAMPROW Rows[1] = {Row.data()};
            jpeg_write_scanlines(&Info, Rows, 1);
        }
        jpeg_finish_compress(&Info);
    });
    VLJpegGuard(Err, [&] { jpeg_destroy_compress(&Info); });
    ASSERT_TRUE(Ok && !Abort.load());
    const auto* p = static_cast<const uint8_t*>(Image.Memory());
    for (bool Native : {false, true}) {
        ReadOptions O;
        O.Native = Native;
        ReadResult R = ReadBytes(std::vector<uint8_t>(p, p + Image.Size()), O);
        EXPECT_FALSE(R.Aborted);
        EXPECT_EQ(R.Params->Width, W);
        EXPECT_EQ(R.Params->Height, H);
        // Without a native format for two components the bitmap stays empty, while the ordinary
        // read still makes a vl24RGB bitmap. The parameters give the size in both cases.
        EXPECT_EQ(R.Bitmap->IsEmpty(), Native);
        if (!Native) {
            EXPECT_EQ(R.Bitmap->GetPixelFormat(), vl24RGB);
        }
    }
}

// --- faults -------------------------------------------------------------------------------------

TEST(JpegReader, FindsTheImageWithinTheFirstHundredBytes) {
    REQUIRE_CORPUS();
    const std::vector<uint8_t> Jpeg = qmtest::ReadFileBytes(corpus.Path("s444.jpg"));
    struct Case {
        size_t Offset;
        int64_t Found;
    };
    // The stream may begin at offsets 0 to 99. At 100 it is no longer looked for: the probe gives
    // -1 and the read is aborted.
    for (const Case& c : {Case{0, 0}, Case{50, 50}, Case{99, 99}, Case{100, -1}}) {
        std::vector<uint8_t> Data(c.Offset, 0x20);
        Data.insert(Data.end(), Jpeg.begin(), Jpeg.end());
        plat::TMemoryStream S;
        S.Write(Data.data(), static_cast<int64_t>(Data.size()));
        S.SetPosition(0);
        EXPECT_EQ(JpegTryStream(S), c.Found) << c.Offset;
        // The probe puts the stream back where it was, so a caller can test the format and then
        // read from the same position.
        EXPECT_EQ(S.Position(), 0);
        ReadResult R = ReadBytes(Data);
        EXPECT_EQ(R.Aborted, c.Found < 0) << c.Offset;
        if (c.Found >= 0) {
            EXPECT_EQ(R.Bitmap->GetWidth(), 67);
        }
    }
}

// Data that start with the start-of-image marker start there, whatever follows it: stray bytes
// after it (decoders pass over them with a warning) and a whole JPEG stream inside a segment of it
// within the first hundred bytes, which is that segment's data. The reader, the format probe and
// the editors take the same start (VLJpegStreamStart).
TEST(JpegReader, DataStartingWithTheStartOfImageMarkerStartThere) {
    REQUIRE_CORPUS();
    const std::vector<uint8_t> Jpeg = qmtest::ReadFileBytes(corpus.Path("s444.jpg"));
    ASSERT_GT(Jpeg.size(), 4u);
    auto Concat = [](std::initializer_list<std::vector<uint8_t>> Parts) {
        std::vector<uint8_t> Out;
        for (const auto& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
        return Out;
    };
    const std::vector<uint8_t> Soi = {0xFF, 0xD8}, Rest(Jpeg.begin() + 2, Jpeg.end());
    // An APP15 segment holding the first 60 bytes of another JPEG stream.
    std::vector<uint8_t> App15 = {0xFF, 0xEF, 0, 62};
    App15.insert(App15.end(), Jpeg.begin(), Jpeg.begin() + 60);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
        int64_t Start;
    };
    // At offset 0 the two marker bytes FF D8 are enough. Further in, an FF has to follow them:
    // three spaces before a regular stream give 3, but a space before FF D8 'x' gives -1 and the
    // read is aborted.
    const Case Cases[] = {
        {"one stray byte after the marker", Concat({Soi, {'x'}, Rest}), 0},
        {"stray bytes, then a segment holding a whole stream's start", Concat({Soi, {'E', 'X', 'I', 'F'}, App15, Rest}),
         0},
        {"bytes before the stream", Concat({{0x20, 0x20, 0x20}, Jpeg}), 3},
        {"bytes before a marker FF D8 without FF after it", Concat({{0x20}, Soi, {'x'}, Rest}), -1},
    };
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        EXPECT_EQ(VLJpegStreamStart(T.Data.data(), T.Data.size()), T.Start);
        plat::TMemoryStream S;
        S.Write(T.Data.data(), static_cast<int64_t>(T.Data.size()));
        S.SetPosition(0);
        EXPECT_EQ(JpegTryStream(S), T.Start);
        ReadResult R = ReadBytes(T.Data);
        EXPECT_EQ(R.Aborted, T.Start < 0);
        if (T.Start >= 0) {
            EXPECT_EQ(R.Bitmap->GetWidth(), 67);
        }
    }
}

TEST(JpegReader, BadDataSetsTheAbortFlagOrLoadsWithWarnings) {
    REQUIRE_CORPUS();
    const std::vector<uint8_t> Jpeg = qmtest::ReadFileBytes(corpus.Path("progressive.jpg"));
    const std::vector<uint8_t> Baseline = qmtest::ReadFileBytes(corpus.Path("baseline420.jpg"));
    std::vector<uint8_t> Garbled = Jpeg;
    // Changes every third byte, but leaves the first 20 and the last two alone, so the start
    // marker and the end marker survive and the damage lies in the tables, headers and scans
    // between them.
    for (size_t i = 20; i < Garbled.size() - 2; i += 3) Garbled[i] ^= 0x5A;
    auto Cut = [](const std::vector<uint8_t>& Bytes, size_t Keep) {
        return std::vector<uint8_t>(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Keep));
    };
    // The start of the last scan of the progressive file: cut there, its coefficients lack their
    // last bits though the data end where a scan ends.
    size_t LastScan = 0;
    // Each match replaces the one before, so the last FF DA remains. Coded data cannot imitate it,
    // as the format follows an FF byte there with 00 or a restart marker.
    for (size_t i = 2; i + 1 < Jpeg.size(); ++i)
        if (Jpeg[i] == 0xFF && Jpeg[i + 1] == 0xDA) LastScan = i;
    ASSERT_GT(LastScan, 0u);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
        bool Aborted;
        bool Warned;
        const char* Reason;   // a part of the refusal's reason
        const char* Warning;  // a part of the warning of a read that succeeded
    };
    // A file cut inside its picture data loads whole in size, the library filling what is missing,
    // and is refused with the reason djpeg warns of. One that lacks only its end marker holds every
    // pixel: it loads, with the warning djpeg gives.
    const Case Cases[] = {
        {"empty", {}, true, false, "", ""},
        {"soi only", {0xFF, 0xD8, 0xFF}, true, false, "", ""},
        {"progressive cut in half", Cut(Jpeg, Jpeg.size() / 2), true, true, "Premature end of JPEG file", ""},
        {"progressive cut before its last scan", Cut(Jpeg, LastScan), true, true, "Premature end of JPEG file", ""},
        {"progressive without its end marker", Cut(Jpeg, Jpeg.size() - 2), false, true, "",
         "without its end-of-image marker (Premature end of JPEG file)"},
        {"baseline cut at 60 %", Cut(Baseline, Baseline.size() * 6 / 10), true, true, "Premature end of JPEG file", ""},
        {"baseline without its end marker", Cut(Baseline, Baseline.size() - 2), false, true, "",
         "without its end-of-image marker (Premature end of JPEG file)"},
        {"header cut", Cut(Jpeg, 200), true, false, "", ""},
        {"garbled", Garbled, true, false, "", ""},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        ReadResult R;
        // The reader must not let an exception out for any of these inputs; failures are reported
        // through the abort flag and the reason.
        EXPECT_NO_THROW(R = ReadBytes(c.Data));
        EXPECT_EQ(R.Aborted, c.Aborted);
        // An empty Reason in the table is found in any string, so those cases say nothing about
        // the text. Reason and Warning exclude each other: a refused read has no warning and a
        // successful one no reason.
        EXPECT_NE(R.Reason.find(c.Reason), std::string::npos) << R.Reason;
        if (c.Aborted) {
            EXPECT_EQ(R.Warning, "");
        } else {
            EXPECT_THAT(R.Warning, testing::HasSubstr(c.Warning));
            EXPECT_EQ(R.Reason, "");
        }
        if (c.Warned) {
            EXPECT_GT(R.Params->JPEG_WarningTot, 0);
        }
        if (*c.Reason != 0) {
            // What was read stays, at the picture's size.
            EXPECT_EQ(R.Bitmap->GetWidth(), R.Params->Width);
            EXPECT_EQ(R.Bitmap->GetHeight(), R.Params->Height);
            EXPECT_GT(R.Bitmap->GetHeight(), 0);
        }
    }
    // The whole file is a success, without a warning.
    const ReadResult Whole = ReadBytes(Baseline);
    EXPECT_FALSE(Whole.Aborted);
    EXPECT_EQ(Whole.Warning, "");
    EXPECT_EQ(Whole.Params->JPEG_WarningTot, 0);
}

// A camera picture damaged two ways that decoders show with a warning: 40 bytes of its scan
// garbled, and its end-of-image marker cut off. Each loads, as djpeg decodes it, with djpeg's
// warning; the one without its end marker is the whole picture. Cut inside its scan, it is refused.
TEST(JpegReader, CameraPictureDamagedLoadsAsDjpegShowsItWithItsWarning) {
    REQUIRE_TOOL("djpeg");
    const std::string Source = qmtest::FixturePath("jpeg/camera/Canon_PowerShot_S40.jpg");
    if (Source.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Source);
    size_t Scan = 0;  // the first byte of the scan's data, found by walking the segments
    // Steps from marker to marker by 2 + Length, beginning behind the start marker. At the scan
    // header FF DA the same sum gives the first coded byte. If a segment does not begin with FF
    // the walk stops, Scan stays 0 and the assertion below fails.
    for (size_t At = 2; At + 4 <= Bytes.size() && Bytes[At] == 0xFF;) {
        const size_t Length = size_t(Bytes[At + 2]) << 8 | Bytes[At + 3];
        if (Bytes[At + 1] == 0xDA) {
            Scan = At + 2 + Length;
            break;
        }
        At += 2 + Length;
    }
    ASSERT_GT(Scan, 0u);
    ASSERT_EQ(Bytes[Bytes.size() - 2], 0xFF);
    ASSERT_EQ(Bytes.back(), 0xD9);
    const size_t Middle = (Scan + Bytes.size()) / 2;
    // Noise without FF bytes: a marker among them would end the scan with the library's error.
    std::vector<uint8_t> Garbled = Bytes;
    // A fixed starting value makes the same 40 bytes on each run. The unsigned product wraps at 32
    // bits, bits 16 to 23 are taken, and a result of FF is lowered to FE.
    uint32_t Noise = 12345;
    for (size_t k = Middle; k < Middle + 40; ++k) {
        Noise = Noise * 1103515245u + 12345u;
        Garbled[k] = std::min<uint8_t>(uint8_t(Noise >> 16), 0xFE);
    }
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
        const char* Warning;  // nullptr: refused
        bool Whole;           // the picture of the intact file
    };
    const Case Cases[] = {
        {"40 bytes of its scan garbled", Garbled, "Corrupt JPEG data", false},
        {"without its end marker", {Bytes.begin(), Bytes.end() - 2}, "without its end-of-image marker", true},
        {"cut inside its scan", {Bytes.begin(), Bytes.begin() + std::ptrdiff_t(Middle)}, nullptr, false},
    };
    qmtest::TempDir Dir;
    Pnm Intact;
    ASSERT_EQ(Djpeg(Source, "-dct int", Intact), 0);
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string File = Dir.File("damaged.jpg");
        qmtest::WriteFileBytes(File, c.Data);
        Pnm Want;
        // All three damaged files have to make djpeg warn and still write a picture. The reader
        // agrees with it on the first two and refuses the third, so for that one only the reason
        // is checked.
        ASSERT_EQ(Djpeg(File, "-dct int", Want), 2) << "djpeg decodes it with a warning";
        ReadResult R;
        EXPECT_NO_THROW(R = ReadFile(File));
        if (!c.Warning) {
            EXPECT_TRUE(R.Aborted);
            EXPECT_THAT(R.Reason, testing::HasSubstr("Premature end of JPEG file"));
            EXPECT_EQ(R.Warning, "");
            continue;
        }
        EXPECT_FALSE(R.Aborted) << R.Reason;
        EXPECT_THAT(R.Warning, testing::HasSubstr(c.Warning));
        EXPECT_GT(R.Params->JPEG_WarningTot, 0);
        EXPECT_EQ(BitmapRows(*R.Bitmap, Want.Height, 3), SwapToBGR(Want.Pixels));
        // Compares djpeg's picture of the damaged file with that of the intact one: a missing end
        // marker costs no pixel, while the garbled bytes must really have changed some.
        EXPECT_EQ(Want.Pixels == Intact.Pixels, c.Whole);
    }
}

TEST(JpegReader, DamagedFixturesBehaveAsDjpegSays) {
    REQUIRE_TOOL("djpeg");
    for (const char* Name : {"corrupted.jpg", "empty_values.jpg", "invalid_a.jpg", "invalid_b.jpg", "type_error_a.jpg",
                             "type_error_b.jpg", "zero_length_string.jpg"}) {
        const std::string File = qmtest::FixturePath(std::string("jpeg/bad/") + Name);
        if (File.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
        Pnm Want;
        const int Rc = Djpeg(File, "-dct int", Want);
        ReadResult R;
        EXPECT_NO_THROW(R = ReadFile(File)) << Name;
        // djpeg: 0 clean, 2 warnings (the picture is still written), 1 failure.
        EXPECT_EQ(R.Aborted, Rc == 1) << Name;
        EXPECT_EQ(R.Params->JPEG_WarningTot > 0, Rc == 2) << Name;
        if (Rc != 1) {
            EXPECT_EQ(BitmapRows(*R.Bitmap, Want.Height, 3), SwapToBGR(Want.Pixels)) << Name;
        }
    }
}

// --- raw-decoder wrappers -----------------------------------------------------------------------

struct FeedState {
    std::vector<uint8_t> Data;
    size_t Pos = 0;
};
// FeedChunk receives nothing but the decompressor, so its data has to be reached through a global.
// It must be set before the header is read, and it points to a local of the test, which clears it
// at the end.
FeedState* gFeed = nullptr;

// Hands over at most 4096 bytes per call and moves Pos on. A file of 5000 bytes would come as
// 4096, then 904, and the third call returns false because nothing is left.
bool FeedChunk(void* DecompStruct) {
    const size_t n = std::min<size_t>(4096, gFeed->Data.size() - gFeed->Pos);
    if (n == 0) return false;
    VLJPEG_SetNextInput(DecompStruct, gFeed->Data.data() + gFeed->Pos, n);
    gFeed->Pos += n;
    return true;
}

TEST(JpegRawDecoder, DecodesThroughTheCallersFillRoutine) {
    REQUIRE_CORPUS();
    Pnm Want;
    ASSERT_EQ(Djpeg(corpus.Path("restart.jpg"), "-dct int", Want), 0);
    FeedState Feed;
    Feed.Data = qmtest::ReadFileBytes(corpus.Path("restart.jpg"));
    gFeed = &Feed;
    plat::TMemoryStream Unused;
    void* D = VLJPEG_CreateDecompStruct();
    void* E = VLJPEG_CreateErrMgr(D);
    VLJPEG_CreateDecompress(D);
    VLJPEG_SetReadStream(D, Unused);
    // Set after the stream, whose place it takes: Unused is empty, so each decoded byte has to
    // come from FeedChunk.
    VLJPEG_SetFillInputBuffer(D, FeedChunk);
    EXPECT_EQ(VLJPEG_ReadHeader(D, true), JPEG_HEADER_OK);
    VLJPEG_StartDecompress(D);
    const int32_t W = VLJPEG_GetOutputWidth(D), H = VLJPEG_GetOutputHeight(D);
    EXPECT_EQ(W, Want.Width);
    EXPECT_EQ(H, Want.Height);
    EXPECT_EQ(VLJPEG_GetOutputComponents(D), 3);
    // The row buffer comes from the library's image pool, which finishing the decompression
    // releases. The rows are therefore copied into Got inside the loop, and Row must not be used
    // after it.
    uint8_t** Row = VLJPEG_AllocSArray(D, JPOOL_IMAGE, static_cast<uint32_t>(W * 3), 1);
    std::vector<uint8_t> Got;
    while (VLJPEG_GetOutputScanline(D) < H) {
        ASSERT_EQ(VLJPEG_ReadScanlines(D, Row, 1), 1u);
        Got.insert(Got.end(), Row[0], Row[0] + ptrdiff_t(W) * 3);
    }
    VLJPEG_FinishDecompress(D);
    // The decompressor is destroyed first, while its structure and the error manager it refers to
    // still exist; only then are those two freed.
    VLJPEG_DestroyDecompress(D);
    VLJPEG_FreeDecompStruct(D);
    VLJPEG_FreeErrMgr(E);
    EXPECT_EQ(Got, Want.Pixels);  // the library's default output is red-green-blue
    gFeed = nullptr;
}

// The library's errors raise with the table's text and the message's parameters: markers and the
// first bytes of a file that is no JPEG in hexadecimal.
TEST(JpegRawDecoder, LibraryErrorsRaiseWithTheTableText) {
    // The two marker cases contain zero bytes, so their strings are built with an explicit length;
    // from the bare literal they would end at the first zero. The text case begins with G and I,
    // which the message shows as 0x47 and 0x49.
    const struct {
        std::string Bytes;
        const char* Message;
    } Cases[] = {
        {"GIF89a and more", "Not a JPEG file: starts with 0x47 0x49"},
        {std::string("\xFF\xD8\xFF\xF7\x00\x02\xFF\xD9", 8), "Unsupported marker type 0xF7"},
        {std::string("\xFF\xD8\xFF\xC5\x00\x02\x08\x00", 8) + std::string(64, '\0'),
         "Unsupported JPEG process: SOF type 0xC5"},
    };
    EXPECT_EQ(VLJpegErrorText(68), "Unsupported marker type ?") << "no parameters to show";
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Message);
        plat::TMemoryStream S;
        S.Write(C.Bytes.data(), static_cast<int64_t>(C.Bytes.size()));
        S.SetPosition(0);
        void* D = VLJPEG_CreateDecompStruct();
        void* E = VLJPEG_CreateErrMgr(D);
        VLJPEG_CreateDecompress(D);
        VLJPEG_SetReadStream(D, S);
        // The header read has to throw, so going past it is recorded as a failure. The structures
        // are released below on either path, since the exception leaves the decompressor to its
        // caller.
        try {
            VLJPEG_ReadHeader(D, true);
            ADD_FAILURE() << "no exception";
        } catch (const EVLJpegException& e) {
            EXPECT_EQ(e.Message(), C.Message);
        }
        VLJPEG_DestroyDecompress(D);
        VLJPEG_FreeDecompStruct(D);
        VLJPEG_FreeErrMgr(E);
    }
}

TEST(JpegDestination, WritesWhatDjpegReads) {
    REQUIRE_TOOL("djpeg");
    qmtest::TempDir Dir;
    const std::string File = Dir.File("c.jpg");
    WriteCMYKJpeg(File, 1200, 900);
    EXPECT_GT(qmtest::ReadFileBytes(File).size(), 65536u);  // more than one buffer
    Pnm Out;
    EXPECT_EQ(Djpeg(File, "", Out), 0);
    EXPECT_EQ(Out.Width, 1200);
    EXPECT_EQ(Out.Height, 900);
}

}  // namespace

// --- declared sizes -------------------------------------------------------------------------------

// A Huffman-coded stream spends at least a bit on every 8 x 8 block, so a header that declares
// more pixels than 512 per byte of data is refused before anything is allocated; a preview, which
// allocates nothing, still reports the declared size.
TEST(JpegReader, DeclaredSizesItsBytesCannotHoldAreRefused) {
    REQUIRE_TOOL("cjpeg");
    // A grey 16 x 16 picture of a single value, which codes to very few data bytes. That makes the
    // file small enough for changed header sizes to exceed what it can hold.
    const std::string Ppm = "P5\n16 16\n255\n" + std::string(256, char(128));
    std::vector<uint8_t> Jpeg;
    ASSERT_EQ(qmtest::RunWithInput("cjpeg -grayscale", std::vector<uint8_t>(Ppm.begin(), Ppm.end()), Jpeg), 0);
    size_t Sof = 0;
    for (size_t i = 2; i + 9 < Jpeg.size(); ++i)
        if (Jpeg[i] == 0xFF && Jpeg[i + 1] == 0xC0) {
            Sof = i;
            break;
        }
    ASSERT_GT(Sof, 0u);
    const int64_t Bytes = int64_t(Jpeg.size());
    struct Case {
        uint16_t W, H;
        bool Refused;
    };
    const Case Cases[] = {
        {65500, 65500, true},  // the absolute limit and the bytes
        {4000, 4000, true},    // within the limit, far beyond the bytes
        {64, 64, false},       // the rows past the data decode as the reader pads them
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
        // Checks the table against the reader's own constant first, so a changed limit shows up
        // here. At 512 pixels per byte, 4000 x 4000 needs 31,250 bytes, while 64 x 64 needs 8. The
        // 64-bit cast matters: 65500 x 65500 does not fit into 32-bit int.
        ASSERT_EQ(c.Refused, int64_t(c.W) * c.H > Bytes * VLJpegMaxPixelsPerByte);
        std::vector<uint8_t> Hostile = Jpeg;
        Hostile[Sof + 5] = uint8_t(c.H >> 8);
        Hostile[Sof + 6] = uint8_t(c.H);
        Hostile[Sof + 7] = uint8_t(c.W >> 8);
        Hostile[Sof + 8] = uint8_t(c.W);
        ReadResult R = ReadBytes(Hostile);
        EXPECT_EQ(R.Aborted, c.Refused);
        if (c.Refused) {
            EXPECT_TRUE(R.Bitmap->IsEmpty());
        } else {
            EXPECT_EQ(R.Bitmap->GetWidth(), c.W);
        }
        ReadResult P = ReadBytes(Hostile, {.Preview = true});
        EXPECT_FALSE(P.Aborted);
        EXPECT_EQ(P.Params->Width, c.W);
        EXPECT_EQ(P.Params->Height, c.H);
    }
}

// A photo cut short still loads at its full size: real coding is far denser than the guard's floor.
TEST(JpegReader, TruncatedPhotoStillLoads) {
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    const std::string File = Dir.File("noise.jpg");
    ASSERT_EQ(qmtest::RunCommand("convert -size 1200x900 gradient:navy-orange -attenuate 0.5 +noise Gaussian "
                                 "-quality 85 '" +
                                 File + "'"),
              0);
    std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(File);
    // Keeps the first third. Only the bitmap's size is checked: whether the read counts as aborted
    // is left to the tests of cut files above.
    Bytes.resize(Bytes.size() / 3);
    ReadResult R = ReadBytes(Bytes);
    EXPECT_EQ(R.Bitmap->GetWidth(), 1200);
    EXPECT_EQ(R.Bitmap->GetHeight(), 900);
}

// An EXIF thumbnail is bounded by the size its own JPEG header declares, not only by size tags.
TEST(JpegReader, OversizedExifThumbnailIsNotDecoded) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("convert");
    REQUIRE_FIXTURE(File, "jpeg/camera/Canon_40D.jpg");
    qmtest::TempDir Dir;
    const std::string Big = Dir.File("big.jpg"), Copy = Dir.File("photo.jpg");
    ASSERT_EQ(qmtest::RunCommand("convert -size 1200x900 xc:gray50 -quality 50 '" + Big + "'"), 0);
    ASSERT_EQ(qmtest::RunCommand("cp '" + File + "' '" + Copy + "'"), 0);
    // The argument contains "<", which the shell would take as a redirection if it were not
    // quoted; exiftool reads it as "take the value from this file".
    ASSERT_EQ(qmtest::ExiftoolWrite(Copy, qmtest::Quoted("-ThumbnailImage<=" + Big)), 0);
    // Confirms that the whole large JPEG went into the EXIF data. Without it, an empty thumbnail
    // below could just as well mean that exiftool had not stored the picture.
    ASSERT_EQ(Exiftool(Copy, "ThumbnailLength"), std::to_string(qmtest::ReadFileBytes(Big).size()));
    ReadResult R = ReadFile(Copy, {.Preview = true});
    EXPECT_FALSE(R.Aborted);
    EXPECT_EQ(std::to_string(R.Params->Width), Exiftool(File, "File:ImageWidth"));
    // The thumbnail object exists but holds no picture, and the read itself still succeeds with
    // the main picture's size.
    ASSERT_TRUE(R.Params->EXIF_Thumbnail);
    EXPECT_TRUE(R.Params->EXIF_Thumbnail->IsEmpty());
}
