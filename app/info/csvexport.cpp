/*
 * Turns a list of files into one quoted, delimited text. ExportCsv drives the work: it fixes the
 * delimiter, writes the header, then loads each accepted file into its own reader and writes that
 * file's row before going on to the next. Header and rows both pass through AppendTabs, which
 * keeps their columns in step.
 */
#include "app/info/csvexport.h"

#include "app/info/tabfillers.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/files.h"
#include "platform/rtl/safefile.h"

namespace quillmark {

namespace {

// The four tabs' cells, by their fillers.
void AppendTabs(std::string& Line, const velbrin::TIOParamsVals& P, const std::string& FileName,
                std::string_view Delimiter, const char* Mode, const plat::TFormatSettings& Settings) {
    // The filler appends straight to Line through a pointer, so the order of the four calls below
    // is the column order.
    TTabFillers Fill(P, Settings);
    Fill.CsvFile = &Line;
    Fill.CsvDelimiter = std::string(Delimiter);
    Fill.FillCommonInfo(FileName, Mode);
    Fill.FillSpecialInfo(FileName, Mode);
    Fill.FillExifInfo(FileName, Mode);
    Fill.FillIptcInfo(FileName, Mode);
}

}  // namespace

std::string CsvDelimiter(int32_t CellDelim) { return CellDelim == 1 ? ";" : ","; }

void AppendCsvCell(std::string& Line, std::string_view Text, std::string_view Delimiter) {
    Line += '"';
    for (const char c : Text) {
        // Doubling keeps a quote in the text from ending the cell: a"b is written as "a""b" and
        // then the delimiter.
        if (c == '"') Line += '"';
        Line += c;
    }
    Line += '"';
    Line += Delimiter;
}

std::string CsvHeaderRow(std::string_view Delimiter) {
    // The header needs only column names, so a record that no file has filled is enough.
    const velbrin::TIOParamsVals Empty(nullptr);
    std::string Line;
    AppendTabs(Line, Empty, "", Delimiter, kFillHead, plat::FormatSettings());
    return Line;
}

std::string CsvFileRow(const velbrin::TIOParamsVals& Params, std::string_view Delimiter,
                       const plat::TFormatSettings& Settings, const std::string& FileName) {
    std::string Line = "\n";
    AppendTabs(Line, Params, FileName.empty() ? Params.FileName : FileName, Delimiter, kFillFile, Settings);
    return Line;
}

bool CsvTakesFile(const std::string& FileName) {
    return velbrin::IsKnownFormat(FileName) || plat::UpperCase(plat::ExtractFileExt(FileName)) == ".AVI";
}

TCsvExportResult ExportCsv(const std::string& CsvFileName, const std::vector<std::string>& Files, int32_t CellDelim,
                           const plat::TFormatSettings& Settings) {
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
                // The reader is shared by all files, so the row must be built before the next
                // ParamsFromFile call.
                const std::string Row = CsvFileRow(IO.Params(), Delimiter, Settings, File);
                Out.WriteBuffer(Row.data(), int64_t(Row.size()));
                ++R.Rows;
            }
        });
    } catch (const std::exception& E) {
        // Rows counted before the failure went to a file that was not put in place, so they are
        // not reported.
        R.Rows = 0;
        R.Message = "The CSV file \"" + CsvFileName + "\" could not be written: " + E.what();
        return R;
    }
    R.Ok = true;
    return R;
}

}  // namespace quillmark
