// Lossless JPEG transforms over the library's coefficient interface.
//
// The library is C code and reports errors by jumping back to VLJpegGuard, so everything that runs
// between a guard and the library is plain data: the records below own nothing that needs a
// destructor, and the working memory comes from the library's own pools.
#include "imaging/metadata/jpeg/jpegtransform.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include <jerror.h>

#include "imaging/core/vlimagesize.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/jpeg/jpegsegments.h"
#include "platform/rtl/classes.h"

namespace velbrin {

TVLJpegEXIFRefresh vlgJpegEXIFRefresh = nullptr;

namespace {

constexpr int kUnsupportedColorConversion = 27;  // the library's "Unsupported color conversion request"
constexpr uint32_t kMarkerSaveLimit = 0xFFFF;

// How the coefficients of a moved block change.
enum TSignMode : uint8_t { smNone, smOddU, smOddV, smOddUV };

// Where destination block (x, y) of one component comes from.
struct TBlockSource {
    int64_t X;
    int64_t Y;
    bool Transpose;
    TSignMode Sign;
};

// The result's blocks of one component, moved from the source's when the encoder asks for a
// band of rows: only that band is ever held, and the encoder reads it at once.
struct TBandMaker {
    JBLOCKARRAY From;  // every row of the source component
    JBLOCKARRAY Band;  // the rows handed to the encoder, BandRows of Cols blocks
    JDIMENSION BandRows;
    JDIMENSION Cols;  // of the result, whole MCUs
    JDIMENSION Rows;
    JDIMENSION SrcCols;
    JDIMENSION SrcRows;
    int64_t Wb;  // the mirrorable area of the result, in blocks
    int64_t Hb;
    int64_t Cx;  // the cut's corner in the source, in blocks
    int64_t Cy;
};

using TAccessBlocks = JBLOCKARRAY (*)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);

struct TTransformRec {
    jpeg_decompress_struct Src;
    jpeg_compress_struct Dst;
    TVLJpegErrorMgr Err;
    bool SrcMade;
    bool DstMade;
    TVLJpegTransformRequest Req;
    jvirt_barray_ptr* SrcCoefs;
    // Req.Workspace[ci] stands for Makers[ci]: the encoder's requests for its rows reach
    // MakeBand through the result's memory manager, whose own access routine is kept here.
    TBandMaker Makers[MAX_COMPONENTS];
    TAccessBlocks LibraryAccess;
};

int MaxH(const jpeg_component_info* Comps, int Count) {
    int M = 1;
    for (int i = 0; i < Count; ++i) M = std::max(M, Comps[i].h_samp_factor);
    return M;
}

int MaxV(const jpeg_component_info* Comps, int Count) {
    int M = 1;
    for (int i = 0; i < Count; ++i) M = std::max(M, Comps[i].v_samp_factor);
    return M;
}

JDIMENSION CeilDiv(int64_t A, int64_t B) { return static_cast<JDIMENSION>((A + B - 1) / B); }

JDIMENSION RoundUp(JDIMENSION A, int B) { return CeilDiv(A, B) * static_cast<JDIMENSION>(B); }

// Size := whole iMCUs of Unit pixels, unless the image is smaller than one.
JDIMENSION TrimToUnit(JDIMENSION Size, int Unit) {
    const JDIMENSION n = Size / static_cast<JDIMENSION>(Unit);
    return n > 0 ? n * static_cast<JDIMENSION>(Unit) : Size;
}

void RaiseLibraryError(j_common_ptr Info, int Code) {
    Info->err->msg_code = Code;
    (*Info->err->error_exit)(Info);
}

// The stand-ins of the result's coefficient arrays, one per component of the result: the
// encoder's requests for rows of them are answered by the band makers (see MakeBand).
void RequestWorkspace(TTransformRec& R) {
    jpeg_decompress_struct& S = R.Src;
    TVLJpegTransformRequest& Q = R.Req;
    const bool Grey = Q.ForceGrey && S.num_components == 3 && S.jpeg_color_space == JCS_YCbCr;
    Q.NumComponents = Grey ? 1 : S.num_components;
    Q.Workspace = nullptr;
    const TVLJpegTransform T = Q.Transform;
    if (T == jtNone || T == jtHorizFlip) return;
    Q.Workspace = static_cast<jvirt_barray_ptr*>((*S.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&S), JPOOL_IMAGE, sizeof(jvirt_barray_ptr) * size_t(Q.NumComponents)));
    for (int ci = 0; ci < Q.NumComponents; ++ci) Q.Workspace[ci] = reinterpret_cast<jvirt_barray_ptr>(&R.Makers[ci]);
}

void TransposeQuantTables(jpeg_compress_struct& D) {
    for (JQUANT_TBL* Q : D.quant_tbl_ptrs) {
        if (!Q) continue;
        for (int i = 0; i < DCTSIZE; ++i)
            for (int j = 0; j < i; ++j) std::swap(Q->quantval[i * DCTSIZE + j], Q->quantval[j * DCTSIZE + i]);
    }
}

// The result's parameters: force grey first, then size, sampling and tables by transform.
void AdjustParameters(TTransformRec& R) {
    jpeg_compress_struct& D = R.Dst;
    TVLJpegTransformRequest& Q = R.Req;
    // The library's defaults write a JFIF segment into every stream, but an EXIF picture starts
    // with its EXIF block: when that block is the source's first segment and is copied, the
    // result gets no JFIF segment added (a camera's picture keeps the segments it had).
    const jpeg_saved_marker_ptr First = R.Src.marker_list;
    if (First && First->marker == JPEG_APP0 + 1 && First->data_length >= 6 &&
        std::memcmp(First->data, "Exif\0\0", 6) == 0)
        D.write_JFIF_header = FALSE;
    if (Q.ForceGrey) {
        if ((D.jpeg_color_space == JCS_YCbCr && D.num_components == 3) ||
            (D.jpeg_color_space == JCS_GRAYSCALE && D.num_components == 1)) {
            const int Table = D.comp_info[0].quant_tbl_no;
            jpeg_set_colorspace(&D, JCS_GRAYSCALE);
            D.comp_info[0].quant_tbl_no = Table;
        } else {
            RaiseLibraryError(reinterpret_cast<j_common_ptr>(&D), kUnsupportedColorConversion);
        }
    }
    const int UnitW = DCTSIZE * MaxH(D.comp_info, D.num_components);
    const int UnitH = DCTSIZE * MaxV(D.comp_info, D.num_components);
    auto Transpose = [&D] {
        std::swap(D.image_width, D.image_height);
        for (int ci = 0; ci < D.num_components; ++ci)
            std::swap(D.comp_info[ci].h_samp_factor, D.comp_info[ci].v_samp_factor);
        TransposeQuantTables(D);
    };
    switch (Q.Transform) {
        case jtNone: break;
        case jtCut: {
            // Whole iMCUs from the iMCU boundary at or before the corner to the far edges, but
            // never past the image: the source holds no blocks there.
            const uint32_t W = D.image_width, H = D.image_height;
            const uint32_t CutW = std::min<uint64_t>(Q.CutWidth, uint64_t(W) - Q.CutLeft);
            const uint32_t CutH = std::min<uint64_t>(Q.CutHeight, uint64_t(H) - Q.CutTop);
            const uint32_t AlignLeft = Q.CutLeft / UnitW * UnitW, AlignTop = Q.CutTop / UnitH * UnitH;
            const uint64_t NW = std::min<uint64_t>(W / UnitW, (Q.CutLeft % UnitW + uint64_t(CutW) + UnitW - 1) / UnitW);
            const uint64_t NH = std::min<uint64_t>(H / UnitH, (Q.CutTop % UnitH + uint64_t(CutH) + UnitH - 1) / UnitH);
            const uint64_t NewW = NW > 0 ? NW * UnitW : W, NewH = NH > 0 ? NH * UnitH : H;
            D.image_width = static_cast<JDIMENSION>(std::min<uint64_t>(NewW, W - AlignLeft));
            D.image_height = static_cast<JDIMENSION>(std::min<uint64_t>(NewH, H - AlignTop));
            Q.CutLeft = AlignLeft;
            Q.CutTop = AlignTop;
            break;
        }
        case jtHorizFlip: D.image_width = TrimToUnit(D.image_width, UnitW); break;
        case jtVertFlip: D.image_height = TrimToUnit(D.image_height, UnitH); break;
        case jtTranspose: Transpose(); break;
        case jtTransverse:
            Transpose();
            D.image_width = TrimToUnit(D.image_width, UnitH);
            D.image_height = TrimToUnit(D.image_height, UnitW);
            break;
        case jtRotate90:
            Transpose();
            D.image_width = TrimToUnit(D.image_width, UnitH);
            break;
        case jtRotate180:
            D.image_width = TrimToUnit(D.image_width, UnitW);
            D.image_height = TrimToUnit(D.image_height, UnitH);
            break;
        case jtRotate270:
            Transpose();
            D.image_height = TrimToUnit(D.image_height, UnitW);
            break;
    }
}

// Destination block (x, y) of a component whose mirrorable area is Wb x Hb blocks.
TBlockSource SourceOf(const TVLJpegTransformRequest& Q, int64_t x, int64_t y, int64_t Wb, int64_t Hb, int64_t Cx,
                      int64_t Cy) {
    switch (Q.Transform) {
        case jtCut: return {x + Cx, y + Cy, false, smNone};
        case jtVertFlip: return y < Hb ? TBlockSource{x, Hb - 1 - y, false, smOddV} : TBlockSource{x, y, false, smNone};
        case jtTranspose: return {y, x, true, smNone};
        case jtRotate90: return x < Wb ? TBlockSource{y, Wb - 1 - x, true, smOddU} : TBlockSource{y, x, true, smNone};
        case jtRotate270: return y < Hb ? TBlockSource{Hb - 1 - y, x, true, smOddV} : TBlockSource{y, x, true, smNone};
        case jtRotate180:
            if (y < Hb)
                return x < Wb ? TBlockSource{Wb - 1 - x, Hb - 1 - y, false, smOddUV}
                              : TBlockSource{x, Hb - 1 - y, false, smOddV};
            return x < Wb ? TBlockSource{Wb - 1 - x, y, false, smOddU} : TBlockSource{x, y, false, smNone};
        case jtTransverse:
            if (y < Hb)
                return x < Wb ? TBlockSource{Hb - 1 - y, Wb - 1 - x, true, smOddUV}
                              : TBlockSource{Hb - 1 - y, x, true, smOddV};
            return x < Wb ? TBlockSource{y, Wb - 1 - x, true, smOddU} : TBlockSource{y, x, true, smNone};
        default: return {x, y, false, smNone};
    }
}

// The factor (1 or -1) of coefficient (u, v) under each sign mode, row by row: a block is
// copied as plain multiplications, which the compiler runs on whole rows at once.
struct TSignTables {
    JCOEF Factor[4][DCTSIZE2];
    constexpr TSignTables() : Factor() {
        for (int v = 0; v < DCTSIZE; ++v)
            for (int u = 0; u < DCTSIZE; ++u) {
                Factor[smNone][v * DCTSIZE + u] = 1;
                Factor[smOddU][v * DCTSIZE + u] = (u & 1) ? -1 : 1;
                Factor[smOddV][v * DCTSIZE + u] = (v & 1) ? -1 : 1;
                Factor[smOddUV][v * DCTSIZE + u] = ((u + v) & 1) ? -1 : 1;
            }
    }
};
constexpr TSignTables kSigns;

void CopyBlock(JCOEF* To, const JCOEF* From, bool Transpose, TSignMode Sign) {
    const JCOEF* F = kSigns.Factor[Sign];
    JCOEF T[DCTSIZE2];
    if (Transpose) {
        for (int v = 0; v < DCTSIZE; ++v)
            for (int u = 0; u < DCTSIZE; ++u) T[v * DCTSIZE + u] = From[u * DCTSIZE + v];
        From = T;
    }
    for (int i = 0; i < DCTSIZE2; ++i) To[i] = static_cast<JCOEF>(From[i] * F[i]);
}

void NegateOddU(JCOEF* Block) {
    for (int v = 0; v < DCTSIZE; ++v)
        for (int u = 1; u < DCTSIZE; u += 2) Block[v * DCTSIZE + u] = static_cast<JCOEF>(-Block[v * DCTSIZE + u]);
}

// Row pointers of a whole coefficient array. The library's memory back end keeps every virtual
// array in memory (it has no backing store and fails instead), so the rows stay where they are.
JBLOCKARRAY RowsOf(j_common_ptr Info, jvirt_barray_ptr Array, JDIMENSION Rows, bool Writable) {
    auto* Table = static_cast<JBLOCKARRAY>((*Info->mem->alloc_small)(Info, JPOOL_IMAGE, sizeof(JBLOCKROW) * Rows));
    for (JDIMENSION r = 0; r < Rows; ++r)
        Table[r] = (*Info->mem->access_virt_barray)(Info, Array, r, 1, Writable ? TRUE : FALSE)[0];
    return Table;
}

void ExecuteHorizFlip(TTransformRec& R) {
    jpeg_compress_struct& D = R.Dst;
    auto Common = reinterpret_cast<j_common_ptr>(&R.Src);
    const int UnitW = DCTSIZE * MaxH(D.comp_info, D.num_components);
    for (int ci = 0; ci < D.num_components; ++ci) {
        const jpeg_component_info& S = R.Src.comp_info[ci];
        const int h = D.comp_info[ci].h_samp_factor;
        const JDIMENSION Wb = D.image_width / UnitW * h;
        const JDIMENSION Rows = RoundUp(S.height_in_blocks, S.v_samp_factor);
        const JDIMENSION Cols = RoundUp(S.width_in_blocks, S.h_samp_factor);
        if (Wb > Cols) continue;  // cannot happen: the result is never wider than the source
        for (JDIMENSION y = 0; y < Rows; y += S.v_samp_factor) {
            JBLOCKARRAY Buf = (*Common->mem->access_virt_barray)(Common, R.SrcCoefs[ci], y,
                                                                 static_cast<JDIMENSION>(S.v_samp_factor), TRUE);
            for (int r = 0; r < S.v_samp_factor; ++r) {
                JBLOCKROW Row = Buf[r];
                for (JDIMENSION x = 0; x < Wb / 2; ++x) {
                    JBLOCK Tmp;
                    std::memcpy(Tmp, Row[x], sizeof(JBLOCK));
                    std::memcpy(Row[x], Row[Wb - 1 - x], sizeof(JBLOCK));
                    std::memcpy(Row[Wb - 1 - x], Tmp, sizeof(JBLOCK));
                    NegateOddU(Row[x]);
                    NegateOddU(Row[Wb - 1 - x]);
                }
                if (Wb % 2 == 1) NegateOddU(Row[Wb / 2]);
            }
        }
    }
}

// The result's rows [Start, Start + Count) of one component, each block moved from the source's:
// every block of the result is made here, the padding of its last MCUs too (zero where the source
// holds no block). Runs inside the encoder, so it raises the library's errors only.
JBLOCKARRAY MakeBand(j_common_ptr Info, const TVLJpegTransformRequest& Q, TBandMaker& M, JDIMENSION Start,
                     JDIMENSION Count) {
    if (Count > M.BandRows || Start > M.Rows || Count > M.Rows - Start)
        RaiseLibraryError(Info, JERR_BAD_VIRTUAL_ACCESS);
    for (JDIMENSION r = 0; r < Count; ++r) {
        const int64_t y = int64_t(Start) + r;
        JBLOCKROW To = M.Band[r];
        for (JDIMENSION x = 0; x < M.Cols; ++x) {
            const TBlockSource B = SourceOf(Q, x, y, M.Wb, M.Hb, M.Cx, M.Cy);
            if (B.X < 0 || B.Y < 0 || B.X >= int64_t(M.SrcCols) || B.Y >= int64_t(M.SrcRows)) {
                std::memset(To[x], 0, sizeof(JBLOCK));
                continue;
            }
            CopyBlock(To[x], M.From[B.Y][B.X], B.Transpose, B.Sign);
        }
    }
    return M.Band;
}

// The result's memory manager's access to its coefficient arrays: the stand-ins are made band by
// band; any other array is the library's own.
JBLOCKARRAY AccessResultBlocks(j_common_ptr Info, jvirt_barray_ptr Array, JDIMENSION Start, JDIMENSION Count,
                               boolean Writable) {
    auto& R = *static_cast<TTransformRec*>(Info->client_data);
    for (int ci = 0; R.Req.Workspace && ci < R.Req.NumComponents; ++ci)
        if (Array == R.Req.Workspace[ci]) return MakeBand(Info, R.Req, R.Makers[ci], Start, Count);
    return R.LibraryAccess(Info, Array, Start, Count, Writable);
}

// Prepares the band makers once the encoder has sized the result's components (after
// jpeg_write_coefficients): the source's row tables and one band of each component's MCU height.
// The blocks are moved as the encoder writes, so each is read and written once and the result
// never exists as a whole.
void PrepareBands(TTransformRec& R) {
    jpeg_compress_struct& D = R.Dst;
    const TVLJpegTransformRequest& Q = R.Req;
    auto Common = reinterpret_cast<j_common_ptr>(&R.Src);
    const int mh = MaxH(D.comp_info, D.num_components), mv = MaxV(D.comp_info, D.num_components);
    for (int ci = 0; ci < D.num_components; ++ci) {
        const jpeg_component_info& C = D.comp_info[ci];
        const jpeg_component_info& S = R.Src.comp_info[ci];
        TBandMaker& M = R.Makers[ci];
        M.Wb = int64_t(D.image_width / (DCTSIZE * mh)) * C.h_samp_factor;
        M.Hb = int64_t(D.image_height / (DCTSIZE * mv)) * C.v_samp_factor;
        M.Cx = int64_t(Q.CutLeft / (DCTSIZE * mh)) * C.h_samp_factor;
        M.Cy = int64_t(Q.CutTop / (DCTSIZE * mv)) * C.v_samp_factor;
        M.SrcRows = RoundUp(S.height_in_blocks, S.v_samp_factor);
        M.SrcCols = RoundUp(S.width_in_blocks, S.h_samp_factor);
        M.From = RowsOf(Common, R.SrcCoefs[ci], M.SrcRows, false);
        M.Cols = RoundUp(C.width_in_blocks, C.h_samp_factor);
        M.Rows = RoundUp(C.height_in_blocks, C.v_samp_factor);
        M.BandRows = static_cast<JDIMENSION>(C.v_samp_factor);
        M.Band = (*D.mem->alloc_barray)(reinterpret_cast<j_common_ptr>(&D), JPOOL_IMAGE, M.Cols, M.BandRows);
    }
    R.LibraryAccess = D.mem->access_virt_barray;
    D.client_data = &R;
    D.mem->access_virt_barray = AccessResultBlocks;
}

// Step 3.6: the kept segments, except the JFIF and Adobe segments the library writes itself.
void CopyKeptMarkers(TTransformRec& R) {
    for (jpeg_saved_marker_ptr M = R.Src.marker_list; M; M = M->next) {
        if (R.Dst.write_JFIF_header && M->marker == JPEG_APP0 && M->data_length >= 5 &&
            std::memcmp(M->data, "JFIF\0", 5) == 0)
            continue;
        if (R.Dst.write_Adobe_marker && M->marker == JPEG_APP0 + 14 && M->data_length >= 5 &&
            std::memcmp(M->data, "Adobe", 5) == 0)
            continue;
        // A multi-picture index locates pictures appended after this one, which are not written.
        if (M->marker == JPEG_APP0 + 2 && VLIsMpfPayload(M->data, M->data_length)) continue;
        jpeg_write_marker(&R.Dst, M->marker, M->data, M->data_length);
    }
}

// Runs the library part of the transform; false, with the reason in Why, when the library
// reported an error or the request cannot be met (the abort flag is then set).
bool RunTransform(TTransformRec& R, plat::TStream& Source, plat::TStream& Out, std::atomic<bool>& Abort,
                  TVLJpegCopyMarkers CopyMarkers, int64_t Available, std::string& Why) {
    jpeg_decompress_struct& S = R.Src;
    jpeg_compress_struct& D = R.Dst;
    if (!VLJpegGuard(R.Err, [&] {
            VLJpegStreamSource(&S, Source, &Abort);
            if (CopyMarkers != jcCopyNone) jpeg_save_markers(&S, JPEG_COM, kMarkerSaveLimit);
            if (CopyMarkers == jcCopyAll)
                for (int m = 0; m < 16; ++m) jpeg_save_markers(&S, JPEG_APP0 + m, kMarkerSaveLimit);
            jpeg_read_header(&S, TRUE);
        })) {
        Why = VLJpegErrorMessage(R.Err);
        return false;
    }
    if (Abort) return false;
    // A Huffman-coded stream cannot describe more blocks than its bits; refuse before allocating.
    Why = VLImageSizeRefusal(S.image_width, S.image_height, Available, S.arith_code ? 0 : VLJpegMaxPixelsPerByte);
    if (!Why.empty()) return false;
    if (R.Req.Transform == jtCut && (R.Req.CutLeft >= S.image_width || R.Req.CutTop >= S.image_height)) {
        Why = "the cut lies outside the picture";
        return false;
    }
    if (!VLJpegGuard(R.Err, [&] {
            RequestWorkspace(R);
            R.SrcCoefs = jpeg_read_coefficients(&S);
            jpeg_copy_critical_parameters(&S, &D);
            AdjustParameters(R);
            VLJpegStreamDest(&D, Out, &Abort);
            jpeg_write_coefficients(&D, R.Req.Workspace ? R.Req.Workspace : R.SrcCoefs);
            CopyKeptMarkers(R);
            if (R.Req.Transform == jtHorizFlip)
                ExecuteHorizFlip(R);
            else if (R.Req.Workspace)
                PrepareBands(R);
            jpeg_finish_compress(&D);
            jpeg_finish_decompress(&S);
        })) {
        Why = VLJpegErrorMessage(R.Err);
        return false;
    }
    return !Abort;
}

}  // namespace

void VLJpegLosslessTransform(plat::TStream& Source, plat::TStream& Dest, TProgressRec& Progress,
                             TVLJpegTransform Transform, bool GrayScale, TVLJpegCopyMarkers CopyMarkers,
                             const plat::TRect& CutRect, bool UpdateEXIF) {
    std::atomic<bool> LocalAbort{false};
    std::atomic<bool>& Abort = Progress.AbortFlag ? *Progress.AbortFlag : LocalAbort;
    if (!VLJpegSeekStart(Source, Progress)) return;
    const int64_t Soi = Source.Position();
    if (Transform == jtCut &&
        (CutRect.Left < 0 || CutRect.Top < 0 || CutRect.Right < CutRect.Left || CutRect.Bottom < CutRect.Top)) {
        Abort = true;
        Progress.Abort("the cut rectangle is empty");
        return;
    }

    auto R = std::make_unique<TTransformRec>();
    std::memset(static_cast<void*>(R.get()), 0, sizeof(TTransformRec));
    R->Req.Transform = Transform;
    R->Req.Trim = true;
    R->Req.ForceGrey = GrayScale;
    if (Transform == jtCut) {
        R->Req.CutLeft = static_cast<uint32_t>(CutRect.Left);
        R->Req.CutTop = static_cast<uint32_t>(CutRect.Top);
        R->Req.CutWidth = static_cast<uint32_t>(int64_t(CutRect.Right) - CutRect.Left + 1);
        R->Req.CutHeight = static_cast<uint32_t>(int64_t(CutRect.Bottom) - CutRect.Top + 1);
    }
    // One error manager serves both records.
    jpeg_error_mgr* Err = VLJpegInitErrorMgr(R->Err, &Abort);
    R->Src.err = Err;
    R->Dst.err = Err;
    bool Ok = VLJpegGuard(R->Err, [&] { jpeg_CreateDecompress(&R->Src, VLJPEG_LIB_VERSION, sizeof(R->Src)); });
    R->SrcMade = Ok;
    if (Ok) {
        Ok = VLJpegGuard(R->Err, [&] { jpeg_CreateCompress(&R->Dst, VLJPEG_LIB_VERSION, sizeof(R->Dst)); });
        R->DstMade = Ok;
    }

    plat::TMemoryStream Transformed;
    plat::TStream& Out = UpdateEXIF ? static_cast<plat::TStream&>(Transformed) : Dest;
    if (Ok) {
        int64_t Available = -1;
        try {
            Available = Source.Size() - Soi;
        } catch (...) {
            Available = -1;
        }
        std::string Why;
        Ok = RunTransform(*R, Source, Out, Abort, CopyMarkers, Available, Why);
        if (!Ok && !Why.empty()) Progress.Abort(Why);
    }
    if (R->DstMade) jpeg_destroy_compress(&R->Dst);
    if (R->SrcMade) jpeg_destroy_decompress(&R->Src);
    if (!Ok) Abort = true;

    if (!UpdateEXIF) return;
    Transformed.SetPosition(0);
    if (Abort || !vlgJpegEXIFRefresh) {
        // A failed transform leaves what it wrote; without a refresh routine the result is not
        // what was asked for either way.
        if (!Abort) Progress.Abort("the EXIF block cannot be refreshed: the I/O module has not started");
        Abort = true;
        try {
            Dest.CopyFrom(Transformed, 0);
        } catch (...) {
            // the abort flag already tells the caller
        }
        return;
    }
    if (!vlgJpegEXIFRefresh(Transformed, Dest)) {
        Abort = true;
        Progress.Abort("the EXIF block of the result could not be refreshed");
    }
}

}  // namespace velbrin
