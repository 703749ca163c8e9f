// Playing an enhanced metafile onto a DC.
//
// The player keeps the metafile's own attributes (mapping mode, window and
// viewport, world transform, objects, path, current position) and turns every
// coordinate into device pixels of the target itself: logical -> world transform
// -> page (window to viewport) -> reference device pixels -> the target rectangle.
// The target DC draws in MM_TEXT during the play, with pens, brushes and fonts
// made for each drawing call from the metafile's current ones at the device scale.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/dib_pixels.h"
#include "platform/drawing/gdi_internal.h"
#include "platform/drawing/gdi_raster.h"
#include "platform/drawing/metafile_internal.h"
#include "platform/drawing/system_draw_libraries.h"

namespace QOR::Platform {

namespace {

// Device coordinates are held to +-4194304, so that differences and sums of two of them still fit
// an int.
constexpr double kCoordLimit = double(1 << 22);
// Bounds the copies of PlayState that EMR_SAVEDC can pile up; a save past it is skipped together
// with the DC's own save, so both stacks keep the same depth.
constexpr size_t kMaxSavedStates = 4096;
// Handle indexes come from the records themselves and grow the table on demand, so this caps what
// one large index can allocate.
constexpr size_t kMaxHandles = 65536;
constexpr size_t kMaxPathPoints = size_t{1} << 22;
constexpr int kMaxFontHeight = 8192;
// Caps width times height of a DIB at 33554432 pixels before it is copied or expanded, which is
// 128 MB at 32 bits per pixel.
constexpr int64_t kMaxDibPixels = int64_t{1} << 25;
// A run-length bitmap has at most this many pixels per byte of its data, or this
// many whatever its data (a megapixel expands to 5 MB on its way to the target).
constexpr int64_t kRlePixelsPerDataByte = 256;
constexpr int64_t kRlePixelsAlways = int64_t{1} << 20;
// A playback lays down at most this many times the target surface's area (and
// at least this many times 2^20 pixels), counted over each drawing's bounds cut
// to the surface and the clipping, so that a metafile of many large records
// costs a bounded time (32 full-surface fills of the largest decoded picture
// take about a seventh of a second), while drawings made by illustration
// programs lay down a few times their picture (at most 6.5 times in the
// examples tried).
constexpr int64_t kPaintedAreaPerSurface = 32;
// Surfaces smaller than this count as this large: a 100 x 100 target gets 32 * 1048576 = 33554432
// pixels of budget, not 320000.
constexpr int64_t kPaintedAreaLeast = int64_t{1} << 20;

struct PtD {
    double x = 0, y = 0;
};

// The row-vector form of a 2D affine map: x' = m11 * x + m21 * y + dx and y' = m12 * x + m22 * y +
// dy. The defaults are the identity, so Xform{} resets a transform.
struct Xform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// a, then b.
Xform Multiply(const Xform& a, const Xform& b) {
    // The order matters for the offset: a scale by 2 followed by a shift of 10 keeps dx = 10 (x
    // becomes 2x + 10), while the shift followed by the scale gives dx = 20.
    // EMR_MODIFYWORLDTRANSFORM relies on this when it picks which side the record's matrix goes
    // on.
    return Xform{a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,
                 a.m21 * b.m11 + a.m22 * b.m21, a.m21 * b.m12 + a.m22 * b.m22,
                 a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

// One entry of the handle table, and also the form of the selected pen, brush and font. It holds
// the logical attributes rather than a GDI handle, because the device-size object depends on the
// transform in force when something is drawn. A kind of None marks an empty or deleted slot.
struct PlayObject {
    enum Kind { None, Pen, Brush, Font, Other } kind = None;
    int penStyle = PS_SOLID;
    double penWidth = 0;  // logical units; 0 is one device pixel
    bool cosmetic = false;
    // An extended pen: its cap, join and type bits, and a user style's lengths
    // (logical units for a geometric pen, pixels for a cosmetic one).
    bool extended = false;
    // Holds the cap, join and type bits without the dash style, which stays in penStyle;
    // WithObjects joins the two again when it makes the pen.
    uint32_t extendedStyle = 0;
    std::vector<double> dashes;
    COLORREF color = 0;
    uint32_t brushStyle = BS_SOLID;
    int hatch = 0;
    LOGFONTA font{};
};

// What EMR_SAVEDC copies and EMR_RESTOREDC puts back on the player's side. Attributes passed
// straight on to the DC, such as colours, fill mode and clipping, are saved by the DC's own
// SaveDC. The path and the handle table stay outside, so a restore leaves them as they are.
struct PlayState {
    int mapMode = MM_TEXT;
    double winOrgX = 0, winOrgY = 0, winExtX = 1, winExtY = 1;
    double vpOrgX = 0, vpOrgY = 0, vpExtX = 1, vpExtY = 1;
    Xform world;
    PlayObject pen, brush, font;
    // The current position in logical units. It is mapped when it is used, so a transform change
    // after EMR_MOVETOEX also moves the start of the next line.
    double curX = 0, curY = 0;
    unsigned textAlign = 0;
    bool ownClip = false;  // the metafile has set a clipping region of its own
};

// Turns a stock object index into the same description that the create records build, so that
// selection treats both alike. The stock fonts share one face and height, and an unlisted index
// yields Other, which EMR_SELECTOBJECT ignores.
PlayObject StockObject(uint32_t index) {
    PlayObject o;
    switch (index) {
    case WHITE_BRUSH: case LTGRAY_BRUSH: case GRAY_BRUSH: case DKGRAY_BRUSH: case BLACK_BRUSH: {
        // Indexed by the stock number itself, as the five brushes from WHITE_BRUSH to BLACK_BRUSH
        // are numbered 0 to 4.
        static const int levels[] = {255, 192, 128, 64, 0};
        o.kind = PlayObject::Brush;
        o.color = RGB(levels[index], levels[index], levels[index]);
        break;
    }
    case NULL_BRUSH: o.kind = PlayObject::Brush; o.brushStyle = BS_NULL; break;
    case 18: o.kind = PlayObject::Brush; o.color = RGB(255, 255, 255); break;  // DC brush
    case WHITE_PEN: o.kind = PlayObject::Pen; o.color = RGB(255, 255, 255); break;
    case BLACK_PEN: case 19: o.kind = PlayObject::Pen; break;  // 19: DC pen
    case NULL_PEN: o.kind = PlayObject::Pen; o.penStyle = PS_NULL; break;
    case 10: case 11: case 12: case SYSTEM_FONT: case 14: case 16: case DEFAULT_GUI_FONT:
        o.kind = PlayObject::Font;
        o.font.lfHeight = -12;
        o.font.lfWeight = FW_NORMAL;
        std::strcpy(o.font.lfFaceName, "Sans");
        break;
    default: o.kind = PlayObject::Other; break;
    }
    return o;
}

// Converts count UTF-16 units, not a terminated string: a zero unit becomes a space and the
// conversion goes on. The caller must have checked that 2 * count bytes are readable.
std::string Utf16ToUtf8(const uint8_t* p, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = Get16(p + 2 * i);
        // A high surrogate is joined with the low one after it, and the extra ++i steps over the
        // second unit. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
        // bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
            uint32_t low = Get16(p + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c == 0) c = ' ';
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Each byte is taken as the code point of the same value, so two output bytes are the most it
// needs: E9 becomes C3 A9. Zero bytes become spaces, as in the UTF-16 conversion.
std::string Latin1ToUtf8(const uint8_t* p, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        unsigned c = p[i] == 0 ? ' ' : p[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// About the steps of making a region of the polygons: a step per row that each
// edge crosses, within the rows a region keeps (+-2^18).
int64_t RegionWork(const std::vector<POINT>& points, const std::vector<int>& counts) {
    constexpr int64_t kRows = int64_t{1} << 18;
    int64_t work = 0;
    size_t at = 0;
    for (int n : counts) {
        for (int i = 0; i < n; ++i) {
            int64_t a = std::clamp<int64_t>(points[at + i].y, -kRows, kRows);
            // The modulo joins the last point back to the first, since a region closes its
            // polygons. A rectangle 100 rows high counts 200: its two upright edges cost 100 each
            // and the level ones nothing.
            int64_t b = std::clamp<int64_t>(points[at + (i + 1) % n].y, -kRows, kRows);
            work += std::llabs(b - a);
        }
        at += static_cast<size_t>(n);
    }
    return work;
}

class Player {
public:
    // Works out the map from the metafile's reference device to the target, then puts the DC into
    // a known state. The header's device and millimetre sizes must be positive, as they are
    // divisors here; PlayEnhMetaFileEx checks them first. The target rectangle is already in
    // device pixels.
    Player(HDC dc, const ENHMETAHEADER& header, const RECT& target) : dc_(dc) {
        pxPerMmX_ = static_cast<double>(header.szlDevice.cx) / header.szlMillimeters.cx;
        pxPerMmY_ = static_cast<double>(header.szlDevice.cy) / header.szlMillimeters.cy;
        // The frame is in hundredths of a millimetre. With 4 pixels per millimetre, a frame from 0
        // to 10000 is 100 mm or 400 reference pixels wide, so a target 800 pixels wide gives
        // scaleX_ = 2.
        double fl = header.rclFrame.left * pxPerMmX_ / 100, ft = header.rclFrame.top * pxPerMmY_ / 100;
        double fr = header.rclFrame.right * pxPerMmX_ / 100, fb = header.rclFrame.bottom * pxPerMmY_ / 100;
        double fw = fr - fl, fh = fb - ft;
        // A frame without width or height would divide by zero, so that axis keeps scale 1. A
        // target rectangle with swapped edges gives a negative scale, which mirrors the picture.
        scaleX_ = fw != 0 ? (target.right - target.left) / fw : 1;
        scaleY_ = fh != 0 ? (target.bottom - target.top) / fh : 1;
        offsetX_ = target.left - fl * scaleX_;
        offsetY_ = target.top - ft * scaleY_;
        // Slot 0 is kept but not filled by the create records, which refuse index 0. The header's
        // count is only a starting size, as a create record with a higher index enlarges the
        // table.
        handles_.resize(std::min<size_t>(std::max<size_t>(header.nHandles, 1), kMaxHandles));
        state_.pen = StockObject(BLACK_PEN);
        state_.brush = StockObject(WHITE_BRUSH);
        state_.font = StockObject(SYSTEM_FONT);
        // Saved before the mapping changes below, so that the destructor can undo these and
        // whatever the records change in the DC, including saves the metafile did not restore.
        baseSaveLevel_ = SaveDC(dc_);
        SetMapMode(dc_, MM_TEXT);
        SetWindowOrgEx(dc_, 0, 0, nullptr);
        SetViewportOrgEx(dc_, 0, 0, nullptr);
        baseClip_ = CreateRectRgn(0, 0, 0, 0);
        // GetClipRgn returns 1 only when the DC has a clip region. Otherwise baseClip_ becomes
        // null, which stands for "no clipping of the caller's" wherever it is tested later.
        if (GetClipRgn(dc_, baseClip_) != 1) {
            DeleteObject(baseClip_);
            baseClip_ = nullptr;
        }
    }
    // Restoring to the saved level also drops any deeper levels left by unmatched EMR_SAVEDC
    // records. The base clip region is the player's own copy and has to be deleted separately.
    ~Player() {
        if (baseSaveLevel_ > 0) RestoreDC(dc_, baseSaveLevel_);
        if (baseClip_ != nullptr) DeleteObject(baseClip_);
    }

    void Play(const EmfRecord& record);

private:
    // ---- Coordinates ----
    void PageScale(double* sx, double* sy) const {
        // A window extent of 0 would divide by zero, so that axis falls back to a scale of 1.
        double x = state_.winExtX != 0 ? state_.vpExtX / state_.winExtX : 1;
        double y = state_.winExtY != 0 ? state_.vpExtY / state_.winExtY : 1;
        if (state_.mapMode == MM_ISOTROPIC) {
            // An isotropic mapping uses the smaller of the two scales on both axes and keeps each
            // axis's sign. A window of 100 x 200 on a viewport of 100 x 100 gives 1 and 0.5, so
            // both become 0.5.
            double m = std::min(std::fabs(x), std::fabs(y));
            x = x < 0 ? -m : m;
            y = y < 0 ? -m : m;
        }
        *sx = x;
        *sy = y;
    }
    // The full path of a logical point to target pixels, unrounded so that errors don't add up
    // before drawing. With no world transform, window origin 10, scale 2 and viewport origin 5, an
    // x of 60 becomes (60 - 10) * 2 + 5 = 105 reference pixels, which the target rectangle's scale
    // and offset then map.
    PtD ToDevice(double x, double y) const {
        const Xform& w = state_.world;
        double wx = w.m11 * x + w.m21 * y + w.dx, wy = w.m12 * x + w.m22 * y + w.dy;
        double sx, sy;
        PageScale(&sx, &sy);
        double px = (wx - state_.winOrgX) * sx + state_.vpOrgX, py = (wy - state_.winOrgY) * sy + state_.vpOrgY;
        return ReferenceToDevice(px, py);
    }
    // The last stage alone, for data already in the reference device's pixels: the rectangles of a
    // clip region skip the world and page mapping.
    PtD ReferenceToDevice(double x, double y) const { return PtD{offsetX_ + x * scaleX_, offsetY_ + y * scaleY_}; }
    // Device length of one logical unit along x and y.
    double LengthX() const {
        // Taking the difference of two mapped points cancels the origins, and hypot makes the
        // length positive and right under rotation and mirrored axes. Pen widths, dashes and font
        // sizes are scaled with it.
        PtD a = ToDevice(0, 0), b = ToDevice(1, 0);
        return std::hypot(b.x - a.x, b.y - a.y);
    }
    double LengthY() const {
        PtD a = ToDevice(0, 0), b = ToDevice(0, 1);
        return std::hypot(b.x - a.x, b.y - a.y);
    }
    // True for shear as well as rotation: in either case a logical rectangle may not stay upright
    // on the device.
    bool Rotated() const { return state_.world.m12 != 0 || state_.world.m21 != 0; }
    static int Clamp(double v) {
        // Only a NaN differs from itself. It has to be caught here, because clamp would pass it on
        // and lround has no defined integer for it.
        if (!(v == v)) return 0;
        // Clamped before rounding, so the value fits an int whatever the metafile's transform has
        // made of it.
        return static_cast<int>(std::lround(std::clamp(v, -kCoordLimit, kCoordLimit)));
    }
    static POINT Round(PtD p) { return POINT{Clamp(p.x), Clamp(p.y)}; }

    // ---- Objects on the target ----
    void WithObjects(bool usePen, bool useBrush, const std::function<void()>& draw);
    HFONT MakeFont() const;

    // ---- Shapes ----
    void DrawFigures(const std::vector<std::vector<PtD>>& figures, const std::vector<bool>& closed, bool fill,
                     bool stroke);
    // Takes points already in device pixels. Between EMR_BEGINPATH and EMR_ENDPATH the figure is
    // only collected and the fill argument is dropped, as the record that later paints the path
    // decides between filling and stroking.
    void Shape(const std::vector<PtD>& points, bool closed, bool fill) {
        if (points.empty()) return;
        if (inPath_) {
            AddFigure(points, closed);
            return;
        }
        DrawFigures({points}, {closed}, fill, true);
    }
    // Maps logical points to device pixels with the transform in force now. Path figures are
    // stored after this step, so later mapping changes don't move what the path already holds.
    std::vector<PtD> Logical(const std::vector<PtD>& points) const {
        std::vector<PtD> out;
        out.reserve(points.size());
        for (const PtD& p : points) out.push_back(ToDevice(p.x, p.y));
        return out;
    }
    void AddFigure(const std::vector<PtD>& devicePoints, bool closed) {
        // A figure that would pass the limit is left out whole rather than cut, and the path keeps
        // what it had.
        if (pathPoints_ + devicePoints.size() > kMaxPathPoints) return;
        pathPoints_ += devicePoints.size();
        path_.push_back(devicePoints);
        pathClosed_.push_back(closed);
        // A complete figure ends any run of lines, so the next EMR_LINETO starts a figure of its
        // own at the current position.
        figureOpen_ = false;
    }
    // Adds one line to the path. Callers must update curX and curY after the call, since the first
    // line of a figure takes the old position as its starting point; later lines just extend the
    // open figure.
    void PathLineTo(PtD device) {
        if (!figureOpen_) {
            path_.push_back({ToDevice(state_.curX, state_.curY)});
            pathClosed_.push_back(false);
            figureOpen_ = true;
        }
        if (pathPoints_ >= kMaxPathPoints) return;
        ++pathPoints_;
        path_.back().push_back(device);
    }
    static std::vector<PtD> EllipsePoints(double l, double t, double r, double b, double a0, double sweep, int n);
    void BoxShape(uint32_t type, const uint8_t* p, size_t size);

    // ---- Records ----
    bool ReadPoints(const uint8_t* p, size_t size, size_t at, uint32_t count, bool small, std::vector<PtD>* out);
    void Poly(uint32_t type, const uint8_t* p, size_t size);
    void PolyPoly(uint32_t type, const uint8_t* p, size_t size);
    void Text(uint32_t type, const uint8_t* p, size_t size);
    void Dib(uint32_t type, const uint8_t* p, size_t size);
    // Run-length data of a bottom-up RLE8 or RLE4 bitmap as padded 8-bit index
    // rows, bottom-up; false when its size is past what the data or the painting
    // budget allow.
    bool ExpandRle(const uint8_t* data, size_t length, const BITMAPINFOHEADER& header, std::vector<uint8_t>* rows);
    // A 32-bit DIB's rows (bottom-up for a positive height) blended onto the
    // device rectangle through the layer's blend.
    void AlphaBlendBits(int dx, int dy, int dw, int dh, int xs, int ys, int sw, int sh, const uint8_t* bits,
                        const BITMAPINFOHEADER& header, uint32_t blend);
    void ClipRegion(const uint8_t* p, size_t size);
    void SetMode(int mode);

    HDC dc_;
    double pxPerMmX_ = 1, pxPerMmY_ = 1;
    // The map from reference device pixels to target pixels, fixed for the whole play by the
    // constructor.
    double scaleX_ = 1, scaleY_ = 1, offsetX_ = 0, offsetY_ = 0;
    int baseSaveLevel_ = 0;
    // The clipping the caller had set, in device pixels, or null if there was none. It is
    // intersected again when a record replaces or moves the clip, so that the play stays within
    // it.
    HRGN baseClip_ = nullptr;
    PlayState state_;
    // Runs in step with the DC's saved levels above baseSaveLevel_: one entry for each EMR_SAVEDC
    // that the DC accepted.
    std::vector<PlayState> saved_;
    std::vector<PlayObject> handles_;
    // inPath_ is true between the begin and end records; the collected figures outlive it until a
    // record paints, clips with or discards them. figureOpen_ tells whether the last figure can
    // still take further lines.
    bool inPath_ = false, figureOpen_ = false;
    size_t pathPoints_ = 0;
    // Figures in device pixels. pathClosed_ has one entry for each of them and has to be changed
    // along with it, as DrawFigures reads both by the same index.
    std::vector<std::vector<PtD>> path_;
    std::vector<bool> pathClosed_;
};

// Makes the current pen and brush at device scale, selects them, runs the drawing and cleans up. A
// side that is not wanted, or whose style paints nothing, gets the null stock object, so that
// whatever the DC had selected before can't show in the drawing.
void Player::WithObjects(bool usePen, bool useBrush, const std::function<void()>& draw) {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    const PlayObject& p = state_.pen;
    if (usePen && p.penStyle != PS_NULL) {
        // Width 0 asks CreatePen for a line one pixel wide at any scale, which is what cosmetic
        // pens and logical width 0 need. Others are scaled: 3 units at 2 pixels per unit give 6.
        int width = p.cosmetic || p.penWidth <= 0 ? 0 : Clamp(std::min(p.penWidth * LengthX(), 65536.0));
        if (p.extended) {
            // The target draws in device pixels: a geometric pen's lengths are turned into them.
            std::vector<double> dashes(p.dashes);
            if (!p.cosmetic)
                for (double& v : dashes) v = std::min(v * LengthX(), 65536.0);
            // PS_INSIDEFRAME is drawn as a plain solid line, here and in the simple pen below.
            const int style = p.penStyle == PS_INSIDEFRAME ? PS_SOLID : p.penStyle;
            pen = MakeExtendedPen(static_cast<DWORD>(style) | (p.extendedStyle & ~static_cast<uint32_t>(PS_STYLE_MASK)),
                                  p.cosmetic ? 1 : width, p.color, dashes);
        }
        // Reached by ordinary pens, and by extended ones that could not be made. CreatePen takes
        // no styles above PS_NULL, so a user-defined style becomes solid here.
        if (pen == nullptr) {
            int style = p.penStyle == PS_INSIDEFRAME || p.penStyle > PS_NULL ? PS_SOLID : p.penStyle;
            pen = CreatePen(style, width, p.color);
        }
    }
    const PlayObject& b = state_.brush;
    if (useBrush && b.brushStyle == BS_SOLID) brush = CreateSolidBrush(b.color);
    if (useBrush && b.brushStyle == BS_HATCHED) brush = CreateHatchBrush(b.hatch, b.color);
    HGDIOBJ oldPen = SelectObject(dc_, pen != nullptr ? pen : GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc_, brush != nullptr ? brush : GetStockObject(NULL_BRUSH));
    draw();
    // The old objects go back in before the deletes, because GDI does not free a pen or brush that
    // is still selected into a DC.
    SelectObject(dc_, oldPen);
    SelectObject(dc_, oldBrush);
    if (pen != nullptr) DeleteObject(pen);
    if (brush != nullptr) DeleteObject(brush);
}

// Builds the current font at device scale; the caller selects it and must delete it. LengthY is
// never negative, so the sign of lfHeight survives, and with it the choice between character
// height (negative) and cell height (positive).
HFONT Player::MakeFont() const {
    LOGFONTA f = state_.font.font;
    double h = f.lfHeight * LengthY(), w = f.lfWidth * LengthX();
    f.lfHeight = static_cast<int32_t>(std::clamp(std::round(h), double(-kMaxFontHeight), double(kMaxFontHeight)));
    f.lfWidth = static_cast<int32_t>(std::clamp(std::round(w), 0.0, double(kMaxFontHeight)));
    // A very small font may round to height 0, which GDI reads as "use the default height" and
    // would draw far too large. It becomes one pixel instead, with the sign kept.
    if (f.lfHeight == 0 && state_.font.font.lfHeight != 0) f.lfHeight = h < 0 ? -1 : 1;
    f.lfFaceName[31] = 0;
    return CreateFontIndirectA(&f);
}

// Draws device-pixel figures with the current objects: first the fill without an outline, then the
// outline without a fill, so that the line lies on top. Empty figures are skipped in both passes.
void Player::DrawFigures(const std::vector<std::vector<PtD>>& figures, const std::vector<bool>& closed, bool fill,
                         bool stroke) {
    std::vector<POINT> points;
    std::vector<int> counts;
    for (const auto& f : figures) {
        if (f.empty()) continue;
        for (const PtD& p : f) points.push_back(Round(p));
        counts.push_back(static_cast<int>(f.size()));
    }
    if (counts.empty()) return;
    if (fill) {
        WithObjects(false, true, [&] {
            // All figures go into one call, so that the DC's fill mode applies across them and an
            // inner figure can be a hole in an outer one. Filled one by one, the holes would be
            // painted over.
            PolyPolygon(dc_, points.data(), counts.data(), static_cast<int>(counts.size()));
        });
    }
    if (stroke) {
        WithObjects(true, false, [&] {
            size_t at = 0;
            // i walks the figures and k the counts, which have no entry for empty figures; using
            // one index for both would pair a figure with another's length.
            for (size_t i = 0, k = 0; i < figures.size(); ++i) {
                if (figures[i].empty()) continue;
                int n = counts[k++];
                std::vector<POINT> line(points.begin() + at, points.begin() + at + n);
                // Polyline does not join its ends, so a closed figure repeats its first point: a
                // triangle of 3 points is sent as 4.
                if (closed[i] && n > 1) line.push_back(line.front());
                Polyline(dc_, line.data(), static_cast<int>(line.size()));
                at += n;
            }
        });
    }
}

// Gives n + 1 points from angle a0 over sweep radians, both ends included. The sine is subtracted
// because y grows downwards, so a positive sweep runs counter-clockwise in those axes. The
// absolute radii let the box corners come in either order.
std::vector<PtD> Player::EllipsePoints(double l, double t, double r, double b, double a0, double sweep, int n) {
    std::vector<PtD> out;
    double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
    for (int i = 0; i <= n; ++i) {
        double a = a0 + sweep * i / n;
        out.push_back(PtD{cx + rx * std::cos(a), cy - ry * std::sin(a)});
    }
    return out;
}

void Player::BoxShape(uint32_t type, const uint8_t* p, size_t size) {
    // The smallest sizes: the 8-byte record head and a 16-byte box make 24, a round rectangle adds
    // 8 bytes for its corner size, and an arc adds 16 for its start and end points.
    size_t need = type == EMR_ROUNDRECT ? 32 : type == EMR_ARC || type == EMR_CHORD || type == EMR_PIE || type == EMR_ARCTO ? 40 : 24;
    if (size < need) return;
    double l = GetS32(p + 8), t = GetS32(p + 12), r = GetS32(p + 16), b = GetS32(p + 20);
    if (type == EMR_RECTANGLE || type == EMR_ELLIPSE) {
        // An upright box outside a path can be left to GDI, with the pen and brush selected
        // together. A rotated one, or one collected for a path, has to be built from points, as
        // Rectangle and Ellipse take only upright boxes.
        if (!Rotated() && !inPath_) {
            PtD a = ToDevice(l, t), c = ToDevice(r, b);
            WithObjects(true, true, [&] {
                int x0 = Clamp(std::min(a.x, c.x)), y0 = Clamp(std::min(a.y, c.y));
                int x1 = Clamp(std::max(a.x, c.x)), y1 = Clamp(std::max(a.y, c.y));
                if (type == EMR_RECTANGLE) Rectangle(dc_, x0, y0, x1, y1);
                else Ellipse(dc_, x0, y0, x1, y1);
            });
            return;
        }
        std::vector<PtD> pts = type == EMR_RECTANGLE ? std::vector<PtD>{{l, t}, {r, t}, {r, b}, {l, b}}
                                                     : EllipsePoints(l, t, r, b, 0, 2 * M_PI, 72);
        Shape(Logical(pts), true, true);
        return;
    }
    if (type == EMR_ROUNDRECT) {
        // The record gives the full width and height of the corner ellipse. Half of that is the
        // radius, held to half the box: a corner 300 wide on a box 100 wide gives 50 instead of
        // 150, and the corners don't overlap.
        double w = std::min(std::fabs(GetS32(p + 24) / 2.0), std::fabs(r - l) / 2);
        double h = std::min(std::fabs(GetS32(p + 28) / 2.0), std::fabs(b - t) / 2);
        // The corner centres below are set inwards from each side, which works only with left
        // before right and top before bottom.
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        std::vector<PtD> pts;
        auto corner = [&](double cx, double cy, double a0) {
            auto arc = EllipsePoints(cx - w, cy - h, cx + w, cy + h, a0, M_PI / 2, 12);
            pts.insert(pts.end(), arc.begin(), arc.end());
        };
        // The corners follow the direction of the angle: top right, top left, bottom left, bottom
        // right. The straight sides come from joining the end of one quarter to the start of the
        // next, and closing the figure adds the right side.
        corner(r - w, t + h, 0);
        corner(l + w, t + h, M_PI / 2);
        corner(l + w, b - h, M_PI);
        corner(r - w, b - h, 3 * M_PI / 2);
        Shape(Logical(pts), true, true);
        return;
    }
    // Arcs, chords and pies, counter-clockwise from the start point's angle to the end point's.
    double cx = (l + r) / 2, cy = (t + b) / 2;
    double xs = GetS32(p + 24), ys = GetS32(p + 28), xe = GetS32(p + 32), ye = GetS32(p + 36);
    // The offsets are multiplied by the other side's length, so that the angle is the ellipse's
    // own parameter and not the plain direction on a stretched box. For the box 0, 0, 200, 100, a
    // start at (200, 50) gives 0 and an end at (100, 0) gives pi / 2, the top right quarter.
    double a0 = std::atan2(-(ys - cy) * std::fabs(r - l), (xs - cx) * std::fabs(b - t));
    double a1 = std::atan2(-(ye - cy) * std::fabs(r - l), (xe - cx) * std::fabs(b - t));
    double sweep = a1 - a0;
    // The sweep is kept above 0 and at most a full turn, so equal start and end angles draw the
    // whole ellipse.
    if (sweep <= 0) sweep += 2 * M_PI;
    std::vector<PtD> pts = EllipsePoints(l, t, r, b, a0, sweep, 64);
    // This one joins on to the current position with a line to the start of the arc and moves the
    // position to the arc's end. The position must change only after the points are used, as both
    // branches start from the old one.
    if (type == EMR_ARCTO) {
        if (inPath_) {
            for (const PtD& q : Logical(pts)) PathLineTo(q);
        } else {
            std::vector<PtD> line = {{state_.curX, state_.curY}};
            line.insert(line.end(), pts.begin(), pts.end());
            DrawFigures({Logical(line)}, {false}, false, true);
        }
        state_.curX = pts.back().x;
        state_.curY = pts.back().y;
        return;
    }
    // The centre as an extra point turns the closed chord into a pie: closing the figure then
    // draws both radii.
    if (type == EMR_PIE) pts.push_back(PtD{cx, cy});
    if (type == EMR_ARC) {
        if (inPath_) AddFigure(Logical(pts), false);
        else DrawFigures({Logical(pts)}, {false}, false, true);
        return;
    }
    Shape(Logical(pts), true, true);
}

// Reads count points of 16 or 32 bits a coordinate, starting at byte at of the record. It returns
// false, with out untouched, if they don't all fit.
bool Player::ReadPoints(const uint8_t* p, size_t size, size_t at, uint32_t count, bool small, std::vector<PtD>* out) {
    size_t each = small ? 4 : 8;
    // Dividing the bytes left avoids the overflow that count * each could have. A 44-byte record
    // with points from byte 28 has 16 bytes left: 4 small points or 2 large ones.
    if (at > size || count > (size - at) / each) return false;
    out->clear();
    out->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* q = p + at + i * each;
        double x = small ? GetS16(q) : GetS32(q), y = small ? GetS16(q + 2) : GetS32(q + 4);
        out->push_back(PtD{x, y});
    }
    return true;
}

void Player::Poly(uint32_t type, const uint8_t* p, size_t size) {
    if (size < 28) return;
    bool small = type >= EMR_POLYBEZIER16 && type <= EMR_POLYLINETO16;
    // The 16-bit record types run in the same order as the 32-bit ones, so shifting the number
    // gives the matching type and the rest of the method handles one set.
    uint32_t base = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
    if (small && type == EMR_POLYLINE16) base = EMR_POLYLINE;
    std::vector<PtD> pts;
    if (!ReadPoints(p, size, 28, Get32(p + 24), small, &pts) || pts.empty()) return;
    bool bezier = base == EMR_POLYBEZIER || base == EMR_POLYBEZIERTO;
    bool to = base == EMR_POLYBEZIERTO || base == EMR_POLYLINETO;
    if (bezier) {
        // Flattened: each segment of three points after the start.
        std::vector<PtD> flat;
        PtD start = to ? PtD{state_.curX, state_.curY} : pts[0];
        // The continuing form takes its start from the current position, so all its points belong
        // to segments; otherwise the first point is the start. Points left over after the last
        // full group of three are ignored.
        size_t i = to ? 0 : 1;
        if (!to) flat.push_back(start);
        for (; i + 3 <= pts.size(); i += 3) {
            PtD c1 = pts[i], c2 = pts[i + 1], e = pts[i + 2];
            // Sixteen straight steps per segment, without its start, which is already the end of
            // the one before. Seven points make two segments and 1 + 2 * 16 = 33 points.
            for (int k = 1; k <= 16; ++k) {
                double t = k / 16.0, u = 1 - t;
                flat.push_back(PtD{u * u * u * start.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * e.x,
                                   u * u * u * start.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * e.y});
            }
            start = e;
        }
        pts = std::move(flat);
        // A continuing curve with fewer than three points leaves nothing, and pts.back() below
        // needs at least one point.
        if (pts.empty()) return;
    }
    if (to) {
        if (inPath_) {
            for (const PtD& q : pts) PathLineTo(ToDevice(q.x, q.y));
        } else {
            std::vector<PtD> line = {{state_.curX, state_.curY}};
            line.insert(line.end(), pts.begin(), pts.end());
            DrawFigures({Logical(line)}, {false}, false, true);
        }
        // Stored in logical units and only after the drawing, which began at the old position. The
        // plain polygon, polyline and Bezier records leave the current position alone.
        state_.curX = pts.back().x;
        state_.curY = pts.back().y;
        return;
    }
    if (base == EMR_POLYGON) {
        Shape(Logical(pts), true, true);
    } else if (inPath_) {
        AddFigure(Logical(pts), false);
    } else {
        DrawFigures({Logical(pts)}, {false}, false, true);
    }
}

void Player::PolyPoly(uint32_t type, const uint8_t* p, size_t size) {
    if (size < 32) return;
    bool small = type == EMR_POLYPOLYGON16 || type == EMR_POLYPOLYLINE16;
    bool polygon = type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16;
    uint32_t polys = Get32(p + 24), total = Get32(p + 28);
    // Checked by division before the offset of the points is worked out from polys, so the table
    // of counts lies within the record.
    if (polys > (size - 32) / 4) return;
    std::vector<PtD> pts;
    if (!ReadPoints(p, size, 32 + size_t{polys} * 4, total, small, &pts)) return;
    std::vector<std::vector<PtD>> figures;
    size_t at = 0;
    for (uint32_t i = 0; i < polys; ++i) {
        uint32_t n = Get32(p + 32 + i * 4);
        // The counts must not ask for more points than were read. One that does drops the whole
        // record: nothing has been drawn yet, as the figures are only collected in this loop.
        if (n > pts.size() - at) return;
        std::vector<PtD> f(pts.begin() + at, pts.begin() + at + n);
        figures.push_back(Logical(f));
        at += n;
    }
    if (inPath_) {
        for (auto& f : figures) AddFigure(f, polygon);
        return;
    }
    // The polygons are passed together, so overlapping ones form holes by the fill mode; polylines
    // are stroked only.
    DrawFigures(figures, std::vector<bool>(figures.size(), polygon), polygon, true);
}

// Draws the string with the font made at device scale, on a saved DC so that the clipping and
// alignment set here don't last. The character count is in units of the record's encoding, and the
// offset counts from the start of the record.
void Player::Text(uint32_t type, const uint8_t* p, size_t size) {
    if (size < 76) return;
    double x = GetS32(p + 36), y = GetS32(p + 40);
    uint32_t count = Get32(p + 44), offString = Get32(p + 48), options = Get32(p + 52);
    size_t unit = type == EMR_EXTTEXTOUTW ? 2 : 1;
    if (offString > size || count > (size - offString) / unit) return;
    std::string text = unit == 2 ? Utf16ToUtf8(p + offString, count) : Latin1ToUtf8(p + offString, count);
    unsigned align = state_.textAlign;
    // With TA_UPDATECP the text starts at the current position and the record's own point is
    // ignored.
    if (align & TA_UPDATECP) {
        x = state_.curX;
        y = state_.curY;
    }
    PtD at = ToDevice(x, y);
    PtD r0 = ToDevice(GetS32(p + 56), GetS32(p + 60)), r1 = ToDevice(GetS32(p + 64), GetS32(p + 68));
    RECT box{Clamp(std::min(r0.x, r1.x)), Clamp(std::min(r0.y, r1.y)), Clamp(std::max(r0.x, r1.x)),
             Clamp(std::max(r0.y, r1.y))};
    int level = SaveDC(dc_);
    if (options & 2) {  // opaque: the rectangle in the background colour
        HBRUSH b = CreateSolidBrush(GetBkColor(dc_));
        FillRect(dc_, &box, b);
        DeleteObject(b);
    }
    // Option bit 4 clips the text to the rectangle. RestoreDC below undoes this, so later records
    // see the clipping as it was.
    if (options & 4) IntersectClipRect(dc_, box.left, box.top, box.right, box.bottom);
    HFONT font = MakeFont();
    HGDIOBJ old = SelectObject(dc_, font);
    // The flag is taken off because the current position lives in state_, not in the DC; with it,
    // TextOutA would use the DC's own position in place of the point given.
    SetTextAlign(dc_, align & ~TA_UPDATECP);
    if (!text.empty()) TextOutA(dc_, Clamp(at.x), Clamp(at.y), text.data(), static_cast<int>(text.size()));
    if (align & TA_UPDATECP) {
        SIZE extent;
        // The extent is measured in device pixels and has to go back to logical units: 50 pixels
        // at 0.5 pixels per unit move the position by 100. A zero length would divide by zero and
        // leaves it unchanged.
        double lx = LengthX();
        if (GetTextExtentPoint32A(dc_, text.data(), static_cast<int>(text.size()), &extent) && lx > 0)
            state_.curX += extent.cx / lx;
    }
    // The font is taken out of the DC before it is deleted, as a selected one would not be freed.
    SelectObject(dc_, old);
    RestoreDC(dc_, level);
    DeleteObject(font);
}

// Brings the bitmap records to one set of values: a destination, a source rectangle, and offsets
// to the header and the bits. It then adjusts header and rows to what is really present and paints
// with StretchDIBits or the alpha blend. Nothing is painted if an offset or size points outside
// the record.
void Player::Dib(uint32_t type, const uint8_t* p, size_t size) {
    int x, y, xs, ys, sw, sh, dw, dh;
    uint32_t offBmi, cbBmi, offBits, cbBits, usage, rop = SRCCOPY;
    unsigned startScan = 0, scans = 0;
    bool partial = false;
    if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) {
        if (size < (type == EMR_STRETCHDIBITS ? 80u : 76u)) return;
        x = GetS32(p + 24), y = GetS32(p + 28), xs = GetS32(p + 32), ys = GetS32(p + 36);
        sw = GetS32(p + 40), sh = GetS32(p + 44);
        offBmi = Get32(p + 48), cbBmi = Get32(p + 52), offBits = Get32(p + 56), cbBits = Get32(p + 60);
        usage = Get32(p + 64);
        if (type == EMR_STRETCHDIBITS) {
            rop = Get32(p + 68);
            dw = GetS32(p + 72);
            dh = GetS32(p + 76);
        } else {
            startScan = Get32(p + 68);
            scans = Get32(p + 72);
            partial = true;
            dw = sw;
            dh = sh;
        }
    } else {  // EMR_BITBLT, EMR_STRETCHBLT, EMR_ALPHABLEND (the blend in place of the raster operation)
        if (size < (type != EMR_BITBLT ? 108u : 100u)) return;
        x = GetS32(p + 24), y = GetS32(p + 28), dw = GetS32(p + 32), dh = GetS32(p + 36);
        rop = Get32(p + 40);
        xs = GetS32(p + 44), ys = GetS32(p + 48);
        usage = Get32(p + 80);
        offBmi = Get32(p + 84), cbBmi = Get32(p + 88), offBits = Get32(p + 92), cbBits = Get32(p + 96);
        // A plain EMR_BITBLT has no source size of its own and copies one to one in logical units;
        // the device rectangle may still be stretched by the mapping.
        sw = type != EMR_BITBLT ? GetS32(p + 100) : dw;
        sh = type != EMR_BITBLT ? GetS32(p + 104) : dh;
    }
    // Both corners are mapped and the size is their difference, so bitmaps that touch in logical
    // units also touch on the device. A negative difference means a mirrored copy. The sum is made
    // in double, as x + dw could overflow an int.
    PtD a = ToDevice(x, y), b = ToDevice(static_cast<double>(x) + dw, static_cast<double>(y) + dh);
    int dx = Clamp(a.x), dy = Clamp(a.y), dx1 = Clamp(b.x), dy1 = Clamp(b.y);
    // Without a bitmap the record is a pattern fill: only the brush and the raster operation
    // count.
    if (cbBmi == 0 && (type == EMR_BITBLT || type == EMR_STRETCHBLT)) {
        WithObjects(false, true, [&] { PatBlt(dc_, dx, dy, dx1 - dx, dy1 - dy, rop); });
        return;
    }
    // Each size is compared with what remains after its offset, so that a large offset plus size
    // can't wrap round and pass.
    if (offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits) return;
    size_t headerSize = 0, bitsSize = 0;
    if (!DibSizes(p + offBmi, cbBmi, usage, &headerSize, &bitsSize) || headerSize > cbBmi) return;
    // The header is copied into zeroed 32-bit words, which gives it the alignment BITMAPINFO needs
    // and at least its full size. The copy can also be edited below without touching the record.
    std::vector<uint32_t> info((std::max<size_t>(headerSize, sizeof(BITMAPINFO)) + 3) / 4, 0);
    std::memcpy(info.data(), p + offBmi, headerSize);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    int64_t height = std::llabs(static_cast<int64_t>(bmi->bmiHeader.biHeight));
    if (static_cast<int64_t>(bmi->bmiHeader.biWidth) * height > kMaxDibPixels) return;
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    std::vector<uint8_t> expanded;
    if ((h.biCompression == BI_RLE8 && h.biBitCount == 8) || (h.biCompression == BI_RLE4 && h.biBitCount == 4)) {
        // Run-length rows (always bottom-up) become 8-bit index rows of the same
        // colours; a header without a size takes the record's bits.
        if (type == EMR_ALPHABLEND || h.biHeight < 0) return;
        const size_t length = h.biSizeImage != 0 ? std::min<size_t>(h.biSizeImage, cbBits) : cbBits;
        if (!ExpandRle(p + offBits, length, h, &expanded)) return;
        // The colour count has to be fixed before the depth changes. A count of 0 means the full
        // table for the depth: 16 colours for RLE4, but 256 once biBitCount is 8, and the table
        // would be read past its end.
        if (h.biClrUsed == 0 || h.biClrUsed > (1u << h.biBitCount)) h.biClrUsed = 1u << h.biBitCount;
        h.biCompression = BI_RGB;
        h.biBitCount = 8;
        h.biSizeImage = 0;
        bitsSize = expanded.size();
        // Both sizes now describe the expanded rows, so the bitsSize check further down passes for
        // them.
        cbBits = static_cast<uint32_t>(expanded.size());
        partial = false;  // a run-length bitmap is set whole
    }
    if (partial) {
        // The rows present become a DIB of their own.
        if (startScan >= height || scans == 0) return;
        scans = static_cast<unsigned>(std::min<int64_t>(scans, height - startScan));
        bmi->bmiHeader.biHeight = bmi->bmiHeader.biHeight > 0 ? static_cast<int32_t>(scans) : -static_cast<int32_t>(scans);
        // The source row is counted from the first row present: a source starting at row 50, with
        // scans from 40 on, starts at row 10 of the smaller DIB.
        ys -= static_cast<int>(startScan);
        bitsSize = bitsSize / height * scans;
    } else if (type == EMR_BITBLT || type == EMR_STRETCHBLT) {
        // The source rectangle counts from the bitmap's top row.
        if (bmi->bmiHeader.biHeight > 0) ys = static_cast<int>(height) - ys - sh;
    }
    // The bits that the header calls for must all be in the record, because they are read from it
    // next. With partial scans, only the rows present are asked for.
    if (bitsSize > cbBits) return;
    if (type == EMR_ALPHABLEND) {
        AlphaBlendBits(dx, dy, dx1 - dx, dy1 - dy, xs, ys, sw, sh, p + offBits, bmi->bmiHeader, rop);
        return;
    }
    std::vector<uint8_t> bits = !expanded.empty() ? std::move(expanded)
                                                  : std::vector<uint8_t>(p + offBits, p + offBits + bitsSize);
    StretchDIBits(dc_, dx, dy, dx1 - dx, dy1 - dy, xs, ys, sw, sh, bits.data(), bmi, usage, rop);
}

bool Player::ExpandRle(const uint8_t* data, size_t length, const BITMAPINFOHEADER& header,
                       std::vector<uint8_t>* rows) {
    const int width = header.biWidth, height = header.biHeight;
    const int64_t pixels = int64_t{width} * height;
    // A few bytes of runs may describe a large bitmap: its pixels are bounded by
    // the data and paid from the playback's painting budget.
    if (pixels > std::max<int64_t>(kRlePixelsAlways, static_cast<int64_t>(length) * kRlePixelsPerDataByte)) return false;
    // Paid before the allocation, so a bitmap the budget doesn't cover costs no memory.
    if (!SpendPaintBudget(dc_, pixels)) return false;
    // Starts at index 0, which is the colour of any pixel the runs skip.
    std::vector<uint8_t> indexes(static_cast<size_t>(pixels), 0);
    ExpandDibRle(data, length, header.biBitCount == 4, width, height, indexes.data());
    // DIB rows are padded to a multiple of 4 bytes: a width of 5 takes 8. The copy below also
    // turns the rows over, as the first expanded row becomes the last one stored.
    const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
    rows->assign(stride * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(rows->data() + stride * static_cast<size_t>(height - 1 - y),
                    indexes.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width));
    return true;
}

// Copies the DIB into a temporary 32-bit section and blends that. Formats without an alpha byte
// and empty or mirrored destinations draw nothing. The caller has checked that bits holds all the
// rows.
void Player::AlphaBlendBits(int dx, int dy, int dw, int dh, int xs, int ys, int sw, int sh, const uint8_t* bits,
                            const BITMAPINFOHEADER& header, uint32_t blend) {
    // The blend reads the source's alpha from a 32-bit top-down surface.
    if (header.biBitCount != 32 || header.biCompression != BI_RGB || header.biWidth <= 0 || dw <= 0 || dh <= 0)
        return;
    const int width = header.biWidth;
    const int height = static_cast<int>(std::llabs(static_cast<int64_t>(header.biHeight)));
    HDC source = CreateCompatibleDC(dc_);
    BITMAPINFO info{};
    // The negative height makes the section top-down, so its first row in memory is the top of the
    // picture.
    info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* memory = nullptr;
    HBITMAP section = CreateDIBSection(source, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    if (section != nullptr && memory != nullptr) {
        HGDIOBJ previous = SelectObject(source, section);
        uint32_t* top = nullptr;
        int stride = 0;
        if (GetDCSurface(source, &top, &stride, nullptr, nullptr)) {
            for (int row = 0; row < height; ++row) {
                // Rows of a bottom-up source are taken from the end: for 10 rows, row 0 of the
                // section is stored row 9. The section's stride counts pixels, while the source
                // rows are packed at 4 bytes a pixel.
                const int stored = header.biHeight > 0 ? height - 1 - row : row;
                std::memcpy(top + static_cast<ptrdiff_t>(row) * stride, bits + static_cast<size_t>(stored) * width * 4,
                            static_cast<size_t>(width) * 4);
            }
            // The record packs the four bytes of BLENDFUNCTION into one value, lowest first:
            // 0x01FF0000 gives operation 0, flags 0, constant alpha 255 and alpha format 1.
            BLENDFUNCTION function{static_cast<BYTE>(blend), static_cast<BYTE>(blend >> 8),
                                   static_cast<BYTE>(blend >> 16), static_cast<BYTE>(blend >> 24)};
            GdiAlphaBlend(dc_, dx, dy, dw, dh, source, xs, ys, sw, sh, function);
        }
        // The section must leave the DC before it is deleted, and the DC goes last.
        SelectObject(source, previous);
    }
    if (section != nullptr) DeleteObject(section);
    DeleteDC(source);
}

// Reads a region as a 32-byte header, with its count of rectangles at offset 8, followed by 16
// bytes for each rectangle. The coordinates are reference device pixels, so the world and page
// mapping do not apply.
void Player::ClipRegion(const uint8_t* p, size_t size) {
    if (size < 16) return;
    uint32_t cb = Get32(p + 8), mode = Get32(p + 12);
    if (cb == 0 || cb > size - 16) {
        // A copy without region data removes the metafile's clipping: the caller's region comes
        // back, or none if baseClip_ is null.
        if (mode == RGN_COPY) {
            SelectClipRgn(dc_, baseClip_);
            state_.ownClip = false;
        }
        return;
    }
    if (cb < 32) return;
    uint32_t count = Get32(p + 16 + 8);
    if (count > (cb - 32) / 16) return;
    // The rectangles are joined in one pass (one at a time would cost the
    // square of their count).
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = p + 16 + 32 + i * 16;
        PtD a = ReferenceToDevice(GetS32(r), GetS32(r + 4)), b = ReferenceToDevice(GetS32(r + 8), GetS32(r + 12));
        pixman_box32_t box{Clamp(std::min(a.x, b.x)), Clamp(std::min(a.y, b.y)), Clamp(std::max(a.x, b.x)),
                           Clamp(std::max(a.y, b.y))};
        // Mirroring was undone by the min and max above, so what is left out here is just boxes
        // that shrink to nothing at the target's scale.
        if (box.x1 < box.x2 && box.y1 < box.y2) boxes.push_back(box);
    }
    auto* region = static_cast<RegionObject*>(CreateRectRgn(0, 0, 0, 0));
    // CreateRectRgn has already set up an empty pixman region, which is released before the joined
    // rectangles take its place.
    pixman_region32_fini(&region->region);
    pixman_region32_init_rects(&region->region, boxes.data(), static_cast<int>(boxes.size()));
    // A copy replaces the whole clipping, the caller's included, so the caller's is cut into the
    // new region first.
    if (mode == RGN_COPY && baseClip_ != nullptr) CombineRgn(region, region, baseClip_, RGN_AND);
    if (mode >= RGN_AND && mode <= RGN_COPY) {
        ExtSelectClipRgn(dc_, region, static_cast<int>(mode));
        state_.ownClip = true;
    }
    DeleteObject(region);
}

void Player::SetMode(int mode) {
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
    state_.mapMode = mode;
    // Units per millimetre of the fixed modes.
    static const double unitsPerMm[] = {0, 0, 10, 100, 100 / 25.4, 1000 / 25.4, 1440 / 25.4};
    // MM_TEXT and the fixed modes set their own extents, while the isotropic and anisotropic modes
    // keep the current ones until extent records change them.
    if (mode == MM_TEXT) {
        state_.winExtX = state_.winExtY = state_.vpExtX = state_.vpExtY = 1;
    } else if (mode < MM_ISOTROPIC) {
        // The window extent is the units in a millimetre and the viewport extent the pixels in
        // one. At 4 pixels per millimetre, 1440 units of the last fixed mode are 25.4 mm or 101.6
        // pixels. The negative height makes y grow upwards in these modes.
        state_.winExtX = state_.winExtY = unitsPerMm[mode];
        state_.vpExtX = pxPerMmX_;
        state_.vpExtY = -pxPerMmY_;
    }
}

// Applies one record: it changes the player's state, passes an attribute on to the DC, or draws.
// Records too short for their fields are skipped. State records must be applied in file order, as
// each drawing uses the state left by those before it.
void Player::Play(const EmfRecord& record) {
    const uint8_t* p = record.bytes.data();
    const size_t size = record.bytes.size();
    // Arguments are 32-bit values after the 8-byte type and size, and need counts bytes from the
    // same place. arg checks nothing itself, so need has to come first.
    auto arg = [&](int i) -> int32_t { return GetS32(p + 8 + 4 * i); };
    auto need = [&](size_t n) { return size >= 8 + n; };
    PlayState& s = state_;
    switch (record.type) {
    case EMR_SETMAPMODE: if (need(4)) SetMode(arg(0)); break;
    case EMR_SETWINDOWEXTEX:
        // The extents can be set only in the two free modes, because the others fix their own. A
        // zero is refused, as extents are divisors or would flatten the picture.
        if (need(8) && (s.mapMode == MM_ISOTROPIC || s.mapMode == MM_ANISOTROPIC) && arg(0) != 0 && arg(1) != 0) {
            s.winExtX = arg(0);
            s.winExtY = arg(1);
        }
        break;
    case EMR_SETVIEWPORTEXTEX:
        if (need(8) && (s.mapMode == MM_ISOTROPIC || s.mapMode == MM_ANISOTROPIC) && arg(0) != 0 && arg(1) != 0) {
            s.vpExtX = arg(0);
            s.vpExtY = arg(1);
        }
        break;
    case EMR_SETWINDOWORGEX: if (need(8)) { s.winOrgX = arg(0); s.winOrgY = arg(1); } break;
    case EMR_SETVIEWPORTORGEX: if (need(8)) { s.vpOrgX = arg(0); s.vpOrgY = arg(1); } break;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX:
        if (need(16) && arg(1) != 0 && arg(3) != 0 && arg(0) != 0 && arg(2) != 0 &&
            (s.mapMode == MM_ISOTROPIC || s.mapMode == MM_ANISOTROPIC)) {
            double* ex = record.type == EMR_SCALEVIEWPORTEXTEX ? &s.vpExtX : &s.winExtX;
            double* ey = record.type == EMR_SCALEVIEWPORTEXTEX ? &s.vpExtY : &s.winExtY;
            *ex = *ex * arg(0) / arg(1);
            *ey = *ey * arg(2) / arg(3);
        }
        break;
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
        if (!need(24)) break;
        Xform x{GetFloat(p + 8), GetFloat(p + 12), GetFloat(p + 16), GetFloat(p + 20), GetFloat(p + 24),
                GetFloat(p + 28)};
        // A matrix with an infinite, NaN or huge entry is dropped whole and the old transform
        // stays, so later products remain finite numbers.
        for (double v : {x.m11, x.m12, x.m21, x.m22, x.dx, x.dy})
            if (!std::isfinite(v) || std::fabs(v) > 1e9) return;
        // Setting is treated as mode 4 of the modify record. Mode 1 resets to the identity, 2
        // applies the record's matrix before the current one and 3 after it; other values change
        // nothing.
        uint32_t mode = record.type == EMR_SETWORLDTRANSFORM ? 4 : need(28) ? Get32(p + 32) : 0;
        if (mode == 1) s.world = Xform{};
        else if (mode == 2) s.world = Multiply(x, s.world);
        else if (mode == 3) s.world = Multiply(s.world, x);
        else if (mode == 4) s.world = x;
        break;
    }
    case EMR_SETBKMODE: if (need(4)) SetBkMode(dc_, arg(0)); break;
    case EMR_SETBKCOLOR: if (need(4)) SetBkColor(dc_, static_cast<COLORREF>(arg(0)) & 0xFFFFFF); break;
    case EMR_SETTEXTCOLOR: if (need(4)) SetTextColor(dc_, static_cast<COLORREF>(arg(0)) & 0xFFFFFF); break;
    case EMR_SETTEXTALIGN: if (need(4)) s.textAlign = static_cast<unsigned>(arg(0)); break;
    case EMR_SETPOLYFILLMODE: if (need(4)) SetPolyFillMode(dc_, arg(0)); break;
    case EMR_SETROP2: if (need(4)) SetROP2(dc_, arg(0)); break;
    case EMR_SETSTRETCHBLTMODE: if (need(4)) SetStretchBltMode(dc_, arg(0)); break;
    case EMR_SETARCDIRECTION: if (need(4)) SetArcDirection(dc_, arg(0)); break;
    case EMR_SAVEDC:
        // The state is pushed only if the DC has saved too. An entry on one side alone would make
        // later restores take back different levels.
        if (saved_.size() < kMaxSavedStates && SaveDC(dc_) != 0) saved_.push_back(s);
        break;
    case EMR_RESTOREDC: {
        if (!need(4)) break;
        int32_t rel = arg(0);
        // Only relative levels are followed. The level can't reach past the metafile's own saves,
        // so the one made by the constructor stays for the destructor.
        if (rel >= 0 || -static_cast<int64_t>(rel) > static_cast<int64_t>(saved_.size())) break;
        if (RestoreDC(dc_, rel) == 0) break;
        // rel is negative: with 3 saved states and -2, keep is 1, so saved_[1] becomes current and
        // one state remains.
        size_t keep = saved_.size() + rel;
        s = saved_[keep];
        saved_.resize(keep);
        break;
    }
    case EMR_CREATEPEN: {
        if (!need(20)) break;
        uint32_t ih = Get32(p + 8);
        if (ih == 0 || ih >= kMaxHandles) break;
        // The table must grow before the reference below is taken, since resizing can move the
        // entries.
        if (ih >= handles_.size()) handles_.resize(ih + 1);
        PlayObject& o = handles_[ih];
        // Clearing the slot first keeps nothing of an earlier object when a handle index is used
        // again.
        o = PlayObject{};
        o.kind = PlayObject::Pen;
        o.penStyle = arg(1) & 0xF;
        // The width is the x of a point, followed by a y that isn't used, so the colour is
        // argument 4.
        o.penWidth = std::abs(static_cast<double>(arg(2)));
        o.color = static_cast<COLORREF>(arg(4)) & 0xFFFFFF;
        break;
    }
    case EMR_EXTCREATEPEN: {
        if (!need(44)) break;
        uint32_t ih = Get32(p + 8);
        if (ih == 0 || ih >= kMaxHandles) break;
        if (ih >= handles_.size()) handles_.resize(ih + 1);
        PlayObject& o = handles_[ih];
        o = PlayObject{};
        o.kind = PlayObject::Pen;
        uint32_t style = Get32(p + 28);
        o.penStyle = style & 0xF;
        // The type bits are 0 for a cosmetic pen, whose width and dashes are in pixels and are not
        // scaled by the mapping.
        o.cosmetic = (style & 0xF0000) == 0;
        o.penWidth = Get32(p + 32);
        if (Get32(p + 36) == BS_NULL) o.penStyle = PS_NULL;
        o.color = Get32(p + 40) & 0xFFFFFF;
        o.extended = true;
        o.extendedStyle = style & (PS_ENDCAP_MASK | PS_JOIN_MASK | PS_TYPE_MASK);
        if (o.penStyle == PS_USERSTYLE) {
            // The lengths follow the count; a style without them draws solid.
            const uint32_t count = need(48) ? Get32(p + 48) : 0;
            // At most 16 lengths are taken, and they must lie within the record. need(44) has made
            // sure of 52 bytes, so the subtraction can't go below zero.
            if (count > 16 || count > (size - 52) / 4) {
                o.penStyle = PS_SOLID;
                break;
            }
            for (uint32_t i = 0; i < count; ++i) o.dashes.push_back(Get32(p + 52 + 4 * i));
        }
        break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
        if (!need(16)) break;
        uint32_t ih = Get32(p + 8);
        if (ih == 0 || ih >= kMaxHandles) break;
        if (ih >= handles_.size()) handles_.resize(ih + 1);
        PlayObject& o = handles_[ih];
        o = PlayObject{};
        o.kind = PlayObject::Brush;
        o.brushStyle = Get32(p + 12);
        o.color = Get32(p + 16) & 0xFFFFFF;
        // The record is 24 bytes: the handle index, then style, colour and hatch.
        o.hatch = static_cast<int>(std::min<uint32_t>(Get32(p + 20), HS_DIAGCROSS));
        // Any style other than solid and hatched paints nothing, as WithObjects makes a brush only
        // for those two.
        if (o.brushStyle != BS_SOLID && o.brushStyle != BS_HATCHED) o.brushStyle = BS_NULL;
        break;
    }
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEPALETTE:
    case EMR_EXTCREATEFONTINDIRECTW: {
        if (!need(4)) break;
        uint32_t ih = Get32(p + 8);
        if (ih == 0 || ih >= kMaxHandles) break;
        if (ih >= handles_.size()) handles_.resize(ih + 1);
        PlayObject& o = handles_[ih];
        o = PlayObject{};
        if (record.type == EMR_EXTCREATEFONTINDIRECTW) {
            // The font needs the handle and 92 bytes: 28 of sizes and flags, then 32 UTF-16 units
            // of face name. A shorter record leaves an object that selection ignores, so the
            // current font stays.
            if (!need(4 + 92)) { o.kind = PlayObject::Other; break; }
            const uint8_t* f = p + 12;
            o.kind = PlayObject::Font;
            o.font.lfHeight = GetS32(f);
            o.font.lfWidth = GetS32(f + 4);
            o.font.lfEscapement = GetS32(f + 8);
            o.font.lfOrientation = GetS32(f + 12);
            o.font.lfWeight = GetS32(f + 16);
            o.font.lfItalic = f[20];
            o.font.lfUnderline = f[21];
            o.font.lfStrikeOut = f[22];
            o.font.lfCharSet = f[23];
            std::string face = Utf16ToUtf8(f + 28, 32);
            // The zeros that pad the name have become spaces, so trailing spaces are cut. A name
            // of nothing but spaces ends up empty, as npos + 1 is 0.
            face = face.substr(0, face.find(' ') == std::string::npos ? face.size() : face.find_last_not_of(' ') + 1);
            // At most 31 bytes are copied into the zeroed 32-byte field, so the last one stays as
            // terminator.
            std::strncpy(o.font.lfFaceName, face.c_str(), 31);
        } else if (record.type == EMR_CREATEPALETTE) {
            o.kind = PlayObject::Other;
        } else {
            // Pattern brushes are not drawn: they paint nothing.
            o.kind = PlayObject::Brush;
            o.brushStyle = BS_NULL;
        }
        break;
    }
    case EMR_SELECTOBJECT: {
        if (!need(4)) break;
        uint32_t ih = Get32(p + 8);
        // The object is copied, so deleting or replacing the handle later doesn't change what is
        // selected. An index past the table gives an empty object, which matches no kind and
        // leaves the selection alone.
        PlayObject o = (ih & ENHMETA_STOCK_OBJECT) ? StockObject(ih & 0x7FFFFFFF)
                       : ih < handles_.size()        ? handles_[ih]
                                                     : PlayObject{};
        if (o.kind == PlayObject::Pen) s.pen = o;
        else if (o.kind == PlayObject::Brush) s.brush = o;
        else if (o.kind == PlayObject::Font) s.font = o;
        break;
    }
    case EMR_DELETEOBJECT:
        if (need(4) && Get32(p + 8) < handles_.size()) handles_[Get32(p + 8)] = PlayObject{};
        break;
    case EMR_MOVETOEX:
        if (!need(8)) break;
        s.curX = arg(0);
        s.curY = arg(1);
        // A move inside a path ends the current figure; the next line starts a new one at the new
        // position.
        if (inPath_) figureOpen_ = false;
        break;
    case EMR_LINETO:
        if (!need(8)) break;
        if (inPath_) {
            PathLineTo(ToDevice(arg(0), arg(1)));
        } else {
            DrawFigures({Logical({{s.curX, s.curY}, {double(arg(0)), double(arg(1))}})}, {false}, false, true);
        }
        s.curX = arg(0);
        s.curY = arg(1);
        break;
    case EMR_SETPIXELV:
        if (need(12)) {
            PtD d = ToDevice(arg(0), arg(1));
            SetPixel(dc_, Clamp(d.x), Clamp(d.y), static_cast<COLORREF>(arg(2)) & 0xFFFFFF);
        }
        break;
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
        Poly(record.type, p, size);
        break;
    case EMR_POLYPOLYGON: case EMR_POLYPOLYGON16: case EMR_POLYPOLYLINE: case EMR_POLYPOLYLINE16:
        PolyPoly(record.type, p, size);
        break;
    case EMR_RECTANGLE: case EMR_ELLIPSE: case EMR_ROUNDRECT: case EMR_ARC: case EMR_CHORD: case EMR_PIE:
    case EMR_ARCTO:
        BoxShape(record.type, p, size);
        break;
    case EMR_BEGINPATH:
        // Starting a path throws away one that was collected but not yet used.
        inPath_ = true;
        figureOpen_ = false;
        path_.clear();
        pathClosed_.clear();
        pathPoints_ = 0;
        break;
    // The figures are kept: filling, stroking and clipping work only once the path has ended.
    case EMR_ENDPATH: inPath_ = false; break;
    case EMR_ABORTPATH:
        inPath_ = false;
        path_.clear();
        pathClosed_.clear();
        pathPoints_ = 0;
        break;
    case EMR_CLOSEFIGURE:
        if (inPath_ && !pathClosed_.empty()) {
            // Marks the latest figure closed, so that its stroke joins the last point to the
            // first. A further line then starts a new figure.
            pathClosed_.back() = true;
            figureOpen_ = false;
            if (!path_.back().empty()) {
                s.curX = s.curX;  // the current position stays at the figure's last point
            }
        }
        break;
    // The combined record both fills and strokes, as it differs from each of the two types
    // compared. The path is used up: a second paint record finds no figures and draws nothing.
    case EMR_FILLPATH: case EMR_STROKEPATH: case EMR_STROKEANDFILLPATH:
        if (!inPath_) {
            DrawFigures(path_, pathClosed_, record.type != EMR_STROKEPATH, record.type != EMR_FILLPATH);
            path_.clear();
            pathClosed_.clear();
            pathPoints_ = 0;
        }
        break;
    case 67: {  // EMR_SELECTCLIPPATH
        if (inPath_ || !need(4) || path_.empty()) break;
        std::vector<POINT> pts;
        std::vector<int> counts;
        for (const auto& f : path_) {
            // Fewer than three points enclose no area, so such figures add nothing to a clip
            // region.
            if (f.size() < 3) continue;
            for (const PtD& q : f) pts.push_back(Round(q));
            counts.push_back(static_cast<int>(f.size()));
        }
        int mode = arg(0);
        if (!counts.empty() && mode >= RGN_AND && mode <= RGN_COPY) {
            // Making the region takes about a step per row of each edge: it is
            // paid from the painting budget. A path whose region cannot be made
            // within its bounds ends the playback, as drawing on unclipped would
            // paint what the metafile hides.
            HRGN region = SpendPaintBudget(dc_, RegionWork(pts, counts))
                              ? CreatePolyPolygonRgn(pts.data(), counts.data(), static_cast<int>(counts.size()),
                                                     GetPolyFillMode(dc_))
                              : nullptr;
            // A null region means that the budget ran out or the region couldn't be made. The flag
            // is what the loop in PlayEnhMetaFileEx tests after each record, so the playback stops
            // there.
            if (region == nullptr) {
                dc_->paintBudgetSpent = true;
            } else {
                s.ownClip = true;
                // As in ClipRegion, a copy would replace the caller's clipping and is cut to it
                // first.
                if (mode == RGN_COPY && baseClip_ != nullptr) CombineRgn(region, region, baseClip_, RGN_AND);
                ExtSelectClipRgn(dc_, region, mode);
                DeleteObject(region);
            }
        }
        path_.clear();
        pathClosed_.clear();
        pathPoints_ = 0;
        break;
    }
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
        if (!need(16)) break;
        // The corners are mapped and then sorted, because a mirrored axis, as in the fixed modes
        // with y upwards, swaps top and bottom.
        PtD a = ToDevice(arg(0), arg(1)), b = ToDevice(arg(2), arg(3));
        int l = Clamp(std::min(a.x, b.x)), t = Clamp(std::min(a.y, b.y));
        int r = Clamp(std::max(a.x, b.x)), bt = Clamp(std::max(a.y, b.y));
        if (record.type == EMR_INTERSECTCLIPRECT) IntersectClipRect(dc_, l, t, r, bt);
        else ExcludeClipRect(dc_, l, t, r, bt);
        s.ownClip = true;
        break;
    }
    case EMR_OFFSETCLIPRGN: {
        // Moves the metafile's own clipping by a logical offset (none: nothing to move).
        if (!need(8) || !s.ownClip) break;
        // The difference of two mapped points is the offset alone, without the origins: at 2
        // pixels per unit, an offset of 10 moves the clipping by 20.
        PtD o = ToDevice(0, 0), d = ToDevice(arg(0), arg(1));
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        if (GetClipRgn(dc_, region) == 1) {
            OffsetRgn(region, Clamp(d.x - o.x), Clamp(d.y - o.y));
            // The moved region may now reach outside the caller's clipping, so it is cut to it
            // again.
            if (baseClip_ != nullptr) CombineRgn(region, region, baseClip_, RGN_AND);
            SelectClipRgn(dc_, region);
        }
        DeleteObject(region);
        break;
    }
    case EMR_EXTSELECTCLIPRGN: ClipRegion(p, size); break;
    case EMR_EXTTEXTOUTW: case EMR_EXTTEXTOUTA: Text(record.type, p, size); break;
    case EMR_STRETCHDIBITS: case EMR_SETDIBITSTODEVICE: case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_ALPHABLEND:
        Dib(record.type, p, size);
        break;
    default: break;  // records the player does not draw
    }
}

}  // namespace

// Plays the records into rect, given in the DC's logical units. Returns false, with nothing drawn,
// if an argument is missing or the header has no usable device size. A playback that spends its
// budget still returns true and reports this through cutShort, with what was drawn so far left on
// the target.
bool PlayEnhMetaFileEx(HDC dc, HENHMETAFILE metafile, const RECT* rect, bool* cutShort) {
    if (cutShort != nullptr) *cutShort = false;
    if (dc == nullptr || metafile == nullptr || rect == nullptr || metafile->records.empty()) return false;
    ENHMETAHEADER header = metafile->Header();
    if (header.szlDevice.cx <= 0 || header.szlDevice.cy <= 0 || header.szlMillimeters.cx <= 0 ||
        header.szlMillimeters.cy <= 0)
        return false;
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    // Must be done before the Player is made, because its constructor sets the DC to MM_TEXT and
    // the caller's mapping would be lost.
    LPtoDP(dc, corners, 2);
    RECT target{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    // The painting budget of the playback, in place of the DC's own.
    const int64_t budget = dc->paintBudget;
    const bool spent = dc->paintBudgetSpent;
    BitmapObject* surface = dc->Surface();
    // A surface of 1920 x 1080 gets 32 * 2073600 = 66355200 pixels. The product is made in 64
    // bits, as a large surface would overflow an int.
    dc->paintBudget = kPaintedAreaPerSurface * std::max(int64_t{surface->width} * surface->height, kPaintedAreaLeast);
    dc->paintBudgetSpent = false;
    {
        // The inner block ends the Player, and so restores the DC, before the caller's budget is
        // put back below.
        Player player(dc, header, target);
        // Record 0 is the header, already read above, so the play starts at 1.
        for (size_t i = 1; i < metafile->records.size(); ++i) {
            if (metafile->records[i].type == EMR_EOF) break;
            player.Play(metafile->records[i]);
            if (dc->paintBudgetSpent) {
                if (cutShort != nullptr) *cutShort = true;
                break;
            }
        }
    }
    // The caller's budget and its spent flag come back as they were, so this playback isn't
    // charged to the DC.
    dc->paintBudget = budget;
    dc->paintBudgetSpent = spent;
    MaskMemory::Trim();
    return true;
}

// The form for callers that don't need to know whether the playback was stopped early.
bool PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect) {
    return PlayEnhMetaFileEx(dc, metafile, rect, nullptr);
}

}  // namespace QOR::Platform
