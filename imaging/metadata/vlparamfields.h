// The parameter record's fields other than the EXIF and GPS ones (those are in vlexiffields.h) as
// one table: for each, its name, the member (whose type the table knows), the default, the first
// version of the stored form that holds it, the walks that take it and its property key. Setting
// the defaults, forgetting the last image read, copying, the stored form and the property keys
// all walk this table, so a new field is its member in vlioparams.h and one row here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "imaging/core/vldefs.h"
#include "platform/rtl/stringlist.h"

namespace velbrin {

class TIOParamsVals;

// An enumeration member, reached as its one-byte value.
struct TParamEnum {
    uint8_t (*Get)(const TIOParamsVals&);
    void (*Set)(TIOParamsVals&, uint8_t);
};
// A date (days since 1899-12-30); its default is today with the time part 0.
struct TParamDate {
    double TIOParamsVals::*Member;
};
// A codec hook (vlcodechooks.h); its default is the global hook of the moment.
struct TParamHook {
    void (*Reset)(TIOParamsVals&);
    void (*Copy)(const TIOParamsVals& Source, TIOParamsVals& Dest);
};

// The member and, by the alternative, its type. std::monostate: a place in the stored form that
// is no plain member (see TParamStore).
using TParamMember = std::variant<std::monostate, int32_t TIOParamsVals::*, bool TIOParamsVals::*,
                                  double TIOParamsVals::*, TRGB TIOParamsVals::*, std::string TIOParamsVals::*,
                                  plat::TStringList TIOParamsVals::*, TParamEnum, TParamDate, TParamHook>;

// How a field is kept in the stored form.
enum class TParamStore : uint8_t {
    Plain,        // by its type: I32, one byte, double, B G R bytes, text, text list
    FileType,     // one byte before version 2, I32 since
    IconPlace,    // version 0 kept 8 bytes of its own here; the field reads as 0
    CursorPlace,  // version 0 kept 8 bytes here for the index and both hot-spot fields, read as 0
    ColorMap,     // the count, then as many palette entries
    IconSizes,    // the 16 icon sizes, then (IconBitCounts) their 16 bit counts
    IconBitCounts,
    Markers,       // the JPEG marker list
    IPTC,          // the IPTC dataset list
    Annotation,    // no bytes: the annotation set is made
    InputProfile,  // the profiles, made when absent
    OutputProfile,
};

// Visits a TParamMember with one handler per alternative (std::visit(TParamVisitor{...}, F.Member)).
template <class... F>
struct TParamVisitor : F... {
    using F::operator()...;
};
template <class... F>
TParamVisitor(F...) -> TParamVisitor<F...>;

// Which walks take a field; the record's own code treats the others.
enum : uint8_t {
    pfReset = 1,      // SetDefaultParams sets it to its default
    pfInfo = 2,       // ResetInfo sets it to its default (it describes the last image read)
    pfCopy = 4,       // Assign copies it as it is
    pfOption = 8,     // AssignCompressionInfo copies it (a writing option)
    pfReadOnly = 16,  // its property key reads but SetProperty ignores it
};

// The setter of the record a property key writes through (it keeps related fields equal).
using TParamSetter = std::variant<std::monostate, void (TIOParamsVals::*)(int32_t), void (TIOParamsVals::*)(bool)>;

constexpr int8_t kParamNotStored = -1;

// The page of the save-parameters dialog that edits a field. Every field of a page is read into
// the dialog's working copy; the page writes it back into the record on OK (psWrite) and hands it
// to the encoder for the preview (psEncode).
enum class TParamSavePage : uint8_t { None, JPEG, TIFF, GIF, BMP, PCX, PNG, TGA, J2000 };
enum : uint8_t { psWrite = 1, psEncode = 2 };

struct TParamField {
    const char* Name;  // the member's name
    TParamMember Member;
    double Default;           // numbers, flags, enumerations; colours as 0xRRGGBB
    const char* DefaultText;  // texts
    int8_t Since;             // the first stored version that holds it; kParamNotStored
    TParamStore Store;
    uint8_t Walks;        // pf* flags
    const char* Key;      // its property key; nullptr: none
    int32_t Arg;          // enumerations: the highest value; integer keys: the value of a text that is no number
    TParamSetter Setter;  // empty: the key writes the member
    TParamSavePage SavePage = TParamSavePage::None;
    uint8_t SaveUses = 0;  // ps* flags
};

// The table, in the order of the stored form.
std::span<const TParamField> VLParamFields();
const TParamField* VLFindParamField(const std::string& Name);

// Every field that Walk (pfReset or pfInfo) takes, to its default.
void VLResetParamFields(TIOParamsVals& P, uint8_t Walk);
// Every field that Walk (pfCopy or pfOption) takes, from Source to Dest.
void VLCopyParamFields(const TIOParamsVals& Source, TIOParamsVals& Dest, uint8_t Walk);
// The one field F, from Source to Dest, as those walks copy it.
void VLCopyParamField(const TParamField& F, const TIOParamsVals& Source, TIOParamsVals& Dest);

}  // namespace velbrin
