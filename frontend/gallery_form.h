#pragma once
// The logic of the dialog "Tindravel Thumbnail Gallery Creator", apart from its
// widgets: the values it starts with, the checks of "Create Gallery", and the batch
// file that runs the generator with the chosen settings.

#include <string>
#include <vector>

namespace QOR {

// Names of the files beside the dialog program.
extern const char* const kBatchFileName;      // "CreateGallery.sh"
extern const char* const kLogFileName;        // "TindravelLog.txt"
extern const char* const kGeneratorFileName;  // "tindravel"

// What the dialog writes into the log before it starts a run, so that the log never
// shows an earlier run's lines as this run's: the generator empties the log when it
// opens it; one that stops before (on a command line it refuses) leaves this note.
extern const char* const kLogStartNote;

constexpr int kJpegQualityMin = 10;
constexpr int kJpegQualityMax = 100;

// The texts and settings of the dialog's controls.
struct CGalleryFormValues {
    std::vector<std::string> galleryTypes;  // items of cbGalleryType
    std::string galleryType;                // text of cbGalleryType
    std::string sourcePath;                 // edSourcePath
    std::string dstFolder;                  // edDstFolder
    std::string fileMask;                   // edFileMask
    int jpegQuality = 75;                   // position of tbJpeg
    std::string maxThumbSize;               // edMaxThumbSize
    std::string maxPicSize;                 // edMaxPicSize
    bool reencode = false;                  // cbReencode
};

// The values FormCreate gives the controls; exeFolder is the program's folder
// with its trailing '/'.
CGalleryFormValues GetFormDefaults(const std::string& exeFolder);

// What "Create Gallery" writes and starts.
struct CGalleryBatch {
    std::string batchPath;
    std::string logPath;
    std::string destination;  // the value of -o
    std::string input;        // the value of -i: source folder and mask
    std::string commandLine;  // the generator's command line, every value quoted
    std::string batchText;    // the command line and the pause, one per line
    std::string infoMessage;  // what the user is told once the batch runs
};

// Checks the values and builds the batch for a dialog in exeFolder. Throws
// CTextException with the text for the user when a value is missing or unusable.
// Neither the file system nor the mask is looked at: CheckGalleryInput does that.
CGalleryBatch PrepareGalleryBatch(const CGalleryFormValues& values, const std::string& exeFolder);

// Checks that the generator can start on the batch's input: its mask is one the
// generator takes and its folder exists. Throws CTextException with the text for
// the user otherwise.
void CheckGalleryInput(const CGalleryBatch& batch);

// "Create Gallery": prepares and checks the batch, writes it, replaces the log with
// kLogStartNote and starts the batch without waiting. Returns the information text;
// throws CTextException when a value is unusable (nothing is written then), a file
// cannot be written or the batch cannot be started.
std::string StartGalleryBatch(const CGalleryFormValues& values, const std::string& exeFolder);

}  // namespace QOR
