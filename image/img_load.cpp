// Loading of CQORImg: from a file (at an offset), a memory block or a stream.

#include "image/codec_table.h"
#include "image/data_source.h"
#include "image/img_io_support.h"
#include "image/qor_img.h"
#include "image/url_download.h"

namespace QOR {

namespace {

const char* const kNoLoadProvider = "Error loading the file! No format provider found.";

// The provider that loads format: a built-in codec or a filter library.
CFileFormatProvider* RequireLoader(CQORImg& image, qorImgFormat format) {
    CFileFormatProvider* provider = image.GetFileFormatProviders()->GetProviderByFormat(format, 0);
    if (provider->GetFormat() == 0) ThrowTextException(kNoLoadProvider);
    int mode = provider->GetLoadMode();
    if (mode != kProviderBuiltIn && !IsFilterProviderMode(mode)) ThrowTextException(kNoLoadProvider);
    return provider;
}

// Runs a filter library's load; a failure (its answer 0 or the image's exception)
// clears the image, so no half-made picture stays behind, and raises
// "Error loading the file!; " + the library's text.
template <typename Load>
void LoadThroughFilter(CQORImg& image, Load load) {
    int result = 0;
    try {
        result = load();
    } catch (...) {
        image.Clear();
        throw;
    }
    if (result == 0) {
        image.Clear();
        ThrowJoined("Error loading the file!", "; ", image.GetImportExportFilterDlls().GetErrorText().GetText());
    }
}

}  // namespace

void CQORImg::Decode(CDataSource& source, qorImgFormat format) {
    SetDllImageProperties(&GetProperties());
    const CCodecEntryPoints* decoder = CBuiltInFormatRules::FindDecoder(format, GetGifEnabled());
    if (decoder == nullptr) ThrowTextException("Error loading image. Invalid ImageFormat!");
    const int frame = CBuiltInFormatRules::HasFrames(format) ? GetFrameIndex() : 0;
    // Of what the decoder records for each frame, the frame it decodes is the picture's.
    SetPictureFrame(frame);
    decoder->decode(*this, source, frame);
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
    qorImgFormat named = 0;
    if (IsUnknownFormat(format)) DetectFileFormatsOfFile(fileName, &format, &named);
    CFileFormatProvider* provider = RequireLoader(*this, format);
    IProgressNotification* sink = GetProgressNotification();

    if (IsFilterProviderMode(provider->GetLoadMode())) {
        if (GetFastThumbLoading() != 0 && (GetFastThumbWidth() == 0 || GetFastThumbHeight() == 0)) {
            ThrowTextException("To enable FastThumbLoading set the properties FastThumbWidth and FastThumbHeight!");
        }
        CImportExportFilterDlls& dlls = GetImportExportFilterDlls();
        dlls.SetFastThumbLoading(GetFastThumbLoading(), GetFastThumbWidth(), GetFastThumbHeight());
        NotifyBegin(sink);
        LoadThroughFilter(*this, [&] { return dlls.LoadFromFile(this, name, provider->GetLoadProvider()); });
        NotifyEnd(sink);
        SetLoadTime(timer.Milliseconds());
        SetFileName(name);
        return;
    }

    CDataSource source(sink);
    // An offset outside the file is refused rather than decoding from the start. A
    // file that holds nothing opened well: the failure says what it is.
    String failure = String("Error opening file '") + name + "'";
    BeginAndOpen(
        sink,
        [&] {
            if (source.OpenFileMapped(name)) return startOffset == 0 || source.Seek(startOffset, 0);
            if (source.OpenedEmptyFile()) failure = String("File '") + name + "' is empty!";
            return false;
        },
        failure);
    try {
        DecodeOrClear(*this, [&] { Decode(source, format); });
    } catch (const CTextException&) {
        // The content chose this format only because the extension's decoder had
        // refused the file, and a stranger's failure says nothing about it: the
        // extension's decoder has the last word, its error or, after all, a picture.
        if (named == 0) throw;
        ClearProperties();
        SetPropertyString("FILENAME", name);
        source.Seek(startOffset, 0);
        DecodeOrClear(*this, [&] { Decode(source, named); });
    }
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
    CFileFormatProvider* provider = RequireLoader(*this, format);
    IProgressNotification* sink = GetProgressNotification();

    if (IsFilterProviderMode(provider->GetLoadMode())) {
        CImportExportFilterDlls& dlls = GetImportExportFilterDlls();
        NotifyBegin(sink);
        LoadThroughFilter(*this, [&] { return dlls.LoadFromMemory(this, data, size, provider->GetLoadProvider()); });
        NotifyEnd(sink);
        SetLoadTime(timer.Milliseconds());
        return;
    }

    CDataSource source(sink);
    BeginAndOpen(sink, [&] { return source.OpenMemory(data, size); }, "Error assigning memory!");
    DecodeOrClear(*this, [&] { Decode(source, format); });
    NotifyEnd(sink);
    SetLoadTime(timer.Milliseconds());
}

void CQORImg::LoadFromStream(IStream* stream, qorImgFormat format) {
    CStreamMemory memory(stream);
    LoadFromMemory(memory.GetData(), memory.GetSize(), format);
}

int CQORImg::AddImportExportFilterDll(const char* dllFileName, const char* dependencyFolder) {
    int id = 0;
    if (!GetImportExportFilterDlls().Add(dllFileName, dependencyFolder, &id)) {
        ThrowTextException(GetImportExportFilterDlls().GetErrorText().GetText());
    }
    return id;
}

void CQORImg::LoadFromUrl(IQORWebRequestSp* request, const char* url, qorImgFormat format, int unused) {
    const std::string address = url != nullptr ? url : "";
    // Every failure names the URL, a password in it written as ***, and its reason
    // (a body that is no picture: the decoder's), without trailing blanks.
    const auto fail = [&](const char* reason) {
        Clear();
        std::string why = WithoutUrlPassword(reason != nullptr ? reason : "", address);
        while (!why.empty() && why.back() == ' ') why.pop_back();
        String failure;
        failure.Format("Error downloading the Url '%s'!", UrlWithoutPassword(address).c_str());
        ThrowJoined(failure.GetText(), " ", why.c_str());
    };
    CArraySimple<unsigned char> bytes;
    try {
        if (request == nullptr) ThrowTextException("No QORWebRequest object assigned!");
        CQORImgWebRequestThread download(request, address.c_str());
        download.Start();
        download.Wait();
        if (!download.GetErrorText().empty()) ThrowTextException(download.GetErrorText().c_str());
        // A download that delivered nothing is a failure, not an unchanged image.
        if (download.GetBody().GetSize() <= 0) ThrowTextException("No data received.");
        bytes = download.TakeBody();
    } catch (const CTextException& e) {
        fail(e.GetText());
    } catch (...) {
        fail(GetDecoderErrorText());
    }
    try {
        LoadFromMemory(bytes.GetData(), bytes.GetSize(), format);
    } catch (const CTextException& e) {
        fail(e.GetText());
    }
}

}  // namespace QOR
