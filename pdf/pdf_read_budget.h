#pragma once
// What reading one file may cost. Every part is sized by the file: a file of a few
// kilobytes cannot make its reader search, inflate, read or build more than a
// bounded multiple of what it holds, while a valid file never meets a line drawn
// by a constant. Reaching a budget is an error that names the work it cut.

#include <cstdint>
#include <string>

namespace QORPDF {

class CPDFBudget {
public:
    CPDFBudget(int64_t amount, const char* exhausted) : total_(amount), left_(amount), exhausted_(exhausted) {}

    // Takes amount; when less is left, throws "<what>: <the budget's message>"
    // (what names the work, "Object stream 12"; without it the message alone).
    void Charge(int64_t amount, const std::string& what = std::string());
    // Takes at most amount for work that may stop short (a search); what was taken.
    int64_t TakeUpTo(int64_t amount);
    int64_t Left() const { return left_ > 0 ? left_ : 0; }
    // All the budget ever held, and what of it was taken.
    int64_t Total() const { return total_; }
    int64_t Used() const { return total_ - Left(); }
    void Add(int64_t amount) {
        total_ += amount;
        left_ += amount;
    }

private:
    int64_t total_;
    int64_t left_;
    const char* exhausted_;
};

// The budgets of one file's reading, shared by the parser of the file and the
// parsers of its object streams.
struct CPDFReadBudgets {
    explicit CPDFReadBudgets(int64_t fileSize);

    // Bytes the searches for the end of damaged streams may read.
    CPDFBudget recovery;
    // Bytes cross-reference and object streams may inflate to, each object stream
    // paid for once however its objects are read; the same bound holds the
    // decoded object streams kept at a time.
    CPDFBudget inflate;
    const int64_t keptBytes;
    // Bytes object streams decoded a second time may inflate to: a guard against
    // files whose objects make their streams leave the kept ones again and again.
    CPDFBudget reread;
    // Entries cross-reference streams may add.
    CPDFBudget entries;
    // Bytes the objects of object streams may take to read (several objects may
    // lead to one stretch of data): 1 MB, and each stream's size once.
    CPDFBudget reading;
    // Memory the values made may take, counted as each value is made: millions of
    // small values from a few compressed kilobytes end here.
    CPDFBudget values;
};

}  // namespace QORPDF
