// Our picture-acquisition device layer: devices listed with a few identity properties, each
// opened as a tree of items (the device's root, folders, pictures or scan areas) whose properties
// are read and written by number, and whose data arrive in bands through a callback. Providers
// supply the devices: the SANE scanners and the gphoto2 cameras of this machine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/types.h"

namespace plat::wia {

// --- property numbers ---------------------------------------------------------------------------
// Device identity.
constexpr uint32_t WIA_DIP_DEV_ID = 2;
constexpr uint32_t WIA_DIP_VEND_DESC = 3;
constexpr uint32_t WIA_DIP_DEV_TYPE = 5;  // device kind in the upper 16 bits
constexpr uint32_t WIA_DIP_PORT_NAME = 6;
constexpr uint32_t WIA_DIP_DEV_NAME = 7;
constexpr uint32_t WIA_DIP_SERVER_NAME = 8;
constexpr uint32_t WIA_DIP_DRIVER_VERSION = 15;
// Scanner device.
constexpr uint32_t WIA_DPS_DOCUMENT_HANDLING_SELECT = 3088;  // DocumentFeeder or DocumentFlatbed
constexpr uint32_t WIA_DPS_PAGES = 3096;                     // 0: every page of the feeder
// Items.
constexpr uint32_t WIA_IPA_ITEM_NAME = 4098;
constexpr uint32_t WIA_IPA_DATATYPE = 4103;   // DataThreshold, DataGrayscale or DataColor
constexpr uint32_t WIA_IPA_DEPTH = 4104;      // bits per pixel
constexpr uint32_t WIA_IPA_FORMAT = 4106;     // a format GUID
constexpr uint32_t WIA_IPA_TYMED = 4108;      // TYMED_CALLBACK or TYMED_MULTIPAGE_CALLBACK
constexpr uint32_t WIA_IPA_ITEM_SIZE = 4116;  // bytes of a stored file
constexpr uint32_t WIA_IPC_THUMBNAIL = 5122;  // bottom-up blue-green-red rows padded to 4 bytes
constexpr uint32_t WIA_IPC_THUMB_WIDTH = 5123;
constexpr uint32_t WIA_IPC_THUMB_HEIGHT = 5124;
constexpr uint32_t WIA_IPS_XRES = 6147;
constexpr uint32_t WIA_IPS_YRES = 6148;

constexpr int32_t DocumentFeeder = 1;
constexpr int32_t DocumentFlatbed = 2;
constexpr int32_t TYMED_CALLBACK = 128;
constexpr int32_t TYMED_MULTIPAGE_CALLBACK = 512;
constexpr int32_t DataThreshold = 0;
constexpr int32_t DataGrayscale = 2;
constexpr int32_t DataColor = 3;

// Device kinds (upper 16 bits of WIA_DIP_DEV_TYPE).
constexpr uint32_t DeviceKindScanner = 1;
constexpr uint32_t DeviceKindCamera = 2;
constexpr uint32_t DeviceKindVideo = 3;

// Property access flags.
constexpr uint32_t WIA_PROP_READ = 0x1;
constexpr uint32_t WIA_PROP_WRITE = 0x2;
constexpr uint32_t WIA_PROP_SYNC_REQUIRED = 0x4;
constexpr uint32_t WIA_PROP_NONE = 0x8;
constexpr uint32_t WIA_PROP_RANGE = 0x10;
constexpr uint32_t WIA_PROP_LIST = 0x20;
constexpr uint32_t WIA_PROP_FLAG = 0x40;
constexpr uint32_t WIA_PROP_CACHEABLE = 0x10000;

// Item-type flags.
constexpr uint32_t WiaItemTypeImage = 0x1;
constexpr uint32_t WiaItemTypeFile = 0x2;
constexpr uint32_t WiaItemTypeFolder = 0x4;
constexpr uint32_t WiaItemTypeRoot = 0x8;
constexpr uint32_t WiaItemTypeDevice = 0x40;
constexpr uint32_t WiaItemTypeDeleted = 0x80;
constexpr uint32_t WiaItemTypeTransfer = 0x2000;
constexpr uint32_t WiaItemTypeRemoved = 0x80000000u;

// Messages of the banded transfer.
constexpr int32_t IT_MSG_DATA_HEADER = 1;
constexpr int32_t IT_MSG_DATA = 2;
constexpr int32_t IT_MSG_STATUS = 3;
constexpr int32_t IT_MSG_TERMINATION = 4;
constexpr int32_t IT_MSG_NEW_PAGE = 5;

// Formats of transferred data, commands and events: numbers of this layer's own.
extern const plat::TGUID WiaImgFmt_MEMORYBMP;  // an information header, colour table and rows
extern const plat::TGUID WiaImgFmt_BMP;        // a whole BMP file
extern const plat::TGUID WiaImgFmt_JPEG;
extern const plat::TGUID WiaImgFmt_UNDEFINED;  // a stored file of another kind
extern const plat::TGUID WIA_CMD_SYNCHRONIZE;
extern const plat::TGUID WIA_CMD_TAKE_PICTURE;
extern const plat::TGUID WIA_EVENT_ITEM_CREATED;
extern const plat::TGUID WIA_EVENT_ITEM_DELETED;
extern const plat::TGUID WIA_EVENT_TREE_UPDATED;

// A property's value. Numbers are 32-bit; vectors carry thumbnails and attribute values.
using TPropValue = std::variant<std::monostate, int32_t, uint32_t, std::string, plat::TGUID, std::vector<uint8_t>,
                                std::vector<uint16_t>, std::vector<int32_t>, std::vector<plat::TGUID>>;

// What may be done with a property and its legal values: for a range {min, nominal, max, step},
// for a list {count, nominal, values...} (or the GUIDs alone), for flags {nominal, allowed...}.
struct TPropAttributes {
    uint32_t Access = 0;
    TPropValue Values;
};

// The header that starts every page of a banded transfer (28 bytes as sent).
struct TDataCallbackHeader {
    int32_t lSize = 28;
    plat::TGUID guidFormatID;
    int32_t lBufferSize = 0;  // bytes of the page when known, else 0
    int32_t lPageCount = 0;   // pages of the transfer when known, else 0
};

// Receives a transfer: a header message whose buffer is a TDataCallbackHeader, data bands in
// order, and a new-page or termination message after each page. False stops the transfer.
using TBandedCallback =
    std::function<bool(int32_t Message, int32_t Percent, int32_t Offset, int32_t Length, const uint8_t* Buffer)>;

// What a banded transfer ended with.
enum class TTransferResult : uint8_t { Done, Stopped, Failed };

// One item of an open device. Items are used from the thread that opened the device.
class TWiaItem {
public:
    virtual ~TWiaItem() = default;
    virtual uint32_t ItemType() = 0;
    // The current children, in the device's order.
    virtual std::vector<std::shared_ptr<TWiaItem>> Children() = 0;
    virtual bool ReadProperty(uint32_t Id, TPropValue& Value) = 0;
    virtual bool WriteProperty(uint32_t Id, const TPropValue& Value) = 0;
    virtual bool PropertyAttributes(uint32_t Id, TPropAttributes& Attributes) = 0;
    virtual TTransferResult GetBandedData(const TBandedCallback& Callback) {
        (void)Callback;
        return TTransferResult::Failed;
    }
    // A command to the device (on its root); Result, when set, is the item the command made.
    virtual bool DeviceCommand(const plat::TGUID& Command, std::shared_ptr<TWiaItem>& Result) {
        (void)Command;
        (void)Result;
        return false;
    }
    virtual bool DeleteItem() { return false; }
};

// One device as listed: its identity properties by number (2, 3, 5, 6, 7, 8, 15).
struct TDeviceInfo {
    std::string Id, Name, DriverVersion, PortName, ServerName, VendorDescription;
    uint32_t DevType = 0;
    bool ReadProperty(uint32_t PropId, TPropValue& Value) const;
};

class TWiaProvider {
public:
    virtual ~TWiaProvider() = default;
    virtual std::vector<TDeviceInfo> Devices() = 0;
    // The root item of the device with Id; nullptr when this provider has no such device or it
    // cannot be opened.
    virtual std::shared_ptr<TWiaItem> CreateDevice(const std::string& Id) = 0;
};

// --- the device manager ----------------------------------------------------------------------------
// Providers in the order their devices are listed; the SANE, camera and video providers are there
// from the start.
void RegisterProvider(std::shared_ptr<TWiaProvider> Provider);
void UnregisterProvider(const std::shared_ptr<TWiaProvider>& Provider);
std::vector<TDeviceInfo> EnumDeviceInfo();
std::shared_ptr<TWiaItem> CreateDevice(const std::string& Id);

// The device-selection dialog: answers the chosen device's Id, or false when cancelled. Without
// one the library refuses to choose a device (an error saying the dialog is missing).
using TDeviceSelectDialog = std::function<bool(const std::vector<TDeviceInfo>& Devices, std::string& ChosenId)>;
extern TDeviceSelectDialog DeviceSelectDialog;
// The acquisition dialog of a device: answers the items the user chose to acquire, false when
// cancelled. Without one the library refuses to show it (an error saying the dialog is missing).
using TAcquireDialog =
    std::function<bool(TWiaItem& Root, uint32_t Flags, std::vector<std::shared_ptr<TWiaItem>>& Items)>;
extern TAcquireDialog AcquireDialog;

// Device events: the callback gets the event and the Id of the device it concerns; it may run
// on any thread. The registration ends when the returned object is destroyed.
using TEventCallback = std::function<void(const plat::TGUID& Event, const std::string& DeviceId)>;
class TEventRegistration {
public:
    virtual ~TEventRegistration() = default;
};
std::unique_ptr<TEventRegistration> RegisterEventCallback(const plat::TGUID& Event, TEventCallback Callback);
// Providers report their events here.
void FireEvent(const plat::TGUID& Event, const std::string& DeviceId);

// --- the camera provider's settings ---------------------------------------------------------------
// A camera that is not found by detection: a model of the camera library and its port
// ("disk:/folder" for a folder seen as a camera).
void AddCamera(const std::string& Model, const std::string& Port);
void RemoveCameras();
// Whether connected cameras are looked for (on by default).
void SetCameraDetection(bool Enabled);

}  // namespace plat::wia
