#pragma once

#include <any>
#include <map>
#include <optional>
#include <string>

namespace platform::foundation {

// An error value: a domain, a code and user information, as the platform reports errors.
class Error {
public:
    using UserInfo = std::map<std::string, std::any>;

    static constexpr const char* LocalizedDescriptionKey = "NSLocalizedDescription";

    Error() = default;
    Error(std::string domain, long code, UserInfo userInfo = {})
        : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const UserInfo& userInfo() const { return userInfo_; }

    // The text under key, when it is a string.
    std::optional<std::string> stringValue(const std::string& key) const;
    // The localized description, or a generic text naming domain and code.
    std::string localizedDescription() const;

private:
    std::string domain_;
    long code_ = 0;
    UserInfo userInfo_;
};

}  // namespace platform::foundation
