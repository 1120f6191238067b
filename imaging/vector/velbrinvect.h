// The vector objects of a picture: a store of object records addressed by handle, the drawing
// order, the selection, a template that new objects copy, a pool of bitmaps shared by objects,
// measuring units, the object file and its copies, undo, and drawing-exchange import. It holds no
// window: the view control that shows and edits the objects is told of changes through OnRepaint
// and OnVectorialChanged.
//
// A handle is an object's index in the record store and never changes while the object lives:
// removing an object frees its record without moving the others, and only the newest record's
// handle is given out again. -1 is the template, -2 the newest record; -3 means every listed
// object where an operation walks them. Every accessor rejects a handle outside the store or of a
// removed record: getters answer the type's empty value, setters do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/metadata/tiff/tiffglobals.h"  // vlgObjectsTIFFTag: the page tag that carries the objects
#include "imaging/vector/vlvobject.h"
#include "imaging/vector/vlvobjkinds.h"
#include "platform/gdi/graphics.h"
#include "platform/rtl/streams.h"

namespace plat {
class TBitmap;
}

namespace velbrin {

class TVLBitmap;
class TVLSelectionHost;

// The centre objects turn about: their own rectangle's centre, or the centre that follows a
// quarter turn of the picture.
enum TVLRotateCenter : uint8_t { vlrObject, vlrImage };

// The labels of the measuring units, indexed by TVLUnits.
extern const std::array<const char*, 8> strunits;

// Shapes of the curve a text follows.
enum TVLCurve : uint8_t { vlcNone, vlcEllipse, vlcCosine, vlcVertical, vlcHorizontal, vlcArc };

constexpr int32_t VLHandleTemplate = -1;
constexpr int32_t VLHandleNewest = -2;
constexpr int32_t VLHandleAll = -3;
constexpr int32_t VLHandleGroup = -4;

// The name of the clipboard format of copied objects.
extern const char* const VLVECTCLIPFORMAT_NAME;
// The current version character of the object file.
constexpr char VLVVER = 'M';

struct TVLVBitmap {
    std::unique_ptr<TVLBitmap> Bitmap;  // nullptr: an empty slot
    int32_t RefCount = 0;
};

class TVelbrinVect {
public:
    TVelbrinVect();
    ~TVelbrinVect();
    TVelbrinVect(const TVelbrinVect&) = delete;
    TVelbrinVect& operator=(const TVelbrinVect&) = delete;

    // Raised where the objects' look changed (not for the template), and after every change of
    // the object set.
    std::function<void()> OnRepaint;
    // Raised instead of OnRepaint where only the selection changed and the objects look the same
    // (OnRepaint when this is not assigned).
    std::function<void()> OnSelectionRepaint;
    std::function<void()> OnVectorialChanged;
    // Raised before objects are removed or the whole set is replaced (a load, an undo): whoever
    // holds handles of objects lets go of them.
    std::function<void()> OnObjectsRemoving;
    // Raised after the measuring unit, the scale, the resolution or the way measures are shown
    // changed.
    std::function<void()> OnUnitsChanged;
    // Raised by every selection call that says so below, whether or not the set changed.
    std::function<void()> OnSelectObject;

    // ---- handles and lists
    // The record of a handle; nullptr for an invalid or removed handle (and for -3, -4).
    TVLVObject* GetObj(int32_t hobj);
    const TVLVObject* GetObj(int32_t hobj) const;
    int32_t ObjectCount() const { return static_cast<int32_t>(FObjectList.size()); }
    const std::vector<int32_t>& ObjectList() const { return FObjectList; }
    int32_t GetObjFromIndex(int32_t Index) const;
    int32_t GetObjPos(int32_t hobj) const;
    int32_t GetObjFromName(const std::string& Name) const;
    int32_t GetObjFromID(int32_t ID) const;
    plat::TRect GetObjectsExtents() const;

    // ---- creating and removing
    int32_t AddNewObject();
    int32_t AddNewObject(TVLVObjectKind Kind, const plat::TRect& Rect, plat::TColor Color);
    // Appends a copy of Source (its bitmap reference taken through the pool, its user data not
    // copied); no repaint, no event.
    int32_t AddVObject(const TVLVObject& Source);
    void RemoveObject(int32_t hobj);
    void RemoveAllObjects();
    void AddPolyLinePoint(int32_t hobj, int32_t X, int32_t Y);

    // ---- copying to other object sets
    // Adds a copy of the object to Target (a bitmap object, or a memo showing its bitmap, gets a
    // new entry of Target's pool); answers the copy's handle in Target, -1 for a bad handle.
    int32_t CopyObjectTo(int32_t hobj, TVelbrinVect& Target) const;
    void CopyAllObjectsTo(TVelbrinVect& Target) const;
    void CopySelectedObjectsTo(TVelbrinVect& Target) const;
    // Removes every object, then copies Source's objects and scale.
    void Assign(const TVelbrinVect& Source);

    // ---- drawing order
    void SetObjFrontOf(int32_t hobj, int32_t Other);
    void SetObjBackTo(int32_t hobj, int32_t Other);
    // Puts a listed handle at a list position (clamped to the list).
    void ReInsertVObject(int32_t hobj, int32_t Position);
    bool AllObjectsHidden() const { return FAllObjectsHidden; }
    void SetAllObjectsHidden(bool Value);
    // The number of leading set points of an angle (0 to 3).
    static int32_t CountAnglePoints(const std::array<plat::TPoint, 3>& Points);

    // ---- selection
    int32_t SelectedCount() const { return static_cast<int32_t>(FSelectionList.size()); }
    const std::vector<int32_t>& SelectionList() const { return FSelectionList; }
    // Appends a selectable object (-2: the newest) to the selection: no test for a duplicate, no
    // event, no repaint.
    void AddSelObjectNS(int32_t hobj);
    // The same, then OnSelectObject (also when the object is not selectable and nothing was added).
    void AddSelObjectEx(int32_t hobj);
    // Nothing when already selected; else AddSelObjectEx and a repaint.
    void AddSelObject(int32_t hobj);
    bool IsSelObject(int32_t hobj) const;
    // Takes the first occurrence out, then OnSelectObject; nothing when not selected.
    void UnSelObject(int32_t hobj);
    // Empties the selection, then OnSelectObject; UnSelAllObjects also repaints.
    void UnSelAllObjectsNU();
    void UnSelAllObjects();
    // Every selectable listed object inside (0, 0)-(1000000, 1000000), then OnSelectObject and a
    // repaint.
    void SelAllObjects();
    // Adds (no event) every object whose rectangle lies inside the bitmap rectangle; -3: each
    // listed object in list order.
    void SelInRect(int32_t hobj, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
    int32_t GetSelObjects(int32_t Index) const;

    // ---- accessors with rules of their own
    TVLVObjectKind GetObjKind(int32_t hobj) const;
    void SetObjKind(int32_t hobj, TVLVObjectKind Value);
    plat::TRect GetObjRect(int32_t hobj) const;
    void SetObjRect(int32_t hobj, const plat::TRect& Value);
    int32_t GetObjLeft(int32_t hobj) const;
    void SetObjLeft(int32_t hobj, int32_t Value);
    int32_t GetObjTop(int32_t hobj) const;
    void SetObjTop(int32_t hobj, int32_t Value);
    int32_t GetObjWidth(int32_t hobj) const;
    void SetObjWidth(int32_t hobj, int32_t Value);
    int32_t GetObjHeight(int32_t hobj) const;
    void SetObjHeight(int32_t hobj, int32_t Value);
    uint8_t GetObjStyle(int32_t hobj) const;
    // Without vlvsSelectable the object is first taken out of the selection (UnSelObject).
    void SetObjStyle(int32_t hobj, uint8_t Value);
    std::string GetObjName(int32_t hobj) const;
    void SetObjName(int32_t hobj, const std::string& Value);
    std::string GetObjText(int32_t hobj) const;
    // Carriage returns are dropped; a memo loses its character formats.
    void SetObjText(int32_t hobj, const std::string& Value);
    const std::vector<uint8_t>& GetObjUserData(int32_t hobj) const;
    void SetObjUserData(int32_t hobj, std::vector<uint8_t> Value);
    double GetObjTextCurveCharRot(int32_t hobj) const;
    void SetObjTextCurveCharRot(int32_t hobj, double Degrees);
    // ---- the curve a text follows (points relative to the box, 0..1; none: straight text)
    // Appends one point; no repaint.
    void SetObjTextCurve(int32_t hobj, double X, double Y);
    // Replaces the curve by a shape started at Phase degrees, one point per degree, and repaints:
    // an ellipse round the box from its bottom middle towards the right (361 points, both ends
    // included), a cosine wave across it (x from 1/360 to 361/360; Reverse ignored), its vertical
    // or horizontal middle line (bottom to top, right to left) or the half ellipse from its left
    // middle through its bottom middle (181 points). Reverse walks the other way.
    void SetObjTextCurveShape(int32_t hobj, TVLCurve Shape, int32_t Phase, bool Reverse);
    // Replaces the curve by the stored points of polyline hpolyline relative to its recording box;
    // nothing when that box lacks a width or a height, or hpolyline is no polyline.
    void SetObjTextCurveFromPolyline(int32_t hobj, int32_t hpolyline);
    int32_t GetObjFontHeight(int32_t hobj) const;
    void SetObjFontHeight(int32_t hobj, int32_t Value);
    std::string GetObjFontName(int32_t hobj) const;
    void SetObjFontName(int32_t hobj, const std::string& Value);
    bool GetObjFontBold(int32_t hobj) const;
    bool GetObjFontItalic(int32_t hobj) const;
    bool GetObjFontUnderline(int32_t hobj) const;
    bool GetObjFontStrikeOut(int32_t hobj) const;
    void SetObjFontStyles(int32_t hobj, bool Bold, bool Italic, bool Underline, bool StrikeOut);
    double GetObjFontAngle(int32_t hobj) const;
    void SetObjFontAngle(int32_t hobj, double Degrees);
    // Sets the whole font record (allocated when missing).
    void SetObjLogFont(int32_t hobj, const TVLLogFontA& Font);
    // The font record of a platform font (face name, height, weight, italic, underline,
    // strike-out, character set, orientation as escapement) and its colour as the pen colour.
    void SetObjFont(int32_t hobj, const plat::TFont& Font);
    int32_t GetObjPolylinePointsCount(int32_t hobj) const;
    // The vertex mapped to bitmap coordinates; (0, 0) past the points or for a bad handle.
    plat::TPoint GetObjPolylinePoints(int32_t hobj, int32_t Index) const;
    void SetObjPolylinePoints(int32_t hobj, const std::vector<plat::TPoint>& Points);
    // The soft shadow settings; nullptr for a bad handle.
    TVLVSoftShadow* GetObjSoftShadow(int32_t hobj);
    void CalcZxZyPolyline(const TVLVObject& Obj, double& Zx, double& Zy) const;

    // Plain fields: the getter answers the field, the setter stores it and repaints.
#define VLV_FIELD(Prop, Type, Field)                                                   \
    Type GetObj##Prop(int32_t hobj) const {                                            \
        const TVLVObject* o = GetObj(hobj);                                            \
        return o ? o->Field : Type{}; /* NOLINT(bugprone-macro-parentheses): a type */ \
    }                                                                                  \
    void SetObj##Prop(int32_t hobj, Type Value) {                                      \
        if (TVLVObject* o = GetObj(hobj)) {                                            \
            o->Field = Value;                                                          \
            Changed(hobj);                                                             \
        }                                                                              \
    }
    VLV_FIELD(PenColor, plat::TColor, PenColor)
    VLV_FIELD(PenStyle, TVLPenStyle, PenStyle)
    VLV_FIELD(PenWidth, int32_t, PenWidth)
    VLV_FIELD(BrushColor, plat::TColor, BrushColor)
    VLV_FIELD(BrushStyle, TVLBrushStyle, BrushStyle)
    VLV_FIELD(BoxHighLight, bool, BoxHighLight)
    VLV_FIELD(LabelBrushColor, plat::TColor, LabelBrushColor)
    VLV_FIELD(LabelBrushStyle, TVLBrushStyle, LabelBrushStyle)
    VLV_FIELD(LabelPos, TVLLabelPos, LabelPos)
    VLV_FIELD(BeginShape, TVLShape, BeginShape)
    VLV_FIELD(EndShape, TVLShape, EndShape)
    VLV_FIELD(ShapeWidth, int32_t, ShapeWidth)
    VLV_FIELD(ShapeHeight, int32_t, ShapeHeight)
    VLV_FIELD(Transparency, int32_t, Transparency)
    VLV_FIELD(AspectRatio, bool, AspectRatio)
    VLV_FIELD(ID, int32_t, ID)
    VLV_FIELD(ArcStartingAngle, double, ArcStartingAngle)
    VLV_FIELD(ArcEndingAngle, double, ArcEndingAngle)
    VLV_FIELD(RulerUnit, TVLUnits, RulerUnit)
    VLV_FIELD(RulerType, TVLVRulerType, RulerType)
    VLV_FIELD(PolylineClosed, bool, PolylineClosed)
    VLV_FIELD(FontLocked, bool, FontLocked)
    VLV_FIELD(BitmapBorder, bool, BitmapBorder)
    VLV_FIELD(MemoBorderColor, plat::TColor, MemoBorderColor)
    VLV_FIELD(MemoBorderStyle, TVLPenStyle, MemoBorderStyle)
    VLV_FIELD(MemoHasBitmap, bool, MemoHasBitmap)
    VLV_FIELD(MemoMarginLeft, double, MemoMarginLeft)
    VLV_FIELD(MemoMarginTop, double, MemoMarginTop)
    VLV_FIELD(MemoMarginRight, double, MemoMarginRight)
    VLV_FIELD(MemoMarginBottom, double, MemoMarginBottom)
    VLV_FIELD(MemoCharsBrushStyle, TVLBrushStyle, MemoCharsBrushStyle)
    VLV_FIELD(MemoLineSpace, int32_t, MemoLineSpace)
    VLV_FIELD(TextAlign, TVLAlignment, TextAlign)
    VLV_FIELD(TextAutoSize, bool, TextAutoSize)
    VLV_FIELD(TextEditable, bool, TextEditable)
#undef VLV_FIELD
    int32_t GetObjMemoFixedHeight(int32_t hobj) const;
    void SetObjMemoFixedHeight(int32_t hobj, int32_t Value);  // never repaints

    // ---- bitmap pool
    bool ShareBitmaps = true;
    const std::vector<TVLVBitmap>& BitmapPool() const { return FPool; }
    // The entry's bitmap; nullptr for a negative or empty index.
    TVLBitmap* GetBitmap(int32_t Index) const;
    TVLBitmap* GetObjBitmap(int32_t hobj) const;
    // The object's pool entry, -1 none (or a bad handle).
    int32_t GetObjBitmapIdx(int32_t hobj) const {
        const TVLVObject* o = GetObj(hobj);
        return o ? o->BitmapIdx : -1;
    }
    // Through the pool: equal images share one entry when ShareBitmaps is on. nullptr clears.
    void SetObjBitmap(int32_t hobj, TVLBitmap* Bitmap);
    void SetObjBitmapNU(int32_t hobj, TVLBitmap* Bitmap);
    void SetObjBitmapIdxNU(int32_t hobj, int32_t Index);
    // The alpha channel of the object's pool bitmap (made, fully opaque, when it has none; shared
    // by every object of that entry); nullptr when the object has no pool bitmap.
    TVLBitmap* GetObjBitmapAlpha(int32_t hobj) const;
    // False when the object has no pool bitmap.
    bool SetObjBitmapAlpha(int32_t hobj, TVLBitmap& Alpha);
    // A copy of a platform bitmap through the pool, then a repaint.
    void ObjSetTBitmap(int32_t hobj, const plat::TBitmap& Bitmap);
    // A Width x Height 24-bit picture of a system icon (32512 application, 32513 error, 32514
    // question, 32515 warning, 32516 information) through the pool, repainting unless hobj is the
    // template. False, with nothing changed, for another id or a size below 1 or above 1024.
    bool SetObjBitmapICO(int32_t hobj, int32_t IconID, int32_t Width, int32_t Height);
    // Loads a picture file into the object's bitmap (through the pool, no repaint); false, with
    // the bitmap unchanged, when the file cannot be read.
    bool SetObjBitmapFromFile(int32_t hobj, const std::string& FileName);
    int32_t AllocBitmap();
    void FreeBitmap(int32_t Index);
    int32_t FindBitmap(TVLBitmap& Bitmap);
    void PackBMP();

    // ---- units and scale
    TVLUnits MUnit() const { return FMUnit; }
    void SetMUnit(TVLUnits Value);
    double Scale() const { return FScale; }
    void SetScale(double Value);
    double DPIX() const { return FDPIX; }
    double DPIY() const { return FDPIY; }
    void SetDPI(double X, double Y);
    double UnitsPerPixelX() const { return FUnitsPerPixelX; }
    double UnitsPerPixelY() const { return FUnitsPerPixelY; }
    void CalcCoef(double& X, double& Y, TVLUnits Unit) const;
    // Scale such that Pixels bitmap pixels measure Length units.
    void SetScaleFromPixels(double Pixels, double Length);
    // Every shown measure has FloatDigits decimals and at most FloatPrecision significant digits.
    // The setters raise OnUnitsChanged.
    int32_t FloatDigits() const { return FFloatDigits; }
    void SetFloatDigits(int32_t Value);
    int32_t FloatPrecision() const { return FFloatPrecision; }
    void SetFloatPrecision(int32_t Value);
    // A measure as shown: fixed point, "." as decimal separator whatever the locale.
    std::string FormatMeasure(double Value) const;

    // ---- measuring (lengths in MUnit through UnitsPerPixelX/Y, points in bitmap pixels)
    // Degrees of an angle object (0 .. 360, the turn from the first arm to the second); 0 unless
    // all three points are set.
    double GetAngleValue(int32_t hobj) const;
    static double AngleValue(const std::array<plat::TPoint, 3>& Points);
    // Sum of the segments of a polyline (the closing one not counted); 0 for other kinds.
    double GetPolylineLen(int32_t hobj) const;
    // Area of a polyline taken as closed, in square units; 0 for other kinds.
    double GetPolylineArea(int32_t hobj) const;
    // Centroid of a polyline taken as closed; (0, 0) for other kinds or a zero area.
    plat::TPoint GetPolylineCentroid(int32_t hobj) const;
    // Diagonal of the object's rectangle, both sides counted inclusive.
    double GetObjDiagLen(int32_t hobj) const;
    // The rectangle becomes the extent of the placed points and the recording box that of the
    // stored points, so that afterwards the points map onto themselves.
    void RecalcPolylineBox(int32_t hobj);
    // Measures of a selection: its outline polygons (parts separated by points whose x is
    // VLPolygonBreak) or, without an outline, its mask. ToMouse, when given, is the point the
    // outline being drawn reaches to.
    double GetSelectionLen(TVLSelectionHost& Selection, bool DrawingPolygon, const plat::TPoint* ToMouse) const;
    double GetSelectionArea(TVLSelectionHost& Selection) const;
    plat::TPoint GetSelectionCentroid(TVLSelectionHost& Selection) const;

    // ---- polygon tools and rotation
    // Reduces a polyline to at most MaxPoints points (never below 2), keeping its first and last
    // point: repeated radial and Douglas-Peucker passes with a tolerance growing by 0.1 pixel.
    void SimplifyPolygon(int32_t hobj, int32_t MaxPoints);
    // Replaces a polyline traced along pixel edges by the straight segments its staircase stands
    // for; false (the polyline unchanged) for other kinds, three points or fewer, or when no
    // shorter outline is found. Then a repaint.
    bool RemovePolygonJaggedEdges(int32_t hobj);
    // A closed polyline round the region of similar pixels at bitmap point (X, Y) of Bitmap; -1
    // when there is no outline.
    int32_t CreatePolygonFromEdge(TVLBitmap& Bitmap, int32_t X, int32_t Y, bool MaxFilter, int32_t Tolerance);
    // One polyline for each outline of the selection with at least 3 points; answers their count.
    int32_t CreatePolygonsFromSelection(TVLSelectionHost& Selection);
    // Turns objects by Angle degrees (counter-clockwise on the screen) about their centre or with
    // a quarter turn of the picture (ImageWidth x ImageHeight); vlrImage with another angle turns
    // about the object's centre. A bitmap object's picture turns with it (for every object that
    // shares it).
    void RotateObject(int32_t hobj, double Angle, TVLRotateCenter Center);
    void RotateAllObjects(double Angle, TVLRotateCenter Center);
    void CalcRotateValues(const TVLVObject& Obj, double Angle, TVLRotateCenter Center, int32_t& CX, int32_t& CY,
                          double& SinA, double& CosA) const;
    void RotateObjectEx(TVLVObject& Obj, double Angle, double SinA, double CosA, int32_t CX, int32_t CY);

    // The size of the picture the objects lie on, for drawing-exchange import and quarter turns.
    int32_t ImageWidth = 0;
    int32_t ImageHeight = 0;
    // Where another object keeps that picture (the view its bitmap), it answers the picture's size
    // as it is now, painted or not: import and turning ask it first and take the answer into
    // ImageWidth x ImageHeight, so they never work with the size of a picture that was replaced.
    std::function<plat::TSize()> OnGetImageSize;

    // ---- object file (VLV record), its copies, undo
    // Writes one record at the stream's position.
    void SaveToStreamVLV(plat::TStream& Stream);
    // Reads one record from the stream's position into a scratch set; only a record read whole
    // replaces the objects. False (objects and pool unchanged) for another magic, an unknown
    // version, or a record that is short, damaged or beyond the limits; Reason says why.
    bool LoadFromStreamVLV(plat::TStream& Stream);
    // The same from a block of bytes.
    bool LoadFromBytesVLV(const uint8_t* Data, size_t Size);
    std::vector<uint8_t> SaveToBytesVLV();
    // Writes the file through a safe replacement (the old content stays on failure).
    void SaveToFileVLV(const std::string& FileName);
    bool LoadFromFileVLV(const std::string& FileName);
    // The record as the value of tag vlgObjectsTIFFTag of a page; the file is replaced safely.
    // False when the file is no TIFF or has no such page.
    bool SaveObjectsToTIFF(const std::string& FileName, int32_t Page);
    // False when the file is no TIFF, the page or tag is missing (objects unchanged), or the
    // record is refused.
    bool LoadObjectsFromTIFF(const std::string& FileName, int32_t Page);
    // Why the last load was refused ("" after a success).
    const std::string& Reason() const { return FReason; }

    // The clipboard data of the selected objects (count, object records, PNG bitmaps).
    std::vector<uint8_t> CopySelectedToClipboardData();
    // Removes the selected objects and adds those of Data moved by (Dx, Dy), selected. False,
    // with nothing changed, when the data is damaged.
    bool PasteFromClipboardData(const uint8_t* Data, size_t Size, int32_t Dx, int32_t Dy);

    // The same through the platform's clipboard, under the format named VLVECTCLIPFORMAT_NAME
    // (defined by the view library, which links the platform's clipboard). Copy: false when
    // nothing is selected. Cut: the copy, then the selected objects removed. Paste: false when
    // the clipboard holds no objects or their data is damaged (nothing changed then).
    bool ObjCopyToClipboard();
    bool ObjCutToClipboard();
    bool ObjPasteFromClipboard(int32_t Dx, int32_t Dy);

    int32_t ObjUndoLimit = 1;  // below 1 is taken as 1
    bool ObjAutoUndo = false;
    void ObjSaveUndo();
    void ObjUndo() { ObjUndoAt(0); }
    // Loads the record n steps back (0 = the newest); the record stays.
    void ObjUndoAt(int32_t N);
    void ObjClearUndo();
    void ObjClearAllUndo() { FUndoList.clear(); }
    bool GetObjCanUndo() const { return !FUndoList.empty(); }
    int32_t GetObjUndoCount() const { return static_cast<int32_t>(FUndoList.size()); }

    // Adds the lines, circles and arcs of a drawing-exchange file, scaled to ImageWidth x
    // ImageHeight (as OnGetImageSize answers). False when the file cannot be read or holds a bad
    // number; objects added before stay.
    bool ImportDXF(const std::string& FileName);
    bool ImportDXFStream(plat::TStream& Stream);

private:
    friend class TVLVRecordIO;
    struct TSlot {
        TVLVObject Obj;
        bool Live = false;
    };
    void Changed(int32_t hobj);
    void TakeImageSize();
    void Repaint();
    void RepaintSelection();
    void SelectionChanged();
    void VectorialChanged();
    void ReleaseObjData(TVLVObject& Obj);
    void RecalcUnits();
    void SetTemplateIcon();
    bool LoadScratch(TVelbrinVect& Scratch, const uint8_t* Data, size_t Size);
    void TakeObjectsFrom(TVelbrinVect& Source);

    std::vector<TSlot> FStore;
    std::vector<int32_t> FObjectList;
    std::vector<int32_t> FSelectionList;
    TVLVObject FTemplate;
    std::vector<TVLVBitmap> FPool;
    std::vector<std::vector<uint8_t>> FUndoList;
    TVLUnits FMUnit = vluPIXELS;
    double FScale = 1.0;
    double FDPIX = 300, FDPIY = 300;
    double FUnitsPerPixelX = 1.0, FUnitsPerPixelY = 1.0;
    int32_t FFloatDigits = 2;
    int32_t FFloatPrecision = 15;
    std::string FReason;
    bool FLoading = false;
    bool FAllObjectsHidden = false;
};

// The keys of the rich-text memo's commands: each a Ctrl shortcut of the letter.
enum TVLMemoShortCut : uint8_t {
    vlsLEFTALIGN,
    vlsCENTERALIGN,
    vlsRIGHTALIGN,
    vlsJUSTIFIED,
    vlsCOPY,
    vlsCUT,
    vlsPASTE,
    vlsFONTSELECT,
    vlsBOLD,
    vlsITALIC,
    vlsUNDERLINE,
    vlsBACKCOLORSELECT
};
struct TVLMemoShortCutKey {
    char Letter;  // with Ctrl held
};
extern std::array<TVLMemoShortCutKey, 12> vlgMemoShortCuts;

}  // namespace velbrin
