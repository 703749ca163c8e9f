#pragma once
// CJBIGDecoder and CJBIGEncoder (format 94): bi-level images as JBIG bit streams,
// through JBIG-KIT. Content detection never tries JBIG; a file is read by format id
// or extension only. Both sides work on whole streams in memory: one plane, rows
// from the top, (width + 7) / 8 bytes a row, most significant bit first, 1 black.
//
// The decoder works on its own copy of the source's bytes (a NEWLEN marker is
// applied to the copy, never to the caller's memory). A header read (detection,
// file information) reads the 20-byte header, walks the marker segments after it
// (the first NEWLEN, when the header's VLENGTH option is set or its height is
// left open, gives the height before anything is decoded; a NEWLEN above the
// header's height, or of 0, is invalid) and applies the cost rule below; only
// DecodeImage decodes the stream. A stream whose height is still unknown after
// NEWLEN, or that is too short for its header, gives "Invalid Jbig data!"; a
// stream the library refuses "JBIG Decoder error (%d): '%s'"; a
// missing plane "Invalid bitplane!" (all code 0, no prefix). A stream whose
// decoding would cost more than its coded data can describe (see JbigDecodeCost)
// is refused with code 10 and a text naming the bound it meets (JbigCostRefusal)
// before anything is allocated, or, when only decoding can tell (see
// JbigDecodeCounted), stopped with code 10 once the work counted while decoding
// passes what its stripe bytes allow (CJbigStripeBytes: a comment buys nothing).
// An allocation that fails is code 10 "Out of memory!". The
// result is a 1-bit image, white (0) and black (1), 300 dots per inch. A stream
// that ends before its last row gives the rows it holds (the rest white; a layered
// stream its last complete layer) and keeps the warning "Warning in LIBJBIG:
// Unexpected end of input data stream;\n" as the image's WARNING0 property (set
// by DecodeImage; a header read does not decode, so it cannot tell).
//
// The encoder takes 1-bit images only (code 0 "Encoding JBIG: Illegal bpp value.
// Require 1bit black&white image for JBIG!"); the darker palette colour becomes
// black. A failed write raises the data source's code 30 "Error writing to file!".

#include <string>

#include "codecs/pic_codec.h"

namespace QOR {

// The fields of a stream's 20-byte header that say what decoding it costs.
constexpr uint64_t kJbigHeaderBytes = 20;
constexpr int kJbigTypicalPredictionLowest = 0x08;  // TPBON in the options byte
constexpr int kJbigTypicalPredictionDifferential = 0x10;  // TPDON
constexpr int kJbigVariableLength = 0x20;  // VLENGTH: a NEWLEN marker may lower the height
struct CJbigHeaderFields {
    uint32_t columns = 0;        // XD
    uint32_t rows = 0;           // YD (after NEWLEN)
    int differentialLayers = 0;  // D
    int planes = 0;              // P
    uint32_t stripeRows = 0;     // L0: rows of a stripe at the lowest resolution
    int options = 0;
};

// What decoding a stream costs, in pixels decoded: every pixel of every
// resolution layer the library decodes on its way up (a stream of d differential
// layers: the full picture, a quarter of it, a sixteenth, ...), for every plane,
// and kJbigRowWork more for each row of each (the library's work on a row, and the
// image's row table and 4-byte rows: a picture of a few pixels a row costs mostly
// rows). The library spends a few nanoseconds on every pixel whatever the data: a
// marker ending a stripe makes it decode the rest of the stripe from nothing, and
// with typical prediction off (or data that defeats it) nothing is skipped.
//
// The one exception is the lowest layer with typical prediction (TPBON) in stripes
// of kJbigPredictedStripeRows rows or more: a line the data leaves typical, and a
// stripe decoded from nothing, is copied from the line above, a byte for 8 pixels
// (about a hundredth of a decoded pixel). There a line is decoded only where the
// stream's data says so, and data carries over: the coder's statistics continue
// from stripe to stripe, so a few bytes in one stripe can make every later one
// decoded in full. A stream whose stripes hold any coded data beyond their end
// markers (CJbigStripeBytes::data) costs all of the layer's pixels. A blank page
// in one layer (pbmtojbg -q: A1 at 600 dpi in 332 bytes, its stripes ended by
// SDNORM or, with -r, SDRST) is all markers and costs its copies; the same header
// with data costs its pixels.
constexpr uint64_t kJbigRowWork = 32;
constexpr uint32_t kJbigPredictedStripeRows = 16;
struct CJbigCost {
    uint64_t work = 0;    // pixels decoded, as above
    uint64_t pixels = 0;  // pixels held: every layer of every plane (the library's planes; the image holds the top one)
};
// What a stream's stripes hold, as the library reads them: the coded data and the
// markers ending the stripes the header describes (SDNORM and SDRST alike). Only
// these bytes describe pixels: the header and its private prediction table, the
// marker segments that carry none (COMMENT, ATMOVE, NEWLEN) and whatever follows
// the last stripe (or an ABORT, or a marker the library refuses) are left out, so
// that a comment buys no work.
struct CJbigStripeBytes {
    uint64_t data = 0;     // coded data, stuffed bytes included, also of a last stripe cut short
    uint64_t markers = 0;  // markers ending a stripe
    uint64_t Total() const { return data + 2 * markers; }
};
// The stripe bytes of a whole stream (header first), up to the last of the
// stripes header describes (its height after NEWLEN).
CJbigStripeBytes CountJbigStripeBytes(const CJbigHeaderFields& header, const unsigned char* bytes, size_t size);
CJbigCost JbigDecodeCost(const CJbigHeaderFields& header, const CJbigStripeBytes& stripes);

// The one rule: a stream whose work passes JbigWorkAllowance (what is always
// allowed and kJbigWorkPerCodedByte for every stripe byte, CJbigStripeBytes::Total),
// or whose pixels pass kJbigPixelsAlwaysHeld and kJbigPixelsPerCodedByte for
// every stripe byte, is refused as too large for its data, before anything is
// allocated.
// - Work: the library decodes 150 to 250 M pixels a second, whatever the data,
//   so 32 Mi are always allowed (about 0.15 to 0.2 s: 22 bytes announcing 5700 x
//   5700 with typical prediction off), and 16 Ki more a byte: pages of text at
//   600 to 1200 dpi hold 1 000 to 5 000 pixels a byte, and a blank page in one
//   layer costs its copies (pbmtojbg -q's A1 at 600 dpi, 332 bytes, 35.5 M). A
//   stream with differential layers is allowed half of both: those are the
//   library's slowest pixels, twice as dear (each reads the layer below). A
//   header of a few dozen bytes then costs at most about 0.2 s, and a stream of
//   1 KB about 0.3 s. The price: blank pages without typical prediction
//   (pbmtojbg -p 0) are refused from A3 at 300 dpi (428 bytes, 23.5 M pixels
//   decoded in five layers) on.
// - What is held: the library's planes and the image, about a byte for every 4
//   pixels. Real pages set it: pbmtojbg codes a stripe of 128 rows of the full
//   picture in each layer, and a blank stripe as its marker alone, so blank pages
//   describe 140 000 to 170 000 pixels a byte, from A0 at 300 dpi (1.3 KB) and
//   11000 x 11000 (1 KB) to A1 at 600 dpi (14043 x 19866 in 2.2 KB, covered with
//   10 % to spare). A predicted blank page in one layer costs little work but
//   holds its pixels: up to 256 Mi pixels (A1 at 600 dpi) are always allowed,
//   about 80 MB; pbmtojbg -q's A0 at 600 dpi (460 bytes, 558 M pixels) is refused.
// - The price of real blank pages is what they hold: a stream of a few hundred
//   bytes may hold what such a page holds (up to about 80 MB), and one of 2 or 3
//   KB what A0 at 600 dpi holds (about 160 MB), and decoding them, blank or not,
//   touches all of it. A 3 KB stream announcing 1000000 x 600 is refused.
constexpr uint64_t kJbigWorkAlwaysAllowed = uint64_t{32} << 20;
constexpr uint64_t kJbigWorkPerCodedByte = uint64_t{16} << 10;
constexpr uint64_t kJbigPixelsAlwaysHeld = uint64_t{256} << 20;
constexpr uint64_t kJbigPixelsPerCodedByte = uint64_t{160} << 10;
// Why the rule refuses a stream, naming the bound it meets, or "" when it is
// allowed: "Decoding JBIG: its planes would hold <n> M pixels, more than the <m> M
// its <b> stripe bytes allow!" (the pixels held, checked first) or "Decoding JBIG:
// decoding it would take <n> M pixels of work, more than the <m> M its <b> stripe
// bytes allow!" (millions, to a tenth).
std::string JbigCostRefusal(const CJbigHeaderFields& header, const CJbigCost& cost, uint64_t stripeBytes);
// The work the rule allows a stream of the header's layers for stripeBytes.
uint64_t JbigWorkAllowance(const CJbigHeaderFields& header, uint64_t stripeBytes);

// A stream with differential layers and typical prediction for them (TPDON), past
// the work always allowed but within what may be held, is decoded with its work
// counted as it goes, whether or not it passes that rule's work: blank pages in
// many layers (pbmtojbg -d 8: A1 at 600 dpi in 730 bytes) cost the library little,
// and the same header over nothing but its markers, or with two random bytes
// before each, several times as much, so only the decoding can tell them apart.
// Without TPDON every pixel is decoded whatever the data, so the rule's count is
// already what decoding costs.
// - The stream is given to the library a stripe at a time (up to and including
//   each marker ending a stripe, SDNORM or SDRST, as the library reads them).
//   Before each piece, the stripe it ends is checked as if every pixel were
//   decoded; the piece is refused (code 10, "Decoding JBIG: its next stripe would
//   take the work counted to <n> M pixels, more than the <m> M its <b> stripe
//   bytes allow!") when that would pass kJbigCountedWorkAlwaysAllowed and
//   kJbigCountedWorkPerCodedByte for every stripe byte given so far. Once the
//   stripe is done it is charged what it cost.
// - In a differential layer, a line pair the coder decides typical decodes only
//   the pixels whose 3 x 3 neighbourhood in the layer below is not of one colour
//   (4 for every such pixel below) and kJbigRowWork a row; any other pair costs
//   all its pixels. Where the layer below is of one colour across the stripe, the
//   coder decides nothing else until a pair is not typical, so those decisions
//   are read before the stripe is decoded, on a copy of its coder, from the
//   stripe's own bytes up to its first marker (then zeros), by the library's own
//   arithmetic decoder: the count is exact for a stripe of coded data alone (a
//   segment inside a stripe ends what the copy reads; the charge is corrected
//   once the stripe is decoded). A stripe after SDRST starts from a reset
//   coder (and takes the row above it as white); after SDNORM from the statistics
//   the stripe before left. Elsewhere, a stripe that is nothing but its marker,
//   whose coder begins it settled on "typical" (a state in which zeros can only
//   ever decide that, whatever the other decisions), keeps every pair typical.
//   Any other stripe costs all its pixels.
// - What typical lines cost beside that (a few nanoseconds a pixel) is bounded by
//   the pixels held.
// - Real pages decoded this way are charged little: blank pages in many layers
//   (A1 at 600 dpi in 730 bytes, A0 at 600 dpi in 3.1 KB) a few M pixels, pages
//   of text up to 5 000 a byte. The allowance is therefore a quarter of the
//   header's rule for streams with differential layers, so that a stream that
//   only decoding can tell is hostile is stopped soon: one of 1 to 1.5 KB within
//   about 0.3 s, most of it the planes of the page it announces. The price: a
//   page in a single stripe a layer is charged each stripe holding data whole
//   before it is decoded, so a 1200-dpi page blank but for one line (pbmtojbg -d
//   14: 5 KB, a top stripe of 135 M pixels) is stopped.
constexpr uint64_t kJbigCountedWorkAlwaysAllowed = uint64_t{8} << 20;
constexpr uint64_t kJbigCountedWorkPerCodedByte = uint64_t{4} << 10;
bool JbigDecodeCounted(const CJbigHeaderFields& header, const CJbigCost& cost, uint64_t stripeBytes);
// Pixels of a bit plane (rows of rowBytes bytes, width pixels, height rows) in
// rows [first, end) whose 3 x 3 neighbourhood holds both colours, pixels beyond
// the picture's sides counted as white, and with whiteAbove the row above first
// too (as the library reads a stripe after SDRST). The count stops after the
// first row that takes it past stopAbove.
uint64_t CountJbigMixedNeighbourhoods(const unsigned char* plane, size_t rowBytes, uint32_t width, uint32_t height,
                                      uint32_t first, uint32_t end, bool whiteAbove = false,
                                      uint64_t stopAbove = UINT64_MAX);

class CJBIGDecoder : public CPicDecoder {
public:
    // With info: width, height, 1 bit, 300 x 300 dots per inch. 1. The working
    // bytes: the library's planes.
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    // Writes 1 through param.
    void DecodeImage(CDataSource& source, int* param) override;
};

class CJBIGEncoder : public CPicEncoder {
public:
    // *written receives the target's size.
    void EncodeImage(CDataSource& target, int* written) override;
};

}  // namespace QOR
