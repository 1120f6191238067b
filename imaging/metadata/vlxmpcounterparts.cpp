/*
 * Compares two states of the EXIF fields or IPTC datasets, turns the differences into edits of XMP
 * properties, and has VLEditXMPPacket apply them to a packet. AddExifEdits and AddIptcEdits append
 * to one list, with the values already in their XMP form (trimmed texts, dates, rationals); for a
 * text, an empty value list means removal. The order of the list matters, because the editor skips
 * an edit when a later one names the same property.
 */
#include "imaging/metadata/vlxmpcounterparts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "imaging/core/vlbytes.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptccharset.h"
#include "imaging/metadata/vliptcinfolist.h"

namespace velbrin {

namespace {

struct TCounterpart {
    const char* Namespace;
    const char* Name;
    TXMPForm Form;
};

constexpr TCounterpart kTitle{VLXMPNamespaceDC, "title", TXMPForm::LangAlt};
// This one, kRights and kDateCreated are named because the EXIF edits and the IPTC edits both
// target them.
constexpr TCounterpart kDescription{VLXMPNamespaceDC, "description", TXMPForm::LangAlt};
constexpr TCounterpart kRights{VLXMPNamespaceDC, "rights", TXMPForm::LangAlt};
constexpr TCounterpart kDateCreated{VLXMPNamespacePhotoshop, "DateCreated", TXMPForm::Simple};

struct TIptcCounterpart {
    int32_t DataSet;  // of the application record (2)
    TCounterpart To;
};

const TIptcCounterpart kIptcCounterparts[] = {
    {5, kTitle},
    {120, kDescription},
    {25, {VLXMPNamespaceDC, "subject", TXMPForm::Bag}},
    {80, {VLXMPNamespaceDC, "creator", TXMPForm::Seq}},
    {116, kRights},
    {85, {VLXMPNamespacePhotoshop, "AuthorsPosition", TXMPForm::Simple}},
    {122, {VLXMPNamespacePhotoshop, "CaptionWriter", TXMPForm::Simple}},
    {40, {VLXMPNamespacePhotoshop, "Instructions", TXMPForm::Simple}},
    {90, {VLXMPNamespacePhotoshop, "City", TXMPForm::Simple}},
    {95, {VLXMPNamespacePhotoshop, "State", TXMPForm::Simple}},
    {101, {VLXMPNamespacePhotoshop, "Country", TXMPForm::Simple}},
    {103, {VLXMPNamespacePhotoshop, "TransmissionReference", TXMPForm::Simple}},
    {110, {VLXMPNamespacePhotoshop, "Credit", TXMPForm::Simple}},
    {115, {VLXMPNamespacePhotoshop, "Source", TXMPForm::Simple}},
    {10, {VLXMPNamespacePhotoshop, "Urgency", TXMPForm::Simple}},
    {15, {VLXMPNamespacePhotoshop, "Category", TXMPForm::Simple}},
    {20, {VLXMPNamespacePhotoshop, "SupplementalCategories", TXMPForm::Bag}},
    {100, {VLXMPNamespaceIptcCore, "CountryCode", TXMPForm::Simple}},
};
// These two stay out of the table because together they make up one XMP value; AddIptcEdits
// handles them after its loop.
constexpr int32_t kDateCreatedSet = 55, kTimeCreatedSet = 60;

// The texts of the application record's datasets DataSet, in list order, as UTF-8 by the list's
// character set.
std::vector<std::string> IptcValues(const TVLIPTCInfoList& List, int32_t DataSet) {
    // The character set is settled once per list, so two lists in different character sets can
    // still be compared by their UTF-8 texts.
    const bool Utf8 = VLIPTCDeclaresUTF8(List);
    std::vector<std::string> Values;
    for (int32_t i = 0; i < List.GetCount(); ++i)
        if (List.GetRecordNumber(i) == 2 && List.GetDataSet(i) == DataSet)
            Values.push_back(VLIPTCTextToUTF8(List.GetStrings(i), Utf8));
    return Values;
}

// A missing dataset and an empty one look the same to the caller.
std::string FirstOf(const std::vector<std::string>& Values) { return Values.empty() ? std::string() : Values.front(); }

bool Digits(const std::string& S, size_t At, size_t Count) {
    // A range past the end is false, so callers may test a text that is too short: a
    // four-character time fails Digits(Time, 0, 6) without being indexed.
    if (At + Count > S.size()) return false;
    for (size_t i = At; i < At + Count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(S[i]))) return false;
    return true;
}

// "CCYYMMDD" with "HHMMSS" or "HHMMSS+HHMM" as an XMP date; nullopt when they are not such texts.
std::optional<std::string> IptcDateTime(const std::string& Date, const std::string& Time) {
    if (Date.size() != 8 || !Digits(Date, 0, 8)) return std::nullopt;
    std::string Out = Date.substr(0, 4) + "-" + Date.substr(4, 2) + "-" + Date.substr(6, 2);
    // A date alone is a full result: "20240131" gives "2024-01-31".
    if (Time.empty()) return Out;
    if (!Digits(Time, 0, 6)) return std::nullopt;
    Out += "T" + Time.substr(0, 2) + ":" + Time.substr(2, 2) + ":" + Time.substr(4, 2);
    if (Time.size() == 6) return Out;
    if (Time.size() != 11 || (Time[6] != '+' && Time[6] != '-') || !Digits(Time, 7, 4)) return std::nullopt;
    // For "143005+0200" the pieces are "+02" and "00", so with the date above the result is
    // "2024-01-31T14:30:05+02:00".
    return Out + Time.substr(6, 3) + ":" + Time.substr(9, 2);
}

// "YYYY:MM:DD HH:MM:SS" as an XMP date; nullopt for another text.
std::optional<std::string> ExifDateTime(const std::string& S) {
    // The length test must come first, as it guards the direct indexing after it. Characters
    // beyond the 19th are ignored.
    if (S.size() < 19 || !Digits(S, 0, 4) || S[4] != ':' || !Digits(S, 5, 2) || S[7] != ':' || !Digits(S, 8, 2) ||
        S[10] != ' ' || !Digits(S, 11, 2) || S[13] != ':' || !Digits(S, 14, 2) || S[16] != ':' || !Digits(S, 17, 2))
        return std::nullopt;
    // The time already has its colons and is copied whole: "2024:01:31 14:30:05" becomes
    // "2024-01-31T14:30:05".
    return S.substr(0, 4) + "-" + S.substr(5, 2) + "-" + S.substr(8, 2) + "T" + S.substr(11, 8);
}

// The last member, the list of removed items, stays empty here; only array edits fill it.
void Add(std::vector<TXMPEdit>& Edits, const TCounterpart& To, std::vector<std::string> Values) {
    Edits.push_back({To.Namespace, To.Name, To.Form, std::move(Values), {}});
}

// A date keeps the time zone its counterpart had unless the edit gives one: the EXIF dates (and an
// IPTC time without its offset) have none, so that only the date and time change.
void AddDate(std::vector<TXMPEdit>& Edits, const TCounterpart& To, std::vector<std::string> Values) {
    Add(Edits, To, std::move(Values));
    // The editor heeds this flag only when it writes one value over one value of a simple
    // property, so it does no harm on a removal.
    Edits.back().KeepZone = true;
}

// A text that is empty once its blanks are gone removes the counterpart.
std::vector<std::string> TextValue(const std::string& S) {
    // The result is an empty list for a blank text, not a list with one empty string; " Paris "
    // gives one item, "Paris".
    const size_t First = S.find_first_not_of(" \t\r\n");
    if (First == std::string::npos) return {};
    return {S.substr(First, S.find_last_not_of(" \t\r\n") - First + 1)};
}

// The rational the EXIF block stores for the field, as XMP writes rationals ("num/den").
std::vector<std::string> RationalValue(uint16_t Tag, const TIOParamsVals& P) {
    // Going through the field's own EXIF encoder, instead of formatting the double here, gives XMP
    // the same numerator and denominator as the EXIF block. An unknown tag, an absent value or a
    // failed encoding gives an empty list, which removes the counterpart.
    const TExifField* F = VLFindExifField(TExifDir::Exif, Tag);
    if (!F) return {};
    const TExifValue V = F->Get(P);
    TExifEntryValue E;
    if (VLExifValueAbsent(*F, V) || !VLEncodeExifField(*F, V, /*Intel=*/true, 0, 1.0, E) || E.Bytes.size() < 8)
        return {};
    // The byte order flag must match the Intel argument given to the encoder above. The first four
    // bytes are the numerator, the next four the denominator: 28 and 10 give "28/10".
    const uint32_t Num = VLGetU32(E.Bytes.data(), true), Den = VLGetU32(E.Bytes.data() + 4, true);
    // The same 32 bits are read as signed for this kind, so 0xFFFFFFFF is written as -1.
    if (F->Kind == TExifKind::SRational) return {std::to_string(int32_t(Num)) + "/" + std::to_string(int32_t(Den))};
    return {std::to_string(Num) + "/" + std::to_string(Den)};
}

// B is the baseline and E the edited record. Each table pairs a pointer to a member with its XMP
// target, so a new field of a known kind needs only a new row.
void AddExifEdits(const TIOParamsVals& B, const TIOParamsVals& E, std::vector<TXMPEdit>& Edits) {
    struct TText {
        std::string TIOParamsVals::*Field;
        TCounterpart To;
    };
    const TText Texts[] = {
        {&TIOParamsVals::EXIF_ImageDescription, kDescription},
        {&TIOParamsVals::EXIF_Copyright, kRights},
        {&TIOParamsVals::EXIF_Make, {VLXMPNamespaceTIFF, "Make", TXMPForm::Simple}},
        {&TIOParamsVals::EXIF_Model, {VLXMPNamespaceTIFF, "Model", TXMPForm::Simple}},
        {&TIOParamsVals::EXIF_Software, {VLXMPNamespaceTIFF, "Software", TXMPForm::Simple}},
        {&TIOParamsVals::EXIF_UserComment, {VLXMPNamespaceEXIF, "UserComment", TXMPForm::LangAlt}},
    };
    // The raw texts are compared and only the new one is trimmed, so changing a text to blanks
    // still counts as a change and removes the counterpart.
    for (const TText& T : Texts)
        if (B.*T.Field != E.*T.Field) Add(Edits, T.To, TextValue(E.*T.Field));

    struct TDate {
        std::string TIOParamsVals::*Field;
        TCounterpart To[2];
    };
    const TDate Dates[] = {
        {&TIOParamsVals::EXIF_DateTime,
         {{VLXMPNamespaceXMP, "ModifyDate", TXMPForm::Simple}, {VLXMPNamespaceTIFF, "DateTime", TXMPForm::Simple}}},
        {&TIOParamsVals::EXIF_DateTimeOriginal,
         {{VLXMPNamespaceEXIF, "DateTimeOriginal", TXMPForm::Simple}, kDateCreated}},
        {&TIOParamsVals::EXIF_DateTimeDigitized,
         {{VLXMPNamespaceXMP, "CreateDate", TXMPForm::Simple},
          {VLXMPNamespaceEXIF, "DateTimeDigitized", TXMPForm::Simple}}},
    };
    for (const TDate& D : Dates) {
        if (B.*D.Field == E.*D.Field) continue;
        std::vector<std::string> Values = TextValue(E.*D.Field);
        // An emptied date skips the conversion and goes on with no values, so both counterparts
        // are removed; a text that is not a date leaves them alone.
        if (!Values.empty()) {
            const auto Date = ExifDateTime(Values[0]);
            if (!Date) continue;  // not a date an XMP reader could take: the counterparts stay
            Values = {*Date};
        }
        for (const TCounterpart& To : D.To) AddDate(Edits, To, Values);
    }

    struct TNumber {
        double TIOParamsVals::*Field;
        uint16_t Tag;
        const char* Name;
    };
    const TNumber Numbers[] = {
        {&TIOParamsVals::EXIF_ApertureValue, tiftag::ApertureValue, "ApertureValue"},
        {&TIOParamsVals::EXIF_MaxApertureValue, tiftag::MaxApertureValue, "MaxApertureValue"},
        {&TIOParamsVals::EXIF_FocalLength, tiftag::FocalLength, "FocalLength"},
        {&TIOParamsVals::EXIF_FocalPlaneXResolution, tiftag::FocalPlaneXResolution, "FocalPlaneXResolution"},
        {&TIOParamsVals::EXIF_FocalPlaneYResolution, tiftag::FocalPlaneYResolution, "FocalPlaneYResolution"},
    };
    // The doubles are compared exactly, and the new value is encoded only when it differs.
    for (const TNumber& N : Numbers)
        if (B.*N.Field != E.*N.Field)
            Add(Edits, {VLXMPNamespaceEXIF, N.Name, TXMPForm::Simple}, RationalValue(N.Tag, E));
    // Zero stands for no unit and removes the property; another value is written as its decimal
    // number.
    if (B.EXIF_FocalPlaneResolutionUnit != E.EXIF_FocalPlaneResolutionUnit) {
        std::vector<std::string> Unit;
        if (E.EXIF_FocalPlaneResolutionUnit != 0) Unit.push_back(std::to_string(E.EXIF_FocalPlaneResolutionUnit));
        Add(Edits, {VLXMPNamespaceEXIF, "FocalPlaneResolutionUnit", TXMPForm::Simple}, Unit);
    }
}

void AddIptcEdits(const TVLIPTCInfoList& B, const TVLIPTCInfoList& E, std::vector<TXMPEdit>& Edits) {
    for (const TIptcCounterpart& C : kIptcCounterparts) {
        std::vector<std::string> Before = IptcValues(B, C.DataSet), After = IptcValues(E, C.DataSet);
        // Whole lists are compared, so a new order counts as a change too. For a text, a change in
        // a repeated value alone still adds an edit with the first value, which the editor drops
        // if the packet already holds it.
        if (Before == After) continue;
        const bool Array = C.To.Form == TXMPForm::Bag || C.To.Form == TXMPForm::Seq;
        if (Array) {
            // Blank items are dropped, but the others keep their outer blanks, since items are
            // matched by their exact text.
            std::erase_if(After, [](const std::string& S) { return TextValue(S).empty(); });
            // Items the packet holds besides the datasets stay: only what the edit took out goes.
            std::vector<std::string> Removed;
            for (const std::string& S : Before)
                if (std::find(After.begin(), After.end(), S) == After.end()) Removed.push_back(S);
            // With a, b before and b, c after, the values are b, c and the removed list is a. A
            // bag holding a, b, x then becomes b, x, c: x was never in the datasets and survives.
            Edits.push_back({C.To.Namespace, C.To.Name, C.To.Form, After, Removed});
        } else {
            Add(Edits, C.To, TextValue(FirstOf(After)));
        }
    }
    // Both datasets are compared together, because a change of the time alone must also rewrite
    // DateCreated.
    const std::string DateBefore = FirstOf(IptcValues(B, kDateCreatedSet)),
                      TimeBefore = FirstOf(IptcValues(B, kTimeCreatedSet)),
                      Date = FirstOf(IptcValues(E, kDateCreatedSet)), Time = FirstOf(IptcValues(E, kTimeCreatedSet));
    if (Date == DateBefore && Time == TimeBefore) return;
    // Without a date the time means nothing to XMP, so the property goes even if a time is left. A
    // date or time of the wrong shape adds no edit, and the property stays.
    if (TextValue(Date).empty()) {
        Add(Edits, kDateCreated, {});
    } else if (const auto When = IptcDateTime(Date, Time)) {
        // With "20240131" and "143005", a packet value of "2024-01-01T09:00:00+01:00" becomes
        // "2024-01-31T14:30:05+01:00".
        AddDate(Edits, kDateCreated, {*When});
    }
}

}  // namespace

std::vector<TXMPEdit> VLXMPExifCounterpartEdits(const TIOParamsVals& Baseline, const TIOParamsVals& Edited) {
    std::vector<TXMPEdit> Edits;
    AddExifEdits(Baseline, Edited, Edits);
    return Edits;
}

std::vector<TXMPEdit> VLXMPIptcCounterpartEdits(const TVLIPTCInfoList& Before, const TVLIPTCInfoList& After) {
    std::vector<TXMPEdit> Edits;
    AddIptcEdits(Before, After, Edits);
    return Edits;
}

// IPTC_Info is dereferenced in both records, so neither may be null.
std::vector<TXMPEdit> VLXMPCounterpartEdits(const TIOParamsVals& Baseline, const TIOParamsVals& Edited) {
    std::vector<TXMPEdit> Edits = VLXMPExifCounterpartEdits(Baseline, Edited);
    // After the EXIF edits: of two edits of one property the later is written.
    AddIptcEdits(*Baseline.IPTC_Info, *Edited.IPTC_Info, Edits);
    return Edits;
}

namespace {

// Packet is not empty; Out was cleared.
bool Update(const std::string& Packet, const std::vector<TXMPEdit>& Edits, std::string& Out) {
    // With no edits the packet is not even parsed, and the result is false as for a packet that
    // needs no change.
    return !Edits.empty() && VLEditXMPPacket(Packet, Edits, Out);
}

}  // namespace

bool VLUpdateXMPCounterparts(const std::string& Packet, const TIOParamsVals& Baseline, const TIOParamsVals& Edited,
                             std::string& Out) {
    // Clearing first keeps Out empty on each failing path. Out must therefore not be the same
    // string as Packet, which would be emptied before it is read; this holds for the two functions
    // below as well.
    Out.clear();
    return !Packet.empty() && Update(Packet, VLXMPCounterpartEdits(Baseline, Edited), Out);
}

bool VLUpdateXMPExifCounterparts(const std::string& Packet, const TIOParamsVals& Baseline, const TIOParamsVals& Edited,
                                 std::string& Out) {
    Out.clear();
    return !Packet.empty() && Update(Packet, VLXMPExifCounterpartEdits(Baseline, Edited), Out);
}

bool VLUpdateXMPIptcCounterparts(const std::string& Packet, const TVLIPTCInfoList& Before, const TVLIPTCInfoList& After,
                                 std::string& Out) {
    Out.clear();
    return !Packet.empty() && Update(Packet, VLXMPIptcCounterpartEdits(Before, After), Out);
}

const char* const SXMPExtendedPacketNotWhole =
    "the extended XMP packet is not whole in the file: it was left as it was, without the edits' XMP counterparts";

// The reason comes from a trial parse of the packet, so an empty result means it can be read.
std::string VLXMPPacketLeftNote(const std::string& Packet, bool Extended) {
    std::string Why = VLXMPPacketUnreadable(Packet);
    if (Why.empty()) return Why;
    constexpr std::string_view kMain = "the XMP packet";
    // The reasons open with the words in kMain, and only that opening is swapped: "the XMP packet
    // is not well-formed XML" becomes "the extended XMP packet is not well-formed XML" before the
    // ending is added.
    if (Extended && Why.starts_with(kMain)) Why.replace(0, kMain.size(), "the extended XMP packet");
    return Why + ": it was left as it was, without the edits' XMP counterparts";
}

}  // namespace velbrin
