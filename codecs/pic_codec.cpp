/*
 * Raises the codecs' prefixed errors and gives the decoder and encoder bases their entry
 * operations, which bind an image and then call the virtual method a derived codec supplies.
 * GetInfo, Decode and GetFrameCountOf run that method through MappingOutOfMemory, while a probe
 * turns any exception into the answer 0. The bound pointer is kept but not freed here, so the
 * image has to outlive the operation.
 */
#include "codecs/pic_codec.h"

#include <cstdio>
#include <new>

#include "foundation/text_exception.h"
#include "platform/global_memory.h"

namespace QOR {

namespace {

[[noreturn]] void ThrowCodecError(const char* prefix, int code, const char* text) {
    char message[kDecoderErrorTextMax];
    // The prefix counts towards the limit, so a long text loses its end and the message stays
    // terminated.
    snprintf(message, sizeof message, "%s%s", prefix, text != nullptr ? text : "");
    ThrowTextException(code, message);
}

}  // namespace

void ThrowDecoderError(int code, const char* text) { ThrowCodecError("Decoder error: ", code, text); }

void ThrowEncoderError(int code, const char* text) { ThrowCodecError("Encoder error: ", code, text); }

void AttachZeroedMask(CQORImg* image) {
    const int maskSize = image->GetWidth() * image->GetHeight();
    // GPTR memory comes zeroed, so pixels the decoder does not reach keep a mask value of 0.
    Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(maskSize));
    if (mask == nullptr) ThrowDecoderError(kCodecErrorOutOfMemory, "Out of memory for mask.");
    if (!image->AttachMask(mask, maskSize)) {
        // A refused block still belongs to this function and is freed before the throw; an
        // accepted one is left to the image.
        Platform::GlobalFree(mask);
        ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    }
}

// ---- Decoder ------------------------------------------------------------------------------

namespace {

// Runs one entry operation of a decoder; an allocation that failed in it becomes
// the codecs' own out-of-memory error.
template <typename F>
auto MappingOutOfMemory(F&& operation) -> decltype(operation()) {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        ThrowDecoderError(kCodecErrorOutOfMemory, kOutOfMemoryText);
    }
}

}  // namespace

CPicDecoder::CPicDecoder() { ClearDecoderErrorText(); }

int CPicDecoder::CanDecode(CQORImg* image, CDataSource& source) {
    image_ = image;
    // Needs no out-of-memory mapping, because Probe lets no exception out.
    return Probe(source);
}

int CPicDecoder::GetInfo(CQORImg* image, CDataSource& source, CImgFileInfo* info) {
    image_ = image;
    if (info != nullptr) *info = CImgFileInfo();
    return MappingOutOfMemory([&] { return ReadHeader(source, info); });
}

void CPicDecoder::Decode(CQORImg* image, CDataSource& source, int param) {
    image_ = image;
    // DecodeImage may write through its pointer, so it gets the address of a local.
    int copy = param;
    MappingOutOfMemory([&] { DecodeImage(source, &copy); });
}

void CPicDecoder::DecodeImage(CDataSource&, int*) {}

int CPicDecoder::Probe(CDataSource& source) {
    try {
        // The null info tells ReadHeader that only the answer is wanted.
        return ReadHeader(source, nullptr);
    } catch (...) {
        return 0;
    }
}

int CPicDecoder::GetFrameCount(CDataSource&) { return 1; }

int CPicDecoder::GetFrameCountOf(CQORImg* image, CDataSource& source) {
    image_ = image;
    return MappingOutOfMemory([&] { return GetFrameCount(source); });
}

CQORImg* CPicDecoder::GetImage() const {
    if (image_ == nullptr) ThrowTextException("CQORImg not assigned to decoder!");
    return image_;
}

// ---- Encoder ------------------------------------------------------------------------------

void CPicEncoder::Encode(CQORImg* image, CDataSource& target, int* written) {
    image_ = image;
    EncodeImage(target, written);
}

void CPicEncoder::EncodeMulti(CQORImg* image, CQORImg** images, int count, CDataSource& target, int flag,
                              int* written) {
    image_ = image;
    EncodeImages(images, count, target, flag, written);
}

}  // namespace QOR
