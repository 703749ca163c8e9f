#pragma once
// The pictures of a gallery: what one worker makes of one picture file. The file is
// loaded (a JPEG decoded at a reduced scale where its outputs allow), turned upright
// by its Exif orientation, and its thumbnail and picture are reduced with a sharp
// filter and encoded as JPEG in memory, or marked to be copied as they are.
// CreateGallery logs these results and writes the files in input order, so that
// names, files and transcript do not depend on which worker made what.
//
// Workers share nothing but the filter libraries, whose calls (binding, loads
// through them) one lock serialises.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "foundation/qor_ptr.h"
#include "foundation/string.h"
#include "image/format_registry.h"
#include "objects/image_edit_interface.h"

namespace QOR {

// The image-edit objects of one worker: the one that loads the pictures, with the
// JPEG 2000 filter library when it is found, and the one with the Magick filter
// library, which takes only the files the first cannot detect (null without it),
// since the Magick list would take extensions (EMF) from the built-in codecs.
struct CPictureEdits {
    CQORPtr<IQORImageEditSp> picture;
    CQORPtr<IQORImageEditSp> magick;
    // What the JPEG decoder may hold for its own buffers (libjpeg's coefficients),
    // in bytes; 0: only the bound its scan data sets.
    int64_t memoryLimit = 0;
};

// count sets from g_ImageFactory; their picture edits decode with the sRGB conversion
// of embedded colour profiles on. A filter library the run-time libraries' one
// search finds that cannot be bound is reported once ("Can't use the filter library
// ...") and left out of every set.
std::vector<CPictureEdits> MakePictureEdits(int count);

// A loaded picture: the edit holding it, its full size upright, and the part of
// that size its pixels stand for (less than its own size after a reduced decode:
// width / scaleDenominator, each side of the pixels rounded up).
struct CLoadedPicture {
    IQORImageEditSp* edit = nullptr;
    int width = 0;
    int height = 0;
    int scaleDenominator = 1;
};

// The largest side of a thumbnail or picture the generator makes: a size asked
// for past it (or below 2) is this.
constexpr int kLargestOutputSize = 600;

// What one output (thumbnail or picture) of maxSize takes from a picture of width
// x height (upright): a copy of the file as it is (a GIF or JPEG that fits, unless
// -e or mustEncode asks for a new file: a picture turned upright), an encoding at
// its own size, or a
// reduction (resize 1) to the fitted width x height, at least 1 pixel a side.
struct COutputPlan {
    int copy = 0;
    int resize = 0;
    int width = 0;
    int height = 0;
};
COutputPlan PlanOutput(IQORImageEditSp* edit, const String& fileName, int width, int height, int maxSize,
                       int mustEncode);

// The scale denominator (8, 4, 2 or 1) for a JPEG of width x height (as stored) whose
// outputs need needWidth x needHeight: the smallest decode whose outputs, written
// at quality 100, stay within 0.3 dB of those of the whole decode (both measured
// against a plain Lanczos-3 reduction of the whole decode). libjpeg's 1/2 decode
// is a proper reduced transform and may leave as little as three times the target
// (0.2 dB measured there, 0.34 at 2.4 times). The 1/4 and 1/8 decodes are coarser,
// their colour (stored at half resolution) averaged over twice their span: at 5 to
// 7.5 times the target they lose 0.5 to 0.9 dB, at 15 times still up to 0.5, so
// they must leave sixteen times, where the box stage after them has the six times
// of its own margin to spare.
int ReducedJpegScale(int width, int height, int needWidth, int needHeight);

// What one look at a picture file tells before it is decoded, shared by the
// estimate of its cost (generator/picture_cost.h) and the road that decodes it, so
// the two cannot part.
struct CPictureProbe {
    enum Reader {
        kNoReader,      // no decoder takes the file: its load fails at once
        kFilterLibrary, // a filter library's format: its size is not told
        kBuiltIn        // a built-in decoder's format
    };
    Reader reader = kNoReader;
    qorImgFormat format = 0;    // as LoadFromFile would detect it; a built-in one is named to the load
    qorImgFormat named = 0;     // the extension's format where the content chose another (the load's fallback)
    int64_t fileBytes = 0;
    int orientation = 1;        // a JPEG's Exif orientation
    int headerRefused = 0;      // the built-in decoder refused the header: its load fails at once
    int sized = 0;              // the built-in header gave the size and depth below
    int width = 0;              // as stored
    int height = 0;
    int bitsPerPixel = 0;       // of the pixels as loaded (a PNG: 32 with alpha, 24 RGB, else its depth)
    int64_t decoderBytes = 0;   // what the decoder holds beside the picture it makes
    int64_t profileBytes = 0;   // the embedded colour profile's, as the header read gives it
    int64_t pngProfileBytes = 0; // a PNG's: what its decoder takes for the profile (PngProfileBytesToHold)
    int jpegScale = 0;          // a built-in JPEG: the scale denominator it is decoded at; else 0
    int tooLarge = 0;           // sized, but its bytes pass what 64 bits count: its load fails at once
};

// Probes path for outputs of the given largest sizes (thumbnail first), reading the
// Exif orientation of a JPEG unless one (1 to 8) is given; other formats keep 1,
// their decoders turning what they read upright. Never throws: what cannot be read
// stays as above (no reader, not sized). The probe is made in two steps, each of
// which may hold an embedded profile (tens of megabytes in some files) while it
// runs, so a worker reserves what each holds (PictureProbeCost) before it:
// DetectPicture tells the file's size, format, reader and orientation (the format's
// decoder may read the header to tell it); ReadPictureHeader then reads a built-in
// decoder's header for the rest.
CPictureProbe ProbePicture(CPictureEdits& edits, const String& path, const int (&maxSizes)[2], int orientation = 0);
CPictureProbe DetectPicture(CPictureEdits& edits, const String& path, int orientation = 0);
// The size of the file at path; 0 when it cannot be told.
int64_t FileBytesOf(const String& path);
void ReadPictureHeader(CPictureEdits& edits, const String& path, const int (&maxSizes)[2], CPictureProbe* probe);

// The scale denominator (1, 2, 4 or 8) a JPEG of width x height (as stored) with the
// Exif orientation is decoded at for outputs of the given largest sizes, named
// fileName (which tells whether an output may be a copy of the file).
int JpegDecodeScale(IQORImageEditSp* edit, const String& fileName, const int (&maxSizes)[2], int orientation,
                    int width, int height);

// Loads path with edits along the road its probe chose: a built-in JPEG straight
// through the JPEG decoder at the probe's scale (the one ReducedJpegScale chooses
// for the largest reduced output; bound by edits.memoryLimit), whose failure is
// raised as LoadFromFile raises it; any other file through LoadFromFile (a file
// whose format is not detected, through the Magick edit when there is one).
// *warnings receives the decoder's warnings, each after a space. A picture that
// embeds an RGB, grey or CMYK colour profile comes out in sRGB (the edits of
// MakePictureEdits have the image's sRGB conversion on). A file that loads without
// image gives a picture without edit. Throws the load's CTextException.
CLoadedPicture LoadPicture(CPictureEdits& edits, const String& path, const CPictureProbe& probe, std::string* warnings);
// Turns the loaded picture upright for an Exif orientation of 2 to 8, its size with
// it; 1 when it was turned, 0 when it stays as loaded.
int TurnPictureUpright(CLoadedPicture& picture, int orientation);

// A new 24-bit, opaque (laid over white) copy of the loaded picture for a plan
// that encodes: reduced to the plan's size with the sharp filter, or at its own.
CQORPtr<IQORImageEditSp> MakeWorkingCopy(const CLoadedPicture& picture, const COutputPlan& plan);

// The JPEG file of a working copy at quality, as SaveToFile would write it.
std::string EncodeJpeg(IQORImageEditSp* copy, int quality);

// One output image of a picture: copied as it is, or the encoded file. A copied
// GIF has the size of its screen (what a browser shows), and, where its
// transparency shows the page through, copyBytes: the file laid over white
// (GifOverWhite), written under the copy's name instead of the file.
struct CMadeImage {
    int copy = 0;
    int width = 0;
    int height = 0;
    std::string jpeg;
    std::string copyBytes;
};

// What a worker made of one picture, for CreateGallery to write and log. Work ends
// at the first failure; reached tells where.
struct CPictureWork {
    enum Stage {
        kLoading,    // the load failed: no "ok."
        kLoaded,     // failed after the load, before the thumbnail was begun
        kThumbnail,  // making the thumbnail (encoded, under its new name) failed
        kPicture,    // making the picture (encoded, under its new name) failed
        kDone
    };
    Stage reached = kLoading;
    std::string warnings;        // the decoder's warnings, each after a space
    int hasImage = 0;            // 0: the file loaded without image, nothing to write
    CMadeImage thumbnail;
    CMadeImage picture;
    std::exception_ptr failure;  // what ended the work, when reached < kDone
};

// The work of one picture file with one worker's edits, along the road of its
// probe for these sizes (ProbePicture); never throws.
CPictureWork MakePictureWork(CPictureEdits& edits, const String& path, const CPictureProbe& probe, int maxPictureSize,
                             int maxThumbSize);

}  // namespace QOR
