// Text access to the parameter record by key: one table drives both directions. The keys of the
// record's own fields come from the field table (vlparamfields.h), the EXIF and GPS keys from the
// rows of the EXIF field table (vlexiffields.h), which name them.
#include "imaging/metadata/vlpropertykeys.h"

#include <functional>
#include <span>
#include <variant>

#include "imaging/core/vltext.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlparamfields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

using P_t = TIOParamsVals;
using TGetter = std::function<std::string(P_t&)>;
using TSetter = std::function<void(P_t&, const std::string&)>;

struct TPropertyKey {
    std::string Key;
    TGetter Get;
    TSetter Set;  // empty: read-only
};

const char* const kInvalid = "INVALID PROPERTY";

// The key of a row of the field table, reading and writing its member by its type (through the
// row's setter when it names one); a read-only row's key gets no setter.
TPropertyKey FieldKey(const TParamField& F);

// A resolution: a failure to convert or set leaves the field as it was.
template <auto M, auto Setter>
TPropertyKey Resolution(const std::string& Key) {
    return {Key, [](P_t& P) { return VLFloatToStr(P.*M); },
            [](P_t& P, const std::string& V) {
                try {
                    (P.*Setter)(VLStrToFloatDef(V, 0));
                } catch (const std::exception&) {}
            }};
}

// "yyyy-mm-dd" with the settings' date separator, as DateToStr writes it.
bool ParseDate(const std::string& Text, plat::TDateTime& Out) {
    const char Sep = plat::FormatSettings().DateSeparator;
    const std::string T = plat::Trim(Text);
    const size_t A = T.find(Sep), B = A == std::string::npos ? A : T.find(Sep, A + 1);
    if (B == std::string::npos) return false;
    int32_t Y, M, D;
    if (!plat::TryStrToInt(T.substr(0, A), Y) || !plat::TryStrToInt(T.substr(A + 1, B - A - 1), M) ||
        !plat::TryStrToInt(T.substr(B + 1), D))
        return false;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Y < 1 || Y > 9999 || M < 1 || M > 12 || D < 1 || D > kDays[M - 1]) return false;
    const bool Leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
    if (M == 2 && D == 29 && !Leap) return false;
    Out = plat::EncodeDateTime(Y, M, D, 0, 0, 0, 0);
    return true;
}

TPropertyKey FieldKey(const TParamField& F) {
    const TParamField* Row = &F;
    TPropertyKey K;
    K.Key = F.Key;
    std::visit(TParamVisitor{
                   [](std::monostate) {},
                   [&](int32_t P_t::*M) {
                       K.Get = [M](P_t& P) { return plat::IntToStr(P.*M); };
                       if (const auto* Via = std::get_if<void (P_t::*)(int32_t)>(&F.Setter))
                           K.Set = [Row, Via = *Via](P_t& P, const std::string& V) {
                               (P.*Via)(plat::StrToIntDef(V, Row->Arg));
                           };
                       else
                           K.Set = [Row, M](P_t& P, const std::string& V) { P.*M = plat::StrToIntDef(V, Row->Arg); };
                   },
                   [&](bool P_t::*M) {
                       K.Get = [M](P_t& P) { return VLbool2str(P.*M); };
                       if (const auto* Via = std::get_if<void (P_t::*)(bool)>(&F.Setter))
                           K.Set = [Via = *Via](P_t& P, const std::string& V) { (P.*Via)(VLstr2bool(V)); };
                       else
                           K.Set = [M](P_t& P, const std::string& V) { P.*M = VLstr2bool(V); };
                   },
                   [&](double P_t::*M) {
                       K.Get = [M](P_t& P) { return VLFloatToStr(P.*M); };
                       K.Set = [M](P_t& P, const std::string& V) { P.*M = VLStrToFloatDef(V, 0); };
                   },
                   [&](TRGB P_t::*M) {
                       K.Get = [M](P_t& P) { return VLrgb2str(P.*M); };
                       K.Set = [M](P_t& P, const std::string& V) { P.*M = VLstr2rgb(V); };
                   },
                   [&](std::string P_t::*M) {
                       K.Get = [M](P_t& P) { return P.*M; };
                       K.Set = [M](P_t& P, const std::string& V) { P.*M = V; };
                   },
                   [](plat::TStringList P_t::*) {},
                   // Values outside the enumeration are ignored: they would name no option.
                   [&](const TParamEnum& E) {
                       K.Get = [E](P_t& P) { return plat::IntToStr(int(E.Get(P))); };
                       K.Set = [E, Max = F.Arg](P_t& P, const std::string& V) {
                           const int32_t N = plat::StrToIntDef(V, 0);
                           if (N >= 0 && N <= Max) E.Set(P, uint8_t(N));
                       };
                   },
                   // A text that is not a date leaves the date as it was.
                   [&](const TParamDate& D) {
                       K.Get = [M = D.Member](P_t& P) { return plat::DateToStr(P.*M); };
                       K.Set = [M = D.Member](P_t& P, const std::string& V) {
                           plat::TDateTime Date;
                           if (ParseDate(V, Date)) P.*M = Date;
                       };
                   },
                   [](const TParamHook&) {},
               },
               F.Member);
    if (F.Walks & pfReadOnly) K.Set = nullptr;
    return K;
}

// An EXIF or GPS key: element Index of the table field F.
TPropertyKey Exif(const std::string& Key, const TExifField& Field, size_t Index = 0) {
    const TExifField* F = &Field;
    const bool Text = F->Kind == TExifKind::Ascii || F->Kind == TExifKind::Version || F->Kind == TExifKind::ByteText ||
                      F->Kind == TExifKind::GPSVersion;
    const bool Integer = F->Kind == TExifKind::Short || F->Kind == TExifKind::Byte1;
    return {Key,
            [F, Text, Integer, Index](P_t& P) {
                const TExifValue V = F->Get(P);
                if (Text) return V.Text;
                const double N = Index < V.Numbers.size() ? V.Numbers[Index] : 0;
                return Integer ? plat::IntToStr(int64_t(N)) : VLFloatToStr(N);
            },
            [F, Text, Integer, Index](P_t& P, const std::string& S) {
                TExifValue V = F->Get(P);
                if (Text) {
                    V.Text = S;
                } else {
                    if (V.Numbers.size() <= Index) V.Numbers.resize(Index + 1, 0);
                    V.Numbers[Index] = Integer ? double(plat::StrToIntDef(S, 0)) : VLStrToFloatDef(S, 0);
                }
                F->Set(P, V);
            }};
}

void AddExifKeys(std::vector<TPropertyKey>& Keys);

// The keys of the field table, then those the record answers by its own code, then the EXIF and
// GPS keys of the EXIF field table.
const std::vector<TPropertyKey>& Keys() {
    static const std::vector<TPropertyKey> Table = [] {
        std::vector<TPropertyKey> T;
        for (const TParamField& F : VLParamFields())
            if (F.Key != nullptr) T.push_back(FieldKey(F));
        T.push_back({"FILETYPESTR", [](P_t& P) { return P.GetFileTypeStr(); }, {}});
        T.push_back({"COLORMAPITEM", {}, {}});  // answered by prefix, see below
        T.push_back({"EXIF_HASEXIF", [](P_t& P) { return VLbool2str(P.EXIF_HasEXIF); },
                     [](P_t& P, const std::string& V) { P.EXIF_HasEXIF = VLstr2bool(V); }});
        AddExifKeys(T);
        return T;
    }();
    return Table;
}

// The keys of the EXIF field table's rows. The orientation and the resolutions are the record's
// own fields, kept equal to related ones by their setters; the comment's keys address its text
// and its character code apart.
void AddExifKeys(std::vector<TPropertyKey>& Keys) {
    namespace tg = tiftag;
    for (const TExifField& F : VLExifFields()) {
        if (F.Key == nullptr || (F.Walks & efNoProperty)) continue;
        const std::string Key = plat::UpperCase(F.Key);
        if (F.Dir == TExifDir::Main && F.Tag == tg::Orientation) {
            Keys.push_back({Key, [](P_t& P) { return plat::IntToStr(P.EXIF_Orientation); },
                            [](P_t& P, const std::string& V) { P.SetEXIF_Orientation(plat::StrToIntDef(V, 0)); }});
        } else if (F.Dir == TExifDir::Main && F.Tag == tg::XResolution) {
            Keys.push_back(Resolution<&P_t::EXIF_XResolution, &P_t::SetEXIF_XResolution>(Key));
        } else if (F.Dir == TExifDir::Main && F.Tag == tg::YResolution) {
            Keys.push_back(Resolution<&P_t::EXIF_YResolution, &P_t::SetEXIF_YResolution>(Key));
        } else if (F.Kind == TExifKind::Comment) {
            Keys.push_back({Key + plat::UpperCase(F.KeyParts[0]), [](P_t& P) { return P.EXIF_UserComment; },
                            [](P_t& P, const std::string& V) { P.EXIF_UserComment = V; }});
            Keys.push_back({Key + plat::UpperCase(F.KeyParts[1]), [](P_t& P) { return P.EXIF_UserCommentCode; },
                            [](P_t& P, const std::string& V) { P.EXIF_UserCommentCode = V; }});
        } else if (F.KeyParts != nullptr) {
            for (size_t Index = 0; F.KeyParts[Index] != nullptr; ++Index)
                Keys.push_back(Exif(Key + plat::UpperCase(F.KeyParts[Index]), F, Index));
        } else {
            Keys.push_back(Exif(Key, F));
        }
    }
}

const TPropertyKey* FindKey(const std::string& Key) {
    for (const auto& K : Keys())
        if (K.Key == Key) return &K;
    return nullptr;
}

std::string NormalizeKey(const std::string& Key) { return plat::UpperCase(VLRemoveCtrlChars(Key)); }

constexpr size_t kColorMapPrefixLen = 12;  // "COLORMAPITEM"

// Entry n of "COLORMAPITEM<n>", or -1 when the record has no such entry.
int32_t ColorMapEntry(const P_t& P, const std::string& Key) {
    const int32_t N = plat::StrToIntDef(Key.substr(kColorMapPrefixLen), 0);
    const int32_t Count = std::min<int64_t>(P.ColorMapCount, int64_t(P.ColorMap.size()));
    return N >= 0 && N < Count ? N : -1;
}

bool IsColorMapKey(const std::string& Key) { return Key.rfind("COLORMAPITEM", 0) == 0; }

}  // namespace

const std::vector<std::string>& VLPropertyKeyNames() {
    static const std::vector<std::string> Names = [] {
        std::vector<std::string> N;
        for (const auto& K : Keys()) N.push_back(K.Key);
        return N;
    }();
    return Names;
}

bool VLPropertyKeyReadOnly(const std::string& Key) {
    const std::string K = NormalizeKey(Key);
    if (IsColorMapKey(K)) return false;
    const TPropertyKey* Entry = FindKey(K);
    return Entry != nullptr && !Entry->Set;
}

std::string TIOParamsVals::GetProperty(const std::string& Key) {
    const std::string K = NormalizeKey(Key);
    if (IsColorMapKey(K)) {
        const int32_t N = ColorMapEntry(*this, K);
        return N < 0 ? kInvalid : VLrgb2str(ColorMap[size_t(N)]);
    }
    const TPropertyKey* Entry = FindKey(K);
    return Entry != nullptr ? Entry->Get(*this) : kInvalid;
}

void TIOParamsVals::SetProperty(const std::string& Key, const std::string& Value) {
    const std::string K = NormalizeKey(Key);
    const std::string V = VLRemoveCtrlChars(Value);
    if (IsColorMapKey(K)) {
        const int32_t N = ColorMapEntry(*this, K);
        if (N >= 0) ColorMap[size_t(N)] = VLstr2rgb(V);
        return;
    }
    const TPropertyKey* Entry = FindKey(K);
    if (Entry != nullptr && Entry->Set) Entry->Set(*this, V);
}

}  // namespace velbrin
