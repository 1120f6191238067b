// Start-up of the I/O module: the codec hooks it fills, what it leaves alone, and a first use
// from several threads at once. The cases that need a process where the module has not started
// yet run in a freshly started child process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/tiff/tiffdetect.h"
#include "imaging/metadata/tiff/tiflzw.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlconvertcolor.h"
#include "imaging/metadata/vlioparams.h"

using namespace velbrin;

namespace {

TEST(IOModuleStartup, StoresTheTIFFCodersThatRecordsThenCopy) {
    VLIOModuleStartup();
    EXPECT_EQ(DefTIFF_LZWDECOMPFUNC, &TIFFLZWDecompress);
    EXPECT_EQ(DefTIFF_LZWCOMPFUNC, &TIFFLZWCompress);
    TIOParamsVals params(nullptr);
    EXPECT_EQ(params.TIFF_LZWDecompFunc, &TIFFLZWDecompress);
    EXPECT_EQ(params.TIFF_LZWCompFunc, &TIFFLZWCompress);
}

uint8_t* OwnDecoder(const uint8_t*, int32_t, int32_t, void*&) { return nullptr; }
void OwnConversion(const void*, TVLColorSpace, void*, TVLColorSpace, int32_t, TIOParamsVals*) {}

// Child process: a program that set its own hooks before the first registry query keeps them.
void StartLateAndCheck() {
    DefTIFF_LZWDECOMPFUNC = &OwnDecoder;
    VLConvertColorFunction = &OwnConversion;
    vlgObjectsTIFFTag = 40200;
    const bool known = VLExtToFileFormat("tif") == VLFileTypeTIFF;  // starts the module
    const bool kept =
        DefTIFF_LZWDECOMPFUNC == &OwnDecoder && VLConvertColorFunction == &OwnConversion && vlgObjectsTIFFTag == 40200;
    const bool filled = DefTIFF_LZWCOMPFUNC == &TIFFLZWCompress;
    std::_Exit(known && kept && filled ? 0 : 1);
}

// Child process: many threads make the first queries at once; the registry is built once.
void StartFromManyThreads() {
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&right] {
            if (VLExtToFileFormat(".jpeg") == VLFileTypeJPEG && VLFileFormatGetExtCount(VLFileTypeTIFF) == 6) ++right;
        });
    for (auto& t : threads) t.join();
    std::_Exit(right == 8 && vlgFileFormats().size() == 20 ? 0 : 1);
}

class IOModuleFreshStartDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }  // re-runs the program
};

TEST_F(IOModuleFreshStartDeathTest, KeepsHooksAndGlobalsSetBeforeALateStart) {
    EXPECT_EXIT(StartLateAndCheck(), ::testing::ExitedWithCode(0), "");
}

TEST_F(IOModuleFreshStartDeathTest, BuildsTheRegistryOnceWhenThreadsStartItTogether) {
    EXPECT_EXIT(StartFromManyThreads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
