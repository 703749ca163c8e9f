/*
 * Produces the shadow pictures and masks of the owner's image on demand. Every picture getter goes
 * through Compute, which keeps one CImageShadow in engine_ and builds a new one only when dirty_
 * is set or none exists. Setters that alter an input just set dirty_, so several changes in a row
 * cost one build at the next getter.
 */
#include "imageedit/image_edit_shadow.h"

#include "foundation/text_exception.h"
#include "imageedit/image_edit.h"
#include "imageedit/image_shadow.h"
#include "raster/shadow_contour.h"

namespace QOR {

namespace {

// The profile of a contour setting, table length 100.
std::unique_ptr<CBaseContour> MakeContour(int contour) {
    constexpr int kLength = 100;
    // Any setting other than 2, 3 or 4, so also 0 or a negative one, falls back to the line
    // profile.
    switch (contour) {
        case 2: return std::make_unique<CConeContour>("cone", kLength);
        case 3: return std::make_unique<CInvertedConeContour>("invcone", kLength);
        case 4: return std::make_unique<CSawtoothContour>("saw", kLength);
        default: return std::make_unique<CLineContour>("line", kLength);
    }
}

}  // namespace

CQORImageEditShadow::CQORImageEditShadow(CQORImageEdit* owner) : owner_(owner) {}

CQORImageEditShadow::~CQORImageEditShadow() = default;

// Drops the engine at once, where the setters keep the old one until the next build replaces it.
void CQORImageEditShadow::Invalidate() {
    engine_.reset();
    dirty_ = 1;
}

CQORPtr<IQORImageEditSp> CQORImageEditShadow::GetMaskImage() { return maskImage_; }

void CQORImageEditShadow::SetMaskImage(IQORImageEditSp* mask) {
    maskImage_ = mask;
    dirty_ = 1;
}

void CQORImageEditShadow::SetNoiseSeed(unsigned seed) {
    noiseSeed_ = seed;
    dirty_ = 1;
}

CImageShadow& CQORImageEditShadow::Compute() {
    // Checked ahead of the cached engine, so a getter throws once the mask is gone even if an
    // earlier result exists.
    if (maskImage_.Get() == nullptr || !maskImage_->HasImage()) ThrowTextException("There is no mask available!");
    if (!dirty_ && engine_) return *engine_;
    const std::unique_ptr<CBaseContour> contour = MakeContour(contour_);
    CQORPtr<IQORImageEditSp> object = owner_->GetImageEditSp();
    auto engine = std::make_unique<CImageShadow>(object.Get(), maskImage_.Get(), angle_, distance_, spread_, size_,
                                                 *contour, noise_, static_cast<int>(shadowColor_),
                                                 static_cast<int>(backColor_), 0);
    engine->SetNoiseSeed(noiseSeed_);
    // Stored only after construction and seeding succeed: if either throws, engine_ and dirty_
    // keep their old values and the next call tries again.
    engine_ = std::move(engine);
    dirty_ = 0;
    ++buildCount_;
    return *engine_;
}

CQORPtr<IQORImageEditSp> CQORImageEditShadow::GetObjectImage() { return Compute().GetObjectImage(); }
CQORPtr<IQORImageEditSp> CQORImageEditShadow::GetObjectMask() { return Compute().GetObjectMask(); }
CQORPtr<IQORImageEditSp> CQORImageEditShadow::GetShadowImage() { return Compute().GetShadowImage(); }
CQORPtr<IQORImageEditSp> CQORImageEditShadow::GetShadowMask() { return Compute().GetShadowMask(); }
CQORPtr<IQORImageEditSp> CQORImageEditShadow::GetShadowMask2() { return Compute().GetShadowMask2(); }

CQORPtr<IQORImageEditSp> CQORImageEditShadow::GetComposite() {
    CImageShadow& engine = Compute();
    // Both composites come from the same engine, so the kind is looked at only after Compute and
    // is no input to the build.
    return compositeKind_ != 0 ? engine.GetComposite() : engine.GetComposite2();
}

}  // namespace QOR
