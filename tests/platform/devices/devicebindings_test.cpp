// GStreamer, SANE and libgphoto2 are bound at their first use: a program of the library does not
// need them to start, its forwarding functions are its own (another library calling the same
// names never reaches them), and binding gives the libraries' functions.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <string>
#include <vector>

#include "platform/devices/gstreamerbinding.h"
#include "platform/devices/sane/sanebinding.h"
#include "platform/devices/wia/gphoto2binding.h"

namespace plat {
namespace {

// The libraries this program names as needed at start (its DT_NEEDED entries).
std::vector<std::string> NeededAtStart() {
    const char* Strings = nullptr;
    for (const ElfW(Dyn)* D = _DYNAMIC; D->d_tag != DT_NULL; ++D)
        if (D->d_tag == DT_STRTAB) Strings = reinterpret_cast<const char*>(D->d_un.d_ptr);
    std::vector<std::string> Needed;
    for (const ElfW(Dyn)* D = _DYNAMIC; D->d_tag != DT_NULL; ++D)
        if (D->d_tag == DT_NEEDED && Strings) Needed.emplace_back(Strings + D->d_un.d_val);
    return Needed;
}

TEST(DeviceBindings, TheProgramStartsWithoutTheDeviceLibraries) {
    const std::vector<std::string> Needed = NeededAtStart();
    ASSERT_FALSE(Needed.empty());
    for (const std::string& Name : Needed) {
        for (const char* Device : {"libgst", "libglib", "libgobject", "libsane", "libgphoto2"})
            EXPECT_NE(Name.rfind(Device, 0), 0U) << Name << " is needed at start";
    }
    // The forwarders are hidden: they are not in the program's exported names.
    for (const char* Name : {"gst_element_factory_make", "sane_open", "gp_camera_new"})
        EXPECT_EQ(dlsym(RTLD_DEFAULT, Name), nullptr) << Name;
}

TEST(DeviceBindings, BindingGivesTheLibraries) {
    std::string Why;
    EXPECT_TRUE(GStreamerBind(&Why)) << Why;
    EXPECT_TRUE(SaneBind(&Why)) << Why;
    EXPECT_TRUE(Gphoto2Bind(&Why)) << Why;
}

}  // namespace
}  // namespace plat
