// Windows metafiles turned into enhanced ones.
//
// Each 16-bit record becomes the enhanced record that draws the same; objects get
// the handle index of the lowest free slot of the Windows metafile's object table
// (plus one, index 0 being the metafile itself), as its player fills that table.
// Object records the player does not draw still take their slot, so that later
// indexes stay right. An object's record is written when it is first selected
// (nothing else uses an object), so objects deleted unused leave no record and
// the memory of the translation follows the objects alive, not the records. The mapping mode and viewport are the picture's: the
// records' own mapping-mode and viewport records are left out, their window kept.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <vector>

#include "platform/drawing/metafile_internal.h"

namespace QOR::Platform {

namespace {

// Nine 16-bit words. Both walks over the records start at this offset.
constexpr size_t kWmfHeaderBytes = 18;

// Takes the records of a Windows metafile one at a time and gathers enhanced ones in body_. Slots
// are counted from 0 as in the source file, handle indexes from 1, so slot s is handle s + 1. For
// a taken slot, an entry of type 0 in unwritten_ means that its create record is already in body_.
class Translator {
public:
    // The cap keeps slot numbers at 65534 or below, so that they fit the 16-bit entries of freed_
    // and the 16-bit index of select and delete records.
    Translator(size_t objects) : slots_(std::min<size_t>(objects, 65535), false) {}

    // p points past the record's six-byte head (size and function) and n counts the parameter
    // bytes alone.
    void Record(uint16_t function, const uint8_t* p, size_t n);
    std::vector<EmfRecord>& Body() { return body_; }
    // One more than the slots, since handle index 0 stands for the metafile itself.
    unsigned Handles() const { return static_cast<unsigned>(slots_.size() + 1); }

private:
    // Reads parameter word i, sign-extended. There is no bounds check here, so callers compare n
    // first; counts and flags are cast back to uint16_t, or 40000 would come out negative.
    int16_t W(const uint8_t* p, size_t i) const { return GetS16(p + 2 * i); }
    static EmfRecord Make(uint32_t type, std::initializer_list<int32_t> values) {
        RecordBuilder r(type);
        for (int32_t v : values) r.PutS32(v);
        return r.Finish();
    }
    void Simple(uint32_t type, std::initializer_list<int32_t> values) { body_.push_back(Make(type, values)); }
    // The handle index of a new object, or 0 when the table is full. The free
    // slots are those freed (in a heap, lowest on top, each below next_) and
    // those never taken (from next_ on), so no create searches the table.
    uint32_t NewObject() {
        // With slots 0, 1 and 2 taken, deleting 1 and then 0 makes the next creates return slots
        // 0, 1 and 3. Taking from the heap first gives the lowest free slot, because its entries
        // are all below next_.
        size_t i;
        if (!freed_.empty()) {
            i = freed_.top();
            freed_.pop();
        } else if (next_ < slots_.size()) {
            i = next_++;
            // Grows in step with next_, so that a slot marked taken can be used as an index into
            // unwritten_ without a further check.
            unwritten_.emplace_back();
        } else {
            return 0;
        }
        slots_[i] = true;
        // A caller must follow this with Create for the same index. Otherwise the empty entry
        // would read as already written, and a select would name an object that no record creates.
        return static_cast<uint32_t>(i + 1);
    }
    // The record that creates object ih, kept until the object is selected.
    void Create(uint32_t ih, EmfRecord record) { unwritten_[ih - 1] = std::move(record); }
    void Create(uint32_t ih, uint32_t type, std::initializer_list<int32_t> values) {
        Create(ih, Make(type, values));
    }
    // Writes the object's record if it is not written yet.
    void Write(uint16_t index) {
        // Selecting the same object again ends here, so its create record enters body_ once, ahead
        // of the first select that needs it.
        if (unwritten_[index].type == 0) return;
        body_.push_back(std::move(unwritten_[index]));
        // The reset marks the record as written, which both this method and FreeObject test by the
        // type.
        unwritten_[index] = EmfRecord{};
    }
    // Frees the slot; true when its object's record was written.
    bool FreeObject(uint16_t index) {
        // Must be read before the entry is cleared, as clearing sets the type to 0 as well. The
        // result tells the caller whether the enhanced file knows the object and so needs a delete
        // record.
        const bool written = unwritten_[index].type == 0;
        unwritten_[index] = EmfRecord{};
        slots_[index] = false;
        freed_.push(index);
        return written;
    }
    void Dib(uint16_t function, const uint8_t* p, size_t n);
    void Text(bool extended, const uint8_t* p, size_t n);

    std::vector<bool> slots_;
    // By slot: the create record of an object not selected yet (type 0: none,
    // or written); as long as the slots taken so far.
    std::vector<EmfRecord> unwritten_;
    std::priority_queue<uint16_t, std::vector<uint16_t>, std::greater<uint16_t>> freed_;
    size_t next_ = 0;
    std::vector<EmfRecord> body_;
    int32_t winOrgX_ = 0, winOrgY_ = 0;
};

// Both text records end up as one EMR_EXTTEXTOUTW. The plain form holds count, text, y and x; the
// extended one y, x, count, options, an optional rectangle and then the text. A count that passes
// the end of the record drops the record.
void Translator::Text(bool extended, const uint8_t* p, size_t n) {
    int32_t x, y;
    uint32_t count, options = 0;
    RECT box;
    const uint8_t* text;
    if (extended) {
        if (n < 8) return;
        y = W(p, 0), x = W(p, 1);
        count = static_cast<uint16_t>(W(p, 2));
        options = static_cast<uint16_t>(W(p, 3));
        size_t at = 8;
        // The rectangle is stored just when the opaque (2) or the clipped (4) bit is set, which
        // moves the start of the text from byte 8 to byte 16.
        if (options & 6) {
            if (n < 16) return;
            box = RECT{W(p, 4), W(p, 5), W(p, 6), W(p, 7)};
            at = 16;
        }
        // The length checks above guarantee n >= at, so the subtraction cannot wrap.
        if (count > n - at) return;
        text = p + at;
    } else {
        if (n < 2) return;
        count = static_cast<uint16_t>(W(p, 0));
        // The text is padded to whole words, and y and x come after the padding. With count 5,
        // padded is 6, y lies at byte 8 and x at byte 10, and the record needs 12 bytes, which is
        // what the next check asks.
        size_t padded = (count + 1) & ~size_t{1};
        if (padded + 6 > n) return;
        text = p + 2;
        y = GetS16(p + 2 + padded);
        x = GetS16(p + 4 + padded);
    }
    RecordBuilder r(EMR_EXTTEXTOUTW);
    r.PutRect(RECT{});
    // Graphics mode 1 is the compatible mode, in which the two scale factors that follow may stay
    // 0.
    r.Put32(1);
    r.PutFloat(0);
    r.PutFloat(0);
    r.PutS32(x);
    r.PutS32(y);
    r.Put32(count);
    // Offset of the string from the start of the record: the 8-byte head and the 68 bytes of
    // fields written here up to the string. Adding a field before the string would have to change
    // it.
    r.Put32(76);
    r.Put32(options);
    r.PutRect(box);
    // An offset of 0 for the spacing array, as no character advances are written.
    r.Put32(0);
    // Widens each byte to one 16-bit unit of the same value, with no code page applied.
    for (uint32_t i = 0; i < count; ++i) r.Put16(text[i]);
    body_.push_back(r.Finish());
}

bool IsRunLength(const uint8_t* dib) { return Get32(dib + 16) == BI_RLE8 || Get32(dib + 16) == BI_RLE4; }

// The header's and the pixels' bytes of a record's DIB of dibBytes: the pixels as
// its header says, for run-length data whose header gives no size the rest of the
// record. False when the header cannot be sized or passes the record.
bool RecordDibSizes(const uint8_t* dib, size_t dibBytes, unsigned usage, size_t* headerSize, size_t* bitsSize) {
    if (!DibSizes(dib, dibBytes, usage, headerSize, bitsSize) || *headerSize > dibBytes) return false;
    if (IsRunLength(dib) && Get32(dib + 20) == 0) *bitsSize = dibBytes - *headerSize;
    return true;
}

void Translator::Dib(uint16_t function, const uint8_t* p, size_t n) {
    // Parameter words before the bitmap, the bitmap after them.
    size_t words = function == META_STRETCHDIB ? 11 : function == META_DIBSTRETCHBLT ? 10
                   : function == META_SETDIBTODEV ? 9 : 8;
    // Guards both the subtraction below and the reads of the fixed parameter words.
    if (n < words * 2) return;
    // The four bitmap records fall into two shapes. The two blits become EMR_STRETCHBLT, whose
    // bitmap is optional; the other two become EMR_STRETCHDIBITS or EMR_SETDIBITSTODEVICE and must
    // have one. A bitmap whose sizes do not fit the record leaves no record at all.
    const uint8_t* dib = p + words * 2;
    size_t dibBytes = n - words * 2;
    if (function == META_DIBSTRETCHBLT || function == META_DIBBITBLT) {
        uint32_t rop = Get32(p);
        int32_t sh = 0, sw = 0, ys, xs, dh, dw, yd, xd;
        // Word index after the two words of the raster operation. It moves on with each read, so
        // the order of the assignments below is the order of the fields in the record.
        size_t at = 2;
        if (function == META_DIBSTRETCHBLT) sh = W(p, at++), sw = W(p, at++);
        ys = W(p, at++), xs = W(p, at++);
        // Without a bitmap the record holds one reserved word more and paints with the brush.
        bool noBitmap = dibBytes < 40 || Get32(dib) < 40 || Get32(dib) > dibBytes;
        if (noBitmap) {
            if (n < (words + 1) * 2) return;
            // Steps over the reserved word between source and destination. A META_DIBBITBLT
            // without a bitmap has nine words: 0 and 1 the operation, 2 and 3 the source, 4
            // reserved, 5 to 8 the destination.
            ++at;
        }
        dh = W(p, at++), dw = W(p, at++), yd = W(p, at++), xd = W(p, at++);
        // This record has no source extent of its own; giving it the destination's makes the
        // stretch a one-to-one copy.
        if (function == META_DIBBITBLT) sw = dw, sh = dh;
        size_t headerSize = 0, bitsSize = 0;
        if (!noBitmap && (!RecordDibSizes(dib, dibBytes, DIB_RGB_COLORS, &headerSize, &bitsSize) ||
                          bitsSize > dibBytes - headerSize))
            return;
        RecordBuilder r(EMR_STRETCHBLT);
        r.PutRect(RECT{});
        r.PutS32(xd);
        r.PutS32(yd);
        r.PutS32(dw);
        r.PutS32(dh);
        r.Put32(rop);
        r.PutS32(xs);
        r.PutS32(ys);
        // The identity transform for the source.
        for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) r.PutFloat(f);
        r.Put32(0);
        r.Put32(DIB_RGB_COLORS);
        // Offsets count from the start of the record, and 108 is the length of the fixed part. The
        // pixels start on the next multiple of four after the header: a 46-byte header and table
        // puts them at 108 + 48 = 156, and the padding loop below must arrive at the same place.
        r.Put32(noBitmap ? 0 : 108);
        r.Put32(noBitmap ? 0 : static_cast<uint32_t>(headerSize));
        r.Put32(noBitmap ? 0 : static_cast<uint32_t>(108 + (headerSize + 3) / 4 * 4));
        r.Put32(noBitmap ? 0 : static_cast<uint32_t>(bitsSize));
        r.PutS32(sw);
        r.PutS32(sh);
        if (!noBitmap) {
            r.PutBytes(dib, headerSize);
            while (r.Size() % 4 != 0) r.PutBytes("", 1);
            r.PutBytes(dib + headerSize, bitsSize);
        }
        body_.push_back(r.Finish());
        return;
    }
    uint32_t usage, rop = SRCCOPY;
    int32_t sh, sw, ys, xs, dh, dw, yd, xd;
    uint32_t startScan = 0, scans = 0;
    if (function == META_STRETCHDIB) {
        rop = Get32(p);
        usage = static_cast<uint16_t>(W(p, 2));
        // Each pair is stored with the vertical value first, as the parameters of a Windows
        // metafile record run from last to first.
        sh = W(p, 3), sw = W(p, 4), ys = W(p, 5), xs = W(p, 6), dh = W(p, 7), dw = W(p, 8), yd = W(p, 9),
        xd = W(p, 10);
    } else {
        usage = static_cast<uint16_t>(W(p, 0));
        // Number of rows the record carries, which may be fewer than the bitmap's header declares.
        scans = static_cast<uint16_t>(W(p, 1));
        startScan = static_cast<uint16_t>(W(p, 2));
        ys = W(p, 3), xs = W(p, 4), sh = W(p, 5), sw = W(p, 6), yd = W(p, 7), xd = W(p, 8);
        dh = sh, dw = sw;
    }
    size_t headerSize = 0, bitsSize = 0;
    if (!RecordDibSizes(dib, dibBytes, usage, &headerSize, &bitsSize)) return;
    // The computed size covers the whole bitmap, but the record holds just its scans, so the size
    // is cut to them: 100 rows in 4000 bytes with scans 25 gives 1000. Run-length rows have no
    // fixed length and cannot be cut this way. The height is widened before llabs because it is
    // negative for top-down bitmaps, and the lowest 32-bit value has no positive counterpart.
    if (function == META_SETDIBTODEV && !IsRunLength(dib)) {
        int64_t rows = std::llabs(static_cast<int64_t>(GetS32(dib + 8)));
        bitsSize = static_cast<size_t>(bitsSize / rows * std::min<int64_t>(scans, rows));
    }
    // RecordDibSizes has already made sure that headerSize does not exceed dibBytes, so this
    // difference cannot wrap.
    if (bitsSize > dibBytes - headerSize) return;
    const bool stretch = function == META_STRETCHDIB;
    // Length of the fixed part. The two records share their fields up to the colour usage, at 68
    // bytes; the stretch form then adds three values and the other form two.
    const uint32_t fixed = stretch ? 80 : 76;
    RecordBuilder r(stretch ? EMR_STRETCHDIBITS : EMR_SETDIBITSTODEVICE);
    r.PutRect(RECT{});
    r.PutS32(xd);
    r.PutS32(yd);
    r.PutS32(xs);
    r.PutS32(ys);
    r.PutS32(sw);
    r.PutS32(sh);
    r.Put32(fixed);
    r.Put32(static_cast<uint32_t>(headerSize));
    r.Put32(static_cast<uint32_t>(fixed + (headerSize + 3) / 4 * 4));
    r.Put32(static_cast<uint32_t>(bitsSize));
    r.Put32(usage);
    if (stretch) {
        r.Put32(rop);
        r.PutS32(dw);
        r.PutS32(dh);
    } else {
        r.Put32(startScan);
        r.Put32(scans);
    }
    r.PutBytes(dib, headerSize);
    while (r.Size() % 4 != 0) r.PutBytes("", 1);
    r.PutBytes(dib + headerSize, bitsSize);
    body_.push_back(r.Finish());
}

// Translates one record. Parameters are stored last argument first, so a rectangle arrives as
// bottom, right, top, left and the word indexes mostly run downwards. A drawing or state record
// too short for its parameters adds nothing, while a create record takes its slot at any length.
void Translator::Record(uint16_t function, const uint8_t* p, size_t n) {
    auto has = [&](size_t words) { return n >= words * 2; };
    switch (function) {
    case META_SETBKCOLOR: if (has(2)) Simple(EMR_SETBKCOLOR, {static_cast<int32_t>(Get32(p))}); break;
    case META_SETTEXTCOLOR: if (has(2)) Simple(EMR_SETTEXTCOLOR, {static_cast<int32_t>(Get32(p))}); break;
    case META_SETBKMODE: if (has(1)) Simple(EMR_SETBKMODE, {W(p, 0)}); break;
    case META_SETROP2: if (has(1)) Simple(EMR_SETROP2, {W(p, 0)}); break;
    case META_SETPOLYFILLMODE: if (has(1)) Simple(EMR_SETPOLYFILLMODE, {W(p, 0)}); break;
    case META_SETSTRETCHBLTMODE: if (has(1)) Simple(EMR_SETSTRETCHBLTMODE, {W(p, 0)}); break;
    case META_SETTEXTALIGN: if (has(1)) Simple(EMR_SETTEXTALIGN, {static_cast<uint16_t>(W(p, 0))}); break;
    case META_SETWINDOWORG:
        if (has(2)) winOrgY_ = W(p, 0), winOrgX_ = W(p, 1), Simple(EMR_SETWINDOWORGEX, {winOrgX_, winOrgY_});
        break;
    case META_OFFSETWINDOWORG:
        // The move is added to the tracked origin and written as an absolute one. From origin (10,
        // 20), the words 5 and 3 give (13, 25), since y comes first.
        if (has(2)) winOrgY_ += W(p, 0), winOrgX_ += W(p, 1), Simple(EMR_SETWINDOWORGEX, {winOrgX_, winOrgY_});
        break;
    case META_SETWINDOWEXT: if (has(2)) Simple(EMR_SETWINDOWEXTEX, {W(p, 1), W(p, 0)}); break;
    case META_SCALEWINDOWEXT: if (has(4)) Simple(EMR_SCALEWINDOWEXTEX, {W(p, 3), W(p, 2), W(p, 1), W(p, 0)}); break;
    case META_MOVETO: if (has(2)) Simple(EMR_MOVETOEX, {W(p, 1), W(p, 0)}); break;
    case META_LINETO: if (has(2)) Simple(EMR_LINETO, {W(p, 1), W(p, 0)}); break;
    case META_OFFSETCLIPRGN: if (has(2)) Simple(EMR_OFFSETCLIPRGN, {W(p, 1), W(p, 0)}); break;
    case META_EXCLUDECLIPRECT:
    case META_INTERSECTCLIPRECT:
        if (has(4))
            Simple(function == META_EXCLUDECLIPRECT ? EMR_EXCLUDECLIPRECT : EMR_INTERSECTCLIPRECT,
                   {W(p, 3), W(p, 2), W(p, 1), W(p, 0)});
        break;
    case META_RECTANGLE: if (has(4)) Simple(EMR_RECTANGLE, {W(p, 3), W(p, 2), W(p, 1), W(p, 0)}); break;
    case META_ELLIPSE: if (has(4)) Simple(EMR_ELLIPSE, {W(p, 3), W(p, 2), W(p, 1), W(p, 0)}); break;
    case META_ROUNDRECT:
        if (has(6)) Simple(EMR_ROUNDRECT, {W(p, 5), W(p, 4), W(p, 3), W(p, 2), W(p, 1), W(p, 0)});
        break;
    case META_ARC:
    case META_PIE:
    case META_CHORD:
        if (has(8))
            Simple(function == META_ARC ? EMR_ARC : function == META_PIE ? EMR_PIE : EMR_CHORD,
                   {W(p, 7), W(p, 6), W(p, 5), W(p, 4), W(p, 3), W(p, 2), W(p, 1), W(p, 0)});
        break;
    case META_SETPIXEL: if (has(4)) Simple(EMR_SETPIXELV, {W(p, 3), W(p, 2), static_cast<int32_t>(Get32(p))}); break;
    case META_POLYGON:
    case META_POLYLINE: {
        if (!has(1)) break;
        uint32_t count = static_cast<uint16_t>(W(p, 0));
        // count is at most 65535, so count * 4 fits 32 bits, and has(1) keeps n - 2 from wrapping.
        if (count * 4u > n - 2) break;
        RecordBuilder r(function == META_POLYGON ? EMR_POLYGON : EMR_POLYLINE);
        r.PutRect(RECT{});
        r.Put32(count);
        for (uint32_t i = 0; i < count; ++i) {
            r.PutS32(W(p, 1 + 2 * i));
            r.PutS32(W(p, 2 + 2 * i));
        }
        body_.push_back(r.Finish());
        break;
    }
    case META_POLYPOLYGON: {
        if (!has(1)) break;
        uint32_t polys = static_cast<uint16_t>(W(p, 0));
        if (polys * 2u > n - 2) break;
        // 64 bits wide because up to 65535 counts of up to 65535 points are added before the sum
        // is checked, and four times that sum would not fit 32 bits.
        uint64_t total = 0;
        for (uint32_t i = 0; i < polys; ++i) total += static_cast<uint16_t>(W(p, 1 + i));
        // Each point takes four bytes after the count word and the table of counts. Two polygons
        // of 3 and 4 points need 28 bytes from byte 6 on, and their first coordinate is word 3.
        if (total * 4 > n - 2 - polys * 2u) break;
        RecordBuilder r(EMR_POLYPOLYGON);
        r.PutRect(RECT{});
        r.Put32(polys);
        r.Put32(static_cast<uint32_t>(total));
        for (uint32_t i = 0; i < polys; ++i) r.Put32(static_cast<uint16_t>(W(p, 1 + i)));
        const size_t first = 1 + polys;
        for (uint64_t i = 0; i < total; ++i) {
            r.PutS32(W(p, first + 2 * i));
            r.PutS32(W(p, first + 2 * i + 1));
        }
        body_.push_back(r.Finish());
        break;
    }
    case META_TEXTOUT: Text(false, p, n); break;
    case META_EXTTEXTOUT: Text(true, p, n); break;
    case META_SAVEDC: Simple(EMR_SAVEDC, {}); break;
    // Relative restores, which are negative, are kept; zero and positive values are dropped.
    case META_RESTOREDC: if (has(1) && W(p, 0) < 0) Simple(EMR_RESTOREDC, {W(p, 0)}); break;
    case META_SELECTOBJECT: {
        if (!has(1)) break;
        uint16_t index = static_cast<uint16_t>(W(p, 0));
        if (index < slots_.size() && slots_[index]) {
            // Comes before the select record, so that the player has created the object by the
            // time it is selected.
            Write(index);
            Simple(EMR_SELECTOBJECT, {index + 1});
        }
        break;
    }
    case META_DELETEOBJECT: {
        if (!has(1)) break;
        uint16_t index = static_cast<uint16_t>(W(p, 0));
        // The delete record is left out for an object whose create record was never written, as
        // the enhanced file has no such handle. FreeObject frees the slot in either case.
        if (index < slots_.size() && slots_[index] && FreeObject(index)) Simple(EMR_DELETEOBJECT, {index + 1});
        break;
    }
    case META_CREATEPENINDIRECT: {
        uint32_t ih = NewObject();
        if (ih == 0) break;
        // A record too short to read still gets a pen, one that draws nothing. The slot stays
        // filled and later selects of it find an object.
        if (!has(5)) {
            Create(ih, EMR_CREATEPEN, {static_cast<int32_t>(ih), PS_NULL, 0, 0, 0});
            break;
        }
        // Words 1 and 2 are the width as a point, of which x is used; the colour starts at word 3,
        // byte 6. W returns 16 bits that abs takes as int, so -32768 becomes 32768 without
        // overflow.
        Create(ih, EMR_CREATEPEN, {static_cast<int32_t>(ih), static_cast<uint16_t>(W(p, 0)), std::abs(W(p, 1)), 0,
                                   static_cast<int32_t>(Get32(p + 6))});
        break;
    }
    case META_CREATEBRUSHINDIRECT: {
        uint32_t ih = NewObject();
        if (ih == 0) break;
        if (!has(4)) {
            Create(ih, EMR_CREATEBRUSHINDIRECT, {static_cast<int32_t>(ih), BS_NULL, 0, 0});
            break;
        }
        Create(ih, EMR_CREATEBRUSHINDIRECT, {static_cast<int32_t>(ih), static_cast<uint16_t>(W(p, 0)),
                                             static_cast<int32_t>(Get32(p + 2)), static_cast<uint16_t>(W(p, 3))});
        break;
    }
    case META_CREATEFONTINDIRECT: {
        uint32_t ih = NewObject();
        if (ih == 0) break;
        RecordBuilder r(EMR_EXTCREATEFONTINDIRECTW);
        r.Put32(ih);
        // Five 16-bit metrics, eight single-byte attributes and a 32-byte face name. Starting from
        // zeros lets a short record leave the rest of the font at 0.
        uint8_t font[50] = {};
        std::memcpy(font, p, std::min<size_t>(n, sizeof font));
        for (int i = 0; i < 5; ++i) r.PutS32(GetS16(font + 2 * i));
        r.PutBytes(font + 10, 8);
        for (int i = 0; i < 32; ++i) {
            // The last unit is forced to 0, so that a name filling all 32 bytes is cut to 31
            // characters and still ends. After the first zero the remaining units are cleared, and
            // bytes behind the terminator are not carried over.
            uint8_t c = i < 31 ? font[18 + i] : 0;
            r.Put16(c);
            if (c == 0) {
                for (int k = i + 1; k < 32; ++k) r.Put16(0);
                break;
            }
        }
        Create(ih, r.Finish());
        break;
    }
    case META_CREATEPALETTE:
    case META_CREATEREGION: {
        uint32_t ih = NewObject();
        // A palette with no entries stands for both kinds of object. The 32-bit value holds the
        // version 0x300 in its low half and an entry count of 0 in its high half.
        if (ih != 0) Create(ih, EMR_CREATEPALETTE, {static_cast<int32_t>(ih), 0x300});
        break;
    }
    case META_CREATEPATTERNBRUSH:
    case META_DIBCREATEPATTERNBRUSH: {
        // Pattern brushes are kept as brushes that paint nothing.
        uint32_t ih = NewObject();
        if (ih != 0) Create(ih, EMR_CREATEBRUSHINDIRECT, {static_cast<int32_t>(ih), BS_NULL, 0, 0});
        break;
    }
    case META_STRETCHDIB:
    case META_DIBSTRETCHBLT:
    case META_DIBBITBLT:
    case META_SETDIBTODEV:
        Dib(function, p, n);
        break;
    default: break;  // not drawn
    }
}

// Window origin and extent of the records, when they set them.
bool FindWindow(const uint8_t* data, size_t size, RECT* window) {
    // Walks the records with the same stop conditions as the translation. It runs ahead of it
    // because the frame and the viewport have to be known before the first record is translated.
    bool found = false;
    int32_t ox = 0, oy = 0;
    for (size_t at = kWmfHeaderBytes; at + 6 <= size;) {
        uint32_t words = Get32(data + at);
        uint16_t function = Get16(data + at + 4);
        if (words < 3 || words > (size - at) / 2 || function == META_EOF) break;
        if (words >= 5 && function == META_SETWINDOWORG) {
            oy = GetS16(data + at + 6);
            ox = GetS16(data + at + 8);
        }
        // The first extent counts and later ones are passed over, whereas the origin keeps
        // changing up to the last one set.
        if (words >= 5 && function == META_SETWINDOWEXT && !found) {
            *window = RECT{0, 0, GetS16(data + at + 8), GetS16(data + at + 6)};
            found = true;
        }
        at += size_t{words} * 2;
    }
    // The extent was stored as a rectangle from (0, 0) and is moved to the origin here, as the
    // origin may be set after it. Origin (100, 50) with extent 400 by 300 gives 100, 50, 500, 350.
    window->left += ox;
    window->right += ox;
    window->top += oy;
    window->bottom += oy;
    return found;
}

}  // namespace

HENHMETAFILE SetWinMetaFileBits(unsigned size, const uint8_t* data, HDC reference, const METAFILEPICT* picture) {
    // Returns null for data without a full header, for a header that is not nine words or has an
    // unknown type, and for a reference device that reports no size. Damage further on ends the
    // record walk, and what was translated until then is kept.
    if (data == nullptr || size < kWmfHeaderBytes) return nullptr;
    uint16_t type = Get16(data), headerWords = Get16(data + 2);
    if ((type != 1 && type != 2) || headerWords != 9) return nullptr;

    // The screen stands in when the caller gives no reference device. It is held apart from ref so
    // that just the DC obtained here is released, not the caller's.
    HDC screen = reference == nullptr ? GetDC(nullptr) : nullptr;
    HDC ref = reference != nullptr ? reference : screen;
    SIZEL pixels{GetDeviceCaps(ref, HORZRES), GetDeviceCaps(ref, VERTRES)};
    SIZEL mm{GetDeviceCaps(ref, HORZSIZE), GetDeviceCaps(ref, VERTSIZE)};
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    // These four values are divisors or scale factors below, so a zero must not get past this
    // point.
    if (pixels.cx <= 0 || pixels.cy <= 0 || mm.cx <= 0 || mm.cy <= 0) return nullptr;

    // The frame, 0.01 mm.
    RECT frame;
    RECT window;
    bool hasWindow = FindWindow(data, size, &window);
    // In these two mapping modes the picture's extents are a size in 0.01 mm, but zero or negative
    // ones carry no size, and the frame then comes from the window.
    bool fromPicture = picture != nullptr && (picture->mm == MM_ISOTROPIC || picture->mm == MM_ANISOTROPIC) &&
                       picture->xExt > 0 && picture->yExt > 0;
    if (fromPicture) {
        frame = RECT{0, 0, picture->xExt, picture->yExt};
    } else {
        // One logical unit of the window is one reference pixel.
        int64_t w = hasWindow ? std::llabs(int64_t{window.right} - window.left) : pixels.cx;
        int64_t h = hasWindow ? std::llabs(int64_t{window.bottom} - window.top) : pixels.cy;
        // Turns pixels into 0.01 mm in 64 bits. A window 1000 wide on a device of 1920 pixels over
        // 508 mm gives 1000 * 508 * 100 / 1920 = 26458, with the fraction cut.
        frame = RECT{0, 0, static_cast<int32_t>(w * mm.cx * 100 / pixels.cx),
                     static_cast<int32_t>(h * mm.cy * 100 / pixels.cy)};
    }
    // The frame turned back into device pixels. Rounding makes up for the fraction cut above:
    // 26458 gives 999.99, which becomes 1000 where truncation would give 999.
    int32_t vpX = static_cast<int32_t>(std::llround(double(frame.right) * pixels.cx / (mm.cx * 100.0)));
    int32_t vpY = static_cast<int32_t>(std::llround(double(frame.bottom) * pixels.cy / (mm.cy * 100.0)));

    Translator t(Get16(data + 10));
    // The mapping mode has to come first, because viewport and window extents have no effect in
    // the fixed modes such as the default one.
    t.Body().push_back([&] {
        RecordBuilder r(EMR_SETMAPMODE);
        r.Put32(MM_ANISOTROPIC);
        return r.Finish();
    }());
    auto extent = [&](uint32_t type, int32_t x, int32_t y) {
        RecordBuilder r(type);
        r.PutS32(x);
        r.PutS32(y);
        t.Body().push_back(r.Finish());
    };
    // At least 1, since an extent of zero is not valid and a very small frame can round to 0.
    extent(EMR_SETVIEWPORTEXTEX, std::max(vpX, 1), std::max(vpY, 1));
    // With no window in the records, one logical unit is made one viewport pixel.
    if (!hasWindow) extent(EMR_SETWINDOWEXTEX, std::max(vpX, 1), std::max(vpY, 1));

    for (size_t at = kWmfHeaderBytes; at + 6 <= size;) {
        uint32_t words = Get32(data + at);
        uint16_t function = Get16(data + at + 4);
        // A record shorter than its head or reaching past the data ends the walk.
        if (words < 3 || words > (size - at) / 2 || function == META_EOF) break;
        t.Record(function, data + at + 6, size_t{words} * 2 - 6);
        // words is at least 3 here, so the walk moves on by six bytes or more and comes to an end.
        at += size_t{words} * 2;
    }
    // Bounds include their right and bottom edges, so an extent of 1000 pixels runs from 0 to 999.
    RECT bounds{0, 0, std::max(vpX, 1) - 1, std::max(vpY, 1) - 1};
    return AssembleEnhMetaFile(std::move(t.Body()), bounds, frame, pixels, mm, t.Handles(), u"");
}

}  // namespace QOR::Platform

namespace QOR::Platform {

namespace {

// Builds the bytes of a Windows metafile. A record is opened with Begin, filled with W, D and
// Bytes, and closed with End, or written whole with Record. Records cannot be nested, as start_
// remembers one opening place; this also rules out DeleteObject between Begin and End. Finish
// comes last and once, because it appends the closing record.
class WmfWriter {
public:
    void Record(uint16_t function, std::initializer_list<int> words) {
        Begin(function);
        for (int w : words) W(w);
        End();
    }
    void Begin(uint16_t function) {
        start_ = body_.size();
        // Room for the record's length, which End fills in once it is known.
        D(0);
        W(function);
    }
    void W(int v) {
        // Stores the low 16 bits, low byte first. Higher bits are lost without notice, so
        // coordinates go through Cut before they get here.
        body_.push_back(static_cast<uint8_t>(v));
        body_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void D(uint32_t v) {
        W(static_cast<int>(v & 0xFFFF));
        W(static_cast<int>(v >> 16));
    }
    void Bytes(const uint8_t* p, size_t n) {
        body_.insert(body_.end(), p, p + n);
        // Keeps the body at a whole number of 16-bit words, on which the division in End relies.
        if (n % 2) body_.push_back(0);
    }
    void End() {
        // The length counts words and includes the six-byte head: a record with two parameter
        // words is 10 bytes and stores 5.
        uint32_t words = static_cast<uint32_t>((body_.size() - start_) / 2);
        for (int i = 0; i < 4; ++i) body_[start_ + i] = static_cast<uint8_t>(words >> (8 * i));
        maxRecord_ = std::max(maxRecord_, words);
    }
    // The slot of a new object, as the reader will give it.
    int NewObject() {
        // Takes the lowest free slot, the rule by which a player numbers objects. The slot itself
        // is not written anywhere, so each call must be matched by exactly one create record, in
        // the same order.
        for (size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i]) {
                slots_[i] = true;
                return static_cast<int>(i);
            }
        slots_.push_back(true);
        return static_cast<int>(slots_.size() - 1);
    }
    void DeleteObject(int slot) {
        // Slots out of range or already free are ignored, so a second delete leaves no record and
        // cannot upset the numbering.
        if (slot < 0 || slot >= static_cast<int>(slots_.size()) || !slots_[slot]) return;
        Record(META_DELETEOBJECT, {slot});
        slots_[slot] = false;
    }
    std::vector<uint8_t> Finish() {
        Record(META_EOF, {});
        std::vector<uint8_t> out;
        auto w = [&](uint32_t v) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        };
        // The file's length in words, header included. A body with just the six-byte closing
        // record gives (18 + 6) / 2 = 12.
        uint32_t total = static_cast<uint32_t>((18 + body_.size()) / 2);
        w(1);
        w(9);
        w(0x300);
        w(total & 0xFFFF);
        w(total >> 16);
        // The table never shrinks, so its size is the largest number of objects alive at once,
        // which a player needs to set up its own table.
        w(static_cast<uint32_t>(std::max<size_t>(slots_.size(), 1)));
        w(maxRecord_ & 0xFFFF);
        w(maxRecord_ >> 16);
        w(0);
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    std::vector<uint8_t> body_;
    size_t start_ = 0;
    uint32_t maxRecord_ = 3;
    std::vector<bool> slots_;
};

// Coordinates outside 16 bits stick to the nearest limit, 70000 to 32767, where dropping the high
// bits would turn 70000 into 4464.
int Cut(int32_t v) { return std::clamp(v, -32768, 32767); }

// The bitmap of a blit record as a Windows metafile carries it: header, colour
// table and rows, with 32-bit rows (what a blit from a memory DC records) made
// 24-bit ones, the deepest that readers of the older format know. Empty when the
// sizes do not add up.
std::vector<uint8_t> WinDib(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize) {
    size_t headerSize = 0, rowsSize = 0;
    if (!DibSizes(info, infoSize, DIB_RGB_COLORS, &headerSize, &rowsSize) || headerSize > infoSize ||
        rowsSize > bitsSize)
        return {};
    std::vector<uint8_t> out(info, info + headerSize);
    // Anything but plain 32-bit rows under a bare 40-byte header is copied unchanged, with its
    // colour table.
    if (headerSize != 40 || Get16(info + 14) != 32 || Get32(info + 16) != BI_RGB) {
        out.insert(out.end(), bits, bits + rowsSize);
        return out;
    }
    const uint64_t width = static_cast<uint64_t>(GetS32(info + 4));
    const uint64_t height = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(GetS32(info + 8))));
    // Rows are padded to four bytes: a width of 5 needs 15 and takes 16.
    const uint64_t stride = (width * 3 + 3) / 4 * 4;
    if (width * 4 * height > rowsSize) return {};
    // The header must agree with the new rows, so both the bit count at byte 14 and the image size
    // at byte 20 are rewritten. The height keeps its sign, as the order of the rows does not
    // change.
    out[14] = 24;
    out[15] = 0;
    for (int i = 0; i < 4; ++i) out[20 + i] = static_cast<uint8_t>((stride * height) >> (8 * i));
    // Zeros fill the padding at the row ends, which the copy below does not touch.
    out.resize(40 + stride * height, 0);
    for (uint64_t row = 0; row < height; ++row)
        for (uint64_t x = 0; x < width; ++x)
            std::memcpy(&out[40 + row * stride + x * 3], bits + (row * width + x) * 4, 3);
    return out;
}

}  // namespace

// Writes the records that have a counterpart here and passes over the others. The mapping comes
// from the window argument alone, since window and viewport records of the source have no case
// below.
std::vector<uint8_t> WriteWinMetaFile(HENHMETAFILE metafile, const RECT& window) {
    if (metafile == nullptr) return {};
    WmfWriter out;
    out.Record(META_SETMAPMODE, {MM_ANISOTROPIC});
    out.Record(META_SETWINDOWORG, {Cut(window.top), Cut(window.left)});
    out.Record(META_SETWINDOWEXT, {Cut(window.bottom - window.top), Cut(window.right - window.left)});
    std::vector<int> handles;            // enhanced handle index -> Windows slot (-1: none)
    int selected[3] = {-1, -1, -1};      // slots made for stock objects, per kind
    auto kindOfStock = [](uint32_t index) { return index <= NULL_BRUSH ? 1 : index <= NULL_PEN ? 0 : 2; };
    // Record 0 is the enhanced metafile's header, not a drawing record.
    for (size_t i = 1; i < metafile->records.size(); ++i) {
        const EmfRecord& r = metafile->records[i];
        const uint8_t* p = r.bytes.data();
        const size_t size = r.bytes.size();
        // Parameter k as 32 bits, counted after the record's type and size. It does not check the
        // length, so need has to be asked first, with the bytes of parameters to be read.
        auto arg = [&](int k) { return GetS32(p + 8 + 4 * k); };
        auto need = [&](size_t n) { return size >= 8 + n; };
        switch (r.type) {
        case EMR_SETBKMODE: if (need(4)) out.Record(META_SETBKMODE, {arg(0), 0}); break;
        case EMR_SETPOLYFILLMODE: if (need(4)) out.Record(META_SETPOLYFILLMODE, {arg(0), 0}); break;
        case EMR_SETROP2: if (need(4)) out.Record(META_SETROP2, {arg(0), 0}); break;
        case EMR_SETSTRETCHBLTMODE: if (need(4)) out.Record(META_SETSTRETCHBLTMODE, {arg(0), 0}); break;
        case EMR_SETTEXTALIGN: if (need(4)) out.Record(META_SETTEXTALIGN, {arg(0), 0}); break;
        // The colour is split into its low and high word: 0x00332211 is written as 0x2211 and
        // 0x0033.
        case EMR_SETBKCOLOR: if (need(4)) out.Record(META_SETBKCOLOR, {arg(0) & 0xFFFF, arg(0) >> 16}); break;
        case EMR_SETTEXTCOLOR: if (need(4)) out.Record(META_SETTEXTCOLOR, {arg(0) & 0xFFFF, arg(0) >> 16}); break;
        case EMR_SAVEDC: out.Record(META_SAVEDC, {}); break;
        case EMR_RESTOREDC: if (need(4)) out.Record(META_RESTOREDC, {Cut(arg(0))}); break;
        case EMR_MOVETOEX: if (need(8)) out.Record(META_MOVETO, {Cut(arg(1)), Cut(arg(0))}); break;
        case EMR_LINETO: if (need(8)) out.Record(META_LINETO, {Cut(arg(1)), Cut(arg(0))}); break;
        case EMR_RECTANGLE:
        case EMR_ELLIPSE:
            if (need(16))
                out.Record(r.type == EMR_RECTANGLE ? META_RECTANGLE : META_ELLIPSE,
                           {Cut(arg(3)), Cut(arg(2)), Cut(arg(1)), Cut(arg(0))});
            break;
        case EMR_POLYGON:
        case EMR_POLYLINE: {
            if (!need(20)) break;
            uint32_t count = Get32(p + 24);
            // The first limit keeps the count within a positive 16-bit value. The second divides
            // the bytes left by the point size instead of multiplying the count, so a huge count
            // cannot overflow.
            if (count > 0x7FFF || count > (size - 28) / 8) break;
            out.Begin(r.type == EMR_POLYGON ? META_POLYGON : META_POLYLINE);
            out.W(static_cast<int>(count));
            for (uint32_t k = 0; k < count; ++k) {
                out.W(Cut(GetS32(p + 28 + 8 * k)));
                out.W(Cut(GetS32(p + 32 + 8 * k)));
            }
            out.End();
            break;
        }
        case EMR_CREATEPEN:
        case EMR_CREATEBRUSHINDIRECT: {
            if (!need(r.type == EMR_CREATEPEN ? 20 : 16)) break;
            uint32_t ih = Get32(p + 8);
            // Index 0 is the metafile itself, and the upper limit bounds how far a single record
            // can make the table grow.
            if (ih == 0 || ih > 65535) break;
            if (ih >= handles.size()) handles.resize(ih + 1, -1);
            // A handle created again without a delete gives up its old slot first; otherwise no
            // later record could free that slot.
            if (handles[ih] >= 0) out.DeleteObject(handles[ih]);
            handles[ih] = out.NewObject();
            if (r.type == EMR_CREATEPEN) {
                out.Record(META_CREATEPENINDIRECT, {arg(1) & 0xFFFF, Cut(arg(2)), 0, arg(4) & 0xFFFF, (arg(4) >> 16) & 0xFF});
            } else {
                out.Record(META_CREATEBRUSHINDIRECT, {arg(1) & 0xFFFF, arg(2) & 0xFFFF, (arg(2) >> 16) & 0xFF, arg(3) & 0xFFFF});
            }
            break;
        }
        case EMR_SELECTOBJECT: {
            if (!need(4)) break;
            uint32_t ih = Get32(p + 8);
            if (ih & ENHMETA_STOCK_OBJECT) {
                // A Windows metafile selects by slot and has no stock handles, so an object equal
                // to the stock one is created and selected instead.
                uint32_t index = ih & 0x7FFFFFFF;
                if (index > NULL_PEN) break;  // stock fonts and palettes stay as the reader has them
                int kind = kindOfStock(index);
                // Grey levels of the stock brushes from white to black, by index. Index 1 gives
                // 192, written as the words 0xC0C0 and 0x00C0.
                static const int levels[] = {255, 192, 128, 64, 0};
                int slot = out.NewObject();
                if (kind == 1) {
                    int v = index < NULL_BRUSH ? levels[index] : 0;
                    out.Record(META_CREATEBRUSHINDIRECT,
                               {index == NULL_BRUSH ? static_cast<int>(BS_NULL) : static_cast<int>(BS_SOLID),
                                v | (v << 8), v, 0});
                } else {
                    int v = index == WHITE_PEN ? 255 : 0;
                    out.Record(META_CREATEPENINDIRECT, {index == NULL_PEN ? PS_NULL : PS_SOLID, 0, 0, v | (v << 8), v});
                }
                out.Record(META_SELECTOBJECT, {slot});
                if (selected[kind] >= 0) out.DeleteObject(selected[kind]);
                selected[kind] = slot;
            } else if (ih < handles.size() && handles[ih] >= 0) {
                out.Record(META_SELECTOBJECT, {handles[ih]});
            }
            break;
        }
        case EMR_DELETEOBJECT:
            if (need(4) && Get32(p + 8) < handles.size() && handles[Get32(p + 8)] >= 0) {
                out.DeleteObject(handles[Get32(p + 8)]);
                // Forgets the slot, which a later object may take over; a stale entry would let
                // this handle select or delete that object.
                handles[Get32(p + 8)] = -1;
            }
            break;
        case EMR_STRETCHDIBITS: {
            if (size < 80) break;
            uint32_t offBmi = Get32(p + 48), cbBmi = Get32(p + 52), offBits = Get32(p + 56), cbBits = Get32(p + 60);
            // Each offset is compared with the size before it is subtracted, so the unsigned
            // differences cannot wrap. A part that passes the end drops the record.
            if (offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits) break;
            out.Begin(META_STRETCHDIB);
            out.D(Get32(p + 68));                     // raster operation
            out.W(static_cast<int>(Get32(p + 64)));   // colour usage
            // Byte offsets of the fields, in the order that Translator::Dib reads them: source
            // height, width, y and x, then the same four for the destination.
            for (size_t at : {44, 40, 36, 32, 76, 72, 28, 24}) out.W(Cut(GetS32(p + at)));  // source, destination
            out.Bytes(p + offBmi, cbBmi);
            out.Bytes(p + offBits, cbBits);
            out.End();
            break;
        }
        case EMR_BITBLT:
        case EMR_STRETCHBLT: {
            // Blits of a bitmap (what a blit from a memory DC records); blits
            // that only paint with the brush are left out.
            const bool stretch = r.type == EMR_STRETCHBLT;
            if (size < (stretch ? 108u : 100u)) break;
            uint32_t offBmi = Get32(p + 84), cbBmi = Get32(p + 88), offBits = Get32(p + 92), cbBits = Get32(p + 96);
            if (cbBmi == 0 || offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits)
                break;
            // A plain blit has no source extent, so its destination extent serves for both and the
            // stretched record copies one to one.
            const int32_t sw = GetS32(p + (stretch ? 100 : 32)), sh = GetS32(p + (stretch ? 104 : 36));
            std::vector<uint8_t> dib = WinDib(p + offBmi, cbBmi, p + offBits, cbBits);
            if (dib.empty()) break;
            out.Begin(META_DIBSTRETCHBLT);
            out.D(Get32(p + 40));  // raster operation
            for (int32_t v : {sh, sw, GetS32(p + 48), GetS32(p + 44), GetS32(p + 36), GetS32(p + 32), GetS32(p + 28),
                              GetS32(p + 24)})
                out.W(Cut(v));  // source, destination
            out.Bytes(dib.data(), dib.size());
            out.End();
            break;
        }
        default: break;
        }
    }
    return out.Finish();
}

}  // namespace QOR::Platform
