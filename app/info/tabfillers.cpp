/*
 * Each public filler builds its whole tab afresh from the record and hands it to Fill with the
 * view method that shows it. Fill checks the mode word, blanks what an unread file cannot vouch
 * for, then either calls that method on Screen or appends the tab's columns to CsvFile.
 */
#include "app/info/tabfillers.h"

#include <string_view>

#include "app/info/commoninfo.h"
#include "app/info/csvexport.h"
#include "app/info/exifinfo.h"
#include "app/info/iptcinfo.h"
#include "app/info/specialinfo.h"
#include "platform/rtl/files.h"

namespace quillmark {

namespace {

// Strips bytes up to and including the blank from both ends: "\t a b \n" gives "a b", and a text
// of blanks alone gives an empty view. The unsigned casts keep UTF-8 bytes, which a signed char
// would make negative. The result points into S and must not outlive it.
std::string_view TrimControls(std::string_view S) {
    size_t b = 0, e = S.size();
    while (b < e && uint8_t(S[b]) <= ' ') ++b;
    while (e > b && uint8_t(S[e - 1]) <= ' ') --e;
    return S.substr(b, e - b);
}

}  // namespace

// Both arguments are kept by reference and must outlive the filler.
TTabFillers::TTabFillers(const velbrin::TIOParamsVals& Params, const plat::TFormatSettings& Settings)
    : FParams(Params), FSettings(Settings) {}

// Tab is a copy, free to be blanked here. Show also tells which tab it is.
void TTabFillers::Fill(TInfoTab Tab, const std::string& FileName, const std::string& Mode,
                       void (TInfoTabsView::*Show)(const TInfoTab&)) {
    const bool List = Mode == kFillList, Head = Mode == kFillHead, File = Mode == kFillFile;
    if (!List && !Head && !File) return;
    if (FParams.FileType == 0 && !Head) {
        // Nothing of an unread file is known but its name.
        for (TInfoRow& Row : Tab.Rows) Row.Value.clear();
        // Emptied, not removed, so the row keeps as many cells as the header.
        for (TInfoColumn& Column : Tab.Columns) Column.Value.clear();
        if (Show == &TInfoTabsView::ShowExifInfo) Tab.Rows.clear();
        if (Show == &TInfoTabsView::ShowCommonInfo && !Tab.Rows.empty()) {
            const std::string Name = FileText(plat::ExtractFileName(FileName.empty() ? FParams.FileName : FileName));
            Tab.Rows.front().Value = Name;
            Tab.Columns.front().Value = Name;
        }
    }
    if (List) {
        if (Screen) (Screen->*Show)(Tab);
        return;
    }
    if (!CsvFile) return;
    // No line end is added here, so fillers called in turn extend the same CSV line.
    for (const TInfoColumn& C : Tab.Columns) {
        if (Head)
            AppendCsvCell(*CsvFile, C.Name, CsvDelimiter);
        else
            AppendCsvCell(*CsvFile, C.Trim ? TrimControls(C.Value) : std::string_view(C.Value), CsvDelimiter);
    }
}

void TTabFillers::FillCommonInfo(const std::string& FileName, const std::string& Mode) {
    Fill(BuildCommonInfo(FParams), FileName, Mode, &TInfoTabsView::ShowCommonInfo);
}

void TTabFillers::FillSpecialInfo(const std::string& FileName, const std::string& Mode) {
    Fill(BuildSpecialInfo(FParams, FSettings), FileName, Mode, &TInfoTabsView::ShowSpecialInfo);
}

void TTabFillers::FillExifInfo(const std::string& FileName, const std::string& Mode) {
    Fill(BuildExifInfo(FParams, FSettings), FileName, Mode, &TInfoTabsView::ShowExifInfo);
}

void TTabFillers::FillIptcInfo(const std::string& FileName, const std::string& Mode) {
    Fill(BuildIptcInfo(FParams), FileName, Mode, &TInfoTabsView::ShowIptcInfo);
}

}  // namespace quillmark
