// Layer-internal (includes Qt): the widget behind a windowed control and cursor shapes.
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/ui/controls.h"

class QMenuBar;
class QPainter;
class QPalette;
class QScrollBar;

namespace plat {

QCursor CursorOf(TCursor Cursor);

// The program's mark of the keyboard focus: a frame Width pixels thick in the highlight colour,
// inside R.
void DrawFocusFrame(QPainter& Painter, const QRect& R, const QPalette& Palette, int Width);
// Frames the focus of the window's lists, trees, grids and line edits (those it gets later too) in
// the highlight colour, drawn by the application's style.
void FrameFocusIn(QWidget& Window);

// A hint's text in the lines it shows in near the widget: about eighty characters a line and no
// wider than the widget's screen, broken at spaces and inside a word longer than a line.
QString HintLines(const QString& Text, const QWidget& Near);

// A BMP file made of a packed DIB: the file header is prepended. Empty when the DIB's header does
// not describe a size that fits in the data.
QByteArray BmpFileOfDib(const std::vector<uint8_t>& Dib);

// Translates Qt's events into the control's handlers and keeps the window's pixels.
class TWidgetBridge : public QWidget {
public:
    TWidgetBridge(TWinControl& Control, bool TopLevel);
    ~TWidgetBridge() override;

    TWinControl& Control;
    const bool TopLevel;
    // The client area's pixels, RGB32, made or resized at their first use after a size change:
    // a form laid out in many steps before it is shown makes them once, at its last size.
    QImage& Pixels();
    QRegion Invalid;  // client rectangles that Paint must redraw
    bool Painting = false;
    bool InPaintEvent = false;
    bool Dying = false;  // the control's destructor has begun: no more events reach it
    QScrollBar* Bars[2] = {nullptr, nullptr};
    bool BarShown[2] = {false, false};
    std::unique_ptr<TPaintCanvas> Canvas;
    TControl* Captured = nullptr;  // mouse capture
    TControl* Hover = nullptr;     // graphic child under the mouse
    int WheelRest = 0;

    QMenuBar* MenuBar = nullptr;     // a form's main menu, above the client area
    QObject* InnerFilter = nullptr;  // see AdoptInnerWidget
    QSize ClientSize() const;
    int MenuHeight() const;
    // Where the client area's (0, 0) lies in the widget: below the menu bar.
    QPoint Origin() const;
    void Relayout();             // places the bars; a new client size invalidates the pixels
    void Shown(const QRect& R);  // pixels written outside a paint
    // Runs the control's painting over the invalid region into the backing image; the window
    // shows it at its next paint event.
    void PaintInvalid();
    void Forget(TControl* C);  // a child left
    // The pointer grab of a capture: one bridge at a time holds it (taking it moves it here).
    void GrabMouse();
    void ReleaseGrab();  // nothing unless this bridge holds the grab
    static TWidgetBridge* GrabHolder();
    void EnsureBar(int Bar);

protected:
    bool event(QEvent* E) override;
    void paintEvent(QPaintEvent* E) override;
    void resizeEvent(QResizeEvent* E) override;
    void mousePressEvent(QMouseEvent* E) override;
    void mouseReleaseEvent(QMouseEvent* E) override;
    void mouseMoveEvent(QMouseEvent* E) override;
    void mouseDoubleClickEvent(QMouseEvent* E) override;
    void wheelEvent(QWheelEvent* E) override;
    void enterEvent(QEnterEvent* E) override;
    void leaveEvent(QEvent* E) override;
    void keyPressEvent(QKeyEvent* E) override;
    void keyReleaseEvent(QKeyEvent* E) override;
    void inputMethodEvent(QInputMethodEvent* E) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery Query) const override;
    void focusInEvent(QFocusEvent* E) override;
    void focusOutEvent(QFocusEvent* E) override;
    void closeEvent(QCloseEvent* E) override;

private:
    QImage Backing;    // see Pixels
    QSize PixelsSize;  // the client size at the last Relayout, which Pixels gives the image
    TControl* Target(const QPoint& P) const;
    void Hovered(TControl* C);
};

TWidgetBridge* BridgeOf(TWinControl& Control);
// The toolkit widget is part of the control: its focus and keys reach the control's handlers.
void AdoptInnerWidget(TWinControl& Control, QWidget* Inner);
// Called by the control's destructor before it frees the widget: its last focus change is no
// longer the control's.
void ReleaseInnerWidget(TWinControl& Control, QWidget* Inner);

}  // namespace plat

namespace plat {
// Made and freed by the application object on the main thread: the receiver of posted messages.
void StartMessageDispatch();
void StopMessageDispatch();
}  // namespace plat
