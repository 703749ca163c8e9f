// Format detection, picture information and frame counts of CQORImg.

#include "foundation/path.h"
#include "image/codec_table.h"
#include "image/data_source.h"
#include "image/img_io_support.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

const char* const kInvalidLoadFormat = "Error loading image. Invalid ImageFormat!";

}  // namespace

CFileFormatProviders* CQORImg::GetFileFormatProviders() {
    if (filterLibraryOwner_ != nullptr) return filterLibraryOwner_->GetFileFormatProviders();
    if (!fileFormatProviders_) fileFormatProviders_ = std::make_shared<CFileFormatProviders>();
    return fileFormatProviders_.get();
}

// ---- Detection ------------------------------------------------------------------------

int CQORImg::DetectFileFormatByExtension(const char* fileName, qorImgFormat* format) {
    *format = 0;
    String name(fileName);
    name.MakeUpper();
    String extension = GetExtensionPart(name);
    *format = GetFileFormatProviders()->GetProviderByExtension(extension.GetText(), 0)->GetFormat();
    return *format != 0 ? 1 : 0;
}

namespace {

// The built-in probes in their order from position 0 of source, those of formats
// without a signature only when signedOnly is false; the format of the first that
// accepts the data, or 0.
qorImgFormat ProbeInOrder(CQORImg& image, CDataSource& source, bool signedOnly) {
    int count = 0;
    const qorImgFormat* order = CBuiltInFormatRules::GetProbeOrder(&count);
    for (int i = 0; i < count; ++i) {
        if (signedOnly && !CBuiltInFormatRules::HasSignature(order[i])) continue;
        const CCodecEntryPoints* decoder = CBuiltInFormatRules::FindDecoder(order[i], image.GetGifEnabled());
        if (decoder == nullptr) continue;
        source.Seek(0, 0);
        if (decoder->probe(image, source)) return order[i];
    }
    return 0;
}

// What the content of a file says it is when its extension names no format
// (any probe), or names one whose decoder refuses the file (only a probe that
// recognises a signature); 0 when the file cannot be read or nothing accepts it.
// Nothing it runs into is raised: the caller keeps its own answer then. The probes
// run on a scratch image, so the header properties they set stay off image.
qorImgFormat FormatOfContent(CQORImg& image, const char* fileName, qorImgFormat byExtension) {
    try {
        CDataSource source;
        if (!source.OpenFile(fileName)) return 0;
        CQORImg scratch;
        scratch.SetGifEnabled(image.GetGifEnabled());
        if (byExtension != 0) {
            // A filter library's format, or one no built-in probe knows, stays as named.
            const CFileFormatProvider* provider = image.GetFileFormatProviders()->GetProviderByFormat(byExtension, 0);
            const CCodecEntryPoints* decoder = CBuiltInFormatRules::FindDecoder(byExtension, image.GetGifEnabled());
            if (provider->GetLoadMode() != kProviderBuiltIn || decoder == nullptr) return 0;
            source.Seek(0, 0);
            if (decoder->probe(scratch, source)) return 0;
        }
        return ProbeInOrder(scratch, source, byExtension != 0);
    } catch (...) {
        return 0;
    }
}

}  // namespace

int CQORImg::DetectFileFormat(CDataSource& source, qorImgFormat* format) {
    // The probes describe the data into the properties; the picture's own
    // transparency stays what it was.
    CPaletteTransparencyKept kept(*this);
    *format = ProbeInOrder(*this, source, false);
    return *format != 0 ? 1 : 0;
}

namespace {

// The content probe of the file and memory detections: any failure, a refusal by
// every probe included, becomes "Error detecting fileformat! " + the decoder text.
void ProbeContent(CQORImg& image, CDataSource& source, qorImgFormat* format) {
    try {
        if (!image.DetectFileFormat(source, format)) ThrowTextException("Error detecting FileFormat!");
    } catch (...) {
        *format = 0;
        ThrowJoined("Error detecting fileformat!", " ", GetDecoderErrorText());
    }
}

}  // namespace

void CQORImg::DetectFileFormatOfFile(const char* fileName, qorImgFormat* format) {
    qorImgFormat named = 0;
    DetectFileFormatsOfFile(fileName, format, &named);
}

void CQORImg::DetectFileFormatsOfFile(const char* fileName, qorImgFormat* format, qorImgFormat* named) {
    *format = 0;
    *named = 0;
    if (GetDetectByExtension() == 1) {
        // The extension names the format, unless it names none or the file's content
        // contradicts it (a download or export named for another format): then the
        // content decides. A damaged file of the named format keeps that format, so
        // that its decoder's error is the one reported.
        DetectFileFormatByExtension(fileName, format);
        const qorImgFormat content = FormatOfContent(*this, fileName, *format);
        if (content != 0 && *format != 0) *named = *format;
        if (content != 0) *format = content;
        if (*format == 0) ThrowTextException("Error detecting FileFormat!");
        return;
    }
    if (importExportFilterDlls_.IsFileFormatFromFile(fileName, format)) return;
    CDataSource source;
    if (!source.OpenFile(fileName)) ThrowOpenFileError(fileName);
    ProbeContent(*this, source, format);
}

void CQORImg::DetectFileFormatOfMemory(const void* data, int size, qorImgFormat* format) {
    *format = 0;
    if (importExportFilterDlls_.IsFileFormatFromMem(this, data, size, format)) return;
    CDataSource source;
    if (!source.OpenMemory(data, size)) ThrowTextException("Error assigning memory!");
    ProbeContent(*this, source, format);
}

// ---- Picture information ----------------------------------------------------------------

int CQORImg::ReadFileInfo(CDataSource& source, qorImgFormat format) {
    SetDllImageProperties(&GetProperties());
    const CCodecEntryPoints* decoder = CBuiltInFormatRules::FindDecoder(format, GetGifEnabled());
    if (decoder == nullptr) ThrowTextException(kInvalidLoadFormat);
    CImgFileInfo info;
    decoder->readInfo(*this, source, CBuiltInFormatRules::HasFrames(format) ? GetFrameIndex() : 0, &info);
    return 1;
}

namespace {

// Filter libraries are never asked: their formats end here with the decoder text.
void ReadInfoOrThrow(CQORImg& image, CDataSource& source, qorImgFormat format) {
    try {
        image.ReadFileInfo(source, format);
    } catch (...) {
        ThrowJoined("Error extracting fileinfo!", " ", GetDecoderErrorText());
    }
}

}  // namespace

void CQORImg::GetFileInfoOfFile(const char* fileName, qorImgFormat format) {
    if (IsUnknownFormat(format)) DetectFileFormatOfFile(fileName, &format);
    SetDllImageProperties(nullptr);
    ClearProperties();
    SetPropertyString("FILENAME", fileName != nullptr ? fileName : "");
    CDataSource source;
    if (!source.OpenFile(fileName)) ThrowOpenFileError(fileName);
    ReadInfoOrThrow(*this, source, format);
}

void CQORImg::GetFileInfoOfMemory(const void* data, int size, qorImgFormat format) {
    SetDllImageProperties(nullptr);
    ClearProperties();
    if (IsUnknownFormat(format)) DetectFileFormatOfMemory(data, size, &format);
    CDataSource source;
    if (!source.OpenMemory(data, size)) ThrowTextException("Error assigning memory!");
    ReadInfoOrThrow(*this, source, format);
}

// ---- Frame count ------------------------------------------------------------------------

int CQORImg::GetFrameCount(CDataSource& source, qorImgFormat format) {
    if (!CBuiltInFormatRules::HasFrames(format)) return 0;
    const CCodecEntryPoints* decoder = CBuiltInFormatRules::FindFrameCounter(format);
    if (decoder == nullptr) ThrowTextException(kInvalidLoadFormat);
    // A counter records what it reads of each frame; the picture's own
    // transparency stays what it was.
    CPaletteTransparencyKept kept(*this);
    return decoder->frameCount(*this, source);
}

namespace {

int CountFramesOrThrow(CQORImg& image, CDataSource& source, qorImgFormat format, const char* message) {
    try {
        return image.GetFrameCount(source, format);
    } catch (const CTextException& e) {
        ThrowJoined(message, " ", e.GetText());
    } catch (...) {
        ThrowJoined(message, " ", GetDecoderErrorText());
    }
}

}  // namespace

int CQORImg::GetFrameCountOfFile(const char* fileName, qorImgFormat format) {
    if (IsUnknownFormat(format)) DetectFileFormatOfFile(fileName, &format);
    CDataSource source(GetProgressNotification());
    if (!source.OpenFile(fileName)) ThrowOpenFileError(fileName);
    return CountFramesOrThrow(*this, source, format, "Error retrieving frame counter of the file!");
}

int CQORImg::GetFrameCountOfMemory(const void* data, int size, qorImgFormat format) {
    if (IsUnknownFormat(format)) DetectFileFormatOfMemory(data, size, &format);
    CDataSource source(GetProgressNotification());
    if (!source.OpenMemory(data, size)) ThrowTextException("Error assigning memory!");
    return CountFramesOrThrow(*this, source, format, "Error retrieving frame counter of the image!");
}

}  // namespace QOR
