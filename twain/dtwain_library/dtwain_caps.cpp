// DTWAIN32.DLL: capabilities and the one-capability shortcuts, mapped to SANE options.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "twain/dtwain_library/dtwain_options.h"

// Answers TWAIN capability calls by reading and writing the options of the SANE device, together
// with a few settings kept in the Source itself: unit, author, indicator and paper size. Reads run
// from an export through GetLong, GetOne or EnumLongs to CapValues, and settings run through
// SetOne to SetCap. Both ends try DirectOption first and use a switch for capabilities that have
// no option of their own. SupportedCaps probes the device and decides what is reported as
// supported. The last part writes the settable options as lines of text and reads such lines back,
// undoing a partial change when a line is refused.
#define DTWAIN_EXPORT extern "C" __attribute__((visibility("default")))

using namespace DTwainLib;

namespace {

// One standard capability: its number, the name the name lookups exchange for it, and the array
// type its values travel in.
struct CapName {
    LONG cap;
    const char* name;
    LONG arrayType;
};

// ArrayTypeOf and both name lookups search this table. A standard capability without an entry has
// array type 0, and DTWAIN_GetCapValues then refuses it before CapValues is reached, so a new case
// in CapValues needs a line here too.
constexpr CapName kCaps[] = {
    {DTWAIN_CV_CAPXFERCOUNT, "CAP_XFERCOUNT", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_ICAPCOMPRESSION, "ICAP_COMPRESSION", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_ICAPPIXELTYPE, "ICAP_PIXELTYPE", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_ICAPUNITS, "ICAP_UNITS", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_ICAPXFERMECH, "ICAP_XFERMECH", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_CAPAUTHOR, "CAP_AUTHOR", DTWAIN_ARRAYSTRING},
    {DTWAIN_CV_CAPFEEDERENABLED, "CAP_FEEDERENABLED", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_CAPFEEDERLOADED, "CAP_FEEDERLOADED", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_CAPSUPPORTEDCAPS, "CAP_SUPPORTEDCAPS", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_CAPEXTENDEDCAPS, "CAP_EXTENDEDCAPS", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_CAPINDICATORS, "CAP_INDICATORS", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_CAPUICONTROLLABLE, "CAP_UICONTROLLABLE", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_CAPDEVICEONLINE, "CAP_DEVICEONLINE", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_CAPDUPLEX, "CAP_DUPLEX", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_CAPDUPLEXENABLED, "CAP_DUPLEXENABLED", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_CAPCUSTOMDSDATA, "CAP_CUSTOMDSDATA", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_CAPJOBCONTROL, "CAP_JOBCONTROL", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_ICAPBRIGHTNESS, "ICAP_BRIGHTNESS", DTWAIN_ARRAYFLOAT},
    {DTWAIN_CV_ICAPCONTRAST, "ICAP_CONTRAST", DTWAIN_ARRAYFLOAT},
    {DTWAIN_CV_ICAPIMAGEFILEFORMAT, "ICAP_IMAGEFILEFORMAT", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_ICAPORIENTATION, "ICAP_ORIENTATION", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_ICAPPHYSICALWIDTH, "ICAP_PHYSICALWIDTH", DTWAIN_ARRAYFLOAT},
    {DTWAIN_CV_ICAPPHYSICALHEIGHT, "ICAP_PHYSICALHEIGHT", DTWAIN_ARRAYFLOAT},
    {DTWAIN_CV_ICAPFRAMES, "ICAP_FRAMES", DTWAIN_ARRAYFRAME},
    {DTWAIN_CV_ICAPXRESOLUTION, "ICAP_XRESOLUTION", DTWAIN_ARRAYFLOAT},
    {DTWAIN_CV_ICAPYRESOLUTION, "ICAP_YRESOLUTION", DTWAIN_ARRAYFLOAT},
    {DTWAIN_CV_ICAPSUPPORTEDSIZES, "ICAP_SUPPORTEDSIZES", DTWAIN_ARRAYLONG},
    {DTWAIN_CV_ICAPBITDEPTH, "ICAP_BITDEPTH", DTWAIN_ARRAYLONG},
};

// SANE option names already served by standard capabilities: pixel type, depth, resolution,
// brightness, contrast, feeder and duplex (through the source option) and the scan area (the four
// corners). IsCustomOption leaves them out so that one option does not appear under two capability
// numbers.
const char* const kMappedOptions[] = {"mode", "depth", "resolution", "x-resolution", "y-resolution", "brightness",
                                      "contrast", "source", "tl-x", "tl-y", "br-x", "br-y"};

// Paper sizes the library knows, in millimetres.
struct Paper {
    LONG size;
    double width, height;
};
// HasPaper compares these sizes with the device's scan area, and SetCap turns them into an area in
// centimetres by dividing by 10: A4 becomes 21.0 by 29.7.
constexpr Paper kPapers[] = {{DTWAIN_FS_A4, 210.0, 297.0}, {DTWAIN_FS_USLETTER, 215.9, 279.4}};

// Options that become custom capabilities: settable values of the plain types
// that no standard capability covers.
bool IsCustomOption(const SANE_Option_Descriptor* d) {
    // A descriptor can be null past the last option, and an option may have no name. Inactive
    // options have no meaning under the device's present settings, so an option can gain or lose
    // its custom capability when another one changes.
    if (d == nullptr || d->name == nullptr || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap))
        return false;
    // Buttons and group headings carry no value, so they cannot become capabilities.
    if (d->type != SANE_TYPE_BOOL && d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED &&
        d->type != SANE_TYPE_STRING)
        return false;
    for (const char* mapped : kMappedOptions)
        if (std::strcmp(d->name, mapped) == 0) return false;
    return true;
}

// Turns a custom capability number back into its option: 0x8005 is option index 5. The result does
// not exist when the number is below 0x8000, the device cannot be opened, or the option fails
// IsCustomOption, so a mapped option such as the resolution cannot be reached by its index.
Option CustomOption(Source& source, LONG cap) {
    Option option;
    if (cap < DTWAIN_CV_CAPCUSTOMBASE || !source.Open()) return option;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(source.handle, cap - DTWAIN_CV_CAPCUSTOMBASE);
    if (IsCustomOption(d)) {
        option.index = cap - DTWAIN_CV_CAPCUSTOMBASE;
        option.descriptor = d;
    }
    return option;
}

// Tells whether a paper fits the device's scan area. No paper at all fits every device and is
// answered without asking it; a size outside kPapers is refused.
bool HasPaper(Source& source, LONG size) {
    double w = 0, h = 0;
    if (size == DTWAIN_FS_NONE) return true;
    // PhysicalSize answers in the source's unit, so the unit is switched to centimetres for this
    // one call and then put back. A return between the two assignments would leave the caller's
    // unit changed.
    LONG unit = source.unit;
    source.unit = DTWAIN_CENTIMETERS;
    bool known = PhysicalSize(source, &w, &h);
    source.unit = unit;
    // Centimetres times 10 give millimetres, and 0.01 mm of slack absorbs rounding. An area of
    // 21.59 by 29.7 cm becomes 215.9 by 297 mm: A4 fits (210 and 297) and so does US Letter (215.9
    // and 279.4).
    for (const Paper& p : kPapers)
        if (p.size == size) return known && p.width <= w * 10 + 0.01 && p.height <= h * 10 + 0.01;
    return false;
}

// Builds the list anew at each call, because the options a device offers depend on its present
// settings. The first entries hold for every source; the rest are added as the device proves to
// have what they need.
std::vector<LONG> SupportedCaps(Source& source) {
    std::vector<LONG> caps = {DTWAIN_CV_CAPXFERCOUNT, DTWAIN_CV_ICAPCOMPRESSION, DTWAIN_CV_ICAPUNITS,
                              DTWAIN_CV_ICAPXFERMECH, DTWAIN_CV_CAPAUTHOR, DTWAIN_CV_CAPSUPPORTEDCAPS,
                              DTWAIN_CV_CAPEXTENDEDCAPS, DTWAIN_CV_CAPINDICATORS, DTWAIN_CV_CAPUICONTROLLABLE,
                              DTWAIN_CV_CAPDEVICEONLINE, DTWAIN_CV_CAPCUSTOMDSDATA, DTWAIN_CV_CAPJOBCONTROL,
                              DTWAIN_CV_ICAPIMAGEFILEFORMAT, DTWAIN_CV_ICAPORIENTATION, DTWAIN_CV_ICAPSUPPORTEDSIZES};
    // A device that cannot be opened still gets the entries that need no option.
    if (!source.Open()) return caps;
    if (!PixelTypes(source).empty()) caps.push_back(DTWAIN_CV_ICAPPIXELTYPE);
    if (IsActiveSettable(source.Find(kDepthOption))) caps.push_back(DTWAIN_CV_ICAPBITDEPTH);
    // The horizontal resolution option stands for both directions: when it can be set, both
    // capabilities are listed.
    if (IsActiveSettable(ResolutionOption(source, true))) {
        caps.push_back(DTWAIN_CV_ICAPXRESOLUTION);
        caps.push_back(DTWAIN_CV_ICAPYRESOLUTION);
    }
    if (IsActiveSettable(source.Find(kBrightnessOption))) caps.push_back(DTWAIN_CV_ICAPBRIGHTNESS);
    if (IsActiveSettable(source.Find(kContrastOption))) caps.push_back(DTWAIN_CV_ICAPCONTRAST);
    double w, h;
    if (PhysicalSize(source, &w, &h)) {
        caps.push_back(DTWAIN_CV_ICAPFRAMES);
        caps.push_back(DTWAIN_CV_ICAPPHYSICALWIDTH);
        caps.push_back(DTWAIN_CV_ICAPPHYSICALHEIGHT);
    }
    // The probes above may record an error for something the device lacks, which is no failure of
    // this listing, so it is cleared before the caller can see it.
    ClearError();
    if (!FeederValue(source).empty()) {
        caps.push_back(DTWAIN_CV_CAPFEEDERENABLED);
        caps.push_back(DTWAIN_CV_CAPFEEDERLOADED);
    }
    if (!DuplexValue(source).empty()) {
        caps.push_back(DTWAIN_CV_CAPDUPLEX);
        caps.push_back(DTWAIN_CV_CAPDUPLEXENABLED);
    }
    // SANE's option 0 is the number of options, so real ones start at 1, and a null descriptor
    // marks the end. The index added to 0x8000 is the number CustomOption takes apart again.
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(source.handle, i);
        if (d == nullptr) break;
        if (IsCustomOption(d)) caps.push_back(DTWAIN_CV_CAPCUSTOMBASE + i);
    }
    return caps;
}

// Probes the whole device for one answer, so the result follows the present settings, such as an
// option that has just become inactive.
bool Supports(Source& source, LONG cap) {
    std::vector<LONG> caps = SupportedCaps(source);
    return std::find(caps.begin(), caps.end(), cap) != caps.end();
}

// Gives the array type for a capability's values, or 0 when it is unknown. For a standard
// capability the table answers without asking whether this device has it; for a custom one the
// option's own type decides, with truth values and integers both as LONG.
LONG ArrayTypeOf(Source& source, LONG cap) {
    if (cap >= DTWAIN_CV_CAPCUSTOMBASE) {
        Option option = CustomOption(source, cap);
        if (!option.Exists()) return 0;
        if (option.descriptor->type == SANE_TYPE_STRING) return DTWAIN_ARRAYSTRING;
        return option.descriptor->type == SANE_TYPE_FIXED ? DTWAIN_ARRAYFLOAT : DTWAIN_ARRAYLONG;
    }
    for (const CapName& c : kCaps)
        if (c.cap == cap) return c.arrayType;
    return 0;
}

// The option that holds a capability's value directly, when there is one.
Option DirectOption(Source& source, LONG cap) {
    // Standard capabilities outside these cases fall to CustomOption, which returns an option that
    // does not exist for numbers below 0x8000. Callers therefore test Exists() and go on to their
    // own switch.
    switch (cap) {
        case DTWAIN_CV_ICAPBITDEPTH: return source.Find(kDepthOption);
        case DTWAIN_CV_ICAPXRESOLUTION: return ResolutionOption(source, true);
        case DTWAIN_CV_ICAPYRESOLUTION: return ResolutionOption(source, false);
        case DTWAIN_CV_ICAPBRIGHTNESS: return source.Find(kBrightnessOption);
        case DTWAIN_CV_ICAPCONTRAST: return source.Find(kContrastOption);
        default: return CustomOption(source, cap);
    }
}

// Feeder and duplex are both particular texts of the one source option, so their state is a
// comparison with its value. An empty wanted text means that the device has no such choice and
// counts as not selected.
bool SourceValueIs(Source& source, const std::string& wanted, bool fromDefault) {
    std::string current;
    return !wanted.empty() && GetText(source, source.Find(kSourceOption), &current, fromDefault) && current == wanted;
}

// Fills out with the capability's values: every value (getType 1), the current
// one (2) or the one when the source was opened (3).
bool CapValues(Source& source, LONG cap, LONG getType, Array& out) {
    // The caller hands over an empty array whose type is ArrayTypeOf's answer: several branches
    // below append to it, and the number branch picks doubles or longs by out.type.
    bool all = getType == DTWAIN_CAPGET, def = getType == DTWAIN_CAPGETDEFAULT;
    if (getType < DTWAIN_CAPGET || getType > DTWAIN_CAPGETDEFAULT) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    // Fills the LONG values and returns true, so that a case of the switch can end in a single
    // return.
    auto longs = [&out](std::vector<LONG> v) {
        out.longs = std::move(v);
        return true;
    };
    Option direct = DirectOption(source, cap);
    if (direct.Exists()) {
        // For a text option the request for every value gives its list of choices, and a device
        // that names none gives the text it holds now.
        if (all && direct.descriptor->type == SANE_TYPE_STRING) {
            out.strings = TextChoices(direct);
            // Array texts never exceed DTWAIN's largest text.
            for (std::string& text : out.strings) text.resize(std::min<size_t>(text.size(), DTWAIN_MAXSTRING));
            if (out.strings.empty()) {
                std::string s;
                if (!GetText(source, direct, &s)) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
                out.strings.push_back(s.substr(0, DTWAIN_MAXSTRING));
            }
            return true;
        }
        // Current or opening text: def tells GetText which of the two to read.
        if (direct.descriptor->type == SANE_TYPE_STRING) {
            std::string s;
            if (!GetText(source, direct, &s, def)) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
            out.strings.push_back(s.substr(0, DTWAIN_MAXSTRING));
            return true;
        }
        // Every value the device allows, or the option's own: all of an array's.
        std::vector<double> values;
        if (all) values = NumberChoices(direct, true);
        // Without a list of choices, a request for every value falls back to what the option holds
        // now, since def is false then. A current or default request comes straight here because
        // values is still empty.
        if (values.empty() && !GetNumbers(source, direct, &values, def)) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
        // Whole-number capabilities get each value rounded to the nearest, so 299.6 is reported as
        // 300.
        if (out.type == DTWAIN_ARRAYFLOAT) out.doubles = values;
        else
            for (double v : values) out.longs.push_back(static_cast<LONG>(std::lround(v)));
        return true;
    }
    switch (cap) {
        // The transfer count is DTWAIN_ACQUIREALL (-1) for each get type.
        case DTWAIN_CV_CAPXFERCOUNT: return longs({-1});
        case DTWAIN_CV_ICAPCOMPRESSION: return longs({0});
        case DTWAIN_CV_ICAPXFERMECH: return all ? longs({0, 1, 2}) : longs({0});
        // The unit lives in the Source and not in the device. Its default is inches, the same
        // value that SetCap's reset and DTWAIN_SetAllCapsToDefault put back.
        case DTWAIN_CV_ICAPUNITS:
            return all ? longs({DTWAIN_INCHES, DTWAIN_CENTIMETERS, DTWAIN_PIXELS}) : longs({def ? DTWAIN_INCHES : source.unit});
        case DTWAIN_CV_CAPAUTHOR: out.strings.push_back(def ? std::string() : source.author); return true;
        case DTWAIN_CV_CAPSUPPORTEDCAPS: return longs(SupportedCaps(source));
        // Succeeds with an empty list: no extended capabilities are reported.
        case DTWAIN_CV_CAPEXTENDEDCAPS: return true;
        case DTWAIN_CV_CAPINDICATORS: return all ? longs({0, 1}) : longs({def ? 0 : source.indicator ? 1 : 0});
        case DTWAIN_CV_CAPUICONTROLLABLE: return longs({1});
        case DTWAIN_CV_CAPDEVICEONLINE: return longs({source.Open() ? 1 : 0});
        case DTWAIN_CV_CAPCUSTOMDSDATA: return longs({1});
        case DTWAIN_CV_CAPJOBCONTROL: return longs({0});
        case DTWAIN_CV_ICAPIMAGEFILEFORMAT: return longs({DTWAIN_FF_BMP});
        case DTWAIN_CV_ICAPORIENTATION: return longs({0});
        case DTWAIN_CV_ICAPSUPPORTEDSIZES: {
            if (!all) return longs({def ? DTWAIN_FS_NONE : source.paperSize});
            std::vector<LONG> sizes = {DTWAIN_FS_NONE};
            // Papers larger than the scan area are left out, so DTWAIN_IsPaperSizeSupported, which
            // searches this list, depends on the device.
            for (const Paper& p : kPapers)
                if (HasPaper(source, p.size)) sizes.push_back(p.size);
            return longs(sizes);
        }
        case DTWAIN_CV_ICAPPIXELTYPE: {
            if (all) return longs(PixelTypes(source));
            LONG t;
            // t is read after CurrentPixelType has succeeded; on failure the error is the one it
            // recorded.
            return CurrentPixelType(source, &t, def) && longs({t});
        }
        // A device whose source option has no feeder choice leaves the switch and ends in
        // DTWAIN_ERR_CAP_NOT_SUPPORTED instead of reporting 0.
        case DTWAIN_CV_CAPFEEDERENABLED:
            if (FeederValue(source).empty()) break;
            return all ? longs({0, 1}) : longs({SourceValueIs(source, FeederValue(source), def) ? 1 : 0});
        case DTWAIN_CV_CAPFEEDERLOADED:
            if (FeederValue(source).empty()) break;
            return longs({SourceValueIs(source, FeederValue(source), def) ? 1 : 0});
        // Unlike the enabled state below, this one answers 0 for a device without duplex and does
        // not fail.
        case DTWAIN_CV_CAPDUPLEX: return longs({DuplexValue(source).empty() ? 0 : 1});
        case DTWAIN_CV_CAPDUPLEXENABLED:
            if (DuplexValue(source).empty()) break;
            return all ? longs({0, 1}) : longs({SourceValueIs(source, DuplexValue(source), def) ? 1 : 0});
        case DTWAIN_CV_ICAPPHYSICALWIDTH:
        case DTWAIN_CV_ICAPPHYSICALHEIGHT: {
            double w, h;
            // The size comes in the source's present unit, so the same device gives other numbers
            // after a change of unit.
            if (!PhysicalSize(source, &w, &h)) return false;
            out.doubles.push_back(cap == DTWAIN_CV_ICAPPHYSICALWIDTH ? w : h);
            return true;
        }
        // The get type matters here just for the default: a request for every value gives the one
        // current area.
        case DTWAIN_CV_ICAPFRAMES: {
            DTWAIN_FRAME frame;
            if (!GetArea(source, &frame, def)) return false;
            out.frames.push_back(frame);
            return true;
        }
        default: break;
    }
    return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
}

// An empty value means that the device offers no such choice (feeder, duplex or flatbed), and it
// is refused before the option is touched.
bool SetSourceOption(Source& source, const std::string& value) {
    if (value.empty()) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    return SetText(source, source.Find(kSourceOption), value);
}

// Sets a capability from the first value of values (setType 1), or back to its
// value when the source was opened (2).
bool SetCap(Source& source, LONG cap, LONG setType, Array* values) {
    if (setType != DTWAIN_CAPSET && setType != DTWAIN_CAPRESET) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    bool reset = setType == DTWAIN_CAPRESET;
    // values may be null for a reset, as DTWAIN_SetCapValues passes it then. Every use of values
    // or number() below must therefore stay behind a test of reset.
    if (!reset && (values == nullptr || values->Count() < 1)) return Fail(DTWAIN_ERR_BAD_VALUE);
    // Reads the first value from either numeric array type, so callers may pass a LONG or a
    // double. For other types it gives NaN, which equals no number, so the cases below that
    // compare with an accepted value refuse it.
    auto number = [values]() -> double {
        if (values->type == DTWAIN_ARRAYLONG) return values->longs[0];
        if (values->type == DTWAIN_ARRAYFLOAT) return values->doubles[0];
        return std::nan("");
    };
    Option direct = DirectOption(source, cap);
    if (direct.Exists()) {
        // The reset has to come before the type tests, which read values.
        if (reset) return ResetOption(source, direct);
        if (direct.descriptor->type == SANE_TYPE_STRING) {
            if (values->type != DTWAIN_ARRAYSTRING) return Fail(DTWAIN_ERR_BAD_VALUE);
            return SetText(source, direct, values->strings[0]);
        }
        // An array option takes as many values as it holds, one each; otherwise
        // the first value is set (to every element of an array).
        const size_t elements = ElementCount(direct);
        // With an option of 3 elements, the values 1, 2, 3 are set one each, while 5, 6 do not
        // match the count and the 5 goes to every element by way of SetNumber.
        if (elements > 1 && static_cast<size_t>(values->Count()) == elements) {
            if (values->type == DTWAIN_ARRAYLONG) return SetNumbers(source, direct, {values->longs.begin(), values->longs.end()});
            if (values->type == DTWAIN_ARRAYFLOAT) return SetNumbers(source, direct, values->doubles);
        }
        return SetNumber(source, direct, number());
    }
    // Among the capabilities left, the author is the one that takes text. Stopping other texts
    // here keeps number() from being asked for a value it does not have.
    if (!reset && values->type == DTWAIN_ARRAYSTRING && cap != DTWAIN_CV_CAPAUTHOR) return Fail(DTWAIN_ERR_BAD_VALUE);
    switch (cap) {
        case DTWAIN_CV_ICAPUNITS: {
            // A unit change converts nothing here. It alters how later areas and sizes are
            // expressed, as CapValues, GetArea and SetArea work with source.unit.
            LONG unit = reset ? DTWAIN_INCHES : static_cast<LONG>(number());
            if (unit != DTWAIN_INCHES && unit != DTWAIN_CENTIMETERS && unit != DTWAIN_PIXELS)
                return Fail(DTWAIN_ERR_BAD_VALUE);
            source.unit = unit;
            return true;
        }
        case DTWAIN_CV_CAPAUTHOR:
            if (!reset && values->type != DTWAIN_ARRAYSTRING) return Fail(DTWAIN_ERR_BAD_VALUE);
            source.author = reset ? std::string() : values->strings[0];
            return true;
        case DTWAIN_CV_CAPINDICATORS: source.indicator = !reset && number() != 0; return true;
        case DTWAIN_CV_ICAPCOMPRESSION:
        case DTWAIN_CV_ICAPORIENTATION:
        case DTWAIN_CV_CAPJOBCONTROL:
            // One setting exists for each of these three, so 0 and a reset succeed without
            // touching the device and any other number is refused.
            return reset || number() == 0 ? true : Fail(DTWAIN_ERR_BAD_VALUE);
        // The value is checked and not stored, and CapValues goes on reporting 0 as the current
        // one.
        case DTWAIN_CV_ICAPXFERMECH: {
            double v = reset ? 0 : number();
            return v == 0 || v == 1 || v == 2 ? true : Fail(DTWAIN_ERR_BAD_VALUE);
        }
        case DTWAIN_CV_ICAPIMAGEFILEFORMAT:
            return reset || number() == static_cast<double>(DTWAIN_FF_BMP) ? true : Fail(DTWAIN_ERR_BAD_VALUE);
        case DTWAIN_CV_ICAPPIXELTYPE: {
            // The opening pixel type is read and then set like any other, so a reset takes the
            // same path as a change by the caller.
            if (reset) {
                LONG t;
                if (!CurrentPixelType(source, &t, true)) return false;
                return SetPixelTypeValue(source, t);
            }
            return SetPixelTypeValue(source, static_cast<LONG>(number()));
        }
        case DTWAIN_CV_CAPFEEDERENABLED:
        case DTWAIN_CV_CAPDUPLEXENABLED: {
            // Both capabilities write the one source option, so the later setting replaces the
            // earlier. Switching either off selects the flatbed, and the call fails when the
            // device names no flatbed choice.
            std::string special = cap == DTWAIN_CV_CAPFEEDERENABLED ? FeederValue(source) : DuplexValue(source);
            if (special.empty()) break;
            // A reset brings back whatever source was selected at opening, which may be the feeder
            // itself.
            if (reset) return ResetOption(source, source.Find(kSourceOption));
            return SetSourceOption(source, number() != 0 ? special : FlatbedValue(source));
        }
        case DTWAIN_CV_ICAPFRAMES: {
            // The opening area is fetched and set again through SetArea. The short circuit keeps
            // an unfilled frame from being set when the read fails.
            if (reset) {
                DTWAIN_FRAME frame;
                return GetArea(source, &frame, true) && SetArea(source, frame);
            }
            if (values->type != DTWAIN_ARRAYFRAME) return Fail(DTWAIN_ERR_BAD_VALUE);
            return SetArea(source, values->frames[0]);
        }
        case DTWAIN_CV_ICAPSUPPORTEDSIZES: {
            LONG size = reset ? DTWAIN_FS_NONE : static_cast<LONG>(number());
            // Checked before anything changes: a size that is unknown or larger than the scan area
            // leaves area and paper size as they were.
            if (!HasPaper(source, size)) return Fail(DTWAIN_ERR_BAD_VALUE);
            for (const Paper& p : kPapers) {
                if (p.size != size) continue;
                // The paper's area is given in centimetres, so the unit is switched around SetArea
                // and put back before the result is looked at; otherwise a refused area would
                // leave the wrong unit behind. US Letter is set as 0, 0, 21.59, 27.94.
                LONG unit = source.unit;
                source.unit = DTWAIN_CENTIMETERS;
                bool ok = SetArea(source, DTWAIN_FRAME{0, 0, p.width / 10, p.height / 10});
                source.unit = unit;
                if (!ok) return false;
            }
            // Recorded once the device has taken the area. DTWAIN_FS_NONE matches no entry of the
            // table, so it changes this record and leaves the scan area alone.
            source.paperSize = size;
            return true;
        }
        default: break;
    }
    // The error tells two cases apart: a capability the device has but that cannot be set here,
    // such as the list of supported capabilities, and one it does not have.
    return Fail(Supports(source, cap) ? DTWAIN_ERR_NOT_SUPPORTED : DTWAIN_ERR_CAP_NOT_SUPPORTED);
}

// The capability's values as numbers into out (type long or double as the caller asks).
bool GetOne(DTWAIN_SOURCE handle, LONG cap, LONG getType, double* value) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return false;
    // ArrayTypeOf chooses which member CapValues fills. Text, frame and unknown capabilities are
    // turned away next, as they have no single number to give.
    Array values{ArrayTypeOf(*source, cap), {}, {}, {}, {}, {}};
    if (values.type != DTWAIN_ARRAYLONG && values.type != DTWAIN_ARRAYFLOAT) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    // Whatever error CapValues recorded is replaced by this one. An empty result counts as failure
    // too, since the first value is read below.
    if (!CapValues(*source, cap, getType, values) || values.Count() < 1) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    *value = values.type == DTWAIN_ARRAYLONG ? values.longs[0] : values.doubles[0];
    return true;
}

bool SetOne(DTWAIN_SOURCE handle, LONG cap, double value, bool reset = false) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return false;
    // The value travels as a double even for whole-number capabilities, because SetCap's number()
    // reads both array types. A text option refuses it with DTWAIN_ERR_BAD_VALUE.
    Array values{DTWAIN_ARRAYFLOAT, {}, {value}, {}, {}, {}};
    return SetCap(*source, cap, reset ? DTWAIN_CAPRESET : DTWAIN_CAPSET, &values);
}

// A nonzero current asks for the present value and 0 for the one at opening. The result is rounded
// to the nearest whole number, and out is written on success alone, so a caller's start value
// survives a failure.
BOOL GetLong(DTWAIN_SOURCE handle, LONG cap, LONG* out, BOOL current) {
    double v = 0;
    if (out == nullptr) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    if (!GetOne(handle, cap, current ? DTWAIN_CAPGETCURRENT : DTWAIN_CAPGETDEFAULT, &v)) return 0;
    *out = static_cast<LONG>(std::lround(v));
    return 1;
}

// Collects the values in an array of the capability's own type and then copies them, so that a
// capability with double values can be listed as LONG too, each rounded to the nearest.
BOOL EnumLongs(DTWAIN_SOURCE handle, LONG cap, DTWAIN_ARRAY* out) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    Array* array = OutArray(out, DTWAIN_ARRAYLONG);
    if (array == nullptr) return 0;
    Array values{ArrayTypeOf(*source, cap), {}, {}, {}, {}, {}};
    if (!CapValues(*source, cap, DTWAIN_CAPGET, values)) return 0;
    for (double d : values.doubles) values.longs.push_back(static_cast<LONG>(std::lround(d)));
    array->longs = values.longs;
    return 1;
}

// A bad handle gives 0 just as an unsupported capability does; the last error is what tells them
// apart.
BOOL CapSupported(DTWAIN_SOURCE handle, LONG cap) {
    Source* source = ToSource(handle, true);
    return source != nullptr && Supports(*source, cap) ? 1 : 0;
}

BOOL EnumDoubles(DTWAIN_SOURCE handle, LONG cap, DTWAIN_ARRAY* out, BOOL expand) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    Option option = DirectOption(*source, cap);
    // Serves capabilities that map straight to an option the caller can set. Those answered by the
    // switch in CapValues fail here.
    if (!IsActiveSettable(option)) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    if (out == nullptr) return 1;  // only asks whether the capability exists
    Array* array = OutArray(out, DTWAIN_ARRAYFLOAT);
    if (array == nullptr) return 0;
    // Takes the choices as they come, without CapValues' fallback to the current value: if
    // NumberChoices gives none, the call succeeds with an empty array.
    array->doubles = NumberChoices(option, expand != 0);
    return 1;
}

BOOL Unsupported() { return Fail(DTWAIN_ERR_NOT_SUPPORTED); }

}  // namespace

// ---- Capabilities ---------------------------------------------------------------------

DTWAIN_EXPORT BOOL DTWAIN_IsCapSupported(DTWAIN_SOURCE handle, LONG capability) { return CapSupported(handle, capability); }

// Returns 0 for a bad handle as well as for an unknown capability. A standard capability gets its
// type even when this device does not support it.
DTWAIN_EXPORT LONG DTWAIN_GetCapArrayType(DTWAIN_SOURCE handle, LONG capability) {
    Source* source = ToSource(handle, true);
    return source != nullptr ? ArrayTypeOf(*source, capability) : 0;
}

DTWAIN_EXPORT BOOL DTWAIN_GetCapValues(DTWAIN_SOURCE handle, LONG capability, LONG getType, DTWAIN_ARRAY* values) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    // The type is settled before OutArray is called, so an unknown capability leaves the caller's
    // array untouched. OutArray then supplies the empty array of the right type that CapValues
    // needs.
    LONG type = ArrayTypeOf(*source, capability);
    if (type == 0) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    Array* array = OutArray(values, type);
    return array != nullptr && CapValues(*source, capability, getType, *array) ? 1 : 0;
}

DTWAIN_EXPORT BOOL DTWAIN_SetCapValues(DTWAIN_SOURCE handle, LONG capability, LONG setType, DTWAIN_ARRAY values) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    Array* array = nullptr;
    // The array is looked up for everything but a reset, so a reset may pass null. An invalid
    // setType with a good array is refused later by SetCap.
    if (setType != DTWAIN_CAPRESET && (array = ToArray(values)) == nullptr) return 0;
    return SetCap(*source, capability, setType, array) ? 1 : 0;
}

DTWAIN_EXPORT BOOL DTWAIN_GetCapOperations(DTWAIN_SOURCE handle, LONG capability, LONG* operations) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    if (operations == nullptr) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    if (!Supports(*source, capability)) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    LONG ops = DTWAIN_CO_GET | DTWAIN_CO_GETCURRENT | DTWAIN_CO_GETDEFAULT;
    // None of these has a case in SetCap, so a setting ends in its final refusal.
    static const LONG kReadOnly[] = {DTWAIN_CV_CAPSUPPORTEDCAPS, DTWAIN_CV_CAPEXTENDEDCAPS, DTWAIN_CV_CAPUICONTROLLABLE,
                                     DTWAIN_CV_CAPDEVICEONLINE,  DTWAIN_CV_CAPFEEDERLOADED,  DTWAIN_CV_CAPDUPLEX,
                                     DTWAIN_CV_CAPCUSTOMDSDATA,  DTWAIN_CV_ICAPPHYSICALWIDTH, DTWAIN_CV_ICAPPHYSICALHEIGHT};
    // A listed capability answers 0xD, which is get 1, default 4 and current 8. For any other, set
    // 2 and reset 0x10 are added, giving 0x1F.
    if (std::find(std::begin(kReadOnly), std::end(kReadOnly), capability) == std::end(kReadOnly))
        ops |= DTWAIN_CO_SET | DTWAIN_CO_RESET;
    *operations = ops;
    return 1;
}

DTWAIN_EXPORT LONG DTWAIN_GetCapContainer(DTWAIN_SOURCE handle, LONG capability, LONG type) {
    Source* source = ToSource(handle, true);
    if (source == nullptr || !Supports(*source, capability)) return 0;
    // Current and default requests are described as one value, whatever the option's constraint
    // is.
    if (type != DTWAIN_CAPGET) return DTWAIN_CONTONEVALUE;
    if (capability == DTWAIN_CV_CAPSUPPORTEDCAPS || capability == DTWAIN_CV_CAPEXTENDEDCAPS) return DTWAIN_CONTARRAY;
    Option option = DirectOption(*source, capability);
    // The option's constraint decides: a range stays a range, no constraint means one value, and
    // SANE's word and text lists become an enumeration. Capabilities without an option of their
    // own are also given as enumerations.
    if (option.Exists() && option.descriptor->constraint_type == SANE_CONSTRAINT_RANGE) return DTWAIN_CONTRANGE;
    if (option.Exists() && option.descriptor->constraint_type == SANE_CONSTRAINT_NONE) return DTWAIN_CONTONEVALUE;
    return DTWAIN_CONTENUMERATION;
}

DTWAIN_EXPORT BOOL DTWAIN_SetAllCapsToDefault(DTWAIN_SOURCE handle) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    // Restores the device options from the values kept at opening. The four settings below live in
    // the Source, so this call cannot reach them, and they must match the defaults CapValues
    // reports.
    WriteOptions(*source, source->defaults);
    source->unit = DTWAIN_INCHES;
    source->paperSize = DTWAIN_FS_NONE;
    source->author.clear();
    source->indicator = false;
    return 1;
}

// Gives the name's full length without the terminator, or 0 for an unknown number, whether or not
// the text fits. A null buffer can thus ask for the length first.
DTWAIN_EXPORT LONG DTWAIN_GetNameFromCap(LONG capability, char* buffer, LONG maxLength) {
    std::string name;
    for (const CapName& c : kCaps)
        if (c.cap == capability) name = c.name;
    // Numbers from 0x8000 up need no table entry or device: 0x8005 becomes CAP_CUSTOMBASE+5, the
    // form DTWAIN_GetCapFromName reads back.
    if (name.empty() && capability >= DTWAIN_CV_CAPCUSTOMBASE)
        name = "CAP_CUSTOMBASE+" + std::to_string(capability - DTWAIN_CV_CAPCUSTOMBASE);
    if (name.empty()) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    if (buffer != nullptr && maxLength > 0) {
        // One byte is kept for the terminator: CAP_AUTHOR with maxLength 4 is stored as CAP, and
        // the result is still 10.
        size_t n = std::min(name.size(), static_cast<size_t>(maxLength - 1));
        std::memcpy(buffer, name.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<LONG>(name.size());
}

// The reverse of DTWAIN_GetNameFromCap, with case mattering. Unknown and null names give -1, and
// no error number is recorded.
DTWAIN_EXPORT LONG DTWAIN_GetCapFromName(const char* name) {
    if (name == nullptr) return -1;
    for (const CapName& c : kCaps)
        if (std::strcmp(c.name, name) == 0) return c.cap;
    const char* prefix = "CAP_CUSTOMBASE+";
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
        int n = std::atoi(name + std::strlen(prefix));
        // Keeps the sum inside 16 bits: the largest accepted n is 0x7FFE, which gives 0xFFFE.
        if (n >= 0 && n < 0x7FFF) return DTWAIN_CV_CAPCUSTOMBASE + n;
    }
    return -1;
}

DTWAIN_EXPORT BOOL DTWAIN_EnumSupportedCaps(DTWAIN_SOURCE handle, DTWAIN_ARRAY* caps) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    Array* array = OutArray(caps, DTWAIN_ARRAYLONG);
    if (array == nullptr) return 0;
    array->longs = SupportedCaps(*source);
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_EnumExtendedCaps(DTWAIN_SOURCE handle, DTWAIN_ARRAY* caps) {
    Source* source = ToSource(handle, true);
    // OutArray is called for its effect: it empties the caller's array or stores a new one, and
    // that empty array is the whole answer.
    return source != nullptr && OutArray(caps, DTWAIN_ARRAYLONG) != nullptr ? 1 : 0;
}

DTWAIN_EXPORT BOOL DTWAIN_EnumCustomCaps(DTWAIN_SOURCE handle, DTWAIN_ARRAY* caps) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    Array* array = OutArray(caps, DTWAIN_ARRAYLONG);
    if (array == nullptr) return 0;
    // Custom capabilities are those of the supported list from 0x8000 up, so their order is the
    // order of the device's options.
    for (LONG cap : SupportedCaps(*source))
        if (cap >= DTWAIN_CV_CAPCUSTOMBASE) array->longs.push_back(cap);
    return 1;
}

// ---- Brightness, contrast, resolution -------------------------------------------------

#define DTWAIN_VALUE_EXPORTS(Name, cap)                                                            \
    DTWAIN_EXPORT BOOL DTWAIN_Set##Name(DTWAIN_SOURCE handle, double value) {                      \
        return SetOne(handle, cap, value) ? 1 : 0;                                                 \
    }                                                                                              \
    DTWAIN_EXPORT BOOL DTWAIN_Get##Name(DTWAIN_SOURCE handle, double* value) {                     \
        if (value == nullptr) return Fail(DTWAIN_ERR_BAD_ARGUMENT);                                \
        return GetOne(handle, cap, DTWAIN_CAPGETCURRENT, value) ? 1 : 0;                           \
    }                                                                                              \
    DTWAIN_EXPORT BOOL DTWAIN_Enum##Name##Values(DTWAIN_SOURCE handle, DTWAIN_ARRAY* values, BOOL expand) { \
        return EnumDoubles(handle, cap, values, expand);                                           \
    }
// Each line makes a setter, a getter of the current value and a lister of the choices for one
// capability. Resolution works through the horizontal one; the vertical one can be addressed with
// DTWAIN_SetCapValues and ICAP_YRESOLUTION.
DTWAIN_VALUE_EXPORTS(Contrast, DTWAIN_CV_ICAPCONTRAST)
DTWAIN_VALUE_EXPORTS(Brightness, DTWAIN_CV_ICAPBRIGHTNESS)
DTWAIN_VALUE_EXPORTS(Resolution, DTWAIN_CV_ICAPXRESOLUTION)
#undef DTWAIN_VALUE_EXPORTS

// ---- Area, units, paper, orientation --------------------------------------------------

DTWAIN_EXPORT BOOL DTWAIN_GetAcquireArea(DTWAIN_SOURCE handle, LONG getType, DTWAIN_ARRAY* area) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    DTWAIN_FRAME frame;
    // The area is read before OutArray empties the caller's array, so a failed read leaves its old
    // contents. Any getType other than DTWAIN_CAPGETDEFAULT reads the current area.
    if (!GetArea(*source, &frame, getType == DTWAIN_CAPGETDEFAULT)) return 0;
    Array* array = OutArray(area, DTWAIN_ARRAYFLOAT);
    if (array == nullptr) return 0;
    array->doubles = {frame.left, frame.top, frame.right, frame.bottom};
    return 1;
}

// setType 6 sets the area of four doubles (left, top, right, bottom), 7 sets it
// back to the area when the source was opened; actual (when given) receives the
// area the device took.
DTWAIN_EXPORT BOOL DTWAIN_SetAcquireArea(DTWAIN_SOURCE handle, LONG setType, DTWAIN_ARRAY area, DTWAIN_ARRAY actual) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    DTWAIN_FRAME frame;
    if (setType == DTWAIN_AREARESET) {
        // Loads the opening area into frame and lets the common SetArea call below write it; the
        // area argument is not looked at.
        if (!GetArea(*source, &frame, true)) return 0;
    } else if (setType == DTWAIN_AREASET) {
        Array* values = ToArray(area);
        if (values == nullptr) return 0;
        // Four doubles are needed because the next line reads four by index; further ones are
        // ignored.
        if (values->type != DTWAIN_ARRAYFLOAT || values->Count() < 4) return Fail(DTWAIN_ERR_BAD_VALUE);
        frame = DTWAIN_FRAME{values->doubles[0], values->doubles[1], values->doubles[2], values->doubles[3]};
    } else {
        return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    }
    if (!SetArea(*source, frame)) return 0;
    if (actual != nullptr) {
        // actual is passed by value, so it must already name an array of doubles; no new array can
        // be handed back through it as OutArray does elsewhere.
        Array* out = ToArray(actual);
        if (out == nullptr || out->type != DTWAIN_ARRAYFLOAT) return Fail(DTWAIN_ERR_BAD_ARRAY);
        // Read back from the device because it may adjust the area it was asked for.
        if (!GetArea(*source, &frame)) return 0;
        out->doubles = {frame.left, frame.top, frame.right, frame.bottom};
    }
    return 1;
}

DTWAIN_EXPORT BOOL DTWAIN_GetSourceUnit(DTWAIN_SOURCE handle, LONG* unit) {
    return GetLong(handle, DTWAIN_CV_ICAPUNITS, unit, 1);
}
DTWAIN_EXPORT BOOL DTWAIN_SetSourceUnit(DTWAIN_SOURCE handle, LONG unit) {
    return SetOne(handle, DTWAIN_CV_ICAPUNITS, unit) ? 1 : 0;
}
DTWAIN_EXPORT BOOL DTWAIN_EnumSourceUnits(DTWAIN_SOURCE handle, DTWAIN_ARRAY* units) {
    return EnumLongs(handle, DTWAIN_CV_ICAPUNITS, units);
}

namespace {
// Tells whether value is among all the values of a capability. A capability that cannot be listed
// counts as not containing it.
BOOL InList(DTWAIN_SOURCE handle, LONG cap, LONG value) {
    // Starting from null makes OutArray store a new array, which belongs to this call. It must be
    // freed before returning, or every query would leave one behind until DTWAIN_SysDestroy.
    DTWAIN_ARRAY list = nullptr;
    if (!EnumLongs(handle, cap, &list)) return 0;
    Array* array = ToArray(list);
    bool found = std::find(array->longs.begin(), array->longs.end(), value) != array->longs.end();
    FreeArray(array);
    return found ? 1 : 0;
}
}  // namespace

DTWAIN_EXPORT BOOL DTWAIN_IsPaperSizeSupported(DTWAIN_SOURCE handle, LONG size) {
    return InList(handle, DTWAIN_CV_ICAPSUPPORTEDSIZES, size);
}
DTWAIN_EXPORT BOOL DTWAIN_SetPaperSize(DTWAIN_SOURCE handle, LONG size, BOOL) {
    // A successful choice also sets the scan area to the paper, from the top left corner. The
    // unnamed last argument has no effect.
    return SetOne(handle, DTWAIN_CV_ICAPSUPPORTEDSIZES, size) ? 1 : 0;
}
DTWAIN_EXPORT BOOL DTWAIN_GetPaperSize(DTWAIN_SOURCE handle, LONG* size, BOOL current) {
    return GetLong(handle, DTWAIN_CV_ICAPSUPPORTEDSIZES, size, current);
}
DTWAIN_EXPORT BOOL DTWAIN_EnumPaperSizes(DTWAIN_SOURCE handle, DTWAIN_ARRAY* sizes) {
    return EnumLongs(handle, DTWAIN_CV_ICAPSUPPORTEDSIZES, sizes);
}
DTWAIN_EXPORT BOOL DTWAIN_IsOrientationSupported(DTWAIN_SOURCE handle, LONG orientation) {
    return InList(handle, DTWAIN_CV_ICAPORIENTATION, orientation);
}
DTWAIN_EXPORT BOOL DTWAIN_SetOrientation(DTWAIN_SOURCE handle, LONG orientation, BOOL) {
    // SetCap accepts orientation 0 and refuses the rest, in agreement with the single entry
    // DTWAIN_EnumOrientations gives.
    return SetOne(handle, DTWAIN_CV_ICAPORIENTATION, orientation) ? 1 : 0;
}
DTWAIN_EXPORT BOOL DTWAIN_GetOrientation(DTWAIN_SOURCE handle, LONG* orientation, BOOL current) {
    return GetLong(handle, DTWAIN_CV_ICAPORIENTATION, orientation, current);
}
DTWAIN_EXPORT BOOL DTWAIN_EnumOrientations(DTWAIN_SOURCE handle, DTWAIN_ARRAY* orientations) {
    return EnumLongs(handle, DTWAIN_CV_ICAPORIENTATION, orientations);
}

// ---- Compression --------------------------------------------------------------------

DTWAIN_EXPORT BOOL DTWAIN_GetCompressionType(DTWAIN_SOURCE handle, LONG* type, BOOL current) {
    return GetLong(handle, DTWAIN_CV_ICAPCOMPRESSION, type, current);
}
DTWAIN_EXPORT BOOL DTWAIN_SetCompressionType(DTWAIN_SOURCE handle, LONG type, BOOL) {
    return SetOne(handle, DTWAIN_CV_ICAPCOMPRESSION, type) ? 1 : 0;
}
// Uncompressed transfers only: no compression buffer.
DTWAIN_EXPORT BOOL DTWAIN_GetCompressionSize(DTWAIN_SOURCE handle, LONG* size) {
    // The handle is checked although the answer is the same for every source, so that a bad one
    // still fails.
    if (ToSource(handle, true) == nullptr) return 0;
    if (size == nullptr) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    *size = 0;
    return 1;
}
DTWAIN_EXPORT BOOL DTWAIN_EnumCompressionTypes(DTWAIN_SOURCE handle, DTWAIN_ARRAY* types) {
    return EnumLongs(handle, DTWAIN_CV_ICAPCOMPRESSION, types);
}

// ---- Pixel type and bit depth ----------------------------------------------------------

DTWAIN_EXPORT BOOL DTWAIN_GetPixelType(DTWAIN_SOURCE handle, LONG* type, LONG* bitDepth, BOOL current) {
    if (type == nullptr) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    if (!GetLong(handle, DTWAIN_CV_ICAPPIXELTYPE, type, current)) return 0;
    // A device whose depth cannot be read still gives its pixel type, with depth 0. Passing null
    // for bitDepth skips the question.
    if (bitDepth != nullptr && !GetLong(handle, DTWAIN_CV_ICAPBITDEPTH, bitDepth, current)) *bitDepth = 0;
    return 1;
}

// bitDepth -1 keeps the depth the mode brings; a depth refused puts the pixel
// type back too.
DTWAIN_EXPORT BOOL DTWAIN_SetPixelType(DTWAIN_SOURCE handle, LONG type, LONG bitDepth, BOOL) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    // Must be taken before the first setting, because it is what PutBack restores.
    KeptSettings kept(*source);
    // The pixel type goes first, since choosing the mode can bring its own depth; a depth set
    // before it could be overwritten. With bitDepth -1 the second call is skipped.
    if (SetOne(handle, DTWAIN_CV_ICAPPIXELTYPE, type) &&
        (bitDepth == -1 || SetOne(handle, DTWAIN_CV_ICAPBITDEPTH, bitDepth)))
        return 1;
    kept.PutBack();
    return 0;
}
DTWAIN_EXPORT BOOL DTWAIN_GetBitDepth(DTWAIN_SOURCE handle, LONG* depth, BOOL current) {
    return GetLong(handle, DTWAIN_CV_ICAPBITDEPTH, depth, current);
}
DTWAIN_EXPORT BOOL DTWAIN_SetBitDepth(DTWAIN_SOURCE handle, LONG depth, BOOL) {
    return SetOne(handle, DTWAIN_CV_ICAPBITDEPTH, depth) ? 1 : 0;
}
DTWAIN_EXPORT BOOL DTWAIN_EnumPixelTypes(DTWAIN_SOURCE handle, DTWAIN_ARRAY* types) {
    return EnumLongs(handle, DTWAIN_CV_ICAPPIXELTYPE, types);
}
DTWAIN_EXPORT BOOL DTWAIN_EnumBitDepths(DTWAIN_SOURCE handle, DTWAIN_ARRAY* depths) {
    return EnumLongs(handle, DTWAIN_CV_ICAPBITDEPTH, depths);
}
DTWAIN_EXPORT BOOL DTWAIN_IsPixelTypeSupported(DTWAIN_SOURCE handle, LONG type) {
    return InList(handle, DTWAIN_CV_ICAPPIXELTYPE, type);
}

// ---- Feeder and duplex -------------------------------------------------------------------

DTWAIN_EXPORT BOOL DTWAIN_IsFeederSupported(DTWAIN_SOURCE handle) { return CapSupported(handle, DTWAIN_CV_CAPFEEDERENABLED); }
DTWAIN_EXPORT BOOL DTWAIN_EnableFeeder(DTWAIN_SOURCE handle, BOOL enable) {
    // Any nonzero enable becomes 1. A zero selects the flatbed through SetCap, so switching off
    // fails on a device without that choice.
    return SetOne(handle, DTWAIN_CV_CAPFEEDERENABLED, enable != 0) ? 1 : 0;
}
DTWAIN_EXPORT BOOL DTWAIN_IsFeederEnabled(DTWAIN_SOURCE handle) {
    LONG v = 0;
    // A device without a feeder makes GetLong fail, which reads as not enabled.
    return GetLong(handle, DTWAIN_CV_CAPFEEDERENABLED, &v, 1) && v != 0 ? 1 : 0;
}
// SANE cannot tell whether paper is in the feeder: an enabled feeder counts as loaded.
DTWAIN_EXPORT BOOL DTWAIN_IsFeederLoaded(DTWAIN_SOURCE handle) { return DTWAIN_IsFeederEnabled(handle); }
DTWAIN_EXPORT BOOL DTWAIN_IsFeederSensitive(DTWAIN_SOURCE handle) {
    ToSource(handle, true);
    return 0;
}
// SupportedCaps adds both duplex capabilities together, so asking for the enabled one answers for
// both.
DTWAIN_EXPORT BOOL DTWAIN_IsDuplexSupported(DTWAIN_SOURCE handle) { return CapSupported(handle, DTWAIN_CV_CAPDUPLEXENABLED); }
// The type is 0 (no duplex, with a failure result) or 1 (one-pass duplex).
DTWAIN_EXPORT BOOL DTWAIN_GetDuplexType(DTWAIN_SOURCE handle, LONG* type) {
    if (type == nullptr) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    *type = 0;
    if (!DTWAIN_IsDuplexSupported(handle)) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    *type = 1;
    return 1;
}
DTWAIN_EXPORT BOOL DTWAIN_EnableDuplex(DTWAIN_SOURCE handle, BOOL enable) {
    // Duplex shares the source option with the feeder, so this replaces a selection made by
    // DTWAIN_EnableFeeder, and switching it off goes to the flatbed.
    return SetOne(handle, DTWAIN_CV_CAPDUPLEXENABLED, enable != 0) ? 1 : 0;
}
DTWAIN_EXPORT BOOL DTWAIN_IsDuplexEnabled(DTWAIN_SOURCE handle) {
    LONG v = 0;
    return GetLong(handle, DTWAIN_CV_CAPDUPLEXENABLED, &v, 1) && v != 0 ? 1 : 0;
}

// ---- User interface, indicator, device events ------------------------------------------

// Acquisitions never show a user interface of the device.
DTWAIN_EXPORT BOOL DTWAIN_IsUIControllable(DTWAIN_SOURCE handle) { return ToSource(handle) != nullptr ? 1 : 0; }
DTWAIN_EXPORT BOOL DTWAIN_IsUIEnabled(DTWAIN_SOURCE handle) {
    ToSource(handle);
    return 0;
}
DTWAIN_EXPORT BOOL DTWAIN_IsUIOnlySupported(DTWAIN_SOURCE handle) {
    ToSource(handle);
    return 0;
}
DTWAIN_EXPORT BOOL DTWAIN_ShowUIOnly(DTWAIN_SOURCE handle) { return ToSource(handle) ? Unsupported() : 0; }
// The indicator is a setting of the library, so the capability is listed for every source.
DTWAIN_EXPORT BOOL DTWAIN_IsIndicatorSupported(DTWAIN_SOURCE handle) { return CapSupported(handle, DTWAIN_CV_CAPINDICATORS); }
DTWAIN_EXPORT BOOL DTWAIN_IsIndicatorEnabled(DTWAIN_SOURCE handle) {
    LONG v = 0;
    return GetLong(handle, DTWAIN_CV_CAPINDICATORS, &v, 1) && v != 0 ? 1 : 0;
}
DTWAIN_EXPORT BOOL DTWAIN_EnableIndicator(DTWAIN_SOURCE handle, BOOL enable) {
    return SetOne(handle, DTWAIN_CV_CAPINDICATORS, enable != 0) ? 1 : 0;
}
DTWAIN_EXPORT BOOL DTWAIN_SetDeviceNotifications(DTWAIN_SOURCE handle, LONG mask) {
    Source* source = ToSource(handle);
    if (source == nullptr) return 0;
    // The mask is stored in the Source; nothing is sent to the device.
    source->deviceNotifications = mask;
    return 1;
}
// SANE reports no device events: there is never one to read.
DTWAIN_EXPORT BOOL DTWAIN_GetDeviceEvent(DTWAIN_SOURCE handle, LONG* event) {
    if (ToSource(handle) == nullptr) return 0;
    // The event is set to 0 before the failure is returned, so a caller that ignores the result
    // does not read an old code.
    if (event != nullptr) *event = 0;
    return Fail(DTWAIN_ERR_NOT_SUPPORTED);
}

// ---- Imprinters, job control, deskew, border detection: SANE devices have none --------

DTWAIN_EXPORT BOOL DTWAIN_EnumPrinterStringModes(DTWAIN_SOURCE h, DTWAIN_ARRAY*) { return ToSource(h) ? Unsupported() : 0; }
// These calls share one pattern: a bad handle returns 0 with the error ToSource recorded, and a
// good one fails with DTWAIN_ERR_NOT_SUPPORTED. The output arguments are not written.
DTWAIN_EXPORT BOOL DTWAIN_EnumTwainPrinters(DTWAIN_SOURCE h, LONG*) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_SetAvailablePrinters(DTWAIN_SOURCE h, LONG) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_EnablePrinter(DTWAIN_SOURCE h, BOOL) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_GetPrinter(DTWAIN_SOURCE h, LONG*, BOOL) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_SetPrinter(DTWAIN_SOURCE h, LONG, BOOL) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_IsPrinterEnabled(DTWAIN_SOURCE h, LONG) {
    // Looked up for the check of the handle alone; the answer is 0 either way.
    ToSource(h);
    return 0;
}
DTWAIN_EXPORT BOOL DTWAIN_IsPrinterSupported(DTWAIN_SOURCE h) {
    ToSource(h);
    return 0;
}
DTWAIN_EXPORT BOOL DTWAIN_SetPrinterStartNumber(DTWAIN_SOURCE h, LONG) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_GetPrinterStartNumber(DTWAIN_SOURCE h, LONG*) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_SetPrinterStringMode(DTWAIN_SOURCE h, LONG, BOOL) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_GetPrinterStringMode(DTWAIN_SOURCE h, LONG*, BOOL) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_SetPrinterStrings(DTWAIN_SOURCE h, DTWAIN_ARRAY, LONG*) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_GetPrinterStrings(DTWAIN_SOURCE h, DTWAIN_ARRAY*) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_SetPrinterSuffixString(DTWAIN_SOURCE h, const char*) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT LONG DTWAIN_GetPrinterSuffixString(DTWAIN_SOURCE h, char* buffer, LONG maxLength) {
    // Ends the buffer before the handle is checked, so the caller holds an empty text whichever
    // way the call fails.
    if (buffer != nullptr && maxLength > 0) buffer[0] = '\0';
    return ToSource(h) ? Unsupported() : 0;
}

DTWAIN_EXPORT BOOL DTWAIN_SetJobControl(DTWAIN_SOURCE handle, LONG value, BOOL) {
    // Job control 0 is the one value SetCap accepts, and the one the list below offers.
    return SetOne(handle, DTWAIN_CV_CAPJOBCONTROL, value) ? 1 : 0;
}
DTWAIN_EXPORT BOOL DTWAIN_GetJobControl(DTWAIN_SOURCE handle, LONG* value, BOOL current) {
    return GetLong(handle, DTWAIN_CV_CAPJOBCONTROL, value, current);
}
DTWAIN_EXPORT BOOL DTWAIN_EnumJobControls(DTWAIN_SOURCE handle, DTWAIN_ARRAY* values) {
    return EnumLongs(handle, DTWAIN_CV_CAPJOBCONTROL, values);
}
DTWAIN_EXPORT BOOL DTWAIN_IsJobControlSupported(DTWAIN_SOURCE handle, LONG value) {
    return InList(handle, DTWAIN_CV_CAPJOBCONTROL, value);
}
DTWAIN_EXPORT BOOL DTWAIN_EnableAutoDeskew(DTWAIN_SOURCE h, BOOL) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_IsAutoDeskewSupported(DTWAIN_SOURCE h) {
    ToSource(h);
    return 0;
}
DTWAIN_EXPORT BOOL DTWAIN_IsAutoDeskewEnabled(DTWAIN_SOURCE h) {
    ToSource(h);
    return 0;
}
DTWAIN_EXPORT BOOL DTWAIN_EnableAutoBorderDetect(DTWAIN_SOURCE h, BOOL) { return ToSource(h) ? Unsupported() : 0; }
DTWAIN_EXPORT BOOL DTWAIN_IsAutoBorderDetectSupported(DTWAIN_SOURCE h) {
    ToSource(h);
    return 0;
}
DTWAIN_EXPORT BOOL DTWAIN_IsAutoBorderDetectEnabled(DTWAIN_SOURCE h) {
    ToSource(h);
    return 0;
}

// ---- Custom data: the settable options of the device as "name=value" lines -------------

namespace {
// A number as the custom data writes it: whole for an integer, and for a
// fixed-point value the fewest digits that read back as the same word.
std::string NumberText(const SANE_Option_Descriptor& d, double value) {
    char text[40];
    // Integers and truth values are written without a fraction. The 32-bit words of SANE need at
    // most 11 characters, well within the buffer.
    if (d.type != SANE_TYPE_FIXED) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    // Raises the precision until the text gives the same 16.16 word. The word 14149222 stands for
    // about 215.899994; six digits give 215.9, and 215.9 times 65536 cuts to 14149222 again, so
    // the loop stops at once.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (SANE_FIX(std::strtod(text, nullptr)) == SANE_FIX(value)) break;
    }
    return text;
}

// Each option by its own type: a text as it is, a number (integer, fixed-point
// or truth value) as NumberText gives it, an array's numbers whole, joined by
// commas.
std::string CustomData(Source& source) {
    std::ostringstream text;
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(source.handle, i);
        if (d == nullptr) break;
        // Unlike IsCustomOption, this keeps the mapped options, so mode, resolution, source and
        // area are saved as well. Inactive and read-only options are left out because they could
        // not be set back.
        if (d->name == nullptr || !*d->name || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) continue;
        Option option{i, d};
        std::string s;
        std::vector<double> numbers;
        // An option that cannot be read writes no line at all, so the data holds no name without
        // its value.
        if (d->type == SANE_TYPE_STRING && GetText(source, option, &s)) {
            text << d->name << '=' << s << '\n';
        } else if (d->type != SANE_TYPE_STRING && GetNumbers(source, option, &numbers)) {
            text << d->name << '=';
            for (size_t k = 0; k < numbers.size(); ++k) text << (k > 0 ? "," : "") << NumberText(*d, numbers[k]);
            text << '\n';
        }
    }
    return text.str();
}

// The numbers of a line's value: one, or an array's joined by commas; false for
// a text that is not such a list.
bool ParseNumbers(const std::string& text, std::vector<double>* numbers) {
    // Splits at commas and asks strtod for each piece: 10,20 gives 10 and 20. An empty piece, as
    // in a text ending with a comma or an empty text, is refused because strtod consumes nothing.
    numbers->clear();
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        char* end = nullptr;
        const double value = std::strtod(item.c_str(), &end);
        if (end == item.c_str()) return false;
        while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
        // Blanks, tabs and a carriage return may follow a number, so lines with Windows endings
        // are read too; anything else after it refuses the whole list.
        if (*end != '\0') return false;
        numbers->push_back(value);
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}
}  // namespace

// Writes the data into data when maxSize allows; size receives its length.
DTWAIN_EXPORT LONG DTWAIN_GetCustomDSData(DTWAIN_SOURCE handle, unsigned char* data, LONG maxSize, LONG* size, LONG) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    std::string text = CustomData(*source);
    // The length is stored before the buffer is judged, so a caller learns the needed size both
    // from a call with null data, which succeeds, and from one with too small a buffer, which
    // fails.
    if (size != nullptr) *size = static_cast<LONG>(text.size());
    if (data == nullptr || maxSize < static_cast<LONG>(text.size())) return data == nullptr ? 1 : Fail(DTWAIN_ERR_BAD_ARGUMENT);
    // The text is copied without a terminating zero; its end is known from size alone.
    std::memcpy(data, text.data(), text.size());
    return 1;
}

// Lines as DTWAIN_GetCustomDSData writes them: what it gives is taken back as it
// is; an array option takes one number for every element or one each.
DTWAIN_EXPORT BOOL DTWAIN_SetCustomDSData(DTWAIN_SOURCE handle, DTWAIN_HGLOBAL, const unsigned char* data, LONG size, LONG) {
    Source* source = ToSource(handle, true);
    if (source == nullptr) return 0;
    if (data == nullptr || size < 0) return Fail(DTWAIN_ERR_BAD_ARGUMENT);
    // The length bounds the data, which therefore needs no terminating zero.
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)));
    std::string line;
    // A line refused puts back what the lines before it set.
    KeptSettings kept(*source);
    while (std::getline(lines, line)) {
        // The first equals sign divides the line, so a text value may contain more of them: a=b=c
        // sets option a to b=c. Lines without one are skipped and not refused.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        Option option = source->Find(line.substr(0, eq).c_str());
        std::string value = line.substr(eq + 1);
        std::vector<double> numbers;
        // The option's type decides how the value is read: a text goes in as it stands, everything
        // else must parse as a list of numbers. An unknown option name is an error, so data from
        // another device can be refused as a whole.
        bool ok = !option.Exists() ? Fail(DTWAIN_ERR_BAD_VALUE)
                  : option.descriptor->type == SANE_TYPE_STRING ? SetText(*source, option, value)
                  : ParseNumbers(value, &numbers)               ? SetNumbers(*source, option, numbers)
                                                                : Fail(DTWAIN_ERR_BAD_VALUE);
        if (!ok) {
            kept.PutBack();
            return 0;
        }
    }
    return 1;
}
