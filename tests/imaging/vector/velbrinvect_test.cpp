#include "imaging/vector/velbrinvect.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <tuple>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/core/vlzlib.h"
#include "imaging/io/velbrinio.h"
#include "imaging/vectorview/vlvectdraw.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/clipboard.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<TVLBitmap> Picture(int32_t W, int32_t H, uint8_t Seed) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            b->SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 7 + Seed), uint8_t(y * 5), uint8_t(Seed)});
    return b;
}

// A scene holding every kind of object, with the fields each kind stores set away from their defaults.
void BuildScene(TVelbrinVect& V) {
    V.SetScale(2.5);
    for (int k = vlkNONE; k < vlkEnd; ++k) {
        const int32_t h = V.AddNewObject(static_cast<TVLVObjectKind>(k), {10 * k, 5, 10 * k + 30, 40}, 0x123456 + k);
        V.SetObjName(h, "object " + std::to_string(k));
        V.SetObjID(h, 100 + k);
        V.SetObjTransparency(h, 200);
        V.SetObjBrushStyle(h, bsSolid);
        V.SetObjBrushColor(h, plat::clWindowText);  // a system colour, kept as it is
        V.SetObjAspectRatio(h, true);
        V.SetObjBoxHighLight(h, true);
        V.SetObjTextEditable(h, false);
        V.GetObjSoftShadow(h)->Enabled = true;
        V.GetObjSoftShadow(h)->OffsetX = 4;
        V.SetObjUserData(h, {1, 2, 3, uint8_t(k)});
    }
    auto h = [&](TVLVObjectKind k) { return V.GetObjFromID(100 + k); };
    V.SetObjEndShape(h(vlkLINE), vlsOUTARROW);
    V.SetObjArcStartingAngle(h(vlkARC), 1.25);
    auto pic = Picture(9, 7, 3);
    V.SetObjBitmap(h(vlkBITMAP), pic.get());
    V.SetObjBitmapBorder(h(vlkBITMAP), true);
    V.SetObjText(h(vlkTEXT), "two\r\nlines");
    V.SetObjTextAlign(h(vlkTEXT), vljCenter);
    V.GetObj(h(vlkTEXT))->CurvePoints = {{1.5, 2.5}, {3, 4}};
    V.GetObj(h(vlkTEXT))->CurveCharRot = 25;
    V.SetObjRulerUnit(h(vlkRULER), vluCENTIMETERS);
    V.SetObjFontName(h(vlkRULER), "Courier");
    V.SetObjPolylinePoints(h(vlkPOLYLINE), {{0, 0}, {20, 10}, {5, 30}});
    V.SetObjPolylineClosed(h(vlkPOLYLINE), true);
    V.GetObj(h(vlkANGLE))->AnglePoints = {plat::TPoint{1, 2}, plat::TPoint{3, 4}, plat::TPoint{5, 6}};
    V.SetObjText(h(vlkMEMO), "memo");
    V.GetObj(h(vlkMEMO))->MemoCharIndexes = std::vector<int32_t>{0, 1, 0, 1, 0};
    TVLCharInfoBytes info{};
    info[0] = 7;
    V.GetObj(h(vlkMEMO))->MemoCharInfos = {info, info};
    V.SetObjMemoMarginTop(h(vlkMEMO), 1.5);
    V.SetObjMemoHasBitmap(h(vlkMEMO), true);
    V.SetObjBitmap(h(vlkMEMO), pic.get());  // shares the bitmap object's entry
    V.SetObjText(h(vlkLINELABEL), "label");
    V.SetObjLabelPos(h(vlkLINELABEL), vllBegin);
}

// The listed objects, in order, with their bitmaps' pixels in place of pool indexes.
struct SceneView {
    std::vector<TVLVObject> Objects;
    std::vector<Bytes> Pixels;
    double Scale = 0;
    bool operator==(const SceneView&) const = default;
};
SceneView Snapshot(TVelbrinVect& V) {
    SceneView s;
    s.Scale = V.Scale();
    for (int32_t h : V.ObjectList()) {
        TVLVObject o = *V.GetObj(h);
        Bytes px;
        if (TVLBitmap* b = V.GetBitmap(o.BitmapIdx))
            for (int32_t y = 0; y < b->GetHeight(); ++y)
                px.insert(px.end(), b->GetScanLine(y), b->GetScanLine(y) + 3 * static_cast<ptrdiff_t>(b->GetWidth()));
        o.BitmapIdx = px.empty() ? -1 : 0;
        s.Objects.push_back(std::move(o));
        s.Pixels.push_back(std::move(px));
    }
    return s;
}

TEST(VectorModel, TemplateAndHandles) {
    TVelbrinVect v;
    const TVLVObject* t = v.GetObj(VLHandleTemplate);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(v.ObjectCount(), 0);
    EXPECT_EQ(v.GetObjKind(-1), vlkNONE);
    EXPECT_EQ(v.GetObjRect(-1), (plat::TRect{0, 0, 63, 63}));
    EXPECT_EQ(t->PenColor, plat::clWindowText);
    EXPECT_EQ(v.GetObjFontName(-1), "Arial");
    ASSERT_NE(v.GetObjBitmap(-1), nullptr);
    EXPECT_EQ(v.GetObjBitmap(-1)->GetWidth(), 64);

    int repaints = 0;
    v.OnRepaint = [&] { ++repaints; };
    v.SetObjPenWidth(-1, 3);  // the template: no repaint, seeds new objects
    EXPECT_EQ(repaints, 0);
    const int32_t a = v.AddNewObject(), b = v.AddNewObject();
    EXPECT_EQ(v.GetObjPenWidth(b), 3);
    v.RemoveObject(b);
    EXPECT_EQ(v.AddNewObject(), b);  // the newest handle is given again
    v.RemoveObject(a);
    const int32_t c = v.AddNewObject();
    EXPECT_NE(c, a);
    // Removed, unknown and group handles are rejected by every accessor.
    for (int32_t bad : {a, 99, -3, -4, -1000}) {
        EXPECT_EQ(v.GetObj(bad), nullptr) << bad;
        v.SetObjPenWidth(bad, 9);
        v.SetObjText(bad, "x");
        v.SetObjPolylinePoints(bad, {{1, 1}});
        EXPECT_EQ(v.GetObjWidth(bad), 0);
        v.RemoveObject(bad);
    }
    EXPECT_EQ(v.ObjectCount(), 2);
    EXPECT_EQ(v.GetObjFromIndex(2), -1);

    const int32_t p = v.AddNewObject(vlkPOLYLINE, {}, 0);
    v.SetObjPolylinePoints(p, {{0, 0}, {0, 0}, {10, 5}});
    EXPECT_EQ(v.GetObjPolylinePointsCount(p), 2);
    EXPECT_EQ(v.GetObjRect(p), (plat::TRect{0, 0, 10, 5}));
    v.SetObjWidth(p, 21);  // twice as wide: the vertices follow the rectangle
    EXPECT_EQ(v.GetObjPolylinePoints(p, 1), (plat::TPoint{20, 5}));
    EXPECT_EQ(v.GetObjPolylinePoints(p, 2), (plat::TPoint{0, 0}));  // past the points
    EXPECT_EQ(v.GetObjPolylinePoints(p, -1), (plat::TPoint{0, 0}));
}

TEST(VectorModel, AccessorRules) {
    TVelbrinVect v;
    const int32_t h = v.AddNewObject(vlkTEXT, {5, 5, 14, 14}, 0);
    v.SetObjText(h, "a\r\nb");
    EXPECT_EQ(v.GetObjText(h), "a\nb");
    v.SetObjLeft(h, 20);
    EXPECT_EQ(v.GetObjRect(h), (plat::TRect{20, 5, 29, 14}));
    v.SetObjWidth(h, 10);
    EXPECT_EQ(v.GetObjWidth(h), 10);
    v.SetObjFontName(h, std::string(40, 'x'));
    EXPECT_EQ(v.GetObjFontName(h), std::string(31, 'x'));
    v.SetObjFontStyles(h, true, false, true, false);
    EXPECT_TRUE(v.GetObjFontBold(h) && v.GetObjFontUnderline(h) && !v.GetObjFontItalic(h));
    v.SetObjTextCurveCharRot(h, 12.34);
    EXPECT_DOUBLE_EQ(v.GetObjTextCurveCharRot(h), 12.3);

    v.AddSelObject(h);
    EXPECT_TRUE(v.IsSelObject(h));
    v.SetObjStyle(h, vlvsVisible);  // not selectable: leaves the selection, cannot rejoin
    EXPECT_FALSE(v.IsSelObject(h));
    v.AddSelObject(h);
    EXPECT_EQ(v.SelectedCount(), 0);

    const int32_t a = v.AddNewObject(), b = v.AddNewObject();
    v.SetObjName(a, "n");
    v.SetObjName(b, "n");
    EXPECT_EQ(v.GetObjFromName("n"), b);
    v.SetObjRect(b, {0, 0, 2000000, 5});
    v.SelAllObjects();  // only selectable objects inside (0, 0)-(1e6, 1e6)
    EXPECT_EQ(v.SelectionList(), (std::vector<int32_t>{a}));

    v.SetDPI(300, 300);
    v.SetMUnit(vluCENTIMETERS);
    EXPECT_DOUBLE_EQ(v.UnitsPerPixelX(), 2.54 / 300);
    EXPECT_EQ(v.GetObjRulerUnit(-1), vluCENTIMETERS);
}

TEST(VectorModel, BitmapPoolSharing) {
    for (const bool share : {true, false}) {
        SCOPED_TRACE(share);
        TVelbrinVect v;
        v.ShareBitmaps = share;
        auto pic = Picture(4, 3, 9);
        const int32_t a = v.AddNewObject(vlkBITMAP, {}, 0), b = v.AddNewObject(vlkBITMAP, {}, 0);
        v.SetObjBitmap(a, pic.get());
        v.SetObjBitmap(b, pic.get());
        const int32_t ia = v.GetObjBitmapIdx(a), ib = v.GetObjBitmapIdx(b);
        if (share) {
            EXPECT_EQ(ia, ib);
            EXPECT_EQ(v.BitmapPool()[ia].RefCount, 2);
        } else {
            EXPECT_NE(ia, ib);
        }
        v.RemoveObject(a);
        EXPECT_EQ(v.GetBitmap(ib) != nullptr, true);
        v.RemoveObject(b);
        EXPECT_EQ(v.GetBitmap(ib), nullptr);
        v.PackBMP();
        EXPECT_EQ(v.BitmapPool().size(), 1u);  // the template's own
        EXPECT_EQ(v.GetObjBitmap(-1)->GetWidth(), 64);
    }
}

TEST(VectorFile, EmptySetRecord) {
    TVelbrinVect v;
    const Bytes r = v.SaveToBytesVLV();
    ASSERT_GE(r.size(), 24u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), (Bytes{'V', 'L', 'V', 'M'}));
    EXPECT_EQ(VLGetLE32(r.data() + 4), r.size());
    EXPECT_EQ(VLGetLE32(r.data() + 16), 1u);  // the template's pool entry
    EXPECT_EQ(VLGetLE32(r.data() + 20), 0u);  // used by no object: no image
    EXPECT_EQ(ZDecompress(r.data() + 24, r.size() - 24), (Bytes{0, 0, 0, 0}));
    // Loading keeps the template's own bitmap and adds no undo record.
    ASSERT_TRUE(v.LoadFromBytesVLV(r.data(), r.size()));
    EXPECT_EQ(v.GetObjBitmap(-1)->GetWidth(), 64);
    EXPECT_EQ(v.GetObjUndoCount(), 0);
}

// The setters from platform objects: a font, a platform bitmap and the system icons.
TEST(VectorModel, FontBitmapAndIconSetters) {
    TVelbrinVect v;
    const int32_t h = v.AddNewObject(vlkTEXT, {0, 0, 50, 20}, 0);
    plat::TFont f;
    f.Name = "Courier";
    f.Height = -17;
    f.Style.Include(plat::fsBold).Include(plat::fsUnderline);
    f.Color = plat::clRed;
    f.Orientation = 450;
    v.SetObjFont(h, f);
    EXPECT_EQ(v.GetObjFontName(h), "Courier");
    EXPECT_EQ(v.GetObjFontHeight(h), -17);
    EXPECT_TRUE(v.GetObjFontBold(h));
    EXPECT_TRUE(v.GetObjFontUnderline(h));
    EXPECT_FALSE(v.GetObjFontItalic(h));
    EXPECT_EQ(v.GetObjFontAngle(h), 45);
    EXPECT_EQ(v.GetObjPenColor(h), plat::clRed);

    plat::TBitmap b;
    b.SetPixelFormat(plat::pf24bit);
    b.SetSize(3, 2);
    b.ScanLine(1)[3 * 2 + 2] = 200;  // pixel (2, 1): red 200
    const int32_t p = v.AddNewObject(vlkBITMAP, {0, 0, 9, 9}, 0);
    int repaints = 0;
    v.OnRepaint = [&] { ++repaints; };
    v.ObjSetTBitmap(p, b);
    EXPECT_EQ(repaints, 1);
    ASSERT_NE(v.GetObjBitmap(p), nullptr);
    EXPECT_EQ(v.GetObjBitmap(p)->GetWidth(), 3);
    EXPECT_EQ(v.GetObjBitmap(p)->GetPixels_vl24RGB(2, 1), (TRGB{0, 0, 200}));
    EXPECT_EQ(v.GetObjBitmap(p)->GetPixels_vl24RGB(0, 0), (TRGB{0, 0, 0}));

    struct Icon {
        int32_t ID;
        int32_t X, Y;  // a point of the sign itself, away from its mark
        TRGB Sign;
    };
    for (const Icon& i :
         {Icon{32513, 4, 24, {0, 0, 220}}, Icon{32515, 16, 44, {0, 210, 255}}, Icon{32512, 16, 30, {230, 230, 230}}}) {
        EXPECT_TRUE(v.SetObjBitmapICO(p, i.ID, 32, 48)) << i.ID;
        TVLBitmap* icon = v.GetObjBitmap(p);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->GetWidth(), 32);
        EXPECT_EQ(icon->GetHeight(), 48);
        EXPECT_EQ(icon->GetPixels_vl24RGB(0, 0), (TRGB{255, 255, 255})) << i.ID << ": a white corner";
        EXPECT_EQ(icon->GetPixels_vl24RGB(i.X, i.Y), i.Sign) << i.ID;
    }
    const int32_t before = v.GetObjBitmapIdx(p);
    for (const auto& [id, w, hh] : {std::tuple{32511, 32, 32}, std::tuple{32513, 0, 32}, std::tuple{32513, 32, 5000}})
        EXPECT_FALSE(v.SetObjBitmapICO(p, id, w, hh)) << id << " " << w << "x" << hh;
    EXPECT_EQ(v.GetObjBitmapIdx(p), before);
}

// Every kind survives the object file, the TIFF tag and the clipboard data.
TEST(VectorFile, RoundTrips) {
    TVelbrinVect src;
    BuildScene(src);
    const SceneView want = Snapshot(src);

    TVelbrinVect fromBytes;
    const Bytes record = src.SaveToBytesVLV();
    ASSERT_TRUE(fromBytes.LoadFromBytesVLV(record.data(), record.size())) << fromBytes.Reason();
    SceneView got = Snapshot(fromBytes);
    // A plain object travels as a group without members and comes back as itself.
    const SceneView& wantListed = want;
    EXPECT_EQ(got, wantListed);
    EXPECT_EQ(fromBytes.GetObjKind(fromBytes.GetObjFromIndex(0)), vlkNONE);
    EXPECT_EQ(VLGetLE32(record.data() + 4), record.size());
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), (Bytes{'V', 'L', 'V', 'M'}));
    // The bitmap and the memo share one pool entry, stored once, and share it again.
    const int32_t hb = fromBytes.GetObjFromID(100 + vlkBITMAP), hm = fromBytes.GetObjFromID(100 + vlkMEMO);
    EXPECT_EQ(fromBytes.GetObjBitmapIdx(hb), fromBytes.GetObjBitmapIdx(hm));
    EXPECT_EQ(fromBytes.GetObjUserData(hb), (Bytes{1, 2, 3, vlkBITMAP}));

    qmtest::TempDir dir;
    TVelbrinVect fromFile;
    src.SaveToFileVLV(dir.File("scene.vlv"));
    ASSERT_TRUE(fromFile.LoadFromFileVLV(dir.File("scene.vlv")));
    EXPECT_EQ(Snapshot(fromFile), wantListed);

    REQUIRE_TOOL("convert");
    const std::string tif = dir.File("two.tif");
    ASSERT_EQ(qmtest::RunCommand("convert -size 8x6 xc:red xc:blue -compress none '" + tif + "'"), 0);
    ASSERT_TRUE(src.SaveObjectsToTIFF(tif, 1));
    std::string dump;
    qmtest::RunCommand("tiffdump '" + tif + "'", &dump);
    EXPECT_NE(dump.find("40101 (0x9ca5) BYTE (1) " + std::to_string(record.size())), std::string::npos) << dump;
    TVelbrinVect fromTiff;
    EXPECT_FALSE(fromTiff.LoadObjectsFromTIFF(tif, 0));  // page 0 carries none
    ASSERT_TRUE(fromTiff.LoadObjectsFromTIFF(tif, 1)) << fromTiff.Reason();
    EXPECT_EQ(Snapshot(fromTiff), wantListed);

    src.SelAllObjects();
    const Bytes clip = src.CopySelectedToClipboardData();
    TVelbrinVect pasted;
    const int32_t old = pasted.AddNewObject(vlkBOX, {}, 0);
    pasted.AddSelObject(old);
    ASSERT_TRUE(pasted.PasteFromClipboardData(clip.data(), clip.size(), 10, 10)) << pasted.Reason();
    EXPECT_EQ(pasted.SelectedCount(), pasted.ObjectCount());
    SceneView moved = wantListed;
    for (TVLVObject& o : moved.Objects) {
        o.X1 += 10, o.X2 += 10, o.Y1 += 10, o.Y2 += 10;
        if (o.Kind == vlkANGLE)
            for (plat::TPoint& p : o.AnglePoints) p.X += 10, p.Y += 10;
    }
    moved.Scale = pasted.Scale();
    EXPECT_EQ(Snapshot(pasted), moved);
}

// Every kind's record is read back to exactly what was written: a second save of the loaded
// scene is the first save byte for byte, and so is a save of that second load.
TEST(VectorFile, SavedAgainAfterLoadingIsByteIdentical) {
    TVelbrinVect src;
    BuildScene(src);
    // A labelled line's end shapes and a curved text's rotation travel as well.
    src.SetObjBeginShape(src.GetObjFromID(100 + vlkLINELABEL), vlsINARROW);
    src.SetObjLogFont(src.GetObjFromID(100 + vlkANGLE), VLMakeLogFont(-17, "Courier"));
    const Bytes first = src.SaveToBytesVLV();

    TVelbrinVect loaded;
    ASSERT_TRUE(loaded.LoadFromBytesVLV(first.data(), first.size())) << loaded.Reason();
    ASSERT_EQ(loaded.ObjectCount(), vlkEnd);
    for (int k = vlkNONE; k < vlkEnd; ++k) EXPECT_EQ(loaded.GetObjKind(loaded.GetObjFromIndex(k)), k) << "object " << k;
    const Bytes second = loaded.SaveToBytesVLV();
    EXPECT_EQ(second, first);

    TVelbrinVect again;
    ASSERT_TRUE(again.LoadFromBytesVLV(second.data(), second.size())) << again.Reason();
    EXPECT_EQ(again.SaveToBytesVLV(), first);
}

// Writing the objects into a photo's TIFF page changes nothing else of it, saved twice.
TEST(VectorFile, TIFFCopyKeepsThePhotosMetadata) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("identify");
    REQUIRE_FIXTURE(source, "tiff/DudleyLeavittUtah.tiff");
    qmtest::TempDir dir;
    const std::string tif = dir.File("photo.tif");
    qmtest::CopyWritable(source, tif);
    auto metadata = [&] {
        std::string out;
        // Where the strips lie is layout: the pixels are compared by their signature instead.
        qmtest::RunCommand("exiftool -a -G1 -s '" + tif + "' | grep -v '^\\[System\\]' | grep -v StripOffsets", &out);
        std::string pixels;
        qmtest::RunCommand("identify -format '%#' '" + tif + "'", &pixels);
        return out + pixels;
    };
    const std::string before = metadata();
    TVelbrinVect v;
    BuildScene(v);
    ASSERT_TRUE(v.SaveObjectsToTIFF(tif, 0));
    ASSERT_TRUE(v.SaveObjectsToTIFF(tif, 0));  // replaces the tag
    EXPECT_EQ(metadata(), before);
    std::string unknown;
    qmtest::RunCommand("exiftool -u -a -G1 -s -IFD0:all '" + tif + "' | grep -c 0x9ca5", &unknown);
    EXPECT_EQ(unknown, "1\n");
    TVelbrinVect back;
    ASSERT_TRUE(back.LoadObjectsFromTIFF(tif, 0)) << back.Reason();
    EXPECT_EQ(back.ObjectCount(), v.ObjectCount());
}

// Object records of older versions, written field by field as those versions laid them out.
struct OldRecord {
    Bytes Pool;  // pool count and entries
    Bytes Objects;
};
void P32(Bytes& B, int32_t V) {
    for (int i = 0; i < 4; ++i) B.push_back(uint8_t(uint32_t(V) >> (8 * i)));
}
void PDbl(Bytes& B, double D) {
    uint64_t u;
    std::memcpy(&u, &D, 8);
    for (int i = 0; i < 8; ++i) B.push_back(uint8_t(u >> (8 * i)));
}
Bytes MakeRecord(char Ver, const Bytes& Pool, const Bytes& Objects, int32_t Count) {
    Bytes r{'V', 'L', 'V', uint8_t(Ver)};
    P32(r, 0);
    if (Ver == '1')
        P32(r, 3);
    else
        PDbl(r, 3.0);
    r.insert(r.end(), Pool.begin(), Pool.end());
    Bytes body;
    P32(body, Count);
    body.insert(body.end(), Objects.begin(), Objects.end());
    const auto z = ZCompress(body.data(), body.size());
    r.insert(r.end(), z.begin(), z.end());
    return r;
}
// The fields every version carries, for a record of Kind.
Bytes Common(TVLVObjectKind Kind, const std::string& Name) {
    Bytes b;
    for (int32_t v : {1, 2, 30, 40}) P32(b, v);
    b.push_back(Kind);
    P32(b, int32_t(Name.size()));
    b.insert(b.end(), Name.begin(), Name.end());
    P32(b, 7);         // ID
    P32(b, 0x0000FF);  // pen colour
    b.push_back(psDash);
    P32(b, 2);
    P32(b, 0xFFFFFF);
    b.push_back(bsSolid);
    b.push_back(vlvsAll);
    return b;
}

TEST(VectorFile, OlderVersionsReadWithDefaults) {
    // Version 1: a line and a text; no shadow, transparency, text alignment or editing flag.
    Bytes objs = Common(vlkLINE, "l");
    objs.insert(objs.end(), {vlsNONE, vlsINARROW});
    P32(objs, 10);
    P32(objs, 20);
    Bytes text = Common(vlkTEXT, "t");
    P32(text, 2);
    text.insert(text.end(), {'h', 'i', 0});  // text, then font flag 0
    objs.insert(objs.end(), text.begin(), text.end());
    Bytes pool;
    P32(pool, 0);
    {
        TVelbrinVect v;
        const Bytes r = MakeRecord('1', pool, objs, 2);
        ASSERT_TRUE(v.LoadFromBytesVLV(r.data(), r.size())) << v.Reason();
        ASSERT_EQ(v.ObjectCount(), 2);
        EXPECT_DOUBLE_EQ(v.Scale(), 3.0);
        const TVLVObject& l = *v.GetObj(v.GetObjFromName("l"));
        EXPECT_EQ(l.Transparency, 255);
        EXPECT_EQ(l.SoftShadow, (TVLVSoftShadow{false, 3.0, 2, 2}));
        EXPECT_EQ(l.EndShape, vlsINARROW);
        EXPECT_EQ(l.PenStyle, psDash);
        EXPECT_TRUE(l.TextEditable);
        const TVLVObject& t = *v.GetObj(v.GetObjFromName("t"));
        EXPECT_EQ(t.Text, "hi");
        EXPECT_FALSE(t.LogFont.has_value());  // stored without a font
        EXPECT_EQ(t.CurveCharRot, -10);
    }
    // Version 4: a ruler without its unit, type or font; an angle without its points or font.
    {
        Bytes o = Common(vlkRULER, "r");
        Bytes a = Common(vlkANGLE, "a");
        o.insert(o.end(), a.begin(), a.end());
        TVelbrinVect v;
        v.SetMUnit(vluMILLIMETERS);
        const Bytes r = MakeRecord('4', pool, o, 2);
        ASSERT_TRUE(v.LoadFromBytesVLV(r.data(), r.size())) << v.Reason();
        const int32_t ruler = v.GetObjFromName("r"), angle = v.GetObjFromName("a");
        EXPECT_EQ(v.GetObjRulerUnit(ruler), vluMILLIMETERS);
        EXPECT_EQ(v.GetObjRulerType(ruler), vlrtQUOTECENTER);
        EXPECT_EQ(v.GetObjFontHeight(ruler), 12);
        EXPECT_EQ(v.GetObjFontName(ruler), "Arial");
        EXPECT_EQ(v.GetObjFontHeight(angle), 10);
        EXPECT_EQ(v.GetObj(angle)->AnglePoints[1], (plat::TPoint{50, 0}));
    }
    // Version "=": the soft shadow and transparency, a pool without alpha planes.
    {
        Bytes o;
        P32(o, 5);  // handle
        for (int32_t c : {1, 2, 30, 40}) P32(o, c);
        o.push_back(vlkLINE);
        o.push_back(1);  // shadow on, radius 4.5, offsets 6 and 7
        PDbl(o, 4.5);
        P32(o, 6);
        P32(o, 7);
        P32(o, 1);
        o.push_back('s');
        for (int32_t v : {9, 0x00FF00}) P32(o, v);  // ID, pen colour
        o.push_back(psSolid);
        P32(o, 1);
        P32(o, 0xFFFFFF);
        o.insert(o.end(), {bsClear, vlvsAll});
        P32(o, 99);  // transparency
        o.insert(o.end(), {vlsNONE, vlsNONE});
        P32(o, 10);
        P32(o, 20);
        TVelbrinVect v;
        const Bytes r = MakeRecord('=', pool, o, 1);
        ASSERT_TRUE(v.LoadFromBytesVLV(r.data(), r.size())) << v.Reason();
        const TVLVObject& l = *v.GetObj(v.GetObjFromName("s"));
        EXPECT_EQ(l.SoftShadow, (TVLVSoftShadow{true, 4.5, 6, 7}));
        EXPECT_EQ(l.Transparency, 99);
        EXPECT_FALSE(l.BoxHighLight);
        EXPECT_EQ(l.ID, 9);
    }
    // Version "<": the handle field, and a bitmap with its alpha plane.
    {
        auto pic = Picture(5, 2, 1);
        plat::TMemoryStream png;
        TVelbrinIO io(nullptr);
        io.SetAttachedVLBitmap(pic.get());
        io.SaveToStreamPNG(png);
        Bytes pl;
        P32(pl, 1);
        P32(pl, 1);
        const auto* p = static_cast<const uint8_t*>(png.Memory());
        pl.insert(pl.end(), p, p + png.Size());
        Bytes alpha{10, 11, 12, 13, 14, 0, 0, 0, 20, 21, 22, 23, 24, 0, 0, 0};  // bottom row first
        const auto za = ZCompress(alpha.data(), alpha.size());
        P32(pl, int32_t(za.size()));
        pl.insert(pl.end(), za.begin(), za.end());
        Bytes o;
        P32(o, 77);  // the handle, skipped
        Bytes c = Common(vlkBITMAP, "b");
        o.insert(o.end(), c.begin(), c.end());
        P32(o, 0);  // pool index: nothing else of a bitmap record existed yet
        TVelbrinVect v;
        const Bytes r = MakeRecord('<', pl, o, 1);
        ASSERT_TRUE(v.LoadFromBytesVLV(r.data(), r.size())) << v.Reason();
        TVLBitmap* b = v.GetObjBitmap(v.GetObjFromName("b"));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetAlphaChannel()->GetScanLine(1)[0], 10);
        EXPECT_EQ(b->GetAlphaChannel()->GetScanLine(0)[4], 24);
    }
}

// Damaged records are refused, say why, and leave the objects as they were.
TEST(VectorFile, DamagedRecordsChangeNothing) {
    TVelbrinVect src;
    BuildScene(src);
    const Bytes good = src.SaveToBytesVLV();
    TVelbrinVect v;
    const int32_t keep = v.AddNewObject(vlkBOX, {1, 2, 3, 4}, 0);
    const SceneView before = Snapshot(v);
    std::vector<std::pair<std::string, Bytes>> cases = {
        {"VLW", Bytes{'V', 'L', 'W', 'M', 0, 0, 0, 0}},
        {"version N", Bytes{'V', 'L', 'V', 'N', 0, 0, 0, 0}},
        {"empty", Bytes{}},
    };
    for (size_t cut : {5ul, 12ul, 20ul, good.size() / 2, good.size() - 3})
        cases.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut)});
    Bytes huge = good;
    VLPutLE32(huge.data() + 16, 0x7FFFFFFF);  // pool count
    cases.push_back({"pool count", huge});
    // An object count far beyond the records.
    Bytes body;
    P32(body, 50000);
    Bytes pool;
    P32(pool, 0);
    cases.push_back({"object count", MakeRecord('M', pool, {}, 50000)});
    // A name length past the record.
    Bytes rec = Common(vlkBOX, "x");
    VLPutLE32(rec.data() + 17, 0x10000000);
    cases.push_back({"name length", MakeRecord('1', pool, rec, 1)});
    Bytes kind = Common(TVLVObjectKind(40), "x");
    cases.push_back({"kind", MakeRecord('1', pool, kind, 1)});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(v.LoadFromBytesVLV(bytes.data(), bytes.size()));
        EXPECT_FALSE(v.Reason().empty());
        EXPECT_EQ(Snapshot(v), before);
        EXPECT_EQ(v.GetObjKind(keep), vlkBOX);
    }
}

// Peak resident memory of the process so far, in bytes.
int64_t PeakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss) * 1024;
}

// Every file of the hostile folder ends as its row says: refused by every loader with a reason,
// leaving the objects as they were, or (sound drawings of extreme size) imported and drawn on the
// platform canvas, directly and through the render buffer, showing what lies on the picture.
// Clipboard data whose records include a group (its members come without pictures of their own)
// before a picture object: the picture goes to the object it was written with, not to the group's
// member, and nothing is read past the pictures there are.
TEST(VectorFile, PastedPicturesGoToTheirOwnObjectsAfterAGroup) {
    TVelbrinVect src;
    src.ImageWidth = src.ImageHeight = 100;
    const int32_t group = src.AddNewObject(vlkNONE, {0, 0, 5, 5}, 0);
    src.SetObjUserData(group, {0xA5, 0x5A, 0xC3, 0x3C});
    src.AddNewObject(vlkBOX, {1, 1, 9, 9}, 0);
    const int32_t picture = src.AddNewObject(vlkBITMAP, {2, 2, 12, 10}, 0);
    TVLBitmap red(7, 3, vl24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 7; ++x) red.SetPixels_vl24RGB(x, y, TRGB{0, 0, 255});
    src.SetObjBitmap(picture, &red);
    src.SelAllObjects();
    Bytes clip = src.CopySelectedToClipboardData();
    // The plain object becomes a group whose one member is the box: its member count (after its
    // user data) becomes 1, and the data holds one top-level record fewer.
    const Bytes mark = {4, 0, 0, 0, 0xA5, 0x5A, 0xC3, 0x3C, 0, 0, 0, 0};
    const auto at = std::search(clip.begin(), clip.end(), mark.begin(), mark.end());
    ASSERT_NE(at, clip.end());
    *(at + 8) = 1;
    ASSERT_EQ(VLGetLE32(clip.data()), 3u);
    clip[0] = 2;

    TVelbrinVect w;
    w.ImageWidth = w.ImageHeight = 100;
    ASSERT_TRUE(w.PasteFromClipboardData(clip.data(), clip.size(), 0, 0)) << w.Reason();
    ASSERT_EQ(w.ObjectCount(), 2);
    const int32_t box = w.GetObjFromIndex(0), pasted = w.GetObjFromIndex(1);
    EXPECT_EQ(w.GetObjKind(box), vlkBOX);
    EXPECT_EQ(w.GetObjBitmap(box), nullptr);
    ASSERT_EQ(w.GetObjKind(pasted), vlkBITMAP);
    ASSERT_NE(w.GetObjBitmap(pasted), nullptr);
    EXPECT_EQ(w.GetObjBitmap(pasted)->GetWidth(), 7);
    EXPECT_EQ(w.GetObjBitmap(pasted)->GetPixels(6, 2), (TRGB{0, 0, 255}));
}

TEST(VectorFile, HostileFilesEndAsTheirRowsSay) {
    enum TShows { Refused, Nothing, Everything, Diagonal };
    struct Row {
        TShows Shows;
        TVLVObjectKind Kind = vlkNONE;  // of the one imported object
    };
    const std::map<std::string, Row> rows = {
        {"dxf-comma-decimals.dxf", {Refused}},
        {"dxf-line-too-long.dxf", {Refused}},
        {"dxf-section-code-not-a-number.dxf", {Refused}},
        // No header: extents (0, 0)-(1000, 1000), so every end lands at an end of the int32_t range.
        {"dxf-line-int32-extremes.dxf", {Nothing, vlkLINE}},  // x + y = -1: above the picture
        {"dxf-line-across-the-picture-from-int32-ends.dxf", {Diagonal, vlkLINE}},
        {"dxf-circle-radius-1e300.dxf", {Everything, vlkELLIPSE}},  // the picture lies inside
        {"dxf-arc-radius-1e300.dxf", {Nothing, vlkARC}},
        {"vlv-alpha-plane-too-long.vlv", {Refused}},
        {"vlv-cut-short.vlv", {Refused}},
        {"vlv-groups-nested-deeply.vlv", {Refused}},
        {"vlv-name-length-huge.vlv", {Refused}},
        {"vlv-object-count-huge.vlv", {Refused}},
        {"vlv-objects-not-deflated.vlv", {Refused}},
        {"vlv-pool-count-huge.vlv", {Refused}},
        {"vlv-pool-png-chunk-past-end.vlv", {Refused}},
    };
    namespace fs = std::filesystem;
    size_t seen = 0;
    for (const auto& e : fs::directory_iterator(qmtest::TestDataPath("hostile/vector"))) {
        const std::string name = e.path().filename().string();
        SCOPED_TRACE(name);
        const auto row = rows.find(name);
        ASSERT_NE(row, rows.end()) << "a hostile file without a row";
        ++seen;
        const Bytes b = qmtest::ReadFileBytes(e.path().string());
        TVelbrinVect w;
        w.ImageWidth = w.ImageHeight = 100;
        w.SetObjBrushStyle(VLHandleTemplate, bsSolid);
        w.SetObjBrushColor(VLHandleTemplate, plat::clRed);
        w.SetObjPenColor(VLHandleTemplate, plat::clBlack);
        const int32_t h = w.AddNewObject(vlkLINE, {1, 1, 5, 5}, 0);
        w.AddSelObject(h);
        const int64_t peakBefore = PeakMemory();
        if (row->second.Shows == Refused) {
            if (e.path().extension() == ".dxf") {
                EXPECT_FALSE(w.ImportDXF(e.path().string()));
            } else {
                EXPECT_FALSE(w.LoadFromBytesVLV(b.data(), b.size()));
                EXPECT_FALSE(w.PasteFromClipboardData(b.data(), b.size(), 0, 0));
                EXPECT_EQ(w.GetObjKind(h), vlkLINE);
            }
            EXPECT_FALSE(w.Reason().empty());
            continue;
        }
        ASSERT_TRUE(w.ImportDXF(e.path().string())) << w.Reason();
        ASSERT_EQ(w.ObjectCount(), 2);
        const int32_t imported = w.GetObjFromIndex(1);
        EXPECT_EQ(w.GetObjKind(imported), row->second.Kind);
        for (bool rendered : {false, true}) {
            SCOPED_TRACE(rendered ? "rendered" : "drawn");
            plat::TBitmap picture;
            picture.SetPixelFormat(plat::pf24bit);
            picture.SetSize(100, 100);
            TVLVectDrawer drawer(w, nullptr);
            drawer.ObjGraphicRender = rendered;
            // White first: what the object paints is every pixel that is not white.
            for (int32_t y = 0; y < 100; ++y) std::fill_n(picture.ScanLine(y), 300, uint8_t(255));
            drawer.DrawObjectAll(true, picture, false, imported);
            int painted = 0, wrong = 0;
            for (int32_t y = 0; y < 100; ++y)
                for (int32_t x = 0; x < 100; ++x) {
                    const uint8_t* p = picture.ScanLine(y) + ptrdiff_t(3) * x;
                    const bool ink = p[0] != 255 || p[1] != 255 || p[2] != 255;
                    painted += ink;
                    const TShows shows = row->second.Shows;
                    const bool want = shows == Everything || (shows == Diagonal && x == y);
                    if (ink != want) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << painted << " pixels painted";
        }
        EXPECT_LT(PeakMemory() - peakBefore, int64_t(64) << 20);
    }
    EXPECT_EQ(seen, rows.size()) << "a row whose file is missing";
}

TEST(VectorModel, OrderCopiesAndClipboard) {
    TVelbrinVect v;
    const int32_t a = v.AddNewObject(), b = v.AddNewObject(), c = v.AddNewObject();
    using L = std::vector<int32_t>;
    v.SetObjFrontOf(a, -1);
    EXPECT_EQ(v.ObjectList(), (L{b, c, a}));
    v.SetObjBackTo(a, c);
    EXPECT_EQ(v.ObjectList(), (L{b, a, c}));
    v.SetObjFrontOf(c, b);
    EXPECT_EQ(v.ObjectList(), (L{b, c, a}));
    v.ReInsertVObject(b, 99);
    EXPECT_EQ(v.ObjectList(), (L{c, a, b}));

    // Copies to another set take their bitmap into its pool.
    auto pic = Picture(3, 3, 1);
    v.SetObjKind(a, vlkBITMAP);
    v.SetObjBitmap(a, pic.get());
    TVelbrinVect other;
    const int32_t copy = v.CopyObjectTo(a, other);
    ASSERT_NE(other.GetObjBitmap(copy), nullptr);
    EXPECT_EQ(other.BitmapPool()[other.GetObjBitmapIdx(copy)].RefCount, 1);
    other.Assign(v);
    EXPECT_EQ(other.ObjectCount(), 3);

    // The platform clipboard (a memory one here): copy, cut and paste with an offset.
    plat::TMemoryClipboard memory;
    plat::TClipboard* previous = plat::SetClipboard(&memory);
    EXPECT_FALSE(v.ObjCopyToClipboard());  // nothing selected
    v.SetObjKind(b, vlkBOX);
    v.SetObjRect(b, {1, 1, 5, 5});
    v.AddSelObject(b);
    EXPECT_TRUE(v.ObjCutToClipboard());
    EXPECT_EQ(v.ObjectCount(), 2);
    ASSERT_TRUE(v.ObjPasteFromClipboard(10, 10)) << v.Reason();
    ASSERT_EQ(v.SelectedCount(), 1);
    EXPECT_EQ(v.GetObjRect(v.GetSelObjects(0)), (plat::TRect{11, 11, 15, 15}));
    memory.Clear();
    EXPECT_FALSE(v.ObjPasteFromClipboard(0, 0));
    plat::SetClipboard(previous);
}

TEST(VectorUndo, SequencesOfChanges) {
    using Step = std::function<void(TVelbrinVect&)>;
    const Step add = [](TVelbrinVect& v) { v.AddNewObject(vlkBOX, {0, 0, 9, 9}, 0); };
    const Step del = [](TVelbrinVect& v) { v.RemoveObject(v.GetObjFromIndex(0)); };
    const Step move = [](TVelbrinVect& v) { v.SetObjLeft(v.GetObjFromIndex(0), 50); };
    const Step change = [](TVelbrinVect& v) { v.SetObjPenColor(v.GetObjFromIndex(0), 0xFF); };
    struct Case {
        const char* Name;
        std::vector<Step> Steps;
    };
    const std::vector<Case> cases = {
        {"add", {add}},
        {"add add delete", {add, add, del}},
        {"add move change", {add, move, change}},
        {"add change delete add", {add, change, del, add}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TVelbrinVect v;
        v.ObjUndoLimit = 10;
        std::vector<SceneView> states;
        for (const Step& s : c.Steps) {
            states.push_back(Snapshot(v));
            v.ObjSaveUndo();
            s(v);
        }
        const SceneView last = Snapshot(v);
        v.ObjSaveUndo();
        states.push_back(last);
        // Back through every state, then forward again: the records stay in the list.
        const int32_t n = v.GetObjUndoCount();
        for (int32_t k = 0; k < n; ++k) {
            v.ObjUndoAt(k);
            EXPECT_EQ(Snapshot(v), states[n - 1 - k]) << "step back " << k;
        }
        for (int32_t k = n - 1; k >= 0; --k) {
            v.ObjUndoAt(k);
            EXPECT_EQ(Snapshot(v), states[n - 1 - k]) << "step forward " << k;
        }
        EXPECT_EQ(v.GetObjUndoCount(), n);
    }
    // The limit drops the oldest; undo loads add no record; removal saves one when automatic.
    TVelbrinVect v;
    v.ObjSaveUndo();
    v.AddNewObject();
    v.ObjSaveUndo();
    EXPECT_EQ(v.GetObjUndoCount(), 1);
    v.RemoveAllObjects();
    v.ObjUndo();
    v.ObjUndo();
    EXPECT_EQ(v.ObjectCount(), 1);  // the plain object comes back
    v.ObjAutoUndo = true;
    v.AddNewObject(vlkLINE, {}, 0);
    v.ObjClearAllUndo();
    v.RemoveObject(v.GetObjFromIndex(0));
    ASSERT_EQ(v.GetObjUndoCount(), 1);
    v.ObjUndo();
    EXPECT_EQ(v.ObjectCount(), 2);
    EXPECT_EQ(v.GetObjUndoCount(), 1);
}

}  // namespace
}  // namespace velbrin
