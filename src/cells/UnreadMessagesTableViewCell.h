#pragma once

#include "cells/MessageTableViewCell.h"
#include "views/controls/ContentSizeObserver.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanta {

// The row in front of the messages the consumer has not seen yet: one short text on a
// coloured, rounded box. It is no stored message; the screen fills it from a divider row
// object.
class UnreadMessagesTableViewCell : public MessageTableViewCell {
public:
    static constexpr const char* reuseIdentifierName = "UnreadMessagesTableViewCell";

    explicit UnreadMessagesTableViewCell(std::string reuseIdentifier = reuseIdentifierName);

    // A row laid out as its prototype and woken up.
    static std::shared_ptr<UnreadMessagesTableViewCell> make(const std::string& reuseIdentifier = reuseIdentifierName);

    // The box behind the label.
    std::weak_ptr<platform::ui::View> labelView;

    // The corner radius follows the setting at every drawing pass.
    void initShapes() override;
    void awakeFromNib() override;
    virtual void setConfigurations();
    virtual void setCell(const CustomCellData& object);
    virtual void setFontForContentSizeChange();

protected:
    static constexpr double rowHeight = 36.0;
    static constexpr double boxWidth = 120.0;

    virtual void buildPrototype();
    // The box in the middle of the row, whatever its width.
    Arrangement arrangeRow(double width) const override;
    std::vector<std::shared_ptr<platform::ui::View>> prototypeViews_;

private:
    ContentSizeObserver contentSizeObserver_;
};

}  // namespace orvanta
