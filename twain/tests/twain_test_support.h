#pragma once
// What the TWAIN tests share: our DTWAIN32.DLL found along LD_LIBRARY_PATH, and SANE
// configured for its test backend only (two "test" devices), in a folder of its
// own for the whole test program; scans run in a child process with a deadline.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/global_memory.h"
#include "platform/tests/scratch_folder.h"

namespace TwainTest {

// The folder of the library the build made.
inline std::string LibraryFolder() {
    return std::filesystem::path(TINDRAVEL_DTWAIN_LIBRARY).parent_path().string();
}

// Puts the library's folder on LD_LIBRARY_PATH and SANE's configuration in place, once.
void UseLibrary();

// Runs the part of a test that scans in a forked child with a deadline, so that a
// backend that hangs fails this test with a message instead of holding up the
// suite. The child starts from this process's state and its scans leave that state
// as it was for the tests after it; checks that fail in the child fail the test.
void ScanInChild(const std::function<void()>& scan, std::chrono::seconds deadline = std::chrono::seconds(60));

// In a scanning child: the tests' own backend shows its device "tindravel:slow",
// which is slow and can be made to stall (see sane_backend/tindravel_backend.cpp),
// from the next DTWAIN initialisation on; DTWAIN is ended first, for every user.
void UseSlowDevice();

// A packed DIB read back: size, depth and the 8-bit or 24-bit rows top-down.
struct Dib {
    int width = 0, height = 0, bits = 0;
    std::vector<unsigned char> rows;  // top-down, width x (bits / 8) bytes a row
};

inline Dib ReadDib(QOR::Platform::HGLOBAL block) {
    Dib dib;
    auto* bytes = static_cast<const unsigned char*>(QOR::Platform::GlobalLock(block));
    if (bytes == nullptr) return dib;
    int32_t w, h;
    uint16_t bits;
    uint32_t colours;
    std::memcpy(&w, bytes + 4, 4);
    std::memcpy(&h, bytes + 8, 4);
    std::memcpy(&bits, bytes + 14, 2);
    std::memcpy(&colours, bytes + 32, 4);
    dib.width = w;
    dib.height = h;
    dib.bits = bits;
    size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    size_t rowBytes = static_cast<size_t>(w) * bits / 8;
    const unsigned char* pixels = bytes + 40 + 4 * colours;
    for (int y = h - 1; y >= 0; --y)
        dib.rows.insert(dib.rows.end(), pixels + stride * static_cast<size_t>(y),
                        pixels + stride * static_cast<size_t>(y) + rowBytes);
    QOR::Platform::GlobalUnlock(block);
    return dib;
}

}  // namespace TwainTest
