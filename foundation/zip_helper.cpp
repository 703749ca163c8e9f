#include "foundation/zip_helper.h"

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>
#include <boost/iostreams/stream.hpp>

#include <fstream>
#include <istream>
#include <ostream>
#include <vector>

#include "foundation/files.h"
#include "foundation/text_exception.h"

namespace QOR {

namespace io = boost::iostreams;

namespace {

// Data passes through the filters and the copy loop in blocks of this size.
constexpr int kBlockSize = 4096;

// Copies everything the filter chain yields into out.
void CopyChain(io::filtering_streambuf<io::input>& chain, std::ostream& out) {
    char block[kBlockSize];
    for (;;) {
        std::streamsize got = chain.sgetn(block, kBlockSize);
        if (got <= 0) break;
        out.write(block, got);
    }
}

using Pump = void (CZipHelper::*)(std::istream&, std::ostream&) const;

void FileToFile(const CZipHelper& helper, Pump pump, const std::string& source, const std::string& destination) {
    if (!FileExists(source)) ThrowTextExceptionFormat("File '%s' does not exist!", source.c_str());
    if (FileExists(destination)) DeleteFileOrThrow(destination.c_str());
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    (helper.*pump)(in, out);
}

void BytesToBytes(const CZipHelper& helper, Pump pump, const CArraySimple<unsigned char>& in,
                  CArraySimple<unsigned char>& out) {
    if (in.GetSize() <= 0) return;
    io::stream<io::array_source> input(reinterpret_cast<const char*>(in.GetData()),
                                       static_cast<size_t>(in.GetSize()));
    std::vector<char> bytes;
    io::stream<io::back_insert_device<std::vector<char>>> output(bytes);
    (helper.*pump)(input, output);
    output.flush();
    out.AssignBytes(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

void CZipHelper::ZipFile(const std::string& source, const std::string& destination) const {
    FileToFile(*this, &CZipHelper::ZipStream, source, destination);
}

void CZipHelper::UnzipFile(const std::string& source, const std::string& destination) const {
    FileToFile(*this, &CZipHelper::UnzipStream, source, destination);
}

void CZipHelper::ZipBytes(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const {
    BytesToBytes(*this, &CZipHelper::ZipStream, in, out);
}

void CZipHelper::UnzipBytes(const CArraySimple<unsigned char>& in, CArraySimple<unsigned char>& out) const {
    BytesToBytes(*this, &CZipHelper::UnzipStream, in, out);
}

void CZipHelper::ZipStream(std::istream& in, std::ostream& out) const {
    try {
        io::zlib_params params(io::zlib::default_compression, io::zlib::deflated, 15, 8, io::zlib::default_strategy);
        io::filtering_streambuf<io::input> chain;
        chain.push(io::zlib_compressor(params, kBlockSize));
        chain.push(in, kBlockSize);
        CopyChain(chain, out);
    } catch (...) {
        ThrowTextException("Can't zip stream!");
    }
}

void CZipHelper::UnzipStream(std::istream& in, std::ostream& out) const {
    try {
        io::filtering_streambuf<io::input> chain;
        chain.push(io::zlib_decompressor(15, kBlockSize));
        chain.push(in, kBlockSize);
        CopyChain(chain, out);
    } catch (...) {
        ThrowTextException("Can't unzip stream!");
    }
}

}  // namespace QOR
