#pragma once
// Contour profiles of the drop shadow: a table of bytes, indexed by the distance
// from the shadow's edge scaled to the table's length, that shapes the shadow's
// band. Four fixed profiles; a caller may also put a table of its own in.

#include <vector>

#include "foundation/string.h"
#include "platform/types.h"

namespace QOR {

class CBaseContour {
public:
    // A table of length zero bytes (none when length is 0 or less).
    CBaseContour(const String& name, int length);
    CBaseContour(const CBaseContour&) = default;
    CBaseContour& operator=(const CBaseContour&) = default;
    virtual ~CBaseContour() = default;

    const String& GetName() const { return name_; }
    int GetLength() const { return length_; }
    const BYTE* GetTable() const { return table_.empty() ? nullptr : table_.data(); }
    int GetTableSize() const { return static_cast<int>(table_.size()); }
    // The entries that may be read: the length, but never more than the table
    // holds (SetTable leaves the length as it was).
    int GetUsableLength() const;
    // Replaces the table by a copy of n bytes (none for a null table or n <= 0).
    void SetTable(const BYTE* bytes, int n);

protected:
    BYTE* MutableTable() { return table_.data(); }

private:
    String name_;
    std::vector<BYTE> table_;
    int length_;
};

// 255 falling linearly towards 0.
class CLineContour : public CBaseContour {
public:
    CLineContour(const String& name, int length);
};

// Two teeth rising from 0 to 128 and falling back; the low 8 bits of each value
// are stored, so short tables wrap.
class CSawtoothContour : public CBaseContour {
public:
    CSawtoothContour(const String& name, int length);
};

// A parabola, 255 at both ends and 0 in the middle.
class CInvertedConeContour : public CBaseContour {
public:
    CInvertedConeContour(const String& name, int length);
};

// The inverted cone upside down: 0 at both ends, 255 in the middle.
class CConeContour : public CBaseContour {
public:
    CConeContour(const String& name, int length);
};

}  // namespace QOR
