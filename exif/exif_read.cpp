/*
 * Reads the Exif data of a JPEG into a list of entries and a thumbnail. ReadFromJpeg copies the
 * segment into block_ and sets the byte order; ReadIfds walks the IFDs, and ReadEntry loads the
 * current entry's fields before Describe, since helpers such as FormatValue work on those fields.
 * Block positions count from the segment's length field, so a TIFF offset becomes a position by
 * adding 8. ReadIfdBlockAt runs the same walk over a bare IFD block. Failures travel as exceptions
 * up to RunRead, which turns them into a result of 0 and an error text.
 */
#include "exif/exif_read.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "codecs/builtin_codecs.h"
#include "codecs/byte_order.h"
#include "codecs/jpeg_segments.h"
#include "foundation/number_parsing.h"
#include "foundation/text_exception.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

constexpr unsigned char kExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};
// The block must hold the length field, the identifier and a TIFF header.
constexpr int kMinimumBlockLength = 16;

// Bytes of one value of an Exif type; 0 for types without numbers.
int TypeSize(int type) {
    // ASCII and UNDEFINED count as one-byte numbers, so ValueAt can read them too; size 0 makes
    // ValueAt and ReadValue return false.
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: return 4;
        case 5: case 10: return 8;
        default: return 0;
    }
}

// SBYTE, SSHORT, SLONG and SRATIONAL.
bool IsSignedType(int type) { return type == 6 || type == 8 || type == 9 || type == 10; }

}  // namespace

void CExifEntry::SetTexts(const String& name, const String& description, const String& value) {
    name_ = name;
    description_ = description;
    value_ = value;
}

CExifRead::CExifRead(const char* fileName) {
    Reset();
    source_.OpenFileMapped(fileName);
}

CExifRead::CExifRead(const void* data, int size) {
    Reset();
    source_.OpenMemory(data, size);
}

CExifRead::~CExifRead() { source_.Close(); }

// Called by the constructors and again by each read. The skip flag, entries, thumbnail image and
// outer budget are left alone, so a SetSkipThumbnails call made between construction and read
// still holds.
void CExifRead::Reset() {
    errorText_ = String("");
    byteOrder_ = 0;
    interoperabilityFlag_ = 0;
    ifd0Offset_ = 8;
    exifSubIfdPosition_ = -1;
    interoperabilityPosition_ = 0;
    currentIfdPosition_ = 0;
    entryCount_ = 0;
    fieldPosition_ = 0;
    std::fill(std::begin(field_), std::end(field_), 0);
    tag_ = 0;
    type_ = 0;
    count_ = 0;
    nextIfdOffset_ = 0;
    planarConfiguration_ = 0;
    blockLength_ = 0;
    ifdNumber_ = 0;
    tiffHeaderPosition_ = 0;
    jpegThumbnailPosition_ = 0;
    rgbMemory_.Free();
    rgbSize_ = rgbWidth_ = rgbHeight_ = 0;
    stripPosition_ = 0;
    photometricInterpretation_ = 0;
    stripByteCount_ = 0;
    orientation_ = 0;
}

void CExifRead::RaiseError(int code, const char* message) {
    char text[1024];
    snprintf(text, sizeof text, "CExifRead error: %s", message);
    ThrowTextException(code, text);
}

template <typename Step>
int CExifRead::RunRead(Step step) {
    int result = 1;
    try {
        step();
    } catch (const CTextException& e) {
        errorText_ = String(e.GetText());
        result = 0;
    } catch (...) {
        errorText_ = String("Can't read exif properties!");
        result = 0;
    }
    // Both handlers swallow their exception, so this runs after a failure too. Whatever needs the
    // source, such as loading a thumbnail, therefore has to happen inside step.
    source_.Close();
    return result;
}

// ---- Block access --------------------------------------------------------------

uint32_t CExifRead::Get16(int64_t position) const {
    if (!InBlock(position, 2)) return 0;
    const unsigned char* p = block_.data() + position;
    // The bytes 01 12 give 0x0112 (274) in Motorola order and 0x1201 in Intel order.
    return byteOrder_ == 1 ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
}

uint32_t CExifRead::Get32(int64_t position) const {
    if (!InBlock(position, 4)) return 0;
    const unsigned char* p = block_.data() + position;
    if (byteOrder_ == 1)
        return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | p[3];
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

const unsigned char* CExifRead::ValueBytes(uint32_t* length) const {
    // The count is taken as a number of bytes whatever the type, which suits ASCII and UNDEFINED.
    // With a count of 100 and 30 bytes left in the block, the caller gets a length of 30.
    if (count_ <= 4) {
        *length = count_;
        return field_;
    }
    const int64_t position = ValueOffsetPosition();
    if (!InBlock(position, 1)) {
        *length = 0;
        return nullptr;
    }
    *length = static_cast<uint32_t>(std::min<int64_t>(count_, blockLength_ - position));
    return block_.data() + position;
}

std::string CExifRead::FormatRationals() const {
    std::string text;
    const int64_t position = ValueOffsetPosition();
    // Room for one pair is required here, so the division below works on at least 8 bytes. A count
    // of 3 with 20 bytes left gives 20 / 8 = 2 pairs.
    if (count_ == 0 || !InBlock(position, 8)) return text;
    const int pairType = IsSignedType(type_) ? 10 : 5;
    const int64_t pairs = std::min<int64_t>(count_, (blockLength_ - position) / 8);
    Value pair;
    for (int64_t i = 0; i < pairs && ReadValue(position + 8 * i, pairType, &pair); ++i)
        text += std::to_string(pair.numerator) + "/" + std::to_string(pair.denominator) + " ";
    return text;
}

int64_t CExifRead::LeadingInteger(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Every value a typed reader gives fits; longer digit runs stop growing.
    constexpr int64_t kLimit = int64_t{1} << 40;
    int64_t value = 0;
    // Clamping at each step keeps the next value * 10 + 9 far below the int64_t limit, so a digit
    // run of any length cannot overflow.
    for (; *p >= '0' && *p <= '9'; ++p) value = std::min<int64_t>(value * 10 + (*p - '0'), kLimit);
    return negative ? -value : value;
}

bool CExifRead::ReadValue(int64_t position, int type, Value* value) const {
    const int size = TypeSize(type);
    if (size == 0 || !InBlock(position, size)) return false;
    const bool isSigned = IsSignedType(type);
    auto word = [&](int64_t at) -> int64_t {
        const uint32_t w = Get32(at);
        // The word 0xFFFFFFFF becomes -1 for a signed type and 4294967295 for an unsigned one;
        // int64_t holds both.
        return isSigned ? int64_t{static_cast<int32_t>(w)} : int64_t{w};
    };
    value->denominator = 1;
    switch (size) {
        case 1: {
            const unsigned char byte = block_[position];
            value->numerator = isSigned ? int64_t{static_cast<int8_t>(byte)} : int64_t{byte};
            break;
        }
        case 2: {
            const uint32_t half = Get16(position);
            value->numerator = isSigned ? int64_t{static_cast<int16_t>(half)} : int64_t{half};
            break;
        }
        case 4: value->numerator = word(position); break;
        default:
            value->numerator = word(position);
            value->denominator = word(position + 4);
            break;
    }
    return true;
}

bool CExifRead::ValueAt(uint32_t i, Value* value) const {
    const int size = TypeSize(type_);
    if (size == 0) return false;
    // Values that do not fit in the value field lie at the value offset.
    const bool inField = int64_t{count_} * size <= 4;
    // Stops a read past the four field bytes: with one SHORT, index 1 still ends at byte 4, but
    // index 2 would end at byte 6. The products are 64-bit because a large count times the size
    // could wrap in 32 bits and look small enough for the field.
    if (inField && int64_t{size} * (int64_t{i} + 1) > 4) return false;
    // Two SHORTs (4 bytes) are read from the field at offsets 0 and 2; three (6 bytes) are read
    // from the value offset at 0, 2 and 4.
    const int64_t position = (inField ? fieldPosition_ : ValueOffsetPosition()) + int64_t{size} * i;
    return ReadValue(position, type_, value);
}

bool CExifRead::NumberAt(uint32_t i, int64_t* value) const {
    Value v;
    // Rationals are refused because the numerator alone would pass for the whole value.
    if (type_ == 5 || type_ == 10 || !ValueAt(i, &v)) return false;
    *value = v.numerator;
    return true;
}

bool CExifRead::FirstNumber(int64_t* value) const { return NumberAt(0, value); }

std::string CExifRead::FirstValueText() const {
    int64_t value = 0;
    switch (type_) {
        case 5:
        case 10: {
            Value first;
            if (count_ == 0 || !ValueAt(0, &first)) return "";
            return std::to_string(first.numerator) + "/" + std::to_string(first.denominator) + " ";
        }
        case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9:
            // The count is tested here because ValueAt ignores it and would return the field's
            // content for an entry of count 0.
            return count_ > 0 && FirstNumber(&value) ? std::to_string(value) : "";
        default:
            // A type without numbers of its own: the value field as it stands.
            return std::to_string(static_cast<int32_t>(valueWord_));
    }
}

void CExifRead::FormatValue(String& out) {
    int64_t value = 0;
    switch (type_) {
        case 1:
        case 6:
        case 3:
        case 8:
        case 4:
        case 9:
            // The first number is shown (nothing when it lies outside the block).
            if (!FirstNumber(&value)) break;
            out = String(std::to_string(value).c_str());
            return;
        case 5:
        case 10:
            out = String(FormatRationals());
            return;
        case 2: {
            uint32_t length = 0;
            const unsigned char* bytes = ValueBytes(&length);
            length = std::min<uint32_t>(length, kMaxTextLength);
            // The text ends at the first zero byte or at the length, so "ABC" stored with its
            // terminator and a count of 4 gives three characters. The null test comes first, so no
            // arithmetic is done on a null pointer.
            const unsigned char* end = bytes ? std::find(bytes, bytes + length, 0) : bytes;
            out = String(bytes ? std::string(reinterpret_cast<const char*>(bytes), end - bytes) : std::string());
            return;
        }
        case 7: {
            uint32_t length = 0;
            const unsigned char* bytes = ValueBytes(&length);
            out = bytes && length > 0 ? FormatHexString(bytes, static_cast<int>(length), 0) : String("");
            return;
        }
        default: return;
    }
    // Reached only by the integer types when their first number cannot be read; the other cases
    // have returned by now.
    out = String("");
}

// ---- Reading ----------------------------------------------------------------------

size_t CExifRead::FindExifBlock() {
    // The first APP1 segment before the first scan whose data starts with the Exif
    // identifier; other APP1 segments (XMP) are passed over. The segments are
    // walked by their lengths, so bytes inside one are never taken for a marker.
    const int mode = source_.GetMode();
    // The walk needs the whole source as one span of memory, so any other mode, or an empty
    // source, ends the read here.
    if ((mode != CDataSource::ModeMemory && mode != CDataSource::ModeMappedFile) || source_.GetMemorySize() <= 0)
        CDataSource::ThrowEndOfData();
    const unsigned char* data = source_.GetMemory();
    CJpegSegmentWalker walker(data, static_cast<size_t>(source_.GetMemorySize()));
    JpegSegment segment;
    while (walker.Next(segment)) {
        if (segment.marker == 0xE1 && segment.StartsWith(data, kExifIdentifier, sizeof kExifIdentifier)) {
            // The marker takes two bytes, so this is the segment's length field. RaiseError below
            // does not return, which is why the function has no final return.
            return segment.markerAt + 2;
        }
    }
    RaiseError(kExifReadErrorCode, "No Exif data found!");
}

void CExifRead::StartBudget() {
    // Needs blockLength_ to be set. A block of 1000 bytes gets 1000 / 10 + 16 = 116 entries and 32
    // * 1000 + 4096 = 36096 text bytes, or less when the outer budget has less left.
    budget_.entries = blockLength_ / kBytesPerEntry + 16;
    budget_.textBytes = int64_t{kTextBytesPerByte} * blockLength_ + 4096;
    if (hasOuterBudget_) {
        budget_.entries = std::min(budget_.entries, outerBudget_.entries);
        budget_.textBytes = std::min(budget_.textBytes, outerBudget_.textBytes);
    }
}

bool CExifRead::ReadEntry(int index) {
    // An IFD is a 2-byte entry count followed by 12-byte entries: entry 3 of an IFD at 16 lies at
    // 16 + 2 + 36 = 54.
    const int64_t position = currentIfdPosition_ + 2 + 12 * static_cast<int64_t>(index);
    if (!InBlock(position, 12) || budget_.Spent()) return false;
    tag_ = static_cast<int>(Get16(position));
    type_ = static_cast<int>(Get16(position + 2));
    count_ = Get32(position + 4);
    valueWord_ = Get32(position + 8);
    fieldPosition_ = position + 8;
    // field_ keeps the raw bytes in file order, while valueWord_ holds the same four bytes swapped
    // to a number.
    std::copy(block_.data() + fieldPosition_, block_.data() + fieldPosition_ + 4, field_);
    const size_t first = entries_.size();
    entries_.push_back(std::make_unique<CExifEntry>(ifdNumber_));
    // Describe may append to entries_ and make the vector reallocate. The pointer stays valid,
    // because the vector holds owning pointers and the entry itself does not move.
    CExifEntry* entry = entries_.back().get();
    entry->SetTypeAndCount(type_, count_);
    Describe(entry, index);
    // The entry and those its description added (a readable comment, a maker
    // note's entries) are charged together.
    for (size_t i = first; i < entries_.size(); ++i) {
        const CExifEntry& added = *entries_[i];
        // The charge follows the work, so one entry may take the budget below zero; the Spent test
        // then refuses the next one.
        budget_.entries -= 1;
        budget_.textBytes -= added.GetName().GetLength() + added.GetDescription().GetLength() +
                             added.GetValue().GetLength();
    }
    return true;
}

void CExifRead::ReadIfds() {
    // The main chain: IFD0, IFD1, ... until a zero offset, a position outside the
    // block, an IFD seen before or kMaxChainedIfds IFDs.
    std::unordered_set<int64_t> seen;
    ifdNumber_ = 0;
    while (ifdNumber_ < kMaxChainedIfds && InBlock(currentIfdPosition_, 2) &&
           seen.insert(currentIfdPosition_).second) {
        entryCount_ = static_cast<int>(Get16(currentIfdPosition_));
        int i = 0;
        while (i < entryCount_ && ReadEntry(i)) ++i;
        // ReadEntry refused an entry, so the IFD is cut short or the budget is gone. The main
        // chain stops, but the walks below still get their turn.
        if (i < entryCount_) break;
        // The next IFD's offset follows the last entry: an IFD at 16 with 10 entries has it at 16
        // + 2 + 120 = 138.
        const int64_t nextPosition = currentIfdPosition_ + 2 + 12 * static_cast<int64_t>(entryCount_);
        if (!InBlock(nextPosition, 4)) break;
        nextIfdOffset_ = Get32(nextPosition);
        if (nextIfdOffset_ == 0) break;
        currentIfdPosition_ = static_cast<int64_t>(nextIfdOffset_) + 8;
        ++ifdNumber_;
    }

    // The Exif sub-IFD, once. Each entry is read at the sub-IFD position as it
    // stands then (an ExifOffset entry inside it moves the rest, and one that
    // points outside the block ends the walk).
    ifdNumber_ = kExifSubIfdNumber;
    // The position stays at -1 until an entry sets it, and InBlock refuses negative positions, so
    // a block without a sub-IFD gives zero entries.
    entryCount_ = InBlock(exifSubIfdPosition_, 2) ? static_cast<int>(Get16(exifSubIfdPosition_)) : 0;
    for (int i = 0; i < entryCount_; ++i) {
        currentIfdPosition_ = exifSubIfdPosition_;
        if (!ReadEntry(i)) break;
    }

    // The flag is needed because the default position 0 lies inside the block and would be walked
    // as an IFD.
    if (interoperabilityFlag_) {
        ifdNumber_ = kInteroperabilityIfdNumber;
        entryCount_ = InBlock(interoperabilityPosition_, 2) ? static_cast<int>(Get16(interoperabilityPosition_)) : 0;
        for (int i = 0; i < entryCount_; ++i) {
            currentIfdPosition_ = interoperabilityPosition_;
            if (!ReadEntry(i)) break;
        }
    }
}

int CExifRead::ReadFromJpeg() {
    return RunRead([this] {
        Reset();
        // The block: the segment's length field, the identifier, then the TIFF
        // header and what it leads to.
        const size_t at = FindExifBlock();
        // JPEG segment lengths are big-endian whatever byte order the TIFF data uses. The length
        // includes its own two bytes, which is why the copy starts at the length field.
        blockLength_ = static_cast<int>(GetBigEndian16(source_.GetMemory() + at));
        if (blockLength_ < kMinimumBlockLength) RaiseError(kExifReadErrorCode, "'Exif' was not found as expected!");
        // With the APP1 marker at 2, at is 4 and the header lies at 4 + 2 + 6 = 12 in the source,
        // which is position 8 in the block.
        tiffHeaderPosition_ = static_cast<int64_t>(at + 2 + sizeof kExifIdentifier);
        source_.Seek(static_cast<int32_t>(at), 0);
        block_.assign(static_cast<size_t>(blockLength_) + 1, 0);
        const unsigned char* bytes = source_.ReadBlock(blockLength_);
        std::copy(bytes, bytes + blockLength_, block_.begin());
        StartBudget();

        // This has to come before the first Get32. Anything but "MM" keeps the Intel order that
        // Reset left.
        if (block_[8] == 'M' && block_[9] == 'M') byteOrder_ = 1;
        ifd0Offset_ = static_cast<int>(Get32(12));
        // The first IFD's offset sits 4 bytes into the TIFF header, at 8 + 4 = 12. The usual
        // offset of 8 leads to block position 16.
        currentIfdPosition_ = static_cast<int64_t>(Get32(12)) + 8;
        ReadIfds();
        // The order matters: this fills rgbMemory_, which SetThumbnail turns into an image when
        // there is no JPEG thumbnail.
        ReadRgbThumbnail();
        SetThumbnail();
    });
}

int CExifRead::ReadIfdBlock(int byteOrder) { return ReadIfdBlockAt(byteOrder, 0); }

int CExifRead::ReadIfdBlockAt(int byteOrder, int64_t firstIfd) {
    return RunRead([this, byteOrder, firstIfd] {
        Reset();
        // Set after Reset, which would clear both values. firstIfd is used as a plain block
        // position, while offsets found inside the block still have 8 added.
        byteOrder_ = byteOrder;
        currentIfdPosition_ = firstIfd;
        const int size = source_.GetSize();
        if (size <= 0) CDataSource::ThrowEndOfData();
        source_.Seek(0, 0);
        block_.assign(static_cast<size_t>(size) + 1, 0);
        const unsigned char* bytes = source_.ReadBlock(size);
        std::copy(bytes, bytes + size, block_.begin());
        blockLength_ = size;
        StartBudget();
        ReadIfds();
        ReadRgbThumbnail();
    });
}

// ---- Thumbnails ------------------------------------------------------------------

void CExifRead::ReadRgbThumbnail() {
    if (skipThumbnails_ || photometricInterpretation_ != 2 || stripPosition_ == 0 || rgbWidth_ <= 0 ||
        rgbHeight_ <= 0)
        return;
    // Widened before multiplying, so large dimensions cannot overflow. A 160 by 120 picture needs
    // 57600 bytes, and any other strip byte count leaves the thumbnail out without an error.
    const int64_t bytes = static_cast<int64_t>(rgbWidth_) * rgbHeight_ * 3;
    if (stripByteCount_ != bytes || bytes > INT32_MAX) return;
    // Nothing is allocated for pixels the source does not hold.
    const int64_t size = source_.GetSize();
    // stripPosition_ is a position in the source, not in block_. Comparing with size -
    // stripPosition_ avoids a sum that might overflow.
    if (stripPosition_ < 0 || stripPosition_ > size || bytes > size - stripPosition_) CDataSource::ThrowEndOfData();
    rgbSize_ = static_cast<int>(bytes);
    rgbMemory_.Alloc(Platform::GPTR, rgbSize_);
    if (!source_.Seek(static_cast<int32_t>(stripPosition_), 0)) CDataSource::ThrowEndOfData();
    const unsigned char* pixels = source_.ReadBlock(rgbSize_);
    std::copy(pixels, pixels + rgbSize_, static_cast<unsigned char*>(rgbMemory_.GetData()));
}

void CExifRead::SetThumbnail() {
    if (skipThumbnails_) return;
    CQORImg* thumbnail = GetThumbnail();
    // An image already in place is kept. Otherwise a JPEG thumbnail is preferred, and the RGB
    // pixels serve only when no JPEG position was recorded.
    if (thumbnail->IsValid()) return;
    if (jpegThumbnailPosition_ > 0) {
        RegisterBuiltInCodecs();
        if (source_.GetMode() == CDataSource::ModeMemory) {
            // A position past the end leaves the thumbnail empty and the read still succeeds,
            // unlike the throw below, which makes the whole read return 0.
            if (jpegThumbnailPosition_ < source_.GetMemorySize())
                thumbnail->LoadFromMemory(source_.GetMemory() + jpegThumbnailPosition_,
                                          source_.GetMemorySize() - static_cast<int>(jpegThumbnailPosition_), 255);
        } else if (jpegThumbnailPosition_ <= INT32_MAX) {
            // A mapped file is loaded again by name from the thumbnail's position, which has to
            // fit in an int.
            thumbnail->LoadFromFileAt(source_.GetFileName().c_str(), 0, static_cast<int>(jpegThumbnailPosition_));
        } else {
            CDataSource::ThrowEndOfData();
        }
        return;
    }
    if (rgbMemory_.GetData() != nullptr) {
        thumbnail->Attach(rgbMemory_, rgbSize_, rgbWidth_, rgbHeight_, 24);
        rgbSize_ = 0;
    }
}

CQORImg* CExifRead::GetThumbnail() {
    // Created on demand, so the result is not null even when no thumbnail was found; callers test
    // IsValid instead.
    if (!thumbnail_) thumbnail_ = std::make_unique<CQORImg>(nullptr);
    return thumbnail_.get();
}

void CExifRead::GetEntries(std::vector<std::string>& out) const {
    // Earlier content of out is dropped. Entry n starts at index 5 * n, so the tag of entry 2 is
    // string 11.
    out.clear();
    out.reserve(entries_.size() * 5);
    char number[16];
    for (const auto& entry : entries_) {
        snprintf(number, sizeof number, "%d", entry->GetIfdNumber());
        out.emplace_back(number);
        snprintf(number, sizeof number, "%d", entry->GetTag());
        out.emplace_back(number);
        out.push_back(entry->GetName().ToStdString());
        out.push_back(entry->GetDescription().ToStdString());
        out.push_back(entry->GetValue().ToStdString());
    }
}

}  // namespace QOR
