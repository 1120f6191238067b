// PDF 1.4 documents, one picture per page fitted into the paper at its top left, built in
// memory on the PDF object model and written whole when the document is closed. VLPDFCreate
// opens a document, VLPDFSave adds a page, VLPDFClose writes and frees it; VLPDFSaveOneStep does
// all three for one page. Objects: 1 catalog, 2 the shared resources, three per page (image,
// content, page), then the page tree and the information dictionary.
// Nothing raises: failures set the abort flag of the progress record (or the flag given).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/formats/pdf/pdfobjects.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// An open document: every indirect object in numbering order, and the pages, images, content
// streams, resources and catalog among them.
struct TVLPDFDoc {
    TVLPDFObjectList Objects;
    std::vector<PVLPDFDictionary> Pages;
    std::vector<std::shared_ptr<TVLPDFStreamObject>> Images;
    std::vector<std::shared_ptr<TVLPDFStreamObject>> Contents;
    PVLPDFDictionary Resources;  // "ProcSet" and "XObject" (lm1, lm2, ...)
    PVLPDFDictionary Catalog;
};
using PVLPDFDoc = std::unique_ptr<TVLPDFDoc>;

// A new document holding the catalog (object 1) and the resources (object 2). Params is not read.
PVLPDFDoc VLPDFCreate(TIOParamsVals& Params);

// Adds Bitmap as the next page. A vl1g bitmap is a 1-bit /DeviceGray picture by PDF_Compression
// (ioPDF_UNCOMPRESSED, ioPDF_RLE, ioPDF_G4FAX, ioPDF_G3FAX2D, ioPDF_LZW, ioPDF_FLATE; ioPDF_JPEG
// is changed to ioPDF_G3FAX2D in Params); any other an 8-bit /DeviceRGB picture (ioPDF_LZW,
// ioPDF_FLATE, ioPDF_JPEG (grey when JPEG_ColorSpace is ioJPEG_GRAYLEV), else uncompressed;
// formats other than vl24RGB are coded from a vl24RGB copy). ioPDF_LZW without a coder in
// Params.TIFF_LZWCompFunc stores the rows uncompressed. Sets BitsPerSample and SamplesPerPixel
// to 1 / 1 or 8 / 3. No document (Doc nullptr) or an empty bitmap: nothing is added and the
// abort flag is set.
void VLPDFSave(TVLPDFDoc* Doc, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// Adds the page tree and the information dictionary (PDF_Title, PDF_Author, PDF_Subject,
// PDF_Keywords, PDF_Creator, PDF_Producer when not empty, and "CreationDate"), writes the whole
// file at the stream's position and frees the document (Doc becomes nullptr). A write failure
// sets *Failed. nullptr does nothing.
void VLPDFClose(PVLPDFDoc& Doc, plat::TStream& Stream, TIOParamsVals& Params, std::atomic<bool>* Failed = nullptr);

// A one-page document: create, save, close.
void VLPDFSaveOneStep(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

}  // namespace velbrin
