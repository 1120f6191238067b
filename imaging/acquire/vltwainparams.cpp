/*
 * Holds a host's scanning settings and reads what the scanner can do the first time it is asked
 * for. Two flags steer this: one marks the source list as filled, the other the capabilities, and
 * the engine is called while the matching flag is down. Those calls share one connection record
 * and the parent window, and the record is given back on destruction or on request. Changing the
 * selected source reads capabilities again, while restoring the defaults drops both flags. A
 * process-wide log, guarded by one mutex, sits beside this and is independent of any parameter
 * object.
 */
#include "imaging/acquire/vltwainparams.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

#include "imaging/acquire/vltwain.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

using namespace plat::twain;

namespace {

// Built on first use, so logging also works from other static initialisers. LogName() is read and
// written only while this is held.
std::mutex& LogLock() {
    static std::mutex M;
    return M;
}
std::string& LogName() {
    static std::string N;
    return N;
}

// The cast matters: toupper is undefined for a negative char, which bytes above 127 can be.
std::string Upper(std::string S) {
    for (char& c : S) c = char(std::toupper(static_cast<unsigned char>(c)));
    return S;
}

// The length is bounded because a name that fills the whole array need not end in a zero.
std::string ProductName(const TW_IDENTITY& I) {
    return std::string(I.ProductName, strnlen(I.ProductName, sizeof(I.ProductName)));
}

// "flat" matches "Flatbed A" since both sides become "FLAT". A prefix longer than the name cannot
// match, and an empty one matches every name.
bool HasPrefix(const std::string& Whole, const std::string& Prefix) {
    return Upper(Whole.substr(0, Prefix.size())) == Upper(Prefix);
}

}  // namespace

void VLTWLog(const std::string& Message) {
    // Held through the write, so lines from several threads do not mix.
    std::lock_guard<std::mutex> G(LogLock());
    if (LogName().empty()) return;
    char Date[64] = "", Time[64] = "";
    const std::time_t Now = std::time(nullptr);
    std::tm Local{};
    localtime_r(&Now, &Local);
    std::strftime(Date, sizeof(Date), "%x", &Local);
    std::strftime(Time, sizeof(Time), "%X", &Local);
    // Reopened and flushed for every line; a line that cannot be written is dropped.
    std::ofstream F(LogName(), std::ios::app);
    if (F) F << Date << ' ' << Time << " : " << Message << '\n' << std::flush;
}

void TVLTWainParams::SetLogFile(const std::string& Name) {
    // Covers both the new name and the emptying of the file, so another thread's line cannot land
    // between them and be lost.
    std::lock_guard<std::mutex> G(LogLock());
    LogName() = Name;
    if (Name.empty()) return;
    std::ofstream F(Name, std::ios::trunc);
    if (!F) throw plat::EInOutError(5, "Cannot create the scanning log \"" + Name + "\"");
}

std::string TVLTWainParams::GetLogFile() {
    std::lock_guard<std::mutex> G(LogLock());
    return LogName();
}

// The pointers lead into this record and are valid as long as it lives. Clearing and copying go
// through here, so a list left out would be skipped by both.
std::vector<TVLList*> TVLTWSourceCaps::Lists() {
    return {&XResolution, &YResolution, &XScaling,   &YScaling,  &PixelType, &BitDepth,
            &Orientation, &Contrast,    &Brightness, &Threshold, &Rotation,  &StandardSize};
}

TVLTWainParams::TVLTWainParams(plat::TComponent* Owner, bool ForMultiImage)
    : FOwner(Owner), FForMultiImage(ForMultiImage) {
    // Reads FForMultiImage, which the initialiser list has already set.
    SetDefaultParams();
}

TVLTWainParams::~TVLTWainParams() { VLTW_FreeResources(FConnection, FParentWindow); }

// Owner, parent window and connection are kept, so an already loaded source manager stays in use.
void TVLTWainParams::SetDefaultParams() {
    FSources.clear();
    ShowSourceDialog = true;
    FSelectedSource = 0;
    FSourceListFilled = false;
    FCapsFilled = false;
    for (TVLList* L : FCaps.Lists()) L->Clear();
    FCaps.Gamma = 2.2;
    FCaps.PhysicalHeight = FCaps.PhysicalWidth = 0.0;
    FCaps.FeederEnabled = FCaps.DuplexEnabled = FCaps.AutoFeed = FForMultiImage;
    FCaps.Indicators = true;
    std::fill(std::begin(FCaps.AcquireFrame), std::end(FCaps.AcquireFrame), 0.0);
    FCaps.BufferedTransfer = true;
    FCaps.UseMemoryHandle = true;
    FCaps.FileTransfer = false;
    FCaps.AcquireFrameEnabled = false;
    FCaps.FeederLoaded = FCaps.DuplexSupported = FCaps.PaperDetectable = false;
    FCaps.UndefinedImageSize = false;
    FCaps.AutoDeskew = FCaps.AutoBorderDetection = FCaps.AutoBright = FCaps.AutoRotate = false;
    FCaps.Filter = vltwUndefined;
    FAppVersionInfo.clear();
    FAppManufacturer.clear();
    FAppProductFamily.clear();
    FAppProductName.clear();
    MinimalNegotiation = false;
    LastReturnCode = 0;
    LastErrorText.clear();
}

void TVLTWainParams::FreeResources() {
    VLTW_FreeResources(FConnection, FParentWindow);
    // Blanked so that no old module handle or entry point remains. The filled flags stay, so
    // values already read are still returned without reconnecting.
    FConnection = TVLTWainShared{};
}

void TVLTWainParams::Assign(const TVLTWainParams& Source) {
    if (&Source == this) return;
    ShowSourceDialog = Source.ShowSourceDialog;
    MinimalNegotiation = Source.MinimalNegotiation;
    // Set directly rather than through SetSelectedSource, which would contact the scanner.
    FSelectedSource = Source.FSelectedSource;
    FSourceListFilled = Source.FSourceListFilled;
    FSources = Source.FSources;
    auto Mine = FCaps.Lists();
    auto Theirs = const_cast<TVLTWSourceCaps&>(Source.FCaps).Lists();
    // Pairing by index relies on the fixed order of Lists(): index 4 is PixelType on both sides.
    for (size_t i = 0; i < Mine.size(); ++i) Mine[i]->Assign(Theirs[i]);
    const TVLTWSourceCaps& S = Source.FCaps;
    FCaps.Gamma = S.Gamma;
    FCaps.PhysicalHeight = S.PhysicalHeight;
    FCaps.PhysicalWidth = S.PhysicalWidth;
    FCaps.FeederEnabled = S.FeederEnabled;
    FCaps.Indicators = S.Indicators;
    std::copy(std::begin(S.AcquireFrame), std::end(S.AcquireFrame), std::begin(FCaps.AcquireFrame));
    FCaps.BufferedTransfer = S.BufferedTransfer;
    FCaps.UseMemoryHandle = S.UseMemoryHandle;
    FCaps.FileTransfer = S.FileTransfer;
    FCaps.DuplexEnabled = S.DuplexEnabled;
    FCaps.AcquireFrameEnabled = S.AcquireFrameEnabled;
    FCaps.UndefinedImageSize = S.UndefinedImageSize;
    FCaps.AutoFeed = S.AutoFeed;
    FCaps.AutoDeskew = S.AutoDeskew;
    FCaps.AutoBorderDetection = S.AutoBorderDetection;
    FCaps.AutoBright = S.AutoBright;
    FCaps.AutoRotate = S.AutoRotate;
    FCaps.Filter = S.Filter;
    FAppVersionInfo = Source.FAppVersionInfo;
    FAppManufacturer = Source.FAppManufacturer;
    FAppProductFamily = Source.FAppProductFamily;
    FAppProductName = Source.FAppProductName;
}

void TVLTWainParams::FillSourceListData() {
    if (FSourceListFilled) return;
    FSources.clear();
    VLTW_GetSourceList(FSources, FConnection, FParentWindow);
    // Raised after the call, so an exception leaves the list to be asked for again, while an empty
    // result counts as filled.
    FSourceListFilled = true;
}

int32_t TVLTWainParams::GetSourceCount() {
    FillSourceListData();
    return int32_t(FSources.size());
}

std::string TVLTWainParams::GetSourceName(int32_t Index) {
    FillSourceListData();
    // Tested before the cast below, where -1 would turn into a huge size_t and yield an empty name
    // instead.
    if (Index < 0) throw plat::EListError("List index out of bounds (" + std::to_string(Index) + ")");
    if (size_t(Index) >= FSources.size()) return {};
    return ProductName(FSources[Index]);
}

// A new index reads that source's capabilities at once; the same index does nothing. The range is
// not checked here.
void TVLTWainParams::SetSelectedSource(int32_t Index) {
    if (Index == FSelectedSource) return;
    FSelectedSource = Index;
    FCapsFilled = false;
    FillCapabilities();
}

// True means a name matched; it does not tell whether the capabilities could then be read.
bool TVLTWainParams::SelectSourceByName(const std::string& Name) {
    FillSourceListData();
    for (size_t i = 0; i < FSources.size(); ++i) {
        if (HasPrefix(ProductName(FSources[i]), Name)) {
            SetSelectedSource(int32_t(i));
            return true;
        }
    }
    return false;
}

// Returns an index without changing the selection. 0 means the first source or no match, also for
// an empty list.
int32_t TVLTWainParams::GetDefaultSource() {
    std::string Name;
    VLTW_GetDefaultSource(FConnection, FParentWindow, Name);
    FillSourceListData();
    for (size_t i = 0; i < FSources.size(); ++i)
        if (HasPrefix(ProductName(FSources[i]), Name)) return int32_t(i);
    return 0;
}

void TVLTWainParams::FillCapabilities() {
    if (FCapsFilled) return;
    FCapsFilled = true;  // before the read: a source that cannot be opened is not asked again
    VLTW_GetCapabilities(*this, FCaps, false, FConnection, FParentWindow);
}

// Reads even when the capabilities are already filled, and reports the result that
// FillCapabilities drops.
bool TVLTWainParams::GetFromScanner() {
    FCapsFilled = true;
    return VLTW_GetCapabilities(*this, FCaps, false, FConnection, FParentWindow);
}

bool TVLTWainParams::Update() {
    // Keeps a later getter from starting a read of its own after this call, even if it failed.
    FCapsFilled = true;
    return VLTW_GetCapabilities(*this, FCaps, true, FConnection, FParentWindow);
}

double TVLTWainParams::AcquireFrame(int32_t Index) {
    // Runs before the index test, so even an index outside 0 to 3 can start a read.
    FillCapabilities();
    return Index >= 0 && Index < 4 ? FCaps.AcquireFrame[Index] : 0.0;
}

// Changes the record alone and, unlike the getter, never starts a read.
void TVLTWainParams::SetAcquireFrame(int32_t Index, double Value) {
    if (Index >= 0 && Index < 4) FCaps.AcquireFrame[Index] = Value;
}

}  // namespace velbrin
