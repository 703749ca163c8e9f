#pragma once
// The JPEG 2000 filter library QORJ2K50.DLL over OpenJPEG: loads and saves JP2
// files and raw JPEG 2000 codestreams (extensions jp2, j2k, j2c, jpc) through the
// filter interface of image/filter_library.h, with its JPEG 2000 settings.
//
// Its settings (JPEG2000Settings; the image hands them over unchanged):
//   int 1: 1 lossless (reversible 5/3 wavelet, the default), 0 lossy (9/7);
//   int 2: saves to memory write a JP2 file when 1 (the default), a raw
//          codestream when 0; saves to a file go by its extension (j2k, j2c and
//          jpc: codestream; others: JP2);
//   int 4: quality of lossy saves, 1 to 100 (the default 99): the compression
//          ratio is 100 / quality;
//   the others, the doubles, the text and the record are not used.
// JPEG2000Settings2 (high dynamic range, 1 by default): a picture of three
// components deeper than 8 bits loads as 48 bits when set, as 24 otherwise.
//
// Loads give 8-bit grey (one component), 24-bit RGB (three), 32-bit RGBA (four, or
// grey and alpha) or 48-bit RGB; YCbCr pictures are turned into RGB. The picture
// has the size of its finest component: when all are subsampled, their size (as
// opj_decompress writes them), not the canvas's. Saves take 1-, 8-, 24-, 32- and
// 48-bit pictures (palettes are expanded, a grey ramp stays one component), a
// 32-bit picture's fourth byte as an alpha component. The profile given through
// SetSaveProfile is written in a JP2 file's colour box (method 2, an ICC
// profile); a raw codestream has no place for one and is written without it, and
// GetSaveProfileLeftOut then says so. A load keeps a JP2 file's profile (a colour
// box of method 2, no larger than the file) for GetLoadedProfile, unless the
// picture's YCbCr samples were turned into RGB.
//
// Before OpenJPEG sees a file, its SIZ and coding-style markers are read from the
// bytes, and it is refused when it announces more samples than its data can
// describe (16 MB always, beyond that 1024 pixels per byte), or tiles, components,
// precincts and code-blocks that would take OpenJPEG more than 16 MB and more than
// 1 KB per byte of the file, or more packets than it has bytes (beyond 4 M).
// The library keeps its settings in process-wide variables: one caller at a time.

namespace QOR {

// The library's file name, as the build puts it beside the programs.
constexpr const char* kJpeg2000FilterDllName = "QORJ2K50.DLL";

}  // namespace QOR
