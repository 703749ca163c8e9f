#pragma once
// CWMFDecoder and CWMFEncoder: Windows metafiles (plain and placeable WMF) and
// enhanced metafiles (EMF), format 93, through the metafile layer of the drawing
// stand-in.
//
// The decoder plays the metafile into a 24-bit image of the size its frame has on
// the screen (at the screen's resolution, whatever reference device an enhanced
// metafile was recorded for), on the image's metafile background colour.
// Enhanced metafiles are recognised through the source's file name or their
// bytes; a Windows metafile, read from a file or from memory, becomes an enhanced
// one with the picture extents of its placeable header, or without one the plain
// extents kPlainMetafileExtent (a 10 mm square, 38 x 38 pixels on the screen),
// which the header read answers too. Placeable bounding boxes count by their
// absolute size (a box drawn right to left is as wide as one drawn left to
// right). A metafile whose reference device has no size is refused; the render
// size is rounded from the frame (so a frame written for n pixels renders n
// pixels) and scaled down, keeping its shape, to at most kMetafileRenderSideMax
// pixels a side and MetafileRenderPixelLimit pixels: a metafile's records may
// each paint the whole picture, so the area grows with the metafile's size.
//
// The encoder writes an enhanced metafile that draws the image once, its frame
// the image's size on the screen in 0.01 mm; a failed write raises the data
// source's code 30.
//
// Errors are CTextException code 0: "Invalid file header!", "Inalid WMF file!",
// "Invalid WMF file!", "Out of memory error!", "Can't set WMF bits!" (with the
// system text), "Can't read metafile header!" (also for a reference device of no
// size or an empty frame), "Can't create metafile device context!", "Can't get
// metafile bits!".

#include <algorithm>
#include <cstdint>

#include "codecs/pic_codec.h"
#include "platform/drawing/metafile.h"

namespace QOR {

constexpr int64_t kMetafileRenderPixelsMax = int64_t{1} << 23;
constexpr int64_t kMetafileRenderPixelsAlwaysAllowed = int64_t{1} << 20;
constexpr int64_t kMetafileRenderPixelsPerByte = 4096;
constexpr int kMetafileRenderSideMax = 16384;
// The picture extents (0.01 mm) of a Windows metafile without a placeable header.
constexpr int32_t kPlainMetafileExtent = 1000;

// The largest picture an enhanced metafile of that many bytes renders.
inline int64_t MetafileRenderPixelLimit(uint64_t metafileBytes) {
    uint64_t byData = metafileBytes * kMetafileRenderPixelsPerByte;
    return static_cast<int64_t>(std::min<uint64_t>(kMetafileRenderPixelsMax,
                                                   std::max<uint64_t>(kMetafileRenderPixelsAlwaysAllowed, byData)));
}

class CWMFDecoder : public CPicDecoder {
public:
    // With info: width and height of GetMetafileSize, 24 bits per pixel. 1.
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    void DecodeImage(CDataSource& source, int* param) override;

    // The size in screen pixels from a placeable header, that of the plain extents
    // for a Windows metafile without one, else (an enhanced metafile) 0 x 0;
    // checks the metafile header's type.
    void GetMetafileSize(CDataSource& source, int* width, int* height);
    // width and height: the picture extents (0.01 mm) a Windows metafile without a
    // placeable header gets, from a file or from memory alike.
    Platform::HENHMETAFILE LoadMetafile(CDataSource& source, int width, int height);
    Platform::HENHMETAFILE LoadMetafileFromBytes(CDataSource& source, int width, int height);
    // Plays the metafile into the bound image.
    void RenderMetafile(Platform::HENHMETAFILE metafile);
};

class CWMFEncoder : public CPicEncoder {
public:
    void EncodeImage(CDataSource& target, int* written) override;
};

}  // namespace QOR
