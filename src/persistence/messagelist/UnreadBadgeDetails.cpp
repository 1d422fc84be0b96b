#include "persistence/messagelist/UnreadBadgeDetails.h"

#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/KeyedArchiverDecoder.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "platform/foundation/KeyedArchiverRegistry.h"

namespace orvanta {

namespace {

using platform::foundation::ArchiveValue;

// The coder's integer reading: 0 for a missing key (or one that holds no integer).
std::int64_t integerOf(const ArchiveValue* value) {
    if (value == nullptr) return 0;
    return value->asInteger().value_or(0);
}

}  // namespace

std::shared_ptr<UnreadBadgeDetails> UnreadBadgeDetails::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    // Read as raw values, so a value of another kind reads as absent instead of failing the archive.
    auto details = std::make_shared<UnreadBadgeDetails>(DecodingOnly{});
    if (const auto* value = coder.decodeValue(Keys::date)) {
        if (const auto seconds = value->asDate()) details->date = platform::foundation::Date(*seconds);
    }
    details->badgeCounter = integerOf(coder.decodeValue(Keys::badgeCounter));
    details->sequence = integerOf(coder.decodeValue(Keys::sequence));
    if (const auto* value = coder.decodeValue(Keys::conversationID)) {
        if (const auto* text = value->asString()) details->conversationID = *text;
    }
    return details;
}

void UnreadBadgeDetails::registerArchiveClass(platform::foundation::KeyedArchiverRegistry* registry) {
    auto& target = registry != nullptr ? *registry : platform::foundation::KeyedArchiverRegistry::shared();
    target.registerClass<UnreadBadgeDetails>(CLASS_TAG);
}

void UnreadBadgeDetails::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    if (date) coder.encodeDate(Keys::date, date->timeIntervalSince1970());
    coder.encodeInteger(Keys::badgeCounter, badgeCounter);
    coder.encodeInteger(Keys::sequence, sequence);
    if (conversationID) coder.encodeString(Keys::conversationID, *conversationID);
}

}  // namespace orvanta
