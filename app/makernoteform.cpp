/*
 * Fills a two-column list with the maker note settings decoded from the parameters of the main
 * window's I/O component. Showing the hidden window or activating it runs FormActivate, which
 * starts from an empty list and stops there if the component is absent or the make is not Canon's.
 * Otherwise it adds the rows, then fits the columns to the widest name.
 */
#include "app/makernoteform.h"

#include <algorithm>

#include "app/info/makernote.h"
#include "app/mainform.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/listview.h"
#include "platform/ui/screen.h"

namespace quillmark {

TFormMakerNote* FormMakerNote = nullptr;

TFormMakerNote::TFormMakerNote(plat::TComponent* AOwner) : plat::TForm(AOwner) {
    SetName("FormMakerNote");
    SetCaption("EXIF Maker Note");
    const int32_t w = 600, h = 420;
    SetBounds(std::max(0, (plat::Screen().Width() - w) / 2), std::max(0, (plat::Screen().Height() - h) / 2), w, h);

    Panel1 = new plat::TPanel(this);
    Panel1->SetName("Panel1");
    Panel1->SetParent(this);
    Panel1->SetBounds(0, 0, w, 28);
    Panel1->SetAlign(plat::alTop);
    Panel1->SetCaption("Only Canon compatible Maker Note is supported");

    ListView1 = new plat::TListView(this);
    ListView1->SetName("ListView1");
    ListView1->SetParent(this);
    ListView1->SetAlign(plat::alClient);
    ListView1->SetGridLines(true);
    ListView1->SetRowSelect(true);
    ListView1->SetReadOnly(true);
    ListView1->AddColumn("Tag Name", kNameWidth);
    ListView1->AddColumn("Value", kValueWidth);
    ShowFocusFrames();

    OnActivate = [this](plat::TObject* S) { FormActivate(S); };
}

TFormMakerNote::~TFormMakerNote() {
    if (FormMakerNote == this) FormMakerNote = nullptr;
    // The handler captures this, so it is dropped before the base class destructor runs.
    OnActivate = nullptr;
}

void TFormMakerNote::SetVisible(bool Value) {
    if (Value && !Visible()) FormActivate(this);
    plat::TForm::SetVisible(Value);
}

void TFormMakerNote::FormActivate(plat::TObject*) {
    ListView1->ClearItems();
    // Passing 0 restores the starting 130 and 450, so an early return does not keep the previous
    // file's widths.
    FitNameColumn(0);
    if (!Form1 || !Form1->VelbrinIO1) return;
    const velbrin::TIOParamsVals& params = Form1->VelbrinIO1->Params();
    if (!IsCanonMake(params.EXIF_Make)) return;
    int32_t widest = 0;
    for (const TMakerNoteRow& row : BuildMakerNoteRows(*params.EXIF_MakerNote)) {
        // AddMakerNoteRow takes the caption from this shared variable, so it must be set before
        // each call.
        MakerNoteLabel = row.Name;
        AddMakerNoteRow(row.Value);
        widest = std::max(widest, ListView1->TextWidth(row.Name));
    }
    FitNameColumn(widest);
}

void TFormMakerNote::FitNameColumn(int32_t WidestName) {
    // The names show whole: their column grows past its starting width by what the value column
    // gives, which keeps a third of its own.
    const int32_t name = std::min(std::max(kNameWidth, WidestName + kCellMargins), kNameWidth + kValueWidth * 2 / 3);
    // A widest name of 200 gives columns of 212 and 368; one of 500 is capped at 430, leaving 150.
    // The sum stays 580.
    ListView1->SetColumnWidth(0, name);
    ListView1->SetColumnWidth(1, kValueWidth - (name - kNameWidth));
}

void TFormMakerNote::AddMakerNoteRow(const std::string& Value) {
    plat::TListItemData item;
    item.Caption = MakerNoteLabel;
    item.SubItems = {Value};
    ListView1->AddItem(item);
}

}  // namespace quillmark
