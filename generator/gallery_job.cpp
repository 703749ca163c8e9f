#include "generator/gallery_job.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <sys/stat.h>
#include <set>
#include <string>
#include <unordered_set>

#include "foundation/files.h"
#include "foundation/path.h"
#include "foundation/std_file.h"
#include "foundation/text_exception.h"
#include "generator/file_identity.h"
#include "generator/gallery_files.h"
#include "generator/gallery_log.h"
#include "generator/gallery_pictures.h"
#include "generator/memory_budget.h"
#include "generator/ordered_work.h"
#include "generator/picture_cost.h"
#include "platform/file_copy.h"
#include "platform/file_system.h"
#include "platform/process.h"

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

// The name with its extension replaced by "jpg" (added when it has none), its stem
// shortened where ".jpg" would take it past the longest name.
String JpegNameOf(const String& fileName) {
    std::string name = fileName.ToStdString();
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return String(FitFileName(name, ".jpg"));
}

// The folders every gallery writes into its output folder.
const char* const kOutputSubFolders[] = {"images", "thumbnails", "css", "spry"};
// The folders of the program's own files: no run writes into them (what is in css/
// and spry/ goes into every gallery).
const char* const kProgramFolders[] = {"templates", "css", "spry"};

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

// The folder of -o: a path whose backslashes are bytes of the names of an existing
// folder is taken as it is; otherwise every backslash is a separator (as for the
// folder of -i, SplitFolderAndMask).
String OutputFolderOf(const std::string& outputFolder) {
    std::error_code error;
    if (outputFolder.find('\\') != std::string::npos && std::filesystem::is_directory(outputFolder, error))
        return WithSeparator(String(outputFolder));
    return WithSeparator(NormalizePathSeparators(String(outputFolder)));
}

// Whether fileName, in the output folder, is a file the run writes there itself:
// the page or the photo list of a gallery of one of galleryNames (with the "_2",
// "_3", ... that coinciding names get, whatever a former run numbered). Compared
// without regard to case, as the output names are.
bool IsWrittenByTheRun(const String& fileName, const std::vector<String>& galleryNames) {
    const std::string name = Lower(fileName.ToStdString());
    if (name == "gallery.html") return true;
    return std::any_of(galleryNames.begin(), galleryNames.end(), [&name](const String& gallery) {
        return IsNameOf(name, Lower(gallery.ToStdString() + ".xml"), 999999999);
    });
}

// The files every gallery folder gets a copy of from the program folder, as paths
// relative to both ("css/base.css"): each file of its css/ and spry/ (none of a
// folder that is missing), and each file in a folder below them that the page
// loads (none where the page cannot be read).
std::vector<String> SupportFiles() {
    std::vector<String> files;
    for (const char* support : kSupportFolders) {
        const String source = ProgramFolder() + String(support) + String("/");
        std::vector<String> listed;
        if (PathExists(source.GetText())) ListFiles(source, String("*.*"), &listed, 1);
        for (const String& path : listed) files.push_back(String(support) + String("/") + FileNameOf(path));
    }
    std::vector<std::string> loaded;
    try {
        loaded = PageSupportFiles();
    } catch (const CTextException&) {
    }
    for (const std::string& file : loaded)
        if (std::count(file.begin(), file.end(), '/') > 1) files.push_back(String(file));
    return files;
}

// "The log file '<logPath>' is <what>! Choose another log file.", naming file where
// it goes by another path.
[[noreturn]] void RefuseLogFile(const String& logPath, const char* what, const String& file) {
    const std::string other = file == logPath ? std::string() : " ('" + file.ToStdString() + "')";
    ThrowTextExceptionFormat("The log file '%s' is %s%s! Choose another log file.", logPath.GetText(), what,
                             other.c_str());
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

// Says which galleries of the run were left out because their photo lists could not
// be written, in the log, on standard output and on standard error. Nothing when
// none was.
void ReportUnlistedGalleries(const std::vector<String>& unlisted, int galleries) {
    if (unlisted.empty()) return;
    std::string names;
    for (const String& name : unlisted) names += (names.empty() ? "'" : ", '") + name.ToStdString() + "'";
    const String summary = String().Format(
        "%d of %d %s left out: the photo %s of %s could not be written.", static_cast<int>(unlisted.size()), galleries,
        galleries == 1 ? "gallery" : "galleries", unlisted.size() == 1 ? "list" : "lists", names.c_str());
    LogLine(summary, 1);
    fprintf(stderr, "%s\n", WithoutLineEnds(summary.ToStdString()).c_str());
}

// The dialog program, beside this one.
const char* const kDialogFileName = "tindravel-gui";

// The files of the program's installation, which a run never writes: its templates
// and the files of its css/ and spry/, the program itself, the dialog beside it and
// the run-time libraries there (named ".DLL" in any case, or shared objects).
std::vector<String> InstallationFiles() {
    std::vector<String> files;
    for (const CGalleryTemplate& t : kGalleryTemplates) files.push_back(GetTemplateFolder() + String(t.name));
    for (const String& file : SupportFiles()) files.push_back(ProgramFolder() + file);
    const std::string program = Platform::GetModuleFileName(nullptr);
    if (!program.empty()) files.push_back(String(program));
    files.push_back(ProgramFolder() + String(kDialogFileName));
    std::vector<String> beside;
    if (PathExists(ProgramFolder().GetText())) ListFiles(ProgramFolder(), String("*.*"), &beside, 1);
    for (const String& path : beside) {
        const std::string name = Lower(FileNameOf(path).ToStdString());
        const auto endsWith = [&name](const char* end) {
            const std::string tail(end);
            return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        const bool library = endsWith(".dll") || endsWith(".so") || name.find(".so.") != std::string::npos;
        if (library) files.push_back(path);
    }
    return files;
}

// The names the photo lists in folder give its pictures ("path") or thumbnails
// ("thumbpath"): what earlier galleries of that folder wrote into images/ and
// thumbnails/.
std::set<std::string> ListedNames(const String& folder, const char* attribute) {
    std::set<std::string> names;
    std::vector<String> lists;
    if (PathExists(folder.GetText())) ListFiles(folder, String("*.xml"), &lists, 1);
    const std::string start = std::string("\t") + attribute + " = \"";
    for (const String& list : lists) {
        std::vector<String> lines;
        try {
            ReadTextLines(list, &lines, 0);
        } catch (const CTextException&) {
            continue;  // not a list this run can read: it names nothing
        }
        for (const String& line : lines) {
            const std::string text = line.ToStdString();
            if (text.rfind(start, 0) != 0 || text.size() < start.size() + 1 || text.back() != '"') continue;
            names.insert(text.substr(start.size(), text.size() - start.size() - 1));
        }
    }
    return names;
}

// Whether name is one the run may give a picture or a thumbnail of the plan in
// images/ or thumbnails/: a copy's name or an encoded picture's, with the "_2",
// "_3", ... that coinciding names get.
bool IsNameTheRunGives(const std::string& name, const CGalleryRunPlan& plan) {
    int pictures = 0;
    for (const CGalleryRunPlan::CGallery& gallery : plan.galleries) pictures += static_cast<int>(gallery.files.size());
    for (const CGalleryRunPlan::CGallery& gallery : plan.galleries) {
        for (const String& file : gallery.files) {
            const String copied = SanitizeFileName(FileNameOf(file));
            if (IsNameOf(name, copied.ToStdString(), pictures) ||
                IsNameOf(name, JpegNameOf(copied).ToStdString(), pictures))
                return true;
        }
    }
    return false;
}

// "The run would write into '<folder>', <what>! Choose another output folder.",
// naming other where it differs from folder.
[[noreturn]] void RefuseOutputFolder(const String& folder, const char* what, const String& other) {
    const std::string named =
        WithoutSeparator(other) == WithoutSeparator(folder) ? std::string() : " ('" + other.ToStdString() + "')";
    ThrowTextExceptionFormat("The run would write into '%s', %s%s! Choose another output folder.", folder.GetText(),
                             what, named.c_str());
}

// What a run writes into must be its own: no folder it writes files into is a
// folder of the pictures it reads or lies in a folder of the program's own files,
// and where the output folder is the input folder, its images/ and thumbnails/ hold
// no picture the mask takes and no file under a name the run gives but the ones its
// earlier galleries list (else they are the user's).
void CheckOutputFolders(const CGalleryRunPlan& plan) {
    const std::filesystem::path out = RealPathOf(plan.out);
    std::vector<String> targets = {plan.out};
    for (const char* sub : kOutputSubFolders) targets.push_back(plan.out + String(sub) + String("/"));
    for (const String& target : targets) {
        const std::filesystem::path real = RealPathOf(target);
        for (const char* own : kProgramFolders) {
            const String folder = ProgramFolder() + String(own) + String("/");
            if (IsAtOrBelow(real, RealPathOf(folder)))
                RefuseOutputFolder(target, "a folder of the program's own files", folder);
        }
        if (target == plan.out) continue;  // the page and the lists are no pictures
        for (const CGalleryRunPlan::CGallery& gallery : plan.galleries)
            if (real == RealPathOf(gallery.folder))
                RefuseOutputFolder(target, "a folder of the pictures the run reads", WithSeparator(gallery.folder));
    }
    if (out.empty() || out != RealPathOf(plan.input)) return;
    for (const char* sub : {"images", "thumbnails"}) {
        const String folder = plan.out + String(sub) + String("/");
        if (!PathExists(folder.GetText())) continue;
        const std::set<std::string> listed = ListedNames(plan.out, sub == std::string("images") ? "path" : "thumbpath");
        std::vector<String> pictures, files;
        ListInputPictures(folder.ToStdString(), plan.mask.ToStdString(), &pictures);
        ListInputPictures(folder.ToStdString(), std::string(), &files);
        std::set<std::string> masked;
        for (const String& picture : pictures) masked.insert(FileNameOf(picture).ToStdString());
        for (const String& file : files) {
            const String name = FileNameOf(file);
            if (name.StartsWith(".", 1) || listed.count(name.ToStdString()) > 0) continue;
            if (masked.count(name.ToStdString()) == 0 && !IsNameTheRunGives(name.ToStdString(), plan)) continue;
            ThrowTextExceptionFormat(
                "The run would write into '%s', which holds pictures that no gallery of '%s' lists ('%s')! Move "
                "them, or choose another output folder.",
                folder.GetText(), plan.out.GetText(), name.GetText());
        }
    }
}

// The galleries of a checked plan, written through files (CreateGalleryType1).
void MakeGalleries(const CGalleryRunPlan& plan, int maxPictureSize, int maxThumbSize,
                   const CGalleryResources& resources, CGalleryRunFiles& files);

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

CGalleryRunPlan PlanGalleryRun(const std::string& inputPictures, const std::string& outputFolder) {
    CGalleryRunPlan plan;
    const CFolderAndMask input = SplitFolderAndMask(String(inputPictures));
    plan.mask = input.mask;
    plan.input = WithoutSeparator(input.folder);
    if (!HasUsableFileMask(plan.mask)) ThrowTextException("No file mask (like *.*) specified in input folder!");

    // An empty output folder is the current one.
    plan.out = OutputFolderOf(outputFolder.empty() ? Platform::GetCurrentFolder() : outputFolder);

    // Every folder that holds matching pictures is a gallery; the others are skipped.
    std::vector<String> folders;
    GetGalleryFolders(input.folder, plan.out, &folders);
    // The input folder is named after where it is ("." is the current folder); a
    // sub-folder by its own entry, also when that is a link.
    std::vector<String> galleryNames;
    for (const String& f : folders) galleryNames.push_back(f == folders.front() ? GalleryNameOf(f) : FileNameOf(f));
    // The page and the photo lists a former run wrote into the output folder are
    // no pictures, when that folder is one of the galleries'.
    const std::filesystem::path realOut = RealPathOf(plan.out);
    CUniqueFileNames lists;
    for (size_t i = 0; i < folders.size(); ++i) {
        const String& f = folders[i];
        std::vector<String> files;
        ListInputPictures(WithSeparator(f).ToStdString(), plan.mask.ToStdString(), &files);
        if (!realOut.empty() && RealPathOf(f) == realOut) {
            files.erase(std::remove_if(files.begin(), files.end(),
                                       [&galleryNames](const String& file) {
                                           return IsWrittenByTheRun(FileNameOf(file), galleryNames);
                                       }),
                        files.end());
        }
        if (files.empty()) continue;
        // Galleries share the output folder, so their photo lists need distinct names.
        CGalleryRunPlan::CGallery gallery;
        gallery.folder = f;
        gallery.listName = lists.Reserve(galleryNames[i] + String(".xml"));
        gallery.name = gallery.listName.Left(gallery.listName.GetLength() - 4);
        gallery.files = std::move(files);
        plan.galleries.push_back(std::move(gallery));
    }
    // Only the input folder and its sub-folders are read; what lies deeper is counted.
    plan.unread = CountDeeperPictures(folders, plan.mask, plan.out);
    return plan;
}

void CreateGalleryType1(const std::string& inputPictures, const std::string& outputFolder, int maxPictureSize,
                        int maxThumbSize, const CGalleryResources& resources) {
    CreateGalleryType1(PlanGalleryRun(inputPictures, outputFolder), maxPictureSize, maxThumbSize, resources);
}

void CreateGalleryType1(const CGalleryRunPlan& plan, int maxPictureSize, int maxThumbSize,
                        const CGalleryResources& resources) {
    const String& out = plan.out;
    if (plan.unread.pictures > 0) {
        LogLine(String().Format("%d %s in %d deeper %s not read: galleries are made of the input folder and its "
                                "sub-folders only.",
                                plan.unread.pictures, plan.unread.pictures == 1 ? "picture" : "pictures",
                                plan.unread.folders, plan.unread.folders == 1 ? "folder was" : "folders were"),
                1);
    }
    if (plan.galleries.empty()) ThrowTextException("No pictures found!");
    // A program without its templates and support files says so before it makes any
    // picture, and a run that would write over what is not its own before it writes.
    CheckInstallation(GetProgramFolder());
    CheckOutputFolders(plan);

    // What the run writes takes its place only once all of it is written; a write
    // that fails leaves every file as it was.
    CKeptFiles kept;
    for (const CGalleryRunPlan::CGallery& gallery : plan.galleries)
        for (const String& file : gallery.files) kept.Add(file.ToStdString(), "one of the pictures the run reads");
    for (const String& file : InstallationFiles()) kept.Add(file.ToStdString(), "one of the program's own files");
    CGalleryRunFiles files(kept);
    try {
        MakeGalleries(plan, maxPictureSize, maxThumbSize, resources, files);
    } catch (const CTextException& e) {
        if ((!files.Failed() && !LogFailed()) || files.Refused() || files.Committed()) throw;
        ThrowTextExceptionFormat("%s: the run stopped and left '%s' as it was!", WithoutLineEnds(e.GetText()).c_str(),
                                 out.GetText());
    }
}

namespace {

void MakeGalleries(const CGalleryRunPlan& plan, int maxPictureSize, int maxThumbSize,
                   const CGalleryResources& resources, CGalleryRunFiles& files) {
    const String& out = plan.out;
    CGalleryOutputNames names;
    String links;
    int made = 0;
    int found = 0, processed = 0;
    std::vector<String> unlisted;  // galleries whose photo list could not be written
    for (const CGalleryRunPlan::CGallery& gallery : plan.galleries) {
        const String& name = gallery.name;
        // The page opens on the gallery its script names: the first one, which is the
        // input folder's when that holds pictures.
        int writeScript = made == 0 ? 1 : 0;
        const CGalleryMade result = CreateGallery(name, WithSeparator(gallery.folder), gallery.files, out,
                                                  maxPictureSize, maxThumbSize, names, writeScript, resources, files);
        found += static_cast<int>(gallery.files.size());
        processed += result.processed;
        if (result.processed > 0 && !result.listWritten) {
            unlisted.push_back(name);  // said, and left out
            continue;
        }
        if (result.processed == 0) {
            // One gallery alone fails the run; among several it is left out.
            if (plan.galleries.size() == 1) {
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
        ReportUnlistedGalleries(unlisted, static_cast<int>(plan.galleries.size()));
        if (processed == 0) ThrowTextException("No pictures found or processed!");
        ThrowTextException(unlisted.size() == 1 ? "No gallery created: its photo list could not be written!"
                                                : "No gallery created: their photo lists could not be written!");
    }

    CTemplateParameters parameters(100);
    parameters.Add("GALLERYLINKS", links);
    parameters.Add("MAXPICSIZE", String().Format("%d", maxPictureSize));
    parameters.Add("MAXTHUMBSIZE", String().Format("%d", maxThumbSize));
    parameters.Add("MAXTHUMBHOVERSIZE", String().Format("%d", 3 * maxThumbSize));
    for (const CGalleryTemplate& page : kGalleryTemplates)
        if (page.runParameters) CopyTemplate(String(page.name), out + String(page.target), parameters);
    files.Commit();

    LogLine(String().Format(made > 1 ? "Multigallery created in '%s'." : "Gallery created in '%s'.", out.GetText()), 1);
    // A run that left pictures out still succeeds (scripts rely on its exit code).
    ReportLeftOutFiles(found, processed);
    ReportUnlistedGalleries(unlisted, static_cast<int>(plan.galleries.size()));
    LogEmptyLine();
    LogEmptyLine();
}

}  // namespace

void CheckLogFile(const String& logPath, const CGalleryRunPlan* plan) {
    const CFileIdentity log(FileSystemPath(logPath).ToStdString());
    // What the run reads and the program's own files, then the pictures.
    for (const String& path : InstallationFiles())
        if (log.IsAt(path.ToStdString())) RefuseLogFile(logPath, "one of the program's own files", path);
    for (const char* own : kProgramFolders) {
        const String folder = ProgramFolder() + String(own) + String("/");
        if (IsAtOrBelow(log.Resolved().parent_path(), RealPathOf(folder)))
            RefuseLogFile(logPath, "in a folder of the program's own files", folder);
    }
    if (plan == nullptr) return;
    for (const CGalleryRunPlan::CGallery& gallery : plan->galleries) {
        for (const String& file : gallery.files)
            if (log.IsAt(file.ToStdString())) RefuseLogFile(logPath, "one of the pictures the run reads", file);
    }

    // What it writes: the lists, the page and its scripts and style sheets, the
    // support files' copies, and the pictures and thumbnails under any name their
    // pictures may be given.
    std::vector<String> written;
    for (const CGalleryRunPlan::CGallery& gallery : plan->galleries) written.push_back(plan->out + gallery.listName);
    for (const CGalleryTemplate& t : kGalleryTemplates)
        if (t.target != nullptr) written.push_back(plan->out + String(t.target));
    for (const String& file : SupportFiles()) written.push_back(plan->out + file);
    for (const String& path : written)
        if (log.IsAt(path.ToStdString())) RefuseLogFile(logPath, "a file the run writes", path);
    const CFileIdentity logFolder(log.Resolved().parent_path().string());
    const std::string logName = log.Resolved().filename().string();
    for (const char* folder : {"images", "thumbnails"}) {
        if (logFolder.IsAt((plan->out + String(folder)).ToStdString()) && IsNameTheRunGives(logName, *plan))
            RefuseLogFile(logPath, "a file the run writes", plan->out + String(folder) + String("/") + String(logName));
    }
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

CGalleryMade CreateGallery(const String& name, const String& folder, const std::vector<String>& files,
                           const String& outFolder, int maxPictureSize, int maxThumbSize, CGalleryOutputNames& names,
                           int writeScript, const CGalleryResources& resources, CGalleryRunFiles& runFiles) {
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
    CopySupportFiles(outFolder);
    CreateOutputFolder(outFolder + String("images"));
    CreateOutputFolder(outFolder + String("thumbnails"));
    LogLine(String("ok."), 1);
    // What the gallery writes of its own from here, which it leaves out with it.
    const size_t ownFiles = runFiles.Mark();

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
    // The workers about to start never take the signals that end a run: this thread,
    // which writes the files, does, once they have started.
    CEndingSignalsHeld workersLeaveSignals;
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
            workersLeaveSignals.Release();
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
                // A write of the run's own files that failed fails the run, not the picture.
                if (runFiles.Failed() || LogFailed()) throw;
                // Named on standard error too, in the order the files were read, so a
                // run that keeps only its errors learns which files it left out.
                const String why = String().Format("Can't process imagefile '%s'! %s",
                                                   OnOneLine(path.ToStdString()).c_str(), e.GetText());
                LogLine(why, 1);
                fprintf(stderr, "%s\n", WithoutLineEnds(why.ToStdString()).c_str());
            }
        });
    CGalleryMade made;
    made.processed = processed;
    if (processed == 0) return made;

    // The list first: a gallery whose list cannot be written under its name (longer
    // than the file system takes) is left out with its pictures, and the script is
    // left to the next gallery. A list that cannot be written whole (a full disk)
    // fails the run.
    const String listPath = outFolder + name + String(".xml");
    try {
        CheckFileName(listPath);
    } catch (const CTextException& e) {
        runFiles.DropSince(ownFiles);
        const std::string pictures =
            processed == 1 ? "its picture was" : "its " + std::to_string(processed) + " pictures were";
        const String why =
            String().Format("Gallery '%s' left out: its photo list could not be written (%s); %s not written either.",
                            name.GetText(), WithoutLineEnds(e.GetText()).c_str(), pictures.c_str());
        LogLine(why, 1);
        LogEmptyLine();
        fprintf(stderr, "%s\n", WithoutLineEnds(why.ToStdString()).c_str());
        return made;
    }
    WriteGalleryXml(TemplatePath(String("gallery.xml")), listPath, items);
    made.listWritten = true;
    if (writeScript) {
        CTemplateParameters parameters(100);
        parameters.Add("GALLERYNAME", String(EscapeJsString(name.ToStdString())));
        CopyTemplate(String("tindravel.js"), outFolder + String("spry/tindravel.js"), parameters);
    }

    LogLine(String().Format("Gallery '%s' created from source '%s' ok.", name.GetText(), folder.GetText()), 1);
    LogEmptyLine();
    LogEmptyLine();
    return made;
}

void CopyPicture(const String& sourcePath, int width, int height, const String& targetFolder, CPicInfo* info,
                 CUniqueFileNames& names, const std::string& bytes) {
    String name = names.Reserve(SanitizeFileName(FileNameOf(sourcePath)));
    info->fileName = name;
    info->width = width;
    info->height = height;
    if (bytes.empty())
        CopyGalleryFile(sourcePath, targetFolder + name);
    else
        WriteGalleryFile(targetFolder + name, bytes);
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
    WriteGalleryFile(targetFolder + targetName, made.jpeg);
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

void CopySupportFiles(const String& outFolder) {
    for (const char* support : kSupportFolders) CreateOutputFolder(outFolder + String(support) + String("/"));
    for (const String& file : SupportFiles()) {
        // A file below css/ or spry/ gets its folders first, one level at a time.
        const std::string path = file.ToStdString();
        for (size_t slash = path.find('/'); (slash = path.find('/', slash + 1)) != std::string::npos;)
            CreateOutputFolder(outFolder + String(path.substr(0, slash)));
        CopyGalleryFile(ProgramFolder() + file, outFolder + file);
    }
}

}  // namespace QOR
