// Coverage-guided fuzzing of the vector objects' readers: every input is taken as an object file
// (the same record a TIFF page carries and undo keeps), as the clipboard data of copied objects
// and as a DXF drawing, whose lines, circles and arcs (of any size) are then drawn on the platform
// canvas, directly and through the render buffer (a GUI library: the target runs offscreen). A
// refusal with its reason is a correct answer; a crash, a sanitizer report, a hang or a runaway
// allocation is a fault. A refused record must leave the objects as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/core/vlmemstream.h"
#include "imaging/io/vliomodule.h"
#include "imaging/vector/velbrinvect.h"
#include "imaging/vectorview/vlvectdraw.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/application.h"

namespace {

plat::TApplication& App() {
    static int argc = 1;
    static char name[] = "vector_fuzzer";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static plat::TApplication app(argc, argv);
    return app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    velbrin::VLIOModuleStartup();
    velbrin::TVelbrinVect V;
    V.ImageWidth = 640;
    V.ImageHeight = 480;
    const int32_t Kept = V.AddNewObject(velbrin::vlkBOX, {1, 2, 3, 4}, 0);
    V.AddSelObject(Kept);
    if (!V.LoadFromBytesVLV(Data, Size) && V.GetObjKind(Kept) != velbrin::vlkBOX) std::abort();
    if (V.ObjectCount() > 0) {
        // What was read is written again and read back.
        const std::vector<uint8_t> Again = V.SaveToBytesVLV();
        if (!V.LoadFromBytesVLV(Again.data(), Again.size())) std::abort();
    }
    V.SelAllObjects();
    V.PasteFromClipboardData(Data, Size, 3, 4);
    App();
    velbrin::TVelbrinVect Drawing;
    Drawing.ImageWidth = 64;
    Drawing.ImageHeight = 48;
    Drawing.SetObjBrushStyle(velbrin::VLHandleTemplate, velbrin::bsSolid);
    velbrin::TVLMemStream Stream(Data, static_cast<int64_t>(Size));
    Drawing.ImportDXFStream(Stream);
    // A few objects reach every drawing path; thousands would only cost time.
    if (Drawing.ObjectCount() > 0 && Drawing.ObjectCount() <= 64) {
        plat::TBitmap Picture;
        Picture.SetPixelFormat(plat::pf24bit);
        Picture.SetSize(64, 48);
        velbrin::TVLVectDrawer Drawer(Drawing, nullptr);
        Drawer.DrawObjectAll(true, Picture, false, -1);
        Drawer.ObjGraphicRender = true;
        Drawer.DrawObjectAll(true, Picture, true, -1);
    }
    return 0;
}
