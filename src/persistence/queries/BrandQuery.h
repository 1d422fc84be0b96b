#pragma once

#include "persistence/queries/ConversationParamProtocol.h"

#include <string>

namespace orvanta {

class QVBrandEntity;

// The conversations of one brand, named by the account id the host uses for it. Holds nothing
// but that id: every answer is read afresh from the store, on the main queue. The state-based
// questions go through getConversations of the object, so a narrower query that lists other
// conversations answers them about its own.
class BrandQuery : public ConversationParamProtocol {
public:
    explicit BrandQuery(std::string brandID);

    // The brand's account id.
    std::string brandID;

    // Every conversation of the brand, in no defined order; never absent. The first call for
    // an unknown id makes the account and the brand.
    std::optional<Conversations> getConversations() override;
    // Those the predicate holds for (unsaved changes count), selected by the store.
    std::optional<Conversations> getConversations(const std::optional<platform::store::Predicate>& predicate) override;
    // Absent when the query has no conversation at all; else the closed ones (maybe none).
    std::optional<Conversations> getClosedConversations() override;
    // The not-closed conversation with the latest last message; those without one come after
    // every dated one, the most recently created first.
    Conversation getActiveConversation() override;
    Conversation getOpenConversation() override;
    // The most recently created closed conversations, newest first: count of them, all of them
    // for a count below 1. Absent when the query has no conversation at all.
    std::optional<Conversations> getLatestClosedConversation(std::int64_t count) override;
    // A new conversation of the brand in state Created; its save runs later on the main queue.
    Conversation createNewConversation() override;
    std::string getQueryType() override;
    // The conversation's brand uid equals brandID exactly.
    bool isConversationRelatedToQuery(const Conversation& conversation) override;
    std::string getBrandID() override;
    // The brand's name; the empty text when it has none.
    std::string getBrandName() override;
    std::string getQueryUID() override;
    // {"brandID": brandID}: the fields of the object's own class only.
    Properties getQueryProperties() override;

protected:
    // The brand of brandID, made with its account when missing.
    std::shared_ptr<QVBrandEntity> resolveBrand() const;
    // The list as log lines write it: "[a, b]" of the conversations' descriptions.
    static std::string describe(const Conversations& conversations);
};

}  // namespace orvanta
