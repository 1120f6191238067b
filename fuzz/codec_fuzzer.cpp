// Coverage-guided fuzzing of every codec's stream reader called directly, without the detection
// by content that would send an input only to the codec its header names: each reader that loads
// from a stream reads the input for its parameters and then loads it whole. A refusal is a
// correct answer; a crash, a sanitizer report, a hang or a runaway allocation is a fault. The
// input is also read as headerless raw pixels, whose layout its first bytes give.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace {

// The readers the stream dispatch reaches by type, those known only when the caller names the
// type (WBMP) among them.
const std::vector<const velbrin::TVLFormatDescriptor*>& Readers() {
    static const std::vector<const velbrin::TVLFormatDescriptor*> List = [] {
        std::vector<const velbrin::TVLFormatDescriptor*> L;
        for (const velbrin::TVLFormatDescriptor& D : velbrin::VLFormatDescriptors())
            if (!D.Pending && D.StreamLoad != velbrin::TVLStreamLoad::Never && D.EntryPoints.LoadFromStream)
                L.push_back(&D);
        return L;
    }();
    return List;
}

// Headerless raw pixels take their layout from the caller: here the input's first bytes give it
// (width, height, row alignment in bits and header size in bytes as 32-bit values, then bits per
// sample, samples per pixel and a byte of flags: 1 planar, 2 blue first); the rest is the data.
void LoadRawPixels(const uint8_t* Data, size_t Size) {
    constexpr size_t LayoutBytes = 19;
    if (Size < LayoutBytes) return;
    const auto Int = [Data](size_t At) {
        int32_t Value = 0;
        std::memcpy(&Value, Data + At, sizeof Value);
        return Value;
    };
    velbrin::TVelbrinIO IO(nullptr);
    velbrin::TIOParamsVals& P = IO.Params();
    P.Width = Int(0);
    P.Height = Int(4);
    P.BMPRAW_RowAlign = Int(8);
    P.BMPRAW_HeaderSize = Int(12);
    P.BitsPerSample = Data[16];
    P.SamplesPerPixel = Data[17];
    P.BMPRAW_Planes = (Data[18] & 1) != 0 ? velbrin::plPlanar : velbrin::plInterleaved;
    P.BMPRAW_ChannelOrder = (Data[18] & 2) != 0 ? velbrin::coBGR : velbrin::coRGB;
    plat::TMemoryStream Stream;
    if (Size > LayoutBytes) Stream.WriteBuffer(Data + LayoutBytes, int64_t(Size - LayoutBytes));
    Stream.SetPosition(0);
    try {
        IO.LoadFromStreamBMPRAW(Stream);
    } catch (const std::exception&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    velbrin::VLIOModuleStartup();
    plat::TMemoryStream Stream;
    if (Size > 0) Stream.WriteBuffer(Data, int64_t(Size));
    for (const velbrin::TVLFormatDescriptor* D : Readers()) {
        velbrin::TVelbrinIO IO(nullptr);
        if (D->EntryPoints.ReadParams) {
            velbrin::TVLBitmap Bitmap;
            std::atomic<bool> Abort{false};
            velbrin::TProgressRec Progress;
            Progress.AbortFlag = &Abort;
            try {
                Stream.SetPosition(0);
                D->EntryPoints.ReadParams(IO, Bitmap, Stream, Progress);
            } catch (const std::exception&) {}
        }
        try {
            Stream.SetPosition(0);
            D->EntryPoints.LoadFromStream(IO, Stream);
        } catch (const std::exception&) {}
    }
    LoadRawPixels(Data, Size);
    return 0;
}
