/*
 * Finds a picture's transparency in whichever form it has, and converts or copies it. It may be a
 * mask of one byte a pixel, the fourth bytes of 32-bit pixels, or properties that give palette
 * indexes an alpha. PaletteAlphaOf turns the properties into a table of 256 alphas, which is then
 * spread over the pixels. Before pixel values change, CValuesChange makes a mask from the
 * properties. Its Done must follow success, or the mask is removed again. The copying classes read
 * everything from the source before they touch the target.
 */
#include "image/img_transparency.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/text_exception.h"
#include "image/global_memory.h"

namespace QOR {

// The frame number is part of the name, so frame 2 uses TRANSPARENTCOLOR2. The key must be built
// from the picture whose properties are accessed.
std::string TransparentIndexKey(const CQORImgBase& picture) {
    return "TRANSPARENTCOLOR" + std::to_string(picture.GetPictureFrame());
}

bool PaletteAlphaOf(const CQORImg& described, BYTE (&alpha)[256]) {
    const CNameVariantPairs& properties = described.GetProperties();
    std::fill(std::begin(alpha), std::end(alpha), BYTE{255});
    // A GIF frame without a transparent index records -1.
    const std::string frameKey = TransparentIndexKey(described);
    if (properties.Contains(frameKey)) {
        const qlong index = properties.Get(frameKey).GetLong();
        // A recorded index decides alone: with -1 the answer is false even if PALETTEALPHA exists
        // as well. The table is fully opaque in that case.
        if (index < 0 || index > 255) return false;
        alpha[index] = 0;
        return true;
    }
    if (properties.Contains("PALETTEALPHA")) {
        const CArraySimple<unsigned char> bytes = properties.Get("PALETTEALPHA").GetBytes();
        // A short table is allowed: three bytes set entries 0 to 2, and entries 3 to 255 keep the
        // 255 filled in above.
        const int count = std::min(bytes.GetSize(), 256);
        if (count <= 0) return false;
        std::copy(bytes.GetData(), bytes.GetData() + count, alpha);
        return true;
    }
    return false;
}

// Writes the alpha of each pixel's palette index, rows top-down, one byte a
// pixel, for a 1- or 8-bit picture.
static void WriteIndexAlpha(const CQORImg& picture, const BYTE (&alpha)[256], BYTE* out) {
    const int width = picture.GetWidth(), height = picture.GetHeight();
    const bool eightBits = picture.GetBitsPerPixel() == qorBpp8;
    for (int y = 0; y < height; ++y) {
        const BYTE* row = picture.GetLine(y);
        if (eightBits) {
            for (int x = 0; x < width; ++x) *out++ = alpha[row[x]];
        } else {
            // Eight pixels share a byte, the leftmost in the highest bit. Pixel 10 is in byte 1,
            // shifted right by 5, and the resulting 0 or 1 picks one of the first two alphas.
            for (int x = 0; x < width; ++x) *out++ = alpha[(row[x >> 3] >> (7 - (x & 7))) & 1];
        }
    }
}

// The fourth byte of each pixel of a 32-bit picture, rows top-down.
static void WriteFourthBytes(const CQORImg& picture, BYTE* out) {
    const int width = picture.GetWidth(), height = picture.GetHeight();
    for (int y = 0; y < height; ++y) {
        const BYTE* row = picture.GetLine(y);
        for (int x = 0; x < width; ++x) *out++ = row[4 * x + 3];
    }
}

// Gives picture a mask of one byte a pixel that write fills; 1, or the throw of
// MaskTransparentIndexes.
template <typename Write>
static int AttachMaskWritten(CQORImg& picture, Write write) {
    // A mask holds at most what an int counts; a 1-bit picture can have more pixels.
    const int bytes = CQORImgBase::ComputeImageSize(picture.GetWidth(), picture.GetHeight(), qorBpp8);
    if (bytes < 0) ThrowTextException("Out of memory for mask.");
    CGlobalHandle mask(Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(bytes)));
    if (mask.Get() == nullptr) ThrowTextException("Out of memory for mask.");
    write(static_cast<BYTE*>(mask.Get()));
    if (!picture.AttachMask(mask.Get(), bytes)) ThrowTextException(picture.GetErrorText());
    // The picture owns the memory once AttachMask succeeds, so the holder must let go or it would
    // be freed twice. If the mask is refused, the throw comes first and the holder frees it.
    mask.Detach();
    return 1;
}

int MaskTransparentIndexes(const CQORImg& described, CQORImg& picture) {
    const int bits = picture.GetBitsPerPixel();
    // An existing mask takes precedence over the properties. The result is 1 only if a mask was
    // made by this call, which is how CMaskMadeFor knows whether it has one to remove.
    if (!picture.IsValid() || (bits != qorBpp1 && bits != qorBpp8) || picture.HasMask()) return 0;
    BYTE alpha[256];
    if (!PaletteAlphaOf(described, alpha)) return 0;
    return AttachMaskWritten(picture, [&](BYTE* out) { WriteIndexAlpha(picture, alpha, out); });
}

int MaskFourthBytes(CQORImg& picture) {
    if (!picture.IsValid() || picture.HasMask() || !FourthByteIsAlpha(picture)) return 0;
    return AttachMaskWritten(picture, [&](BYTE* out) { WriteFourthBytes(picture, out); });
}

void SetPaletteAlpha(CQORImg& picture, const std::vector<BYTE>& alpha) {
    CQORVariant value;
    value.SetBytes(CArraySimple<unsigned char>(alpha));
    picture.GetProperties().Set("PALETTEALPHA", value);
}

void DropPaletteTransparency(CQORImgBase& picture) {
    picture.GetProperties().Remove("PALETTEALPHA");
    picture.GetProperties().Remove(TransparentIndexKey(picture));
}

void CopyPaletteTransparency(const CQORImgBase& from, CQORImgBase& to) {
    if (&from == &to) return;
    CPaletteTransparency(from).GiveTo(to);
}

CPaletteTransparency::CPaletteTransparency(const CQORImgBase& from) {
    const CNameVariantPairs& properties = from.GetProperties();
    hasIndex_ = properties.Contains(TransparentIndexKey(from));
    if (hasIndex_) index_ = properties.Get(TransparentIndexKey(from));
    hasAlpha_ = properties.Contains("PALETTEALPHA");
    if (hasAlpha_) alpha_ = properties.Get("PALETTEALPHA");
}

void CPaletteTransparency::GiveTo(CQORImgBase& to) const {
    // Old entries go first, so a source without palette transparency leaves the target without it
    // too.
    DropPaletteTransparency(to);
    // Stored under the target's own frame number: an index read from frame 3 and given to frame 0
    // is saved as TRANSPARENTCOLOR0.
    if (hasIndex_) to.GetProperties().Set(TransparentIndexKey(to), index_);
    if (hasAlpha_) to.GetProperties().Set("PALETTEALPHA", alpha_);
}

CTransparencyCopy::CTransparencyCopy(const CQORImgBase& from)
    : maskSize_(from.GetMaskSize()),
      mask2Size_(from.GetMask2Size()),
      mask2Width_(from.GetMask2Width()),
      mask2Height_(from.GetMask2Height()),
      palette_(from) {
    if (from.GetMask() != nullptr && maskSize_ > 0) {
        mask_.Attach(from.CopyMask());
        if (mask_.Get() == nullptr) ThrowTextException("Out of memory for mask.");
    }
    if (from.GetMask2() != nullptr && mask2Size_ > 0) {
        mask2_.Attach(from.CopyMask2());
        if (mask2_.Get() == nullptr) ThrowTextException("Out of memory for mask.");
    }
}

// Hands its masks over instead of copying them, so one object can supply masks to one picture
// only.
void CTransparencyCopy::GiveTo(CQORImgBase& to) {
    to.FreeMasks();
    to.SetMask2Width(mask2Width_);
    to.SetMask2Height(mask2Height_);
    // A mask of another size than to's pixels is refused and freed with its holder.
    if (mask_.Get() != nullptr && to.AttachMask(mask_.Get(), maskSize_)) mask_.Detach();
    if (mask2_.Get() != nullptr && to.AttachMask2(mask2_.Get(), mask2Size_)) mask2_.Detach();
    palette_.GiveTo(to);
}

void CopyTransparency(const CQORImgBase& from, CQORImgBase& to) {
    if (&from == &to) return;
    CTransparencyCopy(from).GiveTo(to);
}

CMaskMadeFor::~CMaskMadeFor() {
    if (made_) Platform::GlobalFree(picture_.DetachMask());
}

static bool HoldsPaletteTransparency(const CQORImg& picture) {
    const int bits = picture.GetBitsPerPixel();
    BYTE alpha[256];
    // The depth is tested as well, because the properties mean nothing for pixels that are not
    // palette indexes.
    return (bits == qorBpp1 || bits == qorBpp8) && PaletteAlphaOf(picture, alpha);
}

CValuesChange::CValuesChange(CQORImg& picture)
    : picture_(picture), table_(HoldsPaletteTransparency(picture)), made_(picture, table_ ? MaskTransparentIndexes(picture) : 0) {}

void CValuesChange::Done() {
    made_.Keep();
    // Also runs when the picture already had a mask and none was made here, since the properties
    // no longer fit the changed indexes.
    if (table_) DropPaletteTransparency(picture_);
    table_ = false;
}

void RenumberPaletteTransparency(CQORImg& picture, const int* newIndex, int count) {
    CNameVariantPairs& properties = picture.GetProperties();
    const std::string frameKey = TransparentIndexKey(picture);
    if (properties.Contains(frameKey)) {
        const qlong index = properties.Get(frameKey).GetLong();
        // newIndex maps old positions to new ones. With 2, 0, 1 a transparent index 0 becomes 2,
        // while -1 stays as it is.
        if (index >= 0 && index < count) properties.SetLong(frameKey, newIndex[index]);
    }
    if (properties.Contains("PALETTEALPHA")) {
        const CArraySimple<unsigned char> bytes = properties.Get("PALETTEALPHA").GetBytes();
        std::vector<unsigned char> alpha(bytes.GetData(), bytes.GetData() + std::max(bytes.GetSize(), 0));
        // Entries past the table are opaque: the renumbered table reaches every
        // entry it names.
        std::vector<unsigned char> renumbered(alpha);
        for (int i = 0; i < count; ++i) {
            const int to = newIndex[i];
            if (to < 0 || to > 255) continue;
            if (static_cast<size_t>(to) >= renumbered.size()) renumbered.resize(static_cast<size_t>(to) + 1, 255);
            // Reads from alpha and writes to renumbered, so swapped entries do not overwrite each
            // other: newIndex 1, 0 turns alphas 0, 255 into 255, 0. If two old entries share a new
            // place, the later one wins.
            renumbered[static_cast<size_t>(to)] = static_cast<size_t>(i) < alpha.size() ? alpha[static_cast<size_t>(i)] : 255;
        }
        SetPaletteAlpha(picture, renumbered);
    }
}

int FlattenOnBackground(CQORImg& image, COLORREF colour) {
    // A failed conversion leaves the pixels as they were; so goes the mask made here.
    CMaskMadeFor made(image, MaskTransparentIndexes(image));
    // Without a mask, a picture's alpha is what the one rule every reader follows
    // finds (the fourth byte of a 32-bit picture), taken before the conversion.
    std::vector<BYTE> alpha;
    const bool fourthByte = !image.HasMask() && AlphaPlaneOf(image, alpha);
    if (!image.HasMask() && !fourthByte) return 0;
    // The conversion to 24 bits discards the fourth bytes and the palette indexes, so the alpha
    // has to be in a mask or in the vector by now.
    image.ConvertBitDepth(qorBpp24, 0, 0);
    CImgUtil util;
    if (!util.FlattenOnBackground24(image.GetImageMemory(), fourthByte ? alpha.data() : image.GetMask(),
                                    image.GetWidth(), image.GetHeight(), colour))
        ThrowTextException(util.GetErrorText().GetText());
    made.Keep();
    image.FreeMasks();
    return 1;
}

bool ReadAlphaIsAlpha(const BYTE* alpha, size_t count, size_t step, bool declared) {
    if (declared) return true;
    // Without a declaration, bytes that are all 0 count as unused padding and not as a fully
    // transparent picture. One other value is enough to make them alpha.
    for (size_t i = 0; i < count; ++i)
        if (alpha[i * step] != 0) return true;
    return false;
}

void SettleAlphaRead(CQORImg& image, bool declared) {
    BYTE* mask = image.GetMask();
    const size_t size = static_cast<size_t>(std::max(image.GetMaskSize(), 0));
    // An undeclared mask of zeros would hide the whole picture, so it is made fully opaque.
    if (mask != nullptr && !ReadAlphaIsAlpha(mask, size, 1, declared)) std::fill(mask, mask + size, BYTE{255});
}

bool FourthByteIsAlpha(const CQORImg& image) {
    if (image.GetBitsPerPixel() != qorBpp32 || image.GetImageMemory() == nullptr) return false;
    // 32-bit rows lie one after another, four bytes a pixel.
    const size_t pixels = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight());
    return ReadAlphaIsAlpha(image.GetImageMemory() + 3, pixels, 4, false);
}

void KeepDeclaredFourthBytes(CQORImg& image) {
    if (image.GetBitsPerPixel() != qorBpp32 || !image.IsValid() || image.HasMask() || FourthByteIsAlpha(image)) return;
    // The fourth bytes are all 0 here, which FourthByteIsAlpha does not accept as alpha. Written
    // as a mask, they keep the picture transparent for later readers.
    AttachMaskWritten(image, [&](BYTE* out) { WriteFourthBytes(image, out); });
}

bool AlphaPlaneOf(const CQORImg& image, std::vector<BYTE>& alpha) {
    alpha.clear();
    const int width = image.GetWidth(), height = image.GetHeight();
    const int bits = image.GetBitsPerPixel();
    if (width <= 0 || height <= 0 || image.GetImageMemory() == nullptr) return false;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A mask is used only if it has exactly one byte for each pixel. Otherwise the fourth bytes or
    // the palette decide.
    if (image.HasMask() && image.GetMask() != nullptr && static_cast<size_t>(image.GetMaskSize()) == pixels) {
        alpha.assign(image.GetMask(), image.GetMask() + pixels);
    } else if (bits == qorBpp32) {
        if (!FourthByteIsAlpha(image)) return false;
        alpha.resize(pixels);
        WriteFourthBytes(image, alpha.data());
    } else if (bits == qorBpp1 || bits == qorBpp8) {
        BYTE table[256];
        if (!PaletteAlphaOf(image, table)) return false;
        alpha.resize(pixels);
        WriteIndexAlpha(image, table, alpha.data());
    }
    // A fully opaque plane is reported as no alpha. The test is also true for an empty vector, so
    // a 24-bit picture without a mask returns false as well.
    if (std::all_of(alpha.begin(), alpha.end(), [](BYTE a) { return a == 255; })) alpha.clear();
    return !alpha.empty();
}

}  // namespace QOR
