// A two-column grid of keys and values. Grid row 0 holds the column titles; data rows start at 1.
// An empty editor shows one blank data row, which takes no typing and which the first inserted
// row takes over. Keys are
// never edited by the user; a value is edited unless its row is read-only, and a row of the
// ellipsis style shows a "…" button (also pressed with Ctrl+Enter) while it is edited.
// A typed value is stored with every keystroke, so whatever reads the cells (a menu command,
// a button) sees what the user typed even while the cell is still being edited; Escape ends the
// edit with the cell's value from before it put back. The cell editor stays open while the
// window is inactive (the user in another program).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/controls.h"

class QTableWidget;

namespace plat {

enum TEditStyle { esSimple, esEllipsis, esPickList };

struct TItemProp {
    bool ReadOnly = false;
    TEditStyle EditStyle = esSimple;
};

// The cell editor open on a value cell: its grid row (0: none is open), its caret and selection,
// and whether it has the keyboard of its window.
struct TCellEdit {
    int32_t Row = 0;
    int32_t Caret = 0;
    int32_t SelStart = 0, SelLength = 0;  // no selection: SelLength 0
    bool Focused = false;
    std::string Before;  // the cell's value before the edit began: what Escape puts back
};

using TSelectCellEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, bool& CanSelect)>;
using TSetEditEvent = std::function<void(TObject* Sender, int32_t ACol, int32_t ARow, const std::string& Value)>;

class TValueListEditor : public TWinControl {
public:
    explicit TValueListEditor(TComponent* AOwner);
    ~TValueListEditor() override;

    void SetTitleCaptions(const std::string& KeyTitle, const std::string& ValueTitle);
    void SetColWidths(int32_t KeyWidth, int32_t ValueWidth);
    // The width column ACol (0 the key, 1 the value) shows now.
    int32_t ColWidth(int32_t ACol) const;
    // The pixels Text takes in a cell, its margins included.
    int32_t CellTextWidth(const std::string& Text) const;
    // Automatic column resizing: the value column takes all the width the key column leaves in
    // the client area, following every change of the control's width or the key column's; in a
    // narrow editor the key column gives up width so that the values keep a third of it. Off, the
    // columns keep the widths they were given.
    bool AutoColResize() const { return FAutoColResize; }
    void SetAutoColResize(bool Value);
    void SetDefaultRowHeight(int32_t Height);

    // Data rows plus the title row; at least 2 (the blank row of an empty editor).
    int32_t RowCount() const;
    // Grid rows of the current cell (Row 1 or more when there are rows; Col 0 or 1).
    int32_t Row() const;
    int32_t Col() const;
    void SetRow(int32_t ARow);

    // Cells by grid position: column 0 the key, 1 the value; row 0 the titles. Out of range:
    // EListError (read), nothing (write). A value set while its cell is being edited is what
    // Escape puts back.
    std::string Cells(int32_t ACol, int32_t ARow);
    void SetCells(int32_t ACol, int32_t ARow, const std::string& Value);
    std::string Keys(int32_t ARow) { return Cells(0, ARow); }
    // The value of the first row with Key ("" when there is none); setting a missing key appends
    // a row.
    std::string Values(const std::string& Key);
    void SetValues(const std::string& Key, const std::string& Value);
    // The grid row of the first row with Key (case-insensitive), -1 when none.
    int32_t FindRow(const std::string& Key);

    // Appends (or inserts before the current row) a row; answers its grid row.
    int32_t InsertRow(const std::string& Key, const std::string& Value, bool Append);
    // Removes a data row; the last one leaves the blank row behind.
    void DeleteRow(int32_t ARow);
    void Clear();

    // The properties of the first row with Key: EListError when there is none.
    TItemProp ItemProps(const std::string& Key);
    void SetItemProps(const std::string& Key, const TItemProp& Prop);

    // Stores the text of a cell being edited (every read does this first).
    void CommitEdit();
    // The cell editor open now (Row 0 when none).
    TCellEdit OpenEdit() const;
    // Opens the editor again as Edit describes it (after the rows were filled anew): on the value
    // cell of Edit.Row, with the cell's text, the caret and selection as they were, and the
    // keyboard; Escape then puts back Edit.Before. Nothing when the editor had not the keyboard,
    // or the row is gone or read-only.
    void ResumeEdit(const TCellEdit& Edit);

    TSelectCellEvent OnSelectCell;   // the current cell changes; CanSelect false moves it back
    TNotifyEvent OnEditButtonClick;  // the "…" button of the edited cell
    // The user changed a value cell: a keystroke stored, or Escape put back the value from before
    // the edit (Value: the cell's text now). Not raised for values the program sets.
    TSetEditEvent OnSetEditText;

    void WndProc(TMessage& Message) override;

private:
    friend class TValueListDelegate;
    friend QTableWidget* GridOf(TValueListEditor& Editor);
    int32_t DataRows() const;
    bool IsBlankPlaceholder() const;
    void ApplyProps(int32_t TableRow);
    void FitColumns();
    struct TQt;
    std::unique_ptr<TQt> FQt;
    bool FPlaceholder = true;  // the one blank row of an empty editor is shown
    bool FAutoColResize = false;
};

}  // namespace plat
