// An OpenJPEG stream over a library stream: positions are counted from where the stream stood
// when the bridge was made, so a picture may sit in the middle of a larger stream.
#pragma once

#include <cstdint>
#include <string>

#include <openjpeg.h>

#include "platform/rtl/streams.h"

namespace velbrin {

class TJ2KStreamBridge {
public:
    // Input: reads from Stream's position to its end. Output: writes from its position.
    TJ2KStreamBridge(plat::TStream& Stream, bool Input);
    ~TJ2KStreamBridge();
    TJ2KStreamBridge(const TJ2KStreamBridge&) = delete;
    TJ2KStreamBridge& operator=(const TJ2KStreamBridge&) = delete;

    opj_stream_t* Handle() const { return FHandle; }
    // A write of the underlying stream failed (the encoder is then told so).
    bool WriteFailed() const { return FWriteFailed; }

    plat::TStream& Stream() { return FStream; }
    int64_t Start() const { return FStart; }
    bool Input() const { return FInput; }
    void SetWriteFailed() { FWriteFailed = true; }
    // The text of the first exception the stream raised (the codec sees only a failed call).
    const std::string& StreamFailure() const { return FStreamFailure; }
    void KeepStreamFailure(std::string Why) {
        if (FStreamFailure.empty()) FStreamFailure = std::move(Why);
    }

private:
    plat::TStream& FStream;
    int64_t FStart;
    bool FInput;
    bool FWriteFailed = false;
    std::string FStreamFailure;
    opj_stream_t* FHandle = nullptr;
};

// Routes the codec's error, warning and information messages into Error (the last error text);
// nothing reaches the console.
void J2KQuietCodec(opj_codec_t* Codec, std::string* Error);

}  // namespace velbrin
