#pragma once
// The additional layer information at the end of a Photoshop layer record: tagged
// blocks ("8BIM", a four-letter key, a 32-bit length, the data) read into image
// properties under the layer's key prefix (Layer0, Layer1, ...). Known blocks: the
// fill opacity "iOpa", the layer id "lyid", the name source "lnsr" and the layer
// effects "lrFX" with their drop and inner shadows, outer and inner glows and bevel;
// every other block is skipped.
//
// Each block is read by a parser of the CPSDEffectParser family, made for that
// block, run once through Parse and released. A parser counts the bytes it
// consumed; Parse then skips what the block holds beyond them.

#include <memory>

#include "foundation/string.h"
#include "image/data_source.h"
#include "image/qor_img.h"

namespace QOR {

// Reads a tagged block header: signature (must be "8BIM", else "Signature was
// '%.4s' instead of 8BIM"), key and data length. Returns the 12 bytes consumed.
int ReadTaggedBlockHeader(CDataSource& source, String& key, int* length);

class CPSDEffectParser {
public:
    CPSDEffectParser() = default;
    CPSDEffectParser(const CPSDEffectParser&) = delete;
    CPSDEffectParser& operator=(const CPSDEffectParser&) = delete;
    virtual ~CPSDEffectParser() = default;

    // Reads the block's properties from the data at the source's position.
    virtual void ParseData(CQORImg* image, const String& prefix) = 0;

    // Runs ParseData over a block of length bytes, then skips what it left unread
    // ("Error decoding PSD: Error skipping adjustment layer." when the data ends
    // first). A parse that consumed more than length leaves the position as it is.
    void Parse(CQORImg* image, const String& prefix, CDataSource& source, const String& key, int length);

protected:
    CDataSource* source_ = nullptr;
    int length_ = 0;
    String key_;
    int consumed_ = 0;
};

// The whole additional-information area of one layer: its blocks one by one.
class CPSDAdjustmentLayerParser : public CPSDEffectParser {
public:
    void ParseData(CQORImg* image, const String& prefix) override;
};

// "lrFX": the layer effects, tagged blocks of their own.
class CPSDlyFXParser : public CPSDEffectParser {
public:
    void ParseData(CQORImg* image, const String& prefix) override;
};

// "iOpa": "%siOpa" = the fill opacity byte (blocks of exactly 4 bytes).
class CPSDiOpaParser : public CPSDEffectParser {
public:
    void ParseData(CQORImg* image, const String& prefix) override;

private:
    BYTE opacity_ = 0;
};

// "lyid": "%slyid" = the layer id (blocks of exactly 4 bytes).
class CPSDlyidParser : public CPSDEffectParser {
public:
    void ParseData(CQORImg* image, const String& prefix) override;

private:
    int layerId_ = 0;
};

// "lnsr": "%slnsr" = the name source key as text (blocks of exactly 4 bytes).
class CPSDlnsrParser : public CPSDEffectParser {
public:
    void ParseData(CQORImg* image, const String& prefix) override;

private:
    String nameSource_;
};

// "dsdw" (kind 0) and "isdw" (kind 1): drop and inner shadow.
class CPSDDropShadowParser : public CPSDEffectParser {
public:
    explicit CPSDDropShadowParser(int kind) : kind_(kind) {}
    void ParseData(CQORImg* image, const String& prefix) override;

    // The bytes of effect data the parser reads.
    static constexpr int kDataLength = 41;

private:
    int kind_;
    int version_ = 0;
    int blur_ = 0;
    int intensity_ = 0;
    int angle_ = 0;
    int distance_ = 0;
    int color_ = 0;
    String blendKey_;
    int enabled_ = 1;
    int useGlobalLight_ = 0;
    BYTE opacity_ = 0;
};

// "oglw" (kind 0) and "iglw" (kind 1): outer and inner glow. Only records that
// the effect is there; its data is skipped.
class CPSDGlowParser : public CPSDEffectParser {
public:
    explicit CPSDGlowParser(int kind) : kind_(kind) {}
    void ParseData(CQORImg* image, const String& prefix) override;

private:
    int kind_;
    int blur_ = 0;
    int intensity_ = 0;
    String blendKey_;
    int enabled_ = 1;
    int opacity_ = 0;
};

// "bevl": only records that the bevel is there; its data is skipped.
class CPSDBevelParser : public CPSDEffectParser {
public:
    void ParseData(CQORImg* image, const String& prefix) override;

private:
    int angle_ = 0;
    int strength_ = 0;
    int blur_ = 0;
    String highlightBlendKey_;
    String shadowBlendKey_;
    BYTE style_ = 0;
    BYTE highlightOpacity_ = 0;
    BYTE shadowOpacity_ = 0;
    int enabled_ = 1;
    int useGlobalLight_ = 0;
    int upDownInverted_ = 0;
};

// Any other key: reads nothing; Parse skips the block.
class CPSDEmptyParser : public CPSDEffectParser {
public:
    void ParseData(CQORImg*, const String&) override {}
};

}  // namespace QOR
