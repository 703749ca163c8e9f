// Our DTWAIN32.DLL over SANE's test backend: capabilities mapped to the device's
// options, and acquisition into DIBs and BMP files compared with scanimage; over
// the tests' own slow backend: a device that stalls.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/cost_in_child.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/target_kinds.h"
#include "twain/dtwain_binding.h"
#include "twain/tests/twain_test_support.h"

using namespace QOR;
using D = CDTwainBinding;

namespace {

class DTwainLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        TwainTest::UseLibrary();
        ASSERT_NE(D::SysInitialize(), nullptr);
        ASSERT_EQ(D::StartTwainSession(nullptr, nullptr), 1);
        source_ = D::SelectSourceByName("test:0");
        ASSERT_NE(source_, nullptr);
        ASSERT_EQ(D::OpenSource(source_), 1);
    }
    void TearDown() override { D::SysDestroy(); }

    std::vector<LONG> Longs(DTWAIN_ARRAY array) {
        std::vector<LONG> values(static_cast<size_t>(D::ArrayGetCount(array)));
        for (size_t i = 0; i < values.size(); ++i) D::ArrayGetAt(array, static_cast<LONG>(i), &values[i]);
        return values;
    }
    std::vector<double> Doubles(DTWAIN_ARRAY array) {
        std::vector<double> values(static_cast<size_t>(D::ArrayGetCount(array)));
        for (size_t i = 0; i < values.size(); ++i) D::ArrayGetAt(array, static_cast<LONG>(i), &values[i]);
        return values;
    }
    // Resolution, the test picture and an area in millimetres.
    void Configure(double dpi, const char* picture, double left, double top, double width, double height) {
        ASSERT_EQ(D::SetResolution()(source_, dpi), 1);
        std::string data = std::string("test-picture=") + picture + "\n";
        ASSERT_EQ(D::SetCustomDSData(source_, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                                     static_cast<LONG>(data.size()), 2), 1);
        ASSERT_EQ(D::SetSourceUnit(source_, DTWAIN_CENTIMETERS), 1);
        DTWAIN_ARRAY area = D::ArrayCreate(DTWAIN_ARRAYFLOAT, 0);
        for (double v : {left / 10, top / 10, (left + width) / 10, (top + height) / 10}) D::ArrayAdd(area, &v);
        ASSERT_EQ(D::SetAcquireArea(source_, DTWAIN_AREASET, area, nullptr), 1);
        D::ArrayDestroy(area);
    }
    // The one image of a modal acquisition.
    DTWAIN_HGLOBAL AcquireOne(LONG pixelType) {
        LONG status = 0;
        DTWAIN_ARRAY acquisitions = D::AcquireNative(source_, pixelType, 1, 0, 0, &status);
        EXPECT_EQ(status, DTWAIN_TN_ACQUIREDONE);
        if (acquisitions == nullptr || D::GetNumAcquiredImages(acquisitions, 0) != 1) return nullptr;
        return D::GetAcquiredImage(acquisitions, 0, 0);
    }
    // scanimage's picture of the same settings, as a netpbm file's samples.
    std::string Scanimage(const char* mode, double dpi, const char* picture, double l, double t, double w, double h) {
        char command[512];
        std::snprintf(command, sizeof command,
                      "scanimage -d test:0 --mode %s --resolution %g --test-picture '%s' -l %g -t %g -x %g -y %g "
                      "--format=pnm 2>/dev/null",
                      mode, dpi, picture, l, t, w, h);
        return OutputOf(command);
    }

    // The device's settings as the custom data gives them: every settable option
    // as a "name=value" line.
    std::string Settings() {
        LONG size = 0;
        EXPECT_EQ(D::GetCustomDSData(source_, nullptr, 0, &size, 0), 1);
        std::string text(static_cast<size_t>(size), '\0');
        EXPECT_EQ(D::GetCustomDSData(source_, reinterpret_cast<unsigned char*>(text.data()), size, &size, 0), 1);
        return text;
    }
    // The value of one line of the settings ("" when the option has none).
    std::string Setting(const std::string& name) {
        const std::string text = "\n" + Settings();
        const size_t at = text.find("\n" + name + "=");
        if (at == std::string::npos) return "";
        const size_t from = at + name.size() + 2;
        return text.substr(from, text.find('\n', from) - from);
    }
    BOOL SetSettings(const std::string& text) {
        return D::SetCustomDSData(source_, nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<LONG>(text.size()), 2);
    }
    // The acquire area (left, top, right, bottom) in the source's units.
    BOOL SetArea(const std::vector<double>& sides) {
        DTWAIN_ARRAY area = D::ArrayCreate(DTWAIN_ARRAYFLOAT, 0);
        for (double v : sides) D::ArrayAdd(area, &v);
        BOOL set = D::SetAcquireArea(source_, DTWAIN_AREASET, area, nullptr);
        D::ArrayDestroy(area);
        return set;
    }
    std::vector<double> Area() {
        DTWAIN_ARRAY area = nullptr;
        EXPECT_EQ(D::GetAcquireArea(source_, DTWAIN_CAPGETCURRENT, &area), 1);
        return Doubles(area);
    }
    // Sets a capability to one number, given as a double.
    BOOL SetCapNumber(LONG cap, double value) {
        DTWAIN_ARRAY values = D::ArrayCreate(DTWAIN_ARRAYFLOAT, 0);
        D::ArrayAdd(values, &value);
        BOOL set = D::SetCapValues(source_, cap, DTWAIN_CAPSET, values);
        D::ArrayDestroy(values);
        return set;
    }
    // The first custom capability whose values (a range expanded) are those
    // matches accepts, 0 when none is.
    LONG CustomCap(const std::function<bool(const std::vector<double>&)>& matches) {
        DTWAIN_ARRAY caps = nullptr;
        if (D::EnumCustomCaps()(source_, &caps) != 1) return 0;
        for (LONG cap : Longs(caps)) {
            DTWAIN_ARRAY values = nullptr;
            if (D::GetCapValues(source_, cap, DTWAIN_CAPGET, &values) != 1) continue;
            std::vector<double> numbers;
            if (D::GetCapArrayType(source_, cap) == DTWAIN_ARRAYLONG)
                for (LONG v : Longs(values)) numbers.push_back(v);
            else if (D::GetCapArrayType(source_, cap) == DTWAIN_ARRAYFLOAT)
                numbers = Doubles(values);
            if (!numbers.empty() && matches(numbers)) return cap;
        }
        return 0;
    }

    DTWAIN_SOURCE source_ = nullptr;
};

}  // namespace

TEST_F(DTwainLibrary, CapabilitiesFollowTheDevicesOptions) {
    DTWAIN_ARRAY list = nullptr;
    ASSERT_EQ(D::EnumPixelTypes(source_, &list), 1);
    EXPECT_EQ(Longs(list), (std::vector<LONG>{DTWAIN_PT_BW, DTWAIN_PT_GRAY, DTWAIN_PT_RGB}));
    ASSERT_EQ(D::EnumBitDepths(source_, &list), 1);
    EXPECT_EQ(Longs(list), (std::vector<LONG>{1, 8, 16}));
    // Black and white is the grey mode at depth 1 on this device.
    ASSERT_EQ(D::SetPixelType(source_, DTWAIN_PT_BW, -1, 1), 1);
    LONG type = -5, depth = -5;
    ASSERT_EQ(D::GetPixelType(source_, &type, &depth, 1), 1);
    EXPECT_EQ(type, DTWAIN_PT_BW);
    EXPECT_EQ(depth, 1);
    ASSERT_EQ(D::SetPixelType(source_, DTWAIN_PT_RGB, -1, 1), 1);
    ASSERT_EQ(D::GetPixelType(source_, &type, &depth, 1), 1);
    EXPECT_EQ(type, DTWAIN_PT_RGB);
    EXPECT_EQ(depth, 8);

    DTWAIN_ARRAY values = nullptr;
    ASSERT_EQ(D::EnumResolutionValues()(source_, &values, 0), 1);
    EXPECT_EQ(Doubles(values), (std::vector<double>{1, 1200, 1}));
    EXPECT_EQ(D::EnumResolutionValues()(source_, nullptr, 0), 1);
    EXPECT_EQ(D::EnumBrightnessValues()(source_, nullptr, 0), 0);
    ASSERT_EQ(D::SetResolution()(source_, 150), 1);
    double dpi = 0;
    ASSERT_EQ(D::GetResolution()(source_, &dpi), 1);
    EXPECT_EQ(dpi, 150);

    // The area in the source's units: the device's 80 x 100 mm, in inches.
    DTWAIN_ARRAY area = nullptr;
    ASSERT_EQ(D::GetAcquireArea(source_, DTWAIN_CAPGETCURRENT, &area), 1);
    std::vector<double> a = Doubles(area);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_NEAR(a[2], 80 / 25.4, 1e-4);
    EXPECT_NEAR(a[3], 100 / 25.4, 1e-4);

    // The feeder is the device's "source" option; there is no duplex.
    EXPECT_EQ(D::IsFeederSupported(source_), 1);
    EXPECT_EQ(D::IsFeederEnabled(source_), 0);
    ASSERT_EQ(D::EnableFeeder(source_, 1), 1);
    EXPECT_EQ(D::IsFeederEnabled(source_), 1);
    EXPECT_EQ(D::IsDuplexSupported(source_), 0);
    LONG duplex = 7;
    EXPECT_EQ(D::GetDuplexType(source_, &duplex), 0);
    EXPECT_EQ(duplex, 0);

    // Supported capabilities hold the standard ones and the device's own options.
    ASSERT_EQ(D::EnumSupportedCaps()(source_, &list), 1);
    std::vector<LONG> caps = Longs(list);
    DTWAIN_ARRAY custom = nullptr;
    ASSERT_EQ(D::EnumCustomCaps()(source_, &custom), 1);
    std::vector<LONG> customs = Longs(custom);
    ASSERT_FALSE(customs.empty());
    for (LONG c : std::vector<LONG>{DTWAIN_CV_ICAPPIXELTYPE, DTWAIN_CV_ICAPXRESOLUTION, DTWAIN_CV_ICAPFRAMES, customs[0]})
        EXPECT_NE(std::find(caps.begin(), caps.end(), c), caps.end()) << c;
    char name[64];
    ASSERT_GT(D::GetNameFromCap(DTWAIN_CV_ICAPXRESOLUTION, name, 64), 0);
    EXPECT_STREQ(name, "ICAP_XRESOLUTION");
    EXPECT_EQ(D::GetCapFromName("ICAP_BITDEPTH"), DTWAIN_CV_ICAPBITDEPTH);
    EXPECT_EQ(D::GetCapArrayType(source_, DTWAIN_CV_ICAPXRESOLUTION), DTWAIN_ARRAYFLOAT);
    EXPECT_EQ(D::GetCapArrayType(source_, DTWAIN_CV_CAPAUTHOR), DTWAIN_ARRAYSTRING);

    // Setting the default values back.
    ASSERT_EQ(D::SetAllCapsToDefault(source_), 1);
    ASSERT_EQ(D::GetPixelType(source_, &type, &depth, 1), 1);
    EXPECT_EQ(type, DTWAIN_PT_GRAY);
    EXPECT_EQ(D::IsFeederEnabled(source_), 0);

    // Failures leave an error number with a text.
    EXPECT_EQ(D::SetPixelType(source_, 9, -1, 1), 0);
    char text[256];
    EXPECT_GT(D::GetErrorString(D::GetLastError(), text, 256), 0);
    EXPECT_STREQ(text, "Value not accepted by the source");
    EXPECT_EQ(D::EnumTwainPrinters(source_, &duplex), 0);
}

// The picture has the size the resolution and area ask for, and the pixels
// scanimage reads from the same device with the same settings.
TEST_F(DTwainLibrary, AcquiredDibsHaveTheSizeAndPatternAsked) {
    TwainTest::ScanInChild([&] {
        if (!HaveTool("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
        struct Case {
            LONG type;
            const char* mode;
            const char* picture;
            double dpi, l, t, w, h;
            int bits;
        };
        const Case cases[] = {
            {DTWAIN_PT_GRAY, "Gray", "Grid", 127, 0, 0, 40, 30, 8},
            {DTWAIN_PT_RGB, "Color", "Color pattern", 50, 5, 10, 30, 20, 24},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.picture);
            Configure(c.dpi, c.picture, c.l, c.t, c.w, c.h);
            DTWAIN_HGLOBAL dib = AcquireOne(c.type);
            ASSERT_NE(dib, nullptr);
            TwainTest::Dib image = TwainTest::ReadDib(dib);
            EXPECT_EQ(image.width, static_cast<int>(c.w / 25.4 * c.dpi + 0.5));
            EXPECT_EQ(image.height, static_cast<int>(c.h / 25.4 * c.dpi + 0.5));
            EXPECT_EQ(image.bits, c.bits);
            std::string pnm = Scanimage(c.mode, c.dpi, c.picture, c.l, c.t, c.w, c.h);
            size_t samples = static_cast<size_t>(image.width) * image.height * (c.bits / 8);
            ASSERT_GE(pnm.size(), samples);
            std::string expected = pnm.substr(pnm.size() - samples);
            if (c.bits == 24)  // the DIB's rows are blue, green, red
                for (size_t i = 0; i + 2 < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
            EXPECT_EQ(image.rows, std::vector<unsigned char>(expected.begin(), expected.end()));
            Platform::GlobalFree(dib);
        }
    });
}

namespace {
std::vector<LONG> g_codes;
DTWAIN_SOURCE g_source = nullptr;
int g_currentWidth = 0;
LONG Record(intptr_t code, intptr_t, intptr_t user) {
    g_codes.push_back(static_cast<LONG>(code));
    EXPECT_EQ(user, 42);
    if (code == DTWAIN_TN_TRANSFERDONE) {
        DTWAIN_HGLOBAL current = CDTwainBinding::GetCurrentAcquiredImage(g_source);
        g_currentWidth = TwainTest::ReadDib(current).width;
        Platform::GlobalFree(current);
    }
    return 1;
}
}  // namespace

// The feeder gives the pages asked for, with notifications around each; modeless
// acquisitions join the source's list. (Running the test device's feeder empty
// leaves its reader thread to be cancelled, which can hang the next scan: the
// test asks for fewer pages than it holds.)
TEST_F(DTwainLibrary, FeederPagesNotificationsAndModelessAcquisitions) {
    TwainTest::ScanInChild([&] {
        Configure(10, "Solid white", 0, 0, 26, 13);
        ASSERT_EQ(D::EnableFeeder(source_, 1), 1);
        g_codes.clear();
        g_source = source_;
        ASSERT_EQ(D::EnableMsgNotify(1), 1);
        D::SetCallback(&Record, 42);
        LONG status = 0;
        DTWAIN_ARRAY acquisitions = D::AcquireNative(source_, DTWAIN_PT_GRAY, 3, 0, 0, &status);
        ASSERT_NE(acquisitions, nullptr);
        ASSERT_EQ(D::GetNumAcquiredImages(acquisitions, 0), 3);
        EXPECT_EQ(g_currentWidth, 10);
        EXPECT_EQ(g_codes.front(), DTWAIN_TN_ACQUIRESTARTED);
        EXPECT_EQ(g_codes.back(), DTWAIN_TN_ACQUIREDONE);
        EXPECT_EQ(std::count(g_codes.begin(), g_codes.end(), DTWAIN_TN_TRANSFERDONE), 3);
        for (LONG j = 0; j < 3; ++j) {
            TwainTest::Dib page = TwainTest::ReadDib(D::GetAcquiredImage(acquisitions, 0, j));
            EXPECT_EQ(page.height, 5);
            EXPECT_EQ(page.rows, std::vector<unsigned char>(50, 255));
            Platform::GlobalFree(D::GetAcquiredImage(acquisitions, 0, j));
        }
        D::EnableMsgNotify(0);

        // Modeless: each acquisition joins the source's list; a flatbed gives one page.
        ASSERT_EQ(D::CloseSource(source_), 1);
        ASSERT_EQ(D::OpenSource(source_), 1);
        ASSERT_EQ(D::SetTwainMode(DTWAIN_MODELESS), 1);
        ASSERT_EQ(D::SetMaxAcquisitions(source_, 2), 1);
        for (int i = 0; i < 2; ++i) ASSERT_NE(D::AcquireBuffered(source_, DTWAIN_PT_BW, DTWAIN_ACQUIREALL, 0, 0, &status), nullptr);
        EXPECT_EQ(D::AcquireNative(source_, DTWAIN_PT_GRAY, 1, 0, 0, &status), nullptr);
        DTWAIN_ARRAY kept = D::GetSourceAcquisitions(source_);
        ASSERT_EQ(D::ArrayGetCount(kept), 2);
        LONG values[7] = {};
        ASSERT_EQ(D::GetAcquireStripData(source_, &values[0], &values[1], &values[2], &values[3], &values[4], &values[5], &values[6]), 1);
        TwainTest::Dib bw = TwainTest::ReadDib(D::GetAcquiredImage(kept, 1, 0));
        EXPECT_EQ(bw.bits, 1);
        EXPECT_EQ(values[2], bw.width);
        EXPECT_EQ(values[3], bw.height);
        for (LONG i = 0; i < 2; ++i) Platform::GlobalFree(D::GetAcquiredImage(kept, i, 0));
    });
}

TEST_F(DTwainLibrary, FileTransfersWriteBmpFiles) {
    TwainTest::ScanInChild([&] {
        if (!HaveTool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
        Configure(20, "Grid", 0, 0, 51, 26);
        ScratchFolder folder;
        std::string file = folder / "scan.bmp";
        LONG status = 0;
        EXPECT_EQ(D::AcquireFile(source_, file.c_str(), 11, DTWAIN_USESOURCEMODE, DTWAIN_PT_GRAY, 1, 0, 0, &status), 0);
        ASSERT_EQ(D::AcquireFile(source_, file.c_str(), DTWAIN_BMP, 0, DTWAIN_PT_GRAY, 2, 0, 1, &status), 1);
        EXPECT_EQ(D::IsSourceOpen(source_), 0);
        // ImageMagick reads both pages as scanimage's picture.
        std::string pnm = Scanimage("Gray", 20, "Grid", 0, 0, 51, 26);
        ASSERT_GE(pnm.size(), 800u);
        for (const std::string& page : {file, folder / "scan_2.bmp"}) {
            EXPECT_EQ(ScratchFolder::Read(page).substr(0, 2), "BM");
            EXPECT_EQ(OutputOf("identify -format '%w %h' '" + page + "'"), "40 20");
            EXPECT_EQ(OutputOf("convert '" + page + "' -depth 8 gray:-"), pnm.substr(pnm.size() - 800));
        }
    });
}

// The BMP of a file acquisition replaces what its name holds as the library's
// writers do: a link keeps leading to its file, a device stays a device, and a
// page that cannot be written keeps the old file.
TEST_F(DTwainLibrary, FileTransfersKeepWhatTheTargetIs) {
    TwainTest::ScanInChild([&] {
        Configure(20, "Grid", 0, 0, 51, 26);
        TargetKinds::ExpectTargetsKeepTheirKind([&](const std::string& target) {
            LONG status = 0;
            return D::AcquireFile(source_, target.c_str(), DTWAIN_BMP, 0, DTWAIN_PT_GRAY, 1, 0, 0, &status) == 1;
        });
    });
}

namespace {
// The notification codes an acquisition sends, in their order.
std::vector<LONG> g_notifyCodes;
LONG RecordNotifyCode(intptr_t code, intptr_t, intptr_t) {
    g_notifyCodes.push_back(static_cast<LONG>(code));
    return 1;
}
}  // namespace

// A device that stops sending ends the acquisition after the stall time with the
// library's error and the failure notifications; a slow device whose pauses stay
// under the stall time is read to its end, however long the whole page takes. A
// device that reports reads longer than the buffer, or negative, is refused.
TEST(DTwainStall, AStalledDeviceEndsTheAcquisitionAfterTheStallTime) {
    TwainTest::UseLibrary();
    TwainTest::ScanInChild([] {
        TwainTest::UseSlowDevice();
        EXPECT_EQ(D::GetStallTimeout(), 30000);
        for (LONG refused : {0, -5, 24 * 3600 * 1000 + 1}) {
            EXPECT_EQ(D::SetStallTimeout(refused), 0) << refused;
            EXPECT_EQ(D::GetLastError(), DTWAIN_ERR_BAD_ARGUMENT);
        }
        EXPECT_EQ(D::GetStallTimeout(), 30000);
        ASSERT_NE(D::SysInitialize(), nullptr);
        ASSERT_EQ(D::StartTwainSession(nullptr, nullptr), 1);
        DTWAIN_SOURCE source = D::SelectSourceByName("tindravel:slow");
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(D::OpenSource(source), 1);
        ASSERT_EQ(D::EnableMsgNotify(1), 1);
        D::SetCallback(&RecordNotifyCode, 0);
        auto settings = [&](const std::string& text) {
            ASSERT_EQ(D::SetCustomDSData(source, nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                                         static_cast<LONG>(text.size()), 2), 1);
        };
        using Clock = std::chrono::steady_clock;

        // Eight chunks 40 ms apart: 320 ms in all, more than the stall time.
        settings("pause=40\nstall-after=-1\n");
        ASSERT_EQ(D::SetStallTimeout(200), 1);
        LONG status = 0;
        DTWAIN_ARRAY acquisitions = D::AcquireNative(source, DTWAIN_PT_DEFAULT, 1, 0, 0, &status);
        EXPECT_EQ(status, DTWAIN_TN_ACQUIREDONE);
        ASSERT_NE(acquisitions, nullptr);
        ASSERT_EQ(D::GetNumAcquiredImages(acquisitions, 0), 1);
        TwainTest::Dib page = TwainTest::ReadDib(D::GetAcquiredImage(acquisitions, 0, 0));
        std::vector<unsigned char> ramp(256);
        for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<unsigned char>(k);
        EXPECT_EQ(page.width, 16);
        EXPECT_EQ(page.rows, ramp);

        // 100 bytes, then nothing: the acquisition fails once 300 ms pass without a byte.
        settings("pause=0\nstall-after=100\n");
        ASSERT_EQ(D::SetStallTimeout(300), 1);
        g_notifyCodes.clear();
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(D::AcquireNative(source, DTWAIN_PT_DEFAULT, 1, 0, 0, &status), nullptr);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_GE(seconds, 0.3);
        EXPECT_LT(seconds, QOR::Testing::SecondsBound(2.0));
        EXPECT_EQ(status, DTWAIN_TN_ACQUIREFAILED);
        EXPECT_EQ(D::GetLastError(), DTWAIN_ERR_TIMEOUT);
        char text[256];
        ASSERT_GT(D::GetErrorString(D::GetLastError(), text, 256), 0);
        EXPECT_STREQ(text, "The scanner sent no data for longer than the stall time");
        EXPECT_EQ(g_notifyCodes, (std::vector<LONG>{DTWAIN_TN_ACQUIRESTARTED, DTWAIN_TN_TRANSFERREADY,
                                                    DTWAIN_TN_PAGEFAILED, DTWAIN_TN_ACQUIREFAILED}));
        // The device is usable again.
        settings("stall-after=-1\n");
        EXPECT_NE(D::AcquireNative(source, DTWAIN_PT_DEFAULT, 1, 0, 0, &status), nullptr);
        EXPECT_EQ(status, DTWAIN_TN_ACQUIREDONE);

        // A read whose length lies outside the buffer is refused, not taken as data.
        for (const char* lie : {"bad-length=1\n", "bad-length=2\n"}) {
            settings(lie);
            EXPECT_EQ(D::AcquireNative(source, DTWAIN_PT_DEFAULT, 1, 0, 0, &status), nullptr) << lie;
            EXPECT_EQ(D::GetLastError(), DTWAIN_ERR_BAD_IMAGE) << lie;
        }
    });
}

// A value the device cannot take (outside its range or its list) is refused with
// the bad-value error and leaves the setting as it was; a value SANE rounds to
// its range's step is set.
TEST_F(DTwainLibrary, SettingsTheDeviceCannotTakeAreRefused) {
    ASSERT_EQ(D::SetResolution()(source_, 150), 1);
    double dpi = 0;
    for (double refused : {-5.0, 0.0, 0.5, 1201.0, 5000.0}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(D::SetResolution()(source_, refused), 0);
        EXPECT_EQ(D::GetLastError(), DTWAIN_ERR_BAD_VALUE);
        ASSERT_EQ(D::GetResolution()(source_, &dpi), 1);
        EXPECT_EQ(dpi, 150);
    }
    // The range's step is one dot per inch.
    ASSERT_EQ(D::SetResolution()(source_, 300.4), 1);
    ASSERT_EQ(D::GetResolution()(source_, &dpi), 1);
    EXPECT_EQ(dpi, 300);
    ASSERT_EQ(D::SetResolution()(source_, 1200), 1);

    // Depths are the list {1, 8, 16}.
    ASSERT_EQ(D::SetPixelType(source_, DTWAIN_PT_GRAY, 8, 1), 1);
    for (LONG refused : {7, 0, 12, 32}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(D::SetBitDepth(source_, refused, 1), 0);
        EXPECT_EQ(D::GetLastError(), DTWAIN_ERR_BAD_VALUE);
        LONG depth = 0;
        ASSERT_EQ(D::GetBitDepth(source_, &depth, 1), 1);
        EXPECT_EQ(depth, 8);
    }
    ASSERT_EQ(D::SetBitDepth(source_, 16, 1), 1);
    LONG depth = 0;
    ASSERT_EQ(D::GetBitDepth(source_, &depth, 1), 1);
    EXPECT_EQ(depth, 16);
}

// A cancel the device reports while a page is read closes the acquisition as
// cancelled, as a cancelled start does, not as a failure.
TEST_F(DTwainLibrary, ACancelDuringThePageClosesAsCancelled) {
    TwainTest::ScanInChild([&] {
        Configure(10, "Solid white", 0, 0, 26, 13);
        const std::string cancel = "read-return-value=SANE_STATUS_CANCELLED\n";
        ASSERT_EQ(D::SetCustomDSData(source_, nullptr, reinterpret_cast<const unsigned char*>(cancel.data()),
                                     static_cast<LONG>(cancel.size()), 2), 1);
        g_notifyCodes.clear();
        ASSERT_EQ(D::EnableMsgNotify(1), 1);
        D::SetCallback(&RecordNotifyCode, 0);
        LONG status = 0;
        DTWAIN_ARRAY acquisitions = D::AcquireNative(source_, DTWAIN_PT_GRAY, 1, 0, 0, &status);
        EXPECT_EQ(status, DTWAIN_TN_ACQUIRECANCELLED);
        ASSERT_FALSE(g_notifyCodes.empty());
        EXPECT_EQ(g_notifyCodes.back(), DTWAIN_TN_ACQUIRECANCELLED);
        EXPECT_EQ(std::count(g_notifyCodes.begin(), g_notifyCodes.end(), DTWAIN_TN_ACQUIREFAILED), 0);
        EXPECT_EQ(std::count(g_notifyCodes.begin(), g_notifyCodes.end(), DTWAIN_TN_PAGEFAILED), 0);
        if (acquisitions != nullptr) EXPECT_EQ(D::GetNumAcquiredImages(acquisitions, 0), 0);
        D::EnableMsgNotify(0);
    });
}

// A call that sets several of the device's options and is refused leaves every
// one as it was: an area is checked on all four sides before any is set (after
// 10,20 - 40,60 mm, a refused -5,-5 - 30,30 used to leave 10,20 - 30,30), and a
// pixel type whose depth is refused, or custom data whose later line is, put
// back what they had set.
TEST_F(DTwainLibrary, ARefusedSettingChangesNothing) {
    ASSERT_EQ(D::SetSourceUnit(source_, DTWAIN_CENTIMETERS), 1);
    auto frame = [&](DTWAIN_FRAME f) {
        DTWAIN_ARRAY frames = D::ArrayCreate(DTWAIN_ARRAYFRAME, 0);
        D::ArrayAdd(frames, &f);
        BOOL set = D::SetCapValues(source_, DTWAIN_CV_ICAPFRAMES, DTWAIN_CAPSET, frames);
        D::ArrayDestroy(frames);
        return set;
    };
    struct Case {
        const char* what;
        std::function<BOOL()> call;
    };
    const Case cases[] = {
        {"an area with a corner outside", [&] { return SetArea({-0.5, -0.5, 3, 3}); }},
        {"an area whose left alone is outside", [&] { return SetArea({-1, 2, 3, 7}); }},
        {"an area whose top alone is outside", [&] { return SetArea({1, -1, 3, 7}); }},
        {"an area wider than the device", [&] { return SetArea({1, 2, 25, 7}); }},
        {"a frame with a corner outside", [&] { return frame(DTWAIN_FRAME{-0.5, -0.5, 3, 3}); }},
        {"a pixel type with a depth the device lacks", [&] { return D::SetPixelType(source_, DTWAIN_PT_RGB, 7, 1); }},
        {"custom data whose second line is refused",
         [&] { return SetSettings("test-picture=Color pattern\nresolution=5000\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SetArea({1, 2, 4, 6}), 1);
        ASSERT_EQ(D::SetPixelType(source_, DTWAIN_PT_GRAY, 8, 1), 1);
        const std::string before = Settings();
        ASSERT_NE(before.find("tl-x=10\n"), std::string::npos) << before;
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(D::GetLastError(), DTWAIN_ERR_BAD_VALUE);
        EXPECT_EQ(Settings(), before);
        const std::vector<double> area = Area();
        ASSERT_EQ(area.size(), 4u);
        EXPECT_NEAR(area[0], 1, 1e-9);
        EXPECT_NEAR(area[1], 2, 1e-9);
        EXPECT_NEAR(area[2], 4, 1e-9);
        EXPECT_NEAR(area[3], 6, 1e-9);
    }
    // What the device can take is still set whole.
    ASSERT_EQ(SetArea({0, 0, 3, 3}), 1);
    EXPECT_EQ(Area(), (std::vector<double>{0, 0, 3, 3}));
}

// Every number the device's range or list holds is set, however large, through
// the custom capabilities and the custom data alike, and the custom data gives
// it back in full; a number outside the range or the list, or one that SANE's
// word cannot hold (a 32-bit integer; a fixed-point number below 32768), is
// refused and changes nothing.
TEST_F(DTwainLibrary, NumbersInTheDevicesRangeOrListAreSetWhateverTheirSize) {
    ASSERT_EQ(SetSettings("enable-test-options=1\nread-limit=1\n"), 1);
    const LONG readLimit = CustomCap([](const std::vector<double>& v) {
        return v.size() == 65536 && v.front() == 1 && v.back() == 65536;
    });
    const LONG wordList = CustomCap([](const std::vector<double>& v) {
        return v == std::vector<double>{-42, -8, 0, 17, 42, 256, 65536, 16777216, 1073741824};
    });
    const LONG fixedRange = CustomCap([](const std::vector<double>& v) {
        return v.size() > 2 && std::abs(v.front() + 42.17) < 1e-3 && v.back() > 32767;
    });
    ASSERT_NE(readLimit, 0);
    ASSERT_NE(wordList, 0);
    ASSERT_NE(fixedRange, 0);
    struct Case {
        const char* option;
        LONG cap;  // 0: the option has no constraint to find it by; the custom data only
        double value;
        bool set;
    };
    const Case cases[] = {
        {"read-limit-size", readLimit, 40000, true},
        {"read-limit-size", readLimit, 65536, true},
        {"read-limit-size", readLimit, 65537, false},
        {"read-limit-size", readLimit, 0, false},
        {"int-constraint-word-list", wordList, 16777216, true},
        {"int-constraint-word-list", wordList, 1073741824, true},
        {"int-constraint-word-list", wordList, 1073741825, false},
        {"int-constraint-word-list", wordList, 4294967296.0 + 17, false},
        {"fixed-constraint-range", fixedRange, 31999.83, true},
        {"fixed-constraint-range", fixedRange, 32767.83, true},
        {"fixed-constraint-range", fixedRange, 32768, false},
        {"fixed-constraint-range", fixedRange, 65536 - 42.17, false},
        {"int", 0, 2147483647.0, true},
        {"int", 0, -2147483648.0, true},
        {"int", 0, 2147483648.0, false},
        {"int", 0, 4294967296.0 + 42, false},
    };
    for (const Case& c : cases) {
        for (bool byCap : {true, false}) {
            if (byCap && c.cap == 0) continue;
            SCOPED_TRACE(std::string(c.option) + (byCap ? " by capability, " : " by custom data, ") +
                         std::to_string(c.value));
            char line[128];
            std::snprintf(line, sizeof line, "%s=%.17g\n", c.option, c.value);
            const std::string before = Settings();
            const BOOL set = byCap ? SetCapNumber(c.cap, c.value) : SetSettings(line);
            EXPECT_EQ(set, c.set ? 1 : 0);
            if (!c.set) {
                EXPECT_EQ(D::GetLastError(), DTWAIN_ERR_BAD_VALUE);
                EXPECT_EQ(Settings(), before);
                continue;
            }
            if (byCap) {
                DTWAIN_ARRAY current = nullptr;
                ASSERT_EQ(D::GetCapValues(source_, c.cap, DTWAIN_CAPGETCURRENT, &current), 1);
                const std::vector<double> got = D::GetCapArrayType(source_, c.cap) == DTWAIN_ARRAYFLOAT
                                                    ? Doubles(current)
                                                    : std::vector<double>{static_cast<double>(Longs(current).at(0))};
                ASSERT_FALSE(got.empty());
                EXPECT_NEAR(got[0], c.value, 1e-4);
            }
            // The custom data says the value in full, and says it so that giving
            // the line back sets the same.
            const std::string text = Setting(c.option);
            EXPECT_NEAR(std::strtod(text.c_str(), nullptr), c.value, 1e-4) << text;
            EXPECT_EQ(SetSettings(std::string(c.option) + "=" + text + "\n"), 1) << text;
            EXPECT_EQ(Setting(c.option), text);
        }
    }
    ASSERT_EQ(D::SetAllCapsToDefault(source_), 1);
}

namespace {

// scanimage's value of each option of test:0 with the test options on, by
// option name, as `scanimage -A` prints it ("[value]" after the option's
// constraint); options it shows no value for (arrays, buttons) are left out.
std::map<std::string, std::string> ScanimageValues() {
    std::map<std::string, std::string> values;
    std::istringstream lines(OutputOf("scanimage -d test:0 --enable-test-options=yes -A 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t dashes = line.find("--");
        if (dashes == std::string::npos || line.find_first_not_of(' ') != dashes) continue;
        const size_t nameEnd = line.find_first_of(" [", dashes + 2);
        const size_t open = line.find(" [", dashes + 2);
        if (nameEnd == std::string::npos || open == std::string::npos) continue;
        const size_t close = line.find(']', open);
        if (close == std::string::npos) continue;
        const std::string value = line.substr(open + 2, close - open - 2);
        static const std::set<std::string> kFlags = {"inactive", "advanced", "hardware", "read-only",
                                                     "emulated", "automatic", "software"};
        if (kFlags.count(value) == 0) values[line.substr(dashes + 2, nameEnd - dashes - 2)] = value;
    }
    return values;
}

// One value of ours against scanimage's: a truth value as yes or no, a number to
// scanimage's six digits, a text as it is.
bool SameValue(const std::string& ours, const std::string& theirs) {
    if (theirs == "yes" || theirs == "no") return ours == (theirs == "yes" ? "1" : "0");
    char* end = nullptr;
    const double a = std::strtod(ours.c_str(), &end);
    const bool oursNumber = !ours.empty() && *end == '\0';
    const double b = std::strtod(theirs.c_str(), &end);
    if (oursNumber && !theirs.empty() && *end == '\0') return std::abs(a - b) <= 1e-5 * std::max(1.0, std::abs(b));
    return ours == theirs;
}

}  // namespace

// Every option is read by its own type (integers, fixed-point numbers, truth
// values, texts), as scanimage reads the same device: the resolution right after
// the source opens is the device's own, 0.000762939 dpi in this configuration
// (SANE's test backend starts there when its configuration file sets none; with
// "resolution 50.0" it starts at 50).
TEST_F(DTwainLibrary, OptionsReadByTheirOwnTypeAsScanimageReadsThem) {
    if (!HaveTool("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    double dpi = 0;
    ASSERT_EQ(D::GetResolution()(source_, &dpi), 1);
    ASSERT_EQ(SetSettings("enable-test-options=1\n"), 1);
    const std::map<std::string, std::string> theirs = ScanimageValues();
    ASSERT_TRUE(theirs.count("resolution")) << "scanimage -A printed no resolution";
    EXPECT_TRUE(SameValue(std::to_string(dpi), theirs.at("resolution"))) << dpi << " against " << theirs.at("resolution");
    std::set<std::string> compared;
    std::istringstream lines(Settings());
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (theirs.count(name) == 0) continue;
        EXPECT_TRUE(SameValue(value, theirs.at(name))) << name << ": ours " << value << ", scanimage's " << theirs.at(name);
        compared.insert(name);
    }
    for (const char* name : {"resolution", "depth", "hand-scanner", "int", "int-constraint-word-list", "fixed",
                             "fixed-constraint-range", "string-constraint-string-list", "test-picture"})
        EXPECT_TRUE(compared.count(name)) << name << " was not compared";
}

// The custom data round-trips: what it gives is taken back and changes nothing,
// the device's own values included (a resolution below its range); array options
// (the gamma tables, the test options' integer arrays) are given and set whole,
// through the custom data and the custom capabilities alike.
TEST_F(DTwainLibrary, CustomDataRoundTripsWithArraysWhole) {
    const std::string fresh = Settings();
    EXPECT_EQ(SetSettings(fresh), 1) << D::GetLastError();
    EXPECT_EQ(Settings(), fresh);
    ASSERT_EQ(SetSettings("enable-test-options=1\n"), 1);
    const std::string all = Settings();
    EXPECT_EQ(SetSettings(all), 1) << D::GetLastError();
    EXPECT_EQ(Settings(), all);

    // The gamma table, every entry of it.
    const std::string table = Setting("gamma-table");
    const size_t entries = static_cast<size_t>(std::count(table.begin(), table.end(), ',')) + 1;
    ASSERT_GT(entries, 255u) << table.substr(0, 40);
    std::string reversed;
    for (size_t k = 0; k < entries; ++k) reversed += (k > 0 ? "," : "") + std::to_string(255 - k % 256);
    ASSERT_EQ(SetSettings("gamma-table=" + reversed + "\n"), 1) << D::GetLastError();
    EXPECT_EQ(Setting("gamma-table"), reversed);
    // One entry too few or one outside the range: refused, nothing changed.
    for (const std::string& refused : {reversed.substr(0, reversed.rfind(',')), "256," + reversed.substr(reversed.find(',') + 1),
                                       std::string("1,2,x")}) {
        EXPECT_EQ(SetSettings("gamma-table=" + refused + "\n"), 0);
        EXPECT_EQ(D::GetLastError(), DTWAIN_ERR_BAD_VALUE);
        EXPECT_EQ(Setting("gamma-table"), reversed);
    }
    // One number sets every entry.
    ASSERT_EQ(SetSettings("red-gamma-table=7\n"), 1);
    const std::string red = Setting("red-gamma-table");
    EXPECT_EQ(static_cast<size_t>(std::count(red.begin(), red.end(), '7')), static_cast<size_t>(std::count(red.begin(), red.end(), ',')) + 1);
    // The text read first puts every table back whole.
    ASSERT_EQ(SetSettings(all), 1) << D::GetLastError();
    EXPECT_EQ(Settings(), all);

    // An integer array as a custom capability: its current values whole, and as
    // many values set one each.
    DTWAIN_ARRAY caps = nullptr;
    ASSERT_EQ(D::EnumCustomCaps()(source_, &caps), 1);
    const std::vector<LONG> start = {48, 6, 4, 92, 190, 16};
    LONG arrayCap = 0;
    for (LONG cap : Longs(caps)) {
        DTWAIN_ARRAY current = nullptr;
        if (D::GetCapValues(source_, cap, DTWAIN_CAPGETCURRENT, &current) == 1 &&
            D::GetCapArrayType(source_, cap) == DTWAIN_ARRAYLONG && Longs(current) == start)
            arrayCap = cap;
    }
    ASSERT_NE(arrayCap, 0) << "no custom capability holds " << Setting("int-constraint-array-constraint-range");
    DTWAIN_ARRAY wanted = D::ArrayCreate(DTWAIN_ARRAYLONG, 0);
    for (LONG v : {4, 8, 16, 32, 64, 128}) D::ArrayAdd(wanted, &v);
    EXPECT_EQ(D::SetCapValues(source_, arrayCap, DTWAIN_CAPSET, wanted), 1);
    D::ArrayDestroy(wanted);
    DTWAIN_ARRAY current = nullptr;
    ASSERT_EQ(D::GetCapValues(source_, arrayCap, DTWAIN_CAPGETCURRENT, &current), 1);
    EXPECT_EQ(Longs(current), (std::vector<LONG>{4, 8, 16, 32, 64, 128}));
    EXPECT_EQ(Setting("int-constraint-array-constraint-range"), "4,8,16,32,64,128");
    ASSERT_EQ(D::SetAllCapsToDefault(source_), 1);
}

// DTWAIN counts its users: each initialisation is ended by its own SysDestroy,
// the sources and SANE stay until the last; and a failure's error number is the
// failing thread's, whatever another thread does before it asks.
TEST(DTwainUsers, TheLastUserEndsDTwainAndErrorsAreEachThreads) {
    TwainTest::UseLibrary();
    ASSERT_EQ(D::IsInitialized(), 0);
    ASSERT_NE(D::SysInitialize(), nullptr);
    ASSERT_NE(D::SysInitialize(), nullptr);
    ASSERT_EQ(D::StartTwainSession(nullptr, nullptr), 1);
    DTWAIN_SOURCE source = D::SelectSourceByName("test:0");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(D::OpenSource(source), 1);
    EXPECT_EQ(D::SysDestroy(), 1);
    EXPECT_EQ(D::IsInitialized(), 1);
    EXPECT_EQ(D::IsSourceOpen(source), 1);
    ASSERT_EQ(D::SetResolution()(source, 75), 1);

    EXPECT_EQ(D::SetResolution()(source, 5000), 0);
    std::thread other([] {
        EXPECT_EQ(D::SetTwainMode(7), 0);
        EXPECT_EQ(D::GetLastError(), DTWAIN_ERR_BAD_ARGUMENT);
    });
    other.join();
    EXPECT_EQ(D::GetLastError(), DTWAIN_ERR_BAD_VALUE);

    EXPECT_EQ(D::SysDestroy(), 1);
    EXPECT_EQ(D::IsInitialized(), 0);
    EXPECT_EQ(D::SysDestroy(), 0);
    EXPECT_EQ(D::GetLastError(), DTWAIN_ERR_NOT_INITIALIZED);
}

// SANE's backend loader looks for a backend in every folder of LD_LIBRARY_PATH
// before its own. While DTWAIN starts SANE, lists its devices and opens one, the
// empty and relative entries are left out, so a backend planted in the current
// folder or below it never runs; the absolute entries still serve (the tests' own
// backend is found through one), and the variable is as it was afterwards.
TEST(DTwainBackends, NoneIsLoadedFromTheCurrentFolderOrBelowIt) {
    TwainTest::UseLibrary();
    TwainTest::ScanInChild([] {
        ScratchFolder work;
        std::filesystem::create_directory(work / "sub");
        for (const char* planted : {"libsane-test.so.1", "sub/libsane-test.so.1", "sub/libsane-tindravel.so.1"})
            std::filesystem::copy_file(TINDRAVEL_TEST_PLANTED_DLL, work / planted);
        const std::string log = work / "planted.log";
        ASSERT_EQ(chdir(work.Path().c_str()), 0);
        setenv("TINDRAVEL_PLANTED_LOG", log.c_str(), 1);
        const std::string libraries = std::string("sub::.:") + std::getenv("LD_LIBRARY_PATH");
        setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
        setenv("TINDRAVEL_SLOW_SCANNER", "1", 1);
        while (D::IsInitialized() != 0) D::SysDestroy();
        ASSERT_NE(D::SysInitialize(), nullptr);
        ASSERT_EQ(D::StartTwainSession(nullptr, nullptr), 1);
        for (const char* device : {"test:0", "tindravel:slow"}) {
            DTWAIN_SOURCE source = D::SelectSourceByName(device);
            EXPECT_NE(source, nullptr) << device;
            if (source != nullptr) {
                EXPECT_EQ(D::OpenSource(source), 1) << device;
            }
        }
        EXPECT_EQ(D::SysDestroy(), 1);
        EXPECT_FALSE(std::filesystem::exists(log)) << ScratchFolder::Read(log);
        EXPECT_EQ(std::string(std::getenv("LD_LIBRARY_PATH")), libraries);
    });
}
