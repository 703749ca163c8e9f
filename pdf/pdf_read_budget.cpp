#include "pdf/pdf_read_budget.h"

#include <algorithm>

#include "foundation/text_exception.h"

namespace QORPDF {

namespace {

// Every budget's error starts so: the reader is told a limit was met, not that the
// file is malformed.
constexpr const char* kBudgetExceeded = "Reading budget exceeded: ";

}  // namespace

void CPDFBudget::Charge(int64_t amount, const std::string& what) {
    if (amount > left_) {
        left_ = 0;
        const std::string text = std::string(kBudgetExceeded) + exhausted_;
        throw CPDFBudgetError((what.empty() ? text : what + ": " + text).c_str());
    }
    left_ -= amount;
}

int64_t CPDFBudget::TakeUpTo(int64_t amount) {
    const int64_t taken = std::clamp<int64_t>(amount, 0, Left());
    left_ -= taken;
    return taken;
}

namespace {

constexpr int64_t kMegabyte = int64_t{1} << 20;

}  // namespace

// A real file's object streams inflate to a few times its size (qpdf's packing
// of small objects to about ten times, of repeated text to some hundred times),
// its values take at most a few dozen times the bytes that spell them; the
// fixed parts let a small file hold a few megabytes of objects. The values
// inflated data make are held by the values budget, so what the data may
// inflate to only bounds the time of inflating them and the memory of those
// kept at a time.
CPDFReadBudgets::CPDFReadBudgets(int64_t fileSize)
    : recovery(4 * fileSize + kMegabyte, "Searching for the end of damaged streams reads more than the file can hold!"),
      inflate(64 * fileSize + 16 * kMegabyte,
              "Cross-reference and object streams inflate to more than the file can hold!"),
      keptBytes(8 * fileSize + 16 * kMegabyte),
      reread(32 * fileSize + 64 * kMegabyte, "Object streams are read again more often than the file can hold!"),
      entries(fileSize + 65536, "Cross-reference streams list more objects than the file can hold!"),
      reading(kMegabyte, "Object stream objects take more reading than the stream holds!"),
      values(kValueBytesPerByte * fileSize + kValueFloor, "The file's values take more memory than the file can hold!"),
      streamValues(std::max<int64_t>(0, kStreamValueBytesPerFileByte * fileSize - kValueFloor), "") {}

}  // namespace QORPDF
