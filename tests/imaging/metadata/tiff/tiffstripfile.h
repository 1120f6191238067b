// Single-page TIFF files reduced to their layout and raw strips, for the strip codec tests: read
// through the library's tag reader, written through the tests' TIFF builder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/metadata/vltiftagsreader.h"
#include "tests/imaging/metadata/tiffbuilder.h"
#include "tests/support/testsupport.h"

namespace tifftest {

// Carries a strip-based TIFF page between disk and memory as layout fields plus one byte vector
// per strip. Reading fills the fields from tags and copies the strips without decoding them;
// writing puts the same fields and bytes back. Packing rows into strips and splitting them out
// again works on uncompressed data, so a codec test can swap the strips and the compression value
// in between. The fields must agree with the strips, since the helpers do not cross-check them.
struct StripFile {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerSample = 8;
    int32_t SamplesPerPixel = 1;
    int32_t Photometric = 1;
    int32_t Compression = 1;
    int32_t FillOrder = 1;
    int32_t T4Options = 0;
    int32_t RowsPerStrip = 0;
    std::vector<std::vector<uint8_t>> Strips;

    // Rows are padded to whole bytes: 37 one-bit pixels give (37 + 7) / 8 = 5 bytes.
    int32_t RowBytes() const { return (Width * BitsPerSample * SamplesPerPixel + 7) / 8; }
    int32_t RowsOfStrip(size_t Index) const {
        // The last strip may be shorter: with 23 rows at 7 per strip, strip 3 starts at row 21 and
        // holds 2. Index must name an existing strip, or the result drops to zero or below.
        const int32_t First = int32_t(Index) * RowsPerStrip;
        return std::min(RowsPerStrip, Height - First);
    }
};

// Reads the first page of a file; the strips are cut from the file's bytes.
inline StripFile ReadStripFile(const std::string& Path) {
    StripFile F;
    velbrin::TVLTIFTagsReader R(Path, 0);
    F.Width = R.GetInteger(256);
    F.Height = R.GetInteger(257);
    F.BitsPerSample = R.GetIntegerIndexed(258, 0);
    F.SamplesPerPixel = std::max(1, R.GetInteger(277));
    F.Photometric = R.GetInteger(262);
    F.Compression = R.GetInteger(259);
    F.FillOrder = std::max(1, R.GetInteger(266));
    F.T4Options = R.GetInteger(292);
    F.RowsPerStrip = R.GetInteger(278);
    // An out-of-range value means a single strip holding the whole page; a huge unsigned tag value
    // may arrive here as a negative number.
    if (F.RowsPerStrip <= 0 || F.RowsPerStrip > F.Height) F.RowsPerStrip = F.Height;
    std::vector<int32_t> Offsets, Counts;
    R.GetIntegerArray(273, Offsets);
    R.GetIntegerArray(279, Counts);
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Path);
    for (size_t i = 0; i < Offsets.size() && i < Counts.size(); ++i) {
        // Going through uint32_t keeps values of 2^31 and above from sign-extending into huge
        // sizes.
        const size_t At = size_t(uint32_t(Offsets[i])), Len = size_t(uint32_t(Counts[i]));
        // Len is compared with what remains after At, so the test cannot wrap as a sum could.
        if (At > Bytes.size() || Len > Bytes.size() - At) throw std::runtime_error("strip outside the file");
        F.Strips.emplace_back(Bytes.begin() + std::ptrdiff_t(At), Bytes.begin() + std::ptrdiff_t(At + Len));
    }
    return F;
}

// Writes a little-endian single-page file: the IFD first, the strips after it.
inline void WriteStripFile(const std::string& Path, const StripFile& F) {
    std::vector<uint32_t> Offsets(F.Strips.size(), 0), Counts;
    for (const auto& S : F.Strips) Counts.push_back(uint32_t(S.size()));
    // The directory precedes the strips but must hold their offsets. The first pass lays the file
    // out with zeros and records where each strip lands; the second has equally many entries and
    // values, so the same positions hold.
    for (int Pass = 0; Pass < 2; ++Pass) {
        TiffBuilder B(true);
        std::vector<uint16_t> Bits(size_t(F.SamplesPerPixel), uint16_t(F.BitsPerSample));
        std::vector<Entry> E{B.Longs(256, {uint32_t(F.Width)}),
                             B.Longs(257, {uint32_t(F.Height)}),
                             B.Shorts(258, Bits),
                             B.Shorts(259, {uint16_t(F.Compression)}),
                             B.Shorts(262, {uint16_t(F.Photometric)}),
                             B.Shorts(266, {uint16_t(F.FillOrder)}),
                             B.Longs(273, Offsets),
                             B.Shorts(277, {uint16_t(F.SamplesPerPixel)}),
                             B.Longs(278, {uint32_t(F.RowsPerStrip)}),
                             B.Longs(279, Counts)};
        // Tags 292 and 293 follow 279, which keeps the entries in the ascending order TIFF
        // requires.
        if (F.Compression == 3) E.push_back(B.Longs(292, {uint32_t(F.T4Options)}));
        if (F.Compression == 4) E.push_back(B.Longs(293, {0}));
        B.AddIFD(E);
        std::vector<uint8_t>& D = B.Data();
        for (size_t i = 0; i < F.Strips.size(); ++i) {
            Offsets[i] = uint32_t(D.size());
            D.insert(D.end(), F.Strips[i].begin(), F.Strips[i].end());
        }
        if (Pass == 1) qmtest::WriteFileBytes(Path, D);
    }
}

// The rows of an uncompressed file, each RowBytes long.
inline std::vector<std::vector<uint8_t>> PlainRows(const StripFile& F) {
    std::vector<std::vector<uint8_t>> Rows;
    const size_t Len = size_t(F.RowBytes());
    // Rows do not span strips: leftover bytes shorter than a row are dropped, and rows beyond
    // Height are ignored.
    for (const auto& S : F.Strips)
        for (size_t At = 0; At + Len <= S.size() && Rows.size() < size_t(F.Height); At += Len)
            Rows.emplace_back(S.begin() + std::ptrdiff_t(At), S.begin() + std::ptrdiff_t(At + Len));
    return Rows;
}

// An uncompressed file holding Rows, RowsPerStrip rows to a strip.
inline StripFile PlainFile(int32_t Width, int32_t Bits, int32_t Samples, int32_t Photometric, int32_t RowsPerStrip,
                           const std::vector<std::vector<uint8_t>>& Rows) {
    StripFile F;
    F.Width = Width;
    F.Height = int32_t(Rows.size());
    F.BitsPerSample = Bits;
    F.SamplesPerPixel = Samples;
    F.Photometric = Photometric;
    F.RowsPerStrip = RowsPerStrip;
    for (size_t r = 0; r < Rows.size(); ++r) {
        // RowsPerStrip must be positive, as it is the divisor; 23 rows at 7 open strips at rows 0,
        // 7, 14 and 21.
        if (r % size_t(RowsPerStrip) == 0) F.Strips.emplace_back();
        F.Strips.back().insert(F.Strips.back().end(), Rows[r].begin(), Rows[r].end());
    }
    return F;
}

}  // namespace tifftest
