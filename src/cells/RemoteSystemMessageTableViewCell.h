/*
 * Declares a message cell whose time label lies within the bubble, which is why it overrides
 * arrangeBubble as well as arrangeRow. Cells come from make(), which builds the views and wakes
 * the cell before handing it out.
 */
#pragma once

#include "cells/MessageTableViewCell.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "views/controls/ContentSizeObserver.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

// A message the brand itself says: an agent-coloured bubble beside the brand's round avatar.
class RemoteSystemMessageTableViewCell : public MessageTableViewCell, public QVUITableViewCellProtocol {
public:
    explicit RemoteSystemMessageTableViewCell(std::string reuseIdentifier = {});

    static std::shared_ptr<RemoteSystemMessageTableViewCell> make(const std::string& reuseIdentifier);

    // These three are weak; the strong references are in prototypeViews_.
    std::weak_ptr<platform::ui::Label> timeStampLabel;
    std::weak_ptr<platform::ui::View> remoteSystemView;
    std::weak_ptr<platform::ui::ImageView> remoteSystemIconImageView;
    std::vector<std::shared_ptr<platform::ui::ShapeLayer>> sublayers;
    // Empty when the named image could not be loaded; used when the settings carry no brand image.
    std::optional<platform::ui::Image> BRAND_AVATAR;

    void awakeFromNib() override;
    void initShapes() override;
    void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt) override;
    virtual void configureCellAccessibility();
    virtual void setFontForContentSizeChange();

protected:
    Arrangement arrangeRow(double width) const override;
    Arrangement arrangeBubble(double maxWidth) const override;

private:
    // Called from make() before awakeFromNib, which styles the views created here.
    void buildPrototype();

    std::vector<std::shared_ptr<platform::ui::View>> prototypeViews_;
    ContentSizeObserver contentSizeObserver_;
};

}  // namespace orvanta
