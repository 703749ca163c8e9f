// A program over the PDF model: puts a picture on the page of a new PDF document,
// saves it, loads the file back and prints its page count and the picture's size.
//
//   example_pdf <picture> <pdf to write>
//
// The image-editing object registers the codecs and the Exif reader for its users;
// the document reaches its images through the three factories a program makes.

#include <cstdio>

#include "foundation/text_exception.h"
#include "imageedit/image_factory.h"
#include "objects/encoder_factory.h"
#include "objects/utils_factory.h"
#include "pdf/pdf_document_object.h"

using namespace QOR;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <picture> <pdf to write>\n", argv[0]);
        return 2;
    }
    try {
        CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
        CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
        CQORPtr<IQORImageFactorySp> factory = CQORImageFactorySp::Create(utils, encoder);

        CQORPtr<IQORImageEditSp> picture = factory->CreateImageEdit();
        picture->LoadFromFile(argv[1], 0);  // format 0: told by the file's content
        CQORPtr<IQORPdfDocumentSp> document = factory->CreatePdfDocument();
        document->AddImagePage(picture);
        document->SaveToFile(argv[2]);

        CQORPtr<IQORPdfDocumentSp> saved = factory->CreatePdfDocument();
        saved->LoadFromFile(argv[2]);
        std::printf("%s: pages %d, picture %d x %d\n", argv[2], saved->GetPageCount(), picture->GetWidth(),
                    picture->GetHeight());
        return 0;
    } catch (const CTextException& e) {
        std::fprintf(stderr, "error: %s\n", e.GetText());
        return 1;
    }
}
