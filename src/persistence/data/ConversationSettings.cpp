/*
 * Serves the conversation settings through replaceable reader functions, each getter falling back
 * to its default constant when its reader is empty. One mutex guards the shared set of readers,
 * which install replaces as a whole.
 */
#include "persistence/data/ConversationSettings.h"

#include <mutex>

namespace orvanta {

namespace {

std::mutex& readersMutex() {
    static std::mutex mutex;
    return mutex;
}

ConversationSettings::Readers& installedReaders() {
    static ConversationSettings::Readers readers;
    return readers;
}

// Copies the reader under the lock and calls it outside, so a reader may read other settings.
template <class T>
T read(std::function<T()> ConversationSettings::Readers::*member, T fallback) {
    std::function<T()> reader;
    {
        std::lock_guard lock(readersMutex());
        reader = installedReaders().*member;
    }
    // A copy taken just before an install can still run after that install returns, so whatever a
    // reader captures must stay valid until then.
    return reader ? reader() : fallback;
}

}  // namespace

void ConversationSettings::install(Readers readers) {
    std::lock_guard lock(readersMutex());
    // Readers are not merged: a member left empty in the new set drops the earlier reader for that
    // setting.
    installedReaders() = std::move(readers);
}

void ConversationSettings::reset() { install({}); }

std::uint64_t ConversationSettings::deleteClosedConversationOlderThanMonths() {
    return read(&Readers::deleteClosedConversationOlderThanMonths,
                DEFAULT_DELETE_CLOSED_CONVERSATION_OLDER_THAN_MONTHS);
}

bool ConversationSettings::retrieveAssignedAgentFromLastClosedConversation() {
    return read(&Readers::retrieveAssignedAgentFromLastClosedConversation,
                DEFAULT_RETRIEVE_ASSIGNED_AGENT_FROM_LAST_CLOSED_CONVERSATION);
}

double ConversationSettings::ttrFirstTimeDelay() {
    return read(&Readers::ttrFirstTimeDelay, DEFAULT_TTR_FIRST_TIME_DELAY);
}

std::uint64_t ConversationSettings::ttrShowFrequencyInSeconds() {
    return read(&Readers::ttrShowFrequencyInSeconds, DEFAULT_TTR_SHOW_FREQUENCY_IN_SECONDS);
}

}  // namespace orvanta
