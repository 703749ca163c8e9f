/*
 * Implements the image's state beside its pixels: resetting settings, dropping caches, copying
 * from another image and holding the counted picture object. Reset, InvalidateCaches and the
 * destructor all let go of the picture through SetPicture(nullptr), which keeps the reference
 * counting in one place.
 */
#include "image/qor_img.h"

namespace QOR {

// ---- Settings record and array copies -------------------------------------------------

void CImgSettingsRecord::Set(const CArraySimple<unsigned char>& bytes1, const CArraySimple<unsigned char>& bytes2,
                             const CArraySimple<unsigned char>& bytes3, const std::string& text1,
                             const CArraySimple<unsigned char>& bytes4, const CArraySimple<std::string>& texts,
                             const std::string& text2) {
    // This empties items_ as well, which no argument refills, so SetItems has to come after Set.
    Clear();
    bytes1_ = bytes1;
    bytes2_ = bytes2;
    bytes3_ = bytes3;
    text1_ = text1;
    bytes4_ = bytes4;
    CopyStringArrayToVector(texts, texts_);
    text2_ = text2;
}

void CImgSettingsRecord::Clear() {
    bytes1_.Clear();
    bytes2_.Clear();
    bytes3_.Clear();
    text1_.clear();
    bytes4_.Clear();
    texts_.clear();
    text2_.clear();
    items_.clear();
}

int CopyLongArrayToVector(const CArraySimple<qlong>& source, std::vector<qlong>& out) {
    source.CopyToVector(out);
    return static_cast<int>(out.size());
}

void CopyStringArrayToVector(const CArraySimple<std::string>& source, std::vector<std::string>& out) {
    source.CopyToVector(out);
}

// ---- The image ------------------------------------------------------------------------

CQORImg::CQORImg(IProgressNotification* sink) : CQORImgBase(sink) { CQORImg::Reset(); }

CQORImg::~CQORImg() { SetPicture(nullptr); }

void CQORImg::Reset() {
    // A fresh Settings carries the reset values in its member initialisers, so a setting added
    // there is reset without a change here.
    s_ = Settings();
    advancedProcessingAvailable_ = 0;
    SetPicture(nullptr);
    // Goes through the setter so that the drawer's key colour is reset too.
    SetTransparentColor(0xFFFFFF);
}

void CQORImg::Clear() {
    CQORImgBase::Clear();
    fileName_.clear();
}

void CQORImg::InvalidateCaches() {
    SetPicture(nullptr);
    drawer_.FreeCache();
}

CQORImg& CQORImg::Assign(const CQORImgBase& source) {
    source.CopyImageTo(*this);
    return *this;
}

void CQORImg::SetPicture(IPicture* picture) {
    // The new reference is taken before the old one is released; setting the picture already held
    // could otherwise destroy it midway.
    if (picture != nullptr) picture->AddRef();
    IPicture* old = picture_;
    picture_ = picture;
    if (old != nullptr) old->Release();
}

IPicture* CQORImg::GetPicture() const {
    // The caller owns this extra reference and must release it.
    if (picture_ != nullptr) picture_->AddRef();
    return picture_;
}

}  // namespace QOR
