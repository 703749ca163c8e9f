/*
 * Decodes the first raster found in a Macintosh PICT file and passes over the drawing commands
 * before it. ReadHeader walks the opcodes up to a pixel opcode, records its kind, bounds, row size
 * and pixel format in members, and leaves the source just behind what it read. DecodeBitmap
 * continues from exactly that position, so it has to follow ReadHeader on the same source with no
 * seek between them. DecodeRows unpacks the rows into data_, as one palette index or three colour
 * bytes per pixel without row padding, and DecodeImage then creates the image and copies data_ and
 * the palette into it.
 */
#include "codecs/pict_decoder.h"

#include <algorithm>
#include <cstring>

#include "codecs/byte_order.h"
#include "codecs/decode_limits.h"
#include "codecs/packbits.h"
#include "codecs/source_skip.h"
#include "foundation/string.h"
#include "foundation/text_exception.h"
#include "platform/bit_field.h"

namespace QOR {

// Indexed directly by opcode, so the entries must stay in order without gaps. The length is the
// number of data bytes after the opcode; -1 means that a size word comes first and gives the
// length. Several opcodes with data of variable size, such as Clip, LongText or the polygons,
// stand here with 0, and ReadHeader must handle them before it falls back on this table.
const CPICTOpcode g_PictOpcodes[0xA2] = {
    /* 0x00 */ {"NOP", 0, "nop"},
    /* 0x01 */ {"Clip", 0, "clip region"},
    /* 0x02 */ {"BkPat", 8, "background pattern"},
    /* 0x03 */ {"TxFont", 2, "text font (word)"},
    /* 0x04 */ {"TxFace", 1, "text face (byte)"},
    /* 0x05 */ {"TxMode", 2, "text mode (word)"},
    /* 0x06 */ {"SpExtra", 4, "space extra (fixed point)"},
    /* 0x07 */ {"PnSize", 4, "pen size (point)"},
    /* 0x08 */ {"PnMode", 2, "pen mode (word)"},
    /* 0x09 */ {"PnPat", 8, "pen pattern"},
    /* 0x0A */ {"FillPat", 8, "fill pattern"},
    /* 0x0B */ {"OvSize", 4, "oval size (point)"},
    /* 0x0C */ {"Origin", 4, "dh, dv (word)"},
    /* 0x0D */ {"TxSize", 2, "text size (word)"},
    /* 0x0E */ {"FgColor", 4, "foreground color (longword)"},
    /* 0x0F */ {"BkColor", 4, "background color (longword)"},
    /* 0x10 */ {"TxRatio", 8, "numerator (point), denominator (point)"},
    /* 0x11 */ {"Version", 1, "version (byte)"},
    /* 0x12 */ {"BkPixPat", 0, "color background pattern"},
    /* 0x13 */ {"PnPixPat", 0, "color pen pattern"},
    /* 0x14 */ {"FillPixPat", 0, "color fill pattern"},
    /* 0x15 */ {"PnLocHFrac", 2, "fractional pen position"},
    /* 0x16 */ {"ChExtra", 2, "extra for each character"},
    /* 0x17 */ {"reserved", 0, "reserved for Apple use"},
    /* 0x18 */ {"reserved", 0, "reserved for Apple use"},
    /* 0x19 */ {"reserved", 0, "reserved for Apple use"},
    /* 0x1A */ {"RGBFgCol", 6, "RGB foreColor"},
    /* 0x1B */ {"RGBBkCol", 6, "RGB backColor"},
    /* 0x1C */ {"HiliteMode", 0, "hilite mode flag"},
    /* 0x1D */ {"HiliteColor", 6, "RGB hilite color"},
    /* 0x1E */ {"DefHilite", 0, "use default hilite color"},
    /* 0x1F */ {"OpColor", 6, "RGB OpColor for arithmetic modes"},
    /* 0x20 */ {"Line", 8, "pnLoc (point), newPt (point)"},
    /* 0x21 */ {"LineFrom", 4, "newPt (point)"},
    /* 0x22 */ {"ShortLine", 6, "pnLoc (point, dh, dv (-128 .. 127))"},
    /* 0x23 */ {"ShortLineFrom", 2, "dh, dv (-128 .. 127)"},
    /* 0x24 */ {"reserved", -1, "reserved for Apple use"},
    /* 0x25 */ {"reserved", -1, "reserved for Apple use"},
    /* 0x26 */ {"reserved", -1, "reserved for Apple use"},
    /* 0x27 */ {"reserved", -1, "reserved for Apple use"},
    /* 0x28 */ {"LongText", 0, "txLoc (point), count (0..255), text"},
    /* 0x29 */ {"DHText", 0, "dh (0..255), count (0..255), text"},
    /* 0x2A */ {"DVText", 0, "dv (0..255), count (0..255), text"},
    /* 0x2B */ {"DHDVText", 0, "dh, dv (0..255), count (0..255), text"},
    /* 0x2C */ {"reserved", -1, "reserved for Apple use"},
    /* 0x2D */ {"reserved", -1, "reserved for Apple use"},
    /* 0x2E */ {"reserved", -1, "reserved for Apple use"},
    /* 0x2F */ {"reserved", -1, "reserved for Apple use"},
    /* 0x30 */ {"frameRect", 8, "rect"},
    /* 0x31 */ {"paintRect", 8, "rect"},
    /* 0x32 */ {"eraseRect", 8, "rect"},
    /* 0x33 */ {"invertRect", 8, "rect"},
    /* 0x34 */ {"fillRect", 8, "rect"},
    /* 0x35 */ {"reserved", 8, "reserved for Apple use"},
    /* 0x36 */ {"reserved", 8, "reserved for Apple use"},
    /* 0x37 */ {"reserved", 8, "reserved for Apple use"},
    /* 0x38 */ {"frameSameRect", 0, "the last rect"},
    /* 0x39 */ {"paintSameRect", 0, "the last rect"},
    /* 0x3A */ {"eraseSameRect", 0, "the last rect"},
    /* 0x3B */ {"invertSameRect", 0, "the last rect"},
    /* 0x3C */ {"fillSameRect", 0, "the last rect"},
    /* 0x3D */ {"reserved", 0, "reserved for Apple use"},
    /* 0x3E */ {"reserved", 0, "reserved for Apple use"},
    /* 0x3F */ {"reserved", 0, "reserved for Apple use"},
    /* 0x40 */ {"frameRRect", 8, "rect (oval size set by OvSize)"},
    /* 0x41 */ {"paintRRect", 8, "rect (oval size set by OvSize)"},
    /* 0x42 */ {"eraseRRect", 8, "rect (oval size set by OvSize)"},
    /* 0x43 */ {"invertRRect", 8, "rect (oval size set by OvSize)"},
    /* 0x44 */ {"fillRRrect", 8, "rect (oval size set by OvSize)"},
    /* 0x45 */ {"reserved", 8, "reserved for Apple use"},
    /* 0x46 */ {"reserved", 8, "reserved for Apple use"},
    /* 0x47 */ {"reserved", 8, "reserved for Apple use"},
    /* 0x48 */ {"frameSameRRect", 0, "the last rrect"},
    /* 0x49 */ {"paintSameRRect", 0, "the last rrect"},
    /* 0x4A */ {"eraseSameRRect", 0, "the last rrect"},
    /* 0x4B */ {"invertSameRRect", 0, "the last rrect"},
    /* 0x4C */ {"fillSameRRect", 0, "the last rrect"},
    /* 0x4D */ {"reserved", 0, "reserved for Apple use"},
    /* 0x4E */ {"reserved", 0, "reserved for Apple use"},
    /* 0x4F */ {"reserved", 0, "reserved for Apple use"},
    /* 0x50 */ {"frameOval", 8, "rect"},
    /* 0x51 */ {"paintOval", 8, "rect"},
    /* 0x52 */ {"eraseOval", 8, "rect"},
    /* 0x53 */ {"invertOval", 8, "rect"},
    /* 0x54 */ {"fillOval", 8, "rect"},
    /* 0x55 */ {"reserved", 8, "reserved for Apple use"},
    /* 0x56 */ {"reserved", 8, "reserved for Apple use"},
    /* 0x57 */ {"reserved", 8, "reserved for Apple use"},
    /* 0x58 */ {"frameSameOval", 0, "the last oval"},
    /* 0x59 */ {"paintSameOval", 0, "the last oval"},
    /* 0x5A */ {"eraseSameOval", 0, "the last oval"},
    /* 0x5B */ {"invertSameOval", 0, "the last oval"},
    /* 0x5C */ {"fillSameOval", 0, "the last oval"},
    /* 0x5D */ {"reserved", 0, "reserved for Apple use"},
    /* 0x5E */ {"reserved", 0, "reserved for Apple use"},
    /* 0x5F */ {"reserved", 0, "reserved for Apple use"},
    /* 0x60 */ {"frameArc", 12, "rect, startAngle, arcAngle"},
    /* 0x61 */ {"paintArc", 12, "rect, startAngle, arcAngle"},
    /* 0x62 */ {"eraseArc", 12, "rect, startAngle, arcAngle"},
    /* 0x63 */ {"invertArc", 12, "rect, startAngle, arcAngle"},
    /* 0x64 */ {"fillArc", 12, "rect, startAngle, arcAngle"},
    /* 0x65 */ {"reserved", 12, "reserved for Apple use"},
    /* 0x66 */ {"reserved", 12, "reserved for Apple use"},
    /* 0x67 */ {"reserved", 12, "reserved for Apple use"},
    /* 0x68 */ {"frameSameArc", 4, "the last arc"},
    /* 0x69 */ {"paintSameArc", 4, "the last arc"},
    /* 0x6A */ {"eraseSameArc", 4, "the last arc"},
    /* 0x6B */ {"invertSameArc", 4, "the last arc"},
    /* 0x6C */ {"fillSameArc", 4, "the last arc"},
    /* 0x6D */ {"reserved", 4, "reserved for Apple use"},
    /* 0x6E */ {"reserved", 4, "reserved for Apple use"},
    /* 0x6F */ {"reserved", 4, "reserved for Apple use"},
    /* 0x70 */ {"framePoly", 0, "poly"},
    /* 0x71 */ {"paintPoly", 0, "poly"},
    /* 0x72 */ {"erasePoly", 0, "poly"},
    /* 0x73 */ {"invertPoly", 0, "poly"},
    /* 0x74 */ {"fillPoly", 0, "poly"},
    /* 0x75 */ {"reserved", 0, "reserved for Apple use"},
    /* 0x76 */ {"reserved", 0, "reserved for Apple use"},
    /* 0x77 */ {"reserved", 0, "reserved for Apple use"},
    /* 0x78 */ {"frameSamePoly", 0, "the last poly"},
    /* 0x79 */ {"paintSamePoly", 0, "the last poly"},
    /* 0x7A */ {"eraseSamePoly", 0, "the last poly"},
    /* 0x7B */ {"invertSamePoly", 0, "the last poly"},
    /* 0x7C */ {"fillSamePoly", 0, "the last poly"},
    /* 0x7D */ {"reserved", 0, "reserved for Apple use"},
    /* 0x7E */ {"reserved", 0, "reserved for Apple use"},
    /* 0x7F */ {"reserved", 0, "reserved for Apple use"},
    /* 0x80 */ {"frameRgn", 0, "rgn"},
    /* 0x81 */ {"paintRgn", 0, "rgn"},
    /* 0x82 */ {"eraseRgn", 0, "rgn"},
    /* 0x83 */ {"invertRgn", 0, "rgn"},
    /* 0x84 */ {"fillRgn", 0, "rgn"},
    /* 0x85 */ {"reserved", 0, "reserved for Apple use"},
    /* 0x86 */ {"reserved", 0, "reserved for Apple use"},
    /* 0x87 */ {"reserved", 0, "reserved for Apple use"},
    /* 0x88 */ {"frameSameRgn", 0, "the last rgn"},
    /* 0x89 */ {"paintSameRgn", 0, "the last rgn"},
    /* 0x8A */ {"eraseSameRgn", 0, "the last rgn"},
    /* 0x8B */ {"invertSameRgn", 0, "the last rgn"},
    /* 0x8C */ {"fillSameRgn", 0, "the last rgn"},
    /* 0x8D */ {"reserved", 0, "reserved for Apple use"},
    /* 0x8E */ {"reserved", 0, "reserved for Apple use"},
    /* 0x8F */ {"reserved", 0, "reserved for Apple use"},
    /* 0x90 */ {"BitsRect", 0, "copybits, rect clipped"},
    /* 0x91 */ {"BitsRgn", 0, "copybits, rgn clipped"},
    /* 0x92 */ {"reserved", -1, "reserved for Apple use"},
    /* 0x93 */ {"reserved", -1, "reserved for Apple use"},
    /* 0x94 */ {"reserved", -1, "reserved for Apple use"},
    /* 0x95 */ {"reserved", -1, "reserved for Apple use"},
    /* 0x96 */ {"reserved", -1, "reserved for Apple use"},
    /* 0x97 */ {"reserved", -1, "reserved for Apple use"},
    /* 0x98 */ {"PackBitsRect", 0, "packed copybits, rect clipped"},
    /* 0x99 */ {"PackBitsRgn", 0, "packed copybits, rgn clipped"},
    /* 0x9A */ {"Opcode_9A", 0, "direct pixel data"},
    /* 0x9B */ {"reserved", -1, "reserved for Apple use"},
    /* 0x9C */ {"reserved", -1, "reserved for Apple use"},
    /* 0x9D */ {"reserved", -1, "reserved for Apple use"},
    /* 0x9E */ {"reserved", -1, "reserved for Apple use"},
    /* 0x9F */ {"reserved", -1, "reserved for Apple use"},
    /* 0xA0 */ {"ShortComment", 2, "kind (word)"},
    /* 0xA1 */ {"LongComment", 0, "kind (word), size (word), data"},
};

namespace {

// The picture proper starts behind this block, whose content is not looked at.
constexpr int kFileHeaderSize = 512;
// Picture bytes one byte of pixel data may describe: a PackBits repeat of 128
// bytes in two, each byte of a 1-bit row giving 8 pixels of a byte each.
constexpr uint64_t kMaxImageBytesPerDataByte = 1024;
// The flag bits above a row-bytes value.
constexpr int kRowBytesMask = 0x3FFF;

// Turns a skip that fails into the end-of-data exception, so the opcode walk cannot go on from a
// wrong position.
void Skip(CDataSource& source, int64_t count) {
    if (!SkipBytes(source, count)) CDataSource::ThrowEndOfData();
}

}  // namespace

// ---- Opcode walk -----------------------------------------------------------------------

void CPICTDecoder::ReadVersion(CDataSource& source) {
    // The seek is absolute, so each header read starts again from the beginning of the source,
    // wherever an earlier probe left it.
    if (!source.Seek(kFileHeaderSize, 0)) CDataSource::ThrowEndOfData();
    source.ReadBlock(10);  // picture size and frame, not used
    int byte = 0;
    // A version 2 file stores the version opcode as the word 0x0011 and a version 1 file as the
    // byte 0x11. Passing over zero bytes lets the same test serve both.
    while ((byte = source.GetNextByte()) == 0) {
    }
    if (byte != 0x11) ThrowTextException("Error decoding PICT: Version number missing.");
    const int version = source.GetNextByte();
    // Version 1 reads 11 01 and version 2 reads 00 11 02 FF; the FF is consumed here, so the walk
    // starts at the next opcode.
    if (version == 1) {
        version_ = 1;
    } else if (version == 2 && source.GetNextByte() == 0xFF) {
        version_ = 2;
    } else {
        ThrowTextException("Error decoding PICT: Illegal version number.");
    }
}

// Version 1 opcodes are single bytes, version 2 opcodes are words. Data of odd length leaves a
// version 2 source at an odd position, and the pad byte is dropped first: a LongText opcode at 540
// with two characters ends at 549, so one byte is skipped and the next opcode is read at 550.
int CPICTDecoder::ReadOpcode(CDataSource& source) {
    if (version_ == 1) return source.GetNextByte();
    // Version 2 opcodes stand at even positions.
    if (source.Tell() & 1) source.ReadBlock(1);
    return ReadBigEndian16(source);
}

// The file stores top before left and bottom before right, so the fields cannot be filled in x, y
// order.
CPICTRect CPICTDecoder::ReadRect(CDataSource& source) {
    const unsigned char* p = source.ReadBlock(8);
    CPICTRect r;
    r.top = GetBigEndian16(p);
    r.left = GetBigEndian16(p + 2);
    r.bottom = GetBigEndian16(p + 4);
    r.right = GetBigEndian16(p + 6);
    return r;
}

// Reads the 36 bytes that follow the row bytes and the bounds, which the caller has to take first.
void CPICTDecoder::ReadPixMap(CDataSource& source, CPICTPixMap& m) {
    const unsigned char* p = source.ReadBlock(36);
    m.version = GetBigEndian16(p);
    m.packType = GetBigEndian16(p + 2);
    m.packSize = GetBigEndian32(p + 4);
    // The resolutions are 16.16 fixed-point numbers of which only the whole part is kept: 00 48 00
    // 00 gives 72. The fractions at offsets 10 and 14 are passed over.
    m.resolutionX = GetBigEndian16(p + 8);
    m.resolutionY = GetBigEndian16(p + 12);
    m.pixelType = GetBigEndian16(p + 16);
    m.pixelSize = GetBigEndian16(p + 18);
    m.componentCount = GetBigEndian16(p + 20);
    m.componentSize = GetBigEndian16(p + 22);
    m.componentOffset = GetBigEndian32(p + 24);
    m.colorTable = GetBigEndian32(p + 28);
    m.reserved = GetBigEndian32(p + 32);
}

// Reads a colour table into exactly 256 entries and returns how many of them count. Indexes the
// table does not mention stay zero, which is black, so any 8-bit pixel value has an entry.
int CPICTDecoder::ReadColorTable(CDataSource& source, std::vector<RGBQUAD>& entries) {
    const unsigned char* p = source.ReadBlock(8);
    const int flags = GetBigEndian16(p + 4);
    // The file stores the last index, not the number of entries: 255 means 256 entries.
    const int count = GetBigEndian16(p + 6) + 1;
    p = source.ReadBlock(8 * count);
    // A palette holds 256 entries; a larger table keeps the first 256 indexes.
    entries.assign(256, RGBQUAD{});
    for (int i = 0; i < count; ++i, p += 8) {
        // With the high flag bit set the entries are numbered by their position and the stored
        // index word is ignored.
        const int index = (flags & 0x8000) ? i : GetBigEndian16(p);
        // Checked against the table's own size, so a table of 16 entries that names index 16 is
        // refused, even though the vector would have room for it.
        if (index >= count) ThrowTextException("pixel value greater than colour table size.");
        // Each component is a 16-bit value, red at 2, green at 4 and blue at 6, and its high byte
        // is enough for 8 bits. RGBQUAD starts with blue, hence the reversed order.
        if (index < 256) entries[static_cast<size_t>(index)] = RGBQUAD{p[6], p[4], p[2], 0};
    }
    return std::min(count, 256);
}

// Pixel patterns carry no total length, so the structure has to be parsed to find the next opcode.
// Nothing read here is kept, and the members describing the raster stay untouched.
void CPICTDecoder::SkipPixPat(CDataSource& source) {
    const int type = ReadBigEndian16(source);
    if (type == 2) {
        Skip(source, 8 + 5);
        return;
    }
    if (type != 1) ThrowTextException("Unknown pattern type in pixPat.");
    Skip(source, 8);
    // The top two bits are flags and must go before the value is used as a size.
    int rowBytes = ReadBigEndian16(source) & kRowBytesMask;
    const CPICTRect bounds = ReadRect(source);
    CPICTPixMap m;
    ReadPixMap(source, m);
    std::vector<RGBQUAD> scratch;
    // Read only to move the source past the table, whose length depends on its entry count.
    ReadColorTable(source, scratch);
    const int width = bounds.Width(), height = bounds.Height();
    // A row size of 0 is replaced by the unpacked size: two bytes per pixel at 16 bits, otherwise
    // one.
    if (rowBytes == 0) rowBytes = m.pixelSize == 16 ? 2 * width : width;
    // Rows shorter than 8 bytes are stored unpacked and without counts, so the whole block can be
    // skipped at once.
    if (rowBytes < 8) {
        Skip(source, static_cast<int64_t>(height) * rowBytes);
        return;
    }
    for (int y = 0; y < height; ++y) {
        // Each packed row starts with its packed length, a word when the unpacked row exceeds 250
        // bytes and a byte otherwise. ReadRow follows the same rule, and the two must agree.
        const int count = rowBytes > 250 ? ReadBigEndian16(source) : source.GetNextByte();
        Skip(source, count);
    }
}

void CPICTDecoder::SkipRegion(CDataSource& source) {
    const int size = ReadBigEndian16(source);
    // The size includes its own two bytes: a plain rectangular region says 10 and has 8 left. A
    // size of 0 or 1 skips nothing instead of moving backwards.
    Skip(source, std::max(size - 2, 0));
}

// Derives the frame from pixMap_ or bitMapBounds_, so the caller must have filled the matching one
// before the call.
void CPICTDecoder::SetFrameInfo(bool pixMap) {
    if (pixMap) {
        frame_.width = pixMap_.bounds.Width();
        frame_.height = pixMap_.bounds.Height();
        // Up to 8 bits the output is one index byte per pixel. Deeper pixels, 16-bit ones
        // included, are marked 32 here, and ReadHeader reports that as 24.
        frame_.bitsPerPixel = pixMap_.pixelSize <= 8 ? 8 : 32;
        frame_.dpiX = pixMap_.resolutionX;
        frame_.dpiY = pixMap_.resolutionY;
    } else {
        frame_.width = bitMapBounds_.Width();
        frame_.height = bitMapBounds_.Height();
        frame_.bitsPerPixel = 8;
        // A bitmap record has no resolution field, so 0 is reported.
        frame_.dpiX = frame_.dpiY = 0;
    }
    CQORImg* image = GetImage();
    image->SetPropertyText("TYPE", "Macintosh PICT");
    image->SetPropertyLong("LEFT", pixMap_.bounds.left);
    image->SetPropertyLong("TOP", pixMap_.bounds.top);
    image->SetPropertyLong("WIDTH", frame_.width);
    image->SetPropertyLong("HEIGHT", frame_.height);
    image->SetPropertyLong("COLORDEPTH", pixMap_.componentCount * 8);
    image->SetPropertyLong("CHANNELS", pixMap_.componentCount);
    image->SetPropertyText("DPIX", String().Format("%dinch", pixMap_.resolutionX).GetText());
    image->SetPropertyText("DPIY", String().Format("%dinch", pixMap_.resolutionY).GetText());
}

// Walks the opcodes until a raster is found. An opcode whose data were measured wrongly would make
// the following data read as opcodes, so each branch must consume exactly what belongs to its
// opcode. Failures leave as exceptions; a normal return is 1.
int CPICTDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    // The object may read more than one header, so what an earlier walk found is dropped first.
    kind_ = KindNone;
    pixMap_ = CPICTPixMap();
    frame_ = CImgFileInfo();
    ReadVersion(source);
    for (bool walking = true; walking;) {
        const int op = ReadOpcode(source);
        // The end of the picture: 0xFF, also as a version 2 opcode (0x00FF).
        if (op == 0xFF || op == 0xFFFF) ThrowTextException("PICT contained only vector data!\n");
        // In the cases below, continue goes on to the loop condition: the walk takes the next
        // opcode, or ends if walking was cleared. Only the default case reaches the range rules
        // after the switch.
        switch (op) {
            case 0x01: {
                const int size = ReadBigEndian16(source);
                // Size 10 is the size word plus one rectangle; larger regions are skipped as a
                // whole. Neither is applied, so the raster is decoded without the clip.
                if (size == 10) {
                    ReadRect(source);
                } else {
                    Skip(source, std::max(size - 2, 0));
                }
                continue;
            }
            // Pattern opcodes of variable size; the table's length of 0 would leave their data in
            // the way.
            case 0x12:
            case 0x13:
            case 0x14: SkipPixPat(source); continue;
            // Text: its position, then a count byte and that many characters.
            case 0x28: Skip(source, 4), Skip(source, source.GetNextByte()); continue;
            // One offset byte precedes the count here, two precede it in the combined form below,
            // and LongText has a four-byte point.
            case 0x29:
            case 0x2A: Skip(source, 1), Skip(source, source.GetNextByte()); continue;
            case 0x2B: Skip(source, 2), Skip(source, source.GetNextByte()); continue;
            case 0x90:
            case 0x91:
            case 0x98:
            case 0x99: {
                // The odd opcodes carry a mask region between the transfer mode and the rows. The
                // flag tells DecodeBitmap to skip it.
                region_ = (op == 0x91 || op == 0x99) ? 1 : 0;
                rowBytes_ = ReadBigEndian16(source);
                // The high bit tells a pixel map from a plain bitmap: 0x8050 announces a pixel map
                // with rows of 80 bytes, 0x0010 a bitmap with rows of 16. The flag stays in
                // rowBytes_, and DecodeRows masks it off.
                if (rowBytes_ & 0x8000) {
                    pixMap_.bounds = ReadRect(source);
                    ReadPixMap(source, pixMap_);
                    SetFrameInfo(true);
                    // The source now stands at the colour table. The two rectangles come after
                    // that table, so they are left to DecodeBitmap, unlike in the bitmap branch.
                    kind_ = KindPixMap;
                } else {
                    bitMapBounds_ = ReadRect(source);
                    ReadRect(source);  // source
                    ReadRect(source);  // destination
                    SetFrameInfo(false);
                    // A bitmap has no colour table, so its rectangles were read at once and the
                    // transfer mode comes next.
                    kind_ = KindBitMap;
                }
                walking = false;
                continue;
            }
            // Direct pixels have a base address before the row bytes and no colour table, so the
            // rectangles follow the pixel map immediately and the source ends up at the transfer
            // mode.
            case 0x9A: {
                Skip(source, 4);  // base address
                rowBytes_ = ReadBigEndian16(source);
                pixMap_.bounds = ReadRect(source);
                ReadPixMap(source, pixMap_);
                ReadRect(source);  // source
                ReadRect(source);  // destination
                SetFrameInfo(true);
                kind_ = KindDirect;
                walking = false;
                continue;
            }
            case 0xA1: {
                const unsigned char* p = source.ReadBlock(4);
                // The second word is the length of the comment's data; the kind in the first word
                // is not used.
                Skip(source, GetBigEndian16(p + 2));
                continue;
            }
            case 0x0C00: Skip(source, 24); continue;
            case 0x8200: walking = false; continue;
            default: break;
        }
        if ((op >= 0x70 && op <= 0x77) || (op >= 0x80 && op <= 0x87)) {
            // Polygons and regions: a size word that counts itself.
            SkipRegion(source);
        } else if (op <= 0xA0) {
            // The index stays within the table, because opcodes above 0xA0 take the other
            // branches.
            const int length = g_PictOpcodes[op].length;
            Skip(source, length >= 0 ? length : ReadBigEndian16(source));
        } else if (op <= 0xAF) {
            // From 0xA2 to 0xAF a size word precedes the data; 0xA1 was handled in the switch.
            Skip(source, ReadBigEndian16(source));
        } else if (op <= 0xCF || (op >= 0x8000 && op <= 0x80FF)) {
            // no data
        } else if (op <= 0xFE || op >= 0x8100) {
            // From 0xD0 to 0xFE and from 0x8100 on, the length in front of the data is a 32-bit
            // value.
            Skip(source, ReadBigEndian32(source));
        } else {
            // What remains is 0x0100 to 0x7FFF, where the high byte gives the number of data
            // words: 0x0200 is followed by 2 * 2 = 4 bytes.
            Skip(source, 2 * (op >> 8));
        }
    }
    if (info != nullptr) {
        *info = frame_;
        // The decoded rows have three bytes per pixel, so the caller must create a 24-bit image.
        // Only the copy is changed; frame_ keeps 32.
        if (info->bitsPerPixel == 32) info->bitsPerPixel = 24;
    }
    return 1;
}

// ---- Pixels ----------------------------------------------------------------------------

void CPICTDecoder::ReadRow(CDataSource& source, int rowBytes, int countBytesRowLength, std::vector<BYTE>& row,
                           int rowLength, int unitBytes) {
    // The caller reuses one buffer for all rows. Without the clearing, a row that unpacks short
    // would show pixels of the row above.
    std::fill(row.begin(), row.end(), 0);
    // Rows under 8 bytes are stored raw, with no count in front. The copy is limited to the
    // buffer, though the source still advances by the full row.
    if (rowBytes < 8) {
        const unsigned char* in = source.ReadBlock(rowBytes);
        memcpy(row.data(), in, static_cast<size_t>(std::min<int>(rowBytes, static_cast<int>(row.size()))));
        return;
    }
    // The count is the packed size of this row and takes two bytes once the unpacked row is longer
    // than 250. A wrong choice here would shift every later row. The length handed to the unpacker
    // below is in units, not bytes.
    const int count = countBytesRowLength > 250 ? ReadBigEndian16(source) : source.GetNextByte();
    const unsigned char* in = source.ReadBlock(count);
    // A run or literal that reaches past the row (or past the row's count of
    // bytes) ends the row: none of it is written, the units before it stay, the
    // rest of the row stays 0.
    PackBitsDecodeUnits(in, static_cast<size_t>(count), row.data(), static_cast<size_t>(rowLength),
                        static_cast<size_t>(unitBytes), static_cast<size_t>(unitBytes), false);
}

// Unpacks all rows into data_ from the current source position. It relies on frame_ and pixMap_
// from ReadHeader; an empty frame returns without touching data_.
void CPICTDecoder::DecodeRows(CDataSource& source, int rowBytes, int pixelSize) {
    const int width = frame_.width, height = frame_.height;
    if (width <= 0 || height <= 0) return;
    const int components = pixMap_.componentCount;
    // Only three components, or four with alpha first, can be mapped to the three output bytes;
    // other counts would index outside the row.
    if (pixelSize == 32 && (components < 3 || components > 4)) ThrowTextException("Invalid imagedata size!");
    if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8 && pixelSize != 16 && pixelSize != 32) {
        ThrowTextException("Illegal bpp value in unpackBits");
    }
    int stored = rowBytes & kRowBytesMask;
    // A missing row size is derived from the width. The value matters beyond the size itself,
    // since it decides between raw and packed rows and between byte and word counts.
    if (stored == 0) stored = pixelSize <= 8 ? width : pixelSize == 16 ? 2 * width : 3 * width;
    const int outBytesPerPixel = pixelSize <= 8 ? 1 : 3;
    // Widened before multiplying, so large bounds cannot overflow an int.
    const uint64_t imageBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * outBytesPerPixel;
    const uint64_t data = static_cast<uint64_t>(BytesLeft(source));
    // Tested before the allocation, so a small file announcing a huge frame ends here. With 100
    // bytes left, the limit passed on is 100 * 1024 = 102400 picture bytes.
    if (!PictureFitsCodedData(imageBytes, static_cast<uint64_t>(height), data * kMaxImageBytesPerDataByte, data)) {
        CDataSource::ThrowEndOfData();
    }
    data_.assign(static_cast<size_t>(imageBytes), 0);
    const size_t outRow = static_cast<size_t>(width) * static_cast<size_t>(outBytesPerPixel);

    if (pixelSize == 32) {
        // Packed: one run of width bytes per component (with four, alpha first);
        // unpacked (pack types 1 and 2): the pixels side by side.
        const bool packed = !(pixMap_.packType == 1 || pixMap_.packType == 2) && stored >= 8;
        // Pack type 2 stores three bytes per pixel, the other unpacked rows four with an unused
        // byte in front.
        const int pixelBytes = pixMap_.packType == 2 ? 3 : 4;
        std::vector<BYTE> row(static_cast<size_t>(width) * static_cast<size_t>(packed ? components : pixelBytes));
        // Skips the alpha run when there is one: in a row 100 pixels wide with four components,
        // red starts at 100, green at 200 and blue at 300.
        const int first = components == 4 ? 1 : 0;
        for (int y = 0; y < height; ++y) {
            BYTE* out = data_.data() + outRow * static_cast<size_t>(y);
            if (packed) {
                // The components are packed as single bytes, one after the other, so the unit is 1
                // and the row length covers all the runs together.
                ReadRow(source, stored, stored, row, static_cast<int>(row.size()), 1);
                for (int x = 0; x < width; ++x) {
                    for (int c = 0; c < 3; ++c) out[3 * x + c] = row[static_cast<size_t>((first + c) * width + x)];
                }
            } else {
                // At least the bytes the loop below reads are fetched, even when the announced row
                // is shorter than the picture is wide.
                const int length = std::max(stored, width * pixelBytes);
                const unsigned char* in = source.ReadBlock(length);
                for (int x = 0; x < width; ++x) {
                    // pixelBytes - 3 is the offset of the first colour byte: 1 in a four-byte
                    // pixel, 0 in a three-byte one.
                    for (int c = 0; c < 3; ++c) out[3 * x + c] = in[x * pixelBytes + pixelBytes - 3 + c];
                }
            }
        }
        return;
    }
    if (pixelSize == 16) {
        // Made large enough for both the announced row and the full width, so the pixel loop stays
        // inside the buffer.
        std::vector<BYTE> row(static_cast<size_t>(std::max(stored, 2 * width)));
        for (int y = 0; y < height; ++y) {
            // Runs repeat whole two-byte pixels, so the unit is 2 and the row length is given in
            // pixels.
            ReadRow(source, stored, stored, row, static_cast<int>(row.size()) / 2, 2);
            BYTE* out = data_.data() + outRow * static_cast<size_t>(y);
            for (int x = 0; x < width; ++x) {
                const int v = GetBigEndian16(row.data() + 2 * x);
                Read555(static_cast<uint32_t>(v), &out[3 * x], &out[3 * x + 1], &out[3 * x + 2]);
            }
        }
        return;
    }
    // 1, 2, 4 and 8 bits: palette indexes, most significant bits first.
    const int perByte = 8 / pixelSize;
    // The second value is the width rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) /
    // 8 = 2 bytes.
    std::vector<BYTE> row(static_cast<size_t>(std::max<int64_t>(stored, (static_cast<int64_t>(width) + perByte - 1) / perByte)));
    for (int y = 0; y < height; ++y) {
        ReadRow(source, stored, stored, row, static_cast<int>(row.size()), 1);
        BYTE* out = data_.data() + outRow * static_cast<size_t>(y);
        const int mask = (1 << pixelSize) - 1;
        for (int x = 0; x < width; ++x) {
            // The first pixel sits in the highest bits. For 2-bit pixels, x = 5 is in byte 1 at
            // position 1, so the shift is 8 - 2 * 2 = 4 and bits 5 and 4 are taken.
            const int shift = 8 - pixelSize * (x % perByte + 1);
            out[x] = static_cast<BYTE>((row[static_cast<size_t>(x / perByte)] >> shift) & mask);
        }
    }
}

// Reads what stands between the header and the rows, in the order each kind stores it, and then
// the rows. The reads whose results are dropped are still needed to reach the pixel data.
void CPICTDecoder::DecodeBitmap(CDataSource& source) {
    switch (kind_) {
        case KindPixMap: {
            // The colour table's size is variable, so it must be read before the rectangles can be
            // found.
            paletteCount_ = ReadColorTable(source, palette_);
            ReadRect(source);
            ReadRect(source);
            ReadBigEndian16(source);  // transfer mode
            if (region_) SkipRegion(source);
            DecodeRows(source, rowBytes_, pixMap_.pixelSize);
            break;
        }
        case KindBitMap: {
            // The transfer mode; both rectangles were already taken by ReadHeader.
            ReadBigEndian16(source);
            if (region_) SkipRegion(source);
            palette_.assign(2, RGBQUAD{});
            // In a bitmap a 0 bit is white and a 1 bit is black. DecodeRows gives the bits as
            // indexes 0 and 1 into these two entries.
            palette_[0] = RGBQUAD{255, 255, 255, 255};
            palette_[1] = RGBQUAD{0, 0, 0, 255};
            paletteCount_ = 2;
            DecodeRows(source, rowBytes_, 1);
            break;
        }
        case KindDirect: {
            // The transfer mode again; the rows follow directly, and their colours need no
            // palette.
            ReadBigEndian16(source);
            DecodeRows(source, rowBytes_, pixMap_.pixelSize);
            break;
        }
        default: break;
    }
    // The rows are consumed, so another call does nothing until ReadHeader has found a raster
    // again.
    kind_ = KindNone;
}

void CPICTDecoder::DecodeImage(CDataSource& source, int*) {
    CImgFileInfo info;
    ReadHeader(source, &info);
    // Runs before the image is created, so damaged rows raise their error before Create is called.
    DecodeBitmap(source);
    CQORImg* image = GetImage();
    image->SetResolution(info.dpiX, info.dpiY, 1);
    if (!image->Create(info.width, info.height, info.bitsPerPixel)) {
        ThrowDecoderError(kCodecErrorOutOfMemory, image->GetErrorText());
    }
    const size_t size = static_cast<size_t>(image->GetImageSizeInBytes());
    // Guards the copy below: the image must not ask for more bytes than DecodeRows produced.
    if (data_.size() < size) ThrowTextException("Invalid imagedata size!");
    memcpy(image->GetImageMemory(), data_.data(), size);
    // The palette applies to index pixels only; 24-bit pictures already hold their colours.
    if (paletteCount_ != 0 && info.bitsPerPixel == 8) {
        image->GetPalette().CreateForBitDepth(8);
        image->GetPalette().CopyEntries(palette_.data(), paletteCount_);
    }
    // Index pixels need an entry for each byte value, so an 8-bit image without a 256-entry
    // palette is shown as grey levels.
    if (image->GetBitsPerPixel() == 8 && image->GetPalette().GetCount() != 256) image->GetPalette().SetGrayRamp();
}

}  // namespace QOR
