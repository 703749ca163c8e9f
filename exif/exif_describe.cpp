// The reader's tag table: name, description and value text of every tag it knows,
// and the values the reader records for its own later steps.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "exif/exif_read.h"
#include "platform/wide_text.h"

namespace QOR {

namespace {

// A text from a printf format, as the reader's texts are formed.
template <typename... Args>
std::string Printf(const char* format, Args... args) {
    // The buffer bounds the result at 1023 characters, and longer text is cut off there. The
    // string is rebuilt from a C text, so a zero byte printed through "%c" also ends it.
    char text[1024];
    snprintf(text, sizeof text, format, args...);
    return text;
}

// One row of a lookup table. The text is held as a bare pointer, so it has to outlive the table;
// the tables below are static and use string literals.
struct Meaning {
    int n;
    const char* text;
};

// The text of n in the table, else other formatted with n ("%lld" stands for n).
template <size_t N>
std::string MeaningOf(const Meaning (&table)[N], int64_t n, const char* other) {
    // A plain scan in which the first matching row wins. The rows need no order, and gaps between
    // the numbers are fine.
    for (const Meaning& m : table)
        if (m.n == n) return m.text;
    // The cast matches "%lld" whatever int64_t is on the platform. Compression 5, which has no
    // row, gives "5=Vendor Unique Number"; a fallback without a conversion, such as "undefined" or
    // "", comes out unchanged.
    return Printf(other, static_cast<long long>(n));
}

// n as a decimal number.
std::string Decimal(int64_t n) { return std::to_string(n); }

// n as an int, values beyond one kept at its ends.
int ToInt(int64_t n) { return static_cast<int>(std::clamp<int64_t>(n, INT_MIN, INT_MAX)); }

// A null result makes Describe leave the entry without texts, so a tag has to be listed here
// before any rule for it takes effect. Names are not unique: 37387 and 41483 are both
// "FlashEnergy", and 33422 and 41730 both "CFAPattern", so a name cannot be mapped back to one
// tag.
const char* NameOf(int tag) {
    switch (tag) {
        case 1: return "InteroperabilityIndex";
        case 2: return "InteroperabilityVersion";
        case 254: return "NewSubfileType";
        case 255: return "SubfileType";
        case 256: return "ImageWidth";
        case 257: return "ImageLength";
        case 258: return "BitsPerSample";
        case 259: return "Compression";
        case 262: return "PhotometricInterpretation";
        case 270: return "ImageDescription";
        case 271: return "Make";
        case 272: return "Model";
        case 273: return "StripOffsets";
        case 274: return "Orientation";
        case 277: return "SamplesPerPixel";
        case 278: return "RowsPerStrip";
        case 279: return "StripByteCounts";
        case 282: return "XResolution";
        case 283: return "YResolution";
        case 284: return "PlanarConfiguration";
        case 296: return "ResolutionUnit";
        case 301: return "TransferFunction";
        case 305: return "Software";
        case 306: return "DateTime";
        case 315: return "Artist";
        case 317: return "Predictor";
        case 318: return "WhitePoint";
        case 319: return "PrimaryChromaticities";
        case 322: return "TileWidth";
        case 323: return "TileLength";
        case 324: return "TileOffsets";
        case 325: return "TileByteCounts";
        case 330: return "SubIFDs";
        case 347: return "JPEGTables";
        case 513: return "JpegIFOffset";
        case 514: return "JpegIFByteCount";
        case 529: return "YCbCrCoefficients";
        case 530: return "YCbCrSubSampling";
        case 531: return "YCbCrPositioning";
        case 532: return "ReferenceBlackWhite";
        case 33421: return "CFARepeatPatternDim";
        case 33422: return "CFAPattern";
        case 33423: return "BatteryLevel";
        case 33432: return "Copyright";
        case 33434: return "ExposureTime";
        case 33437: return "FNumber";
        case 33723: return "IPTC/NAA";
        case 34665: return "ExifOffset";
        case 34675: return "InterColorProfile";
        case 34850: return "ExposureProgram";
        case 34852: return "SpectralSensitivity";
        case 34853: return "GPSInfo";
        case 34855: return "ISOSpeedRatings";
        case 34856: return "OECF";
        case 34857: return "Interlace";
        case 34858: return "TimeZoneOffset";
        case 34859: return "SelfTimerMode";
        case 36864: return "ExifVersion";
        case 36867: return "DateTimeOriginal";
        case 36868: return "DateTimeDigitized";
        case 37121: return "ComponentConfiguration";
        case 37122: return "CompressedBitsPerPixel";
        case 37377: return "ShutterSpeedValue";
        case 37378: return "ApertureValue";
        case 37379: return "BrightnessValue";
        case 37380: return "ExposureBiasValue";
        case 37381: return "MaxApertureValue";
        case 37382: return "SubjectDistance";
        case 37383: return "MeteringMode";
        case 37384: return "LightSource";
        case 37385: return "Flash";
        case 37386: return "FocalLength";
        case 37387: return "FlashEnergy";
        case 37388: return "SpatialFrequencyResponse";
        case 37389: return "Noise";
        case 37393: return "ImageNumber";
        case 37394: return "SecurityClassification";
        case 37395: return "ImageHistory";
        case 37396: return "SubjectLocation";
        case 37397: return "ExposureIndex";
        case 37398: return "TIFF/EPStandardID";
        case 37500: return "MakerNote";
        case 37510: return "UserComment";
        case 37520: return "SubSecTime";
        case 37521: return "SubSecTimeOriginal";
        case 37522: return "SubSecTimeDigitized";
        case 40960: return "FlashPixVersion";
        case 40961: return "ColorSpace";
        case 40962: return "ExifImageWidth";
        case 40963: return "ExifImageHeight";
        case 40964: return "RelatedSoundFile";
        case 40965: return "ExifInteroperabilityOffset";
        case 41483: return "FlashEnergy";
        case 41484: return "SpatialFrequencyResponse";
        case 41486: return "FocalPlaneXResolution";
        case 41487: return "FocalPlaneYResolution";
        case 41488: return "FocalPlaneResolutionUnit";
        case 41492: return "SubjectLocation";
        case 41493: return "ExposureIndex";
        case 41495: return "SensingMethod";
        case 41728: return "FileSource";
        case 41729: return "SceneType";
        case 41730: return "CFAPattern";
        default: return nullptr;
    }
}

// How Describe fills the value text in its first pass: by FormatValue, by FormatRationals, by
// FirstValueText, or not at all, which leaves the work to the tag's own case in the second pass.
enum class Rule { Format, Rationals, Word, Special };

// Keep these lists apart from the cases of Describe's second switch. A tag named in NameOf but
// missing both here and there ends up with a name and an empty value, because the default is
// Special.
Rule RuleOf(int tag) {
    switch (tag) {
        case 256: case 257: case 270: case 271: case 272: case 279: case 301: case 305: case 306: case 315:
        case 33432: case 34852: case 36867: case 36868: case 37395: case 37520: case 37521: case 37522:
        case 40962: case 40963: case 40964:
            return Rule::Format;
        case 282: case 283: case 318: case 319: case 529: case 532: case 33423: case 33434: case 33437:
        case 37122: case 37377: case 37378: case 37379: case 37380: case 37381: case 37382: case 37386:
        case 37387: case 37397: case 41483: case 41486: case 41487: case 41493:
            return Rule::Rationals;
        case 255: case 317: case 322: case 323: case 324: case 325: case 330: case 347: case 513: case 514:
        case 33422: case 34675: case 34856: case 34859: case 37388: case 37389: case 37393: case 37398:
        case 41484: case 41728: case 41729: case 41730:
            return Rule::Word;
        default:
            return Rule::Special;
    }
}

// The four bytes as characters in a "[%c.%c.%c.%c]" text, which ends at the
// first zero byte as a formatted C text does.
std::string VersionText(const unsigned char* bytes, bool asNumbers) {
    return asNumbers ? Printf("[%d.%d.%d.%d]", bytes[0], bytes[1], bytes[2], bytes[3])
                     : Printf("[%c.%c.%c.%c]", bytes[0], bytes[1], bytes[2], bytes[3]);
}

}  // namespace

// Fills one entry from the reader's current state (tag_, type_, count_, field_, valueWord_ and the
// positions), which must already describe that entry. The general rule runs first, then the tag's
// own case, then the texts are stored, and last the values needed for later steps are copied into
// members, some of them parsed back from the finished value text.
void CExifRead::Describe(CExifEntry* entry, int index) {
    entryIndex_ = index;
    entry->SetTag(tag_);
    const char* name = NameOf(tag_);
    // An unknown tag keeps its number but gets no texts, and none of the values kept at the end of
    // this method change.
    if (name == nullptr) return;

    std::string description, value;
    String formatted;
    // Sets value as a side effect and returns it, so a case can look up its description from
    // format().c_str() and have the value text filled by the same call. The text is cleared first,
    // so a repeated call starts afresh.
    auto format = [&]() -> const std::string& {
        formatted = String("");
        FormatValue(formatted);
        value = formatted.ToStdString();
        return value;
    };
    // Value i of the entry as its type defines it (a byte, a 16-bit or a 32-bit
    // number in the block's byte order, signed for the signed types); 0 past the
    // count or outside the block.
    auto number = [&](uint32_t i) -> int64_t {
        int64_t n = 0;
        // The count is tested first, so padding beyond the entry's values is never read as a
        // value. A result of 0 can therefore mean either a stored zero or a value that could not
        // be read; callers that must tell them apart check count_ themselves.
        return i < count_ && NumberAt(i, &n) ? n : 0;
    };
    // The entry's first values (no more than most) joined by separator: an entry
    // of fewer values shows fewer, never the padding of its value field.
    auto numbers = [&](uint32_t most, const char* separator) {
        std::string text;
        // With most 2 and separator ", ", the values 200 and 100 give "200, 100", a single 200
        // gives "200", and an entry with a count of zero gives an empty text.
        for (uint32_t i = 0; i < std::min(count_, most); ++i) text += (i > 0 ? separator : "") + Decimal(number(i));
        return text;
    };
    // First pass. Special leaves value empty, and it stays empty for tags whose own case sets only
    // a description, such as 254 and 284.
    switch (RuleOf(tag_)) {
        case Rule::Format: format(); break;
        case Rule::Rationals: value = FormatRationals(); break;
        case Rule::Word: value = FirstValueText(); break;
        case Rule::Special: break;
    }

    // Second pass, for the tags that RuleOf calls Special. These cases may assume that value is
    // still empty and must call format() themselves when they want the formatted text.
    switch (tag_) {
        // ---- Meaning of the formatted value -------------------------------------
        case 259: {
            static const Meaning table[] = {{1, "no compression"}, {6, "JPEG compression"}, {7, "TIFF/JPEG compression"}};
            // The number is read back from the formatted text, not from the field. Value keeps
            // that text, and the meaning goes into the description.
            description = MeaningOf(table, LeadingInteger(format().c_str()), "%lld=Vendor Unique Number");
            break;
        }
        case 262: {
            static const Meaning table[] = {{1, "BlackIsZero"}, {2, "RGB"}, {6, "YCbCr color space"}, {32803, "CFA"}};
            description = MeaningOf(table, LeadingInteger(format().c_str()), "%lld=Vendor Unique Number");
            break;
        }
        case 277: {
            // 1 and 3 stand for themselves so that they escape the vendor wording; 4 samples would
            // be described as "4=Vendor Unique Number".
            static const Meaning table[] = {{1, "1"}, {3, "3"}};
            description = MeaningOf(table, LeadingInteger(format().c_str()), "%lld=Vendor Unique Number");
            break;
        }
        case 34850: {
            static const Meaning table[] = {{1, "manual control"},
                                            {2, "program normal"},
                                            {3, "aperture priority"},
                                            {4, "shutter priority"},
                                            {5, "program creative (slow program)"},
                                            {6, "program action(high-speed program)"},
                                            {7, "portrait mode"},
                                            {8, "landscape mode"}};
            description = MeaningOf(table, LeadingInteger(format().c_str()), "%lld");
            break;
        }
        case 37383: {
            static const Meaning table[] = {
                {1, "average"}, {2, "center weighted average"}, {3, "spot"}, {4, "multi-spot"}, {5, "multi-segment"}};
            description = MeaningOf(table, LeadingInteger(format().c_str()), "%lld");
            break;
        }
        case 37384: {
            static const Meaning table[] = {
                {0, "auto"}, {1, "daylight"}, {2, "fluorescent"}, {3, "tungsten"}, {10, "flash"}};
            description = MeaningOf(table, LeadingInteger(format().c_str()), "%lld");
            break;
        }
        case 37385: {
            static const Meaning table[] = {{0, "flash was not used"}, {1, "flash was used"}};
            description = MeaningOf(table, LeadingInteger(format().c_str()), "%lld");
            break;
        }
        case 41488: {
            static const Meaning table[] = {{1, "no-unit"}, {2, "inch"}, {3, "centimeter"}};
            description = MeaningOf(table, LeadingInteger(format().c_str()), "%lld");
            break;
        }
        case 41495: {
            static const Meaning table[] = {{2, "one chip color area sensor"}};
            description = MeaningOf(table, LeadingInteger(format().c_str()), "%lld");
            break;
        }

        // ---- Value chosen by the entry's first value (or its first two) ---------------
        case 274: {
            static const Meaning table[] = {
                {1, "upper left"}, {3, "lower right"}, {6, "upper right"}, {8, "lower left"}, {9, "undefined"}};
            value = MeaningOf(table, number(0), "%lld");
            break;
        }
        case 296: {
            static const Meaning table[] = {{1, "no unit"}, {2, "inch"}, {3, "centimeter"}};
            // The fallback depends on the byte order: unit 5 shows as "undefined" when byteOrder_
            // is 1 and as "5" otherwise.
            value = MeaningOf(table, number(0), byteOrder_ == 1 ? "undefined" : "%lld");
            break;
        }
        case 531: {
            static const Meaning table[] = {{1, "center of pixel array"}, {2, "the datum point"}};
            value = MeaningOf(table, number(0), "%lld");
            break;
        }
        case 530: {
            static const Meaning widths[] = {
                {1, "ImageWidth of this chroma image is equal to the ImageWidth of the associated luma image"},
                {2, "ImageWidth of this chroma image is half the ImageWidth of the associated luma image"},
                {4, "ImageWidth of this chroma image is one-quarter the ImageWidth of the associated luma image"}};
            static const Meaning heights[] = {
                {1, "ImageLength (height) of this chroma image is equal to the ImageLength of the associated luma "
                    "image"},
                {2, "ImageLength (height) of this chroma image is half the ImageLength of the associated luma image"},
                {4, "ImageLength (height) of this chroma image is one-quarter the ImageLength of the associated "
                    "luma image"}};
            value = MeaningOf(widths, number(0), "%lld");
            // The second sentence is added only when a second value exists. Without this test a
            // one-value entry would read a 0 that is not there and append it to the width text.
            if (count_ >= 2) value += MeaningOf(heights, number(1), "%lld");
            break;
        }
        case 34857: {
            const int64_t s = number(0);
            // The tests run upwards and each relies on the ones before it, so their order matters.
            // 130 passes the first six and becomes "130=vertical field 2-127, horizontal field 2";
            // negative numbers and those above 16383 are shown bare.
            if (s < 0) value = Decimal(s);
            else if (s == 0) value = "0=non-interlaced (progressive scan)";
            else if (s == 1) value = "1=vertical field 1, horizontal field 1 (video field 1, \"odd\" lines)";
            else if (s == 2) value = "2=vertical field 2, horizontal field 1 (video field 2, \"even\" lines)";
            else if (s <= 127) value = Decimal(s) + "=vertical field 3-127, horizontal field 1";
            else if (s == 128) value = "128=vertical field 1, horizontal field 2";
            else if (s <= 255) value = Decimal(s) + "=vertical field 2-127, horizontal field 2";
            else if (s <= 16383) value = Decimal(s) + "=vertical field 1-127, horizontal field 3-127";
            else value = Decimal(s);
            break;
        }

        // ---- Rows of their own ----------------------------------------------------
        // The identifier and the versions are characters in file order, whatever
        // the byte order of the block.
        case 1: {
            // The search stops at the field's four bytes, so an identifier that fills them without
            // a zero is taken whole, and "R98" followed by a zero gives three characters.
            const unsigned char* end = std::find(field_, field_ + 4, 0);
            value.assign(reinterpret_cast<const char*>(field_), end - field_);
            break;
        }
        case 2: value = VersionText(field_, false); break;
        case 254:
            description = number(0) == 0   ? "indicates main image\""
                          : number(0) == 1 ? "indicates thumbnail\""
                                           : Decimal(number(0));
            break;
        case 258: {
            // The low byte of each 16-bit value, joined by ","; the text stops short
            // of kMaxTextLength.
            const int64_t position = count_ <= 2 ? -1 : ValueOffsetPosition();
            // Two 16-bit values fit in the four-byte field itself, which position -1 marks. Longer
            // lists lie at an offset, where only the whole values between it and the block's end
            // count as available; an offset outside the block yields none, whatever count the
            // entry claims.
            const int64_t available = count_ <= 2 ? count_ : InBlock(position, 0) ? (blockLength_ - position) / 2 : 0;
            const int64_t count = std::min<int64_t>(count_, available);
            for (int64_t i = 0; i < count; ++i) {
                const uint32_t v = Get16((position < 0 ? fieldPosition_ : position) + 2 * i);
                // This local hides the number lambda for the rest of the loop body.
                const std::string number = (i > 0 ? "," : "") + Printf("%d", static_cast<int>(v & 0xFF));
                // The length is tested with the separator and digits together, so the list is cut
                // between values and never inside one.
                if (value.size() + number.size() > static_cast<size_t>(kMaxTextLength)) break;
                value += number;
            }
            break;
        }
        case 273:
            format();
            // Depends on planarConfiguration_ being 1 or 2 already when this entry is described.
            // Tag 284 sets it below, so the order of the entries decides whether the count
            // appears. With offset text "8" and one strip the value becomes "8, 1".
            if (planarConfiguration_ == 1 || planarConfiguration_ == 2) {
                value += ", " + Decimal(count_);
                description = planarConfiguration_ == 1 ? "StripsPerImage" : "SamplesPerPixel * StripsPerImage";
            }
            break;
        case 278:
            format();
            description =
                "Note that the number of StripsPerImage equals floor ((ImageLength + RowsPerStrip - 1) / RowsPerStrip)";
            break;
        case 284:
            description = number(0) == 1 ? "chunky format" : number(0) == 2 ? "planer" : Decimal(number(0));
            break;
        case 33421:
            value = numbers(2, ", ");
            description = "CFARepeatRows, CFARepeatCols";
            break;
        case 33723:
            // Type 2 is TIFF's ASCII, shown as text. For other types only the raw value word is
            // shown; "%4x" pads with blanks, not zeros, so 0xEA prints as "0x  ea".
            if (type_ == 2) format();
            else value = Printf("0x%4x", valueWord_);
            break;
        case 34665: value = Printf("0x%4x", valueWord_); break;
        case 34853:
            value = Printf("0x%4x", valueWord_);
            description = "place to find more GPS info, more code needs to be written to decode this data";
            break;
        case 34855: {
            value = numbers(2, ",");
            description = "CCD sensitivity equivalent to Ag-Hr film speedrate";
            break;
        }
        case 34858: {
            // Hours, signed where the type is (SSHORT, SBYTE).
            value = numbers(2, ", ");
            description = "Time Zone Offset (in hours) of DateTimeOriginal tag-value relative to Greenwich Mean Time";
            break;
        }
        case 36864:
        case 40960: value = VersionText(field_, false); break;
        case 37121: value = VersionText(field_, true); break;
        case 40965: {
            const unsigned char word[4] = {static_cast<unsigned char>(valueWord_ >> 24),
                                           static_cast<unsigned char>(valueWord_ >> 16),
                                           static_cast<unsigned char>(valueWord_ >> 8),
                                           static_cast<unsigned char>(valueWord_)};
            value = VersionText(word, true);
            break;
        }
        case 37394: {
            const char letter = static_cast<char>(number(0));
            // A zero letter leaves the value empty instead of storing a string that holds one zero
            // character.
            if (letter != 0) value.assign(1, letter);
            static const Meaning table[] = {
                {'C', "C=Confidential"}, {'R', "R=Restricted"}, {'S', "S=Secret"}, {'T', "T=Top Secret"}, {'U', "U=Unrestricted"}};
            description = MeaningOf(table, number(0), "");
            // The empty fallback above marks a letter without a row, which then describes itself:
            // "X" gets the description "X". A zero letter still gives an empty description, since
            // the formatted text ends at once.
            if (description.empty()) description = Printf("%c", letter);
            break;
        }
        case 37396:
        case 41492:
            // The entry's count gives the form: a point, a circle (its diameter)
            // or a rectangle (its width and height), whatever values it holds.
            value = numbers(4, ", ");
            description = "column number, row number";
            // The description follows the full count, while the value shows at most four numbers.
            // An entry of one value still gets the wording for a point.
            if (count_ == 3) {
                description += ", diameter of circle";
            } else if (count_ >= 4) {
                description += ", width, heigth";
            }
            break;
        case 40961: value = Decimal(number(0)); break;
        case 37500:
            ReadMakerNote();
            format();
            break;
        case 37510:
            // Appends a second entry to entries_ before this one has its texts. The list holds
            // pointers, so its growth does not move the entry being filled here.
            AddReadableUserComment();
            format();
            break;
        default: break;
    }
    // Texts are stored only after both passes, when name, description and value are final.
    entry->SetTexts(String(name), String(description), String(value));

    // Values the reader keeps for its own later steps; later IFDs overwrite them.
    switch (tag_) {
        case 256: rgbWidth_ = ToInt(LeadingInteger(value.c_str())); break;
        case 257: rgbHeight_ = ToInt(LeadingInteger(value.c_str())); break;
        case 262: photometricInterpretation_ = ToInt(LeadingInteger(value.c_str())); break;
        // Parsing the leading integer skips the strip count that tag 273 may have appended: "8, 1"
        // still yields 8. Adding the TIFF header's position turns the offset into a position on
        // the same base as that header; with the header at 12 the strip is at 20.
        case 273: stripPosition_ = tiffHeaderPosition_ + LeadingInteger(value.c_str()); break;
        case 279: stripByteCount_ = LeadingInteger(value.c_str()); break;
        case 274:
            // Only IFD 0 sets the orientation, so an orientation entry in another IFD cannot
            // replace it.
            if (ifdNumber_ == 0) orientation_ = ToInt(number(0));
            break;
        case 284: planarConfiguration_ = ToInt(number(0)); break;
        // Takes the raw value word, not the text, and is relative to the TIFF header like the
        // strip position above.
        case 513: jpegThumbnailPosition_ = tiffHeaderPosition_ + valueWord_; break;
        // Widened to 64 bits before the addition, so a large offset from the file cannot wrap
        // round. The result is the offset plus 8 and does not include tiffHeaderPosition_, unlike
        // the strip and thumbnail positions; 26 is kept as 34.
        case 34665: exifSubIfdPosition_ = static_cast<int64_t>(valueWord_) + 8; break;
        case 40965:
            interoperabilityPosition_ = static_cast<int64_t>(valueWord_) + 8;
            interoperabilityFlag_ = 1;
            break;
        default: break;
    }
}

// Decodes the comment by the character code in its first eight bytes and appends the plain text as
// an entry of its own, leaving the original entry to its caller. Comments too short, outside the
// block or in another character code add nothing.
void CExifRead::AddReadableUserComment() {
    // Eight bytes or fewer hold no text after the character code. Beyond eight the data cannot fit
    // the four-byte field, so the value is read as an offset.
    if (count_ <= 8) return;
    const int64_t position = ValueOffsetPosition();
    // Must come before the pointer below is formed, because the offset comes from the file. It
    // covers the character code only; the text's length is limited separately.
    if (!InBlock(position, 8)) return;
    // The comment's bytes after its 8-byte character code, within the count and
    // the block.
    const unsigned char* code = block_.data() + position;
    // The claimed count is capped by what the block holds. A count of 100 with 60 bytes left after
    // the offset gives 52 bytes of text, not 92.
    const int64_t textLength = std::min<int64_t>(static_cast<int64_t>(count_) - 8, blockLength_ - position - 8);
    const unsigned char* text = code + 8;
    // The code is padded with zeros, so it is cut at the first one, or at eight bytes if there is
    // none. The comparisons below are exact and depend on upper case.
    const std::string codeText(reinterpret_cast<const char*>(code), std::find(code, code + 8, 0) - code);
    std::string readable;
    if (codeText == "ASCII") {
        // The text ends at its first zero byte, at the length limit or at the end of the data,
        // whichever comes first.
        const int64_t length = std::min<int64_t>(textLength, kMaxTextLength);
        readable.assign(reinterpret_cast<const char*>(text), std::find(text, text + length, 0) - text);
    } else if (codeText == "UNICODE") {
        // UTF-16 in the block's byte order.
        std::u16string wide;
        // Needs two whole bytes for each unit, so an odd last byte is dropped: seven bytes give
        // three units.
        for (int64_t i = 0; i + 1 < textLength; i += 2) {
            const char16_t c = static_cast<char16_t>(Get16(position + 8 + i));
            if (c == 0) break;
            wide.push_back(c);
        }
        // A failed conversion discards any partial output, but the entry is still added, with an
        // empty value.
        if (!Platform::WideCharToThreadCodePage(wide.data(), wide.size(), &readable)) readable.clear();
    } else {
        return;
    }
    auto entry = std::make_unique<CExifEntry>(kReadableUserCommentIfdNumber);
    // Shares its tag with the original comment; the separate IFD number and the name
    // "UserCommentReadable" tell the two apart.
    entry->SetTag(37510);
    entry->SetTexts(String("UserCommentReadable"), String(""), String(readable));
    entries_.push_back(std::move(entry));
}

}  // namespace QOR
