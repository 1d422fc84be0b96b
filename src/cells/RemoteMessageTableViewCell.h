/*
 * Declares the message cell for an agent's text, together with the factory that brings such a cell
 * to life. The factory constructs the cell, builds its prototype views and then wakes it, and the
 * screen fills the finished cell through setCellWithMessage. The public view members are weak
 * pointers, while prototypeViews_ can hold the same kind of views strongly.
 */
#pragma once

#include "cells/MessageTableViewCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "views/controls/ContentSizeObserver.h"
#include "views/typing/AvatarImageLoading.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

// One text message of an agent: the round avatar the user can tap, the bubble in the agent's
// colours with its border, the text and the time.
class RemoteMessageTableViewCell : public MessageTableViewCell, public QVUITableViewCellProtocol {
public:
    explicit RemoteMessageTableViewCell(std::string reuseIdentifier = {});
    ~RemoteMessageTableViewCell() override;

    // Construction takes two steps because buildPrototype and awakeFromNib are virtual: called
    // from a constructor they would not reach the overrides of Cell. The cast to this class gives
    // access to the protected buildPrototype for a derived Cell, and it does not compile for an
    // unrelated type.
    template <class Cell>
    static std::shared_ptr<Cell> make(const std::string& reuseIdentifier) {
        auto cell = std::make_shared<Cell>(reuseIdentifier);
        auto& base = static_cast<RemoteMessageTableViewCell&>(*cell);
        base.buildPrototype();
        base.awakeFromNib();
        return cell;
    }

    std::optional<double> customBorderWitdh;
    std::optional<platform::ui::Color> customBorderColor;
    // The view members are weak, so lock each one and test the result before using it.
    std::weak_ptr<platform::ui::Label> timeStampLabel;
    std::weak_ptr<platform::ui::View> remoteUserView;
    std::weak_ptr<platform::ui::ImageView> remoteUserIconImageView;
    std::vector<std::shared_ptr<platform::ui::ShapeLayer>> sublayers;
    std::optional<platform::ui::Image> REMOTE_USER_AVATAR_IMG;
    std::optional<platform::ui::Image> customDefaultAvatar;
    // The image cache the avatars come from; set by the screen.
    std::shared_ptr<AvatarImageLoading> imageLoader;

    void awakeFromNib() override;
    void initShapes() override;
    virtual void setRemoteUserImageViewUI();
    virtual void initBubbleShapes(float topLeftRadius, float topRightRadius, float bottomLeftRadius,
                                  float bottomRightRadius);
    virtual void updateDefaultAvatarForRemoteUser(const std::optional<platform::ui::Image>& defaultAvatar);
    virtual void remoteUserViewTapped();
    void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt) override;
    void setCellWithDefaultAvatar(const std::optional<platform::ui::Image>& customDefaultAvatar) override;
    virtual void remoteUserDetails(const platform::foundation::Notification& notification);
    virtual void configureCellAccessibility();
    virtual void setFontForContentSizeChange();
    void setAvatarImage(const std::shared_ptr<QVUserEntity>& user);

protected:
    virtual void buildPrototype();
    Arrangement arrangeRow(double width) const override;
    // Owning pointers, unlike the weak members above; a derived class can reach them to add views
    // of its own.
    std::vector<std::shared_ptr<platform::ui::View>> prototypeViews_;

private:
    void showAvatar(const platform::ui::Image& image);

    ContentSizeObserver contentSizeObserver_;
    platform::foundation::ObserverToken agentDetailsToken_;
};

}  // namespace orvanta
