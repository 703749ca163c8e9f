#include "codecs/tiff/tiff_icc_transform.h"

#include <lcms2.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "codecs/icc_session.h"
#include "codecs/tiff/tiff_samples.h"
#include "foundation/std_file.h"
#include "foundation/text_exception.h"

namespace QOR {

namespace {

// Pixels the L*a*b* conversions take through their buffer at a time: a picture's
// claimed width is not allocated before its data is known to be there.
constexpr uint32_t kLabRun = 4096;
// The most colours the cache of L*a*b* colours holds (16 bytes each, 8 MB): a
// photo's distinct colours, mostly.
constexpr uint64_t kLabCacheMost = uint64_t{1} << 19;

// The LittleCMS input layout of the 8-bit levels CTiffSampleReader::ToLevels gives
// of layout's samples, for a source profile of space; 0 when the two do not go
// together. L*a*b* goes in as doubles, made of its 16-bit values (CTiffLabValue);
// an XYZ profile takes them through a table first (see Begin).
cmsUInt32Number LevelsFormat(cmsColorSpaceSignature space, const CTiffSampleLayout& layout) {
    if (layout.lab) return space == cmsSigLabData ? TYPE_Lab_DBL : space == cmsSigXYZData ? TYPE_XYZ_DBL : 0;
    if (layout.photometric != PHOTOMETRIC_SEPARATED) {
        if (layout.colours == 1) return space == cmsSigGrayData ? TYPE_GRAY_8 : 0;
        return layout.colours == 3 && space == cmsSigRgbData ? TYPE_RGB_8 : 0;
    }
    const auto inks = [](int type, int channels) {
        return static_cast<cmsUInt32Number>(COLORSPACE_SH(type) | CHANNELS_SH(channels) | BYTES_SH(1));
    };
    switch (layout.colours) {
    case 3: return space == cmsSigCmyData ? TYPE_CMY_8 : space == cmsSigMCH3Data ? inks(PT_MCH3, 3) : 0;
    case 4: return space == cmsSigCmykData ? TYPE_CMYK_8 : space == cmsSigMCH4Data ? inks(PT_MCH4, 4) : 0;
    case 5: return space == cmsSigMCH5Data ? inks(PT_MCH5, 5) : 0;
    case 6: return space == cmsSigMCH6Data ? inks(PT_MCH6, 6) : 0;
    default: return 0;
    }
}

// A colour space signature as its four characters without trailing spaces.
std::string SpaceOf(cmsColorSpaceSignature space) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>((static_cast<uint32_t>(space) >> shift) & 0xFF);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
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

}  // namespace

// A table from L*a*b* samples (as L* / 100 and (a* + 128) / 255, (b* + 128) / 255)
// to the connection space's L*a*b* through an XYZ-space source profile, on the
// grid LittleCMS precalculates for 8-bit samples of three channels, interpolated
// between its points for samples of any precision: each point goes from L*a*b*
// to XYZ (D50) and through the session's source profile to LittleCMS's own
// L*a*b* profile (lab), in floating point, so no point is clamped. Its memory is
// the session's. No table (null) when made is false or it cannot be made.
struct CTiffLabTable {
    cmsPipeline* pipeline = nullptr;
    cmsHPROFILE lab = nullptr;

    CTiffLabTable(IccSession& icc, bool made, cmsUInt32Number intent) {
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
    ~CTiffLabTable() {
        if (pipeline != nullptr) cmsPipelineFree(pipeline);
        if (lab != nullptr) cmsCloseProfile(lab);
    }
    CTiffLabTable(const CTiffLabTable&) = delete;
    CTiffLabTable& operator=(const CTiffLabTable&) = delete;

    // One pixel's samples (CTiffLabValue) to its connection-space colour.
    cmsCIELab Convert(const uint16_t* samples) const {
        const cmsFloat32Number in[3] = {static_cast<cmsFloat32Number>(samples[0] / 65535.0),
                                        static_cast<cmsFloat32Number>((CTiffLabValue::Chroma(samples[1]) + 128) / 255),
                                        static_cast<cmsFloat32Number>((CTiffLabValue::Chroma(samples[2]) + 128) / 255)};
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


// ---- CTIFFIccTransform ---------------------------------------------------------

CTIFFIccTransform::CTIFFIccTransform(int intent, std::string sourceProfile, std::string destinationProfile)
    : intent_(intent), sourceProfile_(std::move(sourceProfile)), destinationProfile_(std::move(destinationProfile)) {}

CTIFFIccTransform::~CTIFFIccTransform() = default;

void CTIFFIccTransform::SetSourceProfileData(const void* data, uint32_t size, std::string name) {
    sourceData_ = data;
    sourceSize_ = size;
    sourceProfile_ = std::move(name);
}

namespace {

// What is wrong with the bytes of a profile before LittleCMS reads them: "" when
// nothing shows.
std::string ProfileFault(const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (p == nullptr || size == 0) return "is empty";
    if (size < 128) return "is cut short (" + std::to_string(size) + " bytes, less than a profile's header)";
    const uint64_t stated = uint64_t{p[0]} << 24 | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 8 | p[3];
    if (stated > size)
        return "is cut short (" + std::to_string(size) + " of the " + std::to_string(stated) + " bytes it states)";
    return {};
}

// Why a profile LittleCMS did not open or use in icc is no use: a fault its bytes
// show, else a refusal of the session's budget, else otherwise.
std::string UnusableProfile(const IccSession& icc, const void* data, size_t size,
                            const char* otherwise = "is not a profile LittleCMS can use") {
    const std::string fault = ProfileFault(data, size);
    if (!fault.empty()) return fault;
    if (icc.Refused()) return "asks for more memory or work than its bytes describe";
    return otherwise;
}

// The refusal of a target profile of another colour space than RGB.
std::string NotRgbReason(cmsColorSpaceSignature space) {
    return "describes '" + SpaceOf(space) + "' colours, RGB expected";
}

[[noreturn]] void ThrowProfileError(const std::string& profile, const std::string& reason) {
    ThrowTextException(("Invalid ICC Profile: " + profile + " " + reason + "!").c_str());
}

std::string TargetName(const std::string& path) { return "the target profile '" + path + "'"; }

// The file at path into *bytes, or throws naming it as name.
void ReadNamedProfile(const std::string& path, const std::string& name, std::vector<unsigned char>* bytes) {
    if (ReadProfileFile(path, bytes)) return;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) ThrowProfileError(name, "does not exist");
    if (std::filesystem::is_regular_file(path, error) && std::filesystem::file_size(path, error) == 0)
        ThrowProfileError(name, "is empty");
    ThrowProfileError(name, "cannot be read");
}

}  // namespace

bool CTIFFIccTransform::SpaceFits(const void* profile, size_t size, const CTiffSampleLayout& layout) {
    const unsigned char* p = static_cast<const unsigned char*>(profile);
    if (p == nullptr || size < 20) return true;
    const auto space = static_cast<cmsColorSpaceSignature>(uint32_t{p[16]} << 24 | uint32_t{p[17]} << 16 |
                                                           uint32_t{p[18]} << 8 | p[19]);
    return cmsChannelsOfColorSpace(space) <= 0 || LevelsFormat(space, layout) != 0;
}

std::string CTIFFIccTransform::SamplesSpace(const CTiffSampleLayout& layout) {
    if (layout.lab) return "Lab";
    if (layout.photometric != PHOTOMETRIC_SEPARATED) return layout.colours == 1 ? "GRAY" : "RGB";
    if (layout.colours == 3) return "CMY";
    if (layout.colours == 4) return "CMYK";
    return std::to_string(layout.colours) + "CLR";
}

void CTIFFIccTransform::CheckTarget(const std::string& path) {
    std::vector<unsigned char> bytes;
    const std::string name = TargetName(path);
    ReadNamedProfile(path, name, &bytes);
    IccSession icc(bytes.size());
    const std::string fault = ProfileFault(bytes.data(), bytes.size());
    if (!fault.empty()) ThrowProfileError(name, fault);
    // Held by the session, which closes it.
    icc.destination = icc.OpenProfile(bytes.data(), bytes.size());
    if (icc.destination == nullptr) ThrowProfileError(name, UnusableProfile(icc, bytes.data(), bytes.size()));
    const cmsColorSpaceSignature space = cmsGetColorSpace(icc.destination);
    if (space != cmsSigRgbData) ThrowProfileError(name, NotRgbReason(space));
}

std::string CTIFFIccTransform::SourceName() const {
    return sourceData_ != nullptr ? "the " + sourceProfile_ : "the source profile '" + sourceProfile_ + "'";
}

void CTIFFIccTransform::ThrowInvalidProfile() const {
    // What the session opened names the profile at fault.
    if (icc_ != nullptr && icc_->destination == nullptr && icc_->source != nullptr)
        ThrowProfileError(TargetName(destinationProfile_),
                          UnusableProfile(*icc_, destinationBytes_.data(), destinationBytes_.size()));
    const size_t size = sourceData_ != nullptr ? sourceSize_ : sourceFileBytes_.size();
    const void* data = sourceData_ != nullptr ? sourceData_ : sourceFileBytes_.data();
    // LittleCMS opens a profile cut short and fails when it reads the missing tags.
    if (icc_ != nullptr && icc_->source != nullptr && icc_->destination != nullptr)
        ThrowProfileError(SourceName(), UnusableProfile(*icc_, data, size, "cannot be converted into the target profile"));
    if (icc_ == nullptr) ThrowProfileError(SourceName(), "cannot be read");
    ThrowProfileError(SourceName(), UnusableProfile(*icc_, data, size));
}

bool CTIFFIccTransform::BuiltInLab(const CTiffSampleLayout& layout) const {
    return layout.lab && sourceData_ == nullptr && sourceProfile_.empty();
}

IccSession& CTIFFIccTransform::Open(const CTiffSampleLayout& layout) {
    if (icc_ != nullptr) return *icc_;
    // The destination is read once: the picture keeps its bytes as the profile its
    // pixels are in.
    destinationBytes_.clear();
    if (!destinationProfile_.empty()) ReadNamedProfile(destinationProfile_, TargetName(destinationProfile_), &destinationBytes_);
    // The session's memory is bounded by the profiles it reads: the embedded bytes
    // or the files'. A source profile named by its file is read like the
    // destination, and bound and costed as an embedded one is. L*a*b* samples
    // describe their colours without one: LittleCMS's own L*a*b* profile, which
    // takes them relative to D50 (Begin brings them there from the file's white).
    const bool builtInLab = BuiltInLab(layout);
    std::vector<unsigned char>& sourceFileBytes = sourceFileBytes_;
    if (sourceData_ == nullptr && !builtInLab) ReadNamedProfile(sourceProfile_, SourceName(), &sourceFileBytes);
    const void* sourceData = sourceData_ != nullptr ? sourceData_ : sourceFileBytes.data();
    const size_t sourceSize = sourceData_ != nullptr ? sourceSize_ : sourceFileBytes.size();
    icc_ = std::make_unique<IccSession>(destinationBytes_.size() + sourceSize);
    IccSession& icc = *icc_;
    if (icc.context == nullptr) ThrowInvalidProfile();
    icc.source = builtInLab ? cmsCreateLab4ProfileTHR(icc.context, nullptr) : icc.OpenProfile(sourceData, sourceSize);
    if (icc.source == nullptr) ThrowInvalidProfile();
    icc.destination = destinationBytes_.empty()
                          ? CreateSrgbV2Profile(icc.context)
                          : icc.OpenProfile(destinationBytes_.data(), destinationBytes_.size());
    if (icc.source == nullptr || icc.destination == nullptr) ThrowInvalidProfile();
    return icc;
}

cmsUInt32Number CTIFFIccTransform::Intent() const {
    return intent_ > 0 ? static_cast<cmsUInt32Number>(intent_ - 1) : cmsGetHeaderRenderingIntent(icc_->source);
}

void CTIFFIccTransform::MakeTransform(cmsHPROFILE from, cmsUInt32Number inputFormat, int64_t colours) {
    IccSession& icc = *icc_;
    icc.transform = icc.MakeTransform(from, inputFormat, icc.destination, TYPE_RGB_8, Intent(), colours);
    if (icc.transform == nullptr) ThrowInvalidProfile();
}

void CTIFFIccTransform::Begin(const CTiffSampleLayout& layout) {
    IccSession& icc = Open(layout);
    const cmsUInt32Number inputFormat = LevelsFormat(cmsGetColorSpace(icc.source), layout);
    if (inputFormat == 0) {
        ThrowTextException(("Source image dataformat and ICC Profile do not match: " + SourceName() + " describes '" +
                            SpaceOf(cmsGetColorSpace(icc.source)) + "' colours, the picture's are '" +
                            SamplesSpace(layout) + "'!")
                               .c_str());
    }
    if (cmsGetColorSpace(icc.destination) != cmsSigRgbData)
        ThrowProfileError(TargetName(destinationProfile_), NotRgbReason(cmsGetColorSpace(icc.destination)));
    // XYZ pixels are doubles, which LittleCMS runs through the whole pipeline one
    // by one (a table over the XYZ cube would lose the dark colours, and one over
    // the picture's colours those near the edge of the RGB cube). So the source
    // profile's part, from XYZ to the connection space's L*a*b*, is run once for
    // each point of a table over the samples' own L*a*b* cube, and only the
    // destination's part runs for each pixel, charged for as many colours.
    //
    // L*a*b* samples without a profile, of every white point (D50 too), go one
    // exact road: each colour goes to XYZ under the file's white by the CIE
    // formulas, is adapted to D50 (Bradford; nothing for D50) and goes through the
    // destination in floating point, so the file's white stays white; a table
    // over the 8-bit L*a*b* cube moved colours by up to 36 levels (the dark and
    // the saturated ones, where sRGB's curve is steep or clips). Samples of 8 and
    // 16 bits alike, from their 16-bit values: 16-bit files reduced to 8 bits
    // first came out up to 14 levels off. A destination of a matrix and curves is
    // evaluated directly (PrepareDirectLab); through any other each colour goes
    // through LittleCMS once and is kept in a small cache, so a picture costs its
    // distinct colours, charged for as many. A Lab profile of the file's takes
    // the samples as they are, through the same cache.
    if (layout.lab && inputFormat == TYPE_Lab_DBL) {
        labFromWhite_ = BuiltInLab(layout);
        const cmsCIExyY chromaticity = {layout.whiteX, layout.whiteY, 1.0};
        cmsxyY2XYZ(&labWhite_, &chromaticity);
        // The adaptation is linear: its matrix's columns are the unit vectors adapted.
        for (int column = 0; column < 3; ++column) {
            cmsCIEXYZ unit = {column == 0 ? 1.0 : 0.0, column == 1 ? 1.0 : 0.0, column == 2 ? 1.0 : 0.0}, adapted = unit;
            if (!cmsAdaptToIlluminant(&adapted, &labWhite_, cmsD50_XYZ(), &unit)) adapted = unit;
            labAdaptation_[column] = adapted.X, labAdaptation_[3 + column] = adapted.Y, labAdaptation_[6 + column] = adapted.Z;
        }
        const uint64_t pixels = static_cast<uint64_t>(layout.width) * layout.height;
        MakeTransform(icc.source, TYPE_Lab_DBL, static_cast<int64_t>(std::min<uint64_t>(pixels, uint64_t{1} << 24)));
        labCacheSize_ = std::clamp<uint64_t>(std::bit_ceil(std::max<uint64_t>(pixels, 1)), kLabRun, kLabCacheMost);
        if (labFromWhite_) PrepareDirectLab();
        return;
    }
    if (inputFormat != TYPE_XYZ_DBL) {
        MakeTransform(icc.source, inputFormat, 0);
        return;
    }
    labTable_ = std::make_unique<CTiffLabTable>(icc, true, Intent());
    if (labTable_->pipeline == nullptr) ThrowInvalidProfile();
    MakeTransform(labTable_->lab, TYPE_Lab_DBL, static_cast<int64_t>(layout.width) * layout.height);
    lab_.resize(std::min<uint32_t>(layout.width, kLabRun));
}

// A destination of a matrix and three curves (sRGB, most RGB profiles) is
// evaluated here, as LittleCMS's pipeline does but at the cost of a few table
// reads a pixel: XYZ under the file's white is separable in the samples (X of
// L* and a*, Y of L*, Z of L* and b*), the adaptation and the destination's
// matrix are one linear step, and each curve's inverse rounded to a level is
// the count of the curve's values at the levels' midpoints below the linear
// value. Absolute colorimetry (which also scales by the media whites) and
// other destinations go through LittleCMS.
void CTIFFIccTransform::PrepareDirectLab() {
    cmsHPROFILE to = icc_->destination;
    if (Intent() == INTENT_ABSOLUTE_COLORIMETRIC || !cmsIsMatrixShaper(to) || cmsGetColorSpace(to) != cmsSigRgbData)
        return;
    const cmsTagSignature colourants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    double c[3][3];
    for (int i = 0; i < 3; ++i) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(to, colourants[i]));
        if (xyz == nullptr) return;
        c[0][i] = xyz->X, c[1][i] = xyz->Y, c[2][i] = xyz->Z;
    }
    // The inverse of the colourants' matrix, from D50 XYZ to linear red, green, blue.
    const double det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) - c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                       c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
    if (!std::isfinite(det) || std::abs(det) < 1e-9) return;
    double inverse[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inverse[i][j] = (c[r0][c0] * c[r1][c1] - c[r0][c1] * c[r1][c0]) / det;
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            directMatrix_[3 * i + j] = inverse[i][0] * labAdaptation_[j] + inverse[i][1] * labAdaptation_[3 + j] +
                                       inverse[i][2] * labAdaptation_[6 + j];
    for (int i = 0; i < 3; ++i) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(to, curves[i]));
        if (curve == nullptr) return;
        double previous = -HUGE_VAL;
        for (int k = 0; k < 255; ++k) {
            const double value = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>((k + 0.5) / 255.0));
            // A curve that falls or stalls has no inverse of its own here.
            if (!std::isfinite(value) || value <= previous) return;
            directSteps_[256 * i + k] = previous = value;
        }
        directSteps_[256 * i + 255] = HUGE_VAL;
    }
    direct_ = true;
}

namespace {

// The inverse of the CIE L*a*b* function f.
inline double LabFInverse(double t) {
    return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
}

}  // namespace

void CTIFFIccTransform::ConvertDirectLab(const uint16_t* lab, uint8_t* rgb, uint32_t count) {
    const double* m = directMatrix_;
    const double w0 = labWhite_.X, w1 = labWhite_.Y, w2 = labWhite_.Z;
    for (uint32_t x = 0; x < count; ++x, lab += 3, rgb += 3) {
        const double fy = (CTiffLabValue::L(lab[0]) + 16) / 116;
        const double X = w0 * LabFInverse(fy + CTiffLabValue::Chroma(lab[1]) / 500), Y = w1 * LabFInverse(fy),
                     Z = w2 * LabFInverse(fy - CTiffLabValue::Chroma(lab[2]) / 200);
        for (int i = 0; i < 3; ++i) {
            const double linear = m[3 * i] * X + m[3 * i + 1] * Y + m[3 * i + 2] * Z;
            const double* steps = &directSteps_[256 * i];
            int level = 0;
            for (int step = 128; step > 0; step >>= 1) level += steps[level + step - 1] <= linear ? step : 0;
            rgb[i] = static_cast<uint8_t>(level);
        }
    }
}

void CTIFFIccTransform::ConvertLab(const uint16_t* lab, uint8_t* rgb, uint32_t count) {
    if (direct_) {
        ConvertDirectLab(lab, rgb, count);
        return;
    }
    // Allocated with the first row, once the picture's data has been found.
    if (labCache_.empty()) {
        labCache_.resize(labCacheSize_);
        labOfD50_.resize(kLabRun);
        labRgb_.resize(3 * static_cast<size_t>(kLabRun));
        labMissed_.resize(kLabRun);
    }
    const uint32_t shift = static_cast<uint32_t>(64 - std::countr_zero(labCacheSize_));
    const double* m = labAdaptation_;
    const auto keyOf = [](const uint16_t* v) {
        return (uint64_t{v[0]} << 32 | uint64_t{v[1]} << 16 | uint64_t{v[2]}) + 1;
    };
    for (uint32_t done = 0; done < count;) {
        const uint32_t run = std::min(count - done, kLabRun);
        const uint16_t* in = lab + 3 * static_cast<size_t>(done);
        uint8_t* out = rgb + 3 * static_cast<size_t>(done);
        uint32_t missed = 0;
        for (uint32_t x = 0; x < run; ++x) {
            const uint64_t key = keyOf(in + 3 * x);
            const LabCacheEntry& entry = labCache_[(key * 0x9E3779B97F4A7C15ull) >> shift];
            if (entry.key == key) {
                std::memcpy(out + 3 * x, entry.rgb, 3);
                continue;
            }
            const cmsCIELab sample = {CTiffLabValue::L(in[3 * x]), CTiffLabValue::Chroma(in[3 * x + 1]),
                                      CTiffLabValue::Chroma(in[3 * x + 2])};
            if (labFromWhite_) {
                cmsCIEXYZ xyz;
                cmsLab2XYZ(&labWhite_, &xyz, &sample);
                // Back to L*a*b* relative to D50, which LittleCMS takes as it is: its
                // XYZ input clips the negative values of colours beyond the visible ones.
                const cmsCIEXYZ adapted = {m[0] * xyz.X + m[1] * xyz.Y + m[2] * xyz.Z,
                                           m[3] * xyz.X + m[4] * xyz.Y + m[5] * xyz.Z,
                                           m[6] * xyz.X + m[7] * xyz.Y + m[8] * xyz.Z};
                cmsXYZ2Lab(cmsD50_XYZ(), &labOfD50_[missed], &adapted);
            } else {
                labOfD50_[missed] = sample;
            }
            labMissed_[missed++] = x;
        }
        if (missed > 0) cmsDoTransform(icc_->transform, labOfD50_.data(), labRgb_.data(), missed);
        for (uint32_t i = 0; i < missed; ++i) {
            const uint32_t x = labMissed_[i];
            const uint8_t* converted = &labRgb_[3 * static_cast<size_t>(i)];
            std::memcpy(out + 3 * static_cast<size_t>(x), converted, 3);
            const uint64_t key = keyOf(in + 3 * x);
            LabCacheEntry& entry = labCache_[(key * 0x9E3779B97F4A7C15ull) >> shift];
            entry.key = key;
            std::memcpy(entry.rgb, converted, 3);
        }
        done += run;
    }
}

void CTIFFIccTransform::Convert(const void* levels, uint8_t* rgb, uint32_t count) {
    if (icc_ == nullptr || icc_->transform == nullptr || count == 0) return;
    if (labCacheSize_ != 0) {
        ConvertLab(static_cast<const uint16_t*>(levels), rgb, count);
        return;
    }
    if (labTable_ == nullptr) {
        cmsDoTransform(icc_->transform, levels, rgb, count);
        return;
    }
    const uint16_t* lab = static_cast<const uint16_t*>(levels);
    for (uint32_t done = 0; done < count;) {
        const uint32_t run = std::min<uint32_t>(count - done, static_cast<uint32_t>(lab_.size()));
        if (run == 0) return;
        for (uint32_t x = 0; x < run; ++x) lab_[x] = labTable_->Convert(lab + 3 * (static_cast<size_t>(done) + x));
        cmsDoTransform(icc_->transform, lab_.data(), rgb + 3 * static_cast<size_t>(done), run);
        done += run;
    }
}

}  // namespace QOR
