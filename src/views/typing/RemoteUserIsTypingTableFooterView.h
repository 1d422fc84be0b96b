#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/lists/TableViewCell.h"
#include "views/typing/AvatarImageLoading.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class ImageView;
}

namespace orvanta {

class RemoteUserIsTypingView;

// The footer shown below the last message while the agent types: an incoming bubble with
// the typing animation, next to the agent's avatar. It only draws.
class RemoteUserIsTypingTableFooterView : public platform::ui::TableViewHeaderFooterView {
public:
    explicit RemoteUserIsTypingTableFooterView(std::string reuseIdentifier = {});

    std::shared_ptr<platform::ui::View> bubble;
    std::shared_ptr<RemoteUserIsTypingView> remoteUserTypingView;
    std::shared_ptr<platform::ui::ImageView> remoteUserTypingAvatarIconImageView;
    std::shared_ptr<platform::ui::View> remoteUserTypingAvatarView;
    std::optional<platform::ui::Image> AGENT_AVATAR_IMG;
    // The image cache the agent's avatar comes from (set by the table that shows the footer).
    std::shared_ptr<AvatarImageLoading> imageLoader;

    void initShapes();
    void setupDefaultConfiguration();
    void setupUserAvatar(const std::string& imageURL);

    void awakeFromNib() override;
    void draw(const platform::ui::Rect& rect) override;

private:
    void showAvatar(const platform::ui::Image& image);
};

}  // namespace orvanta
