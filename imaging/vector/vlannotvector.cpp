// Imaging annotations to and from vector objects.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlscreendpi.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/vector/velbrinvect.h"

namespace velbrin {

namespace {

// Converts between imaging annotations and vector objects, one object per mark of a known type.
// CopyToTVelbrinVect adds to what the view already holds, while CopyFromTVelbrinVect clears the
// annotation first. Points of lines are relative to the mark's top left corner on the annotation
// side and absolute in the view, so both directions shift them by the bounds. Font heights are
// points on one side and negative pixel heights on the other, converted with the same screen
// resolution. Marks and objects of other kinds are left out.
constexpr int32_t kVectorPermissions = 1046591;

plat::TColor ToColor(TRGB C) { return plat::RGB(C.r, C.g, C.b); }

void PutColor(TVLImagingObject& M, size_t Offset, plat::TColor C) {
    // The bytes are stored as blue, green, red and zero, the reverse of how the value holds them:
    // pure red, 0x000000FF, becomes 0, 0, 255, 0.
    const uint32_t rgb = plat::ColorToRGB(C);  // 0x00BBGGRR
    M.Attributes[Offset] = static_cast<uint8_t>(rgb >> 16);
    M.Attributes[Offset + 1] = static_cast<uint8_t>(rgb >> 8);
    M.Attributes[Offset + 2] = static_cast<uint8_t>(rgb);
    M.Attributes[Offset + 3] = 0;
}

// The nearest int32_t, kept from INT32_MIN so that its negation, a font height turned from points
// into pixels or back, is one too.
int32_t RoundInt(double V) { return static_cast<int32_t>(std::clamp(std::nearbyint(V), -2147483647.0, 2147483647.0)); }

}  // namespace

void TVLImagingAnnot::CopyToTVelbrinVect(TVelbrinVect& View) const {
    // Without a known screen resolution 96 dots per inch are used, so the height conversion
    // neither fails nor gives 0 for lack of one.
    const double dpiY = gSystemDPIY > 0 ? gSystemDPIY : 96;
    for (int32_t i = 0; i < GetObjectsCount(); ++i) {
        const TVLImagingObject& m = GetObject(i);
        const plat::TRect b = m.Bounds();
        const int32_t type = m.MarkType();
        // A highlighting mark becomes a half transparent line. The way back treats a transparency
        // below 200 as highlighting, so both 127 and 255 survive a round trip.
        const int32_t transparency = m.Highlighting() ? 127 : 255;
        switch (type) {
            case VLAnnotEmbeddedImage: {
                // The object is added inside the cases, so a mark of an unknown type leaves no
                // empty object in the view.
                const int32_t h = View.AddNewObject();
                View.SetObjKind(h, vlkBITMAP);
                View.SetObjRect(h, b);
                View.SetObjBitmap(h, m.Image.get());
                break;
            }
            case VLAnnotStraightLine:
            case VLAnnotFreehandLine: {
                const int32_t h = View.AddNewObject();
                if (type == VLAnnotStraightLine) {
                    View.SetObjKind(h, vlkLINE);
                    // A mark with one point gives a line of no length, and one without points
                    // starts from a default point, so Points is not read past its end.
                    const plat::TPoint p1 = m.Points.size() > 0 ? m.Points[0] : plat::TPoint{};
                    const plat::TPoint p2 = m.Points.size() > 1 ? m.Points[1] : p1;
                    // The two ends are passed in their own order, not sorted, so the line keeps
                    // its slope and direction.
                    View.SetObjRect(h, {p1.X + b.Left, p1.Y + b.Top, p2.X + b.Left, p2.Y + b.Top});
                } else {
                    View.SetObjKind(h, vlkPOLYLINE);
                    std::vector<plat::TPoint> pts;
                    pts.reserve(m.Points.size());
                    for (const plat::TPoint& p : m.Points) pts.push_back({p.X + b.Left, p.Y + b.Top});
                    View.SetObjPolylinePoints(h, pts);
                }
                View.SetObjPenColor(h, ToColor(m.Color1()));
                View.SetObjPenStyle(h, psSolid);
                View.SetObjPenWidth(h, m.LineWidth());
                View.SetObjBeginShape(h, vlsNONE);
                View.SetObjEndShape(h, vlsNONE);
                View.SetObjTransparency(h, transparency);
                break;
            }
            case VLAnnotHollowRect:
            case VLAnnotFilledRect: {
                const int32_t h = View.AddNewObject();
                View.SetObjKind(h, vlkBOX);
                View.SetObjRect(h, b);
                // A hollow box takes Color1 for its outline and a clear brush; a filled one takes
                // the same colour for its brush and has no outline. The way back tells the two
                // apart by the clear brush.
                if (type == VLAnnotHollowRect) {
                    View.SetObjPenColor(h, ToColor(m.Color1()));
                    View.SetObjPenWidth(h, m.LineWidth());
                    View.SetObjPenStyle(h, psSolid);
                    View.SetObjBrushStyle(h, bsClear);
                } else {
                    View.SetObjBrushColor(h, ToColor(m.Color1()));
                    View.SetObjBrushStyle(h, bsSolid);
                    View.SetObjPenStyle(h, psClear);
                }
                View.SetObjBoxHighLight(h, m.Highlighting());
                break;
            }
            case VLAnnotTypedText:
            case VLAnnotTextFromFile:
            case VLAnnotTextStamp:
            case VLAnnotAttachedNote: {
                const int32_t h = View.AddNewObject();
                View.SetObjKind(h, vlkMEMO);
                View.SetObjRect(h, b);
                // A note has its background in Color1 and its text in Color2. Other text marks
                // have no background, and their text colour is in Color1.
                const bool note = type == VLAnnotAttachedNote;
                View.SetObjPenColor(h, ToColor(note ? m.Color2() : m.Color1()));
                View.SetObjBrushColor(h, note ? ToColor(m.Color1()) : plat::clWhite);
                View.SetObjBrushStyle(h, note ? bsSolid : bsClear);
                View.SetObjMemoBorderStyle(h, psClear);
                TVLLogFontA font{};
                std::memcpy(font.data(), m.Attributes.data() + VLAnnotOffFont, VLLogFontSize);
                // A negative height in a font record means the height of the characters without
                // internal leading. 12 points at 96 dots per inch are 12 / 72 * 96 = 16 pixels,
                // stored as -16.
                VLSetLogFontInt(font, VLLogFontOffHeight, -RoundInt(m.FontHeight() / 72.0 * dpiY));
                // The face name is kept to 31 characters and its terminating zero.
                VLSetLogFontFaceName(font, VLLogFontFaceName(font));
                View.SetObjLogFont(h, font);
                View.SetObjTextAlign(h, vljLeft);
                View.SetObjFontLocked(h, true);
                View.SetObjText(h, m.Text);
                break;
            }
            default: break;
        }
    }
}

void TVLImagingAnnot::CopyFromTVelbrinVect(const TVelbrinVect& View) {
    Clear();
    const double dpiY = gSystemDPIY > 0 ? gSystemDPIY : 96;
    for (int32_t i = 0; i < View.ObjectCount(); ++i) {
        const int32_t h = View.GetObjFromIndex(i);
        const TVLVObject* o = View.GetObj(h);
        // An index without an object gives no mark, so the annotation may end up with fewer marks
        // than ObjectCount.
        if (!o) continue;
        auto m = std::make_unique<TVLImagingObject>();
        m->SetAttribInt(VLAnnotOffPermissions, kVectorPermissions);
        m->SetAttribInt(VLAnnotOffVisible, -1);
        // An object's corners may be in any order, as with a line drawn upwards; the mark's bounds
        // need left before right and top before bottom.
        const plat::TRect b{std::min(o->X1, o->X2), std::min(o->Y1, o->Y2), std::max(o->X1, o->X2),
                            std::max(o->Y1, o->Y2)};
        m->SetAttribInt(VLAnnotOffBounds, b.Left);
        m->SetAttribInt(VLAnnotOffBounds + 4, b.Top);
        m->SetAttribInt(VLAnnotOffBounds + 8, b.Right);
        m->SetAttribInt(VLAnnotOffBounds + 12, b.Bottom);
        int32_t type = 0;
        switch (o->Kind) {
            case vlkLINE:
            case vlkPOLYLINE:
                type = o->Kind == vlkLINE ? VLAnnotStraightLine : VLAnnotFreehandLine;
                PutColor(*m, VLAnnotOffColor1, o->PenColor);
                m->SetAttribInt(VLAnnotOffLineWidth, o->PenWidth);
                m->SetAttribInt(VLAnnotOffHighlighting, o->Transparency < 200 ? 1 : 0);
                if (o->Kind == vlkLINE) {
                    // Relative to the sorted bounds, in the order of the ends. A line from (50,20)
                    // to (10,80) has its bounds at (10,20) and gets the points (40,0) and (0,60).
                    m->Points = {{o->X1 - b.Left, o->Y1 - b.Top}, {o->X2 - b.Left, o->Y2 - b.Top}};
                } else {
                    for (int32_t k = 0; k < View.GetObjPolylinePointsCount(h); ++k) {
                        // Placed points are read here, not the stored ones, so a polyline that was
                        // moved or stretched is written as it is shown.
                        const plat::TPoint p = View.GetObjPolylinePoints(h, k);
                        m->Points.push_back({p.X - b.Left, p.Y - b.Top});
                    }
                }
                break;
            case vlkBOX:
                // Outline and fill do not both fit in the mark: a box with a brush keeps its fill
                // colour and loses the colour and width of its pen.
                if (o->BrushStyle == bsClear) {
                    type = VLAnnotHollowRect;
                    PutColor(*m, VLAnnotOffColor1, o->PenColor);
                    m->SetAttribInt(VLAnnotOffLineWidth, o->PenWidth);
                } else {
                    type = VLAnnotFilledRect;
                    PutColor(*m, VLAnnotOffColor1, o->BrushColor);
                }
                m->SetAttribInt(VLAnnotOffHighlighting, o->BoxHighLight ? 1 : 0);
                break;
            case vlkBITMAP:
                type = VLAnnotEmbeddedImage;
                if (TVLBitmap* bmp = View.GetObjBitmap(h)) {
                    // The mark gets a bitmap object of its own, which it owns through Image. An
                    // object without a bitmap still gives a mark, with no image.
                    m->Image = std::make_unique<TVLBitmap>();
                    m->Image->Assign(bmp);
                }
                break;
            case vlkTEXT:
            case vlkMEMO: {
                // The clear brush decides between plain text and a note, whichever of the two text
                // kinds the object is. Both return from the annotation as memos.
                if (o->BrushStyle == bsClear) {
                    type = VLAnnotTypedText;
                    PutColor(*m, VLAnnotOffColor1, o->PenColor);
                } else {
                    type = VLAnnotAttachedNote;
                    PutColor(*m, VLAnnotOffColor1, o->BrushColor);
                    PutColor(*m, VLAnnotOffColor2, o->PenColor);
                }
                if (o->LogFont) {
                    const TVLLogFontA& f = *o->LogFont;
                    // Starts as zeros and takes over just the fields set below, so others, the
                    // escapement among them, are lost and turned text is written level.
                    TVLLogFontA out{};
                    VLSetLogFontInt(out, VLLogFontOffHeight,
                                    -RoundInt(VLLogFontInt(f, VLLogFontOffHeight) / dpiY * 72));
                    VLSetLogFontFaceName(out, VLLogFontFaceName(f));
                    // The weight is reduced to regular or bold: 600 becomes 400 and 900 becomes
                    // 700.
                    VLSetLogFontInt(out, VLLogFontOffWeight, VLLogFontInt(f, VLLogFontOffWeight) >= 700 ? 700 : 400);
                    out[VLLogFontOffItalic] = f[VLLogFontOffItalic] != 0;
                    out[VLLogFontOffUnderline] = f[VLLogFontOffUnderline] != 0;
                    out[VLLogFontOffStrikeOut] = f[VLLogFontOffStrikeOut] != 0;
                    std::memcpy(m->Attributes.data() + VLAnnotOffFont, out.data(), VLLogFontSize);
                }
                std::string text;
                for (char c : o->Text.value_or(std::string())) {
                    // A line feed gets a carriage return before it, so lines end in the pair of
                    // both.
                    if (c == '\n') text += '\r';
                    text += c;
                }
                m->Text = std::move(text);
                break;
            }
            default: break;
        }
        // Kinds without a matching mark still have type 0; their unfinished mark is dropped here.
        if (type == 0) continue;
        m->SetAttribInt(VLAnnotOffType, type);
        FObjects.push_back(std::move(m));
    }
}

}  // namespace velbrin
