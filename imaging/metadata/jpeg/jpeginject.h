// Copies a JPEG stream while replacing its EXIF block, its IPTC datasets or its XMP packet, without
// decoding the picture: every other segment, the bytes between segments (fill bytes, stray bytes)
// and the compressed picture data are copied byte for byte; the fill bytes before a segment that is
// dropped go with it, so that its neighbours never join into a bogus marker. Every routine checks
// its copy before it writes it: the picture (every segment but the metadata ones, and the data
// from the first scan to the end, trailers after the end-of-image marker included) must be the
// source's byte for byte (VLJpegPictureKept), or the edit is refused. VLJpegInjectMetadataFile
// edits a file with all three. A multi-picture index (MPF APP2) keeps locating the pictures
// appended after the main one: when the bytes between it and the picture data change in length,
// its offsets of those pictures (and the main picture's length) are moved with them, or the edit
// is refused when the index cannot be read. So are the file offsets of an AFCP trailer after the
// picture (VLPlanJpegTrailerEdit: the only bytes after the picture that change, but for IPTC
// blocks), or the edit is refused when its directory cannot be read. An IPTC edit writes the
// datasets into the IPTC blocks of the trailers after the picture too (VLReadJpegTrailers), so
// that every copy holds the same; the header gets a block of its own too (as other tools read
// it), unless the trailers hold the datasets as they are and the header holds none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "platform/rtl/streams.h"

namespace velbrin {

class TVLIPTCInfoList;
class TIOParamsVals;

// The largest payload a JPEG segment can hold (its 16-bit length counts itself).
constexpr size_t VLJPEG_MAX_SEGMENT_PAYLOAD = 65533;

// Where the TIFF header of the EXIF block the reader takes lies in the JPEG stream at Source's
// position, counted from there; -1 when it holds none or its header part cannot be read. Source's
// position is left past the header part.
int64_t VLJpegExifHeaderAt(plat::TStream& Source);

// Copies the JPEG stream at Source's position to Dest with the APP1 segment that holds EXIF
// ("Exif" and a zero byte) replaced by one holding Block (Length bytes; empty: the EXIF segment is
// removed). Other EXIF segments are dropped; every other segment (XMP APP1 included) stays. A
// stream without EXIF segment receives the new one after its leading APP0 segments, or before its
// first APP1 segment when it starts with no APP0, or right after its start-of-image marker when
// it has neither APP0 nor APP1 segment.
// The stream starts where the reader takes it to start (VLJpegStreamStart); bytes before it stay.
// Answers false, and writes nothing to Dest, when Source holds no JPEG stream, its header is
// damaged (a bad marker, a segment length below 2 or past the end), no scan follows it (no picture
// data: the reader's reason), Block does not fit one segment, or the picture would change. A false answer also aborts
// Progress with the reason (so do those of the two routines below).
bool VLJpegInjectEXIFBlock(plat::TStream& Source, plat::TStream& Dest, const uint8_t* Block, size_t Length,
                           TProgressRec& Progress);

// Copies the JPEG stream at Source's position to Dest with its EXIF block edited to carry the EXIF
// and GPS fields of Params: only the fields where Params differs from what the stream reads now
// are written (or removed, when Params holds their absent value); every other entry, the maker
// note, the thumbnail and the rest of the stream stay as they were. A stream without EXIF block
// receives one holding only the fields Params sets (none: the stream is copied as it is).
// False, and nothing written, in the cases of VLJpegInjectEXIFBlock, when the stream's EXIF block
// is damaged, or when the edited block does not fit one segment.
bool VLJpegInjectEXIF(plat::TStream& Source, plat::TStream& Dest, TIOParamsVals& Params, TProgressRec& Progress);

// Copies the JPEG stream at Source's position to Dest with the IPTC datasets of its Photoshop
// image resources (resource 0x0404) made those of IPTC (an empty list removes them). The
// resources are read as the JPEG reader reads them: a block too large for one APP13 segment
// continues in the Photoshop segments after it (whatever lies between them) and is one resource
// stream with them (VLJoinPhotoshopSegments); the IPTC taken is the first IPTC resource of the first stream whose
// first one holds datasets, else the first one. Datasets that IPTC holds unchanged keep the file's
// bytes; the file's character set (1:90) and record version (2:0) are kept when IPTC has none;
// when nothing changed the stream is copied as it is. Changed texts are written in the character
// set that stands (VLEncodeIPTCTexts, the file's datasets held: Latin-1 where the file declares it
// and they fit, else UTF-8 declared). A changed IPTC resource takes the
// place of the one taken (other IPTC resources, which the reader does not show, keep their bytes),
// and the IPTC digests (resource 0x0425) are refreshed, or removed with the IPTC; the other image
// resources keep their bytes. When no resource stream holds datasets and the first APP13 segment
// is no Photoshop one but holds datasets (a plain IIM block, which the reader shows), that block
// is edited in its segment: its datasets are replaced, the bytes around them kept, a segment left
// with nothing goes; it is refused when the block no longer fits the segment. A resource
// stream that changed is written over as many Photoshop segments as it needs (each at most a JPEG
// segment) in the places of its own, more ones right after its last; the other segments and the
// picture data stay. Without a Photoshop APP13 segment new ones are placed after the metadata
// segments (APP0 to APP12) that start at the first APP0, APP1 or APP13 segment, or right after the
// start-of-image marker when the stream has none of them.
// The stream's XMP packet (its first XMP segment) follows the change: the counterparts it holds of
// the changed datasets are edited in place (VLUpdateXMPIptcCounterparts: only their bytes change,
// the packet's padding takes up a change of size); a stream without XMP gets none. So are those of
// the extended packet it names (xmpNote:HasExtendedXMP), when its chunks give it whole: its
// chunks are written anew in the place of the old ones under its new GUID (its MD5 digest), which
// the main packet then names. When the packet
// changed and the answer is true, XMPPacket (when given) receives the packet written. A packet
// that holds counterparts to edit but cannot be read (VLXMPPacketLeftNote), or an extended packet
// named but not held whole, is left as it was, and Progress's warning says so.
// Answers false, and writes nothing to Dest, in the cases of VLJpegInjectEXIFBlock, when a resource
// stream is damaged (a resource runs past its last segment: the reader shows the datasets before
// it only, and the reason says so), when a text cannot be written in the character set the
// datasets declare, or when the edited XMP packet does not fit its segment.
bool VLJpegInjectIPTC(plat::TStream& Source, plat::TStream& Dest, const TVLIPTCInfoList& IPTC, TProgressRec& Progress,
                      std::string* XMPPacket = nullptr);

// The IIM block Old (an IPTC block a trailer holds) made to hold the datasets of IPTC as
// VLJpegInjectIPTC makes the header's: datasets it holds as IPTC has them keep their bytes, the
// character set and record version stay when IPTC has none, texts are written in the set the
// block declares (VLEncodeIPTCTexts). Changed: whether New differs from Old. False, with the
// reason in Why, when a text cannot be written in the block's set.
bool VLMergeIPTCBlock(const std::vector<uint8_t>& Old, const TVLIPTCInfoList& IPTC, std::vector<uint8_t>& New,
                      bool& Changed, std::string& Why);

// A piece of the header part of a JPEG stream (before its first scan): a segment (its marker, and
// its payload after the length field), or with Marker 0 bytes kept as they are between segments
// (the start-of-image marker, fill bytes, stand-alone markers).
struct TVLJpegPiece {
    uint8_t Marker = 0;
    std::vector<uint8_t> Bytes;
};

// The edit of the Photoshop image resources that VLJpegInjectIPTC makes, on the pieces of a header
// in their order (the kept segments of a picture to be encoded anew will do: segments only): the
// IPTC resource of the stream the reader takes it from becomes one holding the datasets of IPTC,
// the digests follow, every other resource keeps its bytes, and the resource streams that changed
// are laid out over Photoshop segments in the places of their old ones, or the plain IIM block the
// reader shows is edited in its segment; APP13 segments without the Photoshop signature (but that
// block) and every other piece stay as they are, and so do all pieces when no dataset changed. The
// XMP segment is not touched; XMPPacket, when given, is a packet (the one to be written with the
// pieces) whose counterparts of the changed datasets follow the change, as VLJpegInjectIPTC edits
// them, and so do those of the extended packet it names when the pieces hold it whole
// (VLEditJpegExtendedXMP). Note (when given and empty) receives what VLJpegInjectIPTC warns of: a
// packet left as it was. False, Pieces and XMPPacket untouched and Why the reason, when a resource
// stream is damaged, a text cannot be written in the character set the datasets declare, the IPTC
// data exceed an image resource or the extended packet the segments that carry one.
bool VLSetJpegIPTCResources(std::vector<TVLJpegPiece>& Pieces, const TVLIPTCInfoList& IPTC, std::string& Why,
                            std::string* XMPPacket = nullptr, std::string* Note = nullptr);

// An edit of an XMP packet's text: false when nothing changes or the packet cannot be read.
using TVLXMPPacketEdit = std::function<bool(const std::string& Current, std::string& Edited)>;

// Edits the extended XMP packet that Packet (a main packet) names (xmpNote:HasExtendedXMP), when
// the chunks among Pieces give it whole: the packet Edit makes of it is written in new chunks in
// the place of the old ones, under its GUID (its MD5 digest), which Packet then names. A packet
// that Edit leaves as it is keeps its chunks; Note (when given and empty) then says why when it
// cannot be read (VLXMPPacketLeftNote), or when it is named but not held whole. False, with Why,
// when the edited packet is too large for the segments that carry one.
bool VLEditJpegExtendedXMP(std::vector<TVLJpegPiece>& Pieces, std::string& Packet, const TVLXMPPacketEdit& Edit,
                           std::string& Why, std::string* Note = nullptr);

// Joins the EXIF block of the first APP1 segment of Pieces (when it holds one) with the segments
// that continue it (VLIsExifContinuation), as the reader reads it: the first segment's payload
// receives the whole block, which may exceed a segment, and the continuing segments go. The EXIF
// editors read, edit and write such a block whole.
void VLJoinJpegExifSegments(std::vector<TVLJpegPiece>& Pieces);

// The picture a JPEG writer is about to encode: its size and colour components.
struct TVLJpegPictureSize {
    int32_t Width = 0, Height = 0;
    int32_t Components = 3;
    bool RGB = false;  // three components stored as red, green and blue, not Y, Cb, Cr
};

// The edit of the EXIF block that VLJpegInjectEXIF makes, on the kept segments of a picture to be
// encoded anew (segments only, without the JFIF header: the one the writer makes from Params'
// resolution stands for it): the payload of the first EXIF APP1 segment is edited in its place to
// carry the EXIF and GPS fields of Params where they differ from what it reads now; every other
// entry, the maker note, the interoperability directory and the thumbnail (unless Params holds
// another one) stay. Pieces without EXIF segment receive one at their end, made as VLJpegInjectEXIF
// makes one for a stream without EXIF block: the fields Params sets and the tags the EXIF standard
// requires of a JPEG file, of the picture Size (none when Params sets no field). A directory the
// edit creates in a kept block gets those tags too. False, Pieces untouched and Why the reason,
// when the block is damaged, an edited value cannot be stored or the edited block does not fit a
// segment.
bool VLSetJpegEXIFSegment(std::vector<TVLJpegPiece>& Pieces, TIOParamsVals& Params, const TVLJpegPictureSize& Size,
                          std::string& Why);

// Copies the JPEG stream at Source's position to Dest with the packet text of its XMP APP1 segment
// (the first one with the XMP identifier) made Packet; the segment keeps its place and its
// identifier bytes, and every other segment (extended XMP included) and the picture data stay as
// they are. Answers false, and writes nothing to Dest, in the cases of VLJpegInjectEXIFBlock, when
// the stream has no XMP segment, or when the packet does not fit one segment.
bool VLJpegInjectXMP(plat::TStream& Source, plat::TStream& Dest, const std::string& Packet, TProgressRec& Progress);

// The step of VLJpegInjectMetadataFile that refused the edit.
enum class TVLJpegMetadataPart : uint8_t { None, EXIF, XMP, IPTC };

// Edits the metadata of the JPEG file FileName without re-encoding its picture, in one
// replacement through a temporary file in its folder (its permissions kept):
// - when ExifChanged, its EXIF block carries the EXIF and GPS fields of Params (VLJpegInjectEXIF:
//   only the fields that differ from what the file holds change), then the counterparts of the
//   fields where Params differs from Baseline (the record read from the file before the edit) are
//   edited in its XMP packet, and in the extended packet it names, where they hold them
//   (VLUpdateXMPExifCounterparts, as VLJpegInjectIPTC edits both);
// - when IptcChanged, its IPTC datasets become those of Params (VLJpegInjectIPTC, which edits
//   their XMP counterparts itself: of an EXIF field and an IPTC dataset sharing a counterpart, the
//   dataset's value is written).
// Params.XMP_Info follows the packet written. When neither changed the file is not written.
// Answers false, the file untouched and Params.XMP_Info as it was, when one of these steps refuses
// (in the cases those routines give); Progress is aborted with the reason and Refused (when given)
// names the step. The platform's error is raised when the file cannot be read or replaced (it
// stays as it was then too, and so does Params.XMP_Info).
bool VLJpegInjectMetadataFile(const std::string& FileName, const TIOParamsVals& Baseline, TIOParamsVals& Params,
                              bool ExifChanged, bool IptcChanged, TProgressRec& Progress,
                              TVLJpegMetadataPart* Refused = nullptr);

}  // namespace velbrin
