// What a view with a selection offers the components that work on its image: the selection mask
// (the truth about which pixels are selected), whether a selection exists, and the outline
// polygon in bitmap coordinates (parts separated by points whose x is VLPolygonBreak).
#pragma once

#include <cstdint>

#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace velbrin {

class TVLMask;

// How a selection read back is fitted to the image: not at all, moved inside an image that
// shrank, or re-placed through the positions of the layer it was saved on and the current one.
enum TVLRSOptions : uint8_t { vlrsNone, vlrsMoveToAdapt, vlrsSyncLayers };

class TVLSelectionHost {
public:
    virtual ~TVLSelectionHost() = default;
    // The mask, also while nothing is selected; never nullptr.
    virtual TVLMask* SelectionMask() = 0;
    virtual bool SelectionExists() = 0;
    // The outline polygon's points (nullptr when it has none) and their count, breaks included.
    virtual const plat::TPoint* GetPolySelArray() = 0;
    virtual int32_t GetPolySelCount() = 0;
    // Turns a point given in the coordinates the view takes for selections (client coordinates
    // for some views) into bitmap coordinates; bitmap coordinates stay as they are.
    virtual void SelectionPointToBitmap(int32_t& x, int32_t& y) {
        (void)x;
        (void)y;
    }
    // The selection as a record in Stream, and a record read back from Stream's position into the
    // selection, fitted by Options: what a processing component's undo keeps. A host that keeps
    // no such records answers false and leaves Stream and the selection as they were; a damaged
    // record raises as the host's reader does.
    virtual bool SaveSelectionRecord(plat::TStream& Stream) {
        (void)Stream;
        return false;
    }
    virtual bool LoadSelectionRecord(plat::TStream& Stream, TVLRSOptions Options) {
        (void)Stream;
        (void)Options;
        return false;
    }
};

}  // namespace velbrin
