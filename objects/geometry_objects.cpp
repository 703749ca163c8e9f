/*
 * Implements the index-checked coordinate list and the parsers that fill it from coordinate
 * strings or SVG path data. Points cross the interface as coordinate objects but are stored as
 * plain records, so values are copied both ways. CreateFromString and SetCoords3DFromPathData
 * parse into a local list first, so an exception while parsing leaves no half-filled object.
 */
#include "objects/geometry_objects.h"

#include <cctype>
#include <cstring>

#include "foundation/number_parsing.h"
#include "foundation/text_exception.h"
#include "objects/array_any.h"
#include "foundation/svg_path.h"

namespace QOR {

// ---- CCoords3D ---------------------------------------------------------------------

namespace {

CCoord3D CoordinateOf(const CQORPtr<IQORCoord3DSp>& coordinate) {
    CCoord3D point;
    point.x = coordinate->GetX();
    point.y = coordinate->GetY();
    point.z = coordinate->GetZ();
    return point;
}

}  // namespace

// Changing the returned object leaves the list as it was until SetAt writes it back.
CQORPtr<IQORCoord3DSp> CCoords3D::GetAt(int index) const {
    CheckArrayIndex(index, GetCount());
    return CQORCoord3DSp::CreateFromXYZ(items_[static_cast<size_t>(index)]);
}

void CCoords3D::SetAt(int index, const CQORPtr<IQORCoord3DSp>& coordinate) {
    CheckArrayIndex(index, GetCount());
    items_[static_cast<size_t>(index)] = CoordinateOf(coordinate);
}

void CCoords3D::SetCount(int n) {
    // Without the clear, resize would keep the old values: going from 2 to 5 elements must give
    // five zero points.
    items_.clear();
    if (n > 0) items_.resize(static_cast<size_t>(n));
}

void CCoords3D::Add(const CQORPtr<IQORCoord3DSp>& coordinate) { items_.push_back(CoordinateOf(coordinate)); }

CQORPtr<IQORCoords3DSp> CQORCoords3DSp::CreateFromString(const std::string& text) {
    CCoords3D list;
    ParseCoordinateList(text, list);
    return CreateInstance(list);
}

// ---- Parsers -------------------------------------------------------------------------

namespace {

double ParseCoordinate(const std::string& token) {
    double value = 0;
    if (!TryParseDouble(token.c_str(), &value)) ThrowTextException("Can't parse double value in coordinates!");
    return value;
}

}  // namespace

void ParseCoordinateList(const std::string& text, CCoords3D& list) {
    list.Clear();
    size_t position = 0;
    // A lone "E" is not skipped and goes on to ParseCoordinate as a token.
    if (text.size() > 1 && std::toupper(static_cast<unsigned char>(text[0])) == 'E') position = 1;
    std::vector<std::string> tokens;
    while (position < text.size()) {
        size_t start = text.find_first_not_of(";|", position);
        if (start == std::string::npos) break;
        size_t end = text.find_first_of(";|", start);
        if (end == std::string::npos) end = text.size();
        tokens.push_back(text.substr(start, end - start));
        position = end;
    }
    // Which separator stands where plays no part in the pairing: "1|2;;3|4" gives (1, 2) and (3,
    // 4).
    for (size_t i = 0; i < tokens.size(); i += 2) {
        // Parsed before the break, so that a bad unpaired last token still raises.
        double x = ParseCoordinate(tokens[i]);
        if (i + 1 == tokens.size()) break;
        double y = ParseCoordinate(tokens[i + 1]);
        list.Append(CCoord3D{x, y, 0});
    }
}

void ParsePathData(const std::string& text, CCoords3D& list, CArraySimple<unsigned char>& types) {
    list.Clear();
    types.Clear();
    CPathRecorder recorder;
    recorder.Parse(text.c_str(), nullptr);
    if (recorder.GetPointCount() > 0)
        list.GetItems().assign(recorder.GetPoints(), recorder.GetPoints() + recorder.GetPointCount());
    if (recorder.GetTypeCount() > 0) {
        types.SetSize(recorder.GetTypeCount());
        // Types are single bytes, so their count is also the length to copy.
        std::memcpy(types.GetData(), recorder.GetTypes(), static_cast<size_t>(recorder.GetTypeCount()));
    }
}

void SetCoords3DFromPathData(const std::string& text, IQORCoords3DSp* target, CArraySimple<unsigned char>& types) {
    CCoords3D list;
    ParsePathData(text, list, types);
    CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(target);
    // The pointer comes untyped; the cast holds only if target's object embeds a CCoords3D, as
    // CQORCoords3DSp does.
    auto* coordinates = static_cast<CCoords3D*>(object->GetImplementation());
    // Drops only the temporary holder; the caller's reference to target must keep the list alive
    // for the assignment.
    object = nullptr;
    *coordinates = list;
}

}  // namespace QOR
