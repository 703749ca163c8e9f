/*
 * Walks a GIF block by block, then decodes one chosen frame of it into an image. Each public
 * operation begins with ScanFile, which rebuilds frames_ and the global palette and notes the
 * offsets decoding needs later. DecodeFrame seeks back to those offsets, resets the row state and
 * has DecodeLzw pass finished lines to StoreLine. StoreLine picks the target row and counts damage
 * as it goes, and WarnOfDamage turns the counts into one warning after the last line.
 */
#include "codecs/gif_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "codecs/byte_order.h"
#include "codecs/decode_limits.h"
#include "image/save_contents.h"
#include "platform/picture_size.h"

namespace QOR {

namespace {

const char* const kInvalidFormat = "Invalid GIF Format";
constexpr int kMaxPaletteEntries = 256;

// The interlaced row order: four passes, each from its start row in its step.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

// Reads count bytes; false when the data ends first.
bool ReadExact(CDataSource& source, void* buffer, int count) {
    // A count of 0 succeeds without touching the source, which the empty comment in ReadExtension
    // relies on. A short read counts as failure.
    return count == 0 || source.Read(buffer, static_cast<unsigned>(count)) == count;
}

// The next byte, or -1 at the end of the data.
int ReadByteOrEnd(CDataSource& source) {
    unsigned char byte;
    // The byte is widened to int, so a data byte of 0xFF comes back as 255 and stays distinct from
    // the -1 for the end.
    return source.Read(&byte, 1) == 1 ? byte : -1;
}

// Skips data sub-blocks up to and including the block terminator, counting their
// data bytes into *dataBytes (may be null); false when the data ends first.
bool SkipSubBlocks(CDataSource& source, uint64_t* dataBytes) {
    // A sub-block's length is a single byte, so 255 bytes hold the longest one.
    unsigned char block[255];
    for (;;) {
        const int length = ReadByteOrEnd(source);
        if (length < 0) return false;
        if (length == 0) return true;
        if (!ReadExact(source, block, length)) return false;
        // Length bytes are not counted: sub-blocks of 255 and 10 bytes add 265. A sub-block that
        // breaks off adds nothing.
        if (dataBytes != nullptr) *dataBytes += static_cast<uint64_t>(length);
    }
}

// Reads a colour table of entries red, green, blue triples; the first 256 become
// palette entries. false when the data ends first.
bool ReadColorTable(CDataSource& source, int entries, RGBQUAD* palette, int* count) {
    // Callers pass 2 << n with n from 0 to 7, so at most 768 bytes are read, exactly what this
    // buffer holds. A larger entries value would write past it.
    unsigned char table[3 * kMaxPaletteEntries];
    if (!ReadExact(source, table, 3 * entries)) return false;
    *count = std::min(entries, kMaxPaletteEntries);
    // The file stores red, green, blue, while RGBQUAD starts with blue, hence the reversed
    // indexes.
    for (int i = 0; i < *count; ++i) palette[i] = RGBQUAD{table[3 * i + 2], table[3 * i + 1], table[3 * i], 0};
    return true;
}

// Builds the per-frame property key, such as "FRAMEDELAY0". ReadExtension writes under these keys
// and DecodeFrame looks one up again, so both must build them the same way.
std::string FrameName(const char* name, int frame) { return name + std::to_string(frame); }

}  // namespace

// ---- Scanning ---------------------------------------------------------------------------

void CGIFDecoder::ScanFile(CDataSource& source) {
    // The same decoder can be scanned repeatedly; without this reset a second scan would append
    // the frames again and shift the frame numbers.
    frames_.clear();
    globalPaletteCount_ = 0;
    unsigned char header[13];
    // Only the first four characters are compared, so both the 87a and 89a signatures pass.
    if (!ReadExact(source, header, sizeof header) || memcmp(header, "GIF8", 4) != 0) {
        ThrowDecoderError(kCodecErrorFormat, kInvalidFormat);
    }
    const int packed = header[10];
    // The size is worked out even when no global table follows, because ReadImageDescriptor
    // derives the bit depth from it for frames without a local table. A packed value of 0xF7 gives
    // 2 << 7 = 256.
    globalTableSize_ = 2 << (packed & 7);
    bool more = true;
    // If the table breaks off, the walk below is skipped and frames_ stays empty, so selecting a
    // frame then fails.
    if (packed & 0x80) more = ReadColorTable(source, globalTableSize_, globalPalette_, &globalPaletteCount_);

    const int walkStart = source.Tell();
    while (more) {
        const int byte = ReadByteOrEnd(source);
        // The end of the data ends the walk just as the trailer byte does. Bytes that start no
        // known block are passed over one at a time.
        if (byte < 0 || byte == 0x3B) break;
        if (byte == 0x21) {
            // An extension describes the image that follows it, so the number of frames found so
            // far is the index of the frame it belongs to.
            more = ReadExtension(source, static_cast<int>(frames_.size()));
        } else if (byte == 0x2C) {
            more = ReadImageDescriptor(source);
        }
    }
    source.Seek(walkStart, 0);

    CQORImg* image = GetImage();
    image->SetPropertyText("TYPE", "Compuserve GIF (GIF)");
    image->SetPropertyText("COMPRESSION", "LZW");
    const int index = GetFrameIndex();
    // An index that matches no frame only leaves these properties unset. This lets GetFrameCount
    // succeed whatever frame index is set.
    if (index >= 0 && index < static_cast<int>(frames_.size())) {
        const Frame& frame = frames_[static_cast<size_t>(index)];
        image->SetPropertyLong("LEFT", frame.left);
        image->SetPropertyLong("TOP", frame.top);
        image->SetPropertyLong("WIDTH", frame.width);
        image->SetPropertyLong("HEIGHT", frame.height);
        image->SetPropertyLong("COLORDEPTH", frame.bits);
        image->SetPropertyLong("INTERLACED", frame.interlaced);
    }
    image->SetPropertyLong("FRAMES", static_cast<qlong>(frames_.size()));
}

bool CGIFDecoder::ReadExtension(CDataSource& source, int frame) {
    const int label = ReadByteOrEnd(source);
    if (label < 0) return false;
    CQORImg* image = GetImage();
    if (label == 0xF9) {
        // Graphic control: block size 4, packed, delay (2 bytes), transparent index.
        unsigned char control[5];
        if (!ReadExact(source, control, sizeof control)) return false;
        if (control[0] != 4) ThrowDecoderError(kCodecErrorFormat, "Invalid GIF Extension");
        // For a packed byte of 9 (binary 1001), bit 0 marks control[4] as the transparent index
        // and (9 >> 2) & 7 gives disposal method 2. With bit 0 clear the property is still
        // written, as -1.
        image->SetPropertyLong(FrameName("TRANSPARENTCOLOR", frame), (control[1] & 1) ? control[4] : -1);
        image->SetPropertyLong(FrameName("FRAMEDELAY", frame), GetLittleEndian16(control + 2));
        image->SetPropertyLong(FrameName("DISPOSALMETHOD", frame), (control[1] >> 2) & 7);
    } else if (label == 0xFE) {
        // Comment: the first data sub-block is the text.
        const int length = ReadByteOrEnd(source);
        if (length < 0) return false;
        char comment[256];
        if (!ReadExact(source, comment, length)) return false;
        comment[length] = '\0';
        image->SetPropertyText(FrameName("COMMENT", frame), comment);
        if (length == 0) return true;  // that was the block terminator
    }
    // Consumes what is left of the extension: the terminator after a graphic control, further
    // comment sub-blocks, or the whole body of an extension with another label.
    return SkipSubBlocks(source, nullptr);
}

bool CGIFDecoder::ReadImageDescriptor(CDataSource& source) {
    Frame frame;
    frame.descriptorOffset = source.Tell();
    unsigned char descriptor[9];
    if (!ReadExact(source, descriptor, sizeof descriptor)) return false;
    frame.left = GetLittleEndian16(descriptor);
    frame.top = GetLittleEndian16(descriptor + 2);
    frame.width = GetLittleEndian16(descriptor + 4);
    frame.height = GetLittleEndian16(descriptor + 6);
    const int packed = descriptor[8];
    int tableSize = globalTableSize_;
    if (packed & 0x80) {
        tableSize = 2 << (packed & 7);
        // The offset must be taken before the table is read past, since DecodeFrame returns here
        // to load the colours. The scan itself discards them.
        frame.localTableOffset = source.Tell();
        frame.localTableSize = tableSize;
        unsigned char skipped[3 * kMaxPaletteEntries];
        if (!ReadExact(source, skipped, 3 * tableSize)) return false;
    }
    // Stays 0 when the frame has neither a local nor a loaded global table, which turns off the
    // index check in StoreLine.
    frame.tableEntries = (packed & 0x80) || globalPaletteCount_ > 0 ? tableSize : 0;
    // A packed byte of 0x83 announces 2 << 3 = 16 entries, so bits is 4 and depth 8; 2 entries
    // give 1 and 1. There is no 4-bit image, so depth jumps from 1 to 8.
    frame.bits = tableSize <= 2 ? 1 : tableSize <= 16 ? 4 : 8;
    frame.depth = frame.bits == 1 ? 1 : 8;
    frame.interlaced = (packed & 0x40) ? 1 : 0;

    frame.dataOffset = source.Tell();
    // A frame is recorded only if this byte exists. A size outside 2 to 9 raises an error during
    // the scan, so it stops the whole file even when another frame is selected.
    frame.minCodeSize = ReadByteOrEnd(source);
    if (frame.minCodeSize < 0) return false;
    if (frame.minCodeSize < 2 || frame.minCodeSize > 9) ThrowDecoderError(kCodecErrorFormat, "Invalid GIF code size!");
    // A frame whose data is cut short still counts: it decodes as far as it goes.
    const bool complete = SkipSubBlocks(source, &frame.dataBytes);
    frames_.push_back(frame);
    return complete;
}

const CGIFDecoder::Frame& CGIFDecoder::SelectedFrame() const {
    const int index = GetFrameIndex();
    if (index < 0 || index >= static_cast<int>(frames_.size())) {
        ThrowDecoderError(kCodecErrorFormat, String().Format("Invalid GIF Frame %d", index).GetText());
    }
    // The reference points into frames_ and is valid only until the next ScanFile.
    return frames_[static_cast<size_t>(index)];
}

// ---- Entry operations -------------------------------------------------------------------

int CGIFDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    ScanFile(source);
    const Frame& frame = SelectedFrame();
    if (info != nullptr) {
        *info = CImgFileInfo();
        info->width = frame.width;
        info->height = frame.height;
        info->bitsPerPixel = frame.depth;
        int dpiX = 0, dpiY = 0;
        CQORImgBase::ResolutionToDpi(0, 0, 1, dpiX, dpiY);
        info->dpiX = dpiX;
        info->dpiY = dpiY;
    }
    return 1;
}

int CGIFDecoder::GetFrameCount(CDataSource& source) {
    ScanFile(source);
    return static_cast<int>(frames_.size());
}

void CGIFDecoder::DecodeImage(CDataSource& source, int* /*param*/) {
    // The scan must come first: SelectedFrame reads the list it builds.
    ScanFile(source);
    DecodeFrame(source, SelectedFrame());
}

// ---- Decoding ---------------------------------------------------------------------------

void CGIFDecoder::DecodeFrame(CDataSource& source, const Frame& frame) {
    // Besides refusing empty pictures, this keeps the division by the width in WarnOfDamage from
    // dividing by zero.
    if (frame.width == 0 || frame.height == 0) ThrowDecoderError(kCodecErrorFormat, kInvalidFormat);
    // A frame larger than its data could ever fill is refused before memory is taken.
    const uint64_t rowBytes = static_cast<uint64_t>(Platform::PictureRowBytes(frame.width, frame.depth == 1 ? 1 : 8));
    if (!PictureFitsCodedData(rowBytes * static_cast<uint64_t>(frame.height), static_cast<uint64_t>(frame.height),
                              MaxDecodedPixels(frame.dataBytes, frame.minCodeSize), frame.dataBytes)) {
        ThrowDecoderError(kCodecErrorFormat, kInvalidFormat);
    }

    // The local table is loaded before the image is created, so a failure here leaves the image
    // without new pixels.
    RGBQUAD localPalette[kMaxPaletteEntries];
    int localCount = 0;
    if (frame.localTableSize > 0 &&
        (!source.Seek(frame.localTableOffset, 0) ||
         !ReadColorTable(source, frame.localTableSize, localPalette, &localCount))) {
        CDataSource::ThrowEndOfData();
    }
    // Needed after reading the local table and equally without one, as ScanFile leaves the source
    // at the first block rather than at this frame's data.
    if (!source.Seek(frame.dataOffset, 0)) CDataSource::ThrowEndOfData();

    CQORImg* image = GetImage();
    image->SetResolution(0, 0, 1);
    if (!image->Create(frame.width, frame.height, frame.depth)) {
        ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    }
    // Every frame gets 256 entries, also a 1-bit one.
    CImgPalette& palette = image->GetPalette();
    palette.CreateForBitDepth(8);
    if (localCount > 0) {
        for (int i = 0; i < localCount; ++i) palette.SetEntry(i, localPalette[i]);
    } else if (globalPaletteCount_ > 0) {
        for (int i = 0; i < globalPaletteCount_; ++i) palette.SetEntry(i, globalPalette_[i]);
    } else {
        palette.SetGrayRamp();
    }

    // StoreLine keeps its place in these members between calls, so they must all be reset before
    // DecodeLzw delivers the first line.
    lineCounter_ = 0;
    currentRow_ = 0;
    rowStep_ = kPassStep[0];
    pass_ = 0;
    interlaced_ = frame.interlaced;
    bits_ = frame.bits;
    tableEntries_ = frame.tableEntries;
    storedPixels_ = pixelsPastTable_ = 0;
    const int64_t unknownCodes =
        DecodeLzw(source, frame.width, [&](const BYTE* pixels, int count) { return StoreLine(source, pixels, count); });
    WarnOfDamage(frame, unknownCodes);

    const std::string transparent = FrameName("TRANSPARENTCOLOR", GetFrameIndex());
    // The property exists only if a graphic control came before this frame. Its value may be -1,
    // which is passed on as well.
    if (image->GetProperties().Contains(transparent)) {
        image->SetTransparentColor(static_cast<COLORREF>(image->GetProperties().Get(transparent).GetLong()));
    }
}

void CGIFDecoder::WarnOfDamage(const Frame& frame, int64_t unknownCodes) {
    std::string damage;
    const auto add = [&](const std::string& part) { damage += (damage.empty() ? "" : ", ") + part; };
    // Computed in 64 bits because 65535 x 65535 is beyond the range of int.
    const uint64_t pixels = static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height);
    if (storedPixels_ < pixels) {
        // Whole rows are reported: 250 pixels stored at width 100 count as 2 rows.
        add("its image data breaks off after " + std::to_string(storedPixels_ / static_cast<uint64_t>(frame.width)) +
            " of " + std::to_string(frame.height) + " rows (the rest left at palette entry 0)");
    }
    if (pixelsPastTable_ > 0) {
        add(std::to_string(pixelsPastTable_) + (pixelsPastTable_ == 1 ? " pixel indexes" : " pixels index") +
            " past its colour table of " + std::to_string(tableEntries_) + " entries");
    }
    if (unknownCodes > 0) {
        add(std::to_string(unknownCodes) + (unknownCodes == 1 ? " LZW code names" : " LZW codes name") +
            " no table entry yet");
    }
    if (!damage.empty())
        AddImageWarning(*GetImage(), "GIF frame " + std::to_string(GetFrameIndex()) + " damaged: " + damage + ";\n");
}

int CGIFDecoder::StoreLine(CDataSource& source, const BYTE* pixels, int count) {
    CQORImg* image = GetImage();
    const int height = image->GetHeight();
    if (lineCounter_ >= height) return -1;
    source.NotifyProgress(static_cast<double>(lineCounter_) / height);
    int row = lineCounter_;
    if (interlaced_) {
        row = currentRow_;
        currentRow_ += rowStep_;
        // This is a loop because a low picture can skip whole passes. With height 3, row 0 is
        // followed by 8, then by pass start 4, both too large, then by 2; after that 6 is too
        // large and pass 3 starts at row 1. Height 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        while (currentRow_ >= height && pass_ < 3) {
            ++pass_;
            currentRow_ = kPassStart[pass_];
            rowStep_ = kPassStep[pass_];
        }
        if (row >= height) return -1;
    }
    BYTE* out = image->GetLine(row);
    // Clamping to the image width keeps the copy inside the row, and a negative count stores
    // nothing.
    const int stored = std::max(0, std::min(count, image->GetWidth()));
    storedPixels_ += static_cast<uint64_t>(stored);
    // With 256 entries no byte can be out of range, and 0 means there is no table to compare with,
    // so both skip the count.
    if (tableEntries_ > 0 && tableEntries_ < 256) {
        const BYTE* const end = pixels + stored;
        for (const BYTE* p = pixels; p < end; ++p) pixelsPastTable_ += *p >= tableEntries_ ? 1 : 0;
    }
    if (bits_ == 1) {
        const int n = stored;
        for (int x = 0; x < n; x += 8) {
            BYTE byte = 0;
            const int end = std::min(x + 8, n);
            for (int i = x; i < end; ++i) {
                // The leftmost pixel goes to the highest bit, and any nonzero index sets it:
                // pixels 1, 0, 1, 1 pack to 0xB0. A last group of fewer than 8 pixels leaves its
                // low bits 0.
                if (pixels[i] != 0) byte |= static_cast<BYTE>(0x80 >> (i - x));
            }
            out[x >> 3] = byte;
        }
    } else if (bits_ == 4 || bits_ == 8) {
        // Frames with 4 bits also take one byte per pixel, because their image was created 8 bits
        // deep.
        memcpy(out, pixels, static_cast<size_t>(stored));
    } else {
        return -1;
    }
    ++lineCounter_;
    return 0;
}

}  // namespace QOR
