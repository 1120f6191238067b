// The picture as text: a byte-array constant, hexadecimal bytes or base64 of the saved picture,
// or the working picture drawn with characters.
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/core/vltext.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/finally.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/streams.h"

namespace velbrin {

namespace {

const char* const TextLineEnd = "\r\n";
// A line of byte entries is written once it is longer than this.
constexpr size_t TextLineWidth = 70;
// The characters of the drawing, from the darkest to the lightest.
const char TextRamp[] = "W@#*+:., ";

std::string Hex2(uint8_t Byte) {
    char s[3];
    std::snprintf(s, sizeof s, "%02X", Byte);
    return s;
}

// Entries of every byte but the last, written as lines of more than TextLineWidth characters
// each; what remains is left in Line.
void WriteEntries(const std::vector<uint8_t>& Bytes, const char* Prefix, const char* Indent, std::string& Line,
                  std::string& Out) {
    for (size_t i = 0; i + 1 < Bytes.size(); ++i) {
        Line += Prefix + Hex2(Bytes[i]) + ",";
        if (Line.size() > TextLineWidth) {
            Out += Indent + Line + TextLineEnd;
            Line.clear();
        }
    }
}

std::string PascalText(const std::vector<uint8_t>& Bytes, const std::string& Name) {
    const std::string size = Name + "_Size";
    std::string out = "const" + std::string(TextLineEnd);
    out += "  " + size + " = " + std::to_string(Bytes.size()) + ";" + TextLineEnd;
    out += "  " + Name + " : array [0.." + size + "-1] of byte = (" + TextLineEnd;
    std::string line;
    WriteEntries(Bytes, "$", "    ", line, out);
    out += "    " + line + "$" + Hex2(Bytes.back()) + ");" + TextLineEnd;
    return out;
}

std::string HexText(const std::vector<uint8_t>& Bytes) {
    std::string out = "\\\\ Size=" + std::to_string(Bytes.size()) + TextLineEnd;
    std::string line;
    WriteEntries(Bytes, "0x", "", line, out);
    out += line + "0x" + Hex2(Bytes.back()) + TextLineEnd;
    return out;
}

std::string Base64Text(plat::TMemoryStream& Saved) {
    plat::TMemoryStream encoded;
    Saved.SetPosition(0);
    VLencode64(Saved, encoded, 76);
    const char* text = static_cast<const char*>(encoded.Memory());
    std::string out;
    for (int64_t i = 0; i < encoded.Size(); ++i) {
        if (text[i] == '\n')
            out += TextLineEnd;
        else
            out += text[i];
    }
    return out;
}

std::string ASCIIArtText(TVLBitmap& Bitmap) {
    std::string out;
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = Bitmap.GetScanLine(y);  // blue, green, red
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + 3 * size_t(x);
            const int32_t grey = (p[2] * gRedToGrayCoef + p[1] * gGreenToGrayCoef + p[0] * gBlueToGrayCoef) / 100;
            int32_t index = grey * 9 / 255;
            if (index > 8) index = 8;
            if (index < 0) index = 0;
            out += TextRamp[index];
        }
        out += TextLineEnd;
    }
    return out;
}

}  // namespace

void TVelbrinIO::SaveToText(const std::string& FileName, int32_t ImageFormat, TVLTextFormat TextFormat) {
    std::string text;
    if (TextFormat == vltfPascal || TextFormat == vltfHEX || TextFormat == vltfBase64) {
        plat::TMemoryStream saved;
        {
            // The save runs here even in asynchronous mode: its stream lives only in this call.
            const std::thread::id before = FSyncThread.exchange(std::this_thread::get_id());
            plat::TFinally restore([&] { FSyncThread = before; });
            SaveToStream(saved, ImageFormat);
        }
        std::vector<uint8_t> bytes(size_t(saved.Size()));
        if (!bytes.empty()) {
            saved.SetPosition(0);
            saved.ReadBuffer(bytes.data(), int64_t(bytes.size()));
            std::string name = FileName;
            if (const size_t dot = name.find('.'); dot != std::string::npos) name[dot] = '_';
            if (TextFormat == vltfPascal)
                text = PascalText(bytes, name);
            else if (TextFormat == vltfHEX)
                text = HexText(bytes);
            else
                text = Base64Text(saved);
        }
    } else if (TextFormat == vltfASCIIArt) {
        TVLBitmap* bitmap = GetVLBitmap();
        if (bitmap && bitmap->GetPixelFormat() == vl24RGB) text = ASCIIArtText(*bitmap);
    }
    plat::TFinally named([&] { FParams->FileName = FileName; });
    plat::SafeReplaceFile(FileName, [&](plat::TStream& File) { File.WriteBuffer(text.data(), int64_t(text.size())); });
}

}  // namespace velbrin
