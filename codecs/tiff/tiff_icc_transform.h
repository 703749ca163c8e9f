#pragma once
// Colour-managed reading of TIFF pictures into 24-bit RGB.
//
// CTIFFIccTransform reads a source profile (embedded bytes or a file; for CIE
// L*a*b* samples without either, LittleCMS's own L*a*b* profile, the samples
// taken exactly to XYZ under the file's white point, CTiffSampleLayout::whiteX and
// whiteY, and to D50 where it is another, so that its white stays white) and a
// destination profile, and makes the LittleCMS 2 transform from the 8-bit levels
// the TIFF sample reader gives (CTiffSampleReader::ToLevels,
// codecs/tiff/tiff_samples.h) to red, green, blue in the destination; L*a*b*
// samples come at full precision instead (CTiffSampleReader::ToLab: 8 and 16 bits
// alike as 16-bit values), each colour converted from them in floating point.
// Every kind and depth the sample reader reads (grey, RGB, L*a*b*, CMYK and other
// inks; 8, 12, 16 bits and floats; strips, tiles, planes, alpha) goes the same
// road, one row at a time: only the transform's input format differs. A
// palette's colours go through it as well.
//
// Source data and profile must agree: 'GRAY' with grey, 'RGB ' with RGB, 'Lab '
// or 'XYZ ' with L*a*b* samples (an XYZ profile gets the pixels through the D50
// L*a*b*-to-XYZ step), 'CMYK' and '4CLR' with four, 'CMY ' and '3CLR' with
// three, '5CLR' five, '6CLR' six inks (SpaceFits); else "Source image dataformat
// and ICC Profile do not match: <profile> describes '<space>' colours, the
// picture's are '<space>'!", the spaces in words ('RGB', SamplesSpace). The
// decoder gives an embedded profile of other colours no transform: the picture
// loads as without colour management. Every other refusal names the one profile at fault and
// why, on one line: "Invalid ICC Profile: <profile> <reason>!", the profile "the
// embedded ICC profile", "the source profile '<path>'" or "the target profile
// '<path>'", the reason "does not exist", "cannot be read", "is empty", "is cut
// short (<n> of the <m> bytes it states)", "is not a profile LittleCMS can use",
// "asks for more memory or work than its bytes describe" (IccSession), "describes
// '<space>' colours, RGB expected" (the target) or "cannot be converted into the
// target profile". All errors are code 0 without the decoder prefix.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <lcms2.h>

namespace QOR {

struct IccSession;
struct CTiffSampleLayout;
struct CTiffLabTable;

class CTIFFIccTransform {
public:
    // intent 0: the source profile's own rendering intent; n > 0: ICC intent n - 1.
    // An empty destination is LittleCMS's own sRGB profile.
    CTIFFIccTransform(int intent, std::string sourceProfile, std::string destinationProfile);
    ~CTIFFIccTransform();
    CTIFFIccTransform(const CTIFFIccTransform&) = delete;
    CTIFFIccTransform& operator=(const CTIFFIccTransform&) = delete;

    // The source profile's bytes instead of its file (an embedded profile);
    // name stands for it in messages. The bytes stay the caller's and must outlive
    // the conversion.
    void SetSourceProfileData(const void* data, uint32_t size, std::string name);

    // Checks the target profile file at path as a load that converts into it
    // needs it: there, readable, whole, a profile LittleCMS can use, of RGB
    // colours; else throws the error above naming it.
    static void CheckTarget(const std::string& path);

    // Whether a profile (its bytes) describes colours of the kind of layout's
    // samples, as Begin takes them; true as well when its header names no colour
    // space LittleCMS knows (Begin then names what is wrong with it).
    static bool SpaceFits(const void* profile, size_t size, const CTiffSampleLayout& layout);
    // The colour space of layout's samples as a profile would name it, in words
    // without the signature's padding: 'GRAY', 'RGB', 'Lab', 'CMY', 'CMYK', '5CLR'.
    static std::string SamplesSpace(const CTiffSampleLayout& layout);

    // Reads the profiles and makes the transform for the levels of samples in
    // layout (its colours, whether L*a*b* or inks, its size), or throws one of the
    // errors above.
    void Begin(const CTiffSampleLayout& layout);
    // count pixels of levels (layout.colours a pixel: 8-bit levels, for L*a*b*
    // three 16-bit values, CTiffLabValue) into red, green, blue, through the
    // transform Begin made.
    void Convert(const void* levels, uint8_t* rgb, uint32_t count);

    // The destination profile's bytes as they were read from its file, which the
    // converted pixels are now in; empty for LittleCMS's own sRGB profile.
    const std::vector<unsigned char>& GetDestinationProfileBytes() const { return destinationBytes_; }

private:
    // The session with both profiles open, opened on the first call; L*a*b*
    // samples of layout need no source profile (their white point makes one).
    IccSession& Open(const CTiffSampleLayout& layout);
    // Whether samples of layout are L*a*b* read through LittleCMS's own L*a*b*
    // profile: no source profile, embedded or named.
    bool BuiltInLab(const CTiffSampleLayout& layout) const;
    [[noreturn]] void ThrowInvalidProfile() const;
    // The source profile as the errors name it.
    std::string SourceName() const;
    cmsUInt32Number Intent() const;
    // The session's transform from profile from, of input format, to 8-bit RGB in
    // the destination; colours as IccSession::MakeTransform counts them.
    void MakeTransform(cmsHPROFILE from, cmsUInt32Number inputFormat, int64_t colours);

    int intent_;
    std::string sourceProfile_, destinationProfile_;
    const void* sourceData_ = nullptr;
    uint32_t sourceSize_ = 0;
    std::vector<unsigned char> destinationBytes_;
    std::vector<unsigned char> sourceFileBytes_;  // a source profile read from its file
    std::unique_ptr<IccSession> icc_;
    // L*a*b* through an XYZ profile: the source profile's part as a table, and up
    // to a few thousand connection-space colours at a time.
    std::unique_ptr<CTiffLabTable> labTable_;
    std::vector<cmsCIELab> lab_;
    // L*a*b* through LittleCMS's own L*a*b* profile (samples without a profile:
    // labFromWhite_, their white and the adaptation from it to D50, Bradford) or
    // through a Lab profile of the file's (taken as they are), with a cache of the
    // colours converted (labCacheSize_ entries, a power of two, allocated with the
    // first row).
    void ConvertLab(const uint16_t* lab, uint8_t* rgb, uint32_t count);
    // Without a profile into a destination of a matrix and three curves, the same
    // colours without LittleCMS (see the source); direct_ when it is one.
    void PrepareDirectLab();
    void ConvertDirectLab(const uint16_t* lab, uint8_t* rgb, uint32_t count);
    bool direct_ = false;
    double directMatrix_[9] = {};  // from XYZ under the file's white to linear red, green, blue
    double directSteps_[3 * 256] = {};  // each curve at the levels' midpoints; the last +infinity
    bool labFromWhite_ = false;
    cmsCIEXYZ labWhite_ = {};
    double labAdaptation_[9] = {};  // by rows
    struct LabCacheEntry {
        uint64_t key = 0;  // the three 16-bit values plus one; 0: empty
        uint8_t rgb[3] = {};
    };
    uint64_t labCacheSize_ = 0;
    std::vector<LabCacheEntry> labCache_;
    // Up to a few thousand colours not in the cache, converted together.
    std::vector<cmsCIELab> labOfD50_;
    std::vector<uint8_t> labRgb_;
    std::vector<uint32_t> labMissed_;
};

}  // namespace QOR
