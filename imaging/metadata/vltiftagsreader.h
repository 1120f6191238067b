// A read-only view of one IFD of a TIFF file, a stream, or a sub-IFD of another reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/metadata/vltagshandler.h"
#include "platform/rtl/streams.h"

namespace velbrin {

class TVLTIFTagsReader : public TVLTagGetters {
public:
    // Opens the file for reading (EFOpenError when it cannot) and loads IFD number IFDIndex.
    TVLTIFTagsReader(const std::string& FileName, int32_t IFDIndex);
    // Reads the caller's stream, which must outlive the reader.
    TVLTIFTagsReader(plat::TStream& AStream, int32_t IFDIndex);
    // The sub-IFD at the offset held by Parent's tag Tag (for example tiftag::ExifIFD),
    // read from Parent's stream, which must outlive this reader.
    TVLTIFTagsReader(TVLTIFTagsReader& Parent, uint16_t Tag);
    ~TVLTIFTagsReader() override;

    // The number of IFDs met while loading.
    int32_t PageCount() const { return FPageCount; }

private:
    std::unique_ptr<plat::TFileStream> FOwnedStream;
    plat::TStream* FStream = nullptr;
    int32_t FPageCount = 0;
};

}  // namespace velbrin
