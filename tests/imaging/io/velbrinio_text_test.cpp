// The picture as text. The saved stream is the test plug-in's toy format, whose bytes are known:
// a 1 x 1 picture is 19 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlextioplugins.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// Checks SaveToText, which passes a picture through a file format and writes the resulting bytes
// as a Pascal array, a hex list or Base64, or draws the picture itself in characters. The fixture
// loads the plug-in before each test and gives the shared component a 1 x 1 picture that a test
// may replace. Small results are compared with literal text; the larger Base64 text is decoded by
// an outside tool and compared with what SaveToStream gives for the same picture.
constexpr int32_t ToyColour = VLFileTypePluginBase + 1;

std::string ReadText(const std::string& Path) {
    const std::vector<uint8_t> b = qmtest::ReadFileBytes(Path);
    return std::string(b.begin(), b.end());
}

// Works on three-byte pixels stored blue, green, red, so B must be vl24RGB and X, Y inside it. The
// toy stream holds the same pixel as red, green, blue: 12 AB FF.
void SetPixel(TVLBitmap& B, int X, int Y, uint8_t R, uint8_t G, uint8_t Bl) {
    uint8_t* p = B.GetScanLine(Y) + 3 * size_t(X);
    p[0] = Bl;
    p[1] = G;
    p[2] = R;
}

class SaveToText : public ::testing::Test {
protected:
    void SetUp() override {
        VLIOModuleStartup();
        ASSERT_EQ(VLAddExtIOPlugin(QM_TOY_PLUGIN), VLFileTypePluginBase + 2);
        FIO.GetVLBitmap()->Allocate(1, 1, vl24RGB);
        SetPixel(*FIO.GetVLBitmap(), 0, 0, 0x12, 0xAB, 0xFF);
    }
    // The next SetUp expects the same number from VLAddExtIOPlugin, and ToyColour is fixed to that
    // numbering, so the plug-in must not stay loaded between tests.
    void TearDown() override { UnloadExtIOPlugins(); }

    qmtest::TempDir FDir;
    TVelbrinIO FIO{nullptr};
};

TEST_F(SaveToText, WritesTheSavedBytesInEachForm) {
    const std::string pascal = FDir.File("pic.pas"), hex = FDir.File("pic.h"), b64 = FDir.File("pic.b64");
    FIO.SaveToText(pascal, ToyColour, vltfPascal);
    EXPECT_EQ(FIO.Params().FileName, pascal);
    std::string name = pascal;
    name[name.find('.')] = '_';  // the first dot of the name as given, path and all
    // The Pascal form puts 18 bytes on a line, so the nineteenth stands alone on the second.
    EXPECT_EQ(ReadText(pascal),
              "const\r\n"
              "  " +
                  name +
                  "_Size = 19;\r\n"
                  "  " +
                  name + " : array [0.." + name +
                  "_Size-1] of byte = (\r\n"
                  "    $54,$4F,$59,$43,$01,$00,$00,$00,$01,$00,$00,$00,$05,$00,$00,$00,$12,$AB,\r\n"
                  "    $FF);\r\n");

    FIO.SaveToText(hex, ToyColour, vltfHEX);
    // Here 15 bytes fit on a line, which leaves 4 of the 19 for the second.
    EXPECT_EQ(ReadText(hex),
              "\\\\ Size=19\r\n"
              "0x54,0x4F,0x59,0x43,0x01,0x00,0x00,0x00,0x01,0x00,0x00,0x00,0x05,0x00,0x00,\r\n"
              "0x00,0x12,0xAB,0xFF\r\n");

    FIO.SaveToText(b64, ToyColour, vltfBase64);
    // 19 bytes are six groups of three and one byte over: 7 x 4 = 28 characters, the last two of
    // them padding.
    EXPECT_EQ(ReadText(b64), "VE9ZQwEAAAABAAAABQAAABKr/w==\r\n");
}

TEST_F(SaveToText, Base64DecodesToTheSavedStream) {
    if (!qmtest::ToolAvailable("base64")) GTEST_SKIP() << "base64 is not installed";
    TVLBitmap& b = *FIO.GetVLBitmap();
    b.Allocate(40, 30, vl24RGB);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) b.GetScanLine(y)[x] = uint8_t(x * 7 + y);
    const std::string text = FDir.File("big.txt"), decoded = FDir.File("big.toyc");
    FIO.SaveToText(text, ToyColour, vltfBase64);
    plat::TMemoryStream saved;
    FIO.SaveToStream(saved, ToyColour);
    // The toy format puts 16 bytes before the pixels and pads no rows: 16 + 3600 = 3616.
    ASSERT_EQ(saved.Size(), 16 + 40 * 30 * 3);

    const std::string all = ReadText(text);
    EXPECT_EQ(all.substr(0, 78).find("\r\n"), 76u);  // lines of 76 characters
    // The text has CR LF line ends, and base64 -d skips line feeds but rejects carriage returns,
    // so tr removes them first.
    ASSERT_EQ(qmtest::RunCommand("tr -d '\\r' < '" + text + "' | base64 -d > '" + decoded + "'"), 0);
    const std::vector<uint8_t> want(static_cast<uint8_t*>(saved.Memory()),
                                    static_cast<uint8_t*>(saved.Memory()) + saved.Size());
    EXPECT_EQ(qmtest::ReadFileBytes(decoded), want);
}

TEST_F(SaveToText, DrawsTheColourPictureWithCharacters) {
    TVLBitmap& b = *FIO.GetVLBitmap();
    b.Allocate(3, 2, vl24RGB);
    SetPixel(b, 0, 0, 255, 255, 255);  // grey 255: blank
    SetPixel(b, 1, 0, 0, 0, 0);        // 0: W
    SetPixel(b, 2, 0, 255, 0, 0);      // 255 x 21 / 100 = 53, x 9 / 255 = 1: @
    SetPixel(b, 0, 1, 0, 255, 0);      // 181, 6: .
    SetPixel(b, 1, 1, 0, 0, 255);      // 20, 0: W
    SetPixel(b, 2, 1, 128, 128, 128);  // 128, 4: +
    const std::string art = FDir.File("art.txt");
    FIO.SaveToText(art, 0, vltfASCIIArt);
    // A row ends with CR LF, and the blank for white is kept even at the start of a line.
    EXPECT_EQ(ReadText(art), " W@\r\n.W+\r\n");

    // Another pixel format, and a save that writes nothing: an empty file, the name recorded.
    b.Allocate(2, 2, vl8g);
    const std::string grey = FDir.File("grey.txt");
    FIO.SaveToText(grey, 0, vltfASCIIArt);
    EXPECT_EQ(ReadText(grey), "");
    EXPECT_EQ(FIO.Params().FileName, grey);
    const std::string unknown = FDir.File("unknown.txt");
    FIO.SaveToText(unknown, 9999, vltfPascal);
    EXPECT_EQ(ReadText(unknown), "");
    EXPECT_TRUE(FIO.AbortRequested);
}

TEST_F(SaveToText, SavesOnTheCallingThreadInAsynchronousMode) {
    TVLBitmap picture(1, 1, vl24RGB);
    SetPixel(picture, 0, 0, 0x12, 0xAB, 0xFF);
    TVelbrinIO io(nullptr);
    // The picture is declared before io, so it is destroyed after the component that refers to it.
    io.SetAttachedVLBitmap(&picture);
    io.SetAsyncEnabled(true);
    const std::string hex = FDir.File("async.h");
    io.SaveToText(hex, ToyColour, vltfHEX);
    EXPECT_EQ(io.GetAsyncRunning(), 0);
    // The file is read with no waiting, so it must be complete when SaveToText returns. The 13
    // characters are the size line with its CR LF and the first digit of the data.
    EXPECT_EQ(ReadText(hex).substr(0, 13), "\\\\ Size=19\r\n0");
    io.SetAsyncEnabled(false);
}

}  // namespace
