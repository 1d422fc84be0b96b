/*
 * Binds the entity names of a store model to the C++ classes that represent them, then adds two
 * properties whose values are computed from the typed object. The getters receive a plain managed
 * object and cast it to its class, so they depend on the registrations made in the same call. An
 * entity that the model does not have gets no computed property, and an object of another class
 * gives an empty value.
 */
#include "persistence/entities/EntityClasses.h"

#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "persistence/entities/QVUserProfileEntity.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVAccountEntity.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVFormEntity.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "persistence/entities/QVCampaignEntity.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/Model.h"

namespace orvanta {

namespace {

// Computed properties of the conversation that predicates evaluated in memory read by key.
void addConversationProperties(platform::store::Model& model) {
    auto* conversation = model.mutableEntity(QVConversationEntity::ENTITY_NAME);
    if (conversation == nullptr) return;
    conversation->addComputedProperty(QVConversationEntity::Keys::shouldQueryMessages,
                                      [](const platform::store::ManagedObject& object) -> platform::store::Value {
                                          const auto* typed = dynamic_cast<const QVConversationEntity*>(&object);
                                          if (typed == nullptr) return {};
                                          return typed->shouldQueryMessages();
                                      });
}

// The message's day text: the section key of the message list.
void addMessageProperties(platform::store::Model& model) {
    auto* message = model.mutableEntity(QVMessageEntity::ENTITY_NAME);
    if (message == nullptr) return;
    // Wraps a day-text function as a property getter, so the two ways of getting the text below
    // share one cast and one handling of absent text. The function is captured by value because
    // the getter outlives this call.
    const auto dayTextOf = [](const QVMessageEntity::DayTexts& texts) {
        return [texts](const platform::store::ManagedObject& object) -> platform::store::Value {
            const auto* typed = dynamic_cast<const QVMessageEntity*>(&object);
            if (typed == nullptr) return {};
            // Absent text becomes an empty value, not an empty string.
            if (auto text = texts(*typed)) return *text;
            return {};
        };
    };
    // The first getter asks each message for its own text. The last argument is a factory: each
    // call builds a getter around a new timestampRepresentationPass, and it holds dayTextOf by
    // copy because it may run after this function has returned.
    message->addComputedProperty(
        "timestampRepresentation",
        dayTextOf([](const QVMessageEntity& each) { return each.timestampRepresentation(); }),
        {std::string(QVMessageEntity::Keys::timestamp)},
        [dayTextOf] { return platform::store::ComputedProperty::Getter(dayTextOf(QVMessageEntity::timestampRepresentationPass())); });
}

}  // namespace

void registerEntityClasses(platform::store::Model& model) {
    model.registerClass<QVConversationEntity>(QVConversationEntity::ENTITY_NAME);
    model.registerClass<QVMessageEntity>(QVMessageEntity::ENTITY_NAME);
    model.registerClass<QVUserEntity>(QVUserEntity::ENTITY_NAME);
    model.registerClass<QVUserProfileEntity>(QVUserProfileEntity::ENTITY_NAME);
    model.registerClass<QVBrandEntity>(QVBrandEntity::ENTITY_NAME);
    model.registerClass<QVAccountEntity>(QVAccountEntity::ENTITY_NAME);
    model.registerClass<QVFileEntity>(QVFileEntity::ENTITY_NAME);
    model.registerClass<QVFormEntity>(QVFormEntity::ENTITY_NAME);
    model.registerClass<QVLinkPreviewEntity>(QVLinkPreviewEntity::ENTITY_NAME);
    model.registerClass<QVCustomBoardEntity>(QVCustomBoardEntity::ENTITY_NAME);
    model.registerClass<QVCampaignEntity>(QVCampaignEntity::ENTITY_NAME);
    addConversationProperties(model);
    addMessageProperties(model);
}

}  // namespace orvanta
