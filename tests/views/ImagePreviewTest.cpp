/*
 * Presents the photo preview screen from its storyboard and checks what it shows, what it hands to
 * its delegate and when it goes away. The picked media is put into the controller before it is
 * presented. The shown copy is made on a background queue, so a test that needs it waits for it,
 * and one holds that queue back on purpose. Send and Cancel are mostly pressed through their bar
 * items, followed by simulated time for the dismissal.
 */
#include "ViewsTestFixture.h"

#include "foundation/localization/LanguagesManager.h"
#include "foundation/utilities/Utils.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/ImageView.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/screens/QVImagePreviewViewController.h"

#include <gmock/gmock.h>

#include <future>

namespace orvanta {
namespace {

// Captions pile up while the media is overwritten, so the number of captions tells how many sends
// there were.
struct Receiver : QVImagePreviewDelegate {
    std::vector<std::string> captions;
    std::map<std::string, std::any> info;
    void imagePreviewControllerSendImageSelected(const std::map<std::string, std::any>& media,
                                                 const std::string& caption) override {
        captions.push_back(caption);
        info = media;
    }
};

class ImagePreviewTest : public testing::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        showRoot();
        receiver = std::make_shared<Receiver>();
    }
    void TearDown() override {
        // Storyboard registrations are static and would otherwise carry over into the next test.
        platform::ui::Storyboard::unregisterAll();
        ViewsTest::TearDown();
    }
    // Without a photo the media has no original image at all. The delegate and media are set
    // before presenting, and the second that follows lets the animated presentation finish.
    std::shared_ptr<QVImagePreviewViewController> present(std::optional<platform::ui::Size> photo) {
        auto board = platform::ui::Storyboard::named("Messaging", bundleIdentifier);
        auto preview =
            std::dynamic_pointer_cast<QVImagePreviewViewController>(board->instantiateViewController("ImagePreview"));
        preview->delegate = receiver;
        if (photo) {
            preview->imageMediaInfo[platform::ui::ImagePickerInfoKey::originalImage] =
                platform::ui::Image::filled(*photo, platform::ui::Color::gray());
        }
        root->present(preview, true);
        advance(1.0);
        return preview;
    }
    std::shared_ptr<Receiver> receiver;
};

TEST_F(ImagePreviewTest, CaptionIsTrimmedOfWhiteSpaceThenOfLineBreaks) {
    struct Case {
        const char* typed;
        const char* sent;
    };
    // The order of the two passes shows in "\n word": the first finds no white space at either
    // end, the second takes the line break, and the space behind it stays. In " \n \n " the outer
    // spaces go, then the outer line breaks, leaving one space. The reverse order would turn "\n
    // word" into "word".
    for (const Case& c : {Case{"  word  ", "word"}, Case{"\n word", " word"}, Case{" \t ", ""}, Case{"\n\n", ""},
                          Case{" \n \n ", " "}, Case{"", ""}}) {
        EXPECT_EQ(QVImagePreviewViewController::trimmedCaption(c.typed), c.sent) << '"' << c.typed << '"';
    }
}

TEST_F(ImagePreviewTest, PhotoIsShownFromACopyOfAtMostEightHundredSquare) {
    struct Case {
        platform::ui::Size photo;
        platform::ui::Size shown;
    };
    // The large photo is scaled by 800 / 4000 = 0.2 on both sides, giving 800 by 600. The small
    // one already fits and must not be enlarged.
    for (const Case& c : {Case{{4000, 3000}, {800, 600}}, Case{{300, 200}, {300, 200}}}) {
        auto preview = present(c.photo);
        ASSERT_TRUE(runUntil([&] { return preview->imageView->image().has_value(); }));
        EXPECT_EQ(preview->imageView->image()->size(), c.shown);
        EXPECT_EQ(preview->sendBarButtonItem->title, LanguagesManager::localizedStringForKey(QVLanguagesKeys::send));
        // The root presents one screen at a time, so this one has to be gone before the next case.
        preview->cancelButtonClicked({});
        advance(1.0);
    }
}

TEST_F(ImagePreviewTest, APreviewClosedWhileItsPhotoIsResizedIsGoneAtOnceNotOnTheResizingThread) {
    std::promise<void> release;
    // Occupies the background queue until release is set, so the resizing asked for next cannot
    // start. Sharing the future makes it copyable, and with it the lambda that holds it.
    Utils::backgroundThread([held = release.get_future().share()] { held.wait(); });
    std::weak_ptr<QVImagePreviewViewController> closed;
    {
        // This pointer ends with the block; were it still alive, the weak pointer below could not
        // expire.
        auto preview = present(platform::ui::Size{4000, 3000});
        closed = preview;
        preview->cancelButtonClicked({});
        advance(1.0);
    }
    // The queue is still blocked here, so the waiting resize job must not be what keeps the screen
    // alive.
    EXPECT_TRUE(closed.expired());

    release.set_value();
    // An empty synchronous job returns once the queued work before it is done. Running until idle
    // then delivers whatever that work sent back, with the screen already gone.
    Utils::backgroundQueue().sync([] {});
    runUntilIdle();
}

TEST_F(ImagePreviewTest, SendHandsTheMediaAndCaptionAndCancelTellsNobody) {
    auto preview = present(platform::ui::Size{10, 10});
    ASSERT_TRUE(preview->userInputView());
    EXPECT_EQ(preview->inputAccessoryView(), preview->userInputView());
    // The input bar serves for the caption alone; sending is left to the navigation bar's item, so
    // its own two buttons are off.
    EXPECT_FALSE(preview->userInputView()->sendButtonEnabled());
    EXPECT_FALSE(preview->userInputView()->cameraButtonEnabled());
    // The first pass removes the leading spaces but stops at the line break at the end; the second
    // removes that, so the space before it stays in "look ".
    preview->userInputView()->textView->setText("  look \n");
    preview->sendBarButtonItem->press();
    EXPECT_EQ(receiver->captions, (std::vector<std::string>{"look "}));
    EXPECT_EQ(receiver->info.count(platform::ui::ImagePickerInfoKey::originalImage), 1u);
    // Checked before any time passes: the input bar must go with the press, not after the
    // dismissal.
    EXPECT_FALSE(preview->inputAccessoryView());
    advance(1.0);
    EXPECT_FALSE(root->presentedViewController());

    auto cancelled = present(platform::ui::Size{10, 10});
    cancelled->userInputView()->textView->setText("typed");
    cancelled->cancelBarButtonItem->press();
    advance(1.0);
    // Still the one caption from the earlier send, so the cancelled text was not handed over.
    EXPECT_EQ(receiver->captions.size(), 1u);
    EXPECT_FALSE(cancelled->inputAccessoryView());
    EXPECT_FALSE(root->presentedViewController());
}

// A pick with no picture the preview can show (none, something else, a picture without pixels)
// leaves the screen empty with Send disabled: nothing reaches the delegate, and Cancel closes it.
TEST_F(ImagePreviewTest, WithoutAPictureTheScreenStaysEmptyAndSendIsDisabled) {
    struct Case {
        const char* name;
        // The outer optional tells a missing key apart from a key whose value is of the wrong
        // kind.
        std::optional<std::any> original;
    };
    const Case cases[] = {
        {"nothing under the key", std::nullopt},
        {"not a picture", std::any(std::string("/photos/missing.jpg"))},
        {"a picture without pixels", std::any(platform::ui::Image())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = platform::ui::Storyboard::named("Messaging", bundleIdentifier);
        auto preview =
            std::dynamic_pointer_cast<QVImagePreviewViewController>(board->instantiateViewController("ImagePreview"));
        preview->delegate = receiver;
        // Each case carries an image path as well, to show that a path does not stand in for a
        // picture.
        preview->imageMediaInfo[platform::ui::ImagePickerInfoKey::imageURL] = std::string("/photos/missing.jpg");
        if (c.original) preview->imageMediaInfo[platform::ui::ImagePickerInfoKey::originalImage] = *c.original;
        EXPECT_EQ(QVImagePreviewViewController::pictureIn(preview->imageMediaInfo), nullptr);
        root->present(preview, true);
        advance(1.0);
        runUntilIdle();
        EXPECT_FALSE(preview->imageView->image());
        EXPECT_FALSE(preview->sendBarButtonItem->isEnabled);
        // A disabled item reports that the press did nothing, and the screen must stay up until
        // Cancel is pressed.
        EXPECT_FALSE(preview->sendBarButtonItem->press());
        EXPECT_TRUE(receiver->captions.empty());
        EXPECT_EQ(root->presentedViewController(), preview);
        EXPECT_TRUE(preview->cancelBarButtonItem->press());
        advance(1.0);
        EXPECT_FALSE(root->presentedViewController());
    }
    // With a picture, Send is there to press.
    auto preview = present(platform::ui::Size{10, 10});
    // The counterpart with a real picture shows that the refusals above come from the missing
    // picture.
    EXPECT_TRUE(preview->sendBarButtonItem->isEnabled);
    EXPECT_TRUE(preview->sendBarButtonItem->press());
    EXPECT_EQ(receiver->captions.size(), 1u);
}

}  // namespace
}  // namespace orvanta
