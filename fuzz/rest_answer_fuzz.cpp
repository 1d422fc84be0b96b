// Feeds arbitrary bytes as the body of a REST answer: the bounded reading every answer takes,
// then what the discovery answer, the domain-service answer and the generic HTTP operation
// read of it. No input may crash, hang or read out of bounds.
#include "platform/foundation/Json.h"
#include "session/ndrs/NDRSManager.h"
#include "session/network/NetworkConnection.h"
#include "session/support/RestAnswer.h"
#include "session/support/URLString.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace json = platform::foundation::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto answer = orvanta::RestAnswer::parse(body);
    if (!answer) return 0;
    using Field = orvanta::NetworkConnection::JabberField;
    for (const char* name : {Field::user, Field::password, Field::service, Field::component}) {
        (void)json::string(*answer, name);
    }
    if (const auto* domains = json::array(*answer, "baseURIs")) {
        for (const auto& element : *domains) {
            if (auto baseURI = json::string(element, "baseURI")) {
                (void)orvanta::NDRSManager::isHostWithOptionalPort(*baseURI);
                (void)orvanta::URLString::isValid("https://" + *baseURI + "/");
            }
        }
    }
    (void)json::stringify(*answer);
    return 0;
}
