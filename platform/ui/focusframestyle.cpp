#include "platform/ui/focusframestyle.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>
#include <cstddef>

#include "platform/gdi/bitmap.h"
#include "platform/ui/qtinternal.h"

namespace plat {

namespace {

// The property of a form's window that asks for focus frames round its lists, trees, grids and edits.
constexpr char kFramesFocusProperty[] = "qmFramesFocus";

// Whether the widget holds the focus in a window that frames it (the widget's own window or a
// window it lies in).
bool FramedFocus(const QStyleOption* Option, const QWidget* Widget) {
    if (!Option || !(Option->state & QStyle::State_HasFocus)) return false;
    for (const QWidget* w = Widget; w; w = w->parentWidget())
        if (w->property(kFramesFocusProperty).toBool()) return true;
    return false;
}

// A line edit that is the text part of a combo box or a spin box.
bool EditOfAnOwner(const QWidget* Edit) {
    const QWidget* owner = Edit->parentWidget();
    return qobject_cast<const QComboBox*>(owner) || qobject_cast<const QAbstractSpinBox*>(owner);
}

class TClearFocusStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                       const QWidget* Widget) const override {
        // A line edit holding a framed focus: its box inside a frame two pixels wide (the edit of a
        // combo box or a spin box is framed by its owner, which draws its own box).
        if (Element == PE_PanelLineEdit && qobject_cast<const QLineEdit*>(Widget) && !EditOfAnOwner(Widget) &&
            FramedFocus(Option, Widget)) {
            Painter->fillRect(Option->rect.adjusted(2, 2, -2, -2), Option->palette.brush(QPalette::Base));
            DrawFocusFrame(*Painter, Option->rect, Option->palette, 2);
            return;
        }
        if (Element != PE_FrameFocusRect) return QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
        // As the desktop's style: shown once the keyboard has moved the focus in the window.
        if (Option->state & State_KeyboardFocusChange) DrawFocusFrame(*Painter, Option->rect, Option->palette, 1);
    }

    QRect subElementRect(SubElement Element, const QStyleOption* Option, const QWidget* Widget) const override {
        // The text of a line edit holding a framed focus keeps inside the frame (the edit of a combo
        // box or a spin box has none: its text keeps its box).
        if (Element == SE_LineEditContents && qobject_cast<const QLineEdit*>(Widget) && !EditOfAnOwner(Widget) &&
            FramedFocus(Option, Widget))
            return visualRect(Option->direction, Option->rect, Option->rect.adjusted(2, 2, -2, -2));
        return QProxyStyle::subElementRect(Element, Option, Widget);
    }

    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override {
        // A list, tree or grid holding a framed focus (taken by the keyboard or the mouse): its
        // frame two pixels wide in the highlight colour instead of the usual one.
        if (Element == CE_ShapedFrame && qobject_cast<const QAbstractItemView*>(Widget) &&
            FramedFocus(Option, Widget)) {
            DrawFocusFrame(*Painter, Option->rect, Option->palette, 2);
            return;
        }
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
        // A combo box shows the focus by a shade of its border only, a tool button (a file
        // browser's view buttons, a speed button) by a thin line round its icon: a frame just
        // inside them.
        if ((Control == CC_ComboBox || Control == CC_ToolButton) && (Option->state & State_HasFocus) &&
            (Option->state & State_KeyboardFocusChange))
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

void FrameFocusIn(QWidget& Window) {
    Window.setProperty(kFramesFocusProperty, true);
    // The items of the lists and trees laid out now, while the window is being made: a view shown
    // with a current item scrolls to it at its first show, by this layout.
    for (QAbstractItemView* view : Window.findChildren<QAbstractItemView*>()) view->doItemsLayout();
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

TFocusPart FocusedPart() {
    TFocusPart part;
    QWidget* w = QApplication::focusWidget();
    if (!w) return part;
    part.Name = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
    // Shown: itself and every parent visible, and some of it inside each parent's area.
    bool inside = w->isVisible();
    QRect r = w->rect();
    for (QWidget* c = w; inside && c->parentWidget() && !c->isWindow(); c = c->parentWidget()) {
        r = r.translated(c->pos()).intersected(c->parentWidget()->rect());
        inside = !r.isEmpty();
    }
    part.Showing = inside;
    part.Enabled = w->isEnabled();
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    part.Bounds = TRect{at.x(), at.y(), at.x() + w->width(), at.y() + w->height()};
    return part;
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
