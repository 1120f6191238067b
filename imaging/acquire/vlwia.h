// Acquisition from picture devices (scanners and cameras) through our device layer: the devices
// listed with their identity, one connected at a time with its item tree mirrored, item and
// device properties read and written with their legal values, pictures transferred in bands into
// a library bitmap (one page, or every page of a feeder), thumbnails, deleting items, and the
// devices' events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/acquire/vltwain.h"
#include "imaging/core/vldefs.h"
#include "platform/devices/picturedevices/picturedevice.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVLBitmap;
class TIOParamsVals;
class TVLWia;
struct TVLWiaEventQueue;

// A property's value as the host sees it: GUIDs as their text, byte and 16-bit vectors as
// arrays, numbers and texts as they are.
using TVLVariant = plat::wia::TPropValue;

enum TVLWiaDeviceType : uint8_t { vlwScanner, vlwDigitalCamera, vlwStreamingVideo };

class TVLWiaDeviceInfo : public plat::TObject {
public:
    std::string Name;
    std::string ID;
    TVLWiaDeviceType DeviceType = vlwScanner;
    std::string DriverVersion;
    std::string PortName;
    std::string ServerName;
    std::string VendorDescription;
};

enum TVLWiaItemTypeItem : uint8_t {
    witFree,
    witImage,
    witFile,
    witFolder,
    witRoot,
    witAnalyze,
    witAudio,
    witDevice,
    witDeleted,
    witDisconnected,
    witHPanorama,
    witVPanorama,
    witBurst,
    witStorage,
    witTransfer,
    witGenerated,
    witHasAttachments,
    witVideo,
    witTwainCapabilityPassThrough,
    witRemoved,
    witMask
};
using TVLWiaItemType = plat::TSet<TVLWiaItemTypeItem>;
// The set of an item's type flags: bit k of the low 18 gives element k + 1, the top bit
// witRemoved, and any of them witMask.
TVLWiaItemType VLWiaItemTypeOf(uint32_t Flags);

class TVLWiaItem : public plat::TObject {
public:
    std::shared_ptr<plat::wia::TWiaItem> This;
    std::vector<std::unique_ptr<TVLWiaItem>> Children;
    TVLWiaItemType ItemType;
};

enum TVLWiaAttribItem : uint8_t {
    vlwaRead,
    vlwaWrite,
    vlwaSyncRequired,
    vlwaNone,
    vlwaRange,
    vlwaList,
    vlwaFlag,
    vlwaCacheable
};
using TVLWiaAttrib = plat::TSet<TVLWiaAttribItem>;

// The legal values of one property; numbers are unsigned 32-bit.
class TVLWiaValues : public plat::TObject {
public:
    std::vector<TVLVariant> Values;
    TVLVariant Max, Min;
    int32_t Count = 0;
    TVLVariant Nominal, Step;
    // A copy of the value at Index; empty for an index outside the array.
    TVLVariant GetValues(int32_t Index) const;
};

enum TVLTransferFormat : uint8_t { vltfDefault, vltfBitmap, vltfJpeg };
enum TVLWiaEvent : uint8_t { vleNone, vleTreeUpdated, vleItemCreated, vleItemDeleted };

struct TVLWProcessingInfo {
    int32_t XResolution = 0;
    int32_t YResolution = 0;
};

using TVLWiaOnProgress = std::function<bool(int32_t Percentage)>;
// One page: the header, the page's data and their length; false stops the transfer.
using TVLWGetPage =
    std::function<bool(const plat::wia::TDataCallbackHeader& Header, const uint8_t* Data, int32_t Length)>;

// A tree control's nodes as FillTreeView fills them.
class TVLWiaTreeNodes {
public:
    virtual ~TVLWiaTreeNodes() = default;
    // Adds a node under Parent (nullptr: a top node) and answers it.
    virtual void* AddChild(void* Parent, const std::string& Text, TVLWiaItem* Data) = 0;
};

// Collects the bands of a transfer into pages.
class TWiaDataCallBack {
public:
    TWiaDataCallBack(TVLWGetPage Page, TVLWiaOnProgress Progress)
        : FGetPage(std::move(Page)), FProgress(std::move(Progress)) {}
    // One message of the transfer; false asks it to stop.
    bool BandedDataCallback(int32_t Message, int32_t Percent, int32_t Offset, int32_t Length, const uint8_t* Buffer);

private:
    plat::wia::TDataCallbackHeader FHeader;
    std::vector<uint8_t> FData;
    TVLWGetPage FGetPage;
    TVLWiaOnProgress FProgress;
    bool FHeaderReceived = false;
};

class TVLWia : public plat::TObject {
public:
    // Owner's Params receive each page's parameters when it is an I/O component.
    explicit TVLWia(plat::TComponent* Owner);
    ~TVLWia() override;
    TVLWia(const TVLWia&) = delete;
    TVLWia& operator=(const TVLWia&) = delete;

    // --- devices ---
    void EmptyDeviceInfo();
    void FillDevices();
    TVLWiaDeviceInfo* GetDevicesInfo(int32_t Index);
    int32_t GetDevicesInfoCount();
    bool ConnectTo(int32_t Index);
    void ConnectToDefault();
    bool ConnectToUsingDialog();
    int32_t CurrentIndex = 0;

    // --- items ---
    void UpdateItems();
    bool ShowAcquireDialog(bool CommonDialog);
    void FillItemChildren(TVLWiaItem* Item);
    TVLWiaItem* GetRoot() { return FRoot.get(); }
    bool GetDefaultItem(TVLWiaItem*& Item, bool Last);

    // --- properties (Item nullptr: the first image item) ---
    TVLVariant GetItemProperty(uint32_t PropId, TVLWiaItem* Item);
    // Values is made anew in every case (the caller owns it).
    void GetItemPropertyAttrib(uint32_t PropId, TVLWiaItem* Item, TVLWiaAttrib& Attrib,
                               std::unique_ptr<TVLWiaValues>& Values);
    bool SetItemProperty(uint32_t PropId, int32_t Value, TVLWiaItem* Item);
    bool SetItemPropertyVariant(uint32_t PropId, const TVLVariant& Value, TVLWiaItem* Item);
    TVLVariant GetDeviceProperty(uint32_t PropId);
    bool SetDeviceProperty(uint32_t PropId, int32_t Value);
    // A value that is no number raises plat::EConvertError.
    bool SetDevicePropertyVariant(uint32_t PropId, const TVLVariant& Value);

    // --- transfers ---
    bool Transfer(TVLWiaItem* Item, bool MultiPage);
    bool GetPage(const plat::wia::TDataCallbackHeader& Header, const uint8_t* Data, int32_t Length);

    // --- presentation ---
    void FillTreeView(TVLWiaTreeNodes& Nodes, bool Detailed);
    bool GetItemThumbnail(TVLWiaItem* Item, TVLBitmap& Bitmap);
    bool DeleteItem(TVLWiaItem* Item);
    bool IsItemDeleted(TVLWiaItem* Item);

    // --- events ---
    // A device's events reach OnItemsTreeUpdated, with LastEvent set to each in turn, on the
    // thread that made this object, never on the device's own. Made on the thread of the
    // program's event loop, the object has them delivered from that loop. Made where no event
    // loop runs (a program without an application object, or another thread), it keeps them until
    // that thread calls DeliverEvents. The handler may use the object again (list the items,
    // connect to another device) or destroy it; it is not called again from within itself, nor
    // while a transfer or a dialog of the object runs the program's events (it is called after).
    // Events kept undelivered are bounded: past a thousand they are replaced by one tree update.
    void DeliverEvents();
    void DoItemsTreeUpdated();
    // From the device layer, on any thread: queues the event for delivery.
    void ImageEventCallback(const plat::TGUID& Event);

    TVLMultiCallBack MultiCallBack;
    TVLWiaOnProgress OnProgress;
    // Whether a picture is taken before a transfer. Cameras take one only when the host asks.
    bool TakePicture = true;
    bool DeleteTakenPicture = false;
    std::string SaveTransferBufferAs;
    TVLTransferFormat TransferFormat = vltfDefault;
    std::function<void(plat::TObject* Sender)> OnItemsTreeUpdated;
    // The event being delivered, or the last one delivered.
    std::atomic<TVLWiaEvent> LastEvent{vleNone};
    // The owner is being destroyed during a call that runs the program's events (the object then
    // lives only until that call ends): the transfer no longer writes the owner's parameters, and
    // no event reaches the handler any more, the ones waiting or being delivered included.
    void ForgetOwner();
    TVLBitmap* ProcessingBitmap = nullptr;  // not owned
    TVLWProcessingInfo ProcessingInfo;

private:
    bool Connected() const { return FRoot != nullptr; }
    TVLWiaDeviceInfo* CurrentDevice();
    void AddChildren(TVLWiaItem* Item, const std::vector<std::shared_ptr<plat::wia::TWiaItem>>& Children);

    plat::TComponent* FOwner;
    std::vector<std::unique_ptr<TVLWiaDeviceInfo>> FDevices;
    std::unique_ptr<TVLWiaItem> FRoot;
    std::vector<std::unique_ptr<plat::wia::TEventRegistration>> FEventRegistrations;
    // The events waiting for delivery; shared with deliveries queued in the event loop, which may
    // run after the object is gone.
    std::shared_ptr<TVLWiaEventQueue> FEvents;
};

}  // namespace velbrin
