/*
 * Converts paths and shapes between the public types, the engine's and JSON, blends variants, and
 * writes resource entries with their extra fields. Conversions walk their source in order and
 * replay it as move, line, cubic and close calls, which lets the templates addSegments and
 * addEngineSegment serve both path and shape targets. JSON reading goes through addPathFromJson
 * for single paths as well as shapes. The JSON writers add to whatever the caller has open in the
 * writer and keep no state between calls.
 */
#include "QKUtilTools.h"

#include <cmath>
#include <memory>

#include "Base/Line.h"
#include "Base/Path.h"
#include "Base/Shape.h"
#include "Edit/Base/QKJsonUtil.h"
#include "QKDNResource.h"
#include "Edit/Base/QKValueConvert.h"

using Orvanta::Core::Line;
using Orvanta::Core::Path;
using Orvanta::Core::Shape;
using Orvanta::Core::Vec2;

namespace QKEdit {

namespace {

// Appends the segments of a non-empty segment path to a started path or
// shape, through the same verbs.
template <typename Target>
void addSegments(const QKDNSegmentPath& path, Target& target) {
    // Segment i runs from point i to point i + 1, so three points give two segments and a single
    // point none. The edge from the last point back to the first isn't added here but left to the
    // caller's closePath call.
    for (size_t i = 0; i + 1 < path.points.size(); ++i) {
        const Vec2 end = toCore(path.points[i + 1]);
        if (path.isBezierCurve(i)) {
            target.bezierTo(toCore(path.controlPoint1(i)), toCore(path.controlPoint2(i)), end);
        } else {
            target.lineTo(end);
        }
    }
}

// Both the order and the point count must fit, since addEngineSegment indexes up to p[1] or p[3]
// on the strength of this check.
bool isStraightOrCubic(const Line& segment) {
    const size_t n = segment.getPoints().size();
    return (segment.getOrder() == 1 && n == 2) || (segment.getOrder() == 3 && n == 4);
}

// Adds an engine segment that is straight or cubic to a started segment
// path or shape; segments of other kinds are skipped.
template <typename Target>
void addEngineSegment(const Line& segment, Target& target) {
    if (!isStraightOrCubic(segment)) {
        return;
    }
    const auto& p = segment.getPoints();
    if (segment.getOrder() == 1) {
        target.lineTo(p[1].x, p[1].y);
    } else {
        target.bezierTo(p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
    }
}

void writePoint(QKJsonWriter& writer, std::initializer_list<float> values) {
    writer.StartArray();
    for (float v : values) {
        writeJsonDouble(writer, v);
    }
    writer.EndArray();
}

// The numbers of an array of exactly 2 or 6 numbers; false for anything else.
bool readPointEntry(const rapidjson::Value& entry, float* out, size_t* count) {
    // Two numbers are a point; six are two tangents and then the point. The size is checked before
    // the loop, which keeps writes inside the caller's six floats.
    if (!entry.IsArray() || (entry.Size() != 2 && entry.Size() != 6)) {
        return false;
    }
    for (rapidjson::SizeType i = 0; i < entry.Size(); ++i) {
        if (!entry[i].IsNumber()) {
            return false;
        }
        out[i] = static_cast<float>(entry[i].GetDouble());
    }
    *count = entry.Size();
    return true;
}

// Reads one path object into the shape as a new path; false when it starts
// none.
bool addPathFromJson(const rapidjson::Value& value, QKDNShape& shape) {
    if (!value.IsObject()) {
        return false;
    }
    auto close = value.FindMember("close");
    const bool closed = close != value.MemberEnd() && close->value.IsBool() && close->value.GetBool();
    auto points = value.FindMember("points");
    if (points == value.MemberEnd() || !points->value.IsArray()) {
        return false;
    }
    // Until an entry has been accepted there is no current point, so the first good one becomes
    // the moveTo; if it has six numbers, its tangents are dropped. Entries that can't be read are
    // passed over and leave px and py alone.
    bool started = false;
    float px = 0;
    float py = 0;
    for (const auto& entry : points->value.GetArray()) {
        float n[6];
        size_t count = 0;
        if (!readPointEntry(entry, n, &count)) {
            continue;
        }
        const float x = n[count - 2];
        const float y = n[count - 1];
        if (!started) {
            shape.moveTo(x, y);
            started = true;
        } else if (count == 2) {
            shape.lineTo(x, y);
        } else {
            // Tangents are stored as offsets, the first from the previous point and the second
            // from this one. After (10, 0), the entry [5, 0, 0, -5, 20, 10] gives control points
            // (15, 0) and (20, 5) and ends at (20, 10).
            shape.bezierTo(px + n[0], py + n[1], x + n[2], y + n[3], x, y);
        }
        px = x;
        py = y;
    }
    if (started && closed) {
        shape.closePath();
    }
    return started;
}

}  // namespace

Path* QKUtilTools::ConvertQKPathToDnPath(const QKDNSegmentPath& path) {
    // The unique_ptr frees the path if a later call throws; release hands it to the caller, who
    // must delete it. An empty input gives an empty path, not null.
    std::unique_ptr<Path> result(new Path);
    if (path.empty()) {
        return result.release();
    }
    result->moveTo(toCore(path.points[0]));
    addSegments(path, *result);
    if (path.closed) {
        result->closePath();
    }
    return result.release();
}

QKDNSegmentPath QKUtilTools::ConvertDnPathToQKPath(const Path& path) {
    QKDNSegmentPath result;
    for (const Line* segment : path.getSegments()) {
        if (!isStraightOrCubic(*segment)) {
            continue;
        }
        if (result.empty()) {
            const Vec2 start = segment->getPoints().front();
            result.moveTo(start.x, start.y);
        }
        addEngineSegment(*segment, result);
    }
    result.closePath(path.isClosed());
    return result;
}

Shape* QKUtilTools::ConvertQKShapeToDnShape(const QKDNShape& shape) {
    // A shape with no paths gives null, while one whose paths are all empty gives an engine shape
    // with nothing added, so callers must check for null. The caller owns the result.
    const std::vector<QKDNSegmentPath*> paths = shape.segments();
    if (paths.empty()) {
        return nullptr;
    }
    std::unique_ptr<Shape> result(Shape::create());
    for (const QKDNSegmentPath* path : paths) {
        if (path->empty()) {
            continue;
        }
        result->moveTo(toCore(path->points[0]));
        addSegments(*path, *result);
        if (path->closed) {
            result->closePath();
        }
    }
    return result.release();
}

QKDNShape QKUtilTools::ConvertDnShapeToQKShape(const Shape& shape) {
    QKDNShape result;
    for (const Path* path : shape.getPaths()) {
        const std::vector<Line*>& segments = path->getSegments();
        // A path without segments starts nothing, and closing would close
        // the path before it.
        if (segments.empty()) {
            continue;
        }
        const Vec2 start = segments.front()->getPoints().front();
        result.moveTo(start.x, start.y);
        for (const Line* segment : segments) {
            addEngineSegment(*segment, result);
        }
        if (path->isClosed()) {
            result.closePath();
        }
    }
    return result;
}

void QKUtilTools::QKSegmentPathToJson(const QKDNSegmentPath& path, QKJsonWriter& writer) {
    writer.StartObject();
    writer.Key("close");
    writer.Bool(!path.empty() && path.closed);
    writer.Key("points");
    writer.StartArray();
    for (size_t i = 0; i < path.points.size(); ++i) {
        const QKDNVec2& p = path.points[i];
        // A segment's kind belongs to its start point, so point i asks about segment i - 1 and
        // takes the out tangent from that point and its own in tangent. The first point is
        // therefore always a plain pair, as addPathFromJson expects.
        if (i > 0 && path.isBezierCurve(i - 1)) {
            const QKDNVec2& out = path.outTangents[i - 1];
            const QKDNVec2& in = path.inTangents[i];
            writePoint(writer, {out.x, out.y, in.x, in.y, p.x, p.y});
        } else {
            writePoint(writer, {p.x, p.y});
        }
    }
    writer.EndArray();
    writer.EndObject();
}

void QKUtilTools::QKShapeToJson(const QKDNShape& shape, QKJsonWriter& writer) {
    writer.StartArray();
    for (const QKDNSegmentPath* path : shape.segments()) {
        if (!path->empty()) {
            QKSegmentPathToJson(*path, writer);
        }
    }
    writer.EndArray();
}

QKDNSegmentPath QKUtilTools::CreatePathFromJson(const rapidjson::Value& value) {
    // A temporary shape lets one reader serve both forms. The path is copied out before the shape
    // goes away, and input that starts no path gives an empty one.
    QKDNShape shape;
    addPathFromJson(value, shape);
    const std::vector<QKDNSegmentPath*> paths = shape.segments();
    return paths.empty() ? QKDNSegmentPath() : *paths.front();
}

QKDNShape QKUtilTools::CreateShapeFromJson(const rapidjson::Value& value) {
    QKDNShape shape;
    if (!value.IsArray()) {
        return shape;
    }
    for (const auto& element : value.GetArray()) {
        addPathFromJson(element, shape);
    }
    return shape;
}

QKDNVariant QKUtilTools::Lerp(const QKDNVariant& from, const QKDNVariant& to, float t) {
    if (from.isNumber() && to.isNumber()) {
        const float a = from.getFloat();
        const float b = to.getFloat();
        // NaN on either side gives an empty variant, the same answer as for mismatched kinds,
        // instead of spreading into the result.
        if (std::isnan(a) || std::isnan(b)) {
            return QKDNVariant();
        }
        // t isn't clamped: from 10 to 20, 0.25 gives 12.5 and 1.5 gives 25.
        return QKDNVariant((1 - t) * a + t * b);
    }
    if (from.isVec2() && to.isVec2()) {
        const QKDNVec2 a = from.getVec2();
        const QKDNVec2 b = to.getVec2();
        return QKDNVariant(QKDNVec2((1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y));
    }
    return QKDNVariant();
}

void QKUtilTools::extraDataToJson(const std::map<std::string, std::string>& fields, QKJsonWriter& writer) {
    // The key goes into an object the caller has open; with no fields nothing is written, and
    // jsonToExtraData then leaves its map as it was.
    if (fields.empty()) {
        return;
    }
    writer.Key("extra_data");
    writer.StartObject();
    for (const auto& field : fields) {
        writer.Key(field.first.data(), static_cast<rapidjson::SizeType>(field.first.size()));
        writer.String(field.second.data(), static_cast<rapidjson::SizeType>(field.second.size()));
    }
    writer.EndObject();
}

void QKUtilTools::jsonToExtraData(const rapidjson::Value& object, std::map<std::string, std::string>& fields) {
    if (!object.IsObject()) {
        return;
    }
    auto extra = object.FindMember("extra_data");
    if (extra == object.MemberEnd() || !extra->value.IsObject()) {
        return;
    }
    for (const auto& member : extra->value.GetObject()) {
        if (member.value.IsString()) {
            // emplace keeps what is already there, so a field the map held before the call wins
            // over the document, and the first of two equal names wins over the second. Explicit
            // lengths keep text with embedded zero bytes whole.
            fields.emplace(std::string(member.name.GetString(), member.name.GetStringLength()),
                           std::string(member.value.GetString(), member.value.GetStringLength()));
        }
    }
}

void writeResourceEntry(QKDNResource& resource, const std::string* key, QKJsonWriter& writer) {
    const std::string path = resource.resourcePath();
    int type = static_cast<int>(resource.resourceType());
    if (type == QKDNResourceTypeTexture && !path.empty()) {
        // The default picture standing in for a missing media file.
        type = QKDNResourceTypeMediaFile;
    }
    writer.StartObject();
    writer.Key("type");
    writer.Int(type);
    if (key) {
        writer.Key("link_id");
        writer.String(key->data(), static_cast<rapidjson::SizeType>(key->size()));
    }
    writer.Key("w");
    writer.Int(resource.width());
    writer.Key("h");
    writer.Int(resource.height());
    // The adjusted type picks the branch, so a texture entry that was turned into a media file
    // stores its path and not a texture id.
    if (type == QKDNResourceTypeComposite) {
        const std::string id = resource.compositeId();
        writer.Key("comp");
        writer.String(id.data(), static_cast<rapidjson::SizeType>(id.size()));
    } else if (type == QKDNResourceTypeTexture) {
        writer.Key("tex");
        writer.Int(static_cast<int32_t>(resource.textureId()));
        writer.Key("flip");
        writer.Bool(resource.flip());
    } else {
        writer.Key("path");
        writer.String(path.data(), static_cast<rapidjson::SizeType>(path.size()));
    }
    QKUtilTools::extraDataToJson(resource.fields(), writer);
    writer.EndObject();
}

void QKUtilTools::resourceToJson(QKDNResource* resource, const std::string& key, QKJsonWriter& writer) {
    if (resource) {
        writeResourceEntry(*resource, &key, writer);
    }
}

}  // namespace QKEdit
