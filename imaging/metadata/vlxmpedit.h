// Editing single properties of an XMP packet in place: the packet text is parsed (as XML, with
// namespaces), and only the bytes of the edited values change; every other byte, the layout and
// the namespace prefixes of the packet stay as they were. When the packet ends with its padding
// and the "<?xpacket end=...?>" trailer, the padding takes up the change of size where it can, so
// that the packet keeps its length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velbrin {

// The namespaces of the properties the metadata tabs have counterparts in.
inline constexpr char VLXMPNamespaceDC[] = "http://purl.org/dc/elements/1.1/";
inline constexpr char VLXMPNamespacePhotoshop[] = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr char VLXMPNamespaceIptcCore[] = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
inline constexpr char VLXMPNamespaceXMP[] = "http://ns.adobe.com/xap/1.0/";
inline constexpr char VLXMPNamespaceTIFF[] = "http://ns.adobe.com/tiff/1.0/";
inline constexpr char VLXMPNamespaceEXIF[] = "http://ns.adobe.com/exif/1.0/";

// How a property holds its value.
enum class TXMPForm : uint8_t {
    Simple,   // one text, as the element's content or an attribute of its description
    LangAlt,  // an rdf:Alt of texts by language: the "x-default" item (else the first) is the value
    Bag,      // an rdf:Bag of texts, unordered
    Seq,      // an rdf:Seq of texts, ordered
};

struct TXMPEdit {
    std::string Namespace;  // the namespace name (URI) of the property
    std::string Name;       // its local name
    TXMPForm Form = TXMPForm::Simple;
    // Simple and LangAlt: the new text (further texts are ignored); none or an empty text removes
    // the property. Bag and Seq: the items the array must hold; those it lacks are appended, and
    // in a Seq the places these items hold take them in the order given here.
    // Texts are UTF-8; a text that is not valid UTF-8 is taken as Latin-1. Control characters that
    // XML cannot hold are left out.
    std::vector<std::string> Values;
    // Bag and Seq: the items taken out of the array. Items in neither list stay where they are; an
    // array left without items removes the property.
    std::vector<std::string> Removed;
    // Simple: Values[0] is an XMP date ("YYYY-MM-DDThh:mm:ss", perhaps with a zone). A date with a
    // time but no zone takes the zone ("Z", "+hh:mm" or "-hh:mm") of the value it replaces, so that
    // an edit that knows no zones (the EXIF dates) changes only the date and time.
    bool KeepZone = false;
};

// Applies Edits to the properties of Packet (UTF-8 XMP text) that the packet holds: a property
// the packet does not hold is not added. A Simple or LangAlt value replaces the text of the
// property (of its "x-default" item, the other languages stay); a Bag or Seq edit removes and
// appends items of the property's array, which is then written anew, laid out as its first item
// was; a property whose value does not change is not touched. Of several edits of one property
// the last is applied. Out receives the edited packet; the answer tells whether any
// byte changed. The packet is edited in its own encoding (UTF-8, UTF-16 or UTF-32 in either byte
// order, VLXMPPacketEncoding), its padding counted in that encoding's code units. False, Out
// empty, when nothing changed, or when Packet is not well-formed XML or not well-formed in its
// encoding (it is then left as it is).
bool VLEditXMPPacket(const std::string& Packet, const std::vector<TXMPEdit>& Edits, std::string& Out);

// Packet without the properties of Namespace named Names (every one of the namespace when Names
// is empty), whatever they hold, each removed as VLEditXMPPacket removes an emptied text. False,
// Out empty, when the packet holds none of them or cannot be read.
bool VLRemoveXMPProperties(const std::string& Packet, const std::string& Namespace,
                           const std::vector<std::string>& Names, std::string& Out);

// Why VLEditXMPPacket cannot edit Packet ("the XMP packet is not well-formed UTF-16
// big-endian", "... is not well-formed XML"); empty when it can.
std::string VLXMPPacketUnreadable(const std::string& Packet);

// The texts of a property of Packet as VLEditXMPPacket would compare them (one text for Simple
// and LangAlt, the items for Bag and Seq); false when Packet does not hold the property or cannot
// be read.
bool VLReadXMPProperty(const std::string& Packet, const std::string& Namespace, const std::string& Name, TXMPForm Form,
                       std::vector<std::string>& Values);

}  // namespace velbrin
