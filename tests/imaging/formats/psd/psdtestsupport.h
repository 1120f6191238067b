// Helpers of the PSD tests: a builder of small documents byte by byte, the codec calls, and
// psd-tools (the independent reader) through a small script.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vllayer.h"
#include "imaging/formats/psd/psdread.h"
#include "imaging/formats/psd/psdwrite.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace psdtest {

using namespace velbrin;

// Big-endian bytes.
struct Bytes {
    // The bytes in file order. The methods append here and return *this, so a chain such as
    // u16(1).u32(0) lays fields down from left to right.
    std::vector<uint8_t> v;
    Bytes& u8(uint32_t x) {
        // The cast keeps the low eight bits, which is why u16 and u32 can pass shifted values
        // without masking them.
        v.push_back(uint8_t(x));
        return *this;
    }
    // High byte first: 0x1234 goes out as 0x12, then 0x34. Bits above the low sixteen are lost in
    // the casts.
    Bytes& u16(uint32_t x) { return u8(x >> 8).u8(x); }
    Bytes& u32(uint32_t x) { return u16(x >> 16).u16(x); }
    Bytes& str(const std::string& s) {
        // Only the characters are written, with no length and no closing zero; a caller that needs
        // either adds it.
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& add(const std::vector<uint8_t>& b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& add(const Bytes& b) { return add(b.v); }
    // An int32 length followed by the bytes.
    Bytes& block(const Bytes& b) { return u32(uint32_t(b.v.size())).add(b); }
};

// Builds the 26 bytes of the file header: signature, version 1, six reserved zero bytes, then the
// arguments in file order. No argument is checked, so a header with impossible values can be built
// as easily as a good one.
inline Bytes Header(uint32_t Channels, uint32_t Rows, uint32_t Columns, uint32_t Depth, uint32_t Mode) {
    Bytes b;
    b.str("8BPS").u16(1).u32(0).u16(0).u16(Channels).u32(Rows).u32(Columns).u16(Depth).u16(Mode);
    return b;
}

// Builds one image resource with an empty name, which is the u16(0): a zero length byte and its
// pad. The part before the data takes 12 bytes, so the parity of the total is that of the data.
inline Bytes Resource(uint16_t Id, const Bytes& Data) {
    Bytes b;
    b.str("8BIM").u16(Id).u16(0).u32(uint32_t(Data.v.size())).add(Data);
    // The pad keeps resources at even sizes and is not counted in the length field: 3 data bytes
    // give length 3 and 16 bytes in all.
    if (b.v.size() & 1) b.u8(0);
    return b;
}

// Raw merged image: compression 0, then the planes.
inline Bytes RawImage(const std::vector<std::vector<uint8_t>>& Planes) {
    Bytes b;
    b.u16(0);
    // Planes go in as they come; the caller makes their number and sizes agree with the header.
    for (const auto& p : Planes) b.add(p);
    return b;
}

// What one read leaves behind. ReadPSD does not clear it beforehand, so tests take a new one for
// each read, and options set in Params before the call reach the reader.
struct ReadResult {
    TVLBitmap Bitmap;
    TIOParamsVals Params{nullptr};
    TVLLayerList Layers;
    bool Aborted = false;
};

inline void ReadPSD(const std::vector<uint8_t>& Data, ReadResult& R, bool LoadLayers, bool Native = false,
                    bool WithList = true) {
    plat::TMemoryStream S;
    // An empty vector may have a null data(), so nothing is written and the reader gets an empty
    // stream.
    if (!Data.empty()) S.WriteBuffer(Data.data(), int64_t(Data.size()));
    // Writing has moved the position to the end; the reader has to start at the first byte.
    S.SetPosition(0);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    // The flag lives in this call only, so its final state is copied to R before returning.
    Progress.AbortFlag = &Abort;
    R.Params.IsNativePixelFormat = Native;
    VLReadPSD(S, &R.Bitmap, R.Params, Progress, LoadLayers, WithList ? &R.Layers : nullptr);
    R.Aborted = Abort;
}

// Returns whatever the writer put in the stream, also after an abort; a caller that cares passes
// Aborted or checks for an empty result.
inline std::vector<uint8_t> WritePSD(TVLBitmap& Bitmap, const std::vector<TVLLayer*>& Layers,
                                     TIOParamsVals* Params = nullptr, bool* Aborted = nullptr) {
    // Used only when the caller gives no Params, so that plain tests have a defined resolution.
    TIOParamsVals Own(nullptr);
    Own.SetDpiX(300);
    Own.SetDpiY(300);
    plat::TMemoryStream S;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    VLWritePSD(S, Params ? *Params : Own, Progress, Bitmap, Layers);
    if (Aborted) *Aborted = Abort;
    std::vector<uint8_t> Out(size_t(S.Size()));
    S.SetPosition(0);
    if (!Out.empty()) S.ReadBuffer(Out.data(), int64_t(Out.size()));
    return Out;
}

// The caller owns the layer and hands raw pointers to WritePSD, so it must outlive that call. Only
// the bitmap's size is set here; a test of scaling sets Width and Height itself.
inline std::unique_ptr<TVLLayer> MakeLayer(int32_t W, int32_t H, TVLPixelFormat F, int32_t X, int32_t Y,
                                           const std::string& Name) {
    auto L = std::make_unique<TVLLayer>(nullptr, false, nullptr);
    L->Bitmap->Allocate(W, H, F);
    L->PosX = X;
    L->PosY = Y;
    L->Name = Name;
    return L;
}

// psd-tools' view of a file: one line per layer "name|left,top,right,bottom|opacity|visible",
// then "composite|RGB|w|h" and the composite's RGB pixels in hex, row by row.
// ImageMagick writes the blend key of its layer records byte-reversed ("mron"), which psd-tools
// refuses; the key is put right for it (our reader ignores the key).
inline bool PsdTools(const std::string& File, const std::string& ScriptDir, std::vector<std::string>& Lines) {
    // Written anew at each call. This path and File enter the command unquoted, so neither may
    // hold blanks or shell characters.
    const std::string Script = ScriptDir + "/psdview.py";
    qmtest::WriteFileBytes(Script, [] {
        const std::string s =
            "import sys, io\n"
            "from psd_tools import PSDImage\n"
            "b = open(sys.argv[1], 'rb').read().replace(b'8BIMmron', b'8BIMnorm')\n"
            "p = PSDImage.open(io.BytesIO(b))\n"
            "for l in p:\n"
            "    print('%s|%d,%d,%d,%d|%d|%d' % ((l.name,) + tuple(l.bbox) + (l.opacity, 1 if l.visible else 0)))\n"
            "im = p.topil()\n"
            "if im.mode != 'RGB': im = im.convert('RGB')\n"
            "print('composite|%s|%d|%d' % (im.mode, im.size[0], im.size[1]))\n"
            "print(im.tobytes().hex())\n";
        return std::vector<uint8_t>(s.begin(), s.end());
    }());
    std::string Out;
    // On failure Lines keeps its old content, and the script's error text is dropped.
    if (qmtest::RunCommand("/usr/bin/python3 " + Script + " " + File + " 2>/dev/null", &Out) != 0) return false;
    Lines.clear();
    size_t At = 0;
    // Cuts the output at newlines. A closing newline adds no empty line: "a\nb\n" gives "a" and
    // "b".
    while (At < Out.size()) {
        const size_t End = Out.find('\n', At);
        Lines.push_back(Out.substr(At, End == std::string::npos ? std::string::npos : End - At));
        if (End == std::string::npos) break;
        At = End + 1;
    }
    return true;
}

inline bool PsdToolsAvailable() {
    return qmtest::RunCommand("/usr/bin/python3 -c 'import psd_tools' >/dev/null 2>&1") == 0;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body; in a
// helper it would leave only the helper. The do-while makes it a single statement.
#define REQUIRE_PSD_TOOLS()                                                                        \
    do {                                                                                           \
        if (!::psdtest::PsdToolsAvailable()) GTEST_SKIP() << "python3-psd-tools is not installed"; \
    } while (0)

// Gives a layer the form of PsdTools' lines. Right and bottom are exclusive and come from the
// bitmap's size: a 5 by 4 bitmap at 3,2 gives "3,2,8,6".
inline std::string LayerLine(const TVLLayer& L) {
    return L.Name + "|" + std::to_string(L.PosX) + "," + std::to_string(L.PosY) + "," +
           std::to_string(L.PosX + L.Bitmap->GetWidth()) + "," + std::to_string(L.PosY + L.Bitmap->GetHeight()) + "|" +
           std::to_string(L.Transparency) + "|" + (L.Visible ? "1" : "0");
}

// Takes two digits per byte, "4dff" giving 77 and 255. A single digit left at the end is ignored,
// and std::stoi throws where a pair does not start with a hex digit.
inline std::vector<uint8_t> FromHex(const std::string& Hex) {
    std::vector<uint8_t> Out;
    for (size_t i = 0; i + 1 < Hex.size(); i += 2) Out.push_back(uint8_t(std::stoi(Hex.substr(i, 2), nullptr, 16)));
    return Out;
}

}  // namespace psdtest
