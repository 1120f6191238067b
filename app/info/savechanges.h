// "Save Changes": the edited cells of the Exif Info and IPTC Info tabs written into the file whose
// information the tabs show. A JPEG file gets its EXIF block and its IPTC datasets injected
// without re-encoding the picture; a TIFF file gets the tags of the shown page edited (its EXIF
// directory and its IPTC tag), every page and its pixel data copied unchanged. Only what the user
// changed is written: a cell whose text is what the tab shows for the file now is not applied, so
// an unchanged tab writes nothing and the rest of the file stays byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/sysutils.h"

namespace quillmark {

// One row of a value-list editor: its key and the text its value cell holds.
struct TEditorCell {
    std::string Key;
    std::string Value;
};

enum class TSaveStatus : uint8_t {
    Saved,      // the file was rewritten with the changed cells
    Unchanged,  // no cell differs from what the file holds: nothing was written
    Refused,    // the selected file is not the one shown: nothing was read or written
    Failed,     // a cell did not convert, or the file could not be read or written: it is as it was
};

struct TSaveResult {
    TSaveStatus Status = TSaveStatus::Unchanged;
    std::string Message;       // for the user; empty for Saved and Unchanged
    std::string Note;          // Saved: what the save left as it was, for the user ("its XMP packet ...")
    bool ExifWritten = false;  // the EXIF fields were written
    bool IptcWritten = false;  // the IPTC datasets were written
};

// Saves the edited cells into TargetFile, the file list's selected file.
// - Refused when TargetFile is empty or not ShownFile (the file whose information the tabs show).
// - The target's parameters are read anew into IO's record; a file that cannot be read fails.
// - ExifCells: the Exif tab's rows (key and value text; the first row of a key counts). Of the
//   sixteen editable and date rows, those whose text differs from what the tab shows for the
//   re-read record are applied: texts as they are, the five reals through the settings' decimal
//   separator, the focal-plane unit from the integer before its first " - ". A cell that does not
//   convert fails with the platform's conversion message before anything is written. A key that
//   is absent counts as unchanged, so an empty tab (a file without EXIF) leaves the EXIF alone.
// - IptcCells: the IPTC tab's rows by position (row k is IptcFieldTable[k]; keys are not read;
//   rows past the end count as unchanged). A changed row's datasets are replaced, at the place of
//   the row's first dataset (after the last dataset of the application record when it had none),
//   by the non-empty pieces of SplitIptcValues when the dataset may repeat (Repeatable), else by
//   the whole text trimmed as one dataset (none when it is empty); every other dataset stays as it
//   was, in its order.
// - The XMP counterparts of the applied cells that the file's XMP packet holds are written into
//   it (VLUpdateXMPCounterparts), in the packet's own encoding; a file without XMP gets none. A
//   packet that cannot be read (not well-formed in its encoding, or as XML) is left as it is, and
//   the Note of a Saved answer says so (VLXMPPacketLeftNote; for a JPEG file also of an extended
//   packet, as the library warns of it). IPTC texts are written in the character set the datasets
//   declare (VLEncodeIPTCTexts): Latin-1 where they fit it, else UTF-8 declared; a text that
//   cannot join the file's texts fails with the library's reason.
// - JPEG: the library (VLJpegInjectMetadataFile) edits the EXIF block, the XMP counterparts of the
//   EXIF edits, then the IPTC datasets (and their own counterparts), and replaces the file once;
//   a block or packet that no longer fits its segment, damaged Photoshop resources, or a copy whose
//   picture part (from the first marker after the metadata segments) would not be the file's byte
//   for byte fails, the message naming the data refused.
//   TIFF: the page IO's record read (TIFF_ImageIndex) gets its EXIF fields, its IPTC tag and
//   their XMP counterparts edited by the library (VLTiffInjectMetadataFile), every other tag, page
//   and picture block written back as read. A structure it cannot read whole, a page without
//   picture data or a value it cannot store fails.
//   Both fail with the library's reason in the message.
//   Other file types: nothing is written (a message when something was changed).
// The file is replaced through a temporary file: a failed injection or write leaves it as it was
// and answers Failed with a message. Afterwards IO's record holds the file's values with the
// applied cells.
TSaveResult SaveChanges(velbrin::TVelbrinIO& IO, const std::string& TargetFile, const std::string& ShownFile,
                        const std::vector<TEditorCell>& ExifCells, const std::vector<TEditorCell>& IptcCells,
                        const plat::TFormatSettings& Settings = plat::FormatSettings());

// Applies the changed Exif cells to Record (as SaveChanges does against the tab of Record
// itself). Answers false with Error, Record unchanged, when a cell does not convert; Changed
// tells whether any field was set.
bool ApplyExifCells(velbrin::TIOParamsVals& Record, const std::vector<TEditorCell>& ExifCells,
                    const plat::TFormatSettings& Settings, bool& Changed, std::string& Error);

// Rebuilds Record's IPTC list from the changed IPTC cells (as SaveChanges does); answers whether
// any row changed.
bool ApplyIptcCells(velbrin::TIOParamsVals& Record, const std::vector<TEditorCell>& IptcCells);

// Splits a cell text at each ';' into List (emptied first), each piece without its leading and
// trailing blanks and control characters. Empty pieces between two ';' are kept; a last empty
// piece is not added.
void SplitIptcValues(const std::string& Text, std::vector<std::string>& List);

// The user's texts.
extern const char* const SSaveOtherFile;

}  // namespace quillmark
