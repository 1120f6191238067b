/*
 * Checks how XMP text is read from and written to the payload of a JPEG segment, where it follows
 * a fixed identifier. Small helpers build payloads in memory, and the text passes in and out
 * through the XMP_Info field of the parameter object. Sample pictures are then walked segment by
 * segment and their packet is compared with exiftool's.
 */
#include "imaging/metadata/vlxmp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/metadata/vlioparams.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies by length and not as a C string, so the zero at index 28 stays in the payload.
Bytes Identifier() { return Bytes(VLXMPIdentifier, VLXMPIdentifier + VLXMPIdentifierLength); }

Bytes Join(Bytes A, const std::string& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

TEST(VLLoadXMPFromJpegTag, RecognisesThePayloadByItsIdentifier) {
    struct Case {
        const char* Name;
        Bytes Payload;
        bool IsXmp;
        std::string Text;
    };
    Bytes OtherTail = Identifier();
    OtherTail[26] = 'X';  // only the first 24 bytes are compared
    Bytes NoZero = Join(Identifier(), "<x/>");
    NoZero[28] = '!';  // no zero byte anywhere in the payload
    // A payload needs at least one byte of text after the identifier. The EXIF row is 46 bytes
    // long, so it must be refused for its content and not for its length.
    const Case Cases[] = {
        {"identifier only", Identifier(), false, ""},
        {"one byte of text", Join(Identifier(), "a"), true, "a"},
        {"a packet", Join(Identifier(), "<x:xmpmeta/>"), true, "<x:xmpmeta/>"},
        {"different tail", Join(OtherTail, "<p/>"), true, "<p/>"},
        {"no terminator", NoZero, false, ""},
        {"EXIF", Join(Bytes{'E', 'x', 'i', 'f', 0, 0}, std::string(40, 'a')), false, ""},
        {"empty", Bytes{}, false, ""},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        TIOParamsVals P(nullptr);
        // The preset text shows that a refused payload leaves the field as it was.
        P.XMP_Info = "kept";
        EXPECT_EQ(VLFindXMPFromJpegTag(c.Payload.data(), int32_t(c.Payload.size())) != nullptr, c.IsXmp);
        EXPECT_EQ(VLLoadXMPFromJpegTag(c.Payload.data(), int32_t(c.Payload.size()), P), c.IsXmp);
        EXPECT_EQ(P.XMP_Info, c.IsXmp ? c.Text : "kept");
    }
}

TEST(VLSaveXMPToJpegTag, WritesTheIdentifierAndTheTextAsTheyAre) {
    for (const std::string& Text : {std::string(), std::string("<x/>"), std::string("a\0b", 3)}) {
        TIOParamsVals P(nullptr), Back(nullptr);
        P.XMP_Info = Text;
        Bytes Payload;
        VLSaveXMPToJpegTag(P, Payload);
        EXPECT_EQ(Payload, Join(Identifier(), Text));
        // Without text the payload is the bare identifier, which the loader refuses, so there is
        // nothing to read back.
        if (!Text.empty()) {
            ASSERT_TRUE(VLLoadXMPFromJpegTag(Payload.data(), int32_t(Payload.size()), Back));
            EXPECT_EQ(Back.XMP_Info, Text);
        }
    }
}

// The packet of a sample picture equals what exiftool extracts as the XMP block.
TEST(VLLoadXMPFromJpegTag, FixturePacketsAgreeWithExiftool) {
    REQUIRE_FIXTURE(Dir, "jpeg/xmp");
    REQUIRE_TOOL("exiftool");
    int Packets = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
        const std::string Path = Entry.path().string();
        SCOPED_TRACE(Path);
        const std::vector<uint8_t> Packet = qmtest::ExiftoolBinary(Path, "XMP");
        const std::string Theirs(Packet.begin(), Packet.end());
        const Bytes J = qmtest::ReadFileBytes(Path);
        TIOParamsVals P(nullptr);
        bool Found = false;
        // Starts after the two-byte start marker and stops at 0xDA, the start of scan, since the
        // coded data after it is not divided into segments with lengths.
        for (size_t Pos = 2; Pos + 4 <= J.size() && J[Pos] == 0xFF && J[Pos + 1] != 0xDA;) {
            // The big-endian length counts its own two bytes but not the marker: 00 10 is 16, so
            // 14 payload bytes start at Pos + 4 and the next marker is at Pos + 18.
            const size_t Length = size_t(J[Pos + 2]) << 8 | J[Pos + 3];
            if (Length < 2 || Pos + 2 + Length > J.size()) break;
            // EXIF uses marker 0xE1 too, so the loader is tried on each such segment until one is
            // accepted.
            if (J[Pos + 1] == 0xE1 && !Found) Found = VLLoadXMPFromJpegTag(&J[Pos + 4], int32_t(Length - 2), P);
            Pos += 2 + Length;
        }
        EXPECT_EQ(Found, !Theirs.empty());
        EXPECT_EQ(P.XMP_Info, Theirs);
        Packets += Found;
    }
    // Without this the test would pass on a directory of pictures that hold no packet at all.
    EXPECT_GT(Packets, 0);
}

}  // namespace
}  // namespace velbrin
