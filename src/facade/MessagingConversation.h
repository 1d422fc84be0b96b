#pragma once

#include "facade/MessagingMessage.h"
#include "session/model/ConnectionState.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanta {

class ConversationFollower;
class Messaging;
class MessagingSession;

// A brand's conversation followed by a host without the library's screens: while it lives the
// session keeps its connection open for it, as for a conversation screen shown. Made by
// Messaging::followConversation; main queue only.
class MessagingConversation {
public:
    // Keeps owner alive. (A conversation screen keeps the process's session, not the object that
    // made it: a screen the host keeps after that object went still sends while it lives.)
    MessagingConversation(std::shared_ptr<ConversationFollower> follower, std::shared_ptr<Messaging> owner,
                          std::shared_ptr<MessagingSession> session);
    // Leaves the conversation (as leave()).
    ~MessagingConversation();
    MessagingConversation(const MessagingConversation&) = delete;
    MessagingConversation& operator=(const MessagingConversation&) = delete;

    const std::string& referenceID() const;
    // The consumer's id as the back end knows it.
    std::string consumerID() const;

    ConnectionState connectionState() const;
    // Connected and subscribed to the brand's conversations: a text sent now goes out once.
    bool isReady() const;
    // Still on the way to being ready; false once the back end refused to follow the brand
    // (MessagingErrorCode::conversationRefused).
    bool isStarting() const;

    // The message list of the brand's current conversation, day by day, oldest first.
    std::vector<MessagingMessage> messages() const;

    // Sends a consumer's text in the brand's conversation; a new conversation when the last was
    // closed. It goes to the back end at once, behind the texts sent before it in the
    // conversation (they arrive one at a time, in the order sent), and is not kept for later:
    // when the back end refuses it, or cannot be reached (down, no network) within 60 s of its
    // leaving (a request whose answer or connection was lost goes again meanwhile, with the same
    // event id), the message is given up (a text on its way when the library's last object goes
    // stays pending for the next start). Its row then reads
    // Status::error, the library's screen draws the error mark beside it, and the host's
    // MessagingDelegate hears MessagingError 9990 (MessagingErrorCode::messageNotSent), whose
    // "brandID" names the brand and "eventID" the row (MessagingMessage::eventID). Nothing
    // sends it again by itself: on the library's screen the user taps the error mark to retry
    // it; a host sends the text again (a new message), best once isReady().
    // A text the library's screen would not send either is refused: one that shows nothing
    // (empty, or nothing but white space, line breaks and characters drawn as nothing such as
    // U+200B, U+FEFF and U+FFFC). No row is made and nothing is sent, and the MessagingDelegate
    // hears MessagingError 9990 whose "Message" says so, later on the main queue. As on the
    // screen, a text's U+FFFC characters (left by attachments) are not sent.
    // Sent while a reset runs, the text is listed at once (reading sending, under the event id it
    // keeps), waits for the reset and goes out as the new consumer,
    // also when this object is dropped or left before the reset answers (its 9990, if it is
    // given up, reaches the delegate of the Messaging object that made this one). It waits in
    // memory only: a process that ends before the reset answers never sends it.
    void send(const std::string& text);

    // Stops following: nothing more is reported, and the session closes its connection when
    // nothing else follows a conversation. The state stays readable while the stream closes.
    void leave();

private:
    std::shared_ptr<ConversationFollower> follower_;
    std::shared_ptr<Messaging> owner_;
    std::shared_ptr<MessagingSession> session_;
};

}  // namespace orvanta
