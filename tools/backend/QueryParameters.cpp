/*
 * Turns the query's multimap into a map of unique names, then lets a handler take values by name,
 * noting each name as it is taken. finish compares the two, so it has to come after the last take:
 * called earlier, it would refuse parameters the handler has yet to read.
 */
#include "tools/backend/QueryParameters.h"

#include "tools/backend/ApiError.h"
#include "tools/backend/InputCheck.h"

namespace orvanta::backend {

QueryParameters::QueryParameters(const std::multimap<std::string, std::string>& params) {
    for (const auto& [name, value] : params) {
        // emplace does not overwrite, so a false result reveals a second value: a=1&a=1 is refused
        // just like a=1&a=2.
        if (!values_.emplace(name, value).second) throw ApiError(400, "query parameter " + name + " is repeated");
    }
}

// The reference points into values_, from which nothing is erased after construction.
const std::string& QueryParameters::take(const std::string& name) {
    const auto it = values_.find(name);
    if (it == values_.end()) throw ApiError(400, "missing query parameter " + name);
    taken_.insert(name);
    return it->second;
}

const std::string& QueryParameters::text(const std::string& name) { return take(name); }

const std::string& QueryParameters::identifier(const std::string& name) {
    return InputCheck::identifier(take(name), "query parameter " + name);
}

std::int64_t QueryParameters::integer(const std::string& name) {
    return InputCheck::integerText(take(name), "query parameter " + name);
}

std::int64_t QueryParameters::number(const std::string& name) {
    return InputCheck::numberText(take(name), "query parameter " + name);
}

void QueryParameters::fixed(const std::string& name, std::string_view expected) {
    const auto& value = take(name);
    if (value != expected) {
        throw ApiError(400, "query parameter " + name + " must be \"" + std::string(expected) + "\"");
    }
}

void QueryParameters::finish() const {
    for (const auto& [name, value] : values_) {
        if (!taken_.count(name)) throw ApiError(400, "unknown query parameter " + name);
    }
}

}  // namespace orvanta::backend
