// The preset thumbnail frames: four PNG pictures of the listed sizes and colour types, each with
// its inner rectangle inside the picture. The header fields are read from the bytes themselves;
// identify, an independent reader, decodes every picture whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/mview/vlpresetimages.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {
uint32_t BigEndian32(const uint8_t* P) {
    return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}
}  // namespace

TEST(PresetImages, FourPngFramesOfTheListedShapes) {
    struct Case {
        int32_t width, height, colorType;  // PNG colour types: 6 RGBA, 2 RGB, 3 palette
        plat::TRect inner;
        const char* identifyType;  // as identify reports the picture's class
    };
    const Case cases[] = {
        {162, 159, 6, {18, 29, 140, 119}, "DirectClass"},
        {112, 100, 2, {13, 1, 95, 98}, "DirectClass"},
        {163, 108, 3, {30, 14, 147, 92}, "PseudoClass"},
        {150, 150, 3, {17, 17, 131, 131}, "PseudoClass"},
    };
    const auto& list = vlgPresetImages();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(&vlgPresetImages(), &list) << "built once";
    const bool identify = qmtest::ToolAvailable("identify");
    qmtest::TempDir dir;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        const TVLPresetImage& p = *list[static_cast<size_t>(i)];
        const Case& c = cases[i];
        EXPECT_EQ(p.FileType, 8);
        ASSERT_GT(p.Size, 33);
        const uint8_t* d = p.Data;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d) + 1, 3), "PNG");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d) + 12, 4), "IHDR");
        EXPECT_EQ(BigEndian32(d + 16), uint32_t(c.width));
        EXPECT_EQ(BigEndian32(d + 20), uint32_t(c.height));
        EXPECT_EQ(d[24], 8) << "8 bits per sample";
        EXPECT_EQ(d[25], c.colorType);
        EXPECT_EQ(p.InnerRect.Left, c.inner.Left);
        EXPECT_EQ(p.InnerRect.Top, c.inner.Top);
        EXPECT_EQ(p.InnerRect.Right, c.inner.Right);
        EXPECT_EQ(p.InnerRect.Bottom, c.inner.Bottom);
        EXPECT_LE(p.InnerRect.Right, c.width);
        EXPECT_LE(p.InnerRect.Bottom, c.height);
        if (identify) {
            const std::string file = dir.File("frame" + std::to_string(i + 1) + ".png");
            qmtest::WriteFileBytes(file, std::vector<uint8_t>(d, d + p.Size));
            const std::optional<std::string> read = qmtest::Identify(file, "%w %h %r");
            ASSERT_TRUE(read) << file;
            const std::string& out = *read;
            EXPECT_EQ(out.substr(0, out.find(' ', out.find(' ') + 1)),
                      std::to_string(c.width) + " " + std::to_string(c.height));
            EXPECT_NE(out.find(c.identifyType), std::string::npos) << out;
        }
    }
}
