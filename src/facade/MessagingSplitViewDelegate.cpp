/*
 * Whether a collapse drops the detail depends on the secondary controller alone: it must be a
 * navigation controller whose top screen is a conversation screen with no query; a different
 * controller, an empty stack or a set query answers false.
 */
#include "facade/MessagingSplitViewDelegate.h"

#include "platform/ui/controllers/NavigationController.h"
#include "screens/conversation/ConversationViewController.h"

namespace orvanta {

bool MessagingSplitViewDelegate::collapseSecondary(platform::ui::SplitViewController&,
                                                   platform::ui::ViewController& secondary,
                                                   platform::ui::ViewController&) {
    auto* navigation = dynamic_cast<platform::ui::NavigationController*>(&secondary);
    if (!navigation) return false;
    auto screen = std::dynamic_pointer_cast<ConversationViewController>(navigation->topViewController());
    return screen && !screen->conversationQuery;
}

}  // namespace orvanta
