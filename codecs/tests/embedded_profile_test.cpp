// Colour profiles embedded in JPEG, PNG, TIFF, PSD and BMP files, applied by the decoders when
// the image's sRGB conversion is on: RGB, grey and CMYK pictures come out as
// LittleCMS converts their samples, and damaged profiles leave them as stored.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <lcms2.h>
#include <zlib.h>

#include "codecs/decode_limits.h"
#include "codecs/icc_session.h"
#include "codecs/png_decoder.h"
#include "codecs/srgb_conversion.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/icc_test_support.h"
#include "codecs/tests/png_test_support.h"
#include "codecs/tests/tiff_test_support.h"
#include "image/img_transparency.h"
#include "platform/tests/cost_in_child.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// The samples of a colour space, as LittleCMS lays them out for it.
cmsUInt32Number SampleFormat(int channels) {
    return channels == 1 ? TYPE_GRAY_8 : channels == 3 ? TYPE_RGB_8 : TYPE_CMYK_8;
}

// count pixels from one profile (empty: sRGB) to another, by LittleCMS with the
// source's own intent.
std::vector<BYTE> Transform(const std::vector<BYTE>& in, const std::string& from, int fromChannels,
                            const std::string& to, int toChannels, cmsUInt32Number fromFormat = 0) {
    cmsHPROFILE source = from.empty() ? SrgbV2Profile()
                                      : cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
    cmsHPROFILE target = to.empty() ? SrgbV2Profile()
                                    : cmsOpenProfileFromMem(to.data(), static_cast<cmsUInt32Number>(to.size()));
    std::vector<BYTE> out(in.size() / fromChannels * toChannels);
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, fromFormat != 0 ? fromFormat : SampleFormat(fromChannels), target,
                           SampleFormat(toChannels), cmsGetHeaderRenderingIntent(source), 0);
    EXPECT_NE(transform, nullptr);
    if (transform != nullptr) {
        cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / fromChannels));
        cmsDeleteTransform(transform);
    }
    cmsCloseProfile(source);
    cmsCloseProfile(target);
    return out;
}

// A JPEG of samples (1, 3 or 4 a pixel) at quality 95 by libjpeg; CMYK samples are
// written complemented under libjpeg's Adobe marker, as Adobe applications do.
std::string EncodeJpeg(std::vector<BYTE> samples, int channels) {
    if (channels == 4)
        for (BYTE& s : samples) s = static_cast<BYTE>(255 - s);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = samples.data() + static_cast<size_t>(cinfo.next_scanline) * kWidth * channels;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    return bytes;
}

// The samples libjpeg decodes from jpeg with the decoder's float transform, as they
// are stored (CMYK complemented).
std::vector<BYTE> DecodeJpegSamples(const std::string& jpeg) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_decompress(&cinfo);
    std::vector<BYTE> samples(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = samples.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width *
                                            cinfo.output_components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return samples;
}

// jpeg carrying profile in as many APP2 markers as it takes (up to 65519 bytes
// each).
std::string WithProfile(const std::string& jpeg, const std::string& profile) {
    constexpr size_t kPart = 65519;
    std::vector<std::string> parts;
    std::vector<int> numbers;
    for (size_t at = 0; at < profile.size(); at += kPart) {
        parts.push_back(profile.substr(at, kPart));
        numbers.push_back(static_cast<int>(parts.size()));
    }
    return WithIccMarkers(jpeg, parts, numbers, static_cast<int>(parts.size()));
}

// An iCCP chunk holding profile, compressed whole.
std::string IccpChunk(const std::string& profile) {
    uLongf size = compressBound(profile.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(profile.data()),
              profile.size(), 9);
    packed.resize(size);
    return MakePngChunk("iCCP", std::string("icc\0\0", 5) + packed);
}

// picture as a PNG with chunk right after IHDR.
std::string EncodePng(const PngPicture& picture, const std::string& chunk) {
    const std::string png = WritePng(picture);
    const size_t afterHeader = 8 + 12 + 13;
    return png.substr(0, afterHeader) + chunk + png.substr(afterHeader);
}

// A PNG of samples (grey or RGB) with chunk right after IHDR.
std::string EncodePng(const std::vector<BYTE>& samples, int channels, const std::string& chunk) {
    PngPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.colorType = channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    picture.samples.assign(samples.begin(), samples.end());
    return EncodePng(picture, chunk);
}

// A one-strip TIFF of samples (grey, RGB or CMYK) carrying profile in tag 34675.
std::string EncodeTiff(const std::vector<BYTE>& samples, int channels, const std::string& profile) {
    const uint16_t photometric = channels == 1 ? 1 : channels == 3 ? 2 : 5;
    std::vector<TiffEntry> more;
    if (!profile.empty()) more.push_back({34675, 7, static_cast<uint32_t>(profile.size()), profile});
    return SimpleTiff(kWidth, kHeight, 8, static_cast<uint16_t>(channels), photometric, 1,
                      std::string(samples.begin(), samples.end()), more);
}

// The picture bytes decode to, as red, green, blue, with the sRGB conversion on or
// off; the image's "ICCCONVERTED" goes to *converted.
std::vector<BYTE> Decode(const std::string& bytes, bool toSrgb, bool* converted = nullptr) {
    CQORImg image;
    image.SetSrgbConversion(toSrgb ? 1 : 0);
    const std::string failure = LoadBytes(image, bytes, 0);
    EXPECT_EQ(failure, "");
    if (converted != nullptr) *converted = image.GetProperties().Contains("ICCCONVERTED") != 0;
    return RgbPixels(image);
}

struct ProfileCase {
    const char* name;
    char container;  // 'J'PEG, 'P'NG, 'T'IFF
    int channels;    // 1 grey, 3 RGB, 4 CMYK
};

}  // namespace

// A photo converted from sRGB into Adobe RGB, a grey profile and a CMYK profile,
// stored with that profile, comes back in sRGB exactly as LittleCMS converts the
// stored samples, so it is as close to the original as LittleCMS's own round trip
// allows (within 0.5 dB); decoded without the conversion it is far from that.
TEST(EmbeddedProfiles, RgbGreyAndCmykPicturesComeOutAsLittleCmsConvertsThem) {
    const std::string cmyk = InstalledCmykProfile();
    const PortableMap photo = PhotoLike(kWidth, kHeight, 7);
    const std::vector<BYTE>& original = photo.pixels;
    const ProfileCase cases[] = {
        {"JPEG, Adobe RGB", 'J', 3}, {"JPEG, grey", 'J', 1}, {"JPEG, CMYK", 'J', 4}, {"PNG, Adobe RGB", 'P', 3},
        {"PNG, grey", 'P', 1},       {"TIFF, Adobe RGB", 'T', 3}, {"TIFF, grey", 'T', 1}, {"TIFF, CMYK", 'T', 4},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.channels == 4 && cmyk.empty()) {
            ADD_FAILURE() << "no CMYK profile: install ghostscript's (icc-profiles-free / libgs-common)";
            continue;
        }
        const std::string profile = c.channels == 1 ? GreyProfile() : c.channels == 3 ? AdobeRgbProfile() : cmyk;
        const std::vector<BYTE> stored = Transform(original, "", 3, profile, c.channels);
        std::string file;
        std::vector<BYTE> reference;  // LittleCMS's conversion of what the decoder reads
        if (c.container == 'J') {
            file = WithProfile(EncodeJpeg(stored, c.channels), profile);
            reference = Transform(DecodeJpegSamples(file), profile, c.channels, "", 3,
                                  c.channels == 4 ? TYPE_CMYK_8_REV : 0);
        } else {
            file = c.container == 'P' ? EncodePng(stored, c.channels, IccpChunk(profile))
                                      : EncodeTiff(stored, c.channels, profile);
            reference = Transform(stored, profile, c.channels, "", 3);
        }
        bool converted = false;
        const std::vector<BYTE> ours = Decode(file, true, &converted);
        const std::vector<BYTE> plain = Decode(file, false);
        EXPECT_TRUE(converted);
        EXPECT_GE(Psnr(ours, reference), 50.0);
        EXPECT_GE(Psnr(ours, original), Psnr(reference, original) - 0.5);
        EXPECT_LT(Psnr(plain, reference), Psnr(ours, reference) - 10) << Psnr(plain, reference);
    }
}

// A profile that maps every colour to itself in sRGB leaves the pixels as stored.
TEST(EmbeddedProfiles, AnSrgbProfileChangesNothing) {
    const PortableMap photo = PhotoLike(kWidth, kHeight, 3);
    const std::string srgb = ProfileBytes(cmsCreate_sRGBProfile());
    for (const std::string& file : {EncodePng(photo.pixels, 3, IccpChunk(srgb)), EncodeTiff(photo.pixels, 3, srgb),
                                    WithProfile(EncodeJpeg(photo.pixels, 3), srgb)}) {
        bool converted = true;
        EXPECT_EQ(Decode(file, true, &converted), Decode(file, false));
        EXPECT_FALSE(converted);
    }
}

// Damaged and hostile profiles: the picture decodes as it is stored, quickly and in
// little memory; a profile libpng drops, and one that asks for more memory than its
// bytes describe, is named in a warning.
TEST(EmbeddedProfiles, DamagedProfilesLeaveThePictureAsStored) {
    const PortableMap photo = PhotoLike(kWidth, kHeight, 5);
    const std::string adobe = AdobeRgbProfile();
    const std::string cmyk = InstalledCmykProfile().empty() ? adobe : InstalledCmykProfile();
    std::string huge = adobe;
    huge.replace(0, 4, Be32(0x7FFFFF00));  // the size the profile's header states
    std::string garbage(600, 'x');
    const std::vector<BYTE> cmykSamples(kPixels * 4, 60);
    const std::string shortRgbLut = Lut16Profile("RGB ", 3, 15, 255, 1200);
    const std::string shortCmykLut = Lut16Profile("CMYK", 4, 3, 84, 1200);
    const struct {
        const char* name;
        std::string file;
        const char* warning;  // in WARNING0, or null
    } cases[] = {
        {"PNG, profile cut in half", EncodePng(photo.pixels, 3, IccpChunk(adobe.substr(0, adobe.size() / 2))),
         "the embedded ICC profile was left out: its compressed data is damaged"},
        {"PNG, profile stating 2 GB", EncodePng(photo.pixels, 3, IccpChunk(huge)),
         "the embedded ICC profile of 2048.0 MB was left out: its stated size is more than"},
        {"PNG, chunk of garbage", EncodePng(photo.pixels, 3, MakePngChunk("iCCP", garbage)),
         "the embedded ICC profile was left out: bad keyword; colours shown as stored;"},
        {"PNG, grey profile on RGB", EncodePng(photo.pixels, 3, IccpChunk(GreyProfile())),
         "the embedded ICC profile was left out: Gray color space not permitted on RGB PNG ('GRAY')"},
        {"TIFF, profile cut in half", EncodeTiff(photo.pixels, 3, adobe.substr(0, adobe.size() / 2)), nullptr},
        {"TIFF, CMYK with garbage", EncodeTiff(cmykSamples, 4, garbage), nullptr},
        {"TIFF, CMYK with an RGB profile", EncodeTiff(cmykSamples, 4, adobe), nullptr},
        {"JPEG, CMYK with garbage", WithProfile(EncodeJpeg(cmykSamples, 4), garbage), nullptr},
        {"JPEG, CMYK with a profile stating 2 GB", WithProfile(EncodeJpeg(cmykSamples, 4), huge), nullptr},
        {"JPEG, RGB with a CMYK profile", WithProfile(EncodeJpeg(photo.pixels, 3), cmyk), nullptr},
        // Tables cut short whose stated size LittleCMS would allocate and clear.
        {"PNG, lut16 stating 255 points a side", EncodePng(photo.pixels, 3, IccpChunk(shortRgbLut)), "memory"},
        {"TIFF, lut16 stating 255 points a side", EncodeTiff(photo.pixels, 3, shortRgbLut), "memory"},
        {"JPEG, lut16 stating 255 points a side", WithProfile(EncodeJpeg(photo.pixels, 3), shortRgbLut), "memory"},
        {"JPEG, CMYK lut16 stating 84 points a side", WithProfile(EncodeJpeg(cmykSamples, 4), shortCmykLut), "memory"},
        {"TIFF, CMYK lut16 stating 84 points a side", EncodeTiff(cmykSamples, 4, shortCmykLut), "memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> plain = Decode(c.file, false);
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                CQORImg image;
                image.SetSrgbConversion(1);
                const std::string failure = LoadBytes(image, c.file, 0);
                report.code = failure.empty() && RgbPixels(image) == plain ? 1 : 0;
                report.values[0] = image.GetProperties().Contains("ICCCONVERTED");
                report.SetText(failure.empty() ? PropertyText(image, "WARNING0") : failure);
            },
            1.0, 100);
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(cost.report.code, 1) << cost.Describe();
        EXPECT_EQ(cost.report.values[0], 0);
        if (c.warning != nullptr) {
            EXPECT_NE(std::string(cost.report.text).find(c.warning), std::string::npos) << cost.report.text;
        }
    }
}

// With the ICC road (a destination profile) and the sRGB conversion both on, an
// Adobe RGB TIFF is converted once, by the ICC road, and marked so: the sRGB
// conversion does not take its pixels a second time.
TEST(EmbeddedProfiles, BothColourSettingsConvertOnce) {
    const TempFolder folder;
    const std::string target = folder.File("srgb.icc");
    WriteFileBytes(target, ProfileBytes(SrgbV2Profile()));
    const PortableMap photo = PhotoLike(kWidth, kHeight, 11);
    const std::string profile = AdobeRgbProfile();
    const std::string file = EncodeTiff(Transform(photo.pixels, "", 3, profile, 3), 3, profile);
    std::vector<BYTE> results[2];
    for (int srgb = 0; srgb < 2; ++srgb) {
        CQORImg image;
        image.SetIccEnabled(1);
        image.SetIccTargetProfile(String(target.c_str()));
        image.SetSrgbConversion(srgb);
        EXPECT_EQ(LoadBytes(image, file, 0), "");
        EXPECT_EQ(PropertyText(image, "ICCCONVERTED"), "1");
        results[srgb] = RgbPixels(image);
    }
    EXPECT_GE(Psnr(results[0], photo.pixels), 35.0);
    EXPECT_EQ(results[1], results[0]) << Psnr(results[1], results[0]) << " dB";
}

// A palette picture's colours go through its profile the same way in PNG and TIFF.
TEST(EmbeddedProfiles, PalettePicturesConvertAlikeInPngAndTiff) {
    const std::string profile = AdobeRgbProfile();
    std::vector<BYTE> colours(3 * 256);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<BYTE>((i * 97 + i / 3 * 13) & 0xFF);
    std::string indexes(kPixels, '\0');
    for (size_t i = 0; i < kPixels; ++i) indexes[i] = static_cast<char>(i * 7 % 256);

    PngPicture png;
    png.width = kWidth;
    png.height = kHeight;
    png.colorType = PNG_COLOR_TYPE_PALETTE;
    for (char index : indexes) png.samples.push_back(static_cast<BYTE>(index));
    for (int i = 0; i < 256; ++i) png.palette.push_back({colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]});
    const std::string pngFile = EncodePng(png, IccpChunk(profile));

    std::vector<uint16_t> map(3 * 256);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) map[static_cast<size_t>(c * 256 + i)] = static_cast<uint16_t>(colours[3 * i + c] * 257);
    const std::string tiffFile =
        SimpleTiff(kWidth, kHeight, 8, 1, 3, 1, indexes,
                   {TiffShorts(320, map), {34675, 7, static_cast<uint32_t>(profile.size()), profile}});

    const std::vector<BYTE> expected = Transform(colours, profile, 3, "", 3);
    for (const std::string* file : {&pngFile, &tiffFile}) {
        SCOPED_TRACE(file == &pngFile ? "PNG" : "TIFF");
        bool converted = false;
        const std::vector<BYTE> pixels = Decode(*file, true, &converted);
        EXPECT_TRUE(converted);
        ASSERT_EQ(pixels.size(), 3 * kPixels);
        int worst = 0;
        for (size_t i = 0; i < kPixels; ++i) {
            const size_t index = static_cast<BYTE>(indexes[i]);
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(pixels[3 * i + c] - expected[3 * index + c]));
        }
        EXPECT_LE(worst, 1);
    }
}

namespace {

// Saves image as format at path (format defaults off; a grey PNG when asked).
void SaveFile(CQORImg& image, qorImgFormat format, const std::string& path, bool grey) {
    image.SetApplyFormatDefaults(0);
    image.SetJpegGrayscale(grey && format == qorImgFormatJpeg ? 1 : 0);
    if (format == qorImgFormatPng) image.SetPngColorType(grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB);
    int written = 0;
    image.SaveToFile(path.c_str(), format, &written);
}

// The profile ImageMagick finds in the file at path; empty without one.
std::string ImageMagickProfile(const std::string& path, const TempFolder& folder) {
    const std::string out = folder.File("magick.icc");
    std::remove(out.c_str());
    const std::string command = "convert '" + path + "' '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return ReadFileBytes(out);
}

}  // namespace

// A picture loaded without the sRGB conversion keeps its file's pixels, and a PNG,
// TIFF or JPEG saved from it carries its profile, as ImageMagick reads it back; a
// converted picture is saved as sRGB, untagged; a profile of another colour model
// than the saved samples (RGB on grey, CMYK on RGB), or one that is not whole, is
// not written.
TEST(EmbeddedProfiles, ASavedPictureKeepsItsProfileWhileItsPixelsAreInIt) {
    const TempFolder folder;
    const bool magick = HaveTool("convert");
    const PortableMap photo = PhotoLike(kWidth, kHeight, 13);
    const std::string adobe = AdobeRgbProfile(), grey = GreyProfile();
    const std::vector<BYTE> greySamples(kPixels, 90);
    const std::string cmyk = InstalledCmykProfile().empty() ? adobe : InstalledCmykProfile();
    const struct {
        const char* name;
        std::string file;
        bool toSrgb;
        qorImgFormat format;
        bool greySave;
        std::string expected;
    } cases[] = {
        {"PNG to PNG", EncodePng(photo.pixels, 3, IccpChunk(adobe)), false, qorImgFormatPng, false, adobe},
        {"TIFF to TIFF", EncodeTiff(photo.pixels, 3, adobe), false, qorImgFormatTiff, false, adobe},
        {"JPEG to JPEG", WithProfile(EncodeJpeg(photo.pixels, 3), adobe), false, qorImgFormatJpeg, false, adobe},
        {"JPEG to PNG", WithProfile(EncodeJpeg(photo.pixels, 3), adobe), false, qorImgFormatPng, false, adobe},
        {"grey PNG to grey PNG", EncodePng(greySamples, 1, IccpChunk(grey)), false, qorImgFormatPng, true, grey},
        {"grey TIFF to grey TIFF", EncodeTiff(greySamples, 1, grey), false, qorImgFormatTiff, false, grey},
        {"grey JPEG to grey JPEG", WithProfile(EncodeJpeg(greySamples, 1), grey), false, qorImgFormatJpeg, true, grey},
        {"converted PNG", EncodePng(photo.pixels, 3, IccpChunk(adobe)), true, qorImgFormatPng, false, ""},
        {"converted TIFF", EncodeTiff(photo.pixels, 3, adobe), true, qorImgFormatTiff, false, ""},
        {"converted JPEG", WithProfile(EncodeJpeg(photo.pixels, 3), adobe), true, qorImgFormatJpeg, false, ""},
        {"RGB profile, grey save", WithProfile(EncodeJpeg(greySamples, 1), adobe), false, qorImgFormatJpeg, true, ""},
        // libpng would refuse the save over a profile that is not whole.
        {"half a profile, PNG save", EncodeTiff(photo.pixels, 3, adobe.substr(0, adobe.size() / 2)), false,
         qorImgFormatPng, false, ""},
        {"CMYK profile, RGB save", WithProfile(EncodeJpeg(std::vector<BYTE>(kPixels * 4, 60), 4), cmyk), false,
         qorImgFormatJpeg, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        image.SetSrgbConversion(c.toSrgb ? 1 : 0);
        ASSERT_EQ(LoadBytes(image, c.file, 0), "");
        const std::string path = folder.File("saved");
        SaveFile(image, c.format, path, c.greySave);
        CQORImg again;
        ASSERT_EQ(LoadBytes(again, ReadFileBytes(path), 0), "");
        EXPECT_TRUE(KeptProfile(again) == c.expected) << KeptProfile(again).size() << " bytes";
        if (magick) EXPECT_TRUE(ImageMagickProfile(path, folder) == c.expected);
    }
}

namespace {

// Whether the file at path stores its pixels as grey levels: a PNG of colour type 0,
// a TIFF of photometric min-is-black without a colour map.
bool StoredAsGrey(const std::string& path, qorImgFormat format) {
    const std::string bytes = ReadFileBytes(path);
    if (format == qorImgFormatPng) return bytes.size() > 25 && bytes[25] == PNG_COLOR_TYPE_GRAY;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) return false;
    uint16_t photometric = PHOTOMETRIC_PALETTE;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool map = TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 0;
    TIFFClose(tiff);
    return photometric == PHOTOMETRIC_MINISBLACK && !map;
}

}  // namespace

// A save keeps the profile the pixels are in, whatever the load made of them, as
// our decoder and ImageMagick read the file back. A TIFF converted on load into a
// target profile other than sRGB (Adobe RGB here) is saved tagged with the target,
// so that the photo comes back in sRGB through it (left untagged it would be read
// as sRGB, about 27 dB away). A grey picture, which loads as the grey ramp palette,
// is saved as grey levels with its grey profile by the PNG and TIFF encoders, with
// the format defaults (which choose a palette PNG) as without.
TEST(EmbeddedProfiles, ASaveTagsThePixelsWithTheProfileTheyAreIn) {
    const TempFolder folder;
    const bool magick = HaveTool("convert");
    const std::string adobe = AdobeRgbProfile(), grey = GreyProfile(), srgb = ProfileBytes(SrgbV2Profile());
    const std::string target = folder.File("adobe.icc"), srgbFile = folder.File("srgb.icc");
    WriteFileBytes(target, adobe);
    WriteFileBytes(srgbFile, srgb);
    const PortableMap photo = PhotoLike(kWidth, kHeight, 19);
    std::vector<BYTE> greySamples(kPixels);
    for (size_t i = 0; i < kPixels; ++i) greySamples[i] = static_cast<BYTE>(i % kWidth * 255 / (kWidth - 1));
    const std::string srgbTiff = EncodeTiff(photo.pixels, 3, srgb);
    const std::string greyTiff = EncodeTiff(greySamples, 1, grey), greyPng = EncodePng(greySamples, 1, IccpChunk(grey));
    const struct {
        const char* name;
        const std::string& file;
        bool toTarget;  // the ICC road into Adobe RGB
        qorImgFormat format;
        bool defaults;
    } cases[] = {
        {"Adobe RGB target to TIFF", srgbTiff, true, qorImgFormatTiff, false},
        {"Adobe RGB target to PNG", srgbTiff, true, qorImgFormatPng, true},
        {"Adobe RGB target to JPEG", srgbTiff, true, qorImgFormatJpeg, false},
        {"grey TIFF to TIFF, defaults", greyTiff, false, qorImgFormatTiff, true},
        {"grey TIFF to PNG, defaults", greyTiff, false, qorImgFormatPng, true},
        {"grey PNG to PNG, defaults", greyPng, false, qorImgFormatPng, true},
        {"grey PNG to TIFF", greyPng, false, qorImgFormatTiff, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        if (c.toTarget) {
            image.SetIccEnabled(1);
            image.SetIccTargetProfile(String(target.c_str()));
        }
        ASSERT_EQ(LoadBytes(image, c.file, 0), "");
        const std::string path = folder.File("saved");
        image.SetApplyFormatDefaults(c.defaults ? 1 : 0);
        image.SetJpegQuality(95);
        int written = 0;
        image.SaveToFile(path.c_str(), c.format, &written);
        const std::string& expected = c.toTarget ? adobe : grey;
        CQORImg again;
        again.SetSrgbConversion(c.toTarget ? 1 : 0);
        ASSERT_EQ(LoadBytes(again, ReadFileBytes(path), 0), "");
        EXPECT_TRUE(KeptProfile(again) == expected) << KeptProfile(again).size() << " bytes";
        if (c.toTarget) {
            // Back through the target into sRGB, the photo as it was stored.
            const double floor = c.format == qorImgFormatJpeg ? 30.0 : 45.0;
            EXPECT_GE(Psnr(RgbPixels(again), photo.pixels), floor);
            if (magick) {
                EXPECT_TRUE(ImageMagickProfile(path, folder) == adobe);
                const std::string back = CommandOutput("convert '" + path + "' -profile '" + srgbFile +
                                                       "' -depth 8 rgb:- 2>/dev/null");
                EXPECT_GE(Psnr(std::vector<BYTE>(back.begin(), back.end()), photo.pixels), floor);
            }
        } else {
            EXPECT_TRUE(StoredAsGrey(path, c.format));
            EXPECT_EQ(again.IsGray8(), 1);
            EXPECT_TRUE(PixelsOf(again) == greySamples);
            if (magick) {
                EXPECT_TRUE(ImageMagickProfile(path, folder) == grey);
            }
        }
    }
}

// A profile larger than one APP2 marker holds is split into numbered markers that
// our decoder, djpeg and ImageMagick put back together whole.
TEST(EmbeddedProfiles, ALargeProfileGoesIntoSeveralJpegMarkers) {
    const TempFolder folder;
    const std::string profile = Lut16Profile("RGB ", 3, 3, 33, -1);
    ASSERT_GT(profile.size(), 3u * 65519);
    CQORImg image;
    ASSERT_EQ(LoadBytes(image, EncodePng(PhotoLike(kWidth, kHeight, 17).pixels, 3, IccpChunk(profile)), 0), "");
    const std::string path = folder.File("large.jpg");
    SaveFile(image, qorImgFormatJpeg, path, false);
    const std::string jpeg = ReadFileBytes(path);
    std::vector<int> numbers;
    for (size_t at = jpeg.find("\xFF\xE2"); at != std::string::npos; at = jpeg.find("\xFF\xE2", at + 2)) {
        if (jpeg.compare(at + 4, 12, std::string("ICC_PROFILE\0", 12)) != 0) continue;
        numbers.push_back(static_cast<BYTE>(jpeg[at + 16]));
        EXPECT_EQ(static_cast<BYTE>(jpeg[at + 17]), 4);
    }
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
    CQORImg again;
    ASSERT_EQ(LoadBytes(again, jpeg, 0), "");
    EXPECT_TRUE(KeptProfile(again) == profile);
    if (HaveTool("djpeg")) {
        const std::string out = folder.File("djpeg.icc");
        ASSERT_EQ(std::system(("djpeg -icc '" + out + "' '" + path + "' > /dev/null").c_str()), 0);
        EXPECT_TRUE(ReadFileBytes(out) == profile);
    }
    if (HaveTool("convert")) EXPECT_TRUE(ImageMagickProfile(path, folder) == profile);
}

// ---- Every profile through every encoder that can carry one -----------------------------

namespace {

uint32_t Be32At(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<BYTE>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<BYTE>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<BYTE>(bytes[at + 2])) << 8 | static_cast<BYTE>(bytes[at + 3]);
}

// profile with bytes written over it at offset at.
std::string Patched(std::string profile, size_t at, const std::string& bytes) {
    return profile.replace(at, bytes.size(), bytes);
}

// profile with its first tag's data copied to its end 2 bytes past a 4-byte
// boundary (libpng: "tag start not a multiple of 4"), still whole words long.
std::string WithUnalignedTag(const std::string& profile) {
    const uint32_t start = Be32At(profile, 136), length = Be32At(profile, 140);
    std::string out = profile + std::string(2, '\0') + profile.substr(start, length);
    out.resize((out.size() + 3) / 4 * 4, '\0');
    out = Patched(out, 136, Be32(static_cast<uint32_t>(profile.size() + 2)));
    return Patched(out, 0, Be32(static_cast<uint32_t>(out.size())));
}

// The sRGB profile most cameras and editors embed (3,144 bytes, "sRGB
// IEC61966-2.1"), as ImageMagick's built-in wizard carries it; empty without
// ImageMagick.
std::string CameraSrgbProfile(const TempFolder& folder) {
    const std::string path = folder.File("wizard.icc");
    if (!HaveTool("convert") || std::system(("convert wizard: '" + path + "' 2>/dev/null").c_str()) != 0) return {};
    return ReadFileBytes(path);
}

struct SavedProfile {
    std::string name;
    std::string bytes;
    bool whole;  // a profile a file of its colour model carries; else left out with a warning
};

// Profiles to save: LittleCMS's, the camera sRGB profile, every profile Debian's
// packages installed (icc-profiles-free, ghostscript's), and damaged variants of
// them: those that readers take in their stride (an illuminant other than D50, a tag
// off a 4-byte boundary) are kept, those that are not whole are left out.
std::vector<SavedProfile> ProfilesToSave(const TempFolder& folder) {
    const std::string adobe = AdobeRgbProfile(), grey = GreyProfile();
    std::vector<SavedProfile> profiles = {
        {"Adobe RGB", adobe, true},
        {"grey", grey, true},
        {"sRGB", ProfileBytes(SrgbV2Profile()), true},
        {"lut16, 17 points", Lut16Profile("RGB ", 3, 3, 17, -1), true},
    };
    const std::string camera = CameraSrgbProfile(folder);
    if (!camera.empty()) profiles.push_back({"camera sRGB", camera, true});
    for (const char* root : {"/usr/share/color/icc", "/usr/share/ghostscript"}) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(root, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            std::string extension = it->path().extension().string();
            for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!it->is_regular_file() || (extension != ".icc" && extension != ".icm")) continue;
            const std::string bytes = ReadFileBytes(it->path().string());
            if (bytes.size() < 132 || std::any_of(profiles.begin(), profiles.end(),
                                                  [&](const SavedProfile& p) { return p.bytes == bytes; }))
                continue;
            // Input, display, output and colour space profiles belong in a picture.
            const std::string kind = bytes.substr(12, 4);
            const bool whole = kind == "scnr" || kind == "mntr" || kind == "prtr" || kind == "spac";
            profiles.push_back({it->path().string(), bytes, whole});
        }
    }
    // A version 2 profile need not be whole words long (a PSD resource pads it).
    const std::string srgb2 = ProfileBytes(SrgbV2Profile()) + "x";
    profiles.push_back({"sRGB v2, odd length", Patched(srgb2, 0, Be32(static_cast<uint32_t>(srgb2.size()))), true});
    const std::string d65 = Be32(0xF351) + Be32(0x10000) + Be32(0x116CC);
    for (const auto& [base, name] : {std::pair{adobe, "Adobe RGB"}, std::pair{grey, "grey"}}) {
        const std::string stated = Patched(base, 0, Be32(static_cast<uint32_t>(base.size() + 4)));
        const std::string b = name;
        profiles.push_back({b + ", D65 illuminant", Patched(base, 68, d65), true});
        profiles.push_back({b + ", tag off a word", WithUnalignedTag(base), true});
        profiles.push_back({b + ", intent 7", Patched(base, 64, Be32(7)), false});
        profiles.push_back({b + ", cut in half", base.substr(0, base.size() / 2), false});
        profiles.push_back({b + ", stating 4 bytes more", stated, false});
        profiles.push_back({b + " v4, 2 bytes past a word", Patched(base + "xy", 0, Be32(static_cast<uint32_t>(base.size() + 2))), false});
        profiles.push_back({b + ", device link", Patched(base, 12, "link"), false});
        profiles.push_back({b + ", no signature", Patched(base, 36, "xxxx"), false});
        profiles.push_back({b + ", tag past its end", Patched(base, 140, Be32(static_cast<uint32_t>(base.size()))), false});
    }
    return profiles;
}

// A picture whose pixels are in profile: the grey ramp for a grey profile, else RGB.
void PictureInProfile(CQORImg& image, const std::string& profile) {
    const bool grey = profile.compare(16, 4, "GRAY") == 0;
    FillFromMap(image, PhotoLike(24, 16, 29, grey ? '5' : '6'));
    SetEmbeddedProfile(image, reinterpret_cast<const unsigned char*>(profile.data()), profile.size());
}

// Whether one of image's warnings says its profile was left out of a saved file.
bool WarnsProfileLeftOut(const CQORImg& image) {
    for (int i = 0; image.GetProperties().Contains("WARNING" + std::to_string(i)); ++i)
        if (PropertyText(image, "WARNING" + std::to_string(i)).find("left out of the saved file") != std::string::npos)
            return true;
    return false;
}

}  // namespace

// Every profile, saved through every encoder that can carry one, loads back the
// same, or is left out of the file with a warning on the image; a save never
// fails over a profile. A profile is written on samples of its own colour model
// only: RGB profiles on all five, grey ones on grey PNG, TIFF, JPEG and PSD files
// (a BMP stores colours), CMYK and Lab ones on none. pngcheck takes every PNG, and
// ImageMagick reads the PSD and BMP profiles of the profiles made here as written.
TEST(EmbeddedProfiles, EveryProfileSavesThroughEveryEncoderOrIsLeftOutWithAWarning) {
    RegisterBuiltInCodecs();
    const TempFolder folder;
    const std::vector<SavedProfile> profiles = ProfilesToSave(folder);
    ASSERT_GE(profiles.size(), 20u);
    const bool magick = HaveTool("convert");
    const struct {
        const char* name;
        qorImgFormat format;
        bool grey;  // carries grey profiles
    } encoders[] = {
        {"png", qorImgFormatPng, true},   {"tif", qorImgFormatTiff, true}, {"jpg", qorImgFormatJpeg, true},
        {"psd", qorImgFormatPsd, true},   {"bmp", qorImgFormatBmp, false},
    };
    std::string pngs;
    int kept = 0, number = 0;
    for (const SavedProfile& profile : profiles) {
        const std::string space = profile.bytes.substr(16, 4);
        for (const auto& encoder : encoders) {
            SCOPED_TRACE(profile.name + " as " + encoder.name);
            CQORImg image;
            PictureInProfile(image, profile.bytes);
            const std::string path = folder.File(std::to_string(number++) + "." + encoder.name);
            try {
                SaveFile(image, encoder.format, path, space == "GRAY");
            } catch (const CTextException& e) {
                ADD_FAILURE() << "the save failed: " << e.GetText();
                continue;
            }
            CQORImg again;
            ASSERT_EQ(LoadBytes(again, ReadFileBytes(path), 0), "");
            const std::string back = KeptProfile(again);
            const bool carried = space == "RGB " || (space == "GRAY" && encoder.grey);
            if (profile.whole && carried) {
                EXPECT_TRUE(back == profile.bytes) << back.size() << " bytes back";
                EXPECT_FALSE(WarnsProfileLeftOut(image));
                kept += back == profile.bytes;
                const bool made = profile.name.find('/') == std::string::npos && profile.name.find(',') == std::string::npos;
                if (magick && made && (encoder.format == qorImgFormatPsd || encoder.format == qorImgFormatBmp)) {
                    EXPECT_TRUE(ImageMagickProfile(path, folder) == profile.bytes);
                }
            } else {
                EXPECT_TRUE(back.empty()) << back.size() << " bytes back";
                EXPECT_TRUE(WarnsProfileLeftOut(image)) << PropertyText(image, "WARNING0");
            }
            if (encoder.format == qorImgFormatPng) pngs += " '" + path + "'";
        }
    }
    EXPECT_GE(kept, 50);
    if (HaveTool("pngcheck")) {
        EXPECT_EQ(std::system(("pngcheck -q" + pngs + " >/dev/null").c_str()), 0) << CommandOutput("pngcheck -q" + pngs);
    }
}

// Every encoder, given a picture whose pixels are in a kept profile, writes the
// profile, or saves the pixels without it and says so in the image's warning;
// a picture without a profile gets no such warning. Each file loads back (the PDF
// has no decoder here), with the profile where it was written.
TEST(EmbeddedProfiles, EveryEncoderWritesAKeptProfileOrWarnsThatItLeftItOut) {
    RegisterBuiltInCodecs();
    const std::string adobe = AdobeRgbProfile();
    const struct {
        const char* name;
        qorImgFormat format;
        int depth;  // of the picture saved: 1 (black and white), 8 (grey ramp) or 24
        bool carries;
        bool loads;
    } encoders[] = {
        {"PNG", qorImgFormatPng, 24, true, true},     {"TIFF", qorImgFormatTiff, 24, true, true},
        {"JPEG", qorImgFormatJpeg, 24, true, true},   {"PSD", qorImgFormatPsd, 24, true, true},
        {"BMP", qorImgFormatBmp, 24, true, true},     {"GIF", qorImgFormatGif, 8, false, true},
        {"PCX", qorImgFormatPcx, 24, false, true},    {"DCX", qorImgFormatDcx, 8, false, true},
        {"TGA", qorImgFormatTga, 24, false, true},    {"PPM", qorImgFormatPpm, 24, false, true},
        {"PGM", qorImgFormatPgm, 8, false, true},     {"PBM", qorImgFormatPbm, 1, false, true},
        {"WBMP", qorImgFormatWbmp, 1, false, true},   {"JBIG", qorImgFormatJbig, 1, false, true},
        {"WMF", qorImgFormatWmf, 24, false, true},    {"PDF", qorImgFormatPdf, 24, true, false},
    };
    for (const auto& encoder : encoders) {
        for (const bool tagged : {true, false}) {
            SCOPED_TRACE(std::string(encoder.name) + (tagged ? ", a kept profile" : ", no profile"));
            CQORImg image;
            if (encoder.depth == 1) {
                ASSERT_TRUE(image.Create(40, 24, 1));
                image.GetPalette().SetWhiteBlack();
                for (int y = 0; y < 24; ++y) std::memset(image.GetLine(y), y % 3 == 0 ? 0x5A : 0x0F, 5);
            } else {
                FillFromMap(image, PhotoLike(40, 24, 41, encoder.depth == 8 ? '5' : '6'));
            }
            if (tagged) SetEmbeddedProfile(image, reinterpret_cast<const unsigned char*>(adobe.data()), adobe.size());
            std::string bytes;
            try {
                bytes = SaveBytes(image, encoder.format);
            } catch (const CTextException& e) {
                ADD_FAILURE() << "the save failed: " << e.GetText();
                continue;
            }
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(WarnsProfileLeftOut(image), tagged && !encoder.carries) << PropertyText(image, "WARNING0");
            if (tagged && !encoder.carries) {
                EXPECT_EQ(PropertyText(image, "WARNING0"),
                          std::string("Warning in ") + encoder.name +
                              " encoder: the ICC profile was left out of the saved file: the format has no place "
                              "for one;\n");
            }
            if (!encoder.loads) continue;
            CQORImg again;
            ASSERT_EQ(LoadBytes(again, bytes, encoder.format), "");
            EXPECT_EQ(again.GetWidth(), 40);
            EXPECT_TRUE(KeptProfile(again) == (tagged && encoder.carries ? adobe : std::string()))
                << KeptProfile(again).size() << " bytes back";
        }
    }
}

// The PSD (resource 1039) and BMP (v5 header) profiles ImageMagick writes are kept
// by our decoders, their header reads too, which with the sRGB conversion on give ImageMagick's own
// conversion to sRGB; a CMYK document's profile, which does not fit the RGB pixels
// it loads as, is left out with a warning. The other way round, the profile of an
// indexed PSD and of an RLE8 BMP we write comes back, and ImageMagick reads the
// BMP's profile and pixels.
TEST(EmbeddedProfiles, PsdAndBmpProfilesAgreeWithImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const TempFolder folder;
    const std::string adobe = AdobeRgbProfile(), grey = GreyProfile(), cmyk = InstalledCmykProfile();
    const std::string adobePath = folder.File("adobe.icc"), greyPath = folder.File("grey.icc"),
                      cmykPath = folder.File("cmyk.icc"), srgbPath = folder.File("srgb.icc");
    WriteFileBytes(adobePath, adobe);
    WriteFileBytes(greyPath, grey);
    WriteFileBytes(cmykPath, cmyk);
    WriteFileBytes(srgbPath, ProfileBytes(SrgbV2Profile()));
    const std::string photo = "-size 64x48 gradient:red-blue \\( -size 48x64 gradient:yellow-green -rotate 90 \\) "
                              "-compose blend -define compose:args=50 -composite";
    const struct {
        const char* name;
        std::string options;  // ImageMagick's, after the picture
        const char* file;
        const std::string& profile;  // expected back; empty: left out with a warning
    } cases[] = {
        {"RGB PSD", "-profile '" + adobePath + "' -depth 8", "rgb.psd", adobe},
        {"RGB BMP", "-profile '" + adobePath + "'", "rgb.bmp", adobe},
        {"grey PSD", "-colorspace gray -profile '" + greyPath + "' -depth 8", "grey.psd", grey},
        {"CMYK PSD", "-profile '" + srgbPath + "' -profile '" + cmykPath + "' -depth 8", "cmyk.psd", std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name == std::string("CMYK PSD") && cmyk.empty()) continue;
        const std::string path = folder.File(c.file);
        ASSERT_EQ(std::system(("convert " + photo + " " + c.options + " '" + path + "' 2>/dev/null").c_str()), 0);
        CQORImg plain, converted;
        converted.SetSrgbConversion(1);
        ASSERT_EQ(LoadBytes(plain, ReadFileBytes(path), 0), "");
        ASSERT_EQ(LoadBytes(converted, ReadFileBytes(path), 0), "");
        EXPECT_TRUE(KeptProfile(plain) == c.profile) << KeptProfile(plain).size() << " bytes";
        // A header read tells the profile a load keeps (the gallery counts its memory).
        CQORImg header;
        const std::string bytes = ReadFileBytes(path);
        header.GetFileInfoOfMemory(bytes.data(), static_cast<int>(bytes.size()), 0);
        EXPECT_TRUE(KeptProfile(header) == c.profile);
        if (c.profile.empty()) {
            EXPECT_NE(PropertyText(plain, "WARNING0").find("embedded CMYK profile"), std::string::npos) << PropertyText(plain, "WARNING0");
            continue;
        }
        const std::string magick =
            CommandOutput("convert '" + path + "[0]' -profile '" + srgbPath + "' -depth 8 rgb:- 2>/dev/null");
        const std::vector<BYTE> wanted(magick.begin(), magick.end());
        EXPECT_EQ(PropertyText(converted, "ICCCONVERTED"), "1");
        EXPECT_GE(Psnr(RgbPixels(converted), wanted), 40.0);
        EXPECT_LT(Psnr(RgbPixels(plain), wanted), Psnr(RgbPixels(converted), wanted) - 10);
    }

    // Ours, read by ImageMagick: an indexed PSD and an RLE8 BMP of 8-bit palette pixels.
    for (const qorImgFormat format : {qorImgFormatPsd, qorImgFormatBmp}) {
        SCOPED_TRACE(format == qorImgFormatPsd ? "our indexed PSD" : "our RLE8 BMP");
        CQORImg image;
        ASSERT_TRUE(image.Create(33, 20, 8));
        image.GetPalette().CreateForBitDepth(8);
        for (int i = 0; i < 256; ++i)
            image.GetPalette().GetEntries()[i] = RGBQUAD{static_cast<BYTE>(i * 7), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3), 0};
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 33; ++x) image.GetLine(y)[x] = static_cast<BYTE>(x < 10 ? 40 : x * y + 1);
        SetEmbeddedProfile(image, reinterpret_cast<const unsigned char*>(adobe.data()), adobe.size());
        image.SetBmpRleCompression(1);
        const std::string path = folder.File(format == qorImgFormatPsd ? "ours.psd" : "ours.bmp");
        SaveFile(image, format, path, false);
        // ImageMagick 6 reads no indexed document, its own neither.
        if (format == qorImgFormatBmp) {
            EXPECT_TRUE(ImageMagickProfile(path, folder) == adobe);
            const std::string pixels = CommandOutput("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
            EXPECT_TRUE(std::vector<BYTE>(pixels.begin(), pixels.end()) == RgbPixels(image));
        }
        CQORImg again;
        ASSERT_EQ(LoadBytes(again, ReadFileBytes(path), 0), "");
        EXPECT_TRUE(KeptProfile(again) == adobe);
        EXPECT_TRUE(RgbPixels(again) == RgbPixels(image));
    }
}

// A profile a BMP or PSD places outside its bytes, or states larger than they are,
// is passed over: the picture loads as it is stored, without a profile, quickly and
// in little memory.
TEST(EmbeddedProfiles, AProfilePlacedOutsideAPsdOrBmpIsPassedOver) {
    RegisterBuiltInCodecs();
    const TempFolder folder;
    const std::string adobe = AdobeRgbProfile();
    CQORImg picture;
    FillFromMap(picture, PhotoLike(24, 16, 31));
    SetEmbeddedProfile(picture, reinterpret_cast<const unsigned char*>(adobe.data()), adobe.size());
    std::string saved[2];
    for (const qorImgFormat format : {qorImgFormatBmp, qorImgFormatPsd}) {
        const std::string path = folder.File("saved");
        SaveFile(picture, format, path, false);
        saved[format == qorImgFormatPsd] = ReadFileBytes(path);
    }
    const std::string& bmp = saved[0];
    const std::string& psd = saved[1];
    constexpr size_t kBmpProfileOffset = 14 + 112, kBmpProfileSize = 14 + 116;
    constexpr size_t kPsdResourceName = 30 + 4 + 6, kPsdResourceSize = kPsdResourceName + 2;
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"BMP, offset past the end", Patched(bmp, kBmpProfileOffset, Le32(0xFFFFFF00))},
        {"BMP, offset into the header", Patched(bmp, kBmpProfileOffset, Le32(0))},
        {"BMP, size of 2 GB", Patched(bmp, kBmpProfileSize, Le32(0x7FFFFFFF))},
        {"BMP, size past the end", Patched(bmp, kBmpProfileSize, Le32(static_cast<uint32_t>(adobe.size() + 1)))},
        {"PSD, size of 2 GB", Patched(psd, kPsdResourceSize, Be32(0x7FFFFFF0))},
        {"PSD, size past the section", Patched(psd, kPsdResourceSize, Be32(static_cast<uint32_t>(adobe.size() + 2)))},
        {"PSD, name past the section", Patched(psd, kPsdResourceName, "\xFF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                CQORImg image;
                image.SetSrgbConversion(1);
                const std::string failure = LoadBytes(image, c.file, 0);
                report.code = failure.empty() && RgbPixels(image) == RgbPixels(picture) ? 1 : 0;
                report.values[0] = image.GetProperties().Contains("ICCPROFILE");
                report.SetText(failure.c_str());
            },
            1.0, 100);
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(cost.report.code, 1) << cost.Describe();
        EXPECT_EQ(cost.report.values[0], 0);
    }
}

namespace {

// An iCCP chunk whose profile is a real profile's header and tags stating bytes in
// all, zeros after them, deflated in pieces (so the whole is never held).
std::string IccpChunkStating(const std::string& profile, uint32_t bytes) {
    std::string head = profile;
    head.replace(0, 4, Be32(bytes));
    z_stream stream{};
    deflateInit(&stream, 9);
    std::string packed;
    const std::string zeros(1 << 20, '\0');
    std::vector<Bytef> out(1 << 16);
    uint64_t left = bytes - head.size();
    auto feed = [&](const std::string& data, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream.avail_in = static_cast<uInt>(data.size());
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            packed.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (; left > zeros.size(); left -= zeros.size()) feed(zeros, Z_NO_FLUSH);
    feed(zeros.substr(0, left), Z_FINISH);
    deflateEnd(&stream);
    return MakePngChunk("iCCP", std::string("icc\0\0", 5) + packed);
}

}  // namespace

// A profile stating more than real profiles hold (64 MB) is left out with a warning
// in words before more than its header is inflated, however many bytes the chunk
// holds: a picture of some 200 KB stating a 200 MB profile (and one of 100 KB
// stating 100 MB) loads in well under a second and little memory. A 46 MB profile still loads back whole
// (APngSaveOfALargeProfileLoadsBackWhole).
TEST(EmbeddedProfiles, APngProfileBeyondWhatRealProfilesHoldIsLeftOutCheaply) {
    RegisterBuiltInCodecs();
    const std::string adobe = AdobeRgbProfile();
    const PortableMap photo = PhotoLike(kWidth, kHeight, 41);
    for (const uint32_t bytes : {uint32_t{200} << 20, uint32_t{100} << 20}) {
        SCOPED_TRACE(bytes);
        const std::string file = EncodePng(photo.pixels, 3, IccpChunkStating(adobe, bytes));
        ASSERT_LT(file.size(), 300000u);
        // What the chunk's bytes could inflate to is more than it states.
        ASSERT_GT(file.size() * kDeflateMaxExpansion, uint64_t{bytes});
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                CQORImg image;
                const std::string failure = LoadBytes(image, file, 0);
                report.code = failure.empty() && RgbPixels(image) == photo.pixels && KeptProfile(image).empty() ? 1 : 0;
                report.SetText(failure.empty() ? PropertyText(image, "WARNING0") : failure);
            },
            1.0, 64);
        EXPECT_EQ(cost.report.code, 1) << cost.Describe();
        char size[32];
        snprintf(size, sizeof size, "%.1f MB", bytes / 1048576.0);
        EXPECT_EQ(std::string(cost.report.text), std::string("Warning in PNG decoder: the embedded ICC profile of ") + size +
                                                     " was left out: it is larger than the 64.0 MB that real profiles "
                                                     "stay within; colours shown as stored;\n");
        EXPECT_CHEAP(cost, 1.0, 64);
    }
}

// A profile larger than 255 APP2 markers carry (about 16 MB) is left out of a JPEG
// with a warning; the picture is saved.
TEST(EmbeddedProfiles, AProfileLargerThanJpegMarkersCarryIsLeftOut) {
    RegisterBuiltInCodecs();
    const TempFolder folder;
    const std::string profile = Lut16Profile("RGB ", 3, 3, 142, -1);
    ASSERT_GT(profile.size(), 255u * 65519);
    CQORImg image;
    FillFromMap(image, PhotoLike(24, 16, 37));
    SetEmbeddedProfile(image, reinterpret_cast<const unsigned char*>(profile.data()), profile.size());
    const std::string path = folder.File("large.jpg");
    EXPECT_NO_THROW(SaveFile(image, qorImgFormatJpeg, path, false));
    EXPECT_TRUE(WarnsProfileLeftOut(image));
    CQORImg again;
    ASSERT_EQ(LoadBytes(again, ReadFileBytes(path), 0), "");
    EXPECT_TRUE(KeptProfile(again).empty());
    EXPECT_EQ(again.GetWidth(), 24);
}

// A PNG keeps a profile up to what its compressed bytes can inflate to, so a large
// profile that deflates well (12 MB and 48 MB of mostly empty table, tens of
// kilobytes in the file) comes back whole from our own save, as TIFF, PSD and BMP
// give it back. The load of the larger one, the most that its kilobytes can
// describe, is measured as the hostile file it could be.
TEST(EmbeddedProfiles, APngSaveOfALargeProfileLoadsBackWhole) {
    EXPECT_EQ(PngProfileLimit(0), kPngProfileFloorBytes);
    EXPECT_EQ(PngProfileLimit(50000), 51600000);
    EXPECT_EQ(PngProfileLimit(100000), kPngProfileMostBytes);
    EXPECT_EQ(PngProfileLimit(int64_t{3} << 30), kPngProfileMostBytes);
    RegisterBuiltInCodecs();
    const TempFolder folder;
    // The larger one is written as another program would, deflated whole: our
    // save of the smaller one shows the round trip.
    for (const auto& [grid, megabytes, ourSave] : {std::tuple{128, 12, true}, std::tuple{200, 46, false}}) {
        SCOPED_TRACE(grid);
        const std::string profile = Lut16Profile("RGB ", 3, 3, grid, -1);
        std::string file;
        if (ourSave) {
            CQORImg image;
            FillFromMap(image, PhotoLike(24, 16, 37));
            SetEmbeddedProfile(image, reinterpret_cast<const unsigned char*>(profile.data()), profile.size());
            const std::string path = folder.File("large.png");
            EXPECT_NO_THROW(SaveFile(image, qorImgFormatPng, path, false));
            EXPECT_FALSE(image.GetProperties().Contains("WARNING0")) << PropertyText(image, "WARNING0");
            file = ReadFileBytes(path);
        } else {
            file = EncodePng(PhotoLike(kWidth, kHeight, 37).pixels, 3, IccpChunk(profile));
        }
        ASSERT_LT(file.size() * 200, profile.size());
        // Keeping a profile copies it a few times (3 x its size at the peak).
        const double seconds = 0.2 + 0.12 * megabytes;
        const int64_t bound = 16 + 9 * static_cast<int64_t>(megabytes);
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                CQORImg again;
                const std::string failure = LoadBytes(again, file, 0);
                // Compared where it is kept: a copy would cost more than the load.
                const CNameVariantPairs& properties = again.GetProperties();
                const bool kept = properties.Contains("ICCPROFILE") &&
                                  properties.Get("ICCPROFILE").Bytes().GetSize() == static_cast<int>(profile.size()) &&
                                  std::memcmp(properties.Get("ICCPROFILE").Bytes().GetData(), profile.data(),
                                              profile.size()) == 0;
                report.code = failure.empty() && kept ? 1 : 0;
                report.SetText(failure.empty() ? PropertyText(again, "WARNING0") : failure);
            },
            seconds, bound);
        EXPECT_EQ(cost.report.code, 1) << cost.Describe();
        EXPECT_EQ(std::string(cost.report.text), "(none)");
        EXPECT_CHEAP(cost, seconds, bound);
        // The same profile stating twice its size, more than its compressed bytes
        // can inflate to, is refused before anything is inflated, in the
        // library's words.
        std::string stating = profile;
        const uint32_t claimed = static_cast<uint32_t>(2 * profile.size());
        stating.replace(0, 4, std::string{static_cast<char>(claimed >> 24), static_cast<char>(claimed >> 16),
                                          static_cast<char>(claimed >> 8), static_cast<char>(claimed)});
        const std::string bomb = EncodePng(PhotoLike(kWidth, kHeight, 37).pixels, 3, IccpChunk(stating));
        const Testing::ChildCost refused = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                CQORImg again;
                report.code = LoadBytes(again, bomb, 0).empty() && KeptProfile(again).empty() ? 1 : 0;
                report.SetText(PropertyText(again, "WARNING0"));
            },
            1.0, 16);
        EXPECT_EQ(refused.report.code, 1) << refused.Describe();
        EXPECT_EQ(std::string(refused.report.text).rfind("Warning in PNG decoder: the embedded ICC profile of ", 0), 0u)
            << refused.report.text;
        EXPECT_NE(std::string(refused.report.text).find(" MB was left out: its stated size is more than the chunk's "
                                                         "compressed bytes can inflate to; colours shown as stored;"),
                  std::string::npos)
            << refused.report.text;
        EXPECT_CHEAP(refused, 1.0, 16);
    }
}

// Each picture keeps its profile only while the profile describes the pixels it
// loaded as: red, green and blue or grey samples as stored under a profile of
// their own space, or samples turned into RGB through the profile. Any other
// profile is left out with a warning, so that no later save tags the pixels with
// it and no later conversion changes them.
TEST(EmbeddedProfiles, AProfileThatDoesNotFitThePixelsIsLeftOut) {
    const std::string cmyk = InstalledCmykProfile();
    if (cmyk.empty()) GTEST_SKIP() << "no CMYK profile: install ghostscript's (icc-profiles-free / libgs-common)";
    const PortableMap photo = PhotoLike(kWidth, kHeight, 23);
    const std::string adobe = AdobeRgbProfile(), grey = GreyProfile();
    const std::vector<BYTE> greySamples(kPixels, 90), cmykSamples(kPixels * 4, 60);
    std::vector<BYTE> whiteIsZero(kPixels);
    for (size_t i = 0; i < kPixels; ++i) whiteIsZero[i] = static_cast<BYTE>(i % 200);
    const std::string minIsWhite =
        SimpleTiff(kWidth, kHeight, 8, 1, 0, 1, std::string(whiteIsZero.begin(), whiteIsZero.end()),
                   {{34675, 7, static_cast<uint32_t>(grey.size()), grey}});
    const struct {
        const char* name;
        std::string file;
        bool toSrgb;
        bool kept;
    } cases[] = {
        {"TIFF, CMYK with an RGB profile", EncodeTiff(cmykSamples, 4, adobe), false, false},
        {"TIFF, CMYK with an RGB profile, converting", EncodeTiff(cmykSamples, 4, adobe), true, false},
        {"TIFF, CMYK with its profile, not converted", EncodeTiff(cmykSamples, 4, cmyk), false, false},
        {"TIFF, CMYK with its profile, converted", EncodeTiff(cmykSamples, 4, cmyk), true, true},
        {"TIFF, RGB with a CMYK profile", EncodeTiff(photo.pixels, 3, cmyk), false, false},
        {"TIFF, RGB with a grey profile", EncodeTiff(photo.pixels, 3, grey), true, false},
        {"TIFF, grey with an RGB profile", EncodeTiff(greySamples, 1, adobe), false, false},
        {"TIFF, min-is-white grey with a grey profile", minIsWhite, false, false},
        {"TIFF, RGB with its profile", EncodeTiff(photo.pixels, 3, adobe), false, true},
        {"TIFF, grey with its profile", EncodeTiff(greySamples, 1, grey), false, true},
        {"JPEG, CMYK with its profile, not converted", WithProfile(EncodeJpeg(cmykSamples, 4), cmyk), false, false},
        {"JPEG, CMYK with its profile, converted", WithProfile(EncodeJpeg(cmykSamples, 4), cmyk), true, true},
        {"JPEG, CMYK with an RGB profile", WithProfile(EncodeJpeg(cmykSamples, 4), adobe), true, false},
        {"JPEG, RGB with a CMYK profile", WithProfile(EncodeJpeg(photo.pixels, 3), cmyk), true, false},
        {"JPEG, RGB with a grey profile", WithProfile(EncodeJpeg(photo.pixels, 3), grey), false, false},
        {"JPEG, grey with an RGB profile", WithProfile(EncodeJpeg(greySamples, 1), adobe), false, false},
        {"JPEG, grey with its profile", WithProfile(EncodeJpeg(greySamples, 1), grey), false, true},
        {"JPEG, RGB with its profile", WithProfile(EncodeJpeg(photo.pixels, 3), adobe), false, true},
        {"PNG, RGB with a CMYK profile", EncodePng(photo.pixels, 3, IccpChunk(cmyk)), false, false},
        {"PNG, grey with its profile", EncodePng(greySamples, 1, IccpChunk(grey)), false, true},
        {"PNG, RGB with its profile", EncodePng(photo.pixels, 3, IccpChunk(adobe)), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        image.SetSrgbConversion(c.toSrgb ? 1 : 0);
        ASSERT_EQ(LoadBytes(image, c.file, 0), "");
        const bool converted = image.GetProperties().Contains("ICCCONVERTED") != 0;
        EXPECT_EQ(!KeptProfile(image).empty(), c.kept);
        const std::string warnings = AllWarnings(image);
        // libpng leaves out a CMYK profile on its own, with its own warning.
        if (!c.kept && c.file.compare(1, 3, "PNG") != 0)
            EXPECT_NE(warnings.find("profile left out"), std::string::npos) << warnings;
        if (c.kept) EXPECT_EQ(warnings.find("profile left out"), std::string::npos) << warnings;
        if (c.kept || converted) continue;
        // Nothing left for a later conversion to apply.
        const std::vector<BYTE> before = RgbPixels(image);
        EXPECT_EQ(ConvertEmbeddedProfileToSrgb(image), 0);
        EXPECT_TRUE(RgbPixels(image) == before);
    }
}

// A profile whose processing-element pipeline asks for thousands of steps for each
// colour, from a few hundred bytes of elements that all point at one table or one
// set of curves, is refused before LittleCMS does that work: the picture loads
// unconverted, with the warning, within a second and 100 MB, in PNG, JPEG and TIFF.
// Pipelines of the length real profiles use convert.
TEST(EmbeddedProfiles, AProfileAskingTooMuchWorkIsRefusedQuickly) {
    const PortableMap photo = PhotoLike(kWidth, kHeight, 29);
    const struct {
        const char* name;
        std::string profile;
        bool refused;
    } profiles[] = {
        {"3,000 tables", MpetProfile(3000, 2), true},
        {"3,000 tables of 9 points a side", MpetProfile(3000, 9), true},
        {"100 tables", MpetProfile(100, 2), true},
        {"20 sets of curves of 100 segments", MpetProfile(20, 2, 100), true},
        {"one set of curves of 2,000 segments", MpetProfile(1, 2, 2000), true},
        {"4 tables", MpetProfile(4, 2), false},
        {"3 sets of curves of 3 segments", MpetProfile(3, 2, 3), false},
    };
    for (const auto& p : profiles) {
        for (char container : {'P', 'J', 'T'}) {
            SCOPED_TRACE(std::string(p.name) + ", " + container);
            const std::string file = container == 'P'   ? EncodePng(photo.pixels, 3, IccpChunk(p.profile))
                                     : container == 'J' ? WithProfile(EncodeJpeg(photo.pixels, 3), p.profile)
                                                        : EncodeTiff(photo.pixels, 3, p.profile);
            const Testing::ChildCost cost = Testing::CostInChildWithin(
                [&](Testing::ChildReport& report) {
                    CQORImg image;
                    image.SetSrgbConversion(1);
                    const std::string failure = LoadBytes(image, file, 0);
                    report.code = failure.empty() ? 1 : 0;
                    report.values[0] = image.GetProperties().Contains("ICCCONVERTED");
                    report.SetText(failure.empty() ? PropertyText(image, "WARNING0") : failure);
                },
                1.0, 100, std::chrono::seconds(10));
            EXPECT_CHEAP(cost, 1.0, 100);
            EXPECT_EQ(cost.report.code, 1) << cost.Describe();
            EXPECT_EQ(cost.report.values[0], p.refused ? 0 : 1);
            EXPECT_EQ(std::string(cost.report.text).find("more memory or work") != std::string::npos, p.refused)
                << cost.report.text;
        }
    }
}

// Every profile of the system's profile packages (Debian's free profiles,
// ghostscript's) is within the bounds of memory and work, and those LittleCMS can
// use convert.
TEST(EmbeddedProfiles, RealProfilesAreWithinTheBounds) {
    int checked = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/color/icc", error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string bytes = it->is_regular_file() ? ReadFileBytes(it->path().string()) : std::string();
        if (bytes.size() < 132 || bytes.compare(36, 4, "acsp") != 0) continue;
        SCOPED_TRACE(it->path().string());
        ++checked;
        const auto* profile = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_TRUE(IccPipelinesWithinWork(profile, bytes.size()));
        std::vector<BYTE> pixels(3 * 64);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i * 37);
        bool refused = true;
        ConvertRgbToSrgb(profile, bytes.size(), pixels.data(), 64, 1, 3 * 64, &refused);
        EXPECT_FALSE(refused);
        if (bytes.compare(16, 4, "CMYK") == 0) {
            const CCmykToSrgb conversion(profile, bytes.size(), false);
            EXPECT_TRUE(conversion.IsUsable());
            EXPECT_FALSE(conversion.Refused());
        }
    }
    if (checked == 0) GTEST_SKIP() << "no profiles in /usr/share/color/icc: install icc-profiles-free";
}

// CMYK TIFFs of 16 bits a sample, which libtiff's RGBA reader refuses, load as
// ImageMagick renders them in RGB (in strips, in planes, compressed), reduced to
// 8-bit levels; with the sRGB conversion on, one that carries its CMYK profile
// comes out as ImageMagick converts it through that profile, and keeps the profile
// marked converted. Left unconverted, the profile no longer describes the pixels.
TEST(EmbeddedProfiles, SixteenBitCmykTiffsLoadAsImageMagickRendersThem) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const TempFolder folder;
    const std::string cmyk = InstalledCmykProfile(), cmykFile = folder.File("cmyk.icc"), srgbFile = folder.File("srgb.icc");
    WriteFileBytes(cmykFile, cmyk);
    WriteFileBytes(srgbFile, ProfileBytes(SrgbV2Profile()));
    const struct {
        const char* name;
        const char* options;
        bool profile;
    } cases[] = {
        {"strips", "", false},
        {"planes", "-interlace plane", false},
        {"deflate, predictor", "-compress zip -define tiff:predictor=2", false},
        {"with alpha", "-alpha set -channel A -evaluate set 60% +channel", false},
        {"with its profile", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.profile && cmyk.empty()) continue;
        const std::string path = folder.File("cmyk16.tif");
        ASSERT_EQ(std::system(("convert -seed 7 -size 64x48 plasma: -colorspace CMYK -depth 16 " +
                               std::string(c.options) + (c.profile ? " -profile '" + cmykFile + "'" : "") + " '" +
                               path + "' 2>/dev/null")
                                  .c_str()),
                  0);
        const std::string file = ReadFileBytes(path);
        for (const bool toSrgb : {false, true}) {
            if (toSrgb && !c.profile) continue;
            SCOPED_TRACE(toSrgb ? "converted" : "as stored");
            CQORImg image;
            image.SetSrgbConversion(toSrgb ? 1 : 0);
            ASSERT_EQ(LoadBytes(image, file, 0), "");
            ASSERT_EQ(image.GetBitsPerPixel(), 24);
            const std::string theirs =
                CommandOutput("convert '" + path + "' -alpha off" +
                              (toSrgb ? " -profile '" + srgbFile + "'" : std::string()) + " -depth 8 rgb:- 2>/dev/null");
            const double psnr = Psnr(RgbPixels(image), std::vector<BYTE>(theirs.begin(), theirs.end()));
            EXPECT_GE(psnr, 45.0);
            EXPECT_EQ(image.GetProperties().Contains("ICCCONVERTED") != 0, toSrgb);
            EXPECT_EQ(!KeptProfile(image).empty(), toSrgb);
        }
    }
}

// CMYK samples of 12 bits and 32-bit floats, which libtiff's RGBA reader refuses,
// come out exactly as the same levels at 8 bits do through it.
TEST(EmbeddedProfiles, TwelveBitAndFloatCmykTiffsReadAsTheirEightBitLevels) {
    std::vector<BYTE> levels(kPixels * 4);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<BYTE>((i * 29 + i / 640 * 7) & 0xFF);
    std::string twelve, floats;
    for (size_t i = 0; i < levels.size(); i += 2) {
        const unsigned a = levels[i] * 16u + (levels[i] >> 4), b = levels[i + 1] * 16u + (levels[i + 1] >> 4);
        twelve += {static_cast<char>(a >> 4), static_cast<char>((a & 15) << 4 | b >> 8), static_cast<char>(b & 0xFF)};
    }
    for (BYTE level : levels) {
        const float value = level / 255.0f;
        char bytes[4];
        std::memcpy(bytes, &value, 4);
        floats.append(bytes, 4);
    }
    const std::vector<BYTE> expected = Decode(EncodeTiff(levels, 4, ""), false);
    const std::string files[] = {SimpleTiff(kWidth, kHeight, 12, 4, 5, 1, twelve),
                                 SimpleTiff(kWidth, kHeight, 32, 4, 5, 1, floats, {TiffShorts(339, {3, 3, 3, 3})})};
    for (const std::string& file : files) {
        SCOPED_TRACE(&file == &files[0] ? "12 bits" : "floats");
        EXPECT_TRUE(Decode(file, false) == expected);
    }
}

// A grey PNG with alpha (8 and 16 bits, interlaced too) or with a colour key (16
// bits) loads as 8-bit grey levels under the grey ramp with its alpha as the mask,
// so its grey profile still describes the samples and is kept without a warning.
// Saved as PNG (with the format defaults and with grey and alpha asked for) and as
// TIFF (with the defaults), the file holds grey and alpha and the profile, and
// loads back to the same levels, alpha and profile; ImageMagick reads the same
// pixels and profile from it.
TEST(EmbeddedProfiles, GreyWithAlphaKeepsItsGreyProfileThroughItsSaves) {
    const TempFolder folder;
    const bool magick = HaveTool("convert");
    const std::string grey = GreyProfile();
    auto picture = [](int colorType, int bitDepth, int interlace, bool key) {
        PngPicture p = RandomPngPicture(kWidth, kHeight, colorType, bitDepth, 89);
        p.interlace = interlace;
        p.transparentColour = key;
        if (key) {
            // Every third pixel has the key's level.
            for (size_t i = 0; i < p.samples.size(); i += 3) p.samples[i] = p.samples[0];
        }
        return p;
    };
    const struct {
        const char* name;
        PngPicture png;
    } cases[] = {
        {"grey and alpha, 8 bits", picture(PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, false)},
        {"grey and alpha, 16 bits", picture(PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_INTERLACE_NONE, false)},
        {"grey and alpha, 8 bits, interlaced", picture(PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_ADAM7, false)},
        {"grey, 16 bits, colour key", picture(PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, true)},
    };
    const struct {
        const char* name;
        qorImgFormat format;
        bool defaults;
    } saves[] = {{"PNG, defaults", qorImgFormatPng, true},
                 {"PNG, grey and alpha", qorImgFormatPng, false},
                 {"TIFF, defaults", qorImgFormatTiff, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = EncodePng(c.png, IccpChunk(grey));
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, file, 0), "");
        ASSERT_EQ(image.GetBitsPerPixel(), 8);
        EXPECT_TRUE(image.IsGray8());
        ASSERT_TRUE(image.HasMask());
        EXPECT_TRUE(KeptProfile(image) == grey);
        EXPECT_EQ(PropertyText(image, "WARNING0"), "(none)");
        // The file's levels (high bytes) and alpha, the key's level transparent.
        const int channels = c.png.Channels(), scale = c.png.bitDepth == 16 ? 257 : 1;
        const int key = c.png.samples[0];
        std::vector<BYTE> levels, alpha;
        for (size_t i = 0; i < kPixels; ++i) {
            const int level = c.png.samples[i * channels];
            levels.push_back(static_cast<BYTE>(level / scale));
            alpha.push_back(channels == 2 ? static_cast<BYTE>(c.png.samples[i * 2 + 1] / scale)
                                          : static_cast<BYTE>(level == key ? 0 : 255));
        }
        EXPECT_TRUE(PixelsOf(image) == levels);
        std::vector<BYTE> rgba;
        for (size_t i = 0; i < kPixels; ++i) rgba.insert(rgba.end(), {levels[i], levels[i], levels[i], alpha[i]});
        EXPECT_TRUE(std::vector<BYTE>(image.GetMask(), image.GetMask() + kPixels) == alpha);
        for (const auto& s : saves) {
            SCOPED_TRACE(s.name);
            CQORImg copy;
            ASSERT_EQ(LoadBytes(copy, file, 0), "");
            copy.SetApplyFormatDefaults(s.defaults ? 1 : 0);
            if (!s.defaults) copy.SetPngColorType(PNG_COLOR_TYPE_GRAY_ALPHA);
            const std::string path = folder.File(s.format == qorImgFormatPng ? "saved.png" : "saved.tif");
            int written = 0;
            copy.SaveToFile(path.c_str(), s.format, &written);
            EXPECT_EQ(PropertyText(copy, "WARNING0"), "(none)");
            const std::string saved = ReadFileBytes(path);
            if (s.format == qorImgFormatPng) {
                ASSERT_GT(saved.size(), 25u);
                EXPECT_EQ(saved[25], PNG_COLOR_TYPE_GRAY_ALPHA);
            } else {
                TIFF* tiff = TIFFOpen(path.c_str(), "r");
                ASSERT_NE(tiff, nullptr);
                uint16_t photometric = 0, samples = 0, extras = 0;
                uint16_t* extra = nullptr;
                uint32_t profileBytes = 0;
                void* profile = nullptr;
                TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
                TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
                const bool hasExtra = TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extra) != 0 && extras == 1;
                const std::string stored = TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileBytes, &profile) != 0
                                               ? std::string(static_cast<const char*>(profile), profileBytes)
                                               : std::string();
                EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
                EXPECT_EQ(samples, 2);
                EXPECT_TRUE(hasExtra && extra[0] == EXTRASAMPLE_UNASSALPHA);
                EXPECT_TRUE(stored == grey);
                TIFFClose(tiff);
            }
            // Our TIFF load gives grey with alpha as grey levels with a mask.
            CQORImg again;
            ASSERT_EQ(LoadBytes(again, saved, 0), "");
            ASSERT_TRUE(again.HasMask());
            EXPECT_TRUE(again.IsGray8());
            EXPECT_TRUE(KeptProfile(again) == grey);
            EXPECT_TRUE(RgbaOf(again) == rgba);
            if (!magick) continue;
            EXPECT_TRUE(ImageMagickProfile(path, folder) == grey);
            EXPECT_TRUE(ImageMagickRgba(path) == RgbaOf(again));
        }
    }
}

// A grey PNG of 1, 2, 4 or 8 bits with a colour key loads as grey levels under the
// grey ramp (1 bit: black and white) with the key as palette alpha; saved as PNG
// (with the defaults) it is written as grey with the key's level as tRNS and its
// grey profile, without a warning, and loads back to the same levels,
// transparency and profile. ImageMagick reads the same pixels (alpha included)
// from the saved file as from the original. Saved as TIFF (defaults on and off) it
// is grey with an alpha sample and the profile, as tiffinfo reads it; a 1-bit
// picture was written as RGB with alpha, its grey profile left out.
TEST(EmbeddedProfiles, GreyColourKeysOfUpTo8BitsKeepTheirGreyProfileThroughPngAndTiffSaves) {
    RegisterBuiltInCodecs();
    const TempFolder folder;
    const std::string grey = GreyProfile();
    for (const int bitDepth : {1, 2, 4, 8}) {
        SCOPED_TRACE(bitDepth);
        PngPicture png = RandomPngPicture(kWidth, kHeight, PNG_COLOR_TYPE_GRAY, bitDepth, 71);
        png.transparentColour = true;
        const std::string file = EncodePng(png, IccpChunk(grey));
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, file, 0), "");
        ASSERT_TRUE(KeptProfile(image) == grey);
        ASSERT_TRUE(image.GetProperties().Contains("PALETTEALPHA"));
        const std::string original = folder.File("original.png"), path = folder.File("saved.png");
        WriteFile(original, file);
        int written = 0;
        image.SaveToFile(path.c_str(), qorImgFormatPng, &written);
        EXPECT_EQ(PropertyText(image, "WARNING0"), "(none)");
        const std::string saved = ReadFileBytes(path);
        const std::vector<PngChunk> chunks = PngChunks(saved);
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(chunks[0].data[9], PNG_COLOR_TYPE_GRAY);
        bool key = false, profile = false;
        for (const PngChunk& chunk : chunks) {
            key = key || (chunk.type == "tRNS" && chunk.data.size() == 2);
            profile = profile || chunk.type == "iCCP";
        }
        EXPECT_TRUE(key);
        EXPECT_TRUE(profile);
        CQORImg again;
        ASSERT_EQ(LoadBytes(again, saved, 0), "");
        EXPECT_TRUE(KeptProfile(again) == grey);
        EXPECT_TRUE(PixelsOf(again) == PixelsOf(image));
        EXPECT_EQ(again.GetBitsPerPixel(), image.GetBitsPerPixel());
        auto paletteAlpha = [](const CQORImg& picture) {
            if (!picture.GetProperties().Contains("PALETTEALPHA")) return std::string();
            const auto& bytes = picture.GetProperties().Get("PALETTEALPHA").Bytes();
            return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetSize()));
        };
        EXPECT_FALSE(paletteAlpha(image).empty());
        EXPECT_EQ(paletteAlpha(again), paletteAlpha(image));
        for (const int defaults : {1, 0}) {
            SCOPED_TRACE(defaults ? "TIFF, defaults" : "TIFF, no defaults");
            const std::string tiff = folder.File("saved.tif");
            image.SetApplyFormatDefaults(defaults);
            image.SaveToFile(tiff.c_str(), qorImgFormatTiff, &written);
            EXPECT_EQ(PropertyText(image, "WARNING0"), "(none)");
            CQORImg fromTiff;
            ASSERT_EQ(LoadBytes(fromTiff, ReadFileBytes(tiff), 0), "");
            EXPECT_TRUE(fromTiff.IsGray8());
            EXPECT_TRUE(KeptProfile(fromTiff) == grey);
            EXPECT_TRUE(RgbPixels(fromTiff) == RgbPixels(again));
            std::vector<BYTE> keyAlpha, tiffAlpha;
            ASSERT_TRUE(AlphaPlaneOf(again, keyAlpha));
            ASSERT_TRUE(AlphaPlaneOf(fromTiff, tiffAlpha));
            EXPECT_TRUE(tiffAlpha == keyAlpha);
            if (!HaveTool("tiffinfo")) continue;
            const std::string info = CommandOutput("tiffinfo '" + tiff + "' 2>&1");
            EXPECT_NE(info.find("Photometric Interpretation: min-is-black"), std::string::npos) << info;
            EXPECT_NE(info.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << info;
            EXPECT_NE(info.find("ICC Profile: <present>, " + std::to_string(grey.size()) + " bytes"), std::string::npos)
                << info;
        }
        if (!HaveTool("convert")) continue;
        EXPECT_TRUE(ImageMagickRgba(path) == ImageMagickRgba(original));
    }
}
