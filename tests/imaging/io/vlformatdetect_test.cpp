// Content detection: the probe chain over crafted streams and over files written by independent
// tools, the extension rules of file detection, and the chain's handling of plug-in try routines.
//
// Several probes belong to format readers of other layers. Each case names the probe its
// answer needs; while that probe's slot is empty, the case expects 0 (nothing matches).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/files.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
using Bytes = std::vector<uint8_t>;

namespace {

// The probe a case's answer depends on, besides the chain's own header tests.
enum class Needs { Nothing, TIFF, RAW, PNG, ICO, TGA, PXM, JPEG, JP2, DCX, PSD };

const char* NeedsName(Needs N) {
    static const char* const names[] = {"nothing",    "TIFF probe",  "camera-raw probe", "PNG probe",
                                        "icon probe", "Targa probe", "any-map probe",    "JPEG probe",
                                        "JP2 probe",  "DCX probe",   "PSD probe"};
    return names[static_cast<int>(N)];
}

// The file type whose codec probe a case needs.
int32_t NeededType(Needs N) {
    switch (N) {
        case Needs::Nothing: return VLFileTypeUnknown;
        case Needs::TIFF: return VLFileTypeTIFF;
        case Needs::RAW: return VLFileTypeRAW;
        case Needs::PNG: return VLFileTypePNG;
        case Needs::ICO: return VLFileTypeICO;
        case Needs::TGA: return VLFileTypeTGA;
        case Needs::PXM: return VLFileTypePXM;
        case Needs::JPEG: return VLFileTypeJPEG;
        case Needs::JP2: return VLFileTypeJP2;
        case Needs::DCX: return VLFileTypeDCX;
        case Needs::PSD: return VLFileTypePSD;
    }
    return VLFileTypeUnknown;
}

// True when the format a case needs has its codec's probe (ranked behind the header tests).
bool SlotFilled(Needs N) {
    if (N == Needs::Nothing) return true;
    const TVLFormatDescriptor* d = VLFormatDescriptor(NeededType(N));
    if (d == nullptr) return false;
    for (const TVLFormatProbe& p : d->Probes)
        if (p.Test != nullptr && p.Rank >= 100) return true;
    return false;
}

// Gives a format one more probe for one test and puts its probes back after it.
class ExtraProbe {
public:
    ExtraProbe(int32_t Type, TVLFormatProbe Probe) : FDescriptor(VLFormatDescriptor(Type)) {
        FSaved = FDescriptor->Probes;
        FDescriptor->Probes.push_back(Probe);
    }
    ~ExtraProbe() { FDescriptor->Probes = FSaved; }

private:
    TVLFormatDescriptor* FDescriptor;
    std::vector<TVLFormatProbe> FSaved;
};

// The answer a case expects: its format's type once the probe it needs exists, else 0.
int32_t Expected(int32_t Type, Needs N) { return SlotFilled(N) ? Type : VLFileTypeUnknown; }

Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }
Bytes Zeros(size_t N) { return Bytes(N, 0); }
Bytes Fill(size_t N, uint8_t V) { return Bytes(N, V); }
Bytes Cat(std::initializer_list<Bytes> Parts) {
    Bytes out;
    for (const Bytes& p : Parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A little-endian TIFF structure with one IFD of SHORT and BYTE entries, values inline.
Bytes MiniTIFF(bool Intel, const std::vector<std::pair<uint16_t, uint16_t>>& Shorts, bool DngVersion = false) {
    Bytes b;
    auto put16 = [&](uint16_t v) {
        if (Intel)
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        else
            b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(Intel ? v >> (8 * i) : v >> (24 - 8 * i)));
    };
    b = Intel ? Text("II") : Text("MM");
    put16(42);
    put32(8);
    put16(uint16_t(Shorts.size() + (DngVersion ? 1 : 0)));
    for (auto [tag, value] : Shorts) {
        put16(tag);
        put16(3);
        put32(1);
        put16(value);
        put16(0);
    }
    if (DngVersion) {  // tag 50706, BYTE x 4, the value inline
        put16(50706);
        put16(1);
        put32(4);
        b.insert(b.end(), {1, 4, 0, 0});
    }
    put32(0);
    return b;
}

Bytes PlainTIFF() { return MiniTIFF(true, {{256, 4}, {257, 3}, {258, 8}, {259, 1}, {262, 1}}); }
Bytes JpegStart() { return Cat({Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, Text("JFIF"), Zeros(40)}); }

struct StreamCase {
    const char* Name;
    Bytes Data;
    int64_t Position;  // where detection starts
    int32_t Type;
    Needs Need;
};

void PrintTo(const StreamCase& C, std::ostream* Os) { *Os << C.Name; }

class StreamDetection : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamDetection, FindsTheTypeAndKeepsThePosition) {
    const StreamCase& c = GetParam();
    plat::TMemoryStream stream;
    if (!c.Data.empty()) stream.WriteBuffer(c.Data.data(), static_cast<int64_t>(c.Data.size()));
    stream.SetPosition(c.Position);
    EXPECT_EQ(FindStreamFormat(stream), Expected(c.Type, c.Need)) << "needs the " << NeedsName(c.Need);
    EXPECT_EQ(stream.Position(), c.Position);
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, StreamDetection,
    ::testing::Values(
        StreamCase{"empty", {}, 0, 0, Needs::Nothing},
        StreamCase{"jpeg_header_13", Cat({Text("JFIF"), Zeros(9)}), 0, 3, Needs::Nothing},
        StreamCase{"jpeg_header_only_12", Cat({Text("JFIF"), Zeros(8)}), 0, 0, Needs::Nothing},
        StreamCase{"jpeg_tag_without_zero", Cat({Text("JFIFX"), Fill(8, 'x')}), 0, 0, Needs::Nothing},
        StreamCase{"jpeg_header_before_tiff", Cat({Text("JFIF"), Zeros(8), PlainTIFF()}), 0, 3, Needs::Nothing},
        // A GIF by its signature and version, whole or cut inside its header; by "GIF" alone once it
        // holds a header's 14 bytes.
        StreamCase{"gif_13", Cat({Text("GIF89a"), Zeros(7)}), 0, 2, Needs::Nothing},
        StreamCase{"gif_14", Cat({Text("GIF89a"), Zeros(8)}), 0, 2, Needs::Nothing},
        StreamCase{"gif_header_alone", Text("GIF89a"), 0, 2, Needs::Nothing},
        StreamCase{"gif_version_cut", Text("GIF89"), 0, 0, Needs::Nothing},
        StreamCase{"gif_other_version_13", Cat({Text("GIF90a"), Zeros(7)}), 0, 0, Needs::Nothing},
        StreamCase{"gif_other_version_14", Cat({Text("GIF90a"), Zeros(8)}), 0, 2, Needs::Nothing},
        StreamCase{"gif_after_position", Cat({Text("junk!"), Text("GIF87a"), Zeros(8)}), 5, 2, Needs::Nothing},
        StreamCase{"gif_13_after_position", Cat({Text("junk!"), Text("GIF87a"), Zeros(7)}), 5, 2, Needs::Nothing},
        StreamCase{"pcx_header_13", Cat({Text("PCX2"), Zeros(9)}), 0, 4, Needs::Nothing},
        StreamCase{"pcx_short_header_5", Cat({Text("PCX"), Zeros(2)}), 0, 4, Needs::Nothing},
        StreamCase{"pcx_short_header_only_4", Cat({Text("PCX"), Zeros(1)}), 0, 0, Needs::Nothing},
        StreamCase{"pcx_other_tag", Cat({Text("PCXA"), Zeros(9)}), 0, 0, Needs::Nothing},
        StreamCase{"bmp_15", Cat({Text("BM"), Zeros(13)}), 0, 5, Needs::Nothing},
        StreamCase{"bmp_14", Cat({Text("BM"), Zeros(12)}), 0, 0, Needs::Nothing},
        StreamCase{"pcx_bytes_129", Cat({Bytes{0x0A, 0x05}, Zeros(127)}), 0, 4, Needs::Nothing},
        StreamCase{"pcx_bytes_version_0", Cat({Bytes{0x0A, 0x00}, Zeros(127)}), 0, 4, Needs::Nothing},
        StreamCase{"pcx_bytes_version_6", Cat({Bytes{0x0A, 0x06}, Zeros(127)}), 0, 0, Needs::Nothing},
        StreamCase{"pcx_bytes_128", Cat({Bytes{0x0A, 0x05}, Zeros(126)}), 0, 0, Needs::Nothing},
        StreamCase{"tiff_header_13", Cat({Text("TIFF"), Zeros(9)}), 0, 1, Needs::Nothing},
        StreamCase{"tiff_header_before_jpeg", Cat({Text("TIFF"), Zeros(8), JpegStart()}), 0, 1, Needs::Nothing},
        StreamCase{"avi", Cat({Text("RIFF"), Bytes{1, 2, 3, 4}, Text("AVI "), Zeros(8)}), 0, 15, Needs::Nothing},
        StreamCase{"avi_after_position", Cat({Zeros(3), Text("RIFF"), Zeros(4), Text("AVI ")}), 3, 15, Needs::Nothing},
        StreamCase{"riff_wave", Cat({Text("RIFF"), Zeros(4), Text("WAVE"), Zeros(8)}), 0, 0, Needs::Nothing},
        StreamCase{"riff_short", Cat({Text("RIFF"), Zeros(4), Text("AV")}), 0, 0, Needs::Nothing},
        StreamCase{"no_format", Fill(300, 0x55), 0, 0, Needs::Nothing},
        StreamCase{"tiff_intel", PlainTIFF(), 0, 1, Needs::TIFF},
        StreamCase{"tiff_motorola", MiniTIFF(false, {{256, 4}, {257, 3}}), 0, 1, Needs::TIFF},
        StreamCase{"tiff_without_length_tag", MiniTIFF(true, {{256, 4}, {258, 8}}), 0, 0, Needs::Nothing},
        // A TIFF with raw-camera tags is left to the later probes: the camera-raw one, here.
        // Raw-camera TIFFs pass the TIFF probe by; without a camera make the RAW probe does not claim them.
        StreamCase{"tiff_with_dng_version", MiniTIFF(true, {{256, 4}, {257, 3}}, true), 0, 0, Needs::Nothing},
        StreamCase{"tiff_with_cfa_photometric", MiniTIFF(true, {{256, 4}, {257, 3}, {262, 32803}}), 0, 0,
                   Needs::Nothing},
        StreamCase{"jpeg_soi", JpegStart(), 0, 3, Needs::JPEG},
        StreamCase{"jpeg_soi_at_99", Cat({Fill(99, 0x11), JpegStart()}), 0, 3, Needs::JPEG},
        StreamCase{"jpeg_soi_at_100", Cat({Fill(100, 0x11), JpegStart()}), 0, 0, Needs::Nothing},
        StreamCase{"jpeg_soi_after_position", Cat({Text("xy"), JpegStart()}), 2, 3, Needs::JPEG}));

// A stream whose reads fail.
class FailingStream : public plat::TMemoryStream {
public:
    int64_t Read(void*, int64_t) override { throw plat::EReadError("read failed"); }
};

TEST(StreamDetectionFaults, AFailingReadAnswersZeroAndKeepsThePosition) {
    FailingStream stream;
    const Bytes data = Cat({Text("GIF89a"), Zeros(20)});
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    stream.SetPosition(3);
    EXPECT_EQ(FindStreamFormat(stream), 0);
    EXPECT_EQ(stream.Position(), 3);
}

// ---- the registry walk: plug-in try routines -----------------------------------------------

int64_t gSeenPosition = -1;

// Accepts "QMPLUG" at the position and leaves the stream moved, as a careless plug-in might.
bool TryQmPlug(plat::TStream& Stream, int32_t FileType) {
    gSeenPosition = Stream.Position();
    char head[6] = {};
    const bool found = Stream.Read(head, 6) == 6 && std::memcmp(head, "QMPLUG", 6) == 0;
    return found && FileType == VLFileTypePluginBase;
}
// Accepts anything.
bool TryEverything(plat::TStream&, int32_t) { return true; }
bool TryAndFail(plat::TStream& Stream, int32_t) {
    Stream.Seek(1, plat::soCurrent);
    throw plat::EReadError("plug-in failed");
}
// Stands in for the camera-raw reader's probe: accepts everything that reaches it.
bool RawAcceptsAll(plat::TStream&) { return true; }

class PluginDetection : public ::testing::Test {
protected:
    void SetUp() override { VLIOModuleStartup(); }
    void TearDown() override {
        for (int32_t t : FAdded) VLFileFormatRemove(t);
    }
    void AddPlugin(int32_t Type, TVLTryImageStream Try) {
        TVLFileFormatInfo info;
        info.FileType = Type;
        info.Extensions = "QMP";
        info.TryFunction = Try;
        VLFileFormatAdd(info);
        FAdded.push_back(Type);
    }
    static int32_t Detect(const Bytes& Data, int64_t Position, int64_t* After = nullptr) {
        plat::TMemoryStream stream;
        stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
        stream.SetPosition(Position);
        const int32_t type = FindStreamFormat(stream);
        if (After) *After = stream.Position();
        return type;
    }

private:
    std::vector<int32_t> FAdded;
};

TEST_F(PluginDetection, APluginFormatIsTriedFromThePositionAfterTheBuiltinProbes) {
    AddPlugin(VLFileTypePluginBase, &TryQmPlug);
    const Bytes data = Cat({Text("ab"), Text("QMPLUG"), Zeros(20)});
    int64_t after = -1;
    gSeenPosition = -1;
    EXPECT_EQ(Detect(data, 2, &after), VLFileTypePluginBase);
    EXPECT_EQ(gSeenPosition, 2);
    EXPECT_EQ(after, 2);
    EXPECT_EQ(Detect(Cat({Text("GIF89a"), Zeros(20)}), 0), VLFileTypeGIF);  // built-in first
    EXPECT_EQ(Detect(Cat({Text("QMPLUX"), Zeros(20)}), 0), 0);
}

TEST_F(PluginDetection, ThePluginEntryFirstInTheRegistryWins) {
    AddPlugin(VLFileTypePluginBase + 1, &TryEverything);
    AddPlugin(VLFileTypePluginBase + 2, &TryEverything);
    EXPECT_EQ(Detect(Fill(30, 0x55), 0), VLFileTypePluginBase + 1);
}

TEST_F(PluginDetection, APluginBeatsTheCameraRawProbe) {
    ExtraProbe raw(VLFileTypeRAW, {900, 0, &RawAcceptsAll});
    const Bytes data = Fill(30, 0x55);
    EXPECT_EQ(Detect(data, 0), VLFileTypeRAW);
    AddPlugin(VLFileTypePluginBase + 3, &TryEverything);
    EXPECT_EQ(Detect(data, 0), VLFileTypePluginBase + 3);
}

TEST_F(PluginDetection, AFailingTryRoutineEndsDetectionWithZero) {
    AddPlugin(VLFileTypePluginBase + 4, &TryAndFail);
    AddPlugin(VLFileTypePluginBase + 5, &TryEverything);
    int64_t after = -1;
    EXPECT_EQ(Detect(Fill(30, 0x55), 7, &after), 0);
    EXPECT_EQ(after, 7);
}

// ---- files written by independent tools --------------------------------------------------

struct ToolCase {
    const char* Ext;
    const char* Command;  // %s is the output file
    int32_t Type;
    Needs Need;
    const char* Tool;
};

void PrintTo(const ToolCase& C, std::ostream* Os) { *Os << C.Ext; }

class ToolFileDetection : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolFileDetection, FindsTheFormatOfAFileTheToolWrote) {
    const ToolCase& c = GetParam();
    if (!qmtest::ToolAvailable(c.Tool)) GTEST_SKIP() << c.Tool << " is not installed";
    qmtest::TempDir dir;
    const std::string file = dir.File(std::string("picture.") + c.Ext);
    std::string command = c.Command;
    for (size_t p; (p = command.find("%d")) != std::string::npos;) command.replace(p, 2, dir.Path());
    command.replace(command.find("%s"), 2, "'" + file + "'");
    if (qmtest::RunCommand(command + " 2>/dev/null") != 0 || !plat::FileExists(file))
        GTEST_SKIP() << c.Tool << " cannot write " << c.Ext << " here";

    const int32_t want = Expected(c.Type, c.Need);
    EXPECT_EQ(FindFileFormat(file, false), want) << "needs the " << NeedsName(c.Need);
    EXPECT_EQ(FindFileFormat(file, true), want) << "its own extension agrees";

    const Bytes data = qmtest::ReadFileBytes(file);
    plat::TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    stream.SetPosition(0);
    EXPECT_EQ(FindStreamFormat(stream), want);
    EXPECT_EQ(stream.Position(), 0);
}

#define RED "convert -size 5x3 xc:red "
#define MJPEG "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=32x24:rate=5 -frames:v 3 -c:v mjpeg "
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolFileDetection,
    ::testing::Values(
        ToolCase{"gif", RED "%s", 2, Needs::Nothing, "convert"},
        ToolCase{"bmp", RED "%s", 5, Needs::Nothing, "convert"},
        ToolCase{"pcx", RED "%s", 4, Needs::Nothing, "convert"}, ToolCase{"png", RED "%s", 8, Needs::PNG, "convert"},
        ToolCase{"tga", RED "%s", 11, Needs::TGA, "convert"}, ToolCase{"ppm", RED "%s", 12, Needs::PXM, "convert"},
        ToolCase{"ico", RED "%s", 6, Needs::ICO, "convert"}, ToolCase{"psd", RED "%s", 24, Needs::PSD, "convert"},
        ToolCase{"jp2", RED "%s", 13, Needs::JP2, "convert"}, ToolCase{"dcx", RED "%s", 19, Needs::DCX, "convert"},
        ToolCase{"wbmp", RED "%s", 0, Needs::Nothing, "convert"},  // the chain has no probe for it
        ToolCase{"jpg", RED "ppm:- | cjpeg > %s", 3, Needs::JPEG, "cjpeg"},
        // Motion JPEG videos whose first frame starts within the bytes a JPEG stream is looked for in:
        // videos, not JPEG files.
        ToolCase{"mov", MJPEG "%s", 0, Needs::Nothing, "ffmpeg"},
        ToolCase{"mp4", MJPEG "%s", 0, Needs::Nothing, "ffmpeg"},
        ToolCase{"tif", RED "-compress none %d/in.tif && tiffcp -c lzw %d/in.tif %s", 1, Needs::TIFF, "tiffcp"}));

// ---- file detection and the extension rules ---------------------------------------------

// Stands in for the icon reader's probes while their slots are empty: an icon directory header
// (reserved 0, type 1 or 2, a non-zero count) at the position.
bool IconHeader(plat::TStream& S, uint16_t Type) {
    const int64_t pos = S.Position();
    uint8_t h[6];
    const bool ok = S.Read(h, 6) == 6 && h[0] == 0 && h[1] == 0 && h[2] == Type && h[3] == 0 && (h[4] | h[5]) != 0;
    S.Seek(pos, plat::soBeginning);
    return ok;
}
bool IcoStandIn(plat::TStream& S) { return IconHeader(S, 1); }
bool CurStandIn(plat::TStream& S) { return IconHeader(S, 2); }

enum class Content { TIFFHeader, GIF, Icon, Cursor, Garbage };

struct FileCase {
    Content What;
    const char* Name;  // relative to the test folder; a '/' makes a subfolder
    int32_t Plain, Verified;
};

void PrintTo(const FileCase& C, std::ostream* Os) { *Os << C.Name; }

// One icon directory entry: 1 x 1, 32 bits, 40 bytes at offset 22 (right after the entry).
Bytes IconEntry() { return Bytes{1, 1, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0}; }

Bytes ContentBytes(Content What) {
    switch (What) {
        case Content::TIFFHeader: return Cat({Text("TIFF"), Zeros(8), PlainTIFF()});
        case Content::GIF: return Cat({Text("GIF89a"), Zeros(30)});
        case Content::Icon: return Cat({Bytes{0, 0, 1, 0, 1, 0}, IconEntry(), Zeros(40)});
        case Content::Cursor: return Cat({Bytes{0, 0, 2, 0, 1, 0}, IconEntry(), Zeros(40)});
        case Content::Garbage: return Fill(200, 0x55);
    }
    return {};
}

class FileDetection : public ::testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        VLIOModuleStartup();
        if (!SlotFilled(Needs::ICO))
            FIco = std::make_unique<ExtraProbe>(VLFileTypeICO, TVLFormatProbe{120, 0, &IcoStandIn});
        if (VLFormatDescriptor(VLFileTypeCUR)->Probes.empty())
            FCur = std::make_unique<ExtraProbe>(VLFileTypeCUR, TVLFormatProbe{130, 0, &CurStandIn});
    }
    void TearDown() override {
        FIco.reset();
        FCur.reset();
    }

private:
    std::unique_ptr<ExtraProbe> FIco, FCur;
};

TEST_P(FileDetection, FollowsTheExtensionRules) {
    const FileCase& c = GetParam();
    qmtest::TempDir dir;
    const std::string file = dir.File(c.Name);
    const size_t slash = std::string(c.Name).find('/');
    if (slash != std::string::npos) {
        ASSERT_EQ(mkdir(dir.File(std::string(c.Name, slash)).c_str(), 0700), 0);
    }
    qmtest::WriteFileBytes(file, ContentBytes(c.What));
    EXPECT_EQ(FindFileFormat(file, false), c.Plain);
    EXPECT_EQ(FindFileFormat(file, true), c.Verified);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FileDetection,
    ::testing::Values(FileCase{Content::TIFFHeader, "raw.nef", 20, 20},  // TIFF content keeps a raw extension's meaning
                      FileCase{Content::TIFFHeader, "raw.NEF", 20, 20}, FileCase{Content::TIFFHeader, "scan.tif", 1, 1},
                      FileCase{Content::TIFFHeader, "scan.jpg", 1, 0}, FileCase{Content::TIFFHeader, "scan.xyz", 1, 0},
                      FileCase{Content::TIFFHeader, "noextension", 1, 0}, FileCase{Content::Icon, "icon.ico", 6, 6},
                      FileCase{Content::Icon, "icon.cur", 6, 7},  // icons take the extension's type
                      FileCase{Content::Icon, "icon.bmp", 6, 5}, FileCase{Content::Icon, "icon.nef", 6, 20},
                      FileCase{Content::Icon, "icon.xyz", 6, 0}, FileCase{Content::Cursor, "cursor.ico", 7, 6},
                      FileCase{Content::GIF, "anim.gif", 2, 2}, FileCase{Content::GIF, "anim.jpg", 2, 0},
                      FileCase{Content::GIF, "dir.gif/file", 2, 0},  // a folder's dot is no extension
                      FileCase{Content::Garbage, "noise.jpg", 0, 0}));

TEST(FileDetectionFaults, UnreadableNamesAnswerZero) {
    qmtest::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("folder.gif").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.File("pipe.gif").c_str(), 0600), 0);  // opening it would block
    for (const std::string& name :
         {std::string(), dir.File("missing.jpg"), dir.File("folder.gif"), dir.File("pipe.gif")}) {
        for (bool verify : {false, true}) EXPECT_EQ(FindFileFormat(name, verify), 0) << name << " " << verify;
    }
}

}  // namespace
