/*
 * Checks the message cell that invites the user to fill in a form, by giving it messages whose
 * forms are in different states and reading back its labels, pictures, loader and fill-in strip.
 * What the cell shows depends on the form's state, on whether the conversation is open, and on
 * whether the web view already holds the form. The strip's height carries the main result: 40 when
 * the form is offered and 0 when it is folded away. One cell is reused within a test, so many
 * checks also prove that nothing remains from the message before. Other tests cover taps,
 * connection notifications, layout at several widths and accessibility.
 */
#include "cells/RemoteMessageSecureFormTableViewCell.h"

#include "CellsTestFixture.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/uikit/ViewAdditions.h"
#include "persistence/entities/QVFormEntity.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::ControlStateNormal;
using platform::ui::Image;

// Keeps plain addresses of the forms handed over, used to compare identity; the test must hold the
// message for as long as it compares them.
struct FormTaps : RemoteMessageSecureFormTableViewCellDelegate {
    std::vector<QVFormEntity*> forms;
    void secureFormCellFillFormClicked(QVFormEntity& form, RemoteMessageSecureFormTableViewCell&) override {
        forms.push_back(&form);
    }
};

// Expected wording is looked up by key, so the tests do not depend on the text of a particular
// language.
std::string text(QVLanguagesKeys key) { return LanguagesManager::localizedStringForKey(key); }

class SecureFormCellTest : public CellsTest {
protected:
    void SetUp() override {
        CellsTest::SetUp();
        // The picture names that pictures() compares must be available before any message is
        // shown.
        for (const char* name : {"remoteUserAvatarIcon", "loader_white", "pci_form", "pci_form_with_status",
                                 "pci_form_no_access_icon", "pci_form_error_icon", "pci_form_submitted_icon"})
            availableImages.insert(name);
        cell = RemoteMessageSecureFormTableViewCell::make<RemoteMessageSecureFormTableViewCell>("remoteUserSecureForm");
        conversation = makeConversation("brand");
        // Open is the starting point for each test, since a closed conversation withholds the
        // fill-in strip; tests about closing change the state themselves.
        conversation->setState(QVConversationEntity::ConversationState::Open);
    }
    void TearDown() override {
        // The cell is released before the base fixture takes down what the cell was built on.
        cell.reset();
        CellsTest::TearDown();
    }
    // Builds a new message and form on each call, tied to whatever the conversation member holds
    // at that moment. A state of nullopt leaves the form without a state, which is not the same as
    // a message without a form.
    std::shared_ptr<QVMessageEntity> invitation(const std::optional<std::string>& state, bool withUrl = false) {
        auto made = message("remoteUserSecureForm", std::nullopt);
        made->setContent("Please fill in the form");
        made->setOwnerConversation(conversation);
        auto form = DataManager::instance().createObject<QVFormEntity>(true);
        form->setFormID("form-1");
        form->setState(state);
        // The page address is left out unless asked for, because a viewed form can be offered
        // again only when it has one.
        if (withUrl) form->url = "https://forms.example/form-1";
        made->setForm(form);
        return made;
    }
    // Names of the picture and the icon, "" for none.
    std::pair<std::string, std::string> pictures() const {
        // The cell's parts are reached through lock(), so these helpers work only while the cell
        // is alive.
        const auto& picture = cell->formImageView.lock()->image();
        const auto& icon = cell->formStateImageView.lock()->image();
        return {picture ? picture->name() : "", icon ? icon->name() : ""};
    }
    double fillAreaHeight() const { return cell->fillInFormWrapperHeightConstraint.lock()->constant(); }
    // True only for a loader that can be seen and is turning, which is what the user would notice.
    bool loaderSpins() const {
        auto loader = cell->formLoaderImageView.lock();
        return !loader->isHidden() && loader->layer()->animation(ViewAdditions::rotationAnimationKey) != nullptr;
    }
    // Ignores visibility, so it can catch a hidden loader that is still animating; loaderSpins()
    // would report false for that just as for a stopped one.
    bool loaderTurning() const {
        return cell->formLoaderImageView.lock()->layer()->animation(ViewAdditions::rotationAnimationKey) != nullptr;
    }
    // A missing title and an empty one both read as "", the form the title takes during loading.
    std::string buttonTitle() const { return cell->fillFormButton.lock()->title(ControlStateNormal).value_or(""); }

    std::shared_ptr<FormTaps> taps = std::make_shared<FormTaps>();
    std::shared_ptr<QVConversationEntity> conversation;
    std::shared_ptr<RemoteMessageSecureFormTableViewCell> cell;
};

// The form area of each state; the fill-in area is offered for a form to fill in, with a
// delegate or without one.
TEST_F(SecureFormCellTest, FormStateTable) {
    // What one state should show: a description of nullopt means the label has no text, and ""
    // means no picture or no icon.
    struct Row {
        std::optional<std::string> state;
        std::optional<QVLanguagesKeys> description;
        const char* picture;
        const char* icon;
        bool fillable;
    };
    using K = QVLanguagesKeys;
    // GENERATING_TOKEN looks like a form to fill in but offers no button. VIEWED is not offered
    // here because these forms have no page. The lower-case "created" must count as unknown, so
    // state names are matched with their case.
    const Row rows[] = {
        {"CREATED", K::secureFormToFillInMessage, "pci_form", "", true},
        {"OPENED", K::secureFormToFillInMessage, "pci_form", "", true},
        {"GENERATING_TOKEN", K::secureFormToFillInMessage, "pci_form", "", false},
        {"VIEWED", K::secureFormViewedMessage, "pci_form_with_status", "pci_form_no_access_icon", false},
        {"EXPIRED", K::secureFormExpiredMessage, "pci_form_with_status", "pci_form_no_access_icon", false},
        {"ERROR", K::secureFormErrorMessage, "pci_form_with_status", "pci_form_error_icon", false},
        {"SUBMITTED", K::secureFormSubmittedMessage, "pci_form_with_status", "pci_form_submitted_icon", false},
        {"created", std::nullopt, "", "", false},
        {std::nullopt, std::nullopt, "", "", false},
    };
    // The same cell runs through all rows twice, so each row also checks the cleaning up after the
    // one before. For example, "created" follows SUBMITTED and must lose its description, picture
    // and icon.
    for (const bool withDelegate : {false, true}) {
        cell->secureFormDelegate = withDelegate ? taps : std::shared_ptr<FormTaps>();
        for (const auto& row : rows) {
            SCOPED_TRACE(row.state.value_or("<none>") + (withDelegate ? " with a delegate" : ""));
            cell->setCellWithMessage(invitation(row.state), true);
            EXPECT_EQ(cell->formDescriptionLabel.lock()->text(),
                      row.description ? std::optional(text(*row.description)) : std::nullopt);
            EXPECT_EQ(pictures(), std::make_pair(std::string(row.picture), std::string(row.icon)));
            EXPECT_EQ(fillAreaHeight(), row.fillable ? 40 : 0);
            EXPECT_EQ(buttonTitle(), text(K::secureFormFillFormButtonTitle));
            // Rows without a picture stop here, as there is no image whose rendering mode could be
            // read.
            if (!row.picture[0]) continue;
            EXPECT_EQ(cell->formImageView.lock()->image()->renderingMode(), Image::RenderingMode::alwaysTemplate);
        }
    }
}

// Once its conversation is closed, a form is no longer offered to fill in, whatever its state: its
// button would neither load nor open anything.
TEST_F(SecureFormCellTest, AClosedConversationOffersNoFormToFillIn) {
    // With this answer and a page address, even VIEWED is offered while the conversation is open,
    // so all three states start at 40 and the drop to 0 can only come from closing.
    cell->hasSecureFormAlreadyLoadedInWebView = [](const QVFormEntity&) { return true; };
    for (const char* state : {"CREATED", "OPENED", "VIEWED"}) {
        SCOPED_TRACE(state);
        // The previous round closed its conversation, so each state gets a new one, set before
        // invitation() reads the member.
        conversation = makeConversation(std::string("brand-") + state);
        conversation->setState(QVConversationEntity::ConversationState::Open);
        auto shown = invitation(std::string(state), true);
        cell->setCellWithMessage(shown, true);
        EXPECT_EQ(fillAreaHeight(), 40);
        conversation->setState(QVConversationEntity::ConversationState::Close);
        // The same message is set again, because the cell takes up the conversation's new state
        // when it is given a message.
        cell->setCellWithMessage(shown, true);
        EXPECT_EQ(fillAreaHeight(), 0);
    }
}

// Laid out at the widths of small and large screens, the bubble stays on the row and the form's
// title, picture, state and strip stay inside the bubble; a folded strip shows nothing of its button.
TEST_F(SecureFormCellTest, TheFormAreaStaysInsideItsBubbleAtEveryWidth) {
    using platform::ui::Rect;
    using platform::ui::View;
    // One state with the strip open and one with it folded, so both heights of the bubble are laid
    // out.
    for (const char* state : {"CREATED", "SUBMITTED"}) {
        const bool offered = std::string(state) == "CREATED";
        cell->setCellWithMessage(invitation(state), false);
        for (const double width : {240.0, 320.0, 414.0}) {
            SCOPED_TRACE(std::to_string(width) + " " + state);
            // The height is the one the cell itself asks for at this width; the layout pass must
            // follow before any frame is read.
            cell->setFrame(Rect{0, 0, width, cell->sizeThatFits({width, 0}).height});
            cell->layoutIfNeeded();
            auto bubble = cell->bubble.lock();
            // Frames are relative to their parent view, so the bubble is converted to the cell's
            // coordinates before it is compared with the row.
            const Rect inRow = bubble->convertRectTo(bubble->bounds(), cell.get());
            EXPECT_LE(inRow.maxX(), width);
            EXPECT_LE(inRow.maxY(), cell->frame().height());
            const std::vector<std::shared_ptr<View>> parts{cell->label.lock(), cell->formImageViewWrapper.lock(),
                                                           cell->formStateImageView.lock(), cell->formDescriptionLabel.lock(),
                                                           cell->formWrapperView.lock()};
            for (const auto& part : parts) {
                const Rect inBubble = part->convertRectTo(part->bounds(), bubble.get());
                // A folded strip has no height and still lies inside.
                const Rect room = bubble->bounds();
                // Touching an edge still counts as inside, which a part that fills the bubble's
                // width or a strip of height 0 needs.
                EXPECT_TRUE(inBubble.minX() >= room.minX() && inBubble.maxX() <= room.maxX() &&
                            inBubble.minY() >= room.minY() && inBubble.maxY() <= room.maxY())
                    << inBubble.minX() << "," << inBubble.minY() << " " << inBubble.width() << "x" << inBubble.height();
            }
            // The title and the description each show whole on lines of their own width, the
            // description on lines wide enough for more than a word.
            auto description = cell->formDescriptionLabel.lock();
            // Asks how tall the text would be at the width it was given; a frame lower than that
            // would cut off lines.
            EXPECT_GE(description->frame().height(), description->sizeThatFits({description->frame().width(), 0}).height);
            EXPECT_GE(description->frame().width(), RemoteMessageSecureFormTableViewCell::minimumDescriptionWidth);
            auto strip = cell->formWrapperView.lock();
            EXPECT_EQ(strip->frame().height(), offered ? RemoteMessageSecureFormTableViewCell::FILL_FORM_AREA_HEIGHT : 0);
            // Clipping matters most at height 0: without it the button would still be drawn
            // outside the folded strip.
            EXPECT_TRUE(strip->clipsToBounds());
        }
    }
}

// VIEWED normally refuses the form, but one still loaded in the web view can be opened again and
// then looks like a form not yet filled in.
TEST_F(SecureFormCellTest, ViewedOffersTheFormOnlyWhileTheWebViewHoldsIt) {
    cell->secureFormDelegate = taps;
    cell->hasSecureFormAlreadyLoadedInWebView = [](const QVFormEntity&) { return true; };
    cell->setCellWithMessage(invitation("VIEWED", true), true);
    EXPECT_EQ(fillAreaHeight(), 40);
    // The plain picture without an icon, the same pair the state table expects for CREATED.
    EXPECT_EQ(pictures(), std::make_pair(std::string("pci_form"), std::string()));
    // Without a page the web view cannot hold the form, whatever it answers.
    cell->setCellWithMessage(invitation("VIEWED", false), true);
    EXPECT_EQ(fillAreaHeight(), 0);
    EXPECT_EQ(cell->formDescriptionLabel.lock()->text(), text(QVLanguagesKeys::secureFormViewedMessage));
}

// A tap puts the cell in its loading look (in an open conversation) and hands the form to the
// delegate when there is one; without one the look is all that changes.
TEST_F(SecureFormCellTest, ATapShowsTheLoadingLookAndHandsTheFormToADelegate) {
    auto shown = invitation("CREATED");
    cell->setCellWithMessage(shown, true);
    EXPECT_TRUE(cell->fillFormButton.lock()->simulateTap());
    EXPECT_TRUE(loaderSpins());
    EXPECT_EQ(buttonTitle(), "");
    // The tap changes only the look of the cell; the stored state stays CREATED, so setting the
    // message again brings back the normal button.
    EXPECT_EQ(shown->form()->state(), "CREATED");

    cell->secureFormDelegate = taps;
    cell->setCellWithMessage(shown, true);
    EXPECT_FALSE(loaderSpins());
    EXPECT_TRUE(cell->fillFormButton.lock()->simulateTap());
    EXPECT_TRUE(loaderSpins());
    ASSERT_EQ(taps->forms.size(), 1u);
    // The delegate must receive the message's own form object, not an equal copy.
    EXPECT_EQ(taps->forms[0], shown->form().get());

    conversation->setState(QVConversationEntity::ConversationState::Close);
    cell->setCellWithMessage(shown, true);
    // Called directly because the strip is folded in a closed conversation. The loading look stays
    // off, yet the delegate is still told, which makes the count 2.
    cell->fillFormClicked({});
    EXPECT_FALSE(loaderSpins());
    EXPECT_EQ(buttonTitle(), text(QVLanguagesKeys::secureFormFillFormButtonTitle));
    EXPECT_EQ(taps->forms.size(), 2u);
}

TEST_F(SecureFormCellTest, GeneratingTokenSpinsInAnOpenConversationAndAHiddenLoaderStopsTurning) {
    // The loader belongs to the state here and not to a tap, so it turns although the strip is
    // folded, and the button keeps its title.
    cell->setCellWithMessage(invitation("GENERATING_TOKEN"), true);
    EXPECT_TRUE(loaderSpins());
    EXPECT_EQ(fillAreaHeight(), 0);
    EXPECT_EQ(buttonTitle(), text(QVLanguagesKeys::secureFormFillFormButtonTitle));

    // Moves the spinning cell on to a finished form: the animation has to be removed too, not just
    // hidden.
    cell->setCellWithMessage(invitation("SUBMITTED"), true);
    EXPECT_TRUE(cell->formLoaderImageView.lock()->isHidden());
    EXPECT_FALSE(loaderTurning());

    // The state alone is not enough: the same GENERATING_TOKEN form shows no loader once its
    // conversation is closed.
    conversation->setState(QVConversationEntity::ConversationState::Close);
    cell->setCellWithMessage(invitation("GENERATING_TOKEN"), true);
    EXPECT_TRUE(cell->formLoaderImageView.lock()->isHidden());
    EXPECT_FALSE(loaderTurning());
}

// A reused cell shows nothing of the form it showed before.
TEST_F(SecureFormCellTest, AMessageWithoutAFormClearsTheFormArea) {
    // An expired form fills the description, the picture and the icon, so each of them has
    // something to lose.
    cell->setCellWithMessage(invitation("EXPIRED"), true);
    auto bare = message("remoteUserSecureForm", std::nullopt);
    bare->setContent("Title only");
    cell->setCellWithMessage(bare, true);
    EXPECT_EQ(pictures(), std::make_pair(std::string(), std::string()));
    EXPECT_FALSE(cell->formDescriptionLabel.lock()->text());
    EXPECT_EQ(fillAreaHeight(), 0);
    EXPECT_EQ(cell->label.lock()->text(), "Title only");
    EXPECT_EQ(buttonTitle(), text(QVLanguagesKeys::secureFormFillFormButtonTitle));
}

TEST_F(SecureFormCellTest, ConnectionStateEnablesTheButtonOnlyForAnIntegerEight) {
    // Notifications go through the process-wide center, and the checks follow each post directly,
    // so the cell must have reacted by the time post returns. No message has been set on the cell
    // at this point.
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto button = cell->fillFormButton.lock();
    const auto post = [&](std::map<std::string, std::any> info) {
        center.post({QVNotificationName::ZEM_STATE_CHANGED, {}, std::move(info)});
    };
    post({{"state", 7}});
    EXPECT_FALSE(button->isEnabled());
    post({{"state", 8}});
    EXPECT_TRUE(button->isEnabled());
    // Comes right after the 8 that enabled the button, so the change to disabled can be seen with
    // a long value too.
    post({{"state", 7L}});
    EXPECT_FALSE(button->isEnabled());
    // The button is already disabled, so these two posts show that neither the text "8" nor a
    // missing state enables it.
    post({{"state", std::string("8")}});
    post({});
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(SecureFormCellTest, ColoursAndSpokenElements) {
    const auto& config = ScreenSettings::shared();
    cell->setCellWithMessage(invitation("CREATED"), true);
    // The border goes through the custom width and colour fields, so the form bubble is outlined
    // from its own settings.
    EXPECT_EQ(cell->customBorderWitdh, config.secureFormBubbleBorderWidth);
    EXPECT_EQ(cell->customBorderColor, config.secureFormBubbleBorderColor);
    EXPECT_EQ(cell->bubble.lock()->backgroundColor(), config.secureFormBubbleBackgroundColor);
    EXPECT_EQ(cell->seperatorView.lock()->backgroundColor(), config.secureFormBubbleBorderColor);
    cell->configureCellAccessibility();
    // Configured twice on purpose: the list must be built anew, giving the same four elements and
    // not eight.
    cell->configureCellAccessibility();
    const std::vector<std::shared_ptr<platform::ui::View>> expected = {
        cell->label.lock(), cell->timeStampLabel.lock(), cell->formDescriptionLabel.lock(), cell->fillFormButton.lock()};
    EXPECT_EQ(*cell->accessibilityElements, expected);
}

}  // namespace
}  // namespace orvanta::testing
