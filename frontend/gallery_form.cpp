#include "frontend/gallery_form.h"

#include <filesystem>

#include "foundation/path.h"

#include "foundation/text_exception.h"
#include "frontend/batch_file.h"
#include "frontend/message_box.h"
#include "frontend/system_utils.h"
#include "platform/system_error.h"

namespace QOR {

const char* const kBatchFileName = "CreateGallery.sh";
const char* const kLogFileName = "TindravelLog.txt";
const char* const kGeneratorFileName = "tindravel";

CGalleryFormValues GetFormDefaults(const std::string& exeFolder) {
    CGalleryFormValues values{
        .galleryTypes = {"1"},
        .galleryType = "1",
        .sourcePath = "",
        .dstFolder = exeFolder + "Gallery/",
        .fileMask = "*.*",
        .jpegQuality = 75,
        .maxThumbSize = "75",
        .maxPicSize = "0",
        .reencode = false,
    };
    return values;
}

namespace {

// Leading and trailing blanks and control characters removed.
std::string Trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
    return text.substr(first, last - first);
}

// The trimmed text of a number field; only digits are passed on, so that the
// generator gets a number and nothing else.
std::string CheckedNumber(const std::string& text, const char* message) {
    std::string number = Trimmed(text);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) ThrowTextException(message);
    return number;
}

}  // namespace

CGalleryBatch PrepareGalleryBatch(const CGalleryFormValues& values, const std::string& exeFolder) {
    std::string source = Trimmed(values.sourcePath);
    if (source.empty()) ThrowTextException("You have to select a source folder that contains your pictures!");
    // The destination keeps a trailing '/': the generator appends one only when
    // it is missing, and the root "/" must stay the root.
    std::string destination = Trimmed(values.dstFolder);
    if (destination.empty())
        ThrowTextException("You have to select a destination folder where the gallery will be placed!");
    std::string mask = Trimmed(values.fileMask);
    if (mask.empty()) mask = "*.*";
    std::string maxThumbSize =
        CheckedNumber(values.maxThumbSize, "The maximum thumbnail size has to be a number (digits only)!");
    std::string maxPicSize =
        CheckedNumber(values.maxPicSize, "The maximum picture size has to be a number (digits only)!");
    std::string galleryType = CheckedNumber(values.galleryType, "The gallery type has to be a number (digits only)!");

    CGalleryBatch batch;
    batch.batchPath = exeFolder + kBatchFileName;
    batch.logPath = exeFolder + kLogFileName;
    batch.destination = destination;
    char last = source.back();
    if (last == '/' || last == '\\') source.pop_back();
    std::string input = source + "/" + mask;
    batch.input = input;
    std::string quality = std::to_string(values.jpegQuality);

    std::string options;
    if (values.reencode) options += " -e";
    options += " -l " + QuoteForShell(batch.logPath);
    options += " -o " + QuoteForShell(destination);
    options += " -i " + QuoteForShell(input);
    options += " -r " + QuoteForShell(quality);
    options += " -q " + QuoteForShell(quality);
    options += " -v " + QuoteForShell(maxThumbSize);
    options += " -u " + QuoteForShell(maxPicSize);
    options += " -t " + QuoteForShell(galleryType);
    batch.commandLine = QuoteForShell(exeFolder + kGeneratorFileName) + options;
    batch.batchText = batch.commandLine + "\nprintf 'Press Enter to continue . . . '; read _\n";
    batch.infoMessage = std::string("Batch file ") + batch.batchPath + " created and executed." + cNewLine +
                        "The Thumbnailgallery will be created in '" + destination + "'!" + cNewLine +
                        "Check the logfile '" + batch.logPath + "' for progress.";
    return batch;
}

void CheckGalleryInput(const CGalleryBatch& batch) {
    // The generator's own reading of the input: folder and mask split at the last
    // separator, a backslash counting as one.
    String input = NormalizePathSeparators(String(batch.input));
    if (!HasUsableFileMask(input))
        ThrowTextException("You have to enter a filemask like *.* or *.jpg;*.png that selects your pictures!");
    std::string folder = GetDirectoryPart(input).ToStdString();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::string message = "The source folder '" + folder + "' does not exist!";
        ThrowTextException(message.c_str());
    }
}

std::string StartGalleryBatch(const CGalleryFormValues& values, const std::string& exeFolder) {
    CGalleryBatch batch = PrepareGalleryBatch(values, exeFolder);
    CheckGalleryInput(batch);
    WriteBatchFile(batch.batchPath, batch.batchText);
    int error = TSystemUtils::RunProgram(batch.batchPath);
    if (error != 0) {
        std::string message = "Batch file " + batch.batchPath + " created, but it could not be executed! " +
                              Platform::SystemErrorText(error);
        ThrowTextException(message.c_str());
    }
    return batch.infoMessage;
}

}  // namespace QOR
