#pragma once
// CExifRead: the Exif data of a JPEG stream (a file or a memory block). It finds
// the first APP1 segment that starts "Exif\0\0" among the segments before the
// first scan (codecs/jpeg_segments.h), copies that segment from its length
// field on into a block of its own, walks the IFDs of its TIFF structure (the
// main chain IFD0, IFD1, ..., the Exif sub-IFD and the interoperability IFD) and
// turns every entry into a CExifEntry with an IFD number, the tag and three texts
// (name, description, value). It also takes the thumbnail the block carries, JPEG
// or uncompressed RGB, into an image of its own.
//
// The block is outside data: every read of it is checked against its length. An
// entry whose value lies outside the block gets an empty value text, an IFD that
// lies outside ends its walk, and the main chain ends at a repeated offset or
// after kMaxChainedIfds IFDs. IFDs and values may share their bytes, so a read
// also has a budget tied to the block's length: a number of entries and of
// text bytes (values, descriptions and the maker notes' copies of the block),
// which the maker notes' reads share. Past it the walks end as they end at an
// IFD outside the block.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "image/data_source.h"
#include "image/global_memory.h"

namespace QOR {

class CQORImg;

// IFD numbers of the entries besides the main chain's 0, 1, 2, ...
constexpr int kExifSubIfdNumber = 255;
constexpr int kInteroperabilityIfdNumber = 256;
constexpr int kMakerNoteIfdNumber = 2000;
constexpr int kReadableUserCommentIfdNumber = 2001;

// Code of the reader's own failures ("No Exif data found!", "'Exif' was not found
// as expected!").
constexpr int kExifReadErrorCode = 6;

class CExifEntry {
public:
    explicit CExifEntry(int ifdNumber) : ifdNumber_(ifdNumber) {}

    void SetTexts(const String& name, const String& description, const String& value);

    int GetIfdNumber() const { return ifdNumber_; }
    void SetIfdNumber(int ifdNumber) { ifdNumber_ = ifdNumber; }
    int GetTag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }
    const String& GetName() const { return name_; }
    const String& GetDescription() const { return description_; }
    const String& GetValue() const { return value_; }
    // The field type and count as stored (0 for an entry made by a describing step).
    int GetType() const { return type_; }
    uint32_t GetCount() const { return count_; }
    void SetTypeAndCount(int type, uint32_t count) {
        type_ = type;
        count_ = count;
    }

private:
    int ifdNumber_;
    int tag_ = 0;
    String name_;
    String description_;
    String value_;
    int type_ = 0;
    uint32_t count_ = 0;
};

class CExifRead {
public:
    // The main chain is cut after this many IFDs.
    static constexpr int kMaxChainedIfds = 256;
    // Longest value text of an ASCII entry (and of BitsPerSample).
    static constexpr int kMaxTextLength = 1023;
    // The budget of a read of a block of n bytes: n / kBytesPerEntry + 16 entries
    // (entries are 12 bytes, and some add one of their own) and
    // kTextBytesPerByte * n + 4096 bytes of text, which no block whose entries and
    // values have bytes of their own comes near.
    static constexpr int kBytesPerEntry = 10;
    static constexpr int kTextBytesPerByte = 32;

    // Over a file, mapped into memory; a file that cannot be opened makes the
    // read fail with the data source's error.
    explicit CExifRead(const char* fileName);
    // Over a caller's memory block, which must outlive the reader's reads.
    CExifRead(const void* data, int size);
    CExifRead(const CExifRead&) = delete;
    CExifRead& operator=(const CExifRead&) = delete;

    // Gives the entry the current tag and its three texts, and records the values
    // the reader needs later. index is the entry's index in the current IFD.
    virtual void Describe(CExifEntry* entry, int index);
    virtual ~CExifRead();

    // 1 when the whole read succeeded, 0 when it failed (GetErrorText says why).
    // Entries read before a failure stay. The source is closed on both ways out.
    int ReadFromJpeg();
    // Reads the whole source as a bare IFD block in byteOrder (0 Intel, 1 Motorola);
    // results as ReadFromJpeg. Used for maker notes.
    int ReadIfdBlock(int byteOrder);

    // Five strings per entry: IFD number, tag, name, description, value.
    void GetEntries(std::vector<std::string>& out) const;
    const std::vector<std::unique_ptr<CExifEntry>>& GetEntryList() const { return entries_; }
    const char* GetErrorText() const { return errorText_.GetText(); }
    // The thumbnail image, made empty on the first call; the reader keeps it.
    CQORImg* GetThumbnail();
    // With 1 the reads leave every thumbnail and maker-note preview alone (for
    // callers that only want the entries); 0 by default.
    void SetSkipThumbnails(int skip) { skipThumbnails_ = skip; }

    // The Orientation of IFD0 (how the main picture is stored, 1 to 8); 0 when
    // the read found none.
    int GetOrientation() const { return orientation_; }

    // The value text of the current entry by its type; empty when its value lies
    // outside the block, out left as it is for an unknown type.
    void FormatValue(String& out);

protected:
    // ---- Block access: false (or 0) outside the block ------------------------------
    bool InBlock(int64_t position, int64_t length) const {
        return position >= 0 && length >= 0 && position <= blockLength_ && length <= blockLength_ - position;
    }
    uint32_t Get16(int64_t position) const;
    uint32_t Get32(int64_t position) const;
    // Block position of the current entry's value offset.
    int64_t ValueOffsetPosition() const { return static_cast<int64_t>(valueWord_) + 8; }
    // The RATIONAL rule: count pairs at the value offset, each "n/d ", whatever
    // the entry's type; the numbers are signed for the signed types (SRATIONAL,
    // SLONG, ...) and unsigned for every other.
    std::string FormatRationals() const;
    // The current entry's bytes: in the value field when count is at most 4, else
    // at the value offset, limited to the block; null (and 0) when they lie outside.
    const unsigned char* ValueBytes(uint32_t* length) const;
    // The value text read as a decimal integer: an optional sign and the digits
    // after it, 0 without any.
    static int64_t LeadingInteger(const char* text);

    // The maker note of the current entry, read by a reader of its kind.
    void ReadMakerNote();
    // As ReadIfdBlock, with the first IFD at block position firstIfd.
    int ReadIfdBlockAt(int byteOrder, int64_t firstIfd);
    // A value as its Exif type defines it: BYTE, SHORT, LONG and RATIONAL are
    // unsigned, SBYTE, SSHORT, SLONG and SRATIONAL signed, the bytes of ASCII and
    // UNDEFINED entries unsigned. An integer has the denominator 1.
    struct Value {
        int64_t numerator = 0;
        int64_t denominator = 1;
    };
    // Value i of the current entry in the block's byte order, from the value
    // field when all count values fit there, else from the value offset; false
    // for types without numbers and for a value outside the field or the block.
    // It does not look at the count: value 0 of an entry of count 0 is what its
    // field holds.
    bool ValueAt(uint32_t i, Value* value) const;
    // The same for the integer types (and the bytes of ASCII and UNDEFINED);
    // false for rationals.
    bool NumberAt(uint32_t i, int64_t* value) const;
    bool FirstNumber(int64_t* value) const;
    // The value text of the word rule: the entry's first value of its type (a
    // byte's, a 16-bit or a 32-bit number, the first rational), empty without
    // values; the value field as a number for types without numbers.
    std::string FirstValueText() const;
    // The readable copy of the current UserComment entry, as an entry of its own.
    void AddReadableUserComment();

    int byteOrder_ = 0;  // 0 Intel, 1 Motorola
    int interoperabilityFlag_ = 0;
    std::vector<unsigned char> block_;  // blockLength_ + 1 bytes, the last one 0
    int ifd0Offset_ = 8;
    int64_t exifSubIfdPosition_ = -1;
    int64_t interoperabilityPosition_ = 0;
    int64_t currentIfdPosition_ = 0;
    int entryCount_ = 0;
    unsigned char field_[4] = {};  // the value field in file order
    int64_t fieldPosition_ = 0;    // its block position
    int tag_ = 0;
    int type_ = 0;
    uint32_t count_ = 0;
    uint32_t valueWord_ = 0;
    uint32_t nextIfdOffset_ = 0;
    int planarConfiguration_ = 0;
    int blockLength_ = 0;
    int ifdNumber_ = 0;
    int entryIndex_ = 0;
    int64_t tiffHeaderPosition_ = 0;  // source position of the TIFF header
    int64_t jpegThumbnailPosition_ = 0;
    CGlobalMemory rgbMemory_;
    int rgbSize_ = 0;
    int rgbWidth_ = 0;
    int rgbHeight_ = 0;
    int64_t stripByteCount_ = 0;
    int64_t stripPosition_ = 0;
    int photometricInterpretation_ = 0;
    CDataSource source_;
    String errorText_;
    std::vector<std::unique_ptr<CExifEntry>> entries_;
    std::unique_ptr<CQORImg> thumbnail_;
    int skipThumbnails_ = 0;
    int orientation_ = 0;

    // What the read may still spend; see the class comment.
    struct Budget {
        int64_t entries = 0;
        int64_t textBytes = 0;
        bool Spent() const { return entries <= 0 || textBytes <= 0; }
    };
    Budget budget_;
    // A maker note's reader: what the main read had left when it began.
    bool hasOuterBudget_ = false;
    Budget outerBudget_;

private:
    // The one reader of typed values: the value of type at block position
    // (false outside the block or for a type without numbers).
    bool ReadValue(int64_t position, int type, Value* value) const;
    void Reset();
    // The budget of a read of blockLength_ bytes (at most the outer one).
    void StartBudget();
    // The offset of the Exif APP1 segment's length field, where its block begins.
    size_t FindExifBlock();
    // The walks of the main chain, the Exif sub-IFD and the interoperability IFD.
    void ReadIfds();
    // Reads entry index of the IFD at the current position; false when it lies
    // outside the block.
    bool ReadEntry(int index);
    void ReadRgbThumbnail();
    void SetThumbnail();
    // The protected region of both reads: runs step, keeps the text of a failure.
    template <typename Step>
    int RunRead(Step step);
    [[noreturn]] static void RaiseError(int code, const char* message);
};

}  // namespace QOR
