// The tab fillers: FillCommonInfo, FillSpecialInfo, FillExifInfo and FillIptcInfo each compute
// their information tab's rows from a parameter record (commoninfo.h, specialinfo.h, exifinfo.h,
// iptcinfo.h) and, told by a mode word, show them on the screen ("LIST"), append the tab's CSV
// header cells ("HEAD") or the value cells of the file the record describes ("FILE") to the CSV
// text of a running export. Any other word does nothing. Writing edited cells back ("IMAGE") is
// Save Changes' (savechanges.h).
#pragma once

#include <string>

#include "app/info/inforows.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/sysutils.h"

namespace quillmark {

inline constexpr const char* kFillList = "LIST";
inline constexpr const char* kFillHead = "HEAD";
inline constexpr const char* kFillFile = "FILE";

// The four tabs that "LIST" fills (the main window's).
class TInfoTabsView {
public:
    virtual ~TInfoTabsView() = default;
    virtual void ShowCommonInfo(const TInfoTab& Tab) = 0;
    virtual void ShowSpecialInfo(const TInfoTab& Tab) = 0;
    virtual void ShowExifInfo(const TInfoTab& Tab) = 0;
    virtual void ShowIptcInfo(const TInfoTab& Tab) = 0;
};

// The fillers over one record. FileName is the path of the file the record describes ("" for
// "HEAD"). A record whose file could not be read (file type 0) may still hold values of the file
// read before it, or of none: its tabs and its CSV row then carry the file's name and nothing else
// (no Exif rows, empty cells).
class TTabFillers {
public:
    explicit TTabFillers(const velbrin::TIOParamsVals& Params,
                         const plat::TFormatSettings& Settings = plat::FormatSettings());

    TInfoTabsView* Screen = nullptr;  // where "LIST" shows the rows; none: "LIST" does nothing
    std::string* CsvFile = nullptr;   // the export's text "HEAD" and "FILE" append to; none: nothing
    std::string CsvDelimiter = ",";

    void FillCommonInfo(const std::string& FileName, const std::string& Mode);
    void FillSpecialInfo(const std::string& FileName, const std::string& Mode);
    void FillExifInfo(const std::string& FileName, const std::string& Mode);
    void FillIptcInfo(const std::string& FileName, const std::string& Mode);

private:
    void Fill(TInfoTab Tab, const std::string& FileName, const std::string& Mode,
              void (TInfoTabsView::*Show)(const TInfoTab&));
    const velbrin::TIOParamsVals& FParams;
    const plat::TFormatSettings& FSettings;
};

}  // namespace quillmark
