/* The interface between the imaging library and an external I/O plug-in: a shared library that
 * adds picture formats at run time. The library loads it (VLAddExtIOPlugin), asks it through
 * VLX_GetInfo which formats it holds, and registers each of them; from then on loads, saves and
 * content detection reach the plug-in through its exports, and the plug-in reaches the picture's
 * stream and parameters only through the callbacks it is handed.
 *
 * C calling convention; handles and pointers are pointer-wide, stream positions and sizes 64-bit.
 * A plug-in exports every function below, by these names, and may be written in C or C++.
 *
 * Every operation is one bracket on its own handle:
 *   h = VLX_Initialize(format index); VLX_SetCallBacks(h, ...); [VLX_SetInfo ...];
 *   VLX_ExecuteRead / VLX_ExecuteWrite / VLX_ExecuteTry; [VLX_GetInfo ...]; VLX_Finalize(h).
 * The registration asks keys 257 to 261 in a bracket without callbacks. Unless a format says it is
 * thread-safe (VLX_FLAG_THREADSAFE), the library never runs two brackets of it at once.
 */
#ifndef VLX_PLUGIN_H
#define VLX_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* VLX_HANDLE; /* the plug-in's own, opaque to the library */

/* Keys of VLX_GetInfo. The answer points at the value; for VLX_INFO_DATA it is the data itself. */
#define VLX_INFO_WIDTH 0         /* int32_t: width of the image read (also a VLX_SetInfo key) */
#define VLX_INFO_HEIGHT 1        /* int32_t: height */
#define VLX_INFO_PIXELFORMAT 2   /* int32_t: a VLX_PF_ number */
#define VLX_INFO_DATA 4          /* the pixel rows (see below) */
#define VLX_INFO_DATASIZE 5      /* int64_t: the length in bytes of the block key 4 answers */
#define VLX_INFO_FLAGS 257       /* int32_t: VLX_FLAG_ bits */
#define VLX_INFO_NAME 258        /* zero-terminated full name; the first 80 bytes are used */
#define VLX_INFO_EXTENSIONS 259  /* zero-terminated "EXT1;EXT2": upper case, no dots; 80 bytes used */
#define VLX_INFO_SEARCHEXIF 260  /* int32_t: non-zero asks the library to read EXIF data first */
#define VLX_INFO_FORMATCOUNT 261 /* int32_t: number of formats the plug-in holds (at least 1) */

/* Capability flags. */
#define VLX_FLAG_READ 0x1         /* read and detected by content */
#define VLX_FLAG_WRITE 0x10       /* written */
#define VLX_FLAG_THREADSAFE 0x100 /* brackets of this format may run at the same time */

/* Pixel formats. Pixel data is one block of rows, top row first, each row padded to whole bytes
 * only; 1-bit rows hold eight pixels a byte, the leftmost in the most significant bit. 24-bit
 * pixels are red, green, blue. 48-bit pixels are red, green, blue too, each 16-bit sample most
 * significant byte first; other multi-byte samples are in the machine's order. The library
 * writes 1-bit and 24-bit images only (others are converted to 24 bits first). */
#define VLX_PF_1G 1     /* 1 bit, 0 black */
#define VLX_PF_8P 2     /* 8-bit palette index (the palette is not exchanged) */
#define VLX_PF_8G 3     /* 8-bit grey */
#define VLX_PF_16G 4    /* 16-bit grey */
#define VLX_PF_24RGB 5  /* 8 bits each of red, green, blue */
#define VLX_PF_32F 6    /* 32-bit float grey, 0 to 1 */
#define VLX_PF_CMYK 7   /* 8 bits each of cyan, magenta, yellow, black */
#define VLX_PF_48RGB 8  /* 16 bits each of red, green, blue */
#define VLX_PF_CIELAB 9 /* written only */

/* Callbacks the library hands to a bracket; UserData is the value given with them. */
typedef void (*VLX_ProgressProc)(int32_t Percent, void* UserData);
/* Reads up to Count bytes into Buffer (Count bytes long); answers the number read. */
typedef int32_t (*VLX_ReadProc)(void* Buffer, int32_t Count, void* UserData);
/* Writes Count bytes; answers the number written. */
typedef int32_t (*VLX_WriteProc)(const void* Buffer, int32_t Count, void* UserData);
typedef void (*VLX_SetPositionProc)(int64_t Position, void* UserData);
typedef int64_t (*VLX_GetPositionProc)(void* UserData);
typedef int64_t (*VLX_GetSizeProc)(void* UserData);
/* Copies the text of the parameter Name into Value, which holds ValueSize bytes: at most
 * ValueSize - 1 bytes and a terminating zero (a longer value is cut). Answers the length of the
 * whole value without its zero, so a plug-in can ask again with a larger buffer; 0 with no
 * parameter record. */
typedef int32_t (*VLX_GetParameterProc)(const char* Name, char* Value, int32_t ValueSize, void* UserData);
typedef void (*VLX_SetParameterProc)(const char* Name, const char* Value, void* UserData);

/* The exports. */
VLX_HANDLE VLX_Initialize(int32_t FormatIndex);
void VLX_Finalize(VLX_HANDLE Handle);
void* VLX_GetInfo(VLX_HANDLE Handle, int32_t Key);
/* Before a write: keys 0, 1, 2 (Value points at an int32_t) and 4 (Value is the data, valid until
 * VLX_Finalize). */
void VLX_SetInfo(VLX_HANDLE Handle, int32_t Key, void* Value);
void VLX_SetCallBacks(VLX_HANDLE Handle, VLX_ProgressProc Progress, VLX_ReadProc Read, VLX_WriteProc Write,
                      VLX_SetPositionProc SetPosition, VLX_GetPositionProc GetPosition, VLX_GetSizeProc GetSize,
                      VLX_GetParameterProc GetParameter, VLX_SetParameterProc SetParameter, void* UserData);
/* ParametersOnly is -1 when only the size and format are wanted, 0 for the pixels too. The image
 * read is then asked for with keys 0, 1, 2, 4 and 5: the data must hold Height rows of the packed
 * row length, and stay valid until VLX_Finalize. No image: width or height 0, or no data. A
 * negative width or height refuses the read, and so does a block whose length (key 5) is missing
 * or shorter than those rows: the library copies nothing from it. */
void VLX_ExecuteRead(VLX_HANDLE Handle, int32_t ParametersOnly);
void VLX_ExecuteWrite(VLX_HANDLE Handle);
/* Non-zero when the stream, from its position, holds the format. */
int32_t VLX_ExecuteTry(VLX_HANDLE Handle);
/* Reserved: must be exported, never called. */
void VLX_AddParameter(void);

#ifdef __cplusplus
}
#endif

#endif /* VLX_PLUGIN_H */
