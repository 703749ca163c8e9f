// Format detection, picture information and frame counts of CQORImg.

#include "foundation/path.h"
#include "image/codec_table.h"
#include "image/data_source.h"
#include "image/img_io_support.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

const char* const kInvalidLoadFormat = "Error loading image. Invalid ImageFormat!";

}  // namespace

CFileFormatProviders* CQORImg::GetFileFormatProviders() {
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

int CQORImg::DetectFileFormat(CDataSource& source, qorImgFormat* format) {
    *format = 0;
    int count = 0;
    const qorImgFormat* order = CBuiltInFormatRules::GetProbeOrder(&count);
    for (int i = 0; i < count; ++i) {
        const CCodecEntryPoints* decoder = CBuiltInFormatRules::FindDecoder(order[i], GetGifEnabled());
        if (decoder == nullptr) continue;
        source.Seek(0, 0);
        if (decoder->probe(*this, source)) {
            *format = order[i];
            return 1;
        }
    }
    return 0;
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
    *format = 0;
    if (GetDetectByExtension() == 1) {
        if (!DetectFileFormatByExtension(fileName, format)) ThrowTextException("Error detecting FileFormat!");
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
