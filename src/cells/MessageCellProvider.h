#pragma once

#include "cells/MessageTableViewCell.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/lists/TableView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Picks, wires and fills the cell of one message row. Rows that cannot be served become
// plain "CELL ID" cells and the list keeps working.
class MessageCellProvider {
public:
    static constexpr const char* plainCellIdentifier = "CELL ID";

    // What the screen hands every row it fills.
    struct Wiring {
        std::weak_ptr<platform::ui::AttributedLabelDelegate> labelDelegate;
        std::weak_ptr<MessageTableViewCellDelegate> cellDelegate;
        // Asked for each agent-side cell: the default avatar, none for the cell's own.
        std::function<std::optional<platform::ui::Image>()> defaultAvatar;
    };

    // The stored type, except that a masked message uses the consumer text prototype.
    static std::string reuseIdentifier(const QVMessageEntity& message);

    static std::shared_ptr<platform::ui::TableViewCell> cellForMessage(platform::ui::TableView& table,
                                                                      const std::shared_ptr<QVMessageEntity>& message,
                                                                      const platform::ui::IndexPath& indexPath,
                                                                      const Wiring& wiring);

    static std::shared_ptr<platform::ui::TableViewCell> plainCell();
};

}  // namespace orvanta
