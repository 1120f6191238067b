// The XMP counterparts of the EXIF fields and IPTC datasets the metadata tabs edit, after the
// Metadata Working Group's guidelines: an edit of one of them is carried into the file's XMP
// packet, so that readers which prefer XMP (as the guidelines ask when the IPTC digest matches)
// see the new value.
//
// IPTC (record 2) -> XMP: 5 dc:title, 120 dc:description, 25 dc:subject (bag), 80 dc:creator
// (seq), 116 dc:rights; 85 AuthorsPosition, 122 CaptionWriter, 40 Instructions, 90 City, 95 State,
// 101 Country, 103 TransmissionReference, 110 Credit, 115 Source, 10 Urgency, 15 Category, 20
// SupplementalCategories (bag), 55 with 60 DateCreated, all of photoshop:; 100
// Iptc4xmpCore:CountryCode.
// EXIF -> XMP: ImageDescription dc:description, Copyright dc:rights, Make tiff:Make, Model
// tiff:Model, Software tiff:Software, DateTime xmp:ModifyDate and tiff:DateTime, DateTimeOriginal
// exif:DateTimeOriginal and photoshop:DateCreated, DateTimeDigitized xmp:CreateDate and
// exif:DateTimeDigitized, and ApertureValue, MaxApertureValue, FocalLength,
// FocalPlaneXResolution, FocalPlaneYResolution, FocalPlaneResolutionUnit, UserComment of exif:.
// Where an EXIF field and an IPTC dataset share a counterpart and both changed, the IPTC value is
// written.
#pragma once

#include <string>
#include <vector>

#include "imaging/metadata/vlxmpedit.h"

namespace velbrin {

class TIOParamsVals;
class TVLIPTCInfoList;

// The edits of the counterparts of every mapped field or dataset where Edited differs from
// Baseline (the record as the file holds it). A dataset that repeats gives its first value to a
// text; for an array it adds the values it gained and takes out those it lost, so that items only
// the packet holds stay. An emptied field or dataset removes a text counterpart. IPTC texts are
// compared and written as UTF-8, each list's read by its character set (VLIPTCTextToUTF8). A date
// with a time but no zone (every EXIF date, an IPTC time without its offset) keeps the zone its
// counterpart had (TXMPEdit::KeepZone).
std::vector<TXMPEdit> VLXMPCounterpartEdits(const TIOParamsVals& Baseline, const TIOParamsVals& Edited);
// The same for the EXIF fields only, and for the IPTC datasets only (Before: as the file holds
// them, After: as they are written).
std::vector<TXMPEdit> VLXMPExifCounterpartEdits(const TIOParamsVals& Baseline, const TIOParamsVals& Edited);
std::vector<TXMPEdit> VLXMPIptcCounterpartEdits(const TVLIPTCInfoList& Before, const TVLIPTCInfoList& After);

// Packet with the counterparts of the changes from Baseline to Edited written into it (only those
// the packet holds: a counterpart is never added). False, Out empty, when nothing in the packet
// changes or it cannot be read as XMP (it then stays as it is).
bool VLUpdateXMPCounterparts(const std::string& Packet, const TIOParamsVals& Baseline, const TIOParamsVals& Edited,
                             std::string& Out);
// The same for the EXIF fields only, and for the IPTC datasets only.
bool VLUpdateXMPExifCounterparts(const std::string& Packet, const TIOParamsVals& Baseline, const TIOParamsVals& Edited,
                                 std::string& Out);
bool VLUpdateXMPIptcCounterparts(const std::string& Packet, const TVLIPTCInfoList& Before, const TVLIPTCInfoList& After,
                                 std::string& Out);

// What a save that has counterparts to write says of Packet when it cannot read it and so leaves
// it as it was: the reason (VLXMPPacketUnreadable; of "the extended XMP packet" when Extended)
// and ": it was left as it was, without the edits' XMP counterparts". Empty when it can be read.
std::string VLXMPPacketLeftNote(const std::string& Packet, bool Extended = false);
// The same of an extended packet that its main packet names but the file does not hold whole.
extern const char* const SXMPExtendedPacketNotWhole;

}  // namespace velbrin
