/*
 * Walks the tagged blocks of a layer record and turns the recognised ones into image properties
 * whose keys start with the caller's prefix. Parse sets source_, length_, key_ and consumed_ and
 * then calls ParseData, so a ParseData must be entered through it. The two container parsers read
 * a header, choose a parser by its key, run it over the block and add the block's length to their
 * own count. A block that cannot be read throws, which ends the whole walk.
 */
#include "codecs/psd_layer_info.h"

#include <cstring>

#include "codecs/byte_order.h"
#include "codecs/source_skip.h"
#include "foundation/text_exception.h"

namespace QOR {

namespace {

// A property key: the prefix followed by the name.
std::string Key(const String& prefix, const char* name) { return prefix.ToStdString() + name; }

// The length test comes first so that memcmp has four bytes to read; a key cut short by a NUL
// matches no known block.
bool KeyIs(const String& key, const char* four) { return key.GetLength() == 4 && memcmp(key.GetText(), four, 4) == 0; }

// The four characters of a key as text (a NUL among them ends it).
String FourCharacters(const unsigned char* p) {
    char text[5] = {static_cast<char>(p[0]), static_cast<char>(p[1]), static_cast<char>(p[2]), static_cast<char>(p[3]),
                    '\0'};
    return String(text);
}

// Runs the parser made for one block, then releases it.
void RunParser(std::shared_ptr<CPSDEffectParser> parser, CQORImg* image, const String& prefix, CDataSource& source,
               const String& key, int length) {
    // The pointer is held by value, so the parser is also destroyed when Parse throws.
    parser->Parse(image, prefix, source, key, length);
}

}  // namespace

int ReadTaggedBlockHeader(CDataSource& source, String& key, int* length) {
    const unsigned char* p = source.ReadBlock(12);
    if (memcmp(p, "8BIM", 4) != 0) {
        // The precision in %.4s is needed because the signature bytes have no terminator of their
        // own.
        ThrowTextExceptionFormat("Signature was '%.4s' instead of 8BIM", reinterpret_cast<const char*>(p));
    }
    // The length after the key is an unsigned 32-bit value, so 0x80000000 and above come out
    // negative; both callers test for that before adding it to their count.
    key = FourCharacters(p + 4);
    *length = static_cast<int>(GetBigEndian32(p + 8));
    return 12;
}

void CPSDEffectParser::Parse(CQORImg* image, const String& prefix, CDataSource& source, const String& key,
                             int length) {
    source_ = &source;
    length_ = length;
    key_ = key;
    consumed_ = 0;
    ParseData(image, prefix);
    // Comparing first keeps a negative length_ from reaching the subtraction and skips nothing for
    // it. A shadow block of 60 bytes, of which 41 were read, has 19 skipped here.
    if (length_ >= consumed_ && length_ - consumed_ > 0) {
        if (!SkipBytes(source, static_cast<int64_t>(length_) - consumed_)) {
            ThrowTextException("Error decoding PSD: Error skipping adjustment layer.");
        }
    }
}

void CPSDAdjustmentLayerParser::ParseData(CQORImg* image, const String& prefix) {
    // Each turn consumes at least the 12 bytes of a block header, so the loop ends.
    while (static_cast<int64_t>(length_) - consumed_ > 11) {
        String key;
        int length = 0;
        // The header counts against the area at once, the block's data only after its parser has
        // run.
        consumed_ += ReadTaggedBlockHeader(*source_, key, &length);
        if (length != 0) {
            std::shared_ptr<CPSDEffectParser> parser;
            if (KeyIs(key, "lrFX")) {
                parser = std::make_shared<CPSDlyFXParser>();
            } else if (KeyIs(key, "iOpa")) {
                parser = std::make_shared<CPSDiOpaParser>();
            } else if (KeyIs(key, "lyid")) {
                parser = std::make_shared<CPSDlyidParser>();
            } else if (KeyIs(key, "lnsr")) {
                parser = std::make_shared<CPSDlnsrParser>();
            } else {
                parser = std::make_shared<CPSDEmptyParser>();
            }
            RunParser(std::move(parser), image, prefix, *source_, key, length);
        }
        // A length beyond what an int counts ends the area.
        if (length < 0 || length > INT32_MAX - consumed_) break;
        // Adds the declared length, not what the parser read, because Parse has already moved the
        // source past the rest of the block. An 8-byte block at the start takes consumed_ from 0
        // to 12 to 20.
        consumed_ += length;
    }
}

void CPSDlyFXParser::ParseData(CQORImg* image, const String& prefix) {
    source_->ReadBlock(4);  // version and effect count, not used
    consumed_ += 4;
    // Goes by the bytes left rather than the stored effect count: fewer than 12 cannot hold
    // another header.
    while (static_cast<int64_t>(length_) - consumed_ > 11) {
        String key;
        int length = 0;
        consumed_ += ReadTaggedBlockHeader(*source_, key, &length);
        if (length != 0) {
            std::shared_ptr<CPSDEffectParser> parser;
            if (KeyIs(key, "dsdw")) {
                // The kind only selects the property names; both shadows share one data layout.
                parser = std::make_shared<CPSDDropShadowParser>(0);
            } else if (KeyIs(key, "isdw")) {
                parser = std::make_shared<CPSDDropShadowParser>(1);
            } else if (KeyIs(key, "oglw")) {
                parser = std::make_shared<CPSDGlowParser>(0);
            } else if (KeyIs(key, "iglw")) {
                parser = std::make_shared<CPSDGlowParser>(1);
            } else if (KeyIs(key, "bevl")) {
                parser = std::make_shared<CPSDBevelParser>();
            } else {
                parser = std::make_shared<CPSDEmptyParser>();
            }
            RunParser(std::move(parser), image, prefix, *source_, key, length);
        }
        // Tested before the addition so the int sum cannot overflow. A negative length made the
        // nested Parse skip nothing, and leaving here lets this parser's own Parse skip the rest
        // of the effects block.
        if (length < 0 || length > INT32_MAX - consumed_) break;
        // With length_ 67 and one 51-byte shadow inside, consumed_ goes 4, 16, 67 and the loop
        // ends.
        consumed_ += length;
    }
}

void CPSDiOpaParser::ParseData(CQORImg* image, const String& prefix) {
    // A block of another size sets no property; as nothing was consumed, Parse skips it whole.
    if (length_ != 4) return;
    // The opacity is the first byte; Parse skips the other three.
    opacity_ = source_->GetNextByte();
    consumed_ += 1;
    image->SetPropertyLong(Key(prefix, "iOpa"), opacity_);
}

void CPSDlyidParser::ParseData(CQORImg* image, const String& prefix) {
    if (length_ != 4) return;
    layerId_ = static_cast<int>(ReadBigEndian32(*source_));
    consumed_ += 4;
    image->SetPropertyLong(Key(prefix, "lyid"), layerId_);
}

void CPSDlnsrParser::ParseData(CQORImg* image, const String& prefix) {
    if (length_ != 4) return;
    nameSource_ = FourCharacters(source_->ReadBlock(4));
    consumed_ += 4;
    image->SetPropertyText(Key(prefix, "lnsr"), nameSource_.GetText());
}

void CPSDDropShadowParser::ParseData(CQORImg* image, const String& prefix) {
    // A block too short for the effect is skipped whole: reading on would take
    // the bytes of the next block.
    if (length_ < kDataLength) return;
    // The whole effect is fetched at once and picked apart by fixed offsets from p. The colour
    // puts the first component lowest: high bytes 255, 128 and 0 give 255 + 128 * 256 = 33023.
    const unsigned char* p = source_->ReadBlock(kDataLength);
    consumed_ += kDataLength;
    version_ = static_cast<int>(GetBigEndian32(p));
    blur_ = GetBigEndian16(p + 4);
    intensity_ = static_cast<int>(GetBigEndian32(p + 8));
    angle_ = GetBigEndian16(p + 12);
    distance_ = static_cast<int>(GetBigEndian32(p + 14));
    // The colour: a colour space word, then 16-bit components; their high bytes.
    color_ = p[22] + p[24] * 256 + p[26] * 65536;
    // Checked before any property is set, so a block with a bad signature leaves no half-recorded
    // shadow.
    if (memcmp(p + 30, "8BIM", 4) != 0) {
        ThrowTextExceptionFormat("Signature was '%.4s' instead of 8BIM", reinterpret_cast<const char*>(p + 30));
    }
    blendKey_ = FourCharacters(p + 34);
    enabled_ = p[38] != 0;
    useGlobalLight_ = p[39] != 0;
    opacity_ = p[40];

    // The kind becomes part of each key: prefix Layer0 and kind 0 give Layer0dsdwBlur.
    const String effect = prefix + String(kind_ == 0 ? "dsdw" : "isdw");
    image->SetPropertyLong(Key(effect, "Blur"), blur_);
    image->SetPropertyLong(Key(effect, "Intensity"), intensity_);
    image->SetPropertyLong(Key(effect, "Angle"), angle_);
    image->SetPropertyLong(Key(effect, "Dist"), distance_);
    image->SetPropertyText(Key(effect, "Blend"), blendKey_.GetText());
    image->SetPropertyLong(Key(effect, "Color"), color_);
    image->SetPropertyLong(Key(effect, "Enabled"), enabled_);
    image->SetPropertyLong(Key(effect, "Opa"), opacity_);
    image->SetPropertyLong(Key(effect, "GlobLight"), useGlobalLight_);
}

// The fields still hold their initial values here, so Enabled is recorded as 1 and the numbers as
// 0 whatever the block stores. consumed_ stays 0, which makes Parse skip all of it.
void CPSDGlowParser::ParseData(CQORImg* image, const String& prefix) {
    const String effect = prefix + String(kind_ == 0 ? "oglw" : "iglw");
    image->SetPropertyLong(Key(effect, "Blur"), blur_);
    image->SetPropertyLong(Key(effect, "Intensity"), intensity_);
    image->SetPropertyText(Key(effect, "Blend"), blendKey_.GetText());
    image->SetPropertyLong(Key(effect, "Enabled"), enabled_);
    image->SetPropertyLong(Key(effect, "Opa"), opacity_);
}

// As with the glows, the recorded values are the members' initial ones, not values from the block.
void CPSDBevelParser::ParseData(CQORImg* image, const String& prefix) {
    const String effect = prefix + String("bevl");
    image->SetPropertyLong(Key(effect, "Angle"), angle_);
    image->SetPropertyLong(Key(effect, "Strength"), strength_);
    image->SetPropertyLong(Key(effect, "Blur"), blur_);
    image->SetPropertyLong(Key(effect, "Style"), style_);
    image->SetPropertyLong(Key(effect, "HighOpa"), highlightOpacity_);
    image->SetPropertyLong(Key(effect, "ShaOpa"), shadowOpacity_);
    image->SetPropertyText(Key(effect, "HighBlend"), highlightBlendKey_.GetText());
    image->SetPropertyText(Key(effect, "ShaBlend"), shadowBlendKey_.GetText());
    image->SetPropertyLong(Key(effect, "Enabled"), enabled_);
    image->SetPropertyLong(Key(effect, "GlobLight"), useGlobalLight_);
    image->SetPropertyLong(Key(effect, "InvUpDown"), upDownInverted_);
}

}  // namespace QOR
