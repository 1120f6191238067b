// Coverage-guided fuzzing of the platform picture's own readers: the input is read as a BMP file
// and as a packed DIB. A picture that loads is written again, and what was written must load
// back. A refusal (EInvalidGraphic or a stream error, the bitmap unchanged) is a correct answer;
// a crash or a sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/gdi/picture.h"
#include "platform/rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    plat::TBitmap fromDib;
    try {
        plat::PackedDIBToBitmap(Data, Size, fromDib);
    } catch (const std::exception&) {}
    plat::TBitmapGraphic graphic;
    try {
        plat::TMemoryStream In;
        if (Size > 0) In.WriteBuffer(Data, int64_t(Size));
        In.SetPosition(0);
        graphic.LoadFromStream(In);
    } catch (const std::exception&) {
        return 0;
    }
    plat::TMemoryStream Saved;
    graphic.SaveToStream(Saved);
    Saved.SetPosition(0);
    plat::TBitmapGraphic again;
    try {
        again.LoadFromStream(Saved);
    } catch (const std::exception&) {
        std::fprintf(stderr, "picture: a written BMP file does not load\n");
        std::abort();
    }
    return 0;
}
