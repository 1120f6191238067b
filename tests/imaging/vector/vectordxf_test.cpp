/*
 * Feeds DXF text into TVelbrinVect, from strings and from files that ezdxf writes, and checks
 * which entities become objects and at which pixels. Expected rectangles share one mapping: scale
 * is pixels / (extent + 1), x becomes trunc((x - min x) * scale), and y is turned over as height -
 * trunc((y - min y) * scale) - offset, with offset = height - (max y - min y) * scale. The image
 * size is set before the import because the mapping depends on it. Extents come from a sound
 * header, else from the imported entities; text with no header section at all gets 0 to 1000.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <numbers>
#include <sstream>

#include "imaging/core/vlmemstream.h"
#include "imaging/vector/velbrinvect.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// Numbers go out in the stream's default format, so 1e20 is written as "1e+20". The section is
// closed but the file is not ended, so other sections can be joined before or after it.
std::string Header(double MinX, double MinY, double MaxX, double MaxY) {
    std::ostringstream s;
    s << "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n"
      << MinX << "\n20\n"
      << MinY << "\n9\n$EXTMAX\n10\n"
      << MaxX << "\n20\n"
      << MaxY << "\n0\nENDSEC\n";
    return s.str();
}
// DXF text alternates a group code line with a value line, so a piece must end in a newline for
// the next one to start on a code. This one leaves its section open; kEnd closes it and the file.
const std::string kEntities = "0\nSECTION\n2\nENTITIES\n";
const std::string kEnd = "0\nENDSEC\n0\nEOF\n";

// The stream is built on the address and length of Text, so the string has to live through the
// import. A string joined in the call does: a temporary lasts to the end of the full expression.
bool Import(TVelbrinVect& V, const std::string& Text) {
    TVLMemStream s(Text.data(), static_cast<int64_t>(Text.size()));
    return V.ImportDXFStream(s);
}

TEST(VectorDXF, MappingTable) {
    // Rect holds a line's start and then its end, unsorted, so a rising line has a top greater
    // than its bottom. For a circle it is the bounding box.
    struct Case {
        const char* Name;
        int32_t W, H;
        std::string Text;
        TVLVObjectKind Kind;
        plat::TRect Rect;
    };
    // First row: scale 200 / 100 = 100 / 50 = 2 and offset 100 - 98 = 2, so y 0 lands on 98, y 49
    // on 0 and x 99 on 198. In the circle row the offset is 100 - 99 = 1, and its upper edge at y
    // 60 lands on 100 - 60 - 1 = 39. The last row cuts x 1.5 to 1, and it has to import although
    // neither ENDSEC nor EOF follows the line.
    const std::vector<Case> cases = {
        {"line on 200 x 100",
         200,
         100,
         Header(0, 0, 99, 49) + kEntities + "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n99\n21\n49\n" + kEnd,
         vlkLINE,
         {0, 98, 198, 0}},
        {"circle, scale 1",
         100,
         100,
         Header(0, 0, 99, 99) + kEntities + "0\nCIRCLE\n10\n50\n20\n50\n40\n10\n" + kEnd,
         vlkELLIPSE,
         {40, 39, 60, 59}},
        {"no header: extents 0..1000",
         1001,
         1001,
         kEntities + "0\nLINE\n10\n0\n20\n0\n11\n1000\n21\n1000\n" + kEnd,
         vlkLINE,
         {0, 1000, 1000, 0}},
        {"degenerate extents give way to the line's own, (5, 5)-(6, 6): scale 50, offset 50",
         100,
         100,
         Header(5, 5, 4, 4) + kEntities + "0\nLINE\n10\n5\n20\n5\n11\n6\n21\n6\n" + kEnd,
         vlkLINE,
         {0, 50, 50, 0}},
        {"CR LF lines and blanks",
         1001,
         1001,
         "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n 10\r\n 1.5\r\n 20\r\n2\r\n 11\r\n3\r\n 21\r\n4\r\n",
         vlkLINE,
         {1, 998, 3, 996}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TVelbrinVect v;
        v.ImageWidth = c.W;
        v.ImageHeight = c.H;
        ASSERT_TRUE(Import(v, c.Text)) << v.Reason();
        ASSERT_EQ(v.ObjectCount(), 1);
        const int32_t h = v.GetObjFromIndex(0);
        EXPECT_EQ(v.GetObjKind(h), c.Kind);
        EXPECT_EQ(v.GetObjRect(h), c.Rect);
    }
}

TEST(VectorDXF, ArcsSectionsAndFailures) {
    TVelbrinVect v;
    v.ImageWidth = v.ImageHeight = 100;
    ASSERT_TRUE(Import(v, "0\nSECTION\n2\nBLOCKS\n0\nLINE\n10\n0\n20\n0\n11\n9\n21\n9\n0\nENDSEC\n" + kEntities +
                              "0\nARC\n10\n50\n20\n50\n40\n10\n50\n0\n51\n90\n0\nTEXT\n10\n1\n20\n1\n1\nhi\n" + kEnd));
    ASSERT_EQ(v.ObjectCount(), 1);  // the block's line and the text are not imported
    const int32_t arc = v.GetObjFromIndex(0);
    EXPECT_EQ(v.GetObjKind(arc), vlkARC);
    // Turning y over also reverses the direction of angles: the stored angle is 2 pi minus the
    // file's. Thus 0 degrees gives 2 pi, not 0, and 90 degrees gives 2 pi - pi / 2 = 1.5 pi.
    EXPECT_DOUBLE_EQ(v.GetObjArcStartingAngle(arc), 2 * std::numbers::pi);
    EXPECT_DOUBLE_EQ(v.GetObjArcEndingAngle(arc), 1.5 * std::numbers::pi);

    // A comma as decimal separator fails; objects imported before it stay; the locale is untouched.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    TVelbrinVect w;
    w.ImageWidth = w.ImageHeight = 100;
    EXPECT_FALSE(
        Import(w, kEntities + "0\nLINE\n10\n1\n20\n1\n11\n2\n21\n2\n0\nCIRCLE\n10\n1,5\n20\n1\n40\n1\n" + kEnd));
    EXPECT_EQ(w.ObjectCount(), 1);
    EXPECT_FALSE(w.Reason().empty());
    // A null argument asks for the locale without setting it. The earlier answer was copied into a
    // std::string because a later setlocale call may overwrite the text behind the returned
    // pointer.
    EXPECT_EQ(before, std::setlocale(LC_NUMERIC, nullptr));
    EXPECT_FALSE(w.ImportDXF("/nonexistent/file.dxf"));
}

// A header whose extents are missing, were never computed or cannot be is replaced by the extents
// of the imported entities (a circle's or an arc's whole circle), mapped as sound extents are.
TEST(VectorDXF, UnsoundHeaderExtentsGiveWayToTheEntities) {
    // A line (10, 20)-(110, 70) and a circle of radius 5 about (60, 45): extents (10, 20)-(110, 70).
    // On 202 x 102 pixels scale 2 (102 / 51 and 202 / 101), offset 102 - 100 = 2.
    const std::string line = "0\nLINE\n10\n10\n20\n20\n11\n110\n21\n70\n",
                      circle = "0\nCIRCLE\n10\n60\n20\n45\n40\n5\n";
    const std::string entities = kEntities + line + circle + kEnd;
    // The circle's box (55, 40)-(65, 50) gives left (55 - 10) * 2 = 90 and top 102 - (50 - 20) * 2
    // - 2 = 40.
    const std::vector<plat::TRect> ownExtents = {{0, 100, 200, 0}, {90, 40, 110, 60}};
    // Sound extents (0, 0)-(201, 101) are kept: scale 1, offset 1.
    const std::vector<plat::TRect> soundExtents = {{10, 81, 110, 31}, {55, 51, 65, 61}};
    const std::string headerStart = "0\nSECTION\n2\nHEADER\n", headerEnd = "0\nENDSEC\n";
    struct Case {
        const char* Name;
        std::string Text;
        std::vector<plat::TRect> Rects;
    };
    // A header section without usable extents falls back to the entities, unlike text with no
    // header section, which gets 0 to 1000. The last row puts the header behind the entities, so
    // coordinates cannot be mapped for good while entities are read; the extents are settled at
    // the end.
    const std::vector<Case> cases = {
        {"never computed, as programs write them", Header(1e20, 1e20, -1e20, -1e20) + entities, ownExtents},
        {"minimum above the maximum on one axis", Header(120, 20, 110, 70) + entities, ownExtents},
        {"a maximum of 1e20", Header(10, 20, 1e20, 70) + entities, ownExtents},
        {"a minimum of -1e25", Header(-1e25, 20, 110, 70) + entities, ownExtents},
        {"no $EXTMAX", headerStart + "9\n$EXTMIN\n10\n10\n20\n20\n" + headerEnd + entities, ownExtents},
        {"a header without extents", headerStart + "9\n$ACADVER\n1\nAC1015\n" + headerEnd + entities, ownExtents},
        {"sound extents", Header(0, 0, 201, 101) + entities, soundExtents},
        {"sound extents after the entities",
         kEntities + line + circle + "0\nENDSEC\n" + Header(0, 0, 201, 101) + "0\nEOF\n", soundExtents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TVelbrinVect v;
        v.ImageWidth = 202;
        v.ImageHeight = 102;
        ASSERT_TRUE(Import(v, c.Text)) << v.Reason();
        // Stops the case on a wrong count, since the loop below uses the object's index to pick
        // from Rects.
        ASSERT_EQ(v.ObjectCount(), int32_t(c.Rects.size()));
        for (int32_t i = 0; i < v.ObjectCount(); ++i)
            EXPECT_EQ(v.GetObjRect(v.GetObjFromIndex(i)), c.Rects[size_t(i)]) << "object " << i;
    }

    // An arc counts with its whole circle: (40, 40)-(60, 60) fills 21 x 21 pixels at scale 1.
    TVelbrinVect arc;
    // The offset is 21 - 20 = 1, so y 60 lands on 0 and y 40 on 20. Counting just the drawn
    // quarter, (50, 50)-(60, 60), would give 11 units and a scale of 21 / 11 instead.
    arc.ImageWidth = arc.ImageHeight = 21;
    ASSERT_TRUE(Import(
        arc, Header(1e20, 1e20, -1e20, -1e20) + kEntities + "0\nARC\n10\n50\n20\n50\n40\n10\n50\n0\n51\n90\n" + kEnd));
    EXPECT_EQ(arc.GetObjRect(arc.GetObjFromIndex(0)), (plat::TRect{0, 0, 20, 20}));

    // A picture without height scales by 0 (the infinite width does not limit the scale); an end as
    // far away as a double goes is an infinite distance, times 0 no number at all: it becomes 0.
    TVelbrinVect flat;
    // The height gives 0 / 11 = 0. The width, 1.7e308 + 1.7e308, overflows to infinity, and
    // infinity * 0 is NaN; converting NaN to an integer is undefined in C++, so it has to be
    // replaced before the conversion.
    flat.ImageWidth = 100;
    flat.ImageHeight = 0;
    ASSERT_TRUE(Import(flat, Header(1e20, 1e20, -1e20, -1e20) + kEntities +
                                 "0\nLINE\n10\n-1.7e308\n20\n0\n11\n1.7e308\n21\n10\n" + kEnd));
    EXPECT_EQ(flat.GetObjRect(flat.GetObjFromIndex(0)), (plat::TRect{0, 0, 0, 0}));

    // A failure keeps what was read before it, mapped by the extents of those entities alone.
    TVelbrinVect cut;
    // The unreadable circle adds nothing to the extents. The line alone spans (10, 20)-(110, 70),
    // hence the same rectangle as in the cases above.
    cut.ImageWidth = 202;
    cut.ImageHeight = 102;
    EXPECT_FALSE(
        Import(cut, Header(1e20, 1e20, -1e20, -1e20) + kEntities + line + "0\nCIRCLE\n10\n1,5\n20\n1\n40\n1\n" + kEnd));
    EXPECT_EQ(cut.Reason(), "a number of the DXF file is not readable");
    ASSERT_EQ(cut.ObjectCount(), 1);
    EXPECT_EQ(cut.GetObjRect(cut.GetObjFromIndex(0)), (plat::TRect{0, 100, 200, 0}));
}

// Files written by ezdxf: every line, circle and arc of the model space arrives, mapped as ezdxf
// reports their coordinates; polylines, texts and layers do not disturb the import.
TEST(VectorDXF, FilesWrittenByEzdxf) {
    // Debian's interpreter, which python3-ezdxf installs into.
    if (qmtest::RunCommand("/usr/bin/python3 -c 'import ezdxf'") != 0) GTEST_SKIP() << "python3-ezdxf is not installed";
    qmtest::TempDir dir;
    const std::string file = dir.File("drawing.dxf");
    // The script writes the drawing, reads it back and prints one text line per LINE, CIRCLE or
    // ARC, in model space order. The first line spans the stated extents and encloses the rest, so
    // header and entities lead to the same scale.
    const std::string script = R"(
import ezdxf, sys
doc = ezdxf.new('R2000')
doc.layers.add('Walls'); doc.layers.add('Notes')
msp = doc.modelspace()
msp.add_line((0, 0), (399, 199), dxfattribs={'layer': 'Walls'})
msp.add_line((10.5, 20.25), (100, 150))
msp.add_circle((200, 100), 30, dxfattribs={'layer': 'Walls'})
msp.add_arc((300, 50), 20, 45, 180)
msp.add_lwpolyline([(0, 0), (50, 50), (80, 10)])
msp.add_text('hello', dxfattribs={'layer': 'Notes'}).set_placement((5, 5))
msp.dxf.extmin = (0, 0, 0)
msp.dxf.extmax = (399, 199, 0)
doc.saveas(sys.argv[1])
d = ezdxf.readfile(sys.argv[1])
for e in d.modelspace():
    t = e.dxftype()
    if t == 'LINE': print('LINE', e.dxf.start.x, e.dxf.start.y, e.dxf.end.x, e.dxf.end.y)
    elif t in ('CIRCLE', 'ARC'): print(t, e.dxf.center.x, e.dxf.center.y, e.dxf.radius)
)";
    qmtest::WriteFileBytes(dir.File("make.py"), std::vector<uint8_t>(script.begin(), script.end()));
    std::string out;
    ASSERT_EQ(qmtest::RunCommand("/usr/bin/python3 '" + dir.File("make.py") + "' '" + file + "'", &out), 0);
    TVelbrinVect v;
    v.ImageWidth = 800;
    v.ImageHeight = 400;
    ASSERT_TRUE(v.ImportDXF(file)) << v.Reason();
    // Scale 2 (800 / 400 and 400 / 200), offset 400 - 398 = 2.
    const double s = 2, o = 2, H = 400;
    std::istringstream in(out);
    std::string kind;
    int32_t i = 0;
    // A LINE carries four numbers and the other kinds three. The fourth is read for a LINE alone;
    // otherwise the read would run into the next kind's name and put the stream into a failed
    // state.
    while (in >> kind) {
        SCOPED_TRACE(kind + " " + std::to_string(i));
        ASSERT_LT(i, v.ObjectCount());
        const int32_t h = v.GetObjFromIndex(i++);
        double a, b, c;
        in >> a >> b >> c;
        auto X = [&](double x) { return int32_t(std::trunc(x * s)); };
        // Truncation comes before the turn: y 20.25 gives 40.5, cut to 40, and 400 - 40 - 2 = 358.
        // Turning first would give 357.5, cut to 357.
        auto Y = [&](double y) { return int32_t(H - std::trunc(y * s) - o); };
        if (kind == "LINE") {
            double d;
            in >> d;
            EXPECT_EQ(v.GetObjKind(h), vlkLINE);
            EXPECT_EQ(v.GetObjRect(h), (plat::TRect{X(a), Y(b), X(c), Y(d)}));
        } else {
            EXPECT_EQ(v.GetObjKind(h), kind == "ARC" ? vlkARC : vlkELLIPSE);
            // The top comes from b + c, because the largest y is the highest on the picture: the
            // circle at (200, 100) with radius 30 has top 400 - 260 - 2 = 138 and bottom 400 - 140
            // - 2 = 258.
            EXPECT_EQ(v.GetObjRect(h), (plat::TRect{X(a - c), Y(b + c), X(a + c), Y(b - c)}));
        }
    }
    // Two lines, a circle and an arc. Without this count, empty script output would skip the loop
    // and leave the positions unchecked.
    EXPECT_EQ(i, 4);
    EXPECT_EQ(v.ObjectCount(), 4);
}

// ezdxf writes extents that were never computed (1e20 and -1e20) unless told better: such a
// drawing lands where the same drawing with its true extents lands, inside the picture.
TEST(VectorDXF, EzdxfFilesWithUncomputedExtents) {
    if (qmtest::RunCommand("/usr/bin/python3 -c 'import ezdxf'") != 0) GTEST_SKIP() << "python3-ezdxf is not installed";
    qmtest::TempDir dir;
    // The first file keeps the extents ezdxf writes by itself, the second gets those computed from
    // lines and whole circles. The polyline to (500, 500) is left out of them on purpose: an
    // importer that counted it would get a different scale for the first file, and the two would
    // no longer agree.
    const std::string script = R"(
import ezdxf, sys
def drawing(path, extents):
    doc = ezdxf.new('R2000')
    msp = doc.modelspace()
    msp.add_line((-50, -20), (350, 180))
    msp.add_line((0, 100), (100, 0))
    msp.add_circle((200, 60), 30)
    msp.add_arc((300, 40), 20, 45, 180)
    msp.add_lwpolyline([(0, 0), (500, 500)])
    if extents:
        doc.header['$EXTMIN'] = (extents[0], extents[1], 0)
        doc.header['$EXTMAX'] = (extents[2], extents[3], 0)
    doc.saveas(path)
drawing(sys.argv[1], None)
d = ezdxf.readfile(sys.argv[1])
print('HEADER', d.header['$EXTMIN'][0], d.header['$EXTMIN'][1], d.header['$EXTMAX'][0], d.header['$EXTMAX'][1])
xs, ys = [], []
for e in d.modelspace():
    t = e.dxftype()
    if t == 'LINE':
        xs += [e.dxf.start.x, e.dxf.end.x]; ys += [e.dxf.start.y, e.dxf.end.y]
    elif t in ('CIRCLE', 'ARC'):
        c, r = e.dxf.center, e.dxf.radius
        xs += [c.x - r, c.x + r]; ys += [c.y - r, c.y + r]
extents = (min(xs), min(ys), max(xs), max(ys))
print('EXTENTS', *extents)
drawing(sys.argv[2], extents)
)";
    qmtest::WriteFileBytes(dir.File("make.py"), std::vector<uint8_t>(script.begin(), script.end()));
    std::string out;
    ASSERT_EQ(qmtest::RunCommand("/usr/bin/python3 '" + dir.File("make.py") + "' '" + dir.File("unset.dxf") + "' '" +
                                     dir.File("sound.dxf") + "'",
                                 &out),
              0);
    std::istringstream in(out);
    std::string word;
    double header[4], ext[4];
    in >> word >> header[0] >> header[1] >> header[2] >> header[3];
    ASSERT_EQ(word, "HEADER");
    in >> word >> ext[0] >> ext[1] >> ext[2] >> ext[3];
    ASSERT_EQ(word, "EXTENTS");
    // Confirms the premise of the test: the minimum x lies above the maximum x, so the importer
    // has to fall back to the entities.
    EXPECT_GT(header[0], header[2]) << "ezdxf's header says the extents were never computed";
    EXPECT_EQ(std::vector<double>(ext, ext + 4), (std::vector<double>{-50, -20, 350, 180}));

    TVelbrinVect unset, sound;
    for (TVelbrinVect* v : {&unset, &sound}) {
        v->ImageWidth = 802;
        v->ImageHeight = 402;
    }
    ASSERT_TRUE(unset.ImportDXF(dir.File("unset.dxf"))) << unset.Reason();
    ASSERT_TRUE(sound.ImportDXF(dir.File("sound.dxf"))) << sound.Reason();
    // Extents (-50, -20)-(350, 180): scale 2 (402 / 201 and 802 / 401), offset 402 - 400 = 2.
    auto X = [](double x) { return int32_t(std::trunc((x + 50) * 2)); };
    // The lowest y, -20, lands on 402 - 0 - 2 = 400 and the highest, 180, on 402 - 400 - 2 = 0.
    auto Y = [](double y) { return int32_t(402 - std::trunc((y + 20) * 2) - 2); };
    // In the order the script adds them; the polyline has no entry since it yields no object. The
    // second line falls, so its top, Y(100) = 160, is less than its bottom, Y(0) = 360.
    const std::vector<std::pair<TVLVObjectKind, plat::TRect>> want = {
        {vlkLINE, {X(-50), Y(-20), X(350), Y(180)}},
        {vlkLINE, {X(0), Y(100), X(100), Y(0)}},
        {vlkELLIPSE, {X(170), Y(90), X(230), Y(30)}},
        {vlkARC, {X(280), Y(60), X(320), Y(20)}},
    };
    // Both counts are checked before the loop, which uses one index for unset, sound and want.
    ASSERT_EQ(unset.ObjectCount(), int32_t(want.size()));
    ASSERT_EQ(sound.ObjectCount(), int32_t(want.size()));
    for (int32_t i = 0; i < unset.ObjectCount(); ++i) {
        SCOPED_TRACE(i);
        const int32_t h = unset.GetObjFromIndex(i);
        EXPECT_EQ(unset.GetObjKind(h), want[size_t(i)].first);
        EXPECT_EQ(unset.GetObjRect(h), want[size_t(i)].second);
        EXPECT_EQ(unset.GetObjRect(h), sound.GetObjRect(sound.GetObjFromIndex(i)));
        const plat::TRect r = unset.GetObjRect(h);
        for (int32_t x : {r.Left, r.Right}) EXPECT_TRUE(x >= 0 && x < 802) << x;
        for (int32_t y : {r.Top, r.Bottom}) EXPECT_TRUE(y >= 0 && y < 402) << y;
    }
}

}  // namespace
}  // namespace velbrin
