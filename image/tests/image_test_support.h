#pragma once
// Helpers shared by the image container's tests (MessageOf comes from the
// foundation's test helpers).

#include <string>
#include <vector>

#include "foundation/tests/test_helpers.h"
#include "foundation/text_exception.h"
#include "objects/progress_notification.h"

// The code of the CTextException that action raises, or -1.
template <typename F>
int CodeOf(F action) {
    try {
        action();
    } catch (const QOR::CTextException& e) {
        return e.GetCode();
    }
    return -1;
}

// A sink that records what it is told; Progress answers `answer`.
class RecordingSink : public QOR::IProgressNotification {
public:
    int Progress(double fraction) override {
        fractions.push_back(fraction);
        return answer;
    }
    void Begin() override { ++begins; }
    void End() override { ++ends; }
    void ImageChanged() override { ++changes; }

    std::vector<double> fractions;
    int answer = 1;
    int begins = 0;
    int ends = 0;
    int changes = 0;
};
