/*
 * Keeps the live entries in the first count_ slots of entries_ and turns them into the clip of a
 * device context. Pushing, popping and resetting change the slots and then call Apply, which drops
 * the present clip and rebuilds it from the bottom entry up, so a pop has nothing to undo in the
 * DC. The flag rectOnly_ decides whether Apply selects one rectangle or replays the entries. Each
 * region handle is deleted by the object that holds it.
 */
#include "foundation/clip_region_hierarchy.h"

#include <algorithm>

#include "foundation/gdi_object.h"

namespace QOR {

CAPIPointsBase::~CAPIPointsBase() {
    if (region_ != nullptr) Platform::DeleteObject(region_);
}

HRGN CAPIRect::GetRegion(int) {
    if (region_ == nullptr) region_ = Platform::CreateRectRgn(left_, top_, right_, bottom_);
    return region_;
}

HRGN CAPIPolygonChain::GetRegion(int fillMode) {
    if (region_ == nullptr) region_ = Platform::CreatePolyPolygonRgn(points_, pointCounts_, polygonCount_, fillMode);
    return region_;
}

CClipRegionHierarchy::~CClipRegionHierarchy() {
    if (combined_ != nullptr) Platform::DeleteObject(combined_);
}

void CClipRegionHierarchy::Push(const CClipRegionEntry& entry) {
    int needed = count_ + 1;
    if (capacity_ < needed) {
        // Capacity grows by half, rounded down: needing 1, 2, 4 and 7 slots gives 1, 3, 6 and 10.
        // The max keeps it from falling below what is needed.
        int grown = std::max(needed, static_cast<int>(needed * growth_));
        entries_.resize(grown);
        capacity_ = static_cast<int>(entries_.size());
    }
    entries_[count_] = entry;
    count_ = needed;
}

void CClipRegionHierarchy::PushRect(HDC dc, const RECT* rect, int fillMode, int combineMode) {
    CClipRegionEntry entry;
    if (combineMode == 1) {
        entry.isRect = 1;
        entry.rect = *rect;
    } else {
        entry.region = std::make_shared<CAPIRect>(rect->left, rect->top, rect->right, rect->bottom);
        entry.fillMode = fillMode;
        entry.combineMode = combineMode;
        rectOnly_ = 0;
    }
    Push(entry);
    Apply(dc);
}

void CClipRegionHierarchy::PushRegion(HDC dc, const std::shared_ptr<CAPIPointsBase>& region, int fillMode,
                                      int combineMode) {
    CClipRegionEntry entry;
    entry.region = region;
    entry.fillMode = fillMode;
    entry.combineMode = combineMode;
    Push(entry);
    rectOnly_ = 0;
    Apply(dc);
}

void CClipRegionHierarchy::Pop(HDC dc) {
    // The popped slot is not cleared, so its shared region stays alive until a later push
    // overwrites it or the stack is destroyed.
    if (count_ > 0) --count_;
    Apply(dc);
}

void CClipRegionHierarchy::Reset(HDC dc) {
    count_ = 0;
    rectOnly_ = 1;
    if (combined_ != nullptr) {
        Platform::DeleteObject(combined_);
        combined_ = nullptr;
    }
    Apply(dc);
}

void CClipRegionHierarchy::Apply(HDC dc) {
    if (dc == nullptr) return;
    Platform::SelectClipRgn(dc, nullptr);
    if (count_ == 0) return;
    if (rectOnly_) {
        RECT r = GetBoundingRect();
        HRGN region = Platform::CreateRectRgn(r.left, r.top, r.right, r.bottom);
        Platform::SelectClipRgn(dc, region);
        // SelectClipRgn copies the region into the DC, so the previous handle is no longer in use
        // there.
        if (combined_ != nullptr) Platform::DeleteObject(combined_);
        combined_ = region;
        return;
    }
    for (int i = 0; i < count_; ++i) {
        CClipRegionEntry& entry = entries_[i];
        // An intersecting rectangle is pushed without a region; the first replay makes one and
        // leaves it in the entry for later ones.
        if (entry.isRect && !entry.region)
            entry.region = std::make_shared<CAPIRect>(entry.rect.left, entry.rect.top, entry.rect.right,
                                                      entry.rect.bottom);
        HRGN region = entry.region ? entry.region->GetRegion(entry.fillMode) : nullptr;
        Platform::ExtSelectClipRgn(dc, region, entry.combineMode);
    }
}

int CClipRegionHierarchy::HasIntersectEntry() const {
    // Regions count here as well as rectangles, although GetBoundingRect skips them.
    for (int i = 0; i < count_; ++i)
        if (entries_[i].combineMode == 1) return 1;
    return 0;
}

RECT CClipRegionHierarchy::GetBoundingRect() const {
    RECT bound{-2147483647, -2147483647, 2147483647, 2147483647};
    for (int i = 0; i < count_; ++i) {
        const CClipRegionEntry& entry = entries_[i];
        if (entry.combineMode != 1 || !entry.isRect) continue;
        RECT r = entry.rect;
        NormalizeRect(r);
        // Entries (0, 0, 100, 100) and (50, 20, 200, 80) leave (50, 20, 100, 80).
        Platform::IntersectRect(&bound, &bound, &r);
    }
    return bound;
}

}  // namespace QOR
