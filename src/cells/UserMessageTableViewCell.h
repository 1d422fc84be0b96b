#pragma once

#include "cells/MessageTableViewCell.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "views/controls/ContentSizeObserver.h"
#include "views/markers/ErrorMsgView.h"

#include <memory>
#include <vector>

namespace orvanta {

// One text message the consumer sent: the bubble, the text, the time, the delivery state as a
// text or a checkmark, and the error mark through which a failed message is sent again.
class UserMessageTableViewCell : public MessageTableViewCell, public QVUITableViewCellProtocol {
public:
    // How long a message may stay unsent before it reads "sending".
    static constexpr double sendingTextDelay = 5.0;

    explicit UserMessageTableViewCell(std::string reuseIdentifier = {});

    // A cell laid out as its prototype and woken up.
    template <class Cell>
    static std::shared_ptr<Cell> make(const std::string& reuseIdentifier) {
        auto cell = std::make_shared<Cell>(reuseIdentifier);
        auto& base = static_cast<UserMessageTableViewCell&>(*cell);
        base.buildPrototype();
        base.awakeFromNib();
        return cell;
    }

    std::vector<std::shared_ptr<platform::ui::ShapeLayer>> sublayers;
    std::weak_ptr<platform::ui::ImageView> bubbleCorner;
    std::weak_ptr<platform::ui::Label> timeStampLabel;
    std::weak_ptr<ErrorMsgView> errorView;
    std::weak_ptr<platform::ui::Label> errorLabel;
    std::weak_ptr<platform::ui::ImageView> checkmarks;
    std::weak_ptr<platform::ui::Label> readReceiptLabel;

    void awakeFromNib() override;
    void initShapes() override;
    virtual void initBubbleShapes(float topLeftRadius, float topRightRadius, float bottomLeftRadius,
                                  float bottomRightRadius);
    void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt) override;
    virtual void configureErrorMode(bool isError);
    void configureReadReceiptText(const std::shared_ptr<QVMessageEntity>& message);
    virtual void configureCellAccessibility();
    virtual void setFontForContentSizeChange();

protected:
    // The room kept free before the bubble (the error mark's) and after it.
    static constexpr double consumerBubbleLeading = 100.0;
    static constexpr double consumerBubbleTrailing = 20.0;
    static constexpr double errorMarkSize = 22.0;
    static constexpr double checkmarksSize = 15.0;

    virtual void buildPrototype();
    Arrangement arrangeRow(double width) const override;
    std::vector<std::shared_ptr<platform::ui::View>> prototypeViews_;
    // A prototype for an agent's message puts the bubble on the agent's side.
    bool bubbleOnAgentSide_ = false;

private:
    void handleReceiptMode(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt);

    ContentSizeObserver contentSizeObserver_;
};

}  // namespace orvanta
