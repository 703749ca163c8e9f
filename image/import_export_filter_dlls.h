#pragma once
// Import/export filter libraries: shared libraries that add picture formats to an
// image without changing this library. Each image keeps its own list; a library
// gets the format id 100 + its 1-based position in it.
//
// This file holds the list and the questions the registry, detection and the save
// defaults ask of it. Binding a library (loading it, looking up its exports,
// registering its formats) and loading and saving through it arrive with the
// library loader; until then the list stays empty and every query answers "none".

#include <memory>
#include <vector>

#include "foundation/string.h"
#include "image/format_registry.h"
#include "image/progress_notification.h"

namespace QOR {

class CQORImg;

// Option bits a filter library's GetOptions answers.
constexpr int kFilterOptionPackedDib = 0x01;
constexpr int kFilterOptionJpegSettings = 0x02;
constexpr int kFilterOptionJpeg2000Settings = 0x04;
constexpr int kFilterOptionExrSettings = 0x08;
constexpr int kFilterOptionMagickSettings = 0x10;
constexpr int kFilterOptionJpeg2000Settings2 = 0x20;
constexpr int kFilterOptionJbig2Settings = 0x40;

// Size of the error buffer a library fills when it answers 0.
constexpr int kFilterErrorBufferSize = 1024;

// One bound filter library.
class CImportExportFilterDll {
public:
    // The exports the queries below call, plain C functions; null until bound.
    struct Exports {
        int (*isFileFormatFromFile)(const char* fileName, char* errorBuffer) = nullptr;
        int (*isFileFormatFromMem)(const void* data, int size, char* errorBuffer) = nullptr;
        void* jpeg2000Settings = nullptr;  // only whether it is bound matters here
        void* jbig2Settings = nullptr;
        int (*setNotification)(IProgressNotification* sink) = nullptr;
    };

    // position: the 1-based place in the image's list.
    CImportExportFilterDll(int position, const String& dependencyName);
    CImportExportFilterDll(const CImportExportFilterDll&) = delete;
    CImportExportFilterDll& operator=(const CImportExportFilterDll&) = delete;

    // 1 when the library can load the file; on 0 its error text holds its reason.
    int IsFileFormatFromFile(const char* fileName);
    // The same for a block; the library gets the image's progress sink first.
    int IsFileFormatFromMem(CQORImg* image, const void* data, int size);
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

    String errorText_;
    String dependencyName_;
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

    // The last step of adding a bound library: it joins the end of the list. The
    // loader binds it and registers its formats; its position must be GetCount() + 1.
    void Append(std::unique_ptr<CImportExportFilterDll> dll) { dlls_.push_back(std::move(dll)); }
    // Drops the owner's link to properties a library handed back (they may live
    // inside it), then every library in list order.
    void Clear();

    // Asks each library in turn whether it can load the file; the first that can
    // sets *format to its id and 1 is returned. 0 and *format 0 when none can.
    int IsFileFormatFromFile(const char* fileName, qorImgFormat* format);
    int IsFileFormatFromMem(CQORImg* image, const void* data, int size, qorImgFormat* format);
    int Contains(const CImportExportFilterDll* dll) const;
    // The id of the first library exporting JPEG 2000 (JBIG2) settings; -1 for none.
    int GetJpeg2000DllId() const;
    int GetJbig2DllId() const;

    int GetCount() const { return static_cast<int>(dlls_.size()); }
    const String& GetErrorText() const { return errorText_; }

private:
    String errorText_;
    CQORImg* owner_;
    std::vector<std::unique_ptr<CImportExportFilterDll>> dlls_;
};

}  // namespace QOR
