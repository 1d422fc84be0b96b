/*
 * Follows typed text through the link-preview builder to the composer's preview strip, with the
 * service replaced by one that the test answers by hand. The builder tests feed it text, then let
 * the service answer or fail, and look at what the recording composer was told. A further test
 * checks the strip view by itself, and another joins text view, builder and strip in a real input
 * bar. The last test uses the real service to turn a manager's preview into the strip's own. The
 * tests change process-wide settings and the installed service, so the fixture puts these back
 * after each one.
 */
#include "cells/realtime/LinkPreviewManagerService.h"
#include "cells/realtime/LinkPreviewRealTimeView.h"
#include "linkpreview/QVLinkPreview.h"
#include "cells/realtime/QVRealTimeLinkPreviewBuilder.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/settings/CoreSettings.h"
#include "foundation/uikit/FontAdditions.h"
#include "foundation/uikit/ViewAdditions.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "support/LogCapture.h"
#include "views/ViewsTestFixture.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/settings/ScreenSettings.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::Image;

// The link-preview service as the test drives it: the current preview's link is answered at
// once; any other link waits until the test answers it.
struct FakeService : RealTimeLinkPreviewService {
    // Links that had to wait, in order; a link answered from the current preview is not added, so
    // the size tells whether the service was really asked.
    std::vector<std::string> requests;
    // There is one slot for each callback, so a second waiting request replaces the first, and
    // only the newest link can be answered or failed.
    Completion pendingCompletion;
    Failure pendingFailure;
    std::shared_ptr<RealTimeLinkPreview> current;
    void getRealTimeLinkPreviewData(const std::string& url, Completion completion, Failure failure) override {
        // The completion runs before this call returns, and its false flag marks a link that is
        // not new.
        if (current && current->url == url) {
            completion(current, false);
            return;
        }
        requests.push_back(url);
        pendingCompletion = std::move(completion);
        pendingFailure = std::move(failure);
    }
    void answer(const std::string& title) {
        current = std::make_shared<RealTimeLinkPreview>();
        current->url = requests.back();
        current->title = title;
        current->description = "About " + title;
        // Moved out before it is called, so a request made from inside the completion could fill
        // the slot again without disturbing the function being run.
        auto completion = std::move(pendingCompletion);
        pendingFailure = nullptr;
        completion(current, true);
    }
    // Clears the current preview as well, so after a failure even the link that was current has to
    // be requested again.
    void fail() {
        current.reset();
        auto failure = std::move(pendingFailure);
        pendingCompletion = nullptr;
        failure(platform::foundation::Error("LinkPreviewManager", 5602));
    }
};

// Records both outcomes the builder can report: each preview with its new-link flag, and a count
// of the times there was none.
struct Composer : LinkPreviewBuildingDelegate {
    std::vector<std::pair<std::shared_ptr<RealTimeLinkPreview>, bool>> previews;
    int none = 0;
    void linkPreviewDataRecieved(const std::shared_ptr<RealTimeLinkPreview>& preview, bool isNewURL) override {
        previews.push_back({preview, isNewURL});
    }
    void noLinkPreviewData() override { ++none; }
};

class RealTimeBuilderTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        // The log capture is shared between tests, so it is emptied here; the exact count of
        // warnings expected later depends on starting from zero.
        logs = LogCapture::shared();
        logs->clear();
        builder = std::make_shared<QVRealTimeLinkPreviewBuilder>(service);
        builder->delegate = composer;
    }
    // Undoes what single tests change for the whole process: the preview switch, the border width
    // and the installed service. Without this, later tests would depend on the order in which they
    // run.
    void TearDown() override {
        CoreSettings::shared().enableLinkPreview = true;
        ScreenSettings::shared().reset();
        QVRealTimeLinkPreviewBuilder::install(nullptr);
        logs->clear();
        ViewsTest::TearDown();
    }
    // These two are created with the fixture object, before SetUp runs, so the builder can be
    // given both of them there.
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    std::shared_ptr<Composer> composer = std::make_shared<Composer>();
    std::shared_ptr<QVRealTimeLinkPreviewBuilder> builder;
    std::shared_ptr<LogCapture> logs;
};

TEST_F(RealTimeBuilderTest, FirstWebLinkIsPreviewedAndTheCurrentOneAnsweredAtOnce) {
    // The mail address comes first in the text but is passed over; only the web link may reach the
    // service.
    builder->inputTextViewDidChange("mail me@example.com or see https://example.org/a");
    ASSERT_EQ(service->requests, std::vector<std::string>{"https://example.org/a"});
    EXPECT_TRUE(composer->previews.empty());
    service->answer("A");
    ASSERT_EQ(composer->previews.size(), 1u);
    EXPECT_TRUE(composer->previews[0].second);

    // The text differs but the link is the same, so the fake answers from its current preview:
    // same object, flag false, and still one request in the list.
    builder->inputTextViewDidChange("see https://example.org/a now");
    ASSERT_EQ(composer->previews.size(), 2u);  // answered inside the call
    EXPECT_EQ(composer->previews[1].first, composer->previews[0].first);
    EXPECT_FALSE(composer->previews[1].second);
    EXPECT_EQ(service->requests.size(), 1u);

    // Each of the three texts lacks a web link and adds one to the count, which gives 3. With the
    // setting switched off, a text that does hold a link makes it 4, and the service is not asked.
    for (const auto* text : {"only me@example.com", "no link at all", ""}) builder->inputTextViewDidChange(text);
    EXPECT_EQ(composer->none, 3);
    CoreSettings::shared().enableLinkPreview = false;
    builder->inputTextViewDidChange("see https://example.org/b");
    EXPECT_EQ(composer->none, 4);
    EXPECT_EQ(service->requests.size(), 1u);
}

// Stopping holds back previews that arrive later, while a failure is still reported to the
// composer and logged.
TEST_F(RealTimeBuilderTest, StoppedBuilderDropsAnswersButNotFailures) {
    builder->inputTextViewDidChange("https://example.org/a");
    builder->stopBuilding();
    // The composer hears nothing, yet the fake now holds this link as current. That is why typing
    // it again below brings a preview without a second request.
    service->answer("A");
    EXPECT_TRUE(composer->previews.empty());

    builder->inputTextViewDidChange("https://example.org/a");  // publishing again: the current preview at once
    EXPECT_EQ(composer->previews.size(), 1u);

    // This link differs from the current one, so it waits. The failure comes after the stop and
    // still raises the count from 0 to 1.
    builder->inputTextViewDidChange("https://example.org/b");
    builder->stopBuilding();
    service->fail();
    EXPECT_EQ(composer->none, 1);
    EXPECT_EQ(logs->count(LogLevel::WARNING, "Failed to get link preview data"), 1u);

    // A missing preview reads as none; with no composer nothing happens.
    builder->inputTextViewDidChange("https://example.org/c");
    // Calls the stored completion directly rather than through answer(), which could only deliver
    // a real preview.
    service->pendingCompletion(nullptr, true);
    EXPECT_EQ(composer->none, 2);
    composer.reset();
    builder->inputTextViewDidChange("https://example.org/d");
    // Nothing is checked after this answer; the test passes if delivering it without a composer
    // does no harm.
    service->answer("D");
}

class CloseListener : public LinkPreviewStripViewDelegate {
public:
    void linkPreviewRealTimeViewCloseButtonClicked() override { ++closes; }
    int closes = 0;
};

TEST_F(RealTimeBuilderTest, StripPictureStylingAccessibilityAndClose) {
    auto& config = ScreenSettings::shared();
    // The configuration is the shared object, so this must be set before setupConfigurations reads
    // it. An unusual width shows that the border comes from the settings.
    config.urlRealTimePreviewBorderWidth = 2.5;
    auto strip = LinkPreviewRealTimeView::make();
    strip->setupConfigurations();
    EXPECT_EQ(strip->titleLabel->textColor(), config.urlRealTimePreviewTitleTextColor);
    EXPECT_EQ(strip->descriptionLabel->textColor(), config.urlRealTimePreviewDescriptionTextColor);
    EXPECT_DOUBLE_EQ(strip->layer()->borderWidth(), 2.5);
    EXPECT_EQ(strip->backgroundColor(), config.urlRealTimePreviewBackgroundColor);
    EXPECT_EQ(strip->titleLabel->font(),
              FontAdditions::qvPreferredFont(platform::ui::TextStyle::caption1, QVPreferredFontType::nonConversationFeed));
    EXPECT_EQ(strip->descriptionLabel->font(),
              FontAdditions::qvPreferredFont(platform::ui::TextStyle::caption2, QVPreferredFontType::nonConversationFeed));
    // The comparison covers order as well as content: a screen reader should reach the title, the
    // description, the picture and then the close button.
    const std::vector<std::shared_ptr<platform::ui::View>> order = {strip->titleLabel, strip->descriptionLabel,
                                                                    strip->imageView, strip->closeButton};
    EXPECT_EQ(strip->accessibilityElements, order);
    EXPECT_EQ(strip->closeButton->accessibilityLabel(),
              LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityRealTimeLinkPreviewClosePreviewButton));
    EXPECT_EQ(strip->closeButton->accessibilityHint,
              LanguagesManager::localizedStringForKey(QVLanguagesKeys::accessibilityRealTimeLinkPreviewCloseButtonHint));

    // A picture 20 wide still opens a column 50 wide with a leading space of 20, so the width does
    // not follow the picture. The frame has the new width although the test asks for no layout.
    strip->setImage(Image::filled({20, 20}, platform::ui::Color::white()));
    EXPECT_DOUBLE_EQ(strip->imageViewWidthConstraint->constant(), 50);
    EXPECT_DOUBLE_EQ(strip->imageViewLeadingConstraint->constant(), 20);
    EXPECT_DOUBLE_EQ(strip->imageView->frame().size.width, 50);
    // Without a picture both the width and the leading space go to 0, so that no empty gap is left
    // beside the text.
    strip->setImage(std::nullopt);
    EXPECT_DOUBLE_EQ(strip->imageViewWidthConstraint->constant(), 0);
    EXPECT_DOUBLE_EQ(strip->imageViewLeadingConstraint->constant(), 0);
    EXPECT_FALSE(strip->imageView->image());
    strip->setupImageConfiguration();
    EXPECT_EQ(ViewAdditions::borderColor(*strip->imageView), config.urlRealTimePreviewBorderColor);

    strip->closeButton->simulateTap();  // no delegate: nothing
    auto listener = std::make_shared<CloseListener>();
    strip->delegate = listener;
    strip->closeButton->simulateTap();
    // One and not two: the tap made before there was a delegate is lost, not kept for later.
    EXPECT_EQ(listener->closes, 1);
}

TEST_F(RealTimeBuilderTest, ComposerShowsThePreviewInTheStripAndClosesIt) {
    LinkPreviewRealTimeView::registerNib();
    // Installed before the bar is made, because the bar already has its strip and builder when
    // make returns. The request recorded below shows that its builder uses this service.
    QVRealTimeLinkPreviewBuilder::install(service);
    auto bar = InputTextView::make(platform::ui::Rect(0, 0, 375, 80), true, true, "Message", true);
    auto strip = std::dynamic_pointer_cast<LinkPreviewRealTimeView>(bar->linkPreviewLoadedFromXibRealTimeView);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->backgroundColor(), ScreenSettings::shared().urlRealTimePreviewBackgroundColor);
    ASSERT_TRUE(std::dynamic_pointer_cast<QVRealTimeLinkPreviewBuilder>(bar->realTimeLinkPreviewDataBuilder));

    // The test never calls the builder here; the text view's own change has to carry the link to
    // it.
    bar->textView->insertText("look at https://example.org/page");
    ASSERT_EQ(service->requests, std::vector<std::string>{"https://example.org/page"});
    service->answer("Page");
    EXPECT_EQ(strip->titleLabel->text(), "Page");
    EXPECT_EQ(strip->descriptionLabel->text(), "About Page");
    EXPECT_DOUBLE_EQ(strip->imageViewWidthConstraint->constant(), 0);  // no picture yet
    // The picture comes later than the text, through the callback on the preview already shown,
    // and widens the strip's picture column from 0 to 50.
    service->current->imageDownloadCompleted(Image::filled({20, 20}, platform::ui::Color::white()));
    EXPECT_DOUBLE_EQ(strip->imageViewWidthConstraint->constant(), 50);

    // Closing empties the strip and also stops publishing; otherwise an answer still on its way
    // could fill the strip again.
    strip->closeButton->simulateTap();
    EXPECT_EQ(strip->titleLabel->text(), "");
    auto* made = dynamic_cast<QVRealTimeLinkPreviewBuilder*>(bar->realTimeLinkPreviewDataBuilder.get());
    EXPECT_FALSE(made->publishLinkPreviewData);
}

TEST(LinkPreviewManagerServiceTest, OneStripPreviewPerManagerPreviewAndItsPictureFollows) {
    auto service = std::make_shared<LinkPreviewManagerService>();
    HTMLParsedResponse page;
    page.title = "Page";
    page.description = "About";
    auto kept = std::make_shared<QVLinkPreview>("https://example.org/page", page);
    const auto shown = service->stripPreview(kept);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Page");
    EXPECT_EQ(shown->description, "About");
    EXPECT_EQ(shown->url, "https://example.org/page");
    // Compares pointers, not contents: asking twice for one manager preview must give the same
    // strip preview, or a picture arriving later could reach an object nobody shows.
    EXPECT_EQ(service->stripPreview(kept), shown);  // the same preview answered again
    EXPECT_FALSE(service->stripPreview(nullptr));

    std::vector<bool> arrived;
    // The test listens on the strip preview but fires the manager preview's callback, which it
    // never set itself. One picture must reach the listener once and also be stored on the strip
    // preview.
    shown->imageDownloadCompleted = [&](std::optional<Image> image) { arrived.push_back(image.has_value()); };
    ASSERT_TRUE(kept->imageDownloadCompleted);
    kept->imageDownloadCompleted(Image::filled({4, 4}, platform::ui::Color::white()));
    EXPECT_EQ(arrived, std::vector<bool>{true});
    EXPECT_TRUE(shown->image);

    // Built from the same page contents but another address, so an equal title and description
    // must not lead to a shared strip preview.
    auto next = std::make_shared<QVLinkPreview>("https://example.org/next", page);
    EXPECT_NE(service->stripPreview(next), shown);
}

}  // namespace
}  // namespace orvanta::testing
