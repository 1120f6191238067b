// libpng, OpenJPEG, expat and Little CMS are bound at their first use: a program of the library
// does not need them to start, and binding gives them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "imaging/formats/jpeg2000/openjpegbinding.h"
#include "imaging/formats/png/pngbinding.h"
#include "imaging/metadata/expatbinding.h"
#include "platform/devices/lcms2binding.h"
#include "tests/support/neededlibraries.h"

namespace velbrin {
namespace {

TEST(FormatBindings, TheProgramStartsWithoutTheFormatLibraries) {
    const auto Needed = qmtest::NeededAtStart();
    ASSERT_FALSE(Needed.empty());
    EXPECT_EQ(qmtest::FirstNeededOf(Needed, {"libpng", "libopenjp2", "libexpat", "liblcms2"}), "");
    for (const char* Name :
         {"png_create_read_struct", "opj_create_decompress", "XML_ParserCreateNS", "cmsCreateTransform"})
        EXPECT_EQ(dlsym(RTLD_DEFAULT, Name), nullptr) << Name;
}

TEST(FormatBindings, BindingGivesTheLibraries) {
    std::string Why;
    EXPECT_TRUE(PngBind(&Why)) << Why;
    EXPECT_TRUE(OpenJpegBind(&Why)) << Why;
    EXPECT_TRUE(ExpatBind(&Why)) << Why;
    EXPECT_TRUE(plat::LittleCmsBind(&Why)) << Why;
}

}  // namespace
}  // namespace velbrin
