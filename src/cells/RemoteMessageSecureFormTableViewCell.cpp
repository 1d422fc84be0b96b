/*
 * Shows an agent's invitation to fill in a secure form, as a bubble whose form area follows the
 * state of the message's form. buildPrototype creates the views and awakeFromNib subscribes to
 * connection changes, after which setCellWithMessage may run again for each message the cell is
 * reused for. A fill stores the message first, since the private helpers read the form and its
 * conversation from there. setUI turns the form state into text, images and the height of the
 * fill-in strip, and arrangeBubble later reads that height from the constraint. A tap goes through
 * fillFormClicked to the delegate, while zemStateDidChange enables or disables the button
 * independently of the form.
 */
#include "cells/RemoteMessageSecureFormTableViewCell.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/uikit/ViewAdditions.h"
#include "foundation/utilities/QVColor.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVFormEntity.h"
#include "platform/ui/controls/Label.h"
#include "views/settings/ScreenSettings.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace orvanta {

using platform::foundation::NotificationCenter;
using platform::ui::ControlStateDisabled;
using platform::ui::ControlStateNormal;
using platform::ui::Image;
using platform::ui::ImageView;
using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::Rect;
using platform::ui::View;
using FormState = QVFormEntity::FormState;

namespace {

constexpr double loaderTurnDuration = 1.0;

// Gives an empty optional when the bundle has no such image, so callers can pass the result
// straight to setImage. The rendering mode decides whether the view's tint colours the image
// (alwaysTemplate) or the image keeps its own colours (alwaysOriginal).
std::optional<Image> bundleImage(const char* name, Image::RenderingMode mode) {
    auto image = Image::named(name, bundleIdentifier);
    return image ? std::optional(image->withRenderingMode(mode)) : std::nullopt;
}

std::string text(QVLanguagesKeys key) { return LanguagesManager::localizedStringForKey(key); }

// An integer of any width the poster may have used; nothing else counts.
std::optional<long long> integerValue(const std::any& value) {
    // any_cast matches the exact stored type, so a long holding 8 is not found by the int test;
    // each type needs its own line. A double 8.0 or a string falls through to the empty result.
    if (const auto* v = std::any_cast<int>(&value)) return *v;
    if (const auto* v = std::any_cast<long>(&value)) return *v;
    if (const auto* v = std::any_cast<long long>(&value)) return *v;
    if (const auto* v = std::any_cast<unsigned>(&value)) return *v;
    // An unsigned long can exceed what long long holds. Such a value is refused, as a plain cast
    // would turn it into a different number.
    if (const auto* v = std::any_cast<unsigned long>(&value)) {
        if (*v <= static_cast<unsigned long>(std::numeric_limits<long long>::max())) return static_cast<long long>(*v);
    }
    return std::nullopt;
}

}  // namespace

RemoteMessageSecureFormTableViewCell::RemoteMessageSecureFormTableViewCell(std::string reuseIdentifier)
    : RemoteMessageTableViewCell(std::move(reuseIdentifier)) {}

// The token is unset if awakeFromNib never ran, hence the test. The base destructor removes its
// own observer separately.
RemoteMessageSecureFormTableViewCell::~RemoteMessageSecureFormTableViewCell() {
    if (zemStateToken_) NotificationCenter::defaultCenter().removeObserver(zemStateToken_);
}

MessageTableViewCell::Arrangement RemoteMessageSecureFormTableViewCell::arrangeBubble(double maxWidth) const {
    // The prototype's width where there is room; on a narrow screen the form area shares what is
    // left, so that nothing of it lies past the bubble's edge. The fill-in strip at its foot may
    // fold away.
    const double width = std::max(minimumBubbleWidth, std::min(maxWidth, formBubbleWidth));
    // Clamped at zero so that a width smaller than the two paddings never asks the label to fit a
    // negative width.
    const double inner = std::max(0.0, width - 2 * bubblePaddingX);
    Arrangement inside;
    const auto title = label.lock();
    const double titleHeight = title ? title->sizeThatFits({inner, 0}).height : 0;
    inside.put(title, Rect{bubblePaddingX, bubblePaddingY, inner, titleHeight});

    const double formTop = bubblePaddingY + titleHeight + bubblePaddingY;
    // Places the wrapper alone. The picture inside it is not arranged here and relies on the 40 by
    // 40 frame from buildPrototype, so formPictureSize and that frame have to change together.
    inside.put(formImageViewWrapper.lock(), Rect{bubblePaddingX, formTop, formPictureSize, formPictureSize});
    // The state mark on the picture's lower right quarter.
    inside.put(formStateImageView.lock(), Rect{bubblePaddingX + formPictureSize / 2, formTop + formPictureSize / 2,
                                               formPictureSize / 2, formPictureSize / 2});
    // Where the form stands, beside the picture; under it when the room beside it would break
    // the description into a word a line.
    const auto description = formDescriptionLabel.lock();
    // If bubblePaddingX were 10, the text would start at 10 + 40 + 10 = 60. A 240 wide bubble then
    // leaves 240 - 60 - 10 = 170, at least 100, so the text goes beside the picture; a 160 wide
    // one leaves 90 and the text goes below it.
    const double besideLeft = bubblePaddingX + formPictureSize + bubblePaddingX;
    const bool beside = width - besideLeft - bubblePaddingX >= minimumDescriptionWidth;
    const double descriptionLeft = beside ? besideLeft : bubblePaddingX;
    const double descriptionTop = beside ? formTop : formTop + formPictureSize + bubblePaddingY;
    const double descriptionWidth = std::max(0.0, width - descriptionLeft - bubblePaddingX);
    const double fitting = description ? description->sizeThatFits({descriptionWidth, 0}).height : 0;
    // Beside the picture, a short text still takes the picture's full height, so the separator
    // clears both. Below it, descriptionTop is already past the picture and the text's own height
    // is enough.
    const double descriptionHeight = beside ? std::max(formPictureSize, fitting) : fitting;
    inside.put(description, Rect{descriptionLeft, descriptionTop, descriptionWidth, descriptionHeight});

    const double separatorTop = descriptionTop + descriptionHeight + bubblePaddingY;
    inside.put(seperatorView.lock(), Rect{0, separatorTop, width, 1});
    // The constraint's constant is the record of whether the strip is folded: 0 or 40, as
    // toggleFillInArea left it. Without the constraint the strip counts as open.
    const auto strip = fillInFormWrapperHeightConstraint.lock();
    const double stripHeight = strip ? strip->constant() : FILL_FORM_AREA_HEIGHT;
    inside.put(formWrapperView.lock(), Rect{0, separatorTop + 1, width, stripHeight});
    // Button and loader are subviews of the strip, so their origins are relative to it. The button
    // keeps its full height even when the strip is folded, and the strip's clipping hides it.
    inside.put(fillFormButton.lock(), Rect{0, 0, width, FILL_FORM_AREA_HEIGHT});
    if (auto loader = formLoaderImageView.lock()) {
        // The loader keeps its own size and is centred. For 22 by 22 in a 240 by 40 strip that is
        // (240 - 22) / 2 = 109 and (40 - 22) / 2 = 9, the frame it also has in buildPrototype.
        const auto size = loader->frame().size;
        inside.put(loader, Rect{(width - size.width) / 2, (FILL_FORM_AREA_HEIGHT - size.height) / 2, size.width, size.height});
    }
    inside.size = {width, separatorTop + 1 + stripHeight};
    return inside;
}

void RemoteMessageSecureFormTableViewCell::buildPrototype() {
    // Must come first: it creates the bubble the form views are added to, and it assigns
    // prototypeViews_ as a whole, which would discard anything appended earlier.
    RemoteMessageTableViewCell::buildPrototype();
    setFrame(Rect{0, 0, 320, 200});
    auto bubbleView = bubble.lock();
    bubbleView->setFrame(Rect{48, 5, 240, 170});
    auto imageWrapper = View::make(Rect{10, 50, 40, 40});
    auto picture = ImageView::make();
    picture->setFrame(Rect{0, 0, 40, 40});
    imageWrapper->addSubview(picture);
    auto stateIcon = ImageView::make();
    stateIcon->setFrame(Rect{30, 80, 20, 20});
    auto description = platform::ui::Label::make();
    description->setFrame(Rect{60, 50, 170, 40});
    // Zero lines means no limit, so the description can wrap and arrangeBubble can give it the
    // height it needs.
    description->setNumberOfLines(0);
    auto separator = View::make(Rect{0, 120, 240, 1});
    auto wrapper = View::make(Rect{0, 121, 240, FILL_FORM_AREA_HEIGHT});
    // Folded, the strip shows nothing of its button.
    wrapper->setClipsToBounds(true);
    auto button = platform::ui::Button::make();
    button->setFrame(Rect{0, 0, 240, FILL_FORM_AREA_HEIGHT});
    auto loader = ImageView::make();
    loader->setFrame(Rect{109, 9, 22, 22});
    loader->setHidden(true);
    wrapper->addSubview(button);
    wrapper->addSubview(loader);
    for (const auto& view : std::vector<std::shared_ptr<View>>{imageWrapper, stateIcon, description, separator, wrapper})
        bubbleView->addSubview(view);
    // The height constraint is what folds the strip later. The second one ties the bubble's bottom
    // to the strip's bottom, so the bubble shrinks with it.
    auto height = LayoutConstraint::make(wrapper, LayoutAttribute::height, FILL_FORM_AREA_HEIGHT);
    auto bottom = LayoutConstraint::make(bubbleView, LayoutAttribute::bottom, platform::ui::LayoutRelation::equal,
                                         wrapper, LayoutAttribute::bottom, 1, 0);
    LayoutConstraint::activate({height, bottom});
    // The button is held by the cell's own views, so a strong capture in its action would keep the
    // cell alive in a cycle. shared_from_this also requires that a shared_ptr already owns the
    // cell, which rules out calling this from the constructor.
    std::weak_ptr<RemoteMessageSecureFormTableViewCell> weakSelf =
        std::static_pointer_cast<RemoteMessageSecureFormTableViewCell>(shared_from_this());
    button->addAction(
        [weakSelf](platform::ui::Control& sender) {
            if (auto self = weakSelf.lock()) self->fillFormClicked(sender.shared_from_this());
        },
        platform::ui::ControlEventTouchUpInside);
    fillFormButton = button;
    formDescriptionLabel = description;
    formImageView = picture;
    formStateImageView = stateIcon;
    seperatorView = separator;
    formWrapperView = wrapper;
    formWrapperBottomConstraint = bottom;
    formLoaderImageView = loader;
    fillInFormWrapperHeightConstraint = height;
    formImageViewWrapper = imageWrapper;
    // The outlets set above are weak pointers; prototypeViews_ holds the views strongly.
    for (const auto& view :
         std::vector<std::shared_ptr<View>>{imageWrapper, picture, stateIcon, description, separator, wrapper, button, loader})
        prototypeViews_.push_back(view);
}

void RemoteMessageSecureFormTableViewCell::awakeFromNib() {
    RemoteMessageTableViewCell::awakeFromNib();
    if (auto loader = formLoaderImageView.lock()) {
        // Loaded as a template because the tint set next has no effect on an image drawn in its
        // original colours.
        loader->setImage(bundleImage("loader_white", Image::RenderingMode::alwaysTemplate));
        loader->setTintColor(ScreenSettings::shared().secureFormBubbleLoadingIndicatorColor);
    }
    std::weak_ptr<RemoteMessageSecureFormTableViewCell> weakSelf =
        std::static_pointer_cast<RemoteMessageSecureFormTableViewCell>(shared_from_this());
    // The centre may outlive the cell, so the handler holds it weakly and does nothing once it is
    // gone. The token is kept for the destructor; a second awakeFromNib would overwrite it and
    // leave the first observer registered.
    zemStateToken_ = NotificationCenter::defaultCenter().addObserver(
        QVNotificationName::ZEM_STATE_CHANGED, [weakSelf](const platform::foundation::Notification& notification) {
            if (auto self = weakSelf.lock()) self->zemStateDidChange(notification);
        });
}

void RemoteMessageSecureFormTableViewCell::setCellWithMessage(const std::shared_ptr<QVMessageEntity>& shown,
                                                              bool showReceipt) {
    // The base call below stores the message too, but setUI needs it before that: with the old
    // message still in place it would draw the previous form.
    message = shown;
    setUI();
    setConfigurations();
    RemoteMessageTableViewCell::setCellWithMessage(shown, showReceipt);
    const auto& config = ScreenSettings::shared();
    // Read by the base class's initBubbleShapes in place of the ordinary agent bubble's border
    // width and colour.
    customBorderWitdh = config.secureFormBubbleBorderWidth;
    customBorderColor = config.secureFormBubbleBorderColor;
    configureCellAccessibility();
}

void RemoteMessageSecureFormTableViewCell::setUI() {
    // Every fill redraws the whole form area: a reused cell never keeps the look of the
    // form it showed before, also for a message without a form or with an unknown state.
    const auto form = message ? message->form() : nullptr;
    // Clears the spinner a reused cell may still carry; the generatingToken branch turns it on
    // again if needed.
    toggleFormLoading(false);
    struct Look {
        std::optional<QVLanguagesKeys> description;
        const char* picture = nullptr;
        const char* icon = nullptr;
    };
    Look look;
    // Empty both for a missing form and for a raw value that matches no state. An empty optional
    // equals none of the states below, so look stays blank and the text and both images are
    // cleared.
    const auto state = form ? fromRaw<FormState>(form->state()) : std::nullopt;
    constexpr const char* fillIn = "pci_form";
    constexpr const char* withStatus = "pci_form_with_status";
    constexpr const char* noAccess = "pci_form_no_access_icon";
    if (state == FormState::created || state == FormState::opened) {
        look = {QVLanguagesKeys::secureFormToFillInMessage, fillIn, nullptr};
    } else if (state == FormState::generatingToken) {
        toggleFormLoading(true);
        look = {QVLanguagesKeys::secureFormToFillInMessage, fillIn, nullptr};
    } else if (state == FormState::viewed) {
        // A viewed form still invites filling in while the web view has it loaded; otherwise it is
        // shown as no longer accessible. shouldAllowFillInForm makes the same test, and the two
        // need to agree or the text would invite without a button.
        look = form && formLoadedInWebView(*form) ? Look{QVLanguagesKeys::secureFormToFillInMessage, fillIn, nullptr}
                                          : Look{QVLanguagesKeys::secureFormViewedMessage, withStatus, noAccess};
    } else if (state == FormState::expired) {
        look = {QVLanguagesKeys::secureFormExpiredMessage, withStatus, noAccess};
    } else if (state == FormState::error) {
        look = {QVLanguagesKeys::secureFormErrorMessage, withStatus, "pci_form_error_icon"};
    } else if (state == FormState::submitted) {
        look = {QVLanguagesKeys::secureFormSubmittedMessage, withStatus, "pci_form_submitted_icon"};
    }
    if (auto description = formDescriptionLabel.lock())
        description->setText(look.description ? std::optional(text(*look.description)) : std::nullopt);
    if (auto picture = formImageView.lock()) {
        // The form picture takes the tint from setConfigurations, whereas the state icon below
        // keeps its own colours.
        picture->setImage(look.picture ? bundleImage(look.picture, Image::RenderingMode::alwaysTemplate) : std::nullopt);
        picture->contentMode = platform::ui::ContentMode::scaleAspectFill;
    }
    if (auto icon = formStateImageView.lock())
        icon->setImage(look.icon ? bundleImage(look.icon, Image::RenderingMode::alwaysOriginal) : std::nullopt);
    toggleFillInArea(shouldAllowFillInForm());
}

// A form without a URL, or a cell whose callback was never set, counts as not loaded. The early
// return also matters because calling an empty std::function throws.
bool RemoteMessageSecureFormTableViewCell::formLoadedInWebView(const QVFormEntity& form) const {
    if (!form.url || !hasSecureFormAlreadyLoadedInWebView) return false;
    return hasSecureFormAlreadyLoadedInWebView(form);
}

// Decides whether the strip is open. Only created, opened and, while loaded in the web view,
// viewed forms qualify; the remaining states, including generatingToken and an unknown value, fold
// it.
bool RemoteMessageSecureFormTableViewCell::shouldAllowFillInForm() {
    const auto form = message ? message->form() : nullptr;
    if (!form) return false;
    // A closed conversation takes no form: its button would show no loader and open nothing.
    if (const auto conversation = message->ownerConversation();
        conversation && conversation->state() == QVConversationEntity::ConversationState::Close)
        return false;
    const auto state = fromRaw<FormState>(form->state());
    if (state == FormState::created || state == FormState::opened) return true;
    if (state == FormState::viewed) return formLoadedInWebView(*form);
    return false;
}

// Changes the constraint's constant and nothing else; the bubble's new height follows when
// arrangeBubble next reads it.
void RemoteMessageSecureFormTableViewCell::toggleFillInArea(bool toggle) {
    if (auto height = fillInFormWrapperHeightConstraint.lock()) height->setConstant(toggle ? FILL_FORM_AREA_HEIGHT : 0);
}

// Switches the button between its title and the spinner. Asking for the spinner without an open
// conversation takes the reset path instead, so a tap there leaves the normal title in place.
void RemoteMessageSecureFormTableViewCell::toggleFormLoading(bool toggle) {
    auto conversation = message ? message->ownerConversation() : nullptr;
    const bool open = conversation && conversation->isOpen();
    auto button = fillFormButton.lock();
    auto loader = formLoaderImageView.lock();
    if (toggle && open) {
        // The loader sits in the middle of the button, so the title is emptied to keep the two
        // from overlapping.
        if (button) button->setTitle(std::string(), ControlStateNormal);
        if (loader) {
            loader->setHidden(false);
            // The infinite repeat count means the turning ends by stopRotate, not by itself.
            ViewAdditions::rotate(*loader, loaderTurnDuration, std::numeric_limits<float>::infinity());
        }
        return;
    }
    if (button) button->setTitle(text(QVLanguagesKeys::secureFormFillFormButtonTitle), ControlStateNormal);
    if (loader) {
        loader->setHidden(true);
        // A hidden loader does not go on turning.
        ViewAdditions::stopRotate(*loader);
    }
}

// Reads the settings at every fill, so a reused cell picks up colours changed since it was last
// shown.
void RemoteMessageSecureFormTableViewCell::setConfigurations() {
    const auto& config = ScreenSettings::shared();
    if (auto button = fillFormButton.lock()) {
        button->setTitle(text(QVLanguagesKeys::secureFormFillFormButtonTitle), ControlStateNormal);
        button->setTitleColor(config.secureFormBubbleFillFormButtonTextColor, ControlStateNormal);
        button->setTitleColor(QVColor::QVGray(), ControlStateDisabled);
        button->setBackgroundColor(config.secureFormBubbleFillFormButtonBackgroundColor);
    }
    if (auto view = bubble.lock()) view->setBackgroundColor(config.secureFormBubbleBackgroundColor);
    if (auto title = label.lock()) title->setTextColor(config.secureFormBubbleTitleColor);
    if (auto description = formDescriptionLabel.lock()) description->setTextColor(config.secureFormBubbleDescriptionColor);
    if (auto picture = formImageView.lock()) picture->setTintColor(config.secureFormBubbleFormImageTintColor);
    // The separator shares the border's colour, so it looks like part of the bubble's outline.
    if (auto separator = seperatorView.lock()) separator->setBackgroundColor(config.secureFormBubbleBorderColor);
}

// Without a form there is nothing to hand over, and the cell keeps its look. If the delegate has
// gone, the loading look still appears, and the next setUI call resets it.
void RemoteMessageSecureFormTableViewCell::fillFormClicked(const std::any&) {
    const auto form = message ? message->form() : nullptr;
    if (!form) return;
    toggleFormLoading(true);
    if (auto target = secureFormDelegate.lock()) target->secureFormCellFillFormClicked(*form, *this);
}

// A notification without a "state" entry, or with one that is no integer, leaves the button as it
// was. Otherwise 8 enables it and any other number disables it, which also brings in the grey
// title set for the disabled state.
void RemoteMessageSecureFormTableViewCell::zemStateDidChange(const platform::foundation::Notification& notification) {
    const auto found = notification.userInfo.find("state");
    if (found == notification.userInfo.end()) return;
    const auto state = integerValue(found->second);
    if (!state) return;
    if (auto button = fillFormButton.lock()) button->setEnabled(*state == readyWithDataState);
}

void RemoteMessageSecureFormTableViewCell::configureCellAccessibility() {
    // The base builds the list anew for the current message, text first and then time. The
    // description and button are appended after that, so a repeated call for a message does not
    // list them twice.
    RemoteMessageTableViewCell::configureCellAccessibility();
    auto description = formDescriptionLabel.lock();
    auto button = fillFormButton.lock();
    if (accessibilityElements) {
        if (description) accessibilityElements->push_back(description);
        if (button) accessibilityElements->push_back(button);
    }
    if (button) button->setIsAccessibilityElement(true);
    if (description) description->setIsAccessibilityElement(true);
}

void RemoteMessageSecureFormTableViewCell::setFontForContentSizeChange() {
    // The base sets the ordinary bubble fonts first; the title font below has to come after it to
    // prevail. The base class calls this method from awakeFromNib and on each content size change,
    // so this override serves both.
    RemoteMessageTableViewCell::setFontForContentSizeChange();
    using platform::ui::TextStyle;
    const auto feed = QVPreferredFontType::conversationFeed;
    if (auto title = label.lock()) title->setFont(FontAdditions::qvPreferredFont(TextStyle::subheadline, feed));
    if (auto description = formDescriptionLabel.lock())
        description->setFont(FontAdditions::qvPreferredFont(TextStyle::caption1, feed));
    if (auto button = fillFormButton.lock()) {
        if (auto title = button->titleLabel()) title->setFont(FontAdditions::qvPreferredFont(TextStyle::subheadline, feed));
    }
}

}  // namespace orvanta
