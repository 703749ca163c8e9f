/*
 * Turns an image's dictionary and stored stream into pixels of an image-edit object. DecodeImage
 * reads the filter names and parameters, checks size and bits, derives the sample layout from the
 * colour space, then sends the stream bytes through DecodeImageStream once per filter, in order.
 * The buffer, the samples per pixel and the inversion flag travel by reference between those
 * calls, while outputLimit_ must be set before the first of them. Only after the last filter is
 * the image created, filled row by row and given its palette. Refusals are thrown as text
 * exceptions.
 */
#include "pdf/pdf_image_decoder.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "codecs/decode_limits.h"
#include "codecs/packbits.h"
#include "codecs/pdf/pdf_encoder.h"
#include "codecs/pdf/pdf_predictor.h"
#include "foundation/log_file.h"
#include "foundation/number_parsing.h"
#include "foundation/string.h"
#include "foundation/text_exception.h"
#include "image/edit_image_link.h"
#include "image/qor_img.h"
#include "pdf/pdf_casts.h"
#include "pdf/pdf_containers.h"
#include "pdf/pdf_inflate.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_scalars.h"

namespace QOR {

using namespace QORPDF;

namespace {

// The largest side and pixel count an image XObject may announce; beyond them no
// picture is made, whatever the data.
constexpr int32_t kMaxSide = 1 << 16;
// Both limits are inclusive: 65536 x 4096 is exactly 1 << 28 pixels and passes, while 65536 x 4097
// is refused although each side is allowed. The 64-bit type keeps the product from overflowing.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

using Bytes = std::vector<unsigned char>;

// The size is narrowed to int, so callers must stay within its range. The empty case skips memcpy,
// which must not be given a null pointer even for zero bytes.
CArraySimple<unsigned char> ToArray(const Bytes& bytes) {
    CArraySimple<unsigned char> array;
    array.SetSize(static_cast<int>(bytes.size()));
    if (!bytes.empty()) std::memcpy(array.GetData(), bytes.data(), bytes.size());
    return array;
}

// An array without storage gives an empty vector, so no pointer arithmetic is done on null.
Bytes ToBytes(const CArraySimple<unsigned char>& array) {
    const unsigned char* data = array.GetData();
    return data ? Bytes(data, data + array.GetSize()) : Bytes();
}

// The value's text with references followed ("" for a missing value).
std::string TextOf(CPDFDictionary* dictionary, const char* key) {
    if (!dictionary->HasKey(key)) return "";
    PDFValuePtr value = Dereference(dictionary->Get(key));
    // A reference may lead to an indirect object that wraps the real value; its inner value is the
    // one whose text is wanted.
    if (value && value->GetTypeId() == qorPdfObject) value = static_cast<CPDFObject&>(*value).GetValue();
    return value ? value->ToString() : "";
}

// zlib data inflated until limit bytes are made: a stream that would inflate
// further is cut there, so a small bomb never costs more than the image needs; a
// damaged or truncated stream keeps what it gave.
Bytes Inflate(const Bytes& in, size_t limit) { return InflateBounded(in.data(), in.size(), limit); }

}  // namespace

// Both pointers are kept as given and not deleted here, so they must outlive the decoder. A null
// image is not refused until DecodeImage runs; a null log just turns logging off.
CPdfImageDecoder::CPdfImageDecoder(IQORImageEditSp* image, CLogFile* log) : image_(image), log_(log) {}

// The order of the array is kept, because it is the order in which DecodeImage undoes the filters.
// An empty result makes DecodeImage take the stored bytes as samples. A /Filter that is neither a
// name nor an array throws, whereas array elements that are not names are passed over.
std::vector<std::string> CPdfImageDecoder::ReadFilterNames(CPDFDictionary* dictionary) {
    std::vector<std::string> names;
    if (dictionary == nullptr || !dictionary->HasKey("/Filter")) return names;
    PDFValuePtr value = Dereference(dictionary->Get("/Filter"));
    if (value && value->GetTypeId() == qorPdfName) {
        names.push_back(value->ToString());
    } else if (value && value->GetTypeId() == qorPdfArray) {
        for (const PDFValuePtr& element : CastToArray(value)->GetValues()) {
            PDFValuePtr name = Dereference(element);
            if (name && name->GetTypeId() == qorPdfName) names.push_back(name->ToString());
        }
    } else {
        ThrowTextException("Unsupported filter PDF object type!");
    }
    return names;
}

// A single dictionary is treated as an array of one. The dictionaries are folded into one struct
// in order, so a key in a later one replaces the value of an earlier one, and elements that are
// not dictionaries, such as null placeholders, are skipped.
void CPdfImageDecoder::ReadDecodeParms(CPDFDictionary* dictionary, CPdfImageDecodeParms& parameters) {
    if (dictionary == nullptr || !dictionary->HasKey("/DecodeParms")) return;
    PDFValuePtr value = Dereference(dictionary->Get("/DecodeParms"));
    std::vector<PDFValuePtr> elements;
    if (value && value->GetTypeId() == qorPdfArray) {
        elements = CastToArray(value)->GetValues();
    } else {
        elements.push_back(value);
    }
    // Writes to out only when the key exists and its text parses, so a missing or malformed number
    // leaves the default or the earlier value in place.
    auto integer = [](CPDFDictionary* d, const char* key, int32_t& out) {
        int parsed = 0;
        if (d->HasKey(key) && TryParseInt(TextOf(d, key).c_str(), &parsed)) out = parsed;
    };
    for (const PDFValuePtr& element : elements) {
        PDFValuePtr parms = Dereference(element);
        if (!parms || parms->GetTypeId() != qorPdfDictionary) continue;
        CPDFDictionary* d = CastToDictionary(parms);
        if (d->HasKey("/JBIG2Globals")) {
            PDFValuePtr globals = Dereference(d->Get("/JBIG2Globals"));
            if (globals && globals->GetTypeId() == qorPdfObject) {
                const auto& stream = static_cast<CPDFObject&>(*globals).GetStream();
                // An empty globals stream does not wipe out globals already read.
                if (stream.GetSize() > 0) parameters.jbig2Globals = ToBytes(stream);
            }
        }
        integer(d, "/Columns", parameters.columns);
        integer(d, "/Rows", parameters.rows);
        integer(d, "/K", parameters.k);
        integer(d, "/Predictor", parameters.predictor);
        integer(d, "/Colors", parameters.colors);
        // The default of 3 looks the same as a written 3, so the presence of the key is recorded
        // apart; without it the predictor uses the image's own samples per pixel.
        if (d->HasKey("/Colors")) parameters.colorsGiven = true;
        integer(d, "/BitsPerComponent", parameters.bitsPerComponent);
        if (d->HasKey("/BlackIs1")) parameters.blackIs1 = TextOf(d, "/BlackIs1") == "true";
    }
}

// Accepts a direct string, an object holding a string, or an object whose value is a dictionary
// and whose bytes are its stream. Any other type throws, while a null lookup gives no bytes, which
// ApplyPalette takes as nothing to set.
std::vector<unsigned char> CPdfImageDecoder::ReadPaletteBytes(CPDFObjectBase* lookup, bool gray) {
    Bytes bytes;
    CPDFObjectBase* value = lookup;
    if (value != nullptr && value->GetTypeId() == qorPdfObject) {
        auto* object = static_cast<CPDFObject*>(value);
        if (object->GetValue() && object->GetValue()->GetTypeId() == qorPdfString) {
            value = object->GetValue().get();
        } else if (object->GetValue() && object->GetValue()->GetTypeId() == qorPdfDictionary) {
            bytes = ToBytes(object->GetStream());
            // The bytes are already taken from the stream; null makes the string branch below pass
            // them by.
            value = nullptr;
        } else {
            ThrowTextException("Unsupported colorspace palette type!");
        }
    }
    if (value != nullptr) {
        if (value->GetTypeId() != qorPdfString) ThrowTextException("Unsupported colorspace palette type!");
        auto* string = static_cast<CPDFString*>(value);
        bytes.assign(string->GetData(), string->GetData() + string->GetLength());
    }
    if (!gray) return bytes;
    Bytes triples;
    triples.reserve(bytes.size() * 3);
    // Grey entries are widened so that ApplyPalette needs to know only triples: the bytes 0, 255
    // become 0, 0, 0, 255, 255, 255.
    for (unsigned char b : bytes) triples.insert(triples.end(), {b, b, b});
    return triples;
}

// Must run after the image has its final depth, since the depth decides how many entries are
// taken. Empty bytes leave the palette set earlier untouched.
void CPdfImageDecoder::ApplyPalette(IQORImageEditSp* image, const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) return;
    // No more entries than the image's samples can index.
    const size_t entries = image->GetBitsPerPixel() == qorBpp1 ? 2 : 256;
    // Division drops an incomplete last triple: 10 bytes give 3 entries and the tenth byte is
    // ignored. On a 1-bit image a table of 256 colours is cut to 2.
    const int n = static_cast<int>(std::min(bytes.size() / 3, entries));
    CImgPalette& palette = ImageOfEdit(image->GetImageEditCpp()).GetPalette();
    palette.SetCount(n);
    for (int i = 0; i < n; ++i) {
        RGBQUAD entry{};
        entry.rgbRed = bytes[3 * i];
        entry.rgbGreen = bytes[3 * i + 1];
        entry.rgbBlue = bytes[3 * i + 2];
        palette.SetEntry(i, entry);
    }
}

// The size, the bits and the colour space are all checked before the stream is copied, so a bad
// dictionary costs no decoding. A throw during or after the filters can leave the target image
// changed, because the picture decoders are bound to that same image.
void CPdfImageDecoder::DecodeImage(CPDFDictionary* dictionary) {
    if (dictionary == nullptr) ThrowTextException("No dictionary!");
    if (image_ == nullptr || image_->GetImageEditCpp() == nullptr) ThrowTextException("Null pointer provided for image");
    const std::vector<std::string> names = ReadFilterNames(dictionary);
    CPdfImageDecodeParms parameters;
    ReadDecodeParms(dictionary, parameters);

    const std::string widthText = TextOf(dictionary, "/Width");
    const std::string heightText = TextOf(dictionary, "/Height");
    int width = 0;
    int height = 0;
    // The sides are checked before the product, and the product is formed in 64 bits, so no
    // announced size can overflow the test. The texts are kept for the error message, which shows
    // what the dictionary really said.
    if (!TryParseInt(widthText.c_str(), &width) || !TryParseInt(heightText.c_str(), &height) || width <= 0 ||
        height <= 0 || width > kMaxSide || height > kMaxSide ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels) {
        ThrowTextExceptionFormat("Invalid image size values! (%s, %s)", widthText.c_str(), heightText.c_str());
    }
    const std::string bitsText = TextOf(dictionary, "/BitsPerComponent");
    int bits = 0;
    // Only 1 and 8 bits are handled; the row and depth arithmetic below relies on it.
    if (!TryParseInt(bitsText.c_str(), &bits) || (bits != 1 && bits != 8)) {
        ThrowTextExceptionFormat("Invalid image BitsPerComponent value! (%s)", bitsText.c_str());
    }

    // components: samples per pixel in the decoded data; depth: the image's layout.
    int components = bits == 1 ? 1 : 3;
    // These are the values for a dictionary without /ColorSpace: one-bit data is taken as a single
    // sample per pixel, 8-bit data as RGB. A JPEG or JPEG 2000 filter may still correct the sample
    // count later.
    int depth = bits == 1 ? qorBpp1 : qorBpp24;
    bool greyRamp = false;
    Bytes palette;
    if (dictionary->HasKey("/ColorSpace")) {
        PDFValuePtr space = Dereference(dictionary->Get("/ColorSpace"));
        if (space && space->GetTypeId() == qorPdfObject) space = static_cast<CPDFObject&>(*space).GetValue();
        if (!space) ThrowTextException("Colorspace entry should be Name or Array!");
        // Changes the layout only for one of the three device names and returns false with nothing
        // touched for any other. With 8 bits, /DeviceGray gives 1 component, depth 8 and a grey
        // ramp; /DeviceCMYK gives 4 components but depth 24, because the samples are converted to
        // RGB when the rows are filled.
        auto named = [&](const std::string& name) {
            if (name == "/DeviceRGB") {
                components = 3;
            } else if (name == "/DeviceCMYK") {
                components = 4;
            } else if (name == "/DeviceGray") {
                components = 1;
            } else {
                return false;
            }
            // 8-bit grey becomes a grey-ramp palette image, colour 24-bit RGB.
            depth = bits == 1 && components == 1 ? qorBpp1 : components == 1 ? qorBpp8 : qorBpp24;
            greyRamp = depth == qorBpp8;
            return true;
        };
        if (space->GetTypeId() == qorPdfName) {
            if (!named(space->ToString())) ThrowTextExceptionFormat("Unsupported colorspace %s", space->ToString().c_str());
        } else if (space->GetTypeId() == qorPdfArray) {
            CPDFArray* array = CastToArray(space);
            auto contains = [&](const char* name) { return array->ContainsText(NewName(array->GetDocument(), name)); };
            const bool indexed = contains("/Indexed");
            if (indexed && (contains("/DeviceRGB") || contains("/DeviceGray"))) {
                // The four elements are /Indexed, the base space, the highest index and the
                // lookup, so the lookup is at position 3.
                if (array->GetCount() != 4) ThrowTextException("Unexpected colorspace arraysize!");
                PDFValuePtr lookup = Dereference(array->GetAt(3));
                palette = ReadPaletteBytes(lookup.get(), contains("/DeviceGray"));
                // Each sample is one palette index, whatever the number of channels in the base
                // space.
                components = 1;
                depth = bits == 1 ? qorBpp1 : qorBpp8;
            } else if (!indexed && (named(contains("/DeviceRGB")    ? "/DeviceRGB"
                                          : contains("/DeviceCMYK") ? "/DeviceCMYK"
                                          : contains("/DeviceGray") ? "/DeviceGray"
                                                                    : ""))) {
            } else {
                // Reached by an /Indexed array that has neither /DeviceRGB nor /DeviceGray, and by
                // any other array with none of the three device names, for which named gets an
                // empty name and returns false. The empty branch above is the success case: named
                // has already set the layout.
                ThrowTextExceptionFormat("Unsupported colorspace %s", space->ToString().c_str());
            }
        } else {
            ThrowTextException("Colorspace entry should be Name or Array!");
        }
    }
    // One-bit samples are unpacked only as single-component pixels, so one-bit RGB or CMYK stops
    // here.
    if (bits == 1 && components != 1) {
        ThrowTextExceptionFormat("Invalid image BitsPerComponent value! (%s)", bitsText.c_str());
    }

    // The dictionary does not hold the stream; the indirect object around it does, so a dictionary
    // without such a parent cannot be decoded.
    CPDFObjectBase* container = dictionary->GetParent();
    if (container == nullptr || container->GetTypeId() != qorPdfObject) {
        ThrowTextExceptionFormat("%s expected!", "PDFObject");
    }
    Bytes data = ToBytes(static_cast<CPDFObject*>(container)->GetStream());
    // Kept before the filters run, because data is replaced by each of them and the later size
    // check needs the original amount.
    const uint64_t storedBytes = data.size();
    // No filter's output may grow beyond what the image needs, nor beyond what one
    // inflation of the stored bytes could make: a chain of compressed bombs is cut.
    const uint64_t need = (static_cast<uint64_t>(width) * components * bits + 7) / 8 * static_cast<uint64_t>(height);
    // For 100 x 10 pixels of 8-bit RGB, need is 300 * 10 = 3000 bytes. Small pictures still get
    // the fixed allowance, and as inflatable is never below that allowance either, the limit
    // cannot drop under it; above it, the smaller of need and inflatable decides.
    const uint64_t inflatable = std::max<uint64_t>(kImageBytesAlwaysAllowed, data.size() * kDeflateMaxExpansion);
    outputLimit_ = static_cast<size_t>(std::min(std::max<uint64_t>(need, kImageBytesAlwaysAllowed), inflatable));
    // Each filter's output feeds the next.
    bool invert = false;
    // Each call resets invert, so the value that remains is that of the last filter. The calls may
    // also change components, which is why the depth is settled only after the loop.
    for (size_t i = 0; i < names.size(); ++i) {
        DecodeImageStream(names[i], width, height, bits, components, parameters, data, invert, i + 1 == names.size());
    }
    // A colour JPEG may turn up under a grey or indexed colour space; the depth follows the
    // samples that were really decoded.
    if (components == 3) depth = qorBpp24;
    // The opposite case: the layout was RGB but the decoded picture is grey, so it becomes an
    // 8-bit image with a grey ramp.
    if (components == 1 && depth == qorBpp24) {
        depth = qorBpp8;
        greyRamp = true;
    }

    CQORImg& img = ImageOfEdit(image_->GetImageEditCpp());
    // A large picture is made only when the data describes it, and its rows only
    // as far as the stored bytes pay for them.
    const uint64_t imageBytes = (static_cast<uint64_t>(width) * depth + 7) / 8 * static_cast<uint64_t>(height);
    // Four CMYK bytes become three RGB bytes: 400 bytes describe 300. Dividing first drops an
    // incomplete last pixel.
    const uint64_t describedBytes = components == 4 ? data.size() / 4 * 3 : data.size();
    if (!PictureFitsCodedData(imageBytes, static_cast<uint64_t>(height), describedBytes, storedBytes)) {
        ThrowTextExceptionFormat("Invalid image size values! (%s, %s)", widthText.c_str(), heightText.c_str());
    }
    if (image_->Create(width, height, depth) != 1) ThrowTextException("Error creating image!");
    // The row length in the decoded data, rounded up to whole bytes: 10 one-bit pixels take (10 +
    // 7) / 8 = 2 bytes. It is kept apart from the image's own line length, which may differ.
    const size_t rowBytes = (static_cast<size_t>(width) * components * bits + 7) / 8;
    for (int y = 0; y < height; ++y) {
        const size_t start = static_cast<size_t>(y) * rowBytes;
        // Data that ends early is no error: the remaining rows stay as Create left them, and the
        // last row present may be partial.
        if (start >= data.size()) break;
        const unsigned char* in = data.data() + start;
        const size_t available = std::min(rowBytes, data.size() - start);
        unsigned char* out = img.GetLine(y);
        if (components == 4) {
            // CMYK samples become RGB without a colour profile.
            for (size_t x = 0; x + 4 <= available; x += 4) {
                // Black is added to each ink and the sum is clipped before it is inverted: ink 100
                // with black 50 gives 255 - 150 = 105, ink 200 with black 100 gives 0. The loop
                // takes whole pixels only, so a cut row never reads past its data.
                const int k = in[x + 3];
                *out++ = static_cast<unsigned char>(255 - std::min(255, in[x] + k));
                *out++ = static_cast<unsigned char>(255 - std::min(255, in[x + 1] + k));
                *out++ = static_cast<unsigned char>(255 - std::min(255, in[x + 2] + k));
            }
        } else {
            // Bounded by both sides: the bytes left in the data and the length of the image's
            // line.
            std::memcpy(out, in, std::min(available, static_cast<size_t>(img.GetWidthBytes())));
        }
    }
    // The order of the palette steps matters: the standard palettes come first so that the colours
    // of an /Indexed lookup can replace them.
    if (depth == qorBpp1) img.GetPalette().SetBlackWhite();
    if (greyRamp) img.GetPalette().SetGrayRamp();
    ApplyPalette(image_, palette);
    // The inversion asked for by a fax or JBIG2 filter is made in the palette, so the samples
    // themselves stay as decoded.
    if (invert && depth == qorBpp1) img.GetPalette().SetWhiteBlack();
    // A reversed /Decode on one-bit samples swaps their colours.
    if (depth == qorBpp1 && palette.empty() && dictionary->HasKey("/Decode")) {
        PDFValuePtr decode = Dereference(dictionary->Get("/Decode"));
        if (decode && decode->GetTypeId() == qorPdfArray && CastToArray(decode)->GetCount() == 2) {
            // Only the first number is looked at, and as text, so the usual spellings of 1 are
            // listed one by one. An array such as [0 1] changes nothing.
            const std::string first = Dereference(CastToArray(decode)->GetAt(0))->ToString();
            if (first == "1" || first == "1.00" || first == "1.0") {
                RGBQUAD a{}, b{};
                // The current entries are exchanged instead of fixed colours being set, so this
                // combines properly with an inversion made just above: the two cancel out.
                img.GetPalette().GetEntry(0, a);
                img.GetPalette().GetEntry(1, b);
                img.GetPalette().SetEntry(0, b);
                img.GetPalette().SetEntry(1, a);
            }
        }
    }
}

// Flate and run-length data are decoded here and return early; the other filters go through
// CPDFEncoder into out, which replaces data at the end. Filter names match in any letter case, and
// an unknown one throws.
void CPdfImageDecoder::DecodeImageStream(const std::string& name, int32_t width, int32_t height, int32_t bits,
                                         int32_t& components, const CPdfImageDecodeParms& parameters, Bytes& data,
                                         bool& invert, bool last) {
    invert = false;
    // With nothing to decode, the filter is neither logged nor checked for support.
    if (data.empty()) return;
    // Uses the current components, which an earlier filter in the chain may have changed.
    const int pixelBits = bits * components;
    if (log_ != nullptr) {
        log_->Write(String().Format("\tDecoding Picture (%dx%d %dbpp) %s", width, height, pixelBits, name.c_str()), 1);
    }
    const size_t need = (static_cast<size_t>(width) * pixelBits + 7) / 8 * static_cast<size_t>(height);
    const size_t limit = outputLimit_;
    std::string filter = name;
    std::transform(filter.begin(), filter.end(), filter.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    CQORImg& img = ImageOfEdit(image_->GetImageEditCpp());
    CPDFEncoder encoder;
    // The decoders work through the target image: its bound filter libraries supply the JPEG 2000
    // and JBIG2 ids, and the JPEG branch reads the decoded size and depth back from it.
    encoder.BindImage(&img);
    CArraySimple<unsigned char> out;
    // The raw decoders know picture layouts of 1, 8 and 24 bits only.
    const int layout = pixelBits == 1 ? qorBpp1 : pixelBits == 8 ? qorBpp8 : qorBpp24;
    // Without this check, 32-bit CMYK pixels would fall into the 24-bit layout, the last choice
    // above, and their rows would be read with the wrong length.
    auto pictureOnly = [&]() {
        if (pixelBits != 1 && pixelBits != 8 && pixelBits != 24) {
            ThrowTextExceptionFormat("Unsupported filter '%s'", name.c_str());
        }
    };
    if (filter == "/FLATEDECODE" || filter == "/FLATE") {
        if (parameters.predictor == 0 || parameters.predictor == 1) {
            // Samples beyond the picture's are never read: a bomb ends there.
            data = Inflate(data, last ? std::min(limit, need) : limit);
            return;
        }
        // The predictor's rows: as /DecodeParms describes them, else as the image's.
        CPdfPredictorLayout rows;
        rows.predictor = parameters.predictor;
        // The struct's default of 3 colours must not be used for a grey image whose parameters
        // leave /Colors out, hence the test of colorsGiven and not of the value.
        rows.colors = parameters.colorsGiven ? parameters.colors : components;
        rows.bits = parameters.bitsPerComponent > 0 ? parameters.bitsPerComponent : bits;
        rows.columns = parameters.columns > 0 ? parameters.columns : width;
        // Room for the filter type byte that begins every PNG row.
        const Bytes inflated = Inflate(data, limit + static_cast<size_t>(height) + 1);
        data = UndoPdfPredictor(inflated.data(), inflated.size(), rows);
        // The extra height + 1 bytes allowed for row type bytes can survive a predictor that has
        // none, so the result is brought back to the limit.
        if (data.size() > limit) data.resize(limit);
        return;
    } else if (filter == "/DCTDECODE" || filter == "/JPXDECODE") {
        const int format = filter == "/DCTDECODE" ? static_cast<int>(qorImgFormatJpeg)
                                                  : img.GetImportExportFilterDlls().GetJpeg2000DllId();
        encoder.DecodeImageStream(width, height, layout, format, ToArray(data), out);
        // The decoded picture's own layout: grey or RGB (CMYK is converted by the
        // decoder), whatever the colour space said.
        if (img.GetWidth() != width || img.GetHeight() != height) ThrowTextException("Invalid image size values!");
        // Passed back to DecodeImage by reference, which then picks the matching depth. A decoded
        // picture of another depth leaves the count as it was.
        if (img.GetBitsPerPixel() == qorBpp24) components = 3;
        if (img.GetBitsPerPixel() == qorBpp8) components = 1;
    } else if (filter == "/JBIG2DECODE") {
        // The shared segments go in front because the image's own segments may refer to them.
        Bytes input = parameters.jbig2Globals;
        input.insert(input.end(), data.begin(), data.end());
        encoder.DecodeImageStream(width, height, layout, img.GetImportExportFilterDlls().GetJbig2DllId(),
                                  ToArray(input), out);
        // The flag has the opposite sense to the fax branch below: with /BlackIs1 absent, JBIG2
        // data is not inverted and fax data is.
        invert = parameters.blackIs1;
    } else if (filter == "/CCITTFAXDECODE") {
        if (pixelBits != 1) ThrowTextExceptionFormat("Unsupported filter '%s'", name.c_str());
        encoder.DecodeCcittData(width, height, qorBpp1, parameters.k, ToArray(data), out);
        invert = !parameters.blackIs1;
    } else if (filter == "/LZWDECODE") {
        pictureOnly();
        encoder.DecodeLzwData(width, height, layout, ToArray(data), out, parameters.predictor == 2 ? 2 : 1);
    } else if (filter == "/RUNLENGTHDECODE") {
        // Two bytes of PackBits make at most 128.
        Bytes decoded(std::min({need, limit, data.size() * 64}));
        size_t produced = 0;
        PackBitsDecodeRow(data.data(), data.size(), decoded.data(), decoded.size(), &produced);
        // Cut to the bytes really written, so a short stream does not pass on zero padding as
        // samples.
        decoded.resize(produced);
        data.swap(decoded);
        return;
    } else {
        ThrowTextExceptionFormat("Unsupported filter '%s'", name.c_str());
    }
    if (out.GetSize() > 0) {
        Bytes decoded = ToBytes(out);
        // These decoders are not given the limit, so it is applied to their output before the next
        // filter sees it.
        if (decoded.size() > limit) decoded.resize(limit);
        data.swap(decoded);
    }
}

}  // namespace QOR
