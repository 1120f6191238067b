// The stored form of the parameter record. One walk over the field table (vlparamfields.h) serves
// both directions, so the order written is the order read; each row carries the first version
// that holds it.
#include <algorithm>
#include <cstring>
#include <variant>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlsource.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "imaging/metadata/vlparamfields.h"
#include "platform/rtl/safefile.h"

namespace velbrin {

namespace {

// The writing half of a pair: WalkParams takes this class or TParamsReader as its IO, so the two
// must offer the same calls and agree on the width and order of what each call moves. The calls
// take non-const references because the one walk also has to fit a reader that fills them; the
// writer leaves the values as they are.
class TParamsWriter {
public:
    // Tested with if constexpr in the walk, so the branches that assign to the record are left out
    // when writing.
    static constexpr bool Loading = false;
    explicit TParamsWriter(plat::TStream& S) : FStream(S) {}
    // Not const, since the walk passes it to I32 as the first value of the record. SaveToStream
    // sets it before the walk to choose an older form.
    int32_t Version = TIOParamsVals::kStreamVersion;

    // A short write throws and ends the walk, and the bytes already written stay in the stream.
    void Bytes(const void* Data, int64_t Count) {
        if (FStream.Write(Data, Count) != Count) throw plat::EWriteError(plat::SWriteError);
    }
    // Four bytes, lowest first, whatever the machine's own order: 258 is stored as 02 01 00 00.
    void I32(int32_t& V) {
        uint8_t B[4];
        VLPutLE32(B, uint32_t(V));
        Bytes(B, 4);
    }
    void Bool(bool& V) {
        const uint8_t B = V ? 1 : 0;
        Bytes(&B, 1);
    }
    template <typename E>
    void Enum(E& V, uint8_t /*Max*/) {
        const uint8_t B = uint8_t(V);
        Bytes(&B, 1);
    }
    void Rgb(TRGB& C) {
        const uint8_t B[3] = {C.b, C.g, C.r};
        Bytes(B, 3);
    }
    // Stores the bit pattern, so the value comes back exactly, with no rounding through text: 1.0
    // becomes 00 00 00 00 00 00 F0 3F.
    void Dbl(double& D) {
        uint64_t U;
        std::memcpy(&U, &D, 8);
        uint8_t B[8];
        VLPutU64(B, U, /*LittleEndian=*/true);
        Bytes(B, 8);
    }
    // Count may be at most 8, the size of the zero block.
    void Skip(int64_t Count) {
        const uint8_t Zeros[8] = {};
        Bytes(Zeros, Count);
    }
    void Str(std::string& S) { SaveStringToStream(FStream, S); }
    void List(plat::TStringList& L) { SaveStringListToStream(FStream, L); }
    // ColorMapCount, not the vector's size, decides how many entries follow, so the count and the
    // bytes after it agree. With a count of 4 and 2 entries held, two black ones are added: 4 + 4
    // * 3 = 16 bytes.
    void ColorMap(TIOParamsVals& P) {
        I32(P.ColorMapCount);
        for (int32_t i = 0; i < P.ColorMapCount; ++i) {
            TRGB C = size_t(i) < P.ColorMap.size() ? P.ColorMap[size_t(i)] : TRGB{0, 0, 0};
            Rgb(C);
        }
    }
    void Markers(TVLMarkerList& L) { L.SaveToStream(FStream); }
    void Iptc(TVLIPTCInfoList& L) { L.SaveToStream(FStream); }
    void Profile(TVLICC& Icc) { Icc.SaveToStream(FStream, false); }

private:
    plat::TStream& FStream;
};

// Reads through the shared bounded source; the nested lists, strings and profile take the stream
// itself at the source's position.
class TParamsReader {
public:
    static constexpr bool Loading = true;
    explicit TParamsReader(plat::TStream& S) : FIn(S, /*LittleEndian=*/true) {}
    int32_t Version = 0;

    void Bytes(void* Data, int64_t Count) {
        // A negative count is refused before the cast, which would turn it into a huge unsigned
        // one.
        if (Count < 0 || !FIn.Read(Data, uint64_t(Count))) throw plat::EReadError("The stored parameters end early");
    }
    int64_t Remaining() const { return int64_t(FIn.Remaining()); }
    void I32(int32_t& V) {
        uint32_t U;
        if (!FIn.U32(U)) throw plat::EReadError("The stored parameters end early");
        V = int32_t(U);
    }
    void Bool(bool& V) {
        uint8_t B;
        Bytes(&B, 1);
        V = B != 0;
    }
    // A value outside the enumeration marks a damaged or foreign stream.
    template <typename E>
    void Enum(E& V, uint8_t Max) {
        uint8_t B;
        Bytes(&B, 1);
        // Max itself is allowed: with Max 3, a byte of 3 passes and 4 throws, before V is touched.
        if (B > Max) throw plat::EReadError("Invalid option value " + std::to_string(B) + " in the stored parameters");
        V = E(B);
    }
    void Rgb(TRGB& C) {
        uint8_t B[3];
        Bytes(B, 3);
        C = TRGB{B[0], B[1], B[2]};
    }
    void Dbl(double& D) {
        uint64_t U;
        if (!FIn.U64(U)) throw plat::EReadError("The stored parameters end early");
        std::memcpy(&D, &U, 8);
    }
    void Str(std::string& S) {
        FIn.Lend([&](plat::TStream& Stream) { LoadStringFromStream(Stream, S); });
    }
    void List(plat::TStringList& L) {
        FIn.Lend([&](plat::TStream& Stream) { LoadStringListFromStream(Stream, L); });
    }
    void ColorMap(TIOParamsVals& P) {
        int32_t Count;
        I32(Count);
        // Checked before the vector is allocated, so a damaged count cannot ask for more memory
        // than the stream could fill. The product is taken in 64 bits because a large count times
        // 3 overflows 32. With 100 bytes left, 33 entries (99 bytes) pass and 34 (102) throw.
        if (Count < 0 || int64_t(Count) * 3 > Remaining())
            throw plat::EReadError("Invalid palette size " + std::to_string(Count) + " in the stored parameters");
        // Filled apart and moved in at the end, so the palette and its count change together, or
        // not at all when a read throws.
        std::vector<TRGB> Map(static_cast<size_t>(Count));
        for (auto& C : Map) Rgb(C);
        P.ColorMap = std::move(Map);
        P.ColorMapCount = Count;
    }
    // The bytes are read and dropped; Count must not exceed the 8 of the buffer.
    void Skip(int64_t Count) {
        uint8_t B[8];
        Bytes(B, Count);
    }
    void Markers(TVLMarkerList& L) {
        FIn.Lend([&](plat::TStream& Stream) { L.LoadFromStream(Stream); });
    }
    void Iptc(TVLIPTCInfoList& L) {
        FIn.Lend([&](plat::TStream& Stream) { L.LoadFromStream(Stream); });
    }
    void Profile(TVLICC& Icc) {
        FIn.Lend([&](plat::TStream& Stream) { Icc.LoadFromStream(Stream, false); });
    }
    // Leaves the stream just past the record.
    void Finish() { FIn.Sync(); }

private:
    TVLSource FIn;
};

// A field kept by its type.
template <typename IO>
void WalkPlain(IO& io, TIOParamsVals& P, const TParamField& F) {
    using P_t = TIOParamsVals;
    std::visit(TParamVisitor{
                   [](std::monostate) {},
                   [&](int32_t P_t::*M) { io.I32(P.*M); },
                   [&](bool P_t::*M) { io.Bool(P.*M); },
                   [&](double P_t::*M) { io.Dbl(P.*M); },
                   [&](TRGB P_t::*M) { io.Rgb(P.*M); },
                   [&](std::string P_t::*M) { io.Str(P.*M); },
                   [&](plat::TStringList P_t::*M) { io.List(P.*M); },
                   [&](const TParamEnum& E) {
                       // An enumeration passes through a byte: the writer sends what Get gives,
                       // while the reader replaces it and Set then stores it in the record.
                       uint8_t V = E.Get(P);
                       io.Enum(V, uint8_t(F.Arg));
                       if constexpr (IO::Loading) E.Set(P, V);
                   },
                   [&](const TParamDate& D) { io.Dbl(P.*D.Member); },
                   [](const TParamHook&) {},
               },
               F.Member);
}

// The version goes first because it decides which rows follow and how wide some are. Changing the
// order of the table or the width of a row changes the stored form in both directions.
template <typename IO>
void WalkParams(IO& io, TIOParamsVals& P) {
    io.I32(io.Version);
    if constexpr (IO::Loading) {
        if (io.Version < 0)
            throw plat::EReadError("Invalid version " + std::to_string(io.Version) + " of the stored parameters");
        // A record of a later version is read as the current one, so just the rows known here are
        // taken from it.
        io.Version = std::min(io.Version, TIOParamsVals::kStreamVersion);
    }
    const int32_t V = io.Version;

    for (const TParamField& F : VLParamFields()) {
        // When loading, a row newer than the record is passed over and its field keeps the value
        // it had: a row with Since 2 is not touched by a version 1 record.
        if (F.Since == kParamNotStored || V < F.Since) continue;
        switch (F.Store) {
            case TParamStore::Plain: WalkPlain(io, P, F); break;
            case TParamStore::FileType:
                // Up to version 1 the file type has a single byte, so only 0 to 255 fit; from
                // version 2 it takes four.
                if (V <= 1) {
                    uint8_t B = uint8_t(P.FileType);
                    io.Bytes(&B, 1);
                    if constexpr (IO::Loading) P.FileType = B;
                } else {
                    io.I32(P.FileType);
                }
                break;
            // Version 0 kept 8 bytes of its own at the icon and cursor places; what stands there
            // since reads as 0 from it.
            case TParamStore::IconPlace:
            case TParamStore::CursorPlace: {
                // Both rows must name an int32_t member, or std::get throws.
                int32_t& Index = P.*std::get<int32_t TIOParamsVals::*>(F.Member);
                if (V > 0) {
                    io.I32(Index);
                    break;
                }
                io.Skip(8);
                if constexpr (IO::Loading) {
                    Index = 0;
                    // The hot spot is cleared along with the index, so that the one held before
                    // the load does not stay beside it.
                    if (F.Store == TParamStore::CursorPlace) P.CUR_XHotSpot = P.CUR_YHotSpot = 0;
                }
                break;
            }
            case TParamStore::ColorMap: io.ColorMap(P); break;
            case TParamStore::IconSizes:
                // No count is stored, here or for the bit counts below, so the number of elements
                // is part of the format.
                for (auto& S : P.ICO_Sizes) {
                    io.I32(S.cx);
                    io.I32(S.cy);
                }
                break;
            case TParamStore::IconBitCounts:
                for (auto& B : P.ICO_BitCount) io.I32(B);
                break;
            // The marker list, like the IPTC list below, must already exist in the record: the
            // pointer is followed unchecked.
            case TParamStore::Markers: io.Markers(*P.JPEG_MarkerList); break;
            case TParamStore::IPTC: io.Iptc(*P.IPTC_Info); break;
            case TParamStore::Annotation:  // keeps no bytes in this form; it is only made
                P.GetImagingAnnot();
                break;
            case TParamStore::InputProfile: io.Profile(P.GetInputICC()); break;
            case TParamStore::OutputProfile: io.Profile(P.GetOutputICC()); break;
        }
    }
}

}  // namespace

void TIOParamsVals::SaveToStream(plat::TStream& Stream) { SaveToStream(Stream, kStreamVersion); }

// Writes at the stream's current position. An older version leaves out the rows added after it.
void TIOParamsVals::SaveToStream(plat::TStream& Stream, int32_t Version) {
    if (Version < 0 || Version > kStreamVersion)
        throw plat::EWriteError("No stored form of version " + std::to_string(Version));
    TParamsWriter Writer(Stream);
    Writer.Version = Version;
    WalkParams(Writer, *this);
}

void TIOParamsVals::LoadFromStream(plat::TStream& Stream) {
    // A trial read into a scratch record checks every length, count and value; only a form that
    // reads completely is then read into this record, from the same place.
    const int64_t Start = Stream.Position();
    {
        TIOParamsVals Scratch(nullptr);
        TParamsReader Trial(Stream);
        WalkParams(Trial, Scratch);
    }
    if (Stream.Seek(Start, plat::soBeginning) != Start)
        throw plat::EReadError("The stored parameters cannot be read again");
    // A new reader, since the trial's has already moved through the record.
    TParamsReader Reader(Stream);
    WalkParams(Reader, *this);
    Reader.Finish();
}

void TIOParamsVals::SaveToFile(const std::string& FileName) {
    plat::SafeReplaceFile(FileName, [this](plat::TStream& Stream) { SaveToStream(Stream); });
}

void TIOParamsVals::LoadFromFile(const std::string& FileName) {
    // Writing by others is denied while the file is open, because LoadFromStream reads it twice
    // and the second pass relies on the bytes the first one checked.
    plat::TFileStream Stream(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    LoadFromStream(Stream);
}

}  // namespace velbrin
