/*
 * Lists the files of one folder, either as rows fetched on demand from FEntries (virtual) or as
 * real rows mirrored in FHeld. RefreshView reads the folder through the mask and the attributes,
 * sorts, and puts the selection back; the setters for folder, mask and attributes end in it.
 * SetDirectory also starts a watcher thread whose messages return through WndProc: a created,
 * deleted or renamed entry brings a new watcher and a full refresh, a written file updates its own
 * row. In virtual mode icons and size texts are worked out when a row is first shown. The sort
 * order is process-wide state that ColClick sets.
 */
#include "app/filelistview.h"

#include <algorithm>
#include <unordered_set>

#include "app/dirscanthread.h"
#include "platform/rtl/collate.h"
#include "platform/rtl/files.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/fileicons.h"

namespace quillmark {

namespace {

// One sort state serves every file list of the process; a list's first parenting resets it.
struct TSortState {
    // 0 is the name column; a higher column c has its text in SubItems[c - 1].
    int32_t Column = 0;
    // 1 or -1, multiplied into the result of a comparison to turn the order round.
    int32_t Direction = 1;
    // Not 0 while the sorted column is the size column, whose texts do not sort correctly as plain
    // text.
    int32_t SizeFlag = 0;
};
TSortState gSort;

// Stands for a size that could not be read, so that it stays distinct from an empty file's 0.
constexpr uint64_t kUnknownSize = ~uint64_t(0);

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// The case of the extension does not matter. Callers cut the last four characters, so "Photo.LNK"
// is shown as "Photo".
bool IsShortcut(const std::string& Name) { return plat::LowerCase(plat::ExtractFileExt(Name)) == ".lnk"; }

// "*.jpg; *.png" gives "*.jpg" and "*.png". The result has at least one element: a mask without a
// semicolon comes back whole, trimmed.
std::vector<std::string> SplitMask(const std::string& Mask) {
    std::vector<std::string> patterns;
    size_t start = 0;
    for (;;) {
        const size_t semi = Mask.find(';', start);
        patterns.push_back(
            plat::Trim(Mask.substr(start, semi == std::string::npos ? std::string::npos : semi - start)));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return patterns;
}

}  // namespace

// Splits both names into runs of digits and runs of other characters and compares them run by run,
// so "img2" comes before "img10". Letter case is ignored in the text runs, so different names can
// answer 0 and callers that need a total order must break the tie.
int NaturalCompareText(const std::string& A, const std::string& B) {
    size_t i = 0, j = 0;
    for (;;) {
        // The name that ends first is the smaller one: "a" comes before "a1".
        if (i >= A.size() || j >= B.size()) {
            if (i >= A.size() && j >= B.size()) return 0;
            return i >= A.size() ? -1 : 1;
        }
        const bool da = IsDigit(A[i]), db = IsDigit(B[j]);
        // Where one name has digits and the other text, the digits come first.
        if (da != db) return da ? -1 : 1;
        size_t ei = i, ej = j;
        while (ei < A.size() && IsDigit(A[ei]) == da) ++ei;
        while (ej < B.size() && IsDigit(B[ej]) == db) ++ej;
        const std::string_view ra(A.data() + i, ei - i), rb(B.data() + j, ej - j);
        int r;
        if (da) {
            // The longer digit run counts as larger, and runs of equal length compare digit by
            // digit. Nothing is converted to a number, so long runs cannot overflow. Leading zeros
            // count as length: "007" comes after "10".
            r = ra.size() != rb.size() ? (ra.size() < rb.size() ? -1 : 1) : ra.compare(rb);
        } else {
            r = plat::AnsiCompareText(ra, rb);
        }
        if (r != 0) return r < 0 ? -1 : 1;
        // A run holds at least one character, so both positions move on and the loop ends.
        i = ei;
        j = ej;
    }
}

int32_t DynArray::Add(int32_t Value) {
    // Room is added in fixed steps; the index of the new element is returned.
    if (FItems.size() == FItems.capacity()) FItems.reserve(FItems.capacity() + GrowthStep);
    FItems.push_back(Value);
    return static_cast<int32_t>(FItems.size() - 1);
}

bool ShellFileOperation(const std::string& Source, const std::string& Target) {
    if (Source.empty() || Target.empty()) return false;
    // An attribute of -1 means that the path does not exist. The source must exist and the target
    // must not, so renaming onto an existing file is refused.
    if (plat::FileGetAttr(Source) == -1 || plat::FileGetAttr(Target) != -1) return false;
    return plat::RenameFile(Source, Target);
}

TFileListView::TFileListView(plat::TComponent* AOwner) : plat::TListView(AOwner) {}

TFileListView::~TFileListView() {
    // Set first, so that a refresh asked for while the object is being taken down returns at once.
    FDestroying = true;
    RemoveAllThreads();
    if (FFilterComboBox) {
        // The handler holds a pointer to this list and the combo box may outlive it.
        FFilterComboBox->OnChange = nullptr;
        FFilterComboBox->RemoveFreeNotification(this);
    }
}

void TFileListView::SetParent(plat::TWinControl* AParent) {
    plat::TListView::SetParent(AParent);
    // The set-up below runs once; later parentings go to the base class alone.
    if (FInitialised || !AParent) return;
    FRenamePending = FDoNotRefresh = FDestroying = false;
    FSortDirections = DynArray();
    FSelectedFiles.Clear();
    FEntries.clear();
    FShowColumnFileSize = true;
    FVirtual = true;
    FSizeColumn = -1;
    SetImageList();
    // Hooked up before the list becomes virtual, because from then on it asks for its rows through
    // this handler.
    OnData = [this](plat::TListView* Sender, int32_t Index, plat::TListItemData& Item) { Data(Sender, Index, Item); };
    // A caption edited in place (unless the list is read-only) renames the file.
    OnEdited = [this](plat::TListView*, int32_t Index, std::string& S) { Edited(Index, S); };
    SetOwnerData(true);
    if (ColumnCount() == 0) {
        // The name column takes the width the size column leaves, never less than 150 pixels.
        AddColumn("File", 150);
        SetColumnAutoSize(0, true, 150);
        FSortDirections.Add(1);
        // The size column (ShowColumnFileSize is already on, so the setter would do nothing).
        AddColumn("Size", SizeColumnWidth(), 1);
        FSortDirections.Add(1);
    }
    gSort = TSortState();
    // Set last: until here RefreshView returns without doing anything, so the calls above cannot
    // start a read of the folder.
    FInitialised = true;
}

void TFileListView::Notification(plat::TComponent* AComponent, plat::TOperation Operation) {
    plat::TListView::Notification(AComponent, Operation);
    if (Operation == plat::opRemove && AComponent == FFilterComboBox) FFilterComboBox = nullptr;
}

void TFileListView::SetMask(const std::string& Value) {
    FMask = Value;
    RefreshView();
}

void TFileListView::SetSearchAttr(int32_t Value) {
    FSearchAttr = Value;
    RefreshView();
}

void TFileListView::SetAttrBit(int32_t Bit, bool On) { SetSearchAttr(On ? FSearchAttr | Bit : FSearchAttr & ~Bit); }

void TFileListView::SetShowAnyFiles(bool Value) {
    // Sets or clears the whole faAnyFile mask, so switching it off also clears attributes that
    // were switched on one by one.
    SetSearchAttr(Value ? FSearchAttr | plat::faAnyFile : FSearchAttr & ~plat::faAnyFile);
}

void TFileListView::SetDirectory(const std::string& Path) {
    std::string path = Path;
    // A path that does not exist is treated like an empty one: FFolder becomes empty and the
    // refresh leaves the list without rows.
    if (!path.empty() && plat::DirectoryExists(path)) {
        path = plat::ExcludeTrailingPathDelimiter(path);
        if (path.empty()) path = "/";  // the root keeps its only delimiter
    } else {
        path.clear();
    }
    // FFolder is either empty or ends in its delimiter, so that a file name can be appended to it
    // directly throughout.
    FFolder = path.empty() ? path : plat::IncludeTrailingPathDelimiter(path);
    // The watcher first, so that a change while the folder is read is not lost.
    if (!FFolder.empty()) RecreateThread(FFolder);
    RefreshView();
}

void TFileListView::SetDoNotRefresh(bool Value) {
    FDoNotRefresh = Value;
    // Refreshes asked for in the meantime were dropped, and this one read catches up with them.
    if (!Value) RefreshView();
}

void TFileListView::SetVirtual(bool Value) {
    FVirtual = Value;
    // Rows of one mode mean nothing in the other, so both stores are emptied; the next RefreshView
    // fills the one in use.
    FEntries.clear();
    FHeld.clear();
    SetOwnerData(Value);
    Repaint();
}

void TFileListView::SetColumnFileSize(bool Value) {
    if (Value == FShowColumnFileSize) return;
    FShowColumnFileSize = Value;
    if (Value) {
        AddColumn("Size", SizeColumnWidth(), 1);
    } else {
        const int32_t c = FindSizeColumn();
        if (c >= 0) DeleteColumn(c);
    }
    // Besides refilling the rows, this looks up FSizeColumn again, which is out of date once a
    // column has come or gone.
    RefreshView();
}

void TFileListView::SetFilterCombo(plat::TFilterComboBox* Value) {
    if (FFilterComboBox && FFilterComboBox != Value) FFilterComboBox->RemoveFreeNotification(this);
    FFilterComboBox = Value;
    if (!Value) return;
    Value->FreeNotification(this);
    Value->OnChange = [this](plat::TObject* Sender) { ApplyComboMask(Sender); };
    // The combo box's current mask applies at once, without waiting for its first change.
    SetMask(Value->Mask());
}

void TFileListView::ApplyComboMask(plat::TObject*) {
    if (FFilterComboBox) SetMask(FFilterComboBox->Mask());
}

// The column is found by its tag, not by a fixed position, so it is still found when other columns
// are added or removed.
int32_t TFileListView::FindSizeColumn() const {
    for (int32_t c = 0; c < ColumnCount(); ++c)
        if (Column(c).Tag == 1) return c;
    return -1;
}

void TFileListView::SetImageList() { plat::TFileIcons::Instance(); }

int32_t TFileListView::GetIcoIndex(const std::string& Path, bool Large) {
    const int index = plat::TFileIcons::Instance().IconIndex(Path, Large);
    // A missing icon becomes 0, which keeps -1 free to mean "not looked up yet" in an entry.
    return index < 0 ? 0 : index;
}

uint64_t TFileListView::CalculateFileSize(const std::string& Path) {
    const int64_t size = plat::FileSize(Path);
    return size < 0 ? kUnknownSize : static_cast<uint64_t>(size);
}

// As wide as the widest size text (a size under a kilobyte, or ten thousand megabytes and more)
// and the caption, with the cell's margins: the names get the rest.
int32_t TFileListView::SizeColumnWidth() const {
    constexpr int32_t kCellMargins = 16;
    int32_t widest = TextWidth("Size");
    // The two samples come out as "1023 Bytes" and "99999.9 Mb". In the second the remainder is
    // 921 kilobytes, whose hundreds give the digit 9.
    for (uint64_t size : {uint64_t(1023), uint64_t(99999) * 1048576 + 943718})
        widest = std::max(widest, TextWidth(CalculateSize(size)));
    return widest + kCellMargins;
}

std::string TFileListView::CalculateSize(uint64_t Size) {
    if (Size < 1024) return std::to_string(Size) + " Bytes";
    // The digit after the point is the remainder's hundreds, at most 9.
    auto withDigit = [](uint64_t Whole, uint64_t Rest, const char* Unit) {
        // For 1536 bytes the whole is 1 and the remainder 512, which gives 5 and the text "1.5
        // Kb". A remainder of 1000 to 1023 would give 10, hence the cap.
        const uint64_t d = std::min<uint64_t>(9, static_cast<uint64_t>(static_cast<double>(Rest) * 0.01));
        std::string text = std::to_string(Whole);
        // A zero digit is left out: both 1024 and 1100 bytes read "1 Kb".
        if (d != 0) text += "." + std::to_string(d);
        return text + Unit;
    };
    const uint64_t k = Size / 1024;
    if (Size < 1048576) return withDigit(k, Size % 1024, " Kb");
    // Megabytes are the largest unit. Here k counts kilobytes, so its remainder plays the part
    // that the bytes play above.
    return withDigit(k / 1024, k % 1024, " Mb");
}

void TFileListView::RefreshView() {
    // Nothing is read before the first parenting, while the list is being destroyed, after an
    // in-place edit until the mouse moves, or while refreshing is switched off.
    if (FDestroying || FRenamePending || FDoNotRefresh || !FInitialised) return;
    // The selected file is remembered by its name (a shortcut's with ".lnk") and its row.
    const int32_t index = ItemIndex();
    std::string name;
    // Has to be read before the rows are emptied below.
    if (index >= 0) name = FVirtual ? (index < EntryCount() ? EntryName(index) : "") : ItemFileName(index);
    SetImageList();
    FSizeColumn = FindSizeColumn();
    if (FMask.empty()) FMask = "*.*";
    if (FVirtual) {
        FEntries.clear();
    } else {
        FHeld.clear();
        ClearItems();
    }
    if (!FFolder.empty()) {
        // Shared by all patterns of the mask, so that a file matching two of them is entered once.
        std::unordered_set<std::string> seen;
        for (const std::string& pattern : SplitMask(FMask)) {
            plat::TSearchRec sr;
            for (int r = plat::FindFirst(FFolder + pattern, FSearchAttr, sr); r == 0; r = plat::FindNext(sr)) {
                const bool folder = (sr.Attr & plat::faDirectory) != 0;
                if (FVirtual) {
                    // Only exact duplicates (a name matched by two patterns) are refused: names
                    // that differ in case are different files here.
                    if (!seen.insert(sr.Name).second) continue;
                    // An icon of -1 and an empty size text mark the entry as not fetched yet. The
                    // size from the search is kept as a fallback in case the file's size cannot be
                    // read later.
                    FEntries.push_back({sr.Name, FileInfo{folder, -1, static_cast<uint64_t>(sr.Size), {}}});
                    continue;
                }
                THeldRow row;
                row.IsFolder = folder;
                if (IsShortcut(sr.Name)) {
                    row.Item.OverlayIndex = 1;
                    row.Item.Caption = sr.Name.substr(0, sr.Name.size() - 4);
                } else {
                    row.Item.Caption = sr.Name;
                }
                row.Item.ImageIndex = GetIcoIndex(FFolder + sr.Name, ViewStyle() == plat::vsIcon);
                // Column 0 is the caption and has no sub-item, so a size column is expected at 1
                // or higher.
                if (FShowColumnFileSize && FSizeColumn > 0) {
                    uint64_t size = CalculateFileSize(FFolder + sr.Name);
                    if (size == kUnknownSize) size = static_cast<uint64_t>(sr.Size);
                    // Pads the columns before it, so that the text pushed next lands at index
                    // FSizeColumn - 1.
                    row.Item.SubItems.resize(static_cast<size_t>(FSizeColumn - 1));
                    row.Item.SubItems.push_back(folder ? std::string() : CalculateSize(size));
                }
                // Stored before the row is added, because FileAdd looks the name up in FHeld by
                // the new row's index.
                FHeld.push_back(row);
                const int32_t item = AddItem(row.Item);
                FileAdd(item, sr);
            }
            plat::FindClose(sr);
        }
    }
    if (FVirtual) {
        SortEntries();
        // The flags keep the control from repainting everything and from scrolling when the count
        // is set; the Invalidate below then redraws the new contents once.
        SetItemCount(EntryCount(), plat::LVSICF_NOINVALIDATEALL | plat::LVSICF_NOSCROLL);
    } else {
        SortHeldRows();
    }
    if (index >= 0) SelectAfterChange(name, index);
    Invalidate();
    if (OnRefreshed) OnRefreshed(this);
}

// Gives the name on disk, not the caption. A held shortcut was stored without its extension and is
// known by its overlay, so the extension is put back. A row out of range gives an empty string.
std::string TFileListView::ItemFileName(int32_t Item) {
    if (FVirtual) return Item >= 0 && Item < EntryCount() ? EntryName(Item) : std::string();
    if (Item < 0 || Item >= static_cast<int32_t>(FHeld.size())) return {};
    const plat::TListItemData& row = FHeld[static_cast<size_t>(Item)].Item;
    return row.OverlayIndex == 1 ? row.Caption + ".lnk" : row.Caption;
}

void TFileListView::SelectAfterChange(const std::string& Name, int32_t Index) {
    const int32_t count = ItemCount();
    // The name is tried first, because a refresh or a sort may have moved the file to another row.
    for (int32_t i = 0; i < count && !Name.empty(); ++i) {
        if (ItemFileName(i) == Name) {
            SetItemIndex(i);
            EnsureVisible(i);
            return;
        }
    }
    // A selected file that is gone (deleted, renamed) takes the selection with it: selecting its
    // neighbour would show another file in its place.
    if (!Name.empty() && !plat::FileExists(FFolder + Name) && !plat::DirectoryExists(FFolder + Name)) return;
    // Reached when no name was known, or when the file still exists but is no longer listed, for
    // instance after a change of mask. The same row is then selected if there is one.
    if (Index < count) SetItemIndex(Index);
}

void TFileListView::Data(plat::TListView*, int32_t Index, plat::TListItemData& Item) {
    // The control may still ask for a row of an earlier, longer listing.
    if (Index < 0 || Index >= EntryCount()) return;
    TEntry& e = FEntries[static_cast<size_t>(Index)];
    // Looked up on first showing and kept in the entry, so scrolling back does not fetch it again.
    if (e.Info.IconIndex == -1) e.Info.IconIndex = GetIcoIndex(FFolder + e.Name, ViewStyle() == plat::vsIcon);
    Item.ImageIndex = e.Info.IconIndex;
    if (!IsShortcut(e.Name)) {
        Item.Caption = e.Name;
        Item.OverlayIndex = -1;
    } else {
        Item.OverlayIndex = 1;
        Item.Caption = e.Name.substr(0, e.Name.size() - 4);
    }
    if (FShowColumnFileSize && FSizeColumn > 0) {
        // An empty text means not fetched yet. Folders keep theirs empty and so show no size.
        if (!e.Info.IsFolder && e.Info.SizeText.empty()) {
            const uint64_t size = CalculateFileSize(FFolder + e.Name);
            // When the size cannot be read, the one from the folder search stays in use.
            if (size != kUnknownSize) e.Info.Size = size;
            e.Info.SizeText = CalculateSize(e.Info.Size);
        }
        if (Item.SubItems.size() < static_cast<size_t>(FSizeColumn))
            Item.SubItems.resize(static_cast<size_t>(FSizeColumn));
        Item.SubItems[static_cast<size_t>(FSizeColumn - 1)] = e.Info.SizeText;
    }
}

int TFileListView::CompareEntries(const TEntry& A, const TEntry& B) const {
    // Folders stay on top whichever way the names are sorted, because Direction is not applied
    // here.
    if (gSort.Column == 0 && A.Info.IsFolder != B.Info.IsFolder) return A.Info.IsFolder ? -1 : 1;
    if (gSort.SizeFlag != 0) {
        if (A.Info.IsFolder && B.Info.IsFolder) return 0;
        if (A.Info.IsFolder != B.Info.IsFolder) return A.Info.IsFolder ? -1 : 1;
        // The larger size comes first with Direction 1, the smaller with -1. For sizes 10 and 20,
        // r is 1, so with -1 the entry of size 10 goes first.
        const int r = A.Info.Size < B.Info.Size ? 1 : A.Info.Size > B.Info.Size ? -1 : 0;
        return r * gSort.Direction;
    }
    // Other columns have no comparison in virtual mode; the entries tie and SortEntries falls back
    // on their names.
    if (gSort.Column != 0) return 0;
    return NaturalCompareText(A.Name, B.Name) * gSort.Direction;
}

int TFileListView::CompareListItems(const THeldRow& A, const THeldRow& B) const {
    std::string ta, tb;
    if (gSort.Column == 0) {
        if (A.IsFolder != B.IsFolder) return A.IsFolder ? -1 : 1;
        ta = A.Item.Caption;
        tb = B.Item.Caption;
    } else {
        const size_t c = static_cast<size_t>(gSort.Column);
        // Rows without a text in this column count as equal and keep their order.
        if (A.Item.SubItems.size() < c || B.Item.SubItems.size() < c) return 0;
        ta = A.Item.SubItems[c - 1];
        tb = B.Item.SubItems[c - 1];
    }
    if (gSort.SizeFlag != 0) {
        if (A.IsFolder && B.IsFolder) return 0;
        if (A.IsFolder != B.IsFolder) return A.IsFolder ? -1 : 1;
        // The first letter of the unit decides before the number does: "B", "K" and "M" have
        // rising codes, so "900 Bytes" sorts below "1.5 Kb" although 900 is more than 1. A text
        // without a unit gives 0.
        auto unit = [](const std::string& T) {
            const size_t blank = T.find(' ');
            return blank != std::string::npos && blank + 1 < T.size() ? static_cast<unsigned char>(T[blank + 1]) : 0;
        };
        const int ua = unit(ta), ub = unit(tb);
        if (ua != ub) return (ua - ub) * gSort.Direction;
    }
    // Within one unit the natural order compares the numbers, so "9.5 Kb" comes before "10 Kb".
    return NaturalCompareText(ta, tb) * gSort.Direction;
}

void TFileListView::SortEntries() {
    // Entries that compare equal keep the order of their names' bytes, so that a listing is the
    // same every time.
    std::sort(FEntries.begin(), FEntries.end(), [this](const TEntry& A, const TEntry& B) {
        const int r = CompareEntries(A, B);
        return r != 0 ? r < 0 : A.Name < B.Name;
    });
}

void TFileListView::SortHeldRows() {
    // Sorts indices instead of rows: order[i] is the old index of the row that moves to i. That
    // mapping is needed again to move the selection.
    std::vector<size_t> order(FHeld.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t A, size_t B) { return CompareListItems(FHeld[A], FHeld[B]) < 0; });
    // Read before ClearItems, which takes the selection away with the rows. With order 2, 0, 1 and
    // old row 0 selected, new row 1 becomes selected.
    const std::vector<int32_t> selected = SelectedIndices();
    std::vector<THeldRow> sorted;
    sorted.reserve(FHeld.size());
    for (size_t i : order) sorted.push_back(FHeld[i]);
    FHeld = std::move(sorted);
    ClearItems();
    for (const THeldRow& row : FHeld) AddItem(row.Item);
    // The selected rows stay selected where they went.
    for (size_t i = 0; i < order.size(); ++i)
        if (std::find(selected.begin(), selected.end(), static_cast<int32_t>(order[i])) != selected.end())
            SetSelected(static_cast<int32_t>(i), true);
}

void TFileListView::Sort() {
    // Held rows are rebuilt in the control, and SortHeldRows restores their selection itself.
    if (!FVirtual) {
        SortHeldRows();
        return;
    }
    const int32_t index = ItemIndex();
    // Taken before the entries move, since afterwards the index stands for another file.
    const std::string name = index >= 0 && index < EntryCount() ? EntryName(index) : std::string();
    SortEntries();
    // The check avoids the range 0 to -1 in an empty list.
    if (EntryCount() > 0) UpdateItems(0, EntryCount() - 1);
    if (index >= 0) SelectAfterChange(name, index);
    Invalidate();
    if (OnRefreshed) OnRefreshed(this);
}

void TFileListView::ColClick(int32_t Column) {
    plat::TListView::ColClick(Column);
    if (Column < 0 || Column >= ColumnCount()) return;
    while (FSortDirections.Count() <= Column) FSortDirections.Add(1);
    // Directions start at 1 and are flipped before use, so the first click on the name column
    // sorts it backwards, and the first click on the size column of a virtual list puts the
    // smallest files first.
    FSortDirections[Column] = -FSortDirections[Column];
    gSort.Column = Column;
    gSort.Direction = FSortDirections[Column];
    // The parameter hides the method of the same name, hence this->.
    if (this->Column(Column).Tag == 1) {
        gSort.SizeFlag = 1;
        // The comparison uses the stored sizes, and rows not shown yet still hold the value from
        // the folder search.
        if (FVirtual) GetSizesOfAllFiles();
    } else {
        gSort.SizeFlag = 0;
    }
    Sort();
}

void TFileListView::GetSizesOfAllFiles() {
    for (TEntry& e : FEntries) {
        // Entries with a size text were fetched already and are not read again.
        if (e.Info.IsFolder || !e.Info.SizeText.empty()) continue;
        const uint64_t size = CalculateFileSize(FFolder + e.Name);
        if (size != kUnknownSize) e.Info.Size = size;
        e.Info.SizeText = CalculateSize(e.Info.Size);
    }
}

std::string TFileListView::GetSelectedFile() {
    const int32_t index = ItemIndex();
    if (index < 0) return {};
    // The entry's own name: a shortcut named "Photo.LNK" is not "Photo.lnk" on this file system.
    return ItemFileName(index);
}

// The name must match exactly, with a shortcut's extension. If it is empty or not found, the
// selection is cleared and the answer is false.
bool TFileListView::SelectFile(const std::string& Name) {
    const int32_t count = ItemCount();
    for (int32_t i = 0; i < count && !Name.empty(); ++i)
        if (ItemFileName(i) == Name) {
            SetItemIndex(i);
            EnsureVisible(i);
            return true;
        }
    ClearSelection();
    return false;
}

// Gives full paths in a list that belongs to this object and is refilled by the next call, so a
// caller that wants to keep the names has to copy them.
plat::TStringList& TFileListView::GetSelectedFiles() {
    FSelectedFiles.Clear();
    for (int32_t i : SelectedIndices()) FSelectedFiles.Add(FFolder + ItemFileName(i));
    return FSelectedFiles;
}

void TFileListView::Edited(int32_t Item, std::string& NewCaption) {
    // Holds back refreshes until the mouse next moves over the list, so the rows are not replaced
    // while the edit is finishing. MouseMove then reads the folder again.
    FRenamePending = true;
    const std::string old = ItemFileName(Item);
    if (old.empty()) return;
    const bool shortcut = IsShortcut(old);
    const std::string oldCaption = shortcut ? old.substr(0, old.size() - 4) : old;
    // The user edits the caption without the extension, so it is put back: "Trip" typed for
    // "Photo.lnk" becomes "Trip.lnk".
    const std::string target = FFolder + NewCaption + (shortcut ? ".lnk" : "");
    // A name with a slash would move the file to another folder. When the rename is refused or
    // fails, the caption goes back to the old one.
    if (NewCaption.empty() || NewCaption.find('/') != std::string::npos || !ShellFileOperation(FFolder + old, target))
        NewCaption = oldCaption;
}

void TFileListView::FileAdd(int32_t Item, const plat::TSearchRec& sr) {
    if (OnFileAdd) OnFileAdd(this, Item, FFolder + ItemFileName(Item), sr);
}

void TFileListView::MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) {
    plat::TListView::MouseMove(Shift, X, Y);
    if (FRenamePending) {
        // Cleared first, because RefreshView does nothing while it is set.
        FRenamePending = false;
        RefreshView();
    }
}

// The watchers' threads do not touch the list; they post messages that are handled here. A message
// carries an Id, not a pointer, so one that arrives after its watcher was freed simply finds
// nothing.
void TFileListView::WndProc(plat::TMessage& Message) {
    if (Message.Msg == WM_DIRSCANDONE) {
        DSThreadDone(static_cast<uint64_t>(Message.WParam));
        return;
    }
    if (Message.Msg == WM_DIRSCANFILESWRITTEN) {
        DSThreadFilesWritten(static_cast<uint64_t>(Message.WParam));
        return;
    }
    plat::TListView::WndProc(Message);
}

DirScanThreadNew* TFileListView::CreateNewThread(const std::string& Path) {
    auto watcher = std::make_unique<DirScanThreadNew>();
    watcher->FolderPath = Path;
    // A number is not given out again by this list, so a late message cannot be taken for one from
    // a newer watcher.
    watcher->Id = FNextWatcherId++;
    watcher->ReportTo = Handle();
    DirScanThreadNew* result = watcher.get();
    FWatchers.push_back(std::move(watcher));
    result->WatchNow();  // from here on no change is missed
    result->Start();
    return result;
}

void TFileListView::RecreateThread(const std::string& Path) {
    // The old watcher is stopped first, so that the list is left with a single one.
    RemoveAllThreads();
    CreateNewThread(Path);
}

void TFileListView::RemoveAllThreads() {
    // Each watcher wakes at once when told to stop; freeing it waits for its thread to end.
    while (!FWatchers.empty()) {
        FWatchers.front()->Terminate();
        FWatchers.erase(FWatchers.begin());
    }
}

// Erasing the entry destroys the watcher, so Thread must not be used afterwards. A pointer that is
// not in the list is ignored.
void TFileListView::RemoveThread(DirScanThreadNew* Thread) {
    for (auto it = FWatchers.begin(); it != FWatchers.end(); ++it) {
        if (it->get() == Thread) {
            Thread->Terminate();
            FWatchers.erase(it);
            return;
        }
    }
}

// The watcher stays owned by the list; a pointer kept across a change of folder is no longer
// valid.
DirScanThreadNew* TFileListView::GetThread(int32_t Index) const {
    return Index >= 0 && Index < ThreadCount() ? FWatchers[static_cast<size_t>(Index)].get() : nullptr;
}

void TFileListView::DSThreadDone(uint64_t WatcherId) {
    // Only a watcher still in the list may report: one that was asked to stop is gone from it.
    auto it = std::find_if(FWatchers.begin(), FWatchers.end(),
                           [WatcherId](const std::unique_ptr<DirScanThreadNew>& W) { return W->Id == WatcherId; });
    if (it == FWatchers.end()) return;
    // Both values are copied out, because the erase below frees the watcher.
    const bool changed = (*it)->Changed();
    const std::string path = (*it)->FolderPath;
    FWatchers.erase(it);  // it has ended: this waits only for its last instructions
    // A watcher that could not be set up, or whose wait failed, ends without a change. No new one
    // is started then, as it could fail again at once and repeat without end.
    if (!changed || path != FFolder) return;
    // The new watcher starts before the folder is read again, so that a change during the
    // refresh is not lost.
    RecreateThread(FFolder);
    if (!FDoNotRefresh) RefreshView();
}

void TFileListView::DSThreadFilesWritten(uint64_t WatcherId) {
    auto it = std::find_if(FWatchers.begin(), FWatchers.end(),
                           [WatcherId](const std::unique_ptr<DirScanThreadNew>& W) { return W->Id == WatcherId; });
    // A watcher no longer in the list belonged to a folder left or read again since.
    if (it == FWatchers.end() || (*it)->FolderPath != FFolder) return;
    // Taking the names also lets the watcher post again, so a write that comes while these rows
    // are being updated brings its own message.
    for (const std::string& name : (*it)->TakeWrittenFiles()) {
        RefreshFileRow(name);
        if (OnFileWritten) OnFileWritten(this, name);
    }
}

// Updates one row in place without sorting again, so the row keeps its position even when the list
// is sorted by size.
void TFileListView::RefreshFileRow(const std::string& Name) {
    if (FDestroying || FFolder.empty()) return;
    const uint64_t size = CalculateFileSize(FFolder + Name);
    if (size == kUnknownSize) return;  // gone again: the folder watcher takes its row away
    if (FVirtual) {
        for (int32_t i = 0; i < EntryCount(); ++i) {
            TEntry& e = FEntries[static_cast<size_t>(i)];
            if (e.Name != Name || e.Info.IsFolder) continue;
            e.Info.Size = size;
            // A row not fetched yet gets its text when it is shown.
            if (!e.Info.SizeText.empty()) e.Info.SizeText = CalculateSize(size);
            UpdateItems(i, i);
            return;
        }
        return;
    }
    for (size_t i = 0; i < FHeld.size(); ++i) {
        THeldRow& row = FHeld[i];
        if (row.IsFolder || ItemFileName(static_cast<int32_t>(i)) != Name) continue;
        const int32_t column = FindSizeColumn();
        if (!FShowColumnFileSize || column <= 0) return;
        // Extended when too short, but not cut, so the texts of later columns survive.
        row.Item.SubItems.resize(std::max(row.Item.SubItems.size(), static_cast<size_t>(column)));
        row.Item.SubItems[static_cast<size_t>(column - 1)] = CalculateSize(size);
        SetItem(static_cast<int32_t>(i), row.Item);
        return;
    }
}

}  // namespace quillmark
