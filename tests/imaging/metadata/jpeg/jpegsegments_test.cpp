// Length, quality and ICC readers of JPEG segment structures, checked against cjpeg, ImageMagick,
// exiftool and files built here.
#include "imaging/metadata/jpeg/jpegsegments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/jpegstructure.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

using jpegtest::MarkerSegment;

void Append(std::vector<uint8_t>& To, const std::vector<uint8_t>& What) {
    To.insert(To.end(), What.begin(), What.end());
}

// A memory stream holding Prefix junk bytes and Data, positioned at Data.
std::unique_ptr<plat::TMemoryStream> StreamOf(const std::vector<uint8_t>& Data, size_t Prefix = 0) {
    auto S = std::make_unique<plat::TMemoryStream>();
    const std::vector<uint8_t> Junk(Prefix, 0xAB);
    if (Prefix) S->Write(Junk.data(), static_cast<int64_t>(Prefix));
    if (!Data.empty()) S->Write(Data.data(), static_cast<int64_t>(Data.size()));
    S->SetPosition(static_cast<int64_t>(Prefix));
    return S;
}

// A small cjpeg file of the given quality.
std::vector<uint8_t> CjpegFile(int Quality, const std::string& Extra = "") {
    qmtest::TempDir Dir;
    const std::string Src = Dir.File("s.ppm"), Out = Dir.File("o.jpg");
    if (qmtest::RunCommand("convert -size 40x24 -seed 3 plasma:fractal '" + Src + "'") != 0) return {};
    if (qmtest::RunCommand("cjpeg -quality " + std::to_string(Quality) + " " + Extra + " -outfile '" + Out + "' '" +
                           Src + "' 2>/dev/null") != 0)
        return {};
    return qmtest::ReadFileBytes(Out);
}

// --- length -------------------------------------------------------------------------------------

TEST(JpegLength, CountsThroughTheFirstEndOfImageOutsideSegments) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("convert");
    const std::vector<uint8_t> Jpeg = CjpegFile(80);
    ASSERT_FALSE(Jpeg.empty());
    // An APP1 holding a complete small JPEG (SOI ... EOI), as an EXIF thumbnail does.
    std::vector<uint8_t> WithThumb(Jpeg.begin(), Jpeg.begin() + 2);
    Append(WithThumb, MarkerSegment(0xE1, Jpeg));
    WithThumb.insert(WithThumb.end(), Jpeg.begin() + 2, Jpeg.end());
    // Fill bytes before a marker.
    std::vector<uint8_t> Filled(Jpeg.begin(), Jpeg.begin() + 2);
    Filled.insert(Filled.end(), {0xFF, 0xFF});
    Filled.insert(Filled.end(), Jpeg.begin() + 2, Jpeg.end());
    const std::vector<uint8_t> Trailer = {'t', 'r', 'a', 'i', 'l', 0xFF, 0xD9, 'x'};

    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
        size_t Prefix;
        size_t Want;
    };
    std::vector<uint8_t> Trailing = Jpeg;
    Append(Trailing, Trailer);
    std::vector<uint8_t> ThumbTrailing = WithThumb;
    Append(ThumbTrailing, Trailer);
    const std::vector<uint8_t> Cut(Jpeg.begin(), Jpeg.end() - 2);
    const Case Cases[] = {
        {"plain", Jpeg, 0, Jpeg.size()},
        {"trailing bytes", Trailing, 0, Jpeg.size()},
        {"after a prefix", Trailing, 37, Jpeg.size()},
        {"eoi inside app1", ThumbTrailing, 0, WithThumb.size()},
        {"fill bytes", Filled, 0, Filled.size()},
        {"no eoi", Cut, 5, Cut.size()},
        {"empty", {}, 3, 0},
    };
    for (const Case& c : Cases) {
        auto S = StreamOf(c.Data, c.Prefix);
        EXPECT_EQ(VLGetJpegLength(*S), c.Want) << c.Name;
        EXPECT_EQ(S->Position(), static_cast<int64_t>(c.Prefix)) << c.Name;
    }
}

TEST(JpegLength, CameraFileWithThumbnailAndTrailer) {
    REQUIRE_FIXTURE(File, "jpeg/camera/Canon_40D.jpg");
    std::vector<uint8_t> Data = qmtest::ReadFileBytes(File);
    const size_t Size = Data.size();
    Data.insert(Data.end(), {0xFF, 0xD8, 0xFF, 0xD9, 0x00});
    auto S = StreamOf(Data);
    EXPECT_EQ(VLGetJpegLength(*S), Size);
}

// --- quality ------------------------------------------------------------------------------------

int ImageMagickQuality(const std::vector<uint8_t>& Jpeg) {
    qmtest::TempDir Dir;
    qmtest::WriteFileBytes(Dir.File("q.jpg"), Jpeg);
    return std::atoi(qmtest::Identify(Dir.File("q.jpg"), "%Q").value_or("").c_str());
}

TEST(JpegQuality, EstimatesTheEncodersQualityFactor) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("identify");
    for (int Q : {30, 50, 75, 90, 100}) {
        const std::vector<uint8_t> Jpeg = CjpegFile(Q);
        ASSERT_FALSE(Jpeg.empty());
        ASSERT_EQ(ImageMagickQuality(Jpeg), Q);
        std::unique_ptr<int32_t[]> Qualities;
        auto S = StreamOf(Jpeg);
        // cjpeg writes one DQT segment per table: only the luminance table is evaluated.
        ASSERT_EQ(VLGetJpegQuality(*S, Qualities), 1) << Q;
        EXPECT_EQ(Qualities[0], Q);
    }
}

TEST(JpegQuality, EveryTableOfTheFirstDqtSegment) {
    REQUIRE_TOOL("cjpeg");
    // The two tables of a q60 file moved into one DQT segment, with 16-bit values in the second.
    const std::vector<uint8_t> Jpeg = CjpegFile(60);
    ASSERT_FALSE(Jpeg.empty());
    std::vector<std::vector<uint8_t>> Tables;
    for (size_t i = 2; i + 4 < Jpeg.size() && Tables.size() < 2; ++i)
        if (Jpeg[i] == 0xFF && Jpeg[i + 1] == 0xDB) {
            const size_t Len = (Jpeg[i + 2] << 8) | Jpeg[i + 3];
            Tables.emplace_back(Jpeg.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                Jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + Len));
        }
    ASSERT_EQ(Tables.size(), 2u);
    ASSERT_EQ(Tables[1].size(), 65u);
    std::vector<uint8_t> Wide = {static_cast<uint8_t>(0x10 | (Tables[1][0] & 0x0F))};
    for (size_t i = 1; i < 65; ++i) Wide.insert(Wide.end(), {0, Tables[1][i]});
    std::vector<uint8_t> Payload = Tables[0];
    Append(Payload, Wide);
    // A table numbered 2 is read past without an entry.
    std::vector<uint8_t> Third = {0x02};
    Third.resize(65, 9);
    Append(Payload, Third);
    std::vector<uint8_t> File = {0xFF, 0xD8, 0xFF, 0xFF};  // and fill bytes
    File.push_back(0xFF);
    File.push_back(0xFE);
    File.insert(File.end(), {0x00, 0x04, 0xFF, 0xDB});  // a comment holding a DQT marker's bytes
    Append(File, MarkerSegment(0xDB, Payload));
    std::unique_ptr<int32_t[]> Qualities;
    auto S = StreamOf(File);
    ASSERT_EQ(VLGetJpegQuality(*S, Qualities), 2);
    EXPECT_EQ(Qualities[0], 60);
    EXPECT_EQ(Qualities[1], 60);
}

TEST(JpegQuality, NoTablesGiveNoEntries) {
    const std::vector<std::vector<uint8_t>> Files = {
        {},
        {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xDB, 0x00, 0x43, 0x00},  // after the end of the image
        {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x10, 0x00, 1, 2, 3},     // a table cut short
        {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x01},                    // a length below 2
    };
    for (const auto& F : Files) {
        std::unique_ptr<int32_t[]> Qualities;
        auto S = StreamOf(F);
        EXPECT_EQ(VLGetJpegQuality(*S, Qualities), 0);
        EXPECT_NE(Qualities, nullptr);
    }
}

// --- ICC ----------------------------------------------------------------------------------------

std::vector<uint8_t> IccChunk(int Sequence, int Count, const std::vector<uint8_t>& Data) {
    std::vector<uint8_t> p = {'I',
                              'C',
                              'C',
                              '_',
                              'P',
                              'R',
                              'O',
                              'F',
                              'I',
                              'L',
                              'E',
                              0,
                              static_cast<uint8_t>(Sequence),
                              static_cast<uint8_t>(Count)};
    Append(p, Data);
    return MarkerSegment(0xE2, p);
}

TEST(JpegICC, EqualsExiftoolsProfileOfACameraFile) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(File, "jpeg/camera/Canon_40D.jpg");
    const std::vector<uint8_t> Want = qmtest::ExiftoolBinary(File, "ICC_Profile");
    ASSERT_FALSE(Want.empty());
    plat::TFileStream S(File, plat::fmOpenRead);
    EXPECT_EQ(VLCollectJpegICC(S), Want);
    EXPECT_EQ(S.Position(), 0);
}

TEST(JpegICC, JoinsChunksInSequenceOrder) {
    std::vector<uint8_t> A(60000), B(30000);
    for (size_t i = 0; i < A.size(); ++i) A[i] = static_cast<uint8_t>(i * 13);
    for (size_t i = 0; i < B.size(); ++i) B[i] = static_cast<uint8_t>(i * 5 + 1);
    std::vector<uint8_t> AB = A, BA = B;
    Append(AB, B);
    Append(BA, A);
    const std::vector<uint8_t> Junk = {1, 2, 3};
    std::vector<uint8_t> NotIcc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 'S', 0, 1, 1, 9};

    struct Case {
        const char* Name;
        std::vector<std::vector<uint8_t>> Segments;
        std::vector<uint8_t> Want;
    };
    const Case Cases[] = {
        {"in order", {IccChunk(1, 2, A), IccChunk(2, 2, B)}, AB},
        {"out of order", {IccChunk(2, 2, B), IccChunk(1, 2, A)}, AB},
        {"numbers 0 and above the count ignored",
         {IccChunk(0, 2, Junk), IccChunk(3, 2, Junk), IccChunk(2, 2, B), IccChunk(1, 2, A)},
         AB},
        {"other APP2 data ignored", {MarkerSegment(0xE2, NotIcc), IccChunk(1, 1, B)}, B},
        {"a missing chunk contributes nothing", {IccChunk(2, 3, B), IccChunk(3, 3, A)}, BA},
        {"none", {MarkerSegment(0xE1, Junk)}, {}},
    };
    for (const Case& c : Cases) {
        std::vector<uint8_t> File = {0xFF, 0xD8};
        for (const auto& s : c.Segments) Append(File, s);
        // A chunk after the frame header is not part of the profile.
        Append(File, MarkerSegment(0xC0, {8, 0, 1, 0, 1, 1, 1, 0x11, 0}));
        Append(File, IccChunk(1, 2, Junk));
        File.insert(File.end(), {0xFF, 0xD9});
        auto S = StreamOf(File, 11);
        EXPECT_EQ(VLCollectJpegICC(*S), c.Want) << c.Name;
        EXPECT_EQ(S->Position(), 11) << c.Name;
    }
}

}  // namespace

// --- trailer ------------------------------------------------------------------------------------

// Where the bytes after the picture start: after its first end-of-image marker, where decoders and
// other tools end it, whatever follows (coded data, another FF D9 in a binary or a text trailer,
// another picture); an FF D9 put into the scan data ends the picture there.
TEST(JpegTrailer, StartsAfterThePicturesFirstEndOfImageMarker) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("convert");
    const std::vector<uint8_t> Baseline = CjpegFile(80), Progressive = CjpegFile(80, "-progressive");
    ASSERT_FALSE(Baseline.empty());
    ASSERT_FALSE(Progressive.empty());
    // The picture cut after the first bytes of its first scan's coded data, and an FF D9 there.
    const auto CutInScan = [](std::vector<uint8_t> J) {
        size_t At = 2;
        while (At + 4 < J.size() && !(J[At] == 0xFF && J[At + 1] == 0xDA))
            At += 2 + (size_t(J[At + 2]) << 8 | J[At + 3]);
        At += 2 + (size_t(J[At + 2]) << 8 | J[At + 3]) + 8;
        while (J[At - 1] == 0xFF || J[At] == 0xFF) ++At;
        J.resize(At);
        J.insert(J.end(), {0xFF, 0xD9});
        return J;
    };
    const std::vector<uint8_t> Video = {0,   0,    0,    0x18, 'f',  't',  'y',  'p', 'm', 'p', '4',
                                        '2', 0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xD9, 1,   2,   3};
    const std::vector<uint8_t> Binary = {0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD9, 0xFF, 0xD0, 7};
    std::vector<uint8_t> Text;
    for (const char c : std::string("Caption: a trailer of text ")) Text.push_back(uint8_t(c));
    Text.insert(Text.end(), {0xFF, 0xD9, 'e', 'n', 'd'});
    // the rest of the picture after the cut, its own end-of-image marker last
    const auto RestOf = [&](const std::vector<uint8_t>& Whole) {
        const std::vector<uint8_t> Cut = CutInScan(Whole);
        return std::vector<uint8_t>(Whole.begin() + static_cast<std::ptrdiff_t>(Cut.size() - 2), Whole.end());
    };
    struct Case {
        const char* Name;
        std::vector<uint8_t> Picture, Trailer;
    };
    const Case Cases[] = {
        {"nothing after the picture", Baseline, {}},
        {"a trailer of text", Baseline, {'A', 'X', 'S', '!', 0, 1}},
        {"a video holding FF D9 after a marker no scan holds", Baseline, Video},
        {"another picture appended", Baseline, Baseline},
        {"a binary trailer of coded-looking bytes holding FF D9", Baseline, Binary},
        {"a text trailer holding FF D9", Baseline, Text},
        {"an FF D9 in the scan data", CutInScan(Baseline), RestOf(Baseline)},
        {"an FF D9 in a progressive picture's first scan", CutInScan(Progressive), RestOf(Progressive)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<uint8_t> File = C.Picture;
        Append(File, C.Trailer);
        auto S = StreamOf(File, 3);
        EXPECT_EQ(VLJpegTrailerStart(*S), int64_t(3 + C.Picture.size()));
        EXPECT_EQ(VLJpegPictureEnd(*S), int64_t(3 + C.Picture.size()));
        EXPECT_EQ(S->Position(), 3);
    }
    // No end-of-image marker: no picture end.
    const std::vector<uint8_t> Unended(Baseline.begin(), Baseline.end() - 2);
    EXPECT_EQ(VLJpegTrailerStart(*StreamOf(Unended)), -1);
    EXPECT_EQ(VLJpegPictureEnd(*StreamOf(Unended)), -1);
}

// The pictures a multi-picture index locates after the main one are not its trailer, but the
// picture ends at its own end-of-image marker: a JPEG stream inside another file ends there, not
// past bytes of that file an index in it happens to name.
TEST(JpegTrailer, PicturesAnIndexLocatesComeBeforeTheTrailerButAfterThePicturesEnd) {
    // "MPF", a zero byte, a little-endian TIFF header, one entry (the table of two 16-byte
    // pictures right after the directory), no next directory, then the table.
    std::vector<uint8_t> Index = {'M',  'P', 'F', 0,  'I', 'I', 42, 0,  8, 0, 0, 0, 1, 0, 0x02,
                                  0xB0, 7,   0,   32, 0,   0,   0,  26, 0, 0, 0, 0, 0, 0, 0};
    Index.resize(Index.size() + 32, 0);
    std::vector<uint8_t> File = {0xFF, 0xD8};
    Append(File, MarkerSegment(0xE2, Index));
    const size_t Header = 2 + 4 + 4;  // where the index's TIFF header lies in the file
    Append(File, {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0x00, 0xFF, 0xD9});
    const size_t PictureEnd = File.size();
    const std::vector<uint8_t> Second = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x56, 0xFF, 0xD9};
    Append(File, Second);
    const size_t TrailerAt = File.size();
    Append(File, {'t', 'a', 'i', 'l'});
    // the second picture's length and offset from the index's header
    const auto Put = [&](size_t At, uint32_t V) {
        for (int k = 0; k < 4; ++k) File[At + size_t(k)] = uint8_t(V >> (8 * k));
    };
    const size_t Entry = Header + 26 + 16;
    Put(Entry + 4, uint32_t(Second.size()));
    Put(Entry + 8, uint32_t(PictureEnd - Header));
    EXPECT_EQ(VLJpegTrailerStart(*StreamOf(File)), int64_t(TrailerAt));
    EXPECT_EQ(VLJpegPictureEnd(*StreamOf(File)), int64_t(PictureEnd));
}
