#include "imaging/formats/raw/rawdevelop.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/core/vlimagesize.h"

namespace velbrin {

namespace {

constexpr float E950Matrix[3][4] = {{-1.936280f, 1.800443f, -1.448486f, 2.584324f},
                                    {1.405365f, -0.524955f, -0.289090f, 0.408680f},
                                    {-1.204965f, 1.082304f, 2.941367f, -1.818705f}};
constexpr float F828Matrix[3][4] = {{1.321918f, 0, 0.149829f, -0.471747f},
                                    {-0.288764f, 1.129213f, -0.486517f, 0.646067f},
                                    {0.061336f, -0.199343f, 1.138007f, 0}};
constexpr float DC20A[3][4] = {{2.25f, 0.75f, -1.75f, -0.25f}, {-0.25f, 0.75f, 0.75f, -0.25f}, {-0.25f, -1.75f, 0.75f, 2.25f}};
constexpr float DC20B[3][4] = {{1, 0, 0, 0}, {0, 0.5f, 0.5f, 0}, {0, 0, 0, 1}};
constexpr float FoveonF[3][3] = {{2.034395f, -0.727533f, -0.306746f},
                                 {-0.228719f, 1.231793f, -0.002829f},
                                 {-0.008615f, -0.153336f, 1.161781f}};
// The four filter colours in red, green, blue terms: green, magenta, cyan, yellow.
constexpr double FilterColours[4][3] = {{0.11, 0.86, 0.08}, {0.50, 0.29, 0.51}, {0.11, 0.92, 0.75}, {0.81, 0.98, 0.08}};

}  // namespace

void VLRawSetMatrix(TVLRawContext& Ctx, TVLRawMatrix Matrix) {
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
    Ctx.UseMatrix = 1;
}

void VLRawComplementaryMatrix(TVLRawContext& Ctx) {
    double Sum[3][4] = {};
    for (int Out = 0; Out < 4; Out++) {
        // The other three colours' rows, inverted by Gauss-Jordan without pivoting.
        int Rows[3], n = 0;
        for (int i = 0; i < 4; i++)
            if (i != Out) Rows[n++] = i;
        double W[3][6];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 6; j++) W[i][j] = j < 3 ? FilterColours[Rows[i]][j] : (j - 3 == i ? 1 : 0);
        for (int i = 0; i < 3; i++) {
            const double P = W[i][i];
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
    for (int r = 0; r < 3; r++) {
        const double Total = Sum[r][0] + Sum[r][1] + Sum[r][2] + Sum[r][3];
        for (int c = 0; c < 4; c++) Ctx.ColorMatrix[r][c] = float(Total != 0 ? Sum[r][c] / Total : 0);
    }
    Ctx.UseMatrix = 1;
}

void VLRawDevelop(TVLRawContext& Ctx, TVLBitmap& Bitmap, bool Native48) {
    Ctx.Height = Ctx.CellRows;
    Ctx.Width = Ctx.CellColumns;
    Ctx.QuickInterpolate = 1;
    Ctx.Report(70);
    if (Ctx.HalfSize) Ctx.CfaPattern = 0;
    Ctx.Border = Ctx.CfaPattern != 0 ? 1 : 0;
    Ctx.Report(85);

    const int32_t B = Ctx.Border;
    const int64_t OutW = int64_t(Ctx.Width - 2 * B) * Ctx.RepeatX, OutH = int64_t(Ctx.Height - 2 * B) * Ctx.RepeatY;
    if (!VLImageSizeAllowed(OutW, OutH)) throw EVLRawError(": Out of memory in write_ppm()");
    Bitmap.Allocate(int32_t(OutW), int32_t(OutH), Native48 ? vl48RGB : vl24RGB);

    // Plain scaling: the clipping level becomes full scale. A mosaic cell holds one colour,
    // shown as grey; a full cell shows its first three channels (channel 3 counts as green).
    const double Full = Native48 ? 65535.0 : 255.0;
    const double Scale = Full / std::max(1, Ctx.ClipLevel - Ctx.BlackLevel);
    auto Out = [&](int32_t V) -> double {
        const double S = (V - Ctx.BlackLevel) * Scale;
        return S < 0 ? 0 : (S > Full ? Full : S);
    };
    int32_t OutRow = 0;
    for (int32_t Row = B; Row < Ctx.Height - B; Row++) {
        for (int32_t Ry = 0; Ry < Ctx.RepeatY; Ry++, OutRow++) {
            uint8_t* Line = Bitmap.GetScanLine(OutRow);
            int32_t X = 0;
            for (int32_t Col = B; Col < Ctx.Width - B; Col++) {
                const auto& Cell = Ctx.Image[size_t(int64_t(Row) * Ctx.CellColumns + Col)];
                double Rgb[3];
                if (Ctx.CfaPattern != 0) {
                    const double V = Out(Cell[size_t(Ctx.FC(Row, Col))]);
                    Rgb[0] = Rgb[1] = Rgb[2] = V;
                } else if (Ctx.ChannelCount == 1) {
                    Rgb[0] = Rgb[1] = Rgb[2] = Out(Cell[0]);
                } else {
                    Rgb[0] = Out(Cell[0]);
                    Rgb[1] = Out(std::max(Cell[1], Cell[3]));
                    Rgb[2] = Out(Cell[2]);
                }
                for (int32_t Rx = 0; Rx < Ctx.RepeatX; Rx++, X++) {
                    if (Native48) {
                        auto* P = reinterpret_cast<uint16_t*>(Line) + 3 * X;
                        for (int c = 0; c < 3; c++) P[c] = uint16_t(Rgb[c]);
                    } else {
                        uint8_t* P = Line + 3 * X;
                        P[0] = uint8_t(Rgb[2]);
                        P[1] = uint8_t(Rgb[1]);
                        P[2] = uint8_t(Rgb[0]);
                    }
                }
            }
        }
    }
    Ctx.Image.clear();
    Ctx.Image.shrink_to_fit();
    Ctx.Report(90);
}

}  // namespace velbrin
