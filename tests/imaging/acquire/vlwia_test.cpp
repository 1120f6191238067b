// The picture-device object over SANE's test scanner, a folder seen as a camera, and a scripted
// device; pixels checked against scanimage, files and thumbnails against the folder's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vltext.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/devices/mediadevices.h"
#include "platform/rtl/sysutils.h"
#include "tests/imaging/acquire/wiatestsupport.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

namespace wia = plat::wia;
using twaintest::TPnm;

// Tree nodes kept as "depth text" lines.
class TTextNodes : public TVLWiaTreeNodes {
public:
    std::vector<std::string> Lines;
    void* AddChild(void* Parent, const std::string& Text, TVLWiaItem*) override {
        const int Depth = Parent ? FDepth[Parent] + 1 : 0;
        auto* Node = new int(0);
        FOwned.emplace_back(Node);
        FDepth[Node] = Depth;
        Lines.push_back(std::to_string(Depth) + " " + Text);
        return Node;
    }

private:
    std::map<void*, int> FDepth;
    std::vector<std::unique_ptr<int>> FOwned;
};

void ForEachItem(TVLWiaItem* I, const std::function<void(TVLWiaItem*)>& F) {
    F(I);
    for (auto& C : I->Children) ForEachItem(C.get(), F);
}

std::string Text(const TVLVariant& V) { return std::holds_alternative<std::string>(V) ? std::get<std::string>(V) : ""; }
int64_t Number(const TVLVariant& V) {
    if (auto* I = std::get_if<int32_t>(&V)) return *I;
    if (auto* U = std::get_if<uint32_t>(&V)) return *U;
    return -1;
}

// Every pixel against scanimage's picture (16-bit samples by their upper byte, 1 black).
void ExpectSamePixels(TVLBitmap& B, const TPnm& R) {
    ASSERT_EQ(B.GetWidth(), R.W);
    ASSERT_EQ(B.GetHeight(), R.H);
    int Bad = 0;
    for (int y = 0; y < R.H && Bad < 5; ++y)
        for (int x = 0; x < R.W && Bad < 5; ++x) {
            const TRGB P = B.GetPixels(x, y);
            const int Got[3] = {P.r, P.g, P.b};
            for (int c = 0; c < 3; ++c) {
                const int S = R.At(x, y, R.Channels == 3 ? c : 0);
                const int Want = R.Bits == 1 ? (S ? 0 : 255) : (R.Bits == 16 ? S >> 8 : S);
                if (Want != Got[c] && ++Bad <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": want " << Want << " got "
                                  << Got[c];
            }
        }
}

QM_THREADED_SUITE(WiaSane);

class WiaSane : public ::testing::Test {
protected:
    void SetUp() override {
        twaintest::FreshTestDevices();
        wiatest::UseTestDevices();
        Index = wiatest::DeviceIndex(W, "sane:test:0");
        ASSERT_GE(Index, 0) << "SANE's test device is not listed";
        ASSERT_TRUE(W.ConnectTo(Index));
    }
    TVLWia W{nullptr};
    int32_t Index = -1;
};

TEST_F(WiaSane, DevicesItemsAndProperties) {
    int Scanners = 0;
    for (int32_t i = 0; TVLWiaDeviceInfo* D = W.GetDevicesInfo(i); ++i)
        if (D->ID.rfind("sane:", 0) == 0) {
            ++Scanners;
            EXPECT_EQ(D->DeviceType, vlwScanner);
            EXPECT_EQ(D->PortName, D->ID.substr(5));
        }
    EXPECT_EQ(Scanners, 2);  // the configuration offers two test devices
    EXPECT_EQ(W.GetDevicesInfo(W.GetDevicesInfoCount()), nullptr);
    EXPECT_TRUE(W.TakePicture);  // a scanner scans when asked to transfer

    TTextNodes Nodes;
    W.FillTreeView(Nodes, true);
    EXPECT_EQ(Nodes.Lines,
              (std::vector<std::string>{"0 Root ( Folder Root Device )", "1 Scan ( Image File Transfer )"}));
    TVLWiaItem *First = nullptr, *Last = nullptr;
    ASSERT_TRUE(W.GetDefaultItem(First, false));
    ASSERT_TRUE(W.GetDefaultItem(Last, true));
    EXPECT_EQ(First, Last);

    EXPECT_EQ(Text(W.GetDeviceProperty(wia::WIA_DIP_DEV_ID)), "sane:test:0");
    EXPECT_EQ(Number(W.GetDeviceProperty(wia::WIA_DIP_DEV_TYPE)) >> 16, 1);
    EXPECT_TRUE(W.SetItemProperty(wia::WIA_IPS_XRES, 75, nullptr));
    EXPECT_EQ(Number(W.GetItemProperty(wia::WIA_IPS_XRES, nullptr)), 75);
    EXPECT_EQ(Text(W.GetItemProperty(wia::WIA_IPA_FORMAT, nullptr)), VLConvertGUIDToString(wia::WiaImgFmt_MEMORYBMP));

    TVLWiaAttrib A;
    std::unique_ptr<TVLWiaValues> V;
    W.GetItemPropertyAttrib(wia::WIA_IPS_XRES, nullptr, A, V);
    EXPECT_TRUE(A.Contains(vlwaRead) && A.Contains(vlwaWrite) && A.Contains(vlwaRange));
    EXPECT_LT(Number(V->Min), 75);
    EXPECT_GT(Number(V->Max), 75);
    EXPECT_EQ(Number(V->Nominal), 75);
    W.GetItemPropertyAttrib(wia::WIA_IPA_DATATYPE, nullptr, A, V);
    EXPECT_TRUE(A.Contains(vlwaList));
    std::set<int64_t> Types;
    for (int32_t i = 0; i < V->Count; ++i) Types.insert(Number(V->GetValues(i)));
    EXPECT_TRUE(Types.count(wia::DataGrayscale) && Types.count(wia::DataColor));
    EXPECT_EQ(Number(V->GetValues(V->Count)), -1);  // beyond the list: empty
    W.GetItemPropertyAttrib(wia::WIA_DPS_DOCUMENT_HANDLING_SELECT, W.GetRoot(), A, V);
    EXPECT_TRUE(A.Contains(vlwaFlag));
    // A device property takes numbers only.
    EXPECT_THROW(W.SetDevicePropertyVariant(wia::WIA_DPS_PAGES, std::string("many")), plat::EConvertError);
    EXPECT_TRUE(W.SetDevicePropertyVariant(wia::WIA_DPS_PAGES, std::string("2")));
    EXPECT_EQ(Number(W.GetDeviceProperty(wia::WIA_DPS_PAGES)), 2);
}

TEST_F(WiaSane, BandedTransferEqualsScanimage) {
    if (!qmtest::ToolAvailable("scanimage")) GTEST_SKIP() << "scanimage is not installed";
    struct TCase {
        int32_t DataType;
        const char* Args;
    };
    for (const TCase& C :
         {TCase{wia::DataColor, "--mode Color --depth 8"}, TCase{wia::DataGrayscale, "--mode Gray --depth 8"},
          TCase{wia::DataThreshold, "--mode Gray --depth 1"}}) {
        SCOPED_TRACE(C.Args);
        ASSERT_TRUE(W.SetItemProperty(wia::WIA_IPA_DATATYPE, C.DataType, nullptr));
        ASSERT_TRUE(W.SetItemProperty(wia::WIA_IPS_XRES, 75, nullptr));
        TVLBitmap B;
        W.ProcessingBitmap = &B;
        std::vector<int32_t> Percents;
        W.OnProgress = [&](int32_t P) {
            Percents.push_back(P);
            return true;
        };
        ASSERT_TRUE(W.Transfer(nullptr, false));
        TPnm R;
        ASSERT_TRUE(twaintest::Scanimage(std::string(C.Args) + " --resolution 75", R));
        ExpectSamePixels(B, R);
        EXPECT_EQ(W.ProcessingInfo.XResolution, 75);
        EXPECT_TRUE(std::is_sorted(Percents.begin() + 1, Percents.end()));
        EXPECT_EQ(Percents.back(), 100);
    }
}

QM_THREADED_SUITE(WiaSaneThreePass);

// A colour page that the device sends as three planes arrives as the one it sends in one frame.
TEST(WiaSaneThreePass, ThreePlanesMakeTheSingleFramePicture) {
    if (!qmtest::ToolAvailable("scanimage")) GTEST_SKIP() << "scanimage is not installed";
    wiatest::UseTestDevices();
    TPnm R;
    ASSERT_TRUE(twaintest::Scanimage("--mode Color --depth 8 --resolution 75", R));
    twaintest::TSaneConfigScope ThreePass("three-pass true\nthree-pass-order GRB");
    TVLWia W(nullptr);
    const int32_t Index = wiatest::DeviceIndex(W, "sane:test:0");
    ASSERT_GE(Index, 0);
    ASSERT_TRUE(W.ConnectTo(Index));
    ASSERT_TRUE(W.SetItemProperty(wia::WIA_IPA_DATATYPE, wia::DataColor, nullptr));
    ASSERT_TRUE(W.SetItemProperty(wia::WIA_IPS_XRES, 75, nullptr));
    TVLBitmap B;
    W.ProcessingBitmap = &B;
    ASSERT_TRUE(W.Transfer(nullptr, false));
    ExpectSamePixels(B, R);
}

TEST_F(WiaSane, FeederPagesArriveAsNewPages) {
    // The device layer's messages: every page but the last ends with a new-page message.
    TVLWiaItem* Item = nullptr;
    ASSERT_TRUE(W.GetDefaultItem(Item, false));
    ASSERT_TRUE(W.SetDeviceProperty(wia::WIA_DPS_DOCUMENT_HANDLING_SELECT, wia::DocumentFeeder));
    ASSERT_TRUE(W.SetDeviceProperty(wia::WIA_DPS_PAGES, 3));
    ASSERT_TRUE(W.SetItemProperty(wia::WIA_IPA_TYMED, wia::TYMED_MULTIPAGE_CALLBACK, Item));
    std::vector<int32_t> Ends;
    int Headers = 0;
    EXPECT_EQ(Item->This->GetBandedData([&](int32_t M, int32_t, int32_t, int32_t, const uint8_t*) {
        if (M == wia::IT_MSG_DATA_HEADER) ++Headers;
        if (M == wia::IT_MSG_NEW_PAGE || M == wia::IT_MSG_TERMINATION) Ends.push_back(M);
        return true;
    }),
              wia::TTransferResult::Done);
    EXPECT_EQ(Headers, 3);
    EXPECT_EQ(Ends, (std::vector<int32_t>{wia::IT_MSG_NEW_PAGE, wia::IT_MSG_NEW_PAGE, wia::IT_MSG_TERMINATION}));

    // Through the object: the page callback sees each page in the processing bitmap.
    ASSERT_TRUE(W.SetDeviceProperty(wia::WIA_DPS_PAGES, 2));
    TVLBitmap B;
    W.ProcessingBitmap = &B;
    TIOParamsVals Kept(nullptr);
    int Pages = 0;
    W.MultiCallBack = [&](TVLBitmap* Page, TIOParamsVals*& P) {
        ++Pages;
        EXPECT_EQ(Page, &B);
        EXPECT_GT(Page->GetWidth(), 0);
        P = &Kept;
    };
    EXPECT_TRUE(W.Transfer(nullptr, true));
    EXPECT_EQ(Pages, 2);
    EXPECT_EQ(Kept.Width, B.GetWidth());
    EXPECT_EQ(Kept.Height, B.GetHeight());

    // A progress handler that answers false stops the transfer.
    Pages = 0;
    W.OnProgress = [](int32_t) { return false; };
    EXPECT_FALSE(W.Transfer(nullptr, true));
    EXPECT_EQ(Pages, 0);
}

// A transfer the receiver stops leaves the device ready to scan again, wherever it stopped: before
// a row of the page was read, amid the rows, or with the feeder's next page begun and unread (which
// is read into before it is cancelled: cancelling its reader inside its allocation could leave the
// process's allocator locked). Each case runs many times, as the fault was a matter of timing.
TEST_F(WiaSane, AStoppedTransferLeavesTheDeviceReady) {
    struct TStop {
        const char* Where;
        std::function<bool(int32_t Message, int32_t Percent)> Goes;
    };
    const TStop Stops[] = {
        {"at the page's header", [](int32_t M, int32_t) { return M != wia::IT_MSG_DATA_HEADER; }},
        {"amid the rows", [](int32_t M, int32_t P) { return !(M == wia::IT_MSG_DATA && P > 0); }},
        {"with the next page begun", [](int32_t M, int32_t) { return M != wia::IT_MSG_NEW_PAGE; }},
    };
    for (const TStop& S : Stops)
        for (int Round = 0; Round < 25; ++Round) {
            // Connected anew: the test device's feeder holds ten pages per connection.
            ASSERT_TRUE(W.ConnectTo(Index));
            TVLWiaItem* Item = nullptr;
            ASSERT_TRUE(W.GetDefaultItem(Item, false));
            ASSERT_TRUE(W.SetItemProperty(wia::WIA_IPS_XRES, 25, Item));
            ASSERT_TRUE(W.SetDeviceProperty(wia::WIA_DPS_DOCUMENT_HANDLING_SELECT, wia::DocumentFeeder));
            ASSERT_TRUE(W.SetDeviceProperty(wia::WIA_DPS_PAGES, 2));
            ASSERT_TRUE(W.SetItemProperty(wia::WIA_IPA_TYMED, wia::TYMED_MULTIPAGE_CALLBACK, Item));
            EXPECT_EQ(Item->This->GetBandedData(
                          [&](int32_t M, int32_t P, int32_t, int32_t, const uint8_t*) { return S.Goes(M, P); }),
                      wia::TTransferResult::Stopped)
                << S.Where << ", round " << Round;
            int Ends = 0;
            ASSERT_EQ(Item->This->GetBandedData([&](int32_t M, int32_t, int32_t, int32_t, const uint8_t*) {
                Ends += M == wia::IT_MSG_NEW_PAGE || M == wia::IT_MSG_TERMINATION;
                return true;
            }),
                      wia::TTransferResult::Done)
                << "after stopping " << S.Where << ", round " << Round;
            EXPECT_EQ(Ends, 2);
        }
}

// The events a handler was given, and how many of its calls ran on another thread than the one
// that made the object (the camera's event thread reports them).
struct TEventsSeen {
    const std::thread::id Maker = std::this_thread::get_id();
    std::atomic<int> Elsewhere{0};
    std::vector<TVLWiaEvent> Events;
    void Add(TVLWiaEvent Event) {
        if (std::this_thread::get_id() != Maker) {
            ++Elsewhere;
            return;
        }
        Events.push_back(Event);
    }
    std::ptrdiff_t Count(TVLWiaEvent Event) const { return std::count(Events.begin(), Events.end(), Event); }
    bool Has(TVLWiaEvent Event) const { return Count(Event) > 0; }
};

// Records the events W's handler is given.
std::shared_ptr<TEventsSeen> Watch(TVLWia& W) {
    auto Seen = std::make_shared<TEventsSeen>();
    W.OnItemsTreeUpdated = [Seen](plat::TObject* Sender) { Seen->Add(static_cast<TVLWia*>(Sender)->LastEvent); };
    return Seen;
}

// Delivers W's events as a program without an event loop does, until Done holds or two seconds
// have passed.
bool DeliverUntil(TVLWia& W, const std::function<bool()>& Done) {
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        W.DeliverEvents();
        if (Done()) return true;
        if (std::chrono::steady_clock::now() > End) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Counts the device events of one kind as they are fired, on whatever thread: the object's own
// registration was made first and is called first, so once this one has seen an event the object
// has it waiting.
class TFired {
public:
    explicit TFired(const plat::TGUID& Event)
        : FRegistration(
              wia::RegisterEventCallback(Event, [this](const plat::TGUID&, const std::string&) { ++FCount; })) {}
    int Count() const { return FCount; }
    bool WaitFor(int N) const {
        for (int i = 0; i < 100 && FCount < N; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return FCount >= N;
    }

private:
    std::atomic<int> FCount{0};
    std::unique_ptr<wia::TEventRegistration> FRegistration;
};

QM_THREADED_SUITE(WiaCamera);

class WiaCamera : public ::testing::Test {
protected:
    void SetUp() override {
        if (qmtest::FixturePath("jpeg/camera/Canon_40D.jpg").empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
        wiatest::UseTestDevices();
        Folder = std::make_unique<wiatest::TCameraFolder>();
        wia::AddCamera("Directory Browse", Folder->Port());
        Index = wiatest::DeviceIndex(W, "gphoto2:");
        ASSERT_GE(Index, 0) << "the folder camera is not listed";
        ASSERT_TRUE(W.ConnectTo(Index));
    }
    void TearDown() override {
        if (Seen) {
            EXPECT_EQ(Seen->Elsewhere, 0) << "the handler ran on another thread than the one that made the object";
        }
        wia::RemoveCameras();
    }
    // The image item named Name.
    TVLWiaItem* Picture(const std::string& Name) {
        TVLWiaItem* Found = nullptr;
        ForEachItem(W.GetRoot(), [&](TVLWiaItem* I) {
            if (I->ItemType.Contains(witImage) && Text(W.GetItemProperty(wia::WIA_IPA_ITEM_NAME, I)) == Name) Found = I;
        });
        return Found;
    }
    std::unique_ptr<wiatest::TCameraFolder> Folder;
    TVLWia W{nullptr};
    int32_t Index = -1;
    std::shared_ptr<TEventsSeen> Seen;  // set by a test that watches W's events
};

TEST_F(WiaCamera, ItemsAreTheFolderPictures) {
    EXPECT_EQ(W.GetDevicesInfo(Index)->DeviceType, vlwDigitalCamera);
    EXPECT_FALSE(W.TakePicture);  // a camera takes a picture only when asked
    // Asked, the folder camera cannot take one: nothing is sent.
    W.TakePicture = true;
    TVLBitmap B;
    W.ProcessingBitmap = &B;
    EXPECT_FALSE(W.Transfer(nullptr, false));
    EXPECT_EQ(B.GetWidth(), 0);
    W.TakePicture = false;
    std::multiset<std::string> Items, Files;
    ForEachItem(W.GetRoot(), [&](TVLWiaItem* I) {
        if (I->ItemType.Contains(witImage)) Items.insert(Text(W.GetItemProperty(wia::WIA_IPA_ITEM_NAME, I)));
    });
    for (auto& P : Folder->Pictures) Files.insert(P.substr(P.rfind('/') + 1));
    EXPECT_EQ(Items, Files);
    if (qmtest::ToolAvailable("gphoto2")) {
        std::string Out;
        qmtest::RunCommand(
            "gphoto2 --camera 'Directory Browse' --port '" + Folder->Port() + "' --list-files 2>/dev/null", &Out);
        for (auto& F : Files) EXPECT_NE(Out.find(F), std::string::npos) << F << " is not in gphoto2's listing";
    }
}

TEST_F(WiaCamera, TransferIsTheFileAndThumbnailTheExifOne) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("djpeg");
    for (const std::string& Path : Folder->Pictures) {
        const std::string Name = Path.substr(Path.rfind('/') + 1);
        SCOPED_TRACE(Name);
        TVLWiaItem* Item = Picture(Name);
        ASSERT_NE(Item, nullptr);
        TVLBitmap B;
        W.ProcessingBitmap = &B;
        W.SaveTransferBufferAs = Folder->Dir.File("transferred.bin");
        ASSERT_TRUE(W.Transfer(Item, false));
        EXPECT_EQ(qmtest::ReadFileBytes(W.SaveTransferBufferAs), qmtest::ReadFileBytes(Folder->Dir.File(Path)));
        std::string Size;
        qmtest::RunCommand("exiftool -s -s -s -ImageSize '" + Folder->Dir.File(Path) + "'", &Size);
        EXPECT_EQ(std::to_string(B.GetWidth()) + "x" + std::to_string(B.GetHeight()), Size.substr(0, Size.find('\n')));

        // The thumbnail against the file's EXIF thumbnail decoded by djpeg.
        const std::string Ppm = Folder->Dir.File("thumb.ppm");
        ASSERT_EQ(qmtest::RunCommand("exiftool -b -ThumbnailImage '" + Folder->Dir.File(Path) + "' | djpeg -pnm > '" +
                                     Ppm + "'"),
                  0);
        qmtest::TPpmImage Ref;
        ASSERT_TRUE(qmtest::ReadPpm(Ppm, Ref));
        TVLBitmap T;
        ASSERT_TRUE(W.GetItemThumbnail(Item, T));
        ASSERT_EQ(T.GetWidth(), Ref.W);
        ASSERT_EQ(T.GetHeight(), Ref.H);
        EXPECT_EQ(T.PixelFormat(), vl24RGB);
        int Bad = 0;
        for (int y = 0; y < Ref.H; ++y)
            for (int x = 0; x < Ref.W; ++x) {
                const TRGB P = T.GetPixels(x, y);
                const uint8_t* R = Ref.Pixel(x, y);
                Bad += P.r != R[0] || P.g != R[1] || P.b != R[2];
            }
        EXPECT_EQ(Bad, 0);
    }
}

// The camera reports a deletion made through it; the handler is not called from inside the
// deletion (it might free the item being deleted) but when the events are delivered.
TEST_F(WiaCamera, DeletingAnItemReportsTheEvent) {
    TVLWiaItem* Item = Picture("Canon_40D.jpg");
    ASSERT_NE(Item, nullptr);
    int Reports = 0;
    W.OnItemsTreeUpdated = [&](plat::TObject* Sender) {
        EXPECT_EQ(Sender, &W);
        ++Reports;
    };
    EXPECT_TRUE(W.DeleteItem(Item));
    EXPECT_TRUE(W.IsItemDeleted(Item));
    EXPECT_EQ(Reports, 0);
    W.DeliverEvents();
    EXPECT_EQ(W.LastEvent, vleItemDeleted);
    EXPECT_EQ(Reports, 1);
    EXPECT_TRUE(qmtest::ReadFileBytes(Folder->Dir.File("DCIM/Canon_40D.jpg")).empty());
    TTextNodes Nodes;
    W.FillTreeView(Nodes, false);
    for (auto& L : Nodes.Lines) EXPECT_EQ(L.find("Canon_40D"), std::string::npos);
    EXPECT_FALSE(W.Transfer(Item, false));
}

// Files and folders that appear in or leave the folder camera are reported from the camera's
// event thread, and reach the handler on the thread that made the object; a deletion made through
// the camera is reported once.
TEST_F(WiaCamera, ChangesOfTheFolderArriveAsEvents) {
    Seen = Watch(W);
    qmtest::WriteFileBytes(Folder->Dir.File("DCIM/NEW.JPG"),
                           qmtest::ReadFileBytes(Folder->Dir.File("DCIM/Canon_40D.jpg")));
    EXPECT_TRUE(DeliverUntil(W, [&] { return Seen->Has(vleItemCreated); }));
    std::filesystem::create_directory(Folder->Dir.File("DCIM/101TEST"));
    EXPECT_TRUE(DeliverUntil(W, [&] { return Seen->Has(vleTreeUpdated); }));
    std::filesystem::remove(Folder->Dir.File("DCIM/NEW.JPG"));
    EXPECT_TRUE(DeliverUntil(W, [&] { return Seen->Has(vleItemDeleted); }));

    TVLWiaItem* Item = Picture("Kodak_CX7530.jpg");
    ASSERT_NE(Item, nullptr);
    const auto Before = Seen->Count(vleItemDeleted);
    EXPECT_TRUE(W.DeleteItem(Item));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    W.DeliverEvents();
    EXPECT_EQ(Seen->Count(vleItemDeleted), Before + 1);
}

// The camera's events wait for the thread that made the object: a program without an event loop
// has them delivered when it asks, each in turn. A handler that lists the items again, reconnects
// and asks for the events again meanwhile is not called from within itself, and the events of a
// camera closed before they are delivered still reach it, with nothing of the camera left to use.
TEST_F(WiaCamera, EventsWaitForTheThreadThatMadeTheObject) {
    Seen = Watch(W);
    const TFired Created(wia::WIA_EVENT_ITEM_CREATED);
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Folder->Dir.File("DCIM/Canon_40D.jpg"));
    for (const char* Name : {"DCIM/A.JPG", "DCIM/B.JPG", "DCIM/C.JPG"})
        qmtest::WriteFileBytes(Folder->Dir.File(Name), Bytes);
    ASSERT_TRUE(Created.WaitFor(3)) << "the camera reported no new pictures within 2 s";
    EXPECT_TRUE(Seen->Events.empty()) << "the handler ran before the events were asked for";

    // The camera closes with its events waiting.
    EXPECT_FALSE(W.ConnectTo(-1));
    ASSERT_EQ(W.GetRoot(), nullptr);
    int Depth = 0, Deepest = 0, Calls = 0;
    size_t Listed = 0;
    W.OnItemsTreeUpdated = [&, Watched = W.OnItemsTreeUpdated](plat::TObject* Sender) {
        Watched(Sender);
        ++Calls;
        Deepest = std::max(Deepest, ++Depth);
        if (!W.GetRoot()) W.ConnectTo(Index);
        W.UpdateItems();
        TTextNodes Nodes;
        W.FillTreeView(Nodes, false);
        Listed = Nodes.Lines.size();
        W.DeliverEvents();
        --Depth;
    };
    W.DeliverEvents();
    EXPECT_EQ(Calls, Created.Count());
    EXPECT_EQ(Seen->Count(vleItemCreated), Created.Count());
    EXPECT_EQ(Deepest, 1) << "the handler was called from within itself";
    EXPECT_NE(Picture("C.JPG"), nullptr);
    EXPECT_EQ(Listed, 1u + 1 + 1 + 3 + 3) << "the root, DCIM, the folder in it, the pictures and the new ones";
}

// An object destroyed with events waiting, made where no event loop runs: nothing is called.
TEST_F(WiaCamera, DestroyedWithEventsWaiting) {
    auto Other = std::make_unique<TVLWia>(nullptr);
    ASSERT_TRUE(Other->ConnectTo(Index));
    auto Calls = std::make_shared<std::atomic<int>>(0);
    Other->OnItemsTreeUpdated = [Calls](plat::TObject*) { ++*Calls; };
    const TFired Created(wia::WIA_EVENT_ITEM_CREATED);
    qmtest::WriteFileBytes(Folder->Dir.File("DCIM/NEW.JPG"),
                           qmtest::ReadFileBytes(Folder->Dir.File("DCIM/Canon_40D.jpg")));
    // Both connections to the camera report it, and each report reaches every object.
    ASSERT_TRUE(Created.WaitFor(2)) << "the camera reported no new picture within 2 s";
    Other.reset();
    const int Before = Created.Count();
    qmtest::WriteFileBytes(Folder->Dir.File("DCIM/LATER.JPG"),
                           qmtest::ReadFileBytes(Folder->Dir.File("DCIM/Canon_40D.jpg")));
    EXPECT_TRUE(Created.WaitFor(Before + 1));
    EXPECT_EQ(*Calls, 0);
}

// A camera that starts a new numbered folder writes its next picture there at once: the picture
// is reported, and the item tree read again lists it (the camera library's listings are fresh).
TEST_F(WiaCamera, APictureInAFolderMadeAfterConnectingIsReportedAndListed) {
    Seen = Watch(W);
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Folder->Dir.File("DCIM/Canon_40D.jpg"));
    std::filesystem::create_directory(Folder->Dir.File("DCIM/101TEST"));
    qmtest::WriteFileBytes(Folder->Dir.File("DCIM/101TEST/IMG_0001.JPG"), Bytes);
    EXPECT_TRUE(DeliverUntil(W, [&] { return Seen->Has(vleItemCreated); })) << "no item-created event within 2 s";
    W.UpdateItems();
    TVLWiaItem* Item = Picture("IMG_0001.JPG");
    ASSERT_NE(Item, nullptr) << "the new picture is not among the items";
    TVLBitmap B;
    W.ProcessingBitmap = &B;
    W.SaveTransferBufferAs = Folder->Dir.File("transferred.bin");
    ASSERT_TRUE(W.Transfer(Item, false));
    EXPECT_EQ(qmtest::ReadFileBytes(W.SaveTransferBufferAs), Bytes);
}

// A picture that is a link to a file is whole once the link is made: it is reported and the item
// tree read again lists it, as the camera library lists it.
TEST_F(WiaCamera, APictureLinkedIntoTheFolderIsReportedAndListed) {
    Seen = Watch(W);
    W.UpdateItems();  // the camera library has read the folder before the link is made
    ASSERT_EQ(Picture("LINKED.JPG"), nullptr);
    std::filesystem::create_symlink(Folder->Dir.File("DCIM/Canon_40D.jpg"), Folder->Dir.File("DCIM/LINKED.JPG"));
    EXPECT_TRUE(DeliverUntil(W, [&] { return Seen->Has(vleItemCreated); })) << "no item-created event within 2 s";
    W.UpdateItems();
    EXPECT_NE(Picture("LINKED.JPG"), nullptr) << "the linked picture is not among the items";
}

// A link to a folder is listed as a folder: its making and its removal are tree updates, never an
// item's creation or deletion, whether the link was there when the camera was connected or made
// afterwards.
TEST_F(WiaCamera, ALinkToAFolderComesAndGoesAsATreeUpdate) {
    // The only connection to the camera (each one reports to every object): every event seen
    // below comes after its watch has taken in what the event reports.
    EXPECT_FALSE(W.ConnectTo(-1));
    std::filesystem::create_directory(Folder->Dir.File("Elsewhere"));
    std::filesystem::create_directory_symlink(Folder->Dir.File("Elsewhere"), Folder->Dir.File("DCIM/Before"));
    TVLWia V(nullptr);
    ASSERT_TRUE(V.ConnectTo(Index));  // the link is there when the camera is connected
    const auto Seen = Watch(V);
    std::filesystem::create_directory_symlink(Folder->Dir.File("Elsewhere"), Folder->Dir.File("DCIM/After"));
    EXPECT_TRUE(DeliverUntil(V, [&] { return Seen->Has(vleTreeUpdated); })) << "no tree update within 2 s";
    for (const char* Link : {"DCIM/After", "DCIM/Before"}) {
        SCOPED_TRACE(Link);
        Seen->Events.clear();
        std::filesystem::remove(Folder->Dir.File(Link));
        EXPECT_TRUE(DeliverUntil(V, [&] { return Seen->Has(vleTreeUpdated); })) << "no tree update within 2 s";
        EXPECT_FALSE(Seen->Has(vleItemDeleted));
        EXPECT_FALSE(Seen->Has(vleItemCreated));
    }
}

// Folders made in one go inside a new folder (`mkdir -p`) are watched at every level: each picture
// written into the deepest one is reported and listed, the second as well as the first, as the
// camera library lists them.
TEST_F(WiaCamera, PicturesInNestedNewFoldersAreReportedAndListed) {
    Seen = Watch(W);
    // Waits for an item-created event after Before of them, then for the events to settle.
    const auto ReportedAfter = [&](std::ptrdiff_t Before) {
        if (!DeliverUntil(W, [&] { return Seen->Count(vleItemCreated) > Before; })) return false;
        for (std::ptrdiff_t n = -1; n != Seen->Count(vleItemCreated);) {
            n = Seen->Count(vleItemCreated);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            W.DeliverEvents();
        }
        return true;
    };
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Folder->Dir.File("DCIM/Canon_40D.jpg"));
    // Outside the camera's folder, where writing it would be a change of the camera.
    qmtest::TempDir Out;
    for (const std::string Nested : {"DCIM/103TEST/SUB", "DCIM/104TEST/A/B/C"}) {
        SCOPED_TRACE(Nested);
        ASSERT_EQ(qmtest::RunCommand("mkdir -p '" + Folder->Dir.File(Nested) + "'"), 0);
        const std::string Stem = Nested.substr(Nested.rfind('/') + 1) + "_";
        for (const char* Number : {"0001", "0002"}) {
            const std::string Name = Stem + Number + ".JPG";
            SCOPED_TRACE(Name);
            const auto Before = Seen->Count(vleItemCreated);
            std::string Path = Nested;
            Path.append("/").append(Name);
            qmtest::WriteFileBytes(Folder->Dir.File(Path), Bytes);
            EXPECT_TRUE(ReportedAfter(Before)) << "no item-created event within 2 s";
            W.UpdateItems();
            TVLWiaItem* Item = Picture(Name);
            ASSERT_NE(Item, nullptr) << "the new picture is not among the items";
            TVLBitmap B;
            W.ProcessingBitmap = &B;
            W.SaveTransferBufferAs = Out.File("transferred.bin");
            ASSERT_TRUE(W.Transfer(Item, false));
            EXPECT_EQ(qmtest::ReadFileBytes(W.SaveTransferBufferAs), Bytes);
        }
    }
    if (qmtest::ToolAvailable("gphoto2")) {
        std::string Listing;
        qmtest::RunCommand("gphoto2 --camera 'Directory Browse' --port '" + Folder->Port() +
                               "' --list-files 2>/dev/null | awk '/^#/ && / image\\// {print $2}'",
                           &Listing);
        std::multiset<std::string> Items, Listed;
        ForEachItem(W.GetRoot(), [&](TVLWiaItem* I) {
            if (I->ItemType.Contains(witImage)) Items.insert(Text(W.GetItemProperty(wia::WIA_IPA_ITEM_NAME, I)));
        });
        std::istringstream In(Listing);
        for (std::string Line; std::getline(In, Line);)
            if (!Line.empty()) Listed.insert(Line);
        EXPECT_EQ(Items, Listed) << "the picture items are the pictures gphoto2 lists";
    }
}

// --- a video input (the media framework's test camera) ---

QM_THREADED_SUITE(WiaVideo);

TEST(WiaVideo, TakingAPictureGrabsAFrameAsANewItem) {
    wiatest::UseTestDevices();
    plat::SetMediaTestDevices(true);
    TVLWia W(nullptr);
    // The second test camera shows a plain red picture.
    int32_t Index = -1, Seen = 0;
    W.FillDevices();
    for (int32_t i = 0; TVLWiaDeviceInfo* D = W.GetDevicesInfo(i); ++i)
        if (D->Name == plat::kTestCameraName && Seen++ == 1) Index = i;
    if (Index < 0) {
        plat::SetMediaTestDevices(false);
        GTEST_SKIP() << "the media framework lists no test camera";
    }
    ASSERT_TRUE(W.ConnectTo(Index));
    EXPECT_EQ(W.GetDevicesInfo(Index)->DeviceType, vlwStreamingVideo);
    // A video input has no stored pictures: a transfer takes one unless told not to.
    EXPECT_TRUE(W.TakePicture);
    TVLBitmap B;
    W.ProcessingBitmap = &B;
    W.TakePicture = false;
    EXPECT_FALSE(W.Transfer(nullptr, false));
    W.TakePicture = true;
    ASSERT_TRUE(W.Transfer(nullptr, false));
    ASSERT_GT(B.GetWidth(), 0);
    const TRGB Middle = B.GetPixels(B.GetWidth() / 2, B.GetHeight() / 2);
    EXPECT_GT(Middle.r, 200);
    EXPECT_LT(Middle.g, 60);
    EXPECT_LT(Middle.b, 60);
    W.TakePicture = false;
    W.UpdateItems();
    ASSERT_EQ(W.GetRoot()->Children.size(), 1u);
    TVLWiaItem* Item = W.GetRoot()->Children[0].get();
    TVLBitmap T;
    ASSERT_TRUE(W.GetItemThumbnail(Item, T));
    EXPECT_LE(std::max(T.GetWidth(), T.GetHeight()), 160);
    EXPECT_GT(T.GetPixels(T.GetWidth() / 2, T.GetHeight() / 2).r, 200);
    EXPECT_TRUE(W.DeleteItem(Item));
    W.UpdateItems();
    EXPECT_TRUE(W.GetRoot()->Children.empty());
    plat::SetMediaTestDevices(false);
}

// --- a scripted device ---

class WiaScripted : public ::testing::Test {
protected:
    void SetUp() override {
        wiatest::UseTestDevices();
        // Root, a folder, a folder in it, and the only picture in that one; a non-picture file
        // beside the first folder.
        Root = wiatest::ScriptItem(wia::WiaItemTypeFolder | wia::WiaItemTypeRoot | wia::WiaItemTypeDevice, "Root");
        auto Outer = wiatest::ScriptItem(wia::WiaItemTypeFolder, "Outer");
        auto Inner = wiatest::ScriptItem(wia::WiaItemTypeFolder, "Inner");
        Image = wiatest::ScriptItem(wia::WiaItemTypeImage | wia::WiaItemTypeFile, "Picture");
        Inner->Kids = {Image};
        Outer->Kids = {Inner};
        Root->Kids = {Outer, wiatest::ScriptItem(wia::WiaItemTypeFile, "Notes")};
        Registration = std::make_unique<wiatest::TScriptRegistration>(Root);
        Index = wiatest::DeviceIndex(W, "script:");
        ASSERT_GE(Index, 0);
        ASSERT_TRUE(W.ConnectTo(Index));
    }
    void TearDown() override { Registration.reset(); }
    std::shared_ptr<wiatest::TScriptItem> Root, Image;
    std::unique_ptr<wiatest::TScriptRegistration> Registration;
    TVLWia W{nullptr};
    int32_t Index = -1;
};

TEST_F(WiaScripted, ItemTypesAndTheImageTwoFoldersDeep) {
    TVLWiaItem *First = nullptr, *Last = nullptr;
    ASSERT_TRUE(W.GetDefaultItem(First, false));
    ASSERT_TRUE(W.GetDefaultItem(Last, true));
    EXPECT_EQ(First, Last);
    EXPECT_EQ(First->This, Image);
    TVLWiaItem* Given = W.GetRoot();
    EXPECT_TRUE(W.GetDefaultItem(Given, false));
    EXPECT_EQ(Given, W.GetRoot());

    const TVLWiaItemType T = VLWiaItemTypeOf(0x1 | 0x4 | 0x20000 | 0x80000000u);
    EXPECT_TRUE(T.Contains(witImage) && T.Contains(witFolder) && T.Contains(witTwainCapabilityPassThrough) &&
                T.Contains(witRemoved) && T.Contains(witMask));
    EXPECT_FALSE(T.Contains(witFree) || T.Contains(witFile));
    EXPECT_FALSE(VLWiaItemTypeOf(0).Contains(witMask));
}

TEST_F(WiaScripted, ThumbnailsTopDownAndShortArraysRefused) {
    // 161 x 120 pixels: rows of 483 bytes padded to 484, stored from the bottom.
    const int Wd = 161, Ht = 120, Row = 484;
    std::vector<uint8_t> Thumb(size_t(Row) * Ht, 0);
    for (int y = 0; y < Ht; ++y)
        for (int x = 0; x < Wd; ++x) {
            uint8_t* P = &Thumb[size_t(Ht - 1 - y) * Row + size_t(x) * 3];
            P[0] = uint8_t(x), P[1] = uint8_t(y), P[2] = uint8_t(x + y);  // blue, green, red
        }
    Image->Props[wia::WIA_IPC_THUMBNAIL] = Thumb;
    Image->Props[wia::WIA_IPC_THUMB_WIDTH] = int32_t(Wd);
    Image->Props[wia::WIA_IPC_THUMB_HEIGHT] = int32_t(Ht);
    TVLBitmap B;
    ASSERT_TRUE(W.GetItemThumbnail(nullptr, B));
    ASSERT_EQ(B.GetWidth(), Wd);
    ASSERT_EQ(B.GetHeight(), Ht);
    EXPECT_EQ(B.PixelFormat(), vl24RGB);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{160, 0}, std::pair{7, 119}, std::pair{100, 50}}) {
        const TRGB P = B.GetPixels(x, y);
        EXPECT_EQ(P.b, uint8_t(x));
        EXPECT_EQ(P.g, uint8_t(y));
        EXPECT_EQ(P.r, uint8_t(x + y));
    }
    // One byte short of the last row's padding: refused, nothing read or changed.
    Thumb.pop_back();
    Image->Props[wia::WIA_IPC_THUMBNAIL] = Thumb;
    TVLBitmap Untouched;
    EXPECT_FALSE(W.GetItemThumbnail(nullptr, Untouched));
    EXPECT_EQ(Untouched.GetWidth(), 0);
    Image->Props[wia::WIA_IPC_THUMB_WIDTH] = int32_t(0);
    EXPECT_FALSE(W.GetItemThumbnail(nullptr, Untouched));
}

TEST_F(WiaScripted, PropertyValuesAndAttributes) {
    const std::string Guid = "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}";
    EXPECT_TRUE(W.SetItemPropertyVariant(wia::WIA_IPA_FORMAT, Guid, nullptr));
    ASSERT_TRUE(std::holds_alternative<plat::TGUID>(Image->Props[wia::WIA_IPA_FORMAT]));
    EXPECT_EQ(VLConvertGUIDToString(std::get<plat::TGUID>(Image->Props[wia::WIA_IPA_FORMAT])), Guid);
    EXPECT_EQ(Text(W.GetItemProperty(wia::WIA_IPA_FORMAT, nullptr)), Guid);
    EXPECT_TRUE(W.SetItemPropertyVariant(wia::WIA_IPA_ITEM_NAME, std::string("{not a guid}"), nullptr));
    EXPECT_EQ(std::get<std::string>(Image->Props[wia::WIA_IPA_ITEM_NAME]), "{not a guid}");
    EXPECT_TRUE(W.SetItemProperty(wia::WIA_IPS_XRES, 300, nullptr));
    EXPECT_EQ(std::get<uint32_t>(Image->Props[wia::WIA_IPS_XRES]), 300u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(W.GetItemProperty(9999, nullptr)));

    // A list whose count claims more values than it holds gives only those it holds.
    Image->Attributes[wia::WIA_IPS_XRES] = {wia::WIA_PROP_READ | wia::WIA_PROP_LIST,
                                            std::vector<int32_t>{5, 150, 75, 150}};
    TVLWiaAttrib A;
    std::unique_ptr<TVLWiaValues> V;
    W.GetItemPropertyAttrib(wia::WIA_IPS_XRES, nullptr, A, V);
    EXPECT_EQ(A, (TVLWiaAttrib{vlwaRead, vlwaList}));
    EXPECT_EQ(V->Count, 2);
    EXPECT_EQ(std::get<uint32_t>(V->Nominal), 150u);
    EXPECT_EQ(std::get<uint32_t>(V->GetValues(0)), 75u);
    Image->Attributes[wia::WIA_IPA_FORMAT] = {wia::WIA_PROP_READ | wia::WIA_PROP_LIST,
                                              std::vector<plat::TGUID>{wia::WiaImgFmt_JPEG}};
    W.GetItemPropertyAttrib(wia::WIA_IPA_FORMAT, nullptr, A, V);
    EXPECT_EQ(V->Count, 1);
    EXPECT_EQ(Text(V->GetValues(0)), VLConvertGUIDToString(wia::WiaImgFmt_JPEG));
    W.GetItemPropertyAttrib(4242, nullptr, A, V);  // no such property: nothing, values made anyway
    EXPECT_EQ(A, TVLWiaAttrib());
    ASSERT_NE(V, nullptr);
    EXPECT_EQ(V->Count, 0);
}

// Events nobody takes are bounded: past a thousand waiting, the handler learns once that the tree
// changed, then gets those that came after.
TEST_F(WiaScripted, EventsNobodyTakesAreBounded) {
    const auto Seen = Watch(W);
    for (int i = 0; i < 2500; ++i) wia::FireEvent(wia::WIA_EVENT_ITEM_CREATED, "script:1");
    EXPECT_TRUE(Seen->Events.empty());
    W.DeliverEvents();
    ASSERT_FALSE(Seen->Events.empty());
    EXPECT_LE(Seen->Events.size(), 1000u);
    EXPECT_EQ(Seen->Events.front(), vleTreeUpdated);
    EXPECT_EQ(Seen->Count(vleItemCreated), std::ptrdiff_t(Seen->Events.size()) - 1);
    Seen->Events.clear();
    W.DeliverEvents();
    EXPECT_TRUE(Seen->Events.empty()) << "an event was delivered twice";
}

// A handler that raises leaves the events after the one it was given waiting, in order, for the
// next delivery.
TEST_F(WiaScripted, AHandlerThatRaisesLeavesTheRestWaiting) {
    std::vector<TVLWiaEvent> Seen;
    W.OnItemsTreeUpdated = [&](plat::TObject*) {
        Seen.push_back(W.LastEvent);
        if (Seen.size() == 1) throw plat::Exception("the handler failed");
    };
    for (const plat::TGUID* E :
         {&wia::WIA_EVENT_ITEM_CREATED, &wia::WIA_EVENT_ITEM_DELETED, &wia::WIA_EVENT_TREE_UPDATED})
        wia::FireEvent(*E, "script:1");
    EXPECT_THROW(W.DeliverEvents(), plat::Exception);
    EXPECT_EQ(Seen, std::vector<TVLWiaEvent>{vleItemCreated});
    W.DeliverEvents();
    EXPECT_EQ(Seen, (std::vector<TVLWiaEvent>{vleItemCreated, vleItemDeleted, vleTreeUpdated}));
}

// A handler may destroy the object inside DeliverEvents (made where no event loop runs): the
// delivery ends there, nothing of the object is used afterwards (in the address sanitizer's build,
// no freed memory), and the other objects still get every event.
TEST_F(WiaScripted, AHandlerThatDestroysTheObjectEndsTheDelivery) {
    auto* Other = new TVLWia(nullptr);
    ASSERT_TRUE(Other->ConnectTo(Index));
    std::vector<TVLWiaEvent> Seen;
    Other->OnItemsTreeUpdated = [&](plat::TObject* Sender) {
        Seen.push_back(static_cast<TVLWia*>(Sender)->LastEvent);
        delete Other;
        Other = nullptr;
        Seen.push_back(vleNone);  // the handler goes on after the object has gone
    };
    const auto Kept = Watch(W);
    for (const plat::TGUID* E :
         {&wia::WIA_EVENT_ITEM_CREATED, &wia::WIA_EVENT_ITEM_DELETED, &wia::WIA_EVENT_TREE_UPDATED})
        wia::FireEvent(*E, "script:1");
    Other->DeliverEvents();
    EXPECT_EQ(Other, nullptr);
    EXPECT_EQ(Seen, (std::vector<TVLWiaEvent>{vleItemCreated, vleNone}));
    W.DeliverEvents();
    EXPECT_EQ(Kept->Events, (std::vector<TVLWiaEvent>{vleItemCreated, vleItemDeleted, vleTreeUpdated}));
}

TEST_F(WiaScripted, DialogsChooseAndCancel) {
    wia::DeviceSelectDialog = [](const std::vector<wia::TDeviceInfo>& Devices, std::string& Id) {
        for (auto& D : Devices)
            if (D.Id == "sane:test:1") Id = D.Id;
        return !Id.empty();
    };
    ASSERT_TRUE(W.ConnectToUsingDialog());
    EXPECT_EQ(W.GetDevicesInfo(W.CurrentIndex)->ID, "sane:test:1");
    wia::DeviceSelectDialog = [](const std::vector<wia::TDeviceInfo>&, std::string&) { return false; };
    EXPECT_FALSE(W.ConnectToUsingDialog());
    EXPECT_EQ(W.GetRoot(), nullptr);
    // Without the dialogs the calls that show them are refused with a reason, not answered "no".
    wia::DeviceSelectDialog = nullptr;
    EXPECT_THROW(W.ConnectToUsingDialog(), plat::EInvalidOperation);
    const wia::TAcquireDialog acquire = std::exchange(wia::AcquireDialog, nullptr);
    EXPECT_THROW(W.ShowAcquireDialog(false), plat::EInvalidOperation);
    wia::AcquireDialog = acquire;
}

}  // namespace
}  // namespace velbrin
