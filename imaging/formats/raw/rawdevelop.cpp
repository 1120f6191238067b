/*
 * Turns the loaded sensor samples in Ctx.Image into a finished bitmap, working in place on four
 * 16-bit channels per cell. VLRawDevelop sets the order: white balance and clipping (or the
 * three-layer reconstruction), filling in the missing mosaic colours, conversion to red, green and
 * blue, gamma output, and finally an optional turn by 45 degrees. The conversion replaces the
 * fourth channel with a brightness and counts it in a histogram, from which the output step takes
 * the white point and the index into the gamma table. The stages share Width, Height, Border,
 * ClipLevel and UseMatrix, so each relies on the earlier ones having run. The two matrix setters
 * stand apart from this chain and prepare ColorMatrix for the conversion.
 */
#include "imaging/formats/raw/rawdevelop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "imaging/core/vlimagesize.h"

namespace velbrin {

namespace {

constexpr float E950Matrix[3][4] = {{-1.936280f, 1.800443f, -1.448486f, 2.584324f},
                                    {1.405365f, -0.524955f, -0.289090f, 0.408680f},
                                    {-1.204965f, 1.082304f, 2.941367f, -1.818705f}};
constexpr float F828Matrix[3][4] = {{1.321918f, 0, 0.149829f, -0.471747f},
                                    {-0.288764f, 1.129213f, -0.486517f, 0.646067f},
                                    {0.061336f, -0.199343f, 1.138007f, 0}};
// This table and the next are averaged half and half. The first row comes to 1.625, 0.375, -0.875,
// -0.125, which adds up to 1, as the other two rows do, so equal channels stay grey.
constexpr float DC20A[3][4] = {
    {2.25f, 0.75f, -1.75f, -0.25f}, {-0.25f, 0.75f, 0.75f, -0.25f}, {-0.25f, -1.75f, 0.75f, 2.25f}};
constexpr float DC20B[3][4] = {{1, 0, 0, 0}, {0, 0.5f, 0.5f, 0}, {0, 0, 0, 1}};
// Row r is multiplied by ChannelMul[r] when the matrix is set, so the white balance becomes part
// of the matrix.
constexpr float FoveonF[3][3] = {
    {2.034395f, -0.727533f, -0.306746f}, {-0.228719f, 1.231793f, -0.002829f}, {-0.008615f, -0.153336f, 1.161781f}};
// The four filter colours in red, green, blue terms: green, magenta, cyan, yellow.
constexpr double FilterColours[4][3] = {{0.11, 0.86, 0.08}, {0.50, 0.29, 0.51}, {0.11, 0.92, 0.75}, {0.81, 0.98, 0.08}};

}  // namespace

// Rows of ColorMatrix are the red, green and blue results, columns the camera's channels. For
// Foveon the multipliers are read at the moment of the call: ChannelMul must hold its final values
// before it, and later changes do not reach the matrix.
void VLRawSetMatrix(TVLRawContext& Ctx, TVLRawMatrix Matrix) {
    // Clearing first gives the fourth column its zeros in the Foveon case, which writes three
    // columns.
    std::memset(Ctx.ColorMatrix, 0, sizeof Ctx.ColorMatrix);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) switch (Matrix) {
                case TVLRawMatrix::E950: Ctx.ColorMatrix[r][c] = E950Matrix[r][c]; break;
                case TVLRawMatrix::SonyF828: Ctx.ColorMatrix[r][c] = F828Matrix[r][c]; break;
                case TVLRawMatrix::DC20: Ctx.ColorMatrix[r][c] = 0.5f * DC20A[r][c] + 0.5f * DC20B[r][c]; break;
                case TVLRawMatrix::Foveon:
                    if (c < 3) Ctx.ColorMatrix[r][c] = Ctx.ChannelMul[r] * FoveonF[r][c];
                    break;
            }
    // This flag makes VLRawConvertToRGB apply the matrix and makes VLRawScaleColors leave out
    // RedScale and BlueScale.
    Ctx.UseMatrix = 1;
}

// Four filter colours overdetermine three output colours, so each choice of three is inverted on
// its own and the four inverses are added up, every column receiving three contributions. Results
// gather in Sum and reach Ctx at the end.
void VLRawComplementaryMatrix(TVLRawContext& Ctx) {
    double Sum[3][4] = {};
    for (int Out = 0; Out < 4; Out++) {
        // The other three colours' rows, inverted by Gauss-Jordan without pivoting.
        int Rows[3], n = 0;
        for (int i = 0; i < 4; i++)
            if (i != Out) Rows[n++] = i;
        double W[3][6];
        // Columns 0 to 2 hold the three colours' rows, columns 3 to 5 the identity; the
        // elimination turns the left half into the identity and the right half into the inverse.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 6; j++) W[i][j] = j < 3 ? FilterColours[Rows[i]][j] : (j - 3 == i ? 1 : 0);
        for (int i = 0; i < 3; i++) {
            const double P = W[i][i];
            // A zero pivot cannot be divided by. Leaving here keeps ColorMatrix and UseMatrix as
            // they were, because nothing has been written to Ctx yet.
            if (P == 0) return;
            for (int j = 0; j < 6; j++) W[i][j] /= P;
            for (int k = 0; k < 3; k++) {
                if (k == i) continue;
                const double F = W[k][i];
                for (int j = 0; j < 6; j++) W[k][j] -= F * W[i][j];
            }
        }
        // Entry (r, i) of the inverse goes to column "colour of row i".
        for (int r = 0; r < 3; r++)
            for (int i = 0; i < 3; i++) Sum[r][Rows[i]] += W[r][3 + i];
    }
    // Dividing by the row total makes the row add up to 1, so four equal channels give equal red,
    // green and blue. It also takes care of the scale left by adding several inverses without
    // averaging them. A total of 0 gives a row of zeros.
    for (int r = 0; r < 3; r++) {
        const double Total = Sum[r][0] + Sum[r][1] + Sum[r][2] + Sum[r][3];
        for (int c = 0; c < 4; c++) Ctx.ColorMatrix[r][c] = float(Total != 0 ? Sum[r][c] / Total : 0);
    }
    Ctx.UseMatrix = 1;
}

namespace {

// The index is formed in 64 bits so that large pictures do not overflow. Row and Col are not
// checked; the caller keeps them within Height and Width. The reference lasts until Ctx.Image is
// resized or cleared.
std::array<uint16_t, 4>& Cell(TVLRawContext& Ctx, int32_t Row, int32_t Col) {
    return Ctx.Image[size_t(int64_t(Row) * Ctx.Width + Col)];
}

// x div 2^k, rounding towards zero.
inline int64_t DivPow2(int64_t X, int K) { return X < 0 ? -((-X) >> K) : X >> K; }

template <typename T>
T Limit(T V, T Lo, T Hi) {
    return V < Lo ? Lo : (V > Hi ? Hi : V);
}

// Multipliers from channel averages: largest / own. A channel without samples (or with an
// average of 0) keeps 1.
void MulFromAverages(TVLRawContext& Ctx, const double* Sum, const int64_t* Count) {
    // Averages of 200, 400 and 100 give the multipliers 2, 1 and 4: the brightest channel keeps
    // its level and the others are raised to it.
    double Avg[4] = {}, Max = 0;
    for (int c = 0; c < Ctx.ChannelCount; c++) {
        Avg[c] = Count[c] > 0 ? Sum[c] / double(Count[c]) : 0;
        Max = std::max(Max, Avg[c]);
    }
    for (int c = 0; c < Ctx.ChannelCount; c++)
        if (Avg[c] > 0) Ctx.ChannelMul[c] = float(Max / Avg[c]);
}

}  // namespace

// Fixes the multipliers first and then applies black level, multiplier and clipping to every
// sample in one table lookup. ClipLevel is lowered by the black level for good, because
// VLRawConvertToRGB later clips against it; a second call on the same context would lower it
// again.
void VLRawScaleColors(TVLRawContext& Ctx) {
    Ctx.ClipLevel -= Ctx.BlackLevel;
    const int32_t Channels = std::clamp(Ctx.ChannelCount, 1, 4);
    // A FileRedFactor of -1 serves as a marker: camera white balance was asked for but the
    // averages are taken from the picture instead. With any other value the white block below is
    // used, and it may replace what automatic balance has just set.
    if (Ctx.UseAutoWB || (Ctx.UseCameraWB && Ctx.FileRedFactor == -1)) {
        double Sum[4] = {};
        int64_t Count[4] = {};
        for (const auto& P : Ctx.Image)
            for (int c = 0; c < Channels; c++) {
                // In a mosaic, the channels a cell did not measure are 0. Counting them would pull
                // the averages down, so zeros are left out.
                if (P[size_t(c)] == 0) continue;
                const int32_t V = std::max(0, int32_t(P[size_t(c)]) - Ctx.BlackLevel);
                // Samples close to saturation no longer show the true colour ratio. ClipLevel is
                // already free of the black level here, as V is: with 4095 and a black level of 95
                // it is 4000, and values above 3900 are skipped.
                if (V > Ctx.ClipLevel - 100) continue;
                Sum[c] += V;
                Count[c]++;
            }
        MulFromAverages(Ctx, Sum, Count);
    }
    if (Ctx.UseCameraWB && Ctx.FileRedFactor != -1) {
        double Sum[4] = {};
        int64_t Count[4] = {};
        for (int32_t Row = 0; Row < 8; Row++)
            for (int32_t Col = 0; Col < 8; Col++) {
                const int32_t c = Ctx.FC(Row, Col);
                const int32_t V = int32_t(Ctx.WhiteBlock[Row][Col]) - Ctx.BlackLevel;
                if (V > 0) Sum[c] += V;
                // A position at or below the black level still counts, as a sample of 0, so it
                // lowers its channel's average.
                Count[c]++;
            }
        double Min = 1.7e308;
        // The white block is trusted when every channel found in it has an average above 0.
        // Otherwise the file's own factors are used if both are nonzero, and if not, ChannelMul
        // stays as it is.
        for (int c = 0; c < Channels; c++)
            if (Count[c] > 0) Min = std::min(Min, Sum[c] / double(Count[c]));
        if (Min > 0)
            MulFromAverages(Ctx, Sum, Count);
        else if (Ctx.FileRedFactor != 0 && Ctx.FileBlueFactor != 0) {
            Ctx.ChannelMul[0] = Ctx.FileRedFactor;
            Ctx.ChannelMul[1] = 1;
            Ctx.ChannelMul[2] = Ctx.FileBlueFactor;
            Ctx.ChannelMul[3] = 1;
        }
    }
    if (!Ctx.UseMatrix) {
        Ctx.ChannelMul[0] *= Ctx.RedScale;
        Ctx.ChannelMul[2] *= Ctx.BlueScale;
    }
    // The lower limit of 0 keeps the range given to Limit valid even when the black level exceeds
    // the clip level.
    const double Clip = std::max(0, Ctx.ClipLevel);
    // Every sample value scales the same way in its channel: a table per channel, filled once,
    // takes the place of a multiplication per sample.
    std::vector<uint16_t> Scaled(size_t(Channels) * 65536);
    for (int c = 0; c < Channels; c++) {
        uint16_t* T = Scaled.data() + size_t(c) * 65536;
        T[0] = 0;  // an empty sample stays empty
        for (int32_t v = 1; v < 65536; v++) {
            // With a black level of 64 and a multiplier of 2, the sample 564 becomes 1000. Samples
            // below the black level come out negative and are raised to 0 by Limit.
            const double V = std::trunc((v - Ctx.BlackLevel) * double(Ctx.ChannelMul[c]));
            T[v] = uint16_t(Limit(V, 0.0, std::min(Clip, 65535.0)));
        }
    }
    for (auto& P : Ctx.Image)
        for (int c = 0; c < Channels; c++) P[size_t(c)] = Scaled[size_t(c) * 65536 + P[size_t(c)]];
}

namespace {

// The usual mosaic: rows of two layouts in turn, each 2 x 2 block holding one colour twice on a
// diagonal and two other colours once, all of them channels of the picture.
bool TwoByTwoMosaic(const TVLRawContext& Ctx, int32_t Channels) {
    // Multiplying the low byte by 0x01010101 repeats it in all four bytes, so 0x94 is compared as
    // 0x94949494. A pattern that differs between its bytes has a longer period than this shortcut
    // can handle.
    if (Ctx.CfaPattern != (Ctx.CfaPattern & 0xFF) * 0x01010101u) return false;
    const int32_t a = Ctx.FC(0, 0), b = Ctx.FC(0, 1), c = Ctx.FC(1, 0), d = Ctx.FC(1, 1);
    // A colour number at or above the channel count, such as a second green kept as channel 3,
    // sends the mosaic to the general path, which does not fill channels beyond the count.
    if (std::max({a, b, c, d}) >= Channels) return false;
    return (a == d && b != c && b != a && c != a) || (b == c && a != d && a != b && d != b);
}

// The bilinear interpolation below for such a mosaic, where every cell's missing colours are plain
// averages: a cell of the doubled colour takes the colour of its row from its left and right
// neighbours and the other from those above and below; any other cell takes the doubled colour
// from its four sides and the third from its four corners. The weighted sums of the general case
// come to the same values (the side weights' factor 2 goes with the shift), with no table and no
// sum per colour for each cell.
void InterpolateTwoByTwo(TVLRawContext& Ctx) {
    // Offsets are in samples, four to a cell, so one row is 4 * W; the vector's contiguous storage
    // lets a pointer reach the rows above and below. Working in place is sound because a cell's
    // measured channel is never written, and neighbours are read in their measured channel alone.
    const int64_t W = Ctx.Width, Up = -4 * W, Down = 4 * W;
    for (int32_t Row = 1; Row < Ctx.Height - 1; Row++) {
        uint16_t* Line = Ctx.Image[size_t(Row * W)].data();
        const int32_t Own[2] = {Ctx.FC(Row, 0), Ctx.FC(Row, 1)}, Next[2] = {Ctx.FC(Row + 1, 0), Ctx.FC(Row + 1, 1)};
        for (int32_t Parity = 0; Parity < 2; Parity++) {
            const int32_t First = 2 - Parity;  // the first column of this parity from column 1
            // In a row of red and green above a row of green and blue, a red cell has Side and
            // Vertical both green and Corner blue. A green cell has Side red and Vertical blue;
            // its Corner is its own green and stays unused. The row above has the same layout as
            // the row below, so Next serves both.
            const int64_t Side = Own[1 - Parity], Vertical = Next[Parity], Corner = Next[1 - Parity];
            if (Side == Vertical) {
                for (int32_t Col = First; Col < Ctx.Width - 1; Col += 2) {
                    uint16_t* P = Line + 4 * int64_t(Col);
                    P[Side] = uint16_t((P[Side - 4] + P[Side + 4] + P[Up + Side] + P[Down + Side]) >> 2);
                    P[Corner] = uint16_t(
                        (P[Up + Corner - 4] + P[Up + Corner + 4] + P[Down + Corner - 4] + P[Down + Corner + 4]) >> 2);
                }
            } else {
                for (int32_t Col = First; Col < Ctx.Width - 1; Col += 2) {
                    uint16_t* P = Line + 4 * int64_t(Col);
                    P[Side] = uint16_t((P[Side - 4] + P[Side + 4]) >> 1);
                    P[Vertical] = uint16_t((P[Up + Vertical] + P[Down + Vertical]) >> 1);
                }
            }
        }
    }
}

}  // namespace

// The general case precomputes, for each of the 16 positions of an 8 x 2 pattern, which neighbours
// carry which colour, and then runs one weighted sum per cell. The outermost rows and columns lack
// neighbours and are left unfilled, which is why VLRawDevelop sets Border to 1 before the call.
void VLRawInterpolate(TVLRawContext& Ctx) {
    if (TwoByTwoMosaic(Ctx, std::clamp(Ctx.ChannelCount, 1, 4))) return InterpolateTwoByTwo(Ctx);
    struct TNeighbour {
        int32_t Dy, Dx, Colour, Weight;
    };
    struct TPhase {
        TNeighbour N[8];
        int32_t Total[4];
    };
    TPhase Phases[8][2];
    for (int32_t r = 0; r < 8; r++)
        for (int32_t c = 0; c < 2; c++) {
            TPhase& P = Phases[r][c];
            int32_t n = 0;
            std::fill(P.Total, P.Total + 4, 0);
            // Adding 8 and 2 keeps the position within the pattern unchanged while the neighbours
            // at -1 still have coordinates of 0 or more.
            const int32_t Own = Ctx.FC(r + 8, c + 2);
            for (int32_t Dy = -1; Dy <= 1; Dy++)
                for (int32_t Dx = -1; Dx <= 1; Dx++) {
                    if (Dy == 0 && Dx == 0) continue;
                    const int32_t Colour = Ctx.FC(r + 8 + Dy, c + 2 + Dx), Weight = (Dy == 0 || Dx == 0) ? 2 : 1;
                    P.N[n++] = {Dy, Dx, Colour, Weight};
                    // The cell's own colour gets no total, so the fill list built below leaves the
                    // measured sample untouched. A colour that none of the eight neighbours
                    // carries keeps a total of 0 and is not filled either.
                    if (Colour != Own) P.Total[Colour] += Weight;
                }
        }
    // Per phase, the channels to fill with their total weight (a shift when it is a power of 2).
    struct TFill {
        int32_t Channel, Total, Shift;
    };
    const int32_t Channels = std::clamp(Ctx.ChannelCount, 1, 4);
    TFill Fills[8][2][4];
    int32_t FillCount[8][2];
    for (int32_t r = 0; r < 8; r++)
        for (int32_t c = 0; c < 2; c++) {
            FillCount[r][c] = 0;
            const int32_t Own = Ctx.FC(r + 8, c + 2);
            for (int32_t k = 0; k < Channels; k++) {
                const int32_t T = Phases[r][c].Total[k];
                if (k == Own || T <= 0) continue;
                // A total with a single bit set divides by shifting. Four sides of weight 2 give 8
                // and a shift of 3, four corners of weight 1 give 4 and a shift of 2; a total of 6
                // gives -1, which selects the division.
                const int32_t Shift = (T & (T - 1)) == 0 ? __builtin_ctz(uint32_t(T)) : -1;
                Fills[r][c][FillCount[r][c]++] = {k, T, Shift};
            }
        }
    const int64_t W = Ctx.Width;
    // Each neighbour's sample as an offset in samples from the cell's first one.
    struct TTap {
        int64_t Offset;
        int32_t Colour, Weight;
    };
    TTap Taps[8][2][8];
    for (int32_t r = 0; r < 8; r++)
        for (int32_t c = 0; c < 2; c++)
            for (int32_t k = 0; k < 8; k++) {
                const TNeighbour& N = Phases[r][c].N[k];
                // With a width of 100, the upper left neighbour of colour 2 lies at (-100 - 1) * 4
                // + 2 = -402 samples.
                Taps[r][c][k] = {(N.Dy * W + N.Dx) * 4 + N.Colour, N.Colour, N.Weight};
            }
    for (int32_t Row = 1; Row < Ctx.Height - 1; Row++) {
        std::array<uint16_t, 4>* Line = &Ctx.Image[size_t(Row * W)];
        for (int32_t Col = 1; Col < Ctx.Width - 1; Col++) {
            auto& Here = Line[Col];
            const uint16_t* First = Here.data();
            const TTap* T = Taps[Row & 7][Col & 1];
            int32_t Sum[4] = {};
            // Each neighbour contributes its measured channel alone, so values already filled into
            // the cells above and to the left do not feed into this sum. Sums of the cell's own
            // colour are formed too but not used.
            for (int32_t k = 0; k < 8; k++) Sum[T[k].Colour] += First[T[k].Offset] * T[k].Weight;
            const int32_t n = FillCount[Row & 7][Col & 1];
            const TFill* F = Fills[Row & 7][Col & 1];
            for (int32_t i = 0; i < n; i++)
                Here[size_t(F[i].Channel)] =
                    uint16_t(F[i].Shift >= 0 ? Sum[F[i].Channel] >> F[i].Shift : Sum[F[i].Channel] / F[i].Total);
        }
    }
}

namespace {

// The three-layer sensor's tables.
constexpr int32_t FoveonP[3][3][3] = {{{4141, 37726, 11265}, {-30437, 16066, -41102}, {326, -413, 362}},
                                      {{1770, -1316, 3480}, {-2139, 213, -4998}, {-2381, 3496, -2008}},
                                      {{-3838, -24025, -12968}, {20144, -12195, 30272}, {-631, -2025, 822}}};
constexpr double FoveonFactor[3] = {1.0321, 1.0, 1.1124};
// Fixed point with 13 fraction bits. The rows add up to 5922, 5923 and 5922, so a grey of 1000
// comes out as 723 in all three channels.
constexpr int32_t FoveonT[3][3] = {{7576, -2933, 1279}, {-11594, 29911, -12394}, {4000, -18850, 20772}};

// A curve: the values given, then runs of (value, count).
std::vector<int32_t> Plain(std::initializer_list<int32_t> V, std::initializer_list<std::pair<int32_t, int32_t>> Runs) {
    std::vector<int32_t> C(V);
    for (const auto& R : Runs) C.insert(C.end(), size_t(R.second), R.first);
    return C;
}

// Each curve is built on the first call and then kept for the life of the program, so the returned
// reference stays valid. The other curve functions work the same way.
const std::vector<int32_t>& CurveC1() {
    static const std::vector<int32_t> C =
        Plain({0,  1,  2,  2,  3,  4,  5,  6,  6,  7,  8,  9,  9,  10, 11, 11, 12, 13, 13, 14, 14, 15, 16, 16, 17,
               17, 18, 18, 18, 19, 19, 20, 20, 20, 21, 21, 21, 22, 22, 22, 23, 23, 23, 23, 23, 24, 24, 24, 24, 24},
              {{25, 8}, {26, 14}});
    return C;
}
const std::vector<int32_t>& CurveC2() {
    static const std::vector<int32_t> C = Plain({0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6}, {{7, 7}});
    return C;
}
const std::vector<int32_t>& CurveC3(int c) {
    static const std::vector<int32_t> R =
        Plain({0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 8, 9, 9, 10, 10, 10, 10, 11, 11, 11},
              {{12, 6}, {13, 8}, {14, 32}});
    static const std::vector<int32_t> G =
        Plain({0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 6, 7, 7, 7, 8, 8, 9, 9, 9, 10, 10, 10}, {{11, 5}, {12, 9}});
    static const std::vector<int32_t> B =
        Plain({0,  1,  1,  2,  3,  3,  4,  5,  6,  6,  7,  7,  8,  9,  9,  10, 11, 11, 12, 12,
               13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 18, 19, 19, 19, 20, 20, 20},
              {{21, 4}, {22, 5}, {23, 5}, {24, 8}, {25, 12}, {26, 37}});
    return c == 0 ? R : (c == 1 ? G : B);
}

// The curves hold the non-negative half; negative arguments mirror it with the sign turned. Past
// the end the result stays at one more than the last value. The second curve has 20 entries ending
// in 7, so 5 gives 3, -5 gives -3, and anything from 20 up gives 8.
int32_t ApplyCurve(const std::vector<int32_t>& C, int64_t i) {
    const int64_t n = int64_t(C.size());
    if (i <= -n) return -C.back() - 1;
    if (i < 0) return -C[size_t(-i)];
    if (i < n) return C[size_t(i)];
    return C.back() + 1;
}

// Allocation failure is turned into the loader's own error type, so callers handle one kind of
// exception. The elements start at zero.
template <typename T>
std::vector<T> FoveonBuffer(int64_t Count) {
    try {
        return std::vector<T>(size_t(Count));
    } catch (const std::bad_alloc&) {
        throw EVLRawError(": Out of memory in foveon_interpolate()");
    }
}

}  // namespace

// Exposed for the tests: a curve lookup and the curves' lengths.
int32_t VLRawFoveonCurve(int32_t Which, int32_t Channel, int64_t i) {
    return ApplyCurve(Which == 1 ? CurveC1() : (Which == 2 ? CurveC2() : CurveC3(Channel)), i);
}

// Rebuilds colour from three samples per cell in seven passes over the same array. Each pass
// expects the result of the one before, and several keep copies of old values because they
// overwrite their own input. Pictures under five cells in either direction end after the first
// pass, since the five-cell windows would not fit.
void VLRawFoveonInterpolate(TVLRawContext& Ctx) {
    const int32_t W = Ctx.Width, H = Ctx.Height;
    if (W < 1 || H < 1) return;
    // 1. Per-pixel matrix.
    for (int32_t Row = 0; Row < H; Row++) {
        int64_t Last[3];
        // Starting from the first cell makes the difference at column 0 zero.
        for (int c = 0; c < 3; c++) Last[c] = Cell(Ctx, Row, 0)[size_t(c)];
        for (int32_t Col = 0; Col < W; Col++) {
            auto& Px = Cell(Ctx, Row, Col);
            int64_t p[3], w[3][3];
            for (int c = 0; c < 3; c++) {
                const int64_t v = Px[size_t(c)], d = v - Last[c];
                // The unaltered sample is remembered, because Px is overwritten further down and
                // the next column needs the difference between original values.
                Last[c] = v;
                // Adds about 0.8 (13107 / 16384) of the step from the left neighbour. A step from
                // 900 to 1000 gives 1310700 divided by 16384, cut to 79, so p is 1079.
                p[c] = v + DivPow2((d + (d * d) / 16384) * 13107, 14);
            }
            // The nine terms are the squares, the products of two different channels and the
            // cubes, each shifted back by 14 bits so that they keep a common scale. FoveonP
            // weights them into a correction that is added to p.
            for (int c = 0; c < 3; c++) {
                w[0][c] = (p[c] * p[c]) >> 14;
                w[2][c] = (p[c] * w[0][c]) >> 14;
                w[1][2 - c] = (p[(c + 1) % 3] * p[(c + 2) % 3]) >> 14;
            }
            for (int c = 0; c < 3; c++) {
                int64_t s = 0;
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++) s += FoveonP[c][i][j] * w[i][j];
                const double V = std::trunc(double(DivPow2(s, 14) + p[c]) * FoveonFactor[c]);
                Px[size_t(c)] = uint16_t(Limit(V, 0.0, 32000.0));
            }
        }
    }
    if (W < 5 || H < 5) return;
    // 2. Red sharpening over a ring of five rows of horizontal averages.
    {
        // Row r sits in slot r % 5, so the five rows around the current one are present at once.
        // Rows 0 to 3 are filled beforehand, and each turn adds Row + 2 before that row has been
        // altered, so the averages come from unsharpened samples.
        std::vector<int64_t> Ring = FoveonBuffer<int64_t>(int64_t(5) * W);
        auto Horizontal = [&](int32_t Row) {
            int64_t* h = &Ring[size_t(Row % 5) * W];
            for (int32_t Col = 2; Col < W - 2; Col++) {
                int64_t s = 0;
                static constexpr int K[5] = {1, 4, 6, 4, 1};
                for (int i = 0; i < 5; i++) s += int64_t{K[i]} * Cell(Ctx, Row, Col - 2 + i)[0];
                h[Col] = (s + 8) >> 4;
            }
        };
        for (int32_t Row = 0; Row < 4; Row++) Horizontal(Row);
        for (int32_t Row = 2; Row < H - 2; Row++) {
            Horizontal(Row + 2);
            int64_t Prev = 0;
            for (int32_t Col = 2; Col < W - 2; Col++) {
                static constexpr int K[5] = {1, 4, 6, 4, 1};
                int64_t s = 0;
                for (int i = 0; i < 5; i++) s += K[i] * Ring[size_t((Row - 2 + i) % 5) * W + Col];
                s = (s + 8) >> 4;
                if (Col == 2) Prev = s;
                auto& Px = Cell(Ctx, Row, Col);
                const int64_t Red = Px[0];
                // A quarter of the distance from the local average is added. With Red at 1000 and
                // both s and Prev at 800 the distance is 200, and the result is 1050.
                const int64_t V = Red + DivPow2(Red - DivPow2(7 * s + Prev, 3), 2);
                Px[0] = uint16_t(Limit<int64_t>(V, 0, 10000));
                Prev = s;
            }
        }
    }
    // 3. Every channel within the range of its eight neighbours (the left one as it was).
    for (int32_t Row = 1; Row < H - 1; Row++) {
        // Left keeps the left neighbour's value from before it was limited. The row above has
        // already been limited, while the cells to the right and below are still unchanged. A lone
        // 5000 among neighbours from 100 to 120 is cut to 120.
        std::array<uint16_t, 4> Left = Cell(Ctx, Row, 0);
        for (int32_t Col = 1; Col < W - 1; Col++) {
            auto& Px = Cell(Ctx, Row, Col);
            const std::array<uint16_t, 4> Old = Px;
            for (int c = 0; c < 3; c++) {
                int32_t Lo = Left[size_t(c)], Hi = Lo;
                for (int32_t Dy = -1; Dy <= 1; Dy++)
                    for (int32_t Dx = -1; Dx <= 1; Dx++) {
                        if ((Dy == 0 && Dx == 0) || (Dy == 0 && Dx == -1)) continue;
                        const int32_t v = Cell(Ctx, Row + Dy, Col + Dx)[size_t(c)];
                        Lo = std::min(Lo, v);
                        Hi = std::max(Hi, v);
                    }
                Px[size_t(c)] = uint16_t(Limit<int32_t>(Px[size_t(c)], Lo, Hi));
            }
            Left = Old;
        }
    }
    // 4. Smoothing by five-by-five sums.
    {
        std::vector<int64_t> Ring = FoveonBuffer<int64_t>(int64_t(5) * W * 3);
        auto Sums = [&](int32_t Row) {
            int64_t* h = &Ring[size_t(Row % 5) * W * 3];
            for (int32_t Col = 2; Col < W - 2; Col++)
                for (int c = 0; c < 3; c++) {
                    int64_t s = 0;
                    for (int i = -2; i <= 2; i++) s += Cell(Ctx, Row, Col + i)[size_t(c)];
                    h[Col * 3 + c] = s;
                }
        };
        for (int32_t Row = 0; Row < 4; Row++) Sums(Row);
        for (int32_t Row = 2; Row < H - 2; Row++) {
            Sums(Row + 2);
            for (int32_t Col = 2; Col < W - 2; Col++) {
                auto& Px = Cell(Ctx, Row, Col);
                int64_t a[3] = {};
                for (int i = 0; i < 5; i++)
                    for (int c = 0; c < 3; c++) a[c] += Ring[size_t((Row - 2 + i) % 5) * W * 3 + size_t(Col) * 3 + c];
                // 1500 is 25 times the 60 added to the cell's own sum below, so q compares one
                // cell with its 25-cell neighbourhood on equal terms, and Total can never be 0.
                // Where every sample is 100, q is 360 * 65536 / 9000 = 2621, and 2621 * 2500 >> 16
                // leads back to 99.
                const int64_t Total = 1500 + a[0] + a[1] + a[2];
                const int64_t Sum = 60 + Px[0] + Px[1] + Px[2];
                const int64_t q = (Sum << 16) / Total;
                int64_t p[3];
                for (int c = 0; c < 3; c++) {
                    // The neighbourhood's colour at this cell's brightness is the target. The
                    // first curve limits the step towards it to 27 either way, so strong edges are
                    // not smoothed away.
                    const int64_t i = ApplyCurve(CurveC1(), DivPow2(q * a[c], 16) - Px[size_t(c)]) + Px[size_t(c)] -
                                      13 - (c == 1 ? 1 : 0);
                    p[c] = i - ApplyCurve(CurveC2(), i);
                }
                // The middle channel counts twice in this mean. Each channel's distance from it is
                // then reduced by up to 8, which damps small colour differences more than
                // brightness.
                const int64_t m = DivPow2(p[0] + 2 * p[1] + p[2], 2);
                for (int c = 0; c < 3; c++)
                    Px[size_t(c)] = uint16_t(Limit<int64_t>(p[c] - ApplyCurve(CurveC2(), p[c] - m), 0, 65535));
            }
        }
    }
    // 5. To red, green, blue.
    for (auto& Px : Ctx.Image) {
        // The inputs are copied first because each output channel needs all three while Px is
        // being overwritten.
        int64_t v[3] = {Px[0], Px[1], Px[2]};
        for (int c = 0; c < 3; c++) {
            const int64_t s = FoveonT[c][0] * v[0] + FoveonT[c][1] * v[1] + FoveonT[c][2] * v[2];
            Px[size_t(c)] = uint16_t(Limit<int64_t>(DivPow2(s + 4096, 13), 0, 24000));
        }
    }
    // 6. A quarter-scale picture, smoothed upwards.
    const int32_t QW = W / 4, QH = H / 4;
    if (QW < 1 || QH < 1) return;
    std::vector<uint16_t> Quarter = FoveonBuffer<uint16_t>(int64_t(QW) * QH * 3);
    // Runs from the bottom row upwards because each row mixes in the one below it; the last row
    // has none and takes its plain average. The sum of 16 samples at weight 141 counts as 2256,
    // which with 1840 makes 4096, so a flat area of 100 stays 100.
    for (int32_t qr = QH - 1; qr >= 0; qr--)
        for (int32_t qc = 0; qc < QW; qc++)
            for (int c = 0; c < 3; c++) {
                int64_t s = 0;
                for (int32_t y = 0; y < 4; y++)
                    for (int32_t x = 0; x < 4; x++) s += Cell(Ctx, qr * 4 + y, qc * 4 + x)[size_t(c)];
                uint16_t& Q = Quarter[size_t((int64_t(qr) * QW + qc) * 3 + c)];
                if (qr == QH - 1)
                    Q = uint16_t(s >> 4);
                else
                    Q = uint16_t(
                        DivPow2(int64_t{Quarter[size_t((int64_t(qr + 1) * QW + qc) * 3 + c)]} * 1840 + s * 141, 12));
            }
    // 7. The smoothed picture added back through the C3 curves.
    const int32_t RH = H & ~3, RW = W & ~3;
    // A has one column more than the picture; it stays 0 and starts the right-to-left run.
    std::vector<int64_t> A(size_t(RW + 1) * 3), B(size_t(RW) * 3), Z(size_t(RW) * 3);
    for (int32_t Row = 0; Row < RH; Row++) {
        // Four rows share one row of Quarter, so the horizontal smoothing is done once for them.
        // It runs right to left into A and then left to right into B, weighing each new value 1485
        // and the running one 6707, together 8192.
        if ((Row & 3) == 0) {
            std::fill(A.begin(), A.end(), 0);
            for (int32_t Col = RW - 1; Col >= 0; Col--)
                for (int c = 0; c < 3; c++)
                    A[size_t(Col) * 3 + c] =
                        DivPow2(int64_t{Quarter[size_t((int64_t(Row / 4) * QW + Col / 4) * 3 + c)]} * 1485 +
                                    A[size_t(Col + 1) * 3 + c] * 6707,
                                13);
            for (int32_t Col = 0; Col < RW; Col++)
                for (int c = 0; c < 3; c++)
                    B[size_t(Col) * 3 + c] =
                        DivPow2(A[size_t(Col) * 3 + c] * 1485 + (Col > 0 ? B[size_t(Col - 1) * 3 + c] : 0) * 6707, 13);
        }
        for (int32_t Col = 0; Col < RW; Col++)
            for (int c = 0; c < 3; c++) {
                int64_t& z = Z[size_t(Col) * 3 + c];
                // Z carries the same smoothing downwards from row to row and therefore has to
                // survive between turns of the outer loop.
                z = Row == 0 ? B[size_t(Col) * 3 + c] : DivPow2(z * 6707 + B[size_t(Col) * 3 + c] * 1485, 13);
            }
        for (int32_t Col = 0; Col < RW; Col++) {
            auto& Px = Cell(Ctx, Row, Col);
            const int64_t* z = &Z[size_t(Col) * 3];
            const int64_t Sum = 60 + Px[0] + Px[1] + Px[2], Total = 60 + z[0] + z[1] + z[2];
            if (Total <= 0) continue;
            const int64_t q = (Sum << 16) / Total;
            int64_t f[3];
            // The smoothed colour is brought to this cell's brightness by q, and the curve turns
            // the distance into a limited step. An eighth of the three steps' sum is then taken
            // off each, which reduces the change in overall brightness.
            for (int k = 0; k < 3; k++) f[k] = ApplyCurve(CurveC3(k), DivPow2(q * z[k], 16) - Px[size_t(k)]);
            const int64_t m = DivPow2(f[0] + f[1] + f[2], 3);
            for (int k = 0; k < 3; k++) Px[size_t(k)] = uint16_t(Limit<int64_t>(Px[size_t(k)] + f[k] - m, 0, 65535));
        }
    }
}

void VLRawConvertToRGB(TVLRawContext& Ctx) {
    // One bin for every 8 brightness values: 65536 / 8 = 8192.
    Ctx.BrightnessHistogram.assign(8192, 0);
    const int32_t B = Ctx.Border, Channels = std::clamp(Ctx.ChannelCount, 1, 4);
    const double Clip = Ctx.ClipLevel;
    if (Channels == 3 && !Ctx.UseMatrix && !Ctx.CyanMagentaYellow) {
        // The usual case: the samples stay, only the brightness is added, a row at a time and
        // then counted. The sum of squares is exact in 64 bits as in a double, and half its root
        // stays below 56,756 (the root of 3 x 65,535 squared, halved), so no limit applies.
        uint32_t* Histogram = Ctx.BrightnessHistogram.data();
        for (int32_t Row = B; Row < Ctx.Height - B; Row++) {
            std::array<uint16_t, 4>* Cells = &Cell(Ctx, Row, 0);
            for (int32_t Col = B; Col < Ctx.Width - B; Col++) {
                auto& Px = Cells[Col];
                const int64_t R = Px[0], G = Px[1], Bl = Px[2];
                // Brightness is half the length of the colour vector. A grey of 1000 gives 1732.05
                // / 2, stored as 866 and counted in bin 108.
                Px[3] = uint16_t(int32_t(std::sqrt(double(R * R + G * G + Bl * Bl)) * 0.5));
            }
            for (int32_t Col = B; Col < Ctx.Width - B; Col++) Histogram[Cells[Col][3] >> 3]++;
        }
        return;
    }
    for (int32_t Row = B; Row < Ctx.Height - B; Row++)
        for (int32_t Col = B; Col < Ctx.Width - B; Col++) {
            auto& Px = Cell(Ctx, Row, Col);
            // The two middle channels must be merged here, before Px[3] is replaced by the
            // brightness.
            if (Channels == 4 && !Ctx.UseMatrix) Px[1] = uint16_t((Px[1] + Px[3]) >> 1);
            double Rgb[3];
            bool Limited = true;
            if (Channels == 1) {
                Rgb[0] = Rgb[1] = Rgb[2] = Px[0];
            } else if (Ctx.UseMatrix) {
                for (int r = 0; r < 3; r++) {
                    Rgb[r] = 0;
                    for (int c = 0; c < Channels; c++) Rgb[r] += Px[size_t(c)] * double(Ctx.ColorMatrix[r][c]);
                }
            } else if (Ctx.CyanMagentaYellow) {
                const double c0 = Px[0], c1 = Px[1], c2 = Px[2];
                // Each colour is the sum of two channels less the third: 300, 200 and 100 give
                // 400, 0 and 200. Negative results are raised to 0 by the limit below.
                Rgb[0] = c0 + c1 - c2;
                Rgb[1] = c1 + c2 - c0;
                Rgb[2] = c2 + c0 - c1;
            } else {
                Limited = false;
            }
            if (Limited)
                for (int r = 0; r < 3; r++)
                    Px[size_t(r)] = uint16_t(std::trunc(Limit(Rgb[r], 0.0, std::min(Clip, 65535.0))));
            const double R = Px[0], G = Px[1], Bl = Px[2];
            const double Br = std::min(std::sqrt(R * R + G * G + Bl * Bl) / 2, 65535.0);
            Px[3] = uint16_t(Br);
            Ctx.BrightnessHistogram[Px[3] >> 3]++;
        }
}

// Walks down from the brightest bin until more than 1 percent of the cells (0.5 percent for one
// maker) have been passed. For 1000 x 1000 cells that is the bin taking the count above 10000. Bin
// 0 is never counted, and the result is at least 1 because the gamma table divides by it.
int32_t VLRawWhitePoint(const TVLRawContext& Ctx) {
    const double Part = std::strcmp(Ctx.Make, "FUJIFILM") == 0 ? 0.005 : 0.01;
    const int64_t t = int64_t(double(Ctx.Width) * Ctx.Height * Part);
    int64_t Total = 0;
    int32_t White = 0;
    for (int32_t i = std::min<int32_t>(8191, int32_t(Ctx.BrightnessHistogram.size()) - 1); i >= 1; i--) {
        Total += Ctx.BrightnessHistogram[size_t(i)];
        if (Total > t) {
            // A bin's lowest brightness is i * 8; doubling it undoes the halving done when the
            // brightness was stored. Bin 500 gives 8000.
            White = i * 16;
            break;
        }
    }
    return White == 0 ? 1 : White;
}

// Entry i is the factor for the samples of a cell with brightness i, not an output value. With
// Bright 1 and White 8000, entry 4000 is 442 / 8000 = 0.05525 whatever the gamma; a grey of 4619
// has that brightness and comes to 255. Entry 0 stays 0, which keeps a zero base out of the power
// function.
std::vector<double> VLRawGammaTable(const TVLRawContext& Ctx, int32_t White, bool Native48) {
    std::vector<double> G;
    try {
        G.assign(65536, 0);
    } catch (const std::bad_alloc&) {
        throw EVLRawError(Native48 ? ": Out of memory in write_ppm16()" : ": Out of memory in write_ppm()");
    }
    const double f = double(Ctx.Bright) * 442 / White;
    const double Scale = Native48 ? 65535.0 / 255.0 : 1.0;
    for (int32_t i = 1; i < 65536; i++) G[size_t(i)] = f * std::pow(2.0 * i / White, double(Ctx.Gamma) - 1) * Scale;
    return G;
}

void VLRawWriteOutput(TVLRawContext& Ctx, TVLBitmap& Bitmap, bool Native48) {
    const int32_t B = Ctx.Border;
    // Both sizes are formed in 64 bits and checked before the narrowing to 32 bits in Allocate.
    const int64_t OutW = int64_t(Ctx.Width - 2 * B) * Ctx.RepeatX, OutH = int64_t(Ctx.Height - 2 * B) * Ctx.RepeatY;
    const char* Name = Native48 ? ": Out of memory in write_ppm16()" : ": Out of memory in write_ppm()";
    if (!VLImageSizeAllowed(OutW, OutH)) throw EVLRawError(Name);
    const std::vector<double> Gamma = VLRawGammaTable(Ctx, VLRawWhitePoint(Ctx), Native48);
    Bitmap.Allocate(int32_t(OutW), int32_t(OutH), Native48 ? vl48RGB : vl24RGB);
    const double Full = Native48 ? 65535.0 : 255.0;
    int32_t OutRow = 0;
    if (!Native48 && Ctx.RepeatX == 1) {
        // The usual case in one pass: the gamma factors are never negative, so a product's whole
        // part below 255 is its conversion to an integer.
        for (int32_t Row = B; Row < Ctx.Height - B; Row++) {
            const std::array<uint16_t, 4>* Cells = &Cell(Ctx, Row, B);
            const int32_t Count = Ctx.Width - 2 * B;
            for (int32_t Ry = 0; Ry < Ctx.RepeatY; Ry++, OutRow++) {
                uint8_t* P = Bitmap.GetScanLine(OutRow);
                for (int32_t i = 0; i < Count; i++, P += 3) {
                    const auto& Px = Cells[i];
                    // One factor for all three samples keeps their proportions, and so the hue,
                    // until a channel reaches the maximum.
                    const double g = Gamma[Px[3]];
                    const auto To8 = [g](uint16_t Sample) {
                        const double x = Sample * g;
                        // The limit is tested before the conversion, since converting a double too
                        // large for the integer type is undefined.
                        return x >= 255.0 ? uint8_t(255) : uint8_t(int32_t(x));
                    };
                    P[0] = To8(Px[2]);
                    P[1] = To8(Px[1]);
                    P[2] = To8(Px[0]);
                }
            }
        }
        return;
    }
    for (int32_t Row = B; Row < Ctx.Height - B; Row++) {
        for (int32_t Ry = 0; Ry < Ctx.RepeatY; Ry++, OutRow++) {
            uint8_t* Line = Bitmap.GetScanLine(OutRow);
            int32_t X = 0;
            for (int32_t Col = B; Col < Ctx.Width - B; Col++) {
                const auto& Px = Cell(Ctx, Row, Col);
                const double g = Gamma[Px[3]];
                double V[3];
                for (int c = 0; c < 3; c++) V[c] = std::min(Full, std::trunc(Px[size_t(c)] * g));
                for (int32_t Rx = 0; Rx < Ctx.RepeatX; Rx++, X++) {
                    if (Native48) {
                        // Rows of 48-bit pixels are written as red, green, blue; the 24-bit branch
                        // below writes blue first.
                        auto* P = reinterpret_cast<uint16_t*>(Line) + ptrdiff_t{3} * X;
                        for (int c = 0; c < 3; c++) P[c] = uint16_t(V[c]);
                    } else {
                        uint8_t* P = Line + ptrdiff_t{3} * X;
                        P[0] = uint8_t(V[2]);
                        P[1] = uint8_t(V[1]);
                        P[2] = uint8_t(V[0]);
                    }
                }
            }
        }
    }
}

namespace {

// Sets upright a picture lying at 45 degrees in the bitmap. Its diagonals are first collected as
// rows of Grid, then spread over an output of twice the width in a checkerboard, whose gaps are
// averaged from their four neighbours.
template <typename T>
void TurnDiagonal(TVLBitmap& Bitmap) {
    const int32_t W = Bitmap.GetWidth(), H = Bitmap.GetHeight();
    if (W < 1 || H < 1) return;
    using Px = std::array<T, 3>;
    auto Get = [&](int32_t r, int32_t c) {
        const T* L = reinterpret_cast<const T*>(Bitmap.GetScanLine(r)) + 3 * c;
        return Px{L[0], L[1], L[2]};
    };
    // The first row gives the geometry: Lead counts the black pixels before the first lit one, and
    // n is the column of the last lit one.
    int32_t Lead = 0, n = 0;
    {
        bool Leading = true;
        for (int32_t j = 0; j < W; j++) {
            const Px P = Get(0, j);
            const bool Black = P[0] == 0 && P[1] == 0 && P[2] == 0;
            if (Black && Leading) Lead++;
            if (!Black) {
                Leading = false;
                n = j;
            }
        }
    }
    const int64_t h = 2 * int64_t(W) - 2 * int64_t(Lead) - 4;
    // An all-black first row leaves n at 0, and the bitmap then stays as it is, as it does for
    // sizes that are too small or not allowed.
    if (n < 1 || h < 2 || !VLImageSizeAllowed(2 * int64_t(n), h)) return;
    std::vector<Px> Grid(size_t(n) * size_t(h), Px{0, 0, 0});
    for (int32_t r = 0; r < H; r++) {
        const T* L = reinterpret_cast<const T*>(Bitmap.GetScanLine(r));
        for (int32_t j = 0; j < W; j++) {
            // The sum of column and row selects the output row, their difference the place in it.
            // With n at 60, row 10 and column 65 give e = 20 and k = 57; one step up and to the
            // right, row 9 and column 66, gives e = 20 and k = 58.
            const int64_t e = int64_t(j) + r - n + 5;
            if (e < 0 || e >= h) continue;
            const int64_t k = (int64_t(j) + n - r - 1) / 2;
            if (k < 0 || k >= n) continue;
            Grid[size_t(e * n + k)] = Px{L[ptrdiff_t{3} * j], L[3 * j + 1], L[3 * j + 2]};
        }
    }
    auto G = [&](int64_t j, int64_t k) -> const Px& { return Grid[size_t(j * n + k)]; };
    const int32_t NW = 2 * n, NH = int32_t(h);
    TVLBitmap Out(NW, NH, Bitmap.GetPixelFormat());
    std::vector<Px> Prev(size_t(NW), Px{0, 0, 0}), Cur(size_t(NW), Px{0, 0, 0});
    for (int32_t j = 1; j < NH; j++) {
        Cur[0] = Px{0, 0, 0};
        for (int32_t k = 1; k < NW; k++) {
            const Px& g = G(j, k / 2);
            // Where row and column are both even or both odd, the cell holds a collected sample;
            // the others lie between four of them.
            if (((j + k) & 1) == 0) {
                Cur[size_t(k)] = g;
            } else if (j <= NH - 2 && k <= NW - 2) {
                // In odd rows the samples stand at odd columns, so the gap at column 4 has grid
                // columns 1 and 2 beside it. In even rows the gap at column 5 has 2 and 3.
                const int32_t li = (j & 1) ? k / 2 - 1 : k / 2;
                const Px& l = G(j, li);
                const Px& r = G(j, li + 1);
                const Px& up = G(j - 1, k / 2);
                const Px& dn = G(j + 1, k / 2);
                for (int c = 0; c < 3; c++)
                    Cur[size_t(k)][size_t(c)] =
                        T((uint32_t(up[size_t(c)]) + dn[size_t(c)] + l[size_t(c)] + r[size_t(c)]) >> 2);
            } else {
                // Gaps in the last row or column lack a neighbour on one side and repeat the pixel
                // above, which Prev still holds.
                Cur[size_t(k)] = Prev[size_t(k)];
            }
        }
        // Row 0 of the grid is not written, so the output moves up by one row.
        T* L = reinterpret_cast<T*>(Out.GetScanLine(j - 1));
        for (int32_t k = 0; k < NW; k++)
            for (int c = 0; c < 3; c++) L[3 * k + c] = Cur[size_t(k)][size_t(c)];
        std::swap(Prev, Cur);
    }
    // The last row, which nothing fills, stays black.
    std::memset(Out.GetScanLine(NH - 1), 0, size_t(NW) * 3 * sizeof(T));
    Bitmap.Assign(&Out);
}

}  // namespace

void VLRawTurnDiagonal(TVLBitmap& Bitmap) {
    if (Bitmap.GetPixelFormat() == vl48RGB)
        TurnDiagonal<uint16_t>(Bitmap);
    else if (Bitmap.GetPixelFormat() == vl24RGB)
        TurnDiagonal<uint8_t>(Bitmap);
}

// Runs the stages in their required order and reports progress between them. Ctx is used up by
// this: its samples are gone afterwards, so a second development needs a fresh load.
void VLRawDevelop(TVLRawContext& Ctx, TVLBitmap& Bitmap, bool Native48) {
    Ctx.Height = Ctx.CellRows;
    Ctx.Width = Ctx.CellColumns;
    Ctx.QuickInterpolate = 1;
    if (Ctx.ThreeLayer)
        VLRawFoveonInterpolate(Ctx);
    else
        VLRawScaleColors(Ctx);
    Ctx.Report(70);
    // Clearing the pattern makes the interpolation below be skipped. It comes after the scaling,
    // which asks FC for the colours of the white block.
    if (Ctx.HalfSize) Ctx.CfaPattern = 0;
    Ctx.Border = 0;
    if (Ctx.CfaPattern != 0 && !Ctx.SingleChannel) {
        // The interpolation leaves the outermost cells unfilled, so the later stages skip one cell
        // on each side and the output loses two rows and two columns before any repetition.
        Ctx.Border = 1;
        VLRawInterpolate(Ctx);
    }
    VLRawConvertToRGB(Ctx);
    Ctx.Report(85);
    VLRawWriteOutput(Ctx, Bitmap, Native48);
    // The samples are released before the diagonal turn, which needs room for its grid and a
    // second bitmap.
    Ctx.Image.clear();
    Ctx.Image.shrink_to_fit();
    Ctx.Report(90);
    if (Ctx.DiagonalLayout) VLRawTurnDiagonal(Bitmap);
}

}  // namespace velbrin
