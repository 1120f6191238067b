// The object store, handles, lists, selection, accessors, bitmap pool and units.
#include "imaging/vector/velbrinvect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/io/velbrinio.h"
#include "imaging/proc/vlcompare.h"
#include "platform/gdi/bitmap.h"

namespace velbrin {

// Keeps a set of vector objects in a store of slots whose index is the object's handle, with
// separate lists for drawing order and selection. A reference-counted pool holds the pictures that
// objects name by index. Accessors resolve a handle through GetObj, change the object, then
// usually ask for a repaint through Changed; the variants ending in NU leave that to the caller.
// New objects are copies of a template object, cut down to the fields their kind keeps. Pixel
// sizes become measures through coefficients that must be recomputed whenever resolution, unit or
// scale changes.
const char* const VLVECTCLIPFORMAT_NAME = "VELBRIN VECT";
std::array<TVLMemoShortCutKey, 12> vlgMemoShortCuts = {
    {{'L'}, {'E'}, {'R'}, {'J'}, {'C'}, {'X'}, {'V'}, {'F'}, {'B'}, {'I'}, {'U'}, {'G'}}};

int32_t VLLogFontInt(const TVLLogFontA& Font, size_t Offset) {
    return static_cast<int32_t>(VLGetLE32(Font.data() + Offset));
}
void VLSetLogFontInt(TVLLogFontA& Font, size_t Offset, int32_t Value) {
    VLPutLE32(Font.data() + Offset, static_cast<uint32_t>(Value));
}
// The face name is a fixed field that may be full without a terminator, so strnlen bounds the read
// to the field.
std::string VLLogFontFaceName(const TVLLogFontA& Font) {
    const auto* p = reinterpret_cast<const char*>(Font.data() + VLLogFontOffFaceName);
    return std::string(p, strnlen(p, VLLogFontFaceNameSize));
}
// Clears the whole field before copying, so no tail of a longer old name survives. At most 31
// bytes are copied, which leaves a zero at the end even for a longer name.
void VLSetLogFontFaceName(TVLLogFontA& Font, const std::string& Name) {
    std::fill_n(Font.begin() + VLLogFontOffFaceName, VLLogFontFaceNameSize, 0);
    std::memcpy(Font.data() + VLLogFontOffFaceName, Name.data(), std::min<size_t>(Name.size(), 31));
}
// Starts from an all-zero structure, so every field not set here has the value 0. In a Windows
// LOGFONT a negative height asks for a character height, a positive one for a cell height; weight
// 400 is normal.
TVLLogFontA VLMakeLogFont(int32_t Height, const std::string& FaceName) {
    TVLLogFontA f{};
    VLSetLogFontInt(f, VLLogFontOffHeight, Height);
    VLSetLogFontInt(f, VLLogFontOffWeight, 400);
    VLSetLogFontFaceName(f, FaceName);
    return f;
}

// The template gets its font, then its bitmap, before any object is copied from it. RecalcUnits
// comes last to give the unit coefficients values that match the current resolution, unit and
// scale.
TVelbrinVect::TVelbrinVect() {
    FTemplate.LogFont = VLMakeLogFont(-13, "Arial");
    SetTemplateIcon();
    RecalcUnits();
}

TVelbrinVect::~TVelbrinVect() = default;

// The template's bitmap: the error sign at 64 x 64.
void TVelbrinVect::SetTemplateIcon() { SetObjBitmapICO(VLHandleTemplate, 32513, 64, 64); }

// Paints one of the standard signs pixel by pixel and hands it to the pool through SetObjBitmapNU.
// Returns false with nothing changed for an unknown handle, an identifier outside 32512..32516, or
// a side outside 1..1024.
bool TVelbrinVect::SetObjBitmapICO(int32_t hobj, int32_t IconID, int32_t Width, int32_t Height) {
    if (!GetObj(hobj) || IconID < 32512 || IconID > 32516 || Width < 1 || Height < 1 || Width > 1024 || Height > 1024)
        return false;
    // The signs are drawn on a 64 x 64 grid stretched over the picture: a disc (a triangle for
    // the warning, a framed window for the application) with a mark in it, on white.
    TVLBitmap icon(Width, Height, vl24RGB);
    const TRGB white{255, 255, 255};
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            // Maps the pixel's centre, not its corner, onto the grid, so the sign stays centred at
            // every size. At width 64 gx equals x; at width 32 pixel 0 gives 0.5 * 2 - 0.5 = 0.5,
            // the middle of grid columns 0 and 1.
            const double gx = (x + 0.5) * 64.0 / Width - 0.5, gy = (y + 0.5) * 64.0 / Height - 0.5;
            // 31.5 is the middle of the grid columns 0..63, so dx and dy are offsets from the
            // centre and the shapes come out symmetric.
            const double dx = gx - 31.5, dy = gy - 31.5;
            const bool disc = dx * dx + dy * dy <= 30 * 30;
            TRGB c = white;
            switch (IconID) {
                case 32513: {  // error: a red disc with a white cross
                    // Points where |dx| and |dy| nearly agree lie on one of the two diagonals; the
                    // limit of 16 on |dx| ends the arms inside the disc of radius 30.
                    const bool cross = std::abs(std::abs(dx) - std::abs(dy)) < 4 && std::abs(dx) < 16;
                    // The colour fields run blue, green, red, so {0, 0, 220} is red. The same
                    // order holds for the other signs.
                    c = !disc || cross ? white : TRGB{0, 0, 220};
                    break;
                }
                case 32515: {  // warning: a yellow triangle with a black bar
                    // The half width grows linearly from 0 at the tip (gy 4) to 30 at the base (gy
                    // 60); halfway, at gy 32, it is 28 / 56 * 30 = 15.
                    const bool inside = gy >= 4 && gy <= 60 && std::abs(dx) <= (gy - 4) / 56 * 30;
                    const bool bar = std::abs(dx) < 3 && ((gy > 20 && gy < 44) || (gy > 48 && gy < 54));
                    c = !inside ? white : bar ? TRGB{0, 0, 0} : TRGB{0, 210, 255};
                    break;
                }
                case 32512: {  // application: a window with a blue title bar
                    const bool frame = gx >= 4 && gx <= 59 && gy >= 8 && gy <= 55;
                    c = !frame ? white : gy < 16 ? TRGB{160, 60, 0} : TRGB{230, 230, 230};
                    break;
                }
                default: {  // question (green) and information (blue): a disc with a white bar
                    const bool bar = std::abs(dx) < 4 && ((dy > -8 && dy < 18) || (dy > -20 && dy < -13));
                    c = !disc || bar ? white : IconID == 32514 ? TRGB{60, 160, 0} : TRGB{200, 90, 0};
                    break;
                }
            }
            icon.SetPixels_vl24RGB(x, y, c);
        }
    SetObjBitmapNU(hobj, &icon);
    Changed(hobj);
    return true;
}

// Converts a private copy, so the conversion works on that and not on the caller's bitmap.
// SetObjBitmap then stores the result in the pool and asks for the repaint.
void TVelbrinVect::ObjSetTBitmap(int32_t hobj, const plat::TBitmap& Bitmap) {
    if (!GetObj(hobj)) return;
    plat::TBitmap copy;
    copy.Assign(Bitmap);
    TVLBitmap picture;
    picture.CopyFromTBitmap(&copy);
    SetObjBitmap(hobj, &picture);
}

// Builds a fresh font record instead of editing the old one, so fields not taken from Font return
// to the defaults of VLMakeLogFont. The font's colour has no place in that record and goes to the
// object's pen colour.
void TVelbrinVect::SetObjFont(int32_t hobj, const plat::TFont& Font) {
    TVLVObject* o = GetObj(hobj);
    if (!o) return;
    TVLLogFontA f = VLMakeLogFont(Font.Height, Font.Name);
    VLSetLogFontInt(f, VLLogFontOffEscapement, Font.Orientation);
    VLSetLogFontInt(f, 12, Font.Orientation);  // the character orientation follows the escapement
    VLSetLogFontInt(f, VLLogFontOffWeight, Font.Style.Contains(plat::fsBold) ? 700 : 400);
    f[VLLogFontOffItalic] = Font.Style.Contains(plat::fsItalic);
    f[VLLogFontOffUnderline] = Font.Style.Contains(plat::fsUnderline);
    f[VLLogFontOffStrikeOut] = Font.Style.Contains(plat::fsStrikeOut);
    // Byte 23 is the character set field of the Windows LOGFONTA layout, right after the three
    // style flags.
    f[23] = Font.Charset;
    o->LogFont = f;
    o->PenColor = Font.Color;
    Changed(hobj);
}

// Shares the lookup with the const overload. Casting the const away is sound because this overload
// is only reached on a non-const object set.
TVLVObject* TVelbrinVect::GetObj(int32_t hobj) {
    return const_cast<TVLVObject*>(static_cast<const TVelbrinVect*>(this)->GetObj(hobj));
}

// Resolves the two symbolic handles first, then treats the rest as a slot index. Returns nullptr
// for a negative or too large index and for a slot whose object was removed, so callers test the
// result. With an empty store the newest handle becomes -1 and also gives nullptr.
const TVLVObject* TVelbrinVect::GetObj(int32_t hobj) const {
    if (hobj == VLHandleTemplate) return &FTemplate;
    if (hobj == VLHandleNewest) hobj = static_cast<int32_t>(FStore.size()) - 1;
    if (hobj < 0 || static_cast<size_t>(hobj) >= FStore.size() || !FStore[hobj].Live) return nullptr;
    return &FStore[hobj].Obj;
}

void TVelbrinVect::TakeImageSize() {
    if (!OnGetImageSize) return;
    const plat::TSize size = OnGetImageSize();
    ImageWidth = size.cx;
    ImageHeight = size.cy;
}

// While FLoading is set, the repaint request is dropped, as are the selection and change events
// below.
void TVelbrinVect::Repaint() {
    if (OnRepaint && !FLoading) OnRepaint();
}
// The template is not in the drawing list, so a change to it needs no repaint.
void TVelbrinVect::Changed(int32_t hobj) {
    if (hobj != VLHandleTemplate) Repaint();
}
// Falls back to a full repaint when no handler for the lighter selection repaint is set.
void TVelbrinVect::RepaintSelection() {
    if (OnSelectionRepaint && !FLoading)
        OnSelectionRepaint();
    else
        Repaint();
}
void TVelbrinVect::SelectionChanged() {
    if (OnSelectObject && !FLoading) OnSelectObject();
}
void TVelbrinVect::VectorialChanged() {
    if (OnVectorialChanged && !FLoading) OnVectorialChanged();
}

int32_t TVelbrinVect::GetObjFromIndex(int32_t Index) const {
    return Index >= 0 && Index < ObjectCount() ? FObjectList[Index] : -1;
}
int32_t TVelbrinVect::GetObjPos(int32_t hobj) const {
    const auto it = std::find(FObjectList.begin(), FObjectList.end(), hobj);
    return it == FObjectList.end() ? -1 : static_cast<int32_t>(it - FObjectList.begin());
}
// The loop runs on after a match, so among objects with the same name the last in drawing order,
// the front-most, wins. GetObjFromID follows the same rule; both give -1 when nothing matches.
int32_t TVelbrinVect::GetObjFromName(const std::string& Name) const {
    int32_t found = -1;
    for (int32_t h : FObjectList)
        if (FStore[h].Obj.Name == Name) found = h;
    return found;
}
int32_t TVelbrinVect::GetObjFromID(int32_t ID) const {
    int32_t found = -1;
    for (int32_t h : FObjectList)
        if (FStore[h].Obj.ID == ID) found = h;
    return found;
}
// Corner coordinates are inclusive, hence the + 1: an object from X 10 to 20 gives a Right of 21.
// Both corners are compared because an object's corners may be stored in either order.
plat::TRect TVelbrinVect::GetObjectsExtents() const {
    plat::TRect r;
    for (int32_t h : FObjectList) {
        const TVLVObject& o = FStore[h].Obj;
        r.Right = std::max(r.Right, std::max(o.X1, o.X2) + 1);
        r.Bottom = std::max(r.Bottom, std::max(o.Y1, o.Y2) + 1);
    }
    return r;
}

// ---- creating and removing

int32_t TVelbrinVect::AddNewObject() {
    const int32_t h = AddVObject(FTemplate);
    Repaint();
    return h;
}

// The object is first added as a copy of the template and then changed through the setters, so
// SetObjKind can supply the text or font the new kind needs.
int32_t TVelbrinVect::AddNewObject(TVLVObjectKind Kind, const plat::TRect& Rect, plat::TColor Color) {
    const int32_t h = AddNewObject();
    SetObjKind(h, Kind);
    SetObjRect(h, Rect);
    SetObjPenColor(h, Color);
    return h;
}

// Appends a copy of Source in a new slot and at the front of the drawing order, and returns its
// handle. The slots of removed objects are not reused here. User data is not carried over, and the
// picture index is cleared first so that the copy never holds a pool entry it was not counted for.
int32_t TVelbrinVect::AddVObject(const TVLVObject& Source) {
    const int32_t h = static_cast<int32_t>(FStore.size());
    TSlot slot;
    slot.Live = true;
    TVLVObject& o = slot.Obj;
    o = Source;
    o.BitmapIdx = -1;
    o.UserData.clear();
    // Only the fields its kind keeps.
    const TVLVObjectKindRow& row = VLKindRow(o.Kind);
    // A line text kind must have a string, even an empty one; a memo kind may go without; the
    // other kinds lose theirs.
    if (row.Text == TVLKindText::Line) {
        if (!o.Text) o.Text = std::string();
    } else if (row.Text != TVLKindText::Memo) {
        o.Text.reset();
    }
    if (row.Text != TVLKindText::Line) o.CurvePoints.clear();
    if (row.Text != TVLKindText::Memo) {
        o.MemoCharIndexes.reset();
        o.MemoCharInfos.clear();
    } else if (o.MemoCharIndexes) {
        // One index per character plus one for the position after the last: the text "abc" needs 4
        // entries. New entries are 0.
        o.MemoCharIndexes->resize(o.Text ? o.Text->size() + 1 : 1, 0);
    }
    if (!row.HasFont) o.LogFont.reset();
    if (row.OrderedCorners) {
        if (o.X1 > o.X2) std::swap(o.X1, o.X2);
        if (o.Y1 > o.Y2) std::swap(o.Y1, o.Y2);
    }
    if (row.Points != TVLKindPoints::Poly) {
        o.PolyPoints.clear();
        o.PolyBaseX1 = o.PolyBaseY1 = o.PolyBaseX2 = o.PolyBaseY2 = 0;
    }
    FStore.push_back(std::move(slot));
    FObjectList.push_back(h);
    // Must follow the push into the store, because SetObjBitmapIdxNU finds the object by its
    // handle. It either adds a reference to the entry or copies it, depending on ShareBitmaps.
    if (VLObjHasPicture(Source)) SetObjBitmapIdxNU(h, Source.BitmapIdx);
    return h;
}

// The pool reference has to be given back before the reset, which overwrites the index it is found
// by.
void TVelbrinVect::ReleaseObjData(TVLVObject& Obj) {
    FreeBitmap(Obj.BitmapIdx);
    Obj = TVLVObject{};
}

// Removes one object while the handles of the others stay valid. The undo copy is taken before
// anything is changed, so it still includes the object.
void TVelbrinVect::RemoveObject(int32_t hobj) {
    if (hobj == VLHandleNewest) hobj = static_cast<int32_t>(FStore.size()) - 1;
    if (!GetObj(hobj) || hobj < 0) return;
    if (OnObjectsRemoving) OnObjectsRemoving();
    // The handler just called may itself have removed the object, so the handle is checked again.
    if (!GetObj(hobj)) return;
    if (ObjAutoUndo) ObjSaveUndo();
    FSelectionList.erase(std::remove(FSelectionList.begin(), FSelectionList.end(), hobj), FSelectionList.end());
    ReleaseObjData(FStore[hobj].Obj);
    FStore[hobj].Live = false;
    FObjectList.erase(std::remove(FObjectList.begin(), FObjectList.end(), hobj), FObjectList.end());
    // Only the last slot can leave the store: erasing one in the middle would shift the later
    // slots and with them the handles of other objects. A middle slot stays behind, marked as not
    // live.
    if (static_cast<size_t>(hobj) + 1 == FStore.size()) FStore.pop_back();
    VectorialChanged();
    Repaint();
}

// Empties store, lists and pool together, since the lists hold handles and the objects hold pool
// indexes. Handles start again from 0 afterwards.
void TVelbrinVect::RemoveAllObjects() {
    if (OnObjectsRemoving) OnObjectsRemoving();
    if (ObjAutoUndo) ObjSaveUndo();
    FStore.clear();
    FObjectList.clear();
    FSelectionList.clear();
    // The template keeps its bitmap; every other pool entry goes.
    std::unique_ptr<TVLBitmap> keep;
    // The template's picture lives in the same pool, so it is copied aside before the pool is
    // cleared and put back as a new entry.
    if (TVLBitmap* b = GetBitmap(FTemplate.BitmapIdx)) {
        keep = std::make_unique<TVLBitmap>();
        keep->Assign(b);
    }
    FPool.clear();
    FTemplate.BitmapIdx = -1;
    if (keep) SetObjBitmapNU(VLHandleTemplate, keep.get());
    VectorialChanged();
    Repaint();
}

void TVelbrinVect::AddPolyLinePoint(int32_t hobj, int32_t X, int32_t Y) {
    TVLVObject* o = GetObj(hobj);
    if (!o) return;
    // A point equal to the last one is dropped, so a repeated position adds no zero-length
    // segment.
    if (!o->PolyPoints.empty() && o->PolyPoints.back() == plat::TPoint{X, Y}) return;
    o->PolyPoints.push_back({X, Y});
    o->X1 = std::min(o->X1, X);
    o->X2 = std::max(o->X2, X);
    o->Y1 = std::min(o->Y1, Y);
    o->Y2 = std::max(o->Y2, Y);
    // The base rectangle records the box the points were given in. While it equals the object's
    // rectangle the zoom is 1; moving or resizing the object changes only the rectangle, and the
    // points are mapped on reading.
    o->PolyBaseX1 = o->X1;
    o->PolyBaseY1 = o->Y1;
    o->PolyBaseX2 = o->X2;
    o->PolyBaseY2 = o->Y2;
}

// ---- drawing order

void TVelbrinVect::SetObjFrontOf(int32_t hobj, int32_t Other) {
    if (GetObjPos(hobj) < 0) return;
    FObjectList.erase(FObjectList.begin() + GetObjPos(hobj));
    // Looked up only after the removal, which shifts positions. With the list 5, 6, 7, moving 5 in
    // front of 7 leaves 6, 7; 7 is then at 1 and 5 goes in at 2, giving 6, 7, 5.
    const int32_t at = Other < 0 ? -1 : GetObjPos(Other);
    FObjectList.insert(at < 0 ? FObjectList.end() : FObjectList.begin() + at + 1, hobj);
    Repaint();
}

// The counterpart towards the back: the object takes the position of Other and pushes it forward.
// A negative or unknown Other sends it to position 0, behind everything.
void TVelbrinVect::SetObjBackTo(int32_t hobj, int32_t Other) {
    if (GetObjPos(hobj) < 0) return;
    FObjectList.erase(FObjectList.begin() + GetObjPos(hobj));
    const int32_t at = Other < 0 ? 0 : std::max(0, GetObjPos(Other));
    FObjectList.insert(FObjectList.begin() + at, hobj);
    Repaint();
}

// Position counts in the list without the object, as the clamp runs after the removal; too large a
// value means the front. No repaint is asked for.
void TVelbrinVect::ReInsertVObject(int32_t hobj, int32_t Position) {
    const int32_t at = GetObjPos(hobj);
    if (at < 0) return;
    FObjectList.erase(FObjectList.begin() + at);
    FObjectList.insert(FObjectList.begin() + std::clamp(Position, 0, ObjectCount()), hobj);
}

void TVelbrinVect::SetAllObjectsHidden(bool Value) {
    if (Value == FAllObjectsHidden) return;
    FAllObjectsHidden = Value;
    Repaint();
}

// Counts the leading points that are set and stops at the first unset one, so the points must be
// filled in order. The result is 0..3.
int32_t TVelbrinVect::CountAnglePoints(const std::array<plat::TPoint, 3>& Points) {
    int32_t n = 0;
    while (n < 3 && Points[n].X != VLAnglePointUnset) ++n;
    return n;
}

// ---- copying to other object sets

int32_t TVelbrinVect::CopyObjectTo(int32_t hobj, TVelbrinVect& Target) const {
    const TVLVObject* o = GetObj(hobj);
    if (!o || hobj < 0) return -1;
    TVLVObject copy = *o;
    // The index means something only in this set's pool; left in place, AddVObject would take
    // whichever picture Target has under that number.
    copy.BitmapIdx = -1;
    const int32_t h = Target.AddVObject(copy);
    if (TVLBitmap* b = GetBitmap(o->BitmapIdx); b && VLObjHasPicture(*o)) {
        const int32_t slot = Target.AllocBitmap();
        Target.FPool[slot].Bitmap = std::make_unique<TVLBitmap>();
        Target.FPool[slot].Bitmap->Assign(b);
        Target.FPool[slot].RefCount = 1;
        Target.FStore[h].Obj.BitmapIdx = slot;
    }
    Target.Repaint();
    return h;
}

void TVelbrinVect::CopyAllObjectsTo(TVelbrinVect& Target) const {
    for (int32_t h : FObjectList) CopyObjectTo(h, Target);
    Target.Repaint();
}

void TVelbrinVect::CopySelectedObjectsTo(TVelbrinVect& Target) const {
    for (int32_t h : FSelectionList) CopyObjectTo(h, Target);
    Target.Repaint();
}

// Replaces the objects and the scale. Assigning a set to itself must return early, since the first
// step would remove the very objects to be copied.
void TVelbrinVect::Assign(const TVelbrinVect& Source) {
    if (&Source == this) return;
    RemoveAllObjects();
    Source.CopyAllObjectsTo(*this);
    SetScale(Source.Scale());
    VectorialChanged();
    Repaint();
}

// ---- selection

void TVelbrinVect::AddSelObjectNS(int32_t hobj) {
    if (hobj == VLHandleNewest) hobj = static_cast<int32_t>(FStore.size()) - 1;
    const TVLVObject* o = GetObj(hobj);
    if (!o || hobj < 0 || !(o->Style & vlvsSelectable)) return;
    FSelectionList.push_back(hobj);
}
void TVelbrinVect::AddSelObjectEx(int32_t hobj) {
    if (hobj == VLHandleNewest) hobj = static_cast<int32_t>(FStore.size()) - 1;
    if (!GetObj(hobj) || hobj < 0) return;
    AddSelObjectNS(hobj);
    SelectionChanged();
}
// Ignores an object that is already selected, which keeps handles unique in the selection list; it
// then adds the event and the repaint to what AddSelObjectNS does.
void TVelbrinVect::AddSelObject(int32_t hobj) {
    if (IsSelObject(hobj)) return;
    if (hobj == VLHandleNewest) hobj = static_cast<int32_t>(FStore.size()) - 1;
    if (!GetObj(hobj) || hobj < 0) return;
    AddSelObjectEx(hobj);
    RepaintSelection();
}
bool TVelbrinVect::IsSelObject(int32_t hobj) const {
    if (hobj == VLHandleNewest) hobj = static_cast<int32_t>(FStore.size()) - 1;
    return std::find(FSelectionList.begin(), FSelectionList.end(), hobj) != FSelectionList.end();
}
// Raises the selection event only when the object really was selected, and does not repaint.
void TVelbrinVect::UnSelObject(int32_t hobj) {
    if (hobj == VLHandleNewest) hobj = static_cast<int32_t>(FStore.size()) - 1;
    const auto it = std::find(FSelectionList.begin(), FSelectionList.end(), hobj);
    if (it == FSelectionList.end()) return;
    FSelectionList.erase(it);
    SelectionChanged();
}
void TVelbrinVect::UnSelAllObjectsNU() {
    FSelectionList.clear();
    SelectionChanged();
}
void TVelbrinVect::UnSelAllObjects() {
    UnSelAllObjectsNU();
    RepaintSelection();
}
void TVelbrinVect::SelAllObjects() {
    FSelectionList.clear();
    SelInRect(VLHandleAll, 0, 0, 1000000, 1000000);
    SelectionChanged();
    RepaintSelection();
}
// Selects the objects that lie wholly inside the rectangle, borders included; one that only
// overlaps it is left out. No event is raised and no repaint asked for, so the caller does both,
// as SelAllObjects does.
void TVelbrinVect::SelInRect(int32_t hobj, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    if (hobj == VLHandleAll) {
        for (int32_t h : std::vector<int32_t>(FObjectList)) SelInRect(h, X1, Y1, X2, Y2);
        return;
    }
    const TVLVObject* o = GetObj(hobj);
    if (!o || hobj < 0 || IsSelObject(hobj)) return;
    // The corners may be stored in either order, so they are sorted before the test.
    const int32_t l = std::min(o->X1, o->X2), r = std::max(o->X1, o->X2);
    const int32_t t = std::min(o->Y1, o->Y2), b = std::max(o->Y1, o->Y2);
    if (l >= X1 && t >= Y1 && r <= X2 && b <= Y2) AddSelObjectNS(hobj);
}
int32_t TVelbrinVect::GetSelObjects(int32_t Index) const {
    return Index >= 0 && Index < SelectedCount() ? FSelectionList[Index] : 0;
}

// ---- accessors with rules of their own

TVLVObjectKind TVelbrinVect::GetObjKind(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o ? o->Kind : vlkNONE;
}
// Supplies what the new kind cannot do without: the template's font and an empty line text.
// Existing data of the old kind is not removed here; that happens when the object is copied
// through AddVObject.
void TVelbrinVect::SetObjKind(int32_t hobj, TVLVObjectKind Value) {
    TVLVObject* o = GetObj(hobj);
    if (!o || Value >= vlkEnd) return;
    o->Kind = Value;
    const TVLVObjectKindRow& row = VLKindRow(Value);
    if (row.HasFont && !o->LogFont) o->LogFont = FTemplate.LogFont;
    if (row.Text == TVLKindText::Line && !o->Text) o->Text = std::string();
    Changed(hobj);
}
plat::TRect TVelbrinVect::GetObjRect(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o ? plat::TRect{o->X1, o->Y1, o->X2, o->Y2} : plat::TRect{};
}
void TVelbrinVect::SetObjRect(int32_t hobj, const plat::TRect& Value) {
    if (TVLVObject* o = GetObj(hobj)) {
        o->X1 = Value.Left;
        o->Y1 = Value.Top;
        o->X2 = Value.Right;
        o->Y2 = Value.Bottom;
        Changed(hobj);
    }
}
int32_t TVelbrinVect::GetObjLeft(int32_t hobj) const { return GetObjRect(hobj).Left; }
int32_t TVelbrinVect::GetObjTop(int32_t hobj) const { return GetObjRect(hobj).Top; }
// Moves the object and keeps its width. X2 must be shifted first, while X1 still has its old
// value: with X 10..30 and a new left of 50, X2 becomes 70 and then X1 50.
void TVelbrinVect::SetObjLeft(int32_t hobj, int32_t Value) {
    if (TVLVObject* o = GetObj(hobj)) {
        o->X2 += Value - o->X1;
        o->X1 = Value;
        Changed(hobj);
    }
}
void TVelbrinVect::SetObjTop(int32_t hobj, int32_t Value) {
    if (TVLVObject* o = GetObj(hobj)) {
        o->Y2 += Value - o->Y1;
        o->Y1 = Value;
        Changed(hobj);
    }
}
int32_t TVelbrinVect::GetObjWidth(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o ? o->X2 - o->X1 + 1 : 0;
}
int32_t TVelbrinVect::GetObjHeight(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o ? o->Y2 - o->Y1 + 1 : 0;
}
// The inverse of GetObjWidth, where both edges count: X 10..30 is 21 wide, and a width of 21 set
// at X1 10 gives X2 = 30 again.
void TVelbrinVect::SetObjWidth(int32_t hobj, int32_t Value) {
    if (TVLVObject* o = GetObj(hobj)) {
        o->X2 = o->X1 + Value - 1;
        Changed(hobj);
    }
}
void TVelbrinVect::SetObjHeight(int32_t hobj, int32_t Value) {
    if (TVLVObject* o = GetObj(hobj)) {
        o->Y2 = o->Y1 + Value - 1;
        Changed(hobj);
    }
}
uint8_t TVelbrinVect::GetObjStyle(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o ? o->Style : 0;
}
void TVelbrinVect::SetObjStyle(int32_t hobj, uint8_t Value) {
    if (TVLVObject* o = GetObj(hobj)) {
        // An object that stops being selectable must leave the selection, since AddSelObjectNS
        // admits only selectable ones.
        if (!(Value & vlvsSelectable)) UnSelObject(hobj);
        o->Style = Value;
        Changed(hobj);
    }
}
std::string TVelbrinVect::GetObjName(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o ? o->Name : std::string();
}
void TVelbrinVect::SetObjName(int32_t hobj, const std::string& Value) {
    if (TVLVObject* o = GetObj(hobj)) {
        o->Name = Value;
        Changed(hobj);
    }
}
std::string TVelbrinVect::GetObjText(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o && o->Text ? *o->Text : std::string();
}
// Carriage returns are removed, so a line break is a single line feed. The per-character
// formatting is dropped because its indexes belong to the positions of the old text.
void TVelbrinVect::SetObjText(int32_t hobj, const std::string& Value) {
    if (TVLVObject* o = GetObj(hobj)) {
        std::string t = Value;
        t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
        o->Text = std::move(t);
        o->MemoCharIndexes.reset();
        o->MemoCharInfos.clear();
        Changed(hobj);
    }
}
// Returns a reference, so an unknown handle needs an object that outlives the call: the static
// empty vector.
const std::vector<uint8_t>& TVelbrinVect::GetObjUserData(int32_t hobj) const {
    static const std::vector<uint8_t> none;
    const TVLVObject* o = GetObj(hobj);
    return o ? o->UserData : none;
}
void TVelbrinVect::SetObjUserData(int32_t hobj, std::vector<uint8_t> Value) {
    if (TVLVObject* o = GetObj(hobj)) o->UserData = std::move(Value);
}
double TVelbrinVect::GetObjTextCurveCharRot(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o ? o->CurveCharRot / 10.0 : 0;
}
// The angle is kept in tenths of a degree and cut towards zero: 12.57 is stored as 125 and read
// back as 12.5. The clamp keeps the value within 32 bits, as converting a larger double would be
// undefined.
void TVelbrinVect::SetObjTextCurveCharRot(int32_t hobj, double Degrees) {
    if (TVLVObject* o = GetObj(hobj)) {
        o->CurveCharRot = static_cast<int32_t>(std::trunc(std::clamp(Degrees * 10, -2e9, 2e9)));
        Changed(hobj);
    }
}
int32_t TVelbrinVect::GetObjFontHeight(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o && o->LogFont ? VLLogFontInt(*o->LogFont, VLLogFontOffHeight) : 0;
}
void TVelbrinVect::SetObjFontHeight(int32_t hobj, int32_t Value) {
    TVLVObject* o = GetObj(hobj);
    if (!o) return;
    if (o->LogFont) VLSetLogFontInt(*o->LogFont, VLLogFontOffHeight, Value);
    Changed(hobj);
}
std::string TVelbrinVect::GetObjFontName(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o && o->LogFont ? VLLogFontFaceName(*o->LogFont) : std::string();
}
void TVelbrinVect::SetObjFontName(int32_t hobj, const std::string& Value) {
    TVLVObject* o = GetObj(hobj);
    if (!o || !o->LogFont) return;
    VLSetLogFontFaceName(*o->LogFont, Value);
    Changed(hobj);
}
// Any weight from 700 up counts as bold, although SetObjFontStyles writes only 700 or 400.
bool TVelbrinVect::GetObjFontBold(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o && o->LogFont && VLLogFontInt(*o->LogFont, VLLogFontOffWeight) >= 700;
}
bool TVelbrinVect::GetObjFontItalic(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o && o->LogFont && (*o->LogFont)[VLLogFontOffItalic] != 0;
}
bool TVelbrinVect::GetObjFontUnderline(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o && o->LogFont && (*o->LogFont)[VLLogFontOffUnderline] != 0;
}
bool TVelbrinVect::GetObjFontStrikeOut(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o && o->LogFont && (*o->LogFont)[VLLogFontOffStrikeOut] != 0;
}
void TVelbrinVect::SetObjFontStyles(int32_t hobj, bool Bold, bool Italic, bool Underline, bool StrikeOut) {
    TVLVObject* o = GetObj(hobj);
    if (!o || !o->LogFont) return;
    VLSetLogFontInt(*o->LogFont, VLLogFontOffWeight, Bold ? 700 : 400);
    (*o->LogFont)[VLLogFontOffItalic] = Italic;
    (*o->LogFont)[VLLogFontOffUnderline] = Underline;
    (*o->LogFont)[VLLogFontOffStrikeOut] = StrikeOut;
    Changed(hobj);
}
double TVelbrinVect::GetObjFontAngle(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o && o->LogFont ? VLLogFontInt(*o->LogFont, VLLogFontOffEscapement) / 10.0 : 0;
}
void TVelbrinVect::SetObjFontAngle(int32_t hobj, double Degrees) {
    TVLVObject* o = GetObj(hobj);
    if (!o || !o->LogFont) return;
    VLSetLogFontInt(*o->LogFont, VLLogFontOffEscapement,
                    static_cast<int32_t>(std::trunc(std::clamp(Degrees * 10, -2e9, 2e9))));
    Changed(hobj);
}
void TVelbrinVect::SetObjLogFont(int32_t hobj, const TVLLogFontA& Font) {
    if (TVLVObject* o = GetObj(hobj)) {
        o->LogFont = Font;
        Changed(hobj);
    }
}
int32_t TVelbrinVect::GetObjMemoFixedHeight(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o ? o->MemoFixedHeight : 0;
}
void TVelbrinVect::SetObjMemoFixedHeight(int32_t hobj, int32_t Value) {
    if (TVLVObject* o = GetObj(hobj)) o->MemoFixedHeight = Value;
}

// Gives the ratio of the object's present size to the size of the base rectangle: a base 100 wide
// shown 50 wide gives 0.5. A base without extent, such as a vertical line in X, gets 1 to avoid a
// division by zero.
void TVelbrinVect::CalcZxZyPolyline(const TVLVObject& Obj, double& Zx, double& Zy) const {
    const double dx = static_cast<double>(Obj.PolyBaseX2) - Obj.PolyBaseX1;
    const double dy = static_cast<double>(Obj.PolyBaseY2) - Obj.PolyBaseY1;
    Zx = dx == 0 ? 1.0 : (static_cast<double>(Obj.X2) - Obj.X1) / dx;
    Zy = dy == 0 ? 1.0 : (static_cast<double>(Obj.Y2) - Obj.Y1) / dy;
}
int32_t TVelbrinVect::GetObjPolylinePointsCount(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o ? static_cast<int32_t>(o->PolyPoints.size()) : 0;
}
// Returns the point as placed now, not as stored. With a base of 20..120 and the object at
// 200..250 the zoom is 0.5, so a stored X of 40 gives 20 * 0.5 + 200 = 210. An unknown object or
// an index out of range gives a default point.
plat::TPoint TVelbrinVect::GetObjPolylinePoints(int32_t hobj, int32_t Index) const {
    const TVLVObject* o = GetObj(hobj);
    if (!o || Index < 0 || static_cast<size_t>(Index) >= o->PolyPoints.size()) return {};
    double zx, zy;
    CalcZxZyPolyline(*o, zx, zy);
    const plat::TPoint p = o->PolyPoints[Index];
    auto place = [](double v, int32_t origin) {
        // Limits the sum to the 32-bit range while it is still a double, because a strong zoom can
        // carry it beyond.
        return static_cast<int32_t>(std::clamp(std::nearbyint(v) + origin, -2147483648.0, 2147483647.0));
    };
    return {place((static_cast<double>(p.X) - o->PolyBaseX1) * zx, o->X1),
            place((static_cast<double>(p.Y) - o->PolyBaseY1) * zy, o->Y1)};
}
void TVelbrinVect::SetObjPolylinePoints(int32_t hobj, const std::vector<plat::TPoint>& Points) {
    TVLVObject* o = GetObj(hobj);
    if (!o) return;
    o->PolyPoints.clear();
    o->PolyBaseX1 = o->PolyBaseY1 = o->PolyBaseX2 = o->PolyBaseY2 = 0;
    // The rectangle starts inverted, so the first point sets all four sides through the min and
    // max in AddPolyLinePoint. This works for coordinates within -1000000..1000000.
    o->X1 = o->Y1 = 1000000;
    o->X2 = o->Y2 = -1000000;
    for (const plat::TPoint& p : Points) AddPolyLinePoint(hobj, p.X, p.Y);
    Repaint();
}
// The pointer leads into the object itself; changes made through it ask for no repaint.
TVLVSoftShadow* TVelbrinVect::GetObjSoftShadow(int32_t hobj) {
    TVLVObject* o = GetObj(hobj);
    return o ? &o->SoftShadow : nullptr;
}

// ---- bitmap pool

TVLBitmap* TVelbrinVect::GetBitmap(int32_t Index) const {
    return Index >= 0 && static_cast<size_t>(Index) < FPool.size() ? FPool[Index].Bitmap.get() : nullptr;
}
TVLBitmap* TVelbrinVect::GetObjBitmap(int32_t hobj) const {
    const TVLVObject* o = GetObj(hobj);
    return o ? GetBitmap(o->BitmapIdx) : nullptr;
}
// Returns the first empty entry, or a new one at the end. The entry counts as empty until its
// Bitmap is set, so the caller must fill it before asking for another, and must set RefCount too.
int32_t TVelbrinVect::AllocBitmap() {
    for (size_t i = 0; i < FPool.size(); ++i)
        if (!FPool[i].Bitmap) return static_cast<int32_t>(i);
    FPool.emplace_back();
    return static_cast<int32_t>(FPool.size()) - 1;
}
// Gives back one reference and deletes the picture with the last one. The entry itself stays in
// the pool, so the indexes held by other objects remain right. A negative index or an empty entry
// is ignored.
void TVelbrinVect::FreeBitmap(int32_t Index) {
    if (Index < 0 || static_cast<size_t>(Index) >= FPool.size() || !FPool[Index].Bitmap) return;
    TVLVBitmap& e = FPool[Index];
    if (e.RefCount <= 1) {
        e.Bitmap.reset();
        e.RefCount = 0;
    } else {
        --e.RefCount;
    }
}
// Compares the picture with each pool entry, newest first, until one matches, so its cost grows
// with the pool. Returns -1 when none does.
int32_t TVelbrinVect::FindBitmap(TVLBitmap& Bitmap) {
    for (size_t i = FPool.size(); i-- > 0;)
        if (FPool[i].Bitmap && _BitmapCompareXEx(*FPool[i].Bitmap, Bitmap)) return static_cast<int32_t>(i);
    return -1;
}
// Releases the old picture, then either takes a reference to an equal pool entry or stores a copy;
// the caller keeps its bitmap. A null Bitmap just leaves the object without a picture.
void TVelbrinVect::SetObjBitmapNU(int32_t hobj, TVLBitmap* Bitmap) {
    TVLVObject* o = GetObj(hobj);
    if (!o) return;
    FreeBitmap(o->BitmapIdx);
    o->BitmapIdx = -1;
    if (!Bitmap) return;
    if (ShareBitmaps) {
        const int32_t found = FindBitmap(*Bitmap);
        if (found >= 0) {
            ++FPool[found].RefCount;
            o->BitmapIdx = found;
            return;
        }
    }
    const int32_t slot = AllocBitmap();
    FPool[slot].Bitmap = std::make_unique<TVLBitmap>();
    FPool[slot].Bitmap->Assign(Bitmap);
    FPool[slot].RefCount = 1;
    o->BitmapIdx = slot;
}
void TVelbrinVect::SetObjBitmap(int32_t hobj, TVLBitmap* Bitmap) {
    SetObjBitmapNU(hobj, Bitmap);
    Changed(hobj);
}
void TVelbrinVect::SetObjBitmapIdxNU(int32_t hobj, int32_t Index) {
    TVLVObject* o = GetObj(hobj);
    if (!o) return;
    FreeBitmap(o->BitmapIdx);
    o->BitmapIdx = -1;
    TVLBitmap* src = GetBitmap(Index);
    if (!src) return;  // a negative or empty entry leaves the object without a bitmap
    // With sharing on, the entry gains a user and no pixels are copied; otherwise the object gets
    // an entry of its own.
    if (ShareBitmaps) {
        ++FPool[Index].RefCount;
        o->BitmapIdx = Index;
        return;
    }
    const int32_t slot = AllocBitmap();
    FPool[slot].Bitmap = std::make_unique<TVLBitmap>();
    FPool[slot].Bitmap->Assign(GetBitmap(Index));
    FPool[slot].RefCount = 1;
    o->BitmapIdx = slot;
}
TVLBitmap* TVelbrinVect::GetObjBitmapAlpha(int32_t hobj) const {
    TVLBitmap* b = GetObjBitmap(hobj);
    return b ? b->GetAlphaChannel() : nullptr;
}
bool TVelbrinVect::SetObjBitmapAlpha(int32_t hobj, TVLBitmap& Alpha) {
    TVLBitmap* b = GetObjBitmap(hobj);
    if (!b) return false;
    b->GetAlphaChannel()->Assign(&Alpha);
    Changed(hobj);
    return true;
}
// Loads into a local bitmap first, so a failed, aborted or empty load returns false and leaves the
// object's picture as it was. On success the caller has to ask for the repaint.
bool TVelbrinVect::SetObjBitmapFromFile(int32_t hobj, const std::string& FileName) {
    if (!GetObj(hobj)) return false;
    TVLBitmap picture;
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&picture);
    try {
        io.LoadFromFile(FileName);
    } catch (const std::exception&) {
        return false;
    }
    if (io.AbortRequested || picture.IsEmpty()) return false;
    SetObjBitmapNU(hobj, &picture);
    return true;
}

// Closes the gaps FreeBitmap leaves. Entries keep their order and newIndex maps old to new: with
// entry 1 of 3 empty, it holds 0, -1, 1. Pool indexes kept elsewhere across this call no longer
// fit.
void TVelbrinVect::PackBMP() {
    std::vector<int32_t> newIndex(FPool.size(), -1);
    std::vector<TVLVBitmap> packed;
    for (size_t i = 0; i < FPool.size(); ++i)
        if (FPool[i].Bitmap) {
            newIndex[i] = static_cast<int32_t>(packed.size());
            packed.push_back(std::move(FPool[i]));
        }
    auto renumber = [&](TVLVObject& o) {
        if (o.BitmapIdx >= 0 && static_cast<size_t>(o.BitmapIdx) < newIndex.size()) o.BitmapIdx = newIndex[o.BitmapIdx];
    };
    // The template is not in the object list but uses the same pool, so it is renumbered
    // separately.
    renumber(FTemplate);
    for (int32_t h : FObjectList) renumber(FStore[h].Obj);
    FPool = std::move(packed);
}

// ---- units and scale

void TVelbrinVect::CalcCoef(double& X, double& Y, TVLUnits Unit) const {
    if (Unit == vluPIXELS) {
        X = Y = 1.0;
    } else {
        X = FDPIX > 0 ? 1 / FDPIX : 0;
        Y = FDPIY > 0 ? 1 / FDPIY : 0;
        static constexpr double kPerInch[] = {1,    1,         2.54 / 100000, 2.54 / 100,
                                              2.54, 2.54 * 10, 2.54 * 10000,  2.54 * 10000000};
        // The index is capped at the last table entry, so a larger unit value cannot read past the
        // table.
        const double f = kPerInch[std::min<int>(Unit, vluNANOMETERS)];
        X *= f;
        Y *= f;
    }
    X *= FScale;
    Y *= FScale;
}
void TVelbrinVect::RecalcUnits() { CalcCoef(FUnitsPerPixelX, FUnitsPerPixelY, FMUnit); }
void TVelbrinVect::SetMUnit(TVLUnits Value) {
    FMUnit = Value;
    // Objects added later copy the template, so they start with the new unit; existing objects
    // keep theirs.
    FTemplate.RulerUnit = Value;
    RecalcUnits();
    if (OnUnitsChanged) OnUnitsChanged();
}
void TVelbrinVect::SetFloatDigits(int32_t Value) {
    FFloatDigits = Value;
    if (OnUnitsChanged) OnUnitsChanged();
}
void TVelbrinVect::SetFloatPrecision(int32_t Value) {
    FFloatPrecision = Value;
    if (OnUnitsChanged) OnUnitsChanged();
}
void TVelbrinVect::SetScale(double Value) {
    FScale = Value;
    RecalcUnits();
    if (OnUnitsChanged) OnUnitsChanged();
    Repaint();
}
// Sets the scale so that a distance of Pixels measures Length, using the horizontal coefficient.
// The present scale is divided out first: with 0.01 units per pixel unscaled, 200 pixels for a
// length of 50 give 50 / 200 / 0.01 = 25. A zero distance or coefficient changes nothing.
void TVelbrinVect::SetScaleFromPixels(double Pixels, double Length) {
    const double perPixel = FScale != 0 ? FUnitsPerPixelX / FScale : 0;
    if (Pixels == 0 || perPixel == 0) return;
    SetScale(Length / Pixels / perPixel);
}

void TVelbrinVect::SetDPI(double X, double Y) {
    FDPIX = X;
    FDPIY = Y;
    // Must come before the event, so that a handler already reads coefficients for the new
    // resolution.
    RecalcUnits();
    if (OnUnitsChanged) OnUnitsChanged();
    Repaint();
}

}  // namespace velbrin
