#include "pdf/pdf_page_writer.h"

#include "foundation/text_exception.h"
#include "pdf/pdf_document.h"

namespace QOR {

CQORPdfDocumentPageWriter::CQORPdfDocumentPageWriter(IQORPdfPageWriterOwner* owner) : owner_(owner) {}

CQORPdfDocumentPageWriter::~CQORPdfDocumentPageWriter() = default;

}  // namespace QOR
