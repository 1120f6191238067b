// The multi-page TIFF operations on files and streams. The file forms never write over the
// user's file: the new structure is made in memory and replaces the file through a temporary
// file in its folder, so a failure leaves the file byte for byte as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"

namespace velbrin {

// Removes page Index (or the pages Indexes) of the file; answers the number of pages kept, 0 (file
// unchanged) when it holds no readable TIFF structure or no page would remain. A file that
// cannot be opened for reading and writing raises the platform's error.
int32_t DeleteTIFFIm(const std::string& FileName, int32_t Index);
int32_t DeleteTIFFImGroup(const std::string& FileName, const std::vector<int32_t>& Indexes);
// The number of pages; 0 for anything that is no TIFF structure. The file form raises when the
// file cannot be opened.
int32_t EnumTIFFIm(const std::string& FileName);
int32_t EnumTIFFStream(plat::TStream& Stream);
// Page Index of Source as a one-page TIFF. The file form replaces DestName only on success and
// raises when SourceName cannot be opened; both answer false for a structure that cannot be read
// or a page that does not exist.
bool ExtractTIFFImageFile(const std::string& SourceName, const std::string& DestName, int32_t Index);
bool ExtractTIFFImageStream(plat::TStream& Source, plat::TStream& Dest, int32_t Index);
// Source's pages with every page of Insert placed before page Index (Index = page count appends).
// The file form replaces DestName only on success and raises when a source cannot be opened.
bool InsertTIFFImageFile(const std::string& SourceName, const std::string& InsertName, const std::string& DestName,
                         int32_t Index);
bool InsertTIFFImageStream(plat::TStream& Source, plat::TStream& Insert, plat::TStream& Dest, int32_t Index);

}  // namespace velbrin
