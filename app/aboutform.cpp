/*
 * Builds a fixed-size dialog in code: a lowered panel around a self-painted picture, a raised
 * panel of caption and value labels, and an OK button. The constructor does the layout in pixels;
 * Text makes the labels and MakeLink dresses two of them as links, whose click handlers pass
 * constant URLs to the shell. The form owns the controls it creates, while a control's parent
 * decides where it appears.
 */
#include "app/aboutform.h"

#include <algorithm>

#include "platform/ui/buttons.h"
#include "platform/ui/controls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell.h"

namespace quillmark {

// The constructor leaves this alone; the destructor clears it when it points to the form going
// away.
TFormAbout* FormAbout = nullptr;

namespace {

// The about picture, 300 x 200: a quill over lines of writing on a pale page.
class TAboutPicture : public plat::TGraphicControl {
public:
    using plat::TGraphicControl::TGraphicControl;
    void Paint() override {
        plat::TPaintCanvas& c = *Canvas();
        c.Pen.Width = 1;
        c.Brush.Style = plat::bsSolid;
        c.Brush.Color = plat::RGB(246, 242, 228);
        c.Pen.Color = plat::RGB(246, 242, 228);
        c.FillRect(plat::TRect{0, 0, Width(), Height()});
        // Lines of writing.
        c.Pen.Color = plat::RGB(150, 160, 190);
        // At 300 x 200 the loop draws six rows, y = 60, 82, 104, 126, 148 and 170. y % 3 runs
        // through 0, 1, 2 twice, so the rows end at x = 270, 245 and 220 in turn, which gives the
        // ragged edge of writing.
        for (int y = 60; y < Height() - 20; y += 22) {
            c.MoveTo(30, y);
            c.LineTo(Width() - 30 - (y % 3) * 25, y);
        }
        // The feather: a vane and its shaft.
        c.Brush.Color = plat::RGB(40, 80, 150);
        c.Pen.Color = plat::RGB(20, 40, 90);
        // The feather, shaft and drop have fixed coordinates made for 300 x 200; unlike the rows
        // they do not follow the control's size.
        c.Polygon({{250, 20}, {280, 35}, {200, 130}, {150, 170}, {170, 120}});
        c.Pen.Width = 2;
        c.MoveTo(265, 28);
        c.LineTo(140, 182);
        // A drop of ink at the nib.
        c.Brush.Color = plat::RGB(20, 20, 40);
        c.Pen.Width = 1;
        c.Ellipse(132, 178, 144, 190);
        c.Brush.Style = plat::bsClear;
        c.Font.Color = plat::RGB(40, 60, 110);
        c.Font.Height = -20;
        c.Font.Style = plat::TFontStyles{plat::fsBold};
        c.TextOut(30, 18, kProductName);
    }
};

// The label is owned by Form but shown in Parent. It is returned so that the caller can name it or
// hook its click.
plat::TLabel* Text(TFormAbout* Form, plat::TWinControl* Parent, int Left, int Top, int Width,
                   const std::string& Caption, bool Bold) {
    auto* l = new plat::TLabel(Form);
    l->SetParent(Parent);
    l->SetBounds(Left, Top, Width, 16);
    l->SetCaption(Caption);
    if (Bold) l->SetBold(true);
    return l;
}

void MakeLink(plat::TLabel* Label) {
    Label->SetBold(true);
    Label->SetUnderline(true);
    Label->SetFontColor(plat::clBlue);
    Label->SetCursor(plat::crHandPoint);
}

}  // namespace

TFormAbout::TFormAbout(plat::TComponent* AOwner) : plat::TForm(AOwner) {
    SetName("FormAbout");
    SetCaption(std::string("About \"") + kProductName + "\"");
    // A fixed single border with a bare title bar: the box is closed with its OK button.
    SetBorderStyle(plat::bsFixedSingle);
    SetBorderIcons(plat::TBorderIcons{});
    SetFontHeight(-11);
    const int32_t w = 320, h = 430;
    // Centres the form. On a 1024 x 768 screen that gives 352, 169; on a screen smaller than the
    // form, max keeps the top left corner in view.
    SetBounds(std::max(0, (plat::Screen().Width() - w) / 2), std::max(0, (plat::Screen().Height() - h) / 2), w, h);

    PanelPicture = new plat::TPanel(this);
    PanelPicture->SetName("PanelPicture");
    PanelPicture->SetParent(this);
    PanelPicture->SetBevelOuter(plat::bvLowered);
    // Two pixels larger than the picture on every side, so that the bevel stays visible around it.
    PanelPicture->SetBounds(8, 8, 304, 204);
    auto* picture = new TAboutPicture(this);
    picture->SetName("Image1");
    picture->SetParent(PanelPicture);
    picture->SetBounds(2, 2, 300, 200);
    Image1 = picture;

    PanelInfo = new plat::TPanel(this);
    PanelInfo->SetName("PanelInfo");
    PanelInfo->SetParent(this);
    PanelInfo->SetBevelOuter(plat::bvRaised);
    PanelInfo->SetBounds(8, 220, 304, 164);
    Text(this, PanelInfo, 12, 12, 98, "Product Name :", false);
    Text(this, PanelInfo, 110, 12, 190, kProductName, true)->SetName("LabelProduct");
    Text(this, PanelInfo, 12, 36, 98, "Version :", false);
    Text(this, PanelInfo, 110, 36, 190, kProductVersion, true)->SetName("LabelVersion");
    Text(this, PanelInfo, 12, 64, 282, "Copyright (c) 2026 the Quillmark developers", false)->SetName("LabelCopyright");
    Text(this, PanelInfo, 12, 100, 98, "HomePage :", false);
    Label_www = Text(this, PanelInfo, 110, 100, 190, kHomePageText, false);
    Label_www->SetName("Label_www");
    MakeLink(Label_www);
    Label_www->OnClick = [this](plat::TObject* S) { Label_wwwClick(S); };
    Text(this, PanelInfo, 12, 128, 98, "Support :", false);
    Label_mail = Text(this, PanelInfo, 110, 128, 190, kSupportMail, false);
    Label_mail->SetName("Label_mail");
    MakeLink(Label_mail);
    Label_mail->OnClick = [this](plat::TObject* S) { Label_mailClick(S); };

    BitBtnOk = new plat::TBitBtn(this);
    BitBtnOk->SetName("BitBtnOk");
    BitBtnOk->SetParent(this);
    BitBtnOk->SetKind(plat::bkOK);
    BitBtnOk->SetModalResult(plat::mrOk);
    BitBtnOk->SetBounds(120, 396, 80, 25);
}

TFormAbout::~TFormAbout() {
    if (FormAbout == this) FormAbout = nullptr;
    // The handlers hold a pointer to this form, so they are taken off before the form's own parts
    // are destroyed.
    Label_www->OnClick = nullptr;
    Label_mail->OnClick = nullptr;
}

// The address opened is a separate constant from the text shown on the label; a change of home
// page has to touch both.
void TFormAbout::Label_wwwClick(plat::TObject*) { plat::ShellOpen(kHomePageUrl); }

void TFormAbout::Label_mailClick(plat::TObject*) { plat::ShellOpen(kSupportMailUrl); }

}  // namespace quillmark
