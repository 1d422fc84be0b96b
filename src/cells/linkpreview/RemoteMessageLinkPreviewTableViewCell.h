#pragma once

#include "cells/RemoteMessageTableViewCell.h"
#include "cells/linkpreview/LinkPreviewBubble.h"

namespace orvanta {

// An agent's message with a link preview ("remoteUserStructuredContent"): the agent's text
// bubble with its avatar, the loader strip and the boards under it, ending where the bubble
// ends.
class RemoteMessageLinkPreviewTableViewCell : public LinkPreviewBubble<RemoteMessageTableViewCell> {
public:
    static constexpr const char* reuseIdentifierName = "remoteUserStructuredContent";

    using LinkPreviewBubble::LinkPreviewBubble;

    static std::shared_ptr<RemoteMessageLinkPreviewTableViewCell> make(const std::string& reuseIdentifier = reuseIdentifierName) {
        return RemoteMessageTableViewCell::make<RemoteMessageLinkPreviewTableViewCell>(reuseIdentifier);
    }

protected:
    void shapeBubble(bool joined) override;
    bool borderWhenFailed() const override { return true; }
    platform::ui::EdgeInsets boardInsets(const platform::ui::Rect& bubbleFrame) const override;
};

}  // namespace orvanta
