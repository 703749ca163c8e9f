// The one-call operations and the capability operations of the TWAIN object.

#include <algorithm>
#include <vector>

#include "foundation/text_exception.h"
#include "objects/array_objects.h"
#include "twain/dtwain_array.h"
#include "twain/dtwain_binding.h"
#include "twain/twain.h"

namespace QOR {

namespace {

// Zero is treated as failure and handed to ThrowError; any other result passes through unchanged.
// Wrap only calls for which 0 can't be a valid answer, or a plain "no" would become an exception.
int32_t Raising(int32_t result) {
    if (result == 0) CQORTwain::ThrowError();
    return result;
}

// A long list DTWAIN fills through the address of its handle.
template <typename Call>
CArraySimple<qlong> LongList(Call call) {
    // GetHandleAddress gives DTWAIN the handle itself to write to, so the list has to be read
    // through the object afterwards, once the call is done. ToArrayLong converts the contents
    // while the local list still exists.
    CDTwainLongArray list;
    if (call(list.GetHandleAddress()) == 0) CQORTwain::ThrowError();
    return ToArrayLong(list);
}

// A 32-bit value DTWAIN writes through the address passed.
template <typename Call>
int32_t OutValue(Call call) {
    // Success is judged by the call's own result, not by the value, so a legitimate 0 written by
    // DTWAIN reaches the caller without an exception.
    LONG value = 0;
    if (call(&value) == 0) CQORTwain::ThrowError();
    return value;
}

// Makes an output optional: a null address means the caller doesn't want that value, and nothing
// is written.
template <typename T>
void Put(T* address, T value) {
    if (address != nullptr) *address = value;
}

}  // namespace

// ---- One-call operations ---------------------------------------------------------------

#define QOR_PLAIN(name) \
    int32_t CQORTwain::name() { return CDTwainBinding::name(RequireSource()); }
// The plain forms return DTWAIN's result as it is. For these yes-or-no questions 0 is an answer,
// so it must not go through Raising.
#define QOR_PLAIN1(name) \
    int32_t CQORTwain::name(int32_t a) { return CDTwainBinding::name(RequireSource(), a); }
// The raising forms are for actions, where a zero result means the action failed and ends in an
// exception.
#define QOR_RAISING(name) \
    int32_t CQORTwain::name() { return Raising(CDTwainBinding::name(RequireSource())); }
#define QOR_RAISING1(name) \
    int32_t CQORTwain::name(int32_t a) { return Raising(CDTwainBinding::name(RequireSource(), a)); }
// The two arguments change places on the way: the method takes b last, DTWAIN takes it first after
// the source. SetOrientation(1, 3) therefore calls the binding with (source, 3, 1). Both are
// int32_t, so the compiler won't notice if the order is lost.
#define QOR_RAISING2(name) \
    int32_t CQORTwain::name(int32_t a, int32_t b) { return Raising(CDTwainBinding::name(RequireSource(), b, a)); }
// The source is fetched before the lambda is built, so RequireSource has run before OutValue makes
// the DTWAIN call. Capturing by reference is fine because OutValue runs the lambda at once and
// doesn't keep it.
#define QOR_OUT(name)                                                                        \
    int32_t CQORTwain::name() {                                                              \
        DTWAIN_SOURCE source = RequireSource();                                              \
        return OutValue([&](LONG* value) { return CDTwainBinding::name(source, value); });   \
    }
// Here DTWAIN's parameter order puts the output address before the caller's argument, so a goes
// last.
#define QOR_OUT1(name)                                                                         \
    int32_t CQORTwain::name(int32_t a) {                                                       \
        DTWAIN_SOURCE source = RequireSource();                                                \
        return OutValue([&](LONG* value) { return CDTwainBinding::name(source, value, a); });  \
    }
// Each list method differs only in the DTWAIN function it names; LongList does the checking and
// the conversion.
#define QOR_LIST(name)                                                                              \
    CArraySimple<qlong> CQORTwain::name() {                                                         \
        DTWAIN_SOURCE source = RequireSource();                                                     \
        return LongList([&](DTWAIN_ARRAY* list) { return CDTwainBinding::name(source, list); });    \
    }

// The two pointers go straight to DTWAIN, with no null check by Put.
int32_t CQORTwain::GetSourceVersionNumber(int32_t* major, int32_t* minor) {
    return Raising(CDTwainBinding::GetSourceVersionNumber(RequireSource(), major, minor));
}

int32_t CQORTwain::IsAcquiring() {
    // The returned source is dropped and the call is made for its effect alone, since the DTWAIN
    // function below takes no source.
    RequireSource();
    return CDTwainBinding::IsAcquiring();
}

QOR_LIST(EnumCompressionTypes)
QOR_LIST(EnumFileXferFormats)
QOR_PLAIN1(IsFileXferSupported)
QOR_PLAIN(IsSourceAcquiring)
QOR_OUT1(GetCompressionType)
QOR_OUT(GetCompressionSize)
QOR_RAISING2(SetCompressionType)

int32_t CQORTwain::GetPaperSize() {
    DTWAIN_SOURCE source = RequireSource();
    // The trailing 1 is fixed here, where the QOR_OUT1 methods let the caller choose that
    // argument.
    return OutValue([&](LONG* value) { return CDTwainBinding::GetPaperSize(source, value, 1); });
}

int32_t CQORTwain::SetPaperSize(int32_t size) {
    // Passes the same fixed 1 as GetPaperSize, so the pair works on the same setting.
    return Raising(CDTwainBinding::SetPaperSize(RequireSource(), size, 1));
}

QOR_LIST(EnumPaperSizes)
QOR_PLAIN1(IsPaperSizeSupported)
QOR_OUT(GetSourceUnit)
QOR_RAISING1(SetSourceUnit)
QOR_LIST(EnumSourceUnits)
QOR_PLAIN(IsUIControllable)
QOR_PLAIN(IsUIEnabled)
QOR_PLAIN(IsUIOnlySupported)
QOR_RAISING(ShowUIOnly)
QOR_PLAIN(IsIndicatorEnabled)
QOR_PLAIN(IsIndicatorSupported)
QOR_RAISING1(EnableIndicator)
QOR_PLAIN1(IsOrientationSupported)
QOR_OUT1(GetOrientation)
QOR_RAISING2(SetOrientation)
QOR_LIST(EnumOrientations)
QOR_RAISING1(EnableFeeder)
QOR_PLAIN(IsFeederEnabled)
QOR_PLAIN(IsFeederLoaded)
QOR_PLAIN(IsFeederSupported)
QOR_PLAIN(IsFeederSensitive)

int32_t CQORTwain::GetDuplexType() {
    DTWAIN_SOURCE source = RequireSource();
    LONG value = 0;
    // A value of 0 is returned even when the call itself gives 0, so "no duplex" isn't reported as
    // an error. Only a zero result together with a nonzero value goes on to ThrowError.
    if (CDTwainBinding::GetDuplexType(source, &value) != 0 || value == 0) return value;
    // No return follows, so ThrowError must not come back.
    ThrowError();
}

QOR_RAISING1(EnableDuplex)
QOR_PLAIN(IsDuplexSupported)
QOR_PLAIN(IsDuplexEnabled)
QOR_RAISING1(EnablePrinter)
QOR_LIST(EnumPrinterStringModes)

CArraySimple<qlong> CQORTwain::EnumTwainPrinters() {
    DTWAIN_SOURCE source = RequireSource();
    // DTWAIN answers with one bit mask here instead of an array, which is why QOR_LIST doesn't
    // fit.
    LONG mask = OutValue([&](LONG* value) { return CDTwainBinding::EnumTwainPrinters(source, value); });
    std::vector<qlong> printers;
    // Splits the mask into one entry per set bit, lowest first, and keeps the bit's value, not its
    // position: mask 5 gives 1 and 4. Bits above the eighth are ignored, and a mask of 0 gives an
    // empty list.
    for (int bit = 0; bit < 8; ++bit)
        if ((mask & (1 << bit)) != 0) printers.push_back(static_cast<qlong>(1) << bit);
    return CArraySimple<qlong>(printers);
}

QOR_OUT1(GetPrinter)
QOR_RAISING2(SetPrinter)
QOR_OUT1(GetPrinterStringMode)
QOR_RAISING2(SetPrinterStringMode)
QOR_OUT(GetPrinterStartNumber)
QOR_RAISING1(SetPrinterStartNumber)

CArrayString CQORTwain::GetPrinterStrings() {
    DTWAIN_SOURCE source = RequireSource();
    CDTwainStringArray texts;
    // Same pattern as LongList, written out because the array holds strings. A zero result throws
    // before anything is converted.
    Raising(CDTwainBinding::GetPrinterStrings(source, texts.GetHandleAddress()));
    return ToArrayString(texts);
}

int32_t CQORTwain::SetPrinterStrings(const CArrayString& texts) {
    DTWAIN_SOURCE source = RequireSource();
    std::unique_ptr<CDTwainStringArray> array = StringsToDTwainArray(texts);
    // Texts that yield no DTWAIN array give 0 without an exception; only a failure of the DTWAIN
    // call below raises.
    if (array == nullptr || array->GetHandle() == nullptr) return 0;
    // DTWAIN takes the array itself, as every other list it is given.
    return Raising(CDTwainBinding::SetPrinterStrings(source, array->GetHandle(), static_cast<LONG*>(nullptr)));
}

std::string CQORTwain::GetPrinterSuffixString() {
    DTWAIN_SOURCE source = RequireSource();
    char buffer[1024] = {};
    Raising(CDTwainBinding::GetPrinterSuffixString(source, buffer, 1024));
    // Forces a terminator into the last byte, so building the string can't run past the buffer
    // even if DTWAIN filled all 1024 bytes. Longer text is cut to 1023 characters.
    buffer[1023] = '\0';
    return buffer;
}

int32_t CQORTwain::SetPrinterSuffixString(const char* suffix) {
    return Raising(CDTwainBinding::SetPrinterSuffixString(RequireSource(), suffix));
}

QOR_PLAIN1(IsPrinterEnabled)
QOR_PLAIN(IsPrinterSupported)
QOR_RAISING1(SetAvailablePrinters)
QOR_LIST(EnumBitDepths)
QOR_LIST(EnumPixelTypes)
QOR_PLAIN1(IsPixelTypeSupported)

int32_t CQORTwain::GetPixelType(int32_t current) {
    DTWAIN_SOURCE source = RequireSource();
    return OutValue([&](LONG* value) {
        // The null declines DTWAIN's second output; bit depth has its own method, GetBitDepth.
        return CDTwainBinding::GetPixelType(source, value, static_cast<LONG*>(nullptr), current);
    });
}

int32_t CQORTwain::SetPixelType(int32_t current, int32_t type) {
    // The argument order turns round as in QOR_RAISING2: type goes first and current last. The -1
    // between them is fixed, so a caller who wants a particular bit depth uses SetBitDepth.
    return Raising(CDTwainBinding::SetPixelType(RequireSource(), type, -1, current));
}

QOR_OUT1(GetBitDepth)
QOR_RAISING2(SetBitDepth)
QOR_PLAIN1(IsJobControlSupported)
QOR_RAISING2(SetJobControl)
QOR_OUT1(GetJobControl)
QOR_LIST(EnumJobControls)
QOR_PLAIN(IsAutoDeskewSupported)
QOR_PLAIN(IsAutoDeskewEnabled)
QOR_RAISING1(EnableAutoDeskew)
QOR_PLAIN(IsAutoBorderDetectSupported)
QOR_RAISING1(EnableAutoBorderDetect)
QOR_PLAIN(IsAutoBorderDetectEnabled)

int32_t CQORTwain::GetAcquireStripData(int32_t* compression, int32_t* bytesPerRow, int32_t* columns, int32_t* rows,
                                       int32_t* xOffset, int32_t* yOffset, int32_t* bytesWritten) {
    // All seven addresses go to DTWAIN unchecked, unlike GetImageInfo, which collects into locals
    // and skips null outputs.
    return Raising(CDTwainBinding::GetAcquireStripData(RequireSource(), compression, bytesPerRow, columns, rows,
                                                       xOffset, yOffset, bytesWritten));
}

QOR_RAISING1(SetDeviceNotifications)

#undef QOR_PLAIN
#undef QOR_PLAIN1
#undef QOR_RAISING
#undef QOR_RAISING1
#undef QOR_RAISING2
#undef QOR_OUT
#undef QOR_OUT1
#undef QOR_LIST

// ---- Capabilities ----------------------------------------------------------------------

std::string CQORTwain::GetNameFromCap(int32_t capability) {
    char buffer[1024] = {};
    // Needs no source: the name is looked up from the capability number alone, so this works
    // without RequireSource.
    Raising(CDTwainBinding::GetNameFromCap(capability, buffer, 1024));
    buffer[1023] = '\0';
    return buffer;
}

// The result is returned as it is, so a 0 reaches the caller and doesn't raise.
int32_t CQORTwain::GetCapFromName(const char* name) { return CDTwainBinding::GetCapFromName(name); }

// Chooses capabilities by the bits of which: 1 supported, 2 extended, 4 custom. 7 returns the full
// list, 2 and 4 return their own list, and 6 joins those two. 1, 3 and 5 start from the full list
// and take away the groups not asked for. 0 matches none of the early returns and ends up the same
// as 1.
CArraySimple<qlong> CQORTwain::EnumCaps(int32_t which) {
    DTWAIN_SOURCE source = RequireSource();
    const bool supported = (which & 1) != 0, extended = (which & 2) != 0, custom = (which & 4) != 0;
    // Entry picks the DTWAIN function from capLists_: 0 for the full list, 1 for extended, 2 for
    // custom. The list is emptied first so that nothing from before stays in it.
    auto fill = [&](CDTwainLongArray& list, int entry) {
        CDTwainBinding::ArrayRemoveAll(list.GetHandle());
        return CDTwainBinding::CallAddress(TableEntry(capLists_, entry), source, list.GetHandleAddress());
    };
    CDTwainLongArray all;
    // The full list is fetched whatever was asked for, so its failure throws even when only
    // extended or custom capabilities are wanted.
    if (fill(all, 0) == 0) ThrowTextException("Capability error!");
    if (supported && extended && custom) return ToArrayLong(all);
    CDTwainLongArray extendedList;
    fill(extendedList, 1);
    if (extended && !supported && !custom) return ToArrayLong(extendedList);
    CDTwainLongArray customList;
    fill(customList, 2);
    if (custom && !supported && !extended) return ToArrayLong(customList);
    if (custom && extended && !supported) {
        customList.Append(extendedList.GetHandle());
        return ToArrayLong(customList);
    }
    if (!custom) {
        // Runs from the end because ArrayRemoveAt moves later elements down; going forward would
        // skip the element after each one removed. Ids of 32768 and above count as custom, so
        // 32767 stays and 32768 goes.
        for (int32_t i = CDTwainBinding::ArrayGetCount(all.GetHandle()) - 1; i >= 0; --i) {
            LONG value = 0;
            CDTwainBinding::ArrayGetAt(all.GetHandle(), i, &value);
            if (value >= 32768) CDTwainBinding::ArrayRemoveAt(all.GetHandle(), i);
        }
    }
    if (!extended) {
        int32_t count = CDTwainBinding::ArrayGetCount(extendedList.GetHandle());
        for (int32_t i = 0; i < count; ++i) {
            LONG value = 0;
            CDTwainBinding::ArrayGetAt(extendedList.GetHandle(), i, &value);
            // ArrayFind gives a position in the full list, not in extendedList, and a negative one
            // when the id isn't there. Elements are removed only from the full list, so the count
            // taken before the loop stays right.
            LONG at = CDTwainBinding::ArrayFind(all.GetHandle(), &value);
            if (at >= 0) CDTwainBinding::ArrayRemoveAt(all.GetHandle(), at);
        }
    }
    return ToArrayLong(all);
}

int32_t CQORTwain::IsCapSupported(int32_t capability) {
    return CDTwainBinding::IsCapSupported(RequireSource(), capability);
}

CArrayAny CQORTwain::GetCapValues(int32_t capability, int32_t getType) {
    DTWAIN_SOURCE source = RequireSource();
    std::unique_ptr<CDTwainArray> values;
    // The array must have the element type DTWAIN reports for this capability, so the type is
    // asked for first. A type outside these four throws before any values are requested.
    switch (CDTwainBinding::GetCapArrayType(source, capability)) {
        case DTWAIN_ARRAYLONG: values = std::make_unique<CDTwainLongArray>(); break;
        case DTWAIN_ARRAYFLOAT: values = std::make_unique<CDTwainDoubleArray>(); break;
        case DTWAIN_ARRAYSTRING: values = std::make_unique<CDTwainStringArray>(); break;
        case DTWAIN_ARRAYFRAME: values = std::make_unique<CDTwainFrameArray>(); break;
        default: ThrowTextException("Can't create array for capability!");
    }
    CDTwainBinding::ArrayRemoveAll(values->GetHandle());
    Raising(CDTwainBinding::GetCapValues(source, capability, getType, values->GetHandleAddress()));
    // Converts through the base class, so one return serves all four array kinds.
    return ToArrayAny(*values);
}

void CQORTwain::SetCapValues(int32_t capability, int32_t setType, IQORArrayAnySp* values) {
    if (values == nullptr) ThrowTextException("Can't convert array!");
    CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(values);
    // The cast isn't checked at run time: it relies on the implementation behind the interface
    // being a CQORArrayAny. Work goes on with a copy, so the caller's array isn't touched.
    CArrayAny copy = *static_cast<const CQORArrayAny*>(object->GetImplementation());
    std::unique_ptr<CDTwainArray> array = AnyArrayToDTwainArray(copy);
    DTWAIN_SOURCE source = RequireSource();
    // Tested after RequireSource, so a problem with the source is reported ahead of an unsupported
    // element type.
    if (array == nullptr || array->GetHandle() == nullptr) ThrowTextException("Unsupported array type!");
    Raising(CDTwainBinding::SetCapValues(source, capability, setType, array->GetHandle()));
}

int32_t CQORTwain::GetCapOperations(int32_t capability) {
    DTWAIN_SOURCE source = RequireSource();
    LONG operations = 0;
    Raising(CDTwainBinding::GetCapOperations(source, capability, &operations));
    return operations;
}

void CQORTwain::SetAllCapsToDefault() { Raising(CDTwainBinding::SetAllCapsToDefault(RequireSource())); }

int32_t CQORTwain::GetCapContainer(int32_t capability, int32_t type) {
    // The result goes back unchecked, so 0 is returned and not raised.
    return CDTwainBinding::GetCapContainer(RequireSource(), capability, type);
}

namespace {

// Elements 0 to 3 of an area array to the addresses given.
void UnpackArea(DTWAIN_ARRAY area, double* left, double* top, double* right, double* bottom) {
    // Checked before the loop, so a short array throws without any of the outputs having been
    // written.
    if (area == nullptr || CDTwainBinding::ArrayGetCount(area) < 4) ThrowTextException("Can't retrieve acquire area!");
    // This order must match the order in which SetAcquireAreaEx adds the values: left, top, right,
    // bottom.
    double* targets[4] = {left, top, right, bottom};
    for (int32_t i = 0; i < 4; ++i) {
        double value = 0.0;
        CDTwainBinding::ArrayGetAt(area, i, &value);
        Put(targets[i], value);
    }
}

}  // namespace

void CQORTwain::GetAcquireArea(int32_t getType, double* left, double* top, double* right, double* bottom) {
    CDTwainDoubleArray area;
    DTWAIN_SOURCE source = RequireSource();
    // The array is passed by handle address here, while SetAcquireAreaEx passes plain handles;
    // UnpackArea asks for the handle again after the call.
    Raising(CDTwainBinding::GetAcquireArea(source, getType, area.GetHandleAddress()));
    UnpackArea(area.GetHandle(), left, top, right, bottom);
}

void CQORTwain::SetAcquireArea(double left, double top, double right, double bottom) {
    // With a null actualLeft the area DTWAIN settled on is not unpacked.
    SetAcquireAreaEx(left, top, right, bottom, nullptr, nullptr, nullptr, nullptr);
}

void CQORTwain::SetAcquireAreaEx(double left, double top, double right, double bottom, double* actualLeft,
                                 double* actualTop, double* actualRight, double* actualBottom) {
    DTWAIN_SOURCE source = RequireSource();
    CDTwainDoubleArray area, actual;
    // ArrayAdd takes the element by address, so the loop variable gives each value an address of
    // its own. The four are added one after another, so area holds exactly the order UnpackArea
    // expects.
    for (double value : {left, top, right, bottom}) CDTwainBinding::ArrayAdd(area.GetHandle(), &value);
    Raising(CDTwainBinding::SetAcquireArea(source, 6, area.GetHandle(), actual.GetHandle()));
    // actualLeft alone decides whether the actual area is read; the other three addresses count
    // only when it is given, and each of them may still be null.
    if (actualLeft != nullptr) UnpackArea(actual.GetHandle(), actualLeft, actualTop, actualRight, actualBottom);
}

void CQORTwain::ResetAcquireArea() {
    // Resetting uses the same DTWAIN call as setting, with 7 in place of 6 and no arrays, as there
    // is no area to pass.
    Raising(CDTwainBinding::SetAcquireArea(RequireSource(), 7, static_cast<DTWAIN_ARRAY>(nullptr),
                                           static_cast<DTWAIN_ARRAY>(nullptr)));
}

void CQORTwain::GetImageInfo(double* xResolution, double* yResolution, int32_t* width, int32_t* length,
                             int32_t* samplesPerPixel, CArraySimple<qlong>* bitsPerSample, int32_t* bitsPerPixel,
                             int32_t* planar, int32_t* pixelType, int32_t* compression) {
    DTWAIN_SOURCE source = RequireSource();
    CDTwainLongArray bits;
    double x = 0.0, y = 0.0;
    LONG values[7] = {};
    // DTWAIN writes to locals first, so a failed call throws with the caller's variables
    // unchanged. The bits array sits between values[2] and values[3]; the Put calls below depend
    // on that numbering.
    Raising(CDTwainBinding::GetImageInfo(source, &x, &y, &values[0], &values[1], &values[2],
                                         bits.GetHandleAddress(), &values[3], &values[4], &values[5], &values[6]));
    Put(xResolution, x);
    Put(yResolution, y);
    Put(width, values[0]);
    Put(length, values[1]);
    Put(samplesPerPixel, values[2]);
    if (bitsPerSample != nullptr) *bitsPerSample = ToArrayLong(bits);
    Put(bitsPerPixel, values[3]);
    Put(planar, values[4]);
    Put(pixelType, values[5]);
    Put(compression, values[6]);
}

CArraySimple<double> CQORTwain::ValueList(int i, int32_t expand) {
    CDTwainDoubleArray values;
    // The result isn't passed to Raising, so a zero result by itself doesn't throw and the list is
    // returned as it stands.
    CallTable(valueLists_, i, values.GetHandleAddress(), expand);
    return ToArrayDouble(values);
}

double CQORTwain::TableValue(int i) {
    double value = 0.0;
    // A zero result throws, so a returned 0.0 is a value that was read and not a sign of failure.
    Raising(CallTable(getters_, i, &value));
    return value;
}

// The value lists, brightness first; the getters and setters, contrast first.
CArraySimple<double> CQORTwain::EnumBrightnessValues(int32_t expand) { return ValueList(0, expand); }
// Calls the same table entry as the value list but with a null array address, so only the result
// matters. It is returned as it is, because 0 is an answer here.
int32_t CQORTwain::IsBrightnessSupported() { return CallTable(valueLists_, 0, nullptr, 0); }
CArraySimple<double> CQORTwain::EnumContrastValues(int32_t expand) { return ValueList(1, expand); }
int32_t CQORTwain::IsContrastSupported() { return CallTable(valueLists_, 1, nullptr, 0); }
CArraySimple<double> CQORTwain::EnumResolutionValues(int32_t expand) { return ValueList(2, expand); }
int32_t CQORTwain::IsResolutionSupported() { return CallTable(valueLists_, 2, nullptr, 0); }

double CQORTwain::GetContrast() { return TableValue(0); }
void CQORTwain::SetContrast(double value) { Raising(CallTable(setters_, 0, value)); }
double CQORTwain::GetBrightness() { return TableValue(1); }
// Brightness is entry 1 here and in getters_ but entry 0 in valueLists_, and contrast is the other
// way round. Resolution is 2 in all three tables.
void CQORTwain::SetBrightness(double value) { Raising(CallTable(setters_, 1, value)); }
double CQORTwain::GetResolution() { return TableValue(2); }
void CQORTwain::SetResolution(double value) { Raising(CallTable(setters_, 2, value)); }

// Support is found by asking about capability 4117, through the same query as IsCapSupported.
int32_t CQORTwain::IsCustomDSDataSupported() { return CDTwainBinding::IsCapSupported(RequireSource(), 4117); }

CArraySimple<unsigned char> CQORTwain::GetCustomDSData(int32_t maximumSize) {
    DTWAIN_SOURCE source = RequireSource();
    // A negative maximum is raised to 0 before the cast to size_t, where it would turn into an
    // enormous size.
    std::vector<unsigned char> buffer(static_cast<size_t>(std::max<int32_t>(maximumSize, 0)));
    LONG reported = 0;
    // A failed call (data larger than the buffer) wrote nothing: no bytes to hand out.
    if (CDTwainBinding::GetCustomDSData(source, buffer.data(), static_cast<LONG>(buffer.size()), &reported, 2) == 0)
        return CArraySimple<unsigned char>();
    // Keeps the count within the buffer whatever DTWAIN reports: with a maximum of 100, a report
    // of 250 gives 100 bytes and a negative one gives none.
    int32_t count = std::clamp<int32_t>(reported, 0, static_cast<int32_t>(buffer.size()));
    return CArraySimple<unsigned char>(buffer.data(), count);
}

void CQORTwain::SetCustomDSData(const CArraySimple<unsigned char>& bytes) {
    DTWAIN_SOURCE source = RequireSource();
    // The data goes by pointer and size, so the memory handle before them is null. The final 2 is
    // the same as in GetCustomDSData, which also works with a plain buffer.
    Raising(CDTwainBinding::SetCustomDSData(source, static_cast<DTWAIN_HGLOBAL>(nullptr), bytes.GetData(),
                                            bytes.GetSize(), 2));
}

}  // namespace QOR
