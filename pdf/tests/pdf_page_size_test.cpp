// The size of a picture's page, one rule on both roads (AddImagePage and the
// image's PDF save): the picture at its resolution and at least one point a side,
// so that every picture is drawn.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "pdf/tests/pdf_factories.h"
#include "pdf/tests/pdf_file_fixtures.h"
#include "pdf/tests/pdf_picture_pages.h"

using namespace QOR;

namespace {

// The first page's width and height in points as pdfinfo gives them; -1 without.
std::pair<double, double> PageSize(const std::string& pdf) {
    const std::string info = OutputOf("pdfinfo " + ShellQuoted(pdf) + " 2>&1");
    const size_t at = info.find("Page size:");
    double width = -1, height = -1;
    if (at == std::string::npos || std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height) != 2) {
        return {-1, -1};
    }
    return {width, height};
}

}  // namespace

// A red picture's page on both roads: its size in points, and its pixel at 72 dpi
// red. A damaged BMP's 2,000,000,000 pixels a metre (50,800,000 dpi) gave the page
// writer a page of 1e-5 pt that drew nothing, while the save drew a 1 x 1 pt page.
TEST(PdfPageSize, BothRoadsSizeAPageByOneRuleThatDrawsThePicture) {
    if (!HaveTool("pdfinfo") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler missing";
    ScratchFolder folder;
    Factories f;
    const struct {
        const char* label;
        int width, height, dpiX, dpiY;
        double pageWidth, pageHeight;
    } cases[] = {
        {"72 dpi", 40, 20, 72, 72, 40, 20},
        {"144 by 36 dpi", 40, 20, 144, 36, 20, 40},
        {"absurd resolution", 400, 200, 50800000, 50800000, 1, 1},
        {"one side absurd", 400, 200, 72, 50800000, 400, 1},
    };
    for (const auto& c : cases) {
        for (const PdfRoad& road : kPdfRoads) {
            SCOPED_TRACE(std::string(c.label) + ", " + road.label);
            CQORPtr<IQORImageEditSp> edit = f.image->CreateImageEdit();
            CQORImg& img = edit->GetImageEditCpp()->GetImage();
            ASSERT_TRUE(img.Create(c.width, c.height, 24));
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    img.GetLine(y)[3 * x] = 255;
                    img.GetLine(y)[3 * x + 1] = img.GetLine(y)[3 * x + 2] = 0;
                }
            }
            img.SetDpiX(c.dpiX);
            img.SetDpiY(c.dpiY);
            img.SetApplyFormatDefaults(0);
            img.SetPdfSubformat(5);
            img.SetTiffCompression(5);
            const std::string pdf = folder / "page.pdf";
            road.write(f, edit.Get(), pdf);
            if (HaveTool("qpdf")) EXPECT_EQ(QpdfCheck(pdf), "");
            const auto [width, height] = PageSize(pdf);
            EXPECT_NEAR(width, c.pageWidth, 0.01);
            EXPECT_NEAR(height, c.pageHeight, 0.01);
            // Red, within the rounding of a picture drawn smaller than its pixels.
            const Rgb pixel = RenderedPixel(folder, pdf, 1, 0, 0);
            EXPECT_TRUE(pixel[0] >= 250 && pixel[1] <= 5 && pixel[2] <= 5)
                << pixel[0] << " " << pixel[1] << " " << pixel[2];
        }
    }
}
