// Every file under tests/data/hostile/<codec>/ is named after a fault it once showed; each is read
// for its parameters and loaded whole through the I/O component, and must end as its row says.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

struct Expectation {
    bool LoadRefused;      // the whole load ends with AbortRequested and no picture
    int32_t LoadedWidth;   // otherwise the picture's width
};

const std::map<std::string, Expectation>& Expected() {
    static const std::map<std::string, Expectation> Table = {
        {"gif/code-above-next-free-code.gif", {true, 0}},
        {"gif/declares-65535-square-in-35-bytes.gif", {true, 0}},
        {"gif/image-data-cut-off.gif", {true, 0}},
        {"jpeg/declares-65500-square.jpg", {true, 0}},
        {"jpeg/exif-thumbnail-declares-16000-square.jpg", {false, 16}},
        {"tiff/declares-16000-square-in-100-bytes.tif", {true, 0}},
        {"tiff/oldjpeg-larger-than-its-tags.tif", {true, 0}},
    };
    return Table;
}

TEST(HostileFiles, EveryFileEndsAsItsRowSays) {
    namespace fs = std::filesystem;
    const fs::path Root = qmtest::TestDataPath("hostile");
    ASSERT_TRUE(fs::is_directory(Root)) << Root;
    size_t Seen = 0;
    for (const auto& Entry : fs::recursive_directory_iterator(Root)) {
        if (!Entry.is_regular_file()) continue;
        const std::string Name = fs::relative(Entry.path(), Root).string();
        SCOPED_TRACE(Name);
        const auto Row = Expected().find(Name);
        ASSERT_NE(Row, Expected().end()) << "a hostile file without a row in the table";
        ++Seen;
        const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Entry.path().string());

        TVelbrinIO IO(nullptr);
        plat::TMemoryStream Stream;
        Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
        Stream.SetPosition(0);
        EXPECT_NO_THROW(IO.ParamsFromStream(Stream));
        // A thumbnail is never larger than the thumbnail limit, whatever its header declares.
        if (IO.Params().EXIF_Thumbnail) {
            EXPECT_LE(IO.Params().EXIF_Thumbnail->GetWidth(), 400);
            EXPECT_LE(IO.Params().EXIF_Thumbnail->GetHeight(), 400);
        }

        TVelbrinIO Loader(nullptr);
        try {
            Loader.LoadFromBuffer(Bytes.data(), int64_t(Bytes.size()), 0);
        } catch (const std::exception&) {
            EXPECT_TRUE(Row->second.LoadRefused) << "a load expected to succeed raised";
        }
        if (Row->second.LoadRefused) {
            EXPECT_TRUE(Loader.AbortRequested.load());
            EXPECT_LE(int64_t(Loader.GetVLBitmap()->GetWidth()) * Loader.GetVLBitmap()->GetHeight(), 64 * 64);
        } else {
            EXPECT_FALSE(Loader.AbortRequested.load());
            EXPECT_EQ(Loader.GetVLBitmap()->GetWidth(), Row->second.LoadedWidth);
        }
    }
    EXPECT_EQ(Seen, Expected().size()) << "a row whose file is missing";
}

}  // namespace
}  // namespace velbrin
