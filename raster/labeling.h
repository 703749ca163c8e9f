#pragma once
// CLabeling: connected-component labelling of 8-bit rows. Neighbouring interior
// pixels (8-connectivity) whose values are equal, or differ by less than the
// tolerance, share a label; labels found to touch are merged into groups, which
// carry the negative of a group number. One CFeature per label then gives its
// size, border length, value and bounding box.
//
// The group numbers follow the equivalence table's bucket order, and the feature
// order the feature table's, so both tables are the library's THash. Bad
// arguments and failed allocations throw CTextException. The group walk keeps its
// own stack on the heap.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/hash_table.h"
#include "foundation/string.h"
#include "objects/progress_notification.h"
#include "platform/types.h"

namespace QOR {

struct CFeature {
    CFeature(int32_t label, int32_t value) : label(label), value(value) {}

    int32_t label;
    int32_t value;  // the value of the label's first interior pixel in scan order
    int32_t area = 0;
    int32_t borderPixels = 0;
    // While collecting minX, maxY, maxX, minY; after GetFeatures minX, minY, maxX, maxY.
    double box[4] = {9.999999999999999e30, -9.999999999999999e30, -9.999999999999999e30, 9.999999999999999e30};
};

class CLabeling {
public:
    explicit CLabeling(IProgressNotification* progress = nullptr);
    CLabeling(const CLabeling&) = delete;
    CLabeling& operator=(const CLabeling&) = delete;
    ~CLabeling();

    // "Invalid colordepth!" unless 8; "Invalid color tolerance!" below 0. Labels
    // the interior pixels, merges touching labels and relabels every pixel of a
    // group with the group's negative number. A cancel stops the pass in progress
    // ("Operation canceled!" in GetErrorText); the later passes still run.
    void Run(const BYTE* pixels, int width, int height, int bitsPerPixel, int tolerance);
    // One feature per region. A region's record and hash entry cost about 110
    // bytes (and the caller's eight doubles 64 more), so a picture of more than
    // one region per kPixelsPerRegion pixels, and kRegionsInAnyPicture, is
    // refused with "Out of memory!" before any record is made: noise or a
    // pattern of a region per pixel would cost gigabytes.
    void ComputeFeatures();
    static constexpr int64_t kPixelsPerRegion = 8;
    static constexpr int64_t kRegionsInAnyPicture = 65536;
    // An array of count pointers owned by this object (null and 0 when none).
    void GetFeatures(CFeature*** features, int* count);

    const int32_t* GetLabels() const { return labels_.get(); }
    int32_t GetLabelCount() const { return labelCount_; }
    const String& GetErrorText() const { return errorText_; }

private:
    class CEquivalenceHash : public THash<int32_t, std::vector<int32_t>*> {
    public:
        CEquivalenceHash() : THash(1, 30000) {}
        uint32_t Hash(const int32_t& key) const override { return static_cast<uint32_t>(key); }
        std::vector<int32_t>* MakeDefault() const override { return nullptr; }
    };
    class CFeatureHash : public THash<int32_t, CFeature*> {
    public:
        CFeatureHash() : THash(1, 30000) {}
        uint32_t Hash(const int32_t& key) const override { return static_cast<uint32_t>(key); }
        CFeature* MakeDefault() const override { return nullptr; }
    };

    bool Similar(int a, int b) const { return tolerance_ == 0 ? a == b : (a > b ? a - b : b - a) < tolerance_; }
    void FirstPass();
    void AddEquivalence(int32_t a, int32_t b);
    void ResolveEquivalences();
    void PropagateGroup(int32_t group, int32_t label);
    void Relabel();
    void FreeEquivalenceLists();
    void FreeFeatures();
    CFeature* GetFeature(int32_t label, int32_t value);
    int64_t RegionBudget() const;
    // The distinct labels of the interior pixels.
    int64_t CountRegions() const;
    bool ReportRow(int y);

    const BYTE* pixels_ = nullptr;
    int width_ = 0, height_ = 0, tolerance_ = 0;
    std::unique_ptr<int32_t[]> labels_;
    IProgressNotification* progress_;
    String errorText_;
    int offsets_[16] = {};
    int32_t nextLabel_ = 1;
    CEquivalenceHash equivalences_;
    std::vector<std::unique_ptr<std::vector<int32_t>>> lists_;
    CFeatureHash features_;
    std::unique_ptr<CFeature*[]> featureArray_;
    int32_t labelCount_ = 0;
    int32_t featureCount_ = 0;
};

}  // namespace QOR
