#include "generator/gallery_job.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "foundation/files.h"
#include "foundation/path.h"
#include "foundation/text_exception.h"
#include "generator/gallery_log.h"
#include "imageedit/image_edit_color.h"
#include "imageedit/image_edit_file_format_settings.h"
#include "imageedit/image_edit_image_processing.h"
#include "objects/geometry_objects.h"
#include "objects/image_edit_interface.h"
#include "objects/variant_objects.h"
#include "platform/file_copy.h"
#include "platform/file_system.h"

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
    if (mask.GetLength() <= 2) ThrowTextException("No file mask (like *.*) specified in input folder!");

    // An empty output folder is the current one.
    String out = outputFolder.empty() ? String(Platform::GetCurrentFolder()) : String(outputFolder);
    out = WithSeparator(NormalizePathSeparators(out));

    // Every folder that holds matching pictures is a gallery; the others are skipped.
    std::vector<String> folders;
    GetGalleryFolders(folder, &folders);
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
        String listName = names.galleries.Reserve(GalleryNameOf(f) + String(".xml"));
        String name = listName.Left(listName.GetLength() - 4);
        if (CreateGallery(name, WithSeparator(f), files, out, maxPictureSize, maxThumbSize, names) == 0) {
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

void GetGalleryFolders(const String& folder, std::vector<String>* result) {
    result->clear();
    if (!PathExists(folder.GetText()))
        ThrowTextExceptionFormat("No inputpictures found in '%s'!", folder.GetText());
    result->push_back(WithoutSeparator(folder));
    std::vector<String> subFolders;
    ListFolders(folder, String("*.*"), &subFolders, 1);
    for (const String& sub : subFolders) result->push_back(WithoutSeparator(sub));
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
}

int CreateGallery(const String& name, const String& folder, const std::vector<String>& files,
                  const String& outFolder, int maxPictureSize, int maxThumbSize, CGalleryOutputNames& names) {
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

    CQORPtr<IQORImageEditSp> edit = g_ImageFactory->CreateImageEdit();
    for (const String& path : files) {
        String fileName = FileNameOf(path);
        LogLine(String().Format("\tLoading '%s' ... ", path.GetText()), 0);
        try {
            edit->Clear();
            edit->LoadFromFile(path.ToStdString(), 255);
            LogLine(String("ok." + LoadWarnings(edit.Get())), 1);
            if (edit->HasImage() == 0) continue;
            auto item = std::make_shared<CPicAndThumbItem>();
            if (!EncodePictureIfNeeded(thumbDir, fileName, edit.Get(), maxThumbSize, &item->thumbnail, names.thumbnails))
                CopyPicture(edit.Get(), path, thumbDir, &item->thumbnail, names.thumbnails);
            if (!EncodePictureIfNeeded(imageDir, fileName, edit.Get(), maxPictureSize, &item->picture, names.images))
                CopyPicture(edit.Get(), path, imageDir, &item->picture, names.images);
            items.push_back(item);
            ++processed;
        } catch (const CTextException& e) {
            LogLine(String().Format("Can't process imagefile '%s'! %s", path.GetText(), e.GetText()), 1);
        }
    }
    if (processed == 0) return 0;

    CTemplateParameters parameters(100);
    parameters.Add("GALLERYNAME", String(EscapeJsString(name.ToStdString())));
    CopyTemplate(String("tindravel.js"), outFolder + String("spry/tindravel.js"), parameters);
    WriteGalleryXml(GetTemplateFolder() + String("gallery.xml"), outFolder + name + String(".xml"), items);

    LogLine(String().Format("Gallery '%s' created from source '%s' ok.", name.GetText(), folder.GetText()), 1);
    LogEmptyLine();
    LogEmptyLine();
    return processed;
}

int EncodePictureIfNeeded(const String& targetFolder, const String& fileName, IQORImageEditSp* edit, int maxSize,
                          CPicInfo* info, CUniqueFileNames& names) {
    if (maxSize > 1 && (edit->GetWidth() > maxSize || edit->GetHeight() > maxSize)) {
        EncodePicture(targetFolder, fileName, edit, maxSize, 1, info, names);
        return 1;
    }
    String extension = GetExtensionPart(fileName);
    extension.MakeLower();
    bool copyable = extension == String("gif") || extension == String("jpg") || extension == String("jpeg");
    if (copyable && g_Reencode == 0) return 0;
    EncodePicture(targetFolder, fileName, edit, maxSize, 0, info, names);
    return 1;
}

void EncodePicture(const String& targetFolder, const String& fileName, IQORImageEditSp* edit, int maxSize, int resize,
                   CPicInfo* info, CUniqueFileNames& names) {
    String targetName = names.Reserve(JpegNameOf(SanitizeFileName(fileName)));
    String target = targetFolder + targetName;
    CQORPtr<IQORImageEditSp> copy = edit->CreateCopy();
    copy->GetColor()->ConvertBitDepth(24, 2, 1);
    if (resize == 1) {
        CQORPtr<IQORRectSp> rect =
            copy->GetPlacementRect(0, 0, maxSize, maxSize, edit->GetWidth(), edit->GetHeight(), 1, 4, 3);
        // A very wide or tall picture still keeps at least one pixel per side.
        int width = std::max(1, static_cast<int>(rect->GetWidth()));
        int height = std::max(1, static_cast<int>(rect->GetHeight()));
        copy->GetImageProcessing()->Resize(width, height, 1);
    }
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
