// The loaders of packed and plain sample layouts.
#include "imaging/formats/raw/rawloaders.h"

#include "imaging/formats/raw/rawdecoders.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/core/vlbytes.h"

namespace velbrin {

namespace {

using Row8 = std::vector<uint8_t>;

// The size is checked before the cast to size_t, since a negative width from a header would
// otherwise become a huge allocation. Zero is allowed and gives an empty row, and the upper limit
// is 2^28 bytes. Name only goes into the error text.
Row8 MakeRow(int64_t Bytes, const char* Name) {
    if (Bytes < 0 || Bytes > (int64_t(1) << 28)) throw EVLRawError(std::string(": Out of memory in ") + Name + "()");
    return Row8(size_t(Bytes));
}

// Reads one row; false at a short read (the loader stops).
bool ReadRow(TVLRawContext& Ctx, Row8& Buf) {
    Ctx.ReadBytes(Buf.data(), int64_t(Buf.size()));
    return !Ctx.ShortRead;
}

// Sets the black level to the mean of the masked samples. Scale is the factor the loader applies
// to stored samples, so both end up in the same units. Multiplying first keeps the fraction: Sum
// 250, Scale 16 and Count 100 give 40, where dividing first would give 32. With no masked samples
// the level stays as it was.
void SetBlack(TVLRawContext& Ctx, int64_t Sum, int64_t Scale, int64_t Count) {
    if (Count > 0) Ctx.BlackLevel = int32_t(Sum * Scale / Count);
}

// Each 1,120-byte row holds 112 groups of ten bytes, and each group holds eight 10-bit samples, so
// 896 columns come out whatever the width. The columns from Width on are not stored but summed for
// the black level.
void ps600_load_raw(TVLRawContext& Ctx) {
    Row8 Buf = MakeRow(1120, "ps600_load_raw");
    uint16_t V[896];
    int64_t Sum = 0;
    int32_t Row = 0;
    Ctx.StartRows(Ctx.Height);
    for (int32_t IRow = 0; IRow < Ctx.Height; IRow++) {
        Ctx.ReportRow(IRow);
        if (!ReadRow(Ctx, Buf)) return;
        for (int32_t g = 0; g < 112; g++) {
            const uint8_t* b = &Buf[size_t(g) * 10];
            uint16_t* x = V + static_cast<ptrdiff_t>(g) * 8;
            // Byte 1 carries the low two bits of samples 0 to 3 from its top down, and byte 9
            // those of samples 4 to 7 from its bottom up.
            x[0] = uint16_t(b[0] << 2 | b[1] >> 6);
            x[1] = uint16_t(b[2] << 2 | ((b[1] >> 4) & 3));
            x[2] = uint16_t(b[3] << 2 | ((b[1] >> 2) & 3));
            x[3] = uint16_t(b[4] << 2 | (b[1] & 3));
            x[4] = uint16_t(b[5] << 2 | (b[9] & 3));
            x[5] = uint16_t(b[6] << 2 | ((b[9] >> 2) & 3));
            x[6] = uint16_t(b[7] << 2 | ((b[9] >> 4) & 3));
            x[7] = uint16_t(b[8] << 2 | b[9] >> 6);
        }
        for (int32_t Col = 0; Col < 896; Col++) {
            if (Col < Ctx.Width)
                Ctx.StorePhotosite(Row, Col, uint16_t(V[Col] << 4));
            else
                Sum += V[Col];
        }
        // The file holds the even rows first and then the odd ones: a height of 5 gives the rows
        // 0, 2, 4, 1, 3.
        Row += 2;
        if (Row >= Ctx.Height) Row = 1;
    }
    // The sum was taken before the shift by 4, so it is scaled by 16 here. A short read returns
    // earlier and leaves the black level unchanged.
    if (Ctx.Width < 896) SetBlack(Ctx, Sum, 16, int64_t(896 - Ctx.Width) * Ctx.Height);
}

// Like ps600_load_raw, this unpacks 10-bit samples in groups of ten bytes and averages the columns
// past Width for the black level, but the rows come in order and their length follows StoredWidth.
void psa5_load_raw(TVLRawContext& Ctx) {
    const int32_t Groups = Ctx.StoredWidth / 8;
    Row8 Buf = MakeRow(int64_t(Ctx.StoredWidth) * 10 / 8, "psa5_load_raw");
    std::vector<uint16_t> V(size_t(Groups) * 8);
    int64_t Sum = 0;
    Ctx.StartRows(Ctx.Height);
    for (int32_t Row = 0; Row < Ctx.Height; Row++) {
        Ctx.ReportRow(Row);
        if (!ReadRow(Ctx, Buf)) return;
        for (int32_t g = 0; g < Groups; g++) {
            const uint8_t* b = &Buf[size_t(g) * 10];
            uint16_t* x = &V[size_t(g) * 8];
            // The samples run on without gaps, but the two bytes of each 16-bit word are swapped,
            // so the bits are taken in the byte order 1, 0, 3, 2, 5, 4 and so on. The mask drops
            // the bits that belong to the sample before.
            x[0] = uint16_t((b[1] << 2 | b[0] >> 6) & 1023);
            x[1] = uint16_t((b[0] << 4 | b[3] >> 4) & 1023);
            x[2] = uint16_t((b[3] << 6 | b[2] >> 2) & 1023);
            x[3] = uint16_t((b[2] << 8 | b[5]) & 1023);
            x[4] = uint16_t((b[4] << 2 | b[7] >> 6) & 1023);
            x[5] = uint16_t((b[7] << 4 | b[6] >> 4) & 1023);
            x[6] = uint16_t((b[6] << 6 | b[9] >> 2) & 1023);
            x[7] = uint16_t((b[9] << 8 | b[8]) & 1023);
        }
        for (int32_t Col = 0; Col < int32_t(V.size()); Col++) {
            if (Col < Ctx.Width)
                Ctx.StorePhotosite(Row, Col, uint16_t(V[size_t(Col)] << 4));
            else if (Col < Ctx.StoredWidth)
                Sum += V[size_t(Col)];
        }
    }
    if (Ctx.Width < Ctx.StoredWidth) SetBlack(Ctx, Sum, 16, int64_t(Ctx.StoredWidth - Ctx.Width) * Ctx.Height);
}

// Reads a continuous stream of 12-bit samples. Models whose name starts with E store two fields,
// the even rows and then the odd ones; for the others the rows come in order.
void nikon_packed_load_raw(TVLRawContext& Ctx) {
    const bool Fields = Ctx.Model[0] == 'E';
    const bool Jump = Fields && std::atoi(Ctx.Model + 1) < 5000;
    const int32_t Half = Ctx.Height / 2;
    Ctx.GetBits(-1);
    Ctx.StartRows(Ctx.Height);
    bool Jumped = false;
    for (int32_t IRow = 0; IRow < Ctx.Height; IRow++) {
        Ctx.ReportRow(IRow);
        int32_t Row = IRow;
        if (Fields && Half > 0) {
            // The first half of the rows read go to even rows and the second half to odd ones.
            // With a height of 1000, row 499 read goes to 998, row 500 to 1 and row 999 to 999.
            Row = IRow / Half + (2 * IRow) % Ctx.Height;
            // The first odd row marks the start of the second field. For model numbers below 5000
            // that field starts at the middle of the file; for the others it follows on directly.
            // Jumped keeps the seek from being repeated on later odd rows.
            if ((Row & 1) && !Jumped) {
                Jumped = true;
                if (Jump) {
                    Ctx.SeekTo(Ctx.FileSize / 2);
                    Ctx.GetBits(-1);
                }
            }
        }
        for (int32_t Col = 0; Col < Ctx.StoredWidth; Col++) {
            const uint16_t V = uint16_t(Ctx.GetBits(12));
            // All stored columns have to be read to keep the bit position right. The column passed
            // on counts from the visible area, so the left margin gets negative numbers.
            Ctx.StorePhotosite(Row, Col - Ctx.VisibleLeft, uint16_t(V << 2));
            // With this compression value, ten samples take 120 bits and one more byte follows,
            // which makes blocks of 16 bytes. That byte must be consumed or all later samples
            // would shift.
            if (Ctx.TiffCompression == 34713 && Col % 10 == 9) Ctx.GetBits(8);
        }
        if (Ctx.ShortRead) return;
    }
}

void coolpix950_load_raw(TVLRawContext& Ctx) {
    Ctx.GetBits(-1);
    Ctx.StartRows(Ctx.Height);
    for (int32_t IRow = 0; IRow < Ctx.Height; IRow++) {
        Ctx.ReportRow(IRow);
        // With an odd height the remainder visits the even rows and then the odd ones: a height of
        // 5 gives 0, 2, 4, 1, 3. The product is formed in 64 bits so that it can't overflow.
        const int32_t Row = int32_t((2 * int64_t(IRow)) % Ctx.Height);
        for (int32_t Col = 0; Col < Ctx.Width; Col++) Ctx.StorePhotosite(Row, Col, uint16_t(Ctx.GetBits(10) << 4));
        // Each row ends with 28 bytes that carry no samples; they are read through the bit reader
        // so that the next row starts in the right place.
        for (int32_t i = 0; i < 28; i++) Ctx.GetBits(8);
        if (Ctx.ShortRead) return;
    }
}

// Unpacks eight 12-bit samples from every 12 bytes, with the even rows stored first and the odd
// rows after a gap.
void coolpix2100_load_raw(TVLRawContext& Ctx) {
    const int32_t Groups = Ctx.Width / 8;
    Row8 Buf = MakeRow(int64_t(Ctx.Width) * 3 / 2, "coolpix2100_load_raw");
    std::vector<uint16_t> V(size_t(Groups) * 8);
    Ctx.StartRows(Ctx.Height);
    int32_t Row = 0;
    for (int32_t IRow = 0; IRow < Ctx.Height && Row <= Ctx.Height; IRow++) {
        Ctx.ReportRow(IRow);
        // The end of the even rows is recognised by Row being exactly Height, which needs an even
        // height. The bytes between the fields are then skipped, and their number depends on the
        // width.
        if (Row == Ctx.Height) {
            Ctx.Skip(Ctx.Width == 1616 ? 8792 : 424);
            Row = 1;
        }
        if (!ReadRow(Ctx, Buf)) return;
        for (int32_t g = 0; g < Groups; g++) {
            const uint8_t* b = &Buf[size_t(g) * 12];
            uint16_t* x = &V[size_t(g) * 8];
            // The bits run through 32-bit little-endian words from the top byte down, so the bytes
            // are used in the order 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8.
            x[0] = uint16_t((b[2] >> 4 | b[3] << 4) & 4095);
            x[1] = uint16_t((b[2] << 8 | b[1]) & 4095);
            x[2] = uint16_t((b[7] >> 4 | b[0] << 4) & 4095);
            x[3] = uint16_t((b[7] << 8 | b[6]) & 4095);
            x[4] = uint16_t((b[4] >> 4 | b[5] << 4) & 4095);
            x[5] = uint16_t((b[4] << 8 | b[11]) & 4095);
            x[6] = uint16_t((b[9] >> 4 | b[10] << 4) & 4095);
            x[7] = uint16_t((b[9] << 8 | b[8]) & 4095);
        }
        for (int32_t Col = 0; Col < int32_t(V.size()); Col++)
            Ctx.StorePhotosite(Row, Col, uint16_t(V[size_t(Col)] << 2));
        Row += 2;
    }
}

// Each row read is a staircase across the target: going along it, the position moves one row down
// and one column right in turn. Only the first 2,880 of the 2,944 words in a row are stored.
void finepix_s2_load_raw(TVLRawContext& Ctx) {
    Ctx.Skip(141376);
    Row8 Buf = MakeRow(int64_t{2944} * 2, "finepix_s2_load_raw");
    Ctx.DiagonalLayout = 1;
    Ctx.StartRows(2144);
    for (int32_t i = 0; i < 2144; i++) {
        Ctx.ReportRow(i);
        if (!ReadRow(Ctx, Buf)) return;
        // Row 0 starts at (0, 2143), and the last sample of row 2143 lands at (3583, 1439). The
        // constant 2143 keeps the smallest column at 0.
        for (int32_t j = 0; j < 2880; j++)
            Ctx.StorePhotosite(i + (j + 1) / 2, 2143 + j / 2 - i, uint16_t(VLGetBE16(&Buf[size_t{2} * j]) << 2));
    }
}

// Shared by the layouts whose rows run diagonally up and to the right. Values is the number of
// words in a row, Last the index of the last one used, and Rows the number of rows; reading starts
// at the current stream position.
void finepix_diagonal_load_raw(TVLRawContext& Ctx, int32_t Values, int32_t Last, int32_t Rows) {
    Row8 Buf = MakeRow(int64_t(Values) * 2, "finepix_diagonal_load_raw");
    Ctx.DiagonalLayout = 1;
    Ctx.StartRows(Rows);
    for (int32_t r = 0; r < Rows; r++) {
        Ctx.ReportRow(r);
        if (!ReadRow(Ctx, Buf)) return;
        // With Last 1423, row 0 runs from (1423, 0) up to (0, 1423). Each further row moves the
        // line by one step, to the right or down in turn. The test against Values keeps the index
        // inside the buffer.
        for (int32_t c = 0; c <= Last && c < Values; c++)
            Ctx.StorePhotosite(Last + r / 2 - c, c + (r + 1) / 2, uint16_t(VLGetLE16(&Buf[size_t{2} * c]) << 2));
    }
}

void finepix_s5000_load_raw(TVLRawContext& Ctx) {
    Ctx.Skip(11824);
    finepix_diagonal_load_raw(Ctx, 1472, 1423, 2152);
}

void finepix_s7000_load_raw(TVLRawContext& Ctx) { finepix_diagonal_load_raw(Ctx, 2048, 2047, 3080); }

void finepix_f700_load_raw(TVLRawContext& Ctx) {
    Row8 Buf = MakeRow(int64_t{2944} * 2, "finepix_f700_load_raw");
    Ctx.DiagonalLayout = 1;
    Ctx.StartRows(2168);
    // A row holds two sets of 1,440 samples, each after 16 unused words: the first begins at word
    // 16 and the second at word 1488. SecondaryPhotosites chooses which set is loaded.
    const int32_t Extra = Ctx.SecondaryPhotosites ? 1472 : 0;
    for (int32_t i = 0; i < 2168; i++) {
        Ctx.ReportRow(i);
        if (!ReadRow(Ctx, Buf)) return;
        for (int32_t Col = 0; Col < 1440; Col++)
            Ctx.StorePhotosite(1439 + i / 2 - Col, Col + (i + 1) / 2, VLGetLE16(&Buf[size_t{2} * (16 + Col + Extra)]));
    }
}

// Every ten bytes give eight samples that belong to two places in the image: five go to a running
// index A from the start, three to an index B that begins five eighths of the way in. An 8 by 8
// image has 64 samples, so B starts at 40, just where A ends after eight groups.
void rollei_packed_load_raw(TVLRawContext& Ctx) {
    const int64_t W = Ctx.StoredWidth;
    if (W <= 0) return;
    int64_t A = 0, B = W * Ctx.StoredHeight * 5 / 8;
    auto Store = [&](int64_t K, uint32_t V) {
        Ctx.StorePhotosite(int32_t(K / W - Ctx.VisibleTop), int32_t(K % W - Ctx.VisibleLeft),
                           uint16_t((V & 1023) << 4));
    };
    uint8_t G[10];
    while (Ctx.ReadBytes(G, 10) == 10) {
        uint32_t High = 0;
        for (int i = 0; i < 10; i += 2) {
            // The low ten bits of each big-endian word are one sample, and Store masks off the
            // rest. The spare upper six bits of the five words are collected in High, whose 30
            // bits make the three samples for B.
            Store(A++, VLGetBE16(G + i));
            High = (High << 6) | uint32_t(G[i] >> 2);
        }
        Store(B++, High >> 20);
        Store(B++, High >> 10);
        Store(B++, High);
    }
    // The data end where a read first comes back short.
    Ctx.ShortRead = false;
}

// Each sample is a 16-bit word that is XORed with a key and shares its bits with its neighbour.
// The two keys are read from the file first, so the stream has to be moved back to the rows
// afterwards.
void lightphase_load_raw(TVLRawContext& Ctx) {
    if (!Ctx.SeekTo(int64_t(Ctx.RawDataPos) + 8)) return;
    const int64_t X = Ctx.Get4();
    if (!Ctx.Skip(X + 296)) return;
    const uint16_t Ka = Ctx.Get2(), Kb = Ctx.Get2();
    // The rows begin 12 bytes after RawDataPos. The top margin is passed over by the seek, two
    // bytes for each stored sample.
    if (!Ctx.SeekTo(int64_t(Ctx.RawDataPos) + 12 + int64_t(Ctx.VisibleTop) * Ctx.StoredWidth * 2)) return;
    Row8 Buf = MakeRow(int64_t(Ctx.StoredWidth) * 2, "lightphase_load_raw");
    std::vector<uint16_t> V(size_t(Ctx.StoredWidth));
    Ctx.StartRows(Ctx.Height);
    for (int32_t Row = 0; Row < Ctx.Height; Row++) {
        Ctx.ReportRow(Row);
        if (!ReadRow(Ctx, Buf)) return;
        for (int32_t c = 0; c + 1 < Ctx.StoredWidth; c += 2) {
            // Ka belongs to the even columns and Kb to the odd ones. After the XOR the two words
            // swap their odd-numbered bits: a = FFFF and b = 0 in hexadecimal give 5555 and AAAA.
            const uint16_t a = VLGetBE16(&Buf[size_t{2} * c]) ^ Ka, b = VLGetBE16(&Buf[size_t{2} * c + 2]) ^ Kb;
            V[size_t(c)] = uint16_t((b & 0xAAAA) | (a & 0x5555));
            V[size_t(c) + 1] = uint16_t((a & 0xAAAA) | (b & 0x5555));
        }
        for (int32_t Col = 0; Col < Ctx.Width && Ctx.VisibleLeft + Col < Ctx.StoredWidth; Col++)
            Ctx.StorePhotosite(Row, Col, V[size_t(Ctx.VisibleLeft) + Col]);
    }
}

// The image is stored turned by 180 degrees, so the first row read becomes the bottom row and each
// row is taken from right to left. The data start at a fixed position, not at RawDataPos.
void imacon_load_raw(TVLRawContext& Ctx) {
    if (!Ctx.SeekTo(49384)) return;
    Row8 Buf = MakeRow(int64_t{4090} * 2, "imacon_load_raw");
    Ctx.StartRows(Ctx.Height);
    for (int32_t i = 0, Row = Ctx.Height - 1; Row >= 0; Row--, i++) {
        Ctx.ReportRow(i);
        if (!ReadRow(Ctx, Buf)) return;
        for (int32_t Col = 0; Col < Ctx.Width; Col++) {
            const int32_t From = Ctx.Width - 1 - Col;
            if (From < 4090) Ctx.StorePhotosite(Row, Col, VLGetLE16(&Buf[size_t{2} * From]));
        }
    }
}

void bitpacked12_load_raw(TVLRawContext& Ctx) {
    // StoredWidth counts bytes here, not samples. A width of 3000 uses 4,500 bytes, so with a
    // StoredWidth of 4600 the last 100 bytes of each row are skipped. A negative result skips
    // nothing.
    const int64_t Skip = int64_t(Ctx.StoredWidth) - int64_t(Ctx.Width) * 3 / 2;
    Ctx.GetBits(-1);
    Ctx.StartRows(Ctx.Height);
    for (int32_t Row = 0; Row < Ctx.Height; Row++) {
        Ctx.ReportRow(Row);
        for (int32_t Col = 0; Col < Ctx.Width; Col++) Ctx.StorePhotosite(Row, Col, uint16_t(Ctx.GetBits(12) << 2));
        for (int64_t i = 0; i < Skip; i++) Ctx.GetBits(8);
        if (Ctx.ShortRead) return;
    }
}

// Reads one 16-bit word for each sample. A positive Shift moves right and a negative one left,
// which brings the layouts below to a common scale: a 12-bit sample at the top of the word, FFF0
// >> 2, and one at the bottom, 0FFF << 2, both give 3FFC.
void unpacked_load_raw(TVLRawContext& Ctx, bool BigEndian, int32_t Shift) {
    Row8 Buf = MakeRow(int64_t(Ctx.StoredWidth) * 2, "unpacked_load_raw");
    Ctx.StartRows(Ctx.Height);
    for (int32_t Row = 0; Row < Ctx.Height; Row++) {
        Ctx.ReportRow(Row);
        if (!ReadRow(Ctx, Buf)) return;
        for (int32_t Col = 0; Col < Ctx.Width && Col < Ctx.StoredWidth; Col++) {
            const uint32_t V = BigEndian ? VLGetBE16(&Buf[size_t{2} * Col]) : VLGetLE16(&Buf[size_t{2} * Col]);
            Ctx.StorePhotosite(Row, Col, uint16_t(Shift >= 0 ? V >> Shift : V << -Shift));
        }
    }
}

void unpacked_be16(TVLRawContext& Ctx) { unpacked_load_raw(Ctx, true, 0); }
void unpacked_be_high12(TVLRawContext& Ctx) { unpacked_load_raw(Ctx, true, 2); }
void unpacked_be_low12(TVLRawContext& Ctx) { unpacked_load_raw(Ctx, true, -2); }
void unpacked_be_low10(TVLRawContext& Ctx) { unpacked_load_raw(Ctx, true, -4); }
void unpacked_le_high12(TVLRawContext& Ctx) { unpacked_load_raw(Ctx, false, 2); }

void olympus_fields_load_raw(TVLRawContext& Ctx) {
    const int32_t Half = Ctx.Height / 2;
    if (Half == 0) return;
    // The size of one field in bytes: half the rows at one and a half bytes for each sample,
    // rounded up to a multiple of 2,048. For example, 5,000 bytes become 6,144.
    const int64_t N = ((int64_t(Ctx.Width) * Ctx.Height * 3 / 4) + 2047) / 2048 * 2048;
    Ctx.StartRows(Ctx.Height);
    for (int32_t IRow = 0; IRow < Ctx.Height; IRow++) {
        Ctx.ReportRow(IRow);
        const int32_t Row = int32_t((2 * int64_t(IRow)) % Ctx.Height) + IRow / Half;
        // Rows 0 and 1 are the first rows of the two fields, so the seek happens just at those two
        // points, and the bit reader is started again after it.
        if (Row < 2) {
            if (!Ctx.SeekTo(int64_t(Ctx.RawDataPos) + Row * N)) return;
            Ctx.GetBits(-1);
        }
        for (int32_t Col = 0; Col < Ctx.Width; Col++) Ctx.StorePhotosite(Row, Col, uint16_t(Ctx.GetBits(12) << 2));
        if (Ctx.ShortRead) return;
    }
}

void eight_bit_load_raw(TVLRawContext& Ctx) {
    Row8 Buf = MakeRow(Ctx.StoredWidth, "eight_bit_load_raw");
    Ctx.StartRows(Ctx.Height);
    for (int32_t Row = 0; Row < Ctx.Height; Row++) {
        Ctx.ReportRow(Row);
        if (!ReadRow(Ctx, Buf)) return;
        for (int32_t Col = 0; Col < Ctx.Width && Col < Ctx.StoredWidth; Col++)
            Ctx.StorePhotosite(Row, Col, uint16_t(Buf[size_t(Col)] << 6));
    }
}

// Of the 3,232 bytes in a row the first 3,220 are used: 644 groups of five bytes, each with four
// 10-bit samples, which makes 2,576 columns whatever the width.
void qv5700_load_raw(TVLRawContext& Ctx) {
    Row8 Buf = MakeRow(3232, "qv5700_load_raw");
    Ctx.StartRows(Ctx.Height);
    for (int32_t Row = 0; Row < Ctx.Height; Row++) {
        Ctx.ReportRow(Row);
        if (!ReadRow(Ctx, Buf)) return;
        int32_t Col = 0;
        for (int32_t p = 0; p < 3220; p += 5) {
            const uint8_t* b = &Buf[size_t(p)];
            const uint32_t x[4] = {uint32_t(b[0] << 2 | b[1] >> 6), uint32_t(b[1] << 4 | b[2] >> 4),
                                   uint32_t(b[2] << 6 | b[3] >> 2), uint32_t(b[3] << 8 | b[4])};
            for (uint32_t v : x) Ctx.StorePhotosite(Row, Col++, uint16_t((v & 1023) << 4));
        }
    }
}

void nucore_load_raw(TVLRawContext& Ctx) {
    Row8 Buf = MakeRow(int64_t(Ctx.Width) * 2, "nucore_load_raw");
    const bool Fields = Ctx.Model[0] == 'B' && Ctx.Width == 2598;
    Ctx.StartRows(Ctx.Height);
    for (int32_t IRow = 0; IRow < Ctx.Height; IRow++) {
        Ctx.ReportRow(IRow);
        if (!ReadRow(Ctx, Buf)) return;
        int32_t Row = IRow;
        if (Fields) {
            // In this layout the image is built from the bottom up, with the even reads filling
            // the lower half and the odd reads the upper half. A height of 2000 gives the rows
            // 1999, 999, 1998, 998 and so on.
            Row = Ctx.Height - 1 - IRow / 2;
            if (IRow & 1) Row -= Ctx.Height / 2;
        }
        for (int32_t Col = 0; Col < Ctx.Width; Col++)
            Ctx.StorePhotosite(Row, Col, uint16_t(VLGetLE16(&Buf[size_t{2} * Col]) << 2));
    }
}

void dc120_load_raw(TVLRawContext& Ctx) {
    static constexpr int32_t M[4] = {162, 192, 187, 92}, A[4] = {0, 636, 424, 212};
    Row8 Buf = MakeRow(848, "dc120_load_raw");
    Ctx.StartRows(Ctx.Height);
    for (int32_t Row = 0; Row < Ctx.Height; Row++) {
        Ctx.ReportRow(Row);
        if (!ReadRow(Ctx, Buf)) return;
        for (int32_t Col = 0; Col < Ctx.Width; Col++) {
            // Each row is rotated within its 848 bytes by an amount that depends on the row
            // number. In row 1 it is 192 + 636 = 828, so column 0 takes byte 828 and column 20
            // wraps round to byte 0.
            const int64_t i = (int64_t(Row) * M[Row & 3] + A[Row & 3] + Col) % 848;
            Ctx.StorePhotosite(Row, Col, uint16_t(Buf[size_t(i)] << 6));
        }
    }
}

// Maps each byte through the tone curve. The curve has to be read before the rows, because
// VLRawReadToneCurve moves the stream and then puts it back at RawDataPos for a Kodak file.
void kodak_easy_load_raw(TVLRawContext& Ctx) {
    std::vector<uint16_t> Curve;
    VLRawReadToneCurve(Ctx, Curve);
    if (Ctx.ShortRead) return;
    Row8 Buf = MakeRow(Ctx.StoredWidth, "kodak_easy_load_raw");
    if (Ctx.Width < Ctx.StoredWidth) Ctx.BlackLevel = 0;
    int64_t Sum = 0;
    Ctx.StartRows(Ctx.Height);
    for (int32_t Row = 0; Row < Ctx.Height; Row++) {
        Ctx.ReportRow(Row);
        if (!ReadRow(Ctx, Buf)) return;
        for (int32_t Col = 0; Col < Ctx.StoredWidth; Col++) {
            const uint16_t V = Curve[Buf[size_t(Col)]];
            const int32_t C = Col - Ctx.VisibleLeft;
            if (C >= 0 && C < Ctx.Width)
                Ctx.StorePhotosite(Row, C, uint16_t(V << 2));
            else
                Sum += V;
        }
    }
    // The margins on both sides went into Sum after the curve but before the shift by 2, hence the
    // scale of 4. Models starting with DC2 get a black level of 0 in any case, so that test must
    // come last.
    if (Ctx.Width < Ctx.StoredWidth) SetBlack(Ctx, Sum, 4, int64_t(Ctx.StoredWidth - Ctx.Width) * Ctx.Height);
    if (VLRawTextStarts(Ctx.Model, "DC2")) Ctx.BlackLevel = 0;
}

struct TSlot {
    TVLRawLoaderId Id;
    const char* Name;
    TVLRawLoader Routine;
};

// The loader Id is the index into this table, so the rows must stand in the order of
// TVLRawLoaderId. The assertion below checks only their number, not their order.
const TSlot Slots[] = {
    {TVLRawLoaderId::None, "", nullptr},
    {TVLRawLoaderId::ps600_load_raw, "ps600_load_raw", ps600_load_raw},
    {TVLRawLoaderId::psa5_load_raw, "psa5_load_raw", psa5_load_raw},
    {TVLRawLoaderId::nikon_packed_load_raw, "nikon_packed_load_raw", nikon_packed_load_raw},
    {TVLRawLoaderId::coolpix950_load_raw, "coolpix950_load_raw", coolpix950_load_raw},
    {TVLRawLoaderId::coolpix2100_load_raw, "coolpix2100_load_raw", coolpix2100_load_raw},
    {TVLRawLoaderId::finepix_s2_load_raw, "finepix_s2_load_raw", finepix_s2_load_raw},
    {TVLRawLoaderId::finepix_s5000_load_raw, "finepix_s5000_load_raw", finepix_s5000_load_raw},
    {TVLRawLoaderId::finepix_s7000_load_raw, "finepix_s7000_load_raw", finepix_s7000_load_raw},
    {TVLRawLoaderId::finepix_f700_load_raw, "finepix_f700_load_raw", finepix_f700_load_raw},
    {TVLRawLoaderId::rollei_packed_load_raw, "rollei_packed_load_raw", rollei_packed_load_raw},
    {TVLRawLoaderId::lightphase_load_raw, "lightphase_load_raw", lightphase_load_raw},
    {TVLRawLoaderId::imacon_load_raw, "imacon_load_raw", imacon_load_raw},
    {TVLRawLoaderId::bitpacked12_load_raw, "bitpacked12_load_raw", bitpacked12_load_raw},
    {TVLRawLoaderId::unpacked_be16, "unpacked_load_raw", unpacked_be16},
    {TVLRawLoaderId::unpacked_be_high12, "unpacked_load_raw", unpacked_be_high12},
    {TVLRawLoaderId::unpacked_be_low12, "unpacked_load_raw", unpacked_be_low12},
    {TVLRawLoaderId::unpacked_be_low10, "unpacked_load_raw", unpacked_be_low10},
    {TVLRawLoaderId::unpacked_le_high12, "unpacked_load_raw", unpacked_le_high12},
    {TVLRawLoaderId::olympus_fields_load_raw, "olympus_fields_load_raw", olympus_fields_load_raw},
    {TVLRawLoaderId::eight_bit_load_raw, "eight_bit_load_raw", eight_bit_load_raw},
    {TVLRawLoaderId::qv5700_load_raw, "qv5700_load_raw", qv5700_load_raw},
    {TVLRawLoaderId::nucore_load_raw, "nucore_load_raw", nucore_load_raw},
    {TVLRawLoaderId::dc120_load_raw, "dc120_load_raw", dc120_load_raw},
    {TVLRawLoaderId::kodak_easy_load_raw, "kodak_easy_load_raw", kodak_easy_load_raw},
    // The entropy-coded formats (rawdecoders.cpp).
    {TVLRawLoaderId::canon_compressed_load_raw, "canon_compressed_load_raw", canon_compressed_load_raw},
    {TVLRawLoaderId::ljpeg_load_raw, "ljpeg_load_raw", ljpeg_load_raw},
    {TVLRawLoaderId::nikon_compressed_load_raw, "nikon_compressed_load_raw", nikon_compressed_load_raw},
    {TVLRawLoaderId::radc_load_raw, "radc_load_raw", radc_load_raw},
    {TVLRawLoaderId::kodak_packed_load_raw, "kodak_packed_load_raw", kodak_packed_load_raw},
    {TVLRawLoaderId::kodak_ycc_load_raw, "kodak_ycc_load_raw", kodak_ycc_load_raw},
    {TVLRawLoaderId::kodak_embedded_jpeg_load_raw, "kodak_embedded_jpeg_load_raw", kodak_embedded_jpeg_load_raw},
    {TVLRawLoaderId::sony_srf_load_raw, "sony_srf_load_raw", sony_srf_load_raw},
    {TVLRawLoaderId::x3f_load_raw, "x3f_load_raw", x3f_load_raw},
};
static_assert(sizeof Slots / sizeof Slots[0] == size_t(TVLRawLoaderId::Count), "one slot per loader");

}  // namespace

// Returns null for None, for a value out of range, and for a row whose Id doesn't match its place,
// so a misplaced row can't run the wrong loader.
TVLRawLoader VLRawLoaderRoutine(TVLRawLoaderId Id) {
    const size_t i = size_t(Id);
    return i < size_t(TVLRawLoaderId::Count) && Slots[i].Id == Id ? Slots[i].Routine : nullptr;
}

const char* VLRawLoaderName(TVLRawLoaderId Id) {
    const size_t i = size_t(Id);
    return i < size_t(TVLRawLoaderId::Count) ? Slots[i].Name : "";
}

// Starts from a curve that maps each value to itself, which other makes keep with the stream left
// where it was. For Kodak, the position and count are looked up in the file's entry list, then the
// curve is read and the stream returned to RawDataPos.
void VLRawReadToneCurve(TVLRawContext& Ctx, std::vector<uint16_t>& Curve) {
    Curve.resize(4096);
    for (size_t i = 0; i < Curve.size(); i++) Curve[i] = uint16_t(i);
    if (!VLRawTextIsCI(Ctx.Make, "KODAK")) return;
    if (Ctx.ToneCurvePos != 0 && Ctx.SeekTo(12)) {
        const uint32_t Entries = Ctx.Get2();
        // Each entry takes 12 bytes: the tag, a 16-bit field that is read only to move on, the
        // count and the value. If the tag occurs more than once, the last one counts.
        for (uint32_t i = 0; i < Entries && !Ctx.ShortRead; i++) {
            const uint16_t Tag = Ctx.Get2();
            Ctx.Get2();
            const uint32_t Count = Ctx.Get4(), Value = Ctx.Get4();
            if (Tag == 2317) {
                Ctx.ToneCurvePos = int32_t(Value);
                Ctx.ToneCurveCount = int32_t(Count);
            }
        }
        // A list that ends early is no reason to stop the loader, so the flag is cleared before
        // the curve is read, and again after it.
        Ctx.ShortRead = false;
    }
    if (Ctx.ToneCurvePos != 0 && Ctx.SeekTo(Ctx.ToneCurvePos)) {
        // At most the curve's own 4,096 entries are read, whatever the file says.
        const int32_t N = Ctx.ToneCurveCount < 0 ? 0 : (Ctx.ToneCurveCount > 4096 ? 4096 : Ctx.ToneCurveCount);
        uint16_t Last = 0;
        for (int32_t i = 0; i < N; i++) Curve[size_t(i)] = Last = Ctx.Get2();
        if (N > 0) {
            // Entries past the end of the curve repeat its last value. The clip level is that
            // value times 4, in the scale of samples stored with a shift by 2: a last entry of
            // 1000 gives 4000.
            for (int32_t i = N; i < 4096; i++) Curve[size_t(i)] = Last;
            Ctx.ClipLevel = Last * 4;
        }
    }
    Ctx.ShortRead = false;
    Ctx.SeekTo(Ctx.RawDataPos);
}

}  // namespace velbrin
