#pragma once
// The format registry of an image: which provider loads and saves a format id,
// and which format id a file extension stands for.
//
// A provider (CFileFormatProvider) says separately for loading and saving who
// handles the format: nobody (mode 0), a built-in codec (2), or an import/export
// filter library, registered from the fixed external list (3) or from the
// library's own extension list (4); 3 and 4 are treated alike. The registry
// (CFileFormatProviders) starts with the 20 built-in formats; filter libraries add
// more. Both lookups are hash tables over the providers the registry owns.

#include <memory>
#include <string>
#include <vector>

#include "foundation/hash_table.h"
#include "foundation/string.h"
#include "platform/types.h"

namespace QOR {

class CImportExportFilterDll;

// Format ids shared by the registry, the codecs and the save calls. 0 and 255 mean
// "unknown, detect it" when loading and are refused when saving or registering.
using qorImgFormat = int32_t;
constexpr qorImgFormat qorImgFormatUnknown = 0;
constexpr qorImgFormat qorImgFormatBmp = 1;
constexpr qorImgFormat qorImgFormatDib = 2;
constexpr qorImgFormat qorImgFormatPcx = 3;
constexpr qorImgFormat qorImgFormatJpeg = 4;
constexpr qorImgFormat qorImgFormatTiff = 5;
constexpr qorImgFormat qorImgFormatPng = 6;
constexpr qorImgFormat qorImgFormatTga = 7;
constexpr qorImgFormat qorImgFormatIco = 8;
constexpr qorImgFormat qorImgFormatCur = 9;
constexpr qorImgFormat qorImgFormatPsd = 10;
constexpr qorImgFormat qorImgFormatPdf = 11;
constexpr qorImgFormat qorImgFormatPbm = 12;
constexpr qorImgFormat qorImgFormatPgm = 13;
constexpr qorImgFormat qorImgFormatPpm = 14;
constexpr qorImgFormat qorImgFormatGif = 15;
constexpr qorImgFormat qorImgFormatWbmp = 16;
constexpr qorImgFormat qorImgFormatDcx = 17;
constexpr qorImgFormat qorImgFormatFax = 18;
constexpr qorImgFormat qorImgFormatPict = 92;
constexpr qorImgFormat qorImgFormatWmf = 93;
constexpr qorImgFormat qorImgFormatJbig = 94;
constexpr qorImgFormat qorImgFormatDetect = 255;
// A filter library without the external-list option gets 100 + its position.
constexpr qorImgFormat qorImgFormatFirstFilterDll = 101;

inline bool IsUnknownFormat(qorImgFormat format) { return format == qorImgFormatUnknown || format == qorImgFormatDetect; }

// Provider modes, one for loading and one for saving.
constexpr int kProviderNone = 0;
constexpr int kProviderBuiltIn = 2;
constexpr int kProviderFilterList = 3;  // a filter library, from the fixed external list
constexpr int kProviderFilterOwn = 4;   // a filter library, from its own extension list

inline bool IsFilterProviderMode(int mode) { return mode == kProviderFilterList || mode == kProviderFilterOwn; }

class CFileFormatProvider {
public:
    // extensions: the keys as one text, each upper case between semicolons
    // (";JPEG;JPG;"). The filter libraries are not owned.
    CFileFormatProvider(qorImgFormat format, const char* extensions, int loadMode, int saveMode);
    CFileFormatProvider(qorImgFormat format, const char* extensions, int loadMode,
                        CImportExportFilterDll* loadProvider, int saveMode, CImportExportFilterDll* saveProvider);

    // Format 0, no extensions, both modes 0, no libraries.
    void Clear();
    // Appends the non-empty pieces of the extension text to the extension list.
    void SplitExtensions();
    // Takes over other's load side when its load mode is not 0, and its save side
    // when its save mode is not 0; format and extensions stay.
    void MergeFrom(const CFileFormatProvider& other);

    qorImgFormat GetFormat() const { return format_; }
    const String& GetExtensions() const { return extensions_; }
    const std::vector<std::string>& GetExtensionList() const { return extensionList_; }
    int GetLoadMode() const { return loadMode_; }
    CImportExportFilterDll* GetLoadProvider() const { return loadProvider_; }
    int GetSaveMode() const { return saveMode_; }
    CImportExportFilterDll* GetSaveProvider() const { return saveProvider_; }

private:
    qorImgFormat format_ = 0;
    String extensions_;
    int loadMode_ = 0;
    CImportExportFilterDll* loadProvider_ = nullptr;
    int saveMode_ = 0;
    CImportExportFilterDll* saveProvider_ = nullptr;
    std::vector<std::string> extensionList_;
};

class CFileFormatProviders {
public:
    using CImgFormatFileFormatProviderHash = TSimpleHash<qorImgFormat, CFileFormatProvider*>;
    using CStringFileFormatProviderHash = TSimpleHash<std::string, CFileFormatProvider*>;

    // Starts with the built-in formats.
    CFileFormatProviders();
    CFileFormatProviders(const CFileFormatProviders&) = delete;
    CFileFormatProviders& operator=(const CFileFormatProviders&) = delete;

    // A provider for a new format is registered under its format and each of its
    // extension keys (taking a key from whoever had it); one for a registered
    // format only merges its non-zero modes into the existing entry and is then
    // dropped. Format 0 or 255 raises "Invalid imageformat for provider!" and
    // changes nothing.
    void Add(std::shared_ptr<CFileFormatProvider> provider);
    // Add, the registry taking ownership of provider.
    void AddOwned(CFileFormatProvider* provider);
    // A new provider whose filter library, for each side in mode 3, is the library
    // whose external list is being registered.
    std::shared_ptr<CFileFormatProvider> MakeProvider(qorImgFormat format, const char* extensions, int loadMode,
                                                      int saveMode);

    // The provider of a format. Missing: with raiseIfMissing "Provider for format
    // '%d' not found!", else the empty provider (format 0), which callers report.
    CFileFormatProvider* GetProviderByFormat(qorImgFormat format, int raiseIfMissing);
    // The provider of an extension given without dot and already upper case (no
    // case folding here). Missing: with raiseIfMissing "Provider for file
    // extension '%s' not found!", else the empty provider.
    CFileFormatProvider* GetProviderByExtension(const char* extension, int raiseIfMissing);

    void RegisterBuiltInFormats();
    // The fixed list of 72 external formats, provided by dll where a row has a mode.
    void RegisterExternalFormats(CImportExportFilterDll* dll);

    // Every provider added as a new format, in the order of adding.
    const std::vector<std::shared_ptr<CFileFormatProvider>>& GetProviders() const { return providers_; }

private:
    CImportExportFilterDll* currentDll_ = nullptr;
    CImgFormatFileFormatProviderHash formatHash_{1, 300};
    CStringFileFormatProviderHash extensionHash_{1, 300};
    // Owns the providers; the two hashes point into it.
    std::vector<std::shared_ptr<CFileFormatProvider>> providers_;
};

}  // namespace QOR
