// A damaged TIFF is no picture: a load by its name is refused with a reason and loads nothing, and
// an empty bitmap is not saved as a TIFF.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/tiff/tiffwrite.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

namespace fs = std::filesystem;

TEST(DamagedTIFF, LoadsNothingWithItsReasonAndIsNotSavedBack) {
    struct Case {
        const char* File;    // under tests/data/hostile/tiff
        const char* Reason;  // a part of the reader's reason
    };
    const Case Cases[] = {
        {"cut-inside-the-first-directory-entry-count.tif", "cannot be read"},
        {"cut-inside-the-fifth-entry-of-the-first-directory.tif", "cannot be read"},
        {"cut-inside-the-next-directory-offset.tif", "cut short"},
        {"first-directory-offset-zero.tif", "no image directory"},
        {"first-directory-past-the-end.tif", "cannot be read"},
        {"page-without-picture-data.tif", "no picture data"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string Source = (fs::path(qmtest::TestDataPath("hostile")) / "tiff" / C.File).string();
        ASSERT_TRUE(fs::exists(Source));

        // The reader's own verdict.
        {
            plat::TFileStream Stream(Source, plat::fmOpenRead);
            std::atomic<bool> Aborted{false};
            TProgressRec Progress;
            Progress.AbortFlag = &Aborted;
            TIOParamsVals Params(nullptr);
            TVLBitmap Bitmap;
            std::unique_ptr<TVLMask> Alpha;
            int32_t Pages = 0;
            TIFFReadStream(&Bitmap, Stream, Pages, &Params, Progress, /*Preview=*/false, Alpha,
                           /*TranslateBase=*/true, /*IgnoreAlpha=*/true, /*IsExifThumb=*/false);
            EXPECT_TRUE(Aborted.load());
            EXPECT_NE(Progress.AbortReason.find(C.Reason), std::string::npos) << Progress.AbortReason;
            EXPECT_TRUE(Bitmap.IsEmpty());
        }

        // Through the I/O component by the file's name, then saved: refused, and no file made.
        qmtest::TempDir Dir;
        const std::string Copy = Dir.File("damaged.tif"), Saved = Dir.File("saved.tif");
        fs::copy_file(Source, Copy);
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(Copy);
        EXPECT_TRUE(IO.AbortRequested.load());
        EXPECT_TRUE(IO.GetVLBitmap()->IsEmpty());
        IO.SaveToFile(Saved);
        EXPECT_TRUE(IO.AbortRequested.load());
        EXPECT_FALSE(fs::exists(Saved));
    }
}

TEST(DamagedTIFF, AnEmptyBitmapIsNotWrittenAsAPage) {
    plat::TMemoryStream Stream;
    std::atomic<bool> Aborted{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    TIOParamsVals Params(nullptr);
    TVLBitmap Empty;
    EXPECT_EQ(TIFFWriteStream(Stream, false, &Empty, Params, Progress), 0);
    EXPECT_TRUE(Aborted.load());
    EXPECT_NE(Progress.AbortReason.find("no picture to write"), std::string::npos) << Progress.AbortReason;
    EXPECT_EQ(Stream.Size(), 0);
}

}  // namespace
}  // namespace velbrin
