// A form whose vector view shows a text object over a picture, edited in place on a double click,
// for grabbing on a real display:
//   qm_text_edit_demo READY_FILE QUIT_FILE TEXT_FILE
// Once the form has painted it writes to READY_FILE the screen position of the text object's box
// and its size ("X Y W H"). When QUIT_FILE appears it writes the object's text to TEXT_FILE and
// quits (after two minutes at the latest).
#include <cstdio>
#include <filesystem>
#include <string>

#include "imaging/vectorview/velbrinvectview.h"
#include "tests/demo/viewdemoform.h"

using namespace plat;
using namespace velbrin;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: qm_text_edit_demo READY_FILE QUIT_FILE TEXT_FILE\n");
        return 2;
    }
    const std::string readyFile = argv[1], quitFile = argv[2], textFile = argv[3];
    TApplication app(argc, argv);
    auto* form = new TForm(&app);
    form->SetCaption("Text object");
    form->SetBounds(40, 30, 560, 380);
    auto* view = new TVelbrinVectView(form);
    view->SetParent(form);
    view->SetScrollBars(ssNone);
    view->SetBounds(0, 0, 560, 380);
    view->SetBackGround(RGB(30, 30, 30));
    TVLBitmap& b = *view->GetVLBitmap();
    b.Allocate(260, 160, vl24RGB);
    for (int32_t y = 0; y < 160; ++y)
        for (int32_t x = 0; x < 260; ++x)
            b.SetPixels_vl24RGB(x, y, TRGB{uint8_t(230 - y / 2), uint8_t(200 - y / 3), uint8_t(120 + x / 4)});
    view->Update();
    view->SetZoom(200);
    view->SetMouseInteractVt({miObjectSelect});

    TVelbrinVect& v = view->Objects();
    const int32_t text = v.AddNewObject(vlkTEXT, {20, 30, 220, 60}, RGB(20, 40, 140));
    v.SetObjText(text, "Harbour entrance");
    v.SetObjFontName(text, "DejaVu Sans");
    v.SetObjFontHeight(text, -14);
    v.SetObjBrushStyle(text, velbrin::bsSolid);
    v.SetObjBrushColor(text, RGB(255, 250, 215));
    v.SetObjTextAlign(text, vljLeft);
    v.SetObjPenWidth(text, 1);

    qmdemo::RunViewDemo(
        app, *form, quitFile, 2400,
        [&] {
            const TVLVObject& o = *v.GetObj(text);
            const TPoint p = view->ClientToScreen(TPoint{view->XBmp2Scr(o.X1), view->YBmp2Scr(o.Y1)});
            qmdemo::WriteAtomically(readyFile, std::to_string(p.X) + " " + std::to_string(p.Y) + " " +
                                                   std::to_string(view->XBmp2Scr(o.X2) - view->XBmp2Scr(o.X1)) + " " +
                                                   std::to_string(view->YBmp2Scr(o.Y2) - view->YBmp2Scr(o.Y1)) + "\n");
        },
        [&] {
            if (std::filesystem::exists(quitFile)) qmdemo::WriteAtomically(textFile, v.GetObj(text)->Text.value_or(""));
        });
    return 0;
}
