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

std::string Header(double MinX, double MinY, double MaxX, double MaxY) {
    std::ostringstream s;
    s << "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n"
      << MinX << "\n20\n"
      << MinY << "\n9\n$EXTMAX\n10\n"
      << MaxX << "\n20\n"
      << MaxY << "\n0\nENDSEC\n";
    return s.str();
}
const std::string kEntities = "0\nSECTION\n2\nENTITIES\n";
const std::string kEnd = "0\nENDSEC\n0\nEOF\n";

bool Import(TVelbrinVect& V, const std::string& Text) {
    TVLMemStream s(Text.data(), static_cast<int64_t>(Text.size()));
    return V.ImportDXFStream(s);
}

TEST(VectorDXF, MappingTable) {
    struct Case {
        const char* Name;
        int32_t W, H;
        std::string Text;
        TVLVObjectKind Kind;
        plat::TRect Rect;
    };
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
        {"degenerate extents",
         100,
         100,
         Header(5, 5, 4, 4) + kEntities + "0\nLINE\n10\n5\n20\n5\n11\n6\n21\n6\n" + kEnd,
         vlkLINE,
         {0, -1, 1, -2}},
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
    EXPECT_EQ(before, std::setlocale(LC_NUMERIC, nullptr));
    EXPECT_FALSE(w.ImportDXF("/nonexistent/file.dxf"));
}

// Files written by ezdxf: every line, circle and arc of the model space arrives, mapped as ezdxf
// reports their coordinates; polylines, texts and layers do not disturb the import.
TEST(VectorDXF, FilesWrittenByEzdxf) {
    // Debian's interpreter, which python3-ezdxf installs into.
    if (qmtest::RunCommand("/usr/bin/python3 -c 'import ezdxf'") != 0) GTEST_SKIP() << "python3-ezdxf is not installed";
    qmtest::TempDir dir;
    const std::string file = dir.File("drawing.dxf");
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
    while (in >> kind) {
        SCOPED_TRACE(kind + " " + std::to_string(i));
        ASSERT_LT(i, v.ObjectCount());
        const int32_t h = v.GetObjFromIndex(i++);
        double a, b, c;
        in >> a >> b >> c;
        auto X = [&](double x) { return int32_t(std::trunc(x * s)); };
        auto Y = [&](double y) { return int32_t(H - std::trunc(y * s) - o); };
        if (kind == "LINE") {
            double d;
            in >> d;
            EXPECT_EQ(v.GetObjKind(h), vlkLINE);
            EXPECT_EQ(v.GetObjRect(h), (plat::TRect{X(a), Y(b), X(c), Y(d)}));
        } else {
            EXPECT_EQ(v.GetObjKind(h), kind == "ARC" ? vlkARC : vlkELLIPSE);
            EXPECT_EQ(v.GetObjRect(h), (plat::TRect{X(a - c), Y(b + c), X(a + c), Y(b - c)}));
        }
    }
    EXPECT_EQ(i, 4);
    EXPECT_EQ(v.ObjectCount(), 4);
}

}  // namespace
}  // namespace velbrin
