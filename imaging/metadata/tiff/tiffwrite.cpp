#include "imaging/metadata/tiff/tiffwrite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vldither.h"
#include "imaging/core/vlquantizer.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/metadata/tiff/tiffstripwriter.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vltagshandler.h"
#include "platform/rtl/finally.h"

namespace velbrin {

namespace {

// Reads Count bytes at absolute position Pos; false when they are not all inside the stream.
bool ReadAt(plat::TStream& S, int64_t Pos, void* Out, int64_t Count) {
    if (Pos < 0 || Pos + Count > S.Size()) return false;
    S.Seek(Pos, plat::soBeginning);
    return S.Read(Out, Count) == Count;
}

}  // namespace

namespace {

// The fraction of terms at most MaxTerm closest to A (2^-34 <= A < MaxTerm), from the continued
// fraction of A's exact binary value: the first convergent that gives A back exactly when there
// is one (1/60 stays 1/60), else the convergent or semiconvergent nearest to A.
void ClosestFraction(double A, double MaxTerm, double& Numerator, double& Denominator) {
    using I = __int128;
    int Exp = 0;
    const double Mantissa = std::frexp(A, &Exp);
    const int Shift = 53 - Exp;  // A = P / 2^Shift exactly
    if (Shift <= 0) {
        Numerator = A;
        Denominator = 1;
        return;
    }
    const I P0 = I(std::ldexp(Mantissa, 53)), Q0 = I(1) << Shift;
    const I Max = I(MaxTerm);
    I P = P0, Q = Q0, H0 = 0, H1 = 1, K0 = 1, K1 = 0;
    while (Q != 0) {
        const I Whole = P / Q;
        const I H2 = Whole * H1 + H0, K2 = Whole * K1 + K0;
        if (H2 > Max || K2 > Max) {
            // The largest step that fits; it replaces the last convergent when it is closer.
            I T = Whole;
            if (H1 > 0) T = std::min(T, (Max - H0) / H1);
            if (K1 > 0) T = std::min(T, (Max - K0) / K1);
            if (T >= 1 && K1 > 0) {
                const I Hs = T * H1 + H0, Ks = T * K1 + K0;
                auto Error = [&](I H, I K) {  // |A - H/K| * Q0 * K
                    const I E = P0 * K - H * Q0;
                    return E < 0 ? -E : E;
                };
                if (Error(Hs, Ks) * K1 < Error(H1, K1) * Ks) H1 = Hs, K1 = Ks;
            }
            break;
        }
        H0 = H1, H1 = H2, K0 = K1, K1 = K2;
        if (double(H1) / double(K1) == A) break;
        const I Rest = P - Whole * Q;
        P = Q, Q = Rest;
    }
    Numerator = double(H1);
    Denominator = double(K1);
}

}  // namespace

void TIFFMakeRational(double Value, bool Signed, uint32_t& Numerator, uint32_t& Denominator) {
    if (!std::isfinite(Value) || (!Signed && Value < 0)) {
        Numerator = 0;
        Denominator = 1000000;
        if (std::isinf(Value) && (Signed || Value > 0)) {
            Numerator = Value > 0 ? (Signed ? 0x7FFFFFFFu : 0xFFFFFFFFu) : 0x80000001u;
            Denominator = 1;
        }
        return;
    }
    const double A = std::fabs(Value);
    // A signed rational's denominator is signed too.
    const double Max = Signed ? 2147483647.0 : 4294967295.0;
    int64_t D = 1000000;
    while (D > 1 && double(D) * A > 2147483640.0) D /= 10;
    double N = std::nearbyint(double(D) * A);
    if (A >= Max) {
        N = Max;
        D = 1;
    } else if (N / double(D) != A) {
        // Not exact in decimals (1/60, say): the closest fraction the terms can hold, exact when
        // one is, so values read from a file are written back unchanged.
        double Den = 1;
        if (A < 0x1p-34) {
            // Nearer to 0 than to 1/Max, the smallest fraction above it.
            N = 0;
        } else {
            ClosestFraction(A, Max, N, Den);
        }
        D = int64_t(Den);
    }
    const int64_t Whole = int64_t(N);
    Numerator = Value < 0 ? uint32_t(-Whole) : uint32_t(Whole);
    Denominator = uint32_t(D);
}

// ---- TTIFFTagWriter ---------------------------------------------------------------------------

void TTIFFTagWriter::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return;
    bool ShortWrite = false;
    SafeStreamWrite(FStream, ShortWrite, Buffer, Count);
    if (ShortWrite) {
        FFailed = true;
        FProgress.Abort("the stream could not be written");
    }
}

int64_t TTIFFTagWriter::Align() {
    int64_t Pos = FStream.Position();
    if (Pos & 1) {
        const uint8_t Zero = 0;
        Write(&Zero, 1);
        ++Pos;
    }
    if (Pos > int64_t(std::numeric_limits<uint32_t>::max())) {
        FFailed = true;
        FProgress.Abort("the TIFF would exceed 4 GB");
    }
    return Pos;
}

void TTIFFTagWriter::Raw(uint16_t Tag, uint16_t Type, uint32_t Count, const void* Data) {
    TTIFFTAG E;
    E.IdTag = Tag;
    E.DataType = Type;
    E.DataNum = Count;
    const uint64_t Size = uint64_t(Count) * TIFFTypeSize(Type);
    const uint8_t* B = static_cast<const uint8_t*>(Data);
    if (Size <= 4) {
        uint8_t V[4] = {0, 0, 0, 0};
        if (B) std::copy(B, B + Size, V);
        E.DataPos = VLGetLE32(V);
    } else {
        E.DataPos = uint32_t(Align());
        if (B) {
            Write(B, int64_t(Size));
        } else {
            const std::vector<uint8_t> Zeros(size_t(Size), 0);
            Write(Zeros.data(), int64_t(Size));
        }
    }
    Tags.push_back(E);
}

void TTIFFTagWriter::Long(uint16_t Tag, uint32_t Value) { Longs(Tag, {Value}); }

void TTIFFTagWriter::Longs(uint16_t Tag, const std::vector<uint32_t>& Values) {
    std::vector<uint8_t> B(Values.size() * 4);
    for (size_t k = 0; k < Values.size(); ++k) VLPutLE32(B.data() + 4 * k, Values[k]);
    Raw(Tag, ttLong, uint32_t(Values.size()), B.data());
}

void TTIFFTagWriter::Short(uint16_t Tag, uint16_t Value) { Shorts(Tag, {Value}); }

void TTIFFTagWriter::Shorts(uint16_t Tag, const std::vector<uint16_t>& Values) {
    std::vector<uint8_t> B(Values.size() * 2);
    for (size_t k = 0; k < Values.size(); ++k) VLPutLE16(B.data() + 2 * k, Values[k]);
    Raw(Tag, ttShort, uint32_t(Values.size()), B.data());
}

void TTIFFTagWriter::Rational(uint16_t Tag, double Value) { Rationals(Tag, {Value}); }

void TTIFFTagWriter::Rationals(uint16_t Tag, const std::vector<double>& Values) {
    std::vector<uint8_t> B(Values.size() * 8);
    for (size_t k = 0; k < Values.size(); ++k) {
        uint32_t N, D;
        TIFFMakeRational(Values[k], false, N, D);
        VLPutLE32(B.data() + 8 * k, N);
        VLPutLE32(B.data() + 8 * k + 4, D);
    }
    Raw(Tag, ttRational, uint32_t(Values.size()), B.data());
}

void TTIFFTagWriter::SRational(uint16_t Tag, double Value) {
    uint8_t B[8];
    uint32_t N, D;
    TIFFMakeRational(Value, true, N, D);
    VLPutLE32(B, N);
    VLPutLE32(B + 4, D);
    Raw(Tag, ttSRational, 1, B);
}

void TTIFFTagWriter::String(uint16_t Tag, const std::string& Text) {
    if (Text.empty()) return;
    if (Text.size() <= 4) {
        MiniString(Tag, Text);
        return;
    }
    if (Text.size() >= 0xFFFFFFFFu) return;
    std::vector<uint8_t> B(Text.begin(), Text.end());
    B.push_back(0);
    Raw(Tag, ttAscii, uint32_t(B.size()), B.data());
}

void TTIFFTagWriter::MiniString(uint16_t Tag, const std::string& Text) {
    const size_t N = std::min<size_t>(Text.size(), 4);
    Raw(Tag, ttAscii, uint32_t(N), Text.data());
}

void TTIFFTagWriter::WideString(uint16_t Tag, const std::u16string& Text) {
    if (Text.empty() || Text.size() >= 0x7FFFFFFFu) return;
    std::vector<uint8_t> B(Text.size() * 2 + 2, 0);
    for (size_t k = 0; k < Text.size(); ++k) VLPutLE16(B.data() + 2 * k, uint16_t(Text[k]));
    Raw(Tag, ttByte, uint32_t(B.size()), B.data());
}

int64_t TTIFFTagWriter::WriteIFD(uint32_t NextLink) {
    std::stable_sort(Tags.begin(), Tags.end(), [](const TTIFFTAG& A, const TTIFFTAG& B) { return A.IdTag < B.IdTag; });
    const int64_t Pos = Align();
    std::vector<uint8_t> B(2 + 12 * Tags.size() + 4);
    VLPutLE16(B.data(), uint16_t(Tags.size()));
    for (size_t k = 0; k < Tags.size(); ++k) {
        uint8_t* P = B.data() + 2 + 12 * k;
        VLPutLE16(P, Tags[k].IdTag);
        VLPutLE16(P + 2, Tags[k].DataType);
        VLPutLE32(P + 4, Tags[k].DataNum);
        VLPutLE32(P + 8, Tags[k].DataPos);
    }
    VLPutLE32(B.data() + B.size() - 4, NextLink);
    Write(B.data(), int64_t(B.size()));
    return Pos;
}

namespace {

// The maker note: a directory block is rebuilt with its value offsets made absolute (every entry
// kept whatever its size); any other non-empty block is written back as its bytes.
void WriteMakerNote(TTIFFTagWriter& W, TVLTagsHandler& Handler) {
    plat::TMemoryStream& Data = Handler.Data();
    const int64_t Size = Data.Size();
    if (Size < (Handler.OriginalBytes() ? 1 : 12)) return;
    const uint8_t* B = static_cast<const uint8_t*>(Data.Memory());
    const uint16_t N = VLGetLE16(B);
    const bool Directory = !Handler.OriginalBytes() && Size >= 2 + 12 * int64_t(N) && N > 0;
    if (!Directory) {
        W.Raw(tiftag::MakerNote, ttUndefined, uint32_t(Size), B);
        return;
    }
    struct Kept {
        const uint8_t* Entry;
        uint64_t ValueSize;
        uint32_t ValueOffset;
    };
    std::vector<Kept> Entries;
    for (uint16_t k = 0; k < N; ++k) {
        const uint8_t* P = B + 2 + 12 * size_t(k);
        const uint16_t Type = VLGetLE16(P + 2);
        const uint64_t VS = uint64_t(VLGetLE32(P + 4)) * TIFFTypeSize(Type);
        const uint32_t Off = VLGetLE32(P + 8);
        if (VS > 4 && uint64_t(Off) + VS > uint64_t(Size)) continue;  // the value is not in the block
        Entries.push_back({P, VS, Off});
    }
    const int64_t Base = W.Align();
    const size_t TableSize = 2 + 12 * Entries.size() + 4;
    std::vector<uint8_t> Out(TableSize, 0);
    VLPutLE16(Out.data(), uint16_t(Entries.size()));
    for (size_t k = 0; k < Entries.size(); ++k) {
        const size_t Slot = 2 + 12 * k;
        std::copy(Entries[k].Entry, Entries[k].Entry + 12, Out.data() + Slot);
        if (Entries[k].ValueSize > 4) {
            const size_t At = Out.size();
            Out.insert(Out.end(), B + Entries[k].ValueOffset, B + Entries[k].ValueOffset + Entries[k].ValueSize);
            if (Out.size() & 1) Out.push_back(0);
            VLPutLE32(Out.data() + Slot + 8, uint32_t(Base + int64_t(At)));
        }
    }
    // The block goes exactly at Base: Raw aligns, and Base is already even.
    W.Raw(tiftag::MakerNote, ttUndefined, uint32_t(Out.size()), Out.data());
}

// The table's fields of one directory that hold a value, with their standard types.
void WriteTableFields(TTIFFTagWriter& W, TExifDir Dir, TIOParamsVals& P) {
    for (const TExifField& F : VLExifFields()) {
        if (F.Dir != Dir || !(F.Walks & efWrite) || !VLExifFieldToWrite(F, P)) continue;
        TExifEntryValue E;
        if (VLEncodeExifField(F, F.Get(P), true, 0, 1.0, E)) W.Raw(F.Tag, E.Type, E.Count, E.Bytes.data());
    }
}

// The descriptive tags of the page and the EXIF and GPS directories, each directory only when it
// has an entry; fields at their absent value are not written.
void WriteExifGroup(TTIFFTagWriter& W, TIOParamsVals& P) {
    if (P.EXIF_HasEXIF) {
        if (const TExifField* F = VLFindExifField(TExifDir::Main, tiftag::ImageDescription)) {
            TExifEntryValue E;
            if (VLEncodeExifField(*F, F->Get(P), true, 0, 1.0, E)) W.Raw(F->Tag, E.Type, E.Count, E.Bytes.data());
        }
        if (std::trunc(P.EXIF_XResolution) != 0) W.Rational(tiftag::XResolution, std::trunc(P.EXIF_XResolution));
        if (std::trunc(P.EXIF_YResolution) != 0) W.Rational(tiftag::YResolution, std::trunc(P.EXIF_YResolution));
        W.Short(tiftag::Orientation, uint16_t(P.TIFF_Orientation));
    } else {
        W.String(tiftag::ImageDescription, P.TIFF_ImageDescription);
        W.Rational(tiftag::XResolution, P.DpiX);
        W.Rational(tiftag::YResolution, P.DpiY);
    }
    W.Short(tiftag::ResolutionUnit, 2);
    WriteTableFields(W, TExifDir::Main, P);

    TTIFFTagWriter E(W.Stream(), W.Progress());
    WriteTableFields(E, TExifDir::Exif, P);
    WriteMakerNote(E, *P.EXIF_MakerNote);
    if (!E.Tags.empty()) W.Long(tiftag::ExifIFD, uint32_t(E.WriteIFD(0)));

    TTIFFTagWriter G(W.Stream(), W.Progress());
    WriteTableFields(G, TExifDir::GPS, P);
    if (!G.Tags.empty()) W.Long(tiftag::GPSIFD, uint32_t(G.WriteIFD(0)));
}

bool AlphaNotOpaque(TVLBitmap& B) {
    if (!B.GetHasAlphaChannel()) return false;
    TVLBitmap* A = B.GetAlphaChannel();
    if (!A || A->GetPixelFormat() != vl8g) return false;
    for (int32_t y = 0; y < A->GetHeight(); ++y) {
        const uint8_t* R = A->GetScanLine(y);
        for (int32_t x = 0; x < A->GetWidth(); ++x)
            if (R[x] != 255) return true;
    }
    return false;
}

// The chain of an existing structure: the position and value of link number Index (its last
// link when Index is beyond the chain), and the number of pages. False for a damaged chain.
bool FindLink(plat::TStream& S, int64_t Start, int32_t Index, int64_t& LinkPos, uint32_t& LinkValue, int32_t& Pages) {
    const int64_t Size = S.Size();
    int64_t Pos = Start + 4;
    uint8_t B[4];
    if (!ReadAt(S, Pos, B, 4)) return false;
    uint32_t Value = VLGetLE32(B);
    bool Chosen = false;
    std::set<uint32_t> Seen;
    Pages = 0;
    for (int32_t i = 0;; ++i) {
        if (!Chosen && (i == Index || Value == 0)) {
            LinkPos = Pos;
            LinkValue = Value;
            Chosen = true;
        }
        if (Value == 0) break;
        if (!Seen.insert(Value).second || int64_t(Value) + 2 > Size) return false;
        if (!ReadAt(S, Value, B, 2)) return false;
        ++Pages;
        Pos = int64_t(Value) + 2 + 12 * int64_t(VLGetLE16(B));
        if (!ReadAt(S, Pos, B, 4)) return false;
        Value = VLGetLE32(B);
    }
    return true;
}

}  // namespace

namespace {

// The bitmap a page is written from and how: a copy in another pixel format when the tags ask for
// one, the quantizer and palette of a palette or grey page made of RGB rows, the coder's state, and
// whether a fax page is written inverted. The quantizer points into Palette: the record stays put.
struct TTIFFPageLayout {
    std::unique_ptr<TVLBitmap> Own;
    TVLBitmap* Wb = nullptr;
    TTIFFWriterState State;
    std::unique_ptr<TVLQuantizer> Quantizer;
    std::array<TRGB, 256> Palette{};
    bool Invert = false;

    void CopyAs(TVLPixelFormat F) {
        auto C = std::make_unique<TVLBitmap>();
        C->Assign(Wb);
        C->ConvertToPixelFormat(F);
        Own = std::move(C);
        Wb = Own.get();
    }
};

// The pixel format the rows are written in: the bitmap's own where the tags can describe it, a
// one-bit copy for a one-bit page, a vl24RGB copy otherwise.
void ChooseRowFormat(TTIFFPageLayout& L, TIOParamsVals& P) {
    const bool Want1 = P.BitsPerSample == 1 && P.SamplesPerPixel == 1;
    if (!Want1 && L.Wb->GetPixelFormat() == vl1g) {
        L.CopyAs(vl24RGB);
    } else if (Want1 && L.Wb->GetPixelFormat() != vl1g) {
        TRGB C0, C1;
        if (auto B = _ConvertTo1bitEx(*L.Wb, C0, C1)) {
            L.Own = std::move(B);
            L.Wb = L.Own.get();
        } else {
            L.CopyAs(vl1g);
        }
    }
    // Formats written as they are; the others go through a vl24RGB copy.
    const TVLPixelFormat F0 = L.Wb->GetPixelFormat();
    const bool Grey8 = F0 == vl8g && P.SamplesPerPixel == 1 && P.BitsPerSample == 8;
    const bool Grey16 = F0 == vl16g && P.SamplesPerPixel == 1 && P.BitsPerSample == 16;
    if (F0 != vl1g && F0 != vl24RGB && F0 != vlCMYK && F0 != vl48RGB && !Grey8 && !Grey16) L.CopyAs(vl24RGB);
    const bool Jpeg = P.TIFF_Compression == ioTIFF_JPEG || P.TIFF_Compression == ioTIFF_OLDJPEG;
    if (Jpeg && L.Wb->GetPixelFormat() != vl24RGB && L.Wb->GetPixelFormat() != vlCMYK) {
        L.CopyAs(vl24RGB);
        P.SamplesPerPixel = 3;
        P.BitsPerSample = 8;
    }
}

// Samples, bits and photometric interpretation in the record, made to agree with rows of format F.
void ChooseSamples(TTIFFPageLayout& L, TIOParamsVals& P, TVLPixelFormat F) {
    if (F == vl24RGB && P.SamplesPerPixel == 1 && P.BitsPerSample != 16 && (P.BitsPerSample < 2 || P.BitsPerSample > 8))
        P.BitsPerSample = 8;

    // One sample of 2 to 8 or 16 bits: palette or grey.
    if (P.SamplesPerPixel == 1 && ((P.BitsPerSample >= 2 && P.BitsPerSample <= 8) || P.BitsPerSample == 16) &&
        F != vlCMYK && F != vl48RGB) {
        bool Grey = true;
        if (F == vl24RGB) {
            const int32_t NCol = std::min(1 << std::min(P.BitsPerSample, 8), 256);
            L.Quantizer = std::make_unique<TVLQuantizer>(*L.Wb, std::span<TRGB>(L.Palette), NCol);
            Grey = L.Quantizer->Grey();
        }
        if (P.TIFF_Compression != ioTIFF_LZW && P.TIFF_Compression != ioTIFF_PACKBITS &&
            P.TIFF_Compression != ioTIFF_ZIP)
            P.TIFF_Compression = ioTIFF_UNCOMPRESSED;
        if (Grey) {
            P.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
        } else {
            P.TIFF_PhotometInterpret = ioTIFF_RGBPALETTE;
            if (P.BitsPerSample == 16) P.BitsPerSample = 8;
        }
    }
    if (P.TIFF_PhotometInterpret == ioTIFF_RGBPALETTE && P.SamplesPerPixel > 1) P.TIFF_PhotometInterpret = ioTIFF_RGB;
    auto Rgb48 = [&] {
        if (F == vl48RGB) {
            P.SamplesPerPixel = 3;
            P.BitsPerSample = 16;
            P.TIFF_PhotometInterpret = ioTIFF_RGB;
        }
    };
    Rgb48();
    if (P.BitsPerSample > 8 && P.SamplesPerPixel != 1) {
        P.SamplesPerPixel = 3;
        P.BitsPerSample = 8;
        P.TIFF_PhotometInterpret = ioTIFF_RGB;
    }
    if ((P.TIFF_PhotometInterpret == ioTIFF_WHITEISZERO || P.TIFF_PhotometInterpret == ioTIFF_BLACKISZERO) &&
        P.BitsPerSample == 8 && P.SamplesPerPixel == 3)
        P.TIFF_PhotometInterpret = ioTIFF_RGB;
    if (P.TIFF_PhotometInterpret == ioTIFF_RGB && P.SamplesPerPixel == 1 && P.BitsPerSample == 1)
        P.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
    if (P.TIFF_PhotometInterpret == ioTIFF_YCBCR && P.TIFF_Compression != ioTIFF_JPEG)
        P.TIFF_PhotometInterpret = ioTIFF_RGB;
    if (P.TIFF_PhotometInterpret == ioTIFF_RGB && P.SamplesPerPixel > 3) P.SamplesPerPixel = 3;
    Rgb48();
    if (F == vlCMYK) {
        P.SamplesPerPixel = 4;
        P.BitsPerSample = 8;
        P.TIFF_PhotometInterpret = ioTIFF_CMYK;
    }
    // Rows of other layouts would not match their tags.
    if (F == vl24RGB && P.TIFF_PhotometInterpret != ioTIFF_BLACKISZERO &&
        P.TIFF_PhotometInterpret != ioTIFF_WHITEISZERO && P.TIFF_PhotometInterpret != ioTIFF_RGBPALETTE) {
        if (P.TIFF_PhotometInterpret != ioTIFF_CMYK) P.SamplesPerPixel = 3;
        P.BitsPerSample = 8;
    }
    if (F == vl24RGB && !L.Quantizer &&
        (P.TIFF_PhotometInterpret == ioTIFF_BLACKISZERO || P.TIFF_PhotometInterpret == ioTIFF_WHITEISZERO ||
         P.TIFF_PhotometInterpret == ioTIFF_RGBPALETTE))
        P.TIFF_PhotometInterpret = ioTIFF_RGB, P.SamplesPerPixel = 3, P.BitsPerSample = 8;
}

// The photometric code of the record's interpretation (grey rows are always black-is-zero).
void ChoosePhotometric(TTIFFPageLayout& L, TIOParamsVals& P, TVLPixelFormat F) {
    switch (P.TIFF_PhotometInterpret) {
        case ioTIFF_WHITEISZERO:
        case ioTIFF_BLACKISZERO: L.State.Photometric = 1; break;
        case ioTIFF_RGBPALETTE: L.State.Photometric = 3; break;
        case ioTIFF_CMYK:
            L.State.Photometric = 5;
            P.SamplesPerPixel = 4;
            break;
        case ioTIFF_CIELAB: L.State.Photometric = 8; break;
        default: L.State.Photometric = 2;
    }
    if (F == vl8g || F == vl16g) L.State.Photometric = 1;
}

// The compression code and what goes with it: JPEG's photometric and samples, the LZW predictor,
// the fax codings' inversion (one-bit rows only), and whether an alpha sample is written.
void ChooseCompression(TTIFFPageLayout& L, TIOParamsVals& P, TVLPixelFormat F, bool HadAlpha) {
    TTIFFWriterState& State = L.State;
    State.JPEGQuality = P.TIFF_JPEGQuality;
    State.JPEGColorSpace = P.TIFF_JPEGColorSpace;
    switch (P.TIFF_Compression) {
        case ioTIFF_CCITT1D: State.Compression = 2, L.Invert = true; break;
        case ioTIFF_G3FAX1D: State.Compression = 3, L.Invert = true; break;
        case ioTIFF_G3FAX2D: State.Compression = 3, State.TwoDimensional = true, L.Invert = true; break;
        case ioTIFF_G4FAX: State.Compression = 4, L.Invert = true; break;
        case ioTIFF_LZW:
            State.LZWCompFunc = P.TIFF_LZWCompFunc ? P.TIFF_LZWCompFunc : DefTIFF_LZWCOMPFUNC;
            State.Compression = State.LZWCompFunc ? 5 : 1;
            State.Predictor = State.LZWCompFunc ? 2 : 1;
            break;
        case ioTIFF_OLDJPEG: State.Compression = 6; break;
        case ioTIFF_JPEG:
            State.Compression = 7;
            switch (P.TIFF_JPEGColorSpace) {
                case ioJPEG_GRAYLEV: State.Photometric = 1; break;
                case ioJPEG_YCbCr: State.Photometric = 6; break;
                case ioJPEG_CMYK:
                case ioJPEG_YCbCrK:
                    // The JPEG coder stores CMYK as complements of the ink amounts, which
                    // TIFF readers take as ink amounts: these pages are coded as RGB.
                    State.Photometric = 2;
                    State.JPEGColorSpace = ioJPEG_RGB;
                    break;
                default: State.Photometric = 2;
            }
            P.SamplesPerPixel = State.Photometric == 1 ? 1 : State.Photometric == 5 ? 4 : 3;
            P.BitsPerSample = 8;
            break;
        case ioTIFF_PACKBITS: State.Compression = 32773; break;
        case ioTIFF_ZIP: State.Compression = 32946; break;
        default: State.Compression = 1;
    }
    if (State.Compression == 6 && F == vlCMYK) State.Compression = 1;  // thumbnails are colour pictures
    State.FillOrder = P.TIFF_FillOrder;
    if (F != vl1g && State.Compression >= 2 && State.Compression <= 4) {
        State.Compression = 1;
        L.Invert = false;
    }
    if (F != vl1g) L.Invert = false;
    State.AlphaWritten = F == vl24RGB && State.Photometric == 2 && P.SamplesPerPixel == 3 &&
                         (State.Compression == 1 || State.Compression == 5 || State.Compression == 32773) &&
                         (AlphaNotOpaque(*L.Wb) || (HadAlpha && L.Wb->GetHasAlphaChannel()));
    if (!(State.Predictor == 2 && P.BitsPerSample == 8 && F == vl24RGB && State.Photometric == 2 &&
          !L.Wb->GetHasAlphaChannel()))
        State.Predictor = 1;
}

// Layout correction: the record's samples, bits, interpretation and compression made to agree
// with what the bitmap can be written as, and the rows to write. Nothing for an empty bitmap.
void ChoosePageLayout(TTIFFPageLayout& L, TVLBitmap* Bitmap, TIOParamsVals& P) {
    L.Wb = Bitmap;
    L.State.Params = &P;
    if (!Bitmap || Bitmap->IsEmpty()) return;
    // A page read with an alpha sample keeps it, opaque or not.
    const bool HadAlpha = P.SamplesPerPixel == 4 && P.TIFF_PhotometInterpret == ioTIFF_RGB;
    ChooseRowFormat(L, P);
    const TVLPixelFormat F = L.Wb->GetPixelFormat();
    ChooseSamples(L, P, F);
    ChoosePhotometric(L, P, F);
    ChooseCompression(L, P, F, HadAlpha);
    if (L.Invert) {
        if (!L.Own) L.CopyAs(vl1g);
        _Negative1BitEx(*L.Wb);
    }
    L.State.BitsPerSample = P.BitsPerSample;
    L.State.Quantizer = L.Quantizer.get();
}

void WriteBitsPerSample(TTIFFTagWriter& W, const TTIFFPageLayout& L, const TIOParamsVals& P, TVLPixelFormat F) {
    const TTIFFWriterState& State = L.State;
    if (State.Compression == 7 || State.Compression == 6) {
        const uint16_t Samples = uint16_t(P.SamplesPerPixel);
        W.Shorts(tiftag::BitsPerSample, std::vector<uint16_t>(Samples, 8));
    } else if (F == vl1g) {
        W.Short(tiftag::BitsPerSample, 1);
    } else if (F == vl8g) {
        W.Short(tiftag::BitsPerSample, 8);
    } else if (F == vl16g) {
        W.Short(tiftag::BitsPerSample, 16);
    } else if (F == vl24RGB) {
        if (State.Photometric == 1 || State.Photometric == 3)
            W.Short(tiftag::BitsPerSample, uint16_t(State.BitsPerSample));
        else if (State.Photometric == 5 || State.AlphaWritten)
            W.Shorts(tiftag::BitsPerSample, {8, 8, 8, 8});
        else
            W.Shorts(tiftag::BitsPerSample, {8, 8, 8});
    } else if (F == vlCMYK) {
        W.Shorts(tiftag::BitsPerSample, {8, 8, 8, 8});
    } else if (F == vl48RGB) {
        W.Shorts(tiftag::BitsPerSample, {16, 16, 16});
    }
}

// The tags written after the strips: samples, position, page, the metadata blocks, the palette.
void WriteTagsAfterStrips(TTIFFTagWriter& W, const TTIFFPageLayout& L, TIOParamsVals& P, TVLPixelFormat F) {
    const TTIFFWriterState& State = L.State;
    uint16_t Samples = 3;
    if (F == vl1g || State.Photometric == 1 || State.Photometric == 3)
        Samples = 1;
    else if (State.Photometric == 5 || State.AlphaWritten)
        Samples = 4;
    W.Short(tiftag::SamplesPerPixel, Samples);
    if (State.AlphaWritten) W.Short(tiftag::ExtraSamples, 2);
    if (State.Predictor == 2) W.Short(tiftag::Predictor, 2);
    W.String(tiftag::PageName, P.TIFF_PageName);
    if (P.TIFF_XPos != 0) W.Rational(tiftag::XPosition, P.TIFF_XPos);
    if (P.TIFF_YPos != 0) W.Rational(tiftag::YPosition, P.TIFF_YPos);
    // Each fax coding carries the option tag of its own kind only.
    if (State.Compression == 3) W.Long(tiftag::T4Options, State.TwoDimensional ? 1 : 0);
    if (State.Compression == 4) W.Long(tiftag::T6Options, 0);
    W.Long(tiftag::NewSubfileType, 0);
    if (P.TIFF_PageNumber >= 0 || P.TIFF_PageCount >= 0)
        W.Shorts(tiftag::PageNumber,
                 {uint16_t(std::max(P.TIFF_PageNumber, 0)), uint16_t(std::max(P.TIFF_PageCount, 0))});
    std::unique_ptr<uint8_t[]> Buf;
    int32_t Len = 0;
    P.IPTC_Info->SaveToStandardBuffer(Buf, Len, false);
    if (Buf && Len > 0) {
        std::vector<uint8_t> B(size_t(Len + 3) / 4 * 4, 0);
        std::copy(Buf.get(), Buf.get() + Len, B.begin());
        W.Raw(tiftag::IPTC, ttLong, uint32_t(B.size() / 4), B.data());
    }
    if (!P.XMP_Info.empty() && P.XMP_Info.size() < 0xFFFFFFFFu)
        W.Raw(tiftag::XMP, ttByte, uint32_t(P.XMP_Info.size()), P.XMP_Info.data());
    if (P.InputICC && !P.InputICC->Raw().empty() && P.InputICC->Raw().size() < 0xFFFFFFFFu)
        W.Raw(tiftag::ICCProfile, ttUndefined, uint32_t(P.InputICC->Raw().size()), P.InputICC->Raw().data());
    if (P.ImagingAnnot) {
        Buf.reset();
        Len = 0;
        P.ImagingAnnot->SaveToStandardBuffer(Buf, Len);
        if (Buf && Len > 0) W.Raw(tiftag::ImagingAnnot, ttByte, uint32_t(Len), Buf.get());
    }
    if (State.Photometric == 3 && L.Quantizer) {
        const int32_t N = std::min(1 << std::min(State.BitsPerSample, 8), 256);
        std::vector<uint16_t> Map(size_t(3 * N));
        for (int32_t k = 0; k < N; ++k) {
            Map[size_t(k)] = uint16_t(L.Palette[size_t(k)].r * 257);
            Map[size_t(N) + k] = uint16_t(L.Palette[size_t(k)].g * 257);
            Map[size_t{2} * N + k] = uint16_t(L.Palette[size_t(k)].b * 257);
        }
        W.Shorts(tiftag::ColorMap, Map);
    }
}

// The page's own entries and its rows: size, bits, compression, interpretation, the strips (or the
// old-style JPEG stream) and, when they were written, the entries that follow them.
void WritePixelPage(TTIFFTagWriter& W, TTIFFPageLayout& L, TIOParamsVals& P) {
    TVLBitmap& Wb = *L.Wb;
    const TTIFFWriterState& State = L.State;
    const TVLPixelFormat F = Wb.GetPixelFormat();
    W.Long(tiftag::ImageWidth, uint32_t(Wb.GetWidth()));
    W.Long(tiftag::ImageLength, uint32_t(Wb.GetHeight()));
    WriteBitsPerSample(W, L, P, F);
    W.Short(tiftag::Compression, uint16_t(State.Compression));
    W.Short(tiftag::Photometric,
            uint16_t(F == vl1g && State.Compression != 6 && State.Compression != 7 ? (L.Invert ? 0 : 1)
                                                                                   : State.Photometric));
    W.String(tiftag::DocumentName, P.TIFF_DocumentName);
    if (State.Compression >= 2 && State.Compression <= 4) {
        W.Short(tiftag::FillOrder, uint16_t(State.FillOrder));
        W.Short(tiftag::PlanarConfig, 1);
        W.Short(tiftag::BadFaxLines, 0);
    }
    {
        TVLAccessScope Scope(Wb, {vldRead});  // restored however the strips end
        if (State.Compression == 6)
            TIFFWriteOldJPEG(W, Wb, L.State);
        else
            TIFFWriteStrips(W, Wb, L.State);
    }
    if (!W.Failed()) WriteTagsAfterStrips(W, L, P, F);
}

// Points the structure at the directory about to be written at IFDPos: the header of a new file
// (written at Start), or the link at LinkPos of an existing one. The stream is left at IFDPos.
void LinkDirectory(TTIFFTagWriter& W, plat::TStream& Stream, bool Append, int64_t Start, int64_t LinkPos,
                   int64_t IFDPos) {
    if (Append) {
        uint8_t Link[4];
        VLPutLE32(Link, uint32_t(IFDPos));
        Stream.Seek(LinkPos, plat::soBeginning);
        W.Write(Link, 4);
    } else {
        uint8_t Header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
        VLPutLE32(Header + 4, uint32_t(IFDPos));
        Stream.Seek(Start, plat::soBeginning);
        W.Write(Header, 8);
    }
    Stream.Seek(IFDPos, plat::soBeginning);
}

}  // namespace

int32_t TIFFWriteStream(plat::TStream& Stream, bool Append, TVLBitmap* Bitmap, TIOParamsVals& P,
                        TProgressRec& Progress) {
    std::atomic<bool> LocalAbort{false};
    if (!Progress.AbortFlag) Progress.AbortFlag = &LocalAbort;
    plat::TFinally ForgetLocalAbort([&] {
        if (Progress.AbortFlag == &LocalAbort) Progress.AbortFlag = nullptr;
    });
    // A page is a picture: an empty bitmap would make a file that no reader can show.
    if (Bitmap != nullptr && (Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0)) {
        Progress.Abort("there is no picture to write (the bitmap is empty)");
        return 0;
    }

    const int64_t S = Stream.Position();
    int64_t LinkPos = 0;
    uint32_t LinkValue = 0;
    int32_t OldPages = 0;
    if (Append) {
        uint8_t Id[2];
        if (!ReadAt(Stream, S, Id, 2) || VLGetLE16(Id) != 0x4949 ||
            !FindLink(Stream, S, std::max(P.TIFF_ImageIndex, 0), LinkPos, LinkValue, OldPages)) {
            Progress.Abort("not a little-endian TIFF with the page to insert after");
            return 0;
        }
        Stream.Seek(0, plat::soEnd);
    }
    TTIFFTagWriter W(Stream, Progress);
    if (!Append) {
        const uint8_t Header[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        W.Write(Header, 8);
    }

    TTIFFPageLayout Layout;
    ChoosePageLayout(Layout, Bitmap, P);

    // Entries and values.
    WriteExifGroup(W, P);
    if (Layout.Wb && !Layout.Wb->IsEmpty()) WritePixelPage(W, Layout, P);
    if (W.Failed()) return 0;

    const int64_t IFDPos = W.Align();
    if (IFDPos > int64_t(std::numeric_limits<uint32_t>::max())) {
        Progress.Abort("the TIFF would exceed 4 GB");
        return 0;
    }
    LinkDirectory(W, Stream, Append, S, LinkPos, IFDPos);
    W.WriteIFD(Append ? LinkValue : 0);
    if (W.Failed()) return 0;
    return Append ? OldPages + 1 : 1;
}

}  // namespace velbrin
