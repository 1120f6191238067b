// Pieces the page writers of the multi-frame formats share: the writer that builds its file apart
// (formats whose later pages edit what was written before) and the page formats of the
// bilevel-or-true-colour writers.
#pragma once

#include <cstdint>

#include "imaging/io/vlformatdescriptor.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Builds the file in memory and copies it to the stream at the position where it was made once
// every page is in; a stopped or failed save leaves the stream untouched.
class TVLBuiltApartPageWriter : public TVLPageWriter {
public:
    explicit TVLBuiltApartPageWriter(plat::TStream& Stream) : FStream(Stream), FStart(Stream.Position()) {}
    void Finish(TProgressRec& Progress) override;

protected:
    // The file so far; the position is set to 0 before every page.
    plat::TMemoryStream& Data() {
        FData.SetPosition(0);
        return FData;
    }

private:
    plat::TStream& FStream;
    int64_t FStart;
    plat::TMemoryStream FData;
};

// Writers that store bilevel or true colour only: any other pixel format becomes vl24RGB.
void VLPageToBilevelOrRGB(TVLBitmap& Bitmap);

}  // namespace velbrin
