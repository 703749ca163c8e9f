#pragma once
// Colour-managed reading of one TIFF directory into a 24-bit RGB image.
//
// CTiffImg hands out the rows of an open directory one at a time, decoding one
// strip at a time. CTIFFIccTransform converts every pixel from the source profile's
// colour space through the destination profile (LittleCMS 2) and writes the
// image's rows as red, green, blue.
//
// Source data and profile must agree (8 bits per sample): 'RGB ' with three
// grey/RGB samples, 'Lab ' or 'XYZ ' with CIE L*a*b* samples (an XYZ profile gets
// the pixels through the D50 L*a*b*-to-XYZ step), 'CMYK' and '4CLR' with four,
// '5CLR' five, '6CLR' six subtractive samples; else "Source image dataformat and ICC
// Profile do not match!". The destination must describe RGB ("Invalid destination
// ICC profile! RGB expected"). A profile that cannot be read or used, damaged or
// truncated bytes included, gives "Invalid ICC Profile:\n  '<source>\n  <dest>'".
// Directories in planes, not top-left, or in tiles are refused with "Unsupported
// ICC Color Profile TIFF ...". A strip libtiff cannot decode ends the conversion
// with the rows read so far (libtiff's message stays on the image). All errors are
// code 0 without the decoder prefix.

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

namespace QOR {

class CDataSource;
class CQORImgBase;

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

    // The source profile's bytes instead of its file (an embedded profile);
    // name stands for it in messages.
    void SetSourceProfileData(const void* data, uint32_t size, std::string name);

    // Converts the current directory of tiff into image (created width x height x 24).
    void Convert(CDataSource& source, TIFF* tiff, uint32_t width, uint32_t height, CQORImgBase* image);

    // The destination profile's bytes as Convert read them from its file, which the
    // converted pixels are now in; empty for LittleCMS's own sRGB profile.
    const std::vector<unsigned char>& GetDestinationProfileBytes() const { return destinationBytes_; }

private:
    int intent_;
    std::string sourceProfile_, destinationProfile_;
    const void* sourceData_ = nullptr;
    uint32_t sourceSize_ = 0;
    std::vector<unsigned char> destinationBytes_;
};

}  // namespace QOR
