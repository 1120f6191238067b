#include "imaging/formats/gif/gifedit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/bufferedstreams.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/formats/gif/gifblocks.h"
#include "imaging/formats/gif/giffilter.h"
#include "platform/rtl/safefile.h"

namespace velbrin {

namespace {

void Report(TProgressRec& Progress, int32_t Percent) {
    if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, Percent);
}

void Put(plat::TStream& Out, const void* Data, int64_t Count) { Out.WriteBuffer(Data, Count); }
void PutByte(plat::TStream& Out, uint8_t B) { Out.WriteBuffer(&B, 1); }

// Copies the header with version 89a and the global colour table; false when the source does not
// start with "GIF" (nothing is written then). Header receives the 13 bytes as written.
bool CopyHeader(plat::TStream& Source, plat::TStream& Out, uint8_t (&Header)[13]) {
    if (Source.Read(Header, 13) != 13 || std::memcmp(Header, "GIF", 3) != 0) return false;
    std::memcpy(Header + 3, "89a", 3);
    Put(Out, Header, 13);
    if (Header[10] & 0x80) {
        const size_t Count = size_t(3) << ((Header[10] & 7) + 1);
        std::vector<uint8_t> Table(Count, 0);
        Source.Read(Table.data(), int64_t(Count));  // a short table is completed with zeros
        Put(Out, Table.data(), int64_t(Count));
    }
    return true;
}

// Copies data sub-blocks up to their terminator. A sub-block that runs past the end of the source
// is copied as far as it goes (with its true length) and answers false; the terminator is written
// in every case.
bool CopySubBlocks(plat::TStream& Source, plat::TStream& Out) {
    uint8_t Block[256];
    for (;;) {
        uint8_t Length = 0;
        if (Source.Read(&Length, 1) != 1) {
            PutByte(Out, 0);
            return false;
        }
        if (Length == 0) {
            PutByte(Out, 0);
            return true;
        }
        const int64_t Got = Source.Read(Block, Length);
        if (Got > 0) {
            PutByte(Out, uint8_t(Got));
            Put(Out, Block, Got);
        }
        if (Got < Length) {
            PutByte(Out, 0);
            return false;
        }
    }
}

// Copies (or, with Out nullptr, skips) an image descriptor after its 0x2C byte: the descriptor, its
// local table, the code size byte and the data sub-blocks. False when any of it runs past the end.
bool CopyFrame(plat::TStream& Source, plat::TStream* Out) {
    uint8_t Desc[9];
    if (Source.Read(Desc, 9) != 9) return false;
    std::vector<uint8_t> Table;
    if (Desc[8] & 0x80) {
        Table.resize(size_t(3) << ((Desc[8] & 7) + 1));
        if (Source.Read(Table.data(), int64_t(Table.size())) != int64_t(Table.size())) return false;
    }
    uint8_t CodeSize = 0;
    if (Source.Read(&CodeSize, 1) != 1) return false;
    if (!Out) {
        // Skipping: every sub-block must still be complete.
        const int64_t Size = Source.Size();
        for (;;) {
            uint8_t Length = 0;
            if (Source.Read(&Length, 1) != 1) return false;
            if (Length == 0) return true;
            if (Source.Position() + Length > Size) return false;
            Source.Seek(Length, plat::soCurrent);
        }
    }
    PutByte(*Out, 0x2C);
    Put(*Out, Desc, 9);
    if (!Table.empty()) Put(*Out, Table.data(), int64_t(Table.size()));
    PutByte(*Out, CodeSize);
    return CopySubBlocks(Source, *Out);
}

// Writes Image as a frame with its control extension, descriptor and local table.
void WriteFrame(plat::TStream& Out, const TIOParamsVals& Params, const TGIFIndexedImage& Image,
                TProgressRec& Progress) {
    GIFWriteControlExtension(Out, Params, Image, Progress.AbortFlag);
    uint8_t Desc[10];
    Desc[0] = 0x2C;
    VLPutLE16(Desc + 1, uint16_t(Params.GIF_XPos));
    VLPutLE16(Desc + 3, uint16_t(Params.GIF_YPos));
    VLPutLE16(Desc + 5, uint16_t(Image.Width));
    VLPutLE16(Desc + 7, uint16_t(Image.Height));
    Desc[9] = uint8_t(0x80 + (Params.GIF_Interlaced ? 0x40 : 0) + (Image.Bits - 1));
    Put(Out, Desc, 10);
    GIFWriteColorTable(Out, Image, Progress.AbortFlag);
    TGIFLZWCompFunc Encoder = GIFEncoderOf(Params);
    if (!Encoder) {
        Progress.Abort("no LZW coder available");
        return;
    }
    Encoder(Out, Image.Height, Image.Width, Params.GIF_Interlaced, Image.Indexes.get(), Image.Bits);
}

std::unique_ptr<plat::TMemoryStream> ReadWholeFile(const std::string& FileName) {
    plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    auto Memory = std::make_unique<plat::TMemoryStream>();
    Memory->CopyFrom(File, 0);
    Memory->SetPosition(0);
    return Memory;
}

}  // namespace

// --- inserting a frame -------------------------------------------------------------------------------

int32_t _InsertGIFImStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    Report(Progress, 0);
    if (Progress.Aborted()) return 0;
    const int64_t Start = Stream.Position();
    int32_t Target = Params.GIF_ImageIndex;

    plat::TMemoryStream Copy;
    uint8_t Header[13];
    if (!CopyHeader(Stream, Copy, Header)) {
        Stream.SetPosition(Start);
        return 0;
    }

    TGIFIndexedImage Image;
    if (!GIFIndexImage(Bitmap, Params, /*FallBackTo8Bits=*/true, Image)) {
        Stream.SetPosition(Start);
        Progress.Abort("the picture cannot be given a palette of 256 colours");
        return 0;
    }
    if (Image.Transparent) Params.GIF_FlagTranspColor = true;
    Report(Progress, 30);
    if (Progress.Aborted()) {
        Stream.SetPosition(Start);
        return 0;
    }

    int32_t i = 0;
    bool Inserted = false;
    auto Insert = [&] {
        Report(Progress, 70);
        if (Progress.Aborted()) return;
        WriteFrame(Copy, Params, Image, Progress);
        Inserted = true;
        Target = -1;
        ++i;
    };
    try {
        while (!Progress.Aborted()) {
            uint8_t Block = 0;
            if (Stream.Read(&Block, 1) != 1) Block = 0x3B;
            if (Block == 0x2C) {
                if (i == Target) {  // frame 0 without a control extension
                    Insert();
                    if (Progress.Aborted()) break;
                }
                if (!CopyFrame(Stream, &Copy)) {
                    Progress.Abort(std::string("frame ") + std::to_string(i) + " is damaged");
                    break;
                }
                ++i;
                if (i == Target) Insert();
            } else if (Block == 0x21) {
                uint8_t Label = 0;
                if (Stream.Read(&Label, 1) != 1) {
                    if (i == Target) Insert();
                    PutByte(Copy, 0x3B);
                    break;
                }
                if (Label == 0xF9 && i == Target) {
                    Insert();
                    if (Progress.Aborted()) break;
                }
                PutByte(Copy, 0x21);
                PutByte(Copy, Label);
                CopySubBlocks(Stream, Copy);
            } else if (Block == 0x3B) {
                if (i == Target) Insert();
                PutByte(Copy, 0x3B);
                break;
            }
            // any other byte is dropped
        }
    } catch (const plat::Exception& e) {
        Progress.Abort(e.what());
    }
    if (!Progress.Aborted() && !Inserted) Progress.Abort("the frame index lies outside the file");
    if (Progress.Aborted()) {
        Stream.SetPosition(Start);
        return 0;
    }
    Stream.SetPosition(Start);
    Copy.SetPosition(0);
    Stream.CopyFrom(Copy, 0);
    Stream.SetSize(Start + Copy.Size());
    Report(Progress, 100);
    return i;
}

int32_t _InsertGIFIm(const std::string& FileName, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    auto Memory = ReadWholeFile(FileName);
    const int32_t Result = _InsertGIFImStream(*Memory, Bitmap, Params, Progress);
    if (Result > 0 && !Progress.Aborted()) plat::SafeReplaceFile(FileName, *Memory);
    return Result;
}

// --- deleting and counting frames ----------------------------------------------------------------------

int32_t _DeleteGIFIm(const std::string& FileName, int32_t Index, bool Save) {
    auto Source = ReadWholeFile(FileName);
    plat::TMemoryStream Copy;
    uint8_t Header[13];
    if (!CopyHeader(*Source, Copy, Header)) return 0;
    int32_t i = 0, Copied = 0;
    for (;;) {
        uint8_t Block = 0;
        if (Source->Read(&Block, 1) != 1) Block = 0x3B;
        if (Block == 0x21) {
            uint8_t Label = 0;
            if (Source->Read(&Label, 1) != 1) {
                PutByte(Copy, 0x3B);
                break;
            }
            if (Label == 0xF9 && i == Index) {
                GIFSkipSubBlocks(*Source);
            } else {
                PutByte(Copy, 0x21);
                PutByte(Copy, Label);
                CopySubBlocks(*Source, Copy);
            }
        } else if (Block == 0x2C) {
            if (i == Index) {
                CopyFrame(*Source, nullptr);
            } else {
                if (!CopyFrame(*Source, &Copy)) return Copied;  // truncated: nothing saved
                ++Copied;
            }
            ++i;
        } else if (Block == 0x3B) {
            PutByte(Copy, 0x3B);
            break;
        }
    }
    Source.reset();
    if (Save) plat::SafeReplaceFile(FileName, Copy);
    return Copied;
}

int32_t _CountGIFIm(plat::TStream& Source) {
    // Every byte is read in order (nothing copied, no seek): through a buffered stream a file is
    // read in a few large reads.
    uint8_t Bytes[768];  // a descriptor, a colour table or a sub-block at a time
    const auto ReadWhole = [&](int64_t Count) { return Source.Read(Bytes, Count) == Count; };
    // Data sub-blocks up to their terminator; false when one runs past the end.
    const auto SkipSubBlocks = [&] {
        for (;;) {
            if (!ReadWhole(1)) return false;
            if (Bytes[0] == 0) return true;
            if (!ReadWhole(Bytes[0])) return false;
        }
    };
    if (!ReadWhole(13) || std::memcmp(Bytes, "GIF", 3) != 0) return 0;
    if (Bytes[10] & 0x80) Source.Read(Bytes, int64_t(3) << ((Bytes[10] & 7) + 1));  // a short table is fine
    int32_t Frames = 0;
    for (;;) {
        uint8_t Block = 0;
        if (Source.Read(&Block, 1) != 1 || Block == 0x3B) return Frames;
        if (Block == 0x21) {
            if (!ReadWhole(1)) return Frames;  // the label
            SkipSubBlocks();                   // a cut extension ends the file at the next read
        } else if (Block == 0x2C) {
            // The descriptor, its local table, the code size and the data must all be there.
            if (!ReadWhole(9)) return Frames;
            if ((Bytes[8] & 0x80) && !ReadWhole(int64_t(3) << ((Bytes[8] & 7) + 1))) return Frames;
            if (!ReadWhole(1) || !SkipSubBlocks()) return Frames;
            ++Frames;
        }
        // any other byte is passed over
    }
}

int32_t _CountGIFIm(const std::string& FileName) {
    plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    // A small buffer: its fresh pages cost more than the few more reads a larger one would save.
    TVLBufferedReadStream Buffered(File, 16384);
    return _CountGIFIm(Buffered);
}

// --- the loop-count block ----------------------------------------------------------------------------

namespace {

// At the stream position: true when an application extension "NETSCAPE2.0" starts there; the
// position is then behind its identifier.
bool AtLoopBlock(plat::TStream& Stream) {
    uint8_t Head[3];
    if (Stream.Read(Head, 3) != 3 || Head[0] != 0x21 || Head[1] != 0xFF) return false;
    const int32_t n = Head[2];
    char Id[256];
    if (Stream.Read(Id, n) != n) return false;
    return n == 11 && std::memcmp(Id, "NETSCAPE2.0", 11) == 0;
}

void SkipGlobalTable(plat::TStream& Stream, const uint8_t (&Header)[13]) {
    if (Header[10] & 0x80) Stream.Seek(int64_t(3) << ((Header[10] & 7) + 1), plat::soCurrent);
}

}  // namespace

bool _CheckGIFAnimate(const std::string& FileName) {
    plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    uint8_t Header[13];
    if (File.Read(Header, 13) != 13 || std::memcmp(Header, "GIF", 3) != 0) return false;
    SkipGlobalTable(File, Header);
    return AtLoopBlock(File);
}

void _GIFMakeAnimate(const std::string& FileName, uint16_t LoopCount, int32_t Width, int32_t Height) {
    auto Source = ReadWholeFile(FileName);
    uint8_t Header[13];
    if (Source->Read(Header, 13) != 13 || std::memcmp(Header, "GIF", 3) != 0) return;
    std::memcpy(Header + 3, "89a", 3);
    VLPutLE16(Header + 6, uint16_t(std::clamp(std::max(Width, int32_t(VLGetLE16(Header + 6))), 0, 65535)));
    VLPutLE16(Header + 8, uint16_t(std::clamp(std::max(Height, int32_t(VLGetLE16(Header + 8))), 0, 65535)));
    plat::TMemoryStream Copy;
    Put(Copy, Header, 13);
    if (Header[10] & 0x80) {
        const size_t Count = size_t(3) << ((Header[10] & 7) + 1);
        std::vector<uint8_t> Table(Count, 0);
        Source->Read(Table.data(), int64_t(Count));
        Put(Copy, Table.data(), int64_t(Count));
    }
    // An old loop-count block in first place is dropped whole, whatever the length of its sub-blocks.
    const int64_t FirstBlock = Source->Position();
    if (AtLoopBlock(*Source))
        GIFSkipSubBlocks(*Source);
    else
        Source->SetPosition(FirstBlock);
    const uint8_t Loop[19] = {0x21,
                              0xFF,
                              0x0B,
                              'N',
                              'E',
                              'T',
                              'S',
                              'C',
                              'A',
                              'P',
                              'E',
                              '2',
                              '.',
                              '0',
                              0x03,
                              0x01,
                              uint8_t(LoopCount & 0xFF),
                              uint8_t(LoopCount >> 8),
                              0x00};
    Put(Copy, Loop, 19);
    const int64_t Rest = Source->Size() - Source->Position();
    if (Rest > 0) Copy.CopyFrom(*Source, Rest);
    Source.reset();
    plat::SafeReplaceFile(FileName, Copy);
}

}  // namespace velbrin
