/*
 * Builds the element tree of a card by walking its JSON from the root. The root is tried as a
 * layout, then as a single element; layouts and elements call each other for nested content, and
 * an element collects its click, actions and style on the way. A depth travels down with the calls
 * so that nesting stays bounded. A refused child or action is left out while its siblings stay,
 * but a refused root yields no container. The functions keep no state between calls, and install
 * hooks the parser into the protocol layer.
 */
#include "content/parser/StructuredContentParser.h"

#include "content/model/StructuredContentButtonItem.h"
#include "content/model/StructuredContentClick.h"
#include "content/model/StructuredContentImageItem.h"
#include "content/model/StructuredContentItemContainer.h"
#include "content/model/StructuredContentLayoutItem.h"
#include "content/model/StructuredContentLinkAction.h"
#include "content/model/StructuredContentLinkPreviewItem.h"
#include "content/model/StructuredContentMapItem.h"
#include "content/model/StructuredContentNavigateAction.h"
#include "content/model/StructuredContentPublishTextAction.h"
#include "content/model/StructuredContentStyle.h"
#include "content/model/StructuredContentTextItem.h"
#include "content/model/StructuredContentWebviewItem.h"
#include "content/parser/StructuredContentJson.h"
#include "engine/incoming/ReceivedText.h"
#include "foundation/additions/ColorHex.h"
#include "foundation/logging/LogsManager.h"
#include "platform/foundation/Json.h"
#include "protocol/GeneralResponseEvent.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvanta {

namespace {

using Json = nlohmann::json;
using Keys = StructuredContentParser::JsonKeys;
namespace card = structured_content_json;

// Starts with a space because it is appended to a finished sentence in the log lines.
const std::string kTooDeep = " Nested deeper than " + std::to_string(StructuredContentParser::maxNestingDepth) + " levels";

// A card's texts are received texts: kept and shown as a message's text is.
std::optional<std::string> shownText(const std::optional<std::string>& text) {
    // Absent stays absent, so the callers' checks for a missing text still work after the
    // conversion.
    if (!text) return std::nullopt;
    return ReceivedText::shown(*text);
}

bool isLayout(StructuredContentItemType type) {
    return type == StructuredContentItemType::vertical || type == StructuredContentItemType::horizontal;
}

// A missing type, a type that is not a string and an unknown name all give the same empty result.
std::optional<StructuredContentItemType> itemType(const Json& object) {
    const auto text = card::string(object, Keys::type);
    return text ? fromRaw<StructuredContentItemType>(*text) : std::nullopt;
}

}  // namespace

std::shared_ptr<StructuredContentItemContainer> StructuredContentParser::getStructuredContentLayoutContainer(
    const Json& fromJson) {
    // A layout type always yields an item here, even with no usable children, so the second
    // attempt runs only for other types. Both attempts start at depth 1, the level of the card's
    // own object.
    std::shared_ptr<StructuredContentItem> root = getStructuredContentLayoutItem(fromJson, 1);
    if (!root) root = getStructuredContentItem(fromJson, 1);
    if (!root) {
        QVLOG_DEBUG("Failed to create StructuredContentItemContainer from jsonContainer: " + card::printed(fromJson));
        return nullptr;
    }
    return std::make_shared<StructuredContentItemContainer>(std::move(root));
}

std::shared_ptr<StructuredContentItemContainer> StructuredContentParser::getStructuredContentLayoutContainerFromText(
    std::string_view text) {
    const auto parsed = platform::foundation::json::parse(text);
    // Valid JSON that is not an object, such as an array or a bare string, is refused here too,
    // before any member is looked up.
    if (!parsed || !parsed->is_object()) {
        QVLOG_DEBUG("Failed to create StructuredContentItemContainer from jsonContainer: unreadable JSON of " +
                    std::to_string(text.size()) + " bytes");
        return nullptr;
    }
    return getStructuredContentLayoutContainer(*parsed);
}

void StructuredContentParser::install() {
    // Registers the classes of the tree for archiving before the protocol layer is given a way to
    // produce containers.
    StructuredContentItemContainer::registerArchiveClasses();
    GeneralResponse::Event::StructuredContentMessage::setContainerParser(
        [](const Json& content) { return getStructuredContentLayoutContainer(content); },
        [](const std::shared_ptr<StructuredContentItemContainer>& container)
            -> std::shared_ptr<platform::foundation::KeyedArchiverCoding> { return container; });
}

// Does not check the depth itself: the root comes in at 1, and nested layouts come through
// getStructuredContentItem, which has checked it already. Keep that check in front of any new
// caller.
std::shared_ptr<StructuredContentLayoutItem> StructuredContentParser::getStructuredContentLayoutItem(const Json& fromJson,
                                                                                                    int depth) {
    const auto type = itemType(fromJson);
    if (!type) {
        QVLOG_INFO("Can't create StructuredContentLayoutItem. Layout type is not supported: " + card::printedType(fromJson));
        return nullptr;
    }
    if (!isLayout(*type)) {
        QVLOG_INFO("Can't create StructuredContentLayoutItem for type which is not Vertical/Horizontal. Received type: " +
                   card::printedType(fromJson));
        return nullptr;
    }
    std::vector<std::shared_ptr<StructuredContentItem>> children;
    // Missing elements, or a list with an entry that is not an object, give a layout without
    // children and not a refusal.
    if (const Json* elements = card::arrayOfObjects(fromJson, Keys::elements)) {
        children.reserve(elements->size());
        for (const auto& element : *elements) {
            // The list takes one level and the element the next, hence 2. Elements therefore sit
            // at depths 1, 3, 5 and so on up to 31; a child of the last would be at 33 and is
            // refused, as the limit is 32.
            if (auto child = getStructuredContentItem(element, depth + 2)) children.push_back(std::move(child));
        }
    }
    return std::make_shared<StructuredContentLayoutItem>(*type, std::move(children));
}

std::shared_ptr<StructuredContentItem> StructuredContentParser::getStructuredContentItem(const Json& from, int depth) {
    // Comes before any member is read, which ends the mutual recursion with
    // getStructuredContentLayoutItem.
    if (depth > maxNestingDepth) {
        QVLOG_INFO("Can't create StructuredContentItem." + kTooDeep);
        return nullptr;
    }
    const auto type = itemType(from);
    if (!type) {
        QVLOG_INFO("Can't create StructuredContentItem. Item type is not supported: " + card::printedType(from));
        return nullptr;
    }
    // The shared members are read once for every type, and each case below takes those its item
    // accepts. The rest are dropped: a click on a text or web view element, for example, is parsed
    // but not kept.
    auto tooltip = shownText(card::string(from, Keys::tooltip));
    const auto rtl = card::boolean(from, Keys::rtl);
    auto click = getStructuredContentClick(from, depth);
    // The address does not go through shownText, which is for texts that are displayed.
    auto url = card::string(from, Keys::url);
    auto title = shownText(card::string(from, Keys::title));
    auto style = getStructuredContentStyle(from);

    std::shared_ptr<StructuredContentItem> item;
    switch (*type) {
    case StructuredContentItemType::text:
        // An absent text refuses the element, while an empty one is present and accepted.
        if (auto text = shownText(card::string(from, Keys::text)))
            item = std::make_shared<StructuredContentTextItem>(std::move(*text), std::move(tooltip), rtl, std::move(style));
        break;
    case StructuredContentItemType::button:
        // Nothing is mandatory for a button: it is created even when title and click are both
        // absent.
        item = std::make_shared<StructuredContentButtonItem>(std::move(title), std::move(tooltip), rtl, std::move(click));
        break;
    case StructuredContentItemType::image:
        if (url) item = std::make_shared<StructuredContentImageItem>(std::move(*url), std::move(tooltip), rtl, std::move(click));
        break;
    case StructuredContentItemType::map: {
        const auto longitude = card::number(from, Keys::longtitude);
        // Latitude is read only once a longitude is found, so a set latitude proves that both are
        // set and both can be dereferenced. Presence is tested and not value, so a coordinate of 0
        // is valid.
        const auto latitude = longitude ? card::number(from, Keys::latitude) : std::nullopt;
        if (latitude)
            item = std::make_shared<StructuredContentMapItem>(*latitude, *longitude, std::move(tooltip), rtl, std::move(click));
        break;
    }
    case StructuredContentItemType::linkPreview:
        if (url)
            item = std::make_shared<StructuredContentLinkPreviewItem>(std::move(*url), std::move(title), std::move(tooltip), rtl);
        break;
    case StructuredContentItemType::webView:
        if (url) item = std::make_shared<StructuredContentWebviewItem>(std::move(*url), std::move(tooltip), rtl);
        break;
    case StructuredContentItemType::vertical:
    // Passes the same depth, since this is the same JSON object read again as a layout. Returning
    // here also skips the failure log below.
    case StructuredContentItemType::horizontal: return getStructuredContentLayoutItem(from, depth);
    }
    if (!item) QVLOG_DEBUG("Failed to create StructuredContentItem from json: " + card::printed(from));
    return item;
}

// Gives null only when the click is missing or not an object. An empty click object yields a click
// with no metadata and no actions, which is still non-null.
std::shared_ptr<StructuredContentClick> StructuredContentParser::getStructuredContentClick(const Json& from, int depth) {
    const Json* click = platform::foundation::json::object(from, Keys::click);
    if (click == nullptr) {
        QVLOG_INFO("Can't create StructuredContentClick. Couldn't find JSON click)");
        return nullptr;
    }
    // Stays unset when the list is missing or refused, while an empty list that fits is kept as a
    // set, empty vector.
    std::optional<std::vector<Json>> metadata;
    if (const Json* entries = card::arrayOfObjects(*click, Keys::metadata)) {
        // The list sits two levels below its element and is kept whole, so all of it must fit.
        if (card::nestsWithin(*entries, maxNestingDepth - depth - 1)) {
            // Copies the entries, because the click may outlive the parsed document, which is a
            // local in getStructuredContentLayoutContainerFromText. Copying a JSON value recurses,
            // so the nesting check has to come first.
            metadata.emplace(entries->begin(), entries->end());
        } else {
            QVLOG_INFO("Can't read StructuredContentClick metadata." + kTooDeep);
        }
    }
    std::vector<std::shared_ptr<StructuredContentAction>> actions;
    if (const Json* entries = card::arrayOfObjects(*click, Keys::actions)) {
        for (const auto& entry : *entries) {
            // An action needs no depth: it is read through a fixed set of members and never
            // descends into nested content. One that is refused is skipped, and the others keep
            // their order.
            if (auto action = getStructuredContentAction(entry)) actions.push_back(std::move(action));
        }
    }
    // The text goes out as the consumer's message before any link opens or map shows.
    std::stable_partition(actions.begin(), actions.end(), [](const auto& action) {
        // The partition is stable, so order holds within both groups: link A, publish B, navigate
        // C, publish D becomes B, D, A, C.
        return dynamic_cast<const StructuredContentPublishTextAction*>(action.get()) != nullptr;
    });
    return std::make_shared<StructuredContentClick>(std::move(metadata), std::move(actions));
}

std::shared_ptr<StructuredContentAction> StructuredContentParser::getStructuredContentAction(const Json& from) {
    const auto typeText = card::string(from, Keys::type);
    const auto type = typeText ? fromRaw<StructuredContentActionType>(*typeText) : std::nullopt;
    if (!type) {
        // Actions carry what the consumer chose: never logged above DEBUG.
        QVLOG_DEBUG("Can't create StructuredContentAction. Action type is not supported: " + card::printedType(from));
        return nullptr;
    }
    std::shared_ptr<StructuredContentAction> action;
    switch (*type) {
    case StructuredContentActionType::navigate: {
        const auto longitude = card::number(from, Keys::longtitude);
        // As with a map element, a set latitude implies a set longitude, and lacking either one
        // refuses the action.
        const auto latitude = longitude ? card::number(from, Keys::latitude) : std::nullopt;
        if (latitude) action = std::make_shared<StructuredContentNavigateAction>(*latitude, *longitude);
        break;
    }
    case StructuredContentActionType::publishText:
        if (auto text = shownText(card::string(from, Keys::text)))
            action = std::make_shared<StructuredContentPublishTextAction>(std::move(*text));
        break;
    case StructuredContentActionType::link: {
        // A "uri" key inside "ios" wins whatever it holds.
        const Json* ios = platform::foundation::json::object(from, Keys::ios);
        // Looks for the key alone, not its type. If it holds a number, the outer "uri" is not
        // tried and the action is refused by the string check below.
        const Json* iosUri = ios != nullptr ? platform::foundation::json::member(*ios, Keys::uri) : nullptr;
        const Json* uri = iosUri != nullptr ? iosUri : platform::foundation::json::member(from, Keys::uri);
        if (uri != nullptr && uri->is_string()) {
            std::optional<std::string> deepLink;
            // When iosUri is set, uri points to the same value, so the is_string check above
            // covers this read as well. The link and its deep link then hold the same text;
            // without iosUri the deep link stays unset.
            if (iosUri != nullptr) deepLink = iosUri->get<std::string>();
            action = std::make_shared<StructuredContentLinkAction>(uri->get<std::string>(), std::move(deepLink));
        }
        break;
    }
    }
    if (!action) QVLOG_DEBUG("Failed to create StructuredContentAction from json: " + card::printed(from));
    return action;
}

// Gives null only when the style is missing or not an object. Members are judged one by one, so an
// unreadable one is left unset without losing the others, and an empty style object gives a style
// with nothing set.
std::shared_ptr<StructuredContentStyle> StructuredContentParser::getStructuredContentStyle(const Json& from) {
    const Json* style = platform::foundation::json::object(from, Keys::style);
    if (style == nullptr) return nullptr;
    const auto bold = card::boolean(*style, Keys::bold);
    const auto italic = card::boolean(*style, Keys::italic);
    std::optional<platform::ui::Color> color;
    if (const auto text = card::string(*style, Keys::color)) color = ColorHex::color(*text);
    std::optional<platform::ui::Color> backgroundColor;
    if (const auto text = card::string(*style, Keys::backgroundColor)) backgroundColor = ColorHex::color(*text);
    std::optional<StructuredContentStyleSize> size;
    // An unknown size name leaves the size unset, so only names known to the enum reach the style
    // from a card.
    if (const auto text = card::string(*style, Keys::size)) size = fromRaw<StructuredContentStyleSize>(*text);
    return std::make_shared<StructuredContentStyle>(bold, italic, color, backgroundColor, size);
}

}  // namespace orvanta
