// An in-memory editor of whole TIFF structures: it loads every page (entries, values, and the
// strip, tile and old-style JPEG data as byte blocks), lets its caller find, read, change, add
// and delete tags and pages, and writes the whole structure back. Pixel data is copied, never
// decoded. The EXIF, GPS, interoperability and sub-IFD directories a page points to are loaded
// with it and written back with it, so their pointers stay valid; one that several pages point to
// is loaded for each of them (within a bound on what such copies hold) and written with each.
// An entry of a type no TIFF structure defines keeps its 4-byte value field as it was read: its
// value's size is unknown, so the field is never taken for an offset and nothing it may point to
// is moved (written back as read, the count bytes the metadata readers take for the value of a
// tag they show, at the field's offset, stay there). The directories a sub-image directory's next link chains after
// it are read and written with it.
//
// Page and tag indexes count from 0; a tag index is the tag's position in its page, which is
// kept sorted by tag code after reading and writing. Every getter answers a neutral value (0,
// empty, "Unknown") for a page, tag or element that does not exist.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// A tag value as GetValue answers it and SetValue takes it: nothing, an integer, a floating value
// or a text.
using TVLTIFFValue = std::variant<std::monostate, int64_t, double, std::string>;

// Makes a one-page TIFF in Tiff: from the picture in Picture (any format the I/O component reads
// by content) when Picture is given, else from the image of Image (an I/O component). False when
// nothing could be made. Filled by the I/O module at start-up; empty while it is not linked.
using TVLTIFFPageMaker = bool (*)(plat::TStream* Picture, plat::TObject* Image, plat::TStream& Tiff);
extern TVLTIFFPageMaker vlgTIFFPageMaker;

class TVLTIFFHandler {
public:
    TVLTIFFHandler();
    ~TVLTIFFHandler();
    TVLTIFFHandler(const TVLTIFFHandler&) = delete;
    TVLTIFFHandler& operator=(const TVLTIFFHandler&) = delete;

    // Replaces the content with every page of the structure (offsets count from position 0).
    // False, and no pages, for a header that is neither "II" nor "MM", a page directory that lies
    // past the end of the stream, or picture data that cannot be read whole: a strip or tile table
    // of a page, or of a directory it points to, that is empty, reaches past the end, has another
    // length than its byte counts table or points at a block past the end (such a page written
    // back would lose the picture data the stream holds), or directories that many pages share
    // holding more than the copies for each page may hold. ReadFile answers false for a file that
    // does not exist. ReadError says why.
    bool ReadFile(const std::string& FileName);
    bool ReadStream(plat::TStream& Stream);
    // The same, with the strips and tiles left in Stream instead of copied: WriteStream copies them
    // from it through a buffer of bounded size, and GetValueRAW reads one in when it is asked for
    // it. Stream must stay open and unchanged while the handler holds these pages (an old-style
    // JPEG stream is still copied). Raises the platform's read error where a block cannot be read
    // again.
    bool ReadStreamInPlace(plat::TStream& Stream);
    // Inserts every page of the structure from PageIndex on (the structure's byte order becomes
    // the handler's). False, with nothing inserted, as for ReadStream.
    bool InsertTIFFStream(plat::TStream& Stream, int32_t PageIndex);
    bool InsertTIFFFile(const std::string& FileName, int32_t PageIndex);
    // Why the last ReadFile, ReadStream, InsertTIFFStream or InsertTIFFFile answered false, in
    // English, pages counted from 1 ("in page 2, the strip offsets table reaches past the end of
    // the file"); empty after one that succeeded.
    const std::string& ReadError() const { return FReadError; }
    // A directory read holds a tag more than once: only its first entry is held, and so written
    // back. The first such tag, where ("in page 1, tag 258 is entered more than once"); empty when
    // no directory read into the pages held does. A metadata tag (XMP, IPTC, the texts of a page)
    // entered again is no such tag: its other entries are kept as read, after the first one, which
    // the page calls see and change (TagRepeated).
    const std::string& RepeatedTag() const { return FRepeated; }
    // Something else read that a write would not give back, where: a directory that a sub-image
    // directory chain links on to and that cannot be read, or an old-style JPEG table outside the
    // file; empty when there is none.
    const std::string& Unkept() const { return FUnkept; }
    // Inserts the picture of the stream or file (any readable format) as a new page written as
    // TIFF by the I/O component; false when it cannot be read.
    bool InsertPageAsStream(plat::TStream& Stream, int32_t PageIndex);
    bool InsertPageAsFile(const std::string& FileName, int32_t PageIndex);
    // Inserts the image of an I/O component as a new page; false for any other object.
    bool InsertPageAsImage(plat::TObject* Image, int32_t PageIndex);

    // Writes every page at the stream's position; the handler stays as it was. A strip, tile or
    // JPEG-interchange entry whose sizes entry was deleted is written with one made from its blocks.
    // The pages of the last ReadFile or ReadStream, none inserted or deleted since, keep their
    // maker notes where they were read, with the values the notes' entries point to outside them
    // (makers address them by their offset from the TIFF header), and their old-style JPEG pages
    // keep their picture data and tables where they were read, every entry of theirs as read;
    // everything else is laid out anew around them. A maker note set anew, or one of pages put
    // together, moves; an old-style JPEG page of pages put together is written with its
    // interchange stream alone when that carries its picture.
    void WriteStream(plat::TStream& Stream);
    // Writes every page into the file, replaced through a temporary file (raises the platform's
    // error when that fails, with the file unchanged).
    void WriteFile(const std::string& FileName);

    void FreeData();
    void DeletePage(int32_t PageIndex);
    // Deletes the tag and its data; a negative or missing index does nothing.
    void DeleteTag(int32_t PageIndex, int32_t TagIndex);
    // The same: the handler owns the data of every tag, which goes with it.
    void SimpleDeleteTag(int32_t PageIndex, int32_t TagIndex);
    int32_t FindTag(int32_t PageIndex, int32_t TagCode) const;
    void ChangeTagCode(int32_t PageIndex, int32_t TagIndex, int32_t NewCode);

    // The address of element ElementIndex of the value (in the structure's byte order), and the
    // tag's type; for strip, tile and JPEG-interchange tags the start of that element's data
    // block. nullptr for an element that does not exist.
    const uint8_t* GetValueRAWEx(int32_t PageIndex, int32_t TagIndex, int32_t ElementIndex, uint16_t& Type) const;
    const uint8_t* GetValueRAW(int32_t PageIndex, int32_t TagIndex, int32_t ElementIndex) const;
    // BYTE, ASCII, UNDEFINED: unsigned byte; SBYTE: signed byte; SHORT, SSHORT: unsigned 16 bits;
    // LONG: unsigned, SLONG: signed 32 bits; other types 0.
    int64_t GetInteger(int32_t PageIndex, int32_t TagIndex, int32_t ElementIndex) const;
    int64_t GetIntegerByCode(int32_t PageIndex, int32_t TagCode, int32_t ElementIndex) const;
    // One character per byte of the value, all count bytes (a zero byte included).
    std::string GetString(int32_t PageIndex, int32_t TagIndex) const;
    // RATIONAL, SRATIONAL (a zero denominator counts as 1), FLOAT, DOUBLE; other types 0.
    double GetFloat(int32_t PageIndex, int32_t TagIndex, int32_t ElementIndex) const;
    // ASCII as text; RATIONAL, SRATIONAL, FLOAT, DOUBLE as floating value; BYTE, SHORT, LONG,
    // SBYTE, UNDEFINED, SSHORT, SLONG as integer; nothing for other types.
    TVLTIFFValue GetValue(int32_t PageIndex, int32_t TagIndex, int32_t ElementIndex) const;
    // Replaces the page's tag TagCode by a new one of one element (ASCII: the text and a zero
    // byte). Rationals keep four decimals. False for UNDEFINED and unknown types, a value of the
    // wrong kind or a missing page.
    bool SetValue(int32_t PageIndex, int32_t TagCode, uint16_t Type, const TVLTIFFValue& Value);
    // Replaces the tag by one of Type and Count whose bytes come from Data (zeros when nullptr).
    // False for an unknown type or a missing page.
    bool SetValueRAW(int32_t PageIndex, int32_t TagCode, uint16_t Type, uint32_t Count, const void* Data);
    void SortTags(int32_t PageIndex);

    // The directory that the page's directory tag DirCode (tiftag::ExifIFD, GPSIFD,
    // InteropIFD) points to with its first element, copied into Sub as its one page (in the
    // handler's byte order), so that it can be edited with the page calls. Without such a
    // directory Sub receives one empty page and the answer is false; for a missing page Sub is
    // emptied and the answer is false.
    bool GetSubIFD(int32_t PageIndex, int32_t DirCode, TVLTIFFHandler& Sub) const;
    // Page 0 of Sub becomes that directory (the tag is added as a LONG pointer when the page has
    // none; other elements of a multi-directory tag stay). False, nothing changed, for a missing
    // page, a Sub without pages or of the other byte order, or a DirCode that is no directory tag.
    bool SetSubIFD(int32_t PageIndex, int32_t DirCode, const TVLTIFFHandler& Sub);
    // Writes the tag's data (every data block in order for strip, tile and JPEG tags, else the
    // value bytes) into the file, replaced safely; raises when it cannot be written.
    void SaveTagToFile(int32_t PageIndex, int32_t TagIndex, const std::string& FileName) const;

    int32_t GetTagsCount(int32_t PageIndex) const;
    // The page's tag TagCode was entered more than once, its other entries kept as read.
    bool TagRepeated(int32_t PageIndex, int32_t TagCode) const;
    int32_t GetPagesCount() const;
    // The page holds a strip, tile or JPEG-interchange table of at least one block; false for a
    // missing page.
    bool HasPictureData(int32_t PageIndex) const;
    int32_t GetTagCode(int32_t PageIndex, int32_t TagIndex) const;  // -1 when missing
    uint16_t GetTagType(int32_t PageIndex, int32_t TagIndex) const;
    uint32_t GetTagLength(int32_t PageIndex, int32_t TagIndex) const;
    uint32_t GetTagLengthInBytes(int32_t PageIndex, int32_t TagIndex) const;
    std::string GetTagDescription(int32_t PageIndex, int32_t TagIndex) const;

    bool BigEndian() const { return FBigEndian; }
    uint16_t xword(uint16_t Value) const;
    uint32_t xdword(uint32_t Value) const;

    struct TPage;

private:
    bool Insert(plat::TStream& Stream, int32_t PageIndex, bool InPlace);

    std::vector<std::unique_ptr<TPage>> FPages;
    bool FBigEndian = false;
    bool FAsRead = false;  // the pages are those of the last read, none inserted or deleted
    std::string FReadError;
    std::string FRepeated;
    std::string FUnkept;
};

}  // namespace velbrin
