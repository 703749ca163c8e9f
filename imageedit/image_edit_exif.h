#pragma once
// The Exif aspect of an image-editing object: the Exif entries of a JPEG file or of
// JPEG bytes in memory, five strings per entry (IFD, tag, name, description,
// value). Reading a file also makes its Exif thumbnail the image when it has one.
// Failures of the reader reach the caller as the image's exceptions. A plain
// interface that lives inside its owner.

#include <string>
#include <vector>

#include "foundation/array_string.h"

namespace QOR {

class CQORImageEdit;

class IQORImageEditExifCpp {
public:
    virtual CArrayString ReadExifFromFile(const std::string& name) = 0;                  // 0
    // Appends to entries; "Invalid Filename!" for an empty name.
    virtual void ReadExifFromFileTo(const std::string& name, std::vector<std::string>& entries) = 0;  // 1
    virtual CArrayString ReadExifFromMemory(const void* data, int size) = 0;             // 2
    virtual void ReadExifFromMemoryTo(const void* data, int size, std::vector<std::string>& entries) = 0;  // 3

protected:
    ~IQORImageEditExifCpp() = default;
};

class CQORImageEditExif : public IQORImageEditExifCpp {
public:
    explicit CQORImageEditExif(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditExif(const CQORImageEditExif&) = delete;
    CQORImageEditExif& operator=(const CQORImageEditExif&) = delete;

    CArrayString ReadExifFromFile(const std::string& name) override;
    void ReadExifFromFileTo(const std::string& name, std::vector<std::string>& entries) override;
    CArrayString ReadExifFromMemory(const void* data, int size) override;
    void ReadExifFromMemoryTo(const void* data, int size, std::vector<std::string>& entries) override;

private:
    CQORImageEdit* owner_;
};

}  // namespace QOR
