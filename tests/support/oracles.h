// Readings of the independent tools the tests compare the library with: exiftool, exiv2, tiffdump,
// tiffinfo and ImageMagick's identify, run on files or folders, their output parsed once here.
// Tests check that a tool is installed first (REQUIRE_TOOL).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/exifreference.h"

namespace qmtest {

// S in single quotes for the shell (a quote inside is closed, escaped and reopened).
std::string Quoted(const std::string& S);

// `exiftool -q -overwrite_original Assignments File`: writes tags into a fixture (Assignments such
// as "-IFD0:Make=Maker", quoted for the shell where needed); answers exiftool's exit status.
int ExiftoolWrite(const std::string& File, const std::string& Assignments);

// One tag's value as `exiftool -s3` prints it (Numeric adds -n: numbers as stored), without the
// line end; "" when the file has no such tag.
std::string ExiftoolTag(const std::string& File, const std::string& Tag, bool Numeric = true);

// `exiftool -s3 Args File`: the values it prints, one a line, without the last line end.
std::string ExiftoolValues(const std::string& File, const std::string& Args);

// `exiftool -b -Tag File`: a binary value as stored (an ICC profile, the XMP packet, a thumbnail);
// empty when the file has none.
std::vector<uint8_t> ExiftoolBinary(const std::string& File, const std::string& Tag);

// `exiftool -vLevel File`: the verbose listing of the file's structure.
std::string ExiftoolVerbose(const std::string& File, int Level);

// `exiftool -j Args Targets...`: the JSON text as the tool prints it (stderr dropped). Run inside
// Folder when one is given, so that targets named relative to it are listed so.
std::string ExiftoolJson(const std::vector<std::string>& Targets, const std::string& Args,
                         const std::string& Folder = "");

// `exiftool -a -G1 -s Args File`, each line as ("Group:Tag", value) in the tool's order; lines of
// the groups in Skipped are left out.
using TExiftoolDump = std::vector<std::pair<std::string, std::string>>;
TExiftoolDump ExiftoolDump(const std::string& File, const std::string& Args = "",
                           const std::set<std::string>& Skipped = {});

// The tags stored in File: ExiftoolDump with -e, without the groups that describe the file
// system or the tool.
TExiftoolDump ExiftoolStoredTags(const std::string& File);

// The "Group:Tag" of every entry (with its value) that one dump has and the other has not.
std::set<std::string> DumpDifferences(const TExiftoolDump& A, const TExiftoolDump& B);

// `exiftool -j Args Target` (a file or a folder; Args such as "-n -G1 -a -ext jpg"), one reading
// per file, by file name (without its folder).
std::map<std::string, exifref::TReading> ExiftoolReadings(const std::string& Target, const std::string& Args);
// The one reading of a single file; empty when exiftool reads nothing.
exifref::TReading ExiftoolReading(const std::string& File, const std::string& Args);

// `exiftool -validate -warning -error -a -G1 -s Args Target`: the message lines of each file, by
// file name, without the summary line of the validation itself.
std::map<std::string, std::vector<std::string>> ExiftoolValidation(const std::string& Target,
                                                                   const std::string& Args = "");

// The messages of one kind ("Warning" or "Error") of ExiftoolValidation, without their tag name,
// by file name.
std::map<std::string, std::set<std::string>> ExiftoolValidationMessages(const std::string& Target,
                                                                        const std::string& Args,
                                                                        const std::string& Kind);

// `exiv2 Args File` (default: every tag, -pa), one entry a line; stderr is dropped. Status, when
// given, receives exiv2's exit status (0: read without an error).
std::vector<std::string> Exiv2Lines(const std::string& File, const std::string& Args = "-pa", int* Status = nullptr);

// One entry of a directory as tiffdump lists it.
struct TDumpedTag {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::string Text;                 // the raw text between < and >
    std::vector<std::string> Values;  // Text split at blanks; empty when tiffdump cut the list short
};
// tiffdump's directories of File, each a list of its entries; empty when tiffdump fails.
std::vector<std::vector<TDumpedTag>> TiffDump(const std::string& File);
// The entry of Tag in a dumped directory, or nullptr.
const TDumpedTag* FindDumpedTag(const std::vector<TDumpedTag>& Directory, uint16_t Tag);

// `tiffinfo Args File`: its exit status; Report gets what it printed, with its messages (stderr)
// unless Messages is false.
int TiffInfo(const std::string& File, const std::string& Args, std::string& Report, bool Messages = true);
// Pages as tiffinfo counts them (its "TIFF Directory" headers); -1 when tiffinfo refuses the file.
int TiffInfoPages(const std::string& File);

// `Program Options -format Format File` (ImageMagick's identify; no -format for an empty Format:
// its one-line-a-frame listing): what it prints, or nullopt when it fails. File may end in a frame
// selector such as "[2]".
std::optional<std::string> Identify(const std::string& File, const std::string& Format, const std::string& Options = "",
                                    const std::string& Program = "identify");

// Where ffmpeg shows the picture of each video packet of File (in file order): its place among the
// frames ffprobe lists, which come in the order they are shown; -1 for a packet it shows none of.
std::vector<int64_t> FfprobeShownPlaces(const std::string& File);

}  // namespace qmtest
