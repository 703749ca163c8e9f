// Loading of CQORImg: from a file (at an offset), a memory block or a stream.

#include "image/codec_table.h"
#include "image/data_source.h"
#include "image/img_io_support.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

const char* const kNoLoadProvider = "Error loading the file! No format provider found.";

// The provider that loads format through a built-in codec. Filter libraries load
// only once the library loader binds them; until then their formats have no
// usable provider either.
void RequireBuiltInLoader(CQORImg& image, qorImgFormat format) {
    CFileFormatProvider* provider = image.GetFileFormatProviders()->GetProviderByFormat(format, 0);
    if (provider->GetFormat() == 0 || provider->GetLoadMode() != kProviderBuiltIn) ThrowTextException(kNoLoadProvider);
}

// Decodes into image; a failure clears the image and raises a code-0 exception: a
// CTextException's own text, or "Error loading the file! " + the decoder text.
void DecodeOrClear(CQORImg& image, CDataSource& source, qorImgFormat format) {
    try {
        image.Decode(source, format);
    } catch (const CTextException& e) {
        image.Clear();
        ThrowTextException(e.GetText());
    } catch (...) {
        image.Clear();
        ThrowJoined("Error loading the file!", " ", GetDecoderErrorText());
    }
}

}  // namespace

void CQORImg::Decode(CDataSource& source, qorImgFormat format) {
    SetDllImageProperties(&GetProperties());
    const CCodecEntryPoints* decoder = CBuiltInFormatRules::FindDecoder(format, GetGifEnabled());
    if (decoder == nullptr) ThrowTextException("Error loading image. Invalid ImageFormat!");
    decoder->decode(*this, source, CBuiltInFormatRules::HasFrames(format) ? GetFrameIndex() : 0);
}

void CQORImg::LoadFromFile(const char* fileName, qorImgFormat format) { LoadFromFileAt(fileName, format, 0); }

void CQORImg::LoadFromFileAt(const char* fileName, qorImgFormat format, int startOffset) {
    const char* name = fileName != nullptr ? fileName : "";
    Clear();
    SetDllImageProperties(nullptr);
    ClearProperties();
    SetPropertyString("FILENAME", name);
    SetLoadTime(0);
    CElapsedTimer timer;
    if (IsUnknownFormat(format)) DetectFileFormatOfFile(fileName, &format);
    RequireBuiltInLoader(*this, format);

    IProgressNotification* sink = GetProgressNotification();
    CDataSource source(sink);
    // An offset outside the file is refused rather than decoding from the start.
    BeginAndOpen(
        sink, [&] { return source.OpenFileMapped(name) && (startOffset == 0 || source.Seek(startOffset, 0)); },
        String("Error opening file '") + name + "'");
    DecodeOrClear(*this, source, format);
    NotifyEnd(sink);
    SetLoadTime(timer.Milliseconds());
    SetFileName(name);
}

void CQORImg::LoadFromMemory(const void* data, int size, qorImgFormat format) {
    Clear();
    SetDllImageProperties(nullptr);
    ClearProperties();
    SetLoadTime(0);
    CElapsedTimer timer;
    if (IsUnknownFormat(format)) DetectFileFormatOfMemory(data, size, &format);
    RequireBuiltInLoader(*this, format);

    IProgressNotification* sink = GetProgressNotification();
    CDataSource source(sink);
    BeginAndOpen(sink, [&] { return source.OpenMemory(data, size); }, "Error assigning memory!");
    DecodeOrClear(*this, source, format);
    NotifyEnd(sink);
    SetLoadTime(timer.Milliseconds());
}

void CQORImg::LoadFromStream(IStream* stream, qorImgFormat format) {
    CStreamMemory memory(stream);
    LoadFromMemory(memory.GetData(), memory.GetSize(), format);
}

}  // namespace QOR
