// Saving of CQORImg: one image to a file, a memory block or a stream, and several
// images as the pages of one file or block.

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "foundation/path.h"
#include "image/codec_table.h"
#include "image/data_source.h"
#include "image/img_io_support.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "image/save_contents.h"
#include "platform/file_replacement.h"

namespace QOR {

namespace {

const char* const kNoSaveProvider = "Error saving the image! No format provider found.";

// The refusal of a save of a format the built-in codecs read but never write;
// null for the others.
const char* ReadOnlyFormatText(qorImgFormat format) {
    const CBuiltInFormatRule* rule = CBuiltInFormatRules::Find(format);
    if (rule == nullptr || !rule->decodes || rule->encodes) return nullptr;
    switch (format) {
        case qorImgFormatIco:
        case qorImgFormatCur: return "Error saving the image! ICO and CUR files are read only: no format provider saves them.";
        case qorImgFormatPict: return "Error saving the image! PICT files are read only: no format provider saves them.";
        default: return "Error saving the image! The format is read only: no format provider saves it.";
    }
}

// Refuses the unknown ids, then any format that neither a built-in codec nor a
// filter library saves (naming a format that is read only as such).
CFileFormatProvider* RequireSaver(CQORImg& image, qorImgFormat format) {
    if (IsUnknownFormat(format)) ThrowTextException("Invalid Imageformat!");
    CFileFormatProvider* provider = image.GetFileFormatProviders()->GetProviderByFormat(format, 0);
    int mode = provider->GetSaveMode();
    if (provider->GetFormat() == 0 || (mode != kProviderBuiltIn && !IsFilterProviderMode(mode))) {
        const char* readOnly = ReadOnlyFormatText(format);
        ThrowTextException(readOnly != nullptr ? readOnly : kNoSaveProvider);
    }
    return provider;
}

const char* const kNoImageData = "No imagedata available";

// Whether every page of a multi-page save is there and has pixels (a null array
// holds no page).
bool AllPagesHavePixels(CQORImg* const* images, int count) {
    if (count > 0 && images == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        if (images[i] == nullptr || !images[i]->IsValid()) return false;
    }
    return true;
}

// Refuses an image without pixels (never made, cleared, or its block detached)
// before anything is converted, opened or written: head + "; " + "No imagedata
// available", joined like the save paths' other failures.
void RequirePixels(const CQORImg& image, const String& head) {
    if (!image.IsValid()) ThrowJoined(head.GetText(), "; ", kNoImageData);
}

void RequirePages(CQORImg* const* images, int count, const String& head) {
    if (!AllPagesHavePixels(images, count)) ThrowJoined(head.GetText(), "; ", kNoImageData);
}

// Runs write; a failure raises its CTextException's text, or otherMessage, joined
// with "; " to the decoder error text.
template <typename F>
void WriteOrThrow(F write, const char* otherMessage) {
    try {
        write();
    } catch (const CTextException& e) {
        ThrowJoined(e.GetText(), "; ", GetDecoderErrorText());
    } catch (...) {
        ThrowJoined(otherMessage, "; ", GetDecoderErrorText());
    }
}

// Runs write into target, a block in memory, as WriteOrThrow does; a block of
// the caller's (of blockSize bytes) that had no room left for the picture says
// so in place of the encoder's write error.
template <typename F>
void WriteIntoMemoryOrThrow(CDataSource& target, int blockSize, F write, const char* otherMessage) {
    try {
        WriteOrThrow(write, otherMessage);
    } catch (const CTextException&) {
        if (!target.BlockWasFull()) throw;
        String text;
        text.Format("Error saving to memory! The block of %d bytes is too small for the picture.", blockSize);
        ThrowJoined(text.GetText(), "; ", GetDecoderErrorText());
    }
}

// Opens target on the caller's block, or (growing) on memory of its own.
int OpenMemoryTarget(CDataSource& target, void* buffer, int bufferSize, bool growing) {
    return growing ? target.OpenGrowingBlock() : target.OpenMemoryForWrite(buffer, bufferSize);
}

// The block a filter library saves a picture into when the caller names none:
// the raw pixels with room for the worst expansion of the codings (LZW, JPEG,
// CCITT, rows with a byte of their own) and for what is written beside them (a
// kept profile among it). A picture with a mask or palette transparency may be
// written as colour and alpha, four bytes a pixel (eight beside 48-bit colour),
// however few its own. In 64 bits.
uint64_t FilterSaveBlockBytes(const CQORImg& picture) {
    const uint64_t pixels = static_cast<uint64_t>(picture.GetWidth()) * static_cast<uint64_t>(picture.GetHeight());
    const int bits = picture.GetBitsPerPixel();
    uint64_t raw = static_cast<uint64_t>(picture.GetWidthBytes()) * static_cast<uint64_t>(picture.GetHeight());
    BYTE table[256];
    if (picture.HasMask() || PaletteAlphaOf(picture, table)) raw = std::max(raw, pixels * (bits == qorBpp48 ? 8 : 4));
    uint64_t size = raw + raw / 2 + raw / 8 + 16 * static_cast<uint64_t>(picture.GetHeight()) + 66560;
    if (bits == qorBpp1) size += pixels;
    if (PixelsAreInKeptProfile(picture)) {
        size += static_cast<uint64_t>(std::max(picture.GetProperties().Get("ICCPROFILE").Bytes().GetSize(), 0));
    }
    return size;
}

// A block of size bytes, or the save's refusal in words when no int counts it or
// the memory cannot be had.
std::vector<char> AllocateSaveBlock(uint64_t size) {
    if (size > static_cast<uint64_t>(INT32_MAX)) {
        ThrowTextException("Error saving to memory! The picture is too large to be saved into memory.");
    }
    try {
        return std::vector<char>(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ThrowTextException("Error saving to memory! Out of memory.");
    }
}

// A file target written beside the real file, which it replaces only once it is
// complete: a failed save leaves the old file (or none) behind, never a part.
class CFileTarget {
public:
    explicit CFileTarget(IProgressNotification* sink) : source_(sink) {}

    // false when the file cannot be written; update keeps the old contents to add to.
    bool Open(const char* fileName, bool update) {
        String path = NormalizePathSeparators(String(fileName));
        return replacement_.Begin(path.GetText(), update) &&
               source_.OpenFileForWrite(replacement_.GetWritePath().c_str(), update ? 1 : 0);
    }
    // Closes the written file and puts it in place; false when either fails.
    bool Commit() { return source_.Close() && replacement_.Commit(); }
    CDataSource& Source() { return source_; }

private:
    Platform::FileReplacement replacement_;  // outlives the source, which closes first
    CDataSource source_;
};

}  // namespace

namespace {

// The built-in encoder of format run over picture (gifEnabled: the caller's
// setting that chooses GIF's encoder).
void EncodeBuiltIn(CQORImg& picture, CDataSource& target, qorImgFormat format, int gifEnabled, int* bytesWritten) {
    const CCodecEntryPoints* encoder = CBuiltInFormatRules::FindEncoder(format, gifEnabled);
    if (encoder == nullptr) ThrowTextException("Error saving image. Invalid ImageFormat!");
    int ignored = 0;
    encoder->encode(picture, target, bytesWritten != nullptr ? bytesWritten : &ignored);
}

}  // namespace

void CQORImg::CopyForSave(CQORImg& copy) const {
    copy.Assign(*this);
    copy.GetProperties() = GetProperties();
    copy.s_ = s_;
    copy.fileName_ = fileName_;
    copy.SetFrameIndex(GetFrameIndex());
    copy.SetPictureFrame(GetPictureFrame());
    copy.filterLibraryOwner_ = filterLibraryOwner_ != nullptr ? filterLibraryOwner_ : const_cast<CQORImg*>(this);
}

void CQORImg::Encode(CDataSource& target, qorImgFormat format, int* bytesWritten) {
    if (!IsValid()) ThrowTextException(kNoImageData);
    EncodeBuiltIn(*this, target, format, GetGifEnabled(), bytesWritten);
}

void CQORImg::SaveToFile(const char* fileName, qorImgFormat format, int* bytesWritten) {
    const char* name = fileName != nullptr ? fileName : "";
    const String openError = String("Error saving to file '") + name + "'";
    SetSaveTime(0);
    RequirePixels(*this, openError);
    format = GetImportExportFilterDlls().SaveFormat(format, name);
    CFileFormatProvider* provider = RequireSaver(*this, format);
    const bool filter = IsFilterProviderMode(provider->GetSaveMode());
    CPictureToSave picture(*this, format, filter, filter && format == GetImportExportFilterDlls().GetJpeg2000DllId(),
                           name);
    picture.Ready(GetApplyFormatDefaults() != 0);
    CElapsedTimer timer;
    IProgressNotification* sink = GetProgressNotification();

    if (filter) {
        // The library writes beside the target too (a name with the target's
        // extension, by which it may choose its format), and the result takes the
        // target's place only when the library reports success.
        CImportExportFilterDlls& dlls = GetImportExportFilterDlls();
        Platform::FileReplacement replacement;
        String path = NormalizePathSeparators(String(name));
        NotifyBegin(sink);
        if (!replacement.Begin(path.GetText(), false, true)) {
            NotifyEnd(sink);
            ThrowTextException(openError.GetText());
        }
        if (!dlls.SaveToFile(&picture.Picture(), replacement.GetWritePath().c_str(), provider->GetSaveProvider(),
                             bytesWritten)) {
            ThrowJoined("Error saving to file!", "; ", dlls.GetErrorText().GetText());
        }
        if (!replacement.Commit()) ThrowTextException(openError.GetText());
        picture.KeepWarnings();
        NotifyEnd(sink);
        SetSaveTime(timer.Milliseconds());
        return;
    }

    CFileTarget target(sink);
    BeginAndOpen(sink, [&] { return target.Open(name, false); }, openError);
    WriteOrThrow([&] { EncodeBuiltIn(picture.Picture(), target.Source(), format, GetGifEnabled(), bytesWritten); },
                 "Error saving to file!");
    if (!target.Commit()) ThrowTextException(openError.GetText());
    picture.KeepWarnings();
    NotifyEnd(sink);
    SetSaveTime(timer.Milliseconds());
}

void CQORImg::SaveToMemory(void* buffer, int bufferSize, qorImgFormat format, int* bytesWritten) {
    SaveIntoMemory(buffer, bufferSize, nullptr, format, bytesWritten);
}

void CQORImg::SaveToArray(CArraySimple<unsigned char>& bytes, qorImgFormat format, int* bytesWritten) {
    SaveIntoMemory(nullptr, 0, &bytes, format, bytesWritten);
}

void CQORImg::SaveIntoMemory(void* buffer, int bufferSize, CArraySimple<unsigned char>* bytes, qorImgFormat format,
                             int* bytesWritten) {
    SetSaveTime(0);
    RequirePixels(*this, "Error saving to memory!");
    CFileFormatProvider* provider = RequireSaver(*this, format);
    const bool filter = IsFilterProviderMode(provider->GetSaveMode());
    CPictureToSave picture(*this, format, filter, filter && format == GetImportExportFilterDlls().GetJpeg2000DllId(),
                           nullptr);
    picture.Ready(GetApplyFormatDefaults() != 0);
    CElapsedTimer timer;
    IProgressNotification* sink = GetProgressNotification();
    int count = 0;

    if (filter) {
        // A library writes into a block it is given and cannot ask for more: one
        // of our own has room for any of its codings of the picture.
        std::vector<char> own;
        if (bytes != nullptr) {
            own = AllocateSaveBlock(FilterSaveBlockBytes(picture.Picture()));
            buffer = own.data();
            bufferSize = static_cast<int>(own.size());
        }
        CImportExportFilterDlls& dlls = GetImportExportFilterDlls();
        NotifyBegin(sink);
        if (!dlls.SaveToMemory(&picture.Picture(), buffer, bufferSize, provider->GetSaveProvider(), &count)) {
            ThrowJoined("Error saving to memory!", "; ", dlls.GetErrorText().GetText());
        }
        if (bytes != nullptr) bytes->AssignBytes(own.data(), std::clamp(count, 0, bufferSize));
    } else {
        CDataSource target(sink);
        BeginAndOpen(sink, [&] { return OpenMemoryTarget(target, buffer, bufferSize, bytes != nullptr); },
                     "Error saving to memory!");
        WriteIntoMemoryOrThrow(
            target, bufferSize, [&] { EncodeBuiltIn(picture.Picture(), target, format, GetGifEnabled(), &count); },
            "Error saving to Memory!");
        if (bytes != nullptr) bytes->SetData(target.GetMemory(), target.GetSize());
    }
    if (bytesWritten != nullptr) *bytesWritten = count;
    picture.KeepWarnings();
    NotifyEnd(sink);
    SetSaveTime(timer.Milliseconds());
}

void CQORImg::SaveToStream(IStream* stream, qorImgFormat format, int* bytesWritten) {
    SetSaveTime(0);
    RequirePixels(*this, "Error saving to memory!");
    CStreamMemory memory(stream);
    SaveToMemory(memory.GetData(), memory.GetSize(), format, bytesWritten);
}

// ---- Several pages ------------------------------------------------------------------------

void CQORImg::EncodeMultiPage(CQORImg** images, int count, CDataSource& target, qorImgFormat format, int append,
                              int* bytesWritten) {
    // Every page is checked before the first one is converted or written.
    if (!AllPagesHavePixels(images, count)) ThrowTextException(kNoImageData);
    const CCodecEntryPoints* encoder = CBuiltInFormatRules::FindPageEncoder(format);
    if (encoder == nullptr) {
        ThrowTextException("Error saving multipage image. Invalid ImageFormat! (TIF, PDF, DCX supported)");
    }
    // Each page is readied as a single picture would be; the callers' pages stay.
    std::vector<std::unique_ptr<CPictureToSave>> pages;
    std::vector<CQORImg*> pictures;
    for (int i = 0; i < count; ++i) {
        pages.push_back(std::make_unique<CPictureToSave>(*images[i], format, false, false, nullptr));
        pages.back()->Ready(GetApplyFormatDefaults() != 0);
        pictures.push_back(&pages.back()->Picture());
    }
    int ignored = 0;
    encoder->encodeMulti(*this, pictures.data(), count, target, append,
                         bytesWritten != nullptr ? bytesWritten : &ignored);
    for (auto& page : pages) page->KeepWarnings();
}

void CQORImg::SaveMultiPageToFile(CQORImg** images, int count, const char* fileName, qorImgFormat format, int append,
                                  int* bytesWritten) {
    const char* name = fileName != nullptr ? fileName : "";
    const String openError = String("Error saving multipage image to file '") + name + "'";
    SetSaveTime(0);
    CElapsedTimer timer;
    if (IsUnknownFormat(format)) ThrowTextException("Invalid Imageformat!");
    RequirePages(images, count, openError);

    // Only a writer that adds its pages to the file keeps the old contents; the
    // others replace the file.
    const int appending = append != 0 && CBuiltInFormatRules::AppendsPages(format) ? 1 : 0;
    IProgressNotification* sink = GetProgressNotification();
    CFileTarget target(sink);
    BeginAndOpen(sink, [&] { return target.Open(name, appending != 0); }, openError);
    WriteOrThrow([&] { EncodeMultiPage(images, count, target.Source(), format, appending, bytesWritten); },
                 "Error saving multipage image to file!");
    if (!target.Commit()) ThrowTextException(openError.GetText());
    NotifyEnd(sink);
    SetSaveTime(timer.Milliseconds());
}

void CQORImg::SaveMultiPageToMemory(CQORImg** images, int count, void* buffer, int bufferSize, qorImgFormat format,
                                    int* bytesWritten) {
    SaveMultiPageIntoMemory(images, count, buffer, bufferSize, nullptr, format, bytesWritten);
}

void CQORImg::SaveMultiPageToArray(CQORImg** images, int count, CArraySimple<unsigned char>& bytes,
                                   qorImgFormat format, int* bytesWritten) {
    SaveMultiPageIntoMemory(images, count, nullptr, 0, &bytes, format, bytesWritten);
}

void CQORImg::SaveMultiPageIntoMemory(CQORImg** images, int count, void* buffer, int bufferSize,
                                      CArraySimple<unsigned char>* bytes, qorImgFormat format, int* bytesWritten) {
    SetSaveTime(0);
    CElapsedTimer timer;
    if (IsUnknownFormat(format)) ThrowTextException("Invalid Imageformat!");
    RequirePages(images, count, "Error saving multipage image to memory!");

    IProgressNotification* sink = GetProgressNotification();
    CDataSource target(sink);
    BeginAndOpen(sink, [&] { return OpenMemoryTarget(target, buffer, bufferSize, bytes != nullptr); },
                 "Error saving multipage image to memory!");
    WriteIntoMemoryOrThrow(
        target, bufferSize, [&] { EncodeMultiPage(images, count, target, format, 0, bytesWritten); },
        "Error saving multipage image to Memory!");
    if (bytes != nullptr) bytes->SetData(target.GetMemory(), target.GetSize());
    NotifyEnd(sink);
    SetSaveTime(timer.Milliseconds());
}

}  // namespace QOR
