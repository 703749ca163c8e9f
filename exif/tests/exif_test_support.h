#pragma once
// Exif blocks for the reader's tests: a small TIFF writer in either byte order
// with IFDs, out-of-line values and pointers to other IFDs or data blobs, the
// JPEG stream (SOI, the APP1 segment, a trailer) around it, and a small JPEG of
// the library's encoder.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "image/qor_img.h"

namespace exif_test {

using Bytes = std::string;

struct Entry {
    enum Kind { Data, IfdPointer, BlobPointer, RawWord };
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Kind kind = Data;
    Bytes data;        // Data: the value's bytes in the file's byte order
    int target = 0;    // IfdPointer / BlobPointer: index of the IFD or blob
    uint32_t word = 0; // RawWord: the value field as a number
};

class TiffBuilder {
public:
    // offsetBias is added to every offset written (the header's IFD0 offset too).
    explicit TiffBuilder(bool motorola, int offsetBias = 0) : motorola_(motorola), bias_(offsetBias) {}

    std::string U16(uint32_t v) const {
        return motorola_ ? Bytes{char(v >> 8), char(v)} : Bytes{char(v), char(v >> 8)};
    }
    std::string U32(uint32_t v) const {
        return motorola_ ? U16(v >> 16) + U16(v & 0xFFFF) : U16(v & 0xFFFF) + U16(v >> 16);
    }

    Entry Ascii(uint16_t tag, const std::string& text) const {
        return {tag, 2, static_cast<uint32_t>(text.size() + 1), Entry::Data, text + std::string(1, '\0')};
    }
    Entry Short(uint16_t tag, std::vector<uint32_t> values) const {
        Bytes data;
        for (uint32_t v : values) data += U16(v);
        return {tag, 3, static_cast<uint32_t>(values.size()), Entry::Data, data};
    }
    Entry Long(uint16_t tag, std::vector<uint32_t> values) const {
        Bytes data;
        for (uint32_t v : values) data += U32(v);
        return {tag, 4, static_cast<uint32_t>(values.size()), Entry::Data, data};
    }
    // Numerators and denominators as 32-bit words: -1 and 4294967295 write the same.
    Entry Rational(uint16_t tag, std::vector<std::pair<int64_t, int64_t>> values, uint16_t type = 5) const {
        Bytes data;
        for (auto [n, d] : values) data += U32(static_cast<uint32_t>(n)) + U32(static_cast<uint32_t>(d));
        return {tag, type, static_cast<uint32_t>(values.size()), Entry::Data, data};
    }
    Entry Undefined(uint16_t tag, const Bytes& bytes, uint16_t type = 7) const {
        return {tag, type, static_cast<uint32_t>(bytes.size()), Entry::Data, bytes};
    }
    // A LONG pointing at IFD index (ExifOffset 34665, 40965) or blob index (513).
    Entry ToIfd(uint16_t tag, int ifd) const { return {tag, 4, 1, Entry::IfdPointer, {}, ifd}; }
    Entry ToBlob(uint16_t tag, int blob) const { return {tag, 4, 1, Entry::BlobPointer, {}, blob}; }
    // Any type and count with the value field given as a number.
    Entry Raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t word) const {
        return {tag, type, count, Entry::RawWord, {}, 0, word};
    }

    // IFDs added with chained true form the main chain in the order added.
    int AddIfd(std::vector<Entry> entries, bool chained) {
        ifds_.push_back({std::move(entries), chained});
        return static_cast<int>(ifds_.size()) - 1;
    }
    int AddBlob(const Bytes& bytes) {
        blobs_.push_back(bytes);
        return static_cast<int>(blobs_.size()) - 1;
    }

    // The TIFF structure: header, IFDs with their out-of-line values, blobs.
    Bytes Build() const {
        std::vector<uint32_t> ifdAt, blobAt;
        uint32_t at = 8;
        for (const Ifd& ifd : ifds_) {
            ifdAt.push_back(at);
            at += 2 + 12 * static_cast<uint32_t>(ifd.entries.size()) + 4;
            for (const Entry& e : ifd.entries)
                if (e.kind == Entry::Data && e.data.size() > 4) at += (e.data.size() + 1) & ~size_t{1};
        }
        for (const Bytes& b : blobs_) {
            blobAt.push_back(at);
            at += (b.size() + 1) & ~size_t{1};
        }
        Bytes out = motorola_ ? Bytes("MM") : Bytes("II");
        out += U16(42) + U32(ifds_.empty() ? 0 : 8 + bias_);
        int previousChained = -1;
        std::vector<uint32_t> nextOf(ifds_.size(), 0);
        for (size_t i = 0; i < ifds_.size(); ++i)
            if (ifds_[i].chained) {
                if (previousChained >= 0) nextOf[previousChained] = ifdAt[i] + bias_;
                previousChained = static_cast<int>(i);
            }
        for (size_t i = 0; i < ifds_.size(); ++i) {
            const Ifd& ifd = ifds_[i];
            Bytes table = U16(static_cast<uint32_t>(ifd.entries.size())), extra;
            const uint32_t extraAt = ifdAt[i] + 2 + 12 * static_cast<uint32_t>(ifd.entries.size()) + 4;
            for (const Entry& e : ifd.entries) {
                table += U16(e.tag) + U16(e.type) + U32(e.count);
                switch (e.kind) {
                    case Entry::Data:
                        if (e.data.size() <= 4) {
                            table += e.data + Bytes(4 - e.data.size(), '\0');
                        } else {
                            table += U32(extraAt + static_cast<uint32_t>(extra.size()) + bias_);
                            extra += e.data;
                            if (extra.size() % 2) extra += '\0';
                        }
                        break;
                    case Entry::IfdPointer: table += U32(ifdAt[e.target] + bias_); break;
                    case Entry::BlobPointer: table += U32(blobAt[e.target] + bias_); break;
                    case Entry::RawWord: table += U32(e.word); break;
                }
            }
            out += table + U32(nextOf[i]) + extra;
        }
        for (const Bytes& b : blobs_) out += b + Bytes(b.size() % 2, '\0');
        return out;
    }

private:
    struct Ifd {
        std::vector<Entry> entries;
        bool chained;
    };
    bool motorola_;
    int bias_;
    std::vector<Ifd> ifds_;
    std::vector<Bytes> blobs_;
};

// A type-2 maker note: the signature padded to 6 bytes, then a Motorola IFD of
// the entries whose value offsets count from the TIFF header of the block that
// holds the note at TIFF offset noteAt.
inline Bytes MakerNote(const char* signature, const std::vector<Entry>& entries, uint32_t noteAt = 0) {
    // Built as a TIFF of its own, its IFD at offset 8, then moved to noteAt + 6.
    TiffBuilder m(true, static_cast<int>(noteAt) + 6 - 8);
    m.AddIfd(entries, true);
    return Bytes(signature) + Bytes(6 - std::string(signature).size(), '\0') + m.Build().substr(8);
}

// A TIFF part whose IFD0 holds ifd0 and a pointer to an Exif sub-IFD that holds
// before, a MakerNote entry of a type-2 note of notes, then after.
inline Bytes TiffWithMakerNote(bool motorola, const std::vector<Entry>& ifd0, const std::vector<Entry>& before,
                               const std::vector<Entry>& notes, const std::vector<Entry>& after,
                               const char* signature = "QVC") {
    auto build = [&](uint32_t noteAt) {
        TiffBuilder t(motorola);
        std::vector<Entry> first = ifd0, exif = before;
        first.push_back(t.ToIfd(34665, 1));
        exif.push_back(t.Undefined(37500, MakerNote(signature, notes, noteAt)));
        exif.insert(exif.end(), after.begin(), after.end());
        t.AddIfd(first, true);
        t.AddIfd(exif, false);
        return t.Build();
    };
    // The note's place is known once laid out; its length does not depend on it.
    const Bytes draft = build(0);
    return build(static_cast<uint32_t>(draft.find(MakerNote(signature, {}).substr(0, 6))));
}

// An APP1 segment holding tiff (its length field counts itself, the identifier
// and the TIFF part).
inline Bytes ExifSegment(const Bytes& tiff) {
    const size_t length = 2 + 6 + tiff.size();
    return Bytes("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + Bytes("Exif\0\0", 6) + tiff;
}

// SOI, the segments, then rest (an image or just EOI).
inline Bytes JpegWith(const Bytes& segments, const Bytes& rest = Bytes("\xFF\xD9", 2)) {
    return Bytes("\xFF\xD8", 2) + segments + rest;
}

// A width x height JPEG of the library's encoder (a gradient), for a thumbnail,
// for the picture after an Exif segment or for exiftool to write into.
inline Bytes SmallJpeg(int width, int height) {
    QOR::RegisterBuiltInCodecs();
    QOR::CQORImg image(nullptr);
    if (!image.Create(width, height, 24)) return "";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.SetPixelRGB(x, y, static_cast<uint32_t>(x * 20 + (y * 30 << 8)));
    std::vector<char> buffer(65536);
    int written = 0;
    image.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), 4, &written);
    return Bytes(buffer.data(), static_cast<size_t>(written > 0 ? written : 0));
}

}  // namespace exif_test
