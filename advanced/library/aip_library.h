#pragma once
// The advanced image processing library, QORAIPAP50.DLL: our own shared library
// behind the exports of foundation/aip_exports.h. It is self-contained (the C++
// standard library only) and keeps no link to the program that loads it.
//
// Objects and images. A handle is a small index into the library's table. Each
// object holds one image: either caller memory attached without copying
// (AttachNoFree, AttachNoFreeEx; never freed here) or memory of its own (Create).
// Layouts are the image container's: rows top-down without padding, depth codes
// 1 (packed bits, first pixel in the high bit), 8 and 9 (a byte), 16 (one 16-bit
// sample), 24 (R, G, B), 25 (R, G, B with the explicit row length of
// AttachNoFreeEx), 32 (R, G, B, A), 48 (three 16-bit samples). Attaching checks
// that the block holds every row: a block too small for the size given is refused.
//
// Errors. Every operation checks its handles, sizes, depths and row lengths
// before it touches a pixel and answers a non-zero code with a text for GetError
// ("Image sizes differ!", "Unsupported bits per pixel value!", ...). Two-image
// operations compare width, height and depth of both images as they need them.
//
// Speed. Pixel loops run over rows split between threads (std::thread) when an
// image has a megapixel or more; error diffusion (ConvertTo1Bit) and flood fill
// are sequential by nature. Weighted 3 x 3 kernels of weights none negative sum
// in 16-bit lanes; inversion and those kernels are built once more for AVX2;
// mirroring 24-bit rows and exchanging red and blue shuffle bytes with SSSE3; a
// bilinear reduction mixes each output row straight from its two source rows
// (24-bit pixels as four AVX2 lanes), each chosen at run time where the processor
// has it. Turns write their destination in tiles, so the source rows they read
// stay in the cache. Every such loop gives the plain loop's bytes.
// GetProcessorDetected names the sets found ("x86-64: SSE2, SSSE3, AVX2"),
// GetProcessorCodeUsed the loops chosen ("AVX2, SSSE3"; "SSE2" on a processor
// without either), GetProcessorDetails the threads that share rows ("x86-64, 2
// threads": the processors the process may run on when the library first splits
// a picture, at most 16).
//
// Meaning of the values (the library's own choices):
//  - Arithmetic on 8-bit samples saturates at 0 and 255 (16-bit samples at 65535);
//    Multiply is a x b / 255, Divide a x 255 / b (255 where b is 0), their
//    constant forms multiply and divide by the value itself; DivideConstant(0)
//    gives 255 in every sample, as Divide does where b is 0. Constants of the
//    logic forms give one byte per channel: R the low byte, then G, B, A.
//  - Scale (r, g, b, saturate): 16-bit samples are shifted left by r (grey, red),
//    g and b bits (right for negative counts), clamped at 65535 when saturate is
//    not 0. HDRScaleDown keeps the high byte of each 16-bit sample (16 -> 8 bits,
//    48 -> 24 bits).
//  - Grey levels are 0.299 R + 0.587 G + 0.114 B (+0.1, truncated), the image
//    container's. ConvertTo1Bit diffuses the error (Floyd-Steinberg) of a
//    threshold at 128 when the value is not 0, else thresholds; bit 1 is white.
//    ScaleToGray makes 1-bit images 8-bit (bit 1 -> 255) and smooths them with
//    the weights 1 2 1 / 2 8 2 / 1 2 1 over 20. GammaCorrection takes gamma x 100.
//  - Thresholds: GT clips samples above the value to it, LT below it; the Val
//    forms write the second value instead; LTValGTVal (lt, ltValue, gt, gtValue).
//  - Filter numbers: 0 box 3x3, 1 box 5x5, 2 Gaussian 3x3, 3 Gaussian 5x5,
//    4 sharpen, 5 Laplace, 6/7 Sobel horizontal/vertical, 8/9 Prewitt, 10 high
//    pass, 11 emboss, 12 median 3x3, 13 minimum 3x3, 14 maximum 3x3, 15 the smooth
//    weights above, 25 Gaussian 5x5 (the shadow's softening). Borders repeat the
//    edge pixels. FilterUserDefined (source, kernel, its element count, width,
//    height, anchor x, anchor y, divisor); Antialias is the Gaussian 3x3.
//    GetFilterBorder (number, 0) and GetFilterBorderEx (width, height, anchor x,
//    anchor y) give the border a filter reads beyond a pixel; GetRoiForFilter
//    (number, image width, image height) and GetRoiForFilterEx (kernel width,
//    kernel height, anchor x, anchor y, image width | image height << 16) the
//    size of the region whose neighbourhoods lie inside the image.
//  - Resize mode 0 bilinear, 4 nearest neighbour, both computed as the image
//    container's kernels compute them (8-bit pictures as its grey-ramp kernel:
//    each row's mix a whole level before the rows are mixed); 16- and 48-bit
//    samples are interpolated as 24-bit ones are (row mixes in doubles, the
//    vertical mix truncated). Rotate (angle in
//    degrees, mode 0 or 1, nearest neighbour) turns the source into the
//    destination, which the caller has sized from RotateBox and filled; quarter
//    turns are exact. RotateFilled (the same plus a background value, as Fill
//    takes it) gives the pixels that land outside the source that value as it
//    turns, so the caller need not fill first. Rotate, RotateCenter, Shear and WarpPerspective take 1-bit
//    pictures too (into a 1-bit destination), pixel for pixel as 8-bit ones. RotateCenter
//    (angle, centre x, centre y, mode) turns about that source point, which lands
//    at the destination's centre. Shear (x, y): (u, v) -> (u + x v, v + y u).
//    WarpPerspective takes the nine coefficients of a 3x3 matrix (row-major)
//    mapping source to destination points; WarpPerspectiveCoefficients makes them
//    from eight values, the destination corners of the source's top-left,
//    top-right, bottom-right and bottom-left pixels as x, y pairs.
//  - Fill (value): an index, a COLORREF (R in the low byte) or RGBA bytes by depth.
//    Crop copies the inclusive rectangle (outside the source: 0). Crop, CropTo
//    and Difference take no 1-bit pictures ("Unsupported bits per pixel value
//    1!"). Grayscale keeps a 32-bit picture's alpha. CropTo (x, y,
//    width, height, destination x, destination y). Border copies place the source
//    at (extra width / 2, extra height / 2). Channel images are 8-bit.
//    FloodFill (x, y, value, tolerance, eight-connected, 0). LookUpTable8Bit
//    (levels, their count, values, their count, mode): a sample at or above
//    levels[i] and below levels[i + 1] becomes values[i] (mode 0) or the straight
//    line between values[i] and values[i + 1] (mode 1); LookUpTable takes the four
//    for each of R, G and B. ErodeEx/DilateEx (mask, its element count, width,
//    height): the non-zero mask entries, anchored at the centre. An array shorter
//    than its use (a kernel or mask of fewer than width x height elements, fewer
//    values than levels) is refused with "Invalid Parameter!". AlphaOverlay
//    (first, second, 0): first over second by first's alpha;
//    AlphaOverlayWithConstant (first, alpha, second, alpha, 0): first x a1 +
//    second x a2 x (255 - a1) / 255.
//    SwapChannels (source, order, count): channel c of the result is channel
//    order[c] of the source. RGBtoBGR and RGBAtoBGRA (source, source stride,
//    destination, destination stride, width, height, flags) write rows outside
//    the object's image with the first and third byte of each pixel exchanged;
//    flags bit 0 writes them in reverse row order (top-down rows into a DIB).
