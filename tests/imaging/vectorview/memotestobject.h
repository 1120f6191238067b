// A memo object for the memo drawing tests: "ab\ncd" in red on white, "b" bold.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/vector/vlcharinfo.h"
#include "imaging/vector/vlvobject.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/types.h"

namespace memotest {

// The memo over rectangle R of bitmap pixels.
inline velbrin::TVLVObject MemoObject(const plat::TRect& R) {
    using namespace velbrin;
    TVLVObject o;
    o.Kind = vlkMEMO;
    o.X1 = R.Left, o.Y1 = R.Top, o.X2 = R.Right, o.Y2 = R.Bottom;
    o.Text = "ab\ncd";
    o.LogFont = VLMakeLogFont(-14, "DejaVu Sans");
    o.PenColor = plat::clRed;
    o.BrushColor = plat::clWhite;
    o.BrushStyle = bsSolid;
    o.MemoBorderColor = plat::clWhite;
    o.FontLocked = false;
    TVLCharInfoBytes plain{}, bold{};
    VLSetCharInfoFaceName(plain, "DejaVu Sans");
    VLSetCharInfoHeight(plain, -14);
    VLSetCharInfoColor(plain, plat::clRed);
    VLSetCharInfoBackColor(plain, plat::clWhite);
    bold = plain;
    VLSetCharInfoStyles(bold, {plat::fsBold});
    VLSetCharInfoRefCount(plain, 4);
    VLSetCharInfoRefCount(bold, 1);
    o.MemoCharInfos = {plain, bold};
    o.MemoCharIndexes = std::vector<int32_t>{0, 1, 0, 0, 0, 0};
    return o;
}

}  // namespace memotest
