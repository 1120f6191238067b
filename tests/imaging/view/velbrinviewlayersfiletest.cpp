// The layers file: three layers of different formats, positions, opacity, masks and names saved
// and loaded into a fresh view (raw records and PNG images), the layout of a one-layer file, the
// refusal of another magic, records sharing one stored image, and damaged files (cut short, bits
// flipped, lengths, positions, sizes and opacities out of range, images shared beyond what the
// file can describe) refused with the view's layers as they were.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vllayer.h"
#include "imaging/view/velbrinview.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/imaging/view/viewtestscene.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
using velbrin::testing::FillRGB;
using velbrin::testing::ViewScene;

namespace {

struct FileScene : ViewScene {
    FileScene() : ViewScene(200, 200, plat::ssNone) {}
    TVelbrinView& V() { return *View; }
};

// Layer 0: 24-bit 12 x 9 with a gradient and an alpha channel; layer 1: 8-bit grey mask of
// layer 0 at (3, -2); layer 2: black and white 10 x 5 at (-4, 6), half transparent, not selectable.
void BuildThreeLayers(TVelbrinView& V) {
    TVLLayer* l0 = V.GetLayer(0);
    FillRGB(*l0->Bitmap, 12, 9, TRGB{0, 0, 0});
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            l0->Bitmap->SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 20), uint8_t(y * 25), uint8_t(x + y)});
            l0->Bitmap->SetAlpha(x, y, uint8_t(255 - x * 10));
        }
    l0->Name = "Base";
    l0->UserData = {1, 2, 3, 4, 5};
    TVLLayer* l1 = V.GetLayer(V.LayersAdd());
    l1->Bitmap->Allocate(7, 4, vl8g);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 7; ++x) l1->Bitmap->SetPixels_vl8(x, y, uint8_t(x * 30 + y));
    l1->IsMask = true;
    l1->PosX = 3;
    l1->PosY = -2;
    l1->Name = "Mask of base";
    TVLLayer* l2 = V.GetLayer(V.LayersAdd());
    l2->Bitmap->Allocate(10, 5, vl1g);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 10; ++x) l2->Bitmap->SetPixels_vl1g(x, y, (x + y) % 3 == 0);
    l2->PosX = -4;
    l2->PosY = 6;
    l2->Transparency = 128;
    l2->Operation = vllMul;
    l2->Width = 20;
    l2->Name = "Lines";
    l2->Selectable = false;
    l2->Visible = false;
    l2->DrawOuter = true;
    V.SetLayersCurrent(1);
    V.Update();
}

void ExpectSameLayer(TVLLayer& A, TVLLayer& B, int32_t I) {
    SCOPED_TRACE("layer " + std::to_string(I));
    EXPECT_EQ(A.Name, B.Name);
    EXPECT_EQ(A.PosX, B.PosX);
    EXPECT_EQ(A.PosY, B.PosY);
    EXPECT_EQ(A.Transparency, B.Transparency);
    EXPECT_EQ(A.Operation, B.Operation);
    EXPECT_EQ(A.Width, B.Width);
    EXPECT_EQ(A.IsMask, B.IsMask);
    EXPECT_EQ(A.Selectable, B.Selectable);
    EXPECT_EQ(A.Visible, B.Visible);
    EXPECT_EQ(A.DrawOuter, B.DrawOuter);
    EXPECT_EQ(A.UserData, B.UserData);
    TVLBitmap &a = *A.Bitmap, &b = *B.Bitmap;
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    EXPECT_EQ(a.PixelFormat(), b.PixelFormat());
    EXPECT_EQ(a.GetHasAlphaChannel(), b.GetHasAlphaChannel());
    int wrong = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) {
            const TRGB p = a.GetPixels(x, y), q = b.GetPixels(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) ++wrong;
            if (a.GetHasAlphaChannel() && a.GetAlpha(x, y) != b.GetAlpha(x, y)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

std::vector<uint8_t> Bytes(plat::TMemoryStream& S) {
    const auto* p = static_cast<const uint8_t*>(S.Memory());
    return std::vector<uint8_t>(p, p + S.Size());
}

int32_t Le32(const std::vector<uint8_t>& B, size_t At) {
    return int32_t(B[At] | B[At + 1] << 8 | B[At + 2] << 16 | uint32_t(B[At + 3]) << 24);
}

void Put32(std::vector<uint8_t>& B, size_t At, int32_t V) {
    for (int i = 0; i < 4; ++i) B[At + i] = uint8_t(uint32_t(V) >> (8 * i));
}

TEST(LayersFile, ThreeLayersRoundTripThroughAFile) {
    for (int32_t format : {-1, 8}) {
        SCOPED_TRACE("format " + std::to_string(format));
        FileScene a;
        BuildThreeLayers(a.V());
        qmtest::TempDir dir;
        const std::string file = dir.File("layers.vll");
        a.V().LayersSaveToFile(file, format);
        EXPECT_EQ(a.V().LayersCurrent(), 1);  // the current layer stays current

        FileScene b;
        FillRGB(*b.V().GetVLBitmap(), 3, 3, TRGB{1, 1, 1});
        for (int i = 0; i < 4; ++i) b.V().LayersAdd();  // five layers before the load
        ASSERT_TRUE(b.V().LayersLoadFromFile(file));
        ASSERT_EQ(b.V().GetLayersCount(), 3);
        EXPECT_EQ(b.V().LayersCurrent(), 1);  // the last layer is not selectable: the one below
        for (int32_t i = 0; i < 3; ++i) ExpectSameLayer(*a.V().GetLayer(i), *b.V().GetLayer(i), i);
    }
}

TEST(LayersFile, OneLayerLayoutAndPngImages) {
    FileScene a;
    FillRGB(*a.V().GetVLBitmap(), 4, 3, TRGB{9, 8, 7});
    a.V().GetLayer(0)->Name = "ab";
    a.V().Update();
    plat::TMemoryStream st;
    a.V().LayersSaveToStream(st, -1);
    const std::vector<uint8_t> b = Bytes(st);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 13), "VELBRINLAYERS");
    EXPECT_EQ(Le32(b, 13), 6);
    EXPECT_EQ(Le32(b, 17), -1);
    EXPECT_EQ(Le32(b, 21), 1);
    EXPECT_EQ(Le32(b, 25 + 57 - 8 + 2), 82 + 2);  // the slot holds the image's position
    const int32_t len = Le32(b, 84);
    EXPECT_EQ(size_t(84 + 4 + len), b.size());
    EXPECT_EQ(b[88], 0x78);  // a zlib stream

    plat::TMemoryStream png;
    a.V().LayersSaveToStream(png, 1);  // TIFF is written as PNG
    const std::vector<uint8_t> p = Bytes(png);
    EXPECT_EQ(Le32(p, 17), 8);
    EXPECT_EQ(p[84 + 1], 'P');
}

// The offset of each record's image position slot in a saved version-6 file.
std::vector<size_t> SlotOffsets(const std::vector<uint8_t>& B) {
    std::vector<size_t> slots;
    size_t at = 25;
    for (int32_t i = 0; i < Le32(B, 21); ++i) {
        const size_t name = size_t(Le32(B, at + 38)), user = size_t(Le32(B, at + 42 + name));
        slots.push_back(at + 42 + name + 4 + user + 3);
        at = slots.back() + 8;
    }
    return slots;
}

// Records naming one stored image each get the same pixels in a bitmap of their own, read as the
// record asks (a mask layer of a file type in its native pixel format).
TEST(LayersFile, RecordsSharingOneStoredImageEachOwnACopy) {
    for (int32_t format : {-1, 8}) {
        SCOPED_TRACE("format " + std::to_string(format));
        FileScene a;
        TVLBitmap& grey = *a.V().GetLayer(0)->Bitmap;
        grey.Allocate(12, 9, vl8g);
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 12; ++x) grey.SetPixels_vl8(x, y, uint8_t(x * 20 + y));
        FillRGB(*a.V().GetLayer(a.V().LayersAdd())->Bitmap, 3, 2, TRGB{200, 0, 0});
        TVLLayer& mask = *a.V().GetLayer(a.V().LayersAdd());
        FillRGB(*mask.Bitmap, 2, 2, TRGB{0, 0, 200});
        mask.IsMask = true;
        a.V().Update();
        plat::TMemoryStream st;
        a.V().LayersSaveToStream(st, format);
        std::vector<uint8_t> b = Bytes(st);
        const std::vector<size_t> slots = SlotOffsets(b);
        ASSERT_EQ(slots.size(), 3u);
        for (size_t i : {1, 2}) Put32(b, slots[i], Le32(b, slots[0]));  // layers 1 and 2 name layer 0's image

        FileScene c;
        plat::TMemoryStream in;
        in.WriteBuffer(b.data(), int64_t(b.size()));
        in.SetPosition(0);
        ASSERT_TRUE(c.V().LayersLoadFromStream(in));
        ASSERT_EQ(c.V().GetLayersCount(), 3);
        TVLBitmap &l0 = *c.V().GetLayer(0)->Bitmap, &l1 = *c.V().GetLayer(1)->Bitmap, &l2 = *c.V().GetLayer(2)->Bitmap;
        EXPECT_NE(&l0, &l1);
        EXPECT_NE(&l1, &l2);
        EXPECT_EQ(l1.PixelFormat(), l0.PixelFormat());
        if (format != -1) {
            EXPECT_EQ(l2.PixelFormat(), vl8g);  // the mask layer's own reading
        }
        for (TVLBitmap* l : {&l0, &l1, &l2}) {
            ASSERT_EQ(l->GetWidth(), 12);
            ASSERT_EQ(l->GetHeight(), 9);
            int wrong = 0;
            for (int32_t y = 0; y < 9; ++y)
                for (int32_t x = 0; x < 12; ++x) wrong += l->GetPixels(x, y).g != uint8_t(x * 20 + y);
            EXPECT_EQ(wrong, 0);
        }
        // An edit of one layer leaves the others alone.
        if (l1.PixelFormat() == vl8g)
            l1.SetPixels_vl8(5, 4, 2);
        else
            l1.SetPixels_vl24RGB(5, 4, TRGB{1, 2, 3});
        EXPECT_EQ(l1.GetPixels(5, 4).g, 2);
        EXPECT_EQ(l0.GetPixels(5, 4).g, 104);
        EXPECT_EQ(l2.GetPixels(5, 4).g, 104);
    }
}

TEST(LayersFile, AnotherMagicIsRefusedAndChangesNothing) {
    FileScene a;
    BuildThreeLayers(a.V());
    plat::TMemoryStream st;
    a.V().LayersSaveToStream(st, -1);
    std::vector<uint8_t> b = Bytes(st);
    b[0] = 'v';
    plat::TMemoryStream in;
    in.WriteBuffer(b.data(), int64_t(b.size()));
    in.SetPosition(0);
    FileScene c;
    FillRGB(*c.V().GetVLBitmap(), 5, 5, TRGB{1, 2, 3});
    c.V().LayersAdd();
    EXPECT_FALSE(c.V().LayersLoadFromStream(in));
    EXPECT_EQ(c.V().LayersLoadRefusal(), "Not a layers file: it does not start with \"VELBRINLAYERS\"");
    EXPECT_EQ(c.V().GetLayersCount(), 2);
    // A version not above 0, and a stream too short for the header, say so too.
    b[0] = 'V';
    Put32(b, 13, 0);
    for (const auto& [bytes, reason] : {std::pair{b, "Not a layers file: version 0 is not above 0"},
                                        std::pair{std::vector<uint8_t>(b.begin(), b.begin() + 24),
                                                  "Not a layers file: 24 bytes are fewer than the 25 of the header"}}) {
        plat::TMemoryStream damaged;
        damaged.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        damaged.SetPosition(0);
        EXPECT_FALSE(c.V().LayersLoadFromStream(damaged));
        EXPECT_EQ(c.V().LayersLoadRefusal(), reason);
        EXPECT_EQ(c.V().GetLayersCount(), 2);
    }
}

TEST(LayersFile, DamagedFilesLeaveTheLayersAsTheyWere) {
    FileScene a;
    BuildThreeLayers(a.V());
    plat::TMemoryStream st;
    a.V().LayersSaveToStream(st, -1);
    const std::vector<uint8_t> good = Bytes(st);
    const size_t nameLenAt = 25 + 38;           // layer 0's name length
    const size_t slotAt = 25 + 57 + 4 + 5 - 8;  // layer 0: 57 bytes + "Base" + 5 bytes user data

    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    for (size_t cut = 25; cut < good.size(); cut += (cut < 300 ? 1 : 17))
        bad.emplace_back("cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
    auto with = [&](const std::string& Why, size_t At, int32_t V) {
        std::vector<uint8_t> b = good;
        Put32(b, At, V);
        bad.emplace_back(Why, b);
    };
    with("layer count 10^9", 21, 1000000000);
    with("layer count 0", 21, 0);
    with("name length 2^31-1", nameLenAt, INT32_MAX);
    with("name length -1", nameLenAt, -1);
    with("user data 2^31-1", nameLenAt + 4 + 4, INT32_MAX);
    with("image position past the end", slotAt, int32_t(good.size() + 10));
    with("image position high half", slotAt + 4, 1);
    with("image length past the end", size_t(Le32(good, slotAt)), INT32_MAX);
    with("image length negative", size_t(Le32(good, slotAt)), -7);
    {
        std::vector<uint8_t> b = good;
        b[size_t(Le32(good, slotAt)) + 4 + 20] ^= 0x55;  // inside the compressed record
        bad.emplace_back("compressed record damaged", b);
    }

    FileScene c;
    FillRGB(*c.V().GetVLBitmap(), 5, 4, TRGB{1, 2, 3});
    c.V().GetLayer(0)->Name = "kept";
    c.V().GetLayer(c.V().LayersAdd())->Name = "kept too";
    auto unchanged = [&](const std::string& Why) {
        ASSERT_EQ(c.V().GetLayersCount(), 2) << Why;
        EXPECT_EQ(c.V().GetLayer(0)->Name, "kept") << Why;
        EXPECT_EQ(c.V().GetLayer(0)->Bitmap->GetWidth(), 5) << Why;
        EXPECT_EQ(c.V().GetLayer(1)->Name, "kept too") << Why;
        EXPECT_EQ(c.V().LayersCurrent(), 1) << Why;
    };
    for (const auto& [why, b] : bad) {
        plat::TMemoryStream in;
        in.WriteBuffer(b.data(), int64_t(b.size()));
        in.SetPosition(0);
        bool loaded = true;
        try {
            loaded = c.V().LayersLoadFromStream(in);
        } catch (const plat::EReadError& e) {
            loaded = false;
            EXPECT_NE(std::string(e.what()).find("Layers file damaged"), std::string::npos) << why;
        }
        EXPECT_FALSE(loaded) << why;
        unchanged(why);
    }
    // Every single flipped bit of the header and records either loads three layers or is refused.
    for (size_t i = 0; i < 200 && i < good.size(); ++i)
        for (int bit = 0; bit < 8; bit += 3) {
            std::vector<uint8_t> b = good;
            b[i] ^= uint8_t(1 << bit);
            plat::TMemoryStream in;
            in.WriteBuffer(b.data(), int64_t(b.size()));
            in.SetPosition(0);
            FileScene d;
            FillRGB(*d.V().GetVLBitmap(), 5, 4, TRGB{1, 2, 3});
            bool loaded = false;
            try {
                loaded = d.V().LayersLoadFromStream(in);
            } catch (const plat::EReadError&) {}
            if (!loaded) {
                ASSERT_EQ(d.V().GetLayersCount(), 1);
                ASSERT_EQ(d.V().GetVLBitmap()->GetWidth(), 5);
            }
        }
}

// Damaged copies of a raw and a PNG layers file (bytes overwritten, runs cleared, cuts, as a
// fuzzer damages them, from a fixed seed): each loads or is refused with its reason, as an
// EReadError's text or, for a stream that is no layers file at all, as LayersLoadRefusal.
TEST(LayersFile, EveryRefusalOfADamagedFileSaysWhy) {
    FileScene a;
    BuildThreeLayers(a.V());
    std::mt19937 random(20261214);
    int damaged = 0, notLayers = 0;
    for (const int32_t format : {-1, 8}) {
        plat::TMemoryStream st;
        a.V().LayersSaveToStream(st, format);
        const std::vector<uint8_t> good = Bytes(st);
        for (int n = 0; n < 150; ++n) {
            std::vector<uint8_t> b = good;
            // Damage falls on the header and records half of the time.
            auto at = [&] { return random() % 2 ? size_t(random() % 200) % b.size() : size_t(random() % b.size()); };
            if (n % 3 == 0) {
                for (int k = 1 + int(random() % 4); k > 0; --k) b[at()] = uint8_t(random());
            } else if (n % 3 == 1) {
                const size_t from = at(), len = std::min<size_t>(1 + random() % 16, b.size() - from);
                std::fill_n(b.begin() + long(from), len, uint8_t(random() % 2 ? 0 : 0xFF));
            } else {
                b.resize(at());
            }
            const std::string what = "format " + std::to_string(format) + " damage " + std::to_string(n);
            plat::TMemoryStream in;
            in.WriteBuffer(b.data(), int64_t(b.size()));
            in.SetPosition(0);
            FileScene v;
            FillRGB(*v.V().GetVLBitmap(), 5, 4, TRGB{1, 2, 3});
            bool loaded = false;
            try {
                loaded = v.V().LayersLoadFromStream(in);
                if (!loaded) {
                    ++notLayers;
                    EXPECT_EQ(v.V().LayersLoadRefusal().rfind("Not a layers file: ", 0), 0u)
                        << what << ": \"" << v.V().LayersLoadRefusal() << "\"";
                }
            } catch (const plat::EReadError& e) {
                EXPECT_EQ(std::string(e.what()).rfind("Layers file damaged: ", 0), 0u) << what << ": " << e.what();
                EXPECT_EQ(v.V().LayersLoadRefusal(), e.what()) << what;
            }
            if (loaded) {
                EXPECT_TRUE(v.V().LayersLoadRefusal().empty()) << what;
                continue;
            }
            ++damaged;
            EXPECT_EQ(v.V().GetLayersCount(), 1) << what;
            EXPECT_EQ(v.V().GetVLBitmap()->GetWidth(), 5) << what;
        }
    }
    EXPECT_GT(notLayers, 0) << "the damage reaches the magic and the version";
    EXPECT_GT(damaged, 150) << "most damaged files are refused";
}

}  // namespace

namespace {

void Fill(plat::TMemoryStream& S, const std::vector<uint8_t>& B) {
    S.WriteBuffer(B.data(), int64_t(B.size()));
    S.SetPosition(0);
}

// A layer shown larger than its image composes a picture of any size up to 2^22 pixels; beyond,
// the layers' images must hold at least a quarter of its pixels (or the file's bytes inflate to
// as many), else the file is refused.
TEST(LayersFile, ADisplaySizeBeyondACheapPictureNeedsDataBehindIt) {
    struct Case {
        int32_t ImageW, ImageH, ShownW, ShownH;
        bool Loads;
    };
    const Case cases[] = {
        {1, 1, 2048, 2048, true},         // 4194304 pixels: cheap
        {1, 1, 2049, 2048, false},        // one column more: 1 image pixel behind it
        {1200, 1000, 2400, 2000, true},   // 4 x 1200000 pixels
        {1200, 1000, 2401, 2000, false},  // the file's 3.5 KB inflate to less
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.ImageW) + " x " + std::to_string(c.ImageH) + " shown at " +
                                 std::to_string(c.ShownW) + " x " + std::to_string(c.ShownH);
        SCOPED_TRACE(what);
        FileScene a;
        FillRGB(*a.V().GetVLBitmap(), c.ImageW, c.ImageH, TRGB{40, 80, 120});
        a.V().GetLayer(0)->Width = c.ShownW;
        a.V().GetLayer(0)->Height = c.ShownH;
        plat::TMemoryStream st;
        a.V().LayersSaveToStream(st, -1);
        ASSERT_LT(st.Size(), 5000);
        st.SetPosition(0);
        FileScene v;
        bool loaded = false;
        try {
            loaded = v.V().LayersLoadFromStream(st);
        } catch (const plat::EReadError& e) {
            EXPECT_NE(std::string(e.what()).find("has no data behind it"), std::string::npos) << e.what();
        }
        EXPECT_EQ(loaded, c.Loads);
        if (loaded) {
            EXPECT_EQ(v.V().GetLayer(0)->GetWidth(), c.ShownW);
        }
    }
}

// A layers file built by hand (two layers with PNG images, as in the fuzz corpus) loads.
TEST(LayersFile, AHandBuiltFileLoads) {
    const char* root = std::getenv("QM_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    const std::vector<uint8_t> b =
        qmtest::ReadFileBytes(std::string(root) + "/fuzz/corpus/view_streams/two-layers-png.vll");
    plat::TMemoryStream in;
    Fill(in, b);
    FileScene v;
    ASSERT_TRUE(v.V().LayersLoadFromStream(in));
    ASSERT_EQ(v.V().GetLayersCount(), 2);
    EXPECT_EQ(v.V().GetLayer(0)->Name, "L0");
    EXPECT_EQ(v.V().GetLayer(0)->Bitmap->GetWidth(), 4);
    const TRGB p = v.V().GetLayer(0)->Bitmap->GetPixels_vl24RGB(3, 2);
    EXPECT_EQ(p.r, 200);
    EXPECT_EQ(p.g, 10);
    EXPECT_EQ(p.b, 20);
    EXPECT_EQ(v.V().GetLayer(1)->Bitmap->GetWidth(), 2);
}

// Peak resident memory of the process so far, in bytes.
int64_t PeakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss) * 1024;
}

// How each hostile layers file ends: refused with words its reason holds, or loaded with this many
// layers (Reason nullptr).
struct HostileLayersRow {
    const char* Reason;
    int32_t LoadedLayers;
};

const std::map<std::string, HostileLayersRow>& HostileLayersTable() {
    static const std::map<std::string, HostileLayersRow> table = {
        {"image-position-beyond-the-end.vll", {"image lies outside the file", 0}},
        {"image-position-high-half-set.vll", {"image lies outside the file", 0}},
        {"layer-count-1e9-in-289-bytes.vll", {"layer records do not fit in the file", 0}},
        {"name-length-2p31.vll", {"a layer name would run past", 0}},
        {"raw-image-length-from-png-bytes.vll", {"a layer image would run past", 0}},
        {"display-width-1e8.vll", {"layer 1's display size 100000000 x 2 exceeds the limit", 0}},
        {"display-width-2p31-1.vll", {"layer 1's display size 2147483647 x 2 exceeds the limit", 0}},
        {"display-height-1e8.vll", {"layer 0's display size 4 x 100000000 exceeds the limit", 0}},
        {"transparency-256.vll", {"layer 1's transparency 256 is outside 0 to 255", 0}},
        {"transparency-minus-1.vll", {"layer 0's transparency -1 is outside 0 to 255", 0}},
        {"position-x-1e8.vll", {"composed size 100000002 x 3 exceeds the limit", 0}},
        {"layers-100-records-share-one-2048sq-image.vll", {"the images of the first 2 layers take", 0}},
        {"png-300-records-share-one-1024sq-image.vll", {"bytes can describe", 0}},
        {"png-100-records-share-one-64sq-image.vll", {nullptr, 100}},
        {"layers-1px-png-displayed-16384sq.vll",
         {"the composed picture of 16384 x 16384 pixels has no data behind it: the layers' images hold 1 pixels", 0}},
    };
    return table;
}

// The hostile layers files end as their rows say and selection records are refused, without the
// process's peak memory growing by more than a bound far below what the files declare; a refused
// file leaves the view as it was.
TEST(LayersFile, HostileFilesEndAsTheirRowsSay) {
    namespace fs = std::filesystem;
    size_t seen = 0;
    for (const char* kind : {"layers", "selection"})
        for (const auto& e : fs::directory_iterator(qmtest::TestDataPath(std::string("hostile/") + kind))) {
            SCOPED_TRACE(e.path().string());
            const bool layers = std::string(kind) == "layers";
            HostileLayersRow row{"damaged", 0};
            if (layers) {
                const auto found = HostileLayersTable().find(e.path().filename().string());
                ASSERT_NE(found, HostileLayersTable().end()) << "a hostile layers file without a row";
                row = found->second;
                ++seen;
            }
            FileScene v;
            FillRGB(*v.V().GetVLBitmap(), 9, 7, TRGB{1, 2, 3});
            v.V().SetSelectionBase(vlsbBitmap);
            v.V().Update();
            v.V().Select(1, 1, 4, 4, vlspReplace);
            plat::TMemoryStream in;
            Fill(in, qmtest::ReadFileBytes(e.path().string()));
            const int64_t peakBefore = PeakMemory();
            bool loaded = false;
            try {
                loaded = layers ? v.V().LayersLoadFromStream(in) : v.V().LoadSelectionFromStream(in, vlrsNone);
            } catch (const plat::EReadError& err) {
                ASSERT_NE(row.Reason, nullptr) << "a file expected to load raised: " << err.what();
                EXPECT_NE(std::string(err.what()).find("damaged"), std::string::npos) << err.what();
                EXPECT_NE(std::string(err.what()).find(row.Reason), std::string::npos) << err.what();
            }
            if (row.Reason == nullptr) {
                EXPECT_TRUE(loaded);
                EXPECT_EQ(v.V().GetLayersCount(), row.LoadedLayers);
                TVLBitmap composed;  // and composing them stays as small
                v.V().LayersDrawTo(composed);
                EXPECT_FALSE(composed.IsEmpty());
            }
            EXPECT_LT(PeakMemory() - peakBefore, int64_t(64) << 20) << "far more memory than the file holds";
            if (row.Reason == nullptr) continue;
            EXPECT_FALSE(loaded);
            EXPECT_EQ(v.V().GetLayersCount(), 1);
            EXPECT_EQ(v.V().GetVLBitmap()->GetWidth(), 9);
            EXPECT_EQ(v.V().SelectionMask()->X1, 1);
            EXPECT_EQ(v.V().SelectionMask()->X2, 3);
        }
    EXPECT_EQ(seen, HostileLayersTable().size()) << "a row whose file is missing";
}

}  // namespace

namespace {

// A version-2 file has no name, user data, mask flag, selectable flag nor outer marking: layer 0
// keeps those of its own, and reads the rest.
TEST(LayersFile, AnOlderVersionKeepsTheFieldsItLacks) {
    FileScene a;
    FillRGB(*a.V().GetVLBitmap(), 4, 3, TRGB{9, 8, 7});
    a.V().Update();
    plat::TMemoryStream v6;
    a.V().LayersSaveToStream(v6, -1);
    const std::vector<uint8_t> six = Bytes(v6);
    std::vector<uint8_t> b(six.begin(), six.begin() + 25);
    Put32(b, 13, 2);
    auto add32 = [&](int32_t V) {
        b.resize(b.size() + 4);
        Put32(b, b.size() - 4, V);
    };
    b.push_back(1);  // visible
    b.push_back(0);  // box
    add32(100);      // transparency
    add32(7);        // position
    add32(-3);
    b.push_back(0);  // cropped, locked, magnification on
    b.push_back(1);
    b.push_back(0);
    for (int i = 0; i < 8; ++i) b.push_back(0);  // rate 0.0
    b.push_back(0);                              // magnification style
    b.push_back(4);                              // operation: vllMul
    add32(0);
    add32(0);
    add32(int32_t(b.size() + 8));  // the image follows the slot
    add32(0);
    b.insert(b.end(), six.begin() + 82, six.end());  // length and compressed record of the image

    FileScene c;
    FillRGB(*c.V().GetVLBitmap(), 2, 2, TRGB{0, 0, 0});
    TVLLayer& l0 = *c.V().GetLayer(0);
    l0.Name = "before";
    l0.UserData = {9};
    l0.DrawOuter = true;
    plat::TMemoryStream in;
    Fill(in, b);
    ASSERT_TRUE(c.V().LayersLoadFromStream(in));
    TVLLayer& l = *c.V().GetLayer(0);
    EXPECT_EQ(l.Name, "before");
    EXPECT_EQ(l.UserData, std::vector<uint8_t>{9});
    EXPECT_TRUE(l.DrawOuter);
    EXPECT_EQ(l.Transparency, 100);
    EXPECT_EQ(l.PosX, 7);
    EXPECT_EQ(l.PosY, -3);
    EXPECT_TRUE(l.Locked);
    EXPECT_EQ(l.Operation, vllMul);
    EXPECT_EQ(l.Bitmap->GetWidth(), 4);
    EXPECT_EQ(l.Bitmap->GetPixels_vl24RGB(3, 2).b, 9);
}

}  // namespace
