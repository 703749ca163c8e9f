#include "exif/exif_orientation.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "exif/exif_read.h"

namespace QOR {

namespace {

// A file read forward through a buffer of 64 KB blocks.
class CBlockReader {
public:
    explicit CBlockReader(const char* fileName) : file_(fopen(fileName, "rb")) {}
    ~CBlockReader() {
        if (file_ != nullptr) fclose(file_);
    }
    CBlockReader(const CBlockReader&) = delete;
    CBlockReader& operator=(const CBlockReader&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // The next byte, or -1 at the end of the file.
    int Next() {
        if (at_ == end_ && !Refill()) return -1;
        return buffer_[at_++];
    }
    // Passes over n bytes, seeking past those not yet read.
    bool Skip(size_t n) {
        if (n <= end_ - at_) {
            at_ += n;
            return true;
        }
        n -= end_ - at_;
        at_ = end_ = 0;
        return fseeko(file_, static_cast<off_t>(n), SEEK_CUR) == 0;
    }
    // Appends n bytes to out; false when the file ends first.
    bool Read(size_t n, std::string& out) {
        while (n > 0) {
            if (at_ == end_ && !Refill()) return false;
            const size_t take = std::min(n, end_ - at_);
            out.append(reinterpret_cast<const char*>(buffer_ + at_), take);
            at_ += take;
            n -= take;
        }
        return true;
    }

private:
    bool Refill() {
        at_ = 0;
        end_ = fread(buffer_, 1, sizeof buffer_, file_);
        return end_ > 0;
    }

    FILE* file_;
    unsigned char buffer_[65536];
    size_t at_ = 0, end_ = 0;
};

// SOI and the file's Exif APP1 segment, found by walking the segments before the
// first scan: no Exif block lies in or after the compressed data, and a photo
// without one is not read to its end. False when there is none.
bool FindExifSegment(const char* fileName, std::string& segment) {
    CBlockReader file(fileName);
    if (!file.IsOpen()) return false;
    // SOI within the first 256 bytes, as the Exif reader looks for it.
    int scanned = 0, c = 0;
    for (;;) {
        if (scanned >= 256 || (c = file.Next()) < 0) return false;
        ++scanned;
        if (c != 0xFF) continue;
        if ((c = file.Next()) < 0) return false;
        ++scanned;
        if (c == 0xD8) break;
    }
    for (;;) {
        // Bytes before a marker are passed over, as decoders do, and so is fill.
        while ((c = file.Next()) >= 0 && c != 0xFF) {
        }
        while (c == 0xFF) c = file.Next();
        if (c < 0 || c == 0xDA || c == 0xD9) return false;  // end, first scan, EOI
        // Markers without a length, and a stuffed FF, which is none.
        if ((c >= 0xD0 && c <= 0xD8) || c == 0x01 || c == 0x00) continue;
        const int high = file.Next(), low = file.Next();
        if (low < 0) return false;
        const size_t length = (static_cast<size_t>(high) << 8) | static_cast<size_t>(low);
        if (length < 2) return false;
        if (c != 0xE1) {
            if (!file.Skip(length - 2)) return false;
            continue;
        }
        std::string body;
        if (!file.Read(length - 2, body)) return false;
        if (body.compare(0, 6, std::string("Exif\0\0", 6)) != 0) continue;  // XMP and others
        segment = std::string("\xFF\xD8\xFF\xE1", 4) + static_cast<char>(high) + static_cast<char>(low) + body;
        return true;
    }
}

}  // namespace

int ReadExifOrientation(const char* fileName) {
    std::string segment;
    if (!FindExifSegment(fileName, segment)) return 1;
    CExifRead reader(segment.data(), static_cast<int>(segment.size()));
    reader.SetSkipThumbnails(1);
    reader.ReadFromJpeg();
    // A damaged block still gives what was read before the damage.
    const int orientation = reader.GetOrientation();
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

}  // namespace QOR
