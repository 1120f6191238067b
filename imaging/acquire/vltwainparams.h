// What a host sets and reads about scanning: the installed sources and the selected one, the
// scanner's capabilities (read lazily from the scanner), the transfer switches, the identity the
// application announces, the connection kept between calls and the last failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlvaluelist.h"
#include "platform/devices/scansources/scanprotocol.h"
#include "platform/rtl/classes.h"

namespace velbrin {

// Colour filter of a scanner: every value but vltwUndefined is the protocol's filter number + 1.
enum TVLTWFilter : uint8_t {
    vltwUndefined,
    vltwRed,
    vltwGreen,
    vltwBlue,
    vltwNone,
    vltwWhite,
    vltwCyan,
    vltwMagenta,
    vltwYellow,
    vltwBlack
};

// The connection the engine keeps between calls: the loaded source-manager module (nullptr for
// the built-in one), its entry point, and the proxy window.
struct TVLTWainShared {
    void* Module = nullptr;
    plat::twain::TDSMEntryProc Entry = nullptr;
    uintptr_t ProxyWindow = 0;
};

struct TVLTWSourceCaps {
    TVLDoubleList XResolution, YResolution, XScaling, YScaling;
    TVLIntegerList PixelType, BitDepth;
    double Gamma = 2.2;
    double PhysicalHeight = 0.0, PhysicalWidth = 0.0;  // inches
    bool FeederEnabled = false;
    TVLIntegerList Orientation;
    bool Indicators = true;
    double AcquireFrame[4] = {0, 0, 0, 0};  // left, top, right, bottom, inches
    bool BufferedTransfer = true;
    bool UseMemoryHandle = true;
    bool FileTransfer = false;
    bool DuplexEnabled = false;
    bool AcquireFrameEnabled = false;
    bool FeederLoaded = false, DuplexSupported = false, PaperDetectable = false;
    TVLDoubleList Contrast, Brightness, Threshold, Rotation;
    bool UndefinedImageSize = false;
    TVLIntegerList StandardSize;
    bool AutoFeed = false;
    bool AutoDeskew = false, AutoBorderDetection = false, AutoBright = false, AutoRotate = false;
    TVLTWFilter Filter = vltwUndefined;

    // The twelve value lists, in a fixed order.
    std::vector<TVLList*> Lists();
};

class TVLTWainParams : public plat::TObject {
public:
    // ForMultiImage: the owner takes batches of pages (feeder, duplex and automatic feed start on).
    explicit TVLTWainParams(plat::TComponent* Owner, bool ForMultiImage = false);
    ~TVLTWainParams() override;
    TVLTWainParams(const TVLTWainParams&) = delete;
    TVLTWainParams& operator=(const TVLTWainParams&) = delete;

    void SetDefaultParams();
    // Releases the connection; the next call loads the source manager anew.
    void FreeResources();
    void Assign(const TVLTWainParams& Source);

    // --- sources ---
    void FillSourceListData();
    int32_t GetSourceCount();
    // "" when Index is not below the count; plat::EListError for a negative index.
    std::string GetSourceName(int32_t Index);
    int32_t SelectedSource() const { return FSelectedSource; }
    void SetSelectedSource(int32_t Index);
    // Prefix match, case-insensitive, in list order; "" matches the first source.
    bool SelectSourceByName(const std::string& Name);
    int32_t GetDefaultSource();
    // The source records (the engine hands them back to the manager).
    const std::vector<plat::twain::TW_IDENTITY>& Sources() const { return FSources; }

    // --- capabilities ---
    void FillCapabilities();
    bool GetFromScanner();
    bool Update();
    TVLTWSourceCaps& Caps() { return FCaps; }  // the record itself, without filling

    TVLDoubleList& XResolution() { return Filled(FCaps.XResolution); }
    TVLDoubleList& YResolution() { return Filled(FCaps.YResolution); }
    TVLDoubleList& XScaling() { return Filled(FCaps.XScaling); }
    TVLDoubleList& YScaling() { return Filled(FCaps.YScaling); }
    TVLDoubleList& Contrast() { return Filled(FCaps.Contrast); }
    TVLDoubleList& Brightness() { return Filled(FCaps.Brightness); }
    TVLDoubleList& Threshold() { return Filled(FCaps.Threshold); }
    TVLDoubleList& Rotation() { return Filled(FCaps.Rotation); }
    TVLIntegerList& PixelType() { return Filled(FCaps.PixelType); }
    TVLIntegerList& BitDepth() { return Filled(FCaps.BitDepth); }
    TVLIntegerList& Orientation() { return Filled(FCaps.Orientation); }
    TVLIntegerList& StandardSize() { return Filled(FCaps.StandardSize); }
    double Gamma() { return Filled(FCaps.Gamma); }
    double PhysicalHeight() { return Filled(FCaps.PhysicalHeight); }
    double PhysicalWidth() { return Filled(FCaps.PhysicalWidth); }
    bool FeederEnabled() { return Filled(FCaps.FeederEnabled); }
    void SetFeederEnabled(bool V) { FCaps.FeederEnabled = V; }
    bool AutoFeed() { return Filled(FCaps.AutoFeed); }
    void SetAutoFeed(bool V) { FCaps.AutoFeed = V; }
    bool AutoDeskew() { return Filled(FCaps.AutoDeskew); }
    void SetAutoDeskew(bool V) { FCaps.AutoDeskew = V; }
    bool AutoBorderDetection() { return Filled(FCaps.AutoBorderDetection); }
    void SetAutoBorderDetection(bool V) { FCaps.AutoBorderDetection = V; }
    bool AutoBright() { return Filled(FCaps.AutoBright); }
    void SetAutoBright(bool V) { FCaps.AutoBright = V; }
    bool AutoRotate() { return Filled(FCaps.AutoRotate); }
    void SetAutoRotate(bool V) { FCaps.AutoRotate = V; }
    TVLTWFilter Filter() { return Filled(FCaps.Filter); }
    void SetFilter(TVLTWFilter V) { FCaps.Filter = V; }
    bool FeederLoaded() { return Filled(FCaps.FeederLoaded); }
    bool PaperDetectable() { return Filled(FCaps.PaperDetectable); }
    bool DuplexSupported() { return Filled(FCaps.DuplexSupported); }
    bool DuplexEnabled() { return Filled(FCaps.DuplexEnabled); }
    void SetDuplexEnabled(bool V) { FCaps.DuplexEnabled = V; }
    bool Indicators() { return Filled(FCaps.Indicators); }
    void SetIndicators(bool V) { FCaps.Indicators = V; }
    bool AcquireFrameEnabled() { return Filled(FCaps.AcquireFrameEnabled); }
    void SetAcquireFrameEnabled(bool V) { FCaps.AcquireFrameEnabled = V; }
    // Index 0 left, 1 top, 2 right, 3 bottom (inches); other indices read 0.0 and set nothing.
    double AcquireFrame(int32_t Index);
    void SetAcquireFrame(int32_t Index, double Value);
    bool UndefinedImageSize() const { return FCaps.UndefinedImageSize; }
    void SetUndefinedImageSize(bool V) { FCaps.UndefinedImageSize = V; }
    bool BufferedTransfer() const { return FCaps.BufferedTransfer; }
    void SetBufferedTransfer(bool V) { FCaps.BufferedTransfer = V; }
    bool UseMemoryHandle() const { return FCaps.UseMemoryHandle; }
    void SetUseMemoryHandle(bool V) { FCaps.UseMemoryHandle = V; }
    bool FileTransfer() const { return FCaps.FileTransfer; }
    void SetFileTransfer(bool V) { FCaps.FileTransfer = V; }

    // --- the rest ---
    bool ShowSourceDialog = true;
    bool MinimalNegotiation = false;
    const std::string& AppVersionInfo() const { return FAppVersionInfo; }
    const std::string& AppManufacturer() const { return FAppManufacturer; }
    const std::string& AppProductFamily() const { return FAppProductFamily; }
    const std::string& AppProductName() const { return FAppProductName; }
    // Each keeps the first 32 characters.
    void SetAppVersionInfo(const std::string& V) { FAppVersionInfo = V.substr(0, 32); }
    void SetAppManufacturer(const std::string& V) { FAppManufacturer = V.substr(0, 32); }
    void SetAppProductFamily(const std::string& V) { FAppProductFamily = V.substr(0, 32); }
    void SetAppProductName(const std::string& V) { FAppProductName = V.substr(0, 32); }

    TVLTWainShared& Connection() { return FConnection; }
    plat::TComponent* Owner() const { return FOwner; }
    // The window of the owner (0: none); the parent of every operation.
    uintptr_t ParentWindow() const { return FParentWindow; }
    void SetParentWindow(uintptr_t Window) { FParentWindow = Window; }

    int32_t LastReturnCode = 0;
    std::string LastErrorText;

    // The process-wide log: a new name empties the file (plat::EInOutError when it cannot be
    // created); "" stops logging.
    static void SetLogFile(const std::string& Name);
    static std::string GetLogFile();

private:
    template <typename T>
    T& Filled(T& Field) {
        FillCapabilities();
        return Field;
    }

    plat::TComponent* FOwner;
    bool FForMultiImage;
    uintptr_t FParentWindow = 0;
    std::vector<plat::twain::TW_IDENTITY> FSources;
    int32_t FSelectedSource = 0;
    bool FSourceListFilled = false;
    bool FCapsFilled = false;
    TVLTWSourceCaps FCaps;
    std::string FAppVersionInfo, FAppManufacturer, FAppProductFamily, FAppProductName;
    TVLTWainShared FConnection;
};

// One line of the process-wide log (nothing when no log file is set). Never fails.
void VLTWLog(const std::string& Message);

}  // namespace velbrin
