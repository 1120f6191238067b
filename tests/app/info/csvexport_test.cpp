/*
 * Checks the CSV export on three levels: the helpers that format a cell, whole rows built from
 * parameters in memory, and files that ExportCsv writes into a temporary folder. SplitRow reverses
 * the cell format so that tests can address values by column number. The last test does not rely
 * on it: Python's csv module parses the output and a script compares the values with exiftool's
 * readings of the same images. Tests that build rows call VLIOModuleStartup first.
 */
#include "app/info/csvexport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/io/vliomodule.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;

// The cells of a row as the export writes them: each one quoted and followed by the delimiter.
std::vector<std::string> SplitRow(const std::string& Row, char Delimiter) {
    std::vector<std::string> Cells;
    size_t i = 0;
    // Each pass starts on an opening quote and ends behind a delimiter. The delimiter after the
    // last cell therefore adds no empty cell: "a","", splits into two cells, a and an empty one.
    while (i < Row.size()) {
        // The checks in this helper are EXPECT because GoogleTest's ASSERT macros work only in
        // functions that return void.
        EXPECT_EQ(Row[i], '"');
        std::string Cell;
        for (++i; i < Row.size(); ++i) {
            // A doubled quote stands for one quote in the value. It has to be tested before the
            // single quote, or its first half would end the cell.
            if (Row[i] == '"' && i + 1 < Row.size() && Row[i + 1] == '"') {
                Cell += '"';
                ++i;
            } else if (Row[i] == '"') {
                break;
            } else {
                Cell += Row[i];
            }
        }
        // The loop stopped on the closing quote, so the delimiter comes next and a step of two
        // reaches the next cell's opening quote.
        EXPECT_EQ(Row[i + 1], Delimiter);
        i += 2;
        Cells.push_back(Cell);
    }
    return Cells;
}

TEST(CsvFormat, DelimiterOfTheSetting) {
    // Only 1 selects the semicolon. The other values tried, including the out-of-range 7 and -1,
    // fall back to the comma.
    const std::pair<int32_t, const char*> Cases[] = {{0, ","}, {1, ";"}, {2, ","}, {7, ","}, {-1, ","}};
    for (const auto& [Setting, Want] : Cases) EXPECT_EQ(CsvDelimiter(Setting), Want) << Setting;
}

TEST(CsvFormat, CellsQuotedWithQuotesDoubled) {
    std::string Line;
    AppendCsvCell(Line, "plain", ",");
    AppendCsvCell(Line, "say \"hi\", then; go\nnow", ",");
    AppendCsvCell(Line, "", ",");
    // An empty value still gets its quotes and delimiter, which keeps later cells in their
    // columns. The delimiter, semicolon and line feed inside the second value need no escape of
    // their own, as the surrounding quotes protect them.
    EXPECT_EQ(Line, "\"plain\",\"say \"\"hi\"\", then; go\nnow\",\"\",");
}

TEST(CsvFormat, HeaderHasTheColumnsOfTheFourTabs) {
    velbrin::VLIOModuleStartup();
    for (const char Delimiter : {',', ';'}) {
        const std::string Header = CsvHeaderRow(std::string(1, Delimiter));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(Header.rfind(std::string("\"FileName\"") + Delimiter, 0), 0u);
        EXPECT_EQ(Header.back(), Delimiter);
        // The header carries no line feed because each file row brings its own in front, as the
        // next test checks.
        EXPECT_EQ(Header.find('\n'), std::string::npos);
        const std::vector<std::string> Cells = SplitRow(Header, Delimiter);
        ASSERT_EQ(Cells.size(), size_t(kCsvColumns));
        // The indexes sit at the seams between the tabs: 0 to 8 are the common columns, 9 to 85
        // the format-specific ones, 86 to 135 the 50 EXIF columns and 136 to 166 the IPTC ones.
        // Adding a column to one tab shifts all the tabs behind it.
        EXPECT_EQ(Cells[8], "DpiY");
        EXPECT_EQ(Cells[9], "BMP_Compression");
        EXPECT_EQ(Cells[85], "RAW_Camera");
        EXPECT_EQ(Cells[86], "EXIF_ImageDescription");
        EXPECT_EQ(Cells[135], "EXIF_UserCommentCode");
        EXPECT_EQ(Cells[136], "Object name");
        EXPECT_EQ(Cells[142], "By-line");
        // Two columns share this name, so a header name is not a unique key.
        EXPECT_EQ(Cells[143], "By-line");
        EXPECT_EQ(Cells[166], "Image Type");
    }
}

TEST(CsvFormat, FileRowTrimsAllButIptc) {
    velbrin::VLIOModuleStartup();
    velbrin::TIOParamsVals P(nullptr);
    P.FileName = "/x/ name.jpg\t";
    P.FileType = 3;  // read as a JPEG file
    P.EXIF_HasEXIF = true;
    // The leading control character must go along with the blanks, so trimming covers more than
    // spaces.
    P.EXIF_Make = "\x01 Canon  ";
    // Record 2, dataset 5 is the IPTC object name, which lands in cell 136. Its outer blanks must
    // survive, unlike those of the common and EXIF cells.
    P.IPTC_Info->AddStringItem(2, 5, "  Title \"x\" ");
    const std::string Row = CsvFileRow(P, ",");
    ASSERT_EQ(Row[0], '\n');
    // The leading line feed is dropped first, since SplitRow expects a quote as the first
    // character.
    const std::vector<std::string> Cells = SplitRow(Row.substr(1), ',');
    ASSERT_EQ(Cells.size(), size_t(kCsvColumns));
    EXPECT_EQ(Cells[0], "name.jpg");
    EXPECT_EQ(Cells[87], "Canon");
    EXPECT_EQ(Cells[136], "  Title \"x\" ");
}

TEST(CsvExport, AnUnreadableFileHasItsNameAndEmptyCellsAmongReadableOnes) {
    REQUIRE_FIXTURE(Canon, "jpeg/camera/Canon_40D.jpg");
    REQUIRE_FIXTURE(Nikon, "jpeg/camera/Nikon_D70.jpg");
    velbrin::VLIOModuleStartup();
    qmtest::TempDir Dir;
    // A file whose content is no JPEG, and one that is gone by the time its row is written.
    qmtest::WriteFileBytes(Dir.File("broken.jpg"), std::vector<uint8_t>(300, 'x'));
    // Bad files alternate with good ones, so that values left over from the file before would show
    // up in the next row.
    const std::vector<std::string> Files = {Canon, Dir.File("broken.jpg"), Nikon, Dir.File("gone.jpg")};
    const std::string Csv = Dir.File("out.csv");
    const TCsvExportResult R = ExportCsv(Csv, Files, 0);
    ASSERT_TRUE(R.Ok) << R.Message;
    // The count covers files, including the two that fail to read, but not the header, so five
    // lines are expected below.
    ASSERT_EQ(R.Rows, 4);
    std::vector<std::vector<std::string>> Rows;
    {
        const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Csv);
        const std::string Text(Bytes.begin(), Bytes.end());
        size_t Start = 0;
        // Line feeds stand between rows and none follows the last, so the remainder after the loop
        // is a row too. Splitting this way holds only while no cell contains a line feed.
        for (size_t Nl; (Nl = Text.find('\n', Start)) != std::string::npos; Start = Nl + 1)
            Rows.push_back(SplitRow(Text.substr(Start, Nl - Start), ','));
        Rows.push_back(SplitRow(Text.substr(Start), ','));
    }
    ASSERT_EQ(Rows.size(), 5u);
    // Row 0 is the header, so the file at index k in Files has row k + 1: broken.jpg is row 2 and
    // gone.jpg row 4.
    for (size_t i : {size_t(2), size_t(4)}) {
        SCOPED_TRACE(Rows[i][0]);
        ASSERT_EQ(Rows[i].size(), size_t(kCsvColumns));
        EXPECT_EQ(Rows[i][0], i == 2 ? "broken.jpg" : "gone.jpg");
        // Starts behind the name, the one cell that is filled. Even the file type must be empty,
        // although both names end in .jpg.
        for (int c = 1; c < kCsvColumns; ++c) EXPECT_EQ(Rows[i][size_t(c)], "") << Rows[0][size_t(c)];
    }
    // The readable files around them keep their own values.
    EXPECT_EQ(Rows[1][0], "Canon_40D.jpg");
    // Column 87 is EXIF_Make, the second EXIF column after 86.
    EXPECT_EQ(Rows[1][87], "Canon");
    EXPECT_EQ(Rows[3][0], "Nikon_D70.jpg");
    EXPECT_EQ(Rows[3][87], "NIKON CORPORATION");
    EXPECT_NE(Rows[3][2], "") << "its width";
}

TEST(CsvExport, FileThatCannotBeCreated) {
    qmtest::TempDir Dir;
    // The first target lies in a folder that does not exist, the second is itself a directory.
    for (const std::string& Target : {Dir.File("missing/out.csv"), Dir.Path()}) {
        const TCsvExportResult R = ExportCsv(Target, {}, 0);
        EXPECT_FALSE(R.Ok);
        EXPECT_NE(R.Message.find("could not be written"), std::string::npos) << R.Message;
    }
    // The export must report the missing folder, not create it.
    EXPECT_FALSE(fs::exists(Dir.File("missing")));
}

// Checks a CSV file with the standard csv module, against exiftool's JSON readings of the files
// (as text and with -n) kept in two files.
const char* const kCheckScript = R"PY(
import csv, json, sys
path, delim, text_json, num_json = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
data = open(path, 'rb').read()
err = []
if b'\r' in data: err.append('carriage return in file')
if data[:1] != b'"' or data[-1:] != delim.encode(): err.append('bad first or last byte')
rows = list(csv.reader(open(path, newline='', encoding='utf-8'), delimiter=delim))
if data.count(b'\n') != len(rows) - 1: err.append('line feeds inside values?')
for i, r in enumerate(rows):
    if len(r) != 168 or r[-1] != '': err.append('row %d has %d fields' % (i, len(r)))
head = rows[0][:167]
col = {}
for i, n in enumerate(head): col.setdefault(n, i)
def tool(json_path):
    out = open(json_path, 'rb').read()
    return {t['System:FileName']: t for t in json.loads(out or b'[]')}
text, num = tool(text_json), tool(num_json)
def s(v): return '' if v is None else str(v).strip()
texts = {'EXIF_ImageDescription': 'IFD0:ImageDescription', 'EXIF_Make': 'IFD0:Make', 'EXIF_Model': 'IFD0:Model',
         'EXIF_Software': 'IFD0:Software', 'EXIF_DateTime': 'IFD0:ModifyDate', 'EXIF_Copyright': 'IFD0:Copyright',
         'EXIF_DateTimeOriginal': 'ExifIFD:DateTimeOriginal', 'EXIF_DateTimeDigitized': 'ExifIFD:CreateDate',
         'EXIF_SubsecTime': 'ExifIFD:SubSecTime', 'EXIF_ExifVersion': 'ExifIFD:ExifVersion',
         'Object name': 'IPTC:ObjectName', 'Caption/Abstract': 'IPTC:Caption-Abstract', 'Keywords': 'IPTC:Keywords',
         'City': 'IPTC:City', 'Province/State': 'IPTC:Province-State', 'Credit': 'IPTC:Credit',
         'Source': 'IPTC:Source', 'Copyright Notice': 'IPTC:CopyrightNotice'}
nums = {'EXIF_ExifImageWidth': 'ExifIFD:ExifImageWidth', 'EXIF_ExifImageHeight': 'ExifIFD:ExifImageHeight',
        'EXIF_FNumber': 'ExifIFD:FNumber', 'EXIF_FocalLength': 'ExifIFD:FocalLength',
        'EXIF_ColorSpace': 'ExifIFD:ColorSpace', 'EXIF_ExposureIndex': 'ExifIFD:ExposureIndex'}
checked = 0
for r in rows[1:]:
    n = r[0]
    if n not in text: continue
    t, m = text[n], num[n]
    has_exif = r[col['EXIF_ExifVersion']] != '' or any(k.startswith('ExifIFD:') for k in t)
    for c, k in texts.items():
        if c.startswith('EXIF_') and not has_exif: continue
        if s(r[col[c]]) != s(t.get(k)):
            err.append('%s %s: %r, exiftool %r' % (n, c, r[col[c]], t.get(k)))
        checked += 1
    for c, k in nums.items():
        if k not in m or not has_exif: continue
        v, w = r[col[c]], float(str(m[k]).split()[0])   # the first of several values
        if abs(float(v) - w) > 1e-6 * max(1, abs(w)):
            err.append('%s %s: %r, exiftool %r' % (n, c, v, m[k]))
        checked += 1
if checked < 10 * len(text): err.append('only %d values checked' % checked)
print('\n'.join(err) if err else 'ok %d %d' % (len(rows) - 1, checked))
)PY";

// The script first checks the file's shape: each row has 168 fields, which are the 167 columns
// plus the empty one behind the final delimiter. It then compares text values exactly after
// stripping blanks, and numbers within a relative tolerance of 1e-6. Fewer than ten compared
// values per file on average counts as an error, so a run that matched almost nothing cannot pass.
TEST(CsvExport, FixtureFolderReadsBackInPythonAndMatchesExiftool) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("python3");
    REQUIRE_FIXTURE(Camera, "jpeg/camera");
    REQUIRE_FIXTURE(Tiff, "tiff/Arbitro.tiff");
    velbrin::VLIOModuleStartup();
    qmtest::TempDir Dir;
    const std::string Photos = Dir.File("photos");
    fs::create_directory(Photos);
    std::vector<std::string> Files;
    for (const auto& E : fs::directory_iterator(Camera)) {
        const std::string To = Photos + "/" + E.path().filename().string();
        qmtest::CopyWritable(E.path().string(), To);
        Files.push_back(To);
    }
    // directory_iterator gives entries in no specified order; sorting makes the row order
    // repeatable.
    std::sort(Files.begin(), Files.end());
    const std::string TiffCopy = Photos + "/Arbitro.tiff";
    qmtest::CopyWritable(Tiff, TiffCopy);
    Files.push_back(TiffCopy);
    // A value with quotes, one with both delimiters, keywords with a quote.
    const std::string Quoted = Photos + "/quoted.jpg";
    qmtest::CopyWritable(Camera + "/Canon_40D.jpg", Quoted);
    // Two keywords are written, x"y and a,b;c. The export joins them with "; " in one cell, so
    // that cell holds a quote as well as both delimiters.
    ASSERT_EQ(qmtest::ExiftoolWrite(Quoted,
                                    "'-IFD0:ImageDescription=He said \"hi\", then; left' "
                                    "'-IPTC:Keywords=x\"y' '-IPTC:Keywords=a,b;c' -IPTC:City=Paris"),
              0);
    Files.push_back(Quoted);
    // No row for a file nothing reads; a row for an unreadable video.
    qmtest::WriteFileBytes(Photos + "/notes.txt", {'h', 'i'});
    qmtest::WriteFileBytes(Photos + "/clip.AVI", {'n', 'o'});
    Files.push_back(Photos + "/notes.txt");
    Files.push_back(Photos + "/clip.AVI");
    const std::string Script = Dir.File("check.py");
    // The length comes from a std::string, which leaves the terminating null out of the script
    // file.
    qmtest::WriteFileBytes(Script, std::vector<uint8_t>(kCheckScript, kCheckScript + std::string(kCheckScript).size()));

    for (const int32_t CellDelim : {0, 1}) {
        const std::string Csv = Dir.File("out" + std::to_string(CellDelim) + ".csv");
        const TCsvExportResult R = ExportCsv(Csv, Files, CellDelim);
        ASSERT_TRUE(R.Ok) << R.Message;
        // One less than the list, because notes.txt gets no row while clip.AVI does.
        EXPECT_EQ(R.Rows, int32_t(Files.size()) - 1);
        // exiftool reads the files that have a row.
        std::vector<std::string> Rows;
        for (const std::string& F : Files)
            if (!F.ends_with("notes.txt")) Rows.push_back(F);
        const std::string TextJson = Dir.File("text.json"), NumJson = Dir.File("num.json");
        // The script needs two readings: formatted text, and plain numbers through -n. -G1 puts
        // group names such as IFD0 in front of the tags, which the script's keys rely on, and -sep
        // joins list values with "; " as the export does.
        for (const auto& [Json, Args] : {std::pair{TextJson, ""}, std::pair{NumJson, "-n"}}) {
            const std::string Readings = qmtest::ExiftoolJson(Rows, std::string("-G1 -a -sep '; ' ") + Args);
            qmtest::WriteFileBytes(Json, std::vector<uint8_t>(Readings.begin(), Readings.end()));
        }
        std::string Out;
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        EXPECT_EQ(qmtest::RunCommand("python3 '" + Script + "' '" + Csv + "' '" + CsvDelimiter(CellDelim) + "' '" +
                                         TextJson + "' '" + NumJson + "'",
                                     &Out),
                  0);
        // This check carries the verdict: the script also exits with 0 when it finds differences
        // and merely prints them instead of the "ok" line. The number after "ok" is the count of
        // rows that the csv module saw without the header.
        EXPECT_EQ(Out.rfind("ok " + std::to_string(R.Rows), 0), 0u) << Out;

        // The round trip of the quote and the delimiters, read by the csv module.
        std::string Cell;
        qmtest::RunCommand(
            "python3 -c \"import csv,sys; "
            "r=list(csv.reader(open(sys.argv[1],newline=''),delimiter=sys.argv[2]));"
            "h=r[0]; q=[x for x in r if x[0]=='quoted.jpg'][0]; "
            "print(q[h.index('EXIF_ImageDescription')]+'|'+q[h.index('Keywords')]+'|'+"
            "[x for x in r if x[0]=='clip.AVI'][0][h.index('FileType')]+'|'+str(len([x for x in r if "
            "x[0]=='notes.txt'])))\" '" +
                Csv + "' '" + CsvDelimiter(CellDelim) + "'",
            &Cell);
        // The four parts are the description, the joined keywords, the empty file type of clip.AVI
        // and the number of rows for notes.txt.
        EXPECT_EQ(Cell, "He said \"hi\", then; left|x\"y; a,b;c||0\n");
    }
}

}  // namespace
}  // namespace quillmark
