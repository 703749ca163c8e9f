#pragma once
// CGIFEncoder: 1-bit and 8-bit images as GIF89a files (format 15): one image, or
// several as the frames of one animation.
//
// Settings read from each image written: GifEncodingMethod (0 one code per pixel,
// 1 LZW, other run-length), GifTransparentIndex (-1: the transparent index the
// picture loaded with, GifTransparentIndexToSave, image/save_contents.h), GifDelay, GifDisposal,
// GifLeft, GifTop, GifLocalColorTables (later frames carry a local colour table);
// from the first image only: GifComments and GifLoopCount (1 no loop extension,
// else the loop count value - 1, 0 meaning forever). Colour tables always hold the
// 2 or 256 entries the depth calls for (palette entries beyond are dropped, missing
// ones are black). Errors (code 0) for images deeper than 8 bits, without pixels,
// or wider or higher than 65535 pixels; a failed write raises the data source's
// write error (code 30).

#include "codecs/gif_base.h"
#include "codecs/pic_codec.h"

namespace QOR {

class CGIFEncoder : public CPicEncoder, public CGIFBase {
public:
    // Screen, graphic control, comments, the image without local table, trailer.
    void EncodeImage(CDataSource& target, int* written) override;
    // All images checked first; then screen (from the first image), loop
    // extension, and per image its graphic control (and for the first the
    // comments) and its image. *written receives the target's size.
    void EncodeImages(CQORImg** images, int count, CDataSource& target, int flag, int* written) override;

private:
    static void CheckImage(const CQORImg* image);
    static void WriteScreen(CDataSource& target, const CQORImg& image);
    static void WriteLoop(CDataSource& target, const CQORImg& image);
    static void WriteGraphicControl(CDataSource& target, const CQORImg& image);
    static void WriteComments(CDataSource& target, const CQORImg& image);
    void WriteImage(CDataSource& target, const CQORImg& image, bool localTable);
};

}  // namespace QOR
