/*
 * Reads a 16-byte version record out of a 64-bit little-endian ELF file without loading it as a
 * module. The section table is read first, each candidate's name is looked up in the section-name
 * table, and the record counts only if it begins with the magic bytes. Offsets and sizes come from
 * the file itself, so every read goes through one bounds-checked reader.
 */
#include "platform/file_version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace QOR::Platform {

namespace {

constexpr char kSectionName[] = ".tindravel.version";
constexpr unsigned char kMagic[8] = {'T', 'D', 'V', 'E', 'R', 'S', 'N', 0};

// Owns the descriptor for its lifetime. size_ stays 0 when the open fails or the path is no
// regular file, so the reads that follow fail without a separate check.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info;
        if (fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<uint64_t>(info.st_size);
    }
    ~ReadOnlyFile() {
        if (fd_ >= 0) close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Reads length bytes at offset; false unless they all lie inside the file.
    bool Read(uint64_t offset, uint64_t length, void* out) const {
        // Compared by subtraction because offset + length could wrap: with size 100 and offset 90,
        // a length of 20 exceeds the 10 bytes left.
        if (offset > size_ || length > size_ - offset) return false;
        return pread(fd_, out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
    }

private:
    int fd_;
    uint64_t size_ = 0;
};

// Assembles the value byte by byte, so neither host byte order nor alignment matters: 01 02 00 00
// gives 513.
uint32_t LittleEndian32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool ReadRecord(const ReadOnlyFile& file, unsigned char record[16]) {
    Elf64_Ehdr header;
    if (!file.Read(0, sizeof header, &header)) return false;
    // The entry size must equal Elf64_Shdr because the table is read straight into an array of
    // them. The index test also refuses a section count of 0, so sections[e_shstrndx] exists.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shstrndx >= header.e_shnum)
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!file.Read(header.e_shoff, sizeof(Elf64_Shdr) * sections.size(), sections.data())) return false;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_PROGBITS || section.sh_size != 16) continue;
        char name[sizeof kSectionName];
        // The first test keeps the subtraction in the second from wrapping, and the third does the
        // same for the sum passed to Read.
        if (section.sh_name >= names.sh_size || names.sh_size - section.sh_name < sizeof name ||
            names.sh_offset > UINT64_MAX - section.sh_name)
            continue;
        if (!file.Read(names.sh_offset + section.sh_name, sizeof name, name)) continue;
        // sizeof includes the terminating zero, so a longer name that merely starts with
        // kSectionName does not match.
        if (std::memcmp(name, kSectionName, sizeof name) != 0) continue;
        // The first section with the right name and size decides; a wrong magic there ends the
        // search.
        return file.Read(section.sh_offset, 16, record) && std::memcmp(record, kMagic, sizeof kMagic) == 0;
    }
    return false;
}

}  // namespace

// After the 8 magic bytes, bytes 8 to 11 hold versionMS and 12 to 15 versionLS. Both outputs are
// zeroed first, so they read 0 after a failure.
bool ReadFileVersionRecord(const std::string& path, uint32_t* versionMS, uint32_t* versionLS) {
    *versionMS = 0;
    *versionLS = 0;
    ReadOnlyFile file(path);
    unsigned char record[16];
    if (!ReadRecord(file, record)) return false;
    *versionMS = LittleEndian32(record + 8);
    *versionLS = LittleEndian32(record + 12);
    return true;
}

}  // namespace QOR::Platform
