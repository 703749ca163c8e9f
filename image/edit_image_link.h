#pragma once
// The image inside an image-editing object, for the rooms below the image-editing
// library that are handed such objects (the PDF document's decoder and page
// writer). They know the object by its interfaces only; the image-editing library
// registers how to reach its image whenever it makes an object, so whoever holds
// one can ask.

namespace QOR {

class CQORImageEdit;
class CQORImg;

using ImageOfEditFunction = CQORImg& (*)(CQORImageEdit* edit);

void SetImageOfEdit(ImageOfEditFunction function);

// The image of an image-editing object (not null).
CQORImg& ImageOfEdit(CQORImageEdit* edit);

}  // namespace QOR
