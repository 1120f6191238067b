// The file list: the entries of one folder that match a mask of patterns and an attribute set, in
// a report list with a "File" and a "Size" column, file icons, ".lnk" files shown without their
// extension and with the shortcut overlay, and a number-aware sort that puts folders first. In
// owner-data mode (the default) the rows are filled only when shown; icons and sizes are fetched
// then and kept per entry. A folder watcher refreshes the list when names in the folder change,
// and only a file's own row (its size) when another program has written the file. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/findfile.h"
#include "platform/rtl/stringlist.h"
#include "platform/ui/filtercombobox.h"
#include "platform/ui/listview.h"

namespace quillmark {

class DirScanThreadNew;

// Natural text order: runs of digits against runs of other characters; digits first, digit runs by
// length then by character, other runs by the locale's comparison without regard to case.
int NaturalCompareText(const std::string& A, const std::string& B);

// A growable array of 32-bit integers (growth step 16).
class DynArray {
public:
    int32_t Add(int32_t Value);  // answers the new element's index
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    int32_t Capacity() const { return static_cast<int32_t>(FItems.capacity()); }
    int32_t& operator[](int32_t Index) { return FItems.at(static_cast<size_t>(Index)); }
    int32_t operator[](int32_t Index) const { return FItems.at(static_cast<size_t>(Index)); }

private:
    static constexpr size_t GrowthStep = 16;
    std::vector<int32_t> FItems;
};

// One entry of the owner-data table.
struct FileInfo {
    bool IsFolder = false;
    int32_t IconIndex = -1;  // -1 until fetched
    uint64_t Size = 0;       // from the search, replaced by the file's own size once computed
    std::string SizeText;    // empty until computed; stays empty for folders
};

// Sender, the row just added, the folder followed by the row's file name, the search record.
using TFileAddEvent =
    std::function<void(plat::TObject* Sender, int32_t Item, const std::string& File, const plat::TSearchRec& sr)>;
// Sender and the name (no folder) of a listed file that was written.
using TFileWrittenEvent = std::function<void(plat::TObject* Sender, const std::string& Name)>;

// Renames Source to Target (one path each); false when that fails or Target already exists
// (nothing is replaced).
bool ShellFileOperation(const std::string& Source, const std::string& Target);

class TFileListView : public plat::TListView {
public:
    explicit TFileListView(plat::TComponent* AOwner);
    ~TFileListView() override;  // stops its watchers and waits for them

    // The first parenting sets the control up (columns, owner data, sort state).
    void SetParent(plat::TWinControl* AParent) override;

    TFileAddEvent OnFileAdd;
    // Raised after each refresh that read the folder (or found it gone).
    plat::TNotifyEvent OnRefreshed;
    // Raised for each file of the folder written in place (by another program, or by this one),
    // once its row shows its new size.
    TFileWrittenEvent OnFileWritten;

    const std::string& GetMask() const { return FMask; }
    void SetMask(const std::string& Value);
    int32_t SearchAttr() const { return FSearchAttr; }
    void SetSearchAttr(int32_t Value);
    bool ShowFolders() const { return (FSearchAttr & plat::faDirectory) != 0; }
    void SetShowFolders(bool Value) { SetAttrBit(plat::faDirectory, Value); }
    bool ShowROFiles() const { return (FSearchAttr & plat::faReadOnly) != 0; }
    void SetShowROFiles(bool Value) { SetAttrBit(plat::faReadOnly, Value); }
    bool ShowHiddenFiles() const { return (FSearchAttr & plat::faHidden) != 0; }
    void SetShowHiddenFiles(bool Value) { SetAttrBit(plat::faHidden, Value); }
    bool ShowSysFiles() const { return (FSearchAttr & plat::faSysFile) != 0; }
    void SetShowSysFiles(bool Value) { SetAttrBit(plat::faSysFile, Value); }
    bool ShowArchiveFiles() const { return (FSearchAttr & plat::faArchive) != 0; }
    void SetShowArchiveFiles(bool Value) { SetAttrBit(plat::faArchive, Value); }
    bool ShowAnyFiles() const { return (FSearchAttr & plat::faAnyFile) == plat::faAnyFile; }
    void SetShowAnyFiles(bool Value);

    // An existing folder is listed and watched; anything else gives an empty folder and list
    // (the watchers are then left alone). The folder is kept with a trailing "/".
    void SetDirectory(const std::string& Path);
    const std::string& GetDirectory() const { return FFolder; }
    // Reads the folder again, keeping the selected file (by name; when it is only filtered out,
    // the row at its index; when it is gone, no row) and the scroll position.
    void RefreshView();
    bool DoNotRefresh() const { return FDoNotRefresh; }
    void SetDoNotRefresh(bool Value);  // switching it off refreshes at once

    bool GetVirtual() const { return FVirtual; }
    void SetVirtual(bool Value);
    bool GetColumnFileSize() const { return FShowColumnFileSize; }
    void SetColumnFileSize(bool Value);

    plat::TFilterComboBox* GetFilterCombo() const { return FFilterComboBox; }
    void SetFilterCombo(plat::TFilterComboBox* Value);
    void ApplyComboMask(plat::TObject* Sender);

    // The selected row's file name ("" without a selection), with ".lnk" for a shortcut row.
    std::string GetSelectedFile();
    // Full paths of the selected rows; the list is the control's, valid until the next call.
    plat::TStringList& GetSelectedFiles();
    // Selects the row of the file Name (no folder, ".lnk" for a shortcut row) alone and scrolls it
    // into view; false, with no row selected, when no row holds it.
    bool SelectFile(const std::string& Name);

    void Sort();
    static std::string CalculateSize(uint64_t Size);
    // The file's size; all bits set when it cannot be read.
    static uint64_t CalculateFileSize(const std::string& Path);
    static int32_t GetIcoIndex(const std::string& Path, bool Large);
    void SetImageList();
    void GetSizesOfAllFiles();

    // Renames the row's file to NewCaption (the caption without ".lnk" for a shortcut row); when
    // that fails NewCaption is set back to the old caption. Refreshing waits for the next mouse move.
    virtual void Edited(int32_t Item, std::string& NewCaption);
    virtual void FileAdd(int32_t Item, const plat::TSearchRec& sr);
    void MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void ColClick(int32_t Column) override;
    void WndProc(plat::TMessage& Message) override;

    // The entry table (owner-data mode): names as the search found them, in list order.
    int32_t EntryCount() const { return static_cast<int32_t>(FEntries.size()); }
    const std::string& EntryName(int32_t Index) const { return FEntries.at(static_cast<size_t>(Index)).Name; }
    const FileInfo& EntryInfo(int32_t Index) const { return FEntries.at(static_cast<size_t>(Index)).Info; }

    // Watchers (the one for the listed folder, normally).
    DirScanThreadNew* CreateNewThread(const std::string& Path);
    void RecreateThread(const std::string& Path);
    void RemoveAllThreads();
    void RemoveThread(DirScanThreadNew* Thread);
    DirScanThreadNew* GetThread(int32_t Index) const;
    int32_t ThreadCount() const { return static_cast<int32_t>(FWatchers.size()); }
    // A watcher's report (WM_DIRSCANDONE), on the main thread.
    void DSThreadDone(uint64_t WatcherId);
    // A watcher's files written (WM_DIRSCANFILESWRITTEN): their rows, on the main thread.
    void DSThreadFilesWritten(uint64_t WatcherId);
    // Reads the size of the listed file Name (no folder) again and redraws its row; nothing else
    // is read, the order, the selection and the scroll position stay. A name not listed, or a
    // file that cannot be read now, changes nothing.
    void RefreshFileRow(const std::string& Name);

protected:
    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;
    // The row's content in owner-data mode.
    virtual void Data(plat::TListView* Sender, int32_t Index, plat::TListItemData& Item);

private:
    struct TEntry {
        std::string Name;
        FileInfo Info;
    };
    // Non-virtual mode keeps its rows here as well, with the folder flag (the item's data).
    struct THeldRow {
        plat::TListItemData Item;
        bool IsFolder = false;
    };
    void SetAttrBit(int32_t Bit, bool On);
    int32_t FindSizeColumn() const;
    int32_t SizeColumnWidth() const;
    int CompareEntries(const TEntry& A, const TEntry& B) const;
    int CompareListItems(const THeldRow& A, const THeldRow& B) const;
    void SortEntries();
    void SortHeldRows();
    void SelectAfterChange(const std::string& Name, int32_t Index);
    std::string ItemFileName(int32_t Item);

    bool FRenamePending = false;
    bool FDestroying = false;
    int32_t FSearchAttr = 0;
    int32_t FSizeColumn = -1;
    bool FVirtual = false;
    bool FInitialised = false;
    bool FShowColumnFileSize = false;
    bool FDoNotRefresh = false;
    std::vector<TEntry> FEntries;
    std::vector<THeldRow> FHeld;
    DynArray FSortDirections;
    plat::TFilterComboBox* FFilterComboBox = nullptr;
    std::string FMask;
    std::string FFolder;
    plat::TStringList FSelectedFiles;
    std::vector<std::unique_ptr<DirScanThreadNew>> FWatchers;
    uint64_t FNextWatcherId = 1;
};

}  // namespace quillmark
