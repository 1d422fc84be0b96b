/*
 * Decides how a message's delivery status and links appear in a row. For the status, the stored
 * text becomes a checkmark state, limited by the visibility setting, which picks the image; the
 * tint and receipt text come from the stored status directly. For links, setupHyperlinkDetection()
 * marks ranges in the label, and openableURL() later turns a marked link into an address to open,
 * or refuses it. The shared screen settings are read anew on each call.
 */
#include "cells/ConversationCellHelper.h"

#include "views/settings/ScreenSettings.h"
#include "foundation/additions/StringAdditions.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/localization/LanguagesManager.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/URLScheme.h"
#include "platform/ui/controls/LinkDetection.h"
#include "platform/ui/text/Utf16.h"


namespace orvanta {

using Status = QVMessageEntity::MessageStatus;

// The range is checked before the cast, so 0 or 5 yields nothing instead of an enum value that no
// switch expects.
std::optional<MessageCheckmarkState> messageCheckmarkStateFromRaw(std::int64_t value) {
    if (value < 1 || value > 4) return std::nullopt;
    return static_cast<MessageCheckmarkState>(value);
}

namespace {

// An unknown or missing stored text is no status (not an error).
std::optional<Status> storedStatus(const QVMessageEntity& message) {
    const auto raw = message.statusRaw();
    if (!raw) return std::nullopt;
    return fromRaw<Status>(*raw);
}

}  // namespace

// Status and mark names are one step apart: a stored `distributed` shows as `sent`. The setting
// can only lower a mark: a read message shows as `accepted` under upToAccepted and as `sent` under
// upToSent.
MessageCheckmarkState ConversationCellHelper::checkmarkCurrentStateForMessage(const QVMessageEntity& message) {
    const auto visibility = ScreenSettings::shared().checkmarkVisibility;
    const auto status = storedStatus(message);
    if (!status) return MessageCheckmarkState::none;
    switch (*status) {
        case Status::distributed:
            return MessageCheckmarkState::sent;
        case Status::accepted:
            return visibility == CheckmarksState::upToSent ? MessageCheckmarkState::sent : MessageCheckmarkState::accepted;
        case Status::read:
            if (visibility == CheckmarksState::upToSent) return MessageCheckmarkState::sent;
            if (visibility == CheckmarksState::upToAccepted) return MessageCheckmarkState::accepted;
            return MessageCheckmarkState::read;
        default:
            return MessageCheckmarkState::none;
    }
}

std::optional<platform::ui::Image> ConversationCellHelper::checkmarksImageForMessage(const QVMessageEntity& message) {
    switch (checkmarkCurrentStateForMessage(message)) {
        case MessageCheckmarkState::sent:
            return platform::ui::Image::named("sent", bundleIdentifier);
        case MessageCheckmarkState::accepted:
        // Accepted and read share one image; only the colour from checkmarksTintColor() tells them
        // apart.
        case MessageCheckmarkState::read:
            return platform::ui::Image::named("received", bundleIdentifier);
        case MessageCheckmarkState::none:
            break;
    }
    return std::nullopt;
}

platform::ui::Color ConversationCellHelper::checkmarksTintColor(const QVMessageEntity& message) {
    // The colour follows the status alone, whatever level the marks stop at: under "sent only"
    // a read message shows the "sent" mark in the read colour.
    const auto& config = ScreenSettings::shared();
    const auto status = storedStatus(message);
    // An empty optional equals neither value, so a message without a known status falls through to
    // the sent colour.
    if (status == Status::accepted) return config.checkmarkDistributedColor;
    if (status == Status::read) return config.checkmarkReadColor;
    return config.checkmarkSentColor;
}

// The visibility setting plays no part here: under upToSent a read message has the `sent` mark but
// still the read text. An unknown status gives an empty text.
std::string ConversationCellHelper::readReceiptTextForMessage(const QVMessageEntity& message) {
    const auto sent = LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextSent);
    const auto distributed = LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextDistributed);
    const auto read = LanguagesManager::localizedStringForKey(QVLanguagesKeys::readReceiptTextRead);
    const auto status = storedStatus(message);
    if (status == Status::accepted) return distributed;
    if (status == Status::distributed) return sent;
    if (status == Status::read) return read;
    return "";
}

namespace {

platform::ui::TextAttributes linkLook(const platform::ui::Color& color) {
    platform::ui::TextAttributes attributes;
    attributes.foregroundColor = color;
    attributes.underlineStyle = 1;
    return attributes;
}

}  // namespace

platform::ui::TextAttributes ConversationCellHelper::userMessageLinkAttributes() {
    return linkLook(ScreenSettings::shared().userBubbleLinkColor);
}

platform::ui::TextAttributes ConversationCellHelper::remoteMessageLinkAttributes() {
    return linkLook(ScreenSettings::shared().remoteUserBubbleLinkColor);
}

std::optional<platform::ui::TextAttributes> ConversationCellHelper::linkAttrs(std::string_view messageType) {
    using Type = QVMessageEntity::MessageType;
    // The stored text must equal a type's raw value exactly; a type in neither list, system
    // messages included, has no link look.
    for (auto type : {Type::user, Type::userMasked, Type::userPhoto, Type::userLinkPreview})
        if (messageType == rawValue(type)) return userMessageLinkAttributes();
    for (auto type : {Type::remoteUser, Type::remoteUserPhoto, Type::remoteUserLinkPreview})
        if (messageType == rawValue(type)) return remoteMessageLinkAttributes();
    return std::nullopt;
}

namespace {

std::vector<platform::ui::TextRange> matchRanges(std::string_view text, const std::string& pattern) {
    std::vector<platform::ui::TextRange> ranges;
    for (const auto& match : StringAdditions::getMatches(text, pattern, platform::foundation::Regex::caseInsensitive)) {
        const auto range = match.range();
        // Tested before the casts, so a not-found position never turns into a huge unsigned
        // offset.
        if (!range.found()) continue;
        ranges.push_back({static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length)});
    }
    return ranges;
}

// A web address needs a scheme or at least a host-like text; anything else links nowhere.
bool isAddress(const std::string& text) {
    // Only emptiness and whitespace are tested here; the scheme is examined when openableURL()
    // gets the link.
    return !text.empty() && text.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace

void ConversationCellHelper::setupHyperlinkDetection(platform::ui::AttributedLabel& label) {
    if (!label.text() || label.text()->empty()) return;
    const auto& config = ScreenSettings::shared();
    // One detector stands for web and e-mail links together, so it is switched off only when the
    // host supplies both expressions. With just one of them the detector stays on, and the host's
    // matches are added to its links.
    const bool emailAndUrl = config.bubbleEmailLinksRegex && config.bubbleUrlLinksRegex;
    const bool phone = config.bubblePhoneLinksRegex.has_value();
    unsigned detectors = 0;
    if (!emailAndUrl) detectors |= platform::ui::TextCheckingTypeLink;
    if (!phone) detectors |= platform::ui::TextCheckingTypePhoneNumber;
    if (detectors != 0) {
        // The text goes back as it was, moved rather than copied: a message can be long.
        std::optional<std::string> shown = label.takeText();
        // The types are set while the text is out of the label, so that the text comes back under
        // the new detectors.
        label.setEnabledTextCheckingTypes(detectors);
        label.setText(std::move(shown));
    }
    // Asked again because the text was taken out and set anew; the reference below must be to the
    // string the label holds now.
    if (!label.text()) return;
    // Adding links leaves the text as it is. The host's expressions search the start of a long
    // text only, as the system's detection does: a message's length must not set their cost.
    const std::string& text = *label.text();
    // The limit counts UTF-16 units, while a string_view needs bytes, hence the conversion. The
    // view starts where the text does, so ranges found in it are valid for the whole text too.
    const std::string_view searched(
        text.data(), platform::ui::utf16::byteOffset(text, platform::ui::maxDetectedCharacters));
    if (config.bubblePhoneLinksRegex)
        for (const auto& range : matchRanges(searched, *config.bubblePhoneLinksRegex))
            label.addLinkToPhoneNumber(platform::ui::utf16::substring(text, range), range);
    if (config.bubbleUrlLinksRegex)
        for (const auto& range : matchRanges(searched, *config.bubbleUrlLinksRegex)) {
            const auto matched = platform::ui::utf16::substring(text, range);
            // A match containing whitespace still becomes a link over its range, but with an empty
            // value.
            label.addLink(isAddress(matched) ? matched : std::string(), range);
        }
    if (config.bubbleEmailLinksRegex)
        for (const auto& range : matchRanges(searched, *config.bubbleEmailLinksRegex))
            label.addLink("mailto:" + platform::ui::utf16::substring(text, range), range);
}

std::optional<std::string> ConversationCellHelper::openableURL(const platform::ui::AttributedLabel::Link& link) {
    if (link.kind == platform::ui::AttributedLabel::Link::Kind::phoneNumber) {
        std::string number;
        // Keeps ASCII digits, and a plus only while nothing has been collected: "(+44) 20-7"
        // becomes "+44207". A plus after a digit is dropped, and a lone plus is no number.
        for (const char c : link.value)
            if ((c >= '0' && c <= '9') || (c == '+' && number.empty())) number += c;
        if (number.empty() || number == "+") return std::nullopt;
        return "tel:" + number;
    }
    const auto scheme = platform::foundation::URLScheme::of(link.value);
    if (!scheme) return std::nullopt;
    const auto rest = link.value.substr(scheme->size() + 1);
    if (scheme == "mailto") {
        if (rest.empty()) return std::nullopt;
        return "mailto:" + platform::foundation::PercentEncoding::encode(
                               rest, platform::foundation::PercentEncoding::Allowed::PathSegment);
    }
    // Apart from phone links and mailto, only web addresses pass; any other scheme in a message
    // opens nothing.
    if (scheme != "http" && scheme != "https") return std::nullopt;
    // Spaces, control characters and DEL refuse the whole address instead of being escaped. The
    // cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be negative and
    // count as controls.
    for (const char c : link.value)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    return link.value;
}

}  // namespace orvanta
