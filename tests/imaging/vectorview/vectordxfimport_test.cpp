// A drawing imported into the view right after a picture was loaded, before any paint: it fits the
// picture now in the view, as it does once the view has painted, never the size of the picture
// shown before (or none at all).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/vectorview/velbrinvectview.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using TImported = std::vector<std::pair<TVLVObjectKind, plat::TRect>>;

TImported ImportedObjects(TVelbrinVect& O) {
    TImported out;
    for (int32_t i = 0; i < O.ObjectCount(); ++i) {
        const int32_t h = O.GetObjFromIndex(i);
        out.emplace_back(O.GetObjKind(h), O.GetObjRect(h));
    }
    return out;
}

void WriteFilledPicture(const std::string& File, int32_t W, int32_t H) {
    TVLBitmap b;
    b.Allocate(W, H, vl24RGB);
    b.Fill(0x336699);
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&b);
    io.SaveToFile(File);
    ASSERT_FALSE(io.AbortRequested) << io.AbortReason();
}

struct DXFImportScene {
    plat::TForm Form{nullptr};
    TVelbrinVectView* View;
    DXFImportScene() {
        Form.SetBounds(0, 0, 300, 300);
        View = new TVelbrinVectView(&Form);
        View->SetParent(&Form);
        View->SetBounds(0, 0, 200, 200);
    }
    void Load(const std::string& File) {
        TVelbrinIO& io = *View->GetVelbrinIO();
        const int32_t before = View->CompositionCount();
        io.LoadFromFile(File);
        ASSERT_FALSE(io.AbortRequested) << File << ": " << io.AbortReason();
        ASSERT_EQ(View->CompositionCount(), before) << "not painted by the load";
    }
    void Paint() {
        const int32_t before = View->CompositionCount();
        Form.Show();
        View->AsControl()->Repaint();
        plat::Application->ProcessMessages();
        ASSERT_GT(View->CompositionCount(), before) << "the view painted";
    }
    TImported Import(const std::string& File) {
        TVelbrinVect& o = View->Objects();
        EXPECT_TRUE(o.ImportDXF(File)) << o.Reason();
        return ImportedObjects(o);
    }
};

TEST(VectorViewDXFImport, FitsThePictureLoadedWhetherOrNotTheViewPainted) {
    if (qmtest::RunCommand("/usr/bin/python3 -c 'import ezdxf'") != 0) GTEST_SKIP() << "python3-ezdxf is not installed";
    qmtest::TempDir dir;
    const std::string drawing = dir.File("drawing.dxf");
    const std::string script = R"(
import ezdxf, sys
doc = ezdxf.new('R2000')
msp = doc.modelspace()
msp.add_line((0, 0), (199, 99))
msp.add_circle((100, 50), 20)
msp.add_arc((150, 30), 10, 0, 90)
doc.header['$EXTMIN'] = (0, 0, 0)
doc.header['$EXTMAX'] = (199, 99, 0)
doc.saveas(sys.argv[1])
)";
    qmtest::WriteFileBytes(dir.File("make.py"), std::vector<uint8_t>(script.begin(), script.end()));
    ASSERT_EQ(qmtest::RunCommand("/usr/bin/python3 '" + dir.File("make.py") + "' '" + drawing + "'"), 0);
    const std::string wide = dir.File("wide.bmp"), tall = dir.File("tall.bmp");
    WriteFilledPicture(wide, 400, 200);
    WriteFilledPicture(tall, 160, 300);

    // On 400 x 200 pixels: scale 2 (200 / 100 and 400 / 200), offset 200 - 198 = 2; a point (x, y)
    // lands at (trunc(2x), 200 - trunc(2y) - 2), circles and arcs by their box.
    const TImported want = {
        {vlkLINE, {0, 198, 398, 0}},
        {vlkELLIPSE, {160, 58, 240, 138}},
        {vlkARC, {280, 118, 320, 158}},
    };

    // The ways a program puts a picture of 400 x 200 into the view, each without a paint after it
    // (the second paints, as the reference).
    struct Case {
        const char* Name;
        std::function<void(DXFImportScene&)> Prepare;
    };
    const std::vector<Case> cases = {
        {"loaded through the view's I/O", [&](DXFImportScene& S) { S.Load(wide); }},
        {"loaded, then painted",
         [&](DXFImportScene& S) {
             S.Load(wide);
             S.Paint();
         }},
        {"loaded after a painted picture of another size",
         [&](DXFImportScene& S) {
             S.Load(tall);
             S.Paint();
             S.Load(wide);
         }},
        {"resampled by the view's processing component after a paint",
         [&](DXFImportScene& S) {
             S.Load(tall);
             S.Paint();
             S.View->GetVelbrinProc()->Resample(400, 200, rfNone);
         }},
        {"a bitmap the program sized itself",
         [&](DXFImportScene& S) { S.View->GetVLBitmap()->Allocate(400, 200, vl24RGB); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DXFImportScene s;
        c.Prepare(s);
        ASSERT_EQ(s.View->GetVLBitmap()->GetWidth(), 400);
        ASSERT_EQ(s.View->GetVLBitmap()->GetHeight(), 200);
        EXPECT_EQ(s.Import(drawing), want);
    }
}

}  // namespace
}  // namespace velbrin
