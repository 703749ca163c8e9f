#pragma once
// Shared pieces of the raster tests: a scripted progress sink, random pictures,
// portable-map files and outside tools.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/progress_notification.h"
#include "platform/tests/outside_tools.h"
#include "platform/types.h"

namespace QOR::RasterTest {

// Answers 1 to every report until the report numbered cancelAt (0-based), which
// gets 0; counts Begin, End and the reports.
class ScriptedSink : public IProgressNotification {
public:
    explicit ScriptedSink(int cancelAt = -1) : cancelAt_(cancelAt) {}
    int Progress(double fraction) override {
        fractions.push_back(fraction);
        return static_cast<int>(fractions.size()) - 1 == cancelAt_ ? 0 : 1;
    }
    void Begin() override { ++begins; }
    void End() override { ++ends; }

    int begins = 0;
    int ends = 0;
    std::vector<double> fractions;

private:
    int cancelAt_;
};

inline std::vector<BYTE> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<BYTE> bytes(n);
    for (BYTE& b : bytes) b = static_cast<BYTE>(rng() & 0xFF);
    return bytes;
}

// 1-bit rows (width pixels, packed to whole bytes, the first pixel in the top bit)
// widened to bpp bytes a pixel: colours for a clear pixel, colours + bpp for a set one.
inline std::vector<BYTE> WidenBits(const std::vector<BYTE>& bits, int width, int height, const BYTE* colours,
                                   int bpp) {
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    std::vector<BYTE> out;
    out.reserve(static_cast<size_t>(width) * height * bpp);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int bit = (bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
            out.insert(out.end(), colours + bit * bpp, colours + (bit + 1) * bpp);
        }
    return out;
}

// A picture as the tools see it: P4 (1 bit, rows padded to bytes), P5 or P6.
struct PortableMap {
    char kind = '6';
    int width = 0;
    int height = 0;
    std::vector<BYTE> pixels;  // packed top-down rows, as the kernels use them
};

inline bool WritePortableMap(const std::string& path, const PortableMap& map) {
    std::ofstream out(path, std::ios::binary);
    out << 'P' << map.kind << '\n' << map.width << ' ' << map.height << '\n';
    if (map.kind != '4') out << "255\n";
    out.write(reinterpret_cast<const char*>(map.pixels.data()),
              static_cast<std::streamsize>(map.pixels.size()));
    return static_cast<bool>(out);
}

inline bool ReadPortableMap(const std::string& path, PortableMap* map) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic.size() != 2 || magic[0] != 'P') return false;
    map->kind = magic[1];
    int maxValue = 1;
    in >> map->width >> map->height;
    if (map->kind != '4') in >> maxValue;
    in.get();
    if (!in || (maxValue != 255 && map->kind != '4')) return false;
    size_t rowBytes = map->kind == '4'   ? (static_cast<size_t>(map->width) + 7) / 8
                      : map->kind == '5' ? static_cast<size_t>(map->width)
                                         : 3 * static_cast<size_t>(map->width);
    map->pixels.resize(rowBytes * map->height);
    in.read(reinterpret_cast<char*>(map->pixels.data()),
            static_cast<std::streamsize>(map->pixels.size()));
    return static_cast<bool>(in);
}

// Whether a program is on the search path (platform/tests/outside_tools.h).
using ::HaveTool;

inline bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

// A fresh folder for one test's files, removed with its contents afterwards.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/raster_test_XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The picture as pamflip leaves it with option (-cw, -lr, ...).
inline PortableMap Pamflip(const PortableMap& in, const std::string& option) {
    TempFolder folder;
    const std::string input = folder.File("in.pnm"), output = folder.File("out.pnm");
    EXPECT_TRUE(WritePortableMap(input, in));
    EXPECT_TRUE(RunCommand("pamflip " + option + " " + input + " > " + output));
    PortableMap out;
    EXPECT_TRUE(ReadPortableMap(output, &out));
    return out;
}

}  // namespace QOR::RasterTest
