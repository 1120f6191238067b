/*
 * Builds container controls and a slider, most of them on toolkit widgets that sit on the
 * control's own bridge widget. The panel paints itself; the group box, status bar and track bar
 * refit their inner widgets when WM_SIZE arrives. Panel and group box answer through AlignRect the
 * area left for aligned children, and call Realign when a setter changes it. The scroll box moves
 * its children itself: FPos holds how far they are shifted, and ControlsChanged, a resize or a
 * scroll message leads to new bars or positions.
 */
#include "platform/ui/extctrls.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>

#include "platform/ui/qtinternal.h"
#include "platform/ui/stdctrlsqt.h"

namespace plat {

// --- TPanel

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 41); }

// AlignRect depends on the bevel, so the children are realigned as well as the panel repainted.
void TPanel::SetBevelOuter(TBevelCut Value) {
    FBevelOuter = Value;
    Realign();
    Invalidate();
}

void TPanel::SetBorderWidth(int32_t Value) {
    FBorderWidth = std::max(Value, 0);
    Realign();
    Invalidate();
}

TRect TPanel::AlignRect() const {
    // The bevel line takes one pixel on each side. With a bevel and a border of 4 the inset is 5,
    // so a client area of 185 by 41 leaves 5, 5, 180, 36.
    const int32_t inset = FBorderWidth + (FBevelOuter != bvNone ? 1 : 0);
    TRect r = ClientRect();
    r.Left += inset;
    r.Top += inset;
    // A panel narrower than two insets gives an empty rectangle, not one with its right edge left
    // of its left edge.
    r.Right = std::max(r.Left, r.Right - inset);
    r.Bottom = std::max(r.Top, r.Bottom - inset);
    return r;
}

void TPanel::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    Invalidate();
}

void TPanel::Paint() {
    TPaintCanvas& c = *Canvas();
    const int32_t w = ClientWidth(), h = ClientHeight();
    if (FBevelOuter != bvNone && w > 0 && h > 0) {
        // The light colour goes up the left edge and along the top, the dark one down the right
        // and back along the bottom; a lowered bevel swaps the two.
        const TColor light = FBevelOuter == bvRaised ? clBtnHighlight : clBtnShadow;
        const TColor dark = FBevelOuter == bvRaised ? clBtnShadow : clBtnHighlight;
        c.Pen.Color = light;
        c.MoveTo(0, h - 1);
        c.LineTo(0, 0);
        c.LineTo(w - 1, 0);
        c.Pen.Color = dark;
        c.LineTo(w - 1, h - 1);
        c.LineTo(0, h - 1);  // the bottom-left corner keeps the light edge
    }
    if (!Caption().empty()) {
        const TSize s = c.TextExtent(Caption());
        // The caption is drawn without filling its background; the solid brush is put back for
        // whatever draws on this canvas next.
        c.Brush.Style = bsClear;
        c.TextOut((w - s.cx) / 2, (h - s.cy) / 2, Caption());
        c.Brush.Style = bsSolid;
    }
}

// --- TGroupBox

QGroupBox* GroupBoxOf(TGroupBox& Box) { return Box.FBox; }

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) {
    FBox = new QGroupBox(BridgeOf(*this));
    // The box only draws the frame and title: mouse events pass through it as if it were not
    // there.
    FBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    FBox->setGeometry(0, 0, ClientWidth(), ClientHeight());
    FBox->show();
    SetBounds(0, 0, 185, 105);
}

TGroupBox::~TGroupBox() { delete FBox; }

void TGroupBox::WndProc(TMessage& Message) {
    // FBox is null until the constructor has made the box, so an earlier size message goes to the
    // base class only.
    if (Message.Msg == WM_SIZE && FBox) FBox->setGeometry(0, 0, ClientWidth(), ClientHeight());
    TWinControl::WndProc(Message);
}

void TGroupBox::SetCaption(const std::string& Value) {
    TWinControl::SetCaption(Value);
    FBox->setTitle(QString::fromStdString(Value));
    // The title takes room from the frame's contents, so AlignRect may have changed.
    Realign();
}

TRect TGroupBox::AlignRect() const {
    // The frame's contents rectangle as the style draws it.
    QStyleOptionGroupBox opt;
    opt.initFrom(FBox);
    // The rectangle comes from the present client size, not from the box, so the answer holds even
    // if the box has not been resized yet.
    opt.rect = QRect(0, 0, ClientWidth(), ClientHeight());
    opt.text = FBox->title();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opt.lineWidth = 1;
    const QRect frame = FBox->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, FBox);
    if (!frame.isValid()) return ClientRect();
    // QRect's right and bottom are the last pixels inside, TRect's lie one past them: a frame from
    // 3 with width 100 has right() 102 and gives 103.
    return TRect{frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1};
}

// --- TStatusBar

struct TStatusBar::TQt {
    QLabel* Simple = nullptr;
    // Labels[i] shows FPanels[i]. Both lists must grow and be emptied together, as Layout uses one
    // index for both.
    std::vector<QLabel*> Labels;
};

void TStatusPanel::SetText(const std::string& Value) {
    FText = Value;
    FBar.Layout();
}

void TStatusPanel::SetWidth(int32_t Value) {
    FWidth = std::max(Value, 0);
    FBar.Layout();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner), FQt(std::make_unique<TQt>()) {
    FQt->Simple = new QLabel(BridgeOf(*this));
    FQt->Simple->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FQt->Simple->hide();
    SetBounds(0, 0, 185, 19);
    SetAlign(alBottom);
}

TStatusBar::~TStatusBar() {
    // A deleted widget leaves its parent's child list, so the bridge does not free these labels a
    // second time.
    for (QLabel* l : FQt->Labels) delete l;
    delete FQt->Simple;
}

TStatusPanel* TStatusBar::AddPanel() {
    // The panel's constructor is private to this friend class, which rules out make_unique.
    FPanels.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(*this)));
    auto* l = new QLabel(BridgeOf(*this));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FQt->Labels.push_back(l);
    // Runs only after the label is in its list, because Layout looks up a label for each panel.
    Layout();
    // The panel is held by pointer, so this address stays good while the list grows, until
    // ClearPanels or the bar's end.
    return FPanels.back().get();
}

TStatusPanel* TStatusBar::Panels(int32_t Index) const {
    if (Index < 0 || Index >= PanelCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return FPanels[static_cast<size_t>(Index)].get();
}

void TStatusBar::ClearPanels() {
    // Panel pointers handed out earlier by AddPanel or Panels are dead after this call.
    for (QLabel* l : FQt->Labels) delete l;
    FQt->Labels.clear();
    FPanels.clear();
    Layout();
}

void TStatusBar::SetSimplePanel(bool Value) {
    FSimplePanel = Value;
    Layout();
}

void TStatusBar::SetSimpleText(const std::string& Value) {
    FSimpleText = Value;
    Layout();
}

void TStatusBar::Layout() {
    const int w = ClientWidth(), h = ClientHeight();
    FQt->Simple->setText(QString::fromStdString(FSimpleText));
    FQt->Simple->setGeometry(0, 0, w, h);
    FQt->Simple->setVisible(FSimplePanel);
    int x = 0;
    for (size_t i = 0; i < FPanels.size(); ++i) {
        QLabel* l = FQt->Labels[i];
        const bool last = i + 1 == FPanels.size();
        // Widths are cut at the bar's right edge. On a bar 185 wide, panels of 50, 100 and 50 get
        // 50, 100 and the remaining 35; panels of 150, 100 and 50 get 150, 35 and 0.
        const int pw = last ? std::max(w - x, 0) : std::min(FPanels[i]->Width(), std::max(w - x, 0));
        l->setText(QString::fromStdString(FPanels[i]->Text()));
        l->setGeometry(x, 0, pw, h);
        l->setVisible(!FSimplePanel);
        x += pw;
    }
}

std::string TStatusBar::TextAt(int32_t X) const {
    if (FSimplePanel) return FQt->Simple->text().toStdString();
    // Each label covers its left edge but not its right, so a shared border belongs to the
    // right-hand panel and a label of width 0 is never hit. Beyond the labels the answer is empty.
    for (QLabel* l : FQt->Labels)
        if (X >= l->x() && X < l->x() + l->width()) return l->text().toStdString();
    return {};
}

void TStatusBar::WndProc(TMessage& Message) {
    if (Message.Msg == WM_SIZE && FQt) Layout();
    TWinControl::WndProc(Message);
}

}  // namespace plat

namespace plat {

// --- TScrollBox

TScrollBox::TScrollBox(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 185, 41); }

TSize TScrollBox::ContentSize() const {
    TSize s{0, 0};
    for (int32_t i = 0; i < ControlCount(); ++i) {
        const TControl* c = Controls(i);
        if (!c->Visible()) continue;
        // Children's positions shift with scrolling, so the offset is added back: a child 50 wide
        // placed at 200 stands at 170 after scrolling by 30, and 170 + 50 + 30 is still 250.
        s.cx = std::max(s.cx, c->Left() + c->Width() + FPos[SB_HORZ]);
        s.cy = std::max(s.cy, c->Top() + c->Height() + FPos[SB_VERT]);
    }
    return s;
}

void TScrollBox::ControlsChanged() {
    // While SetScrollPosition moves the children one by one, some are shifted and some not, so a
    // measure taken then would be wrong.
    if (!FScrolling) UpdateBars();
}

void TScrollBox::UpdateBars() {
    const TSize content = ContentSize();
    // Showing one bar narrows the room for the other: settle in two rounds.
    for (int round = 0; round < 2; ++round) {
        ShowScrollBar(SB_HORZ, content.cx > ClientWidth());
        ShowScrollBar(SB_VERT, content.cy > ClientHeight());
    }
    const int32_t extent[2] = {content.cx, content.cy};
    const int32_t page[2] = {ClientWidth(), ClientHeight()};
    for (int32_t bar : {SB_HORZ, SB_VERT}) {
        const int32_t last = std::max(extent[bar] - page[bar], 0);
        // Shrunken content or a larger client area can leave the position past the end. Moving it
        // back does not change the measured content, since each child's place plus offset stays
        // the same.
        if (FPos[bar] > last) SetScrollPosition(bar, last);
        TScrollInfo info;
        info.Min = 0;
        // Max is the last pixel, inclusive. With content 500 and page 200 it is 499, and the
        // furthest position, 499 - 200 + 1, is 300, the same as last.
        info.Max = std::max(extent[bar] - 1, 0);
        info.Page = page[bar];
        info.Pos = FPos[bar];
        SetScrollInfo(bar, info);
    }
}

int32_t TScrollBox::ScrollPosition(int32_t Bar) const { return Bar == SB_HORZ || Bar == SB_VERT ? FPos[Bar] : 0; }

void TScrollBox::SetScrollPosition(int32_t Bar, int32_t Pos) {
    if (Bar != SB_HORZ && Bar != SB_VERT) return;
    const TSize content = ContentSize();
    const int32_t extent = Bar == SB_HORZ ? content.cx : content.cy;
    const int32_t page = Bar == SB_HORZ ? ClientWidth() : ClientHeight();
    // Callers may pass a position beyond either end; content that fits the page allows only 0.
    Pos = std::clamp(Pos, 0, std::max(extent - page, 0));
    const int32_t delta = Pos - FPos[Bar];
    if (delta == 0) return;
    FPos[Bar] = Pos;
    FScrolling = true;
    // Clears the mark on every way out, also when moving a child throws; otherwise ControlsChanged
    // would stay silent for good.
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FScrolling};
    for (int32_t i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (Bar == SB_HORZ)
            c->SetLeft(c->Left() - delta);
        else
            c->SetTop(c->Top() - delta);
    }
    TWinControl::SetScrollPos(Bar, Pos);
    Invalidate();
}

void TScrollBox::ScrollInView(TControl* Control) {
    if (!Control || Control->Parent() != this) return;
    auto bring = [this](int32_t Bar, int32_t Start, int32_t Size, int32_t Page) {
        if (Start < 0)
            SetScrollPosition(Bar, FPos[Bar] + Start);
        else if (Start + Size > Page)
            SetScrollPosition(Bar, FPos[Bar] + std::min(Start + Size - Page, Start));
    };
    bring(SB_HORZ, Control->Left(), Control->Width(), ClientWidth());
    bring(SB_VERT, Control->Top(), Control->Height(), ClientHeight());
}

void TScrollBox::WndProc(TMessage& Message) {
    if (Message.Msg == WM_HSCROLL || Message.Msg == WM_VSCROLL) {
        const int32_t bar = Message.Msg == WM_HSCROLL ? SB_HORZ : SB_VERT;
        const int32_t page = bar == SB_HORZ ? ClientWidth() : ClientHeight();
        const int32_t pos = FPos[bar];
        switch (LoWord(Message.WParam)) {
            case SB_LINEUP: SetScrollPosition(bar, pos - 8); break;
            case SB_LINEDOWN: SetScrollPosition(bar, pos + 8); break;
            case SB_PAGEUP: SetScrollPosition(bar, pos - page); break;
            case SB_PAGEDOWN: SetScrollPosition(bar, pos + page); break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION: SetScrollPosition(bar, HiWord(Message.WParam)); break;
            case SB_TOP: SetScrollPosition(bar, 0); break;
            // SetScrollPosition cuts this down to the end of the content.
            case SB_BOTTOM: SetScrollPosition(bar, INT32_MAX); break;
            default: break;
        }
        Message.Result = 0;
        return;
    }
    TWinControl::WndProc(Message);
    if (Message.Msg == WM_SIZE) UpdateBars();
}

// --- TTrackBar

QSlider* SliderOf(TTrackBar& Bar) { return Bar.FSlider; }

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
    SetTabStop(true);
    FSlider = new QSlider(Qt::Horizontal, BridgeOf(*this));
    // Focus given to the control goes on to the slider, which handles the keys.
    BridgeOf(*this)->setFocusProxy(FSlider);
    AdoptInnerWidget(*this, FSlider);
    FSlider->setRange(0, 10);
    FSlider->setTickPosition(QSlider::TicksBelow);
    FSlider->setTickInterval(1);
    // Fires for the user's moves, for SetPosition, and for SetRange when the new range pushes the
    // value. OnChange is looked up at each call, so it may be set or replaced later.
    QObject::connect(FSlider, &QSlider::valueChanged, FSlider, [this](int) {
        if (OnChange) OnChange(this);
    });
    FSlider->show();
    SetBounds(0, 0, 150, 45);
}

TTrackBar::~TTrackBar() {
    // The counterpart of AdoptInnerWidget; it needs the slider still alive.
    ReleaseInnerWidget(*this, FSlider);
    delete FSlider;
}

void TTrackBar::WndProc(TMessage& Message) {
    if (Message.Msg == WM_SIZE && FSlider) FSlider->setGeometry(0, 0, ClientWidth(), ClientHeight());
    TWinControl::WndProc(Message);
}

int32_t TTrackBar::Min() const { return FSlider->minimum(); }
int32_t TTrackBar::Max() const { return FSlider->maximum(); }

// A maximum below the minimum becomes the minimum: 5 and 3 give a range holding only 5.
void TTrackBar::SetRange(int32_t AMin, int32_t AMax) { FSlider->setRange(AMin, std::max(AMin, AMax)); }

int32_t TTrackBar::Position() const { return FSlider->value(); }

void TTrackBar::SetPosition(int32_t Value) { FSlider->setValue(Value); }

void TTrackBar::SetFrequency(int32_t Value) {
    // An interval of 0 makes the slider pick a spacing of its own, so no ticks has to be said
    // through the tick position.
    FSlider->setTickPosition(Value > 0 ? QSlider::TicksBelow : QSlider::NoTicks);
    FSlider->setTickInterval(std::max(Value, 0));
}

bool TTrackBar::Vertical() const { return FSlider->orientation() == Qt::Vertical; }

void TTrackBar::SetVertical(bool Value) { FSlider->setOrientation(Value ? Qt::Vertical : Qt::Horizontal); }

void TTrackBar::SetEnabled(bool Value) {
    TWinControl::SetEnabled(Value);
    FSlider->setEnabled(Value);
}

}  // namespace plat
