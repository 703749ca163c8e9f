#pragma once
// Documents of pages made from pictures, as a program makes them with AddImagePage,
// and the two roads from a picture to a PDF file.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "image/format_registry.h"
#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "pdf/tests/pdf_factories.h"

namespace QOR {

// Adds a page to the document showing an RGB picture of the size, of its own
// stripes, coded as LZW.
inline void AddPicturePage(Factories& f, IQORPdfDocumentSp* document, int width, int height) {
    CQORPtr<IQORImageEditSp> image = f.image->CreateImageEdit();
    image->Create(width, height, 24);
    CQORImg& pixels = image->GetImageEditCpp()->GetImage();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 3 * width; ++x) pixels.GetLine(y)[x] = static_cast<unsigned char>(x * 13 + y * 50 + width);
    }
    pixels.SetPdfSubformat(5);
    pixels.SetTiffCompression(5);
    document->AddImagePage(image);
}

// A new document of one page per size (width, height), made by AddPicturePage.
inline CQORPtr<IQORPdfDocumentSp> PicturePages(Factories& f, const std::vector<std::pair<int, int>>& sizes) {
    CQORPtr<IQORPdfDocumentSp> document = f.NewDocument();
    for (const auto& [width, height] : sizes) AddPicturePage(f, document, width, height);
    return document;
}

// The two roads from a picture to a PDF file.
struct PdfRoad {
    const char* label;
    std::function<void(Factories&, IQORImageEditSp*, const std::string&)> write;
};

inline const PdfRoad kPdfRoads[] = {
    {"AddImagePage",
     [](Factories& f, IQORImageEditSp* edit, const std::string& path) {
         CQORPtr<IQORPdfDocumentSp> document = f.NewDocument();
         EXPECT_EQ(document->AddImagePage(edit), 1);
         document->SaveToFile(path);
     }},
    {"PDF save", [](Factories&, IQORImageEditSp* edit, const std::string& path) { edit->SaveToFile(path, qorImgFormatPdf); }},
};

}  // namespace QOR
