// The metafile DC: drawing calls on it become enhanced metafile records.
//
// The DC is a memory DC of the layer (so attribute and mapping calls keep their
// state and answer as usual) with a recorder attached. Pens, brushes and fonts
// are recorded when they are selected: a create record at a free handle index
// and a select record; the handle of the object it replaces is deleted unless a
// saved state still refers to it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/drawing/gdi_internal.h"
#include "platform/drawing/metafile_internal.h"
#include "platform/file_replacement.h"

namespace QOR::Platform {

// The state of one recording, attached to the DC through its recorder pointer. Records gather in
// body in call order, while bounds and handles are only final at the end, so CloseEnhMetaFile
// assembles the metafile from them last.
struct MetafileRecorder {
    std::vector<EmfRecord> body;
    bool hasFrame = false;
    // Read as the caller's frame only when hasFrame is set; otherwise CloseEnhMetaFile works one
    // out from the bounds.
    RECT frame;
    std::string fileName;
    std::u16string description;
    SIZEL devicePixels, deviceMillimetres;
    int dpi = 96;
    // An entry is true from the object's create record until its delete record.
    std::vector<bool> used{true};  // handle index 0 is the metafile itself
    // The largest size the handle table has reached, slot 0 included. It never shrinks: with
    // objects at 1 and 2 it is 3, and stays 3 when 1 is deleted and given out again.
    unsigned handles = 1;
    // The record values of the selected pen, brush and font (stock bit or index).
    uint32_t selected[3] = {ENHMETA_STOCK_OBJECT | BLACK_PEN, ENHMETA_STOCK_OBJECT | WHITE_BRUSH,
                            ENHMETA_STOCK_OBJECT | SYSTEM_FONT};
    // One entry for each recorded SaveDC, oldest first. It has to stay as long as the DC's own
    // saved list, or RecordRestore records nothing.
    std::vector<std::array<uint32_t, 3>> savedSelections;
    bool hasBounds = false;
    // Left, top, right and bottom in device units, with the extreme points included. Valid only
    // when hasBounds is set.
    int64_t bounds[4] = {0, 0, 0, 0};

    // The lowest free index is given out first, and the table grows only when none is free. With 1
    // and 3 in use the next object gets 2, the one after it 4.
    uint32_t NewHandle() {
        for (size_t i = 1; i < used.size(); ++i)
            if (!used[i]) {
                used[i] = true;
                return static_cast<uint32_t>(i);
            }
        used.push_back(true);
        handles = std::max<unsigned>(handles, static_cast<unsigned>(used.size()));
        return static_cast<uint32_t>(used.size() - 1);
    }
    // A saved state that names the handle will select it again on restore, so the object must
    // still exist when the records are replayed.
    bool Referenced(uint32_t id) const {
        for (const auto& s : savedSelections)
            if (std::find(s.begin(), s.end(), id) != s.end()) return true;
        return false;
    }
    // Writes the delete record and frees the index, unless the id is a stock object, is named by a
    // saved state or is still selected. Callers must first store the replacement in selected, or
    // the old id is found there and kept. The replacement's select record must also come first, so
    // that replay does not delete an object in use.
    void Release(uint32_t id) {
        if ((id & ENHMETA_STOCK_OBJECT) || id >= used.size() || Referenced(id)) return;
        for (uint32_t s : selected)
            if (s == id) return;
        RecordBuilder r(EMR_DELETEOBJECT);
        r.Put32(id);
        body.push_back(r.Finish());
        used[id] = false;
    }
};

namespace {

// Null for a null DC and for an ordinary one, which lets the Record functions return without doing
// anything for a DC that is not recording.
MetafileRecorder* Recorder(HDC dc) { return dc != nullptr ? dc->recorder : nullptr; }

// Takes a logical point and widens the device bounds by it. The conversion uses the mapping in
// force now, so this has to run as each record is made, before a later mapping change. The
// recorder must exist, as it is not checked here.
void AddBounds(HDC dc, double x, double y) {
    MetafileRecorder* m = dc->recorder;
    // Converting a double outside the range of int is undefined, so the value is first limited to
    // 2e9, just inside the 32-bit maximum of 2147483647.
    POINT p = ToDevice(dc->state, static_cast<int>(std::clamp(x, -2e9, 2e9)), static_cast<int>(std::clamp(y, -2e9, 2e9)));
    if (!m->hasBounds) {
        m->bounds[0] = m->bounds[2] = p.x;
        m->bounds[1] = m->bounds[3] = p.y;
        m->hasBounds = true;
        return;
    }
    m->bounds[0] = std::min<int64_t>(m->bounds[0], p.x);
    m->bounds[1] = std::min<int64_t>(m->bounds[1], p.y);
    m->bounds[2] = std::max<int64_t>(m->bounds[2], p.x);
    m->bounds[3] = std::max<int64_t>(m->bounds[3], p.y);
}

// The smallest box around the points, in logical units and with the extreme points included. With
// no points it stays inverted, left at INT32_MAX and right at INT32_MIN.
RECT LogicalBox(const POINT* points, int count) {
    RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int i = 0; i < count; ++i) {
        r.left = std::min(r.left, points[i].x);
        r.top = std::min(r.top, points[i].y);
        r.right = std::max(r.right, points[i].x);
        r.bottom = std::max(r.bottom, points[i].y);
    }
    return r;
}

// Compares handles, not contents: a created pen that looks like the black stock pen gives -1 and
// gets its own create record.
int StockIndex(HGDIOBJ object) {
    for (int i = 0; i <= DEFAULT_GUI_FONT; ++i)
        if (GetStockObject(i) == object) return i;
    return -1;
}

// Decodes the text as UTF-8, or takes every byte as one character if any part of it does not
// decode. The choice is made for the whole string, never for single characters. The bytes C3 A9
// give n = 1 and 3 << 6 | 29 hex, which is E9; a lone E9 at the end of the text announces two more
// bytes, fails, and also becomes E9 through the fallback.
std::u16string ToUtf16(const char* text, int length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::u16string decoded;
    bool utf8 = true;
    for (int i = 0; i < length && utf8;) {
        unsigned c = p[i];
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Rejects a byte that cannot start a sequence, a zero byte, and a sequence that would run
        // past the end; the last check keeps the loop below from reading beyond length.
        if (n < 0 || c == 0 || i + n >= length) {
            utf8 = false;
            break;
        }
        uint32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            if ((p[i + k] >> 6) != 2) utf8 = false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Code points above FFFF take two UTF-16 units. 1F600 less 10000 is F600, giving D800 + 3D
        // and DC00 + 200, the pair D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            decoded += static_cast<char16_t>(0xD800 + (cp >> 10));
            decoded += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            decoded += static_cast<char16_t>(cp);
        }
        i += n + 1;
    }
    if (utf8) return decoded;
    // Not UTF-8: one character per byte.
    std::u16string out;
    for (int i = 0; i < length; ++i) out += static_cast<char16_t>(p[i]);
    return out;
}

void PutPoints(RecordBuilder& r, const POINT* points, int count) {
    for (int i = 0; i < count; ++i) {
        r.PutS32(points[i].x);
        r.PutS32(points[i].y);
    }
}

}  // namespace

bool IsRecording(HDC dc) { return Recorder(dc) != nullptr; }
// The liveness test comes first because IsRecording reads through the handle.
bool IsMetafileDC(HDC dc) { return IsLiveDC(dc) && IsRecording(dc); }

// Records a call whose parameters are all 32-bit integers, written in the order given. For a line
// or a pixel the first two values must be its x and y, as they also go into the bounds.
void RecordSimple(HDC dc, uint32_t type, std::initializer_list<int32_t> values) {
    MetafileRecorder* m = Recorder(dc);
    if (m == nullptr) return;
    RecordBuilder r(type);
    for (int32_t v : values) r.PutS32(v);
    m->body.push_back(r.Finish());
    // Keeps the three selections next to the record, so that RecordRestore can return to them and
    // Release does not delete their handles.
    if (type == EMR_SAVEDC) m->savedSelections.push_back({m->selected[0], m->selected[1], m->selected[2]});
    // A line starts at the current position, so the call must come before the DC moves that
    // position to the line's end.
    if (type == EMR_LINETO) AddBounds(dc, dc->state.current.x, dc->state.current.y);
    if (type == EMR_LINETO || type == EMR_SETPIXELV) AddBounds(dc, values.begin()[0], values.begin()[1]);
}

// Must run before the DC itself restores: the level is worked out from the number of states still
// saved, and the two lists are compared in length. A level that names no saved state, 0 included,
// leaves no record.
void RecordRestore(HDC dc, int level) {
    MetafileRecorder* m = Recorder(dc);
    if (m == nullptr) return;
    int count = static_cast<int>(dc->saved.size());
    // A negative level counts back from the newest state, a positive one is the state's number
    // from 1. With three saved, -1 gives target 3 and is written as 3 - 3 - 1 = -1; level 1 gives
    // target 1 and is written as -3. The record thus always holds the relative form.
    int target = level < 0 ? count + level + 1 : level;
    if (target < 1 || target > count || static_cast<size_t>(count) != m->savedSelections.size()) return;
    RecordBuilder r(EMR_RESTOREDC);
    r.PutS32(target - count - 1);
    m->body.push_back(r.Finish());
    const auto& back = m->savedSelections[target - 1];
    // The copy has to come before the resize, which destroys the entry that back refers to. The
    // resize drops the target state and all those saved after it.
    std::copy(back.begin(), back.end(), m->selected);
    m->savedSelections.resize(target - 1);
}

// The object's attributes are copied into the create record and only the handle index is kept, so
// the recorder holds no reference to the object. Selecting the same created object again makes a
// new handle and releases the earlier one.
void RecordSelect(HDC dc, HGDIOBJ object) {
    MetafileRecorder* m = Recorder(dc);
    if (m == nullptr || object == nullptr) return;
    // One slot for each kind, matching the order of selected. Other kinds of object leave no
    // record.
    int slot = object->kind == GdiKind::Pen ? 0 : object->kind == GdiKind::Brush ? 1 : object->kind == GdiKind::Font ? 2 : -1;
    if (slot < 0) return;
    uint32_t id;
    int stock = StockIndex(object);
    if (stock >= 0) {
        id = ENHMETA_STOCK_OBJECT | static_cast<uint32_t>(stock);
    } else {
        id = m->NewHandle();
        if (slot == 0 && static_cast<PenObject*>(object)->extended) {
            // Type, cap, join and a user style's lengths go in an extended pen record.
            auto* p = static_cast<PenObject*>(object);
            RecordBuilder r(EMR_EXTCREATEPEN);
            r.Put32(id);
            for (int i = 0; i < 4; ++i) r.Put32(0);  // no brush bitmap
            // The record has a single style field, so line style, end cap, join and the geometric
            // flag are combined into it.
            r.Put32(static_cast<uint32_t>(p->style | p->endCap | p->join | (p->geometric ? PS_GEOMETRIC : 0)));
            r.Put32(static_cast<uint32_t>(p->width));
            r.Put32(BS_SOLID);
            r.Put32(p->color);
            r.Put32(0);
            r.Put32(static_cast<uint32_t>(p->userStyle.size()));
            // The lengths are whole numbers in the record, so each is rounded: 2.5 becomes 3.
            for (double v : p->userStyle) r.Put32(static_cast<uint32_t>(std::lround(v)));
            m->body.push_back(r.Finish());
        } else if (slot == 0) {
            auto* p = static_cast<PenObject*>(object);
            RecordBuilder r(EMR_CREATEPEN);
            r.Put32(id);
            r.PutS32(p->style);
            // The width is a point in this record, of which only x counts; y is written as 0.
            r.PutS32(p->width);
            r.PutS32(0);
            r.Put32(p->color);
            m->body.push_back(r.Finish());
        } else if (slot == 1) {
            auto* b = static_cast<BrushObject*>(object);
            RecordBuilder r(EMR_CREATEBRUSHINDIRECT);
            r.Put32(id);
            // A null brush wins over a hatch, and a negative hatch means a solid brush.
            r.Put32(b->null ? BS_NULL : b->hatch >= 0 ? BS_HATCHED : BS_SOLID);
            r.Put32(b->color);
            r.Put32(b->hatch >= 0 ? static_cast<uint32_t>(b->hatch) : 0);
            m->body.push_back(r.Finish());
        } else {
            const LOGFONTA& f = static_cast<FontObject*>(object)->font;
            RecordBuilder r(EMR_EXTCREATEFONTINDIRECTW);
            r.Put32(id);
            r.PutS32(f.lfHeight);
            r.PutS32(f.lfWidth);
            r.PutS32(f.lfEscapement);
            r.PutS32(f.lfOrientation);
            r.PutS32(f.lfWeight);
            // Copies the eight one-byte fields from lfItalic to lfPitchAndFamily in one go,
            // relying on their being adjacent in LOGFONTA.
            r.PutBytes(&f.lfItalic, 8);
            // The face name always fills 32 units, one for each byte, and the last is forced to
            // zero so that the name is ended.
            for (int i = 0; i < 32; ++i) r.Put16(i < 31 ? static_cast<unsigned char>(f.lfFaceName[i]) : 0);
            m->body.push_back(r.Finish());
        }
    }
    RecordBuilder r(EMR_SELECTOBJECT);
    r.Put32(id);
    m->body.push_back(r.Finish());
    uint32_t previous = m->selected[slot];
    // Stored before Release, which would otherwise still find the previous id selected and keep
    // it.
    m->selected[slot] = id;
    if (previous != id) m->Release(previous);
}

// Writes the box, the count and the points. The box in the record is in logical units, while the
// bounds gathered afterwards are in device units.
void RecordPoints(HDC dc, uint32_t type, const POINT* points, int count) {
    MetafileRecorder* m = Recorder(dc);
    if (m == nullptr || points == nullptr || count <= 0) return;
    RecordBuilder r(type);
    r.PutRect(LogicalBox(points, count));
    r.Put32(static_cast<uint32_t>(count));
    PutPoints(r, points, count);
    m->body.push_back(r.Finish());
    for (int i = 0; i < count; ++i) AddBounds(dc, points[i].x, points[i].y);
}

// The points of all polygons lie one after another in a single array, and counts says how many
// belong to each: counts of 3 and 4 give a total of 7 points. A single polygon is recorded as a
// plain one.
void RecordPolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons) {
    MetafileRecorder* m = Recorder(dc);
    if (m == nullptr || points == nullptr || counts == nullptr || polygons <= 0) return;
    if (polygons == 1) {
        RecordPoints(dc, EMR_POLYGON, points, counts[0]);
        return;
    }
    int total = 0;
    // A negative count is taken as zero both here and where the counts are written, so the total
    // always equals their sum.
    for (int i = 0; i < polygons; ++i) total += std::max(counts[i], 0);
    RecordBuilder r(EMR_POLYPOLYGON);
    r.PutRect(LogicalBox(points, total));
    r.Put32(static_cast<uint32_t>(polygons));
    r.Put32(static_cast<uint32_t>(total));
    for (int i = 0; i < polygons; ++i) r.Put32(static_cast<uint32_t>(std::max(counts[i], 0)));
    PutPoints(r, points, total);
    m->body.push_back(r.Finish());
    for (int i = 0; i < total; ++i) AddBounds(dc, points[i].x, points[i].y);
}

// For shapes given by a box. At least four values are needed, the first four being two opposite
// corners. The check comes first because AddBounds needs a recorder.
void RecordBox(HDC dc, uint32_t type, std::initializer_list<int32_t> values) {
    if (!IsRecording(dc)) return;
    RecordSimple(dc, type, values);
    const int32_t* v = values.begin();
    AddBounds(dc, v[0], v[1]);
    AddBounds(dc, v[2], v[3]);
}

void RecordFillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    MetafileRecorder* m = Recorder(dc);
    if (m == nullptr || rect == nullptr || brush == nullptr) return;
    uint32_t pen = m->selected[0], current = m->selected[1];
    RecordSelect(dc, brush);
    // Written directly instead of through RecordSelect, so that selected keeps the DC's own pen
    // and no handle is released for it.
    RecordBuilder n(EMR_SELECTOBJECT);
    n.Put32(ENHMETA_STOCK_OBJECT | NULL_PEN);
    m->body.push_back(n.Finish());
    // Without an outline a rectangle leaves out its right and bottom edges.
    RecordBox(dc, EMR_RECTANGLE, {rect->left, rect->top, rect->right + 1, rect->bottom + 1});
    uint32_t temporary = m->selected[1];
    for (uint32_t id : {pen, current}) {
        RecordBuilder s(EMR_SELECTOBJECT);
        s.Put32(id);
        m->body.push_back(s.Finish());
    }
    m->selected[1] = current;
    if (temporary != current) m->Release(temporary);
}

// Records a DIB transfer with its pixels: a fixed part, the header with its colour table padded to
// four bytes, then the bits. Both types share the layout up to usage and differ in the fields
// after it. Nothing is recorded when DibSizes cannot work out the sizes.
void RecordDib(HDC dc, uint32_t type, int x, int y, int width, int height, int xs, int ys, int sw, int sh,
               unsigned startScan, unsigned scanLines, const void* bits, const BITMAPINFO* info, unsigned usage,
               DWORD rop) {
    MetafileRecorder* m = Recorder(dc);
    if (m == nullptr || bits == nullptr || info == nullptr) return;
    size_t headerSize = 0, bitsSize = 0;
    if (!DibSizes(reinterpret_cast<const uint8_t*>(info), info->bmiHeader.biSize + 4096 + 12, usage, &headerSize,
                  &bitsSize))
        return;
    if (type == EMR_SETDIBITSTODEVICE) {
        // The caller passes only scanLines rows of the image, so the size is cut down to those and
        // no more is read from bits. An image of 100 rows and 4000 bytes with 25 scan lines gives
        // 4000 / 100 * 25 = 1000. The height may be negative for a top-down image, hence the
        // absolute value.
        uint64_t rows = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(info->bmiHeader.biHeight)));
        bitsSize = static_cast<size_t>(bitsSize / rows * std::min<uint64_t>(scanLines, rows));
    }
    // The size of the fields before the DIB header, counting the record's own 8 bytes of type and
    // size: 68 up to usage, then 12 more for a stretch or 8 for the other type.
    const size_t fixed = type == EMR_STRETCHDIBITS ? 80 : 76;
    RecordBuilder r(type);
    // A negative width or height mirrors the image, so the corners are put in order here.
    RECT box{std::min(x, x + width), std::min(y, y + height), std::max(x, x + width), std::max(y, y + height)};
    r.PutRect(box);
    r.PutS32(x);
    r.PutS32(y);
    r.PutS32(xs);
    r.PutS32(ys);
    r.PutS32(sw);
    r.PutS32(sh);
    r.Put32(static_cast<uint32_t>(fixed));
    r.Put32(static_cast<uint32_t>(headerSize));
    // The offset of the bits, with the header part rounded up to four bytes: 46 becomes 48. The
    // padding written after the header must lead to the same place.
    r.Put32(static_cast<uint32_t>(fixed + (headerSize + 3) / 4 * 4));
    r.Put32(static_cast<uint32_t>(bitsSize));
    r.Put32(usage);
    if (type == EMR_STRETCHDIBITS) {
        r.Put32(rop);
        r.PutS32(width);
        r.PutS32(height);
    } else {
        r.Put32(startScan);
        r.Put32(scanLines);
    }
    r.PutBytes(info, headerSize);
    while (r.Size() % 4 != 0) r.PutBytes("", 1);
    r.PutBytes(bits, bitsSize);
    m->body.push_back(r.Finish());
    AddBounds(dc, x, y);
    AddBounds(dc, static_cast<double>(x) + width, static_cast<double>(y) + height);
}

namespace {

// A blit record (EMR_STRETCHBLT, or EMR_ALPHABLEND with the blend in place of the
// raster operation) with the source's pixels as a 32-bit DIB; the fourth byte is
// kept for a blend. False when a source it needs cannot be read.
bool RecordBitmapBlit(HDC dc, uint32_t type, int x, int y, int width, int height, HDC source, int xs, int ys, int sw,
                      int sh, uint32_t rop) {
    MetafileRecorder* m = Recorder(dc);
    if (m == nullptr) return false;
    const bool blend = type == EMR_ALPHABLEND;
    // This byte of a raster operation is its truth table for pattern, source and destination. The
    // source matters if flipping its bit changes a result, which the shift by two compares. CC
    // (copy the source) gives 33 against 00, so it is needed; F0 (copy the pattern) gives 30 on
    // both sides, so it is not. A blend always needs it, and there rop holds no such code.
    unsigned code = (rop >> 16) & 0xFF;
    bool usesSource = blend || ((code >> 2) & 0x33) != (code & 0x33);
    uint32_t* top = nullptr;
    int stride = 0, sWidth = 0, sHeight = 0;
    int px0 = 0, py0 = 0, px1 = 0, py1 = 0;
    if (usesSource) {
        if (source == nullptr || !GetDCSurface(source, &top, &stride, &sWidth, &sHeight)) return false;
        POINT a = ToDevice(source->state, xs, ys), b = ToDevice(source->state, xs + sw, ys + sh);
        // The source's mapping may turn the corners round, so they are ordered first. They are
        // then limited to the surface because the pixels are read straight from its memory; if
        // nothing is left, no record is made.
        px0 = std::clamp(std::min(a.x, b.x), 0, sWidth);
        px1 = std::clamp(std::max(a.x, b.x), 0, sWidth);
        py0 = std::clamp(std::min(a.y, b.y), 0, sHeight);
        py1 = std::clamp(std::max(a.y, b.y), 0, sHeight);
        if (px1 <= px0 || py1 <= py0) return false;
    }
    const int w = px1 - px0, h = py1 - py0;
    RecordBuilder r(type);
    RECT box{std::min(x, x + width), std::min(y, y + height), std::max(x, x + width), std::max(y, y + height)};
    r.PutRect(box);
    r.PutS32(x);
    r.PutS32(y);
    r.PutS32(width);
    r.PutS32(height);
    r.Put32(rop);
    // The source origin is 0, 0 and the transform below is the identity, because the DIB holds
    // just the pixels cut out in the source's device units.
    r.PutS32(0);
    r.PutS32(0);
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) r.PutFloat(f);
    r.Put32(GetBkColor(dc));
    r.Put32(DIB_RGB_COLORS);
    // Offsets from the start of the record: 108 bytes of fixed fields, then the 40-byte header,
    // which puts the pixels at 148. Zeros in these fields say that the record has no source.
    r.Put32(usesSource ? 108 : 0);
    r.Put32(usesSource ? 40 : 0);
    r.Put32(usesSource ? 148 : 0);
    r.Put32(usesSource ? static_cast<uint32_t>(w * h * 4) : 0);
    r.PutS32(usesSource ? w : 0);
    r.PutS32(usesSource ? h : 0);
    if (usesSource) {
        BITMAPINFOHEADER bh{40, w, h, 1, 32, BI_RGB, static_cast<uint32_t>(w * h * 4), 0, 0, 0, 0};
        r.PutBytes(&bh, 40);
        // A positive height in the header means that the bottom row comes first, so the rows are
        // written from last to first.
        for (int row = py1 - 1; row >= py0; --row) {
            const uint32_t* line = top + static_cast<ptrdiff_t>(row) * stride + px0;
            for (int i = 0; i < w; ++i) r.Put32(blend ? line[i] : line[i] & 0xFFFFFF);
        }
    }
    m->body.push_back(r.Finish());
    AddBounds(dc, x, y);
    AddBounds(dc, static_cast<double>(x) + width, static_cast<double>(y) + height);
    return true;
}

}  // namespace

// The result is dropped: a blit whose source cannot be read simply leaves no record.
// RecordAlphaBlend hands the same result to its caller.
void RecordBlit(HDC dc, int x, int y, int width, int height, HDC source, int xs, int ys, int sw, int sh, DWORD rop) {
    RecordBitmapBlit(dc, EMR_STRETCHBLT, x, y, width, height, source, xs, ys, sw, sh, rop);
}

bool RecordAlphaBlend(HDC dc, int x, int y, int width, int height, HDC source, int xs, int ys, int sw, int sh,
                      uint32_t blend) {
    return RecordBitmapBlit(dc, EMR_ALPHABLEND, x, y, width, height, source, xs, ys, sw, sh, blend);
}

// Records the text as UTF-16 with an explicit advance for each unit, so that replay spaces it as
// measured here with the DC's current font. Empty text still makes a record.
void RecordText(HDC dc, int x, int y, const char* text, int length) {
    MetafileRecorder* m = Recorder(dc);
    if (m == nullptr || length < 0 || (text == nullptr && length > 0)) return;
    std::u16string units = ToUtf16(text, length);
    // The advance of each character, measured one by one.
    std::vector<int32_t> dx;
    SIZE total{};
    for (size_t i = 0; i < units.size(); ++i) {
        // The measuring call takes bytes, so each unit is turned back into UTF-8 of one, two or
        // three bytes.
        char16_t c = units[i];
        std::string utf8;
        if (c < 0x80) {
            utf8 = std::string(1, static_cast<char>(c));
        } else if (c < 0x800) {
            utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        }
        SIZE one{};
        GetTextExtentPoint32A(dc, utf8.data(), static_cast<int>(utf8.size()), &one);
        dx.push_back(one.cx);
        total.cx += one.cx;
        total.cy = std::max(total.cy, one.cy);
    }
    const uint32_t count = static_cast<uint32_t>(units.size());
    // The string starts after 76 bytes of fixed fields and is padded to four bytes: 3 units are 6
    // bytes, padded to 8, so the advances start at 84.
    const uint32_t stringAt = 76, stringBytes = (count * 2 + 3) / 4 * 4;
    RecordBuilder r(EMR_EXTTEXTOUTW);
    r.PutRect(RECT{x, y, x + total.cx, y + total.cy});
    r.Put32(1);  // compatible graphics mode
    r.PutFloat(0);
    r.PutFloat(0);
    r.PutS32(x);
    r.PutS32(y);
    r.Put32(count);
    r.Put32(stringAt);
    r.Put32(0);  // no options
    r.PutRect(RECT{});
    r.Put32(stringAt + stringBytes);
    for (char16_t c : units) r.Put16(c);
    while (r.Size() < stringAt + stringBytes) r.PutBytes("", 1);
    for (int32_t d : dx) r.PutS32(d);
    m->body.push_back(r.Finish());
    AddBounds(dc, x, y);
    AddBounds(dc, static_cast<double>(x) + total.cx, static_cast<double>(y) + total.cy);
}

// Answers with the values of the reference device that were read when the DC was created. The DC
// must be a recording one, as m is used without a check. An index not listed gives 0.
int MetafileDeviceCaps(HDC dc, int index) {
    MetafileRecorder* m = Recorder(dc);
    switch (index) {
    case TECHNOLOGY: return DT_METAFILE;
    case HORZRES: case PHYSICALWIDTH: return m->devicePixels.cx;
    case VERTRES: case PHYSICALHEIGHT: return m->devicePixels.cy;
    case HORZSIZE: return m->deviceMillimetres.cx;
    case VERTSIZE: return m->deviceMillimetres.cy;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    // The usual answer for a device with more than 8 bits per pixel.
    case NUMCOLORS: return -1;
    case LOGPIXELSX: case LOGPIXELSY: return m->dpi;
    // The reference device's, as the blits and DIB transfers recorded are replayed there.
    case RASTERCAPS: return dc->rasterCaps;
    default: return 0;
    }
}

// Clearing the pointer makes the DC count as not recording. On a DC without a recorder this does
// nothing.
void DestroyRecorder(HDC dc) {
    delete dc->recorder;
    dc->recorder = nullptr;
}

// Reads the measures of the reference device, or of the screen if none is given, and attaches a
// recorder to a new memory DC. The reference is not kept, so the caller may release it afterwards.
HDC CreateEnhMetaFileA(HDC reference, const char* fileName, const RECT* frame, const char* description) {
    HDC screen = reference == nullptr ? GetDC(nullptr) : nullptr;
    HDC ref = reference != nullptr ? reference : screen;
    auto* m = new MetafileRecorder;
    m->devicePixels = SIZEL{GetDeviceCaps(ref, HORZRES), GetDeviceCaps(ref, VERTRES)};
    m->deviceMillimetres = SIZEL{GetDeviceCaps(ref, HORZSIZE), GetDeviceCaps(ref, VERTSIZE)};
    m->dpi = GetDeviceCaps(ref, LOGPIXELSX);
    const int rasterCaps = GetDeviceCaps(ref, RASTERCAPS);
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    // CloseEnhMetaFile divides by the pixel sizes to work out a frame, so a device that reports no
    // size is refused here.
    if (m->devicePixels.cx <= 0 || m->devicePixels.cy <= 0 || m->deviceMillimetres.cx <= 0 ||
        m->deviceMillimetres.cy <= 0) {
        delete m;
        return nullptr;
    }
    if (frame != nullptr) {
        m->hasFrame = true;
        m->frame = *frame;
    }
    if (fileName != nullptr) m->fileName = fileName;
    if (description != nullptr && *description != 0) {
        // "application\0title\0\0": the two texts, each ended by a zero, and a final zero.
        const char* p = description;
        // Each pass copies one text and its zero, and an empty text ends the loop. "App\0Pic\0\0"
        // gives 3 + 1 + 3 + 1 units and the final zero, 9 in all. The caller must supply the
        // double zero, since nothing else stops the reading.
        while (*p != 0) {
            while (*p != 0) m->description += static_cast<char16_t>(static_cast<unsigned char>(*p++));
            m->description += u'\0';
            ++p;
        }
        m->description += u'\0';
    }
    HDC dc = CreateCompatibleDC(nullptr);
    dc->dpi = m->dpi;
    dc->rasterCaps = rasterCaps;
    // Attached last, once the recorder is filled in. From here it belongs to the DC, and
    // DestroyRecorder deletes it.
    dc->recorder = m;
    return dc;
}

// Ends the recording and turns it into a metafile that belongs to the caller. The DC is deleted on
// the way and must not be used again, even when null is returned because the file could not be
// written.
HENHMETAFILE CloseEnhMetaFile(HDC dc) {
    MetafileRecorder* m = Recorder(dc);
    if (m == nullptr || !IsLiveDC(dc)) return nullptr;
    // When nothing was drawn the bounds stay empty, which right and bottom being less than left
    // and top express.
    RECT bounds{0, 0, -1, -1};
    if (m->hasBounds) {
        auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        bounds = RECT{fit(m->bounds[0]), fit(m->bounds[1]), fit(m->bounds[2]), fit(m->bounds[3])};
    }
    RECT frame = m->frame;
    if (!m->hasFrame) {
        // The bounds in 0.01 mm of the reference device.
        auto mm = [&](int32_t v, bool across) {
            // With 1920 pixels across 508 mm, one pixel is 26.458 hundredths of a millimetre, so a
            // right bound of 100 becomes 2646.
            double perPixel = across ? 100.0 * m->deviceMillimetres.cx / m->devicePixels.cx
                                     : 100.0 * m->deviceMillimetres.cy / m->devicePixels.cy;
            return static_cast<int32_t>(std::lround(v * perPixel));
        };
        frame = RECT{mm(bounds.left, true), mm(bounds.top, false), mm(bounds.right, true), mm(bounds.bottom, false)};
    }
    HENHMETAFILE emf = AssembleEnhMetaFile(std::move(m->body), bounds, frame, m->devicePixels, m->deviceMillimetres,
                                           m->handles, m->description);
    // Copied so that writing the file does not depend on the recorder once the DC is deleted.
    std::string fileName = m->fileName;
    DeleteDC(dc);
    if (!fileName.empty()) {
        std::vector<uint8_t> bytes = emf->Serialize();
        // A failed write also gives up the metafile in memory, so a handle is returned only when
        // the requested file exists as well.
        if (!WriteReplacingFile(fileName, {{bytes.data(), bytes.size()}})) {
            DeleteEnhMetaFile(emf);
            return nullptr;
        }
    }
    return emf;
}

}  // namespace QOR::Platform
