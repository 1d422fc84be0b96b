#pragma once

#include "platform/store/Context.h"
#include "platform/store/Model.h"
#include "platform/store/StoreFile.h"
#include "support/TestSupport.h"

#include <memory>
#include <string>

namespace orvanta::testing {

// A model shaped like the library's: brands own conversations, conversations own ordered
// messages, users (with a profile sub-entity) take part in conversations.
//
// Delete rules: Brand.brandConversations nullify, Brand.accounts deny,
// Conversation.conversationMessages cascade, Message.customBoards and Message.file (one to
// one with Attachment.ownerMessage) cascade, others nullify.
// Message has a transient "note", a transformable "secret" (through
// "TestReversingTransformer", which the test registers) and a computed "day" (UTC day number of timestamp, as
// text, read from the timestamp alone); Conversation has a computed "isQuiet" (fewer than 2 messages).
// Declared indexes: Account "accountIdFolded" (case-folded accountId), Message "unread"
// (ownerConversation, statusRaw, ownerUser) and Message "messageTypeFolded" (case-folded
// messageType: a message row holds plain, folded, key and order columns side by side).
std::shared_ptr<platform::store::Model> makeMessagingModel(std::int64_t version = 1);

// A test store on disk in a temporary folder, with a main-queue context.
class StoreTest : public ManualClockTest {
public:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path databasePath() const { return directory.path() / "store.db"; }
    // Closes and opens the store again (a new context over the same file).
    void reopen();

    std::shared_ptr<platform::store::ManagedObject> makeConversation(const std::string& uid);
    std::shared_ptr<platform::store::ManagedObject> makeMessage(const std::shared_ptr<platform::store::ManagedObject>& conversation,
                                                                const std::string& uid, double timestamp);
    std::vector<std::shared_ptr<platform::store::ManagedObject>> fetch(const platform::store::FetchRequest& request);
    void save();

    TemporaryDirectory directory;
    std::shared_ptr<platform::store::Model> model;
    std::shared_ptr<platform::store::StoreFile> store;
    std::shared_ptr<platform::store::Context> context;
};

}  // namespace orvanta::testing
