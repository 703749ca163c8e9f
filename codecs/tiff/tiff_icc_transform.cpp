#include "codecs/tiff/tiff_icc_transform.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "codecs/icc_session.h"
#include "codecs/tiff/tiff_samples.h"
#include "foundation/std_file.h"
#include "foundation/text_exception.h"
#include "image/data_source.h"
#include "image/qor_img_base.h"

namespace QOR {

namespace {

// The LittleCMS input layout for 8-bit samples of a source colour space; 0 when the
// space and the samples do not go together. XYZ sources take doubles (see Convert).
cmsUInt32Number InputFormat(cmsColorSpaceSignature space, int samples, int kind) {
    if (space == cmsSigRgbData && samples == 3 && kind == 0) return TYPE_RGB_8;
    if (space == cmsSigLabData && samples == 3 && kind == 2) return TYPE_Lab_8;
    if (space == cmsSigXYZData && samples == 3 && kind == 2) return TYPE_XYZ_DBL;
    if (kind != 1) return 0;
    if (space == cmsSigCmykData && samples == 4) return TYPE_CMYK_8;
    if (space == cmsSigMCH4Data && samples == 4) return COLORSPACE_SH(PT_MCH4) | CHANNELS_SH(4) | BYTES_SH(1);
    if (space == cmsSigMCH5Data && samples == 5) return COLORSPACE_SH(PT_MCH5) | CHANNELS_SH(5) | BYTES_SH(1);
    if (space == cmsSigMCH6Data && samples == 6) return COLORSPACE_SH(PT_MCH6) | CHANNELS_SH(6) | BYTES_SH(1);
    return 0;
}

// The whole file at path into *bytes; false (and *bytes empty) when it cannot be
// read or is empty.
bool ReadProfileFile(const std::string& path, std::vector<unsigned char>* bytes) {
    bytes->clear();
    char* data = nullptr;
    int size = 0;
    if (!ReadFileToBuffer(String(path), &data, &size) || size == 0) {
        delete[] data;
        return false;
    }
    try {
        bytes->assign(data, data + size);
    } catch (const std::bad_alloc&) {
    }
    delete[] data;
    return !bytes->empty();
}

// A table from 8-bit L*a*b* samples (a* and b* offset by 128) to the connection
// space's L*a*b* through an XYZ-space source profile, on the grid LittleCMS
// precalculates for 8-bit samples of three channels: each point goes from L*a*b*
// to XYZ (D50) and through the session's source profile to LittleCMS's own
// L*a*b* profile (lab), in floating point, so no point is clamped. Its memory is
// the session's. No table (null) when made is false or it cannot be made.
struct CLabTable {
    cmsPipeline* pipeline = nullptr;
    cmsHPROFILE lab = nullptr;

    CLabTable(IccSession& icc, bool made, cmsUInt32Number intent) {
        if (!made) return;
        lab = cmsCreateLab4ProfileTHR(icc.context, nullptr);
        cmsHTRANSFORM toLab = icc.MakeTransform(icc.source, TYPE_XYZ_DBL, lab, TYPE_Lab_DBL, intent, IccGridColours(3));
        pipeline = toLab != nullptr ? cmsPipelineAlloc(icc.context, 3, 3) : nullptr;
        cmsStage* table = pipeline != nullptr ? cmsStageAllocCLutFloat(icc.context, 33, 3, 3, nullptr) : nullptr;
        if (table == nullptr || !cmsPipelineInsertStage(pipeline, cmsAT_END, table) ||
            !cmsStageSampleCLutFloat(table, Sample, toLab, 0) || icc.Refused()) {
            if (pipeline != nullptr) cmsPipelineFree(pipeline);
            pipeline = nullptr;
        }
        if (toLab != nullptr) cmsDeleteTransform(toLab);
    }
    ~CLabTable() {
        if (pipeline != nullptr) cmsPipelineFree(pipeline);
        if (lab != nullptr) cmsCloseProfile(lab);
    }
    CLabTable(const CLabTable&) = delete;
    CLabTable& operator=(const CLabTable&) = delete;

    // One pixel's samples to its connection-space colour.
    cmsCIELab Convert(const uint8_t* samples) const {
        const cmsFloat32Number in[3] = {samples[0] / 255.0f, samples[1] / 255.0f, samples[2] / 255.0f};
        cmsFloat32Number out[3];
        cmsPipelineEvalFloat(in, out, pipeline);
        return {out[0] * 100.0, out[1] * 255.0 - 128.0, out[2] * 255.0 - 128.0};
    }

private:
    static cmsInt32Number Sample(const cmsFloat32Number in[], cmsFloat32Number out[], void* toLab) {
        const cmsCIELab lab = {in[0] * 100.0, in[1] * 255.0 - 128.0, in[2] * 255.0 - 128.0};
        cmsCIEXYZ xyz;
        cmsCIELab pcs;
        cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab), &xyz, &pcs, 1);
        out[0] = static_cast<cmsFloat32Number>(pcs.L / 100.0);
        out[1] = static_cast<cmsFloat32Number>((pcs.a + 128.0) / 255.0);
        out[2] = static_cast<cmsFloat32Number>((pcs.b + 128.0) / 255.0);
        return 1;
    }
};

}  // namespace

// ---- CTiffImg ------------------------------------------------------------------

CTiffImg::CTiffImg() = default;

CTiffImg::~CTiffImg() { Release(); }

void CTiffImg::AttachHandle(TIFF* tiff) {
    Release();
    tiff_ = tiff;
    attached_ = true;
    readable_ = true;
    LoadLayout();
}

void CTiffImg::LoadLayout() {
    width_ = height_ = rowsPerStrip_ = 0;
    const CTiffStorage storage = ReadTiffStorage(tiff_);
    photometric_ = storage.photometric;
    samplesPerPixel_ = storage.samples;
    bitsPerSample_ = storage.bits;
    TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width_);
    TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height_);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
    TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &xResolution_);
    TIFFGetField(tiff_, TIFFTAG_YRESOLUTION, &yResolution_);
    // Rows are read as stored: the decoder turns the converted picture upright
    // as it turns every other.
    if (samplesPerPixel_ > 1 && storage.planar != PLANARCONFIG_CONTIG) {
        Release();
        ThrowTextException("Unsupported ICC Color Profile TIFF Orientation or Planartype!");
    }
    // Rows are read strip by strip; a directory in tiles has no strips to read.
    if (storage.tiled) {
        Release();
        ThrowTextException("Unsupported ICC Color Profile TIFF tiled layout!");
    }
    if (rowsPerStrip_ == 0 || rowsPerStrip_ > height_) rowsPerStrip_ = height_;
    currentStrip_ = UINT32_MAX;
    currentRow_ = 0;
    const uint64_t rowBytes = (static_cast<uint64_t>(bitsPerSample_) * width_ * samplesPerPixel_ + 7) / 8;
    const tmsize_t stripSize = TIFFStripSize(tiff_);
    if (rowBytes > UINT32_MAX || stripSize <= 0 || static_cast<uint64_t>(stripSize) > UINT32_MAX) {
        Release();
        ThrowTextException("Out of memory allocating strip!");
    }
    bytesPerRow_ = static_cast<uint32_t>(rowBytes);
    stripSize_ = static_cast<uint32_t>(stripSize);
    try {
        strip_.assign(stripSize_, 0);
    } catch (const std::bad_alloc&) {
        Release();
        ThrowTextException("Out of memory allocating strip!");
    }
}

bool CTiffImg::NextRow(uint8_t* out) {
    if (!readable_ || tiff_ == nullptr || rowsPerStrip_ == 0 || currentRow_ >= height_) return false;
    const uint32_t strip = currentRow_ / rowsPerStrip_;
    if (strip != currentStrip_) {
        currentStrip_ = strip;
        std::memset(strip_.data(), 0, strip_.size());
        if (TIFFReadEncodedStrip(tiff_, strip, strip_.data(), stripSize_) < 0) {
            readable_ = false;
            return false;
        }
    }
    const uint64_t offset = static_cast<uint64_t>(currentRow_ % rowsPerStrip_) * bytesPerRow_;
    if (offset + bytesPerRow_ > strip_.size()) return false;
    std::memcpy(out, strip_.data() + offset, bytesPerRow_);
    ++currentRow_;
    return true;
}

int CTiffImg::GetSampleKind() const {
    switch (photometric_) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_RGB:
        return 0;
    case PHOTOMETRIC_CIELAB:
        return 2;
    default:
        return 1;
    }
}

void CTiffImg::Release() {
    width_ = height_ = 0;
    bitsPerSample_ = samplesPerPixel_ = 0;
    if (tiff_ != nullptr && !attached_) TIFFClose(tiff_);
    tiff_ = nullptr;
    attached_ = false;
    std::vector<uint8_t>().swap(strip_);
}

// ---- CTIFFIccTransform ---------------------------------------------------------

CTIFFIccTransform::CTIFFIccTransform(int intent, std::string sourceProfile, std::string destinationProfile)
    : intent_(intent), sourceProfile_(std::move(sourceProfile)), destinationProfile_(std::move(destinationProfile)) {}

CTIFFIccTransform::~CTIFFIccTransform() = default;

void CTIFFIccTransform::SetSourceProfileData(const void* data, uint32_t size, std::string name) {
    sourceData_ = data;
    sourceSize_ = size;
    sourceProfile_ = std::move(name);
}

void CTIFFIccTransform::ThrowInvalidProfile() const {
    ThrowTextException(("Invalid ICC Profile:\n  '" + sourceProfile_ + "\n  " + destinationProfile_ + "'").c_str());
}

IccSession& CTIFFIccTransform::Open() {
    if (icc_ != nullptr) return *icc_;
    // The destination is read once: the picture keeps its bytes as the profile its
    // pixels are in.
    destinationBytes_.clear();
    if (!destinationProfile_.empty() && !ReadProfileFile(destinationProfile_, &destinationBytes_))
        ThrowInvalidProfile();
    // The session's memory is bounded by the profiles it reads: the embedded bytes
    // or the files'. A source profile named by its file is read like the
    // destination, and bound and costed as an embedded one is.
    std::vector<unsigned char> sourceFileBytes;
    if (sourceData_ == nullptr && !ReadProfileFile(sourceProfile_, &sourceFileBytes)) ThrowInvalidProfile();
    const void* sourceData = sourceData_ != nullptr ? sourceData_ : sourceFileBytes.data();
    const size_t sourceSize = sourceData_ != nullptr ? sourceSize_ : sourceFileBytes.size();
    icc_ = std::make_unique<IccSession>(destinationBytes_.size() + sourceSize);
    IccSession& icc = *icc_;
    if (icc.context == nullptr) ThrowInvalidProfile();
    icc.source = icc.OpenProfile(sourceData, sourceSize);
    icc.destination = destinationBytes_.empty()
                          ? CreateSrgbV2Profile(icc.context)
                          : icc.OpenProfile(destinationBytes_.data(), destinationBytes_.size());
    if (icc.source == nullptr || icc.destination == nullptr) ThrowInvalidProfile();
    return icc;
}

cmsUInt32Number CTIFFIccTransform::Intent() const {
    return intent_ > 0 ? static_cast<cmsUInt32Number>(intent_ - 1) : cmsGetHeaderRenderingIntent(icc_->source);
}

void CTIFFIccTransform::RequireFormats(cmsUInt32Number inputFormat) const {
    if (inputFormat == 0) ThrowTextException("Source image dataformat and ICC Profile do not match!");
    if (cmsGetColorSpace(icc_->destination) != cmsSigRgbData)
        ThrowTextException("Invalid destination ICC profile! RGB expected");
}

void CTIFFIccTransform::MakeTransform(cmsHPROFILE from, cmsUInt32Number inputFormat, int64_t colours) {
    IccSession& icc = *icc_;
    icc.transform = icc.MakeTransform(from, inputFormat, icc.destination, TYPE_RGB_8, Intent(), colours);
    if (icc.transform == nullptr) ThrowInvalidProfile();
}

bool CTIFFIccTransform::BeginInks() {
    IccSession& icc = Open();
    const cmsUInt32Number inputFormat = InputFormat(cmsGetColorSpace(icc.source), 4, 1);
    if (inputFormat == 0) return false;
    RequireFormats(inputFormat);
    MakeTransform(icc.source, inputFormat, 0);
    return true;
}

void CTIFFIccTransform::ConvertInks(const uint8_t* inks, uint8_t* rgb, uint32_t count) const {
    if (icc_ != nullptr && icc_->transform != nullptr && count > 0) cmsDoTransform(icc_->transform, inks, rgb, count);
}

void CTIFFIccTransform::Convert(CDataSource& source, TIFF* tiff, uint32_t width, uint32_t height,
                                CQORImgBase* image) {
    IccSession& icc = Open();
    CTiffImg tiffImg;
    tiffImg.AttachHandle(tiff);
    const int samples = tiffImg.GetSamplesPerPixel();
    const int kind = tiffImg.GetSampleKind();
    const cmsUInt32Number inputFormat =
        tiffImg.GetBitsPerSample() == 8 ? InputFormat(cmsGetColorSpace(icc.source), samples, kind) : 0;
    RequireFormats(inputFormat);
    // XYZ pixels are doubles, which LittleCMS runs through the whole pipeline one
    // by one (a table over the XYZ cube would lose the dark colours, and one over
    // the picture's colours those near the edge of the RGB cube). So the source
    // profile's part, from XYZ to the connection space's L*a*b*, is run once for
    // each point of a table over the samples' own L*a*b* cube, and only the
    // destination's part runs for each pixel, charged for as many colours.
    const bool viaXyz = inputFormat == TYPE_XYZ_DBL;
    const CLabTable labTable(icc, viaXyz, Intent());
    if (viaXyz && labTable.pipeline == nullptr) ThrowInvalidProfile();
    if (viaXyz) MakeTransform(labTable.lab, TYPE_Lab_DBL, static_cast<int64_t>(width) * height);
    else MakeTransform(icc.source, inputFormat, 0);

    if (width != tiffImg.GetWidth() || height != tiffImg.GetHeight() || width > INT32_MAX || height > INT32_MAX ||
        !image->Create(static_cast<int>(width), static_cast<int>(height), 24)) {
        ThrowTextException(image->GetErrorText());
    }

    std::vector<uint8_t> row(tiffImg.GetBytesPerRow());
    std::vector<cmsCIELab> lab(viaXyz ? width : 0);
    for (uint32_t i = 0; i < height; ++i) {
        if (!tiffImg.NextRow(row.data())) break;
        BYTE* out = image->GetLine(static_cast<int>(i));
        if (kind == 2) {
            // TIFF keeps a* and b* as signed bytes; the profile encodings carry them
            // offset by 128.
            for (uint32_t x = 0; x < width; ++x) {
                row[3 * x + 1] ^= 0x80;
                row[3 * x + 2] ^= 0x80;
            }
        }
        if (viaXyz) {
            for (uint32_t x = 0; x < width; ++x) lab[x] = labTable.Convert(&row[3 * x]);
            cmsDoTransform(icc.transform, lab.data(), out, width);
        } else {
            cmsDoTransform(icc.transform, row.data(), out, width);
        }
        if (i % 100 == 0) source.NotifyProgress(static_cast<double>(i + 1) / height);
    }
}

}  // namespace QOR
