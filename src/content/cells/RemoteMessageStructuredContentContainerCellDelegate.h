#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

class QVMessageEntity;
class StructuredContentAction;

// What the card bubble hands to the conversation screen.
class RemoteMessageStructuredContentContainerCellDelegate {
public:
    virtual ~RemoteMessageStructuredContentContainerCellDelegate() = default;
    // A button was tapped: its click's actions in their order, and its metadata untouched.
    virtual void structuredContentContainerCellDidPress(
        const std::vector<std::shared_ptr<StructuredContentAction>>& withActions,
        const std::optional<std::vector<nlohmann::json>>& metadata, const std::shared_ptr<QVMessageEntity>& ownerMessage) = 0;
    // A picture of the message finished downloading or failed: its row is to be drawn again.
    virtual void structuredContentContainerNeedsReload(const std::shared_ptr<QVMessageEntity>& message) = 0;
};

}  // namespace orvanta
