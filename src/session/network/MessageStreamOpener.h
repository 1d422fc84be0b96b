#pragma once

#include "platform/promise/Promise.h"
#include "session/network/MessageStreamProtocol.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace orvanta {

// The network connection's live stream: opens the XMPP message stream with the credentials of
// the discovery answer and keeps the current one. It lives on the main queue: the stream is read
// and replaced there only.
class MessageStreamOpener {
public:
    // Member names of the discovery answer.
    struct JabberField {
        static constexpr const char* user = "jabber_user";
        static constexpr const char* password = "jabber_psw";
        static constexpr const char* service = "jabber_service";
        // Optional: the JID protocol messages come from (the service's component); without it
        // only the service domain itself is trusted.
        static constexpr const char* component = "jabber_component";
    };

    // The current stream; none before the first opening with valid credentials.
    std::shared_ptr<MessageStreamProtocol> current() const;

    // A new stream connected with the answer's credentials, fulfilled once it is connected. It is
    // stored before it connects, so that close() reaches a stream that is still connecting; the
    // stream it replaces no longer reports to anyone, and is closed.
    platform::promise::Promise<std::shared_ptr<MessageStreamProtocol>> open(const nlohmann::json& services,
                                                                          const std::string& consumerId);

    // Closes the current stream, if any, and keeps it.
    void close();

private:
    std::shared_ptr<MessageStreamProtocol> stream_;
};

}  // namespace orvanta
