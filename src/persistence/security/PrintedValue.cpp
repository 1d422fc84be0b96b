/*
 * Names a store value by its kind for log lines, adding only the size for data: 12 bytes print as
 * "Optional(<Data: 12 bytes>)".
 */
#include "persistence/security/PrintedValue.h"

#include "platform/store/Value.h"

namespace orvanta {

std::string printedValue(const platform::store::Value& value) {
    using Kind = platform::store::Value::Kind;
    switch (value.kind()) {
    case Kind::Null: return "nil";
    case Kind::Boolean: return "Optional(<Boolean>)";
    case Kind::Integer: return "Optional(<Integer>)";
    case Kind::Double: return "Optional(<Double>)";
    case Kind::String: return "Optional(<String>)";
    case Kind::Data: return "Optional(<Data: " + std::to_string(value.data()->size()) + " bytes>)";
    case Kind::Object: return "Optional(<Object>)";
    }
    // Reached only for a kind outside the cases above, since the switch has no default.
    return "nil";
}

}  // namespace orvanta
