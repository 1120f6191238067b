// Channel extraction, shifting and reordering: hand-built pictures, the argument checks, the
// gate, and ImageMagick's channel separation and recombination.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlchannels.h"
#include "tests/imaging/proc/peersupport.h"
#include "tests/imaging/proc/proctestsupport.h"

namespace velbrin {
namespace {

using proctest::FinishLog;
using proctest::MakeRGB;
using proctest::PatternColor;

// TRGB holds blue first, so this helper lets expected colours be written in the usual red, green,
// blue order.
TRGB Rgb(uint8_t R, uint8_t G, uint8_t B) { return TRGB{B, G, R}; }
TRGB Grey(uint8_t V) { return TRGB{V, V, V}; }

std::unique_ptr<TVLBitmap> OneColour(TRGB C) {
    auto b = std::make_unique<TVLBitmap>(2, 2, vl24RGB);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) b->SetPixels_vl24RGB(x, y, C);
    return b;
}

// Channels are numbered in the byte order of TRGB: 0 is blue, 1 green and 2 red. An extracted
// channel comes back as a new vl24RGB picture with the value repeated in all three channels, hence
// the comparisons with Grey.
TEST(Channels, ExtractionOfColourChannelsAndHsvComponents) {
    auto b = MakeRGB(5, 4);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    auto red = proc.GetRGBChannel(5);  // above 2: red
    auto blue = proc.GetRGBChannel(0);
    ASSERT_TRUE(red && blue);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(red->GetPixels_vl24RGB(x, y), Grey(PatternColor(x, y, 0).r));
            EXPECT_EQ(blue->GetPixels_vl24RGB(x, y), Grey(PatternColor(x, y, 0).b));
        }
    // A negative channel yields no picture and no finish, so the count below stays at the two
    // successful extractions. Extraction does not edit the attached picture and takes no undo
    // entry.
    EXPECT_EQ(proc.GetRGBChannel(-1), nullptr);
    EXPECT_EQ(log.Finishes(), 2);
    EXPECT_EQ(proc.GetUndoCount(), 0);

    // Components are 0 for hue, 1 for saturation and 2 for value, each scaled to 0..255 so that it
    // fits a grey level.
    struct Case {
        TRGB Colour;
        int32_t Component;
        uint8_t Want;
    };
    // Hue 240 of pure blue -> Trunc(240 / 359 x 255) = 170; pure red hue 0; saturation and value
    // 99 -> 255; component 7 is the hue.
    for (const Case& k : {Case{Rgb(0, 0, 255), 0, 170}, Case{Rgb(0, 0, 255), 7, 170}, Case{Rgb(255, 0, 0), 0, 0},
                          Case{Rgb(255, 0, 0), 1, 255}, Case{Rgb(0, 0, 255), 2, 255}, Case{Grey(128), 1, 0}}) {
        auto one = OneColour(k.Colour);
        proc.SetAttachedVLBitmap(one.get());
        auto h = proc.GetHSVChannel(k.Component);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->GetPixels_vl24RGB(1, 1), Grey(k.Want)) << "component " << k.Component;
    }

    // All three at once into the caller's bitmaps, which take the picture's size.
    auto c = OneColour(Rgb(255, 0, 0));
    proc.SetAttachedVLBitmap(c.get());
    TVLBitmap r, g, bl, hue, sat, val;
    // The output bitmaps are passed red, green, blue, the reverse of the channel numbers that
    // GetRGBChannel takes.
    proc.GetRGBChannelAll(&r, &g, &bl);
    proc.GetHSVChannelAll(&hue, &sat, &val);
    EXPECT_EQ(r.GetWidth(), 2);
    EXPECT_EQ(r.GetPixels_vl24RGB(1, 1), Grey(255));
    EXPECT_EQ(g.GetPixels_vl24RGB(1, 1), Grey(0));
    EXPECT_EQ(bl.GetPixels_vl24RGB(0, 0), Grey(0));
    EXPECT_EQ(hue.GetPixels_vl24RGB(0, 0), Grey(0));
    EXPECT_EQ(sat.GetPixels_vl24RGB(0, 0), Grey(255));
    EXPECT_EQ(val.GetPixels_vl24RGB(0, 0), Grey(255));
}

// The methods work on vl24RGB. With automatic conversion off, a vl8g picture is turned away before
// any work, and the refusal shows as a null result, untouched output bitmaps and no finish.
TEST(Channels, ARefusedGateGivesNothingAndRaisesNoFinish) {
    auto grey = std::make_unique<TVLBitmap>(3, 3, vl8g);
    grey->Fill(7);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(grey.get());
    proc.SetAutoConvertFormat(false);
    EXPECT_EQ(proc.GetRGBChannel(1), nullptr);
    EXPECT_EQ(proc.GetHSVChannel(1), nullptr);
    // A size, format and value that no successful extraction from this 3 x 3 picture of sevens
    // would leave behind, so an output bitmap that was written to would be noticed.
    TVLBitmap r(1, 1, vl8g), g, b;
    r.SetPixels_vl8(0, 0, 42);
    proc.GetRGBChannelAll(&r, &g, &b);
    proc.GetHSVChannelAll(&r, &g, &b);
    EXPECT_EQ(r.GetPixelFormat(), vl8g);
    EXPECT_EQ(r.GetPixels_vl8(0, 0), 42);
    proc.ShiftChannel(1, 0, 0, 0);
    proc.DisposeChannels("RGB");
    EXPECT_EQ(log.Finishes(), 0);
    // With the conversion on the picture becomes vl24RGB and stays so.
    proc.SetAutoConvertFormat(true);
    // The same call that was refused above now succeeds. It converts the attached picture itself,
    // not a temporary copy, which is why the last check looks at grey.
    auto one = proc.GetRGBChannel(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->GetPixels_vl24RGB(2, 2), Grey(7));
    EXPECT_EQ(grey->GetPixelFormat(), vl24RGB);
}

TEST(Channels, ShiftMovesOneChannelWithFillOrRepeatedEdges) {
    auto b = MakeRGB(20, 3);
    TVelbrinProc proc(nullptr);
    FinishLog log(proc);
    proc.SetAttachedVLBitmap(b.get());
    // The arguments are the horizontal shift, the vertical shift, the channel and the fill. Red
    // moves right by 10: columns 0 to 9 take the fill 0, column 10 takes the old column 0, and
    // green and blue stay put.
    proc.ShiftChannel(10, 0, 2, 0);
    EXPECT_EQ(proc.GetUndoCaptions(0), "ShiftChannel");
    EXPECT_EQ(log.Finishes(), 1);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const TRGB p = b->GetPixels_vl24RGB(x, y), own = PatternColor(x, y, 0);
            EXPECT_EQ(p.r, x < 10 ? 0 : PatternColor(x - 10, y, 0).r) << x << "," << y;
            EXPECT_EQ(p.g, own.g);
            EXPECT_EQ(p.b, own.b);
        }
    // Fill -1 repeats the nearest edge pixel; upwards by 2 on green.
    auto c = MakeRGB(4, 5);
    // Row y takes the green of row y + 2, limited to the last row, 4. Rows 2, 3 and 4 therefore
    // all end up with the green of row 4.
    VLShift(*c, 0, -2, 1, -1);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(c->GetPixels_vl24RGB(x, y).g, PatternColor(x, std::min(y + 2, 4), 0).g);
    // Fill keeps its low byte; a shift beyond the picture fills all.
    auto d = MakeRGB(3, 2);
    // 0x1FF is cut to 0xFF. The shift is far wider than the three columns, so no source pixel
    // lands inside and the whole blue channel is fill.
    VLShift(*d, 100000, 0, 0, 0x1FF);
    EXPECT_EQ(d->GetPixels_vl24RGB(2, 1).b, 0xFF);
    // Channels outside 0..2 change nothing, and the method takes no undo entry for them.
    for (int32_t channel : {-1, 3}) {
        proc.ShiftChannel(1, 1, channel, 0);
        VLShift(*d, 1, 1, channel, 0);
    }
    // Both counts are still those of the single valid ShiftChannel call at the top; the refused
    // channels added neither an undo entry nor a finish.
    EXPECT_EQ(proc.GetUndoCount(), 1);
    EXPECT_EQ(log.Finishes(), 1);
}

// The first three letters, in either case, name the sources of blue, green and red in that order,
// so BGR changes nothing. With gRbx, blue takes green's 20, green takes red's 10 and red keeps
// blue's 30; the fourth letter is ignored. Fewer than three letters, or a wrong one among the
// first three, refuses the whole order.
TEST(Channels, DisposeReordersByLettersAndRefusesBadOrders) {
    struct Case {
        const char* Order;
        TRGB Want;  // of the pixel (r, g, b) = (10, 20, 30)
    };
    for (const Case& k : {Case{"BGR", Rgb(10, 20, 30)}, Case{"bgr", Rgb(10, 20, 30)}, Case{"RGB", Rgb(30, 20, 10)},
                          Case{"BBB", Grey(30)}, Case{"gRbx", Rgb(30, 10, 20)}, Case{"RG", Rgb(10, 20, 30)},
                          Case{"XYZ", Rgb(10, 20, 30)}, Case{"", Rgb(10, 20, 30)}, Case{"RGX", Rgb(10, 20, 30)}}) {
        auto b = OneColour(Rgb(10, 20, 30));
        TVelbrinProc proc(nullptr);
        FinishLog log(proc);
        proc.SetAttachedVLBitmap(b.get());
        proc.DisposeChannels(k.Order);
        EXPECT_EQ(b->GetPixels_vl24RGB(1, 0), k.Want) << k.Order;
        // Covers just the refused orders in the table above: those too short, XYZ and RGX. A new
        // row with another bad order has to be added here too. BGR counts as valid: it leaves the
        // pixels as they were but still takes an undo entry and raises a finish.
        const bool valid = std::string(k.Order).size() >= 3 && std::string(k.Order).substr(0, 3) != "XYZ" &&
                           std::string(k.Order) != "RGX";
        EXPECT_EQ(proc.GetUndoCount(), valid ? 1 : 0) << k.Order;
        EXPECT_EQ(log.Finishes(), valid ? 1 : 0) << k.Order;
    }
}

TEST(ChannelsPeer, SeparationAndReorderingAgreeExactlyWithImageMagick) {
    REQUIRE_IMAGEMAGICK();
    qmtest::TempDir dir;
    auto b = std::make_unique<TVLBitmap>(41, 9, vl24RGB);
    // A linear congruential generator with a fixed seed, wrapping at 32 bits, gives the same
    // picture on every run. The lowest byte is left out because the low bits of such a generator
    // repeat after short periods.
    uint32_t s = 7;
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 41; ++x) {
            s = s * 1664525u + 1013904223u;
            b->SetPixels_vl24RGB(x, y, TRGB{uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 24)});
        }
    const std::string in = dir.File("in.ppm");
    // ImageMagick reads this file for all the conversions below, so it must hold the picture
    // before any reordering.
    peertest::WritePnm(in, *b);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(b.get());
    struct Separate {
        const char* Letter;
        int32_t Channel;
    };
    for (const Separate& k : {Separate{"R", 2}, Separate{"G", 1}, Separate{"B", 0}}) {
        ASSERT_TRUE(peertest::Convert(in, std::string("-channel ") + k.Letter + " -separate", dir.File("sep.pgm")));
        auto want = peertest::ReadPnm(dir.File("sep.pgm"));
        auto ours = proc.GetRGBChannel(k.Channel);
        ASSERT_TRUE(want && ours);
        ours->SetPixelFormat(vl8g);  // three equal channels: the grey conversion keeps the value
        EXPECT_TRUE(proctest::SameImage(*ours, *want)) << k.Letter;
    }
    // Swapping the first and third separated planes exchanges red and blue, which is what the
    // order RGB does, since its first letter feeds blue.
    ASSERT_TRUE(peertest::Convert(in, "-separate -swap 0,2 -combine", dir.File("swap.ppm")));
    auto swapped = peertest::ReadPnm(dir.File("swap.ppm"));
    auto copy = std::make_unique<TVLBitmap>();
    // DisposeChannels reorders the attached picture in place. The copy takes that change, so b
    // still has its blue channel where the BBB step expects it.
    copy->Assign(b.get());
    proc.SetAttachedVLBitmap(copy.get());
    proc.DisposeChannels("RGB");
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(proctest::SameImage(*copy, *swapped));
    ASSERT_TRUE(peertest::Convert(in, "-channel B -separate", dir.File("blue.pgm")));
    auto blue = peertest::ReadPnm(dir.File("blue.pgm"));
    proc.SetAttachedVLBitmap(b.get());
    proc.DisposeChannels("BBB");
    // BBB has made the three channels equal, so reducing b to grey keeps the blue values and
    // matches the one-channel file. This step overwrites b and has to come last.
    b->SetPixelFormat(vl8g);
    ASSERT_TRUE(blue);
    EXPECT_TRUE(proctest::SameImage(*b, *blue));
}

}  // namespace
}  // namespace velbrin
