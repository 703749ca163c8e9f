#pragma once
// CPDFEncoder: writes images as an image-only PDF (format 11), one page per image,
// each page showing its image scaled to the page; and the raw image streams that
// the PDF's image objects carry, which the image-editing object's Encode aspect
// also uses on their own.
//
// The document: header "%PDF-1.2" ("1.4" when a page uses a bound JPEG 2000 or
// JBIG2 filter library or carries a soft mask), the information dictionary
// (object 1, the bound image's PdfCreator ... PdfKeywords as literal strings, the
// creation date as "%A, %B %d, %Y" of the current time when PdfCreationDate is
// empty), the catalog (2), the page tree (3), then per page: Page, content stream,
// procedure set, image XObject, its length, its colour space, for 8-bit palettes
// the palette table (256 entries) and its length, for the first page of a profile
// its ICC profile stream and its length (pages of that profile share it), and for
// a picture with transparency its soft mask and the soft mask's length. The
// header says "1.3" when a page carries a profile and nothing asks for 1.4. A classic
// cross-reference table ends the file; lines end in a line feed. The page tree's
// Kids are written as placeholders and filled in at the end, so the target must be
// able to seek (a file or a memory block).
//
// Each page's image is what CodePdfImage (pdf_image_coding.h) makes of its
// picture, the coding, colour space and soft mask the page writer of the PDF
// object model gives the same picture; the picture itself is not changed. With
// the image's format defaults on, a picture deeper than 1 bit in the JBIG2
// subformat is coded from a 1-bit copy.
//
// Failures are CTextException values with code 0 ("Invalid PDF image bit depth
// ...", "Invalid CCITTFAX3 option! ...", "Unsupported PDF subformat value ..."),
// raised for any page before anything is written, or the stream writers' errors
// unchanged; what was written then stays in the target.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codecs/pdf/pdf_image_coding.h"
#include "codecs/pic_codec.h"
#include "foundation/array_simple.h"

namespace QOR {

class CPDFEncoder : public CPicEncoder {
public:
    CPDFEncoder() = default;

    // A one-page document of the bound image; *written receives the target's size.
    void EncodeImage(CDataSource& target, int* written) override;
    // A document of images[0 .. count - 1] in order. The flag has no effect: the
    // document is written as a whole file from the target's position.
    void EncodeImages(CQORImg** images, int count, CDataSource& target, int flag, int* written) override;
    // The whole file. Each page image is bound while its page is written; the
    // encoder's own image is bound again afterwards, also after a failure.
    void WriteDocument(CQORImg** images, int count, CDataSource& target);

    // "1.4" when one of the images uses a filter library's format or carries a
    // soft mask, else "1.2".
    const char* GetPdfVersion(CQORImg** images, int count);
    // 1 when image's PdfSubformat is the id of its bound JBIG2 or JPEG 2000 filter.
    static int UsesFilterDllFormat(const CQORImg& image);
    // Refuses what no page can show of the bound image (CheckPdfImageSubformat and
    // CheckPdfImageCoding, with its format defaults' rules).
    void CheckCompression();

    // ---- Raw image streams: write operations append to target ---------------------
    // The bound image as a complete file of format, saved as the container saves it
    // to memory (CQORImg::SaveToMemory): what the format has a place for of its
    // transparency is written, what it has none for named in a warning
    // (image/save_contents.h); format defaults applied when the image's
    // AutoFormatDefaults is on.
    void WriteEncodedImage(CDataSource& target, int format);
    // The bound image's colour samples coded as format, for a PDF stream: its
    // transparency, which a PDF image carries as a soft mask of its own, is left
    // out without a word. Format defaults as above.
    void WriteEncodedSamples(CDataSource& target, int format);
    void WriteJpegData(CDataSource& target) { WriteEncodedSamples(target, qorImgFormatJpeg); }
    void WriteImageAsFormat(CDataSource& target, int format) { WriteEncodedSamples(target, format); }
    // PackBits rows of the pixel memory, each row coded on its own.
    void WritePackBitsData(CDataSource& target);
    // The compressed strips of the bound image written as TIFF with its TIFF
    // settings, back to back, bits most significant first. A 1-bit image is first
    // made min-is-white (its bits inverted and its palette white, black when entry
    // 0 was the darker). The second argument is not used.
    void WriteTiffStripData(CDataSource& target, int unused);
    void WriteCcittData(CDataSource& target) { WriteTiffStripData(target, 0); }
    void WriteLzwFlateData(CDataSource& target) { WriteTiffStripData(target, 1); }
    // The data of the IDAT chunks of the bound image written as PNG, in file order.
    // "PNG IDAT chunk sequence broken" when another chunk interrupts them.
    void WritePngIdatData(CDataSource& target);

    // ---- Raw image streams: decode operations ---------------------------------------
    // out receives the raw pixel bytes (rows top-down, width in bytes each). These
    // replace the bound image's content: DecodeEncodedImage leaves the decoded
    // picture in it, the others clear it at the end.
    // Decodes a complete file of format; width, height and bits are not used.
    void DecodeEncodedImage(int width, int height, int bits, int format, const CArraySimple<unsigned char>& encoded,
                            CArraySimple<unsigned char>& out);
    void DecodeJpegData(int width, int height, int bits, const CArraySimple<unsigned char>& encoded,
                        CArraySimple<unsigned char>& out) {
        DecodeEncodedImage(width, height, bits, qorImgFormatJpeg, encoded, out);
    }
    void DecodeImageStream(int width, int height, int bits, int format, const CArraySimple<unsigned char>& encoded,
                           CArraySimple<unsigned char>& out) {
        DecodeEncodedImage(width, height, bits, format, encoded, out);
    }
    // Decodes data compressed with a TIFF compression (one strip of a width x
    // height picture of bits per pixel). Empty data: nothing happens. A picture
    // larger than the data can describe is refused before it is made (code 11).
    void DecodeTiffCompressedData(int width, int height, int bits, int compression,
                                  const CArraySimple<unsigned char>& encoded, CArraySimple<unsigned char>& out);
    // K < 0 Group 4, K = 0 Group 3 one-dimensional, K > 0 Group 3 two-dimensional.
    void DecodeCcittData(int width, int height, int bits, int k, const CArraySimple<unsigned char>& encoded,
                         CArraySimple<unsigned char>& out);
    // LZW and Deflate data of rows without a predictor, unless the caller asks for
    // the TIFF predictor (2), which is then undone on the rows (8- and 24-bit
    // pictures; 1-bit rows never carry one). The bound image's own TIFF predictor
    // setting plays no part.
    void DecodeLzwData(int width, int height, int bits, const CArraySimple<unsigned char>& encoded,
                       CArraySimple<unsigned char>& out, int predictor = 1);
    void DecodeFlateData(int width, int height, int bits, const CArraySimple<unsigned char>& encoded,
                         CArraySimple<unsigned char>& out, int predictor = 1);
    // A zlib stream of rows that each begin with a PNG filter byte (PDF's PNG
    // predictors 10 to 15); the bound image's PngColorType must describe the data.
    void DecodePngPredictorData(int width, int height, int bits, int predictor,
                                const CArraySimple<unsigned char>& encoded, CArraySimple<unsigned char>& out);

private:
    void DecodeRowsOf(int width, int height, int bits, int compression, int predictor,
                      const CArraySimple<unsigned char>& encoded, CArraySimple<unsigned char>& out);

    // ---- Pieces of the document (the target and object table of WriteDocument) ----
    void WriteInfo();
    void WriteCatalog();
    void WritePages(int count);
    void RewritePagesKids();
    void WritePage(int page, int64_t pageObject);
    void WriteContents(int64_t width, int64_t height, int page);
    void WriteProcSet();
    void WriteImageXObject(int page, int64_t pageObject);
    void WriteLengthObject(int64_t length);
    void WriteColorSpace(int64_t pageObject);
    void WritePaletteStream(int64_t pageObject);
    void WriteSoftMask();
    // Decides where the current page's profile stream is: a stream of the same
    // profile written for an earlier page, or a new one after the colour space.
    void PlaceProfile(int64_t pageObject);
    void WriteIccProfile();
    // device, or the ICC-based space of the current page's profile.
    std::string BaseSpace(const char* device) const;
    bool HasPaletteStream() const;
    static CPdfImageRules RulesFor(const CQORImg& image);

    // Starts the next object: records its offset and writes its header line.
    int64_t BeginObject();
    void Put(const std::string& text);
    void PutFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // One document's state.
    CDataSource* target_ = nullptr;
    std::vector<int64_t> offsets_;      // entry k: offset of object k + 1
    std::vector<int64_t> pageObjects_;  // object numbers of the Page objects
    int64_t kidsOffset_ = 0;            // where the page tree's Kids are rewritten
    int kidsWidth_ = 4;                 // digits of one Kids entry
    int pageCount_ = 0;
    int currentPage_ = 0;
    // The current page's image, coded before its objects are written.
    CPdfImage coded_;
    // The profile streams written, each with its object number: pages of one
    // profile share its stream.
    std::vector<std::pair<std::vector<unsigned char>, int64_t>> profiles_;
    int64_t iccObject_ = 0;  // the current page's profile stream, 0 for none
    bool iccNew_ = false;    // written on the current page
};

}  // namespace QOR
