#include "codecs/jpeg_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "codecs/decode_limits.h"
#include "codecs/jpeg_library.h"
#include "codecs/jpeg_segments.h"
#include "codecs/srgb_conversion.h"
#include "image/data_source.h"
#include "image/qor_img.h"
#include "platform/picture_size.h"

#include <jerror.h>

namespace QOR {

namespace {

constexpr int kInputBufferSize = 4096;
constexpr int kStartOfScan = 0xDA;

// iMCU rows libjpeg decodes past the one in which the data of the first scan ended
// before the rest of the picture is filled: the upsampler's context rows and the
// block smoothing of progressive files reach up to two block rows beyond a block.
constexpr long kJpegRowsPastDataEnd = 4;

// libjpeg's source manager over a data source (from libjpeg's permanent pool).
struct CJpegSourceManager {
    jpeg_source_mgr pub;  // first, so that libjpeg's pointer to it leads here
    CDataSource* source;
    JOCTET* buffer;
    bool startOfFile;
    bool ended;  // the data source has given its last byte
};

CJpegSourceManager& SourceOf(j_decompress_ptr cinfo) { return *reinterpret_cast<CJpegSourceManager*>(cinfo->src); }

void JpegInitSource(j_decompress_ptr cinfo) { SourceOf(cinfo).startOfFile = true; }

// Never suspends: at the end of the data it supplies an end-of-image marker (after
// libjpeg's premature-end warning, given once), so a cut file decodes as far as it
// goes; a source without a single byte is libjpeg's empty-input error.
boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
    CJpegSourceManager& src = SourceOf(cinfo);
    int got = 0;
    if (!src.ended && !CallCatching(JpegErrorsOf(JpegCommon(cinfo)).failure,
                                    [&] { got = src.source->Read(src.buffer, kInputBufferSize); })) {
        LeaveJpeg(JpegCommon(cinfo));
    }
    if (got <= 0) {
        if (src.startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        if (!src.ended) WARNMS(cinfo, JWRN_JPEG_EOF);
        src.ended = true;
        src.buffer[0] = 0xFF;
        src.buffer[1] = JPEG_EOI;
        got = 2;
    }
    src.pub.next_input_byte = src.buffer;
    src.pub.bytes_in_buffer = static_cast<size_t>(got);
    src.startOfFile = false;
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        (*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void JpegTermSource(j_decompress_ptr) {}

// Makes source the input of cinfo; with progress, the progress monitor reports to it.
void JpegSourceFromDataSource(j_decompress_ptr cinfo, CDataSource* source, bool progress) {
    if (cinfo->src == nullptr) {
        auto* manager = static_cast<CJpegSourceManager*>(
            (*cinfo->mem->alloc_small)(JpegCommon(cinfo), JPOOL_PERMANENT, sizeof(CJpegSourceManager)));
        manager->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(JpegCommon(cinfo), JPOOL_PERMANENT, kInputBufferSize));
        cinfo->src = &manager->pub;
    }
    if (progress) InstallJpegProgress(JpegCommon(cinfo), source);
    cinfo->client_data = source;
    CJpegSourceManager& src = SourceOf(cinfo);
    src.source = source;
    src.startOfFile = true;
    src.ended = false;
    src.pub.init_source = JpegInitSource;
    src.pub.fill_input_buffer = JpegFillInputBuffer;
    src.pub.skip_input_data = JpegSkipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = JpegTermSource;
    src.pub.bytes_in_buffer = 0;
    src.pub.next_input_byte = nullptr;
}

// Bytes from the first scan (where libjpeg's header read stopped) to the end of the
// source.
uint64_t ScanBytes(CDataSource& source, const jpeg_decompress_struct& cinfo) {
    const int64_t scanStart = static_cast<int64_t>(source.Tell()) - static_cast<int64_t>(cinfo.src->bytes_in_buffer);
    const int64_t bytes = static_cast<int64_t>(source.GetSize()) - scanStart;
    return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

// The scan headers (SOS segments) of the JPEG stream at the source's position,
// found before any scan is decoded (libjpeg reads every scan of a progressive file
// before it gives the first row), one more than kJpegMaxScans at most.
struct ScanHeaders {
    bool found = false;  // the data was walked: it is in memory or a mapped file
    const unsigned char* data = nullptr;  // what the segments' offsets count from
    std::vector<JpegSegment> segments;
};

ScanHeaders FindScanHeaders(CDataSource& source) {
    ScanHeaders headers;
    const unsigned char* memory = source.GetMemory();
    const int start = source.Tell(), size = source.GetSize();
    if (memory == nullptr || start < 0 || start >= size) return headers;
    headers.found = true;
    headers.data = memory + start;
    // libjpeg wants SOI as the first two bytes.
    CJpegSegmentWalker walker(headers.data, static_cast<size_t>(size - start), 2);
    walker.WalkThroughScans();
    JpegSegment segment;
    while (walker.Next(segment)) {
        if (segment.marker != kStartOfScan) continue;
        headers.segments.push_back(segment);
        if (headers.segments.size() > static_cast<size_t>(kJpegMaxScans)) break;
    }
    return headers;
}

// Charges the scans whose headers were found, over the frame cinfo has read, as
// libjpeg's scans are charged when they begin (budget, as set for them), and
// refuses with the same message a file whose scans would take more than they may,
// before any is decoded. libjpeg reads one scan of a file of one, and stops at a
// scan header it refuses: so does the count.
void ChargeScansBeforeDecoding(const ScanHeaders& headers, jpeg_decompress_struct& cinfo, CJpegScanBudget budget) {
    const size_t count = jpeg_has_multiple_scans(&cinfo) ? headers.segments.size()
                                                         : std::min<size_t>(headers.segments.size(), 1);
    for (size_t i = 0; i < count; ++i) {
        const JpegSegment& segment = headers.segments[i];
        JpegScan scan;
        if (segment.available < segment.length ||
            !ReadJpegScan(cinfo, headers.data + segment.dataAt, segment.length, scan)) {
            return;
        }
        if (budget.Charge(cinfo, scan)) continue;
        char text[200];
        budget.Refusal(text, sizeof text);
        ThrowDecoderError(kCodecErrorOutOfMemory, text);
    }
}

// Whether the rows libjpeg would still give are all alike: the data of the first
// scan ended a few iMCU rows above, and no scan has data below that.
bool RestIsUniform(const jpeg_decompress_struct& cinfo, const CJpegErrorManager& errors) {
    if (errors.firstScanEndRow < 0 || cinfo.output_scanline == 0) return false;
    const uint64_t rowsPerIMCURow = static_cast<uint64_t>(cinfo.max_v_samp_factor) * cinfo.min_DCT_scaled_size;
    return cinfo.output_scanline >= (errors.firstScanEndRow + kJpegRowsPastDataEnd) * rowsPerIMCURow;
}

// Rows straight into the image's rows, as many per call as libjpeg gives, until the
// picture is complete or the rest is uniform.
void ReadRows(jpeg_decompress_struct& cinfo, const CJpegErrorManager& errors, BYTE** rows) {
    while (cinfo.output_scanline < cinfo.output_height && !RestIsUniform(cinfo, errors)) {
        JDIMENSION y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, rows + y, cinfo.output_height - y) == 0) break;
    }
}

// CMYK rows through one buffer: through the file's CMYK profile when there is a
// conversion, else R = C x K / 255, G = M x K / 255, B = Y x K / 255, as for the
// inverted samples that Adobe applications write.
void ReadCmykRows(jpeg_decompress_struct& cinfo, const CJpegErrorManager& errors, BYTE** rows,
                  const CCmykToSrgb* conversion) {
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(JpegCommon(&cinfo), JPOOL_IMAGE, cinfo.output_width * 4, 1);
    while (cinfo.output_scanline < cinfo.output_height && !RestIsUniform(cinfo, errors)) {
        JDIMENSION y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, buffer, 1) == 0) break;
        const JSAMPLE* in = buffer[0];
        BYTE* out = rows[y];
        if (conversion != nullptr) {
            conversion->Convert(in, out, static_cast<int>(cinfo.output_width));
            continue;
        }
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x, in += 4, out += 3) {
            out[0] = static_cast<BYTE>(in[0] * in[3] / 255);
            out[1] = static_cast<BYTE>(in[1] * in[3] / 255);
            out[2] = static_cast<BYTE>(in[2] * in[3] / 255);
        }
    }
}

// The ICC profile a file embeds in APP2 markers: each "ICC_PROFILE" and a NUL, its
// sequence number (1 up) and the count of markers, then its part of the profile.
// Empty when there is none, or when the parts do not make one whole (a number
// missing, repeated, out of range, or counts that disagree).
std::vector<unsigned char> EmbeddedIccProfile(const jpeg_decompress_struct& cinfo) {
    static const unsigned char kTag[] = "ICC_PROFILE";
    constexpr unsigned kHeader = sizeof kTag + 2;
    const jpeg_saved_marker_ptr none = nullptr;
    std::vector<jpeg_saved_marker_ptr> parts;
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 2 || marker->data_length < kHeader ||
            memcmp(marker->data, kTag, sizeof kTag) != 0)
            continue;
        const unsigned number = marker->data[sizeof kTag], count = marker->data[sizeof kTag + 1];
        if (count == 0 || number == 0 || number > count || (!parts.empty() && parts.size() != count)) return {};
        if (parts.empty()) parts.assign(count, none);
        if (parts[number - 1] != nullptr) return {};
        parts[number - 1] = marker;
    }
    std::vector<unsigned char> profile;
    for (jpeg_saved_marker_ptr part : parts) {
        if (part == nullptr) return {};
        profile.insert(profile.end(), part->data + kHeader, part->data + part->data_length);
    }
    return profile;
}

// What libjpeg allocates to decode the picture whose header cinfo holds (read up
// to the first scan): a multi-scan file (progressive, or components in scans of
// their own) keeps the coefficients of every block of the picture, each component
// padded to whole MCUs, 64 two-byte values a block, whatever the output scale; any
// file works through a few iMCU rows of every component at full width.
int64_t JpegLibraryBytes(jpeg_decompress_struct& cinfo) {
    const bool multiScan = jpeg_has_multiple_scans(&cinfo) != 0;
    int64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        const int64_t h = std::max(component.h_samp_factor, 1), v = std::max(component.v_samp_factor, 1);
        const int64_t across = (static_cast<int64_t>(component.width_in_blocks) + h - 1) / h * h;
        const int64_t down = (static_cast<int64_t>(component.height_in_blocks) + v - 1) / v * v;
        if (multiScan) bytes += across * down * static_cast<int64_t>(sizeof(JBLOCK));
        // Context rows of the main buffer, the upsampler's rows and the colour
        // converter's, generously.
        bytes += across * DCTSIZE * v * DCTSIZE * 4;
    }
    return bytes;
}

// The rows from first on become copies of the row above them.
void CopyLastRowDown(BYTE** rows, int first, int height, int rowBytes) {
    if (first <= 0) return;
    for (int y = first; y < height; ++y) memcpy(rows[y], rows[first - 1], static_cast<size_t>(rowBytes));
}

}  // namespace

// libjpeg's decompress object and error manager over one data source, destroyed
// with the object (also after a failure).
class CJpegDecompressor {
public:
    CJpegDecompressor(CDataSource& source, bool progress) {
        InitJpegErrorManager(errors, *JpegCommon(&decompress.cinfo));
        RunJpeg(errors, [&] {
            jpeg_create_decompress(&decompress.cinfo);
            JpegSourceFromDataSource(&decompress.cinfo, &source, progress);
        });
    }
    CJpegDecompressor(const CJpegDecompressor&) = delete;
    CJpegDecompressor& operator=(const CJpegDecompressor&) = delete;

    jpeg_decompress_struct& Info() { return decompress.cinfo; }
    const jpeg_decompress_struct& Info() const { return decompress.cinfo; }

    CJpegErrorManager errors{};

private:
    // Destroying a never created (zeroed) object is harmless.
    struct Decompress {
        jpeg_decompress_struct cinfo{};
        ~Decompress() { jpeg_destroy_decompress(&cinfo); }
    } decompress;
};

const char* CJPGDecoder::GetColorSpaceName(int colorSpace) {
    switch (colorSpace) {
        case JCS_UNKNOWN: return "Unknown";
        case JCS_GRAYSCALE: return "Grayscale";
        case JCS_RGB: return "RGB";
        case JCS_YCbCr: return "Y/Cb/Cr";
        case JCS_CMYK: return "C/M/Y/K";
        case JCS_YCCK: return "Y/Cb/Cr/K";
        default: return "";
    }
}

void CJPGDecoder::ReadHeaderProperties(CJpegDecompressor& jpeg) {
    jpeg_decompress_struct& cinfo = jpeg.Info();
    RunJpeg(jpeg.errors, [&] {
        // The markers are kept in libjpeg's memory: no more than the file holds.
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_calc_output_dimensions(&cinfo);
    });
    SetWorkingBytes(JpegLibraryBytes(cinfo));
    const char* unit = cinfo.density_unit == 1 ? "dots/inch" : cinfo.density_unit == 2 ? "dots/cm" : "";
    char dpiX[32], dpiY[32];
    snprintf(dpiX, sizeof dpiX, "%d%s", cinfo.X_density, unit);
    snprintf(dpiY, sizeof dpiY, "%d%s", cinfo.Y_density, unit);
    CQORImg* image = GetImage();
    image->SetPropertyText("TYPE", "JPEG (JPG)");
    image->SetPropertyText("SUBTYPE", GetColorSpaceName(cinfo.out_color_space));
    image->SetPropertyLong("WIDTH", static_cast<qlong>(cinfo.image_width));
    image->SetPropertyLong("HEIGHT", static_cast<qlong>(cinfo.image_height));
    image->SetPropertyLong("COLORDEPTH", cinfo.num_components * 8);
    image->SetPropertyLong("CHANNELS", cinfo.num_components);
    image->SetPropertyText("DPIX", dpiX);
    image->SetPropertyText("DPIY", dpiY);
    const std::vector<unsigned char> profile = EmbeddedIccProfile(cinfo);
    SetEmbeddedProfile(*image, profile.data(), profile.size());
}

void CJPGDecoder::SetImageResolution(const CJpegDecompressor& jpeg) {
    const jpeg_decompress_struct& cinfo = jpeg.Info();
    // Dots per centimetre go over as dots per metre.
    if (cinfo.density_unit == 2) {
        GetImage()->SetResolution(cinfo.X_density * 100, cinfo.Y_density * 100, 2);
    } else {
        GetImage()->SetResolution(cinfo.X_density, cinfo.Y_density, 1);
    }
}

void CJPGDecoder::KeepWarnings(const CJpegDecompressor& jpeg) {
    CQORImg* image = GetImage();
    for (int i = 0; i < jpeg.errors.warningCount; ++i) {
        char name[32], line[JMSG_LENGTH_MAX + 32];
        snprintf(name, sizeof name, "WARNING%d", i);
        snprintf(line, sizeof line, "Warning in LIBJPEG: %s;\n", jpeg.errors.warnings[i]);
        image->SetPropertyText(name, line);
    }
}

int CJPGDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    CJpegDecompressor jpeg(source, false);
    ReadHeaderProperties(jpeg);
    KeepWarnings(jpeg);
    if (info == nullptr) return 1;
    const jpeg_decompress_struct& cinfo = jpeg.Info();
    int bits = cinfo.out_color_space == JCS_CMYK ? 24 : cinfo.out_color_components * 8;
    if (bits != 8 && bits != 24) ThrowDecoderError(kCodecErrorUnsupported, "Decoding JPG: Illegal bpp value.");
    *info = CImgFileInfo();
    info->width = static_cast<qlong>(cinfo.image_width);
    info->height = static_cast<qlong>(cinfo.image_height);
    info->bitsPerPixel = bits;
    SetImageResolution(jpeg);
    return 1;
}

void CJPGDecoder::DecodeImage(CDataSource& source, int* param) {
    const ScanHeaders scanHeaders = FindScanHeaders(source);
    if (scanHeaders.segments.size() > static_cast<size_t>(kJpegMaxScans)) {
        ThrowDecoderError(kCodecErrorJpegLibrary, kJpegTooManyScansText);
    }
    CJpegDecompressor jpeg(source, true);
    jpeg_decompress_struct& cinfo = jpeg.Info();
    ReadHeaderProperties(jpeg);
    if (options_ != 0) cinfo.do_fancy_upsampling = FALSE;
    cinfo.dct_method = JDCT_FLOAT;
    SetImageResolution(jpeg);

    int bits = 0;
    switch (cinfo.out_color_space) {
        case JCS_GRAYSCALE: bits = 8; break;
        case JCS_RGB:
        case JCS_CMYK: bits = 24; break;
        default: ThrowDecoderError(kCodecErrorUnsupported, "Unsupported colorspace!");
    }
    *param = bits;
    // The picture must be one its scan data can describe, and libjpeg's buffers stay
    // within what that data allows. A size no image can hold is left to Create,
    // whose refusal names it.
    const uint64_t scanBytes = ScanBytes(source, cinfo);
    auto bytesOf = [bits](uint64_t width, uint64_t height) {
        return static_cast<uint64_t>(Platform::PictureBytes(static_cast<int64_t>(width), static_cast<int64_t>(height), bits, 4));
    };
    const uint64_t imageBytes = bytesOf(cinfo.image_width, cinfo.image_height);
    uint64_t libraryLimit = JpegLibraryMemoryLimit(scanBytes);
    if (cinfo.arith_code) {
        // Arithmetic coding can describe a flat picture in a few bytes: its cost is
        // what is bounded, the picture and what libjpeg holds for it (the
        // coefficients of a progressive file) each within what the bytes allow.
        const uint64_t allowed = JpegArithmeticMemoryAllowed(scanBytes);
        const uint64_t working = static_cast<uint64_t>(std::max<int64_t>(GetWorkingBytes(), 0));
        if (imageBytes <= INT32_MAX && (PictureCost(imageBytes, cinfo.image_height) > allowed || working > allowed)) {
            char text[240];
            snprintf(text, sizeof text,
                     "Decoding JPG: the arithmetic-coded picture needs %llu MB and its coefficients %llu MB, more than "
                     "the %llu MB each that its %llu bytes of scan data allow!",
                     static_cast<unsigned long long>((imageBytes + (1 << 20) - 1) >> 20),
                     static_cast<unsigned long long>((working + (1 << 20) - 1) >> 20),
                     static_cast<unsigned long long>(allowed >> 20), static_cast<unsigned long long>(scanBytes));
            ThrowDecoderError(kCodecErrorOutOfMemory, text);
        }
        libraryLimit = std::max(libraryLimit, allowed);
    } else if (imageBytes <= INT32_MAX &&
               !PictureFitsCodedData(imageBytes, cinfo.image_height,
                                     scanBytes * kJpegPixelsPerScanByte * static_cast<uint64_t>(bits / 8), scanBytes)) {
        CDataSource::ThrowEndOfData();
    }
    if (memoryLimit_ > 0 && GetWorkingBytes() > memoryLimit_) {
        char text[160];
        snprintf(text, sizeof text, "Decoding JPG: the picture needs %lld MB of decoder memory, more than the %lld MB allowed!",
                 static_cast<long long>((GetWorkingBytes() + (1 << 20) - 1) >> 20),
                 static_cast<long long>(memoryLimit_ >> 20));
        ThrowDecoderError(kCodecErrorOutOfMemory, text);
    }
    // Each scan walks every block of its components, whatever its few bytes: the
    // scans of data held are charged from their headers below (unless Create will
    // refuse the picture's size), and every scan as it begins (the only charge of
    // data read as it comes).
    CJpegScanBudget& budget = jpeg.errors.scanWork;
    budget.allowed = JpegBlockPassesAllowed(scanBytes) * 16;
    budget.repeatedAllowed = JpegRepeatedPassesAllowed(scanBytes) * 16;
    budget.scanBytes = scanBytes;
    if (memoryLimit_ > 0) libraryLimit = std::min(libraryLimit, static_cast<uint64_t>(memoryLimit_));
    cinfo.mem->max_memory_to_use =
        static_cast<long>(std::min<uint64_t>(libraryLimit, std::numeric_limits<long>::max()));

    if (scaleDenominator_ != 1) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = static_cast<unsigned>(scaleDenominator_);
        RunJpeg(jpeg.errors, [&] { jpeg_calc_output_dimensions(&cinfo); });
    }
    if (scanHeaders.found && bytesOf(cinfo.output_width, cinfo.output_height) <= INT32_MAX) {
        ChargeScansBeforeDecoding(scanHeaders, cinfo, budget);
    }

    // A CMYK picture's own profile is applied as its samples are read: they are
    // gone once the rows hold red, green and blue.
    CQORImg* image = GetImage();
    std::unique_ptr<CCmykToSrgb> cmykConversion;
    bool profileRefused = false;
    if (image->GetSrgbConversion() != 0 && cinfo.out_color_space == JCS_CMYK &&
        image->GetProperties().Contains("ICCPROFILE")) {
        const CArraySimple<unsigned char>& profile = image->GetProperties().Get("ICCPROFILE").Bytes();
        // Adobe applications store CMYK complemented and mark such files.
        cmykConversion = std::make_unique<CCmykToSrgb>(
            profile.GetData(), static_cast<size_t>(std::max(profile.GetSize(), 0)), cinfo.saw_Adobe_marker != 0);
        profileRefused = cmykConversion->Refused();
        if (!cmykConversion->IsUsable()) cmykConversion.reset();
    }

    // Created before libjpeg sets up its buffers: Create refuses a size beyond
    // what the image can hold before it allocates anything.
    if (bits == 8) image->GetPalette().SetGrayRamp();
    if (!image->Create(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), bits)) {
        ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    }
    BYTE** rows = image->GetLineArray();
    RunJpeg(jpeg.errors, [&] {
        jpeg_start_decompress(&cinfo);
        if (cinfo.out_color_space == JCS_CMYK) {
            ReadCmykRows(cinfo, jpeg.errors, rows, cmykConversion.get());
        } else {
            ReadRows(cinfo, jpeg.errors, rows);
        }
        // Stopped where the data ended: finishing would ask for the missing rows.
        if (cinfo.output_scanline == cinfo.output_height) jpeg_finish_decompress(&cinfo);
    });
    // Past the end of the data libjpeg decodes empty blocks, and once it is a few
    // iMCU rows beyond, every row it would give equals the last one it gave.
    CopyLastRowDown(rows, static_cast<int>(cinfo.output_scanline), image->GetHeight(), image->GetWidthBytes());
    // libjpeg's warnings first: a conversion's warning follows them.
    KeepWarnings(jpeg);
    if (profileRefused) WarnProfileBeyondBound(*image);
    if (cmykConversion != nullptr) image->SetPropertyLong("ICCCONVERTED", kIccConvertedToSrgb);
    // What is left is a profile of the samples as stored (a converted CMYK one is
    // marked so).
    KeepProfileThatFits(*image, bits == 8 ? "GRAY" : cinfo.out_color_space == JCS_CMYK ? "CMYK" : "RGB ");
    if (image->GetSrgbConversion() != 0) ConvertEmbeddedProfileToSrgb(*image);
}

}  // namespace QOR
