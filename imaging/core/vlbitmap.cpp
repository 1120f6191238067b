/*
 * Keeps an image in one of three places: a memory block, a mapped file or a platform bitmap.
 * Allocate records the shape and AllocateImage picks the storage, partly by size; code that needs
 * pixels then goes through GetScanLine or GetRow. Changes of size, alignment or place move the old
 * storage into a temporary bitmap with SwitchTo, allocate anew and copy back with CopyPixelsFrom,
 * or hand the old storage back when allocation throws. Rows of a file-held image are mappings that
 * FreeRow or FreeAllMaps must release. For a platform bitmap the cached shape, row pointers and
 * palette are refreshed from it, since its owner may change it directly.
 */
#include "imaging/core/vlbitmap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>

#include "imaging/core/vlgraypalette.h"
#include "imaging/core/vlmemory.h"
#include "platform/rtl/finally.h"

namespace velbrin {

// -1 means that each new bitmap derives its limit from the free memory; any other value is taken
// as it stands.
int32_t VLDefMinFileSize = -1;

namespace {

constexpr int64_t kMaxMemoryImage = int64_t(1) << 40;
constexpr int64_t kFallbackMinFileSize = 33554432;

// Half the free memory, capped to fit 32 bits: 1 GiB free gives 536870912, 16 GiB gives
// 2147483647. When the free amount is reported as 0, the fixed fallback applies.
int32_t InitialMinFileSize() {
    if (VLDefMinFileSize != -1) return VLDefMinFileSize;
    const int64_t avail = VLGetFreeMemory();
    if (avail == 0) return static_cast<int32_t>(kFallbackMinFileSize);
    return static_cast<int32_t>(std::min<int64_t>(avail / 2, INT32_MAX));
}

void RowError() { throw EVLBitmapError("Scan line index out of range"); }

}  // namespace

// ---------------------------------------------------------------- construction

TVLBitmap::TVLBitmap() : MinFileSize(InitialMinFileSize()), FFileBuffer(std::make_unique<TVLFileBuffer>()) {}

// The delegated constructor has finished by the time Allocate runs, so the destructor still cleans
// up if Allocate throws.
TVLBitmap::TVLBitmap(int32_t Width, int32_t Height, TVLPixelFormat PixelFormat) : TVLBitmap() {
    Allocate(Width, Height, PixelFormat);
}

// Builds an alpha channel: 8-bit grey with all samples set to 255. It is never kept in a platform
// bitmap; an image that lives in one gets a memory-held channel.
TVLBitmap::TVLBitmap(int32_t Width, int32_t Height, TVLLocation Location) : TVLBitmap() {
    FIsAlpha = true;
    FLocation = Location == vlTBitmap ? vlMemory : Location;
    Allocate(Width, Height, vl8g);
    Fill(255);
}

TVLBitmap::~TVLBitmap() {
    try {
        // FreeImage finishes every release before it rethrows, so swallowing the exception here
        // skips no clean-up.
        FreeImage(true);
    } catch (...) {
        // A failed write-back of a file-held row cannot be reported from a destructor.
    }
}

// Only the kind and the place are set; the channel stays without size or pixels until the caller
// assigns to it.
std::unique_ptr<TVLBitmap> TVLBitmap::NewAlphaChannel() const {
    auto a = std::make_unique<TVLBitmap>();
    a->FIsAlpha = true;
    a->FLocation = FLocation == vlTBitmap ? vlMemory : FLocation;
    return a;
}

// ---------------------------------------------------------------- geometry

int32_t TVLBitmap::GetWidth() {
    // The platform bitmap may have been resized or reformatted from outside, so the cached fields
    // are refreshed before one is returned. Code that reads FWidth or FHeight directly gets the
    // value of the last refresh.
    if (FLocation == vlTBitmap) UpdateFromTBitmap();
    return FWidth;
}
int32_t TVLBitmap::GetHeight() {
    if (FLocation == vlTBitmap) UpdateFromTBitmap();
    return FHeight;
}
int32_t TVLBitmap::GetBitCount() {
    if (FLocation == vlTBitmap) UpdateFromTBitmap();
    return FBitCount;
}
int32_t TVLBitmap::GetChannelCount() {
    if (FLocation == vlTBitmap) UpdateFromTBitmap();
    return FChannelCount;
}
TVLPixelFormat TVLBitmap::GetPixelFormat() {
    if (FLocation == vlTBitmap) UpdateFromTBitmap();
    return FPixelFormat;
}
int32_t TVLBitmap::GetRowLen() {
    if (FLocation == vlTBitmap) UpdateFromTBitmap();
    return FRowLen;
}

// Throws for the four formats a platform bitmap is not given here. vl16g passes, but ShapeTBitmap
// then turns the image into vl8g.
void TVLBitmap::CheckTBitmapFormat(TVLPixelFormat PixelFormat) {
    switch (PixelFormat) {
        case vl32f: throw EVLBitmapError("vl32f pixel format not allowed when Location=vlTBitmap");
        case vlCMYK: throw EVLBitmapError("vlCMYK pixel format not allowed when Location=vlTBitmap");
        case vl48RGB: throw EVLBitmapError("vlRGB48 pixel format not allowed when Location=vlTBitmap");
        case vlCIELab: throw EVLBitmapError("vlCIELab pixel format not allowed when Location=vlTBitmap");
        default: break;
    }
}

void TVLBitmap::Allocate(int32_t Width, int32_t Height, TVLPixelFormat PixelFormat) {
    // The format indexes the bit-count and channel-count tables later on, so it must be in range
    // first.
    if (PixelFormat >= kPixelFormatCount) throw EVLBitmapError("Invalid pixel format");
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    // The same shape keeps the storage and the old pixels. ForceReallocate overrides this after a
    // change the three compared fields do not show, such as a new alignment or location.
    if (!ForceReallocate && Width == FWidth && Height == FHeight && PixelFormat == FPixelFormat) return;
    // Refused before anything is freed, so the old image survives the error.
    if (FLocation == vlTBitmap && Width > 0 && Height > 0) CheckTBitmapFormat(PixelFormat);
    // An encapsulated platform bitmap is kept and reshaped, so its owner goes on seeing the image.
    // Encapsulated memory is let go by FreeImage, and the image moves to storage of its own.
    if (FVclBitmapEncapsulated)
        FAlphaChannel.reset();
    else
        FreeImage(true);
    // These must follow FreeImage, which zeroes the size.
    FWidth = Width;
    FHeight = Height;
    FPixelFormat = PixelFormat;
    AllocateImage();
    ForceReallocate = false;
}

// Only vl8p has a palette: 256 entries, black at first. An existing one is kept as it is, and any
// other format drops it.
void TVLBitmap::SetupPalette() {
    if (FPixelFormat == vl8p) {
        if (!FPalette) FPalette.reset(new TRGB[256]());
        FPaletteLength = 256;
    } else {
        FPalette.reset();
        FPaletteLength = 0;
    }
}

void TVLBitmap::AllocateImage() {
    if (FWidth <= 0 || FHeight <= 0 || FPixelFormat == vlnull) return;
    // Runs on every exit by exception until Dismiss, so a failed allocation leaves an empty image
    // and not a half-built one.
    plat::TFinally freeOnFailure([&] { FreeImage(true); });
    SetupPalette();
    FBitCount = VLPixelFormatBitCount[FPixelFormat];
    FChannelCount = VLPixelFormatChannelCount[FPixelFormat];
    if (FLocation == vlTBitmap) FBitAlignment = 32;  // the platform bitmap's rows
    const int64_t rowLen = VLBitmapRowLen(FWidth, FBitCount, FBitAlignment);
    // FRowLen is a 32-bit field, so a longer row is refused before the cast below can cut it.
    if (rowLen > INT32_MAX) throw plat::EOutOfMemory("Out of memory");
    FRowLen = static_cast<int32_t>(rowLen);
    const int64_t size = rowLen * FHeight;
    // The size can override the requested place. With a limit of 33554432 bytes, a memory image of
    // 45000000 bytes goes to a file and a file image of 1000000 bytes goes to memory; a size equal
    // to the limit stays where it was asked for.
    if (FLocation == vlFile && size < MinFileSize)
        FLocation = vlMemory;
    else if (FLocation == vlMemory && size > MinFileSize)
        FLocation = vlFile;
    // When no file can be had the image falls back to memory, so FLocation after the call may
    // differ from the one set before.
    if (FLocation == vlFile && !FFileBuffer->AllocateFile(size, "IMG")) FLocation = vlMemory;
    if (FLocation == vlMemory) {
        void* block = nullptr;
        // The 32 extra bytes leave room to move the first pixel to an aligned address. A size
        // above the limit leaves block null and ends in the same exception as a failed allocation.
        if (size <= kMaxMemoryImage - 32) {
            switch (MemoryAllocator) {
                case vlmaVCL: block = new (std::nothrow) uint8_t[static_cast<size_t>(size + 32)]; break;
                case vlmaSystem: block = VLSystemAlloc(size + 32); break;
                case vlmaAuto: block = VLAutoAlloc(size + 32); break;
            }
        }
        if (!block) throw plat::EOutOfMemory("Out of memory");
        VLPopulatePages(block, size + 32);
        FMemoryBlock = block;
        // MemoryAllocator may be changed while the block lives, so the allocator actually used is
        // remembered for FreeMemoryBlock.
        FBlockAllocator = MemoryAllocator;
        const auto addr = reinterpret_cast<uintptr_t>(block);
        // An address 16 past a boundary moves up by 16, an aligned one by 0. The shift is at most
        // 31, within the 32 spare bytes. FMemoryBlock keeps the unshifted address, which is the
        // one to free.
        FMemoryBits = static_cast<uint8_t*>(block) + ((uintptr_t(0) - addr) & uintptr_t(31));  // next 32-byte boundary
    }
    if (FLocation == vlTBitmap) ShapeTBitmap();
    Full = false;
    freeOnFailure.Dismiss();
}

// Gives the platform bitmap the image's size and format. A bitmap already attached, the caller's
// included, is reused; one is created only when there is none.
void TVLBitmap::ShapeTBitmap() {
    CheckTBitmapFormat(FPixelFormat);
    if (!FVclBitmap) {
        FOwnedVclBitmap = std::make_unique<plat::TBitmap>();
        FVclBitmap = FOwnedVclBitmap.get();
    }
    FVclBitmap->SetSize(1, 1);
    FVclBitmap->SetPixelFormat(plat::pfDevice);
    switch (FPixelFormat) {
        case vl1g: FVclBitmap->SetPixelFormat(plat::pf1bit); break;
        case vl8p:
        case vl8g: FVclBitmap->SetPixelFormat(plat::pf8bit); break;
        case vl16g:  // held as 8-bit grey
            FVclBitmap->SetPixelFormat(plat::pf8bit);
            FPixelFormat = vl8g;
            break;
        default: FVclBitmap->SetPixelFormat(plat::pf24bit); break;
    }
    // Computed again after the switch, because vl16g has just become vl8g there and the earlier
    // counts no longer fit.
    FBitCount = VLPixelFormatBitCount[FPixelFormat];
    FChannelCount = VLPixelFormatChannelCount[FPixelFormat];
    FBitAlignment = 32;
    FRowLen = static_cast<int32_t>(VLBitmapRowLen(FWidth, FBitCount, 32));
    FVclBitmap->SetSize(FWidth, FHeight);
    // UpdateFromTBitmap tells vl8g from vl8p by this grey table; without it the image would be
    // read back as a palette image.
    if (FPixelFormat == vl8g) VLSetGrayPalette(*FVclBitmap);
    BuildScanlines();
}

// The row pointers are cached and go stale when the platform bitmap replaces its storage, so this
// must run again after every change of its shape.
void TVLBitmap::BuildScanlines() {
    FBitmapScanlines.clear();
    if (!FVclBitmap) return;
    const int32_t h = FVclBitmap->Height();
    FBitmapScanlines.reserve(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) FBitmapScanlines.push_back(FVclBitmap->ScanLine(y));
}

// Frees with the allocator recorded at allocation. It must not be reached for encapsulated memory,
// which belongs to the caller; FreeImage checks that.
void TVLBitmap::FreeMemoryBlock() {
    if (!FMemoryBlock) return;
    switch (FBlockAllocator) {
        case vlmaVCL: delete[] static_cast<uint8_t*>(FMemoryBlock); break;
        case vlmaSystem: VLSystemFree(FMemoryBlock); break;
        case vlmaAuto: VLAutoFree(FMemoryBlock); break;
    }
    FMemoryBlock = nullptr;
}

// Empties the image but leaves FPixelFormat, FLocation and FBitAlignment alone, so a later
// allocation can go on from them. Exceptions from unmapping or closing the file are held back
// until all is released, and the first one is thrown at the end.
void TVLBitmap::FreeImage(bool FreeAlpha) {
    if (FreeAlpha) FAlphaChannel.reset();
    FPalette.reset();
    std::exception_ptr failure;
    try {
        // The mapped rows belong to the file buffer, so they are released before the file itself.
        FreeAllMaps();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        FFileBuffer->DeAllocate();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (!FMemoryEncapsulated) FreeMemoryBlock();
    FOwnedVclBitmap.reset();  // a caller's platform bitmap is only let go
    FVclBitmap = nullptr;
    FBitmapScanlines.clear();
    FMemoryBits = nullptr;
    FMemoryBlock = nullptr;
    FPaletteLength = 0;
    FWidth = FHeight = FRowLen = FBitCount = FChannelCount = 0;
    Full = false;
    FVclBitmapEncapsulated = false;
    FMemoryEncapsulated = false;
    if (failure) std::rethrow_exception(failure);
}

void TVLBitmap::SetWidth(int32_t NewWidth) {
    // GetWidth also refreshes FHeight for a platform bitmap, so the height passed on is the
    // current one.
    if (NewWidth == GetWidth()) return;
    ChangeSize(NewWidth, FHeight);
}

void TVLBitmap::SetHeight(int32_t NewHeight) {
    if (NewHeight == GetHeight()) return;
    ChangeSize(FWidth, NewHeight);
}

void TVLBitmap::ChangeSize(int32_t NewWidth, int32_t NewHeight) {
    NewWidth = std::max(NewWidth, 0);
    NewHeight = std::max(NewHeight, 0);
    // The alpha channel follows first, even when the image itself already has the wanted size.
    if (FAlphaChannel) FAlphaChannel->ChangeSize(NewWidth, NewHeight);
    if (NewWidth == FWidth && NewHeight == FHeight) return;
    if (FLocation == vlTBitmap) {
        // With no platform bitmap yet the size is recorded, and storage is made at once if the
        // format is known.
        if (!FVclBitmap) {
            FWidth = NewWidth;
            FHeight = NewHeight;
            if (FPixelFormat != vlnull) AllocateImage();
            return;
        }
        FVclBitmap->SetSize(NewWidth, NewHeight);  // keeps the shared pixels
        FWidth = FVclBitmap->Width();
        FHeight = FVclBitmap->Height();
        FRowLen = static_cast<int32_t>(VLBitmapRowLen(FWidth, FBitCount, 32));
        BuildScanlines();
        return;
    }
    // With no format or no extent in the other direction there is nothing to keep yet.
    const bool widthOnly = NewHeight == FHeight, heightOnly = NewWidth == FWidth;
    if (FPixelFormat == vlnull || (widthOnly && FHeight <= 0) || (heightOnly && FWidth <= 0) ||
        (!widthOnly && !heightOnly && IsEmpty())) {
        FWidth = NewWidth;
        FHeight = NewHeight;
        return;
    }
    const TVLPixelFormat format = FPixelFormat;
    TVLBitmap old;
    // SwitchTo leaves this object empty with ForceReallocate set, so the Allocate below cannot
    // return early. If it throws, the old image moves back whole.
    SwitchTo(old);
    plat::TFinally restoreOld([&] { old.SwitchTo(*this); });
    Allocate(NewWidth, NewHeight, format);
    restoreOld.Dismiss();
    // Copies only the rows and row bytes that both sizes share.
    CopyPixelsFrom(old);
    // Allocate has set up a fresh black palette for vl8p, so the old colours must be copied over.
    const int32_t n = std::min(FPaletteLength, old.FPaletteLength);
    if (n > 0) std::copy(old.FPalette.get(), old.FPalette.get() + n, FPalette.get());
    FAlphaChannel = std::move(old.FAlphaChannel);  // already resized above
    Full = false;
}

void TVLBitmap::SetBitAlignment(int32_t Bits) {
    if (Bits <= 0 || Bits % 8 != 0 || Bits > 4096) throw EVLBitmapError("Invalid bit alignment");
    if (Bits == FBitAlignment) return;
    ForceReallocate = true;
    // An empty image only records the alignment. A platform bitmap keeps its 32-bit rows in any
    // case.
    if (IsEmpty()) {  // taken for the next allocation
        if (FLocation != vlTBitmap) FBitAlignment = Bits;
        return;
    }
    // Only memory images are rebuilt; a file image keeps its present rows.
    if (FLocation != vlMemory) return;
    const int32_t w = FWidth, h = FHeight, oldBits = FBitAlignment;
    const TVLPixelFormat format = FPixelFormat;
    TVLBitmap old;
    // Encapsulated memory moves into old and is only let go with it, so from here on the image has
    // storage of its own.
    SwitchTo(old);
    FBitAlignment = Bits;
    plat::TFinally restoreOld([&] {
        FBitAlignment = oldBits;
        old.SwitchTo(*this);
    });
    Allocate(w, h, format);
    restoreOld.Dismiss();
    CopyPixelsFrom(old);
    const int32_t n = std::min(FPaletteLength, old.FPaletteLength);
    if (n > 0) std::copy(old.FPalette.get(), old.FPalette.get() + n, FPalette.get());
    FAlphaChannel = std::move(old.FAlphaChannel);
    Full = old.Full;
}

void TVLBitmap::SetLocation(TVLLocation NewLocation) {
    if (NewLocation == FLocation) return;
    // Tested before anything moves, so a refused format leaves the image untouched.
    if (NewLocation == vlTBitmap && !IsEmpty()) CheckTBitmapFormat(FPixelFormat);
    ForceReallocate = true;
    const int32_t w = FWidth, h = FHeight;
    const TVLPixelFormat format = FPixelFormat;
    const TVLLocation oldLocation = FLocation;
    TVLBitmap old;
    SwitchTo(old);
    // Set only after SwitchTo, because old must record the former location to be able to read its
    // rows.
    FLocation = NewLocation;
    plat::TFinally restoreOld([&] {
        FLocation = oldLocation;
        old.SwitchTo(*this);
    });
    // Allocate may change more than the place: a size limit can swap memory and file, and 16-bit
    // grey becomes 8-bit grey in a platform bitmap. CopyPixelsFrom handles that narrowing.
    Allocate(w, h, format);
    restoreOld.Dismiss();
    if (NewLocation == vlTBitmap && !FVclBitmap) {  // an empty image still gets its platform bitmap
        FOwnedVclBitmap = std::make_unique<plat::TBitmap>();
        FVclBitmap = FOwnedVclBitmap.get();
    }
    CopyPixelsFrom(old);
    const int32_t n = std::min(FPaletteLength, old.FPaletteLength);
    if (n > 0) std::copy(old.FPalette.get(), old.FPalette.get() + n, FPalette.get());
    // The palette was filled after the platform bitmap was shaped, so its colour table has to be
    // brought up to date.
    UpdateTBitmapPalette();
    FIsAlpha = old.FIsAlpha;
    FAlphaChannel = std::move(old.FAlphaChannel);
    Full = old.Full;
}

// Hands image, storage and ownership flags to Target without copying pixels; whatever Target held
// is freed first. This object ends up empty but keeps its location and alignment for the next
// allocation. MinFileSize and Access are not passed on.
void TVLBitmap::SwitchTo(TVLBitmap& Target) {
    if (&Target == this) return;
    Target.FreeImage(true);
    Target.FWidth = FWidth;
    Target.FHeight = FHeight;
    Target.FBitCount = FBitCount;
    Target.FChannelCount = FChannelCount;
    Target.FCurrentRowMap = FCurrentRowMap;
    Target.FRowLen = FRowLen;
    Target.FPixelFormat = FPixelFormat;
    Target.FPalette = std::move(FPalette);
    Target.FPaletteLength = FPaletteLength;
    Target.FAlphaChannel = std::move(FAlphaChannel);
    Target.FIsAlpha = FIsAlpha;
    Target.FMemoryBits = FMemoryBits;
    Target.FMemoryBlock = FMemoryBlock;
    Target.FBlockAllocator = FBlockAllocator;
    Target.FOwnedVclBitmap = std::move(FOwnedVclBitmap);
    // The plain pointer stays valid: moving the owning pointer does not move the bitmap it owns,
    // and a caller's bitmap is not touched.
    Target.FVclBitmap = FVclBitmap;
    Target.FBitmapScanlines = std::move(FBitmapScanlines);
    Target.FLocation = FLocation;
    Target.Full = Full;
    Target.FVclBitmapEncapsulated = FVclBitmapEncapsulated;
    Target.FMemoryEncapsulated = FMemoryEncapsulated;
    Target.DitherMethod = DitherMethod;
    Target.FBitAlignment = FBitAlignment;
    Target.MemoryAllocator = MemoryAllocator;
    Target.FFileBuffer = std::move(FFileBuffer);
    // Row mappings can only be released by the buffer that made them, so both move together.
    Target.FRowMaps = std::move(FRowMaps);
    Target.FRowMapIndexes = std::move(FRowMapIndexes);

    // FreeImage and GetScanLine use the file buffer without testing for null, so an emptied object
    // needs a new one.
    FFileBuffer = std::make_unique<TVLFileBuffer>();
    FRowMaps.clear();
    FRowMapIndexes.clear();
    FBitmapScanlines.clear();
    FCurrentRowMap = nullptr;
    FVclBitmap = nullptr;
    FMemoryBits = nullptr;
    FMemoryBlock = nullptr;
    FPaletteLength = 0;
    FWidth = FHeight = FBitCount = FChannelCount = FRowLen = 0;
    FPixelFormat = vlnull;
    Full = false;
    FVclBitmapEncapsulated = false;
    FMemoryEncapsulated = false;
    ForceReallocate = true;
}

// ---------------------------------------------------------------- platform bitmap

plat::TBitmap* TVLBitmap::GetVclBitmap() {
    // Moves the image into a platform bitmap if it is elsewhere. The returned pointer stays owned
    // by this object or by the caller who supplied the bitmap, so it must not be deleted through
    // this result.
    SetLocation(vlTBitmap);
    if (!FVclBitmap) {
        FOwnedVclBitmap = std::make_unique<plat::TBitmap>();
        FVclBitmap = FOwnedVclBitmap.get();
    }
    return FVclBitmap;
}

// Drawing needs a platform bitmap, so a memory or file image is converted first and stays
// converted afterwards.
plat::TCanvas* TVLBitmap::GetCanvas() {
    if (FLocation == vlMemory || FLocation == vlFile) SetLocation(vlTBitmap);
    if (!FVclBitmap) {
        FOwnedVclBitmap = std::make_unique<plat::TBitmap>();
        FVclBitmap = FOwnedVclBitmap.get();
    }
    return FVclBitmap->Canvas();
}

void TVLBitmap::EncapsulateTBitmap(plat::TBitmap* Bitmap, bool FreeOld) {
    if (Bitmap) {
        // The format is checked before FreeImage, so a refused bitmap leaves the old image in
        // place.
        const plat::TPixelFormat pf = Bitmap->PixelFormat();
        if (pf != plat::pf1bit && pf != plat::pf8bit && pf != plat::pf24bit && pf != plat::pfDevice)
            throw EVLBitmapError("Platform bitmap pixel format not supported when Location=vlTBitmap");
    }
    // The old storage always goes (nothing may leak); FreeOld decides about the alpha channel.
    FreeImage(FreeOld);
    // A null Bitmap just frees the old image.
    if (!Bitmap) return;
    FLocation = vlTBitmap;
    // Marks the bitmap as the caller's: FreeImage does not delete it, and Allocate reshapes it
    // where it is.
    FVclBitmapEncapsulated = true;
    FVclBitmap = Bitmap;
    FBitAlignment = 32;
    FPixelFormat = vlnull;  // makes UpdateFromTBitmap take everything from the platform bitmap
    // No real bitmap has size -1, so the refresh is certain to see a difference and build the row
    // pointers.
    FWidth = FHeight = -1;
    UpdateFromTBitmap();
}

// Uses the caller's block directly, without copying or taking ownership. Its rows must have the
// length that follows from FBitAlignment and be stored last row first, as GetScanLine expects.
void TVLBitmap::EncapsulateMemory(void* Bits, int32_t Width, int32_t Height, TVLPixelFormat PixelFormat, bool FreeOld) {
    if (PixelFormat >= kPixelFormatCount) throw EVLBitmapError("Invalid pixel format");
    if (Bits && (Width < 0 || Height < 0 ||
                 VLBitmapRowLen(Width, VLPixelFormatBitCount[PixelFormat], FBitAlignment) > INT32_MAX))
        throw EVLBitmapError("Invalid bitmap size");
    FreeImage(FreeOld);
    if (!Bits) return;
    FWidth = Width;
    FHeight = Height;
    FPixelFormat = PixelFormat;
    FBitCount = VLPixelFormatBitCount[PixelFormat];
    FChannelCount = VLPixelFormatChannelCount[PixelFormat];
    FRowLen = static_cast<int32_t>(VLBitmapRowLen(Width, FBitCount, FBitAlignment));
    FLocation = vlMemory;
    FMemoryEncapsulated = true;
    FMemoryBits = static_cast<uint8_t*>(Bits);
    FMemoryBlock = Bits;
    SetupPalette();
    // A channel kept from the previous image is given the new size, since otherwise its rows would
    // not match.
    if (FAlphaChannel && (FAlphaChannel->FWidth != Width || FAlphaChannel->FHeight != Height))
        FAlphaChannel->Allocate(Width, Height, vl8g);
}

bool TVLBitmap::TBitmapChanged() const {
    if (!FVclBitmap) return false;
    // The last test catches storage that moved while the shape stayed the same. It reads entry 0
    // only after the tests before it have shown that the list holds FHeight pointers. A bit count
    // of 0 is compared as -1 so that an image without a format counts as changed.
    return FVclBitmap->Width() != FWidth || FVclBitmap->Height() != FHeight ||
           FVclBitmap->BitsPerPixel() != (FBitCount == 0 ? -1 : FBitCount) ||
           FBitmapScanlines.size() != static_cast<size_t>(FVclBitmap->Height()) ||
           (FHeight > 0 && FVclBitmap->Bits() != FBitmapScanlines[0]);
}

void TVLBitmap::UpdateFromTBitmap() {
    if (!FVclBitmap) return;
    TVLPixelFormat format;
    switch (FVclBitmap->PixelFormat()) {
        case plat::pf1bit: format = vl1g; break;
        // An 8-bit bitmap is grey for an alpha channel or when its table is the grey one,
        // otherwise a palette image. A changed colour table alone can therefore change the format.
        case plat::pf8bit: format = (FIsAlpha || VLIsGrayPalette(*FVclBitmap)) ? vl8g : vl8p; break;
        case plat::pf24bit:
        case plat::pfDevice: format = vl24RGB; break;
        default: throw EVLBitmapError("Platform bitmap pixel format not supported when Location=vlTBitmap");
    }
    if (FVclBitmap->Width() != FWidth || FVclBitmap->Height() != FHeight || format != FPixelFormat) {
        FWidth = FVclBitmap->Width();
        FHeight = FVclBitmap->Height();
        FPixelFormat = format;
        FBitCount = VLPixelFormatBitCount[format];
        FChannelCount = VLPixelFormatChannelCount[format];
        FRowLen = static_cast<int32_t>(VLBitmapRowLen(FWidth, FBitCount, 32));
        SetupPalette();
        // Allocate replaces the channel's pixels only when the size differs.
        if (FAlphaChannel) FAlphaChannel->Allocate(FWidth, FHeight, vl8g);
        BuildScanlines();
    }
    // With an unchanged shape the storage may still have moved, which leaves the cached pointers
    // stale.
    if (FHeight > 0 &&
        (FBitmapScanlines.size() != static_cast<size_t>(FHeight) || FVclBitmap->Bits() != FBitmapScanlines[0]))
        BuildScanlines();
    if (FPixelFormat == vl8p) {  // the colour table may have been changed by its owner
        const int32_t n = std::min({FVclBitmap->PaletteSize(), 256, FPaletteLength});
        for (int32_t i = 0; i < n; ++i) {
            const plat::TPaletteEntry e = FVclBitmap->GetPaletteEntry(i);
            FPalette[static_cast<size_t>(i)] = TRGB{e.peBlue, e.peGreen, e.peRed};
        }
    }
}

// ---------------------------------------------------------------- rows

void TVLBitmap::ReleaseCurrentRow() {
    if (!FCurrentRowMap) return;
    void* p = FCurrentRowMap;
    // Forgotten before the unmapping, so an exception there cannot lead to a second UnMap of the
    // same pointer.
    FCurrentRowMap = nullptr;
    FFileBuffer->UnMap(p);
}

uint8_t* TVLBitmap::GetScanLine(int32_t Row) {
    switch (FLocation) {
        case vlMemory:
            if (!FMemoryBits || Row < 0 || Row >= FHeight) RowError();
            // Memory rows are stored last row first: with FHeight 4 and FRowLen 12, row 0 is at
            // offset 36 and row 3 at offset 0. File rows run the other way, row 0 at offset 0.
            return FMemoryBits + int64_t(FRowLen) * (FHeight - 1 - Row);
        case vlFile:
            if (!FFileBuffer->IsAllocated() || Row < 0 || Row >= FHeight) RowError();
            // Only one row is mapped this way at a time, so each call ends the life of the pointer
            // from the previous one. GetRow serves callers who need several rows together.
            ReleaseCurrentRow();
            FCurrentRowMap = FFileBuffer->Map(int64_t(Row) * FRowLen, FRowLen, Access);
            return static_cast<uint8_t*>(FCurrentRowMap);
        case vlTBitmap:
            // Picks up a resize or new storage before a cached pointer is handed out.
            if (TBitmapChanged()) UpdateFromTBitmap();
            if (Row < 0 || static_cast<size_t>(Row) >= FBitmapScanlines.size()) RowError();
            return FBitmapScanlines[static_cast<size_t>(Row)];
    }
    RowError();
    return nullptr;
}

// Each file row gets a mapping of its own that lasts until FreeRow or FreeAllMaps. The pointer
// last returned by GetScanLine is released here as well.
uint8_t* TVLBitmap::GetRow(int32_t Row) {
    if (FLocation != vlFile) return GetScanLine(Row);
    if (!FFileBuffer->IsAllocated() || Row < 0 || Row >= FHeight) RowError();
    ReleaseCurrentRow();
    void* p = FFileBuffer->Map(int64_t(Row) * FRowLen, FRowLen, Access);
    // The two lists run in parallel: entry i of one belongs to entry i of the other, so they are
    // always extended and cut together.
    FRowMaps.push_back(p);
    FRowMapIndexes.push_back(Row);
    return static_cast<uint8_t*>(p);
}

void TVLBitmap::FreeRow(int32_t Row) {
    if (FLocation != vlFile) return;
    // Finds the oldest mapping of this row; a row fetched twice needs two calls. A row that is not
    // mapped is ignored.
    auto it = std::find(FRowMapIndexes.begin(), FRowMapIndexes.end(), Row);
    if (it == FRowMapIndexes.end()) return;
    const auto i = it - FRowMapIndexes.begin();
    void* p = FRowMaps[static_cast<size_t>(i)];
    FRowMaps.erase(FRowMaps.begin() + i);
    FRowMapIndexes.erase(it);
    FFileBuffer->UnMap(p);
}

void TVLAccessScope::Finish() {
    // Releases the rows still mapped when the access ends. An FB that is null or no TVLBitmap
    // makes the cast fail, and nothing happens.
    if (auto* b = dynamic_cast<TVLBitmap*>(FB)) b->FreeAllMaps();
}

void TVLBitmap::FreeAllMaps() {
    std::exception_ptr failure;
    try {
        ReleaseCurrentRow();
    } catch (...) {
        failure = std::current_exception();
    }
    // Every entry is taken off the lists before its UnMap, so the loop ends even when unmapping
    // fails. The remaining rows are still released, and the first failure is thrown afterwards.
    while (!FRowMaps.empty()) {
        void* p = FRowMaps.back();
        FRowMaps.pop_back();
        FRowMapIndexes.pop_back();
        try {
            FFileBuffer->UnMap(p);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- palette

TRGB TVLBitmap::GetPalette(int32_t Index) {
    // An index outside the palette reads as black, which covers every format without a palette.
    if (Index < 0 || Index >= FPaletteLength) return TRGB{0, 0, 0};
    return FPalette[static_cast<size_t>(Index)];
}

void TVLBitmap::SetPalette(int32_t Index, TRGB Color) {
    if (Index >= 0 && Index < FPaletteLength) FPalette[static_cast<size_t>(Index)] = Color;
    UpdateTBitmapPalette();
}

// Writes our palette into the platform bitmap's colour table. Images without a palette return
// early, so a grey table stays as it is.
void TVLBitmap::UpdateTBitmapPalette() {
    if (FLocation != vlTBitmap || !FVclBitmap || FPaletteLength < 1) return;
    const int32_t n = std::min(FPaletteLength, FVclBitmap->PaletteSize());
    for (int32_t i = 0; i < n; ++i) {
        const TRGB c = FPalette[static_cast<size_t>(i)];
        FVclBitmap->SetPaletteEntry(i, plat::TPaletteEntry{c.r, c.g, c.b, 0});
    }
}

// ---------------------------------------------------------------- alpha channel

TVLBitmap* TVLBitmap::GetAlphaChannel() {
    // An alpha channel has no channel of its own. For other images the first call creates one
    // filled with 255, so asking for it is not a mere query. The image keeps ownership.
    if (FIsAlpha) return nullptr;
    if (!FAlphaChannel) FAlphaChannel = std::make_unique<TVLBitmap>(GetWidth(), GetHeight(), FLocation);
    return FAlphaChannel.get();
}

void TVLBitmap::RemoveAlphaChannel(bool Merge, plat::TColor Background) {
    if (FIsAlpha || !FAlphaChannel) return;
    if (Merge && GetPixelFormat() == vl24RGB) {
        const uint32_t bg = plat::ColorToRGB(Background);
        // Ordered blue, green, red like the bytes of a 24-bit row, so that g[c] matches row[3 * x
        // + c].
        const int g[3] = {plat::GetBValue(bg), plat::GetGValue(bg), plat::GetRValue(bg)};
        TVLBitmap& alpha = *FAlphaChannel;
        TVLAccessScope readAlpha(alpha, {vldRead});
        // The two sizes may differ; only the part they share is blended.
        const int32_t h = std::min(FHeight, alpha.GetHeight()), w = std::min(FWidth, alpha.GetWidth());
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = GetScanLine(y);
            const uint8_t* a = alpha.GetScanLine(y);
            for (int32_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // With p 200, g 100 and a 128 the result is 100 + (100 * 128 >> 8) = 150. With
                    // p 0, g 255 and a 255 the shift gives -255 and the result is 0.
                    uint8_t& p = row[3 * x + c];
                    // floor((p - g) * a / 256): an arithmetic shift rounds towards minus infinity.
                    p = static_cast<uint8_t>(g[c] + (((p - g[c]) * a[x]) >> 8));
                }
        }
        FreeAllMaps();
    }
    // The channel goes even when nothing was blended, for example with a format other than
    // vl24RGB.
    FAlphaChannel.reset();
}

// ---------------------------------------------------------------- whole-image copies

void TVLBitmap::CopyPixelsFrom(TVLBitmap& Source) {
    TVLAccessScope readSource(Source, {vldRead});
    TVLAccessScope writeThis(*this, {vldWrite});
    // Two files with equal row length and height are copied as one block. Mapped rows on both
    // sides are released first.
    if (FLocation == vlFile && Source.FLocation == vlFile && FRowLen == Source.FRowLen && FHeight == Source.FHeight &&
        FFileBuffer->IsAllocated() && Source.FFileBuffer->IsAllocated()) {
        Source.FreeAllMaps();
        FreeAllMaps();
        Source.FFileBuffer->CopyTo(*FFileBuffer, 0, int64_t(FRowLen) * FHeight);
        return;
    }
    if (IsEmpty() || Source.IsEmpty()) return;
    const int32_t rows = std::min(FHeight, Source.GetHeight());
    const bool narrow16 = Source.FPixelFormat == vl16g && FPixelFormat == vl8g;
    // Counts samples when narrowing 16-bit grey and bytes otherwise. Apart from that one case no
    // format is converted, so both images must already share a format.
    const int32_t count = narrow16 ? std::min(FWidth, Source.FWidth) : std::min(FRowLen, Source.FRowLen);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* src = Source.GetScanLine(y);
        uint8_t* dst = GetScanLine(y);
        if (narrow16)  // 16-bit grey to 8-bit grey: the high byte of each little-endian sample
            for (int32_t x = 0; x < count; ++x) dst[x] = src[2 * x + 1];
        else
            std::memcpy(dst, src, static_cast<size_t>(count));
    }
    FreeAllMaps();
    Source.FreeAllMaps();
}

void TVLBitmap::Assign(plat::TObject* Source) {
    if (auto* platformBitmap = dynamic_cast<plat::TBitmap*>(Source)) {
        ForceReallocate = true;
        CopyFromTBitmap(platformBitmap);
        return;
    }
    auto* src = dynamic_cast<TVLBitmap*>(Source);
    // Null, an object of another type or this image itself changes nothing.
    if (!src || src == this) return;
    // Our own alpha channel as the source must survive the freeing of this image.
    std::unique_ptr<TVLBitmap> held;
    if (src == FAlphaChannel.get()) held = std::move(FAlphaChannel);
    TVLBitmap& s = *src;
    ForceReallocate = true;
    const int32_t w = s.GetWidth(), h = s.GetHeight();
    const TVLPixelFormat format = s.GetPixelFormat();
    if (FLocation == vlTBitmap) {
        if (!s.IsEmpty()) {
            CheckTBitmapFormat(format);
            FWidth = w;
            FHeight = h;
            FPixelFormat = format;
            Full = s.Full;
            // Shaping comes before SetupPalette because it may still change the format.
            ShapeTBitmap();
            SetupPalette();
        }
    } else {
        FreeImage(true);
        FWidth = w;
        FHeight = h;
        FPixelFormat = format;
        // Taking over the source's alignment gives both images rows of the same length.
        FBitAlignment = s.FBitAlignment;
        AllocateImage();
        Full = s.Full;
    }
    CopyPixelsFrom(s);
    if (!FIsAlpha) {
        if (s.FAlphaChannel) {
            // The channel is copied by a nested Assign, which goes no deeper because the channel
            // has FIsAlpha set.
            if (!FAlphaChannel) FAlphaChannel = NewAlphaChannel();
            FAlphaChannel->Assign(s.FAlphaChannel.get());
        } else {
            FAlphaChannel.reset();
        }
    }
    const int32_t n = std::min(FPaletteLength, s.FPaletteLength);
    if (n > 0) std::copy(s.FPalette.get(), s.FPalette.get() + n, FPalette.get());
    UpdateTBitmapPalette();
    DitherMethod = s.DitherMethod;
}

void TVLBitmap::AssignImage(TVLBitmap& Source) {
    if (&Source == this) return;
    const int32_t w = Source.GetWidth(), h = Source.GetHeight();
    const TVLPixelFormat format = Source.GetPixelFormat();
    // An empty source leaves this image as it is, unlike Assign, which would empty a memory or
    // file image.
    if (Source.IsEmpty()) return;
    ForceReallocate = true;
    if (FLocation == vlTBitmap) {
        CheckTBitmapFormat(format);
        FWidth = w;
        FHeight = h;
        FPixelFormat = format;
        ShapeTBitmap();
        SetupPalette();
    } else {
        // The alpha channel is kept, and the image uses its own alignment. Neither the source's
        // alpha channel nor its DitherMethod is taken over.
        FreeImage(false);
        FWidth = w;
        FHeight = h;
        FPixelFormat = format;
        AllocateImage();
    }
    Full = false;
    CopyPixelsFrom(Source);
    const int32_t n = std::min(FPaletteLength, Source.FPaletteLength);
    if (n > 0) std::copy(Source.FPalette.get(), Source.FPalette.get() + n, FPalette.get());
    UpdateTBitmapPalette();
}

bool VLRewrapTBitmap(TVLBitmap& Bitmap, plat::TBitmap* Platform) {
    try {
        // A refused format throws before the old image is freed, so the handler has to empty the
        // bitmap itself, alpha channel included. Other exceptions pass through. A null Platform
        // also ends in true, with the old image freed.
        Bitmap.EncapsulateTBitmap(Platform, false);
    } catch (const EVLBitmapError&) {
        Bitmap.FreeImage(true);
        return false;
    }
    return true;
}

}  // namespace velbrin
