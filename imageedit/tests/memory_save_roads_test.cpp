// Saves into memory hold the bytes a save to a file writes, whatever the picture
// holds: every road into memory (the container's array, block and stream, the
// image-editing object's arrays through its interface, the Encode aspect's whole
// files, and the multi-page arrays) over every built-in encoder and every kind of
// picture the container holds, each compared byte for byte with SaveToFile (or
// SaveMultiPageToFile) of the same picture. The pictures are noise and large
// enough that many files pass the three bytes a pixel and 65 KB a fixed buffer
// used to have: alpha, 48 bits, run-length codings of noise.

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "platform/ole_stream.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

// Past 66560 / (4 - 3) pixels: a picture of four bytes a pixel no longer fits
// three bytes a pixel and 65 KB.
constexpr int kWidth = 272, kHeight = 256;

struct PictureKind {
    const char* name;
    int bits;   // as Create takes it
    bool grey;  // 8 bits under the grey ramp
    bool mask;  // an alpha mask beside the colours
};

const PictureKind kKinds[] = {
    {"1-bit", 1, false, false},          {"8-bit palette", 8, false, false}, {"8-bit grey", 8, true, false},
    {"8-bit grey with alpha", 8, true, true}, {"16-bit grey", 16, false, false}, {"24-bit", 24, false, false},
    {"24-bit with alpha", 24, false, true}, {"32-bit with alpha", 32, false, false}, {"48-bit", 48, false, false},
    {"48-bit with alpha", 48, false, true},
};

struct Format {
    const char* name;
    qorImgFormat id;
};

// Every format a built-in encoder writes.
const Format kFormats[] = {
    {"BMP", qorImgFormatBmp},   {"PCX", qorImgFormatPcx},   {"JPEG", qorImgFormatJpeg}, {"TIFF", qorImgFormatTiff},
    {"PNG", qorImgFormatPng},   {"TGA", qorImgFormatTga},   {"PSD", qorImgFormatPsd},   {"PDF", qorImgFormatPdf},
    {"PBM", qorImgFormatPbm},   {"PGM", qorImgFormatPgm},   {"PPM", qorImgFormatPpm},   {"GIF", qorImgFormatGif},
    {"WBMP", qorImgFormatWbmp}, {"DCX", qorImgFormatDcx},   {"FAX", qorImgFormatFax},   {"WMF", qorImgFormatWmf},
    {"JBIG", qorImgFormatJbig},
};

// The formats that write several pages.
const Format kPageFormats[] = {
    {"TIFF", qorImgFormatTiff}, {"FAX", qorImgFormatFax}, {"PDF", qorImgFormatPdf},
    {"GIF", qorImgFormatGif},   {"DCX", qorImgFormatDcx},
};

std::string Text(const unsigned char* data, int size) {
    return size > 0 ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

std::string Text(const CArraySimple<unsigned char>& bytes) { return Text(bytes.GetData(), bytes.GetSize()); }

std::string Text(IQORArrayByteSp* array) {
    std::string bytes(static_cast<size_t>(array->GetSize()), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(array->GetAt(static_cast<int>(i)));
    return bytes;
}

// bytes with the time a PNG's tIME chunk holds (and its CRC) blanked: two saves
// a second apart differ there alone.
std::string WithoutSaveTime(std::string bytes) {
    const size_t at = bytes.find("tIME");
    if (at != std::string::npos && at >= 12 && bytes.compare(1, 3, "PNG") == 0 && at + 4 + 7 + 4 <= bytes.size()) {
        bytes.replace(at + 4, 11, std::string(11, '\0'));
    }
    return bytes;
}

// The outcome of a save: its bytes, or its message when it failed.
struct Saved {
    bool ok = false;
    std::string bytes;
    std::string message;
};

Saved Attempt(const std::function<std::string()>& save) {
    Saved saved;
    try {
        saved.bytes = WithoutSaveTime(save());
        saved.ok = true;
    } catch (const CTextException& e) {
        saved.message = e.GetText();
    }
    return saved;
}

class MemorySaveRoads : public ImageEditTest {
protected:
    MemorySaveRoads() { RegisterBuiltInCodecs(); }

    // A new object holding a kWidth x kHeight picture of kind, noise throughout
    // (seeded), its format defaults on.
    CQORPtr<IQORImageEditSp> Picture(const PictureKind& kind, unsigned seed) {
        CQORPtr<IQORImageEditSp> edit = NewEdit();
        CQORImg& image = edit->GetImageEditCpp()->GetImage();
        EXPECT_EQ(image.Create(kWidth, kHeight, kind.bits), 1) << kind.name;
        std::mt19937 random(seed);
        for (int i = 0; i < image.GetImageSizeInBytes(); ++i) image.GetImageMemory()[i] = static_cast<BYTE>(random());
        if (kind.bits == 1) image.GetPalette().SetBlackWhite();
        if (kind.bits == 8) {
            if (kind.grey) {
                image.GetPalette().SetGrayRamp();
            } else {
                for (int i = 0; i < 256; ++i) edit->GetPalette()->SetEntry(i, random() & 0xFFFFFF);
            }
        }
        if (kind.mask) {
            const int size = kWidth * kHeight;
            Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GMEM_FIXED, static_cast<size_t>(size));
            BYTE* alpha = static_cast<BYTE*>(Platform::GlobalLock(mask));
            for (int i = 0; i < size; ++i) alpha[i] = static_cast<BYTE>(random());
            Platform::GlobalUnlock(mask);
            EXPECT_EQ(image.AttachMask(mask, size), 1);
        }
        image.SetGifEnabled(1);
        image.SetPdfCreationDate("Friday, December 18, 2026");
        return edit;
    }

    std::string File(IQORImageEditSp* edit, qorImgFormat format) {
        const std::string path = folder_ / "picture";
        edit->SaveToFile(path, format);
        EXPECT_EQ(edit->GetLastSaveSize(), static_cast<int>(std::filesystem::file_size(path)));
        return ScratchFolder::Read(path);
    }

    std::string Pages(IQORImageEditSp* edit, IQORArrayObjectSp* pages, qorImgFormat format) {
        const std::string path = folder_ / "pages";
        edit->SaveMultiPageToFile(pages, path, format, 0);
        return ScratchFolder::Read(path);
    }

    ScratchFolder folder_;
};

// The one-page roads into memory, each a function of the object and the format.
using Road = std::function<std::string(IQORImageEditSp*, qorImgFormat, int fileSize)>;

struct NamedRoad {
    const char* name;
    Road save;
};

std::vector<NamedRoad> OnePageRoads() {
    return {
        {"container array",
         [](IQORImageEditSp* edit, qorImgFormat format, int) {
             CArraySimple<unsigned char> bytes;
             int written = 0;
             edit->GetImageEditCpp()->GetImage().SaveToArray(bytes, format, &written);
             EXPECT_EQ(written, bytes.GetSize());
             return Text(bytes);
         }},
        // A block of the file's size and the byte a block never fills.
        {"container block",
         [](IQORImageEditSp* edit, qorImgFormat format, int fileSize) {
             std::vector<unsigned char> block(static_cast<size_t>(fileSize) + 1);
             int written = 0;
             edit->GetImageEditCpp()->GetImage().SaveToMemory(block.data(), fileSize + 1, format, &written);
             return Text(block.data(), written);
         }},
        {"container stream",
         [](IQORImageEditSp* edit, qorImgFormat format, int fileSize) {
             Platform::IStream* stream = nullptr;
             EXPECT_EQ(Platform::CreateStreamOnHGlobal(nullptr, true, &stream), Platform::S_OK);
             stream->SetSize(static_cast<uint64_t>(fileSize) + 1);
             int written = 0;
             std::string bytes;
             try {
                 edit->GetImageEditCpp()->GetImage().SaveToStream(stream, format, &written);
                 Platform::HGLOBAL block = nullptr;
                 Platform::GetHGlobalFromStream(stream, &block);
                 bytes = Text(static_cast<const unsigned char*>(Platform::GlobalLock(block)), written);
                 Platform::GlobalUnlock(block);
             } catch (...) {
                 stream->Release();
                 throw;
             }
             stream->Release();
             return bytes;
         }},
        {"interface array",
         [](IQORImageEditSp* edit, qorImgFormat format, int) {
             CArraySimple<unsigned char> bytes;
             edit->SaveToArray(bytes, format);
             EXPECT_EQ(edit->GetLastSaveSize(), bytes.GetSize());
             return Text(bytes);
         }},
        {"interface array object",
         [](IQORImageEditSp* edit, qorImgFormat format, int) {
             return Text(edit->SaveToArrayObject(format).Get());
         }},
        {"Encode aspect",
         [](IQORImageEditSp* edit, qorImgFormat format, int) {
             return Text(edit->GetEncode()->EncodeFormat(format).Get());
         }},
    };
}

}  // namespace

// A 272 x 256 picture of every kind, saved as every format along every road into
// memory: the same bytes as the file, or a refusal where the file was refused.
// (The interface's array used a block of 3 bytes a pixel and 65 KB: "Error
// writing to file!" for alpha, 48 bits and much else.)
TEST_F(MemorySaveRoads, EveryRoadHoldsTheFilesBytes) {
    const std::vector<NamedRoad> roads = OnePageRoads();
    unsigned seed = 1;
    for (const PictureKind& kind : kKinds) {
        CQORPtr<IQORImageEditSp> edit = Picture(kind, seed++);
        for (const Format& format : kFormats) {
            SCOPED_TRACE(std::string(kind.name) + " as " + format.name);
            const Saved file = Attempt([&] { return File(edit, format.id); });
            for (const NamedRoad& road : roads) {
                SCOPED_TRACE(road.name);
                const int fileSize = static_cast<int>(file.bytes.size());
                const Saved memory = Attempt([&] { return road.save(edit, format.id, fileSize); });
                EXPECT_EQ(memory.ok, file.ok) << memory.message << " / " << file.message;
                if (memory.ok && file.ok) {
                    EXPECT_EQ(memory.bytes.size(), file.bytes.size());
                    EXPECT_TRUE(memory.bytes == file.bytes);
                }
            }
        }
    }
}

// Pages of every kind (two kinds at a time, each kind once), saved as every
// multi-page format into memory: the bytes of the file.
TEST_F(MemorySaveRoads, EveryMultiPageRoadHoldsTheFilesBytes) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CQORImg& container = edit->GetImageEditCpp()->GetImage();
    unsigned seed = 100;
    static_assert(std::size(kKinds) % 2 == 0, "kinds go in pairs");
    for (size_t k = 0; k < std::size(kKinds); k += 2) {
        const PictureKind &one = kKinds[k], &two = kKinds[k + 1];
        CQORPtr<IQORImageEditSp> first = Picture(one, seed++), other = Picture(two, seed++);
        CQORPtr<IQORArrayObjectSp> pages = utils->CreateArrayObject();
        pages->SetSize(2);
        pages->SetAt(0, first->GetOwnerObject());
        pages->SetAt(1, other->GetOwnerObject());
        CQORImg* images[] = {&first->GetImageEditCpp()->GetImage(), &other->GetImageEditCpp()->GetImage()};
        for (const Format& format : kPageFormats) {
            SCOPED_TRACE(std::string(one.name) + " and " + two.name + " as " + format.name);
            const Saved file = Attempt([&] { return Pages(edit, pages, format.id); });
            const struct {
                const char* name;
                std::function<std::string()> save;
            } roads[] = {
                {"container array",
                 [&] {
                     CArraySimple<unsigned char> bytes;
                     container.SaveMultiPageToArray(images, 2, bytes, format.id, nullptr);
                     return Text(bytes);
                 }},
                {"container block",
                 [&] {
                     std::vector<unsigned char> block(file.bytes.size() + 1);
                     int written = 0;
                     container.SaveMultiPageToMemory(images, 2, block.data(), static_cast<int>(block.size()),
                                                     format.id, &written);
                     return Text(block.data(), written);
                 }},
                {"interface array",
                 [&] {
                     CArraySimple<unsigned char> bytes;
                     edit->SaveMultiPageToArray(pages, bytes, format.id);
                     return Text(bytes);
                 }},
                {"interface array object",
                 [&] { return Text(edit->SaveMultiPageToArrayObject(pages, format.id).Get()); }},
            };
            for (const auto& road : roads) {
                SCOPED_TRACE(road.name);
                const Saved memory = Attempt(road.save);
                EXPECT_EQ(memory.ok, file.ok) << memory.message << " / " << file.message;
                if (memory.ok && file.ok) {
                    EXPECT_TRUE(memory.bytes == file.bytes) << memory.bytes.size();
                }
            }
        }
    }
}

// A caller's block too small for the picture is refused in words that name a
// block, never a file, whichever encoder ran out of room; the block's last byte
// stays unused.
TEST_F(MemorySaveRoads, ABlockTooSmallSaysSo) {
    CQORPtr<IQORImageEditSp> edit = Picture(kKinds[6], 7);
    CQORImg& image = edit->GetImageEditCpp()->GetImage();
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const Saved file = Attempt([&] { return File(edit, format.id); });
        if (!file.ok) continue;
        const int size = static_cast<int>(file.bytes.size());
        std::vector<unsigned char> block(static_cast<size_t>(size));
        const std::string expected = "Error saving to memory! The block of " + std::to_string(size) +
                                     " bytes is too small for the picture.; ";
        EXPECT_EQ(MessageOf([&] { image.SaveToMemory(block.data(), size, format.id, nullptr); }), expected);
        CQORImg* pages[] = {&image};
        if (format.id == qorImgFormatTiff) {
            EXPECT_EQ(MessageOf([&] { image.SaveMultiPageToMemory(pages, 1, block.data(), size, format.id, nullptr); }),
                      expected);
        }
    }
}
