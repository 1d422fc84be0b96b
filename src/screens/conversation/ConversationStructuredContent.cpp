/*
 * Carries out what a press on a card in a message asks for: opening a link, showing a place on a
 * map or sending a text. The press handler runs the card's actions in list order, picks a handler
 * for each by its runtime type, and then reports the press as an Action status on the message that
 * owns the card. Links must pass a syntax check before their scheme decides who opens them.
 * Separately, a card can ask for its table row to be reloaded, which is found through the screen's
 * fetched results list.
 */
#include "screens/conversation/ConversationStructuredContent.h"

#include "cells/CellLinkOpener.h"
#include "content/model/StructuredContentAction.h"
#include "content/model/StructuredContentLinkAction.h"
#include "content/model/StructuredContentNavigateAction.h"
#include "content/model/StructuredContentPublishTextAction.h"
#include "engine/handler/ZEMConversationHandler.h"
#include "engine/publish/MessagePublishStatus.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/messagelist/QVFetchedResultController.h"
#include "platform/maps/MapItem.h"
#include "platform/ui/lists/TableView.h"
#include "screens/conversation/ConversationMessageActions.h"
#include "screens/conversation/ConversationViewController.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstring>

namespace orvanta {

namespace {

// The cast matters: isxdigit is undefined for negative values, which bytes above 0x7F are where
// char is signed.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The letters, digits and marks RFC 3986 allows in an address, escapes aside.
bool isAddressCharacter(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    // strchr also matches the terminating zero, so without the second test a zero byte inside the
    // text would pass.
    return std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr && c != '\0';
}

}  // namespace

// Checks syntax only: allowed characters, whole percent escapes, and a scheme before the first
// colon. "tel:123" passes; "page/1" fails for want of a colon.
bool ConversationStructuredContent::isValidURL(const std::string& text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // The length test comes first so that the two reads stay in range: "a%4" has i = 1 and
            // size 3, and 3 >= 3 refuses it.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
            continue;
        }
        if (!isAddressCharacter(c)) return false;
    }
    const auto colon = text.find(':');
    // A colon in first place would leave the scheme empty.
    if (colon == std::string::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

void ConversationStructuredContent::structuredContentContainerCellDidPress(
    const std::vector<std::shared_ptr<StructuredContentAction>>& actions,
    const std::optional<std::vector<nlohmann::json>>& metadata, const std::shared_ptr<QVMessageEntity>& ownerMessage) {
    // The parser put the texts to send first; each action is done before the next starts.
    for (const auto& action : actions) {
        // A null entry is skipped here but still counts in the number logged below.
        if (!action) continue;
        if (const auto* link = dynamic_cast<const StructuredContentLinkAction*>(action.get())) {
            structuredContentDidClickLinkAction(*link);
        } else if (const auto* navigate = dynamic_cast<const StructuredContentNavigateAction*>(action.get())) {
            structuredContentDidClickNavigateAction(*navigate);
        } else if (const auto* publish = dynamic_cast<const StructuredContentPublishTextAction*>(action.get())) {
            structuredContentDidClickPublishTextAction(*publish);
        }
    }
    // Without an owner message the actions have still run; just the report is left out.
    if (!ownerMessage) return;
    const auto conversation = ownerMessage->ownerConversation();
    // "nil" is for the log lines; the report gets the conversation pointer itself, null or not.
    const std::string conversationUid = conversation ? conversation->uid().value_or("nil") : std::string("nil");
    const std::string described = std::to_string(actions.size()) + " actions";
    // The card's metadata goes back as the card gave it; none stays none.
    std::optional<nlohmann::json> reported;
    // The vector becomes a JSON array, so an empty one is reported as [] and not as none.
    if (metadata) reported = nlohmann::json(*metadata);
    // The callbacks hold copies of the strings and nothing of this object, so they can run after
    // the screen is gone.
    ZEMConversationHandler::instance().updateMessagePublishStatus(
        conversation, {ownerMessage}, reported, MessagePublishStatus::Action,
        [conversationUid, described] {
            QVLOG_INFO("Published Action event succeeded for conversation: " + conversationUid + ", actions: " + described);
        },
        [conversationUid, described](const platform::foundation::Error& error) {
            QVLOG_INFO("Published Action event failed for conversation: " + conversationUid +
                       ", error: " + error.localizedDescription() + ", actions: " + described);
        });
}

void ConversationStructuredContent::structuredContentDidClickLinkAction(const StructuredContentLinkAction& linkAction) {
    const std::string& uri = linkAction.uri;
    // A refused link is dropped silently, and the press is still reported by the caller.
    if (!isValidURL(uri)) return;
    const std::string scheme = CellLinkOpener::scheme(uri);
    // Web pages open at once through the cells' opener.
    if (scheme == "http" || scheme == "https") {
        CellLinkOpener::open(uri);
        return;
    }
    // Anything else takes the road of a link in a message's text: mail and phone with their
    // choices, any other scheme (an application's link, a file, a script) only when the host agrees.
    screen_.messageActionsRole().linkTapped(uri);
}

void ConversationStructuredContent::structuredContentDidClickNavigateAction(
    const StructuredContentNavigateAction& navigateAction) {
    using namespace platform::maps;
    const Coordinate coordinate{navigateAction.latitude, navigateAction.longitude};
    // The same distance both ways, centred on the place, sets how much of the map is shown.
    const auto region = regionMakeWithDistance(coordinate, navigateRegionMeters, navigateRegionMeters);
    MapItem item(Placemark{coordinate, std::nullopt});
    MapLaunchOptions options;
    options.mapCenter = region.center;
    options.mapSpan = region.span;
    item.openInMaps(options);
}

void ConversationStructuredContent::structuredContentDidClickPublishTextAction(
    const StructuredContentPublishTextAction& publishTextAction) {
    screen_.sendMessage(publishTextAction.text);
}

void ConversationStructuredContent::structuredContentContainerNeedsReload(const std::shared_ptr<QVMessageEntity>& message) {
    auto& list = screen_.qvFetchedResultsController;
    if (!list || !message) return;
    // The row is looked up at the time of the call, since rows may have moved; a message no longer
    // in the list has no path and nothing is reloaded. The path is used for the table as it is, so
    // list and table must agree on sections and rows here.
    const auto path = list->indexPath(QVListObject(message));
    if (!path) return;
    screen_.tableView()->reloadRows({platform::ui::IndexPath{path->section, path->row}},
                                    platform::ui::TableViewRowAnimation::none);
}

}  // namespace orvanta
