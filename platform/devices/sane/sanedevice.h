// One open SANE device, for the scanner sources and the picture devices alike: its options, its
// colour modes and feeder, and the pictures it scans. While it lives it holds a reference to the
// SANE session; freeing it cancels a scan in progress the safe way (TSanePicture::Cancel) and
// closes the device. One still open when the process ends is closed then, before the session
// ends (SaneSessionAddCloser); freeing it afterwards closes nothing.
#pragma once

#include <sane/sane.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/devices/sane/sanemodes.h"
#include "platform/devices/sane/saneoptions.h"
#include "platform/devices/sane/sanepicture.h"

namespace plat {

struct TSaneDeviceEntry {
    std::string Name;  // what Open takes
    std::string Vendor;
    std::string Model;
};

class TSaneDevice {
public:
    // The devices of this machine; never a network one. Empty when the session cannot start.
    static std::vector<TSaneDeviceEntry> List();
    // Opens the device Name; nullptr when the session cannot start or the device cannot be opened.
    static std::unique_ptr<TSaneDevice> Open(const std::string& Name);
    ~TSaneDevice();
    TSaneDevice(const TSaneDevice&) = delete;
    TSaneDevice& operator=(const TSaneDevice&) = delete;

    SANE_Handle Handle() const { return FHandle; }

    // --- options: read and set them only while no picture is being scanned ---
    const SANE_Option_Descriptor* Option(const char* Name, SANE_Int* Index = nullptr) const {
        return SaneFindOption(FHandle, Name, Index);
    }
    bool Has(const char* Name) const { return Option(Name) != nullptr; }
    bool GetNumber(const char* Name, double& Value) const { return SaneGetNumber(FHandle, Name, Value); }
    bool SetNumber(const char* Name, double Value) { return SaneSetNumber(FHandle, Name, Value); }
    std::vector<double> NumberList(const char* Name) const { return SaneNumberList(FHandle, Name); }
    bool NumberRange(const char* Name, double& Min, double& Max, double& Step) const {
        return SaneNumberRange(FHandle, Name, Min, Max, Step);
    }
    std::string GetString(const char* Name) const { return SaneGetString(FHandle, Name); }
    bool SetString(const char* Name, const std::string& Value) { return SaneSetString(FHandle, Name, Value); }
    std::vector<std::string> StringList(const char* Name) const { return SaneStringList(FHandle, Name); }

    std::vector<TSaneColourMode> ColourModes() const { return SaneColourModes(FHandle); }
    TSaneColourMode ColourMode() const { return SaneColourMode(FHandle); }
    bool SetColourMode(TSaneColourMode Mode) { return SaneSetColourMode(FHandle, Mode); }
    std::vector<int> Depths() const { return SaneDepths(FHandle); }
    int Depth() const { return SaneDepth(FHandle); }
    bool HasFeeder() const { return SaneHasFeeder(FHandle); }
    bool FeederOn() const { return SaneFeederOn(FHandle); }
    bool SetFeeder(bool On) { return SaneSetFeeder(FHandle, On); }

    // --- scanning: the picture being scanned (start, read, cancel) ---
    TSanePicture& Picture() { return FPicture; }

private:
    explicit TSaneDevice(SANE_Handle Handle) : FHandle(Handle) {}
    // Cancels a scan in progress and closes the handle.
    void Close();

    SANE_Handle FHandle;
    TSanePicture FPicture{FHandle};
};

}  // namespace plat
