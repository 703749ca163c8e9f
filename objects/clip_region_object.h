#pragma once
// The clip-region interface object (id 35): a stack of clip areas for a device
// context (foundation/clip_region_hierarchy.h). PushRegion is reached only from
// inside the library, through the object's implementation.

#include "foundation/clip_region_hierarchy.h"
#include "objects/interface_object.h"

namespace QOR {

class IQORClipRegionHierarchySp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_ClipRegionHierarchy;
    virtual void PushRect(HDC dc, const RECT* rect, int fillMode, int combineMode) = 0;  // 3
    virtual void Pop(HDC dc) = 0;                                                      // 4
    virtual void Reset(HDC dc) = 0;                                                    // 5
    virtual int HasIntersectEntry() = 0;                                               // 6
    virtual RECT GetBoundingRect() = 0;                                                // 7

protected:
    ~IQORClipRegionHierarchySp() = default;
};

template <typename C>
class IQORClipRegionHierarchySpImpl : public TInterfaceImpl<C, IQORClipRegionHierarchySp> {
public:
    void PushRect(HDC dc, const RECT* rect, int fillMode, int combineMode) override {
        this->Embedded().PushRect(dc, rect, fillMode, combineMode);
    }
    void Pop(HDC dc) override { this->Embedded().Pop(dc); }
    void Reset(HDC dc) override { this->Embedded().Reset(dc); }
    int HasIntersectEntry() override { return this->Embedded().HasIntersectEntry(); }
    RECT GetBoundingRect() override { return this->Embedded().GetBoundingRect(); }
};

class CClipRegionHierarchySp
    : public TQORObject<CClipRegionHierarchySp, CClipRegionHierarchy, IQORClipRegionHierarchySpImpl> {
public:
    using TQORObject::TQORObject;
    static CQORPtr<IQORClipRegionHierarchySp> Create() { return CreateInstance(); }
};

// The stack behind a clip-region interface object of this library: reached through
// its object interface (id 1) and implementation.
CClipRegionHierarchy* GetClipRegionHierarchy(IQORClipRegionHierarchySp* clip);

}  // namespace QOR
