// GStreamer, SANE and libgphoto2 are bound at their first use: a program of the library does not
// need them to start, its forwarding functions are its own (another library calling the same
// names never reaches them), and binding gives the libraries' functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/devices/gstreamerbinding.h"
#include "platform/devices/picturedevices/gphoto2binding.h"
#include "platform/devices/sane/sanebinding.h"
#include "tests/support/neededlibraries.h"

namespace plat {
namespace {

TEST(DeviceBindings, TheProgramStartsWithoutTheDeviceLibraries) {
    const auto Needed = qmtest::NeededAtStart();
    ASSERT_FALSE(Needed.empty());
    EXPECT_EQ(qmtest::FirstNeededOf(Needed, {"libgst", "libglib", "libgobject", "libsane", "libgphoto2"}), "");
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
