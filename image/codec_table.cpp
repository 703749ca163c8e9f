/*
 * Stores the codec function pointers by format id and decides which of them the container may use.
 * Registration writes the decoder or encoder half of a row; a lookup first consults the constant
 * rules, then the row, and yields null unless both agree. A codec registered for a format whose
 * rule forbids it is therefore never handed out by the Find functions. The per-thread error text
 * and the profile hook stand beside the table and share no state with it.
 */
#include "image/codec_table.h"

#include <array>
#include <atomic>
#include <cstring>

#include "foundation/text_exception.h"

namespace QOR {

thread_local char g_DecoderErrorText[kDecoderErrorTextMax + 1];

void ClearDecoderErrorText() { g_DecoderErrorText[0] = '\0'; }

// The scan stops at the limit, so a longer text need not be terminated within it. With 1500
// characters, length becomes 1024 and the terminator lands at index 1024, the buffer's last
// element.
void SetDecoderErrorText(const char* text) {
    if (text == nullptr) text = "";
    size_t length = strnlen(text, kDecoderErrorTextMax);
    memcpy(g_DecoderErrorText, text, length);
    g_DecoderErrorText[length] = '\0';
}

// ---- Entry points ---------------------------------------------------------------------

namespace {

std::array<CCodecEntryPoints, 256>& Rows() {
    // Built on the first call, so a registration that runs during another file's static
    // initialisation still finds a constructed table. The id is the index; rows 0 and 255 stay
    // empty because RowFor refuses those ids.
    static std::array<CCodecEntryPoints, 256> rows;
    return rows;
}

CCodecEntryPoints& RowFor(qorImgFormat format) {
    if (!CCodecTable::IsValidFormat(format)) ThrowTextException("Invalid imageformat for codec!");
    return Rows()[static_cast<size_t>(format)];
}

}  // namespace

CCodecEntryPoints CCodecTable::SetDecoder(qorImgFormat format, const CCodecEntryPoints& decoder) {
    CCodecEntryPoints& row = RowFor(format);
    // Copied before the fields change, since row is a reference into the table. Only the decoder
    // fields are then assigned, so an encoder registered earlier survives and the two halves can
    // be registered in either order.
    CCodecEntryPoints old = row;
    row.decode = decoder.decode;
    row.probe = decoder.probe;
    row.readInfo = decoder.readInfo;
    row.frameCount = decoder.frameCount;
    return old;
}

CCodecEntryPoints CCodecTable::SetEncoder(qorImgFormat format, const CCodecEntryPoints& encoder) {
    CCodecEntryPoints& row = RowFor(format);
    CCodecEntryPoints old = row;
    row.encode = encoder.encode;
    row.encodeMulti = encoder.encodeMulti;
    return old;
}

// Overwrites both halves. After a SetDecoder and then a SetEncoder on one format, put the rows
// back in reverse order, or the replaced decoder returns with the second row.
void CCodecTable::Restore(qorImgFormat format, const CCodecEntryPoints& row) { RowFor(format) = row; }

const CCodecEntryPoints& CCodecTable::Get(qorImgFormat format) {
    // Static, because the function returns a reference that must outlive the call. For a valid id
    // the reference is to the live row, so later registrations show through it.
    static const CCodecEntryPoints none;
    return IsValidFormat(format) ? Rows()[static_cast<size_t>(format)] : none;
}

namespace {

std::atomic<CCodecTable::ProfileKeeper> g_ProfileKeeper{nullptr};

}  // namespace

void CCodecTable::SetProfileKeeper(ProfileKeeper keeper) { g_ProfileKeeper = keeper; }

void CCodecTable::KeepDecodedProfile(CQORImg& image, const unsigned char* profile, size_t size, const char* samples) {
    // Read once, so the pointer checked is the one called.
    const ProfileKeeper keeper = g_ProfileKeeper;
    if (keeper != nullptr && profile != nullptr && size > 0) keeper(image, profile, size, samples);
}

// ---- The container's own knowledge of the formats -------------------------------------

namespace {

// format, decodes, encodes, encodesPages, appendsPages, hasFrames, gifSwitch
constexpr CBuiltInFormatRule kRules[] = {
    {qorImgFormatBmp, true, true, false, false, false, false},
    {qorImgFormatPcx, true, true, false, false, false, false},
    {qorImgFormatJpeg, true, true, false, false, false, false},
    {qorImgFormatTiff, true, true, true, true, true, false},
    {qorImgFormatPng, true, true, false, false, false, false},
    {qorImgFormatTga, true, true, false, false, false, false},
    {qorImgFormatIco, true, false, false, false, false, false},
    {qorImgFormatCur, true, false, false, false, false, false},
    {qorImgFormatPsd, true, true, false, false, true, false},
    {qorImgFormatPdf, false, true, true, true, false, false},
    {qorImgFormatPbm, true, true, false, false, false, false},
    {qorImgFormatPgm, true, true, false, false, false, false},
    {qorImgFormatPpm, true, true, false, false, false, false},
    {qorImgFormatGif, true, true, true, false, true, true},
    {qorImgFormatWbmp, true, true, false, false, false, false},
    {qorImgFormatDcx, true, true, true, false, true, false},
    {qorImgFormatFax, true, true, true, true, true, false},
    {qorImgFormatPict, true, false, false, false, false, false},
    {qorImgFormatWmf, true, true, false, false, false, false},
    {qorImgFormatJbig, true, true, false, false, false, false},
};

// The content probes in the order they run. DIB, PDF, FAX and JBIG are never
// probed: a fax-compressed TIFF is reported as TIFF, JBIG only by its extension.
constexpr qorImgFormat kProbeOrder[] = {
    qorImgFormatPcx, qorImgFormatJpeg, qorImgFormatGif, qorImgFormatBmp,  qorImgFormatTiff, qorImgFormatPng,
    qorImgFormatIco, qorImgFormatCur,  qorImgFormatPsd, qorImgFormatPbm,  qorImgFormatPgm,  qorImgFormatPpm,
    qorImgFormatTga, qorImgFormatWbmp, qorImgFormatDcx, qorImgFormatPict, qorImgFormatWmf,
};

}  // namespace

const CBuiltInFormatRule* CBuiltInFormatRules::Find(qorImgFormat format) {
    for (const CBuiltInFormatRule& rule : kRules) {
        if (rule.format == format) return &rule;
    }
    return nullptr;
}

const CCodecEntryPoints* CBuiltInFormatRules::FindDecoder(qorImgFormat format, int gifEnabled) {
    const CBuiltInFormatRule* rule = Find(format);
    // GIF with gifEnabled 0 ends here even when its codec is registered.
    if (rule == nullptr || !rule->decodes || (rule->gifSwitch && !gifEnabled)) return nullptr;
    const CCodecEntryPoints& row = CCodecTable::Get(format);
    // Decoding, probing and header reading must all be present; a missing frameCount does not
    // matter here, as FindFrameCounter checks it separately.
    return row.decode != nullptr && row.probe != nullptr && row.readInfo != nullptr ? &row : nullptr;
}

const CCodecEntryPoints* CBuiltInFormatRules::FindEncoder(qorImgFormat format, int gifEnabled) {
    const CBuiltInFormatRule* rule = Find(format);
    // ICO, for example, decodes but has encodes false, so it gets null whatever its row holds.
    if (rule == nullptr || !rule->encodes || (rule->gifSwitch && !gifEnabled)) return nullptr;
    const CCodecEntryPoints& row = CCodecTable::Get(format);
    return row.encode != nullptr ? &row : nullptr;
}

// Takes no GIF switch, so multi-page GIF saving stays available while FindEncoder refuses the
// format.
const CCodecEntryPoints* CBuiltInFormatRules::FindPageEncoder(qorImgFormat format) {
    const CBuiltInFormatRule* rule = Find(format);
    if (rule == nullptr || !rule->encodesPages) return nullptr;
    const CCodecEntryPoints& row = CCodecTable::Get(format);
    return row.encodeMulti != nullptr ? &row : nullptr;
}

const CCodecEntryPoints* CBuiltInFormatRules::FindFrameCounter(qorImgFormat format) {
    if (!HasFrames(format)) return nullptr;
    const CCodecEntryPoints& row = CCodecTable::Get(format);
    return row.frameCount != nullptr ? &row : nullptr;
}

bool CBuiltInFormatRules::AppendsPages(qorImgFormat format) {
    const CBuiltInFormatRule* rule = Find(format);
    return rule != nullptr && rule->appendsPages;
}

bool CBuiltInFormatRules::HasFrames(qorImgFormat format) {
    const CBuiltInFormatRule* rule = Find(format);
    return rule != nullptr && rule->hasFrames;
}

bool CBuiltInFormatRules::HasSignature(qorImgFormat format) {
    // Consults no rule, so an id without one also gives true.
    return format != qorImgFormatTga && format != qorImgFormatWbmp;
}

// count must not be null. The array is static, so the caller frees nothing.
const qorImgFormat* CBuiltInFormatRules::GetProbeOrder(int* count) {
    *count = static_cast<int>(sizeof kProbeOrder / sizeof kProbeOrder[0]);
    return kProbeOrder;
}

}  // namespace QOR
