/*
 * Checks TVLICC from raw profile bytes to converted pixels. The first half builds small ICC
 * profiles by hand, loads them and compares the texts, the validity and the raw bytes, then takes
 * whole profiles through streams, copies, truncation and garbage. The second half runs pixels
 * through Transform, Apply and Apply2 and compares them with computed levels or with Little CMS
 * itself. A TVLICC keeps its live transform between calls, so several tests depend on the order of
 * Transform, FreeTransform and Clear. Output buffers are often prefilled with a marker byte, so
 * that a refused call can be seen to write nothing.
 */
#include "imaging/metadata/vlicc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/platform/devices/iccprofiles.h"
#include "tests/support/oracles.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites four bytes in place, most significant first as ICC stores numbers. The buffer must
// already reach At + 4, since nothing here grows it.
void PutBE32(Bytes& b, size_t At, uint32_t v) {
    b[At] = uint8_t(v >> 24);
    b[At + 1] = uint8_t(v >> 16);
    b[At + 2] = uint8_t(v >> 8);
    b[At + 3] = uint8_t(v);
}

// Grows the buffer first so that PutBE32 has four bytes to overwrite at the end.
void AddBE32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    PutBE32(b, b.size() - 4, v);
}

void AddText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Tag data of the 8-bit description type: text 12 bytes in.
Bytes DescTag(const std::string& Text, bool Terminated = true) {
    Bytes b;
    AddText(b, "desc");
    AddBE32(b, 0);
    // The stored count includes the terminator when there is one: "Studio monitor" gives 15, the
    // unterminated "Unended" gives 7.
    AddBE32(b, static_cast<uint32_t>(Text.size() + (Terminated ? 1 : 0)));
    AddText(b, Text);
    if (Terminated) b.push_back(0);
    return b;
}

// Tag data of the plain text type: text 8 bytes in.
Bytes TextTag(const std::string& Text) {
    Bytes b;
    AddText(b, "text");
    AddBE32(b, 0);
    AddText(b, Text);
    b.push_back(0);
    return b;
}

// Multi-localised Unicode tag with one English record of an ASCII text.
Bytes MlucTag(const std::string& Text) {
    Bytes b;
    AddText(b, "mluc");
    AddBE32(b, 0);
    AddBE32(b, 1);   // records
    AddBE32(b, 12);  // record size
    AddText(b, "enUS");
    // The length is in bytes, not characters: "CC0" becomes three UTF-16 units and is stored as 6.
    AddBE32(b, static_cast<uint32_t>(Text.size() * 2));
    // The text offset counts from the start of the tag data: seven four-byte fields come first, so
    // the text begins at 28.
    AddBE32(b, 28);
    for (char c : Text) {
        // A zero high byte before the character makes a big-endian UTF-16 unit, which holds for
        // ASCII texts but not for other encodings.
        b.push_back(0);
        b.push_back(static_cast<uint8_t>(c));
    }
    return b;
}

struct Tag {
    // Must hold at least four characters, because BuildProfile copies four bytes from it without
    // looking at the length.
    std::string Sig;
    Bytes Data;
    // Kept in 64 bits so that -1 can mean "no override" while the whole unsigned 32-bit range,
    // 0x80000000 included, can still be stored.
    int64_t OffsetOverride = -1;  // stored instead of the real offset when >= 0
};

// A profile: 128-byte header (size field only), the tag count (or CountOverride), the table and
// the data of each tag.
Bytes BuildProfile(const std::vector<Tag>& Tags, int64_t CountOverride = -1) {
    Bytes b(128, 0);
    AddBE32(b, CountOverride >= 0 ? static_cast<uint32_t>(CountOverride) : static_cast<uint32_t>(Tags.size()));
    size_t Table = b.size();
    // The table is reserved at full size before any data is added, so the offsets taken below are
    // final. With one tag the data starts at 128 + 4 + 12 = 144, with two at 156.
    b.resize(b.size() + 12 * Tags.size());
    for (size_t i = 0; i < Tags.size(); ++i) {
        const size_t Offset = b.size();
        b.insert(b.end(), Tags[i].Data.begin(), Tags[i].Data.end());
        // The table is reached by index on each pass, since the insert above may move the vector's
        // storage. An entry is signature, offset and size, four bytes apiece.
        std::memcpy(&b[Table + 12 * i], Tags[i].Sig.data(), 4);
        PutBE32(b, Table + 12 * i + 4,
                Tags[i].OffsetOverride >= 0 ? static_cast<uint32_t>(Tags[i].OffsetOverride) : uint32_t(Offset));
        PutBE32(b, Table + 12 * i + 8, static_cast<uint32_t>(Tags[i].Data.size()));
    }
    // The total is known only once the last tag is in, so the size field is filled at the end. A
    // single "Studio monitor" description of 27 bytes gives 144 + 27 = 171.
    PutBE32(b, 0, static_cast<uint32_t>(b.size()));
    return b;
}

void Load(TVLICC& icc, const Bytes& b) { icc.LoadFromBuffer(b.data(), static_cast<int32_t>(b.size())); }

struct InfoCase {
    const char* Name;
    Bytes Profile;
    std::string Description, Copyright;
};
// GoogleTest finds this overload through the parameter's type and prints the case name in place of
// a dump of the object's bytes.
void PrintTo(const InfoCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

// A profile whose tag texts lie inside the header and whose third table entry is cut by the end.
Bytes CutTable() {
    Bytes b(128, 0);
    const Bytes Text = TextTag("Public domain"), Desc = DescTag("Studio monitor");
    std::copy(Text.begin(), Text.end(), b.begin() + 20);
    std::copy(Desc.begin(), Desc.end(), b.begin() + 50);
    // Three entries are announced, but the buffer ends at byte 164. The entries start at 132, 144
    // and 156, so the third has 8 of its 12 bytes. The two complete ones must still be read.
    AddBE32(b, 3);
    AddText(b, "cprt");
    AddBE32(b, 20);
    AddBE32(b, static_cast<uint32_t>(Text.size()));
    AddText(b, "desc");
    AddBE32(b, 50);
    AddBE32(b, static_cast<uint32_t>(Desc.size()));
    AddText(b, "desc");
    AddBE32(b, 50);  // the size field is missing
    return b;
}

// Count tags: the description, then empty tags of another signature.
std::vector<Tag> ManyTags(size_t Count, const Bytes& Desc) {
    // Count must be at least 1, because the first element is replaced below. The filler tags carry
    // no data, so a profile of 1000 tags grows by little more than its table.
    std::vector<Tag> t(Count, Tag{"zzzz", {}});
    t[0] = Tag{"desc", Desc};
    return t;
}

std::vector<InfoCase> InfoCases() {
    const Bytes Desc = DescTag("Studio monitor"), Cprt = TextTag("Public domain");
    Bytes Long(1000, 'x');
    Bytes Small = BuildProfile({{"desc", Desc}});
    // Cuts the profile down to its bare header while the size field still says 171, so a reader
    // that believed that field would run past the buffer.
    Small.resize(128);
    return {
        {"both texts", BuildProfile({{"desc", Desc}, {"cprt", Cprt}}), "Studio monitor", "Public domain"},
        {"unicode description", BuildProfile({{"desc", MlucTag("Wide gamut")}, {"cprt", MlucTag("CC0")}}), "Wide gamut",
         "CC0"},
        {"no more than 128 bytes", Small, "", ""},
        {"tag count 1001", BuildProfile(ManyTags(1001, Desc)), "", ""},
        {"tag count 1000 is read", BuildProfile(ManyTags(1000, Desc)), "Studio monitor", ""},
        {"offset past the end stops the walk", BuildProfile({{"desc", Desc, 0x7FFFFF00}, {"cprt", Cprt}}), "", ""},
        {"negative offset stops the walk", BuildProfile({{"cprt", Cprt, 0x80000000}, {"desc", Desc}}), "", ""},
        {"text without terminator ends with the tag", BuildProfile({{"desc", DescTag("Unended", false)}}), "Unended",
         ""},
        {"later tag replaces", BuildProfile({{"desc", Desc}, {"desc", DescTag("Second")}}), "Second", ""},
        {"tag of 1000 bytes is skipped", BuildProfile({{"desc", Long}, {"cprt", Cprt}}), "", "Public domain"},
        {"table entry cut by the end", CutTable(), "Studio monitor", "Public domain"},
        {"other tags ignored", BuildProfile({{"wtpt", Bytes(20, 1)}, {"cprt", Cprt}}), "", "Public domain"},
    };
}

class ICCInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ICCInfo, ReadsTextsWithinTheProfile) {
    const InfoCase& c = GetParam();
    TVLICC icc;
    Load(icc, c.Profile);
    EXPECT_EQ(icc.ProfileDescription, c.Description);
    EXPECT_EQ(icc.ProfileCopyright, c.Copyright);
    // BuildProfile and CutTable write no profile signature, so the texts and the raw bytes are
    // kept even though the engine has no usable profile.
    EXPECT_FALSE(icc.IsValid()) << "a header without signature is not a profile";
    EXPECT_EQ(icc.Raw(), c.Profile);
}

// GoogleTest accepts only letters, digits and underscores in test names, so "tag count 1001"
// becomes "tag_count_1001". Case names must stay distinct after this replacement.
INSTANTIATE_TEST_SUITE_P(Profiles, ICCInfo, ::testing::ValuesIn(InfoCases()), [](const auto& info) {
    std::string n = info.param.Name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(ICCProfile, TextsAgreeWithExiftoolAndFileLoads) {
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir dir;
    // The ICC standard stores these texts differently in version 2 and version 4, so both forms
    // are compared with an independent reader.
    for (double Version : {2.1, 4.3}) {
        const Bytes b = qmtest::icc::SRGB(Version, "Quill test profile", "Copyleft by nobody");
        const std::string Path = dir.File("p" + std::to_string(int(Version)) + ".icc");
        qmtest::WriteFileBytes(Path, b);
        const exifref::TReading Theirs = qmtest::ExiftoolReading(Path, "-ProfileDescription -ProfileCopyright");
        ASSERT_FALSE(Theirs.empty());

        TVLICC icc;
        plat::TFileStream f(Path, plat::fmOpenRead);
        // With true the stream holds the bare profile and is read without a length in front; the
        // round-trip test below covers the other form.
        icc.LoadFromStream(f, true);
        EXPECT_TRUE(icc.IsValid());
        EXPECT_EQ(icc.Raw(), b);
        // A missing entry turns into "<absent>", so a text the tool did not report cannot pass as
        // equal to an empty string.
        EXPECT_EQ(icc.ProfileDescription, exifref::Get(Theirs, "ProfileDescription").value_or("<absent>"))
            << "version " << Version;
        EXPECT_EQ(icc.ProfileCopyright, exifref::Get(Theirs, "ProfileCopyright").value_or("<absent>"))
            << "version " << Version;
    }
}

TEST(ICCProfile, StreamFormRoundTripsAndRefusesBadLengths) {
    const Bytes b = qmtest::icc::SRGB(2.1, "Round trip", "");
    TVLICC a;
    Load(a, b);
    ASSERT_TRUE(a.IsValid());

    plat::TMemoryStream s;
    a.SaveToStream(s, false);
    // With false the profile is preceded by a four-byte length, hence the extra 4. That length is
    // little-endian, unlike the numbers inside the profile.
    ASSERT_EQ(s.Size(), static_cast<int64_t>(b.size() + 4));
    const auto* m = static_cast<const uint8_t*>(s.Memory());
    EXPECT_EQ(m[0] | (m[1] << 8) | (m[2] << 16) | (m[3] << 24), static_cast<int>(b.size())) << "little-endian length";
    EXPECT_EQ(Bytes(m + 4, m + s.Size()), b);

    s.SetPosition(0);
    TVLICC c;
    c.LoadFromStream(s, false);
    EXPECT_TRUE(c.IsValid());
    EXPECT_EQ(c.Raw(), b);
    EXPECT_EQ(c.ProfileDescription, "Round trip");

    plat::TMemoryStream r;
    a.SaveToStream(r, true);
    EXPECT_EQ(r.Size(), static_cast<int64_t>(b.size()));

    // Lengths beyond the stream or negative: an error, nothing read, the profile left empty.
    for (uint32_t Length : {uint32_t(b.size() + 1), 0x7FFFFFFFu, 0xFFFFFFF0u}) {
        plat::TMemoryStream h;
        const uint8_t le[4] = {uint8_t(Length), uint8_t(Length >> 8), uint8_t(Length >> 16), uint8_t(Length >> 24)};
        h.WriteBuffer(le, 4);
        h.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
        h.SetPosition(0);
        EXPECT_THROW(c.LoadFromStream(h, false), plat::EReadError) << Length;
        EXPECT_FALSE(c.IsValid());
        EXPECT_TRUE(c.Raw().empty());
    }
    plat::TMemoryStream Short;
    // Two bytes are too few even for the length field, so the error has to come from reading the
    // length itself.
    Short.WriteBuffer("\x01\x00", 2);
    Short.SetPosition(0);
    EXPECT_THROW(c.LoadFromStream(Short, false), plat::EReadError);
}

TEST(ICCProfile, GarbageAndTruncatedProfilesAreInvalidNotFatal) {
    const Bytes b = qmtest::icc::SRGB(2.1, "Cut", "Cut");
    TVLICC icc;
    // Steps of five cut the profile inside the header, the tag table and the tag data, beginning
    // with an empty buffer.
    for (size_t Len = 0; Len < b.size(); Len += 5) {
        Bytes Cut(b.begin(), b.begin() + static_cast<long>(Len));
        Load(icc, Cut);
        // Up to 128 bytes there is no room for a tag count, so no text can be found. Beyond that
        // the outcome depends on where the cut falls and is left open.
        if (Len <= 128) {
            EXPECT_TRUE(icc.ProfileDescription.empty() && icc.ProfileCopyright.empty());
        }
        TVLICC Dest;
        Dest.Assign_sRGBProfile();
        uint8_t px[3] = {1, 2, 3};
        // The result is ignored on purpose, since a cut profile may or may not open. The call just
        // has to return, here with one buffer serving as input and output.
        icc.Transform(Dest, vlcmsBGR, vlcmsBGR, 0, 0, px, px, 1);
    }
    Bytes Garbage(4000);
    // A fixed formula instead of random numbers keeps a failure repeatable.
    for (size_t i = 0; i < Garbage.size(); ++i) Garbage[i] = static_cast<uint8_t>((i * 7919) >> 3);
    Load(icc, Garbage);
    EXPECT_FALSE(icc.IsValid());
    // A null buffer with a non-zero length must empty the object and not be read. The object was
    // already invalid after the garbage, so the Raw check is the one that shows the clearing.
    icc.LoadFromBuffer(nullptr, 100);
    EXPECT_FALSE(icc.IsValid());
    EXPECT_TRUE(icc.Raw().empty());
}

TEST(ICCProfile, AssignCopiesBytesAndTheBuiltInSRGB) {
    TVLICC Source;
    Load(Source, qmtest::icc::SRGB(2.1, "Copied", "Mine"));
    TVLICC Dest;
    Dest.Assign(Source);
    EXPECT_TRUE(Dest.IsValid());
    EXPECT_EQ(Dest.Raw(), Source.Raw());
    EXPECT_EQ(Dest.ProfileDescription, "Copied");
    EXPECT_EQ(Dest.ProfileCopyright, "Mine");

    TVLICC SRGB;
    ASSERT_TRUE(SRGB.Assign_sRGBProfile());
    // The built-in profile is valid without having any bytes, so IsValid and a non-empty Raw are
    // separate facts.
    EXPECT_TRUE(SRGB.Raw().empty());
    EXPECT_TRUE(SRGB.ProfileDescription.empty()) << "texts of the previous profile do not stay";
    // Dest still holds the bytes and texts of Source here. Copying bytes alone would leave it
    // invalid, so Assign has to carry over the built-in profile as well.
    Dest.Assign(SRGB);
    EXPECT_TRUE(Dest.IsValid()) << "a copy of the built-in sRGB profile is that profile";
    EXPECT_TRUE(Dest.Raw().empty());
    plat::TMemoryStream s;
    Dest.SaveToStream(s, false);
    // With no bytes to store, the prefixed form shrinks to its length field, which is zero.
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(std::memcmp(s.Memory(), "\0\0\0\0", 4), 0);

    TVLICC Empty;
    Dest.Assign(Empty);
    EXPECT_FALSE(Dest.IsValid());

    // The unary plus turns each lambda into a plain function pointer, which gives the braced list
    // a single element type. These four calls are expected to return false.
    for (auto Make :
         {+[](TVLICC& i) { return i.Assign_LabProfile(0.9642, 1.0, 0.8249); },
          +[](TVLICC& i) { return i.Assign_LabProfileFromTemp(5000); },
          +[](TVLICC& i) { return i.Assign_LabProfileD50(); }, +[](TVLICC& i) { return i.Assign_XYZProfile(); }}) {
        TVLICC p;
        // A valid profile is loaded first so that the checks prove the failed call emptied the
        // object, not that it was empty from the start.
        Load(p, qmtest::icc::SRGB());
        EXPECT_FALSE(Make(p));
        EXPECT_FALSE(p.IsValid());
        EXPECT_TRUE(p.Raw().empty());
    }
}

// --- transforms ------------------------------------------------------------------------------

struct Profiles {
    TVLICC SRGB, System, Linear, Gray, Lab;
    Profiles() {
        Load(SRGB, qmtest::icc::SRGB());
        System.Assign_sRGBProfile();
        Load(Linear, qmtest::icc::LinearRGB());
        Load(Gray, qmtest::icc::Gray(2.2));
        Load(Lab, qmtest::icc::Lab());
    }
};

// The level an sRGB grey takes in the linear profile, through the 16 bits the transforms work in.
int LinearProfileLevelOfSRGBGrey(int Grey) {
    const double v = Grey / 255.0;
    const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    return static_cast<int>(linear * 65535) >> 8;
}

TEST(ICCTransform, SRGBToSRGBKeepsPixelsAndTheInput) {
    Profiles p;
    const Bytes In = {10, 128, 250, 0, 0, 0, 255, 255, 255, 77, 1, 200};  // b, g, r
    // Transform gets a copy of the input, so that a channel swap done in place would show up
    // against In.
    Bytes Work = In, Out(In.size(), 0xAA);
    ASSERT_TRUE(p.SRGB.Transform(p.System, vlcmsBGR, vlcmsBGR, 0, 0, Work.data(), Out.data(), 4));
    EXPECT_EQ(Work, In) << "the input stays in blue-green-red order";
    for (size_t i = 0; i < In.size(); ++i) EXPECT_NEAR(Out[i], In[i], 1) << i;
    // The transform stays live after a successful call and is there for the next one.
    EXPECT_TRUE(p.SRGB.IsTransforming());
}

struct LayoutCase {
    TVLColorSpace Out;
    int BytesPerChannel;  // 1, or 2 for 16-bit samples
    bool BigEndian;
    // Given as 8-bit levels for both sample sizes; the test scales them up for 16-bit layouts.
    std::vector<int> Want;  // channels in stored order
};
void PrintTo(const LayoutCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Out", C.Out, "BytesPerChannel", C.BytesPerChannel, "BigEndian", C.BigEndian);
}

class ICCOutputLayout : public ::testing::TestWithParam<LayoutCase> {};

// Red 250, green 128, blue 10 through an identity: 8-bit channels within one step, 16-bit ones
// near v x 257.
TEST_P(ICCOutputLayout, WritesEachLayout) {
    const LayoutCase& c = GetParam();
    Profiles p;
    const Bytes In = {250, 128, 10};  // r, g, b
    Bytes Out(c.Want.size() * c.BytesPerChannel, 0xEE);
    ASSERT_TRUE(p.SRGB.Transform(p.System, vlcmsRGB, c.Out, 0, 0, In.data(), Out.data(), 1));
    for (size_t i = 0; i < c.Want.size(); ++i) {
        if (c.BytesPerChannel == 1) {
            EXPECT_NEAR(Out[i], c.Want[i], 1) << "channel " << i;
        } else {
            const uint8_t* s = &Out[2 * i];
            const int v = c.BigEndian ? (s[0] << 8) | s[1] : s[0] | (s[1] << 8);
            // Multiplying by 257 maps 255 to 65535 exactly, so 250 becomes 64250. The tolerance of
            // 300 is a little more than one 8-bit step.
            EXPECT_NEAR(v, c.Want[i] * 257, 300) << "channel " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ICCOutputLayout,
    ::testing::Values(LayoutCase{vlcmsBGR, 1, false, {10, 128, 250}}, LayoutCase{vlcmsRGB, 1, false, {250, 128, 10}},
                      LayoutCase{vlcmsYCBCR, 1, false, {250, 128, 10}},  // three channels of the output profile's space
                      LayoutCase{vlcmsRGB48, 2, false, {250, 128, 10}},
                      LayoutCase{vlcmsRGB48_SE, 2, true, {250, 128, 10}}));

TEST(ICCTransform, LayoutsThatDoNotFitTheProfilesMakeNoTransform) {
    Profiles p;
    const Bytes In = {1, 2, 3, 4, 5, 6};
    // Each pair has one side whose layout does not match the RGB profiles: CMYK, grey or Lab. A
    // refusal must return false, leave the output bytes alone and keep no live transform.
    for (auto [InF, OutF] : {std::pair{vlcmsCMYK, vlcmsBGR}, std::pair{vlcmsBGR, vlcmsCMYK},
                             std::pair{vlcmsGray8, vlcmsBGR}, std::pair{vlcmsBGR, vlcmsCIELab}}) {
        Bytes Out(6, 0x5A);
        EXPECT_FALSE(p.SRGB.Transform(p.System, InF, OutF, 0, 0, In.data(), Out.data(), 1));
        EXPECT_EQ(Out, Bytes(6, 0x5A));
        EXPECT_FALSE(p.SRGB.IsTransforming());
    }
    TVLICC Empty;
    Bytes Out(3, 0x5A);
    EXPECT_FALSE(Empty.Transform(p.System, vlcmsBGR, vlcmsBGR, 0, 0, In.data(), Out.data(), 1));
    EXPECT_FALSE(p.SRGB.Transform(Empty, vlcmsBGR, vlcmsBGR, 0, 0, In.data(), Out.data(), 1));
    EXPECT_EQ(Out, Bytes(3, 0x5A));
}

TEST(ICCTransform, CacheFollowsTheDestinationProfile) {
    Profiles p;
    const Bytes Grey = {128, 128, 128};
    const int Linear = LinearProfileLevelOfSRGBGrey(128);
    Bytes Out(3);
    // The same source object is used throughout, so a transform cached from an earlier call would
    // give the wrong level: about 55 for the linear destination against 128 for sRGB.
    ASSERT_TRUE(p.System.Transform(p.Linear, vlcmsBGR, vlcmsBGR, 0, 0, Grey.data(), Out.data(), 1));
    for (uint8_t v : Out) EXPECT_NEAR(v, Linear, 1);
    ASSERT_TRUE(p.System.Transform(p.SRGB, vlcmsBGR, vlcmsBGR, 0, 0, Grey.data(), Out.data(), 1));
    for (uint8_t v : Out) EXPECT_NEAR(v, 128, 1) << "a new destination gets its own transform";
    // A copy of the first destination is another profile again.
    TVLICC Linear2;
    // Linear2 has the same bytes as p.Linear but is another object. The result must be right again
    // after the sRGB call in between.
    Linear2.Assign(p.Linear);
    ASSERT_TRUE(p.System.Transform(Linear2, vlcmsBGR, vlcmsBGR, 0, 0, Grey.data(), Out.data(), 1));
    for (uint8_t v : Out) EXPECT_NEAR(v, Linear, 1);
    // Other options re-make the transform without marking the profile applied.
    ASSERT_TRUE(p.System.Transform(Linear2, vlcmsBGR, vlcmsBGR, 1, 2, Grey.data(), Out.data(), 1));
    // Replacing a live transform is not the same as ending it with FreeTransform, which does set
    // this mark.
    EXPECT_FALSE(p.System.TransformApplied);
}

TEST(ICCTransform, GreyAndLabAgreeWithTheEngine) {
    Profiles p;
    cmsHPROFILE RefSRGB = cmsCreate_sRGBProfile();
    const Bytes GrayBytes = qmtest::icc::Gray(2.2);
    cmsHPROFILE RefGray = cmsOpenProfileFromMem(GrayBytes.data(), static_cast<cmsUInt32Number>(GrayBytes.size()));
    cmsHPROFILE RefLab = cmsCreateLab4Profile(nullptr);
    // The references work in doubles, so their results carry no 8-bit rounding and the tolerances
    // below cover that of TVLICC.
    cmsHTRANSFORM G = cmsCreateTransform(RefGray, TYPE_GRAY_DBL, RefSRGB, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
    cmsHTRANSFORM L = cmsCreateTransform(RefLab, TYPE_Lab_DBL, RefSRGB, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
    ASSERT_TRUE(G && L);

    const Bytes Greys = {0, 40, 128, 255};
    Bytes Out(3 * Greys.size());
    ASSERT_TRUE(p.Gray.Transform(p.System, vlcmsGray8, vlcmsBGR, 0, 0, Greys.data(), Out.data(), 4));
    for (size_t i = 0; i < Greys.size(); ++i) {
        double In = Greys[i] / 255.0, Ref[3];
        cmsDoTransform(G, &In, Ref, 1);
        // The engine returns red, green, blue from 0 to 1 while Out is stored blue first, so byte
        // k is compared with Ref[2 - k].
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(Out[3 * i + k], Ref[2 - k] * 255, 2) << "grey " << int(Greys[i]);
    }

    // TCIELab bytes: l is 2.55 x L*, a and b signed.
    struct LabPx {
        double L, a, b;
    };
    const std::vector<LabPx> Labs = {{100, 0, 0}, {0, 0, 0}, {60, 20, -30}, {40, -25, 35}};
    Bytes LabIn;
    for (const LabPx& c : Labs) {
        // L* 60 is stored as 153 and L* 100 as 255. Negative a and b keep their two's complement
        // byte, so -30 is stored as 226.
        LabIn.push_back(static_cast<uint8_t>(std::lround(c.L * 2.55)));
        LabIn.push_back(static_cast<uint8_t>(static_cast<int8_t>(c.a)));
        LabIn.push_back(static_cast<uint8_t>(static_cast<int8_t>(c.b)));
    }
    Out.assign(3 * Labs.size(), 0);
    ASSERT_TRUE(p.Lab.Transform(p.System, vlcmsCIELab, vlcmsBGR, 0, 0, LabIn.data(), Out.data(), 4));
    for (size_t i = 0; i < Labs.size(); ++i) {
        cmsCIELab In = {Labs[i].L, Labs[i].a, Labs[i].b};
        double Ref[3];
        cmsDoTransform(L, &In, Ref, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Out[3 * i + k], std::clamp(Ref[2 - k], 0.0, 1.0) * 255, 3) << "Lab " << i << " byte " << k;
    }
    cmsDeleteTransform(G);
    cmsDeleteTransform(L);
    cmsCloseProfile(RefSRGB);
    cmsCloseProfile(RefGray);
    cmsCloseProfile(RefLab);
}

TEST(ICCTransform, FreeTransformMarksTheProfileApplied) {
    Profiles p;
    p.SRGB.FreeTransform();
    // The mark depends on a transform having been live, so a call without one must change nothing.
    EXPECT_FALSE(p.SRGB.TransformApplied) << "nothing was live";
    const Bytes px = {1, 2, 3};
    Bytes Out(3);
    ASSERT_TRUE(p.SRGB.Transform(p.System, vlcmsBGR, vlcmsBGR, 0, 0, px.data(), Out.data(), 1));
    p.SRGB.FreeTransform();
    EXPECT_TRUE(p.SRGB.TransformApplied);
    // Freeing ends the transform but keeps the profile, which can be used again. Clear drops both
    // the profile and the applied mark.
    EXPECT_FALSE(p.SRGB.IsTransforming());
    EXPECT_TRUE(p.SRGB.IsValid());
    p.SRGB.Clear();
    EXPECT_FALSE(p.SRGB.TransformApplied);
    EXPECT_FALSE(p.SRGB.IsValid());
}

TEST(ICCTransform, ApplyConvertsBitmapsRowByRow) {
    Profiles p;
    TVLBitmap Source(3, 2, vl24RGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            Source.SetPixels_vl24RGB(x, y, TRGB{uint8_t(40 * x + 10), uint8_t(100 + y), uint8_t(200 - 30 * x)});
    // The target starts as a single pixel so that the size checks show Apply fitting it to the
    // source.
    TVLBitmap Target(1, 1, vl24RGB);
    ASSERT_TRUE(p.SRGB.Apply(Source, vlcmsBGR, Target, vlcmsBGR, p.System, 0, 0));
    ASSERT_EQ(Target.GetWidth(), 3);
    ASSERT_EQ(Target.GetHeight(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const TRGB a = Source.GetPixels_vl24RGB(x, y), b = Target.GetPixels_vl24RGB(x, y);
            EXPECT_NEAR(a.r, b.r, 1);
            EXPECT_NEAR(a.g, b.g, 1);
            EXPECT_NEAR(a.b, b.b, 1);
        }

    TVLBitmap Grey(4, 3, vl24RGB);
    Grey.Fill(0);
    // Only the middle row is grey. The black row above it must remain black after the conversion
    // in place, while the grey one goes to about 55.
    for (int x = 0; x < 4; ++x) Grey.SetPixels_vl24RGB(x, 1, TRGB{128, 128, 128});
    ASSERT_TRUE(p.System.Apply2(Grey, vlcmsBGR, vlcmsBGR, p.Linear, 0, 0));
    const int Linear = LinearProfileLevelOfSRGBGrey(128);
    EXPECT_NEAR(Grey.GetPixels_vl24RGB(2, 1).g, Linear, 1);
    EXPECT_EQ(Grey.GetPixels_vl24RGB(2, 0), (TRGB{0, 0, 0}));

    // A bitmap without rows gives nothing to convert, which is reported as false.
    TVLBitmap Empty(4, 0, vl24RGB);
    EXPECT_FALSE(p.System.Apply2(Empty, vlcmsBGR, vlcmsBGR, p.SRGB, 0, 0));
    // Rows of one byte a pixel cannot hold three-byte pixels: refused, nothing touched.
    TVLBitmap Narrow(8, 2, vl8g);
    // Eight BGR pixels would take 24 bytes where the row has eight one-byte samples. The last
    // pixel of the last row is checked against this fill.
    Narrow.Fill(77);
    EXPECT_FALSE(p.System.Apply2(Narrow, vlcmsBGR, vlcmsBGR, p.SRGB, 0, 0));
    EXPECT_EQ(Narrow.GetPixels_vl8(7, 1), 77);
}

}  // namespace
