/*
 * Shows a record's IPTC datasets as a fixed set of labelled rows and words two status messages
 * about the list. BuildIptcInfo goes through IptcFieldTable and gathers the matching datasets for
 * each entry, so the table's order is that of rows and columns alike. The message functions read
 * only notes kept in the list and return an empty text when there is nothing to tell.
 */
#include "app/info/iptcinfo.h"

#include "imaging/metadata/vliptccharset.h"
#include "imaging/metadata/vliptcinfolist.h"

namespace quillmark {

// The list must fill all kIptcInfoColumns entries: one left out would have a null Label, from
// which no row name can be built.
const std::array<TIptcField, kIptcInfoColumns> IptcFieldTable = {{
    {2, 5, "Object name", false},
    {2, 120, "Caption/Abstract", false},
    {2, 25, "Keywords", true},
    {2, 40, "Special Instructions", false},
    {2, 55, "Date Created (CCYYMMDD)", false},
    {2, 60, "Time Created (HHMMSS\u00B1HHMM)", false},
    {2, 80, "By-line", true},
    {2, 85, "By-line", true},
    {2, 90, "City", false},
    {2, 95, "Province/State", false},
    {2, 100, "Country/Primary Location Code", false},
    {2, 101, "Country/Primary Location Name", false},
    {2, 103, "Original Transmission Reference", false},
    {2, 110, "Credit", false},
    {2, 115, "Source", false},
    {2, 122, "Writer/Editor", true},
    {2, 7, "Edit status", false},
    {2, 10, "Urgency", false},
    {2, 15, "Category", false},
    {2, 20, "Supplemental Category", true},
    {2, 22, "Fixture Identifier", false},
    {2, 30, "Release Date (CCYYMMDD)", false},
    {2, 35, "Release Time (HHMMSS\u00B1HHMM)", false},
    {2, 45, "Reference Service", true},
    {2, 47, "Reference Date (CCYYMMDD)", true},
    {2, 50, "Reference Number", true},
    {2, 65, "Originating Program", false},
    {2, 70, "Program Version", false},
    {2, 75, "Object Cycle (a-morning, b-evening, c-both)", false},
    {2, 116, "Copyright Notice", false},
    {2, 130, "Image Type", false},
}};

TInfoTab BuildIptcInfo(const velbrin::TIOParamsVals& P) {
    // The record must have its IPTC list set, even when that list is empty.
    const velbrin::TVLIPTCInfoList& List = *P.IPTC_Info;
    const bool Utf8 = velbrin::VLIPTCDeclaresUTF8(List);
    TInfoTab Tab;
    Tab.Rows.reserve(kIptcInfoColumns);
    Tab.Columns.reserve(kIptcInfoColumns);
    for (const TIptcField& F : IptcFieldTable) {
        std::string Value;
        bool First = true;
        // A negative index means no such dataset and leaves the value empty. The scan runs to the
        // end of the list because repeated datasets need not be neighbours.
        for (int32_t i = List.IndexOf(F.RecordNumber, F.DataSet); i >= 0 && i < List.GetCount(); ++i) {
            if (List.GetRecordNumber(i) != F.RecordNumber || List.GetDataSet(i) != F.DataSet) continue;
            // The flag, not an empty Value, decides on the separator, so an empty first dataset
            // followed by "x" still shows as "; x".
            if (!First) Value += "; ";
            Value += FileText(velbrin::VLIPTCTextToUTF8(List.GetStrings(i), Utf8));
            First = false;
        }
        Tab.Rows.push_back({F.Label, Value, std::string(), false, false});
        Tab.Columns.push_back({F.Label, std::move(Value), false});
    }
    return Tab;
}

std::string IptcReadInPartText(const velbrin::TIOParamsVals& Params, const std::string& Name) {
    // ReadInPart is itself the reason and goes into the sentence unchanged; the closing period is
    // added here.
    if (!Params.IPTC_Info || Params.IPTC_Info->ReadInPart.empty()) return {};
    return "The IPTC data of \"" + Name +
           "\" is shown only as far as it could be read: " + Params.IPTC_Info->ReadInPart + ".";
}

std::string IptcNotShownText(const velbrin::TIOParamsVals& Params, const std::string& Name) {
    // A record without a list counts as having no further blocks.
    const int32_t N = Params.IPTC_Info ? Params.IPTC_Info->BlocksNotShown : 0;
    if (N <= 0) return {};
    return "The IPTC data of \"" + Name + "\" hold " + std::to_string(N) + (N == 1 ? " more block" : " more blocks") +
           " than the one shown; an edit keeps " + (N == 1 ? "it as it is." : "them as they are.");
}

}  // namespace quillmark
