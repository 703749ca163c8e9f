#pragma once
// The gallery job: from an input folder and file mask, one gallery per folder
// (the input folder and each of its sub-folders that holds matching pictures)
// with a thumbnail and a full-size picture of every readable picture, the
// viewer's support files, the filled templates and one photo list per gallery.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "generator/gallery_files.h"
#include "generator/gallery_pictures.h"
#include "generator/gallery_templates.h"
#include "generator/gallery_text.h"
#include "generator/memory_budget.h"
#include "objects/image_factory_interface.h"

namespace QOR {

// Process-wide state of the run, set by main from the command line.
extern CQORPtr<IQORImageFactorySp> g_ImageFactory;
extern int g_Reencode;           // -e: re-encode pictures that could be copied
extern int g_ThumbJpegQuality;   // -q: quality of the thumbnails
extern int g_JpegQuality;        // -r: quality of the full-size pictures

// The folder the support folders css/ and spry/ and the templates come from
// (the program's own folder, with a trailing '/').
void SetProgramFolder(const String& folder);
const String& GetProgramFolder();

struct CGalleryResources;

// What the pictures that a run leaves unread (CountDeeperPictures) come to.
struct CUnreadPictures {
    int pictures = 0;
    int folders = 0;  // folders holding them
};

// What a run reads and where it writes, found before it writes anything.
struct CGalleryRunPlan {
    String out;    // the output folder, with a trailing '/'
    String input;  // the input folder, without a trailing '/'
    String mask;   // the mask of -i
    struct CGallery {
        String folder;              // without a trailing '/'
        String name;                // the gallery's name: its photo list's without ".xml"
        String listName;            // "<name>.xml", distinct among the run's lists
        std::vector<String> files;  // its pictures, in list order
    };
    std::vector<CGallery> galleries;  // the folders holding matching pictures, in order
    CUnreadPictures unread;           // what lies deeper
};
// Reads -i and -o as the run does and lists the galleries and their pictures; writes
// and logs nothing. An unusable mask throws "No file mask (like *.*) specified in
// input folder!", a missing input folder "No inputpictures found in '%s'!".
CGalleryRunPlan PlanGalleryRun(const std::string& inputPictures, const std::string& outputFolder);
// The run: inputPictures is a folder and a mask ("/pics/*.jpg;*.png"), an empty
// outputFolder is the current folder; the pictures are made with the workers and
// the memory budget of resources (ReadGalleryResources, read once by the
// program). Throws CTextException when the run fails.
void CreateGalleryType1(const std::string& inputPictures, const std::string& outputFolder, int maxPictureSize,
                        int maxThumbSize, const CGalleryResources& resources);
// The run over a plan (PlanGalleryRun): checks the installation (CheckInstallation)
// and that it writes over nothing but its own earlier output before it makes any
// picture ("The run would write into '%s', ...! Choose another output folder.":
// a folder of the pictures it reads, a folder of the program's own files, or,
// where the output folder is the input folder, an images/ or thumbnails/ holding
// pictures no photo list there names). Its files take their places together once
// all are written (CGalleryRunFiles); a write that fails ends the run with "<why>:
// the run stopped and left '<out>' as it was!".
void CreateGalleryType1(const CGalleryRunPlan& plan, int maxPictureSize, int maxThumbSize,
                        const CGalleryResources& resources);

// A log (-l) never takes the place of a file the run reads or writes. Throws "The
// log file '%s' is ...! Choose another log file." when logPath is the same file
// (the same device and inode where both exist, else the same path with links, "."
// and ".." resolved) as one of the program's templates or support files, or, with a
// plan, one of its pictures, or a file it writes: a picture or thumbnail (any name
// its pictures may be given in images/ and thumbnails/), a photo list, gallery.html,
// or a file of css/ or spry/.
void CheckLogFile(const String& logPath, const CGalleryRunPlan* plan);

// The input folder and its sub-folders in name order, each as a folder path
// without a trailing '/'; a missing folder raises "No inputpictures found in '%s'!".
// Left out (paths compared after links, "." and ".." are resolved): hidden (dot)
// sub-folders; links to the input folder, one of its ancestors or outFolder; and
// what the run writes: outFolder and all below it, or, when outFolder holds the
// input folder, its images/, thumbnails/, css/ and spry/ and all below them.
void GetGalleryFolders(const String& folder, const String& outFolder, std::vector<String>* result);
// What a run leaves unread: the pictures matching mask in the folders below the
// sub-folders of galleryFolders (GetGalleryFolders' answer, input folder first), at
// any depth, with the same folders left out, each real folder counted once.
CUnreadPictures CountDeeperPictures(const std::vector<String>& galleryFolders, const String& mask,
                                    const String& outFolder);
// Files of folder matching the ';'-separated mask (empty: every file), per mask
// piece in name order, each file once (where a mask first matched it); a missing
// folder raises "No inputpictures found in '%s'!".
void ListInputPictures(const std::string& folder, const std::string& mask, std::vector<String>* files);

// The output names written in this run, per target folder.
struct CGalleryOutputNames {
    CUniqueFileNames thumbnails;
    CUniqueFileNames images;
};

// What CreateGallery made of one gallery.
struct CGalleryMade {
    int processed = 0;      // pictures written (with none, nothing of the gallery's own is)
    bool listWritten = false;
};
// One gallery from the given files of one folder; with writeScript it also writes
// the viewer's script spry/tindravel.js, shared by all galleries of the output
// folder, which opens the page on this gallery. A list whose name the file system
// refuses (CheckFileName) leaves the gallery out: said in the log, on standard output and on standard error
// ("Gallery '%s' left out: " with why, and that its pictures were not written
// either); its pictures still count as processed. Its files are written through
// runFiles; a write of them that fails raises, and fails the run.
CGalleryMade CreateGallery(const String& name, const String& folder, const std::vector<String>& files,
                           const String& outFolder, int maxPictureSize, int maxThumbSize, CGalleryOutputNames& names,
                           int writeScript, const CGalleryResources& resources, CGalleryRunFiles& runFiles);

// A whole number the environment sets for the run, as the run takes it.
struct CEnvironmentNumber {
    long long value = 0;
    std::string note;  // for a value set but not taken as written: one line naming it and what is used
};
// The environment variable name when it is a whole number from 1 to largest;
// unset or empty: fallback, without a note. Any other text ("0", "-5", "abc",
// "1e9", "2G") gives fallback and a number above largest gives largest, each with
// a note that names the value and what is used (usedText describes the fallback).
CEnvironmentNumber ReadEnvironmentNumber(const char* name, long long largest, long long fallback,
                                         const std::string& usedText);

// What the run's workers may use: TINDRAVEL_WORKERS (at most 256; by default the
// processors the process may use, its affinity mask) and the memory budget they
// share, TINDRAVEL_MEMORY_MB in megabytes (by default DefaultMemoryBudgetMb of
// what the process may use, its control group's limit read from limitFiles where
// that is below the physical memory); notes holds a line for each value that was
// not taken as written, naming what is used. Libraries print nothing: the program
// prints the notes.
struct CGalleryResources {
    int workers = 1;
    int64_t budgetBytes = 0;
    std::vector<std::string> notes;
};
CGalleryResources ReadGalleryResources(const CMemoryLimitFiles& limitFiles = {});
// Writes one image of a picture's work (the thumbnail or the picture, stage telling
// which) into targetFolder: a copy of the file (CopyPicture, with the made image's
// copyBytes where it has them), or the encoded file
// under the picture's safe name with the extension "jpg", a name it takes also when
// making it failed, which failure it then raises. info receives what was written.
void WriteMadeImage(const CPictureWork& work, int stage, const CMadeImage& made, const String& sourcePath,
                    const String& targetFolder, CPicInfo* info, CUniqueFileNames& names);
// Copies the picture file unchanged under its safe name (or, when bytes is not
// empty, writes bytes under that name); info receives that name and width x
// height. A failed copy throws.
void CopyPicture(const String& sourcePath, int width, int height, const String& targetFolder, CPicInfo* info,
                 CUniqueFileNames& names, const std::string& bytes = std::string());
// Creates out/css/ and out/spry/ and copies into them every file of the program
// folder's css/ and spry/, and each file in a folder below them that the page loads
// (into a folder of the same name); a file that cannot be copied throws.
void CopySupportFiles(const String& outFolder);

// The last element of a path: the file name with its extension. The paths it gets
// have '/' separators (the input's were normalised where the user gave them, the
// rest come from folder listings), so a '\' is a byte of the name.
String FileNameOf(const String& path);

}  // namespace QOR
