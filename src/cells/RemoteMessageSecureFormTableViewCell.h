#pragma once

#include "cells/RemoteMessageSecureFormTableViewCellDelegate.h"
#include "cells/RemoteMessageTableViewCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/views/LayoutConstraint.h"

#include <any>
#include <functional>
#include <memory>

namespace orvanta {

class QVFormEntity;

// An agent's invitation to fill in a secure form: the agent bubble in the secure-form colours
// with a form area (picture, state icon, a description of where the form stands) and a
// fill-form button with a spinning loader. It shows the form's state; it never changes it.
class RemoteMessageSecureFormTableViewCell : public RemoteMessageTableViewCell {
public:
    static constexpr double FILL_FORM_AREA_HEIGHT = 40;
    // The bubble's width where the screen has room, and the form picture's side.
    static constexpr double formBubbleWidth = 240;
    static constexpr double formPictureSize = 40;
    // The least room for the form's description beside the picture.
    static constexpr double minimumDescriptionWidth = 100;
    // The connection state in which a form can be opened.
    static constexpr long readyWithDataState = 8;

    explicit RemoteMessageSecureFormTableViewCell(std::string reuseIdentifier = {});
    ~RemoteMessageSecureFormTableViewCell() override;

    std::weak_ptr<platform::ui::Button> fillFormButton;
    std::weak_ptr<platform::ui::Label> formDescriptionLabel;
    std::weak_ptr<platform::ui::ImageView> formImageView;
    std::weak_ptr<platform::ui::ImageView> formStateImageView;
    std::weak_ptr<platform::ui::View> seperatorView;
    std::weak_ptr<platform::ui::View> formWrapperView;
    std::weak_ptr<platform::ui::LayoutConstraint> formWrapperBottomConstraint;
    std::weak_ptr<platform::ui::ImageView> formLoaderImageView;
    std::weak_ptr<platform::ui::LayoutConstraint> fillInFormWrapperHeightConstraint;
    std::weak_ptr<platform::ui::View> formImageViewWrapper;
    std::weak_ptr<RemoteMessageSecureFormTableViewCellDelegate> secureFormDelegate;
    // Whether the secure-form web view shows this form now; without an answer it does not.
    std::function<bool(const QVFormEntity&)> hasSecureFormAlreadyLoadedInWebView;

    void awakeFromNib() override;
    void setCellWithMessage(const std::shared_ptr<QVMessageEntity>& message, bool showReceipt) override;
    void configureCellAccessibility() override;
    void setFontForContentSizeChange() override;
    virtual void setUI();
    // The loading look, then the form to the delegate: no screen of this library is that
    // delegate, so the tap changes only the cell's look.
    virtual void fillFormClicked(const std::any& sender);
    virtual void zemStateDidChange(const platform::foundation::Notification& notification);

protected:
    void buildPrototype() override;
    // Title, then the form's picture beside where the form stands, then the fill-in strip.
    Arrangement arrangeBubble(double maxWidth) const override;

private:
    void setConfigurations();
    bool shouldAllowFillInForm();
    bool formLoadedInWebView(const QVFormEntity& form) const;
    void toggleFillInArea(bool toggle);
    void toggleFormLoading(bool toggle);

    platform::foundation::ObserverToken zemStateToken_;
};

}  // namespace orvanta
