/*
 * Collects the entries of a PDF cross-reference table, answers lookups by object number and writes
 * the table out. Each lookup goes through IndexOf into the list of entries, and most of them
 * through Find, which falls back to the free runs when no entry exists. Whichever source names a
 * number first decides it: AddEntry skips numbers already in a free run, and Find prefers an entry
 * over a run added later. Entries are only appended until Reset clears them all, so the indexes
 * stay valid in between.
 */
#include "pdf/pdf_crt.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/text_exception.h"

namespace QORPDF {

CPDFCrt::CPDFCrt() = default;

void CPDFCrt::CheckOffset(int32_t objectNumber, int64_t offset) {
    if (offset >= 0 && offset <= kMaxOffset) return;
    QOR::ThrowTextExceptionFormat("Object %d would be written at byte %lld, beyond the %lld a cross-reference table can hold!",
                                  objectNumber, static_cast<long long>(offset), static_cast<long long>(kMaxOffset));
}

// tellp gives -1 on a failed stream, which would otherwise pass as a position.
int64_t CPDFCrt::PositionOf(std::ostream& out) {
    const int64_t position = out.tellp();
    if (position < 0) QOR::ThrowTextException("Can't tell the position in the file being written!");
    return position;
}

// To be called before the object's first byte is written, since the position returned is taken as
// where the object starts.
int64_t CPDFCrt::PositionFor(std::ostream& out, int32_t objectNumber) {
    const int64_t position = PositionOf(out);
    CheckOffset(objectNumber, position);
    return position;
}

// Pads with zeros for error texts: 12 becomes "0000000012". The longest int32_t, sign included,
// takes 11 characters and fits the buffer.
std::string CPDFCrt::Key(int32_t objectNumber) {
    char key[16];
    std::snprintf(key, sizeof key, "%010d", objectNumber);
    return key;
}

// Runs are disjoint, so only the last one starting at or before the number can hold it. Its end is
// exclusive: a run stored as 3 -> 6 holds 3, 4 and 5.
bool CPDFCrt::InFreeRun(int32_t objectNumber) const {
    auto after = freeRuns_.upper_bound(objectNumber);
    if (after == freeRuns_.begin()) return false;
    return objectNumber < std::prev(after)->second;
}

// Within the table's length the table alone answers, without a look at the map; AddIndex keeps
// this right by moving numbers out of the map when the table grows over them. Negative numbers can
// only be in the map.
int32_t CPDFCrt::IndexOf(int32_t objectNumber) const {
    if (objectNumber >= 0 && static_cast<size_t>(objectNumber) < dense_.size()) {
        return dense_[static_cast<size_t>(objectNumber)];
    }
    auto found = sparse_.find(objectNumber);
    return found != sparse_.end() ? found->second : -1;
}

bool CPDFCrt::AddIndex(int32_t objectNumber, int32_t index) {
    // The table at least doubles when it grows, so the numbers it takes over
    // from the map move a few times at most, in whatever order they come.
    const int64_t limit = 2 * (static_cast<int64_t>(entries_.size()) + 1) + 4096;
    const int64_t wanted = std::max<int64_t>(int64_t{objectNumber} + 1, 2 * static_cast<int64_t>(dense_.size()));
    // With no entries yet the limit is 4098: number 5 makes a table of 6 slots, while number 5000
    // would need 5001 and goes to the map.
    if (objectNumber >= 0 && static_cast<size_t>(objectNumber) >= dense_.size() && wanted <= limit) {
        const auto size = static_cast<size_t>(wanted);
        dense_.resize(size, -1);
        // Numbers the table now covers leave the map.
        for (auto it = sparse_.begin(); it != sparse_.end();) {
            if (it->first >= 0 && static_cast<size_t>(it->first) < size) {
                dense_[static_cast<size_t>(it->first)] = it->second;
                it = sparse_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Tested again because the table may just have grown. The slot can already be taken by an
    // index moved over from the map, so a repeated number is still refused.
    if (objectNumber >= 0 && static_cast<size_t>(objectNumber) < dense_.size()) {
        int32_t& slot = dense_[static_cast<size_t>(objectNumber)];
        if (slot >= 0) return false;
        slot = index;
        return true;
    }
    return sparse_.emplace(objectNumber, index).second;
}

// The result points into entries_ or at scratch, so it must not outlive scratch or a change to the
// entries. A number in a free run yields offset 0 and generation 0, which callers can tell from
// the -1 of an unknown number.
const CPDFCrtEntry* CPDFCrt::Find(int32_t objectNumber, CPDFCrtEntry& scratch) const {
    const int32_t index = IndexOf(objectNumber);
    if (index >= 0) return &entries_[static_cast<size_t>(index)];
    if (!InFreeRun(objectNumber)) return nullptr;
    scratch = CPDFCrtEntry{0, objectNumber, 0, 'f'};
    return &scratch;
}

void CPDFCrt::AddEntry(int32_t objectNumber, int32_t generationNumber, int64_t offset, unsigned char kind) {
    highestObjectNumber_ = std::max(highestObjectNumber_, objectNumber);
    if (InFreeRun(objectNumber)) return;
    // The index handed over is the place the push_back below fills, so nothing may be appended
    // between the two.
    if (!AddIndex(objectNumber, static_cast<int32_t>(entries_.size()))) return;
    entries_.push_back(CPDFCrtEntry{generationNumber, objectNumber, offset, kind});
}

void CPDFCrt::AddFreeRun(int32_t first, int32_t count) {
    if (count <= 0) return;
    int64_t begin = first;
    int64_t end = static_cast<int64_t>(first) + count;
    highestObjectNumber_ = std::max<int64_t>(highestObjectNumber_, end - 1);
    // Joins the runs it overlaps or touches; numbers with entries keep them, as
    // Find looks at the entries first.
    auto at = freeRuns_.upper_bound(static_cast<int32_t>(begin));
    // Steps back to a run that starts earlier but reaches begin. With runs 3 -> 5 and 8 -> 10,
    // adding 3 numbers from 5 gives 5 -> 8, touches both and leaves the single run 3 -> 10.
    if (at != freeRuns_.begin() && std::prev(at)->second >= begin) --at;
    while (at != freeRuns_.end() && at->first <= end) {
        begin = std::min<int64_t>(begin, at->first);
        end = std::max<int64_t>(end, at->second);
        at = freeRuns_.erase(at);
    }
    freeRuns_.emplace(static_cast<int32_t>(begin), static_cast<int32_t>(end));
}

// Works on stored entries only: a number known just from a free run raises the error, although
// FindEntry finds it.
void CPDFCrt::SetEntryOffset(int32_t objectNumber, int64_t offset) {
    const int32_t index = IndexOf(objectNumber);
    if (index < 0) QOR::ThrowTextExceptionFormat("Object '%s' not in Crt!", Key(objectNumber).c_str());
    entries_[static_cast<size_t>(index)].offset = offset;
}

bool CPDFCrt::FindEntry(int32_t objectNumber, CPDFCrtEntry* entry) const {
    CPDFCrtEntry scratch;
    const CPDFCrtEntry* found = Find(objectNumber, scratch);
    if (found && entry) *entry = *found;
    return found != nullptr;
}

int64_t CPDFCrt::GetEntryOffset(int32_t objectNumber) const {
    CPDFCrtEntry scratch;
    const CPDFCrtEntry* found = Find(objectNumber, scratch);
    return found ? found->offset : -1;
}

int32_t CPDFCrt::GetEntryGeneration(int32_t objectNumber) const {
    CPDFCrtEntry scratch;
    const CPDFCrtEntry* found = Find(objectNumber, scratch);
    return found ? found->generationNumber : -1;
}

int32_t CPDFCrt::GetEntryKind(int32_t objectNumber) const {
    CPDFCrtEntry scratch;
    const CPDFCrtEntry* found = Find(objectNumber, scratch);
    return found ? found->kind : 255;
}

// Each out pointer may be null; when the number is unknown, none of them is written.
bool CPDFCrt::GetEntry(int32_t objectNumber, int32_t* generationNumber, int64_t* offset, unsigned char* kind) const {
    CPDFCrtEntry scratch;
    const CPDFCrtEntry* found = Find(objectNumber, scratch);
    if (!found) return false;
    if (generationNumber) *generationNumber = found->generationNumber;
    if (offset) *offset = found->offset;
    if (kind) *kind = found->kind;
    return true;
}

void CPDFCrt::Reset() {
    entries_.clear();
    // The table keeps its length: a table rebuilt from the same objects (the
    // writer rebuilds it around every save) then needs no map on the way.
    std::fill(dense_.begin(), dense_.end(), -1);
    sparse_.clear();
    freeRuns_.clear();
    highestObjectNumber_ = 0;
    // The search in GetNextFreeObject must start over, as the numbers it had passed are unused
    // again.
    lowestUnused_ = 1;
}

// Reserves nothing: until the number is added with AddEntry or AddFreeRun, the next call returns
// the same one.
int32_t CPDFCrt::GetNextFreeObject(int32_t* objectNumber, int32_t* generationNumber) const {
    int32_t number = GetNextFreeObjectNumber();
    if (highestObjectNumber_ >= kMaxObjectNumber) {
        // Past the last number, the lowest one that no entry and no free run
        // holds: a file that uses the last number still has its objects
        // renumbered as they are read and saved. The search goes on from where
        // it stopped, over runs in one step.
        int64_t candidate = lowestUnused_;
        for (;;) {
            if (candidate > kMaxObjectNumber) QOR::ThrowTextException("No object number is left for a new object!");
            const auto number32 = static_cast<int32_t>(candidate);
            if (IndexOf(number32) >= 0) {
                ++candidate;
                continue;
            }
            auto after = freeRuns_.upper_bound(number32);
            if (after != freeRuns_.begin() && number32 < std::prev(after)->second) {
                // A run's end is the first number past it. With entries 1, 2 and 5 and a free run
                // 3 -> 5, the search goes 1, 2, 3, 5 and stops at 6.
                candidate = std::prev(after)->second;
                continue;
            }
            break;
        }
        lowestUnused_ = static_cast<int32_t>(candidate);
        number = lowestUnused_;
    }
    if (objectNumber) *objectNumber = number;
    if (generationNumber) *generationNumber = 0;
    return number;
}

// The first loop checks all entries before any output, so a refused entry leaves the stream
// untouched. It also guarantees that the fixed-width digits below lose nothing.
void CPDFCrt::Write(std::ostream& out) const {
    std::vector<const CPDFCrtEntry*> sorted;
    sorted.reserve(entries_.size());
    for (const CPDFCrtEntry& entry : entries_) {
        CheckOffset(entry.objectNumber, entry.offset);
        if (entry.generationNumber < 0 || entry.generationNumber > kMaxGeneration) {
            QOR::ThrowTextExceptionFormat("Object %d has generation %d, more than a cross-reference table can hold!",
                                          entry.objectNumber, entry.generationNumber);
        }
        sorted.push_back(&entry);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const CPDFCrtEntry* a, const CPDFCrtEntry* b) { return a->objectNumber < b->objectNumber; });
    out << "xref\r\n";
    char line[64];
    // "%010d %05d %c\r\n" without a formatted print per entry: a table of a
    // million entries is written in the time of copying it.
    char entry[20];
    // Fills the field from its last digit backwards, so short values get leading zeros: 1234 in 10
    // places becomes 0000001234.
    auto digits = [](char* at, int count, int64_t value) {
        for (int i = count - 1; i >= 0; --i) {
            at[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    // Each pass writes one run of consecutive numbers: objects 1, 2, 3 and 7 give the headers "1
    // 3" and "7 1".
    for (size_t start = 0; start < sorted.size();) {
        size_t end = start + 1;
        while (end < sorted.size() &&
               static_cast<int64_t>(sorted[end]->objectNumber) == static_cast<int64_t>(sorted[end - 1]->objectNumber) + 1) {
            ++end;
        }
        std::snprintf(line, sizeof line, "%d %d\r\n", sorted[start]->objectNumber, static_cast<int>(end - start));
        out << line;
        for (size_t i = start; i < end; ++i) {
            const CPDFCrtEntry& e = *sorted[i];
            digits(entry, 10, e.offset);
            entry[10] = ' ';
            digits(entry + 11, 5, e.generationNumber);
            entry[16] = ' ';
            entry[17] = static_cast<char>(e.kind);
            entry[18] = '\r';
            entry[19] = '\n';
            // Written by length, as the 20 bytes have no terminating null.
            out.write(entry, sizeof entry);
        }
        start = end;
    }
}

}  // namespace QORPDF
