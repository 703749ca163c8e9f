#include "codecs/jbig_codec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "codecs/byte_order.h"
#include "codecs/srgb_conversion.h"
#include "foundation/text_exception.h"
#include "platform/global_memory.h"

namespace QOR {

namespace {

constexpr char kInvalidData[] = "Invalid Jbig data!";
constexpr int kDotsPerInch = 300;
// The header: DL, D, P, a reserved byte, XD, YD, L0 (four bytes each, most
// significant first), MX, MY, order and options.
constexpr size_t kHeaderBytes = kJbigHeaderBytes;
constexpr uint32_t kHeightUnknown = 0xFFFFFFFFu;
// Older writers put this in the header when the height was not known yet.
constexpr uint32_t kLegacyHeightUnknown = 65535;

// A count times a plane count, or UINT64_MAX past what 64 bits hold (sizes of 2^31
// in 255 planes).
uint64_t TimesPlanes(uint64_t count, int planes) {
    const uint64_t times = static_cast<uint64_t>(std::max(planes, 1));
    return count > UINT64_MAX / times ? UINT64_MAX : count * times;
}

constexpr unsigned char kMarkerEscape = 0xFF;
constexpr unsigned char kMarkerStuff = 0x00;
constexpr unsigned char kMarkerNewLength = 0x05;
constexpr unsigned char kMarkerAtMove = 0x06;
constexpr unsigned char kMarkerComment = 0x07;
constexpr unsigned char kMarkerStripeNormal = 0x02;
constexpr unsigned char kMarkerStripeReset = 0x03;
// Options DPON, DPPRIV and DPLAST: with the first two alone, the header is
// followed by the stream's own deterministic-prediction table.
constexpr int kPredictionTableOptions = JBG_DPON | JBG_DPPRIV | JBG_DPLAST;
constexpr int kPrivatePredictionTable = JBG_DPON | JBG_DPPRIV;
constexpr size_t kPredictionTableBytes = 1728;

// Reads a stream after its header (and private prediction table) the way the
// library does: coded data and stuffed escapes go to the stripe's coder, a
// marker SDNORM or SDRST ends the stripe, COMMENT, ATMOVE and NEWLEN segments are
// skipped, and ABORT (or any other marker) or a segment cut short ends what is
// read.
class CJbigSegmentWalker {
public:
    CJbigSegmentWalker(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {
        at_ = kHeaderBytes;
        if (size_ >= kHeaderBytes && (bytes_[19] & kPredictionTableOptions) == kPrivatePredictionTable) {
            at_ += kPredictionTableBytes;
        }
        stopped_ = at_ >= size_;
    }

    // Reads on to just past the next marker ending a stripe; false where the
    // stream ends first (its last coded bytes then counted) or reading stops.
    bool NextStripe() {
        stripeData_ = 0;
        dataStart_ = SIZE_MAX;
        while (!stopped_ && at_ < size_) {
            if (bytes_[at_] != kMarkerEscape) {
                const auto* escape = static_cast<const unsigned char*>(memchr(bytes_ + at_, kMarkerEscape, size_ - at_));
                TakeData(escape != nullptr ? static_cast<size_t>(escape - bytes_) : size_);
                continue;
            }
            if (at_ + 1 >= size_) break;
            const unsigned char code = bytes_[at_ + 1];
            if (code == kMarkerStuff) {
                TakeData(at_ + 2);
            } else if (code == kMarkerStripeNormal || code == kMarkerStripeReset) {
                if (dataStart_ == SIZE_MAX) dataStart_ = at_;
                at_ += 2;
                lastStripeData_ = stripeData_;
                bytes.data += stripeData_;
                ++bytes.markers;
                return true;
            } else if (code == kMarkerNewLength && at_ + 6 <= size_) {
                if (!sawNewLength) newLength = GetBigEndian32(bytes_ + at_ + 2);
                sawNewLength = true;
                at_ += 6;
            } else if (code == kMarkerAtMove && at_ + 8 <= size_) {
                at_ += 8;
            } else if (code == kMarkerComment && at_ + 6 <= size_) {
                const uint64_t length = GetBigEndian32(bytes_ + at_ + 2);
                at_ = length > size_ - at_ - 6 ? size_ : at_ + 6 + static_cast<size_t>(length);
            } else {
                stopped_ = true;
            }
        }
        bytes.data += stripeData_;
        stripeData_ = 0;
        return false;
    }

    size_t Position() const { return at_; }
    // The last stripe read: where its coded data begins (its end marker when it
    // has none), and how many bytes of data it holds.
    size_t DataStart() const { return dataStart_; }
    uint64_t StripeData() const { return lastStripeData_; }

    CJbigStripeBytes bytes;      // read so far
    uint32_t newLength = 0;      // the height of the first NEWLEN read, or 0
    bool sawNewLength = false;

private:
    void TakeData(size_t end) {
        if (dataStart_ == SIZE_MAX) dataStart_ = at_;
        stripeData_ += end - at_;
        at_ = end;
    }

    const unsigned char* bytes_;
    size_t size_;
    size_t at_ = 0;
    size_t dataStart_ = SIZE_MAX;
    uint64_t stripeData_ = 0;
    uint64_t lastStripeData_ = 0;
    bool stopped_ = false;
};

// The stripes of every layer and plane the header describes.
uint64_t DescribedStripes(const CJbigHeaderFields& header) {
    uint64_t height = header.rows;
    for (int layer = 0; layer < header.differentialLayers && height > 1; ++layer) height = (height + 1) / 2;
    const uint64_t stripeRows = std::max<uint64_t>(header.stripeRows, 1);
    return TimesPlanes((height + stripeRows - 1) / stripeRows * static_cast<uint64_t>(header.differentialLayers + 1),
                       header.planes);
}

}  // namespace

CJbigStripeBytes CountJbigStripeBytes(const CJbigHeaderFields& header, const unsigned char* bytes, size_t size) {
    CJbigSegmentWalker walker(bytes, size);
    const uint64_t stripes = DescribedStripes(header);
    while (walker.bytes.markers < stripes && walker.NextStripe()) {
    }
    return walker.bytes;
}

CJbigCost JbigDecodeCost(const CJbigHeaderFields& header, const CJbigStripeBytes& stripes) {
    // The layers from the full picture down to the lowest, each half the one above.
    uint64_t width = header.columns, height = header.rows, decoded = 0, pixels = 0;
    uint64_t lowestWidth = width, lowestHeight = height;
    for (int layer = header.differentialLayers; layer >= 0 && width > 0; --layer) {
        lowestWidth = width;
        lowestHeight = height;
        pixels += width * height;
        if (layer > 0) decoded += (width + kJbigRowWork) * height;
        if (width == 1 && height == 1) break;
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
    // The lowest layer's lines are copied, a byte for 8 pixels, only in a stream
    // whose stripes are their markers alone: one byte of data can leave the coder's
    // statistics such that every later stripe decodes in full (two bytes in a
    // 35-byte stream decoded 195 megapixels).
    const bool copied = (header.options & kJbigTypicalPredictionLowest) != 0 &&
                        header.stripeRows >= kJbigPredictedStripeRows && stripes.data == 0;
    decoded += ((copied ? lowestWidth / 8 : lowestWidth) + kJbigRowWork) * lowestHeight;
    CJbigCost cost;
    cost.work = TimesPlanes(decoded, header.planes);
    cost.pixels = TimesPlanes(pixels, header.planes);
    return cost;
}

namespace {

// A stream is read into memory whole: its size is far below what would overflow.
uint64_t ForStripeBytes(uint64_t stripeBytes, uint64_t perByte) {
    return std::min<uint64_t>(stripeBytes, UINT32_MAX) * perByte;
}

// The pixels a stream's planes may hold for its stripe bytes.
uint64_t PixelsAllowance(uint64_t stripeBytes) {
    return kJbigPixelsAlwaysHeld + ForStripeBytes(stripeBytes, kJbigPixelsPerCodedByte);
}

bool PixelsAllowed(const CJbigCost& cost, uint64_t stripeBytes) { return cost.pixels <= PixelsAllowance(stripeBytes); }

// "Decoding JBIG: <what> <asked> M <unit>, more than the <allowed> M its <bytes>
// stripe bytes allow!" (millions, to a tenth).
std::string JbigRefusalText(const char* what, uint64_t asked, const char* unit, uint64_t allowed, uint64_t stripeBytes) {
    char text[256];
    snprintf(text, sizeof text, "Decoding JBIG: %s %.1f M %s, more than the %.1f M its %llu stripe bytes allow!", what,
             static_cast<double>(asked) / 1e6, unit, static_cast<double>(allowed) / 1e6,
             static_cast<unsigned long long>(stripeBytes));
    return text;
}

}  // namespace

uint64_t JbigWorkAllowance(const CJbigHeaderFields& header, uint64_t stripeBytes) {
    const uint64_t allowance = kJbigWorkAlwaysAllowed + ForStripeBytes(stripeBytes, kJbigWorkPerCodedByte);
    return header.differentialLayers > 0 ? allowance / 2 : allowance;
}

std::string JbigCostRefusal(const CJbigHeaderFields& header, const CJbigCost& cost, uint64_t stripeBytes) {
    if (!PixelsAllowed(cost, stripeBytes)) {
        return JbigRefusalText("its planes would hold", cost.pixels, "pixels", PixelsAllowance(stripeBytes), stripeBytes);
    }
    const uint64_t allowance = JbigWorkAllowance(header, stripeBytes);
    if (cost.work > allowance) return JbigRefusalText("decoding it would take", cost.work, "pixels of work", allowance, stripeBytes);
    return {};
}

bool JbigDecodeCounted(const CJbigHeaderFields& header, const CJbigCost& cost, uint64_t stripeBytes) {
    return header.differentialLayers > 0 && (header.options & kJbigTypicalPredictionDifferential) != 0 &&
           cost.work > JbigWorkAllowance(header, 0) && PixelsAllowed(cost, stripeBytes);
}

uint64_t CountJbigMixedNeighbourhoods(const unsigned char* plane, size_t rowBytes, uint32_t width, uint32_t height,
                                      uint32_t first, uint32_t end, bool whiteAbove, uint64_t stopAbove) {
    if (width == 0 || rowBytes == 0) return 0;
    const size_t lastByte = (static_cast<size_t>(width) - 1) / 8;
    const unsigned lastMask = 0xFFu << (7 - (width - 1) % 8) & 0xFFu;
    // A pixel's row neighbourhood: either of its neighbours or itself black (any),
    // or all three black (all); beyond the sides white.
    auto spread = [&](const unsigned char* row, size_t i, unsigned* any, unsigned* all) {
        if (row == nullptr) {
            *all = 0;
            return;
        }
        const unsigned prev = i > 0 ? row[i - 1] : 0, next = i < lastByte ? row[i + 1] : 0;
        const unsigned self = i == lastByte ? row[i] & lastMask : row[i];
        const unsigned left = (self >> 1 | prev << 7) & 0xFFu, right = (self << 1 | next >> 7) & 0xFFu;
        *any |= self | left | right;
        *all &= self & left & right;
    };
    // Rows of white alone (or none) around a row of white alone hold no mixed
    // neighbourhood: blank pages are mostly such rows.
    auto white = [&](const unsigned char* row) {
        if (row == nullptr) return true;
        unsigned black = row[lastByte] & lastMask;
        for (size_t i = 0; i < lastByte; ++i) black |= row[i];
        return black == 0;
    };
    uint64_t mixed = 0;
    bool rowWhite = false, belowWhite = false;
    for (uint32_t y = first; y < end && y < height; ++y) {
        const unsigned char* above = y > 0 && !(whiteAbove && y == first) ? plane + (y - 1) * rowBytes : nullptr;
        const unsigned char* row = plane + y * rowBytes;
        const unsigned char* below = y + 1 < height ? plane + (y + 1) * rowBytes : nullptr;
        const bool aboveWhite = y == first ? white(above) : rowWhite;
        rowWhite = y == first ? white(row) : belowWhite;
        belowWhite = white(below);
        if (aboveWhite && rowWhite && belowWhite) continue;
        for (size_t i = 0; i <= lastByte; ++i) {
            unsigned any = 0, all = 0xFF;
            spread(above, i, &any, &all);
            spread(row, i, &any, &all);
            spread(below, i, &any, &all);
            unsigned both = any & ~all;
            if (i == lastByte) both &= lastMask;
            mixed += static_cast<uint64_t>(__builtin_popcount(both));
        }
        if (mixed > stopAbove) break;
    }
    return mixed;
}

namespace {

// The context in which a differential layer's coder decides, for each line pair,
// whether it is typical.
constexpr int kTypicalDifferentialContext = 0xC3F;
constexpr int kProbabilityStates = 113;

// For each probability state (with 0 its more probable symbol): whether a coder
// reading nothing but zero bytes decides 0 in it for good. With zeros only, the
// coder's code register stays 0, so a decision is the more probable symbol unless
// the less probable one's interval is the larger (more than a quarter of the
// renormalised interval), and a state changes only by a renormalisation after the
// more probable symbol. Settled: the state and every state those changes lead on
// to have the smaller interval. The intervals and changes are the library's own,
// read from its decoder on a state made for the purpose.
const std::array<bool, 128>& ZeroInputSettledStates() {
    static const std::array<bool, 128> settled = [] {
        std::array<unsigned long, kProbabilityStates> interval{};
        std::array<int, kProbabilityStates> next{};
        for (int state = 0; state < kProbabilityStates; ++state) {
            jbg_ardec_state coder;
            memset(&coder, 0, sizeof coder);
            coder.st[0] = static_cast<unsigned char>(state);
            coder.a = 0xFFFF;  // no renormalisation: the interval is what is taken off
            arith_decode(&coder, 0);
            interval[static_cast<size_t>(state)] = 0xFFFF - coder.a;
            memset(&coder, 0, sizeof coder);
            coder.st[0] = static_cast<unsigned char>(state);
            coder.a = 0x8000;  // the smallest interval: the decision renormalises
            arith_decode(&coder, 0);
            next[static_cast<size_t>(state)] = coder.st[0] & 0x7F;
        }
        std::array<bool, 128> result{};
        for (int state = 0; state < kProbabilityStates; ++state) {
            bool settles = true;
            int at = state;
            for (int step = 0; step <= kProbabilityStates && settles; ++step) {
                settles = interval[static_cast<size_t>(at)] <= 0x4000;
                const int following = next[static_cast<size_t>(at)];
                if (following == at || following >= kProbabilityStates) break;
                at = following;
            }
            result[static_cast<size_t>(state)] = settles;
        }
        return result;
    }();
    return settled;
}

[[noreturn]] void ThrowLibraryError(int result) {
    char text[512];
    snprintf(text, sizeof text, "JBIG Decoder error (%d): '%s'", result, jbg_strerror(result));
    ThrowTextException(text);
}

// JBIG-KIT's decoder state over a private copy of the stream.
class CJBIGDecodeState {
public:
    CJBIGDecodeState() { Reset(); }
    ~CJBIGDecodeState() { jbg_dec_free(&state_); }
    CJBIGDecodeState(const CJBIGDecodeState&) = delete;
    CJBIGDecodeState& operator=(const CJBIGDecodeState&) = delete;

    // Reads everything from the source's position and checks the header (the height
    // from a NEWLEN marker when the header leaves it open) and what decoding the
    // stream would cost; nothing is decoded.
    void ReadStream(CDataSource& source, int* width, int* height) {
        const int left = source.GetSize() - source.Tell();
        bytes_.resize(left > 0 ? static_cast<size_t>(left) : 0);
        if (!bytes_.empty()) bytes_.resize(static_cast<size_t>(source.Read(bytes_.data(), bytes_.size())));
        ParseHeader(width, height);
    }

    // Decodes the stream read; *width and *height as the library found them.
    void Decode(int* width, int* height) {
        Reset();
        jbg_dec_maxsize(&state_, header_.columns, header_.rows);
        // The header alone first: the library then holds its planes, which are
        // cleared, so that rows a short stream never reaches are white.
        size_t used = 0;
        int result = jbg_dec_in(&state_, bytes_.data(), kHeaderBytes, &used);
        if (result == JBG_EAGAIN) {
            if (bytes_.size() == kHeaderBytes) ThrowTextException(kInvalidData);
            ClearPlanes();
            result = counted_ ? DecodeCounted()
                              : jbg_dec_in(&state_, bytes_.data() + kHeaderBytes, bytes_.size() - kHeaderBytes, &used);
        }
        // A stream cut short gives what was decoded of it, with a warning; after
        // any other failure the library's state may not hold a plane at all.
        if (result != JBG_EOK && result != JBG_EAGAIN) ThrowLibraryError(result);
        complete_ = result == JBG_EOK;
        *width = GetWidth();
        *height = GetHeight();
        if (*width <= 0 || *height <= 0) ThrowTextException(kInvalidData);
    }

    int GetWidth() const { return static_cast<int>(jbg_dec_getwidth(&state_)); }
    int GetHeight() const { return static_cast<int>(jbg_dec_getheight(&state_)); }
    const unsigned char* GetPlane() const {
        const unsigned char* plane = jbg_dec_getimage(&state_, 0);
        if (plane == nullptr) ThrowTextException("Invalid bitplane!");
        return plane;
    }
    size_t GetPlaneSize() const { return jbg_dec_getsize(&state_); }
    // Whether the stream decoded ran to its end (not cut short before its last row).
    bool IsComplete() const { return complete_; }
    // The library's planes for the stream read: each layer it decodes, for every plane.
    uint64_t GetLibraryBytes() const { return cost_.pixels / 8; }

private:
    // A stripe of one layer of one plane, as the library's loop counters name it.
    struct CStripe {
        uint64_t index = 0;  // in the stream's order
        unsigned long stripe = 0;
        int layer = 0;
        int plane = 0;
    };

    // Gives the library the stream after its header a stripe at a time and counts
    // what each stripe cost (see JbigDecodeCounted), refusing a piece whose stripe
    // could take the work past what the stripe bytes given so far allow. The
    // library's last result.
    int DecodeCounted() {
        uint64_t charged = 0;
        size_t at = kHeaderBytes;
        CJbigSegmentWalker walker(bytes_.data(), bytes_.size());
        int result = JBG_EAGAIN;
        while (at < bytes_.size() && result == JBG_EAGAIN) {
            const bool ends = walker.NextStripe();
            const size_t end = ends ? walker.Position() : bytes_.size();
            const CStripe stripe = CurrentStripe();
            const uint64_t full = StripeWork(stripe);
            const uint64_t allowed =
                kJbigCountedWorkAlwaysAllowed + ForStripeBytes(walker.bytes.Total(), kJbigCountedWorkPerCodedByte);
            if (charged + full > allowed) {
                const std::string text = JbigRefusalText("its next stripe would take the work counted to", charged + full,
                                                         "pixels", allowed, walker.bytes.Total());
                ThrowDecoderError(kCodecErrorOutOfMemory, text.c_str());
            }
            // Known before the stripe is decoded: the layer below is whole by then.
            const uint64_t work = ends ? PredictedWork(stripe, walker, full) : full;
            size_t used = 0;
            result = jbg_dec_in(&state_, bytes_.data() + at, end - at, &used);
            at = end;
            if (result == JBG_EOK || CurrentStripe().index != stripe.index) charged += work;
        }
        return result;
    }

    // The stripe the library decodes next. The order byte's bits (SEQ, ILEAVE,
    // SMID) nest the loops over stripes, layers and planes; the library rejects
    // the other combinations before any stripe.
    CStripe CurrentStripe() const {
        // For each order: where stripe, layer and plane stand among the counters,
        // outermost first.
        static constexpr int kPosition[8][3] = {{2, 1, 0}, {0, 1, 2}, {2, 0, 1}, {1, 0, 2},
                                                {0, 2, 1}, {1, 2, 0}, {0, 1, 2}, {0, 1, 2}};
        const int* position = kPosition[state_.order & 7];
        CStripe stripe;
        stripe.stripe = state_.ii[position[0]];
        stripe.layer = static_cast<int>(state_.ii[position[1]]) - state_.dl;
        stripe.plane = static_cast<int>(state_.ii[position[2]]);
        uint64_t sizes[3] = {0, 0, 0};
        sizes[position[0]] = state_.stripes;
        sizes[position[1]] = static_cast<uint64_t>(state_.d - state_.dl + 1);
        sizes[position[2]] = static_cast<uint64_t>(state_.planes);
        const uint64_t values[3] = {stripe.stripe, static_cast<uint64_t>(stripe.layer), static_cast<uint64_t>(stripe.plane)};
        uint64_t counters[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) counters[position[i]] = values[i];
        stripe.index = (counters[0] * sizes[1] + counters[1]) * sizes[2] + counters[2];
        return stripe;
    }

    unsigned long LayerWidth(int layer) const { return jbg_ceil_half(state_.xd, state_.d - layer); }
    unsigned long LayerHeight(int layer) const { return jbg_ceil_half(state_.yd, state_.d - layer); }
    unsigned long StripeRows(int layer) const { return state_.l0 << layer; }
    // The rows of a stripe in its layer (the last stripe may hold fewer).
    uint64_t RowsOf(const CStripe& stripe) const {
        const uint64_t first = static_cast<uint64_t>(stripe.stripe) * StripeRows(stripe.layer);
        const uint64_t height = LayerHeight(stripe.layer);
        return first >= height ? 0 : std::min<uint64_t>(StripeRows(stripe.layer), height - first);
    }
    // A stripe's work with every pixel decoded.
    uint64_t StripeWork(const CStripe& stripe) const {
        if (stripe.layer < 0 || stripe.layer > state_.d - state_.dl || stripe.plane >= state_.planes) return 0;
        return RowsOf(stripe) * (LayerWidth(stripe.layer) + kJbigRowWork);
    }

    // What a stripe about to be decoded costs (full: every pixel decoded). In a
    // differential layer with typical prediction, a line pair the coder decides
    // typical decodes only the pixels beside a 3 x 3 neighbourhood of both colours
    // in the layer below (4 each) and kJbigRowWork a row; any other pair costs all
    // its pixels.
    // - Below a stretch of one colour the coder decides nothing but "typical or
    //   not" until a pair is not typical: those decisions are read on a copy of the
    //   coder from the stripe's own bytes, by the library's arithmetic decoder,
    //   exactly as the library will read them. After SDRST the coder starts reset;
    //   after SDNORM with the statistics the stripe before left.
    // - Elsewhere only a stripe that is its marker alone, whose coder starts
    //   settled on "typical" (a state in which zeros can decide nothing else,
    //   whatever the other decisions), is known to keep every pair typical.
    uint64_t PredictedWork(const CStripe& stripe, const CJbigSegmentWalker& walker, uint64_t full) const {
        if (stripe.layer <= 0 || stripe.layer > state_.d - state_.dl || stripe.plane >= state_.planes ||
            (state_.options & kJbigTypicalPredictionDifferential) == 0) {
            return full;
        }
        const uint64_t rows = RowsOf(stripe), pairs = (rows + 1) / 2;
        const unsigned long lowerWidth = LayerWidth(stripe.layer - 1), lowerHeight = LayerHeight(stripe.layer - 1);
        const uint64_t first = static_cast<uint64_t>(stripe.stripe) * StripeRows(stripe.layer) / 2;
        const unsigned char* lower = state_.lhp[(stripe.layer - 1 + state_.dl) & 1][stripe.plane];
        // After SDRST the library takes the row above the stripe's as white (its
        // flag is set once a stripe of the layer has ended).
        const bool reset = stripe.stripe > 0 && state_.reset[stripe.plane][stripe.layer] != 0;
        const jbg_ardec_state& coder = state_.s[stripe.plane][stripe.layer];
        const unsigned char decisionState = coder.st[kTypicalDifferentialContext];
        const bool settled = walker.StripeData() == 0 && (decisionState & 0x80) == 0 &&
                             ZeroInputSettledStates()[decisionState & 0x7F];
        // Unless settled, whether there is any mixed neighbourhood is all that matters.
        const uint64_t mixed = CountJbigMixedNeighbourhoods(lower, (lowerWidth + 7) / 8, lowerWidth, lowerHeight,
                                                            static_cast<uint32_t>(first),
                                                            static_cast<uint32_t>(first + pairs), reset,
                                                            settled ? UINT64_MAX : 0);
        if (mixed == 0) {
            const uint64_t typicalRows = std::min(rows, 2 * TypicalPairs(coder, walker, pairs));
            return std::min(typicalRows * kJbigRowWork + (rows - typicalRows) * (LayerWidth(stripe.layer) + kJbigRowWork),
                            full);
        }
        return settled ? std::min(rows * kJbigRowWork + 4 * mixed, full) : full;
    }

    // How many of a stripe's first line pairs the coder decides typical, read on a
    // copy of its registers and typical-line statistics from the stripe's bytes:
    // its coded data up to the first marker, then zeros.
    uint64_t TypicalPairs(const jbg_ardec_state& coder, const CJbigSegmentWalker& walker, uint64_t pairs) const {
        // Only the fields the decision reads are set.
        jbg_ardec_state scratch;
        scratch.st[kTypicalDifferentialContext] = coder.st[kTypicalDifferentialContext];
        scratch.c = coder.c;
        scratch.a = coder.a;
        scratch.ct = coder.ct;
        scratch.startup = coder.startup;
        scratch.nopadding = 0;
        scratch.pscd_ptr = const_cast<unsigned char*>(bytes_.data()) + walker.DataStart();
        scratch.pscd_end = const_cast<unsigned char*>(bytes_.data()) + walker.Position();
        uint64_t typical = 0;
        while (typical < pairs && arith_decode(&scratch, kTypicalDifferentialContext) == 0) ++typical;
        return typical;
    }

    void Reset() {
        jbg_dec_free(&state_);
        memset(&state_, 0, sizeof state_);
        jbg_dec_init(&state_);
    }

    void ParseHeader(int* width, int* height) {
        if (bytes_.size() < kHeaderBytes) ThrowTextException(kInvalidData);
        uint32_t rows = GetBigEndian32(&bytes_[8]);
        if ((bytes_[19] & kJbigVariableLength) != 0 || rows == kHeightUnknown || rows == kLegacyHeightUnknown) {
            ApplyNewLen(rows);
            rows = GetBigEndian32(&bytes_[8]);
            if (rows == kHeightUnknown) ThrowTextException(kInvalidData);
        }
        const uint32_t columns = GetBigEndian32(&bytes_[4]);
        if (columns == 0 || rows == 0 || columns > 0x7FFFFFFFu || rows > 0x7FFFFFFFu) ThrowTextException(kInvalidData);
        header_.columns = columns;
        header_.rows = rows;
        header_.differentialLayers = bytes_[1];
        header_.planes = bytes_[2];
        header_.stripeRows = GetBigEndian32(&bytes_[12]);
        header_.options = bytes_[19];
        const CJbigStripeBytes stripes = CountJbigStripeBytes(header_, bytes_.data(), bytes_.size());
        stripeBytes_ = stripes.Total();
        cost_ = JbigDecodeCost(header_, stripes);
        counted_ = JbigDecodeCounted(header_, cost_, stripeBytes_);
        if (!counted_) {
            const std::string refusal = JbigCostRefusal(header_, cost_, stripeBytes_);
            if (!refusal.empty()) ThrowDecoderError(kCodecErrorOutOfMemory, refusal.c_str());
        }
        *width = static_cast<int>(columns);
        *height = static_cast<int>(rows);
    }

    // The planes as jbg_dec_in allocates them once it has read the header: for
    // each plane the full picture and, at half its size, the layer below.
    void ClearPlanes() {
        const size_t rowBytes = (state_.xd + 7) / 8, lowerRowBytes = (state_.xd + 15) / 16;
        const size_t lowerRows = (state_.yd + 1) / 2;
        for (int plane = 0; plane < state_.planes; ++plane) {
            unsigned char* full = state_.lhp[state_.d & 1] != nullptr ? state_.lhp[state_.d & 1][plane] : nullptr;
            unsigned char* lower =
                state_.lhp[(state_.d + 1) & 1] != nullptr ? state_.lhp[(state_.d + 1) & 1][plane] : nullptr;
            // Fresh memory the library has just taken: written first here.
            if (full != nullptr) {
                Platform::AdviseHugePages(full, rowBytes * state_.yd);
                memset(full, 0, rowBytes * state_.yd);
            }
            if (lower != nullptr) {
                Platform::AdviseHugePages(lower, lowerRowBytes * lowerRows);
                memset(lower, 0, lowerRowBytes * lowerRows);
            }
        }
    }

    // Takes the height of the first NEWLEN marker into the header of the copy, so
    // that the library holds planes of that height from the start; it then takes
    // the marker itself as the height it already has. A height can only shrink.
    void ApplyNewLen(uint32_t rows) {
        CJbigSegmentWalker walker(bytes_.data(), bytes_.size());
        while (!walker.sawNewLength && walker.NextStripe()) {
        }
        if (!walker.sawNewLength) return;
        if (walker.newLength > rows) ThrowTextException(kInvalidData);
        PutBigEndian32(&bytes_[8], walker.newLength);
    }

    jbg_dec_state state_{};
    std::vector<unsigned char> bytes_;
    CJbigHeaderFields header_;
    CJbigCost cost_;
    uint64_t stripeBytes_ = 0;  // CJbigStripeBytes::Total
    bool complete_ = true;
    bool counted_ = false;  // decoded with its work counted (JbigDecodeCounted)
};

void SetHeaderProperties(CQORImg* image, int width, int height) {
    image->SetPropertyText("TYPE", "Joint Bi-level Image Experts Group (JBIG)");
    image->SetPropertyLong("WIDTH", width);
    image->SetPropertyLong("HEIGHT", height);
    image->SetPropertyLong("COLORDEPTH", 1);
    char dpi[32];
    snprintf(dpi, sizeof dpi, "%d%s", kDotsPerInch, "");
    image->SetPropertyText("DPIX", dpi);
    image->SetPropertyText("DPIY", dpi);
}

// Where JBIG-KIT's output goes; a failed write is remembered and stops the
// writing, and raised once the library has returned.
struct CJBIGEncodeSink {
    jbg_enc_state state{};
    CDataSource* target = nullptr;
    bool failed = false;
};

void JbigWriteCallback(unsigned char* bytes, size_t length, void* file) {
    auto* sink = static_cast<CJBIGEncodeSink*>(file);
    if (sink == nullptr || sink->failed) return;
    if (sink->target->Write(reinterpret_cast<const char*>(bytes), static_cast<int>(length)) != 1) sink->failed = true;
}

}  // namespace

int CJBIGDecoder::ReadHeader(CDataSource& source, CImgFileInfo* info) {
    CJBIGDecodeState state;
    int width = 0, height = 0;
    state.ReadStream(source, &width, &height);
    SetHeaderProperties(GetImage(), width, height);
    SetWorkingBytes(static_cast<int64_t>(std::min<uint64_t>(state.GetLibraryBytes(), INT64_MAX)));
    if (info != nullptr) {
        *info = CImgFileInfo();
        info->width = width;
        info->height = height;
        info->bitsPerPixel = 1;
        int dpiX = 0, dpiY = 0;
        CQORImgBase::ResolutionToDpi(kDotsPerInch, kDotsPerInch, 1, dpiX, dpiY);
        info->dpiX = dpiX;
        info->dpiY = dpiY;
    }
    return 1;
}

void CJBIGDecoder::DecodeImage(CDataSource& source, int* param) {
    *param = 1;
    CJBIGDecodeState state;
    int width = 0, height = 0;
    state.ReadStream(source, &width, &height);
    state.Decode(&width, &height);
    CQORImg* image = GetImage();
    SetHeaderProperties(image, width, height);
    if (!state.IsComplete()) {
        const std::string warning = std::string("Warning in LIBJBIG: ") + jbg_strerror(JBG_EAGAIN) + ";\n";
        image->SetPropertyText("WARNING0", warning.c_str());
    }
    if (!image->Create(width, height, 1)) ThrowTextException(image->GetErrorText());
    image->GetPalette().SetWhiteBlack();
    image->SetResolution(kDotsPerInch, kDotsPerInch, 1);
    const unsigned char* plane = state.GetPlane();
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    const size_t rows = std::min(static_cast<size_t>(height), state.GetPlaneSize() / rowBytes);
    for (size_t y = 0; y < rows; ++y) memcpy(image->GetLine(static_cast<int>(y)), plane + y * rowBytes, rowBytes);
}

void CJBIGEncoder::EncodeImage(CDataSource& target, int* written) {
    CQORImg* image = GetImage();
    if (image->GetBitsPerPixel() != 1) {
        ThrowTextException("Encoding JBIG: Illegal bpp value. Require 1bit black&white image for JBIG!");
    }
    const int width = image->GetWidth(), height = image->GetHeight();
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    // JBIG's 1 is black: the rows are inverted unless palette entry 0 is the brighter.
    const bool invert = image->GetPalette().IsMinIsWhite() == 0;
    std::vector<unsigned char> bitmap(rowBytes * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        unsigned char* row = bitmap.data() + static_cast<size_t>(y) * rowBytes;
        memcpy(row, image->GetLine(y), rowBytes);
        if (invert) {
            for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<unsigned char>(~row[i]);
        }
    }

    CJBIGEncodeSink sink;
    sink.target = &target;
    unsigned char* planes[1] = {bitmap.data()};
    jbg_enc_init(&sink.state, static_cast<unsigned long>(width), static_cast<unsigned long>(height), 1, planes,
                 JbigWriteCallback, &sink);
    jbg_enc_out(&sink.state);
    jbg_enc_free(&sink.state);
    if (sink.failed) ThrowTextException(kWriteFailedCode, target.WriteErrorText());
    WarnFormatHoldsNoProfile(*image, "JBIG");
    *written = target.GetSize();
}

}  // namespace QOR
