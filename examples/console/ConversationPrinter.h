#pragma once

#include "persistence/entities/QVMessageEntity.h"
#include "persistence/messagelist/QVFetchedResultControllerDelegate.h"
#include "session/model/ConnectionState.h"

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace orvanta {
class ConversationParamProtocol;
}  // namespace orvanta

namespace orvanta::console {

// Writes a conversation to a terminal as its message list gives it: a heading for each day, then
// one line per message with its local time, sender, text and, for the consumer's own messages,
// the delivery status; a later status change gets a line of its own. Also the connection state,
// the agent typing and notices. Only what has not been written yet is written. Main thread only.
class ConversationPrinter final : public QVFetchedResultControllerDelegate,
                                  public std::enable_shared_from_this<ConversationPrinter> {
public:
    explicit ConversationPrinter(std::ostream& out);

    // Shows the messages of the query's conversations; call again when the query gains one.
    bool show(ConversationParamProtocol& query);

    void connectionStateChanged(ConnectionState state);
    void agentTyping(bool composing);
    void notice(const std::string& text);

    // Told of each message of the other side when it is first written, with its text.
    std::function<void(const std::string&)> replyShown;

    // Whether each text has been shown as a message of the consumer that is no longer being sent.
    bool showsSettled(const std::vector<std::string>& texts) const;

    // The words a status is written with: "sending", "sent" (the server has it), "delivered" (the
    // agent's side accepted it), "read", "error".
    static std::string statusText(QVMessageEntity::MessageStatus status);

    // ---- QVFetchedResultControllerDelegate ----
    void qvFetchedControllerDidChangeSection(QVFetchedResultController&, const platform::store::FetchedResultsSectionInfo&,
                                             std::size_t, ChangeType) override {}
    void qvFetchedControllerDidChangeObject(QVFetchedResultController&,
                                            const std::shared_ptr<platform::store::ManagedObject>&,
                                            const std::optional<IndexPath>&, ChangeType,
                                            const std::optional<IndexPath>&) override {}
    void qvFetchedControllerWillChangeContent(QVFetchedResultController&) override {}
    void qvFetchedControllerDidChangeContent(QVFetchedResultController&) override { render(); }
    void qvFetchedControllerDidInsert(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                      const IndexPath&) override {
        render();
    }
    void qvFetchedControllerDidReplace(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                       const IndexPath&) override {
        render();
    }
    void qvFetchedControllerDidRemove(QVFetchedResultController&, const std::shared_ptr<QVCustomObject>&,
                                      const IndexPath&) override {}
    std::vector<std::string> qvFetchedControllerGetConversationIDsToDisplay(
        const std::vector<std::shared_ptr<QVConversationEntity>>& from, bool) override;

private:
    void render();
    std::string messageLine(const QVMessageEntity& message) const;

    std::ostream& out_;
    std::shared_ptr<QVFetchedResultController> list_;
    std::set<std::string> daysWritten_;
    // Per message written, the status it was last written with.
    std::map<std::shared_ptr<QVMessageEntity>, std::string> written_;
    std::optional<ConnectionState> state_;
    bool typing_ = false;
    std::string lastNotice_;
};

}  // namespace orvanta::console
