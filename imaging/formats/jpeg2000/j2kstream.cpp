/*
 * Lets OpenJPEG, a C library, read and write through a plat::TStream. The bridge's constructor
 * registers the callbacks with the bridge itself as their user data, and each stream callback
 * turns that pointer back into the bridge to reach the stream. An exception must not pass through
 * the library's C frames, so these callbacks catch everything, keep the text in the bridge and
 * answer with a failure value.
 */
#include "imaging/formats/jpeg2000/j2kstream.h"

#include "imaging/core/vlexceptionreason.h"

namespace velbrin {

namespace {

TJ2KStreamBridge& Bridge(void* UserData) { return *static_cast<TJ2KStreamBridge*>(UserData); }

OPJ_SIZE_T ReadFn(void* Buffer, OPJ_SIZE_T Count, void* UserData) {
    TJ2KStreamBridge& B = Bridge(UserData);
    try {
        const int64_t Got = B.Stream().Read(Buffer, static_cast<int64_t>(Count));
        // OpenJPEG takes -1, not 0, as the end of the data, so an empty read gets the same answer
        // as a failed one.
        return Got > 0 ? static_cast<OPJ_SIZE_T>(Got) : static_cast<OPJ_SIZE_T>(-1);
    } catch (...) {
        B.KeepStreamFailure(VLExceptionReason());
        return static_cast<OPJ_SIZE_T>(-1);
    }
}

OPJ_SIZE_T WriteFn(void* Buffer, OPJ_SIZE_T Count, void* UserData) {
    TJ2KStreamBridge& B = Bridge(UserData);
    try {
        const int64_t Put = B.Stream().Write(Buffer, static_cast<int64_t>(Count));
        if (Put == static_cast<int64_t>(Count)) return Count;
    } catch (...) {
        B.KeepStreamFailure(VLExceptionReason());
    }
    // Reached by a short write as well as by an exception; a short write leaves no failure text.
    B.SetWriteFailed();
    return static_cast<OPJ_SIZE_T>(-1);
}

OPJ_OFF_T SkipFn(OPJ_OFF_T Count, void* UserData) {
    TJ2KStreamBridge& B = Bridge(UserData);
    try {
        const int64_t From = B.Stream().Position();
        int64_t To = From + Count;
        if (To < B.Start()) return -1;
        // Reading: a skip past the end stops at the end (the decoder then sees the short read).
        const int64_t Size = B.Input() ? B.Stream().Size() : 0;
        // With Size 150, a skip of 20 from 140 stops at 150 and answers 10; from 160, already past
        // the end, it stays there and answers 0.
        if (B.Input() && To > Size) To = Size > From ? Size : From;
        B.Stream().SetPosition(To);
        return To - From;
    } catch (...) {
        B.KeepStreamFailure(VLExceptionReason());
        return -1;
    }
}

OPJ_BOOL SeekFn(OPJ_OFF_T Offset, void* UserData) {
    TJ2KStreamBridge& B = Bridge(UserData);
    try {
        if (Offset < 0) return OPJ_FALSE;
        B.Stream().SetPosition(B.Start() + Offset);
        return OPJ_TRUE;
    } catch (...) {
        B.KeepStreamFailure(VLExceptionReason());
        return OPJ_FALSE;
    }
}

void ErrorFn(const char* Message, void* UserData) {
    if (UserData != nullptr && Message != nullptr) {
        std::string& Text = *static_cast<std::string*>(UserData);
        Text = Message;
        while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r')) Text.pop_back();
    }
}

void SilentFn(const char*, void*) {}

}  // namespace

TJ2KStreamBridge::TJ2KStreamBridge(plat::TStream& Stream, bool Input)
    : FStream(Stream), FStart(Stream.Position()), FInput(Input) {
    FHandle = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, Input ? OPJ_TRUE : OPJ_FALSE);
    // The library keeps this pointer, so the bridge must outlive every use of the handle; the null
    // free function leaves the bridge's lifetime to its owner.
    opj_stream_set_user_data(FHandle, this, nullptr);
    if (Input) {
        const int64_t Left = Stream.Size() - FStart;
        opj_stream_set_user_data_length(FHandle, static_cast<OPJ_UINT64>(Left > 0 ? Left : 0));
        opj_stream_set_read_function(FHandle, &ReadFn);
    } else {
        opj_stream_set_write_function(FHandle, &WriteFn);
    }
    opj_stream_set_skip_function(FHandle, &SkipFn);
    opj_stream_set_seek_function(FHandle, &SeekFn);
}

TJ2KStreamBridge::~TJ2KStreamBridge() { opj_stream_destroy(FHandle); }

void J2KQuietCodec(opj_codec_t* Codec, std::string* Error) {
    // Error may be null: ErrorFn then drops the message. Otherwise the string must live as long as
    // the codec can report into it.
    opj_set_error_handler(Codec, &ErrorFn, Error);
    opj_set_warning_handler(Codec, &SilentFn, nullptr);
    opj_set_info_handler(Codec, &SilentFn, nullptr);
}

}  // namespace velbrin
