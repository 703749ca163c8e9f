#pragma once
// What a save keeps of what a picture holds beside its pixels: its colour profile,
// its alpha (the mask, one byte a pixel, or a 32-bit picture's fourth byte) and its
// palette transparency (a PNG's tRNS alpha of each entry, a GIF frame's transparent
// index; image/img_transparency.h). One rule for every saver: what the format has
// a place for is written, what it has none for is named in a warning on the
// caller's image ("WARNINGn", as a decoder's warnings are), and the pixels are
// saved. The caller's picture itself never changes: a save that must convert works
// on a copy (CPictureToSave).
//
// The places of the built-in savers (a colour model the saver's layout cannot
// carry leaves the alpha out with a warning, see FormatPlaces):
//   PNG   alpha (colour types 4 and 6), alpha of each palette entry (type 3: tRNS),
//         a profile;
//   TIFF  alpha as an unassociated extra sample (not beside CCITT or JPEG
//         compression), a profile; palette transparency becomes alpha; FAX the
//         same (the TIFF writer with the picture's TIFF settings);
//   PSD   alpha as the channel after the colour channels, a profile; palette
//         transparency becomes alpha;
//   BMP   alpha in a 32-bit bit-field file with an alpha mask, a profile; palette
//         transparency becomes alpha;
//   TGA   alpha in a 32-bit file; palette transparency becomes alpha;
//   GIF   one transparent index (the caller's GifTransparentIndex, else the one
//         the picture loaded with);
//   JPEG  a profile; PCX, DCX, PBM, PGM, PPM, WBMP, JBIG, WMF (an enhanced
//         metafile drawing the opaque picture): nothing.
// No saver (nor the PDF writer, nor a filter library) has a place for a second
// mask: one that hides anything is named in a warning by every save.
// A 32-bit picture's fourth byte is its alpha only where FourthByteIsAlpha says so.
// A filter library is given a 32-bit picture (red, green, blue, alpha) where the
// picture holds alpha or palette transparency; the JPEG 2000 library also the
// profile (its SetSaveProfile export), and names what it left out of a file with
// no place for it (GetSaveProfileLeftOut: a raw codestream), as warned here. Its
// JP2 files keep the resolution; a raw codestream (a file named .j2k, .j2c or
// .jpc, or memory with the codestream setting) has no place for one and loads at
// the screen's resolution, so a picture at any other is warned of here.

#include <memory>
#include <string>
#include <vector>

#include "image/format_registry.h"
#include "platform/types.h"

namespace QOR {

class CQORImg;

// Values of the image's long property "ICCCONVERTED", set on a picture whose
// colours were converted as it loaded; a converted picture is never converted
// again. kIccConvertedToSrgb: the pixels are sRGB. kIccConvertedToProfile: the
// pixels are in the profile "ICCPROFILE" now holds (the ICC road's target).
constexpr int kIccConvertedToSrgb = 1;
constexpr int kIccConvertedToProfile = 2;

// Puts text on image as its next WARNINGn property, unless one already says it.
void AddImageWarning(CQORImg& image, const std::string& text);

// Puts every WARNINGn of from on to (AddImageWarning): what a save of a copy found.
void KeepWarningsOf(const CQORImg& from, CQORImg& to);

// Whether image keeps a profile its pixels are in: "ICCPROFILE" with no
// "ICCCONVERTED", or with kIccConvertedToProfile.
bool PixelsAreInKeptProfile(const CQORImg& image);

// The colour space a profile's header names ("RGB ", "GRAY", "CMYK", ...); empty
// when its bytes are too few to hold one.
std::string ProfileSpace(const unsigned char* profile, size_t size);

// The profile an encoder writes beside image's pixels: the image's "ICCPROFILE"
// while its pixels are in it, when the profile describes samples of the colour
// space the file stores (space: "RGB " or "GRAY") and is whole (its stated size, in
// whole words from version 4 on, signature, device class and connection space, an
// intent, and a tag table within its bytes, as libpng asks of an iCCP profile). Empty otherwise, and then *why
// (when given) says why a profile the pixels are in is not written ("" when there
// is none): a picture converted to sRGB is saved as sRGB, untagged.
std::vector<unsigned char> ProfileToSave(const CQORImg& image, const char* space, std::string* why = nullptr);

// Notes on image, as its next WARNINGn property, that the encoder of format
// ("PNG", "BMP", ...) left the profile its pixels are in out of the saved file:
// "Warning in <format> encoder: the ICC profile was left out of the saved file:
// <why>;\n". A profile never fails a save. Nothing is noted when the pixels are in
// no kept profile (PixelsAreInKeptProfile).
void WarnProfileLeftOut(CQORImg& image, const char* format, const std::string& why);

// The warning above for an encoder whose format has no place for a profile (GIF,
// PCX, DCX, TGA, the portable maps, WBMP, JBIG, WMF): called once the picture
// is written, so a failed save adds nothing.
void WarnFormatHoldsNoProfile(CQORImg& image, const char* format);

// Whether image holds a second mask that hides anything (a byte below 255). No
// saver and no DIB has a place for one.
bool HoldsSecondMask(const CQORImg& image);

// Notes on image, when it holds a second mask (HoldsSecondMask), that writer
// ("PNG encoder", "DIB writer") left it out of what it wrote: "Warning in
// <writer>: the second mask was left out of the <written>: the format has no place
// for one;\n".
void WarnSecondMaskLeftOut(CQORImg& image, const std::string& writer, const std::string& written);
// The same for a packed DIB of the image (CQORImg::CreateDIBWithAlpha) that went
// where it goes: "Warning in DIB writer: the second mask was left out of the DIB:
// ...".
inline void WarnSecondMaskLeftOutOfDib(CQORImg& image) { WarnSecondMaskLeftOut(image, "DIB writer", "DIB"); }

// ProfileToSave, with the warning above when the pixels are in a profile that is
// not written.
std::vector<unsigned char> ProfileToSaveOrWarn(CQORImg& image, const char* space, const char* format);

// The grey profile an encoder writes beside a picture whose indexes are grey
// levels (8 bits under the grey ramp, entry i grey level i; 1 bit under black then
// white): the profile ProfileToSave gives for "GRAY". Empty for any other picture;
// such an encoder then stores the picture as palette indexes, as before.
std::vector<unsigned char> GreyRampProfileToSave(const CQORImg& image);

// The grey level that a picture of grey levels (as above) has transparent, when its
// palette alpha makes exactly one entry transparent and leaves the others opaque:
// the colour key a grey file can carry instead of palette alpha. -1 otherwise.
int GreyColourKeyToSave(const CQORImg& image);

// Whether an encoder writes image's mask as the alpha of its pixels: a mask of one
// byte for each pixel.
bool HasAlphaMask(const CQORImg& image);

// A row of width pixels of a bits-deep picture (8-bit grey levels, 16-bit grey, 24
// or 48 bits) and its mask row as samples followed by alpha: grey, alpha pairs or
// red, green, blue, alpha, 16-bit samples low byte first with the mask widened to
// 16 bits (x 257). out holds 8 bytes a pixel.
void RowWithAlpha(int width, int bits, const BYTE* row, const BYTE* mask, BYTE* out);

// Whether image is a 1-bit picture whose two palette entries are black and white,
// in either order: what a file that holds black and white only (PBM, WBMP, JBIG,
// CCITT, a PSD bitmap) writes as it is. A save gives such a file any other
// 1-bit picture with each entry made black or white by its brightness (the mean
// of its red, green and blue below 128: black), so that dark stays dark, and warns
// when a colour its pixels use changed; a TIFF of another compression keeps the two
// colours as a palette, and a PSD as an indexed document.
bool TwoColoursAreBlackAndWhite(const CQORImg& image);

// The palette index a GIF frame of image is written with as transparent: the
// image's GifTransparentIndex when set (not -1), else the index the picture
// loaded with ("TRANSPARENTCOLOR<frame>", or the one palette entry whose PNG alpha
// is 0 while every other entry's is 255); -1 for none.
int GifTransparentIndexToSave(const CQORImg& image);

// The picture a save writes, and what it leaves out. Ready() readies it for the
// saver of format (the format defaults first when asked) and
// names what the saver has no place for (a 1-bit picture whose palette holds one
// entry gets the second, black, first, as GetEntry reads it); the picture written is then Picture(),
// the caller's image itself or a copy of it. After a successful write,
// KeepWarnings() puts the copy's new warnings on the caller's image.
class CPictureToSave {
public:
    // jpeg2000Filter: format is the JPEG 2000 filter library's; filter: another
    // filter library's. fileName: the file the save writes, null for a save to
    // memory (by it the JPEG 2000 library chooses its kind of file).
    CPictureToSave(CQORImg& caller, qorImgFormat format, bool filter, bool jpeg2000Filter, const char* fileName);
    ~CPictureToSave();
    CPictureToSave(const CPictureToSave&) = delete;
    CPictureToSave& operator=(const CPictureToSave&) = delete;

    // applyDefaults: the format defaults are applied (to a copy) first. Throws
    // what the conversions throw; the caller's image is then unchanged.
    void Ready(bool applyDefaults);
    CQORImg& Picture() { return copy_ ? *copy_ : caller_; }
    void KeepWarnings();

private:
    CQORImg& Changeable();
    // What each step of Ready does.
    void CompleteOneEntryPalette();
    void SplitFourthByte();
    void TurnPaletteTransparencyIntoAlpha();
    void ForgetPaletteAlphaOfOtherIndexes();
    void FitAlphaToLayout();
    void FitTwoColoursToLayout();
    void WarnWhatIsLeftOut();
    void WarnSecondMaskLeftOut();
    void WarnResolutionLeftOut();

    CQORImg& caller_;
    std::unique_ptr<CQORImg> copy_;
    qorImgFormat format_;
    bool filter_;
    bool jpeg2000Filter_;
    bool toMemory_;
    std::string fileName_;
    bool defaults_ = false;
    bool heldPaletteAlpha_ = false;  // the caller's picture holds palette transparency
    std::vector<std::string> warnings_;  // put on the caller's image by KeepWarnings
};

// The name a format's warnings use ("TIFF", "PNG", ...; "JPEG 2000" for the filter
// library's format).
std::string FormatNameForWarnings(qorImgFormat format, bool jpeg2000Filter);

}  // namespace QOR
