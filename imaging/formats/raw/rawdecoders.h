// The camera RAW loaders of entropy-coded data and the machinery they share: code trees built
// from JPEG-style tables, difference decoding, the Canon CRW, lossless-JPEG, Nikon, RADC, Kodak
// and three-layer loaders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/formats/raw/rawcontext.h"

namespace velbrin {

// Zero-fills the code trees; the first node is the next free one.
void VLRawResetTrees(TVLRawContext& Ctx);
// Builds a tree at the next free node from a JPEG-style source (16 counts of the code lengths 1
// to 16, then the symbols; Length bytes in all). Answers the offset just after the symbols used.
// Raises EVLRawError (": decoder table overflow") when the nodes run out.
size_t VLRawMakeTree(TVLRawContext& Ctx, const uint8_t* Source, size_t Length);
// The leaf reached from node Root, one bit at a time.
int32_t VLRawDecodeTree(TVLRawContext& Ctx, int32_t Root);
// A difference: the bit length from the tree at Root, then that many bits with the JPEG sign
// convention.
int32_t VLRawDecodeDifference(TVLRawContext& Ctx, int32_t Root);
// The CRW tree pair of table Index (above 2 counts as 2): the first tree at node 0, the second
// at AcTreeRoot.
void VLRawMakeCrwTrees(TVLRawContext& Ctx, int32_t Index);

void canon_compressed_load_raw(TVLRawContext& Ctx);
void ljpeg_load_raw(TVLRawContext& Ctx);
void nikon_compressed_load_raw(TVLRawContext& Ctx);
void radc_load_raw(TVLRawContext& Ctx);
void kodak_packed_load_raw(TVLRawContext& Ctx);
void kodak_ycc_load_raw(TVLRawContext& Ctx);
void kodak_embedded_jpeg_load_raw(TVLRawContext& Ctx);
void sony_srf_load_raw(TVLRawContext& Ctx);
void x3f_load_raw(TVLRawContext& Ctx);

// The Sony descrambling pad: a fresh pad from Key, and Words little-endian words of Data combined
// with the running pad.
void VLRawSonyPad(TVLRawContext& Ctx, uint32_t Key);
void VLRawSonyDescramble(TVLRawContext& Ctx, uint8_t* Data, size_t Words);

}  // namespace velbrin
