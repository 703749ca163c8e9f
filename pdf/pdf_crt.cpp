#include "pdf/pdf_crt.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/text_exception.h"

namespace QORPDF {

CPDFCrt::CPDFCrt() : entries_(1000) {}

std::string CPDFCrt::Key(int32_t objectNumber) {
    char key[16];
    std::snprintf(key, sizeof key, "%010d", objectNumber);
    return key;
}

const CPDFCrtEntry* CPDFCrt::Find(int32_t objectNumber) const {
    int index = entries_.IndexOf(Key(objectNumber));
    return index < 0 ? nullptr : &entries_.GetAt(index);
}

void CPDFCrt::AddEntry(int32_t objectNumber, int32_t generationNumber, int32_t offset, unsigned char kind) {
    highestObjectNumber_ = std::max(highestObjectNumber_, objectNumber);
    std::string key = Key(objectNumber);
    if (entries_.IndexOf(key) >= 0) return;
    entries_.Add(key, CPDFCrtEntry{generationNumber, objectNumber, offset, kind});
}

void CPDFCrt::SetEntryOffset(int32_t objectNumber, int32_t offset) {
    std::string key = Key(objectNumber);
    int index = entries_.IndexOf(key);
    if (index < 0) QOR::ThrowTextExceptionFormat("Object '%s' not in Crt!", key.c_str());
    entries_.GetAt(index).offset = offset;
}

bool CPDFCrt::FindEntry(int32_t objectNumber, CPDFCrtEntry* entry) const {
    const CPDFCrtEntry* found = Find(objectNumber);
    if (found && entry) *entry = *found;
    return found != nullptr;
}

int32_t CPDFCrt::GetEntryOffset(int32_t objectNumber) const {
    const CPDFCrtEntry* found = Find(objectNumber);
    return found ? found->offset : -1;
}

int32_t CPDFCrt::GetEntryGeneration(int32_t objectNumber) const {
    const CPDFCrtEntry* found = Find(objectNumber);
    return found ? found->generationNumber : -1;
}

int32_t CPDFCrt::GetEntryKind(int32_t objectNumber) const {
    const CPDFCrtEntry* found = Find(objectNumber);
    return found ? found->kind : 255;
}

bool CPDFCrt::GetEntry(int32_t objectNumber, int32_t* generationNumber, int32_t* offset, unsigned char* kind) const {
    const CPDFCrtEntry* found = Find(objectNumber);
    if (!found) return false;
    if (generationNumber) *generationNumber = found->generationNumber;
    if (offset) *offset = found->offset;
    if (kind) *kind = found->kind;
    return true;
}

void CPDFCrt::Reset() {
    entries_.RemoveAll();
    highestObjectNumber_ = 0;
}

int32_t CPDFCrt::GetNextFreeObject(int32_t* objectNumber, int32_t* generationNumber) const {
    int32_t number = GetNextFreeObjectNumber();
    if (objectNumber) *objectNumber = number;
    if (generationNumber) *generationNumber = 0;
    return number;
}

void CPDFCrt::Write(std::ostream& out) const {
    out << "xref\r\n";
    std::vector<const CPDFCrtEntry*> sorted;
    sorted.reserve(static_cast<size_t>(entries_.GetCount()));
    for (const CPDFCrtEntry& entry : entries_.GetValues()) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const CPDFCrtEntry* a, const CPDFCrtEntry* b) { return a->objectNumber < b->objectNumber; });
    char line[64];
    for (size_t start = 0; start < sorted.size();) {
        size_t end = start + 1;
        while (end < sorted.size() &&
               static_cast<int64_t>(sorted[end]->objectNumber) == static_cast<int64_t>(sorted[end - 1]->objectNumber) + 1) {
            ++end;
        }
        std::snprintf(line, sizeof line, "%d %d\r\n", sorted[start]->objectNumber, static_cast<int>(end - start));
        out << line;
        for (size_t i = start; i < end; ++i) {
            std::snprintf(line, sizeof line, "%010d %05d %c\r\n", sorted[i]->offset, sorted[i]->generationNumber,
                          sorted[i]->kind);
            out << line;
        }
        start = end;
    }
}

}  // namespace QORPDF
