/*
 * Moves bytes between the byte array and files, and fills it from text.
 */
#include "objects/array_objects.h"

#include <cstring>

#include "foundation/std_file.h"
#include "foundation/text_exception.h"

namespace QOR {

bool CQORArrayByte::SaveToFile(const std::string& path) const {
    return WriteBufferToFile(reinterpret_cast<const char*>(GetData()), GetSize(), String(path)) != 0;
}

void CQORArrayByte::LoadFromFile(const std::string& path) {
    char* data = nullptr;
    int size = 0;
    ReadFileToBuffer(String(path), &data, &size);
    // Cleared after the read, so a read that raises leaves the old bytes in place.
    Clear();
    if (data != nullptr && size > 0) {
        Attach(reinterpret_cast<unsigned char*>(data), size);
    } else {
        // A buffer that came with size 0 is not attached, so it is freed here.
        delete[] data;
    }
}

void CQORArrayByte::SetFromString(const std::string& text) {
    Clear();
    if (text.empty()) return;
    // The array counts in 32 bits, the zero included.
    if (text.size() >= static_cast<size_t>(INT32_MAX)) ThrowTextException("Out of memory!");
    // "abc" gives 4 elements; the length test above keeps this sum within int.
    SetSize(static_cast<int>(text.size()) + 1);
    std::memcpy(GetData(), text.c_str(), text.size() + 1);
}

}  // namespace QOR
