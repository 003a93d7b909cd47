#include "Template/TemplateAsset.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Orvanta {
namespace Core {

namespace {

void readString(const rapidjson::Value& object, const char* name, std::string& target) {
    auto it = object.FindMember(name);
    if (it != object.MemberEnd() && it->value.IsString()) {
        target.assign(it->value.GetString(), it->value.GetStringLength());
    }
}

void readInt(const rapidjson::Value& object, const char* name, int32_t& target) {
    auto it = object.FindMember(name);
    if (it != object.MemberEnd() && it->value.IsInt()) {
        target = it->value.GetInt();
    }
}

}  // namespace

TemplateAsset::TemplateAsset(const rapidjson::Value& object) {
    if (!object.IsObject()) {
        return;
    }
    readString(object, "key", key);
    readString(object, "ui_key", uiKey);
    readInt(object, "type", type);
    readString(object, "name", name);
    auto size = object.FindMember("size");
    if (size != object.MemberEnd() && size->value.IsArray()) {
        const rapidjson::Value& value = size->value;
        if (value.Size() > 0 && value[0].IsInt()) {
            width = value[0].GetInt();
        }
        if (value.Size() > 1 && value[1].IsInt()) {
            height = value[1].GetInt();
        }
    }
    auto ui = object.FindMember("ui");
    if (ui != object.MemberEnd() && ui->value.IsObject()) {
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
