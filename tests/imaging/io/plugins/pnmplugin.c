/* A test plug-in written from the words of imaging/io/vlx_plugin.h alone: one format, "Netpbm
 * through a plug-in" (PNMX), that reads and writes the binary pixmap and bitmap of netpbm.
 *   read  P6 with maxval 255   -> VLX_PF_24RGB
 *         P6 with maxval 65535 -> VLX_PF_48RGB
 *         P4                   -> VLX_PF_1G
 *   write VLX_PF_24RGB -> P6 (maxval 255), VLX_PF_1G -> P4
 * Anything else is answered as no image (width and height 0). The netpbm side: P6 samples are
 * red, green, blue, a 16-bit sample most significant byte first; P4 rows are whole bytes, most
 * significant bit first, 1 black. The pixel block is built from the sample values, each placed
 * where the header says it goes, never copied from the file as it stands. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "imaging/io/vlx_plugin.h"

typedef struct {
    VLX_ReadProc Read;
    VLX_WriteProc Write;
    void* UserData;
    int32_t Width, Height, Format, Flags, Count, SearchExif;
    uint8_t* Pixels; /* read: owned; write: the library's */
    int64_t PixelsSize;
    int32_t Owns;
} Pnm;

static int32_t Flags = VLX_FLAG_READ | VLX_FLAG_WRITE;

VLX_HANDLE VLX_Initialize(int32_t FormatIndex) {
    Pnm* p = (Pnm*)calloc(1, sizeof(Pnm));
    (void)FormatIndex;
    p->Flags = Flags;
    p->Count = 1;
    return p;
}

void VLX_Finalize(VLX_HANDLE Handle) {
    Pnm* p = (Pnm*)Handle;
    if (p->Owns) free(p->Pixels);
    free(p);
}

void* VLX_GetInfo(VLX_HANDLE Handle, int32_t Key) {
    Pnm* p = (Pnm*)Handle;
    switch (Key) {
        case VLX_INFO_WIDTH: return &p->Width;
        case VLX_INFO_HEIGHT: return &p->Height;
        case VLX_INFO_PIXELFORMAT: return &p->Format;
        case VLX_INFO_DATA: return p->Pixels;
        case VLX_INFO_DATASIZE: return &p->PixelsSize;
        case VLX_INFO_FLAGS: return &p->Flags;
        case VLX_INFO_NAME: return (void*)"Netpbm through a plug-in";
        case VLX_INFO_EXTENSIONS: return (void*)"PNMX";
        case VLX_INFO_SEARCHEXIF: return &p->SearchExif;
        case VLX_INFO_FORMATCOUNT: return &p->Count;
        default: return NULL;
    }
}

void VLX_SetInfo(VLX_HANDLE Handle, int32_t Key, void* Value) {
    Pnm* p = (Pnm*)Handle;
    switch (Key) {
        case VLX_INFO_WIDTH: p->Width = *(int32_t*)Value; break;
        case VLX_INFO_HEIGHT: p->Height = *(int32_t*)Value; break;
        case VLX_INFO_PIXELFORMAT: p->Format = *(int32_t*)Value; break;
        case VLX_INFO_DATA: p->Pixels = (uint8_t*)Value; break;
        default: break;
    }
}

void VLX_SetCallBacks(VLX_HANDLE Handle, VLX_ProgressProc Progress, VLX_ReadProc Read, VLX_WriteProc Write,
                      VLX_SetPositionProc SetPosition, VLX_GetPositionProc GetPosition, VLX_GetSizeProc GetSize,
                      VLX_GetParameterProc GetParameter, VLX_SetParameterProc SetParameter, void* UserData) {
    Pnm* p = (Pnm*)Handle;
    (void)Progress;
    (void)SetPosition;
    (void)GetPosition;
    (void)GetSize;
    (void)GetParameter;
    (void)SetParameter;
    p->Read = Read;
    p->Write = Write;
    p->UserData = UserData;
}

static int Byte(Pnm* p) {
    uint8_t c;
    return p->Read(&c, 1, p->UserData) == 1 ? c : -1;
}

/* The next number of the header, skipping blanks and comments; the one blank after it is read. */
static int32_t Number(Pnm* p) {
    int c = Byte(p);
    for (;;) {
        if (c == '#')
            while (c != '\n' && c >= 0) c = Byte(p);
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            c = Byte(p);
        else
            break;
    }
    int32_t v = 0, digits = 0;
    while (c >= '0' && c <= '9' && v < 100000) {
        v = v * 10 + (c - '0');
        c = Byte(p);
        ++digits;
    }
    return digits > 0 ? v : -1;
}

static void NoImage(Pnm* p) { p->Width = p->Height = 0; }

void VLX_ExecuteRead(VLX_HANDLE Handle, int32_t ParametersOnly) {
    Pnm* p = (Pnm*)Handle;
    const int m0 = Byte(p), m1 = Byte(p);
    if (m0 != 'P' || (m1 != '4' && m1 != '6')) return NoImage(p);
    p->Width = Number(p);
    p->Height = Number(p);
    const int32_t maxval = m1 == '6' ? Number(p) : 1;
    if (p->Width <= 0 || p->Height <= 0 || p->Width > 10000 || p->Height > 10000) return NoImage(p);
    if (m1 == '4')
        p->Format = VLX_PF_1G;
    else if (maxval == 255)
        p->Format = VLX_PF_24RGB;
    else if (maxval == 65535)
        p->Format = VLX_PF_48RGB;
    else
        return NoImage(p);
    if (ParametersOnly) return;

    /* "Pixel data is one block of rows, top row first, each row padded to whole bytes only." */
    const int64_t bits = p->Format == VLX_PF_1G ? 1 : p->Format == VLX_PF_24RGB ? 24 : 48;
    const int64_t rowLen = (p->Width * bits + 7) / 8;
    p->PixelsSize = rowLen * p->Height;
    p->Pixels = (uint8_t*)calloc(1, (size_t)p->PixelsSize);
    p->Owns = 1;
    for (int32_t y = 0; y < p->Height; ++y) {
        uint8_t* row = p->Pixels + rowLen * y;
        if (p->Format == VLX_PF_1G) {
            /* "1 bit, 0 black", the leftmost pixel in the most significant bit. */
            for (int64_t i = 0; i < rowLen; ++i) {
                const int c = Byte(p);
                if (c < 0) return NoImage(p);
                row[i] = (uint8_t)~c;
            }
            continue;
        }
        for (int32_t x = 0; x < p->Width; ++x) {
            int32_t rgb[3];
            for (int s = 0; s < 3; ++s) {
                const int hi = p->Format == VLX_PF_48RGB ? Byte(p) : 0, lo = Byte(p);
                if (hi < 0 || lo < 0) return NoImage(p);
                rgb[s] = hi * 256 + lo;
            }
            if (p->Format == VLX_PF_24RGB) {
                /* "24-bit pixels are red, green, blue." */
                for (int s = 0; s < 3; ++s) row[3 * x + s] = (uint8_t)rgb[s];
            } else {
                /* 48-bit pixels: red, green, blue, each 16-bit sample most significant byte first. */
                for (int s = 0; s < 3; ++s) {
                    row[6 * x + 2 * s] = (uint8_t)(rgb[s] >> 8);
                    row[6 * x + 2 * s + 1] = (uint8_t)rgb[s];
                }
            }
        }
    }
}

static void Text(Pnm* p, const char* S) { p->Write(S, (int32_t)strlen(S), p->UserData); }

void VLX_ExecuteWrite(VLX_HANDLE Handle) {
    Pnm* p = (Pnm*)Handle;
    char header[64];
    const int one = p->Format == VLX_PF_1G;
    if (!one && p->Format != VLX_PF_24RGB) return;
    snprintf(header, sizeof header, one ? "P4\n%d %d\n" : "P6\n%d %d\n255\n", (int)p->Width, (int)p->Height);
    Text(p, header);
    const int64_t rowLen = one ? (p->Width + 7) / 8 : (int64_t)p->Width * 3;
    uint8_t* row = (uint8_t*)malloc((size_t)rowLen);
    for (int32_t y = 0; y < p->Height; ++y) {
        const uint8_t* in = p->Pixels + rowLen * y;
        for (int64_t i = 0; i < rowLen; ++i) row[i] = one ? (uint8_t)~in[i] : in[i];
        p->Write(row, (int32_t)rowLen, p->UserData);
    }
    free(row);
}

int32_t VLX_ExecuteTry(VLX_HANDLE Handle) {
    Pnm* p = (Pnm*)Handle;
    const int m0 = Byte(p), m1 = Byte(p);
    return m0 == 'P' && (m1 == '4' || m1 == '6');
}

void VLX_AddParameter(void) {}
