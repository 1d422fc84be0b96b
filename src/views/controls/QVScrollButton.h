#pragma once

#include "views/controls/ContentSizeObserver.h"
#include "platform/ui/views/View.h"
#include "views/controls/QVScrollButtonDelegate.h"

#include <memory>
#include <string>

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace orvanta {

// The floating button over the message list that takes the user to the newest messages:
// an arrow on a background rounded on its left, a badge with the unseen count and a
// preview of the last unseen message. Its owner decides when it shows.
class QVScrollButton : public platform::ui::View {
public:
    static constexpr double animationDuration = 0.2;
    static constexpr double badgeOnlyWidthRatio = 0.62;

    explicit QVScrollButton(const platform::ui::Rect& frame);

    std::weak_ptr<QVScrollButtonDelegate> delegate;
    bool isShown = false;
    double maxWidth;
    double minWidth = 55;
    std::shared_ptr<platform::ui::LayoutConstraint> widthConstraint;
    std::shared_ptr<platform::ui::LayoutConstraint> trailingConstraint;
    std::shared_ptr<platform::ui::View> badge;
    std::shared_ptr<platform::ui::Label> badgeLabel;
    std::shared_ptr<platform::ui::LayoutConstraint> badgeVerticalCenterConstraint;
    std::shared_ptr<platform::ui::View> colorView;
    std::shared_ptr<platform::ui::Label> lastMessageLabel;
    std::shared_ptr<platform::ui::ImageView> arrowImageView;

    bool isBadgeShown() const;

    virtual void setConfigurations();
    virtual void show(bool animated);
    virtual void hide(bool animated);
    virtual void showBadge(long amount);
    virtual void hideBadge(bool animated);
    virtual void setMessage(const std::string& text);
    virtual void didPress();
    virtual void setFontForContentSizeChange();

    void awakeFromNib() override;

private:
    void layoutSuperview(double duration);
    void fade(double alpha, bool animated);
    bool hasContent() const { return content_ != nullptr; }

    std::shared_ptr<platform::ui::View> content_;
    ContentSizeObserver contentSizeObserver_;
};

}  // namespace orvanta
