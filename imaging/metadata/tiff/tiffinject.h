// Writes edited metadata into one page of a TIFF structure without re-coding anything: the EXIF
// and GPS fields, the IPTC datasets and the XMP counterparts of both. Every other tag, page,
// directory (maker note, interoperability and sub-IFDs included) and every strip, tile and JPEG
// block is written back with the bytes it was read with; only offsets move with the structure.
// A maker note stays at its offset, with the values its entries point to outside it (makers
// address them by their offset from the TIFF header): the structure is laid out around them.
// Every page must read the same picture afterwards, from the same picture tags and strip and tile
// bytes (VLTiffPicturesKept), or nothing is written. A directory several pages point to (writers
// give every page the first page's EXIF and GPS directories) is written for each page.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/vldefs.h"
#include "platform/rtl/streams.h"

namespace velbrin {

class TIOParamsVals;

// Edits page Page of the TIFF structure at Source (offsets from position 0) and writes the whole
// structure to Dest:
// - the EXIF and GPS fields where Params differs from Baseline (the record read from this page
//   before the edit): set in the page's own tags, its EXIF directory or its GPS directory (made
//   when missing), or removed when Params holds their absent value; an entry keeps its type where
//   the field allows it;
// - when IptcChanged, the IPTC tag (33723) holding Params' IPTC datasets (an empty list removes
//   it), their texts in the character set the datasets declare (VLEncodeIPTCTexts, Baseline's
//   datasets held); it keeps a BYTE or UNDEFINED type, LONG otherwise (the usual one, padded to 4
//   bytes); the second IPTC tag some writers keep (34152) and the IPTC resource of the Photoshop
//   resources (34377) hold the same datasets where the page has them;
// - the XMP counterparts of both edits in the page's XMP tag (700, BYTE or UNDEFINED) when it holds
//   them (a counterpart is never added; a page without XMP gets none); Params.XMP_Info follows the
//   packet written when it held one.
// When none of this changes a tag, Source is copied to Dest as it is.
// Answers false, writes nothing to Dest and aborts Progress with the reason, when an IPTC text
// cannot be written in the set its datasets declare, when the structure
// cannot be read whole (a page directory, or a strip or tile table, cut short, out of the stream
// or inconsistent), a page holds no picture data, Page is not in the structure, a value cannot
// be stored as it is (a number is never changed to fit: VLExifValueUnstorable), or a page would
// read another picture afterwards (damage the reader works around that the editor cannot carry,
// such as a strip byte count of 0 or an entry whose values reach past the end).
bool VLTiffInjectMetadata(plat::TStream& Source, plat::TStream& Dest, int32_t Page, const TIOParamsVals& Baseline,
                          TIOParamsVals& Params, bool IptcChanged, TProgressRec& Progress);

// The same on a file, replaced through a temporary file in its folder (its permissions kept); a
// file none of whose tags change is not written. The strips and tiles are copied from the file to
// the new one through a buffer of bounded size, never held whole, and the pictures are compared
// one page at a time, their tags and the bytes of their strips and tiles through buffers of
// bounded size (a page is decoded only where what it is read from changed its form, a band of
// rows at a time): what the save holds in memory is a few buffers and a page's directories,
// whatever the size and number of the pages.
// False with the reason in Progress, the file untouched, in the cases above and when the file
// cannot be read; the platform's error is raised when the file cannot be replaced (it stays as it
// was then too).
bool VLTiffInjectMetadataFile(const std::string& FileName, int32_t Page, const TIOParamsVals& Baseline,
                              TIOParamsVals& Params, bool IptcChanged, TProgressRec& Progress);

}  // namespace velbrin
