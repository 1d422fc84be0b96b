/*
 * Checks form entities in the fixture's context: creation with an owner message, the conversation
 * found through the owners, the text of description(), and which fields reach the store.
 * createNewForm() leaves its save to the idle loop, so a case that looks for saved data calls
 * runUntilIdle() first. A form has no direct link to a conversation here, so the cases link the
 * message to a conversation before handing it to the form.
 */
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVFormEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/StoredModelFixture.h"
#include "platform/store/Key.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using FormState = QVFormEntity::FormState;

class FormEntityTest : public StoredModelTest {
protected:
    // Passing true places the message in the context. Nothing is saved here, so a case that needs
    // the message stored must call save() itself.
    std::shared_ptr<QVMessageEntity> makeMessage(const std::shared_ptr<QVConversationEntity>& conversation) {
        auto message = DataManager::instance().createObject<QVMessageEntity>(true);
        message->setOwnerConversation(conversation);
        return message;
    }
};

TEST_F(FormEntityTest, NewFormIsCreatedWithOneOwnerAndSavedWithTheLink) {
    auto conversation = QVConversationEntity::conversation("brand");
    auto message = makeMessage(conversation);
    save();

    auto form = QVFormEntity::createNewForm("form-1", "inv-1", std::nullopt, message);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->formID(), "form-1");
    EXPECT_EQ(form->invitationID(), "inv-1");
    EXPECT_EQ(form->state(), "CREATED");
    EXPECT_FALSE(form->title().has_value());
    EXPECT_FALSE(form->submissionID().has_value());
    EXPECT_FALSE(form->readOTK || form->writeOTK || form->url);
    EXPECT_EQ(form->ownerMessages(), std::vector<std::shared_ptr<QVMessageEntity>>{message});
    EXPECT_EQ(message->form(), form);
    EXPECT_EQ(form->ownerConversation(), conversation);

    // The form is complete in memory while the store still counts 0, because its save waits for
    // the idle loop. This check has to stay before runUntilIdle().
    EXPECT_EQ(storedCount("QVFormEntity"), 0u);
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());
    // Refreshing keeps object identity, so the lookup must return the same pointer as form.
    context->refreshAllObjects();
    auto found = DataManager::instance().queryEntity<QVFormEntity>(platform::store::key("invitationID") == "inv-1");
    ASSERT_EQ(found, form);
    EXPECT_EQ(found->ownerMessages().size(), 1u);
}

TEST_F(FormEntityTest, OwnerConversationComesFromTheFirstOwnerMessage) {
    auto first = QVConversationEntity::conversation("brand-a");
    auto second = QVConversationEntity::conversation("brand-b");
    auto form = QVFormEntity::createNewForm("f", "i", "Title", makeMessage(first));
    // The second owner has another conversation, so an answer of brand-b would show that the
    // newest owner had won.
    form->addOwnerMessage(makeMessage(second));
    EXPECT_EQ(form->ownerConversation(), first);

    auto orphan = DataManager::instance().createObject<QVFormEntity>(true);
    EXPECT_EQ(orphan->ownerConversation(), nullptr);
    EXPECT_EQ(orphan->formID(), "");
    EXPECT_EQ(orphan->state(), "");
}

TEST_F(FormEntityTest, DescriptionCarriesIdsAndStateButNoTitleTextOrKeys) {
    auto message = makeMessage(QVConversationEntity::conversation("brand"));
    auto form = QVFormEntity::createNewForm("form-1", "inv-1", std::nullopt, message);
    form->readOTK = "read-secret";
    form->writeOTK = "write-secret";
    const std::string owners = "[" + message->description() + "]";
    EXPECT_EQ(form->description(),
              "<< formID: form-1, invitationID: inv-1, state: CREATED, title: , ownerMessage: " + owners + " >>");

    form->setTitle("Card details");
    const auto described = form->description();
    // The title appears as its length: "Card details" is 4 + 1 + 7 = 12 bytes. An absent title
    // leaves the place empty.
    EXPECT_NE(described.find(", title: (12 bytes), ownerMessage: "), std::string::npos) << described;
    EXPECT_EQ(described.find("Card details"), std::string::npos);
    // One search covers both keys, since both values contain this word.
    EXPECT_EQ(described.find("secret"), std::string::npos);

    auto unowned = DataManager::instance().createObject<QVFormEntity>(true);
    EXPECT_EQ(unowned->description(), "<< formID: , invitationID: , state: , title: , ownerMessage: [] >>");
}

TEST_F(FormEntityTest, DescriptionOfAFormOutsideTheStoreIsEmpty) {
    auto detached = DataManager::instance().createObject<QVFormEntity>(false);
    EXPECT_EQ(detached->description(), "");
    auto form = QVFormEntity::createNewForm("f", "i", std::nullopt, nullptr);
    // The shared_ptr keeps the object alive after deletion, and its description must still turn
    // empty.
    context->deleteObject(form);
    EXPECT_EQ(form->description(), "");
}

TEST_F(FormEntityTest, InMemoryFieldsDoNotSurviveTheStore) {
    auto form = QVFormEntity::createNewForm("f", "i", std::nullopt, nullptr);
    form->readOTK = "k";
    form->url = "https://forms.example.test/f";
    runUntilIdle();
    // Unlike a refresh, reset() makes the query build a new object from the store. The idle run
    // must come before it, or the form would not be stored yet.
    context->reset();
    auto again = DataManager::instance().queryEntity<QVFormEntity>(platform::store::key("formID") == "f");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, form);
    EXPECT_FALSE(again->readOTK.has_value());
    EXPECT_FALSE(again->url.has_value());
}

TEST_F(FormEntityTest, StatesReadBackOnlyFromExactTexts) {
    EXPECT_EQ(fromRaw<FormState>("GENERATING_TOKEN"), FormState::generatingToken);
    // Another letter case gives nullopt, not a default state.
    EXPECT_FALSE(fromRaw<FormState>("generating_token").has_value());
    EXPECT_FALSE(fromRaw<FormState>("Generating_Token").has_value());
    EXPECT_EQ(rawValue(QVFormEntity::FormEventStatus::aborted), "ABORTED");
    EXPECT_EQ(fromRaw<QVFormEntity::FormEventStatus>("ERROR"), QVFormEntity::FormEventStatus::error);
}

}  // namespace
}  // namespace orvanta::testing
