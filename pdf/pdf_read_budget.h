#pragma once
// What reading one file may cost. Every part is sized by the file: a file of a few
// kilobytes cannot make its reader search, inflate, read or build more than a
// bounded multiple of what it holds, while a valid file never meets a line drawn
// by a constant. Reaching a budget is an error that names the work it cut.

#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/text_exception.h"

namespace QORPDF {

// What a budget throws when it runs out: an error like any other for the caller,
// but one the parser never takes for bad syntax (a look-ahead that fails steps
// back, a budget that runs out ends the reading).
class CPDFBudgetError : public QOR::CTextException {
public:
    explicit CPDFBudgetError(const char* text) : QOR::CTextException(text) {}
};

class CPDFBudget {
public:
    CPDFBudget(int64_t amount, const char* exhausted) : total_(amount), left_(amount), exhausted_(exhausted) {}

    // Takes amount; when less is left, throws CPDFBudgetError "<what>: Reading
    // budget exceeded: <the budget's message>" (what names the work, "Object
    // stream 12"; without it the text from "Reading budget" on).
    void Charge(int64_t amount, const std::string& what = std::string());
    // Gives back what was taken for work whose result was dropped (a value read
    // ahead and not kept).
    void Refund(int64_t amount) { left_ = std::min(left_ + amount, total_); }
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
    // Memory the values made may take, counted as each value is made by what it
    // really takes: kValueBytesPerByte for every byte parsed (the file's, and what
    // its object streams inflate to, added as they are decoded) and a floor.
    CPDFBudget values;
    // What the bytes object streams inflate to may add to the values budget: up
    // to kStreamValueBytesPerFileByte per byte of the file, of which the floor
    // counts as given, and of the stream's own stored bytes. qpdf packs a million integers of one to three digits into
    // 25 KB (3,800 bytes of values a byte), and 200,000 zeros into one kilobyte,
    // which the floor holds. A file of a few kilobytes that inflates to millions
    // of small values ends at the floor, within about a second and 100 MB.
    CPDFBudget streamValues;
    // What a byte of PDF syntax may make: "0 " in an array, the densest valid
    // text, makes a value of 80 bytes and a slot of 16.
    static constexpr int64_t kValueBytesPerByte = 64;
    static constexpr int64_t kStreamValueBytesPerFileByte = 4096;
    static constexpr int64_t kValueFloor = int64_t{24} << 20;
};

}  // namespace QORPDF
