/*
 * Loads one IFD's tags into FEnv at construction, from an opened file, a caller's stream or a
 * parent reader's stream, and frees them at destruction.
 */
#include "imaging/metadata/vltiftagsreader.h"

namespace velbrin {

TVLTIFTagsReader::TVLTIFTagsReader(const std::string& FileName, int32_t IFDIndex)
    : FOwnedStream(std::make_unique<plat::TFileStream>(FileName, plat::fmOpenRead | plat::fmShareDenyWrite)),
      FStream(FOwnedStream.get()) {
    TIFFLoadTags(*FStream, FPageCount, IFDIndex, FEnv);
}

TVLTIFTagsReader::TVLTIFTagsReader(plat::TStream& AStream, int32_t IFDIndex) : FStream(&AStream) {
    TIFFLoadTags(*FStream, FPageCount, IFDIndex, FEnv);
}

TVLTIFTagsReader::TVLTIFTagsReader(TVLTIFTagsReader& Parent, uint16_t Tag) : FStream(Parent.FStream) {
    FEnv.Stream = FStream;
    // A sub-IFD has no header to tell its byte order, so the parent's is taken.
    FEnv.Intel = Parent.FEnv.Intel;
    FEnv.StreamBase = 0;
    const int32_t Offset = Parent.GetInteger(Tag);
    // An offset of 0 or below reads nothing, and the page count stays 0.
    if (FStream && Offset > 0) TIFFReadIFD(0, Offset, FEnv, FPageCount);
}

TVLTIFTagsReader::~TVLTIFTagsReader() { TIFFFreeTags(FEnv); }

}  // namespace velbrin
