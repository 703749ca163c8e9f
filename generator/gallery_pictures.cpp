#include "generator/gallery_pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "codecs/builtin_codecs.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/png_decoder.h"
#include "exif/exif_orientation.h"
#include "foundation/files.h"
#include "foundation/library_context.h"
#include "foundation/path.h"
#include "foundation/text_exception.h"
#include "generator/gallery_job.h"
#include "generator/gallery_log.h"
#include "generator/gif_over_white.h"
#include "generator/narrow_reduction.h"
#include "generator/picture_cost.h"
#include "image/codec_table.h"
#include "image/data_source.h"
#include "image/format_registry.h"
#include "image/global_memory.h"
#include "image/img_io_support.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "imageedit/image_edit_color.h"
#include "imageedit/image_edit_file_format_settings.h"
#include "objects/geometry_objects.h"
#include "objects/variant_objects.h"
#include "platform/dynamic_library.h"
#include "raster/lanczos_resize.h"

namespace QOR {

namespace {

// The filter libraries keep state of their own for the whole process: binding
// them and every load through them take turns.
std::mutex& FilterLibraryLock() {
    static std::mutex lock;
    return lock;
}

// Binds the filter library fileName to edit when the run-time libraries' one search
// finds it (platform/dynamic_library.h); 1 when it is bound. A library that is there but cannot be bound is
// reported when report is 1, and left out.
int AddFilterLibrary(IQORImageEditSp* edit, const char* fileName, int report) {
    String path(Platform::FindLibrary(fileName));
    if (path.GetLength() == 0) return 0;
    try {
        std::lock_guard<std::mutex> hold(FilterLibraryLock());
        edit->AddImportExportDll(path.ToStdString(), "");
        return 1;
    } catch (const CTextException& e) {
        if (report)
            LogLine(String().Format("Can't use the filter library '%s'! %s", path.GetText(), e.GetText()), 1);
        return 0;
    }
}

// The decoder's warnings about the picture just loaded (its WARNING0, WARNING1, ...
// properties), each after a space and without its line end; "" without any.
// Read where the decoder left them: a copy of the properties would copy an embedded
// profile of tens of megabytes too.
std::string LoadWarnings(IQORImageEditSp* edit) {
    const CNameVariantPairs* properties = edit->GetImageEditCpp()->GetImage().GetDllImageProperties();
    std::string text;
    if (properties == nullptr) return text;
    for (int i = 0;; ++i) {
        const std::string name = "WARNING" + std::to_string(i);
        if (!properties->Contains(name)) break;
        text += " " + WithoutLineEnds(properties->Get(name).AsString());
    }
    return text;
}

// The format LoadFromFile(path, 255) would give the file to, when that is a
// built-in codec found by the file's extension (no filter library is asked); 0
// otherwise.
qorImgFormat BuiltInFormatByExtension(CQORImg& image, const char* path) {
    qorImgFormat format = 0;
    if (image.GetDetectByExtension() != 1 || !image.DetectFileFormatByExtension(path, &format)) return 0;
    CFileFormatProvider* provider = image.GetFileFormatProviders()->GetProviderByFormat(format, 0);
    return provider->GetFormat() != 0 && provider->GetLoadMode() == kProviderBuiltIn ? format : 0;
}

// The file's bytes, up to limit of them; what could be read.
std::string ReadFileStart(const String& path, size_t limit) {
    std::string bytes;
    std::ifstream in(path.ToStdString(), std::ios::binary);
    char buffer[65536];
    while (bytes.size() < limit) {
        const size_t want = std::min(sizeof buffer, limit - bytes.size());
        const std::streamsize got = in.read(buffer, static_cast<std::streamsize>(want)).gcount();
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}
std::string ReadWholeFile(const String& path) { return ReadFileStart(path, std::string::npos); }

// Decodes the JPEG file name into image at 1/denominator of its size, as
// LoadFromFile would decode it whole (properties, warnings, resolution), its
// decoder's buffers bound by memoryLimit (0: none); a failure clears the image and
// is raised with LoadFromFile's text.
void DecodeJpegFile(CQORImg& image, const char* name, int denominator, int64_t memoryLimit) {
    image.Clear();
    image.SetDllImageProperties(nullptr);
    image.ClearProperties();
    image.SetPropertyString("FILENAME", name);
    CDataSource source;
    if (!source.OpenFileMapped(name)) ThrowOpenFileError(name);
    DecodeOrClear(image, [&] {
        image.SetDllImageProperties(&image.GetProperties());
        CJPGDecoder decoder;
        decoder.SetScaleDenominator(denominator);
        decoder.SetMemoryLimit(memoryLimit);
        decoder.Decode(&image, source, 0);
    });
    image.SetFileName(name);
}

// The format LoadFromFile(path, 255) on image detects; 0 when none is. *named
// (when given) receives the built-in format the extension names where the content
// chose another (its decoder refused the file), which such a load falls back to;
// else 0.
qorImgFormat DetectedFormat(CQORImg& image, const char* path, qorImgFormat* named = nullptr) {
    qorImgFormat format = 0;
    try {
        image.DetectFileFormatOfFile(path, &format);
    } catch (...) {
        format = 0;
    }
    if (IsUnknownFormat(format)) format = 0;
    if (named != nullptr) {
        *named = format != 0 ? BuiltInFormatByExtension(image, path) : 0;
        if (*named == format) *named = 0;
    }
    return format;
}

// LoadFromFile(path, 255) on the worker's picture edit; a file whose format is
// not detected goes to the Magick edit when there is one. The format the probe
// found for a built-in decoder is named to the load, which then does not detect it
// again (unless the load may fall back to the extension's format). The edit that
// holds the picture; its warnings go to *warnings while the filter libraries' lock
// is held, as a library keeps the picture's properties in its own memory.
IQORImageEditSp* LoadAsUsual(CPictureEdits& edits, const String& path, const CPictureProbe& probe,
                             std::string* warnings) {
    IQORImageEditSp* edit = edits.picture.Get();
    std::unique_lock<std::mutex> filters(FilterLibraryLock(), std::defer_lock);
    if (BuiltInFormatByExtension(edit->GetImageEditCpp()->GetImage(), path.GetText()) == 0) filters.lock();
    edit->Clear();
    const bool known = probe.reader == CPictureProbe::kBuiltIn && probe.format != 0 && probe.named == 0;
    try {
        edit->LoadFromFile(path.ToStdString(), known ? static_cast<int>(probe.format) : 255);
    } catch (const CTextException& e) {
        if (edits.magick.Get() == nullptr || std::string(e.GetText()) != "Error detecting FileFormat!") throw;
        if (!filters.owns_lock()) filters.lock();
        edit = edits.magick.Get();
        edit->Clear();
        edit->LoadFromFile(path.ToStdString(), 255);
    }
    *warnings = LoadWarnings(edit);
    return edit;
}

// Gives target's picture a new 24-bit block of width x height that reduce fills,
// keeping target's resolution.
void AttachReduced(IQORImageEditSp* target, int width, int height, const std::function<void(BYTE*)>& reduce) {
    const int size = CQORImgBase::ComputeImageSize(width, height, qorBpp24);
    CGlobalMemory block;
    block.Alloc(Platform::GPTR, size);
    reduce(static_cast<BYTE*>(block.GetData()));
    const int dpiX = target->GetDpiX(), dpiY = target->GetDpiY();
    target->GetImageEditCpp()->GetImage().Attach(block, size, width, height, qorBpp24);
    target->SetDpiX(dpiX);
    target->SetDpiY(dpiY);
}

// Reduces source (24-bit, spanning extentX x extentY of its pixels) to width x
// height into target's picture, keeping target's resolution; source may be
// target's own picture.
void ReduceInto(const CQORImg& source, double extentX, double extentY, IQORImageEditSp* target, int width,
                int height) {
    AttachReduced(target, width, height, [&](BYTE* pixels) {
        ReduceSharp(source.GetImageMemory(), source.GetWidth(), source.GetHeight(), 3, pixels, width, height,
                    std::min<double>(extentX, source.GetWidth()), std::min<double>(extentY, source.GetHeight()));
    });
}

// A GIF file that may be copied: its screen, and the file laid over white, made
// once for both outputs when one of them is a copy.
struct CGifCopy {
    const String* path = nullptr;  // null: the file holds no GIF
    int width = 0;
    int height = 0;
    bool made = false;
    std::string overWhite;
    const std::string& OverWhite() {
        if (!made) {
            made = true;
            overWhite = GifOverWhite(ReadWholeFile(*path));
        }
        return overWhite;
    }
};

// The thumbnail or picture of maxSize: copied, or made and encoded. A GIF is
// copied only when its screen fits too; else it is encoded at its own size.
CMadeImage MakeImage(const CLoadedPicture& picture, const String& fileName, int maxSize, int quality,
                     int mustEncode, CGifCopy& gif) {
    COutputPlan plan = PlanOutput(picture.edit, fileName, picture.width, picture.height, maxSize, mustEncode);
    if (plan.copy && gif.path != nullptr && maxSize > 1 && (gif.width > maxSize || gif.height > maxSize)) plan.copy = 0;
    CMadeImage made;
    if (plan.copy) {
        made.copy = 1;
        made.width = gif.path != nullptr ? gif.width : picture.width;
        made.height = gif.path != nullptr ? gif.height : picture.height;
        if (gif.path != nullptr) made.copyBytes = gif.OverWhite();
        return made;
    }
    CQORPtr<IQORImageEditSp> copy = MakeWorkingCopy(picture, plan);
    made.width = copy->GetWidth();
    made.height = copy->GetHeight();
    made.jpeg = EncodeJpeg(copy.Get(), quality);
    return made;
}

}  // namespace

std::vector<CPictureEdits> MakePictureEdits(int count) {
    std::vector<CPictureEdits> sets(static_cast<size_t>(std::max(count, 1)));
    // The first set finds out which libraries bind, and reports those that do not.
    int j2k = 1, magick = 1;
    for (size_t i = 0; i < sets.size(); ++i) {
        const int report = i == 0 ? 1 : 0;
        sets[i].picture = g_ImageFactory->CreateImageEdit();
        // A photo's embedded colour profile is applied as it is decoded: the outputs
        // carry no profile, and sRGB is what every browser assumes of a file
        // without one.
        sets[i].picture->GetImageEditCpp()->GetImage().SetSrgbConversion(1);
        if (j2k) j2k = AddFilterLibrary(sets[i].picture.Get(), "QORJ2K50.DLL", report);
        if (magick) {
            sets[i].magick = g_ImageFactory->CreateImageEdit();
            magick = AddFilterLibrary(sets[i].magick.Get(), "QORMGK50.DLL", report);
            if (!magick) sets[i].magick = CQORPtr<IQORImageEditSp>();
        }
    }
    return sets;
}

COutputPlan PlanOutput(IQORImageEditSp* edit, const String& fileName, int width, int height, int maxSize,
                       int mustEncode) {
    COutputPlan plan;
    if (maxSize > 1 && (width > maxSize || height > maxSize)) {
        CQORPtr<IQORRectSp> rect = edit->GetPlacementRect(0, 0, maxSize, maxSize, width, height, 1, 4, 3);
        plan.resize = 1;
        // A very wide or tall picture still keeps at least one pixel per side.
        plan.width = std::max(1, static_cast<int>(rect->GetWidth()));
        plan.height = std::max(1, static_cast<int>(rect->GetHeight()));
        return plan;
    }
    String extension = GetExtensionPart(fileName);
    extension.MakeLower();
    const bool copyable = extension == String("gif") || extension == String("jpg") || extension == String("jpeg");
    plan.copy = copyable && g_Reencode == 0 && mustEncode == 0 ? 1 : 0;
    plan.width = width;
    plan.height = height;
    return plan;
}

int ReducedJpegScale(int width, int height, int needWidth, int needHeight) {
    // The margin each scale must leave, in times the target (see the header).
    const struct {
        int denominator, margin;
    } scales[] = {{8, 16}, {4, 16}, {2, 3}};
    for (const auto& scale : scales) {
        if (static_cast<int64_t>(width) >= int64_t{scale.margin} * needWidth * scale.denominator &&
            static_cast<int64_t>(height) >= int64_t{scale.margin} * needHeight * scale.denominator)
            return scale.denominator;
    }
    return 1;
}

int JpegDecodeScale(IQORImageEditSp* edit, const String& fileName, const int (&maxSizes)[2], int orientation,
                    int width, int height) {
    // What the outputs need, upright; an output at the picture's own size needs
    // all of it. With every output a copy, the smallest decode still reads all the
    // data, so damage and warnings show as they always have.
    const int turns = orientation >= 2 && orientation <= 8 ? 1 : 0;
    const bool sideways = orientation >= 5 && orientation <= 8;
    const int uprightWidth = sideways ? height : width, uprightHeight = sideways ? width : height;
    int needWidth = 0, needHeight = 0;
    for (int maxSize : maxSizes) {
        const COutputPlan plan = PlanOutput(edit, fileName, uprightWidth, uprightHeight, maxSize, turns);
        if (plan.copy) continue;
        needWidth = std::max(needWidth, plan.width);
        needHeight = std::max(needHeight, plan.height);
    }
    return ReducedJpegScale(width, height, sideways ? needHeight : needWidth, sideways ? needWidth : needHeight);
}

int64_t FileBytesOf(const String& path) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path.ToStdString(), error);
    return error ? 0 : static_cast<int64_t>(bytes);
}

CPictureProbe DetectPicture(CPictureEdits& edits, const String& path, int orientation) {
    CPictureProbe probe;
    const char* name = path.GetText();
    try {
        probe.fileBytes = FileBytesOf(path);
        CQORImg& image = edits.picture->GetImageEditCpp()->GetImage();
        probe.format = DetectedFormat(image, name, &probe.named);
        if (probe.format == qorImgFormatPng) {
            CDataSource source;
            if (source.OpenFileMapped(name)) probe.pngProfileBytes = PngProfileBytesToHold(source);
        }
        // Only a JPEG photo is turned here: the other decoders that read an
        // orientation (TIFF) turn the picture as they load it, and bytes of
        // another format that happen to look like an Exif block say nothing.
        if (orientation >= 1 && orientation <= 8)
            probe.orientation = orientation;
        else if (probe.format == qorImgFormatJpeg)
            probe.orientation = ReadExifOrientation(name);
        if (probe.format == 0) {
            // What the picture edit cannot detect goes to the Magick edit, which
            // takes the formats of its library's list by their extension.
            if (edits.magick.Get() != nullptr) {
                std::lock_guard<std::mutex> hold(FilterLibraryLock());
                if (DetectedFormat(edits.magick->GetImageEditCpp()->GetImage(), name) != 0)
                    probe.reader = CPictureProbe::kFilterLibrary;
            }
            return probe;
        }
        const CFileFormatProvider* provider = image.GetFileFormatProviders()->GetProviderByFormat(probe.format, 0);
        probe.reader = provider->GetLoadMode() != kProviderBuiltIn ||
                               CBuiltInFormatRules::FindDecoder(probe.format, image.GetGifEnabled()) == nullptr
                           ? CPictureProbe::kFilterLibrary
                           : CPictureProbe::kBuiltIn;
    } catch (...) {
    }
    return probe;
}

void ReadPictureHeader(CPictureEdits& edits, const String& path, const int (&maxSizes)[2], CPictureProbe* probe) {
    if (probe->reader != CPictureProbe::kBuiltIn) return;
    const char* name = path.GetText();
    try {
        IQORImageEditSp* edit = edits.picture.Get();
        CDataSource source;
        if (!source.OpenFileMapped(name)) return;
        // The header's properties go onto a scratch image, not the worker's.
        CQORImg scratch;
        scratch.SetGifEnabled(edit->GetImageEditCpp()->GetImage().GetGifEnabled());
        CImgFileInfo info;
        try {
            probe->decoderBytes = ReadHeaderAndWorkingBytes(probe->format, scratch, source, &info);
        } catch (...) {
            probe->headerRefused = 1;
            return;
        }
        const CNameVariantPairs& header = scratch.GetProperties();
        if (header.Contains("ICCPROFILE"))
            probe->profileBytes = std::max(header.Get("ICCPROFILE").GetBytes().GetSize(), 0);
        int bits = static_cast<int>(info.bitsPerPixel);
        // A PNG header gives the depth of a sample: its pixels are widened to 24 bits,
        // with a mask for an alpha channel or a colour key.
        if (probe->format == qorImgFormatPng) {
            const std::string type = header.Contains("SUBTYPE") ? header.Get("SUBTYPE").AsString() : std::string();
            if (type.find("Alpha") != std::string::npos || header.Contains("COLORKEY")) bits = 32;
            else if (type == "RGB") bits = 24;
            else bits = std::min(bits, 8);
        }
        if (info.width <= 0 || info.height <= 0 || info.width > INT32_MAX || info.height > INT32_MAX || bits <= 0)
            return;
        probe->width = static_cast<int>(info.width);
        probe->height = static_cast<int>(info.height);
        probe->bitsPerPixel = bits;
        probe->sized = 1;
        if (probe->format == qorImgFormatJpeg)
            probe->jpegScale =
                JpegDecodeScale(edit, FileNameOf(path), maxSizes, probe->orientation, probe->width, probe->height);
        probe->tooLarge = PictureWorkCost(*probe) == kPictureTooLarge ? 1 : 0;
    } catch (...) {
    }
}

CPictureProbe ProbePicture(CPictureEdits& edits, const String& path, const int (&maxSizes)[2], int orientation) {
    CPictureProbe probe = DetectPicture(edits, path, orientation);
    ReadPictureHeader(edits, path, maxSizes, &probe);
    return probe;
}

CLoadedPicture LoadPicture(CPictureEdits& edits, const String& path, const CPictureProbe& probe, std::string* warnings) {
    if (probe.tooLarge)
        ThrowTextExceptionFormat("The picture is too large: %d x %d pixels of %d bits!", probe.width, probe.height,
                                 probe.bitsPerPixel);
    // A file that cannot be opened (a dangling link, no permission) says so, whatever
    // its detection made of it.
    const int opened = open(path.GetText(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) ThrowOpenFileError(path.GetText());
    close(opened);
    CLoadedPicture picture;
    IQORImageEditSp* edit = edits.picture.Get();
    int width = 0, height = 0;
    if (probe.jpegScale != 0) {
        edit->Clear();
        DecodeJpegFile(edit->GetImageEditCpp()->GetImage(), path.GetText(), probe.jpegScale, edits.memoryLimit);
        picture.scaleDenominator = probe.jpegScale;
        width = probe.width;
        height = probe.height;
        *warnings = LoadWarnings(edit);
    } else {
        edit = LoadAsUsual(edits, path, probe, warnings);
        width = edit->GetWidth();
        height = edit->GetHeight();
    }
    if (edit->HasImage() == 0) return picture;
    picture.edit = edit;
    picture.width = width;
    picture.height = height;
    return picture;
}

int TurnPictureUpright(CLoadedPicture& picture, int orientation) {
    if (orientation < 2 || orientation > 8) return 0;
    picture.edit->GetImageEditCpp()->GetImage().TurnUpright(orientation);
    if (orientation >= 5) std::swap(picture.width, picture.height);
    return 1;
}

CQORPtr<IQORImageEditSp> MakeWorkingCopy(const CLoadedPicture& picture, const COutputPlan& plan) {
    IQORImageEditSp* edit = picture.edit;
    const CQORImg& original = edit->GetImageEditCpp()->GetImage();
    // The part of the full picture each loaded pixel stands for: a reduced decode
    // rounds its sides up.
    const double extentX = static_cast<double>(picture.width) / picture.scaleDenominator;
    const double extentY = static_cast<double>(picture.height) / picture.scaleDenominator;
    // An opaque 24-bit picture is reduced straight from the loaded one: a full copy
    // of it would only be averaged away.
    if (plan.resize == 1 && original.GetBitsPerPixel() == qorBpp24 && !original.HasMask()) {
        CQORPtr<IQORImageEditSp> copy = edit->CreateCopyEx(0);
        ReduceInto(original, extentX, extentY, copy.Get(), plan.width, plan.height);
        return copy;
    }
    // A picture of 1 to 16 bits is widened a row at a time into the reduction: whole,
    // its 24-bit copy would be many times its own size.
    if (plan.resize == 1 && IsNarrowLayout(original)) {
        const int bits = original.GetBitsPerPixel();
        BYTE alpha[256];
        const bool indexAlpha =
            (bits == qorBpp1 || bits == qorBpp8) && !original.HasMask() && PaletteAlphaOf(original, alpha);
        CQORPtr<IQORImageEditSp> copy = edit->CreateCopyEx(0);
        AttachReduced(copy.Get(), plan.width, plan.height, [&](BYTE* pixels) {
            ReduceNarrow(original, indexAlpha ? alpha : nullptr, extentX, extentY, pixels, plan.width, plan.height);
        });
        return copy;
    }
    CQORPtr<IQORImageEditSp> copy = edit->CreateCopyEx(1);
    // The copy does not carry the decoder's properties: the transparent indexes
    // are read from the original. JPEG has no transparency: laid over white, before
    // the conversion to 24 bits, which keeps no fourth byte of a 32-bit picture.
    MaskTransparentIndexes(original, copy->GetImageEditCpp()->GetImage());
    FlattenOnBackground(copy->GetImageEditCpp()->GetImage(), 0xFFFFFF);
    copy->GetColor()->ConvertBitDepth(24, 2, 1);
    if (plan.resize == 1) {
        const CQORImg& image = copy->GetImageEditCpp()->GetImage();
        ReduceInto(image, extentX, extentY, copy.Get(), plan.width, plan.height);
    }
    return copy;
}

std::string EncodeJpeg(IQORImageEditSp* copy, int quality) {
    // The copy is 24-bit already; with the format defaults on, the save would
    // overwrite the quality chosen here.
    IQORImageEditFileFormatSettingsCpp* settings = copy->GetFileFormatSettings();
    settings->SetApplyFormatDefaults(0);
    settings->SetJpegQuality(quality);
    CQORImg& image = copy->GetImageEditCpp()->GetImage();
    CDataSource target;
    target.OpenGrowableBuffer();
    int written = 0;
    image.Encode(target, qorImgFormatJpeg, &written);
    const CSegmentedBuffer& bytes = target.GetGrowableBuffer();
    std::string file(static_cast<size_t>(bytes.GetSize()), '\0');
    bytes.CopyTo(reinterpret_cast<unsigned char*>(file.data()));
    return file;
}

CPictureWork MakePictureWork(CPictureEdits& edits, const String& path, const CPictureProbe& probe, int maxPictureSize,
                             int maxThumbSize) {
    CPictureWork work;
    const String fileName = FileNameOf(path);
    try {
        const int orientation = probe.orientation;
        CLoadedPicture picture = LoadPicture(edits, path, probe, &work.warnings);
        work.reached = CPictureWork::kLoaded;
        if (picture.edit != nullptr) {
            work.hasImage = 1;
            // A photo stored sideways or mirrored is turned upright; its file
            // would show it as stored, so it is always re-encoded. A GIF that is
            // copied keeps its frames: the page shows pictures on a dark frame, so
            // its transparency is laid over white in the copy (CGifCopy).
            const int turned = TurnPictureUpright(picture, orientation);
            CGifCopy gif;
            if (probe.format == qorImgFormatGif && GifScreenOf(ReadFileStart(path, 13), &gif.width, &gif.height))
                gif.path = &path;
            work.reached = CPictureWork::kThumbnail;
            work.thumbnail = MakeImage(picture, fileName, maxThumbSize, g_ThumbJpegQuality, turned, gif);
            work.reached = CPictureWork::kPicture;
            work.picture = MakeImage(picture, fileName, maxPictureSize, g_JpegQuality, turned, gif);
        }
        work.reached = CPictureWork::kDone;
    } catch (...) {
        work.failure = std::current_exception();
    }
    // The worker holds no picture between files, nor the properties it loaded with:
    // an embedded profile may be tens of megabytes, which the next picture's budget
    // does not count.
    try {
        edits.picture->Clear();
        CQORImg& image = edits.picture->GetImageEditCpp()->GetImage();
        image.SetDllImageProperties(nullptr);
        image.ClearProperties();
        if (edits.magick.Get() != nullptr && edits.magick->HasImage()) {
            std::lock_guard<std::mutex> hold(FilterLibraryLock());
            edits.magick->Clear();
        }
    } catch (...) {
    }
    return work;
}

}  // namespace QOR
