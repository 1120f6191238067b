// The IPTC Info tab: thirty-one datasets of the application record, all editable.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/info/inforows.h"
#include "imaging/metadata/vlioparams.h"

namespace quillmark {

constexpr int kIptcInfoColumns = 31;

struct TIptcField {
    int32_t RecordNumber;
    int32_t DataSet;
    const char* Label;  // the row's key and CSV column name (UTF-8)
    bool Repeatable;    // the IPTC-IIM standard lets the dataset occur more than once
};
// The rows in screen order. Rows 6 and 7 (2:80 and 2:85) share the label "By-line": a row is
// told by its position, which is what the write-back uses.
extern const std::array<TIptcField, kIptcInfoColumns> IptcFieldTable;

// Thirty-one editable rows (no help, no ellipsis), one per table entry, whatever the file: the
// data of every dataset of the record's IPTC list with the row's numbers, in list order, each read
// by the list's character set (VLIPTCTextToUTF8: UTF-8 when its CodedCharacterSet says so) and
// as FileText gives it, joined by "; "; empty when there is none. Datasets outside the table are not
// shown. Columns: the same labels and values, not trimmed by the cell writer.
TInfoTab BuildIptcInfo(const velbrin::TIOParamsVals& Params);

// What the status line says when the record's IPTC list was read only in part (the list's
// ReadInPart): "The IPTC data of "name" is shown only as far as it could be read: why."; empty
// when it was read whole. Name is the file's name.
std::string IptcReadInPartText(const velbrin::TIOParamsVals& Params, const std::string& Name);

// What the status line says when the file holds IPTC blocks besides the one shown (the list's
// BlocksNotShown): "The IPTC data of "name" hold N more blocks than the one shown; an edit keeps
// them as they are." ("1 more block", "it"); empty when there is none.
std::string IptcNotShownText(const velbrin::TIOParamsVals& Params, const std::string& Name);

}  // namespace quillmark
