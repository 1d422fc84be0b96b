#pragma once

#include "examples/console/StatusText.h"
#include "facade/Messaging.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class ViewController;
}  // namespace platform::ui

namespace orvanta::console {

class ConsoleListener;
struct DemoOptions;

// Everything the console host sets up to talk to a brand: the application container, where
// the back end is and whom to trust, the library's Messaging object and the brand's
// conversation followed through it. The rest of the host sees only this class. Main thread
// only.
class DemoEnvironment {
public:
    struct Events {
        std::function<void(ConnectionState)> connectionStateChanged;
        // The connection failed for reason; the library tries again at retryAt (a local time,
        // to the second).
        std::function<void(const std::string& reason, const std::string& retryAt)> connectionFailed;
        std::function<void(bool)> agentTyping;
        // Short texts for the person at the terminal (time to respond, conversation closed), each
        // with its shorter forms.
        std::function<void(const StatusLine&)> notice;
        // The conversation's message list changed.
        std::function<void()> messagesChanged;
        // A line for standard error: what the library reports to its host (an obsolete version,
        // a failure, its error log lines), never part of the conversation.
        std::function<void(const std::string&)> diagnostic;
        // The library's error line for a failed attempt to connect: connectionFailed says the
        // same, with when the library tries again.
        std::function<void(const std::string&)> connectionErrorLogged;
        // The library gave up a message of the consumer's (error 9990), named by its event id
        // (empty when the error names none); description: the error's own words.
        std::function<void(const std::string& eventID, const std::string& description)> messageNotSent;
    };

    // Null with the reason in error when the library cannot start.
    static std::unique_ptr<DemoEnvironment> create(const DemoOptions& options, Events events, std::string& error);
    ~DemoEnvironment();
    DemoEnvironment(const DemoEnvironment&) = delete;
    DemoEnvironment& operator=(const DemoEnvironment&) = delete;

    // Shows the brand's conversation: the session opens its connection and subscribes, the
    // account configuration is asked for and the device registers for push notifications, as a
    // host does at start.
    void open();
    // Takes the screen shown away and leaves the conversation; the session closes its connection.
    void close();
    // True once the connection is closed (or was never opened).
    bool isClosed() const;
    // Connected and subscribed to the brand: a text sent now is published once.
    bool isReady() const;
    // Still on the way to being ready.
    bool isStarting() const;

    // Sends a consumer's text in the brand's conversation, a new one when the last was closed.
    void send(const std::string& text);
    // The conversation's messages as the library lists them.
    std::vector<MessagingMessage> messages() const;

    // The library's screens, shown through the Messaging object. Each says why it cannot be done
    // (empty: done).
    // The brand's conversation screen inside the host's view controller.
    std::string showConversation(const std::shared_ptr<platform::ui::ViewController>& container);
    // The conversation of another brand in its place (the followed conversation stays the
    // first brand's).
    std::string switchBrand(const std::string& brandId, const std::shared_ptr<platform::ui::ViewController>& container);
    // The list of all conversations; listShown says whether it came up.
    std::string showAllConversations(const std::shared_ptr<platform::ui::ViewController>& container,
                                     const std::function<bool()>& listShown);
    // Wipes what the library keeps about the consumer; done is told the outcome later ("" on
    // success).
    std::string reset(std::function<void(const std::string&)> done);

    // Whether the conversation screen shown is the followed brand's (whose messages() are listed).
    bool showsFollowedConversation() const { return shownBrand_ == brandId_; }

    const std::string& consumerId() const { return consumerId_; }
    const std::string& brandId() const { return brandId_; }

    struct Key {
        explicit Key() = default;
    };
    DemoEnvironment(Key, std::string brandId);

private:
    std::string brandId_;
    // The brand whose conversation screen is shown.
    std::string shownBrand_;
    std::string consumerId_;
    std::filesystem::path container_;
    bool temporaryContainer_ = false;
    Events events_;
    bool verbose_ = false;
    std::shared_ptr<ConsoleListener> listener_;
    std::shared_ptr<Messaging> messaging_;
    std::unique_ptr<MessagingConversation> conversation_;
};

}  // namespace orvanta::console
