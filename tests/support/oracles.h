// Readings of the independent tools the tests compare the library with: exiftool, exiv2 and
// tiffdump, run on files or folders, their output parsed once here. Tests check that a tool is
// installed first (REQUIRE_TOOL).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/exifreference.h"

namespace qmtest {

// S in single quotes for the shell (a quote inside is closed, escaped and reopened).
std::string Quoted(const std::string& S);

// One tag's value as `exiftool -s3` prints it (Numeric adds -n: numbers as stored), without the
// line end; "" when the file has no such tag.
std::string ExiftoolTag(const std::string& File, const std::string& Tag, bool Numeric = true);

// `exiftool -j Args Target` (a file or a folder; Args such as "-n -G1 -a -ext jpg"), one reading
// per file, by file name (without its folder).
std::map<std::string, exifref::TReading> ExiftoolReadings(const std::string& Target, const std::string& Args);

// `exiftool -validate -warning -error -a -G1 -s Args Target`: the message lines of each file, by
// file name, without the summary line of the validation itself.
std::map<std::string, std::vector<std::string>> ExiftoolValidation(const std::string& Target,
                                                                   const std::string& Args = "");

// `exiv2 Args File` (default: every tag, -pa), one entry a line; stderr is dropped.
std::vector<std::string> Exiv2Lines(const std::string& File, const std::string& Args = "-pa");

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

}  // namespace qmtest
