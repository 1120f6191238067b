// The 22-entry file filter of the main window, as the program stores it.
#pragma once

// Holds one string of name and pattern pairs split by '|', 22 pairs and so 43 separators, with
// none at the end; inside a pattern ';' joins the wildcards. The entry name written as hex escapes
// is stored as UTF-8 bytes; a hex escape runs on as long as hex digits follow, so one must not
// stand straight before such a digit.
inline const char* const kMainWindowFilter =
    "Common Graphic Files|*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;"
    "*.j2k;*.dcx;*.crw;*.avi;*.mpg;*.wmv|All Files|*.*|TIFF Bitmap (TIF;TIFF;FAX;G3N;G3F)|*.tif;*.tiff;*.fax;"
    "*.g3n;*.g3f|CompuServe Bitmap (GIF)|*.gif|JPEG Bitmap (JPG;JPEG;JPE)|*.jpg;*.jpeg;*.jpe|PaintBrush (PCX)|"
    "*.pcx|Windows Bitmap (BMP;DIB;RLE)|*.bmp;*.dib;*.rle|Windows Icon (ICO)|*.ico|Windows Cursor (CUR)|*.cur|"
    "Portable Network Graphics (PNG)|*.png|Windows Metafile (WMF)|*.wmf|Enhanced Windows Metafile (EMF)|*.emf|"
    "Targa Bitmap (TGA;TARGA;VDA;ICB;VST;PIX)|*.tga;*.targa;*.vda;*.icb;*.vst;*.pix|Portable Pixmap, GrayMap, "
    "BitMap (PXM;PPM;PGM;PBM)|*.pxm;*.ppm;*.pgm;*.pbm|Wireless Bitmap (WBMP)|*.wbmp|JPEG2000 (JP2)|*.jp2|"
    "JPEG2000 Code Stream (J2K;JPC;J2C)|*.j2k;*.jpc;*.j2c|Multipage PCX (DCX)|*.dcx|Camera RAW (CRW;CR2;NEF;RAW;"
    "PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR)|*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;*.dcr|"
    "\xD0\x92\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE \xD0\xB4\xD0\xBB\xD1\x8F Windows (AVI)|*.avi|Mpeg (MPEG)|"
    "*.mpeg;*.mpg|Windows Media Video (WMV)|*.wmv";
