// A program over the run-time libraries the library loads by name: a 30 x 20
// picture saved as a Windows metafile (drawn through MSVFW32.DLL) and loaded back;
// the JPEG 2000 filter library QORJ2K50.DLL attached by name, the picture saved as
// a .jp2 and loaded back; a device context of the anti-aliased drawing provider
// (QORGDPAP50.DLL); a turn and a resize with advanced processing on, and a 48-bit
// picture scaled to 8 bits a sample (QORAIPAP50.DLL); a save with the id the
// Magick library QORMGK50.DLL answers, as an SGI file by its extension, loaded
// back; the picture drawn at half opacity, blended through MSIMG32.DLL; a page
// acquired through DTWAIN32.DLL from SANE's test backend ("twain: no test
// device" where SANE lists none); the installation check's status of the
// advanced, drawing and TWAIN libraries. Prints what each gave.
//
//   example_runtime <folder to write into>
//
// Built against an installation, it finds those libraries in the installation's
// lib/tindravel/ through the run path the documented link lines give it.

#include <cstdint>
#include <cstdio>
#include <string>

#include <strings.h>

#include "foundation/text_exception.h"
#include "image/format_registry.h"
#include "image/img_drawer.h"
#include "imageedit/image_edit.h"
#include "imageedit/image_factory.h"
#include "objects/encoder_factory.h"
#include "objects/utils_factory.h"
#include "twain/image_twain.h"
#include "platform/drawing/gdi.h"

using namespace QOR;

// The status the installation check's report gives the file name when it found
// the file (a block that starts with its path), else "not found".
static std::string StatusInReport(const std::string& report, const char* name) {
    for (size_t start = 0; start < report.size();) {
        size_t end = report.find("\n\n", start);
        if (end == std::string::npos) end = report.size();
        const std::string block = report.substr(start, end - start);
        start = end + 2;
        const std::string path = block.substr(0, block.find_first_of(" \n"));
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || strcasecmp(path.c_str() + slash + 1, name) != 0) continue;
        const size_t status = block.find(" Status: ");
        return status == std::string::npos ? "?" : block.substr(status + 9, block.find('\n', status) - status - 9);
    }
    return "not found";
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder to write into>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    try {
        CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
        CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
        CQORPtr<IQORImageFactorySp> factory = CQORImageFactorySp::Create(utils, encoder);

        CQORPtr<IQORImageEditSp> picture = factory->CreateImageEdit();
        picture->Create(30, 20, 24);
        picture->SaveToFile(folder + "/picture.wmf", qorImgFormatWmf);
        CQORPtr<IQORImageEditSp> metafile = factory->CreateImageEdit();
        metafile->LoadFromFile(folder + "/picture.wmf", 0);
        std::printf("picture.wmf: %d x %d\n", metafile->GetWidth(), metafile->GetHeight());

        const int jpeg2000 = picture->AddImportExportDll("QORJ2K50.DLL", "");
        picture->SaveToFile(folder + "/picture.jp2", jpeg2000);
        CQORPtr<IQORImageEditSp> loaded = factory->CreateImageEdit();
        loaded->AddImportExportDll("QORJ2K50.DLL", "");
        loaded->LoadFromFile(folder + "/picture.jp2", 0);
        std::printf("picture.jp2: %d x %d\n", loaded->GetWidth(), loaded->GetHeight());

        // A 32-bit DIB section on a memory DC, white.
        namespace P = Platform;
        P::HDC dc = P::CreateCompatibleDC(nullptr);
        P::BITMAPINFO info{};
        info.bmiHeader = P::BITMAPINFOHEADER{40, 40, -40, 1, 32, P::BI_RGB, 0, 0, 0, 0, 0};
        void* memory = nullptr;
        P::HBITMAP bitmap = P::CreateDIBSection(dc, &info, P::DIB_RGB_COLORS, &memory, nullptr, 0);
        P::HGDIOBJ previous = P::SelectObject(dc, bitmap);
        auto* canvas = static_cast<uint32_t*>(memory);
        for (int i = 0; i < 40 * 40; ++i) canvas[i] = 0xFFFFFF;

        const auto handle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(dc));
        CQORPtr<IQORDeviceContextSp> antialiased = utils->CreateGdiPlusDeviceContext(
            static_cast<int32_t>(handle & 0xFFFFFFFFu), static_cast<int32_t>(handle >> 32), 0);
        std::printf("drawing provider: %s\n", antialiased ? "device context" : "none");

        CQORPtr<IQORImageEditSp> turned = factory->CreateImageEdit();
        turned->Create(30, 20, 24);
        turned->SetAdvancedProcessingEnabled(1);
        turned->GetImageProcessing()->Rotate(90);
        turned->GetImageProcessing()->Resize(10, 15, 1);
        std::printf("advanced: %d x %d\n", turned->GetWidth(), turned->GetHeight());
        CQORPtr<IQORImageEditSp> deep = factory->CreateImageEdit();
        deep->Create(8, 8, 48);
        deep->GetImageEditCpp()->GetImage().ScaleHdrToBits(8);
        std::printf("48-bit scaling: %d bits\n", deep->GetBitsPerPixel());

        CQORPtr<IQORImageEditSp> magick = factory->CreateImageEdit();
        magick->Create(30, 20, 24);
        const int magickId = magick->AddImportExportDll("QORMGK50.DLL", "");
        magick->SaveToFile(folder + "/picture.sgi", magickId);
        CQORPtr<IQORImageEditSp> sgi = factory->CreateImageEdit();
        sgi->AddImportExportDll("QORMGK50.DLL", "");
        sgi->LoadFromFile(folder + "/picture.sgi", 0);
        std::printf("picture.sgi: %d x %d\n", sgi->GetWidth(), sgi->GetHeight());

        // Black at half opacity over white: grey where it was drawn.
        CQORImg& image = picture->GetImageEditCpp()->GetImage();
        CQORImgDrawer& drawer = image.GetDrawer();
        drawer.drawMode = kDrawModeAlphaBlend;
        drawer.useDrawDib = 0;
        drawer.SetOpacity(50);
        drawer.Draw(dc, 0, 0, 30, 20, 0, 0, -1, -1, 0);
        std::printf("alpha blend: %06X\n", static_cast<unsigned>(canvas[5 * 40 + 5] & 0xFFFFFF));
        P::SelectObject(dc, previous);
        P::DeleteObject(bitmap);
        P::DeleteDC(dc);

        // A grey picture of 4 x 3 cm at 50 dpi from SANE's test backend, where
        // SANE lists it.
        CQORPtr<IQORImageTwainSp> scanner = factory->CreateImageTwain();
        CQORPtr<IQORTwainSp> twain = scanner->GetTwain();
        twain->Initialize();
        twain->StartTwainSession(nullptr, "");
        try {
            twain->SelectSourceByName("test:0");
        } catch (const CTextException&) {
        }
        if (twain->GetSource() == 0) {
            std::printf("twain: no test device\n");
        } else {
            twain->OpenSource();
            twain->SetResolution(50);
            twain->SetSourceUnit(DTWAIN_CENTIMETERS);
            twain->SetAcquireArea(0, 0, 0, 4, 3);
            twain->AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0);
            CQORPtr<IQORImageEditSp> page = scanner->GetAcquiredImage(0, 0);
            std::printf("twain: %d x %d\n", page->GetWidth(), page->GetHeight());
        }

        // The installation check finds the libraries the library loads by name
        // where their search finds them, and their versions in range.
        const std::string report = utils->CreateVersionCheck()->GetDllFilesReport();
        std::printf("installation check:");
        for (const char* name : {"QORAIPAP50.dll", "QORGDPAP50.dll", "DTWAIN32.dll"})
            std::printf(" %s %s", name, StatusInReport(report, name).c_str());
        std::printf("\n");
        return 0;
    } catch (const CTextException& e) {
        std::fprintf(stderr, "error: %s\n", e.GetText());
        return 1;
    }
}
