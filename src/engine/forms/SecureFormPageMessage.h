#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace orvanta {

// What a secure-form page posts: a JSON object, as text, whose values are all texts, with the
// event under "state". Keys are matched exactly.
class SecureFormPageMessage {
public:
    // Keys and values of a page message.
    struct PciGwConstants {
        static constexpr const char* state = "state";
        static constexpr const char* viewed = "viewed";
        static constexpr const char* error = "error";
        static constexpr const char* token = "token";
        static constexpr const char* submit = "submit";
        static constexpr const char* errorReason = "errorReason";
    };

    std::string state;
    std::optional<std::string> errorReason;
    std::optional<std::string> token;

    // Nothing when the body is not a text, the text not a JSON object, any value of the object
    // not a text, or "state" missing: such a body is unreadable as a whole.
    static std::optional<SecureFormPageMessage> read(const nlohmann::json& body);

    // The body as a log line shows it. The token is a secret of the form and never shown (its
    // length is); text that is not a JSON object is shown by its length only, as it may hold
    // anything the page had.
    static std::string printed(const nlohmann::json& body);
};

}  // namespace orvanta
