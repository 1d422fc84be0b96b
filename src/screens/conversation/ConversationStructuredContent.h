#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class ConversationViewController;
class QVMessageEntity;
class StructuredContentAction;
class StructuredContentLinkAction;
class StructuredContentNavigateAction;
class StructuredContentPublishTextAction;

// What the screen does for the agent's cards: a button's actions run in the click's order
// (texts sent as the consumer's messages, links opened, places shown in Maps) and the click is
// reported to the back end as an ACTION with the card's metadata; a card whose picture arrived
// is drawn again. Card texts and actions stay out of the log above DEBUG. Main queue only.
class ConversationStructuredContent {
public:
    // The region shown around a place, north to south and east to west.
    static constexpr double navigateRegionMeters = 10000.0;

    explicit ConversationStructuredContent(ConversationViewController& screen) : screen_(screen) {}

    void structuredContentContainerCellDidPress(const std::vector<std::shared_ptr<StructuredContentAction>>& actions,
                                                const std::optional<std::vector<nlohmann::json>>& metadata,
                                                const std::shared_ptr<QVMessageEntity>& ownerMessage);
    void structuredContentContainerNeedsReload(const std::shared_ptr<QVMessageEntity>& message);

    // Whether text may be an address at all: only characters an address may hold, escapes
    // complete, and a scheme.
    static bool isValidURL(const std::string& text);

private:
    void structuredContentDidClickLinkAction(const StructuredContentLinkAction& linkAction);
    void structuredContentDidClickNavigateAction(const StructuredContentNavigateAction& navigateAction);
    void structuredContentDidClickPublishTextAction(const StructuredContentPublishTextAction& publishTextAction);

    ConversationViewController& screen_;
};

}  // namespace orvanta
