/*
 * Turns images into TIFF directories through libtiff. The three entry points check the depth
 * before they open the target, then open a CTIFFHandle on it, let SetTags describe a page, pass on
 * its samples and close the handle, which writes the last directory. SetTags has to come first for
 * a page: it settles alpha_ and copyRows_, which WriteImageData obeys, and stores the photometric
 * that SetColorMap reads back. alpha_ is worked out anew for each page, while copyRows_ once set
 * stays set, so later pages are copied row by row too.
 */
#include "codecs/tiff/tiff_encoder.h"

#include <cstring>
#include <string>
#include <vector>

#include "codecs/srgb_conversion.h"
#include "codecs/tiff/tiff_handle.h"

namespace QOR {

namespace {

bool IsWritableDepth(int bits) { return bits == 1 || bits == 8 || bits == 16 || bits == 24 || bits == 48; }

void RequireWritableDepth(const CQORImg& image) {
    if (!IsWritableDepth(image.GetBitsPerPixel())) ThrowEncoderError(kCodecErrorDestinationDepth, "Invalid destination bit depth");
}

// Says where the failed write went: a file or memory.
[[noreturn]] void ThrowWriteError(const CDataSource& target) {
    ThrowEncoderError(kCodecErrorTiffWrite, target.WriteErrorText());
}

}  // namespace

void CTIFFEncoder::SetTags(TIFF* tiff, CQORImg& image) {
    const int bits = image.GetBitsPerPixel();
    const int compression = image.GetTiffCompression();
    // TIFFSetField is variadic and reads each value as the type it expects for the tag, so the
    // casts here and below must match the tags.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.GetWidth()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.GetHeight()));
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(image.GetDpiX()));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(image.GetDpiY()));
    const std::string software = std::string("QORImage - ") + TIFFGetVersion();
    TIFFSetField(tiff, TIFFTAG_SOFTWARE, software.c_str());

    // A grey picture held as the grey ramp palette is stored as grey levels when
    // that keeps its grey profile.
    std::vector<unsigned char> profile = GreyRampProfileToSave(image);
    // These defaults suit 24 bits, where only the sample count changes; the switch below sets what
    // differs for the other depths.
    uint16_t samples = 1, sampleBits = 8, photometric = PHOTOMETRIC_RGB;
    // The mask goes with grey levels and colour samples as their unassociated alpha;
    // CCITT has one sample and TIFF's JPEG three.
    alpha_ = !raw_ && HasAlphaMask(image) && (bits == 16 || bits == 24 || bits == 48 || (bits == 8 && image.IsGray8())) &&
             compression != COMPRESSION_CCITTRLE && compression != COMPRESSION_CCITTRLEW &&
             compression != COMPRESSION_CCITTFAX3 && compression != COMPRESSION_CCITTFAX4 &&
             compression != COMPRESSION_OJPEG && compression != COMPRESSION_JPEG;
    switch (bits) {
        case 1:
            sampleBits = 1;
            photometric = PHOTOMETRIC_MINISBLACK;
            if (image.GetPalette().GetCount() >= 2 && !TwoColoursAreBlackAndWhite(image) &&
                compression != COMPRESSION_CCITTRLE && compression != COMPRESSION_CCITTRLEW &&
                compression != COMPRESSION_CCITTFAX3 && compression != COMPRESSION_CCITTFAX4) {
                // Two colours other than black and white: a palette of two entries.
                photometric = PHOTOMETRIC_PALETTE;
            } else if (image.GetPalette().GetCount() >= 2 && image.GetPalette().IsMinIsWhite()) {
                photometric = PHOTOMETRIC_MINISWHITE;
            }
            break;
        // Grey levels need no palette because the pixel bytes of a grey ramp are already the
        // levels. alpha_ can be set at 8 bits only when IsGray8 holds, so a coloured palette does
        // not end up here as grey.
        case 8: photometric = profile.empty() && !alpha_ ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_MINISBLACK; break;
        case 24: samples = 3; break;
        default:  // 16 and 48
            samples = bits == 16 ? 1 : 3;
            sampleBits = 16;
            if (bits == 16) photometric = PHOTOMETRIC_MINISBLACK;
            // libtiff turns 16-bit samples into the file's byte order in the rows
            // it is given.
            copyRows_ = 1;
            break;
    }
    // The alpha is one more interleaved sample: 24 bits become 4 samples of 8 bits, 16-bit grey
    // becomes 2 samples of 16. Such rows do not exist in the image, so they are built in the copy
    // buffer.
    if (alpha_) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        ++samples;
        copyRows_ = 1;
    }
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, sampleBits);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip, said outright: some readers take a file without the tag through a
    // slower path that keeps only 8 bits of a sample.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(image.GetHeight()));
    // libtiff makes a scheme's own tags known when the compression is set, so the fax, JPEG and
    // predictor tags further down must come after this call.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    // The picture's own profile while its pixels are still in it; libtiff copies it.
    if (profile.empty() && photometric != PHOTOMETRIC_MINISWHITE)
        profile = ProfileToSaveOrWarn(image, photometric == PHOTOMETRIC_MINISBLACK ? "GRAY" : "RGB ", warningName_);
    else if (profile.empty())
        WarnProfileLeftOut(image, warningName_, "the file stores white-is-zero samples");
    if (!profile.empty()) TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());

    switch (compression) {
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            // The target is already open here; the throw unwinds through the caller's CTIFFHandle,
            // whose destructor closes it and restores the thread's message state.
            if (bits != 1) ThrowEncoderError(kCodecErrorTiffCompressionDepth, "Tiff Compression requires 1bpp image!");
            if (compression == COMPRESSION_CCITTFAX3) {
                TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, static_cast<uint32_t>(image.GetTiffGroup3Options()));
            }
            if (compression == COMPRESSION_CCITTFAX4) {
                const int options = image.GetTiffGroup4Options();
                if (options != 0 && options != 1) TIFFSetField(tiff, TIFFTAG_GROUP4OPTIONS, static_cast<uint32_t>(options));
            }
            if (compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4) {
                // Left out for the two RLE schemes, for which libtiff chooses the fax mode itself.
                TIFFSetField(tiff, TIFFTAG_FAXMODE, image.GetTiffFaxMode());
                TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
            }
            break;
        case COMPRESSION_OJPEG:
        case COMPRESSION_JPEG:
            if (bits != 24) ThrowEncoderError(kCodecErrorTiffCompressionDepth, "TiffJPEG Compression requires 24bpp image!");
            TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, image.GetJpegQuality());
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            // Replaces the RGB photometric set above. Together with JPEGCOLORMODE_RGB it lets the
            // rows go in as RGB while libtiff stores YCbCr; the local photometric stays RGB, so
            // the profile was chosen for RGB.
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            break;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            // Predictor 1 means none: libtiff's differencing does not work on 1-bit samples.
            TIFFSetField(tiff, TIFFTAG_PREDICTOR, static_cast<uint16_t>(bits == 1 ? 1 : image.GetTiffPredictor()));
            copyRows_ = 1;
            break;
        default: break;
    }
}

// A 1-bit image gets a map whatever its photometric, so it needs a palette even when it is plain
// black and white.
void CTIFFEncoder::SetColorMap(TIFF* tiff, CQORImg& image) {
    const int bits = image.GetBitsPerPixel();
    if (bits != 1 && bits != 8) return;
    // 8-bit grey levels (SetTags) need no map.
    uint16_t photometric = PHOTOMETRIC_PALETTE;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (bits == 8 && photometric != PHOTOMETRIC_PALETTE) return;
    const CImgPalette& palette = image.GetPalette();
    if (palette.GetEntries() == nullptr || palette.GetCount() <= 0) {
        ThrowEncoderError(kCodecErrorNoPalette, "No Palette available!");
    }
    // libtiff writes 2^BitsPerSample entries of each map.
    std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    // A shorter palette leaves the rest black: with 200 entries, 200 to 255 stay 0.
    const int count = palette.GetCount() < 256 ? palette.GetCount() : 256;
    for (int i = 0; i < count; ++i) {
        const RGBQUAD& entry = palette.GetEntries()[i];
        // x 257: 255 becomes 65535, the full 16-bit value.
        red[i] = static_cast<uint16_t>(entry.rgbRed * 257);
        green[i] = static_cast<uint16_t>(entry.rgbGreen * 257);
        blue[i] = static_cast<uint16_t>(entry.rgbBlue * 257);
    }
    // libtiff copies the three arrays, so they may go out of scope here.
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
}

void CTIFFEncoder::WriteImageData(CDataSource& target, TIFF* tiff, CQORImg& image) {
    SetColorMap(tiff, image);
    const int height = image.GetHeight();
    const size_t rowBytes = static_cast<size_t>(image.GetWidthBytes());
    const int width = image.GetWidth();
    std::vector<BYTE> copy;
    if (copyRows_) {
        // libtiff's predictor and byte swapping change the rows they are given.
        try {
            // 8 bytes a pixel covers the widest row with alpha, 48 bits and a mask: 4 samples of 2
            // bytes, or 800 bytes for 100 pixels.
            copy.resize(alpha_ ? 8 * static_cast<size_t>(width) : rowBytes * 2);
        } catch (const std::bad_alloc&) {
            ThrowEncoderError(kCodecErrorOutOfMemory, "Out of memory allocating Scanline buffer.");
        }
    }
    BYTE** lines = image.GetLineArray();
    for (int y = 0; y < height; ++y) {
        BYTE* row = lines[y];
        if (alpha_) {
            // Mask rows follow each other without padding: at width 100, row 3 starts at byte 300.
            // The cast keeps the product from overflowing int.
            RowWithAlpha(width, image.GetBitsPerPixel(), row, image.GetMask() + static_cast<size_t>(y) * width,
                         copy.data());
            row = copy.data();
        } else if (copyRows_) {
            memcpy(copy.data(), row, rowBytes);
            row = copy.data();
        }
        // Rows must go in ascending order, as a compressed strip cannot be written at random.
        if (TIFFWriteScanline(tiff, row, static_cast<uint32_t>(y), 0) < 0) ThrowWriteError(target);
        // Reports the share done before this row: a height of 4 gives 0, 0.25, 0.5 and 0.75, not
        // 1.
        target.NotifyProgress(static_cast<double>(y) / height);
    }
}

void CTIFFEncoder::EncodeImage(CDataSource& target, int* written) {
    CQORImg& image = *GetImage();
    RequireWritableDepth(image);
    CTIFFHandle handle(&image, 0);
    handle.Open(target, "wb");
    SetTags(handle.Get(), image);
    WriteImageData(target, handle.Get(), image);
    // Close is called here because the destructor drops its result. The error count, read after
    // it, also catches failures libtiff reported in calls whose results are not checked, such as
    // TIFFSetField.
    if (!handle.Close() || handle.GetErrorCount() != 0) ThrowWriteError(target);
    *written = target.GetSize();
}

void CTIFFEncoder::EncodeImages(CQORImg** images, int count, CDataSource& target, int flag, int* written) {
    // One page of a wrong depth stops the whole call before the target is opened, so an append
    // does not end halfway for that reason.
    for (int i = 0; i < count; ++i) RequireWritableDepth(*images[i]);
    CTIFFHandle handle(GetImage(), 0);
    handle.Open(target, flag ? "ab" : "wb");
    for (int i = 0; i < count; ++i) {
        CQORImg& page = *images[i];
        SetTags(handle.Get(), page);
        WriteImageData(target, handle.Get(), page);
        // Ends this page's directory and starts an empty one for the next. Three pages make two
        // calls; the third directory is left to Close.
        if (i + 1 < count && !TIFFWriteDirectory(handle.Get())) ThrowWriteError(target);
    }
    if (!handle.Close() || handle.GetErrorCount() != 0) ThrowWriteError(target);
    *written = target.GetSize();
}

void CTIFFEncoder::WriteRawStrip(CDataSource& target, const void* data, int size, int* written) {
    CQORImg& image = *GetImage();
    // Must precede SetTags: it keeps alpha_ at 0, so the tags do not announce a mask sample that
    // the caller's data was not said to hold.
    raw_ = 1;
    RequireWritableDepth(image);
    CTIFFHandle handle(&image, 0);
    handle.Open(target, "wb");
    SetTags(handle.Get(), image);
    // WriteImageData, which otherwise sets the map, is not used here.
    SetColorMap(handle.Get(), image);
    // Strip 0 is the whole picture because SetTags puts the full height in one strip. The bytes go
    // out as given, without libtiff compressing them.
    if (TIFFWriteRawStrip(handle.Get(), 0, const_cast<void*>(data), size) < 0) ThrowWriteError(target);
    if (!handle.Close() || handle.GetErrorCount() != 0) ThrowWriteError(target);
    *written = target.GetSize();
}

}  // namespace QOR
