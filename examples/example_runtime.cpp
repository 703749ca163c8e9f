// A program over the run-time libraries the library loads by name: a 30 x 20
// picture saved as a Windows metafile (drawn through MSVFW32.DLL) and loaded back,
// then the JPEG 2000 filter library QORJ2K50.DLL attached by name, the picture
// saved as a .jp2 and loaded back; prints each size.
//
//   example_runtime <folder to write into>
//
// Built against an installation, it finds those libraries in the installation's
// lib/tindravel/ through the run path the documented link lines give it.

#include <cstdio>
#include <string>

#include "foundation/text_exception.h"
#include "image/format_registry.h"
#include "imageedit/image_factory.h"
#include "objects/encoder_factory.h"
#include "objects/utils_factory.h"

using namespace QOR;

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
        return 0;
    } catch (const CTextException& e) {
        std::fprintf(stderr, "error: %s\n", e.GetText());
        return 1;
    }
}
