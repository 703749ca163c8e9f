/*
 * Labels touching pixels of similar value in two passes and then measures the regions. Run scans
 * the interior pixels, gives out provisional labels and records which of them meet, reduces those
 * records to one negative group number each, and writes the numbers back into labels_.
 * ComputeFeatures then reads labels_, the offsets and the caller's pixels, which are not copied
 * and must still exist, and GetFeatures hands out its records. The three must be called in that
 * order. The outermost rows and columns can receive labels but are never scanned, so each
 * neighbour lookup stays inside the picture.
 */
#include "raster/labeling.h"

#include <algorithm>
#include <new>
#include <utility>

#include "foundation/text_exception.h"
#include "raster/kernel_support.h"

namespace QOR {

CLabeling::CLabeling(IProgressNotification* progress) : progress_(progress) {}

CLabeling::~CLabeling() {
    FreeEquivalenceLists();
    FreeFeatures();
}

// Only rows divisible by 200 reach the sink, and the scans start at row 1, so the first report
// comes at row 200. A return of 0 from the sink means cancel.
bool CLabeling::ReportRow(int y) {
    if (y % 200 != 0 || progress_ == nullptr) return true;
    if (progress_->Progress(static_cast<double>(y) / height_) != 0) return true;
    errorText_ = kOperationCanceled;
    return false;
}

void CLabeling::Run(const BYTE* pixels, int width, int height, int bitsPerPixel, int tolerance) {
    // 24-bit rows would be read one byte per pixel: refused rather than mislabelled.
    if (bitsPerPixel != 8) ThrowTextException("Invalid colordepth!");
    if (tolerance < 0) ThrowTextException("Invalid color tolerance!");
    if (pixels == nullptr || width <= 0 || height <= 0 || !FitsImageBuffer(width, height))
        ThrowTextException(kInvalidParameter);
    // The checks above come first, so refused arguments leave the previous result intact.
    FreeEquivalenceLists();
    FreeFeatures();
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    tolerance_ = tolerance;
    // Labels start at 1 because 0 in labels_ means not labelled yet.
    nextLabel_ = 1;
    errorText_ = "";
    try {
        FirstPass();
        ResolveEquivalences();
        Relabel();
    } catch (const std::bad_alloc&) {
        FreeEquivalenceLists();
        ThrowTextException(kOutOfMemory);
    }
    FreeEquivalenceLists();
}

void CLabeling::FirstPass() {
    const size_t n = size_t(width_) * height_;
    // The trailing parentheses zero the array, which the scan relies on.
    labels_.reset(new (std::nothrow) int32_t[n]());
    if (!labels_) ThrowTextException(kOutOfMemory);
    const int w = width_;
    const int offsets[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    for (int i = 0; i < 16; ++i) offsets_[i] = offsets[i % 8];
    equivalences_.SetTableSize(static_cast<uint32_t>(n));
    int32_t* labels = labels_.get();
    if (progress_ != nullptr) progress_->Begin();
    for (int y = 1; y < height_ - 1; ++y) {
        for (int x = 1; x < width_ - 1; ++x) {
            const size_t p = size_t(y) * w + x;
            // An earlier pixel has already passed its label to this one.
            if (labels[p] != 0) continue;
            const int v = pixels_[p];
            int32_t label = 0;
            for (int k = 0; k < 8; ++k) {
                // A negative offset wraps in size_t, and the addition wraps back to the right
                // index because p is an interior pixel.
                const size_t q = p + offsets_[k];
                if (labels[q] != 0 && Similar(pixels_[q], v)) {
                    label = labels[q];
                    break;
                }
            }
            // The label, found above or created here, spreads to each similar neighbour that has
            // none. This is how pixels ahead of the scan, and those on the frame, get theirs.
            int different = 0;
            for (int k = 0; k < 8; ++k) {
                const size_t q = p + offsets_[k];
                if (!Similar(pixels_[q], v)) {
                    ++different;
                    continue;
                }
                const int32_t other = labels[q];
                if (label == 0 && other != 0) {
                    label = other;
                } else if (label == 0) {
                    label = nextLabel_++;
                    labels[q] = label;
                } else if (other == 0) {
                    labels[q] = label;
                } else if (other != label) {
                    // With similar neighbours labelled 3 and 5, the pixel takes the one found
                    // first, say 3, and the pair (3, 5) is recorded for merging.
                    AddEquivalence(label, other);
                }
            }
            // No neighbour is similar, so the pixel becomes a region of its own.
            if (different == 8) label = nextLabel_++;
            labels[p] = label;
        }
        if (!ReportRow(y)) break;
    }
    if (progress_ != nullptr) progress_->End();
    // One more than the last provisional label. Group numbers continue from here, so their
    // magnitudes never coincide with a provisional label.
    labelCount_ = nextLabel_;
}

// Each pair is stored in both directions, so a walk from either label reaches the other. lists_
// owns the vectors and the table only points to them; they stay in place when lists_ grows.
void CLabeling::AddEquivalence(int32_t a, int32_t b) {
    auto listOf = [this](int32_t label) -> std::vector<int32_t>& {
        std::vector<int32_t>*& slot = equivalences_.GetOrAdd(label);
        if (slot == nullptr) {
            lists_.push_back(std::make_unique<std::vector<int32_t>>());
            slot = lists_.back().get();
        }
        return *slot;
    };
    listOf(a).push_back(b);
    listOf(b).push_back(a);
}

void CLabeling::ResolveEquivalences() {
    if (equivalences_.GetCount() == 0) return;
    // Walking the lists changes only values, never the table's shape, so the key
    // order taken first is the order of a walk over the entries.
    std::vector<int32_t> keys;
    equivalences_.GetKeys(keys);
    // Each key uses up a number, even when its group is already settled, so group numbers have
    // gaps. With pairs (1, 2) and (2, 3) and nextLabel_ at 4, the walk from the first key settles
    // all three labels as -4, and 5 and 6 go unused.
    for (int32_t key : keys) PropagateGroup(nextLabel_++, key);
}

// Depth first along the lists, as a recursion would go: a list whose walk meets a
// finished entry (a negative group) stays as it is; a list walked to its end
// becomes {-group}. A label's entry is null while its list is being walked.
void CLabeling::PropagateGroup(int32_t group, int32_t label) {
    using Node = THash<int32_t, std::vector<int32_t>*>::Node;
    struct Frame {
        Node* node;
        std::vector<int32_t>* list;
        size_t next;
    };
    std::vector<Frame> stack;
    auto enter = [&](int32_t key) {
        Node* node = equivalences_.Lookup(key);
        if (node == nullptr) ThrowTextException("Existing associated Label without associated list!");
        // Null marks a list already on the stack, which ends cycles such as 1 to 2 and back to 1.
        if (node->value == nullptr) return;
        stack.push_back({node, node->value, 0});
        node->value = nullptr;
    };
    enter(label);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.list->size()) {
            // The entry is copied and next advanced before enter, whose push may move the stack's
            // storage and leave top dangling.
            const int32_t entry = (*top.list)[top.next++];
            if (entry >= 0) {
                enter(entry);
                continue;
            }
        } else {
            top.list->clear();
            top.list->push_back(-group);
        }
        // Put back so that later walks and Relabel find the finished list.
        top.node->value = top.list;
        stack.pop_back();
    }
}

void CLabeling::Relabel() {
    int32_t* labels = labels_.get();
    if (progress_ != nullptr) progress_->Begin();
    if (equivalences_.GetCount() > 0) {
        for (int y = 1; y < height_ - 1; ++y) {
            for (int x = 1; x < width_ - 1; ++x) {
                int32_t& label = labels[size_t(y) * width_ + x];
                std::vector<int32_t>* list = nullptr;
                // A label without a table entry met no other and keeps its positive number.
                if (equivalences_.GetValue(label, &list) && list != nullptr && !list->empty()) label = list->front();
            }
            if (!ReportRow(y)) break;
        }
    }
    if (progress_ != nullptr) progress_->End();
}

void CLabeling::FreeEquivalenceLists() {
    // The table goes first, as it points into lists_.
    equivalences_.RemoveAll();
    lists_.clear();
}

void CLabeling::FreeFeatures() {
    // The table holds plain pointers, so the records are deleted here before their entries go.
    for (auto* pos = features_.GetStartPosition(); pos != nullptr; pos = features_.NextNode(pos)) delete pos->value;
    features_.RemoveAll();
    featureArray_.reset();
    featureCount_ = 0;
}

CFeature* CLabeling::GetFeature(int32_t label, int32_t value) {
    CFeature*& slot = features_.GetOrAdd(label);
    if (slot == nullptr) {
        slot = new (std::nothrow) CFeature(label, value);
        if (slot == nullptr) {
            // Removes the null entry, which later walks over the table would dereference.
            features_.Remove(label);
            ThrowTextException(kOutOfMemory);
        }
    }
    return slot;
}

// For 1000 x 1000 pixels this gives 125000 + 65536 = 190536 regions.
int64_t CLabeling::RegionBudget() const { return int64_t(width_) * height_ / kPixelsPerRegion + kRegionsInAnyPicture; }

int64_t CLabeling::CountRegions() const {
    // Labels are positive provisional labels or negative group numbers, all
    // below nextLabel_ in size.
    std::vector<bool> seen(size_t(nextLabel_) + 1);
    int64_t regions = 0;
    const int32_t* labels = labels_.get();
    for (int y = 1; y < height_ - 1; ++y)
        for (int x = 1; x < width_ - 1; ++x) {
            const int32_t label = labels[size_t(y) * width_ + x];
            // The sign can be dropped because group numbers start above the provisional labels.
            // Pixels left at 0 by a cancel count together as one region.
            const size_t index = static_cast<size_t>(label < 0 ? -int64_t(label) : label);
            if (index < seen.size() && !seen[index]) {
                seen[index] = true;
                ++regions;
            }
        }
    return regions;
}

void CLabeling::ComputeFeatures() {
    FreeFeatures();
    if (!labels_) return;
    // A record per region: refused before any is made when the picture holds
    // more regions than its budget.
    if (labelCount_ > RegionBudget() && CountRegions() > RegionBudget()) ThrowTextException(kOutOfMemory);
    features_.SetTableSize(static_cast<uint32_t>(std::max<int64_t>(int64_t(labelCount_) * 3 / 2, 1)));
    const int32_t* labels = labels_.get();
    if (progress_ != nullptr) progress_->Begin();
    try {
        for (int y = 1; y < height_ - 1; ++y) {
            for (int x = 1; x < width_ - 1; ++x) {
                const size_t p = size_t(y) * width_ + x;
                const int32_t label = labels[p];
                CFeature* f = GetFeature(label, pixels_[p]);
                ++f->area;
                // A pixel counts once, however many of its neighbours carry another label.
                for (int k = 0; k < 8; ++k) {
                    if (labels[p + offsets_[k]] != label) {
                        ++f->borderPixels;
                        break;
                    }
                }
                if (x > f->box[2]) f->box[2] = x;
                if (y > f->box[1]) f->box[1] = y;
                if (x < f->box[0]) f->box[0] = x;
                if (y < f->box[3]) f->box[3] = y;
            }
            if (!ReportRow(y)) break;
        }
    } catch (const std::bad_alloc&) {
        if (progress_ != nullptr) progress_->End();
        ThrowTextException(kOutOfMemory);
    }
    if (progress_ != nullptr) progress_->End();
    // Set only after the scan, so a failed one leaves 0 and GetFeatures reports nothing.
    featureCount_ = features_.GetCount();
    // The boxes in the order minX, minY, maxX, maxY, each pair smaller first.
    for (auto* pos = features_.GetStartPosition(); pos != nullptr; pos = features_.NextNode(pos)) {
        double* b = pos->value->box;
        // All four are read before any is written, since the y values trade places: x 2 to 5 and y
        // 3 to 7 are collected as 2, 7, 5, 3 and become 2, 3, 5, 7.
        const double minX = b[0], maxY = b[1], maxX = b[2], minY = b[3];
        b[0] = std::min(minX, maxX);
        b[2] = std::max(minX, maxX);
        b[1] = std::min(minY, maxY);
        b[3] = std::max(minY, maxY);
    }
}

// The array lasts until the next call of this method; the array and the records both go with the
// next ComputeFeatures or accepted Run.
void CLabeling::GetFeatures(CFeature*** features, int* count) {
    featureArray_.reset();
    *features = nullptr;
    *count = 0;
    if (featureCount_ == 0) return;
    featureArray_.reset(new (std::nothrow) CFeature*[size_t(featureCount_)]);
    if (!featureArray_) ThrowTextException(kOutOfMemory);
    int n = 0;
    for (auto* pos = features_.GetStartPosition(); pos != nullptr && n < featureCount_; pos = features_.NextNode(pos))
        featureArray_[n++] = pos->value;
    *features = featureArray_.get();
    *count = n;
}

}  // namespace QOR
