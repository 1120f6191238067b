#include "imaging/formats/png/pngbridge.h"

#include <utility>

#include "imaging/core/vlexceptionreason.h"

namespace velbrin {

namespace {

// Keeps the first failure's text.
void KeepError(TVLPngIO& IO, std::string Why) {
    if (IO.Error.empty()) IO.Error = std::move(Why);
}

[[noreturn]] void ErrorExit(png_structp Png, png_const_charp Message) {
    auto* IO = static_cast<TVLPngIO*>(png_get_error_ptr(Png));
    if (IO) KeepError(*IO, Message && *Message ? Message : "PNG data error");
    if (IO && IO->AbortFlag) *IO->AbortFlag = true;
    png_longjmp(Png, 1);
}

void Warning(png_structp, png_const_charp) {}

void ReadData(png_structp Png, png_bytep Data, size_t Length) {
    auto* IO = static_cast<TVLPngIO*>(png_get_io_ptr(Png));
    int64_t Got = -1;
    try {
        Got = IO->Stream->Read(Data, static_cast<int64_t>(Length));
    } catch (...) {
        KeepError(*IO, VLExceptionReason());
        Got = -1;
    }
    if (Got != static_cast<int64_t>(Length)) {
        KeepError(*IO, "unexpected end of data");
        IO->StreamEnded = true;
        png_error(Png, "Read Error");
    }
}

void WriteData(png_structp Png, png_bytep Data, size_t Length) {
    auto* IO = static_cast<TVLPngIO*>(png_get_io_ptr(Png));
    int64_t Put = -1;
    try {
        Put = IO->Stream->Write(Data, static_cast<int64_t>(Length));
    } catch (...) {
        KeepError(*IO, VLExceptionReason());
        Put = -1;
    }
    if (Put != static_cast<int64_t>(Length)) {
        KeepError(*IO, "the stream could not be written");
        if (IO->AbortFlag) *IO->AbortFlag = true;
    }
}

void Flush(png_structp) {}

}  // namespace

png_structp VLPngCreateRead(TVLPngIO& IO, png_infop& Info) {
    Info = nullptr;
    png_structp Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &IO, &ErrorExit, &Warning);
    if (!Png) return nullptr;
    Info = png_create_info_struct(Png);
    if (!Info) {
        png_destroy_read_struct(&Png, nullptr, nullptr);
        return nullptr;
    }
    png_set_read_fn(Png, &IO, &ReadData);
    return Png;
}

png_structp VLPngCreateWrite(TVLPngIO& IO, png_infop& Info) {
    Info = nullptr;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &IO, &ErrorExit, &Warning);
    if (!Png) return nullptr;
    Info = png_create_info_struct(Png);
    if (!Info) {
        png_destroy_write_struct(&Png, nullptr);
        return nullptr;
    }
    png_set_write_fn(Png, &IO, &WriteData, &Flush);
    return Png;
}

std::string VLLatin1ToUtf8(const char* Text, size_t Length) {
    std::string Out;
    Out.reserve(Length);
    for (size_t i = 0; i < Length; ++i) {
        const auto c = static_cast<uint8_t>(Text[i]);
        if (c < 0x80) {
            Out += static_cast<char>(c);
        } else {
            Out += static_cast<char>(0xC0 | (c >> 6));
            Out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return Out;
}

bool VLUtf8ToLatin1(const std::string& Text, std::string& Out) {
    Out.clear();
    for (size_t i = 0; i < Text.size(); ++i) {
        const auto c = static_cast<uint8_t>(Text[i]);
        if (c < 0x80) {
            Out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < Text.size() && (uint8_t(Text[i + 1]) & 0xC0) == 0x80) {
            Out += static_cast<char>(((c & 0x03) << 6) | (uint8_t(Text[i + 1]) & 0x3F));
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace velbrin
