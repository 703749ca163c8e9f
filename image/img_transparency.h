#pragma once
// A picture's transparency laid over a colour, for formats without any (JPEG).
//
// Transparency reaches a loaded picture in two ways. An alpha channel (PNG, TIFF,
// PSD, ICO, ...) becomes the image's mask, one byte a pixel, 255 opaque. A
// palette picture's transparent entries do not: the decoder keeps the picture's
// indexes and records which are transparent in its properties, a GIF frame's
// transparent index as "TRANSPARENTCOLOR<frame>" (TransparentIndexKey), a PNG's
// tRNS chunk (palette or grey of 1 to 8 bits) as "PALETTEALPHA", the alpha of each
// index. Converting such a picture to 24 bits therefore gives no mask, and its
// transparent pixels keep whatever colour their palette entry holds.
// MaskTransparentIndexes turns those properties into the mask first;
// FlattenOnBackground does the whole road.

#include <string>
#include <vector>

#include "image/qor_img.h"

namespace QOR {

// The property under which a GIF frame's decoder recorded the transparent index of
// the frame the picture holds ("TRANSPARENTCOLOR<n>", n its picture frame; the
// frame index set for the next load has no part in it).
std::string TransparentIndexKey(const CQORImgBase& picture);

// The alpha of each of the 256 palette indexes that described's decoder recorded
// (0 for a GIF frame's transparent index, a PNG's tRNS bytes, 255 for every other
// index). False, with alpha all 255, when the picture records none.
bool PaletteAlphaOf(const CQORImg& described, BYTE (&alpha)[256]);

// Gives picture, when it is 1 or 8 bits deep and has no mask yet, a mask of the
// alpha of its pixels' indexes as described records them (described is usually
// picture itself; it may be the loaded original of a copy, whose properties the
// copy does not carry). Returns 1 when it made a mask, 0 when the picture keeps
// none (other depths, a mask already, no transparent index). Throws "Out of
// memory for mask." when the mask cannot be had; the picture is then unchanged.
int MaskTransparentIndexes(const CQORImg& described, CQORImg& picture);
inline int MaskTransparentIndexes(CQORImg& picture) { return MaskTransparentIndexes(picture, picture); }

// Gives a 32-bit picture whose fourth byte is its alpha (FourthByteIsAlpha) and
// that has no mask yet a mask of its fourth bytes, for a conversion to a depth
// without a place for them. Returns 1 when it made a mask, 0 otherwise; throws as
// MaskTransparentIndexes does, the picture then unchanged.
int MaskFourthBytes(CQORImg& picture);

// Records alpha as the alpha of each palette index from 0 ("PALETTEALPHA"; the
// indexes past its end opaque), as a PNG's tRNS of a palette or of grey levels
// loads.
void SetPaletteAlpha(CQORImg& picture, const std::vector<BYTE>& alpha);

// Drops the palette transparency the picture records (PALETTEALPHA and its frame's
// TRANSPARENTCOLOR), once its indexes no longer mean what that table describes.
void DropPaletteTransparency(CQORImgBase& picture);

// Gives to the palette transparency from records, replacing any of its own (the
// frame's transparent index under to's frame), for a copy that keeps from's
// indexes and palette.
void CopyPaletteTransparency(const CQORImgBase& from, CQORImgBase& to);

// The palette transparency a picture's properties record (PALETTEALPHA and its
// frame's transparent index), each present or not, taken to be given again.
class CPaletteTransparency {
public:
    explicit CPaletteTransparency(const CQORImgBase& from);
    // to's palette transparency becomes the one taken, in place of its own.
    void GiveTo(CQORImgBase& to) const;

private:
    bool hasIndex_ = false, hasAlpha_ = false;
    CQORVariant index_, alpha_;
};

// Keeps a picture's palette transparency through a call that lets a decoder
// describe another file into the picture's properties (a detection's probes, a
// frame count): what the picture records is given back when the scope ends, the
// rest of what the decoder recorded stays.
class CPaletteTransparencyKept {
public:
    explicit CPaletteTransparencyKept(CQORImgBase& picture) : picture_(picture), kept_(picture) {}
    ~CPaletteTransparencyKept() {
        try {
            kept_.GiveTo(picture_);
        } catch (...) {
        }
    }
    CPaletteTransparencyKept(const CPaletteTransparencyKept&) = delete;
    CPaletteTransparencyKept& operator=(const CPaletteTransparencyKept&) = delete;

private:
    CQORImgBase& picture_;
    CPaletteTransparency kept_;
};

// The transparency of a picture taken as a copy: the mask, the second mask (with
// the size of its own it may have) and the palette transparency. Taken first, so
// that a call can have it before it changes anything, and given to a picture that
// holds a copy of the pixels and palette, in place of its own. The constructor
// throws "Out of memory for mask." when a copy cannot be had.
class CTransparencyCopy {
public:
    explicit CTransparencyCopy(const CQORImgBase& from);
    void GiveTo(CQORImgBase& to);

private:
    CGlobalHandle mask_, mask2_;
    int maskSize_ = 0, mask2Size_ = 0, mask2Width_ = 0, mask2Height_ = 0;
    CPaletteTransparency palette_;
};

// CTransparencyCopy of from given to to (nothing when they are one picture);
// throws as it does, to then as it was.
void CopyTransparency(const CQORImgBase& from, CQORImgBase& to);

// A mask made for one operation (MaskTransparentIndexes, MaskFourthBytes): freed
// again when the operation fails, unless Keep() was called first.
class CMaskMadeFor {
public:
    CMaskMadeFor(CQORImg& picture, int made) : picture_(picture), made_(made) {}
    ~CMaskMadeFor();
    CMaskMadeFor(const CMaskMadeFor&) = delete;
    CMaskMadeFor& operator=(const CMaskMadeFor&) = delete;
    int Made() const { return made_; }
    void Keep() { made_ = 0; }

private:
    CQORImg& picture_;
    int made_;
};

// A palette picture whose transparent indexes are about to get values its table
// does not describe (a smooth resample, an arbitrary turn's corners, a canvas's new
// area) has them made its mask for the operation (MaskTransparentIndexes); Keep()
// also drops the table, so no save lays it over the new indexes.
class CIndexAlphaAsMask {
public:
    // Nothing is made unless needed.
    CIndexAlphaAsMask(CQORImg& picture, bool needed)
        : picture_(picture), made_(picture, needed ? MaskTransparentIndexes(picture) : 0) {}
    void Keep() {
        if (made_.Made()) DropPaletteTransparency(picture_);
        made_.Keep();
    }

private:
    CQORImg& picture_;
    CMaskMadeFor made_;
};

// The one guard of every call that changes a picture's values or indexes: the
// container's value runners (RunInPlace, ReplaceValues), ConvertBitDepth, the
// drawing calls and the advanced object's writes into an image-editing object's
// pixels all construct one before the values change. Transparency stored in
// values (palette alpha, a GIF frame's transparent index, a grey colour key, a
// 1-bit transparent entry: what PaletteAlphaOf reads of a 1- or 8-bit picture)
// becomes the mask first (MaskTransparentIndexes), so each pixel keeps its alpha
// whatever value the call gives it and the call works on colours alone. Done(),
// once the call succeeded, drops the table, which no longer describes the
// values (a mask the picture had already wins over it, as it does for every
// reader); a guard that ends without Done() (a refusal, a failure, a cancel)
// frees the mask it made, so the picture is as it was. A picture that keeps no
// transparency in its values costs one look-up in its properties. Throws
// MaskTransparentIndexes' "Out of memory for mask.", the picture unchanged.
class CValuesChange {
public:
    explicit CValuesChange(CQORImg& picture);
    CValuesChange(const CValuesChange&) = delete;
    CValuesChange& operator=(const CValuesChange&) = delete;
    void Done();

private:
    CQORImg& picture_;
    bool table_ = false;
    CMaskMadeFor made_;
};

// For a call that only renumbers a picture's indexes (the two entries of a
// 1-bit picture exchanged, the picture showing what it showed): the palette
// transparency follows its entries, index i's alpha becoming index
// newIndex[i]'s for i below count.
void RenumberPaletteTransparency(CQORImg& picture, const int* newIndex, int count);

// Lays image's transparency over colour (0x00BBGGRR; 0xFFFFFF is white): a palette
// picture's transparent indexes become its mask (MaskTransparentIndexes), a picture
// with a mask, or a 32-bit one whose fourth byte is its alpha (AlphaPlaneOf, the
// one rule), is converted to 24 bits and laid over colour by it, each channel
// (c x a + colour x (255 - a) + 127) / 255, and its masks are dropped. Returns 1
// when it did; a picture without transparency is left as it is (0), at its own
// depth. Throws what ConvertBitDepth throws; the image is then as it was.
int FlattenOnBackground(CQORImg& image, COLORREF colour);

// Whether alpha bytes read from outside the picture (a file's or a DIB's alpha, a
// 32-bit picture's fourth byte) are its alpha: count bytes, step bytes apart. A
// source that declares an alpha (a bitmap's alpha mask, a TGA's attribute bits)
// keeps it, all zeros included; in one that declares none, alpha 0 everywhere is
// what writers that store no alpha leave, and the picture is opaque. The one rule
// for every reader: the decoders (through SettleAlphaRead), the DIB exchange and
// FourthByteIsAlpha.
bool ReadAlphaIsAlpha(const BYTE* alpha, size_t count, size_t step, bool declared);

// Applies that rule to the mask a reader has just filled with its source's alpha:
// where it is no alpha, the mask becomes opaque (255). The mask, once kept, is the
// picture's record of its alpha: AlphaPlaneOf reads it first, all zeros included.
void SettleAlphaRead(CQORImg& image, bool declared);

// Whether image is a 32-bit picture whose fourth byte is its alpha: it is unless
// it is 0 for every pixel (ReadAlphaIsAlpha, nothing declared). Writers that store
// no alpha, and ConvertBitDepth(32) of a picture without a mask, leave it 0; such
// a picture is opaque. A reader whose source declares the alpha keeps it as the
// mask as well (KeepDeclaredFourthBytes), so a fully transparent picture stays so.
// The one answer for every reader of a 32-bit picture: the savers and their format
// defaults, AlphaPlaneOf and so the PDF coding.
bool FourthByteIsAlpha(const CQORImg& image);

// For a reader whose source declares that a 32-bit picture's fourth byte is alpha
// (a filter library's red, green, blue and alpha): a fourth byte 0 everywhere,
// which FourthByteIsAlpha reads as none, is kept as the mask, fully transparent.
// Throws as MaskTransparentIndexes does, the picture then unchanged.
void KeepDeclaredFourthBytes(CQORImg& image);

// One alpha byte a pixel, rows top-down, 0 transparent: the mask when it has the
// picture's size, else the fourth byte of a 32-bit picture (FourthByteIsAlpha),
// else the palette alpha of a 1- or 8-bit picture. False, and alpha left empty, when the picture has none
// of them or every pixel is opaque.
bool AlphaPlaneOf(const CQORImg& image, std::vector<BYTE>& alpha);

}  // namespace QOR
