/*
 * Drives the message composer as a host and a user would, and reads back its delegate calls,
 * constraints and controls. The owner keeps size and menu events in one list so that their order
 * can be compared, and the reported heights in another so that their values can. Opening or
 * closing the menu takes simulated time: the delegate hears of the toggle at once, while the
 * hidden state and the button image are checked after the frames have run. Tests that need an
 * enabled send button set the ready state first.
 */
#include "ViewsTestFixture.h"

#include "views/settings/ScreenSettings.h"
#include "platform/foundation/Text.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/menu/NSBouncyMenu.h"
#include "views/menu/NSBouncyView.h"
#include "views/menu/PhotoSharingMenu.h"

#include "support/LogCapture.h"

#include <gmock/gmock.h>

#include <utility>

namespace orvanta {
namespace {

using ::testing::ElementsAre;
using States = InputTextView::InputTextViewStates;

// A size change goes into both lists: its height into heights, and the word "size" into events,
// where it can be ordered against the menu toggles.
struct Owner : InputTextViewDelegate {
    std::vector<std::string> events;
    std::vector<std::string> sent;
    std::vector<double> heights;
    void inputTextViewSendButtonPressed(const std::string& text) override { sent.push_back(text); }
    void inputTextViewPhotosharingMenuToggled(bool shown) override {
        events.push_back(shown ? "toggled:open" : "toggled:close");
    }
    void inputTextViewPhotosharingMenuTakePhotoClicked() override { events.push_back("takePhoto"); }
    void inputTextViewPhotosharingMenuOpenGalleryClicked() override { events.push_back("gallery"); }
    bool inputTextViewShouldChangeText(platform::ui::TextView&, platform::ui::TextRange, const std::string&) override {
        return false;  // the composer ignores the answer
    }
    void inputTextViewDidEndEditing(platform::ui::TextView&) override {}
    void inputTextViewDidBeginEditing(platform::ui::TextView&) override {}
    void inputTextViewSizeDidChange(platform::ui::Size size) override {
        heights.push_back(size.height);
        events.push_back("size");
    }
};

class ComposerTest : public testing::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        composer = InputTextView::make(platform::ui::Rect(0, 0, 375, 80), true, true, "Message", false);
        owner = std::make_shared<Owner>();
        composer->delegate = owner;
    }
    // The settings object is shared and outlives the test, so the flag is put back here, which
    // also happens when a failed ASSERT ends a test early.
    void TearDown() override {
        ScreenSettings::shared().isSendMessageButtonInTextMode = true;
        ViewsTest::TearDown();
    }
    // Inserts at the selection instead of replacing, so repeated calls build the text up; the
    // tests that need a fresh start call cleanUserInput first.
    void type(const std::string& text) { composer->textView->insertText(text); }
    std::shared_ptr<InputTextView> composer;
    std::shared_ptr<Owner> owner;
};

TEST_F(ComposerTest, ButtonsFollowTheStateAndTheText) {
    // No state has been set yet, so this also pins the starting state: a new composer behaves as
    // not ready.
    type("hello");
    EXPECT_FALSE(composer->sendButton->isEnabled()) << "not ready: disabled whatever the text";
    EXPECT_FALSE(composer->cameraButton->isUserInteractionEnabled());

    struct Case {
        const char* text;
        bool sendEnabled;
    };
    // Spaces and line breaks in any mix count as no text, while one visible character is enough,
    // as in "\n.". Setting the state after the text makes the button be judged again for each
    // case.
    for (const Case& c : {Case{"", false}, Case{"   ", false}, Case{"\n\n", false}, Case{"  \n ", false},
                          Case{" a ", true}, Case{"\n.", true}}) {
        composer->textView->setText(c.text);
        composer->setState(States::ready);
        EXPECT_EQ(composer->sendButton->isEnabled(), c.sendEnabled) << '"' << c.text << '"';
        EXPECT_TRUE(composer->cameraButton->isUserInteractionEnabled());
    }
    // The text left by the last case is "\n.", which would allow sending, so the button is
    // disabled by the state alone.
    composer->setState(States::notReady);
    EXPECT_FALSE(composer->sendButton->isEnabled());
    EXPECT_FALSE(composer->cameraButton->isUserInteractionEnabled());
}

TEST_F(ComposerTest, SendButtonLooksFollowTheTextModeSetting) {
    EXPECT_FALSE(composer->sendButton->title(platform::ui::ControlStateNormal).value_or("").empty());
    ScreenSettings::shared().isSendMessageButtonInTextMode = false;
    // TearDown resets the mode flag but not this image, so the test saves it and puts it back
    // itself. The checks in between are EXPECTs, which let the test run on to that last line.
    const auto image = ScreenSettings::shared().sendButtonImage;
    ScreenSettings::shared().sendButtonImage = platform::ui::Image::filled({20, 20}, platform::ui::Color::black());
    // The settings changed after the composer was built; setting the state again makes the button
    // take them up. As the composer is not ready, the tint must be the disabled colour.
    composer->setState(States::notReady);
    EXPECT_EQ(composer->sendButton->title(platform::ui::ControlStateNormal), "");
    EXPECT_TRUE(composer->sendButton->image(platform::ui::ControlStateNormal).has_value());
    EXPECT_EQ(composer->sendButton->tintColor(), ScreenSettings::shared().sendButtonDisabledColor);
    ScreenSettings::shared().sendButtonImage = image;
}

TEST_F(ComposerTest, TextIsCutAtTwoThousandCharactersAsTheUserSeesThem) {
    using platform::foundation::Text;
    // Each unit is one character to the user but differs in size: a plain letter, a letter with a
    // combining accent, three emoji held together by joiners, and a thumb with a skin tone. In
    // UTF-8 they take 1, 3, 18 and 8 bytes, so a limit counted in bytes or code points would give
    // a different length or split a unit.
    for (const std::string& unit : {std::string("a"), std::string("e\u0301"), std::string("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
                                   std::string("\U0001F44D\U0001F3FD")}) {
        std::string text;
        for (int i = 0; i < 2500; ++i) text += unit;
        // Typing adds to what is there, so the text of the previous unit has to go first or it
        // would use up the limit.
        composer->cleanUserInput();
        type(text);
        EXPECT_EQ(Text::characterCount(composer->textView->text()), 2000);
        // The count alone would also accept the last 2000 characters; this demands the first 2000,
        // with the other 500 dropped from the end.
        EXPECT_EQ(composer->textView->text(), Text::substring(text, 0, 2000));
    }
}

TEST_F(ComposerTest, HeightStaysWithinItsBoundsAndIsReportedOnlyWhenItChanges) {
    type("one line");
    // One line may fit the height the composer already has, so having no report is accepted here;
    // a report below the minimum of 50 is not.
    EXPECT_TRUE(owner->heights.empty() || owner->heights.back() >= 50);
    // Twenty more lines need more room than the maximum, so the height must stop at 100 and the
    // text has to scroll inside it.
    for (int i = 0; i < 20; ++i) type("\nanother line");
    ASSERT_FALSE(owner->heights.empty());
    EXPECT_EQ(owner->heights.back(), 100.0);
    EXPECT_EQ(composer->backgroundColorViewHeightConstraint->constant(), 100.0);
    // Neighbouring reports must differ; the same height may come back later, but not twice in a
    // row.
    for (std::size_t i = 1; i < owner->heights.size(); ++i) EXPECT_NE(owner->heights[i], owner->heights[i - 1]);
    const auto reports = owner->heights.size();
    // At the maximum another line changes nothing the owner can see, so the number of reports
    // stays the same.
    type("\nstill more");
    EXPECT_EQ(owner->heights.size(), reports);

    // Clearing drops the height from 100 to the minimum of 50, which is a change and is reported.
    composer->cleanUserInput();
    EXPECT_EQ(owner->heights.back(), 50.0);
    EXPECT_EQ(composer->heightConstraint->constant(), 50.0);
}

TEST_F(ComposerTest, SendPassesTheUntrimmedTextAndEmptiesTheComposer) {
    composer->setState(States::ready);
    // The trailing space has to survive: blank checks decide whether sending is allowed, not what
    // is sent.
    type("hello there ");
    EXPECT_TRUE(composer->placeHolderLabel->isHidden());
    composer->sendButton->simulateTap();
    EXPECT_THAT(owner->sent, ElementsAre("hello there "));
    EXPECT_EQ(composer->textView->text(), "");
    EXPECT_FALSE(composer->placeHolderLabel->isHidden());
    EXPECT_FALSE(composer->sendButton->isEnabled());
    // Looked at again after a delay, so that work finishing later cannot turn the button back on
    // over an empty field.
    advance(0.3);
    EXPECT_FALSE(composer->sendButton->isEnabled());
}

TEST_F(ComposerTest, SetTextKeepsTheWordForBlankInput) {
    // The caret is placed before the word, at location 0. Blank strings passed to this setText are
    // ignored, so it cannot be used to empty the field; cleanUserInput does that.
    composer->setText("word");
    EXPECT_EQ(composer->textView->text(), "word");
    EXPECT_EQ(composer->textView->selectedRange().location, 0);
    composer->setText("   ");
    composer->setText("");
    EXPECT_EQ(composer->textView->text(), "word");
}

TEST_F(ComposerTest, HiddenSendButtonLeavesTheBarAndComesBackWithTheNibConstants) {
    // Both constants are read before the button is hidden, since hiding overwrites them and
    // showing it must bring back exactly these values.
    const double leading = composer->sendButtonLeadingConstraint->constant();
    const double trailing = composer->sendButtonTrailingConstraint->constant();
    composer->setSendButtonEnabled(false);
    EXPECT_EQ(composer->sendButtonLeadingConstraint->constant(), 8.0);
    // The negative constant pushes the button out past the trailing edge by its own width plus the
    // old margin: a width of 40 and a margin of 8 would give -48. That is why its left edge must
    // lie at or beyond the composer's width.
    EXPECT_EQ(composer->sendButtonTrailingConstraint->constant(),
              -(composer->sendButtonWidthConstraint->constant() + trailing));
    // A button outside the bar must not be a stop for a screen reader either.
    EXPECT_FALSE(composer->sendButton->isAccessibilityElement());
    EXPECT_GE(composer->sendButton->frame().minX(), composer->bounds().size.width);
    composer->setSendButtonEnabled(true);
    EXPECT_EQ(composer->sendButtonLeadingConstraint->constant(), leading);
    EXPECT_EQ(composer->sendButtonTrailingConstraint->constant(), trailing);
    EXPECT_TRUE(composer->sendButton->isAccessibilityElement());
}

TEST_F(ComposerTest, CameraButtonOpensAndClosesTheMenuAndResizesTheComposer) {
    composer->setState(States::ready);
    const auto& panel = composer->bouncyMenu->bouncyView;
    const double panelHeight = panel->frame().size.height;
    composer->cameraButtonPressed();
    EXPECT_THAT(owner->events, ElementsAre("size", "toggled:open"));
    // The new height is reported when the toggle starts, before any frame has run. It is the
    // panel's height plus the minimum text height of 50, less the offset by which the container
    // lets the two overlap.
    EXPECT_EQ(owner->heights.back(), panelHeight + 50 - composer->bouncyMenu->overallOffset);

    composer->cameraButtonPressed();  // still moving: refused
    EXPECT_THAT(owner->events, ElementsAre("size", "toggled:open"));

    frames(1.0);
    EXPECT_FALSE(composer->bouncyMenu->isHidden());
    EXPECT_TRUE(composer->cameraButton->image(platform::ui::ControlStateNormal).has_value());
    EXPECT_EQ(composer->cameraButton->image(platform::ui::ControlStateNormal)->name(), "menuClose");
    ASSERT_TRUE(composer->accessibilityElements);
    // With the menu open, its gallery button comes first for a screen reader; after closing, the
    // list is back to three elements.
    EXPECT_EQ(composer->accessibilityElements->front(), composer->photoSharingMenu->openGalleryButton);

    owner->events.clear();
    composer->cameraButtonPressed();
    EXPECT_THAT(owner->events, ElementsAre("size", "toggled:close"));
    EXPECT_EQ(owner->heights.back(), 50.0);
    frames(1.0);
    EXPECT_TRUE(composer->bouncyMenu->isHidden());
    EXPECT_EQ(composer->cameraButton->image(platform::ui::ControlStateNormal)->name(), "Camera");
    EXPECT_EQ(composer->accessibilityElements->size(), 3u);
}

TEST_F(ComposerTest, TypingClosesAnOpenMenuButDeletingInAnEmptyFieldDoesNot) {
    // The state is still not ready here. Calling the handler directly gets round the disabled
    // camera button, and the menu opens all the same.
    composer->cameraButtonPressed();
    frames(1.0);
    owner->events.clear();
    // Deleting in an empty field changes no text, so it must not count as typing and the menu
    // stays open.
    composer->textView->deleteBackward();
    EXPECT_TRUE(owner->events.empty());
    type("x");
    // Closing also reports a size, so the check looks for the toggle among the events and does not
    // compare the whole list.
    EXPECT_THAT(owner->events, ::testing::Contains("toggled:close"));
    frames(1.0);
    EXPECT_TRUE(composer->bouncyMenu->isHidden());
}

// A menu button closes the menu first and then asks the owner, once. A tap while the menu still
// moves (its buttons pop in before the panel rests) is kept until the menu rests, never dropped;
// of several taps meanwhile the newest is the one asked.
TEST_F(ComposerTest, MenuButtonsCloseTheMenuFirstAndATapWhileItMovesWaitsForItToRest) {
    composer->setState(States::ready);
    // Times are counted from the opening of the menu, not from the previous tap, and must rise
    // within a case because the loop waits for the difference between them.
    struct Tap {
        double at;  // seconds after the camera button opened the menu
        bool gallery;
    };
    struct Case {
        const char* name;
        std::vector<Tap> taps;
        const char* asked;
    };
    // The times cover both motions. In "twice while moving" the photo tap at 0.1 is replaced by
    // the gallery tap at 0.2; in "again while it closes" the tap at 0.6 starts the closing and the
    // one at 0.7 arrives during it. The newest tap wins in both.
    const Case cases[] = {
        {"at once", {{0.0, true}}, "gallery"},
        {"while the buttons pop in", {{0.17, true}}, "gallery"},
        {"just before the rest", {{0.38, true}}, "gallery"},
        {"at rest", {{0.6, true}}, "gallery"},
        {"twice while moving", {{0.1, false}, {0.2, true}}, "gallery"},
        {"again while it closes", {{0.6, false}, {0.7, true}}, "gallery"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one composer, so each depends on the one before having left the menu
        // closed.
        ASSERT_TRUE(composer->bouncyMenu->isHidden());
        composer->cameraButtonPressed();
        double now = 0;
        for (const auto& tap : c.taps) {
            frames(tap.at - now);
            now = tap.at;
            owner->events.clear();
            const auto& button =
                tap.gallery ? composer->photoSharingMenu->openGalleryButton : composer->photoSharingMenu->takePhotoButton;
            // The tap itself must be accepted even while the menu moves; what waits is the
            // question to the owner.
            ASSERT_TRUE(button->simulateTap());
            EXPECT_THAT(owner->events, ::testing::Not(::testing::Contains(::testing::AnyOf("gallery", "takePhoto"))))
                << "the menu closes first";
        }
        std::vector<std::string> asked;
        const auto collect = [&] {
            // Taking the list and leaving it empty makes each event count once, so a second
            // question to the owner would appear as a second entry in asked.
            for (const auto& event : std::exchange(owner->events, {}))
                if (event == "gallery" || event == "takePhoto") asked.push_back(event);
        };
        bool hiddenWhenAsked = false;
        // The loop moves one sixtieth of a second at a time and stops at the first question, so
        // hiddenWhenAsked holds the menu's state from that very step and not from some later
        // moment.
        for (double t = 0; t < 2.0 && asked.empty(); t += 1.0 / 60) {
            advance(1.0 / 60);
            collect();
            hiddenWhenAsked = composer->bouncyMenu->isHidden();
        }
        // One more second gives a repeated or dropped tap's question time to turn up before the
        // answers are compared.
        frames(1.0);
        collect();
        EXPECT_EQ(asked, std::vector<std::string>{c.asked}) << "asked once, for the newest tap";
        EXPECT_TRUE(hiddenWhenAsked) << "asked once the menu has closed";
        EXPECT_TRUE(composer->bouncyMenu->isHidden());
        owner->events.clear();
    }
}

TEST_F(ComposerTest, MenuPopsItsElementsInWithTheirDelays) {
    auto menu = composer->photoSharingMenu;
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isHidden());
    // A corner radius of half the width makes the button round.
    EXPECT_EQ(menu->takePhotoButton->layer()->cornerRadius(), menu->takePhotoButton->frame().size.width / 2);
    menu->animateOut();
    menu->animateIn();
    EXPECT_FALSE(menu->isHidden());
    const std::shared_ptr<platform::ui::View> order[] = {menu->openGalleryButton, menu->takePhotoButton,
                                                          menu->openGalleryLabel, menu->takePhotoLabel};
    // Each element stays tiny until its own delay has passed.
    const double delays[] = {0.0, 0.15, 0.28, 0.41};
    // The first element has no delay, so checking starts with the second. For the third, the clock
    // stands at 0.15; advancing 0.12 brings it to 0.27, just short of its delay of 0.28, and the
    // last 0.01 reaches it.
    for (int i = 1; i < 4; ++i) {
        advance(delays[i] - delays[i - 1] - 0.01);
        // The presentation layer gives the value on screen during the animation, while the
        // element's own transform can already hold the final one.
        EXPECT_LT(order[i]->layer()->presentation()->transform().a, 0.05) << i;
        advance(0.01);
    }
    advance(1.0);
    for (const auto& element : order) {
        EXPECT_EQ(element->alpha(), 1.0);
        EXPECT_EQ(element->transform().a, 1.0);
    }
}

// A builder that answers as the test says.
struct FakeBuilder : LinkPreviewBuilding {
    // Counts how often the composer asks for building to stop; text changes are ignored, as the
    // test hands over its previews itself.
    int stops = 0;
    void inputTextViewDidChange(const std::string&) override {}
    void stopBuilding() override { ++stops; }
};

struct Strip : LinkPreviewStripView {
    using LinkPreviewStripView::LinkPreviewStripView;
};

TEST_F(ComposerTest, ANewLinkPreviewResetsTheStripAndALateImageOfTheOldOneIsDropped) {
    // Registered before the composer is made, since that is when the strip is loaded. Its height
    // of 60 is where the constraint of -60 and the composer height of 60 + 50 = 110 below come
    // from.
    platform::ui::Nib::registerNib(
        "LinkPreviewRealTimeView",
        [](const std::shared_ptr<platform::ui::Responder>&) -> platform::ui::Nib::Objects {
            auto strip = std::make_shared<Strip>(platform::ui::Rect(0, 0, 375, 60));
            strip->titleLabel = platform::ui::Label::make();
            strip->descriptionLabel = platform::ui::Label::make();
            strip->imageView = platform::ui::ImageView::make();
            return {strip};
        },
        bundleIdentifier);
    auto builder = std::make_shared<FakeBuilder>();
    InputTextView::setLinkPreviewBuilderFactory([builder] { return builder; });
    auto c = InputTextView::make(platform::ui::Rect(0, 0, 375, 80), true, true, "Message", true);
    // The factory is static, so it is emptied as soon as this composer has its builder; composers
    // made later must not share it.
    InputTextView::setLinkPreviewBuilderFactory({});
    c->delegate = owner;
    ASSERT_TRUE(c->linkPreviewLoadedFromXibRealTimeView);
    const auto& strip = *c->linkPreviewLoadedFromXibRealTimeView;

    auto logs = testing::LogCapture::shared();
    // Lines logged while the composer was being built do not belong to what is checked below.
    logs->clear();
    auto first = std::make_shared<RealTimeLinkPreview>();
    first->url = "https://a.example";
    first->title = "A";
    first->description = "About A";
    c->linkPreviewDataRecieved(first, true);
    EXPECT_EQ(c->linkPreviewRealTimeViewTopConstraint->constant(), -60.0);
    EXPECT_EQ(owner->heights.back(), 60.0 + 50.0);
    // Keeping a copy of the first preview's callback lets the test run it after the second preview
    // has taken the strip over.
    auto firstImage = first->imageDownloadCompleted;

    auto second = std::make_shared<RealTimeLinkPreview>();
    second->url = "https://b.example";
    second->title = "B";
    // The second preview has no description, so "About A" must be cleared and not merely left
    // alone.
    c->linkPreviewDataRecieved(second, true);
    EXPECT_EQ(strip.titleLabel->text(), "B");
    EXPECT_EQ(strip.descriptionLabel->text().value_or(""), "") << "nothing of the first page stays";

    firstImage(platform::ui::Image::filled({10, 10}, platform::ui::Color::black()));
    EXPECT_FALSE(strip.imageView->image()) << "the first page's image arrives late";
    // The current preview's image does arrive, which shows that the first one was turned away for
    // being out of date.
    second->imageDownloadCompleted(platform::ui::Image::filled({10, 10}, platform::ui::Color::black()));
    EXPECT_TRUE(strip.imageView->image());

    // Shown and closed several times: the strip is among the elements at most once.
    c->linkPreviewDataRecieved(second, false);
    c->closeLinkPreviewView();
    c->linkPreviewDataRecieved(second, false);
    const auto& elements = *c->accessibilityElements;
    EXPECT_EQ(std::count(elements.begin(), elements.end(), c->linkPreviewLoadedFromXibRealTimeView), 1);
    EXPECT_GT(builder->stops, 0);
    // The address is what the user is typing: the log has its length only.
    EXPECT_TRUE(logs->hasPrefix(LogLevel::TRACE, "link preview shown"));
    // Both addresses contain this word, so one search covers the two previews.
    EXPECT_FALSE(logs->mentions("example")) << "at any level";
}

}  // namespace
}  // namespace orvanta
