#pragma once
// Copies of the test library that carries a file version record, with the version
// rewritten, for the tests of version reading and of the installation check.
// Needs TINDRAVEL_TEST_VERSIONED_DLL (the library's path) from the build.

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/tests/scratch_folder.h"

// Writes a copy of the versioned library to target, stating major.minor.release.build.
inline void WriteVersionedLibrary(const std::string& target, uint16_t major, uint16_t minor, uint16_t release,
                                  uint16_t build) {
    std::string bytes = ScratchFolder::Read(TINDRAVEL_TEST_VERSIONED_DLL);
    size_t at = bytes.find(std::string("TDVERSN\0", 8));
    if (at == std::string::npos) throw std::runtime_error("the test library has no version record");
    const uint16_t parts[4] = {minor, major, build, release};
    for (int i = 0; i < 4; ++i) {
        bytes[at + 8 + 2 * i] = static_cast<char>(parts[i] & 0xFF);
        bytes[at + 9 + 2 * i] = static_cast<char>(parts[i] >> 8);
    }
    std::ofstream(target, std::ios::binary) << bytes;
}
