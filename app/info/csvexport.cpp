#include "app/info/csvexport.h"

#include "app/info/commoninfo.h"
#include "app/info/exifinfo.h"
#include "app/info/iptcinfo.h"
#include "app/info/specialinfo.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/files.h"
#include "platform/rtl/safefile.h"

namespace quillmark {

namespace {

std::string_view TrimControls(std::string_view S) {
    size_t b = 0, e = S.size();
    while (b < e && uint8_t(S[b]) <= ' ') ++b;
    while (e > b && uint8_t(S[e - 1]) <= ' ') --e;
    return S.substr(b, e - b);
}

void AppendColumns(std::string& Line, const TInfoTab& Tab, std::string_view Delimiter, bool Values) {
    for (const TInfoColumn& C : Tab.Columns) {
        if (!Values)
            AppendCsvCell(Line, C.Name, Delimiter);
        else
            AppendCsvCell(Line, C.Trim ? TrimControls(C.Value) : std::string_view(C.Value), Delimiter);
    }
}

void AppendTabs(std::string& Line, const velbrin::TIOParamsVals& P, std::string_view Delimiter, bool Values,
                const plat::TFormatSettings& Settings) {
    AppendColumns(Line, BuildCommonInfo(P), Delimiter, Values);
    AppendColumns(Line, BuildSpecialInfo(P, Settings), Delimiter, Values);
    AppendColumns(Line, BuildExifInfo(P, Settings), Delimiter, Values);
    AppendColumns(Line, BuildIptcInfo(P), Delimiter, Values);
}

}  // namespace

std::string CsvDelimiter(int32_t CellDelim) {
    return CellDelim == 1 ? ";" : ",";
}

void AppendCsvCell(std::string& Line, std::string_view Text, std::string_view Delimiter) {
    Line += '"';
    for (const char c : Text) {
        if (c == '"') Line += '"';
        Line += c;
    }
    Line += '"';
    Line += Delimiter;
}

std::string CsvHeaderRow(std::string_view Delimiter) {
    const velbrin::TIOParamsVals Empty(nullptr);
    std::string Line;
    AppendTabs(Line, Empty, Delimiter, false, plat::FormatSettings());
    return Line;
}

std::string CsvFileRow(const velbrin::TIOParamsVals& Params, std::string_view Delimiter,
                       const plat::TFormatSettings& Settings) {
    std::string Line = "\n";
    AppendTabs(Line, Params, Delimiter, true, Settings);
    return Line;
}

bool CsvTakesFile(const std::string& FileName) {
    return velbrin::IsKnownFormat(FileName) || plat::UpperCase(plat::ExtractFileExt(FileName)) == ".AVI";
}

TCsvExportResult ExportCsv(const std::string& CsvFileName, const std::vector<std::string>& Files,
                           int32_t CellDelim, const plat::TFormatSettings& Settings) {
    TCsvExportResult R;
    const std::string Delimiter = CsvDelimiter(CellDelim);
    velbrin::TVelbrinIO IO(nullptr);
    try {
        plat::SafeReplaceFile(CsvFileName, [&](plat::TStream& Out) {
            R.Rows = 0;
            const std::string Header = CsvHeaderRow(Delimiter);
            Out.WriteBuffer(Header.data(), int64_t(Header.size()));
            for (const std::string& File : Files) {
                if (!CsvTakesFile(File)) continue;
                IO.ParamsFromFile(File);
                const std::string Row = CsvFileRow(IO.Params(), Delimiter, Settings);
                Out.WriteBuffer(Row.data(), int64_t(Row.size()));
                ++R.Rows;
            }
        });
    } catch (const std::exception& E) {
        R.Rows = 0;
        R.Message = "The CSV file \"" + CsvFileName + "\" could not be written: " + E.what();
        return R;
    }
    R.Ok = true;
    return R;
}

}  // namespace quillmark
