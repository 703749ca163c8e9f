#pragma once
// The runner of the transparency table (transparency_table_test.cpp): a row names
// one public call and what becomes of a picture's transparency through it; the
// runner makes a picture of every kind of transparency (transparency_kinds.h) at
// 1 x 1 and at an odd width, runs the call on it, and compares the alpha after it
// (both planes: what AlphaPlaneOf reads, and a second mask of the picture's size)
// with what the row's outcome says, or checks that the call refused in words and
// left the picture as it was.

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/tests/test_helpers.h"
#include "image/img_transparency.h"
#include "imageedit/image_edit_object.h"
#include "imageedit/tests/transparency_kinds.h"

namespace TransparencyTable {

// The layout of a kind's picture, by which a row names what it refuses.
enum Layout : unsigned {
    kOneBit = 1,       // 1 bit under a palette
    kPalette = 2,      // 8 bits under a palette of colours
    kGreyLevels = 4,   // 8 bits under the grey ramp
    kRgb = 8,          // 24 bits
    kRgba = 16,        // 32 bits
    kWide = 32,        // 48 bits
    kEveryLayout = 63,
};

inline unsigned LayoutOf(Kind kind) {
    switch (kind) {
        case Kind::OneBitEntry: return kOneBit;
        case Kind::PaletteAlpha:
        case Kind::GifIndex:
        case Kind::PlainPalette: return kPalette;
        case Kind::GreyKey: return kGreyLevels;
        case Kind::Alpha32: return kRgba;
        case Kind::Mask48: return kWide;
        default: return kRgb;
    }
}

// What becomes of the alpha.
enum class Becomes {
    Kept,       // each pixel keeps its alpha; the geometry stays
    Moved,      // it moves as the pixels do: the call (or the row's model) on each plane as a grey picture
    Opaque,     // the call makes a new picture without transparency
    Own,        // the row's rule (the calls that work on the alpha itself)
    Unchanged,  // nothing of the picture changes: pixels, palette, alpha (encodes, copies out)
    Loaded,     // the picture becomes what the call reads: bytes written from it as PNG (its first plane)
    Saved,      // nothing of the picture changes, and what the call wrote loads back (the call's
                // result) with its alpha; a second mask no file holds is named in a warning
};

// Whether the picture carries a warning (a WARNINGn property).
inline bool HasWarning(const CQORImg& image) {
    for (int i = 0; i < 16; ++i)
        if (image.GetProperties().Contains("WARNING" + std::to_string(i))) return true;
    return false;
}

// Runs the call on a picture; gives the picture with the result: the one it was
// given, or a new one.
using Call = std::function<CQORPtr<IQORImageEditSp>(IQORImageEditSp* picture)>;

// A call that changes its picture in place.
inline Call InPlace(std::function<void(IQORImageEditSp*)> change) {
    return [change](IQORImageEditSp* picture) {
        change(picture);
        return CQORPtr<IQORImageEditSp>(picture);
    };
}

struct Row {
    std::string key;  // as the header declares it: "Class::Name(types)"
    Becomes becomes;
    Call call;
    // The layouts the call refuses in words (the picture then as it was).
    unsigned refuses = 0;
    // Moved: the call the grey planes take where it differs from call.
    Call model = nullptr;
    // Moved: ImageMagick's options for the same operation on the RGBA picture of
    // the odd size, or null.
    const char* magick = nullptr;
    // Own: the planes expected, from a copy of the picture as it was before.
    std::function<Planes(IQORImageEditSp* before)> expect = nullptr;
    // A second row of one call names what it tries beyond the first (other
    // arguments), shown in its failures.
    const char* variant = nullptr;
    // The call takes another road while the picture's advanced processing is on:
    // each kind runs both ways.
    bool advancedToo = false;
    // Refusals beside the layouts: kinds (a mask call on a picture without that
    // mask), and a size (one pixel too few for a window or a turned box).
    std::set<Kind> refusesKinds = {};
    std::function<bool(int width)> refusesAt = nullptr;
    // The layouts refused with advanced processing on, where they differ.
    std::optional<unsigned> advancedRefuses = std::nullopt;
};

// The whole state of a picture, for the rows after which nothing may have changed.
struct State {
    int width = 0, height = 0, bits = 0;
    std::vector<BYTE> pixels, palette;
    Planes planes;
    bool operator==(const State&) const = default;
};

inline State StateOf(const CQORImg& image) {
    State s{image.GetWidth(), image.GetHeight(), image.GetBitsPerPixel(), {}, {}, PlanesOf(image)};
    if (image.GetImageMemory() != nullptr)
        s.pixels.assign(image.GetImageMemory(), image.GetImageMemory() + image.GetImageSizeInBytes());
    const BYTE* entries = reinterpret_cast<const BYTE*>(image.GetPalette().GetEntries());
    if (entries != nullptr) s.palette.assign(entries, entries + 4 * image.GetPalette().GetCount());
    return s;
}

inline std::string Describe(const std::vector<BYTE>& got, const std::vector<BYTE>& expected, int width) {
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " alpha bytes (" +
               std::to_string(std::count(got.begin(), got.end(), BYTE{0})) + " transparent) where " +
               std::to_string(expected.size()) + " (" +
               std::to_string(std::count(expected.begin(), expected.end(), BYTE{0})) + " transparent) were expected";
    int wrong = 0;
    std::string first;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i] && wrong++ == 0)
            first = "first at (" + std::to_string(i % width) + ", " + std::to_string(i / width) + "): " +
                    std::to_string(got[i]) + " where " + std::to_string(expected[i]);
    return std::to_string(wrong) + " of " + std::to_string(got.size()) + " alpha bytes wrong, " + first;
}

// The plane after a Moved call: the model run on the plane as a grey picture (a
// 1-bit picture's alpha, 0 or 255, as a black and white picture, whose pixels a
// 1-bit call moves as it moves the picture's; with advanced processing on as
// the picture had it).
inline std::vector<BYTE> MovedPlane(IQORImageFactorySp* factory, const Call& model, const std::vector<BYTE>& plane,
                                    int width, int height, std::string& failure, bool oneBit = false,
                                    bool advanced = false) {
    if (plane.empty()) return {};
    CQORPtr<IQORImageEditSp> grey = GreyPictureOf(factory, plane, width, height);
    if (oneBit) {
        CQORImg& bits = ImageOf(grey.Get());
        bits.Create(width, height, 1);
        bits.GetPalette().SetBlackWhite();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (plane[static_cast<size_t>(y) * width + x] >= 128) bits.GetLine(y)[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
    }
    if (advanced) grey->SetAdvancedProcessingEnabled(1);
    CQORPtr<IQORImageEditSp> moved;
    const std::string message = MessageOf([&] { moved = model(grey.Get()); });
    if (message != "(no exception)") {
        failure = "the model on the alpha as grey threw \"" + message + "\"";
        return {};
    }
    // A 1-bit model's black and white, as indexes of its own depth or of 8 bits,
    // become the grey levels 0 and 255.
    const CQORImg& made = ImageOf(moved.Get());
    if (made.GetBitsPerPixel() == qorBpp1 || (made.GetBitsPerPixel() == qorBpp8 && !made.GetPalette().IsGrayRamp()))
        moved->GetColor()->ConvertToGray8();
    const CQORImg& image = ImageOf(moved.Get());
    if (image.GetBitsPerPixel() != qorBpp8) {
        failure = "the model on the alpha as grey gave " + std::to_string(image.GetBitsPerPixel()) + " bits";
        return {};
    }
    std::vector<BYTE> values = ValuesOf(moved.Get());
    // A model that makes no pixel transparent leaves the plane opaque: empty.
    return values;
}

// Every failure of one row over one kind at one size, in words ("" when none).
inline std::vector<std::string> CheckRow(IQORImageFactorySp* factory, const Row& row, Kind kind, int width,
                                         int height, bool advanced) {
    std::vector<std::string> failures;
    CQORPtr<IQORImageEditSp> picture = factory->CreateImageEdit();
    MakePictureOf(ImageOf(picture.Get()), kind, width, height);
    if (advanced) picture->SetAdvancedProcessingEnabled(1);
    const State before = StateOf(ImageOf(picture.Get()));
    CQORPtr<IQORImageEditSp> copy;
    if (row.becomes == Becomes::Own) copy = picture->CreateCopy();
    CQORPtr<IQORImageEditSp> result;
    const std::string message = MessageOf([&] { result = row.call(picture.Get()); });
    const unsigned layouts = advanced && row.advancedRefuses ? *row.advancedRefuses : row.refuses;
    const bool refused = ((layouts & LayoutOf(kind)) != 0 || row.refusesKinds.count(kind) != 0 ||
                                      (row.refusesAt && row.refusesAt(width)));
    if (refused) {
        if (message == "(no exception)") failures.push_back("not refused");
        else if (message.empty()) failures.push_back("refused without words");
        if (!(StateOf(ImageOf(picture.Get())) == before)) failures.push_back("refused, but the picture changed");
        return failures;
    }
    if (message != "(no exception)") {
        failures.push_back("threw \"" + message + "\"");
        if (!(StateOf(ImageOf(picture.Get())) == before)) failures.push_back("threw, and the picture changed");
        return failures;
    }
    if (result.Get() == nullptr) {
        failures.push_back("no result");
        return failures;
    }
    const CQORImg& image = ImageOf(result.Get());
    const Planes after = PlanesOf(image);
    Planes expected;
    switch (row.becomes) {
        case Becomes::Kept: expected = before.planes; break;
        case Becomes::Opaque: break;
        case Becomes::Unchanged:
            if (!(StateOf(image) == before)) failures.push_back("the picture changed");
            expected = before.planes;
            break;
        case Becomes::Own: expected = row.expect(copy.Get()); break;
        case Becomes::Loaded: expected.first = before.planes.first; break;
        case Becomes::Saved:
            if (!(StateOf(ImageOf(picture.Get())) == before)) failures.push_back("the picture changed");
            if (!before.planes.second.empty() && !HasWarning(ImageOf(picture.Get())))
                failures.push_back("the second mask was left out without a warning");
            expected.first = before.planes.first;
            break;
        case Becomes::Moved: {
            // The row's model, unless the alpha takes the library's road with the
            // call (advanced processing on; a palette of colours does not take
            // it). A 1-bit picture's alpha is a black and white picture.
            const bool oneBit = kind == Kind::OneBitEntry;
            const bool library = advanced && LayoutOf(kind) != kPalette;
            const Call& model = row.model && !library ? row.model : row.call;
            std::string failure;
            expected.first = MovedPlane(factory, model, before.planes.first, width, height, failure, oneBit, library);
            if (failure.empty())
                expected.second = MovedPlane(factory, model, before.planes.second, width, height, failure, false, library);
            if (!failure.empty()) failures.push_back(failure);
            // Values of 255 throughout are an opaque plane.
            for (std::vector<BYTE>* plane : {&expected.first, &expected.second})
                if (std::all_of(plane->begin(), plane->end(), [](BYTE a) { return a == 255; })) plane->clear();
            break;
        }
    }
    const int w = std::max(image.GetWidth(), 1);
    if (after.first != expected.first) failures.push_back("alpha: " + Describe(after.first, expected.first, w));
    if (after.second != expected.second)
        failures.push_back("second mask: " + Describe(after.second, expected.second, w));
    return failures;
}


// The sizes every row runs at: one pixel, and an odd width whose rows of 1, 8
// and 24 bits end inside a byte or a word.
inline constexpr int kSizes[2][2] = {{1, 1}, {13, 6}};

// Runs rows over every kind at both sizes.
inline void RunRows(IQORImageFactorySp* factory, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        const std::string name = row.key + (row.variant != nullptr ? std::string(" (") + row.variant + ")" : "");
        for (const bool advanced : {false, true}) {
            if (advanced && !row.advancedToo) continue;
            for (const auto& size : kSizes) {
                for (Kind kind : kEveryKind) {
                    const std::vector<std::string> failures = CheckRow(factory, row, kind, size[0], size[1], advanced);
                    for (const std::string& failure : failures)
                        ADD_FAILURE() << name << (advanced ? ", advanced processing on" : "") << ", " << NameOf(kind)
                                      << ", " << size[0] << " x " << size[1] << ": " << failure;
                }
            }
        }
        // ImageMagick's same operation moves the mask as the model moves it.
        if (row.becomes == Becomes::Moved && row.magick != nullptr) {
            const int width = kSizes[1][0], height = kSizes[1][1];
            CQORPtr<IQORImageEditSp> picture = factory->CreateImageEdit();
            MakePictureOf(ImageOf(picture.Get()), Kind::Mask, width, height);
            const std::vector<BYTE> plane = PlanesOf(ImageOf(picture.Get())).first;
            std::string failure;
            std::vector<BYTE> model = MovedPlane(factory, row.model ? row.model : row.call, plane, width, height, failure);
            if (std::all_of(model.begin(), model.end(), [](BYTE a) { return a == 255; })) model.clear();
            std::vector<BYTE> magick;
            if (failure.empty() && MagickAlpha(plane, width, height, row.magick, magick) && model != magick)
                ADD_FAILURE() << name << ": ImageMagick's " << row.magick << " gives other alpha: "
                              << Describe(model, magick, width);
        }
    }
}

}  // namespace TransparencyTable
