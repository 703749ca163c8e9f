#include "generator/gallery_job.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <set>
#include <string>
#include <unordered_set>

#include "foundation/files.h"
#include "foundation/path.h"
#include "foundation/text_exception.h"
#include "generator/gallery_log.h"
#include "generator/gallery_pictures.h"
#include "generator/memory_budget.h"
#include "generator/ordered_work.h"
#include "generator/picture_cost.h"
#include "platform/file_copy.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/system_error.h"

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

// Writes bytes as the file path, as a save does: beside it first, in its place once
// complete; a failure raises the save's "Error saving to file '%s'" and the system's
// reason.
void WriteFileOrThrow(const String& path, const std::string& bytes) {
    if (!Platform::WriteReplacingFile(path.ToStdString(), {{bytes.data(), bytes.size()}}))
        ThrowSystemErrorFormat("Error saving to file '%s'", path.GetText());
}

// The folder and mask of -i, and the folder of -o: a path whose backslashes are
// bytes of the names of an existing folder is taken as it is; otherwise every
// backslash is a separator.
struct CInputPictures {
    String folder;
    String mask;
};
CInputPictures SplitInputPictures(const std::string& inputPictures) {
    const size_t slash = inputPictures.rfind('/');
    if (slash != std::string::npos && inputPictures.find('\\') < slash &&
        inputPictures.find('\\', slash) == std::string::npos) {
        const std::string folder = inputPictures.substr(0, slash + 1);
        std::error_code error;
        if (std::filesystem::is_directory(folder, error))
            return {String(folder), String(inputPictures.substr(slash + 1))};
    }
    const String input = NormalizePathSeparators(String(inputPictures));
    return {GetDirectoryPart(input), GetFileNamePart(input, 0)};
}
String OutputFolderOf(const std::string& outputFolder) {
    std::error_code error;
    if (outputFolder.find('\\') != std::string::npos && std::filesystem::is_directory(outputFolder, error))
        return WithSeparator(String(outputFolder));
    return WithSeparator(NormalizePathSeparators(String(outputFolder)));
}

// Whether fileName, in the output folder, is a file the run writes there itself:
// the page or the photo list of a gallery of one of galleryNames (with the "_2",
// "_3", ... that coinciding names get). Compared without regard to case, as the
// output names are.
bool IsWrittenByTheRun(const String& fileName, const std::vector<String>& galleryNames) {
    std::string name = fileName.ToStdString();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "gallery.html") return true;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0) return false;
    std::string stem = name.substr(0, name.size() - 4);
    const auto same = [&stem](const String& gallery) {
        std::string lower = gallery.ToStdString();
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        return lower == stem;
    };
    if (std::any_of(galleryNames.begin(), galleryNames.end(), same)) return true;
    const size_t underscore = stem.rfind('_');
    if (underscore == std::string::npos || underscore + 1 == stem.size() ||
        stem.find_first_not_of("0123456789", underscore + 1) != std::string::npos)
        return false;
    stem.resize(underscore);
    return std::any_of(galleryNames.begin(), galleryNames.end(), same);
}

// Says how many of the files found were left out, where a script or a user
// looking only at errors sees it too: in the log, on standard output and on
// standard error. Nothing when none was.
void ReportLeftOutFiles(int found, int processed) {
    if (processed >= found) return;
    const int left = found - processed;
    const String summary = String().Format("%d of %d %s left out: %s could not be processed.", left, found,
                                           found == 1 ? "file" : "files", left == 1 ? "it" : "they");
    LogLine(summary, 1);
    fprintf(stderr, "%s\n", summary.GetText());
}

// Raises what ended the picture's work when it ended at stage.
void RaiseFailureAt(const CPictureWork& work, int stage) {
    if (work.reached == stage && work.failure) std::rethrow_exception(work.failure);
}

}  // namespace

void SetProgramFolder(const String& folder) {
    ProgramFolder() = WithSeparator(folder);
    SetTemplateFolder(ProgramFolder() + String("templates/"));
}

const String& GetProgramFolder() { return ProgramFolder(); }

String FileNameOf(const String& path) {
    return String(Platform::NameOfPath(path.ToStdString()));
}

void CreateGalleryType1(const std::string& inputPictures, const std::string& outputFolder, int maxPictureSize,
                        int maxThumbSize, const CGalleryResources& resources) {
    const CInputPictures input = SplitInputPictures(inputPictures);
    const String& folder = input.folder;
    const String& mask = input.mask;
    if (!HasUsableFileMask(mask)) ThrowTextException("No file mask (like *.*) specified in input folder!");

    // An empty output folder is the current one.
    const String out = OutputFolderOf(outputFolder.empty() ? Platform::GetCurrentFolder() : outputFolder);

    // Every folder that holds matching pictures is a gallery; the others are skipped.
    std::vector<String> folders;
    GetGalleryFolders(folder, out, &folders);
    // The page and the photo lists a former run wrote into the output folder are
    // no pictures, when that folder is one of the galleries'.
    std::vector<String> galleryNames;
    for (const String& f : folders) galleryNames.push_back(f == folders.front() ? GalleryNameOf(f) : FileNameOf(f));
    const std::filesystem::path realOut = RealPathOf(out);
    std::vector<std::pair<String, std::vector<String>>> galleries;
    for (const String& f : folders) {
        std::vector<String> files;
        ListInputPictures(WithSeparator(f).ToStdString(), mask.ToStdString(), &files);
        if (!realOut.empty() && RealPathOf(f) == realOut) {
            files.erase(std::remove_if(files.begin(), files.end(),
                                       [&galleryNames](const String& file) {
                                           return IsWrittenByTheRun(FileNameOf(file), galleryNames);
                                       }),
                        files.end());
        }
        if (!files.empty()) galleries.emplace_back(f, std::move(files));
    }
    // Only the input folder and its sub-folders are read; what lies deeper is named.
    const CUnreadPictures unread = CountDeeperPictures(folders, mask, out);
    if (unread.pictures > 0) {
        LogLine(String().Format("%d %s in %d deeper %s not read: galleries are made of the input folder and its "
                                "sub-folders only.",
                                unread.pictures, unread.pictures == 1 ? "picture" : "pictures", unread.folders,
                                unread.folders == 1 ? "folder was" : "folders were"),
                1);
    }
    if (galleries.empty()) ThrowTextException("No pictures found!");
    // A program without its templates says so before it makes any picture.
    CheckTemplates();

    CGalleryOutputNames names;
    String links;
    int made = 0;
    int found = 0, processed = 0;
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
        const int pictures =
            CreateGallery(name, WithSeparator(f), files, out, maxPictureSize, maxThumbSize, names, writeScript, resources);
        found += static_cast<int>(files.size());
        processed += std::max(pictures, 0);
        if (pictures < 0) continue;  // its list could not be written: said, and left out
        if (pictures == 0) {
            // One gallery alone fails the run; among several it is left out.
            if (galleries.size() == 1) {
                ReportLeftOutFiles(found, processed);
                ThrowTextException("No pictures found or processed!");
            }
            LogLine(String().Format("Gallery '%s' left out: no picture could be processed.", name.GetText()), 1);
            LogEmptyLine();
            continue;
        }
        if (made > 0) links += String(" | ");
        links += String().Format("<a href=\"%s.xml\">%s</a>", EncodeUrlComponent(name.ToStdString()).c_str(),
                                 EscapeHtml(name.ToStdString()).c_str());
        ++made;
    }
    if (made == 0) {
        ReportLeftOutFiles(found, processed);
        ThrowTextException("No pictures found or processed!");
    }

    CTemplateParameters parameters(100);
    parameters.Add("GALLERYLINKS", links);
    parameters.Add("MAXPICSIZE", String().Format("%d", maxPictureSize));
    parameters.Add("MAXTHUMBSIZE", String().Format("%d", maxThumbSize));
    parameters.Add("MAXTHUMBHOVERSIZE", String().Format("%d", 3 * maxThumbSize));
    CopyTemplate(String("gallery.html"), out + String("gallery.html"), parameters);
    CopyTemplate(String("tindravel.css"), out + String("css/tindravel.css"), parameters);
    CopyTemplate(String("SpryThumbViewer.js"), out + String("spry/SpryThumbViewer.js"), parameters);

    LogLine(String().Format(made > 1 ? "Multigallery created in '%s'." : "Gallery created in '%s'.", out.GetText()), 1);
    // A run that left pictures out still succeeds (scripts rely on its exit code).
    ReportLeftOutFiles(found, processed);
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

CUnreadPictures CountDeeperPictures(const std::vector<String>& galleryFolders, const String& mask,
                                    const String& outFolder) {
    CUnreadPictures unread;
    std::set<std::filesystem::path> seen;
    for (const String& folder : galleryFolders) seen.insert(RealPathOf(folder));
    std::vector<String> pending(galleryFolders.size() > 1 ? galleryFolders.begin() + 1 : galleryFolders.end(),
                                galleryFolders.end());
    while (!pending.empty()) {
        const String folder = pending.back();
        pending.pop_back();
        std::vector<String> below;
        try {
            GetGalleryFolders(folder, outFolder, &below);
        } catch (const CTextException&) {
            continue;  // a folder that cannot be listed holds nothing to count
        }
        for (size_t i = 1; i < below.size(); ++i) {
            // A link back into what was counted, or read, is not counted again.
            if (!seen.insert(RealPathOf(below[i])).second) continue;
            std::vector<String> files;
            try {
                ListInputPictures(WithSeparator(below[i]).ToStdString(), mask.ToStdString(), &files);
            } catch (const CTextException&) {
            }
            if (!files.empty()) {
                unread.pictures += static_cast<int>(files.size());
                ++unread.folders;
            }
            pending.push_back(below[i]);
        }
    }
    return unread;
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
                  int writeScript, const CGalleryResources& resources) {
    LogEmptyLine();
    LogLine(String().Format("Creating thumbnail gallery type 1 using inputpictures from '%s' and creating results in '%s'",
                            folder.GetText(), outFolder.GetText()),
            1);
    LogEmptyLine();
    LogLine(String().Format("%d %s found", static_cast<int>(files.size()), files.size() == 1 ? "file" : "files"), 1);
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

    // Pictures are made on several workers and written here in list order, so the
    // transcript, the names and the files are those of one worker doing them all.
    const int workers = std::min(resources.workers, static_cast<int>(files.size()));
    std::vector<CPictureEdits> edits = MakePictureEdits(workers);
    // Each worker reserves what its picture will take before decoding it, so the
    // run's peak follows the budget whatever the number of workers; one worker
    // alone holds one picture at a time anyway. No decoder's buffers may pass the
    // whole budget.
    CMemoryBudget budget(resources.budgetBytes);
    for (CPictureEdits& set : edits) set.memoryLimit = budget.GetBytes();
    CMemoryBudget* shared = workers > 1 ? &budget : nullptr;
    // A worker's freed blocks stay with its thread's heap for its next picture; how
    // much of a heap's free top stays is the program's to say (the program keeps a
    // quarter of each worker's share). A worker whose picture took more than its
    // share hands the free blocks inside the heaps back before its reservation ends.
    const int64_t share = budget.GetBytes() / std::max(workers, 1);
    RunInInputOrder<CPictureWork>(
        static_cast<int>(files.size()), workers, 2 * workers,
        [&](int worker, int i) {
            CPictureEdits& set = edits[static_cast<size_t>(worker)];
            const String& path = files[static_cast<size_t>(i)];
            const int maxSizes[2] = {maxThumbSize, maxPictureSize};
            // Looking at the file holds part of it too (an embedded profile through
            // the mapping and copies of it), in both steps of the probe: each
            // reserves what it may hold before it looks.
            const int64_t fileBytes = FileBytesOf(path);
            CPictureProbe probe;
            {
                const int64_t looks = PictureProbeCost(fileBytes, 0);
                const CMemoryReservation looking(shared, shared != nullptr ? looks : 0);
                probe = DetectPicture(set, path);
                if (shared != nullptr && looks > share) malloc_trim(0);
            }
            if (probe.reader == CPictureProbe::kBuiltIn) {
                const int64_t looks = PictureProbeCost(fileBytes, probe.format, probe.pngProfileBytes);
                const CMemoryReservation looking(shared, shared != nullptr ? looks : 0);
                ReadPictureHeader(set, path, maxSizes, &probe);
                if (shared != nullptr && looks > share) malloc_trim(0);
            }
            const int64_t cost = PictureWorkCost(probe);
            const CMemoryReservation reservation(shared, shared != nullptr ? cost : 0);
            CPictureWork work = MakePictureWork(set, path, probe, maxPictureSize, maxThumbSize);
            if (shared != nullptr && cost > share) malloc_trim(0);
            return work;
        },
        [&](int i, CPictureWork& work) {
            const String& path = files[static_cast<size_t>(i)];
            LogLine(String().Format("\tLoading '%s' ... ", OnOneLine(path.ToStdString()).c_str()), 0);
            try {
                RaiseFailureAt(work, CPictureWork::kLoading);
                LogLine(String("ok." + work.warnings), 1);
                RaiseFailureAt(work, CPictureWork::kLoaded);
                if (work.hasImage == 0) return;
                auto item = std::make_shared<CPicAndThumbItem>();
                WriteMadeImage(work, CPictureWork::kThumbnail, work.thumbnail, path, thumbDir, &item->thumbnail,
                               names.thumbnails);
                WriteMadeImage(work, CPictureWork::kPicture, work.picture, path, imageDir, &item->picture,
                               names.images);
                items.push_back(item);
                ++processed;
            } catch (const CTextException& e) {
                // Named on standard error too, in the order the files were read, so a
                // run that keeps only its errors learns which files it left out.
                const String why = String().Format("Can't process imagefile '%s'! %s",
                                                   OnOneLine(path.ToStdString()).c_str(), e.GetText());
                LogLine(why, 1);
                fprintf(stderr, "%s\n", WithoutLineEnds(why.ToStdString()).c_str());
            }
        });
    if (processed == 0) return 0;

    // The list first: a gallery whose list cannot be written (a name longer than the
    // file system takes) is left out, and the script is left to the next gallery.
    try {
        WriteGalleryXml(TemplatePath(String("gallery.xml")), outFolder + name + String(".xml"), items);
    } catch (const CTextException& e) {
        char reason[kSystemErrorTextMax + 1];
        FormatSystemErrorText(Platform::GetLastSystemError(), e.GetText(), reason);
        const String why = String().Format("Gallery '%s' left out: %s", name.GetText(), reason);
        LogLine(why, 1);
        LogEmptyLine();
        fprintf(stderr, "%s\n", WithoutLineEnds(why.ToStdString()).c_str());
        return -1;
    }
    if (writeScript) {
        CTemplateParameters parameters(100);
        parameters.Add("GALLERYNAME", String(EscapeJsString(name.ToStdString())));
        CopyTemplate(String("tindravel.js"), outFolder + String("spry/tindravel.js"), parameters);
    }

    LogLine(String().Format("Gallery '%s' created from source '%s' ok.", name.GetText(), folder.GetText()), 1);
    LogEmptyLine();
    LogEmptyLine();
    return processed;
}

void CopyPicture(const String& sourcePath, int width, int height, const String& targetFolder, CPicInfo* info,
                 CUniqueFileNames& names, const std::string& bytes) {
    String name = names.Reserve(SanitizeFileName(FileNameOf(sourcePath)));
    info->fileName = name;
    info->width = width;
    info->height = height;
    if (bytes.empty())
        CopyFileOrThrow(sourcePath, targetFolder + name);
    else
        WriteFileOrThrow(targetFolder + name, bytes);
}

void WriteMadeImage(const CPictureWork& work, int stage, const CMadeImage& made, const String& sourcePath,
                    const String& targetFolder, CPicInfo* info, CUniqueFileNames& names) {
    if (made.copy) {
        CopyPicture(sourcePath, made.width, made.height, targetFolder, info, names, made.copyBytes);
        return;
    }
    // An image that is encoded takes its name first, also when making it failed.
    String targetName = names.Reserve(JpegNameOf(SanitizeFileName(FileNameOf(sourcePath))));
    RaiseFailureAt(work, stage);
    info->width = made.width;
    info->height = made.height;
    info->fileName = targetName;
    WriteFileOrThrow(targetFolder + targetName, made.jpeg);
}

CEnvironmentNumber ReadEnvironmentNumber(const char* name, long long largest, long long fallback,
                                         const std::string& usedText) {
    CEnvironmentNumber number;
    number.value = fallback;
    const char* text = getenv(name);
    if (text == nullptr || *text == '\0') return number;
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(text, &end, 10);
    const bool whole = end != text && *end == '\0' && errno == 0 && value >= 1;
    if (whole && value <= largest) {
        number.value = value;
        return number;
    }
    if (whole || (errno == ERANGE && value > 0 && *end == '\0')) {
        number.value = largest;
        number.note = std::string(name) + "='" + text + "' is more than " + std::to_string(largest) + ": using " +
                      std::to_string(largest) + ".";
    } else {
        number.note = std::string(name) + "='" + text + "' is not a whole number from 1 to " +
                      std::to_string(largest) + ": using " + usedText + ".";
    }
    return number;
}

CGalleryResources ReadGalleryResources(const CMemoryLimitFiles& limitFiles) {
    CGalleryResources resources;
    const int processors = Platform::UsableProcessorCount();
    const CEnvironmentNumber workers = ReadEnvironmentNumber(
        "TINDRAVEL_WORKERS", 256, processors,
        processors == 1 ? std::string("1 worker, for the one processor this run may use")
                        : std::to_string(processors) + " workers, one for each processor this run may use");
    const CUsableMemory usable = UsableMemory(limitFiles);
    const int64_t defaultMb = DefaultMemoryBudgetMb(usable.bytes);
    // At most a petabyte, so the bytes fit.
    const CEnvironmentNumber megabytes = ReadEnvironmentNumber(
        "TINDRAVEL_MEMORY_MB", 1LL << 30, defaultMb,
        std::to_string(defaultMb) + " MB, an eighth of " +
            (usable.cgroupLimit ? "the memory limit of this run's cgroup" : "the physical memory") +
            " (at least " + std::to_string(kMemoryBudgetFloorMb) + " MB, at most " +
            std::to_string(kMemoryBudgetCeilingMb) + " MB)");
    resources.workers = static_cast<int>(workers.value);
    resources.budgetBytes = megabytes.value * 1024 * 1024;
    for (const CEnvironmentNumber* number : {&workers, &megabytes})
        if (!number->note.empty()) resources.notes.push_back(number->note);
    return resources;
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
