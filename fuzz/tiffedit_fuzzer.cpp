// Coverage-guided fuzzing of the TIFF page editor's read-modify-write, as Save Changes runs it
// on a TIFF file: the input is read as a whole TIFF structure, every tag is read through the
// getters, a few tags of the first page and of its EXIF directory are changed, added or
// deleted, pages are inserted and deleted, and the structure is written to memory. What was
// written must read back with the same pages, and saving what was read back must be stable. The
// library's metadata injection, run on the input as Save Changes runs it, must keep every page's
// picture as the loader reads it, or refuse and write nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "fuzz/tiffpicturekept.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/tiff/tiffhandler.h"
#include "platform/rtl/streams.h"

namespace {

using velbrin::TVLTIFFHandler;

void ReadEveryTag(const TVLTIFFHandler& H) {
    for (int32_t Page = 0; Page < H.GetPagesCount(); ++Page)
        for (int32_t Tag = 0; Tag < H.GetTagsCount(Page); ++Tag) {
            (void)H.GetValue(Page, Tag, 0);
            (void)H.GetString(Page, Tag);
            (void)H.GetTagDescription(Page, Tag);
            (void)H.GetTagLengthInBytes(Page, Tag);
            const uint32_t Last = H.GetTagLength(Page, Tag);
            if (Last > 0) (void)H.GetValue(Page, Tag, int32_t(Last - 1));
        }
}

// A broken promise of the editor: said, then a crash the fuzzer records.
[[noreturn]] void Fault(const char* What) {
    std::fprintf(stderr, "TIFF editor: %s\n", What);
    std::abort();
}

bool ReadBack(plat::TMemoryStream& Written, TVLTIFFHandler& Into) {
    Written.SetPosition(0);
    return Into.ReadStream(Written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    velbrin::VLIOModuleStartup();
    try {
        plat::TMemoryStream In;
        if (Size > 0) In.WriteBuffer(Data, int64_t(Size));
        In.SetPosition(0);
        fuzzcheck::CheckTiffInjectionKeepsPictures(Data, Size, Size > 0 ? Data[Size - 1] : 0);
        In.SetPosition(0);
        TVLTIFFHandler H;
        if (!H.ReadStream(In) || H.GetPagesCount() == 0) return 0;
        ReadEveryTag(H);
        const uint8_t Pick = Data[Size - 1];
        H.SetValue(0, 305, 2, std::string("Fuzz editor"));
        H.SetValue(0, 282, 5, 300.0);
        if (Pick & 1) H.DeleteTag(0, int32_t(Pick >> 4) % (H.GetTagsCount(0) + 1));
        TVLTIFFHandler Exif;
        if (H.GetSubIFD(0, 34665, Exif) || (Pick & 2)) {
            Exif.SetValue(0, 37510, 2, std::string("edited"));
            Exif.SetValue(0, 33434, 5, 0.004);
            H.SetSubIFD(0, 34665, Exif);
        }
        if (Pick & 4) {
            In.SetPosition(0);
            H.InsertTIFFStream(In, 1);
        }
        if ((Pick & 8) && H.GetPagesCount() > 1) H.DeletePage(H.GetPagesCount() - 1);

        // The first save puts the values in the order of the sorted entries; from then on a read
        // and a save give back the same bytes.
        plat::TMemoryStream Once, Twice, Thrice;
        H.WriteStream(Once);
        TVLTIFFHandler Back, Again;
        if (!ReadBack(Once, Back)) {
            std::fprintf(stderr, "(%s)\n", Back.ReadError().c_str());
            Fault("what was saved does not read back");
        }
        if (Back.GetPagesCount() != H.GetPagesCount()) Fault("what was saved reads back with other pages");
        ReadEveryTag(Back);
        Back.WriteStream(Twice);
        if (!ReadBack(Twice, Again)) Fault("a second save does not read back");
        Again.WriteStream(Thrice);
        if (Twice.Size() != Thrice.Size() || std::memcmp(Twice.Memory(), Thrice.Memory(), size_t(Twice.Size())) != 0)
            Fault("saving what was read back changes the bytes");
    } catch (const std::exception&) {}
    return 0;
}
