// The format registry: built-in entries, extension and type queries, additions and removals,
// the GIF status and the folder and frame counts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlfiletypenames.h"
#include "tests/support/oracles.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// Puts the registry, the GIF hooks and the frame counters back as they were.
class RegistryTest : public ::testing::Test {
protected:
    // The module has to start before the snapshot, or an empty list would be saved and TearDown
    // would put that empty list back. Frame counters are saved in the order of
    // VLFormatDescriptors(), and TearDown relies on the same order.
    void SetUp() override {
        VLIOModuleStartup();
        // The list holds pointers, so the entries themselves are copied. A test may then change or
        // remove an entry without touching the saved one.
        for (const auto& e : vlgFileFormats()) FSaved.push_back(*e);
        FGifDecomp = DefGIF_LZWDECOMPFUNC;
        FGifComp = DefGIF_LZWCOMPFUNC;
        for (const TVLFormatDescriptor& d : VLFormatDescriptors()) FCounters.push_back(d.CountFrames);
        FMedia = vlgMediaFramesCount;
    }
    // Start-up runs just once per process and would not refill the list, so it is rebuilt here
    // from the saved copies. Each entry becomes a new object, so a pointer taken from
    // VLFileFormatGetInfo must not be kept beyond its test.
    void TearDown() override {
        vlgFileFormats().clear();
        for (const auto& e : FSaved) vlgFileFormats().push_back(std::make_unique<TVLFileFormatInfo>(e));
        DefGIF_LZWDECOMPFUNC = FGifDecomp;
        DefGIF_LZWCOMPFUNC = FGifComp;
        // Each counter is written back through the lookup by file type. The lookup's result is
        // used unchecked, so every listed type must be found by it.
        for (size_t i = 0; i < FCounters.size(); ++i)
            VLFormatDescriptor(VLFormatDescriptors()[i].FileType)->CountFrames = FCounters[i];
        vlgMediaFramesCount = FMedia;
    }

private:
    // Entries by value, in registry order; the order matters because the first matching entry
    // answers a query.
    std::vector<TVLFileFormatInfo> FSaved;
    TGIFLZWDecompFunc FGifDecomp = nullptr;
    TGIFLZWCompFunc FGifComp = nullptr;
    // Element i belongs to VLFormatDescriptors()[i].
    std::vector<TVLFramesCountFunc> FCounters;
    TVLFramesCountFunc FMedia = nullptr;
};

// One expected registry entry. Read and Write say just whether the entry has such a function, and
// an empty Page stands for a format without a dialog page of its own.
struct BuiltinCase {
    int32_t Type;
    const char* FullName;
    const char* Extensions;
    bool Read, Write;
    TPreviewParams Page;
};

// The built-in formats in registry order (WBMP before JP2 and J2K).
const BuiltinCase Builtins[] = {
    {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true, {ppTIFF}},
    {2, "CompuServe Bitmap", "GIF", true, true, {ppGIF}},
    {3, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true, {ppJPEG}},
    {4, "PaintBrush", "PCX", true, true, {ppPCX}},
    {5, "Windows Bitmap", "BMP;DIB;RLE", true, true, {ppBMP}},
    {6, "Windows Icon", "ICO", true, true, {}},
    {7, "Windows Cursor", "CUR", true, false, {}},
    {8, "Portable Network Graphics", "PNG", true, true, {ppPNG}},
    {9, "Windows Metafile", "WMF", true, false, {}},
    {10, "Enhanced Windows Metafile", "EMF", true, false, {}},
    {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true, {ppTGA}},
    {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true, true, {}},
    {16, "Wireless Bitmap", "WBMP", true, true, {}},
    {13, "JPEG2000", "JP2", true, true, {ppJ2000}},
    {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true, {ppJ2000}},
    {17, "PostScript Level 2", "PS;EPS", false, true, {}},
    {18, "Adobe PDF", "PDF", false, true, {}},
    {19, "Multipage PCX", "DCX", true, true, {}},
    {20, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", true, false, {}},
    {24, "Photoshop PSD", "PSD", true, true, {}},
};

// Compares the whole list position by position. The size is asserted first because the loop
// indexes the list by the table's length.
TEST_F(RegistryTest, HoldsTheBuiltinFormatsInOrder) {
    const TVLFileFormatList& list = vlgFileFormats();
    ASSERT_EQ(list.size(), std::size(Builtins));
    for (size_t i = 0; i < std::size(Builtins); ++i) {
        const BuiltinCase& c = Builtins[i];
        const TVLFileFormatInfo& e = *list[i];
        SCOPED_TRACE(c.FullName);
        EXPECT_EQ(e.FileType, c.Type);
        EXPECT_EQ(e.FullName, c.FullName);
        EXPECT_EQ(e.Extensions, c.Extensions);
        EXPECT_TRUE(e.InternalFormat);
        EXPECT_EQ(e.DialogPage, c.Page);
        EXPECT_EQ(e.ReadFunction != nullptr, c.Read);
        EXPECT_EQ(e.WriteFunction != nullptr, c.Write);
        EXPECT_EQ(e.TryFunction, &FormatMarkerTry);
        // The addresses are compared: the lookup answers the entry inside the list, not a copy, so
        // a change made through the pointer changes the registry.
        EXPECT_EQ(VLFileFormatGetInfo(c.Type), &e);
    }
    // 15 and 21 to 23 are gaps between the built-in numbers, 25 lies just past the last one, and 0
    // is what the extension queries answer when nothing matches.
    for (int32_t unregistered : {0, 15, 21, 22, 23, 25, 4096, -1})
        EXPECT_EQ(VLFileFormatGetInfo(unregistered), nullptr);
}

// An extension as a caller might pass it, with the file type expected for it.
struct ExtCase {
    const char* Ext;
    int32_t Type;  // 0: no entry
};
// Lets GoogleTest print the fields of a failing case instead of its raw bytes.
void PrintTo(const ExtCase& C, std::ostream* Os) { qmtest::PrintFields(*Os, "Ext", C.Ext, "Type", C.Type); }

// RegistryTest supplies the save and restore around each case, and WithParamInterface supplies the
// case.
class ExtensionLookup : public RegistryTest, public ::testing::WithParamInterface<ExtCase> {};

// Asks three queries about the same text, and they must agree: without an entry the pointer is
// null, the type is 0 and the format is not internal.
TEST_P(ExtensionLookup, FindsTheEntryIgnoringCaseAndOneLeadingDot) {
    const ExtCase& c = GetParam();
    PVLFileFormatInfo info = VLFileFormatGetInfo2(c.Ext);
    EXPECT_EQ(info ? info->FileType : 0, c.Type);
    EXPECT_EQ(VLExtToFileFormat(c.Ext), c.Type);
    // This equality holds because just the built-in entries are registered here. An added entry
    // can have a type and still not be internal.
    EXPECT_EQ(VLIsInternalFormat(c.Ext), c.Type != 0);
}

// One leading dot is dropped and the rest must equal a whole element of the list. So "..jpg" is
// looked up as ".jpg" and fails, "jp" and "jpgx" do not match in part, and "JPG;JPEG" is not taken
// as a list. "" and "." both leave an empty text, which matches nothing.
INSTANTIATE_TEST_SUITE_P(Extensions, ExtensionLookup,
                         ::testing::Values(ExtCase{".JPG", 3}, ExtCase{".jpg", 3}, ExtCase{"JPG", 3},
                                           ExtCase{"jPeG", 3}, ExtCase{".jif", 3}, ExtCase{"xif", 1}, ExtCase{"G3N", 1},
                                           ExtCase{"pix", 11}, ExtCase{".wbmp", 16}, ExtCase{"sr2", 20},
                                           ExtCase{"eps", 17}, ExtCase{"psd", 24}, ExtCase{"", 0}, ExtCase{".", 0},
                                           ExtCase{"..jpg", 0}, ExtCase{"jp", 0}, ExtCase{"jpgx", 0},
                                           ExtCase{" jpg", 0}, ExtCase{"JPG;JPEG", 0}, ExtCase{"avi", 0},
                                           ExtCase{"tif.", 0}));

struct KnownCase {
    const char* Name;
    bool Known;
};
void PrintTo(const KnownCase& C, std::ostream* Os) { qmtest::PrintFields(*Os, "Name", C.Name, "Known", C.Known); }

class KnownFormat : public RegistryTest, public ::testing::WithParamInterface<KnownCase> {};

// An entry alone is not enough: PS, EPS and PDF are registered but can just be written, so their
// names count as unknown.
TEST_P(KnownFormat, NeedsAReadableEntryForTheNamesExtension) {
    EXPECT_EQ(IsKnownFormat(GetParam().Name), GetParam().Known);
}

// The text after the last dot of the file name decides, so "x.y.nef" is known and "a.tar.gz" is
// not. In "/dir.jpg/file" the dot belongs to the folder, which leaves the file without an
// extension.
INSTANTIATE_TEST_SUITE_P(Names, KnownFormat,
                         ::testing::Values(KnownCase{"photo.JPG", true}, KnownCase{"/a/b/scan.tiff", true},
                                           KnownCase{"c.cur", true}, KnownCase{"x.y.nef", true},
                                           KnownCase{"p.ps", false}, KnownCase{"p.EPS", false},
                                           KnownCase{"d.pdf", false}, KnownCase{"noextension", false},
                                           KnownCase{"/dir.jpg/file", false}, KnownCase{"a.tar.gz", false},
                                           KnownCase{"", false}, KnownCase{"trailingdot.", false}));

// A file type, a zero-based position in its extension list and the text expected there.
struct ExtIndexCase {
    int32_t Type, Index;
    const char* Ext;
};
void PrintTo(const ExtIndexCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Type", C.Type, "Index", C.Index, "Ext", C.Ext);
}

class ExtensionByIndex : public RegistryTest, public ::testing::WithParamInterface<ExtIndexCase> {};

// An index outside the list and an unknown type both give an empty text rather than an error.
TEST_P(ExtensionByIndex, AnswersTheStoredExtensionOrEmpty) {
    EXPECT_EQ(VLFileFormatGetExt(GetParam().Type, GetParam().Index), GetParam().Ext);
}

// Type 1 has six extensions, so 5 is its last index and 6 is already outside. Type 20 has
// thirteen, which makes 12 the last.
INSTANTIATE_TEST_SUITE_P(Indexes, ExtensionByIndex,
                         ::testing::Values(ExtIndexCase{1, 0, "TIF"}, ExtIndexCase{1, 5, "XIF"}, ExtIndexCase{1, 6, ""},
                                           ExtIndexCase{1, -1, ""}, ExtIndexCase{20, 12, "SR2"},
                                           ExtIndexCase{20, 13, ""}, ExtIndexCase{2, 0, "GIF"}, ExtIndexCase{99, 0, ""},
                                           ExtIndexCase{0, 0, ""}));

// The count for an unregistered type is 0, the same as for an entry without extensions.
TEST_F(RegistryTest, CountsExtensionsUntilTheFirstEmptyOne) {
    struct {
        int32_t Type, Count;
    } cases[] = {{1, 6}, {2, 1}, {3, 4}, {20, 13}, {99, 0}, {15, 0}};
    for (auto c : cases) EXPECT_EQ(VLFileFormatGetExtCount(c.Type), c.Count) << "type " << c.Type;

    // An empty element ends the count, even with more after it.
    TVLFileFormatInfo gap;
    gap.FileType = 4100;
    // Splits into "AAA" at index 0, an empty element at 1 and "BBB" at 2. The count stops at index
    // 1 and is therefore 1.
    gap.Extensions = "AAA;;BBB";
    VLFileFormatAdd(gap);
    EXPECT_EQ(VLFileFormatGetExtCount(4100), 1);
    // The count is no upper limit for the index: an element behind the gap can still be read by
    // its position.
    EXPECT_EQ(VLFileFormatGetExt(4100, 2), "BBB");
}

// The function answers the first element and cuts it, together with its separator, from the string
// it was given. "A" and "A;" end alike, with "A" and an empty rest, while ";;" gives an empty
// element and leaves ";".
TEST(SplitFirstExtension, TakesTheTextBeforeTheFirstSeparator) {
    struct {
        const char* In;
        const char* First;
        const char* Rest;
    } cases[] = {{"A;B;C", "A", "B;C"}, {"A", "A", ""},  {";A", "", "A"},
                 {"", "", ""},          {"A;", "A", ""}, {";;", "", ";"}};
    for (auto c : cases) {
        // A copy of its own for each case, since the call changes its argument.
        std::string rest = c.In;
        EXPECT_EQ(SplitFirstExtension(rest), c.First) << c.In;
        EXPECT_EQ(rest, c.Rest) << c.In;
    }
}

// Gives the plug-in entry a try function to carry; the expectations below do not depend on its
// answer.
bool TestTry(plat::TStream&, int32_t) { return false; }

// Adds two entries under one file type and with a shared extension, then removes them one after
// the other. Queries by type and by extension both answer the earliest entry that fits.
TEST_F(RegistryTest, AddedEntriesComeAfterAndNeverShadowEarlierOnes) {
    const size_t before = vlgFileFormats().size();
    TVLFileFormatInfo plugin;
    plugin.FileType = VLFileTypePluginBase;
    plugin.FullName = "Test Plug-in";
    plugin.Extensions = "JPG;QMX";
    plugin.TryFunction = &TestTry;
    // The answer is the new entry's index, which equals the size of the list before the call.
    EXPECT_EQ(VLFileFormatAdd(plugin), static_cast<int32_t>(before));
    // The same record can be changed and added again because the registry keeps its own copy of
    // the first one.
    plugin.FullName = "Second";
    plugin.Extensions = "QMX;QMY";
    EXPECT_EQ(VLFileFormatAdd(plugin), static_cast<int32_t>(before + 1));

    EXPECT_EQ(VLExtToFileFormat("jpg"), 3);  // the first entry wins
    EXPECT_EQ(VLFileFormatGetInfo2("qmx")->FullName, "Test Plug-in");
    // QMY stands in the second entry alone, so that entry is reachable by it even while the first
    // hides its type number.
    EXPECT_EQ(VLFileFormatGetInfo2("QMY")->FullName, "Second");
    EXPECT_EQ(VLFileFormatGetInfo(VLFileTypePluginBase)->FullName, "Test Plug-in");
    // The record was added with InternalFormat left at its default, so having an entry does not
    // make the format internal.
    EXPECT_FALSE(VLIsInternalFormat("qmx"));
    EXPECT_FALSE(IsKnownFormat("a.qmx"));  // no read function

    // A removal goes by file type and takes out one entry per call. With two entries of one type,
    // the second starts to answer by type and by "qmx".
    VLFileFormatRemove(VLFileTypePluginBase);  // the first of the two
    EXPECT_EQ(VLFileFormatGetInfo(VLFileTypePluginBase)->FullName, "Second");
    EXPECT_EQ(VLFileFormatGetInfo2("qmx")->FullName, "Second");
    VLFileFormatRemove(VLFileTypePluginBase);
    EXPECT_EQ(VLFileFormatGetInfo(VLFileTypePluginBase), nullptr);
    EXPECT_EQ(VLFileFormatGetInfo2("qmx"), nullptr);
    // Removing a type that is not registered leaves the list as it is, which the size check below
    // confirms.
    VLFileFormatRemove(VLFileTypePluginBase);  // nothing left to remove
    VLFileFormatRemove(12345);
    EXPECT_EQ(vlgFileFormats().size(), before);
}

// An entry hidden behind a built-in one stays in the list, so it takes over the extension once the
// earlier entry is gone.
TEST_F(RegistryTest, RemovingABuiltinEntryLetsALaterOneAnswer) {
    TVLFileFormatInfo other;
    other.FileType = 4097;
    other.Extensions = "PNG";
    VLFileFormatAdd(other);
    EXPECT_EQ(VLExtToFileFormat(".png"), 8);
    VLFileFormatRemove(8);
    EXPECT_EQ(VLFileFormatGetInfo(8), nullptr);
    EXPECT_EQ(VLExtToFileFormat(".png"), 4097);
}

// The limit counts bytes, not characters, and a character that does not fit whole is dropped
// whole.
TEST_F(RegistryTest, AddCopiesTheEntryAndCutsItsTextsTo80Bytes) {
    TVLFileFormatInfo info;
    info.FileType = 4098;
    // The 79 letters and the two-byte character make 81 bytes. A cut at exactly 80 would leave
    // half of that character, so the stored name ends after 79.
    info.FullName = std::string(79, 'n') + "\xC3\xA9" + "tail";  // a two-byte character across the limit
    // One-byte characters alone can fill the limit exactly: 100 become 80.
    info.Extensions = std::string(100, 'E');
    const int32_t pos = VLFileFormatAdd(info);
    // Changing the record afterwards must not show in the registry, which would happen if the
    // entry shared it.
    info.FullName = "changed after adding";
    const TVLFileFormatInfo& stored = *vlgFileFormats()[pos];
    EXPECT_EQ(stored.FullName, std::string(79, 'n'));
    EXPECT_EQ(stored.Extensions, std::string(80, 'E'));
}

void TestGifDecomp(plat::TStream&, int32_t, int32_t, bool, uint8_t*) {}
void TestGifComp(plat::TStream&, int32_t, int32_t, bool, const uint8_t*, int32_t) {}

// Walks through the four combinations of hooks, updating the entry after each, and checks reading
// and writing apart.
TEST_F(RegistryTest, GifStatusFollowsTheLzwHooks) {
    // At start-up GIF is registered readable and writable, whatever the hooks hold.
    EXPECT_TRUE(IsKnownFormat("a.gif"));
    struct {
        bool Decoder, Encoder;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (auto c : cases) {
        DefGIF_LZWDECOMPFUNC = c.Decoder ? &TestGifDecomp : nullptr;
        DefGIF_LZWCOMPFUNC = c.Encoder ? &TestGifComp : nullptr;
        // The call brings the entry in line with the hooks. It has to follow both assignments, or
        // the entry would still show the previous combination.
        VLUpdateGIFStatus();
        PVLFileFormatInfo gif = VLFileFormatGetInfo(VLFileTypeGIF);
        SCOPED_TRACE(testing::Message() << "decoder " << c.Decoder << " encoder " << c.Encoder);
        // The entry receives the general marker function, not the hook itself; the hook merely
        // decides between the marker and null.
        EXPECT_EQ(gif->ReadFunction, c.Decoder ? &FormatMarkerRead : nullptr);
        EXPECT_EQ(gif->WriteFunction, c.Encoder ? &FormatMarkerWrite : nullptr);
        // Being known depends on reading, so an encoder without a decoder leaves GIF files
        // unknown.
        EXPECT_EQ(IsKnownFormat("anim.GIF"), c.Decoder);
    }
}

// The three bytes written to each file are no picture, yet the files count: the name decides and
// the content does not.
TEST_F(RegistryTest, CountsTheKnownFilesOfOneFolder) {
    qmtest::TempDir dir;
    // Four of these must not count: c.ps has no read function, d.txt has no entry, e has no
    // extension, and .hidden.jpg is a hidden file.
    for (const char* name : {"a.jpg", "b.TIF", "c.ps", "d.txt", "e", ".hidden.jpg", "f.cur"})
        qmtest::WriteFileBytes(dir.File(name), {1, 2, 3});
    ASSERT_EQ(mkdir(dir.File("g.jpg").c_str(), 0700), 0);  // a folder is no file
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
    qmtest::WriteFileBytes(dir.File("sub/h.jpg"), {1});  // subfolders are not searched
    // A link counts when it leads to a file. The broken one below has a known extension too but
    // leads nowhere.
    ASSERT_EQ(symlink(dir.File("a.jpg").c_str(), dir.File("link.png").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("missing").c_str(), dir.File("broken.png").c_str()), 0);

    // a.jpg, b.TIF, f.cur and the link to a file.
    EXPECT_EQ(VLFindNumberWithKnownFormat(dir.Path()), 4);
    // A trailing slash on the folder's path must not change the result.
    EXPECT_EQ(VLFindNumberWithKnownFormat(dir.Path() + "/"), 4);
    EXPECT_EQ(VLFindNumberWithKnownFormat(dir.File("sub")), 1);
    // A folder that does not exist gives 0, the same as one without known files.
    EXPECT_EQ(VLFindNumberWithKnownFormat(dir.File("absent")), 0);
    EXPECT_EQ(VLFindNumberWithKnownFormat(dir.File("a.jpg")), 0);  // a file, not a folder
}

// Stand-in counters that tell which one was asked.
int32_t CountTIFF(const std::string&) { return 101; }
int32_t CountGIF(const std::string&) { return 102; }
int32_t CountICO(const std::string&) { return 103; }
int32_t CountDCX(const std::string&) { return 104; }
int32_t CountMedia(const std::string&) { return 105; }

// Runs the same names twice, first with every counter null and then with all of them set, so each
// row shows both the counter chosen and the answer without it.
TEST_F(RegistryTest, FramesCountIsChosenByTheExtension) {
    struct {
        const char* Name;
        // Filled is the answer with the counters set, Empty the one without. A registered format
        // falls back to 1 frame; a name without a registered extension goes to the media counter
        // and falls back to 0.
        int32_t Filled, Empty;
    } cases[] = {{"a.tif", 101, 1}, {"a.FAX", 101, 1}, {"a.xif", 101, 1}, {"a.gif", 102, 1},
                 {"a.ico", 103, 1}, {"a.dcx", 104, 1}, {"a.png", 1, 1},   {"a.cur", 1, 1},
                 {"a.ps", 1, 1},    {"a.mp4", 105, 0}, {"noext", 105, 0}, {"/dir.tif/x", 105, 0}};
    // The names need not exist: registered formats without a counter are 1 unopened.
    auto setCounters = [](TVLFramesCountFunc TIFF, TVLFramesCountFunc GIF, TVLFramesCountFunc ICO,
                          TVLFramesCountFunc DCX, TVLFramesCountFunc Media) {
        // The descriptors are shared by the whole process, so these assignments last until
        // TearDown writes the saved counters back.
        VLFormatDescriptor(VLFileTypeTIFF)->CountFrames = TIFF;
        VLFormatDescriptor(VLFileTypeGIF)->CountFrames = GIF;
        VLFormatDescriptor(VLFileTypeICO)->CountFrames = ICO;
        VLFormatDescriptor(VLFileTypeDCX)->CountFrames = DCX;
        vlgMediaFramesCount = Media;
    };
    // This also clears the TIFF counter that start-up filled; with it in place, the names that do
    // not exist would be handed to a real counter.
    setCounters(nullptr, nullptr, nullptr, nullptr, nullptr);
    for (auto c : cases) EXPECT_EQ(VLGetFileFramesCount(c.Name), c.Empty) << c.Name << " without counters";
    setCounters(&CountTIFF, &CountGIF, &CountICO, &CountDCX, &CountMedia);
    for (auto c : cases) EXPECT_EQ(VLGetFileFramesCount(c.Name), c.Filled) << c.Name << " with counters";
}

// The answer is the entry's full name and the first element of its extension list, so "JPG" out of
// "JPG;JPEG;JPE;JIF".
TEST_F(RegistryTest, NamesFileTypesForTheParameterRecord) {
    std::string name, ext;
    EXPECT_TRUE(VLFileTypeName(3, name, ext));
    EXPECT_EQ(name, "JPEG Bitmap");
    EXPECT_EQ(ext, "JPG");
    EXPECT_TRUE(VLFileTypeName(20, name, ext));
    EXPECT_EQ(name, "Camera RAW");
    EXPECT_EQ(ext, "CRW");
    // Both strings still hold the Camera RAW answer when the loop starts, so the first pass shows
    // that a failed call empties them.
    for (int32_t type : {0, 15, 22, 4096}) {
        EXPECT_FALSE(VLFileTypeName(type, name, ext)) << type;
        EXPECT_EQ(name, "");
        EXPECT_EQ(ext, "");
    }
}

// Runs in a child process: shuts the module down and exits 0 when the registry stays empty.
void ShutDownAndCheck() {
    VLIOModuleStartup();
    // Checked before the shutdown, since an empty registry afterwards would prove nothing if it
    // had never been filled.
    const bool before = VLFileFormatGetInfo(3) != nullptr;
    VLIOModuleShutdown();
    VLIOModuleStartup();  // runs only once: nothing is rebuilt
    std::string name, ext;
    const bool after = vlgFileFormats().empty() && VLExtToFileFormat("jpg") == 0 && !VLFileTypeName(3, name, ext) &&
                       !IsKnownFormat("a.jpg");
    // Leaves at once, without running exit handlers or static destructors, and hands the result to
    // the parent as the exit code.
    std::_Exit(before && after ? 0 : 1);
}

// The shutdown cannot be undone, so it runs in a child process and the registry of the other tests
// stays filled. GoogleTest runs suites whose names end in DeathTest before the others.
TEST(IOModuleDeathTest, ShutDownEmptiesTheRegistryForGood) {
    EXPECT_EXIT(ShutDownAndCheck(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The module's start-up fills the TIFF page counter: a three-page file counts three, as tiffinfo
// and the TIFF reader see it.
TEST_F(RegistryTest, StartUpCountsTheFramesOfAMultiPageTIFF) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffinfo");
    qmtest::TempDir dir;
    const std::string file = dir.File("three.tif");
    // Three colour images of 4 x 3 pixels go into one file, one page each.
    ASSERT_EQ(qmtest::RunCommand("convert -size 4x3 xc:red xc:green xc:blue '" + file + "'"), 0);
    // The page count is confirmed by the outside tool first, so a failure of the next check points
    // at the counter and not at the file.
    ASSERT_EQ(qmtest::TiffInfoPages(file), 3);
    EXPECT_EQ(VLGetFileFramesCount(file), 3);
}

}  // namespace
