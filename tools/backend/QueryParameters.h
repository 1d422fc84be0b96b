#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace orvanta::backend {

// The query of one request, read strictly: every parameter must be taken exactly once by the
// handler, a repeated or unknown parameter is refused. Failures throw ApiError(400).
class QueryParameters {
public:
    // Decoded name/value pairs as the HTTP layer parsed them (a name may repeat).
    explicit QueryParameters(const std::multimap<std::string, std::string>& params);

    // A parameter that must be present; its value may be empty.
    const std::string& text(const std::string& name);
    // A present, valid identifier (InputCheck::identifier).
    const std::string& identifier(const std::string& name);
    std::int64_t integer(const std::string& name);
    std::int64_t number(const std::string& name);
    // A parameter whose value is fixed by the protocol ("reqId=1", "platform=ios").
    void fixed(const std::string& name, std::string_view expected);
    // Refuses every parameter that no call above took.
    void finish() const;

private:
    const std::string& take(const std::string& name);

    std::map<std::string, std::string> values_;
    std::set<std::string> taken_;
};

}  // namespace orvanta::backend
