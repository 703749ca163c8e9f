#pragma once
// File versions of our own shared libraries. Such a library states its version in
// a small record that a reader finds without loading the file: a section named
// ".tindravel.version" of 16 bytes, the 8 bytes "TDVERSN" + NUL, then the two
// 32-bit halves of the version, least significant byte first: major << 16 | minor,
// then release << 16 | build.
//
// A library states its version once, in one of its source files:
//     TINDRAVEL_FILE_VERSION(5, 0, 5, 6)

#include <cstdint>
#include <string>

#define TINDRAVEL_FILE_VERSION_BYTES(v) \
    static_cast<unsigned char>((v) & 0xFF), static_cast<unsigned char>(((v) >> 8) & 0xFF)

#define TINDRAVEL_FILE_VERSION(major, minor, release, build)                                              \
    extern "C" __attribute__((section(".tindravel.version"), used, visibility("hidden")))                 \
    const unsigned char tindravel_file_version_record[16] = {                                             \
        'T', 'D', 'V', 'E', 'R', 'S', 'N', 0,                                                             \
        TINDRAVEL_FILE_VERSION_BYTES(minor), TINDRAVEL_FILE_VERSION_BYTES(major),                         \
        TINDRAVEL_FILE_VERSION_BYTES(build), TINDRAVEL_FILE_VERSION_BYTES(release)}

namespace QOR::Platform {

// Reads the version record of a 64-bit ELF file. False, with both halves 0, when
// the file cannot be read, is not such a file or carries no well-formed record.
bool ReadFileVersionRecord(const std::string& path, uint32_t* versionMS, uint32_t* versionLS);

}  // namespace QOR::Platform
