#pragma once
// The type-2 maker note of one camera maker: a signature text ("QVC", "DCI" or
// "AOC") and, from byte 6 on, an IFD in Motorola byte order whose value offsets,
// like those of the main IFDs, count from the TIFF header of the Exif block. The
// main reader reads it with CCasioType2MakerNoteExifRead over a copy of its
// block, and the entries join the main list with IFD number 2000.

#include "exif/exif_read.h"

namespace QOR {

// 1 when length is above 6 and the text at data, up to its first zero byte (and
// never past length), is one of the signatures; else 0.
int IsCasioType2MakerNote(const char* data, int length);

class CCasioType2MakerNoteExifRead : public CExifRead {
public:
    CCasioType2MakerNoteExifRead(const void* data, int size) : CExifRead(data, size) {}

    // The maker note's tag names and value texts; a tag outside its table gets no
    // texts. Tag 4 records the preview's offset as the thumbnail position.
    void Describe(CExifEntry* entry, int index) override;

    // The preview offset (tag 4) the read found; 0 without one.
    int64_t GetPreviewOffset() const { return jpegThumbnailPosition_; }
    // Hands the entries over to the caller; the reader's list is empty afterwards.
    std::vector<std::unique_ptr<CExifEntry>> TakeEntries() { return std::move(entries_); }
};

}  // namespace QOR
