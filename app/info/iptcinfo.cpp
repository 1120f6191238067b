#include "app/info/iptcinfo.h"

#include "imaging/metadata/vliptccharset.h"
#include "imaging/metadata/vliptcinfolist.h"

namespace quillmark {

const std::array<TIptcField, kIptcInfoColumns> IptcFieldTable = {{
    {2, 5, "Object name"},
    {2, 120, "Caption/Abstract"},
    {2, 25, "Keywords"},
    {2, 40, "Special Instructions"},
    {2, 55, "Date Created (CCYYMMDD)"},
    {2, 60, "Time Created (HHMMSS\u00B1HHMM)"},
    {2, 80, "By-line"},
    {2, 85, "By-line"},
    {2, 90, "City"},
    {2, 95, "Province/State"},
    {2, 100, "Country/Primary Location Code"},
    {2, 101, "Country/Primary Location Name"},
    {2, 103, "Original Transmission Reference"},
    {2, 110, "Credit"},
    {2, 115, "Source"},
    {2, 122, "Writer/Editor"},
    {2, 7, "Edit status"},
    {2, 10, "Urgency"},
    {2, 15, "Category"},
    {2, 20, "Supplemental Category"},
    {2, 22, "Fixture Identifier"},
    {2, 30, "Release Date (CCYYMMDD)"},
    {2, 35, "Release Time (HHMMSS\u00B1HHMM)"},
    {2, 45, "Reference Service"},
    {2, 47, "Reference Date (CCYYMMDD)"},
    {2, 50, "Reference Number"},
    {2, 65, "Originating Program"},
    {2, 70, "Program Version"},
    {2, 75, "Object Cycle (a-morning, b-evening, c-both)"},
    {2, 116, "Copyright Notice"},
    {2, 130, "Image Type"},
}};

TInfoTab BuildIptcInfo(const velbrin::TIOParamsVals& P) {
    const velbrin::TVLIPTCInfoList& List = *P.IPTC_Info;
    const bool Utf8 = velbrin::VLIPTCDeclaresUTF8(List);
    TInfoTab Tab;
    Tab.Rows.reserve(kIptcInfoColumns);
    Tab.Columns.reserve(kIptcInfoColumns);
    for (const TIptcField& F : IptcFieldTable) {
        std::string Value;
        bool First = true;
        for (int32_t i = List.IndexOf(F.RecordNumber, F.DataSet); i >= 0 && i < List.GetCount(); ++i) {
            if (List.GetRecordNumber(i) != F.RecordNumber || List.GetDataSet(i) != F.DataSet) continue;
            if (!First) Value += "; ";
            Value += FileText(velbrin::VLIPTCTextToUTF8(List.GetStrings(i), Utf8));
            First = false;
        }
        Tab.Rows.push_back({F.Label, Value, std::string(), false, false});
        Tab.Columns.push_back({F.Label, std::move(Value), false});
    }
    return Tab;
}

}  // namespace quillmark
