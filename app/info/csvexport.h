// The CSV export: the information of many files in one CSV file, a header row of the 167 columns
// of the four tabs (9 Common, 77 Special, 50 Exif, 31 IPTC), then one row per file. Every cell is
// a double quote, the text with each double quote inside doubled, a double quote and the
// delimiter (also after a row's last cell); each file's row starts with a line feed, so the file
// ends with a delimiter. Texts are UTF-8, without byte-order mark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/sysutils.h"

namespace quillmark {

constexpr int kCsvColumns = 167;

// ";" for CellDelim 1, "," for 0 and every other value.
std::string CsvDelimiter(int32_t CellDelim);

// Appends one cell to Line.
void AppendCsvCell(std::string& Line, std::string_view Text, std::string_view Delimiter);

// The header row (no line feed before it).
std::string CsvHeaderRow(std::string_view Delimiter);
// One file's row from its parameters as ParamsFromFile read them: a line feed and the 167 cells,
// Common, Special and Exif values without their leading and trailing characters of code 0 to 32,
// IPTC values (and the JPEG marker list) as they are. The cells come from the tab fillers
// (tabfillers.h): a file that could not be read (file type 0) has its name and empty cells.
// FileName is the file's path ("": the record's FileName).
std::string CsvFileRow(const velbrin::TIOParamsVals& Params, std::string_view Delimiter,
                       const plat::TFormatSettings& Settings = plat::FormatSettings(),
                       const std::string& FileName = std::string());

// Whether a selected file gets a row: a readable format by its extension, or an extension that
// is ".AVI" once upper-cased.
bool CsvTakesFile(const std::string& FileName);

struct TCsvExportResult {
    bool Ok = false;
    std::string Message;  // why the file could not be written; empty on success
    int32_t Rows = 0;     // file rows written
};

// Writes the CSV file of Files (in their order; files CsvTakesFile refuses get no row) with the
// delimiter of CellDelim. Each file's parameters are read by an I/O component of the export's
// own, so no record, tab or current file of the caller changes. A file whose parameters cannot
// be read still gets its row: its name and empty cells. CsvFileName is replaced through a temporary file: a
// file that cannot be created or written answers false with a message and leaves it as it was.
TCsvExportResult ExportCsv(const std::string& CsvFileName, const std::vector<std::string>& Files, int32_t CellDelim,
                           const plat::TFormatSettings& Settings = plat::FormatSettings());

}  // namespace quillmark
