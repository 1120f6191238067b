// Editing an EXIF block where it lies: values that fit stay in place, growth goes to the end and
// is re-linked, every other byte of the block stays; damaged blocks never take the editor outside
// its data.
#include "imaging/metadata/exifblockedit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vltagshandler.h"
#include "tiffbuilder.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;
using tifftest::TiffBuilder;
using namespace std::string_literals;

const Bytes kNote = {'Q', 'U', 'I', 'L', 'L', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// "Exif" 00 00 and a structure of IFD0 (Make, the EXIF pointer), IFD1 (a thumbnail page's
// compression) and the EXIF directory (ExposureTime, a maker note of the maker's own layout).
Bytes BuildPayload(bool Intel, uint32_t& MakeValue, uint32_t& ExposureValue) {
    TiffBuilder T(Intel);
    const uint32_t Main = T.AddIFD({TiffBuilder::Ascii(271, "Canon\0"s), T.Longs(34665, {0})});
    T.AddIFD({T.Shorts(259, {6})});
    const uint32_t Exif = T.AddIFD({T.Rationals(33434, {{1, 50}}), TiffBuilder::Bytes(37500, kNote, 7)});
    T.Set32(T.Data(), T.NextField(1), 0);                 // IFD1 ends the chain
    T.Set32(T.Data(), Main + 2 + 12 * 1 + 8, Exif);       // the pointer of IFD0
    auto Field = [&](uint32_t Dir, int Index) {
        const uint8_t* P = T.Data().data() + Dir + 2 + 12 * Index + 8;
        return Intel ? uint32_t(P[0] | P[1] << 8 | P[2] << 16 | P[3] << 24) : uint32_t(P[0] << 24 | P[1] << 16 | P[2] << 8 | P[3]);
    };
    MakeValue = Field(Main, 0) + 6;       // as positions in the payload
    ExposureValue = Field(Exif, 0) + 6;
    Bytes Payload = {'E', 'x', 'i', 'f', 0, 0};
    Payload.insert(Payload.end(), T.Data().begin(), T.Data().end());
    return Payload;
}

TEST(EditEXIFBlock, FittingValuesStayAndGrowthGoesToTheEnd) {
    for (bool Intel : {true, false}) {
        SCOPED_TRACE(Intel ? "II" : "MM");
        uint32_t MakeAt = 0, ExposureAt = 0;
        const Bytes Old = BuildPayload(Intel, MakeAt, ExposureAt);
        TIOParamsVals Baseline(nullptr), Record(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.data(), int32_t(Old.size()), Baseline));
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.data(), int32_t(Old.size()), Record));
        ASSERT_EQ(Record.EXIF_Make, "Canon");
        Record.EXIF_Make = "Nikon";                          // same length: in place
        Record.EXIF_ExposureTime = 0.01;                     // a rational: in place
        Record.EXIF_Model = "A longer model name";           // IFD0 gains an entry
        Record.EXIF_DateTimeOriginal = "2024:05:06 07:08:09";  // so does the EXIF directory

        Bytes Out;
        ASSERT_TRUE(VLEditEXIFBlock(Old.data(), Old.size(), Baseline, Record, Out));
        ASSERT_GT(Out.size(), Old.size());
        // Every byte the block had stays but the first-directory offset and the two values.
        for (size_t k = 0; k < Old.size(); ++k) {
            const bool Header = k >= 6 + 4 && k < 6 + 8;
            const bool Make = k >= MakeAt && k < MakeAt + 6;
            const bool Exposure = k >= ExposureAt && k < ExposureAt + 8;
            if (!Header && !Make && !Exposure) {
                ASSERT_EQ(Out[k], Old[k]) << "byte " << k;
            }
        }
        EXPECT_EQ(std::string(Out.begin() + MakeAt, Out.begin() + MakeAt + 6), "Nikon\0"s);

        TIOParamsVals Back(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Out.data(), int32_t(Out.size()), Back));
        EXPECT_EQ(Back.EXIF_Make, "Nikon");
        EXPECT_EQ(Back.EXIF_Model, "A longer model name");
        EXPECT_DOUBLE_EQ(Back.EXIF_ExposureTime, 0.01);
        EXPECT_EQ(Back.EXIF_DateTimeOriginal, "2024:05:06 07:08:09");
        plat::TMemoryStream& Note = Back.EXIF_MakerNote->Data();
        EXPECT_EQ(Bytes(static_cast<const uint8_t*>(Note.Memory()), static_cast<const uint8_t*>(Note.Memory()) + Note.Size()), kNote);
        // The thumbnail page is still linked behind the moved IFD0.
        plat::TMemoryStream Tiff;
        Tiff.WriteBuffer(Out.data() + 6, int64_t(Out.size() - 6));
        Tiff.SetPosition(0);
        TTIFFEnv Env;
        int32_t Pages = 0;
        ASSERT_TRUE(TIFFLoadTags(Tiff, Pages, 1, Env));
        EXPECT_EQ(Pages, 2);
        EXPECT_EQ(TIFFReadSingleValDef(Env, 259, 0), 6);

        // Nothing differs any more: the block comes back as it is.
        Bytes Again;
        ASSERT_TRUE(VLEditEXIFBlock(Out.data(), Out.size(), Back, Back, Again));
        EXPECT_EQ(Again, Out);
    }
}

// Every byte of the block damaged in turn: the editor refuses the block or gives one that reads
// with the edit, and never reads or writes outside its data.
TEST(EditEXIFBlock, DamagedBlocksAreRefusedOrEditedSafely) {
    for (bool Intel : {true, false}) {
        SCOPED_TRACE(Intel ? "II" : "MM");
        uint32_t MakeAt = 0, ExposureAt = 0;
        const Bytes Old = BuildPayload(Intel, MakeAt, ExposureAt);
        TIOParamsVals Baseline(nullptr), Record(nullptr);
        Record.EXIF_Artist = "Ana";
        Record.EXIF_GPSLatitudeRef = "N";
        Record.EXIF_GPSLatitudeDegrees = 10;
        int Edited = 0;
        for (size_t k = 6; k < Old.size(); ++k)
            for (uint8_t Value : {uint8_t(0), uint8_t(0xFF), uint8_t(Old[k] ^ 0x80)}) {
                Bytes Damaged = Old;
                Damaged[k] = Value;
                Bytes Out;
                if (!VLEditEXIFBlock(Damaged.data(), Damaged.size(), Baseline, Record, Out)) continue;
                ++Edited;
                TIOParamsVals Back(nullptr);
                ASSERT_TRUE(LoadEXIFFromStandardBuffer(Out.data(), int32_t(Out.size()), Back)) << "byte " << k;
                EXPECT_EQ(Back.EXIF_Artist, "Ana") << "byte " << k;
            }
        EXPECT_GT(Edited, 0);
    }
}

}  // namespace
}  // namespace velbrin
