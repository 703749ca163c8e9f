// A first program over the library: loads a picture (converted to sRGB when it
// embeds a colour profile), turns it upright by its Exif orientation, reduces it
// as the gallery does, saves it as PNG and prints the camera model from its Exif
// block.
//
//   example_thumbnail <picture> <png to write>
//
// Built into build/ by `make build`; the README gives the line that compiles it
// by hand against the build tree.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "exif/exif_image_link.h"
#include "exif/exif_orientation.h"
#include "foundation/text_exception.h"
#include "image/qor_img.h"
#include "raster/img_util.h"
#include "raster/lanczos_resize.h"

using namespace QOR;

namespace {

const int kMaxSide = 200;  // the thumbnail's largest side, as `tindravel -v 200`

// The value of the Exif entry named name ("" when there is none). ReadExifFromFile
// also makes a valid Exif thumbnail the image's picture, so it reads into an image
// of its own, never into the picture being worked on.
std::string ExifValue(const char* fileName, const std::string& name) {
    CQORImg scratch;
    std::vector<std::string> entries;  // five strings an entry: IFD, tag, name, description, value
    try {
        scratch.ReadExifFromFile(fileName, entries);
    } catch (const CTextException&) {
        return std::string();  // not a JPEG, or no Exif block
    }
    for (size_t i = 0; i + 4 < entries.size(); i += 5)
        if (entries[i + 2] == name) return entries[i + 4];
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <picture> <png to write>\n", argv[0]);
        return 2;
    }
    try {
        // A program that uses CQORImg directly registers the codecs and the Exif
        // reader itself (image-editing objects do it for their users).
        RegisterBuiltInCodecs();
        RegisterExifReader();

        CQORImg image;
        // A photo that embeds a colour profile (Adobe RGB, a camera's, CMYK, grey)
        // comes out in sRGB, as the gallery makes it; off, its pixels keep the
        // profile's numbers and look dull wherever no profile is applied.
        image.SetSrgbConversion(1);
        image.LoadFromFile(argv[1], 0);  // format 0: told by the file's content

        // Upright first, so the size fitted below is the size shown.
        image.TurnUpright(ReadExifOrientation(argv[1]));

        // The reduction works on 24-bit pixels; transparency is laid over white, as
        // the gallery does for its JPEG outputs.
        image.ConvertBitDepth(24, 0, 0);
        if (image.HasMask()) {
            CImgUtil util;
            if (!util.FlattenOnBackground24(image.GetImageMemory(), image.GetMask(), image.GetWidth(),
                                            image.GetHeight(), 0xFFFFFF))
                ThrowTextException(util.GetErrorText().GetText());
            image.FreeMasks();
        }

        // Fitted into kMaxSide a side, aspect kept, at least one pixel a side.
        const int width = image.GetWidth(), height = image.GetHeight();
        const double scale = std::min(1.0, std::min(static_cast<double>(kMaxSide) / width,
                                                    static_cast<double>(kMaxSide) / height));
        const int newWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
        const int newHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
        if (newWidth != width || newHeight != height) {
            // The gallery's reduction: box averages down to six to twelve times the
            // target, then Lanczos-3. CQORImg::Resize is a plain bilinear resize
            // that aliases on large reductions.
            const int size = CQORImgBase::ComputeImageSize(newWidth, newHeight, qorBpp24);
            CGlobalMemory block;
            block.Alloc(Platform::GPTR, size);
            ReduceSharp(image.GetImageMemory(), width, height, 3, static_cast<BYTE*>(block.GetData()), newWidth,
                        newHeight);
            image.Attach(block, size, newWidth, newHeight, qorBpp24);
        }

        image.SaveToFile(argv[2], qorImgFormatPng, nullptr);

        const std::string model = ExifValue(argv[1], "Model");
        std::printf("%s: %d x %d, Model: %s\n", argv[2], image.GetWidth(), image.GetHeight(),
                    model.empty() ? "(none)" : model.c_str());
        return 0;
    } catch (const CTextException& e) {
        std::fprintf(stderr, "error: %s\n", e.GetText());
        return 1;
    }
}
