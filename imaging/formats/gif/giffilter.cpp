/*
 * Converts between GIF streams and bitmaps. Reading walks the blocks of the stream in order, keeps
 * the control values that precede the wanted frame, decodes that frame to one palette index per
 * pixel and then either hands these indexes out or turns them into a bitmap with an optional mask.
 * Writing goes the other way: the bitmap is first reduced to indexes and a palette, and header,
 * colour table, control extension, image data, comments and trailer follow in that order.
 * Parameters travel in TIOParamsVals, which the reader fills and the writer takes its settings
 * from. Failures are reported through TProgressRec, whose abort state is tested between the steps.
 */
#include "imaging/formats/gif/giffilter.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/vlbitdepth.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldither.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlmemory.h"
#include "imaging/core/vlquantizer.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/gif/gifblocks.h"
#include "imaging/metadata/vlcodechooks.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// A missing handler is allowed, so callers need no test of their own. The handler may ask for an
// abort, which is why many calls are followed by a check of Progress.Aborted().
void Report(TProgressRec& Progress, int32_t Percent) {
    if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, Percent);
}

}  // namespace

// Counterpart of the VLSystemAlloc call in ReadGIFStream: a buffer held with this deleter must
// come from that allocator, not from new[].
void TGIFBlockFree::operator()(uint8_t* Block) const {
    void* p = Block;
    VLSystemFree(p);
}

// --- reading ---------------------------------------------------------------------------------------

TVLPixelFormat GIFIndexesFormat(const TGIFFrameIndexes& Frame, bool Native) {
    // Black and white wins over Native: a frame with exactly that two-colour table becomes 1 bit
    // per pixel even when the native format was not asked for.
    return Frame.BlackWhite ? vl1g : Native ? vl8p : vl24RGB;
}

// Expands the indexes row by row into the format chosen by GIFIndexesFormat. The mask is rebuilt
// in the same pass from the pixels that carry the transparent index; with NoMask set, the caller's
// mask is neither read nor changed.
void GIFIndexesToBitmap(const TGIFFrameIndexes& Frame, bool Native, TVLBitmap& Bitmap, std::unique_ptr<TVLMask>& Mask,
                        bool NoMask) {
    // A frame from a preview carries a size and colours but no index buffer; the bitmap then stays
    // as it was.
    if (!Frame.Indexes) return;
    const int32_t Width = Frame.Width, Height = Frame.Height;
    const TVLPixelFormat Format = GIFIndexesFormat(Frame, Native);
    Bitmap.Allocate(Width, Height, Format);
    // A mask without a transparent pixel would be full and be dropped: it is made only when the
    // frame has one.
    const uint8_t* Indexes = Frame.Indexes.get();
    const size_t Count = size_t(Width) * size_t(Height);
    const bool Transparency =
        !NoMask && Frame.Transparent >= 0 && std::memchr(Indexes, Frame.Transparent, Count) != nullptr;
    if (Transparency) {
        if (!Mask) Mask = std::make_unique<TVLMask>();
        Mask->AllocateBits(Width, Height, 8);
        Mask->Fill(255);
    } else if (!NoMask) {
        // Drops a mask left over from an earlier picture, which would otherwise be applied to this
        // opaque one.
        Mask.reset();
    }
    if (Format == vl8p) {
        for (int32_t i = 0; i < Bitmap.GetPaletteLen(); ++i) Bitmap.SetPalette(i, i < 256 ? Frame.Colors[i] : TRGB{});
    }
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* Source = Indexes + size_t(y) * size_t(Width);
        uint8_t* Row = Bitmap.GetScanLine(y);
        if (Format == vl1g) {
            // The loop below only sets bits, so the row has to start at zero. Pixel 10, for
            // instance, is bit 0x80 >> 2 = 0x20 of byte 1.
            std::memset(Row, 0, size_t(Width + 7) / 8);
            for (int32_t x = 0; x < Width; ++x)
                if (Source[x] == 1) Row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else if (Format == vl8p) {
            std::memcpy(Row, Source, size_t(Width));
        } else {
            auto* Pixels = reinterpret_cast<TRGB*>(Row);
            // No range check is needed: the index is a byte and Colors has 256 entries, those past
            // the frame's own table being filled with black by ReadGIFStream.
            for (int32_t x = 0; x < Width; ++x) Pixels[x] = Frame.Colors[Source[x]];
        }
        if (Transparency) {
            uint8_t* MaskRow = Mask->GetScanLine(y);
            for (int32_t x = 0; x < Width; ++x)
                if (Source[x] == Frame.Transparent) MaskRow[x] = 0;
        }
    }
    if (Transparency) {
        // The rows were written directly, behind the mask's back, so its Full state has to be
        // brought up to date before it is tested.
        Mask->SyncFull();
        if (Mask->Full)
            Mask.reset();
        else
            Mask->SyncRect();
    }
}

// Makes one pass over all blocks up to the trailer. Frame Params.GIF_ImageIndex is processed when
// the running count reaches it; the others are skipped without decoding, but the walk goes on so
// that FrameCount covers the whole stream. An index past the last frame is no error here: the
// bitmap stays untouched and only the count and the general parameters are delivered. Preview
// skips the decoding, and a non-null Indexes receives the frame in place of the bitmap and mask.
void ReadGIFStream(plat::TStream& Stream, TVLBitmap& Bitmap, int32_t& FrameCount, TIOParamsVals& Params,
                   TProgressRec& Progress, bool Preview, std::unique_ptr<TVLMask>& Mask, bool NoMask,
                   TGIFFrameIndexes* Indexes) {
    FrameCount = 0;
    Report(Progress, 0);
    if (Progress.Aborted()) return;

    const int64_t StreamSize = Stream.Size();
    plat::TCustomMemoryStream* const InMemory = GIFStreamInMemory(Stream);
    // These stay zero when no control extension precedes the wanted frame, which means no
    // transparency, no delay and action 0.
    uint8_t ControlPacked = 0, TransparentIndex = 0;
    uint16_t Delay = 0;
    const int32_t Wanted = Params.GIF_ImageIndex;

    uint8_t Header[13];
    const int64_t HeaderRead = Stream.Read(Header, 13);
    // The length is tested first so that bytes that were not read are not compared. Fewer than 3
    // bytes count as no GIF, while a correct signature with a short header gets a message of its
    // own.
    if (HeaderRead < 3 || std::memcmp(Header, "GIF", 3) != 0) {
        Progress.Abort("no GIF signature");
        return;
    }
    if (HeaderRead != 13) {
        Progress.Abort("the file ends inside the GIF header (" + std::to_string(HeaderRead) + " of its 13 bytes)");
        return;
    }
    Params.GIF_Version.assign(reinterpret_cast<const char*>(Header), 6);
    Params.GIF_WinWidth = int32_t(VLGetLE16(Header + 6));
    Params.GIF_WinHeight = int32_t(VLGetLE16(Header + 8));
    Params.GIF_Ratio = Header[12];
    Params.SetDpiX(gDefaultDPIX);
    Params.SetDpiY(gDefaultDPIY);
    Params.SamplesPerPixel = 1;

    TGIFColorTable Global;
    // Bit 0x80 announces the global table and the low three bits give its size as 2^(n+1) entries,
    // so 7 stands for 256. Without a table GIF_Background keeps the value the caller had set.
    const bool HasGlobal = (Header[10] & 0x80) != 0;
    if (HasGlobal) {
        Global.Read(Stream, Header[10] & 7);
        Params.GIF_Background = Global.Entry(Header[11]);
    }
    if (Stream.Position() >= StreamSize) Progress.Abort("no image after the GIF header");

    while (!Progress.Aborted()) {
        uint8_t Block = 0;
        // The end of the stream is treated as a trailer, so a file that lacks its final 0x3B still
        // reads normally.
        if (Stream.Read(&Block, 1) != 1) Block = 0x3B;
        if (Block == 0x21) {
            uint8_t Label = 0;
            if (Stream.Read(&Label, 1) != 1) break;
            // The count is raised after each image, so FrameCount == Wanted holds just for
            // extensions between the previous frame and the wanted one. With Wanted = 1 these are
            // the ones after the first image. If several stand there, the last usable one wins.
            if (Label == 0xF9 && FrameCount == Wanted) {
                // Packed, delay (2), transparent index in the first sub-block; the extension is read
                // through its sub-blocks as any other, so that a damaged one is passed over exactly
                // as the frames are counted.
                bool First = true;
                GIFReadSubBlocks(Stream, [&](const uint8_t* Data, int32_t Length) {
                    if (First && Length >= 4) {
                        ControlPacked = Data[0];
                        Delay = VLGetLE16(Data + 1);
                        TransparentIndex = Data[3];
                    }
                    First = false;
                });
            } else if (Label == 0xFE) {
                GIFReadSubBlocks(Stream, [&](const uint8_t* Data, int32_t Length) {
                    const auto* Text = reinterpret_cast<const char*>(Data);
                    // Each sub-block becomes a comment of its own, cut at the first zero byte.
                    // strnlen keeps the search inside the sub-block, which need not be terminated.
                    // Comments are collected from the whole stream, whichever frame is wanted.
                    const std::string Comment(Text, strnlen(Text, size_t(Length)));
                    if (!Comment.empty()) Params.GIF_Comments.Add(Comment);
                });
            } else {
                GIFSkipSubBlocks(Stream, InMemory);
            }
        } else if (Block == 0x2C) {
            uint8_t Desc[9];
            if (Stream.Read(Desc, 9) != 9) break;
            TGIFColorTable Local;
            const bool HasLocal = (Desc[8] & 0x80) != 0;
            // The local table has to be read for unwanted frames too, because it lies between the
            // descriptor and the image data that is skipped next.
            if (HasLocal) Local.Read(Stream, Desc[8] & 7);
            if (FrameCount == Wanted) {
                Report(Progress, 30);
                if (Progress.Aborted()) break;
                // A frame without any colour table gets a zeroed one of the global size.
                TGIFColorTable Table = HasLocal ? Local : Global;
                if (!HasLocal && !HasGlobal) Table.SetEmpty(Header[10] & 7);
                Params.GIF_TranspColor = Table.Entry(TransparentIndex);
                // The descriptor holds left, top, width and height as 16-bit little-endian values
                // at offsets 0, 2, 4 and 6, followed by the packed byte.
                const int32_t Width = int32_t(VLGetLE16(Desc + 4)), Height = int32_t(VLGetLE16(Desc + 6));
                Params.GIF_XPos = int32_t(VLGetLE16(Desc));
                Params.GIF_YPos = int32_t(VLGetLE16(Desc + 2));
                Params.Width = Width;
                Params.Height = Height;
                Params.GIF_DelayTime = Delay;
                Params.GIF_FlagTranspColor = (ControlPacked & 1) != 0;
                Params.GIF_Interlaced = (Desc[8] & 0x40) != 0;
                // Bits 2 to 4 hold the action and bit 0 the transparency flag. A packed byte of 9
                // (binary 1001) gives action 2 with transparency on.
                Params.GIF_Action = TVLGIFAction((ControlPacked >> 2) & 7);

                // Zero-filled by the system (the decoder may stop short of the last pixel): no pass
                // of its own over the buffer before the decoder writes it.
                TGIFFrameIndexes Frame;
                if (Preview) {
                    GIFSkipImageData(Stream, InMemory);
                } else {
                    // Must come before the allocation: the size is only a claim of the descriptor,
                    // and 65535 x 65535 would ask for about 4.3 billion bytes. It is weighed
                    // against the bytes left in the stream.
                    if (!VLImageSizeAllowed(Width, Height, StreamSize - Stream.Position(), GIFMaxPixelsPerByte)) {
                        Progress.Abort(
                            VLImageSizeRefusal(Width, Height, StreamSize - Stream.Position(), GIFMaxPixelsPerByte));
                        break;
                    }
                    const size_t Count = size_t(Width) * size_t(Height);
                    Frame.Indexes.reset(static_cast<uint8_t*>(VLSystemAlloc(int64_t(Count))));
                    if (!Frame.Indexes) throw plat::EOutOfMemory("Out of memory");
                    VLPopulatePages(Frame.Indexes.get(), int64_t(Count));  // the decoder writes it whole
                    const int64_t DataStart = Stream.Position();
                    // Image data cut off by the end of the file decode as far as they go but fail the read.
                    const bool Complete = GIFSkipImageData(Stream, InMemory);
                    Stream.SetPosition(DataStart);
                    TGIFLZWDecompFunc Decoder =
                        Params.GIF_LZWDecompFunc ? Params.GIF_LZWDecompFunc : DefGIF_LZWDECOMPFUNC;
                    if (!Decoder) {
                        Progress.Abort("no LZW decoder available");
                        break;
                    }
                    // The buffer is later read as rows from top to bottom whatever the flag says,
                    // so the decoder itself has to put interlaced rows in their place.
                    Decoder(Stream, Height, Width, Params.GIF_Interlaced, Frame.Indexes.get());
                    // An unmoved position is how a decoder reports failure; one plugged in through
                    // GIF_LZWDecompFunc has to keep to this and move the stream forward on
                    // success.
                    if (Stream.Position() == DataStart) {
                        Progress.Abort("LZW code past the table or bad code size");
                        break;
                    }
                    if (!Complete) {
                        Progress.Abort("image data cut off by the end of the file");
                        break;
                    }
                    Report(Progress, 70);
                    if (Progress.Aborted()) break;
                }

                Params.ColorMap.assign(Table.Colors.begin(), Table.Colors.end());
                Params.ColorMapCount = int32_t(Table.Colors.size());
                Params.BitsPerSample = Table.Bits;

                if (!Preview || Indexes) {
                    const std::vector<TRGB>& Map = Params.ColorMap;
                    const int32_t MapCount = Params.ColorMapCount;
                    // The order matters: index 1 is turned into a set bit later, so a table with
                    // white first does not qualify and is handled as an ordinary palette.
                    const bool BlackWhite = Params.BitsPerSample == 1 && MapCount == 2 && Map[0] == TRGB{0, 0, 0} &&
                                            Map[1] == TRGB{255, 255, 255};
                    if (!Preview && !BlackWhite && (Width > 65000 || Height > 65000) &&
                        StreamSize - Stream.Position() < 2000) {
                        Progress.Abort(std::string("declared size ") + std::to_string(Width) + " x " +
                                       std::to_string(Height) + " exceeds what the data can hold");
                        break;
                    }
                    Frame.Width = Width;
                    Frame.Height = Height;
                    Frame.BlackWhite = BlackWhite;
                    // -1 can equal no byte index, so a frame without the flag gets no transparent
                    // pixels even though TransparentIndex holds some value.
                    Frame.Transparent = Params.GIF_FlagTranspColor ? int32_t(TransparentIndex) : -1;
                    for (int32_t i = 0; i < 256; ++i) Frame.Colors[i] = i < MapCount ? Map[size_t(i)] : TRGB{0, 0, 0};
                    // Moving hands over the index buffer without copying it and leaves the
                    // conversion to the caller, who can run GIFIndexesToBitmap later.
                    if (Indexes)
                        *Indexes = std::move(Frame);
                    else
                        GIFIndexesToBitmap(Frame, Params.IsNativePixelFormat, Bitmap, Mask, NoMask);
                }
            } else {
                GIFSkipImageData(Stream, InMemory);
            }
            // Reached for skipped, previewed and decoded frames alike; a frame that failed leaves
            // the loop before this and is not counted.
            ++FrameCount;
        } else if (Block == 0x3B) {
            break;
        }
        // any other byte is ignored
    }

    Params.SetImageCount(FrameCount);
    if (!Progress.Aborted()) Report(Progress, 100);
}

void ReadGIF(const std::string& FileName, TVLBitmap& Bitmap, int32_t& FrameCount, TIOParamsVals& Params,
             TProgressRec& Progress, std::unique_ptr<TVLMask>& Mask, bool NoMask) {
    // Writers are locked out while reading, since the stream size is taken once at the start and
    // the size checks rest on it.
    plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    ReadGIFStream(File, Bitmap, FrameCount, Params, Progress, false, Mask, NoMask);
}

// --- preparing a bitmap for writing ------------------------------------------------------------------

TGIFLZWCompFunc GIFEncoderOf(const TIOParamsVals& Params) {
    // The caller's own coder goes before the installed default. The result can be null, so it has
    // to be tested before use, as WriteGIFStream does.
    return Params.GIF_LZWCompFunc ? Params.GIF_LZWCompFunc : DefGIF_LZWCOMPFUNC;
}

// Brings the bitmap to one of three working formats (1 bit, 8-bit palette or 24-bit RGB), gives it
// a palette of at most 2^Bits colours and writes one index per pixel. The source is left alone, as
// conversions work on a copy. Answers false for an empty or formatless bitmap, for a side above
// 65535, which the 16-bit size fields cannot hold, and when the quantizer throws.
bool GIFIndexImage(TVLBitmap& Bitmap, const TIOParamsVals& Params, bool FallBackTo8Bits, TGIFIndexedImage& Image) {
    const int32_t Width = Bitmap.GetWidth(), Height = Bitmap.GetHeight();
    if (Width <= 0 || Height <= 0 || Width > 65535 || Height > 65535 || Bitmap.PixelFormat() == vlnull) return false;
    Image.Width = Width;
    Image.Height = Height;
    const bool HasAlpha = Bitmap.GetHasAlphaChannel();
    TVLBitmap* Alpha = HasAlpha ? Bitmap.GetAlphaChannel() : nullptr;

    // The working bitmap: the caller's, or a converted copy.
    std::unique_ptr<TVLBitmap> Copy;
    TVLBitmap* Work = &Bitmap;
    TRGB Color0{0, 0, 0}, Color1{255, 255, 255};
    int32_t Bits = std::clamp(Params.BitsPerSample, 1, 8);
    if (Bits == 1) {
        if (Bitmap.PixelFormat() != vl1g) {
            // Yields null when the picture cannot be converted this way. Then either 8 bits are
            // used, or a copy is forced to 1 bit, for which the two colours go back to black and
            // white in case the attempt changed them.
            Copy = _ConvertTo1bitEx(Bitmap, Color0, Color1);
            if (!Copy) {
                if (FallBackTo8Bits) {
                    Bits = 8;
                } else {
                    Color0 = {0, 0, 0};
                    Color1 = {255, 255, 255};
                    Copy = std::make_unique<TVLBitmap>();
                    Copy->Assign(&Bitmap);
                    Copy->SetPixelFormat(vl1g);
                }
            }
            if (Copy) Work = Copy.get();
        }
    }
    // Other formats, and two-level images written with more than one bit, go through 24-bit RGB.
    const TVLPixelFormat WorkFormat = Work->PixelFormat();
    if ((WorkFormat != vl1g && WorkFormat != vl8p && WorkFormat != vl24RGB) || (Bits > 1 && WorkFormat == vl1g)) {
        Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(Work);
        Copy->ConvertToPixelFormat(vl24RGB);
        Work = Copy.get();
    }

    // A two-level image with transparency needs a third index: it is written with 2 bits.
    if (Work->PixelFormat() == vl1g && HasAlpha) Bits = 2;
    Image.Bits = Bits;
    Image.Transparent = HasAlpha;
    // With alpha the highest index is kept for transparent pixels and taken from the colours. 8
    // bits leave colours 0 to 254 and reserve 255; a two-level image at 2 bits uses 0 and 1 for
    // its colours and 3 for transparency. Without alpha all 2^Bits entries are usable.
    const int32_t Reserved = (1 << Bits) - 1;
    const int32_t c = HasAlpha ? Reserved : (1 << Bits);
    Image.UsableColors = c;
    for (TRGB& Entry : Image.Palette) Entry = {0, 0, 0};
    Image.Indexes.reset(new uint8_t[size_t(Width) * size_t(Height)]);
    // This is a view, not a copy: the nearest-colour searches below see the entries stored in
    // Image.Palette after this point.
    const std::span<const TRGB> Palette(Image.Palette, 256);

    std::unique_ptr<TVLQuantizer> Quantizer;
    if (Work->PixelFormat() == vl1g) {
        Image.Palette[0] = Color0;
        Image.Palette[1] = Color1;
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* Row = Work->GetScanLine(y);
            uint8_t* Out = Image.Indexes.get() + size_t(y) * size_t(Width);
            // The leftmost pixel is the highest bit. Pixel 10 is bit 7 - 2 = 5 of byte 1.
            for (int32_t x = 0; x < Width; ++x) Out[x] = (Row[x >> 3] >> (7 - (x & 7))) & 1;
            if (Alpha) {
                const uint8_t* A = Alpha->GetScanLine(y);
                // GIF knows no partial transparency, so any alpha below 255, even 254, makes the
                // pixel fully transparent.
                for (int32_t x = 0; x < Width; ++x)
                    if (A[x] < 255) Out[x] = uint8_t(Reserved);
            }
        }
    } else {
        try {
            Quantizer = std::make_unique<TVLQuantizer>(*Work, std::span<TRGB>(Image.Palette, 256), c);
        } catch (const std::exception&) {
            return false;
        }
        const bool Indexed = Work->PixelFormat() == vl8p;
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* Row = Work->GetScanLine(y);
            uint8_t* Out = Image.Indexes.get() + size_t(y) * size_t(Width);
            if (Indexed) {
                for (int32_t x = 0; x < Width; ++x) {
                    const uint8_t Index = Row[x];
                    // Indexes below c are kept, which requires Image.Palette to follow the order
                    // of the bitmap's palette. Higher ones get the nearest usable colour: with
                    // alpha at 8 bits, pixel value 255 would otherwise collide with the reserved
                    // index and turn transparent.
                    Out[x] = Index < c ? Index : uint8_t(_GetSimilColor(Palette, c, Work->GetPalette(Index)));
                }
            } else {
                const auto* Pixels = reinterpret_cast<const TRGB*>(Row);
                TRGB Last{0, 0, 0};
                int32_t LastIndex = -1;
                for (int32_t x = 0; x < Width; ++x) {
                    // Runs of equal pixels reuse the last lookup. The start value -1 forces a
                    // lookup for the first pixel, which could equal the initial black of Last.
                    if (LastIndex < 0 || !(Pixels[x] == Last)) {
                        Last = Pixels[x];
                        LastIndex = Quantizer->GetRGBIndex(Last);
                        // Keeps the result below c, so an opaque pixel can't land on the reserved
                        // index.
                        if (LastIndex < 0 || LastIndex >= c) LastIndex = _GetSimilColor(Palette, c, Last);
                    }
                    Out[x] = uint8_t(LastIndex);
                }
            }
            if (Alpha) {
                const uint8_t* A = Alpha->GetScanLine(y);
                for (int32_t x = 0; x < Width; ++x)
                    if (A[x] < 255) Out[x] = uint8_t(Reserved);
            }
        }
    }

    // Background and transparent colour as palette indices.
    auto MapColor = [&](TRGB Color) {
        int32_t Index = -1;
        if (Quantizer && Work->PixelFormat() == vl24RGB) Index = Quantizer->GetRGBIndex(Color);
        if (Index < 0 || Index >= c) Index = _GetSimilColor(Palette, c, Color);
        return Index;
    };
    Image.BackgroundIndex = MapColor(Params.GIF_Background);
    // Without alpha this is merely the entry closest to GIF_TranspColor; it takes effect only if
    // GIF_FlagTranspColor is set when the control extension is written.
    Image.TransparentIndex = HasAlpha ? Reserved : MapColor(Params.GIF_TranspColor);
    return true;
}

// Writes the fields in the layout that ReadGIFStream takes apart: action 2 with transparency gives
// the packed byte 1 + 4 * 2 = 9. The delay is clamped, as a plain cast would turn 65536 into 0.
void GIFWriteControlExtension(plat::TStream& Stream, const TIOParamsVals& Params, const TGIFIndexedImage& Image,
                              std::atomic<bool>* Failed) {
    const bool Transparent = Params.GIF_FlagTranspColor || Image.Transparent;
    const uint16_t Delay = uint16_t(std::clamp(Params.GIF_DelayTime, 0, 65535));
    const uint8_t Bytes[8] = {0x21,
                              0xF9,
                              0x04,
                              uint8_t((Transparent ? 1 : 0) + 4 * (Params.GIF_Action & 7)),
                              uint8_t(Delay & 0xFF),
                              uint8_t(Delay >> 8),
                              uint8_t(Image.TransparentIndex),
                              0x00};
    SafeStreamWrite(Stream, Failed, Bytes, 8);
}

// Writes the full 2^Bits entries that the size field promises, not just the usable ones. A
// two-level image with alpha gets 4 entries in 12 bytes, the last two black.
void GIFWriteColorTable(plat::TStream& Stream, const TGIFIndexedImage& Image, std::atomic<bool>* Failed) {
    const int32_t Count = 1 << Image.Bits;
    std::vector<uint8_t> Bytes(size_t(Count) * 3);
    for (int32_t i = 0; i < Count; ++i) {
        Bytes[size_t(i) * 3] = Image.Palette[i].r;
        Bytes[size_t(i) * 3 + 1] = Image.Palette[i].g;
        Bytes[size_t(i) * 3 + 2] = Image.Palette[i].b;
    }
    SafeStreamWrite(Stream, Failed, Bytes.data(), int64_t(Bytes.size()));
}

// --- writing -----------------------------------------------------------------------------------------

void WriteGIFStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    Report(Progress, 0);
    if (Progress.Aborted()) return;
    std::atomic<bool>* Failed = Progress.AbortFlag;

    TGIFIndexedImage Image;
    if (!GIFIndexImage(Bitmap, Params, /*FallBackTo8Bits=*/false, Image)) {
        Progress.Abort("the picture cannot be given a palette of 256 colours");
        return;
    }
    if (Image.Transparent) Params.GIF_FlagTranspColor = true;
    Report(Progress, 30);
    if (Progress.Aborted()) return;

    // Header and logical screen: the image's size, one global table of 2^b entries.
    std::string Version = Params.GIF_Version;
    // Anything shorter than 6 characters or without the GIF prefix is replaced, which also ensures
    // that the copy of 6 bytes below stays inside the string.
    if (Version.size() < 6 || Version.compare(0, 3, "GIF") != 0) Version = "GIF89a";
    const int32_t b = Image.Bits;
    uint8_t Header[13];
    std::memcpy(Header, Version.data(), 6);
    VLPutLE16(Header + 6, uint16_t(Image.Width));
    VLPutLE16(Header + 8, uint16_t(Image.Height));
    // Sets the table flag and stores b - 1 twice, as colour resolution and as table size. 8 bits
    // give 0x80 + 0x70 + 7 = 0xF7, 2 bits give 0x91.
    Header[10] = uint8_t(0x80 + (b - 1) * 16 + (b - 1));
    Header[11] = uint8_t(Image.BackgroundIndex);
    Header[12] = 0;
    SafeStreamWrite(Stream, Failed, Header, 13);
    GIFWriteColorTable(Stream, Image, Failed);
    GIFWriteControlExtension(Stream, Params, Image, Failed);

    uint8_t Desc[10];
    Desc[0] = 0x2C;
    VLPutLE16(Desc + 1, uint16_t(Params.GIF_XPos));
    VLPutLE16(Desc + 3, uint16_t(Params.GIF_YPos));
    VLPutLE16(Desc + 5, uint16_t(Image.Width));
    VLPutLE16(Desc + 7, uint16_t(Image.Height));
    // The local table bit stays clear, so the frame uses the global table written above.
    Desc[9] = Params.GIF_Interlaced ? 0x40 : 0;
    SafeStreamWrite(Stream, Failed, Desc, 10);

    Report(Progress, 70);
    if (Progress.Aborted()) return;
    TGIFLZWCompFunc Encoder = GIFEncoderOf(Params);
    if (!Encoder) {
        Progress.Abort("no LZW coder available");
        return;
    }
    {
        // The encoder has no parameter for reporting a failed write, so it writes through this
        // wrapper, which is asked afterwards whether bytes were lost.
        TGIFCountingStream Counted(Stream);
        Encoder(Counted, Image.Height, Image.Width, Params.GIF_Interlaced, Image.Indexes.get(), b);
        if (Counted.ShortWrite()) Progress.Abort("the stream could not be written");
    }
    // The indexes are no longer needed, and freeing them here releases a byte per pixel before the
    // remaining blocks are written.
    Image.Indexes.reset();

    GIFWriteComments(Stream, Params.GIF_Comments, Failed);
    const uint8_t Trailer = 0x3B;
    SafeStreamWrite(Stream, Failed, &Trailer, 1);
    if (!Progress.Aborted()) Report(Progress, 100);
}

// A file that already exists is emptied first. Trouble with the picture or the coder is reported
// through Progress, so callers have to check it after the return.
void WriteGIF(const std::string& FileName, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    plat::TFileStream File(FileName, plat::fmCreate);
    File.SetSize(0);
    WriteGIFStream(File, Bitmap, Params, Progress);
}

}  // namespace velbrin
