// Copying and pasting vector objects through the platform's clipboard.
#include <vector>

#include "imaging/vector/velbrinvect.h"
#include "platform/ui/clipboard.h"

namespace velbrin {

namespace {

uint32_t VectFormat() {
    // Registered once, at the first copy, cut or paste; later calls reuse the number.
    static const uint32_t format = plat::RegisterClipboardFormat(VLVECTCLIPFORMAT_NAME);
    return format;
}

}  // namespace

bool TVelbrinVect::ObjCopyToClipboard() {
    // An empty selection leaves before Clear, so what the clipboard already held stays there.
    if (SelectedCount() == 0) return false;
    plat::TClipboard& clipboard = plat::Clipboard();
    clipboard.Clear();
    clipboard.SetData(VectFormat(), CopySelectedToClipboardData());
    return true;
}

bool TVelbrinVect::ObjCutToClipboard() {
    if (ObjAutoUndo) ObjSaveUndo();
    const bool copied = ObjCopyToClipboard();
    const bool autoUndo = ObjAutoUndo;
    ObjAutoUndo = false;  // one undo record for the whole cut
    // Walks a copy of the selection, so that removals cannot disturb the list being iterated.
    for (int32_t h : std::vector<int32_t>(SelectionList())) RemoveObject(h);
    ObjAutoUndo = autoUndo;
    return copied;
}

bool TVelbrinVect::ObjPasteFromClipboard(int32_t Dx, int32_t Dy) {
    std::vector<uint8_t> data;
    // A failed read and an empty record both stop here with FReason set, so the reader below gets
    // at least one byte.
    if (!plat::Clipboard().GetData(VectFormat(), data) || data.empty()) {
        FReason = "the clipboard holds no vector objects";
        return false;
    }
    return PasteFromClipboardData(data.data(), data.size(), Dx, Dy);
}

}  // namespace velbrin
