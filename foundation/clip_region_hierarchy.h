#pragma once
// A stack of clip areas for a device context. Callers push rectangles or regions,
// each with the way it combines with what lies below it (RGN_AND ... RGN_COPY),
// and pop them again; after every change the stack is selected into the DC
// (a null DC applies nothing).
//
// While every entry is an intersecting rectangle the stack is applied as one
// rectangle, their intersection. Once a region or a rectangle with another
// combine mode is pushed, the stack is replayed entry by entry, until Reset.
// Regions are made on first use by CAPIPointsBase objects shared between entries.

#include <memory>
#include <vector>

#include "platform/drawing/gdi.h"

namespace QOR {

using Platform::HDC;
using Platform::HRGN;
using Platform::POINT;
using Platform::RECT;

class CAPIPointsBase {
public:
    CAPIPointsBase() = default;
    virtual ~CAPIPointsBase();
    CAPIPointsBase(const CAPIPointsBase&) = delete;
    CAPIPointsBase& operator=(const CAPIPointsBase&) = delete;
    virtual int GetKind() = 0;
    // The region, made on the first call and kept; later fill modes are ignored.
    virtual HRGN GetRegion(int fillMode) = 0;

protected:
    HRGN region_ = nullptr;
};

class CAPIRect : public CAPIPointsBase {
public:
    CAPIRect(int left, int top, int right, int bottom) : left_(left), top_(top), right_(right), bottom_(bottom) {}
    int GetKind() override { return 1; }
    HRGN GetRegion(int fillMode) override;

private:
    int left_, top_, right_, bottom_;
};

// Polygons whose counts and points stay the caller's: they are read when the
// region is first made.
class CAPIPolygonChain : public CAPIPointsBase {
public:
    CAPIPolygonChain(int polygonCount, const int* pointCounts, const POINT* points)
        : polygonCount_(polygonCount), pointCounts_(pointCounts), points_(points) {}
    int GetKind() override { return 3; }
    HRGN GetRegion(int fillMode) override;

private:
    int polygonCount_;
    const int* pointCounts_;
    const POINT* points_;
};

struct CClipRegionEntry {
    std::shared_ptr<CAPIPointsBase> region;
    int fillMode = 2;
    int combineMode = 1;
    int isRect = 0;
    RECT rect{};
};

class CClipRegionHierarchy {
public:
    CClipRegionHierarchy() = default;
    ~CClipRegionHierarchy();
    CClipRegionHierarchy(const CClipRegionHierarchy&) = delete;
    CClipRegionHierarchy& operator=(const CClipRegionHierarchy&) = delete;

    void PushRect(HDC dc, const RECT* rect, int fillMode, int combineMode);
    void PushRegion(HDC dc, const std::shared_ptr<CAPIPointsBase>& region, int fillMode, int combineMode);
    void Pop(HDC dc);
    void Reset(HDC dc);
    void Apply(HDC dc);
    int HasIntersectEntry() const;
    // The intersection of the live intersecting rectangles; without any,
    // (-2147483647, -2147483647, 2147483647, 2147483647).
    RECT GetBoundingRect() const;

    int GetCount() const { return count_; }
    int GetCapacity() const { return capacity_; }
    int IsRectOnly() const { return rectOnly_; }

private:
    void Push(const CClipRegionEntry& entry);

    int rectOnly_ = 1;
    HRGN combined_ = nullptr;
    std::vector<CClipRegionEntry> entries_;
    int count_ = 0;
    int capacity_ = 0;
    double growth_ = 1.5;
};

}  // namespace QOR
