#include "session/network/MessageStreamOpener.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Json.h"
#include "protocol/DroppedMember.h"
#include "session/network/ORVConnectionError.h"
#include "session/stream/MessageStream.h"

#include <nlohmann/json.hpp>

namespace orvanta {

using platform::promise::Promise;
namespace json = platform::foundation::json;

std::shared_ptr<MessageStreamProtocol> MessageStreamOpener::current() const {
    platform::dispatch::assertMain("MessageStreamOpener.current");
    return stream_;
}

void MessageStreamOpener::close() {
    if (auto stream = current()) stream->close();
}

Promise<std::shared_ptr<MessageStreamProtocol>> MessageStreamOpener::open(const nlohmann::json& services,
                                                                         const std::string& consumerId) {
    Promise<std::shared_ptr<MessageStreamProtocol>> promise;
    const auto user = json::string(services, JabberField::user);
    const auto password = json::string(services, JabberField::password);
    const auto service = json::string(services, JabberField::service);
    if (!user || !password || !service) {
        // The first member that cannot be read is named; never a value (one is the password).
        const char* member = !user ? JabberField::user : !password ? JabberField::password : JabberField::service;
        const auto found = services.find(member);
        DroppedMember::log("the discovery answer", member,
                           DroppedMember::reason(found == services.end() ? nullptr : &*found, DroppedMember::notText));
        promise.reject(makeConnectionError(ORVConnectionError::xmppCredentialsMissing));
        return promise;
    }
    // The stream being replaced no longer reports to anyone, and is closed.
    if (auto previous = current()) {
        previous->setDelegate(nullptr);
        previous->close();
    }
    auto stream = MessageStream::create();
    if (auto component = json::string(services, JabberField::component)) {
        stream->setServiceAddress(*component);
    } else if (const auto found = services.find(JabberField::component); found != services.end() && !found->is_null()) {
        // Optional: the stream finds the service without it.
        DroppedMember::log("the discovery answer's component", JabberField::component, DroppedMember::notText);
    }
    // Stored before it connects, so that close() reaches a stream that is still connecting.
    stream_ = stream;
    // Connected from the main queue like every other use of the stream; the XMPP client does its
    // work on its own thread.
    std::weak_ptr<MessageStream> weakStream = stream;
    stream->connect(*user, *password, *service, consumerId, [weakStream, promise](ORVMessageStreamConnectResults results) {
        if (!results.isSuccess()) {
            promise.reject(results.errorValue().value_or(makeConnectionError(ORVConnectionError::xmppConnection)));
            return;
        }
        if (auto connected = weakStream.lock()) {
            promise.resolve(connected);
        } else {
            promise.reject(makeConnectionError(ORVConnectionError::xmppConnection));
        }
    });
    return promise;
}

}  // namespace orvanta
