// The main window: the preview, the folder tree and file list, the four information tabs, the
// filter combo box, the menus, and the one setting kept between runs (the CSV cell delimiter).
// The window's components carry their names (Name()), so that tests and tools find them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "app/info/inforows.h"
#include "app/info/savechanges.h"
#include "app/info/tabfillers.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/filestamp.h"
#include "platform/ui/forms.h"

namespace plat {
class TAction;
class TBitBtn;
class TFilterComboBox;
class TGroupBox;
class TImageList;
class TLabel;
class TListView;
class TMainMenu;
class TMenuItem;
class TPageControl;
class TPanel;
class TPopupMenu;
class TSaveDialog;
class TTabSheet;
class TTreeNode;
class TValueListEditor;
}  // namespace plat

namespace velbrin {
class TDateEdit;
class TKvSplitter;
class TVelbrinIO;
class TVelbrinProc;
class TVelbrinView;
}  // namespace velbrin

namespace quillmark {

class TDirectoryTreeView;
class TFileListView;

// State of the running program shared by the main window and its dialogs.
extern int32_t CellDelim;            // CSV delimiter choice: 1 semicolon, anything else comma
extern std::string CurrentFileName;  // the file last selected in the list ("" after a folder change)
extern int32_t ExifEditRow;          // grid row of the Exif editor's current cell (0 before any)
// The information-list row whose hint shows, -1 for none; one value for both information lists.
extern int32_t LastHintRow;

// The icons of ImageList1: the actions and the menu items they drive show them.
enum TMainImage : int32_t { imHelpContents, imAbout, imExportCsv, imMainImageCount };

// Where the setting lives: the per-user ini file Brackwater/Quillmark.ini, section "Options".
inline constexpr const char* kSettingsKey = "Software\\Brackwater\\Quillmark";
inline constexpr const char* kSettingsSection = "Options";
inline constexpr const char* kCellDelimValue = "CellDelim";
inline constexpr const char* kSaveSettingsError = "Error saving INI file or INI file have 'Read only' attribute!";

// The picture filters of the filter combo box ("description|mask|..."), 22 entries.
extern const char* const kPictureFilter;

// CellDelim := the stored value; 0 when the file or the value is missing or not a number.
void LoadSettings();
// Stores CellDelim; a failed write shows kSaveSettingsError in a message box and goes on.
void SaveSettings();

// Client size of the window at start.
inline constexpr int32_t kMainClientWidth = 792, kMainClientHeight = 723;
// The smallest client area: the preview, the folder tree, a few rows of the file list, the tabs
// and the bottom row all keep their place and size (the window's layout at its smallest).
inline constexpr int32_t kMainMinClientWidth = 710, kMainMinClientHeight = 600;

// The status line's word on a file selected that no reader of the program takes: why it is not
// shown ("\"a.dng\" is not shown: Quillmark has no reader for \".dng\" files.").
std::string NoReaderText(const std::string& FileName);

// The message for Help > Contents when the help file is missing.
std::string HelpFileMissingText(const std::string& HelpFile);

// The question asked before the shown file is left with cells typed into its tabs: "Save the
// changes to "a.jpg"?" (Save, Discard, Cancel).
std::string SaveQuestionText(const std::string& FileName);

// Posted to the main window when the user went to another file or folder while cells of the
// shown file were typed into: the question comes first (TForm1::LeaveForPendingTarget).
constexpr uint32_t WM_LEAVESHOWNFILE = plat::WM_USER + 0x130;

class TForm1 : public plat::TForm, public TInfoTabsView {
public:
    explicit TForm1(plat::TComponent* AOwner);
    ~TForm1() override;

    // Showing runs FormShow first.
    void SetVisible(bool Value) override;
    void WndProc(plat::TMessage& Message) override;

    // Components (owned by the form).
    plat::TBitBtn* BtnOk;
    // The bottom row's line of news: a file that could not be read, a shown file that went away.
    plat::TLabel* StatusLine;
    plat::TPanel* Panel1;
    plat::TPanel* Panel2;
    velbrin::TVelbrinView* VelbrinView1;
    velbrin::TDateEdit* DateEdit1;
    velbrin::TKvSplitter* KvSplitter2;
    plat::TGroupBox* Files;
    TDirectoryTreeView* DirectoryTreeView1;
    velbrin::TKvSplitter* KvSplitter1;
    TFileListView* FileListView1;
    velbrin::TKvSplitter* KvSplitter4;
    plat::TPageControl* PageControl1;
    plat::TTabSheet* TabSheet5;
    plat::TListView* CommonInfoList;
    plat::TTabSheet* TabSheet1;
    plat::TListView* SpecialInfoList;
    plat::TTabSheet* TabSheet2;
    plat::TValueListEditor* ExifValueListEditor;
    plat::TTabSheet* TabSheet3;
    plat::TValueListEditor* IptcValueListEditor;
    plat::TFilterComboBox* FilterComboBox1;
    velbrin::TVelbrinIO* VelbrinIO1;
    velbrin::TVelbrinProc* VelbrinProc1;
    plat::TAction* HelpContents1;
    plat::TAction* aAbout;
    plat::TAction* AExportCsv;
    plat::TMainMenu* MainMenu1;
    plat::TMenuItem* Info1;
    plat::TMenuItem* SaveChanges1;
    plat::TMenuItem* Export1;
    plat::TMenuItem* CSV1;
    plat::TMenuItem* LookMakerNote1;
    plat::TMenuItem* Tools1;
    plat::TMenuItem* Options1;
    plat::TMenuItem* Help1;
    plat::TMenuItem* HelpTopics1;
    plat::TMenuItem* About1;
    plat::TPopupMenu* PopupMenu1;
    plat::TMenuItem* SaveChangesPopup;
    plat::TMenuItem* Export2;
    plat::TMenuItem* CSV2;
    plat::TMenuItem* LookMakerNotePopup;
    plat::TSaveDialog* SaveDialog1;
    plat::TImageList* ImageList1;

    // Handlers.
    void FormShow(plat::TObject* Sender);
    void FormResize(plat::TObject* Sender);
    // The window closing (Exit, the window's close box): with cells typed into the shown file's
    // tabs, the user is asked first (AskBeforeLeaving) and Cancel, or a failed save, keeps it
    // open. Then the setting is stored.
    void FormClose(plat::TObject* Sender, plat::TCloseAction& Action);
    void BtnOkClick(plat::TObject* Sender);
    // Another filter for the file list. With cells of the shown file typed into, the file stays
    // shown with its typing (selected while the list holds it): nothing is asked, and Save Changes
    // saves it also while the filter hides it. A shown file the list holds no row of stays shown
    // too, and its row is selected once a filter lists it again.
    void FilterComboBox1Change(plat::TObject* Sender);
    void HelpContents1Execute(plat::TObject* Sender);
    void aAboutExecute(plat::TObject* Sender);
    void Options1Click(plat::TObject* Sender);
    void Info1Click(plat::TObject* Sender);
    void PopupMenu1Popup(plat::TObject* Sender);
    // The mouse over an information list: a row with help shows it as the list's hint (the hint
    // of another row cancelled first); anywhere else the hint goes.
    void CommonInfoListMouseMove(plat::TObject* Sender, plat::TShiftState Shift, int32_t X, int32_t Y);
    void SpecialInfoListMouseMove(plat::TObject* Sender, plat::TShiftState Shift, int32_t X, int32_t Y);

    // The tabs emptied: Common Info keeps its names and help, the others lose their rows.
    void ClearCommonInfo();
    void ClearSpecialInfo();
    void ClearExifEditor();
    void ClearIptcEditor();
    // The fillers' "LIST" rows (FillCommonInfo and the others, tabfillers.h) shown in the tabs.
    void ShowCommonInfo(const TInfoTab& Tab) override;
    void ShowSpecialInfo(const TInfoTab& Tab) override;
    void ShowExifInfo(const TInfoTab& Tab) override;
    void ShowIptcInfo(const TInfoTab& Tab) override;

    // Selecting a file in the list: its parameters are read, the preview shows its EXIF thumbnail
    // (else the picture decoded at a reduced size) and the four tabs are filled. The file already
    // shown is read again only when it was written since; a file of a type without a reader
    // empties the tabs and the preview, and the status line says why (NoReaderText); a file that
    // is gone (deleted or renamed since the list was read) changes nothing on screen. A file that
    // cannot be read shows its name and no values, and the status line says why; so does a picture
    // the library refuses (the preview shows what it read of it).
    // Another file selected while cells of the shown file are typed into: the shown file stays
    // selected and the question comes once the event is done (WM_LEAVESHOWNFILE); Save or Discard
    // then selects the file chosen.
    void FileListView1SelectItem(plat::TObject* Sender, int32_t Item, bool Selected);
    // The list read its folder again: when the file shown is gone (deleted or renamed by another
    // program), the tabs and the preview are emptied and the status line says so, and says too
    // that edits typed into its tabs were not saved.
    // Also, as when the shown file is written in place (FileListView1FileWritten), a shown file
    // replaced or written by another program is read again (ReadShownFileAgainIfChanged).
    void FileListView1Refreshed(plat::TObject* Sender);
    void FileListView1FileWritten(plat::TObject* Sender, const std::string& Name);
    // Another folder: the tabs are emptied and the file last shown is forgotten (selecting it
    // again fills them again); the preview keeps its picture.
    void DirectoryTreeView1Change(plat::TObject* Sender, plat::TTreeNode* Node);
    // Another folder chosen while cells of the shown file are typed into: the folder shown stays
    // selected and the question comes once the event is done; Save or Discard then selects the
    // folder chosen.
    void DirectoryTreeView1Changing(plat::TObject* Sender, plat::TTreeNode* Node, bool& AllowChange);
    // The user typed into a cell of the Exif or IPTC tab, or Escape put its value back: the status
    // line's news of the last reading by another program follows what is typed now.
    void EditorSetEditText(plat::TObject* Sender, int32_t ACol, int32_t ARow, const std::string& Value);
    // Writes the Exif and IPTC cells the user changed into the selected file when it is the one
    // shown (into the shown file when no row is selected); refusals and failures are told in a message box. When
    // another program wrote the file since it was read, nothing is saved: the file is read again first (the status line
    // says so), so that no value the user did not see goes into it.
    void SaveChanges1Click(plat::TObject* Sender);
    // The selected files' information into a CSV file chosen in the save dialog.
    void AExportCsvExecute(plat::TObject* Sender);
    void LookMakerNote1Click(plat::TObject* Sender);
    // The Exif date cells: the ellipsis opens the calendar on the cell's day; the day picked
    // replaces the cell's day, its time of day kept.
    void ExifValueListEditorSelectCell(plat::TObject* Sender, int32_t ACol, int32_t ARow, bool& CanSelect);
    void ExifValueListEditorEditButtonClick(plat::TObject* Sender);
    void DateEdit1AcceptDate(plat::TObject* Sender, plat::TDateTime& ADate, bool& Action);

    // The file whose information the tabs show; "" when they show none.
    const std::string& ShownFile() const { return FShownFile; }

    // Before the shown file is left with cells typed into its tabs (compared with what the file
    // holds): asks SaveQuestionText. Save runs the save of those cells into the shown file (a
    // failure is told in a message box), Discard puts the file's values back in the cells; both
    // answer true, the file may be left. Cancel (or closing the box) answers false: the file and
    // the typing stay. Nothing is asked, true, when nothing is typed or the file is gone. The box
    // runs the program's events: when the file went meanwhile (the status line tells), Save
    // answers false; when another program wrote it meanwhile, it is shown as it is now and
    // nothing is saved (false). A leave asked for while the question is open answers false.
    bool AskBeforeLeaving();
    // The question of a posted WM_LEAVESHOWNFILE, then the file or folder the user chose.
    void LeaveForPendingTarget();

    // The text of the status line ("" when it says nothing).
    std::string StatusText() const;

    // The help file: the program's own path with the extension ".chm".
    static std::string HelpFileName();

private:
    // The parts of the window, made in this order by the constructor: the icons, the actions,
    // the menus and the save dialog; the preview, folder tree, file list and their splitters;
    // the information tabs.
    void MakeMenus();
    void MakeLeftColumn();
    void MakeInfoTabs();
    // A read-only information list filling Sheet, its Wide columns sized to their texts.
    plat::TListView* MakeInfoList(const char* Name, plat::TTabSheet* Sheet, std::initializer_list<int32_t> Wide);
    void ShowError(const std::string& Text);
    void InfoListMouseMove(plat::TListView& List, int32_t X, int32_t Y);
    void SetStatusText(const std::string& Text);
    void ClearPreview();
    // The tabs and the preview emptied, and no file shown (the typed cells forgotten).
    void ShowNoFile();
    // The Exif and IPTC cells as they are now (an open cell editor's text included).
    std::vector<TEditorCell> EditorCells(plat::TValueListEditor& Editor);
    void RememberShownCells();
    bool ShownCellsEdited();
    // Cells of the shown file, which is still there, are typed into.
    bool MustAskBeforeLeaving();
    // The file values put back in the cells typed into (Discard).
    void PutShownCellsBack();
    // The file list's selection back on the shown file (none when it is not listed).
    void KeepShownFileSelected();
    // The typed Exif and IPTC cells saved into Target (the shown file); refusals and failures are
    // told in a message box.
    TSaveStatus SaveTypedCells(const std::string& Target);
    // Reads the file, fills the tabs and the preview and makes it the file shown; false, with
    // nothing changed, when it went away while it was read.
    bool ShowFile(const std::string& Path);
    // The shown file was written or replaced since it was read.
    bool ShownFileChanged() const;
    // When the shown file changed on disk, it is read again: the tabs and the preview show it as
    // it is now, except the cells the user typed into, which keep the typed text (a cell editor
    // open stays open, its caret where it was); the status line says so, and names the fields
    // typed here that the other program changed too, with the value it gave them. Answers
    // whether it was read again.
    bool ReadShownFileAgainIfChanged();

    // A cell typed here whose field another program changed too since the file was first read:
    // the tab (Exif or IPTC), the cell's place among the tab's rows, its key and the value the file
    // holds now. Kept until the typed text is saved or another file is shown.
    struct TTypedOverChange {
        bool Iptc;
        size_t Index;
        std::string Key;
        std::string Theirs;
    };
    // FTypedOverChanges as the status line tells them.
    static std::string TypedOverChangesText(const std::vector<TTypedOverChange>& Changes);
    // The status line's news of a reading again: the file's name, whether typed cells are kept,
    // the typed fields the other program changed too, the typed changes dropped and what the
    // reading itself said.
    static std::string ReadAgainText(const std::string& Name, bool Kept, const std::vector<TTypedOverChange>& Changes,
                                     int32_t Lost, const std::string& ReadNews);

    // A file or folder the user went to while cells were typed into (the question not asked yet).
    struct TLeaveTarget {
        bool Folder;       // a folder of the tree, else a file of the list
        std::string Path;  // its full path
    };

    std::string FShownFile;
    std::vector<TTypedOverChange> FTypedOverChanges;
    plat::TFileStamp FShownStamp;  // the shown file as it was when it was read (or last saved)
    std::string FReadAgainNews;    // what the status line said when the shown file was last read again
    int32_t FReadAgainLost = 0;    // of that reading: the typed changes dropped
    std::string FReadAgainDetail;  // and what the reading itself said
    uint32_t FReadAgainCount = 0;  // readings again of a shown file so far
    std::optional<TLeaveTarget> FLeaveTarget;
    bool FLeavePosted = false;         // WM_LEAVESHOWNFILE is on its way
    bool FAsking = false;              // the question is open
    bool FRestoringSelection = false;  // the file list's selection is put back on the shown file
    // The Exif and IPTC cells as filled from the shown file (or as last saved into it).
    std::vector<TEditorCell> FShownExif, FShownIptc;
    int32_t FDateRow = 0;      // the date cell whose calendar is open
    int32_t FLeftWidth = 353;  // the left column's width as last set (it may give way to the tabs)
};

// Shows a tab's rows in a read-only information list: caption the name, sub-items the value and
// the help (the hidden third column), the help as the row's hint.
void ShowInfoRows(plat::TListView& List, const TInfoTab& Tab);
// Shows a tab's rows in a value-list editor, with each row's read-only and ellipsis properties.
void ShowInfoRows(plat::TValueListEditor& Editor, const TInfoTab& Tab);

// The main window of the running program, nullptr before it is made.
extern TForm1* Form1;

}  // namespace quillmark
