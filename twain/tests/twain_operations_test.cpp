// The one-call and capability operations of the TWAIN object, with no source and
// against SANE's test backend, and through the TWAIN interface.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/tests/test_helpers.h"
#include "imageedit/image_factory.h"
#include "objects/array_objects.h"
#include "twain/dtwain_array.h"
#include "twain/dtwain_binding.h"
#include "twain/image_twain.h"
#include "twain/tests/twain_test_support.h"

using namespace QOR;

namespace {

// Checks the operations of the TWAIN object in three settings: with no source selected, with the
// SANE test device open, and through the interface object that the image factory makes. The
// fixture initialises DTWAIN and starts a session for each test, and leaves the choice of a source
// to the test. Device settings last from one step to the next within a test, so resolution, pixel
// type and area set early decide what later checks expect, and steps cannot be reordered freely.
// Two helpers convert between the library's arrays and the forms the tests compare or pass in.
template <typename T>
std::vector<T> Values(const CArraySimple<T>& array) {
    // The elements are copied, so the result outlives the temporary array that callers often pass
    // in. An empty array gives an empty vector.
    return std::vector<T>(array.GetData(), array.GetData() + array.GetSize());
}

// Builds the interface array that SetCapValues takes: it creates an empty one, finds the object
// behind it and assigns the values there.
CQORPtr<IQORArrayAnySp> AnyArray(const CArrayAny& values) {
    CQORPtr<IQORArrayAnySp> array = CQORArrayAnySp::Create();
    // The cast goes first to the class that Create made and then to CArrayAny, so that the
    // compiler can adjust the address between the two types. The queried interface is released at
    // the end of this statement; the pointer stays usable because array still holds the object.
    auto* any = static_cast<CArrayAny*>(static_cast<CQORArrayAny*>(
        QueryInterfacePtr<IQORObjectSp>(array.Get())->GetImplementation()));
    *any = values;
    return array;
}

class TwainOperations : public ::testing::Test {
protected:
    void SetUp() override {
        // This sets the library path and SANE's configuration folder in the environment, so it has
        // to come before Initialize.
        TwainTest::UseLibrary();
        twain_.Initialize();
        twain_.StartTwainSession(nullptr, "");
    }
    // Returns void because ASSERT_NE requires it. If the selection fails, only this helper is left
    // early, OpenSource is skipped and the test is marked as failed.
    void OpenTestSource() {
        ASSERT_NE(twain_.SelectSourceByName("test:0"), nullptr);
        twain_.OpenSource();
    }
    // GoogleTest builds a new fixture for each test, so each one starts with an object that has no
    // source.
    CQORTwain twain_;
};

}  // namespace

TEST_F(TwainOperations, EveryOperationNeedsASource) {
    // One variable can stand for several results at once, because each call raises before it has
    // any result to store.
    int32_t a = 0;
    double d = 0;
    CArraySimple<qlong> list;
    // This has to be an array that converts, since SetCapValues would otherwise raise the
    // conversion error and not the one expected here.
    CQORPtr<IQORArrayAnySp> resolutions = AnyArray(CArrayAny(CArraySimple<double>(std::vector<double>{300})));
    CQORTwain& t = twain_;
    const std::vector<std::function<void()>> calls = {
        [&] { t.GetSourceVersionNumber(&a, &a); }, [&] { t.IsAcquiring(); }, [&] { t.EnumCompressionTypes(); },
        [&] { t.EnumFileXferFormats(); }, [&] { t.IsFileXferSupported(1); }, [&] { t.IsSourceAcquiring(); },
        [&] { t.GetCompressionType(1); }, [&] { t.GetCompressionSize(); }, [&] { t.SetCompressionType(1, 0); },
        [&] { t.GetPaperSize(); }, [&] { t.SetPaperSize(1); }, [&] { t.EnumPaperSizes(); },
        [&] { t.IsPaperSizeSupported(1); }, [&] { t.GetSourceUnit(); }, [&] { t.SetSourceUnit(0); },
        [&] { t.EnumSourceUnits(); }, [&] { t.IsUIControllable(); }, [&] { t.IsUIEnabled(); },
        [&] { t.IsUIOnlySupported(); }, [&] { t.ShowUIOnly(); }, [&] { t.IsIndicatorEnabled(); },
        [&] { t.IsIndicatorSupported(); }, [&] { t.EnableIndicator(1); }, [&] { t.IsOrientationSupported(0); },
        [&] { t.GetOrientation(1); }, [&] { t.SetOrientation(1, 0); }, [&] { t.EnumOrientations(); },
        [&] { t.EnableFeeder(1); }, [&] { t.IsFeederEnabled(); }, [&] { t.IsFeederLoaded(); },
        [&] { t.IsFeederSupported(); }, [&] { t.IsFeederSensitive(); }, [&] { t.GetDuplexType(); },
        [&] { t.EnableDuplex(1); }, [&] { t.IsDuplexSupported(); }, [&] { t.IsDuplexEnabled(); },
        [&] { t.EnablePrinter(1); }, [&] { t.EnumPrinterStringModes(); }, [&] { t.EnumTwainPrinters(); },
        [&] { t.GetPrinter(1); }, [&] { t.SetPrinter(1, 0); }, [&] { t.GetPrinterStringMode(1); },
        [&] { t.SetPrinterStringMode(1, 0); }, [&] { t.GetPrinterStartNumber(); },
        [&] { t.SetPrinterStartNumber(1); }, [&] { t.GetPrinterStrings(); },
        [&] { t.SetPrinterStrings(CArrayString(std::vector<std::string>{"x"})); },
        [&] { t.GetPrinterSuffixString(); }, [&] { t.SetPrinterSuffixString("x"); },
        [&] { t.IsPrinterEnabled(0); }, [&] { t.IsPrinterSupported(); }, [&] { t.SetAvailablePrinters(1); },
        [&] { t.EnumBitDepths(); }, [&] { t.EnumPixelTypes(); }, [&] { t.IsPixelTypeSupported(0); },
        [&] { t.GetPixelType(1); }, [&] { t.SetPixelType(1, 0); }, [&] { t.GetBitDepth(1); },
        [&] { t.SetBitDepth(1, 8); }, [&] { t.IsJobControlSupported(0); }, [&] { t.SetJobControl(1, 0); },
        [&] { t.GetJobControl(1); }, [&] { t.EnumJobControls(); }, [&] { t.IsAutoDeskewSupported(); },
        [&] { t.IsAutoDeskewEnabled(); }, [&] { t.EnableAutoDeskew(1); }, [&] { t.IsAutoBorderDetectSupported(); },
        [&] { t.EnableAutoBorderDetect(1); }, [&] { t.IsAutoBorderDetectEnabled(); },
        [&] { t.GetAcquireStripData(&a, &a, &a, &a, &a, &a, &a); }, [&] { t.SetDeviceNotifications(1); },
        // Capabilities.
        [&] { t.EnumCaps(7); }, [&] { t.IsCapSupported(256); }, [&] { t.GetCapValues(256, 2); },
        [&] { t.SetCapValues(DTWAIN_CV_ICAPXRESOLUTION, DTWAIN_CAPSET, resolutions.Get()); },
        [&] { t.GetCapOperations(256); }, [&] { t.SetAllCapsToDefault(); }, [&] { t.GetCapContainer(256, 2); },
        [&] { t.GetAcquireArea(2, &d, &d, &d, &d); }, [&] { t.SetAcquireArea(0, 0, 1, 1); },
        [&] { t.SetAcquireAreaEx(0, 0, 1, 1, &d, &d, &d, &d); }, [&] { t.ResetAcquireArea(); },
        [&] { t.GetImageInfo(&d, &d, &a, &a, &a, &list, &a, &a, &a, &a); }, [&] { t.EnumBrightnessValues(0); },
        [&] { t.IsBrightnessSupported(); }, [&] { t.EnumContrastValues(0); }, [&] { t.IsContrastSupported(); },
        [&] { t.EnumResolutionValues(0); }, [&] { t.IsResolutionSupported(); }, [&] { t.GetContrast(); },
        [&] { t.SetContrast(1); }, [&] { t.GetBrightness(); }, [&] { t.SetBrightness(1); },
        [&] { t.GetResolution(); }, [&] { t.SetResolution(100); }, [&] { t.IsCustomDSDataSupported(); },
        [&] { t.GetCustomDSData(100); }, [&] { t.SetCustomDSData(CArraySimple<unsigned char>("a=1", 3)); },
    };
    // The index printed on failure is the zero-based position in the list above.
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(MessageOf(calls[i]), "Source not available!") << i;

    // The array is converted before the source is tested.
    CArrayAny bytes;
    // The type alone is enough for the refusal, as no element is set. A null array gets the same
    // message, and both errors win over the missing source.
    bytes.SetType(CArrayAny::TypeByte);
    CQORPtr<IQORArrayAnySp> wrong = AnyArray(bytes);
    EXPECT_EQ(MessageOf([&] { t.SetCapValues(256, DTWAIN_CAPSET, wrong.Get()); }), "Can't convert array!");
    EXPECT_EQ(MessageOf([&] { t.SetCapValues(256, DTWAIN_CAPSET, nullptr); }), "Can't convert array!");

    // Capability names need no source.
    std::string name = CQORTwain::GetNameFromCap(DTWAIN_CV_ICAPXRESOLUTION);
    EXPECT_FALSE(name.empty());
    // The two directions fail differently: an unknown name gives -1, while a number that has no
    // name raises the library's error text.
    EXPECT_EQ(CQORTwain::GetCapFromName(name.c_str()), DTWAIN_CV_ICAPXRESOLUTION);
    EXPECT_EQ(CQORTwain::GetCapFromName("NO_SUCH_CAPABILITY"), -1);
    std::string message = MessageOf([] { CQORTwain::GetNameFromCap(5); });
    EXPECT_EQ(message, CQORTwain::GetErrorText());
}

TEST_F(TwainOperations, WrappersAgainstTheTestSource) {
    OpenTestSource();
    CQORTwain& t = twain_;
    // Plain results come back unchanged, 0 included, and raise nothing.
    EXPECT_EQ(t.IsFeederSupported(), 1);
    EXPECT_EQ(t.IsDuplexSupported(), 0);
    EXPECT_EQ(t.IsAutoDeskewSupported(), 0);
    EXPECT_EQ(t.IsAcquiring(), 0);
    // A failed duplex query that wrote nothing is 0 without an error.
    EXPECT_EQ(t.GetDuplexType(), 0);

    EXPECT_EQ(Values(t.EnumPixelTypes()), (std::vector<qlong>{DTWAIN_PT_BW, DTWAIN_PT_GRAY, DTWAIN_PT_RGB}));
    EXPECT_EQ(Values(t.EnumBitDepths()), (std::vector<qlong>{1, 8, 16}));
    // The first argument goes to DTWAIN's last place: (source, type, -1, current).
    EXPECT_EQ(t.SetPixelType(1, DTWAIN_PT_BW), 1);
    EXPECT_EQ(t.GetPixelType(1), DTWAIN_PT_BW);
    EXPECT_EQ(t.SetPixelType(1, DTWAIN_PT_RGB), 1);
    EXPECT_EQ(t.GetPixelType(1), DTWAIN_PT_RGB);
    EXPECT_EQ(t.SetSourceUnit(DTWAIN_CENTIMETERS), 1);
    EXPECT_EQ(t.GetSourceUnit(), DTWAIN_CENTIMETERS);
    EXPECT_EQ(t.EnableFeeder(1), 1);
    EXPECT_EQ(t.IsFeederEnabled(), 1);

    // Failures raise the library's text of the failure.
    const std::vector<std::function<void()>> failing = {
        [&] { t.EnumTwainPrinters(); }, [&] { t.EnableAutoDeskew(1); }, [&] { t.EnableAutoBorderDetect(1); },
        [&] { t.SetPixelType(1, 77); },
    };
    for (size_t i = 0; i < failing.size(); ++i) {
        // GetErrorText gives the latest failure, so the message is stored first and compared
        // before the next call in the list can replace it.
        std::string message = MessageOf(failing[i]);
        EXPECT_FALSE(message.empty()) << i;
        EXPECT_EQ(message, CQORTwain::GetErrorText()) << i;
    }
}

TEST_F(TwainOperations, CapabilitiesAgainstTheTestSource) {
    OpenTestSource();
    CQORTwain& t = twain_;
    // All three kinds: the supported list as DTWAIN gives it.
    CDTwainLongArray supported;
    // EnumSupportedCaps() only returns the library's function; the second pair of parentheses
    // calls it, and the function fills the array through the address of its handle.
    ASSERT_EQ(CDTwainBinding::EnumSupportedCaps()(t.GetSource(), supported.GetHandleAddress()), 1);
    std::vector<qlong> all = Values(ToArrayLong(supported)), standard, custom;
    // TWAIN numbers custom capabilities from 32768 upwards, so 32767 would count as standard and
    // 32768 as custom. Both lists keep DTWAIN's order, which the comparisons below depend on.
    for (qlong cap : all) (cap >= 32768 ? custom : standard).push_back(cap);
    // With either list empty, the cases below could not tell a right answer from a missing one.
    ASSERT_FALSE(standard.empty());
    ASSERT_FALSE(custom.empty());
    // The argument works as a set of bits: 1 brings the standard capabilities, 4 the custom ones,
    // 2 adds nothing on this device, and 0 counts as 1. So 5 = 1 + 4 gives the whole list just as
    // 7 does, 6 = 2 + 4 gives the custom ones alone, and 2 by itself gives an empty list.
    const struct {
        int32_t which;
        std::vector<qlong> expected;
    } cases[] = {{7, all}, {0, standard}, {1, standard}, {3, standard}, {5, all}, {4, custom}, {6, custom}, {2, {}}};
    for (const auto& c : cases) EXPECT_EQ(Values(t.EnumCaps(c.which)), c.expected) << c.which;
    EXPECT_EQ(t.IsCapSupported(DTWAIN_CV_ICAPXRESOLUTION), 1);

    // Resolution through the table entries and through the capability's values.
    t.SetResolution(150);
    EXPECT_EQ(t.GetResolution(), 150);
    EXPECT_EQ(t.IsResolutionSupported(), 1);
    // With 0 a range comes back as its bounds and step, here from 1 to 1200 in steps of 1, and not
    // as 1200 separate values.
    EXPECT_EQ(Values(t.EnumResolutionValues(0)), (std::vector<double>{1, 1200, 1}));
    // An unsupported setting shows in three ways: the query answers 0, the enumeration is empty
    // without an error, and the getter raises.
    EXPECT_EQ(t.IsBrightnessSupported(), 0);
    EXPECT_TRUE(Values(t.EnumBrightnessValues(0)).empty());
    EXPECT_EQ(MessageOf([&] { t.GetBrightness(); }), CQORTwain::GetErrorText());
    CArrayAny current = t.GetCapValues(DTWAIN_CV_ICAPXRESOLUTION, DTWAIN_CAPGETCURRENT);
    // Type and size are asserted first because the next check reads element 0 as a double.
    ASSERT_EQ(current.GetType(), CArrayAny::TypeDouble);
    ASSERT_EQ(current.GetSize(), 1);
    EXPECT_EQ(current.GetDouble(0), 150);
    CQORPtr<IQORArrayAnySp> resolutions = AnyArray(CArrayAny(CArraySimple<double>(std::vector<double>{300})));
    // The value is set as a capability and read through the resolution getter, which shows that
    // both ways reach the same setting. The 300 stays in force for the image information further
    // down.
    t.SetCapValues(DTWAIN_CV_ICAPXRESOLUTION, DTWAIN_CAPSET, resolutions.Get());
    EXPECT_EQ(t.GetResolution(), 300);
    // A number that is no capability already fails when the array for its values is to be made.
    EXPECT_EQ(MessageOf([&] { t.GetCapValues(5, DTWAIN_CAPGETCURRENT); }), "Can't create array for capability!");
    EXPECT_NE(t.GetCapOperations(DTWAIN_CV_ICAPXRESOLUTION) & DTWAIN_CO_SET, 0);

    // The acquire area in inches; the actual area comes back where asked for, as the
    // device took it (whole millimetres).
    const double kMillimetre = 1 / 25.4;
    const double kWidth = 80 / 25.4, kHeight = 100 / 25.4;
    // No side of the area can be -1, so a result that was never written would show.
    double l = -1, tp = -1, r = -1, b = -1;
    t.GetAcquireArea(DTWAIN_CAPGETCURRENT, &l, &tp, &r, &b);
    EXPECT_NEAR(r, kWidth, 1e-4);
    EXPECT_NEAR(b, kHeight, 1e-4);
    // 0.5 inch is 12.7 mm, which the device can only take as 12 or 13 mm, about 0.47 or 0.51 inch;
    // hence the tolerance instead of an exact comparison.
    t.SetAcquireAreaEx(0.5, 0.25, 1.5, 2, &l, &tp, &r, &b);
    EXPECT_NEAR(l, 0.5, kMillimetre);
    EXPECT_NEAR(b, 2, kMillimetre);
    // No results without the first address; only the first address is enough.
    double untouched = -7;
    t.SetAcquireAreaEx(0, 0, 1, 1, nullptr, &untouched, &untouched, &untouched);
    EXPECT_EQ(untouched, -7);
    double left = -1;
    t.SetAcquireAreaEx(0.25, 0, 1, 1, &left, nullptr, nullptr, nullptr);
    EXPECT_NEAR(left, 0.25, kMillimetre);
    // An area the device refuses on one side raises and keeps the area as it was.
    t.SetAcquireArea(0.5, 0.25, 1.5, 2);
    EXPECT_EQ(MessageOf([&] { t.SetAcquireArea(-0.2, -0.2, 1, 1); }), "Value not accepted by the source");
    t.GetAcquireArea(DTWAIN_CAPGETCURRENT, &l, &tp, &r, &b);
    EXPECT_NEAR(l, 0.5, kMillimetre);
    EXPECT_NEAR(tp, 0.25, kMillimetre);
    EXPECT_NEAR(r, 1.5, kMillimetre);
    EXPECT_NEAR(b, 2, kMillimetre);
    t.ResetAcquireArea();
    t.GetAcquireArea(DTWAIN_CAPGETCURRENT, &l, &tp, &r, &b);
    EXPECT_NEAR(l, 0, 1e-4);
    EXPECT_NEAR(r, kWidth, 1e-4);

    // The next page as described now: 1 x 1 inch at 300 dpi.
    t.SetAcquireArea(0, 0, 1, 1);
    // The image information depends on three settings together: this pixel type, the area just set
    // and the resolution of 300 set earlier. No page is scanned for it.
    t.SetPixelType(1, DTWAIN_PT_RGB);
    double xr = 0;
    int32_t width = 0, samples = 0, pixelType = -1;
    CArraySimple<qlong> bits;
    // Results that are not wanted are passed as null, and the others are still filled in.
    t.GetImageInfo(&xr, nullptr, &width, nullptr, &samples, &bits, nullptr, nullptr, &pixelType, nullptr);
    EXPECT_EQ(xr, 300);
    // One inch at 300 dpi is 300 pixels, and a millimetre of rounding is worth 300 / 25.4, or
    // about 12 pixels either way.
    EXPECT_NEAR(width, 300, 300 * kMillimetre);
    EXPECT_EQ(samples, 3);
    // One entry for each sample: three of 8 bits make a 24-bit colour pixel.
    EXPECT_EQ(Values(bits), (std::vector<qlong>{8, 8, 8}));
    EXPECT_EQ(pixelType, DTWAIN_PT_RGB);

    // Custom data: the device's settings as text, never more than asked for.
    std::string settings = "test-picture=Color pattern\n";
    // The length is passed without the string's terminating zero, so the device gets the text
    // alone.
    t.SetCustomDSData(CArraySimple<unsigned char>(settings.data(), static_cast<int>(settings.size())));
    CArraySimple<unsigned char> data = t.GetCustomDSData(1 << 16);
    std::string text(data.GetData(), data.GetData() + data.GetSize());
    EXPECT_NE(text.find(settings), std::string::npos);
    // The line set above is already 27 bytes long, so the data cannot fit into 8. The result is
    // then empty and not a piece cut off after 8 bytes.
    EXPECT_EQ(t.GetCustomDSData(8).GetSize(), 0);
    EXPECT_EQ(t.GetCustomDSData(0).GetSize(), 0);
    // The refused call has a statement of its own, so the error text is read after the failure it
    // describes.
    std::string refused = MessageOf([&] { t.SetCustomDSData(CArraySimple<unsigned char>("no-such-option=1", 16)); });
    EXPECT_EQ(refused, CQORTwain::GetErrorText());
}

TEST_F(TwainOperations, InterfaceSlotsReachTheObject) {
    CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
    CQORPtr<IQORImageFactorySp> factory = CQORImageFactorySp::Create(utils, nullptr);
    CQORPtr<IQORImageTwainSp> imageTwain = factory->CreateImageTwain();
    CQORPtr<IQORTwainSp> part = imageTwain->GetTwain();
    // The fixture's object has already initialised DTWAIN and started a session; this one
    // initialises again to get its own tables, and has to select its own source.
    part->Initialize();
    EXPECT_EQ(MessageOf([&] { part->IsAcquiring(); }), "Source not available!");
    part->SelectSourceByName("test:0");
    part->OpenSource();
    EXPECT_EQ(Values(part->EnumPixelTypes()), (std::vector<qlong>{DTWAIN_PT_BW, DTWAIN_PT_GRAY, DTWAIN_PT_RGB}));
    part->SetPixelType(1, DTWAIN_PT_GRAY);
    EXPECT_EQ(part->GetPixelType(1), DTWAIN_PT_GRAY);
    // The first argument of the area setter is not read.
    part->SetAcquireArea(12345, 0, 0, 1, 2);
    double l, t, r, b;
    part->GetAcquireArea(DTWAIN_CAPGETCURRENT, &l, &t, &r, &b);
    // The bottom of 2 shows that the area starts at the second argument: with 12345 taken as the
    // left side, the bottom would be 1.
    EXPECT_NEAR(b, 2, 1 / 25.4);
    part->SetResolution(200);
    EXPECT_EQ(part->GetResolution(), 200);
    // The interface's version takes a third argument that the object's does not have, and the 99
    // given for it leaves the result at 200.
    EXPECT_EQ(part->GetCapValues(DTWAIN_CV_ICAPXRESOLUTION, DTWAIN_CAPGETCURRENT, 99).GetDouble(0), 200);
    EXPECT_EQ(part->GetNameFromCap(DTWAIN_CV_ICAPXRESOLUTION), CQORTwain::GetNameFromCap(DTWAIN_CV_ICAPXRESOLUTION));
    EXPECT_EQ(Values(part->EnumCaps(4)), Values(part->EnumCaps(6)));
    part->SysDestroy();
}
