// External I/O plug-ins: the test plug-ins built beside this test (tests/imaging/io/plugins) are
// loaded, registered, used through the generic entry points and unloaded.
#include "imaging/io/vlextioplugins.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/files.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// Reads the process's own memory map as text and searches it for Path. This is how the tests see
// whether a library is really loaded or closed, apart from what the plug-in registry says. The
// match is a plain substring search, so Path must be spelled as the map spells it, and the file
// read here exists on Linux.
bool Mapped(const std::string& Path) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find(Path) != std::string::npos;
}

// Writes the lowest byte first whatever the host's byte order: 4097 gives 01 10 00 00. Negative
// numbers keep their two's complement bytes, so -3 gives FD FF FF FF; the test of negative sizes
// relies on that.
std::vector<uint8_t> Le32(int32_t V) { return {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)}; }

// A toy file: magic, width, height, pixel format, rows.
std::vector<uint8_t> ToyFile(const char* Magic, int32_t W, int32_t H, int32_t Format,
                             const std::vector<uint8_t>& Rows) {
    // Exactly four characters are taken and the terminating zero is left out, so with the three
    // numbers the header is 16 bytes long. The numbers are not checked against Rows, which lets
    // tests build files whose header promises more than the rows hold.
    std::vector<uint8_t> f(Magic, Magic + 4);
    for (int32_t v : {W, H, Format}) {
        auto b = Le32(v);
        f.insert(f.end(), b.begin(), b.end());
    }
    f.insert(f.end(), Rows.begin(), Rows.end());
    return f;
}

// A 3 x 2 colour picture; pixel (x, y) is red 10x+y+1, green 100+x, blue 200+y.
void FillColour(TVLBitmap& B) {
    // The same formula stands in ColourRowsRGB, in ExpectColour and in the expected words of the
    // netpbm test; change them together. All values fit a byte: red runs from 1 to 22, green from
    // 100 to 102, blue is 200 or 201.
    B.Allocate(3, 2, vl24RGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Each row is looked up through GetScanLine, so the helper does not depend on how rows
            // are padded or ordered in memory.
            uint8_t* p = B.GetScanLine(y) + 3 * size_t(x);  // blue, green, red
            p[0] = uint8_t(200 + y);
            p[1] = uint8_t(100 + x);
            p[2] = uint8_t(10 * x + y + 1);
        }
}

// The picture of FillColour as the toy files store it: red first and rows packed without padding,
// 3 x 2 x 3 = 18 bytes. The first pixel is 1, 100, 200 and the last 22, 102, 201.
std::vector<uint8_t> ColourRowsRGB() {
    std::vector<uint8_t> rows;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            rows.insert(rows.end(), {uint8_t(10 * x + y + 1), uint8_t(100 + x), uint8_t(200 + y)});
    return rows;
}

// The format and size assertions come first because the loop would otherwise read outside a
// smaller bitmap. A failed ASSERT leaves just this helper: the failure is recorded, but the
// calling test goes on.
void ExpectColour(TVLBitmap& B) {
    ASSERT_EQ(B.GetPixelFormat(), vl24RGB);
    ASSERT_EQ(B.GetWidth(), 3);
    ASSERT_EQ(B.GetHeight(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = B.GetScanLine(y) + 3 * size_t(x);
            EXPECT_EQ(p[2], 10 * x + y + 1);
            EXPECT_EQ(p[1], 100 + x);
            EXPECT_EQ(p[0], 200 + y);
        }
}

// Gives each test the toy plug-in freshly loaded, with its formats at types 4096 to 4098. The
// registry is shared by the whole process, so what a test adds has to be gone before the next one
// starts.
class ExtIOPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        VLIOModuleStartup();
        // Plug-in types are numbered from VLFileTypePluginBase while no plug-in is loaded. A
        // leftover from an earlier test would shift the numbers that the tests write out as 4096,
        // 4097 and 4098.
        ASSERT_TRUE(vlgIOPlugins().empty());
        // Counted before the plug-in is added, so that tests can tell its formats from those
        // already registered.
        FRegistered = vlgFileFormats().size();
        // Success answers the last type number given out: three formats from 4096 on make 4098,
        // the base + 2. A refused library answers 0.
        ASSERT_EQ(VLAddExtIOPlugin(QM_TOY_PLUGIN), VLFileTypePluginBase + 2);
    }
    // Runs after a failed assertion too, and also unloads further plug-ins that the test itself
    // added.
    void TearDown() override { UnloadExtIOPlugins(); }

    qmtest::TempDir FDir;
    size_t FRegistered = 0;
};

TEST_F(ExtIOPlugins, RegistersEveryFormatWithItsCapabilities) {
    ASSERT_EQ(vlgFileFormats().size(), FRegistered + 3);
    struct Row {
        int32_t Type;
        const char* Name;
        const char* Extensions;
        bool Read, Write;
    };
    for (const Row& r : {Row{4096, "Toy Grey", "TOYG", true, false}, Row{4097, "Toy Colour", "TOYC;TOYRGB", true, true},
                         Row{4098, "Toy Note", "TOYW", false, true}}) {
        SCOPED_TRACE(r.Name);
        PVLFileFormatInfo info = VLFileFormatGetInfo(r.Type);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->FullName, r.Name);
        EXPECT_EQ(info->Extensions, r.Extensions);
        EXPECT_FALSE(info->InternalFormat);
        EXPECT_EQ(info->ReadFunction != nullptr, r.Read);
        EXPECT_EQ(info->TryFunction != nullptr, r.Read);
        EXPECT_EQ(info->WriteFunction != nullptr, r.Write);
        EXPECT_EQ(FindExtIOPlugin(r.Type)->Lock != nullptr, r.Type != 4097);  // 4097 is thread-safe
    }
    // Finds the second entry of the list "TOYC;TOYRGB", and in lower case, so the lookup has to
    // split the list and ignore case.
    EXPECT_EQ(VLExtToFileFormat("toyrgb"), 4097);
    // A known format here means one that can be read: .toyw is registered too, but for writing
    // alone, so its name does not count.
    EXPECT_TRUE(IsKnownFormat("a.toyg"));
    EXPECT_FALSE(IsKnownFormat("a.toyw"));
    // One load of the library serves its three formats.
    EXPECT_EQ(FindExtIOPlugin(4096)->Library, FindExtIOPlugin(4098)->Library);

    // The same library from another folder is not loaded again.
    const std::string copy = FDir.File("qm_toyplugin.so");
    // The copy has the same bytes under another path, so comparing paths would not be enough to
    // recognise it.
    qmtest::WriteFileBytes(copy, qmtest::ReadFileBytes(QM_TOY_PLUGIN));
    std::string why;
    EXPECT_EQ(VLAddExtIOPlugin(copy, &why), 0);
    EXPECT_NE(why.find("already loaded"), std::string::npos) << why;
    EXPECT_EQ(vlgFileFormats().size(), FRegistered + 3);
}

TEST_F(ExtIOPlugins, RefusesALibraryWithoutEveryExport) {
    std::string why;
    // The reason has to name the missing export, since the returned 0 is the same for every kind
    // of refusal.
    EXPECT_EQ(VLAddExtIOPlugin(QM_TOY_PLUGIN_NOEXPORT, &why), 0);
    EXPECT_NE(why.find("VLX_AddParameter"), std::string::npos) << why;
    EXPECT_EQ(vlgFileFormats().size(), FRegistered + 3);  // the earlier formats stay
    // The library has to be opened before its exports can be looked up, so a refusal must also
    // close it again.
    EXPECT_FALSE(Mapped(QM_TOY_PLUGIN_NOEXPORT));
    EXPECT_EQ(VLAddExtIOPlugin(FDir.File("missing.so"), &why), 0);
    EXPECT_NE(why.find("cannot be loaded"), std::string::npos) << why;
}

TEST_F(ExtIOPlugins, SavesAndLoadsThroughTheGenericEntryPoints) {
    TVelbrinIO io(nullptr);
    FillColour(*io.GetVLBitmap());
    const std::string name = FDir.File("pic.toyc");
    // The format is chosen by the extension .toyc; no type is passed in.
    io.SaveToFile(name);
    ASSERT_FALSE(io.AbortRequested) << io.AbortReason();
    EXPECT_EQ(io.Params().FileType, 4097);
    // Red first, as the plug-in interface exchanges 24-bit pixels.
    EXPECT_EQ(qmtest::ReadFileBytes(name), ToyFile("TOYC", 3, 2, 5, ColourRowsRGB()));

    // A fresh object, so the picture it shows can come from the file alone and not from what was
    // saved.
    TVelbrinIO back(nullptr);
    back.LoadFromFile(name);
    ASSERT_FALSE(back.AbortRequested) << back.AbortReason();
    EXPECT_EQ(back.Params().FileType, 4097);
    EXPECT_EQ(back.Params().FileName, name);
    ExpectColour(*back.GetVLBitmap());

    // By content: a name no format claims, and a stream.
    const std::string unnamed = FDir.File("pic.bin");
    qmtest::WriteFileBytes(unnamed, qmtest::ReadFileBytes(name));
    EXPECT_EQ(FindFileFormat(unnamed, false), 4097);
    TVelbrinIO byContent(nullptr);
    byContent.LoadFromFileAuto(unnamed);
    ASSERT_FALSE(byContent.AbortRequested) << byContent.AbortReason();
    ExpectColour(*byContent.GetVLBitmap());
    const std::vector<uint8_t> bytes = qmtest::ReadFileBytes(name);
    TVLMemStream stream(bytes.data(), int64_t(bytes.size()));
    // A stream brings no file name, so the type has to be found from the content.
    TVelbrinIO fromStream(nullptr);
    fromStream.LoadFromStream(stream);
    EXPECT_EQ(fromStream.Params().FileType, 4097);
    ExpectColour(*fromStream.GetVLBitmap());
}

TEST_F(ExtIOPlugins, FollowsEachFormatsFlags) {
    TVelbrinIO io(nullptr);
    FillColour(*io.GetVLBitmap());
    // Read only: no save, no file.
    io.SaveToFile(FDir.File("no.toyg"));
    // The refusal has to come before the output file is created, otherwise an empty .toyg would be
    // left behind.
    EXPECT_TRUE(io.AbortRequested);
    EXPECT_FALSE(plat::FileExists(FDir.File("no.toyg")));

    // Write only: saved (with the parameter cut to the plug-in's 8-byte buffer), neither read nor detected.
    const std::string note = FDir.File("note.toyw");
    io.SaveToFile(note);
    // The object is the one just refused, so this also checks that a new save clears the earlier
    // abort.
    ASSERT_FALSE(io.AbortRequested) << io.AbortReason();
    // The expected file is built in the order the plug-in writes it: the header, the length of the
    // parameter, the 8 bytes that fit its buffer, then the rows. The parameter is the file's own
    // path.
    std::vector<uint8_t> want = ToyFile("TOYW", 3, 2, 5, {});
    // The length is that of the whole path, although the text after it is cut.
    for (uint8_t b : Le32(int32_t(note.size()))) want.push_back(b);
    // Seven characters and the closing zero fill the 8 bytes. The path is long enough for this, as
    // "note.toyw" alone has nine characters.
    want.insert(want.end(), note.begin(), note.begin() + 7);
    want.push_back(0);
    const std::vector<uint8_t> rows = ColourRowsRGB();
    want.insert(want.end(), rows.begin(), rows.end());
    EXPECT_EQ(qmtest::ReadFileBytes(note), want);
    EXPECT_EQ(FindFileFormat(note, false), 0);
    TVelbrinIO reader(nullptr);
    reader.LoadFromFile(note);
    EXPECT_TRUE(reader.AbortRequested);
    EXPECT_TRUE(reader.GetVLBitmap()->IsEmpty());

    // A 16-bit grey picture is saved as 24-bit colour.
    TVelbrinIO grey(nullptr);
    grey.GetVLBitmap()->Allocate(2, 1, vl16g);
    // Two pixels of 16 bits are 4 bytes. With all bits set, the samples are the same in either
    // byte order, and each pixel becomes three bytes of 0xFF, hence the six bytes expected below.
    std::memset(grey.GetVLBitmap()->GetScanLine(0), 0xFF, 4);
    grey.SaveToFile(FDir.File("grey.toyc"));
    ASSERT_FALSE(grey.AbortRequested) << grey.AbortReason();
    EXPECT_EQ(qmtest::ReadFileBytes(FDir.File("grey.toyc")), ToyFile("TOYC", 2, 1, 5, std::vector<uint8_t>(6, 0xFF)));
}

TEST_F(ExtIOPlugins, ReadsOtherPixelFormatsNativeOrConverted) {
    const std::string name = FDir.File("g.toyg");
    qmtest::WriteFileBytes(name, ToyFile("TOYG", 2, 2, 3, {0, 50, 200, 255}));
    const uint8_t grey[4] = {0, 50, 200, 255};

    TVelbrinIO converted(nullptr);
    converted.LoadFromFile(name);
    ASSERT_FALSE(converted.AbortRequested) << converted.AbortReason();
    TVLBitmap& c = *converted.GetVLBitmap();
    ASSERT_EQ(c.GetPixelFormat(), vl24RGB);
    // Counts the pixels row by row: i = 2 is column 0 of row 1, with the value 200. Grey turned
    // into colour has the same value in all three channels.
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = c.GetScanLine(i / 2) + 3 * size_t(i % 2);
        EXPECT_EQ(p[0], grey[i]);
        EXPECT_EQ(p[1], grey[i]);
        EXPECT_EQ(p[2], grey[i]);
    }
    // The parameters describe the file and not the bitmap: one sample per pixel, although the
    // bitmap now holds three.
    EXPECT_EQ(converted.Params().BitsPerSample, 8);
    EXPECT_EQ(converted.Params().SamplesPerPixel, 1);

    TVelbrinIO native(nullptr);
    // Has to be set before loading, since it decides whether the rows are kept in the file's
    // format or turned into 24-bit colour.
    native.SetNativePixelFormat(true);
    native.LoadFromFile(name);
    TVLBitmap& n = *native.GetVLBitmap();
    ASSERT_EQ(n.GetPixelFormat(), vl8g);
    // Rows are compared one at a time because a bitmap row may be longer than its two pixels.
    EXPECT_EQ(std::memcmp(n.GetScanLine(0), grey, 2), 0);
    EXPECT_EQ(std::memcmp(n.GetScanLine(1), grey + 2, 2), 0);

    // Parameters only: the size and layout, the bitmap untouched.
    TVelbrinIO params(nullptr);
    params.ParamsFromFile(name);
    EXPECT_EQ(params.Params().FileType, 4096);
    EXPECT_EQ(params.Params().Width, 2);
    EXPECT_EQ(params.Params().Height, 2);
    EXPECT_EQ(params.Params().BitsPerSample, 8);
    EXPECT_EQ(params.Params().SamplesPerPixel, 1);
    EXPECT_TRUE(params.GetVLBitmap()->IsEmpty());

    // EXIF data behind the rows: 100 pixels per centimetre is 254 per inch.
    const std::vector<uint8_t> tiff = {'I',  'I', 42, 0, 8,   0, 0, 0, 3,  0,        // header, IFD0 of 3 entries
                                       0x1A, 1,   5,  0, 1,   0, 0, 0, 50, 0, 0, 0,  // XResolution at 50
                                       0x1B, 1,   5,  0, 1,   0, 0, 0, 58, 0, 0, 0,  // YResolution at 58
                                       0x28, 1,   3,  0, 1,   0, 0, 0, 3,  0, 0, 0,  // ResolutionUnit 3
                                       0,    0,   0,  0, 100, 0, 0, 0, 1,  0, 0, 0, 100, 0, 0, 0, 1, 0, 0, 0};
    // The offsets in the block count from its own start, not from the start of the file. Header 8,
    // entry count 2, three entries of 12 and the closing 4 make 50, where the first fraction 100/1
    // lies; the second follows 8 bytes later at 58.
    std::vector<uint8_t> withExif = ToyFile("TOYG", 2, 2, 3, {0, 50, 200, 255});
    withExif.insert(withExif.end(), tiff.begin(), tiff.end());
    qmtest::WriteFileBytes(name, withExif);
    TVelbrinIO exif(nullptr);
    exif.LoadFromFile(name);
    ASSERT_FALSE(exif.AbortRequested) << exif.AbortReason();
    // The unit is the centimetre, so 100 x 2.54 = 254.
    EXPECT_EQ(exif.Params().DpiX, 254);
    EXPECT_EQ(exif.Params().DpiY, 254);
    EXPECT_EQ(exif.GetVLBitmap()->GetWidth(), 2);

    // A header the plug-in refuses leaves the bitmap as it was.
    const std::string bad = FDir.File("bad.toyg");
    qmtest::WriteFileBytes(bad, ToyFile("TOYG", 2, 2, 77, {1, 2, 3, 4}));
    // Loads into the object that still holds the 2 x 2 colour picture from above, so an emptied or
    // replaced bitmap would show. The file has its four data bytes; what is refused is the 77 in
    // the format field.
    converted.LoadFromFile(bad);
    EXPECT_EQ(converted.GetVLBitmap()->GetPixelFormat(), vl24RGB);
    EXPECT_EQ(converted.GetVLBitmap()->GetWidth(), 2);
}

// The toy plug-in reads a file whose rows are cut short as far as it goes and hands over a block
// of that length: the picture its header declares is refused, and nothing is read past the block.
TEST_F(ExtIOPlugins, RefusesAPictureLargerThanTheDataHandedOver) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        bool Native;
        const char* Reason;
    };
    std::vector<uint8_t> colourRows = ColourRowsRGB();
    colourRows.pop_back();  // one byte short of 3 x 2 colour pixels
    // The needed length is counted in the file's own pixel format, before any conversion: 300 x
    // 200 x 1 = 60000, 3 x 2 x 3 = 18 and 20 x 1 x 6 = 120. Two cases miss by a single byte, which
    // pins the exact limit. Both the native and the converting way are covered.
    const Case cases[] = {
        {"g.toyg", ToyFile("TOYG", 300, 200, 3, {1, 2, 3, 4}), false,
         "pixel data holds 4 bytes, fewer than the 60000 that 300 x 200 pixels need"},
        {"g.toyg", ToyFile("TOYG", 300, 200, 3, {1, 2, 3, 4}), true, "fewer than the 60000"},
        {"c.toyc", ToyFile("TOYC", 3, 2, 5, colourRows), false, "holds 17 bytes, fewer than the 18"},
        {"w.toyg", ToyFile("TOYG", 20, 1, 8, std::vector<uint8_t>(119, 7)), true,
         "holds 119 bytes, fewer than the 120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (c.Native ? " native" : " converted"));
        const std::string name = FDir.File(c.Name);
        qmtest::WriteFileBytes(name, c.File);
        TVelbrinIO io(nullptr);
        // A small picture of another size is put in first; finding it unchanged afterwards shows
        // that the refusal came before the bitmap was allocated anew.
        io.GetVLBitmap()->Allocate(2, 2, vl8g);
        io.SetNativePixelFormat(c.Native);
        io.LoadFromFile(name);
        EXPECT_TRUE(io.AbortRequested);
        EXPECT_NE(io.AbortReason().find(c.Reason), std::string::npos) << io.AbortReason();
        EXPECT_EQ(io.GetVLBitmap()->GetPixelFormat(), vl8g);
        EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 2);
    }
}

// A plug-in that does not say how long its block is gets nothing copied, even for a sound file.
TEST_F(ExtIOPlugins, RefusesPixelDataWithoutItsLength) {
    // Numbering goes on after the fixture's three formats, so these three are 4099 to 4101 and the
    // last one is the base + 5.
    ASSERT_EQ(VLAddExtIOPlugin(QM_TOY_PLUGIN_NODATASIZE), VLFileTypePluginBase + 5);
    const std::string name = FDir.File("pic.toyc");
    qmtest::WriteFileBytes(name, ToyFile("TOYC", 3, 2, 5, ColourRowsRGB()));
    TVelbrinIO io(nullptr);
    // The type is given outright because the fixture's 4097 can read the same file; choosing by
    // name or content could pick that one.
    io.LoadFromFileFormat(name, VLFileTypePluginBase + 4);  // its "Toy Colour"
    EXPECT_TRUE(io.AbortRequested);
    EXPECT_NE(io.AbortReason().find("does not give the length of its pixel data"), std::string::npos)
        << io.AbortReason();
    EXPECT_TRUE(io.GetVLBitmap()->IsEmpty());
    // The same file through the plug-in that gives it.
    TVelbrinIO sound(nullptr);
    sound.LoadFromFileFormat(name, VLFileTypePluginBase + 1);
    ASSERT_FALSE(sound.AbortRequested) << sound.AbortReason();
    ExpectColour(*sound.GetVLBitmap());
}

// A plug-in answering a negative size has nothing to copy: the read is refused with that reason,
// for the pixels and for the parameters alike, and the bitmap stays as it was.
TEST_F(ExtIOPlugins, RefusesANegativeSizeWithItsReason) {
    const std::string name = FDir.File("neg.toyc");
    // The rows are the full 18 bytes of the sound picture, so the sign of one number in the header
    // is what makes the file bad.
    for (const auto& [w, h, what] : {std::tuple{-3, 2, "negative width"}, std::tuple{3, -1, "negative height"}}) {
        SCOPED_TRACE(what);
        qmtest::WriteFileBytes(name, ToyFile("TOYC", w, h, 5, ColourRowsRGB()));
        TVelbrinIO io(nullptr);
        io.GetVLBitmap()->Allocate(2, 2, vl8g);
        io.LoadFromFile(name);
        EXPECT_TRUE(io.AbortRequested);
        EXPECT_NE(io.AbortReason().find(what), std::string::npos) << io.AbortReason();
        EXPECT_EQ(io.GetVLBitmap()->GetPixelFormat(), vl8g);
        EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 2);
        TVelbrinIO params(nullptr);
        params.ParamsFromFile(name);
        EXPECT_TRUE(params.AbortRequested);
        EXPECT_NE(params.AbortReason().find(what), std::string::npos) << params.AbortReason();
    }
}

// The whitespace-separated words of a netpbm file turned plain by netpbm itself.
std::vector<std::string> PlainWords(const std::string& File) {
    std::string out;
    // A function that returns a value cannot use ASSERT, so a failed command is recorded and the
    // words are taken from whatever it printed. The quotes keep a path with spaces in one piece; a
    // path holding a single quote would break the command.
    EXPECT_EQ(qmtest::RunCommand("pnmtoplainpnm '" + File + "'", &out), 0);
    std::istringstream in(out);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A plug-in written from the interface header's words alone (plugins/pnmplugin.c) reads and
// writes netpbm pictures made and read back by netpbm: red stays red at 8 and 16 bits a sample,
// black stays black.
TEST_F(ExtIOPlugins, APluginWrittenFromTheHeaderReadsAndWritesNetpbm) {
    REQUIRE_TOOL("pnmtopnm");
    REQUIRE_TOOL("pnmtoplainpnm");
    // This plug-in brings one format, so the answer is both its first and its last type, right
    // after the toy plug-in's three.
    ASSERT_EQ(VLAddExtIOPlugin(QM_PNM_PLUGIN), VLFileTypePluginBase + 3);
    const int32_t pnmx = VLFileTypePluginBase + 3;
    // Raw netpbm files written by netpbm from plain ones.
    auto raw = [&](const std::string& Name, const std::string& Plain) {
        // The plain text goes into a file of its own beside the result, as the command reads one
        // while the shell writes the other.
        const std::string plain = FDir.File(Name + ".plain");
        std::string file = FDir.File(Name);
        qmtest::WriteFileBytes(plain, std::vector<uint8_t>(Plain.begin(), Plain.end()));
        EXPECT_EQ(qmtest::RunCommand("pnmtopnm '" + plain + "' > '" + file + "'"), 0);
        return file;
    };
    struct Pixel {
        int32_t X, Y;
        uint16_t R, G, B;
    };
    // Upper and lower bytes differ in most samples, so swapped bytes would show: 256 would come
    // back as 1. The text below holds the same pixels in decimal, with 0x1234 as 4660.
    const std::vector<Pixel> deep = {
        {0, 0, 0x1234, 0x5678, 0x9ABC}, {1, 0, 65535, 1, 32768}, {0, 1, 0, 256, 65280}, {1, 1, 513, 1027, 2055}};
    const std::string deepFile = raw("deep.ppm",
                                     "P3\n2 2\n65535\n4660 22136 39612 65535 1 32768\n"
                                     "0 256 65280 513 1027 2055\n");

    TVelbrinIO native(nullptr);
    native.SetNativePixelFormat(true);
    native.LoadFromFileFormat(deepFile, pnmx);
    ASSERT_FALSE(native.AbortRequested) << native.AbortReason();
    TVLBitmap& n = *native.GetVLBitmap();
    ASSERT_EQ(n.GetPixelFormat(), vl48RGB);
    ASSERT_EQ(n.GetWidth(), 2);
    ASSERT_EQ(n.GetHeight(), 2);
    EXPECT_EQ(native.Params().BitsPerSample, 16);
    for (const Pixel& p : deep) {
        SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
        EXPECT_EQ(n.GetPixels_vl48RGB(p.X, p.Y), (TRGB48{p.R, p.G, p.B}));
    }
    // Converted: the upper byte of each sample.
    TVelbrinIO converted(nullptr);
    converted.LoadFromFileFormat(deepFile, pnmx);
    ASSERT_FALSE(converted.AbortRequested) << converted.AbortReason();
    ASSERT_EQ(converted.GetVLBitmap()->GetPixelFormat(), vl24RGB);
    for (const Pixel& p : deep) {
        const TRGB c = converted.GetVLBitmap()->GetPixels(p.X, p.Y);
        // For example 0x1234 becomes 0x12 = 18, 513 becomes 2 and 1 becomes 0.
        EXPECT_EQ((std::array<int, 3>{c.r, c.g, c.b}), (std::array<int, 3>{p.R >> 8, p.G >> 8, p.B >> 8}));
    }

    // 8 bits a sample, both ways.
    const std::string colourFile = raw("colour.ppm", "P3\n3 1\n255\n255 0 0 0 255 0 10 20 30\n");
    TVelbrinIO colour(nullptr);
    colour.LoadFromFileFormat(colourFile, pnmx);
    ASSERT_FALSE(colour.AbortRequested) << colour.AbortReason();
    TVLBitmap& c = *colour.GetVLBitmap();
    ASSERT_EQ(c.GetPixelFormat(), vl24RGB);
    // The third pixel has three different values, so channels in the wrong order show there as
    // well.
    const std::array<std::array<int, 3>, 3> rgb = {{{255, 0, 0}, {0, 255, 0}, {10, 20, 30}}};
    for (int32_t x = 0; x < 3; ++x) {
        const TRGB p = c.GetPixels(x, 0);
        EXPECT_EQ((std::array<int, 3>{p.r, p.g, p.b}), rgb[x]) << x;
    }
    TVelbrinIO written(nullptr);
    FillColour(*written.GetVLBitmap());
    written.SaveToFile(FDir.File("out.pnmx"));
    ASSERT_FALSE(written.AbortRequested) << written.AbortReason();
    // Magic, width, height and largest sample value come first, then the 18 samples row by row,
    // red first: 1, 100, 200 for the first pixel.
    std::vector<std::string> want = {"P3", "3", "2", "255"};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int v : {10 * x + y + 1, 100 + x, 200 + y}) want.push_back(std::to_string(v));
    EXPECT_EQ(PlainWords(FDir.File("out.pnmx")), want);

    // 1 bit: netpbm's 1 is black, the interface's 0.
    const std::string bitsFile = raw("bits.pbm", "P1\n10 2\n1 0 1 1 0 0 0 0 0 1\n0 1 0 0 0 0 0 0 1 0\n");
    // Ten pixels do not fill whole bytes: each row takes two, with the last two pixels in the
    // second. Errors in bit order or row padding would therefore show.
    TVelbrinIO bits(nullptr);
    bits.LoadFromFileFormat(bitsFile, pnmx);
    ASSERT_FALSE(bits.AbortRequested) << bits.AbortReason();
    TVLBitmap& b = *bits.GetVLBitmap();
    ASSERT_EQ(b.GetPixelFormat(), vl1g);
    ASSERT_EQ(b.GetWidth(), 10);
    // Written as netpbm has it, so a '1' must come back as 0 and a '0' as 255.
    const char* const black[2] = {"1011000001", "0100000010"};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(b.GetPixels(x, y).r, black[y][x] == '1' ? 0 : 255) << x << "," << y;
    bits.SaveToFile(FDir.File("bits.pnmx"));
    ASSERT_FALSE(bits.AbortRequested) << bits.AbortReason();
    std::vector<std::string> words = PlainWords(FDir.File("bits.pnmx"));
    std::string back;
    // The bits are joined because the plain form need not put spaces between them; the comparison
    // then holds however they are grouped. With fewer than three words the loop does nothing.
    for (size_t i = 3; i < words.size(); ++i) back += words[i];
    // Guards the begin() + 3 below, which would run past the end of a shorter list.
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(words.begin(), words.begin() + 3)),
              (std::vector<std::string>{"P1", "10", "2"}));
    EXPECT_EQ(back, std::string(black[0]) + black[1]);
}

TEST_F(ExtIOPlugins, UnloadingRemovesTheFormatsAndClosesTheLibrary) {
    // Shows that Mapped does find the path while the library is loaded; without this, the
    // EXPECT_FALSE after unloading would prove little.
    EXPECT_TRUE(Mapped(QM_TOY_PLUGIN));
    UnloadExtIOPlugins();
    EXPECT_EQ(VLFileFormatGetInfo(4096), nullptr);
    EXPECT_EQ(vlgFileFormats().size(), FRegistered);
    EXPECT_FALSE(Mapped(QM_TOY_PLUGIN));
    // Numbering starts again.
    EXPECT_EQ(VLAddExtIOPlugin(QM_TOY_PLUGIN), 4098);
}

// Stands outside the fixture because it starts and shuts down the module itself, in child
// processes, which leaves the registry of the test process alone.
TEST(ExtIOPluginsShutdown, TheModulesShutDownUnloadsThem) {
    // In this style googletest runs the test program anew for each child instead of going on in a
    // plain fork, so the child does not inherit the state left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child can report by its exit code alone, so the checks are folded into it. Whether the
    // library was loaded has to be noted before the shut-down, which removes the evidence. _Exit
    // skips the exit handlers, so this result rests on the explicit shut-down; the second child
    // uses exit, which runs them.
    EXPECT_EXIT(
        {
            VLIOModuleStartup();
            const bool loaded = VLAddExtIOPlugin(QM_TOY_PLUGIN) == 4098 && Mapped(QM_TOY_PLUGIN);
            VLIOModuleShutdown();
            std::_Exit(loaded && vlgIOPlugins().empty() && !Mapped(QM_TOY_PLUGIN) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A program that ends with plug-ins loaded: the shut-down runs at exit.
    EXPECT_EXIT(
        {
            VLIOModuleStartup();
            std::exit(VLAddExtIOPlugin(QM_TOY_PLUGIN) == 4098 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
