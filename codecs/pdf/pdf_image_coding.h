#pragma once
// How a picture becomes a PDF image: the depth of its samples, its colour space and
// palette, the soft mask of its transparency and the coded bytes. Both PDF writers
// take their images from here, the image-only document of the image's PDF save
// (CPDFEncoder) and the page writer of the PDF object model (pdf/); each writes
// the result into its own document layout.
//
// The coding follows the picture's PdfSubformat:
// - 5, by its TIFF compression: 3 and 4 CCITT for a 1-bit picture (two-dimensional
//   group 3 refused), 5 LZW, 8 and 32946 Flate (the TIFF predictor, when the rows
//   carry it, in DecodeParms), 7 a JPEG (DCT, as subformat 4); any other value (1
//   none, 32773 PackBits, CCITT of a deeper picture, a value the TIFF reader kept)
//   RunLength of PackBits rows. All but the JPEG are lossless.
// - 4: a JPEG at the picture's JPEG quality, 8-bit grey as a grey JPEG, every
//   other picture from a colour copy; the colour space follows the JPEG's
//   components (DeviceGray or DeviceRGB).
// - a bound JBIG2 filter library's id: JBIG2 of a 1-bit picture (bit 1 black);
//   a bound JPEG 2000 library's id: JPX of 8-bit grey (DeviceGray) or 24 bits
//   (DeviceRGB), every other picture from a grey or colour copy as for JPEG.
// Depths: 1, 8 (palette or grey ramp) and 24 bits are coded as they are, 16-bit
// grey as 8 bits and 32 and 48 bits and rows of a stride as 24, from a copy. A
// 1-bit picture keeps its two colours: DeviceGray (with /Decode [1 0] where sample
// 0 is white) or a two-entry Indexed space; an 8-bit picture its palette (Indexed).
// Transparency (a mask, the alpha of 32 bits, transparent palette entries or a
// transparent index, as AlphaPlaneOf finds it) becomes a soft mask: an 8-bit
// DeviceGray image of the picture's size, Flate-coded.
// A kept profile the pixels are in (ProfileToSave of image/save_contents.h) is the
// samples' ICC-based colour space when it describes them: a grey profile on grey
// samples (an 8-bit grey ramp's indexes are then drawn as grey levels), an RGB one
// on colour samples and under the lookup of an Indexed space. A profile that does
// not fit the samples as coded (a grey one on a colour JPEG, a CMYK one) is left
// out, and the writer warns once the image is written (WarnPdfProfileLeftOut).
// The coded bytes never carry a profile of their own.
// Lossless codings carry no /Interpolate; JPEG and a lossy JPEG 2000 do.
//
// The caller's picture is never changed: a conversion, a 1-bit picture's swap to
// the sample order a coding needs and a picture without its mask are copies;
// settings changed for the time of the coding are put back, also after a failure.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/array_simple.h"
#include "image/qor_img.h"

namespace QOR {

// One picture as a PDF image XObject.
struct CPdfImage {
    enum class Space { Gray, Rgb, Indexed };

    int width = 0;
    int height = 0;
    int bitsPerComponent = 8;       // 1 or 8
    std::string filter;             // "/FlateDecode", "/CCITTFaxDecode", ...
    bool hasDecodeParms = false;    // JBIG2 writes an empty dictionary
    std::vector<std::pair<std::string, int32_t>> decodeParms;  // "/K", -1, ... in this order
    bool interpolate = false;       // JPEG and lossy JPX pages
    Space space = Space::Rgb;
    std::vector<unsigned char> lookup;  // Indexed: red, green, blue of each entry
    bool decodeReversed = false;    // /Decode [1 0] for the image drawn in its space
    // What an image mask of these samples needs: /Decode [1 0] when sample 1 is the
    // darker of a 1-bit picture's two (a mask paints through its dark samples).
    bool maskDecodeReversed = false;
    CArraySimple<unsigned char> data;      // the coded samples
    CArraySimple<unsigned char> softMask;  // Flate-coded alpha, width x height bytes; empty: opaque
    // The ICC profile the samples (Gray, Rgb, or the lookup of Indexed) are drawn
    // in, as the picture keeps it; empty: the device space.
    std::vector<unsigned char> iccProfile;
    // Why the picture's kept profile was left out; "" when it was written or the
    // picture keeps none.
    std::string profileLeftOut;

    bool HasSoftMask() const { return softMask.GetSize() > 0; }
    bool HasIccProfile() const { return !iccProfile.empty(); }
    // Of the ICC-based space: 1 for a grey profile, else 3.
    int IccComponents() const { return space == Space::Gray ? 1 : 3; }
};

struct CPdfImageRules {
    // false: the picture's transparency is not written (the page gives the image a
    // mask of its own, or the image is itself a mask).
    bool softMask = true;
    // The PDF save's format defaults: a picture deeper than 1 bit in the JBIG2
    // subformat is coded from a 1-bit copy instead of being refused.
    bool oneBitForJbig2 = false;
};

// The side in points of a page showing pixels at dpi, the one rule of both writers:
// a resolution below 1 counts as 72 dpi (one point a pixel), and a side is at
// least one point, so that a picture of an absurd resolution (a damaged file's
// 2,000,000,000 pixels a metre) is still drawn. The image's PDF save writes the
// whole points of it.
double PdfPagePoints(int pixels, int dpi);

// "Unsupported PDF subformat value %d. ..." when the picture's PdfSubformat is
// neither 4, 5 nor the id of a bound JBIG2 or JPEG 2000 filter library.
void CheckPdfImageSubformat(const CQORImg& image);
// Refuses what no coding of the picture's settings takes: a depth other than 1, 8,
// 16, 24, 32 and 48 bits (and rows of a stride), two-dimensional CCITT group 3,
// JBIG2 of more than 1 bit (unless rules say to convert).
void CheckPdfImageCoding(const CQORImg& image, const CPdfImageRules& rules = {});
// Both checks, then the picture coded as its settings say. Encoders' errors come
// through unchanged.
CPdfImage CodePdfImage(CQORImg& image, const CPdfImageRules& rules = {});
// Whether CodePdfImage gives the picture a soft mask (rules' softMask on).
bool PdfImageHasSoftMask(const CQORImg& image);
// The standard warning on image (WarnProfileLeftOut, format "PDF") when coded left
// out the profile its pixels are in; a writer calls it once the image is written.
void WarnPdfProfileLeftOut(CQORImg& image, const CPdfImage& coded);
// The stream an ICC-based colour space refers to: its dictionary's /N and
// /Alternate, and the profile Flate-coded (/Filter /FlateDecode).
const char* PdfIccAlternate(const CPdfImage& coded);
void ZipPdfIccProfile(const CPdfImage& coded, CArraySimple<unsigned char>& out);

}  // namespace QOR
