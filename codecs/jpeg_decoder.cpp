#include "codecs/jpeg_decoder.h"

#include <cstdio>
#include <cstring>

#include "codecs/jpeg_library.h"
#include "image/data_source.h"
#include "image/qor_img.h"

#include <jerror.h>

namespace QOR {

namespace {

constexpr int kInputBufferSize = 4096;

// libjpeg's source manager over a data source (from libjpeg's permanent pool).
struct CJpegSourceManager {
    jpeg_source_mgr pub;  // first, so that libjpeg's pointer to it leads here
    CDataSource* source;
    JOCTET* buffer;
    bool startOfFile;
};

CJpegSourceManager& SourceOf(j_decompress_ptr cinfo) { return *reinterpret_cast<CJpegSourceManager*>(cinfo->src); }

void JpegInitSource(j_decompress_ptr cinfo) { SourceOf(cinfo).startOfFile = true; }

// Never suspends: at the end of the data it supplies an end-of-image marker (after
// libjpeg's premature-end warning), so a cut file decodes as far as it goes; a source
// without a single byte is libjpeg's empty-input error.
boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
    CJpegSourceManager& src = SourceOf(cinfo);
    int got = 0;
    if (!CallCatching(JpegErrorsOf(JpegCommon(cinfo)).failure,
                      [&] { got = src.source->Read(src.buffer, kInputBufferSize); })) {
        LeaveJpeg(JpegCommon(cinfo));
    }
    if (got <= 0) {
        if (src.startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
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
    src.pub.init_source = JpegInitSource;
    src.pub.fill_input_buffer = JpegFillInputBuffer;
    src.pub.skip_input_data = JpegSkipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = JpegTermSource;
    src.pub.bytes_in_buffer = 0;
    src.pub.next_input_byte = nullptr;
}

// Rows straight into the image's rows, as many per call as libjpeg gives.
void ReadRows(jpeg_decompress_struct& cinfo, BYTE** rows) {
    while (cinfo.output_scanline < cinfo.output_height) {
        JDIMENSION y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, rows + y, cinfo.output_height - y) == 0) break;
    }
}

// CMYK rows through one buffer: R = C x K / 255, G = M x K / 255, B = Y x K / 255, as
// for the inverted samples that Adobe applications write.
void ReadCmykRows(jpeg_decompress_struct& cinfo, BYTE** rows) {
    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(JpegCommon(&cinfo), JPOOL_IMAGE, cinfo.output_width * 4, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        JDIMENSION y = cinfo.output_scanline;
        if (jpeg_read_scanlines(&cinfo, buffer, 1) == 0) break;
        const JSAMPLE* in = buffer[0];
        BYTE* out = rows[y];
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x, in += 4, out += 3) {
            out[0] = static_cast<BYTE>(in[0] * in[3] / 255);
            out[1] = static_cast<BYTE>(in[1] * in[3] / 255);
            out[2] = static_cast<BYTE>(in[2] * in[3] / 255);
        }
    }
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
        jpeg_read_header(&cinfo, TRUE);
        jpeg_calc_output_dimensions(&cinfo);
    });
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

int CJPGDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    CJpegDecompressor jpeg(source, false);
    ReadHeaderProperties(jpeg);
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
    // Created before libjpeg sets up its buffers: Create refuses a size beyond
    // what the image can hold before it allocates anything.
    CQORImg* image = GetImage();
    if (bits == 8) image->GetPalette().SetGrayRamp();
    if (!image->Create(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), bits)) {
        ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    }
    BYTE** rows = image->GetLineArray();
    RunJpeg(jpeg.errors, [&] {
        jpeg_start_decompress(&cinfo);
        if (cinfo.out_color_space == JCS_CMYK) {
            ReadCmykRows(cinfo, rows);
        } else {
            ReadRows(cinfo, rows);
        }
        jpeg_finish_decompress(&cinfo);
    });
}

}  // namespace QOR
