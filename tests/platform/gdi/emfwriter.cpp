// libEMF's header brings the desktop API's names, so it stays in this file alone.
#include "tests/platform/gdi/emfwriter.h"

#ifdef QM_HAVE_LIBEMF
#include <libEMF/emf.h>
#endif

namespace plat::testing {

#ifdef QM_HAVE_LIBEMF

bool HaveEmfWriter() { return true; }

// Records one drawing by issuing ordinary GDI calls on a metafile device context, which turns them
// into records of the file at Path. Colours, pens and modes stay selected from one call to the
// next, so the order of calls within a drawing matters.
bool WriteEmf(const std::string& Path, TEmfDrawing Drawing) {
    // The frame is measured in hundredths of a millimetre.
    RECT frame{0, 0, 10000, 5000};
    // The description is a name and a title, each ended by a null, then one more null. The title
    // is empty here, and the literal's own terminator supplies the last null.
    HDC dc = CreateEnhMetaFileA(0, Path.c_str(), &frame, "quillmark test\0\0");
    if (!dc) return false;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    switch (Drawing) {
        case TEmfDrawing::Shapes: {
            SelectObject(dc, red);
            SelectObject(dc, GetStockObject(NULL_PEN));
            // The right and bottom edges are exclusive: columns 2 to 11 and rows 3 to 8 are
            // filled.
            Rectangle(dc, 2, 3, 12, 9);
            HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
            SelectObject(dc, blue);
            MoveToEx(dc, 0, 15, nullptr);
            // LineTo leaves out its end point, so the line covers columns 0 to 9.
            LineTo(dc, 10, 15);
            HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
            SelectObject(dc, green);
            SelectObject(dc, GetStockObject(NULL_PEN));
            Ellipse(dc, 20, 20, 40, 30);
            HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
            SelectObject(dc, yellow);
            SelectObject(dc, GetStockObject(BLACK_PEN));
            const POINT pts[4] = {{50, 2}, {60, 2}, {60, 12}, {50, 12}};
            Polygon(dc, pts, 4);
            // A width of 3 centred on y = 40 covers rows 39 to 41.
            HPEN navy = CreatePen(PS_SOLID, 3, RGB(0, 0, 128));
            SelectObject(dc, navy);
            MoveToEx(dc, 0, 40, nullptr);
            LineTo(dc, 30, 40);
            break;
        }
        case TEmfDrawing::SavedMapping: {
            SelectObject(dc, GetStockObject(NULL_PEN));
            SelectObject(dc, red);
            SaveDC(dc);
            // Logical x = 0 now maps to 0 - (-100) = 100, so the red rectangle lands on columns
            // 100 to 109.
            SetWindowOrgEx(dc, -100, 0, nullptr);
            Rectangle(dc, 0, 0, 10, 10);
            // -1 names the most recent save. It brings back the origin 0, so the blue rectangle
            // starts at column 0; a player that kept the shifted origin would draw it at 100.
            RestoreDC(dc, -1);
            HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
            SelectObject(dc, blue);
            Rectangle(dc, 0, 20, 10, 30);
            break;
        }
        case TEmfDrawing::Paths: {
            HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
            SelectObject(dc, white);
            SelectObject(dc, GetStockObject(NULL_PEN));
            Rectangle(dc, 0, 0, 320, 160);
            SelectObject(dc, red);
            // Nested squares of lines, both clockwise: a hole by the alternate rule only.
            for (int k = 0; k < 2; ++k) {
                const int x = 10 + 70 * k;
                // Inside the inner square the winding count is 2, which WINDING fills, while
                // ALTERNATE sees an even number of crossings and leaves it open.
                SetPolyFillMode(dc, k == 0 ? ALTERNATE : WINDING);
                BeginPath(dc);
                for (int inset : {0, 15}) {
                    MoveToEx(dc, x + inset, 10 + inset, nullptr);
                    LineTo(dc, x + 60 - inset, 10 + inset);
                    LineTo(dc, x + 60 - inset, 70 - inset);
                    LineTo(dc, x + inset, 70 - inset);
                    // Closing the figure lets the next MoveToEx begin a second one in the same
                    // path, so both squares are filled together.
                    CloseFigure(dc);
                }
                EndPath(dc);
                // FillPath uses up the path, so each turn needs its own BeginPath.
                FillPath(dc);
            }
            // A rectangle in a path.
            BeginPath(dc);
            Rectangle(dc, 250, 90, 310, 100);
            EndPath(dc);
            FillPath(dc);
            HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
            SelectObject(dc, green);
            LOGBRUSH navy{BS_SOLID, RGB(0, 0, 128), 0};
            HPEN wide = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_MITER, 4, &navy, 0, nullptr);
            SelectObject(dc, wide);
            BeginPath(dc);
            MoveToEx(dc, 170, 70, nullptr);
            LineTo(dc, 200, 10);
            LineTo(dc, 230, 70);
            CloseFigure(dc);
            const POINT curve[3] = {{250, 10}, {300, 10}, {300, 70}};
            MoveToEx(dc, 240, 70, nullptr);
            // The curve starts at the current position (240, 70), so three points are enough: two
            // control points and the end.
            PolyBezierTo(dc, curve, 3);
            CloseFigure(dc);
            Ellipse(dc, 20, 90, 100, 150);
            EndPath(dc);
            // Fills with green and outlines with the navy pen in one call. The fill mode is still
            // WINDING from the loop, but these three figures do not overlap, so the rule makes no
            // difference.
            StrokeAndFillPath(dc);
            LOGBRUSH blue{BS_SOLID, RGB(0, 0, 255), 0};
            HPEN bluePen =
                ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 5, &blue, 0, nullptr);
            SelectObject(dc, bluePen);
            BeginPath(dc);
            // Small coordinates: libEMF writes the 16-bit records.
            const POINT zigzag[4] = {{120, 100}, {150, 140}, {180, 100}, {210, 140}};
            Polyline(dc, zigzag, 4);
            const POINT wave[4] = {{230, 120}, {250, 80}, {270, 160}, {290, 120}};
            PolyBezier(dc, wave, 4);
            // The arc runs counterclockwise, the default direction, from the right end of its box
            // to the left, so it is the upper half of the ellipse.
            Arc(dc, 110, 85, 160, 135, 160, 110, 110, 110);
            EndPath(dc);
            StrokePath(dc);
            break;
        }
        case TEmfDrawing::Pens: {
            HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
            SelectObject(dc, white);
            SelectObject(dc, GetStockObject(NULL_PEN));
            Rectangle(dc, 0, 0, 320, 160);
            LOGBRUSH blue{BS_SOLID, RGB(0, 0, 255), 0};
            const DWORD caps[3] = {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT};
            const DWORD joins[3] = {PS_JOIN_ROUND, PS_JOIN_BEVEL, PS_JOIN_MITER};
            for (int k = 0; k < 3; ++k) {
                // Caps vary here with the join fixed, and joins vary below with flat caps, so a
                // difference between columns has one cause. At width 12 a round or square cap
                // reaches 6 units past the line's end.
                HPEN cap = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | caps[k] | PS_JOIN_ROUND, 12, &blue, 0, nullptr);
                SelectObject(dc, cap);
                const POINT line[2] = {{30 + 100 * k, 25}, {90 + 100 * k, 25}};
                Polyline(dc, line, 2);
                HPEN join = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | joins[k], 12, &blue, 0, nullptr);
                SelectObject(dc, join);
                const POINT vee[3] = {{25 + 100 * k, 110}, {60 + 100 * k, 60}, {95 + 100 * k, 110}};
                Polyline(dc, vee, 3);
            }
            // Lengths alternate dash and gap, 48 units a cycle. The 280-unit line holds five
            // cycles and 40 units more, so it ends exactly with a short dash.
            const DWORD dashes[4] = {24, 8, 8, 8};
            HPEN user = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 6, &blue, 4, dashes);
            SelectObject(dc, user);
            const POINT dashed[2] = {{20, 140}, {300, 140}};
            Polyline(dc, dashed, 2);
            break;
        }
    }
    HENHMETAFILE m = CloseEnhMetaFile(dc);
    if (!m) return false;
    // This releases only the handle; the file at Path stays for the test to load.
    DeleteEnhMetaFile(m);
    return true;
}

#else

bool HaveEmfWriter() { return false; }
// Without libEMF nothing is written, so callers ask HaveEmfWriter first and skip their test.
bool WriteEmf(const std::string&, TEmfDrawing) { return false; }

#endif

}  // namespace plat::testing
