/*
 * Builds the entity model that the store tests run on, and opens it as a database on disk for each
 * test. Set-up finalizes the model, opens the store with it and creates one context. The make
 * helpers insert objects into that context without saving, so a test calls save() to write them.
 * reopen() replaces the store and the context with new ones over the same path, which lets a test
 * look at what the file holds. Wherever both are dropped, the context goes before the store.
 */
#include "StoreFixture.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"

#include <cmath>

namespace orvanta::testing {

using namespace platform::store;

// Returns the model unfinalized; the caller must run finalize() before opening a store with it.
// Entities refer to each other by name, and some destinations are named before they are added, so
// a renamed entity or relationship must be changed on both sides of its inverse pair.
std::shared_ptr<Model> makeMessagingModel(std::int64_t version) {
    auto model = std::make_shared<Model>(version);
    model->addEntity("Brand")
        .addAttribute({.name = "uid", .type = AttributeType::String, .indexed = true})
        .addAttribute({.name = "name", .type = AttributeType::String})
        .addRelationship({.name = "brandConversations", .destination = "Conversation", .inverse = "ownerBrand",
                          .kind = RelationshipKind::ToMany, .deleteRule = DeleteRule::Nullify})
        .addRelationship({.name = "accounts", .destination = "Account", .inverse = "brand",
                          .kind = RelationshipKind::ToMany, .deleteRule = DeleteRule::Deny});
    model->addEntity("Account")
        .addAttribute({.name = "accountId", .type = AttributeType::String})
        .addRelationship({.name = "brand", .destination = "Brand", .inverse = "accounts"})
        .addIndex({.name = "accountIdFolded", .columns = {{.property = "accountId", .caseFolded = true}}});
    model->addEntity("Conversation")
        .addAttribute({.name = "uid", .type = AttributeType::String, .indexed = true})
        .addAttribute({.name = "handlerId", .type = AttributeType::String, .indexed = true})
        .addAttribute({.name = "stateRaw", .type = AttributeType::String})
        .addAttribute({.name = "creationDate", .type = AttributeType::Date})
        .addAttribute({.name = "lastMessageDate", .type = AttributeType::Date})
        .addAttribute({.name = "lastReceivedSequence", .type = AttributeType::Integer, .defaultValue = Value(-1)})
        .addAttribute({.name = "resolved", .type = AttributeType::Boolean, .defaultValue = Value(false)})
        .addAttribute({.name = "scratch", .type = AttributeType::String, .transient = true})
        .addRelationship({.name = "ownerBrand", .destination = "Brand", .inverse = "brandConversations"})
        .addRelationship({.name = "conversationMessages", .destination = "Message", .inverse = "ownerConversation",
                          .kind = RelationshipKind::OrderedToMany, .deleteRule = DeleteRule::Cascade})
        .addRelationship({.name = "participants", .destination = "User", .inverse = "conversations",
                          .kind = RelationshipKind::ToMany})
        .addComputedProperty("isQuiet", [](const ManagedObject& conversation) {
            // With 0 or 1 messages this is true, with 2 it turns false. It reads a relationship
            // count and, unlike "day" below, is registered without a list of the properties it
            // reads.
            return Value(conversation.toManyCount("conversationMessages") < 2);
        });
    // The timestamp is the one attribute in this model declared as not optional, which is why
    // makeMessage() takes it as a parameter.
    model->addEntity("Message")
        .addAttribute({.name = "uid", .type = AttributeType::String, .indexed = true})
        .addAttribute({.name = "timestamp", .type = AttributeType::Date, .optional = false, .indexed = true})
        .addAttribute({.name = "content", .type = AttributeType::String})
        .addAttribute({.name = "statusRaw", .type = AttributeType::String})
        .addAttribute({.name = "messageType", .type = AttributeType::String})
        .addAttribute({.name = "eventId", .type = AttributeType::String, .indexed = true})
        .addAttribute({.name = "payload", .type = AttributeType::Data})
        .addAttribute({.name = "note", .type = AttributeType::String, .transient = true})
        .addAttribute({.name = "secret", .type = AttributeType::Transformable, .transformerName = "TestReversingTransformer"})
        .addRelationship({.name = "ownerConversation", .destination = "Conversation", .inverse = "conversationMessages"})
        .addRelationship({.name = "ownerUser", .destination = "User", .inverse = "userMessages"})
        .addRelationship({.name = "customBoards", .destination = "Board", .inverse = "ownerMessage",
                          .kind = RelationshipKind::OrderedToMany, .deleteRule = DeleteRule::Cascade})
        .addRelationship({.name = "file", .destination = "Attachment", .inverse = "ownerMessage",
                          .deleteRule = DeleteRule::Cascade})
        .addIndex({.name = "unread", .columns = {{"ownerConversation"}, {"statusRaw"}, {"ownerUser"}}})
        .addIndex({.name = "messageTypeFolded", .columns = {{.property = "messageType", .caseFolded = true}}})
        .addComputedProperty("day", [](const ManagedObject& message) {
            const auto timestamp = message.date("timestamp");
            // Without a timestamp the day is an empty Value; the check must come before the
            // dereference below.
            if (!timestamp) return Value();
            // Rounds down rather than toward zero, so times before the epoch get their own day:
            // 1706702400 / 86400 = 19753.5 gives "19753", and -1 second gives "-1" where a plain
            // cast would give "0".
            return Value(std::to_string(static_cast<long long>(std::floor(*timestamp / 86400.0))));
        }, {"timestamp"});
    model->addEntity("Attachment")
        .addAttribute({.name = "uid", .type = AttributeType::String})
        .addRelationship({.name = "ownerMessage", .destination = "Message", .inverse = "file"});
    model->addEntity("Board")
        .addAttribute({.name = "title", .type = AttributeType::String})
        .addRelationship({.name = "ownerMessage", .destination = "Message", .inverse = "customBoards"});
    model->addEntity("User")
        .addAttribute({.name = "uid", .type = AttributeType::String, .indexed = true})
        .addAttribute({.name = "nickname", .type = AttributeType::String})
        .addRelationship({.name = "conversations", .destination = "Conversation", .inverse = "participants",
                          .kind = RelationshipKind::ToMany})
        .addRelationship({.name = "userMessages", .destination = "Message", .inverse = "ownerUser",
                          .kind = RelationshipKind::ToMany});
    model->addEntity("UserProfile", "User").addAttribute({.name = "email", .type = AttributeType::String});
    return model;
}

// A failed ASSERT leaves this method early with store and context still null. GoogleTest then
// skips the test body but still runs TearDown(), where resetting null pointers does nothing.
void StoreTest::SetUp() {
    ManualClockTest::SetUp();
    model = makeMessagingModel();
    // finalize() returns an optional error, so an empty result means success.
    ASSERT_FALSE(model->finalize().has_value());
    auto opened = StoreFile::open(databasePath(), model);
    ASSERT_TRUE(opened.ok()) << opened.error->localizedDescription();
    store = opened.store;
    context = Context::create(store);
}

void StoreTest::TearDown() {
    // Undoes SetUp() in reverse: the context was created from the store, and both are let go
    // before the base class tears down the clock.
    context.reset();
    store.reset();
    ManualClockTest::TearDown();
}

// Does not call save() itself, so a test saves first if its changes are to be found afterwards.
// Objects made earlier came from the old context and should be fetched again. A test that keeps
// its own shared pointer to the old store or context keeps it alive past the resets here.
void StoreTest::reopen() {
    // Lets queued work run while the old context and store are still held.
    runUntilIdle();
    context.reset();
    store.reset();
    // Reuses the model finalized in SetUp(), so the file is opened again with the same schema.
    auto opened = StoreFile::open(databasePath(), model);
    ASSERT_TRUE(opened.ok()) << opened.error->localizedDescription();
    store = opened.store;
    context = Context::create(store);
}

// Derives the handler from the uid: "c1" gets the handlerId "h-c1". Each call inserts a new
// object, even for a uid already used.
std::shared_ptr<ManagedObject> StoreTest::makeConversation(const std::string& uid) {
    auto conversation = context->insertNewObject("Conversation");
    conversation->setString("uid", uid);
    conversation->setString("handlerId", "h-" + uid);
    conversation->setString("stateRaw", "OPEN");
    return conversation;
}

// Gives the message a content derived from its uid, "text of m1" for "m1", and leaves ownerUser
// unset.
std::shared_ptr<ManagedObject> StoreTest::makeMessage(const std::shared_ptr<ManagedObject>& conversation,
                                                      const std::string& uid, double timestamp) {
    auto message = context->insertNewObject("Message");
    message->setString("uid", uid);
    message->setDate("timestamp", timestamp);
    message->setString("content", "text of " + uid);
    message->setString("statusRaw", "pending");
    // A null conversation is allowed and leaves the message without an owner. Only this side of
    // the relationship is set here; conversationMessages is its declared inverse.
    if (conversation) message->setToOne("ownerConversation", conversation);
    return message;
}

// Uses EXPECT because ASSERT needs a function returning void. A failed fetch marks the test as
// failed and hands back an empty list, so the caller runs on and should check the size before
// indexing.
std::vector<std::shared_ptr<ManagedObject>> StoreTest::fetch(const FetchRequest& request) {
    auto result = context->fetch(request);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().localizedDescription());
    return result.ok() ? result.value() : std::vector<std::shared_ptr<ManagedObject>>{};
}

// The ASSERT returns from this helper only, not from the calling test, which carries on after a
// failed save.
void StoreTest::save() {
    auto error = context->save();
    ASSERT_FALSE(error.has_value()) << error->localizedDescription();
}

}  // namespace orvanta::testing
