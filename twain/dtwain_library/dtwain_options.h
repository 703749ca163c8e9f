#pragma once
// SANE options behind the capabilities: reading and writing option values as
// numbers or texts, their allowed values, and the names of the standard options.

#include <map>
#include <string>
#include <vector>

#include "twain/dtwain_library/dtwain_core.h"

namespace DTwainLib {

// Option names (SANE's well-known ones).
inline constexpr const char* kModeOption = "mode";
inline constexpr const char* kDepthOption = "depth";
inline constexpr const char* kResolutionOption = "resolution";
inline constexpr const char* kXResolutionOption = "x-resolution";
inline constexpr const char* kYResolutionOption = "y-resolution";
inline constexpr const char* kBrightnessOption = "brightness";
inline constexpr const char* kContrastOption = "contrast";
inline constexpr const char* kSourceOption = "source";
inline constexpr const char* kAreaOptions[4] = {"tl-x", "tl-y", "br-x", "br-y"};

bool IsActiveSettable(const Option& option);
// How many values a numeric option holds: an array option (a gamma table) holds
// one a word of its size; every other option one.
size_t ElementCount(const Option& option);
// The option's SANE words for values, read by the option's type (a 32-bit
// integer, a fixed-point number of 16 integer bits, a truth value): one value
// for every element or one value each. The option must be active and settable,
// each word within the option's range or list, or the words all the option holds
// now (so a value read is always taken back); otherwise false with
// DTWAIN_ERR_CAP_NOT_SUPPORTED or DTWAIN_ERR_BAD_VALUE recorded. current (when
// given) receives the option's value as it was read for that (empty when it
// could not be read), so a caller that sets the words reads the device once.
bool OptionWords(Source& source, const Option& option, const std::vector<double>& values,
                 std::vector<SANE_Word>* words, std::vector<unsigned char>* current = nullptr);
// Every value of a numeric option, by its type; fromDefault reads those it had
// when the source was opened. False when the option cannot be read.
bool GetNumbers(Source& source, const Option& option, std::vector<double>* values, bool fromDefault = false);
// The option's first value.
bool GetNumber(Source& source, const Option& option, double* value, bool fromDefault = false);
// Sets a numeric option from OptionWords' values (ints rounded). A value SANE
// rounds to its range's step is set; one outside the range or not in the list
// (or one SANE otherwise changes) fails with DTWAIN_ERR_BAD_VALUE and leaves the
// option as it was.
bool SetNumbers(Source& source, const Option& option, const std::vector<double>& values);
bool SetNumber(Source& source, const Option& option, double value);
bool GetText(Source& source, const Option& option, std::string* value, bool fromDefault = false);
bool SetText(Source& source, const Option& option, const std::string& value);
// Allowed values: a range gives min, max, step (or every value when expand);
// a list gives its values. Texts for string lists.
std::vector<double> NumberChoices(const Option& option, bool expand);
std::vector<std::string> TextChoices(const Option& option);
// Writes the value the option had when the source was opened.
bool ResetOption(Source& source, const Option& option);

// Raw values of options by option index.
using OptionValues = std::map<int, std::vector<unsigned char>>;
// The value of every active option that has one.
OptionValues ReadOptions(Source& source);
// Writes back each value that differs from the option's own, where the option is
// active and settable; what the device refuses is left.
void WriteOptions(Source& source, const OptionValues& values);

// The source's option values when made; PutBack writes back every one changed
// since, so that a call that sets several options and is refused part way
// leaves the device as it found it.
class KeptSettings {
public:
    explicit KeptSettings(Source& source) : source_(source), values_(ReadOptions(source)) {}
    void PutBack() { WriteOptions(source_, values_); }

private:
    Source& source_;
    OptionValues values_;
};

// The resolution option for x (true) or y (false).
Option ResolutionOption(Source& source, bool x);
// Pixel types from the mode (and depth) options.
std::vector<LONG> PixelTypes(Source& source);
bool CurrentPixelType(Source& source, LONG* type, bool fromDefault = false);
bool SetPixelTypeValue(Source& source, LONG type);
// Feeder and duplex values of the source option ("" when the device has none).
std::string FeederValue(Source& source);
std::string DuplexValue(Source& source);
std::string FlatbedValue(Source& source);
// The scan area in the source's units (left, top, right, bottom).
bool GetArea(Source& source, DTWAIN_FRAME* frame, bool fromDefault = false);
bool SetArea(Source& source, const DTWAIN_FRAME& frame);
bool PhysicalSize(Source& source, double* width, double* height);

}  // namespace DTwainLib
