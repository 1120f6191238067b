// Coverage-guided fuzzing of the vector objects' readers: every input is taken as an object file
// (the same record a TIFF page carries and undo keeps), as the clipboard data of copied objects
// and as a DXF drawing. A refusal with its reason is a correct answer; a crash, a sanitizer report,
// a hang or a runaway allocation is a fault. A refused record must leave the objects as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/core/vlmemstream.h"
#include "imaging/io/vliomodule.h"
#include "imaging/vector/velbrinvect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    velbrin::VLIOModuleStartup();
    velbrin::TVelbrinVect V;
    V.ImageWidth = 640;
    V.ImageHeight = 480;
    const int32_t Kept = V.AddNewObject(velbrin::vlkBOX, {1, 2, 3, 4}, 0);
    V.AddSelObject(Kept);
    if (!V.LoadFromBytesVLV(Data, Size) && V.GetObjKind(Kept) != velbrin::vlkBOX) std::abort();
    if (V.ObjectCount() > 0) {
        // What was read is written again and read back.
        const std::vector<uint8_t> Again = V.SaveToBytesVLV();
        if (!V.LoadFromBytesVLV(Again.data(), Again.size())) std::abort();
    }
    V.SelAllObjects();
    V.PasteFromClipboardData(Data, Size, 3, 4);
    velbrin::TVLMemStream Stream(Data, static_cast<int64_t>(Size));
    V.ImportDXFStream(Stream);
    return 0;
}
