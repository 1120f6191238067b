// The PSD entry points: the working bitmap when no layered view is attached (a single layer's
// transparency included), and the layers of a view with layers in both directions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/core/vllayer.h"
#include "imaging/formats/psd/psdread.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// A view with layers: layer 0 shows the view's bitmap; the composition copies every visible
// layer over layer 0 (enough for the tests: the layers are opaque).
class LayeredView : public TVLHeadlessView, public TVLLayerHost {
public:
    // The list holds layer 0 from construction on, and LayersClear keeps it, so LayersDrawTo can
    // read FLayers[0] without checking for an empty list.
    LayeredView() : TVLHeadlessView(nullptr) { FLayers.push_back(TVLLayer::Sharing(GetVLBitmap())); }
    TVLLayerHost* LayerHost() override { return this; }
    int32_t LayersCount() override { return int32_t(FLayers.size()); }
    // The list keeps ownership, so a returned pointer dies with its layer in LayersClear. An index
    // out of range throws from at(); a negative one becomes a huge size_t and throws too.
    TVLLayer* GetLayer(int32_t Index) override { return FLayers.at(size_t(Index)).get(); }
    void LayersClear() override { FLayers.resize(1); }
    // The new layer goes to the end and its index is returned: with layer 0 alone, the first call
    // answers 1.
    int32_t LayersAdd() override {
        FLayers.push_back(std::make_unique<TVLLayer>(this, false, nullptr));
        return int32_t(FLayers.size()) - 1;
    }
    // Layers are painted in list order, so a later one covers an earlier one. Only PosX and PosY
    // are used; a layer's Width and Height do not scale it here.
    void LayersDrawTo(TVLBitmap& Dest) override {
        Dest.Assign(FLayers[0]->Bitmap);
        if (Dest.PixelFormat() != vl24RGB) Dest.ConvertToPixelFormat(vl24RGB);
        for (size_t i = 1; i < FLayers.size(); ++i) {
            TVLLayer& L = *FLayers[i];
            if (!L.Visible || L.IsMask) continue;
            // The conversion works on a copy, so composing leaves the layer's own bitmap in its
            // format.
            TVLBitmap Copy;
            Copy.Assign(L.Bitmap);
            if (Copy.PixelFormat() != vl24RGB) Copy.ConvertToPixelFormat(vl24RGB);
            Copy.CopyRectTo(Dest, 0, 0, L.PosX, L.PosY, Copy.GetWidth(), Copy.GetHeight());
        }
    }

private:
    TVLLayerList FLayers;
};

void Fill(TVLBitmap& B, int32_t W, int32_t H, uint32_t Color) {
    B.Allocate(W, H, vl24RGB);
    B.Fill(Color);
}

TEST(PSDEntryPoints, WithoutLayeredViewTheMergedImageAndOneLayersAlpha) {
    qmtest::TempDir Dir;
    TVelbrinIO Saver(nullptr);
    Fill(*Saver.GetVLBitmap(), 12, 8, 0x204060);
    // A single transparent pixel is enough to tell the cases apart: (3, 2) must come back as 0 and
    // its neighbour (4, 2) as 255.
    Saver.GetVLBitmap()->SetAlpha(3, 2, 0);
    Saver.SaveToFile(Dir.File("one.psd"));
    ASSERT_FALSE(Saver.AbortRequested);

    TVelbrinIO Loader(nullptr);
    Loader.LoadFromFile(Dir.File("one.psd"));
    ASSERT_FALSE(Loader.AbortRequested);
    EXPECT_EQ(Loader.Params().FileType, VLFileTypePSD);
    TVLBitmap& B = *Loader.GetVLBitmap();
    EXPECT_EQ(B.GetPixels_vl24RGB(5, 5), Saver.GetVLBitmap()->GetPixels_vl24RGB(5, 5));
    ASSERT_TRUE(B.GetHasAlphaChannel()) << "the single layer's transparency";
    EXPECT_EQ(B.GetAlpha(3, 2), 0);
    EXPECT_EQ(B.GetAlpha(4, 2), 255);

    TVelbrinIO Params(nullptr);
    Params.ParamsFromFile(Dir.File("one.psd"));
    EXPECT_EQ(Params.Params().FileType, VLFileTypePSD);
    EXPECT_EQ(Params.Params().Width, 12);
    EXPECT_EQ(Params.Params().Height, 8);
}

TEST(PSDEntryPoints, LayersGoToAndComeFromALayeredView) {
    qmtest::TempDir Dir;
    const std::string File = Dir.File("layers.psd");
    {
        // This view lives only in the inner block, so whatever the second view shows later can
        // only have come from the file.
        LayeredView View;
        Fill(*View.GetVLBitmap(), 20, 10, 0x0000FF);
        const int32_t i = View.LayersAdd();
        TVLLayer& Top = *View.GetLayer(i);
        Fill(*Top.Bitmap, 4, 3, 0x00FF00);
        Top.PosX = 2;
        Top.PosY = 5;
        Top.Name = "Top";
        // The 4 x 3 bitmap is shown at 8 x 6. The file takes the shown size, so the load below
        // finds an 8 x 6 bitmap, while Top itself must still be 4 wide after the save.
        Top.Width = 8;  // shown at twice its size
        Top.Height = 6;
        TVelbrinIO IO(nullptr);
        IO.SetAttachedVelbrin(&View);
        IO.SaveToFile(File);
        ASSERT_FALSE(IO.AbortRequested);
        EXPECT_EQ(Top.Bitmap->GetWidth(), 4) << "saving leaves the open document's layers alone";
        IO.SetAttachedVelbrin(nullptr);
    }
    LayeredView View;
    // Three extra layers make four before the load. The count of 2 afterwards shows that they were
    // replaced; appending the file's layer would have given 5.
    View.LayersAdd();
    View.LayersAdd();
    View.LayersAdd();
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVelbrin(&View);
    IO.Params().PSD_LoadLayers = true;
    IO.LoadFromFile(File);
    ASSERT_FALSE(IO.AbortRequested);
    ASSERT_EQ(View.LayersCount(), 2);
    EXPECT_EQ(View.GetLayer(0)->Bitmap->GetWidth(), 20);
    EXPECT_EQ(View.GetLayer(0)->Bitmap->GetPixels_vl24RGB(0, 0), (TRGB{0, 0, 255}));
    TVLLayer& Top = *View.GetLayer(1);
    EXPECT_EQ(Top.Name, "Top");
    EXPECT_EQ(Top.PosX, 2);
    EXPECT_EQ(Top.PosY, 5);
    EXPECT_EQ(Top.Bitmap->GetWidth(), 8);
    EXPECT_EQ(Top.Bitmap->GetHeight(), 6);
    IO.SetAttachedVelbrin(nullptr);

    // The merged image in the file is the view's composition.
    TVLBitmap Merged;
    TIOParamsVals P(nullptr);
    // Progress holds only the address of this flag, so the flag has to outlive the read.
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    plat::TMemoryStream S;
    S.LoadFromFile(File);
    S.SetPosition(0);
    VLReadPSD(S, &Merged, P, Progress, false, nullptr);
    ASSERT_FALSE(Abort);
    EXPECT_EQ(Merged.GetPixels_vl24RGB(0, 0), (TRGB{0, 0, 255}));
    // Top starts at (2, 5), and even its unscaled 4 x 3 bitmap covers x 2 to 5 and y 5 to 7, so
    // (3, 6) is green; (0, 0) lies outside it and shows layer 0.
    EXPECT_EQ(Merged.GetPixels_vl24RGB(3, 6), (TRGB{0, 255, 0}));
}

}  // namespace
}  // namespace velbrin
