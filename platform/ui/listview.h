// A list view in report style: columns with a clickable header, rows of a caption and sub-items,
// an icon from the file icons (TFileIcons) with an optional shortcut overlay, a hint per row,
// grid lines, whole-row and multiple selection. The rows either live in the control or, with
// owner data, are asked from OnData only when they are shown (the control keeps just a count).
// Unless ReadOnly, a row's caption can be edited in place (F2, a click on the selected row, or
// EditCaption). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

class QTableView;

namespace plat {

constexpr uint32_t LVSICF_NOINVALIDATEALL = 0x01, LVSICF_NOSCROLL = 0x02;

// How the rows are laid out: large icons with the caption beneath, in rows across (vsIcon); small
// icons with the caption beside, in rows across (vsSmallIcon) or in columns down (vsList); or one
// line per row with the columns (vsReport, the default).
enum TViewStyle : uint8_t { vsIcon, vsSmallIcon, vsList, vsReport };

struct TListColumn {
    std::string Caption;
    int32_t Width = 50;
    int32_t Tag = 0;
    // Auto-size columns share the width the others leave in the client area, each kept within
    // MinWidth..MaxWidth (0: no limit).
    bool AutoSize = false;
    int32_t MinWidth = 0;
    int32_t MaxWidth = 0;
};

struct TListItemData {
    std::string Caption;
    std::vector<std::string> SubItems;
    int32_t ImageIndex = -1;    // index of TFileIcons; -1 for none
    int32_t OverlayIndex = -1;  // 1 draws the shortcut arrow over the icon
    std::string Hint;           // shown as a tooltip over the row
};

class TListView;
using TLVOwnerDataEvent = std::function<void(TListView* Sender, int32_t Index, TListItemData& Item)>;
using TLVColumnClickEvent = std::function<void(TListView* Sender, int32_t Column)>;
using TLVSelectItemEvent = std::function<void(TListView* Sender, int32_t Index, bool Selected)>;
using TLVEditingEvent = std::function<void(TListView* Sender, int32_t Index, bool& AllowEdit)>;
// S holds the typed caption; the handler may change it. Without owner data the row takes S.
using TLVEditedEvent = std::function<void(TListView* Sender, int32_t Index, std::string& S)>;
// A right click (or the menu key) over the list: MousePos in client coordinates; set Handled when
// a menu was shown.
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;

class TListView : public TWinControl {
public:
    explicit TListView(TComponent* AOwner);
    ~TListView() override;

    int32_t AddColumn(const std::string& Caption, int32_t Width, int32_t Tag = 0);
    // Removes the column; nothing for an index out of range.
    void DeleteColumn(int32_t Index);
    int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
    const TListColumn& Column(int32_t Index) const { return FColumns.at(static_cast<size_t>(Index)); }
    void SetColumnWidth(int32_t Index, int32_t Width);
    void SetColumnAutoSize(int32_t Index, bool AutoSize, int32_t MinWidth = 0, int32_t MaxWidth = 0);
    // The width a column shows now (auto-size columns follow the control's width).
    int32_t ColumnShownWidth(int32_t Index) const;
    // The pixels Text takes in the list's font, without the cell's margins.
    int32_t TextWidth(const std::string& Text) const;

    TViewStyle ViewStyle() const { return FViewStyle; }
    void SetViewStyle(TViewStyle Value);

    void SetGridLines(bool Value);
    void SetRowSelect(bool Value);
    void SetMultiSelect(bool Value);
    bool MultiSelect() const { return FMultiSelect; }

    // Rows held by the control (without owner data).
    int32_t AddItem(const TListItemData& Item);
    // Replaces a held row's content; the selection and the scroll position stay.
    void SetItem(int32_t Index, const TListItemData& Item);
    void ClearItems();

    // Owner data: the row count alone is kept; OnData fills a row when it is shown.
    bool OwnerData() const { return FOwnerData; }
    void SetOwnerData(bool Value);
    // With LVSICF_NOSCROLL in Flags the view keeps its scroll position (as far as the new count
    // allows) instead of going back to the first row. The selection is cleared either way.
    void SetItemCount(int32_t Count, uint32_t Flags = 0);
    TLVOwnerDataEvent OnData;
    // Rows First..Last are asked again the next time they are shown.
    void UpdateItems(int32_t First, int32_t Last);

    int32_t ItemCount() const;
    // The row's content (from OnData with owner data).
    TListItemData Item(int32_t Index);

    // The first selected row in list order, -1 without a selection; setting selects that row alone.
    int32_t ItemIndex() const;
    void SetItemIndex(int32_t Index);
    int32_t SelCount() const;
    std::vector<int32_t> SelectedIndices() const;  // in list order
    void SetSelected(int32_t Index, bool Selected);
    void ClearSelection();
    // Scrolls so that the row is fully visible.
    void EnsureVisible(int32_t Index);
    int32_t TopIndex() const;

    // In-place editing of captions: OnEditing may refuse it, OnEdited gets the result (not run
    // when the user cancels with Escape).
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    void EditCaption(int32_t Index);
    bool IsEditing() const;
    // The open editor: replaces its text; closes it, taking the text unless Cancel (as Return and
    // Escape do). Nothing without an open editor.
    void SetEditText(const std::string& Text);
    void EndEdit(bool Cancel);
    TLVEditingEvent OnEditing;
    TLVEditedEvent OnEdited;

    // Milliseconds a row's hint stays shown.
    int32_t HintHidePause = 10000;
    // The row under the client point (X, Y), -1 for none. ItemRect: a row's rectangle in client
    // coordinates, empty for a row out of range.
    int32_t GetItemAt(int32_t X, int32_t Y);
    TRect ItemRect(int32_t Index);
    // The hint for the mouse at the client point (the list does this when the mouse rests): a row
    // with a hint shows it, the shown hint cancelled first when the row differs from HintRow; no
    // row, or one without a hint, cancels the shown hint. HintRow is then that row, else -1.
    void HintAt(int32_t X, int32_t Y);
    // Hides the hint shown (HintRow is kept).
    void CancelHint();
    // The row whose hint was shown last, -1 for none. Lists given one store share it (nullptr: the
    // list's own): the hint of row N is then kept when the mouse reaches row N of another list.
    int32_t HintRow() const { return *FHintRow; }
    void SetHintRowStore(int32_t* Store) { FHintRow = Store ? Store : &FOwnHintRow; }

    TLVColumnClickEvent OnColumnClick;
    TLVSelectItemEvent OnSelectItem;
    TContextPopupEvent OnContextPopup;

    // A click on a column's header: raises OnColumnClick.
    virtual void ColClick(int32_t Column);

    void WndProc(TMessage& Message) override;

private:
    friend class TListModel;
    friend class THintFilter;
    friend QTableView* ViewOf(TListView& List);
    const TListItemData& Row(int32_t Index);  // through the owner-data cache
    void Reset();
    void SizeColumns();
    void CaptionEdited(int32_t Index, const std::string& Text);

    std::vector<TListColumn> FColumns;
    std::vector<TListItemData> FItems;
    TViewStyle FViewStyle = vsReport;
    bool FOwnerData = false;
    bool FMultiSelect = false;
    bool FReadOnly = false;
    int32_t FCount = 0;
    int32_t FOwnHintRow = -1;
    int32_t* FHintRow = &FOwnHintRow;
    struct TQt;
    std::unique_ptr<TQt> FQt;
};

}  // namespace plat
