/*
 * Scans one picture from an open SANE handle and stops it without cutting off a reader at work.
 * Start opens a frame, and Begin decides from its parameters whether the bytes pass straight
 * through or whether separate red, green and blue frames must be joined. In the second case the
 * first Read collects the three planes, interleaves them in memory and serves the result from
 * there. Device reads go through ReadFrame, whose counters tell Cancel how much of the frame is
 * left and so how to quiet it before sane_cancel.
 */
#include "platform/devices/sane/sanepicture.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat {

namespace {

// Indexed by the channel number that ReadPlanes works out from the frame format.
const char* const PlaneNames[3] = {"red", "green", "blue"};

bool IsPlane(SANE_Frame F) { return F == SANE_FRAME_RED || F == SANE_FRAME_GREEN || F == SANE_FRAME_BLUE; }

// The process's open pipes (their descriptors), sorted.
std::vector<int> OpenPipes() {
    std::vector<int> L;
    DIR* D = opendir("/proc/self/fd");
    if (!D) return L;
    while (dirent* E = readdir(D)) {
        char* End = nullptr;
        const long Fd = std::strtol(E->d_name, &End, 10);
        // Skips "." and "..", which are not numbers.
        if (End == E->d_name || *End != '\0' || Fd < 0) continue;
        char Path[64], Target[64];
        std::snprintf(Path, sizeof(Path), "/proc/self/fd/%ld", Fd);
        const ssize_t N = readlink(Path, Target, sizeof(Target) - 1);
        // readlink adds no terminator, so the length is checked before the prefix is compared.
        if (N > 5 && std::strncmp(Target, "pipe:", 5) == 0) L.push_back(int(Fd));
    }
    closedir(D);
    // NewPipesBytes searches this list with a binary search, which needs the order.
    std::sort(L.begin(), L.end());
    return L;
}

// The most the pipes in After but not in Before hold; -1 when there are none.
int64_t NewPipesBytes(const std::vector<int>& Before, const std::vector<int>& After) {
    // The largest capacity is taken, not the sum: both ends of one pipe are listed and report the
    // same size.
    int64_t Most = -1;
    for (int Fd : After) {
        if (std::binary_search(Before.begin(), Before.end(), Fd)) continue;
        const int Size = fcntl(Fd, F_GETPIPE_SZ);
        // A descriptor closed since the listing makes fcntl fail and is passed over.
        if (Size > 0) Most = std::max<int64_t>(Most, Size);
    }
    return Most;
}

}  // namespace

// Records the reason and hands back the status that goes with it, so a caller can refuse in one
// return.
SANE_Status TSanePicture::Refuse(const char* Why) {
    FReason = Why;
    return SANE_STATUS_INVAL;
}

SANE_Status TSanePicture::Start() {
    const SANE_Status S = StartFrame();
    if (S != SANE_STATUS_GOOD) {
        // No frame began: there is no reader to wait for.
        sane_cancel(FHandle);
        return S;
    }
    const SANE_Status B = Begin();
    // Here a frame did begin, so the full Cancel is needed and not the bare sane_cancel above.
    if (B != SANE_STATUS_GOOD) Cancel();
    return B;
}

SANE_Status TSanePicture::StartFrame() {
    FReaders.Before();
    // Listed before sane_start, so that the pipes it opens stand out in the second listing.
    const std::vector<int> Pipes = OpenPipes();
    const SANE_Status S = sane_start(FHandle);
    if (S == SANE_STATUS_GOOD)
        FReaders.After();
    else
        FReaders.Clear();
    // A pipe another thread opened meanwhile only makes the bound larger.
    FPipeBytes = S == SANE_STATUS_GOOD ? NewPipesBytes(Pipes, OpenPipes()) : -1;
    FFrameOpen = FFrameUnread = S == SANE_STATUS_GOOD;
    // -1 means unknown until SizeFrame has run on the new frame's parameters.
    FFrameBytes = -1;
    FFrameRead = 0;
    return S;
}

void TSanePicture::SizeFrame(const SANE_Parameters& P) {
    // A negative line count means the device does not know the height. The product is taken in 64
    // bits: 70000 lines of 62000 bytes exceed 32.
    FFrameBytes = P.lines >= 0 && P.bytes_per_line > 0 ? int64_t(P.lines) * P.bytes_per_line : -1;
}

// The order matters: the reader is quieted while the frame is still open, and its record is
// cleared last. With no open frame just the cancel is sent, which SANE also expects after a
// finished picture.
void TSanePicture::Cancel() {
    if (FFrameOpen) QuietFrame();
    FFrameOpen = FFrameUnread = false;
    sane_cancel(FHandle);
    FReaders.Clear();
}

// Brings the reader to rest in one of two ways. When the rest of the frame is known and within
// Drain, it is read up to its last byte and the reader is waited for until it ends. Otherwise the
// reader is waited for until it sleeps. With 100000 bytes in the frame, 60000 read and a Drain of
// 65536, 40000 are left, so 39999 are read.
void TSanePicture::QuietFrame() {
    const int64_t Left = FFrameBytes < 0 ? -1 : FFrameBytes - FFrameRead;
    const int64_t Drain = FPipeBytes > 0 ? std::min(FPipeBytes, MaxDrainBytes) : MaxDrainBytes;
    if (Left >= 0 && Left <= Drain) {
        uint8_t Rest[4096];
        while (FFrameOpen && FFrameBytes - FFrameRead > 1) {
            SANE_Int Len = 0;
            const int64_t Want = std::min<int64_t>(int64_t(sizeof(Rest)), FFrameBytes - FFrameRead - 1);
            // A device that gives nothing is not waited for: the frame is cancelled as it is.
            if (ReadFrame(Rest, SANE_Int(Want), &Len) != SANE_STATUS_GOOD || Len <= 0) break;
        }
        if (FFrameOpen) FReaders.WaitEnded();
    } else {
        // A frame that has given no byte yet gets one small read first; its result does not
        // matter, as the cancel follows.
        if (FFrameUnread) {
            uint8_t First[64];
            SANE_Int Len = 0;
            (void)ReadFrame(First, SANE_Int(sizeof(First)), &Len);
        }
        FReaders.WaitAsleep();
    }
}

SANE_Status TSanePicture::ReadFrame(SANE_Byte* Data, SANE_Int MaxLength, SANE_Int* Length) {
    *Length = 0;
    if (FFrameBytes >= 0 && MaxLength > 0) {
        // With 1000 bytes left, a request for 4096 gets at most 999, and the last byte comes in a
        // later call, after the reader has ended. Callers must therefore accept short reads.
        const int64_t Left = FFrameBytes - FFrameRead;
        if (Left > 1 && MaxLength >= Left)
            MaxLength = SANE_Int(Left - 1);  // the last byte on its own
        else if (Left <= 1)
            FReaders.WaitEnded();  // at most once a frame
    } else if (MaxLength > 0) {
        // Of a frame of unknown size any read may be the last: it waits until the reader is not
        // at work. A reader asleep writing into a full pipe still has bytes to write, and one
        // that has written its last is at work until it has ended.
        FReaders.WaitAsleep();
    }
    const SANE_Status S = sane_read(FHandle, Data, MaxLength, Length);
    if (S == SANE_STATUS_GOOD) {
        // A good read of zero bytes leaves the frame marked as unread.
        if (*Length > 0) {
            FFrameUnread = false;
            FFrameRead += *Length;
        }
    } else {
        // The end of the frame and an error both close it, so a later Cancel has nothing to quiet.
        FFrameOpen = FFrameUnread = false;
    }
    return S;
}

SANE_Status TSanePicture::Begin() {
    FReason.clear();
    FThreePass = false;
    FPlanesRead = false;
    FPlanesStatus = SANE_STATUS_GOOD;
    // Swapping with an empty vector gives the memory back, which clear would not.
    for (auto& P : FPlanes) std::vector<uint8_t>().swap(P);
    std::vector<uint8_t>().swap(FData);
    FAt = 0;
    const SANE_Status S = sane_get_parameters(FHandle, &FFirst);
    if (S != SANE_STATUS_GOOD) return S;
    SizeFrame(FFirst);
    // FFirst keeps what the device said, for comparing the later planes; FParams is changed below
    // to describe the joined picture.
    FParams = FFirst;
    if (FFirst.format == SANE_FRAME_GRAY || FFirst.format == SANE_FRAME_RGB) return SANE_STATUS_GOOD;
    if (!IsPlane(FFirst.format)) {
        FReason = "the device sends frames of an unknown kind";
        return SANE_STATUS_UNSUPPORTED;
    }
    // Rows may be padded but not short: 1000 pixels at depth 16 need at least 2000 bytes.
    if ((FFirst.depth != 8 && FFirst.depth != 16) || FFirst.pixels_per_line <= 0 ||
        int64_t(FFirst.bytes_per_line) < int64_t(FFirst.pixels_per_line) * (FFirst.depth / 8)) {
        FReason = "the device's colour planes have a depth or row length that cannot be read";
        return SANE_STATUS_UNSUPPORTED;
    }
    const int64_t RowBytes = int64_t(FFirst.pixels_per_line) * 3 * (FFirst.depth / 8);
    if (RowBytes > int64_t(MaxPlanesBytes)) {
        FReason = "the device's colour planes are too wide";
        return SANE_STATUS_UNSUPPORTED;
    }
    // From here on the picture is described as a single RGB frame; its height stays the device's
    // own until ReadPlanes has counted the rows.
    FThreePass = true;
    FParams.format = SANE_FRAME_RGB;
    FParams.last_frame = SANE_TRUE;
    FParams.bytes_per_line = SANE_Int(RowBytes);
    return SANE_STATUS_GOOD;
}

// Gathers one plane row by row, since a read may end in the middle of a row. Success comes only
// with the device's end of frame, so the frame is closed before the next one starts. The caller
// has checked that a row is no shorter than its pixels, which the copy of Keep bytes relies on.
SANE_Status TSanePicture::ReadPlane(const SANE_Parameters& P, int Channel, int32_t& Rows) {
    const size_t RowLen = size_t(P.bytes_per_line);
    const size_t Keep = size_t(P.pixels_per_line) * size_t(P.depth / 8);  // the padding is dropped
    std::vector<uint8_t> Row(RowLen);
    std::vector<uint8_t>& Plane = FPlanes[Channel];
    Plane.clear();
    Rows = 0;
    size_t Fill = 0;
    for (;;) {
        SANE_Int Got = 0;
        const SANE_Status S = ReadFrame(Row.data() + Fill, SANE_Int(RowLen - Fill), &Got);
        if (S == SANE_STATUS_EOF) return SANE_STATUS_GOOD;  // a partial last row is dropped
        if (S != SANE_STATUS_GOOD) return S;
        Fill += size_t(std::clamp<SANE_Int>(Got, 0, SANE_Int(RowLen - Fill)));
        if (Fill < RowLen) continue;
        Fill = 0;
        // Rows beyond the height the device gave are read to reach the frame's end, not kept.
        if (P.lines >= 0 && Rows >= P.lines) continue;
        // Each plane may use a third of the limit, checked before it grows.
        if (Plane.size() + Keep > MaxPlanesBytes / 3) return Refuse("the device's colour planes are too large");
        Plane.insert(Plane.end(), Row.begin(), Row.begin() + std::ptrdiff_t(Keep));
        ++Rows;
    }
}

SANE_Status TSanePicture::ReadPlanes() {
    bool Seen[3] = {false, false, false};
    int32_t Height = -1;
    SANE_Parameters P = FFirst;
    for (int Frame = 0;; ++Frame) {
        // The first frame was already started by Start and sized by Begin.
        if (Frame > 0) {
            SANE_Status S = StartFrame();
            if (S == SANE_STATUS_GOOD) {
                S = sane_get_parameters(FHandle, &P);
                // StartFrame has forgotten the size, so each new frame is measured again.
                if (S == SANE_STATUS_GOOD) SizeFrame(P);
            }
            if (S == SANE_STATUS_NO_DOCS || S == SANE_STATUS_EOF)
                return Refuse("the device ended the picture before it sent all three colour planes");
            if (S != SANE_STATUS_GOOD) return S;
        }
        if (!IsPlane(P.format)) return Refuse("the device mixed colour planes with other frames");
        // SANE numbers red, green and blue in sequence, giving 0, 1 and 2; the planes may arrive
        // in any order.
        const int Channel = int(P.format) - int(SANE_FRAME_RED);
        if (Seen[Channel]) {
            FReason = std::string("the device sent its ") + PlaneNames[Channel] + " plane twice";
            return SANE_STATUS_INVAL;
        }
        // A later plane may have more padding than the first, but not shorter rows.
        if (P.depth != FFirst.depth || P.pixels_per_line != FFirst.pixels_per_line ||
            P.bytes_per_line < FFirst.bytes_per_line || (P.lines != FFirst.lines))
            return Refuse("the device's colour planes differ in size");
        int32_t Rows = 0;
        const SANE_Status S = ReadPlane(P, Channel, Rows);
        if (S != SANE_STATUS_GOOD) return S;
        if (P.lines >= 0 && Rows < P.lines) return Refuse("the device ended a colour plane early");
        // This matters when the device gave no height: the planes must still agree with each
        // other.
        if (Height >= 0 && Rows != Height) return Refuse("the device's colour planes differ in height");
        Height = Rows;
        Seen[Channel] = true;
        if (Seen[0] && Seen[1] && Seen[2]) break;
        // Looked at after the test for completeness, since the third plane rightly carries this
        // mark.
        if (P.last_frame) return Refuse("the device ended the picture before it sent all three colour planes");
    }
    if (Height <= 0) return Refuse("the device sent an empty picture");
    const size_t Bytes = size_t(FFirst.depth / 8);
    const size_t Pixels = size_t(FFirst.pixels_per_line) * size_t(Height);
    FData.assign(Pixels * 3 * Bytes, 0);
    // At depth 16, the green sample of pixel 2 moves from byte 4 of its plane to byte (2 * 3 + 1)
    // * 2 = 14.
    for (size_t i = 0; i < Pixels; ++i)
        for (int c = 0; c < 3; ++c) std::memcpy(&FData[(i * 3 + size_t(c)) * Bytes], &FPlanes[c][i * Bytes], Bytes);
    for (auto& Plane : FPlanes) std::vector<uint8_t>().swap(Plane);
    // Replaces a height the device may have left unknown.
    FParams.lines = Height;
    return SANE_STATUS_GOOD;
}

SANE_Status TSanePicture::Read(SANE_Byte* Data, SANE_Int MaxLength, SANE_Int* Length) {
    if (!FThreePass) return ReadFrame(Data, MaxLength, Length);
    *Length = 0;
    if (!FPlanesRead) {
        // Set before the planes are read, so a failure is remembered and given again by later
        // calls instead of starting more frames.
        FPlanesRead = true;
        FPlanesStatus = ReadPlanes();
        if (FPlanesStatus != SANE_STATUS_GOOD) std::vector<uint8_t>().swap(FData);
    }
    if (FPlanesStatus != SANE_STATUS_GOOD) return FPlanesStatus;
    if (FAt >= FData.size()) return SANE_STATUS_EOF;
    // A negative MaxLength counts as zero and copies nothing.
    const size_t N = std::min(FData.size() - FAt, size_t(std::max<SANE_Int>(MaxLength, 0)));
    std::memcpy(Data, FData.data() + FAt, N);
    FAt += N;
    *Length = SANE_Int(N);
    return SANE_STATUS_GOOD;
}

}  // namespace plat
