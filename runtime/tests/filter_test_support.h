#pragma once
// Shared pieces of the filter libraries' tests: the build's libraries found the
// way a user's installation finds them (a file name found by the run-time
// libraries' one search, here along LD_LIBRARY_PATH), and
// pictures compared with what outside tools make of them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codecs/tests/codec_test_support.h"
#include "foundation/tests/test_helpers.h"

namespace QOR::FilterTest {

using namespace QOR::CodecTest;

// Puts the build's program folder on LD_LIBRARY_PATH for the test's life.
class ProgramFolderOnLibraryPath {
public:
    ProgramFolderOnLibraryPath() {
        const char* old = getenv("LD_LIBRARY_PATH");
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        setenv("LD_LIBRARY_PATH", (std::string(TINDRAVEL_BINARY_DIR) + "/bin:" + old_).c_str(), 1);
    }
    ~ProgramFolderOnLibraryPath() {
        if (had_) setenv("LD_LIBRARY_PATH", old_.c_str(), 1);
        else unsetenv("LD_LIBRARY_PATH");
    }

private:
    bool had_ = false;
    std::string old_;
};

// Room for any encoding of the picture: width x height x 3 + 66560 bytes (x 2 for
// the deeper layouts).
inline std::vector<char> EncodeBuffer(const CQORImg& image) {
    return std::vector<char>(static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 6 + 66560);
}

// What ImageMagick decodes from file, as 8-bit red, green, blue rows (comments,
// such as the window name an XWD file carries, left out); empty on failure.
inline std::vector<BYTE> ImageMagickPixels(const std::string& file, const TempFolder& folder) {
    const std::string ppm = folder.File("imagemagick.ppm");
    PortableMap map;
    if (!RunCommand("convert '" + file + "' -strip -depth 8 ppm:" + ppm + " 2>/dev/null") || !ReadPortableMap(ppm, &map) ||
        map.kind != '6') {
        return {};
    }
    return map.pixels;
}

// The largest difference of two byte strings of one size; 256 when the sizes differ.
inline int LargestDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

// The mean absolute difference of two byte strings of one size.
inline double MeanDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    if (a.size() != b.size() || a.empty()) return 256;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}

}  // namespace QOR::FilterTest
