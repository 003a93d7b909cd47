/*
 * Copies the known members of an asset object into typed fields and keeps the complete object as
 * compact JSON text, so members without a field of their own remain available.
 */
#include "Template/TemplateAsset.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Template/JsonRead.h"

namespace Orvanta {
namespace Core {

TemplateAsset::TemplateAsset(const rapidjson::Value& object) {
    if (!object.IsObject()) {
        return;
    }
    readString(object, "key", key);
    readString(object, "ui_key", uiKey);
    readInt(object, "type", type);
    readString(object, "name", name);
    auto size = object.FindMember("size");
    if (size != object.MemberEnd()) {
        readSize(size->value, width, height);
    }
    auto ui = object.FindMember("ui");
    if (ui != object.MemberEnd() && ui->value.IsObject()) {
        // Set by the presence of the object alone; uiType stays 0 when its type is no int.
        hasUI = true;
        readInt(ui->value, "type", uiType);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    object.Accept(writer);
    json.assign(buffer.GetString(), buffer.GetSize());
}

}  // namespace Core
}  // namespace Orvanta
