#pragma once
// Colour-managed reading of one TIFF directory into a 24-bit RGB image.
//
// CTIFFIccTransform reads a source profile (embedded bytes or a file) and a
// destination profile and converts pixels from the one to the other (LittleCMS
// 2), in one of two ways:
// - CMYK inks of every depth and layout are read by the TIFF sample reader
//   (codecs/tiff/tiff_samples.h), which the decoder runs as it does without the
//   colour management; BeginInks makes the transform for its 8-bit ink levels
//   when the source profile describes four inks ('CMYK' or '4CLR') and
//   ConvertInks turns a row of them into red, green, blue;
// - every other directory goes through Convert: CTiffImg hands out its rows one
//   at a time, decoding one strip at a time, and each row is converted into the
//   image's rows as red, green, blue.
//
// For Convert, source data and profile must agree (8 bits per sample): 'RGB ' with
// three grey/RGB samples, 'Lab ' or 'XYZ ' with CIE L*a*b* samples (an XYZ profile
// gets the pixels through the D50 L*a*b*-to-XYZ step), 'CMYK' and '4CLR' with four,
// '5CLR' five, '6CLR' six subtractive samples; else "Source image dataformat and
// ICC Profile do not match!". The destination must describe RGB ("Invalid
// destination ICC profile! RGB expected"). A profile that cannot be read or used,
// damaged or truncated bytes included, or a transform that asks more work than
// its bytes describe (IccSession::MakeTransform), gives "Invalid ICC
// Profile:\n  '<source>\n  <dest>'". Directories in planes or in tiles are refused
// by Convert with "Unsupported ICC Color Profile TIFF ...". A strip libtiff cannot
// decode ends the conversion with the rows read so far (libtiff's message stays
// on the image). All errors are code 0 without the decoder prefix.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <lcms2.h>
#include <tiffio.h>

namespace QOR {

class CDataSource;
class CQORImgBase;
struct IccSession;

class CTiffImg {
public:
    CTiffImg();
    virtual ~CTiffImg();
    CTiffImg(const CTiffImg&) = delete;
    CTiffImg& operator=(const CTiffImg&) = delete;

    // Reads the layout of the handle's current directory; the handle stays the caller's.
    void AttachHandle(TIFF* tiff);
    void LoadLayout();
    // Copies the next row (GetBytesPerRow bytes) into out; false at the end or
    // when the row's strip cannot be decoded.
    bool NextRow(uint8_t* out);
    // 0 additive (grey, RGB), 1 subtractive, 2 CIE L*a*b*.
    int GetSampleKind() const;
    void Release();

    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    uint16_t GetBitsPerSample() const { return bitsPerSample_; }
    uint16_t GetSamplesPerPixel() const { return samplesPerPixel_; }
    uint32_t GetBytesPerRow() const { return bytesPerRow_; }

private:
    TIFF* tiff_ = nullptr;
    bool attached_ = false;
    bool readable_ = true;
    uint32_t width_ = 0, height_ = 0;
    uint16_t bitsPerSample_ = 0, photometric_ = 0, samplesPerPixel_ = 0;
    float xResolution_ = 0, yResolution_ = 0;
    uint32_t bytesPerRow_ = 0, rowsPerStrip_ = 0, stripSize_ = 0;
    std::vector<uint8_t> strip_;
    uint32_t currentRow_ = 0, currentStrip_ = UINT32_MAX;
};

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

    // Reads the profiles and, when the source profile describes four inks, makes
    // the transform from four 8-bit ink levels a pixel (0 no ink), as the sample
    // reader's ToCmyk gives them, to the destination's RGB: true. false, with no
    // transform made, for a source profile of another colour space. The profile
    // errors above are thrown.
    bool BeginInks();
    // count pixels of ink levels into red, green, blue, through the transform
    // BeginInks made.
    void ConvertInks(const uint8_t* inks, uint8_t* rgb, uint32_t count) const;

    // Converts the current directory of tiff into image (created width x height x 24).
    void Convert(CDataSource& source, TIFF* tiff, uint32_t width, uint32_t height, CQORImgBase* image);

    // The destination profile's bytes as they were read from its file, which the
    // converted pixels are now in; empty for LittleCMS's own sRGB profile.
    const std::vector<unsigned char>& GetDestinationProfileBytes() const { return destinationBytes_; }

private:
    // The session with both profiles open, opened on the first call.
    IccSession& Open();
    [[noreturn]] void ThrowInvalidProfile() const;
    cmsUInt32Number Intent() const;
    // The refusals of a source format (0: none fits the data) or a destination
    // that is not RGB.
    void RequireFormats(cmsUInt32Number inputFormat) const;
    // The session's transform from profile from, of input format, to 8-bit RGB in
    // the destination; colours as IccSession::MakeTransform counts them.
    void MakeTransform(cmsHPROFILE from, cmsUInt32Number inputFormat, int64_t colours);

    int intent_;
    std::string sourceProfile_, destinationProfile_;
    const void* sourceData_ = nullptr;
    uint32_t sourceSize_ = 0;
    std::vector<unsigned char> destinationBytes_;
    std::unique_ptr<IccSession> icc_;
};

}  // namespace QOR
