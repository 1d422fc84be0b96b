/*
 * Reads the four envelope fields of a received message and writes them back as text. Content
 * events are passed on to ContentEventReader, leniently or with checks.
 */
#include "protocol/GeneralResponse.h"

#include "protocol/ContentEventReader.h"
#include "protocol/DebugText.h"
#include "protocol/ProtocolJson.h"

#include <nlohmann/json.hpp>

namespace orvanta {

GeneralResponse::GeneralResponse(const nlohmann::json& jsonDict)
    : kind(ProtocolJson::string(jsonDict, "kind")),
      reqId(ProtocolJson::string(jsonDict, "reqId")),
      code(ProtocolJson::integer(jsonDict, "code")),
      type(ProtocolJson::string(jsonDict, "type")) {}

namespace {

// A present text is quoted, so the text "<null>" cannot be mistaken for an absent value.
std::string nullOr(const std::optional<std::string>& text) {
    return text ? DebugText::quoted(*text) : std::string("<null>");
}

}  // namespace

std::string GeneralResponse::responseDescription() const {
    std::string out = "[\"kind\": " + nullOr(kind);
    out += ", \"reqId\": " + nullOr(reqId);
    // The code is written without quotes, as in "code": 200, unlike the three texts.
    out += ", \"code\": " + (code ? std::to_string(*code) : std::string("<null>"));
    out += ", \"type\": " + nullOr(type);
    out += ']';
    return out;
}

std::shared_ptr<GeneralResponse::ContentEventBody> GeneralResponse::getContentEventBody(const nlohmann::json& from) {
    return ContentEventReader::read(from);
}

std::shared_ptr<GeneralResponse::ContentEventBody> GeneralResponse::checkedContentEventBody(const nlohmann::json& from) {
    return ContentEventReader::checked(from);
}

// Shows the class name only, never the body's contents: ["body": X] for a present body of class X.
std::string GeneralResponse::bodyDescription(bool present, std::string_view bodyClassName) {
    std::string out = "[\"body\": ";
    out += present ? bodyClassName : std::string_view("<null>");
    out += ']';
    return out;
}

}  // namespace orvanta
