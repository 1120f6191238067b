#include "imaging/metadata/tiff/tiffdetect.h"

#include <cstdint>

#include "imaging/core/vlbytes.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vltifftags.h"

namespace velbrin {

namespace {

namespace tg = tiftag;

constexpr uint32_t kCFA = 32803, kLinearRaw = 34892;

// Keeps the caller's position whatever happens in between.
class TPositionKeeper {
public:
    explicit TPositionKeeper(plat::TStream& Stream) : FStream(Stream), FPos(Stream.Position()) {}
    ~TPositionKeeper() { FStream.Seek(FPos, plat::soBeginning); }
    TPositionKeeper(const TPositionKeeper&) = delete;
    TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
    plat::TStream& FStream;
    int64_t FPos;
};

// Loads IFD 0 of the structure at position 0 when the header and the first offset are plausible.
bool LoadFirstIFD(plat::TStream& Stream, TTIFFEnv& Env) {
    const int64_t Size = Stream.Size();
    if (Size <= 8) return false;
    uint8_t B[9] = {};
    if (Stream.Seek(0, plat::soBeginning) != 0 || Stream.Read(B, 9) != 9) return false;
    const bool Intel = B[0] == 'I' && B[1] == 'I';
    const bool Motorola = B[0] == 'M' && B[1] == 'M';
    if (!Intel && !Motorola) return false;
    const uint32_t First = VLGetU32(B + 4, Intel);
    if (int64_t(First) >= Size) return false;
    if (Motorola && B[8] == 0xBA) return false;
    Env = TTIFFEnv{};
    Env.Intel = Intel;
    Env.Stream = &Stream;
    int32_t Pages = 0;
    return TIFFReadIFD(0, First, Env, Pages);
}

}  // namespace

bool IsTIFFStream(plat::TStream& Stream) {
    TPositionKeeper Keep(Stream);
    TTIFFEnv Env;
    if (!LoadFirstIFD(Stream, Env)) return false;
    const bool Width = TIFFFindTAG(tg::ImageWidth, Env) >= 0, Height = TIFFFindTAG(tg::ImageLength, Env) >= 0;
    if (Width && Height) return true;
    // A classic TIFF page whose picture data lie in strips or tiles but whose width or height is
    // missing: the TIFF reader names that damage. (A directory with neither is a camera's: raw
    // formats built on TIFF keep the size elsewhere.)
    uint8_t Magic[2] = {};
    return (Width || Height) && Stream.Seek(2, plat::soBeginning) == 2 && Stream.Read(Magic, 2) == 2 &&
           VLGetU16(Magic, Env.Intel) == 42 &&
           (TIFFFindTAG(tg::StripOffsets, Env) >= 0 || TIFFFindTAG(tg::TileOffsets, Env) >= 0);
}

bool IsBigTIFFStream(plat::TStream& Stream) {
    TPositionKeeper Keep(Stream);
    uint8_t B[8] = {};
    if (Stream.Seek(0, plat::soBeginning) != 0 || Stream.Read(B, 8) != 8) return false;
    const bool Intel = B[0] == 'I' && B[1] == 'I';
    if (!Intel && !(B[0] == 'M' && B[1] == 'M')) return false;
    return VLGetU16(B + 2, Intel) == 43 && VLGetU16(B + 4, Intel) == 8 && VLGetU16(B + 6, Intel) == 0;
}

bool IsDNGStream(plat::TStream& Stream) {
    TPositionKeeper Keep(Stream);
    TTIFFEnv Env;
    if (!LoadFirstIFD(Stream, Env)) return false;
    auto Entry = [&Env](uint16_t Tag) -> const TTIFFTAG* {
        const int32_t i = TIFFFindTAG(Tag, Env);
        return i < 0 ? nullptr : &Env.Tags[size_t(i)];
    };
    if (const TTIFFTAG* V = Entry(tg::DNGVersion); V && V->DataType == ttByte && V->DataNum == 4) return true;
    if (const TTIFFTAG* P = Entry(tg::Photometric); P && P->DataType == ttShort && P->DataNum == 1) {
        const uint32_t Value = uint32_t(TIFFReadSingleValDef(Env, tg::Photometric, 0));
        if (Value == kCFA || Value == kLinearRaw) return true;
    }
    if (Entry(tg::SubIFDs) && Entry(tg::TIFFEPStandardID) && Entry(tg::ImageWidth) && Entry(tg::ImageLength)) {
        const uint32_t W = uint32_t(TIFFReadSingleValDef(Env, tg::ImageWidth, 0));
        const uint32_t H = uint32_t(TIFFReadSingleValDef(Env, tg::ImageLength, 0));
        if (W < 200 && H < 200) return true;
    }
    return false;
}

}  // namespace velbrin
