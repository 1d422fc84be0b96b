/*
 * Builds view controllers and views from factories registered by name, in place of compiled
 * interface files. A storyboard scene is instantiated, put in a window and sent through a segue,
 * which calls prepare on the source controller before the push is counted. The nib test passes an
 * owner to the factory so that it can connect an outlet. Registration has to come before the
 * lookup, and unknown names give null, an empty list or an exception depending on the call.
 */
#include "UiTestSupport.h"

#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/Nib.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controllers/StoryboardSegue.h"
#include "platform/ui/controls/Label.h"

#include <gmock/gmock.h>

using namespace platform::ui;

namespace {

class ListController : public ViewController {
public:
    std::string prepared;
    bool awoke = false;
    void awakeFromNib() override { awoke = true; }
    void prepare(StoryboardSegue& segue, const std::any& sender) override {
        // The sender must hold exactly a std::string, since any_cast throws for another type. That
        // is why the test wraps its literal in std::string before passing it.
        prepared = segue.identifier() + ":" + std::any_cast<std::string>(sender) + "->" + segue.destination()->storyboardIdentifier;
    }
};

class StoryboardTest : public orvanta::testing::UiTest {};

TEST_F(StoryboardTest, ScenesAndSeguesComeFromRegisteredFactories) {
    const std::string bundle = "com.orvanta.messaging";
    Storyboard::registerScene(
        "Messaging", "Navigation",
        [](Storyboard& board) {
            auto list = std::make_shared<ListController>();
            // The list is made inside the factory of another scene, so adopting it is what ties it
            // to this board under the name the segue uses as its source.
            board.adopt(list, "List");
            return NavigationController::make(list);
        },
        bundle);
    Storyboard::registerScene("Messaging", "Detail", [](Storyboard&) { return std::make_shared<ViewController>(); },
                              bundle);
    Storyboard::registerSegue("Messaging", {"showDetail", "List", "Detail", SegueKind::show, {}}, bundle);

    EXPECT_EQ(Storyboard::named("Messaging"), nullptr);  // another bundle
    auto board = Storyboard::named("Messaging", bundle);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->instantiateViewController("NoSuchScene"), nullptr);
    auto nav = std::dynamic_pointer_cast<NavigationController>(board->instantiateViewController("Navigation"));
    ASSERT_NE(nav, nullptr);
    auto list = std::dynamic_pointer_cast<ListController>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->awoke);
    EXPECT_EQ(list->storyboard(), board);

    showWindow(nav);
    runUntilIdle();
    // The show segue needs the navigation controller around the list, which pushes the destination
    // on top of it. The stack is counted after the transition time has passed.
    list->performSegue("showDetail", std::string("row 3"));
    EXPECT_EQ(list->prepared, "showDetail:row 3->Detail");
    advance(ViewController::transitionDuration);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_THROW(list->performSegue("noSuchSegue"), std::logic_error);
}

class SeparatorView : public View {
public:
    std::shared_ptr<Label> titleLabel;
    bool awoke = false;
    void awakeFromNib() override { awoke = true; }
};

TEST_F(StoryboardTest, NibsBuildTopLevelObjectsAndConnectTheOwner) {
    struct Owner : public View {
        std::shared_ptr<Label> outlet;
    };
    Nib::registerNib("ChatSeparator", [](const std::shared_ptr<Responder>& owner) -> Nib::Objects {
        auto view = std::make_shared<SeparatorView>();
        view->titleLabel = Label::make();
        view->addSubview(view->titleLabel);
        // The cast yields null for a missing owner or one of another type, and the outlet is then
        // left alone while the view is still built.
        if (auto o = std::dynamic_pointer_cast<Owner>(owner)) o->outlet = view->titleLabel;
        return {view};
    });
    auto owner = std::make_shared<Owner>();
    const auto objects = Nib::instantiate("ChatSeparator", owner);
    ASSERT_EQ(objects.size(), 1u);
    auto separator = std::dynamic_pointer_cast<SeparatorView>(objects[0]);
    ASSERT_NE(separator, nullptr);
    EXPECT_TRUE(separator->awoke);
    EXPECT_EQ(owner->outlet, separator->titleLabel);
    // A name that was never registered gives an empty list, not an exception.
    EXPECT_TRUE(Nib::instantiate("IsTypingFooterView").empty());
    EXPECT_FALSE(Nib::exists("IsTypingFooterView"));
}

}  // namespace
