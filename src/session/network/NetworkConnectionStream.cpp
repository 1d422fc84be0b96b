// The live-connection side of NetworkConnection: opening the XMPP message stream with the
// credentials of "discovery", and closing it. The REST routines, templates and the stored
// stream it works with are in NetworkConnection.cpp.
#include "session/network/NetworkConnection.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Json.h"
#include "protocol/DroppedMember.h"
#include "session/network/ORVConnectionError.h"
#include "session/stream/MessageStream.h"

#include <nlohmann/json.hpp>

namespace orvanta {

using platform::dispatch::Queue;
using platform::foundation::Error;
using platform::promise::Promise;
namespace json = platform::foundation::json;

void NetworkConnection::open(std::shared_ptr<ConnectionDelegate> delegate, ConnectResultsHandler results) {
    // results is called at most once, on the main queue.
    auto handler = std::make_shared<ConnectResultsHandler>(std::move(results));
    auto finish = [handler](ConnectResults outcome) {
        if (!*handler) return;
        auto call = std::move(*handler);
        *handler = nullptr;
        call(std::move(outcome));
    };
    std::weak_ptr<NetworkConnection> weak = weak_from_this();
    // The current stream is read and replaced on the main queue only.
    Queue::main().async([weak, delegate, finish] {
        auto self = weak.lock();
        if (!self) return;
        // A stream that is up is kept: no second stream is opened beside it.
        if (auto stream = self->messageStream(); stream && stream->connected()) {
            stream->setDelegate(delegate);
            finish(ConnectResults::success());
            return;
        }
        const auto& properties = self->consumerProperties_;
        auto discovery = self->get(fillTemplate(APIPath::discovery(), {properties.baseDomain}),
                                   /*traceAnswer=*/false);  // it holds the stream password
        auto unsubscribe = self->get(fillTemplate(APIPath::unsubscribe(),
                                                  {properties.baseDomain, self->userID_, "",
                                                   std::to_string(properties.applicationID),
                                                   std::to_string(properties.providerID)}));
        platform::promise::zip(discovery, unsubscribe)
            .then(Queue::main(),
                  [weak, delegate, finish](const std::pair<nlohmann::json, nlohmann::json>& answers) {
                      auto connection = weak.lock();
                      if (!connection) return;
                      connection->openMessageStream(answers.first, connection->userID_)
                          .then(Queue::main(),
                                [delegate, finish](const std::shared_ptr<MessageStreamProtocol>& stream) {
                                    stream->setDelegate(delegate);
                                    finish(ConnectResults::success());
                                })
                          .catchError(Queue::main(),
                                      [finish](const Error& error) { finish(ConnectResults::error(error)); });
                  })
            .catchError(Queue::main(), [finish](const Error& error) { finish(ConnectResults::error(error)); });
    });
}

void NetworkConnection::close() {
    if (auto stream = messageStream()) stream->close();
}

Promise<std::shared_ptr<MessageStreamProtocol>> NetworkConnection::openMessageStream(const nlohmann::json& services,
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
    if (auto previous = messageStream()) {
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
    setMessageStream(stream);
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
