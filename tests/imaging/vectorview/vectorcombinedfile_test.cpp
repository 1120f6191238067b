// The view's layers and objects in one record: read back equal from the position it was written
// at, what precedes it left alone, a damaged objects part refused with the objects kept.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/vectorview/velbrinvectview.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/streams.h"
#include "platform/ui/forms.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// A form with a view on a 40 x 30 grey picture. The view is created with the form as its owner and
// is not deleted here; View is only valid while the scene exists.
struct CombinedScene {
    plat::TForm Form{nullptr};
    TVelbrinVectView* View;
    CombinedScene() {
        View = new TVelbrinVectView(&Form);
        View->SetParent(&Form);
        View->GetVLBitmap()->Allocate(40, 30, vl24RGB);
        View->GetVLBitmap()->Fill(0x808080);
        View->Update();
    }
};

// Kind and rectangle of every object in list order.
std::vector<std::pair<TVLVObjectKind, plat::TRect>> ObjectsOf(TVelbrinVectView& V) {
    // Pairs compare with ==, so two views match when kinds, rectangles and order agree; colours
    // are not part of the comparison.
    std::vector<std::pair<TVLVObjectKind, plat::TRect>> out;
    TVelbrinVect& o = V.Objects();
    for (int32_t i = 0; i < o.ObjectCount(); ++i) {
        const int32_t h = o.GetObjFromIndex(i);
        out.emplace_back(o.GetObjKind(h), o.GetObjRect(h));
    }
    return out;
}

TEST(VectorCombinedFile, LayersAndObjectsComeBackFromWhereTheRecordStarts) {
    CombinedScene saved;
    // The added layer becomes the current one, so the 12 x 8 allocation below goes to it and not
    // to the first picture. The width of layer 1 is checked after loading.
    saved.View->LayersAdd();
    saved.View->GetVLBitmap()->Allocate(12, 8, vl24RGB);
    saved.View->GetVLBitmap()->Fill(plat::clRed);
    saved.View->Objects().AddNewObject(vlkBOX, {1, 2, 10, 12}, plat::clRed);
    saved.View->Objects().AddNewObject(vlkLINE, {3, 4, 30, 20}, plat::clBlue);
    saved.View->Objects().AddNewObject(vlkELLIPSE, {0, 0, 5, 7}, plat::clGreen);

    plat::TMemoryStream stream;
    const char prefix[] = "PREFIX!";
    // Seven bytes leave out the literal's closing zero, so the record starts at position 7.
    stream.WriteBuffer(prefix, 7);
    saved.View->SaveToStreamAll(stream, -1);

    std::vector<char> head(7);
    stream.SetPosition(0);
    stream.ReadBuffer(head.data(), 7);
    EXPECT_EQ(std::memcmp(head.data(), prefix, 7), 0) << "what precedes the record stays";
    // The record opens with a 4-byte position, counted from the start of the stream and not of the
    // record: it is passed to SetPosition without adding 7.
    int32_t objectsAt = 0;
    stream.ReadBuffer(&objectsAt, 4);
    stream.SetPosition(objectsAt);
    char magic[3] = {};
    stream.ReadBuffer(magic, 3);
    EXPECT_EQ(std::string(magic, 3), "VLV") << "the stored position is the objects' record's";

    CombinedScene loaded;
    // Loading begins at the current position, so the caller must place the stream on the record's
    // first byte.
    stream.SetPosition(7);
    ASSERT_TRUE(loaded.View->LoadFromStreamAll(stream));
    EXPECT_EQ(loaded.View->GetLayersCount(), 2);
    EXPECT_EQ(loaded.View->GetLayer(1)->Bitmap->GetWidth(), 12);
    EXPECT_EQ(ObjectsOf(*loaded.View), ObjectsOf(*saved.View));

    qmtest::TempDir dir;
    saved.View->SaveToFileAll(dir.File("all.bin"), -1);
    CombinedScene fromFile;
    ASSERT_TRUE(fromFile.View->LoadFromFileAll(dir.File("all.bin")));
    EXPECT_EQ(fromFile.View->GetLayersCount(), 2);
    EXPECT_EQ(ObjectsOf(*fromFile.View), ObjectsOf(*saved.View));
}

TEST(VectorCombinedFile, ADamagedObjectsPartIsRefusedAndTheObjectsStay) {
    CombinedScene saved;
    saved.View->Objects().AddNewObject(vlkBOX, {1, 2, 10, 12}, plat::clRed);
    plat::TMemoryStream whole;
    saved.View->SaveToStreamAll(whole, -1);
    int32_t objectsAt = 0;
    whole.SetPosition(0);
    whole.ReadBuffer(&objectsAt, 4);

    struct Damage {
        const char* Name;
        int64_t Keep;       // bytes of the record kept
        int32_t ObjectsAt;  // the stored position written over the real one
    };
    // The cases are: ten bytes of the objects' record left, a position far past the end, a
    // position just behind the stored number itself, and a record too short to hold its 4-byte
    // position.
    const Damage damages[] = {
        {"objects cut short", objectsAt + 10, objectsAt},
        {"position beyond the end", whole.Size(), 1 << 30},
        {"position at a layer", whole.Size(), 4},
        {"no position at all", 2, objectsAt},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.Name);
        plat::TMemoryStream cut;
        // Copying moves the source's position, so it is reset for each case.
        whole.SetPosition(0);
        cut.CopyFrom(whole, d.Keep);
        // With only 2 bytes kept, writing 4 would lengthen the stream and supply the very position
        // the case leaves out.
        if (d.Keep >= 4) {
            cut.SetPosition(0);
            cut.WriteBuffer(&d.ObjectsAt, 4);
        }
        CombinedScene target;
        // A line, where the saved record holds a box, so the object found afterwards is known to
        // be the old one and not one that was loaded.
        target.View->Objects().AddNewObject(vlkLINE, {5, 5, 9, 9}, plat::clBlue);
        cut.SetPosition(0);
        EXPECT_FALSE(target.View->LoadFromStreamAll(cut));
        ASSERT_EQ(target.View->Objects().ObjectCount(), 1);
        EXPECT_EQ(target.View->Objects().GetObjKind(target.View->Objects().GetObjFromIndex(0)), vlkLINE);
    }
}

}  // namespace
}  // namespace velbrin
