// The video inputs of the media framework as picture devices: asked to take a picture, a device
// grabs one frame and keeps it as a new picture item under its root, with a thumbnail; a picture
// is sent as a bitmap (with or without its file header, as asked). The pictures live as long as
// the device is open.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/devices/mediadevices.h"
#include "platform/devices/mediagraph.h"
#include "platform/devices/picturedevices/providers.h"

namespace plat::wia {

namespace {

// Lists video inputs as devices and turns a take-picture command into a stored picture that can be
// read, sent or deleted. The provider builds an id for each input and later finds the input again
// from that id to open a root. The root grabs a frame through a short-lived media graph, wraps it
// in a picture item and keeps that in a list guarded by its lock. Each picture points back to its
// root so that deleting it also takes it off the list; the root clears that pointer when it is
// destroyed.
constexpr const char* VideoIdPrefix = "video:";
constexpr int32_t FrameWaitMs = 5000;  // the longest a device may take to deliver a frame
constexpr int32_t ThumbSide = 160;
constexpr size_t BandBytes = size_t{64} * 1024;

// Writes the low Bytes bytes of V, lowest first, whatever the byte order of the host: 2835
// (0x0B13) over 4 bytes becomes 13 0B 00 00. P must have room for them.
void PutLE(uint8_t* P, uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) P[i] = uint8_t(V >> (8 * i));
}

// One grabbed frame: bottom-up BGR rows padded to 4 bytes.
struct TFrame {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Rows;
    // Rounds the row up to a multiple of 4: a width of 5 needs 15 bytes and gives 16, a width of 4
    // needs 12 and stays 12.
    size_t RowLen() const { return (size_t(Width) * 3 + 3) & ~size_t(3); }
};

// The 40-byte information header of a 24-bit bottom-up bitmap of the frame.
std::vector<uint8_t> InfoHeader(const TFrame& F) {
    std::vector<uint8_t> H(40, 0);
    PutLE(&H[0], 40, 4);
    PutLE(&H[4], uint32_t(F.Width), 4);
    // A positive height marks the rows as bottom-up, which is how TFrame holds them.
    PutLE(&H[8], uint32_t(F.Height), 4);
    PutLE(&H[12], 1, 2);
    PutLE(&H[14], 24, 2);
    PutLE(&H[20], uint32_t(F.Rows.size()), 4);
    PutLE(&H[24], 2835, 4);  // 72 dpi
    PutLE(&H[28], 2835, 4);
    return H;
}

// A thumbnail of at most ThumbSide on its longer side, nearest pixel, in the same row layout.
TFrame Thumbnail(const TFrame& F) {
    TFrame T;
    // The cap of 1.0 keeps small frames at their own size. 640x480 gives 0.25 and so 160x120.
    const double Scale = std::min(1.0, double(ThumbSide) / double(std::max(F.Width, F.Height)));
    T.Width = std::max(1, int32_t(F.Width * Scale));
    // A very flat frame would round down to no rows: 16384x10 scales to a height of 0.09, which is
    // raised to 1.
    T.Height = std::max(1, int32_t(F.Height * Scale));
    T.Rows.assign(T.RowLen() * size_t(T.Height), 0);
    for (int32_t y = 0; y < T.Height; ++y) {
        // The product is taken in 64 bits before the division. With 480 rows cut to 120, row 119
        // reads source row 476.
        const int32_t sy = std::min(F.Height - 1, int32_t(int64_t(y) * F.Height / T.Height));
        for (int32_t x = 0; x < T.Width; ++x) {
            const int32_t sx = std::min(F.Width - 1, int32_t(int64_t(x) * F.Width / T.Width));
            std::memcpy(&T.Rows[size_t(y) * T.RowLen() + size_t(x) * 3],
                        &F.Rows[size_t(sy) * F.RowLen() + size_t(sx) * 3], 3);
        }
    }
    return T;
}

// Grabs one frame of the device; false when none arrived in time.
bool GrabFrame(const TMediaFilter& Device, TFrame& Out) {
    // The graph's callback uses these locals by reference, so they are declared before the graph
    // and outlive it on every return path.
    std::mutex Lock;
    std::condition_variable Arrived;
    bool HasFrame = false;
    TMediaGraphPlan Plan;
    Plan.VideoInput = &Device;
    Plan.UseSampleGrabber = true;
    auto Graph = TMediaGraph::Build(
        Plan,
        [&] {
            const std::lock_guard<std::mutex> Guard(Lock);
            HasFrame = true;
            Arrived.notify_all();
        },
        [] {});
    if (!Graph || !Graph->HasGrabber()) return false;
    Graph->Run();
    {
        // The predicate also catches a frame that came before the wait began, and ignores spurious
        // wake-ups. The guard ends with this block, so a late callback can still take the lock
        // while the graph is being stopped.
        std::unique_lock<std::mutex> Guard(Lock);
        Arrived.wait_for(Guard, std::chrono::milliseconds(FrameWaitMs), [&] { return HasFrame; });
    }
    TMediaFrameFormat Format;
    // After a timeout HasFrame is false and the format is not even asked for. The limit on the
    // sides also bounds the memory: at 3 bytes a pixel, 16384x16384 is 805,306,368 bytes, which
    // still fits an int32_t.
    bool Ok = HasFrame && Graph->GrabberFormat(Format) && Format.Width > 0 && Format.Height > 0 &&
              Format.Width <= 16384 && Format.Height <= 16384;
    if (Ok) {
        Out.Width = Format.Width;
        Out.Height = Format.Height;
        Out.Rows.assign(Format.Size(), 0);
        // A copy of any other length counts as a failure, so a partly filled frame is not kept as
        // a picture.
        Ok = Graph->CopyCurrentFrame(Out.Rows.data(), Out.Rows.size()) == Out.Rows.size();
    }
    Graph.reset();  // stops the graph: no notification runs after this
    return Ok;
}

class TVideoRoot;

// A picture taken by the device.
class TVideoPicture : public TWiaItem {
public:
    TVideoPicture(std::string Name, TFrame Frame, std::string DeviceId)
        : FName(std::move(Name)), FFrame(std::move(Frame)), FThumb(Thumbnail(FFrame)), FDeviceId(std::move(DeviceId)) {}
    uint32_t ItemType() override {
        uint32_t T = WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeTransfer;
        // A caller may still hold a deleted picture; this flag tells it so.
        if (FDeleted) T |= WiaItemTypeDeleted;
        return T;
    }
    std::vector<std::shared_ptr<TWiaItem>> Children() override { return {}; }
    bool ReadProperty(uint32_t Id, TPropValue& V) override {
        switch (Id) {
            case WIA_IPA_ITEM_NAME: V = FName; return true;
            case WIA_IPA_FORMAT: V = FFormat; return true;
            case WIA_IPA_TYMED: V = TYMED_CALLBACK; return true;
            case WIA_IPA_DATATYPE: V = DataColor; return true;
            case WIA_IPA_DEPTH: V = int32_t(24); return true;
            case WIA_IPA_ITEM_SIZE: V = uint32_t(14 + 40 + FFrame.Rows.size()); return true;
            case WIA_IPC_THUMBNAIL: V = FThumb.Rows; return true;
            case WIA_IPC_THUMB_WIDTH: V = FThumb.Width; return true;
            case WIA_IPC_THUMB_HEIGHT: V = FThumb.Height; return true;
            default: return false;
        }
    }
    // The format is the one property that can be changed, and it decides what the next transfer
    // sends. A write to the transfer medium stores nothing: it succeeds just when it names the
    // value already in force.
    bool WriteProperty(uint32_t Id, const TPropValue& V) override {
        if (Id == WIA_IPA_TYMED) return std::holds_alternative<int32_t>(V) && std::get<int32_t>(V) == TYMED_CALLBACK;
        if (Id != WIA_IPA_FORMAT) return false;
        const auto* G = std::get_if<plat::TGUID>(&V);
        if (!G || (*G != WiaImgFmt_MEMORYBMP && *G != WiaImgFmt_BMP)) return false;
        FFormat = *G;
        return true;
    }
    bool PropertyAttributes(uint32_t Id, TPropAttributes& A) override {
        if (Id != WIA_IPA_FORMAT) return false;
        A.Access = WIA_PROP_READ | WIA_PROP_WRITE | WIA_PROP_LIST;
        A.Values = std::vector<plat::TGUID>{WiaImgFmt_BMP, WiaImgFmt_MEMORYBMP};
        return true;
    }
    // Sends a header message, then the data in bands, then a termination message. A callback that
    // returns false ends the transfer at once as Stopped, with no termination message after a
    // refused band.
    TTransferResult GetBandedData(const TBandedCallback& Callback) override {
        if (FDeleted) return TTransferResult::Failed;
        // A bitmap file, or (as asked) its information header and rows alone.
        std::vector<uint8_t> Data;
        const std::vector<uint8_t> Info = InfoHeader(FFrame);
        if (FFormat == WiaImgFmt_BMP) {
            Data.assign(14, 0);
            Data[0] = 'B';
            Data[1] = 'M';
            PutLE(&Data[2], uint32_t(14 + Info.size() + FFrame.Rows.size()), 4);
            // The offset of the pixel rows from the start of the file: 14 + 40 = 54.
            PutLE(&Data[10], uint32_t(14 + Info.size()), 4);
        }
        Data.insert(Data.end(), Info.begin(), Info.end());
        Data.insert(Data.end(), FFrame.Rows.begin(), FFrame.Rows.end());
        // Offsets and lengths go to the callback as int32_t, so larger data is refused before the
        // first message.
        if (Data.size() > size_t(INT32_MAX)) return TTransferResult::Failed;
        // Layout of the 28 bytes: own size at 0, format GUID at 4 to 19, data size at 20, and a
        // last field at 24. The GUID is written part by part to fix its byte order.
        uint8_t Header[28] = {};
        PutLE(Header, 28, 4);
        PutLE(Header + 4, FFormat.D1, 4);
        PutLE(Header + 8, FFormat.D2, 2);
        PutLE(Header + 10, FFormat.D3, 2);
        std::memcpy(Header + 12, FFormat.D4.data(), 8);
        PutLE(Header + 20, uint32_t(Data.size()), 4);
        PutLE(Header + 24, 1, 4);
        if (!Callback(IT_MSG_DATA_HEADER, 0, 0, 28, Header)) return TTransferResult::Stopped;
        // The last band may be shorter. A 640x480 bitmap file has 921,654 bytes: 14 full bands and
        // one of 4,150. The percentage counts the band being sent, so it starts at 7 and ends at
        // 100.
        for (size_t Off = 0; Off < Data.size(); Off += BandBytes) {
            const size_t N = std::min(BandBytes, Data.size() - Off);
            if (!Callback(IT_MSG_DATA, int32_t((Off + N) * 100 / Data.size()), int32_t(Off), int32_t(N),
                          Data.data() + Off))
                return TTransferResult::Stopped;
        }
        return Callback(IT_MSG_TERMINATION, 100, 0, 0, nullptr) ? TTransferResult::Done : TTransferResult::Stopped;
    }
    bool DeleteItem() override;

    TVideoRoot* Root = nullptr;  // cleared when the root goes
    bool FDeleted = false;

private:
    std::string FName;
    TFrame FFrame;
    TFrame FThumb;
    std::string FDeviceId;
    plat::TGUID FFormat = WiaImgFmt_MEMORYBMP;
};

// Owns the opened input and the pictures taken from it. FLock guards the list and the counter.
// Callers can hold pictures longer than the root does, since both share ownership.
class TVideoRoot : public TWiaItem {
public:
    TVideoRoot(std::unique_ptr<TMediaFilter> Device, TDeviceInfo Info)
        : FDevice(std::move(Device)), FInfo(std::move(Info)) {}
    ~TVideoRoot() override {
        // A picture still held elsewhere would otherwise call Remove on a destroyed root when
        // deleted.
        for (auto& P : FPictures) P->Root = nullptr;
    }
    uint32_t ItemType() override { return WiaItemTypeFolder | WiaItemTypeRoot | WiaItemTypeDevice; }
    std::vector<std::shared_ptr<TWiaItem>> Children() override {
        const std::lock_guard<std::mutex> Guard(FLock);
        // Returns a copy of the list, so the caller can walk it without the lock while pictures
        // come and go.
        return {FPictures.begin(), FPictures.end()};
    }
    bool ReadProperty(uint32_t Id, TPropValue& V) override {
        // The device information answers first; the name below is used just when it has none for
        // this id.
        if (FInfo.ReadProperty(Id, V)) return true;
        if (Id == WIA_IPA_ITEM_NAME) {
            V = std::string("Root");
            return true;
        }
        return false;
    }
    bool WriteProperty(uint32_t, const TPropValue&) override { return false; }
    bool PropertyAttributes(uint32_t, TPropAttributes&) override { return false; }
    bool DeviceCommand(const plat::TGUID& Command, std::shared_ptr<TWiaItem>& Result) override {
        Result = nullptr;
        if (Command == WIA_CMD_SYNCHRONIZE) return true;
        if (Command != WIA_CMD_TAKE_PICTURE) return false;
        TFrame Frame;
        // Done before the lock is taken, as it can wait for seconds and would hold up Children. A
        // failed grab uses up no picture number.
        if (!GrabFrame(*FDevice, Frame)) return false;
        std::shared_ptr<TVideoPicture> Picture;
        {
            const std::lock_guard<std::mutex> Guard(FLock);
            Picture =
                std::make_shared<TVideoPicture>("Picture " + std::to_string(++FTaken), std::move(Frame), FInfo.Id);
            Picture->Root = this;
            FPictures.push_back(Picture);
        }
        Result = Picture;
        // Fired after the lock is released, so a listener that asks for Children does not deadlock
        // on this non-recursive mutex. Remove does the same.
        FireEvent(WIA_EVENT_ITEM_CREATED, FInfo.Id);
        return true;
    }
    void Remove(TVideoPicture* Picture) {
        {
            const std::lock_guard<std::mutex> Guard(FLock);
            FPictures.erase(
                std::remove_if(FPictures.begin(), FPictures.end(),
                               [Picture](const std::shared_ptr<TVideoPicture>& P) { return P.get() == Picture; }),
                FPictures.end());
        }
        FireEvent(WIA_EVENT_ITEM_DELETED, FInfo.Id);
    }

private:
    std::unique_ptr<TMediaFilter> FDevice;
    TDeviceInfo FInfo;
    std::mutex FLock;
    std::vector<std::shared_ptr<TVideoPicture>> FPictures;
    int32_t FTaken = 0;
};

// Defined here because it needs the full TVideoRoot. A second call returns false and fires no
// second event. No member is touched after Remove, which may drop the last reference to this
// picture.
bool TVideoPicture::DeleteItem() {
    if (FDeleted) return false;
    FDeleted = true;
    if (Root) Root->Remove(this);
    return true;
}

class TVideoProvider : public TWiaProvider {
public:
    std::vector<TDeviceInfo> Devices() override {
        std::vector<TDeviceInfo> L;
        std::vector<std::string> Seen;
        for (const std::string& Name : MediaDeviceNames(TMediaCategory::mcVideoInput)) {
            // Counts the equal names seen so far to tell identical devices apart: two inputs
            // called "Cam" become "video:Cam#0" and "video:Cam#1". The number follows the order of
            // the listing.
            const auto Instance = std::count(Seen.begin(), Seen.end(), Name);
            Seen.push_back(Name);
            TDeviceInfo I;
            I.Id = VideoIdPrefix + Name + "#" + std::to_string(Instance);
            I.Name = Name;
            I.DevType = DeviceKindVideo << 16;
            I.PortName = "video";
            I.ServerName = "local";
            // The first word of the name; with no space in it, find returns npos and the whole
            // name is taken.
            I.VendorDescription = Name.substr(0, Name.find(' '));
            L.push_back(std::move(I));
        }
        return L;
    }
    std::shared_ptr<TWiaItem> CreateDevice(const std::string& Id) override {
        if (Id.rfind(VideoIdPrefix, 0) != 0) return nullptr;
        // Lists the devices afresh, so an id whose input is no longer listed gives null.
        for (TDeviceInfo& D : Devices()) {
            if (D.Id != Id) continue;
            // The id equals one built by Devices, so it ends in "#" and a number and stoi has
            // digits to read. Searching from the end allows for a "#" within the name.
            const size_t Hash = Id.rfind('#');
            const int32_t Instance = std::stoi(Id.substr(Hash + 1));
            auto Device = BindMediaDevice(TMediaCategory::mcVideoInput, D.Name, Instance);
            if (!Device) return nullptr;
            return std::make_shared<TVideoRoot>(std::move(Device), std::move(D));
        }
        return nullptr;
    }
};

}  // namespace

std::shared_ptr<TWiaProvider> MakeVideoProvider() { return std::make_shared<TVideoProvider>(); }

}  // namespace plat::wia
