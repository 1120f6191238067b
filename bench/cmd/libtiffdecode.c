/* The peer of `qmread load` on a TIFF page: libtiff (the system's libtiff.so.6, loaded at start, whose
 * Deflate strips go through libdeflate) decoding every strip of the first page into one buffer of
 * the whole page, as a program that keeps the picture does.
 *     libtiffdecode FILE
 * Exit status 1 when the file could not be read. Loaded with dlopen: the build needs no libtiff
 * headers. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef void* (*TOpen)(const char*, const char*);
typedef uint32_t (*TCount)(void*);
typedef int64_t (*TSize)(void*);
typedef int64_t (*TReadStrip)(void*, uint32_t, void*, int64_t);
typedef void (*TClose)(void*);
typedef void* (*THandler)(void*);

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* Lib = dlopen("libtiff.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!Lib) return 1;
    TOpen Open = (TOpen)dlsym(Lib, "TIFFOpen");
    TCount Strips = (TCount)dlsym(Lib, "TIFFNumberOfStrips");
    TSize StripSize = (TSize)dlsym(Lib, "TIFFStripSize");
    TReadStrip ReadStrip = (TReadStrip)dlsym(Lib, "TIFFReadEncodedStrip");
    TClose Close = (TClose)dlsym(Lib, "TIFFClose");
    THandler Warnings = (THandler)dlsym(Lib, "TIFFSetWarningHandler");
    if (!Open || !Strips || !StripSize || !ReadStrip || !Close) return 1;
    if (Warnings) Warnings(NULL);
    void* Tif = Open(argv[1], "r");
    if (!Tif) return 1;
    const size_t Size = (size_t)StripSize(Tif);
    const uint32_t Count = Strips(Tif);
    uint8_t* Picture = malloc(Size * Count);
    int Ok = Picture != NULL;
    for (uint32_t k = 0; k < Count && Ok; ++k) Ok = ReadStrip(Tif, k, Picture + Size * k, (int64_t)Size) >= 0;
    Close(Tif);
    free(Picture);
    return Ok ? 0 : 1;
}
