/*
 * Creates the buttons of card elements, each bound to its click and titled in the conversation
 * feed's body font.
 */
#include "content/views/StructuredContentButton.h"

#include "content/model/StructuredContentClick.h"
#include "foundation/uikit/FontAdditions.h"
#include "platform/ui/controls/Label.h"

namespace orvanta {

StructuredContentButton::StructuredContentButton(Token, std::shared_ptr<StructuredContentClick> click)
    : platform::ui::Button(platform::ui::Rect{}), click_(std::move(click)) {}

std::shared_ptr<StructuredContentButton> StructuredContentButton::make(std::shared_ptr<StructuredContentClick> click) {
    // Checked before the click is moved into the button, so callers must handle a null result for
    // an element without a click.
    if (!click) return nullptr;
    auto button = std::make_shared<StructuredContentButton>(Token{}, std::move(click));
    // Once owned: the title label joins the button's views.
    button->titleLabel()->setFont(
        FontAdditions::qvPreferredFont(platform::ui::TextStyle::body, QVPreferredFontType::conversationFeed));
    return button;
}

}  // namespace orvanta
