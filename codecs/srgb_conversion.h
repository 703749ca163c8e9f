#pragma once
// Colours of a picture that carries its own ICC profile, brought to sRGB through
// LittleCMS 2, so that a program that ignores the profile (or a file written
// without it) shows the colours the profile meant.
//
// RGB profiles apply to red, green, blue pixels and palettes, grey profiles to grey
// levels (a grey picture's palette, or 24-bit pixels read channel by channel), CMYK
// profiles to the four samples of a CMYK file as its decoder reads them. A profile
// that LittleCMS cannot read or use, one of another colour space than the samples',
// and one that maps every colour to sRGB within one level (an sRGB profile under
// any name) leave the pixels as they are. The intent is the profile's own default
// (perceptual for the usual display profiles), without black point compensation.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "image/save_contents.h"
#include "platform/types.h"

namespace QOR {

class CQORImg;

// Converts height rows of width pixels (3 bytes each, rows stride bytes apart) in
// place from profile (size bytes) to sRGB; 1 when they were converted, 0 when they
// were left as they are (above); *refused (when given) tells that the profile was
// left because LittleCMS asked for more memory than its bytes describe
// (IccConversionBytes). Never throws.
int ConvertRgbToSrgb(const unsigned char* profile, size_t size, BYTE* pixels, int width, int height, int stride,
                     bool* refused = nullptr);

// Whether profile (size bytes) is an RGB profile LittleCMS can use that maps every
// colour to sRGB within one level: an sRGB profile under any name. Never throws.
bool IsSrgbLikeProfile(const unsigned char* profile, size_t size);

// The profile a decoder kept on image ("ICCPROFILE", bytes) applied to the picture
// it decoded: 24-bit pixels and the palettes of 1- and 8-bit pictures, through an
// RGB or a grey profile. Afterwards "ICCCONVERTED" (kIccConvertedToSrgb) tells that
// the pixels are sRGB, and a second call changes nothing. 1 when the colours were converted, 0
// when they stay as they are (no profile, another depth, a profile left alone as
// above). A profile refused for its memory (above) is named in the image's next
// WARNINGn property. Never throws.
int ConvertEmbeddedProfileToSrgb(CQORImg& image);

// Notes on image, as its next WARNINGn property, that its profile was left unused
// because LittleCMS asked for more memory than the profile's bytes describe.
void WarnProfileBeyondBound(CQORImg& image);

// What a decoder does once its pixels are in place: leaves out the image's
// "ICCPROFILE", with a warning (its next WARNINGn property), when the profile does
// not describe those pixels. samples is the colour space of the file's samples as
// a profile names it ("RGB ", "GRAY", "CMYK", "Lab "; empty when it has no name).
// Red, green and blue samples (palette colours too) and grey levels come out as
// they are stored, so a profile of their own space fits them; samples of any
// other space come out turned into RGB, and a profile fits them only when they
// were turned through it (the image is marked "ICCCONVERTED"). A profile too short
// to name its space fits nothing. Never throws.
void KeepProfileThatFits(CQORImg& image, const char* samples);

// Keeps the profile a decoder found as the image's bytes property "ICCPROFILE",
// which the conversion above reads; nothing for no bytes or more than 2 GB.
void SetEmbeddedProfile(CQORImg& image, const unsigned char* profile, size_t size);

// The three steps above for a picture decoded elsewhere (a filter library's load;
// the codecs register it as CCodecTable's profile keeper): SetEmbeddedProfile,
// KeepProfileThatFits for samples, and with the image's sRGB conversion on
// ConvertEmbeddedProfileToSrgb. Never throws.
void KeepAndConvertProfile(CQORImg& image, const unsigned char* profile, size_t size, const char* samples);

// Rows of CMYK samples (4 bytes a pixel) to sRGB (3 bytes a pixel) through a CMYK
// profile. inverted: the samples are stored complemented (0 full ink), as files
// with an Adobe marker hold them. Never throws.
class CCmykToSrgb {
public:
    CCmykToSrgb(const unsigned char* profile, size_t size, bool inverted);
    ~CCmykToSrgb();
    CCmykToSrgb(const CCmykToSrgb&) = delete;
    CCmykToSrgb& operator=(const CCmykToSrgb&) = delete;

    // Whether the profile is a CMYK profile LittleCMS can use.
    bool IsUsable() const;
    // Whether the profile was refused for asking more memory than its bytes describe.
    bool Refused() const;
    // count pixels from cmyk to rgb (separate buffers).
    void Convert(const BYTE* cmyk, BYTE* rgb, int count) const;

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

}  // namespace QOR
