#pragma once
// The filter library QORMGK50.DLL over MagickWand (ImageMagick 6): it declares the
// Magick option, so the image registers the fixed list of external formats
// (SGI, SUN raster, XPM, XWD, EPS, DPX, FITS, PALM, ...) with it as their loader
// and, where the list says so, their saver.
//
// Loads take the first frame as 24-bit RGB, or 32-bit RGBA when the picture has an
// alpha channel, with its resolution in dots per inch (0 when it has none); no
// other frame is decoded. A file
// is read by its bytes, never by its name, so a name is never taken for a command
// or another source; the format comes from the data, or from the file name's
// extension where the data has no signature. Saves choose the format by the file
// name's extension; a save to memory writes the format the library loaded last
// (MIFF before any load). 1-, 8-, 24-, 32- and 48-bit pictures are taken.
//
// Detection (IsFileFormatFromMem and ...FromFile) names the format ImageMagick
// recognised in the error buffer when it answers 1 (PNG, SGI, ...).
//
// Bounds: a file announcing more pixels than its data can describe (16 MB always,
// beyond that 1024 pixels per byte) is refused after a header read of its first
// frame; ImageMagick's pixel caches take at most 256 MB of memory (beyond that they
// go to disk, never to mapped files), and coders that would reach outside the file
// (URL, MSL, MVG, TEXT, LABEL, ...) are refused. ImageMagick's time limit is left
// unset: its clock runs from its first picture in the process and ends the process. The system's ImageMagick policy still holds: where it forbids a coder
// (Debian's forbids PostScript, EPS and PDF), those formats fail with its message.
//
// MagickSettings (five ints and a 0) are taken and not used. The library keeps
// process-wide state: one caller at a time.

namespace QOR {

constexpr const char* kMagickFilterDllName = "QORMGK50.DLL";

}  // namespace QOR
