/*
 * Composes the vector objects over the base view's picture and passes commands between the view,
 * the object set, the drawer and the in-place editor. The objects' callbacks raise the scene
 * revision and ask for a repaint; PaintToEx then hands the picture's size and resolution to the
 * objects, restores the cached scene or draws it anew, and puts the overlay on top. FSyncing is
 * raised while the view itself alters the objects, which keeps their callbacks from repainting.
 * Lengths, areas and turns sync first, since the picture may have changed since the last paint.
 */
#include "imaging/vectorview/velbrinvectview.h"

#include <algorithm>
#include <cmath>

#include "imaging/controls/vlmemoobject.h"
#include "imaging/core/vlmask.h"

namespace velbrin {

TVelbrinVectView::TVelbrinVectView(plat::TComponent* AOwner)
    : TVelbrinView(AOwner), FObjects(std::make_unique<TVelbrinVect>()) {
    FDrawer = std::make_unique<TVLVectDrawer>(*FObjects, this);
    FDrawer->Sender = AsControl();
    FObjects->OnRepaint = [this] {
        // The revision rises even while FSyncing holds the repaint back, so a later paint cannot
        // take the older scene from the cache.
        ++FSceneRevision;
        if (!FSyncing) Update();
    };
    // The selection shows only in the grips over the objects.
    FObjects->OnSelectionRepaint = [this] {
        if (!FSyncing) Invalidate();
    };
    FMemoEditor = std::make_unique<TVLMemoInPlaceEditor>(*this, *FObjects);
    FMemoEditor->Bmp2Scr = [this](plat::TPoint P) { return plat::TPoint{XBmp2Scr(P.X), YBmp2Scr(P.Y)}; };
    FMemoEditor->OnEndInteractions = [this](plat::TObject*) { CancelInteracts(); };
    // Handles of the gesture (a polyline or an angle being placed, the memo edited) die with
    // their objects.
    FObjects->OnObjectsRemoving = [this] { CancelInteracts(); };
    // The measuring hint shows its value in the new unit at once.
    FObjects->OnUnitsChanged = [this] {
        if (!FSyncing) UpdateHint(-1000000, -1000000);
    };
    FObjects->OnSelectObject = [this] { SelectionChanged(); };
    // The bitmap's size whether or not the view was painted since the picture changed.
    FObjects->OnGetImageSize = [this] {
        TVLBitmap* b = GetVLBitmap();
        return b ? plat::TSize{b->GetWidth(), b->GetHeight()} : plat::TSize{};
    };
    HintFont.Color = plat::clBlack;
    HintFont.Style.Include(plat::fsBold);
    FMemoEditor->OnObjectResized = [this](plat::TObject*) { Invalidate(); };
    FMemoEditor->BackgroundColor = [this] { return Background(); };
    SyncObjects();
}

TVelbrinVectView::~TVelbrinVectView() {
    // The editor goes first, while the callbacks still work. They capture this, so they are then
    // cleared before the members are destroyed and could call into a view half torn down.
    FMemoEditor->Remove(true);
    FObjects->OnRepaint = nullptr;
    FObjects->OnSelectionRepaint = nullptr;
    FObjects->OnVectorialChanged = nullptr;
    FObjects->OnObjectsRemoving = nullptr;
    FObjects->OnUnitsChanged = nullptr;
    FObjects->OnSelectObject = nullptr;
    FObjects->OnGetImageSize = nullptr;
}

void TVelbrinVectView::Assign(plat::TObject* Source) {
    // Comes before the objects are replaced, because an edit in progress gives its text back to
    // its object.
    CancelInteracts();
    TVelbrinView::Assign(Source);
    if (!Source) {
        FObjects->RemoveAllObjects();
    } else if (auto* other = dynamic_cast<TVelbrinVectView*>(Source); other && other != this) {
        FObjects->Assign(other->Objects());
    }
}

void TVelbrinVectView::WndProc(plat::TMessage& Message) {
    if (Message.Msg == plat::WM_SIZE) CancelInteracts();
    TVelbrinView::WndProc(Message);
    // While an object is edited, the focus the view gets goes on to the editor.
    if (Message.Msg == plat::WM_SETFOCUS && FMemoEditor) FMemoEditor->FocusEditor();
}

// Ends with FSyncing false whatever it was before, so it must not be called inside a section that
// has raised the flag.
void TVelbrinVectView::SyncObjects() {
    FSyncing = true;
    TVLBitmap* b = GetVLBitmap();
    FObjects->ImageWidth = b ? b->GetWidth() : 0;
    FObjects->ImageHeight = b ? b->GetHeight() : 0;
    // Each axis falls back on its own: 300 by 0 gives 300 by gDefaultDPIY. SetDPI runs only on a
    // difference, which spares every paint a change of units.
    const double dx = DPIX() > 0 ? DPIX() : gDefaultDPIX, dy = DPIY() > 0 ? DPIY() : gDefaultDPIY;
    if (dx != FObjects->DPIX() || dy != FObjects->DPIY()) FObjects->SetDPI(dx, dy);
    FSyncing = false;
}

void TVelbrinVectView::SetDPIX(int32_t Value) {
    // The base stores the value first, since SyncObjects reads it back through DPIX. The hint is
    // updated by hand because FSyncing silences OnUnitsChanged during the sync.
    TVelbrinView::SetDPIX(Value);
    SyncObjects();
    UpdateHint(-1000000, -1000000);
    Update();
}

void TVelbrinVectView::SetDPIY(int32_t Value) {
    TVelbrinView::SetDPIY(Value);
    SyncObjects();
    UpdateHint(-1000000, -1000000);
    Update();
}

void TVelbrinVectView::SetObjGraphicRender(bool Value) {
    FDrawer->ObjGraphicRender = Value;
    Update();
}

void TVelbrinVectView::SetObjAntialias(bool Value) {
    if (Value == FObjAntialias) return;
    FObjAntialias = Value;
    Update();
}

void TVelbrinVectView::SetZoomObjectsWidth(bool Value) {
    FDrawer->ZoomObjectsWidth = Value;
    Update();
}

void TVelbrinVectView::SetBitmapResampleFilter(TResampleFilter Value) {
    FDrawer->BitmapResampleFilter = Value;
    Update();
}

void TVelbrinVectView::Update() {
    // The revision is part of the scene key, so raising it makes the stored scene stale. A change
    // of grips alone calls Invalidate instead and leaves the revision as it is.
    ++FSceneRevision;
    TVelbrinView::Update();
}

TVLVectSceneKey TVelbrinVectView::SceneKey() {
    TVLVectSceneKey k;
    k.List = FObjects->ObjectList();
    k.Records.reserve(k.List.size());
    for (int32_t h : k.List)
        if (const TVLVObject* o = FObjects->GetObj(h)) k.Records.push_back(*o);
    // The pool enters as bitmap pointers without their pixels, so pixels changed in place show
    // only through the revision.
    for (const TVLVBitmap& b : FObjects->BitmapPool()) k.Pool.push_back(b.Bitmap.get());
    k.Revision = FSceneRevision;
    k.ZoomX = ZoomX();
    k.ZoomY = ZoomY();
    // Two opposite picture corners in client coordinates catch scrolling as well as zooming.
    k.X0 = XBmp2Scr(0), k.Y0 = YBmp2Scr(0);
    k.X1 = XBmp2Scr(FObjects->ImageWidth), k.Y1 = YBmp2Scr(FObjects->ImageHeight);
    k.ClientW = GetClientWidth(), k.ClientH = GetClientHeight();
    k.ImageW = FObjects->ImageWidth, k.ImageH = FObjects->ImageHeight;
    k.Render = FDrawer->ObjGraphicRender, k.Antialias = FObjAntialias, k.ZoomWidth = FDrawer->ZoomObjectsWidth;
    k.Hidden = FObjects->AllObjectsHidden();
    k.Filter = FDrawer->BitmapResampleFilter, k.Dragging = FDrawer->ObjectDragging;
    k.Editing = FMemoEditor->EditingObject(), k.Charset = FMemoEditor->Charset();
    k.Unit = FObjects->MUnit(), k.FloatDigits = FObjects->FloatDigits(), k.FloatPrecision = FObjects->FloatPrecision();
    k.Scale = FObjects->Scale(), k.UnitsX = FObjects->UnitsPerPixelX(), k.UnitsY = FObjects->UnitsPerPixelY();
    return k;
}

void TVelbrinVectView::PaintToEx(TVLBitmap& Bitmap, RenderRowTable* Rows, const plat::TRect* ClipRect,
                                 bool DrawBackground, bool DrawGadgets) {
    TVelbrinView::PaintToEx(Bitmap, Rows, ClipRect, DrawBackground, DrawGadgets);
    // A locked view, or a bitmap of another location, gets the base picture alone, without objects
    // or overlay.
    if (FObjPaintLock != 0 || Bitmap.Location() != vlTBitmap) return;
    // Must come before SceneKey, which reads the image size and unit factors set here.
    SyncObjects();
    plat::TBitmap& dest = *Bitmap.GetVclBitmap();
    // Handlers of the drawing events may draw differently each time: then every composition draws.
    if (&dest == GetBackBuffer() && !FDrawer->OnBeforeDrawObject && !FDrawer->OnAfterDrawObject) {
        TVLVectSceneKey key = SceneKey();
        if (!FSceneCache.Restore(dest, key)) {
            // The order matters: the picture is stored before the objects are drawn on it, the
            // finished scene afterwards.
            FSceneCache.StoreUnder(dest);
            VPaintTo(dest);
            FSceneCache.StoreOver(dest, std::move(key));
        }
    } else {
        VPaintTo(dest);
    }
    // Drawn after the scene is stored, so grips and rubber bands never enter the cache and a new
    // selection need not redraw the objects.
    if (auto* c = dynamic_cast<plat::TPaintCanvas*>(dest.Canvas()); c && DrawGadgets) PaintOverlay(*c);
}

void TVelbrinVectView::VPaintTo(plat::TBitmap& Dest) {
    // Handed over at each drawing, because the drawer keeps its own values and the edit may have
    // begun or ended since.
    FDrawer->EditingObject = FMemoEditor->EditingObject();
    FDrawer->MemoCharset = FMemoEditor->Charset();
    FDrawer->DrawObjectAll(false, Dest, FObjAntialias, -1);
}

void TVelbrinVectView::SetObjTextEditMode(int32_t hobj) {
    // Asking again for the object being edited must not end its edit. Any other handle, even an
    // invalid one, ends the interactions below before it is checked.
    if (hobj == FMemoEditor->EditingObject()) return;
    CancelInteracts();
    if (!FObjects->GetObj(hobj) || hobj < 0) return;
    FObjects->UnSelAllObjectsNU();
    FObjects->AddSelObjectEx(hobj);
    BeginTextEdit(hobj);
}

void TVelbrinVectView::BeginTextEdit(int32_t hobj) {
    // The view's zoom is a percentage and the editor's a factor: 150 becomes 1.5.
    FMemoEditor->ZoomX = ZoomX() / 100;
    FMemoEditor->ZoomY = ZoomY() / 100;
    FMemoEditor->Activate(hobj, GetBackBuffer());
    Update();
}

std::string TVelbrinVectView::GetMemoFormattedString(int32_t hobj) {
    const TVLVObject* o = FObjects->GetObj(hobj);
    if (!o || VLKindRow(o->Kind).Text != TVLKindText::Memo) return {};
    // The memo being edited: its text as the editor holds it now.
    TVLVObject edited;
    if (hobj == FMemoEditor->EditingObject()) {
        const TVLTextControl& m = FMemoEditor->MemoEdit();
        // The editor's state goes into a copy, so asking for the text does not alter the object
        // while its edit is still open.
        edited = *o;
        edited.Text = m.Text;
        edited.MemoCharInfos = m.Formats;
        edited.MemoCharIndexes = m.FormatIndexes;
        o = &edited;
    }
    // Drawn in bitmap pixels onto the back buffer, which the next paint draws anew.
    plat::TBitmap scratch;
    plat::TBitmap* target = GetBackBuffer();
    // Without a usable back buffer the text is laid out on an empty local bitmap, as only the
    // string is wanted.
    if (!target || target->Width() <= 0 || target->Height() <= 0) target = &scratch;
    auto* c = dynamic_cast<plat::TPaintCanvas*>(target->Canvas());
    if (!c) return {};
    std::string text;
    VLDrawMemoText(*c, *o, o->X1, o->Y1, 1, false, &text, FMemoEditor->Charset());
    Invalidate();
    return text;
}

void TVelbrinVectView::ViewChange(int32_t Change) {
    TVelbrinView::ViewChange(Change);
    if (!FMemoEditor || FMemoEditor->EditingObject() < 0) return;
    FMemoEditor->ZoomX = ZoomX() / 100;
    FMemoEditor->ZoomY = ZoomY() / 100;
    FMemoEditor->Update();
}

void TVelbrinVectView::DrawObjectsToBitmapEx(TVLBitmap& Bitmap, bool Antialias, int32_t hobj) {
    FDrawer->DrawObjectsToBitmapEx(Bitmap, Antialias, hobj);
}

void TVelbrinVectView::CopyObjectsToBack(bool Antialias) { CopyObjectToBack(-1, Antialias); }

void TVelbrinVectView::CopyObjectToBack(int32_t hobj, bool Antialias) {
    TVLBitmap* b = GetVLBitmap();
    if (!b || b->IsEmpty()) return;
    DrawObjectsToBitmapEx(*b, Antialias, hobj);
    // The objects stay in the set, so the view goes on drawing them over the copy now in the
    // picture.
    Update();
    ImageChange();
}

double TVelbrinVectView::GetSelectionLen() {
    SyncObjects();
    return SelectionLenNow();
}

// Measures without syncing, so that a caller holding FSyncing keeps it raised. The mouse point is
// the raw one and may lie outside the picture.
double TVelbrinVectView::SelectionLenNow() {
    const plat::TPoint mouse{XScr2Bmp(FRawMousePoint.X), YScr2Bmp(FRawMousePoint.Y)};
    return FObjects->GetSelectionLen(*this, SelectionGesture().PolygonInProgress, MeasureToMouse ? &mouse : nullptr);
}

double TVelbrinVectView::GetSelectionArea() {
    SyncObjects();
    return FObjects->GetSelectionArea(*this);
}

plat::TPoint TVelbrinVectView::GetSelectionCentroid() { return FObjects->GetSelectionCentroid(*this); }

void TVelbrinVectView::SetScaleFromSelectionLen(double Length) {
    SyncObjects();
    // The outline measured in pixels: both factors taken as 1 for the measurement.
    const TVLUnits unit = FObjects->MUnit();
    const double scale = FObjects->Scale();
    FSyncing = true;
    FObjects->SetMUnit(vluPIXELS);
    FObjects->SetScale(1);
    // GetSelectionLen would sync and so drop FSyncing halfway. The length is rounded to whole
    // pixels: 199.6 counts as 200.
    const double pixels = std::nearbyint(SelectionLenNow());
    FObjects->SetMUnit(unit);
    FObjects->SetScale(scale);
    // Lowered before the new scale is set, so that this last change, unlike the temporary ones,
    // can reach the hint.
    FSyncing = false;
    FObjects->SetScaleFromPixels(pixels, Length);
}

int32_t TVelbrinVectView::CreatePolygonFromEdge(int32_t X, int32_t Y, bool MaxFilter, int32_t Tolerance) {
    TVLBitmap* b = GetVLBitmap();
    if (!b || b->IsEmpty()) return -1;
    return FObjects->CreatePolygonFromEdge(*b, XScr2Bmp(X), YScr2Bmp(Y), MaxFilter, Tolerance);
}

int32_t TVelbrinVectView::CreatePolygonsFromSelection() {
    // Holds back repaints while the polylines are added; the revision still counts the objects'
    // repaint requests, so the next paint shows them.
    FSyncing = true;
    const int32_t n = FObjects->CreatePolygonsFromSelection(*this);
    FSyncing = false;
    return n;
}

int32_t TVelbrinVectView::CreateImageFromSelectedArea(int32_t Feather, bool Smooth) {
    TVLMask* mask = SelectionMask();
    if (!SelectionExists() || !mask || mask->IsEmpty()) return -1;
    TVLBitmap cut;
    CopySelectionToVLBitmap(cut);
    if (cut.IsEmpty()) return -1;
    const int32_t left = GetSelX1(), top = GetSelY1(), w = cut.GetWidth(), h = cut.GetHeight();
    TVLBitmap& alpha = *cut.GetAlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* a = alpha.GetScanLine(y);
        // The mask is read in picture coordinates and the cut in its own, so pixel (0, 0) of the
        // cut is (left, top) of the mask.
        for (int32_t x = 0; x < w; ++x) a[x] = mask->GetPixel(x + left, y + top) != 0 ? 255 : 0;
    }
    alpha.Full = false;
    auto at = [&](int32_t X, int32_t Y) -> uint8_t& { return alpha.GetScanLine(Y)[X]; };
    if (Feather > 0) {
        // Each row both ways, then each column both ways: opacity climbs by Step from every edge.
        const int32_t step = 256 / Feather;
        auto scan = [&](int32_t Count, const auto& Pixel) {
            // Starting from 0 makes the border of the box count as an edge, even where the
            // selection touches it.
            int32_t v = 0;
            for (int32_t i = 0; i < Count; ++i) {
                uint8_t& c = Pixel(i);
                if (v < c) {
                    v = std::min(v + step, 255);
                    c = static_cast<uint8_t>(v);
                } else {
                    // Falls at once to a lower pixel, so the ramp starts again from 0 after a
                    // transparent gap.
                    v = c;
                }
            }
        };
        for (int32_t y = 0; y < h; ++y) {
            scan(w, [&](int32_t i) -> uint8_t& { return at(i, y); });
            scan(w, [&](int32_t i) -> uint8_t& { return at(w - 1 - i, y); });
        }
        for (int32_t x = 0; x < w; ++x) {
            scan(h, [&](int32_t i) -> uint8_t& { return at(x, i); });
            scan(h, [&](int32_t i) -> uint8_t& { return at(x, h - 1 - i); });
        }
    }
    if (Smooth) {
        // In place, in reading order: the left and upper neighbours are already smoothed.
        auto get = [&](int32_t X, int32_t Y) { return X < 0 || Y < 0 || X >= w || Y >= h ? 0 : int32_t(at(X, Y)); };
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (at(x, y) != 0)
                    at(x, y) =
                        static_cast<uint8_t>((get(x - 1, y) + get(x + 1, y) + get(x, y - 1) + get(x, y + 1)) / 4);
    }
    const int32_t hobj = FObjects->AddNewObject();
    // Repaints asked for by the three setters are held back; the single Update below shows the
    // finished object.
    FSyncing = true;
    FObjects->SetObjKind(hobj, vlkBITMAP);
    FObjects->SetObjBitmap(hobj, &cut);
    // The selection's box in picture coordinates puts the object over the area it was cut from.
    FObjects->SetObjRect(hobj, {left, top, GetSelX2(), GetSelY2()});
    FSyncing = false;
    Update();
    return hobj;
}

void TVelbrinVectView::RotateObject(int32_t hobj, double Angle, TVLRotateCenter Center) {
    // A turn may go by the picture's size and resolution, so the objects need the current ones
    // first.
    SyncObjects();
    FObjects->RotateObject(hobj, Angle, Center);
}

void TVelbrinVectView::RotateAllObjects(double Angle, TVLRotateCenter Center) {
    SyncObjects();
    FObjects->RotateAllObjects(Angle, Center);
}

}  // namespace velbrin
