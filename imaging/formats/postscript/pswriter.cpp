/*
 * Turns bitmaps into pages of a PostScript document, building each page completely in memory
 * before its first byte goes out. The document record carries two stream positions between calls:
 * the line with the page count, which is rewritten after each page, and the place where the next
 * page or the trailer goes. The stream must therefore be seekable, and the same one has to be
 * passed from creation to close. Each picture becomes one or more ASCII85 blocks, preceded by the
 * operators that make the interpreter read them back from the file itself.
 */
#include "imaging/formats/postscript/pswriter.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/core/vlgeometry.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/core/vltext.h"
#include "imaging/formats/postscript/pagecoding.h"
#include "imaging/formats/postscript/psencoders.h"
#include "platform/rtl/datetime.h"

namespace velbrin {

namespace {

// "%%Pages: " and the count left-aligned in 6 characters.
std::string PagesLine(int32_t Count) {
    // The padding keeps the line equally long for counts up to 999999, so rewriting it in place
    // neither runs into the bounding box line nor leaves old digits behind: 12 becomes "12" and
    // four spaces.
    std::string n = std::to_string(Count);
    if (n.size() < 6) n.append(6 - n.size(), ' ');
    return "%%Pages: " + n;
}

// The current date and time as "ddd mmm dd hh:nn:ss yyyy" with English names, whatever the
// locale: DSC readers expect them.
std::string CreationDate() {
    static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const plat::TDateTime t = plat::Now();
    int y, mo, d, h, mi, s, ms;
    plat::DecodeDateTime(t, y, mo, d, h, mi, s, ms);
    char Buf[64];
    // Both indexes wrap into their tables: a DayOfWeek of 1 gives (1 + 6) % 7 = 0, "Sun", and
    // month 1 gives (1 + 11) % 12 = 0, "Jan".
    std::snprintf(Buf, sizeof Buf, "%s %s %02d %02d:%02d:%02d %04d", Days[(plat::DayOfWeek(t) + 6) % 7],
                  Months[(mo + 11) % 12], d, h, mi, s, y);
    return Buf;
}

// ASCII85 text of a byte block appended to Text; N counts the group characters.
void AppendASCII85(std::vector<uint8_t>& Text, const uint8_t* Data, int64_t Size, int32_t& N) {
    // The old end is kept as an offset because the resize may move the buffer. Text first grows to
    // the upper bound and is then cut to what was written, so blocks follow each other without
    // gaps. Size is narrowed to 32 bits here, which is why callers hold their data to MaxBlock.
    const size_t At = Text.size();
    Text.resize(At + static_cast<size_t>(VLASCII85EncodeBound(Size)));
    const uint8_t* Src = Data;
    uint8_t* Dst = Text.data() + At;
    const int32_t Written = VLASCII85EncodeBlock(Src, static_cast<int32_t>(Size), Dst, N);
    Text.resize(At + static_cast<size_t>(Written));
}

// Run-length data of a byte block, then its ASCII85 text, appended to Text.
void AppendRunLengthASCII85(std::vector<uint8_t>& Text, const uint8_t* Data, int64_t Size, int32_t& N) {
    // Each call yields a closed unit, with its own run-length end mark and its own "~>", so a
    // reader has to open a new pair of filters for each call's output.
    std::vector<uint8_t> Coded(static_cast<size_t>(VLPSRunLengthBound(Size)));
    const int32_t Len = VLPSRunLengthEncode(Data, static_cast<int32_t>(Size), Coded.data());
    AppendASCII85(Text, Coded.data(), Len, N);
}

// Refuses the page with Why; answers false.
bool Abort(TProgressRec& Progress, std::string_view Why) {
    Progress.Abort(Why);
    return false;
}

// The most bytes a page codes: their run-length and ASCII85 text still fits the 32-bit counts.
constexpr int64_t MaxBlock = int64_t(1) << 29;

// Writes one page; false (the abort flag set) when its picture could not be coded.
bool WritePage(plat::TStream& Stream, TVLBitmap& Source, TProgressRec& Progress, TIOParamsVals& Params,
               int32_t PageNumber) {
    // Conversion works on a copy, so the caller's bitmap keeps its format. After this block Bitmap
    // is either vl1g or vl24RGB, and the rest of the function relies on there being just these two
    // cases.
    TVLBitmap Converted;
    TVLBitmap* Bitmap = &Source;
    const TVLPixelFormat Format = Source.GetPixelFormat();
    if (Format != vl1g && Format != vl24RGB) {
        Converted.Assign(&Source);
        Converted.ConvertToPixelFormat(vl24RGB);
        Bitmap = &Converted;
    }
    const bool OneBit = Bitmap->GetPixelFormat() == vl1g;
    const int32_t w = Bitmap->GetWidth();
    const int32_t h = Bitmap->GetHeight();
    int32_t W = 1, H = 1;
    VLFitResample(w, h, Params.PS_PaperWidth, Params.PS_PaperHeight, W, H);

    // These are set before the size checks, so they change even when the page is refused.
    Params.BitsPerSample = OneBit ? 1 : 8;
    Params.SamplesPerPixel = OneBit ? 1 : 3;

    // The coded data and the lines that read them.
    std::vector<uint8_t> Data;
    // One counter runs through all blocks of the page: the appends add to it and do not reset it.
    int32_t N = 0;
    std::vector<std::string> Reading;
    std::string Op;
    if (OneBit) {
        Op = "image";
        TIOPSCompression Coding = Params.PS_Compression;
        if (Coding == ioPS_JPEG) Coding = ioPS_G3FAX2D;  // no JPEG of 1-bit data
        if (Coding == ioPS_RLE) {
            // The packed size is known in advance, so an oversized page is refused before its rows
            // are built.
            if (VLPackedRowLen(w) * h > MaxBlock) return Abort(Progress, "the page's data exceed a PostScript block");
            const std::vector<uint8_t> Rows = VLPackedRows(*Bitmap, Progress);
            AppendRunLengthASCII85(Data, Rows.data(), static_cast<int64_t>(Rows.size()), N);
            Reading.push_back("currentfile /ASCII85Decode filter /RunLengthDecode filter");
        } else {
            // The length of fax data is known only after coding, so here the limit is tested on
            // the result.
            const std::vector<uint8_t> Coded = VLFaxCodedRows(*Bitmap, Coding == ioPS_G4FAX, Progress);
            if (static_cast<int64_t>(Coded.size()) > MaxBlock)
                return Abort(Progress, "the page's data exceed a PostScript block");
            AppendASCII85(Data, Coded.data(), static_cast<int64_t>(Coded.size()), N);
            // K chooses the fax scheme: -1 is Group 4, a positive value Group 3 with
            // two-dimensional lines. With EndOfBlock false the decoder stops after the number of
            // Rows, so that number must equal the rows coded.
            Reading.push_back(std::string("currentfile /ASCII85Decode filter << /K ") +
                              (Coding == ioPS_G4FAX ? "-1" : "1") + " /BlackIs1 true /Columns " + std::to_string(w) +
                              " /Rows " + std::to_string(h) +
                              " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >>"
                              " /CCITTFaxDecode filter");
        }
    } else if (Params.PS_Compression == ioPS_JPEG) {
        Op = "colorimage";
        // Set by the coder and needed for the operands of colorimage: "false" announces a single
        // data source, and the number is the count of components the JPEG delivers.
        bool Grey = false;
        const std::vector<uint8_t> Coded = VLJpegCoded(*Bitmap, Params, Progress, Grey);
        if (Coded.empty()) return Abort(Progress, "JPEG coding of the page failed");
        if (static_cast<int64_t>(Coded.size()) > MaxBlock)
            return Abort(Progress, "the page's data exceed a PostScript block");
        AppendASCII85(Data, Coded.data(), static_cast<int64_t>(Coded.size()), N);
        Reading.push_back("currentfile /ASCII85Decode filter << >> /DCTDecode filter");
        // A grey JPEG delivers one sample a pixel.
        Reading.push_back(Grey ? "false 1" : "false 3");
    } else {
        Op = "colorimage";
        if (int64_t(w) * h * 3 > MaxBlock) return Abort(Progress, "the page's data exceed a PostScript block");
        const std::string Len = std::to_string(w);
        // colorimage gets three procedures, each reading one row of one channel into its own
        // string of w bytes. Each call opens fresh filters on the current file, so the data must
        // come as separately closed blocks in the order red, green, blue for each row.
        Reading.push_back("/rstr " + Len + " string def");
        Reading.push_back("/gstr " + Len + " string def");
        Reading.push_back("/bstr " + Len + " string def");
        for (const char* Name : {"rstr", "gstr", "bstr"})
            Reading.push_back(std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + Name +
                              " readstring pop}");
        Reading.push_back("true 3");
        std::vector<uint8_t> Channel(static_cast<size_t>(w));
        Progress.PercentPerStep = h > 0 ? 100.0 / h : 0;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* Row = Bitmap->GetScanLine(y);  // blue, green, red
            // The rows hold blue, green, red, so counting down from 2 gives red first, as the
            // procedures above expect. For pixel 1, red is byte 3 * 1 + 2 = 5.
            for (int32_t c = 2; c >= 0; --c) {
                for (int32_t x = 0; x < w; ++x) Channel[x] = Row[3 * x + c];
                AppendRunLengthASCII85(Data, Channel.data(), w, N);
            }
            VLReportRow(Progress, y);
        }
    }

    // Nothing has been written up to here, so each refusal above leaves the stream's contents as
    // they were.
    std::string Head;
    auto Line = [&Head](const std::string& S) { Head += S + "\r\n"; };
    Line("%%Page: " + std::to_string(PageNumber) + " " + std::to_string(PageNumber));
    // The origin moves to the top left of the paper and the negative vertical scale makes y run
    // downwards, so the first bitmap row ends up on top. The image matrix then maps the unit
    // square onto w by h samples.
    Line("0 " + std::to_string(Params.PS_PaperHeight) + " translate");
    Line(std::to_string(W) + " -" + std::to_string(H) + " scale");
    Line(std::to_string(w) + " " + std::to_string(h) + " " + (OneBit ? "1" : "8"));
    Line("[ " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 ]");
    for (const std::string& S : Reading) Line(S);
    Line("%%BeginData:      " + std::to_string(N) + " ASCII Bytes");
    Line(Op);
    SafeStreamWrite(Stream, Progress.AbortFlag, Head.data(), static_cast<int64_t>(Head.size()));
    SafeStreamWrite(Stream, Progress.AbortFlag, Data.data(), static_cast<int64_t>(Data.size()));
    VLWriteStrLn(Stream, "%%EndData", Progress.AbortFlag);
    VLWriteStrLn(Stream, "showpage", Progress.AbortFlag);
    return true;
}

}  // namespace

PVLPostScriptDoc VLPostScriptCreate(plat::TStream& Stream, TIOParamsVals& Params, std::atomic<bool>* Failed) {
    auto Doc = std::make_unique<TVLPostScriptDoc>();
    VLWriteStrLn(Stream, "%!PS-Adobe-3.0", Failed);
    VLWriteStrLn(Stream, "%%Creator: Velbrin by Carrowby", Failed);
    // A line break inside the title would end the comment and turn the remainder into program
    // text, hence the removal of control characters.
    VLWriteStrLn(Stream, "%%Title: " + VLRemoveCtrlChars(Params.PS_Title), Failed);
    VLWriteStrLn(Stream, "%%CreationDate: " + CreationDate(), Failed);
    VLWriteStrLn(Stream, "%%DocumentData: Clean7Bit", Failed);
    VLWriteStrLn(Stream, "%%LanguageLevel: 2", Failed);
    // Taken before the line is written, since saving a page comes back here to overwrite it.
    Doc->PagesLinePos = Stream.Position();
    VLWriteStrLn(Stream, PagesLine(0), Failed);
    VLWriteStrLn(Stream,
                 "%%BoundingBox: 0 0 " + std::to_string(Params.PS_PaperWidth - 1) + " " +
                     std::to_string(Params.PS_PaperHeight - 1),
                 Failed);
    VLWriteStrLn(Stream, "%%EndComments", Failed);
    VLWriteStrLn(Stream, "%%BeginProlog", Failed);
    // This dictionary receives the row strings that colour pages define; the "end" written on
    // closing takes it off the stack again.
    VLWriteStrLn(Stream, "10 dict begin", Failed);
    VLWriteStrLn(Stream, "%%EndProlog", Failed);
    Doc->PagePos = Stream.Position();
    return Doc;
}

void VLPostScriptSave(TVLPostScriptDoc* Doc, plat::TStream& Stream, TVLBitmap& Bitmap, TProgressRec& Progress,
                      TIOParamsVals& Params) {
    if (Doc == nullptr || Bitmap.GetWidth() < 1 || Bitmap.GetHeight() < 1) {
        Progress.Abort(Doc == nullptr ? "no PostScript document open" : "no picture to save");
        return;
    }
    // The page first: the count is raised only for a page that was written.
    Stream.SetPosition(Doc->PagePos);
    // On a refusal or lack of memory PagePos and PageCount stay unchanged, so the next page starts
    // at the same place and gets the same number.
    try {
        if (!WritePage(Stream, Bitmap, Progress, Params, Doc->PageCount + 1)) return;
    } catch (const std::bad_alloc&) {
        Progress.Abort("not enough memory for the page");
        return;
    }
    Doc->PagePos = Stream.Position();
    ++Doc->PageCount;
    // The count line is rewritten and the stream returns to the end of the page, so the caller
    // finds it standing where the next output belongs.
    Stream.SetPosition(Doc->PagesLinePos);
    VLWriteStrLn(Stream, PagesLine(Doc->PageCount), Progress.AbortFlag);
    Stream.SetPosition(Doc->PagePos);
}

// The trailer goes to the recorded position, wherever the stream stands at the time of the call.
void VLPostScriptClose(PVLPostScriptDoc& Doc, plat::TStream& Stream, std::atomic<bool>* Failed) {
    if (!Doc) return;
    Stream.SetPosition(Doc->PagePos);
    VLWriteStrLn(Stream, "%%Trailer", Failed);
    VLWriteStrLn(Stream, "end", Failed);
    VLWriteStrLn(Stream, "%%EOF", Failed);
    Doc.reset();
}

// Closing also follows a save that was refused, which leaves a complete document whose page count
// is 0.
void VLPostScriptSaveOneStep(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    PVLPostScriptDoc Doc = VLPostScriptCreate(Stream, Params, Progress.AbortFlag);
    VLPostScriptSave(Doc.get(), Stream, Bitmap, Progress, Params);
    VLPostScriptClose(Doc, Stream, Progress.AbortFlag);
}

}  // namespace velbrin
