#pragma once
// CPSDDecoder: Photoshop documents (format 10, "8BPS" version 1) into a CQORImg.
//
// A document is a multi-frame source: frame 0 is the composite (merged) picture,
// frames 1 to n the layers in file order, each at its own size. Colour modes
// bitmap (1-bit image), grayscale, indexed and duotone (8-bit palette images), RGB
// and CMYK (24-bit images); 1 or 8 bits per channel; raw or PackBits channels.
// Every call walks the file from the start and fills the property list with the
// header values and, for every layer, its bounds, blend settings, mask bounds,
// name and additional layer information (codecs/psd_layer_info.h).
//
// A layer frame also gets its transparency channel as the first mask and its user
// mask as the second, while the image's PsdMaskOption is not 0. The composite of a
// grayscale, RGB or CMYK document without layers, or whose layer count says so,
// gets its first extra channel as the mask; its colours (a CMYK document's
// inverted inks, 255 for none), stored blended over white where
// that alpha is partly transparent, are unblended (codecs/psd_white_matte.h) when
// every such pixel keeps the blend's rule (straight colours of other writers stay
// as stored). A document saved without its merged picture (resource 1057 says so)
// loads its blank composite with a warning naming the layers' frames. 16- and
// 32-bit documents are refused as not read.
//
// The ICC profile of image resource 1039 becomes the bytes property "ICCPROFILE"
// when it describes the samples the picture comes out as (RGB for RGB and indexed
// documents, grey for grayscale, duotone and bitmap ones); another (a CMYK profile
// of a CMYK document, which comes out as RGB) is left out with a warning. With the
// image's sRGB conversion on the picture comes out in sRGB through it
// (codecs/srgb_conversion.h).
//
// Errors: every failure leaves as "Error decoding PSD: " + the text (code 0), the
// decoder's own texts beginning "Decoder error: ".

#include <vector>

#include "codecs/pic_codec.h"
#include "foundation/string.h"

namespace QOR {

// The header of a document as read.
struct CPSDHeader {
    char signature[4] = {};
    int channels = 0;
    int version = 0;
    int rows = 0;
    int columns = 0;
    int depth = 0;
    int mode = 0;
};

// The channel table entry of a layer: its id (0 to 3 colour, -1 transparency, -2
// user mask) and the bytes of its data, compression word included.
struct CPSDChannelInfo {
    int id = 0;
    int64_t length = 0;
};

constexpr int kPsdMaxLayerChannels = 24;
// The image resource that holds the document's ICC profile.
constexpr int kPsdIccProfileResource = 1039;
// The image resource that tells the writer's version and whether the composite is
// the real merged picture (its fifth byte; 0 for a blank stand-in).
constexpr int kPsdVersionInfoResource = 1057;

struct CPSDLayerRecord {
    int width = 0, height = 0, left = 0, top = 0;
    int maskWidth = 0, maskHeight = 0, maskLeft = 0, maskTop = 0;
    int channelCount = 0;
    CPSDChannelInfo channels[kPsdMaxLayerChannels];
    char blendKey[5] = {};
    int transparency = 0;
    BYTE clipping = 0;
    BYTE visible = 0;
    BYTE flags = 0;
    char name[256] = {};
};

class CPSDDecoder : public CPicDecoder {
public:
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    // Frames: the layer count + 1.
    int GetFrameCount(CDataSource& source) override;
    // Decodes the frame of the decoder's frame index.
    void DecodeImage(CDataSource& source, int* param) override;

    // Colour modes of the header.
    enum Mode { ModeBitmap = 0, ModeGrayscale = 1, ModeIndexed = 2, ModeRgb = 3, ModeCmyk = 4, ModeDuotone = 8 };

private:
    // What one walk of the file learns.
    struct Structure {
        CPSDHeader header;
        std::vector<CPSDLayerRecord> layers;
        bool mergedAlpha = false;  // a negative layer count: the composite's first extra channel is its alpha
        bool realComposite = true;  // false: resource 1057 says the composite is a blank stand-in
        RGBQUAD palette[256] = {};
        int paletteCount = 0;
        int64_t compositePosition = -1;  // -1: the composite follows the layer section's length
    };

    void ReadFileHeader(CDataSource& source, CPSDHeader& header);
    // The walk shared by GetFrameCount and DecodeImage: header, colour mode data,
    // image resources, layer records. Leaves the source at the first layer's
    // channel data (or at the composite when there is no layer section).
    void ReadStructure(CDataSource& source, Structure& s);
    void ReadColorModeData(CDataSource& source, Structure& s);
    void ReadImageResources(CDataSource& source, Structure& s);
    // Keeps the ICC profile among the length bytes of image resources at the
    // source's position (a document of colour mode mode) and returns there; a
    // damaged resource list is passed over. Returns false when the version
    // resource says the composite is not the real merged picture.
    bool ReadResourcesOfInterest(CDataSource& source, int64_t length, int mode);
    void ReadLayerRecord(CDataSource& source, CPSDLayerRecord& layer, int index);

    // Decodes components channels of width x height (rowBytes bytes per channel
    // row) into a new block of rowBytes x height x components bytes.
    void DecodeChannels(CDataSource& source, const Structure& s, const CPSDLayerRecord* layer, int rowBytes,
                        int height, int components, CGlobalMemory& block, CGlobalMemory* alpha = nullptr);
    // Reads one channel (compression word first for layers) into component k.
    void DecodeChannel(CDataSource& source, int compression, const uint16_t* rowCounts, BYTE* out, int rowBytes,
                       int height, int components, int k, int64_t channelLength);
    // Moves to the data of channel id of the layer (from dataStart); false when the
    // layer has no such channel.
    bool SeekChannel(CDataSource& source, const CPSDLayerRecord& layer, int id, int64_t* length);
    void DecodeMasks(CDataSource& source, const CPSDLayerRecord& layer);

    int64_t dataStart_ = 0;
    int readLayerMasks_ = 1;
};

}  // namespace QOR
