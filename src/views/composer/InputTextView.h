#pragma once

#include "views/controls/ContentSizeObserver.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/views/View.h"
#include "views/composer/InputTextViewDelegate.h"
#include "views/composer/LinkPreviewStripView.h"
#include "views/composer/RealTimeLinkPreview.h"
#include "views/menu/PhotoSharingMenuDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

namespace orvanta {

class CustomResponderTextView;
class NSBouncyMenu;
class PhotoSharingMenu;

// The composer bar: a growing text field with a placeholder, a send button, a camera button
// that unfolds the photo menu above it, and an optional link-preview strip. It knows nothing
// of conversations: it reports to its delegate, and its owner sets whether sending is
// possible through setState.
class InputTextView : public platform::ui::View,
                      public platform::ui::TextViewDelegate,
                      public PhotoSharingMenuDelegate,
                      public LinkPreviewBuildingDelegate,
                      public LinkPreviewStripViewDelegate {
public:
    enum class InputTextViewStates { ready = 0, notReady = 1 };
    using Constraint = std::shared_ptr<platform::ui::LayoutConstraint>;
    using BuilderFactory = std::function<std::shared_ptr<LinkPreviewBuilding>()>;

    static std::shared_ptr<InputTextView> make(const platform::ui::Rect& frame, bool showSendButton,
                                               bool showCameraButton, const std::string& caption,
                                               bool shouldShowRealTimePreview);
    // Loaded from its nib only (the coder path): no configuration.
    static std::shared_ptr<InputTextView> makeUnconfigured(const platform::ui::Rect& frame);
    explicit InputTextView(const platform::ui::Rect& frame);

    // How a composer that shows the strip gets its builder (the link-preview service).
    static void setLinkPreviewBuilderFactory(BuilderFactory factory);

    static constexpr double cameraButtonWidth = 50;
    static constexpr double textViewLeadingConstant = 8;
    static constexpr double textViewTrailingConstant = 8;
    static constexpr double TEXTVIEW_MAX_HEIGHT = 100;
    static constexpr double TEXTVIEW_MIN_HEIGHT = 50;
    static constexpr std::int64_t maximumCharacters = 2000;

    std::weak_ptr<InputTextViewDelegate> delegate;
    bool sendButtonEnabled() const { return sendButtonEnabled_; }
    void setSendButtonEnabled(bool enabled);
    bool cameraButtonEnabled() const { return cameraButtonEnabled_; }
    void setCameraButtonEnabled(bool enabled);
    bool realTimeLinkPreviewEnabled = false;
    std::string caption;
    InputTextViewStates state() const { return state_; }
    void setState(InputTextViewStates state);

    // Outlets of the nib "InputTextView".
    std::shared_ptr<CustomResponderTextView> textView;
    std::shared_ptr<platform::ui::View> textViewWrapperView;
    std::shared_ptr<platform::ui::View> backgroundColorView;
    Constraint backgroundColorViewHeightConstraint;
    std::shared_ptr<platform::ui::Label> placeHolderLabel;
    Constraint textViewTopAndBottomMargin;
    std::shared_ptr<NSBouncyMenu> bouncyMenu;
    std::shared_ptr<platform::ui::Button> cameraButton;
    Constraint cameraButtonWidthConstraint;
    Constraint textFieldLeadingConstraint;
    Constraint heightConstraint;
    std::shared_ptr<platform::ui::Button> sendButton;
    Constraint sendButtonWidthConstraint;
    Constraint sendButtonLeadingConstraint;
    Constraint sendButtonTrailingConstraint;
    double sendButtonOriginLeadingConstraintConstant = 0;
    double sendButtonOriginTrailingConstraintConstant = 0;
    std::shared_ptr<PhotoSharingMenu> photoSharingMenu;
    std::shared_ptr<platform::ui::View> linkPreviewRealTimeView;
    Constraint linkPreviewRealTimeViewTopConstraint;
    std::shared_ptr<LinkPreviewStripView> linkPreviewLoadedFromXibRealTimeView;
    std::shared_ptr<LinkPreviewBuilding> realTimeLinkPreviewDataBuilder;

    void configureView(bool showSendButton, bool showCameraButton, const std::string& caption,
                       bool shouldShowRealTimePreview);
    void setText(const std::string& text);
    void cleanUserInput();
    void hideMenu(std::function<void()> completion);
    void sendButtonPressed();
    void cameraButtonPressed();
    void setFontForContentSizeChange();

    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const;
    void hideKeyboard();

    // Text view callbacks.
    void textViewDidChange(platform::ui::TextView& textView) override;
    bool textViewShouldChangeText(platform::ui::TextView& textView, platform::ui::TextRange range,
                                  const std::string& replacement) override;
    void textViewDidBeginEditing(platform::ui::TextView& textView) override;
    void textViewDidEndEditing(platform::ui::TextView& textView) override;

    // Photo menu.
    void photosharingMenuOpenGalleryClicked() override;
    void photosharingMenuTakePhotoClicked() override;
    void bouncyMenuWillOpen();
    void bouncyMenuWillClose();
    void bouncyMenuDidOpen();
    void bouncyMenuDidClose();
    void updateGlobalConstraint(platform::ui::View& view, std::optional<double> offset, bool viewShouldShow,
                                std::optional<bool> shouldNotifyDelegate);

    // Link-preview strip.
    void setupRealTimeLinkPreview();
    void linkPreviewDataRecieved(const std::shared_ptr<RealTimeLinkPreview>& linkPreview, bool isNewURL) override;
    void noLinkPreviewData() override;
    void linkPreviewRealTimeViewCloseButtonClicked() override;
    void closeLinkPreviewView();
    void cleanRealTimePreviewData();

    void layoutSubviews() override;

private:
    void setupView();
    void showSendButton(bool show);
    void enablePhotoSharingFeature(bool enable);
    void setButtonsState();
    void setSendButtonsUI();
    void enableCameraButton();
    void disableCameraButton();
    void setFonts();
    void setAccessibility();
    void setupBouncyMenu();
    void setPhotosharingMenuUI();
    void textViewChanged();
    bool hasText() const;
    // Closes an open, resting menu with the composer's handlers; then runs completion.
    bool closeMenuIfOpen(std::function<void()> completion);
    // Closes the menu (and the keyboard), then asks the owner for something. A tap that comes
    // while the menu still moves is kept until it rests; the newest tap is the one asked.
    void closeMenuThenAsk(const std::function<void(InputTextViewDelegate&)>& ask);
    void askOnceMenuClosed();
    // The strip slides in or out with the composer's layout.
    void animateStripLayout();
    std::weak_ptr<InputTextView> weakSelf();

    bool sendButtonEnabled_ = false;
    bool cameraButtonEnabled_ = false;
    InputTextViewStates state_ = InputTextViewStates::notReady;
    std::shared_ptr<platform::ui::View> nibRoot_;
    ContentSizeObserver contentSizeObserver_;
    // The preview the strip shows; a late image of an earlier one is dropped.
    std::shared_ptr<RealTimeLinkPreview> currentPreview_;
    // What a menu button asked for, until the menu is closed and at rest.
    std::function<void(InputTextViewDelegate&)> menuAsk_;
    // A wait for the menu to rest, or its close, is under way and will ask menuAsk_.
    bool menuAskUnderWay_ = false;
};

}  // namespace orvanta
