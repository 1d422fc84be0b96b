/*
 * Lists conversations by state and deletes them together with their messages and files. State is
 * read in two steps: a store query on the raw text narrows the rows, then the entity's state()
 * decides, since stored texts may differ in spelling from the current ones. Deletion works from
 * the inside out, from the file on disk to its row, the message and finally the conversation. Old
 * conversations are removed by age in one pass, while clearing a history stops at the first
 * failure and reports it.
 */
#include "persistence/data/ConversationDataManager.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/data/ConversationDiskCleaner.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/Calendar.h"
#include "platform/store/Key.h"

#include <algorithm>
#include <limits>
#include <string>

namespace orvanta {

using platform::store::key;
using State = QVConversationEntity::ConversationState;

namespace {

std::string stateText(State state) { return std::string(rawValue(state)); }

// Rows stored exactly with one of these texts are never closed under the entity's reading;
// every other row (lower case, legacy or unknown texts, none) is asked.
platform::store::Predicate notPlainlyUnclosed() {
    const auto stateRaw = key(QVConversationEntity::Keys::stateRaw);
    return stateRaw != stateText(State::Open) && stateRaw != stateText(State::Locked) &&
           stateRaw != stateText(State::Created) && stateRaw != stateText(State::Pending);
}

bool deleteObject(const std::shared_ptr<platform::store::ManagedObject>& object) {
    return DataManager::instance().deleteManagedObject(object);
}

}  // namespace

ConversationDataManager& ConversationDataManager::instance() {
    // Never destroyed: objects that go at exit may still use it.
    static ConversationDataManager& manager = *new ConversationDataManager();
    return manager;
}

ConversationDataManager::Conversations ConversationDataManager::getConversationsSortedByDate(
    ConversationParamProtocol& query, bool includeQueriedOnly) {
    // A query that yields no list is treated like an empty one, and null entries are skipped
    // below, so the sort can dereference every element.
    auto listed = query.getConversations(std::nullopt).value_or(Conversations{});
    Conversations conversations;
    conversations.reserve(listed.size());
    for (const auto& conversation : listed) {
        if (!conversation) continue;
        // A closed conversation whose history was never fetched has nothing to show.
        if (includeQueriedOnly && conversation->shouldQueryMessages() && conversation->state() == State::Close) {
            continue;
        }
        conversations.push_back(conversation);
    }
    // Newest first, with undated conversations at the end: creation dates 5, none, 9 come out as
    // 9, 5, none. The sort is stable, so equal or undated ones keep the order of the query.
    std::stable_sort(conversations.begin(), conversations.end(), [](const Conversation& a, const Conversation& b) {
        const auto createdA = a->creationDate();
        const auto createdB = b->creationDate();
        if (createdA && createdB) return *createdA > *createdB;
        return createdA.has_value() && !createdB.has_value();
    });
    return conversations;
}

ConversationDataManager::Conversations ConversationDataManager::allOpenConversations() {
    // The query excludes the exact texts of the other states instead of asking for Created and
    // Open, so a row with an unusual spelling still reaches state() below.
    const auto stateRaw = key(QVConversationEntity::Keys::stateRaw);
    auto candidates = DataManager::instance().queryEntities<QVConversationEntity>(
        stateRaw != stateText(State::Close) && stateRaw != stateText(State::Locked) &&
        stateRaw != stateText(State::Pending));
    Conversations open;
    for (const auto& conversation : candidates) {
        const auto state = conversation->state();
        if (state == State::Created || state == State::Open) open.push_back(conversation);
    }
    return open;
}

// Without a date, closed conversations of any age are returned. With one, the limit is inclusive:
// a last message exactly at that moment still qualifies.
ConversationDataManager::Conversations ConversationDataManager::getAllClosedConversations(
    const std::optional<Date>& lastMessageOnOrBefore) {
    auto selection = notPlainlyUnclosed();
    if (lastMessageOnOrBefore) {
        selection = selection &&
                    key(QVConversationEntity::Keys::lastMessageDate) <= lastMessageOnOrBefore->timeIntervalSince1970();
    }
    Conversations closed;
    for (const auto& conversation : DataManager::instance().queryEntities<QVConversationEntity>(selection)) {
        if (conversation->state() == State::Close) closed.push_back(conversation);
    }
    return closed;
}

// The setting counts months back from now: with 3, on 15 May, conversations whose last message is
// from 15 February or earlier go. With 0, cutOff stays empty and every closed conversation is
// selected, whatever its age.
void ConversationDataManager::deleteOldConversations() {
    const std::uint64_t setting = CoreSettings::shared().deleteClosedConversationOlderThanMonths;
    std::optional<Date> cutOff;
    if (setting != 0) {
        // A limit the calendar cannot go back by would leave no sensible cut-off: nothing is
        // old enough then, rather than everything.
        std::optional<Date> moved;
        // Checked before the cast, so that the value fits a signed 64-bit integer and can be
        // negated without overflow.
        if (setting <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            moved = platform::foundation::Calendar::current().dateByAddingMonths(-static_cast<std::int64_t>(setting),
                                                                                  Date::now());
        }
        // Reached both for a setting too large to cast and for a date the calendar could not
        // compute. The return matters: going on with an empty cutOff would select all closed
        // conversations.
        if (!moved) {
            QVLOG_WARNING("deleteOldConversations: no cut-off date " + std::to_string(setting) +
                          " months back - no conversation is deleted");
            return;
        }
        cutOff = moved;
    }

    const auto old = getAllClosedConversations(cutOff);
    if (old.empty()) return;
    auto cleaner = ConversationDiskCleaner::current();
    // Results of the deletes are not looked at here, so one failed row does not stop the rest of
    // the pass.
    for (const auto& conversation : old) {
        const auto messages = conversation->sortedMessages();
        for (const auto& message : messages) {
            if (auto file = message->file()) {
                // The cleaner needs the file entity to find what to remove, so it runs before the
                // row is deleted.
                cleaner->deleteFileFromDisk(file);
                QVLOG_INFO("Deleting file from old conversation. file: " + file->description() +
                           ". conversation: " + conversation->description());
                deleteObject(file);
            }
            QVLOG_INFO("Deleting message from old conversation. message: " + message->description() +
                       ". conversation: " + conversation->description());
            deleteObject(message);
        }
        QVLOG_INFO("Deleting older conversation from months: " + std::to_string(setting) +
                   " conversation: " + conversation->description());
        deleteObject(conversation);
    }
}

// Returns false for a null conversation, or when a message or the conversation itself cannot be
// deleted. The result of deleting a file row is not part of the answer.
bool ConversationDataManager::clearConversationFromDB(const Conversation& conversation) {
    if (!conversation) return false;
    auto cleaner = ConversationDiskCleaner::current();
    const auto messages = conversation->sortedMessages();
    for (const auto& message : messages) {
        QVLOG_INFO("Deleting message from conversation. message: " + message->description() +
                   ". conversation: " + conversation->description());
        if (auto file = message->file()) {
            cleaner->deleteFileFromDisk(file);
            QVLOG_INFO("Deleting file " + file->description() + ". conversation: " + conversation->description());
            deleteObject(file);
        }
        // Stopping here keeps the conversation row, so the remaining messages still have their
        // owner. Messages deleted before this point are not restored.
        if (!deleteObject(message)) return false;
    }
    QVLOG_INFO("Deleting conversation: " + conversation->description());
    return deleteObject(conversation);
}

// Refuses while the query has an open conversation or gives no list of closed ones. An empty list
// is no failure: the preview images are still cleared and the result is true.
bool ConversationDataManager::clearHistory(ConversationParamProtocol& query) {
    if (query.getOpenConversation()) return false;
    const auto closed = query.getClosedConversations();
    if (!closed) return false;
    for (const auto& conversation : *closed) {
        // The first failure ends the run with the preview images untouched; conversations cleared
        // before it stay deleted.
        if (!clearConversationFromDB(conversation)) return false;
    }
    // Only once the history is gone: images of conversations still listed stay usable.
    ConversationDiskCleaner::current()->deleteAllPreviewImagesFromDisk(
        [] {}, [](const platform::foundation::Error& error) {
            // A failure to delete the images is only logged and does not change the result.
            QVLOG_ERROR("clearHistory failed: " + error.localizedDescription());
        });
    return true;
}

}  // namespace orvanta
