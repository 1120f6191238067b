// A form whose vector view shows objects of every kind over a picture, for grabbing on a real
// display:
//   qm_vect_demo READY_FILE QUIT_FILE
// The picture (900 x 600, sky over ground) is made here; the objects are drawn through the render
// buffer (transparency, soft shadows, smoothed edges). Once the form has painted, it writes to
// READY_FILE the screen positions of the centres of an opaque red box and of a half transparent
// blue box ("RX RY BX BY"); it quits when QUIT_FILE appears, or after two minutes.
//   qm_vect_demo READY_FILE QUIT_FILE draw
// shows the picture without objects for drawing with the mouse: the first object drawn is a box,
// the second a line, and then objects are selected and moved. READY_FILE receives the screen
// position of the picture's top-left pixel ("X Y"); the objects made are reported on standard
// output, one line each ("new KIND X1 Y1 X2 Y2").
//   qm_vect_demo READY_FILE QUIT_FILE edit
// the same picture with a red polyline (500, 100) - (700, 100) - (700, 300): three clicks place an
// angle, reported as "angle X0 Y0 X1 Y1 X2 Y2"; then the polyline is selected for editing its
// vertices, and each change of it is reported as "polyline X0 Y0 X1 Y1 ...".
#include <cstdio>
#include <string>

#include "imaging/vectorview/velbrinvectview.h"
#include "tests/demo/viewdemoform.h"

using namespace plat;
using namespace velbrin;

namespace {

void Picture(TVLBitmap& B) {
    B.Allocate(900, 600, vl24RGB);
    for (int32_t y = 0; y < 600; ++y)
        for (int32_t x = 0; x < 900; ++x) {
            const bool ground = y > 380 + (x % 300 < 150 ? x % 150 : 150 - x % 150) / 5;
            B.SetPixels_vl24RGB(x, y,
                                ground ? TRGB{uint8_t(40 + y / 20), uint8_t(110 + (x + y) % 40), 60}
                                       : TRGB{uint8_t(235 - y / 3), uint8_t(200 - y / 5), uint8_t(130 - y / 6)});
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qm_vect_demo READY_FILE QUIT_FILE\n");
        return 2;
    }
    const std::string readyFile = argv[1], quitFile = argv[2];
    TApplication app(argc, argv);
    auto* form = new TForm(&app);
    form->SetCaption("Vector objects");
    form->SetBounds(20, 20, 980, 700);
    auto* view = new TVelbrinVectView(form);
    view->SetParent(form);
    view->SetScrollBars(ssNone);
    view->SetBounds(10, 10, 950, 650);
    view->SetBackGround(RGB(30, 30, 30));
    Picture(*view->GetVLBitmap());
    view->SetDPIX(100);
    view->SetDPIY(100);
    view->Update();
    view->SetZoom(100);
    view->SetObjGraphicRender(true);
    view->SetObjAntialias(true);

    TVelbrinVect& v = view->Objects();
    if (argc > 3 && std::string(argv[3]) == "draw") {
        v.SetObjPenColor(VLHandleTemplate, clNavy);
        v.SetObjPenWidth(VLHandleTemplate, 3);
        v.SetObjBrushStyle(VLHandleTemplate, velbrin::bsSolid);
        v.SetObjBrushColor(VLHandleTemplate, RGB(255, 128, 0));
        view->SetMouseInteractVt({miPutBox});
        view->OnNewObject = [&](TObject*, int32_t H) {
            const TRect r = v.GetObjRect(H);
            std::printf("new %d %d %d %d %d\n", int(v.GetObjKind(H)), r.Left, r.Top, r.Right, r.Bottom);
            std::fflush(stdout);
            view->SetMouseInteractVt({v.ObjectCount() == 1 ? miPutLine : miObjectSelect});
        };
        qmdemo::RunViewDemo(app, *form, quitFile, 2400, [&] {
            const TPoint p = view->ClientToScreen(TPoint{view->XBmp2Scr(0), view->YBmp2Scr(0)});
            qmdemo::WriteAtomically(readyFile, std::to_string(p.X) + " " + std::to_string(p.Y) + "\n");
        });
        return 0;
    }
    if (argc > 3 && std::string(argv[3]) == "edit") {
        v.SetObjPenColor(VLHandleTemplate, clNavy);
        v.SetObjPenWidth(VLHandleTemplate, 3);
        const int32_t poly = v.AddNewObject(vlkPOLYLINE, {}, clRed);
        v.SetObjPolylinePoints(poly, {{500, 100}, {700, 100}, {700, 300}});
        v.SetObjPenWidth(poly, 3);
        view->SetMouseInteractVt({miPutAngle});
        view->OnNewObject = [&](TObject*, int32_t H) {
            const auto& p = v.GetObj(H)->AnglePoints;
            std::printf("angle %d %d %d %d %d %d\n", p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y);
            std::fflush(stdout);
            v.UnSelAllObjects();
            v.AddSelObject(poly);
            view->SetMouseInteractVt({miEditPolyline});
        };
        v.OnVectorialChanged = [&] {
            if (!view->GetMouseInteractVt().Contains(miEditPolyline)) return;
            std::string line = "polyline";
            for (int32_t i = 0; i < v.GetObjPolylinePointsCount(poly); ++i) {
                const TPoint p = v.GetObjPolylinePoints(poly, i);
                line += " " + std::to_string(p.X) + " " + std::to_string(p.Y);
            }
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        };
        qmdemo::RunViewDemo(app, *form, quitFile, 2400, [&] {
            const TPoint p = view->ClientToScreen(TPoint{view->XBmp2Scr(0), view->YBmp2Scr(0)});
            qmdemo::WriteAtomically(readyFile, std::to_string(p.X) + " " + std::to_string(p.Y) + "\n");
        });
        return 0;
    }
    auto add = [&](TVLVObjectKind Kind, TRect R, TColor Pen) { return v.AddNewObject(Kind, R, Pen); };
    const int32_t red = add(vlkBOX, {40, 40, 199, 139}, clBlack);
    v.SetObjBrushStyle(red, velbrin::bsSolid);
    v.SetObjBrushColor(red, clRed);
    v.SetObjPenWidth(red, 3);
    v.GetObjSoftShadow(red)->Enabled = true;
    v.GetObjSoftShadow(red)->OffsetX = 6;
    v.GetObjSoftShadow(red)->OffsetY = 6;
    const int32_t blue = add(vlkBOX, {150, 100, 329, 229}, clNavy);
    v.SetObjBrushStyle(blue, velbrin::bsSolid);
    v.SetObjBrushColor(blue, clBlue);
    v.SetObjTransparency(blue, 128);
    const int32_t ellipse = add(vlkELLIPSE, {380, 40, 559, 159}, clYellow);
    v.SetObjPenWidth(ellipse, 4);
    v.SetObjBrushStyle(ellipse, velbrin::bsDiagCross);
    v.SetObjBrushColor(ellipse, clMaroon);
    const int32_t arc = add(vlkARC, {600, 40, 759, 199}, clFuchsia);
    v.SetObjPenWidth(arc, 5);
    v.SetObjArcStartingAngle(arc, 0);
    v.SetObjArcEndingAngle(arc, 4.0);
    const int32_t line = add(vlkLINE, {40, 300, 330, 250}, clBlack);
    v.SetObjPenWidth(line, 3);
    v.SetObjBeginShape(line, vlsINARROW);
    v.SetObjEndShape(line, vlsOUTARROW);
    v.SetObjShapeWidth(line, 16);
    v.SetObjShapeHeight(line, 24);
    v.SetObjBrushStyle(line, velbrin::bsSolid);
    v.SetObjBrushColor(line, clBlack);
    const int32_t ruler = add(vlkRULER, {400, 230, 800, 230}, clBlack);
    v.SetObjRulerType(ruler, vlrtRULER);
    v.SetObjRulerUnit(ruler, vluINCHES);
    const int32_t quote = add(vlkRULER, {420, 330, 780, 290}, clNavy);
    v.SetObjRulerType(quote, vlrtQUOTECENTER);
    v.SetObjRulerUnit(quote, vluCENTIMETERS);
    const int32_t text = add(vlkTEXT, {40, 400, 330, 470}, clWhite);
    v.SetObjText(text, "Vector objects\nover a picture");
    v.SetObjFontHeight(text, -22);
    v.SetObjFontStyles(text, true, false, false, false);
    v.SetObjTextAlign(text, vljCenter);
    const int32_t poly = add(vlkPOLYLINE, {}, clGreen);
    v.SetObjPolylinePoints(poly, {{400, 420}, {480, 380}, {560, 430}, {520, 520}, {430, 500}});
    v.SetObjPolylineClosed(poly, true);
    v.SetObjPenWidth(poly, 2);
    v.SetObjBrushStyle(poly, velbrin::bsSolid);
    v.SetObjBrushColor(poly, clLime);
    v.SetObjTransparency(poly, 160);
    const int32_t angle = add(vlkANGLE, {}, clRed);
    v.GetObj(angle)->AnglePoints = {TPoint{780, 380}, TPoint{640, 520}, TPoint{820, 520}};
    v.SetObjPenWidth(angle, 2);
    const int32_t label = add(vlkLINELABEL, {620, 600 - 40, 860, 420}, clBlack);
    v.SetObjText(label, "a labelled line");
    v.SetObjLabelBrushColor(label, clYellow);
    const int32_t high = add(vlkBOX, {40, 500, 330, 580}, clBlack);
    v.SetObjBoxHighLight(high, true);
    v.SetObjBrushColor(high, clYellow);
    TVLBitmap pic(32, 32, vl24RGB);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) pic.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 8), uint8_t(y * 8), 200});
    const int32_t bitmap = add(vlkBITMAP, {800, 40, 879, 119}, clWhite);
    v.SetObjBitmap(bitmap, &pic);
    v.SetObjBitmapBorder(bitmap, true);
    v.SetObjPenWidth(bitmap, 2);
    const int32_t icon = add(vlkBITMAP, {800, 140, 863, 203}, clBlack);
    v.SetObjBitmapICO(icon, 32515, 64, 64);

    qmdemo::RunViewDemo(app, *form, quitFile, 2400, [&] {
        const TPoint p = view->ClientToScreen(TPoint{0, 0});
        auto centre = [&](int32_t H) {
            const TRect r = v.GetObjRect(H);
            return std::to_string(p.X + view->XBmp2Scr((r.Left + r.Right) / 2)) + " " +
                   std::to_string(p.Y + view->YBmp2Scr((r.Top + r.Bottom) / 2));
        };
        // The blue box's centre lies outside the red one.
        qmdemo::WriteAtomically(readyFile, centre(red) + " " + centre(blue) + "\n");
    });
    return 0;
}
