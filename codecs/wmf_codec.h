#pragma once
// CWMFDecoder and CWMFEncoder: Windows metafiles (plain and placeable WMF) and
// enhanced metafiles (EMF), format 93, through the metafile layer of the drawing
// stand-in.
//
// The decoder plays the metafile into a 24-bit image of the size its frame has on
// the screen, on the image's metafile background colour. Enhanced metafiles are
// recognised through the source's file name; a Windows metafile, read from a file
// or from memory, becomes an enhanced one with the picture extents of its
// placeable header, or those given. Placeable bounding boxes count by their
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

    // The size in screen pixels from a placeable header, else 0 x 0; checks the
    // metafile header's type.
    void GetMetafileSize(CDataSource& source, int* width, int* height);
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
