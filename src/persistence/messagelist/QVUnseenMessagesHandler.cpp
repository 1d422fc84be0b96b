#include "persistence/messagelist/QVUnseenMessagesHandler.h"

#include "persistence/entities/QVMessageEntity.h"

#include <algorithm>

namespace orvanta {

namespace {

// A message without a timestamp sorts before every dated one.
bool isLater(const QVMessageEntity& listed, const QVMessageEntity& added) {
    const auto a = listed.timestamp();
    const auto b = added.timestamp();
    if (!a) return false;
    if (!b) return true;
    return a->timeIntervalSince1970() > b->timeIntervalSince1970();
}

}  // namespace

void QVUnseenMessagesHandler::add(const std::shared_ptr<QVMessageEntity>& message) {
    if (!message) return;
    if (std::find(separatorUnseenMessages.begin(), separatorUnseenMessages.end(), message) !=
        separatorUnseenMessages.end()) {
        return;
    }
    const auto later = std::find_if(separatorUnseenMessages.begin(), separatorUnseenMessages.end(),
                                    [&](const auto& listed) { return listed && isLater(*listed, *message); });
    if (later != separatorUnseenMessages.end()) {
        separatorUnseenMessages.insert(later, message);
        return;
    }
    separatorUnseenMessages.push_back(message);
    ++badgeUnseenMessagesCounter;
}

std::shared_ptr<QVMessageEntity> QVUnseenMessagesHandler::firstUnseenMessage() const {
    return separatorUnseenMessages.empty() ? nullptr : separatorUnseenMessages.front();
}

std::shared_ptr<QVMessageEntity> QVUnseenMessagesHandler::lastMessage() const {
    return separatorUnseenMessages.empty() ? nullptr : separatorUnseenMessages.back();
}

std::int64_t QVUnseenMessagesHandler::numberOfUnseenMessages(UnseenMessagesCounterType type) const {
    switch (type) {
    case UnseenMessagesCounterType::separator:
        return static_cast<std::int64_t>(separatorUnseenMessages.size());
    case UnseenMessagesCounterType::badge:
        return badgeUnseenMessagesCounter;
    }
    return 0;
}

void QVUnseenMessagesHandler::reset(UnseenMessagesCounterType type) {
    switch (type) {
    case UnseenMessagesCounterType::separator:
        separatorUnseenMessages.clear();
        break;
    case UnseenMessagesCounterType::badge:
        badgeUnseenMessagesCounter = 0;
        break;
    }
}

void QVUnseenMessagesHandler::resetAll() {
    separatorUnseenMessages.clear();
    badgeUnseenMessagesCounter = 0;
}

}  // namespace orvanta
