#include "platform/ui/focusframestyle.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace plat {

namespace {

class TClearFocusStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                       const QWidget* Widget) const override {
        if (Element != PE_FrameFocusRect) return QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
        // As the desktop's style: shown once the keyboard has moved the focus in the window.
        if (Option->state & State_KeyboardFocusChange) Frame(Option->rect, Option->palette, Painter);
    }

    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override {
        QProxyStyle::drawControl(Element, Option, Painter, Widget);
        // Push buttons show the focus only as a tint of their border: a frame inside them.
        if (Element == CE_PushButton && (Option->state & State_HasFocus) && (Option->state & State_KeyboardFocusChange))
            Frame(Option->rect.adjusted(3, 3, -3, -3), Option->palette, Painter);
    }

private:
    static void Frame(const QRect& R, const QPalette& Palette, QPainter* Painter) {
        if (R.width() < 2 || R.height() < 2) return;
        Painter->save();
        Painter->setRenderHint(QPainter::Antialiasing, false);
        Painter->setBrush(Qt::NoBrush);
        Painter->setPen(QPen(Palette.color(QPalette::Highlight), 1, Qt::SolidLine));
        Painter->drawRect(R.adjusted(0, 0, -1, -1));
        Painter->restore();
    }
};

}  // namespace

void InstallClearFocusFrames() {
    // The application takes the style and frees it with itself.
    QApplication::setStyle(new TClearFocusStyle);
}

}  // namespace plat
