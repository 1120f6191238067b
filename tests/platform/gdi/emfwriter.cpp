// libEMF's header brings the desktop API's names, so it stays in this file alone.
#include "tests/platform/gdi/emfwriter.h"

#ifdef QM_HAVE_LIBEMF
#include <libEMF/emf.h>
#endif

namespace plat::testing {

#ifdef QM_HAVE_LIBEMF

bool HaveEmfWriter() { return true; }

bool WriteEmf(const std::string& Path, TEmfDrawing Drawing) {
    RECT frame{0, 0, 10000, 5000};
    HDC dc = CreateEnhMetaFileA(0, Path.c_str(), &frame, "quillmark test\0\0");
    if (!dc) return false;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    switch (Drawing) {
        case TEmfDrawing::Shapes: {
            SelectObject(dc, red);
            SelectObject(dc, GetStockObject(NULL_PEN));
            Rectangle(dc, 2, 3, 12, 9);
            HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
            SelectObject(dc, blue);
            MoveToEx(dc, 0, 15, nullptr);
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
            SetWindowOrgEx(dc, -100, 0, nullptr);
            Rectangle(dc, 0, 0, 10, 10);
            RestoreDC(dc, -1);
            HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
            SelectObject(dc, blue);
            Rectangle(dc, 0, 20, 10, 30);
            break;
        }
    }
    HENHMETAFILE m = CloseEnhMetaFile(dc);
    if (!m) return false;
    DeleteEnhMetaFile(m);
    return true;
}

#else

bool HaveEmfWriter() { return false; }
bool WriteEmf(const std::string&, TEmfDrawing) { return false; }

#endif

}  // namespace plat::testing
