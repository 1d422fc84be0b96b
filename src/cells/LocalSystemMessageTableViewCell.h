#pragma once

#include "cells/MessageTableViewCell.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "views/controls/ContentSizeObserver.h"

#include <memory>

namespace orvanta {

// A line of small text across the list for a notice the library wrote itself; no bubble,
// avatar or receipt.
class LocalSystemMessageTableViewCell : public platform::ui::TableViewCell, public QVUITableViewCellProtocol {
public:
    explicit LocalSystemMessageTableViewCell(std::string reuseIdentifier = {});

    // A row laid out as its prototype and woken up.
    template <class Row>
    static std::shared_ptr<Row> make(const std::string& reuseIdentifier) {
        auto row = std::make_shared<Row>(reuseIdentifier);
        auto& base = static_cast<LocalSystemMessageTableViewCell&>(*row);
        base.buildPrototype();
        base.awakeFromNib();
        return row;
    }

    std::shared_ptr<QVMessageEntity> message;
    std::weak_ptr<platform::ui::Label> messageLabel;
    std::weak_ptr<platform::ui::View> mainView;

    void awakeFromNib() override;
    virtual void setFontForContentSizeChange();
    void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt) override;
    virtual void configureCellAccessibility();

    // The text wraps across the row; the row is as tall as the text and its margins.
    void layoutSubviews() override;
    platform::ui::Size sizeThatFits(const platform::ui::Size& size) const override;

protected:
    static constexpr double textInset = 16.0;
    // The text starts where a bubble's text does within its row, less the bubble's edge, and
    // the margins make one line: the row takes whole lines, its room under the text.
    static constexpr double textTop = 3.0;
    static constexpr double textBottom = 7.0;

    virtual void buildPrototype();
    platform::ui::Rect textFrame(double width) const;
    // Views the prototype owns (outlets are weak).
    std::vector<std::shared_ptr<platform::ui::View>> prototypeViews_;

private:
    ContentSizeObserver contentSizeObserver_;
};

// The row between two conversations: optional text and an optional line in the text's colour.
class SeperatorSystemMessageTableViewCell : public LocalSystemMessageTableViewCell {
public:
    using LocalSystemMessageTableViewCell::LocalSystemMessageTableViewCell;

    static constexpr double labelTopConstant = 5.0;
    static constexpr double labelBottomConstant = 7.0;
    static constexpr double separatorViewBottomConstant = 7.0;

    std::weak_ptr<platform::ui::View> separatorView;
    std::shared_ptr<platform::ui::LayoutConstraint> labelTopConstratint;
    std::shared_ptr<platform::ui::LayoutConstraint> labelBottomConstratint;
    std::shared_ptr<platform::ui::LayoutConstraint> separatorViewBottomConstratint;

    void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt) override;
    void configureCellAccessibility() override;
    void layoutSubviews() override;
    void setSeparatorCellConfigurations();
    void setUIConstraints();

protected:
    void buildPrototype() override;
};

// A message of the back end's controller participant.
class ControllerMessageTableViewCell : public LocalSystemMessageTableViewCell {
public:
    using LocalSystemMessageTableViewCell::LocalSystemMessageTableViewCell;

    void awakeFromNib() override;
    void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt) override;
};

}  // namespace orvanta
