// The text encoding of an XMP packet. A packet may be written in UTF-8, UTF-16 or UTF-32, in
// either byte order, with or without a byte-order mark: the encoding is told by the mark, else by
// the first bytes, which are those of a "<" in every encoding. The packet is read and edited as
// UTF-8 and written back in its own encoding, so that its other bytes stay as they were.
#pragma once

#include <cstdint>
#include <string>

namespace velbrin {

enum class TXMPEncoding : uint8_t { UTF8, UTF16BE, UTF16LE, UTF32BE, UTF32LE };

// The encoding of Packet, from its byte-order mark or its first bytes; UTF-8 when neither tells
// another one.
TXMPEncoding VLXMPPacketEncoding(const std::string& Packet);

// Bytes of a packet in Encoding as UTF-8 (the byte-order mark kept, as the UTF-8 one). False when
// they are not well-formed in that encoding (an odd last byte, a lone surrogate, a code point past
// U+10FFFF): such a packet cannot be written back as it was.
bool VLXMPPacketToUtf8(const std::string& Bytes, TXMPEncoding Encoding, std::string& Utf8);

// UTF-8 text (well-formed) in Encoding.
std::string VLXMPPacketFromUtf8(const std::string& Utf8, TXMPEncoding Encoding);

// The number of code units (bytes, 16-bit or 32-bit units) of UTF-8 text (well-formed) in
// Encoding: a blank takes one unit in each.
size_t VLXMPCodeUnits(const std::string& Utf8, TXMPEncoding Encoding);

// The name of the encoding, as a message gives it ("UTF-16 big-endian").
const char* VLXMPEncodingName(TXMPEncoding Encoding);

}  // namespace velbrin
