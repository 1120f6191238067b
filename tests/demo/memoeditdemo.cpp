// A form whose stand-in view draws two memo objects and edits one in place on a double click, for
// grabbing on a real display:
//   qm_memo_edit_demo READY_FILE QUIT_FILE TEXT_FILE
// Once the form has painted it writes to READY_FILE the screen position of the first memo's box
// and its size ("X Y W H"); Escape ends an edit. When QUIT_FILE appears it writes the first
// memo's text, as UTF-8, to TEXT_FILE and quits (after two minutes at the latest).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/controls/vlmemoobject.h"
#include "imaging/vector/velbrinvect.h"
#include "imaging/vector/vlcharinfo.h"
#include "imaging/vectorview/vlmemoinplace.h"
#include "tests/demo/viewdemoform.h"

using namespace plat;
using namespace velbrin;

namespace {

// Draws the objects' memos on a dark ground at an offset, and edits the one double-clicked.
class TObjectsView : public TCustomControl {
public:
    TObjectsView(TComponent* AOwner, TVelbrinVect& Objects) : TCustomControl(AOwner), Objects(Objects) {
        SetTabStop(true);
        Editor = std::make_unique<TVLMemoInPlaceEditor>(*this, Objects);
        Editor->Bmp2Scr = [](TPoint P) { return TPoint{P.X + kOffset, P.Y + kOffset}; };
        Editor->OnDeactivateTextEdit = [this](TObject*) { Invalidate(); };
    }
    void Paint() override {
        TPaintCanvas& c = *Canvas();
        c.Brush = plat::TBrush{RGB(40, 44, 52), plat::bsSolid};
        c.FillRect(ClientRect());
        for (int32_t h : Objects.ObjectList()) {
            const TVLVObject* o = Objects.GetObj(h);
            if (o && o->Kind == vlkMEMO && h != Editor->EditingObject())
                VLDrawMemoText(c, *o, o->X1 + kOffset, o->Y1 + kOffset, 1.0, false);
        }
    }
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
        TCustomControl::MouseDown(Button, Shift, X, Y);
        LastX = X - kOffset;
        LastY = Y - kOffset;
    }
    void DblClick() override {
        for (int32_t h : Objects.ObjectList()) {
            const TVLVObject* o = Objects.GetObj(h);
            if (o && LastX >= o->X1 && LastX <= o->X2 && LastY >= o->Y1 && LastY <= o->Y2) {
                Editor->Activate(h, nullptr);
                Invalidate();
                return;
            }
        }
    }
    static constexpr int32_t kOffset = 20;
    TVelbrinVect& Objects;
    std::unique_ptr<TVLMemoInPlaceEditor> Editor;
    int32_t LastX = 0, LastY = 0;
};

// A memo object in the box with the text, its first line bold and large.
int32_t AddMemo(TVelbrinVect& V, const TRect& Box, const std::string& Text, TColor Back) {
    const int32_t h = V.AddNewObject(vlkMEMO, Box, RGB(20, 20, 20));
    TVLVObject& o = *V.GetObj(h);
    o.LogFont = VLMakeLogFont(-15, "DejaVu Sans");
    o.PenColor = RGB(20, 20, 20);
    o.BrushColor = Back;
    o.BrushStyle = velbrin::bsSolid;
    o.MemoCharsBrushStyle = velbrin::bsSolid;
    o.MemoBorderColor = RGB(90, 90, 90);
    o.FontLocked = false;
    o.MemoMarginLeft = o.MemoMarginRight = o.MemoMarginTop = 3;
    o.Text = Text;
    TVLCharInfoBytes body{}, title{};
    VLSetCharInfoFaceName(body, "DejaVu Sans");
    VLSetCharInfoHeight(body, -15);
    VLSetCharInfoColor(body, RGB(20, 20, 20));
    VLSetCharInfoBackColor(body, Back);
    title = body;
    VLSetCharInfoHeight(title, -22);
    VLSetCharInfoStyles(title, {fsBold});
    VLSetCharInfoColor(title, RGB(150, 30, 30));
    VLSetCharInfoAlignment(title, vljCenter);
    const size_t firstLine = Text.find('\n') + 1;
    o.MemoCharInfos = {body, title};
    o.MemoCharIndexes = std::vector<int32_t>(Text.size() + 1, 0);
    for (size_t i = 0; i < firstLine; ++i) (*o.MemoCharIndexes)[i] = 1;
    VLSetCharInfoRefCount(o.MemoCharInfos[0], static_cast<int32_t>(Text.size() - firstLine));
    VLSetCharInfoRefCount(o.MemoCharInfos[1], static_cast<int32_t>(firstLine));
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: qm_memo_edit_demo READY_FILE QUIT_FILE TEXT_FILE\n");
        return 2;
    }
    const std::string readyFile = argv[1], quitFile = argv[2], textFile = argv[3];
    TApplication app(argc, argv);
    TVelbrinVect objects;
    const int32_t first = AddMemo(objects, {10, 10, 309, 149},
                                  "Tide table\nHigh water at 6:40 and 19:05, low water at 12:55.", RGB(250, 250, 235));
    AddMemo(objects, {10, 180, 309, 259}, "Weather\nLight wind from the west.", RGB(225, 240, 250));
    auto* form = new TForm(&app);
    form->SetCaption("Memo objects");
    form->SetBounds(40, 30, 380, 330);
    auto* view = new TObjectsView(form, objects);
    view->SetParent(form);
    view->SetAlign(alClient);

    qmdemo::RunViewDemo(
        app, *form, quitFile, 2400,
        [&] {
            const TVLVObject& o = *objects.GetObj(first);
            const TPoint p = view->ClientToScreen(TPoint{o.X1 + TObjectsView::kOffset, o.Y1 + TObjectsView::kOffset});
            qmdemo::WriteAtomically(readyFile, std::to_string(p.X) + " " + std::to_string(p.Y) + " " +
                                                   std::to_string(o.X2 - o.X1 + 1) + " " +
                                                   std::to_string(o.Y2 - o.Y1 + 1) + "\n");
        },
        [&] {
            if (std::filesystem::exists(quitFile))
                qmdemo::WriteAtomically(textFile, VLMemoTextToUtf8(objects.GetObj(first)->Text.value_or("")));
        });
    return 0;
}
