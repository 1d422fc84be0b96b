/*
 * Reads and writes one stored message record through keyed accessors of the managed object,
 * turning enums into stored texts and back by lookup tables. Status changes pass a guard that
 * compares the move with the status read from the row, while the uid joins the owning
 * conversation's handler id to a sequence, so the owner has to be set before a sequence is
 * assigned. The kind tests work on the stored kind text itself, which ties them to the spelling in
 * the table. Day labels come from a small cache that holds the last local day named. Waiting board
 * callbacks, the masked text and the last resend time live only in the object, and they decide
 * whether it reports state held in memory.
 */
#include "persistence/entities/QVMessageEntity.h"

#include "foundation/additions/DateAdditions.h"
#include "foundation/constants/RawTextTable.h"
#include "persistence/entities/EntityDates.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVFormEntity.h"
#include "persistence/entities/QVUserEntity.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/KeyedArchiverCoding.h"
#include "platform/store/Key.h"
#include "protocol/DebugText.h"

#include <any>
#include <charconv>
#include <cmath>
#include <utility>

namespace orvanta {

namespace {

using Keys = QVMessageEntity::Keys;
using MessageType = QVMessageEntity::MessageType;
using MessageStatus = QVMessageEntity::MessageStatus;
using LocalMessageType = QVMessageEntity::LocalMessageType;
using LinkPreviewState = QVMessageEntity::LinkPreviewState;
using ReportState = QVMessageEntity::ReportState;
using Coding = platform::foundation::KeyedArchiverCoding;

// Entries stand in the order of the MessageType members, so a new kind goes in at the same place
// in both. The texts are stored data: changing one, even its spelling, leaves existing rows
// unreadable as that kind. Mind the link previews: userLinkPreview is stored as
// "userStructuredContent", while the structured-content cards end in "Container". The kind tests
// further down also search these texts for words such as "remote" and "System", case included.
constexpr RawTextTable<MessageType, 14> kTypeTexts({
    "userMsg",
    "userMsgMasked",
    "seperatorSystemMsg",
    "localSystemMsg",
    "remoteUserMsg",
    "remoteSystemMsg",
    "userPhoto",
    "remoteUserPhoto",
    "userStructuredContent",
    "remoteUserStructuredContent",
    "remoteUserSecureForm",
    "userStructuredContentContainer",
    "remoteUserStructuredContentContainer",
    "controllerMsg",
});
// Member names for caseName only, in the same order as the enum. They differ from the stored
// texts, so they must not be written to a row or passed to fromRaw.
constexpr RawTextTable<MessageType, 14> kTypeNames({
    "user",
    "userMasked",
    "seperatorSystem",
    "localSystem",
    "remoteUser",
    "remoteSystem",
    "userPhoto",
    "remoteUserPhoto",
    "userLinkPreview",
    "remoteUserLinkPreview",
    "remoteUserSecureForm",
    "userStructuredContentContainer",
    "remoteUserStructuredContentContainer",
    "controller",
});
// The accepted status is stored as "accept", not as its member name; a row holding "accepted"
// would not be found here and would read as error.
constexpr RawTextTable<MessageStatus, 7> kStatusTexts(
    {"created", "pending", "accept", "distributed", "read", "error", "viewed"});
constexpr RawTextTable<MessageStatus, 7> kStatusNames(
    {"created", "pending", "accepted", "distributed", "read", "error", "viewed"});
constexpr RawTextTable<LinkPreviewState, 3> kPreviewTexts({"LOADING", "LOADED", "FAILED"});
constexpr RawTextTable<LinkPreviewState, 3> kPreviewNames({"loading", "loaded", "failed"});
constexpr RawTextTable<ReportState, 2> kReportStateTexts({"awaitingAccept", "refused"});
// setSendFate stores nothing for unsent, so the first text mainly serves caseName; the other two
// are what a row holds.
constexpr RawTextTable<QVMessageEntity::SendFate, 3> kSendFateTexts({"unsent", "onTheWire", "mayBeAtBackEnd"});

// A base-10 integer with an optional minus sign and nothing else; nothing on overflow.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    // from_chars takes no leading blank or plus sign, and it stops at the first character that
    // does not fit. The comparison with end therefore rejects "42a", which would otherwise give
    // 42, and the error test rejects a number too large for 64 bits.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(begin, end, value, 10);
    if (error != std::errc() || next != end) return std::nullopt;
    return value;
}

// The search is case-sensitive, and the callers depend on it: "remoteUserMsg" contains "User" but
// not "user", so a remote message is not taken for one of the user's own. A message without a kind
// matches no word.
bool messageTypeContains(const QVMessageEntity& message, std::string_view word) {
    const auto type = message.messageType();
    return type && type->find(word) != std::string::npos;
}

// Compares whole texts because "userStructuredContent" (a link preview) is the beginning of
// "userStructuredContentContainer" (a card); a substring search would mix up the two.
bool messageTypeIsOneOf(const QVMessageEntity& message, MessageType a, MessageType b) {
    const auto type = message.messageType();
    return type && (*type == rawValue(a) || *type == rawValue(b));
}

}  // namespace

QVMessageEntity::QVMessageEntity(const platform::store::ManagedObjectInit& init) : ManagedObject(init) {}

// MARK: - Class operations

std::string QVMessageEntity::buildUID(const std::string& handlerId, std::int64_t sequence) {
    // For handler id "abc" and sequence 7 the uid is abc\7. The device-only lines use their
    // negative raw value the same way, giving abc\-1, which getLocalMessageType recognises by its
    // ending.
    return handlerId + std::string(Constants::DELIMITER) + std::to_string(sequence);
}

platform::store::Predicate QVMessageEntity::byDate(Date date) {
    // Compares seconds since 1970 as floating-point numbers with no tolerance, so the date has to
    // carry the same fraction of a second as the stored one.
    return platform::store::key(Keys::timestamp) == date.timeIntervalSince1970();
}

// MARK: - Stored values

std::optional<platform::foundation::Date> QVMessageEntity::timestamp() const { return toDate(date(Keys::timestamp)); }
void QVMessageEntity::setTimestamp(const std::optional<Date>& value) { setDate(Keys::timestamp, fromDate(value)); }

std::string QVMessageEntity::content() const { return string(Keys::content).value_or(std::string()); }
void QVMessageEntity::setContent(const std::optional<std::string>& value) { setString(Keys::content, value); }

std::optional<std::string> QVMessageEntity::uid() const { return string(Keys::uid); }
void QVMessageEntity::setUid(const std::optional<std::string>& value) { setString(Keys::uid, value); }

std::optional<std::string> QVMessageEntity::statusRaw() const { return string(Keys::statusRaw); }
void QVMessageEntity::setStatusRaw(const std::optional<std::string>& value) { setString(Keys::statusRaw, value); }

std::optional<std::string> QVMessageEntity::contentType() const { return string(Keys::contentType); }
void QVMessageEntity::setContentType(const std::optional<std::string>& value) { setString(Keys::contentType, value); }

std::optional<std::string> QVMessageEntity::messageType() const { return string(Keys::messageType); }
void QVMessageEntity::setMessageType(const std::optional<std::string>& value) { setString(Keys::messageType, value); }
void QVMessageEntity::setMessageType(MessageType value) { setString(Keys::messageType, std::string(rawValue(value))); }

std::optional<std::string> QVMessageEntity::eventId() const { return string(Keys::eventId); }
void QVMessageEntity::setEventId(const std::optional<std::string>& value) { setString(Keys::eventId, value); }

std::optional<std::string> QVMessageEntity::maskingType() const { return string(Keys::maskingType); }
void QVMessageEntity::setMaskingType(const std::optional<std::string>& value) { setString(Keys::maskingType, value); }

std::optional<std::string> QVMessageEntity::maskedTextToSend() const {
    // The text held in memory wins even when it is an empty string, since only its presence is
    // tested. An unset masking type equals no text, so an unmasked message falls through to
    // nothing.
    if (maskedContent) return maskedContent;
    if (maskingType() == RealTimeMaskingType) {
        // A value that cannot be read back is not the text that was masked.
        if (auto stored = string(Keys::content)) return stored;
    }
    return std::nullopt;
}

std::optional<ReportState> QVMessageEntity::reportState() const {
    const auto text = string(Keys::reportState);
    return text ? kReportStateTexts.find(*text) : std::nullopt;
}
void QVMessageEntity::setReportState(std::optional<ReportState> value) {
    // An equal value is not written again, which leaves the object untouched. Since an unknown
    // stored text reads as nothing, setting nothing over such a text also returns here and keeps
    // it.
    if (reportState() == value) return;
    setString(Keys::reportState,
              value ? std::optional<std::string>(std::string(kReportStateTexts.text(*value))) : std::nullopt);
}

QVMessageEntity::SendFate QVMessageEntity::sendFate() const {
    const auto text = string(Keys::sendFate);
    // Both a missing and an unknown text read as unsent, so callers never have to handle an absent
    // fate.
    return text ? kSendFateTexts.find(*text).value_or(SendFate::unsent) : SendFate::unsent;
}
void QVMessageEntity::setSendFate(SendFate value) {
    if (sendFate() == value) return;
    // Unsent is stored as nothing: a message that went out whole keeps the row it had.
    setString(Keys::sendFate, value == SendFate::unsent ? std::nullopt
                                                        : std::optional<std::string>(std::string(kSendFateTexts.text(value))));
}

std::optional<std::string> QVMessageEntity::linkPreviewState() const { return string(Keys::linkPreviewState); }
void QVMessageEntity::setLinkPreviewState(const std::optional<std::string>& value) {
    setString(Keys::linkPreviewState, value);
}

std::shared_ptr<Coding> QVMessageEntity::structuredContentItemContainer() const {
    const std::any held = object(Keys::structuredContentItemContainer);
    // The pointer form of any_cast gives null instead of throwing when the value is empty or of
    // another type. It matches the exact type only, so what is stored must be a shared_ptr to the
    // base Coding class, as the setter does, and not one to a derived card class.
    if (const auto* coding = std::any_cast<std::shared_ptr<Coding>>(&held)) return *coding;
    return nullptr;
}
void QVMessageEntity::setStructuredContentItemContainer(const std::shared_ptr<Coding>& value) {
    if (value) {
        setObject(Keys::structuredContentItemContainer, std::any(value));
    } else {
        // Clearing writes an empty store value rather than an any that wraps a null pointer, so
        // the attribute holds no object at all.
        setValue(Keys::structuredContentItemContainer, platform::store::Value());
    }
}

std::shared_ptr<QVConversationEntity> QVMessageEntity::ownerConversation() const {
    return toOneAs<QVConversationEntity>(Keys::ownerConversation);
}
bool QVMessageEntity::setOwnerConversation(const std::shared_ptr<QVConversationEntity>& conversation) {
    return setToOne(Keys::ownerConversation, conversation);
}
std::shared_ptr<QVUserEntity> QVMessageEntity::ownerUser() const { return toOneAs<QVUserEntity>(Keys::ownerUser); }
bool QVMessageEntity::setOwnerUser(const std::shared_ptr<QVUserEntity>& user) { return setToOne(Keys::ownerUser, user); }
std::shared_ptr<QVFileEntity> QVMessageEntity::file() const { return toOneAs<QVFileEntity>(Keys::file); }
bool QVMessageEntity::setFile(const std::shared_ptr<QVFileEntity>& value) { return setToOne(Keys::file, value); }
std::shared_ptr<QVFormEntity> QVMessageEntity::form() const { return toOneAs<QVFormEntity>(Keys::form); }
bool QVMessageEntity::setForm(const std::shared_ptr<QVFormEntity>& value) { return setToOne(Keys::form, value); }
QVMessageEntity::Boards QVMessageEntity::customBoards() const { return toManyAs<QVCustomBoardEntity>(Keys::customBoards); }
bool QVMessageEntity::addCustomBoard(const std::shared_ptr<QVCustomBoardEntity>& board) {
    return addToMany(Keys::customBoards, board);
}

// MARK: - Status

QVMessageEntity::MessageStatus QVMessageEntity::status() const {
    // Because a missing status reads as error, the guard treats a new row as being in error:
    // setStatus may move it to created or pending, while setStatus(error) is refused and leaves
    // the raw text unset.
    const auto raw = statusRaw();
    if (!raw) return MessageStatus::error;
    return fromRaw<MessageStatus>(*raw).value_or(MessageStatus::error);
}

bool QVMessageEntity::statusWriteAllowed(MessageStatus current, MessageStatus next) {
    // Only a pending message can fail. A late failure thus cannot overwrite a message already
    // distributed, accepted or viewed, and one that is still created has to become pending first.
    if (next == MessageStatus::error && current != MessageStatus::pending) return false;
    // Read is final: no later status replaces it, not even read itself.
    if (current == MessageStatus::read) return false;
    if (current == MessageStatus::distributed && (next == MessageStatus::pending || next == MessageStatus::created)) {
        return false;
    }
    // A delivery is never undone: a late publish answer (distributed) or a resend's bookkeeping
    // (pending) arriving after the agent side's ACCEPT leaves the message delivered.
    if (current == MessageStatus::accepted &&
        (next == MessageStatus::created || next == MessageStatus::pending || next == MessageStatus::distributed)) {
        return false;
    }
    // Created comes before pending, so a message whose sending has begun does not fall back. From
    // error both are open, which lets a failed message be sent again.
    if (current == MessageStatus::pending && next == MessageStatus::created) return false;
    return true;
}

void QVMessageEntity::setStatus(MessageStatus newStatus) {
    // The caller is not told of a refusal; code that depends on the move has to read status()
    // afterwards. setStatusRaw does not pass through this guard.
    if (!statusWriteAllowed(status(), newStatus)) return;
    setStatusRaw(std::string(rawValue(newStatus)));
}

// MARK: - Uid

std::optional<std::int64_t> QVMessageEntity::sequence() const {
    const auto text = uid();
    if (!text) return std::nullopt;
    const std::string_view whole(*text);
    const auto delimiter = whole.find(Constants::DELIMITER);
    // Skips the delimiter itself, so abc\7 leaves "7" and abc\-2 leaves "-2", which parses to a
    // negative sequence. A uid with no delimiter is tried whole: "15" gives 15, while a plain text
    // id gives nothing.
    const std::string_view digits =
        delimiter == std::string_view::npos ? whole : whole.substr(delimiter + Constants::DELIMITER.size());
    return parseInteger(digits);
}

void QVMessageEntity::setSequence(std::optional<std::int64_t> value) {
    if (!value) {
        setUid(std::nullopt);
        return;
    }
    const auto conversation = ownerConversation();
    // The handler id is copied into the uid at this moment, so a later change of owner does not
    // alter it. Without an owner the uid is just the delimiter and the number, such as \7:
    // sequence() still reads 7, but the uid no longer tells conversations apart.
    setUid(buildUID(conversation ? conversation->handlerId() : std::string(), *value));
}

std::optional<QVMessageEntity::LocalMessageType> QVMessageEntity::getLocalMessageType() const {
    const auto text = uid();
    if (!text) return std::nullopt;
    // The line's own suffix: a longer sequence that starts with the same digits (-12) is no
    // local line, and the hyphen groups of a UUID handler id never match.
    for (const LocalMessageType type : allRows) {
        const std::string suffix = std::string(Constants::DELIMITER) + std::to_string(rawValue(type));
        // The size test has to come first: the subtraction is unsigned, and for a uid shorter than
        // the suffix it would wrap round to a huge position, at which compare throws.
        if (text->size() >= suffix.size() && text->compare(text->size() - suffix.size(), suffix.size(), suffix) == 0) {
            return type;
        }
    }
    return std::nullopt;
}

// MARK: - Kinds

bool QVMessageEntity::isSystemMessage() const { return messageTypeContains(*this, "System"); }
bool QVMessageEntity::isRemoteMessage() const { return messageTypeContains(*this, "remote"); }
bool QVMessageEntity::isUserMessage() const { return messageTypeContains(*this, "user"); }
bool QVMessageEntity::isControllerMessage() const { return messageTypeContains(*this, "controller"); }
bool QVMessageEntity::isLinkPreview() const {
    return messageTypeIsOneOf(*this, MessageType::userLinkPreview, MessageType::remoteUserLinkPreview);
}
bool QVMessageEntity::isStructuredContent() const {
    return messageTypeIsOneOf(*this, MessageType::userStructuredContentContainer,
                              MessageType::remoteUserStructuredContentContainer);
}

// MARK: - Dates

namespace {

// Names local days in one locale and zone, formatting each day it meets once: messages come
// in time order, so a run of them shares the day named last.
class DayNamer {
public:
    DayNamer()
        : formatter_(DateAdditions::dateFormatter(shortDate())), zone_(formatter_.timeZone()),
          locale_(formatter_.locale()) {
        // Formatting keeps to the zone and locale the day ranges were worked out in.
        formatter_.setTimeZone(zone_);
        formatter_.setLocale(locale_);
    }

    // Compares identifiers only; when both agree, the day range and text cached by one namer also
    // hold for the other.
    bool namesLike(const DayNamer& other) const {
        return zone_.identifier() == other.zone_.identifier() && locale_.identifier() == other.locale_.identifier();
    }

    std::string name(const Date& when) {
        const double seconds = when.timeIntervalSince1970();
        // The range includes its start and excludes its end, so midnight belongs to the new day. A
        // hit returns the cached text without touching the formatter or the calendar.
        if (day_ && seconds >= day_->start && seconds < day_->end) return day_->text;
        std::string text = formatter_.stringFromDate(when);
        const platform::foundation::Calendar calendar(zone_, locale_);
        const double start = calendar.startOfDay(when).timeIntervalSince1970();
        // The end is found by calendar arithmetic instead of adding 86400 seconds, because a local
        // day can last 23 or 25 hours when the clocks change.
        const auto next = calendar.dateByAddingDays(1, Date(start));
        // The range is cached only if it is finite and really contains the given time. Otherwise a
        // wrong range could label later messages with this day's text.
        if (next && std::isfinite(start) && start <= seconds && seconds < next->timeIntervalSince1970()) {
            day_ = Day{start, next->timeIntervalSince1970(), text};
        } else {
            // Dropping the old day costs only a new formatting on the next call; the text just
            // made is still returned.
            day_.reset();
        }
        return text;
    }

private:
    struct Day {
        double start = 0;
        double end = 0;
        std::string text;
    };

    static DateAdditions::FormatterOptions shortDate() {
        DateAdditions::FormatterOptions options;
        options.dateStyle = DateAdditions::Style::shortStyle;
        return options;
    }

    // Members are initialised in declaration order, and the zone and locale are read from the
    // formatter, so it has to stay declared before them.
    DateAdditions::DateFormatter formatter_;
    platform::foundation::TimeZone zone_;
    platform::foundation::Locale locale_;
    std::optional<Day> day_;
};

}  // namespace

std::optional<std::string> QVMessageEntity::timestampRepresentation() const {
    const auto when = timestamp();
    if (!when) return std::nullopt;
    return dayText(*when);
}

std::string QVMessageEntity::dayText(const Date& when) {
    // The locale or the zone may change between two calls: the day named last serves only
    // while both stay.
    thread_local std::optional<DayNamer> last;
    // A fresh namer is built on each call just to learn the present zone and locale. If they
    // match, it is discarded and the older one, with its cached day, answers; the cache is kept
    // per thread, so it needs no lock.
    DayNamer current;
    if (!last || !last->namesLike(current)) last.emplace(std::move(current));
    return last->name(when);
}

QVMessageEntity::DayTexts QVMessageEntity::timestampRepresentationPass() {
    // The namer is held by shared pointer because std::function copies its target: copies of the
    // pass then share one cached day, and the lambda can update it without being mutable. Nothing
    // locks that cache, so a pass belongs to one thread at a time. A change of zone or locale
    // during the pass is not noticed.
    return [namer = std::make_shared<DayNamer>()](const QVMessageEntity& message) -> std::optional<std::string> {
        const auto when = message.timestamp();
        if (!when) return std::nullopt;
        return namer->name(*when);
    };
}

std::optional<platform::foundation::Date> QVMessageEntity::lastSendingTimestamp() const {
    // The resend time is not stored, so once the object is rebuilt from its row this falls back to
    // the timestamp.
    return lastSendingTimestamp_ ? lastSendingTimestamp_ : timestamp();
}

void QVMessageEntity::setLastSendingTimestamp(const std::optional<Date>& value) { lastSendingTimestamp_ = value; }

// MARK: - Boards

void QVMessageEntity::getBoards(std::function<void(const Boards&)> completion,
                                std::function<void(const platform::foundation::Error&)> failure) {
    // Works on a local list, so the callback still has valid boards if it changes the message's
    // relation. On this path any pair left waiting earlier stays in place and failure is not used.
    auto boards = customBoards();
    if (!boards.empty()) {
        if (completion) completion(boards);
        return;
    }
    // Both members are overwritten even if an argument is empty, so the pair always comes from the
    // same call.
    boardsBuildCompleted = std::move(completion);
    boardsBuildFailed = std::move(failure);
}

// MARK: - Description

std::string QVMessageEntity::description() const {
    // Checked before any stored value or relation is read, so that logging a deleted or detached
    // object does not reach into the store.
    if (!managedObjectContext() || isDeleted()) return {};
    const auto when = timestamp();
    const auto conversation = ownerConversation();
    // Reads the raw attribute instead of content(), which turns a missing text into "": the log
    // can then tell nil from "<0 bytes>". The size counts bytes, not characters.
    const auto text = string(Keys::content);
    return "<< UID: " + uid().value_or(std::string(DebugText::nil)) +
           ", Content: " + (text ? "<" + std::to_string(text->size()) + " bytes>" : std::string(DebugText::nil)) +
           ", Timestamp: " + (when ? DebugText::date(when->timeIntervalSince1970()) : std::string(DebugText::nil)) +
           ", MessageType: " + messageType().value_or(std::string()) +
           ", Status: " + statusRaw().value_or(std::string()) +
           ", OwnerConversation: " + (conversation ? conversation->handlerId() : std::string()) + " >>";
}

std::string_view QVMessageEntity::caseName(MessageType value) { return kTypeNames.text(value); }
std::string_view QVMessageEntity::caseName(MessageStatus value) { return kStatusNames.text(value); }
std::string_view QVMessageEntity::caseName(LinkPreviewState value) { return kPreviewNames.text(value); }
std::string_view QVMessageEntity::caseName(ReportState value) { return kReportStateTexts.text(value); }
std::string_view QVMessageEntity::caseName(SendFate value) { return kSendFateTexts.text(value); }
std::string_view QVMessageEntity::caseName(LocalMessageType value) {
    // With no default case, compilers that check enum switches can point out a member added
    // without a name. The empty result after the switch covers a number cast to the enum that
    // matches no member.
    switch (value) {
    case LocalMessageType::welcomeMessage:
        return "welcomeMessage";
    case LocalMessageType::resolveMessage:
        return "resolveMessage";
    case LocalMessageType::maskedMessage:
        return "maskedMessage";
    }
    return {};
}

QVMessageEntity::MessageType QVMessageEntity::messageTypeFromStored(std::string_view text) {
    // Unlike fromRaw, which reports an unknown text as nothing, this one always yields a kind, for
    // callers that must choose one.
    return kTypeTexts.find(text).value_or(MessageType::user);
}

std::string_view rawValue(MessageType value) { return kTypeTexts.text(value); }
std::string_view rawValue(MessageStatus value) { return kStatusTexts.text(value); }
std::string_view rawValue(LinkPreviewState value) { return kPreviewTexts.text(value); }
std::string_view rawValue(ReportState value) { return kReportStateTexts.text(value); }

template <>
std::optional<MessageType> fromRaw<MessageType>(std::string_view text) {
    return kTypeTexts.find(text);
}
template <>
std::optional<MessageStatus> fromRaw<MessageStatus>(std::string_view text) {
    return kStatusTexts.find(text);
}
template <>
std::optional<LinkPreviewState> fromRaw<LinkPreviewState>(std::string_view text) {
    return kPreviewTexts.find(text);
}
template <>
std::optional<ReportState> fromRaw<ReportState>(std::string_view text) {
    return kReportStateTexts.find(text);
}
template <>
std::optional<LocalMessageType> fromRaw<LocalMessageType>(std::int64_t value) {
    // Goes through the list instead of casting the number, because the values have a gap: -4 gives
    // maskedMessage, while -3 gives nothing. A new member has to be added to allRows to be found
    // here and in getLocalMessageType.
    for (const LocalMessageType type : QVMessageEntity::allRows) {
        if (rawValue(type) == value) return type;
    }
    return std::nullopt;
}

// One filled field is enough for true. A new memory-only field whose loss would matter has to join
// this test.
bool QVMessageEntity::holdsStateInMemory() const {
    // The boards' waiting callbacks, the cell's first sight of an unsent message, the masked
    // text of a send under way and the last resend time: nothing else could bring them back. The distribution type only describes the event
    // that made the object and is read by no one.
    return boardsBuildCompleted || boardsBuildFailed || requestedToShowSendingState || maskedContent ||
           lastSendingTimestamp_;
}

}  // namespace orvanta
