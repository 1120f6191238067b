/* A test plug-in with three toy formats. A toy file is a 4-byte magic, then width, height and
 * pixel format as little-endian 32-bit numbers, then the pixel rows exactly as the interface
 * exchanges them.
 *   0 "Toy Grey"   TOYG      read only            its own pixel format; asks for EXIF data
 *   1 "Toy Colour" TOYC;TOYRGB read and write, thread-safe
 *   2 "Toy Note"   TOYW      write only: after the header it stores what GetParameter gave for
 *                            "FileName" into an 8-byte buffer (the answered length, then the bytes)
 * A file whose rows are cut short is read as far as it goes: the block handed over is that long
 * (and says so), shorter than the picture its header declares. A negative width or height in the
 * header is answered as it stands, with no pixel data.
 * Built without VLX_AddParameter when TOY_WITHOUT_ADDPARAMETER is defined, and without an answer
 * for the data length (as a plug-in built before that key) when TOY_WITHOUT_DATASIZE is. */
#include <stdlib.h>
#include <string.h>

#include "imaging/io/vlx_plugin.h"

typedef struct {
    int32_t Index;
    VLX_ReadProc Read;
    VLX_WriteProc Write;
    VLX_SetPositionProc SetPosition;
    VLX_GetPositionProc GetPosition;
    VLX_GetParameterProc GetParameter;
    void* UserData;
    int32_t Width, Height, Format, Flags, Count, SearchExif;
    uint8_t* Pixels; /* read: owned; write: the library's */
    int64_t PixelsSize;
    int32_t OwnsPixels;
} Toy;

static const char* const Magic[3] = {"TOYG", "TOYC", "TOYW"};
static const char* const Names[3] = {"Toy Grey", "Toy Colour", "Toy Note"};
static const char* const Extensions[3] = {"TOYG", "TOYC;TOYRGB", "TOYW"};
static const int32_t Flags[3] = {VLX_FLAG_READ, VLX_FLAG_READ | VLX_FLAG_WRITE | VLX_FLAG_THREADSAFE, VLX_FLAG_WRITE};
static const int32_t Bits[10] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24};

static int64_t RowLen(const Toy* t) { return ((int64_t)t->Width * Bits[t->Format] + 7) / 8; }

VLX_HANDLE VLX_Initialize(int32_t FormatIndex) {
    Toy* t = (Toy*)calloc(1, sizeof(Toy));
    t->Index = FormatIndex;
    t->Flags = Flags[FormatIndex % 3];
    t->Count = 3;
    t->SearchExif = FormatIndex % 3 == 0;
    return t;
}

void VLX_Finalize(VLX_HANDLE Handle) {
    Toy* t = (Toy*)Handle;
    if (t->OwnsPixels) free(t->Pixels);
    free(t);
}

void* VLX_GetInfo(VLX_HANDLE Handle, int32_t Key) {
    Toy* t = (Toy*)Handle;
    switch (Key) {
        case VLX_INFO_WIDTH: return &t->Width;
        case VLX_INFO_HEIGHT: return &t->Height;
        case VLX_INFO_PIXELFORMAT: return &t->Format;
        case VLX_INFO_DATA: return t->Pixels;
#ifndef TOY_WITHOUT_DATASIZE
        case VLX_INFO_DATASIZE: return &t->PixelsSize;
#endif
        case VLX_INFO_FLAGS: return &t->Flags;
        case VLX_INFO_NAME: return (void*)Names[t->Index % 3];
        case VLX_INFO_EXTENSIONS: return (void*)Extensions[t->Index % 3];
        case VLX_INFO_SEARCHEXIF: return &t->SearchExif;
        case VLX_INFO_FORMATCOUNT: return &t->Count;
        default: return NULL;
    }
}

void VLX_SetInfo(VLX_HANDLE Handle, int32_t Key, void* Value) {
    Toy* t = (Toy*)Handle;
    switch (Key) {
        case VLX_INFO_WIDTH: t->Width = *(int32_t*)Value; break;
        case VLX_INFO_HEIGHT: t->Height = *(int32_t*)Value; break;
        case VLX_INFO_PIXELFORMAT: t->Format = *(int32_t*)Value; break;
        case VLX_INFO_DATA: t->Pixels = (uint8_t*)Value; break;
        default: break;
    }
}

void VLX_SetCallBacks(VLX_HANDLE Handle, VLX_ProgressProc Progress, VLX_ReadProc Read, VLX_WriteProc Write,
                      VLX_SetPositionProc SetPosition, VLX_GetPositionProc GetPosition, VLX_GetSizeProc GetSize,
                      VLX_GetParameterProc GetParameter, VLX_SetParameterProc SetParameter, void* UserData) {
    Toy* t = (Toy*)Handle;
    (void)Progress;
    (void)GetSize;
    (void)SetParameter;
    t->Read = Read;
    t->Write = Write;
    t->SetPosition = SetPosition;
    t->GetPosition = GetPosition;
    t->GetParameter = GetParameter;
    t->UserData = UserData;
}

static int32_t ReadHeader(Toy* t, char* Tag) {
    int32_t v[3];
    if (t->Read(Tag, 4, t->UserData) != 4 || t->Read(v, 12, t->UserData) != 12) return 0;
    t->Width = v[0];
    t->Height = v[1];
    t->Format = v[2];
    return 1;
}

void VLX_ExecuteRead(VLX_HANDLE Handle, int32_t ParametersOnly) {
    Toy* t = (Toy*)Handle;
    char tag[4];
    if (!ReadHeader(t, tag) || memcmp(tag, Magic[t->Index % 3], 4) != 0 || t->Format < 1 || t->Format > 8) {
        t->Width = t->Height = 0;
        return;
    }
    if (ParametersOnly) return;
    int64_t size = RowLen(t) * t->Height;
    if (size <= 0 || size > (1 << 26)) return;
    t->Pixels = (uint8_t*)malloc((size_t)size);
    t->OwnsPixels = 1;
    const int32_t got = t->Read(t->Pixels, (int32_t)size, t->UserData);
    if (got <= 0) {
        free(t->Pixels);
        t->Pixels = NULL;
        return;
    }
    if (got < size) t->Pixels = (uint8_t*)realloc(t->Pixels, (size_t)got); /* the block is as long as it says */
    t->PixelsSize = got;
}

void VLX_ExecuteWrite(VLX_HANDLE Handle) {
    Toy* t = (Toy*)Handle;
    int32_t v[3] = {t->Width, t->Height, t->Format};
    t->Write(Magic[t->Index % 3], 4, t->UserData);
    t->Write(v, 12, t->UserData);
    if (t->Index % 3 == 2) {
        char note[8];
        memset(note, 0x7E, sizeof note);
        int32_t length = t->GetParameter("FileName", note, sizeof note, t->UserData);
        t->Write(&length, 4, t->UserData);
        t->Write(note, sizeof note, t->UserData);
    }
    t->Write(t->Pixels, (int32_t)(RowLen(t) * t->Height), t->UserData);
}

int32_t VLX_ExecuteTry(VLX_HANDLE Handle) {
    Toy* t = (Toy*)Handle;
    char tag[4];
    return t->Read(tag, 4, t->UserData) == 4 && memcmp(tag, Magic[t->Index % 3], 4) == 0;
}

#ifndef TOY_WITHOUT_ADDPARAMETER
void VLX_AddParameter(void) {}
#endif
