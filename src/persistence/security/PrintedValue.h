#pragma once

#include <string>

namespace platform::store {
class Value;
}

namespace orvanta {

// How a transformer's log line shows a value it refused: "nil", or its kind alone, such as
// "Optional(<Integer>)". The content stays out: it was on its way to encrypted storage.
std::string printedValue(const platform::store::Value& value);

}  // namespace orvanta
