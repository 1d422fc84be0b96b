#pragma once

#include "cells/UserMessageTableViewCell.h"
#include "cells/linkpreview/LinkPreviewBubble.h"

namespace orvanta {

// A consumer's message with a link preview ("userStructuredContent"): the consumer's text bubble
// with the loader strip and the boards under it, starting where the bubble starts.
class UserMessageLinkPreviewTableViewCell : public LinkPreviewBubble<UserMessageTableViewCell> {
public:
    static constexpr const char* reuseIdentifierName = "userStructuredContent";

    using LinkPreviewBubble::LinkPreviewBubble;

    static std::shared_ptr<UserMessageLinkPreviewTableViewCell> make(const std::string& reuseIdentifier = reuseIdentifierName) {
        return UserMessageTableViewCell::make<UserMessageLinkPreviewTableViewCell>(reuseIdentifier);
    }

protected:
    void shapeBubble(bool joined) override;
    bool borderWhenFailed() const override { return false; }
    platform::ui::EdgeInsets boardInsets(const platform::ui::Rect& bubbleFrame) const override;
};

}  // namespace orvanta
