#pragma once
// The PDF subformats and TIFF compression codes that choose how an image is coded
// inside a PDF file (pdf_image_coding.h).

namespace QOR::PdfImageCodes {

constexpr int kSubformatJpeg = 4;
constexpr int kSubformatTiff = 5;

constexpr int kTiffNone = 1;
constexpr int kTiffCcittGroup3 = 3;
constexpr int kTiffCcittGroup4 = 4;
constexpr int kTiffLzw = 5;
constexpr int kTiffJpeg = 7;
constexpr int kTiffDeflate = 8;
constexpr int kTiffAdobeDeflate = 32946;
constexpr int kTiffPackBits = 32773;

}  // namespace QOR::PdfImageCodes
