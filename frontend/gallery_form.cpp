#include "frontend/gallery_form.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>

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
const char* const kLogStartNote =
    "The gallery generator was started from the dialog; its messages follow here once it runs.\r\n"
    "If nothing follows, it stopped before it could open this log: its terminal window says why.\r\n";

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

// The trimmed text of a number field. Only digits are passed on, so that the
// generator gets a number and nothing else, and only a number its command line
// takes (a whole number up to 2147483647): the generator would stop on any other
// before it opens its log. field names the field for the messages.
std::string CheckedNumber(const std::string& text, const char* field) {
    std::string number = Trimmed(text);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        ThrowTextExceptionFormat("The %s has to be a number (digits only)!", field);
    const size_t first = std::min(number.find_first_not_of('0'), number.size());
    const std::string digits = number.substr(first);
    const std::string largest = std::to_string(std::numeric_limits<int32_t>::max());
    if (digits.size() > largest.size() || (digits.size() == largest.size() && digits > largest))
        ThrowTextExceptionFormat("The %s has to be a number from 0 to %s!", field, largest.c_str());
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
    std::string maxThumbSize = CheckedNumber(values.maxThumbSize, "maximum thumbnail size");
    std::string maxPicSize = CheckedNumber(values.maxPicSize, "maximum picture size");
    std::string galleryType = CheckedNumber(values.galleryType, "gallery type");
    // The generator's own limits and words.
    if (values.jpegQuality < kJpegQualityMin || values.jpegQuality > kJpegQualityMax)
        ThrowTextExceptionFormat("Jpeg quality (%d) has to be in the range between %d - %d!", values.jpegQuality,
                                 kJpegQualityMin, kJpegQualityMax);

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
    // separator, a backslash a byte of an existing folder's name or a separator.
    const CFolderAndMask input = SplitFolderAndMask(String(batch.input));
    if (!HasUsableFileMask(input.mask))
        ThrowTextException("You have to enter a filemask like *.* or *.jpg;*.png that selects your pictures!");
    std::string folder = input.folder.ToStdString();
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
    WriteBatchFile(batch.logPath, kLogStartNote);
    int error = TSystemUtils::RunProgram(batch.batchPath);
    if (error != 0) {
        std::string message = "Batch file " + batch.batchPath + " created, but it could not be executed! " +
                              Platform::SystemErrorText(error);
        ThrowTextException(message.c_str());
    }
    return batch.infoMessage;
}

}  // namespace QOR
