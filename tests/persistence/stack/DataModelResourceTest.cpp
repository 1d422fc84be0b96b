/*
 * Checks the data model that DataManager loads from the library's bundle, comparing it with tables
 * of expected entities, attributes, relationships, transformers and indexes. The tables fix what
 * other code relies on by name, so a change to the model resource has to be matched here. The last
 * two tests swap the bundle: without one the model is empty but valid, while a model that cannot
 * be read gives null and stops DataManager from initializing.
 */
#include "StackTestFixture.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/Model.h"

#include <fstream>
#include <set>
#include <sstream>

namespace orvanta {
namespace {

using platform::store::AttributeType;
using platform::store::DeleteRule;
using platform::store::RelationshipKind;

class DataModelResourceTest : public testing::StackTest {};

TEST_F(DataModelResourceTest, TheLibraryBundleHoldsTheModelWithEveryEntity) {
    auto model = DataManager::managedObjectModel();
    // ASSERT instead of EXPECT, because the lines below use the pointer and would crash on null.
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->isFinalized());
    EXPECT_EQ(model->version(), 5);

    // Collected in a set, so the order of the entities in the resource does not matter. The
    // comparison is exact: an entity added to the model fails this test until its name is listed.
    std::set<std::string> names;
    for (const auto& entity : model->entities()) names.insert(entity->name());
    const std::set<std::string> expected{"QVConversationEntity", "QVMessageEntity",   "QVUserEntity",
                                         "QVBrandEntity",        "QVAccountEntity",   "QVFileEntity",
                                         "QVFormEntity",         "QVLinkPreviewEntity", "QVCustomBoardEntity",
                                         "QVCampaignEntity",     "QVUserProfileEntity"};
    EXPECT_EQ(names, expected);

    const auto* profile = model->entity("QVUserProfileEntity");
    ASSERT_NE(profile, nullptr);
    ASSERT_NE(profile->superentity(), nullptr);
    EXPECT_EQ(profile->superentity()->name(), "QVUserEntity");
    // Inherits the user's attributes and relationships.
    EXPECT_NE(profile->attribute("uid"), nullptr);
    EXPECT_NE(profile->relationship("userMessages"), nullptr);
}

// Checks the tables in one direction only: what is listed must exist as described, but attributes
// and relationships that are not listed go unnoticed.
TEST_F(DataModelResourceTest, AttributesRelationshipsAndDeleteRules) {
    auto model = DataManager::managedObjectModel();
    ASSERT_NE(model, nullptr);

    // One expected attribute. There is no field for optionality, as the loop expects all listed
    // attributes to be optional.
    struct AttributeCase {
        const char* entity;
        const char* attribute;
        AttributeType type;
    };
    const AttributeCase attributes[] = {
        {"QVConversationEntity", "creationDate", AttributeType::Date},
        {"QVConversationEntity", "lastMessageDate", AttributeType::Date},
        {"QVConversationEntity", "lastReceivedSequence", AttributeType::Integer},
        {"QVConversationEntity", "resolved", AttributeType::Boolean},
        {"QVConversationEntity", "ttrTypeRaw", AttributeType::String},
        {"QVConversationEntity", "consumerId", AttributeType::String},
        {"QVMessageEntity", "timestamp", AttributeType::Date},
        {"QVMessageEntity", "eventId", AttributeType::String},
        {"QVMessageEntity", "maskingType", AttributeType::String},
        {"QVMessageEntity", "reportState", AttributeType::String},
        {"QVMessageEntity", "sendFate", AttributeType::String},
        {"QVMessageEntity", "structuredContentItemContainer", AttributeType::Transformable},
        {"QVUserEntity", "lastUpdated", AttributeType::Date},
        {"QVUserEntity", "isSaved", AttributeType::Boolean},
        {"QVBrandEntity", "dateJoined", AttributeType::Date},
        {"QVBrandEntity", "hidden", AttributeType::Boolean},
        {"QVAccountEntity", "accountId", AttributeType::String},
        {"QVFileEntity", "fileSize", AttributeType::Double},
        {"QVFileEntity", "stovraRelativePath", AttributeType::String},
        {"QVFormEntity", "submissionID", AttributeType::String},
        {"QVLinkPreviewEntity", "imageState", AttributeType::String},
        {"QVCampaignEntity", "image", AttributeType::String},
        {"QVUserProfileEntity", "email", AttributeType::Transformable},
    };
    for (const auto& c : attributes) {
        // Adds a name such as "QVUserEntity.isSaved" to failure messages, which would otherwise
        // show only the shared line in the loop.
        SCOPED_TRACE(std::string(c.entity) + "." + c.attribute);
        const auto* entity = model->entity(c.entity);
        ASSERT_NE(entity, nullptr);
        const auto* attribute = entity->attribute(c.attribute);
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(attribute->type, c.type);
        EXPECT_TRUE(attribute->optional);
    }

    // A new conversation has accepted nothing yet.
    EXPECT_EQ(model->entity("QVConversationEntity")->attribute("lastReceivedSequence")->defaultValue.integer(), -1);

    // One expected relationship. An empty inverse means that the model names none, as for the
    // participants of a conversation.
    struct RelationshipCase {
        const char* entity;
        const char* relationship;
        const char* destination;
        const char* inverse;
        RelationshipKind kind;
        DeleteRule rule;
    };
    // The delete rules express ownership. Deleting a message takes its file and custom boards
    // along (Cascade), but only clears the link to its form (Nullify), since one form can belong
    // to several messages. Both ends of a pair are named: QVMessageEntity.form has the inverse
    // ownerMessages, whose own inverse is form. Ownership runs one way, so a brand cascades to its
    // accounts while an account merely nullifies its brand.
    const RelationshipCase relationships[] = {
        {"QVConversationEntity", "ownerBrand", "QVBrandEntity", "brandConversations", RelationshipKind::ToOne, DeleteRule::Nullify},
        {"QVConversationEntity", "participants", "QVUserEntity", "", RelationshipKind::ToMany, DeleteRule::Nullify},
        {"QVConversationEntity", "conversationMessages", "QVMessageEntity", "ownerConversation", RelationshipKind::OrderedToMany, DeleteRule::Cascade},
        {"QVMessageEntity", "ownerUser", "QVUserEntity", "userMessages", RelationshipKind::ToOne, DeleteRule::Nullify},
        {"QVMessageEntity", "file", "QVFileEntity", "ownerMessage", RelationshipKind::ToOne, DeleteRule::Cascade},
        {"QVMessageEntity", "form", "QVFormEntity", "ownerMessages", RelationshipKind::ToOne, DeleteRule::Nullify},
        {"QVMessageEntity", "customBoards", "QVCustomBoardEntity", "ownerMessage", RelationshipKind::OrderedToMany, DeleteRule::Cascade},
        {"QVFormEntity", "ownerMessages", "QVMessageEntity", "form", RelationshipKind::OrderedToMany, DeleteRule::Nullify},
        {"QVCustomBoardEntity", "linkPreviewItems", "QVLinkPreviewEntity", "ownerCustomBoard", RelationshipKind::OrderedToMany, DeleteRule::Cascade},
        {"QVBrandEntity", "accounts", "QVAccountEntity", "brand", RelationshipKind::ToMany, DeleteRule::Cascade},
        {"QVBrandEntity", "brandCampaigns", "QVCampaignEntity", "ownerBrand", RelationshipKind::ToMany, DeleteRule::Cascade},
        {"QVAccountEntity", "brand", "QVBrandEntity", "accounts", RelationshipKind::ToOne, DeleteRule::Nullify},
    };
    for (const auto& c : relationships) {
        SCOPED_TRACE(std::string(c.entity) + "." + c.relationship);
        const auto* relationship = model->entity(c.entity)->relationship(c.relationship);
        ASSERT_NE(relationship, nullptr);
        EXPECT_EQ(relationship->destination, c.destination);
        EXPECT_EQ(relationship->inverse, c.inverse);
        // The kind also separates OrderedToMany from ToMany: the messages of a conversation keep
        // an order, the accounts of a brand do not.
        EXPECT_EQ(relationship->kind, c.kind);
        EXPECT_EQ(relationship->deleteRule, c.rule);
    }
}

TEST_F(DataModelResourceTest, PersonalTextsAreStoredEncryptedAndLookUpKeysIndexed) {
    auto model = DataManager::managedObjectModel();
    ASSERT_NE(model, nullptr);
    // Attributes holding personal text. Adding one to the model without the string transformer
    // would not fail here unless it is listed too.
    const std::pair<const char*, const char*> encrypted[] = {
        {"QVMessageEntity", "content"},  {"QVConversationEntity", "lastMessage"}, {"QVUserEntity", "firstName"},
        {"QVUserEntity", "lastName"},    {"QVUserEntity", "phoneNumber"},          {"QVUserProfileEntity", "email"},
        {"QVUserProfileEntity", "fbProfile"}, {"QVUserProfileEntity", "token"},
    };
    for (const auto& [entity, name] : encrypted) {
        SCOPED_TRACE(std::string(entity) + "." + name);
        const auto* attribute = model->entity(entity)->attribute(name);
        ASSERT_NE(attribute, nullptr);
        // The type alone does not prove encryption: Transformable says only that some transformer
        // runs, and the name checked next says which one.
        EXPECT_EQ(attribute->type, AttributeType::Transformable);
        EXPECT_EQ(attribute->transformerName, "StringEncryptionTransformerName");
    }
    // This attribute holds an object rather than text, so it needs the object transformer; the
    // string transformer refuses values that are not strings.
    EXPECT_EQ(model->entity("QVMessageEntity")->attribute("structuredContentItemContainer")->transformerName,
              "ObjectEncryptionTransformerName");

    // Attributes with an index of their own, mainly the ids by which entities are looked up. For
    // conversations the state, the handler and two dates are included.
    const std::pair<const char*, const char*> indexed[] = {
        {"QVConversationEntity", "uid"},       {"QVConversationEntity", "handlerId"},
        {"QVConversationEntity", "stateRaw"},  {"QVConversationEntity", "lastMessageDate"},
        {"QVConversationEntity", "creationDate"}, {"QVMessageEntity", "uid"},
        {"QVUserEntity", "uid"},               {"QVBrandEntity", "uid"},
        {"QVAccountEntity", "accountId"},      {"QVFileEntity", "uid"},
        {"QVLinkPreviewEntity", "uid"},        {"QVCustomBoardEntity", "uid"},
    };
    for (const auto& [entity, name] : indexed) {
        SCOPED_TRACE(std::string(entity) + "." + name);
        EXPECT_TRUE(model->entity(entity)->attribute(name)->indexed);
    }
    // Messages are read by time within their conversation only: the message list, the newest
    // message. Time alone is no index of its own.
    EXPECT_FALSE(model->entity("QVMessageEntity")->attribute("timestamp")->indexed);
    // Only the consumer's own messages carry an event id: its index holds those alone.
    bool eventIds = false;
    for (const auto& index : model->entity("QVMessageEntity")->indexes()) {
        // All three conditions count: an index with a second column, or one that is not sparse,
        // does not satisfy the check.
        if (index.columns.size() == 1 && index.columns[0].property == "eventId" && index.sparse) eventIds = true;
    }
    EXPECT_TRUE(eventIds);
    bool timeline = false;
    for (const auto& index : model->entity("QVMessageEntity")->indexes()) {
        // The order of the columns matters. With ownerConversation first, the rows of one
        // conversation lie together, sorted by timestamp, so a list or the newest message can be
        // read from one range. With timestamp first, the conversations would be mixed.
        if (index.columns.size() == 2 && index.columns[0].property == "ownerConversation" &&
            index.columns[1].property == "timestamp") {
            timeline = true;
        }
    }
    EXPECT_TRUE(timeline);
}

TEST_F(DataModelResourceTest, WithoutTheLibraryBundleTheModelIsEmpty) {
    // Removes the registered bundles, so the lookup of the model resource finds nothing.
    platform::foundation::Bundle::resetAll();
    auto model = DataManager::managedObjectModel();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->entities().empty());
    // A missing bundle is treated as an empty model and not as an error, so nothing is logged. The
    // next test shows the opposite case.
    EXPECT_TRUE(logs->records().empty());
}

TEST_F(DataModelResourceTest, AnUnreadableModelFailsStartUp) {
    const auto bundle = temp.path() / "bundle";
    std::filesystem::create_directories(bundle);
    // The JSON itself is well formed; what makes the model unreadable is the attribute type
    // "unknown".
    std::ofstream(bundle / "ConsumerDataModel.json") << R"({"version": 1, "entities": [{"name": "Broken", "attributes": [{"name": "x", "type": "unknown"}]}]})";
    // Registered under the library's own identifier, so that DataManager finds this folder when it
    // looks for its model.
    platform::foundation::Bundle::registerBundle(bundleIdentifier, bundle);

    EXPECT_EQ(DataManager::managedObjectModel(), nullptr);
    markInstalled();
    EXPECT_FALSE(manager.initialize());
    // Counted over both the direct load and initialize: together they log the load failure once.
    EXPECT_EQ(logs->count(LogLevel::ERROR, "Failed to load the data model: "), 1u);
    EXPECT_EQ(logs->count(LogLevel::ERROR, "Unresolved error Error Domain=DataManager Code=9999 "
                                           "\"TIDEWELL_CONSUMER_DATABASE_ERROR\", TIDEWELL_CONSUMER_DATABASE_ERROR"),
              1u);
    // The model failure has to stop the start-up before a database file is created, so nothing is
    // left on disk.
    EXPECT_FALSE(std::filesystem::exists(databasePath()));
}

}  // namespace
}  // namespace orvanta
