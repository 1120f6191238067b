// The two-dimensional discrete Fourier transform of a picture: one complex plane for grey, three
// (red, green, blue) for colour, on a square whose side is the smallest power of two that holds
// the picture, the picture centred in it. The spectrum can be shown as a picture, cut (high pass,
// low pass, a rectangle) and transformed back.
//
// Transforms are X_k = (1/sqrt(N)) x sum x_n e^(s 2 pi i n k / N) along rows and then columns, s = -1
// forward and +1 back, so that a forward and a back transform give the input again. The samples are
// divided by their largest value before the forward transform, and the element at row r, column c
// is negated when r + c is odd, which puts the zero frequency at the centre (side div 2, side div 2).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "imaging/core/vldefs.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVLBitmap;

enum TVLFtImageType : uint8_t { vlitUnknown, vlitRGB, vlitGrayscale };

// Pointers to the real and imaginary parts of one element of each plane, in this order; nullptr
// for an absent plane.
struct TVLComplexColor {
    float* RedRe = nullptr;
    float* RedIm = nullptr;
    float* BlueRe = nullptr;
    float* BlueIm = nullptr;
    float* GreenRe = nullptr;
    float* GreenIm = nullptr;
    float* GrayIm = nullptr;
    float* GrayRe = nullptr;
};

// The largest side of the square a transform is made on (bigger pictures are refused: three
// planes of this side take 1.5 GB).
constexpr int32_t VLFtMaxSide = 8192;

class TVLFtImage : public plat::TObject {
public:
    // Leaves new elements uninitialised: a plane's block is written whole right after it is made.
    template <typename T>
    struct TNoInitAllocator : std::allocator<T> {
        template <typename U>
        struct rebind {
            using other = TNoInitAllocator<U>;
        };
        template <typename U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <typename U, typename... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };

    // A complex plane of side S: S rows of S real parts followed by S imaginary parts, row 0 the top.
    struct TPlane {
        int32_t Side = 0;
        std::vector<float, TNoInitAllocator<float>> Data;
        float* Row(int32_t r) { return Data.data() + size_t(r) * 2 * size_t(Side); }
        bool Empty() const { return Data.empty(); }
    };

    TVLFtImage() = default;
    ~TVLFtImage() override = default;

    // Frees the planes (the tables stay).
    void FreeAll();
    // Becomes a copy of Source: planes, sizes, offsets, type and OnProgress.
    void Assign(const TVLFtImage& Source);

    // Transforms a vl24RGB Bitmap: vlitRGB into red, green and blue planes, vlitGrayscale its grey
    // levels (library grey weights) into one plane, vlitUnknown into none. Progress goes through
    // OnProgress once per column transform (3 x side times for colour), from 0 up to below 100.
    // An empty bitmap, or one of another format, leaves the object empty (vlitUnknown).
    // EVLBitmapError when the square would be larger than VLFtMaxSide.
    void BuildFT(TVLBitmap& Bitmap, TVLFtImageType ImageType);
    // Bitmap becomes the spectrum as a side x side vl24RGB picture: ln(sqrt(|X|)) of each element,
    // stretched over 0..255 per plane (grey into all three bytes). Black for an empty object.
    void GetFTImage(TVLBitmap& Bitmap);
    // Bitmap becomes the back transform, source width x height vl24RGB: the magnitude of each
    // real part, stretched over 0..255 per plane over the whole square. Black for an empty object.
    void BuildBitmap(TVLBitmap& Bitmap);

    // Zero every element whose distance from the centre, Trunc(sqrt(dx^2 + dy^2)), is at most
    // Radius (HiPass) or above it (LoPass), in every plane.
    void HiPass(int32_t Radius);
    void LoPass(int32_t Radius);
    // Zeroes the elements of columns x1..x2 and rows y1..y2 (inclusive, cut to the square).
    void ClearZone(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // The element at column x, row y of each present plane; all nullptr outside the square.
    TVLComplexColor GetComplexImage(int32_t x, int32_t y);

    TVLFtImageType ImageType() const { return FImageType; }
    // The side of the square (0 when empty), where the picture's top-left pixel stands in it,
    // and the picture's size.
    int32_t ComplexSize() const { return FComplexSize; }
    int32_t HorizontalOffset() const { return FHorizOffset; }
    int32_t VerticalOffset() const { return FVertOffset; }
    int32_t SourceWidth() const { return FSourceWidth; }
    int32_t SourceHeight() const { return FSourceHeight; }

    TVLProgressEvent OnProgress;

private:
    struct TProgress {
        int32_t Total = 1;
        int32_t PlaneIndex = 0;
    };
    void BuildTables(int32_t N);
    // In-place transform of N complex values held as N real parts at Re and N imaginary at Im.
    void Transform1D(float* Re, float* Im, float Sign);
    // Transform1D of columns First..First+Count-1 of Plane.
    void TransformColumns(TPlane& Plane, int32_t First, int32_t Count, float Sign);
    void Transform2D(TPlane& Plane, TProgress& Progress, float Sign);
    static constexpr int32_t kColumnBand = 64;
    // A new plane from byte Channel of each pixel of the padded picture (Channel -1: grey).
    void ForwardPlane(TVLBitmap& Padded, int32_t Channel, TPlane& Plane, TProgress& Progress);
    // The plane transformed back, its real parts as 0..255 values.
    TPlane BackPlane(const TPlane& Plane, TProgress& Progress);
    std::vector<TPlane*> PresentPlanes();
    void ZeroWhere(bool (*Rule)(int32_t Distance, int32_t Radius), int32_t Radius);

    // Tables for transforms of length FTableSize.
    std::vector<double> FSine;
    std::vector<int32_t> FBitReversal;
    std::vector<int32_t> FPower;
    int32_t FTableSize = 0;
    int32_t FTableBits = 0;
    double FScale = 1;

    int32_t FComplexSize = 0;
    bool FNormalise = false;
    TPlane FRed, FGreen, FBlue, FGray;
    int32_t FHorizOffset = 0, FVertOffset = 0;
    int32_t FSourceWidth = 0, FSourceHeight = 0;
    TVLFtImageType FImageType = vlitUnknown;
};

}  // namespace velbrin
