// The 3x3 presets and the user matrix: against ImageMagick on interior pixels,
// and the edge cases of strength, borders and matrix checks.

#include <algorithm>

#include "raster/matrix_filter.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

// ImageMagick's result of operation on a random w x h picture (P5 or P6) next to ours.
struct OracleCase {
    // Becomes the last part of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    int preset;          // -1: the user matrix below
    const char* magick;  // the operation's arguments
    int tolerance;       // ImageMagick rounds where the filter truncates
};

// Writes the picture to a fresh temporary folder, lets convert apply the arguments and returns the
// samples it read back. The EXPECT checks record a failure but do not stop the function, so the
// caller has to compare sizes before it indexes the result. The paths go to the shell unquoted and
// must contain no spaces.
std::vector<BYTE> RunMagick(const PortableMap& in, const std::string& arguments) {
    TempFolder folder;
    const std::string input = folder.File("in.pnm"), output = folder.File("out.pnm");
    EXPECT_TRUE(WritePortableMap(input, in));
    EXPECT_TRUE(RunCommand("convert " + input + " " + arguments + " " + output));
    PortableMap out;
    EXPECT_TRUE(ReadPortableMap(output, &out));
    return out.pixels;
}

// Carries no state of its own; it exists so that the OracleCase list below can be bound to the
// test as its parameter.
class MatrixOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(MatrixOracle, InteriorPixelsEqualImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const OracleCase& c = GetParam();
    // Each case runs twice, grey through the 8 bit entry points and colour through the 24 bit
    // ones, so both must agree with the same ImageMagick operation.
    for (int channels : {1, 3}) {
        const int width = 37, height = 23;
        PortableMap in{channels == 1 ? '5' : '6', width, height, RandomBytes(size_t(width) * height * channels, 7)};
        std::vector<BYTE> ours(in.pixels.size());
        CFilterContext filter;
        bool ok;
        if (c.preset >= 0) {
            ok = channels == 1 ? filter.Filter3x3_8(in.pixels.data(), width, height, ours.data(), 100, c.preset)
                               : filter.Filter3x3_24(in.pixels.data(), width, height, ours.data(), 100, c.preset);
        } else {
            // Nine ones with a divisor of 9 make a plain mean: a neighbourhood of 255s sums to
            // 2295, and 2295 / 9 is 255 again.
            const int32_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
            CUserMatrix matrix(ones, 9, 3, 3);
            ok = channels == 1 ? filter.UserMatrix8(in.pixels.data(), width, height, ours.data(), matrix, 100, 0, 0)
                               : filter.UserMatrix24(in.pixels.data(), width, height, ours.data(), matrix, 100, 0, 0);
        }
        ASSERT_TRUE(ok);
        const std::vector<BYTE> theirs = RunMagick(in, c.magick);
        // Has to be fatal, because the loops below index both vectors by the size of ours.
        ASSERT_EQ(theirs.size(), ours.size());
        int worst = 0;
        // The outermost rows and pixels are left out, since the two programs need not treat
        // borders alike. x counts samples, not pixels: with 3 channels and a width of 37 it runs
        // from 3 to 107, which is pixels 1 to 35.
        for (int y = 1; y < height - 1; ++y)
            for (int x = channels; x < (width - 1) * channels; ++x) {
                const size_t i = size_t(y) * width * channels + x;
                // Only the largest difference is kept, so a mismatch gives one message per picture
                // and not one for each sample.
                worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
            }
        EXPECT_LE(worst, c.tolerance) << c.name << " with " << channels << " channels";
    }
}

// The explicit kernels show what the presets compute: the sharpen weights add up to 9 - 8 = 1, the
// laplace weights to 0 and the smooth weights to 0.2 + 0.4 + 0.4 = 1. The box kernel is written
// with ones, so convolve:scale=! is needed to normalise it, as the divisor of 9 does on our side.
// A new case needs a tolerance of 1 if its division can leave a fraction.
INSTANTIATE_TEST_SUITE_P(
    Presets, MatrixOracle,
    ::testing::Values(OracleCase{"median", 2, "-statistic Median 3x3", 0},
                      OracleCase{"sharpen", 0, "-morphology Convolve '3x3: -1,-1,-1 -1,9,-1 -1,-1,-1'", 0},
                      OracleCase{"laplace", 3, "-morphology Convolve '3x3: 1,1,1 1,-8,1 1,1,1'", 0},
                      OracleCase{"smooth", 4,
                                 "-morphology Convolve '3x3: 0.05,0.1,0.05 0.1,0.4,0.1 0.05,0.1,0.05'", 1},
                      OracleCase{"box", -1, "-define convolve:scale=! -morphology Convolve '3x3: 1,1,1 1,1,1 1,1,1'", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the comparison with ImageMagick, this one covers the border pixels as well, against a
// median worked out by sorting.
TEST(MatrixFilter, MedianIsTheFifthOfNineSorted) {
    const int width = 64, height = 48;
    const std::vector<BYTE> in = RandomBytes(size_t(width) * height, 3);
    std::vector<BYTE> out(in.size());
    CFilterContext filter;
    // The strength is 0 and the full median is still expected: this preset does not blend with the
    // source.
    ASSERT_TRUE(filter.Filter3x3_8(in.data(), width, height, out.data(), 0, CFilterContext::kMedian));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE p[9];
            int n = 0;
            // Coordinates outside the picture are clamped to the nearest edge pixel, which then
            // counts more than once. At (0, 0) the corner pixel fills four of the nine places.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    p[n++] = in[size_t(std::clamp(y + dy, 0, height - 1)) * width + std::clamp(x + dx, 0, width - 1)];
            std::sort(p, p + 9);
            ASSERT_EQ(out[size_t(y) * width + x], p[4]) << x << ", " << y;
        }
}

// A flat area of 100: what each preset gives at a strength.
struct FlatCase {
    int preset, strength, expected;
};

// With equal neighbours a kernel gives the pixel times the sum of its weights, so preset 3 yields
// 0 at full strength and the others keep 100. Strength 0 must give back the source. Strength -5
// must act like 0: extrapolated without a clamp, preset 3 would give 1.05 x 100 = 105.
TEST(MatrixFilter, FlatAreasAndStrengthClamping) {
    const FlatCase cases[] = {{0, 100, 100}, {1, 100, 100}, {2, 100, 100}, {3, 100, 0},  {4, 100, 100},
                              {0, 0, 100},   {1, 0, 100},   {3, 0, 100},   {3, 150, 0},  {3, -5, 100},
                              {2, 0, 100},   {4, 0, 100}};
    for (const FlatCase& c : cases) {
        // A 1 x 1 image: every neighbour is the pixel itself.
        const BYTE in[3] = {100, 100, 100};
        BYTE out[3] = {};
        CFilterContext filter;
        ASSERT_TRUE(filter.Filter3x3_24(in, 1, 1, out, c.strength, c.preset));
        EXPECT_EQ(out[0], c.expected) << "preset " << c.preset << " strength " << c.strength;
        EXPECT_EQ(out[2], c.expected);
    }
}

// Each refusal returns false and leaves its reason in the error text, which has to be read before
// the next call on the same filter.
TEST(MatrixFilter, RefusedArguments) {
    BYTE in[9] = {}, out[9] = {};
    CFilterContext filter;
    // The presets run from 0 to 4, so 5 is the first number refused.
    EXPECT_FALSE(filter.Filter3x3_8(in, 3, 3, out, 50, 5));
    EXPECT_STREQ(filter.GetErrorText().GetText(), "Invalid matrix operation!");
    // Filtering in place is refused: a 3x3 kernel still needs the old value of pixels that would
    // already be overwritten.
    EXPECT_FALSE(filter.Filter3x3_8(in, 3, 3, in, 50, 0));
    EXPECT_STREQ(filter.GetErrorText().GetText(), "Invalid Parameter!");
    EXPECT_FALSE(filter.Filter3x3_8(nullptr, 3, 3, out, 50, 0));

    const int32_t values[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // One fault per entry: an even column count, an even row count, a zero divisor, a negative
    // size in either direction, missing values and zero columns.
    struct MatrixCase {
        const int32_t* values;
        int divisor, columns, rows;
    } bad[] = {{values, 1, 2, 3}, {values, 1, 3, 2}, {values, 0, 3, 3}, {values, 1, -1, 1},
               {values, 1, 1, -1}, {nullptr, 1, 1, 1}, {values, 1, 0, 1}};
    for (const MatrixCase& m : bad) {
        CUserMatrix matrix(m.values, m.divisor, m.columns, m.rows);
        EXPECT_FALSE(filter.UserMatrix8(in, 3, 3, out, matrix, 100, 0, 0)) << m.columns << " x " << m.rows;
        EXPECT_STREQ(filter.GetErrorText().GetText(), "Invalid Matrix!");
    }
    // This matrix is valid, so the refusal comes from the last two arguments. Each flag is
    // accepted alone in the next test, but not both together.
    CUserMatrix matrix(values, 9, 3, 3);
    EXPECT_FALSE(filter.UserMatrix8(in, 3, 3, out, matrix, 100, 1, 1));
    EXPECT_STREQ(filter.GetErrorText().GetText(), "Invalid Parameter!");
}

TEST(MatrixFilter, UserMatrixFlagsAndUnclampedStrength) {
    const int32_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const BYTE in[4] = {200, 200, 200, 200};
    BYTE out[4] = {};
    CFilterContext filter;
    // The picture is smaller than the matrix, so every pixel depends on the border handling. The
    // mean of equal values stays 200, and the first flag adds it to the source.
    CUserMatrix matrix(ones, 9, 3, 3);
    ASSERT_TRUE(filter.UserMatrix8(in, 2, 2, out, matrix, 100, 1, 0));
    EXPECT_EQ(out[0], 255);  // 200 + 200 saturates
    const int32_t one[1] = {1};
    CUserMatrix identity(one, 1, 1, 1);
    // A 1 x 1 matrix of 1 returns the pixel itself. With the second flag the two cancel, and at
    // half strength half of 200 remains.
    ASSERT_TRUE(filter.UserMatrix8(in, 2, 2, out, identity, 50, 0, 1));
    EXPECT_EQ(out[0], 100);
    const BYTE dark[4] = {100, 100, 100, 100};
    const int32_t doubled[1] = {2};
    CUserMatrix single(doubled, 1, 1, 1);
    ASSERT_TRUE(filter.UserMatrix8(dark, 2, 2, out, single, 150, 0, 0));
    EXPECT_EQ(out[0], 250);  // 1.5 x 200 - 0.5 x 100: the strength is not clamped
}

// A cancelled run still returns true, so a caller has to ask IsCanceled to tell a complete picture
// from a partial one. Begin and end of the progress report stay paired even then.
TEST(MatrixFilter, CancelStopsAfterTheRowAndStillSucceeds) {
    const int width = 4, height = 5;
    const std::vector<BYTE> in(size_t(width) * height, 10);
    // Zero marks rows that were not written, since the median of a flat 10 is 10.
    std::vector<BYTE> out(in.size(), 0);
    ScriptedSink sink(0);
    CFilterContext filter(&sink);
    EXPECT_TRUE(filter.Filter3x3_8(in.data(), width, height, out.data(), 100, CFilterContext::kMedian));
    EXPECT_TRUE(filter.IsCanceled());
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 1);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[width], 0);  // the second row was never written
}

// The presets compute no address outside the rows they read. g++'s sanitizer has
// no check for an address computed past a block's start (the kernels' own tests
// run under it), so the kernel source is built here with clang's
// UndefinedBehaviorSanitizer, which has one, and run over every preset, grey and
// colour rows, and pictures of 1 to 4 x 1 to 3 pixels.
TEST(MatrixFilter, PresetsComputeNoAddressOutsideTheirRows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "linked against the plain build's libraries only";
#endif
    if (!HaveTool("clang++")) GTEST_SKIP() << "clang++ is not installed";
    TempFolder folder;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before clang++ reads it.
    std::ofstream(folder.File("driver.cpp")) << R"(
        #include <vector>
        #include "raster/matrix_filter.h"
        int main() {
            using namespace QOR;
            for (int channels : {1, 3})
                for (int width = 1; width <= 4; ++width)
                    for (int height = 1; height <= 3; ++height)
                        for (int preset = 0; preset <= 4; ++preset) {
                            std::vector<BYTE> in(size_t(width) * height * channels), out(in.size());
                            for (size_t i = 0; i < in.size(); ++i) in[i] = BYTE(i * 37);
                            CFilterContext filter;
                            if (!(channels == 3 ? filter.Filter3x3_24(in.data(), width, height, out.data(), 50, preset)
                                                : filter.Filter3x3_8(in.data(), width, height, out.data(), 50, preset)))
                                return 2;
                        }
            return 0;
        })";
    // The source root lies two levels above the test data folder and serves as the include path.
    const std::string source = std::filesystem::path(TINDRAVEL_TEST_DATA).parent_path().parent_path().string();
    const std::string libraries = std::string(TINDRAVEL_BINARY_DIR) + "/lib/libtindravel_";
    const std::string program = folder.File("driver");
    // The kernel source is compiled in directly and precedes the archives, so its instrumented
    // functions are used instead of those in the raster library. The archives go from dependent to
    // dependency, as a linker resolves them left to right. With recovery off the first report ends
    // the driver with a failure status, and the final echo prints the status of the whole chain,
    // so a failed build shows up too.
    const std::string output = OutputOf(
        "clang++ -std=c++20 -O1 -fsanitize=undefined -fno-sanitize-recover=all -I'" + source + "' '" + source +
        "/raster/matrix_filter.cpp' '" + folder.File("driver.cpp") + "' -o '" + program + "' '" + libraries +
        "raster.a' '" + libraries + "foundation.a' '" + libraries + "platform.a' 2>&1 && '" + program +
        "' 2>&1; echo exit=$?");
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
}

}  // namespace
