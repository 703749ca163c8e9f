// Enhanced and Windows metafile objects: reading, checking and writing their bytes.

#include <cstdio>
#include <mutex>
#include <set>
#include <fstream>
#include <iterator>

#include "platform/drawing/metafile_internal.h"
#include "platform/file_replacement.h"
#include "platform/picture_size.h"

namespace QOR::Platform {

namespace {

// Turns metafile bytes into heap objects and back. A file is read whole into memory and takes the
// same parsing route as bytes handed in directly; enhanced metafiles are split into records, while
// Windows metafiles stay one byte block. Constructors and destructors keep a locked set of live
// addresses, which the delete functions consult before they free a handle. The parser and the
// assembler both leave a header record first and an end record last, and the header readers rely
// on that when they take the front record without a check.
constexpr size_t kHeaderMinimum = 88;  // the header record without its extensions
constexpr size_t kMaxFileBytes = size_t{1} << 30;

// Appends to out, so the caller passes an empty vector. After a failure out may still hold the
// part that was read.
bool ReadWholeFile(const char* fileName, std::vector<uint8_t>* out) {
    if (fileName == nullptr || *fileName == 0) return false;
    std::FILE* f = std::fopen(fileName, "rb");
    if (f == nullptr) return false;
    bool ok = true;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Tested before the append, so out never grows past the limit; the limit also keeps the
        // size within the unsigned parameter that GetMetaFileA passes on.
        if (out->size() + n > kMaxFileBytes) {
            ok = false;
            break;
        }
        out->insert(out->end(), buffer, buffer + n);
    }
    // fread answers 0 both at the end of the file and on an error; only ferror tells a complete
    // read from a broken one.
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    return ok;
}

// A Windows metafile's header: type 1 or 2, header size 9 words.
bool IsWinMetaFileHeader(const uint8_t* data, size_t size) {
    if (size < 18) return false;
    uint16_t type = Get16(data), headerWords = Get16(data + 2);
    return (type == 1 || type == 2) && headerWords == 9;
}

}  // namespace

namespace {

// Allocated once and never freed, so a metafile destroyed during program exit can still lock it,
// whatever the order in which statics are torn down.
std::mutex& LiveMetafilesLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
// Holds the addresses of both kinds of metafile. Touch it only while holding LiveMetafilesLock.
std::set<const void*>& LiveMetafiles() {
    static auto* live = new std::set<const void*>;
    return *live;
}
void Live(const void* object, bool alive) {
    std::lock_guard<std::mutex> guard(LiveMetafilesLock());
    if (alive)
        LiveMetafiles().insert(object);
    else
        LiveMetafiles().erase(object);
}
// Looks the address up without dereferencing it, so a handle that was already deleted can be asked
// about.
bool IsLive(const void* object) {
    if (object == nullptr) return false;
    std::lock_guard<std::mutex> guard(LiveMetafilesLock());
    return LiveMetafiles().count(object) != 0;
}

}  // namespace

EnhMetaFileObject::EnhMetaFileObject() { Live(this, true); }
// A copy has its own address and must register itself; otherwise DeleteEnhMetaFile would refuse
// it.
EnhMetaFileObject::EnhMetaFileObject(const EnhMetaFileObject& other) : records(other.records) { Live(this, true); }
EnhMetaFileObject::~EnhMetaFileObject() { Live(this, false); }
WinMetaFileObject::WinMetaFileObject() { Live(this, true); }
WinMetaFileObject::~WinMetaFileObject() { Live(this, false); }

bool IsEnhMetaFile(HENHMETAFILE metafile) { return IsLive(metafile); }
bool IsWinMetaFile(HMETAFILE metafile) { return IsLive(metafile); }

ENHMETAHEADER EnhMetaFileObject::Header() const {
    ENHMETAHEADER h{};
    const std::vector<uint8_t>& b = records.front().bytes;
    // A header record may be shorter or longer than the structure. With an 88-byte record the last
    // 20 bytes of h keep their zeros; a description behind the fixed fields is not copied.
    std::memcpy(&h, b.data(), std::min(b.size(), sizeof h));
    return h;
}

std::vector<uint8_t> EnhMetaFileObject::Serialize() const {
    std::vector<uint8_t> out;
    for (const EmfRecord& r : records) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    return out;
}

// Copies the bytes it keeps, so data may be freed afterwards. The caller owns the result and ends
// it with DeleteEnhMetaFile.
HENHMETAFILE ParseEnhMetaFile(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kHeaderMinimum) return nullptr;
    uint32_t headerSize = Get32(data + 4);
    // The signature lies at 40, behind type, size and two 16-byte rectangles. These checks on the
    // header's size also guarantee that the loop below accepts the first record, so records is
    // never empty.
    if (Get32(data) != EMR_HEADER || Get32(data + 40) != ENHMETA_SIGNATURE || headerSize < kHeaderMinimum ||
        headerSize > size || headerSize % 4 != 0)
        return nullptr;
    auto* emf = new EnhMetaFileObject;
    size_t at = 0;
    bool ended = false;
    while (at + 8 <= size) {
        uint32_t type = Get32(data + at), length = Get32(data + at + 4);
        // A length below 8 could not cover the record's own head, and a length of 0 would keep the
        // loop in place. Comparing with size - at cannot wrap, since the loop condition keeps at
        // below size.
        if (length < 8 || length % 4 != 0 || length > size - at) break;
        emf->records.push_back(EmfRecord{type, std::vector<uint8_t>(data + at, data + at + length)});
        at += length;
        if (type == EMR_EOF) {
            ended = true;
            break;
        }
    }
    // Data that stops early keeps its good records and gets a bare 8-byte end record, so the last
    // record is EMR_EOF in either case.
    if (!ended) emf->records.push_back(RecordBuilder(EMR_EOF).Finish());
    return emf;
}

HENHMETAFILE AssembleEnhMetaFile(std::vector<EmfRecord> body, const RECT& bounds, const RECT& frame,
                                 SIZEL devicePixels, SIZEL deviceMillimetres, unsigned handles,
                                 const std::u16string& description) {
    RecordBuilder eof(EMR_EOF);
    eof.Put32(0);   // palette entries
    eof.Put32(16);  // their offset
    eof.Put32(20);  // this record's size, again
    // The end record must join body before the header is built, because the record count and the
    // byte total below include it.
    body.push_back(eof.Finish());

    RecordBuilder h(EMR_HEADER);
    h.PutRect(bounds);
    h.PutRect(frame);
    h.Put32(ENHMETA_SIGNATURE);
    h.Put32(0x10000);
    // The offset is 48 here: 8 bytes of head, 32 of rectangles, 4 of signature and 4 of version.
    const size_t bytesAt = h.Size();
    h.Put32(0);  // nBytes, patched below
    // One more than body, for the header itself.
    h.Put32(static_cast<uint32_t>(body.size() + 1));
    h.Put16(std::min(handles, 0xFFFFu));
    h.Put16(0);
    h.Put32(description.empty() ? 0 : static_cast<uint32_t>(description.size()));
    // The fixed fields end at 108, where the description's characters are appended; adding or
    // removing a field above them moves this offset.
    h.Put32(description.empty() ? 0 : 108);
    h.Put32(0);
    h.PutS32(devicePixels.cx);
    h.PutS32(devicePixels.cy);
    h.PutS32(deviceMillimetres.cx);
    h.PutS32(deviceMillimetres.cy);
    h.Put32(0);
    h.Put32(0);
    h.Put32(0);
    h.PutS32(deviceMillimetres.cx * 1000);
    h.PutS32(deviceMillimetres.cy * 1000);
    for (char16_t c : description) h.Put16(c);
    // Finish pads to 4 bytes: a description of 5 characters gives 118 bytes, stored as 120. The
    // total has to be summed after this.
    EmfRecord header = h.Finish();

    size_t total = header.bytes.size();
    for (const EmfRecord& r : body) total += r.bytes.size();
    // The builder has given its bytes away, so the total is written into the finished record,
    // lowest byte first.
    for (int i = 0; i < 4; ++i) header.bytes[bytesAt + i] = static_cast<uint8_t>(total >> (8 * i));

    auto* emf = new EnhMetaFileObject;
    emf->records.reserve(body.size() + 1);
    emf->records.push_back(std::move(header));
    for (EmfRecord& r : body) emf->records.push_back(std::move(r));
    return emf;
}

// Available vouches only for the header proper; the colour table and pixel sizes are results that
// the caller measures against its own data. Both outputs may be set even when the answer is false.
bool DibSizes(const uint8_t* header, size_t available, unsigned usage, size_t* headerSize, size_t* bitsSize) {
    if (available < 40) return false;
    uint32_t size = Get32(header);
    if (size < 40 || size > available) return false;
    int64_t width = GetS32(header + 4), height = GetS32(header + 8);
    uint16_t bits = Get16(header + 14);
    uint32_t compression = Get32(header + 16), sizeImage = Get32(header + 20), used = Get32(header + 32);
    // A negative height is accepted and counted by its magnitude. The limits keep the size
    // arithmetic far inside 64 bits: 2^20 rows of 2^20 pixels at 32 bits come to 2^42 bytes.
    if (width <= 0 || height == 0 || height == INT32_MIN || width > 0x100000 || std::llabs(height) > 0x100000)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // With 8 bits, used = 16 gives 16 entries, while 0 or anything from 256 up gives the full 256.
    // Deeper pixels have no table unless used names 1 to 256 entries.
    uint64_t colours = bits <= 8 ? (used != 0 && used < (1u << bits) ? used : (1u << bits)) : 0;
    if (bits > 8 && used != 0 && used <= 256) colours = used;
    uint64_t table = colours * (usage == DIB_PAL_COLORS ? 2 : 4);
    // Only the 40-byte header keeps its masks behind it, so larger headers add nothing here.
    if (compression == 3 && size == 40) table += 12;  // BI_BITFIELDS masks
    uint64_t rows = static_cast<uint64_t>(std::llabs(height));
    // For other compressions the size cannot be worked out from the dimensions, so the header's
    // own figure is taken.
    const uint64_t pixels = compression == 0 || compression == 3
                                ? static_cast<uint64_t>(PictureBytes(width, static_cast<int64_t>(rows), bits, 4))
                                : sizeImage;
    *headerSize = static_cast<size_t>(size + table);
    *bitsSize = static_cast<size_t>(pixels);
    return pixels <= (uint64_t{1} << 31) && table <= 4096;
}

HENHMETAFILE GetEnhMetaFileA(const char* fileName) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(fileName, &bytes)) return nullptr;
    return ParseEnhMetaFile(bytes.data(), bytes.size());
}

HENHMETAFILE SetEnhMetaFileBits(unsigned size, const uint8_t* data) { return ParseEnhMetaFile(data, size); }

unsigned GetEnhMetaFileBits(HENHMETAFILE metafile, unsigned size, uint8_t* data) {
    if (metafile == nullptr) return 0;
    std::vector<uint8_t> bytes = metafile->Serialize();
    if (data == nullptr) return static_cast<unsigned>(bytes.size());
    // All or nothing: a buffer that is too small is left untouched.
    if (size < bytes.size()) return 0;
    std::memcpy(data, bytes.data(), bytes.size());
    return static_cast<unsigned>(bytes.size());
}

unsigned GetEnhMetaFileHeader(HENHMETAFILE metafile, unsigned size, ENHMETAHEADER* header) {
    if (metafile == nullptr) return 0;
    const std::vector<uint8_t>& b = metafile->records.front().bytes;
    size_t recordSize = std::min(b.size(), sizeof(ENHMETAHEADER));
    if (header == nullptr) return static_cast<unsigned>(recordSize);
    if (size < kHeaderMinimum) return 0;
    size_t n = std::min<size_t>(size, recordSize);
    // Clears what the record cannot fill: with size 100 and an 88-byte header record, bytes 88 to
    // 99 become zero and the answer is 88.
    std::memset(static_cast<void*>(header), 0, std::min<size_t>(size, sizeof(ENHMETAHEADER)));
    std::memcpy(header, b.data(), n);
    return static_cast<unsigned>(n);
}

HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE metafile, const char* fileName) {
    if (metafile == nullptr) return nullptr;
    auto* copy = new EnhMetaFileObject(*metafile);
    if (fileName == nullptr) return copy;
    const std::vector<uint8_t> bytes = copy->Serialize();
    // A failed write leaves the file as it was.
    if (!WriteReplacingFile(fileName, {{bytes.data(), bytes.size()}})) {
        // The caller gets null and could not free the copy, so it is released here.
        delete copy;
        return nullptr;
    }
    return copy;
}

bool DeleteEnhMetaFile(HENHMETAFILE metafile) {
    // The lookup releases the lock before the delete, which it must, because the destructor takes
    // the same non-recursive mutex.
    if (!IsEnhMetaFile(metafile)) return false;
    delete metafile;
    return true;
}

HMETAFILE SetMetaFileBitsEx(unsigned size, const uint8_t* data) {
    // Only the 18-byte header is checked; the records are stored as they come. A placeable header
    // in front fails this test, so callers strip its 22 bytes first.
    if (data == nullptr || !IsWinMetaFileHeader(data, size)) return nullptr;
    auto* wmf = new WinMetaFileObject;
    wmf->bytes.assign(data, data + size);
    return wmf;
}

HMETAFILE GetMetaFileA(const char* fileName) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(fileName, &bytes)) return nullptr;
    return SetMetaFileBitsEx(static_cast<unsigned>(bytes.size()), bytes.data());
}

unsigned GetMetaFileBitsEx(HMETAFILE metafile, unsigned size, uint8_t* data) {
    if (metafile == nullptr) return 0;
    if (data == nullptr) return static_cast<unsigned>(metafile->bytes.size());
    if (size < metafile->bytes.size()) return 0;
    std::memcpy(data, metafile->bytes.data(), metafile->bytes.size());
    return static_cast<unsigned>(metafile->bytes.size());
}

bool DeleteMetaFile(HMETAFILE metafile) {
    if (!IsWinMetaFile(metafile)) return false;
    delete metafile;
    return true;
}

bool ReadPlaceableHeader(const uint8_t* data, size_t size, PlaceableMetaHeader* header) {
    // On false, header is left unchanged.
    if (data == nullptr || size < 22 || Get32(data) != PLACEABLE_METAFILE_KEY) return false;
    header->left = GetS16(data + 6);
    header->top = GetS16(data + 8);
    header->right = GetS16(data + 10);
    header->bottom = GetS16(data + 12);
    header->unitsPerInch = Get16(data + 14);
    return true;
}

std::vector<uint8_t> MakePlaceableHeader(const PlaceableMetaHeader& header) {
    // Bytes 4 to 5 and 16 to 19 are not written below and stay zero.
    std::vector<uint8_t> out(22, 0);
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0, PLACEABLE_METAFILE_KEY & 0xFFFF);
    put16(2, PLACEABLE_METAFILE_KEY >> 16);
    put16(6, static_cast<uint16_t>(header.left));
    put16(8, static_cast<uint16_t>(header.top));
    put16(10, static_cast<uint16_t>(header.right));
    put16(12, static_cast<uint16_t>(header.bottom));
    put16(14, header.unitsPerInch);
    uint16_t sum = 0;
    // XORs the ten words before the checksum, so it must follow every other field. With all fields
    // zero only the key counts: 0xCDD7 ^ 0x9AC6 = 0x5711.
    for (size_t i = 0; i < 20; i += 2) sum ^= Get16(out.data() + i);
    put16(20, sum);
    return out;
}

}  // namespace QOR::Platform
