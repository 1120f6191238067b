// EXIF and IPTC injection into JPEG streams: placement of the new segment, everything else and
// the picture data unchanged, refusals that write nothing; camera samples checked with exiftool
// and exiv2.
#include "imaging/metadata/jpeg/jpeginject.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/jpeg/jpegpicturecheck.h"
#include "imaging/metadata/jpeg/jpegwrite.h"
#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlxmpedit.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/jpegstructure.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
using jpegtest::Segment;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }

Bytes Concat(std::initializer_list<Bytes> Parts) {
    Bytes Out;
    for (const Bytes& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

Bytes BE16(size_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

Bytes BE32(size_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// An EXIF block whose first directory holds one ImageDescription.
Bytes ExifBlock(const std::string& Description) {
    Bytes Desc = Text(Description);
    Desc.push_back(0);
    const Bytes Tiff = Concat({{'I', 'I', 42, 0, 8, 0, 0, 0},
                               {1, 0},                                        // one entry
                               {0x0E, 0x01, 2, 0},                            // ImageDescription, ASCII
                               {uint8_t(Desc.size()), 0, 0, 0, 26, 0, 0, 0},  // count, offset 26
                               {0, 0, 0, 0},                                  // no next directory
                               Desc});
    return Concat({Bytes{'E', 'x', 'i', 'f', 0, 0}, Tiff});
}

const Bytes kJfif = {'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 72, 0, 72, 0, 0};
const Bytes kJfxx = {'J', 'F', 'X', 'X', 0, 0x13};
const Bytes kXmp = Concat({Text(std::string("http://ns.adobe.com/xap/1.0/\0", 29)), Text("<x:xmpmeta/>")});
const Bytes kOldExif = ExifBlock("old");
const Bytes kNewExif = ExifBlock("new description");
const Bytes kSignature = Text(std::string("Photoshop 3.0\0", 14));

// A Photoshop image resource record.
Bytes Resource(uint16_t Id, const Bytes& Data) {
    Bytes R = Concat({Text("8BIM"), BE16(Id), {0, 0}, BE32(Data.size()), Data});
    if (Data.size() & 1) R.push_back(0);
    return R;
}

const Bytes kResolution = Resource(0x03ED, Bytes(16, 7));
const Bytes kDigest = Resource(0x0425, Bytes(16, 9));
const Bytes kOldIPTC = Resource(0x0404, {0x1C, 2, 120, 0, 3, 'o', 'l', 'd'});
const Bytes kSecondIPTC = Resource(0x0404, {0x1C, 2, 110, 0, 10, 'c', 'r', 'e', 'd', 'i', 't', ' ', 't', 'w', 'o'});
const Bytes kThirdIPTC = Resource(0x0404, {0x1C, 2, 115, 0, 5, 't', 'h', 'r', 'e', 'e'});

// The resource record that the list's Photoshop block holds.
Bytes IPTCResource(const TVLIPTCInfoList& List) {
    std::unique_ptr<uint8_t[]> Buf;
    int32_t Len = 0;
    List.SaveToStandardBuffer(Buf, Len, true);
    if (Len <= 14) return {};
    return Bytes(Buf.get() + 14, Buf.get() + Len);
}

// The segments (from DQT on) and picture data of a small picture without APP segments.
struct Picture {
    std::vector<Segment> Tables;
    Bytes Tail;
};

const Picture& BasePicture() {
    static const Picture P = [] {
        TVLBitmap Bmp(16, 16, vl24RGB);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 48; ++x) Bmp.GetScanLine(y)[x] = uint8_t(x * 5 + y);
        TIOParamsVals Params(nullptr);
        plat::TMemoryStream S;
        TProgressRec Progress;
        WriteJPegStream(S, Bmp, Params, Progress);
        const auto* p = static_cast<const uint8_t*>(S.Memory());
        const jpegtest::Structure St = jpegtest::Parse(Bytes(p, p + S.Size()));
        Picture Out;
        for (const Segment& Seg : St.Segments)
            if (Seg.Marker < 0xE0) Out.Tables.push_back(Seg);
        Out.Tail = St.Tail;
        return Out;
    }();
    return P;
}

Bytes SegmentBytes(const Segment& S) { return Concat({{0xFF, S.Marker}, BE16(S.Payload.size() + 2), S.Payload}); }

// SOI, the given segments, the picture's tables and its data.
Bytes Compose(const std::vector<Segment>& Front, const Bytes& BeforeFirst = {}) {
    Bytes Out = {0xFF, 0xD8};
    Out.insert(Out.end(), BeforeFirst.begin(), BeforeFirst.end());
    for (const Segment& S : Front) Out = Concat({Out, SegmentBytes(S)});
    for (const Segment& S : BasePicture().Tables) Out = Concat({Out, SegmentBytes(S)});
    return Concat({Out, BasePicture().Tail});
}

struct Injected {
    bool Ok = false;
    std::string Why;  // the reason of a refusal
    Bytes Data;
    std::vector<int> Percents;
};

template <class F>
Injected RunInjection(const Bytes& Source, F&& Inject) {
    plat::TMemoryStream In, Out;
    if (!Source.empty()) In.WriteBuffer(Source.data(), int64_t(Source.size()));
    In.SetPosition(0);
    TProgressRec Progress;
    Injected R;
    Progress.ProgressEvent = [&R](plat::TObject*, int Per) { R.Percents.push_back(Per); };
    R.Ok = Inject(In, Out, Progress);
    R.Why = Progress.AbortReason;
    const auto* p = static_cast<const uint8_t*>(Out.Memory());
    R.Data.assign(p, p + Out.Size());
    return R;
}

Injected InjectExif(const Bytes& Source, const Bytes& Block) {
    return RunInjection(Source, [&](plat::TStream& In, plat::TStream& Out, TProgressRec& P) {
        return VLJpegInjectEXIFBlock(In, Out, Block.data(), Block.size(), P);
    });
}

Injected InjectIPTC(const Bytes& Source, const TVLIPTCInfoList& List) {
    return RunInjection(Source, [&](plat::TStream& In, plat::TStream& Out, TProgressRec& P) {
        return VLJpegInjectIPTC(In, Out, List, P);
    });
}

// The segments before the picture's tables, and whether tables and data came through unchanged.
std::vector<Segment> FrontOf(const Bytes& Data, bool& RestUnchanged) {
    const jpegtest::Structure S = jpegtest::Parse(Data);
    const auto& Base = BasePicture();
    RestUnchanged = false;
    if (!S.Valid || S.Segments.size() < Base.Tables.size()) return {};
    const size_t n = S.Segments.size() - Base.Tables.size();
    RestUnchanged =
        std::equal(Base.Tables.begin(), Base.Tables.end(), S.Segments.begin() + long(n)) && S.Tail == Base.Tail;
    return std::vector<Segment>(S.Segments.begin(), S.Segments.begin() + long(n));
}

// --- EXIF placement -------------------------------------------------------------------------------

TEST(JpegInject, ExifReplacesOnlyTheExifSegment) {
    const Segment J{0xE0, kJfif}, Jx{0xE0, kJfxx}, E{0xE1, kOldExif}, X{0xE1, kXmp}, N{0xE1, kNewExif};
    const Segment P{0xED, Concat({kSignature, kOldIPTC})}, C{0xFE, Text("comment")};
    const Segment A{0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1}};
    struct Case {
        const char* Name;
        std::vector<Segment> Front;
        Bytes Block;
        bool Ok;
        std::vector<Segment> Expected;
    };
    const Case Cases[] = {
        {"APP0, EXIF, XMP, APP13", {J, E, X, P}, kNewExif, true, {J, N, X, P}},
        {"XMP before EXIF", {X, E}, kNewExif, true, {X, N}},
        {"second EXIF segment dropped", {J, E, C, E}, kNewExif, true, {J, N, C}},
        {"no EXIF: after the APP0 run", {J, Jx, X}, kNewExif, true, {J, Jx, N, X}},
        {"no EXIF, no APP0: before the first APP1", {X, C}, kNewExif, true, {N, X, C}},
        {"empty block removes the EXIF", {J, E, X}, {}, true, {J, X}},
        {"no APP0 or APP1: right after SOI", {C}, kNewExif, true, {N, C}},
        {"only other APP segments: right after SOI", {A, C}, kNewExif, true, {N, A, C}},
        {"no segment before the tables", {}, kNewExif, true, {N}},
    };
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        const Injected R = InjectExif(Compose(T.Front), T.Block);
        ASSERT_EQ(R.Ok, T.Ok);
        if (!T.Ok) {
            EXPECT_TRUE(R.Data.empty());
            continue;
        }
        bool RestUnchanged = false;
        EXPECT_EQ(FrontOf(R.Data, RestUnchanged), T.Expected);
        EXPECT_TRUE(RestUnchanged);
        ASSERT_FALSE(R.Percents.empty());
        EXPECT_EQ(R.Percents.back(), 100);
    }
}

TEST(JpegInject, FillBytesBeforeAMarkerAreKept) {
    const Bytes Source = Compose({{0xE1, kOldExif}}, {0xFF, 0xFF});  // FF FF FF E1 ...
    const Injected R = InjectExif(Source, kNewExif);
    ASSERT_TRUE(R.Ok);
    const Bytes Head = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE1};
    ASSERT_GE(R.Data.size(), Head.size());
    EXPECT_TRUE(std::equal(Head.begin(), Head.end(), R.Data.begin()));
    bool RestUnchanged = false;
    EXPECT_EQ(FrontOf(R.Data, RestUnchanged), (std::vector<Segment>{{0xE1, kNewExif}}));
    EXPECT_TRUE(RestUnchanged);
}

// --- IPTC placement -------------------------------------------------------------------------------

TEST(JpegInject, IptcReplacesOnlyTheIptcResource) {
    TVLIPTCInfoList List, Empty;
    List.AddStringItem(2, 120, "A caption");
    List.AddStringItem(2, 25, "alpha");
    const Bytes New = IPTCResource(List);
    ASSERT_FALSE(New.empty());

    const Segment J{0xE0, kJfif}, E{0xE1, kOldExif}, X{0xE1, kXmp}, C{0xFE, Text("c")};
    const Segment A{0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1}};
    const Segment Other{0xED, Text("not a resource block")};
    const Segment Plain{0xED, {0x1C, 2, 5, 0, 3, 'O', 'b', 'j', 0x1C, 2, 120, 0, 3, 'C', 'a', 'p'}};
    Bytes NewPlain;
    VLAppendIPTCDataset(NewPlain, 2, 120, reinterpret_cast<const uint8_t*>("A caption"), 9);
    VLAppendIPTCDataset(NewPlain, 2, 25, reinterpret_cast<const uint8_t*>("alpha"), 5);
    auto Ps = [](std::initializer_list<Bytes> Resources) {
        Bytes P = kSignature;
        for (const Bytes& R : Resources) P = Concat({P, R});
        return Segment{0xED, P};
    };
    struct Case {
        const char* Name;
        std::vector<Segment> Front;
        const TVLIPTCInfoList* Iptc;
        bool Ok;
        std::vector<Segment> Expected;
    };
    // md5sum of the list's datasets: 1C 02 78 00 09 "A caption" 1C 02 19 00 05 "alpha"
    const Bytes NewDigest = Resource(
        0x0425, {0x8d, 0x94, 0x77, 0xe1, 0xa2, 0xa9, 0x86, 0xa1, 0x25, 0xc9, 0xc4, 0x7d, 0xb3, 0xc2, 0x3f, 0x25});
    const Case Cases[] = {
        {"new segment after the metadata segments", {J, E, X, C}, &List, true, {J, E, X, Ps({New}), C}},
        {"resource replaced in place, digest refreshed",
         {J, E, X, Ps({kResolution, kOldIPTC, kDigest}), A},
         &List,
         true,
         {J, E, X, Ps({kResolution, New, NewDigest}), A}},
        {"digest in a later segment refreshed",
         {J, Ps({kOldIPTC}), Ps({kDigest, kResolution})},
         &List,
         true,
         {J, Ps({New}), Ps({NewDigest, kResolution})}},
        {"empty list removes the digest with the IPTC",
         {J, Ps({kResolution, kOldIPTC, kDigest})},
         &Empty,
         true,
         {J, Ps({kResolution})}},
        {"resource added to the Photoshop segment",
         {J, E, Ps({kResolution})},
         &List,
         true,
         {J, E, Ps({kResolution, New})}},
        {"other APP13 kept, new one before it", {J, Other}, &List, true, {J, Ps({New}), Other}},
        {"empty list drops a segment of IPTC only", {J, Ps({kOldIPTC}), X}, &Empty, true, {J, X}},
        {"empty list keeps other resources", {J, Ps({kResolution, kOldIPTC})}, &Empty, true, {J, Ps({kResolution})}},
        {"empty list, no APP13", {E, X}, &Empty, true, {E, X}},
        {"no APP0, APP1 or APP13: right after SOI", {A, C}, &List, true, {Ps({New}), A, C}},
        {"no segment before the tables", {}, &List, true, {Ps({New})}},
        // IPTC blocks the reader does not show keep their bytes: a second and third IPTC resource in
        // the same segment, a second complete segment, a plain block beside the resources.
        {"the IPTC resources after the first kept",
         {J, Ps({kResolution, kOldIPTC, kDigest, kSecondIPTC, kThirdIPTC})},
         &List,
         true,
         {J, Ps({kResolution, New, NewDigest, kSecondIPTC, kThirdIPTC})}},
        {"a second complete Photoshop segment kept",
         {J, Ps({kOldIPTC, kDigest}), Ps({kSecondIPTC})},
         &List,
         true,
         {J, Ps({New, NewDigest}), Ps({kSecondIPTC})}},
        {"empty list removes only the IPTC shown",
         {J, Ps({kOldIPTC, kSecondIPTC})},
         &Empty,
         true,
         {J, Ps({kSecondIPTC})}},
        {"a plain block after the Photoshop segment kept",
         {J, Ps({kOldIPTC}), Plain},
         &List,
         true,
         {J, Ps({New}), Plain}},
        // A plain IIM block, which the reader shows without resources, is edited in its segment.
        {"plain block edited in its place", {J, Plain, X}, &List, true, {J, {0xED, NewPlain}, X}},
        {"plain block emptied: its segment goes", {J, Plain, X}, &Empty, true, {J, X}},
        {"plain block padded with zero bytes emptied: its segment goes",
         {J, {0xED, Concat({Plain.Payload, {0, 0}})}},
         &Empty,
         true,
         {J}},
        {"plain block behind other bytes: they stay",
         {J, {0xED, Concat({Text("Photoshop 4.0"), {0}, Plain.Payload})}, C},
         &List,
         true,
         {J, {0xED, Concat({Text("Photoshop 4.0"), {0}, NewPlain})}, C}},
        {"plain block whose kept bytes would read as datasets",
         {J, {0xED, Concat({Plain.Payload, {0}, {0x1C, 2, 5, 0, 1, 'x'}})}},
         &Empty,
         false,
         {}},
        {"resource size past the segment",
         {J, Ps({Concat({Text("8BIM"), BE16(0x0404), {0, 0}, BE32(100), {1, 2}})})},
         &List,
         false,
         {}},
        {"resource name past the segment",
         {J, Ps({Concat({Text("8BIM"), BE16(0x0404), {20}, Text("abcde")})})},
         &List,
         false,
         {}},
    };
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        const Injected R = InjectIPTC(Compose(T.Front), *T.Iptc);
        ASSERT_EQ(R.Ok, T.Ok);
        if (!T.Ok) {
            EXPECT_TRUE(R.Data.empty());
            continue;
        }
        bool RestUnchanged = false;
        EXPECT_EQ(FrontOf(R.Data, RestUnchanged), T.Expected);
        EXPECT_TRUE(RestUnchanged);
    }
}

// md5sum's digest of Data, as the 16 bytes of a digest resource.
Bytes Md5sum(const Bytes& Data) {
    Bytes Out;
    if (qmtest::RunWithInput("md5sum", Data, Out) != 0 || Out.size() < 32) return {};
    Bytes Digest;
    for (size_t i = 0; i < 32; i += 2)
        Digest.push_back(
            uint8_t(std::stoi(std::string(Out.begin() + long(i), Out.begin() + long(i) + 2), nullptr, 16)));
    return Digest;
}

TEST(JpegInject, IptcDatasetsTheListKeepsKeepTheirBytesAndOrder) {
    REQUIRE_TOOL("md5sum");
    // The file's datasets; the by-line is in the extended form, which the list would not write.
    const Bytes Version = {0x1C, 2, 0, 0, 2, 0, 4};
    const Bytes Title = Concat({{0x1C, 2, 5, 0, 5}, Text("Title")});
    const Bytes K1 = Concat({{0x1C, 2, 25, 0, 2}, Text("k1")});
    const Bytes K2 = Concat({{0x1C, 2, 25, 0, 2}, Text("k2")});
    const Bytes Caption = Concat({{0x1C, 2, 120, 0, 3}, Text("old")});
    const Bytes Byline = Concat({{0x1C, 2, 80, 0x80, 4, 0, 0, 0, 3}, Text("Ana")});
    const Bytes Own = Concat({Version, Title, K1, K2, Caption, Byline});
    const Bytes NewCaption = Concat({{0x1C, 2, 120, 0, 11}, Text("new caption")});
    const Bytes K3 = Concat({{0x1C, 2, 25, 0, 2}, Text("k3")});
    auto Ps = [](const Bytes& Iptc, const Bytes& Digest) {
        return Segment{0xED, Concat({kSignature, kResolution, Resource(0x0404, Iptc), Digest})};
    };
    const Segment J{0xE0, kJfif};
    const Bytes Source = Compose({J, Ps(Own, kDigest)});

    const Bytes Payload = Ps(Own, kDigest).Payload;
    auto Load = [&](TVLIPTCInfoList& L) { L.LoadFromStandardBuffer(Payload.data(), int32_t(Payload.size())); };
    struct Case {
        const char* Name;
        std::function<void(TVLIPTCInfoList&)> Edit;
        Bytes Expected;  // the IPTC data of the result
    };
    const Case Cases[] = {
        {"caption changed in place", [](TVLIPTCInfoList& L) { L.SetStrings(L.IndexOf(2, 120), "new caption"); },
         Concat({Version, Title, K1, K2, NewCaption, Byline})},
        {"keyword removed", [](TVLIPTCInfoList& L) { L.DeleteItem(L.IndexOf(2, 25)); },
         Concat({Version, Title, K2, Caption, Byline})},
        {"keyword added at the end", [](TVLIPTCInfoList& L) { L.AddStringItem(2, 25, "k3"); }, Concat({Own, K3})},
        {"a new list keeps the record version only",
         [](TVLIPTCInfoList& L) {
             L.Clear();
             L.AddStringItem(2, 120, "new caption");
         },
         Concat({Version, NewCaption})},
    };
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        TVLIPTCInfoList L;
        Load(L);
        T.Edit(L);
        const Injected R = InjectIPTC(Source, L);
        ASSERT_TRUE(R.Ok);
        bool RestUnchanged = false;
        EXPECT_EQ(FrontOf(R.Data, RestUnchanged),
                  (std::vector<Segment>{J, Ps(T.Expected, Resource(0x0425, Md5sum(T.Expected)))}));
        EXPECT_TRUE(RestUnchanged);
    }
    // an unchanged list gives the file back as it was, its (stale) digest included
    TVLIPTCInfoList L;
    Load(L);
    const Injected Same = InjectIPTC(Source, L);
    ASSERT_TRUE(Same.Ok);
    EXPECT_EQ(Same.Data, Source);
}

// --- the XMP counterparts and the character set of an IPTC edit ----------------------------------

const std::string kInjectXmpIdentifier("http://ns.adobe.com/xap/1.0/\0", 29);

// An XMP packet holding a caption, keywords and a city, then Padding blanks before its trailer
// (none: a packet without padding or trailer), with Filler (an XML comment) to make it large.
std::string CounterpartPacket(const std::string& Caption, size_t Padding, const std::string& Filler = "") {
    std::string P =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        " <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "   xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" photoshop:City=\"Lyon\">\n"
        "  <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
        Caption +
        "</rdf:li></rdf:Alt></dc:description>\n"
        "  <dc:subject><rdf:Bag><rdf:li>k1</rdf:li><rdf:li>xmp-only</rdf:li></rdf:Bag></dc:subject>\n"
        " </rdf:Description>\n</rdf:RDF></x:xmpmeta>" +
        Filler;
    if (Padding > 0) P += "\n" + std::string(Padding, ' ') + "\n<?xpacket end=\"w\"?>";
    return P;
}

Segment CounterpartSegment(const std::string& Packet) { return {0xE1, Text(kInjectXmpIdentifier + Packet)}; }

// The packet text of the first XMP segment of a stream; empty when there is none.
std::string XmpPacketOf(const Bytes& Data) {
    for (const Segment& S : jpegtest::Parse(Data).Segments)
        if (jpegtest::IsXmp(S))
            return std::string(S.Payload.begin() + long(kInjectXmpIdentifier.size()), S.Payload.end());
    return {};
}

std::vector<std::string> XmpProperty(const std::string& Packet, const char* Namespace, const char* Name,
                                     TXMPForm Form) {
    std::vector<std::string> Values;
    if (!VLReadXMPProperty(Packet, Namespace, Name, Form, Values)) return {"(absent)"};
    return Values;
}

TEST(JpegInject, IptcEditCarriesIntoTheXmpCounterparts) {
    const Bytes Own = Concat({{0x1C, 2, 0, 0, 2, 0, 4},
                              {0x1C, 2, 120, 0, 3},
                              Text("old"),
                              {0x1C, 2, 25, 0, 2},
                              Text("k1"),
                              {0x1C, 2, 90, 0, 4},
                              Text("Lyon")});
    const Segment J{0xE0, kJfif}, E{0xE1, kOldExif};
    const Segment Ps{0xED, Concat({kSignature, kResolution, Resource(0x0404, Own), kDigest})};
    auto Edit = [](TVLIPTCInfoList& L) {
        L.SetStrings(L.IndexOf(2, 120), "a new caption, longer than the old one");
        L.AddStringItem(2, 25, "k2");
    };
    const std::string Padded = CounterpartPacket("old", 200);
    // Filled up so that the packet, without padding, has 10 bytes to spare in its segment.
    const std::string Unpadded = CounterpartPacket("old", 0);
    const std::string Full = CounterpartPacket(
        "old", 0, "<!--" + std::string(VLJPEG_MAX_SEGMENT_PAYLOAD - 29 - Unpadded.size() - 7 - 10, 'x') + "-->");
    ASSERT_EQ(Full.size() + 29 + 10, VLJPEG_MAX_SEGMENT_PAYLOAD);
    struct Case {
        const char* Name;
        std::string Packet;  // empty: the stream has no XMP segment
        std::function<void(TVLIPTCInfoList&)> Edit;
        bool Ok;
        std::string Caption;                // the XMP caption afterwards
        std::vector<std::string> Keywords;  // and keywords
        bool SameSize;                      // the packet kept its size
    };
    const std::vector<std::string> OldKeywords = {"k1", "xmp-only"}, NewKeywords = {"k1", "xmp-only", "k2"};
    const Case Cases[] = {
        {"padding takes up the longer caption", Padded, Edit, true, "a new caption, longer than the old one",
         NewKeywords, true},
        {"a packet without padding grows", Unpadded, Edit, true, "a new caption, longer than the old one", NewKeywords,
         false},
        {"unchanged list: the packet as it was", Padded, nullptr, true, "old", OldKeywords, true},
        {"packet that no longer fits its segment", Full, Edit, false, "", {}, false},
        {"a dataset set to its own text: the stream as it was", Padded,
         [](TVLIPTCInfoList& L) { L.SetStrings(L.IndexOf(2, 90), "Lyon"); }, true, "old", OldKeywords, true},
        {"no XMP segment: none is added", "", Edit, true, "", {}, false},
    };
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        std::vector<Segment> Front = {J, E};
        if (!T.Packet.empty()) Front.push_back(CounterpartSegment(T.Packet));
        Front.push_back(Ps);
        const Bytes Source = Compose(Front);
        TVLIPTCInfoList L;
        L.LoadFromStandardBuffer(Ps.Payload.data(), int32_t(Ps.Payload.size()));
        if (T.Edit) T.Edit(L);
        std::string Written = "(none)";
        plat::TMemoryStream In, Out;
        In.WriteBuffer(Source.data(), int64_t(Source.size()));
        In.SetPosition(0);
        std::atomic<bool> Aborted{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Aborted;
        ASSERT_EQ(VLJpegInjectIPTC(In, Out, L, Progress, &Written), T.Ok);
        if (!T.Ok) {
            EXPECT_EQ(Out.Size(), 0);
            EXPECT_EQ(Progress.AbortReason, "the XMP packet would exceed a JPEG segment");
            EXPECT_EQ(Written, "(none)");
            continue;
        }
        const auto* p = static_cast<const uint8_t*>(Out.Memory());
        const Bytes Result(p, p + Out.Size());
        const std::string Packet = XmpPacketOf(Result);
        if (T.Packet.empty()) {
            EXPECT_TRUE(Packet.empty());
            EXPECT_EQ(Written, "(none)");
            continue;
        }
        // the packet the caller is told of is the one written, when it changed
        EXPECT_EQ(Written, Packet == T.Packet ? std::string("(none)") : Packet);
        EXPECT_EQ(XmpProperty(Packet, VLXMPNamespaceDC, "description", TXMPForm::LangAlt),
                  std::vector<std::string>{T.Caption});
        EXPECT_EQ(XmpProperty(Packet, VLXMPNamespaceDC, "subject", TXMPForm::Bag), T.Keywords);
        EXPECT_EQ(XmpProperty(Packet, VLXMPNamespacePhotoshop, "City", TXMPForm::Simple),
                  std::vector<std::string>{"Lyon"});
        EXPECT_EQ(Packet.size() == T.Packet.size(), T.SameSize);
        // every other segment as it was: the XMP segment stays in its place
        bool RestUnchanged = false;
        const std::vector<Segment> After = FrontOf(Result, RestUnchanged);
        EXPECT_TRUE(RestUnchanged);
        ASSERT_EQ(After.size(), Front.size());
        for (size_t i = 0; i < Front.size(); ++i) {
            if (!jpegtest::IsXmp(Front[i]) && Front[i].Marker != 0xED) {
                EXPECT_EQ(After[i], Front[i]) << i;
            }
        }
        EXPECT_TRUE(jpegtest::IsXmp(After[2]));
    }
}

// The record the JPEG reader fills from Data: its parameters and metadata, no pixels.
std::unique_ptr<TIOParamsVals> RecordOf(const Bytes& Data) {
    auto Record = std::make_unique<TIOParamsVals>(nullptr);
    plat::TMemoryStream S;
    S.WriteBuffer(Data.data(), int64_t(Data.size()));
    S.SetPosition(0);
    TVLBitmap Bitmap;
    std::atomic<bool> Aborted{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    ReadJPegStream(S, nullptr, Bitmap, *Record, Progress, /*Preview=*/true, false, /*ReadMetadata=*/true, false, false,
                   false, -1);
    EXPECT_FALSE(Aborted) << Progress.AbortReason;
    return Record;
}

// A JPEG reader's IPTC list says when it was read only in part: the IPTC resource of a stream cut
// at its last Photoshop segment, or a dataset cut at the end of the resource; a stream split over
// segments with others between them, or with fill and stray bytes, is read whole and says nothing.
TEST(JpegIptcRead, AStreamCutAtItsLastSegmentIsReadInPartAndSaysSo) {
    const struct {
        const char* File;
        size_t Datasets;
        const char* InPart;
    } Cases[] = {
        {"iptc-resource-runs-past-its-continuation-segment.jpg", 6,
         "its Photoshop resources run past the end of the last Photoshop segment"},
        {"photoshop-split-around-app0.jpg", 0, ""},
        {"ps-split-three-fill-then-stray-bytes.jpg", 0, ""},
        // Whole segments, but the IPTC resource ends inside the header of its last dataset.
        {"savechanges-six-ps-segments-with-junk-picture-lost.jpg", 0, "a dataset is cut short or malformed"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const Bytes Data = qmtest::ReadFileBytes(qmtest::TestDataPath(std::string("hostile/jpeg/") + C.File));
        ASSERT_FALSE(Data.empty());
        const std::unique_ptr<TIOParamsVals> Record = RecordOf(Data);
        EXPECT_GT(Record->IPTC_Info->GetCount(), 0);
        if (C.Datasets) {
            EXPECT_EQ(Record->IPTC_Info->GetCount(), int32_t(C.Datasets));
        }
        EXPECT_EQ(Record->IPTC_Info->ReadInPart, C.InPart);
        // Read again from a whole copy of the record, the reason goes with the list.
        TIOParamsVals Copy(nullptr);
        Copy.Assign(*Record);
        EXPECT_EQ(Copy.IPTC_Info->ReadInPart, C.InPart);
    }
}

// A file whose first Photoshop segment holds an IPTC resource without datasets and whose second
// holds the datasets the reader shows: an edit of one dataset is laid over those datasets, so that
// the XMP counterparts of the others (a city the XMP holds otherwise) stay as they are.
TEST(JpegInject, IptcEditGoesOverTheDatasetsTheReaderShows) {
    const Bytes Own = Concat(
        {{0x1C, 2, 120, 0, 3}, Text("old"), {0x1C, 2, 25, 0, 2}, Text("k1"), {0x1C, 2, 90, 0, 5}, Text("Paris")});
    const Segment Empty{0xED, Concat({kSignature, Resource(0x0404, {})})};
    const Segment Ps{0xED, Concat({kSignature, kResolution, Resource(0x0404, Own)})};
    const std::string Packet = CounterpartPacket("old", 200);
    const Bytes Source = Compose({{0xE0, kJfif}, CounterpartSegment(Packet), Empty, Ps});
    const std::unique_ptr<TIOParamsVals> Read = RecordOf(Source);
    TVLIPTCInfoList& L = *Read->IPTC_Info;
    ASSERT_EQ(L.GetCount(), 3) << "the datasets of the second segment";
    L.AddStringItem(2, 25, "k2");
    const Injected R = InjectIPTC(Source, L);
    ASSERT_TRUE(R.Ok);
    const std::string After = XmpPacketOf(R.Data);
    EXPECT_EQ(XmpProperty(After, VLXMPNamespacePhotoshop, "City", TXMPForm::Simple), std::vector<std::string>{"Lyon"})
        << "the city was not edited";
    EXPECT_EQ(XmpProperty(After, VLXMPNamespaceDC, "subject", TXMPForm::Bag),
              (std::vector<std::string>{"k1", "xmp-only", "k2"}));
    const std::unique_ptr<TIOParamsVals> Again = RecordOf(R.Data);
    ASSERT_EQ(Again->IPTC_Info->GetCount(), 4);
    EXPECT_EQ(Again->IPTC_Info->GetStrings(Again->IPTC_Info->IndexOf(2, 90)), "Paris");
}

ino_t InodeOf(const std::string& Path) {
    struct stat St {};
    return ::stat(Path.c_str(), &St) == 0 ? St.st_ino : 0;
}

// A file's EXIF block, the XMP counterparts of its edits and its IPTC datasets are written in one
// replacement, or, when a step refuses, not at all: the step is named, the reason given, and the
// file and the record's packet stay as they were.
TEST(JpegInject, MetadataFileEditsEverythingOrNothing) {
    const Bytes Own = Concat({{0x1C, 2, 0, 0, 2, 0, 4}, {0x1C, 2, 120, 0, 3}, Text("old")});
    const Segment J{0xE0, kJfif}, E{0xE1, ExifBlock("the old description")};
    const Segment Ps{0xED, Concat({kSignature, kResolution, Resource(0x0404, Own), kDigest})};
    const std::string Padded = CounterpartPacket("old", 200);
    // No padding and 10 bytes to spare in its segment: a longer description does not fit.
    const std::string Unpadded = CounterpartPacket("old", 0);
    const std::string Full = CounterpartPacket(
        "old", 0, "<!--" + std::string(VLJPEG_MAX_SEGMENT_PAYLOAD - 29 - Unpadded.size() - 7 - 10, 'x') + "-->");
    const std::string Longer = "a description longer than the old one";
    using Part = TVLJpegMetadataPart;
    struct Case {
        const char* Name;
        std::string Packet;
        std::string Description;  // the EXIF ImageDescription written; empty: the EXIF is not changed
        std::string Caption;      // the IPTC caption written; empty: the IPTC is not changed
        Part Refused;
    };
    const Case Cases[] = {
        {"both: of a shared counterpart the dataset's value is written", Padded, Longer, "a new caption", Part::None},
        {"EXIF only", Padded, Longer, "", Part::None},
        {"nothing changed: the file is not written", Padded, "", "", Part::None},
        {"EXIF block too large for its segment", Padded, std::string(70000, 'd'), "a new caption", Part::EXIF},
        {"XMP packet too large for its segment", Full, Longer, "", Part::XMP},
        {"IPTC caption whose XMP counterpart no longer fits the packet's segment, after an EXIF edit of the packet",
         Padded, Longer, std::string(70000, 'c'), Part::IPTC},
    };
    qmtest::TempDir Dir;
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        const std::vector<Segment> Front = {J, E, CounterpartSegment(T.Packet), Ps};
        const Bytes Source = Compose(Front);
        const std::string File = Dir.File("edit.jpg");
        qmtest::WriteFileBytes(File, Source);
        const ino_t Inode = InodeOf(File);
        const std::unique_ptr<TIOParamsVals> Baseline = RecordOf(Source);
        ASSERT_EQ(Baseline->EXIF_ImageDescription, "the old description");
        ASSERT_EQ(Baseline->XMP_Info, T.Packet);
        TIOParamsVals Params(nullptr);
        Params.Assign(*Baseline);
        if (!T.Description.empty()) Params.EXIF_ImageDescription = T.Description;
        if (!T.Caption.empty()) Params.IPTC_Info->SetStrings(Params.IPTC_Info->IndexOf(2, 120), T.Caption);

        std::atomic<bool> Aborted{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Aborted;
        Part Refused = Part::XMP;
        const bool Ok = VLJpegInjectMetadataFile(File, *Baseline, Params, !T.Description.empty(), !T.Caption.empty(),
                                                 Progress, &Refused);
        EXPECT_EQ(Refused, T.Refused);
        const Bytes After = qmtest::ReadFileBytes(File);
        if (T.Refused != Part::None) {
            EXPECT_FALSE(Ok);
            EXPECT_TRUE(Aborted);
            EXPECT_FALSE(Progress.AbortReason.empty());
            EXPECT_EQ(After, Source);
            EXPECT_EQ(Params.XMP_Info, T.Packet);
            continue;
        }
        ASSERT_TRUE(Ok) << Progress.AbortReason;
        EXPECT_FALSE(Aborted);
        if (T.Description.empty() && T.Caption.empty()) {
            EXPECT_EQ(InodeOf(File), Inode);
            EXPECT_EQ(After, Source);
            continue;
        }
        // What the file reads now; the record's packet is the one written.
        const std::unique_ptr<TIOParamsVals> Read = RecordOf(After);
        EXPECT_EQ(Read->EXIF_ImageDescription, T.Description.empty() ? "the old description" : T.Description);
        EXPECT_EQ(Read->IPTC_Info->GetStrings(Read->IPTC_Info->IndexOf(2, 120)), T.Caption.empty() ? "old" : T.Caption);
        EXPECT_EQ(Params.XMP_Info, Read->XMP_Info);
        EXPECT_EQ(XmpProperty(Read->XMP_Info, VLXMPNamespaceDC, "description", TXMPForm::LangAlt),
                  std::vector<std::string>{T.Caption.empty() ? T.Description : T.Caption});
        EXPECT_EQ(XmpProperty(Read->XMP_Info, VLXMPNamespacePhotoshop, "City", TXMPForm::Simple),
                  std::vector<std::string>{"Lyon"});
        // only the EXIF, XMP and (when edited) Photoshop segments changed, each in its place
        bool RestUnchanged = false;
        const std::vector<Segment> Written = FrontOf(After, RestUnchanged);
        EXPECT_TRUE(RestUnchanged);
        ASSERT_EQ(Written.size(), Front.size());
        EXPECT_EQ(Written[0], Front[0]);
        EXPECT_TRUE(jpegtest::IsExif(Written[1]));
        EXPECT_TRUE(jpegtest::IsXmp(Written[2]));
        EXPECT_EQ(Written[3] == Front[3], T.Caption.empty());
    }
}

TEST(JpegInject, IptcTextBeyondASCIIIsDeclaredUTF8) {
    REQUIRE_TOOL("md5sum");
    const Bytes Charset = {0x1C, 1, 90, 0, 3, 0x1B, '%', 'G'}, Latin1 = {0x1C, 1, 90, 0, 3, 0x1B, '-', 'A'};
    const Bytes Version = {0x1C, 2, 0, 0, 2, 0, 4};
    auto City = [](const std::string& Name) { return Concat({{0x1C, 2, 90, 0, uint8_t(Name.size())}, Text(Name)}); };
    auto Caption = [](const std::string& Name) {
        return Concat({{0x1C, 2, 120, 0, uint8_t(Name.size())}, Text(Name)});
    };
    const std::string Zurich = "Z\xC3\xBCrich", Geneve = "Gen\xC3\xA8ve";
    auto SetCity = [](const std::string& Name) {
        return [Name](TVLIPTCInfoList& L) { L.SetStrings(L.IndexOf(2, 90), Name); };
    };
    auto NewList = [](const std::string& Name) {
        return [Name](TVLIPTCInfoList& L) {
            L.Clear();
            L.AddStringItem(2, 90, Name);
        };
    };
    struct Case {
        const char* Name;
        Bytes Own;  // the file's IPTC data
        std::function<void(TVLIPTCInfoList&)> Edit;
        Bytes Expected;
    };
    const Case Cases[] = {
        {"UTF-8 city: declared ahead of the application record", Concat({Version, City("Lyon")}), SetCity(Zurich),
         Concat({Charset, Version, City(Zurich)})},
        {"ASCII city: nothing declared", Concat({Version, City("Lyon")}), SetCity("Paris"),
         Concat({Version, City("Paris")})},
        {"declared already: kept once", Concat({Charset, Version, City(Zurich)}), SetCity(Geneve),
         Concat({Charset, Version, City(Geneve)})},
        {"declared by the file, not by a new list of ASCII: kept", Concat({Charset, Version, City(Zurich)}),
         NewList("Paris"), Concat({Charset, Version, City("Paris")})},
        {"declared by the file, not by a new list of UTF-8: once", Concat({Charset, Version, City(Zurich)}),
         NewList(Geneve), Concat({Charset, Version, City(Geneve)})},
        // no declaration may be put over the older file's text: the new one joins it in Latin-1
        {"Latin-1 of an older file: the caption in Latin-1 beside it", Concat({Version, City("Z\xFCrich")}),
         [](TVLIPTCInfoList& L) { L.AddStringItem(2, 120, "Caf\xC3\xA9"); },
         Concat({Version, City("Z\xFCrich"), Caption("Caf\xE9")})},
        {"declared Latin-1: the caption in Latin-1", Concat({Latin1, Version, City("Z\xFCrich")}),
         [](TVLIPTCInfoList& L) { L.AddStringItem(2, 120, "Caf\xC3\xA9"); },
         Concat({Latin1, Version, City("Z\xFCrich"), Caption("Caf\xE9")})},
        {"declared Latin-1, a caption beyond it: UTF-8 declared, the city converted",
         Concat({Latin1, Version, City("Z\xFCrich")}),
         [](TVLIPTCInfoList& L) { L.AddStringItem(2, 120, "\xE6\xBC\xA2\xE5\xAD\x97"); },
         Concat({Charset, Version, City(Zurich), Caption("\xE6\xBC\xA2\xE5\xAD\x97")})},
    };
    const Segment J{0xE0, kJfif};
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        const Segment Ps{0xED, Concat({kSignature, Resource(0x0404, T.Own), kDigest})};
        TVLIPTCInfoList L;
        L.LoadFromStandardBuffer(Ps.Payload.data(), int32_t(Ps.Payload.size()));
        T.Edit(L);
        const int32_t Count = L.GetCount();
        const Injected R = InjectIPTC(Compose({J, Ps}), L);
        ASSERT_TRUE(R.Ok);
        bool RestUnchanged = false;
        EXPECT_EQ(
            FrontOf(R.Data, RestUnchanged),
            (std::vector<Segment>{
                J, {0xED, Concat({kSignature, Resource(0x0404, T.Expected), Resource(0x0425, Md5sum(T.Expected))})}}));
        EXPECT_TRUE(RestUnchanged);
        EXPECT_EQ(L.GetCount(), Count);  // the caller's list is not changed
    }

    // A file of UTF-8 text its writer did not declare is copied as it is when nothing changed.
    const Segment Undeclared{0xED, Concat({kSignature, Resource(0x0404, Concat({Version, City(Zurich)})), kDigest})};
    const Bytes Source = Compose({J, Undeclared});
    TVLIPTCInfoList L;
    L.LoadFromStandardBuffer(Undeclared.Payload.data(), int32_t(Undeclared.Payload.size()));
    const Injected Same = InjectIPTC(Source, L);
    ASSERT_TRUE(Same.Ok);
    EXPECT_EQ(Same.Data, Source);
}

// --- refusals -------------------------------------------------------------------------------------

TEST(JpegInject, RefusalsWriteNothing) {
    TVLIPTCInfoList Huge;
    Huge.AddStringItem(2, 120, std::string(40000, 'a'));
    Huge.AddStringItem(2, 116, std::string(30000, 'b'));
    const Bytes Good = Compose({{0xE0, kJfif}, {0xE1, kOldExif}});
    Bytes ShortLength = Good, ZeroLength = Good, Cut = Good, BadMarker = Good;
    // the APP1 length field follows SOI (2) and the APP0 segment (2 + 2 + 14)
    ShortLength[20 + 2] = 0, ShortLength[20 + 3] = 1;
    ZeroLength[20 + 2] = 0, ZeroLength[20 + 3] = 0;
    Cut.resize(20 + 10);
    BadMarker[21] = 0x05;
    struct Case {
        const char* Name;
        Bytes Source;
        Bytes Exif;
        const TVLIPTCInfoList* Iptc;  // null: the IPTC is not refused (IPTC data larger than a segment are split)
        const char* Because;          // the reason names it
    };
    TVLIPTCInfoList Small;
    Small.AddStringItem(2, 120, "x");
    const Case Cases[] = {
        {"not a JPEG", Text("\x89PNG\r\n\x1a\n and more bytes"), kNewExif, &Small, "no JPEG start-of-image marker"},
        {"empty source", {}, kNewExif, &Small, "no JPEG start-of-image marker"},
        {"segment length below 2", ShortLength, kNewExif, &Small,
         "JPEG marker FF E1 segment whose length field says 1, less than its own 2 bytes"},
        {"segment length 0", ZeroLength, kNewExif, &Small,
         "JPEG marker FF E1 segment whose length field says 0, less than its own 2 bytes"},
        {"segment cut by the end", Cut, kNewExif, &Small, "JPEG segment beyond the file"},
        {"marker byte not allowed", BadMarker, kNewExif, &Small, "invalid JPEG marker in the header"},
        {"block too large for a segment", Good, Bytes(VLJPEG_MAX_SEGMENT_PAYLOAD + 1, 0), nullptr, "segment"},
    };
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        const Injected E = InjectExif(T.Source, T.Exif);
        EXPECT_FALSE(E.Ok);
        EXPECT_TRUE(E.Data.empty());
        EXPECT_NE(E.Why.find(T.Because), std::string::npos) << E.Why;
        if (!T.Iptc) continue;
        const Injected I = InjectIPTC(T.Source, *T.Iptc);
        EXPECT_FALSE(I.Ok);
        EXPECT_TRUE(I.Data.empty());
        EXPECT_EQ(I.Why, E.Why);
    }
    // the largest block that fits is taken
    const Injected Fits = InjectExif(Good, Concat({kNewExif, Bytes(VLJPEG_MAX_SEGMENT_PAYLOAD - kNewExif.size(), 0)}));
    EXPECT_TRUE(Fits.Ok);
    EXPECT_TRUE(jpegtest::Parse(Fits.Data).Valid);
    // IPTC data larger than a segment go into consecutive Photoshop segments, the first one full,
    // and read back whole.
    const Injected Split = InjectIPTC(Good, Huge);
    ASSERT_TRUE(Split.Ok);
    bool RestUnchanged = false;
    const std::vector<Segment> Front = FrontOf(Split.Data, RestUnchanged);
    EXPECT_TRUE(RestUnchanged);
    const Bytes Resource = IPTCResource(Huge);
    const size_t Room = VLJPEG_MAX_SEGMENT_PAYLOAD - kSignature.size();
    ASSERT_GT(Resource.size(), Room);
    const Bytes Rest(Resource.begin() + long(Room), Resource.end());
    EXPECT_EQ(Front, (std::vector<Segment>{
                         {0xE0, kJfif},
                         {0xE1, kOldExif},
                         {0xED, Concat({kSignature, Bytes(Resource.begin(), Resource.begin() + long(Room))})},
                         {0xED, Concat({kSignature, Rest})}}));
    const std::unique_ptr<TIOParamsVals> Read = RecordOf(Split.Data);
    ASSERT_EQ(Read->IPTC_Info->GetCount(), 2);
    EXPECT_EQ(Read->IPTC_Info->GetStrings(0), std::string(40000, 'a'));
    EXPECT_EQ(Read->IPTC_Info->GetStrings(1), std::string(30000, 'b'));
}

// --- sample pictures ------------------------------------------------------------------------------

std::vector<std::string> SamplePictures() {
    std::vector<std::string> Files;
    for (const char* Folder : {"jpeg/camera", "jpeg/xmp"}) {
        const std::string Dir = qmtest::FixturePath(Folder);
        if (Dir.empty()) continue;
        for (const auto& E : std::filesystem::directory_iterator(Dir))
            if (E.path().extension() == ".jpg") Files.push_back(E.path().string());
    }
    std::sort(Files.begin(), Files.end());
    return Files;
}

std::vector<Segment> Without(const std::vector<Segment>& All, bool (*Drop)(const Segment&)) {
    std::vector<Segment> Out;
    for (const Segment& S : All)
        if (!Drop(S)) Out.push_back(S);
    return Out;
}

size_t Occurrences(const std::string& Text, const std::string& What) {
    size_t Count = 0;
    for (size_t Pos = Text.find(What); Pos != std::string::npos; Pos = Text.find(What, Pos + 1)) ++Count;
    return Count;
}

// exiftool's JSON reading of every picture of a folder, with names relative to it.
std::string ExiftoolJson(const std::string& Folder, const std::string& Tags) {
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        if (Entry.path().extension() == ".jpg") Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return qmtest::ExiftoolJson(Names, "-q -q " + Tags, Folder);
}

TEST(JpegInject, SamplePicturesKeepEverythingButTheReplacedBlock) {
    const std::vector<std::string> Files = SamplePictures();
    if (Files.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    qmtest::TempDir Dir;
    for (const std::string& File : Files) {
        SCOPED_TRACE(File);
        const Bytes Source = qmtest::ReadFileBytes(File);
        const jpegtest::Structure Before = jpegtest::Parse(Source);
        ASSERT_TRUE(Before.Valid);
        Bytes OwnExif;
        for (const Segment& S : Before.Segments)
            if (jpegtest::IsExif(S) && OwnExif.empty()) OwnExif = S.Payload;

        // the file's own EXIF block gives the file back
        if (!OwnExif.empty()) {
            const Injected Same = InjectExif(Source, OwnExif);
            EXPECT_TRUE(Same.Ok);
            EXPECT_EQ(Same.Data, Source);
        }

        const Injected R = InjectExif(Source, kNewExif);
        ASSERT_TRUE(R.Ok);
        const jpegtest::Structure After = jpegtest::Parse(R.Data);
        ASSERT_TRUE(After.Valid);
        EXPECT_EQ(After.Tail, Before.Tail);
        EXPECT_EQ(Without(After.Segments, jpegtest::IsExif), Without(Before.Segments, jpegtest::IsExif));
        const auto Exifs = Without(After.Segments, [](const Segment& S) { return !jpegtest::IsExif(S); });
        ASSERT_EQ(Exifs.size(), 1u);
        EXPECT_EQ(Exifs[0].Payload, kNewExif);
        qmtest::WriteFileBytes(Dir.File(std::filesystem::path(File).filename().string()), R.Data);
    }

    REQUIRE_TOOL("exiftool");
    const std::string Json = ExiftoolJson(Dir.Path(), "-IFD0:ImageDescription -Error");
    EXPECT_EQ(Occurrences(Json, "\"ImageDescription\": \"new description\""), Files.size()) << Json;
    EXPECT_EQ(Occurrences(Json, "\"Error\""), 0u) << Json;
    if (qmtest::ToolAvailable("exiv2")) {
        for (const std::string& File : Files) {
            int Status = -1;
            qmtest::Exiv2Lines(Dir.File(std::filesystem::path(File).filename().string()), "-q -pa", &Status);
            EXPECT_EQ(Status, 0) << File;
        }
    }
}

// The record read from a picture's own EXIF block, injected back, edits that block: every sample
// block is taken (none is too large any more) and the tools read the same values.
TEST(JpegInject, SamplePicturesKeepTheirEXIFThroughTheRecordReadFromIt) {
    const std::vector<std::string> Files = SamplePictures();
    if (Files.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    qmtest::TempDir InDir, OutDir;
    size_t Written = 0;
    for (const std::string& File : Files) {
        SCOPED_TRACE(File);
        const Bytes Source = qmtest::ReadFileBytes(File);
        const jpegtest::Structure Before = jpegtest::Parse(Source);
        Bytes OwnExif;
        for (const Segment& S : Before.Segments)
            if (jpegtest::IsExif(S) && OwnExif.empty()) OwnExif = S.Payload;
        if (OwnExif.empty()) continue;
        TIOParamsVals Params(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(OwnExif.data(), int32_t(OwnExif.size()), Params));
        const Injected R = RunInjection(Source, [&](plat::TStream& In, plat::TStream& Out, TProgressRec& P) {
            return VLJpegInjectEXIF(In, Out, Params, P);
        });
        ASSERT_TRUE(R.Ok);
        const jpegtest::Structure After = jpegtest::Parse(R.Data);
        EXPECT_EQ(After.Tail, Before.Tail);
        EXPECT_EQ(Without(After.Segments, jpegtest::IsExif), Without(Before.Segments, jpegtest::IsExif));
        const std::string Name = std::filesystem::path(File).filename().string();
        qmtest::WriteFileBytes(InDir.File(Name), Source);
        qmtest::WriteFileBytes(OutDir.File(Name), R.Data);
        ++Written;
    }
    ASSERT_GT(Written, 0u);

    REQUIRE_TOOL("exiftool");
    const std::string Tags = "-IFD0:Make -IFD0:Model -ExifIFD:DateTimeOriginal";
    EXPECT_EQ(ExiftoolJson(OutDir.Path(), Tags), ExiftoolJson(InDir.Path(), Tags));
    EXPECT_EQ(Occurrences(ExiftoolJson(OutDir.Path(), "-Error"), "\"Error\""), 0u);
}

TEST(JpegInject, SamplePicturesReceiveIptcThatExiftoolReads) {
    const std::vector<std::string> Files = SamplePictures();
    if (Files.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    TVLIPTCInfoList List;
    List.AddStringItem(2, 120, "Harbour at dawn");
    List.AddStringItem(2, 25, "boats");
    List.AddStringItem(2, 25, "sea");
    List.AddStringItem(2, 80, "R. Smith");
    qmtest::TempDir InDir, OutDir;
    for (const std::string& File : Files) {
        SCOPED_TRACE(File);
        const Bytes Source = qmtest::ReadFileBytes(File);
        const Injected R = InjectIPTC(Source, List);
        ASSERT_TRUE(R.Ok);
        const jpegtest::Structure Before = jpegtest::Parse(Source), After = jpegtest::Parse(R.Data);
        ASSERT_TRUE(After.Valid);
        EXPECT_EQ(After.Tail, Before.Tail);
        // the XMP packet follows the datasets (below); everything else stays
        auto IsApp13OrXmp = [](const Segment& S) { return S.Marker == 0xED || jpegtest::IsXmp(S); };
        EXPECT_EQ(Without(After.Segments, IsApp13OrXmp), Without(Before.Segments, IsApp13OrXmp));
        const std::string Name = std::filesystem::path(File).filename().string();
        qmtest::WriteFileBytes(InDir.File(Name), Source);
        qmtest::WriteFileBytes(OutDir.File(Name), R.Data);
    }

    REQUIRE_TOOL("exiftool");
    const std::string Json = ExiftoolJson(OutDir.Path(), "-IPTC:Caption-Abstract -IPTC:Keywords -IPTC:By-line -Error");
    EXPECT_EQ(Occurrences(Json, "\"Caption-Abstract\": \"Harbour at dawn\""), Files.size()) << Json;
    EXPECT_EQ(Occurrences(Json, "\"Keywords\": [\"boats\",\"sea\"]"), Files.size()) << Json;
    EXPECT_EQ(Occurrences(Json, "\"By-line\": \"R. Smith\""), Files.size()) << Json;
    EXPECT_EQ(Occurrences(Json, "\"Error\""), 0u) << Json;
    // the other Photoshop resources read the same
    const std::string Tags = "-Photoshop:all --Photoshop:IPTCDigest";
    EXPECT_EQ(ExiftoolJson(OutDir.Path(), Tags), ExiftoolJson(InDir.Path(), Tags));
    // a reader that prefers the XMP packet where the digest matches sees the new keywords too
    const std::string Mwg = ExiftoolJson(OutDir.Path(), "-use MWG -MWG:Keywords");
    EXPECT_EQ(Occurrences(Mwg, "\"Keywords\": [\"boats\",\"sea\"]"), Files.size()) << Mwg;
}

// --- Photoshop resources split over APP13 segments ------------------------------------------------

// The payloads of the APP13 segments, in order.
std::vector<Bytes> App13Payloads(const Bytes& Data) {
    std::vector<Bytes> Out;
    for (const Segment& S : jpegtest::Parse(Data).Segments)
        if (S.Marker == 0xED) Out.push_back(S.Payload);
    return Out;
}

// The keywords (2:25) the JPEG reader shows of Data.
std::vector<std::string> KeywordsOf(const Bytes& Data) {
    const std::unique_ptr<TIOParamsVals> Record = RecordOf(Data);
    std::vector<std::string> Out;
    const TVLIPTCInfoList& L = *Record->IPTC_Info;
    for (int32_t i = 0; i < L.GetCount(); ++i)
        if (L.GetRecordNumber(i) == 2 && L.GetDataSet(i) == 25) Out.push_back(L.GetStrings(i));
    return Out;
}

std::string Keyword(int n) { return "keyword_number_" + std::to_string(n) + "_padding_padding_padding_padding_x"; }

constexpr int kManyKeywords = 1400;

// A resource block (IPTC, resolution, digest) written over Photoshop segments cut at the given
// offsets of the block, with what the reader shows of it and what an added keyword makes of it:
// a block that continues in the Photoshop segments after it (another segment between them or not)
// is one stream, read whole and written back into one segment (it fits), the other segments in
// their places; one whose continuation is cut short is damaged: the reader shows the datasets
// that are whole, the IPTC edit is refused.
TEST(JpegInject, IptcSplitOverSegmentsByteForByte) {
    REQUIRE_TOOL("md5sum");
    const Bytes Own = Concat({{0x1C, 2, 120, 0, 3}, Text("old"), {0x1C, 2, 25, 0, 2}, Text("k1")});
    const Bytes Block = Concat({Resource(0x0404, Own), kResolution, kDigest});
    const Bytes Edited = Concat({Own, {0x1C, 2, 25, 0, 2}, Text("k2")});
    const Bytes Written = Concat({kSignature, Resource(0x0404, Edited), kResolution, Resource(0x0425, Md5sum(Edited))});
    const Segment Com{0xFE, Text("between")};
    struct Case {
        const char* Name;
        std::vector<size_t> Cuts;  // offsets of the block where a segment ends
        bool ComBetween;           // a COM segment between the first two
        size_t CutShort;           // bytes of the last segment's resources left (0: all)
        int32_t Shown;             // datasets the reader shows
    };
    const Case Cases[] = {
        {"cut inside the IPTC data", {20}, false, 0, 2},
        {"cut inside the header of the next resource", {Resource(0x0404, Own).size() + 3}, false, 0, 2},
        {"cut inside the IPTC resource's header, and in its data", {6, 17}, false, 0, 2},
        {"cut between the IPTC data and its pad byte", {Resource(0x0404, Own).size() - 1}, false, 0, 2},
        {"a COM segment between: the continuation all the same", {20}, true, 0, 2},
        {"the continuation cut short", {20}, false, 5, 1},
    };
    const Segment J{0xE0, kJfif};
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        std::vector<Segment> Front = {J};
        size_t From = 0;
        std::vector<size_t> Ends = T.Cuts;
        Ends.push_back(Block.size());
        for (size_t End : Ends) {
            if (Front.size() == 2 && T.ComBetween) Front.push_back(Com);
            Front.push_back({0xED, Concat({kSignature, Bytes(Block.begin() + long(From), Block.begin() + long(End))})});
            From = End;
        }
        if (T.CutShort) Front.back().Payload.resize(kSignature.size() + T.CutShort);
        const Bytes Source = Compose(Front);
        const std::unique_ptr<TIOParamsVals> Read = RecordOf(Source);
        TVLIPTCInfoList& L = *Read->IPTC_Info;
        EXPECT_EQ(L.GetCount(), T.Shown);
        EXPECT_EQ(L.GetStrings(0), "old");
        L.AddStringItem(2, 25, "k2");
        const Injected R = InjectIPTC(Source, L);
        if (T.Shown < 2) {
            EXPECT_FALSE(R.Ok);
            EXPECT_TRUE(R.Data.empty());
            continue;
        }
        ASSERT_TRUE(R.Ok);
        bool RestUnchanged = false;
        std::vector<Segment> Expected = {J, {0xED, Written}};
        if (T.ComBetween) Expected.push_back(Com);
        EXPECT_EQ(FrontOf(R.Data, RestUnchanged), Expected);
        EXPECT_TRUE(RestUnchanged);
    }
}

// A camera picture to which exiftool gave 1400 keywords, a caption, a city (in the IPTC and the
// XMP packet), two more image resources after the IPTC one and the IPTC digest: their resource
// block is too large for one segment, so exiftool writes it over two consecutive APP13 segments,
// the IPTC resource crossing from the first into the second. Empty when the tool or the sample
// is absent.
Bytes SplitIptcPicture(const qmtest::TempDir& Dir) {
    const std::string Sample = qmtest::FixturePath("jpeg/camera/Canon_40D.jpg");
    if (Sample.empty() || !qmtest::ToolAvailable("exiftool")) return {};
    std::string Args;
    for (int n = 1; n <= kManyKeywords; ++n) Args += "-IPTC:Keywords+=" + Keyword(n) + "\n";
    Args +=
        "-IPTC:Caption-Abstract=old caption\n-IPTC:City=Lyon\n-XMP-photoshop:City=Lyon\n"
        "-Photoshop:CopyrightFlag=True\n-Photoshop:URL=http://example.com/x\n-Photoshop:IPTCDigest=new\n";
    const std::string ArgFile = Dir.File("args.txt"), File = Dir.File("split.jpg");
    qmtest::WriteFileBytes(ArgFile, Text(Args));
    qmtest::CopyWritable(Sample, File);
    if (qmtest::ExiftoolWrite(File, "-@ " + qmtest::ShellQuoted(ArgFile)) != 0) return {};
    return qmtest::ReadFileBytes(File);
}

// exiftool's validation messages of a file, without the line that names the file.
std::vector<std::string> ValidationOf(const std::string& File) {
    const auto All = qmtest::ExiftoolValidation(File);
    return All.empty() ? std::vector<std::string>{} : All.begin()->second;
}

// Edits of such a picture through the library's file editor, as Save Changes makes them: an EXIF
// edit leaves the Photoshop segments as they are; an IPTC edit writes the whole resource block
// back over as many segments as it needs, every other resource and dataset kept, and the tools
// see only the edited tag and the digest change. A second save without change writes nothing new.
TEST(JpegInject, IptcSplitOverSegmentsIsReadAndEditedWhole) {
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Dir;
    const Bytes Source = SplitIptcPicture(Dir);
    if (Source.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    const std::vector<Bytes> OldApp13 = App13Payloads(Source);
    ASSERT_EQ(OldApp13.size(), 2u) << "exiftool no longer splits the block";
    ASSERT_EQ(OldApp13[0].size(), VLJPEG_MAX_SEGMENT_PAYLOAD);

    // The reader shows the datasets of the whole block.
    std::vector<std::string> Expected;
    for (int n = 1; n <= kManyKeywords; ++n) Expected.push_back(Keyword(n));
    ASSERT_EQ(KeywordsOf(Source), Expected);

    const auto AddKeyword = [](TIOParamsVals& P) { P.IPTC_Info->AddStringItem(2, 25, "added"); };
    const auto SetCaption = [](TIOParamsVals& P) {
        P.IPTC_Info->SetStrings(P.IPTC_Info->IndexOf(2, 120), "new caption");
    };
    const auto SetCity = [](TIOParamsVals& P) { P.IPTC_Info->SetStrings(P.IPTC_Info->IndexOf(2, 90), "Paris"); };
    const std::set<std::string> Digests = {"File:CurrentIPTCDigest", "Photoshop:IPTCDigest"};
    struct Case {
        const char* Name;
        bool Exif;
        std::function<void(TIOParamsVals&)> Edit;
        std::set<std::string> Changed;  // the tags exiftool reads differently after the edit
        std::vector<std::string> Keywords;
    };
    std::vector<std::string> WithAdded = Expected;
    WithAdded.push_back("added");
    auto Plus = [&](std::set<std::string> Tags) {
        Tags.insert(Digests.begin(), Digests.end());
        return Tags;
    };
    const Case Cases[] = {
        // (the grown directory moves; the thumbnail stays where it is)
        {"EXIF artist", true, [](TIOParamsVals& P) { P.EXIF_Artist = "Some One"; }, {"IFD0:Artist"}, Expected},
        {"a keyword added", false, AddKeyword, Plus({"IPTC:Keywords"}), WithAdded},
        {"the caption changed", false, SetCaption, Plus({"IPTC:Caption-Abstract"}), Expected},
        {"the city changed, and its XMP counterpart", false, SetCity, Plus({"IPTC:City", "XMP-photoshop:City"}),
         Expected},
    };
    const std::string Original = Dir.File("original.jpg");
    qmtest::WriteFileBytes(Original, Source);
    const qmtest::TExiftoolDump Before = qmtest::ExiftoolStoredTags(Original);
    const std::vector<std::string> Validation = ValidationOf(Original);
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        const std::string File = Dir.File("edit.jpg");
        qmtest::WriteFileBytes(File, Source);
        const std::unique_ptr<TIOParamsVals> Baseline = RecordOf(Source);
        TIOParamsVals Params(nullptr);
        Params.Assign(*Baseline);
        T.Edit(Params);
        TProgressRec Progress;
        ASSERT_TRUE(VLJpegInjectMetadataFile(File, *Baseline, Params, T.Exif, !T.Exif, Progress))
            << Progress.AbortReason;
        const Bytes After = qmtest::ReadFileBytes(File);
        const std::vector<Bytes> NewApp13 = App13Payloads(After);
        if (T.Exif) {
            EXPECT_EQ(NewApp13, OldApp13);
        } else {
            ASSERT_EQ(NewApp13.size(), 2u);
            for (const Bytes& P : NewApp13) EXPECT_TRUE(jpegtest::StartsWith(P, std::string("Photoshop 3.0\0", 14)));
        }
        EXPECT_EQ(KeywordsOf(After), T.Keywords);
        EXPECT_EQ(qmtest::DumpDifferences(Before, qmtest::ExiftoolStoredTags(File)), T.Changed);
        EXPECT_EQ(ValidationOf(File), Validation);
        std::string Joined;
        for (const std::string& K : T.Keywords) Joined += (Joined.empty() ? "" : "|") + K;
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-sep '|' -IPTC:Keywords"), Joined);

        // Saved again as read, with nothing changed: the file stays byte for byte.
        const std::unique_ptr<TIOParamsVals> Again = RecordOf(After);
        TIOParamsVals Same(nullptr);
        Same.Assign(*Again);
        ASSERT_TRUE(VLJpegInjectMetadataFile(File, *Again, Same, true, true, Progress)) << Progress.AbortReason;
        EXPECT_EQ(qmtest::ReadFileBytes(File), After);
    }
}

// The same picture with its second Photoshop segment cut short, so that the IPTC resource runs
// past the last segment: the reader shows the datasets that are whole and nothing else; an EXIF
// edit keeps the segments, an IPTC edit is refused and leaves the file as it was.
TEST(JpegInject, IptcSplitOverSegmentsWithTheContinuationCut) {
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Dir;
    const Bytes Whole = SplitIptcPicture(Dir);
    if (Whole.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    jpegtest::Structure S = jpegtest::Parse(Whole);
    std::vector<Segment> Front;
    bool Second = false;
    for (Segment Seg : S.Segments) {
        if (Seg.Marker == 0xED && Second) Seg.Payload.resize(5000);
        Second = Second || Seg.Marker == 0xED;
        Front.push_back(Seg);
    }
    Bytes Cut = {0xFF, 0xD8};
    for (const Segment& Seg : Front) Cut = Concat({Cut, SegmentBytes(Seg)});
    Cut = Concat({Cut, S.Tail});
    ASSERT_TRUE(jpegtest::Parse(Cut).Valid);

    const std::vector<std::string> Read = KeywordsOf(Cut);
    EXPECT_GT(Read.size(), 1000u);
    EXPECT_LT(Read.size(), size_t(kManyKeywords));
    for (size_t k = 0; k < Read.size(); ++k) EXPECT_EQ(Read[k], Keyword(int(k) + 1));
    // The read says it took only part of them.
    EXPECT_EQ(RecordOf(Cut)->IPTC_Info->ReadInPart,
              "its Photoshop resources run past the end of the last Photoshop segment");
    EXPECT_EQ(RecordOf(Whole)->IPTC_Info->ReadInPart, "");

    const std::string File = Dir.File("cut.jpg");
    for (const bool Exif : {true, false}) {
        SCOPED_TRACE(Exif ? "EXIF edit" : "IPTC edit");
        qmtest::WriteFileBytes(File, Cut);
        const std::unique_ptr<TIOParamsVals> Baseline = RecordOf(Cut);
        TIOParamsVals Params(nullptr);
        Params.Assign(*Baseline);
        Params.EXIF_Artist = "Some One";
        Params.IPTC_Info->AddStringItem(2, 25, "added");
        std::atomic<bool> Aborted{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Aborted;
        TVLJpegMetadataPart Refused = TVLJpegMetadataPart::None;
        const bool Ok = VLJpegInjectMetadataFile(File, *Baseline, Params, Exif, !Exif, Progress, &Refused);
        const Bytes After = qmtest::ReadFileBytes(File);
        if (Exif) {
            ASSERT_TRUE(Ok) << Progress.AbortReason;
            EXPECT_EQ(App13Payloads(After), App13Payloads(Cut));
        } else {
            EXPECT_FALSE(Ok);
            EXPECT_EQ(Refused, TVLJpegMetadataPart::IPTC);
            EXPECT_EQ(Progress.AbortReason,
                      "damaged Photoshop resources: a resource runs past the last Photoshop segment, so the IPTC "
                      "data shown are only those before it");
            EXPECT_EQ(After, Cut);
        }
    }
}

}  // namespace

namespace {

// --- bytes between segments ------------------------------------------------------------------------

// djpeg's exit status on Data (0; 2 for warnings, such as stray bytes; 1 when it cannot decode
// it) and, unless 1, its picture (the PNM output).
int DjpegPicture(const Bytes& Data, Bytes& Picture) {
    qmtest::TempDir Dir;
    const std::string In = Dir.File("in.jpg"), Out = Dir.File("out.pnm");
    qmtest::WriteFileBytes(In, Data);
    const int Rc = qmtest::RunCommand("djpeg -pnm -outfile '" + Out + "' '" + In + "' 2>/dev/null");
    Picture = Rc == 1 ? Bytes{} : qmtest::ReadFileBytes(Out);
    return Rc;
}

const Bytes kFill = {0xFF, 0xFF, 0xFF};
const Bytes kStray = Text(std::string("City\0", 5));

// SOI, the pieces of Front (segments, or with Marker 0 bytes as they are), then the picture's
// tables, Gaps[k] (when given) before table k and the last one before the picture data.
Bytes Lay(const std::vector<Segment>& Front, const std::vector<Bytes>& Gaps = {}) {
    Bytes Out = {0xFF, 0xD8};
    for (const Segment& S : Front) Out = Concat({Out, S.Marker == 0 ? S.Payload : SegmentBytes(S)});
    const auto& Base = BasePicture();
    for (size_t k = 0; k <= Base.Tables.size(); ++k) {
        if (k < Gaps.size()) Out = Concat({Out, Gaps[k]});
        if (k < Base.Tables.size()) Out = Concat({Out, SegmentBytes(Base.Tables[k])});
    }
    return Concat({Out, Base.Tail});
}

// Segments and the bytes between them as some files hold them: fill bytes (legal before a marker)
// and stray bytes (decoders pass over them with a warning) before, between and after metadata
// segments, some of which an edit drops (a second EXIF segment; Photoshop segments that a small
// resource block was split over, written back into one), and around the tables. Every edit through
// the file editor (EXIF, IPTC, both) and the EXIF block injection keeps the picture part byte for
// byte, from the first marker after the metadata segments, and the file reads and decodes as
// before with the edits; a second save of what was read writes the same bytes.
TEST(JpegInject, FillAndStrayBytesBetweenSegmentsKeepThePicture) {
    REQUIRE_TOOL("djpeg");
    const Bytes Own = Concat({{0x1C, 2, 120, 0, 3}, Text("old"), {0x1C, 2, 25, 0, 2}, Text("k1")});
    const Bytes Block = Concat({Resource(0x0404, Own), kResolution});
    auto Ps = [&](size_t From, size_t To) {
        return Segment{0xED, Concat({kSignature, Bytes(Block.begin() + long(From), Block.begin() + long(To))})};
    };
    const Segment J{0xE0, kJfif}, E1{0xE1, ExifBlock("old description")}, E2{0xE1, ExifBlock("second description")};
    const Segment P1 = Ps(0, 10), P2 = Ps(10, 30), P3 = Ps(30, Block.size()), Whole = Ps(0, Block.size());
    const Segment Fill{0, kFill}, Stray{0, kStray};
    const size_t Tables = BasePicture().Tables.size();
    struct Case {
        const char* Name;
        std::vector<Segment> Front;
        std::vector<Bytes> Gaps;
    };
    const Case Cases[] = {
        {"fill, the second EXIF segment, stray", {J, E1, Fill, E2, Stray, P1, P2, P3}, {}},
        {"stray, the second EXIF segment, fill", {J, E1, Stray, E2, Fill, P1, P2, P3}, {}},
        {"fill before and stray after the second Photoshop segment", {J, E1, P1, Fill, P2, Stray, P3}, {}},
        {"fill and stray around every Photoshop segment",
         {J, E1, Fill, P1, Stray, Fill, P2, Stray, Fill, P3, Stray},
         {}},
        {"stray then fill after the last Photoshop segment", {J, E1, P1, P2, P3, Stray, Fill}, {}},
        {"fill right after SOI, stray after the JFIF segment", {Fill, J, Stray, E1, P1, P2, P3}, {}},
        {"no Photoshop segment yet, stray bytes before the tables", {J, Fill, E1, Stray}, {}},
        {"fill and stray between the tables and before the scan",
         {J, E1, Fill, E2, Stray, P1, P2, P3},
         [&] {
             std::vector<Bytes> Gaps(Tables + 1);
             Gaps[0] = Concat({kStray, kFill});
             Gaps[1] = kStray;
             Gaps[2] = kFill;
             Gaps[Tables] = Concat({kStray, kFill});
             return Gaps;
         }()},
        {"a whole Photoshop segment between fill and stray", {J, E1, Fill, Whole, Stray}, {}},
    };
    enum class Edit { Exif, Iptc, Both, ExifBlock };
    const std::pair<Edit, const char*> Edits[] = {
        {Edit::Exif, "EXIF"}, {Edit::Iptc, "IPTC"}, {Edit::Both, "both"}, {Edit::ExifBlock, "EXIF block"}};
    qmtest::TempDir Dir;
    for (const Case& T : Cases) {
        const Bytes Source = Lay(T.Front, T.Gaps);
        Bytes Picture;
        ASSERT_NE(DjpegPicture(Source, Picture), 1) << T.Name;
        const Bytes Part = jpegtest::PicturePart(Source);
        ASSERT_FALSE(Part.empty()) << T.Name;
        for (const auto& [Kind, EditName] : Edits) {
            SCOPED_TRACE(std::string(T.Name) + ", " + EditName);
            const std::unique_ptr<TIOParamsVals> Baseline = RecordOf(Source);
            ASSERT_EQ(Baseline->EXIF_ImageDescription, "old description");
            Bytes After;
            if (Kind == Edit::ExifBlock) {
                const Injected R = InjectExif(Source, kNewExif);
                ASSERT_TRUE(R.Ok);
                After = R.Data;
            } else {
                const bool Exif = Kind != Edit::Iptc, Iptc = Kind != Edit::Exif;
                const std::string File = Dir.File("layout.jpg");
                qmtest::WriteFileBytes(File, Source);
                TIOParamsVals Params(nullptr);
                Params.Assign(*Baseline);
                if (Exif) Params.EXIF_ImageDescription = "new description";
                if (Iptc) {
                    Params.IPTC_Info->Clear();
                    Params.IPTC_Info->AddStringItem(2, 120, "new caption");
                    Params.IPTC_Info->AddStringItem(2, 25, "k1");
                }
                TProgressRec Progress;
                ASSERT_TRUE(VLJpegInjectMetadataFile(File, *Baseline, Params, Exif, Iptc, Progress))
                    << Progress.AbortReason;
                After = qmtest::ReadFileBytes(File);
                // The same edit saved again as read: the same bytes.
                const std::unique_ptr<TIOParamsVals> Again = RecordOf(After);
                TIOParamsVals Same(nullptr);
                Same.Assign(*Again);
                ASSERT_TRUE(VLJpegInjectMetadataFile(File, *Again, Same, Exif, Iptc, Progress)) << Progress.AbortReason;
                EXPECT_EQ(qmtest::ReadFileBytes(File), After);
            }
            EXPECT_EQ(jpegtest::PicturePart(After), Part);
            Bytes Decoded;
            EXPECT_NE(DjpegPicture(After, Decoded), 1);
            EXPECT_EQ(Decoded, Picture);
            const std::unique_ptr<TIOParamsVals> Read = RecordOf(After);
            EXPECT_EQ(Read->EXIF_ImageDescription, Kind == Edit::Iptc ? "old description" : "new description");
            const TVLIPTCInfoList& L = *Read->IPTC_Info;
            const bool HadIptc =
                std::any_of(T.Front.begin(), T.Front.end(), [](const Segment& S) { return S.Marker == 0xED; });
            const std::string Caption = Kind == Edit::Iptc || Kind == Edit::Both ? "new caption" : HadIptc ? "old" : "";
            EXPECT_EQ(L.IndexOf(2, 120) >= 0 ? L.GetStrings(L.IndexOf(2, 120)) : "", Caption);
        }
    }
}

// --- Photoshop segments apart ----------------------------------------------------------------------

// A resource block (many keywords, then a caption, the resolution and the digest) split over two
// Photoshop segments with another segment between them, as no tool writes it but a file may hold
// it: the reader and the editor take the same resource stream, whatever lies between, so the
// reader shows every keyword and the caption, as it does with the two segments side by side (where
// a writer that groups segments puts them), and an edit of the caption writes the block back in
// the first segment's place with the other segment where it was. A continuation cut short is
// read up to the cut and an IPTC edit of it is refused with that reason.
TEST(JpegInject, PhotoshopSegmentsApartFormOneStream) {
    constexpr int kKeywords = 300;
    Bytes Own = {0x1C, 2, 0, 0, 2, 0, 4};
    for (int n = 0; n < kKeywords; ++n) {
        const std::string K = "kw" + std::to_string(n);
        Own = Concat({Own, {0x1C, 2, 25, 0, uint8_t(K.size())}, Text(K)});
    }
    Own = Concat({Own, {0x1C, 2, 120, 0, 7}, Text("caption")});
    const Bytes Block = Concat({kResolution, Resource(0x0404, Own), kDigest});
    const size_t Split = Block.size() / 2;  // inside the keywords
    const Segment First{0xED, Concat({kSignature, Bytes(Block.begin(), Block.begin() + long(Split))})};
    const Segment Second{0xED, Concat({kSignature, Bytes(Block.begin() + long(Split), Block.end())})};
    const Segment J{0xE0, kJfif};
    struct Case {
        const char* Name;
        Segment Between;  // Marker 0: none
        bool Cut;         // the continuation cut short
    };
    const Case Cases[] = {
        {"side by side", {0, {}}, false},
        {"a JFXX APP0 between", {0xE0, kJfxx}, false},
        {"an XMP APP1 between", {0xE1, kXmp}, false},
        {"an Adobe_CM APP13 between", {0xED, Text(std::string("Adobe_CM\0\0\0\0\0", 13))}, false},
        {"a COM between", {0xFE, Text("between")}, false},
        {"an XMP APP1 between, the continuation cut short", {0xE1, kXmp}, true},
    };
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        Segment Continuation = Second;
        if (T.Cut) Continuation.Payload.resize(Continuation.Payload.size() / 2);
        std::vector<Segment> Front = {J, First};
        if (T.Between.Marker != 0) Front.push_back(T.Between);
        Front.push_back(Continuation);
        const Bytes Source = Compose(Front);
        const std::unique_ptr<TIOParamsVals> Read = RecordOf(Source);
        const TVLIPTCInfoList& L = *Read->IPTC_Info;
        const std::vector<std::string> Keywords = KeywordsOf(Source);
        if (T.Cut) {
            EXPECT_GT(Keywords.size(), 0u);
            EXPECT_LT(Keywords.size(), size_t(kKeywords));
            EXPECT_LT(L.IndexOf(2, 120), 0);
        } else {
            ASSERT_EQ(Keywords.size(), size_t(kKeywords));
            EXPECT_EQ(Keywords.back(), "kw" + std::to_string(kKeywords - 1));
            ASSERT_GE(L.IndexOf(2, 120), 0);
            EXPECT_EQ(L.GetStrings(L.IndexOf(2, 120)), "caption");
        }
        // The same segments side by side read the same.
        std::vector<Segment> Grouped = {J, First, Continuation};
        if (T.Between.Marker != 0) Grouped.push_back(T.Between);
        EXPECT_EQ(KeywordsOf(Compose(Grouped)), Keywords);

        TVLIPTCInfoList Edited;
        Edited.Assign(&L);
        if (Edited.IndexOf(2, 120) >= 0)
            Edited.SetStrings(Edited.IndexOf(2, 120), "new caption");
        else
            Edited.AddStringItem(2, 120, "new caption");
        plat::TMemoryStream In, Out;
        In.WriteBuffer(Source.data(), int64_t(Source.size()));
        In.SetPosition(0);
        std::atomic<bool> Aborted{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Aborted;
        const bool Ok = VLJpegInjectIPTC(In, Out, Edited, Progress);
        if (T.Cut) {
            EXPECT_FALSE(Ok);
            EXPECT_EQ(Out.Size(), 0);
            EXPECT_EQ(Progress.AbortReason,
                      "damaged Photoshop resources: a resource runs past the last Photoshop segment, so the IPTC "
                      "data shown are only those before it");
            continue;
        }
        ASSERT_TRUE(Ok) << Progress.AbortReason;
        const auto* p = static_cast<const uint8_t*>(Out.Memory());
        const Bytes After(p, p + Out.Size());
        EXPECT_EQ(KeywordsOf(After), Keywords);
        const std::unique_ptr<TIOParamsVals> Again = RecordOf(After);
        EXPECT_EQ(Again->IPTC_Info->GetStrings(Again->IPTC_Info->IndexOf(2, 120)), "new caption");
        bool RestUnchanged = false;
        const std::vector<Segment> Written = FrontOf(After, RestUnchanged);
        EXPECT_TRUE(RestUnchanged);
        // The block fits one segment now: the first one's place; the other segment stays.
        std::vector<Segment> Expected = {J, Written.size() > 1 ? Written[1] : Segment{}};
        if (T.Between.Marker != 0) Expected.push_back(T.Between);
        EXPECT_EQ(Written, Expected);
        ASSERT_GT(Written.size(), 1u);
        EXPECT_TRUE(jpegtest::StartsWith(Written[1].Payload, std::string("Photoshop 3.0\0", 14)));
    }
}

// djpeg's picture of the JPEG data (its PNM output); empty when it cannot decode them.
Bytes DjpegOf(const Bytes& Data) {
    qmtest::TempDir Dir;
    const std::string In = Dir.File("in.jpg"), Out = Dir.File("out.pnm");
    qmtest::WriteFileBytes(In, Data);
    if (qmtest::RunCommand("djpeg -pnm -outfile '" + Out + "' '" + In + "' 2>/dev/null") == 1) return {};
    return qmtest::ReadFileBytes(Out);
}

// A camera picture (without XMP of its own) given an XMP packet after the frame header, where some
// cameras write their rating, holding the counterparts of a caption, keywords and a copyright: an
// edit of each, and of all three, is saved into that packet in its place, every other segment and
// the picture data stay, and the picture decodes as before.
TEST(JpegInject, AnXmpPacketAfterTheFrameHeaderTakesTheEditsOfItsCounterparts) {
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL("exiftool");
    const std::string Camera = qmtest::FixturePath("jpeg/camera/Canon_PowerShot_S40.jpg");
    if (Camera.empty()) GTEST_SKIP() << qmtest::kSamplesAbsent;
    const Bytes Plain = qmtest::ReadFileBytes(Camera);
    const jpegtest::Structure St = jpegtest::Parse(Plain);
    ASSERT_TRUE(St.Valid);
    const std::string Packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        " <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "   xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmp:Rating=\"3\">\n"
        "  <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">old caption</rdf:li></rdf:Alt></dc:description>\n"
        "  <dc:subject><rdf:Bag><rdf:li>old keyword</rdf:li></rdf:Bag></dc:subject>\n"
        "  <dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">old rights</rdf:li></rdf:Alt></dc:rights>\n"
        " </rdf:Description>\n</rdf:RDF></x:xmpmeta>\n" +
        std::string(400, ' ') + "\n<?xpacket end=\"w\"?>";
    // The camera's segments, then the XMP segment right after the frame header.
    Bytes Source = {0xFF, 0xD8};
    bool Placed = false;
    for (const Segment& S : St.Segments) {
        Source = Concat({Source, SegmentBytes(S)});
        if (S.Marker == 0xC0 || S.Marker == 0xC2) {
            Source = Concat({Source, SegmentBytes(CounterpartSegment(Packet))});
            Placed = true;
        }
    }
    ASSERT_TRUE(Placed);
    Source = Concat({Source, St.Tail});
    const Bytes Decoded = DjpegOf(Source);
    ASSERT_FALSE(Decoded.empty());

    struct Case {
        const char* Name;
        bool Caption, Keyword, Copyright;
    };
    const Case Cases[] = {
        {"caption", true, false, false},
        {"keyword", false, true, false},
        {"copyright", false, false, true},
        {"all three", true, true, true},
    };
    qmtest::TempDir Dir;
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        const std::string File = Dir.File("xmp-after-frame.jpg");
        qmtest::WriteFileBytes(File, Source);
        const std::unique_ptr<TIOParamsVals> Baseline = RecordOf(Source);
        ASSERT_NE(Baseline->XMP_Info.find("old rights"), std::string::npos);
        TIOParamsVals Params(nullptr);
        Params.Assign(*Baseline);
        TVLIPTCInfoList& L = *Params.IPTC_Info;
        if (T.Caption) L.AddStringItem(2, 120, "new caption");
        if (T.Keyword) L.AddStringItem(2, 25, "new keyword");
        if (T.Copyright) Params.EXIF_Copyright = "new rights";
        std::atomic<bool> Aborted{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Aborted;
        ASSERT_TRUE(VLJpegInjectMetadataFile(File, *Baseline, Params, T.Copyright, T.Caption || T.Keyword, Progress))
            << Progress.AbortReason;
        const Bytes After = qmtest::ReadFileBytes(File);
        EXPECT_EQ(DjpegOf(After), Decoded);
        // The XMP segment is still the first one after the frame header, and the scan as it was.
        const jpegtest::Structure Written = jpegtest::Parse(After);
        ASSERT_TRUE(Written.Valid);
        EXPECT_EQ(Written.Tail, St.Tail);
        for (size_t i = 0; i + 1 < Written.Segments.size(); ++i)
            if (Written.Segments[i].Marker == 0xC0 || Written.Segments[i].Marker == 0xC2) {
                EXPECT_TRUE(jpegtest::IsXmp(Written.Segments[i + 1]));
            }
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-xmp:Rating"), "3");
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-dc:Description"), T.Caption ? "new caption" : "old caption");
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-dc:Subject -sep /"),
                  T.Keyword ? "old keyword/new keyword" : "old keyword");
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-dc:Rights"), T.Copyright ? "new rights" : "old rights");
        if (T.Caption) {
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract"), "new caption");
        }
        if (T.Copyright) {
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-IFD0:Copyright"), "new rights");
        }
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IFD0:Model"), "Canon PowerShot S40");
    }
}

// A trailer after the end-of-image marker (a phone's, holding its capture time in a directory read
// from the end of the file) stays byte for byte through the file editor and each injection; a
// stream whose header no scan follows holds no picture and is refused with the reader's reason.
TEST(JpegInject, TrailersAfterTheEndOfTheImageStayAndAStreamWithoutScanIsRefused) {
    const Bytes Data = Text("1702034321000");
    const Bytes Block = Concat({{0, 0, 0x01, 0x0A}, {14, 0, 0, 0}, Text("Image_UTC_Data"), Data});
    const Bytes Directory = Concat({Text("SEFH"),
                                    {0x6B, 0, 0, 0},
                                    {1, 0, 0, 0},
                                    {0, 0, 0x01, 0x0A},
                                    {uint8_t(Block.size()), 0, 0, 0},
                                    {uint8_t(Block.size()), 0, 0, 0}});
    const Bytes Trailer = Concat({Block, Directory, {uint8_t(Directory.size()), 0, 0, 0}, Text("SEFT")});
    const Bytes Source = Concat({Compose({{0xE0, kJfif}, {0xE1, kOldExif}}), Trailer});
    qmtest::TempDir Dir;
    const std::string File = Dir.File("trailer.jpg");
    for (int Path = 0; Path < 3; ++Path) {
        SCOPED_TRACE(Path == 0 ? "the file editor" : Path == 1 ? "the EXIF injection" : "the IPTC injection");
        const std::unique_ptr<TIOParamsVals> Baseline = RecordOf(Source);
        TIOParamsVals Params(nullptr);
        Params.Assign(*Baseline);
        Params.EXIF_ImageDescription = "edited";
        Params.IPTC_Info->AddStringItem(2, 120, "A caption");
        Bytes After;
        if (Path == 0) {
            qmtest::WriteFileBytes(File, Source);
            std::atomic<bool> Aborted{false};
            TProgressRec Progress;
            Progress.AbortFlag = &Aborted;
            ASSERT_TRUE(VLJpegInjectMetadataFile(File, *Baseline, Params, true, true, Progress))
                << Progress.AbortReason;
            After = qmtest::ReadFileBytes(File);
        } else {
            const Injected R = Path == 2
                                   ? InjectIPTC(Source, *Params.IPTC_Info)
                                   : RunInjection(Source, [&](plat::TStream& In, plat::TStream& Out, TProgressRec& P) {
                                         return VLJpegInjectEXIF(In, Out, Params, P);
                                     });
            ASSERT_TRUE(R.Ok);
            After = R.Data;
        }
        // the scan, the end-of-image marker and the trailer, byte for byte
        EXPECT_EQ(jpegtest::Parse(After).Tail, Concat({BasePicture().Tail, Trailer}));
    }
    // Without a scan: the tables and an end-of-image marker, or the data ending in the header.
    const Bytes Whole = Compose({{0xE0, kJfif}, {0xE1, kOldExif}});
    const Bytes Sos = {0xFF, 0xDA};
    const Bytes Head(Whole.begin(), std::search(Whole.begin(), Whole.end(), Sos.begin(), Sos.end()));
    for (const Bytes& NoScan : {Concat({Head, {0xFF, 0xD9}}), Head}) {
        plat::TMemoryStream In, Out;
        In.WriteBuffer(NoScan.data(), int64_t(NoScan.size()));
        In.SetPosition(0);
        std::atomic<bool> Aborted{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Aborted;
        TIOParamsVals Params(nullptr);
        Params.EXIF_Artist = "x";
        EXPECT_FALSE(VLJpegInjectEXIF(In, Out, Params, Progress));
        EXPECT_EQ(Progress.AbortReason, "JPEG datastream contains no image");
        EXPECT_EQ(Out.Size(), 0);
    }
}

// A source read as a stream (as a file is), which says it holds Missing bytes more than it gives (a
// file cut while it is copied).
class TPlainSource : public plat::TStream {
public:
    TPlainSource(Bytes Data, int64_t Missing) : FData(std::move(Data)), FMissing(Missing) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t n = std::clamp<int64_t>(int64_t(FData.size()) - FPos, 0, Count);
        if (n > 0) std::memcpy(Buffer, FData.data() + FPos, size_t(n));
        FPos += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
        FPos = Origin == plat::soBeginning ? Offset : Origin == plat::soCurrent ? FPos + Offset : Size() + Offset;
        return FPos;
    }
    int64_t Size() override { return int64_t(FData.size()) + FMissing; }

private:
    Bytes FData;
    int64_t FMissing;
    int64_t FPos = 0;
};

// The injection holds of a source read as a stream the header part and the first bytes of its
// picture data, and copies the rest after them: the copy is the one a source in memory gives, and
// a source that ends before its size is refused.
TEST(JpegInject, ASourceReadAsAStreamIsCopiedWholeOrRefusedWhenItEndsEarly) {
    Bytes Trailer(700000);
    uint32_t Seed = 7;
    for (uint8_t& b : Trailer) b = uint8_t((Seed = Seed * 1103515245 + 12345) >> 24);
    const Bytes Small = Compose({{0xE0, kJfif}, {0xE1, kOldExif}});
    const Bytes Large = Concat({Small, Trailer});
    for (const Bytes* Source : {&Small, &Large}) {
        SCOPED_TRACE(Source == &Small ? "small" : "large");
        for (const bool Exif : {true, false}) {
            SCOPED_TRACE(Exif ? "EXIF" : "IPTC");
            TVLIPTCInfoList List;
            List.AddStringItem(2, 120, "A caption");
            const auto Inject = [&](plat::TStream& In, plat::TStream& Out, TProgressRec& P) {
                return Exif ? VLJpegInjectEXIFBlock(In, Out, kNewExif.data(), kNewExif.size(), P)
                            : VLJpegInjectIPTC(In, Out, List, P);
            };
            const Injected InMemory = RunInjection(*Source, Inject);
            ASSERT_TRUE(InMemory.Ok);
            for (const int64_t Missing : {0, 1000}) {
                TPlainSource In(*Source, Missing);
                plat::TMemoryStream Out;
                std::atomic<bool> Aborted{false};
                TProgressRec Progress;
                Progress.AbortFlag = &Aborted;
                const bool Ok = Inject(In, Out, Progress);
                const auto* M = static_cast<const uint8_t*>(Out.Memory());
                const Bytes Written(M, M + Out.Size());
                if (Missing == 0) {
                    ASSERT_TRUE(Ok) << Progress.AbortReason;
                    EXPECT_TRUE(Written == InMemory.Data);
                    continue;
                }
                EXPECT_FALSE(Ok);
                EXPECT_EQ(Progress.AbortReason, "the file could not be read to its end");
                // a source the check reads whole has nothing written
                if (Source == &Small) {
                    EXPECT_TRUE(Written.empty());
                }
                EXPECT_LT(Written.size(), InMemory.Data.size());
            }
        }
    }
}

// --- the check of the picture part ------------------------------------------------------------------

Bytes CheckSegment(uint8_t Marker, const std::string& Payload) { return SegmentBytes({Marker, Text(Payload)}); }

const Bytes kCheckSoi = {0xFF, 0xD8};

// The picture is every segment that is not metadata and everything from the first scan on, in
// order: metadata segments (APPn, COM) anywhere in the header, stray and fill bytes may change; the
// tables, the frame header, the JFIF and Adobe segments, their order and the scan may not.
TEST(JpegPictureCheck, AnEditKeepsThePictureOrIsToldWhy) {
    const Bytes Ps1 = CheckSegment(0xED, "Photoshop 3.0 one"), Ps2 = CheckSegment(0xED, "Photoshop 3.0 two");
    const Bytes Jfif = CheckSegment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    const Bytes Adobe = CheckSegment(0xEE, std::string("Adobe\0\144\0\0\0\0\1", 12));
    const Bytes Dqt = CheckSegment(0xDB, std::string(65, 'q')), Sof = CheckSegment(0xC0, std::string(15, 'f'));
    const Bytes Scan = {0xFF, 0xDA, 0, 2, 1, 2, 3, 0xFF, 0xD9};
    const Bytes Xmp = CheckSegment(0xE1, "http://ns.adobe.com/xap/1.0/ rating"),
                Xmp2 = CheckSegment(0xE1, "http://ns.adobe.com/xap/1.0/ rating and a caption");
    // A Photoshop segment between fill and stray bytes, and an XMP segment after the frame header.
    const Bytes Before = Concat({kCheckSoi, Jfif, Ps1, kFill, Ps2, kStray, Adobe, Dqt, Sof, Xmp, Scan});
    Bytes ScanChanged = Concat({kCheckSoi, Jfif, Ps2, Adobe, Dqt, Sof, Xmp, Scan});
    ScanChanged[ScanChanged.size() - 4] ^= 1;
    Bytes DqtChanged = Before;
    DqtChanged[2 + Jfif.size() + Ps1.size() + 3 + Ps2.size() + 5 + Adobe.size() + 10] ^= 1;
    const size_t ScanAt = Before.size() - Scan.size();
    struct Case {
        const char* Name;
        Bytes After;
        std::string Why;  // empty: kept
    };
    const Case Cases[] = {
        {"unchanged", Before, ""},
        {"the Photoshop segments rewritten, the stray bytes kept",
         Concat({kCheckSoi, Jfif, CheckSegment(0xED, "Photoshop 3.0 both"), kStray, Adobe, Dqt, Sof, Xmp, Scan}), ""},
        {"the stray and fill bytes dropped, an EXIF segment added",
         Concat({kCheckSoi, Jfif, CheckSegment(0xE1, "Exif"), Adobe, Dqt, Sof, Xmp, Scan}), ""},
        {"the XMP segment after the frame header rewritten",
         Concat({kCheckSoi, Jfif, Ps1, kFill, Ps2, kStray, Adobe, Dqt, Sof, Xmp2, Scan}), ""},
        {"the XMP segment moved before the tables, a comment between them",
         Concat({kCheckSoi, Jfif, Xmp2, Ps2, Adobe, CheckSegment(0xFE, "c"), Dqt, Sof, Scan}), ""},
        // The second segment dropped alone: its fill bytes and the stray bytes join into FF 43.
        {"fill and stray bytes joined", Concat({kCheckSoi, Jfif, Ps1, kFill, kStray, Adobe, Dqt, Sof, Xmp, Scan}),
         "the picture data would change: the marker 0x43 would stand where the segment of the marker 0xEE stands, "
         "the 3rd piece of the picture"},
        {"the JFIF segment dropped", Concat({kCheckSoi, Ps1, Ps2, Adobe, Dqt, Sof, Xmp, Scan}),
         "the picture data would change: the segment of the marker 0xEE would stand where the segment of the marker "
         "0xE0 stands, the 2nd piece of the picture"},
        {"the Adobe segment dropped", Concat({kCheckSoi, Jfif, Ps1, Ps2, Dqt, Sof, Xmp, Scan}),
         "the picture data would change: the segment of the marker 0xDB would stand where the segment of the marker "
         "0xEE stands, the 3rd piece of the picture"},
        {"the tables after the frame header", Concat({kCheckSoi, Jfif, Ps1, Ps2, Adobe, Sof, Dqt, Xmp, Scan}),
         "the picture data would change: the segment of the marker 0xC0 would stand where the segment of the marker "
         "0xDB stands, the 4th piece of the picture"},
        {"a table byte changed", DqtChanged,
         "the picture data would change: in the segment of the marker 0xDB at offset " +
             std::to_string(2 + Jfif.size() + Ps1.size() + 3 + Ps2.size() + 5 + Adobe.size()) +
             ", the bytes would differ at offset " +
             std::to_string(2 + Jfif.size() + Ps1.size() + 3 + Ps2.size() + 5 + Adobe.size() + 10)},
        {"a scan byte changed", ScanChanged,
         "the picture data would change: from the marker 0xDA at offset " + std::to_string(ScanAt) +
             " on, the bytes would differ at offset " + std::to_string(ScanAt + 5)},
        {"the end cut off", Bytes(Before.begin(), Before.end() - 2),
         "the picture data would change: from the marker 0xDA at offset " + std::to_string(ScanAt) +
             " on, 7 bytes would stand instead of 9"},
        {"a segment length past the end", Concat({kCheckSoi, Jfif, {0xFF, 0xE1, 0xFF, 0xFF}, Adobe, Dqt, Sof, Scan}),
         "the picture data would change: the marker 0xE1 would stand where the segment of the marker 0xEE stands, the "
         "3rd piece of the picture"},
        {"no longer a JPEG stream", Bytes(Before.begin() + 2, Before.end()),
         "the picture data would change: data without a JPEG start-of-image marker would stand where the "
         "start-of-image marker stands, the 1st piece of the picture"},
        {"bytes before the start-of-image marker", Concat({Text("lead"), Before}),
         "the picture data would change: up to the start-of-image marker, the bytes would differ at offset 0"},
    };
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        std::string Why;
        EXPECT_EQ(VLJpegPictureKept(Before.data(), Before.size(), T.After.data(), T.After.size(), Why), T.Why.empty());
        EXPECT_EQ(Why, T.Why);
    }
    // The reproducer from a fuzzer: one of four Photoshop segments dropped between its fill and
    // stray bytes, as the editor once did it.
    const Bytes Source =
        qmtest::ReadFileBytes(qmtest::TestDataPath("hostile/jpeg/ps-split-three-fill-then-stray-bytes.jpg"));
    ASSERT_EQ(Source.size(), 641u);
    Bytes Joined = Source;
    Joined.erase(Joined.begin() + 153, Joined.begin() + 153 + 2 + 165);  // the third APP13 segment
    std::string Why;
    EXPECT_TRUE(VLJpegPictureKept(Source.data(), Source.size(), Source.data(), Source.size(), Why));
    EXPECT_FALSE(VLJpegPictureKept(Source.data(), Source.size(), Joined.data(), Joined.size(), Why));
    EXPECT_EQ(Why,
              "the picture data would change: the marker 0x43 would stand where the segment of the marker 0xDB stands, "
              "the 3rd piece of the picture");
}

// An editor that copies the rest of its source unchanged holds of both streams only the header part
// and the first bytes of the picture data: the check of the parts given answers as the check of the
// whole streams, or says that it cannot (a header that runs into the rest).
TEST(JpegPictureCheck, StreamsGivenInPartAreJudgedAsTheWholeOnes) {
    const Bytes Jfif = CheckSegment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    const Bytes Dqt = CheckSegment(0xDB, std::string(65, 'q')), Sof = CheckSegment(0xC0, std::string(15, 'f'));
    Bytes Scan = {0xFF, 0xDA, 0, 2};
    for (int i = 0; i < 300; ++i) Scan.push_back(uint8_t(i * 7 % 251));
    Scan.insert(Scan.end(), {0xFF, 0xD9});
    const Bytes Ps = CheckSegment(0xED, "Photoshop 3.0 one");
    const Bytes Before = Concat({kCheckSoi, Jfif, Ps, kFill, kStray, Dqt, Sof, Scan});
    const size_t Header = Before.size() - Scan.size();
    Bytes ScanChanged = Before, DqtChanged = Before;
    ScanChanged[Header + 10] ^= 1;
    DqtChanged[Header - Sof.size() - 20] ^= 1;
    // a table whose length runs 256 bytes further, past the frame header into the picture data
    Bytes LongTable = Concat({kCheckSoi, Jfif, Dqt, Sof, Scan});
    LongTable[2 + Jfif.size() + 2] += 1;
    struct Case {
        const char* Name;
        Bytes After;
    };
    const Case Cases[] = {
        {"unchanged", Before},
        {"the Photoshop segment rewritten, an EXIF segment added",
         Concat({kCheckSoi, Jfif, CheckSegment(0xE1, "Exif"), CheckSegment(0xED, "Photoshop 3.0 a longer one"), Dqt,
                 Sof, Scan})},
        {"the stray and fill bytes dropped", Concat({kCheckSoi, Jfif, Ps, Dqt, Sof, Scan})},
        {"a scan byte changed", ScanChanged},
        {"a table byte changed", DqtChanged},
        {"the tables swapped", Concat({kCheckSoi, Jfif, Ps, Sof, Dqt, Scan})},
        {"the JFIF segment dropped", Concat({kCheckSoi, Ps, Dqt, Sof, Scan})},
        {"bytes before the start-of-image marker", Concat({Text("lead"), Before})},
        {"a table running into the picture data", LongTable},
        {"the end cut off", Bytes(Before.begin(), Before.end() - 2)},
    };
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        std::string WholeWhy;
        const bool Whole = VLJpegPictureKept(Before.data(), Before.size(), T.After.data(), T.After.size(), WholeWhy);
        // the bytes both streams end with, any of them the shared rest
        size_t Common = 0;
        while (Common < std::min(Before.size(), T.After.size()) &&
               Before[Before.size() - 1 - Common] == T.After[T.After.size() - 1 - Common])
            ++Common;
        const bool IntoTheData = T.After == LongTable;
        for (size_t Shared = 0; Shared <= Common; ++Shared) {
            SCOPED_TRACE("shared " + std::to_string(Shared));
            std::string Why;
            const std::optional<bool> Kept = VLJpegPictureKeptWithSharedRest(
                Before.data(), Before.size() - Shared, T.After.data(), T.After.size() - Shared, Shared, Why);
            // a rest within the picture data of both (after its marker and the two bytes the
            // shortest one keeps) leaves every header whole
            if (Shared == 0 || (!IntoTheData && Shared <= Scan.size() - 4)) {
                ASSERT_TRUE(Kept.has_value());
            }
            if (!Kept) continue;
            EXPECT_EQ(*Kept, Whole);
            EXPECT_EQ(Why.empty(), Whole);
        }
        if (IntoTheData) {
            std::string Why;
            EXPECT_FALSE(Whole);
            EXPECT_EQ(VLJpegPictureKeptWithSharedRest(Before.data(), Before.size() - 100, T.After.data(),
                                                      T.After.size() - 100, 100, Why),
                      std::nullopt);
        }
    }
    // Where a stream starts is told by its first hundred bytes or so: fewer given say nothing.
    std::string Why;
    EXPECT_EQ(VLJpegPictureKeptWithSharedRest(Before.data(), 60, Before.data(), 60, Before.size() - 60, Why),
              std::nullopt);
    const Bytes NoStart(400, 'x');
    EXPECT_EQ(VLJpegPictureKeptWithSharedRest(NoStart.data(), 90, NoStart.data(), 90, 310, Why), std::nullopt);
    ASSERT_TRUE(VLJpegPictureKeptWithSharedRest(NoStart.data(), 110, NoStart.data(), 110, 290, Why).has_value());
    EXPECT_TRUE(*VLJpegPictureKeptWithSharedRest(NoStart.data(), 110, NoStart.data(), 110, 290, Why));
}

}  // namespace
