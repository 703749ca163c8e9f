/*
 * Writes a 1-bit image as a header followed by its rows from the top, one write per row. The
 * palette decides once, before the loop, whether each row goes out as stored or with its bits
 * flipped.
 */
#include "codecs/wbmp_encoder.h"

#include <string>
#include <vector>

#include "codecs/wbmp_format.h"
#include "codecs/srgb_conversion.h"

namespace QOR {

void CWBMPEncoder::EncodeImage(CDataSource& target, int* written) {
    CQORImg* image = GetImage();
    if (image->GetBitsPerPixel() != 1) {
        ThrowEncoderError(kCodecErrorFormat, "Encoding WBMP: Illegal bpp value. Requires 1bit image to export!");
    }
    const int width = image->GetWidth(), height = image->GetHeight();
    std::string header;
    header += static_cast<char>(kWbmpType);
    header += '\0';  // fixed header: no extension headers
    AppendWbmpInteger(header, width);
    AppendWbmpInteger(header, height);
    target.WriteChecked(header.data(), static_cast<int>(header.size()));

    const int rowBytes = static_cast<int>(WbmpRowBytes(width));
    const bool invert = image->GetPalette().IsMinIsWhite() != 0;
    std::vector<BYTE> inverted(static_cast<size_t>(rowBytes));
    for (int y = 0; y < height; ++y) {
        const BYTE* line = image->GetLine(y);
        if (invert) {
            // Flipped in a buffer of its own so that the image stays unchanged. Whole bytes are
            // flipped, 0xA0 becoming 0x5F, which includes the unused bits after the last pixel.
            for (int i = 0; i < rowBytes; ++i) inverted[i] = static_cast<BYTE>(~line[i]);
            line = inverted.data();
        }
        target.WriteChecked(reinterpret_cast<const char*>(line), rowBytes);
        target.NotifyProgress(static_cast<double>(y) / height);
    }
    WarnFormatHoldsNoProfile(*image, "WBMP");
    *written = target.GetSize();
}

}  // namespace QOR
