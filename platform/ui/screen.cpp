/*
 * Answers questions about the primary screen and the desktop's font, and manages the cursors, with
 * fixed fallback sizes and resolutions when no screen is available. Pictures given to
 * SetCursorImage wait in a table shared by the whole program until CursorOf is asked for their
 * slot and makes a Qt cursor from them. SetCursor puts such a cursor over the whole application
 * through Qt's stack of override cursors, on which it keeps at most one entry of its own. The
 * single TScreen object remembers which one is shown.
 */
#include "platform/ui/screen.h"

#include <QApplication>
#include <QBitmap>
#include <QFont>
#include <QFontInfo>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "platform/ui/paintsurface.h"
#include "platform/ui/qtinternal.h"

namespace plat {

namespace {

// A cursor of the program's own: its picture, and the toolkit's cursor made from it at its first use
// (making one takes its mask and costs more than the picture; a control makes the program's cursors
// by the dozen and shows one or two).
struct TOwnCursor {
    QPixmap Picture;
    int32_t HotX = 0;
    int32_t HotY = 0;
    std::optional<QCursor> Made;
};

// Made at the first call, so it does not depend on the order in which static objects of other
// files are set up.
std::map<TCursor, TOwnCursor>& CursorTable() {
    static std::map<TCursor, TOwnCursor> t;
    return t;
}

// Null without an application object or without a screen; the methods of TScreen then return their
// fallback values.
QScreen* Primary() { return QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr; }

}  // namespace

// The fixed shapes are tried first, so a number handled in the switch never reaches the program's
// table. A number found in neither gives the arrow.
QCursor CursorOf(TCursor C) {
    switch (C) {
        case crNone: return QCursor(Qt::BlankCursor);
        case crCross: return QCursor(Qt::CrossCursor);
        case crIBeam: return QCursor(Qt::IBeamCursor);
        case crSizeNESW: return QCursor(Qt::SizeBDiagCursor);
        case crSizeNS: return QCursor(Qt::SizeVerCursor);
        case crSizeNWSE: return QCursor(Qt::SizeFDiagCursor);
        case crSizeWE: return QCursor(Qt::SizeHorCursor);
        case crUpArrow: return QCursor(Qt::UpArrowCursor);
        case crHourGlass:
        case crSQLWait: return QCursor(Qt::WaitCursor);
        case crDrag:
        case crMultiDrag: return QCursor(Qt::DragCopyCursor);
        case crNoDrop:
        case crNo: return QCursor(Qt::ForbiddenCursor);
        case crHSplit: return QCursor(Qt::SplitHCursor);
        case crVSplit: return QCursor(Qt::SplitVCursor);
        case crAppStart: return QCursor(Qt::BusyCursor);
        case crHelp: return QCursor(Qt::WhatsThisCursor);
        case crHandPoint: return QCursor(Qt::PointingHandCursor);
        case crSizeAll: return QCursor(Qt::SizeAllCursor);
        default: break;
    }
    auto it = CursorTable().find(C);
    if (it == CursorTable().end()) return QCursor(Qt::ArrowCursor);
    TOwnCursor& own = it->second;
    // The cursor is kept in the table entry, so later requests for the same slot copy it instead
    // of making it again.
    if (!own.Made) own.Made.emplace(own.Picture, own.HotX, own.HotY);
    return *own.Made;
}

int32_t GetSystemMetrics(int32_t Index) {
    const bool gui = QApplication::instance() != nullptr;
    switch (Index) {
        case SM_CXSCREEN: return Screen().Width();
        case SM_CYSCREEN: return Screen().Height();
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return gui ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
        case SM_REMOTESESSION:  // never a remote session
        default: return 0;
    }
}

int32_t TScreen::Width() const {
    QScreen* s = Primary();
    return s ? s->geometry().width() : 1024;
}
int32_t TScreen::Height() const {
    QScreen* s = Primary();
    return s ? s->geometry().height() : 768;
}
int32_t TScreen::PixelsPerInch() const {
    QScreen* s = Primary();
    // Qt gives the resolution as a fraction; it is rounded to the nearest whole number, so 95.6
    // becomes 96.
    return s ? static_cast<int32_t>(std::lround(s->logicalDotsPerInchX())) : 96;
}
int32_t TScreen::PixelsPerInchY() const {
    QScreen* s = Primary();
    return s ? static_cast<int32_t>(std::lround(s->logicalDotsPerInchY())) : 96;
}
int32_t TScreen::BitsPerPixel() const {
    QScreen* s = Primary();
    return s ? s->depth() : 24;
}

void TScreen::SetCursorImage(TCursor Index, const TBitmap& Image, int32_t HotX, int32_t HotY) {
    // A pixmap needs the GUI application, so without one the call does nothing, as it does for an
    // empty image or a slot of 0 or below.
    if (Index <= 0 || Image.Empty() || !QGuiApplication::instance()) return;
    QImage img(Image.Width(), Image.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < Image.Height(); ++y) {
        auto* d = reinterpret_cast<uint32_t*>(img.scanLine(y));
        const uint8_t* row = Image.ScanLine(y);
        for (int x = 0; x < Image.Width(); ++x) {
            if (Image.BitsPerPixel() == 32) {
                const uint8_t* p = row + ptrdiff_t(x) * 4;
                // The bytes lie as blue, green, red, opacity and are packed into one ARGB value:
                // 00 00 FF 80 becomes 0x80FF0000, a half-transparent red.
                d[x] = (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            } else {
                const uint32_t px = ReadBitmapPixel(Image, x, y) & 0xFFFFFF;
                // Only at 1 bit per pixel does black become transparent (0). At other depths it
                // stays opaque black, 0xFF000000.
                d[x] = px == 0 && Image.BitsPerPixel() == 1 ? 0 : (0xFF000000u | px);
            }
        }
    }
    // The empty last field drops a cursor made from the slot's former picture, so the next
    // CursorOf uses the new one.
    CursorTable()[Index] = TOwnCursor{QPixmap::fromImage(img), HotX, HotY, std::nullopt};
}

bool TScreen::HasCursor(TCursor Index) const { return CursorTable().count(Index) != 0; }

void TScreen::SetCursor(TCursor Value) {
    // Setting the same cursor again must not touch Qt's stack. Nested TScreenCursorScope objects
    // with one cursor therefore cost nothing, and the inner one's end leaves the cursor in place.
    if (Value == FCursor) return;
    if (QGuiApplication::instance()) {
        // The old entry is taken off before the new one goes on. From crDefault to crHourGlass
        // pushes one, on to crCross pops and pushes, and back to crDefault pops, which leaves the
        // stack as it was.
        if (FCursor != crDefault) QGuiApplication::restoreOverrideCursor();
        if (Value != crDefault) QGuiApplication::setOverrideCursor(CursorOf(Value));
    }
    FCursor = Value;
}

bool GetMessageFont(TFont& Font) {
    // The cast demands a widget application, since fonts by widget class belong to QApplication; a
    // plain core or GUI application gives false.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    const QFont f = QApplication::font("QMessageBox");
    // The size as the font is drawn, in pixels: a size given in points is converted by the screen.
    const int pixels = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    Font.Name = f.family().toStdString();
    Font.PixelsPerInch = Screen().PixelsPerInchY();
    // The height in pixels is stored negated: 13 pixels give -13. The max keeps it at -1 or below,
    // so it never becomes 0.
    Font.Height = -std::max(1, pixels);
    // Cleared first, because the lines below only add styles and would keep those Font came with.
    Font.Style = TFontStyles();
    if (f.bold()) Font.Style.Include(fsBold);
    if (f.italic()) Font.Style.Include(fsItalic);
    if (f.underline()) Font.Style.Include(fsUnderline);
    if (f.strikeOut()) Font.Style.Include(fsStrikeOut);
    return true;
}

// One object for the whole program: TScreenCursorScope saves and restores the cursor through it,
// which works only if all callers share the same FCursor.
TScreen& Screen() {
    static TScreen s;
    return s;
}

}  // namespace plat
