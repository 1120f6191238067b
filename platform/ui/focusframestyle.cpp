#include "platform/ui/focusframestyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>
#include <cstddef>

#include "platform/gdi/bitmap.h"
#include "platform/ui/qtinternal.h"

namespace plat {

namespace {

class TClearFocusStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                       const QWidget* Widget) const override {
        if (Element != PE_FrameFocusRect) return QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
        // As the desktop's style: shown once the keyboard has moved the focus in the window.
        if (Option->state & State_KeyboardFocusChange) DrawFocusFrame(*Painter, Option->rect, Option->palette, 1);
    }

    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override {
        QProxyStyle::drawControl(Element, Option, Painter, Widget);
        // Push buttons show the focus only as a tint of their border, the current tab as a pale
        // tint of its face: a frame inside them.
        if ((Element == CE_PushButton || Element == CE_TabBarTab) && (Option->state & State_HasFocus) &&
            (Option->state & State_KeyboardFocusChange))
            DrawFocusFrame(*Painter, Option->rect.adjusted(3, 3, -3, -3), Option->palette, 1);
    }

    void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option, QPainter* Painter,
                            const QWidget* Widget) const override {
        QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
        // A combo box shows the focus by a shade of its border only: a frame just inside it.
        if (Control == CC_ComboBox && (Option->state & State_HasFocus) && (Option->state & State_KeyboardFocusChange))
            DrawFocusFrame(*Painter, Option->rect.adjusted(1, 1, -1, -1), Option->palette, 2);
    }
};

}  // namespace

void DrawFocusFrame(QPainter& Painter, const QRect& R, const QPalette& Palette, int Width) {
    if (R.width() < 2 * Width || R.height() < 2 * Width) return;
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(Palette.color(QPalette::Highlight));
    // Four bars inside the rectangle, Width pixels thick.
    Painter.drawRect(R.left(), R.top(), R.width(), Width);
    Painter.drawRect(R.left(), R.bottom() + 1 - Width, R.width(), Width);
    Painter.drawRect(R.left(), R.top(), Width, R.height());
    Painter.drawRect(R.right() + 1 - Width, R.top(), Width, R.height());
    Painter.restore();
}

void InstallClearFocusFrames() {
    // The application takes the style and frees it with itself.
    QApplication::setStyle(new TClearFocusStyle);
}

TColor FocusFrameColor() {
    const QColor c = QApplication::palette().color(QPalette::Highlight);
    return RGB(c.red(), c.green(), c.blue());
}

TWinControl* FocusedControl() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto* bridge = dynamic_cast<TWidgetBridge*>(w)) return &bridge->Control;
    return nullptr;
}

void GrabControl(TWinControl& Control, TBitmap& Bitmap) {
    const QImage img = BridgeOf(Control)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Bitmap.SetPixelFormat(pf24bit);
    Bitmap.SetSize(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        uint8_t* d = Bitmap.ScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            uint8_t* p = d + ptrdiff_t(x) * 3;  // blue, green, red
            p[0] = static_cast<uint8_t>(s[x]);
            p[1] = static_cast<uint8_t>(s[x] >> 8);
            p[2] = static_cast<uint8_t>(s[x] >> 16);
        }
    }
}

}  // namespace plat
