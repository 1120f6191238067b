#include "app/mainform.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <span>

#include <unistd.h>

#include "app/aboutform.h"
#include "app/directorytreeview.h"
#include "app/filelistview.h"
#include "app/info/commoninfo.h"
#include "app/info/csvexport.h"
#include "app/info/exifdate.h"
#include "app/info/iptcinfo.h"
#include "app/info/savechanges.h"
#include "app/makernoteform.h"
#include "app/optionsform.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/dialogs/vlstartdialogs.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/files.h"
#include "platform/rtl/filestamp.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/commondialogs.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/filtercombobox.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/listview.h"
#include "platform/ui/menus.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/paintcanvas.h"
#include "platform/ui/registryinifile.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell.h"
#include "platform/ui/treeview.h"
#include "platform/ui/valuelisteditor.h"
#include "widgets/kvsplit.h"
#include "widgets/kvutils.h"
#include "widgets/tooledit.h"

namespace quillmark {

int32_t CellDelim = 0;
std::string CurrentFileName;
int32_t ExifEditRow = 0;
int32_t LastHintRow = -1;
TForm1* Form1 = nullptr;

const char* const kPictureFilter =
    "Common Graphic Files|*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;"
    "*.j2k;*.dcx;*.crw;*.avi;*.mpg;*.wmv"
    "|All Files|*.*"
    "|TIFF Bitmap (TIF;TIFF;FAX;G3N;G3F)|*.tif;*.tiff;*.fax;*.g3n;*.g3f"
    "|CompuServe Bitmap (GIF)|*.gif"
    "|JPEG Bitmap (JPG;JPEG;JPE)|*.jpg;*.jpeg;*.jpe"
    "|PaintBrush (PCX)|*.pcx"
    "|Windows Bitmap (BMP;DIB;RLE)|*.bmp;*.dib;*.rle"
    "|Windows Icon (ICO)|*.ico"
    "|Windows Cursor (CUR)|*.cur"
    "|Portable Network Graphics (PNG)|*.png"
    "|Windows Metafile (WMF)|*.wmf"
    "|Enhanced Windows Metafile (EMF)|*.emf"
    "|Targa Bitmap (TGA;TARGA;VDA;ICB;VST;PIX)|*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"
    "|Portable Pixmap, GrayMap, BitMap (PXM;PPM;PGM;PBM)|*.pxm;*.ppm;*.pgm;*.pbm"
    "|Wireless Bitmap (WBMP)|*.wbmp"
    "|JPEG2000 (JP2)|*.jp2"
    "|JPEG2000 Code Stream (J2K;JPC;J2C)|*.j2k;*.jpc;*.j2c"
    "|Multipage PCX (DCX)|*.dcx"
    "|Camera RAW (CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR)|*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;"
    "*.bay;*.orf;*.srf;*.mrw;*.dcr"
    "|\xD0\x92\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE \xD0\xB4\xD0\xBB\xD1\x8F Windows (AVI)|*.avi"
    "|Mpeg (MPEG)|*.mpeg;*.mpg"
    "|Windows Media Video (WMV)|*.wmv";

void LoadSettings() {
    plat::TRegistryIniFile ini(kSettingsKey);
    CellDelim = ini.ReadInteger(kSettingsSection, kCellDelimValue, 0);
}

void SaveSettings() {
    try {
        plat::TRegistryIniFile ini(kSettingsKey);
        // A value stored as it is now is not written again: writing replaces the file and waits
        // for the disk twice, which a plain Exit need not do.
        if (ini.ReadString(kSettingsSection, kCellDelimValue, std::string()) == std::to_string(CellDelim)) return;
        ini.WriteInteger(kSettingsSection, kCellDelimValue, CellDelim);
    } catch (...) {
        plat::MessageBox(kSaveSettingsError, plat::Application ? plat::Application->Title() : "Quillmark", plat::MB_OK);
    }
}

void ShowInfoRows(plat::TListView& List, const TInfoTab& Tab) {
    List.ClearItems();
    for (const TInfoRow& row : Tab.Rows) {
        plat::TListItemData item;
        item.Caption = row.Name;
        item.SubItems = {row.Value, row.Help};
        item.Hint = row.Help;
        List.AddItem(item);
    }
}

void ShowInfoRows(plat::TValueListEditor& Editor, const TInfoTab& Tab) {
    Editor.Clear();
    for (const TInfoRow& row : Tab.Rows) Editor.InsertRow(row.Name, row.Value, true);
    // Properties go by key, to the first row of that key; rows that share a key share them.
    for (const TInfoRow& row : Tab.Rows)
        Editor.SetItemProps(row.Name, plat::TItemProp{row.ReadOnly, row.Ellipsis ? plat::esEllipsis : plat::esSimple});
}

namespace {

// Sets a flag for its life.
class TFlagScope {
public:
    explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
    ~TFlagScope() { FFlag = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
};

// The bottom row keeps its distance to the right and bottom edges of the client area.
constexpr int32_t kBottomGap = 30;    // 723 - 693
constexpr int32_t kOkRightGap = 96;   // 792 - 696
constexpr int32_t kPanel1Spare = 16;  // Panel1 = client height - BtnOk height - 16
// The status line sits in the bottom row between the filter combo box and the Exit button; its
// lines wrap, and a text of more lines than the row holds grows upwards, the panel above giving
// way, up to three lines: a longer text is cut there (its whole text the status line's hint), so
// that the file list keeps its rows in the smallest window.
constexpr int32_t kStatusLeft = 365, kStatusGap = 8, kStatusLineHeight = 17, kStatusMargin = 2, kStatusMaxLines = 3;
// The information tabs keep at least the width they have in the smallest window with the left
// column at its first width; a wider left column gives way to them when the window shrinks (and
// takes its width back as the window grows again).
constexpr int32_t kLeftColumnWidth = 353, kPanel1Border = 4, kLeftSplitterWidth = 8;
constexpr int32_t kMinTabsWidth = kMainMinClientWidth - 2 * kPanel1Border - kLeftColumnWidth - kLeftSplitterWidth;

template <class T>
T* Make(plat::TComponent* Owner, plat::TWinControl* Parent, const char* Name) {
    auto* c = new T(Owner);
    c->SetName(Name);
    if (Parent) c->SetParent(Parent);
    return c;
}

plat::TMenuItem* Item(plat::TComponent* Owner, plat::TMenuItem* Parent, const char* Name, const char* Caption) {
    auto* m = new plat::TMenuItem(Owner);
    m->SetName(Name);
    m->SetCaption(Caption);
    Parent->Add(m);
    return m;
}

plat::TAction* MakeAction(plat::TComponent* Owner, const char* Name, const char* Caption, const char* Hint) {
    auto* a = new plat::TAction(Owner);
    a->SetName(Name);
    a->SetCaption(Caption);
    a->SetHint(Hint);
    return a;
}

void SetUpInfoList(plat::TListView& List) {
    List.SetGridLines(true);
    List.SetRowSelect(true);
    List.SetMultiSelect(true);
    List.HintHidePause = 10000;
    List.AddColumn("Property name", 100);
    List.AddColumn("Value", 300);
    List.AddColumn("Help", 0);
}

velbrin::TKvSplitter* MakeSplitter(plat::TComponent* Owner, plat::TWinControl* Parent, const char* Name,
                                   plat::TAlign Align, const plat::TRect& Bounds, plat::TControl* First) {
    auto* s = Make<velbrin::TKvSplitter>(Owner, Parent, Name);
    // A splitter aligned to an edge starts 3 pixels thick: the size comes after the alignment.
    s->SetAlign(Align);
    s->SetBounds(Bounds.Left, Bounds.Top, Bounds.Right - Bounds.Left, Bounds.Bottom - Bounds.Top);
    s->SetControlFirst(First);
    s->SetTopLeftLimit(10);
    s->SetBottomRightLimit(10);
    s->SetColor(velbrin::cl3DLight);
    return s;
}

void SetUpValueEditor(plat::TValueListEditor& Editor) {
    Editor.SetTitleCaptions("Property name", "Value");
    Editor.SetColWidths(204, 205);
    Editor.SetDefaultRowHeight(16);
    Editor.SetAutoColResize(true);
}

// The icons of the actions, drawn here, 16 x 16 each on a transparent (fuchsia) ground.
void DrawMainImages(plat::TImageList& List) {
    plat::TBitmap strip;
    strip.SetPixelFormat(plat::pf24bit);
    strip.SetSize(16 * imMainImageCount, 16);
    auto& c = *dynamic_cast<plat::TPaintCanvas*>(strip.Canvas());
    c.Brush.Style = plat::bsSolid;
    c.Brush.Color = plat::clFuchsia;
    c.FillRect(plat::TRect{0, 0, 16 * imMainImageCount, 16});
    c.Pen.Width = 1;

    // Help contents: a closed book, dark blue, its pages showing along the right edge.
    int32_t x = 16 * imHelpContents;
    c.Pen.Color = plat::RGB(20, 40, 100);
    c.Brush.Color = plat::RGB(40, 80, 170);
    c.Rectangle(x + 2, 1, x + 13, 15);
    c.Brush.Color = plat::clWhite;
    c.Rectangle(x + 12, 2, x + 15, 15);
    c.Pen.Color = plat::clWhite;
    c.MoveTo(x + 5, 5);
    c.LineTo(x + 11, 5);
    c.MoveTo(x + 5, 7);
    c.LineTo(x + 10, 7);

    // About: a round information sign, a white dot and stem on blue.
    x = 16 * imAbout;
    c.Pen.Color = plat::RGB(20, 60, 130);
    c.Brush.Color = plat::RGB(50, 110, 200);
    c.Ellipse(x + 1, 1, x + 15, 15);
    c.Pen.Color = plat::clWhite;
    c.Brush.Color = plat::clWhite;
    c.FillRect(plat::TRect{x + 7, 4, x + 9, 6});
    c.FillRect(plat::TRect{x + 7, 7, x + 9, 12});

    // CSV export: a sheet of cells with a green title row.
    x = 16 * imExportCsv;
    c.Pen.Color = plat::RGB(90, 90, 90);
    c.Brush.Color = plat::clWhite;
    c.Rectangle(x + 1, 2, x + 15, 14);
    c.Brush.Color = plat::RGB(60, 150, 70);
    c.FillRect(plat::TRect{x + 2, 3, x + 14, 6});
    c.Pen.Color = plat::RGB(160, 160, 160);
    for (int32_t y : {8, 11}) {
        c.MoveTo(x + 2, y);
        c.LineTo(x + 14, y);
    }
    for (int32_t v : {6, 10}) {
        c.MoveTo(x + v, 6);
        c.LineTo(x + v, 14);
    }
    List.AddMasked(strip, plat::clFuchsia);
}

// Said after the news of a reading again when the typed changes were not saved because of it.
constexpr const char* kNothingSavedYet = " Nothing was saved: Save Changes again writes the changes typed here.";

// The same keys and texts in the same order.
bool SameCells(const std::vector<TEditorCell>& A, const std::vector<TEditorCell>& B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                      [](const TEditorCell& X, const TEditorCell& Y) { return X.Key == Y.Key && X.Value == Y.Value; });
}

// The actions the menus share: each with its icon and the handler it runs.
struct TMainActionRow {
    plat::TAction* TForm1::*Field;
    const char* Name;
    const char* Caption;
    const char* Hint;
    TMainImage Image;
    void (TForm1::*OnExecute)(plat::TObject*);
};

constexpr TMainActionRow kMainActions[] = {
    {&TForm1::HelpContents1, "HelpContents1", "&Contents", "Help Contents", imHelpContents,
     &TForm1::HelpContents1Execute},
    {&TForm1::aAbout, "aAbout", "&About ...", "About program", imAbout, &TForm1::aAboutExecute},
    {&TForm1::AExportCsv, "AExportCsv", "&CSV ...", "", imExportCsv, &TForm1::AExportCsvExecute},
};

// One item of a menu of the main window, in the menu's order: the form's field that keeps it, the
// field of the item it hangs under (null: the menu's top row), its name and caption, and what it
// does: an action of the form's, or a handler of the form's run on a click (both may be null).
struct TMainMenuRow {
    plat::TMenuItem* TForm1::*Field;
    plat::TMenuItem* TForm1::*Parent;
    const char* Name;
    const char* Caption;
    plat::TAction* TForm1::*Action = nullptr;
    void (TForm1::*OnClick)(plat::TObject*) = nullptr;
};

// The items of the main menu and of the file list's pop-up menu.
constexpr TMainMenuRow kMainMenuItems[] = {
    {&TForm1::Info1, nullptr, "Info1", "&Info", nullptr, &TForm1::Info1Click},
    {&TForm1::SaveChanges1, &TForm1::Info1, "SaveChanges1", "&Save Changes", nullptr, &TForm1::SaveChanges1Click},
    {&TForm1::Export1, &TForm1::Info1, "Export1", "&Export"},
    {&TForm1::CSV1, &TForm1::Export1, "CSV1", "&CSV ...", &TForm1::AExportCsv},
    {&TForm1::LookMakerNote1, &TForm1::Info1, "LookMakerNote1", "&Look Maker Note", nullptr,
     &TForm1::LookMakerNote1Click},
    // Alt+T opens it, as Alt+I and Alt+H their menus.
    {&TForm1::Tools1, nullptr, "Tools1", "&Tools"},
    {&TForm1::Options1, &TForm1::Tools1, "Options1", "&Options", nullptr, &TForm1::Options1Click},
    {&TForm1::Help1, nullptr, "Help1", "&Help"},
    {&TForm1::HelpTopics1, &TForm1::Help1, "HelpTopics1", "&Contents", &TForm1::HelpContents1},
    {&TForm1::About1, &TForm1::Help1, "About1", "&About ...", &TForm1::aAbout},
};

constexpr TMainMenuRow kPopupMenuItems[] = {
    {&TForm1::SaveChangesPopup, nullptr, "SaveChangesPopup", "&Save Changes", nullptr, &TForm1::SaveChanges1Click},
    {&TForm1::Export2, nullptr, "Export2", "&Export"},
    {&TForm1::CSV2, &TForm1::Export2, "CSV2", "&CSV ...", &TForm1::AExportCsv},
    {&TForm1::LookMakerNotePopup, nullptr, "LookMakerNotePopup", "&Look Maker Note", nullptr,
     &TForm1::LookMakerNote1Click},
};

void MenuRows(TForm1& Form, plat::TMenuItem* Root, std::span<const TMainMenuRow> Rows) {
    for (const TMainMenuRow& r : Rows) {
        plat::TMenuItem* item = Item(&Form, r.Parent ? Form.*r.Parent : Root, r.Name, r.Caption);
        if (r.Action) item->SetAction(Form.*r.Action);
        if (r.OnClick) item->OnClick = [&Form, Click = r.OnClick](plat::TObject* S) { (Form.*Click)(S); };
        Form.*r.Field = item;
    }
}

// The information tabs, in their order.
struct TInfoSheetRow {
    plat::TTabSheet* TForm1::*Field;
    const char* Name;
    const char* Caption;
};

constexpr TInfoSheetRow kInfoSheets[] = {
    {&TForm1::TabSheet5, "TabSheet5", "Common Info"},
    {&TForm1::TabSheet1, "TabSheet1", "Special Info"},
    {&TForm1::TabSheet2, "TabSheet2", "Exif Info"},
    {&TForm1::TabSheet3, "TabSheet3", "IPTC Info"},
};

}  // namespace

TForm1::TForm1(plat::TComponent* AOwner) : plat::TForm(AOwner) {
    SetName("Form1");
    SetCaption("Quillmark");
    SetFontHeight(-11);
    CurrentFileName.clear();
    ExifEditRow = 0;
    if (!Form1) Form1 = this;

    MakeMenus();
    SetMenu(MainMenu1);
    // The window's height holds the menu bar above the client area.
    SetBounds(0, 0, kMainClientWidth, kMainClientHeight);
    const int32_t menuHeight = Height() - ClientHeight();
    const int32_t w = kMainClientWidth, h = kMainClientHeight + menuHeight;
    SetBounds(std::max(0, (plat::Screen().Width() - w) / 2), std::max(0, (plat::Screen().Height() - h) / 2), w, h);

    BtnOk = Make<plat::TBitBtn>(this, this, "BtnOk");
    BtnOk->SetCaption("&Exit");
    BtnOk->SetKind(plat::bkOK);
    BtnOk->SetBounds(696, 693, 90, 25);
    BtnOk->OnClick = [this](plat::TObject* S) { BtnOkClick(S); };

    StatusLine = Make<plat::TLabel>(this, this, "StatusLine");
    StatusLine->SetWordWrap(true);
    StatusLine->SetMaxLines(kStatusMaxLines);
    StatusLine->SetBounds(kStatusLeft, 697, 696 - kStatusGap - kStatusLeft, kStatusLineHeight);

    Panel1 = Make<plat::TPanel>(this, this, "Panel1");
    Panel1->SetBevelOuter(plat::bvNone);
    Panel1->SetBorderWidth(4);
    Panel1->SetBounds(0, 0, kMainClientWidth, 685);
    Panel1->SetAlign(plat::alTop);
    MakeLeftColumn();
    MakeInfoTabs();

    FilterComboBox1 = Make<plat::TFilterComboBox>(this, this, "FilterComboBox1");
    FilterComboBox1->SetBounds(8, 693, 349, 21);
    FilterComboBox1->OnChange = [this](plat::TObject* S) { FilterComboBox1Change(S); };

    VelbrinIO1 = new velbrin::TVelbrinIO(this);
    VelbrinIO1->SetName("VelbrinIO1");
    VelbrinIO1->SetAttachedVelbrin(VelbrinView1);
    VelbrinIO1->SetReBackground(plat::clBtnFace);
    VelbrinProc1 = new velbrin::TVelbrinProc(this);
    VelbrinProc1->SetName("VelbrinProc1");
    VelbrinProc1->SetAutoUndo(false);

    OnResize = [this](plat::TObject* S) { FormResize(S); };
    OnClose = [this](plat::TObject* S, plat::TCloseAction& A) { FormClose(S, A); };
    FormResize(this);
    SetMinSize(kMainMinClientWidth + Width() - ClientWidth(), kMainMinClientHeight + Height() - ClientHeight());
    ShowFocusFrames();

    // The library's extension points: the codecs' LZW coders and the rest of the headless hooks
    // (a coder already set in a hook is kept), then the library's dialogs, the clipboard and the
    // printer.
    velbrin::VLStartImaging();
    velbrin::VLStartImagingDialogs();
}

void TForm1::MakeMenus() {
    ImageList1 = new plat::TImageList(this);
    ImageList1->SetName("ImageList1");
    DrawMainImages(*ImageList1);
    MainMenu1 = new plat::TMainMenu(this);
    MainMenu1->SetName("MainMenu1");
    MainMenu1->SetImages(ImageList1);
    for (const TMainActionRow& r : kMainActions) {
        plat::TAction* a = MakeAction(this, r.Name, r.Caption, r.Hint);
        a->SetImageIndex(r.Image);
        a->OnExecute = [this, Run = r.OnExecute](plat::TObject* S) { (this->*Run)(S); };
        this->*r.Field = a;
    }
    MenuRows(*this, MainMenu1->Items(), kMainMenuItems);

    PopupMenu1 = new plat::TPopupMenu(this);
    PopupMenu1->SetName("PopupMenu1");
    PopupMenu1->SetImages(ImageList1);
    MenuRows(*this, PopupMenu1->Items(), kPopupMenuItems);
    PopupMenu1->OnPopup = [this](plat::TObject* S) { PopupMenu1Popup(S); };

    SaveDialog1 = new plat::TSaveDialog(this);
    SaveDialog1->SetName("SaveDialog1");
    SaveDialog1->DefaultExt = "csv";
    SaveDialog1->Filter = "CSV files|*.csv";
}

void TForm1::MakeLeftColumn() {
    Panel2 = Make<plat::TPanel>(this, Panel1, "Panel2");
    Panel2->SetBevelOuter(plat::bvNone);
    Panel2->SetBounds(0, 0, 353, 677);
    Panel2->SetAlign(plat::alLeft);

    VelbrinView1 = Make<velbrin::TVelbrinView>(this, Panel2, "VelbrinView1");
    VelbrinView1->SetBounds(0, 0, 353, 200);
    VelbrinView1->SetAlign(plat::alTop);
    VelbrinView1->SetZoomFilter(velbrin::rfFastLinear);
    VelbrinView1->SetAutoFit(true);
    VelbrinView1->SetEnableAlphaChannel(true);

    // The hidden editor of the Exif tab's dates.
    DateEdit1 = Make<velbrin::TDateEdit>(this, VelbrinView1, "DateEdit1");
    DateEdit1->SetVisible(false);
    DateEdit1->SetDirectInput(false);
    DateEdit1->SetCalendarStyle(velbrin::csDialog);
    DateEdit1->SetYearDigits(velbrin::dyFour);
    DateEdit1->OnAcceptDate = [this](plat::TObject* S, plat::TDateTime& D, bool& A) { DateEdit1AcceptDate(S, D, A); };

    KvSplitter2 = MakeSplitter(this, Panel2, "KvSplitter2", plat::alTop, plat::TRect{0, 200, 353, 206}, VelbrinView1);

    Files = Make<plat::TGroupBox>(this, Panel2, "Files");
    Files->SetCaption("Files");
    Files->SetBounds(0, 206, 353, 471);
    Files->SetAlign(plat::alClient);

    FileListView1 = Make<TFileListView>(this, Files, "FileListView1");
    FileListView1->SetBounds(0, 232, 353, 200);
    FileListView1->SetAlign(plat::alClient);
    FileListView1->SetGridLines(true);
    FileListView1->SetRowSelect(true);
    FileListView1->SetMultiSelect(true);
    FileListView1->SetReadOnly(true);
    FileListView1->SetShowROFiles(true);
    FileListView1->SetMask("*.*");
    FileListView1->OnContextPopup = [this](plat::TObject*, plat::TPoint Pos, bool& Handled) {
        const plat::TPoint p = FileListView1->ClientToScreen(Pos);
        PopupMenu1->Popup(p.X, p.Y);
        Handled = true;
    };
    FileListView1->OnSelectItem = [this](plat::TListView* S, int32_t I, bool On) { FileListView1SelectItem(S, I, On); };
    FileListView1->OnRefreshed = [this](plat::TObject* S) { FileListView1Refreshed(S); };
    FileListView1->OnFileWritten = [this](plat::TObject* S, const std::string& Name) {
        FileListView1FileWritten(S, Name);
    };

    DirectoryTreeView1 = Make<TDirectoryTreeView>(this, Files, "DirectoryTreeView1");
    DirectoryTreeView1->SetBounds(0, 0, 353, 226);
    DirectoryTreeView1->SetAlign(plat::alTop);
    DirectoryTreeView1->SetReadOnly(true);
    DirectoryTreeView1->SetIndent(19);
    DirectoryTreeView1->OnChange = [this](plat::TObject* S, plat::TTreeNode* N) { DirectoryTreeView1Change(S, N); };
    DirectoryTreeView1->OnChanging = [this](plat::TObject* S, plat::TTreeNode* N, bool& Allow) {
        DirectoryTreeView1Changing(S, N, Allow);
    };

    KvSplitter1 =
        MakeSplitter(this, Files, "KvSplitter1", plat::alTop, plat::TRect{0, 226, 353, 232}, DirectoryTreeView1);
    KvSplitter1->SetControlSecond(FileListView1);
    DirectoryTreeView1->SetFileListView(FileListView1);

    KvSplitter4 = MakeSplitter(this, Panel1, "KvSplitter4", plat::alLeft, plat::TRect{353, 0, 361, 677}, Panel2);
    KvSplitter4->OnPosChanged = [this](plat::TObject*) {
        FLeftWidth = Panel2->Width();
        FormResize(this);
    };
}

void TForm1::MakeInfoTabs() {
    PageControl1 = Make<plat::TPageControl>(this, Panel1, "PageControl1");
    PageControl1->SetAlign(plat::alClient);
    for (const TInfoSheetRow& r : kInfoSheets) {
        auto* s = new plat::TTabSheet(this);
        s->SetName(r.Name);
        s->SetCaption(r.Caption);
        s->SetPageControl(PageControl1);
        this->*r.Field = s;
    }
    CommonInfoList = MakeInfoList("CommonInfoList", TabSheet5, {1});
    CommonInfoList->OnMouseMove = [this](plat::TObject* S, plat::TShiftState Sh, int32_t X, int32_t Y) {
        CommonInfoListMouseMove(S, Sh, X, Y);
    };
    SpecialInfoList = MakeInfoList("SpecialInfoList", TabSheet1, {0, 1});
    SpecialInfoList->OnMouseMove = [this](plat::TObject* S, plat::TShiftState Sh, int32_t X, int32_t Y) {
        SpecialInfoListMouseMove(S, Sh, X, Y);
    };
    ExifValueListEditor = Make<plat::TValueListEditor>(this, TabSheet2, "ExifValueListEditor");
    ExifValueListEditor->SetAlign(plat::alClient);
    SetUpValueEditor(*ExifValueListEditor);
    ExifValueListEditor->OnSelectCell = [this](plat::TObject* S, int32_t C, int32_t R, bool& Can) {
        ExifValueListEditorSelectCell(S, C, R, Can);
    };
    ExifValueListEditor->OnEditButtonClick = [this](plat::TObject* S) { ExifValueListEditorEditButtonClick(S); };
    IptcValueListEditor = Make<plat::TValueListEditor>(this, TabSheet3, "IptcValueListEditor");
    for (plat::TValueListEditor* editor : {ExifValueListEditor, IptcValueListEditor})
        editor->OnSetEditText = [this](plat::TObject* S, int32_t C, int32_t R, const std::string& V) {
            EditorSetEditText(S, C, R, V);
        };
    IptcValueListEditor->SetAlign(plat::alClient);
    SetUpValueEditor(*IptcValueListEditor);
    // The IPTC keys are long (a field's name with its format): the key column shows them whole.
    int32_t iptcKeys = 204;
    for (const TIptcField& field : IptcFieldTable)
        iptcKeys = std::max(iptcKeys, IptcValueListEditor->CellTextWidth(field.Label));
    IptcValueListEditor->SetColWidths(iptcKeys, 205);
    PageControl1->SetActivePageIndex(0);
    // The information tabs are the window's only tabs: their keys work wherever the focus is.
    PageControl1->SetWindowKeys(true);
    ClearCommonInfo();
}

plat::TListView* TForm1::MakeInfoList(const char* Name, plat::TTabSheet* Sheet, std::initializer_list<int32_t> Wide) {
    auto* list = Make<plat::TListView>(this, Sheet, Name);
    SetUpInfoList(*list);
    list->SetHintRowStore(&LastHintRow);
    for (int32_t column : Wide) list->SetColumnAutoSize(column, true, 100, 500);
    list->SetAlign(plat::alClient);
    return list;
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
    LastHintRow = -1;
    // The components go after this part of the window: nothing may call back into it then.
    OnResize = nullptr;
    KvSplitter4->OnPosChanged = nullptr;
    OnClose = nullptr;
    FileListView1->OnContextPopup = nullptr;
    FileListView1->OnSelectItem = nullptr;
    FileListView1->OnRefreshed = nullptr;
    FileListView1->OnFileWritten = nullptr;
    CommonInfoList->OnMouseMove = nullptr;
    SpecialInfoList->OnMouseMove = nullptr;
    DirectoryTreeView1->OnChange = nullptr;
    DirectoryTreeView1->OnChanging = nullptr;
    ExifValueListEditor->OnSelectCell = nullptr;
    ExifValueListEditor->OnSetEditText = nullptr;
    IptcValueListEditor->OnSetEditText = nullptr;
    ExifValueListEditor->OnEditButtonClick = nullptr;
    DateEdit1->OnAcceptDate = nullptr;
    SaveChanges1->OnClick = nullptr;
    SaveChangesPopup->OnClick = nullptr;
    LookMakerNote1->OnClick = nullptr;
    LookMakerNotePopup->OnClick = nullptr;
    AExportCsv->OnExecute = nullptr;
    FilterComboBox1->OnChange = nullptr;
    PopupMenu1->OnPopup = nullptr;
    Info1->OnClick = nullptr;
    Options1->OnClick = nullptr;
    BtnOk->OnClick = nullptr;
    HelpContents1->OnExecute = nullptr;
    aAbout->OnExecute = nullptr;
}

void TForm1::ClearCommonInfo() {
    // The nine rows with their names and help; values come with a file.
    velbrin::TIOParamsVals empty(nullptr);
    TInfoTab tab = BuildCommonInfo(empty);
    for (TInfoRow& row : tab.Rows) row.Value.clear();
    ShowInfoRows(*CommonInfoList, tab);
}

void TForm1::ClearSpecialInfo() { SpecialInfoList->ClearItems(); }

void TForm1::ClearExifEditor() { ExifValueListEditor->Clear(); }

void TForm1::ClearIptcEditor() { IptcValueListEditor->Clear(); }

void TForm1::ShowCommonInfo(const TInfoTab& Tab) { ShowInfoRows(*CommonInfoList, Tab); }

void TForm1::ShowSpecialInfo(const TInfoTab& Tab) { ShowInfoRows(*SpecialInfoList, Tab); }

void TForm1::ShowExifInfo(const TInfoTab& Tab) { ShowInfoRows(*ExifValueListEditor, Tab); }

void TForm1::ShowIptcInfo(const TInfoTab& Tab) { ShowInfoRows(*IptcValueListEditor, Tab); }

void TForm1::CommonInfoListMouseMove(plat::TObject*, plat::TShiftState, int32_t X, int32_t Y) {
    InfoListMouseMove(*CommonInfoList, X, Y);
}

void TForm1::SpecialInfoListMouseMove(plat::TObject*, plat::TShiftState, int32_t X, int32_t Y) {
    InfoListMouseMove(*SpecialInfoList, X, Y);
}

void TForm1::InfoListMouseMove(plat::TListView& List, int32_t X, int32_t Y) {
    List.HintHidePause = 10000;
    const int32_t row = List.GetItemAt(X, Y);
    // The list shows the row's help when the mouse rests (TListView::HintAt).
    if (row >= 0 && !List.Item(row).Hint.empty()) {
        if (row != LastHintRow) List.CancelHint();
        LastHintRow = row;
    } else {
        LastHintRow = -1;
        List.CancelHint();
    }
}

void TForm1::SetVisible(bool Value) {
    if (Value && !Visible()) FormShow(this);
    plat::TForm::SetVisible(Value);
}

void TForm1::WndProc(plat::TMessage& Message) {
    if (Message.Msg == WM_LEAVESHOWNFILE) {
        FLeavePosted = false;
        LeaveForPendingTarget();
        return;
    }
    plat::TForm::WndProc(Message);
}

void TForm1::FormShow(plat::TObject*) {
    SetCaption(plat::Application ? plat::Application->Title() : "Quillmark");
    FilterComboBox1->SetFilter(kPictureFilter);
    FilterComboBox1->SetItemIndex(1);
    FileListView1->SetMask(FilterComboBox1->Mask());
    LoadSettings();
}

void TForm1::FormResize(plat::TObject*) {
    if (!Panel1 || !BtnOk || !FilterComboBox1) return;
    // The bottom row stays anchored: the button to the right and bottom, the combo to the left
    // and bottom.
    const int32_t row = ClientHeight() - kBottomGap;
    BtnOk->SetBounds(ClientWidth() - kOkRightGap, row, BtnOk->Width(), BtnOk->Height());
    FilterComboBox1->SetBounds(FilterComboBox1->Left(), row, FilterComboBox1->Width(), FilterComboBox1->Height());
    int32_t panelHeight = ClientHeight() - BtnOk->Height() - kPanel1Spare;
    if (StatusLine) {
        const int32_t width = std::max(0, BtnOk->Left() - kStatusGap - kStatusLeft);
        const int32_t height =
            StatusLine->Caption().empty()
                ? kStatusLineHeight
                : std::min(std::max(StatusLine->TextHeight(width), kStatusLineHeight), ClientHeight() / 3);
        // Centred on the row while it fits there, else up from the window's bottom edge.
        const int32_t top = std::min(row + (BtnOk->Height() - height) / 2, ClientHeight() - kStatusMargin - height);
        StatusLine->SetBounds(kStatusLeft, top, width, height);
        panelHeight = std::min(panelHeight, top - kStatusMargin);
    }
    Panel1->SetHeight(panelHeight);
    if (Panel2 && KvSplitter4) {
        const int32_t room = Panel1->Width() - 2 * kPanel1Border - KvSplitter4->Width() - kMinTabsWidth;
        const int32_t width = std::max(std::min(FLeftWidth, room), 1);
        if (width != Panel2->Width()) Panel2->SetWidth(width);
    }
}

void TForm1::FormClose(plat::TObject*, plat::TCloseAction& Action) {
    if (!AskBeforeLeaving()) {
        Action = plat::caNone;
        return;
    }
    SaveSettings();
}

void TForm1::BtnOkClick(plat::TObject*) { Close(); }

void TForm1::FilterComboBox1Change(plat::TObject*) {
    // The shown file stays when cells of it are typed into, or when the list holds no row of it
    // already (an earlier filter hid it): the row the list selects in place of a file the filter
    // hides is no file the user chose.
    const bool keepShown = MustAskBeforeLeaving() || (!FShownFile.empty() && FileListView1->GetSelectedFile().empty());
    if (!keepShown) {
        FileListView1->SetMask(FilterComboBox1->Mask());
        return;
    }
    {
        const TFlagScope restoring(FRestoringSelection);
        FileListView1->SetMask(FilterComboBox1->Mask());
    }
    KeepShownFileSelected();
}

std::string TForm1::HelpFileName() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return plat::ChangeFileExt(std::string(buf, size_t(n)), ".chm");
}

std::string HelpFileMissingText(const std::string& HelpFile) {
    return "The help file \"" + HelpFile + "\" was not found.";
}

void TForm1::HelpContents1Execute(plat::TObject*) {
    const std::string help = HelpFileName();
    if (!help.empty() && plat::FileExists(help)) {
        plat::ShellOpen(help);
        return;
    }
    plat::MessageBox(HelpFileMissingText(help.empty() ? std::string("quillmark.chm") : help),
                     plat::Application ? plat::Application->Title() : "Quillmark", plat::MB_OK | plat::MB_ICONERROR);
}

void TForm1::aAboutExecute(plat::TObject*) {
    if (FormAbout) FormAbout->ShowModal();
}

void TForm1::Options1Click(plat::TObject*) {
    if (FormOptions) FormOptions->ShowModal();
}

void TForm1::Info1Click(plat::TObject*) {
    Export1->SetEnabled(FileListView1->SelCount() > 0);
    const bool file = !FileListView1->GetSelectedFile().empty();
    // The file shown is saved also when the list holds no row for it (a filter hides it).
    SaveChanges1->SetEnabled(file || !FShownFile.empty());
    SaveChangesPopup->SetEnabled(file || !FShownFile.empty());
    LookMakerNote1->SetEnabled(file);
    LookMakerNotePopup->SetEnabled(file);
}

void TForm1::PopupMenu1Popup(plat::TObject* Sender) {
    Info1Click(Sender);
    Export2->SetEnabled(FileListView1->SelCount() > 0);
}

void TForm1::ShowError(const std::string& Text) {
    plat::MessageBox(Text, plat::Application ? plat::Application->Title() : "Quillmark",
                     plat::MB_OK | plat::MB_ICONERROR);
}

void TForm1::FileListView1SelectItem(plat::TObject*, int32_t, bool Selected) {
    if (!Selected || FRestoringSelection) return;
    // The first selected row in list order names the file, whichever row the event is for.
    const std::string name = FileListView1->GetSelectedFile();
    if (name.empty()) return;
    const std::string path = FileListView1->GetDirectory() + name;
    if (path == CurrentFileName) {
        // The file shown picked again: read again when another program wrote it since.
        if (path == FShownFile) ReadShownFileAgainIfChanged();
        return;
    }
    // A file deleted or renamed since the list was read: the watcher's refresh drops its row;
    // until then the tabs and the preview stay as they are.
    if (!plat::FileExists(path)) return;
    // Cells typed into for the shown file: it stays selected until the user answered whether to
    // save them (the question is asked once the list's event is done; one open question decides
    // for every selection made meanwhile).
    if (path != FShownFile && MustAskBeforeLeaving()) {
        KeepShownFileSelected();
        if (!FAsking) {
            FLeaveTarget = TLeaveTarget{false, path};
            if (!FLeavePosted) FLeavePosted = plat::PostMessage(Handle(), WM_LEAVESHOWNFILE, 0, 0);
        }
        return;
    }
    CurrentFileName = path;
    SetStatusText("");
    if (!CsvTakesFile(path)) {
        // Nothing of the file shown before stays: the tabs and the preview would be taken for
        // this one's.
        VelbrinProc1->Clear();
        ShowNoFile();
        SetStatusText(NoReaderText(name));
        return;
    }
    ShowFile(path);
}

bool TForm1::ShowFile(const std::string& Path) {
    // Taken before the read: a write while the file is read shows as a change afterwards.
    const plat::TFileStamp stamp = plat::FileStampOf(Path);
    VelbrinIO1->ParamsFromFile(Path);
    velbrin::TIOParamsVals& params = VelbrinIO1->Params();
    const std::string readFailure = params.FileType == 0 ? VelbrinIO1->AbortReason() : std::string();
    if (params.FileType == 0 && !plat::FileExists(Path)) {
        // Gone while it was read: nothing shown changes, and picking it again reads it again.
        CurrentFileName.clear();
        return false;
    }
    params.JPEG_EnableAdjustOrientation = true;
    params.TIFF_EnableAdjustOrientation = true;
    // The tabs are filled from the file's own parameters: the reduced preview load below changes
    // the record's size to the size it decoded.
    TTabFillers fill(params);
    fill.Screen = this;
    fill.FillCommonInfo(Path, kFillList);
    fill.FillSpecialInfo(Path, kFillList);
    fill.FillExifInfo(Path, kFillList);
    fill.FillIptcInfo(Path, kFillList);
    if (Path != FShownFile) {
        FTypedOverChanges.clear();
        FReadAgainNews.clear();
    }
    FShownFile = Path;
    FShownStamp = stamp;
    RememberShownCells();
    std::string iptcInPart = params.FileType != 0 ? IptcReadInPartText(params, plat::ExtractFileName(Path)) : "";
    if (params.FileType != 0)
        if (const std::string more = IptcNotShownText(params, plat::ExtractFileName(Path)); !more.empty())
            iptcInPart += (iptcInPart.empty() ? "" : " ") + more;
    SetStatusText(params.FileType != 0 ? iptcInPart
                                       : "\"" + plat::ExtractFileName(Path) + "\" cannot be read" +
                                             (readFailure.empty() ? "." : ": " + readFailure));

    velbrin::TVLBitmap* thumbnail = params.EXIF_Thumbnail.get();
    if (thumbnail && !thumbnail->IsEmpty()) {
        // The thumbnail as stored, without decoding the picture.
        VelbrinView1->GetVLBitmap()->Assign(thumbnail);
        VelbrinView1->Update();
        return true;
    }
    // What the load does not replace must not be taken for this file's picture.
    ClearPreview();
    const bool readable = params.FileType != 0;
    params.Width = VelbrinView1->AsControl()->Width();
    params.Height = VelbrinView1->AsControl()->Height();
    params.JPEG_Scale = velbrin::ioJPEG_AUTOCALC;
    params.RAW_HalfSize = true;
    try {
        VelbrinIO1->LoadFromFile(Path);
    } catch (const plat::EFOpenError&) {
        // Gone since it was read: the preview keeps its picture.
        if (plat::FileExists(Path)) throw;
        return true;
    }
    // A picture the library refused: the preview shows what it read of it (if anything), and the
    // status line why. A file whose parameters could not be read is told by the load's reason, so
    // that the program and the library say the same of it.
    if (VelbrinIO1->AbortRequested) {
        const std::string why = VelbrinIO1->AbortReason();
        const bool partly = !VelbrinView1->GetVLBitmap()->IsEmpty();
        if (readable || partly)
            SetStatusText("The picture of \"" + plat::ExtractFileName(Path) + "\" " +
                          (partly ? "is shown only as far as it could be read" : "cannot be read") +
                          (why.empty() ? "." : ": " + why + ".") + (iptcInPart.empty() ? "" : " " + iptcInPart));
        else if (!why.empty())
            SetStatusText("\"" + plat::ExtractFileName(Path) + "\" cannot be read: " + why);
    } else if (const std::string warning = VelbrinIO1->LoadWarning(); !warning.empty()) {
        // Shown, though the picture may not be whole: the status line says why.
        SetStatusText("The picture of \"" + plat::ExtractFileName(Path) + "\" is shown with a warning: " + warning +
                      "." + (iptcInPart.empty() ? "" : " " + iptcInPart));
    }
    return true;
}

void TForm1::SetStatusText(const std::string& Text) {
    StatusLine->SetCaption(Text);
    FormResize(this);  // as many lines as the text needs
}

std::string TForm1::StatusText() const { return StatusLine->Caption(); }

void TForm1::ClearPreview() {
    VelbrinView1->GetVLBitmap()->FreeImage(true);
    VelbrinView1->Update();
}

std::vector<TEditorCell> TForm1::EditorCells(plat::TValueListEditor& Editor) {
    Editor.CommitEdit();
    std::vector<TEditorCell> cells;
    for (int32_t r = 1; r < Editor.RowCount(); ++r) {
        const std::string key = Editor.Cells(0, r);
        if (!key.empty()) cells.push_back({key, Editor.Cells(1, r)});
    }
    return cells;
}

void TForm1::RememberShownCells() {
    FShownExif = EditorCells(*ExifValueListEditor);
    FShownIptc = EditorCells(*IptcValueListEditor);
}

bool TForm1::ShownCellsEdited() {
    return !SameCells(EditorCells(*ExifValueListEditor), FShownExif) ||
           !SameCells(EditorCells(*IptcValueListEditor), FShownIptc);
}

namespace {

// A cell the user typed into: its place among the editor's rows and its key and text.
struct TTypedCell {
    size_t Index;
    TEditorCell Cell;
};

// The cells of Now whose text is not what Shown holds at the same place (rows are compared by
// place: two IPTC rows share a label).
std::vector<TTypedCell> TypedCells(const std::vector<TEditorCell>& Now, const std::vector<TEditorCell>& Shown) {
    std::vector<TTypedCell> typed;
    for (size_t i = 0; i < Now.size(); ++i)
        if (i >= Shown.size() || Shown[i].Key != Now[i].Key || Shown[i].Value != Now[i].Value)
            typed.push_back({i, Now[i]});
    return typed;
}

std::vector<TEditorCell> CellsOf(const std::vector<TTypedCell>& Typed) {
    std::vector<TEditorCell> cells;
    cells.reserve(Typed.size());
    for (const TTypedCell& typed : Typed) cells.push_back(typed.Cell);
    return cells;
}

// Puts the typed cells back into the editor's rows at their places (as EditorCells counts them),
// where the row there has the same key and can be edited; answers how many found no such row.
int32_t PutTypedCells(plat::TValueListEditor& Editor, const std::vector<TTypedCell>& Typed) {
    std::vector<int32_t> rows;  // the grid rows with a key, in order
    for (int32_t r = 1; r < Editor.RowCount(); ++r)
        if (!Editor.Cells(0, r).empty()) rows.push_back(r);
    int32_t lost = 0;
    for (const TTypedCell& typed : Typed) {
        const int32_t row = typed.Index < rows.size() ? rows[typed.Index] : -1;
        if (row < 0 || Editor.Cells(0, row) != typed.Cell.Key || Editor.ItemProps(typed.Cell.Key).ReadOnly) {
            ++lost;
            continue;
        }
        Editor.SetCells(1, row, typed.Cell.Value);
    }
    return lost;
}

// Opens the cell editor again where it was open before the rows were filled anew, when the row
// there still has the same key.
void ResumeEditOnKey(plat::TValueListEditor& Editor, const plat::TCellEdit& Edit, const std::string& Key) {
    if (Edit.Row > 0 && Edit.Row < Editor.RowCount() && Editor.Cells(0, Edit.Row) == Key) Editor.ResumeEdit(Edit);
}

std::string KeyOfEdit(plat::TValueListEditor& Editor, const plat::TCellEdit& Edit) {
    return Edit.Row > 0 && Edit.Row < Editor.RowCount() ? Editor.Cells(0, Edit.Row) : std::string();
}

// The value Escape puts back in the cell being typed into, once the rows show the file as it is
// now (Now; Before as it was): the file's new value where the edit began on the file's value, the
// text typed earlier (and kept) where it began on that.
void FollowFileInEdit(plat::TValueListEditor& Editor, plat::TCellEdit& Edit, const std::vector<TEditorCell>& Before,
                      const std::vector<TEditorCell>& Now) {
    if (Edit.Row <= 0 || Edit.Row >= Editor.RowCount()) return;
    size_t index = 0;  // the cell's place among the rows with a key, as EditorCells counts them
    for (int32_t r = 1; r < Edit.Row; ++r)
        if (!Editor.Cells(0, r).empty()) ++index;
    const std::string key = Editor.Cells(0, Edit.Row);
    if (index < Before.size() && index < Now.size() && Before[index].Key == key && Now[index].Key == key &&
        Before[index].Value == Edit.Before)
        Edit.Before = Now[index].Value;
}

}  // namespace

std::string TForm1::TypedOverChangesText(const std::vector<TTypedOverChange>& Changes) {
    std::string text;
    for (const TTypedOverChange& c : Changes) {
        if (!text.empty()) text += ", ";
        text += (c.Iptc ? "IPTC " : "") + c.Key + " to " +
                (c.Theirs.empty() ? std::string("nothing") : "\"" + c.Theirs + "\"");
    }
    return text;
}

bool TForm1::ShownFileChanged() const { return !FShownFile.empty() && plat::FileStampOf(FShownFile) != FShownStamp; }

bool TForm1::ReadShownFileAgainIfChanged() {
    if (!ShownFileChanged() || !plat::FileExists(FShownFile)) return false;
    // Only the inode's change time moved: the file's attributes changed (its permissions, say), or
    // it was written in place with its date put back. It is read again all the same; when its tabs
    // read as before, that is no news and does not hold up a save.
    plat::TFileStamp before = FShownStamp;
    const plat::TFileStamp now = plat::FileStampOf(FShownFile);
    before.ChangedNs = now.ChangedNs;
    const bool onlyChangeTime = before == now;
    const std::vector<TEditorCell> shownExif = FShownExif, shownIptc = FShownIptc;
    const std::string statusBefore = StatusText();
    const std::string path = FShownFile, name = plat::ExtractFileName(path);
    const std::vector<TTypedCell> exif = TypedCells(EditorCells(*ExifValueListEditor), FShownExif);
    const std::vector<TTypedCell> iptc = TypedCells(EditorCells(*IptcValueListEditor), FShownIptc);
    const int32_t exifRow = ExifValueListEditor->Row(), iptcRow = IptcValueListEditor->Row();
    // A cell being typed into stays in its editor through the reading.
    plat::TCellEdit exifEdit = ExifValueListEditor->OpenEdit(), iptcEdit = IptcValueListEditor->OpenEdit();
    const std::string exifEditKey = KeyOfEdit(*ExifValueListEditor, exifEdit);
    const std::string iptcEditKey = KeyOfEdit(*IptcValueListEditor, iptcEdit);
    if (!ShowFile(path)) return false;  // gone while it was read: the folder's refresh tells
    const std::string readNews = StatusText();
    const bool sameTabs = SameCells(FShownExif, shownExif) && SameCells(FShownIptc, shownIptc);
    // The cells filled from the file as it is now are what the user sees; the typed ones go over them.
    const int32_t lost = PutTypedCells(*ExifValueListEditor, exif) + PutTypedCells(*IptcValueListEditor, iptc);
    if (exifRow < ExifValueListEditor->RowCount()) ExifValueListEditor->SetRow(exifRow);
    if (iptcRow < IptcValueListEditor->RowCount()) IptcValueListEditor->SetRow(iptcRow);
    FollowFileInEdit(*ExifValueListEditor, exifEdit, shownExif, FShownExif);
    FollowFileInEdit(*IptcValueListEditor, iptcEdit, shownIptc, FShownIptc);
    ResumeEditOnKey(*ExifValueListEditor, exifEdit, exifEditKey);
    ResumeEditOnKey(*IptcValueListEditor, iptcEdit, iptcEditKey);
    // The typed cells whose field the other program changed as well (this time, or at an earlier
    // reading whose change the typed text still hides): the typed text stays, and is told.
    std::vector<TTypedOverChange> overChanges;
    auto findOverChanges = [&](bool Iptc, const std::vector<TTypedCell>& Typed, const std::vector<TEditorCell>& Before,
                               const std::vector<TEditorCell>& Now) {
        for (const TTypedCell& t : Typed) {
            if (t.Index >= Now.size() || Now[t.Index].Key != t.Cell.Key || Now[t.Index].Value == t.Cell.Value) continue;
            const bool changedNow = t.Index < Before.size() && Before[t.Index].Key == t.Cell.Key &&
                                    Before[t.Index].Value != Now[t.Index].Value;
            const bool changedBefore = std::any_of(
                FTypedOverChanges.begin(), FTypedOverChanges.end(),
                [&](const TTypedOverChange& c) { return c.Iptc == Iptc && c.Index == t.Index && c.Key == t.Cell.Key; });
            if (changedNow || changedBefore) overChanges.push_back({Iptc, t.Index, t.Cell.Key, Now[t.Index].Value});
        }
    };
    findOverChanges(false, exif, shownExif, FShownExif);
    findOverChanges(true, iptc, shownIptc, FShownIptc);
    if (onlyChangeTime && sameTabs) {
        SetStatusText(statusBefore);
        return false;
    }
    const size_t kept = exif.size() + iptc.size() - size_t(lost);
    FTypedOverChanges = std::move(overChanges);
    FReadAgainLost = lost;
    FReadAgainDetail = readNews;
    FReadAgainNews = ReadAgainText(name, kept > 0, FTypedOverChanges, lost, readNews);
    SetStatusText(FReadAgainNews);
    ++FReadAgainCount;
    return true;
}

std::string TForm1::ReadAgainText(const std::string& Name, bool Kept, const std::vector<TTypedOverChange>& Changes,
                                  int32_t Lost, const std::string& ReadNews) {
    std::string news = "\"" + Name + "\" was changed by another program and read again";
    if (Kept) news += "; the changes typed here are kept";
    news += ".";
    if (!Changes.empty())
        news += " It also changed " + std::string(Changes.size() == 1 ? "a field" : "fields") +
                " typed here: " + TypedOverChangesText(Changes) + ". Save Changes writes the text typed here over " +
                (Changes.size() == 1 ? "it." : "them.");
    if (Lost > 0)
        news += " " + std::to_string(Lost) + " typed change" + (Lost == 1 ? " has" : "s have") +
                " no cell in it now and " + (Lost == 1 ? "was" : "were") + " dropped.";
    if (!ReadNews.empty()) news += " " + ReadNews;
    return news;
}

void TForm1::EditorSetEditText(plat::TObject*, int32_t, int32_t, const std::string&) {
    // Only the news of the last reading, while the status line still shows it, speaks of the
    // typed cells.
    if (FReadAgainNews.empty() || StatusText() != FReadAgainNews || FShownFile.empty()) return;
    const std::vector<TTypedCell> exif = TypedCells(EditorCells(*ExifValueListEditor), FShownExif);
    const std::vector<TTypedCell> iptc = TypedCells(EditorCells(*IptcValueListEditor), FShownIptc);
    // The other program's changes still under typed text (not those whose cell holds its value
    // again: typed back, or put back by Escape).
    std::vector<TTypedOverChange> typedOver;
    for (const TTypedOverChange& c : FTypedOverChanges) {
        const std::vector<TTypedCell>& typed = c.Iptc ? iptc : exif;
        if (std::any_of(typed.begin(), typed.end(),
                        [&](const TTypedCell& t) { return t.Index == c.Index && t.Cell.Key == c.Key; }))
            typedOver.push_back(c);
    }
    const std::string news = ReadAgainText(plat::ExtractFileName(FShownFile), !exif.empty() || !iptc.empty(), typedOver,
                                           FReadAgainLost, FReadAgainDetail);
    if (news == FReadAgainNews) return;
    FReadAgainNews = news;
    SetStatusText(news);
}

std::string SaveQuestionText(const std::string& FileName) { return "Save the changes to \"" + FileName + "\"?"; }

bool TForm1::MustAskBeforeLeaving() {
    return !FShownFile.empty() && plat::FileExists(FShownFile) && ShownCellsEdited();
}

void TForm1::PutShownCellsBack() {
    auto putBack = [](plat::TValueListEditor& Editor, const std::vector<TEditorCell>& Shown) {
        std::vector<TTypedCell> cells;
        cells.reserve(Shown.size());
        for (size_t i = 0; i < Shown.size(); ++i) cells.push_back({i, Shown[i]});
        PutTypedCells(Editor, cells);
    };
    putBack(*ExifValueListEditor, FShownExif);
    putBack(*IptcValueListEditor, FShownIptc);
}

void TForm1::KeepShownFileSelected() {
    const TFlagScope restoring(FRestoringSelection);
    if (!FShownFile.empty() && FileListView1->GetDirectory() == plat::ExtractFilePath(FShownFile))
        FileListView1->SelectFile(plat::ExtractFileName(FShownFile));
    else
        FileListView1->ClearSelection();
}

bool TForm1::AskBeforeLeaving() {
    if (FAsking) return false;  // the open question decides
    if (!MustAskBeforeLeaving()) return true;
    const std::string file = FShownFile;
    const uint32_t readings = FReadAgainCount;
    FAsking = true;
    int32_t answer = plat::IDCANCEL;
    try {
        answer = plat::MessageBox(SaveQuestionText(plat::ExtractFileName(file)),
                                  plat::Application ? plat::Application->Title() : "Quillmark",
                                  plat::MB_SAVEDISCARDCANCEL | plat::MB_ICONQUESTION);
    } catch (...) {
        FAsking = false;
        throw;
    }
    FAsking = false;
    // The file went while the question was open: the tabs were emptied and the status line says
    // that the typed changes were not saved.
    if (FShownFile != file) return answer == plat::IDNO;
    if (answer == plat::IDNO) {
        PutShownCellsBack();
        return true;
    }
    if (answer != plat::IDYES) return false;
    // Another program wrote the file while the question was open (or before, unheard of yet): the
    // user sees it as it is now, the typed cells kept, before anything is saved.
    if (FReadAgainCount != readings || ReadShownFileAgainIfChanged()) {
        SetStatusText(StatusText() + kNothingSavedYet);
        return false;
    }
    const TSaveStatus status = SaveTypedCells(file);
    return status == TSaveStatus::Saved || status == TSaveStatus::Unchanged;
}

void TForm1::LeaveForPendingTarget() {
    if (!FLeaveTarget) return;
    const TLeaveTarget target = *FLeaveTarget;
    FLeaveTarget.reset();
    if (!AskBeforeLeaving()) return;
    if (target.Folder) {
        if (plat::DirectoryExists(target.Path)) DirectoryTreeView1->SetSelectedDir(target.Path);
    } else if (FileListView1->GetDirectory() == plat::ExtractFilePath(target.Path)) {
        FileListView1->SelectFile(plat::ExtractFileName(target.Path));
    }
}

void TForm1::DirectoryTreeView1Changing(plat::TObject*, plat::TTreeNode* Node, bool& AllowChange) {
    const NodeInfo* info = DirectoryTreeView1->InfoOf(Node);
    if (!info || !MustAskBeforeLeaving()) return;
    AllowChange = false;
    if (FAsking) return;
    FLeaveTarget = TLeaveTarget{true, info->Path};
    if (!FLeavePosted) FLeavePosted = plat::PostMessage(Handle(), WM_LEAVESHOWNFILE, 0, 0);
}

void TForm1::FileListView1FileWritten(plat::TObject*, const std::string& Name) {
    if (!FShownFile.empty() && FShownFile == FileListView1->GetDirectory() + Name) ReadShownFileAgainIfChanged();
}

void TForm1::FileListView1Refreshed(plat::TObject*) {
    // The shown file first: a folder that went takes its files along, and the tree then selects
    // the folder above it.
    if (!FShownFile.empty() && !plat::FileExists(FShownFile)) {
        const std::string name = plat::ExtractFileName(FShownFile);
        const bool edited = ShownCellsEdited();
        if (CurrentFileName == FShownFile) CurrentFileName.clear();
        ShowNoFile();
        SetStatusText("\"" + name + "\" is gone (deleted or renamed by another program)." +
                      (edited ? " The changes made to it here were not saved." : ""));
    }
    DirectoryTreeView1->SelectedFolderChanged();
    // Replaced by another program (written to a new file that took its name).
    if (!FShownFile.empty()) ReadShownFileAgainIfChanged();
}

void TForm1::ShowNoFile() {
    ClearCommonInfo();
    ClearSpecialInfo();
    ClearExifEditor();
    ClearIptcEditor();
    ClearPreview();
    FShownExif.clear();
    FShownIptc.clear();
    FTypedOverChanges.clear();
    FReadAgainNews.clear();
    FShownFile.clear();
    FShownStamp = {};
}

std::string NoReaderText(const std::string& FileName) {
    const std::string ext = plat::ExtractFileExt(FileName);
    return "\"" + FileName + "\" is not shown: Quillmark has no reader for " +
           (ext.size() > 1 ? "\"" + plat::LowerCase(ext) + "\" files." : "files without an extension.");
}

void TForm1::DirectoryTreeView1Change(plat::TObject*, plat::TTreeNode*) {
    ClearCommonInfo();
    ClearSpecialInfo();
    ClearExifEditor();
    ClearIptcEditor();
    VelbrinProc1->Clear();
    FShownFile.clear();
    FShownStamp = {};
    FShownExif.clear();
    FShownIptc.clear();
    CurrentFileName.clear();
    FTypedOverChanges.clear();
    FReadAgainNews.clear();
}

void TForm1::SaveChanges1Click(plat::TObject*) {
    const std::string name = FileListView1->GetSelectedFile();
    // No row selected: the file shown, which a filter may hide while its typed cells wait.
    const std::string target = name.empty() ? FShownFile : FileListView1->GetDirectory() + name;
    // Another program wrote the file since it was read, and the watcher's news has not come yet:
    // the user sees the file as it is now, with the typed cells kept, before anything is saved.
    if (!target.empty() && target == FShownFile && ReadShownFileAgainIfChanged()) {
        SetStatusText(StatusText() + kNothingSavedYet);
        return;
    }
    SaveTypedCells(target);
}

TSaveStatus TForm1::SaveTypedCells(const std::string& Target) {
    const std::string name = plat::ExtractFileName(Target);
    // Cells being typed into are stored first, so the last keystrokes are saved too. Only the Exif
    // cells the user typed into are handed on (a key left out is left as the file holds it).
    const std::vector<TEditorCell> exifNow = EditorCells(*ExifValueListEditor);
    const std::vector<TEditorCell> exif = CellsOf(TypedCells(exifNow, FShownExif));
    const std::vector<TEditorCell> iptc = EditorCells(*IptcValueListEditor);
    // The other program's changes that the text saved now replaces: not those whose cell holds
    // the other program's value again (typed back, or put back by Escape).
    std::vector<TTypedOverChange> replaced;
    for (const TTypedOverChange& c : FTypedOverChanges) {
        const std::vector<TEditorCell>& cells = c.Iptc ? iptc : exifNow;
        if (c.Index < cells.size() && cells[c.Index].Key == c.Key && cells[c.Index].Value != c.Theirs)
            replaced.push_back(c);
    }
    const TSaveResult result = SaveChanges(*VelbrinIO1, Target, FShownFile, exif, iptc);
    if (result.Status != TSaveStatus::Refused) CurrentFileName = Target;
    if (result.Status == TSaveStatus::Saved || result.Status == TSaveStatus::Unchanged) {
        RememberShownCells();
        // Our own write is no news from another program, and the typed changes are no longer
        // pending.
        FShownStamp = plat::FileStampOf(FShownFile);
        if (result.Status == TSaveStatus::Saved && !replaced.empty())
            SetStatusText("\"" + name + "\" was saved; the text typed here replaced another program's change of " +
                          TypedOverChangesText(replaced) + (result.Note.empty() ? "" : "; " + result.Note) + ".");
        else if (result.Status == TSaveStatus::Saved && !result.Note.empty())
            SetStatusText("\"" + name + "\" was saved; " + result.Note + ".");
        else if (!FReadAgainNews.empty() && StatusText() == FReadAgainNews)
            SetStatusText("");  // the news of the last reading, and what it said Save Changes would do, is past
        FTypedOverChanges.clear();
    }
    if (!result.Message.empty()) ShowError(result.Message);
    return result.Status;
}

void TForm1::AExportCsvExecute(plat::TObject*) {
    std::vector<std::string> files;
    const plat::TStringList& selected = FileListView1->GetSelectedFiles();
    files.reserve(size_t(selected.Count()));
    for (int i = 0; i < selected.Count(); ++i) files.push_back(selected[i]);
    // The dialog opens in the folder shown, on the name last chosen.
    SaveDialog1->InitialDir = FileListView1->GetDirectory();
    SaveDialog1->FileName = plat::ExtractFileName(SaveDialog1->FileName);
    // It comes up right of the folder tree and the file list, which stay in view.
    SaveDialog1->Placed = true;
    SaveDialog1->TopLeft = Panel2->ClientToScreen(plat::TPoint{Panel2->Width() + kLeftSplitterWidth, 0});
    if (!SaveDialog1->Execute()) return;
    const TCsvExportResult result = ExportCsv(SaveDialog1->FileName, files, CellDelim);
    if (!result.Ok && !result.Message.empty()) ShowError(result.Message);
}

void TForm1::LookMakerNote1Click(plat::TObject*) {
    if (FormMakerNote) FormMakerNote->ShowModal();
}

void TForm1::ExifValueListEditorSelectCell(plat::TObject*, int32_t, int32_t ARow, bool&) { ExifEditRow = ARow; }

void TForm1::ExifValueListEditorEditButtonClick(plat::TObject*) {
    const int32_t row =
        ExifEditRow >= 1 && ExifEditRow < ExifValueListEditor->RowCount() ? ExifEditRow : ExifValueListEditor->Row();
    const std::string text = ExifValueListEditor->Cells(1, row);
    plat::TDateTime day = 0;
    std::string error;
    if (!ExifDateDay(text, day, error)) {
        ShowError(error);
        return;
    }
    FDateRow = row;
    DateEdit1->SetDate(day);
    DateEdit1->PressButton();
}

void TForm1::DateEdit1AcceptDate(plat::TObject*, plat::TDateTime& ADate, bool&) {
    if (FDateRow < 1 || FDateRow >= ExifValueListEditor->RowCount()) return;
    const std::string date = ExifDateWithDay(ExifValueListEditor->Cells(1, FDateRow), ADate);
    ExifValueListEditor->SetCells(1, FDateRow, date);
    EditorSetEditText(ExifValueListEditor, 1, FDateRow, date);  // a day picked is typed as well
}

}  // namespace quillmark
