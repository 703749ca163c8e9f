/*
 * Loads image filter libraries at run time and lets a picture be recognised, loaded and saved
 * through the functions they export. The list creates one object per library, loads what that
 * library depends on, binds its exports and then has its formats registered, so that the
 * registry's providers lead back to it. A load or save through the list first checks that the
 * library is one it holds, then hands the library the picture's settings, makes the call and turns
 * the returned memory blocks into the picture or reports the error text. Settings, progress
 * notification and colour profile travel in calls of their own, so they have to come before the
 * load or save they are meant for. Most failures come back as 0 with an error text, but a missing
 * dependency throws, as can the picture's own calls.
 */
#include "image/import_export_filter_dlls.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/files.h"
#include "foundation/library_context.h"
#include "foundation/path.h"
#include "image/data_source.h"
#include "image/global_memory.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "image/save_contents.h"
#include "platform/dynamic_library.h"
#include "platform/screen.h"

namespace QOR {

namespace {

// The dependency of a filter library, by its file name ("" for none).
String DependencyOf(const char* dllFileName) {
    if (dllFileName == nullptr) return "";
    // The search texts below are in capitals, so the name is raised to capitals first and the
    // caller's spelling does not matter.
    String upper(dllFileName);
    upper.MakeUpper();
    if (upper.Find(1, "QORJ2K20.DLL") > 0) return "lwf_jp2.dll";
    if (upper.Find(1, "QORJBG20.DLL") > 0) return "ldf_jb2.dll";
    return "";
}

// The slot's declared type decides the signature the address is called with. Nothing checks it
// against the library, so a slot's type must match what the library really exports. A null address
// gives a null slot, which the callers test for.
template <typename F>
void StoreExport(F& slot, void* address) {
    slot = reinterpret_cast<F>(address);
}

// A block a library handed back, freed at the end of the scope unless taken.
class CFilterBlock {
public:
    // Whoever takes the block over has to set handle to null, as LoadPicture does once the image
    // owns the pixels; otherwise the block would be freed twice.
    ~CFilterBlock() {
        if (handle != nullptr) Platform::GlobalFree(handle);
    }
    Platform::HGLOBAL handle = nullptr;
};

// A copy of a block the library may have answered with a packed DIB: the file
// header of a BMP file in front of it, for the built-in BMP decoder. Empty when the
// header is not one it could describe.
std::vector<BYTE> BmpFileOfPackedDib(const BYTE* dib, size_t size) {
    // Puts four bytes together, lowest first, so dib needs no alignment. It checks no bounds
    // itself: the highest offset read is 32, which the test for 40 bytes below covers.
    auto read32 = [dib](size_t at) {
        return static_cast<uint32_t>(dib[at]) | static_cast<uint32_t>(dib[at + 1]) << 8 |
               static_cast<uint32_t>(dib[at + 2]) << 16 | static_cast<uint32_t>(dib[at + 3]) << 24;
    };
    if (size < 40) return {};
    uint32_t headerSize = read32(0);
    // The header states its own length. One shorter than the 40 bytes of a BITMAPINFOHEADER, or
    // longer than the block, cannot be described.
    if (headerSize < 40 || headerSize > size) return {};
    int bitCount = dib[14] | dib[15] << 8;
    uint32_t compression = read32(16);
    uint32_t colours = read32(32);
    // In a DIB a colour count of 0 at a palette depth means the full table: 256 entries at 8 bits,
    // 16 at 4 bits, 2 at 1 bit.
    if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
    if (colours > 256) return {};
    // Where the pixels start in the finished file: file header, DIB header, colour table and, for
    // bit fields (compression 3) behind a 40-byte header, three masks of 4 bytes. An 8-bit DIB
    // with a full table gives 14 + 40 + 1024 = 1078, a 24-bit one without a table 54, a 16-bit one
    // with masks 66. Longer headers hold the masks themselves. The sum is 64 bits wide, so a huge
    // headerSize cannot wrap it.
    uint64_t offset = 14ull + headerSize + 4ull * colours + (compression == 3 && headerSize == 40 ? 12 : 0);
    // The limit on size keeps the finished file's length, 14 bytes more, within an int, which is
    // how LoadPicture passes it to the data source.
    if (offset > 14ull + size || size > 0x7FFFFFF0u) return {};
    std::vector<BYTE> file(14 + size);
    uint32_t fileSize = static_cast<uint32_t>(file.size());
    // The 14 bytes are the signature, the file size, four reserved bytes and the pixel offset,
    // numbers lowest byte first. An offset of 1078 (0x436) is written as 36 04 00 00.
    const BYTE header[14] = {'B', 'M',
                             static_cast<BYTE>(fileSize), static_cast<BYTE>(fileSize >> 8),
                             static_cast<BYTE>(fileSize >> 16), static_cast<BYTE>(fileSize >> 24),
                             0, 0, 0, 0,
                             static_cast<BYTE>(offset), static_cast<BYTE>(offset >> 8),
                             static_cast<BYTE>(offset >> 16), static_cast<BYTE>(offset >> 24)};
    std::memcpy(file.data(), header, 14);
    std::memcpy(file.data() + 14, dib, size);
    return file;
}

}  // namespace

// ---- One library ------------------------------------------------------------------------

CImportExportFilterDll::CImportExportFilterDll(int position, const String& dependencyName)
    : dependencyName_(dependencyName), formatId_(position + 100) {}

// Releases in the reverse order of loading: the filter library goes first, because its code may
// still need the library it depends on while it is unloaded.
CImportExportFilterDll::~CImportExportFilterDll() {
    if (module_ != nullptr) Platform::FreeLibrary(module_);
    dependency_.reset();
}

// The buffer must be kFilterErrorBufferSize bytes long. Its last byte is overwritten with a
// terminator, so a library that filled it to the end cannot make the copy run past it.
void CImportExportFilterDll::TakeErrorText(char* buffer) {
    buffer[kFilterErrorBufferSize - 1] = '\0';
    errorText_ = buffer;
}

// A detection uses one buffer for two meanings: with result 0 it holds an error text, otherwise
// the name of the format recognised. That name is kept in capitals ("png" becomes "PNG") for
// ClaimedFormat's look-up, and is emptied first so that an earlier file's answer cannot remain.
void CImportExportFilterDll::TakeDetectionAnswer(int result, char* buffer) {
    recognisedFormat_ = "";
    if (result == 0) {
        TakeErrorText(buffer);
        return;
    }
    buffer[kFilterErrorBufferSize - 1] = '\0';
    recognisedFormat_ = buffer;
    recognisedFormat_.MakeUpper();
}

// Looks in the given folder first, then leaves the search to the platform. It has to run before
// Bind, since the system cannot load a library whose own dependency it fails to find. Without a
// dependency name it does nothing; a name found nowhere throws instead of setting errorText_.
void CImportExportFilterDll::LoadDependency(const String& dllFolder) {
    if (dependencyName_.GetLength() == 0) return;
    String path;
    if (dllFolder.GetLength() > 0) {
        String folder(dllFolder);
        folder.EnsureTrailingSeparator(false);
        if (FileExists(folder + dependencyName_)) path = folder + dependencyName_;
    }
    if (path.GetLength() == 0) {
        path = String(Platform::FindLibrary(dependencyName_.GetText()));
    }
    if (path.GetLength() == 0) ThrowTextExceptionFormat("Dependency dll '%s' not found!", dependencyName_.GetText());
    auto loader = std::make_shared<CDllLoaderNoFunctions>(path.GetText(), 1);
    dependency_ = loader;
    loader->LoadDll();
}

// Binds all or nothing: 1 only when every required export, and every one the library's option bits
// promise, was found. On 0 the module is unloaded again, the exports are empty and errorText_
// names what was missing.
int CImportExportFilterDll::Bind(const char* dllFileName, const char* loadPath) {
    module_ = Platform::LoadLibrary(loadPath);
    if (module_ == nullptr) {
        errorText_.Format("Dll '%s' not found!", dllFileName);
        errorText_ += String(" ") + Platform::GetLibraryErrorText();
        return 0;
    }
    // Returns 0 so that a caller can leave Bind with its result. The exports are cleared together
    // with the module, because addresses already stored would point into unloaded code.
    auto fail = [&](const char* exportName, const char* optionSentence) {
        errorText_.Format("Invalid Import/Export dll '%s'. Missing function '%s'!", dllFileName, exportName);
        if (optionSentence != nullptr) errorText_ += optionSentence;
        Platform::FreeLibrary(module_);
        module_ = nullptr;
        exports_ = Exports();
        return 0;
    };
    auto lookUp = [&](const char* exportName) { return Platform::GetProcAddress(module_, exportName); };

    // The assignments below pick these entries by index, so a name added or moved here has to be
    // moved there too.
    struct {
        const char* name;
        void* address = nullptr;
    } required[] = {{"GetSupportedFileExtensions"}, {"IsFileFormatFromFile"}, {"IsFileFormatFromMem"},
                    {"GetFileInfoFromFile"},        {"GetFileInfoFromMem"},   {"LoadPictureFromFile"},
                    {"LoadPictureFromMem"},         {"SavePictureToFile"},    {"SavePictureToMem"},
                    {"GetOptions"}};
    for (auto& entry : required) {
        entry.address = lookUp(entry.name);
        if (entry.address == nullptr) return fail(entry.name, nullptr);
    }
    StoreExport(exports_.getSupportedFileExtensions, required[0].address);
    StoreExport(exports_.isFileFormatFromFile, required[1].address);
    StoreExport(exports_.isFileFormatFromMem, required[2].address);
    exports_.getFileInfoFromFile = required[3].address;
    exports_.getFileInfoFromMem = required[4].address;
    StoreExport(exports_.loadPictureFromFile, required[5].address);
    StoreExport(exports_.loadPictureFromMem, required[6].address);
    StoreExport(exports_.savePictureToFile, required[7].address);
    StoreExport(exports_.savePictureToMem, required[8].address);
    StoreExport(exports_.getOptions, required[9].address);
    // Has to be asked before the optional exports, since its bits decide which of those are looked
    // up at all.
    options_ = exports_.getOptions();

    struct {
        int bit;
        const char* name;
        const char* sentence;
        void* address = nullptr;
    } optional[] = {
        {kFilterOptionJpegSettings, "JPEGSettings", "Option flag JPEGSETTINGS is set but function is not provided!"},
        {kFilterOptionJpeg2000Settings, "JPEG2000Settings",
         "Option flag JPEG2000SETTINGS is set but function is not provided!"},
        {kFilterOptionJpeg2000Settings2, "JPEG2000Settings2",
         "Option flag JPEG2000SETTINGS2 is set but function is not provided!"},
        {kFilterOptionJbig2Settings, "JBIG2Settings", "Option flag JBIG2SETTINGS is set but function is not provided!"},
        {kFilterOptionExrSettings, "EXRSettings", "Option flag EXRSETTINGS is set but function is not provided!"},
        {kFilterOptionMagickSettings, "MagickSettings",
         "Option flag MAGICKSETTINGS is set but function is not provided!"},
    };
    for (auto& entry : optional) {
        // An export whose bit is not set is not looked up, even if the library has it. Its address
        // stays null, and the matching settings call is then skipped when a picture is loaded or
        // saved.
        if ((options_ & entry.bit) == 0) continue;
        entry.address = lookUp(entry.name);
        if (entry.address == nullptr) return fail(entry.name, entry.sentence);
    }
    StoreExport(exports_.jpegSettings, optional[0].address);
    exports_.jpeg2000Settings = optional[1].address;
    StoreExport(exports_.jpeg2000Settings2, optional[2].address);
    exports_.jbig2Settings = optional[3].address;
    StoreExport(exports_.exrSettings, optional[4].address);
    StoreExport(exports_.magickSettings, optional[5].address);

    // These exports have no option bit and may be missing without failing the library. Their slots
    // are then null, so every use has to test the slot first.
    StoreExport(exports_.fastThumbLoading, lookUp("FastThumbLoading"));
    StoreExport(exports_.getImageProperties, lookUp("GetImageProperties"));
    StoreExport(exports_.setNotification, lookUp("SetNotification"));
    StoreExport(exports_.setSaveProfile, lookUp("SetSaveProfile"));
    StoreExport(exports_.getSaveProfileLeftOut, lookUp("GetSaveProfileLeftOut"));
    StoreExport(exports_.getLoadedProfile, lookUp("GetLoadedProfile"));
    return 1;
}

// Registers the library's whole extension list under its single format id. Returns 0, with nothing
// registered, when the library is not bound or gives no list. The registry takes ownership of the
// new provider, while self is only referred to.
int CImportExportFilterDll::RegisterOwnFormats(CFileFormatProviders* registry, CImportExportFilterDll* self) {
    if (exports_.getSupportedFileExtensions == nullptr) return 0;
    char buffer[kFilterErrorBufferSize] = {};
    int answer = exports_.getSupportedFileExtensions(buffer);
    buffer[kFilterErrorBufferSize - 1] = '\0';
    if (answer == 0) return 0;
    // The list gets a semicolon at both ends, so that each extension stands between two of them:
    // "png;apng" becomes ";PNG;APNG;".
    String text = buffer[0] == ';' ? String(buffer) : String(";") + buffer;
    if (text.GetLength() == 0 || text.GetText()[text.GetLength() - 1] != ';') text += ";";
    text.MakeUpper();
    registry->AddOwned(new CFileFormatProvider(formatId_, text.GetText(), kProviderFilterOwn, self, kProviderFilterOwn,
                                               self));
    return 1;
}

// A library that is not bound recognises nothing. Otherwise the answer's text is kept, as error or
// as format name, until the next detection, and ClaimedFormat has to read it before then.
int CImportExportFilterDll::IsFileFormatFromFile(const char* fileName) {
    if (exports_.isFileFormatFromFile == nullptr) return 0;
    char buffer[kFilterErrorBufferSize] = {};
    int result = exports_.isFileFormatFromFile(fileName, buffer);
    TakeDetectionAnswer(result, buffer);
    return result;
}

int CImportExportFilterDll::IsFileFormatFromMem(CQORImg* image, const void* data, int size) {
    if (exports_.isFileFormatFromMem == nullptr) return 0;
    // Given before the call, so that the library has this picture's notification while it examines
    // the data. The file variant has no picture to take one from.
    if (exports_.setNotification != nullptr) exports_.setNotification(image->GetProgressNotification());
    char buffer[kFilterErrorBufferSize] = {};
    int result = exports_.isFileFormatFromMem(data, size, buffer);
    TakeDetectionAnswer(result, buffer);
    return result;
}

// The export is stored as a plain address and gets its signature only here. The library also
// receives the address of the picture's settings record, not a copy of it. The second settings
// call is made only for a library that has the first.
void CImportExportFilterDll::PassJpeg2000Settings(CQORImg* image) {
    if (exports_.jpeg2000Settings == nullptr) return;
    auto call = reinterpret_cast<FilterExport::JPEG2000Settings>(exports_.jpeg2000Settings);
    const CJpeg2000Settings& s = image->GetJpeg2000Settings();
    call("", s.ints[0], s.ints[1], s.ints[2], s.ints[3], s.ints[4], s.ints[5], s.ints[6], s.ints[7], s.ints[8],
         s.doubles[0], s.doubles[1], s.last, &image->GetJpeg2000SettingsRecord());
    if (exports_.jpeg2000Settings2 != nullptr) exports_.jpeg2000Settings2(image->GetHdrEnabled());
}

void CImportExportFilterDll::PassJbig2Settings(CQORImg* image) {
    if (exports_.jbig2Settings == nullptr) return;
    auto call = reinterpret_cast<FilterExport::JBIG2Settings>(exports_.jbig2Settings);
    const CJbig2Settings& s = image->GetJbig2Settings();
    call("", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
}

void CImportExportFilterDll::PassExrSettings(CQORImg* image) {
    if (exports_.exrSettings == nullptr) return;
    const CExrSettings& s = image->GetExrSettings();
    exports_.exrSettings(s.first, s.second, s.last);
}

void CImportExportFilterDll::PassMagickSettings(CQORImg* image) {
    if (exports_.magickSettings == nullptr) return;
    const CMagickSettings& s = image->GetMagickSettings();
    exports_.magickSettings(s[0], s[1], s[2], s[3], s[4], 0);
}

// The file's size is the upper limit for the profile taken afterwards. When the size cannot be
// read the limit is 0, so no profile is kept, but the picture still counts as loaded.
int CImportExportFilterDll::LoadFromFile(CQORImg* image, const char* fileName) {
    if (!LoadPicture(image, fileName, nullptr, 0)) return 0;
    std::error_code error;
    const std::uintmax_t fileBytes = std::filesystem::file_size(fileName, error);
    TakeLoadedProfile(image, error ? 0 : static_cast<uint64_t>(fileBytes));
    return 1;
}

int CImportExportFilterDll::LoadFromMemory(CQORImg* image, const void* data, int size) {
    if (!LoadPicture(image, nullptr, data, size)) return 0;
    // A negative size becomes 0 before the cast; cast directly it would turn into a huge limit
    // that lets any profile size through.
    TakeLoadedProfile(image, static_cast<uint64_t>(std::max(size, 0)));
    return 1;
}

// Has to follow a successful LoadPicture, because the picture's depth decides whether the profile
// is kept as one for grey or for colour. The size comes from the library, so it is held against
// the source's own size: 4000 bytes announced for a source of 3000 are not read.
void CImportExportFilterDll::TakeLoadedProfile(CQORImg* image, uint64_t fileBytes) {
    if (exports_.getLoadedProfile == nullptr) return;
    const void* profile = nullptr;
    const int size = exports_.getLoadedProfile(&profile);
    if (profile == nullptr || size <= 0 || static_cast<uint64_t>(size) > fileBytes) return;
    // The library hands back grey levels as 8 bits, colours as 24, 32 and 48.
    const char* samples = image->GetBitsPerPixel() == qorBpp8 ? "GRAY" : "RGB ";
    CCodecTable::KeepDecodedProfile(*image, static_cast<const unsigned char*>(profile), static_cast<size_t>(size),
                                    samples);
}

std::string CImportExportFilterDll::NameForWarnings() const {
    return FormatNameForWarnings(formatId_, HasJpeg2000Settings() != 0);
}

// Loads from the file when fileName is given, otherwise from data. On 0 errorText_ holds the
// reason; Decode and Attach may also throw, and the blocks not yet taken over are freed then too.
int CImportExportFilterDll::LoadPicture(CQORImg* image, const char* fileName, const void* data, int size) {
    if ((fileName != nullptr ? exports_.loadPictureFromFile == nullptr : exports_.loadPictureFromMem == nullptr)) {
        errorText_ = "Error loading image!";
        return 0;
    }
    CImgFileInfo info;
    CFilterBlock pixels, palette;  // freed on every path unless the image took them
    int pixelBytes = 0, isPackedDib = 0, paletteBytes = 0;
    char buffer[kFilterErrorBufferSize] = {};

    // The load call has no parameters for these settings, so the library must have them
    // beforehand.
    PassJpeg2000Settings(image);
    PassJbig2Settings(image);
    PassExrSettings(image);
    PassMagickSettings(image);
    if (exports_.setNotification != nullptr) exports_.setNotification(image->GetProgressNotification());

    int result = fileName != nullptr
                     ? exports_.loadPictureFromFile(fileName, &pixels.handle, &pixelBytes, &isPackedDib,
                                                    &palette.handle, &paletteBytes, &info, buffer)
                     : exports_.loadPictureFromMem(data, size, &pixels.handle, &pixelBytes, &isPackedDib,
                                                   &palette.handle, &paletteBytes, &info, buffer);
    if (result == 0) {
        // A library may have filled in a block before it failed; the two block holders free it on
        // this return.
        TakeErrorText(buffer);
        return 0;
    }
    // A size the block does not hold is no picture either.
    const size_t blockSize = Platform::GlobalSize(pixels.handle);
    if (pixels.handle == nullptr || pixelBytes <= 0 || blockSize < static_cast<size_t>(pixelBytes)) {
        errorText_ = "Error loading image!";
        return 0;
    }

    // The library may answer with a whole DIB in one block or with bare pixels described by info.
    // The DIB gets a file header and goes through the built-in BMP decoder, measured by the
    // block's real size, not by pixelBytes. Bare pixels are handed to the image without copying.
    if (isPackedDib) {
        std::vector<BYTE> file =
            BmpFileOfPackedDib(static_cast<const BYTE*>(Platform::GlobalLock(pixels.handle)), blockSize);
        Platform::GlobalUnlock(pixels.handle);
        if (file.empty()) {
            errorText_ = "Error loading image!";
            return 0;
        }
        // Declared after file, so it is destroyed first and the bytes it was opened on last as
        // long as it does.
        CDataSource source(nullptr);
        if (!source.OpenMemory(file.data(), static_cast<int>(file.size()))) {
            errorText_ = "Error loading image!";
            return 0;
        }
        image->Decode(source, qorImgFormatBmp);
    } else {
        CGlobalMemory block;
        block.Attach(pixels.handle);
        // During this call both block and pixels hold the handle. If Attach throws, block has to
        // let go, so that only pixels frees it.
        try {
            image->Attach(block, pixelBytes, info.width, info.height, info.bitsPerPixel);
        } catch (...) {
            pixels.handle = block.Detach();  // Attach refused it: still ours to free
            throw;
        }
        pixels.handle = nullptr;  // the image's now
        // A library hands 32 bits for red, green, blue and alpha: the alpha is
        // declared, and a fully transparent picture stays so.
        if (info.bitsPerPixel == qorBpp32) KeepDeclaredFourthBytes(*image);
    }

    // Set after the pixels are in place, so the library's resolution replaces whatever the BMP
    // decoder read. If either value reads back below 1, both are replaced by the screen's: 300 by
    // 0 does not keep its 300.
    image->SetDpiX(info.dpiX);
    image->SetDpiY(info.dpiY);
    if (image->GetDpiX() < 1 || image->GetDpiY() < 1) {
        image->SetDpiX(Platform::GetScreenLogPixelsX());
        image->SetDpiY(Platform::GetScreenLogPixelsY());
    }

    // Only 1- and 8-bit pictures take a palette from the library; at other depths its block is
    // ignored and freed.
    if ((info.bitsPerPixel == 1 || info.bitsPerPixel == 8) && palette.handle != nullptr && paletteBytes > 0) {
        // Never read past the block, whatever size the library announced.
        size_t bytes = std::min(static_cast<size_t>(paletteBytes), Platform::GlobalSize(palette.handle));
        image->GetPalette().CreateForBitDepth(info.bitsPerPixel);
        const RGBQUAD* entries = static_cast<const RGBQUAD*>(Platform::GlobalLock(palette.handle));
        // Only whole entries of 4 bytes count: 1024 bytes give 256 entries, 1022 give 255.
        if (entries != nullptr) image->GetPalette().CopyEntries(entries, static_cast<int>(bytes / 4));
        Platform::GlobalUnlock(palette.handle);
    }
    // The properties come from the library, so they must not be used after it is unloaded; the
    // list's Clear takes them back first.
    if (exports_.getImageProperties != nullptr) image->SetDllImageProperties(exports_.getImageProperties());
    return 1;
}

int CImportExportFilterDll::SaveToFile(CQORImg* image, const char* fileName, int* bytesWritten) {
    return SavePicture(image, fileName, nullptr, 0, bytesWritten);
}

int CImportExportFilterDll::SaveToMemory(CQORImg* image, void* buffer, int bufferSize, int* bytesWritten) {
    return SavePicture(image, nullptr, buffer, bufferSize, bytesWritten);
}

// Returns true only when the library accepted a profile for this save, which is what lets
// SavePicture ask afterwards whether it was left out. Where there is none to give, the library is
// told so with a null profile, since one from an earlier save could otherwise end up in this
// picture's file.
bool CImportExportFilterDll::PassSaveProfile(CQORImg* image) {
    const std::string library = NameForWarnings();
    if (!PixelsAreInKeptProfile(*image)) {
        if (exports_.setSaveProfile != nullptr) exports_.setSaveProfile(nullptr, 0);
        return false;
    }
    // Reached only when the picture has a profile to save, so the warning is not given for
    // pictures that lose nothing.
    if (exports_.setSaveProfile == nullptr) {
        WarnFormatHoldsNoProfile(*image, library.c_str());
        return false;
    }
    // The library writes palettes of grey entries as one grey component.
    const int bits = image->GetBitsPerPixel();
    const CImgPalette& palette = image->GetPalette();
    // The profile has to match the components the library will write. A 1- or 8-bit picture counts
    // as grey until an entry differs in its channels: a single (255, 255, 254) makes it "RGB ".
    // One without any entries stays grey.
    bool grey = bits == qorBpp1 || bits == qorBpp8;
    for (int i = 0; grey && palette.GetEntries() != nullptr && i < palette.GetCount(); ++i) {
        const RGBQUAD& e = palette.GetEntries()[i];
        grey = e.rgbRed == e.rgbGreen && e.rgbRed == e.rgbBlue;
    }
    std::string why;
    const std::vector<unsigned char> profile = ProfileToSave(*image, grey ? "GRAY" : "RGB ", &why);
    if (profile.empty()) {
        exports_.setSaveProfile(nullptr, 0);
        WarnProfileLeftOut(*image, library.c_str(), why);
        return false;
    }
    if (exports_.setSaveProfile(profile.data(), static_cast<int>(profile.size())) == 0) {
        WarnProfileLeftOut(*image, library.c_str(), "the library has no place for it");
        return false;
    }
    return true;
}

// Saves to the file when fileName is given, otherwise into target. Everything the library reads,
// the DIB and palette copies included, is prepared first and lives until the method returns.
int CImportExportFilterDll::SavePicture(CQORImg* image, const char* fileName, void* target, int targetSize,
                                        int* bytesWritten) {
    // Used when the caller does not want the count, so the library gets a valid address to write
    // to in either case.
    int ignored = 0;
    int* written = bytesWritten != nullptr ? bytesWritten : &ignored;
    if ((fileName != nullptr ? exports_.savePictureToFile == nullptr : exports_.savePictureToMem == nullptr)) {
        errorText_ = "Error saving image!";
        return 0;
    }
    CImgFileInfo info;
    info.width = image->GetWidth();
    info.height = image->GetHeight();
    info.bitsPerPixel = image->GetBitsPerPixel();
    info.dpiX = image->GetDpiX();
    info.dpiY = image->GetDpiY();

    if (exports_.setNotification != nullptr) exports_.setNotification(image->GetProgressNotification());
    if (exports_.jpegSettings != nullptr) {
        exports_.jpegSettings(image->GetJpegQuality(), image->GetJpegProgressive(), image->GetJpegGrayscale());
    }
    PassJpeg2000Settings(image);
    PassJbig2Settings(image);

    CGlobalHandle dib;
    void* pixels = nullptr;
    int pixelBytes = 0, isPackedDib = 0;
    // The library's option bit decides the form it gets the pixels in. For a packed DIB pixelBytes
    // stays 0, as the block's own header describes it; otherwise the image's own memory is passed
    // without a copy.
    if (options_ & kFilterOptionPackedDib) {
        image->CreateDIB(dib);
        pixels = dib.Get();
        isPackedDib = 1;
    } else {
        pixels = image->GetImageMemory();
        pixelBytes = image->GetImageSizeInBytes();
    }
    CGlobalHandle palette;
    int paletteBytes = 0;
    if (image->GetPalette().GetCount() > 0) {
        Platform::HGLOBAL block = nullptr;
        // A failed copy may have changed paletteBytes. It is set back to 0, so that a size is not
        // announced for a palette that is not there.
        if (image->GetPalette().CopyToGlobal(block, paletteBytes)) palette.Attach(block);
        else paletteBytes = 0;
    }

    // Called for every save, with or without a profile, because it also clears one the library may
    // still hold.
    const bool profileGiven = PassSaveProfile(image);

    char buffer[kFilterErrorBufferSize] = {};
    *written = 0;
    int result = fileName != nullptr
                     ? exports_.savePictureToFile(fileName, pixels, pixelBytes, isPackedDib, palette.Get(),
                                                  paletteBytes, &info, written, buffer)
                     : exports_.savePictureToMem(target, targetSize, pixels, pixelBytes, isPackedDib, palette.Get(),
                                                 paletteBytes, &info, written, buffer);
    if (result == 0) {
        TakeErrorText(buffer);
        return result;
    }
    // Accepting the profile does not prove that it was written, so the library is asked again
    // after the save. Without an accepted profile PassSaveProfile has already given any warning
    // due.
    if (profileGiven && exports_.getSaveProfileLeftOut != nullptr) {
        // The library's text, cut as its error texts are.
        const char* why = exports_.getSaveProfileLeftOut();
        if (why != nullptr && why[0] != '\0') {
            const std::string text(why, strnlen(why, kFilterErrorBufferSize - 1));
            WarnProfileLeftOut(*image, NameForWarnings().c_str(), text);
        }
    }
    return result;
}

// ---- The list -----------------------------------------------------------------------------

int CImportExportFilterDlls::Add(const char* dllFileName, const char* dependencyFolder, int* formatId) {
    errorText_ = "";
    const char* name = dllFileName != nullptr ? dllFileName : "";
    // The constructor adds 100 to the position: with GetCount() at 0 the first library gets
    // position 1 and format id 101, the next 102. The id is handed to the caller before binding,
    // so having one does not mean that Add succeeded.
    auto dll = std::make_unique<CImportExportFilterDll>(GetCount() + 1, DependencyOf(dllFileName));
    if (formatId != nullptr) *formatId = dll->GetFormatId();
    // The dependency is looked for in the folder given, else beside the filter library. With
    // neither, the folder is empty and LoadDependency goes straight to the platform's search.
    String folder = dependencyFolder != nullptr && dependencyFolder[0] != '\0' ? String(dependencyFolder)
                    : name[0] != '\0'                                          ? GetDirectoryPart(String(name))
                                                                                : String("");
    // Must precede Bind. If it throws, the new object is destroyed and the list and the registry
    // are unchanged.
    dll->LoadDependency(folder);

    // A file name without a folder is found by the run-time libraries' one search.
    if (!dll->Bind(name, name)) {
        // The text is copied because the object holding it is destroyed on this return.
        errorText_ = dll->GetErrorText();
        return 0;
    }
    // The unique_ptr is empty after the move below, so registration needs this plain pointer.
    CImportExportFilterDll* added = dll.get();
    dlls_.push_back(std::move(dll));
    CFileFormatProviders* registry = owner_->GetFileFormatProviders();
    // A library with this option has its formats registered by the registry; any other registers
    // the list it reports under its own id. Failing to report one does not fail Add: the library
    // stays in the list without a provider.
    if (added->GetOptions() & kFilterOptionMagickSettings) {
        registry->RegisterExternalFormats(added);
    } else {
        added->RegisterOwnFormats(registry, added);
    }
    return 1;
}

// The owner drops the properties a library gave it before that library is unloaded. While the
// objects are being destroyed the list still has their slots, now null, which is why the loops
// over it test each entry.
void CImportExportFilterDlls::Clear() {
    if (owner_ != nullptr) owner_->SetDllImageProperties(nullptr);
    for (auto& dll : dlls_) dll.reset();
    dlls_.clear();
}

// Turns the id of a library with the Magick option into the format to save as, chosen by the file
// name's extension. The id is returned unchanged when it has a provider of its own or when the
// extension leads to no format this same library saves, and so is any other format.
qorImgFormat CImportExportFilterDlls::SaveFormat(qorImgFormat format, const char* fileName) const {
    CFileFormatProviders* registry = owner_->GetFileFormatProviders();
    for (const auto& dll : dlls_) {
        if (!dll || dll->GetFormatId() != format || !(dll->GetOptions() & kFilterOptionMagickSettings)) continue;
        // These look-ups are used without a null test: no match is expected as a provider whose
        // format is 0.
        if (registry->GetProviderByFormat(format, 0)->GetFormat() != 0) return format;
        String extension = GetExtensionPart(String(fileName != nullptr ? fileName : ""));
        extension.MakeUpper();
        const CFileFormatProvider* provider = registry->GetProviderByExtension(extension.GetText(), 0);
        if (provider->GetFormat() != 0 && IsFilterProviderMode(provider->GetSaveMode()) &&
            provider->GetSaveProvider() == dll.get())
            return provider->GetFormat();
        return format;
    }
    return format;
}

// Translates the last detection's answer into a registered format, so it has to be called right
// after the library recognised something. A library registered under its own id gets that id;
// otherwise the name it gave is looked up as an extension. 0 means that no registered format fits.
qorImgFormat CImportExportFilterDlls::ClaimedFormat(const CImportExportFilterDll& dll) {
    CFileFormatProviders* registry = owner_->GetFileFormatProviders();
    if (registry->GetProviderByFormat(dll.GetFormatId(), 0)->GetFormat() != 0) return dll.GetFormatId();
    const String& named = dll.GetRecognisedFormat();
    // Extension lists are separated by semicolons, so a name containing one, such as "PNG;JPG", is
    // not a single extension and is refused.
    if (named.GetLength() == 0 || std::strchr(named.GetText(), ';') != nullptr) return 0;
    const CFileFormatProvider* provider = registry->GetProviderByExtension(named.GetText(), 0);
    // A format without a load mode cannot be loaded, so it is not claimed even though its name was
    // found.
    return provider->GetLoadMode() != 0 ? provider->GetFormat() : 0;
}

// Asks the libraries in the order they were added, and the first whose answer leads to a
// registered format wins. One that recognises the file but names no usable format does not end the
// search. On 0 format is 0 too.
int CImportExportFilterDlls::IsFileFormatFromFile(const char* fileName, qorImgFormat* format) {
    errorText_ = "";
    *format = 0;
    for (auto& dll : dlls_) {
        if (!dll || !dll->IsFileFormatFromFile(fileName)) continue;
        *format = ClaimedFormat(*dll);
        if (*format != 0) return 1;
    }
    return 0;
}

int CImportExportFilterDlls::IsFileFormatFromMem(CQORImg* image, const void* data, int size, qorImgFormat* format) {
    errorText_ = "";
    *format = 0;
    for (auto& dll : dlls_) {
        if (!dll || !dll->IsFileFormatFromMem(image, data, size)) continue;
        *format = ClaimedFormat(*dll);
        if (*format != 0) return 1;
    }
    return 0;
}

// Only remembers the values; they reach a library just before it loads from a file.
void CImportExportFilterDlls::SetFastThumbLoading(int enabled, int width, int height) {
    fastThumbEnabled_ = enabled;
    fastThumbWidth_ = width;
    fastThumbHeight_ = height;
}

int CImportExportFilterDlls::LoadFromFile(CQORImg* image, const char* fileName, CImportExportFilterDll* dll) {
    errorText_ = "";
    // A result of 0 with an empty error text means that dll is null or not in this list; otherwise
    // the text is the library's.
    if (!Contains(dll)) return 0;
    if (dll->GetExports().fastThumbLoading != nullptr) {
        // Passed on even when switched off, so that a library does not go on using values from an
        // earlier load.
        dll->GetExports().fastThumbLoading(fastThumbEnabled_, fastThumbWidth_, fastThumbHeight_);
    }
    int result = dll->LoadFromFile(image, fileName);
    if (result == 0) errorText_ = dll->GetErrorText();
    return result;
}

int CImportExportFilterDlls::LoadFromMemory(CQORImg* image, const void* data, int size, CImportExportFilterDll* dll) {
    errorText_ = "";
    if (!Contains(dll)) return 0;
    int result = dll->LoadFromMemory(image, data, size);
    if (result == 0) errorText_ = dll->GetErrorText();
    return result;
}

int CImportExportFilterDlls::SaveToFile(CQORImg* image, const char* fileName, CImportExportFilterDll* dll,
                                        int* bytesWritten) {
    errorText_ = "";
    if (!Contains(dll)) return 0;
    int result = dll->SaveToFile(image, fileName, bytesWritten);
    if (result == 0) errorText_ = dll->GetErrorText();
    return result;
}

int CImportExportFilterDlls::SaveToMemory(CQORImg* image, void* buffer, int bufferSize, CImportExportFilterDll* dll,
                                          int* bytesWritten) {
    errorText_ = "";
    if (!Contains(dll)) return 0;
    int result = dll->SaveToMemory(image, buffer, bufferSize, bytesWritten);
    if (result == 0) errorText_ = dll->GetErrorText();
    return result;
}

// Compares addresses only and does not look into dll, so a pointer to a library no longer held can
// be asked about. Null does not match, not even a slot that Clear has just emptied.
int CImportExportFilterDlls::Contains(const CImportExportFilterDll* dll) const {
    for (const auto& held : dlls_) {
        if (held.get() == dll && dll != nullptr) return 1;
    }
    return 0;
}

// The first library added with these settings answers. The -1 for none cannot be mistaken for a
// library's id, since those lie above 100.
int CImportExportFilterDlls::GetJpeg2000DllId() const {
    for (const auto& dll : dlls_) {
        if (dll && dll->HasJpeg2000Settings()) return dll->GetFormatId();
    }
    return -1;
}

// Same search and same -1 as for JPEG 2000, by the JBIG2 settings export.
int CImportExportFilterDlls::GetJbig2DllId() const {
    for (const auto& dll : dlls_) {
        if (dll && dll->HasJbig2Settings()) return dll->GetFormatId();
    }
    return -1;
}

}  // namespace QOR
