#pragma once
// The three factories a program makes, and PDF documents made through the image
// factory.

#include <string>

#include "imageedit/image_factory.h"
#include "objects/encoder_factory.h"
#include "objects/utils_factory.h"
#include "pdf/pdf_document_object.h"

namespace QOR {

struct Factories {
    CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
    CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
    CQORPtr<IQORImageFactorySp> image = CQORImageFactorySp::Create(utils, encoder);

    CQORPtr<IQORPdfDocumentSp> NewDocument() { return image->CreatePdfDocument(); }
    CQORPtr<IQORPdfDocumentSp> Load(const std::string& path) {
        CQORPtr<IQORPdfDocumentSp> document = NewDocument();
        document->LoadFromFile(path);
        return document;
    }
};

}  // namespace QOR
