// Coverage-guided fuzzing of the metafile player: every input is taken as a classic or enhanced
// metafile, drawn into a small bitmap, and drawn again through the I/O component at a small size
// with alpha. A refusal or a play stopped with its reason is a correct answer; a crash, a sanitizer
// report, a hang or a runaway allocation is a fault.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "imaging/io/velbrinio.h"
#include "imaging/io/vliomodule.h"
#include "platform/gdi/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    velbrin::VLIOModuleStartup();
    plat::TMetafile Metafile;
    try {
        Metafile.LoadFromBytes(std::vector<uint8_t>(Data, Data + Size));
    } catch (const std::exception&) {
        return 0;
    }
    plat::TBitmap Bitmap;
    Bitmap.SetPixelFormat(plat::pf24bit);
    Bitmap.SetSize(48, 32);
    Metafile.Draw(Bitmap, {-5, -3, 60, 40});
    velbrin::TVelbrinIO IO(nullptr);
    try {
        IO.ImportMetaFile(Metafile, 40, 30, true);
    } catch (const std::exception&) {}
    return 0;
}
