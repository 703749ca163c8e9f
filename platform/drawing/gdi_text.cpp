// Text: fonts found through fontconfig, glyphs rasterised by Cairo and FreeType.

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/drawing/gdi_raster.h"
#include "platform/drawing/metafile_internal.h"

namespace QOR::Platform {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Glyphs of a larger em (device pixels) are filled from their outlines.
constexpr double kOutlinedGlyphSize = 1024;

// Font faces, one per face name and style, kept until the process ends; then
// Cairo's and fontconfig's caches are emptied too, so that nothing of them is
// left over at exit.
struct FaceCache {
    std::mutex lock;
    std::map<std::tuple<std::string, bool, bool>, cairo_font_face_t*> faces;
    ~FaceCache() {
        for (auto& entry : faces) cairo_font_face_destroy(entry.second);
        faces.clear();
        cairo_debug_reset_static_data();
        FcFini();
    }
};

cairo_font_face_t* FindFace(const std::string& name, bool bold, bool italic) {
    static FaceCache cache;
    auto& faces = cache.faces;
    std::lock_guard<std::mutex> guard(cache.lock);
    auto key = std::make_tuple(name, bold, italic);
    auto found = faces.find(key);
    if (found != faces.end()) return found->second;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.empty() ? "DejaVu Sans" : name.c_str()));
    // Faces that are not installed fall back to DejaVu Sans.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    cairo_font_face_t* face = nullptr;
    if (match != nullptr) {
        face = cairo_ft_font_face_create_for_pattern(match);
        FcPatternDestroy(match);
    } else {
        face = cairo_toy_font_face_create("sans-serif", italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                          bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    }
    faces[key] = face;
    return face;
}

// A font made for one DC: its Cairo font, device metrics, and its angle.
struct DeviceFont {
    cairo_scaled_font_t* font = nullptr;
    int ascent = 0;
    int descent = 0;
    double em = 0;     // character height in device pixels
    double angle = 0;  // radians, counter-clockwise
    bool underline = false;
    bool strikeOut = false;
    double scaleX = 1;  // device pixels per logical unit
    double scaleY = 1;

    DeviceFont() = default;
    DeviceFont(const DeviceFont&) = delete;
    DeviceFont& operator=(const DeviceFont&) = delete;
    ~DeviceFont() {
        if (font) cairo_scaled_font_destroy(font);
    }
    int Height() const { return ascent + descent; }
};

cairo_scaled_font_t* MakeScaled(cairo_font_face_t* face, double size, bool antialias) {
    cairo_matrix_t matrix, identity;
    cairo_matrix_init_scale(&matrix, size, size);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &matrix, &identity, options);
    cairo_font_options_destroy(options);
    return scaled;
}

void MakeDeviceFont(HDC dc, DeviceFont* out) {
    const LOGFONTA& lf = static_cast<FontObject*>(dc->state.font)->font;
    cairo_font_face_t* face = FindFace(lf.lfFaceName, lf.lfWeight >= 600, lf.lfItalic != 0);
    out->scaleX = ScaleX(dc->state);
    out->scaleY = ScaleY(dc->state);
    // Negative heights give the character (em) height, positive ones the cell
    // height (ascent + descent), 0 a default cell of 16 pixels.
    double height = lf.lfHeight == 0 ? 16 : std::fabs(lf.lfHeight * out->scaleY);
    double size = height;
    if (lf.lfHeight >= 0) {
        cairo_scaled_font_t* unit = MakeScaled(face, 100, false);
        cairo_font_extents_t e;
        cairo_scaled_font_extents(unit, &e);
        cairo_scaled_font_destroy(unit);
        if (e.ascent + e.descent > 0) size = height * 100 / (e.ascent + e.descent);
    }
    size = std::max(size, 1.0);
    out->em = size;
    out->font = MakeScaled(face, size, dc->antialias);
    cairo_font_extents_t e;
    cairo_scaled_font_extents(out->font, &e);
    out->ascent = static_cast<int>(std::ceil(e.ascent - 0.01));
    out->descent = static_cast<int>(std::ceil(e.descent - 0.01));
    out->angle = lf.lfEscapement / 10.0 * kPi / 180;
    out->underline = lf.lfUnderline != 0;
    out->strikeOut = lf.lfStrikeOut != 0;
}

// Cairo takes UTF-8: text that is not valid UTF-8 is read as Latin-1.
std::string ToUtf8(const char* text, int length) {
    std::string s(text, static_cast<size_t>(std::max(length, 0)));
    bool valid = true;
    for (size_t i = 0; i < s.size() && valid;) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        valid = n >= 0 && c != 0;
        for (int k = 1; k <= n && valid; ++k)
            valid = i + k < s.size() && (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
        i += n + 1;
    }
    if (valid) return s;
    std::string out;
    for (unsigned char c : s) {
        if (c == 0) {
            out += ' ';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The advance of a run in device pixels.
double Advance(const DeviceFont& font, const std::string& utf8) {
    if (utf8.empty()) return 0;
    cairo_text_extents_t e;
    cairo_scaled_font_text_extents(font.font, utf8.c_str(), &e);
    return e.x_advance;
}

// Draws one run whose cell's top-left corner (before rotation) is the device point (x, y).
// Only what can reach the surface is given to Cairo: the parts of the cell's
// rectangles over the mask and the glyphs near it, so a run of thousands of
// huge glyphs costs what its visible part costs.
void DrawRun(HDC dc, const DeviceFont& font, double x, double y, const std::string& utf8, double advance,
             bool opaque) {
    double w = std::ceil(advance), h = font.Height();
    double c = std::cos(font.angle), s = std::sin(font.angle);
    // Corners of the cell turned about (x, y); screen y points down.
    double xs[4], ys[4];
    double cx[4] = {0, w, w, 0}, cy[4] = {0, 0, h, h};
    for (int i = 0; i < 4; ++i) {
        xs[i] = x + cx[i] * c + cy[i] * s;
        ys[i] = y - cx[i] * s + cy[i] * c;
    }
    double pad = h;  // italic overhang and glyphs that reach past their advance
    CoverageMask mask(dc, *std::min_element(xs, xs + 4) - pad, *std::min_element(ys, ys + 4) - pad,
                      *std::max_element(xs, xs + 4) + pad, *std::max_element(ys, ys + 4) + pad);
    if (mask.Empty()) return;
    // The mask in the cell's own coordinates: u along the run, v across it.
    double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
    for (double mx : {double(mask.Left()), double(mask.Left()) + mask.Width()})
        for (double my : {double(mask.Top()), double(mask.Top()) + mask.Height()}) {
            double u = (mx - x) * c - (my - y) * s, v = (mx - x) * s + (my - y) * c;
            u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
        }
    // A rectangle of the cell, cut to what the mask can show.
    auto cellRectangle = [&](cairo_t* cr, double left, double top, double right, double bottom) {
        left = std::max(left, u0 - 2), right = std::min(right, u1 + 2);
        top = std::max(top, v0 - 2), bottom = std::min(bottom, v1 + 2);
        if (right > left && bottom > top) cairo_rectangle(cr, left, top, right - left, bottom - top);
    };
    auto place = [&](cairo_t* cr) {
        cairo_translate(cr, x, y);
        cairo_rotate(cr, -font.angle);
    };
    PaintSource bk;
    bk.color = dc->state.bkColor & 0xFFFFFF;
    if (opaque && font.angle == 0) {
        // An upright cell on whole pixels (x and y are rounded, w and h whole).
        auto pixel = [](double v) { return static_cast<int>(std::clamp(v, -0x1p30, 0x1p30)); };
        CompositeBox(dc, pixel(x), pixel(y), pixel(x + w), pixel(y + h), bk, R2_COPYPEN);
    } else if (opaque) {
        CoverageMask back(dc, *std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                          *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4));
        if (!back.Empty()) {
            cairo_t* cr = back.Context();
            place(cr);
            cellRectangle(cr, 0, 0, w, h);
            cairo_fill(cr);
            Composite(dc, back, bk, R2_COPYPEN);
        }
    }
    cairo_t* cr = mask.Context();
    place(cr);
    cairo_set_scaled_font(cr, font.font);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(font.font, 0, font.ascent, utf8.data(), static_cast<int>(utf8.size()), &glyphs,
                                         &count, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
        // Each glyph laid down costs the part of its box over the mask: glyphs
        // away from it are left out, the others paid from the painting budget.
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            cairo_text_extents_t e;
            cairo_scaled_font_glyph_extents(font.font, &glyphs[i], 1, &e);
            double gw = std::min(e.x_bearing + e.width, u1) - std::max(e.x_bearing, u0);
            double gh = std::min(e.y_bearing + e.height, v1) - std::max(e.y_bearing, v0);
            if (gw <= -1 || gh <= -1) continue;
            if (!SpendPaintBudget(dc, static_cast<int64_t>(std::max(gw, 1.0) * std::max(gh, 1.0)))) break;
            glyphs[kept++] = glyphs[i];
        }
        if (font.em > kOutlinedGlyphSize) {
            // Rendered whole, a glyph this large would cost its whole area
            // whatever part of it shows: its outline is filled in the mask.
            cairo_glyph_path(cr, glyphs, kept);
            cairo_fill(cr);
        } else {
            cairo_show_glyphs(cr, glyphs, kept);
        }
        cairo_glyph_free(glyphs);
    }
    double thickness = std::max(1.0, std::round(font.Height() / 14.0));
    if (font.underline) {
        cellRectangle(cr, 0, font.ascent + 1, w, font.ascent + 1 + thickness);
        cairo_fill(cr);
    }
    if (font.strikeOut) {
        cellRectangle(cr, 0, std::round(font.ascent * 0.65), w, std::round(font.ascent * 0.65) + thickness);
        cairo_fill(cr);
    }
    PaintSource text;
    text.color = dc->state.textColor & 0xFFFFFF;
    Composite(dc, mask, text, R2_COPYPEN);
}

// The text without its '&' prefix marks ("&&" stands for one '&').
std::string StripPrefixes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        else if (text[i] == '&') continue;
        out += text[i];
    }
    return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += ch;
        }
    }
    return lines;
}

// Breaks a line between words so that each part fits width device pixels; a word
// wider than that stays whole on its own line.
std::vector<std::string> WrapLine(const DeviceFont& font, const std::string& line, double width) {
    std::vector<std::string> out;
    std::string current;
    size_t i = 0;
    while (i <= line.size()) {
        size_t end = line.find(' ', i);
        if (end == std::string::npos) end = line.size();
        std::string word = line.substr(i, end - i);
        std::string candidate = current.empty() ? word : current + " " + word;
        if (!current.empty() && Advance(font, ToUtf8(candidate.data(), static_cast<int>(candidate.size()))) > width) {
            out.push_back(current);
            current = word;
        } else {
            current = candidate;
        }
        i = end + 1;
    }
    out.push_back(current);
    return out;
}

}  // namespace

bool TextOutA(HDC dc, int x, int y, const char* text, int length) {
    if (dc == nullptr || (text == nullptr && length > 0) || length < 0) return false;
    if (IsRecording(dc)) return RecordText(dc, x, y, text, length), true;
    DeviceFont font;
    MakeDeviceFont(dc, &font);
    std::string utf8 = ToUtf8(text, length);
    double advance = Advance(font, utf8);
    double dx, dy;
    LogicalToDevice(dc->state, x, y, &dx, &dy);
    unsigned align = dc->state.textAlign;
    // The reference point moves along the run's direction and its normal.
    double along = (align & TA_CENTER) == TA_CENTER ? -advance / 2 : (align & TA_CENTER) == TA_RIGHT ? -advance : 0;
    double across = (align & TA_BASELINE) == TA_BASELINE ? -font.ascent
                    : (align & TA_BASELINE) == TA_BOTTOM ? -font.Height()
                                                          : 0;
    double c = std::cos(font.angle), s = std::sin(font.angle);
    double ox = dx + along * c + across * s;
    double oy = dy - along * s + across * c;
    DrawRun(dc, font, std::round(ox), std::round(oy), utf8, advance, dc->state.bkMode == OPAQUE);
    return true;
}

bool GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size) {
    if (dc == nullptr || size == nullptr || (text == nullptr && length > 0) || length < 0) return false;
    DeviceFont font;
    MakeDeviceFont(dc, &font);
    double advance = Advance(font, ToUtf8(text, length));
    size->cx = static_cast<int32_t>(std::lround(advance / font.scaleX));
    size->cy = static_cast<int32_t>(std::lround(font.Height() / font.scaleY));
    return true;
}

bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    if (dc == nullptr || metrics == nullptr) return false;
    DeviceFont font;
    MakeDeviceFont(dc, &font);
    cairo_font_extents_t e;
    cairo_scaled_font_extents(font.font, &e);
    const LOGFONTA& lf = static_cast<FontObject*>(dc->state.font)->font;
    double sy = font.scaleY, sx = font.scaleX;
    metrics->tmAscent = static_cast<int32_t>(std::lround(font.ascent / sy));
    metrics->tmDescent = static_cast<int32_t>(std::lround(font.descent / sy));
    metrics->tmHeight = metrics->tmAscent + metrics->tmDescent;
    metrics->tmInternalLeading = std::max(0, metrics->tmHeight - static_cast<int32_t>(std::lround(font.em / sy)));
    metrics->tmExternalLeading = static_cast<int32_t>(std::lround(std::max(0.0, e.height - font.Height()) / sy));
    metrics->tmAveCharWidth = static_cast<int32_t>(std::lround(Advance(font, "x") / sx));
    metrics->tmMaxCharWidth = static_cast<int32_t>(std::lround(e.max_x_advance / sx));
    metrics->tmWeight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
    return true;
}

int DrawTextA(HDC dc, const char* text, int length, RECT* rect, unsigned format) {
    if (dc == nullptr || rect == nullptr || (text == nullptr && length != 0)) return 0;
    std::string raw = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
    if (format & DT_EXPANDTABS) {
        std::string expanded;
        for (char ch : raw) expanded += ch == '\t' ? std::string(8, ' ') : std::string(1, ch);
        raw = expanded;
    }
    if ((format & DT_NOPREFIX) == 0) raw = StripPrefixes(raw);
    DeviceFont font;
    MakeDeviceFont(dc, &font);
    double left, top, right, bottom;
    LogicalToDevice(dc->state, rect->left, rect->top, &left, &top);
    LogicalToDevice(dc->state, rect->right, rect->bottom, &right, &bottom);
    std::vector<std::string> lines;
    if (format & DT_SINGLELINE) {
        std::string one;
        for (char ch : raw) one += (ch == '\r' || ch == '\n') ? ' ' : ch;
        lines.push_back(one);
    } else {
        for (const std::string& line : SplitLines(raw)) {
            if (format & DT_WORDBREAK) {
                for (std::string& part : WrapLine(font, line, right - left)) lines.push_back(part);
            } else {
                lines.push_back(line);
            }
        }
    }
    std::vector<double> advances;
    double widest = 0;
    for (const std::string& line : lines) {
        advances.push_back(Advance(font, ToUtf8(line.data(), static_cast<int>(line.size()))));
        widest = std::max(widest, advances.back());
    }
    int lineHeight = font.Height();
    double textHeight = static_cast<double>(lineHeight) * lines.size();
    int logicalHeight = static_cast<int>(std::lround(textHeight / font.scaleY));
    if (format & DT_CALCRECT) {
        // Keeps left and top; a word-broken text keeps its width unless a line is wider.
        double width = widest;
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) width = std::max(widest, right - left);
        rect->right = rect->left + static_cast<int32_t>(std::lround(std::ceil(width - 1e-9) / font.scaleX));
        rect->bottom = rect->top + logicalHeight;
        return logicalHeight;
    }
    double y = top;
    if (format & DT_SINGLELINE) {
        if (format & DT_BOTTOM) y = bottom - lineHeight;
        else if (format & DT_VCENTER) y = top + std::floor((bottom - top - lineHeight) / 2);
    }
    // Text outside the rectangle is cut unless DT_NOCLIP.
    DcState saved = dc->state;
    bool clip = (format & DT_NOCLIP) == 0;
    if (clip) IntersectClipRect(dc, rect->left, rect->top, rect->right, rect->bottom);
    for (size_t i = 0; i < lines.size(); ++i) {
        double x = left;
        if (format & DT_CENTER) x = left + std::floor((right - left - advances[i]) / 2);
        else if (format & DT_RIGHT) x = right - advances[i];
        std::string utf8 = ToUtf8(lines[i].data(), static_cast<int>(lines[i].size()));
        DrawRun(dc, font, std::round(x), std::round(y), utf8, advances[i], dc->state.bkMode == OPAQUE);
        y += lineHeight;
    }
    if (clip) {
        dc->state.hasClip = saved.hasClip;
        dc->state.clip = saved.clip;
    }
    return logicalHeight;
}

}  // namespace QOR::Platform
