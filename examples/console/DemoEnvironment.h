#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "session/model/ConnectionState.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {
class BrandQuery;
class QVConversationEntity;
class ConversationParamProtocol;
class QVModel;
}  // namespace orvanta

namespace orvanta::console {

class ConsoleEngineListener;
class ConsoleScreen;
struct DemoOptions;

// Everything the console host sets up to talk to a brand: the application container and the
// library's bundle, trust and addresses of the back end, the stored model, the session model with
// its network connection and the conversation engine, and the screen that the session reports to.
// The rest of the host sees only this class. Main thread only.
class DemoEnvironment {
public:
    struct Events {
        std::function<void(ConnectionState)> connectionStateChanged;
        std::function<void(bool)> agentTyping;
        // Short texts for the person at the terminal (time to respond, conversation closed).
        std::function<void(const std::string&)> notice;
    };

    // Null with the reason in error when the store cannot be opened.
    static std::unique_ptr<DemoEnvironment> create(const DemoOptions& options, Events events, std::string& error);
    ~DemoEnvironment();
    DemoEnvironment(const DemoEnvironment&) = delete;
    DemoEnvironment& operator=(const DemoEnvironment&) = delete;

    // Shows the brand's conversation: the session opens its connection and subscribes.
    void open();
    // Leaves the conversation; the session closes its connection.
    void close();
    // True once the connection is closed (or was never opened).
    bool isClosed() const;
    ConnectionState connectionState() const;
    // Connected and subscribed to the brand: the session's start-up is over, so a text sent now
    // is published once (one sent during start-up would also be picked up as pending).
    bool isReady() const;
    // Still on the way to being ready.
    bool isStarting() const;

    // Sends a consumer's text in the brand's conversation, a new one when the last was closed;
    // true when that made a new conversation (the message list then needs a refetch).
    bool send(const std::string& text);

    // The brand's conversations, for the message list.
    ConversationParamProtocol& query();
    const std::string& consumerId() const { return consumerId_; }
    const std::filesystem::path& containerFolder() const { return container_; }

    struct Key {
        explicit Key() = default;
    };
    DemoEnvironment(Key, std::string brandId);

private:
    // The brand's conversation that is not closed, else a new one.
    std::shared_ptr<QVConversationEntity> currentConversation();

    std::string brandId_;
    std::string consumerId_;
    std::filesystem::path container_;
    bool temporaryContainer_ = false;
    std::unique_ptr<BrandQuery> query_;
    std::shared_ptr<ConsoleEngineListener> listener_;
    std::shared_ptr<QVModel> model_;
    std::shared_ptr<ConsoleScreen> screen_;
    platform::foundation::ObserverToken typingObserver_;
    platform::foundation::ObserverToken offHoursObserver_;
    bool opened_ = false;
};

}  // namespace orvanta::console
