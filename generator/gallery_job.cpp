#include "generator/gallery_job.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <unordered_set>

#include "exif/exif_orientation.h"
#include "foundation/files.h"
#include "foundation/library_context.h"
#include "foundation/path.h"
#include "foundation/text_exception.h"
#include "generator/gallery_log.h"
#include "image/global_memory.h"
#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "imageedit/image_edit_color.h"
#include "imageedit/image_edit_file_format_settings.h"
#include "imageedit/image_edit_image_processing.h"
#include "objects/geometry_objects.h"
#include "objects/image_edit_interface.h"
#include "objects/variant_objects.h"
#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "raster/img_util.h"

namespace QOR {

namespace {

String& ProgramFolder() {
    static String folder;
    return folder;
}

// folder with exactly one trailing '/'.
String WithSeparator(const String& folder) {
    String result(folder);
    result.EnsureTrailingSeparator(true);
    return result;
}

String WithoutSeparator(const String& folder) {
    String result(folder);
    while (result.GetLength() > 1 && result.RemoveTrailingSeparator(true)) {
    }
    return result;
}

// The gallery's name: the folder's own name ("none" for the root).
String GalleryNameOf(const String& folder) {
    std::string path = WithoutSeparator(folder).ToStdString();
    if (char* real = realpath(path.c_str(), nullptr)) {
        path = real;
        free(real);
    }
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") name = "none";
    return String(name);
}

// Binds the filter library fileName to edit when it is found beside the program or
// along PATH; 1 when it is bound. A library that is there but cannot be bound is
// reported and left out.
int AddFilterLibrary(IQORImageEditSp* edit, const char* fileName) {
    String path = FindFileInSearchPath(String(fileName), nullptr, g_LibraryContext.GetModuleInstance(), 0);
    if (path.GetLength() == 0) return 0;
    try {
        edit->AddImportExportDll(path.ToStdString(), "");
        return 1;
    } catch (const CTextException& e) {
        LogLine(String().Format("Can't use the filter library '%s'! %s", path.GetText(), e.GetText()), 1);
        return 0;
    }
}

// The decoder's warnings about the picture just loaded (its WARNING0, WARNING1, ...
// properties), each after a space and without its line end; "" without any.
std::string LoadWarnings(IQORImageEditSp* edit) {
    CQORPtr<IQORNameVariantPairsSp> properties = edit->GetImageProperties();
    std::string text;
    if (properties.Get() == nullptr) return text;
    for (int i = 0;; ++i) {
        const std::string name = "WARNING" + std::to_string(i);
        if (!properties->Contains(name)) break;
        std::string warning = properties->Get(name)->AsString();
        while (!warning.empty() && (warning.back() == '\n' || warning.back() == '\r')) warning.pop_back();
        text += " " + warning;
    }
    return text;
}

// The name with its extension replaced by "jpg" (added when it has none).
String JpegNameOf(const String& fileName) {
    std::string name = fileName.ToStdString();
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return String(name + ".jpg");
}

// The folders every gallery writes into its output folder.
const char* const kOutputSubFolders[] = {"images", "thumbnails", "css", "spry"};

// The absolute path with links, "." and ".." resolved as far as it exists (the rest
// taken as written); empty when it cannot be told.
std::filesystem::path RealPathOf(const String& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(WithoutSeparator(path).ToStdString(), error);
    if (error) return {};
    std::filesystem::path real = std::filesystem::weakly_canonical(absolute, error);
    if (error) return {};
    // A written tail ending in "." leaves an empty last element.
    if (!real.has_filename() && real.has_relative_path()) real = real.parent_path();
    return real;
}

// Whether the real path is folder itself or lies below it.
bool IsAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (path.empty() || folder.empty()) return false;
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

void CopyFileOrThrow(const String& source, const String& target) {
    if (!Platform::CopyFile(source.ToStdString(), target.ToStdString()))
        ThrowSystemErrorFormat("Can't copy file '%s' to '%s'!", source.GetText(), target.GetText());
}

}  // namespace

void SetProgramFolder(const String& folder) {
    ProgramFolder() = WithSeparator(folder);
    SetTemplateFolder(ProgramFolder() + String("templates/"));
}

const String& GetProgramFolder() { return ProgramFolder(); }

String FileNameOf(const String& path) {
    return String(Platform::NameOfPath(NormalizePathSeparators(path).ToStdString()));
}

void CreateGalleryType1(const std::string& inputPictures, const std::string& outputFolder, int maxPictureSize,
                        int maxThumbSize) {
    String input = NormalizePathSeparators(String(inputPictures));
    String folder = GetDirectoryPart(input);
    String mask = GetFileNamePart(input, 0);
    if (!HasUsableFileMask(input)) ThrowTextException("No file mask (like *.*) specified in input folder!");

    // An empty output folder is the current one.
    String out = outputFolder.empty() ? String(Platform::GetCurrentFolder()) : String(outputFolder);
    out = WithSeparator(NormalizePathSeparators(out));

    // Every folder that holds matching pictures is a gallery; the others are skipped.
    std::vector<String> folders;
    GetGalleryFolders(folder, out, &folders);
    std::vector<std::pair<String, std::vector<String>>> galleries;
    for (const String& f : folders) {
        std::vector<String> files;
        ListInputPictures(WithSeparator(f).ToStdString(), mask.ToStdString(), &files);
        if (!files.empty()) galleries.emplace_back(f, std::move(files));
    }
    if (galleries.empty()) ThrowTextException("No pictures found!");

    CGalleryOutputNames names;
    String links;
    int made = 0;
    for (auto& [f, files] : galleries) {
        // Galleries share the output folder, so their photo lists need distinct names.
        // The input folder is named after where it is ("." is the current folder); a
        // sub-folder by its own entry, also when that is a link.
        String folderName = f == folders.front() ? GalleryNameOf(f) : FileNameOf(f);
        String listName = names.galleries.Reserve(folderName + String(".xml"));
        String name = listName.Left(listName.GetLength() - 4);
        // The page opens on the gallery its script names: the first one, which is the
        // input folder's when that holds pictures.
        int writeScript = made == 0 ? 1 : 0;
        if (CreateGallery(name, WithSeparator(f), files, out, maxPictureSize, maxThumbSize, names, writeScript) == 0) {
            // One gallery alone fails the run; among several it is left out.
            if (galleries.size() == 1) ThrowTextException("No pictures found or processed!");
            LogLine(String().Format("Gallery '%s' left out: no picture could be processed.", name.GetText()), 1);
            LogEmptyLine();
            continue;
        }
        if (made > 0) links += String(" | ");
        links += String().Format("<a href=\"%s.xml\">%s</a>", EncodeUrlComponent(name.ToStdString()).c_str(),
                                 EscapeHtml(name.ToStdString()).c_str());
        ++made;
    }
    if (made == 0) ThrowTextException("No pictures found or processed!");

    CTemplateParameters parameters(100);
    parameters.Add("GALLERYLINKS", links);
    parameters.Add("MAXPICSIZE", String().Format("%d", maxPictureSize));
    parameters.Add("MAXTHUMBSIZE", String().Format("%d", maxThumbSize));
    parameters.Add("MAXTHUMBHOVERSIZE", String().Format("%d", 3 * maxThumbSize));
    CopyTemplate(String("gallery.html"), out + String("gallery.html"), parameters);
    CopyTemplate(String("tindravel.css"), out + String("css/tindravel.css"), parameters);
    CopyTemplate(String("SpryThumbViewer.js"), out + String("spry/SpryThumbViewer.js"), parameters);

    LogLine(String().Format(made > 1 ? "Multigallery created in '%s'." : "Gallery created in '%s'.", out.GetText()), 1);
    LogEmptyLine();
    LogEmptyLine();
}

void GetGalleryFolders(const String& folder, const String& outFolder, std::vector<String>* result) {
    result->clear();
    if (!PathExists(folder.GetText()))
        ThrowTextExceptionFormat("No inputpictures found in '%s'!", folder.GetText());
    result->push_back(WithoutSeparator(folder));

    // What a run writes is never read back by the next one: the output folder and all
    // below it are left out, or, when the output folder holds the input folder (an
    // empty -o in the photo folder), the folders the galleries write into.
    std::filesystem::path input = RealPathOf(folder);
    std::filesystem::path output = RealPathOf(outFolder);
    std::vector<std::filesystem::path> written;
    if (IsAtOrBelow(input, output)) {
        for (const char* sub : kOutputSubFolders) written.push_back(output / sub);
    } else {
        written.push_back(output);
    }
    std::vector<String> subFolders;
    ListFolders(folder, String("*.*"), &subFolders, 1);
    for (const String& sub : subFolders) {
        // Hidden folders hold a program's own files (".thumbnails"), not a gallery.
        if (FileNameOf(sub).StartsWith(".", 1)) continue;
        std::filesystem::path real = RealPathOf(sub);
        // A link to the input folder or above it would read the input once more.
        if (IsAtOrBelow(input, real)) continue;
        if (std::any_of(written.begin(), written.end(),
                        [&real](const std::filesystem::path& w) { return IsAtOrBelow(real, w); }))
            continue;
        result->push_back(WithoutSeparator(sub));
    }
}

void ListInputPictures(const std::string& folder, const std::string& mask, std::vector<String>* files) {
    files->clear();
    if (!PathExists(folder.c_str())) ThrowTextExceptionFormat("No inputpictures found in '%s'!", folder.c_str());
    if (mask.empty()) {
        ListFiles(String(folder), String("*.*"), files, 1);
        return;
    }
    std::vector<String> pieces;
    String(mask).Split(String(";"), &pieces);
    bool first = true;
    for (const String& piece : pieces) {
        // An empty piece matches nothing.
        if (piece.GetLength() > 0) ListFiles(String(folder), piece, files, first ? 1 : 0);
        first = false;
    }
    // Masks ignore case, so "*.jpg;*.JPG" matches every file twice: each is listed
    // once, where it first appears.
    std::unordered_set<std::string> seen;
    std::vector<String> unique;
    for (String& file : *files)
        if (seen.insert(file.ToStdString()).second) unique.push_back(std::move(file));
    files->swap(unique);
}

int CreateGallery(const String& name, const String& folder, const std::vector<String>& files,
                  const String& outFolder, int maxPictureSize, int maxThumbSize, CGalleryOutputNames& names,
                  int writeScript) {
    LogEmptyLine();
    LogLine(String().Format("Creating thumbnail gallery type 1 using inputpictures from '%s' and creating reesults in '%s'",
                            folder.GetText(), outFolder.GetText()),
            1);
    LogEmptyLine();
    LogLine(String().Format("%d files found", static_cast<int>(files.size())), 1);
    if (files.empty()) ThrowTextException("No pictures found!");

    LogLine(String().Format("Check output folder '%s' ... ", outFolder.GetText()), 0);
    CreateOutputFolder(outFolder);
    LogLine(String("ok."), 1);

    LogLine(String("Create destination filestructure ... "), 0);
    CopySupportFolder(outFolder, String("css"));
    CopySupportFolder(outFolder, String("spry"));
    CreateOutputFolder(outFolder + String("images"));
    CreateOutputFolder(outFolder + String("thumbnails"));
    LogLine(String("ok."), 1);

    String thumbDir = outFolder + String("thumbnails/");
    String imageDir = outFolder + String("images/");
    CPicItems items;
    int processed = 0;

    // The filter libraries found beside the program add their formats: JPEG 2000 to
    // the picture object, the Magick list to a second one that only takes what the
    // first does not know, since the list would take extensions (EMF) from the
    // built-in codecs.
    CQORPtr<IQORImageEditSp> pictureEdit = g_ImageFactory->CreateImageEdit();
    AddFilterLibrary(pictureEdit.Get(), "QORJ2K50.DLL");
    CQORPtr<IQORImageEditSp> magickEdit = g_ImageFactory->CreateImageEdit();
    if (!AddFilterLibrary(magickEdit.Get(), "QORMGK50.DLL")) magickEdit = CQORPtr<IQORImageEditSp>();
    for (const String& path : files) {
        String fileName = FileNameOf(path);
        LogLine(String().Format("\tLoading '%s' ... ", path.GetText()), 0);
        IQORImageEditSp* edit = pictureEdit.Get();
        try {
            edit->Clear();
            try {
                edit->LoadFromFile(path.ToStdString(), 255);
            } catch (const CTextException& e) {
                if (magickEdit.Get() == nullptr || std::string(e.GetText()) != "Error detecting FileFormat!") throw;
                edit = magickEdit.Get();
                edit->Clear();
                edit->LoadFromFile(path.ToStdString(), 255);
            }
            LogLine(String("ok." + LoadWarnings(edit)), 1);
            if (edit->HasImage() == 0) continue;
            // A photo stored sideways or mirrored is turned upright; its file
            // would show it as stored, so it is always re-encoded.
            const int turned = TurnUprightByExif(path, edit);
            auto item = std::make_shared<CPicAndThumbItem>();
            if (!EncodePictureIfNeeded(thumbDir, fileName, edit, maxThumbSize, &item->thumbnail, names.thumbnails,
                                       turned))
                CopyPicture(edit, path, thumbDir, &item->thumbnail, names.thumbnails);
            if (!EncodePictureIfNeeded(imageDir, fileName, edit, maxPictureSize, &item->picture, names.images,
                                       turned))
                CopyPicture(edit, path, imageDir, &item->picture, names.images);
            items.push_back(item);
            ++processed;
        } catch (const CTextException& e) {
            LogLine(String().Format("Can't process imagefile '%s'! %s", path.GetText(), e.GetText()), 1);
        }
    }
    if (processed == 0) return 0;

    if (writeScript) {
        CTemplateParameters parameters(100);
        parameters.Add("GALLERYNAME", String(EscapeJsString(name.ToStdString())));
        CopyTemplate(String("tindravel.js"), outFolder + String("spry/tindravel.js"), parameters);
    }
    WriteGalleryXml(GetTemplateFolder() + String("gallery.xml"), outFolder + name + String(".xml"), items);

    LogLine(String().Format("Gallery '%s' created from source '%s' ok.", name.GetText(), folder.GetText()), 1);
    LogEmptyLine();
    LogEmptyLine();
    return processed;
}

int EncodePictureIfNeeded(const String& targetFolder, const String& fileName, IQORImageEditSp* edit, int maxSize,
                          CPicInfo* info, CUniqueFileNames& names, int mustEncode) {
    if (maxSize > 1 && (edit->GetWidth() > maxSize || edit->GetHeight() > maxSize)) {
        EncodePicture(targetFolder, fileName, edit, maxSize, 1, info, names);
        return 1;
    }
    String extension = GetExtensionPart(fileName);
    extension.MakeLower();
    bool copyable = extension == String("gif") || extension == String("jpg") || extension == String("jpeg");
    if (copyable && g_Reencode == 0 && mustEncode == 0) return 0;
    EncodePicture(targetFolder, fileName, edit, maxSize, 0, info, names);
    return 1;
}

namespace {

// The alpha of each palette index from what the decoder kept: a GIF's transparent
// index ("TRANSPARENTCOLOR" with the frame number) or a PNG's tRNS ("PALETTEALPHA").
// False when the picture has neither.
bool PaletteAlphaOf(const CQORImg& image, BYTE (&alpha)[256]) {
    const CNameVariantPairs& properties = image.GetProperties();
    std::fill(std::begin(alpha), std::end(alpha), BYTE{255});
    const std::string frameKey = "TRANSPARENTCOLOR" + std::to_string(image.GetFrameIndex());
    if (properties.Contains(frameKey)) {
        const qlong index = properties.Get(frameKey).GetLong();
        if (index < 0 || index > 255) return false;
        alpha[index] = 0;
        return true;
    }
    if (properties.Contains("PALETTEALPHA")) {
        const CArraySimple<unsigned char> bytes = properties.Get("PALETTEALPHA").GetBytes();
        const int count = std::min(bytes.GetSize(), 256);
        if (count <= 0) return false;
        std::copy(bytes.GetData(), bytes.GetData() + count, alpha);
        return true;
    }
    return false;
}

// A palette picture with transparent indexes gets a mask of their alpha, which
// outlives the conversion to 24 bits.
void MaskTransparentIndexes(const CQORImg& original, CQORImg& image) {
    const int bits = image.GetBitsPerPixel();
    if ((bits != qorBpp1 && bits != qorBpp8) || image.HasMask()) return;
    BYTE alpha[256];
    if (!PaletteAlphaOf(original, alpha)) return;
    const int width = image.GetWidth(), height = image.GetHeight();
    // A mask holds at most what an int counts; a 1-bit picture can have more pixels.
    if (static_cast<int64_t>(width) * height > INT32_MAX) ThrowTextException("Out of memory for mask.");
    CGlobalHandle mask(Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(width) * height));
    if (mask.Get() == nullptr) ThrowTextException("Out of memory for mask.");
    BYTE* out = static_cast<BYTE*>(mask.Get());
    for (int y = 0; y < height; ++y) {
        const BYTE* row = image.GetLine(y);
        for (int x = 0; x < width; ++x)
            *out++ = alpha[bits == qorBpp8 ? row[x] : (row[x >> 3] >> (7 - (x & 7))) & 1];
    }
    if (image.AttachMask(mask.Get(), width * height)) mask.Detach();
}

// JPEG has no transparency: a 24-bit picture with a mask is laid over white, and
// the mask dropped.
void FlattenOnWhite(CQORImg& image) {
    if (image.GetBitsPerPixel() != qorBpp24 || !image.HasMask()) return;
    CImgUtil util;
    if (!util.FlattenOnBackground24(image.GetImageMemory(), image.GetMask(), image.GetWidth(), image.GetHeight(),
                                    0xFFFFFF))
        ThrowTextException(util.GetErrorText().GetText());
    image.FreeMasks();
}

// Whether a 24-bit picture is more than twice as large as width x height on
// either side: the bilinear resize samples two source pixels per target pixel and
// would skip most of it, so it is first averaged down by whole blocks of pixels to
// less than twice that size.
bool NeedsAreaReduction(const CQORImg& image, int width, int height) {
    return image.GetBitsPerPixel() == qorBpp24 && (image.GetWidth() > 2 * width || image.GetHeight() > 2 * height);
}

// Averages source (24-bit) down towards width x height into target's picture,
// keeping target's resolution; source may be target's own picture.
void ReduceByAreaInto(const CQORImg& source, IQORImageEditSp* target, int width, int height) {
    const int sourceWidth = source.GetWidth(), sourceHeight = source.GetHeight();
    constexpr int kMaxFactor = 65536;
    const int factorX = std::clamp(sourceWidth / width, 1, kMaxFactor);
    const int factorY = std::clamp(sourceHeight / height, 1, kMaxFactor);
    const int reducedWidth = (sourceWidth - 1) / factorX + 1;
    const int reducedHeight = (sourceHeight - 1) / factorY + 1;
    const int size = CQORImgBase::ComputeImageSize(reducedWidth, reducedHeight, qorBpp24);
    CGlobalMemory block;
    block.Alloc(Platform::GPTR, size);
    CImgUtil util;
    if (!util.ReduceByArea(source.GetImageMemory(), static_cast<unsigned>(sourceWidth),
                           static_cast<unsigned>(sourceHeight), 3, static_cast<unsigned>(factorX),
                           static_cast<unsigned>(factorY), static_cast<BYTE*>(block.GetData())))
        ThrowTextException(util.GetErrorText().GetText());
    const int dpiX = target->GetDpiX(), dpiY = target->GetDpiY();
    target->GetImageEditCpp()->GetImage().Attach(block, size, reducedWidth, reducedHeight, qorBpp24);
    target->SetDpiX(dpiX);
    target->SetDpiY(dpiY);
}

}  // namespace

void EncodePicture(const String& targetFolder, const String& fileName, IQORImageEditSp* edit, int maxSize, int resize,
                   CPicInfo* info, CUniqueFileNames& names) {
    String targetName = names.Reserve(JpegNameOf(SanitizeFileName(fileName)));
    String target = targetFolder + targetName;
    const CQORImg& original = edit->GetImageEditCpp()->GetImage();
    int width = 0, height = 0;
    if (resize == 1) {
        CQORPtr<IQORRectSp> rect =
            edit->GetPlacementRect(0, 0, maxSize, maxSize, edit->GetWidth(), edit->GetHeight(), 1, 4, 3);
        // A very wide or tall picture still keeps at least one pixel per side.
        width = std::max(1, static_cast<int>(rect->GetWidth()));
        height = std::max(1, static_cast<int>(rect->GetHeight()));
    }
    // An opaque 24-bit picture that is averaged down is reduced straight from the
    // loaded picture: a full copy of it would only be averaged away.
    const bool reduceFromOriginal = resize == 1 && !original.HasMask() && NeedsAreaReduction(original, width, height);
    CQORPtr<IQORImageEditSp> copy = edit->CreateCopyEx(reduceFromOriginal ? 0 : 1);
    if (reduceFromOriginal) {
        ReduceByAreaInto(original, copy.Get(), width, height);
    } else {
        MaskTransparentIndexes(original, copy->GetImageEditCpp()->GetImage());
        copy->GetColor()->ConvertBitDepth(24, 2, 1);
        FlattenOnWhite(copy->GetImageEditCpp()->GetImage());
        const CQORImg& image = copy->GetImageEditCpp()->GetImage();
        if (resize == 1 && NeedsAreaReduction(image, width, height)) ReduceByAreaInto(image, copy.Get(), width, height);
    }
    if (resize == 1) copy->GetImageProcessing()->Resize(width, height, 1);
    info->width = copy->GetWidth();
    info->height = copy->GetHeight();
    info->fileName = targetName;
    // The copy is 24-bit already; with the format defaults on, the save would
    // overwrite the quality chosen here.
    IQORImageEditFileFormatSettingsCpp* settings = copy->GetFileFormatSettings();
    settings->SetApplyFormatDefaults(0);
    settings->SetJpegQuality(info->isThumbnail ? g_ThumbJpegQuality : g_JpegQuality);
    copy->SaveToFile(target.ToStdString(), 4);
}

int TurnUprightByExif(const String& path, IQORImageEditSp* edit) {
    const int orientation = ReadExifOrientation(path.GetText());
    if (orientation < 2 || orientation > 8) return 0;
    TurnUpright(edit->GetImageEditCpp()->GetImage(), orientation);
    return 1;
}

void CopyPicture(IQORImageEditSp* edit, const String& sourcePath, const String& targetFolder, CPicInfo* info,
                 CUniqueFileNames& names) {
    String name = names.Reserve(SanitizeFileName(FileNameOf(sourcePath)));
    info->fileName = name;
    info->width = edit->GetWidth();
    info->height = edit->GetHeight();
    CopyFileOrThrow(sourcePath, targetFolder + name);
}

void CopySupportFolder(const String& outFolder, const String& subFolder) {
    String source = GetProgramFolder() + subFolder + String("/");
    String target = outFolder + subFolder + String("/");
    CreateOutputFolder(target);
    std::vector<String> files;
    if (PathExists(source.GetText())) ListFiles(source, String("*.*"), &files, 1);
    for (const String& file : files) CopyFileToFolder(file, target);
}

void CopyFileToFolder(const String& sourcePath, const String& targetFolder) {
    CopyFileOrThrow(sourcePath, WithSeparator(targetFolder) + FileNameOf(sourcePath));
}

void CreateOutputFolder(const String& path) {
    String folder = WithoutSeparator(path);
    if (PathExists(folder.GetText())) return;
    Platform::CreateDirectory(folder.ToStdString());
    if (!PathExists(folder.GetText()))
        ThrowTextExceptionFormat(
            "Can't create output folder '%s'! Maybe your harddisk is full, or you don't have sufficient rights or the "
            "folder is in use or readonly.",
            path.GetText());
}

}  // namespace QOR
