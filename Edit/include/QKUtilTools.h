// Static helpers of the editing model: conversions between the public
// geometry and the engine's paths and shapes, the JSON form of paths and
// shapes, and variant interpolation.
#pragma once

#include <map>
#include <string>

#include "orvanta/OrvantaExport.h"
#include "QKDNSegmentPath.h"
#include "QKDNShape.h"
#include "QKDNVariant.h"
#include "QKJsonTypes.h"

namespace Orvanta {
namespace Core {
class Path;
class Shape;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKDNResource;

class DN_EXPORT QKUtilTools {
public:
    // A new engine path owned by the caller; an empty segment path gives an
    // empty, open path.
    static Orvanta::Core::Path* ConvertQKPathToDnPath(const QKDNSegmentPath& path);
    // Straight and cubic segments are carried over, others skipped; the
    // closed flag is copied.
    static QKDNSegmentPath ConvertDnPathToQKPath(const Orvanta::Core::Path& path);
    // A new engine shape owned by the caller, or null for a shape without
    // segment paths (callers must check); empty segment paths are skipped.
    static Orvanta::Core::Shape* ConvertQKShapeToDnShape(const QKDNShape& shape);
    static QKDNShape ConvertDnShapeToQKShape(const Orvanta::Core::Shape& shape);

    // {"close":bool,"points":[[x,y], then [x,y] per straight segment or
    // [ox,oy,ix,iy,x,y] per curve]}; a path without points writes
    // {"close":false,"points":[]}.
    static void QKSegmentPathToJson(const QKDNSegmentPath& path, QKJsonWriter& writer);
    // An array of the objects of the non-empty paths.
    static void QKShapeToJson(const QKDNShape& shape, QKJsonWriter& writer);
    // "points" entries that are not arrays of 2 or 6 numbers are skipped; the
    // first entry taken starts the path at its last two numbers. "close" is
    // honoured only when it is true and the path has two points.
    static QKDNSegmentPath CreatePathFromJson(const rapidjson::Value& value);
    // Elements that are not objects are skipped; an element without points
    // starts no path and its "close" changes nothing.
    static QKDNShape CreateShapeFromJson(const rapidjson::Value& value);

    // Numbers (bools and integers included) give a float, two-component
    // vectors a vector, (1 - t) * from + t * to in single precision; any
    // other pair, or a number that is NaN, gives null.
    static QKDNVariant Lerp(const QKDNVariant& from, const QKDNVariant& to, float t);

    // The member "extra_data": an object of the user fields as strings, in
    // key order; nothing for an empty map.
    static void extraDataToJson(const std::map<std::string, std::string>& fields, QKJsonWriter& writer);
    // The string members of object's "extra_data" object join the map;
    // fields already there keep their values.
    // One entry of the document's "resources" array, filed under key.
    static void resourceToJson(QKDNResource* resource, const std::string& key, QKJsonWriter& writer);
    static void jsonToExtraData(const rapidjson::Value& object, std::map<std::string, std::string>& fields);
};

}  // namespace QKEdit
