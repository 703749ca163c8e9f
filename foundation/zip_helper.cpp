#include "foundation/zip_helper.h"

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>
#include <boost/iostreams/stream.hpp>

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <ios>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "foundation/files.h"
#include "foundation/path.h"
#include "foundation/text_exception.h"
#include "platform/file_replacement.h"

namespace QOR {

namespace io = boost::iostreams;

namespace {

// Data passes through the filters and the copy loop in blocks of this size.
constexpr int kBlockSize = 4096;

// Copies everything the filter chain yields into out, and no more than maxBytes.
// Raises on a write that fails and on data beyond maxBytes; the caller turns
// that into its message.
void CopyChain(io::filtering_streambuf<io::input>& chain, std::ostream& out, uint64_t maxBytes) {
    char block[kBlockSize];
    uint64_t total = 0;
    for (;;) {
        std::streamsize got = chain.sgetn(block, kBlockSize);
        if (got <= 0) break;
        if (static_cast<uint64_t>(got) > maxBytes - total) throw std::length_error("beyond the bound");
        total += static_cast<uint64_t>(got);
        if (!out.write(block, got)) throw std::ios_base::failure("write failed");
    }
    if (!out.flush()) throw std::ios_base::failure("write failed");
}

using Pump = void (*)(std::istream&, std::ostream&);

// Whether both paths lead to one file (through links too).
bool SameFile(const char* a, const char* b) {
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void FileToFile(Pump pump, const std::string& source, const std::string& destination) {
    const String from = FileSystemPath(String(source));
    const String to = NormalizePathSeparators(String(destination));
    if (!FileExists(from)) ThrowTextExceptionFormat("File '%s' does not exist!", source.c_str());
    if (SameFile(from.GetText(), to.GetText()))
        ThrowTextExceptionFormat("Source and destination are the same file: '%s'!", destination.c_str());

    // Written beside the destination, which it replaces once complete.
    Platform::FileReplacement replacement;
    if (!replacement.Begin(to.GetText(), false))
        ThrowSystemErrorFormat("Can't write to file '%s'!", destination.c_str());
    std::ifstream in(from.GetText(), std::ios::binary);
    std::ofstream out(replacement.GetWritePath(), std::ios::binary | std::ios::trunc);
    if (!out.is_open()) ThrowSystemErrorFormat("Can't write to file '%s'!", destination.c_str());
    try {
        pump(in, out);
    } catch (const CTextException&) {
        if (!out.fail()) throw;  // the data's fault, not the destination's
        ThrowSystemErrorFormat("Can't write to file '%s'!", destination.c_str());
    }
    out.close();
    if (out.fail() || !replacement.Commit())
        ThrowSystemErrorFormat("Can't write to file '%s'!", destination.c_str());
}

void BytesToBytes(Pump pump, const char* failure, const CArraySimple<unsigned char>& in,
                  CArraySimple<unsigned char>& out) {
    if (in.GetSize() <= 0) return;
    io::stream<io::array_source> input(reinterpret_cast<const char*>(in.GetData()),
                                       static_cast<size_t>(in.GetSize()));
    std::vector<char> bytes;
    io::stream<io::back_insert_device<std::vector<char>>> output(bytes);
    pump(input, output);
    // An array counts its bytes in 32 bits.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) ThrowTextException(failure);
    out.AssignBytes(bytes.data(), static_cast<int>(bytes.size()));
}

// A sink that only counts what it is given.
struct CountingSink {
    using char_type = char;
    using category = io::sink_tag;
    uint64_t* count;
    std::streamsize write(const char*, std::streamsize n) {
        *count += static_cast<uint64_t>(n);
        return n;
    }
};

void Zip(std::istream& in, std::ostream& out) { CZipHelper().ZipStream(in, out); }
void Unzip(std::istream& in, std::ostream& out) { CZipHelper().UnzipStream(in, out); }

}  // namespace

void CZipHelper::ZipFile(const std::string& source, const std::string& destination) const {
    FileToFile(Zip, source, destination);
}

void CZipHelper::UnzipFile(const std::string& source, const std::string& destination) const {
    FileToFile(Unzip, source, destination);
}

void CZipHelper::ZipBytes(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const {
    BytesToBytes(Zip, "Can't zip stream!", in, out);
}

// A zlib stream does not tell its unzipped size, so the stream is unzipped twice:
// once to count, then into an array of that size. Growing a buffer instead and
// copying it into the array would hold the data twice over, and a stream that
// runs into the bound costs no memory at all this way.
void CZipHelper::UnzipBytes(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const {
    if (in.GetSize() <= 0) return;
    const char* bytes = reinterpret_cast<const char*>(in.GetData());
    const size_t length = static_cast<size_t>(in.GetSize());
    uint64_t total = 0;
    {
        io::stream<io::array_source> input(bytes, length);
        io::stream<CountingSink> counter(CountingSink{&total});
        UnzipStream(input, counter);
    }
    // An array counts its bytes in 32 bits.
    if (total > static_cast<uint64_t>(INT_MAX)) ThrowTextException("Can't unzip stream!");
    CArraySimple<unsigned char> result(static_cast<int>(total), 1);
    if (total > 0) {
        io::stream<io::array_source> input(bytes, length);
        io::stream<io::array_sink> output(reinterpret_cast<char*>(result.GetData()), static_cast<size_t>(total));
        UnzipStream(input, output, total);
    }
    out = std::move(result);
}

void CZipHelper::ZipStream(std::istream& in, std::ostream& out) const {
    try {
        io::zlib_params params(io::zlib::default_compression, io::zlib::deflated, 15, 8, io::zlib::default_strategy);
        io::filtering_streambuf<io::input> chain;
        chain.push(io::zlib_compressor(params, kBlockSize));
        chain.push(in, kBlockSize);
        CopyChain(chain, out, UINT64_MAX);
    } catch (...) {
        ThrowTextException("Can't zip stream!");
    }
}

void CZipHelper::UnzipStream(std::istream& in, std::ostream& out, uint64_t maxBytes) const {
    try {
        io::filtering_streambuf<io::input> chain;
        chain.push(io::zlib_decompressor(15, kBlockSize));
        chain.push(in, kBlockSize);
        CopyChain(chain, out, maxBytes);
    } catch (...) {
        ThrowTextException("Can't unzip stream!");
    }
}

}  // namespace QOR
