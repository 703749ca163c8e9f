// tindravel: turns a folder of pictures into a browsable HTML thumbnail gallery.

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include <tclap/CmdLine.h>

#include "advanced/advanced_registration.h"
#include "foundation/path.h"
#include "foundation/text_exception.h"
#include "generator/gallery_job.h"
#include "generator/gallery_log.h"
#include "generator/gallery_pictures.h"
#include "imageedit/image_factory.h"
#include "objects/encoder_factory.h"
#include "objects/utils_factory.h"

namespace QOR {
extern CQORPtr<IQORUtilsFactorySp> g_UtilsFactory;
extern CQORPtr<IQOREncoderFactorySp> g_EncoderFactory;
}  // namespace QOR

using namespace QOR;

namespace {

void CheckJpegQuality(int quality) {
    if (quality < 10 || quality > 100)
        ThrowTextExceptionFormat("Jpeg quality (%d) has to be in the range between 10 - 100!", quality);
}

int FitSize(int size) { return size < 2 || size > kLargestOutputSize ? kLargestOutputSize : size; }

}  // namespace

int main(int argc, char** argv) {
    // Pictures come and go in blocks of tens of megabytes: each worker's heap keeps
    // the blocks it freed for its next picture instead of handing them back to the
    // system each time, up to a quarter of its share of the memory budget; a heap
    // whose free top passes that gives it back. The pictures in work stay within
    // the budget, so with what the workers keep a run stays within 1.25 times it
    // (or its largest picture, which runs alone, and a quarter of the budget).
    const CGalleryResources resources = ReadGalleryResources();
    const int64_t kept = resources.budgetBytes / (4 * int64_t{std::max(resources.workers, 1)});
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::clamp<int64_t>(kept, 1 << 20, 1 << 30)));

    SetProgramFolder(GetModuleFolder(nullptr));
    // The images reach the advanced library as the image-editing objects do.
    RegisterAdvancedImgProc();
    int exitCode = 0;
    try {
        g_UtilsFactory = CQORUtilsFactorySp::Create();
        g_EncoderFactory = CQOREncoderFactorySp::Create();
        g_ImageFactory = CQORImageFactorySp::Create(g_UtilsFactory.Get(), g_EncoderFactory.Get());

        TCLAP::CmdLine cmd("Tindravel Thumbnail Generator Utility", ' ', "1.0");
        TCLAP::ValueArg<int> type("t", "type", "Type of the gallery; 1 is the thumbnail gallery.", true, 1, "int", cmd);
        TCLAP::ValueArg<int> maxPictureSize("u", "maxpicturesize", "Maximum size of the picture.", false, -1, "int", cmd);
        TCLAP::ValueArg<int> maxThumbSize("v", "maxthumbsize", "Maximum size of the created thumbnail.", true, 80, "int",
                                          cmd);
        TCLAP::ValueArg<int> thumbJpegQuality("q", "thumbJpegQuality", "jpeg quality ranging from 10 to 100.", false, 75,
                                              "int", cmd);
        TCLAP::ValueArg<int> jpegQuality("r", "jpegQuality", "jpeg quality ranging from 10 to 100.", false, 75, "int", cmd);
        TCLAP::ValueArg<std::string> inputPictures("i", "inputpictures", "Folder inclusive filemask of pictures to process",
                                                   true, "", "string", cmd);
        TCLAP::ValueArg<std::string> outputFolder("o", "outputfolder", "Optionally you can specify the output folder",
                                                  false, "", "string", cmd);
        TCLAP::ValueArg<std::string> logFileName("l", "logfilename", "Textfile for logging", false, "", "string", cmd);
        TCLAP::SwitchArg reencode(
            "e", "reencode",
            "Reads and writes out all picture files no matter if they are already in jpeg or gif format.", cmd, false);
        cmd.parse(argc, argv);

        // What the run reads and writes is known before the log is opened, so that a
        // log that would take the place of one of them is refused before anything is
        // written. A run that cannot find its pictures fails once the log is open.
        const bool gallery = type.getValue() == 1;
        std::optional<CGalleryRunPlan> plan;
        std::exception_ptr planFailure;
        if (gallery) {
            try {
                plan = PlanGalleryRun(inputPictures.getValue(), outputFolder.getValue());
            } catch (const CTextException&) {
                planFailure = std::current_exception();
            }
        }
        if (!logFileName.getValue().empty()) {
            CheckLogFile(String(logFileName.getValue()), plan ? &*plan : nullptr);
            // A log that cannot be written is the run's error, said once: no later
            // message tries the log again.
            try {
                g_Log = CLogFile(logFileName.getValue().c_str(), 0);
                g_Log.WriteHeader(String("Tindravel"), String(), 1);
            } catch (const CTextException&) {
                g_Log = CLogFile();
                throw;
            }
        }
        g_ThumbJpegQuality = thumbJpegQuality.getValue();
        g_JpegQuality = jpegQuality.getValue();
        CheckJpegQuality(g_ThumbJpegQuality);
        CheckJpegQuality(g_JpegQuality);
        g_Reencode = reencode.getValue() ? 1 : 0;
        // A worker count or budget the environment sets that cannot be taken as
        // written is said once, with what is used instead.
        for (const std::string& note : resources.notes) fprintf(stderr, "%s\n", note.c_str());
        int pictureSize = FitSize(maxPictureSize.getValue());
        int thumbSize = FitSize(maxThumbSize.getValue());
        if (gallery) {
            if (planFailure) std::rethrow_exception(planFailure);
            CreateGalleryType1(*plan, pictureSize, thumbSize, resources);
        } else {
            // Reported as every error of a run is: log, standard output, and
            // "error: " on standard error.
            ThrowTextException("No command switch specified!");
        }
    } catch (const TCLAP::ArgException& e) {
        fprintf(stderr, "error: %s for arg %s\n", e.error().c_str(), e.argId().c_str());
        exitCode = 1;
    } catch (const std::exception& e) {
        fprintf(stderr, "error: %s\n", e.what());
        exitCode = 1;
    } catch (const CTextException& e) {
        try {
            LogLine(String(e.GetText()), 1);
        } catch (const CTextException& logError) {
            fprintf(stderr, "error: %s\n", logError.GetText());
        }
        fprintf(stderr, "error: %s\n", e.GetText());
        exitCode = 1;
    }
    g_UtilsFactory = CQORPtr<IQORUtilsFactorySp>();
    g_EncoderFactory = CQORPtr<IQOREncoderFactorySp>();
    g_ImageFactory = CQORPtr<IQORImageFactorySp>();
    return exitCode;
}
