#pragma once
// CArrayString: an array of std::string with a C-string view.
//
// GetDataSlot answers the view: a null-terminated block of char* pointing into the
// strings, built on first request and reused. The strings keep ownership of their
// characters, so every change of the strings through this class (Clear, SetSize,
// SetAt, assignment) drops the view; it is built again on the next request. Code
// that writes the elements through GetData() must call FreeView itself.

#include <string>
#include <vector>

#include "foundation/array_simple.h"

namespace QOR {

class CArrayString : public CArraySimple<std::string> {
public:
    CArrayString() = default;
    CArrayString(const CArrayString& other) : CArraySimple<std::string>(other) {}
    explicit CArrayString(const CArraySimple<std::string>& other) : CArraySimple<std::string>(other) {}
    explicit CArrayString(const std::vector<std::string>& values) {
        SetSize(static_cast<int>(values.size()));
        for (int i = 0; i < GetSize(); ++i) GetData()[i] = values[static_cast<size_t>(i)];
    }
    ~CArrayString() override { FreeView(); }

    CArrayString& operator=(const CArrayString& other) {
        Copy(other);
        return *this;
    }
    CArrayString& operator=(const CArraySimple<std::string>& other) {
        Copy(other);
        return *this;
    }

    // The view (char**), built when there is none.
    void* GetDataSlot() override { return view_ != nullptr ? view_ : BuildView(); }
    void Clear() override {
        FreeView();
        CArraySimple<std::string>::Clear();
    }
    // Clear, then drop the view.
    virtual void ClearAll() {
        Clear();
        FreeView();
    }

    // Element index replaced; the caller has checked the index.
    void SetAt(int index, const std::string& value) {
        FreeView();
        GetData()[index] = value;
    }

    char** BuildView() {
        FreeView();
        int n = GetSize();
        view_ = new char*[static_cast<size_t>(n) + 1]();
        for (int i = 0; i < n; ++i) view_[i] = GetData()[i].data();
        return view_;
    }
    void FreeView() {
        delete[] view_;
        view_ = nullptr;
    }
    bool HasView() const { return view_ != nullptr; }

private:
    char** view_ = nullptr;
};

}  // namespace QOR
