// A picture as a PDF image: the coding chosen from its save settings, the copy a
// coding needs, and the description of the bytes as they were coded.

#include "codecs/pdf/pdf_image_coding.h"

#include <algorithm>
#include <memory>

#include "codecs/jpeg_segments.h"
#include "codecs/pdf/pdf_encoder.h"
#include "codecs/pdf/pdf_image_codes.h"
#include "foundation/encoder.h"
#include "foundation/text_exception.h"
#include "image/data_source.h"
#include "image/format_registry.h"
#include "image/img_transparency.h"
#include "image/save_contents.h"
#include "image/tiff_compression.h"

namespace QOR {

namespace {

using namespace PdfImageCodes;

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

enum class Coding { Strips, RunLength, Jpeg, Jbig2, Jpx };

uint32_t EntryColour(const CImgPalette& palette, int index) {
    RGBQUAD entry{};
    palette.GetEntry(index, entry);
    return static_cast<uint32_t>(entry.rgbRed) << 16 | static_cast<uint32_t>(entry.rgbGreen) << 8 | entry.rgbBlue;
}

int Brightness(uint32_t colour) { return (colour >> 16 & 255) + (colour >> 8 & 255) + (colour & 255); }

int Jbig2Id(const CQORImg& image) { return const_cast<CQORImg&>(image).GetImportExportFilterDlls().GetJbig2DllId(); }
int JpxId(const CQORImg& image) { return const_cast<CQORImg&>(image).GetImportExportFilterDlls().GetJpeg2000DllId(); }

bool IsDirectDepth(int depth) { return depth == qorBpp1 || depth == qorBpp8 || depth == qorBpp24; }

bool IsImageDepth(int depth) {
    return IsDirectDepth(depth) || depth == qorBpp8Gray || depth == qorBpp16 || depth == qorBpp24Stride ||
           depth == qorBpp32 || depth == qorBpp48;
}

bool IsFlateOrLzw(int c) { return c == kTiffLzw || IsTiffDeflate(c); }

bool HasMasks(const CQORImg& image) { return image.HasMask() || image.GetMask2() != nullptr; }

Coding CodingOf(const CQORImg& image) {
    const int f = image.GetPdfSubformat();
    if (f == kSubformatJpeg) return Coding::Jpeg;
    if (f == kSubformatTiff) {
        const int c = image.GetTiffCompression();
        if (c == kTiffJpeg) return Coding::Jpeg;
        const bool ccitt = image.GetBitsPerPixel() == qorBpp1 && (c == kTiffCcittGroup3 || c == kTiffCcittGroup4);
        return ccitt || IsFlateOrLzw(c) ? Coding::Strips : Coding::RunLength;
    }
    const int jbig2 = Jbig2Id(image);
    return jbig2 != -1 && f == jbig2 ? Coding::Jbig2 : Coding::Jpx;
}

// The settings a coding changes on the picture it codes, put back at the end: the
// format defaults off, so that the bytes have the depth and compression the
// dictionary states.
class CCodingSettings {
public:
    explicit CCodingSettings(CQORImg& image)
        : image_(image),
          defaults_(image.GetApplyFormatDefaults()),
          compression_(image.GetTiffCompression()),
          grey_(image.GetJpegGrayscale()) {
        image_.SetApplyFormatDefaults(0);
    }
    ~CCodingSettings() {
        image_.SetApplyFormatDefaults(defaults_);
        image_.SetTiffCompression(compression_);
        image_.SetJpegGrayscale(grey_);
    }
    CCodingSettings(const CCodingSettings&) = delete;
    CCodingSettings& operator=(const CCodingSettings&) = delete;

private:
    CQORImg& image_;
    int defaults_;
    int compression_;
    int grey_;
};

// The copy a coding codes instead of the picture, or null when the picture is
// coded as it is. A copy is made for a depth the coding does not take (JPEG and
// JPEG 2000: all but 8-bit grey and 24 bits; JBIG2: all but 1 bit; the others:
// all but 1, 8 and 24 bits), for a 1-bit picture whose samples the coding swaps (CCITT, LZW and
// Flate strips are written min-is-white, JBIG2 min-is-black), and for a picture
// with a mask or a kept profile coded through another format's writer (its strips
// would carry the mask as an extra sample, and the file the profile, in a block
// sized for the pixels; the soft mask and the colour space carry them). The copy
// carries the settings its coder reads, no mask and no property.
std::unique_ptr<CQORImg> CodableCopy(const CQORImg& image, Coding coding) {
    const int depth = image.GetBitsPerPixel();
    const bool greyRamp = depth == qorBpp8 && image.GetPalette().IsGrayRamp();
    bool asItIs;
    switch (coding) {
        case Coding::Jpeg:
        case Coding::Jpx: asItIs = depth == qorBpp24 || greyRamp; break;
        case Coding::Jbig2: asItIs = depth == qorBpp1 && !image.GetPalette().IsMinIsWhite(); break;
        case Coding::Strips:
            asItIs = IsDirectDepth(depth) && (depth != qorBpp1 || image.GetPalette().IsMinIsWhite());
            break;
        default: asItIs = IsDirectDepth(depth); break;
    }
    if (asItIs && (coding == Coding::RunLength || (!HasMasks(image) && !PixelsAreInKeptProfile(image)))) return nullptr;

    // Every setting its coder reads, and the picture's filter libraries; none of its
    // properties (a profile, palette transparency): the dictionary describes the samples.
    auto copy = std::make_unique<CQORImg>();
    image.CopyForSave(*copy);
    copy->GetProperties().RemoveAll();
    copy->SetApplyFormatDefaults(0);
    if (coding == Coding::Jpeg || coding == Coding::Jpx) {
        if (!(depth == qorBpp24 || greyRamp)) {
            if (depth == qorBpp16 || depth == qorBpp8Gray) {
                copy->ConvertToAllowedBitDepth({qorBpp8Gray, qorBpp24});
            } else {
                copy->ConvertToAllowedBitDepth({qorBpp24});
            }
        }
    } else if (coding == Coding::Jbig2) {
        copy->ConvertToAllowedBitDepth({qorBpp1});
    } else {
        copy->ConvertToAllowedBitDepth({qorBpp1, qorBpp8, qorBpp24});
    }
    copy->FreeMasks();
    return copy;
}

// The number of components a JPEG's frame header announces, 0 when none is found.
int JpegComponents(const CArraySimple<unsigned char>& bytes) {
    CJpegSegmentWalker walker(bytes.GetData(), static_cast<size_t>(std::max(bytes.GetSize(), 0)), 2);
    JpegSegment segment;
    while (walker.Next(segment)) {
        const int marker = segment.marker;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Precision, height and width come before the count.
        if (frame) return segment.available > 5 ? bytes.GetData()[segment.dataAt + 5] : 0;
    }
    return 0;
}

std::vector<unsigned char> LookupOf(const uint32_t* colours, int count) {
    std::vector<unsigned char> lookup;
    for (int i = 0; i < count; ++i) {
        lookup.push_back(static_cast<unsigned char>(colours[i] >> 16));
        lookup.push_back(static_cast<unsigned char>(colours[i] >> 8));
        lookup.push_back(static_cast<unsigned char>(colours[i]));
    }
    return lookup;
}

// The colour space of 8- or 24-bit samples coded as they are: 8 bits their palette.
void SetSpaceByDepth(CPdfImage& out, const CQORImg& image) {
    const int depth = image.GetBitsPerPixel();
    if (depth == qorBpp24) {
        out.space = CPdfImage::Space::Rgb;
    } else if (depth == qorBpp8) {
        const CImgPalette& palette = image.GetPalette();
        const int count = std::max(1, std::min(palette.GetCount(), 256));
        std::vector<uint32_t> colours(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) colours[static_cast<size_t>(i)] = EntryColour(palette, i);
        out.space = CPdfImage::Space::Indexed;
        out.lookup = LookupOf(colours.data(), count);
    } else {
        out.space = CPdfImage::Space::Gray;
    }
}

// The colour space of a 1-bit picture whose decoded samples 0 and 1 show samples[0]
// and samples[1]: grey, reversed where sample 0 is white, or two palette entries.
void SetTwoColourSpace(CPdfImage& out, const uint32_t (&samples)[2]) {
    out.maskDecodeReversed = Brightness(samples[0]) > Brightness(samples[1]);
    const bool greyPair =
        (samples[0] == kBlack && samples[1] == kWhite) || (samples[0] == kWhite && samples[1] == kBlack);
    if (greyPair) {
        out.space = CPdfImage::Space::Gray;
        out.decodeReversed = samples[0] == kWhite;
    } else {
        out.space = CPdfImage::Space::Indexed;
        out.lookup = LookupOf(samples, 2);
    }
}

// Whether an 8-bit Indexed space's lookup is the grey ramp (entry i grey level i),
// so that its samples are grey levels.
bool IsGreyRampLookup(const CPdfImage& out) {
    if (out.space != CPdfImage::Space::Indexed || out.bitsPerComponent != 8) return false;
    for (size_t i = 0; i < out.lookup.size(); ++i)
        if (out.lookup[i] != static_cast<unsigned char>(i / 3)) return false;
    return true;
}

// The kept profile the picture's pixels are in, when it describes the samples as
// coded; else out.profileLeftOut says why it is left out.
void TakeProfile(CPdfImage& out, const CQORImg& original) {
    if (!PixelsAreInKeptProfile(original)) return;
    std::string why;
    if (IsGreyRampLookup(out)) {
        // Grey levels under a grey profile: drawn in it, no longer through the lookup.
        std::vector<unsigned char> grey = ProfileToSave(original, "GRAY", &why);
        if (!grey.empty()) {
            out.space = CPdfImage::Space::Gray;
            out.lookup.clear();
            out.iccProfile = std::move(grey);
            return;
        }
    }
    out.iccProfile = ProfileToSave(original, out.space == CPdfImage::Space::Gray ? "GRAY" : "RGB ", &why);
    if (out.iccProfile.empty()) out.profileLeftOut = why;
}

void CodeStrips(CPDFEncoder& encoder, CQORImg& img, const CQORImg& original, CDataSource& data, CPdfImage& out) {
    const int c = img.GetTiffCompression();
    const bool oneBit = img.GetBitsPerPixel() == qorBpp1;
    const bool ccitt = oneBit && (c == kTiffCcittGroup3 || c == kTiffCcittGroup4);
    if (c == kTiffDeflate) img.SetTiffCompression(kTiffAdobeDeflate);
    // The picture's colours: a 1-bit copy is already min-is-white, the caller's
    // picture is not.
    const CImgPalette& palette = original.GetPalette();
    const uint32_t colours[2] = {EntryColour(palette, 0), EntryColour(palette, 1)};
    const int swapped = oneBit && !palette.IsMinIsWhite() ? 1 : 0;
    encoder.WriteTiffStripData(data, ccitt ? 0 : 1);
    if (ccitt) {
        out.filter = "/CCITTFaxDecode";
        out.hasDecodeParms = true;
        out.decodeParms = {{"/K", c == kTiffCcittGroup4 ? -1 : 0}, {"/Columns", img.GetWidth()},
                           {"/Rows", img.GetHeight()}};
    } else {
        out.filter = c == kTiffLzw ? "/LZWDecode" : "/FlateDecode";
        // The rows carry the predictor the TIFF coder wrote (Flate only, never for 1 bit).
        if (c != kTiffLzw && !oneBit && img.GetTiffPredictor() == 2) {
            out.hasDecodeParms = true;
            out.decodeParms = {{"/Predictor", 2},
                               {"/Colors", img.GetBitsPerPixel() == qorBpp24 ? 3 : 1},
                               {"/BitsPerComponent", 8},
                               {"/Columns", img.GetWidth()}};
        }
    }
    if (!oneBit) return SetSpaceByDepth(out, img);
    // The filter gives 1 for white runs, which the coder made of 0 bits; the other
    // filters give the bits as they were written.
    const int zero = ccitt ? 1 - swapped : swapped;
    const uint32_t samples[2] = {colours[zero], colours[1 - zero]};
    SetTwoColourSpace(out, samples);
}


}  // namespace

double PdfPagePoints(int pixels, int dpi) {
    if (dpi < 1) dpi = 72;
    return std::max(1.0, static_cast<double>(pixels) * 72.0 / dpi);
}

void CheckPdfImageSubformat(const CQORImg& image) {
    const int f = image.GetPdfSubformat();
    const int jbig2 = Jbig2Id(image);
    const int jpx = JpxId(image);
    if (f != kSubformatTiff && f != kSubformatJpeg && !(jbig2 != -1 && f == jbig2) && !(jpx != -1 && f == jpx)) {
        ThrowTextExceptionFormat("Unsupported PDF subformat value %d. Ensure that you attached the filter dlls. "
                                 "Use qorifTIF or the Jpeg2000 or JBIG2 filter dll Id's.",
                                 f);
    }
}

void CheckPdfImageCoding(const CQORImg& image, const CPdfImageRules& rules) {
    const int depth = image.GetBitsPerPixel();
    if (!IsImageDepth(depth)) {
        ThrowTextExceptionFormat("Invalid PDF image bit depth %d! Supported are 1, 8, 16, 24, 32 and 48 bits per pixel.",
                                 depth);
    }
    const int f = image.GetPdfSubformat();
    if (f == kSubformatTiff) {
        if (depth == qorBpp1 && image.GetTiffCompression() == kTiffCcittGroup3 && (image.GetTiffGroup3Options() & 1)) {
            ThrowTextException("Invalid CCITTFAX3 option! 2D not supported.");
        }
        return;
    }
    const int jbig2 = Jbig2Id(image);
    if (jbig2 != -1 && f == jbig2 && depth != qorBpp1 && !rules.oneBitForJbig2) {
        ThrowTextException("Invalid PDF/JBIG2 compression mode for 1bit Black&White image!");
    }
}

bool PdfImageHasSoftMask(const CQORImg& image) {
    std::vector<BYTE> alpha;
    return AlphaPlaneOf(image, alpha);
}

void WarnPdfProfileLeftOut(CQORImg& image, const CPdfImage& coded) {
    if (!coded.HasIccProfile()) WarnProfileLeftOut(image, "PDF", coded.profileLeftOut);
}

const char* PdfIccAlternate(const CPdfImage& coded) {
    return coded.IccComponents() == 1 ? "/DeviceGray" : "/DeviceRGB";
}

void ZipPdfIccProfile(const CPdfImage& coded, CArraySimple<unsigned char>& out) {
    CArraySimple<unsigned char> plain;
    plain.SetSize(static_cast<int>(coded.iccProfile.size()));
    std::copy(coded.iccProfile.begin(), coded.iccProfile.end(), plain.GetData());
    CQOREncoder().ZipBytesInto(plain, out);
}

CPdfImage CodePdfImage(CQORImg& original, const CPdfImageRules& rules) {
    CheckPdfImageSubformat(original);
    CheckPdfImageCoding(original, rules);
    const Coding coding = CodingOf(original);

    // The transparency is taken from the picture itself, before a copy drops it.
    std::vector<BYTE> alpha;
    const bool softMask = rules.softMask && AlphaPlaneOf(original, alpha);

    std::unique_ptr<CQORImg> copy = CodableCopy(original, coding);
    CQORImg& img = copy ? *copy : original;
    CCodingSettings settings(img);

    CPdfImage out;
    CDataSource data;
    data.OpenGrowableBuffer();
    CPDFEncoder encoder;
    encoder.BindImage(&img);
    switch (coding) {
        case Coding::Strips: CodeStrips(encoder, img, original, data, out); break;
        case Coding::RunLength: {
            encoder.WritePackBitsData(data);
            out.filter = "/RunLengthDecode";
            if (img.GetBitsPerPixel() == qorBpp1) {
                const uint32_t samples[2] = {EntryColour(img.GetPalette(), 0), EntryColour(img.GetPalette(), 1)};
                SetTwoColourSpace(out, samples);
            } else {
                SetSpaceByDepth(out, img);
            }
            break;
        }
        case Coding::Jpeg:
            // 8-bit grey is coded as a grey JPEG, 24 bits in colour.
            img.SetJpegGrayscale(img.GetBitsPerPixel() == qorBpp8 ? 1 : 0);
            encoder.WriteJpegData(data);
            out.filter = "/DCTDecode";
            out.interpolate = true;
            break;
        case Coding::Jbig2:
            img.MakeMinIsBlack();
            encoder.WriteImageAsFormat(data, Jbig2Id(original));
            out.filter = "/JBIG2Decode";
            out.hasDecodeParms = true;
            out.space = CPdfImage::Space::Gray;
            out.decodeReversed = true;
            out.maskDecodeReversed = true;
            break;
        case Coding::Jpx:
            encoder.WriteImageAsFormat(data, JpxId(original));
            out.filter = "/JPXDecode";
            // The library's first setting: 0 codes lossy, anything else reversibly.
            out.interpolate = img.GetJpeg2000Settings().ints[0] == 0;
            out.space = img.GetBitsPerPixel() == qorBpp8 ? CPdfImage::Space::Gray : CPdfImage::Space::Rgb;
            break;
    }
    data.GetGrowableBuffer().CopyToArray(out.data);
    if (coding == Coding::Jpeg) {
        out.space = JpegComponents(out.data) == 1 ? CPdfImage::Space::Gray : CPdfImage::Space::Rgb;
    }
    out.width = img.GetWidth();
    out.height = img.GetHeight();
    out.bitsPerComponent = img.GetBitsPerPixel() == qorBpp1 ? 1 : 8;
    TakeProfile(out, original);

    if (softMask) {
        CArraySimple<unsigned char> plain;
        plain.SetSize(static_cast<int>(alpha.size()));
        std::copy(alpha.begin(), alpha.end(), plain.GetData());
        CQOREncoder().ZipBytesInto(plain, out.softMask);
    }
    return out;
}

}  // namespace QOR
