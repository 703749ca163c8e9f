// The acquire operations of the TWAIN object and the acquisition store.

#include "foundation/text_exception.h"
#include "platform/global_memory.h"
#include "twain/dtwain_array.h"
#include "twain/dtwain_binding.h"
#include "twain/twain.h"

namespace QOR {

namespace {

// AcquireBuffered leaves the compression type alone on a source without this capability, and
// GetCurrentAcquiredImageDib treats such a source as uncompressed.
constexpr LONG kCompressionCapability = 256;

// For DTWAIN calls that report failure as 0. The calls in this unit use it for the throw and drop
// the returned value.
int32_t Raising(int32_t result) {
    if (result == 0) CQORTwain::ThrowError();
    return result;
}

// Bit 0x20 of flags limits fileType to at most 10. For example, flags 0x21 with type 11 throws and
// with type 10 passes, while flags 0x01 lets type 11 through.
void CheckFileType(int32_t fileType, int32_t flags) {
    if ((flags & 0x20) != 0 && fileType > 10)
        ThrowTextException("You can just use the source file formats when using the source mode!");
}

}  // namespace

// ---- Acquisition store -------------------------------------------------------------------

int32_t CDTwainAcquisitions::GetCount() const {
    DTWAIN_ARRAY array = Get();
    return array == nullptr ? 0 : CDTwainBinding::ArrayGetCount(array);
}

// The null test comes before the range test, so an empty store answers 0 for any index, even -1.
// Once an array is held, a bad index throws.
int32_t CDTwainAcquisitions::GetImageCount(int32_t i) const {
    DTWAIN_ARRAY array = Get();
    if (array == nullptr) return 0;
    if (i < 0 || i >= GetCount()) ThrowTextException("Acquisition index out of bounds!");
    return CDTwainBinding::GetNumAcquiredImages(array, i);
}

// The indices go to DTWAIN as given. GetImages keeps them in range by taking its bounds from
// GetImageCount.
DTWAIN_HGLOBAL CDTwainAcquisitions::GetImage(int32_t i, int32_t j) const {
    DTWAIN_ARRAY array = Get();
    return array == nullptr ? nullptr : CDTwainBinding::GetAcquiredImage(array, i, j);
}

// An empty store gives an empty array, but a filled one throws on a bad i through GetImageCount.
// The numbers are the store's own handles, not copies of the images.
CArraySimple<qlong> CDTwainAcquisitions::GetImages(int32_t i) const {
    std::vector<qlong> handles;
    if (Get() != nullptr) {
        int32_t count = GetImageCount(i);
        for (int32_t j = 0; j < count; ++j)
            handles.push_back(static_cast<qlong>(Platform::GlobalHandleToUInt32(GetImage(i, j))));
    }
    return CArraySimple<qlong>(handles);
}

// ---- Acquire operations ----------------------------------------------------------------

void CQORTwain::PrepareAcquire() {
    // The store is cleared before each acquisition, so handles taken from it earlier must not be
    // used afterwards.
    acquisitions_.FreeAll();
    // The message hook watches this thread while DTWAIN runs modeless.
    if (CDTwainBinding::GetTwainMode() != 0) InstallMessageHook();
    else RemoveMessageHook();
}

// No acquisition array is DTWAIN's failure in either mode: its error is raised,
// and the store stays empty.
void CQORTwain::KeepAcquisitions(DTWAIN_ARRAY acquisitions) {
    if (acquisitions == nullptr) ThrowError();
    // In the other modes the store stays empty, and GetNumAcquisitions and GetNumAcquiredImages
    // ask the source for its array instead.
    if (CDTwainBinding::GetTwainMode() == 0) acquisitions_.Set(acquisitions);
}

void CQORTwain::AcquireNative(int32_t pixelType, int32_t maxPages, int32_t showUI, int32_t closeSource) {
    DTWAIN_SOURCE source = RequireSource();
    PrepareAcquire();
    KeepAcquisitions(CDTwainBinding::AcquireNative(source, pixelType, maxPages, showUI, closeSource, &acquireStatus_));
}

void CQORTwain::AcquireBuffered(int32_t pixelType, int32_t maxPages, int32_t compression, int32_t showUI,
                                int32_t closeSource) {
    DTWAIN_SOURCE source = RequireSource();
    PrepareAcquire();
    // The requested compression holds for this acquisition alone. The old type is put back before
    // KeepAcquisitions, which may throw, so a failed acquisition leaves the source's setting
    // restored too.
    const bool compressing = CDTwainBinding::IsCapSupported(source, kCompressionCapability) != 0;
    LONG saved = 0;
    if (compressing) {
        CDTwainBinding::GetCompressionType(source, &saved, 1);
        CDTwainBinding::SetCompressionType(source, compression, 1);
    }
    DTWAIN_ARRAY acquisitions =
        CDTwainBinding::AcquireBuffered(source, pixelType, maxPages, showUI, closeSource, &acquireStatus_);
    if (compressing) CDTwainBinding::SetCompressionType(source, saved, 1);
    KeepAcquisitions(acquisitions);
}

void CQORTwain::AcquireFile(const char* fileName, int32_t fileType, int32_t flags, int32_t pixelType,
                            int32_t maxPages, int32_t showUI, int32_t closeSource) {
    DTWAIN_SOURCE source = RequireSource();
    // Checked ahead of PrepareAcquire, so that a refused file type leaves the stored acquisitions
    // and the message hook as they were.
    CheckFileType(fileType, flags);
    PrepareAcquire();
    // This call yields a result code and no array, so nothing enters the store that PrepareAcquire
    // has just cleared.
    Raising(CDTwainBinding::AcquireFile(source, fileName, fileType, flags, pixelType, maxPages, showUI, closeSource,
                                        &acquireStatus_));
}

void CQORTwain::AcquireFileEx(const CArrayString& fileNames, int32_t fileType, int32_t flags, int32_t pixelType,
                              int32_t maxPages, int32_t showUI, int32_t closeSource) {
    DTWAIN_SOURCE source = RequireSource();
    CheckFileType(fileType, flags);
    // The unique_ptr keeps the DTWAIN array alive until the acquire call below has returned.
    std::unique_ptr<CDTwainStringArray> names = StringsToDTwainArray(fileNames);
    if (names == nullptr || names->GetHandle() == nullptr) ThrowTextException("String array expected!");
    PrepareAcquire();
    Raising(CDTwainBinding::AcquireFileEx(source, names->GetHandle(), fileType, flags, pixelType, maxPages, showUI,
                                          closeSource, &acquireStatus_));
}

int32_t CQORTwain::GetMaxAcquisitions() { return CDTwainBinding::GetMaxAcquisitions(RequireSource()); }

void CQORTwain::SetMaxAcquisitions(int32_t count) {
    Raising(CDTwainBinding::SetMaxAcquisitions(RequireSource(), count));
}

int32_t CQORTwain::GetNumAcquisitions() {
    DTWAIN_SOURCE source = RequireSource();
    if (CDTwainBinding::GetTwainMode() == 0) return acquisitions_.GetCount();
    DTWAIN_ARRAY array = CDTwainBinding::GetSourceAcquisitions(source);
    return array == nullptr ? 0 : CDTwainBinding::ArrayGetCount(array);
}

int32_t CQORTwain::GetNumAcquiredImages(int32_t i) {
    DTWAIN_SOURCE source = RequireSource();
    if (CDTwainBinding::GetTwainMode() == 0) return acquisitions_.GetImageCount(i);
    DTWAIN_ARRAY array = CDTwainBinding::GetSourceAcquisitions(source);
    int32_t count = array == nullptr ? 0 : CDTwainBinding::ArrayGetCount(array);
    // With no array the count is 0, so even index 0 throws here, whereas mode 0 with an empty
    // store returns 0.
    if (i < 0 || i >= count) ThrowTextException("Acquisition index out of bounds!");
    return CDTwainBinding::GetNumAcquiredImages(array, i);
}

Platform::HGLOBAL CQORTwain::GetCurrentAcquiredImageDib() {
    DTWAIN_SOURCE source = RequireSource();
    // Stays 0 when the capability is missing, which lets the check below pass.
    LONG compression = 0;
    if (CDTwainBinding::IsCapSupported(source, kCompressionCapability) != 0)
        CDTwainBinding::GetCompressionType(source, &compression, 1);
    if (compression != 0) ThrowTextException("Compressed transfer not implemented!");
    DTWAIN_HGLOBAL dib = CDTwainBinding::GetCurrentAcquiredImage(source);
    if (dib == nullptr) ThrowTextException("No image available!");
    return dib;
}

// Reads the store alone, so an acquisition made in a mode other than 0 is not found here. An empty
// store gives null, not an exception.
Platform::HGLOBAL CQORTwain::GetAcquiredImageDib(int32_t i, int32_t j) { return acquisitions_.GetImage(i, j); }

CArraySimple<qlong> CQORTwain::GetAcquiredImageDibs(int32_t i) { return acquisitions_.GetImages(i); }

}  // namespace QOR
