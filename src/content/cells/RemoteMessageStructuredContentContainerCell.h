#pragma once

#include "cells/RemoteMessageTableViewCell.h"

#include <memory>
#include <vector>

namespace orvanta {

class RemoteMessageStructuredContentContainerCellDelegate;
class StructuredContentButton;

// An agent's card: the agent bubble whose content area is a container the card's element tree
// is built into. Taps on the card's buttons go to the delegate with the click's actions and
// metadata; a finished picture asks the delegate to reload the row; VoiceOver reads the built
// elements in order and then the time.
class RemoteMessageStructuredContentContainerCell : public RemoteMessageTableViewCell {
public:
    static constexpr const char* reuseIdentifier = "remoteUserStructuredContentContainer";

    explicit RemoteMessageStructuredContentContainerCell(std::string reuseIdentifier = {})
        : RemoteMessageTableViewCell(std::move(reuseIdentifier)) {}

    // The prototype, loaded and awoken.
    static std::shared_ptr<RemoteMessageStructuredContentContainerCell> make() {
        return RemoteMessageTableViewCell::make<RemoteMessageStructuredContentContainerCell>(reuseIdentifier);
    }

    std::weak_ptr<RemoteMessageStructuredContentContainerCellDelegate> structuredContentCellDelegate;
    std::vector<std::shared_ptr<platform::ui::View>> accessiblityStructuredContentElements;
    std::weak_ptr<platform::ui::View> stackViewContainer;

    void awakeFromNib() override;
    void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt) override;
    void configureCellAccessibility() override;
    void actionButtonClicked(const StructuredContentButton& button);

    // The bubble's height follows the built card; its elements get their frames here.
    void layoutSubviews() override;
    platform::ui::Size sizeThatFits(const platform::ui::Size& size) const override;

protected:
    // A card keeps one width, narrower only where the row is.
    static constexpr double cardWidth = 200.0;

    void buildPrototype() override;
    Arrangement arrangeBubble(double maxWidth) const override;

private:
    void wireButtons(const std::vector<std::shared_ptr<StructuredContentButton>>& buttons);
    void setPictureCallbacks(const std::shared_ptr<QVMessageEntity>& shown);
};

}  // namespace orvanta
