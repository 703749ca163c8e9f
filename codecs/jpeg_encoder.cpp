#include "codecs/jpeg_encoder.h"

#include "codecs/jpeg_library.h"
#include "codecs/srgb_conversion.h"
#include "image/data_source.h"
#include "image/qor_img.h"

#include <jerror.h>

#include <algorithm>
#include <vector>

namespace QOR {

namespace {

constexpr int kOutputBufferSize = 4096;

// libjpeg's destination manager over a data source (from libjpeg's permanent pool;
// the buffer from the image pool).
struct CJpegDestinationManager {
    jpeg_destination_mgr pub;  // first, so that libjpeg's pointer to it leads here
    CDataSource* target;
    JOCTET* buffer;
};

CJpegDestinationManager& DestinationOf(j_compress_ptr cinfo) {
    return *reinterpret_cast<CJpegDestinationManager*>(cinfo->dest);
}

// Writes length bytes of the buffer; a failing write is libjpeg's file-write error.
void WriteBuffer(j_compress_ptr cinfo, size_t length) {
    CJpegDestinationManager& dest = DestinationOf(cinfo);
    int ok = 0;
    if (!CallCatching(JpegErrorsOf(JpegCommon(cinfo)).failure, [&] {
            ok = dest.target->Write(reinterpret_cast<const char*>(dest.buffer), static_cast<int>(length));
        })) {
        LeaveJpeg(JpegCommon(cinfo));
    }
    if (!ok) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void JpegInitDestination(j_compress_ptr cinfo) {
    CJpegDestinationManager& dest = DestinationOf(cinfo);
    dest.buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(JpegCommon(cinfo), JPOOL_IMAGE, kOutputBufferSize));
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kOutputBufferSize;
}

boolean JpegEmptyOutputBuffer(j_compress_ptr cinfo) {
    WriteBuffer(cinfo, kOutputBufferSize);
    CJpegDestinationManager& dest = DestinationOf(cinfo);
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kOutputBufferSize;
    return TRUE;
}

void JpegTermDestination(j_compress_ptr cinfo) {
    size_t left = kOutputBufferSize - DestinationOf(cinfo).pub.free_in_buffer;
    if (left > 0) WriteBuffer(cinfo, left);
}

void JpegDestFromDataSource(j_compress_ptr cinfo, CDataSource* target) {
    if (cinfo->dest == nullptr) {
        cinfo->dest = static_cast<jpeg_destination_mgr*>(
            (*cinfo->mem->alloc_small)(JpegCommon(cinfo), JPOOL_PERMANENT, sizeof(CJpegDestinationManager)));
    }
    InstallJpegProgress(JpegCommon(cinfo), target);
    CJpegDestinationManager& dest = DestinationOf(cinfo);
    dest.target = target;
    dest.buffer = nullptr;
    dest.pub.init_destination = JpegInitDestination;
    dest.pub.empty_output_buffer = JpegEmptyOutputBuffer;
    dest.pub.term_destination = JpegTermDestination;
}

}  // namespace

// libjpeg's compress object and error manager, destroyed with the object.
class CJpegCompressor {
public:
    CJpegCompressor() {
        InitJpegErrorManager(errors, *JpegCommon(&compress.cinfo));
        errors.failure.SetEncoding();
        RunJpeg(errors, [&] { jpeg_create_compress(&compress.cinfo); });
    }
    CJpegCompressor(const CJpegCompressor&) = delete;
    CJpegCompressor& operator=(const CJpegCompressor&) = delete;

    jpeg_compress_struct& Info() { return compress.cinfo; }

    CJpegErrorManager errors{};

private:
    // Destroying a never created (zeroed) object is harmless.
    struct Compress {
        jpeg_compress_struct cinfo{};
        ~Compress() { jpeg_destroy_compress(&cinfo); }
    } compress;
};

namespace {

constexpr size_t kIccBytesPerMarker = 65519;

// The profile's APP2 "ICC_PROFILE" markers, written right after the frame's
// start; at most 255 parts (checked before).
void WriteProfileMarkers(jpeg_compress_struct& cinfo, const std::vector<unsigned char>& profile) {
    const size_t parts = (profile.size() + kIccBytesPerMarker - 1) / kIccBytesPerMarker;
    std::vector<JOCTET> marker;
    for (size_t part = 0; part < parts; ++part) {
        const size_t at = part * kIccBytesPerMarker;
        const size_t length = std::min(kIccBytesPerMarker, profile.size() - at);
        marker.assign({'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0});
        marker.push_back(static_cast<JOCTET>(part + 1));
        marker.push_back(static_cast<JOCTET>(parts));
        marker.insert(marker.end(), profile.begin() + static_cast<ptrdiff_t>(at),
                      profile.begin() + static_cast<ptrdiff_t>(at + length));
        jpeg_write_marker(&cinfo, JPEG_APP0 + 2, marker.data(), static_cast<unsigned>(marker.size()));
    }
}

}  // namespace

CJPEGEncoder::CJPEGEncoder() : jpeg_(new CJpegCompressor) {}

CJPEGEncoder::~CJPEGEncoder() = default;

void CJPEGEncoder::EncodeImage(CDataSource& target, int* written) {
    CQORImg* image = GetImage();
    const int progressive = image->GetJpegProgressive();
    const int quality = image->GetJpegQuality();
    const bool gray = image->GetJpegGrayscale() != 0;
    if (gray && image->GetBitsPerPixel() != qorBpp8) {
        ThrowEncoderError(kCodecErrorUnsupported,
                          "Encoding JPG: Illegal bpp value. Require 8bit image to export grayscale JPEG!");
    }
    if (!gray && image->GetBitsPerPixel() != qorBpp24) {
        ThrowEncoderError(kCodecErrorUnsupported, "Encoding JPG: Illegal bpp value.");
    }

    // The picture's own profile while its pixels are still in it, in APP2 markers
    // of at most 65519 bytes each, numbered from 1 as the ICC rule says.
    // A profile larger than 255 markers carry is left out, with a warning.
    std::vector<unsigned char> profile = ProfileToSaveOrWarn(*image, gray ? "GRAY" : "RGB ", "JPEG");
    if (profile.size() > kIccBytesPerMarker * 255) {
        profile.clear();
        WarnProfileLeftOut(*image, "JPEG", "it is larger than 255 APP2 markers can carry");
    }

    jpeg_compress_struct& cinfo = jpeg_->Info();
    BYTE** rows = image->GetLineArray();
    try {
        RunJpeg(jpeg_->errors, [&] {
            JpegDestFromDataSource(&cinfo, &target);
            cinfo.image_width = static_cast<JDIMENSION>(image->GetWidth());
            cinfo.image_height = static_cast<JDIMENSION>(image->GetHeight());
            cinfo.input_components = gray ? 1 : 3;
            cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
            jpeg_set_defaults(&cinfo);
            jpeg_set_quality(&cinfo, quality, TRUE);
            // From quality 90 up the colour keeps its full resolution, as other
            // encoders do by default: halved chroma would cost more than the
            // quantisation asked for.
            if (!gray && quality >= 90) {
                for (int c = 0; c < cinfo.num_components; ++c) {
                    cinfo.comp_info[c].h_samp_factor = 1;
                    cinfo.comp_info[c].v_samp_factor = 1;
                }
            }
            if (progressive != 0) jpeg_simple_progression(&cinfo);
            // The JFIF fields hold 16 bits.
            cinfo.density_unit = 1;
            cinfo.X_density = static_cast<UINT16>(image->GetDpiX());
            cinfo.Y_density = static_cast<UINT16>(image->GetDpiY());
            cinfo.dct_method = JDCT_FLOAT;
            jpeg_start_compress(&cinfo, TRUE);
            WriteProfileMarkers(cinfo, profile);
            // Rows go to libjpeg straight from the image, one per call.
            while (cinfo.next_scanline < cinfo.image_height) {
                if (jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline, 1) == 0) break;
            }
            jpeg_finish_compress(&cinfo);
        });
    } catch (...) {
        jpeg_abort_compress(&cinfo);
        throw;
    }
    *written = target.GetSize();
}

}  // namespace QOR
