// Shared by the picture-device tests: SANE's test device (through the scanning tests' own
// configuration), a folder seen as a camera by the camera library, and a scripted device for what
// neither can produce.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imaging/acquire/vlwia.h"
#include "platform/devices/picturedevices/picturedevice.h"
#include "tests/imaging/acquire/twaintestsupport.h"

namespace wiatest {

namespace wia = plat::wia;

// The folder camera's pictures: one in a folder below DCIM and two in DCIM itself.
struct TCameraFolder {
    qmtest::TempDir Dir;
    std::vector<std::string> Pictures;  // paths below the folder, in the camera's order
    TCameraFolder() {
        std::string Src = qmtest::FixturePath("jpeg/camera/Canon_40D.jpg");
        Src = Src.substr(0, Src.rfind('/') + 1);
        qmtest::RunCommand("mkdir -p '" + Dir.File("DCIM/100TEST") + "'");
        for (const char* P : {"DCIM/100TEST/Nikon_D70.jpg", "DCIM/Canon_40D.jpg", "DCIM/Kodak_CX7530.jpg"}) {
            const std::string Name = std::string(P).substr(std::string(P).rfind('/') + 1);
            qmtest::WriteFileBytes(Dir.File(P), qmtest::ReadFileBytes(Src + Name));
            Pictures.push_back(P);
        }
    }
    std::string Port() const { return "disk:" + Dir.Path(); }
};

// Devices on: SANE's test devices, no detected cameras.
inline void UseTestDevices() {
    twaintest::SaneConfigDir();
    wia::SetCameraDetection(false);
    wia::RemoveCameras();
}

// The index of the device whose Id starts with Prefix; -1 when none.
inline int32_t DeviceIndex(velbrin::TVLWia& W, const std::string& Prefix) {
    W.FillDevices();
    for (int32_t i = 0; velbrin::TVLWiaDeviceInfo* D = W.GetDevicesInfo(i); ++i)
        if (D->ID.rfind(Prefix, 0) == 0) return i;
    return -1;
}

// A scripted item: its type, children and properties as given; writes are recorded.
class TScriptItem : public wia::TWiaItem {
public:
    uint32_t Type = 0;
    std::vector<std::shared_ptr<wia::TWiaItem>> Kids;
    std::map<uint32_t, wia::TPropValue> Props;
    std::map<uint32_t, wia::TPropAttributes> Attributes;
    uint32_t ItemType() override { return Type; }
    std::vector<std::shared_ptr<wia::TWiaItem>> Children() override { return Kids; }
    bool ReadProperty(uint32_t Id, wia::TPropValue& V) override {
        auto It = Props.find(Id);
        if (It == Props.end()) return false;
        V = It->second;
        return true;
    }
    bool WriteProperty(uint32_t Id, const wia::TPropValue& V) override {
        Props[Id] = V;
        return true;
    }
    bool PropertyAttributes(uint32_t Id, wia::TPropAttributes& A) override {
        auto It = Attributes.find(Id);
        if (It == Attributes.end()) return false;
        A = It->second;
        return true;
    }
};

inline std::shared_ptr<TScriptItem> ScriptItem(uint32_t Type, const std::string& Name) {
    auto I = std::make_shared<TScriptItem>();
    I->Type = Type;
    I->Props[wia::WIA_IPA_ITEM_NAME] = Name;
    return I;
}

// One scripted device "script:1" whose root is Root; registered while the object lives.
class TScriptProvider : public wia::TWiaProvider {
public:
    std::shared_ptr<TScriptItem> Root;
    std::vector<wia::TDeviceInfo> Devices() override {
        wia::TDeviceInfo I;
        I.Id = "script:1";
        I.Name = "Scripted";
        I.DevType = wia::DeviceKindCamera << 16;
        return {I};
    }
    std::shared_ptr<wia::TWiaItem> CreateDevice(const std::string& Id) override {
        return Id == "script:1" ? Root : nullptr;
    }
};

class TScriptRegistration {
public:
    explicit TScriptRegistration(std::shared_ptr<TScriptItem> Root) : FProvider(std::make_shared<TScriptProvider>()) {
        FProvider->Root = std::move(Root);
        wia::RegisterProvider(FProvider);
    }
    ~TScriptRegistration() { wia::UnregisterProvider(FProvider); }

private:
    std::shared_ptr<TScriptProvider> FProvider;
};

}  // namespace wiatest
