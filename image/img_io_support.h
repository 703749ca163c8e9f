#pragma once
// Small pieces shared by the image's detection, load and save paths.

#include <cstdint>

#include "foundation/global_lock.h"
#include "foundation/string.h"
#include "foundation/text_exception.h"
#include "image/codec_table.h"
#include "objects/progress_notification.h"
#include "platform/clock.h"
#include "platform/ole_stream.h"

namespace QOR {

// "Error opening file '<name>'".
[[noreturn]] inline void ThrowOpenFileError(const char* fileName) {
    ThrowTextException((String("Error opening file '") + (fileName != nullptr ? fileName : "") + "'").GetText());
}

// Raises head + separator + tail (the joins of the failure messages: " " on the
// load paths, "; " on the save paths).
[[noreturn]] inline void ThrowJoined(const char* head, const char* separator, const char* tail) {
    ThrowTextException((String(head) + separator + (tail != nullptr ? tail : "")).GetText());
}

// Runs decode() into image; a failure clears the image and raises a code-0
// exception: a CTextException's own text, or "Error loading the file! " + the
// decoder's text.
template <typename Image, typename Decode>
void DecodeOrClear(Image& image, Decode decode) {
    try {
        decode();
    } catch (const CTextException& e) {
        image.Clear();
        ThrowTextException(e.GetText());
    } catch (...) {
        image.Clear();
        ThrowJoined("Error loading the file!", " ", GetDecoderErrorText());
    }
}

// Milliseconds since construction, by the tick count.
class CElapsedTimer {
public:
    CElapsedTimer() : start_(Platform::GetTickCount()) {}
    int Milliseconds() const { return static_cast<int>(Platform::GetTickCount() - start_); }

private:
    uint32_t start_;
};

// The sink's Begin and End, for a sink that may be null.
inline void NotifyBegin(IProgressNotification* sink) {
    if (sink != nullptr) sink->Begin();
}
inline void NotifyEnd(IProgressNotification* sink) {
    if (sink != nullptr) sink->End();
}

// Sends Begin, then runs open(); when it answers false, sends End and raises message.
template <typename Open>
void BeginAndOpen(IProgressNotification* sink, Open open, const String& message) {
    NotifyBegin(sink);
    if (!open()) {
        NotifyEnd(sink);
        ThrowTextException(message.GetText());
    }
}

// The global memory block under a stream, locked for the object's life, and the
// stream's size (its low 32 bits): "Error accessing stream!", "Can't lock memory!".
// A stream larger than its block (a block its owner shrank under it) is refused:
// its bytes past the block's end are nowhere.
class CStreamMemory {
public:
    explicit CStreamMemory(Platform::IStream* stream) {
        Platform::HGLOBAL block = nullptr;
        Platform::GetHGlobalFromStream(stream, &block);
        if (block == nullptr) ThrowTextException("Error accessing stream!");
        if (lock_.Lock(block) == nullptr) ThrowTextException("Can't lock memory!");
        Platform::STATSTG stat;
        if (Platform::Failed(stream->Stat(&stat, Platform::STATFLAG_NONAME)) ||
            stat.cbSize > Platform::GlobalSize(block))
            ThrowTextException("Error accessing stream!");
        size_ = static_cast<int>(static_cast<uint32_t>(stat.cbSize));
    }
    void* GetData() const { return lock_.GetPointer(); }
    int GetSize() const { return size_; }

private:
    CGlobalLock lock_;
    int size_ = 0;
};

}  // namespace QOR
