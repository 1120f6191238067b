// The processing component and the clipboard, on a view with a selection: cut, crop and clear
// against hand-computed pixels and undone; the private raw record and the standard picture;
// pasting at a point, into a selection, and damaged clipboard data ignored; metafiles pasted
// whole, and damaged ones refused. Between processes on a virtual X display: a copied selection
// read by xclip as PNG, and a PNG and an enhanced metafile put on the clipboard by xclip pasted
// here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldib.h"
#include "imaging/core/vlmask.h"
#include "imaging/io/velbrinio.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/view/velbrinview.h"
#include "platform/gdi/metafile.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "tests/imaging/view/viewtestscene.h"
#include "tests/support/emfbuilder.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmfbuilder.h"

using namespace velbrin;
using velbrin::testing::ViewScene;

namespace {

constexpr plat::TColor ClipBack = 0x00302010;  // red 0x10, green 0x20, blue 0x30
// The same colour in the other byte order: TRGB is listed as blue, green, red, while a TColor has
// red in its lowest byte.
constexpr TRGB ClipBackRGB{0x30, 0x20, 0x10};

// Pixel (x, y) of the 8 x 6 test picture: red 10 x, green 20 y, blue 7.
TRGB Picture(int32_t x, int32_t y) { return TRGB{7, uint8_t(20 * y), uint8_t(10 * x)}; }

bool Same(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A 200 x 200 view holding the 8 x 6 test picture, with a clipboard in memory in place of the
// current one, so the tests neither read nor disturb the desktop's. Each scene starts with the
// picture intact, no selection and no undo entry.
struct ClipScene : ViewScene {
    plat::TMemoryClipboard Board;
    plat::TClipboard* Previous;
    TVelbrinProc* Proc;
    ClipScene() : ViewScene(200, 200, plat::ssNone) {
        Previous = plat::SetClipboard(&Board);
        TVLBitmap& b = *View->GetVLBitmap();
        b.Allocate(8, 6, vl24RGB);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x) b.SetPixels_vl24RGB(x, y, Picture(x, y));
        // Pixels taken away by a cut or a clear are filled with this colour, and so are the
        // unselected ones in a copied standard picture.
        View->SetBackGround(ClipBack);
        // Makes the coordinates of the selections below image pixels rather than positions in the
        // view.
        View->SetSelectionBase(vlsbBitmap);
        View->Update();
        Proc = View->GetVelbrinProc();
        // The picture was written straight into the bitmap, past the processing component, so the
        // undo list is still empty when a test begins.
        Proc->SetUndoLimit(5);
    }
    // The destructor's body runs before the members are destroyed, so the earlier clipboard is
    // back in place while Board still exists. Two scenes in one test are destroyed in reverse
    // order, and each puts back the clipboard it found.
    ~ClipScene() { plat::SetClipboard(Previous); }
    TVLBitmap& B() { return *View->GetVLBitmap(); }
    // Every pixel of the image is Expected(x, y).
    template <typename F>
    int Mismatches(F Expected) {
        // All wrong pixels are counted, but only the first three are reported, which keeps a
        // completely wrong image from flooding the log. The loops cover the image at its present
        // size, so the size itself has to be checked separately.
        int wrong = 0;
        for (int32_t y = 0; y < B().GetHeight(); ++y)
            for (int32_t x = 0; x < B().GetWidth(); ++x)
                if (!Same(B().GetPixels_vl24RGB(x, y), Expected(x, y)) && ++wrong < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        return wrong;
    }
};

TEST(ProcClipboard, CutClearAndCropAgainstHandComputedPixels) {
    // A rectangle x 2..4, y 1..2 selected.
    auto inRect = [](int32_t x, int32_t y) { return x >= 2 && x <= 4 && y >= 1 && y <= 2; };
    {
        ClipScene s;
        // The right and bottom edges are exclusive: 2, 1, 5, 3 selects x 2..4 and y 1..2, which is
        // 3 x 2 pixels.
        s.View->Select(2, 1, 5, 3, vlspReplace);
        // The argument asks for the raw record in addition to the standard picture.
        s.Proc->SelCutToClip(true);
        EXPECT_EQ(s.Mismatches([&](int32_t x, int32_t y) { return inRect(x, y) ? ClipBackRGB : Picture(x, y); }), 0);
        EXPECT_EQ(s.Proc->GetUndoCaptions(0), "SelCutToClip");
        // The clipboard holds the cut pixels, both as the standard picture and the raw record.
        TVLBitmap dib, raw;
        std::vector<uint8_t> data;
        ASSERT_TRUE(s.Board.GetData(plat::CF_DIB, data));
        _CopyDIB2BitmapEx(data.data(), data.size(), dib);
        ASSERT_TRUE(s.Board.GetData(plat::RegisterClipboardFormat("VELBRIN RAW FORMAT"), data));
        ASSERT_TRUE(raw.LoadRAWFromBufferOrStream(data.data(), int64_t(data.size()), nullptr));
        // Opposite corners are compared, so a picture that is upside down, mirrored or shifted by
        // a pixel fails. Clipboard pixel (0, 0) is image pixel (2, 1), with red and green 20; (2,
        // 1) is image pixel (4, 2), with both 40.
        for (TVLBitmap* c : {&dib, &raw}) {
            ASSERT_EQ(c->GetWidth(), 3);
            ASSERT_EQ(c->GetHeight(), 2);
            EXPECT_TRUE(Same(c->GetPixels_vl24RGB(0, 0), Picture(2, 1)));
            EXPECT_TRUE(Same(c->GetPixels_vl24RGB(2, 1), Picture(4, 2)));
        }
        s.Proc->Undo();
        EXPECT_EQ(s.Mismatches(Picture), 0);
    }
    {
        ClipScene s;
        s.View->SelectEllipse(4, 3, 4, 4, vlspReplace);
        TVLMask mask;
        // The mask is copied before the clear, so that the expected pixels do not depend on what
        // the operation does to the view's own mask.
        mask.Assign(s.View->SelectionMask());
        s.Proc->ClearSel();
        EXPECT_EQ(s.Mismatches([&](int32_t x, int32_t y) { return mask.GetPixel(x, y) ? ClipBackRGB : Picture(x, y); }),
                  0);
        EXPECT_EQ(s.Proc->GetUndoCaptions(0), "ClearSel");
        s.Proc->Undo();
        EXPECT_EQ(s.Mismatches(Picture), 0);
    }
    {
        ClipScene s;
        s.View->Select(2, 1, 5, 3, vlspReplace);
        s.Proc->CropSel();
        ASSERT_EQ(s.B().GetWidth(), 3);
        ASSERT_EQ(s.B().GetHeight(), 2);
        // A rectangle fills its whole box, so no pixel has to be masked out and the crop adds no
        // alpha channel.
        EXPECT_FALSE(s.B().GetHasAlphaChannel());
        // The crop moves the origin: pixel (0, 0) of the new image is (2, 1) of the old one.
        EXPECT_EQ(s.Mismatches([](int32_t x, int32_t y) { return Picture(x + 2, y + 1); }), 0);
        EXPECT_EQ(s.Proc->GetUndoCaptions(0), "CropSel");
        s.Proc->Undo();
        // Undo has to bring back the old size as well as the pixels.
        ASSERT_EQ(s.B().GetWidth(), 8);
        EXPECT_EQ(s.Mismatches(Picture), 0);
    }
    {
        // Without a selection the cut does nothing at all; the clear still saves an undo entry.
        ClipScene s;
        s.Proc->SelCutToClip(true);
        EXPECT_EQ(s.Proc->GetUndoCount(), 0);
        EXPECT_FALSE(s.Board.HasFormat(plat::CF_DIB));
        int finished = 0;
        // Attached after the cut, so it counts the clear alone. The clear reports its end once
        // even though no pixel has changed.
        s.Proc->OnFinishWork = [&](plat::TObject*) { ++finished; };
        s.Proc->ClearSel();
        EXPECT_EQ(s.Proc->GetUndoCount(), 1);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(s.Mismatches(Picture), 0);
    }
}

TEST(ProcClipboard, RawRecordKeepsFormatAndAlphaTheStandardPictureDoesNot) {
    ClipScene s;
    // 77 is neither transparent nor opaque, so it cannot be mistaken for a value filled in by
    // default.
    s.B().SetAlpha(1, 1, 77);
    s.Proc->CopyToClipboard(false);
    // Without the argument only the standard picture is copied, and the private format stays
    // absent.
    EXPECT_FALSE(s.Board.HasFormat(plat::RegisterClipboardFormat("VELBRIN RAW FORMAT")));
    s.Proc->CopyToClipboard(true);
    // The picture is replaced by a 2 x 2 image in another pixel format before the paste. The size,
    // format and alpha value found afterwards must then have come from the clipboard and not from
    // what was left in place.
    s.B().Allocate(2, 2, vl8g);
    s.Proc->PasteFromClipboard();
    EXPECT_EQ(s.Proc->GetUndoCaptions(0), "PasteFromClipboard");
    ASSERT_EQ(s.B().GetWidth(), 8);
    EXPECT_EQ(s.B().PixelFormat(), vl24RGB);
    EXPECT_EQ(s.B().GetAlpha(1, 1), 77);
    EXPECT_EQ(s.Mismatches(Picture), 0);
}

TEST(ProcClipboard, SelectionCopyShowsBackgroundInTheDibAndBlackInTheRecord) {
    ClipScene s;
    // An ellipse leaves unselected pixels in the corners of its box. Those are the ones the two
    // clipboard formats fill differently.
    s.View->SelectEllipse(4, 3, 6, 6, vlspReplace);
    TVLMask& m = *s.View->SelectionMask();
    s.Proc->SelCopyToClip(true);
    std::vector<uint8_t> data;
    TVLBitmap dib, raw;
    ASSERT_TRUE(s.Board.GetData(plat::CF_DIB, data));
    _CopyDIB2BitmapEx(data.data(), data.size(), dib);
    ASSERT_TRUE(s.Board.GetData(plat::RegisterClipboardFormat("VELBRIN RAW FORMAT"), data));
    ASSERT_TRUE(raw.LoadRAWFromBufferOrStream(data.data(), int64_t(data.size()), nullptr));
    // The mask's bounds are inclusive, hence the added one. What is copied is the selection's box
    // and not the whole image.
    ASSERT_EQ(dib.GetWidth(), m.X2 - m.X1 + 1);
    for (int32_t y = m.Y1; y <= m.Y2; ++y)
        for (int32_t x = m.X1; x <= m.X2; ++x) {
            // Clipboard pixel (0, 0) is image pixel (X1, Y1). Outside the mask the standard
            // picture, which has to look right in other programs, shows the view's background,
            // while the raw record holds black.
            const bool in = m.GetPixel(x, y) != 0;
            EXPECT_TRUE(Same(dib.GetPixels_vl24RGB(x - m.X1, y - m.Y1), in ? Picture(x, y) : ClipBackRGB));
            EXPECT_TRUE(Same(raw.GetPixels_vl24RGB(x - m.X1, y - m.Y1), in ? Picture(x, y) : TRGB{0, 0, 0}));
        }
}

TEST(ProcClipboard, PointPasteClipsAtTheEdgesAndNamesThePoint) {
    ClipScene s;
    TVLBitmap big;
    big.Allocate(50, 50, vl24RGB);
    // Each pixel's blue and green tell its own column and row, so a pasted pixel shows exactly
    // where it came from.
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 50; ++x) big.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), 200});
    // The buffer has to have its full size before the call, which writes into it; CalcRAWSize
    // gives that size. With no stream passed, the record goes to the buffer.
    std::vector<uint8_t> rec(size_t(big.CalcRAWSize()));
    big.SaveRAWToBufferOrStream(rec.data(), int64_t(rec.size()), nullptr);
    s.Board.SetData(plat::RegisterClipboardFormat("VELBRIN RAW FORMAT"), rec);
    s.Proc->PointPasteFromClip(-10, -44, false);
    // The point goes into the undo caption as it was asked for, negative numbers included, not as
    // clipped to the image.
    EXPECT_EQ(s.Proc->GetUndoCaptions(0), "PointPasteFromClip -10,-44");
    // Rows 44..49 of the picture's columns 10..17 lie on the image.
    EXPECT_EQ(s.Mismatches([](int32_t x, int32_t y) { return TRGB{uint8_t(x + 10), uint8_t(y + 44), 200}; }), 0);
}

TEST(ProcClipboard, SelectionPasteStretchesThroughTheMask) {
    ClipScene s;
    TVLBitmap two;
    two.Allocate(2, 1, vl24RGB);
    two.SetPixels_vl24RGB(0, 0, TRGB{1, 1, 1});
    two.SetPixels_vl24RGB(1, 0, TRGB{2, 2, 2});
    // Only the standard picture is on the clipboard here, so the paste has to manage without a raw
    // record.
    s.Board.SetData(plat::CF_DIB, _CopyBitmaptoDIBEx(two, 0, 0, 0, 0).Bytes());
    s.View->Select(2, 1, 6, 3, vlspReplace);  // 4 x 2: left half takes pixel 0, right half pixel 1
    s.Proc->SelPasteFromClip(false);
    EXPECT_EQ(s.Proc->GetUndoCaptions(0), "SelPasteFromClip");
    // The picture's single row fills both selected rows, and its two pixels are each two columns
    // wide: x 2 and 3, then x 4 and 5. Pixels outside the selection keep their old values.
    EXPECT_EQ(s.Mismatches([](int32_t x, int32_t y) {
        if (x >= 2 && x <= 5 && y >= 1 && y <= 2) return x < 4 ? TRGB{1, 1, 1} : TRGB{2, 2, 2};
        return Picture(x, y);
    }),
              0);
}

TEST(ProcClipboard, DamagedClipboardDataIsIgnoredWithoutAnUndoEntry) {
    ClipScene s;
    std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(s.B(), 0, 0, 0, 0).Bytes();
    // Six rows of eight 24-bit pixels take 144 bytes, so data that stops at 50 bytes ends before
    // its pixels do.
    std::vector<uint8_t> cut(dib.begin(), dib.begin() + 50);
    std::vector<uint8_t> huge = dib;
    // The width is a little-endian number at offset 4. Setting its three low bytes makes it
    // 0x7F7F7F, over eight million and still positive, so a test for a negative width alone would
    // not stop it.
    huge[4] = huge[5] = huge[6] = 0x7F;  // width far beyond the pixels
    for (const auto& d : {cut, huge, std::vector<uint8_t>{1, 2, 3}}) {
        s.Board.Clear();
        s.Board.SetData(plat::CF_DIB, d);
        // The same bytes go in under both formats; otherwise a paste could pass over one damaged
        // entry and find nothing under the other, leaving one of the two readers untried.
        s.Board.SetData(plat::RegisterClipboardFormat("VELBRIN RAW FORMAT"), std::vector<uint8_t>(d.begin(), d.end()));
        s.Proc->PasteFromClipboard();
        s.Proc->PointPasteFromClip(0, 0, true);
        // The paste into a selection needs one to get as far as reading the clipboard. It is
        // removed again so that the next round starts without it.
        s.View->Select(1, 1, 3, 3, vlspReplace);
        s.Proc->SelPasteFromClip(true);
        s.View->DeSelect();
        // One scene serves all the rounds, so an entry left by any earlier paste would still be
        // counted here.
        EXPECT_EQ(s.Proc->GetUndoCount(), 0);
        EXPECT_EQ(s.Mismatches(Picture), 0);
    }
}

// An enhanced metafile of 40 x 20 reference pixels (4 per millimetre): a red square over its
// left half, the right half unpainted.
std::vector<uint8_t> HalfRedEmf() {
    qmtest::TEmfBuilder e;
    // Colours in a metafile have red in the lowest byte, so 0x0000FF is pure red.
    e.SolidBrush(1, 0x0000FF);
    e.Select(1);
    // The high bit names a stock object instead of one from the file's own table, and 8 is the
    // null pen. An outline would paint the square's edge in another colour and could reach over
    // the middle.
    e.Select(0x80000008);  // no outline
    e.Rectangle(0, 0, 20, 20);
    return e.Bytes(40, 20);
}

// The same as a classic metafile of 20 x 10 pixels at 96 per inch.
std::vector<uint8_t> HalfRedWmf() {
    qmtest::TWmfBuilder w;
    // A classic metafile numbers its objects from 0 in the order they are made: the brush is 0 and
    // the pen is 1. Pen style 5 is the null pen, again for no outline.
    w.SolidBrush(0x0000FF);
    w.Select(0);
    w.Pen(5, 0, 0);
    w.Select(1);
    w.Rectangle(0, 0, 10, 10);
    return w.Bytes(20, 10, 96);
}

// B is a picture of the metafile's own size, red and opaque on its left side, transparent on
// its right.
void ExpectHalfRed(TVLBitmap& B, const std::vector<uint8_t>& Metafile) {
    // The expected size is read from the metafile instead of being written down, so one check
    // serves both kinds. A failed ASSERT here leaves only this function and not the test that
    // called it.
    plat::TMetafile m;
    m.LoadFromBytes(Metafile);
    ASSERT_EQ(B.GetWidth(), m.Width());
    ASSERT_EQ(B.GetHeight(), m.Height());
    EXPECT_EQ(B.PixelFormat(), vl24RGB);
    const int32_t w = B.GetWidth(), h = B.GetHeight();
    ASSERT_TRUE(B.GetHasAlphaChannel());
    EXPECT_TRUE(Same(B.GetPixels_vl24RGB(1, 1), TRGB{0, 0, 255}));
    EXPECT_EQ(B.GetAlpha(1, 1), 255);
    // The points next to the middle keep two pixels away from it, so rounding of the edge does not
    // matter. In a picture of 20 x 10 they are (8, 8), opaque, and (12, 1), transparent.
    EXPECT_EQ(B.GetAlpha(w / 2 - 2, h - 2), 255);
    EXPECT_EQ(B.GetAlpha(w / 2 + 2, 1), 0);
    EXPECT_EQ(B.GetAlpha(w - 1, h - 1), 0);
}

TEST(ProcClipboard, AMetafileIsPastedWholeAtItsOwnSizeAndNowhereElse) {
    // Each kind gets a scene of its own, with nothing else on the clipboard, so no other format
    // can stand in for the metafile.
    for (const auto& [format, bytes] :
         {std::pair{plat::CF_ENHMETAFILE, HalfRedEmf()}, std::pair{plat::CF_METAFILEPICT, HalfRedWmf()}}) {
        SCOPED_TRACE(format);
        ClipScene s;
        s.Board.SetData(format, bytes);
        // Only the whole-image paste takes a metafile.
        s.Proc->PointPasteFromClip(0, 0, false);
        s.View->Select(1, 1, 3, 3, vlspReplace);
        s.Proc->SelPasteFromClip(false);
        // Checked before the whole-image paste, which does add an entry: the point and selection
        // pastes must have left both the undo list and the pixels alone.
        EXPECT_EQ(s.Proc->GetUndoCount(), 0);
        EXPECT_EQ(s.Mismatches(Picture), 0);
        s.View->DeSelect();
        s.Proc->PasteFromClipboard();
        EXPECT_EQ(s.Proc->GetUndoCaptions(0), "PasteFromClipboard");
        ExpectHalfRed(s.B(), bytes);
        s.Proc->Undo();
        EXPECT_EQ(s.Mismatches(Picture), 0);
    }
}

// Unlike a damaged standard picture, which is ignored in silence, a damaged metafile makes the
// paste throw, with a message that gives the cause. In both cases the image and the undo list stay
// as they were.
TEST(ProcClipboard, ADamagedMetafileIsRefusedWithItsReasonAndChangesNothing) {
    const std::vector<uint8_t> emf = HalfRedEmf();
    qmtest::TEmfBuilder nothing;  // a frame far beyond any picture, with nothing drawn in it
    qmtest::TEmfBuilder runaway;  // a record that claims more bytes than the file holds
    // Bytes 4 to 7 are the record's size, little-endian: 0xFFF0 or 65520, where only twelve bytes
    // are given.
    runaway.Raw({43, 0, 0, 0, 0xF0, 0xFF, 0, 0, 1, 0, 0, 0});
    // The cuts are placed to stop the reader at different stages. An enhanced metafile's header
    // takes at least 88 bytes, so 60 end inside it, while dropping the last 40 leaves the header
    // whole and breaks the records.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"not a metafile", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"cut inside its header", std::vector<uint8_t>(emf.begin(), emf.begin() + 60)},
        {"cut inside its records", std::vector<uint8_t>(emf.begin(), emf.end() - 40)},
        {"huge and empty", nothing.Bytes(2000000, 2000000)},
        {"a record past the end", runaway.Bytes(40, 20)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ClipScene s;
        s.Board.SetData(plat::CF_ENHMETAFILE, bytes);
        // Caught by hand because the message is examined as well as the type. An exception of
        // another type is not caught here and fails the test.
        try {
            s.Proc->PasteFromClipboard();
            ADD_FAILURE() << "pasted";
        } catch (const plat::EInvalidGraphic& e) {
            const std::string what = e.what();
            const std::string lead = "The clipboard's metafile cannot be pasted: ";
            // The fixed opening is compared by itself and the length after it, so the reason's
            // wording can change without breaking the test.
            EXPECT_EQ(what.substr(0, lead.size()), lead);
            EXPECT_GT(what.size(), lead.size()) << "no reason given";
        }
        EXPECT_EQ(s.Proc->GetUndoCount(), 0);
        EXPECT_EQ(s.Mismatches(Picture), 0);
    }
}

TEST(ProcClipboard, BetweenProcessesThroughTheDesktopClipboard) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("xclip");
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    const std::string& d = dir.Path();
    // The picture another program puts on the clipboard: 3 x 2 pixels.
    ASSERT_EQ(qmtest::RunCommand("convert -size 3x2 xc:'rgb(200,10,20)' -fill 'rgb(5,6,7)' -draw 'point 1,1' '" + d +
                                 "/other.png'"),
              0);
    // The helper program copies, xclip reads; xclip puts a picture on the clipboard, the helper
    // pastes it.
    const std::string helper = "'" QM_CLIP_HELPER "' ";
    // On X the program that copied has to stay alive to serve the clipboard, so the helper runs in
    // the background. The ready file tells the script that the copy is on offer, and the quit file
    // lets the helper go once xclip has read it. Only then does xclip take the clipboard over for
    // the second half.
    std::ostringstream script;
    script << helper << "copy '" << d << "' >/dev/null 2>&1 &\npid=$!\n"
           << "qm_wait 'the copying helper to report its copy in the ready file' test -f '" << d << "/ready'\n"
           << "xclip -selection clipboard -t TARGETS -o > '" << d << "/targets.txt'\n"
           << "xclip -selection clipboard -t image/png -o > '" << d << "/copied.png'\n"
           << "touch '" << d << "/quit'\nwait $pid\npid=\n"
           << "xclip -selection clipboard -t image/png -i '" << d << "/other.png'\n"
           << helper << "paste '" << d << "' >/dev/null 2>&1\n";
    ASSERT_EQ(qmtest::RunOnVirtualDisplay(dir, script.str(), "640x480x24"), "");

    std::string targets;
    // Reading up to a zero byte, which the list of types does not contain, takes in the whole file
    // and not just its first line.
    std::getline(std::ifstream(d + "/targets.txt"), targets, '\0');
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    // The PNG is turned into a plain 8-bit pixel file, the form that ReadPpm takes.
    ASSERT_EQ(qmtest::RunCommand("convert '" + d + "/copied.png' -depth 8 '" + d + "/copied.ppm'"), 0);
    qmtest::TPpmImage copied;
    ASSERT_TRUE(qmtest::ReadPpm(d + "/copied.ppm", copied));
    ASSERT_EQ(copied.W, 3);
    ASSERT_EQ(copied.H, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // The helper copies the same 3 x 2 selection as the cut test, so the picture's origin
            // is again image pixel (2, 1).
            const TRGB e = Picture(x + 2, y + 1);
            // At gives red in the highest byte, the reverse of a TColor. Pixel (0, 0), with red
            // 20, green 20 and blue 7, is 0x141407.
            EXPECT_EQ(copied.At(x, y), uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b) << x << "," << y;
        }

    qmtest::TPpmImage pasted;
    ASSERT_TRUE(qmtest::ReadPpm(d + "/pasted.ppm", pasted));
    ASSERT_EQ(pasted.W, 3);
    ASSERT_EQ(pasted.H, 2);
    // 0xC80A14 is the ground of 200, 10, 20. The differing pixel sits at (1, 1), off the vertical
    // centre, so a picture pasted upside down would show it in the wrong row.
    EXPECT_EQ(pasted.At(0, 0), 0xC80A14u);
    EXPECT_EQ(pasted.At(1, 1), 0x050607u);
    EXPECT_EQ(pasted.At(2, 1), 0xC80A14u);
}

TEST(ProcClipboard, AMetafileFromAnotherProgramIsPastedWhole) {
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("xclip");
    qmtest::TempDir dir;
    const std::string& d = dir.Path();
    const std::vector<uint8_t> emf = HalfRedEmf();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the script reads it.
    std::ofstream(d + "/other.emf", std::ios::binary)
        .write(reinterpret_cast<const char*>(emf.data()), std::streamsize(emf.size()));
    // xclip keeps serving the clipboard in the background until another owner takes it; the
    // paste waits until the type is on offer.
    std::ostringstream script;
    script << "xclip -selection clipboard -t image/x-emf -i '" << d << "/other.emf'\n"
           << "qm_wait 'xclip to offer image/x-emf' sh -c \"xclip -selection clipboard -t TARGETS -o 2>/dev/null | "
           << "grep -q image/x-emf\"\n"
           << "'" QM_CLIP_HELPER "' paste '" << d << "' >/dev/null 2>&1\n";
    ASSERT_EQ(qmtest::RunOnVirtualDisplay(dir, script.str(), "640x480x24"), "");

    plat::TMetafile m;
    m.LoadFromBytes(emf);
    qmtest::TPpmImage pasted;
    ASSERT_TRUE(qmtest::ReadPpm(d + "/pasted.ppm", pasted));
    // The helper runs in another process and under another display, yet the pasted picture has to
    // have the size that this process works out for the same bytes.
    ASSERT_EQ(pasted.W, m.Width());
    ASSERT_EQ(pasted.H, m.Height());
    // The brush was given as 0x0000FF, with red lowest; read back here with red highest, the same
    // colour is 0xFF0000.
    EXPECT_EQ(pasted.At(1, 1), 0xFF0000u);
    // Its right half is transparent: the alpha picture is 0 there and 255 on the left.
    std::ifstream alpha(d + "/alpha.pgm", std::ios::binary);
    ASSERT_TRUE(alpha) << "the paste brought no alpha channel";
    std::string magic;
    int w = 0, h = 0, max = 0;
    alpha >> magic >> w >> h >> max;
    // One whitespace character separates the header from the samples. It has to be skipped by
    // hand, since an unformatted read would take it as the first sample and shift all the others.
    alpha.get();
    ASSERT_EQ(w, pasted.W);
    std::vector<char> a(size_t(w) * size_t(h));
    alpha.read(a.data(), std::streamsize(a.size()));
    // Both samples are in row 1: w + 1 is column 1 and 2 * w - 2 is the last column but one. The
    // cast is needed because char may be signed, and 255 would then read as -1.
    EXPECT_EQ(uint8_t(a[size_t(w) + 1]), 255);
    EXPECT_EQ(uint8_t(a[size_t(w) + size_t(w) - 2]), 0);
}

}  // namespace

namespace {

TEST(ProcClipboard, StretchPasteFillsTheBoxAndMergedAlphaLeavesTransparentPixelsOut) {
    ClipScene s;
    TVLBitmap one;
    one.Allocate(1, 1, vl24RGB);
    one.SetPixels_vl24RGB(0, 0, TRGB{5, 5, 5});
    s.Board.SetData(plat::CF_DIB, _CopyBitmaptoDIBEx(one, 0, 0, 0, 0).Bytes());
    // An ellipse is selected because its box has corners outside the mask. The stretched paste
    // fills those too, so the expected area is the box and not the mask.
    s.View->SelectEllipse(4, 3, 6, 6, vlspReplace);
    TVLMask& m = *s.View->SelectionMask();
    s.Proc->SelPasteFromClipStretch(false);
    EXPECT_EQ(s.Proc->GetUndoCaptions(0), "SelPasteFromClipStretch");
    EXPECT_EQ(s.Mismatches([&](int32_t x, int32_t y) {
        // The bounds are read from the view's live mask after the paste, so the check also relies
        // on the paste leaving the selection where it was.
        return x >= m.X1 && x <= m.X2 && y >= m.Y1 && y <= m.Y2 ? TRGB{5, 5, 5} : Picture(x, y);
    }),
              0);

    // A raw picture with a transparent pixel pasted at a point with MergeAlpha.
    ClipScene t;
    TVLBitmap two;
    two.Allocate(2, 1, vl24RGB);
    two.SetPixels_vl24RGB(0, 0, TRGB{1, 1, 1});
    two.SetPixels_vl24RGB(1, 0, TRGB{2, 2, 2});
    // Only the second pixel is made transparent; the first stays opaque and has to arrive
    // unchanged.
    two.SetAlpha(1, 0, 0);
    std::vector<uint8_t> rec(size_t(two.CalcRAWSize()));
    two.SaveRAWToBufferOrStream(rec.data(), int64_t(rec.size()), nullptr);
    // The picture goes in as a raw record because that format keeps the alpha values the merge
    // depends on.
    t.Board.SetData(plat::RegisterClipboardFormat("VELBRIN RAW FORMAT"), rec);
    t.Proc->PointPasteFromClip(3, 2, true);
    // The two pixels fall on (3, 2) and (4, 2). The second has alpha 0, so (4, 2) keeps its old
    // value, red and green 40 and blue 7.
    EXPECT_EQ(t.Mismatches([](int32_t x, int32_t y) { return x == 3 && y == 2 ? TRGB{1, 1, 1} : Picture(x, y); }), 0);
}

}  // namespace
