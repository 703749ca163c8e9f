#pragma once
// Import/export filter libraries: shared libraries that add picture formats to an
// image without changing this library (their interface: image/filter_library.h).
// Each image keeps its own list; a library gets the format id 100 + its 1-based
// position in it and registers its formats in the image's registry: the formats of
// its own extension list, or, with the Magick option, the registry's fixed list of
// external formats.
//
// Every buffer a library fills is cut at its last byte before it is read, every
// block it hands back is freed on every path, and a library that lacks an export
// the image would call is refused when it is added.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dll_loader.h"
#include "foundation/string.h"
#include "image/filter_library.h"
#include "image/format_registry.h"
#include "objects/progress_notification.h"
#include "platform/file_system.h"

namespace QOR {

class CQORImg;

// One bound filter library.
class CImportExportFilterDll {
public:
    // The exports, null until bound. The two settings exports whose presence the
    // registry and the save defaults ask about are kept as plain addresses.
    struct Exports {
        FilterExport::GetSupportedFileExtensions getSupportedFileExtensions = nullptr;
        FilterExport::IsFileFormatFromFile isFileFormatFromFile = nullptr;
        FilterExport::IsFileFormatFromMem isFileFormatFromMem = nullptr;
        void* getFileInfoFromFile = nullptr;
        void* getFileInfoFromMem = nullptr;
        FilterExport::LoadPictureFromFile loadPictureFromFile = nullptr;
        FilterExport::LoadPictureFromMem loadPictureFromMem = nullptr;
        FilterExport::SavePictureToFile savePictureToFile = nullptr;
        FilterExport::SavePictureToMem savePictureToMem = nullptr;
        FilterExport::GetOptions getOptions = nullptr;
        FilterExport::JPEGSettings jpegSettings = nullptr;
        void* jpeg2000Settings = nullptr;  // FilterExport::JPEG2000Settings
        FilterExport::JPEG2000Settings2 jpeg2000Settings2 = nullptr;
        void* jbig2Settings = nullptr;  // FilterExport::JBIG2Settings
        FilterExport::EXRSettings exrSettings = nullptr;
        FilterExport::MagickSettings magickSettings = nullptr;
        FilterExport::FastThumbLoading fastThumbLoading = nullptr;
        FilterExport::GetImageProperties getImageProperties = nullptr;
        int (*setNotification)(IProgressNotification* sink) = nullptr;
        FilterExport::SetSaveProfile setSaveProfile = nullptr;
        FilterExport::GetSaveProfileLeftOut getSaveProfileLeftOut = nullptr;
        FilterExport::GetLoadedProfile getLoadedProfile = nullptr;
    };

    // position: the 1-based place in the image's list. dependencyName: a library
    // that must be loaded first ("" for none).
    CImportExportFilterDll(int position, const String& dependencyName);
    CImportExportFilterDll(const CImportExportFilterDll&) = delete;
    CImportExportFilterDll& operator=(const CImportExportFilterDll&) = delete;
    // Frees the library, then its dependency.
    ~CImportExportFilterDll();

    // Loads the dependency: dllFolder + name when that file exists, else the name
    // found by the run-time libraries' one search. "Dependency dll '%s' not found!",
    // "Can't load dll '%s': <the loader's reason>". Nothing without a dependency.
    void LoadDependency(const String& dllFolder);
    // Loads the library file and binds its exports and options; 0 with errorText
    // set on the first failure (the module is then freed again).
    int Bind(const char* dllFileName, const char* loadPath);
    // Registers the formats of the library's own extension list under its format
    // id, with itself as loader and saver; 0 when the library lists none.
    int RegisterOwnFormats(CFileFormatProviders* registry, CImportExportFilterDll* self);

    // 1 when the library can load the file; on 0 its error text holds its reason,
    // otherwise GetRecognisedFormat the format it named (see filter_library.h).
    int IsFileFormatFromFile(const char* fileName);
    // The same for a block; the library gets the image's progress sink first.
    int IsFileFormatFromMem(CQORImg* image, const void* data, int size);
    const String& GetRecognisedFormat() const { return recognisedFormat_; }
    // Loads into image; 0 with errorText set when the library fails or hands back
    // no pixels ("Error loading image!"). The image's own failures (a depth or
    // size it cannot hold) raise its exception; every block is freed either way.
    // A profile the library hands back (GetLoadedProfile) is kept as a decoder
    // keeps one (CCodecTable::KeepDecodedProfile).
    int LoadFromFile(CQORImg* image, const char* fileName);
    int LoadFromMemory(CQORImg* image, const void* data, int size);
    // Saves image; 0 with errorText set when the library fails. The profile the
    // pixels are in goes to a library with SetSaveProfile; one it cannot take, or
    // leaves out of the file it wrote (GetSaveProfileLeftOut), is named in a
    // warning on the image (image/save_contents.h).
    int SaveToFile(CQORImg* image, const char* fileName, int* bytesWritten);
    int SaveToMemory(CQORImg* image, void* buffer, int bufferSize, int* bytesWritten);

    // Hand the image's settings to the library when it exports them.
    void PassJpeg2000Settings(CQORImg* image);
    void PassJbig2Settings(CQORImg* image);
    void PassExrSettings(CQORImg* image);
    void PassMagickSettings(CQORImg* image);
    int HasJpeg2000Settings() const { return exports_.jpeg2000Settings != nullptr ? 1 : 0; }
    int HasJbig2Settings() const { return exports_.jbig2Settings != nullptr ? 1 : 0; }

    int GetFormatId() const { return formatId_; }
    int GetOptions() const { return options_; }
    const String& GetErrorText() const { return errorText_; }
    const String& GetDependencyName() const { return dependencyName_; }
    Exports& GetExports() { return exports_; }

private:
    // Keeps what the library wrote into its error buffer; the buffer's last byte
    // is forced to 0 first, since nothing obliges a library to end its text.
    void TakeErrorText(char* buffer);
    // After a detection call: the error text on 0, the format named on success.
    void TakeDetectionAnswer(int result, char* buffer);
    int LoadPicture(CQORImg* image, const char* fileName, const void* data, int size);
    int SavePicture(CQORImg* image, const char* fileName, void* buffer, int bufferSize, int* bytesWritten);
    // Hands the library the profile the image's pixels are in, or none; true when
    // it was handed one.
    bool PassSaveProfile(CQORImg* image);
    // The profile the library found in the file it loaded into image; fileBytes:
    // the file's size, which the profile may not pass.
    void TakeLoadedProfile(CQORImg* image, uint64_t fileBytes);
    // The name the library's warnings go under ("JPEG 2000" for a JPEG 2000 library).
    std::string NameForWarnings() const;

    String errorText_;
    String recognisedFormat_;
    String dependencyName_;
    std::shared_ptr<CDllLoaderNoFunctions> dependency_;
    Platform::HMODULE module_ = nullptr;
    Exports exports_;
    int options_ = 0;
    int formatId_;
};

// The filter libraries of one image, in the order they were added; the list owns them.
class CImportExportFilterDlls {
public:
    explicit CImportExportFilterDlls(CQORImg* owner) : owner_(owner) {}
    CImportExportFilterDlls(const CImportExportFilterDlls&) = delete;
    CImportExportFilterDlls& operator=(const CImportExportFilterDlls&) = delete;
    ~CImportExportFilterDlls() { Clear(); }

    // Binds the library dllFileName (a path, or a file name found by the run-time
    // libraries' one search), appends it and registers its formats. *formatId gets
    // the id it was given. 0 with the error text set when it cannot be bound; the
    // dependency's failures raise. dependencyFolder: where the dependency is looked
    // for first; empty: the library's folder.
    int Add(const char* dllFileName, const char* dependencyFolder, int* formatId);
    // Appends a library bound elsewhere (tests); its position must be GetCount() + 1.
    void Append(std::unique_ptr<CImportExportFilterDll> dll) { dlls_.push_back(std::move(dll)); }
    // Drops the owner's link to properties a library handed back (they may live
    // inside it), then every library in list order.
    void Clear();

    // Asks each library in turn whether it can load the file; the first that can
    // sets *format and 1 is returned. 0 and *format 0 when none can. *format is the
    // library's id when the image has a provider for it; a library without one
    // (the Magick option's, which serves the external list) answers the format it
    // named, and is passed over when that is none the image has a provider for, so
    // that a load of the answer never finds no provider.
    int IsFileFormatFromFile(const char* fileName, qorImgFormat* format);
    int IsFileFormatFromMem(CQORImg* image, const void* data, int size, qorImgFormat* format);
    // Load and save through dll, which must be in the list (else 0); on 0 the
    // list's error text is the library's.
    int LoadFromFile(CQORImg* image, const char* fileName, CImportExportFilterDll* dll);
    int LoadFromMemory(CQORImg* image, const void* data, int size, CImportExportFilterDll* dll);
    int SaveToFile(CQORImg* image, const char* fileName, CImportExportFilterDll* dll, int* bytesWritten);
    int SaveToMemory(CQORImg* image, void* buffer, int bufferSize, CImportExportFilterDll* dll, int* bytesWritten);
    // The format a save of a file named fileName with id format writes: format,
    // except for the id of the Magick option's library, which has no provider of
    // its own and saves the formats of its list: then the format of the list that
    // the file name's extension names, when that library saves it.
    qorImgFormat SaveFormat(qorImgFormat format, const char* fileName) const;
    // The values the next file load hands to a library's FastThumbLoading.
    void SetFastThumbLoading(int enabled, int width, int height);

    int Contains(const CImportExportFilterDll* dll) const;
    // The id of the first library exporting JPEG 2000 (JBIG2) settings; -1 for none.
    int GetJpeg2000DllId() const;
    int GetJbig2DllId() const;

    int GetCount() const { return static_cast<int>(dlls_.size()); }
    const String& GetErrorText() const { return errorText_; }

private:
    // The format a library's claim stands for (see IsFileFormatFromFile); 0: none.
    qorImgFormat ClaimedFormat(const CImportExportFilterDll& dll);

    String errorText_;
    CQORImg* owner_;
    int fastThumbEnabled_ = 0;
    int fastThumbWidth_ = 0;
    int fastThumbHeight_ = 0;
    std::vector<std::unique_ptr<CImportExportFilterDll>> dlls_;
};

}  // namespace QOR
