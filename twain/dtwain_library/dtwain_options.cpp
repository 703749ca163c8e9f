// SANE option access for the capabilities.

#include "twain/dtwain_library/dtwain_options.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace DTwainLib {

namespace {

// Ties the source's units to SANE's millimetres, and with a resolution also to pixels: at 300 dpi
// one pixel is 25.4 / 300, about 0.085 mm.
constexpr double kMmPerInch = 25.4;

// Gets the option's bytes either from the device or from the values remembered in source.defaults.
// An inactive option is refused in both cases, even when a default is on record. No error is
// recorded here: callers fall back to something else or record their own.
bool ReadRaw(Source& source, const Option& option, std::vector<unsigned char>* raw, bool fromDefault) {
    if (!option.Exists() || !SANE_OPTION_IS_ACTIVE(option.descriptor->cap)) return false;
    if (fromDefault) {
        auto found = source.defaults.find(option.index);
        if (found == source.defaults.end()) return false;
        *raw = found->second;
        return true;
    }
    // At least one word is allocated even when the descriptor gives a smaller size, so a number
    // can be copied out of the buffer whatever the device reports.
    raw->assign(static_cast<size_t>(std::max<SANE_Int>(option.descriptor->size, sizeof(SANE_Word))), 0);
    return sane_control_option(source.handle, option.index, SANE_ACTION_GET_VALUE, raw->data(), nullptr) ==
           SANE_STATUS_GOOD;
}

// Lowers copies of both texts, so the device's spelling does not matter: "ADF Duplex" contains
// "duplex".
bool IsContains(const std::string& text, const char* part) {
    std::string a = text, b = part;
    std::transform(a.begin(), a.end(), a.begin(), ::tolower);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    return a.find(b) != std::string::npos;
}

// Millimetres per source unit at the x resolution.
double MmPerUnit(Source& source) {
    switch (source.unit) {
        case DTWAIN_CENTIMETERS: return 10.0;
        // At 300 dpi a unit is 25.4 / 300 mm. When the resolution cannot be read or is not
        // positive, 72 dpi stands in, so the result is above zero and GetArea and PhysicalSize can
        // divide by it.
        case DTWAIN_PIXELS: {
            double dpi = 0;
            if (GetNumber(source, ResolutionOption(source, true), &dpi) && dpi > 0) return kMmPerInch / dpi;
            return kMmPerInch / 72.0;
        }
        default: return kMmPerInch;
    }
}

// Option value to millimetres (the area options are in millimetres or pixels).
double ToMm(Source& source, const Option& option, double value) {
    // A pixel value needs the resolution: 600 pixels at 300 dpi are 600 * 25.4 / 300 = 50.8 mm.
    // Without a readable resolution the number passes unchanged.
    if (option.descriptor->unit != SANE_UNIT_PIXEL) return value;
    double dpi = 0;
    if (GetNumber(source, ResolutionOption(source, true), &dpi) && dpi > 0) return value * kMmPerInch / dpi;
    return value;
}

// The inverse of ToMm: 50.8 mm at 300 dpi become 600 pixels. Both share the same fallback, so a
// value converted there and back stays the same; change them together.
double FromMm(Source& source, const Option& option, double mm) {
    if (option.descriptor->unit != SANE_UNIT_PIXEL) return mm;
    double dpi = 0;
    if (GetNumber(source, ResolutionOption(source, true), &dpi) && dpi > 0) return mm * dpi / kMmPerInch;
    return mm;
}

// Whether word lies in the option's range or list (any value without one).
bool Allows(const SANE_Option_Descriptor& d, SANE_Word word) {
    // Compares words as the device stores them, so fixed-point values need no conversion. The
    // range's step is not tested: with 100 to 200 by 50, 120 passes here and the rounding is left
    // to the device.
    if (d.constraint_type == SANE_CONSTRAINT_RANGE && d.constraint.range != nullptr)
        return word >= d.constraint.range->min && word <= d.constraint.range->max;
    if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST && d.constraint.word_list != nullptr) {
        // The first word of a SANE word list is its length: {3, 100, 200, 300} holds three values,
        // starting at index 1.
        for (SANE_Int i = 1; i <= d.constraint.word_list[0]; ++i)
            if (d.constraint.word_list[i] == word) return true;
        return false;
    }
    return true;
}

}  // namespace

// Existence is tested first because the other two tests read through the descriptor.
bool IsActiveSettable(const Option& option) {
    return option.Exists() && SANE_OPTION_IS_ACTIVE(option.descriptor->cap) &&
           SANE_OPTION_IS_SETTABLE(option.descriptor->cap);
}

// How many words the option holds: an integer option of 16 bytes has 4. Other types count as one,
// and so does a size below one word; a negative size becomes 0 before the cast, which would
// otherwise make it huge. The option must exist.
size_t ElementCount(const Option& option) {
    const SANE_Option_Descriptor* d = option.descriptor;
    if (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) return 1;
    return std::max<size_t>(1, static_cast<size_t>(std::max<SANE_Int>(d->size, 0)) / sizeof(SANE_Word));
}

namespace {

// The option's word for value, by the option's type: false (DTWAIN_ERR_BAD_VALUE)
// for a number the word cannot hold.
bool WordOf(const SANE_Option_Descriptor& d, double value, SANE_Word* word) {
    // Has to come before the bounds test below: NaN compares false with both limits and would
    // reach the cast, whose result is then undefined.
    if (!std::isfinite(value)) return Fail(DTWAIN_ERR_BAD_VALUE);
    double whole;
    switch (d.type) {
        case SANE_TYPE_BOOL: *word = value != 0 ? SANE_TRUE : SANE_FALSE; return true;
        // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. A fixed-point option keeps
        // its fraction instead: 1.5 becomes 1.5 * 65536 = 98304.
        case SANE_TYPE_INT: whole = std::round(value); break;
        // SANE_FIX's own truncation, done where the word's bounds can be checked.
        case SANE_TYPE_FIXED: whole = std::trunc(value * (1 << SANE_FIXED_SCALE_SHIFT)); break;
        default: return Fail(DTWAIN_ERR_BAD_VALUE);
    }
    // The only bound of our own is the word's: the device's range or list decides
    // the rest.
    if (whole < std::numeric_limits<SANE_Word>::min() || whole > std::numeric_limits<SANE_Word>::max())
        return Fail(DTWAIN_ERR_BAD_VALUE);
    *word = static_cast<SANE_Word>(whole);
    return true;
}

// Turns a word back into the number WordOf made it from: for a fixed-point option 98304 gives 1.5.
// Any nonzero boolean word reads as 1.
double NumberOf(const SANE_Option_Descriptor& d, SANE_Word word) {
    if (d.type == SANE_TYPE_FIXED) return SANE_UNFIX(word);
    if (d.type == SANE_TYPE_BOOL) return word != SANE_FALSE ? 1 : 0;
    return word;
}

// Whether the option's value as read (raw, empty when unread) is words.
bool HoldsWords(const std::vector<unsigned char>& raw, const std::vector<SANE_Word>& words) {
    // An unread value is empty and so never matches, because words has at least one element. Bytes
    // of raw beyond the words are ignored.
    const size_t bytes = words.size() * sizeof(SANE_Word);
    return raw.size() >= bytes && std::memcmp(raw.data(), words.data(), bytes) == 0;
}

}  // namespace

// The checking half of a set: it turns values into device words and validates them without writing
// to the device, so SetArea can test every side first. On the way it reads the present value and
// hands it out through current, which SetNumbers uses to skip a needless write or to undo one.
bool OptionWords(Source& source, const Option& option, const std::vector<double>& values,
                 std::vector<SANE_Word>* words, std::vector<unsigned char>* current) {
    std::vector<unsigned char> read;
    // Reads into the caller's buffer or a local one through the same name. It is cleared before
    // the first return, so the caller never finds old bytes there after a refusal.
    std::vector<unsigned char>& held = current != nullptr ? *current : read;
    held.clear();
    if (!IsActiveSettable(option)) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    const SANE_Option_Descriptor* d = option.descriptor;
    const size_t count = ElementCount(option);
    // Either one value for all elements or one for each: on an option of four words, {50} sets all
    // four to 50, four values set them one by one, and two are refused.
    if (values.size() != 1 && values.size() != count) return Fail(DTWAIN_ERR_BAD_VALUE);
    words->assign(count, 0);
    for (size_t k = 0; k < count; ++k)
        if (!WordOf(*d, values[values.size() == 1 ? 0 : k], &(*words)[k])) return false;
    // The option's own value is taken back as it is, also one outside its range
    // (a device may start so): what is read is accepted when set back.
    if (!ReadRaw(source, option, &held, false)) held.clear();
    // Must stay ahead of the Allows test, which would refuse a held value that lies outside the
    // range. When the read failed, held is empty and Allows decides.
    if (HoldsWords(held, *words)) return true;
    // A value outside the range or the list is refused before the device sees it:
    // SANE would clamp or snap it (answering GOOD with its inexact flag), and some
    // backends keep such a value and refuse every later one.
    for (SANE_Word word : *words)
        if (!Allows(*d, word)) return Fail(DTWAIN_ERR_BAD_VALUE);
    return true;
}

bool GetNumbers(Source& source, const Option& option, std::vector<double>* values, bool fromDefault) {
    std::vector<unsigned char> raw;
    // ReadRaw refuses a missing option, so the descriptor can be used after this line.
    if (!ReadRaw(source, option, &raw, fromDefault)) return false;
    const SANE_Option_Descriptor* d = option.descriptor;
    if (d->type != SANE_TYPE_BOOL && d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) return false;
    // Remembered bytes may be fewer than the descriptor now asks for: 8 saved bytes for an option
    // that now has 4 elements give 2 numbers, not a read past the end.
    const size_t count = std::min(ElementCount(option), raw.size() / sizeof(SANE_Word));
    values->clear();
    for (size_t k = 0; k < count; ++k) {
        SANE_Word word;
        // Copied rather than read through a cast pointer, since the buffer is an array of bytes
        // and not of words.
        std::memcpy(&word, raw.data() + k * sizeof word, sizeof word);
        values->push_back(NumberOf(*d, word));
    }
    return !values->empty();
}

// Takes the first element of an option with several; GetNumbers succeeds only with at least one.
// On failure *value is left as the caller set it.
bool GetNumber(Source& source, const Option& option, double* value, bool fromDefault) {
    std::vector<double> values;
    if (!GetNumbers(source, option, &values, fromDefault)) return false;
    *value = values[0];
    return true;
}

// Sets in three stages: OptionWords validates and reads the old value, the device is written only
// when the words differ from it, and the info flags then tell whether the device took the value as
// asked.
bool SetNumbers(Source& source, const Option& option, const std::vector<double>& values) {
    std::vector<SANE_Word> words;
    std::vector<unsigned char> before;
    if (!OptionWords(source, option, values, &words, &before)) return false;
    // The value it holds is not written again: SANE would clamp one outside the range.
    if (HoldsWords(before, words)) return true;
    const SANE_Option_Descriptor* d = option.descriptor;
    // Only a value SANE may change other than by a range's step is put back: its old
    // value, as OptionWords read it.
    const bool known = d->constraint_type != SANE_CONSTRAINT_RANGE && !before.empty();
    SANE_Int info = 0;
    // SANE may write the value it really set back into the buffer, so words no longer has to hold
    // what was asked. With a range of step 50, a request for 120 may end as 100 with the inexact
    // flag, and that counts as success.
    SANE_Status status = sane_control_option(source.handle, option.index, SANE_ACTION_SET_VALUE, words.data(), &info);
    if (status != SANE_STATUS_GOOD) return FailSane(status);
    // Rounding to a range's step is the device's own precision; any other value
    // SANE had to change was not taken: the option gets its old value back.
    if ((info & SANE_INFO_INEXACT) == 0 || d->constraint_type == SANE_CONSTRAINT_RANGE) return true;
    // The outcome of this write is not looked at, since the call fails with a bad value either
    // way. When the old value could not be read there is nothing to write back.
    if (known) sane_control_option(source.handle, option.index, SANE_ACTION_SET_VALUE, before.data(), nullptr);
    return Fail(DTWAIN_ERR_BAD_VALUE);
}

// On an option with several elements the one value goes to all of them, by the rule in
// OptionWords.
bool SetNumber(Source& source, const Option& option, double value) { return SetNumbers(source, option, {value}); }

bool GetText(Source& source, const Option& option, std::string* value, bool fromDefault) {
    std::vector<unsigned char> raw;
    // The type is tested after ReadRaw because the descriptor may be null until ReadRaw has
    // accepted the option.
    if (!ReadRaw(source, option, &raw, fromDefault) || option.descriptor->type != SANE_TYPE_STRING) return false;
    // Ends the text even when the device filled the whole buffer without a terminating zero.
    raw.push_back(0);
    *value = reinterpret_cast<const char*>(raw.data());
    return true;
}

bool SetText(Source& source, const Option& option, const std::string& value) {
    if (!IsActiveSettable(option) || option.descriptor->type != SANE_TYPE_STRING)
        return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    // The terminating zero needs a byte of its own: an option of size 8 takes at most 7
    // characters.
    if (value.size() + 1 > static_cast<size_t>(option.descriptor->size)) return Fail(DTWAIN_ERR_BAD_VALUE);
    // The buffer has the option's full size, not the text's, because SANE works with that size;
    // the zero fill supplies the terminator.
    std::vector<char> buffer(static_cast<size_t>(option.descriptor->size), 0);
    std::memcpy(buffer.data(), value.data(), value.size());
    SANE_Status status =
        sane_control_option(source.handle, option.index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
    return status == SANE_STATUS_GOOD ? true : FailSane(status);
}

// The shape of the result depends on the constraint. A range of 50 to 200 by 50 gives 50, 100,
// 150, 200 when expanded and {low, high, step} = {50, 200, 50} when not; a word list gives its
// values, a boolean 0 and 1, and an option without either constraint nothing.
std::vector<double> NumberChoices(const Option& option, bool expand) {
    std::vector<double> values;
    if (!option.Exists()) return values;
    const SANE_Option_Descriptor* d = option.descriptor;
    auto number = [d](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w); };
    if (d->type == SANE_TYPE_BOOL) return {0.0, 1.0};
    if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        double low = number(d->constraint.range->min), high = number(d->constraint.range->max);
        double step = number(d->constraint.range->quant);
        // The step is tested before it divides. A range without a step, or with more than 100000
        // of them, comes back as its three numbers even when expand is set, which also keeps the
        // loop below finite.
        if (!expand || step <= 0 || (high - low) / step > 100000) return {low, high, step};
        for (double v = low; v <= high + step / 2; v += step) values.push_back(v);
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i) values.push_back(number(d->constraint.word_list[i]));
    }
    return values;
}

std::vector<std::string> TextChoices(const Option& option) {
    std::vector<std::string> values;
    // A SANE string list ends with a null pointer, unlike a word list, which starts with its
    // length.
    if (option.Exists() && option.descriptor->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (const SANE_String_Const* s = option.descriptor->constraint.string_list; *s != nullptr; ++s)
            values.emplace_back(*s);
    return values;
}

bool ResetOption(Source& source, const Option& option) {
    auto found = source.defaults.find(option.index);
    if (!IsActiveSettable(option) || found == source.defaults.end()) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    // Works on a copy: SANE may write into the buffer it is given, and the remembered default has
    // to survive for the next reset.
    std::vector<unsigned char> raw = found->second;
    SANE_Status status = sane_control_option(source.handle, option.index, SANE_ACTION_SET_VALUE, raw.data(), nullptr);
    return status == SANE_STATUS_GOOD ? true : FailSane(status);
}

OptionValues ReadOptions(Source& source) {
    OptionValues values;
    // Starts at 1 because SANE's option 0 is the number of options; the first missing descriptor
    // ends the walk. An option that cannot be read is left out of the result, so WriteOptions will
    // not touch it.
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(source.handle, i);
        if (d == nullptr) break;
        // Buttons and groups carry no value, and an inactive option has none to read at the
        // moment.
        if (d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP || d->size <= 0 ||
            !SANE_OPTION_IS_ACTIVE(d->cap))
            continue;
        std::vector<unsigned char> raw(static_cast<size_t>(d->size), 0);
        if (sane_control_option(source.handle, i, SANE_ACTION_GET_VALUE, raw.data(), nullptr) == SANE_STATUS_GOOD)
            values[i] = std::move(raw);
    }
    return values;
}

void WriteOptions(Source& source, const OptionValues& values) {
    // In the options' order, so that a mode comes back before the options it
    // makes active.
    for (const auto& [index, raw] : values) {
        // The descriptor is fetched again for each option because an earlier write in this loop
        // can switch options on or off or change their size. One whose size no longer matches the
        // saved bytes is skipped.
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(source.handle, index);
        if (d == nullptr || !SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap) ||
            static_cast<size_t>(d->size) != raw.size())
            continue;
        std::vector<unsigned char> value = raw;
        // An option that already has the saved value is not written again. If the read fails, the
        // write is tried all the same.
        if (sane_control_option(source.handle, index, SANE_ACTION_GET_VALUE, value.data(), nullptr) ==
                SANE_STATUS_GOOD &&
            value == raw)
            continue;
        // The read above may have overwritten the buffer, so the saved bytes are put in again.
        value = raw;
        sane_control_option(source.handle, index, SANE_ACTION_SET_VALUE, value.data(), nullptr);
    }
}

// Needs an open handle. Options inactive at this moment get no default, so ResetOption refuses
// them later and reads with fromDefault fail for them.
void RememberDefaults(Source& source) { source.defaults = ReadOptions(source); }

// Prefers the separate option of the axis when it is active, else the common one. The result may
// still be a missing option; GetNumber turns that into a plain false.
Option ResolutionOption(Source& source, bool x) {
    Option option = source.Find(x ? kXResolutionOption : kYResolutionOption);
    if (option.Exists() && SANE_OPTION_IS_ACTIVE(option.descriptor->cap)) return option;
    return source.Find(kResolutionOption);
}

namespace {

// The SANE mode of a pixel type: Lineart for black and white when the device has
// it, else Gray at depth 1.
LONG ModePixelType(const std::string& mode) {
    // The tests run in order and the first match wins, so a name such as "Gray Halftone" counts as
    // black and white. A mode that matches none gives -1.
    if (IsContains(mode, "lineart") || IsContains(mode, "binary") || IsContains(mode, "halftone")) return DTWAIN_PT_BW;
    if (IsContains(mode, "gray") || IsContains(mode, "grey")) return DTWAIN_PT_GRAY;
    if (IsContains(mode, "color") || IsContains(mode, "colour")) return DTWAIN_PT_RGB;
    return -1;
}

bool DepthAllows(Source& source, double depth) {
    // Expanded, because the depth is looked up among the single values: a range of 1 to 16 by 1
    // has to yield 8, which {1, 16, 1} does not contain. A device without a depth option allows no
    // depth.
    std::vector<double> depths = NumberChoices(source.Find(kDepthOption), true);
    return std::find(depths.begin(), depths.end(), depth) != depths.end();
}

}  // namespace

// Collects each type once, in ascending order. A device with the modes Gray and Color and the
// depths 1 and 8 offers black and white, gray and RGB, the first through gray at depth 1.
std::vector<LONG> PixelTypes(Source& source) {
    std::vector<LONG> types;
    auto add = [&types](LONG t) {
        if (t >= 0 && std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
    };
    for (const std::string& mode : TextChoices(source.Find(kModeOption))) {
        LONG t = ModePixelType(mode);
        add(t);
        if (t == DTWAIN_PT_GRAY && DepthAllows(source, 1)) add(DTWAIN_PT_BW);
    }
    std::sort(types.begin(), types.end());
    return types;
}

bool CurrentPixelType(Source& source, LONG* type, bool fromDefault) {
    std::string mode;
    if (!GetText(source, source.Find(kModeOption), &mode, fromDefault)) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    *type = ModePixelType(mode);
    double depth = 0;
    // Gray at depth 1 is reported as black and white, matching how SetPixelTypeValue sets it on a
    // device without such a mode. Mode and depth are both read with the same fromDefault, so
    // current and remembered values do not mix.
    if (*type == DTWAIN_PT_GRAY && GetNumber(source, source.Find(kDepthOption), &depth, fromDefault) && depth == 1)
        *type = DTWAIN_PT_BW;
    return *type >= 0 ? true : Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
}

bool SetPixelTypeValue(Source& source, LONG type) {
    Option mode = source.Find(kModeOption);
    std::vector<std::string> modes = TextChoices(mode);
    // Taken before the first write, since a change of mode can alter other options too, and a
    // later refusal has to undo more than the mode.
    KeptSettings kept(source);
    // Returns false every time, so it can end a return expression: the right side of || runs just
    // when the set failed.
    auto putBack = [&kept] {
        kept.PutBack();
        return false;
    };
    // The first mode in the device's own order that maps to the type is used.
    for (const std::string& m : modes) {
        if (ModePixelType(m) != type) continue;
        if (!SetText(source, mode, m)) return putBack();
        // Looked up after the mode is set, because the mode can decide whether the depth option is
        // active.
        Option depth = source.Find(kDepthOption);
        double current = 0;
        // A depth of 1 is black and white; leave it for the others.
        if (type != DTWAIN_PT_BW && GetNumber(source, depth, &current) && current == 1 && DepthAllows(source, 8))
            return SetNumber(source, depth, 8) || putBack();
        return true;
    }
    // Reached when no mode is black and white by name. The mode goes first here too, then the
    // depth of 1.
    if (type == DTWAIN_PT_BW && DepthAllows(source, 1)) {
        for (const std::string& m : modes)
            if (ModePixelType(m) == DTWAIN_PT_GRAY)
                return (SetText(source, mode, m) && SetNumber(source, source.Find(kDepthOption), 1)) || putBack();
    }
    // No write has happened on the way here, so there is nothing to put back.
    return Fail(DTWAIN_ERR_BAD_VALUE);
}

// From "Flatbed", "ADF" and "ADF Duplex" this picks "ADF". Duplex names are left out because
// DuplexValue looks for those. The result is empty when the device lists no such source.
std::string FeederValue(Source& source) {
    for (const std::string& v : TextChoices(source.Find(kSourceOption)))
        if ((IsContains(v, "adf") || IsContains(v, "feeder")) && !IsContains(v, "duplex")) return v;
    return "";
}

std::string DuplexValue(Source& source) {
    for (const std::string& v : TextChoices(source.Find(kSourceOption)))
        if (IsContains(v, "duplex")) return v;
    return "";
}

// Found by elimination: the first source whose name mentions neither a feeder nor duplex, whatever
// else it is called.
std::string FlatbedValue(Source& source) {
    for (const std::string& v : TextChoices(source.Find(kSourceOption)))
        if (!IsContains(v, "adf") && !IsContains(v, "feeder") && !IsContains(v, "duplex")) return v;
    return "";
}

// Each side goes from the option's unit to millimetres and then to the source's unit: 215.9 mm
// with inches selected is 8.5. The frame is written after all four sides were read, so a failure
// leaves it untouched.
bool GetArea(Source& source, DTWAIN_FRAME* frame, bool fromDefault) {
    double values[4];
    for (int i = 0; i < 4; ++i) {
        Option option = source.Find(kAreaOptions[i]);
        if (!GetNumber(source, option, &values[i], fromDefault)) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
        values[i] = ToMm(source, option, values[i]) / MmPerUnit(source);
    }
    *frame = DTWAIN_FRAME{values[0], values[1], values[2], values[3]};
    return true;
}

bool SetArea(Source& source, const DTWAIN_FRAME& frame) {
    // Written as negated comparisons so that a NaN side is refused as well, along with an empty or
    // reversed area.
    if (!(frame.right > frame.left) || !(frame.bottom > frame.top)) return Fail(DTWAIN_ERR_BAD_VALUE);
    const double sides[4] = {frame.left, frame.top, frame.right, frame.bottom};
    const double mmPerUnit = MmPerUnit(source);
    Option options[4];
    double values[4];
    // Every side is checked before any is set: a refused area changes nothing.
    for (int k = 0; k < 4; ++k) {
        options[k] = source.Find(kAreaOptions[k]);
        values[k] = FromMm(source, options[k], sides[k] * mmPerUnit);
        std::vector<SANE_Word> words;
        // Checks without setting; the words are thrown away and SetNumber works them out again
        // below.
        if (!OptionWords(source, options[k], {values[k]}, &words)) return false;
    }
    // The bottom-right corner first when the area grows, so that top-left never
    // passes it; a side the device still refuses puts the others back.
    KeptSettings kept(source);
    for (int k : {2, 3, 0, 1}) {
        if (!SetNumber(source, options[k], values[k])) {
            kept.PutBack();
            return false;
        }
    }
    return true;
}

// Takes the upper limits of the right and bottom edges as the size of the scan area: a right edge
// of up to 215.9 mm is a width of 8.5 inches. Without a range on both there is no such limit, and
// the call fails.
bool PhysicalSize(Source& source, double* width, double* height) {
    Option right = source.Find(kAreaOptions[2]), bottom = source.Find(kAreaOptions[3]);
    if (!right.Exists() || !bottom.Exists() || right.descriptor->constraint_type != SANE_CONSTRAINT_RANGE ||
        bottom.descriptor->constraint_type != SANE_CONSTRAINT_RANGE)
        return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    // Not expanded, so that index 1 is the upper limit; in an expanded range it would be the
    // second step.
    std::vector<double> xs = NumberChoices(right, false), ys = NumberChoices(bottom, false);
    if (xs.size() < 2 || ys.size() < 2) return Fail(DTWAIN_ERR_CAP_NOT_SUPPORTED);
    double mmPerUnit = MmPerUnit(source);
    *width = ToMm(source, right, xs[1]) / mmPerUnit;
    *height = ToMm(source, bottom, ys[1]) / mmPerUnit;
    return true;
}

}  // namespace DTwainLib
