/*
 * Builds a PDF document with one picture per page and writes it out when the document is closed.
 * Creating it sets up the catalog and one resource dictionary that the pages share; each save
 * codes a bitmap, adds an image, a content stream and a page, and enters the image in those
 * resources. Everything stays in memory until closing adds the page tree and the document
 * information and writes the objects in number order. With one page the numbers are catalog 1,
 * resources 2, image 3, content 4, page 5, page tree 6 and information 7.
 */
#include "imaging/formats/pdf/pdfwriter.h"

#include <cstdio>
#include <new>
#include <string>

#include "imaging/core/vlgeometry.h"
#include "imaging/core/vlzlib.h"
#include "imaging/formats/postscript/pagecoding.h"
#include "imaging/formats/postscript/psencoders.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// Copies the whole memory stream from its start, whatever its current position.
std::vector<uint8_t> StreamBytes(plat::TMemoryStream& Stream) {
    const auto* p = static_cast<const uint8_t*>(Stream.Memory());
    return std::vector<uint8_t>(p, p + Stream.Size());
}

// Each row of the picture as the page stores it: packed 1-bit rows, or red, green, blue bytes.
template <typename Sink>
void ForEachRow(TVLBitmap& Bitmap, bool OneBit, TProgressRec& Progress, Sink&& Put) {
    // Needs at least one row because of the division below; VLPDFSave turns away smaller pictures.
    // In the colour case Put receives the same buffer for every row, so it must use or copy the
    // bytes before it returns.
    const int32_t w = Bitmap.GetWidth();
    const int32_t h = Bitmap.GetHeight();
    std::vector<uint8_t> RGB(OneBit ? 0 : static_cast<size_t>(w) * 3);
    const int64_t RowLen = OneBit ? VLPackedRowLen(w) : int64_t(w) * 3;
    Progress.PercentPerStep = 100.0 / h;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* Row = Bitmap.GetScanLine(y);
        if (!OneBit) {
            for (int32_t x = 0; x < w; ++x) {  // blue, green, red in memory
                RGB[ptrdiff_t{3} * x] = Row[3 * x + 2];
                RGB[3 * x + 1] = Row[3 * x + 1];
                RGB[3 * x + 2] = Row[ptrdiff_t{3} * x];
            }
            Row = RGB.data();
        }
        Put(Row, RowLen);
        VLReportRow(Progress, y);
    }
}

std::vector<uint8_t> PlainRows(TVLBitmap& Bitmap, bool OneBit, TProgressRec& Progress) {
    std::vector<uint8_t> Out;
    Out.reserve(static_cast<size_t>((OneBit ? VLPackedRowLen(Bitmap.GetWidth()) : int64_t(Bitmap.GetWidth()) * 3) *
                                    Bitmap.GetHeight()));
    ForEachRow(Bitmap, OneBit, Progress,
               [&Out](const uint8_t* Row, int64_t Len) { Out.insert(Out.end(), Row, Row + Len); });
    return Out;
}

std::vector<uint8_t> LZWRows(TVLBitmap& Bitmap, bool OneBit, TTIFFLZWCompFunc Coder, TProgressRec& Progress) {
    plat::TMemoryStream Coded;
    // The coder keeps its state here between rows, so the picture becomes one continuous code
    // stream.
    void* State = nullptr;
    ForEachRow(Bitmap, OneBit, Progress,
               [&](const uint8_t* Row, int64_t Len) { Coder(Row, static_cast<int32_t>(Len), Coded, State); });
    // The call without data ends the stream and has to come before the bytes are copied out.
    Coder(nullptr, 0, Coded, State);
    return StreamBytes(Coded);
}

std::vector<uint8_t> FlateRows(TVLBitmap& Bitmap, bool OneBit, TProgressRec& Progress) {
    plat::TMemoryStream Coded;
    {
        // The inner block destroys the compressor before Coded is read, so that output it still
        // holds back is not lost.
        TZCompressionStream Z(Coded, zcDefault);
        ForEachRow(Bitmap, OneBit, Progress, [&Z](const uint8_t* Row, int64_t Len) { Z.WriteBuffer(Row, Len); });
    }
    return StreamBytes(Coded);
}

// The image XObject of one page, its dictionary in the order Type, Subtype, Length, the filter
// entries, ColorSpace, BitsPerComponent, Width, Height.
std::shared_ptr<TVLPDFStreamObject> ImageObject(TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    const bool OneBit = Bitmap.GetPixelFormat() == vl1g;
    const int32_t w = Bitmap.GetWidth();
    const int32_t h = Bitmap.GetHeight();
    std::shared_ptr<TVLPDFStreamObject> Image;
    std::string Space = OneBit ? "DeviceGray" : "DeviceRGB";
    // Usable only once Image has been assigned, as it writes into that object's dictionary.
    auto Filter = [&Image](const std::string& Name) { Image->Dictionary->Add("Filter", vlpdf_Name(Name)); };

    // JPEG has no 1-bit form, so such a picture is fax coded instead. This changes the caller's
    // Params, whereas the step from LZW to uncompressed below affects only the local Coding.
    if (OneBit && Params.PDF_Compression == ioPDF_JPEG) Params.PDF_Compression = ioPDF_G3FAX2D;
    TIOPDFCompression Coding = Params.PDF_Compression;
    if (Coding == ioPDF_LZW && Params.TIFF_LZWCompFunc == nullptr) Coding = ioPDF_UNCOMPRESSED;

    if (Coding == ioPDF_LZW) {
        Image = std::make_shared<TVLPDFStreamObject>(LZWRows(Bitmap, OneBit, Params.TIFF_LZWCompFunc, Progress));
        Filter("LZWDecode");
    } else if (Coding == ioPDF_FLATE) {
        Image = std::make_shared<TVLPDFStreamObject>(FlateRows(Bitmap, OneBit, Progress));
        Filter("FlateDecode");
    } else if (OneBit && Coding == ioPDF_RLE) {
        const std::vector<uint8_t> Rows = PlainRows(Bitmap, true, Progress);
        // The buffer is sized for the worst case first and then cut to the length the encoder
        // reports.
        std::vector<uint8_t> Coded(static_cast<size_t>(VLPSRunLengthBound(static_cast<int64_t>(Rows.size()))));
        Coded.resize(
            static_cast<size_t>(VLPSRunLengthEncode(Rows.data(), static_cast<int32_t>(Rows.size()), Coded.data())));
        Image = std::make_shared<TVLPDFStreamObject>(std::move(Coded));
        auto Filters = std::make_shared<TVLPDFArrayObject>();
        Filters->Items.push_back(vlpdf_Name("RunLengthDecode"));
        Image->Dictionary->Add("Filter", Filters);
    } else if (OneBit && (Coding == ioPDF_G4FAX || Coding == ioPDF_G3FAX2D)) {
        Image = std::make_shared<TVLPDFStreamObject>(VLFaxCodedRows(Bitmap, Coding == ioPDF_G4FAX, Progress));
        Filter("CCITTFaxDecode");
        auto Parms = std::make_shared<TVLPDFDictionaryObject>();
        // K tells the decoder the fax scheme: negative for pure two-dimensional Group 4, positive
        // for mixed Group 3 coding. It must agree with the flag passed to VLFaxCodedRows.
        Parms->Add("K", vlpdf_Num(Coding == ioPDF_G4FAX ? -1 : 1));
        Parms->Add("BlackIs1", vlpdf_Bool(true));
        Parms->Add("Columns", vlpdf_Num(w));
        // With EndOfBlock false the decoder expects no end marker and stops after this many rows,
        // so Rows has to match the picture.
        Parms->Add("Rows", vlpdf_Num(h));
        Parms->Add("EndOfLine", vlpdf_Bool(false));
        Parms->Add("Uncompressed", vlpdf_Bool(true));
        Parms->Add("EncodedByteAlign", vlpdf_Bool(false));
        Parms->Add("EndOfBlock", vlpdf_Bool(false));
        Image->Dictionary->Add("DecodeParms", Parms);
    } else if (!OneBit && Coding == ioPDF_JPEG) {
        bool Grey = false;
        std::vector<uint8_t> Coded = VLJpegCoded(Bitmap, Params, Progress, Grey);
        // An empty result means there is no image; VLPDFSave then returns before it has added
        // anything to the document.
        if (Coded.empty()) return nullptr;
        Image = std::make_shared<TVLPDFStreamObject>(std::move(Coded));
        Filter("DCTDecode");
        // The coder may have stored a single grey channel, and the colour space has to match the
        // number of components in the JPEG data.
        if (Grey) Space = "DeviceGray";
    } else {
        // Also reached by pairs that don't fit, such as a colour picture with a fax or run-length
        // setting; it is stored as plain rows without a Filter entry.
        Image = std::make_shared<TVLPDFStreamObject>(PlainRows(Bitmap, OneBit, Progress));
    }
    Image->Dictionary->Add("ColorSpace", vlpdf_Name(Space));
    Image->Dictionary->Add("BitsPerComponent", vlpdf_Num(OneBit ? 1 : 8));
    // Length is already in the dictionary, so these two go in by index; Length moves to third
    // place, ahead of the filter entries.
    Image->Dictionary->Insert(0, "Type", vlpdf_Name("XObject"));
    Image->Dictionary->Insert(1, "Subtype", vlpdf_Name("Image"));
    Image->Dictionary->Add("Width", vlpdf_Num(w));
    Image->Dictionary->Add("Height", vlpdf_Num(h));
    return Image;
}

std::string CreationDate() {
    int y, mo, d, h, mi, s, ms;
    plat::DecodeDateTime(plat::Now(), y, mo, d, h, mi, s, ms);
    char Buf[32];
    // Fields are padded with zeros to fixed widths, as a PDF date requires: hour 9 becomes 09. No
    // time zone is given.
    std::snprintf(Buf, sizeof Buf, "D:%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
    return Buf;
}

}  // namespace

PVLPDFDoc VLPDFCreate(TIOParamsVals&) {
    auto Doc = std::make_unique<TVLPDFDoc>();
    Doc->Catalog = vlpdf_AddCatalog(Doc->Objects);
    Doc->Resources = std::make_shared<TVLPDFDictionaryObject>();
    Doc->Resources->Shared = true;
    auto ProcSet = std::make_shared<TVLPDFArrayObject>();
    ProcSet->Items.push_back(vlpdf_Name("PDF"));
    ProcSet->Items.push_back(vlpdf_Name("ImageB"));
    Doc->Resources->Add("ProcSet", ProcSet);
    // Starts empty, but must exist: VLPDFSave looks it up by this key and adds to it without a
    // null check.
    Doc->Resources->Add("XObject", std::make_shared<TVLPDFDictionaryObject>());
    // The resources are numbered now because each page refers to them. Their contents may still
    // grow, since nothing is written before VLPDFClose.
    vlpdf_AddIndirectObject(Doc->Objects, Doc->Resources);
    return Doc;
}

void VLPDFSave(TVLPDFDoc* Doc, TVLBitmap& Source, TIOParamsVals& Params, TProgressRec& Progress) {
    if (Doc == nullptr || Source.GetWidth() < 1 || Source.GetHeight() < 1) {
        Progress.Abort(Doc == nullptr ? "no PDF document open" : "no picture to save");
        return;
    }
    try {
        TVLBitmap Converted;
        TVLBitmap* Bitmap = &Source;
        // Only 1-bit and 24-bit layouts can be coded; others are converted in a copy, and Source
        // keeps its format.
        if (Source.GetPixelFormat() != vl1g && Source.GetPixelFormat() != vl24RGB) {
            Converted.Assign(&Source);
            Converted.ConvertToPixelFormat(vl24RGB);
            Bitmap = &Converted;
        }
        const bool OneBit = Bitmap->GetPixelFormat() == vl1g;
        Params.BitsPerSample = OneBit ? 1 : 8;
        Params.SamplesPerPixel = OneBit ? 1 : 3;

        std::shared_ptr<TVLPDFStreamObject> Image = ImageObject(*Bitmap, Params, Progress);
        if (!Image) return;
        vlpdf_AddIndirectObject(Doc->Objects, Image);
        Doc->Images.push_back(Image);
        // Taken after the push, so names start at lm1. The content stream and the XObject entry
        // must use the same name, or the page would not find its picture.
        const std::string Name = "lm" + std::to_string(Doc->Images.size());

        int32_t W = 1, H = 1;
        VLFitResample(Bitmap->GetWidth(), Bitmap->GetHeight(), Params.PDF_PaperWidth, Params.PDF_PaperHeight, W, H);
        // PDF measures upwards from the bottom edge, so the offset puts the picture at the top
        // left. A fitted size of 595 by 400 on paper 842 high gives "595 0 0 400 0 442 cm".
        const std::string Text = "q\n" + std::to_string(W) + " 0 0 " + std::to_string(H) + " 0 " +
                                 std::to_string(Params.PDF_PaperHeight - H) + " cm\n/" + Name + " Do\nQ";
        auto Content = std::make_shared<TVLPDFStreamObject>(Text.data(), static_cast<int64_t>(Text.size()));
        vlpdf_AddIndirectObject(Doc->Objects, Content);
        Doc->Contents.push_back(Content);

        auto XObjects = std::static_pointer_cast<TVLPDFDictionaryObject>(Doc->Resources->Find("XObject"));
        XObjects->Add(Name, vlpdf_Ref(Image->ObjectNumber));

        auto MediaBox = std::make_shared<TVLPDFArrayObject>();
        for (int32_t v : {0, 0, Params.PDF_PaperWidth, Params.PDF_PaperHeight}) MediaBox->Items.push_back(vlpdf_Num(v));
        vlpdf_AddPage(Doc->Objects, Doc->Pages, Doc->Resources.get(), Content->ObjectNumber, MediaBox);
    } catch (const std::bad_alloc&) {
        // Objects added before the exception stay in the document; the caller learns of the
        // failure through Progress.
        Progress.Abort("not enough memory for the page");
    } catch (const plat::Exception& e) {
        Progress.Abort(e.what());
    }
}

void VLPDFClose(PVLPDFDoc& Doc, plat::TStream& Stream, TIOParamsVals& Params, std::atomic<bool>* Failed) {
    if (!Doc) return;
    // Built only now because Kids and Count need the complete set of pages.
    vlpdf_AddPageTree(Doc->Objects, Doc->Pages);
    auto Info = std::make_shared<TVLPDFDictionaryObject>();
    const std::pair<const char*, const std::string*> Texts[] = {
        {"Title", &Params.PDF_Title},       {"Author", &Params.PDF_Author},   {"Subject", &Params.PDF_Subject},
        {"Keywords", &Params.PDF_Keywords}, {"Creator", &Params.PDF_Creator}, {"Producer", &Params.PDF_Producer}};
    for (const auto& [Key, Text] : Texts)
        if (!Text->empty()) Info->Add(Key, vlpdf_Str(*Text));
    Info->Add("CreationDate", vlpdf_Str(CreationDate()));
    // The footer refers to the information dictionary by number, so it has to be in the list
    // before writing starts.
    vlpdf_AddIndirectObject(Doc->Objects, Info);
    try {
        vlpdf_WriteHeader(Stream);
        vlpdf_WriteIndirectObjects(Stream, Doc->Objects);
        vlpdf_WriteFooter(Stream, Doc->Objects, *Info);
    } catch (const plat::Exception&) {
        // A failed write is reported through this flag alone, without the exception's text, and
        // the document is released in either case.
        if (Failed) *Failed = true;
    }
    // Clears the caller's pointer, so closing a second time does nothing.
    Doc.reset();
}

void VLPDFSaveOneStep(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    PVLPDFDoc Doc = VLPDFCreate(Params);
    VLPDFSave(Doc.get(), Bitmap, Params, Progress);
    // Runs whatever VLPDFSave reported and also frees the document; the result is to be read from
    // Progress.
    VLPDFClose(Doc, Stream, Params, Progress.AbortFlag);
}

}  // namespace velbrin
